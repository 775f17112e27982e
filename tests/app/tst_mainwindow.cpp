// The main window: its page stack, the catalogue load against the stand-in engine, the tray,
// closing, pacing, restart and the shutdown of what the pages run.
#include "app/config.h"
#include "app/engine.h"
#include "app/main/context.h"
#include "app/main/placeholder_pages.h"
#include "app/pages/optimize.h"
#include "app/pages/recovery_view.h"
#include "app/pages/tweaks.h"
#include "app/main/window.h"
#include "app/session.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/modal.h"
#include "testlib/testlib.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <atomic>

using namespace zelto;

namespace {

void set_knobs(const testing::TempMachine& pc, const QJsonObject& knobs) {
    QFile f(pc.file("machine.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    doc["engine"] = knobs;
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
}

const QJsonObject CACHED{{"t", "info"},
                         {"version", "0.9-cached"},
                         {"tweaks", QJsonArray{QJsonObject{{"id", "cached_only"}, {"name", "Cached"}, {"cat", "Performance"}}}},
                         {"games", QJsonArray{QJsonObject{{"name", "Old Game"}, {"exe", "old.exe"}}}},
                         {"game", ""}};

// A page's run that ends when asked to stop.
class StoppableRun : public QThread {
    Q_OBJECT
public:
    std::atomic<bool> stopped{false};
    Q_INVOKABLE void stop() { stopped = true; }

protected:
    void run() override {
        while (!stopped) msleep(5);
    }
};

// A page's run that hears cancel but does not end for a long while.
class StubbornRun : public QThread {
    Q_OBJECT
public:
    std::atomic<bool> cancelled{false};
    std::atomic<bool> release{false};
    Q_INVOKABLE void cancel() { cancelled = true; }

protected:
    void run() override {
        while (!release) msleep(5);
    }
};

// A plain background job without stop or cancel.
class PlainJob : public QThread {
protected:
    void run() override { msleep(50); }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    std::unique_ptr<Settings> m_settings;
    int m_relaunches = 0;

    std::unique_ptr<MainWindow> make(const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}}) {
        auto w = std::make_unique<MainWindow>(*m_settings, session);
        w->relaunch = [this] { ++m_relaunches; };
        return w;
    }
    template <typename T> static T* page(MainWindow& w, const char* key) { return qobject_cast<T*>(w.pages.value(key)); }
    // Lets the window's catalogue run finish so nothing of it outlives the test's machine.
    static void settle(MainWindow& w) { QTRY_VERIFY_WITH_TIMEOUT(w._info && !w._info->isRunning(), 15000); }

private slots:
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        m_settings = std::make_unique<Settings>();
        m_relaunches = 0;
        theme::apply_motion(false);
    }
    void cleanup() {
        m_settings.reset();
        m_pc.reset();
    }

    void pages_in_key_order() {
        auto w = make();
        QCOMPARE(PAGE_KEYS(), (QStringList{"dashboard", "optimize", "liveboost", "debloat", "toolbox", "tweaks",
                                           "settings", "health", "recovery"}));
        QCOMPARE(w->stack->count(), PAGE_KEYS().size());
        for (int i = 0; i < PAGE_KEYS().size(); ++i) {
            QCOMPARE(w->stack->widget(i)->objectName(), PAGE_KEYS().at(i));
            QCOMPARE(w->pages.value(PAGE_KEYS().at(i)), w->stack->widget(i));
        }
        QVERIFY(page<DashboardPage>(*w, "dashboard"));
        QVERIFY(page<RecoveryPage>(*w, "recovery"));
        QCOMPARE(w->current_page(), QStringLiteral("dashboard"));
        w->navigate("nowhere");
        QCOMPARE(w->current_page(), QStringLiteral("dashboard"));
        w->ctx->go("recovery");
        QCOMPARE(w->current_page(), QStringLiteral("recovery"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Zelto"));
        QCOMPARE(w->minimumSize(), QSize(1060, 720));
        QCOMPARE(w->size(), QSize(1240, 800));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w->ctx->liveboost);
        QCOMPARE(w->ctx->parent(), w.get());
    }

    // The cached catalogue reaches the pages at once; the engine's info then replaces it,
    // annotated, and becomes the new cache.
    void catalogue_cache_then_engine_info() {
        set_knobs(*m_pc, {{"version", "7.7.7"}, {"hang", 0.8}});
        cache_save(CACHED);
        auto w = make();
        auto* optimize = page<OptimizePage>(*w, "optimize");
        auto* dashboard = page<DashboardPage>(*w, "dashboard");
        QVERIFY(w->ctx->catalog.isEmpty());
        QTRY_COMPARE(optimize->catalog().size(), 1);
        QCOMPARE(w->ctx->catalog.size(), 1);
        QCOMPARE(w->ctx->catalog.at(0)["id"].toString(), QStringLiteral("cached_only"));
        QVERIFY(w->ctx->catalog.at(0).toObject().contains("tier"));
        QCOMPARE(w->ctx->engine_version, QStringLiteral("0.9-cached"));
        QCOMPARE(dashboard->games().size(), 1);
        QCOMPARE(dashboard->history_reads(), 1);
        QCOMPARE(page<TweaksPage>(*w, "tweaks")->catalog.size(), 1);
        QCOMPARE(page<RecoveryPage>(*w, "recovery")->catalogues(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(optimize->catalog().size() > 10, 15000);
        QVERIFY(w->ctx->catalog.size() > 10);
        for (const QJsonValue& entry : w->ctx->catalog) QVERIFY(entry.toObject().contains("tier_word"));
        QCOMPARE(w->ctx->engine_version, QStringLiteral("7.7.7"));
        QCOMPARE(dashboard->history_reads(), 2);
        QCOMPARE(page<TweaksPage>(*w, "tweaks")->catalog.size(), w->ctx->catalog.size());
        QCOMPARE(page<RecoveryPage>(*w, "recovery")->catalogues(), 2);
        const auto cache = cache_load();
        QVERIFY(cache);
        QCOMPARE(cache->value("version").toString(), QStringLiteral("7.7.7"));
        QCOMPARE(cache->value("tweaks").toArray().size(), w->ctx->catalog.size());
        QVERIFY(cache->value("tweaks").toArray().at(0).toObject().contains("tier"));
        settle(*w);
    }

    // No info event: the cached catalogue stays and the cache is not touched.
    void failed_info_keeps_the_cache() {
        set_knobs(*m_pc, {{"error", "the engine could not start"}});
        cache_save(CACHED);
        const QByteArray before = *read_bytes(CACHE_FILE());
        auto w = make();
        settle(*w);
        QTest::qWait(50);
        auto* optimize = page<OptimizePage>(*w, "optimize");
        QCOMPARE(optimize->catalog().size(), 1);
        QCOMPARE(w->ctx->catalog.size(), 1);
        QCOMPARE(w->ctx->engine_version, QStringLiteral("0.9-cached"));
        QCOMPARE(*read_bytes(CACHE_FILE()), before);
    }

    void info_without_a_version_keeps_the_old_one() {
        set_knobs(*m_pc, {{"version", ""}});
        cache_save(CACHED);
        auto w = make();
        auto* optimize = page<OptimizePage>(*w, "optimize");
        QTRY_VERIFY_WITH_TIMEOUT(optimize->catalog().size() > 10, 15000);
        QVERIFY(w->ctx->catalog.size() > 10);
        QCOMPARE(w->ctx->engine_version, QStringLiteral("0.9-cached"));
        settle(*w);
    }

    void tray_hint_once_data() {
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<int>("shown");
        QTest::newRow("tray messages on") << true << 1;
        QTest::newRow("tray messages off") << false << 0;
    }
    void tray_hint_once() {
        QFETCH(bool, notifications);
        QFETCH(int, shown);
        m_settings->set("tray_notifications", notifications);
        auto w = make();
        QSignalSpy messages(w.get(), &MainWindow::tray_message);
        w->_notify_tray_once();
        w->show();
        w->_hide_to_tray();
        w->close();
        QCOMPARE(messages.count(), shown);
        if (shown) {
            QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Zelto is still running"));
            QCOMPARE(messages.at(0).at(1).toString(),
                     QStringLiteral("Zelto stays in the tray. Right-click its icon to open or quit."));
        }
        QCOMPARE(m_settings->flag("tray_hint_shown"), notifications);
        settle(*w);
    }

    void close_hides_or_quits_data() {
        QTest::addColumn<bool>("close_to_tray");
        QTest::newRow("to the tray") << true;
        QTest::newRow("quits") << false;
    }
    void close_hides_or_quits() {
        QFETCH(bool, close_to_tray);
        m_settings->set("close_to_tray", close_to_tray);
        auto w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSignalSpy messages(w.get(), &MainWindow::tray_message);
        w->close();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->quitting(), !close_to_tray);
        QCOMPARE(messages.count(), close_to_tray ? 1 : 0);
        QCOMPARE(w->monitor->_t->isActive(), false);
        if (close_to_tray) {
            // "Quit Zelto" ends the program all the same, from the hidden window.
            w->quit_app();
            QVERIFY(w->quitting());
        }
        QVERIFY(!w->tray->isVisible());
        settle(*w);
    }

    // Shutdown stops each page's run and job: stop() where there is one, else cancel(), and
    // waits a bounded time for a run that does not end.
    void shutdown_stops_page_runs() {
        auto w = make();
        settle(*w);
        StoppableRun stoppable;
        StubbornRun stubborn;
        PlainJob plain;
        stoppable.start();
        stubborn.start();
        plain.start();
        w->pages.value("optimize")->keep_runner(&stoppable);
        w->pages.value("recovery")->keep_runner(&stubborn);
        w->pages.value("debloat")->keep_worker(&plain);
        w->show();
        QVERIFY(w->monitor->_t->isActive());
        w->_shutdown();
        QVERIFY(stoppable.stopped);
        QVERIFY(stoppable.isFinished());
        QVERIFY(plain.isFinished());
        QVERIFY(stubborn.cancelled);
        QVERIFY(stubborn.isRunning()); // left to the process exit
        QVERIFY(!w->monitor->_t->isActive());
        QVERIFY(!w->monitor->_lt->isActive());
        QVERIFY(!w->tray->isVisible());
        stubborn.release = true;
        QVERIFY(stubborn.wait(5000));
    }

    // A page's engine run is stopped through the runner itself.
    void shutdown_stops_an_engine_run() {
        set_knobs(*m_pc, {{"hang", 30}});
        auto w = make();
        QTRY_VERIFY(w->_info);
        auto* run = new EngineRunner("health", EngineOptions{.parent = w.get()});
        w->pages.value("health")->keep_runner(run);
        run->start();
        QTRY_VERIFY(run->isRunning());
        QTest::qWait(200);
        w->_shutdown();
        QVERIFY(run->isFinished());
        QVERIFY(w->_info->isFinished());
    }

    void restart_runs_once() {
        auto w = make();
        settle(*w);
        w->restart_app();
        w->restart_app();
        QCOMPARE(m_relaunches, 1);
        QVERIFY(w->quitting());
    }

    void sign_out_deletes_the_session() {
        save_session({{"provider", "google"}, {"id", "9"}, {"name", "Bo"}});
        QVERIFY(exists(SESSION_FILE()));
        auto w = make({{"provider", "google"}, {"id", "9"}, {"name", "Bo"}});
        settle(*w);
        w->ctx->sign_out();
        QVERIFY(!exists(SESSION_FILE()));
        QCOMPARE(m_relaunches, 1);
    }

    // Hidden until first shown: no statistics, no pace timer; shown: both run; hidden again:
    // both stop.
    void pacing_follows_the_window() {
        auto w = make();
        QVERIFY(w->in_background());
        QVERIFY(!w->monitor->_t->isActive());
        QVERIFY(!w->_pace->isActive());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->in_background());
        QVERIFY(w->monitor->_t->isActive());
        QVERIFY(w->monitor->_lt->isActive());
        QVERIFY(w->_pace->isActive());
        QVERIFY(!w->monitor->idle());
        w->_hide_to_tray();
        QVERIFY(w->in_background());
        QVERIFY(!w->monitor->_t->isActive());
        QVERIFY(!w->_pace->isActive());
        w->_restore();
        QVERIFY(w->isVisible());
        QVERIFY(w->monitor->_t->isActive());
        settle(*w);
    }

    void minimise_hides_to_the_tray_data() {
        QTest::addColumn<bool>("minimize_to_tray");
        QTest::newRow("to the tray") << true;
        QTest::newRow("stays minimised") << false;
    }
    void minimise_hides_to_the_tray() {
        QFETCH(bool, minimize_to_tray);
        m_settings->set("minimize_to_tray", minimize_to_tray);
        auto w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->showMinimized();
        QTRY_VERIFY(w->in_background());
        QTest::qWait(20);
        QCOMPARE(w->isVisible(), !minimize_to_tray);
        QVERIFY(!w->monitor->_t->isActive());
        w->_restore();
        QVERIFY(!w->isMinimized());
        QVERIFY(w->monitor->_t->isActive());
        settle(*w);
    }

    void tray_menu_and_live_boost_entry() {
        auto w = make();
        QStringList texts;
        for (QAction* a : w->tray_menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(texts, (QStringList{"Open Zelto", "Boost now", "Live Boost", "-", "Restart Zelto", "Quit Zelto"}));
        QCOMPARE(w->tray->toolTip(), QStringLiteral("Zelto"));
        emit w->tray_menu->aboutToShow();
        QCOMPARE(w->act_live->text(), QStringLiteral("Arm Live Boost"));
        // Off: the entry opens the Live Boost page, where a game is picked.
        w->act_live->trigger();
        QVERIFY(w->isVisible());
        QCOMPARE(w->current_page(), QStringLiteral("liveboost"));
        w->navigate("dashboard");
        w->tray_menu->actions().at(1)->trigger();
        QCOMPARE(w->current_page(), QStringLiteral("optimize"));
        settle(*w);
    }

    void refresh_history_restamps_the_watchdog() {
        auto w = make();
        settle(*w);
        auto* dashboard = page<DashboardPage>(*w, "dashboard");
        const int reads = dashboard->history_reads();
        w->refresh_history();
        QCOMPARE(dashboard->history_reads(), reads + 1);
        QVERIFY(m_settings->object("watchdog").value("last").toDouble() > 0);
        QVERIFY(!m_settings->object("watchdog").contains("found"));
    }

    // The Settings page's button asks through the window; this copy names no update server.
    void manual_update_check_without_a_server() {
        auto w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->check_for_updates(true);
        QStringList texts;
        for (Toast* t : Toast::standing(w.get())) texts << t->text();
        QCOMPARE(texts, QStringList{"No update server is configured for this copy."});
        settle(*w);
    }

    // A picture of the window for a person to look at: the build folder's mainwindow.png.
    void renders_to_a_picture() {
        cache_save(CACHED);
        auto w = make({{"name", "Ada Lovelace"}, {"id", "7"}});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::qWait(200);
        QVERIFY(w->grab().save(testing::bin_dir() + "/mainwindow.png"));
        w->rail->toggle_expanded();
        w->navigate("tweaks");
        QTest::qWait(50);
        QVERIFY(w->grab().save(testing::bin_dir() + "/mainwindow_open.png"));
        settle(*w);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
