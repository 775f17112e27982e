// System monitor, GPU readers, system facts and number formats on a simulated PC whose load
// figures are this machine's real ones.
#include "app/shared.h"
#include "app/stats.h"
#include "platform/gpu.h"
#include "platform/pacing.h"
#include "platform/process.h"
#include "platform/procstat.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/sim/store.h"
#include "platform/sysstat.h"
#include "testlib/testlib.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;

namespace {

// Sets up a simulated PC for most tests, changes its registry, files or machine.json, and reads
// the result back through system_info, a GPU reader or SystemMonitor. The monitor works along two
// paths: take_sample emits sample at once on the calling thread, while read_load works in the
// background and emits load later through the event loop, with loading() true in between. Tests
// therefore read samples straight away but have to wait for loads. The format and engine tables
// need no simulated PC and call their functions directly.
const char* const DISPLAY =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
const char* const NT = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The whole wildcard path is one key under "pdh" in machine.json, holding the list of all
// instances.
const char* const GPU_COUNTER = "\\GPU Engine(*)\\Utilization Percentage";

// Replaces one top-level key of machine.json and leaves the others as they are.
void set_machine(const char* key, const nlohmann::json& value) {
    platform::sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc[key] = value;
        return nlohmann::json();
    });
}

// The stand-in NVIDIA library built with the tests, put where the driver installs it.
void install_fake_nvml(const QString& windows_path) {
    QFile lib(testing::bin_dir() + "/tests/fake_nvml.so");
    QVERIFY2(lib.open(QIODevice::ReadOnly), qPrintable(lib.fileName()));
    QVERIFY(write_bytes(windows_path, lib.readAll(), false));
}

// Replaces the whole instance list. An empty array is not the same as never calling this: the
// counter then exists but has no instances, while a new simulated PC has no such counter at all.
void set_gpu_counter(const nlohmann::json& instances) {
    platform::sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc["pdh"][GPU_COUNTER] = instances;
        return nlohmann::json();
    });
}

// The status defaults to 0, a valid reading; the table below passes others to see which values are
// left out.
platform::CounterValue engine(const char* instance, double value, unsigned long status = 0) {
    return {instance, value, status};
}

using Adapters = QList<QPair<QString, RegValue>>;

// Removes every display adapter of the simulated PC and adds the given ones.
void set_adapters(const Adapters& adapters, const QStringList& names = {}) {
    platform::reg_delete_tree(RegHive::LocalMachine, DISPLAY);
    for (qsizetype i = 0; i < adapters.size(); ++i) {
        // Adapters without a given name are numbered by position in four digits, so index 1
        // becomes 0001. The names argument exists to try subkeys that are not numbers.
        QString sub = i < names.size() ? names[i] : QString("%1").arg(i, 4, 10, QChar('0'));
        std::string key = std::string(DISPLAY) + "\\" + sub.toStdString();
        // A null description creates the key without a DriverDesc value, which differs from
        // storing an empty one.
        if (!adapters[i].first.isNull())
            platform::reg_write(RegHive::LocalMachine, key, "DriverDesc",
                                RegValue::sz(adapters[i].first.toStdString()));
        else
            platform::reg_create_key(RegHive::LocalMachine, key);
        // A string value here is the mark from no_memory, so no size is written; qword and binary
        // values are stored as given.
        if (adapters[i].second.type != platform::RegType::String)
            platform::reg_write(RegHive::LocalMachine, key, "HardwareInformation.qwMemorySize",
                                adapters[i].second);
    }
}

// Stands for "no memory value" in an adapter list and is itself never written to the registry.
RegValue no_memory() {
    return RegValue::sz("");
}

// One tick of a monitor timer, as the event loop would deliver it, without waiting for it.
void tick(QTimer* timer) {
    // QTimer::timeout is a private signal that outside code cannot emit, so it is called by name.
    // The direct connection runs the connected slots before this returns, and the timer need not
    // be active.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

// Threads of this process just now.
int thread_count() {
    // Linux keeps one folder per thread here, the main thread and those of libraries included, so
    // only the difference between two counts means something.
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Opens the writing end of a FIFO without waiting: only succeeds while a reader has it open.
int open_writer(const QString& fifo) {
    // With no reader the call fails at once with -1 and errno ENXIO, where a blocking open would
    // wait. The caller closes the descriptor.
    return ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with its own TempMachine
// where it makes one.
class TestStats : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each data row, even a failed one. Without it the "sample" failure
    // set at the end of the System32 row would still be in force for the NVSMI row, which sets
    // nothing itself, and its readings would come back empty.
    void cleanup() { qunsetenv("ZELTO_FAKE_NVML_FAIL"); }

    // ---- Formats

    void fmt_bytes_data() {
        QTest::addColumn<bool>("given");
        QTest::addColumn<double>("bytes");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        const double KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
        QTest::newRow("nothing") << false << 0.0 << 1 << "--";
        QTest::newRow("zero") << true << 0.0 << 1 << "0 B";
        QTest::newRow("1023 bytes stay bytes") << true << 1023.0 << 1 << "1023 B";
        QTest::newRow("1024 bytes are 1 KB") << true << KB << 1 << "1 KB";
        // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding halves
        // up would make the first one 3.
        QTest::newRow("half rounds to even, down") << true << 2.5 * KB << 1 << "2 KB";
        QTest::newRow("half rounds to even, up") << true << 3.5 * KB << 1 << "4 KB";
        // 1048575 bytes is below 1 MB, so it is divided only once, to 1023.999 KB, and then rounds
        // to 1024 without moving up a unit.
        QTest::newRow("unit chosen before rounding") << true << MB - 1 << 1 << "1024 KB";
        QTest::newRow("megabytes whole") << true << 700.4 * MB << 1 << "700 MB";
        // The digits argument takes effect from GB up. The KB and MB rows also pass 1 and still
        // show whole numbers.
        QTest::newRow("gigabytes one decimal") << true << 15.75 * GB << 1 << "15.8 GB";
        QTest::newRow("gigabytes two decimals") << true << 1.5 * GB << 2 << "1.50 GB";
        QTest::newRow("gigabytes no decimals") << true << 1.5 * GB << 0 << "2 GB";
        QTest::newRow("terabytes") << true << 2 * TB << 1 << "2.0 TB";
        QTest::newRow("never past TB") << true << 3000 * TB << 1 << "3000.0 TB";
        // The unit follows the size without its sign; otherwise every negative number would count
        // as small and stay in bytes.
        QTest::newRow("negative") << true << -2048.0 << 1 << "-2 KB";
    }
    void fmt_bytes() {
        QFETCH(bool, given);
        QFETCH(double, bytes);
        QFETCH(int, digits);
        QFETCH(QString, text);
        // The given column decides between a missing value, shown as "--", and a real zero, shown
        // as "0 B". The zelto:: prefix is needed because this slot has the same name and would
        // hide the function.
        QCOMPARE(zelto::fmt_bytes(given ? std::optional<double>(bytes) : std::nullopt, digits), text);
    }

    void fmt_uptime_data() {
        // Time is cut down, not rounded, and at most two units are shown. 59.9 seconds is still
        // 0m, and 90061 seconds, a day, an hour and 61 seconds, loses its minute and reads 1d 1h.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -30.0 << "0m";
        QTest::newRow("59 seconds") << 59.9 << "0m";
        QTest::newRow("a minute") << 60.0 << "1m";
        QTest::newRow("just under an hour") << 3599.0 << "59m";
        QTest::newRow("an hour") << 3600.0 << "1h 0m";
        QTest::newRow("just under a day") << 86399.0 << "23h 59m";
        QTest::newRow("a day, an hour, a minute") << 90061.0 << "1d 1h";
        QTest::newRow("weeks") << 15 * 86400.0 + 7200 << "15d 2h";
    }
    void fmt_uptime() {
        QFETCH(double, seconds);
        QTEST(zelto::fmt_uptime(seconds), "text");
    }

    // ---- GPU readers

    void gpu_engine_utilisation_data() {
        // Values are summed per adapter and engine type, and the largest sum is the result. In the
        // first row the two 3D engines give 20.5 + 30.25 = 50.75, shown as 50.8, which beats the
        // 40 of the copy engine.
        QTest::addColumn<std::vector<platform::CounterValue>>("instances");
        QTest::addColumn<double>("gpu");
        const char* a3d0 = "pid_100_luid_0x00000000_0x0000D1A8_phys_0_eng_0_engtype_3D";
        const char* a3d1 = "pid_200_luid_0x00000000_0x0000D1A8_phys_0_eng_0_engtype_3D";
        const char* acopy = "pid_100_luid_0x00000000_0x0000D1A8_phys_0_eng_1_engtype_Copy";
        const char* b3d = "pid_300_luid_0x00000000_0x0000E2B9_phys_0_eng_0_engtype_3D";
        QTest::newRow("one type summed over engines")
            << std::vector{engine(a3d0, 20.5), engine(a3d1, 30.25), engine(acopy, 40)} << 50.8;
        // The two 3D engines sit on different adapters, so the sums are 10, 12 and 35. Grouping by
        // type alone would give 45.
        QTest::newRow("largest group wins")
            << std::vector{engine(a3d0, 10), engine(acopy, 12), engine(b3d, 35)} << 35.0;
        // 80 + 45 makes 125, which is cut to 100 so the result stays a percentage.
        QTest::newRow("sum above 100 shows 100") << std::vector{engine(a3d0, 80), engine(a3d1, 45)} << 100.0;
        // Names without both an adapter and an engine type are skipped, so the 55 of _Total does
        // not count; what is left is 0, not a missing value.
        QTest::newRow("no name matches")
            << std::vector{engine("_Total", 55), engine("pid_1_eng_0", 10)} << 0.0;
        // Status 1 counts as valid just like 0, so the 10 stays, while the larger 70 is dropped
        // because of its status.
        QTest::newRow("bad status left out")
            << std::vector{engine(a3d0, 10, 1), engine(a3d1, 70, 0xC0000BC6)} << 10.0;
        QTest::newRow("none") << std::vector<platform::CounterValue>{} << 0.0;
    }
    void gpu_engine_utilisation() {
        QFETCH(std::vector<platform::CounterValue>, instances);
        QTEST(zelto::gpu_engine_utilisation(instances), "gpu");
    }

    void no_library_and_no_counter_gives_no_gpu() {
        testing::TempMachine pc;
        QVERIFY(!open_gpu());
        SystemMonitor m;
        QVERIFY(!m.gpu());
        QVERIFY(!m.gpu_name);
        QSignalSpy spy(&m, &SystemMonitor::sample);
        m.take_sample();
        QCOMPARE(spy.count(), 1);
        auto s = spy.first().first().toJsonObject();
        // The GPU keys are absent rather than zero, so a receiver can tell "not measured" from
        // "idle".
        QVERIFY(!s.contains("gpu") && !s.contains("gpu_temp") && !s.contains("gpu_power"));
        // With no name from a reader, system_info falls back to the adapter stored in the
        // registry.
        QCOMPARE(system_info(m.gpu_name)["gpu"].toString(), QString("NVIDIA GeForce RTX 4070")); // registry
    }

    // The error column holds the message the constructor must throw, and an empty one means it
    // must succeed. The "nowhere" row puts a working library in a folder that is not searched, so
    // its presence alone must not be enough.
    void nvml_reader_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QByteArray>("fail");
        QTest::addColumn<QString>("error");
        QTest::newRow("System32") << "C:\\Windows\\System32\\nvml.dll" << QByteArray() << "";
        QTest::newRow("NVSMI") << "C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvml.dll" << QByteArray()
                               << "";
        QTest::newRow("nowhere") << "C:\\Windows\\nvml.dll" << QByteArray() << "nvml.dll not found";
        QTest::newRow("init fails") << "C:\\Windows\\System32\\nvml.dll" << QByteArray("init")
                                    << "nvmlInit failed";
        QTest::newRow("no device") << "C:\\Windows\\System32\\nvml.dll" << QByteArray("device")
                                   << "no NVIDIA GPU";
    }
    void nvml_reader() {
        QFETCH(QString, where);
        QFETCH(QByteArray, fail);
        QFETCH(QString, error);
        testing::TempMachine pc;
        install_fake_nvml(where);
        // Has to be set before the reader is built, since the init and device failures happen
        // inside the constructor.
        if (!fail.isEmpty()) qputenv("ZELTO_FAKE_NVML_FAIL", fail);
        try {
            NvmlGpu gpu;
            // Reached only if nothing was thrown, which is itself the failure for rows that expect
            // an error.
            QVERIFY2(error.isEmpty(), "the reader was built");
            QCOMPARE(gpu.name.value_or(""), QString("NVIDIA GeForce RTX 4070"));
            auto s = gpu.sample();
            QCOMPARE(s["gpu"].toDouble(), 37.0);
            QCOMPARE(s["gpu_temp"].toInt(), 61);
            QCOMPARE(s["gpu_power"].toDouble(), 142.5);
            // Changed under a living reader: the next sample must notice it and return an empty
            // object instead of throwing.
            qputenv("ZELTO_FAKE_NVML_FAIL", "sample");
            QVERIFY(gpu.sample().isEmpty()); // failed calls leave their keys out
        } catch (const std::runtime_error& e) {
            // Also covers the rows that expect success, because a thrown message does not equal
            // their empty error text.
            QCOMPARE(QString(e.what()), error);
        }
    }

    void pdh_reader() {
        testing::TempMachine pc;
        try {
            // A new simulated PC has no GPU counter, so the constructor must throw before QFAIL is
            // reached.
            PdhGpu gpu;
            QFAIL("the counter exists");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QString("GPU Engine counter not available"));
        }
        // Two processes on the same adapter and engine type, so the sample below is 42.0 + 1.5 =
        // 43.5.
        set_gpu_counter(nlohmann::json::array(
            {{{"instance", "pid_1_luid_0x0_0x1_phys_0_eng_0_engtype_3D"}, {"value", 42.0}},
             {{"instance", "pid_2_luid_0x0_0x1_phys_0_eng_0_engtype_3D"}, {"value", 1.5}}}));
        auto reader = open_gpu(); // no NVIDIA library: the counter serves
        QVERIFY(reader);
        QVERIFY(!reader->name);
        QCOMPARE(reader->sample(), QJsonObject({{"gpu", 43.5}}));
        // The same reader sees each change to the counter. No instances at all gives no "gpu" key,
        // while instances of which none match give 0.0, as the last case shows.
        set_gpu_counter(nlohmann::json::array());
        QVERIFY(reader->sample().isEmpty());
        set_gpu_counter(nlohmann::json::array({{{"instance", "_Total"}, {"value", 9.0}}}));
        QCOMPARE(reader->sample(), QJsonObject({{"gpu", 0.0}}));
    }

    void nvidia_library_comes_first() {
        testing::TempMachine pc;
        install_fake_nvml("C:\\Windows\\System32\\nvml.dll");
        // Both sources are present with different figures, so the 37 below can only come from the
        // library; the counter would give 5. It would also give no temperature or power.
        set_gpu_counter(nlohmann::json::array({{{"instance", "luid_0x0_0x1_engtype_3D"}, {"value", 5.0}}}));
        SystemMonitor m;
        QCOMPARE(m.gpu_name.value_or(""), QString("NVIDIA GeForce RTX 4070"));
        QSignalSpy spy(&m, &SystemMonitor::sample);
        m.take_sample();
        auto s = spy.first().first().toJsonObject();
        QCOMPARE(s["gpu"].toDouble(), 37.0);
        QCOMPARE(s["gpu_temp"].toInt(), 61);
        QCOMPARE(s["gpu_power"].toDouble(), 142.5);
    }

    // ---- System facts

    void system_info_of_the_simulated_pc() {
        testing::TempMachine pc;
        auto info = system_info(std::nullopt);
        QCOMPARE(info["os"].toString(), QString("Windows 11 Pro")); // ProductName says Windows 10
        QCOMPARE(info["os_version"].toString(), QString::fromUtf8("23H2 \u00b7 build 22631.4460"));
        QCOMPARE(info["cpu"].toString(), QString("AMD Ryzen 7 7800X3D 8-Core Processor"));
        QCOMPARE(info["board"].toString(), QString("ASUSTeK COMPUTER INC. ROG STRIX B650E-F GAMING WIFI"));
        QCOMPARE(info["gpu"].toString(), QString("NVIDIA GeForce RTX 4070"));
        // This is 12 times 1024 cubed, so 12 GB held exactly in a double.
        QCOMPARE(info["vram"].toDouble(), 12884901888.0);
        // The host's own processor and memory.
        QCOMPARE(info["threads"].toInt(), platform::logical_processors());
        QCOMPARE(info["cores"].toInt(), platform::physical_cores());
        QVERIFY(info["threads"].toInt() >= 1);
        QCOMPARE(info["ram_total"].toDouble(), double(platform::memory_status()->total));
        // A name passed in by the GPU reader wins over the one in the registry.
        QCOMPARE(system_info(QString("Named by the reader"))["gpu"].toString(),
                 QString("Named by the reader"));
    }

    void windows_facts_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("version");
        QTest::newRow("Windows 10 stays 10")
            << "Windows 10 Home"
            << "19045"
            << "22H2"
            << "Windows 10 Home" << QString::fromUtf8("22H2 \u00b7 build 19045.4460");
        // The build number decides between 10 and 11, and only that part of the product name is
        // replaced, so the edition stays. An empty display version also drops the dot that would
        // separate it from the build.
        QTest::newRow("from build 22000 on it is 11") << "Windows 10 Enterprise"
                                                      << "22000"
                                                      << ""
                                                      << "Windows 11 Enterprise"
                                                      << "build 22000.4460";
        // Null strings remove the values altogether. The 4460 after the point is not touched by
        // this test, so it still appears behind a build of 0.
        QTest::newRow("nothing stored") << QString() << QString() << QString() << "Windows"
                                        << "build 0.4460";
    }
    void windows_facts() {
        QFETCH(QString, product);
        QFETCH(QString, build);
        QFETCH(QString, display);
        testing::TempMachine pc;
        // A null string deletes the value and an empty one is written as empty, so a row can test
        // a missing value and a blank one separately.
        auto set = [](const char* name, const QString& v) {
            if (v.isNull())
                platform::reg_delete_value(RegHive::LocalMachine, NT, name);
            else
                platform::reg_write(RegHive::LocalMachine, NT, name, RegValue::sz(v.toStdString()));
        };
        set("ProductName", product);
        set("CurrentBuildNumber", build);
        set("DisplayVersion", display);
        auto info = system_info(std::nullopt);
        QTEST(info["os"].toString(), "os");
        QTEST(info["os_version"].toString(), "version");
    }

    void display_adapter_data() {
        QTest::addColumn<Adapters>("adapters");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("gpu");
        QTest::addColumn<double>("vram"); // 0: none
        const double GB = 1024.0 * 1024 * 1024;
        // Both skipped drivers have at least as much memory as the Radeon, one of them twice as
        // much, so choosing by size alone would fail here.
        QTest::newRow("basic and Parsec drivers never count")
            << Adapters{{"Microsoft Basic Display Adapter", RegValue::qword(16 * GB)},
                        {"Parsec Virtual Display Adapter", RegValue::qword(32 * GB)},
                        {"AMD Radeon RX 7800 XT", RegValue::qword(16 * GB)}}
            << QStringList() << "AMD Radeon RX 7800 XT" << 16 * GB;
        QTest::newRow("most memory wins") << Adapters{{"Intel(R) UHD Graphics 770", RegValue::qword(GB)},
                                                      {"NVIDIA GeForce RTX 4090", RegValue::qword(24 * GB)}}
                                          << QStringList() << "NVIDIA GeForce RTX 4090" << 24 * GB;
        // A later adapter has to have strictly more memory to replace the one already chosen.
        QTest::newRow("tie keeps the first")
            << Adapters{{"First", RegValue::qword(8 * GB)}, {"Second", RegValue::qword(8 * GB)}}
            << QStringList() << "First" << 8 * GB;
        // Nine bytes are stored although the size is read as a 64-bit number, so the extra last
        // byte must not change the expected 6 GB.
        QTest::newRow("memory as binary, little-endian")
            << Adapters{{"Binary", RegValue::binary({0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0xFF})}}
            << QStringList() << "Binary" << 6 * GB;
        // An adapter of unknown size must still be picked when it is the only one, so the search
        // cannot demand more than zero bytes. Its name is reported and its memory is null.
        QTest::newRow("no memory value still wins over none")
            << Adapters{{"No memory", no_memory()}} << QStringList() << "No memory" << 0.0;
        // "Properties" offers 1 GB against 2 bytes and still loses, because subkeys whose names
        // are not digits are passed over.
        QTest::newRow("only digit subkeys")
            << Adapters{{"Not an adapter", RegValue::qword(GB)}, {"Real", RegValue::qword(2)}}
            << QStringList({"Properties", "0001"}) << "Real" << 2.0;
        // Without a description the adapter is skipped completely, so its 1 GB is not reported
        // under the unknown name either.
        QTest::newRow("no description")
            << Adapters{{QString(), RegValue::qword(GB)}} << QStringList() << "Unknown graphics" << 0.0;
        QTest::newRow("no adapters") << Adapters{} << QStringList() << "Unknown graphics" << 0.0;
    }
    void display_adapter() {
        QFETCH(Adapters, adapters);
        QFETCH(QStringList, names);
        QFETCH(double, vram);
        testing::TempMachine pc;
        set_adapters(adapters, names);
        auto info = system_info(std::nullopt);
        QTEST(info["gpu"].toString(), "gpu");
        // A 0 in the table means that vram must be JSON null, not the number zero.
        if (vram > 0)
            QCOMPARE(info["vram"].toDouble(), vram);
        else
            QVERIFY(info["vram"].isNull());
    }

    void unknown_processor_and_board() {
        testing::TempMachine pc;
        platform::reg_delete_tree(RegHive::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor");
        // A maker of nothing but spaces counts as missing. With the product removed as well,
        // nothing remains and the board is "Unknown".
        platform::reg_write(RegHive::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\BIOS",
                            "BaseBoardManufacturer", RegValue::sz("  "));
        platform::reg_delete_value(RegHive::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\BIOS",
                                   "BaseBoardProduct");
        auto info = system_info(std::nullopt);
        QCOMPARE(info["cpu"].toString(), QString("Unknown processor"));
        QCOMPARE(info["board"].toString(), QString("Unknown"));
        platform::reg_write(RegHive::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\BIOS", "BaseBoardProduct",
                            RegValue::sz("B650"));
        // With only the product known it stands alone, without a space in front where the maker
        // would have been.
        QCOMPARE(system_info(std::nullopt)["board"].toString(), QString("B650"));
    }

    void startup_count_adds_the_three_run_keys() {
        testing::TempMachine pc;
        const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
        const std::string run32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
        // Emptied first, so that entries the simulated PC may come with cannot alter the count.
        // The keys are this user's, the machine's and the machine's for 32-bit programs.
        for (auto [hive, key] : {std::pair{RegHive::CurrentUser, run}, std::pair{RegHive::LocalMachine, run},
                                 std::pair{RegHive::LocalMachine, run32}})
            platform::reg_delete_tree(hive, key);
        QCOMPARE(startup_count(), 0); // keys that cannot be opened count 0
        platform::reg_write(RegHive::CurrentUser, run, "Discord", RegValue::sz("C:\\discord.exe"));
        platform::reg_write(RegHive::CurrentUser, run, "Steam", RegValue::sz("C:\\steam.exe"));
        platform::reg_write(RegHive::LocalMachine, run, "SecurityHealth", RegValue::expand_sz("x.exe"));
        platform::reg_write(RegHive::LocalMachine, run32, "Vendor", RegValue::sz("v.exe"));
        // Two entries of the user, one of the machine and one for 32-bit programs make 4. The
        // expandable string counts like the plain ones.
        QCOMPARE(startup_count(), 4);
    }

    // ---- The monitor

    void paces() {
        testing::TempMachine pc;
        SystemMonitor m;
        QVERIFY(!m._t->isActive() && !m._lt->isActive()); // nothing runs until started
        QCOMPARE(m._t->interval(), FAST_MS);
        QCOMPARE(m._lt->interval(), FAST_LOAD_MS);
        // set_idle returns true only when the state really changes, so repeating a call gives
        // false. Both timers take their new intervals together, even while stopped.
        QVERIFY(m.set_idle(true));
        QVERIFY(!m.set_idle(true));
        QCOMPARE(m._t->interval(), IDLE_MS);
        QCOMPARE(m._lt->interval(), IDLE_LOAD_MS);
        QVERIFY(m.set_idle(false));
        QVERIFY(!m.set_idle(false));
        QCOMPARE(m._t->interval(), FAST_MS);
        QCOMPARE(m._lt->interval(), FAST_LOAD_MS);
    }

    void started_monitor_samples_and_loads() {
        testing::TempMachine pc;
        SystemMonitor m;
        QSignalSpy samples(&m, &SystemMonitor::sample);
        QSignalSpy loads(&m, &SystemMonitor::load);
        m.start();
        QVERIFY(m._t->isActive() && m._lt->isActive());
        QVERIFY(samples.wait(5000));
        // QSignalSpy::wait only sees signals that come after it is called. The load may have
        // arrived during the wait for the sample, so the count is looked at first.
        QVERIFY(loads.count() > 0 || loads.wait(10000));
        auto s = samples.first().first().toJsonObject();
        QVERIFY(s["cpu"].toDouble() >= 0 && s["cpu"].toDouble() <= 100);
        QVERIFY(s["ram"].toDouble() > 0 && s["ram"].toDouble() <= 100);
        QCOMPARE(s["ram_total"].toDouble(), double(platform::memory_status()->total));
        QVERIFY(s["ram_used"].toDouble() > 0 && s["ram_used"].toDouble() <= s["ram_total"].toDouble());
        auto l = loads.first().first().toJsonObject();
        QVERIFY(l["processes"].toInt() >= 1);
        QVERIFY(l["uptime"].toDouble() > 0);
        int running = 0;
        for (const auto& svc : platform::list_services())
            running += svc.state == platform::ServiceState::Running;
        // Makes sure the comparison below is not just zero against zero.
        QVERIFY(running > 0);
        QCOMPARE(l["services"].toInt(), running);
        QCOMPARE(l["startup"].toInt(), startup_count());
        auto disk = l["disk"].toObject();
        QCOMPARE(disk["drive"].toString(), QString("C:"));
        QVERIFY(disk["total"].toDouble() > 0);
        QVERIFY(disk["used"].toDouble() <= disk["total"].toDouble());
        QVERIFY(disk["free"].toDouble() <= disk["total"].toDouble());
    }

    void cpu_is_measured_between_samples() {
        testing::TempMachine pc;
        SystemMonitor m;
        QSignalSpy samples(&m, &SystemMonitor::sample);
        for (int i = 0; i < 3; ++i) {
            // Busy work gives each measured interval some length and load; volatile stops the
            // compiler from removing the loop. The result depends on the real machine, so only the
            // range 0 to 100 is checked.
            volatile double spin = 0;
            for (int k = 0; k < 5'000'000; ++k)
                spin = spin + k;
            m.take_sample();
        }
        QCOMPARE(samples.count(), 3);
        for (const auto& args : samples) {
            double cpu = args.first().toJsonObject()["cpu"].toDouble();
            QVERIFY2(cpu >= 0 && cpu <= 100, qPrintable(QString::number(cpu)));
        }
    }

    void one_load_reading_at_a_time() {
        testing::TempMachine pc;
        SystemMonitor m;
        QSignalSpy loads(&m, &SystemMonitor::load);
        m.read_load();
        QVERIFY(m.loading());
        m.read_load(); // while the first still runs: no second reading
        m.read_load();
        QVERIFY(loads.wait(10000));
        QCOMPARE(loads.count(), 1);
        QVERIFY(!m.loading());
        // Here the wait is meant to time out: a second reading wrongly started by the extra calls
        // would report within this time.
        QVERIFY(!loads.wait(300)); // nothing else was started
        m.read_load();             // once done, the next tick reads again
        QVERIFY(loads.wait(10000));
        QCOMPARE(loads.count(), 2);
    }

    void both_paces_with_the_timers_driven() {
        testing::TempMachine pc;
        SystemMonitor m;
        QSignalSpy samples(&m, &SystemMonitor::sample);
        QSignalSpy loads(&m, &SystemMonitor::load);
        // Ends on the fast pace again to show that going idle can be undone. Counts are taken
        // relative to the start of each round because the spies collect over all three.
        for (bool idle : {false, true, false}) {
            m.set_idle(idle);
            QCOMPARE(m._t->interval(), idle ? IDLE_MS : FAST_MS);
            QCOMPARE(m._lt->interval(), idle ? IDLE_LOAD_MS : FAST_LOAD_MS);
            const qsizetype s0 = samples.count(), l0 = loads.count();
            tick(m._t); // a sample is taken on this thread, at once
            QCOMPARE(samples.count(), s0 + 1);
            const QJsonObject s = samples.last().first().toJsonObject();
            for (const char* key : {"cpu", "ram", "ram_used", "ram_total"})
                QVERIFY2(s.contains(key), key);
            tick(m._lt); // a load reading starts in the background and reports queued
            QVERIFY(m.loading());
            // No events have been processed since the tick, so a queued report cannot have arrived
            // yet, however quick the reading was.
            QCOMPARE(loads.count(), l0);
            QTRY_COMPARE_WITH_TIMEOUT(loads.count(), l0 + 1, 10000);
            QVERIFY(!m.loading());
            for (const char* key : {"processes", "uptime", "services", "startup", "disk"})
                QVERIFY2(loads.last().first().toJsonObject().contains(key), key);
            tick(m._t);
            QCOMPARE(samples.count(), s0 + 2);
        }
        QVERIFY(!m._t->isActive() && !m._lt->isActive()); // driving the ticks started nothing
    }

    void a_load_reading_that_hangs_is_never_joined_by_another() {
        // The services list is a FIFO nobody writes to yet, so the first reading stays inside it
        // for as long as the test likes; ticks meanwhile must start no second reading.
        testing::TempMachine pc;
        const QString fifo = pc.file("services.json");
        // mkfifo fails if the path already exists, so the ordinary services file is removed first.
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        SystemMonitor m;
        QSignalSpy loads(&m, &SystemMonitor::load);
        // Counted after the monitor is built, so that any thread it brings along belongs to the
        // base and only the reading adds to it.
        const int before = thread_count();
        m.read_load();
        int writer = -1; // opens once the reading waits in the FIFO
        // Tries every 5 ms for up to ten seconds. Success proves that the reading has the FIFO
        // open, and keeping this end open without writing holds it there, since it gets neither
        // data nor an end of file.
        for (QDeadlineTimer until(10000); writer < 0 && !until.hasExpired(); QThread::msleep(5))
            writer = open_writer(fifo);
        QVERIFY(writer >= 0);
        // Each round also processes events, so a report from a wrongly started reading would be
        // delivered and counted below.
        for (int i = 0; i < 25; ++i) {
            tick(m._lt);
            QCoreApplication::processEvents();
        }
        QVERIFY(m.loading());
        QCOMPARE(loads.count(), 0);
        // Exactly one thread more than before: the stuck reading, with none added by the 25 ticks.
        QCOMPARE(thread_count(), before + 1);
        // Writing all 10 bytes and then closing gives the reading its end of file. The text is
        // invalid JSON, so the reading finishes with services set to null instead of failing as a
        // whole.
        QVERIFY(::write(writer, "{ not json", 10) == 10);
        ::close(writer);
        QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, 10000);
        QVERIFY(loads.first().first().toJsonObject()["services"].isNull());
        QVERIFY(!m.loading());
        // The thread can live a moment longer than its report, so the count is polled and not
        // compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(thread_count(), before, 10000);
        // No reading is left waiting on the list.
        QCOMPARE(open_writer(fifo), -1);
        QCOMPARE(errno, ENXIO);
        QCOMPARE(loads.count(), 1);
    }

    void unreadable_services_hold_nothing() {
        testing::TempMachine pc;
        // write_bytes takes a path as the simulated Windows sees it, so the host path is converted
        // first.
        QVERIFY(write_bytes(win_path(pc.file("services.json")), "{ not json", false));
        SystemMonitor m;
        QSignalSpy loads(&m, &SystemMonitor::load);
        m.read_load();
        QVERIFY(loads.wait(10000));
        auto l = loads.first().first().toJsonObject();
        // The key has to be present and null: a list that cannot be read is reported as unknown,
        // and the other figures still arrive.
        QVERIFY(l.contains("services"));
        QVERIFY(l["services"].isNull());
        QVERIFY(l["processes"].toInt() >= 1);
    }

    void monitor_gone_before_its_reading_ends() {
        testing::TempMachine pc;
        auto* m = new SystemMonitor;
        m->read_load();
        delete m; // the reading's thread must not touch the monitor any more
        // A second monitor must be able to read on its own even though the first was deleted in
        // the middle of a reading. Waiting for its load also gives the older thread time to finish
        // while the test is still running.
        auto* next = new SystemMonitor;
        QSignalSpy loads(next, &SystemMonitor::load);
        next->read_load();
        QVERIFY(loads.wait(10000));
        delete next;
    }

    // ---- Pacing helpers

    void foreground_exe() {
        testing::TempMachine pc;
        QCOMPARE(zelto::foreground_exe(), QString()); // no window in front
        set_machine("foreground_pid", unsigned(getpid()));
        // The result is the bare file name in lower case, so the expected name is lowered as well.
        QCOMPARE(zelto::foreground_exe(),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower());
        // Far above the highest process id Linux hands out, so it cannot belong to a running
        // process by chance.
        set_machine("foreground_pid", 4000000000u); // no such process
        QCOMPARE(zelto::foreground_exe(), QString());
    }

    void efficiency_mode_and_trim() {
        testing::TempMachine pc;
        zelto::efficiency_mode(true);
        // The switch is set through the application's helper and read back through the platform
        // layer, which checks that it really reached the process.
        QCOMPARE(platform::efficiency_mode(), std::optional<bool>(true));
        zelto::efficiency_mode(false);
        QCOMPARE(platform::efficiency_mode(), std::optional<bool>(false));

        // The trim hands memory this process freed back to the system: allocate a lot of small
        // blocks and free all but every 64th, so the heap keeps its pages until it is trimmed.
        const auto resident = [] {
            // A failed reading gives -1, which the check before the trim catches, so it cannot
            // pass for a small size.
            auto u = platform::process_usage(platform::current_pid());
            return u ? qint64(u->working_set) : qint64(-1);
        };
        // 400000 blocks of 256 bytes are about 98 MB. The memset touches every block, because
        // memory that was only allocated would not count as resident.
        std::vector<char*> blocks(400000);
        for (char*& b : blocks) {
            b = static_cast<char*>(std::malloc(256));
            std::memset(b, 1, 256);
        }
        // The 6250 blocks that stay are spread over the heap and keep it from simply shrinking at
        // its end. Freed entries become null, so the last loop can pass every entry to free
        // without freeing anything twice.
        for (size_t i = 0; i < blocks.size(); ++i)
            if (i % 64 != 0) std::free(std::exchange(blocks[i], nullptr));
        // Measured after the blocks are freed and again before the rest go, so the difference
        // comes from trim_memory alone.
        const qint64 before = resident();
        QVERIFY(before > 0);
        trim_memory();
        const qint64 after = resident();
        for (char* b : blocks)
            std::free(b);
        // Asks for a drop of 40 MB out of the roughly 96 MB freed, which leaves room for pages the
        // kept blocks hold and for the allocator's own habits.
        QVERIFY2(after < before - 40 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2 bytes").arg(before).arg(after)));
    }
};

// Creates only a QCoreApplication, so no display is needed, yet timers and queued signals still
// have an event loop.
QTEST_GUILESS_MAIN(TestStats)
#include "tst_stats.moc"
