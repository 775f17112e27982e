/*
 * Checks how the program registers itself to start at sign-in, by calling its functions on a
 * simulated PC and then reading what that PC recorded. Two of its files serve as evidence:
 * tasks.json holds the registered tasks and schtasks_calls.jsonl holds one line per schtasks call.
 * The same task is reached directly, through the settings hook and through sync_startup, which
 * also clears the older Run value from the registry. A TempMachine has to exist before the helpers
 * that read or change these files are used.
 */
#include "app/config.h"
#include "app/logon.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/sim/store.h"
#include "testlib/testlib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;

namespace {

// The tasks the simulated PC's Task Scheduler holds.
QJsonArray tasks() {
    // An unreadable file gives an empty array, so "no file yet" and "no tasks" look the same to
    // the callers.
    auto doc = read_json(QString::fromStdString(platform::sim::machine_file("tasks.json")), false);
    return doc ? doc->toObject().value("tasks").toArray() : QJsonArray();
}

// Returns the first match without regard to case, as Windows treats task names, or an empty object
// that callers can test with isEmpty().
QJsonObject task(const QString& path) {
    for (const QJsonValue& t : tasks())
        if (t.toObject().value("path").toString().compare(path, Qt::CaseInsensitive) == 0)
            return t.toObject();
    return {};
}

// Every schtasks call so far: its arguments and the encoding of the task file it read.
QList<QJsonObject> call_records() {
    QList<QJsonObject> out;
    QFile f(QString::fromStdString(platform::sim::machine_file("schtasks_calls.jsonl")));
    // No file means no call was made, which is a valid answer and not an error. Blank lines are
    // skipped because the split leaves an empty piece after the last newline.
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
    return out;
}

// Reads the same file as call_records but keeps just the argument lists, in call order, so tests
// can compare whole command lines.
QList<QStringList> calls() {
    QList<QStringList> out;
    QFile f(QString::fromStdString(platform::sim::machine_file("schtasks_calls.jsonl")));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        QStringList args;
        for (const QJsonValue& a : QJsonDocument::fromJson(line).object().value("args").toArray())
            args << a.toString();
        out << args;
    }
    return out;
}

// Replaces everything stored under the key; nothing is merged with the old value.
void set_machine(const char* key, const nlohmann::json& value) {
    platform::sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc[key] = value;
        return nlohmann::json();
    });
}

// The text of one element (the first with that name).
QString element(const QString& xml, const QString& name) {
    // Matches an element that holds only text, with or without attributes. Entities are not
    // decoded, so & is seen as &amp;, and a missing element gives an empty string just like an
    // empty one.
    QRegularExpression re("<" + name + "(?: [^>]*)?>([^<]*)</" + name + ">");
    return re.match(xml).captured(1);
}

QStringList temp_task_files() {
    return list_dir(env("TEMP")).filter(QRegularExpression("^zelto_task_.*\\.xml$"));
}

} // namespace

class TstLogon : public QObject {
    Q_OBJECT

private slots:
    // The domain is put before the user with a backslash only when it has text; set but empty and
    // not set at all both give the bare user name.
    void definition_data() {
        QTest::addColumn<QString>("domain"); // "-": unset
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("task_user");
        QTest::newRow("domain and user") << "ZELTO-PC"
                                         << "Player"
                                         << "ZELTO-PC\\Player";
        QTest::newRow("empty domain") << ""
                                      << "Player"
                                      << "Player";
        QTest::newRow("no domain") << "-"
                                   << "Ada"
                                   << "Ada";
    }
    void definition() {
        QFETCH(QString, domain);
        QFETCH(QString, user);
        QFETCH(QString, task_user);
        testing::TempMachine pc;
        set_machine("user", user.toStdString());
        // nullopt removes the variable, while an empty string keeps it with no text. The two rows
        // without a domain need this difference.
        platform::set_env("USERDOMAIN", domain == "-" ? std::nullopt : std::optional(domain.toStdString()));
        QVERIFY(apply_startup_task(true));
        // Cleared again straight after use so that the value does not reach later rows or tests.
        platform::set_env("USERDOMAIN", std::nullopt);
        QJsonObject t = task("\\Zelto");
        QVERIFY2(!t.isEmpty(), "the task is registered");
        // value(0) gives an empty object if nothing was called, so the comparison fails instead of
        // the test crashing. The file's real encoding has to agree with the UTF-16 named in its
        // XML declaration.
        QCOMPARE(call_records().value(0).value("xml_encoding").toString(), "utf-16le-bom");
        QString xml = t.value("xml").toString();
        QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"));
        // Finds any line feed with something other than a carriage return before it.
        QVERIFY2(!xml.contains(QRegularExpression("[^\r]\n")), "every line ends in CR LF");
        QVERIFY(xml.contains(
            "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"));
        QCOMPARE(element(xml, "Description"), "Starts Zelto in the tray when you sign in.");
        QCOMPARE(element(xml, "UserId"), task_user);
        // element() sees just the first UserId, so the count makes sure that the trigger and the
        // principal both name this user.
        QCOMPARE(xml.count("<UserId>" + task_user + "</UserId>"), 2);
        QCOMPARE(element(xml, "LogonType"), "InteractiveToken");
        // The task runs with the highest rights the user has, without asking at sign-in.
        QCOMPARE(element(xml, "RunLevel"), "HighestAvailable");
        QCOMPARE(element(xml, "MultipleInstancesPolicy"), "IgnoreNew");
        QCOMPARE(element(xml, "DisallowStartIfOnBatteries"), "false");
        QCOMPARE(element(xml, "StopIfGoingOnBatteries"), "false");
        // A zero duration means no time limit. Without it Task Scheduler would end a program that
        // stays in the tray for days.
        QCOMPARE(element(xml, "ExecutionTimeLimit"), "PT0S");
        QCOMPARE(element(xml, "Priority"), "7");
        // The quotes keep a path with spaces together as one command.
        QCOMPARE(element(xml, "Command"), "\"" + exe_path() + "\"");
        QCOMPARE(element(xml, "Arguments"), "--tray");
        // The Context of the actions refers to this id; if the two differed, the actions would not
        // be tied to the principal's user and rights.
        QVERIFY(xml.contains("<Principal id=\"Author\">"));
        QVERIFY(xml.contains("<Actions Context=\"Author\">"));
        // The elements in their order.
        QStringList order;
        // Collects opening tags only: a closing tag has a slash after the bracket and the XML
        // declaration a question mark, and neither matches. Repeated names stay in the list, so
        // UserId and Enabled each appear twice.
        for (auto it = QRegularExpression("<(\\w+)[ >]").globalMatch(xml); it.hasNext();)
            order << it.next().captured(1);
        QCOMPARE(order, (QStringList{"Task",
                                     "RegistrationInfo",
                                     "Description",
                                     "Triggers",
                                     "LogonTrigger",
                                     "Enabled",
                                     "UserId",
                                     "Principals",
                                     "Principal",
                                     "UserId",
                                     "LogonType",
                                     "RunLevel",
                                     "Settings",
                                     "MultipleInstancesPolicy",
                                     "DisallowStartIfOnBatteries",
                                     "StopIfGoingOnBatteries",
                                     "ExecutionTimeLimit",
                                     "Priority",
                                     "Enabled",
                                     "Actions",
                                     "Exec",
                                     "Command",
                                     "Arguments"}));
    }

    // Calls task_xml directly, as its arguments are all this check needs. Paths and account names
    // may hold &, < and >, which would otherwise break the XML.
    void escaping() {
        QString xml = task_xml("\"C:\\Games & <Tools>\\zelto.exe\"", "--tray", "R&D\\<me>");
        QCOMPARE(element(xml, "Command"), "\"C:\\Games &amp; &lt;Tools&gt;\\zelto.exe\"");
        QCOMPARE(element(xml, "UserId"), "R&amp;D\\&lt;me&gt;");
        // An escaped "Games & " reads "Games &amp; ", so an ampersand followed by a space can only
        // be one that was left raw.
        QVERIFY(!xml.contains("& "));
    }

    void command_lines() {
        testing::TempMachine pc;
        QVERIFY(apply_startup_task(true));
        QVERIFY(startup_task_exists());
        QVERIFY(apply_startup_task(false));
        QVERIFY(!startup_task_exists());
        QList<QStringList> c = calls();
        QCOMPARE(c.size(), 5);
        QCOMPARE(c[0].size(), 6);
        // The file name differs from run to run, so argument 4 is matched by pattern and the
        // others exactly. /F makes schtasks overwrite or delete without asking, which matters
        // because nobody is there to answer.
        QCOMPARE(c[0].mid(0, 4), (QStringList{"/Create", "/TN", "Zelto", "/XML"}));
        QVERIFY2(QRegularExpression("^[A-Z]:\\\\.*\\\\zelto_task_[^\\\\]+\\.xml$").match(c[0][4]).hasMatch(),
                 qPrintable(c[0][4]));
        QCOMPARE(path_parent(c[0][4]), env("TEMP"));
        QCOMPARE(c[0][5], "/F");
        QCOMPARE(c[1], (QStringList{"/Query", "/TN", "Zelto"}));
        QCOMPARE(c[2], (QStringList{"/Delete", "/TN", "Zelto", "/F"}));
        QCOMPARE(c[3], (QStringList{"/Query", "/TN", "Zelto"}));
        QVERIFY2(temp_task_files().isEmpty(), "the task file is deleted");
    }

    // The answer column is what apply_startup_task returns. Turning the task off when there is
    // none counts as success, while a failing or missing schtasks gives false.
    void outcomes_data() {
        QTest::addColumn<QString>("before"); // none, task, failing, missing tool
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("tasks_after");
        QTest::newRow("off without a task") << "none" << false << true << 0;
        QTest::newRow("on replaces a task") << "task" << true << true << 1;
        QTest::newRow("off deletes the task") << "task" << false << true << 0;
        QTest::newRow("schtasks fails") << "failing" << true << false << 0;
        QTest::newRow("schtasks missing") << "missing tool" << true << false << 0;
    }
    void outcomes() {
        QFETCH(QString, before);
        QFETCH(bool, enable);
        QFETCH(bool, answer);
        QFETCH(int, tasks_after);
        testing::TempMachine pc;
        // Registers the task through the same function, so the "on replaces a task" row is a
        // second registration and must still leave one task, not two.
        if (before == "task") QVERIFY(apply_startup_task(true));
        if (before == "failing") set_machine("schtasks", {{"fail", true}});
        if (before == "missing tool")
            QVERIFY(remove_path(path_join(env("SystemRoot"), "System32", "schtasks.exe")));
        QCOMPARE(apply_startup_task(enable), answer);
        // Each comparison adds 0 or 1, so the sum shows duplicates that task() would hide by
        // stopping at the first match.
        int zelto = 0;
        for (const QJsonValue& t : tasks())
            zelto += t.toObject().value("path").toString() == "\\Zelto";
        QCOMPARE(zelto, tasks_after);
        QVERIFY2(temp_task_files().isEmpty(), "the task file is deleted, also after a failure");
        QCOMPARE(startup_task_exists(), tasks_after == 1);
    }

    // SystemRoot is the user's to set (HKCU\\Environment): an empty or moved one never makes
    // schtasks a relative or foreign program; it comes from the system folder itself.
    void schtasks_from_the_system_folder_data() {
        QTest::addColumn<QString>("root");
        QTest::newRow("empty") << "";
        QTest::newRow("elsewhere") << "D:\\Planted";
    }
    void schtasks_from_the_system_folder() {
        QFETCH(QString, root);
        testing::TempMachine pc;
        // A decoy for the moved root: it is no program, so using it could not register the task
        // checked below.
        QVERIFY(write_bytes("D:\\Planted\\System32\\schtasks.exe", "not a program"));
        set_machine("env", {{"SystemRoot", root.toStdString()}});
        // Confirms that the changed variable is really in effect; otherwise the test could pass
        // with the normal folder.
        QCOMPARE(env("SystemRoot"), root);
        QVERIFY(apply_startup_task(true));
        QVERIFY(startup_task_exists());
        // Both the registration and the query were recorded, so both went to the simulated
        // schtasks.
        QCOMPARE(calls().size(), 2);
    }

    void setting_hook() {
        testing::TempMachine pc;
        // From here on, changing the setting is enough to make or delete the task; the test never
        // calls apply_startup_task itself.
        install_startup_task_hook();
        Settings s;
        s.set("start_with_windows", true);
        QVERIFY(startup_task_exists());
        s.set("start_with_windows", false);
        QVERIFY(!startup_task_exists());
        // The hook is shared by the whole process and would otherwise act on settings changed in
        // later tests.
        set_startup_task_hook({});
    }

    // Calls remove_run_key in three states: no key, value present, value already gone. The middle
    // one must delete just the program's own value, because other programs keep theirs under the
    // same key.
    void run_value() {
        testing::TempMachine pc;
        const std::string key = RUN_KEY.toStdString();
        remove_run_key(); // no key at all
        QVERIFY(
            platform::reg_write(RegHive::CurrentUser, key, "Zelto", RegValue::sz("\"C:\\old\\zelto.exe\"")));
        QVERIFY(platform::reg_write(RegHive::CurrentUser, key, "Other", RegValue::sz("other.exe")));
        remove_run_key();
        QVERIFY(!platform::reg_read(RegHive::CurrentUser, key, "Zelto"));
        QVERIFY(platform::reg_read(RegHive::CurrentUser, key, "Other"));
        remove_run_key(); // value already gone
    }

    void sync_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on makes the task") << true;
        QTest::newRow("off leaves it alone") << false;
    }
    void sync() {
        QFETCH(bool, on);
        testing::TempMachine pc;
        // An old Run value is planted in both rows, since it has to go whether the setting is on
        // or off.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, RUN_KEY.toStdString(), "Zelto", RegValue::sz("x")));
        Settings s;
        s.set_quiet("start_with_windows", on);
        // No hook is installed in this test, so a task found afterwards can only come from this
        // call.
        sync_startup(s);
        QVERIFY(!platform::reg_read(RegHive::CurrentUser, RUN_KEY.toStdString(), "Zelto"));
        // The PC starts without a task, so the "off" row shows that none is made.
        QCOMPARE(startup_task_exists(), on);
    }
};

// Nothing here uses widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TstLogon)
#include "tst_logon.moc"
