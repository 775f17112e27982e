// The Live Boost page in the real main window on a simulated PC: the library scan after the page
// is built, picking a game on its cover, modes and single actions with their prompts, arming, a
// fake game starting and ending under the controller's watch, the timeline, the report with its
// history, the share card and the tray message; the Dashboard's tile showing the session.
#include "app/config.h"
#include "app/games.h"
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/liveboost_journal.h"
#include "app/liveboost_view.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/liveboost/hero.h"
#include "app/pages/liveboost/page.h"
#include "app/pages/liveboost/picker.h"
#include "app/pages/liveboost/report.h"
#include "app/pages/liveboost_tile.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testlib/dialogs.h"
#include "testlib/named_process.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>
#include <memory>

using namespace zelto;
using namespace zelto::live;

namespace {

// The fixture game: a program of the simulated PC's D: drive that Windows' game records name, under
// a file name of this test program's own (processes are the machine's, shared by parallel tests).
const QString GAME_EXE =
    QStringLiteral("D:\\Games\\Terraria\\PageGame-%1.exe").arg(QCoreApplication::applicationPid());
const QString GAME_NAME = QStringLiteral("Page Test Game");

void plant_game() {
    QFile::copy(host_path("D:\\Games\\Terraria\\Terraria.exe"), host_path(GAME_EXE));
    const std::string child = "System\\GameConfigStore\\Children\\9e4f1a53-6b7c-4d8e-a2f3-4b5c6d7e8f03";
    platform::reg_write(platform::RegHive::CurrentUser, child, "MatchedExeFullPath",
                        platform::RegValue::sz(GAME_EXE.toStdString()));
    platform::reg_write(platform::RegHive::CurrentUser, child, "TitleName",
                        platform::RegValue::sz(GAME_NAME.toStdString()));
}

QString log_text(LogView* log) {
    return log->toPlainText();
}

} // namespace

class TestLiveBoostPage : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_window;
    LiveBoostPage* m_page = nullptr;

    void open_window(const std::function<void(Settings&)>& prepare = {},
                     const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}}) {
        show_window(prepare, session);
        if (QTest::currentTestFailed()) return;
        m_window->navigate("liveboost");
        QTRY_VERIFY(m_page->isVisible());
        // The mode card and the later column come one turn after the page's first frame.
        QTRY_VERIFY(m_page->custom_btn->isVisible());
    }
    // The main window shown on the Dashboard, its Live Boost page not opened yet.
    void show_window(const std::function<void(Settings&)>& prepare = {},
                     const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}}) {
        m_settings = std::make_unique<Settings>();
        if (prepare) prepare(*m_settings);
        m_window = std::make_unique<MainWindow>(*m_settings, session);
        m_window->relaunch = [] {};
        m_window->tray_available = [] { return true; };
        m_page = qobject_cast<LiveBoostPage*>(m_window->pages.value("liveboost"));
        QVERIFY(m_page);
        m_window->resize(1280, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // The scan started after the page was built has ended and its library is shown.
    void wait_library() {
        QTRY_VERIFY_WITH_TIMEOUT(m_page->worker() && !m_page->worker()->isRunning(), 60000);
        QTRY_VERIFY(!m_page->picker->status->text().startsWith("Looking"));
    }
    CoverTile* tile_of(const QString& exe) {
        for (TileStrip* strip : {m_page->picker->top, m_page->picker->rest})
            for (CoverTile* t : strip->tiles)
                if (t->game.exe_name.compare(exe, Qt::CaseInsensitive) == 0) return t;
        return nullptr;
    }
    // Picks the fixture game with a click on its cover, opening the other games first.
    void pick_fixture() {
        CoverTile* tile = tile_of(path_name(GAME_EXE));
        QVERIFY(tile);
        if (!tile->isVisible()) {
            QTest::mouseClick(m_page->picker->more, Qt::LeftButton);
            QTRY_VERIFY(tile->isVisible());
        }
        QTest::mouseClick(tile, Qt::LeftButton);
        QVERIFY(m_page->game);
        QCOMPARE(m_page->game->exe, GAME_EXE);
    }
    void click_mode(const QString& key) {
        ModeTile* tile = m_page->mode_tiles.value(key);
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    }
    // The toasts standing, each as "<kind>: <text>".
    QStringList toasts() const { return testing::toasts(m_window.get()); }
    void picture(const QString& name) {
        QTest::qWait(250); // the toasts' slides
        QVERIFY_PICTURE(m_window.get(), name);
    }
    // The lower half of the page (timeline and report) in view, as the user scrolls to it.
    void picture_lower(const QString& name) {
        auto* area = m_page->findChild<QScrollArea*>();
        QVERIFY(area);
        area->ensureWidgetVisible(m_page->report, 0, 0);
        picture(name);
        area->verticalScrollBar()->setValue(0);
    }
    static QString path_name(const QString& path) { return path.mid(path.lastIndexOf('\\') + 1); }

private slots:
    void initTestCase() {
        theme::apply_motion(false);
        qApp->setStyleSheet(theme::stylesheet());
    }
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        plant_game();
    }
    void cleanup() {
        if (m_window) m_window->_shutdown();
        m_window.reset();
        m_settings.reset();
        m_pc.reset();
    }

    void a_whole_session();
    void first_load_and_pick_rules();
    void max_mode_and_the_cost_prompt();
    void adding_a_game();
    void background_apps_named_through_a_session();
    void sharing_without_a_session_and_guests();
    void nothing_found();
    void action_rows_come_with_the_list();
    void covers_and_timeline_follow_the_first_frame();
    void recovery_line();
};

void TestLiveBoostPage::a_whole_session() {
    open_window();
    // The scan started with the window, on the page's worker, whether or not the page was opened.
    QTRY_VERIFY(m_page->worker());
    wait_library();
    QVERIFY(!m_page->library.isEmpty());
    QVERIFY(m_page->game); // the first well-known game is picked without being remembered
    QCOMPARE(m_settings->text("liveboost_game"), QString());
    QCOMPARE(m_window->ctx->liveboost->library().size(), m_page->library.size());

    pick_fixture();
    QCOMPARE(m_settings->text("liveboost_game"), GAME_EXE.toLower());
    QCOMPARE(m_page->hero->title->text(), GAME_NAME);

    click_mode("light");
    QTRY_VERIFY(toasts().contains(QString("ok: Light mode for %1.").arg(GAME_NAME)));
    QVERIFY(m_page->mode_tiles.value("light")->is_accent());
    QCOMPARE(m_page->mode_chip->text(), QString("Light"));
    const int light = static_cast<int>(MODES().value("light").ids.size());
    QCOMPARE(m_page->custom_btn->text(), QString("Customize  (%1 of 14 on)").arg(light));

    // One action changed by hand: the mode turns Custom.
    if (m_page->action_list->isHidden()) QTest::mouseClick(m_page->custom_btn, Qt::LeftButton);
    QVERIFY(m_page->action_list->isVisible());
    QVERIFY(m_settings->flag("liveboost_custom_open"));
    live::ActionRow* look = m_page->_rows.value("sys_look");
    QVERIFY(look && look->toggle->isChecked());
    QTest::mouseClick(look->toggle, Qt::LeftButton);
    QCOMPARE(m_window->ctx->liveboost->profile(m_page->game).value("sys_look"), false);
    QCOMPARE(m_page->mode_chip->text(), QString("Custom"));
    QCOMPARE(m_page->custom_btn->text(), QString("Hide the list  (%1 of 14 on)").arg(light - 1));
    QCOMPARE(m_page->hero->changes_on->value->text(), QString("%1 of 14").arg(light - 1));
    QVERIFY(!m_page->mode_tiles.value("light")->is_accent());

    // Arm.
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QTRY_COMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), ARMED);
    QTRY_COMPARE(m_page->hero->chip->text(), QString("Armed"));
    QVERIFY(log_text(m_page->timeline).startsWith("Arming Live Boost for " + GAME_NAME));
    QVERIFY(!m_page->picker->isEnabled());
    QVERIFY(!look->toggle->isEnabled());
    QVERIFY(!m_page->mode_tiles.value("balanced")->isEnabled());
    QVERIFY(m_page->custom_btn->isEnabled());
    QCOMPARE(m_page->hero->side->currentIndex(), 1);
    picture("liveboost-page-armed.png");

    // The game starts.
    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->ctx->liveboost->snapshot().value("state").toString(), ACTIVE, 20000);
    QTRY_COMPARE(m_page->hero->chip->text(), QString("Active"));
    QCOMPARE(m_page->hero->ring->state(), ACTIVE);
    const double since = m_window->ctx->liveboost->snapshot().value("since").toDouble();
    // The session is long enough to have a report.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() / 1000.0 - since > 2.2, 10000);
    picture("liveboost-page-active.png");
    picture_lower("liveboost-page-active-timeline.png");
    const int lines = m_page->timeline->document()->blockCount();
    QVERIFY2(lines > 3, qPrintable(log_text(m_page->timeline)));

    // The game ends.
    QSignalSpy tray(m_window.get(), &MainWindow::tray_message);
    fake.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->report->has_report(), 20000);
    QTRY_VERIFY(log_text(m_page->timeline).contains("Session over: "));
    QTRY_COMPARE(tray.size(), 1);
    QCOMPARE(tray.first().at(0).toString(), QString("Live Boost: %1 finished").arg(GAME_NAME));
    QVERIFY(tray.first().at(1).toString().contains(" played  \u00b7  "));
    const QJsonObject last = m_window->ctx->liveboost->snapshot().value("report").toObject();
    QCOMPARE(m_page->report->values[0]->text(), fmt_duration(last.value("seconds").toDouble()));
    QCOMPARE(m_page->report->chart->rows().size(), 1);
    QCOMPARE(m_page->hero->sessions->value->text(), QString("1"));
    QCOMPARE(m_page->hero->last_session->value->text(), fmt_duration(last.value("seconds").toDouble()));
    // Still armed for the game's next start, and still locked.
    QCOMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), ARMED);
    QVERIFY(!m_page->picker->isEnabled());
    picture("liveboost-page-after.png");
    picture_lower("liveboost-page-after-report.png");

    // The share card, through a chooser of the test's own.
    QTemporaryDir out;
    QString offered;
    m_page->save_chooser = [&](QWidget*, const QString& caption, const QString& start,
                               const QString& filter) {
        offered = start;
        if (caption != "Save the share card" || filter != "PNG image (*.png)") return QString();
        return out.filePath("card.png");
    };
    QTest::mouseClick(m_page->report->share_button, Qt::LeftButton);
    QTRY_VERIFY(toasts().contains("ok: Share card saved."));
    QVERIFY(offered.endsWith("/Pictures/zelto-page-test-game.png"));
    QCOMPARE(QImage(out.filePath("card.png")).size(), QSize(1000, 560));
    const QString kept = QString(ZELTO_TEST_BIN_DIR) + "/liveboost-page-share-card.png";
    QFile::remove(kept); // copy never replaces a file
    QFile::copy(out.filePath("card.png"), kept);
    // A path that cannot be written.
    m_page->save_chooser = [&](QWidget*, const QString&, const QString&, const QString&) {
        return out.filePath("no/such/folder/card.png");
    };
    QTest::mouseClick(m_page->report->share_button, Qt::LeftButton);
    QTRY_VERIFY(toasts().contains("error: The share card could not be saved."));

    // Stop.
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QTRY_COMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), OFF);
    QTRY_VERIFY(m_page->picker->isEnabled());
    QVERIFY(log_text(m_page->timeline).contains("Stopping Live Boost"));
    QVERIFY(m_page->report->has_report()); // the report stays

    // The Dashboard's tile shows the session.
    m_window->navigate("dashboard");
    auto* dash = qobject_cast<DashboardPage*>(m_window->pages.value("dashboard"));
    QTRY_VERIFY(dash && dash->liveboost);
    dash->liveboost->_render(m_window->ctx->liveboost->snapshot());
    const GameBanner::Facts facts = dash->liveboost->banner->facts();
    QCOMPARE(dash->liveboost->banner->game()->exe, GAME_EXE);
    QCOMPARE(facts.size(), 2);
    QCOMPARE(facts[1].first, fmt_duration(last.value("seconds").toDouble()));
}

void TestLiveBoostPage::first_load_and_pick_rules() {
    // An executable name from an older build picks that game, whatever its case; with the tray
    // messages off a session's end says so only on the timeline.
    open_window([](Settings& s) {
        s.set("liveboost_game", QString("PAGEGAME-%1.EXE").arg(QCoreApplication::applicationPid()));
        s.set("tray_notifications", false);
        s.set("liveboost_auto", true);
    });
    wait_library();
    QVERIFY(m_page->game);
    QCOMPARE(m_page->game->exe, GAME_EXE);
    QVERIFY(m_page->picker->rest->isVisible()); // the picked game is always in sight
    QVERIFY(m_page->picker->auto_on());
    QVERIFY(m_page->detect_rounds() >= 1);
    // Rescan while a scan runs starts nothing.
    QTest::mouseClick(m_page->picker->rescan_button, Qt::LeftButton);
    QThread* first = m_page->worker();
    QTest::mouseClick(m_page->picker->rescan_button, Qt::LeftButton);
    if (first && first->isRunning()) QCOMPARE(m_page->worker(), first);
    wait_library();
    // The cache was written from the scan.
    QCOMPARE(load_cache().size(), m_page->library.size());

    // The Auto chip writes its setting.
    QTest::mouseClick(m_page->picker->auto_chip, Qt::LeftButton);
    QCOMPARE(m_settings->flag("liveboost_auto"), false);

    QSignalSpy tray(m_window.get(), &MainWindow::tray_message);
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QTRY_COMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), ARMED);
    {
        testing::NamedProcess fake(GAME_EXE, false, true);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->ctx->liveboost->snapshot().value("state").toString(), ACTIVE,
                                  20000);
        const double since = m_window->ctx->liveboost->snapshot().value("since").toDouble();
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() / 1000.0 - since > 1.5, 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(log_text(m_page->timeline).contains("Session over: "), 20000);
    QCOMPARE(tray.size(), 0);

    // After a new arming the old report stands, but there is nothing to share any more.
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton); // stop
    QTRY_COMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), OFF);
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton); // arm again
    QTRY_COMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), ARMED);
    QVERIFY(m_page->report->has_report());
    m_page->save_chooser = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
    QTest::mouseClick(m_page->report->share_button, Qt::LeftButton);
    QTRY_VERIFY(toasts().contains("warn: There is no session to share yet."));
}

void TestLiveBoostPage::max_mode_and_the_cost_prompt() {
    open_window();
    wait_library();
    pick_fixture();
    const QHash<QString, bool> before = m_window->ctx->liveboost->profile(m_page->game);
    QStringList asking;
    for (const Action* a : ACTIONS())
        if (a->asks_first && !before.value(a->id, a->default_on)) asking << a->title;
    QVERIFY(!asking.isEmpty());

    // Cancel changes nothing.
    auto seen = testing::answer_next_dialog(m_window.get(), "Cancel");
    click_mode("max");
    QTRY_VERIFY(seen->seen);
    QVERIFY(seen->texts.contains("Use Max mode?"));
    QString said = seen->texts.join("\n");
    int at = -1;
    for (const QString& title : asking) {
        const int here = said.indexOf(title + ".");
        QVERIFY2(here > at, qPrintable(said)); // in table order
        at = here;
    }
    QVERIFY(said.contains("More power and a little more heat while you play."));
    QCOMPARE(m_window->ctx->liveboost->profile(m_page->game), before);

    // Use Max: every action on.
    seen = testing::answer_next_dialog(m_window.get(), "Use Max");
    click_mode("max");
    QTRY_VERIFY(toasts().contains(QString("ok: Max mode for %1.").arg(GAME_NAME)));
    QCOMPARE(m_page->mode_chip->text(), QString("Max"));
    QCOMPARE(m_page->custom_btn->text().section("  ", 1), QString("(14 of 14 on)"));
    // Max again asks nothing.
    const int rounds = m_page->detect_rounds();
    click_mode("max");
    QTRY_VERIFY(m_page->detect_rounds() > rounds);

    // Light never asks; an action that asks first asks when switched on, and a no leaves it off.
    click_mode("light");
    QTRY_COMPARE(m_page->mode_chip->text(), QString("Light"));
    if (m_page->action_list->isHidden()) QTest::mouseClick(m_page->custom_btn, Qt::LeftButton);
    const Action* costly = nullptr;
    for (const Action* a : ACTIONS())
        if (a->asks_first) costly = costly ? costly : a;
    QVERIFY(costly);
    live::ActionRow* row = m_page->_rows.value(costly->id);
    QVERIFY(!row->toggle->isChecked());
    seen = testing::answer_next_dialog(m_window.get(), "Leave it off");
    QTest::mouseClick(row->toggle, Qt::LeftButton);
    QTRY_VERIFY(seen->seen);
    QVERIFY(seen->texts.contains(costly->title + "?"));
    QVERIFY(!row->toggle->isChecked());
    QCOMPARE(m_window->ctx->liveboost->profile(m_page->game).value(costly->id), false);
    seen = testing::answer_next_dialog(m_window.get(), "Turn it on");
    QTest::mouseClick(row->toggle, Qt::LeftButton);
    QTRY_VERIFY(seen->seen);
    QTRY_COMPARE(m_window->ctx->liveboost->profile(m_page->game).value(costly->id), true);
    QVERIFY(row->toggle->isChecked());
    // Switching off never asks.
    QTest::mouseClick(row->toggle, Qt::LeftButton);
    QCOMPARE(m_window->ctx->liveboost->profile(m_page->game).value(costly->id), false);
}

void TestLiveBoostPage::adding_a_game() {
    open_window();
    wait_library();
    const qsizetype found = m_page->library.size();
    const QString exe =
        QStringLiteral("D:\\Games\\Terraria\\Handpicked-%1.exe").arg(QCoreApplication::applicationPid());
    QFile::copy(host_path("D:\\Games\\Terraria\\Terraria.exe"), host_path(exe));
    QString caption;
    m_page->open_chooser = [&](QWidget*, const QString& c, const QString&, const QString& filter) {
        caption = c + "|" + filter;
        return host_path(exe);
    };
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(m_page->picker->add_button, Qt::LeftButton);
        QCOMPARE(caption, QString("Pick the game's .exe|Programs (*.exe)"));
        QVERIFY(m_page->game);
        QCOMPARE(m_page->game->exe, exe);
    }
    // One record, one game, remembered, in the controller's library too, up front with the popular.
    QCOMPARE(m_settings->get("liveboost_added").toArray().size(), 1);
    QCOMPARE(m_page->library.size(), found + 1);
    QCOMPARE(m_window->ctx->liveboost->library().size(), found + 1);
    QCOMPARE(m_settings->text("liveboost_game"), exe.toLower());
    QCOMPARE(m_page->picker->top->tiles.last()->game.key, exe.toLower());
    // A chooser closed without a file adds nothing.
    m_page->open_chooser = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
    QTest::mouseClick(m_page->picker->add_button, Qt::LeftButton);
    QCOMPARE(m_page->library.size(), found + 1);
    // The next scan brings the hand-added game back.
    QTest::mouseClick(m_page->picker->rescan_button, Qt::LeftButton);
    wait_library();
    bool back = false;
    for (const Game& g : m_page->library)
        back = back || g.key == exe.toLower();
    QVERIFY(back);

    // A program of Windows itself, or one Zelto never touches, is refused as the scan refuses it.
    for (const QString& refused :
         {QString("C:\\Windows\\System32\\notepad.exe"), QString("D:\\Tools\\lsass.exe")}) {
        QVERIFY(write_bytes(refused, "MZ"));
        m_page->open_chooser = [&](QWidget*, const QString&, const QString&, const QString&) {
            return host_path(refused);
        };
        QTest::mouseClick(m_page->picker->add_button, Qt::LeftButton);
        QTRY_VERIFY(
            toasts().contains(QString("warn: Live Boost leaves %1 alone: it is part of Windows or a program "
                                      "Zelto never touches.")
                                  .arg(refused.section('\\', -1))));
        QCOMPARE(m_page->library.size(), found + 1);
        QCOMPARE(m_settings->get("liveboost_added").toArray().size(), 1);
        QCOMPARE(m_page->game->exe, exe);
    }
}

void TestLiveBoostPage::background_apps_named_through_a_session() {
    // Only the background action, with one suite that is paused and one that is closed running.
    open_window([](Settings& s) {
        QJsonObject only;
        for (Action* a : ACTIONS())
            only.insert(a->id, a->id == "bg_close");
        s.set("liveboost", QJsonObject{{"global", only}});
    });
    wait_library();
    pick_fixture();
    auto icue = std::make_unique<testing::NamedProcess>("C:\\Program Files\\Corsair\\iCUE.exe");
    auto hub = std::make_unique<testing::NamedProcess>("C:\\Program Files\\LGHUB\\lghub.exe");
    LiveBoost* lb = m_window->ctx->liveboost;
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QTRY_COMPARE(lb->snapshot().value("state").toString(), ARMED);
    // The watch line follows the watch once it settles on polling.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->hero->watch->text(), QString("Checking every two seconds"), 30000);

    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    const QString names = "Logitech G HUB, iCUE (Corsair)";
    QTRY_COMPARE_WITH_TIMEOUT(lb->snapshot().value("calmed").toString(), names, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!icue->running(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(
        QDateTime::currentMSecsSinceEpoch() / 1000.0 - lb->snapshot().value("since").toDouble() > 1.5, 10000);
    fake.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->report->has_report(), 30000);
    const QJsonObject report = lb->snapshot().value("report").toObject();
    QCOMPARE(report.value("closed").toString(), names);
    QCOMPARE(m_page->report->closed->text(), "Closed and started again: " + names);
    QVERIFY(!log_text(m_page->timeline).contains("No background app needed closing."));
    // Both came back: every change put back, nothing left to account for.
    QCOMPARE(report.value("applied").toInt(), 1);
    QCOMPARE(report.value("reverted").toInt(), 1);
    QVERIFY(m_page->report->rest->isHidden());
    // The share card names them too: it differs from the same card without them where that line is.
    QJsonObject without = report;
    without.remove("closed");
    const QImage card = share_image(report), plain = share_image(without);
    QCOMPARE(card.size(), QSize(1000, 560));
    QVERIFY(card.copy(0, 340, 1000, 40) != plain.copy(0, 340, 1000, 40));
    QCOMPARE(card.copy(0, 0, 1000, 340), plain.copy(0, 0, 1000, 340));

    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QTRY_COMPARE(lb->snapshot().value("state").toString(), OFF);
    // iCUE was started again by the put-back: ended here, as this test started it.
    for (const auto& p : platform::list_processes())
        if (win_path(QString::fromStdString(p.path))
                .compare("C:\\Program Files\\Corsair\\iCUE.exe", Qt::CaseInsensitive) == 0)
            platform::end_process(p.pid);
}

void TestLiveBoostPage::sharing_without_a_session_and_guests() {
    open_window({}, QJsonObject{{"guest", true}});
    wait_library();
    QVERIFY(m_page->game);
    const QHash<QString, bool> before = m_window->ctx->liveboost->profile(m_page->game);
    // A guest gets the sign-in offer and nothing changes; a flipped switch springs back.
    auto offer = testing::answer_next_dialog(m_window.get(), QString());
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QTRY_VERIFY(offer->seen);
    QCOMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), OFF);
    if (m_page->action_list->isHidden()) QTest::mouseClick(m_page->custom_btn, Qt::LeftButton);
    live::ActionRow* row = m_page->_rows.value("cpu_priority");
    const bool was = row->toggle->isChecked();
    offer = testing::answer_next_dialog(m_window.get(), QString());
    QTest::mouseClick(row->toggle, Qt::LeftButton);
    QTRY_VERIFY(offer->seen);
    QCOMPARE(row->toggle->isChecked(), was);
    QCOMPARE(m_window->ctx->liveboost->profile(m_page->game), before);
}

// The fourteen action rows are made when the list first opens: while it is closed nothing of
// them is made or shown, and a pick detects nothing for them on the UI thread. Opened, every row
// shows the choice in force and what its action detects on this PC.
void TestLiveBoostPage::action_rows_come_with_the_list() {
    open_window();
    wait_library();
    QVERIFY(m_page->game);
    QVERIFY(m_page->action_list->isHidden());
    QVERIFY(m_page->_rows.isEmpty());
    QTest::mouseClick(m_page->custom_btn, Qt::LeftButton);
    QVERIFY(m_page->action_list->isVisible());
    QCOMPARE(m_page->_rows.size(), ACTIONS().size());
    const QHash<QString, bool> chosen = m_window->ctx->liveboost->profile(m_page->game);
    int detected = 0;
    for (const Action* a : ACTIONS()) {
        live::ActionRow* row = m_page->_rows.value(a->id);
        QVERIFY2(row && row->isVisible(), qPrintable(a->id));
        QCOMPARE(row->toggle->isChecked(), chosen.value(a->id, a->default_on));
        QVERIFY(row->toggle->isEnabled());
        detected += row->state->toolTip().isEmpty() ? 0 : 1;
    }
    QVERIFY(detected > 0);
    QCOMPARE(m_page->custom_btn->text().section("  ", 0, 0), QString("Hide the list"));
    // Closed and opened again, the same rows come back.
    const live::ActionRow* first = m_page->_rows.value(ACTIONS().first()->id);
    QTest::mouseClick(m_page->custom_btn, Qt::LeftButton);
    QVERIFY(m_page->action_list->isHidden());
    QTest::mouseClick(m_page->custom_btn, Qt::LeftButton);
    QCOMPARE(m_page->_rows.value(ACTIONS().first()->id), first);
}

namespace {

// What the page painted of itself before its timeline came into view (the turn after its first
// frame): whether any paint came then, and how often the covers of the picker's strip and the mode
// tiles were painted.
class FirstFrame : public QObject {
public:
    FirstFrame() { qApp->installEventFilter(this); }
    ~FirstFrame() override { qApp->removeEventFilter(this); }
    LiveBoostPage* page = nullptr;
    bool seen = false;     // a paint of the page came before the timeline was in view
    int covers_before = 0; // covers painted before the timeline was in view
    int covers = 0;        // covers painted in all
    int modes_before = 0;  // mode tiles painted before the timeline was in view
    int modes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Paint || !w || !page || !page->timeline || !page->isAncestorOf(w))
            return false;
        const bool early = !page->timeline->isVisible();
        seen = seen || early;
        if (qobject_cast<CoverTile*>(w) && page->picker->top->isAncestorOf(w)) {
            ++covers;
            covers_before += early ? 1 : 0;
        }
        if (qobject_cast<ModeTile*>(w)) {
            ++modes;
            modes_before += early ? 1 : 0;
        }
        return false;
    }
};

} // namespace

// The page's first frame holds the hero and the picker's card; the covers, the mode card and the
// timeline with the report come one turn of the event loop later, so that frame comes sooner.
void TestLiveBoostPage::covers_and_timeline_follow_the_first_frame() {
    show_window();
    // The library is there before the page is first opened, so its covers are made with it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ctx->liveboost->library().isEmpty(), 60000);
    FirstFrame first;
    first.page = m_page;
    m_window->navigate("liveboost");
    QTRY_VERIFY(m_page->timeline->isVisible());
    QVERIFY(first.seen);
    QVERIFY(!m_page->picker->top->tiles.isEmpty());
    QTRY_VERIFY(first.covers >= m_page->picker->top->tiles.size());
    QCOMPARE(first.covers_before, 0);
    QTRY_VERIFY(first.modes >= m_page->mode_tiles.size());
    QCOMPARE(first.modes_before, 0);
}

void TestLiveBoostPage::nothing_found() {
    open_window();
    // An empty library before the first load has run: nothing picked, nothing detected, arming
    // refused, and a mode applies to every game.
    m_page->_got_library({});
    QVERIFY(!m_page->game);
    QCOMPARE(m_page->picker->status->text(),
             QString("No game found yet. Use Add game to point Zelto at one."));
    QCOMPARE(m_page->picker->count->text(), QString());
    QCOMPARE(m_page->hero->title->text(), QString("No game picked yet"));
    for (live::ActionRow* row : m_page->_rows)
        QCOMPARE(row->state->toolTip(), QString());
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QVERIFY(toasts().contains("warn: Pick a game first, or add one with Add game (.exe)."));
    QCOMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), OFF);
    click_mode("light");
    QVERIFY(toasts().contains("ok: Light mode for every game."));
    QCOMPARE(mode_of(m_window->ctx->liveboost->profile()), QString("light"));
    // The scan then finds the games, and the well-known one picked has the choice for every game.
    m_page->_load(true); // the first one may have ended already
    wait_library();
    QVERIFY(m_page->game);
    QCOMPARE(m_page->mode_chip->text(), QString("Light"));
}

void TestLiveBoostPage::recovery_line() {
    // A session that never ended left a journal of one change: start-up puts it back and says so.
    const QJsonObject journal{
        {"game", "Game"},
        {"changes",
         QJsonArray{QJsonObject{
             {"action", "input_sticky"},
             {"record",
              QJsonObject{{"before", QJsonObject{{"Control Panel\\Accessibility\\StickyKeys", "510"}}}}}}}},
        {"ended", false}};
    QVERIFY(
        write_bytes(path_join(ROOT(), "session_2026-09-13_200000.json"), QJsonDocument(journal).toJson()));
    open_window();
    const QString line = m_window->ctx->liveboost->recovered;
    QVERIFY(line.startsWith("Put back"));
    QCOMPARE(m_page->recovered->text(), line);
    QCOMPARE(label_color(m_page->recovered), theme::AMBER);
    // The first line of the timeline, before the intro.
    const QString first = m_page->timeline->document()->firstBlock().text();
    QVERIFY2(first.contains(line), qPrintable(first));
    QVERIFY(log_text(m_page->timeline).indexOf("Nothing is running.") >
            log_text(m_page->timeline).indexOf(line));
    wait_library();
    // The first arming empties the timeline; the amber line stays.
    QTest::mouseClick(m_page->hero->button, Qt::LeftButton);
    QTRY_COMPARE(m_window->ctx->liveboost->snapshot().value("state").toString(), ARMED);
    QVERIFY(!log_text(m_page->timeline).contains(line));
    QCOMPARE(m_page->recovered->text(), line);
}

QTEST_MAIN(TestLiveBoostPage)
#include "tst_liveboost_page.moc"
