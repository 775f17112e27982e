/*
 * Lets the user choose tweak categories and target games, shows how many tweaks that choice
 * covers, and hands it to a BoostRun to apply or preview. The choices persist in settings lists:
 * categories are restored from `preset_categories`, and unticked games are kept in
 * `untarget_games`. The catalogue and games may arrive before the widgets exist, so they are
 * stored first and drawn when the page is built. Entry points that start a run therefore build the
 * page first. During a run, control comes back through the small methods at the end, which write
 * to the log, counters, chip and progress bar, lock the controls and put questions to the user.
 */
#include "app/pages/optimize.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/config.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/frame.h"
#include "app/pages/presets_card.h"
#include "app/pages/preview.h"
#include "app/pages/tweaks.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/tweak_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"

namespace zelto {

using namespace theme;

namespace {

const QString NO_CATALOGUE = QStringLiteral("The engine did not answer, so there are no tweaks to count.");

// Identifies a game in the settings and in a run. The path is preferred, so two installs that
// share an exe name stay distinct; without a path the exe name stands in. With neither, the key is
// empty, and GameTargets neither stores nor selects such a row.
QString game_key(const QJsonObject& game) {
    const QString path = json_text(game.value("path"));
    return path.isEmpty() ? json_text(game.value("exe")) : path;
}

// Decides whether an entry adds to the counts. Skipping wins over including: an opt-in entry whose
// id is in both lists is left out. An opt-in entry in neither list is left out too, while an
// ordinary entry in neither list counts.
bool counts(const QJsonObject& entry, const QStringList& skip, const QStringList& include) {
    const QString id = json_text(entry.value("id"));
    return !skip.contains(id) && (!json_truthy(entry.value("optin")) || include.contains(id));
}

// Zero takes the plural form, so the count line reads "0 tweaks" but "1 tweak".
QString plural(int n, const char* one, const char* many) {
    return QString::fromUtf8(n == 1 ? one : many);
}

ModalOptions with_icon(const QString& icon, const QColor& colour, const QList<ModalBullet>& bullets = {}) {
    ModalOptions options;
    options.icon_name = icon;
    options.icon_color = colour;
    options.bullets = bullets;
    return options;
}

} // namespace

// ---- CategoryToggle -----------------------------------------------------------------------------

CategoryToggle::CategoryToggle(const QString& name_, const QString& description, const QString& icon_name,
                               bool on, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), name(name_), toggle(new Toggle(on)), count(label("--", 12, TEXT_3, 500)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    row->addWidget(new icons::Icon(icon_name, TEXT_3, 16), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(label(category_label(name), 13, TEXT, 600, {.format = Qt::PlainText}));
    column->addWidget(label(description, 11.5, TEXT_3, 400, {.wrap = true}));
    row->addLayout(column, 1);
    count->setFont(num_font(12, 500));
    count->setFixedWidth(64);
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(count);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    // The toggle already has its initial state here, so building a row does not run the callback.
    // An empty callback is allowed and simply does nothing.
    connect(toggle, &QAbstractButton::toggled, this, [changed](bool) {
        if (changed) changed();
    });
}

// Replaces the "--" that stands in the row until a catalogue has been counted. For example, 0
// gives "none", 1 gives "1 tweak" and 7 gives "7 tweaks".
void CategoryToggle::set_count(int n) {
    if (n == 0)
        count->setText("none");
    else
        count->setText(QStringLiteral("%1 %2").arg(n).arg(plural(n, "tweak", "tweaks")));
}

bool CategoryToggle::checked() const {
    return toggle->isChecked();
}

// Moves the switch from code as if it had always stood there. No toggled signal goes out, so
// neither the recount nor the question about advanced categories runs; a caller that needs new
// totals has to recount itself.
void CategoryToggle::set_on(bool on) {
    {
        const QSignalBlocker block(toggle);
        toggle->setChecked(on);
    }
    // An animation still under way would go on moving the knob and overwrite the position set on
    // the next line.
    toggle->knob_animation()->stop();
    toggle->set_pos(on ? 1.0 : 0.0);
}

// ---- GameTargets --------------------------------------------------------------------------------

GameTargets::GameTargets(Settings& settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
    m_list = new QVBoxLayout(this);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_line = label("Looking for installed games…", 11.5, TEXT_4, 400, {.wrap = true});
    m_list->addWidget(m_line);
}

// Existing rows win over the message: if the engine falls silent after a list of games was shown,
// the user keeps that list and its ticks.
void GameTargets::set_unavailable() {
    if (!m_rows.isEmpty()) return;
    m_line->setText(QStringLiteral("The engine did not answer, so Zelto could not look for your games."));
    m_line->show();
}

// Builds the rows anew from the given list. Ticks are read from the settings and not from the old
// boxes; since each click on a box is stored at once, they survive a refresh.
void GameTargets::set_games(const QJsonArray& games) {
    // The entries of m_rows point at check boxes inside these widgets, so both lists are emptied
    // together with the deletion. A Row left behind would make store() or selected() read a
    // deleted box.
    for (QWidget* w : m_row_widgets)
        delete w;
    m_row_widgets.clear();
    m_rows.clear();
    // This path returns before store(), so an empty result leaves the stored choices alone and
    // they apply again when the games are found later.
    if (games.isEmpty()) {
        m_line->setText(
            "No supported game was found on this PC. The game-specific items will skip themselves; "
            "everything else still applies.");
        m_line->show();
        return;
    }
    m_line->hide();
    const QStringList stored = m_settings.list("untarget_games");
    for (const QJsonValue& v : games) {
        const QJsonObject game = v.toObject();
        const QString key = game_key(game);
        auto* row_widget = new QWidget;
        auto* row = new QHBoxLayout(row_widget);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(10);
        // The settings hold the games that were unticked, not the ticked ones, so a game seen for
        // the first time starts selected.
        auto* box = new CheckBox(!stored.contains(key));
        row->addWidget(box, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* names = new QHBoxLayout;
        names->setSpacing(7);
        names->addWidget(label(json_text(game.value("name")), 12.5, TEXT, 600, {.format = Qt::PlainText}));
        if (json_truthy(game.value("running")))
            names->addWidget(new Chip("Running", GREEN, nullptr, {.dot = true, .px = 9, .height = 17}));
        if (!json_truthy(game.value("verified")))
            names->addWidget(new Chip("Name only", TEXT_3, nullptr, {.px = 9, .height = 17}));
        names->addStretch(1);
        column->addLayout(names);
        column->addWidget(
            label(json_text(game.value("exe")), 10.5, TEXT_4, 400, {.mono = true, .format = Qt::PlainText}));
        row->addLayout(column, 1);
        m_list->addWidget(row_widget);
        m_row_widgets << row_widget;
        m_rows << Row{key, box};
        // Connected after the box got its state, so filling the list does not write to the
        // settings row by row; one store() after the loop covers them all.
        connect(box, &QAbstractButton::toggled, this, [this] { store(); });
    }
    store();
}

// Returns the keys of the ticked rows in the order shown. Before set_games() has run there are no
// rows and the result is empty, which is why callers in OptimizePage fill the rows first.
QStringList GameTargets::selected() const {
    QStringList keys;
    for (const Row& r : m_rows)
        if (!r.key.isEmpty() && r.box->isChecked()) keys << r.key;
    return keys;
}

// Starts from the stored list and changes just the keys that have a row, so a choice for a game
// that is not listed at the moment is kept. With B and X stored, and rows A unticked and B ticked,
// A is added, B is removed and X stays: the result is A, X.
void GameTargets::store() {
    QStringList untargeted = m_settings.list("untarget_games");
    for (const Row& r : m_rows) {
        if (r.key.isEmpty()) continue;
        untargeted.removeAll(r.key);
        if (!r.box->isChecked()) untargeted << r.key;
    }
    untargeted.removeDuplicates();
    // Sorting makes the stored value depend on the choices alone, not on the order in which the
    // games were listed or clicked.
    untargeted.sort();
    m_settings.set("untarget_games", QJsonArray::fromStringList(untargeted));
}

// ---- OptimizePage: building ---------------------------------------------------------------------

OptimizePage::OptimizePage(Context* ctx, QWidget* parent) : Page(ctx, parent) {
    // The run gets the page twice: as the interface it reports to and as its parent. It exists
    // from construction on, so runner() can ask it before the page's widgets are made.
    m_run = new BoostRun(*this, this);
}

// Makes the widgets once and then applies whatever state arrived earlier. The order at the end
// matters: stored categories are restored before recount(), so the first totals match the switches
// the user sees.
void OptimizePage::build() {
    auto* own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(0);
    auto [area, layout] = scroll_page();
    own->addWidget(area);
    m_area = area;
    layout->addWidget(
        page_header("Optimize", "Pick what to change, then apply it all in one click.", "zap").widget);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(18);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    // The right-hand column is made now but shown one turn of the event loop after the page's
    // first frame (its preview card, counters and engine log are below what a first look needs),
    // so that frame comes sooner; until then an empty column of the same share keeps its place.
    // The rows of the target games, at the foot of the left column, come at the same time.
    m_right = new QWidget;
    auto* right = new QVBoxLayout(m_right);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(16);
    m_right->hide();
    m_right_slot = new QWidget;
    // The stretch factors 5 and 6 divide the width. If the minimum widths allow it, 1100 pixels
    // without the spacing become 500 on the left and 600 on the right.
    columns->addLayout(left, 5);
    columns->addWidget(m_right_slot, 6);
    layout->addLayout(columns);
    m_columns = columns;

    m_boost_card = build_boost_card();
    left->addWidget(m_boost_card);
    presets = new PresetCard(ctx);
    connect(presets, &PresetCard::picked, this, [this] { on_picked(); });
    left->addWidget(presets);
    Card* games = panel("Target games", "gamepad", 2);
    games->body()->addWidget(
        label("Some tweaks are set for one game at a time: its priority, fullscreen handling, "
              "the Defender exclusion, which graphics card it uses and its NVIDIA profile. "
              "They run for every game you tick.",
              11.5, TEXT_3, 400, {.wrap = true}));
    targets = new GameTargets(ctx->settings);
    games->body()->addWidget(targets);
    left->addWidget(games);
    left->addStretch(1);

    preview_results = new PreviewResults;
    connect(preview_results, &PreviewResults::boost, this, [this] { _boost(); });
    right->addWidget(preview_results);
    right->addWidget(build_activity());
    Card* engine_log = panel("Engine log", "terminal", 9);
    engine_log->body()->addWidget(
        label("Everything Zelto does, line by line, including what it skipped and why.", 11.5, TEXT_3, 400,
              {.wrap = true}));
    log_view = new LogView;
    log_view->setFixedHeight(340);
    engine_log->body()->addWidget(log_view);
    right->addWidget(engine_log);
    right->addStretch(1);

    // The strip belongs to the page's own layout, below the scroll area, so it stays put while the
    // content scrolls and takes height from the view when shown. It starts hidden; place_dock()
    // decides when it appears.
    dock_strip = new QWidget(this);
    auto* strip = new QHBoxLayout(dock_strip);
    strip->setContentsMargins(30, 8, 30, 14);
    strip->setSpacing(0);
    boost_dock = new Card(dock_strip,
                          {.radius = 6, .padding = QMargins(12, 10, 12, 10), .spacing = 0, .accent = true});
    dock_btn = new GradientButton("Boost now", "zap", nullptr, {.height = 44, .px = 15});
    dock_btn->setObjectName("boost_dock");
    static_cast<Card*>(boost_dock)->body()->addWidget(dock_btn);
    strip->addWidget(boost_dock);
    strip->addStretch(1);
    dock_strip->hide();
    own->addWidget(dock_strip);
    connect(dock_btn, &QPushButton::clicked, this, [this] { _boost(); });
    // The large button can pass in or out of view by scrolling or because the content changes
    // height, so both signals lead to the same check. Size and position changes of the card and
    // the view come through the event filter.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place_dock(); });
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { place_dock(); });
    m_boost_card->installEventFilter(this);
    area->viewport()->installEventFilter(this);

    restore_categories(false);
    // A catalogue that came before the page was made, or the engine's silence. Its games get
    // their rows with the right-hand column, after the first frame.
    if (m_games) {
        m_games_later = true;
        // The line still says that games are being looked for, which is no longer true once they
        // are known, so it is hidden until the rows are made.
        targets->line()->hide();
    } else if (ctx->engine_silent)
        targets->set_unavailable();
    recount();
    m_run->log_intro();
}

void OptimizePage::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    place_dock();
}

// Makes the postponed rows at most once: whichever comes first, the deferred right-hand column,
// the Boost dialog or the run, does the work and clears the flag for the others. It is const so
// that selected_games() can call it.
void OptimizePage::fill_games() const {
    if (m_games_later && m_games) targets->set_games(*m_games);
    m_games_later = false;
}

void OptimizePage::show_right_column() {
    fill_games();
    // Several paints may each queue a call before the first one is carried out. The slot pointer
    // is cleared by the first call, so later ones end here.
    if (!m_right_slot) return;
    m_columns->replaceWidget(m_right_slot, m_right);
    m_right_slot->deleteLater();
    m_right_slot = nullptr;
    m_right->show();
}

// Watches the Boost card and the viewport without swallowing anything: each event still goes on to
// the base class.
bool OptimizePage::eventFilter(QObject* watched, QEvent* event) {
    // The zero timer lets the current paint finish before the layout changes. Once the slot is
    // gone this condition stays false, so later paints cost nothing more than the test.
    if (m_right_slot && m_area && watched == m_area->viewport() && event->type() == QEvent::Paint)
        QTimer::singleShot(0, this, [this] { show_right_column(); });
    // The check is queued because other widgets may not have their new geometry yet while a resize
    // or move is being delivered, and the positions measured by place_dock() would then be out of
    // date.
    if ((watched == m_boost_card || (m_area && watched == m_area->viewport())) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        QMetaObject::invokeMethod(
            this, [this] { place_dock(); }, Qt::QueuedConnection);
    return Page::eventFilter(watched, event);
}

// Shows the docked button exactly when no part of the large one is visible. In a view 600 pixels
// high, a 50 pixel button at y = 590 still shows its top 10 rows, so the dock is hidden; at y =
// 600 or y = -50 nothing of it is visible and the dock appears.
void OptimizePage::place_dock() {
    // Resize events can arrive before build() has made these widgets. The area is set well before
    // the dock, so both are tested.
    if (!m_area || !boost_dock) return;
    QWidget* viewport = m_area->viewport();
    const QRect button(boost_btn->mapTo(viewport, QPoint(0, 0)), boost_btn->size());
    if (viewport->rect().intersects(button)) {
        dock_strip->hide();
        return;
    }
    // Under the view, as wide as the Boost card above it and in line with it.
    const int left = m_boost_card->mapTo(this, QPoint(0, 0)).x();
    const QMargins m = dock_strip->layout()->contentsMargins();
    // Margins and width are set only when they differ. Setting them on each call would ask for a
    // new layout pass while the page is scrolled or resized.
    if (m.left() != left) dock_strip->layout()->setContentsMargins(left, m.top(), m.right(), m.bottom());
    if (boost_dock->width() != m_boost_card->width()) boost_dock->setFixedWidth(m_boost_card->width());
    dock_strip->show();
}

QWidget* OptimizePage::build_boost_card() {
    auto* card =
        new Card(nullptr, {.radius = 6, .padding = QMargins(22, 20, 22, 20), .spacing = 12, .accent = true});
    QVBoxLayout* body = card->body();
    body->addWidget(new GradientText("One-click boost", 24, 800));
    body->addWidget(
        label("Runs the groups you pick in the right order. Every change is saved first, so Recovery "
              "can put it back.",
              12.5, TEXT_2, 400, {.wrap = true}));
    count_line = label({}, 12, std::nullopt, 600);
    body->addWidget(count_line);
    // One row per category, in table order, which is also the order in which _selected_cats()
    // returns the names. Advanced categories start off and the others on, until stored choices
    // replace this.
    for (const Category& c : CATEGORIES()) {
        body->addWidget(hline());
        const bool advanced = ADVANCED_CATS().contains(c.name);
        CategoryToggle* row = nullptr;
        row = new CategoryToggle(c.name, c.description, c.icon, !advanced, [this] { recount(); });
        // This is the second connection to the same signal, and Qt calls direct connections in the
        // order they were made. recount() therefore runs first with the switch on, and
        // confirm_advanced() has to count again if the user declines.
        if (advanced)
            connect(row->toggle, &QAbstractButton::toggled, this,
                    [this, row](bool on) { confirm_advanced(row, on); });
        cat_toggles << row;
        body->addWidget(row);
    }
    body->addSpacing(4);
    boost_btn = new GradientButton("Boost now", "zap", nullptr, {.height = 50, .px = 15});
    body->addWidget(boost_btn);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    preview_btn = new GhostButton("Preview", "eye", nullptr, {.height = 42});
    revert_btn = new GhostButton("Recovery", "history", nullptr, {.height = 42});
    revert_btn->setToolTip("Undo everything, undo one tweak, restore points");
    buttons->addWidget(preview_btn);
    buttons->addWidget(revert_btn);
    body->addLayout(buttons);
    connect(boost_btn, &QPushButton::clicked, this, [this] { _boost(); });
    connect(preview_btn, &QPushButton::clicked, this, [this] { _preview(); });
    connect(revert_btn, &QPushButton::clicked, this, [this] { ctx->go("recovery"); });
    return card;
}

QWidget* OptimizePage::build_activity() {
    Card* activity = panel({}, {}, 11);
    auto* head = new QHBoxLayout;
    head->addLayout(section_title("Activity", "activity"), 1);
    status_chip = new Chip("Idle", TEXT_3, nullptr, {.px = 10, .height = 22});
    head->addWidget(status_chip);
    activity->body()->addLayout(head);
    progress = new GradientBar(nullptr, 6);
    activity->body()->addWidget(progress);
    auto* counters = new QHBoxLayout;
    counters->setSpacing(18);
    // Adds a number with its caption to the row and returns the number's label, which
    // set_counters() later writes to. The lambda captures by reference and is used only inside
    // this function.
    auto counter = [&](const QString& name, const QColor& colour) {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        QLabel* value = label("0", 24, colour, 600);
        value->setFont(num_font(24, 600));
        column->addWidget(value);
        column->addWidget(label(name, 12, TEXT_3, 500));
        counters->addLayout(column, 1);
        return value;
    };
    c_applied = counter("Applied", GREEN);
    c_skipped = counter("Skipped", TEXT_2);
    c_failed = counter("Failed", ALARM);
    activity->body()->addLayout(counters);
    return activity;
}

// ---- selection state ----------------------------------------------------------------------------

void OptimizePage::on_catalog(const QJsonArray& catalogue, const QJsonArray& games) {
    m_catalog = catalogue;
    m_games = games;
    if (!built()) return; // shown when the page is made
    // The rows are made right here, so the postponed filling is called off; otherwise the deferred
    // call would delete and build them a second time.
    m_games_later = false;
    targets->set_games(games);
    recount();
}

void OptimizePage::on_catalog_failed() {
    if (!built()) return; // the page reads the Context's state when it is made
    // Tests whether a game list ever arrived, not whether it had entries. After an empty list the
    // text about no supported game stays, as it is still the better answer.
    if (!m_games) targets->set_unavailable();
    recount();
}

QStringList OptimizePage::_selected_cats() const {
    QStringList cats;
    for (CategoryToggle* row : cat_toggles)
        if (row->checked()) cats << row->name;
    return cats;
}

QStringList OptimizePage::_include() const {
    return ctx->settings.list("include_tweaks");
}

void OptimizePage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The Tweaks page changes skip_tweaks and include_tweaks while this page is out of view, so the
    // counts are brought up to date whenever it comes into view again.
    recount();
    place_dock();
}

// Tallies the catalogue per category, then updates each row and the total line. Rows show their
// number even when switched off, but only switched-on rows enter the total: with 5, 3 and 4 tweaks
// and the third row off, the line reads "8 tweaks selected across 2 categories".
void OptimizePage::recount() {
    // Without a catalogue the rows keep the text they have, and just the line above them tells
    // whether the engine is silent or still loading.
    if (m_catalog.isEmpty()) {
        count_line->setText(ctx->engine_silent ? NO_CATALOGUE : QStringLiteral("Loading tweak catalogue…"));
        return;
    }
    const QStringList skip = ctx->settings.list("skip_tweaks");
    const QStringList include = _include();
    QHash<QString, int> per_cat;
    for (const QJsonValue& v : m_catalog) {
        const QJsonObject e = v.toObject();
        if (counts(e, skip, include)) ++per_cat[json_text(e.value("cat"))];
    }
    int n = 0;
    int k = 0;
    for (CategoryToggle* row : cat_toggles) {
        // A category without any counted entry is missing from the hash, and value() then gives 0,
        // which the row shows as "none".
        row->set_count(per_cat.value(row->name));
        if (row->checked()) {
            n += per_cat.value(row->name);
            ++k;
        }
    }
    count_line->setText(QStringLiteral("%1 %2 selected across %3 %4")
                            .arg(n)
                            .arg(plural(n, "tweak", "tweaks"))
                            .arg(k)
                            .arg(plural(k, "category", "categories")));
}

// Sets the switches from the stored category list. An empty list means that nothing was stored, so
// the present switches stay; any other list is complete, and a category it does not name is turned
// off.
void OptimizePage::restore_categories(bool repaint) {
    const QStringList stored = ctx->settings.list("preset_categories");
    if (stored.isEmpty()) return;
    for (CategoryToggle* row : cat_toggles) {
        const bool on = stored.contains(row->name);
        row->set_on(on);
        if (repaint) row->toggle->update();
        // A stored advanced category counts as agreed to, so switching it off and on again later
        // does not bring up the question.
        if (on && ADVANCED_CATS().contains(row->name)) confirmed.insert(row->name);
    }
}

// Reads the categories back from the settings, so the preset card must have stored them before it
// emits picked. The switches are set silently, hence the explicit recount.
void OptimizePage::on_picked() {
    restore_categories(true);
    recount();
    if (ctx->window)
        if (auto* tweaks = qobject_cast<TweaksPage*>(ctx->window->pages.value("tweaks")))
            tweaks->on_catalog(ctx->catalog);
}

// Asks before an advanced category stays on. The switch has already moved when this runs, so a
// refusal has to put it back. Turning a category off does not ask, and after one agreement the
// name stays in `confirmed` for as long as the page lives.
void OptimizePage::confirm_advanced(CategoryToggle* row, bool on) {
    if (!on || confirmed.contains(row->name)) return;
    const ModalButtons buttons{{"Keep it off", "ghost"}, {"Turn on", "primary"}};
    std::optional<int> answer;
    // Security has its own text; any other advanced category gets the Latency one. A further
    // advanced category would need a branch here to be described correctly.
    if (row->name == "Security")
        answer = Modal::ask(
            window(), "Turn on Security trade-offs?",
            "These tweaks trade Windows protections for a little less overhead. Anti-cheat in some games "
            "also "
            "expects them on.",
            buttons,
            with_icon(
                "alert", ALARM,
                {{"<b>Memory Integrity off.</b> Blocked when Valorant or League is installed, because Riot's "
                  "anti-cheat needs it on.",
                  ALARM},
                 {"<b>Spectre and Meltdown mitigations off.</b> Only on CPUs from before the fixes were "
                  "built "
                  "in.",
                  ALARM},
                 {"Defender, SmartScreen and Safe Browsing always stay on. Each of these asks before it "
                  "runs, "
                  "and Recovery puts them back.",
                  TEXT_2}}));
    else
        answer = Modal::ask(
            window(), "Turn on Latency (advanced)?",
            "These keep your CPU, graphics card and devices out of power saving, so they answer faster.",
            buttons,
            with_icon(
                "alert", AMBER,
                {{"<b>More heat, fan noise and power use.</b> On a laptop the battery runs down faster.",
                  AMBER},
                 {"Items with a real cost ask first, and Undo everything puts them back.", TEXT_2}}));
    // The answer is the index of the button, so 1 is "Turn on". Index 0 and an empty answer both
    // count as a refusal.
    if (answer == 1) {
        confirmed.insert(row->name);
        return;
    }
    {
        // With the signal let through, unchecking would run the recount callback and this function
        // once more. It is blocked here, and the knob and the totals are brought up to date by
        // hand below.
        const QSignalBlocker block(row->toggle);
        row->toggle->setChecked(false);
    }
    animate_to(row->toggle->knob_animation(), row->toggle->pos(), 0.0);
    recount();
}

// ---- Boost and preview --------------------------------------------------------------------------

bool OptimizePage::may_run(const QString& phrase) {
    if (!ctx->require_account(phrase)) return false;
    if (ctx->refuse_if_busy()) return false;
    if (_selected_cats().isEmpty()) {
        ctx->toast("Select at least one category first.", "warn");
        return false;
    }
    // Before any catalogue nothing can be skipped, so tweaks that are off until turned on would run.
    if (m_catalog.isEmpty()) {
        ctx->toast(NO_CATALOGUE_TEXT, "warn");
        return false;
    }
    return true;
}

void OptimizePage::_boost() {
    ensure_built(); // the choices it runs with are the page's own switches
    if (!may_run("apply tweaks")) return;
    const QStringList cats = _selected_cats();
    const int n = int(cats.size());
    QList<ModalBullet> bullets;
    if (ctx->settings.flag("restore_point_before_boost"))
        bullets << ModalBullet{"A System Restore point is created before anything changes.", GREEN};
    bullets << ModalBullet{"Every change is saved, so Undo everything can undo it later.", accent()};
    // Rows still waiting for the first frame would make the number of selected games 0 and drop
    // the note about several games from the dialog.
    fill_games();
    const int games = int(targets->selected().size());
    if (games > 1)
        bullets << ModalBullet{
            QStringLiteral("The game-specific items run once for each of your %1 selected games.").arg(games),
            TEXT_2};
    if (cats.contains("Latency"))
        bullets << ModalBullet{
            "Latency (advanced) keeps the CPU and devices out of their power saving states: more "
            "heat, fan noise and power use.",
            AMBER};
    if (cats.contains("Security"))
        bullets << ModalBullet{
            "Security trade-offs can turn off Memory Integrity and, on old CPUs, the Spectre and "
            "Meltdown mitigations. That lowers your PC's security.",
            ALARM};
    // The bullets were collected from the current settings and switches, so the dialog lists just
    // the consequences that apply to this choice. Closing it without an answer counts as
    // cancelling, since only index 1 goes on.
    const auto answer =
        Modal::ask(window(), "Apply Zelto tweaks?",
                   QStringLiteral("This will run <b>%1</b> %2 of tweaks. Close your game first.")
                       .arg(n)
                       .arg(plural(n, "category", "categories")),
                   {{"Cancel", "ghost"}, {"Boost now", "primary"}}, with_icon("zap", accent(), bullets));
    if (answer != 1) return;
    // The switches are read again after the dialog, so the run gets their state at this moment and
    // not the list used for the text.
    m_run->start("boost", _selected_cats(), false);
}

// Takes the same path as a boost, with true as the last argument and without the confirmation
// dialog.
void OptimizePage::_preview() {
    ensure_built();
    if (!may_run("preview tweaks")) return;
    m_run->start("boost", _selected_cats(), true);
}

void OptimizePage::reapply(const QStringList& ids, std::function<void()> done) {
    ensure_built(); // its run reports to the page's log and counters
    m_run->reapply(ids, std::move(done));
}

// The boost run's thread comes first; when it has none, the base class answers, so work started
// through Page is still reported.
QThread* OptimizePage::runner() const {
    if (QThread* run = m_run->runner()) return run;
    return Page::runner();
}

// ---- what the run drives ------------------------------------------------------------------------

Settings& OptimizePage::settings() {
    return ctx->settings;
}

bool OptimizePage::is_busy() const {
    return ctx->is_busy();
}

void OptimizePage::set_busy(bool on) {
    ctx->set_busy(on);
}

void OptimizePage::toast(const QString& text, const QString& kind) {
    ctx->toast(text, kind);
}

// Stored in the Context and not in the page, so the statuses are there for whatever else uses that
// Context.
void OptimizePage::set_tweak_status(const QJsonObject& statuses) {
    ctx->tweak_status = statuses;
}

QStringList OptimizePage::selected_games() const {
    // A run may start before the page was first painted.
    fill_games();
    return targets->selected();
}

// This and the display methods below write to widgets made in build() without testing for null.
// They rely on _boost(), _preview() and reapply() having built the page before the run starts.
void OptimizePage::clear_log() {
    log_view->clear_log();
}

void OptimizePage::log(const QString& kind, const QString& text, const QString& detail,
                       const QString& color) {
    log_view->add(kind, text, detail, color);
}

void OptimizePage::set_counters(const QString& applied, const QString& skipped, const QString& failed) {
    c_applied->setText(applied);
    c_skipped->setText(skipped);
    c_failed->setText(failed);
}

void OptimizePage::set_chip(const QString& text, const QColor& color) {
    status_chip->set(text, color);
}

void OptimizePage::set_progress(double value) {
    progress->set_value(value);
}

void OptimizePage::set_shimmer(bool on) {
    progress->busy(on);
}

// Locks everything that could start a second run or change the choice during one. The docked
// button needs its own line, since it calls _boost() just like the large button and may be the one
// in view.
void OptimizePage::set_controls_enabled(bool on) {
    boost_btn->setEnabled(on);
    dock_btn->setEnabled(on);
    preview_btn->setEnabled(on);
    revert_btn->setEnabled(on);
    for (CategoryToggle* row : cat_toggles)
        row->toggle->setEnabled(on);
    targets->setEnabled(on);
}

void OptimizePage::preview_begin() {
    preview_results->begin();
}

void OptimizePage::preview_finish(const QList<PreviewEntry>& entries) {
    preview_results->finish(entries);
}

void OptimizePage::preview_settle() {
    preview_results->settle();
}

void OptimizePage::preview_boosted() {
    preview_results->boosted();
}

void OptimizePage::refresh_history() {
    if (ctx->window) ctx->window->refresh_history();
}

void OptimizePage::refresh_status(const QJsonObject& reasons) {
    if (ctx->window)
        if (auto* tweaks = qobject_cast<TweaksPage*>(ctx->window->pages.value("tweaks")))
            tweaks->refresh_status(reasons);
}

// Shows a question from the run and returns the index of the chosen button. The buttons are copied
// in order, so the index also fits q.buttons; an empty result means that none was chosen.
std::optional<int> OptimizePage::ask(const BoostQuestion& q) {
    ModalButtons buttons;
    for (const auto& b : q.buttons)
        buttons << ModalButton{b.first, b.second};
    return Modal::ask(window(), q.title, q.body, buttons, with_icon(q.icon, q.icon_color));
}

} // namespace zelto
