/*
 * Shows a PC at a glance in two views, EZ and Advanced, on one scrolling page, and builds a view
 * only when its mode is first wanted. Monitor samples, load figures, game lists, health findings
 * and drift results may arrive before a view exists, so the page keeps the samples, figures, games
 * and findings in its own members, and the build methods replay them into the new cards. A later
 * arrival goes to whichever cards exist. A timer starts the first history read, and
 * refresh_history() repeats it. Re-applying drifted tweaks is handed to the Optimize page, which
 * calls back when it is done.
 */
#include "app/pages/dashboard.h"

#include "app/config.h"
#include "app/history.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/pages/dashboard_cards.h"
#include "app/pages/frame.h"
#include "app/pages/liveboost_tile.h"
#include "app/pages/optimize.h"
#include "app/pages/summary_cards.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "platform/sysstat.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace zelto {

using namespace theme;

namespace {

// Wait between making the page and its first history read, in milliseconds.
constexpr int FIRST_READ_MS = 300;
// Wait between switching to the Optimize page and handing it the ids to re-apply.
constexpr int HAND_OVER_MS = 150;
// The most records show_history() asks for, so the table stays bounded however long the history
// grows.
constexpr int HISTORY_ROWS = 140;
constexpr int LIVE_SAMPLES = 120; // the live card's two minutes of CPU load
const QString SEP = QStringLiteral("  \u00b7  ");
const QString ARROW = QStringLiteral(" \u2192 ");

// Points at string literals, so nothing here is owned or freed. The last field is the page key
// that a click passes to Context::go().
struct QuickAction {
    const char* icon;
    const char* title;
    const char* sub;
    const char* page;
};

const QuickAction QUICK_ACTIONS[] = {
    {"broom", "Debloat this PC", "Everything worth switching off, in one go", "debloat"},
    {"network", "Tune your network adapter", "The best settings in one click", "toolbox"},
    {"zap", "Pick a preset", "Safe, Competitive, Laptop or Max", "optimize"},
    {"shieldcheck", "Check this PC", "Memory speed, the monitor, the BIOS settings", "health"},
    {"cog", "Make it yours", "Accent colour and surfaces", "settings"},
};

// The widest value the change history's last column widens to.
constexpr int LONGEST_VALUE_PX = 190;

// Besides returning the text, this passes the mode on through note_display_mode(), so calling it
// has an effect outside the page.
QString display_line() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QStringLiteral("Unknown");
    const QRect g = screen->geometry();
    const double rate = screen->refreshRate();
    // The rate must be finite before lround() below, whose result is unspecified for NaN or
    // infinity.
    if (g.isEmpty() || !std::isfinite(rate)) return QStringLiteral("Unknown");
    // What the engine's health check reports about the screen is the same mode as shown here.
    platform::note_display_mode(g.width(), g.height(), int(std::lround(rate)));
    // The rate is rounded to whole hertz: 59.94 reads as 60 Hz.
    return QStringLiteral("%1x%2 @ %3 Hz").arg(g.width()).arg(g.height()).arg(std::lround(rate));
}

// A count of the load figures, or "--" when it is missing or empty.
QString count_text(const QJsonValue& value) {
    // A real zero stays "0"; only a missing or blank value becomes "--". The cast drops any
    // fraction.
    if (value.isDouble()) return QString::number(qint64(value.toDouble()));
    const QString text = json_text(value).trimmed();
    return text.isEmpty() ? QStringLiteral("--") : text;
}

// The item has no owner until setItem() gives it to the table, which then deletes it.
QTableWidgetItem* cell(const QString& text, const QColor& color, const QString& tip = {}) {
    auto* item = new QTableWidgetItem(text);
    item->setForeground(color);
    if (!tip.isEmpty()) item->setToolTip(plain_tip(tip));
    return item;
}

} // namespace

// ---- ActionRow ----------------------------------------------------------------------------------

ActionRow::ActionRow(const QString& icon_name, const QString& title, const QString& sub, QWidget* parent)
    : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(58);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 12, 8);
    row->setSpacing(12);
    row->addWidget(new IconBadge(icon_name, 36, {}, nullptr, {.radius = 10}));
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    col->addWidget(label(title, 13, TEXT, 600));
    col->addWidget(label(sub, 11.5, TEXT_3, 400));
    // The text column takes all spare width, which keeps the arrow at the right edge.
    row->addLayout(col, 1);
    row->addWidget(new icons::Icon(QStringLiteral("chevright"), TEXT_3, 16), 0, Qt::AlignVCenter);
}

// The hover flag is all that paintEvent() looks at, so each change of it must ask for a repaint.
void ActionRow::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void ActionRow::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

// The row reacts on press, not on release. The base handler is not called, so the event stays
// accepted and does not travel on to the parent widget.
void ActionRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

void ActionRow::paintEvent(QPaintEvent*) {
    if (!m_hover) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel outline is centred on the path, so the rectangle is moved in by half a pixel
    // on each side; without that the outer half of the line would be clipped.
    p.setPen(QPen(qcolor(accent(), 70), 1));
    p.setBrush(qcolor(accent(), 24));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- DashboardPage ------------------------------------------------------------------------------

DashboardPage::DashboardPage(Context* ctx, QWidget* parent) : Page(ctx, parent) {
    // The switch's own rule: a stored key that is not one of its items starts on the first.
    m_mode = ctx->settings.text("dash_mode");
    if (m_mode != QLatin1String("advanced")) m_mode = QStringLiteral("ez");
    // Without a monitor the page still works, but its live figures stay empty. Connecting here
    // rather than in build() lets samples gather before the page is first opened.
    if (ctx->monitor) {
        connect(ctx->monitor, &SystemMonitor::sample, this, &DashboardPage::_on_sample);
        connect(ctx->monitor, &SystemMonitor::load, this, &DashboardPage::_on_load);
    }
    first_read = new QTimer(this);
    first_read->setSingleShot(true);
    connect(first_read, &QTimer::timeout, this, &DashboardPage::read_history);
    // Runs once, whether or not the page has been built by then; read_history() copes with missing
    // cards.
    first_read->start(FIRST_READ_MS);
}

void DashboardPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollPage sp = scroll_page();
    outer->addWidget(sp.area);
    m_col = sp.layout;

    const PageHeader header = page_header(QStringLiteral("Overview"), QStringLiteral("Your PC at a glance."),
                                          QStringLiteral("home"));
    // The switch gets its starting key before the connection is made. Only a change coming from
    // the switch is saved.
    mode_switch = new ModeSwitch(m_mode);
    header.row->addWidget(mode_switch, 0, Qt::AlignVCenter);
    connect(mode_switch, &ModeSwitch::changed, this, [this](const QString& key) { _set_mode(key, true); });
    m_col->addWidget(header.widget);

    // The banner must be in the layout before _set_mode() runs below, because ensure_view() finds
    // its insert position from it.
    drift = new DriftBanner;
    connect(drift, &DriftBanner::reapply, this, &DashboardPage::_reapply);
    m_col->addWidget(drift);
    // The views go between the banner and this stretch, EZ above Advanced.
    m_col->addStretch(1);

    // Not saved: this only brings up the view for the mode the page already has.
    _set_mode(m_mode, false);
}

// Makes the view for a key once; later calls return at once. The check comes after ensure_built(),
// because build() ends by setting the mode and may already have made this very view. If the banner
// is at index 1, EZ goes in at 2, and Advanced at 3 when EZ exists or at 2 when it does not. An EZ
// view made later pushes Advanced down.
void DashboardPage::ensure_view(const QString& key) {
    ensure_built();
    const bool ez = key == QLatin1String("ez");
    if (ez ? ez_view : advanced_view) return;
    // Inserted after the banner (EZ) or after the EZ view when there is one (Advanced).
    const int at = m_col->indexOf(drift) + 1 + (!ez && ez_view ? 1 : 0);
    // The view is made on the page from the start: each card is styled once, as it is added to
    // it, not once more when a finished view is moved onto the page.
    auto* view = new QWidget(m_col->parentWidget());
    auto* col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    // The view pointer is set only after its cards are complete, so code that tests the pointer
    // never finds a half-built view.
    ez ? _build_ez(col) : _build_advanced(col);
    (ez ? ez_view : advanced_view) = view;
    m_col->insertWidget(at, view);
    // A view made for a mode other than the current one stays hidden until _set_mode() shows it.
    view->setVisible(ez == (m_mode == QLatin1String("ez")));
}

void DashboardPage::_build_ez(QVBoxLayout* col) {
    hero = new HeroCard(ctx);
    col->addWidget(hero);

    auto* mid = new QHBoxLayout;
    mid->setSpacing(16);
    perf = new PerfCard(ctx);
    liveboost = new LiveBoostCard(ctx);
    // Both rows of this view share the 7 to 5 split, so their cards line up in two columns.
    mid->addWidget(perf, 7);
    mid->addWidget(liveboost, 5);
    col->addLayout(mid);

    auto* low = new QHBoxLayout;
    low->setSpacing(16);
    health = new HealthCard(ctx);
    low->addWidget(health, 7);
    Card* quick = panel(QStringLiteral("Quick actions"), QStringLiteral("bolt"), 2);
    for (const QuickAction& a : QUICK_ACTIONS) {
        auto* row =
            new ActionRow(QString::fromUtf8(a.icon), QString::fromUtf8(a.title), QString::fromUtf8(a.sub));
        // The lambda holds its own copy of the key, since it runs long after this loop has ended.
        const QString key = QString::fromUtf8(a.page);
        connect(row, &ActionRow::clicked, this, [this, key] { ctx->go(key); });
        quick->body()->addWidget(row);
        actions << row;
    }
    quick->body()->addStretch(1);
    low->addWidget(quick, 5);
    col->addLayout(low);

    // What came before the view existed.
    if (m_games) liveboost->set_games(*m_games);
    // The findings are only held until the card exists. From here on adopt_health() goes straight
    // to the card, so the held copy is dropped. The games are kept, because library_loaded() sends
    // them again.
    if (m_findings) health->adopt(*m_findings);
    m_findings.reset();
    // Replays only as many samples as the graph spans, newest last. With 100 stored and a span of
    // 60 it would start at index 40. Sizes are unsigned, so the comparison must come before the
    // subtraction, or a short list would wrap round to a huge start index.
    const std::size_t span = PerfGraph::SPAN;
    for (std::size_t i = m_samples.size() > span ? m_samples.size() - span : 0; i < m_samples.size(); ++i)
        perf->sample(m_samples[i].sample, m_samples[i].freq);
}

void DashboardPage::_build_advanced(QVBoxLayout* col) {
    strip = new StatusStrip;
    col->addWidget(strip);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    live = new LiveCard;
    left->addWidget(live);
    // These two builders fill the label maps that show_load() reads without a null check, so they
    // must run before it is called below.
    left->addWidget(build_machine());
    left->addWidget(build_load());
    left->addStretch(1);
    row->addLayout(left, 5);
    row->addWidget(build_history(), 6);
    col->addLayout(row);

    // What came before the view existed: the samples the live card keeps, its peak since the start,
    // the load figures and, once the history has been read, the records as they are now.
    for (const Timed& t : m_samples)
        live->sample(t.sample, t.freq, t.at);
    // The peak is carried separately because it may be older than the samples still kept.
    if (m_has_peak) live->raise_peak(m_peak);
    live->settle();
    // With no figures received yet the counts read "--". The stored uptime and disk are filled in
    // by the same call.
    show_load(m_counts);
    // Before the first read the table stays empty and the timer will fill it.
    if (m_reads > 0) {
        strip->refresh();
        show_history();
    }
}

// Takes the fixed facts from the system information once. The drive and uptime rows start as "--",
// and show_load() finds their labels again by the keys "disk" and "uptime".
QWidget* DashboardPage::build_machine() {
    Card* card = panel(QStringLiteral("This machine"), QStringLiteral("cpu"), 7);
    const QJsonObject& info = ctx->sysinfo;
    QString gpu = json_text(info.value("gpu"));
    const double vram = info.value("vram").toDouble();
    // A missing or zero memory size leaves just the adapter's name, without a separator.
    if (info.value("vram").isDouble() && vram != 0) gpu += SEP + fmt_bytes(vram);
    const QString board = json_text(info.value("board"));
    // The processor line reads like "name · 8C / 16T". Its values go into one arg() call, which
    // replaces them in a single pass, so a percent sign in a hardware name is not taken for a
    // placeholder.
    const QList<std::array<QString, 3>> rows{
        {"cpu", "Processor",
         QStringLiteral("%1%2%3C / %4T")
             .arg(json_text(info.value("cpu")), SEP, json_text(info.value("cores")),
                  json_text(info.value("threads")))},
        {"gpu", "Graphics", gpu},
        {"ram", "Memory", fmt_bytes(info.value("ram_total").toDouble())},
        {"os", "Windows", json_text(info.value("os")) + SEP + json_text(info.value("os_version"))},
        {"board", "Motherboard", board.isEmpty() ? QStringLiteral("Unknown") : board},
        {"display", "Display", display_line()},
        {"disk", "System drive", QStringLiteral("--")},
        {"uptime", "Uptime", QStringLiteral("--")},
    };
    for (const auto& r : rows) {
        const KvRow kv = kv_row(r[1], r[2], 110);
        // Names of hardware come from the machine's own records: never read as markup.
        kv.value->setTextFormat(Qt::PlainText);
        card->body()->addLayout(kv.row);
        facts.insert(r[0], kv.value);
    }
    return card;
}

QWidget* DashboardPage::build_load() {
    Card* card = panel(QStringLiteral("Background load"), QStringLiteral("sliders"), 7);
    card->body()->addWidget(label(QStringLiteral("What else is competing with your game for this machine."),
                                  11.5, TEXT_3, 400, {.wrap = true}));
    // The first entry of each row is the key in the load figures and in the label map; it must
    // match the keys used by _on_load() and show_load().
    static const QList<std::array<const char*, 3>> ROWS{{"processes", "Processes", "running now"},
                                                        {"services", "Services", "running"},
                                                        {"startup", "Startup entries", "launch at sign-in"}};
    for (const auto& r : ROWS) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(label(QString::fromUtf8(r[1]), 12.5, TEXT_2, 500));
        row->addStretch(1);
        auto* value = label(QStringLiteral("--"), 15, TEXT, 600, {.format = Qt::PlainText});
        value->setFont(num_font(15, 600));
        row->addWidget(value);
        auto* note = label(QString::fromUtf8(r[2]), 11, TEXT_4, 400);
        // Equal note widths put the numbers of all three rows on the same right edge.
        note->setFixedWidth(104);
        note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(note);
        card->body()->addLayout(row);
        loads.insert(QString::fromUtf8(r[0]), value);
    }
    return card;
}

// Makes only the frame and the empty table; show_history() fills the rows and the count beside the
// title.
QWidget* DashboardPage::build_history() {
    Card* card = panel({}, {}, 9);
    QHBoxLayout* head = section_title(QStringLiteral("Change history"), QStringLiteral("history"));
    count = label({}, 11, TEXT_4, 500);
    head->addWidget(count);
    card->body()->addLayout(head);
    card->body()->addWidget(label(QStringLiteral("Every change Zelto has made on this PC, newest first."),
                                  11.5, TEXT_3, 400, {.wrap = true}));
    // show_history() writes cells by column number, so a change in the order of these headings
    // needs the same change there.
    table = data_table({"When", "Tweak", "What changed", QStringLiteral("Before \u2192 after")},
                       {74, 196, 0, 106}, 2);
    table->setMinimumHeight(420);
    card->body()->addWidget(table);
    return card;
}

// The mode is stored before anything else: an unbuilt page then opens in it later, and
// ensure_view() reads it to decide whether a new view is visible.
void DashboardPage::_set_mode(const QString& key, bool save) {
    m_mode = key;
    const bool ez = key == QLatin1String("ez");
    if (save) ctx->settings.set("dash_mode", key);
    if (!built()) return;
    ensure_view(ez ? QStringLiteral("ez") : QStringLiteral("advanced"));
    // The other view is hidden, not deleted, so it keeps receiving samples and switching back is
    // immediate.
    if (ez_view) ez_view->setVisible(ez);
    if (advanced_view) advanced_view->setVisible(!ez);
}

// The list is kept even when the card exists, for library_loaded() and for a view built later.
void DashboardPage::set_games(const QJsonArray& games) {
    emit called(QStringLiteral("set_games"));
    m_games = games;
    if (liveboost) liveboost->set_games(games);
}

// Sends the last known list again, or an empty one when none has arrived.
void DashboardPage::library_loaded() {
    if (liveboost) liveboost->set_games(m_games.value_or(QJsonArray()));
}

// The timer calls read_history() directly, so the first read does not emit this signal.
void DashboardPage::refresh_history() {
    emit called(QStringLiteral("refresh_history"));
    read_history();
}

void DashboardPage::read_history() {
    // A count above zero tells _build_advanced() that it must fill its history itself, since the
    // read it would wait for has already happened.
    ++m_reads;
    // A view that is not made yet reads the records when it is.
    if (strip) strip->refresh();
    if (hero) hero->refresh();
    if (table) show_history();
}

void DashboardPage::show_history() {
    const QList<HistoryRow> rows = recent_changes(HISTORY_ROWS);
    // The table is rebuilt from nothing. Dropping the rows deletes their items, and the spans need
    // their own reset: otherwise the merged first row of the "nothing applied" state would remain
    // once there are records.
    table->setRowCount(0);
    table->clearSpans();
    if (rows.isEmpty()) {
        table->setRowCount(1);
        const QString nothing =
            QStringLiteral("Nothing applied yet. Your changes show up here after a boost.");
        // The line stands in the third cell; the row shows it across its whole width, since no
        // column alone is wide enough for it.
        table->setItem(0, 0, cell(nothing, TEXT_4));
        table->setItem(0, 1, cell({}, TEXT));
        table->setItem(0, 2, cell(nothing, TEXT_4));
        table->setItem(0, 3, cell({}, TEXT_2));
        table->setSpan(0, 0, 1, table->columnCount());
        count->setText(QStringLiteral("no records"));
        fit_columns(table);
        return;
    }
    const QHash<QString, QString> names = tweak_names(ctx->catalog);
    // The same font measures the values and draws them, so the width test below matches what is
    // shown.
    const QFont mono = theme::font(11.5, 500, {.mono = true});
    table->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const HistoryRow& r = rows.at(i);
        table->setItem(i, 0, cell(fmt_date(r.time, false, true), TEXT_3, fmt_date(r.time, true)));
        // An id the catalogue does not name is shown in capitals, except the uninstaller's, which
        // has its own label.
        QString tweak = names.value(r.tweak);
        if (tweak.isEmpty())
            tweak =
                r.tweak == QLatin1String("uninstaller") ? QStringLiteral("Uninstaller") : r.tweak.toUpper();
        table->setItem(i, 1, cell(tweak, TEXT, tweak));
        table->setItem(
            i, 2,
            cell(r.desc.isEmpty() ? r.kind : r.desc, TEXT_2, QStringLiteral("%1: %2").arg(r.kind, r.desc)));
        // A record without a new value leaves the cell blank. With a new value of 1 and no old one
        // it reads "not set → 1".
        const QString value = r.new_.isEmpty()
                                  ? QString()
                                  : (r.old.isEmpty() ? QStringLiteral("not set") : r.old) + ARROW + r.new_;
        // The column widens to its values; one too long for any column (a GUID, a binary value) is
        // cut instead, and its tooltip then carries it whole beside the value's name.
        const bool too_long = QFontMetrics(mono).horizontalAdvance(value) > LONGEST_VALUE_PX;
        // The tooltip is normally just the value's name. For a value that is too long it is "name:
        // value", or the value alone when there is no name.
        QTableWidgetItem* change =
            cell(value, accent(),
                 too_long ? (r.name.isEmpty() ? value : r.name + QStringLiteral(": ") + value) : r.name);
        change->setFont(mono);
        table->setItem(i, 3, change);
    }
    fit_columns(table);
    // The totals come from summary(), not from the rows above, whose number is capped.
    const HistorySummary sum = summary();
    count->setText(QStringLiteral("%1 changes \u00b7 %2 backups").arg(sum.changes).arg(sum.backups));
}

void DashboardPage::show_drift(const QJsonObject& result) {
    emit called(QStringLiteral("show_drift"));
    ensure_built(); // the banner belongs to the page, not to a view
    // The banner decides whether there is something to show; if not, no toast appears either.
    if (!drift->set_result(result, ctx->catalog)) return;
    const QHash<QString, QString> names = tweak_names(ctx->catalog);
    // The toast names two tweaks at most but counts them all: five drifted ids give "undid 5
    // tweak(s): A, B…". An id without a name stands for itself.
    QStringList first;
    for (const QString& id : drift->ids.mid(0, 2))
        first << names.value(id, id);
    ctx->toast(QStringLiteral("%1 undid %2 tweak(s): %3\u2026 Overview has a Re-apply button.")
                   .arg(drift->who)
                   .arg(drift->ids.size())
                   .arg(first.join(QStringLiteral(", "))),
               QStringLiteral("warn"));
}

// With no ids or no account it returns before the banner turns busy, so nothing has to be undone.
void DashboardPage::_reapply(const QStringList& ids) {
    if (ids.isEmpty()) return;
    if (!ctx->require_account(QStringLiteral("re-apply tweaks"))) return;
    drift->set_busy(true);
    ctx->go(QStringLiteral("optimize"));
    // The banner and the context may be gone when the timer fires or the run ends, so the lambdas
    // hold guarded pointers that turn null instead of dangling.
    QPointer<DriftBanner> banner(drift);
    QPointer<Context> context(ctx);
    // Tied to this page: if the page is destroyed first, the timer's function is not called.
    QTimer::singleShot(HAND_OVER_MS, this, [banner, context, ids] {
        auto* page = qobject_cast<OptimizePage*>(window_page(context, QStringLiteral("optimize")));
        if (!page) {
            // Nothing to hand over to: the banner must not stay busy for good.
            if (banner) banner->set_busy(false);
            return;
        }
        QPointer<OptimizePage> optimize(page);
        // The callback also comes when the run never starts, so the banner is released either way.
        // It receives the ids that the run's check found set, not the ones that were asked for.
        page->reapply(ids, [banner, optimize] {
            if (!banner) return;
            banner->set_busy(false);
            if (optimize && optimize->run()) banner->reapplied(optimize->run()->reapplied());
        });
    });
}

void DashboardPage::_on_sample(const QJsonObject& sample) {
    // One clock reading serves both views, whichever is shown; a view not made yet gets the
    // samples its cards keep when it is made.
    const QString freq = _cpu_freq();
    const QTime at = QTime::currentTime();
    // The page keeps the newest 120 samples and drops from the front, so a view made later can
    // still draw its recent past.
    m_samples.push_back({sample, freq, at});
    while (m_samples.size() > std::size_t(LIVE_SAMPLES))
        m_samples.pop_front();
    if (const QJsonValue cpu = sample.value(QStringLiteral("cpu"));
        cpu.isDouble() && !std::isnan(cpu.toDouble())) {
        // The first reading sets the peak instead of being compared with a default. NaN is kept
        // out above because as a first value it would stick: every comparison with it is false, so
        // max() would go on returning it.
        m_peak = m_has_peak ? std::max(m_peak, cpu.toDouble()) : cpu.toDouble();
        m_has_peak = true;
    }
    if (live) live->sample(sample, freq, at);
    if (perf) perf->sample(sample, freq);
}

void DashboardPage::_on_load(const QJsonObject& figures) {
    // The counts mirror the latest report: inserting an undefined value removes the key, so a
    // count missing from this report shows as "--" later. Uptime and disk instead keep their last
    // value when a report leaves them out.
    for (const char* key : {"processes", "services", "startup"})
        m_counts.insert(QLatin1String(key), figures.value(QLatin1String(key)));
    if (figures.contains("uptime")) m_uptime = figures.value("uptime").toDouble();
    const QJsonObject disk = figures.value("disk").toObject();
    // A disk without a total is not stored, because show_load() divides by it.
    if (figures.contains("disk") && disk.value("total").toDouble() != 0) m_disk = disk;
    if (advanced_view) show_load(figures);
}

// Needs the labels of build_machine() and build_load(), so it is called only while the Advanced
// view is being built, after those two, or once that view exists.
void DashboardPage::show_load(const QJsonObject& figures) {
    for (const char* key : {"processes", "services", "startup"})
        loads.value(key)->setText(count_text(figures.value(key)));
    if (m_uptime) facts.value("uptime")->setText(fmt_uptime(*m_uptime));
    if (m_disk) {
        const QJsonObject& disk = *m_disk;
        const double total = disk.value("total").toDouble();
        const double used = disk.value("used").toDouble();
        // The percentage is rounded to a whole number: 300 used of 400 gives 75%. The last percent
        // sign in the pattern is plain text.
        facts.value("disk")->setText(QStringLiteral("%1%2%3 of %4 used%5%6 free  (%7%)")
                                         .arg(json_text(disk.value("drive")), SEP, fmt_bytes(used),
                                              fmt_bytes(total), SEP, fmt_bytes(disk.value("free").toDouble()))
                                         .arg(std::lround(used / total * 100)));
    }
}

// This page has no thread of its own for the health check; it reports the health page's, or null
// when that page is not there.
QThread* DashboardPage::runner() const {
    Page* page = window_page(ctx, QStringLiteral("health"));
    return page ? page->runner() : nullptr;
}

// Until the card exists only the newest findings are held, each call replacing the ones before;
// _build_ez() then passes them on.
void DashboardPage::adopt_health(const QJsonArray& findings) {
    if (health)
        health->adopt(findings);
    else
        m_findings = findings;
}

} // namespace zelto
