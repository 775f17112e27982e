// The drift watchdog: the machine's stamps, when a check is due, and the drift check run against
// the stand-in engine over a fresh simulated PC.
#include "app/config.h"
#include "app/engine.h"
#include "app/history.h"
#include "app/shared.h"
#include "app/watchdog.h"
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;

namespace {

// Parent key of the numbered adapter subkeys that add_adapter() fills in. Deleting the whole tree
// makes gpu_stamp() return an empty string, which is how the tests stand in for a driver that
// cannot be read.
const char* const CLASS_KEY =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
// The graphics stamp of an untouched simulated PC. An entry has the form description=version@date
// and closes with a semicolon, so the entry of a second adapter can simply be appended to this
// text.
const char* const DEFAULT_GPU = "NVIDIA GeForce RTX 4070=32.0.15.6094@8-14-2024;";
const char* const HAGS = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";

// Changes the part of windows_stamp() after the dot: set_ubr(4317) turns 22631.4460 into
// 22631.4317, which looks like a different Windows revision.
void set_ubr(std::uint32_t ubr) {
    platform::reg_write(RegHive::LocalMachine, CURRENT_VERSION.toStdString(), "UBR", RegValue::dword(ubr));
}

// A null argument leaves that registry value out altogether, while "" writes it as an empty
// string, so a test can tell a missing value from an empty one.
void add_adapter(const char* sub, const char* desc, const char* version, const char* date) {
    std::string key = std::string(CLASS_KEY) + "\\" + sub;
    if (desc) platform::reg_write(RegHive::LocalMachine, key, "DriverDesc", RegValue::sz(desc));
    if (version) platform::reg_write(RegHive::LocalMachine, key, "DriverVersion", RegValue::sz(version));
    if (date) platform::reg_write(RegHive::LocalMachine, key, "DriverDate", RegValue::sz(date));
}

// Seconds with a fraction, the unit in which "last" is stored and in which EVERY is added or
// subtracted below.
double now() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// Runs one engine action to its end.
void run_engine(const QString& action, EngineOptions options = {}) {
    EngineRunner runner(action, std::move(options));
    // The spy is connected before start(), so a run that ends quickly cannot emit done unseen.
    QSignalSpy done(&runner, &EngineRunner::done);
    runner.start();
    QVERIFY(done.wait(60000));
    // done comes before the runner has fully ended, so this second wait keeps the local runner
    // from going out of scope while it is still at work.
    QVERIFY(runner.wait(10000));
}

// A Boost of the Performance tweaks, made with administrator rights so it runs inline.
void boost(const testing::TempMachine& pc) {
    pc.edit([](QJsonObject& d) { d["admin"] = true; });
    EngineOptions o;
    o.categories = QStringList{"Performance"};
    o.skip_rp = true;
    run_engine("boost", o);
    // DriftCheck refuses to start without a Boost on record, so a Boost that left no marker is
    // reported here and not as a puzzling failure in a later step.
    QVERIFY(boost_marker().has_value());
}

// Windows puts hardware-accelerated GPU scheduling back: the Boost's p2 is undone.
void undo_hags() {
    platform::reg_write(RegHive::LocalMachine, HAGS, "HwSchMode", RegValue::dword(1));
}

} // namespace

// Covers the watchdog from its parts to a whole run. due() compares the stored stamps with the
// machine and gives a reason, or an empty string when no check is needed; DriftCheck::check()
// starts an engine run for that reason; on_drift() takes the result, stamps the machine through
// the settings and emits drifted and notify. DriftCheck asks its surroundings through two
// callables, first whether the program is busy, then whether its window is visible, so the tests
// set both without a window.
class TestWatchdog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so registry edits,
    // settings and Boost markers of one row do not reach the next.
    void init() { m_pc = std::make_unique<testing::TempMachine>(); }
    void cleanup() { m_pc.reset(); }

    void windows_stamp_joins_build_and_revision() {
        QCOMPARE(windows_stamp(), QString("22631.4460"));
        set_ubr(4317);
        QCOMPARE(windows_stamp(), QString("22631.4317"));
        // Without a revision the dot stays, so the stamp becomes "22631." and still differs from a
        // full one.
        platform::reg_delete_value(RegHive::LocalMachine, CURRENT_VERSION.toStdString(), "UBR");
        QCOMPARE(windows_stamp(), QString("22631."));
    }

    void gpu_stamp_lists_numbered_adapters() {
        QCOMPARE(gpu_stamp(), QString(DEFAULT_GPU));
        add_adapter("0001", "Intel UHD Graphics", "31.0.101.5333", "3-1-2024");
        add_adapter("0002", "", "1.0", "1-1-2020");              // no description
        add_adapter("0003", "Remote Display", nullptr, nullptr); // no version
        // This subkey has all three values, so only its name, which is not a number, can keep it
        // out of the stamp.
        add_adapter("Configuration", "Not an adapter", "9.9", "1-1-2020");
        QCOMPARE(gpu_stamp(), QString(DEFAULT_GPU) + "Intel UHD Graphics=31.0.101.5333@3-1-2024;");
        platform::reg_delete_tree(RegHive::LocalMachine, CLASS_KEY);
        QCOMPARE(gpu_stamp(), QString());
    }

    // Qt Test builds the rows before init() runs, when there is no simulated PC yet. The rows
    // therefore use only constants and the clock, and due() makes the registry changes a row asks
    // for.
    void due_data() {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<bool>("gpu_readable");
        QTest::addColumn<QString>("reason");
        // A minute old is well inside EVERY, so in the rows that keep this value the clock gives
        // no reason and the changed stamp alone decides.
        const double recent = now() - 60;
        const QJsonObject fresh{{"windows", "22631.4460"}, {"gpu", DEFAULT_GPU}, {"last", recent}};
        // Copies the fresh state and replaces one field, so a row differs from a state that needs
        // no check in just that field.
        auto with = [&](const char* key, const QJsonValue& v) {
            QJsonObject o = fresh;
            o[key] = v;
            return o;
        };
        QTest::newRow("nothing stored") << QJsonObject() << true << "the first check on this PC";
        QTest::newRow("stamped a minute ago") << fresh << true << "";
        QTest::newRow("Windows updated")
            << with("windows", "22631.4317") << true << "Windows updated (22631.4317 to 22631.4460)";
        // Both stored stamps differ from the machine, yet the reason names only Windows, which
        // fixes the order of the two comparisons.
        QTest::newRow("Windows wins over the driver")
            << QJsonObject{{"windows", "22000.1"}, {"gpu", "Old=1@1;"}, {"last", recent}} << true
            << "Windows updated (22000.1 to 22631.4460)";
        QTest::newRow("driver changed") << with("gpu", "NVIDIA GeForce RTX 4070=31.0.15.5222@3-1-2024;")
                                        << true << "the graphics driver changed";
        // The stored driver differs from the current stamp, but the current one is empty because
        // the class key is deleted. An empty stamp on either side means unknown, not changed; the
        // next two rows show the same for the stored side.
        QTest::newRow("driver unreadable now is no change") << with("gpu", "Old=1@1;") << false << "";
        QTest::newRow("no stored driver is no change") << with("gpu", "") << true << "";
        QTest::newRow("no stored Windows is no change") << with("windows", "") << true << "";
        // A "last" of zero, like one that is not a number in the next row, counts as never
        // checked, even though both stamps match the machine.
        QTest::newRow("last is 0") << with("last", 0) << true << "the first check on this PC";
        QTest::newRow("last edited into text")
            << with("last", "yesterday") << true << "the first check on this PC";
        // The 120 seconds on either side of EVERY leave room for the time that passes between
        // building the row and calling due(), so a slow run cannot tip a row over the limit.
        QTest::newRow("a day and a bit ago")
            << with("last", now() - EVERY - 120) << true << "the daily check";
        QTest::newRow("just under a day ago") << with("last", now() - EVERY + 120) << true << "";
        // The clock was set back after the last stamp.
        QTest::newRow("a minute in the future") << with("last", now() + 60) << true << "the daily check";
        // If a future time counted as recent, this row would silence the daily check for a year
        // and a day.
        QTest::newRow("a year in the future")
            << with("last", now() + 365 * EVERY) << true << "the daily check";
    }
    void due() {
        QFETCH(QJsonObject, stored);
        QFETCH(bool, gpu_readable);
        QFETCH(QString, reason);
        if (!gpu_readable) platform::reg_delete_tree(RegHive::LocalMachine, CLASS_KEY);
        Settings s;
        s.set("watchdog", stored);
        // The qualifier is needed because the test method of the same name hides the function
        // inside this class.
        QCOMPARE(zelto::due(s), reason);
    }

    void remember_stamps_and_keeps_other_fields() {
        Settings s;
        QCOMPARE(state(s), QJsonObject());
        s.set("watchdog", QJsonObject{{"note", "kept"}, {"found", 4}, {"windows", "1.1"}});
        double before = now();
        remember(s);
        QJsonObject w = state(s);
        QCOMPARE(w.value("note").toString(), QString("kept"));
        QCOMPARE(w.value("found").toInt(), 4); // no count given: left as it was
        QCOMPARE(w.value("windows").toString(), QString("22631.4460"));
        QCOMPARE(w.value("gpu").toString(), QString(DEFAULT_GPU));
        QVERIFY(w.value("last").toDouble() >= before - 1);
        // An explicit 0 has to replace the stored 4. It is a real count, unlike the call above
        // without one, which leaves the field alone.
        remember(s, 0);
        QCOMPARE(state(s).value("found").toInt(), 0);
        // Saved at once: a fresh store reads it back.
        Settings again;
        QCOMPARE(state(again).value("windows").toString(), QString("22631.4460"));
        QCOMPARE(zelto::due(again), QString());
    }

    void tray_words() {
        QCOMPARE(drift_title(1), QString("Windows undid 1 Zelto tweak"));
        QCOMPARE(drift_title(3), QString("Windows undid 3 Zelto tweaks"));
        // The reason from due() is placed in the middle of this sentence, so a new or reworded
        // reason has to read correctly after "Checked because".
        QCOMPARE(
            drift_text("Windows updated (22631.4317 to 22631.4460)"),
            QString(
                "Checked because Windows updated (22631.4317 to 22631.4460). Open Zelto to put them back."));
    }

    void check_runs_only_when_it_should_data() {
        QTest::addColumn<bool>("boosted");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<bool>("runs");
        // This row and the busy one have nothing stamped, so a check would be due; the missing
        // Boost or the busy state alone must hold it back.
        QTest::newRow("no Boost on record") << false << false << false << false;
        QTest::newRow("busy") << true << true << false << false;
        QTest::newRow("nothing due") << true << false << true << false;
        QTest::newRow("first check") << true << false << false << true;
    }
    void check_runs_only_when_it_should() {
        QFETCH(bool, boosted);
        QFETCH(bool, busy);
        QFETCH(bool, stamped);
        QFETCH(bool, runs);
        if (boosted) boost(*m_pc);
        Settings s;
        // Stamps the machine as it is now, which leaves due() without a reason in the "nothing
        // due" row.
        if (stamped) remember(s);
        QJsonObject before = state(s);
        DriftCheck check(
            s, [&] { return busy; }, [] { return true; });
        QCOMPARE(check.check(), runs);
        QCOMPARE(check.running(), runs);
        if (!runs) {
            QCOMPARE(state(s), before); // nothing stamped either
            return;
        }
        QCOMPARE(check.reason(), QString("the first check on this PC"));
        QVERIFY(!check.check()); // one drift run at a time
        // The result arrives through the event loop, which this macro keeps running while it
        // waits; a plain sleep would never see the run end.
        QTRY_VERIFY_WITH_TIMEOUT(!check.running(), 60000);
        QCOMPARE(state(s).value("found").toInt(), 0);
        QCOMPARE(zelto::due(s), QString()); // the result stamped the machine
    }

    void result_goes_to_dashboard_and_tray_when_hidden_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("tray_on");
        QTest::addColumn<bool>("tray");
        QTest::newRow("hidden") << false << true << true;
        QTest::newRow("hidden, tray messages off") << false << false << false;
        QTest::newRow("visible") << true << true << false;
    }
    void result_goes_to_dashboard_and_tray_when_hidden() {
        QFETCH(bool, visible);
        QFETCH(bool, tray_on);
        QFETCH(bool, tray);
        boost(*m_pc);
        Settings s;
        s.set("tray_notifications", tray_on);
        // The Boost stamped a Windows build that an update has since replaced.
        s.set("watchdog", QJsonObject{{"windows", "22631.4317"}, {"gpu", DEFAULT_GPU}, {"last", now()}});
        // Has to follow boost(), since drift is measured against what the Boost applied.
        undo_hags();
        DriftCheck check(
            s, [] { return false; }, [&] { return visible; });
        QSignalSpy drifted(&check, &DriftCheck::drifted);
        QSignalSpy notify(&check, &DriftCheck::notify);
        QVERIFY(check.check());
        QTRY_VERIFY_WITH_TIMEOUT(!check.running(), 60000);
        // Expected in all three rows: visibility and the tray setting decide only about notify,
        // never about the dashboard's signal.
        QCOMPARE(drifted.size(), 1);
        QJsonObject result = drifted.at(0).at(0).toJsonObject();
        QCOMPARE(result.value("tweaks").toArray(), QJsonArray({"p2"}));
        QCOMPARE(result.value("undone").toInt(), 1);
        QCOMPARE(state(s).value("found").toInt(), 1);
        QCOMPARE(state(s).value("windows").toString(), QString("22631.4460"));
        QCOMPARE(notify.size(), tray ? 1 : 0);
        if (tray) {
            QCOMPARE(notify.at(0).at(0).toString(), QString("Windows undid 1 Zelto tweak"));
            // The text still names 22631.4317 although the state already holds 22631.4460, so the
            // reason must be kept from the start of the check and not worked out again after
            // stamping.
            QCOMPARE(notify.at(0).at(1).toString(),
                     QString("Checked because Windows updated (22631.4317 to 22631.4460). "
                             "Open Zelto to put them back."));
            QCOMPARE(notify.at(0).at(2).toInt(), 6000);
        }
    }

    void results_are_counted_by_their_non_empty_ids_data() {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<int>("found"); // -1: ignored, nothing stamped
        QTest::newRow("not a result") << QJsonObject{{"t", "log"}, {"action", "drift"}} << -1;
        QTest::newRow("another action's result")
            << QJsonObject{{"t", "result"}, {"action", "verify"}, {"tweaks", QJsonArray{"a"}}} << -1;
        QTest::newRow("nothing undone")
            << QJsonObject{{"t", "result"}, {"action", "drift"}, {"tweaks", QJsonArray()}} << 0;
        QTest::newRow("only empty ids")
            << QJsonObject{{"t", "result"}, {"action", "drift"}, {"tweaks", QJsonArray{"", ""}}} << 0;
        // Four entries, one of them empty, give a count of 3, and the tray title is built from
        // that same number.
        QTest::newRow("three and an empty one")
            << QJsonObject{{"t", "result"}, {"action", "drift"}, {"tweaks", QJsonArray{"p1", "", "p2", "n4"}}}
            << 3;
    }
    void results_are_counted_by_their_non_empty_ids() {
        QFETCH(QJsonObject, event);
        QFETCH(int, found);
        Settings s;
        DriftCheck check(
            s, [] { return false; }, [] { return false; });
        QSignalSpy drifted(&check, &DriftCheck::drifted);
        QSignalSpy notify(&check, &DriftCheck::notify);
        // Hands the event in directly, so neither a Boost nor an engine run is needed.
        check.on_drift(event);
        if (found < 0) {
            QCOMPARE(state(s), QJsonObject());
            QCOMPARE(drifted.size(), 0);
            return;
        }
        QCOMPARE(state(s).value("found").toInt(), found);
        QCOMPARE(drifted.size(), found > 0 ? 1 : 0);
        // tray_notifications is not set in this test, so the message also shows that the setting
        // counts as on by default.
        QCOMPARE(notify.size(), found > 0 ? 1 : 0);
        if (found > 0) QCOMPARE(notify.at(0).at(0).toString(), drift_title(found));
    }

    void a_failed_run_stamps_nothing() {
        boost(*m_pc);
        // Set after boost() and limited to the drift action, so the Boost itself succeeds and only
        // the check fails.
        m_pc->set_knobs({{"error", "The engine failed."}, {"fail_actions", QJsonArray{"drift"}}});
        Settings s;
        DriftCheck check(
            s, [] { return false; }, [] { return false; });
        QSignalSpy drifted(&check, &DriftCheck::drifted);
        QVERIFY(check.check());
        QTRY_VERIFY_WITH_TIMEOUT(!check.running(), 60000);
        QCOMPARE(drifted.size(), 0);
        QCOMPARE(state(s), QJsonObject());
        // With nothing stamped the check stays due, so a failed run does not use up the day's
        // check.
        QCOMPARE(zelto::due(s), QString("the first check on this PC"));
    }

    void a_run_that_cannot_start_is_not_tried_again() {
        boost(*m_pc);
        QString ps = path_join(env("SystemRoot"), "System32", "WindowsPowerShell", "v1.0", "powershell.exe");
        // Removed only after boost(), whose own engine run has to succeed first.
        QVERIFY(remove_path(ps));
        Settings s;
        DriftCheck check(
            s, [] { return false; }, [] { return false; });
        QVERIFY(check.check());
        // The runner reports failed without done: the run stays held, so no second one starts.
        QTRY_VERIFY_WITH_TIMEOUT(check.findChildren<EngineRunner*>().isEmpty(), 30000);
        // Unlike the failed run above, which goes back to not running, this one stays marked as
        // running, and that mark is what makes the next check() return false.
        QVERIFY(check.running());
        QVERIFY(!check.check());
        QCOMPARE(state(s), QJsonObject());
    }

    void stop_ends_a_running_check() {
        boost(*m_pc);
        m_pc->set_knobs({{"hang", 30}, {"fail_actions", QJsonArray{"drift"}}});
        Settings s;
        DriftCheck check(
            s, [] { return false; }, [] { return false; });
        QVERIFY(check.check());
        // The knobs hold the drift run up, so it is still under way here. Stopping it must not
        // count as a result: the state stays empty.
        check.stop(4000);
        QCOMPARE(state(s), QJsonObject());
    }

private:
    std::unique_ptr<testing::TempMachine> m_pc;
};

// Runs without a GUI application but still with an event loop, which the signals and timed waits
// above rely on.
QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
