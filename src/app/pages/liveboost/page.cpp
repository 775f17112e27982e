/*
 * Connects the Live Boost controller, the game library and the page's widgets. Games come from the
 * cache and then from a scan on a worker thread, pass through _got_library, and the chosen one
 * goes through _pick to the hero, the rows and the report. The controller's signals come back
 * through _render, _on_step and _on_session_end. The page lives before its widgets do, so handlers
 * that can run early test built() first. The controller pointer may be null, and the picked game
 * may be unset; the choices then apply to every game.
 */
#include "app/pages/liveboost/page.h"

#include "app/config.h"
#include "app/icons.h"
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/liveboost_view.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/frame.h"
#include "app/pages/liveboost/hero.h"
#include "app/pages/liveboost/picker.h"
#include "app/pages/liveboost/report.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace zelto {

using namespace theme;
using namespace live;

namespace {

// Turns seconds since the epoch into local time. A value that is not a number is replaced by the
// current time, so a row without a stamp still gets one.
QString time_of(const QJsonValue& at, const QString& format) {
    const double epoch = at.isDouble() ? at.toDouble() : QDateTime::currentMSecsSinceEpoch() / 1000.0;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epoch * 1000.0)).toLocalTime().toString(format);
}

// JSON numbers are doubles, so the fraction is cut off here. A missing or non-numeric value counts
// as 0.
qint64 count_of(const QJsonValue& v) {
    return v.isDouble() ? static_cast<qint64>(v.toDouble()) : 0;
}

// The cost prompt of the actions that ask first: its body and its bullets.
struct CostText {
    QString body;
    QList<ModalBullet> bullets;
};

// Picks the text by the action's id. An action without a text of its own falls back to its
// one-line description with the shared closing bullet.
CostText cost_text(const Action* action) {
    const QString left = QStringLiteral("It ends with the session: nothing is left behind.");
    if (action->id == "timer")
        return {QStringLiteral(
                    "Windows' timer decides how precisely it can wake a program up. Zelto asks for 0.5 ms "
                    "for the session and shows what it measured before and after."),
                {{QStringLiteral("More power and a little more heat while the session lasts."), AMBER},
                 {QStringLiteral("On Windows 11 it only reaches the game if the tweak \u201cGlobal timer "
                                 "resolution\u201d is on, which needs a restart."),
                  TEXT_2},
                 {left, TEXT_2}}};
    if (action->id == "cpu_sets")
        return {
            QStringLiteral(
                "The game runs on one thread per fast core, and core 0 is left to Windows. It helped "
                "on the PC it was tested on. Measure before and after to see what it does on yours."),
            {{QStringLiteral("Zelto asks Windows to schedule the running game. It never reads or writes the "
                             "game's memory."),
              TEXT_2},
             {QStringLiteral(
                  "Never used with Riot games, and left to Windows on CPUs with two core complexes."),
              TEXT_2},
             {QStringLiteral("It ends when the game closes: nothing is left behind."), TEXT_2}}};
    // Escaped, so that characters such as & or < in the description are not taken for markup.
    return {action->line.toHtmlEscaped(), {{left, TEXT_2}}};
}

} // namespace

LiveBoostPage::LiveBoostPage(Context* ctx, QWidget* parent) : Page(ctx, parent), lb(ctx->liveboost) {
    // The file dialogs are reached through these two members, from _add_game and _share. An empty
    // path means the user cancelled, and both callers then stop without a message.
    open_chooser = [](QWidget* p, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(p, caption, start, filter);
    };
    save_chooser = [](QWidget* p, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(p, caption, start, filter);
    };
    // The controller is followed from the start, so a session that ends before the page was ever
    // opened still says so in the tray.
    if (lb) {
        connect(lb, &LiveBoost::changed, this, &LiveBoostPage::_render);
        connect(lb, &LiveBoost::step, this, &LiveBoostPage::_on_step);
        connect(lb, &LiveBoost::session_ended, this, &LiveBoostPage::_on_session_end);
    }
    // The library is loaded from the start, whether or not the page is ever opened: the controller
    // (Auto watches it), the Dashboard's tile and the games cache need it from the first minute.
    QTimer::singleShot(FIRST_LOAD_MS, this, [this] { _load(); });
    if (lb) {
    }
}

// The scan's thread is a child of the page, and destroying a QThread that still runs ends the
// program. The signals are cut first so that no result reaches a page being torn down, then the
// destructor blocks until the scan is through.
LiveBoostPage::~LiveBoostPage() {
    if (QThread* scan = worker()) {
        disconnect(scan, nullptr, this, nullptr);
        scan->wait();
    }
}

// Creates the widgets first, then connects their signals, and fills them last, because the fill
// steps at the end write to the timeline, the hero and the picker. Whatever happened before the
// page was opened is caught up on there: recovery note, session lines, state and library.
void LiveBoostPage::build() {
    ScrollPage sp = scroll_page(QMargins(30, 26, 30, 30), 16);
    sp.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sp.area);
    QVBoxLayout* col = sp.layout;
    // The cards are made on the page's content from the start: each one moved there afterwards
    // would have its style passed down its whole tree of widgets again.
    QWidget* content = col->parentWidget();

    // Header.
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new IconBadge(QStringLiteral("gamepad"), 42, {}, content, {.radius = 11}), 0,
                    Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        label(QStringLiteral("Live Boost"), 24, TEXT, 800, {.display = true, .parent = content}));
    titles->addWidget(label(
        QStringLiteral("Your game gets the machine while it runs, and gives it all back when you close it."),
        13, TEXT_2, 400, {.wrap = true, .parent = content}));
    head->addLayout(titles, 1);
    head->addStretch(1);
    col->addLayout(head);

    hero = new HeroCard(ctx, content);
    col->addWidget(hero);
    picker = new GamePicker(content);
    col->addWidget(picker);
    // The covers are painted with the later column, not in the page's first frame.
    picker->top->setUpdatesEnabled(false);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);

    // Mode card.
    auto* mode_card = new Card(content, {.radius = 10, .padding = QMargins(20, 16, 20, 18), .spacing = 10});
    QHBoxLayout* mode_head =
        section_title(QStringLiteral("Mode"), QStringLiteral("sliders"), TEXT, mode_card);
    mode_chip = new Chip(QString(), TEXT_3, mode_card, {.px = 10, .height = 20});
    mode_head->addWidget(mode_chip);
    mode_card->body()->addLayout(mode_head);
    mode_card->body()->addWidget(
        label(QStringLiteral("How much Live Boost does while this game runs. Every change "
                             "goes back the moment you close it."),
              11.5, TEXT_3, 400, {.wrap = true, .parent = mode_card}));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    for (const QString& key : MODE_ORDER()) {
        auto* tile = new ModeTile(key, mode_card);
        // Kept by mode key so that _sync_actions can mark the tile matching the current choices
        // and _render can lock them all.
        mode_tiles.insert(key, tile);
        tiles->addWidget(tile, 1);
        connect(tile, &ModeTile::clicked, this, &LiveBoostPage::_pick_mode);
    }
    mode_card->body()->addLayout(tiles);
    auto* custom_row = new QHBoxLayout;
    custom_btn = new GhostButton(QStringLiteral("Customize"), QStringLiteral("chevdown"), mode_card,
                                 {.height = 34, .px = 12});
    connect(custom_btn, &QPushButton::clicked, this, &LiveBoostPage::_toggle_custom);
    custom_row->addWidget(custom_btn);
    custom_row->addStretch(1);
    mode_card->body()->addLayout(custom_row);

    action_list = new QWidget(mode_card);
    auto* grid = new QGridLayout(action_list);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The fourteen rows are made when the list first opens: closed, it shows none of them.
    if (ctx->settings.flag(QStringLiteral("liveboost_custom_open"))) build_rows();
    action_list->setVisible(ctx->settings.flag(QStringLiteral("liveboost_custom_open")));
    mode_card->body()->addWidget(action_list);
    // Shown with the later column: its place stays empty for the first frame.
    mode_card->hide();
    m_mode_card = mode_card;
    columns->addWidget(mode_card, 7, Qt::AlignTop);

    // Timeline and report.
    // The timeline and the report are made now but shown one turn of the event loop after the
    // page's first frame, so that frame comes sooner; until then an empty column of the same
    // share keeps their place.
    m_right = new QWidget(content);
    auto* right = new QVBoxLayout(m_right);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(16);
    m_right->hide();
    auto* time_card = new Card(m_right, {.radius = 10, .padding = QMargins(20, 16, 20, 18), .spacing = 9});
    QHBoxLayout* time_head =
        section_title(QStringLiteral("Session timeline"), QStringLiteral("layers"), TEXT, time_card);
    // takeAt hands over the layout item without freeing it, so it is deleted here. This counts on
    // section_title ending with its stretch; with another item last, that one would be lost.
    delete time_head->takeAt(time_head->count() - 1); // the recovery line takes the closing stretch
    recovered = label({}, 11, AMBER, 500, {.wrap = true, .format = Qt::PlainText, .parent = time_card});
    recovered->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time_head->addWidget(recovered, 1);
    time_card->body()->addLayout(time_head);
    time_card->body()->addWidget(
        label(QStringLiteral("Every change as it happens, with what was skipped and why."), 11.5, TEXT_3, 400,
              {.wrap = true, .parent = time_card}));
    timeline = new LogView(time_card);
    timeline->setFixedHeight(260);
    time_card->body()->addWidget(timeline);
    right->addWidget(time_card);
    report = new ReportCard(m_right);
    right->addWidget(report);
    right->addStretch(1);
    m_right_slot = new QWidget(content);
    // The mode card and this column share the width 7 to 5. The empty slot holds the place until
    // show_right_column swaps the real column in.
    columns->addWidget(m_right_slot, 5);
    m_columns = columns;
    col->addLayout(columns);
    col->addStretch(1);
    // A paint event on the viewport is the sign that the first frame is being drawn; eventFilter
    // waits for it.
    sp.area->viewport()->installEventFilter(this);

    connect(hero, &HeroCard::armed, this, &LiveBoostPage::_arm);
    connect(hero, &HeroCard::stopped, this, &LiveBoostPage::_stop);
    // A click in the picker is a choice to remember, unlike the pick _show_library makes on its
    // own.
    connect(picker, &GamePicker::picked, this, [this](const Game& g) { _pick(g, true); });
    connect(picker, &GamePicker::auto_changed, this, &LiveBoostPage::_set_auto);
    connect(picker, &GamePicker::add_game, this, &LiveBoostPage::_add_game);
    connect(picker, &GamePicker::rescan, this, [this] { _load(true); });
    connect(report, &ReportCard::share, this, &LiveBoostPage::_share);

    if (lb && !lb->recovered.isEmpty()) {
        recovered->setText(lb->recovered);
        timeline->add(QStringLiteral("note"), lb->recovered);
    }
    _log_intro();
    if (lb) {
        // A session armed before the page was first opened: its lines so far.
        const QJsonObject snap = lb->snapshot();
        // The steps are replayed through the same handler as live ones, after the intro lines, so
        // the timeline reads as if the page had been open. While off, the old steps are left out.
        if (snap.value(QStringLiteral("state")).toString(OFF) != OFF)
            for (const QJsonValue& row : snap.value(QStringLiteral("steps")).toArray())
                _on_step(row.toObject());
    }
    // Without a picked game this reads only the choices for every game: no detect runs.
    _sync_actions();
    if (lb) _render(lb->snapshot());
    // The library loaded before the page was first opened (the first load runs from the start).
    if (m_loaded) _show_library();
    // The scan began while there was no status line to write to, so its message is put up now.
    if (worker() && worker()->isRunning())
        picker->status->setText(QStringLiteral("Looking through your launchers\u2026"));
}

// The swap waits for a turn of the event loop because changing the layout inside a paint event
// would disturb the frame being drawn. The event itself is passed on unchanged.
bool LiveBoostPage::eventFilter(QObject* watched, QEvent* event) {
    if (m_right_slot && event->type() == QEvent::Paint && qobject_cast<QWidget*>(watched))
        QTimer::singleShot(0, this, [this] { show_right_column(); });
    return Page::eventFilter(watched, event);
}

void LiveBoostPage::show_right_column() {
    // Several paints may queue several calls before the first one runs. The first sets the slot to
    // null, so the later ones end here.
    if (!m_right_slot) return;
    picker->top->setUpdatesEnabled(true);
    // The column takes over the slot's position and stretch, which is why it is replaced rather
    // than removed and added.
    m_columns->replaceWidget(m_right_slot, m_right);
    m_right_slot->deleteLater();
    m_right_slot = nullptr;
    m_right->show();
    m_mode_card->show();
}

void LiveBoostPage::build_rows() {
    if (!_rows.isEmpty()) return;
    auto* grid = static_cast<QGridLayout*>(action_list->layout());
    int i = 0;
    auto add = [&](Action* action, const QString& group) {
        auto* row = new ActionRow(action, true);
        row->setToolTip(group);
        _rows.insert(action->id, row);
        grid->addWidget(row, i / 2, i % 2);
        connect(row, &ActionRow::toggled, this, &LiveBoostPage::_action_toggled);
        ++i;
    };
    for (const QString& group : GROUPS())
        for (Action* action : ACTIONS())
            if (action->group == group) add(action, group);
    // An action of a group the display order does not name still gets its row, at the end.
    for (Action* action : ACTIONS())
        if (!_rows.contains(action->id)) add(action, action->group);
}

void LiveBoostPage::_log_intro() {
    timeline->add(QStringLiteral("section"), QStringLiteral("Nothing is running."));
    timeline->add(QStringLiteral("dim"),
                  QStringLiteral("Arm Live Boost and every change shows up here as it happens."));
}

// Shows the cached games at once and then scans in any case, so the list is there early and
// correct later. A forced load skips the cache. While a scan runs a further call is ignored, which
// leaves one worker at a time.
void LiveBoostPage::_load(bool force) {
    if (worker() && worker()->isRunning()) return;
    if (!force) {
        const QList<Game> cached = load_cache();
        if (!cached.isEmpty()) _got_library(cached, true);
    }
    if (built()) picker->status->setText(QStringLiteral("Looking through your launchers\u2026"));
    // Read before the worker starts and captured by value, so the scan works on its own copy and
    // does not reach into the settings from its thread.
    const QJsonArray added = ctx->settings.get(QStringLiteral("liveboost_added")).toArray();
    if (QThread* old = worker()) old->deleteLater(); // finished: none runs here
    auto* job = new Worker([added] { return QVariant::fromValue(scan(added)); }, this);
    connect(job, &Worker::done, this, [this](const QVariant& v) { _got_library(v.value<QList<Game>>()); });
    // A scan that failed tells nothing about the PC's games: the library and its cache stay.
    connect(job, &Worker::fail, this, [this](const QString&) { _got_library(library, true); });
    keep_worker(job);
    job->start();
}

// The one way in for games from the cache, a scan or a failed scan. The list and the loaded flag
// are set before the page and the listeners of library_loaded hear of it.
void LiveBoostPage::_got_library(const QList<Game>& rows, bool cached_only) {
    library = rows;
    m_loaded = true;
    // A scan that found nothing replaces the cache: the games it held are gone from this PC.
    if (!cached_only) (void)save_cache(library);
    if (lb) lb->set_library(library);
    if (built()) {
        _show_library();
    } else {
        // Picked once the page is opened; until then the choice is only known.
        game = chosen_game();
    }
    emit library_loaded();
}

// Finds the game to show without changing anything. The saved text is tried as a key and then,
// ignoring case, as a program name, so "Game.exe" finds "game.exe". Failing both, the first
// popular game is taken, then the first other one, then the first of the list. An empty library
// gives no game.
std::optional<Game> LiveBoostPage::chosen_game() const {
    const QString want = ctx->settings.text(QStringLiteral("liveboost_game"));
    std::optional<Game> chosen;
    for (const Game& g : library)
        if (!want.isEmpty() && g.key == want) {
            chosen = g;
            break;
        }
    if (!chosen && !want.isEmpty())
        for (const Game& g : library)
            if (g.exe_name.compare(want, Qt::CaseInsensitive) == 0) {
                chosen = g;
                break;
            }
    if (!chosen && !library.isEmpty()) {
        const Curated groups = curate(library);
        chosen = !groups.popular.isEmpty() ? groups.popular.first()
                 : !groups.other.isEmpty() ? groups.other.first()
                                           : library.first();
    }
    return chosen;
}

void LiveBoostPage::_show_library() {
    const std::optional<Game> chosen = chosen_game();
    picker->set_games(library, chosen ? chosen->key : QString());
    picker->set_auto(ctx->settings.flag(QStringLiteral("liveboost_auto")));
    // Not remembered: a fallback stored as the user's choice would replace a saved game that is
    // just absent from this scan.
    if (chosen) _pick(chosen, false);
}

// Makes a game the current one across the page. The member is set before _sync_actions, which
// reads the profile and detects states for it. Nothing happens without a game or before the page
// is built.
void LiveBoostPage::_pick(const std::optional<Game>& picked, bool remember) {
    if (!picked || !built()) return;
    game = picked;
    if (remember) ctx->settings.set(QStringLiteral("liveboost_game"), game->key);
    picker->select(game->key);
    hero->set_game(game);
    _sync_actions();
    const QList<QJsonObject> rows = lb ? lb->history(50, game->exe_name) : QList<QJsonObject>{};
    hero->set_history(rows);
    std::optional<QJsonObject> last;
    if (lb) {
        // The report comes from the controller's latest session, which may belong to a different
        // game than the history rows beside it.
        const QJsonValue r = lb->snapshot().value(QStringLiteral("report"));
        if (r.isObject()) last = r.toObject();
    }
    report->set_report(last, rows);
    if (lb) _render(lb->snapshot());
}

// Adds a program by hand: it is checked, stored in the settings, put into the library and picked.
// The stored list is what later scans receive, so the game survives the next load.
void LiveBoostPage::_add_game() {
    if (!ctx->require_account(QStringLiteral("add a game"))) return;
    const QString path = open_chooser(window(), QStringLiteral("Pick the game's .exe"), QString(),
                                      QStringLiteral("Programs (*.exe)"));
    if (path.isEmpty()) return;
    const Game added = manual_game(win_path(path));
    if (!may_boost(added)) {
        ctx->toast(
            QStringLiteral("Live Boost leaves %1 alone: it is part of Windows or a program Zelto never "
                           "touches.")
                .arg(added.exe_name),
            QStringLiteral("warn"));
        return;
    }
    QJsonArray records = ctx->settings.get(QStringLiteral("liveboost_added")).toArray();
    bool known = false;
    for (const QJsonValue& r : records)
        known = known || r.toObject().value(QStringLiteral("key")).toString() == added.key;
    // Choosing the same program twice adds no second record, and the same goes for the library
    // below. The game is still selected, so the user sees a result either way.
    if (!known) {
        records.append(added.to_json());
        ctx->settings.set(QStringLiteral("liveboost_added"), records);
    }
    bool in_library = false;
    for (const Game& g : library)
        in_library = in_library || g.key == added.key;
    if (!in_library) {
        // Put at the front and told to the controller right away, without waiting for another
        // scan.
        library.prepend(added);
        if (lb) lb->set_library(library);
    }
    picker->set_games(library, added.key);
    _pick(added, true);
}

void LiveBoostPage::_set_auto(bool on) {
    ctx->settings.set(QStringLiteral("liveboost_auto"), on);
}

void LiveBoostPage::_toggle_custom() {
    // isHidden looks at the widget's own flag. isVisible would also be false while the page itself
    // is not on screen, and the toggle would then go the wrong way.
    const bool open = action_list->isHidden();
    if (open && _rows.isEmpty()) {
        // Fresh rows need the current choices and then the lock that applies while Live Boost is
        // on, otherwise they could be switched in the middle of a session.
        build_rows();
        _sync_actions();
        if (lb) _render(lb->snapshot());
    }
    action_list->setVisible(open);
    ctx->settings.set(QStringLiteral("liveboost_custom_open"), open);
    // Comes after setVisible because the button's text and arrow are taken from the list's hidden
    // flag.
    _sync_custom_btn();
}

// An action missing from the profile counts by its default. With a profile of one on and one off,
// and a third action that is absent but on by default, the result is 2.
int LiveBoostPage::on_count() const {
    const QHash<QString, bool> chosen = lb ? lb->profile(game) : defaults();
    int on = 0;
    for (const Action* a : ACTIONS())
        on += chosen.value(a->id, a->default_on) ? 1 : 0;
    return on;
}

void LiveBoostPage::_sync_custom_btn() {
    const bool open = !action_list->isHidden();
    // Reads, for example, "Customize  (5 of 14 on)", so the count is in view while the list is
    // closed.
    custom_btn->setText((open ? QStringLiteral("Hide the list") : QStringLiteral("Customize")) +
                        QStringLiteral("  (%1 of %2 on)").arg(on_count()).arg(ACTIONS().size()));
    custom_btn->set_icon_name(open ? QStringLiteral("chevdown") : QStringLiteral("chevright"));
    custom_btn->update();
}

// Applies a whole mode to the picked game. Actions with a cost need one confirmation for all of
// them together, and nothing is written before it is given.
void LiveBoostPage::_pick_mode(const QString& key) {
    if (!ctx->require_account(QStringLiteral("choose what Live Boost does"))) return;
    if (!MODES().contains(key)) return;
    const Mode mode = MODES().value(key);
    const QHash<QString, bool> chosen = lb ? lb->profile(game) : defaults();
    QList<const Action*> costly;
    // Just the actions this mode would newly switch on are asked about; one that is already on was
    // agreed to before or is on by default.
    for (const Action* a : ACTIONS())
        if (mode.ids.contains(a->id) && a->asks_first && !chosen.value(a->id, a->default_on)) costly << a;
    if (!costly.isEmpty()) {
        ModalOptions options;
        options.icon_name = QStringLiteral("alert");
        options.icon_color = AMBER;
        for (const Action* a : costly)
            options.bullets.append(
                {QStringLiteral("<b>%1.</b> %2").arg(a->title.toHtmlEscaped(), a->line.toHtmlEscaped()),
                 TEXT_2});
        options.bullets.append({QStringLiteral("More power and a little more heat while you play."), AMBER});
        // The dialog waits for its answer while events go on, and the page may be destroyed
        // meanwhile. The guard is tested before any member is touched.
        const QPointer<LiveBoostPage> self(this);
        const std::optional<int> answer = Modal::ask(
            this, QStringLiteral("Use Max mode?"),
            QStringLiteral("Max adds the changes that have a real cost. Both end with the session."),
            {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
             {QStringLiteral("Use Max"), QStringLiteral("primary")}},
            options);
        // Index 1 is the second button. A dialog closed without an answer gives an empty optional,
        // which is unequal to 1 and so counts as a cancel.
        if (!self || answer != 1) return;
    }
    if (lb)
        for (const Action* a : ACTIONS())
            lb->set_action(a->id, mode.ids.contains(a->id), game);
    _sync_actions();
    ctx->toast(mode.name + QStringLiteral(" mode for ") +
                   (game ? display_name(*game) : QStringLiteral("every game")) + QStringLiteral("."),
               QStringLiteral("ok"));
}

// Brings tiles, chip, hero and rows in line with the stored profile. It is also the way to undo a
// switch the user flipped but was not allowed to keep, because the rows are set from the profile
// and not from what they show.
void LiveBoostPage::_sync_actions() {
    if (!built()) return;
    const QHash<QString, bool> chosen = lb ? lb->profile(game) : defaults();
    const QString mode = mode_of(chosen);
    for (auto it = mode_tiles.begin(); it != mode_tiles.end(); ++it)
        it.value()->set_active(it.key() == mode);
    if (MODES().contains(mode))
        mode_chip->set(MODES().value(mode).name, accent());
    else
        mode_chip->set(QStringLiteral("Custom"), TEXT_3);
    hero->set_ready(on_count(), static_cast<int>(ACTIONS().size()), mode);
    ++m_rounds;
    for (Action* a : ACTIONS()) {
        ActionRow* row = _rows.value(a->id);
        // Rows are missing until the list is first opened. Skipping them here also skips their
        // detection, so a closed list costs no lookups.
        if (!row) continue;
        row->set_on(chosen.value(a->id, a->default_on));
        row->set_state(_detect(a));
    }
    _sync_custom_btn();
}

// Asks an action for its present state through a short-lived session for the picked game. An
// exception turns into an empty text, so one action that cannot tell does not stop the refresh of
// the others.
QString LiveBoostPage::_detect(Action* action) {
    if (!game) return {};
    try {
        Session session(*game, &ctx->settings, run_on_ui, false);
        return action->detect(session);
    } catch (...) {
        return {};
    }
}

// The switch has already moved when this runs. Each refusal, by the account check or by the cost
// prompt, therefore ends in _sync_actions, which puts it back.
void LiveBoostPage::_action_toggled(const QString& action_id, bool on) {
    if (!ctx->require_account(QStringLiteral("choose what Live Boost does"))) {
        _sync_actions();
        return;
    }
    const Action* action = BY_ID().value(action_id);
    if (!action) return;
    // Switching an action off is not questioned; the prompt is for costs about to be taken on.
    if (on && action->asks_first) {
        const QPointer<LiveBoostPage> self(this);
        const bool yes = _ask_cost(action);
        // Tested before the answer, as even _sync_actions would be a call on a destroyed page.
        if (!self) return;
        if (!yes) {
            _sync_actions();
            return;
        }
    }
    if (lb) lb->set_action(action_id, on, game);
    _sync_actions();
}

// Only asks and stores nothing. The caller has to check that the page still exists before using
// the result. Leaving without an answer counts as no.
bool LiveBoostPage::_ask_cost(const Action* action) {
    const CostText text = cost_text(action);
    ModalOptions options;
    options.icon_name = QStringLiteral("alert");
    options.icon_color = AMBER;
    options.bullets = text.bullets;
    const std::optional<int> answer = Modal::ask(this, action->title + QStringLiteral("?"), text.body,
                                                 {{QStringLiteral("Leave it off"), QStringLiteral("ghost")},
                                                  {QStringLiteral("Turn it on"), QStringLiteral("primary")}},
                                                 options);
    return answer == 1;
}

void LiveBoostPage::_arm() {
    if (!ctx->require_account(QStringLiteral("use Live Boost"))) return;
    if (!game) {
        ctx->toast(QStringLiteral("Pick a game first, or add one with Add game (.exe)."),
                   QStringLiteral("warn"));
        return;
    }
    // The log is cleared and the heading written before arm() is called, so that lines reported
    // while arming land below the heading and are not wiped.
    timeline->clear_log();
    timeline->add(QStringLiteral("section"), QStringLiteral("Arming Live Boost for ") + game->label());
    if (lb) lb->arm(game, ctx->settings.flag(QStringLiteral("liveboost_auto")));
}

void LiveBoostPage::_stop() {
    // The heading needs the timeline, but the stop itself does not, so a page that was not opened
    // yet can still disarm.
    if (built()) timeline->add(QStringLiteral("section"), QStringLiteral("Stopping Live Boost"));
    if (lb) lb->disarm();
}

// Takes the state from the snapshot given and locks the choices while Live Boost is armed or
// active. The Customize button stays usable, so the list can still be opened and read.
void LiveBoostPage::_render(const QJsonObject& snap) {
    if (!built()) return;
    hero->set_state(snap);
    const bool on = snap.value(QStringLiteral("state")).toString(OFF) != OFF;
    picker->setEnabled(!on);
    for (ActionRow* row : _rows)
        row->toggle->setEnabled(!on);
    for (ModeTile* tile : mode_tiles)
        tile->setEnabled(!on);
}

// Adds one line to the timeline, for live steps and for the replay in build. A step without a kind
// counts as "ok", and the line starts with its local time, as in "14:05:09  text".
void LiveBoostPage::_on_step(const QJsonObject& row) {
    if (!built()) return;
    QString kind = row.value(QStringLiteral("kind")).toString();
    if (kind.isEmpty()) kind = QStringLiteral("ok");
    const QString text = time_of(row.value(QStringLiteral("at")), QStringLiteral("HH:mm:ss")) +
                         QStringLiteral("  ") + row.value(QStringLiteral("text")).toString();
    timeline->add(kind, text, row.value(QStringLiteral("detail")).toString());
    // Live Boost's own failures (it could not start, or stopped watching) are no action's: they
    // change what the user can expect, so they are said outside the timeline too.
    if (kind == QLatin1String("failed") && row.value(QStringLiteral("action")).toString().isEmpty())
        ctx->toast(row.value(QStringLiteral("text")).toString() + QLatin1Char('.'), QStringLiteral("error"));
}

// Runs whether or not the page was opened: the report and timeline need the widgets, the tray
// message does not. The rows are looked up by the program that ended, which need not be the picked
// game.
void LiveBoostPage::_on_session_end(const QJsonObject& ended) {
    const QString exe = ended.value(QStringLiteral("exe")).toString();
    const QString played = fmt_duration(ended.value(QStringLiteral("seconds")).toDouble(0));
    const qint64 reverted = count_of(ended.value(QStringLiteral("reverted")));
    if (built()) {
        const QList<QJsonObject> rows = lb ? lb->history(50, exe) : QList<QJsonObject>{};
        report->set_report(ended, rows);
        // The hero's figures belong to the picked game, so the end of another game's session
        // leaves them alone.
        if (game && game->exe_name == exe) hero->set_history(rows);
        timeline->add(QStringLiteral("section"),
                      QStringLiteral("Session over: %1, %2 change(s) put back").arg(played).arg(reverted));
    }
    if (!ctx->settings.flag(QStringLiteral("tray_notifications"))) return;
    try {
        QString name = ended.value(QStringLiteral("game")).toString();
        // The word stands in just when the key is absent; a name that is present but empty is used
        // as it is.
        if (!ended.contains(QStringLiteral("game"))) name = QStringLiteral("session");
        if (ctx->window)
            ctx->window->show_tray_message(
                QStringLiteral("Live Boost: ") + name + QStringLiteral(" finished"),
                played + QStringLiteral(" played  \u00b7  %1 change(s) put back").arg(reverted), 6000);
    } catch (...) {
        // A tray message that cannot be shown is no reason to lose the rest.
    }
}

// Works from the controller's latest report, whichever game is picked. Without a controller the
// value is null, fails the object test and ends in the same message as having no session.
void LiveBoostPage::_share() {
    const QJsonValue last = lb ? lb->snapshot().value(QStringLiteral("report")) : QJsonValue();
    if (!last.isObject()) {
        ctx->toast(QStringLiteral("There is no session to share yet."), QStringLiteral("warn"));
        return;
    }
    const QJsonObject r = last.toObject();
    // A suggestion in the Pictures folder under the home directory; the user's answer in the
    // dialog decides where the file goes.
    const QString start =
        QDir(QDir(QDir::homePath()).filePath(QStringLiteral("Pictures"))).filePath(share_file_name(r));
    const QString path = save_chooser(window(), QStringLiteral("Save the share card"), start,
                                      QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty()) return;
    if (share_card(r, path, ctx->site_url()))
        ctx->toast(QStringLiteral("Share card saved."), QStringLiteral("ok"));
    else
        ctx->toast(QStringLiteral("The share card could not be saved."), QStringLiteral("error"));
}

} // namespace zelto
