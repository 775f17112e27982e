// The leftover scan: sizes, name and publisher tokens, the never-touch rules as a table of Windows
// paths, and what each mode finds on a simulated PC an uninstaller has just left.
#include "app/programs.h"
#include "app/shared.h"
#include "app/uninstaller/leftovers.h"
#include "testlib/uninstall_pc.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace zelto;
using namespace zelto::testing;
using platform::RegHive;
using platform::RegValue;
using platform::RegView;

namespace {

// The paths in these tests are written as Windows paths; host_path turns one into the real path
// where a Qt file call such as QFile::link needs it.
const QString PF = QStringLiteral("C:\\Program Files");
// Sits two levels below Program Files, so the scan meets both a publisher's folder (Foo Software)
// and the app's own folder inside it, and must keep the two apart.
const QString INSTALL = QStringLiteral("C:\\Program Files\\Foo Software\\Foo Studio");
const QString HOME = QStringLiteral("C:\\Users\\Player");
const QString ROAMING = QStringLiteral("C:\\Users\\Player\\AppData\\Roaming");
const QString LOCAL = QStringLiteral("C:\\Users\\Player\\AppData\\Local");
const QString PROGRAMS =
    QStringLiteral("C:\\Users\\Player\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
const QString DESKTOP = QStringLiteral("C:\\Users\\Player\\Desktop");

// The worked example: Foo Studio Pro 2.1 (x64) by Foo Software GmbH.
App foo_studio() {
    // The registry fields name the app's own entry in the uninstall list. The scan's row for that
    // entry has to come back with the same key and view.
    App a;
    a.key = "HKLM:FooStudio";
    a.name = "Foo Studio Pro 2.1 (x64)";
    a.publisher = "Foo Software GmbH";
    a.location = INSTALL;
    // Quoted because the path holds spaces; without the quotes, the end of the program and the
    // start of its arguments could not be told apart.
    a.uninstall = '"' + INSTALL + "\\FooStudio.exe\" /uninstall";
    a.icon = INSTALL + "\\FooStudio.exe";
    a.reg_hive = RegHive::LocalMachine;
    // This flag is 0x100, which is the 256 at the end of the expected row for the uninstall entry.
    a.reg_view = KEY_WOW64_64KEY;
    a.reg_subkey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FooStudio";
    a.reg_path = "HKLM\\" + a.reg_subkey;
    return a;
}

// An app with no registry fields, icon or uninstall command, so what a scan finds for it comes
// from its name, publisher and folder alone. The key is built from the name, so apps with
// different names have different keys.
App named(const QString& name, const QString& publisher = {}, const QString& location = {}) {
    App a;
    a.key = "HKLM:" + name;
    a.name = name;
    a.publisher = publisher;
    a.location = location;
    return a;
}

// Flattens each item to kind|path|tick|view, for example "service|FooStudioSvc|ticked|0". A whole
// scan can then be compared in one step, and since lists compare by position, the order of the
// items is checked too.
QStringList rows(const QList<Leftover>& items) {
    QStringList out;
    for (const Leftover& l : items)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(l.kind, l.path, l.confident ? "ticked" : "unticked")
                   .arg(l.view);
    return out;
}

// Gives the first match or null, comparing paths without regard to case as Windows does. The
// pointer leads into the list passed in, so that list must live as long as the pointer is used.
const Leftover* find(const QList<Leftover>& items, const QString& kind, const QString& path) {
    for (const Leftover& l : items)
        if (l.kind == kind && l.path.compare(path, Qt::CaseInsensitive) == 0) return &l;
    return nullptr;
}

// "ticked" or "unticked" for an item found, empty for none.
QString tick(const QList<Leftover>& items, const QString& kind, const QString& path) {
    // The result for a missing item is a null QString, which compares equal to the empty text the
    // data rows use for "not found".
    const Leftover* l = find(items, kind, path);
    return l ? (l->confident ? QStringLiteral("ticked") : QStringLiteral("unticked")) : QString();
}

// Makes the folder by putting one file of 3000 bytes in it. A folder made this way therefore has a
// known size, and since it holds no program, anything that points at an .exe in it counts as dead.
QString dir(const QString& path) {
    make_file(path_join(path, "data.bin"), QByteArray(3000, 'x'));
    return path;
}

} // namespace

// Each function ending in _data fills the rows for the test of the same name, which QtTest calls
// once for each row. Tests that touch files, the registry, services or tasks make an UninstallPc
// first and then fill it, so no row sees what another left. The size and token tests work on plain
// values and need none.
class TstUninstallerLeftovers : public QObject {
    Q_OBJECT

private slots:
    // The units differ in form: bytes, KB and MB are whole numbers, GB has one decimal. The
    // half-way values fix the rounding, which goes to the even neighbour.
    void fmt_size_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero gives an empty text and not "0 B".
        QTest::newRow("nothing") << qint64(0) << "";
        QTest::newRow("bytes") << qint64(512) << "512 B";
        // The last value before the unit changes: 1023 is still written in bytes, 1024 is the
        // first to become 1 KB.
        QTest::newRow("just below a kilobyte") << qint64(1023) << "1023 B";
        QTest::newRow("a kilobyte") << qint64(1024) << "1 KB";
        // 1536 / 1024 = 1.5. Rounding half up would also give 2, so this row needs the next one to
        // settle the rule.
        QTest::newRow("one and a half kilobytes to the even 2") << qint64(1536) << "2 KB";
        // 2560 / 1024 = 2.5, which goes down to the even 2. Rounding half up would give 3.
        QTest::newRow("two and a half kilobytes to the even 2") << qint64(2560) << "2 KB";
        QTest::newRow("a megabyte") << qint64(1048576) << "1 MB";
        QTest::newRow("a gigabyte") << qint64(1073741824) << "1.0 GB";
        // 1342177280 / 1073741824 = 1.25, which becomes 1.2 since 2 is the even digit; rounding
        // half up would show 1.3.
        QTest::newRow("1.25 gigabytes to the even 1.2") << qint64(1342177280) << "1.2 GB";
        QTest::newRow("1.5 gigabytes") << qint64(1610612736) << "1.5 GB";
    }
    void fmt_size() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(_fmt_size(bytes), text);
    }

    // Tokens are lower-case with spaces and punctuation taken out, so "Foo Studio" and "FooStudio"
    // give the same one. The names and the publishers are two separate lists, each without
    // duplicates.
    void tokens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("uninstall");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("publishers");
        // The version and the bracketed part go, which leaves foostudiopro for the whole name and
        // foo for its first word; the folder Foo Studio adds foostudio. The publisher loses GmbH
        // and gives foosoftware and foo. The folder above the install folder would give
        // foosoftware again, but it is listed once.
        QTest::newRow("the worked example")
            << "Foo Studio Pro 2.1 (x64)"
            << "Foo Software GmbH" << INSTALL << '"' + INSTALL + "\\FooStudio.exe\" /u"
            << QStringList{"foostudiopro", "foo", "foostudio"} << QStringList{"foosoftware", "foo"};
        // Nothing but "Bar" is left of the name, so the whole name and its first word are the same
        // token. "Acme, Inc." likewise shrinks to one token.
        QTest::newRow("brackets, versions and bitness words go")
            << "Bar [Beta] v1.2.3 64-bit Version"
            << "Acme, Inc."
            << ""
            << "" << QStringList{"bar"} << QStringList{"acme"};
        // Neither "7" nor "studio" becomes a token by itself, though both take part in 7zipstudio.
        // Program Files holds the install folder here and yet adds no publisher token.
        QTest::newRow("digits alone are no name, generic words are none")
            << "7-Zip 19.00 Studio"
            << "Igor Pavlov" << PF + "\\7-Zip"
            << "" << QStringList{"7zipstudio", "7zip"} << QStringList{"igorpavlov", "igor"};
        // Both suffixes go although each ends in a dot. Name, folder and publisher all come down
        // to quux, and the x86 Program Files folder is no publisher either.
        QTest::newRow("company suffixes with their dots") << "Quux"
                                                          << "Quux Co. Ltd."
                                                          << "C:\\Program Files (x86)\\Quux"
                                                          << "" << QStringList{"quux"} << QStringList{"quux"};
        // With no install folder recorded, the folder is taken from the quoted path in the
        // uninstall command: ZapSuite gives zapsuite. The folder above it, Tools, does not become
        // a publisher token.
        QTest::newRow("the uninstaller's own folder")
            << "Zap"
            << ""
            << ""
            << "\"C:\\Tools\\ZapSuite\\unins000.exe\"" << QStringList{"zap", "zapsuite"} << QStringList{};
        // The folder Blue Owl gives only the joined blueowl. Its first word is not taken as well,
        // unlike that of a publisher's name, where "Foo Software" gives foo too.
        QTest::newRow("the folder holding the install folder is a publisher token")
            << "Baz"
            << ""
            << "D:\\Games\\Blue Owl\\Baz"
            << "" << QStringList{"baz"} << QStringList{"blueowl"};
    }
    void tokens() {
        QFETCH(QString, name);
        QFETCH(QString, publisher);
        QFETCH(QString, location);
        QFETCH(QString, uninstall);
        QFETCH(QStringList, names);
        QFETCH(QStringList, publishers);
        App a = named(name, publisher, location);
        a.uninstall = uninstall;
        // Only the worked example has an icon. It lies in the same install folder, so it must not
        // add a token to the expected list.
        if (name.startsWith("Foo")) a.icon = INSTALL + "\\FooStudio.exe";
        // The lists are compared in order: the whole name comes first, then its first word, then
        // what the folder adds.
        QCOMPARE(_names(a), names);
        QCOMPARE(_publishers(a), publishers);
    }

    // Service programs can be registered in forms that are no drive paths. The two prefixed forms
    // must become drive paths, and everything else must come back unchanged.
    void image_path_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("system_root"); // the environment's value, empty: as it is
        QTest::newRow("object manager form") << "\\??\\C:\\Drivers\\x.sys"
                                             << "C:\\Drivers\\x.sys"
                                             << "";
        QTest::newRow("SystemRoot form") << "\\SystemRoot\\System32\\drivers\\x.sys"
                                         << "C:\\Windows\\System32\\drivers\\x.sys"
                                         << "";
        // The variable says D:\Elsewhere when the call is made, yet the answer stays on
        // C:\Windows, so the environment has no say in where the Windows folder is.
        QTest::newRow("SystemRoot form, the variable pointed elsewhere")
            << "\\SystemRoot\\System32\\drivers\\x.sys"
            << "C:\\Windows\\System32\\drivers\\x.sys"
            << "D:\\Elsewhere";
        // Quotes and arguments are kept: the function rewrites a prefix and does not split a
        // command line.
        QTest::newRow("a plain path") << "\"C:\\Foo\\svc.exe\" -k"
                                      << "\"C:\\Foo\\svc.exe\" -k"
                                      << "";
        QTest::newRow("relative") << "System32\\drivers\\x.sys"
                                  << "System32\\drivers\\x.sys"
                                  << "";
    }
    void image_path() {
        QFETCH(QString, image);
        QFETCH(QString, path);
        QFETCH(QString, system_root);
        UninstallPc pc;
        const QByteArray before = qgetenv("SystemRoot");
        // qgetenv gives an empty value both for a variable that is empty and for one that is not
        // set. This flag tells them apart, so the environment can be put back exactly.
        const bool had = qEnvironmentVariableIsSet("SystemRoot");
        if (!system_root.isEmpty()) qputenv("SystemRoot", system_root.toUtf8());
        // The result is held until the environment is restored. QCOMPARE leaves the function when
        // it fails, so comparing at once could leave the changed variable behind for the rows that
        // follow.
        const QString got = _image_path(image);
        if (had)
            qputenv("SystemRoot", before);
        else
            qunsetenv("SystemRoot");
        QCOMPARE(got, path);
    }

    // The never-touch rules, as a table of Windows paths.
    void guards_data() {
        // Two verdicts for each path: one for a folder found by the scan, one for the folder the
        // app itself was installed in. They differ only in the three rows for a game inside a
        // library, which may go as the app's own folder but not as a mere match.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("blocked_as_install_folder");
        QTest::newRow("a drive root") << "C:\\" << true << true;
        QTest::newRow("a bare drive letter") << "D:" << true << true;
        QTest::newRow("relative") << "Foo\\Bar" << true << true;
        QTest::newRow("a share") << "\\\\server\\share\\Foo" << true << true;
        QTest::newRow("an app folder") << PF + "\\Foo" << false << false;
        QTest::newRow("Program Files itself") << PF << true << true;
        // Spelling must not get round a rule: a trailing backslash here, and the case in the next
        // row, name the same folder.
        QTest::newRow("Program Files with a trailing backslash") << PF + "\\" << true << true;
        QTest::newRow("Program Files in another case") << "c:\\PROGRAM FILES" << true << true;
        QTest::newRow("the profiles") << "C:\\Users" << true << true;
        QTest::newRow("the user's profile") << HOME << true << true;
        QTest::newRow("AppData") << HOME + "\\AppData" << true << true;
        QTest::newRow("a data folder") << LOCAL + "\\Foo" << false << false;
        QTest::newRow("LocalLow") << HOME + "\\AppData\\LocalLow" << true << true;
        // Some folders are blocked only as themselves. Local\Microsoft stays, while the next row
        // lets a folder inside it through. Documents and the Windows folder, in contrast, block
        // what lies in them too.
        QTest::newRow("Local\\Microsoft") << LOCAL + "\\Microsoft" << true << true;
        QTest::newRow("inside Local\\Microsoft") << LOCAL + "\\Microsoft\\Foo" << false << false;
        QTest::newRow("Local\\Programs") << LOCAL + "\\Programs" << true << true;
        QTest::newRow("another user's profile") << "C:\\Users\\Other\\AppData\\Local\\Foo" << true << true;
        QTest::newRow("the default profile") << "C:\\Users\\Default\\AppData\\Foo" << true << true;
        // Unlike the other profiles under C:\Users, the shared one does not block the folders in
        // it.
        QTest::newRow("the shared profile") << "C:\\Users\\Public\\Foo" << false << false;
        QTest::newRow("Documents") << HOME + "\\Documents\\Foo" << true << true;
        QTest::newRow("Downloads") << HOME + "\\Downloads\\Foo" << true << true;
        QTest::newRow("Saved Games") << HOME + "\\Saved Games\\Foo" << true << true;
        QTest::newRow("the desktop") << HOME + "\\Desktop\\Foo" << true << true;
        QTest::newRow("OneDrive") << HOME + "\\OneDrive\\Foo" << true << true;
        QTest::newRow("the Windows folder") << "C:\\Windows\\Foo" << true << true;
        // The folder name alone blocks the path, on whatever drive and at whatever depth it
        // stands.
        QTest::newRow("system32 anywhere") << "D:\\Tools\\System32\\Foo" << true << true;
        // The first pair of dots takes away Foo and the second Program Files, which leaves
        // C:\Windows\Temp. Testing the path as written would take it for something inside an app
        // folder.
        QTest::newRow("dots folded first") << PF + "\\Foo\\..\\..\\Windows\\Temp" << true << true;
        // The reverse case: the path starts in the Windows folder but folds to C:\Program
        // Files\Foo, so it must not be blocked for its first part.
        QTest::newRow("dots folded into an app folder")
            << "C:\\Windows\\..\\Program Files\\Foo" << false << false;
        QTest::newRow("WindowsApps") << PF + "\\WindowsApps\\Foo_1.0_x64" << true << true;
        QTest::newRow("the engine data") << "C:\\ProgramData\\Zelto\\Quarantine\\x" << true << true;
        QTest::newRow("ProgramData\\Microsoft") << "C:\\ProgramData\\Microsoft" << true << true;
        // Found by name, a game's folder in a library is left alone; as the install folder of the
        // app being removed, it may be offered. The library's own folders in the rows below stay
        // blocked either way.
        QTest::newRow("a folder in a Steam library")
            << "D:\\SteamLibrary\\steamapps\\common\\Foo" << true << false;
        QTest::newRow("a Steam library's root") << "D:\\SteamLibrary" << true << true;
        QTest::newRow("steamapps itself") << "D:\\SteamLibrary\\steamapps" << true << true;
        QTest::newRow("Steam's common folder") << "D:\\SteamLibrary\\steamapps\\common" << true << true;
        QTest::newRow("an Epic game") << "C:\\Program Files\\Epic Games\\Foo" << true << false;
        QTest::newRow("a GOG game") << "C:\\GOG Galaxy\\Games\\Foo" << true << false;
        // Library names are compared as whole folder names, so "Epic Gamesque" is not taken for
        // "Epic Games".
        QTest::newRow("a word that only begins like a library")
            << "C:\\Games\\Epic Gamesque\\Foo" << false << false;
        QTest::newRow("another app's folder") << PF + "\\Other App" << true << true;
        QTest::newRow("inside another app's folder") << PF + "\\Other App\\Plugins" << true << true;
        // C:\Suite belongs to no app itself, but the app Inner lives in C:\Suite\Inner and would
        // go with it.
        QTest::newRow("a folder holding another app's") << "C:\\Suite" << true << true;
        // The path names nothing forbidden as text. It is blocked because the link guards() makes
        // there leads to C:\Windows.
        QTest::newRow("a link into the Windows folder") << "C:\\Links\\system" << true << true;
        QTest::newRow("through a link into the Windows folder") << "C:\\Links\\system\\Foo" << true << true;
    }
    void guards() {
        QFETCH(QString, path);
        QFETCH(bool, blocked);
        QFETCH(bool, blocked_as_install_folder);
        UninstallPc pc;
        // Makes C:\Windows as well, so the link made below has a folder to point at.
        QDir().mkpath(host_path("C:\\Windows\\Temp"));
        QDir().mkpath(host_path("C:\\Links"));
        QVERIFY(QFile::link(host_path("C:\\Windows"), host_path("C:\\Links\\system")));
        // The guards are built from the apps that are still installed. These two provide the rows
        // about another app's folder and about a folder that holds one.
        const auto guards = leftover_guards(
            {named("Other App", "", PF + "\\Other App"), named("Inner", "", "C:\\Suite\\Inner")});
        QCOMPARE(_blocked_path(path, guards), blocked);
        QCOMPARE(_blocked_path(path, guards, true), blocked_as_install_folder);
    }

    // Each mode's expected list is the one before it with more rows at the end, so the test shows
    // both what a mode adds and that it drops nothing.
    void the_worked_example_in_each_mode() {
        UninstallPc pc;
        const App app = foo_studio();
        // The folder is there but FooStudio.exe is not, so the shortcuts, the service and the task
        // made below all point at a program that is gone.
        dir(INSTALL);
        put_uninstall("FooStudio", {{"DisplayName", RegValue::sz("Foo Studio Pro 2.1 (x64)")}});
        // Start menu: a folder of nothing but the app's dead shortcut; the desktop: one more.
        make_shortcut(PROGRAMS + "\\Foo Studio\\Foo Studio.lnk", INSTALL + "\\FooStudio.exe");
        make_shortcut(DESKTOP + "\\Foo Studio.lnk", INSTALL + "\\FooStudio.exe");
        make_shortcut(DESKTOP + "\\Notes.lnk", "C:\\Gone\\notes.exe"); // dead, but nothing of Foo's
        // Data: publisher\app folders, an app-named folder, and the publisher folder itself.
        dir("C:\\ProgramData\\Foo Software\\Foo Studio");
        dir(ROAMING + "\\Foo Software\\Foo Studio");
        // Another product of the same publisher. It is what makes the publisher's folder something
        // that must not be offered as a whole.
        dir(ROAMING + "\\Foo Software\\Other Product");
        dir(LOCAL + "\\FooStudio");
        dir(LOCAL + "\\Foo\\Foo Studio");
        // Only begins with the token foostudio. That is too loose for the moderate mode, and the
        // advanced mode finds it but leaves it unticked.
        dir(LOCAL + "\\FooStudioCache");
        put_key(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio", {{"x", RegValue::dword(1)}});
        // The same key is written in both registry views. The scan must report them as two items,
        // with views 256 and 512, the second shown under WOW6432Node.
        put_key(RegHive::LocalMachine, "SOFTWARE\\Foo Software\\Foo Studio", {{"x", RegValue::dword(1)}},
                RegView::Wow64_64);
        put_key(RegHive::LocalMachine, "SOFTWARE\\Foo Software\\Foo Studio", {{"x", RegValue::dword(1)}},
                RegView::Wow64_32);
        // Stands directly under Software with no publisher's key above it, so it is only a match
        // by name: advanced mode, unticked.
        put_key(RegHive::CurrentUser, "Software\\FooStudio", {{"x", RegValue::dword(1)}});
        put_service("FooStudioSvc", '"' + INSTALL + "\\FooSvc.exe\"");
        put_task("\\Foo Studio Updater", INSTALL + "\\updater.exe");

        const QString KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FooStudio";
        // The Start menu folder is one row. Its shortcut gets none of its own, because the folder
        // holds nothing else and goes as a whole.
        const QStringList safe = {"folder|" + INSTALL + "|ticked|0", "regkey|" + KEY + "|ticked|256",
                                  "shortcut|" + DESKTOP + "\\Foo Studio.lnk|ticked|0",
                                  "folder|" + PROGRAMS + "\\Foo Studio|ticked|0"};
        // Adds data folders and keys whose names match the app, either alone or below a
        // publisher's name. All are ticked, and the folders come before the keys.
        const QStringList moderate =
            safe + QStringList{"folder|C:\\ProgramData\\Foo Software\\Foo Studio|ticked|0",
                               "folder|" + ROAMING + "\\Foo Software\\Foo Studio|ticked|0",
                               "folder|" + LOCAL + "\\Foo\\Foo Studio|ticked|0",
                               "folder|" + LOCAL + "\\FooStudio|ticked|0",
                               "regkey|HKCU\\Software\\Foo Software\\Foo Studio|ticked|0",
                               "regkey|HKLM\\SOFTWARE\\Foo Software\\Foo Studio|ticked|256",
                               "regkey|HKLM\\SOFTWARE\\WOW6432Node\\Foo Software\\Foo Studio|ticked|512"};
        // Adds the matches by loose name, which are unticked, and the service and the task, which
        // are ticked since their programs lay in the install folder.
        const QStringList advanced =
            moderate + QStringList{"folder|" + LOCAL + "\\FooStudioCache|unticked|0",
                                   "regkey|HKCU\\Software\\FooStudio|unticked|0",
                                   "service|FooStudioSvc|ticked|0", "task|\\Foo Studio Updater|ticked|0"};
        QCOMPARE(rows(scan_leftovers(app, "safe")), safe);
        QCOMPARE(rows(scan_leftovers(app, "moderate")), moderate);
        QCOMPARE(rows(scan_leftovers(app, "advanced")), advanced);
        // A mode name the scan does not know is treated like the advanced mode.
        QCOMPARE(rows(scan_leftovers(app, "anything else")), advanced);

        const auto items = scan_leftovers(app, "advanced");
        const Leftover* install = find(items, "folder", INSTALL);
        // find gives null for a missing item, so the items are checked here before their details
        // are read.
        QVERIFY(install && find(items, "regkey", KEY) && find(items, "folder", PROGRAMS + "\\Foo Studio") &&
                find(items, "service", "FooStudioSvc") && find(items, "regkey", "HKCU\\Software\\FooStudio"));
        QCOMPARE(install->size, qint64(3000));
        // The folder holds the one file made by dir: 3000 / 1024 is about 2.93, shown as 3 KB.
        QCOMPARE(install->detail, QStringLiteral("3 KB"));
        QCOMPARE(find(items, "regkey", KEY)->detail,
                 QStringLiteral("Its entry in the list of installed apps"));
        QCOMPARE(find(items, "folder", PROGRAMS + "\\Foo Studio")->detail,
                 QStringLiteral("Start menu folder"));
        QCOMPARE(find(items, "shortcut", DESKTOP + "\\Foo Studio.lnk")->detail,
                 "points at " + INSTALL + "\\FooStudio.exe, which is gone");
        QCOMPARE(find(items, "service", "FooStudioSvc")->detail,
                 "runs " + INSTALL + "\\FooSvc.exe, which is gone");
        QCOMPARE(find(items, "regkey", "HKCU\\Software\\Foo Software\\Foo Studio")->detail,
                 QStringLiteral("App settings"));
        QCOMPARE(find(items, "regkey", "HKCU\\Software\\FooStudio")->detail,
                 QStringLiteral("Settings key with a matching name"));
        // Never the publisher's own folder, nor what belongs to its other products.
        QVERIFY(!find(items, "folder", ROAMING + "\\Foo Software"));
        QVERIFY(!find(items, "folder", LOCAL + "\\Foo"));
        QVERIFY(!find(items, "folder", ROAMING + "\\Foo Software\\Other Product"));
        QVERIFY(!find(items, "shortcut", DESKTOP + "\\Notes.lnk"));
    }

    // The app and its folder are as in the worked example, where the scan finds plenty. The kind
    // alone makes the list empty.
    void a_store_app_has_none() {
        UninstallPc pc;
        App a = foo_studio();
        a.kind = "Store";
        dir(INSTALL);
        QVERIFY(scan_leftovers(a, "advanced").isEmpty());
    }

    void the_install_folder_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("offered");
        QTest::newRow("in a Steam library") << "D:\\SteamLibrary\\steamapps\\common\\Foo Game"
                                            << "" << true;
        // Blocked even as the install folder: a bad entry in the uninstall list must not offer a
        // whole drive.
        QTest::newRow("a drive root") << "D:\\"
                                      << "" << false;
        QTest::newRow("a bare drive letter") << "D:"
                                             << "" << false;
        // Removing the folder would take the other app's Plugin folder with it, so it is not
        // offered at all.
        QTest::newRow("another app lives inside it") << INSTALL << INSTALL + "\\Plugin" << false;
        // The other way round: the other app owns the folder above, so this one is part of what it
        // installed.
        QTest::newRow("it lies inside another app's")
            << INSTALL << "C:\\Program Files\\Foo Software" << false;
        // Sharing a parent folder is no reason to hold back, as neither folder lies inside the
        // other.
        QTest::newRow("another app beside it")
            << INSTALL << "C:\\Program Files\\Foo Software\\Foo Viewer" << true;
    }
    void the_install_folder() {
        QFETCH(QString, location);
        QFETCH(QString, other);
        QFETCH(bool, offered);
        UninstallPc pc;
        App a = named("Foo Game", "", location);
        // The folder is made in every row, so when it is not offered, that is due to a rule and
        // not to its absence.
        dir(location);
        QList<App> others;
        if (!other.isEmpty()) others << named("Other", "", other);
        const auto items = scan_leftovers(a, "safe", others);
        QCOMPARE(find(items, "folder", location) != nullptr, offered);
    }

    void start_menu_folders_and_shortcuts() {
        UninstallPc pc;
        const App app = foo_studio();
        // A folder that also holds something else: the dead shortcuts one by one.
        make_shortcut(PROGRAMS + "\\Foo Studio\\Foo Studio.lnk", INSTALL + "\\FooStudio.exe");
        // "Foo Help" is not the app's name; this one is found because its target lay in the
        // install folder.
        make_shortcut(PROGRAMS + "\\Foo Studio\\Foo Help.lnk", INSTALL + "\\help.exe");
        // This one file keeps the folder from being offered as a whole, since moving it would take
        // the readme along. The dead shortcuts in it are then listed singly.
        make_file(PROGRAMS + "\\Foo Studio\\readme.txt");
        // A shortcut named after the app whose target is still there: never.
        make_file("C:\\Tools\\foostudio.exe");
        make_shortcut(DESKTOP + "\\Foo Studio.lnk", "C:\\Tools\\foostudio.exe");
        // Named after the app, pointing elsewhere: found by its name.
        make_shortcut(DESKTOP + "\\FooStudio Pro.lnk", "C:\\Elsewhere\\gone.exe");
        const auto items = scan_leftovers(app, "safe");
        QVERIFY(find(items, "shortcut", PROGRAMS + "\\Foo Studio\\Foo Studio.lnk"));
        QVERIFY(find(items, "shortcut", PROGRAMS + "\\Foo Studio\\Foo Help.lnk"));
        QVERIFY(!find(items, "folder", PROGRAMS + "\\Foo Studio"));
        QVERIFY(!find(items, "shortcut", DESKTOP + "\\Foo Studio.lnk"));
        QVERIFY(find(items, "shortcut", DESKTOP + "\\FooStudio Pro.lnk"));
    }

    // With no install folder, a shortcut's target tells nothing about whose it was. Both shortcuts
    // are dead, and only the one whose name matches the app may be listed.
    void an_app_without_a_folder_finds_shortcuts_by_name_only() {
        UninstallPc pc;
        App a = named("Foo Studio Pro");
        make_shortcut(DESKTOP + "\\Foo Studio.lnk", "C:\\Anywhere\\foo.exe");
        make_shortcut(DESKTOP + "\\Other.lnk", "C:\\Anywhere\\other.exe");
        const auto items = scan_leftovers(a, "safe");
        QCOMPARE(rows(items), QStringList{"shortcut|" + DESKTOP + "\\Foo Studio.lnk|ticked|0"});
    }

    void data_folders_and_other_apps() {
        UninstallPc pc;
        // Bar Tool: tokens bartool and bar (three letters), no publisher.
        App bar = named("Bar Tool");
        dir(LOCAL + "\\Bar");
        dir(LOCAL + "\\BarTool");
        auto items = scan_leftovers(bar, "moderate");
        // The short token bar matches the folder, but three letters are weak evidence, so it is
        // offered unticked. The full name bartool ticks its folder.
        QCOMPARE(tick(items, "folder", LOCAL + "\\Bar"), QStringLiteral("unticked"));
        QCOMPARE(tick(items, "folder", LOCAL + "\\BarTool"), QStringLiteral("ticked"));

        // Two apps of one suite share their first word: its folder is the other's too.
        App writer = named("Suite Writer");
        dir(ROAMING + "\\Suite");
        dir(ROAMING + "\\SuiteWriter");
        // Suite Calc is still installed and shares the token suite, so the folder Suite could hold
        // its data. SuiteWriter matches only the app being removed and stays in the list.
        items = scan_leftovers(writer, "moderate", {named("Suite Calc")});
        QVERIFY(!find(items, "folder", ROAMING + "\\Suite"));
        QVERIFY(find(items, "folder", ROAMING + "\\SuiteWriter"));
        // The same scan without the other app does offer the folder, which shows that the other
        // app was the reason for leaving it out.
        QVERIFY(find(scan_leftovers(writer, "moderate"), "folder", ROAMING + "\\Suite"));
    }

    void loose_matches_of_the_advanced_mode() {
        UninstallPc pc;
        App app = foo_studio();
        // More than the token in the name, so it is a loose match: unticked, and only in the
        // advanced mode.
        dir(LOCAL + "\\FooStudio Backups");
        dir(LOCAL + "\\FooStudio ZedViewer Data");
        // A file, although its name begins with the token. The scan of data folders must not offer
        // it.
        make_file(LOCAL + "\\FooStudio.log");
        put_key(RegHive::CurrentUser, "Software\\FooStudioPro", {{"x", RegValue::dword(1)}});
        put_key(RegHive::CurrentUser, "Software\\Foo", {{"x", RegValue::dword(1)}});
        // Belongs to the other app in the list and matches no token of Foo Studio, so it must not
        // turn up.
        put_key(RegHive::CurrentUser, "Software\\ZedViewer", {{"x", RegValue::dword(1)}});
        const QList<App> others = {named("ZedViewer")};
        const auto items = scan_leftovers(app, "advanced", others);
        QCOMPARE(tick(items, "folder", LOCAL + "\\FooStudio Backups"), QStringLiteral("unticked"));
        // It carries a long token of another installed app.
        QCOMPARE(tick(items, "folder", LOCAL + "\\FooStudio ZedViewer Data"), QString());
        QCOMPARE(tick(items, "folder", LOCAL + "\\FooStudio.log"), QString());
        QCOMPARE(tick(items, "regkey", "HKCU\\Software\\FooStudioPro"), QStringLiteral("unticked"));
        QCOMPARE(tick(items, "regkey", "HKCU\\Software\\Foo"), QStringLiteral("unticked"));
        QCOMPARE(tick(items, "regkey", "HKCU\\Software\\ZedViewer"), QString());
        // None of it in the moderate mode.
        const auto moderate = scan_leftovers(app, "moderate", others);
        QVERIFY(!find(moderate, "folder", LOCAL + "\\FooStudio Backups"));
        QVERIFY(!find(moderate, "regkey", "HKCU\\Software\\FooStudioPro"));
    }

    // Type 0x10 is an ordinary service with its own process; 1 and 2 are drivers. Start 0 and 1
    // load with Windows, 2 is automatic and 3 is on demand. A service may be offered only if it is
    // no driver, does not load with Windows, and its program is gone.
    void services_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("image");
        QTest::addColumn<quint32>("type");
        QTest::addColumn<quint32>("start");
        QTest::addColumn<QString>("found");
        // The name XSvc says nothing, so the program's path alone ticks it.
        QTest::newRow("its program lay in the install folder")
            << "XSvc" << '"' + INSTALL + "\\svc.exe\" -run" << 0x10u << 2u << "ticked";
        // The path has no link to the app, so the name is the only evidence and the item is
        // unticked.
        QTest::newRow("named after the app") << "FooStudio"
                                             << "C:\\Elsewhere\\svc.exe" << 0x10u << 3u << "unticked";
        QTest::newRow("its program's path carries a long token")
            << "XSvc"
            << "C:\\FooStudioTools\\svc.exe" << 0x10u << 3u << "unticked";
        QTest::newRow("its program is still there") << "FooStudio"
                                                    << "C:\\Tools\\here.exe" << 0x10u << 3u << "";
        // The program does not exist, but a service that runs from System32 is left alone whatever
        // its name.
        QTest::newRow("under System32") << "FooStudio"
                                        << "C:\\Windows\\System32\\foostudio.exe" << 0x10u << 3u << "";
        // A path without a drive cannot be tested for existence, so it is not taken as gone.
        QTest::newRow("a relative program") << "FooStudio"
                                            << "foostudio.exe" << 0x10u << 3u << "";
        // Made a drive path before the existence test: a file that is there is never offered.
        QTest::newRow("the object manager's form of a file that is there")
            << "FooStudio"
            << "\\??\\C:\\Tools\\here.exe" << 0x10u << 3u << "";
        QTest::newRow("the object manager's form of a file that is gone")
            << "FooStudio"
            << "\\??\\C:\\Tools\\gone.exe" << 0x10u << 3u << "unticked";
        // Becomes C:\Windows\Tools\here.exe, the second file services() makes, and so counts as
        // present.
        QTest::newRow("the SystemRoot form of a file that is there")
            << "FooStudio"
            << "\\SystemRoot\\Tools\\here.exe" << 0x10u << 3u << "";
        // A driver is left alone even when its file lay in the install folder, which would tick an
        // ordinary service.
        QTest::newRow("a kernel driver, whatever its name")
            << "FooStudio" << INSTALL + "\\k.sys" << 1u << 3u << "";
        QTest::newRow("a file-system driver") << "FooStudio" << INSTALL + "\\f.sys" << 2u << 3u << "";
        QTest::newRow("started at boot") << "FooStudio" << INSTALL + "\\b.exe" << 0x10u << 0u << "";
        QTest::newRow("started with the system") << "FooStudio" << INSTALL + "\\s.exe" << 0x10u << 1u << "";
    }
    void services() {
        QFETCH(QString, name);
        QFETCH(QString, image);
        QFETCH(quint32, type);
        QFETCH(quint32, start);
        QFETCH(QString, found);
        UninstallPc pc;
        make_file("C:\\Tools\\here.exe");
        make_file("C:\\Windows\\Tools\\here.exe");
        put_service(name, image, type, start);
        const auto items = scan_leftovers(foo_studio(), "advanced");
        QCOMPARE(tick(items, "service", name), found);
        // Services belong to the advanced mode alone; in every row the moderate scan must stay
        // silent about them.
        QVERIFY(!find(scan_leftovers(foo_studio(), "moderate"), "service", name));
    }

    void tasks_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("found");
        QTest::newRow("its program lay in the install folder") << "\\Updater" << INSTALL + "\\up.exe"
                                                               << "ticked";
        // The quotes are taken off and %ProgramFiles% is expanded before the comparison, which
        // gives a path in the install folder.
        QTest::newRow("quoted, with a variable") << "\\Updater"
                                                 << "\"%ProgramFiles%\\Foo Software\\Foo Studio\\up.exe\""
                                                 << "ticked";
        QTest::newRow("its path carries a long token") << "\\FooStudio Helper"
                                                       << "C:\\Gone\\h.exe"
                                                       << "unticked";
        QTest::newRow("its program is still there") << "\\FooStudio Helper"
                                                    << "C:\\Tools\\here.exe"
                                                    << "";
        // The program lay in the install folder and would be ticked elsewhere. The task's own
        // place under \Microsoft keeps it out.
        QTest::newRow("under Microsoft") << "\\Microsoft\\Foo Studio" << INSTALL + "\\up.exe"
                                         << "";
        QTest::newRow("a relative program") << "\\FooStudio Helper"
                                            << "up.exe"
                                            << "";
    }
    void tasks() {
        QFETCH(QString, path);
        QFETCH(QString, command);
        QFETCH(QString, found);
        UninstallPc pc;
        // Only the row whose program is still there names this file; the other rows point at
        // programs that do not exist.
        make_file("C:\\Tools\\here.exe");
        put_task(path, command);
        const auto items = scan_leftovers(foo_studio(), "advanced");
        QCOMPARE(tick(items, "task", path), found);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TstUninstallerLeftovers)
#include "tst_uninstaller_leftovers.moc"
