// The main window: its page stack, the catalogue load against the stand-in engine, the tray,
// closing, pacing, restart and the shutdown of what the pages run.
#include "app/config.h"
#include "app/engine.h"
#include "app/games.h"
#include "app/health_view.h"
#include "app/history.h"
#include "app/liveboost.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/liveboost/hero.h"
#include "app/pages/liveboost/page.h"
#include "app/pages/liveboost_tile.h"
#include "app/pages/optimize.h"
#include "app/pages/recovery_view.h"
#include "app/pages/settings.h"
#include "app/pages/summary_cards.h"
#include "app/pages/tweaks.h"
#include "app/programs.h"
#include "app/session.h"
#include "app/shared.h"
#include "app/startup.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/uninstaller/quarantine.h"
#include "app/version.h"
#include "app/watchdog.h"
#include "app/widgets/modal.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "testlib/dialogs.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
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

const QJsonObject CACHED{
    {"t", "info"},
    {"version", "0.9-cached"},
    {"tweaks", QJsonArray{QJsonObject{{"id", "cached_only"}, {"name", "Cached"}, {"cat", "Performance"}}}},
    {"games", QJsonArray{QJsonObject{{"name", "Old Game"}, {"exe", "old.exe"}}}},
    {"game", ""}};

const char* const DEFAULT_GPU = "NVIDIA GeForce RTX 4070=32.0.15.6094@8-14-2024;";

double now() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// A Boost of the Performance tweaks by the stand-in engine, with administrator rights so it
// runs inline; it leaves the Boost marker and the backup the drift check compares against.
void boost(const testing::TempMachine& pc) {
    pc.edit([](QJsonObject& d) { d["admin"] = true; });
    EngineOptions o;
    o.categories = QStringList{"Performance"};
    o.skip_rp = true;
    EngineRunner runner("boost", std::move(o));
    QSignalSpy done(&runner, &EngineRunner::done);
    runner.start();
    QVERIFY(done.wait(60000));
    QVERIFY(runner.wait(10000));
    QVERIFY(boost_marker().has_value());
}

// Windows puts hardware-accelerated GPU scheduling back: one tweak of the Boost is undone.
void undo_hags() {
    platform::reg_write(platform::RegHive::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode",
                        platform::RegValue::dword(1));
}

bool mutex_taken() {
    return platform::create_mutex(INSTANCE_MUTEX_NAME).already_exists;
}

// A page's run that ends when asked to stop.
class StoppableRun : public QThread {
    Q_OBJECT
public:
    std::atomic<bool> stopped{false};
    Q_INVOKABLE void stop() { stopped = true; }

protected:
    void run() override {
        while (!stopped)
            msleep(5);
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
        while (!release)
            msleep(5);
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
        // A desktop with a tray, unless a test says otherwise.
        w->tray_available = [] { return true; };
        return w;
    }
    template <typename T> static T* page(MainWindow& w, const char* key) {
        return qobject_cast<T*>(w.pages.value(key));
    }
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
        QCOMPARE(PAGE_KEYS(), (QStringList{"dashboard", "optimize", "liveboost", "debloat", "toolbox",
                                           "tweaks", "settings", "health", "recovery"}));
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

    // Only the page in view is made at the start; the others make their content when first shown,
    // and show then what the window handed them while they had none.
    void pages_made_when_first_shown() {
        auto w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* optimize = page<OptimizePage>(*w, "optimize");
        QTRY_VERIFY_WITH_TIMEOUT(optimize->catalog().size() > 10, 15000);
        settle(*w);
        auto* dashboard = page<DashboardPage>(*w, "dashboard");
        QVERIFY(dashboard->built());
        QVERIFY(dashboard->ez_view && !dashboard->advanced_view);
        for (const QString& key : PAGE_KEYS())
            if (key != "dashboard") QVERIFY2(!w->pages.value(key)->built(), qPrintable(key));
        QVERIFY(optimize->findChildren<QWidget*>().isEmpty());

        for (const QString& key : PAGE_KEYS()) {
            w->navigate(key);
            QVERIFY2(w->pages.value(key)->built() && w->pages.value(key)->isVisible(), qPrintable(key));
        }
        const int size = int(w->ctx->catalog.size());
        auto* tweaks = page<TweaksPage>(*w, "tweaks");
        // The first cards come with the page, the others a few at a time right after.
        QVERIFY(!tweaks->cards.isEmpty());
        QTRY_COMPARE(tweaks->cards.size(), size);
        QVERIFY(tweaks->summary_label()->text().contains(QString("of %1 tweaks enabled").arg(size)));
        QVERIFY(optimize->count_line->text().endsWith("categories"));
        // The target games' rows come after the page's first frame; a run started before then
        // still runs for every game.
        QCOMPARE(optimize->selected_games().size(), w->ctx->games.size());
        QCOMPARE(optimize->targets->rows().size(), w->ctx->games.size());
        QCOMPARE(page<RecoveryPage>(*w, "recovery")->catalog, w->ctx->catalog);
        // The stack keeps its order whatever was made first.
        for (int i = 0; i < PAGE_KEYS().size(); ++i)
            QCOMPARE(w->stack->widget(i)->objectName(), PAGE_KEYS().at(i));
    }

    // The tray icon comes once the window's first frame is out, or at once for a start in the tray.
    void tray_icon_after_the_first_frame() {
        auto w = make();
        QVERIFY(!w->tray->isVisible());
        w->open(false);
        QVERIFY(!w->tray->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_VERIFY(w->tray->isVisible());
        settle(*w);
        auto hidden = make();
        hidden->open(true);
        QVERIFY(hidden->tray->isVisible());
        QVERIFY(!hidden->isVisible());
        settle(*hidden);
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
        QCOMPARE(w->ctx->games.size(), 1);
        // The cached catalogue's refresh; the page's own first read 300 ms after its build may
        // have come too.
        QVERIFY(dashboard->history_reads() == 1 || dashboard->history_reads() == 2);
        QCOMPARE(page<TweaksPage>(*w, "tweaks")->catalog.size(), 1);
        QCOMPARE(page<RecoveryPage>(*w, "recovery")->catalogues(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(optimize->catalog().size() > 10, 15000);
        QVERIFY(w->ctx->catalog.size() > 10);
        for (const QJsonValue& entry : w->ctx->catalog)
            QVERIFY(entry.toObject().contains("tier_word"));
        QCOMPARE(w->ctx->engine_version, QStringLiteral("7.7.7"));
        QCOMPARE(dashboard->history_reads(), 3); // the cache's, the page's own and the engine's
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

    // An engine that gives no answer (a PC with a missing or broken engine, Wine's PowerShell):
    // every page that waited on a run says, once the run has ended, that it did not answer; the
    // start-up run itself says nothing (no toast, no dialog).
    void every_page_says_when_the_engine_gave_no_answer_data() {
        QTest::addColumn<QString>("standin");
        QTest::addColumn<QString>("undo_line");
        QTest::newRow("exits 0 with no output") << "silent"
                                                << "The undo did not finish.";
        QTest::newRow("prints half an event") << "half"
                                              << "The undo did not finish.";
        QTest::newRow("prints an error") << "error"
                                         << "The undo did not finish: The engine is broken.";
        QTest::newRow("is missing") << "missing"
                                    << "The undo did not finish.";
    }
    void every_page_says_when_the_engine_gave_no_answer() {
        QFETCH(QString, standin);
        QFETCH(QString, undo_line);
        m_pc->edit([](QJsonObject& d) { d["admin"] = true; }); // the undo runs inline too
        m_settings->set("ask_before_revert", false);
        if (standin == "silent" || standin == "half") {
            QJsonArray lines;
            if (standin == "half")
                lines.append(QJsonObject{{"text", "@@ZE {\"t\":\"info\",\"twe"}, {"newline", false}});
            const QString file = m_pc->file("transcript.json");
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(QJsonObject{{"lines", lines}, {"exit_code", 0}}).toJson());
            f.close();
            set_knobs(*m_pc, {{"transcript", file}});
        } else if (standin == "error") {
            set_knobs(*m_pc, {{"error", "The engine is broken."}});
        }
        // The program links the simulated PC's tools again whenever it chooses the PC, so a
        // missing engine is taken away again before each run.
        const auto take_away = [&] {
            if (standin == "missing" && QFile::exists(host_path(powershell_exe())))
                QVERIFY(QFile::remove(host_path(powershell_exe())));
        };
        take_away();
        _apply_app_style(*qApp, *m_settings);
        auto w = make();
        w->resize(1280, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        settle(*w);
        QTRY_VERIFY_WITH_TIMEOUT(w->ctx->engine_silent, 15000);
        // The start-up run is silent about it.
        QVERIFY(Toast::standing(w.get()).isEmpty());
        QVERIFY(w->findChildren<Modal*>().isEmpty());
        const auto picture = [&](const QString& key) {
            QVERIFY_PICTURE(w.get(), "engine_" + standin + "_" + key + ".png");
        };

        w->navigate("optimize");
        auto* optimize = page<OptimizePage>(*w, "optimize");
        QTRY_COMPARE(optimize->count_line->text(),
                     QStringLiteral("The engine did not answer, so there are no tweaks to count."));
        QCOMPARE(optimize->targets->line()->text(),
                 QStringLiteral("The engine did not answer, so Zelto could not look for your games."));
        picture("optimize");

        w->navigate("tweaks");
        auto* tweaks = page<TweaksPage>(*w, "tweaks");
        QTRY_COMPARE(tweaks->summary_label()->text(),
                     QStringLiteral("The engine did not answer, so there are no tweaks to show."));
        // "Enable all" over no tweaks enables nothing, and says so.
        m_settings->set("skip_tweaks", QJsonArray{"kept"});
        {
            testing::ToastLog log(w.get());
            tweaks->enable_all_button()->click();
            QCOMPARE(log.seen(),
                     QStringList{"warn: The engine did not answer, so there are no tweaks to enable."});
        }
        QCOMPARE(m_settings->list("skip_tweaks"), QStringList{"kept"});
        for (Toast* t : Toast::standing(w.get()))
            t->dismiss();
        picture("tweaks");

        w->navigate("settings");
        auto* settings = page<SettingsPage>(*w, "settings");
        QTRY_COMPARE(settings->engine_label()->text(), QStringLiteral("No answer from the engine"));
        picture("settings");

        w->navigate("recovery");
        auto* recovery = page<RecoveryPage>(*w, "recovery");
        QTRY_VERIFY(recovery->one_way_list() && recovery->one_way_list()->count() == 1);
        auto* one_way = qobject_cast<QLabel*>(recovery->one_way_list()->itemAt(0)->widget());
        QVERIFY(one_way);
        QCOMPARE(one_way->text(),
                 QStringLiteral("The engine did not answer, so this list could not be read."));
        take_away();
        recovery->undo_all_button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->ctx->is_busy(), 30000);
        QTRY_COMPARE(recovery->status_label()->text(), undo_line);
        picture("recovery");

        w->navigate("health");
        auto* health = page<HealthPage>(*w, "health");
        take_away();
        health->run();
        QTRY_VERIFY_WITH_TIMEOUT(!w->ctx->is_busy(), 30000);
        QTRY_VERIFY(health->status->isVisible());
        QCOMPARE(health->status->text(), QStringLiteral("The check ended without a result. Nothing new was "
                                                        "stored; run it again to try once more."));
        QCOMPARE(health->empty_title->text(), QStringLiteral("The check did not finish"));
        QVERIFY(health->empty->isVisible());
        picture("health");
        settle(*w);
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
        for (QAction* a : w->tray_menu->actions())
            texts << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(texts,
                 (QStringList{"Open Zelto", "Boost now", "Live Boost", "-", "Restart Zelto", "Quit Zelto"}));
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

    // At every start, off the UI thread: a record an interrupted quarantine left is finished, and
    // records older than the kept days go.
    void start_finishes_and_purges_the_quarantine() {
        m_settings->set("quarantine_days", 7);
        write_bytes("C:\\Old\\x.txt", "x", false);
        App app;
        app.name = "Old App";
        const QJsonObject old = quarantine(app, {{"folder", "C:\\Old", "", true, 0, 0}});
        const QString old_dir = path_join(quarantine_dir(), old.value("id").toString());
        QJsonObject m = read_json(path_join(old_dir, "manifest.json"), false)->toObject();
        m["when"] = QDateTime::currentDateTimeUtc().addDays(-8).toString(Qt::ISODate);
        QVERIFY(write_bytes(path_join(old_dir, "manifest.json"), QJsonDocument(m).toJson(), true));
        app.name = "Cut Short";
        const QJsonObject cut = quarantine(app, {});
        const QString cut_dir = path_join(quarantine_dir(), cut.value("id").toString());
        m = read_json(path_join(cut_dir, "manifest.json"), false)->toObject();
        m["unfinished"] = "quarantine";
        QVERIFY(write_bytes(path_join(cut_dir, "manifest.json"), QJsonDocument(m).toJson(), true));
        QCOMPARE(records().size(), 1);

        auto w = make();
        QTRY_VERIFY_WITH_TIMEOUT(!exists(old_dir), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 15000);
        QCOMPARE(records().first().value("app").toString(), QStringLiteral("Cut Short"));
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
        for (Toast* t : Toast::standing(w.get()))
            texts << t->text();
        QCOMPARE(texts, QStringList{"No update server is configured for this copy."});
        settle(*w);
    }

    // The desktop's own answer is the default; the offscreen platform has no tray.
    void tray_availability_asks_the_desktop() {
        auto w = std::make_unique<MainWindow>(*m_settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        w->relaunch = [] {};
        QCOMPARE(w->has_tray(), QSystemTrayIcon::isSystemTrayAvailable());
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) QVERIFY(!w->has_tray());
        settle(*w);
    }

    // Without a tray nothing hides the window where nobody could bring it back: closing quits,
    // minimising only minimises, a start "in the tray" shows the window and a game in front
    // does not hide it.
    void without_a_tray_nothing_hides_the_window_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<int>("hints");
        QTest::newRow("close, tray") << "close" << true << false << false << 1;
        QTest::newRow("close, no tray") << "close" << false << false << true << 0;
        QTest::newRow("minimise, tray") << "minimise" << true << false << false << 1;
        QTest::newRow("minimise, no tray") << "minimise" << false << true << false << 0;
        QTest::newRow("start in the tray, tray") << "start hidden" << true << false << false << 1;
        QTest::newRow("start in the tray, no tray") << "start hidden" << false << true << false << 0;
        QTest::newRow("start shown, no tray") << "start shown" << false << true << false << 0;
        QTest::newRow("game in front, tray") << "game" << true << false << false << 1;
        QTest::newRow("game in front, no tray") << "game" << false << true << false << 0;
    }
    void without_a_tray_nothing_hides_the_window() {
        QFETCH(QString, action);
        QFETCH(bool, tray);
        QFETCH(bool, visible);
        QFETCH(bool, quits);
        QFETCH(int, hints);
        auto w = make();
        w->tray_available = [tray] { return tray; };
        QSignalSpy messages(w.get(), &MainWindow::tray_message);
        if (action.startsWith("start")) {
            w->open(action == "start hidden");
        } else {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
        if (action == "close") {
            w->close();
        } else if (action == "minimise") {
            w->showMinimized();
            QTRY_VERIFY(w->in_background());
            QTest::qWait(20); // the hide comes at the next turn of the event loop
            if (!tray) QVERIFY(w->isMinimized());
        } else if (action == "game") {
            // What the pace check and Live Boost do when its game comes to the front.
            w->_hide_to_tray();
        }
        QCOMPARE(w->isVisible(), visible);
        QCOMPARE(w->quitting(), quits);
        QCOMPARE(messages.count(), hints);
        QCOMPARE(m_settings->flag("tray_hint_shown"), hints > 0);
        if (!visible || w->isMinimized()) QVERIFY(w->in_background());
        settle(*w);
    }

    // The whole start: the cached catalogue at once, then the engine's info hands catalogue,
    // games and version to the pages in order; 1.5 s later the drift check runs when one is
    // due, and a result with an undone tweak reaches the Dashboard and, while hidden, the tray.
    void start_up_with_the_drift_check_data() {
        QTest::addColumn<QJsonObject>("stamped");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("reason"); // empty: no check is due
        const QJsonObject fresh{{"windows", "22631.4460"}, {"gpu", DEFAULT_GPU}, {"last", now() - 60}};
        auto with = [&](const char* key, const QJsonValue& v) {
            QJsonObject o = fresh;
            o[key] = v;
            return o;
        };
        QTest::newRow("Windows build changed")
            << with("windows", "22631.4317") << false << "Windows updated (22631.4317 to 22631.4460)";
        QTest::newRow("graphics driver changed")
            << with("gpu", "NVIDIA GeForce RTX 4070=31.0.15.5222@3-1-2024;") << false
            << "the graphics driver changed";
        QTest::newRow("never checked") << QJsonObject() << false << "the first check on this PC";
        QTest::newRow("older than a day") << with("last", now() - EVERY - 120) << false << "the daily check";
        QTest::newRow("not due") << fresh << false << "";
        QTest::newRow("never checked, window shown") << QJsonObject() << true << "the first check on this PC";
    }
    void start_up_with_the_drift_check() {
        QFETCH(QJsonObject, stamped);
        QFETCH(bool, shown);
        QFETCH(QString, reason);
        boost(*m_pc);
        if (QTest::currentTestFailed()) return;
        undo_hags();
        QVERIFY(m_pc->set_knobs({{"version", "7.7.7"}, {"hang", 0.8}}));
        m_settings->set("onboarded", true);
        m_settings->set("notes_seen", QString::fromLatin1(APP_VERSION));
        if (!stamped.isEmpty()) m_settings->set("watchdog", stamped);
        const QJsonObject before = state(*m_settings);
        cache_save(CACHED);

        auto w = make();
        auto* optimize = page<OptimizePage>(*w, "optimize");
        auto* tweaks = page<TweaksPage>(*w, "tweaks");
        auto* recovery = page<RecoveryPage>(*w, "recovery");
        auto* dashboard = page<DashboardPage>(*w, "dashboard");
        // What the window hands the Dashboard, in order; by then the Optimize, Tweaks and
        // Recovery pages already hold the catalogue, and the Context what the pages read.
        QStringList calls;
        connect(dashboard, &DashboardPage::called, dashboard, [&](const QString& op) {
            calls << op;
            if (op == "set_games") {
                QCOMPARE(recovery->catalogues(), calls.count("set_games"));
                QCOMPARE(optimize->catalog().size(), w->ctx->catalog.size());
                QCOMPARE(tweaks->catalog.size(), w->ctx->catalog.size());
                QCOMPARE(recovery->catalog.size(), w->ctx->catalog.size());
            }
        });
        QSignalSpy messages(w.get(), &MainWindow::tray_message);
        if (shown) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
        const QStringList hooks{"set_games", "refresh_history"};

        // The cache, at once: before the engine has said anything.
        QTRY_VERIFY(w->_info);
        QCOMPARE(calls, hooks);
        QCOMPARE(w->ctx->engine_version, QStringLiteral("0.9-cached"));
        QCOMPARE(optimize->catalog().size(), 1);

        // The info event: right after it the drift check waits its 1.5 s, nothing runs yet.
        bool waited = false;
        connect(w->_info, &EngineRunner::event, w->_info, [&](const QJsonObject& e) {
            if (e.value("t").toString() != "info") return;
            waited = w->_drift_due->isActive() && w->_drift_due->interval() == 1500 &&
                     !w->_drift->running() && w->_drift->reason().isEmpty();
        });
        // The window's own slot may run before this test's: wait for the test's to have run too.
        QTRY_VERIFY_WITH_TIMEOUT(w->ctx->engine_version == "7.7.7", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(waited, 15000);
        QCOMPARE(calls, hooks + hooks);
        QVERIFY(w->ctx->catalog.size() > 10);
        QCOMPARE(w->ctx->games, cache_load()->value("games").toArray());

        QTRY_VERIFY_WITH_TIMEOUT(!w->_drift_due->isActive(), 10000);
        QCOMPARE(w->_drift->reason(), reason);
        if (reason.isEmpty()) {
            QVERIFY(!w->_drift->running());
            QVERIFY(w->_drift->findChildren<EngineRunner*>().isEmpty());
            QCOMPARE(state(*m_settings), before);
            QCOMPARE(calls, hooks + hooks);
            QVERIFY(messages.isEmpty());
            settle(*w);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->drift->ids.isEmpty(), 60000);
        QCOMPARE(dashboard->drift->ids, QStringList{"p2"});
        QVERIFY(!dashboard->drift->isHidden());
        QCOMPARE(calls, hooks + hooks + QStringList{"show_drift"});
        QTRY_VERIFY_WITH_TIMEOUT(!w->_drift->running(), 30000);
        QCOMPARE(state(*m_settings).value("found").toInt(), 1);
        QCOMPARE(zelto::due(*m_settings), QString());
        QStringList trays;
        for (const auto& m : messages)
            trays << m.at(0).toString() + " | " + m.at(1).toString();
        QCOMPARE(trays, shown ? QStringList() : QStringList{drift_title(1) + " | " + drift_text(reason)});
        settle(*w);
    }

    // A restart ends what runs first, then frees the single-instance mutex, and only then starts
    // the fresh copy: the real program, which claims the mutex and answers show requests.
    void restart_frees_the_mutex_for_the_fresh_copy() {
        QVERIFY(m_pc->set_knobs({{"hang", 30}}));
        QVERIFY(_claim_single_instance()); // this process plays the running copy
        auto w = make();
        QTRY_VERIFY(w->_info && w->_info->isRunning());
        QProcess fresh;
        bool free_then = false, stopped_then = false;
        w->relaunch = [&] {
            ++m_relaunches;
            free_then = !mutex_taken();
            stopped_then = w->_info->isFinished() && !w->tray->isVisible();
            m_pc->set_knobs({});
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ZELTO_DEV", "1");
            fresh.setProcessEnvironment(env);
            fresh.start(testing::bin_dir() + "/src/zelto", {});
        };
        w->restart_app();
        QCOMPARE(m_relaunches, 1);
        QVERIFY(free_then);
        QVERIFY(stopped_then);
        QVERIFY(fresh.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(mutex_taken(), 15000);
        QVERIFY(!_claim_single_instance());
        QVERIFY(_ask_running_copy_to_show(10000));
        QCOMPARE(fresh.state(), QProcess::Running);
        // Its catalogue run has ended before it is stopped, so nothing of it outlives the test.
        QTRY_VERIFY_WITH_TIMEOUT(exists(CACHE_FILE()), 30000);
        fresh.kill();
        QVERIFY(fresh.waitForFinished(5000));
    }

    // The game library is loaded 200 ms after the start, whether or not Live Boost is opened: the
    // Dashboard's tile shows its game, the controller holds it for Auto, games.json is written.
    // The engine's games reach the Optimize page's target list at the same time, ticked.
    void library_from_the_start() {
        QVERIFY(!exists(CACHE()));
        auto w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* live = page<LiveBoostPage>(*w, "liveboost");
        auto* dashboard = page<DashboardPage>(*w, "dashboard");
        QTRY_VERIFY_WITH_TIMEOUT(exists(CACHE()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(live->worker() && !live->worker()->isRunning(), 30000);
        QVERIFY(!live->built());
        const QList<Game> cached = zelto::load_cache();
        QVERIFY(cached.size() > 5);
        QCOMPARE(w->ctx->liveboost->library().size(), cached.size());
        QTRY_VERIFY(dashboard->liveboost && dashboard->liveboost->banner->game());
        QCOMPARE(dashboard->liveboost->banner->game()->key, live->game->key);
        QStringList engine_games;
        {
            QFile f(m_pc->file("machine.json"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            for (const QJsonValue g : QJsonDocument::fromJson(f.readAll())["games"].toArray())
                engine_games << g["path"].toString();
        }
        QVERIFY(engine_games.size() > 3);
        w->navigate("optimize");
        auto* optimize = page<OptimizePage>(*w, "optimize");
        QVERIFY(optimize && optimize->targets);
        QTRY_COMPARE_WITH_TIMEOUT(optimize->targets->selected(), engine_games, 30000);
        QVERIFY(optimize->targets->line()->isHidden());
        // Opening the page later shows that library at once, with the same game picked.
        w->navigate("liveboost");
        QVERIFY(live->built());
        QCOMPARE(live->library.size(), cached.size());
        QCOMPARE(live->hero->title->text(), display_name(*live->game));
        // A scan that found nothing replaces the cache: the tile has no game any more.
        w->navigate("dashboard");
        live->_got_library({});
        QVERIFY(exists(CACHE()));
        QVERIFY(zelto::load_cache().isEmpty());
        QTRY_VERIFY(!dashboard->liveboost->banner->game());
        settle(*w);
    }

    // A picture of the window for a person to look at: the build folder's mainwindow.png.
    void renders_to_a_picture() {
        // The look the program puts in place at its start, before any window.
        _apply_app_style(*qApp, *m_settings);
        cache_save(CACHED);
        auto w = make({{"name", "Ada Lovelace"}, {"id", "7"}});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::qWait(200);
        QVERIFY_PICTURE(w.get(), "mainwindow.png");
        w->rail->toggle_expanded();
        w->navigate("tweaks");
        auto* tweaks = qobject_cast<TweaksPage*>(w->pages.value("tweaks"));
        QVERIFY(tweaks);
        QTRY_VERIFY(!tweaks->laying_out()); // the cards come a few at a time after a rebuild
        QVERIFY_PICTURE(w.get(), "mainwindow_open.png");
        settle(*w);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
