// The Live Boost action table, its modes, the step records and the system helpers the actions use
// (tools run hidden, power plans through the simulated PC's powercfg, registry values, the user's
// own hive, the Windows 11 test).
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/shared.h"
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

using namespace zelto;

// Checks the Live Boost action table and the helpers its actions call, mostly by comparing results
// with literal expected values. Qt Test runs each private slot as a test; a slot ending in _data
// fills rows first, and its namesake then runs once per row, reading the columns with QFETCH. The
// class has no fields, so slots share nothing through it. Slots that touch the registry, power
// plans or tools build their own TempMachine as a local, and it must exist before the first helper
// call.
class TestLiveBoostActions : public QObject {
    Q_OBJECT

private slots:
    void table();
    void mode_of_data();
    void mode_of();
    void texts_and_groups();
    void steps();
    void the_base_action_has_no_way_to_change_anything();
    void first_guid_data();
    void first_guid();
    void power_plans_data();
    void power_plans();
    void run_hidden_failures();
    void registry_helpers();
    void user_hive();
    void windows_11_data();
    void windows_11();
    void free_ram();
};

// The id list is compared in order, so moving an action in the table fails here just as adding or
// removing one does.
void TestLiveBoostActions::table() {
    QStringList ids;
    for (const Action* a : ACTIONS())
        ids << a->id;
    QCOMPARE(ids, (QStringList{"cpu_priority", "cpu_throttle", "cpu_sets", "bg_close", "bg_pause",
                               "power_plan", "timer", "input_winkey", "input_sticky", "sys_dnd", "sys_look",
                               "sys_gpu", "sys_standby", "net_qos"}));
    QHash<QString, bool> d = defaults();
    QCOMPARE(d.size(), 14);
    // Fourteen actions less the three named on the next line leaves 11 on by default.
    QCOMPARE(d.values().count(true), 11);
    QVERIFY(!d["cpu_sets"] && !d["timer"] && !d["sys_standby"]);
    QCOMPARE(BY_ID().size(), 14);
    QCOMPARE(MODE_ORDER(), (QStringList{"light", "balanced", "max"}));
    // The same 11 as the count of defaults that are on, which fits mode_of() answering "balanced"
    // when no choice was made.
    QCOMPARE(MODES()["balanced"].ids.size(), 11);
    QCOMPARE(MODES()["max"].ids, ids);
    QCOMPARE(MODES()["light"].name, QString("Light"));
    QCOMPARE(MODES()["light"].ids, (QStringList{"cpu_priority", "cpu_throttle", "power_plan", "input_sticky",
                                                "sys_dnd", "sys_look", "sys_gpu", "net_qos"}));
}

// Each row gives only the choices made; an id in neither list keeps its default. That is why two
// empty lists give "balanced" rather than "custom".
void TestLiveBoostActions::mode_of_data() {
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QString>("mode");
    QStringList all;
    for (const Action* a : ACTIONS())
        all << a->id;
    // The light mode as the product defines it, not as the table under test says.
    const QStringList light{"cpu_priority", "cpu_throttle", "power_plan", "input_sticky",
                            "sys_dnd",      "sys_look",     "sys_gpu",    "net_qos"};
    // The six ids outside light must be switched off explicitly. With only light's eight switched
    // on, bg_close, bg_pause and input_winkey would stay on by default, giving 11 actions on
    // instead of 8.
    QStringList rest;
    for (const QString& id : all)
        if (!light.contains(id)) rest << id;
    QTest::newRow("empty choices") << QStringList() << QStringList() << "balanced";
    QTest::newRow("everything on") << all << QStringList() << "max";
    QTest::newRow("exactly light") << light << rest << "light";
    // Eleven defaults plus timer make 12 on, a set that matches no mode: light has 8, balanced 11
    // and max 14.
    QTest::newRow("balanced plus timer") << QStringList{"timer"} << QStringList() << "custom";
    QTest::newRow("one default off") << QStringList() << QStringList{"sys_dnd"} << "custom";
    // Ids that are not in the table must not count as a difference, whether they are set on or
    // off, so the answer stays that of the defaults.
    QTest::newRow("unknown ids ignored") << QStringList{"warp_drive"} << QStringList{"other"} << "balanced";
    // An empty set is not a mode of its own, so it falls to "custom".
    QTest::newRow("nothing on") << QStringList() << all << "custom";
}

void TestLiveBoostActions::mode_of() {
    QFETCH(QStringList, on);
    QFETCH(QStringList, off);
    QFETCH(QString, mode);
    QHash<QString, bool> chosen;
    for (const QString& id : on)
        chosen[id] = true;
    // Runs after the loop for "on", so an id listed in both would end up off.
    for (const QString& id : off)
        chosen[id] = false;
    // The namespace is spelled out because inside the class the plain name finds the test slot,
    // which takes no arguments. The same holds for first_guid, user_hive and windows_11 below.
    QCOMPARE(zelto::mode_of(chosen), mode);
}

void TestLiveBoostActions::texts_and_groups() {
    QCOMPARE(GROUPS(), (QStringList{"CPU", "Background", "Power", "Timer", "Input", "System", "Network"}));
    QStringList armed, asks, admin;
    for (const Action* a : ACTIONS()) {
        // The id is passed as the message so that a failure inside the loop names the action at
        // fault.
        QVERIFY2(GROUPS().contains(a->group), qPrintable(a->id));
        QVERIFY(!a->title.isEmpty() && !a->line.isEmpty());
        QVERIFY(QStringList({"High", "Medium", "Low"}).contains(a->impact));
        if (a->when == "armed") armed << a->id;
        if (a->asks_first) asks << a->id;
        if (a->needs_admin) admin << a->id;
        // Compares pointers: BY_ID() has to lead to the very objects in ACTIONS(), not to equal
        // copies.
        QCOMPARE(BY_ID().value(a->id), a);
    }
    // These three lists are collected in table order, so they depend on the order checked in
    // table().
    QCOMPARE(armed, (QStringList{"cpu_priority", "cpu_throttle"}));
    QCOMPARE(asks, (QStringList{"cpu_sets", "timer"}));
    QCOMPARE(admin, (QStringList{"cpu_priority", "cpu_throttle", "bg_pause", "sys_standby", "net_qos"}));
    QCOMPARE(BY_ID().value("sys_dnd")->title, QString("Do Not Disturb"));
    QCOMPARE(BY_ID().value("timer")->title, QString("Hold the system timer at 0.5 ms"));
    QCOMPARE(BY_ID().value("net_qos")->impact, QString("Low"));
    QCOMPARE(MODES()["light"].line,
             QString("Priority, full power and quiet notifications. Nothing is closed or paused."));
}

void TestLiveBoostActions::steps() {
    const Step skipped = skip("timer", "Nothing to do");
    // A skipped step still counts as ok, so code that needs to tell the two apart has to look at
    // kind() or the skipped flag.
    QVERIFY(skipped.ok);
    QCOMPARE(skipped.kind(), QString("skipped"));
    QVERIFY(skipped.detail.isEmpty());
    QCOMPARE(ok("timer", "on", "0.5 ms").kind(), QString("ok"));
    QCOMPARE(ok("timer", "on", "0.5 ms").detail, QString("0.5 ms"));
    const Step failed = fail("timer", "Could not", "why");
    QVERIFY(!failed.ok && !failed.skipped);
    QCOMPARE(failed.kind(), QString("failed"));
    // The step's time is in seconds since the epoch, hence the division of Qt's milliseconds by
    // 1000; five seconds allow for a slow run.
    QVERIFY(std::abs(failed.at - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 5);
}

void TestLiveBoostActions::the_base_action_has_no_way_to_change_anything() {
    testing::TempMachine pc;
    Game g;
    g.name = "Game";
    g.exe_name = "game.exe";
    Session session(g, nullptr, run_on_ui);
    // An Action used directly detects nothing and ticks to false, while apply and revert throw. An
    // action lacking its own version of those two therefore fails loudly instead of reporting a
    // change that never happened.
    Action plain("plain", "CPU", "Plain", "", "Low", false, false, "active", true);
    QCOMPARE(plain.detect(session), QString());
    QVERIFY(!plain.tick(session));
    QVERIFY_THROWS_EXCEPTION(NotAvailable, plain.apply(session));
    QVERIFY_THROWS_EXCEPTION(NotAvailable, plain.revert(session, {}));
}

void TestLiveBoostActions::first_guid_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("guid");
    QTest::newRow("powercfg's line") << "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)"
                                     << "381b4222-f694-41f0-9685-ff5bb260df2e";
    // The result is in small letters whatever the input's case, so callers can compare GUIDs as
    // plain strings.
    QTest::newRow("in capitals") << "GUID: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C"
                                 << "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    QTest::newRow("the first of two")
        << "a1841308-3541-4fab-bc81-f71556f20b4a 381b4222-f694-41f0-9685-ff5bb260df2e"
        << "a1841308-3541-4fab-bc81-f71556f20b4a";
    QTest::newRow("none") << "Power Scheme GUID: (none)"
                          << "";
    // The last group has 11 digits instead of 12, and a partial match must not be returned.
    QTest::newRow("too short") << "381b4222-f694-41f0-9685-ff5bb260df2"
                               << "";
}

void TestLiveBoostActions::first_guid() {
    QFETCH(QString, text);
    QFETCH(QString, guid);
    QCOMPARE(zelto::first_guid(text), guid);
}

void TestLiveBoostActions::power_plans_data() {
    QTest::addColumn<QByteArray>("power"); // power.json; empty: none (Windows' three plans)
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("full");
    QTest::newRow("Windows' own plans") << QByteArray() << BALANCED << HIGH;
    // The active GUID is in capitals and the scheme's own in small letters, yet both results must
    // equal the one constant, so case must not matter.
    QTest::newRow("High performance hidden, Ultimate there")
        << QByteArray(R"({"active": "E9A42B02-D5DF-448D-AA00-03F14749EB61",
                          "schemes": [{"guid": "381b4222-f694-41f0-9685-ff5bb260df2e", "name": "Balanced"},
                                      {"guid": "e9a42b02-d5df-448d-aa00-03f14749eb61", "name": "Ultimate Performance"}]})")
        << ULTIMATE << ULTIMATE;
    // With neither plan present there is no full-power plan; the empty text stands for the empty
    // optional, see value_or below.
    QTest::newRow("neither") << QByteArray(R"({"active": "381b4222-f694-41f0-9685-ff5bb260df2e",
                          "schemes": [{"guid": "381b4222-f694-41f0-9685-ff5bb260df2e", "name": "Balanced"}]})")
                             << BALANCED << "";
}

void TestLiveBoostActions::power_plans() {
    QFETCH(QByteArray, power);
    QFETCH(QString, active);
    QFETCH(QString, full);
    testing::TempMachine pc;
    if (!power.isEmpty()) {
        // The file object lives only in this block: its destructor closes and flushes it before
        // active_plan() reads the plans.
        QFile f(pc.file("power.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(power);
    }
    QCOMPARE(active_plan(), active);
    QCOMPARE(full_power_plan().value_or(QString()), full);
    // Holds for every row because each set of plans includes Balanced. The next two ask for a
    // well-formed GUID that no plan has and for text that is no GUID at all.
    QVERIFY(plan_exists(BALANCED));
    QVERIFY(!plan_exists("00000000-0000-0000-0000-000000000000"));
    QVERIFY(!plan_exists("not a plan"));
}

void TestLiveBoostActions::run_hidden_failures() {
    testing::TempMachine pc;
    // A tool that cannot be started is reported through the returned pair, as code 1 with some
    // text, and not by an exception.
    const auto missing = run_hidden({"C:\\Windows\\System32\\nothere.exe"});
    QCOMPARE(missing.first, 1);
    QVERIFY(!missing.second.isEmpty());
    // Over its time-out: ended, exit code 1.
    const QString child = path_join(win_path(testing::bin_dir()), "tests", "proc_child");
    QElapsedTimer clock;
    clock.start();
    const auto slow = run_hidden({child, "sleep"}, 0.5);
    QCOMPARE(slow.first, 1);
    // The bound is far above the 0.5 time-out, so a busy machine passes while a call that waits
    // without limit does not.
    QVERIFY(clock.elapsed() < 10000);
    const auto [code, out] = powercfg({"/getactivescheme"});
    QCOMPARE(code, 0);
    QVERIFY(out.contains("(Balanced)"));
}

void TestLiveBoostActions::registry_helpers() {
    testing::TempMachine pc;
    using platform::RegHive;
    const QString key = "Software\\ZeltoHelpers\\Deep\\Key";
    // Reading from a key that does not exist yet gives an empty optional.
    QVERIFY(!reg_get(RegHive::CurrentUser, key, "Value"));
    reg_set(RegHive::CurrentUser, key, "Value", platform::RegValue::dword(7)); // parents made
    QCOMPARE(reg_get(RegHive::CurrentUser, key, "Value")->number, 7u);
    QCOMPARE(reg_get(RegHive::CurrentUser, key, "Value")->type, platform::RegType::Dword);
    // Deleting is repeatable: a missing value in an existing key and a missing key both pass
    // quietly, so a put-back can run twice.
    reg_delete(RegHive::CurrentUser, key, "Missing"); // nothing happens
    reg_delete(RegHive::CurrentUser, "Software\\Nowhere", "Missing");
    reg_delete(RegHive::CurrentUser, key, "Value");
    QVERIFY(!reg_get(RegHive::CurrentUser, key, "Value"));
    // A key with subkeys stays; one without goes.
    reg_delete_key(RegHive::CurrentUser, "Software\\ZeltoHelpers\\Deep");
    QVERIFY(platform::reg_key_exists(RegHive::CurrentUser, key.toStdString()));
    // Key has no subkeys, so this time the deletion goes through; the call on Deep above had to
    // leave everything because Key was still under it.
    reg_delete_key(RegHive::CurrentUser, key);
    QVERIFY(!platform::reg_key_exists(RegHive::CurrentUser, key.toStdString()));
    reg_delete_key(RegHive::CurrentUser, key); // already gone: nothing happens
}

void TestLiveBoostActions::user_hive() {
    testing::TempMachine pc;
    QVERIFY(user_sid().startsWith("S-1-5-21-"));
    // The user's own: their hive as this program sees it.
    QCOMPARE(int(zelto::user_hive(user_sid()).hive), int(platform::RegHive::CurrentUser));
    // An empty SID leaves the path without a prefix, unlike another user's, whose SID is put in
    // front of it.
    QCOMPARE(zelto::user_hive(QString()).path("X"), QString("X"));
    // Another user's, loaded: under HKEY_USERS; not loaded (or no SID at all): refused.
    const QString other = "S-1-5-21-1-2-3-1002";
    // Has to come before the key is created below: the existence of the SID's key under HKEY_USERS
    // is what turns the refusal into an answer.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, zelto::user_hive(other));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, zelto::user_hive("..\\Software"));
    QVERIFY(platform::reg_create_key(platform::RegHive::Users, other.toStdString()));
    const UserHive theirs = zelto::user_hive(other);
    QCOMPARE(int(theirs.hive), int(platform::RegHive::Users));
    QCOMPARE(theirs.path("Control Panel"), other + "\\Control Panel");
}

// 22000 is the first Windows 11 build and so the lowest that counts. A build that is missing or
// not a number reads as not Windows 11 instead of failing.
void TestLiveBoostActions::windows_11_data() {
    QTest::addColumn<QString>("build"); // "-": the value is missing
    QTest::addColumn<bool>("eleven");
    QTest::newRow("22000") << "22000" << true;
    QTest::newRow("22631") << "22631" << true;
    QTest::newRow("Windows 10") << "19045" << false;
    QTest::newRow("not a number") << "twenty" << false;
    QTest::newRow("missing") << "-" << false;
}

void TestLiveBoostActions::windows_11() {
    QFETCH(QString, build);
    QFETCH(bool, eleven);
    testing::TempMachine pc;
    const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    // The value is deleted, not just left unwritten, so that a build number the simulated PC may
    // start with cannot decide the row.
    if (build == "-")
        platform::reg_delete_value(platform::RegHive::LocalMachine, key, "CurrentBuildNumber");
    else
        platform::reg_write(platform::RegHive::LocalMachine, key, "CurrentBuildNumber",
                            platform::RegValue::sz(build.toStdString()));
    QCOMPARE(zelto::windows_11(), eleven);
}

void TestLiveBoostActions::free_ram() {
    // The host's real figure, in whole MB.
    QVERIFY(free_ram_mb() > 0);
}

// Makes a main() with a QCoreApplication, so no display is needed. The moc file is included after
// it because a Q_OBJECT class defined in a .cpp needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TestLiveBoostActions)
#include "tst_liveboost_actions.moc"
