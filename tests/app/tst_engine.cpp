// The engine bridge runner against the stand-in engine: real child processes, inline and
// elevated, over a fresh simulated PC for every test.
#include "app/config.h"
#include "app/engine.h"
#include "app/programs.h"
#include "app/shared.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "testlib/testlib.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zelto;

namespace {

// The tests compare whole order lists, so these texts must match the runner's messages to the
// letter.
const QString DECLINED = "Administrator rights were declined. Nothing was changed.";
const QString UNEXPECTED = "The elevated task ended unexpectedly.";
// An account that is neither the simulated user nor the Administrators group, used as the owner of
// a planted backup.
const char* const OTHER_USER = "S-1-5-21-1111111111-2222222222-3333333333-1002";

// What one run sent, in order: "event:<t>", "failed:<text>", "done:<code>".
struct Run {
    QList<QJsonObject> events;
    QStringList failed;
    QList<int> done;
    // The three lists above lose how events, failures and the end interleave; this one keeps it,
    // so a test can demand that a failure comes before done.
    QStringList order;

    QStringList types() const {
        QStringList out;
        for (const auto& e : events)
            out << e.value("t").toString();
        return out;
    }
    QStringList argv() const {
        for (const auto& e : events)
            if (e.value("t") == "args") {
                QStringList out;
                for (const auto& v : e.value("argv").toArray())
                    out << v.toString();
                return out;
            }
        return {};
    }
};

// Runs the runner to its end on its own thread; on_event may act on the runner as events come.
Run run(const QString& action, EngineOptions options = {},
        const std::function<void(EngineRunner&, const QJsonObject&)>& on_event = {}) {
    Run r;
    auto runner = std::make_unique<EngineRunner>(action, std::move(options));
    // The context object lives on the calling thread, so signals sent from the runner's thread are
    // queued and the lambdas run inside loop.exec() below. That is why Run needs no lock and why
    // on_event may call stop, cancel or even wait on the runner.
    QObject ctx;
    QObject::connect(runner.get(), &EngineRunner::event, &ctx, [&](const QJsonObject& e) {
        r.events << e;
        r.order << "event:" + e.value("t").toString();
        // Called after the event is recorded, so whatever on_event sets off can only appear later
        // in the order.
        if (on_event) on_event(*runner, e);
    });
    QObject::connect(runner.get(), &EngineRunner::failed, &ctx, [&](const QString& text) {
        r.failed << text;
        r.order << "failed:" + text;
    });
    QObject::connect(runner.get(), &EngineRunner::done, &ctx, [&](int code) {
        r.done << code;
        r.order << "done:" + QString::number(code);
    });
    QEventLoop loop;
    QObject::connect(runner.get(), &QThread::finished, &loop, &QEventLoop::quit);
    // An upper bound: a runner that never finishes fails its test by a wrong result instead of
    // blocking the whole suite.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    runner->start();
    loop.exec();
    if (!runner->wait(10000)) qWarning("runner still running");
    // Delivers signals still queued for this thread, so that a late done or failure is in r before
    // it is returned.
    QCoreApplication::processEvents();
    return r;
}

// Reads the machine description, lets fn change it and writes it back whole. QVERIFY leaves only
// this helper on failure, so the calling test goes on, though it is marked as failed. Truncating
// matters when the new text is shorter than the old one.
void edit_machine(const testing::TempMachine& pc, const std::function<void(QJsonObject&)>& fn) {
    QFile f(pc.file("machine.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    fn(doc);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
}

void set_admin(const testing::TempMachine& pc, bool admin) {
    edit_machine(pc, [&](QJsonObject& d) { d["admin"] = admin; });
}

// Replaces the whole "engine" object. Knobs set by an earlier call are lost, so all knobs for one
// run must go into one call.
void set_knobs(const testing::TempMachine& pc, const QJsonObject& knobs) {
    edit_machine(pc, [&](QJsonObject& d) { d["engine"] = knobs; });
}

// A recorded bridge output for the stand-in to replay: each line's text, whether a line break
// follows it and how long before it comes.
struct Line {
    QString text;
    // With these defaults {text} alone is a complete line sent without a pause, while {text,
    // false, 150} is a piece without a break that comes after 150 ms.
    bool newline = true;
    int delay_ms = 0;
};

void set_transcript(const testing::TempMachine& pc, const QList<Line>& lines, int exit_code = 0,
                    int exit_delay_ms = 0) {
    QJsonArray arr;
    for (const auto& l : lines)
        arr.append(QJsonObject{{"text", l.text}, {"newline", l.newline}, {"delay_ms", l.delay_ms}});
    QString file = pc.file("transcript.json");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(
        QJsonDocument(QJsonObject{{"lines", arr}, {"exit_code", exit_code}, {"exit_delay_ms", exit_delay_ms}})
            .toJson());
    // Closed before the knob names it, so the content is fully written when the engine is started.
    f.close();
    set_knobs(pc, {{"transcript", file}});
}

// The runner's temporary files and folders left in the user's temporary folder.
QStringList leftovers() {
    // Returns bare names, not paths. It finds files and folders by the prefixes the runner uses,
    // so a new kind of temporary file needs its prefix added here or cleanup will not notice it.
    QStringList out;
    for (const QString& name : list_dir(QString::fromStdString(platform::temp_dir())))
        if (name.startsWith("zelto_out_") || name.startsWith("zelto_entries_") ||
            name.startsWith("zelto_run_"))
            out << name;
    return out;
}

// PowerShell hands everything after the -File path to the script, so its own switches must stand
// before it and the -Ze arguments after it.
QStringList leading(const QString& action) {
    return {"-NoProfile",  "-ExecutionPolicy", "Bypass",      "-NonInteractive", "-File",
            bridge_path(), "-ZeEngine",        engine_path(), "-ZeAction",       action};
}

// The argv the stand-in saw, without the leading arguments (checked here) and the -ZeOut pair of
// an elevated run (checked too, and reported through out).
QStringList options_seen(const Run& r, const QString& action, QString* out = nullptr) {
    QStringList argv = r.argv();
    QStringList lead = leading(action);
    if (argv.mid(0, lead.size()) != lead) {
        qWarning() << "leading arguments differ:" << argv;
        // A marker instead of an empty list: several rows expect no options at all, and an empty
        // result would let them pass with wrong leading arguments.
        return {"<leading arguments differ>"};
    }
    argv = argv.mid(lead.size());
    // The pair is taken off only at the very end. Anywhere else it stays in the result and fails
    // the comparison. For an inline run out is left untouched, so callers read an empty out as
    // "not elevated".
    if (argv.size() >= 2 && argv.at(argv.size() - 2) == "-ZeOut") {
        if (out) *out = argv.last();
        argv.resize(argv.size() - 2);
    }
    return argv;
}

// Builds one marked line: event_line("error", "\"m\":\"x\"") gives @@ZE {"t":"error","m":"x"}.
// Nothing is escaped, so more must already be valid JSON members.
QString event_line(const QString& type, const QString& more = {}) {
    return "@@ZE {\"t\":\"" + type + "\"" + (more.isEmpty() ? "" : "," + more) + "}";
}

} // namespace

// Needed for these types to travel through addColumn and QFETCH. The macro has to stand outside
// any namespace and before the first use as a column.
Q_DECLARE_METATYPE(EngineOptions)
Q_DECLARE_METATYPE(Line)

class TstEngine : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;

private slots:
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        // Without rights by default. Most tests rely on this: "boost" and "revert" then take the
        // elevated way and "verify" the inline one, without setting anything else.
        set_admin(*m_pc, false);
    }
    void cleanup() {
        // Holds for every test here, whether its run succeeded, failed, was refused or was
        // stopped: no temporary file or folder may remain. It is checked while the simulated PC
        // still exists.
        QCOMPARE(leftovers(), QStringList());
        m_pc.reset();
    }

    // Only actions that change the machine, run without rights and not as a preview, go
    // through the UAC prompt; the elevated run alone hands the bridge an event file.
    void way_data() {
        // The audit flag makes the run a preview, admin sets the rights of the simulated user, and
        // elevated is the way the runner is expected to choose.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("audit");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("elevated");
        QTest::newRow("boost with rights: inline") << "boost" << false << true << false;
        QTest::newRow("boost without rights: elevated") << "boost" << false << false << true;
        QTest::newRow("preview without rights: inline") << "boost" << true << false << false;
        QTest::newRow("preview with rights: inline") << "boost" << true << true << false;
        QTest::newRow("revert without rights: elevated") << "revert" << false << false << true;
        QTest::newRow("restore point without rights: elevated") << "restore-point" << false << false << true;
        // This action and the next two run without a prompt even though the user has no rights.
        QTest::newRow("verify without rights: inline") << "verify" << false << false << false;
        QTest::newRow("health without rights: inline") << "health" << false << false << false;
        QTest::newRow("info without rights: inline") << "info" << false << false << false;
    }
    void way() {
        QFETCH(QString, action);
        QFETCH(bool, audit);
        QFETCH(bool, admin);
        QFETCH(bool, elevated);
        set_admin(*m_pc, admin);
        set_knobs(*m_pc, {{"echo_args", true}, {"error", "stop here"}});
        EngineOptions o;
        o.audit = audit;
        Run r = run(action, o);
        QString out;
        options_seen(r, action, &out);
        // Only an elevated command line carries -ZeOut, so a non-empty out shows which way was
        // taken.
        QCOMPARE(!out.isEmpty(), elevated);
        if (elevated) {
            QVERIFY2(path_name(out).startsWith("zelto_out_") && out.endsWith(".ndjson"), qPrintable(out));
            // Two levels up: the event file lies in a folder of its own run, and that folder lies
            // in the temporary folder.
            QCOMPARE(path_parent(path_parent(out)), QString::fromStdString(platform::temp_dir()));
            QVERIFY2(path_name(path_parent(out)).startsWith("zelto_run_"), qPrintable(out));
        }
        QCOMPARE(r.types(), (QStringList{"args", "error"}));
        QCOMPARE(r.failed, QStringList());
        // An elevated run reports 0 whatever its process returned; the inline run passes on the
        // real exit code.
        QCOMPARE(r.done, QList<int>{elevated ? 0 : 1}); // the stand-in exits with 1 after an error
    }

    // Each option reaches the bridge in the fixed order and form, or not at all.
    void arguments_data() {
        QTest::addColumn<EngineOptions>("options");
        QTest::addColumn<QStringList>("expected");
        // Starts from default options and changes only what the row is about, so each row shows
        // just its difference.
        auto opts = [](auto fn) {
            EngineOptions o;
            fn(o);
            return o;
        };
        QTest::newRow("nothing") << EngineOptions{} << QStringList{};
        // Empty lists, empty texts and zero numbers all count as "not given". A delay of 0
        // therefore cannot be told from no delay on the command line.
        QTest::newRow("empty lists pass nothing") << opts([](EngineOptions& o) {
            o.skip = o.include = o.only = o.games = QStringList{};
            o.backup = "";
            o.tweak = "";
            o.seconds = 0;
            o.delay = 0;
        }) << QStringList{};
        // Categories are the exception: left unset they pass nothing, but an empty list passes an
        // empty argument. The bridge can so tell "no categories" from "no choice made".
        QTest::newRow("empty categories: an empty argument")
            << opts([](EngineOptions& o) { o.categories = QStringList{}; })
            << QStringList{"-ZeCategories", ""};
        // Lists become one argument joined by commas, a path with blanks stays one argument, a
        // negative delay is passed on, and the last three options are switches without a value.
        QTest::newRow("every option in order") << opts([](EngineOptions& o) {
            o.categories = QStringList{"Latency", "Network"};
            o.skip = {"t1", "t2"};
            o.include = {"opt1"};
            o.only = {"o1", "o2"};
            o.game = "cs2";
            o.games = {"C:\\Games\\Game One\\game.exe", "valorant.exe"};
            o.label = "My label";
            o.seconds = 30;
            o.delay = -5;
            o.backup = "C:\\ProgramData\\Zelto\\backup_20240101.json";
            o.tweak = "t1,t2";
            o.skip_rp = true;
            o.audit = true;
            o.allow_no_rp = true;
        })
                                               << QStringList{"-ZeCategories",
                                                              "Latency,Network",
                                                              "-ZeSkip",
                                                              "t1,t2",
                                                              "-ZeInclude",
                                                              "opt1",
                                                              "-ZeOnly",
                                                              "o1,o2",
                                                              "-ZeGame",
                                                              "cs2",
                                                              "-ZeGames",
                                                              "C:\\Games\\Game One\\game.exe,valorant.exe",
                                                              "-ZeLabel",
                                                              "My label",
                                                              "-ZeSeconds",
                                                              "30",
                                                              "-ZeDelay",
                                                              "-5",
                                                              "-ZeBackup",
                                                              "C:\\ProgramData\\Zelto\\backup_20240101.json",
                                                              "-ZeTweak",
                                                              "t1,t2",
                                                              "-ZeSkipRestorePoint",
                                                              "-ZeAudit",
                                                              "-ZeAllowNoRestorePoint"};
        // A second data folder is accepted too, and letter case does not matter for the folder or
        // the file name. The path is passed on as given, not normalised.
        QTest::newRow("a backup of the older folder")
            << opts([](EngineOptions& o) { o.backup = "c:\\programdata\\QUILLFEN\\Backup_1.JSON"; })
            << QStringList{"-ZeBackup", "c:\\programdata\\QUILLFEN\\Backup_1.JSON"};
    }
    void arguments() {
        QFETCH(EngineOptions, options);
        QFETCH(QStringList, expected);
        set_knobs(*m_pc, {{"echo_args", true}, {"error", "stop here"}});
        Run r = run("verify", options);
        QCOMPARE(options_seen(r, "verify"), expected);
    }

    // Awkward values arrive exactly as given, through the inline and the elevated command line.
    void round_trip_data() {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<QString>("value");
        // Backslashes are special on a Windows command line only before a quote. "trailing blank
        // \" put between quotes without doubling would escape the closing quote and swallow what
        // follows. The last value tries to close its quotes and add a switch of its own.
        const QStringList values = {"two words",       "quote\"inside",     "\"",
                                    "trailing\\",      "trailing blank \\", "\\\\server\\share\\",
                                    "back\\\\\"quote", "tab\there",         "  ",
                                    "ünïcode ✓ 名前",  "a\\\" -ZeAudit \"b"};
        // Eleven values by two ways make 22 rows. The value is part of the row name, so a failure
        // shows at once which one broke.
        for (bool elevated : {false, true})
            for (const QString& v : values)
                QTest::newRow(qPrintable((elevated ? "elevated: " : "inline: ") + v)) << elevated << v;
    }
    void round_trip() {
        QFETCH(bool, elevated);
        QFETCH(QString, value);
        set_knobs(*m_pc, {{"echo_args", true}, {"error", "stop here"}});
        EngineOptions o;
        // Puts an empty argument in front of the others, which would shift them if the quoting
        // lost it.
        o.categories = QStringList{};
        o.label = value;
        // The same value is sent twice, with -ZeLabel between the two. If the first one swallowed
        // text or split, the second pair would no longer line up.
        o.game = value;
        Run r = run(elevated ? "boost" : "verify", o);
        QString out;
        QCOMPARE(options_seen(r, elevated ? "boost" : "verify", &out),
                 (QStringList{"-ZeCategories", "", "-ZeGame", value, "-ZeLabel", value}));
        QCOMPARE(!out.isEmpty(), elevated);
    }

    // Values that would split an argument, add one, or point the engine at another file are
    // refused before anything starts.
    void refused_values_data() {
        // The value column is the text the refusal must quote. For a list that is the offending
        // item alone, for the tweak text and the backup path the whole value.
        QTest::addColumn<EngineOptions>("options");
        QTest::addColumn<QString>("value");
        auto opts = [](auto fn) {
            EngineOptions o;
            fn(o);
            return o;
        };
        QTest::newRow("skip item with a leading dash") << opts([](EngineOptions& o) {
            o.skip = {"ok", "-ZeAudit"};
        }) << "-ZeAudit";
        // Items are joined by commas, so "a,b" would reach the bridge as two items.
        QTest::newRow("include item with a comma")
            << opts([](EngineOptions& o) { o.include = {"a,b"}; }) << "a,b";
        QTest::newRow("only item with a quote")
            << opts([](EngineOptions& o) { o.only = {"a\"b"}; }) << "a\"b";
        QTest::newRow("games item with a comma")
            << opts([](EngineOptions& o) { o.games = {"C:\\Games\\A, B\\a.exe"}; })
            << "C:\\Games\\A, B\\a.exe";
        // PowerShell accepts an en dash as the start of a parameter name, so checking for the
        // plain hyphen alone would not be enough.
        QTest::newRow("category with an en dash")
            << opts([](EngineOptions& o) { o.categories = QStringList{"\u2013ZeAudit"}; }) << "\u2013ZeAudit";
        // The tweak option is one text holding a comma list, so the dash has to be found at the
        // start of an item, here behind a blank, and not only at the start of the text.
        QTest::newRow("tweak list with a dashed item")
            << opts([](EngineOptions& o) { o.tweak = "t1, -ZeAudit"; }) << "t1, -ZeAudit";
        QTest::newRow("tweak with a quote")
            << opts([](EngineOptions& o) { o.tweak = "t1\" -ZeAudit"; }) << "t1\" -ZeAudit";
        QTest::newRow("backup outside the data folder")
            << opts([](EngineOptions& o) { o.backup = "C:\\Users\\Player\\backup_1.json"; })
            << "C:\\Users\\Player\\backup_1.json";
        // The text begins with the data folder but resolves to a place outside it, so comparing
        // the beginning alone must not be enough.
        QTest::newRow("backup climbing out")
            << opts([](EngineOptions& o) { o.backup = "C:\\ProgramData\\Zelto\\..\\x\\backup_1.json"; })
            << "C:\\ProgramData\\Zelto\\..\\x\\backup_1.json";
        // The folder is right here; the file is refused because its name is not that of a backup.
        QTest::newRow("backup of another name")
            << opts([](EngineOptions& o) { o.backup = "C:\\ProgramData\\Zelto\\boost_applied.json"; })
            << "C:\\ProgramData\\Zelto\\boost_applied.json";
        // A NUL ends a Windows command line: a preview would run as a real Boost without -ZeAudit.
        QTest::newRow("skip item with a NUL")
            << opts([](EngineOptions& o) { o.skip = {QString("t1") + QChar(0) + "x"}; }) << "t1U+0000x";
        // Control characters are shown in the message as U+ and four hex digits, so a line feed,
        // code 10, reads U+000A and cannot break the message itself.
        QTest::newRow("only item with a line break")
            << opts([](EngineOptions& o) { o.only = {"t1\n-ZeAudit"}; }) << "t1U+000A-ZeAudit";
        QTest::newRow("category with an escape")
            << opts([](EngineOptions& o) { o.categories = QStringList{"Perf\x1b"}; }) << "PerfU+001B";
        // Code 0x85 lies above ASCII, in the second block of control characters, so a check for
        // codes below 32 would miss it.
        QTest::newRow("games item with a C1 control")
            << opts([](EngineOptions& o) { o.games = {QString("C:\\a") + QChar(0x85) + ".exe"}; })
            << "C:\\aU+0085.exe";
        QTest::newRow("tweak list with a tab")
            << opts([](EngineOptions& o) { o.tweak = "t1\tt2"; }) << "t1U+0009t2";
        QTest::newRow("backup with a NUL") << opts([](EngineOptions& o) {
            o.backup = QString("C:\\ProgramData\\Zelto\\backup_1.json") + QChar(0);
        }) << "C:\\ProgramData\\Zelto\\backup_1.jsonU+0000";
        // On NTFS a colon after the file name selects another stream of that file. The path still
        // starts with the right folder and ends in .json, so neither of those checks would catch
        // it.
        QTest::newRow("backup with a stream name")
            << opts([](EngineOptions& o) { o.backup = "C:\\ProgramData\\Zelto\\backup_1.json:x.json"; })
            << "C:\\ProgramData\\Zelto\\backup_1.json:x.json";
    }
    void refused_values() {
        QFETCH(EngineOptions, options);
        QFETCH(QString, value);
        // If the engine were started after all it would send an args event, so the empty event
        // list below shows that nothing ran.
        set_knobs(*m_pc, {{"echo_args", true}});
        // The entry itself is valid, so the refusal can only come from the row's value. Cleanup
        // then checks that no entries file is left behind.
        options.entries = QList<ChangeEntry>{ChangeEntry::service("DiagTrack", "Disabled", "x")};
        Run r = run("debloat-apply", options);
        QCOMPARE(r.events.size(), 0);
        // A refused run sends its failure and no done, unlike a run that started and then went
        // wrong.
        QCOMPARE(r.done, QList<int>());
        QCOMPARE(r.failed.size(), 1);
        // The added quotes make the check exact at both ends: a message that cut or extended the
        // value would not match.
        QVERIFY2(r.failed.first().contains("\"" + value + "\""), qPrintable(r.failed.first()));
    }

    // The bridge's output, line by line: what is an event and what is dropped.
    void lines_data() {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<QStringList>("types");
        struct Case {
            const char* name;
            QList<Line> lines;
            QStringList types;
        };
        const QList<Case> cases = {
            {"plain events", {{event_line("log")}, {event_line("done")}}, {"log", "done"}},
            {"last line without a line break",
             {{event_line("log")}, {event_line("done"), false}},
             {"log", "done"}},
            {"arrays and numbers after the marker are dropped",
             {{"@@ZE [1,2]"}, {"@@ZE 42"}, {"@@ZE \"text\""}, {event_line("done")}},
             {"done"}},
            {"blanks before the marker",
             {{"   \t" + event_line("log") + "  "}, {event_line("done")}},
             {"log", "done"}},
            {"marker without its blank is no event",
             {{"@@ZE{\"t\":\"log\"}"}, {"@@ze {\"t\":\"log\"}"}, {event_line("done")}},
             {"done"}},
            {"broken JSON is dropped",
             {{"@@ZE {\"t\":\"log\""}, {"@@ZE {\"t\":}"}, {event_line("done")}},
             {"done"}},
            {"noise and blank lines are dropped",
             {{""}, {"WARNING: something"}, {"   "}, {event_line("log")}, {event_line("done")}},
             {"log", "done"}},
            {"CR LF and lone CR end lines",
             {{event_line("log") + "\r\n" + event_line("phase") + "\r" + event_line("cat") + "\r\n", false},
              {event_line("done")}},
             {"log", "phase", "cat", "done"}},
            {"raw control characters inside a text are no JSON",
             {{"@@ZE {\"t\":\"log\",\"m\":\"a" + QString(QChar(0)) + "b\"}"},
              {"@@ZE {\"t\":\"lo\x01g\"}"},
              {"@@ZE {\"t\":\"cat\",\"m\":\"a\tb\"}"},
              {"@@ZE {\"t\":\"phase\",\"m\":\"a\\u0000b\\t\"}"},
              {"@@ZE\t{\"t\":\"tweak\"}"},
              {"@@ZE {\t\"t\" :\t\"progress\"}"},
              {event_line("done")}},
             {"phase", "progress", "done"}},
            {"a CR at the end of one piece and its LF in the next",
             {{event_line("log") + "\r", false}, {"\n" + event_line("done"), true, 150}},
             {"log", "done"}},
            {"lines in pieces",
             {{"@@ZE {\"t\":", false}, {"\"log\"}", false, 150}, {"\n" + event_line("done"), true, 150}},
             {"log", "done"}},
        };
        // An inline run reads the child's output and an elevated one reads the event file, so
        // every case has to hold for both sources.
        for (bool elevated : {false, true})
            for (const auto& c : cases)
                QTest::newRow(qPrintable(QString(elevated ? "elevated: " : "inline: ") + c.name))
                    << elevated << c.lines << c.types;
    }
    void lines() {
        QFETCH(bool, elevated);
        QFETCH(QList<Line>, lines);
        QFETCH(QStringList, types);
        set_transcript(*m_pc, lines);
        Run r = run(elevated ? "boost" : "verify");
        QCOMPARE(r.types(), types);
        QCOMPARE(r.failed, QStringList());
        QCOMPARE(r.done, QList<int>{0});
    }

    // A line that grows to megabytes before its break comes is read in time linear in its size.
    void long_lines_are_read_once() {
        // Feeds the line reader directly, without a process, so that the bytes it looks at can be
        // counted.
        LineReader reader;
        QStringList lines;
        // Answering true asks the reader to go on; feed is expected to answer true in return.
        auto keep = [&](const QString& line) {
            lines << line;
            return true;
        };
        const QByteArray piece(16384, 'x');
        const int pieces = 1024; // 16 MB
        for (int i = 0; i < pieces; ++i)
            QVERIFY(reader.feed(piece, keep));
        // The CR already ends the long line. The LF at the start of the next piece belongs to it
        // and must not produce an empty line, which would make three lines instead of two.
        QVERIFY(reader.feed("\r", keep));
        QVERIFY(reader.feed("\n" + event_line("done").toUtf8(), keep));
        // The last line has no break, so it is handed over only here.
        reader.finish(keep);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).size(), qsizetype(piece.size()) * pieces);
        QCOMPARE(lines.at(1), event_line("done"));
        // 16384 * 1024 bytes of x, the CR and LF and the 17 bytes of the done line make 16777235.
        // A reader that searched its whole buffer again for each piece would look at about 8.6
        // billion.
        const qint64 input = qint64(piece.size()) * pieces + 2 + event_line("done").size();
        QVERIFY2(reader.examined() <= input, qPrintable(QString::number(reader.examined())));
    }

    void event_objects_arrive_whole() {
        set_transcript(
            *m_pc, {{"@@ZE {\"t\":\"log\",\"m\":\"Café ✓ 名前\",\"n\":[1,2.5,null],\"o\":{\"a\":true}}"}});
        Run r = run("verify");
        QCOMPARE(r.events.size(), 1);
        // Objects compare by content, so the order of keys does not matter, but the types do: the
        // null, the fraction and the nested object must survive.
        QCOMPARE(r.events.first(), (QJsonObject{{"t", "log"},
                                                {"m", "Café ✓ 名前"},
                                                {"n", QJsonArray{1, 2.5, QJsonValue()}},
                                                {"o", QJsonObject{{"a", true}}}}));
    }

    // A character whose bytes land in the event file in two pieces, read by two polls.
    void elevated_character_split_between_reads() {
        set_transcript(*m_pc, {}, 0, 1500);
        // C3 and A9 are the two UTF-8 bytes of é. Decoding each piece on its own would turn them
        // into replacement characters.
        QByteArray first = "@@ZE {\"t\":\"log\",\"m\":\"caf\xC3";
        QByteArray second = "\xA9\"}\n" + event_line("done").toUtf8() + "\n";
        // Set before run() and fired inside its event loop. Cleanup leaves nothing behind between
        // tests, so the one folder found belongs to this run, and without entries the event file
        // is the only file in it.
        QTimer::singleShot(300, [&] {
            QStringList folders = leftovers();
            QCOMPARE(folders.size(), 1);
            const QString folder = path_join(QString::fromStdString(platform::temp_dir()), folders.first());
            const QStringList files = list_dir(folder);
            QCOMPARE(files.size(), 1);
            QString file = path_join(folder, files.first());
            QVERIFY(append_bytes(file, first));
            // Captured by value, because file is gone when the outer lambda returns, long before
            // this timer fires.
            QTimer::singleShot(400, [file, second] { QVERIFY(append_bytes(file, second)); });
        });
        Run r = run("boost");
        QCOMPARE(r.types(), (QStringList{"log", "done"}));
        QCOMPARE(r.events.first().value("m").toString(), QString("café"));
        QCOMPARE(r.failed, QStringList());
    }

    // The done line written just before the process exits is still read and counts.
    void elevated_late_done() {
        QFETCH(bool, newline);
        // No exit delay: the process ends right after writing done. The runner has to read the
        // file once more after the end, and also take a last line that no break completes.
        set_transcript(*m_pc, {{event_line("log"), true, 130}, {event_line("done"), newline, 130}});
        Run r = run("boost");
        QCOMPARE(r.order, (QStringList{"event:log", "event:done", "done:0"}));
    }
    void elevated_late_done_data() {
        QTest::addColumn<bool>("newline");
        QTest::newRow("with a line break") << true;
        QTest::newRow("without a line break") << false;
    }

    void elevated_end_without_done_data() {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<QStringList>("order");
        // Neither done nor error was seen, so the failure is reported first and the end follows.
        QTest::newRow("no terminal event")
            << QList<Line>{{event_line("log")}, {event_line("progress")}}
            << QStringList{"event:log", "event:progress", "failed:" + UNEXPECTED, "done:0"};
        // An error event counts as a proper end; no second failure is added to it.
        QTest::newRow("an error event ends it")
            << QList<Line>{{event_line("log")}, {event_line("error", "\"m\":\"x\"")}}
            << QStringList{"event:log", "event:error", "done:0"};
        QTest::newRow("nothing at all") << QList<Line>{} << QStringList{"failed:" + UNEXPECTED, "done:0"};
    }
    void elevated_end_without_done() {
        QFETCH(QList<Line>, lines);
        QFETCH(QStringList, order);
        // The process exits with 3, yet each row expects done:0, since an elevated run does not
        // pass on its exit code.
        set_transcript(*m_pc, lines, 3);
        QCOMPARE(run("revert").order, order);
    }

    // An inline bridge that ends without its last event ends the run the same way: the reason,
    // then the end with the bridge's own exit code.
    void inline_end_without_done_data() {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("order");
        const QString none = "failed:The engine ended without an answer.";
        QTest::newRow("exit 0, no output") << QList<Line>{} << 0 << QStringList{none, "done:0"};
        // The cut line is handed over at the end of the output but is not valid JSON, so it is
        // dropped like noise and the run counts as having no answer.
        QTest::newRow("half an event")
            << QList<Line>{{"@@ZE {\"t\":\"result\",\"act", false}} << 0 << QStringList{none, "done:0"};
        QTest::newRow("events but no end") << QList<Line>{{event_line("log")}, {event_line("progress")}} << 0
                                           << QStringList{"event:log", "event:progress", none, "done:0"};
        // An exit code other than 0 is named in the message as well as carried by done.
        QTest::newRow("crashed") << QList<Line>{{event_line("log")}} << 3
                                 << QStringList{"event:log",
                                                "failed:The engine ended without an answer (exit code 3).",
                                                "done:3"};
        // Exit code 1 alone is no crash: after an error event only the end follows, with the code
        // passed on.
        QTest::newRow("an error event ends it")
            << QList<Line>{{event_line("error", "\"m\":\"x\"")}} << 1 << QStringList{"event:error", "done:1"};
        QTest::newRow("a done event ends it")
            << QList<Line>{{event_line("done")}} << 0 << QStringList{"event:done", "done:0"};
    }
    void inline_end_without_done() {
        QFETCH(QList<Line>, lines);
        QFETCH(int, exit_code);
        QFETCH(QStringList, order);
        set_transcript(*m_pc, lines, exit_code);
        QCOMPARE(run("verify").order, order);
    }

    void inline_exit_code() {
        // After a done event even an odd exit code adds no failure; it is just passed on.
        set_transcript(*m_pc, {{event_line("done")}}, 7);
        QCOMPARE(run("verify").order, (QStringList{"event:done", "done:7"}));
    }

    // A declined prompt: only the failure, nothing ran, both temporary files gone (cleanup).
    void declined_prompt() {
        edit_machine(*m_pc, [](QJsonObject& d) { d["uac"] = QJsonObject{{"answer", "decline"}}; });
        set_knobs(*m_pc, {{"echo_args", true}});
        EngineOptions o;
        // Gives the runner an entries file to write besides the event file, so cleanup has both to
        // check.
        o.entries = QList<ChangeEntry>{ChangeEntry::service("DiagTrack", "Disabled", "x")};
        // The order holds the failure alone, without a done: no process was started.
        QCOMPARE(run("boost", o).order, QStringList{"failed:" + DECLINED});
    }

    void elevated_start_failure() {
        edit_machine(*m_pc, [](QJsonObject& d) {
            // The number is made up by the test setup and must come back in the message unchanged.
            d["uac"] = QJsonObject{{"answer", "fail"}, {"error", 1460}};
        });
        QCOMPARE(run("boost").order, QStringList{"failed:Could not start an elevated process (error 1460)."});
    }

    void inline_start_failure() {
        QString ps = path_join(env("SystemRoot"), "System32\\WindowsPowerShell\\v1.0\\powershell.exe");
        run("verify"); // the PowerShell path is chosen while it exists
        // With the program gone the child process cannot start at all. This ends in a failure
        // without done, unlike a child that starts and then crashes.
        QVERIFY(remove_path(ps));
        Run r = run("verify");
        QCOMPARE(r.events.size(), 0);
        QCOMPARE(r.done, QList<int>());
        QCOMPARE(r.failed.size(), 1);
        QVERIFY2(r.failed.first().contains("powershell.exe"), qPrintable(r.failed.first()));
    }

    // The change entries go to the bridge as one JSON array file in the temporary folder.
    void entries_file() {
        set_knobs(*m_pc, {{"echo_args", true}, {"hang", 1.5}, {"error", "stop here"}});
        EngineOptions o;
        // Six kinds of entry, with quotes, backslashes and a character outside ASCII among the
        // texts, so the JSON escaping is tested too.
        o.entries = QList<ChangeEntry>{
            ChangeEntry::service("DiagTrack", "Disabled", "Telemetry service off"),
            ChangeEntry::task("\\Microsoft\\Windows\\Maps\\MapsUpdateTask", false, "Maps task off"),
            ChangeEntry::startup(
                "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
                "Spotify", false, "Spotify \"autostart\" off"),
            ChangeEntry::regvalue(
                "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications\\App_1",
                "Disabled", 1, "Background app off"),
            ChangeEntry::nic("Ethernet", "*InterruptModeration", "0", "Interrupt moderation off"),
            ChangeEntry::dns("Wi-Fi", {"1.1.1.1", "1.0.0.1"}, "DNS ✓"),
        };
        // Filled while the run is going on, because the file is removed before the run is over.
        QByteArray content;
        Run r = run("debloat-apply", o, [&](EngineRunner&, const QJsonObject& e) {
            if (e.value("t") != "args") return;
            QStringList argv = e.value("argv").toVariant().toStringList();
            // indexOf gives -1 when the argument is missing, and the file name must follow it. A
            // failed check leaves only this callback; content then stays empty and the comparison
            // at the end fails as well.
            qsizetype i = argv.indexOf("-ZeEntriesFile");
            QVERIFY(i > 0 && i + 1 < argv.size());
            QString file = argv.at(i + 1);
            QVERIFY2(path_name(file).startsWith("zelto_entries_") && file.endsWith(".json"),
                     qPrintable(file));
            // In a fresh folder of this run in the temporary folder, only the user's and Administrators'.
            const QString folder = path_parent(file);
            QCOMPARE(path_parent(folder), QString::fromStdString(platform::temp_dir()));
            QVERIFY2(path_name(folder).startsWith("zelto_run_"), qPrintable(folder));
            const auto access = platform::folder_access(folder.toStdString());
            // Protected means that the folder takes over no access entries from its parent, so the
            // entries listed here are the complete set.
            QVERIFY(access && access->is_protected);
            for (const auto& a : access->entries)
                QVERIFY(a.sid == platform::current_user_sid() || a.sid == platform::ADMINISTRATORS_SID);
            // The fallback text tells a file that could not be read from one that is empty.
            content = read_bytes(file).value_or("<unreadable>");
        });
        // Single quotes stand for double quotes here.
        QByteArray expected =
            QByteArray(
                "[{'type':'service','what':'Telemetry service off','name':'DiagTrack','startup':'Disabled'},"
                "{'type':'task','what':'Maps task "
                "off','path':'\\\\Microsoft\\\\Windows\\\\Maps\\\\MapsUpdateTask','enable':false},"
                "{'type':'startup','what':'Spotify \\\"autostart\\\" "
                "off','approved':'HKCU:"
                "\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\StartupApproved\\\\Run"
                "','name':'Spotify','enable':false},"
                "{'type':'regvalue','what':'Background app "
                "off','path':'HKCU:"
                "\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\BackgroundAccessApplications\\\\Ap"
                "p_1','name':'Disabled','value':1,'kind':'DWord'},"
                "{'type':'nic','what':'Interrupt moderation "
                "off','adapter':'Ethernet','keyword':'*InterruptModeration','value':'0'},"
                "{'type':'dns','what':'DNS \xE2\x9C\x93','adapter':'Wi-Fi','servers':['1.1.1.1','1.0.0.1']}]")
                .replace('\'', '"');
        // Compared byte by byte, so the order of keys, the absence of blanks and the plain UTF-8
        // form of the check mark are all fixed.
        QCOMPARE(content, expected);
        QCOMPARE(r.types(), (QStringList{"args", "error"}));
    }

    // stop ends an inline child at once: done carries 1. cancel alone acts at the next line.
    void stop_inline_data() {
        QTest::addColumn<bool>("hard");
        QTest::newRow("stop") << true;
        QTest::newRow("cancel") << false;
    }
    void stop_inline() {
        QFETCH(bool, hard);
        // The second line comes a second after the first, and the process would then stay for 60
        // s. cancel has to end the run at that second line, stop without waiting for it.
        set_transcript(*m_pc,
                       {{event_line("log")}, {event_line("progress"), true, 1000}, {event_line("done")}}, 0,
                       60000);
        QElapsedTimer clock;
        clock.start();
        Run r = run("verify", {}, [&](EngineRunner& runner, const QJsonObject& e) {
            if (e.value("t") != "log") return;
            hard ? runner.stop() : runner.cancel();
        });
        // The line at which cancel takes effect is not passed on, so both ways show the same
        // order, without a failure.
        QCOMPARE(r.order, (QStringList{"event:log", "done:1"}));
        QVERIFY(clock.elapsed() < 30000); // the child's 60 s sleep did not have to pass
    }

    // What the bridge starts shares its output. The run still ends with the bridge, and takes
    // those processes with it; a stop ends the whole tree at once, within shutdown's wait.
    void grandchild_holding_the_output() {
        // Makes the bridge start a child of its own that would go on long after the run and that
        // keeps the output open. Waiting for the end of the output instead of the end of the
        // bridge would hang here.
        set_knobs(*m_pc, {{"grandchild", 600}});
        Run r = run("verify");
        QCOMPARE(r.done, QList<int>{0});
        QVERIFY(r.types().contains("done"));
        const auto pid = read_bytes(win_path(m_pc->file("grandchild.pid")));
        // toUInt gives 0 for anything that is not a number, so this also rejects an empty or
        // half-written file.
        QVERIFY(pid && pid->toUInt() > 0);
        // The end of a process may take a moment to show, hence a wait with a limit instead of a
        // single look.
        QVERIFY2(platform::wait_exit(pid->toUInt(), 10000), "the bridge's child outlived the run");
    }
    void stop_ends_the_tree_within_the_shutdown_wait() {
        // The hang keeps the bridge itself running, so only the stop can end this run in time.
        set_knobs(*m_pc, {{"echo_args", true}, {"grandchild", 600}, {"hang", 60}});
        Run r = run("verify", {}, [](EngineRunner& runner, const QJsonObject& e) {
            if (e.value("t") != "args") return;
            runner.stop();
            // This blocks the test's own thread, so the runner has to finish without any help from
            // its event loop. The done signal stays queued meanwhile and is delivered after the
            // callback returns.
            QVERIFY2(runner.wait(1500), "done did not follow within the 1.5 s a page's run is given");
        });
        QCOMPARE(r.order, (QStringList{"event:args", "done:1"}));
        const auto pid = read_bytes(win_path(m_pc->file("grandchild.pid")));
        QVERIFY(pid && pid->toUInt() > 0);
        QVERIFY(platform::wait_exit(pid->toUInt(), 10000));
    }

    // PowerShell comes from the system folder whatever SystemRoot says; never a bare name.
    void powershell_from_the_system_folder() {
        edit_machine(*m_pc, [](QJsonObject& d) { d["env"] = QJsonObject{{"SystemRoot", ""}}; });
        // Checks the setup: the variable must really read as empty, or the run below would prove
        // nothing.
        QCOMPARE(env("SystemRoot"), QString());
        set_knobs(*m_pc, {{"echo_args", true}});
        Run r = run("verify");
        QCOMPARE(r.failed, QStringList());
        QCOMPARE(r.done, QList<int>{0});
    }

    // A backup decides what a run with administrator rights writes into the registry. Anyone may
    // create files in ProgramData: one another account owns is left alone, and nothing runs.
    void foreign_backups_are_left_alone_data() {
        QTest::addColumn<QString>("action");
        // Named rows pass the planted file as the backup option. The others give no backup, so the
        // runner has to look through the data folder by itself.
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("admin");
        QTest::newRow("undo with the backup, with rights") << "revert" << true << true;
        QTest::newRow("undo with the backup, through the prompt") << "revert" << true << false;
        QTest::newRow("verify of the backup, with rights") << "verify" << true << true;
        QTest::newRow("undo of everything, with rights") << "revert" << false << true;
        QTest::newRow("undo of everything, through the prompt") << "revert" << false << false;
    }
    void foreign_backups_are_left_alone() {
        QFETCH(QString, action);
        QFETCH(bool, named);
        QFETCH(bool, admin);
        set_admin(*m_pc, admin);
        set_knobs(*m_pc, {{"echo_args", true}, {"error", "stop here"}});
        // Right folder and a proper backup name, so the owner is the only reason left to refuse
        // it.
        const QString planted = path_join(program_data_dir(), "Zelto", "backup_20260913_200000.json");
        QVERIFY(write_bytes(planted, R"({"Changes":[],"ChangeCount":0})"));
        QVERIFY(platform::set_file_owner(planted.toStdString(), OTHER_USER));
        EngineOptions o;
        if (named) o.backup = planted;
        Run r = run(action, o);
        // With echo_args set a started engine would have sent an event. The refusal comes before
        // the start, also on the way through the prompt.
        QCOMPARE(r.events.size(), 0);
        QCOMPARE(r.done, QList<int>());
        QCOMPARE(r.failed.size(), 1);
        QVERIFY2(r.failed.first().contains("backup_20260913_200000.json") &&
                     r.failed.first().contains(OTHER_USER),
                 qPrintable(r.failed.first()));
        QVERIFY2(exists(planted), "a file passed over is never deleted");
        QVERIFY(foreign_backup());

        // What the elevated engine wrote (owned by Administrators) is used as before.
        QVERIFY(platform::set_file_owner(planted.toStdString(), platform::ADMINISTRATORS_SID));
        // Path and content are unchanged and only the owner differs, so the same action now
        // reaches the engine.
        QVERIFY(!foreign_backup());
        QVERIFY(run(action, o).types().contains("args"));
    }

    void stop_before_start() {
        set_knobs(*m_pc, {{"echo_args", true}});
        // Built by hand because run() starts the runner at once and acts only on events, which is
        // too late for this case.
        EngineRunner runner("verify");
        QSignalSpy events(&runner, &EngineRunner::event);
        QSignalSpy done(&runner, &EngineRunner::done);
        // A stop before the start must be remembered and not reset when the thread begins.
        runner.stop();
        runner.start();
        QVERIFY(runner.wait(30000));
        QCoreApplication::processEvents();
        QCOMPARE(events.count(), 0);
        QCOMPARE(done.count(), 1);
        // The same code as for an inline run stopped midway. Done still comes exactly once, so a
        // caller waiting for it is released.
        QCOMPARE(done.first().first().toInt(), 1);
    }

    // Stopping an elevated run stops following it; the process goes on to its own end.
    void stop_elevated() {
        // The done line is written 3 s after the log line, so the stop falls well before it.
        set_transcript(*m_pc, {{event_line("log")}, {event_line("done"), true, 3000}});
        Run r = run("boost", {}, [](EngineRunner& runner, const QJsonObject& e) {
            if (e.value("t") == "log") runner.stop();
        });
        // The done event is missing although the process writes it later. Unlike a stopped inline
        // run, this one reports a failure and ends with 0. Cleanup still expects the run's
        // temporary folder to be gone.
        QCOMPARE(r.order, (QStringList{"event:log", "failed:" + UNEXPECTED, "done:0"}));
    }
};

// Child processes, timers and queued signals need a core application and its event loop, but no
// window system.
QTEST_GUILESS_MAIN(TstEngine)
#include "tst_engine.moc"
