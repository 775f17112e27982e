/*
 * Runs the Debloat page: a switch over tabs whose views are made on demand, and the Programs tab's
 * cycle of scanning, choosing and closing. build lays out the frame and must come first, since the
 * other methods use the widgets it makes. m_views holds one entry per tab, null until make_view
 * fills it, either because show_tab asks or because make_next_view works through the rest. scan
 * and close_selected check the account and pass their work to run_job, whose results return to
 * show_scan and on_closed. A finished close leads to another scan, so the list and its figures are
 * rebuilt from fresh findings.
 */
#include "app/debloat_view.h"

#include "app/debloat_view/applier.h"
#include "app/debloat_view/apps.h"
#include "app/debloat_view/complete.h"
#include "app/debloat_view/lists.h"
#include "app/debloat_view/store_lists.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/pages/frame.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "app/widgets/flow.h"
#include "app/widgets/modal.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace zelto {

using namespace theme;

namespace {

// The wait between a finished close job and the scan that refreshes the list.
constexpr int RESCAN_DELAY_MS = 600;

// Everything the Programs tab hands its close job: only the processes count.
QList<Finding> chosen_of(const QList<FindingCard*>& cards) {
    // A ticked card that was found through its autostart alone has no process to close and is left
    // out. Findings are copied, so the result stays valid after the cards are deleted.
    QList<Finding> out;
    for (FindingCard* c : cards)
        if (c->selected() && c->finding.running()) out << c->finding;
    return out;
}

} // namespace

// ---- FindingCard --------------------------------------------------------------------------------

QString finding_detail(const Finding& f) {
    if (!f.running()) return {};
    // Three processes at 2.6% CPU read "3 processes", then the RAM if it is not zero, then "3%
    // CPU".
    const int n = int(f.procs.size());
    QStringList parts{QString::number(n) + (n == 1 ? " process" : " processes")};
    if (f.ram() != 0) parts << fmt_bytes(double(f.ram())) + " RAM";
    // The limit matches the rounding: 0.5 rounds to 1, while anything less would show as "0% CPU".
    if (f.cpu() >= 0.5) parts << QString::number(std::lround(f.cpu())) + "% CPU";
    return parts.join(QStringLiteral("  ·  "));
}

// Keeps its own copy of the finding, so the card does not depend on the scan's list. The chips and
// the detail line are settled here and don't follow later changes; a new scan makes new cards.
FindingCard::FindingCard(const Finding& f, QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(16, 12, 16, 12), .hover = true}), finding(f) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    body()->addLayout(row);
    // Made from the vendor's heavy flag; selected() reads the box's state later.
    m_box = new CheckBox(f.vendor.heavy, this);
    row->addWidget(m_box, 0, Qt::AlignVCenter);
    row->addWidget(new IconBadge(QStringLiteral("app"), 34, {}, this), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    row->addLayout(column, 1);
    auto* name_line = new QHBoxLayout;
    name_line->setContentsMargins(0, 0, 0, 0);
    name_line->setSpacing(8);
    column->addLayout(name_line);
    // Set as plain text, so characters such as < in a name are shown and not taken as markup.
    name_line->addWidget(label(f.vendor.what, 13.5, TEXT, 700, {.format = Qt::PlainText, .parent = this}));
    const ChipOptions chip{.px = 9, .height = 18};
    if (f.vendor.heavy) name_line->addWidget(new Chip(QStringLiteral("Heavy"), AMBER, this, chip));
    if (f.running()) {
        ChipOptions dotted = chip;
        dotted.dot = true;
        name_line->addWidget(new Chip(QStringLiteral("Running"), GREEN, this, dotted));
    }
    if (!f.startup_enabled().isEmpty())
        name_line->addWidget(new Chip(QStringLiteral("Autostarts"), std::nullopt, this, chip));
    name_line->addStretch(1);
    // m_detail is set for a running finding only, so code that uses it must allow for its absence.
    if (f.running()) {
        m_detail = label(finding_detail(f), 11.5, TEXT_2, 500,
                         {.mono = true, .format = Qt::PlainText, .parent = this});
        column->addWidget(m_detail);
    }
    if (!f.vendor.note.isEmpty())
        column->addWidget(label("Cost: " + f.vendor.note, 11, TEXT_3, 400,
                                {.wrap = true, .format = Qt::PlainText, .parent = this}));
}

bool FindingCard::selected() const {
    return m_box->isChecked();
}

// ---- the page -----------------------------------------------------------------------------------

const QList<DebloatPage::Tab>& DebloatPage::TABS() {
    // The order here is the order of the switch and the order in which make_next_view builds. Each
    // key needs its own branch in make_view, because a key without one ends up as the Complete
    // view.
    static const QList<Tab> table{
        {"complete", "Complete", "Everything below in one go: check this PC, tick what you want, done."},
        {"programs", "Programs", "Find heavy background programs and stop them competing with your games."},
        {"apps", "Apps", "Uninstall apps and clean up what they leave behind."},
        {"startup", "Startup", "Everything that starts with Windows, and what it is costing you."},
        {"services", "Services", "Windows services Zelto knows are safe to switch off on this PC."},
        {"tasks", "Tasks", "The scheduled jobs that wake up in the background."},
        {"winapps", "Windows apps", "The apps Windows came with. The ones games need are protected."},
        {"leftovers", "Leftovers", "What uninstalling left behind, still restorable."},
    };
    return table;
}

QString DebloatPage::_SUBTITLES(const QString& key) {
    for (const Tab& t : TABS())
        if (t.key == key) return t.subtitle;
    return {};
}

// The widgets are made when the page first comes into view (build).
DebloatPage::DebloatPage(Context* ctx, QWidget* parent) : Page(ctx, parent) {}

// Must run once, before any tab is shown: until then m_views is empty and m_column unset, so
// show_tab and make_view do nothing.
void DebloatPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const ScrollPage sp = scroll_page();
    outer->addWidget(sp.area);
    QVBoxLayout* col = sp.layout;

    const PageHeader header =
        page_header(QStringLiteral("Debloat"), _SUBTITLES("complete"), QStringLiteral("broom"));
    col->addWidget(header.widget);
    const QList<QLabel*> header_labels = header.widget->findChildren<QLabel*>();
    // The subtitle is taken to be the last label in the header, so this lookup comes before the
    // scan button is added there. show_tab rewrites the text and copes with a null pointer.
    m_subtitle = header_labels.isEmpty() ? nullptr : header_labels.last();
    m_scan = new GradientButton(QStringLiteral("Scan system"), QStringLiteral("search"), header.widget);
    // Starts hidden, because scanning belongs to the Programs tab; show_tab brings it into view.
    m_scan->hide();
    header.row->addWidget(m_scan, 0, Qt::AlignVCenter);
    connect(m_scan, &QAbstractButton::clicked, this, &DebloatPage::scan);

    QList<ModeSwitch::Item> items;
    for (const Tab& t : TABS())
        items << ModeSwitch::Item{t.key, t.text};
    m_switch = new ModeSwitch(QStringLiteral("complete"), items, sp.area->widget());
    col->addWidget(m_switch, 0, Qt::AlignLeft);
    connect(m_switch, &ModeSwitch::changed, this, &DebloatPage::show_tab);

    m_column = col;
    // The tab in view and the Programs container now; the other tabs' views one a turn of the event
    // loop from then on (or at once when asked for), so the page's first frame comes sooner.
    m_views.insert(QStringLiteral("programs"), nullptr);
    // The null entries register the known keys. show_tab, view and make_view refuse a key that is
    // not in the map.
    for (const Tab& t : TABS())
        m_views.insert(t.key, nullptr);
    // The stretch has to be in place before the first make_view, which inserts in front of the
    // column's last item.
    col->addStretch(1);
    // Made even when another tab is in view, since show_scan writes to the figures, list and close
    // button created here.
    make_view(QStringLiteral("programs"));
    make_view(m_tab);
    QTimer::singleShot(1, this, &DebloatPage::make_next_view);
}

// Const for the caller, yet it builds the view if it does not exist, hence the cast. An unknown
// key gives null.
QWidget* DebloatPage::view(const QString& key) const {
    return m_views.contains(key) ? const_cast<DebloatPage*>(this)->make_view(key) : nullptr;
}

// Makes a view at most once: later calls return the stored one. This matters for Programs, whose
// builder appends to m_figures and would otherwise add a second set.
QWidget* DebloatPage::make_view(const QString& key) {
    if (QWidget* made = m_views.value(key)) return made;
    if (!m_column || !m_views.contains(key)) return nullptr;
    QWidget* content = m_column->parentWidget();
    QWidget* v = nullptr;
    if (key == "programs")
        v = build_programs();
    else if (key == "startup")
        v = new StartupView(ctx, content);
    else if (key == "services")
        v = new ServicesView(ctx, content);
    else if (key == "tasks")
        v = new TasksView(ctx, content);
    else if (key == "winapps")
        v = new WindowsAppsView(ctx, content);
    else if (key == "leftovers")
        v = new LeftoversView(ctx, content);
    else if (key == "apps")
        v = new AppsView(ctx, content);
    else
        v = build_complete(content);
    v->setObjectName(key);
    // A view made ahead of time stays hidden until show_tab turns to it.
    v->setVisible(key == m_tab);
    m_views.insert(key, v);
    // In the column in a fixed order whichever comes first: the Programs container, then the
    // views in the order of the switch, above the column's closing stretch.
    QStringList order{QStringLiteral("programs")};
    for (const Tab& t : TABS())
        if (t.key != "programs") order << t.key;
    // With no later view made yet, the new one goes just before the closing stretch.
    int at = m_column->count() - 1;
    // Looks for the nearest later view that already exists and takes its place. With Programs,
    // Complete and Startup in the column, Apps finds Startup first and is inserted at its index,
    // which pushes Startup one down.
    for (qsizetype i = order.indexOf(key) + 1; i < order.size(); ++i)
        if (QWidget* after = m_views.value(order[i])) {
            at = m_column->indexOf(after);
            break;
        }
    m_column->insertWidget(at, v);
    return v;
}

void DebloatPage::make_next_view() {
    // Views already made by a click are passed over. When none is missing the loop runs out
    // without setting a timer, which ends the chain.
    for (const Tab& t : TABS())
        if (!m_views.value(t.key)) {
            make_view(t.key);
            // One view a turn: a timer's turn, so that the window's frames and other timers have
            // theirs in between.
            QTimer::singleShot(1, this, &DebloatPage::make_next_view);
            return;
        }
}

// The view's applied signal goes straight to the result card, so the page does not handle that
// result itself.
QWidget* DebloatPage::build_complete(QWidget* content) {
    auto* view = new CompleteView(ctx, content);
    // The result card stands below the footnote, in front of the tab's final stretch.
    auto* card = new ResultCard(ctx, view);
    m_result = card;
    QVBoxLayout* layout = view->layout_();
    layout->insertWidget(layout->count() - 1, card);
    connect(view, &CompleteView::applied, card, &ResultCard::_render);
    return view;
}

QWidget* DebloatPage::build_programs() {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);

    // Summary: three figures and the close button.
    auto* summary = new Card(box, {.radius = 6, .padding = QMargins(20, 14, 20, 14)});
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(28);
    summary->body()->addLayout(line);
    // show_scan addresses these by position: 0 is the number found, 1 the RAM and 2 the number
    // running. Reordering them means changing the indexes there too.
    const QList<QPair<QString, QString>> figures{
        {"Programs found", "0"}, {"Reclaimable RAM", "0 MB"}, {"Running now", "0"}};
    for (const auto& [caption, value] : figures) {
        auto* fig = new QVBoxLayout;
        fig->setContentsMargins(0, 0, 0, 0);
        fig->setSpacing(2);
        QLabel* v = label(value, 22, TEXT, 600, {.parent = summary});
        v->setFont(num_font(22, 600));
        fig->addWidget(v);
        fig->addWidget(label(caption, 12, TEXT_3, 500, {.parent = summary}));
        line->addLayout(fig);
        m_figures << v;
    }
    line->addStretch(1);
    m_close = new GradientButton(QStringLiteral("Close selected"), QStringLiteral("power"), summary);
    // Stays disabled until a scan finds at least one running program.
    m_close->setEnabled(false);
    line->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QAbstractButton::clicked, this, &DebloatPage::close_selected);
    col->addWidget(summary);

    // What is never touched.
    auto* never = new Card(box, {.radius = 6, .padding = QMargins(16, 11, 16, 11)});
    m_never = never;
    // One line where the width allows; the chips go on below where it does not, so the card
    // never makes the page wider than the window.
    auto* nline = new FlowLayout(nullptr, 8, 6);
    never->body()->addLayout(nline);
    nline->addWidget(new icons::Icon(QStringLiteral("shieldcheck"), GREEN, 18));
    nline->addWidget(label(QStringLiteral("Never touched:"), 12, TEXT_2, 700, {.parent = never}));
    for (const QString& name : PROTECTED_LABELS)
        nline->addWidget(new Chip(name, GREEN, never, {.px = 9, .height = 18}));
    col->addWidget(never);

    // The list, with its empty state.
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    col->addLayout(m_list);
    auto* empty = new Card(box, {.radius = 6, .padding = QMargins(30, 32, 30, 32)});
    empty->body()->addWidget(new IconBadge(QStringLiteral("search"), 48, {}, empty), 0, Qt::AlignHCenter);
    QLabel* title =
        label(QStringLiteral("Scan to find background clutter"), 16, TEXT, 700, {.parent = empty});
    title->setAlignment(Qt::AlignHCenter);
    empty->body()->addWidget(title);
    QLabel* blurb =
        label(QStringLiteral("Zelto compares what is running, and what starts with Windows, against its "
                             "own list of known programs: RGB software, launchers, overlays and "
                             "recorders. It only shows ones it knows, and it never touches anti-cheat, "
                             "audio or graphics drivers."),
              12.5, TEXT_3, 400, {.wrap = true, .parent = empty});
    blurb->setAlignment(Qt::AlignHCenter);
    blurb->setFixedWidth(560);
    // A wrapped label's height depends on its width, so it is worked out for the fixed 560 pixels
    // and pinned, which keeps the layout from cutting lines off.
    blurb->setFixedHeight(blurb->heightForWidth(560));
    empty->body()->addWidget(blurb, 0, Qt::AlignHCenter);
    // Stands in the list until the first scan result, when clear_list removes it for good.
    m_empty = empty;
    m_list->addWidget(empty);
    return box;
}

// Reads the names back from the chips on the card; the list is empty before the Programs tab is
// built.
QList<QString> DebloatPage::never_chips() const {
    QList<QString> out;
    if (m_never)
        for (Chip* c : m_never->findChildren<Chip*>())
            out << c->text();
    return out;
}

void DebloatPage::show_tab(const QString& key) {
    if (!m_views.contains(key)) return;
    // Set before make_view, which compares the key with m_tab to decide whether a new view starts
    // visible.
    m_tab = key;
    make_view(key);
    const bool programs = key == QLatin1String("programs");
    m_scan->setVisible(programs);
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it)
        if (it.value()) it.value()->setVisible(it.key() == key);
    if (m_subtitle) m_subtitle->setText(_SUBTITLES(key));
    QWidget* v = m_views.value(key);
    // Loading is asked for here and not in make_view, so building a view ahead of time does not
    // request its data. Programs has no such step, because its list waits for a scan.
    if (auto* list = qobject_cast<ListView*>(v))
        list->ensure_loaded();
    else if (auto* apps = qobject_cast<AppsView*>(v))
        apps->ensure_loaded();
    else if (auto* complete = qobject_cast<CompleteView*>(v))
        complete->ensure_loaded();
}

// ---- scanning -----------------------------------------------------------------------------------

void DebloatPage::scan() {
    // The page may be gone by the time require_account returns, so the pointer is tested before
    // any member is used.
    QPointer<DebloatPage> self(this);
    if (!ctx->require_account(QStringLiteral("scan for background apps")) || !self) return;
    // One job at a time: a scan asked for while another job still runs is dropped, not queued.
    if (worker() && worker()->isRunning()) return;
    // The game paths are gathered into a list first and copied into the job, so the job does not
    // touch the context.
    QStringList games;
    for (const QJsonValue& g : ctx->games)
        games << g.toObject().value(QStringLiteral("exe")).toString();
    run_job(
        m_scan, QStringLiteral("Scanning…"), [games] { return QVariant::fromValue(zelto::scan(games)); },
        [this](const QVariant& v) { show_scan(v.value<QList<Finding>>()); },
        QStringLiteral("The scan did not work."));
}

// Disables the button and shows the busy text while fn runs. On success the button is not restored
// here, so each done callback has to set it: show_scan does it for the scan button, on_closed and
// show_scan for the close button.
void DebloatPage::run_job(GradientButton* button, const QString& busy, std::function<QVariant()> fn,
                          std::function<void(const QVariant&)> done, const QString& fallback) {
    // A failure gives the button back as it was before the press.
    const QString before = button->text();
    const bool was_enabled = button->isEnabled();
    button->setEnabled(false);
    button->setText(busy);
    // The button may be deleted before the job fails; the message is still shown, and only the
    // restoring is skipped.
    QPointer<GradientButton> guard(button);
    keep_worker(start_job(std::move(fn), this, std::move(done),
                          [this, guard, before, was_enabled, fallback](const QString& text) {
                              ctx->toast(text.isEmpty() ? fallback : text, QStringLiteral("error"));
                              if (!guard) return;
                              guard->setText(before);
                              guard->setEnabled(was_enabled);
                          }));
}

// Empties the list of cards and of both placeholder cards, whichever exists. Call it before adding
// new results, or the old ones would stay among them.
void DebloatPage::clear_list() {
    for (FindingCard* c : cards) {
        m_list->removeWidget(c);
        // deleteLater frees the widget on a later turn of the event loop, so it is hidden now to
        // keep it from showing outside the layout.
        c->hide();
        c->deleteLater();
    }
    cards.clear();
    for (QWidget* w : {m_empty, m_clear}) {
        if (!w) continue;
        m_list->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    // Cleared so that the next call does not reach for widgets that are already deleted.
    m_empty = nullptr;
    m_clear = nullptr;
}

// Replaces everything the last scan showed, ticks included, since the cards are made anew.
void DebloatPage::show_scan(const QList<Finding>& found) {
    m_scan->setEnabled(true);
    m_scan->setText(QStringLiteral("Rescan"));
    findings = found;
    clear_list();
    qint64 ram = 0;
    int running = 0;
    // Findings known only from an autostart count as found but not as running, so five found with
    // three running is a normal result.
    for (const Finding& f : found) {
        ram += f.ram();
        if (f.running()) ++running;
    }
    m_figures[0]->setText(QString::number(found.size()));
    m_figures[1]->setText(fmt_bytes(double(ram)));
    m_figures[2]->setText(QString::number(running));
    // Also ends the disabled state that a close job leaves behind, provided something is still
    // running.
    m_close->setEnabled(running > 0);
    // Programs was made in build, so this returns the existing container as the parent for the new
    // cards.
    QWidget* box = make_view(QStringLiteral("programs"));
    if (found.isEmpty()) {
        auto* clear = new Card(box, {.radius = 6, .padding = QMargins(30, 28, 30, 28)});
        clear->body()->addWidget(new IconBadge(QStringLiteral("checkcircle"), 46, {GREEN, GREEN}, clear), 0,
                                 Qt::AlignHCenter);
        QLabel* title = label(QStringLiteral("Nothing heavy is running"), 15, TEXT, 700, {.parent = clear});
        title->setAlignment(Qt::AlignHCenter);
        clear->body()->addWidget(title);
        QLabel* line =
            label(QStringLiteral("Zelto didn't find any known background programs competing for your "
                                 "machine."),
                  12, TEXT_3, 400, {.parent = clear});
        line->setAlignment(Qt::AlignHCenter);
        clear->body()->addWidget(line);
        // Remembered so that clear_list can take it away when the next scan reports.
        m_clear = clear;
        m_list->addWidget(clear);
        ctx->toast(QStringLiteral("Nothing heavy found. You're all clear."));
        return;
    }
    for (const Finding& f : found) {
        auto* card = new FindingCard(f, box);
        cards << card;
        m_list->addWidget(card);
    }
    ctx->toast(QStringLiteral("Found %1 program(s).").arg(found.size()));
}

// ---- closing ------------------------------------------------------------------------------------

void DebloatPage::close_selected() {
    QPointer<DebloatPage> self(this);
    if (!ctx->require_account(QStringLiteral("close programs")) || !self) return;
    // Copied before the dialog opens, so what is confirmed is what gets closed, even if the cards
    // change meanwhile.
    const QList<Finding> chosen = chosen_of(cards);
    if (chosen.isEmpty()) {
        ctx->toast(QStringLiteral("Tick at least one running program."), QStringLiteral("warn"));
        return;
    }
    QStringList names;
    QList<ModalBullet> costs;
    // Names and costs come from the first four programs only. With six chosen, four names and an
    // ellipsis appear, while the title says 6 and the job receives all six.
    for (int i = 0; i < chosen.size() && i < 4; ++i) {
        // The body contains <br> markup, so names and notes are escaped to show as they are
        // written.
        names << chosen[i].vendor.what.toHtmlEscaped();
        if (!chosen[i].vendor.note.isEmpty())
            costs << ModalBullet{chosen[i].vendor.note.toHtmlEscaped(), AMBER};
    }
    QString body =
        QStringLiteral("Zelto will ask each to close normally, then force any that stay after 5 seconds.") +
        "<br><br>" + names.join(QStringLiteral(", "));
    if (chosen.size() > 4) body += QStringLiteral("…");
    ModalOptions options;
    options.icon_name = QStringLiteral("power");
    options.icon_color = accent();
    options.bullets = costs;
    const auto answer = Modal::ask(this, QStringLiteral("Close %1 program(s)?").arg(chosen.size()), body,
                                   {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
                                    {QStringLiteral("Close them"), QStringLiteral("primary")}},
                                   options);
    // The answer is the index of the button: 0 is Cancel and 1 is "Close them". Any other outcome
    // also leaves without closing anything, as does a page deleted while the dialog was open.
    if (!self || answer != 1) return;
    run_job(
        m_close, QStringLiteral("Closing…"), [chosen] { return QVariant::fromValue(close_programs(chosen)); },
        [this](const QVariant& v) { on_closed(v.value<CloseSummary>()); },
        QStringLiteral("Closing did not work."));
}

// Restores the close button's text but leaves it disabled; show_scan enables it again from the new
// count of running programs.
void DebloatPage::on_closed(const CloseSummary& s) {
    m_close->setText(QStringLiteral("Close selected"));
    // Closed is the sum of both ways: 3 asked and 1 forced out of 5 read "Closed 4 of 5 (3 asked,
    // 1 forced)". Anything listed in left turns the message into a warning.
    ctx->toast(QStringLiteral("Closed %1 of %2 (%3 asked, %4 forced).")
                   .arg(s.asked + s.forced)
                   .arg(s.total)
                   .arg(s.asked)
                   .arg(s.forced),
               s.left.isEmpty() ? QStringLiteral("ok") : QStringLiteral("warn"));
    // The page is the timer's context object, so the scan is not called if the page is destroyed
    // during the wait.
    QTimer::singleShot(RESCAN_DELAY_MS, this, &DebloatPage::scan);
}

} // namespace zelto
