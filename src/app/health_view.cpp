/*
 * Runs the health check through the engine and draws its findings as grouped rows, with a
 * headline, a chip per area and a card of what changed since the last check. A run goes from run()
 * through the runner's signals: on_event() collects the result, then on_done() compares it with
 * the stored one, saves it and hands it to show_result(). Two lists are kept apart: findings
 * belongs to the run in progress, while m_shown is what is on screen and what the report and the
 * firmware restart use. The widgets exist only after build(), so nothing may be shown before it. A
 * result stored under an earlier Windows start makes the page check again by itself.
 */
#include "app/health_view.h"

#include "app/diagnostics.h"
#include "app/engine.h"
#include "app/health.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/frame.h"
#include "app/pages/summary_cards.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zelto {

using namespace theme;

namespace {

// The wait between making the page and the automatic check after a restart.
constexpr int RECHECK_MS = 2500;
// The most settings the restart question lists, which keeps the dialog short.
constexpr int BIOS_LINES = 4;
// In seconds, 5400 in all: from this age on, the change card's title no longer says how long ago
// the check was.
constexpr double RECENT_SECONDS = 90 * 60;

// Only engine log lines that begin with one of these words, in this exact case, reach the status
// line; on_event() drops the others.
const QStringList STATUS_PREFIXES{"Checking", "Asking", "Reading", "Loading", "Sampling"};

// Callers take empty text to mean that the finding has no such field.
QString text(const QJsonObject& o, const char* key) {
    return json_text(o.value(QLatin1String(key)));
}

// A finding counts as firmware by having a place in the setup screen, whatever its severity. This
// one test decides the guide in the row, the group it goes to, the restart button and the BIOS
// line of the report, so they stay in step.
bool is_firmware(const QJsonObject& f) {
    return !text(f, "biosWhere").isEmpty();
}

// Text from the engine is shown as it is, never read as markup.
QLabel* plain(const QString& s, double px, std::optional<QColor> color, double weight = 400,
              bool wrap = true) {
    return label(s, px, color, weight, {.wrap = wrap, .format = Qt::PlainText});
}

// Made without a parent; the layout it is added to gives it one, and so an owner.
QWidget* chip(const QString& s, std::optional<QColor> color, const QString& tip, bool dot = false) {
    auto* c = new Chip(s, color, nullptr, {.dot = dot});
    c->setToolTip(tip);
    return c;
}

// The firmware guide inside a firmware finding: where the setting lives and in whose words.
class BiosGuide : public QFrame {
public:
    explicit BiosGuide(const QJsonObject& f) {
        // The style sheet below selects by this name, so the border and background apply to this
        // frame and not to the labels inside it.
        setObjectName("BiosGuide");
        setStyleSheet(QStringLiteral("#BiosGuide { background: rgba(255,255,255,0.03); border: 1px solid %1;"
                                     " border-radius: 8px; }")
                          .arg(hex(LINE)));
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 10, 12, 10);
        v->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->setSpacing(7);
        head->addWidget(new icons::Icon("cpu", std::nullopt, 14));
        head->addWidget(label("In your motherboard's setup screen", 12, TEXT_2, 600));
        head->addStretch();
        // An engine answer of "Generic" and no vendor at all are treated alike: both get the grey
        // chip that explains the path is only the usual one.
        const QString vendor = text(f, "biosVendor");
        if (!vendor.isEmpty() && vendor != "Generic")
            head->addWidget(chip(vendor, std::nullopt, {}));
        else
            head->addWidget(
                chip("Generic path", TEXT_3,
                     "Zelto does not have a guide for this board's maker, so this is the usual name "
                     "and place."));
        v->addLayout(head);
        v->addWidget(plain(text(f, "biosSetting"), 13, TEXT, 700));
        v->addWidget(plain(text(f, "biosWhere"), 12, TEXT_2));
    }
};

// "05 December, 14:03" in local time.
QString stamp(double at) {
    // The stored time is in seconds with a fraction, and Qt wants whole milliseconds: 1000.5
    // becomes 1000500.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000.0));
    return QLocale(QLocale::English).toString(t.toLocalTime(), QStringLiteral("dd MMMM, HH:mm"));
}

// Empties a layout with everything in it, nested rows included. Taking an item out leaves its
// widget alive as a child of the card, so each widget is deleted separately; deleteLater() puts
// that off until the event loop runs again, so a widget still handling an event is not destroyed
// under it.
void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* l = item->layout()) {
            clear_layout(l);
            l->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Info, and any severity not named here, gets the quiet grey.
QColor SEVERITY_COLOUR(const QString& severity) {
    if (severity == "Critical") return ALARM;
    if (severity == "High" || severity == "Medium") return AMBER;
    return TEXT_3;
}

// ---- FindingRow ---------------------------------------------------------------------------------

FindingRow::FindingRow(const QJsonObject& f, QWidget* parent)
    : Card(parent, {.radius = 10, .padding = QMargins(16, 13, 16, 13), .spacing = 0, .hover = true}),
      finding(f) {
    // The dot stands at the left and the text column takes the rest of the width. Detail, fix and
    // guide are added only when the finding has them, so a short finding makes a short row.
    auto* h = new QHBoxLayout;
    h->setSpacing(12);
    auto* dot = new Dot(SEVERITY_COLOUR(text(f, "severity")));
    h->addWidget(dot, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // The stretch of 1 gives the title all the spare width, which pushes the chips to the right
    // edge and lets a long title wrap beside them.
    top->addWidget(plain(text(f, "title"), 13.5, TEXT, 600), 1);
    if (json_truthy(f.value("keep")))
        top->addWidget(chip("Keep this on", GREEN, "Anti-cheat expects this. Zelto will not turn it off."), 0,
                       Qt::AlignTop);
    if (json_truthy(f.value("physical")))
        top->addWidget(chip("Not a software fix", TEXT_3, "No setting in Windows can do this one."), 0,
                       Qt::AlignTop);
    v->addLayout(top);
    // Trimmed first, so a text of nothing but spaces adds no empty line to the row.
    const QString detail = text(f, "detail").trimmed();
    if (!detail.isEmpty()) v->addWidget(plain(detail, 12.5, TEXT_2));
    const QString fix = text(f, "fix").trimmed();
    if (!fix.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(7);
        row->addWidget(new icons::Icon("check", std::nullopt, 14), 0, Qt::AlignTop);
        row->addWidget(plain(fix, 12.5, TEXT), 1);
        v->addLayout(row);
    }
    if (is_firmware(f)) v->addWidget(new BiosGuide(f));
    h->addLayout(v, 1);
    body()->addLayout(h);
}

// ---- ChangeCard ---------------------------------------------------------------------------------

ChangeCard::ChangeCard(QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}) {
    // The heading is built once; set_diff() refills only the title text and the rows under it.
    auto* head = new QHBoxLayout;
    head->setSpacing(9);
    head->addWidget(new icons::Icon("restart", std::nullopt, 17));
    m_title = label({}, 15, TEXT, 600, {.display = true, .format = Qt::PlainText});
    head->addWidget(m_title, 1);
    body()->addLayout(head);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    body()->addLayout(m_rows);
    // Stays hidden until set_diff() has something to tell.
    hide();
}

// Replaces whatever the card showed before. With no earlier result compare() returns an empty
// diff, so a first check ends in the branch that hides the card.
void ChangeCard::set_diff(const HealthDiff& diff) {
    clear_layout(m_rows);
    if (diff.fixed.isEmpty() && diff.arrived.isEmpty()) {
        hide();
        return;
    }
    QString title = diff.across_restart ? QStringLiteral("What changed after the restart")
                                        : QStringLiteral("What changed");
    if (diff.since) {
        // Both times are seconds since the epoch. An age of 200 s reads as 3 minutes, since the
        // fraction is cut off; 30 s would give 0 and is raised to 1. A clock set back since then
        // gives a negative age, which also reads as 1.
        const double age = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - *diff.since;
        if (age < RECENT_SECONDS)
            title += QStringLiteral(" since the check %1 minute(s) ago").arg(std::max(1, int(age / 60)));
    }
    m_title->setText(title);
    // Each row is a chip followed by a title label, in that order; rows() reads them back by
    // position, so a change here needs the same change there.
    auto add = [this](const QJsonArray& list, const QString& word, const QColor& colour) {
        for (const QJsonValue& v : list) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* c = new Chip(word, colour);
            c->setObjectName("change_chip");
            row->addWidget(c, 0, Qt::AlignTop);
            row->addWidget(plain(text(v.toObject(), "title"), 13, TEXT), 1);
            m_rows->addLayout(row);
        }
    };
    add(diff.fixed, QStringLiteral("Fixed"), GREEN);
    add(diff.arrived, QStringLiteral("New"), AMBER);
    show();
}

QString ChangeCard::title() const {
    return m_title->text();
}

// Reads the chip word and title of each row from the widgets themselves, so it returns what is on
// screen. Items that do not have the shape set_diff() builds are skipped.
QList<QPair<QString, QString>> ChangeCard::rows() const {
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < m_rows->count(); ++i) {
        auto* row = m_rows->itemAt(i)->layout();
        if (!row || row->count() < 2) continue;
        auto* c = qobject_cast<Chip*>(row->itemAt(0)->widget());
        auto* l = qobject_cast<QLabel*>(row->itemAt(1)->widget());
        if (c && l) out.append({c->text(), l->text()});
    }
    return out;
}

// ---- HealthPage ---------------------------------------------------------------------------------

HealthPage::HealthPage(Context* ctx, QWidget* parent) : Page(ctx, parent) {
    // The timer and the stored result are set up here and not in build(), so the check after a
    // restart starts even when the user has not opened the page.
    recheck = new QTimer(this);
    recheck->setSingleShot(true);
    recheck->setInterval(RECHECK_MS);
    connect(recheck, &QTimer::timeout, this, [this] { run(); });

    const auto stored = load();
    if (stored) {
        // Kept until build() can show it, as there are no widgets yet.
        findings = stored->value("findings").toArray();
        const QJsonValue at = stored->value("at");
        // A stored result without a usable time is still shown, only without its date.
        if (at.isDouble()) m_stored_at = at.toDouble();
        m_has_stored = true;
    }
    // With nothing stored this is false, so the first check on a PC waits for the user to ask for
    // it.
    if (rebooted_since(stored)) recheck->start();
}

void HealthPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollPage sp = scroll_page(QMargins(30, 26, 30, 30), 16);
    outer->addWidget(sp.area);
    QVBoxLayout* layout = sp.layout;
    layout->addWidget(page_header("Why your FPS is low",
                                  "What is holding this PC back that no tweak can fix. It only looks.",
                                  "shieldcheck")
                          .widget);
    build_bar(layout);

    // Starts hidden and is filled by fill_summary(), which hides it again for an empty list.
    summary = panel({}, {}, 12);
    headline_label = label({}, 15, TEXT, 600, {.wrap = true, .format = Qt::PlainText});
    summary->body()->addWidget(headline_label);
    m_chip_row = new QHBoxLayout;
    m_chip_row->setSpacing(8);
    // This stretch must remain the last item of the row: fill_summary() inserts the chips just
    // before it, which keeps them to the left.
    m_chip_row->addStretch();
    summary->body()->addLayout(m_chip_row);
    summary->hide();
    layout->addWidget(summary);

    change = new ChangeCard;
    layout->addWidget(change);
    build_groups(layout);

    // Shown whenever the list on screen is empty. Its title is kept in a member because
    // end_without_result() rewrites it when a first check fails.
    empty = panel({}, {}, 10, QMargins(24, 30, 24, 30));
    auto* badge = new icons::Icon("shieldcheck", std::nullopt, 48);
    empty->body()->addWidget(badge, 0, Qt::AlignHCenter);
    empty_title = label("Nothing checked yet", 16, TEXT, 600, {.display = true});
    empty->body()->addWidget(empty_title, 0, Qt::AlignHCenter);
    auto* line =
        label("The check looks at your memory speed, your monitor and its cable, your graphics card slot, "
              "temperatures, drivers, free space and the BIOS settings anti-cheat wants. It changes nothing.",
              12.5, TEXT_2, 400, {.wrap = true});
    line->setAlignment(Qt::AlignHCenter);
    line->setFixedWidth(560);
    // Centred by stretches, not by an alignment flag, so the layout still asks the wrapped text
    // for its height at that width.
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(line);
    centred->addStretch();
    empty->body()->addLayout(centred);
    layout->addWidget(empty);
    layout->addStretch();

    // The stored result read when the page object was made.
    if (m_has_stored) show_result(findings, m_stored_at);
}

void HealthPage::build_bar(QVBoxLayout* layout) {
    Card* card = panel({}, {}, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    run_button = new GradientButton("Run health check", "shieldcheck");
    bios_button = new GhostButton("Restart into BIOS", "restart", nullptr, {.tone = AMBER});
    copy_button = new GhostButton("Copy report", "copy");
    // Appears only once show_result() finds a firmware finding in the list.
    bios_button->hide();
    counts = label({}, 12.5, TEXT_2, 500);
    row->addWidget(run_button);
    row->addWidget(bios_button);
    row->addWidget(copy_button);
    row->addStretch();
    row->addWidget(counts);
    card->body()->addLayout(row);
    bar = new GradientBar(nullptr, 5);
    bar->hide();
    card->body()->addWidget(bar);
    // Plain text, because on_event() puts the engine's own words here.
    status = label({}, 12, TEXT_2, 400, {.format = Qt::PlainText});
    status->hide();
    card->body()->addWidget(status);
    layout->addWidget(card);
    connect(run_button, &QPushButton::clicked, this, [this] { run(); });
    connect(bios_button, &QPushButton::clicked, this, [this] { restart_into_bios(); });
    connect(copy_button, &QPushButton::clicked, this, [this] { copy_report(); });
}

void HealthPage::build_groups(QVBoxLayout* layout) {
    struct GroupText {
        const char *key, *title, *icon, *blurb;
    };
    // The keys must match those show_result() sorts findings under; a finding sorted under a key
    // that is not in this table would get no row. The order here is the order of the cards on the
    // page.
    static const GroupText GROUPS[] = {
        {"fix", "Worth fixing", "alert",
         "Things that cost you frames or stop a game running. Each one says what to do."},
        {"bios", "In your motherboard's setup", "cpu",
         "Zelto never writes to firmware. It tells you the setting's name and where it lives."},
        {"fine", "Looks fine", "checkcircle", "Checked and in order."},
    };
    for (const GroupText& s : GROUPS) {
        Group g;
        g.key = s.key;
        g.card = panel({}, {}, 10);
        QHBoxLayout* head = section_title(s.title, s.icon);
        g.count = label({}, 12, TEXT_3, 500);
        head->addWidget(g.count);
        g.card->body()->addLayout(head);
        g.card->body()->addWidget(label(s.blurb, 12.5, TEXT_2, 400, {.wrap = true}));
        g.rows = new QVBoxLayout;
        g.rows->setSpacing(8);
        g.card->body()->addLayout(g.rows);
        g.card->hide();
        layout->addWidget(g.card);
        // The entry is copied into the list, but its card, label and layout are pointers, so the
        // copy works on the same widgets.
        groups.append(g);
    }
}

// The pointer leads into the groups list itself, so it holds only while no entry is added or
// removed. An unknown key gives null.
const HealthPage::Group* HealthPage::group(const QString& key) const {
    for (const Group& g : groups)
        if (g.key == key) return &g;
    return nullptr;
}

void HealthPage::run() {
    ensure_built(); // the run shows its progress on the page
    // Both refusals come before the busy flag is set, so a refused run leaves the page, the
    // findings and the flag as they were.
    if (!ctx->require_account(QStringLiteral("run a health check"))) return;
    if (ctx->refuse_if_busy()) return;
    ctx->set_busy(true);
    // Emptied so that on_done() can tell a run that delivered nothing from one that did. The
    // earlier result stays on screen, since that is held in m_shown.
    findings = QJsonArray();
    run_button->setEnabled(false);
    bar->show();
    bar->busy(true);
    status->setText(QStringLiteral("Checking this PC. It takes about half a minute."));
    status->show();

    if (m_run) {
        // The earlier run has ended (the busy flag saw to that); its thread object goes once it has.
        disconnect(m_run, nullptr, this, nullptr);
        EngineRunner* old = m_run;
        connect(old, &QThread::finished, old, &QObject::deleteLater);
        // A thread that has already finished will not emit finished() again, so the connection
        // above would never fire for it. Should both requests happen, the second deleteLater()
        // does no harm.
        if (old->isFinished()) old->deleteLater();
    }
    auto* r = new EngineRunner(QStringLiteral("health"), EngineOptions{.parent = this});
    m_run = r;
    keep_runner(r);
    // Each handler compares its own runner with m_run, so a signal still queued from a replaced
    // runner cannot touch the new run.
    connect(r, &EngineRunner::event, this, [this, r](const QJsonObject& e) {
        if (r == m_run) on_event(e);
    });
    connect(r, &EngineRunner::failed, this, [this, r](const QString& m) {
        if (r == m_run) on_failed(m);
    });
    connect(r, &EngineRunner::done, this, [this, r](int) {
        if (r == m_run) on_done();
    });
    // Started only after the handlers are connected, so that no early event is missed.
    r->start();
}

void HealthPage::on_event(const QJsonObject& e) {
    const QString t = text(e, "t");
    if (t == "log") {
        QString m = text(e, "m").trimmed();
        if (std::any_of(STATUS_PREFIXES.begin(), STATUS_PREFIXES.end(),
                        [&](const QString& p) { return m.startsWith(p); })) {
            // Progress lines may end in dots; "Reading drivers..." is shown as "Reading drivers".
            while (m.endsWith('.'))
                m.chop(1);
            status->setText(m);
        }
    } else if (t == "result" && text(e, "action") == "health") {
        // Only collected here. Comparing, saving and showing wait for on_done(), when the run has
        // ended.
        findings = e.value("findings").toArray();
    } else if (t == "error") {
        const QString m = text(e, "m");
        ctx->toast(m.isEmpty() ? QStringLiteral("The health check failed.") : m, QStringLiteral("error"));
    }
}

// Undoes what run() set up: the busy flag, the bar, the status line and the disabled button. Both
// ways a run can end call it, otherwise the button would stay disabled.
void HealthPage::finish() {
    ctx->set_busy(false);
    bar->busy(false);
    bar->hide();
    status->hide();
    run_button->setEnabled(true);
    run_button->setText(QStringLiteral("Run again"));
}

// Call it after finish(), which hides the status line that this shows again.
void HealthPage::end_without_result() {
    status->setText(
        QStringLiteral("The check ended without a result. Nothing new was stored; run it again to "
                       "try once more."));
    status->show();
    // With an earlier result on screen the empty panel is hidden, and that result simply stays.
    if (m_shown.isEmpty()) empty_title->setText(QStringLiteral("The check did not finish"));
}

void HealthPage::on_done() {
    finish();
    if (findings.isEmpty()) {
        end_without_result();
        return;
    }
    // load() must come before save(), which overwrites the earlier result; the other way round the
    // new findings would be compared with themselves and no change would ever show.
    change->set_diff(compare(load(), findings));
    save(findings);
    // No time is passed, so the line of counts does not say "from the check on", as it does for a
    // stored result.
    show_result(findings, std::nullopt);
    // Passes the same findings on, so the dashboard need not run a check of its own. Skipped when
    // there is no window or no dashboard page in it.
    if (ctx->window)
        if (auto* dashboard =
                qobject_cast<DashboardPage*>(ctx->window->pages.value(QStringLiteral("dashboard"))))
            dashboard->adopt_health(findings);
}

void HealthPage::on_failed(const QString& m) {
    ctx->toast(m, QStringLiteral("error"));
    finish();
    end_without_result();
}

// Rebuilds all the groups from one list, for a new run and for a stored result alike. With
// stored_at set, the line of counts also names the time of that check.
void HealthPage::show_result(const QJsonArray& list, std::optional<double> stored_at) {
    m_shown = list;
    for (Group& g : groups) {
        for (FindingRow* row : g.items)
            row->deleteLater();
        // The list must not keep pointers to rows that are about to be deleted.
        g.items.clear();
        clear_layout(g.rows);
    }
    empty->setVisible(list.isEmpty());

    QHash<QString, QList<QJsonObject>> sorted;
    for (const QJsonValue& v : list) {
        const QJsonObject f = v.toObject();
        // Firmware is tested first, so a firmware finding goes under "bios" even when it is no
        // problem, and never appears in two groups.
        const QString key = is_firmware(f) ? "bios" : is_problem(f) ? "fix" : "fine";
        sorted[key].append(f);
    }
    int problems = 0;
    for (Group& g : groups) {
        // For a group without findings this creates an empty list, which gives "0 item(s)" and a
        // hidden card.
        QList<QJsonObject>& items = sorted[g.key];
        // Lowest rank first; the stable sort leaves findings of equal rank in the engine's order.
        std::stable_sort(items.begin(), items.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return severity_rank(a) < severity_rank(b);
        });
        for (const QJsonObject& f : items) {
            auto* row = new FindingRow(f);
            g.rows->addWidget(row);
            g.items.append(row);
            // Every row under "fix" counts as a problem, but a firmware row only when it is more
            // than Info. Two fixes, three firmware findings of which one is Info, and four fine
            // ones read "4 to look at" and "9 checked".
            if (g.key == "fix" || (g.key == "bios" && text(f, "severity") != "Info")) ++problems;
        }
        g.count->setText(QStringLiteral("%1 item(s)").arg(items.size()));
        g.card->setVisible(!items.isEmpty());
    }

    QString line = QStringLiteral("%1 to look at  ·  %2 checked").arg(problems).arg(list.size());
    if (stored_at) line += QStringLiteral("  ·  from the check on ") + stamp(*stored_at);
    counts->setText(line);
    fill_summary(list);
    bios_button->setVisible(
        std::any_of(list.begin(), list.end(), [](const QJsonValue& v) { return is_firmware(v.toObject()); }));
}

void HealthPage::fill_summary(const QJsonArray& list) {
    for (Chip* c : area_chips)
        c->deleteLater();
    // The old chips are only marked for deletion and may still sit in the row for a moment, so the
    // list is emptied at once.
    area_chips.clear();
    if (list.isEmpty()) {
        summary->hide();
        return;
    }
    headline_label->setText(headline(list));
    // When no finding names an area, the headline stands alone without chips.
    const bool any_area = std::any_of(
        list.begin(), list.end(), [](const QJsonValue& v) { return !text(v.toObject(), "area").isEmpty(); });
    if (any_area) {
        for (const AreaCount& a : by_area(list)) {
            Chip* c = nullptr;
            if (a.problems) {
                // An area with 2 problems in 5 checks gets an amber chip ending in 2, and a tip
                // that says 2 of 5 checks need a look.
                c = new Chip(QStringLiteral("%1  %2").arg(a.words).arg(a.problems), AMBER, nullptr,
                             {.dot = true});
                c->setToolTip(
                    QStringLiteral("%1 of %2 checks here need a look").arg(a.problems).arg(a.checks));
            } else {
                c = new Chip(a.words, GREEN, nullptr, {.dot = true});
                c->setToolTip(QStringLiteral("All %1 checks here look right").arg(a.checks));
            }
            // The last index belongs to the stretch: with only the stretch in the row the chip
            // goes in at 0, and each further chip lands to the right of the one before.
            m_chip_row->insertWidget(m_chip_row->count() - 1, c);
            area_chips.append(c);
        }
    }
    summary->show();
}

void HealthPage::restart_into_bios() {
    QStringList lines;
    for (const QJsonValue& v : m_shown) {
        const QJsonObject f = v.toObject();
        // Info findings need no change in the setup screen, so they are not listed as something to
        // set.
        if (!is_firmware(f) || text(f, "severity") == "Info") continue;
        if (lines.size() == BIOS_LINES) break;
        // The body of the question is markup, so the engine's texts are escaped; a "<" in a
        // setting's name would otherwise be read as a tag.
        lines << QStringLiteral("&bull; <b>%1</b> &mdash; %2")
                     .arg(text(f, "biosSetting").toHtmlEscaped(), text(f, "biosWhere").toHtmlEscaped());
    }
    const QString lead = QStringLiteral("Windows will restart straight into your motherboard's own setup "
                                        "screen. Zelto never changes anything there.");
    const QString body =
        lines.isEmpty()
            ? lead
            : lead + QStringLiteral(" You do, and these are the settings this check found:<br><br>") +
                  lines.join(QStringLiteral("<br>"));
    ModalOptions options;
    options.icon_name = QStringLiteral("restart");
    options.icon_color = AMBER;
    options.bullets = {
        {QStringLiteral("Save your work first: this restarts immediately."), AMBER},
        {QStringLiteral("Zelto checks again by itself when you come back, and says what changed."), TEXT_2}};
    // The question waits for an answer while the window lives on, so the page may be gone when it
    // returns. Nothing of this object may be used before self is checked.
    QPointer<HealthPage> self(this);
    const auto answer = Modal::ask(this, QStringLiteral("Restart into the BIOS now?"), body,
                                   {{QStringLiteral("Not now"), QStringLiteral("ghost")},
                                    {QStringLiteral("Restart now"), QStringLiteral("danger")}},
                                   options);
    // Answers are counted from 0 in the order of the buttons, so 1 is "Restart now"; anything else
    // leaves without a restart.
    if (!self || answer != 1) return;
    // The check after the restart compares with what the user saw when leaving.
    save(m_shown);
    // This holds up the UI thread until shutdown.exe answers or its time limit runs out. On
    // success nothing more is done here, as Windows is already restarting.
    const auto [ok, reason] = restart_into_firmware();
    if (!ok)
        ctx->toast(QStringLiteral("Windows would not restart into firmware: ") +
                       (reason.isEmpty() ? QStringLiteral("unknown reason") : reason),
                   QStringLiteral("error"));
}

// Describes m_shown and not findings, which is empty while a run is going on, so a report copied
// during a run still holds the result on screen.
QString HealthPage::report() const {
    const QJsonObject& s = ctx->sysinfo;
    const QString board = text(s, "board");
    QStringList out{
        QStringLiteral("Zelto health check"),
        QStringLiteral("CPU: %1 (%2C/%3T)").arg(text(s, "cpu"), text(s, "cores"), text(s, "threads")),
        QStringLiteral("GPU: ") + text(s, "gpu"),
        QStringLiteral("Memory: ") + fmt_bytes(s.value("ram_total").isDouble()
                                                   ? std::optional<double>(s.value("ram_total").toDouble())
                                                   : std::nullopt),
        QStringLiteral("Windows: %1 %2").arg(text(s, "os"), text(s, "os_version")),
        QStringLiteral("Motherboard: ") + (board.isEmpty() ? QStringLiteral("Unknown") : board),
        QString(),
    };
    for (const QJsonValue& v : m_shown) {
        const QJsonObject f = v.toObject();
        // One line per finding, such as "[High] title", with its fix and its firmware place
        // indented below when it has them.
        out << QStringLiteral("[%1] %2").arg(text(f, "severity"), text(f, "title"));
        if (!text(f, "fix").isEmpty()) out << QStringLiteral("    fix: ") + text(f, "fix");
        if (is_firmware(f))
            out << QStringLiteral("    BIOS: %1 (%2)").arg(text(f, "biosSetting"), text(f, "biosWhere"));
    }
    return out.join('\n');
}

void HealthPage::copy_report() {
    // Set as plain text, so it pastes the same way anywhere.
    QGuiApplication::clipboard()->setText(report());
    ctx->toast(QStringLiteral("Health report copied. Paste it into a support email or Discord."),
               QStringLiteral("ok"));
}

} // namespace zelto
