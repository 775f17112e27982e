// The one-running-copy rule with real processes, and the look applied at start.
#include "app/config.h"
#include "app/startup.h"
#include "app/theme.h"
#include "platform/kernel.h"
#include "platform/sim/store.h"
#include "testlib/testlib.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace zelto;

namespace {

// Plays the single-instance rule between real processes, then checks what the settings do to the
// application's look. One side holds the named mutex, either this test process through
// _claim_single_instance or a child from start_stuck_copy, and a freshly started program must then
// wake the holder, leave it alone or end it. Tests make a TempMachine before they claim or start
// anything. The claim belongs to the whole process, so a test that takes it also gives it back
// before the next one runs.
const char* const READY_EVENT = "Local\\ZeltoTestStuckReady";

// Starts a copy of the kernel test child under the given file name, holding the single-instance
// mutex without ever answering a show request, as a hung copy would.
std::unique_ptr<QProcess> start_stuck_copy(const QString& dir, const QString& name) {
    // QFile::copy refuses to overwrite, so a leftover of the same name has to go first.
    QString path = dir + "/" + name;
    QFile::remove(path);
    if (!QFile::copy(testing::bin_dir() + "/tests/kernel_child", path)) return nullptr;
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    // Created before the child starts, so a signal sent early is still there for the wait below.
    auto ready = platform::create_event(READY_EVENT);
    if (!ready) return nullptr;
    auto p = std::make_unique<QProcess>();
    p->start(path, {"hold-mutex", INSTANCE_MUTEX_NAME, READY_EVENT});
    if (!p->waitForStarted(5000)) return nullptr;
    // A started process does not yet hold the mutex, so the copy is handed over only after it
    // signals. Any failed step gives null, and the QProcess destructor ends a child already
    // running.
    if (ready->wait(std::chrono::seconds(5)) != platform::WaitResult::signalled) return nullptr;
    return p;
}

// Asks for the mutex by name and reports whether it existed before. The probe may itself create
// it, so it relies on m letting go at the return.
bool mutex_taken() {
    auto m = platform::create_mutex(INSTANCE_MUTEX_NAME);
    return m.already_exists;
}

void stop(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void second_start_restores_the_running_copy();
    void unanswered_request_in_a_developer_build_ends_nothing();
    void installed_start_ends_a_stuck_copy_and_runs();
    void release_lets_another_copy_claim();
    void motion_needs_both_switches_data();
    void motion_needs_both_switches();
};

void TestStartup::second_start_restores_the_running_copy() {
    testing::TempMachine pc;
    QVERIFY(_claim_single_instance());
    QWidget window; // this process plays the running copy, hidden in the tray
    int requests = 0;
    QVERIFY(_watch_for_show_requests([&] {
        ++requests;
        window.showNormal();
        return true;
    }));
    QVERIFY(!window.isVisible());

    QProcess second;
    QElapsedTimer clock;
    clock.start();
    second.start(testing::bin_dir() + "/src/zelto", {});
    QVERIFY(second.waitForStarted(5000));
    // Polls with the event loop turning, so this process can answer the request and show its
    // window meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 3000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(requests, 1);
    QVERIFY(window.isVisible());
    _release_single_instance();
}

// The stuck copy carries the program's own file name, zelto, so a build that ended processes by
// name would hit it.
void TestStartup::unanswered_request_in_a_developer_build_ends_nothing() {
    testing::TempMachine pc;
    QTemporaryDir dir;
    auto stuck = start_stuck_copy(dir.path(), "zelto");
    QVERIFY(stuck);
    QProcess second;
    second.start(testing::bin_dir() + "/src/zelto", {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(stuck->state(), QProcess::Running);
    stop(*stuck);
}

void TestStartup::installed_start_ends_a_stuck_copy_and_runs() {
    testing::TempMachine pc;
    QTemporaryDir dir;
    // A name of this run's own: the installed program ends every process of its file name, and
    // other runs of these tests may be going on beside this one.
    const QString name = "zelto-" + QString::number(QCoreApplication::applicationPid()) + "-" +
                         QString::number(QRandomGenerator::global()->generate(), 36);
    // Both copies share one file name, so they need separate folders; in a single one
    // start_stuck_copy would replace the program.
    QVERIFY(QDir().mkpath(dir.path() + "/program"));
    const QString program = dir.path() + "/program/" + name;
    QVERIFY(QFile::copy(testing::bin_dir() + "/src/zelto-installed", program));
    auto stuck = start_stuck_copy(dir.path(), name);
    QVERIFY(stuck);
    QProcess fresh;
    fresh.start(program, {});
    QVERIFY(fresh.waitForStarted(5000));
    QVERIFY(stuck->waitForFinished(10000));
    QCOMPARE(stuck->exitStatus(), QProcess::CrashExit); // killed, not ended by itself
    // The new start claims the mutex and keeps running as the only copy.
    QTRY_VERIFY_WITH_TIMEOUT(mutex_taken(), 5000);
    // Leaves time for a start that claims the mutex and then quits to show itself.
    QTest::qWait(300);
    QCOMPARE(fresh.state(), QProcess::Running);
    QVERIFY(mutex_taken());
    stop(fresh);
}

// The mutex is probed before and after the release, which shows the name itself is free again, not
// just a flag in this process.
void TestStartup::release_lets_another_copy_claim() {
    testing::TempMachine pc;
    QVERIFY(_claim_single_instance());
    QVERIFY(mutex_taken());
    _release_single_instance();
    QVERIFY(!mutex_taken());
    _release_single_instance(); // twice is harmless
}

void TestStartup::motion_needs_both_switches_data() {
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("motion");
    QTest::newRow("both on") << true << true << true;
    QTest::newRow("windows animations off") << true << false << false;
    QTest::newRow("setting off") << false << true << false;
}

void TestStartup::motion_needs_both_switches() {
    QFETCH(bool, setting);
    QFETCH(bool, windows);
    QFETCH(bool, motion);
    testing::TempMachine pc;
    platform::sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc["client_area_animation"] = windows;
        return nullptr;
    });
    Settings settings;
    settings.set("motion", setting);
    settings.set("accent", "rose");
    // Run anew for each row, as the theme values are global and keep what the previous row left.
    _apply_app_style(*qApp, settings);
    QCOMPARE(theme::MOTION, motion);
    QCOMPARE(theme::accent(), QColor("#E5487F"));
    QCOMPARE(qApp->font().pixelSize(), 13);
    QVERIFY(qApp->styleSheet().contains(theme::hex(theme::CARD_2)));
}

// Creates a QApplication, which the widget and the style sheet need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
