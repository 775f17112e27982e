// The quarantine and the uninstall log: where each item goes and comes back from, the records'
// folders and manifests, bad manifests that are never acted on, links planted in a record, the
// purge, the log's lines, and a real child process killed at every step of a quarantine and of a
// restore, after which the next start leaves every item exactly once, at its place or in a record
// that lists it.
#include "app/history.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/uninstaller.h"
#include "app/uninstaller/quarantine.h"
#include "platform/files.h"
#include "platform/sim/store.h"
#include "platform/sim/tasks_store.h"
#include "testlib/uninstall_pc.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace zelto;
using namespace zelto::testing;
using platform::RegHive;
using platform::RegValue;

namespace {

const QString INSTALL = QStringLiteral("C:\\Program Files\\Foo Software\\Foo Studio");
// On another drive than the rest, so a quarantine of the fixture also has to use the quarantine
// folder of that drive.
const QString SAVES = QStringLiteral("D:\\Games\\FooData");
const QString LINK = QStringLiteral(
    "C:\\Users\\Player\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Foo Studio.lnk");
const QString KEY = QStringLiteral("HKCU\\Software\\Foo Software\\Foo Studio");
const QString TASK = QStringLiteral("\\Foo Studio Updater");
const QString SERVICE = QStringLiteral("FooStudioSvc");
// The id of an account other than the one running the tests. bad_manifests makes it the owner of a
// manifest.
const char* const OTHER_USER = "S-1-5-21-1111111111-2222222222-3333333333-1002";

// Has no install folder or registry entry. A quarantine takes its items from the list it is given
// and uses the app only to describe the record.
App foo_app() {
    App a;
    a.key = "HKLM:FooStudio";
    a.name = "Foo Studio Pro 2.1 (x64)";
    a.publisher = "Foo Software GmbH";
    a.version = "2.1";
    return a;
}

// Fills the fields of Leftover by position, so the order here must follow its declaration. Only a
// folder gets its size as detail, and every item counts as ticked.
Leftover item(const QString& kind, const QString& path, qint64 size = 0, int view = 0) {
    return {kind, path, kind == "folder" ? _fmt_size(size) : QStringLiteral("found"), true, size, view};
}

// What a quarantine is handed: one item of every kind, and a folder on another drive.
QList<Leftover> fixture_items() {
    return {item("folder", INSTALL, 11), item("regkey", KEY),      item("shortcut", LINK),
            item("task", TASK),          item("service", SERVICE), item("folder", SAVES, 4)};
}

// The files, keys, task and service the fixture's items name.
struct Fixture {
    // Each file has content of its own, so finding the right bytes proves it is the right file and
    // not just some file at that path. The shortcut is written as the text a simulated .lnk holds.
    QList<QPair<QString, QByteArray>> files = {
        {INSTALL + "\\a.txt", "alpha"},
        {INSTALL + "\\sub\\b.txt", "beta"},
        {SAVES + "\\save.dat", "save"},
        {LINK, "[Shortcut]\r\nTargetPath=" + INSTALL.toUtf8() + "\\foo.exe\r\n"}};
    // Each value with the line a .reg export writes for it.
    struct Value {
        QString key, name;
        RegValue value;
        QString line;
    };
    // The text in the last column follows the .reg format: backslashes in a string are doubled and
    // a dword has eight hex digits, so 7 becomes 00000007. The key Recent lies below the others,
    // which checks that subkeys travel with their parent.
    QList<Value> values = {
        {"Software\\Foo Software\\Foo Studio", "Path", RegValue::sz("C:\\Foo"), "\"Path\"=\"C:\\\\Foo\""},
        {"Software\\Foo Software\\Foo Studio", "Count", RegValue::dword(7), "\"Count\"=dword:00000007"},
        {"Software\\Foo Software\\Foo Studio\\Recent", "One", RegValue::sz("1"), "\"One\"=\"1\""},
    };

    void make() const {
        for (const auto& [path, bytes] : files)
            make_file(path, bytes);
        for (const Value& v : values)
            put_key(RegHive::CurrentUser, v.key, {{v.name, v.value}});
        put_task(TASK, INSTALL + "\\updater.exe");
        put_service(SERVICE, INSTALL + "\\svc.exe");
    }
};

// False both when the file is missing and when its bytes differ, so a file written only in part
// does not count as there.
bool has_content(const QString& path, const QByteArray& bytes) {
    auto got = read_bytes(path);
    return got && *got == bytes;
}

// Every record folder's manifest as it stands, valid or not.
QList<QJsonObject> raw_manifests() {
    QList<QJsonObject> out;
    for (const QString& name : list_dir(quarantine_dir())) {
        // Read straight from disk and not through records(), which leaves out what it does not
        // accept. A manifest left in a bad state would go unseen there.
        auto v = read_json(path_join(quarantine_dir(), name, "manifest.json"), false);
        if (v && v->isObject()) {
            QJsonObject o = v->toObject();
            // Added in memory only, so the caller knows which folder the object came from.
            o["_dir"] = path_join(quarantine_dir(), name);
            out << o;
        }
    }
    return out;
}

// The entries that still keep something: stored and not put back.
QList<QJsonObject> kept_entries() {
    QList<QJsonObject> out;
    for (const QJsonObject& r : records())
        for (const QJsonValue& v : r.value("items").toArray()) {
            const QJsonObject e = v.toObject();
            // An entry that failed kept nothing, and one that was put back has nothing left in the
            // record. Only the entries between these two hold an item now.
            if (e.value("ok").toBool() && !e.value("restored").toBool()) out << e;
        }
    return out;
}

bool task_there() {
    return platform::sim::find_task(TASK.toStdString()).has_value();
}

bool service_there() {
    return platform::reg_key_exists(RegHive::LocalMachine,
                                    "SYSTEM\\CurrentControlSet\\Services\\" + SERVICE.toStdString());
}

// Every original file and registry value exists exactly once: at its place, or in a record that
// lists it; the task and the service as well. Nothing is left unfinished.
void check_each_exactly_once(const Fixture& fx) {
    // Read once, so all the counts below look at the same state of the records.
    const QList<QJsonObject> kept = kept_entries();
    for (const auto& [path, bytes] : fx.files) {
        // One for the file at its place, and one more for each kept entry that holds it. Anything
        // but 1 is an error: 0 means it was lost, 2 that a copy was left behind.
        int count = has_content(path, bytes) ? 1 : 0;
        for (const QJsonObject& e : kept) {
            // An entry covers the path itself or a folder above it. The backslash added before the
            // comparison keeps a folder such as "Foo Studio 2" from passing as inside "Foo
            // Studio". For INSTALL\sub\b.txt the rest is \sub\b.txt, which is looked up below the
            // stored folder.
            const QString original = e.value("original").toString();
            if (path.compare(original, Qt::CaseInsensitive) == 0 ||
                path.startsWith(original + '\\', Qt::CaseInsensitive))
                count += has_content(e.value("stored").toString() + path.mid(original.size()), bytes) ? 1 : 0;
        }
        QVERIFY2(count == 1, qPrintable(QStringLiteral("%1 is there %2 times").arg(path).arg(count)));
    }
    for (const auto& v : fx.values) {
        auto now = platform::reg_read(RegHive::CurrentUser, v.key.toStdString(), v.name.toStdString());
        // The value has to match as well: a key that came back with other data does not count.
        int count = now && *now == v.value ? 1 : 0;
        for (const QJsonObject& e : kept)
            if (e.value("kind").toString() == "regkey") {
                const QString text = utf16_file(e.value("stored").toString());
                // The closing bracket is part of the search, so the section of Foo Studio is not
                // mistaken for that of its subkey Recent.
                const QString section = "[HKEY_CURRENT_USER\\" + v.key + "]\r\n";
                const qsizetype at = text.indexOf(section);
                // Only the text up to the next section is searched; otherwise a value of a later
                // key could be counted for this one.
                const qsizetype next = text.indexOf("\r\n[", at + 1);
                if (at >= 0 && text.mid(at, next - at).contains("\r\n" + v.line + "\r\n")) ++count;
            }
        QVERIFY2(count == 1,
                 qPrintable(QStringLiteral("%1\\%2 is there %3 times").arg(v.key, v.name).arg(count)));
    }
    // Tasks and services are single items, so one count each is enough: the live one plus the
    // stored exports that hold it.
    int tasks = task_there() ? 1 : 0, services = service_there() ? 1 : 0;
    for (const QJsonObject& e : kept) {
        if (e.value("kind").toString() == "task" &&
            utf16_file(e.value("stored").toString()).contains("<Task"))
            ++tasks;
        if (e.value("kind").toString() == "service" &&
            utf16_file(e.value("stored").toString()).contains("\\Services\\" + SERVICE + "]"))
            ++services;
    }
    QCOMPARE(tasks, 1);
    QCOMPARE(services, 1);
    // Each marker stands for work begun and not ended. After a recovery neither may be left in a
    // manifest, even in one that records() would not list.
    for (const QJsonObject& m : raw_manifests()) {
        QVERIFY(!m.contains("unfinished"));
        for (const QJsonValue& e : m.value("items").toArray())
            QVERIFY(!e.toObject().contains("planned"));
    }
}

// ---- the child process that is killed at a step ----

int child_main() {
    // The parent passes its orders through the environment. ZELTO_CRASH_AT gives the number of the
    // step to die at, counted from 1; with 0 the child runs to its end and prints the name of each
    // step.
    const QString mode = qEnvironmentVariable("ZELTO_QUARANTINE_CHILD");
    const int crash_at = qEnvironmentVariableIntValue("ZELTO_CRASH_AT");
    int n = 0;
    // Called at each step of the quarantine or the restore. The order of steps must be the same
    // from run to run, since the parent learns the numbers in one run and uses them in the next.
    set_quarantine_step_hook([&](const QString& step) {
        ++n;
        if (crash_at == 0) {
            std::printf("%s\n", qPrintable(step));
            // Standard output is a pipe here and is buffered; the flush hands each name over at
            // once.
            std::fflush(stdout);
        }
        // SIGKILL cannot be caught, so no destructor, exit handler or buffered write gets a chance
        // to tidy up. With crash_at 0 this never fires, as n is at least 1 by now.
        if (n == crash_at) ::kill(::getpid(), SIGKILL);
    });
    if (mode == "quarantine") {
        quarantine(foo_app(), fixture_items());
    } else {
        const auto list = records();
        // With nothing to restore no step would run. The normal exit with code 3 then fails the
        // parent's check that the child was killed.
        if (list.isEmpty()) return 3;
        restore(list.first());
    }
    return 0;
}

// Starts this same test program again; main sees the variable and runs child_main in place of the
// tests. The caller owns the process object. The child gets the parent's whole environment plus
// the two variables.
QProcess* start_child(const QString& mode, int crash_at) {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELTO_QUARANTINE_CHILD", mode);
    env.insert("ZELTO_CRASH_AT", QString::number(crash_at));
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {});
    return p;
}

// A trial run that lists the names of the steps, on a PC of its own that is gone when the function
// returns. The tests make one row from each name.
QStringList steps_of(const QString& mode) {
    UninstallPc pc;
    make_dirs("D:\\");
    Fixture().make();
    // A restore needs a record. It is made in this process, where no hook is set, so only the
    // restore's own steps are listed.
    if (mode == "restore") quarantine(foo_app(), fixture_items());
    // Declared after the PC, so the process object is destroyed first, while its PC is still
    // there.
    std::unique_ptr<QProcess> p(start_child(mode, 0));
    p->waitForFinished(120000);
    return QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A record made by a quarantine, with its manifest for a test to change.
QJsonObject one_record(const QList<Leftover>& items) {
    // The record is read back through records() and not taken from the return value, because only
    // the listed form carries "_dir". The first in the list is the newest, which is what tests
    // that make several records rely on. If nothing is listed, the object is empty.
    quarantine(foo_app(), items);
    const auto list = records();
    return list.isEmpty() ? QJsonObject() : list.first();
}

// Changes the manifest on disk behind the program's back. The record object the test holds keeps
// its old content, so a test has to call records() again to see the change.
void rewrite(const QJsonObject& record, const std::function<void(QJsonObject&)>& change) {
    const QString path = path_join(record.value("_dir").toString(), "manifest.json");
    QJsonObject m = read_json(path, false)->toObject();
    change(m);
    write_bytes(path, QJsonDocument(m).toJson(), true);
}

QString days_ago(int days) {
    // Qt writes UTC with a "Z" at the end, while a manifest has "+00:00". The replacement makes
    // 2026-01-31T10:00:00Z into 2026-01-31T10:00:00+00:00.
    return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate).replace("Z", "+00:00");
}

// Gives an empty list when there is no log yet, so a test can call last() only after something has
// been logged.
QStringList log_lines() {
    auto bytes = read_bytes(uninstall_log_path());
    return bytes ? QString::fromUtf8(*bytes).split('\n', Qt::SkipEmptyParts) : QStringList();
}

} // namespace

// Most tests follow one path: make files and keys on a simulated PC, quarantine them, perhaps
// change the record on disk, then call restore, delete_record, purge_expired or
// recover_unfinished. What is checked is both the result returned and the state of the drives. The
// disk counts, not the objects in memory, which is why the child processes can take part through
// the same folders.
class TstUninstallerQuarantine : public QObject {
    Q_OBJECT

private slots:
    void the_record_folder_and_manifest() {
        UninstallPc pc;
        Fixture().make();
        App app = foo_app();
        app.name = "Foo Bar (x64) 2.0";
        const QJsonObject r = quarantine(app, {item("folder", INSTALL, 11)});
        // The path of the folder is not part of a manifest; records() adds it when it reads one.
        QVERIFY(!r.contains("_dir"));
        const QString id = r.value("id").toString();
        // The id is the date, the time and the app's name with everything but letters and digits
        // turned to dashes. It serves as the folder's name too.
        QVERIFY2(QRegularExpression("^\\d{8}-\\d{6}-Foo-Bar-x64-2-0$").match(id).hasMatch(), qPrintable(id));
        const QString dir = path_join(quarantine_dir(), id);
        QVERIFY(is_dir(path_join(dir, "files")) && is_dir(path_join(dir, "reg")));
        const QByteArray text = *read_bytes(path_join(dir, "manifest.json"));
        QVERIFY(text.startsWith("{\n  \"id\": "));
        // The keys in their order.
        qsizetype at = 0;
        // Each key is searched for after the one before it, so the loop fails if two are swapped.
        // "kind" stands twice in the list: first that of the app, then that of the item. A
        // QJsonObject sorts its keys, so this order has to be made on purpose when the manifest is
        // written.
        for (const char* key :
             {"\"id\"", "\"app\"", "\"publisher\"", "\"version\"", "\"kind\"", "\"how\"", "\"when\"",
              "\"store_link\"", "\"items\"", "\"kind\"", "\"original\"", "\"detail\"", "\"size\"", "\"ok\"",
              "\"message\"", "\"stored\"", "\"restored\""}) {
            const qsizetype next = text.indexOf(key, at);
            QVERIFY2(next >= at, key);
            at = next + 1;
        }
        QCOMPARE(r.value("how").toString(), QStringLiteral("uninstall"));
        // The fraction of a second may be missing, but if there is one it has six digits.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00$")
                    .match(r.value("when").toString())
                    .hasMatch());
        const QJsonObject e = r.value("items").toArray().first().toObject();
        // A stored item is named after its position in the list, not after its original, so two
        // items of the same name cannot clash.
        QCOMPARE(e.value("stored").toString(), path_join(dir, "files", "0"));
        QVERIFY(e.value("ok").toBool());
        QVERIFY(has_content(path_join(dir, "files", "0", "a.txt"), "alpha"));
        QVERIFY(!exists(INSTALL));
    }

    void slugs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("punctuation runs") << "Foo Bar (x64) 2.0"
                                          << "Foo-Bar-x64-2-0";
        // The accented letter and the space after it are one run of other characters and become a
        // single dash.
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Café Pro") << "Caf-Pro";
        // With the dashes at the ends taken off nothing is left, and an empty slug would leave the
        // id ending in a dash. The word app takes its place.
        QTest::newRow("nothing left") << "---"
                                      << "app";
        QTest::newRow("cut at 40") << QString(60, 'a') << QString(40, 'a');
    }
    void slugs() {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        UninstallPc pc;
        App app = foo_app();
        app.name = name;
        const QString id = quarantine(app, {}).value("id").toString();
        // The date, the time and the two dashes take 8 + 1 + 6 + 1 = 16 characters; the slug is
        // the rest.
        QCOMPARE(id.mid(16), slug);
    }

    // The same app three times in a row, often within one second, gives the same time and slug.
    // Each call still has to get an id and a folder of its own, or one record would overwrite
    // another.
    void a_clash_gets_a_folder_of_its_own() {
        UninstallPc pc;
        QSet<QString> ids;
        for (int i = 0; i < 3; ++i)
            ids.insert(quarantine(foo_app(), {}).value("id").toString());
        QCOMPARE(ids.size(), 3);
        QCOMPARE(records().size(), 3);
        for (const QString& id : ids)
            QVERIFY(is_dir(path_join(quarantine_dir(), id)));
    }

    void items_go_in_the_order_of_moves() {
        UninstallPc pc;
        make_file("C:\\A\\one.lnk");
        make_file("C:\\B\\two.lnk");
        make_file("C:\\Data\\x.txt");
        // The folder is given first but comes out last: shortcuts are moved before folders. The
        // numbers follow the order of the moves, and a shortcut keeps its extension.
        const QJsonObject r =
            quarantine(foo_app(), {item("folder", "C:\\Data"), item("shortcut", "C:\\A\\one.lnk"),
                                   item("shortcut", "C:\\B\\two.lnk")});
        QStringList stored;
        for (const QJsonValue& v : r.value("items").toArray())
            stored << path_name(v.toObject().value("stored").toString());
        QCOMPARE(stored, (QStringList{"0.lnk", "1.lnk", "2"}));
    }

    void a_store_app_without_leftovers_is_listed_with_its_store_link() {
        UninstallPc pc;
        App app = foo_app();
        app.kind = "Store";
        app.family = "Foo.Studio_8wekyb3d8bbwe";
        // There is nothing to move, yet a record is kept, since the link is what lets the user
        // install the app again.
        quarantine(app, {}, "store");
        const auto list = records();
        QCOMPARE(list.size(), 1);
        // The link is built from the family name and not from anything the app provides as a link.
        QCOMPARE(list[0].value("store_link").toString(),
                 QStringLiteral("ms-windows-store://pdp/?PFN=Foo.Studio_8wekyb3d8bbwe"));
        QCOMPARE(list[0].value("items").toArray().size(), 0);
        QCOMPARE(list[0].value("how").toString(), QStringLiteral("store"));
        // A link that is not the Store's page of a checked family name is never handed on.
        rewrite(list[0], [](QJsonObject& m) { m["store_link"] = "ms-windows-store://pdp/?PFN=x' ; calc"; });
        QCOMPARE(records()[0].value("store_link").toString(), QString());
        rewrite(list[0], [](QJsonObject& m) { m["store_link"] = "https://evil.example/"; });
        QCOMPARE(records()[0].value("store_link").toString(), QString());
    }

    void another_drive_keeps_its_own_quarantine() {
        UninstallPc pc;
        make_file(SAVES + "\\save.dat", "save");
        const QJsonObject r = quarantine(foo_app(), {item("folder", SAVES, 4)});
        const QString stored = r.value("items").toArray()[0].toObject().value("stored").toString();
        // The item stays on its own drive, so moving it does not mean copying it to another one.
        // The folder there has no "files" level: the item lies directly below the id.
        QCOMPARE(stored, "D:\\ZeltoQuarantine\\" + r.value("id").toString() + "\\0");
        QVERIFY(has_content(stored + "\\save.dat", "save"));
        QVERIFY(platform::is_hidden("D:\\ZeltoQuarantine"));
        QCOMPARE(records().size(), 1);
        // Deleting a record has to clean up on both drives. It removes the folder with the
        // record's id and leaves the hidden folder that holds it, which other records may use.
        delete_record(records()[0]);
        QVERIFY(!exists("D:\\ZeltoQuarantine\\" + r.value("id").toString()));
        QVERIFY(is_dir("D:\\ZeltoQuarantine"));
    }

    // One item that fails must not stop the others: the folder that can be moved still goes after
    // a key that cannot be deleted and a folder that is gone.
    void failures_of_one_item_are_written_in_its_entry() {
        UninstallPc pc;
        make_file("C:\\Here\\x.txt");
        put_key(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio", {{"x", RegValue::dword(1)}});
        // Makes the simulated registry refuse to delete keys, while reading and exporting still
        // work.
        QVERIFY(pc.edit([](QJsonObject& d) { d["reg"] = QJsonObject{{"fail", QJsonArray{"delete"}}}; }));
        const QJsonObject r = quarantine(
            foo_app(), {item("folder", "C:\\Gone"), item("regkey", KEY), item("folder", "C:\\Here")});
        const QJsonArray items = r.value("items").toArray();
        // The key was given second but is entry 0, since keys are moved before folders.
        QCOMPARE(items[0].toObject().value("message").toString(),
                 QStringLiteral("In use or access denied. Close the program and try again."));
        QVERIFY(!items[0].toObject().value("ok").toBool());
        // An entry that failed names no stored path, so nothing later can try to restore from it
        // or delete it.
        QVERIFY(!items[0].toObject().contains("stored") && !items[0].toObject().contains("view"));
        QCOMPARE(items[1].toObject().value("message").toString(), QStringLiteral("Already gone."));
        QVERIFY(items[2].toObject().value("ok").toBool());
        // The key is still in its place; its export stays behind, unreferenced.
        QVERIFY(platform::reg_key_exists(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio"));
        QVERIFY(exists(path_join(quarantine_dir(), r.value("id").toString(), "reg", "0.reg")));
    }

    // Whatever a caller hands over, and whatever a manifest names, the never-touch folders stay.
    void never_touch_folders_are_never_moved_data() {
        QTest::addColumn<QString>("folder");
        // Program Files and a drive's root are blocked only as themselves. A folder inside them is
        // allowed, so the second half of the test is left out for these rows.
        QTest::addColumn<bool>("inside_too"); // what lies inside it is never touched either
        QTest::newRow("the user's documents") << "C:\\Users\\Player\\Documents" << true;
        QTest::newRow("inside the user's saved games") << "C:\\Users\\Player\\Saved Games\\Foo" << true;
        QTest::newRow("Program Files") << "C:\\Program Files" << false;
        QTest::newRow("another user's profile") << "C:\\Users\\Other" << true;
        QTest::newRow("a drive's root") << "D:\\" << false;
    }
    void never_touch_folders_are_never_moved() {
        QFETCH(QString, folder);
        QFETCH(bool, inside_too);
        UninstallPc pc;
        // A file that must still be there afterwards. It also makes the folder exist, so a refusal
        // cannot be mistaken for "Already gone."
        make_file(path_join(folder, "keep.txt"), "keep");
        const QJsonObject r = quarantine(foo_app(), {item("folder", folder)});
        const QJsonObject e = r.value("items").toArray()[0].toObject();
        QVERIFY(!e.value("ok").toBool());
        QCOMPARE(e.value("message").toString(), QStringLiteral("Zelto never moves this folder."));
        QVERIFY(has_content(path_join(folder, "keep.txt"), "keep"));

        // A record whose folder is to go back there.
        make_file("C:\\Data\\x.txt", "x");
        // A proper record of an ordinary folder, whose original place is then changed on disk to
        // lie in the forbidden one.
        const QJsonObject other = one_record({item("folder", "C:\\Data")});
        if (inside_too) {
            rewrite(other, [&](QJsonObject& m) {
                QJsonArray items = m["items"].toArray();
                QJsonObject x = items[0].toObject();
                x["original"] = folder + "\\Sub";
                items[0] = x;
                m["items"] = items;
            });
            // The object passed in still has the old place C:\Data, but the failure names the
            // changed one: restore works from the manifest on disk, not from what the caller
            // holds.
            const RestoreOutcome out = restore(other);
            QCOMPARE(out.failures, QStringList{folder + "\\Sub: Zelto never moves this folder."});
            QVERIFY(!exists(folder + "\\Sub"));
        }
    }

    void restore_puts_everything_back() {
        UninstallPc pc;
        // SAVES is on D:, so that drive has to exist on the simulated PC.
        make_dirs("D:\\");
        const Fixture fx;
        fx.make();
        quarantine(foo_app(), fixture_items());
        QVERIFY(!exists(INSTALL) && !task_there() && !service_there());
        QVERIFY(!platform::reg_key_exists(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio"));
        const auto list = records();
        QCOMPARE(list.size(), 1);
        const RestoreOutcome out = restore(list[0]);
        QCOMPARE(out.failures, QStringList());
        // Six is the number of fixture items, not of files: a folder counts once however much it
        // holds.
        QCOMPARE(out.restored, 6);
        for (const auto& [path, bytes] : fx.files)
            QVERIFY2(has_content(path, bytes), qPrintable(path));
        for (const auto& v : fx.values)
            QCOMPARE(*platform::reg_read(RegHive::CurrentUser, v.key.toStdString(), v.name.toStdString()),
                     v.value);
        QVERIFY(task_there() && service_there());
        // A record with nothing left to put back is no longer listed.
        QVERIFY(records().isEmpty());
        QVERIFY(log_lines().last().contains("\"what\":\"restored\",\"detail\":\"6 item(s) put back\""));
        // The tools ran by their full paths.
        const QString reg_calls =
            QString::fromUtf8(*read_bytes(path_join(win_path(pc.dir()), "reg_calls.jsonl")));
        QVERIFY(reg_calls.contains("\"import\""));
    }

    void restore_refuses_what_is_in_the_way() {
        UninstallPc pc;
        make_file("C:\\Data\\x.txt", "old");
        const QJsonObject r = one_record({item("folder", "C:\\Data")});
        // The folder exists again with other content. The restore must neither merge into it nor
        // replace it, and the record must stay for a later try.
        make_file("C:\\Data\\new.txt", "new");
        const RestoreOutcome out = restore(r);
        QCOMPARE(out.restored, 0);
        QCOMPARE(out.failures, QStringList{"C:\\Data: Something is already at C:\\Data"});
        QCOMPARE(records().size(), 1);
        QVERIFY(log_lines().last().contains("\"detail\":\"0 item(s) put back, 1 failed\""));
        // Once the way is clear it can be tried again.
        QVERIFY(remove_path("C:\\Data"));
        // The record is read again, since the first try may have changed its manifest.
        QCOMPARE(restore(records()[0]).restored, 1);
        QVERIFY(has_content("C:\\Data\\x.txt", "old"));
    }

    void restore_never_goes_through_a_link_on_the_way_data() {
        // Each row replaces one folder above the two items with a link, at a different height. The
        // last row has no link and shows that folders which are merely missing do get made.
        QTest::addColumn<QString>("way");    // the folder replaced by a link; empty: only removed
        QTest::addColumn<QString>("target"); // where the link points
        const QString startup = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";
        QTest::newRow("the parent, to the Windows folder") << "C:\\Games\\Foo\\Data"
                                                           << "C:\\Windows";
        QTest::newRow("the grandparent, to the all-users Startup folder") << "C:\\Games\\Foo" << startup;
        QTest::newRow("the drive's first folder, to System32") << "C:\\Games"
                                                               << "C:\\Windows\\System32";
        QTest::newRow("the parent, to another drive") << "C:\\Games\\Foo\\Data"
                                                      << "D:\\Elsewhere";
        QTest::newRow("nothing in the way: missing folders are made") << ""
                                                                      << "";
    }
    void restore_never_goes_through_a_link_on_the_way() {
        QFETCH(QString, way);
        QFETCH(QString, target);
        UninstallPc pc;
        // Both items lie in the same folder, so one link on the way stands before both of them.
        const QString folder = "C:\\Games\\Foo\\Data\\Saves", shortcut = "C:\\Games\\Foo\\Data\\Foo.lnk";
        make_file(folder + "\\slot1.sav", "one");
        make_file(folder + "\\deeper\\slot2.sav", "two");
        make_shortcut(shortcut, "C:\\Games\\Foo\\foo.exe");
        const QByteArray link_bytes = *read_bytes(shortcut);
        // The targets have to exist; a link to nothing would stop the restore without testing the
        // rule.
        for (const QString& t :
             QStringList{"C:\\Windows\\System32", "D:\\Elsewhere",
                         "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"})
            QVERIFY(make_dirs(t));
        one_record({item("folder", folder), item("shortcut", shortcut)});
        QCOMPARE(kept_entries().size(), 2);
        // Since the items were kept, a folder on the way became a link to elsewhere.
        QVERIFY(remove_path(way.isEmpty() ? QStringLiteral("C:\\Games") : way));
        if (!way.isEmpty()) QVERIFY(QFile::link(host_path(target), host_path(way)));
        // A picture of all the drives except the program's own data, where the record changes.
        // Anything that lands behind the link, wherever it points, shows up as a difference.
        const QMap<QString, QString> before = drive_tree({engine_data_dir()});

        // value(0) gives an empty object when no record is listed, where an index would be out of
        // range.
        const RestoreOutcome out = restore(records().value(0));
        const QMap<QString, QString> after = drive_tree({engine_data_dir()});
        if (way.isEmpty()) {
            // Made fresh, and exactly the two items land, at their recorded places.
            QCOMPARE(out.failures, QStringList());
            QCOMPARE(out.restored, 2);
            QVERIFY(has_content(folder + "\\deeper\\slot2.sav", "two"));
            QVERIFY(has_content(shortcut, link_bytes));
            // The tree's keys are lower-case with forward slashes, so everything that was put back
            // lies under c/games. Nothing outside it may have changed.
            for (auto it = after.begin(); it != after.end(); ++it)
                QVERIFY2(before.value(it.key()) == it.value() || it.key().startsWith("c/games"),
                         qPrintable(it.key()));
            // Games, Foo, Data, Saves with its two files and deeper, and the shortcut.
            QCOMPARE(after.size(), before.size() + 8);
            return;
        }
        // Nothing of either item went anywhere: the trees outside the record are the same.
        QVERIFY2(after == before, qPrintable(tree_changes(before, after)));
        const QString why = " is a link or junction now, so nothing was put back through it.";
        QCOMPARE(out.restored, 0);
        // The folder is reported first although the shortcut was moved first: the restore goes
        // through the entries in the reverse of the order of moves. The message names the link and
        // not just the item.
        QCOMPARE(out.failures, (QStringList{folder + ": " + way + why, shortcut + ": " + way + why}));
        QVERIFY(log_lines().last().contains("\"detail\":\"0 item(s) put back, 2 failed\""));
        // Both stay in the record, as they were kept, and go back once the way is clear.
        QCOMPARE(records().size(), 1);
        QCOMPARE(kept_entries().size(), 2);
        // Removes the link itself and leaves the folder it points at. The folder on the way is now
        // simply missing, and the restore makes it again.
        QVERIFY(QFile::remove(host_path(way)));
        QCOMPARE(restore(records().value(0)).restored, 2);
        QVERIFY(has_content(folder + "\\slot1.sav", "one"));
        QVERIFY(has_content(shortcut, link_bytes));
        QVERIFY(records().isEmpty());
    }

    void delete_and_purge_stay_inside_the_record_data() {
        QTest::addColumn<QString>("plant");
        // Each text is both the row's name and the value the test compares to decide what to
        // change, so the spelling must match the conditions below exactly.
        for (const char* row :
             {"a link in place of a stored folder", "a link inside a stored folder",
              "the files folder is a link", "the record folder is a link",
              "a manifest naming a path outside the record", "the record's folder on another drive is a link",
              "the hidden folder on another drive is a link"})
            QTest::newRow(row) << QString(row);
    }
    void delete_and_purge_stay_inside_the_record() {
        QFETCH(QString, plant);
        UninstallPc pc;
        make_file("C:\\Precious\\keep.txt", "keep");
        make_file("C:\\Precious\\folder\\inner.txt", "inner");
        make_file("C:\\Data\\x.txt", "x");
        make_file("D:\\Games\\FooData\\save.dat", "save");
        // One item for each drive, so the record has a folder on C: and another in the hidden
        // folder on D:.
        const QJsonObject r = one_record({item("folder", "C:\\Data"), item("folder", SAVES)});
        const QString dir = r.value("_dir").toString(), id = r.value("id").toString();
        const QString stored = path_join(dir, "files", "0"), side = "D:\\ZeltoQuarantine\\" + id;
        QCOMPARE(r.value("items").toArray()[1].toObject().value("stored").toString(), path_join(side, "1"));
        // Older than the 14 days used below, so the purge has a reason to delete it.
        rewrite(r, [](QJsonObject& m) { m["when"] = days_ago(30); });
        // Takes away what is at the place and puts a link there, pointing at the target. A link
        // cannot be made where something still stands.
        auto link = [](const QString& target, const QString& at) {
            QVERIFY(remove_path(at));
            QVERIFY(QFile::link(host_path(target), host_path(at)));
        };
        if (plant == "a link in place of a stored folder") link("C:\\Precious", stored);
        if (plant == "a link inside a stored folder")
            QVERIFY(QFile::link(host_path("C:\\Precious"), host_path(stored + "\\planted")));
        if (plant == "the files folder is a link") link("C:\\Precious", path_join(dir, "files"));
        if (plant == "the record folder is a link") {
            // A copy elsewhere that reads like the record.
            QVERIFY(QDir().rename(host_path(dir), host_path("C:\\Precious\\record")));
            QVERIFY(QFile::link(host_path("C:\\Precious\\record"), host_path(dir)));
        }
        if (plant == "a manifest naming a path outside the record")
            rewrite(r, [](QJsonObject& m) {
                QJsonArray items = m["items"].toArray();
                QJsonObject e = items[0].toObject();
                // The path exists and holds a file, so a deletion that trusted the manifest would
                // do visible harm to it.
                e["stored"] = "C:\\Precious\\folder";
                items[0] = e;
                m["items"] = items;
            });
        if (plant == "the record's folder on another drive is a link") link("C:\\Precious", side);
        if (plant == "the hidden folder on another drive is a link")
            link("C:\\Precious", "D:\\ZeltoQuarantine");
        // Leaves out the two places where the record lies, since these are meant to change.
        // Everything else has to stay as it is.
        const QStringList inside = {quarantine_dir(), "D:\\ZeltoQuarantine"};
        const QMap<QString, QString> before = drive_tree(inside);
        // Makes sure the picture shows the files at risk; otherwise two equal pictures would prove
        // nothing.
        QVERIFY(before.contains("c/precious/keep.txt") && before.contains("c/precious/folder/inner.txt"));

        // Both ways of deleting run, one after the other. What the purge does not take is then
        // handed to delete_record directly, with the record as it was before the change.
        purge_expired(14);
        QJsonObject as_given = r;
        as_given["_dir"] = dir;
        delete_record(as_given);
        const QMap<QString, QString> after = drive_tree(inside);
        QVERIFY2(after == before, qPrintable(tree_changes(before, after)));
        // The record's own folder went, whatever stood in it (a link there as a link).
        if (plant != "the record folder is a link")
            QCOMPARE(platform::path_kind(dir.toStdString()), platform::PathKind::missing);
        QVERIFY(records().isEmpty());
    }

    void restoring_a_record_of_nothing_marks_it_restored() {
        UninstallPc pc;
        // The folder does not exist, so the quarantine writes an entry that failed and keeps
        // nothing.
        const QJsonObject r = one_record({item("folder", "C:\\Never")});
        const RestoreOutcome out = restore(r);
        // Nothing to put back is neither a success nor a failure of an item: both counts stay
        // empty. The record still leaves the list, so it does not stand there for good.
        QCOMPARE(out.restored, 0);
        QVERIFY(out.failures.isEmpty());
        QVERIFY(records().isEmpty());
        QVERIFY(log_lines().last().contains("\"detail\":\"0 item(s) put back\""));
    }

    void an_export_that_names_other_keys_is_never_imported() {
        UninstallPc pc;
        put_key(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio", {{"x", RegValue::dword(1)}});
        const QJsonObject r = one_record({item("regkey", KEY)});
        const QString stored = r.value("items").toArray()[0].toObject().value("stored").toString();
        // A valid export of the record's own key with a second key added at the end. Importing it
        // would write both.
        const QString evil =
            utf16_file(stored) +
            "\r\n[HKEY_CURRENT_USER\\Software\\ZeltoPlanted]\r\n\"x\"=\"C:\\\\evil.exe\"\r\n";
        // An exported .reg file is UTF-16 with this mark at its start, so the changed text is
        // written in the same form and the refusal is due to the added key, not to the encoding.
        QByteArray bytes("\xFF\xFE", 2);
        bytes += QByteArray(reinterpret_cast<const char*>(evil.utf16()), evil.size() * 2);
        QVERIFY(write_bytes(stored, bytes, false));
        const RestoreOutcome out = restore(r);
        QCOMPARE(out.restored, 0);
        QCOMPARE(out.failures, QStringList{KEY + ": The stored export names other keys than its own."});
        QVERIFY(!platform::reg_key_exists(RegHive::CurrentUser, "Software\\ZeltoPlanted"));
        // The export is refused as a whole: the record's own key is not imported either.
        QVERIFY(!platform::reg_key_exists(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio"));
    }

    // Manifests this program did not write as they stand are never listed, never purged, never
    // restored, and deleting one removes nothing outside its own folder.
    void bad_manifests_data() {
        QTest::addColumn<QString>("change");
        for (const char* row :
             {"stored outside the record", "stored with dots", "stored through a link",
              "the files folder is a link", "an export stored among the files", "a kind it does not know",
              "ok as text", "stored as a number", "items as an object", "truncated", "a byte-order mark",
              "the id of another folder", "owned by another user", "put back into the Windows folder",
              "a key outside Software", "a task of Windows", "unfinished as a number"})
            QTest::newRow(row) << QString(row);
    }
    void bad_manifests() {
        QFETCH(QString, change);
        UninstallPc pc;
        make_file("C:\\Precious\\folder\\keep.txt", "keep");
        make_file("C:\\Data\\x.txt", "x");
        put_key(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio", {{"x", RegValue::dword(1)}});
        // In the order of moves: the key first, then the folder.
        const QJsonObject r = one_record({item("folder", "C:\\Data"), item("regkey", KEY)});
        // The positions of the entries in the manifest, which also name the stored items: the
        // key's export is 0.reg and the folder is 1.
        const int REGKEY = 0, FOLDER = 1;
        const QString dir = r.value("_dir").toString();
        const QString manifest = path_join(dir, "manifest.json");
        // Old enough to be purged, so the purge below must leave the record alone because it is
        // bad and not because it is new.
        rewrite(r, [](QJsonObject& m) { m["when"] = days_ago(60); });
        // Changes one entry. JSON values are copies in Qt, so the entry and the array each have to
        // be written back to reach the object that is saved.
        auto entry = [&](int n, const std::function<void(QJsonObject&)>& fn) {
            rewrite(r, [&](QJsonObject& m) {
                QJsonArray items = m["items"].toArray();
                QJsonObject e = items[n].toObject();
                fn(e);
                items[n] = e;
                m["items"] = items;
            });
        };
        const QString files = path_join(dir, "files");
        if (change == "stored outside the record")
            entry(FOLDER, [](QJsonObject& e) { e["stored"] = "C:\\Precious\\folder"; });
        if (change == "stored with dots")
            entry(FOLDER,
                  [&](QJsonObject& e) { e["stored"] = files + "\\..\\..\\..\\..\\..\\Precious\\folder"; });
        if (change == "stored through a link") {
            // The stored path in the manifest stays correct. What stands there is now a link, so
            // the text of the path alone cannot show the problem.
            QVERIFY(remove_path(path_join(files, "1")));
            QVERIFY(QFile::link(host_path("C:\\Precious\\folder"), host_path(path_join(files, "1"))));
        }
        if (change == "the files folder is a link") {
            QVERIFY(remove_path(files));
            QVERIFY(QFile::link(host_path("C:\\Precious"), host_path(files)));
            // C:\Precious holds a folder of that name, so the path exists when followed through
            // the link.
            entry(FOLDER, [&](QJsonObject& e) { e["stored"] = files + "\\folder"; });
        }
        if (change == "an export stored among the files")
            entry(REGKEY, [&](QJsonObject& e) { e["stored"] = files + "\\0.reg"; });
        if (change == "a kind it does not know")
            entry(FOLDER, [](QJsonObject& e) { e["kind"] = "registry"; });
        if (change == "ok as text") entry(FOLDER, [](QJsonObject& e) { e["ok"] = "true"; });
        if (change == "stored as a number") entry(FOLDER, [](QJsonObject& e) { e["stored"] = 5; });
        if (change == "items as an object")
            rewrite(r, [](QJsonObject& m) { m["items"] = QJsonObject{{"a", 1}}; });
        if (change == "truncated") {
            const QByteArray bytes = *read_bytes(manifest);
            // Half a manifest is no JSON any more. The folder must still not be treated as empty
            // or deleted on that account.
            QVERIFY(write_bytes(manifest, bytes.left(bytes.size() / 2), false));
        }
        if (change == "a byte-order mark")
            QVERIFY(write_bytes(manifest, "\xEF\xBB\xBF" + *read_bytes(manifest), false));
        if (change == "the id of another folder")
            rewrite(r, [](QJsonObject& m) { m["id"] = "20260101-000000-Other"; });
        if (change == "owned by another user")
            QVERIFY(platform::set_file_owner(manifest.toStdString(), OTHER_USER));
        if (change == "put back into the Windows folder")
            entry(FOLDER, [](QJsonObject& e) { e["original"] = "C:\\Windows\\System32\\Foo"; });
        if (change == "a key outside Software")
            entry(REGKEY,
                  [](QJsonObject& e) { e["original"] = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Foo"; });
        if (change == "a task of Windows")
            entry(REGKEY, [](QJsonObject& e) {
                // The entry of the key is turned into one for a task, with a name that only
                // Windows itself uses.
                e["kind"] = "task";
                e["original"] = "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag";
            });
        if (change == "unfinished as a number") rewrite(r, [](QJsonObject& m) { m["unfinished"] = 1; });

        // Each changed manifest must be ignored by the list, the purge and the recovery, and its
        // folder must survive all three.
        QVERIFY(records().isEmpty());
        QCOMPARE(purge_expired(14), 0);
        QVERIFY(exists(manifest));
        QVERIFY(is_dir(dir));
        recover_unfinished();
        QVERIFY(is_dir(dir));
        // A restore of it does nothing either.
        QJsonObject bad = r;
        bad["_dir"] = dir;
        const RestoreOutcome out = restore(bad);
        QCOMPARE(out.restored, 0);
        // One failure stands for the whole record. The entries are not tried one by one, so even
        // an unchanged entry beside the bad one is not put back.
        QCOMPARE(out.failures.size(), 1);
        QVERIFY(!exists("C:\\Data"));
        QVERIFY(!exists("C:\\Windows\\System32\\Foo"));
        // Deleting it removes its own folder and touches nothing outside it.
        auto raw = read_json(manifest, true);
        // Uses the manifest as it now stands where it can still be read, so the deletion meets the
        // changed paths too. Otherwise the earlier record takes its place.
        QJsonObject as_read = raw && raw->isObject() ? raw->toObject() : bad;
        as_read["_dir"] = dir;
        // Deleting is the one thing that works on a bad record, or its folder could never be got
        // rid of.
        delete_record(as_read);
        QVERIFY(!exists(dir));
        QVERIFY(has_content("C:\\Precious\\folder\\keep.txt", "keep"));
    }

    void a_link_planted_in_a_stored_folder_leaves_its_target_alone() {
        UninstallPc pc;
        make_file("C:\\Precious\\keep.txt", "keep");
        make_file("C:\\Data\\x.txt", "x");
        const QJsonObject r = one_record({item("folder", "C:\\Data")});
        const QString stored = r.value("items").toArray()[0].toObject().value("stored").toString();
        // Two links, one to a folder and one to a file, are added after the move. A deletion or a
        // move that followed them would reach C:\Precious.
        QVERIFY(QFile::link(host_path("C:\\Precious"), host_path(stored + "\\evil")));
        QVERIFY(QFile::link(host_path("C:\\Precious\\keep.txt"), host_path(stored + "\\evil.txt")));
        // Listed as it is: the link is inside a stored folder, not a stored path.
        QCOMPARE(records().size(), 1);
        // Restored with the folder, as a link; what it points at is never touched.
        QCOMPARE(restore(records()[0]).restored, 1);
        QVERIFY(QFileInfo(host_path("C:\\Data\\evil")).isSymLink());
        QVERIFY(has_content("C:\\Precious\\keep.txt", "keep"));
        // Quarantined again and deleted, and purged: the target stays.
        const QJsonObject again = one_record({item("folder", "C:\\Data")});
        delete_record(again);
        QVERIFY(has_content("C:\\Precious\\keep.txt", "keep"));
        QVERIFY(!exists(again.value("_dir").toString()));
        // A fresh, empty record that the purge has to pass over, to show that it picks by age.
        const QJsonObject third = one_record({});
        make_file("C:\\Data2\\x.txt");
        const QJsonObject fourth = one_record({item("folder", "C:\\Data2")});
        const QString stored4 = fourth.value("items").toArray()[0].toObject().value("stored").toString();
        QVERIFY(QFile::link(host_path("C:\\Precious"), host_path(stored4 + "\\evil")));
        rewrite(fourth, [](QJsonObject& m) { m["when"] = days_ago(30); });
        // Only the record dated back 30 days is over the limit, so one goes and the third stays.
        QCOMPARE(purge_expired(14), 1);
        QVERIFY(has_content("C:\\Precious\\keep.txt", "keep"));
        QCOMPARE(records().size(), 1);
        QCOMPARE(records()[0].value("id"), third.value("id"));
    }

    void purge_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("purged");
        QTest::newRow("14 days, 15 days old") << 14 << 15 << true;
        QTest::newRow("14 days, 13 days old") << 14 << 13 << false;
        // Zero means that nothing is ever purged, not that everything older than today goes; the
        // record here is 400 days old.
        QTest::newRow("0 days deletes nothing") << 0 << 400 << false;
        QTest::newRow("fewer than 0 deletes nothing") << -3 << 400 << false;
    }
    void purge() {
        QFETCH(int, days);
        QFETCH(int, age);
        QFETCH(bool, purged);
        UninstallPc pc;
        make_file("C:\\Data\\x.txt");
        const QJsonObject r = one_record({item("folder", "C:\\Data")});
        rewrite(r, [&](QJsonObject& m) { m["when"] = days_ago(age); });
        const QJsonObject undated = one_record({});
        // The age of this record cannot be worked out, so it has to be kept whatever the limit is.
        rewrite(undated, [](QJsonObject& m) { m["when"] = "some day"; });
        QCOMPARE(purge_expired(days), purged ? 1 : 0);
        QCOMPARE(exists(r.value("_dir").toString()), !purged);
        QVERIFY(exists(undated.value("_dir").toString()));
    }

    void the_kept_days_data() {
        QTest::addColumn<QJsonValue>("setting");
        QTest::addColumn<int>("days");
        QTest::newRow("7") << QJsonValue(7) << 7;
        QTest::newRow("14") << QJsonValue(14) << 14;
        QTest::newRow("30") << QJsonValue(30) << 30;
        QTest::newRow("90") << QJsonValue(90) << 90;
        // The number need not be one of the choices above: a whole number above zero is taken as
        // it is.
        QTest::newRow("a number not offered") << QJsonValue(20) << 20;
        QTest::newRow("three") << QJsonValue(3) << 3;
        // Zero, negative numbers, texts and a missing value all fall back to 14 days. The text
        // "30" is not read as a number.
        QTest::newRow("zero") << QJsonValue(0) << 14;
        QTest::newRow("below zero") << QJsonValue(-5) << 14;
        QTest::newRow("a text") << QJsonValue("30") << 14;
        QTest::newRow("nothing") << QJsonValue() << 14;
    }
    void the_kept_days() {
        QFETCH(QJsonValue, setting);
        QFETCH(int, days);
        QCOMPARE(quarantine_days_of(setting), days);
    }

    // A stop between making the folders and writing the manifest leaves empty folders behind.
    // These can go, but a folder that holds an item stays even without a manifest, since it may
    // have the only copy.
    void the_start_up_check_removes_a_folder_that_never_got_its_manifest() {
        UninstallPc pc;
        const QString empty = path_join(quarantine_dir(), "20260101-000000-Foo");
        make_dirs(path_join(empty, "files"));
        make_dirs(path_join(empty, "reg"));
        const QString kept = path_join(quarantine_dir(), "20260101-000000-Bar");
        make_file(path_join(kept, "files", "0", "x.txt"));
        QCOMPARE(recover_unfinished(), 1);
        QVERIFY(!exists(empty));
        QVERIFY(exists(path_join(kept, "files", "0", "x.txt")));
    }

    void log_lines_are_whole() {
        UninstallPc pc;
        log_event("Foo", "uninstalled", moved_detail(2, 1));
        QCOMPARE(moved_detail(2, 1),
                 QStringLiteral("2 leftover(s) moved to quarantine, 1 couldn't be moved"));
        QCOMPARE(moved_detail(0, 3), QStringLiteral("3 couldn't be moved"));
        QCOMPARE(moved_detail(0, 0), QString());
        // A line another writer left without its end.
        QVERIFY(append_bytes(uninstall_log_path(), "{\"time\":\"2026-01-01T00:00:00+00:00\",\"app\":\"x\""));
        std::vector<std::thread> threads;
        // Four threads write 50 long lines each at the same time. Lines that got mixed up would no
        // longer parse and would be missing from the count below.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    log_event(QStringLiteral("App %1 %2").arg(t).arg(i), "store", QString(200, 'x'));
            });
        for (auto& t : threads)
            t.join();
        const QStringList lines = log_lines();
        // One line for the first event, one broken line and 4 * 50 = 200 from the threads.
        QCOMPARE(lines.size(), 202);
        int whole = 0;
        for (const QString& line : lines) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            if (o.value("what").toString() == "store") ++whole;
        }
        QCOMPARE(whole, 200);
        QVERIFY(lines[0].startsWith("{\"time\":\"") &&
                lines[0].contains("\"app\":\"Foo\",\"what\":\"uninstalled\",\"detail\":"));
        const auto entries = read_log(500);
        // The broken line is skipped: 202 lines give 201 entries. The newest comes first, so the
        // very first event is the last entry.
        QCOMPARE(entries.size(), 201);
        QCOMPARE(entries.last().app, QStringLiteral("Foo"));
        QCOMPARE(entries.last().time.timeSpec(), Qt::TimeZone);
    }

    void read_log_takes_the_last_lines() {
        UninstallPc pc;
        for (int i = 0; i < 300; ++i)
            log_event(QString::number(i), "store");
        QVERIFY(append_bytes(uninstall_log_path(), "plain text\n"));
        const auto entries = read_log(200);
        // The limit counts lines, not entries. The last 200 lines are the plain text and the
        // events 101 to 299, and as the plain text is skipped, 199 entries are left.
        QCOMPARE(entries.size(), 199);
        QCOMPARE(entries.first().app, QStringLiteral("299"));
        QCOMPARE(entries.last().app, QStringLiteral("101"));
    }

    void two_restores_at_once_put_each_item_back_once() {
        UninstallPc pc;
        for (int i = 0; i < 5; ++i)
            make_file(QStringLiteral("C:\\Data%1\\x.txt").arg(i));
        QList<Leftover> items;
        for (int i = 0; i < 5; ++i)
            items << item("folder", QStringLiteral("C:\\Data%1").arg(i));
        const QJsonObject r = one_record(items);
        RestoreOutcome a, b;
        // Both threads get the same record object. Each item must go back once, and the one that
        // comes too late must see it as done, not report that something is in the way.
        std::thread one([&] { a = restore(r); });
        std::thread two([&] { b = restore(r); });
        // Both have to end before the results are read, as the threads write straight into a and
        // b.
        one.join();
        two.join();
        QCOMPARE(a.restored + b.restored, 5);
        QVERIFY(a.failures.isEmpty() && b.failures.isEmpty());
        for (int i = 0; i < 5; ++i)
            QVERIFY(exists(QStringLiteral("C:\\Data%1\\x.txt").arg(i)));
    }

    // A real child process killed at each step; the next start finishes or rolls back its record.
    void killed_during_a_quarantine_data() {
        QTest::addColumn<int>("step");
        const QStringList steps = steps_of("quarantine");
        // If the child failed to start, there would be no names and so no rows. This check turns
        // that into a failure.
        QVERIFY(steps.size() > 10);
        // The names start at index 0 and the child counts from 1, so row i gets the step i + 1.
        for (int i = 0; i < steps.size(); ++i)
            QTest::newRow(qPrintable(steps[i])) << i + 1;
    }
    void killed_during_a_quarantine() {
        QFETCH(int, step);
        UninstallPc pc;
        make_dirs("D:\\");
        const Fixture fx;
        fx.make();
        std::unique_ptr<QProcess> p(start_child("quarantine", step));
        QVERIFY(p->waitForFinished(120000));
        // Shows that the child really died at the step. A normal exit would mean that it never got
        // that far, and the checks below would then look at an ordinary finished run.
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        // Stands for the next start of the program: it finds the record marked as unfinished and
        // completes it or takes it back.
        recover_unfinished();
        check_each_exactly_once(fx);
        // A failed check inside the helper leaves only the helper. Without this line the test
        // would go on with a state already known to be wrong.
        if (QTest::currentTestFailed()) return;
        // Whatever the record holds can be put back.
        for (const QJsonObject& r : records())
            QVERIFY(restore(r).failures.isEmpty());
        for (const auto& [path, bytes] : fx.files)
            QVERIFY2(has_content(path, bytes), qPrintable(path));
        QVERIFY(task_there() && service_there());
    }

    void killed_during_a_restore_data() {
        QTest::addColumn<int>("step");
        const QStringList steps = steps_of("restore");
        QVERIFY(steps.size() > 6);
        for (int i = 0; i < steps.size(); ++i)
            QTest::newRow(qPrintable(steps[i])) << i + 1;
    }
    void killed_during_a_restore() {
        QFETCH(int, step);
        UninstallPc pc;
        make_dirs("D:\\");
        const Fixture fx;
        fx.make();
        // Done in this process and without a hook, so the record is whole and the kill hits the
        // restore alone.
        quarantine(foo_app(), fixture_items());
        std::unique_ptr<QProcess> p(start_child("restore", step));
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        recover_unfinished();
        check_each_exactly_once(fx);
        if (QTest::currentTestFailed()) return;
        // The next start finished the restore.
        QVERIFY(records().isEmpty());
        for (const auto& [path, bytes] : fx.files)
            QVERIFY2(has_content(path, bytes), qPrintable(path));
        QVERIFY(task_there() && service_there());
        const QStringList lines = log_lines();
        // The quarantine itself logs nothing here, so the single line belongs to the restore. A
        // kill just before or after logging must neither lose the line nor write it twice.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.last().contains("\"what\":\"restored\""));
    }
};

int main(int argc, char** argv) {
    // Has to come before the test run; otherwise the child would run all the tests again and start
    // children of its own.
    if (qEnvironmentVariableIsSet("ZELTO_QUARANTINE_CHILD")) return child_main();
    // Needed before the tests run, since start_child asks it for the path of this program.
    QCoreApplication app(argc, argv);
    TstUninstallerQuarantine tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_uninstaller_quarantine.moc"
