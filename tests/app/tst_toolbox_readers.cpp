// The Toolbox's readers and builders: the adapters and their tuned properties through the
// simulated PC's PowerShell, the change entries, the cleaner's locations measured and cleaned on
// the simulated PC's real folders (links pointing outside, files in use, folders it must refuse),
// the DNS-cache flush and Winsock reset through the stand-in ipconfig and netsh, and the security
// reading.
#include "app/config.h"
#include "app/shared.h"
#include "app/toolbox/readers.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

using namespace zelto;
using namespace zelto::toolbox;
namespace fs = std::filesystem;

namespace {

// Checks what the Toolbox reads from a simulated PC and what it changes there, by comparing
// results with that PC's known files, settings and counters. Each row starts with a new simulated
// PC and steers the code through adapters.json, environment variables, registry values or links
// before calling it. The cleaning tests set a base variable or plant files, then compare the
// measured and freed figures with the known sizes and look at what is left. Environment variables
// belong to the whole process, so the four named here are saved before each row and put back after
// it.
const QStringList ENV_NAMES = {"TEMP", "SystemRoot", "LOCALAPPDATA", "ProgramData"};

// Writes a file of n bytes on the simulated PC.
void put(const QString& windows_path, qint64 n) {
    // A failed write is recorded and ends this helper, not the test that called it. The content is
    // n times the same letter, since only the size matters to the measurements.
    QVERIFY(write_bytes(windows_path, QByteArray(n, 'x'), false));
}

// The figures of a measured location by key (a pointer into all, which must outlive it).
const LocationSize* find(const QList<LocationSize>& all, const QString& key) {
    for (const LocationSize& l : all)
        if (l.key == key) return &l;
    // An unknown key gives null, which the callers here mostly dereference at once; a misspelt key
    // therefore ends in a crash and not in a failed comparison.
    return nullptr;
}

// The variable is read again at each call, so the result follows a change a test makes to it.
QString local() {
    return env("LOCALAPPDATA");
}

// Holds a file the way a program using it does (on the simulated PC: a lock on it).
class InUse {
public:
    explicit InUse(const QString& windows_path) {
        fd = ::open(host_path(windows_path).toLocal8Bit().constData(), O_RDONLY);
        // The lock is a shared one and does not stop other programs by itself; it is the sign by
        // which the cleaner on the simulated PC takes the file to be in use.
        if (fd >= 0) ::flock(fd, LOCK_SH);
    }
    // Closing the descriptor also gives up the lock, so the file counts as in use for exactly as
    // long as this object exists.
    ~InUse() {
        if (fd >= 0) ::close(fd);
    }
    // Stays -1 when the file could not be opened. The test checks it first, because without a held
    // file its count of locked files would mean nothing.
    int fd = -1;
};

} // namespace

// init and cleanup run around every data row, so a row may delete files, plant links or change the
// registry without putting anything back. The _data slots run before init, when no simulated PC
// exists yet, which is why they spell out their paths.
class TestToolboxReaders : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    // One entry per name in ENV_NAMES, at the same index. An empty optional records that the
    // variable was not set, which is different from being set to an empty text.
    QList<std::optional<std::string>> m_saved_env;

    // Takes raw bytes and not a JSON object, so a test can also write text that is no JSON at all.
    void write_adapters(const QByteArray& json) {
        QFile f(m_pc->file("adapters.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }

private slots:
    void init() {
        // The simulated PC is built before the variables are read, so the values saved are those
        // in force while it exists.
        m_pc = std::make_unique<testing::TempMachine>();
        m_saved_env.clear();
        for (const QString& name : ENV_NAMES)
            m_saved_env.append(platform::env(name.toStdString()));
    }
    void cleanup() {
        // The variables are restored while the simulated PC still exists, the reverse of the order
        // in init. An empty optional unsets the variable again.
        for (int i = 0; i < ENV_NAMES.size(); ++i)
            platform::set_env(ENV_NAMES[i].toStdString(), m_saved_env[i]);
        m_pc.reset();
    }

    void the_tables() {
        QCOMPARE(NIC_PROPERTIES.size(), 16);
        int enabled = 0;
        for (const NicProperty& p : NIC_PROPERTIES) {
            // Receive-side scaling is the one property whose best value is 1; all the others are
            // to be switched off. The count after the loop makes sure that exactly one entry took
            // this branch.
            if (p.best == "1") {
                QCOMPARE(p.keyword, QString("*RSS"));
                QCOMPARE(p.best_label, QString("Enabled"));
                ++enabled;
            } else {
                QCOMPARE(p.best, QString("0"));
                QCOMPARE(p.best_label, QString("Disabled"));
            }
        }
        QCOMPARE(enabled, 1);
        QCOMPARE(NIC_PROPERTIES.first().keyword, QString("*InterruptModeration"));
        QCOMPARE(NIC_PROPERTIES.last().keyword, QString("ULPMode"));
        QCOMPARE(XBOX_SERVICES.size(), 6);
        QCOMPARE(UPDATE_SERVICES.size(), 6);
        QCOMPARE(UPDATE_SERVICES[3], ServicePair("cryptsvc", "Automatic"));
        QCOMPARE(VALORANT_SERVICES, QList<ServicePair>({{"vgc", "Manual"}}));
    }

    void reads_the_adapters_of_the_simulated_pc() {
        // Must come before adapters(), because the end of this test inspects the recorded calls.
        m_pc->record_powershell();
        const QList<Adapter> list = adapters();
        // The virtual switch is no hardware: left out.
        QCOMPARE(list.size(), 2);
        const Adapter& eth = list[0];
        QCOMPARE(eth.name, QString("Ethernet"));
        QCOMPARE(eth.description, QString("Intel(R) Ethernet Controller I225-V"));
        QCOMPARE(eth.status, QString("Up"));
        QCOMPARE(eth.speed, QString("1 Gbps"));
        QCOMPARE(eth.properties.size(), 10);
        QStringList tuned;
        // Each property is written as keyword=value>want, with an exclamation mark when it already
        // has the best value: *RSS=1>1! needs no change, *FlowControl=3>0 does.
        for (const TunedProperty& t : eth.tuned)
            tuned << t.keyword + "=" + t.value + ">" + t.want + (t.already ? "!" : "");
        // Table order, only what the driver has; *JumboPacket and *SpeedDuplex are not tuned.
        QCOMPARE(tuned,
                 QStringList({"*InterruptModeration=1>0", "*EEE=1>0", "*FlowControl=3>0", "*RSS=1>1!",
                              "*LsoV2IPv4=1>0", "*LsoV2IPv6=1>0", "*PMARPOffload=1>0", "ULPMode=1>0"}));
        // Index 2 is *FlowControl. The driver's own wording of the value 3 is kept beside the
        // number, while the name comes from the Toolbox's table.
        QCOMPARE(eth.tuned[2].shown, QString("Rx & Tx Enabled"));
        QCOMPARE(eth.tuned[2].name, QString("Flow control"));
        QCOMPARE(list[1].name, QString("Wi-Fi"));
        // An adapter whose driver reports no properties stays in the list with two empty lists
        // instead of being dropped.
        QVERIFY(list[1].properties.isEmpty());
        QVERIFY(list[1].tuned.isEmpty());
        // One PowerShell call: -NoProfile -ExecutionPolicy Bypass -Command and the script.
        const auto calls = m_pc->powershell_calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0]["args"].toArray().toVariantList(),
                 QVariantList({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", ADAPTER_SCRIPT}));
    }

    void parses_what_powershell_prints_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("want"); // name: keyword=value>want per tuned property
        // PowerShell writes a single result as a bare object and not as a list of one, so the
        // parser has to accept both forms at the top level.
        QTest::newRow("one adapter is an object, one property a list of one")
            << QByteArray(R"({"name":"Ethernet","properties":[{"keyword":"*EEE","value":"0"}]})")
            << QStringList{"Ethernet: *EEE=0>0!"};
        // Values are compared as text: 00 is not 0, so the property counts as still to be changed.
        // In the same row *RSS at 0 has to become 1, the opposite direction from the others.
        QTest::newRow("another way of writing the same number is not the best value")
            << QByteArray(R"([{"name":"A","properties":[{"keyword":"*EEE","value":"00"},)"
                          R"({"keyword":"*RSS","value":"0"}]}])")
            << QStringList{"A: *EEE=00>0 *RSS=0>1"};
        // Both adapters are kept, one with a property outside the table and one without any
        // property list; neither has something to tune.
        QTest::newRow("a driver with none of the sixteen")
            << QByteArray(
                   R"([{"name":"A","properties":[{"keyword":"*JumboPacket","value":"9014"}]},{"name":"B"}])")
            << QStringList{"A:", "B:"};
        // The output is parsed as a whole. No search for the start of the JSON takes place, so one
        // line of other text costs the entire list.
        QTest::newRow("a warning among the output is no JSON")
            << QByteArray("WARNING: something\r\n[{\"name\":\"A\"}]") << QStringList{};
        QTest::newRow("nothing") << QByteArray("") << QStringList{};
        QTest::newRow("null") << QByteArray("null") << QStringList{};
    }
    void parses_what_powershell_prints() {
        QFETCH(QByteArray, output);
        QStringList got;
        // The parser gets its text directly, without the simulated PowerShell, which allows output
        // that the simulated PC would not print.
        for (const Adapter& a : _parse_adapters(output)) {
            QString line = a.name + ":";
            for (const TunedProperty& t : a.tuned)
                line += " " + t.keyword + "=" + t.value + ">" + t.want + (t.already ? "!" : "");
            got << line;
        }
        QTEST(got, "want");
    }

    void no_adapters_when_powershell_gives_nothing_readable() {
        // The first text makes the call fail, the second is a valid answer without adapters. Both
        // end as an empty list, so a caller cannot tell them apart.
        write_adapters("not json");
        QVERIFY(adapters().isEmpty());
        write_adapters(R"({"adapters":[]})");
        QVERIFY(adapters().isEmpty());
    }

    void builds_the_change_entries() {
        // The property's own value is 1 but the entry below is built with 0: the value handed to
        // nic_entry is the one that must be written, not the one in the property.
        const TunedProperty eee{"*EEE", "Energy Efficient Ethernet", "", "1", "Enabled", "0", "Disabled",
                                false};
        // The comparison is made on bytes, so the order of the keys and the absence of spaces are
        // part of what is checked.
        QCOMPARE(nic_entry("Ethernet", eee, "0").to_json(),
                 QByteArray(R"({"type":"nic","what":"Ethernet: Energy Efficient Ethernet",)"
                            R"("adapter":"Ethernet","keyword":"*EEE","value":"0"})"));
        QCOMPARE(dns_entry("Wi-Fi", {"1.1.1.1", "1.0.0.1"}).to_json(),
                 QByteArray(R"({"type":"dns","what":"Wi-Fi: DNS servers","adapter":"Wi-Fi",)"
                            R"("servers":["1.1.1.1","1.0.0.1"]})"));
        const QList<ChangeEntry> update = service_entries(UPDATE_SERVICES, "Windows Update repair");
        QCOMPARE(update.size(), 6);
        // The raw string uses x as its delimiter because the text contains a closing bracket
        // directly followed by a quotation mark, which would end a plain raw string early.
        QCOMPARE(
            update[3].to_json(),
            QByteArray(R"x({"type":"service","what":"cryptsvc: back to Automatic (Windows Update repair)",)x"
                       R"x("name":"cryptsvc","startup":"Automatic"})x"));
    }

    void the_locations_follow_the_environment_data() {
        QTest::addColumn<QString>("name");  // the variable
        QTest::addColumn<QString>("value"); // "<unset>" for unset
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("paths");
        // Unset and empty are treated differently: an unset TEMP falls back to a folder under
        // Windows, while an empty or relative value, as in the next two rows, leaves the location
        // without a path.
        QTest::newRow("TEMP unset: Windows' own temp folder") << "TEMP"
                                                              << "<unset>"
                                                              << "temp" << QStringList{"C:\\Windows\\Temp"};
        QTest::newRow("TEMP relative: left out") << "TEMP"
                                                 << "Temp"
                                                 << "temp" << QStringList{};
        QTest::newRow("TEMP empty: left out") << "TEMP"
                                              << ""
                                              << "temp" << QStringList{};
        QTest::newRow("SystemRoot unset: C:\\Windows")
            << "SystemRoot"
            << "<unset>"
            << "wu" << QStringList{"C:\\Windows\\SoftwareDistribution\\Download"};
        QTest::newRow("LOCALAPPDATA unset: no shader caches") << "LOCALAPPDATA"
                                                              << "<unset>"
                                                              << "shaders" << QStringList{};
        // Crash dumps collect folders from several bases. When one base is missing only its folder
        // drops out, here the one under LOCALAPPDATA, and the three others stay.
        QTest::newRow("LOCALAPPDATA unset: crash dumps keep the others")
            << "LOCALAPPDATA"
            << "<unset>"
            << "dumps"
            << QStringList{"C:\\Windows\\Minidump", "C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportQueue",
                           "C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportArchive"};
        QTest::newRow("ProgramData relative: Delivery Optimization keeps the Windows folder")
            << "ProgramData"
            << "ProgramData"
            << "do" << QStringList{"C:\\Windows\\SoftwareDistribution\\DeliveryOptimization"};
    }
    void the_locations_follow_the_environment() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, key);
        // The marker text becomes an empty optional, which removes the variable; any other text,
        // the empty one included, is set as it is.
        platform::set_env(name.toStdString(), value == "<unset>"
                                                  ? std::nullopt
                                                  : std::optional<std::string>(value.toStdString()));
        for (const Cleaner& c : cleaners())
            if (c.key == key) QTEST(c.paths, "paths");
        // The number of locations stays at six even when a variable leaves one of them without a
        // path, so an entry is emptied but not removed.
        QCOMPARE(cleaners().size(), 6);
    }

    void measures_the_caches_of_the_simulated_pc() {
        const QList<LocationSize> all = cleaner_sizes();
        QStringList keys;
        for (const LocationSize& l : all)
            keys << l.key;
        QCOMPARE(keys, QStringList({"temp", "wintemp", "wu", "do", "dumps", "shaders"}));
        // Each pair holds the bytes and then the number of files. These are the contents every
        // simulated PC starts with, and other tests here use the same figures as their base.
        const QList<QPair<QString, QPair<qint64, qint64>>> want = {
            {"temp", {129900, 5}}, {"wintemp", {28300, 2}}, {"wu", {98100, 2}},
            {"do", {56000, 2}},    {"dumps", {66500, 4}},   {"shaders", {147000, 4}},
        };
        for (const auto& [key, figures] : want) {
            const LocationSize* l = find(all, key);
            QVERIFY(l);
            QCOMPARE(l->bytes, figures.first);
            QCOMPARE(l->files, figures.second);
            QVERIFY(!l->capped);
        }
        // The shader caches carry a warning and the temp folder does not.
        QVERIFY(find(all, "shaders")->warn);
        QVERIFY(!find(all, "temp")->warn);
        // Missing folders measure as empty.
        QVERIFY(remove_path("C:\\Windows\\Minidump"));
        // The folder removed held 30000 of the 66500 bytes. The list here is a temporary that
        // lives until the end of the statement, so the pointer from find is still valid when it is
        // read; a pointer kept longer needs a named list.
        QCOMPARE(find(cleaner_sizes(), "dumps")->bytes, 66500 - 30000);
    }

    void a_spent_budget_caps_the_count_after_a_folder() {
        put(env("TEMP") + "\\Second\\x.tmp", 1000);
        put(env("TEMP") + "\\Third\\y.tmp", 1000);
        // A budget of 0 is used up before the walk begins, which makes the cut-off independent of
        // how fast the machine is.
        const QList<LocationSize> measured = cleaner_sizes(0);
        const LocationSize* temp = find(measured, "temp");
        QVERIFY(temp->capped);
        // The three files at the top count, then the first folder walked: a floor of the seven.
        QVERIFY2(temp->files >= 4 && temp->files < 7, qPrintable(QString::number(temp->files)));
        // The three files at the top are 4200 + 12800 + 900 bytes. Whichever folder is walked
        // first adds at least the 1000 bytes of the files written above, so the floor is 18900.
        QVERIFY(temp->bytes >= 4200 + 12800 + 900 + 1000);
        QVERIFY(!find(cleaner_sizes(), "temp")->capped);
        // With the normal budget the count is complete: the five files the PC starts with and the
        // two added here.
        QCOMPARE(find(cleaner_sizes(), "temp")->files, 7);
    }

    void cleans_the_ticked_locations_and_reports_what_it_really_freed() {
        const QString temp = env("TEMP");
        put(temp + "\\nested\\a\\b\\c\\leftover.tmp", 1000);
        QVERIFY(make_dirs(temp + "\\empty\\deeper\\still"));
        put(temp + "\\GameLauncher\\patch\\in-use.tmp", 777);
        // The lock has to be in place before clean runs, and held stays in scope to the end of the
        // test so that the file is still in use during the last measurement.
        InUse held(temp + "\\GameLauncher\\patch\\in-use.tmp");
        QVERIFY(held.fd >= 0);
        const QByteArray before = read_bytes("C:\\Windows\\Temp\\MpCmdRun.log").value_or("");

        // The two keys are given in another order than the locations have; the totals below do not
        // depend on it.
        const CleanResult r = clean({"dumps", "temp"});
        // 129900 and 1000 bytes from temp and 66500 from the dumps make 197400. The 777 bytes of
        // the file in use are left out, so the figure tells what was deleted and not what was
        // measured.
        QCOMPARE(r.freed, 129900 + 1000 + 66500);
        // Files alone are counted, ten of them. The emptied folders under nested and empty
        // disappear too but add nothing.
        QCOMPARE(r.removed, 5 + 1 + 4);
        QCOMPARE(r.locked, 1);
        // The locations' own folders stay; emptied folders below them go; the one in use stays
        // with its folder.
        QVERIFY(is_dir(temp));
        QVERIFY(!exists(temp + "\\nested"));
        QVERIFY(!exists(temp + "\\empty"));
        QVERIFY(exists(temp + "\\GameLauncher\\patch\\in-use.tmp"));
        QVERIFY(!exists(temp + "\\GameLauncher\\update_cache.bin"));
        QVERIFY(is_dir(local() + "\\CrashDumps"));
        QVERIFY(is_dir("C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportQueue"));
        QCOMPARE(list_dir("C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportQueue"), QStringList());
        // What was not ticked is untouched.
        QCOMPARE(read_bytes("C:\\Windows\\Temp\\MpCmdRun.log").value_or("x"), before);
        QCOMPARE(find(cleaner_sizes(), "shaders")->bytes, 147000);
        // What remains in temp is exactly the file in use, so everything else in it was reached.
        QCOMPARE(find(cleaner_sizes(), "temp")->bytes, 777);
    }

    void links_pointing_outside_are_neither_measured_nor_cleaned_through() {
        const QString temp = env("TEMP");
        const QString docs = env("USERPROFILE") + "\\Documents";
        put(docs + "\\saves\\slot1.sav", 5000);
        put(docs + "\\notes.txt", 300);
        std::error_code ec;
        // The three links cover a folder link at the top of temp, one in a folder below it, and a
        // link to a single file. Following any of them would add the 5000 or 300 bytes of
        // Documents to the figures checked below.
        fs::create_directory_symlink(host_path(docs).toStdString(),
                                     host_path(temp + "\\docs_link").toStdString(), ec);
        QVERIFY2(!ec, ec.message().c_str());
        fs::create_directory_symlink(host_path(docs + "\\saves").toStdString(),
                                     host_path(temp + "\\GameLauncher\\saves_link").toStdString(), ec);
        fs::create_symlink(host_path(docs + "\\notes.txt").toStdString(),
                           host_path(temp + "\\notes_link.txt").toStdString(), ec);
        QVERIFY(!ec);
        const QList<LocationSize> measured = cleaner_sizes();
        const LocationSize* m = find(measured, "temp");
        // The figures are those of temp without any link, so a link counts neither with its
        // target's size nor as a file.
        QCOMPARE(m->bytes, 129900);
        QCOMPARE(m->files, 5);
        const CleanResult r = clean({"temp"});
        QCOMPARE(r.freed, 129900);
        QCOMPARE(r.removed, 5);
        // The links stay behind, but a link left in place is not reported as a file in use.
        QCOMPARE(r.locked, 0);
        QCOMPARE(read_bytes(docs + "\\saves\\slot1.sav").value_or("").size(), 5000);
        QCOMPARE(read_bytes(docs + "\\notes.txt").value_or("").size(), 300);
        QVERIFY(fs::is_symlink(host_path(temp + "\\docs_link").toStdString()));
        QVERIFY(fs::is_symlink(host_path(temp + "\\GameLauncher\\saves_link").toStdString()));
        QVERIFY(fs::is_symlink(host_path(temp + "\\notes_link.txt").toStdString()));
    }

    void refuses_folders_it_must_never_empty_data() {
        QTest::addColumn<QString>("variable"); // the base variable set; empty for none
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("link");    // a folder made a link (before the variable is read)
        QTest::addColumn<QString>("link_to"); // where it points
        QTest::addColumn<QString>("key");     // the location looked at
        QTest::addColumn<QString>("canary");  // a file that must stay
        QTest::addColumn<QString>("refused"); // the folder the location names as refused
        const QString sys = "C:\\Windows\\System32", local = "C:\\Users\\Player\\AppData\\Local";
        const QString docs = "C:\\Users\\Player\\Documents";
        // Most rows differ in the value of TEMP and the file to protect. The value is also the
        // expected entry in the refused list, so a folder is reported in the spelling it was given
        // and not in a tidied one.
        auto temp = [](const char* row, const QString& value, const QString& canary) {
            QTest::newRow(row) << "TEMP" << value << ""
                               << ""
                               << "temp" << canary << value;
        };
        temp("System32", sys, sys + "\\canary.dll");
        // The rows from here to SysWOW64 name the same few folders in other ways: case, slashes,
        // trailing separators and dots. A comparison of the plain texts would let them through.
        temp("System32 in lower case with a trailing separator", "c:\\windows\\system32\\",
             sys + "\\canary.dll");
        temp("System32 with forward slashes", "C:/Windows/System32/", sys + "\\canary.dll");
        temp("System32 through dots", "C:\\Windows\\Temp\\..\\System32", sys + "\\canary.dll");
        temp("System32's drivers", sys + "\\drivers", sys + "\\drivers\\canary.sys");
        temp("SysWOW64 in upper case", "C:\\WINDOWS\\SYSWOW64", "C:\\Windows\\SysWOW64\\canary.dll");
        temp("SysWOW64 with two trailing separators", "C:\\Windows\\SysWOW64\\\\",
             "C:\\Windows\\SysWOW64\\canary.dll");
        temp("the Windows folder", "C:\\Windows", "C:\\Windows\\canary.txt");
        temp("the Windows folder through dots", "C:\\Windows\\Temp\\..", "C:\\Windows\\canary.txt");
        temp("Documents", docs, docs + "\\essay.docx");
        temp("inside Documents", docs + "\\Temp", docs + "\\Temp\\essay.docx");
        temp("Saved Games", "C:\\Users\\Player\\Saved Games", "C:\\Users\\Player\\Saved Games\\slot.sav");
        temp("LOCALAPPDATA itself", local, local + "\\canary.txt");
        temp("APPDATA itself", "C:\\Users\\Player\\AppData\\Roaming",
             "C:\\Users\\Player\\AppData\\Roaming\\canary.txt");
        temp("ProgramData itself", "C:\\ProgramData", "C:\\ProgramData\\canary.txt");
        temp("the user's profile", "C:\\Users\\Player", "C:\\Users\\Player\\canary.txt");
        // The profile lies below this folder, so emptying it would empty the profile. The check
        // therefore has to look at what a folder contains, not just at where it lies.
        temp("a folder holding the profile", "C:\\Users", "C:\\Users\\canary.txt");
        temp("a drive root", "C:\\", "C:\\canary.txt");
        temp("another drive's root", "D:\\", "D:\\canary.txt");
        temp("Program Files", "C:\\Program Files", "C:\\Program Files\\canary.txt");
        temp("Program Files (x86)", "C:\\Program Files (x86)", "C:\\Program Files (x86)\\canary.txt");
        temp("inside Program Files", "C:\\Program Files\\Foo", "C:\\Program Files\\Foo\\canary.txt");
        // The path itself lies in a harmless place under LOCALAPPDATA; the refusal has to come
        // from where the link leads, while the report still names the link.
        QTest::newRow("a link to the Windows folder as TEMP")
            << "TEMP" << local + "\\WindowsLink" << local + "\\WindowsLink"
            << "C:\\Windows"
            << "temp"
            << "C:\\Windows\\canary.txt" << local + "\\WindowsLink";
        QTest::newRow("a link to System32 as TEMP")
            << "TEMP" << local + "\\SysLink" << local + "\\SysLink" << sys << "temp" << sys + "\\canary.dll"
            << local + "\\SysLink";
        // Here the base is moved, not the cleaned folder: with SystemRoot at System32 the location
        // becomes System32\Temp, which has the usual name but lies in a protected place.
        QTest::newRow("Windows' temp folder under System32")
            << "SystemRoot" << sys << ""
            << ""
            << "wintemp" << sys + "\\Temp\\canary.tmp" << sys + "\\Temp";
        QTest::newRow("shader caches under System32")
            << "LOCALAPPDATA" << sys << ""
            << ""
            << "shaders" << sys + "\\D3DSCache\\canary.bin" << sys + "\\D3DSCache";
        QTest::newRow("a shader cache that is a link to System32")
            << ""
            << "" << local + "\\D3DSCache" << sys << "shaders" << sys + "\\canary.dll"
            << local + "\\D3DSCache";
        QTest::newRow("a crash-dump folder that is a link to System32")
            << ""
            << "" << local + "\\CrashDumps" << sys << "dumps" << sys + "\\canary.dll"
            << local + "\\CrashDumps";
        QTest::newRow("a shader cache that is a link to Documents")
            << ""
            << "" << local + "\\NVIDIA\\DXCache" << docs << "shaders" << docs + "\\essay.docx"
            << local + "\\NVIDIA\\DXCache";
        // The cleaned folder is no link itself; its parent is. The path has to be resolved over
        // its whole length, since looking at the last part alone would miss this.
        QTest::newRow("a link to System32 on the way to a shader cache")
            << ""
            << "" << local + "\\NVIDIA" << sys << "shaders" << sys + "\\DXCache\\canary.bin"
            << local + "\\NVIDIA\\DXCache";
    }
    void refuses_folders_it_must_never_empty() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, link);
        QFETCH(QString, link_to);
        QFETCH(QString, key);
        QFETCH(QString, canary);
        QFETCH(QString, refused);
        const QByteArray precious(1234, 'c');
        // Written before any link is planted, through the real path, so that the target of the
        // link already exists and holds something to lose.
        QVERIFY(write_bytes(canary, precious, false));
        // The cache areas of the location as the simulated PC has them, and what they hold.
        QStringList areas;
        // Read before the variable changes, so these are the unmoved folders of the location even
        // in rows that point the base elsewhere.
        for (const Cleaner& c : cleaners())
            if (c.key == key) areas = c.paths;
        const qint64 full = find(cleaner_sizes(), key)->bytes;
        qint64 gone = 0;
        if (!link.isEmpty()) {
            if (exists(link)) {
                // A folder about to be replaced by a link takes its contents out of the location,
                // so its size is noted here and subtracted from the expected total. The deadline
                // one hour away keeps the count from being cut short.
                gone =
                    qint64(platform::measure_contents(link.toStdString(), std::chrono::steady_clock::now() +
                                                                              std::chrono::hours(1))
                               .bytes);
                QVERIFY(remove_path(link));
            }
            QVERIFY(make_dirs(path_parent(link)));
            QVERIFY(QFile::link(host_path(link_to), host_path(link)));
        }
        // Set after the link exists, so no code can see a TEMP that points to a missing folder.
        if (!variable.isEmpty()) platform::set_env(variable.toStdString(), value.toStdString());
        // Taken once the link and the variable are in place; a difference in the second tree can
        // then come only from the calls under test.
        const QMap<QString, QString> before = testing::drive_tree(areas);

        QVERIFY(!cleanable(refused).has_value());
        const QList<LocationSize> measured = cleaner_sizes();
        const LocationSize* m = find(measured, key);
        QVERIFY2(m->refused.contains(refused), qPrintable(m->refused.join(", ")));
        // Only what the real cache areas hold is counted: nothing of a base moved elsewhere, and
        // nothing behind a location folder that is a link.
        QCOMPARE(m->bytes, variable.isEmpty() ? full - gone : qint64(0));
        const CleanResult r = clean({key});
        // Clean has to apply the same refusals as the measurement. If it freed more than was
        // measured, it went into a folder that cleaner_sizes had left out.
        QCOMPARE(r.freed, m->bytes);
        QCOMPARE(read_bytes(canary).value_or(""), precious);
        const QMap<QString, QString> after = testing::drive_tree(areas);
        QVERIFY2(after == before, qPrintable(testing::tree_changes(before, after)));
        // A real cache folder is still fine.
        QVERIFY(cleanable("C:\\Windows\\Temp").has_value());
    }

    void never_cleans_the_programs_own_folder() {
        // Refused without deleting anything: it is only looked at and measured.
        QVERIFY(!cleanable(app_dir()).has_value());
        // Folders below the program's own are refused as well, not just the folder itself.
        QVERIFY(!cleanable(path_join(app_dir(), "src")).has_value());
        platform::set_env("TEMP", app_dir().toStdString());
        const QList<LocationSize> measured = cleaner_sizes();
        const LocationSize* m = find(measured, "temp");
        QCOMPARE(m->bytes, 0);
        QCOMPARE(m->refused, QStringList{app_dir()});
        // A temporary tree of this test's own with a link to the program's folder in it: cleaned,
        // the link stays and nothing behind it is touched.
        const QString tree = env("USERPROFILE") + "\\AppData\\Local\\Temp\\own_tree";
        put(tree + "\\junk\\a.tmp", 500);
        QVERIFY(QFile::link(host_path(app_dir()), host_path(tree + "\\program")));
        const QByteArray lists = read_bytes(path_join(app_dir(), "CMakeLists.txt")).value_or("");
        // Were the file missing, both reads would give the same empty value and the last
        // comparison would pass without proving anything.
        QVERIFY(!lists.isEmpty());
        platform::set_env("TEMP", tree.toStdString());
        const CleanResult r = clean({"temp"});
        // 500 bytes and one file are the contents of junk alone. A count above that would mean the
        // walk had passed through the link.
        QCOMPARE(r.freed, 500);
        QCOMPARE(r.removed, 1);
        QVERIFY(QFileInfo(host_path(tree + "\\program")).isSymLink());
        QCOMPARE(read_bytes(path_join(app_dir(), "CMakeLists.txt")).value_or(""), lists);
    }

    void flushes_the_dns_cache_through_ipconfig() {
        auto [ok, text] = flush_dns();
        QVERIFY2(ok, qPrintable(text));
        QVERIFY(text.contains("Successfully flushed the DNS Resolver Cache."));
        // The simulated ipconfig counts its flushes in this file, so the success is confirmed by
        // what the PC recorded and not just by the printed text.
        QCOMPARE(testing::read_obj(win_path(m_pc->file("network.json")))["dns_flushes"].toInt(), 1);
        // With the DNS Client service stopped Windows cannot flush it.
        QVERIFY(write_bytes(
            win_path(m_pc->file("services.json")),
            R"({"services":[{"name":"Dnscache","state":"Stopped","start_type":"Automatic"}]})", false));
        // The failure comes back as false together with the program's own message, so the user can
        // be shown the reason.
        auto [failed, why] = flush_dns();
        QVERIFY(!failed);
        QVERIFY2(why.contains("Could not flush the DNS Resolver Cache"), qPrintable(why));
    }

    void resets_winsock_through_netsh_with_administrator_rights_only() {
        auto [refused, why] = winsock_reset();
        QVERIFY(!refused);
        QVERIFY2(why.contains("requires elevation"), qPrintable(why));
        // The simulated PC starts without administrator rights, which is what the first call
        // relied on.
        QVERIFY(m_pc->edit([](QJsonObject& o) { o["admin"] = true; }));
        auto [ok, text] = winsock_reset();
        QVERIFY2(ok, qPrintable(text));
        QVERIFY(text.contains("reset the Winsock Catalog"));
        // One reset and not two: the refused call printed its message without changing anything.
        QCOMPARE(testing::read_obj(win_path(m_pc->file("network.json")))["winsock_resets"].toInt(), 1);
    }

    void reads_the_security_state_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("secure_boot");
        QTest::addColumn<bool>("tpm");
        QTest::addColumn<bool>("hvci");
        QTest::addColumn<QString>("cfg");
        // The parts stand for Secure Boot, the TPM, Memory Integrity and CFG, in this order. The
        // last one is passed on as text, the others become yes or no.
        QTest::newRow("all on") << "True|True|1|ON" << true << true << true << "ON";
        // Spaces around a part are ignored, and a part may be a list in which a single yes word is
        // enough: notset,on counts as on.
        QTest::newRow("the other yes words") << " on |notset,on|1|NOTSET" << true << true << true << "NOTSET";
        QTest::newRow("enable and 1") << "Enable|1| 1 |OFF" << true << true << true << "OFF";
        // The third part is a number, so the word True does not switch it on, although it does for
        // the first two.
        QTest::newRow("Memory Integrity only as 1") << "False|False|True|" << false << false << false << "";
        QTest::newRow("no value") << "|||" << false << false << false << "";
        // Parts that are missing read as off or empty, so a short line cannot report a protection
        // that was not confirmed.
        QTest::newRow("fewer parts") << "True" << true << false << false << "";
        QTest::newRow("only the first line")
            << "False|True|0|ON\r\nTrue|True|1|OFF" << false << true << false << "ON";
        // The text contains no separator, so all of it falls into the first part, where it is no
        // yes word.
        QTest::newRow("a failure's text")
            << "powershell.exe did not finish within 60 seconds" << false << false << false << "";
    }
    void reads_the_security_state() {
        QFETCH(QString, line);
        const SecurityState s = _parse_security(line);
        QTEST(s.secure_boot, "secure_boot");
        QTEST(s.tpm, "tpm");
        QTEST(s.memory_integrity, "hvci");
        QTEST(s.cfg, "cfg");
    }

    void reads_the_security_state_of_the_simulated_pc() {
        const QString key = "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\"
                            "HypervisorEnforcedCodeIntegrity";
        SecurityState s = security_state();
        QVERIFY(s.secure_boot);
        QVERIFY(s.tpm);
        QVERIFY(s.memory_integrity);
        QCOMPARE(s.cfg, QString("NOTSET"));
        // Memory Integrity is read from this registry value, while Secure Boot, the TPM and CFG
        // come from the hardware entry edited below. Removing the value therefore has to change
        // that one answer.
        QVERIFY(platform::reg_delete_value(platform::RegHive::LocalMachine, key.toStdString(), "Enabled"));
        QVERIFY(!security_state().memory_integrity); // no value: off
        QVERIFY(m_pc->edit([](QJsonObject& o) {
            o["hardware"] = QJsonObject{{"secure_boot", false}, {"tpm", true}, {"cfg", "ON"}};
        }));
        // Put back to 1 so that the second full reading differs from the first in Secure Boot and
        // CFG alone.
        QVERIFY(platform::reg_write(platform::RegHive::LocalMachine, key.toStdString(), "Enabled",
                                    platform::RegValue::dword(1)));
        s = security_state();
        QVERIFY(!s.secure_boot);
        QVERIFY(s.tpm);
        QVERIFY(s.memory_integrity);
        QCOMPARE(s.cfg, QString("ON"));
    }
};

// No window is needed, so the program runs without a display. The include below brings in the
// generated code for the class, which has no header of its own.
QTEST_GUILESS_MAIN(TestToolboxReaders)
#include "tst_toolbox_readers.moc"
