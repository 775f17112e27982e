// Load figures of the simulated PC: the host's own /proc, /sys and statvfs. The processor
// counts are facts of the simulated PC's hardware (machine.json "hardware"), so they tell the
// same story as its processor's name; without them the host's counts stand.
#include "platform/sysstat.h"
#include "platform/env.h"
#include "platform/sim/store.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace zelto::platform {
namespace {

// The value of the first line of a /proc file that starts with key, as the rest of that line.
std::optional<std::string> proc_field(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return std::nullopt;
}

std::optional<long long> read_number(const std::string& file) {
    std::ifstream in(file);
    long long v = 0;
    if (in >> v) return v;
    return std::nullopt;
}

} // namespace

std::optional<CpuTimes> cpu_times() {
    auto rest = proc_field("/proc/stat", "cpu ");
    if (!rest) return std::nullopt;
    std::istringstream in(*rest);
    // user nice system idle iowait irq softirq steal (guest time is already in user)
    std::uint64_t v[8] = {};
    int n = 0;
    while (n < 8 && in >> v[n])
        ++n;
    if (n < 4) return std::nullopt;
    CpuTimes t;
    t.idle = v[3] + v[4];
    for (int i = 0; i < n; ++i)
        t.total += v[i];
    return t;
}

std::optional<MemoryStatus> memory_status() {
    auto total = proc_field("/proc/meminfo", "MemTotal:");
    auto avail = proc_field("/proc/meminfo", "MemAvailable:");
    if (!total || !avail) return std::nullopt;
    MemoryStatus m;
    m.total = std::stoull(*total) * 1024;
    m.available = std::stoull(*avail) * 1024;
    return m;
}

std::optional<double> uptime_seconds() {
    std::ifstream in("/proc/uptime");
    double up = 0;
    if (in >> up) return up;
    return std::nullopt;
}

std::optional<std::int64_t> boot_time() {
    auto rest = proc_field("/proc/stat", "btime ");
    if (!rest) return std::nullopt;
    try {
        return std::stoll(*rest);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DiskUsage> disk_usage(const std::string& windows_path) {
    struct statvfs st {};
    if (statvfs(host_path(windows_path).c_str(), &st) != 0) return std::nullopt;
    DiskUsage d;
    d.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    d.free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    d.used = static_cast<std::uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
    return d;
}

namespace {
std::optional<int> simulated_count(const char* pointer) {
    auto v = sim::machine_value(pointer);
    if (v.is_number_integer() && v.get<long long>() > 0) return static_cast<int>(v.get<long long>());
    return std::nullopt;
}
} // namespace

int physical_cores() {
    if (auto n = simulated_count("/hardware/cores")) return *n;
    std::set<std::pair<long long, long long>> cores;
    for (int cpu = 0;; ++cpu) {
        std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        auto package = read_number(base + "physical_package_id");
        auto core = read_number(base + "core_id");
        if (!package || !core) break;
        cores.emplace(*package, *core);
    }
    return static_cast<int>(cores.size());
}

int logical_processors() {
    if (auto simulated = simulated_count("/hardware/threads")) return *simulated;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 0;
}

void note_display_mode(int width, int height, int rate_hz) {
    const nlohmann::json mode = {{"width", width}, {"height", height}, {"rate", rate_hz}};
    if (sim::machine_value("/display") == mode) return;
    sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        if (!doc.is_object()) doc = nlohmann::json::object();
        doc["display"] = mode;
        return nlohmann::json();
    });
}

std::optional<double> cpu_clock_mhz() {
    if (auto khz = read_number("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq"); khz && *khz > 0)
        return static_cast<double>(*khz) / 1000.0;
    auto rest = proc_field("/proc/cpuinfo", "cpu MHz");
    if (!rest) return std::nullopt;
    auto colon = rest->find(':');
    if (colon == std::string::npos) return std::nullopt;
    try {
        double mhz = std::stod(rest->substr(colon + 1));
        if (mhz > 0) return mhz;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace zelto::platform
