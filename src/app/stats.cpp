/*
 * Gathers the machine's figures: a frequent sample of processor, memory and graphics load, a
 * slower count of processes, services and start-up entries, and system facts taken largely from
 * the registry. SystemMonitor drives the first two from separate timers. Samples are taken on the
 * calling thread, while a load reading runs on a detached thread and returns through a queued call
 * to finish_load. The two sides share LoadState, so a reading may outlive the monitor. Graphics
 * figures come from the first reader that can be built; without one, their keys are simply absent
 * from the sample.
 */
#include "app/stats.h"

#include "app/programs.h"
#include "app/shared.h"
#include "platform/gpu.h"
#include "platform/pacing.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/sysstat.h"

#include <QHash>
#include <QJsonValue>
#include <QPair>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

namespace zelto {

using platform::RegHive;
using platform::RegType;

namespace {

constexpr const char* DISPLAY_CLASS =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
// Limits how many subkeys are looked at, counting those that are then skipped.
constexpr int MAX_ADAPTERS = 64;

double one_decimal(double v) {
    // For example 12.34 becomes 123.4, rounds to 123 and gives 12.3.
    return std::round(v * 10.0) / 10.0;
}

// A registry value as text (numbers in decimal); nothing when missing or unreadable.
std::optional<QString> reg_text(RegHive hive, const char* key, const char* name) {
    auto v = platform::reg_read(hive, key, name);
    if (!v) return std::nullopt;
    switch (v->type) {
    case RegType::String:
    case RegType::ExpandString:
        return QString::fromStdString(v->text);
    case RegType::Dword:
    case RegType::Qword:
        return QString::number(v->number);
    // Other types, binary data among them, count as missing.
    default:
        return std::nullopt;
    }
}

// A registry value as a whole number (a number, or a text that reads as one).
std::optional<quint64> reg_number(RegHive hive, const char* key, const char* name) {
    auto v = platform::reg_read(hive, key, name);
    if (!v) return std::nullopt;
    if (v->type == RegType::Dword || v->type == RegType::Qword) return v->number;
    if (v->type == RegType::String) {
        bool ok = false;
        // The whole trimmed text must be a number: "22631" gives 22631, while "22631a" gives
        // nothing.
        quint64 n = QString::fromStdString(v->text).trimmed().toULongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

struct Adapter {
    QString name;
    // Zero stands for unknown; system_info reports it as null.
    quint64 memory = 0;
};

// The display adapter with the most memory among the registry's display class, leaving out
// basic, remote, mirror and virtual drivers.
std::optional<Adapter> registry_adapter() {
    // Matches anywhere in the description and in either letter case, so "Microsoft Basic Display
    // Adapter" is left out.
    static const QRegularExpression SKIP("Basic|Remote|Mirror|Virtual|Parsec|Meta",
                                         QRegularExpression::CaseInsensitiveOption);
    // Adapters sit under all-digit subkeys such as 0000; other subkeys of the class are passed
    // over.
    static const QRegularExpression DIGITS("^[0-9]+$");
    std::optional<Adapter> best;
    auto names = platform::reg_subkeys(RegHive::LocalMachine, DISPLAY_CLASS);
    for (std::size_t i = 0; i < names.size() && i < MAX_ADAPTERS; ++i) {
        if (!DIGITS.match(QString::fromStdString(names[i])).hasMatch()) continue;
        std::string key = std::string(DISPLAY_CLASS) + "\\" + names[i];
        auto desc = reg_text(RegHive::LocalMachine, key.c_str(), "DriverDesc");
        if (!desc || desc->isEmpty() || SKIP.match(*desc).hasMatch()) continue;
        Adapter a{*desc, 0};
        if (auto mem = platform::reg_read(RegHive::LocalMachine, key, "HardwareInformation.qwMemorySize")) {
            if (mem->type == RegType::Qword || mem->type == RegType::Dword) {
                a.memory = mem->number;
            } else if (mem->type == RegType::Binary) {
                // Binary data is read lowest byte first, at most eight bytes: 00 00 00 00 02 gives
                // 2 << 32, which is 8589934592 bytes or 8 GB.
                for (std::size_t b = 0; b < mem->bytes.size() && b < 8; ++b)
                    a.memory |= quint64(mem->bytes[b]) << (8 * b);
            }
        }
        // On equal memory the earlier adapter stays. One of unknown size can still be chosen when
        // no other has a known size.
        if (!best || a.memory > best->memory) best = a;
    }
    return best;
}

} // namespace

// ---- GPU readers

NvmlGpu::NvmlGpu() {
    // By full path from the system's own folders: a library is never looked for where a user
    // could have put one.
    for (const auto& path : {path_join(system_dir(), "nvml.dll"),
                             path_join(program_files_dir(), "NVIDIA Corporation", "NVSMI", "nvml.dll")}) {
        nvml = platform::Nvml::load(path.toStdString());
        if (nvml) break;
    }
    // Each of these failures throws, which makes open_gpu move on to the PDH reader. A missing
    // name does not: the reader works without it.
    if (!nvml) throw std::runtime_error("nvml.dll not found");
    if (nvml->init() != 0) throw std::runtime_error("nvmlInit failed");
    if (nvml->select_device(0) != 0) throw std::runtime_error("no NVIDIA GPU");
    if (auto n = nvml->name()) name = QString::fromUtf8(n->data(), qsizetype(n->size()));
}

// Defined here because the header only declares platform::Nvml, and unique_ptr needs the complete
// type to delete it.
NvmlGpu::~NvmlGpu() = default;

QJsonObject NvmlGpu::sample() {
    QJsonObject out;
    // Each figure is optional by itself, so one the card does not report drops only its own key.
    if (auto u = nvml->utilization()) out["gpu"] = double(*u);
    if (auto t = nvml->temperature()) out["gpu_temp"] = int(*t);
    // NVML reports milliwatts: 35500 becomes 35.5 W.
    if (auto p = nvml->power_usage()) out["gpu_power"] = double(*p) / 1000.0;
    return out;
}

PdhGpu::PdhGpu() {
    try {
        counter = std::make_unique<platform::PdhCounterArray>("\\GPU Engine(*)\\Utilization Percentage");
    } catch (const platform::PdhError& e) {
        // Both PDH failures become std::runtime_error, the type GpuReader promises to its callers.
        if (e.stage == platform::PdhError::open_query) throw std::runtime_error("PdhOpenQuery failed");
        throw std::runtime_error("GPU Engine counter not available");
    }
}

PdhGpu::~PdhGpu() = default;

QJsonObject PdhGpu::sample() {
    auto values = counter->sample();
    // No values at all means no "gpu" key, whereas values that match no engine give 0.
    if (values.empty()) return {};
    return QJsonObject{{"gpu", gpu_engine_utilisation(values)}};
}

double gpu_engine_utilisation(const std::vector<platform::CounterValue>& instances) {
    // Instances are per process and engine. From "pid_8_luid_0x0_0xC9A1_phys_0_eng_0_engtype_3D"
    // it takes the adapter "0x0_0xC9A1" and the engine type "3D".
    static const QRegularExpression NAME("luid_(0x[0-9a-fA-F]+_0x[0-9a-fA-F]+).*engtype_(.+)$");
    QHash<QPair<QString, QString>, double> groups;
    for (const auto& v : instances) {
        // In PDH, status 0 is valid data and 1 is new data; other values carry no usable figure.
        if (v.status > 1) continue;
        auto m = NAME.match(QString::fromStdString(v.instance));
        if (!m.hasMatch()) continue;
        groups[{m.captured(1), m.captured(2)}] += v.value;
    }
    double best = 0;
    // Types are compared, not added up: 3D at 30 and 25 from two processes makes 55, and with
    // video decoding at 40 the result is 55. A sum of 130 would be capped at 100.
    for (double sum : groups)
        best = std::max(best, sum);
    return one_decimal(std::min(best, 100.0));
}

std::unique_ptr<GpuReader> open_gpu() {
    try {
        // Building the reader is the test itself: a constructor that throws means this source does
        // not work here.
        return std::make_unique<NvmlGpu>();
    } catch (const std::exception&) {
    }
    try {
        return std::make_unique<PdhGpu>();
    } catch (const std::exception&) {
    }
    return nullptr;
}

// ---- System facts

QJsonObject system_info(const std::optional<QString>& gpu_name) {
    const char* nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    QString os = reg_text(RegHive::LocalMachine, nt, "ProductName").value_or(QString());
    if (os.isEmpty()) os = "Windows";
    quint64 build = reg_number(RegHive::LocalMachine, nt, "CurrentBuildNumber").value_or(0);
    quint64 ubr = reg_number(RegHive::LocalMachine, nt, "UBR").value_or(0);
    // Windows 11 still calls itself Windows 10 in ProductName.
    if (build >= 22000) os.replace("Windows 10", "Windows 11");
    QString version = QString("build %1.%2").arg(build).arg(ubr);
    QString display = reg_text(RegHive::LocalMachine, nt, "DisplayVersion").value_or(QString());
    // With DisplayVersion "23H2", build 22631 and UBR 3007 the text is "23H2 · build 22631.3007";
    // without it only the build part remains.
    if (!display.isEmpty()) version = display + QString::fromUtf8(" \u00b7 ") + version;

    QString cpu = reg_text(RegHive::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                           "ProcessorNameString")
                      .value_or(QString())
                      .simplified();
    if (cpu.isEmpty()) cpu = "Unknown processor";

    auto adapter = registry_adapter();
    // The GPU reader's name goes first, then the registry's adapter, then the fixed text below.
    QString gpu = gpu_name && !gpu_name->isEmpty() ? *gpu_name : adapter ? adapter->name : QString();
    if (gpu.isEmpty()) gpu = "Unknown graphics";

    const char* bios = "HARDWARE\\DESCRIPTION\\System\\BIOS";
    QStringList board;
    for (const char* name : {"BaseBoardManufacturer", "BaseBoardProduct"}) {
        QString part = reg_text(RegHive::LocalMachine, bios, name).value_or(QString()).trimmed();
        if (!part.isEmpty()) board << part;
    }

    auto memory = platform::memory_status();
    QJsonObject info;
    info["os"] = os;
    info["os_version"] = version;
    info["cpu"] = cpu;
    info["cores"] = platform::physical_cores();
    info["threads"] = platform::logical_processors();
    info["ram_total"] = memory ? double(memory->total) : 0.0;
    info["gpu"] = gpu;
    // An unknown size becomes null, so it cannot be mistaken for a card with 0 bytes.
    info["vram"] = adapter && adapter->memory > 0 ? QJsonValue(double(adapter->memory)) : QJsonValue();
    info["board"] = board.isEmpty() ? QString("Unknown") : board.join(' ');
    return info;
}

int startup_count() {
    const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const char* run32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Plain sum of the three keys: a program entered in two of them counts twice.
    return int(platform::reg_values(RegHive::CurrentUser, run).size() +
               platform::reg_values(RegHive::LocalMachine, run).size() +
               platform::reg_values(RegHive::LocalMachine, run32).size());
}

// ---- Formats

QString fmt_bytes(std::optional<double> bytes, int digits) {
    if (!bytes || std::isnan(*bytes)) return "--";
    static const char* const UNITS[] = {"B", "KB", "MB", "GB", "TB"};
    double v = *bytes;
    int unit = 0;
    // 1610612736 bytes are divided three times to 1.5 and shown as "1.5 GB". Division stops at TB,
    // so larger values just grow there; abs() lets negative amounts scale too.
    while (std::abs(v) >= 1024.0 && unit < 4) {
        v /= 1024.0;
        ++unit;
    }
    char buf[64];
    // printf rounds the exact binary value, halves to even.
    std::snprintf(buf, sizeof buf, "%.*f %s", unit < 3 ? 0 : std::max(digits, 0), v, UNITS[unit]);
    return QString::fromLatin1(buf);
}

QString fmt_uptime(double seconds) {
    // Negative input and NaN both fail the comparison and count as 0, shown as "0m".
    qint64 s = seconds > 0 ? qint64(seconds) : 0;
    // For 93784 seconds this gives 1 day, 2 hours and 3 minutes, shown as "1d 2h": only the two
    // largest units appear.
    qint64 days = s / 86400, hours = s % 86400 / 3600, minutes = s % 3600 / 60;
    if (days >= 1) return QString("%1d %2h").arg(days).arg(hours);
    if (hours >= 1) return QString("%1h %2m").arg(hours).arg(minutes);
    return QString("%1m").arg(minutes);
}

// ---- Pacing helpers

QString foreground_exe() {
    try {
        auto pid = platform::foreground_pid();
        if (!pid) return {};
        for (const auto& p : platform::list_processes()) {
            if (p.pid != *pid) continue;
            QString name = QString::fromStdString(p.name);
            // When the list carries no name, the last part of the path serves instead.
            if (name.isEmpty()) name = path_name(QString::fromStdString(p.path));
            return name.toLower();
        }
    } catch (const std::exception&) {
    }
    return {};
}

void efficiency_mode(bool on) {
    platform::set_efficiency_mode(on);
}

void trim_memory() {
    platform::trim_working_set();
}

// ---- Load figures

std::optional<QJsonObject> read_load_figures() {
    const std::size_t processes = platform::process_count();
    auto uptime = platform::uptime_seconds();
    // A running system always has processes: none means the list could not be read.
    if (processes == 0 || !uptime) return std::nullopt;
    QJsonObject out;
    out["processes"] = int(processes);
    out["uptime"] = *uptime;
    // Likewise a Windows without any service is one whose services could not be listed.
    auto services = platform::list_services();
    if (services.empty()) {
        // The key stays with a null value here, while "disk" below is left out altogether when the
        // drive cannot be read.
        out["services"] = QJsonValue();
    } else {
        int running = 0;
        for (const auto& s : services)
            running += s.state == platform::ServiceState::Running;
        out["services"] = running;
    }
    out["startup"] = startup_count();
    QString drive = env("SystemDrive");
    if (drive.isEmpty()) drive = "C:";
    // The backslash matters: "C:" alone means the current folder on that drive, "C:\" its root.
    if (auto d = platform::disk_usage((drive + "\\").toStdString())) {
        out["disk"] = QJsonObject{{"drive", drive},
                                  {"used", double(d->used)},
                                  {"total", double(d->total)},
                                  {"free", double(d->free)}};
    }
    return out;
}

// ---- The monitor

struct SystemMonitor::LoadState {
    // Set by read_load and cleared in finish_load, so it also covers the time a result waits in
    // the event queue.
    std::atomic<bool> busy{false};
    std::mutex lock;
    // Guarded by lock and set to null by the monitor's destructor.
    SystemMonitor* owner = nullptr;
};

SystemMonitor::SystemMonitor(QObject* parent)
    : QObject(parent), _t(new QTimer(this)), _lt(new QTimer(this)), m_gpu(open_gpu()),
      m_state(std::make_shared<LoadState>()) {
    m_state->owner = this;
    if (m_gpu) gpu_name = m_gpu->name;
    _t->setInterval(FAST_MS);
    _lt->setInterval(FAST_LOAD_MS);
    connect(_t, &QTimer::timeout, this, &SystemMonitor::take_sample);
    connect(_lt, &QTimer::timeout, this, &SystemMonitor::read_load);
    // The first sample measures the CPU from here.
    if (auto c = platform::cpu_times()) m_cpu = {c->idle, c->total};
}

SystemMonitor::~SystemMonitor() {
    // The reading thread holds the same lock while it posts its result. Either the call is posted
    // before this point and Qt drops it with the object, or the thread finds no owner and posts
    // nothing.
    std::lock_guard lk(m_state->lock);
    m_state->owner = nullptr;
}

bool SystemMonitor::set_idle(bool idle) {
    // Setting the interval of a running QTimer restarts its countdown, so an unchanged pace must
    // leave the timers alone.
    if (idle == m_idle) return false;
    m_idle = idle;
    _t->setInterval(idle ? IDLE_MS : FAST_MS);
    _lt->setInterval(idle ? IDLE_LOAD_MS : FAST_LOAD_MS);
    return true;
}

void SystemMonitor::start() {
    _t->start();
    _lt->start();
    // Without these two the first figures would come only after a full interval, 15 seconds for
    // the load at the fast pace.
    QTimer::singleShot(250, this, &SystemMonitor::take_sample);
    QTimer::singleShot(400, this, &SystemMonitor::read_load);
}

void SystemMonitor::take_sample() {
    double cpu = 0;
    if (auto c = platform::cpu_times()) {
        // The counters only add up, so the load comes from the difference to the previous sample:
        // total up by 1000 and idle up by 600 gives 40 percent. With no earlier reading or no time
        // passed it stays 0.
        if (m_cpu && c->total > m_cpu->second) {
            double total = double(c->total - m_cpu->second);
            // An idle counter that went back counts as 0 idle time, since the unsigned subtraction
            // would wrap to a huge number.
            double idle = c->idle >= m_cpu->first ? double(c->idle - m_cpu->first) : 0.0;
            cpu = std::clamp(100.0 * (1.0 - idle / total), 0.0, 100.0);
        }
        // Every sample moves the starting point, so an extra call to take_sample shortens the span
        // the next one measures.
        m_cpu = {c->idle, c->total};
    }
    QJsonObject s;
    s["cpu"] = one_decimal(cpu);
    auto mem = platform::memory_status();
    double total = mem ? double(mem->total) : 0.0;
    // Guards the unsigned subtraction in the same way.
    double used = mem && mem->total >= mem->available ? double(mem->total - mem->available) : 0.0;
    s["ram"] = total > 0 ? one_decimal(100.0 * used / total) : 0.0;
    s["ram_used"] = used;
    s["ram_total"] = total;
    if (m_gpu) {
        try {
            QJsonObject g = m_gpu->sample();
            for (auto it = g.begin(); it != g.end(); ++it)
                s[it.key()] = it.value();
        } catch (const std::exception&) {
            // a reader that fails adds nothing
        }
    }
    emit sample(s);
}

void SystemMonitor::read_load() {
    // Tests and sets the flag in one step, so two calls cannot both start a reading.
    if (m_state->busy.exchange(true)) return;
    // The thread holds the shared state and not the monitor, which may be deleted while the
    // figures are read.
    std::thread([state = m_state] {
        std::optional<QJsonObject> value;
        try {
            value = read_load_figures();
        } catch (...) {
            // An exception that left the thread would end the program. The empty value is still
            // posted, because finish_load has to clear the busy flag.
            value.reset();
        }
        // Held until the call is posted, so the owner cannot be destroyed between the check and
        // its use.
        std::lock_guard lk(state->lock);
        if (!state->owner) return;
        SystemMonitor* owner = state->owner;
        QMetaObject::invokeMethod(
            owner, [owner, value] { owner->finish_load(value); }, Qt::QueuedConnection);
    }).detach();
}

bool SystemMonitor::loading() const {
    return m_state->busy.load();
}

void SystemMonitor::finish_load(const std::optional<QJsonObject>& value) {
    // Cleared before the signal and also after a failed reading, so a handler of load may start
    // the next one and a failure does not block later readings.
    m_state->busy = false;
    if (value) emit load(*value);
}

} // namespace zelto
