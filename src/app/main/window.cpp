#include "app/main/window.h"

#include "app/config.h"
#include "app/debloat_view.h"
#include "app/engine.h"
#include "app/health_view.h"
#include "app/icons.h"
#include "app/liveboost.h"
#include "app/logon.h"
#include "app/main/context.h"
#include "app/pages/dashboard.h"
#include "app/pages/liveboost/page.h"
#include "app/pages/optimize.h"
#include "app/pages/recovery_view.h"
#include "app/pages/settings.h"
#include "app/pages/tweaks.h"
#include "app/session.h"
#include "app/startup.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/toolbox_view.h"
#include "app/tweaks/catalog.h"
#include "app/uninstaller/quarantine.h"
#include "app/updater.h"
#include "app/watchdog.h"
#include "app/widgets/basics.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

namespace zelto {

namespace {

constexpr int CATALOG_DELAY_MS = 120;
constexpr int NOTES_DELAY_MS = 1400;
constexpr int PACE_MS = 2000;
constexpr int TRIM_DELAY_MS = 4000;
constexpr int DRIFT_DELAY_MS = 1500;
constexpr int TRAY_HINT_MS = 4000;
constexpr int PAGE_WAIT_MS = 1500;
constexpr int INFO_WAIT_MS = 1500;
constexpr int DRIFT_WAIT_MS = 4000;

template <typename T> T* page_as(const QHash<QString, Page*>& pages, const char* key) {
    return qobject_cast<T*>(pages.value(QLatin1String(key)));
}

} // namespace

const QStringList& PAGE_KEYS() {
    static const QStringList keys{"dashboard", "optimize", "liveboost", "debloat", "toolbox",
                                  "tweaks",    "settings", "health",    "recovery"};
    return keys;
}

MainWindow::MainWindow(Settings& settings_, const QJsonObject& session_, const QJsonObject& auth_cfg_)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), settings(settings_), session(session_),
      auth_cfg(auth_cfg_), monitor(new SystemMonitor(this)), ctx(nullptr) {
    tray_available = &QSystemTrayIcon::isSystemTrayAvailable;
    relaunch = &_relaunch;
    setWindowTitle(QStringLiteral("Zelto"));
    // The window and tray icons are painted beside the start-up and set once the first frame is out.
    icons::prepare_app_icon();
    setMinimumSize(1060, 720);
    resize(1240, 800);
    setAttribute(Qt::WA_OpaquePaintEvent);
    _start_first_backdrop();

    const QJsonObject sysinfo = system_info(monitor->gpu_name);
    ctx = new Context(this, settings, session, monitor, sysinfo, auth_cfg);
    ctx->liveboost = new LiveBoost(settings, this);
    // The old Run value goes and the logon task follows a moved program; nothing waits for it.
    // The switch is read here, so the thread never touches the settings store.
    std::thread([with_windows = settings.flag(QStringLiteral("start_with_windows"))] {
        remove_run_key();
        if (with_windows) apply_startup_task(true);
    }).detach();
    // Quarantine records an interrupted run left are finished or rolled back, and those older than
    // the kept days go; on a thread of its own that nothing waits for.
    start_quarantine_upkeep(settings.get(QStringLiteral("quarantine_days")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    title = new TitleBar(this);
    connect(title, &TitleBar::toggle_max_requested, this, &MainWindow::toggle_max);
    outer->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail = new NavRail(ctx, this);
    connect(rail, &NavRail::navigate, this, &MainWindow::navigate);
    row->addWidget(rail);
    stack = new QStackedWidget(this);
    row->addWidget(stack, 1);
    outer->addLayout(row, 1);

    _build_pages();
    _build_tray();
    navigate(QStringLiteral("dashboard"));

    // Until the first show the window counts as hidden: no statistics, efficiency mode on.
    _in_background = true;
    efficiency_mode(true);
    QTimer::singleShot(CATALOG_DELAY_MS, this, &MainWindow::_load_catalog);

    _pace = new QTimer(this);
    _pace->setInterval(PACE_MS);
    connect(_pace, &QTimer::timeout, this, &MainWindow::_check_pace);
    connect(ctx->liveboost, &LiveBoost::changed, this, &MainWindow::_liveboost_changed);

    _drift_due = new QTimer(this);
    _drift_due->setSingleShot(true);
    _drift_due->setInterval(DRIFT_DELAY_MS);
    connect(_drift_due, &QTimer::timeout, this, &MainWindow::_check_drift);
    _drift = new DriftCheck(
        settings, [this] { return ctx->is_busy(); }, [this] { return isVisible(); }, this);
    connect(_drift, &DriftCheck::drifted, this, [this](const QJsonObject& result) {
        if (auto* dashboard = page_as<DashboardPage>(pages, "dashboard")) dashboard->show_drift(result);
    });
    connect(_drift, &DriftCheck::notify, this, &MainWindow::show_tray_message);

    UpdateHooks hooks;
    hooks.busy = [this] { return ctx->is_busy(); };
    hooks.liveboost_active = [this] { return ctx->liveboost->snapshot().value(QStringLiteral("active")).toBool(); };
    _updates = new Updates(settings, auth_cfg, this, hooks, this);
    connect(_updates, &Updates::toast, ctx, &Context::toast);
    connect(_updates, &Updates::tray, this, &MainWindow::show_tray_message);
    connect(_updates, &Updates::quit_requested, this, &MainWindow::quit_app);
    connect(_updates, &Updates::installing, this, [this] {
        // The installer starts the program again when it is done.
        _quit = true;
        _shutdown();
        _release_single_instance();
        QCoreApplication::quit();
    });
    // The first check after 8 s, then every 6 hours from now.
    _updates->start();
    QTimer::singleShot(NOTES_DELAY_MS, ctx, [this] { ctx->whats_new(false); });
}

MainWindow::~MainWindow() {
    // The program itself ends without destroying the window; a window destroyed earlier (a test)
    // must not leave its own run behind.
    if (_info && _info->isRunning()) {
        _info->stop();
        _info->wait();
    }
}

void MainWindow::_build_pages() {
    // A page must not reach other pages while it is built: pages is set once all exist.
    // Each page is made inside the stack: moving a finished page into it afterwards would polish
    // its whole tree (and every style sheet in it) a second time.
    QHash<QString, Page*> built;
    for (const QString& key : PAGE_KEYS()) {
        Page* page = nullptr;
        if (key == "dashboard") page = new DashboardPage(ctx, stack);
        else if (key == "optimize") page = new OptimizePage(ctx, stack);
        else if (key == "liveboost") page = new LiveBoostPage(ctx, stack);
        else if (key == "debloat") page = new DebloatPage(ctx, stack);
        else if (key == "toolbox") page = new ToolboxPage(ctx, stack);
        else if (key == "tweaks") page = new TweaksPage(ctx, stack);
        else if (key == "settings") page = new SettingsPage(ctx, stack);
        else if (key == "health") page = new HealthPage(ctx, stack);
        else if (key == "recovery") page = new RecoveryPage(ctx, stack);
        page->setObjectName(key);
        built.insert(key, page);
        stack->addWidget(page);
    }
    pages = built;
    // The library reaches the Dashboard's Live Boost tile as soon as it is loaded, whether or not
    // the Live Boost page was opened.
    if (auto* lbp = page_as<LiveBoostPage>(pages, "liveboost"))
        connect(lbp, &LiveBoostPage::library_loaded, this, [this] {
            if (auto* p = page_as<DashboardPage>(pages, "dashboard")) p->library_loaded();
        });
}

QString MainWindow::_tray_menu_style() const {
    return QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 6px; }"
                          "QMenu::item { padding: 8px 22px; border-radius: 5px; color: %3; }"
                          "QMenu::item:selected { background: %4; }"
                          "QMenu::separator { height: 1px; background: %5; margin: 5px 8px; }")
        .arg(theme::hex(theme::CARD_2), theme::hex(theme::LINE_STRONG), theme::hex(theme::TEXT),
             theme::qcolor(theme::accent(), 55).name(QColor::HexArgb), theme::hex(theme::LINE));
}

void MainWindow::_build_tray() {
    tray = new QSystemTrayIcon(icons::app_icon(), this);
    tray->setToolTip(QStringLiteral("Zelto"));
    tray_menu = new QMenu(this);
    QPointer<QMenu> menu(tray_menu);
    auto restyle_menu = [this, menu] {
        if (menu) menu->setStyleSheet(_tray_menu_style());
    };
    restyle_menu();
    set_restyle_hook(tray_menu, restyle_menu);
    tray_menu->addAction(QStringLiteral("Open Zelto"), this, &MainWindow::_restore);
    tray_menu->addAction(QStringLiteral("Boost now"), this, [this] {
        _restore();
        navigate(QStringLiteral("optimize"));
    });
    act_live = tray_menu->addAction(QStringLiteral("Live Boost"), this, &MainWindow::_tray_live_boost);
    tray_menu->addSeparator();
    tray_menu->addAction(QStringLiteral("Restart Zelto"), this, &MainWindow::restart_app);
    tray_menu->addAction(QStringLiteral("Quit Zelto"), this, &MainWindow::quit_app);
    connect(tray_menu, &QMenu::aboutToShow, this, &MainWindow::_sync_tray_live);
    connect(tray, &QSystemTrayIcon::activated, this, &MainWindow::_tray_activated);
    tray->setContextMenu(tray_menu);
    // Shown by open(): at once for a start in the tray, else once the window's first frame is out
    // (the tray icon has no part in that frame, and reaching the tray takes the window system a
    // while).
}

void MainWindow::_show_tray_icon() {
    if (tray && !_shut_down && !tray->isVisible()) tray->show();
}

void MainWindow::_first_frame_out() {
    setWindowIcon(icons::app_icon());
    if (m_tray_after_frame) {
        m_tray_after_frame = false;
        _show_tray_icon();
    }
}

void MainWindow::navigate(const QString& key) {
    Page* page = pages.value(key);
    if (!page) return;
    stack->setCurrentWidget(page);
    rail->set_active(key);
}

QString MainWindow::current_page() const { return stack->currentWidget() ? stack->currentWidget()->objectName() : QString(); }

void MainWindow::refresh_history() {
    if (auto* dashboard = page_as<DashboardPage>(pages, "dashboard")) dashboard->refresh_history();
    remember(settings);
}

bool MainWindow::game_in_front() const {
    const QString front = foreground_exe();
    if (front.isEmpty()) return false;
    QSet<QString> known;
    for (const QJsonValue& game : ctx->games) known.insert(game.toObject().value(QStringLiteral("exe")).toString().toLower());
    known.insert(ctx->liveboost->snapshot().value(QStringLiteral("exe")).toString().toLower());
    known.remove(QString());
    return known.contains(front);
}

bool MainWindow::maximised() const {
    return isMaximized() || isFullScreen();
}

void MainWindow::toggle_max() {
    if (maximised())
        showNormal();
    else showMaximized();
    title->max_btn->set_icon(maximised() ? QStringLiteral("restore") : QStringLiteral("max"));
}

void MainWindow::_restore() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::_hide_to_tray() {
    if (!has_tray()) return;
    hide();
    _notify_tray_once();
}

void MainWindow::_notify_tray_once() {
    if (!has_tray() || !settings.flag(QStringLiteral("tray_notifications")) ||
        settings.flag(QStringLiteral("tray_hint_shown")))
        return;
    show_tray_message(QStringLiteral("Zelto is still running"),
                      QStringLiteral("Zelto stays in the tray. Right-click its icon to open or quit."), TRAY_HINT_MS);
    settings.set(QStringLiteral("tray_hint_shown"), true);
}

void MainWindow::open(bool in_tray) {
    if (in_tray && has_tray()) {
        setWindowIcon(icons::app_icon());
        _show_tray_icon();
        _notify_tray_once();
    } else {
        m_tray_after_frame = true;
        show();
    }
}

void MainWindow::show_tray_message(const QString& heading, const QString& text, int ms) {
    if (tray) tray->showMessage(heading, text, icons::app_icon(), ms);
    emit tray_message(heading, text);
}

void MainWindow::quit_app() {
    _quit = true;
    close();
}

void MainWindow::restart_app() {
    if (_restarting) return;
    _restarting = true;
    _quit = true;
    _shutdown();
    // Released first, so the fresh copy claims it instead of asking this one to show itself.
    _release_single_instance();
    if (relaunch) relaunch();
    QCoreApplication::quit();
}

void MainWindow::sign_out() {
    clear_session();
    restart_app();
}

void MainWindow::check_for_updates(bool manual) { _updates->check(manual); }

void MainWindow::_check_drift() { _drift->check(); }

void MainWindow::_shutdown() {
    if (_shut_down) return;
    _shut_down = true;
    auto guarded = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    guarded([this] { ctx->liveboost->stop(); });
    guarded([this] {
        monitor->_t->stop();
        monitor->_lt->stop();
    });
    for (const QString& key : PAGE_KEYS()) {
        Page* page = pages.value(key);
        if (!page) continue;
        guarded([page] { stop_and_wait(page->runner(), PAGE_WAIT_MS); });
        guarded([page] { stop_and_wait(page->worker(), PAGE_WAIT_MS); });
    }
    guarded([this] { _updates->stop(); }); // cancels a download, waits for it and for a check
    guarded([this] { stop_and_wait(_info, INFO_WAIT_MS); });
    guarded([this] { _drift->stop(DRIFT_WAIT_MS); });
    guarded([this] {
        _pace->stop();
        _drift_due->stop();
    });
    guarded([this] {
        if (tray) tray->hide();
    });
}

// ---- catalogue ----------------------------------------------------------------------------------

void MainWindow::_load_catalog() {
    if (auto cached = cache_load()) _fill_catalog(*cached);
    auto* run = new EngineRunner(QStringLiteral("info"), EngineOptions{.parent = this});
    _info = run;
    // A run that fails keeps the cached catalogue and shows nothing: no toast, no dialog. Only the
    // lines that still say the catalogue is loading learn that it will not come.
    connect(run, &EngineRunner::event, this, &MainWindow::_on_info);
    connect(run, &EngineRunner::failed, this, &MainWindow::_info_ended);
    connect(run, &EngineRunner::done, this, &MainWindow::_info_ended);
    run->start();
}

void MainWindow::_info_ended() {
    if (_info_answered || ctx->engine_silent) return;
    ctx->engine_silent = true;
    if (auto* p = page_as<OptimizePage>(pages, "optimize")) p->on_catalog_failed();
    if (auto* p = page_as<TweaksPage>(pages, "tweaks")) p->on_catalog_failed();
    if (auto* p = page_as<RecoveryPage>(pages, "recovery")) p->on_catalog_failed();
    if (auto* p = page_as<SettingsPage>(pages, "settings")) p->show_engine_version();
}

void MainWindow::_on_info(const QJsonObject& event) {
    if (event.value(QStringLiteral("t")).toString() != QLatin1String("info")) return;
    _info_answered = true;
    QJsonObject info = event;
    _fill_catalog(info);
    cache_save(info);
    _drift_due->start();
}

void MainWindow::_fill_catalog(QJsonObject& info) {
    QJsonArray tweaks = info.value(QStringLiteral("tweaks")).toArray();
    tweaks::annotate(tweaks);
    info.insert(QStringLiteral("tweaks"), tweaks);
    ctx->catalog = tweaks;
    ctx->games = info.value(QStringLiteral("games")).toArray();
    const QString version = info.value(QStringLiteral("version")).toString();
    if (!version.isEmpty()) ctx->engine_version = version;
    if (auto* p = page_as<OptimizePage>(pages, "optimize")) p->on_catalog(ctx->catalog, ctx->games);
    if (auto* p = page_as<TweaksPage>(pages, "tweaks")) p->on_catalog(ctx->catalog);
    if (auto* p = page_as<RecoveryPage>(pages, "recovery")) p->on_catalog(ctx->catalog);
    if (auto* p = page_as<DashboardPage>(pages, "dashboard")) {
        p->set_games(ctx->games);
        p->refresh_history();
    }
}

// ---- pacing -------------------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _background(false);
    _updates->shown();
    if (!_framed) {
        _framed = true;
        try {
            _native_frame();
        } catch (...) {
        }
    }
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _background(true);
}

void MainWindow::_background(bool on) {
    if (on == _in_background) return;
    _in_background = on;
    if (on) {
        monitor->_t->stop();
        monitor->_lt->stop();
        _pace->stop();
        QTimer::singleShot(TRIM_DELAY_MS, this, &MainWindow::_trim_if_hidden);
        efficiency_mode(true);
    } else {
        _pace->start();
        if (settings.flag(QStringLiteral("auto_refresh"))) {
            monitor->set_idle(false);
            monitor->start();
        }
        efficiency_mode(false);
    }
}

void MainWindow::_trim_if_hidden() {
    if (!isVisible() || isMinimized()) trim_memory();
}

void MainWindow::_check_pace() {
    const bool game = game_in_front();
    if (isVisible() && game && ctx->liveboost->snapshot().value(QStringLiteral("state")).toString() == ACTIVE)
        _hide_to_tray();
    const bool idle = !isVisible() || isMinimized() || game;
    if (monitor->set_idle(idle)) {
        // The new interval applies at once to whichever timer runs.
        if (monitor->_t->isActive()) monitor->_t->start();
        if (monitor->_lt->isActive()) monitor->_lt->start();
    }
}

void MainWindow::_liveboost_changed(const QJsonObject& snapshot) {
    if (snapshot.value(QStringLiteral("state")).toString() == ACTIVE && isVisible() && game_in_front()) _hide_to_tray();
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        title->max_btn->set_icon(maximised() ? QStringLiteral("restore") : QStringLiteral("max"));
        if (isMinimized()) {
            // Not every platform hides a minimised window; it counts as hidden all the same.
            _background(true);
            if (settings.flag(QStringLiteral("minimize_to_tray"))) QTimer::singleShot(0, this, &MainWindow::_hide_to_tray);
        } else if (isVisible()) {
            _background(false);
        }
    }
    QWidget::changeEvent(event);
}

// ---- tray ---------------------------------------------------------------------------------------

void MainWindow::_sync_tray_live() {
    const QJsonObject snap = ctx->liveboost->snapshot();
    const QString state = snap.value(QStringLiteral("state")).toString();
    const QString game = snap.value(QStringLiteral("game")).toString();
    if (state == ACTIVE) act_live->setText(QStringLiteral("Stop Live Boost (%1)").arg(game));
    else if (state == ARMED)
        act_live->setText(game.isEmpty() ? QStringLiteral("Stop Live Boost")
                                         : QStringLiteral("Stop watching for %1").arg(game));
    else act_live->setText(QStringLiteral("Arm Live Boost"));
}

void MainWindow::_tray_live_boost() {
    if (ctx->liveboost->snapshot().value(QStringLiteral("state")).toString() == OFF) {
        _restore();
        navigate(QStringLiteral("liveboost"));
    } else {
        ctx->liveboost->disarm();
    }
}

void MainWindow::_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) _restore();
}

// ---- closing ------------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a tray a hidden window could not be reached again: closing then quits.
    if (_quit || !settings.flag(QStringLiteral("close_to_tray")) || !has_tray()) {
        _quit = true;
        _shutdown();
        event->accept();
        QCoreApplication::quit();
        return;
    }
    event->ignore();
    hide();
    _notify_tray_once();
}

// ---- background ---------------------------------------------------------------------------------

QString MainWindow::_backdrop_key(const QSize& size, double device_pixel_ratio) const {
    return QStringLiteral("%1x%2@%3 %4 %5")
        .arg(size.width())
        .arg(size.height())
        .arg(device_pixel_ratio)
        .arg(theme::hex(theme::BG), theme::hex(theme::accent()));
}

void MainWindow::_start_first_backdrop() {
    // The first frame needs the backdrop at once; painting it here, beside the making of the pages,
    // takes it off the way to that frame. A window that opens at another size or look paints its own.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    m_first_backdrop_key = _backdrop_key(size(), ratio);
    std::packaged_task<QImage()> task(
        [size = size(), ratio, surface = QColor(theme::BG), accent = theme::accent()] {
            return paint_backdrop(size, ratio, surface, accent);
        });
    m_first_backdrop = task.get_future();
    // Detached: a backdrop that is not wanted any more is simply dropped when it is done.
    std::thread(std::move(task)).detach();
}

QPixmap MainWindow::_backdrop() {
    const QString key = _backdrop_key(size(), devicePixelRatioF());
    if (m_first_backdrop.valid()) {
        std::future<QImage> first = std::move(m_first_backdrop);
        if (key == m_first_backdrop_key) {
            m_backdrop = QPixmap::fromImage(first.get());
            m_backdrop_key = key;
        }
    }
    if (m_backdrop.isNull() || key != m_backdrop_key) {
        m_backdrop =
            QPixmap::fromImage(paint_backdrop(size(), devicePixelRatioF(), theme::BG, theme::accent()));
        m_backdrop_key = key;
    }
    return m_backdrop;
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, _backdrop());
    if (!m_frame_out) {
        m_frame_out = true;
        QTimer::singleShot(0, this, &MainWindow::_first_frame_out);
    }
}

bool MainWindow::_is_caption(const QPoint& local) const {
    if (!title) return false;
    return title->is_drag_area(title->mapFrom(this, local));
}

} // namespace zelto
