// The uninstaller end to end on the simulated PC: Foo Studio Pro 2.1 (x64) by Foo Software GmbH,
// whose own uninstaller leaves files, data folders, settings keys, shortcuts, a scheduled task
// and a service behind, beside Foo Viewer of the same publisher, which stays installed. Listed,
// uninstalled, scanned, quarantined, put back, quarantined again and deleted for good.
#include "app/shared.h"
#include "app/uninstaller.h"
#include "app/uninstaller/inventory.h"
#include "app/uninstaller/leftovers.h"
#include "app/uninstaller/quarantine.h"
#include "app/uninstaller/runner.h"
#include "platform/sim/tasks_store.h"
#include "testlib/uninstall_pc.h"

#include <QJsonArray>
#include <QtTest>

using namespace zelto;
using namespace zelto::testing;
using platform::RegHive;
using platform::RegValue;
using platform::RegView;

namespace {

// Both programs live under this folder, so a cleanup that went one level too high would take Foo
// Viewer along. The constants below build on each other and are initialised in order of
// declaration, so a new one must stand below those it uses.
const QString VENDOR = QStringLiteral("C:\\Program Files\\Foo Software");
const QString INSTALL = VENDOR + "\\Foo Studio";
const QString VIEWER = VENDOR + "\\Foo Viewer";
const QString ROAMING = QStringLiteral("C:\\Users\\Player\\AppData\\Roaming");
const QString LOCAL = QStringLiteral("C:\\Users\\Player\\AppData\\Local");
const QString PROGRAMS = ROAMING + "\\Microsoft\\Windows\\Start Menu\\Programs";
const QString DESKTOP = QStringLiteral("C:\\Users\\Player\\Desktop");
// The script of the fake uninstaller deletes this key, so it has to name the same subkey that
// put_uninstall("FooStudio") creates.
const QString UNINSTALL_KEY =
    QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FooStudio");

// What the uninstaller leaves behind, and what belongs to Foo Viewer.
const QStringList LEFT_FILES = {INSTALL + "\\user-settings.ini",
                                "C:\\ProgramData\\Foo Software\\Foo Studio\\cache.bin",
                                ROAMING + "\\Foo Software\\Foo Studio\\prefs.json",
                                LOCAL + "\\FooStudio\\logs\\a.log",
                                PROGRAMS + "\\Foo Studio\\Foo Studio.lnk",
                                DESKTOP + "\\Foo Studio.lnk"};
// These sit beside the leftovers under the same publisher folders, so a scan that took the
// publisher's folder instead of the app's would hit them.
const QStringList VIEWER_FILES = {VIEWER + "\\FooViewer.exe",
                                  "C:\\ProgramData\\Foo Software\\Foo Viewer\\cache.bin",
                                  ROAMING + "\\Foo Software\\Foo Viewer\\prefs.json"};

// The values are written in the untidy forms the inventory has to clean up: a trailing backslash
// on the location, an icon index after the path and a quoted command with an argument.
void install_foo_studio() {
    put_uninstall("FooStudio", {{"DisplayName", RegValue::sz("Foo Studio Pro 2.1 (x64)")},
                                {"DisplayVersion", RegValue::sz("2.1")},
                                {"Publisher", RegValue::sz("Foo Software GmbH")},
                                {"InstallLocation", RegValue::sz(INSTALL.toStdString() + "\\")},
                                {"DisplayIcon", RegValue::sz(INSTALL.toStdString() + "\\FooStudio.exe,0")},
                                {"UninstallString",
                                 RegValue::sz('"' + INSTALL.toStdString() + "\\FooStudio.exe\" /uninstall")},
                                {"EstimatedSize", RegValue::dword(2048)}});
    // The app's own uninstaller removes its programs and its entry, and nothing else.
    fake_program(INSTALL + "\\FooStudio.exe",
                 "cd \"$(dirname \"$0\")\"\nrm -rf plugins updater.exe FooSvc.exe\n" +
                     remove_key_line(UNINSTALL_KEY) + "\nrm -f \"$0\"\nexit 0");
    // The script above first changes to its own folder, then removes these three by relative name.
    // user-settings.ini stays, so the install folder itself is still there for the scan to find.
    make_file(INSTALL + "\\updater.exe");
    make_file(INSTALL + "\\FooSvc.exe");
    make_file(INSTALL + "\\plugins\\x.dll");
    // Shortcuts are left out here because they need a target and not just some bytes;
    // make_shortcut() makes the two of them below.
    for (const QString& f : LEFT_FILES)
        if (!f.endsWith(".lnk")) make_file(f, "left by Foo Studio");
    make_shortcut(PROGRAMS + "\\Foo Studio\\Foo Studio.lnk", INSTALL + "\\FooStudio.exe");
    make_shortcut(DESKTOP + "\\Foo Studio.lnk", INSTALL + "\\FooStudio.exe");
    put_key(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio", {{"Theme", RegValue::sz("dark")}});
    // Written to the 64-bit view by name, and the two state checks below look in that same view.
    put_key(RegHive::LocalMachine, "SOFTWARE\\Foo Software\\Foo Studio", {{"Licence", RegValue::sz("ABC")}},
            RegView::Wow64_64);
    // The task and the service both start programs that the uninstaller deletes, so at scan time
    // they point at files that are gone.
    put_task("\\Foo Studio Updater", INSTALL + "\\updater.exe");
    put_service("FooStudioSvc", '"' + INSTALL + "\\FooSvc.exe\"", 0x10, 2);
}

void install_foo_viewer() {
    put_uninstall("FooViewer",
                  {{"DisplayName", RegValue::sz("Foo Viewer")},
                   {"Publisher", RegValue::sz("Foo Software GmbH")},
                   {"InstallLocation", RegValue::sz(VIEWER.toStdString())},
                   {"UninstallString", RegValue::sz('"' + VIEWER.toStdString() + "\\unins.exe\"")}});
    for (const QString& f : VIEWER_FILES)
        make_file(f, "Foo Viewer's");
    put_key(RegHive::CurrentUser, "Software\\Foo Software\\Foo Viewer", {{"Theme", RegValue::sz("light")}});
}

// Compares the display name exactly. An app that is not listed comes back as a default App, so the
// caller notices it at its first comparison, the one of the location.
App find(const QList<App>& apps, const QString& name) {
    for (const App& a : apps)
        if (a.name == name) return a;
    return App{};
}

// True when every leftover is in place. It is asked twice, after the app's own uninstaller and
// after the restore, and looks at presence, not content.
bool foo_studio_left_behind() {
    for (const QString& f : LEFT_FILES)
        if (!exists(f)) return false;
    return platform::reg_key_exists(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio") &&
           platform::reg_key_exists(RegHive::LocalMachine, "SOFTWARE\\Foo Software\\Foo Studio",
                                    RegView::Wow64_64) &&
           platform::sim::find_task("\\Foo Studio Updater").has_value() &&
           platform::reg_key_exists(RegHive::LocalMachine,
                                    "SYSTEM\\CurrentControlSet\\Services\\FooStudioSvc");
}

// This is not the opposite of foo_studio_left_behind(): after half a cleanup both are false. It
// also asks for the two folders themselves, so a folder that was emptied but not removed counts as
// left.
bool none_of_it_left() {
    for (const QString& f : LEFT_FILES)
        if (exists(f)) return false;
    return !exists(INSTALL) && !exists(PROGRAMS + "\\Foo Studio") &&
           !platform::reg_key_exists(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio") &&
           !platform::reg_key_exists(RegHive::LocalMachine, "SOFTWARE\\Foo Software\\Foo Studio",
                                     RegView::Wow64_64) &&
           !platform::sim::find_task("\\Foo Studio Updater").has_value() &&
           !platform::reg_key_exists(RegHive::LocalMachine,
                                     "SYSTEM\\CurrentControlSet\\Services\\FooStudioSvc");
}

bool foo_viewer_untouched() {
    for (const QString& f : VIEWER_FILES)
        if (!exists(f)) return false;
    return platform::reg_key_exists(RegHive::CurrentUser, "Software\\Foo Software\\Foo Viewer");
}

} // namespace

class TstUninstallerExample : public QObject {
    Q_OBJECT

private slots:
    // The stages share one simulated PC and each starts from the state the stage before it left,
    // so they can't be reordered or split into slots of their own.
    void foo_studio_from_install_to_gone_for_good() {
        // The install helpers take no PC as an argument, so this one has to exist before they are
        // called and stay alive to the end.
        UninstallPc pc;
        install_foo_studio();
        install_foo_viewer();

        // Listed.
        const QList<App> apps = list_apps();
        // A copy of the record, taken while the entry still exists. The uninstaller deletes the
        // entry, but the scan and both quarantines still need the name, location and key kept
        // here.
        const App foo = find(apps, "Foo Studio Pro 2.1 (x64)");
        QCOMPARE(foo.location, INSTALL);
        QCOMPARE(foo.icon, INSTALL + "\\FooStudio.exe");
        // EstimatedSize counts in KB: 2048 becomes 2,097,152 bytes.
        QCOMPARE(foo.size, qint64(2048) * 1024);
        QVERIFY(foo.protection.isEmpty() && !foo.broken);
        // Version and architecture are gone, as are blanks and capitals. The order of the list is
        // compared too.
        QCOMPARE(_names(foo), (QStringList{"foostudiopro", "foo", "foostudio"}));
        QCOMPARE(_publishers(foo), (QStringList{"foosoftware", "foo"}));

        // Its own uninstaller runs and removes its entry.
        QStringList lines;
        const UninstallResult removed = uninstall(foo, false, false, [&](const QString& l) { lines << l; });
        QCOMPARE(removed.message, QStringLiteral("Removed."));
        QVERIFY(removed.ok && removed.gone);
        // The app's own uninstaller must leave all of this in place, or the scan below would have
        // nothing to prove.
        QVERIFY(foo_studio_left_behind());
        QVERIFY(!exists(INSTALL + "\\FooStudio.exe"));

        // What it left, never what belongs to Foo Viewer.
        QList<App> others;
        // The list was read before the uninstall, so Foo Studio is still in it and is left out by
        // its key; otherwise its own leftovers would count as belonging to another installed app.
        for (const App& a : apps)
            if (a.key != foo.key) others << a;
        const QList<Leftover> found = scan_leftovers(foo, "advanced", others);
        QStringList paths;
        for (const Leftover& l : found)
            paths << l.kind + '|' + l.path + (l.confident ? "|ticked" : "|unticked");
        // Ten rows, in this order. A folder of the app's own is reported whole, while on the
        // desktop just the shortcut is. No row names the publisher's level, which Foo Viewer
        // shares.
        QCOMPARE(paths, (QStringList{"folder|" + INSTALL + "|ticked",
                                     "shortcut|" + DESKTOP + "\\Foo Studio.lnk|ticked",
                                     "folder|" + PROGRAMS + "\\Foo Studio|ticked",
                                     "folder|C:\\ProgramData\\Foo Software\\Foo Studio|ticked",
                                     "folder|" + ROAMING + "\\Foo Software\\Foo Studio|ticked",
                                     "folder|" + LOCAL + "\\FooStudio|ticked",
                                     "regkey|HKCU\\Software\\Foo Software\\Foo Studio|ticked",
                                     "regkey|HKLM\\SOFTWARE\\Foo Software\\Foo Studio|ticked",
                                     "service|FooStudioSvc|ticked", "task|\\Foo Studio Updater|ticked"}));

        // Quarantined: gone from their places, kept in one record.
        const QJsonObject record = quarantine(foo, found);
        int moved = 0, failed = 0;
        // Each item carries its own result, so one that could not be moved shows up here even when
        // the others went well.
        for (const QJsonValue& v : record.value("items").toArray())
            v.toObject().value("ok").toBool() ? ++moved : ++failed;
        QCOMPARE(moved, found.size());
        // The test writes this entry itself, and read_log(1) below fetches it as the newest: 10
        // moved and 0 failed give the text about 10 leftovers.
        log_event(foo.name, "uninstalled", moved_detail(moved, failed));
        QVERIFY(none_of_it_left());
        QVERIFY(foo_viewer_untouched());
        QCOMPARE(records().size(), 1);
        QCOMPARE(read_log(1).first().detail, QStringLiteral("10 leftover(s) moved to quarantine"));

        // Put back: all of it where it was.
        const RestoreOutcome back = restore(records().first());
        QCOMPARE(back.failures, QStringList());
        QCOMPARE(back.restored, 10);
        QVERIFY(foo_studio_left_behind());
        // Presence was checked a line above, so the result can be dereferenced; this and the next
        // check show that contents came back as well.
        QCOMPARE(*read_bytes(INSTALL + "\\user-settings.ini"), QByteArray("left by Foo Studio"));
        QCOMPARE(
            platform::reg_read(RegHive::LocalMachine, "SOFTWARE\\Foo Software\\Foo Studio", "Licence")->text,
            std::string("ABC"));
        // A complete restore uses up its record.
        QVERIFY(records().isEmpty());
        // The newest entry comes first, so the restore added one line on top of the one the test
        // wrote.
        const auto log = read_log(2);
        QCOMPARE(log[0].what, QStringLiteral("restored"));
        QCOMPARE(log[0].detail, QStringLiteral("10 item(s) put back"));
        QCOMPARE(log[1].what, QStringLiteral("uninstalled"));

        // Quarantined again and deleted for good; Foo Viewer as it was all along.
        quarantine(foo, scan_leftovers(foo, "advanced", others));
        // Held as a copy, because the path in _dir is still needed after the record is deleted.
        const QJsonObject again = records().first();
        delete_record(again);
        QVERIFY(!exists(again.value("_dir").toString()));
        QVERIFY(records().isEmpty());
        QVERIFY(none_of_it_left());
        QVERIFY(foo_viewer_untouched());
        QVERIFY(exists(VIEWER + "\\FooViewer.exe"));
    }
};

// The tests need no GUI application. The .moc file has to be included below, as the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstUninstallerExample)
#include "tst_uninstaller_example.moc"
