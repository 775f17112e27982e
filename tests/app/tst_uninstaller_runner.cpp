// The uninstall runner against fake uninstallers in the simulated PC's Program Files: what each
// kind of uninstaller (exit codes, key kept or removed, a grandchild that outlives its parent, one
// that never ends, one that asks for a restart, Windows Installer) comes to, the command that
// runs, its working folder, and the Store removal through the stand-in PowerShell.
#include "app/programs.h"
#include "app/shared.h"
#include "app/uninstaller/runner.h"
#include "platform/process.h"
#include "platform/sim/store.h"
#include "testlib/uninstall_pc.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace zelto;
using namespace zelto::testing;
using platform::RegHive;
using platform::RegValue;

namespace {

// Most fake uninstallers are put here. The blank in "Program Files" matters: it makes the tests
// show whether a command line is cut in the right place.
const QString DIR = QStringLiteral("C:\\Program Files\\Foo");
// Used both as the name of the Uninstall subkey and as the product code, so one value ties the
// registered app, the simulated msiexec and the expected arguments together.
const QString GUID = QStringLiteral("{12345678-ABCD-EF01-2345-6789ABCDEF01}");

// An app of the inventory whose Uninstall key lies in the 64-bit view of HKLM (or in HKCU).
App desktop_app(const QString& subkey, const QString& uninstall, RegHive hive = RegHive::LocalMachine) {
    // Writes the key into the simulated registry first and keeps the path it returns, so that the
    // App below points at a key that exists when the runner later looks whether it has gone.
    const QString key = put_uninstall(
        subkey,
        {{"DisplayName", RegValue::sz("Foo")}, {"UninstallString", RegValue::sz(uninstall.toStdString())}},
        hive);
    App a;
    a.key = (hive == RegHive::LocalMachine ? "HKLM:" : "HKCU:") + subkey;
    a.name = "Foo";
    a.uninstall = uninstall;
    a.reg_hive = hive;
    // The 64-bit view flag belongs to HKLM, whose SOFTWARE branch is split by bitness. The user's
    // hive gets no flag.
    a.reg_view = hive == RegHive::LocalMachine ? KEY_WOW64_64KEY : 0;
    a.reg_subkey = key;
    a.reg_path = (hive == RegHive::LocalMachine ? "HKLM\\" : "HKCU\\") + key;
    return a;
}

// Adds the quotes and escapes nothing inside, so it suits paths, which cannot contain a quote on
// Windows.
QString quoted(const QString& s) {
    return '"' + s + '"';
}

// What one uninstall came to: its final result and the progress lines in the order they were
// reported.
struct Run {
    UninstallResult result;
    QStringList lines;
};

// With the defaults the notice about a running uninstaller is due after 60 seconds and the wait
// ends after 30, so that notice cannot appear unless a test lowers still_after below timeout.
Run run(const App& app, bool quiet = false, double timeout = 30, double still_after = 60) {
    Run r;
    // The third argument is all_users, which matters to Store apps and stays false for the desktop
    // apps run here. The callback appends to the local r by reference, so it is valid just for the
    // length of this call.
    r.result = uninstall(
        app, quiet, false, [&](const QString& line) { r.lines << line; }, timeout, still_after);
    return r;
}

// A missing file and an empty one both give an empty list, and the newline at the end adds no
// entry: "/S\n" gives one line, "/S". A test that must tell missing from empty has to check for
// the file itself.
QStringList lines_of(const QString& windows_path) {
    auto bytes = read_bytes(windows_path);
    return bytes ? QString::fromUtf8(*bytes).split('\n', Qt::SkipEmptyParts) : QStringList();
}

// Builds the names of a package from its short one: "Microsoft.Other" gives the full name
// "Microsoft.Other_1.0_x64__8wekyb3d8bbwe" and the family "Microsoft.Other_8wekyb3d8bbwe". The
// publisher part must be the same in both.
App store_app(const QString& name) {
    App a;
    a.key = "appx:" + name + "_1.0_x64__8wekyb3d8bbwe";
    a.name = name;
    a.kind = "Store";
    a.package = name + "_1.0_x64__8wekyb3d8bbwe";
    a.package_name = name;
    a.family = name + "_8wekyb3d8bbwe";
    return a;
}

// The same app as an entry of the simulated package list. It is derived from the App, so the names
// the runner asks for and the names that are installed cannot drift apart.
QJsonObject package(const App& a) {
    return {{"name", a.package_name}, {"full", a.package}, {"family", a.family}, {"display", a.name}};
}

// The progress and result texts are compared whole, so a change of wording in the runner has to be
// made here too.
const QString RUNNING = "Running the app's own uninstaller";
const QString STILL = "Still running. The uninstaller may be waiting for you in its own window";
// The answer when the registry key outlives an uninstaller that reported no useful error. Plain
// uninstallers and Windows Installer share it.
const QString LISTED =
    "The uninstaller finished, but the app is still listed. It may need a restart, or it was cancelled.";

} // namespace

// Every test builds its own UninstallPc as a local, so registry, files and recorded calls start
// afresh for each data row and no test depends on the order of the others.
class TstUninstallerRunner : public QObject {
    Q_OBJECT

private slots:
    // The rows fix the order of choice: a quiet command wins if it was asked for and exists, then
    // the product code, then the app's own command.
    void command_data() {
        QTest::addColumn<QString>("uninstall");
        QTest::addColumn<QString>("quiet");
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("ask_quiet");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own command") << "u.exe /x"
                                     << "q.exe /s"
                                     << "" << false << "u.exe /x";
        QTest::newRow("quiet asked and offered") << "u.exe /x"
                                                 << "q.exe /s"
                                                 << "" << true << "q.exe /s";
        QTest::newRow("quiet asked, none offered") << "u.exe /x"
                                                   << ""
                                                   << "" << true << "u.exe /x";
        // The registered command says /I, which installs or repairs. With a product code it is not
        // used at all: the expected command is built from the full path of msiexec, /x and the
        // code.
        QTest::newRow("msi") << "MsiExec.exe /I{x}"
                             << "" << GUID << false << quoted(system_program("msiexec.exe")) + " /x " + GUID;
        // The quiet command comes before the product code, so msiexec is not put together here
        // although the app has one.
        QTest::newRow("msi with a quiet command asked") << "MsiExec.exe /I{x}"
                                                        << "q.exe /qn" << GUID << true << "q.exe /qn";
    }
    void command() {
        QFETCH(QString, uninstall);
        QFETCH(QString, quiet);
        QFETCH(QString, product);
        QFETCH(bool, ask_quiet);
        QFETCH(QString, expected);
        UninstallPc pc;
        App a;
        a.uninstall = uninstall;
        a.quiet = quiet;
        a.product_code = product;
        QCOMPARE(_command(a, ask_quiet), expected);
        // The command fields are still filled in, yet a Store app gives an empty command, since
        // its removal goes through PowerShell. The kind decides, not the fields.
        a.kind = "Store";
        QCOMPARE(_command(a, ask_quiet), QString());
    }

    // Three reasons to refuse: the app is protected, there is nothing to run, or the package name
    // holds a character that could mean something to a shell.
    void refusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uninstall");
        QTest::addColumn<QString>("protection");
        QTest::addColumn<QString>("message");
        QTest::newRow("blocked desktop") << "Desktop"
                                         << "x"
                                         << "u.exe"
                                         << "block"
                                         << "It is needed.";
        QTest::newRow("blocked store") << "Store"
                                       << "Microsoft.WindowsStore"
                                       << ""
                                       << "block"
                                       << "It is needed.";
        QTest::newRow("no uninstaller") << "Desktop"
                                        << "x"
                                        << ""
                                        << ""
                                        << "This app has no uninstaller.";
        // This row and the next two each put one foreign character into an otherwise plain name: a
        // quote, a blank and a semicolon.
        QTest::newRow("quote in package") << "Store"
                                          << "Foo'Bar"
                                          << ""
                                          << ""
                                          << "That package name looks wrong.";
        QTest::newRow("blank in package") << "Store"
                                          << "Foo Bar"
                                          << ""
                                          << ""
                                          << "That package name looks wrong.";
        QTest::newRow("semicolon in package") << "Store"
                                              << "Foo;calc"
                                              << ""
                                              << ""
                                              << "That package name looks wrong.";
    }
    void refusals() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, uninstall);
        QFETCH(QString, protection);
        QFETCH(QString, message);
        UninstallPc pc;
        // Recording has to be on before the run, or the empty list of calls at the end would prove
        // nothing.
        pc.record_powershell();
        App a;
        a.kind = kind;
        a.name = name;
        a.uninstall = uninstall;
        // Both the full and the short package name get the bad text, so the row holds whichever of
        // them is checked.
        a.package = a.package_name = name;
        a.protection = protection;
        a.protect_reason = protection.isEmpty() ? QString() : "It is needed.";
        const Run r = run(a);
        QVERIFY(!r.result.ok && !r.result.gone && !r.result.timed_out);
        QCOMPARE(r.result.message, message);
        // No progress line either: the refusal comes before the runner announces any work.
        QVERIFY(r.lines.isEmpty());
        QVERIFY(pc.powershell_calls().isEmpty());
    }

    // Fake uninstallers, each a program of its own in the app's folder.
    void fake_uninstallers_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        // Must name the very key that desktop_app registers for "Foo". If the two differed, the
        // rows that remove the key would fail as still listed.
        const QString key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Foo";
        // The registry decides whether the app is gone, and the exit code just picks the message
        // when it is not. Exit 1 with the key removed is therefore a success, and exit 0 with the
        // key kept is a failure.
        QTest::newRow("exit 0, key removed") << remove_key_line(key) + "\nexit 0" << true << "Removed.";
        QTest::newRow("exit 0, key kept") << "exit 0" << false << LISTED;
        QTest::newRow("exit 1, key kept")
            << "exit 1" << false << "The uninstaller stopped with code 1. It may have been cancelled.";
        QTest::newRow("exit 1 but key removed") << remove_key_line(key) + "\nexit 1" << true << "Removed.";
        QTest::newRow("asks for a restart, key removed")
            << remove_key_line(key) + "\n" + exit_with(3010) << true << "Removed.";
        // 3010 goes through exit_with because a POSIX exit status holds 8 bits: a plain "exit
        // 3010" would arrive as 3010 - 11 * 256 = 194. Without a product code it is reported as an
        // ordinary code, unlike in the windows_installer rows.
        QTest::newRow("asks for a restart, key kept")
            << exit_with(3010) << false
            << "The uninstaller stopped with code 3010. It may have been cancelled.";
        // A copy of itself somewhere else, started apart from it in a session of its own, which
        // removes the key a while after the uninstaller itself has gone.
        QTest::newRow("double-forked grandchild outlives its parent")
            << "( setsid sh -c 'echo $$ > \"$ZELTO_MACHINE/pids/$$\"; sleep 2; " +
                   remove_key_line(key).replace('\'', '"') + "' </dev/null >/dev/null 2>&1 & )\nexit 0"
            << true << "Removed.";
    }
    // Runs each script as the registered uninstaller. For the grandchild row the parent exits at
    // once and the key goes about two seconds later, so success there shows that the runner does
    // not judge by the key at the moment the parent ends.
    void fake_uninstallers() {
        QFETCH(QString, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        UninstallPc pc;
        const QString exe = fake_program(DIR + "\\unins000.exe", body);
        const App a = desktop_app("Foo", quoted(exe) + " /SILENT");
        const Run r = run(a);
        QCOMPARE(r.result.message, message);
        QCOMPARE(r.result.ok, ok);
        // In these rows gone and ok agree: success means here that the key has disappeared.
        QCOMPARE(r.result.gone, ok);
        QVERIFY(!r.result.timed_out);
        QCOMPARE(r.lines, QStringList{RUNNING});
    }

    // With a timeout of 2.5 seconds and the notice due after 1, both progress lines appear, in
    // that order. The message says "0 minutes" because 2.5 seconds do not fill one whole minute.
    void one_that_never_ends_is_left_running() {
        UninstallPc pc;
        // exec turns the shell into the sleep under the same process id, so the id on record
        // belongs to the process that goes on running.
        const QString exe = fake_program(DIR + "\\unins000.exe", "exec sleep 600");
        const App a = desktop_app("Foo", quoted(exe));
        const Run r = run(a, false, 2.5, 1);
        QVERIFY(r.result.timed_out);
        QVERIFY(!r.result.ok && !r.result.gone);
        QCOMPARE(r.result.message,
                 QStringLiteral(
                     "The uninstaller was still running after 0 minutes. Zelto stopped waiting and left it "
                     "running."));
        QCOMPARE(r.lines, (QStringList{RUNNING, STILL}));
        // Left running, never ended.
        const QStringList pids = QDir(pc.pid_dir()).entryList(QDir::Files);
        // The file names in this folder are the process ids themselves, which is why the name can
        // be turned into a number and asked about.
        QCOMPARE(pids.size(), 1);
        QVERIFY(platform::is_running(pids[0].toUInt()));
    }

    // The codes msiexec can return, with the key kept or gone. For 3010 and 1641 the app is gone
    // and the result is ok, but the message still has to tell the user about the restart.
    void windows_installer_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("3010, key gone") << 3010 << false << true << "Windows needs a restart to finish.";
        QTest::newRow("1641, key gone") << 1641 << false << true << "The uninstaller is restarting Windows.";
        QTest::newRow("0, key gone") << 0 << false << true << "Removed.";
        QTest::newRow("1602, key kept") << 1602 << true << false << "The uninstall was cancelled.";
        QTest::newRow("1618, key kept")
            << 1618 << true << false << "Another installation is running. Try again when it has finished.";
        // Code 5 has no text of its own, so the general "still listed" answer is given and not the
        // "stopped with code" text of a plain uninstaller.
        QTest::newRow("code outside the table, key kept") << 5 << true << false << LISTED;
        QTest::newRow("0, key kept") << 0 << true << false << LISTED;
    }
    void windows_installer() {
        QFETCH(int, code);
        QFETCH(bool, keep);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        UninstallPc pc;
        // Tells the simulated msiexec, by product code, which code to return and whether to leave
        // the Uninstall key in place.
        QVERIFY(pc.edit([&](QJsonObject& d) {
            d["msiexec"] = QJsonObject{{GUID, QJsonObject{{"code", code}, {"keep", keep}}}};
        }));
        // The registered command deliberately carries /I, so the /x checked at the end can come
        // from nowhere but the runner.
        App a = desktop_app(GUID, "MsiExec.exe /I" + GUID);
        a.product_code = GUID;
        const Run r = run(a);
        QCOMPARE(r.result.message, message);
        QCOMPARE(r.result.ok, ok);
        // Windows Installer by its full path, with /x and the product code.
        const QStringList calls = lines_of(path_join(win_path(pc.dir()), "msiexec_calls.jsonl"));
        // The log has one JSON object to a line, so the number of lines is the number of times
        // msiexec ran.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(calls[0].toUtf8()).object().value("args").toArray(),
                 (QJsonArray{"/x", GUID}));
    }

    // The product code makes the runner read 1602 as a Windows Installer code even though a
    // different program returned it. The absent msiexec log proves that the quiet command ran by
    // itself.
    void quiet_command_of_an_msi_app_reads_the_msi_notes() {
        UninstallPc pc;
        const QString exe = fake_program(DIR + "\\quiet.exe", exit_with(1602));
        App a = desktop_app(GUID, "MsiExec.exe /I" + GUID);
        a.product_code = GUID;
        a.quiet = quoted(exe) + " /qn";
        const Run r = run(a, true);
        QCOMPARE(r.result.message, QStringLiteral("The uninstall was cancelled."));
        QVERIFY(!QFile::exists(pc.file("msiexec_calls.jsonl")));
    }

    void arguments_and_working_folder() {
        UninstallPc pc;
        const QString report = path_join(win_path(pc.dir()), "report.txt");
        // The first line of the report is the working folder, and each argument then follows on a
        // line of its own. An argument split at a blank would show up as an extra line.
        const QString body = "pwd > \"" + host_path(report) +
                             "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + host_path(report) +
                             "\"; done";
        const QString exe = fake_program(DIR + "\\unins000.exe", body);
        // The second argument is quoted because of its blank. It has to arrive as one argument and
        // without the quotes.
        const App a = desktop_app("Foo", quoted(exe) + " /SILENT \"/LOG=C:\\a b.txt\"");
        run(a);
        const QStringList lines = lines_of(report);
        QCOMPARE(lines.mid(1), (QStringList{"/SILENT", "/LOG=C:\\a b.txt"}));
        // Canonical paths are compared because pwd and the test may spell the same folder
        // differently, for instance through a symbolic link.
        QCOMPARE(QDir(lines.value(0)).canonicalPath(), QDir(host_path(DIR)).canonicalPath());
    }

    void a_program_without_a_folder_runs_in_the_applications_folder() {
        UninstallPc pc;
        const QString report = path_join(win_path(pc.dir()), "report.txt");
        // The program lies in the system folder, where a bare name is found. Its command line
        // names no folder that could serve as the working folder.
        fake_program(path_join(system_program(""), "removefoo.exe"), "pwd > \"" + host_path(report) + "\"");
        const App a = desktop_app("Foo", "removefoo.exe /quiet");
        run(a);
        QCOMPARE(QDir(lines_of(report).value(0)).canonicalPath(), QDir::current().canonicalPath());
    }

    // The "running" line is reported before the start is tried, so it is there although nothing
    // ran. The message joins the runner's own text with the system's reason.
    void a_missing_uninstaller_says_why() {
        UninstallPc pc;
        const App a = desktop_app("Foo", quoted(DIR + "\\gone.exe") + " /S");
        const Run r = run(a);
        QVERIFY(!r.result.ok);
        QCOMPARE(r.result.message,
                 QStringLiteral(
                     "The uninstaller could not be started: The system cannot find the file specified."));
        QCOMPARE(r.lines, QStringList{RUNNING});
    }

    // An uninstall command from the user's own registry is never taken apart by CreateProcessW: its
    // program must be an existing file named by its full path.
    void a_users_own_command_runs_only_a_program_named_by_its_full_path_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("runs");
        // The path has to be tried whole. Cut at the first blank it would name C:\Program.exe,
        // with the rest taken as arguments.
        QTest::newRow("unquoted path with blanks") << "C:\\Program Files\\Foo\\unins000.exe /S" << true;
        QTest::newRow("quoted path") << "\"C:\\Program Files\\Foo\\unins000.exe\" /S" << true;
        // A program of exactly this name lies in the system folder, so a search by name would find
        // and start it. The row passes just if no search takes place.
        QTest::newRow("bare name") << "unins000.exe /S" << false;
        QTest::newRow("relative path") << "Foo\\unins000.exe /S" << false;
        QTest::newRow("missing file") << "\"C:\\Program Files\\Foo\\other.exe\" /S" << false;
        QTest::newRow("a folder") << "\"C:\\Program Files\\Foo\" /S" << false;
    }
    void a_users_own_command_runs_only_a_program_named_by_its_full_path() {
        QFETCH(QString, command);
        QFETCH(bool, runs);
        UninstallPc pc;
        // A planted program where an unquoted path would be cut at its first blank.
        const QString planted = path_join(win_path(pc.dir()), "planted.txt");
        // Windows tries this file first when an unquoted path below "C:\Program Files" is left for
        // it to take apart.
        fake_program("C:\\Program.exe", "echo planted > \"" + host_path(planted) + "\"");
        fake_program(system_program("unins000.exe"), "echo planted > \"" + host_path(planted) + "\"");
        const QString report = path_join(win_path(pc.dir()), "report.txt");
        // The proper uninstaller notes its arguments and removes the user's key, so the good rows
        // prove both that it ran and that "/S" alone reached it.
        fake_program(
            DIR + "\\unins000.exe",
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + host_path(report) + "\"; done\n" +
                remove_key_line("HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Foo"));
        // The CurrentUser hive is what brings the full path rule into play. The bare name in the
        // HKLM test above is allowed to run.
        const App a = desktop_app("Foo", command, RegHive::CurrentUser);
        const Run r = run(a);
        QVERIFY(!QFile::exists(host_path(planted)));
        if (runs) {
            QCOMPARE(r.result.message, QStringLiteral("Removed."));
            QCOMPARE(lines_of(report), QStringList{"/S"});
        } else {
            QVERIFY(!r.result.ok);
            QVERIFY2(r.result.message.startsWith("The uninstaller could not be started: "),
                     qPrintable(r.result.message));
            QVERIFY(!QFile::exists(host_path(report)));
        }
    }

    void a_key_that_cannot_be_opened_is_not_removed() {
        UninstallPc pc;
        const QString exe = fake_program(DIR + "\\unins000.exe", "exit 0");
        const App a = desktop_app("Foo", quoted(exe));
        // Walks down the registry document, where every level keeps its subkeys under "keys", and
        // marks the last one as denied. The key is still there but can no longer be opened.
        platform::sim::update_doc("registry.json", [](nlohmann::json& doc) {
            nlohmann::json* node = &doc["HKLM"];
            for (const char* part :
                 {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall", "Foo"})
                node = &(*node)["keys"][part];
            (*node)["denied"] = true;
            return nlohmann::json(true);
        });
        // Existence alone misleads here: _key_exists is false for a key that cannot be read. The
        // runner needs the third state, or it would report a removal that did not happen.
        QCOMPARE(_key_state(a), platform::KeyState::unreadable);
        QVERIFY(!_key_exists(a));
        const Run r = run(a);
        QVERIFY(!r.result.ok && !r.result.gone);
        QCOMPARE(r.result.message, LISTED);
    }

    // The knobs steer the simulated PowerShell. ok and listed_after are separate columns because
    // the package can go while the call as a whole still fails.
    void store_removal_data() {
        QTest::addColumn<QJsonObject>("knobs");
        QTest::addColumn<bool>("all_users");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("listed_after");
        QTest::newRow("removed") << QJsonObject{} << false << true << "Removed." << false;
        QTest::newRow("removed for everybody") << QJsonObject{} << true << true << "Removed." << false;
        QTest::newRow("still there") << QJsonObject{{"still", true}} << false << false
                                     << "It is still installed." << true;
        QTest::newRow("windows refuses")
            << QJsonObject{{"error", "Deployment failed with HRESULT: 0x80073CFA"}} << false << false
            << "Deployment failed with HRESULT: 0x80073CFA" << true;
        // Removing for everybody has two parts. The user's package goes, then the provisioned copy
        // fails, so the result is a failure although the package is no longer listed.
        QTest::newRow("provisioned copy fails after the user's package went")
            << QJsonObject{{"provisioned_error", "The provisioned package could not be removed."}} << true
            << false << "The provisioned package could not be removed." << false;
    }
    void store_removal() {
        QFETCH(QJsonObject, knobs);
        QFETCH(bool, all_users);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(bool, listed_after);
        UninstallPc pc;
        const App a = store_app("Microsoft.BingWeather");
        // The second package has to survive every row, which shows that the removal touches just
        // the one it was given.
        write_packages({package(a), package(store_app("Microsoft.Other"))});
        QVERIFY(pc.edit([&](QJsonObject& d) { d["store_removal"] = QJsonObject{{a.package_name, knobs}}; }));
        QVERIFY(pc.record_powershell());
        QStringList lines;
        const UninstallResult r = uninstall(a, false, all_users, [&](const QString& l) { lines << l; });
        QCOMPARE(r.message, message);
        QCOMPARE(r.ok, ok);
        // gone follows the result of the call and not the list: in the provisioned row the package
        // has left the list, yet gone is false.
        QCOMPARE(r.gone, ok);
        QCOMPARE(lines, QStringList{"Removing the Store app"});
        const auto packages = platform::sim::read_doc("packages.json")["packages"];
        bool listed = false;
        for (const auto& p : packages)
            listed = listed || p.value("name", std::string()) == a.package_name.toStdString();
        QCOMPARE(listed, listed_after);
        // Two packages at the start, so one is left after a removal and two if it failed early. A
        // lower count would mean that the wrong package went too.
        QCOMPARE(packages.size(), listed_after ? 2u : 1u);
        // The names reach PowerShell as data, never inside the script.
        const auto calls = pc.powershell_calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0]["env"].toObject()["ZE_PACKAGE"].toString(), a.package);
        QCOMPARE(calls[0]["env"].toObject()["ZE_ALL_USERS"].toString(), all_users ? "1" : "0");
        QVERIFY(!calls[0]["script"].toString().contains(a.package_name));
    }

    // A missing PowerShell is thrown as an exception and not returned as a result, so a caller of
    // uninstall has to be ready for both.
    void store_removal_without_powershell_fails_the_call() {
        UninstallPc pc;
        QVERIFY(QFile::remove(host_path(powershell_exe())));
        bool thrown = false;
        try {
            uninstall(store_app("Microsoft.BingWeather"));
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        QVERIFY(thrown);
    }
};

// Runs without a GUI application object, as nothing here opens a window.
QTEST_GUILESS_MAIN(TstUninstallerRunner)
#include "tst_uninstaller_runner.moc"
