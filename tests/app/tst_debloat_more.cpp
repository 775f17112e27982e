// Autostart readers and change-entry builders on a simulated PC: every source of autostarts with
// its approval flag, what runs now, the protected and impact texts, the PowerShell output reader,
// the background permissions and the exact change entries.
#include "app/debloat.h"
#include "app/debloat_more.h"
#include "app/shared.h"
#include "platform/registry.h"
#include "testlib/named_process.h"
#include "testlib/testlib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;
using testing::NamedProcess;

namespace {

// The registry calls take the hive as a separate argument, so these paths start below it. The row
// texts compared later spell the same place with the hive in front, as in "HKCU:\Software\...".
const char* const HKCU_RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const HKLM_RUN32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
// Holds one binary value per file of the Startup folder, named after the file. Writing such a
// value is how a row from that folder gets switched off without touching the file.
const char* const FOLDER_APPROVED =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// Empties the Run keys the reader goes through. Callers build their TempMachine first, so the
// deletes act on the simulated PC. Without this call, entries that were there from the start would
// show up as rows and break the exact name list in run_key_and_folder_rows.
void clear_run_keys() {
    for (const auto& rk : RUN_KEYS)
        platform::reg_delete_tree(rk.hive, rk.key.toStdString());
}

// Gives a pointer into the caller's list, so the list has to outlive it and stay unchanged. The
// first row of that name wins, and null means there is none, which is why callers check the
// pointer before they read through it.
const AutoStart* row_named(const QList<AutoStart>& rows, const QString& name) {
    for (const auto& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

// Reads the environment at each call instead of keeping the path, so the folder follows the
// simulated PC that stands at that moment.
QString user_startup() {
    return path_join(env("APPDATA"), "Microsoft\\Windows\\Start Menu\\Programs\\Startup");
}

QString all_startup() {
    return path_join(env("ProgramData"), "Microsoft\\Windows\\Start Menu\\Programs\\StartUp");
}

// A startup entry as JSON: the approval key's path with each backslash doubled, as JSON writes it.
#define APPROVED_KEY "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\StartupApproved\\\\"
QByteArray startup_json(const char* hive, const char* key, const char* name, bool enable) {
    return QByteArray("{\"type\":\"startup\",\"what\":\"'") + name + "'\",\"approved\":\"" + hive + ":\\\\" +
           key + "\",\"name\":\"" + name + "\",\"enable\":" + (enable ? "true" : "false") + "}";
}

} // namespace

class TestDebloatMore : public QObject {
    Q_OBJECT

private slots:
    // Puts one entry into several sources, reads them in a single call and checks how key,
    // command, exe, approval path and enabled state are derived for each kind of source.
    void run_key_and_folder_rows() {
        testing::TempMachine pc;
        clear_run_keys();
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "Spotify",
                                    RegValue::sz("\"C:\\Apps\\Spotify\\Spotify.exe\" /minimized")));
        QVERIFY(platform::reg_write(RegHive::LocalMachine, HKLM_RUN32, "Old Helper",
                                    RegValue::sz("C:\\Old\\helper.exe")));
        QVERIFY(write_bytes(path_join(user_startup(), "Notes.bat"), "@echo off"));
        // Windows keeps this file in shell folders for its own use. It sits beside real entries
        // and must give no row.
        QVERIFY(write_bytes(path_join(user_startup(), "desktop.ini"), "[.ShellClassInfo]"));
        // The content is plain text under a shortcut's extension, so no target can be read from it
        // and the reader has to fall back on the file's own path.
        QVERIFY(write_bytes(path_join(user_startup(), "Launcher.lnk"), "not a shortcut"));
        QVERIFY(write_bytes(path_join(all_startup(), "Shared.cmd"), "rem"));
        // The first byte of the value carries the state, and an odd one such as 3 means switched
        // off. The other entries here get no approval value.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, FOLDER_APPROVED, "Notes.bat",
                                    RegValue::binary({3, 0, 0})));

        const auto rows = read_autostarts();
        QVERIFY(!row_named(rows, "desktop.ini"));
        const AutoStart* run = row_named(rows, "Spotify");
        QVERIFY(run);
        // The row's identity is "run:", the key with its hive, a bar and the value name. The key's
        // path is part of it, so two Run keys holding the same value name still give two different
        // identities.
        QCOMPARE(run->key, QString("run:HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|Spotify"));
        QCOMPARE(run->source, QString("Run key"));
        QCOMPARE(run->command, QString("\"C:\\Apps\\Spotify\\Spotify.exe\" /minimized"));
        // The exe is what stands between the quotes of the command. The argument after the closing
        // quote stays in the command text and must not reach the exe, which is later matched with
        // running processes.
        QCOMPARE(run->exe, QString("C:\\Apps\\Spotify\\Spotify.exe"));
        QCOMPARE(
            run->approved,
            QString("HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"));
        // No approval value was written for this entry, and a missing value counts as enabled.
        QVERIFY(run->enabled);
        QCOMPARE(run->impact(), QString("Not measured"));

        const AutoStart* notes = row_named(rows, "Notes.bat");
        QVERIFY(notes);
        QCOMPARE(notes->source, QString("Startup folder"));
        QCOMPARE(notes->key, "folder:" + path_join(user_startup(), "Notes.bat"));
        QCOMPARE(notes->command, path_join(user_startup(), "Notes.bat"));
        // A batch file points at nothing else, so its own path serves as command and as exe.
        QCOMPARE(notes->exe, notes->command);
        QVERIFY(!notes->enabled);
        QCOMPARE(
            notes->approved,
            QString(
                "HKCU:"
                "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder"));

        // A shortcut whose target cannot be read keeps its own path.
        const AutoStart* lnk = row_named(rows, "Launcher.lnk");
        QVERIFY(lnk);
        QCOMPARE(lnk->command, path_join(user_startup(), "Launcher.lnk"));
        QCOMPARE(lnk->exe, lnk->command);

        const AutoStart* shared = row_named(rows, "Shared.cmd");
        QVERIFY(shared);
        QCOMPARE(shared->source, QString("Startup folder (all users)"));
        // The machine-wide path is spelled SOFTWARE and the user's Software. The registry ignores
        // the difference, but this comparison does not, so the reader has to keep each spelling.
        QCOMPARE(
            shared->approved,
            QString(
                "HKLM:"
                "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder"));

        // Enabled first, then by name whatever its case; the switched-off row last.
        QStringList names;
        for (const auto& r : rows)
            names << r.name;
        // By name alone Notes.bat would stand second, between Launcher.lnk and Old Helper. Its
        // approval value moves it behind the four enabled rows. Comparing the whole list also
        // shows that no further row slipped in.
        QCOMPARE(names, (QStringList{"Launcher.lnk", "Old Helper", "Shared.cmd", "Spotify", "Notes.bat"}));
    }

    // Starts two real processes from one exe path, names that path in a Run value and expects the
    // row to carry the figures of both together. The process objects have to live until the last
    // reading, since their programs are looked up while they run.
    void running_programs_are_measured() {
        testing::TempMachine pc;
        clear_run_keys();
        const QString exe = "C:\\Program Files\\Corsair\\iCUE.exe";
        NamedProcess a(exe), b(exe);
        QVERIFY(a.pid() && b.pid());
        // The path contains a blank, so the value wraps it in quotes. Unquoted, the end of the exe
        // would not be clear from the command.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "iCUE",
                                    RegValue::sz("\"" + exe.toStdString() + "\"")));
        const auto rows = read_autostarts(false);
        const AutoStart* r = row_named(rows, "iCUE");
        QVERIFY(r);
        QVERIFY(r->running);
        QCOMPARE(r->running->count, 2);
        QVERIFY(r->ram > 0);
        QCOMPARE(r->ram, r->running->ram);
        // Integer division by 1048576 drops the fraction, so the expected text is worked out in
        // the same whole megabytes that impact() shows.
        QCOMPARE(r->impact(), QString::number(r->ram / 1048576) + " MB in use now");
        // The table is keyed by lower-case path, so a lookup has to lower its path first. Both
        // processes fall under one key and make the count 2.
        const auto table = _running_by_exe();
        QCOMPARE(table.value(exe.toLower()).count, 2);
    }

    // The wording depends on two facts, whether something runs and whether memory was read. 512 *
    // 1024 bytes is above zero and divides to 0 MB, which still counts as measured. 3 * 1048576 -
    // 1 is 3145727 bytes and gives 2, not 3.
    void impact_data() {
        QTest::addColumn<qint64>("ram");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("impact");
        QTest::newRow("half a megabyte") << qint64(512 * 1024) << true << "0 MB in use now";
        QTest::newRow("rounded down") << qint64(3 * 1048576 - 1) << true << "2 MB in use now";
        QTest::newRow("no memory read") << qint64(0) << true << "running now";
        QTest::newRow("not running") << qint64(0) << false << "Not measured";
    }
    void impact() {
        QFETCH(qint64, ram);
        QFETCH(bool, running);
        QFETCH(QString, impact);
        AutoStart a;
        a.ram = ram;
        // Without this assignment the running part stays unset, which is the difference between
        // "running now" and "Not measured" when the memory is 0 in both cases.
        if (running) a.running = Running{1, ram};
        QCOMPARE(a.impact(), impact);
    }

    // The rows with an empty exe have to be recognised by name alone. The last row is the
    // counterexample: without it, a rule that protects everything would pass.
    void protection_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("exe");
        // The trailing underscore is needed because "protected" is a C++ keyword. The column is
        // read by this exact name, and QFETCH uses the same name for its variable.
        QTest::addColumn<bool>("protected_");
        QTest::newRow("own logon task") << "Zelto Startup"
                                        << "C:\\Program Files\\Zelto\\zelto.exe" << true;
        QTest::newRow("Defender") << "Windows Defender"
                                  << "" << true;
        QTest::newRow("Defender without blank") << "WindowsDefender"
                                                << "" << true;
        QTest::newRow("audio in the path") << "Audio"
                                           << "C:\\Program Files\\Realtek\\Audio\\RtkNGUI64.exe" << true;
        QTest::newRow("graphics, any case") << "nvidia tray"
                                            << "" << true;
        // The name "Settings" gives nothing away, so the match has to come from the exe path. This
        // is the row that fails if the check looks at names alone.
        QTest::newRow("Radeon") << "Settings"
                                << "C:\\AMD\\RadeonSoftware.exe" << true;
        QTest::newRow("anti-cheat") << "BattlEye Launcher"
                                    << "" << true;
        QTest::newRow("OneDriveSetup") << "OneDriveSetup"
                                       << "" << true;
        QTest::newRow("ordinary") << "Spotify"
                                  << "C:\\Apps\\Spotify.exe" << false;
    }
    void protection() {
        QFETCH(QString, name);
        QFETCH(QString, exe);
        QFETCH(bool, protected_);
        AutoStart a;
        a.name = name;
        a.exe = exe;
        QCOMPARE(a.is_protected(), protected_);
    }

    void task_rows_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("name");
        // A fragment without braces: each row puts its name and state before it and the closing
        // brace after it. The doubled backslashes are JSON escapes, so the task's path is read as
        // \Vendor\Updater.
        const QByteArray base = R"("path":"\\Vendor\\Updater","author":"Vendor Inc","exe":"C:\\V\\up.exe")";
        QTest::newRow("disabled") << R"({"name":"Updater","state":"Disabled",)" + base + "}" << 1 << false
                                  << "Updater";
        // The state text comes from outside, so its case must not matter: DISABLED gives the same
        // row as Disabled.
        QTest::newRow("disabled in capitals")
            << R"({"name":"Updater","state":"DISABLED",)" + base + "}" << 1 << false << "Updater";
        QTest::newRow("ready") << R"({"name":"Updater","state":"Ready",)" + base + "}" << 1 << true
                               << "Updater";
        QTest::newRow("running") << R"({"name":"Updater","state":"Running",)" + base + "}" << 1 << true
                                 << "Updater";
        // An empty name would leave a row without a title, so the path takes its place.
        QTest::newRow("no name: the path")
            << R"({"name":"","state":"Ready",)" + base + "}" << 1 << true << "\\Vendor\\Updater";
        // The path is what a later change addresses the task by, so an object without one gives no
        // row. The enabled and name columns are fillers here, as the checks stop before they are
        // used.
        QTest::newRow("no path: left out")
            << QByteArray(R"({"name":"X","path":"","state":"Ready"})") << 0 << true << "";
    }
    // Sends the text through the PowerShell reader first. A single object becomes a list of one
    // there, which is the form _task_rows takes.
    void task_rows() {
        QFETCH(QByteArray, json);
        QFETCH(int, rows);
        QFETCH(bool, enabled);
        QFETCH(QString, name);
        const auto out = _task_rows(_parse_ps_json(json));
        QCOMPARE(out.size(), rows);
        // With no row expected, the list is empty and first() must not be called on it.
        if (!rows) return;
        const AutoStart& t = out.first();
        QCOMPARE(t.enabled, enabled);
        QCOMPARE(t.name, name);
        QCOMPARE(t.key, QString("task:\\Vendor\\Updater"));
        QCOMPARE(t.task_path, QString("\\Vendor\\Updater"));
        QCOMPARE(t.source, QString("Scheduled task"));
        QCOMPARE(t.command, QString("C:\\V\\up.exe"));
        QCOMPARE(t.exe, t.command);
        QCOMPARE(t.publisher, QString("Vendor Inc"));
        // A task is switched in the Task Scheduler and has no approval value. With this field
        // empty, startup_entry still builds an entry for it, of type "task", as the entries rows
        // show.
        QVERIFY(t.approved.isEmpty());
    }

    // PowerShell writes one result as a bare value and several as a list, so the reader has to
    // bring both to a list. Empty output, null and text that is not JSON become an empty list, and
    // so does "1,2", which is not one valid JSON value.
    void ps_output_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("nothing") << QByteArray("\r\n") << QByteArray("[]");
        QTest::newRow("null") << QByteArray("null") << QByteArray("[]");
        QTest::newRow("a list") << QByteArray("[1,{\"a\":2}]\r\n") << QByteArray("[1,{\"a\":2}]");
        QTest::newRow("one object") << QByteArray("{\"a\":1}") << QByteArray("[{\"a\":1}]");
        QTest::newRow("one text") << QByteArray("\"x\"") << QByteArray("[\"x\"]");
        QTest::newRow("not JSON") << QByteArray("powershell: error") << QByteArray("[]");
        QTest::newRow("two values") << QByteArray("1,2") << QByteArray("[]");
    }
    void ps_output() {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, list);
        QCOMPARE(QJsonDocument(_parse_ps_json(output)).toJson(QJsonDocument::Compact), list);
    }

    // A command that fails gives an empty result instead of an exception. The caller therefore
    // cannot tell a failure from a PC with nothing to report.
    void powershell_failure_is_no_data() {
        testing::TempMachine pc;
        // The simulated PC's PowerShell knows no such command and says so on its error output.
        QVERIFY(_ps_json("Get-ScheduledTask | ConvertTo-Json -Compress", 20).isEmpty());
        QVERIFY(_signers({}).isEmpty());
        QVERIFY(_shortcut_target("C:\\nothing.lnk").isEmpty());
    }

    // Paths are outside text: a Run key or a shortcut of another user may hold anything,
    // PowerShell's other quotes included. They reach the scripts as data only.
    void values_reach_powershell_as_data_data() {
        QTest::addColumn<QString>("path");
        // The quote would close a single-quoted PowerShell string, and the words after it would
        // then be read as a command.
        QTest::newRow("ascii quote") << "C:\\Users\\x\\it's'; Remove-Item C:\\ -Recurse; '.lnk";
        QTest::newRow("right single quote")
            << QString::fromUtf8("C:\\x\u2019; Start-Process calc; \u2019.lnk");
        QTest::newRow("low-9 quote") << QString::fromUtf8("C:\\x\u201A + (calc) + \u201B.lnk");
        // PowerShell runs $(...) inside double-quoted text, so this row covers a path placed
        // between double quotes, where the quote rows would show nothing.
        QTest::newRow("subexpression") << "C:\\$(Start-Process calc)\\a.lnk";
    }
    // Records what is handed to PowerShell and looks at each channel by itself: the script text
    // must hold nothing of the path, while the environment or standard input must hold it
    // unchanged.
    void values_reach_powershell_as_data() {
        QFETCH(QString, path);
        testing::TempMachine pc;
        QVERIFY(pc.record_powershell());
        (void)_shortcut_target(path);
        QVERIFY(write_bytes("C:\\Apps\\tool.exe", "MZ"));
        // Works on a copy, because replace() changes the string it is called on and the original
        // path is compared further down.
        const QString exe = QString(path).replace(".lnk", ".exe");
        // The file has to exist, since paths without a file are dropped before the signers are
        // asked for.
        QVERIFY(write_bytes(exe, "MZ"));
        (void)_signers({exe, "C:\\Apps\\tool.exe"});
        const QList<QJsonObject> calls = pc.powershell_calls();
        // Comes before calls[0] and calls[1] are read. The order is the order of the calls above:
        // the shortcut first, the signers second.
        QCOMPARE(calls.size(), 2);
        for (const QJsonObject& call : calls) {
            const QString script = call.value("script").toString();
            QVERIFY2(!script.contains(path_name(path).left(4)) && !script.contains("Start-Process calc") &&
                         !script.contains("Remove-Item"),
                     qPrintable(script));
            // Output is read as UTF-8, so the script has to set that encoding before it prints
            // anything. The $false leaves out the byte order mark, which would otherwise stand in
            // front of the JSON.
            QVERIFY2(
                script.startsWith("[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false)"),
                qPrintable(script));
        }
        // One path travels in an environment variable, and the script refers to it by name. The
        // value arrives as written, whatever quotes it holds.
        QCOMPARE(calls[0].value("env").toObject().value("ZE_PATH").toString(), path);
        QVERIFY(calls[0].value("script").toString().contains("$env:ZE_PATH"));
        // A list of paths travels as a JSON array on standard input, with its order kept. The JSON
        // escapes take care of quotes and backslashes.
        const QJsonDocument data = QJsonDocument::fromJson(calls[1].value("stdin").toString().toUtf8());
        QCOMPARE(data.array(), (QJsonArray{exe, "C:\\Apps\\tool.exe"}));
        QVERIFY(calls[1].value("script").toString().contains("$ZeData"));
    }

    // Only standard output is read, as UTF-8: warnings on standard error never spoil the JSON.
    void ps_json_reads_standard_output_alone() {
        // The recorded answer also ends with code 1. The JSON on standard output still counts, so
        // a non-zero exit by itself does not throw the signers away.
        testing::TempMachine pc;
        QVERIFY(pc.record_powershell(
            {{"stdout", QString::fromUtf8(
                            "[{\"path\":\"C:\\\\Apps\\\\a.exe\",\"who\":\"M\u00fcller & S\u00f6hne\"}]\r\n")},
             {"stderr", "WARNING: The names of some imported commands include unapproved verbs.\r\n"},
             {"code", 1}}));
        QVERIFY(write_bytes("C:\\Apps\\a.exe", "MZ"));
        const auto who = _signers({"C:\\Apps\\a.exe"});
        // Signers are stored under the normalised path, so C:\Apps\a.exe is looked up in lower
        // case.
        QCOMPARE(who.value("c:\\apps\\a.exe"), QString::fromUtf8("M\u00fcller & S\u00f6hne"));
    }

    // The input is one empty path, one missing file and 85 real files twice over, 172 entries in
    // all. Empty, missing and repeated paths go, the order stays, and the cut at 80 leaves app0 to
    // app79.
    void signer_files() {
        testing::TempMachine pc;
        QStringList paths{"", "C:\\missing.exe"};
        for (int i = 0; i < 85; ++i) {
            QString p = QString("C:\\Apps\\app%1.exe").arg(i);
            QVERIFY(write_bytes(p, "MZ"));
            paths << p << p;
        }
        const QStringList files = _signer_paths(paths);
        QCOMPARE(files.size(), 80);
        QCOMPARE(files.first(), QString("C:\\Apps\\app0.exe"));
        QCOMPARE(files.last(), QString("C:\\Apps\\app79.exe"));
        // Forward slashes become backslashes and the case is lowered, so two spellings of one file
        // meet under the same key.
        QCOMPARE(_norm_path("C:/Apps/App.EXE"), QString("c:\\apps\\app.exe"));
    }

    // Checks how the registry is read as permission: a missing parent key gives no rows,
    // "Disabled" set to 1 forbids and 0 allows. The keys are written out of order to show that the
    // rows come back sorted.
    void background_permissions() {
        testing::TempMachine pc;
        platform::reg_delete_tree(RegHive::CurrentUser, BACKGROUND_KEY.toStdString());
        QVERIFY(background_apps().isEmpty());
        const std::string key = BACKGROUND_KEY.toStdString();
        QVERIFY(
            platform::reg_write(RegHive::CurrentUser, key + "\\zeta.App_1", "Disabled", RegValue::dword(1)));
        QVERIFY(
            platform::reg_write(RegHive::CurrentUser, key + "\\Alpha.App_2", "Disabled", RegValue::dword(0)));
        // A subkey without a "Disabled" value stands for an app nobody has restricted. It must
        // still be listed, and as allowed.
        QVERIFY(platform::reg_create_key(RegHive::CurrentUser, key + "\\beta.App_3"));
        const auto rows = background_apps();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].family, QString("Alpha.App_2"));
        QVERIFY(rows[0].allowed);
        QCOMPARE(rows[1].family, QString("beta.App_3"));
        QVERIFY(rows[1].allowed);
        QCOMPARE(rows[2].family, QString("zeta.App_1"));
        QVERIFY(!rows[2].allowed);
    }

    void oem_suites_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("ASUS") << "ArmouryCrate.exe"
                              << "ASUS Armoury Crate";
        QTest::newRow("Armoury with blank") << "armoury crate service"
                                            << "ASUS Armoury Crate";
        QTest::newRow("MSI") << "MSI Center"
                             << "MSI Center";
        QTest::newRow("Lenovo") << "ImControllerService"
                                << "Lenovo Vantage";
        QTest::newRow("HP") << "HP Omen Hub"
                            << "HP suite";
        QTest::newRow("Alienware") << "AWCC Alienware"
                                   << "Dell / Alienware suite";
        QTest::newRow("Acer") << "Acer Nitro Sense"
                              << "Acer suite";
        QTest::newRow("none") << "Spotify"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void oem_suites() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        // The label and the sentence come as a pair. Both are filled for a known suite and both
        // are empty otherwise, so a caller may test either one.
        auto [l, sentence] = oem_warning(name);
        QCOMPARE(l, label);
        QCOMPARE(sentence.isEmpty(), label.isEmpty());
    }

    // Every builder's entry, key for key, as the engine reads it from the entries file.
    void entries_data() {
        // A small code of kind and argument, such as "service:Manual". The test splits it at the
        // colon and picks the builder from it.
        QTest::addColumn<QString>("built");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("startup, user's Run key")
            << "run:User App" << startup_json("HKCU", APPROVED_KEY "Run", "User App", false);
        QTest::newRow("startup, 64-bit machine Run key")
            << "run:Machine App" << startup_json("HKLM", APPROVED_KEY "Run", "Machine App", true);
        // A value from the 32-bit view of the machine's Run key is approved under Run32, not Run.
        // Under the wrong key the flag would not belong to this entry.
        QTest::newRow("startup, 32-bit machine key")
            << "run:Old Helper" << startup_json("HKLM", APPROVED_KEY "Run32", "Old Helper", false);
        QTest::newRow("startup, user's Startup folder")
            << "folder:Notes.bat" << startup_json("HKCU", APPROVED_KEY "StartupFolder", "Notes.bat", false);
        // The path is written out instead of taken from the macro, because this source spells
        // SOFTWARE in capitals and the bytes must match. The two literals meet in the middle of a
        // word and join without a gap.
        QTest::newRow("startup, all users' Startup folder")
            << "folder:Shared.cmd"
            << startup_json("HKLM",
                            "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\StartupApprove"
                            "d\\\\StartupFolder",
                            "Shared.cmd", true);
        QTest::newRow("task row")
            << "task:on"
            << QByteArray(
                   R"({"type":"task","what":"Scheduled task 'Updater'","path":"\\Vendor\\Updater","enable":true})");
        QTest::newRow("task row off")
            << "task:off"
            << QByteArray(
                   R"({"type":"task","what":"Scheduled task 'Updater'","path":"\\Vendor\\Updater","enable":false})");
        QTest::newRow("service off")
            << "service:Disabled"
            << QByteArray(
                   R"({"type":"service","what":"Stop SysMain","name":"SysMain","startup":"Disabled"})");
        QTest::newRow("service back to Manual")
            << "service:Manual"
            << QByteArray(R"({"type":"service","what":"Stop SysMain","name":"SysMain","startup":"Manual"})");
        QTest::newRow("service automatic")
            << "service:Automatic"
            << QByteArray(
                   R"({"type":"service","what":"Stop SysMain","name":"SysMain","startup":"Automatic"})");
        QTest::newRow("task") << "task_entry"
                              << QByteArray(
                                     R"({"type":"task","what":"Keep it","path":"\\X\\Y","enable":false})");
        // The flag says "Disabled", so stopping writes 1 and allowing writes 0. The value is a
        // JSON number with its registry kind beside it.
        QTest::newRow("background, stop")
            << "background:stop"
            << QByteArray(
                   R"({"type":"regvalue","what":"Stop Fam.App_1 running in the background","path":"HKCU:\\)"
                   R"(Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications\\Fam.App_1",)"
                   R"("name":"Disabled","value":1,"kind":"DWord"})");
        QTest::newRow("background, allow")
            << "background:allow"
            << QByteArray(
                   R"({"type":"regvalue","what":"Let Fam.App_1 running in the background","path":"HKCU:\\)"
                   R"(Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications\\Fam.App_1",)"
                   R"("name":"Disabled","value":0,"kind":"DWord"})");
        // The adapter property's value is text, so 0 stands in quotes here, unlike the number of
        // the background entries.
        QTest::newRow("network adapter property")
            << "nic"
            << QByteArray(R"({"type":"nic","what":"Interrupt moderation off","adapter":"Ethernet",)"
                          R"("keyword":"*InterruptModeration","value":"0"})");
        QTest::newRow("dns servers") << "dns"
                                     << QByteArray(
                                            R"({"type":"dns","what":"Fastest resolver","adapter":"Wi-Fi",)"
                                            R"("servers":["1.1.1.1","1.0.0.1"]})");
    }
    // Sets up the same machine for each row, builds one entry from it and compares the whole JSON
    // text. Key order and number format are part of the comparison, not just the content.
    void entries() {
        QFETCH(QString, built);
        QFETCH(QByteArray, json);
        testing::TempMachine pc;
        clear_run_keys();
        QVERIFY(
            platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "User App", RegValue::sz("C:\\U\\u.exe")));
        QVERIFY(platform::reg_write(RegHive::LocalMachine,
                                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Machine App",
                                    RegValue::sz("C:\\M\\m.exe")));
        QVERIFY(platform::reg_write(RegHive::LocalMachine, HKLM_RUN32, "Old Helper",
                                    RegValue::sz("C:\\Old\\helper.exe")));
        QVERIFY(write_bytes(path_join(user_startup(), "Notes.bat"), "@echo off"));
        QVERIFY(write_bytes(path_join(all_startup(), "Shared.cmd"), "rem"));
        const auto rows = read_autostarts(false);
        // Copies the row out, because the list it comes from is a temporary that ends with this
        // statement.
        AutoStart task =
            _task_rows(
                _parse_ps_json(R"({"name":"Updater","path":"\\Vendor\\Updater","state":"Ready","exe":""})"))
                .first();
        // "task:on" splits into task and on. A code without a colon, such as "nic", gives an empty
        // argument.
        const QString kind = built.section(':', 0, 0), arg = built.section(':', 1);
        ChangeEntry e;
        if (kind == "run" || kind == "folder") {
            const AutoStart* row = row_named(rows, arg);
            QVERIFY(row);
            // The wanted state is read from the expected JSON, so a data row states it once and
            // the two cannot disagree.
            e = startup_entry(*row, json.contains("\"enable\":true"));
        } else if (kind == "task") {
            e = startup_entry(task, arg == "on");
        } else if (kind == "service") {
            e = service_entry("SysMain", arg, "Stop SysMain");
        } else if (kind == "task_entry") {
            e = task_entry("\\X\\Y", false, "Keep it");
        } else if (kind == "background") {
            e = background_entry("Fam.App_1", arg == "allow");
        } else if (kind == "nic") {
            e = ChangeEntry::nic("Ethernet", "*InterruptModeration", "0", "Interrupt moderation off");
        } else {
            e = ChangeEntry::dns("Wi-Fi", {"1.1.1.1", "1.0.0.1"}, "Fastest resolver");
        }
        QCOMPARE(e.to_json(), json);
    }
};

// Nothing here shows a window, so the core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestDebloatMore)
#include "tst_debloat_more.moc"
