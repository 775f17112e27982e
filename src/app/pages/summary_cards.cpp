/*
 * Draws the summary cards: whether this PC is boosted, what the health check found, a strip of six
 * key figures, and a banner for tweaks that were undone. HeroCard and StatusStrip read the boost
 * marker, the history summary and the restart state anew on each refresh() and stay as they are in
 * between. HealthCard and DriftBanner show results handed to them through adopt() and
 * set_result(). None of the cards changes the system itself: their buttons switch to the Optimize
 * or health page and start it after a short delay, or emit a signal for the owner to act on.
 */
#include "app/pages/summary_cards.h"

#include "app/config.h"
#include "app/health.h"
#include "app/health_view.h"
#include "app/history.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/main/page.h"
#include "app/main/window.h"
#include "app/pages/dashboard_cards.h"
#include "app/pages/frame.h"
#include "app/pages/optimize.h"
#include "app/shared.h"
#include "app/widgets/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace zelto {

using namespace theme;

namespace {

constexpr int HAND_OVER_MS = 150; // lets the page switch show before the Optimize page starts
// The same kind of pause for the health page, between switching to it and starting its run.
constexpr int HEALTH_RUN_MS = 120;
// adopt() lists this many problems and sums up the others in one extra row, so the card never
// holds more than five rows.
constexpr int SHOWN_PROBLEMS = 4;
constexpr int SHOWN_DRIFT_NAMES = 3;

const QString SEP = QStringLiteral("  \u00b7  ");

void set_color(QLabel* label, const QColor& color) {
    set_label_color(label, color);
}

// A whole number read from a result field: a number, or a text of one; anything else is 0.
int whole(const QJsonValue& value) {
    if (value.isDouble()) return int(value.toDouble());
    // toInt() accepts the text only as a whole: " 7 " gives 7 after trimming, while "7 rows" gives
    // 0. A number with a fraction is cut, so 3.9 gives 3.
    if (value.isString()) return value.toString().trimmed().toInt();
    return 0;
}

bool is_problem(const QJsonObject& finding) {
    // The comparison is exact, including upper and lower case. Findings with any other severity
    // are neither listed nor counted, yet they still make the list non-empty, which adopt() relies
    // on.
    static const QSet<QString> PROBLEM{"Critical", "High", "Medium"};
    return PROBLEM.contains(json_text(finding.value("severity")));
}

// The 1-pixel rule between two cells of the strip, in the surface's line colour at paint time.
class VRule : public QWidget {
public:
    VRule() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), LINE); }
};

} // namespace

// Gives null without a Context, without a window, or when no page is registered under the key.
// Callers can pass the result straight to qobject_cast, which hands null through, so one test
// covers all these cases and a page of another type.
Page* window_page(Context* ctx, const QString& key) {
    if (!ctx || !ctx->window) return nullptr;
    return ctx->window->pages.value(key);
}

// Entries lacking an id or a name are skipped, so a lookup that finds nothing can fall back to the
// id. If an id occurs twice, the later name replaces the earlier one.
QHash<QString, QString> tweak_names(const QJsonArray& catalog) {
    QHash<QString, QString> names;
    for (const QJsonValue& entry : catalog) {
        const QString id = json_text(entry.toObject().value("id"));
        const QString name = json_text(entry.toObject().value("name"));
        if (!id.isEmpty() && !name.isEmpty()) names.insert(id, name);
    }
    return names;
}

// ---- HeroCard -----------------------------------------------------------------------------------

HeroCard::HeroCard(Context* ctx, QWidget* parent)
    : Card(parent, {.radius = 6,
                    .padding = QMargins(26, 22, 26, 22),
                    .spacing = 10,
                    .glow_at = QStringLiteral("tr"),
                    .glow_alpha = 60,
                    .accent = true}),
      m_ctx(ctx) {
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* kicker_row = new QHBoxLayout;
    // The text and colour given here are only a start value; refresh() at the end of the
    // constructor sets the real state.
    kicker = new Chip(QStringLiteral("Stock"), TEXT_3, nullptr, {.dot = true, .px = 10, .height = 22});
    kicker_row->addWidget(kicker);
    kicker_row->addStretch();
    col->addLayout(kicker_row);
    col->addSpacing(2);
    title = label({}, 27, TEXT, 700, {.display = true, .wrap = true, .format = Qt::PlainText});
    col->addWidget(title);
    subtitle = label({}, 13, TEXT_2, 400, {.wrap = true, .format = Qt::PlainText});
    col->addWidget(subtitle);
    col->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    boost_btn = new GradientButton(QStringLiteral("Boost now"), QStringLiteral("zap"), nullptr,
                                   {.height = 46, .px = 14});
    boost_btn->setMinimumWidth(168);
    preview_btn = new GhostButton(QStringLiteral("Preview changes"), QStringLiteral("eye"), nullptr,
                                  {.height = 46, .px = 13});
    preview_btn->setMinimumWidth(168);
    buttons->addWidget(boost_btn);
    buttons->addWidget(preview_btn);
    buttons->addStretch();
    col->addLayout(buttons);
    row->addLayout(col, 1);
    emblem = new Emblem;
    row->addWidget(emblem, 0, Qt::AlignVCenter);
    body()->addLayout(row);

    // The lambda captures nothing, so it converts to the plain function pointer that hand_over()
    // takes. Its static_cast is valid because hand_over() calls it only with a page it has already
    // checked to be an OptimizePage.
    connect(boost_btn, &QPushButton::clicked, this, [this] {
        hand_over(QStringLiteral("apply tweaks"), [](Page* p) { static_cast<OptimizePage*>(p)->_boost(); });
    });
    connect(preview_btn, &QPushButton::clicked, this, [this] {
        hand_over(QStringLiteral("preview tweaks"),
                  [](Page* p) { static_cast<OptimizePage*>(p)->_preview(); });
    });
    // This has to come last, since refresh() writes to the chip and both labels created above.
    refresh();
}

// Checks the account first, so that a user who is turned down stays on this page. Then it switches
// to Optimize and presses the wanted button there after the delay.
void HeroCard::hand_over(const QString& what, void (*press)(Page*)) {
    if (!m_ctx->require_account(what)) return;
    m_ctx->go(QStringLiteral("optimize"));
    // The timer is cancelled if this card is deleted, but the Context could go on its own, so it
    // is held by a QPointer and tested when the timer fires.
    QPointer<Context> ctx(m_ctx);
    QTimer::singleShot(HAND_OVER_MS, this, [ctx, press] {
        if (!ctx) return;
        // The page is looked up when the timer fires rather than before, so a page that only comes
        // into being through the switch is found too.
        if (auto* page = qobject_cast<OptimizePage*>(window_page(ctx, QStringLiteral("optimize"))))
            press(page);
    });
}

void HeroCard::refresh() {
    const auto marker = boost_marker();
    const HistorySummary sum = summary();
    // An unknown restart state counts as no restart pending. Without a boost marker the card shows
    // the stock text even if Windows is waiting for a restart, because this branch is about
    // finishing a boost.
    if (marker && restart_pending().value_or(false)) {
        kicker->set(QStringLiteral("Restart pending"), AMBER);
        title->setText(QStringLiteral("Boost applied. Restart to finish"));
        subtitle->setText(
            marker->verified == 1
                ? QStringLiteral("1 change went in on %1. It only starts working after a restart.")
                      .arg(fmt_date(marker->when))
                : QStringLiteral(
                      "%1 changes went in on %2. A few of them only start working after a restart.")
                      .arg(marker->verified)
                      .arg(fmt_date(marker->when)));
    } else if (marker) {
        kicker->set(QStringLiteral("Boosted"), GREEN);
        title->setText(QStringLiteral("This PC is boosted"));
        // All three values are filled in by one arg() call, which does not search the inserted
        // text again. The separator goes between date and count, so the line reads as the date, a
        // middle dot and then, for example, "12 tweaks on record".
        subtitle->setText(
            QStringLiteral("Last boost %1%2%3 tweaks on record. Run Preview any time to see if there is "
                           "more to gain.")
                .arg(fmt_date(marker->when), SEP, QString::number(sum.tweaks)));
    } else {
        kicker->set(QStringLiteral("Stock"), TEXT_3);
        title->setText(QStringLiteral("Your PC is running stock Windows settings"));
        subtitle->setText(QStringLiteral(
            "Preview shows what Zelto would change on this PC. Nothing is touched until you press Boost."));
    }
}

// ---- HealthCard ---------------------------------------------------------------------------------

HealthCard::HealthCard(Context* ctx, QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}), m_ctx(ctx) {
    auto* header = section_title(QStringLiteral("Why your FPS is low"), QStringLiteral("shieldcheck"));
    chip = new Chip({}, std::nullopt, nullptr, {.px = 10, .height = 20});
    // Hidden until adopt() has a result, because the chip has no text before that.
    chip->hide();
    header->addWidget(chip);
    body()->addLayout(header);

    // The introduction sits in one widget of its own so that adopt() can hide all of it in a
    // single call once there are findings.
    blurb = new QWidget;
    auto* blurb_col = new QVBoxLayout(blurb);
    blurb_col->setContentsMargins(0, 0, 0, 0);
    blurb_col->setSpacing(7);
    blurb_col->addWidget(
        label(QStringLiteral("Finds what no setting can fix. It only looks, nothing is changed."), 11.5,
              TEXT_3, 400, {.wrap = true}));
    blurb_col->addSpacing(2);
    for (const char* line : {"Memory running below its rated speed",
                             "A monitor cable in the wrong port, or a screen stuck at 60 Hz",
                             "A graphics card on a narrower PCIe link than it can use",
                             "Secure Boot, the TPM and the BIOS settings anti-cheat expects"}) {
        auto* r = new QHBoxLayout;
        r->setSpacing(10);
        r->addWidget(new icons::Icon(QStringLiteral("check"), std::nullopt, 14), 0, Qt::AlignVCenter);
        r->addWidget(label(QString::fromUtf8(line), 12.5, TEXT_2, 500, {.wrap = true}), 1);
        blurb_col->addLayout(r);
    }
    body()->addWidget(blurb);

    // An empty layout that keeps the place of the result rows: above the stretch and the buttons,
    // whenever add_row() fills it.
    m_list = new QVBoxLayout;
    m_list->setSpacing(4);
    body()->addLayout(m_list);
    body()->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    run_btn = new GradientButton(QStringLiteral("Run health check"), QStringLiteral("shieldcheck"), nullptr,
                                 {.height = 40, .px = 13});
    all_btn = new GhostButton(QStringLiteral("See all findings"), QStringLiteral("chevright"), nullptr,
                              {.height = 40, .px = 12});
    all_btn->hide();
    buttons->addWidget(run_btn);
    buttons->addWidget(all_btn);
    buttons->addStretch();
    body()->addLayout(buttons);

    connect(run_btn, &QPushButton::clicked, this, [this] {
        m_ctx->go(QStringLiteral("health"));
        // The page is checked once right after the switch, so no timer is started when there is no
        // health page to run.
        if (!qobject_cast<HealthPage*>(window_page(m_ctx, QStringLiteral("health")))) return;
        QPointer<Context> ctx(m_ctx);
        QTimer::singleShot(HEALTH_RUN_MS, this, [ctx] {
            // No separate test of ctx is needed here: window_page() returns null if the Context is
            // gone by now, and nothing is run.
            if (auto* page = qobject_cast<HealthPage*>(window_page(ctx, QStringLiteral("health"))))
                page->run();
        });
    });
    connect(all_btn, &QPushButton::clicked, this, [this] { m_ctx->go(QStringLiteral("health")); });

    // Fills the card from the last stored check, so earlier findings are back at the start without
    // a new run. It comes last because adopt() changes the chip, the introduction and both
    // buttons.
    if (const auto stored = load()) adopt(stored->value("findings").toArray());
}

// The thread belongs to the health page; this card only passes the pointer on, and it is null when
// that page does not exist.
QThread* HealthCard::runner() const {
    Page* page = window_page(m_ctx, QStringLiteral("health"));
    return page ? page->runner() : nullptr;
}

// Each row is a widget of its own, so that adopt() can remove it with one delete. The widget and
// the data are appended together, which keeps m_row_widgets and rows equal in length and order.
void HealthCard::add_row(const Row& row) {
    auto* w = new QWidget;
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 4, 0, 4);
    r->setSpacing(10);
    r->addWidget(new Dot(row.color), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    col->addWidget(label(row.title, 12.5, TEXT, 600, {.wrap = true, .format = Qt::PlainText}));
    if (!row.fix.isEmpty())
        col->addWidget(label(row.fix, 11.5, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText}));
    r->addLayout(col, 1);
    m_list->addWidget(w);
    m_row_widgets << w;
    rows << row;
}

void HealthCard::adopt(const QJsonArray& list) {
    findings = list;
    // Deleting a widget also takes it out of its layout. The pointers in the list are dead after
    // that, so the list has to be cleared before new rows are added.
    for (QWidget* w : std::as_const(m_row_widgets))
        delete w;
    m_row_widgets.clear();
    rows.clear();

    QList<QJsonObject> problems;
    for (const QJsonValue& f : list)
        if (is_problem(f.toObject())) problems << f.toObject();
    // With six problems, four rows are shown, followed by "2 more on the health page", while the
    // chip below still counts all six. With exactly four there is no extra row. The order is that
    // of the incoming list; nothing is sorted by severity.
    for (qsizetype i = 0; i < std::min<qsizetype>(problems.size(), SHOWN_PROBLEMS); ++i) {
        const QJsonObject& f = problems.at(i);
        const bool critical = json_text(f.value("severity")) == QLatin1String("Critical");
        add_row({json_text(f.value("title")), json_text(f.value("fix")), critical ? ALARM : AMBER});
    }
    if (problems.size() > SHOWN_PROBLEMS)
        add_row(
            {QStringLiteral("%1 more on the health page").arg(problems.size() - SHOWN_PROBLEMS), {}, TEXT_3});
    // The good news needs a list that has findings but no problems among them. An empty list means
    // no check has delivered anything, which is not the same as nothing being wrong.
    if (problems.isEmpty() && !list.isEmpty())
        add_row({QStringLiteral("Nothing wrong found"),
                 QStringLiteral("The hardware side is sound. The tweaks are what's left to gain."), GREEN});
    // Without findings there is no result to present, so a new card keeps its introduction and the
    // "Run health check" button.
    if (list.isEmpty()) return;
    blurb->hide();
    all_btn->show();
    run_btn->setText(QStringLiteral("Run again"));
    if (problems.isEmpty())
        chip->set(QStringLiteral("All good"), GREEN);
    else
        chip->set(QStringLiteral("%1 to fix").arg(problems.size()), AMBER);
    chip->show();
}

// ---- StatusStrip --------------------------------------------------------------------------------

StatusStrip::StatusStrip(QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 13, 18, 13), .spacing = 0}) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The first text of each pair is the key under which refresh() fetches the label from cells,
    // so renaming one here means changing it there too. The second is the caption on screen.
    static const QList<QPair<QString, QString>> CELLS{
        {"state", "Zelto state"}, {"applied", "Changes on record"}, {"tweaks", "Tweaks applied"},
        {"last", "Last run"},     {"backups", "Backups"},           {"restart", "Restart"}};
    for (qsizetype i = 0; i < CELLS.size(); ++i) {
        // The rule goes in front of every cell but the first, so six cells are parted by five
        // rules.
        if (i > 0) {
            row->addWidget(new VRule);
            row->addSpacing(14);
        }
        auto* col = new QVBoxLayout;
        col->setSpacing(3);
        col->addWidget(label(CELLS[i].second, 12, TEXT_3, 500));
        // The dashes stand until refresh() is called for the first time, which the constructor
        // does not do itself.
        auto* value = label(QStringLiteral("--"), 16, TEXT, 600, {.format = Qt::PlainText});
        value->setFont(num_font(16, 600));
        col->addWidget(value);
        row->addLayout(col, 1);
        cells.insert(CELLS[i].first, value);
    }
    body()->addLayout(row);
}

void StatusStrip::refresh() {
    const auto marker = boost_marker();
    const HistorySummary sum = summary();
    // An unknown restart state is shown as "Not needed". Unlike the hero card, the strip reports a
    // pending restart even when there is no boost marker.
    const bool pending = restart_pending().value_or(false);
    QLabel* state = cells.value("state");
    state->setText(marker ? QStringLiteral("Optimised") : QStringLiteral("Stock"));
    set_color(state, marker ? GREEN : TEXT_2);
    cells.value("applied")->setText(QString::number(sum.changes));
    cells.value("tweaks")->setText(QString::number(sum.tweaks));
    // The date is used only when there is at least one backup; otherwise there is no run to date
    // and the cell says "Never".
    cells.value("last")->setText(sum.backups > 0 ? fmt_date(sum.last) : QStringLiteral("Never"));
    cells.value("backups")->setText(QString::number(sum.backups));
    QLabel* restart = cells.value("restart");
    restart->setText(pending ? QStringLiteral("Pending") : QStringLiteral("Not needed"));
    set_color(restart, pending ? AMBER : TEXT_2);
}

// ---- DriftBanner --------------------------------------------------------------------------------

QString drift_who(const QJsonObject& result) {
    // Collects the types of the undone rows only, each once. If GameConfig is the sole type the
    // answer is "A game", together with another type it is "Windows or a game", and without it, or
    // with no undone rows at all, it is "Windows".
    QSet<QString> types;
    for (const QJsonValue& row : result.value("rows").toArray()) {
        const QJsonObject r = row.toObject();
        if (json_text(r.value("state")) == QLatin1String("undone")) types.insert(json_text(r.value("type")));
    }
    const QString game = QStringLiteral("GameConfig");
    if (types.contains(game))
        return types.size() == 1 ? QStringLiteral("A game") : QStringLiteral("Windows or a game");
    return QStringLiteral("Windows");
}

DriftBanner::DriftBanner(QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 14), .spacing = 8}) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new IconBadge(QStringLiteral("alert"), 36, {AMBER, AMBER}, nullptr, {.radius = 10}), 0,
                   Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    title = label({}, 14, TEXT, 700, {.format = Qt::PlainText});
    detail = label({}, 11.5, TEXT_2, 400, {.wrap = true, .format = Qt::PlainText});
    col->addWidget(title);
    col->addWidget(detail);
    row->addLayout(col, 1);
    button = new GradientButton(QStringLiteral("Re-apply"), QStringLiteral("restart"), nullptr,
                                {.height = 38, .px = 12.5});
    row->addWidget(button, 0, Qt::AlignVCenter);
    body()->addLayout(row);
    // The signal carries a copy of the list, so the receiver's list stays whole even if
    // reapplied() clears ids while the signal is being handled.
    connect(button, &QPushButton::clicked, this, [this] { emit reapply(QStringList(ids)); });
    // The banner starts hidden and appears only when set_result() finds something undone.
    hide();
}

// Takes over a check's result and returns whether the banner is now showing. The ids are stored
// before that is decided, so they match the latest result even when the banner is hidden.
bool DriftBanner::set_result(const QJsonObject& result, const QJsonArray& catalog) {
    QStringList found;
    for (const QJsonValue& id : result.value("tweaks").toArray())
        if (const QString text = json_text(id); !text.isEmpty()) found << text;
    ids = found;
    // The count of undone values decides whether to show anything, not the list of ids. A missing
    // or unreadable count reads as 0 and hides the banner.
    if (whole(result.value("undone")) == 0) {
        hide();
        return false;
    }
    const QHash<QString, QString> names = tweak_names(catalog);
    QStringList shown;
    // Fewer than three ids are simply all taken. An id that the catalogue does not name is shown
    // as it is, so no tweak drops out of the text.
    for (const QString& id : ids.mid(0, SHOWN_DRIFT_NAMES))
        shown << names.value(id, id);
    // With five ids, three are named and the text goes on with " and 2 more"; with three or fewer
    // this is 0 and that part is left out. The title counts all five.
    const qsizetype more = std::max<qsizetype>(0, ids.size() - SHOWN_DRIFT_NAMES);
    const qsizetype n = ids.size();
    who = drift_who(result);
    title->setText(QStringLiteral("%1 undid %2 tweak%3").arg(who).arg(n).arg(n == 1 ? "" : "s"));
    QString text = shown.join(QStringLiteral(", "));
    if (more > 0) text += QStringLiteral(" and %1 more").arg(more);
    text += QStringLiteral(". Re-apply puts them back, with a restore point first.");
    // These values are mentioned for information only: they add a sentence to the detail text but
    // have no part in ids, so the button does not touch them.
    if (const int changed = whole(result.value("changed")); changed != 0) {
        text += QStringLiteral("  ");
        text += changed == 1
                    ? QStringLiteral(
                          "1 other value is set to something neither Zelto nor Windows chose, so it is "
                          "left alone.")
                    : QStringLiteral(
                          "%1 other values are set to something neither Zelto nor Windows chose, so they "
                          "are left alone.")
                          .arg(changed);
    }
    detail->setText(text);
    show();
    return true;
}

// The banner goes away only when every tweak it lists is back. If even one is left, it stays with
// its ids and text unchanged, and the next press sends the same full list. Ids in back that the
// banner does not list make no difference.
void DriftBanner::reapplied(const QStringList& back) {
    QStringList left;
    for (const QString& id : ids)
        if (!back.contains(id)) left << id;
    if (!left.isEmpty()) return;
    ids.clear();
    hide();
}

// Called by the owner around a re-apply run. Disabling the button keeps a second press from
// emitting the signal again while the first run is still going.
void DriftBanner::set_busy(bool on) {
    button->setEnabled(!on);
    button->setText(on ? QStringLiteral("Re-applying\u2026") : QStringLiteral("Re-apply"));
}

} // namespace zelto
