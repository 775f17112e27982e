// Live Boost in the shell: the controller the main window builds (with the program's own fourteen
// actions), the tray's entry that names what Live Boost does and stops it, and the window going to
// the tray when the session turns active with the game in front.
#include "app/config.h"
#include "app/engine.h"
#include "app/games.h"
#include "app/liveboost.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/shared.h"
#include "app/theme.h"
#include "platform/registry.h"
#include "testlib/named_process.h"
#include "testlib/testlib.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QMenu>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

// A game of the fixture PC under a name of this test program's own (processes are the machine's).
const QString GAME_EXE =
    QStringLiteral("D:\\Games\\Terraria\\Terraria-shell-%1.exe").arg(QCoreApplication::applicationPid());

Game game_in_front(const testing::TempMachine&) {
    QFile::copy(host_path("D:\\Games\\Terraria\\Terraria.exe"), host_path(GAME_EXE));
    platform::reg_write(platform::RegHive::CurrentUser,
                        "System\\GameConfigStore\\Children\\9e4f1a53-6b7c-4d8e-a2f3-4b5c6d7e8f03",
                        "MatchedExeFullPath", platform::RegValue::sz(GAME_EXE.toStdString()));
    for (const Game& g : scan())
        if (g.exe == GAME_EXE) return g;
    return manual_game(GAME_EXE);
}

QString tray_text(MainWindow& w) {
    emit w.tray_menu->aboutToShow();
    return w.act_live->text();
}

} // namespace

class TestLiveBoostShell : public QObject {
    Q_OBJECT

private slots:
    void tray_and_hiding_behind_the_game();
};

void TestLiveBoostShell::tray_and_hiding_behind_the_game() {
    testing::TempMachine pc;
    theme::apply_motion(false);
    Settings settings;
    auto w = std::make_unique<MainWindow>(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
    w->relaunch = [] {};
    w->tray_available = [] { return true; };
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    LiveBoost* lb = w->ctx->liveboost;
    QCOMPARE(tray_text(*w), QString("Arm Live Boost"));

    const Game game = game_in_front(pc);
    const QString label = game.label();
    QVERIFY(lb->arm(game));
    QCOMPARE(tray_text(*w), QString("Stop watching for %1").arg(label));
    // The two armed-time actions ran at arming; without administrator rights the priority is
    // left alone.
    const QJsonArray rows = lb->snapshot().value("steps").toArray();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.first().toObject().value("text").toString(),
             QString("Needs administrator rights, so the priority was left alone"));
    QCOMPARE(rows.first().toObject().value("kind").toString(), QString("skipped"));

    testing::NamedProcess fake(GAME_EXE, false, true);
    QVERIFY(pc.edit([&](QJsonObject& d) { d["foreground_pid"] = fake.pid(); }));
    QTRY_COMPARE_WITH_TIMEOUT(lb->snapshot().value("state").toString(), ACTIVE, 15000);
    // Active with the game in front: the window goes to the tray.
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(tray_text(*w), QString("Stop Live Boost (%1)").arg(label));

    w->act_live->trigger(); // stops Live Boost
    QCOMPARE(lb->snapshot().value("state").toString(), OFF);
    QCOMPARE(tray_text(*w), QString("Arm Live Boost"));
    QVERIFY(unfinished_sessions().isEmpty());
    // While off the entry opens the Live Boost page.
    w->act_live->trigger();
    QVERIFY(w->isVisible());
    QCOMPARE(w->current_page(), QString("liveboost"));

    // Shutdown stops Live Boost first.
    QVERIFY(lb->arm(game));
    w->quit_app();
    QCOMPARE(lb->snapshot().value("state").toString(), OFF);
    QTRY_VERIFY_WITH_TIMEOUT(!w->_info || !w->_info->isRunning(), 15000);
}

QTEST_MAIN(TestLiveBoostShell)
#include "tst_liveboost_shell.moc"
