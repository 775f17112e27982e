// The simulated PC's stand-in engine, run as a real child process over a fresh simulated PC.
#include "app/shared.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/sim/tasks_store.h"
#include "testlib/testlib.h"

#include <set>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;

namespace {

using testing::read_obj;

// The simulated PC's files the engine may change.
const QStringList EVERY_STATE{"registry.json", "services.json", "tasks.json", "adapters.json"};

// One finished run of the stand-in: its event objects, every output line and its exit code.
struct Run {
    // Kept in output order, so first() and last() show which event opened and which closed the
    // run.
    QList<QJsonObject> events;
    QStringList lines;
    // Stays -1 when the process did not finish within the wait in run_engine, so a check for exit
    // code 0 cannot pass on such a run.
    int code = -1;

    // Picks events by their "t" field and keeps their order. An empty list means no event of that
    // type came, which several tests assert.
    QList<QJsonObject> of(const QString& type) const {
        QList<QJsonObject> out;
        for (auto& e : events)
            if (e.value("t").toString() == type) out << e;
        return out;
    }
    // Takes the last "result" event. Without one it gives an empty object, whose missing fields
    // read as 0, false or an empty string. The checks on "action" or on a non-empty field are what
    // tell a real result from none.
    QJsonObject result() const {
        auto r = of("result");
        return r.isEmpty() ? QJsonObject() : r.last();
    }
};

// Built on each call from the current SystemRoot, so it must be called after the test has made its
// TempMachine.
QString powershell() {
    return host_path(path_join(env("SystemRoot"), "System32", "WindowsPowerShell", "v1.0", "powershell.exe"));
}

// The fixed arguments come first and the extra ones last. The echo_args test compares this whole
// list with what the child reports, so a change of order here changes both sides of that check.
QStringList bridge_args(const QString& action, const QStringList& more = {}) {
    return QStringList{"-NoProfile", "-ExecutionPolicy",
                       "Bypass",     "-NonInteractive",
                       "-File",      "C:\\Program Files\\Zelto\\engine\\zelto_bridge.ps1",
                       "-ZeEngine",  "C:\\Program Files\\Zelto\\engine\\Zelto.bat",
                       "-ZeAction",  action} +
           more;
}

// Lines without the marker are passed over, and so are marked lines whose JSON does not parse to
// an object. Both stay visible in Run::lines, which is how the noise test can compare the two
// counts.
QList<QJsonObject> parse_events(const QStringList& lines) {
    QList<QJsonObject> out;
    for (auto& l : lines) {
        QString t = l.trimmed();
        // The marker with its space is five characters long, hence mid(5) below: "@@ZE
        // {"t":"done"}" leaves {"t":"done"}.
        if (!t.startsWith("@@ZE ")) continue;
        auto doc = QJsonDocument::fromJson(t.mid(5).toUtf8());
        if (doc.isObject()) out << doc.object();
    }
    return out;
}

// Runs the child to its end and collects everything at once. No environment is set, so the child
// inherits this process's own, and with it the simulated PC the test has chosen.
Run run_engine(const QString& action, const QStringList& more = {}) {
    QProcess p;
    p.setProgram(powershell());
    p.setArguments(bridge_args(action, more));
    // Puts stderr into the same stream, so a message written there also shows up in Run::lines.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    Run r;
    // Reached when the child could not start or ran for over a minute. The Run is then empty with
    // code -1, and the QProcess destructor kills a child that is still running.
    if (!p.waitForFinished(60000)) return r;
    // The two-character line end is tried first. Otherwise "\r\n" would split twice and leave an
    // empty line between every two real ones. Output ending in a line break yields one empty
    // string at the end.
    r.lines = QString::fromUtf8(p.readAll()).split(QRegularExpression("\r\n|\n|\r"));
    r.events = parse_events(r.lines);
    r.code = p.exitCode();
    return r;
}

// Sets machine.json's "engine" knobs of the simulated PC.
void set_knobs(const testing::TempMachine& m, const QJsonObject& knobs) {
    // QVERIFY returns only from this helper. On a failure the calling test is marked failed but
    // still runs on.
    QVERIFY(m.set_knobs(knobs));
}

// Gives bare file names, so callers join them with the folder again, while a result event's
// "backup" is a full path. The prefix keeps out the boost_applied.json marker, which lies in the
// same folder.
QStringList backups() {
    QStringList out;
    for (auto& n : list_dir(path_join(env("ProgramData"), "Zelto")))
        if (n.startsWith("backup_")) out << n;
    return out;
}

// The registry value as the engine writes it, or nothing.
std::optional<platform::RegValue> reg(const char* path, const char* name) {
    // Splits the path into hive and subkey. The result is used unchecked, so callers must pass a
    // full path that starts with a hive name, as the constants below do.
    auto key = platform::reg_parse_path(path);
    return platform::reg_read(key->first, key->second, name);
}

// Its HwSchMode value starts at 1 and Boost sets it to 2. The tests use it as the example of a
// value that existed and was replaced.
const char* const HAGS = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
// Holds both cases for a revert: AutoGameModeEnabled exists with 0 before a Boost, while
// AllowAutoGameMode does not exist and has to be deleted again.
const char* const GAMEBAR = "HKCU\\Software\\Microsoft\\GameBar";
// Its SystemResponsiveness value goes to 10 in a Boost and back to 20 when everything is undone.
const char* const SYSPROFILE =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile";

// One tweak may have recorded several changes, as p4 does with two, and they come back in the
// order they were recorded. An empty list means the tweak recorded nothing. Changes made by
// debloat-apply are found under "app-debloat".
QList<QJsonObject> changes_of(const QJsonObject& backup, const QString& tweak) {
    QList<QJsonObject> out;
    for (auto c : backup.value("Changes").toArray())
        if (c.toObject().value("Tweak").toString() == tweak) out << c.toObject();
    return out;
}

} // namespace

// Each test makes its own TempMachine, so the tests do not depend on their order. Inside one test
// the runs share that machine, and later steps build on what earlier runs left there.
class TestSimEngine : public QObject {
    Q_OBJECT

private slots:
    void echo_args_comes_first_with_every_argument();
    void transcript_is_replayed_to_stdout_and_event_file();
    void unknown_role_fails_clearly();
    void a_tool_leaves_the_tools_as_it_finds_them();
    void info_catalogue_matches_the_tiers();
    void preview_changes_nothing();
    void boost_records_each_change_before_making_it();
    void boost_sets_the_registry_and_marks_the_boost();
    void no_restore_point_stops_the_boost_unless_allowed();
    void verify_reports_failing_tweaks();
    void revert_by_id_puts_back_what_the_backup_says();
    void one_way_tweaks_are_never_recorded_or_reverted();
    void drift_finds_undone_and_changed_values();
    // Qt Test pairs this with the test of the same name without "_data" and runs that test once
    // for each row. Renaming only one of the two breaks the pairing, and QFETCH then finds no
    // data.
    void debloat_apply_records_then_changes_data();
    void debloat_apply_records_then_changes();
    void debloat_apply_refuses_entries_outside_their_keys();
    void debloat_list_reports_catalogue_services_and_tasks();
    void error_knob_ends_with_error_and_noise_is_no_event();
};

void TestSimEngine::echo_args_comes_first_with_every_argument() {
    testing::TempMachine m;
    set_knobs(m, {{"echo_args", true}});
    // Covers the arguments most easily lost on the way to a child process: an empty string, a
    // value with a comma, and a switch without a value at the very end.
    QStringList more{"-ZeCategories", "", "-ZeSkip", "a,b", "-ZeAudit"};
    Run r = run_engine("info", more);
    QCOMPARE(r.code, 0);
    QVERIFY(!r.events.isEmpty());
    QCOMPARE(r.events.first().value("t").toString(), QString("args"));
    QStringList argv;
    for (auto v : r.events.first().value("argv").toArray())
        argv << v.toString();
    // The whole list is compared, fixed arguments included. A dropped empty string would shift all
    // that follows it and fail here.
    QCOMPARE(argv, bridge_args("info", more));
    // The knob adds an event in front and does not replace the action, which still runs to its
    // normal end.
    QCOMPARE(r.events.last().value("t").toString(), QString("done"));
}

void TestSimEngine::transcript_is_replayed_to_stdout_and_event_file() {
    testing::TempMachine m;
    QString transcript = m.file("transcript.json");
    // One line for each case: a real event, plain text with a delay, and a last line without a
    // line break.
    QJsonArray lines{QJsonObject{{"text", "@@ZE {\"t\":\"log\",\"k\":\"ok\",\"m\":\"x\"}"}},
                     QJsonObject{{"text", "noise"}, {"delay_ms", 10}},
                     QJsonObject{{"text", "@@ZE {\"t\":\"done\"}"}, {"newline", false}}};
    QFile f(transcript);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"lines", lines}, {"exit_code", 3}}).toJson());
    // Closing writes out the buffered data. The child reads this file by its path, so it has to be
    // complete before the run starts.
    f.close();
    set_knobs(m, {{"transcript", transcript}});
    QString out = path_join(env("TEMP"), "zelto_out_t.ndjson");
    // The event file exists and is empty before the run, so the comparison at the end sees just
    // what the run wrote.
    QVERIFY(write_bytes(out, QByteArray()));
    Run r = run_engine("boost", {"-ZeOut", out});
    // The exit code comes from the transcript, which shows that the replay takes the place of a
    // real boost.
    QCOMPARE(r.code, 3);
    // Exactly three entries: the last transcript line has no line break, so splitting the output
    // leaves no empty string behind it.
    QCOMPARE(r.lines, QStringList({"@@ZE {\"t\":\"log\",\"k\":\"ok\",\"m\":\"x\"}", "noise",
                                   "@@ZE {\"t\":\"done\"}"}));
    QCOMPARE(*read_bytes(out),
             QByteArray("@@ZE {\"t\":\"log\",\"k\":\"ok\",\"m\":\"x\"}\nnoise\n@@ZE {\"t\":\"done\"}"));
}

void TestSimEngine::unknown_role_fails_clearly() {
    testing::TempMachine m;
    // The stand-in under a name that is no role of it.
    const QString tool = host_path(path_join(env("SystemRoot"), "System32", "nosuchtool.exe"));
    // Links the new name to the same target as reg.exe. The program behind both is one and the
    // same, so only the name it is started under can make it fail.
    QVERIFY(QFile::link(
        QFileInfo(host_path(path_join(env("SystemRoot"), "System32", "reg.exe"))).symLinkTarget(), tool));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, {"/x", "{GUID}"});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY(p.exitCode() != 0);
    QVERIFY(QString::fromUtf8(p.readAll()).contains("not available"));
}

// A tool of the simulated PC uses the PC as it finds it: an engine taken away stays away while
// other tools run (a test of a PC without one counts on it). The program that chooses the PC
// links them again, and a tool run on a PC not made yet makes it whole.
void TestSimEngine::a_tool_leaves_the_tools_as_it_finds_them() {
    testing::TempMachine m;
    const QString engine = powershell();
    const QString reg = host_path(path_join(env("SystemRoot"), "System32", "reg.exe"));
    // Takes the environment as a parameter because the second half of the test sends the same tool
    // to another PC. It reports only that the tool finished, not its exit code.
    const auto run_reg = [&](const QProcessEnvironment& where) {
        QProcess p;
        p.setProcessEnvironment(where);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(reg, {"query", "HKCU\\Software"});
        return p.waitForFinished(30000);
    };
    QVERIFY(QFile::exists(engine));
    // Removes just the link under the engine's name; reg.exe stays and can still be run.
    QVERIFY(QFile::remove(engine));
    QVERIFY(run_reg(QProcessEnvironment::systemEnvironment()));
    QVERIFY(!QFile::exists(engine));
    // Choosing the same folder again is enough to bring the engine back, although the PC already
    // exists.
    platform::use_machine(m.dir().toStdString());
    QVERIFY(QFile::exists(engine));

    QTemporaryDir other;
    QProcessEnvironment there = QProcessEnvironment::systemEnvironment();
    // A subfolder that does not exist yet. QTemporaryDir has already created its own folder, so
    // that one would not show a PC being made from nothing.
    const QString fresh = other.path() + "/pc";
    // Set only in the child's environment, so this process keeps using its own simulated PC.
    there.insert("ZELTO_MACHINE", fresh);
    QVERIFY(run_reg(there));
    QVERIFY(QFileInfo(fresh + "/fs/C/Windows/System32/WindowsPowerShell/v1.0/powershell.exe").isSymLink());
}

void TestSimEngine::info_catalogue_matches_the_tiers() {
    testing::TempMachine m;
    Run r = run_engine("info");
    QCOMPARE(r.code, 0);
    auto info = r.of("info");
    QCOMPARE(info.size(), 1);
    // The full catalogue, including tweaks that a plain Boost leaves out, such as p14, and the
    // one-way ones listed below.
    const QStringList expected =
        QString("p2 p14 p19 p20 p24 p32 p33 d1 d5 d6 d7 d8 d9 d12 d14 d15 d16 d17 d18 d19 i4 "
                "i5 i6 i8 i9 n4 n8 p4 p5 p7 p8 p12 p21 p22 p25 p29 p35 p36 p38 p39 x6 x15 x23 "
                "x28 x34 x38 d2 d3 d4 d10 d11 d13 i2 i3 i7 m3 n1 n2 n3 n5 n6 n7 p1 p6 p9 p10 "
                "p11 p13 p15 p16 p17 p18 p23 p26 p27 p30 p34 p37 x1 x2 x3 x4 x5 x7 x8 x9 x12 "
                "x16 x17 x18 x22 x24 x25 x26 x27 x30 x32 x35 x36 x37 x40 x43")
            .split(' ');
    // The ids that must carry "notrack". The loop checks both directions: these have it set and
    // every other tweak has it unset.
    const std::set<QString> one_way = {"d4", "d9", "d10", "x22", "x26", "x37"};
    const std::set<QString> cats = {"Performance", "Network", "Debloat", "Input", "Latency", "Security"};
    QSet<QString> ids, seen_cats;
    for (auto v : info[0].value("tweaks").toArray()) {
        auto e = v.toObject();
        QString id = e.value("id").toString();
        ids << id;
        // A wrong category prints the tweak's id, since the loop alone would not show which entry
        // failed.
        QVERIFY2(cats.count(e.value("cat").toString()), qPrintable(id));
        seen_cats << e.value("cat").toString();
        QCOMPARE(e.value("notrack").toBool(), one_way.count(id) > 0);
        QVERIFY(!e.value("name").toString().isEmpty());
        QVERIFY(QStringList({"Low", "Med", "High"}).contains(e.value("impact").toString()));
    }
    // Compared as sets, so a missing or an extra id fails while the order of the catalogue is
    // free.
    QCOMPARE(ids, QSet<QString>(expected.begin(), expected.end()));
    // Every category was checked against the six allowed names above, so six different ones seen
    // means that each is used at least once.
    QCOMPARE(seen_cats.size(), 6);
    QCOMPARE(info[0].value("version").toString(), QString("3.8.2"));
}

void TestSimEngine::preview_changes_nothing() {
    testing::TempMachine m;
    // Taken before the run and compared as bytes afterwards, so a changed value in any of the four
    // files shows.
    QByteArray before = m.state(EVERY_STATE);
    Run r = run_engine("boost",
                       {"-ZeCategories", "Performance,Network,Debloat,Input,Latency,Security", "-ZeAudit"});
    QCOMPARE(r.code, 0);
    QCOMPARE(m.state(EVERY_STATE), before);
    QVERIFY(backups().isEmpty());
    QVERIFY(!exists(path_join(env("ProgramData"), "Zelto", "boost_applied.json")));
    auto res = r.result();
    QCOMPARE(res.value("action").toString(), QString("boost"));
    QVERIFY(res.value("audit").toBool());
    // A preview records nothing, so it names no backup file either.
    QCOMPARE(res.value("backup").toString(), QString());
    // A run that did nothing at all would also leave the machine unchanged. At least one "would"
    // line proves that the preview really looked at the tweaks.
    bool would = false;
    for (auto& e : r.of("log"))
        would |= e.value("k").toString() == "would";
    QVERIFY(would);
    QVERIFY(!r.of("tweak").isEmpty());
}

void TestSimEngine::boost_records_each_change_before_making_it() {
    // The run dies right after its second change: the backup already holds both, with the
    // values they replaced, and the machine has exactly those changes.
    testing::TempMachine m;
    // The number counts changes, not tweaks. Here p1 makes the first change and p2 the second, so
    // the run ends before Game Mode is touched.
    set_knobs(m, {{"crash", 2}});
    Run r = run_engine("boost", {"-ZeCategories", "Performance", "-ZeSkipRestorePoint"});
    QVERIFY(r.of("done").isEmpty());
    QVERIFY(r.of("result").isEmpty());
    QCOMPARE(backups().size(), 1);
    // The run died before any result event could name its backup, so the file is found through the
    // folder.
    auto b = read_obj(path_join(env("ProgramData"), "Zelto", backups().first()));
    auto changes = b.value("Changes").toArray();
    QCOMPARE(changes.size(), 2);
    // The count already matches the list, so the file is complete after each change and not only
    // at the end of a run.
    QCOMPARE(b.value("ChangeCount").toInt(), 2);
    auto first = changes[0].toObject(), second = changes[1].toObject();
    QCOMPARE(first.value("Tweak").toString(), QString("p1"));
    // p1 created a value that was not there, while p2 below replaced one. The backup has to tell
    // these apart, since undoing the first means deleting and undoing the second means writing the
    // old value back.
    QCOMPARE(first.value("Existed").toBool(), false);
    QCOMPARE(second.value("Tweak").toString(), QString("p2"));
    QCOMPARE(second.value("Type").toString(), QString("Registry"));
    QCOMPARE(second.value("Name").toString(), QString("HwSchMode"));
    QCOMPARE(second.value("Existed").toBool(), true);
    QCOMPARE(second.value("OldValue").toInt(), 1);
    QCOMPARE(second.value("NewValue").toInt(), 2);
    QCOMPARE(reg(HAGS, "HwSchMode")->number, 2u);
    // The next change of the run was never made.
    QCOMPARE(reg(GAMEBAR, "AutoGameModeEnabled")->number, 0u);
    // The marker stands for a Boost that ran to its end, so a run that broke off must not leave
    // one.
    QVERIFY(!exists(path_join(env("ProgramData"), "Zelto", "boost_applied.json")));
}

void TestSimEngine::boost_sets_the_registry_and_marks_the_boost() {
    testing::TempMachine m;
    Run r = run_engine("boost", {"-ZeCategories", "Performance,Debloat"});
    QCOMPARE(r.code, 0);
    auto res = r.result();
    QVERIFY(!res.value("audit").toBool());
    QString backup = res.value("backup").toString();
    // The result gives the full path, which can be passed on as -ZeBackup just as it is.
    QVERIFY(backup.startsWith(path_join(env("ProgramData"), "Zelto", "backup_")));
    auto b = read_obj(backup);
    QVERIFY(!b.value("Created").toString().isEmpty());
    QCOMPARE(b.value("Version").toString(), QString("3.8.2"));
    // Both sides would be 0 for an empty backup; the checks on changed values further down show
    // that there were changes.
    QCOMPARE(b.value("ChangeCount").toInt(), b.value("Changes").toArray().size());
    // Asks only that each field is present, not that it has a value, since a change to something
    // that did not exist has no old value to give.
    for (auto c : b.value("Changes").toArray())
        for (const char* k : {"Time", "Type", "Tweak", "Desc", "Name", "Existed", "OldValue", "NewValue"})
            QVERIFY2(c.toObject().contains(k), k);
    QCOMPARE(reg(HAGS, "HwSchMode")->number, 2u);
    QCOMPARE(reg(SYSPROFILE, "SystemResponsiveness")->number, 10u);
    QCOMPARE(platform::query_service("SysMain")->start_type, platform::StartType::Disabled);
    QVERIFY(!platform::sim::find_task(
                 "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser")
                 ->enabled);
    // Opt-in tweaks stay out unless included: Memory Integrity is untouched.
    QVERIFY(changes_of(b, "p14").isEmpty());
    QVERIFY(res.value("reboot").toBool());
    auto marker = read_obj(path_join(env("ProgramData"), "Zelto", "boost_applied.json"));
    QVERIFY(!marker.value("When").toString().isEmpty());
    // The marker repeats the count from this run's result, so both must come from the same tally.
    QCOMPARE(marker.value("Verified").toInt(), res.value("stats").toObject().value("verified").toInt());
    QVERIFY(res.value("stats").toObject().value("verified").toInt() > 20);
    auto load = r.of("load");
    QCOMPARE(load.size(), 1);
    // Disabling services must also stop running ones. A changed start type alone would leave the
    // count of running services as it was.
    QVERIFY(load[0].value("after").toObject().value("ServicesRunning").toInt() <
            load[0].value("before").toObject().value("ServicesRunning").toInt());
    // A second Boost finds everything set and changes nothing more.
    Run again = run_engine("boost", {"-ZeCategories", "Performance,Debloat"});
    // "verified" counts what this run changed and confirmed, not what is already in place, so a
    // repeated Boost reports 0 and names no backup.
    QCOMPARE(again.result().value("stats").toObject().value("verified").toInt(), 0);
    QCOMPARE(again.result().value("backup").toString(), QString());
}

void TestSimEngine::no_restore_point_stops_the_boost_unless_allowed() {
    testing::TempMachine m;
    set_knobs(m, {{"no_restore_point", true}});
    QByteArray before = m.state(EVERY_STATE);
    Run r = run_engine("boost", {"-ZeCategories", "Performance"});
    // The refusal is an event of its own with a message, and the run still closes with "done"
    // below. It is an orderly stop, not an error.
    QCOMPARE(r.of("norestore").size(), 1);
    QVERIFY(!r.of("norestore")[0].value("m").toString().isEmpty());
    QCOMPARE(m.state(EVERY_STATE), before);
    QVERIFY(backups().isEmpty());
    QCOMPARE(r.events.last().value("t").toString(), QString("done"));
    // The knob is still set, so the extra switch alone makes the difference between this run and
    // the one before.
    Run go_on = run_engine("boost", {"-ZeCategories", "Performance", "-ZeAllowNoRestorePoint"});
    QVERIFY(go_on.of("norestore").isEmpty());
    QVERIFY(!go_on.result().value("backup").toString().isEmpty());
    QCOMPARE(reg(HAGS, "HwSchMode")->number, 2u);
    Run rp = run_engine("restore-point");
    QCOMPARE(rp.result().value("ok").toBool(), false);
    // A missing "ok" would also read as false. The message shows that the action really gave a
    // result.
    QVERIFY(!rp.result().value("message").toString().isEmpty());
}

void TestSimEngine::verify_reports_failing_tweaks() {
    testing::TempMachine m;
    Run boost = run_engine("boost", {"-ZeCategories", "Performance"});
    QString backup = boost.result().value("backup").toString();
    QVERIFY(!backup.isEmpty());
    // Makes verify report these two as failed although the machine still holds their values, as
    // the unchanged state below shows.
    set_knobs(m, {{"verify_fail", QJsonArray{"p2", "p21"}}});
    QByteArray before = m.state(EVERY_STATE);
    Run r = run_engine("verify", {"-ZeBackup", backup});
    QCOMPARE(m.state(EVERY_STATE), before);
    auto res = r.result();
    QCOMPARE(res.value("action").toString(), QString("verify"));
    QVERIFY(!res.value("none").toBool());
    QMap<QString, QString> verdicts;
    for (auto v : res.value("tweaks").toArray()) {
        auto t = v.toObject();
        verdicts[t.value("id").toString()] = t.value("verdict").toString();
        // A failed verdict has to be backed by at least one row that says what was undone, so the
        // reason can be shown.
        if (t.value("verdict").toString() == "failed") {
            bool undone = false;
            for (auto row : t.value("rows").toArray())
                undone |= row.toObject().value("state").toString() == "undone";
            QVERIFY(undone);
        }
    }
    QCOMPARE(verdicts.value("p2"), QString("failed"));
    QCOMPARE(verdicts.value("p21"), QString("failed"));
    // Two tweaks the knob does not name, to show that it does not fail the whole list.
    QCOMPARE(verdicts.value("p8"), QString("verified"));
    QCOMPARE(verdicts.value("p20"), QString("verified"));
    // A real undo shows the same way without the knob.
    set_knobs(m, {});
    // Overwrites the value that belongs to p6, going around the engine, so the next verify has to
    // notice it from the machine itself.
    platform::reg_write(platform::RegHive::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Control\\PriorityControl", "Win32PrioritySeparation",
                        platform::RegValue::dword(2));
    Run real = run_engine("verify", {"-ZeBackup", backup});
    for (auto v : real.result().value("tweaks").toArray()) {
        auto t = v.toObject();
        // Expects "failed" for p6 alone, "already" for a tweak without rows, and "verified" for
        // the rest. That includes p2 and p21, which failed only through the knob.
        QCOMPARE(t.value("verdict").toString(),
                 QString(t.value("id").toString() == "p6"      ? "failed"
                         : t.value("rows").toArray().isEmpty() ? "already" // nothing to change here
                                                               : "verified"));
    }
    // A backup path that leads nowhere gives a result with "none" set, so a caller can tell it
    // from a backup whose tweaks all hold.
    Run none =
        run_engine("verify", {"-ZeBackup", path_join(env("ProgramData"), "Zelto", "backup_missing.json")});
    QVERIFY(none.result().value("none").toBool());
}

void TestSimEngine::revert_by_id_puts_back_what_the_backup_says() {
    testing::TempMachine m;
    Run boost = run_engine("boost", {"-ZeCategories", "Performance"});
    QString backup = boost.result().value("backup").toString();
    auto b = read_obj(backup);
    // Pins the starting point: the old value 1 is what the revert below must write back.
    QCOMPARE(changes_of(b, "p2")[0].value("OldValue").toInt(), 1);
    QCOMPARE(changes_of(b, "p4").size(), 2);
    Run r = run_engine("revert", {"-ZeTweak", "p2,p4,p21", "-ZeBackup", backup});
    auto res = r.result();
    QCOMPARE(res.value("action").toString(), QString("revert"));
    // Counts changes, not tweaks: one for p2, two for p4 and one for p21 make 4.
    QCOMPARE(res.value("restored").toInt(), 4);
    QCOMPARE(res.value("failed").toInt(), 0);
    QVERIFY(!res.value("none").toBool());
    QCOMPARE(reg(HAGS, "HwSchMode")->number, 1u);              // back to its old value
    QCOMPARE(reg(GAMEBAR, "AutoGameModeEnabled")->number, 0u); // existed before
    QVERIFY(!reg(GAMEBAR, "AllowAutoGameMode").has_value());   // did not exist: deleted again
    QVERIFY(!reg("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\PowerThrottling", "PowerThrottlingOff"));
    QCOMPARE(platform::query_service("SysMain")->start_type, platform::StartType::Disabled); // p18 stays
    QCOMPARE(reg(SYSPROFILE, "SystemResponsiveness")->number, 10u); // other tweaks stay
    // Newest first: p21 is put back before p4 and p2.
    QStringList order;
    // Each message starts with the tweak's id in brackets. Cutting at "]" and dropping the first
    // character turns "[p21] ..." into "p21".
    for (auto& e : r.of("log"))
        if (e.value("k").toString() == "changed") order << e.value("m").toString().section(']', 0, 0).mid(1);
    QCOMPARE(order, QStringList({"p21", "p4", "p4", "p2"}));
    // p2 was put back a moment ago, so nothing of it is left to revert. A second call must say so
    // and not write the old value again.
    Run again = run_engine("revert", {"-ZeTweak", "p2"});
    QVERIFY(again.result().value("none").toBool());
    // Undo everything puts back the rest and removes the Boost marker.
    Run all = run_engine("revert");
    // No ids given means everything still recorded. The four changes restored earlier are not
    // needed to reach this number.
    QVERIFY(all.result().value("restored").toInt() > 5);
    QCOMPARE(reg(SYSPROFILE, "SystemResponsiveness")->number, 20u);
    QVERIFY(!exists(path_join(env("ProgramData"), "Zelto", "boost_applied.json")));
}

void TestSimEngine::one_way_tweaks_are_never_recorded_or_reverted() {
    testing::TempMachine m;
    Run boost = run_engine("boost", {"-ZeCategories", "Debloat"});
    auto b = read_obj(boost.result().value("backup").toString());
    // The backup has no entry for d4, yet the value it sets is on the machine below. One-way means
    // applied but not recorded.
    QVERIFY(changes_of(b, "d4").isEmpty());
    const char* cloud = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\CloudContent";
    QCOMPARE(reg(cloud, "DisableWindowsConsumerFeatures")->number, 1u);
    run_engine("revert");
    // Still 1 after undoing everything: without a record, revert has nothing that would tell it to
    // touch this value.
    QCOMPARE(reg(cloud, "DisableWindowsConsumerFeatures")->number, 1u);
    // A locked tweak runs only when asked for, and says so.
    QVERIFY(boost.of("locked").isEmpty());
    Run asked = run_engine("boost", {"-ZeOnly", "x37", "-ZeSkipRestorePoint"});
    QCOMPARE(asked.of("locked").size(), 1);
    // -ZeOnly limits the run to the one tweak named, so exactly one tweak event may come.
    QCOMPARE(asked.of("tweak").size(), 1);
}

void TestSimEngine::drift_finds_undone_and_changed_values() {
    testing::TempMachine m;
    run_engine("boost", {"-ZeCategories", "Performance"});
    // Right after a Boost nothing may count as drift. This is the baseline for the two edits
    // below.
    Run clean = run_engine("drift");
    QCOMPARE(clean.result().value("tweaks").toArray().size(), 0);
    QCOMPARE(clean.result().value("undone").toInt(), 0);
    // Windows puts HAGS back; something else sets the responsiveness to its own value.
    platform::reg_write(platform::RegHive::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode",
                        platform::RegValue::dword(1));
    // 99 is neither the old value 20 nor Boost's 10, so it counts as changed. HwSchMode above went
    // back to its recorded old value 1, so it counts as undone.
    platform::reg_write(platform::RegHive::LocalMachine,
                        "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
                        "SystemResponsiveness", platform::RegValue::dword(99));
    Run r = run_engine("drift");
    auto res = r.result();
    // Only the undone tweak is listed. The one holding a foreign value appears in the "changed"
    // count but is not offered here.
    QCOMPARE(res.value("tweaks").toArray(), QJsonArray({"p2"}));
    QCOMPARE(res.value("undone").toInt(), 1);
    QCOMPARE(res.value("changed").toInt(), 1);
    bool undone_row = false;
    for (auto row : res.value("rows").toArray())
        undone_row |= row.toObject().value("state") == "undone" && row.toObject().value("type") == "Registry";
    QVERIFY(undone_row);
    // A re-apply of just the drifted tweak.
    Run again = run_engine("boost", {"-ZeOnly", "p2", "-ZeSkipRestorePoint"});
    QCOMPARE(again.of("tweak").size(), 1);
    QCOMPARE(reg(HAGS, "HwSchMode")->number, 2u);
    // Only "undone" is checked, because the re-apply was limited to p2 and the foreign value 99 is
    // still in place.
    QCOMPARE(run_engine("drift").result().value("undone").toInt(), 0);
}

void TestSimEngine::debloat_apply_records_then_changes_data() {
    // A row is one entry as debloat-apply reads it from the file, with the fields its own type
    // needs. The second column is the Type in the backup, which is not one to one: both startup
    // and regvalue entries are recorded as Registry.
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("type"); // the recorded change's Type
    QTest::newRow("service") << QJsonObject{{"type", "service"},
                                            {"what", "Fax (Fax)"},
                                            {"name", "Fax"},
                                            {"startup", "Disabled"}}
                             << "Service";
    QTest::newRow("task") << QJsonObject{{"type", "task"},
                                         {"what", "Scheduled task 'Proxy'"},
                                         {"path", "\\Microsoft\\Windows\\Autochk\\Proxy"},
                                         {"enable", false}}
                          << "ScheduledTask";
    QTest::newRow("startup")
        << QJsonObject{{"type", "startup"},
                       {"what", "'OneDrive'"},
                       {"approved",
                        "HKCU:"
                        "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"},
                       {"name", "OneDrive"},
                       {"enable", false}}
        << "Registry";
    QTest::newRow("regvalue") << QJsonObject{{"type", "regvalue"},
                                             {"what", "Stop Microsoft.BingWeather running in the background"},
                                             {"path",
                                              "HKCU:"
                                              "\\Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAcce"
                                              "ssApplications\\Microsoft.BingWeather_8wekyb3d8bbwe"},
                                             {"name", "Disabled"},
                                             {"value", 1},
                                             {"kind", "DWord"}}
                              << "Registry";
    // The value is a string here, while the regvalue row above uses a number; the check on
    // adapters.json compares it as a string too.
    QTest::newRow("nic") << QJsonObject{{"type", "nic"},
                                        {"what", "Flow control off"},
                                        {"adapter", "Ethernet"},
                                        {"keyword", "*FlowControl"},
                                        {"value", "0"}}
                         << "NicOffload";
    QTest::newRow("dns") << QJsonObject{{"type", "dns"},
                                        {"what", "DNS to 1.1.1.1"},
                                        {"adapter", "Ethernet"},
                                        {"servers", QJsonArray{"1.1.1.1", "1.0.0.1"}}}
                         << "Dns";
}

namespace {

// The name is fixed, so each call overwrites the entries of the one before. A run must have
// finished before the next list is written.
QString write_entries(const QJsonArray& entries) {
    QString path = path_join(env("TEMP"), "zelto_entries_test.json");
    write_bytes(path, QJsonDocument(entries).toJson(QJsonDocument::Compact));
    return path;
}

// What the entry's change reads as on the machine now.
QJsonValue current(const QJsonObject& e) {
    QString type = e.value("type").toString();
    // Reads Fax by name, which fits the table because its only service row is Fax. A row for
    // another service needs its own name looked up here.
    if (type == "service")
        return QString::fromStdString(platform::start_type_name(platform::query_service("Fax")->start_type));
    if (type == "task") return platform::sim::find_task(e.value("path").toString().toStdString())->enabled;
    if (type == "startup" || type == "regvalue") {
        // The two kinds keep their key under different fields: "approved" for startup entries and
        // "path" for registry values.
        auto key = platform::reg_parse_path(
            e.value(type == "startup" ? "approved" : "path").toString().toStdString());
        auto v = platform::reg_read(key->first, key->second, e.value("name").toString().toStdString());
        if (!v) return QJsonValue();
        // A startup entry's state is in the first byte of a binary value. An empty value gives -1,
        // which no real byte can equal.
        if (v->type == platform::RegType::Binary) return v->bytes.empty() ? -1 : int(v->bytes[0]);
        return qint64(v->number);
    }
    // Network card and DNS entries end here. Their state is in adapters.json, which the test reads
    // for itself.
    return QJsonValue();
}

} // namespace

void TestSimEngine::debloat_apply_records_then_changes() {
    QFETCH(QJsonObject, entry);
    QFETCH(QString, type);
    testing::TempMachine m;
    Run r = run_engine("debloat-apply", {"-ZeEntriesFile", write_entries({entry})});
    auto res = r.result();
    QCOMPARE(res.value("action").toString(), QString("debloat-apply"));
    QCOMPARE(res.value("stats").toObject().value("verified").toInt(), 1);
    QCOMPARE(res.value("stats").toObject().value("failed").toInt(), 0);
    auto b = read_obj(res.value("backup").toString());
    auto changes = changes_of(b, "app-debloat");
    // One entry must lead to exactly one recorded change, with the entry's own "what" as its
    // description.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].value("Type").toString(), type);
    QCOMPARE(changes[0].value("Desc").toString(), entry.value("what").toString());
    QString t = entry.value("type").toString();
    // Read after the run, so it shows the new settings. The first adapter is taken as the one the
    // rows call Ethernet, and only the nic and dns rows look at it.
    auto adapters = QJsonDocument::fromJson([&] {
                        QFile f(m.file("adapters.json"));
                        f.open(QIODevice::ReadOnly);
                        return f.readAll();
                    }())
                        .object()
                        .value("adapters")
                        .toArray()[0]
                        .toObject();
    if (t == "service")
        QCOMPARE(current(entry).toString(), QString("Disabled"));
    else if (t == "task")
        QCOMPARE(current(entry).toBool(), false);
    else if (t == "startup")
        QCOMPARE(current(entry).toInt(), 3);
    else if (t == "regvalue")
        QCOMPARE(current(entry).toInt(), 1);
    else if (t == "nic")
        QCOMPARE(adapters.value("properties").toObject().value("*FlowControl").toString(), QString("0"));
    else if (t == "dns")
        QCOMPARE(adapters.value("dns").toArray(), QJsonArray({"1.1.1.1", "1.0.0.1"}));
    // The same entry again needs nothing; Undo everything puts the old state back.
    Run again = run_engine("debloat-apply", {"-ZeEntriesFile", write_entries({entry})});
    // The machine already holds the wanted state, so the entry counts as skipped and not as
    // verified.
    QCOMPARE(again.result().value("stats").toObject().value("skipped").toInt(), 1);
    QByteArray after_apply = m.state(EVERY_STATE);
    Run undo = run_engine("revert");
    QCOMPARE(undo.result().value("restored").toInt(), 1);
    // Shows that the undo really touched the machine; the count above says that one change was put
    // back.
    QVERIFY(m.state(EVERY_STATE) != after_apply);
}

void TestSimEngine::debloat_apply_refuses_entries_outside_their_keys() {
    testing::TempMachine m;
    QByteArray before = m.state(EVERY_STATE);
    // Each entry is refused for a different reason: a registry value under a service's key, a
    // startup entry pointing at Run and not at StartupApproved, a service that does not exist, and
    // an unknown type.
    QJsonArray entries{
        QJsonObject{{"type", "regvalue"},
                    {"what", "x"},
                    {"path", "HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip"},
                    {"name", "Start"},
                    {"value", 4},
                    {"kind", "DWord"}},
        QJsonObject{{"type", "startup"},
                    {"what", "y"},
                    {"approved", "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
                    {"name", "OneDrive"},
                    {"enable", false}},
        QJsonObject{{"type", "service"}, {"what", "z"}, {"name", "NoSuchService"}, {"startup", "Disabled"}},
        QJsonObject{{"type", "format-disk"}, {"what", "w"}},
    };
    Run r = run_engine("debloat-apply", {"-ZeEntriesFile", write_entries(entries)});
    // All four are counted, so a refused entry does not stop the ones after it from being looked
    // at.
    QCOMPARE(r.result().value("stats").toObject().value("failed").toInt(), 4);
    QCOMPARE(r.result().value("stats").toObject().value("verified").toInt(), 0);
    QCOMPARE(m.state(EVERY_STATE), before);
    // Nothing was changed, so no backup may be left that a later revert would find.
    QVERIFY(backups().isEmpty());
}

void TestSimEngine::debloat_list_reports_catalogue_services_and_tasks() {
    testing::TempMachine m;
    auto res = run_engine("debloat-list").result();
    QCOMPARE(res.value("action").toString(), QString("debloat-list"));
    QSet<QString> groups;
    // Set as soon as one service matches. The list must include at least one service this PC lacks
    // and at least one with a guard text.
    bool absent = false, guarded = false;
    for (auto v : res.value("services").toArray()) {
        auto s = v.toObject();
        groups << s.value("group").toString();
        absent |= !s.value("present").toBool();
        guarded |= !s.value("guard").toString().isEmpty();
        // The state before any Boost: running and automatic. The Boost test above expects the same
        // service to end up disabled.
        if (s.value("name").toString() == "SysMain") {
            QCOMPARE(s.value("status").toString(), QString("Running"));
            QCOMPARE(s.value("startup").toString(), QString("Automatic"));
        }
    }
    // Compared as a whole set, so a missing group fails and so does a new one that is not listed
    // here.
    QCOMPARE(groups, QSet<QString>({"Idle", "Hardware", "Xbox", "SysMain"}));
    QVERIFY(absent);
    QVERIFY(guarded);
    auto tasks = res.value("tasks").toArray();
    QVERIFY(!tasks.isEmpty());
    auto t = tasks[0].toObject();
    // The folder carries no backslash at its end: "\Microsoft\Windows\Autochk" and "Proxy" join to
    // the full path with exactly one between them.
    QCOMPARE(t.value("folder").toString() + "\\" + t.value("name").toString(), t.value("path").toString());
    QVERIFY(t.value("enabled").toBool());
}

void TestSimEngine::error_knob_ends_with_error_and_noise_is_no_event() {
    testing::TempMachine m;
    // fail_actions limits the error to boost, which the info run further down relies on while the
    // same knobs are still set.
    set_knobs(m, {{"error", "The engine broke."}, {"fail_actions", QJsonArray{"boost"}}, {"exit_code", 5}});
    Run r = run_engine("boost", {"-ZeCategories", "Performance"});
    QCOMPARE(r.code, 5);
    // The error takes the place of "done" as the closing event, so a reader has to accept either
    // one as the end of a run.
    QCOMPARE(r.events.last().value("t").toString(), QString("error"));
    QCOMPARE(r.events.last().value("m").toString(), QString("The engine broke."));
    QVERIFY(r.of("done").isEmpty());
    QVERIFY(backups().isEmpty());
    // Another action is not affected.
    QCOMPARE(run_engine("info").code, 0);
    set_knobs(m, {{"noise", true}});
    Run noisy = run_engine("health");
    // Means more than half of the lines are not events: with 10 events there must be at least 21
    // lines. The checks below show that the real events still came through.
    QVERIFY(noisy.lines.size() > 2 * noisy.events.size());
    QVERIFY(!noisy.result().value("findings").toArray().isEmpty());
    for (auto f : noisy.result().value("findings").toArray())
        QVERIFY(f.toObject().contains("title"));
    QCOMPARE(noisy.events.last().value("t").toString(), QString("done"));
}

// The guiless form starts a QCoreApplication only, so the tests need no display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimEngine)
#include "tst_simengine.moc"
