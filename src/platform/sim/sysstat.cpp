// Load figures of the simulated PC: the host's own /proc, /sys and statvfs. The processor
// counts are facts of the simulated PC's hardware (machine.json "hardware"), so they tell the
// same story as its processor's name; without them the host's counts stand.
#include "platform/sysstat.h"
#include "platform/env.h"
#include "platform/sim/proc_file.h"
#include "platform/sim/store.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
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
    // The first line, "cpu  user nice system idle iowait irq softirq steal ..." (guest time is
    // already in user).
    char buf[4096];
    if (!sim::read_small("/proc/stat", buf)) return std::nullopt;
    const auto rest = sim::line_after(buf, "cpu ");
    if (!rest) return std::nullopt;
    const std::string line(*rest);
    const char* at = line.c_str();
    std::uint64_t v[8] = {};
    int n = 0;
    for (char* end = nullptr; n < 8; ++n, at = end) {
        v[n] = std::strtoull(at, &end, 10);
        if (end == at) break;
    }
    if (n < 4) return std::nullopt;
    CpuTimes t;
    t.idle = v[3] + v[4];
    for (int i = 0; i < n; ++i)
        t.total += v[i];
    return t;
}

std::optional<MemoryStatus> memory_status() {
    char buf[4096];
    if (!sim::read_small("/proc/meminfo", buf)) return std::nullopt;
    // "MemTotal:       16318412 kB"
    auto kib = [&buf](std::string_view key) -> std::optional<std::uint64_t> {
        const auto rest = sim::line_after(buf, key);
        if (!rest) return std::nullopt;
        const std::string text(*rest);
        char* end = nullptr;
        const std::uint64_t v = std::strtoull(text.c_str(), &end, 10);
        if (end == text.c_str()) return std::nullopt;
        return v;
    };
    const auto total = kib("MemTotal:");
    const auto avail = kib("MemAvailable:");
    if (!total || !avail) return std::nullopt;
    MemoryStatus m;
    m.total = *total * 1024;
    m.available = *avail * 1024;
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
    char buf[4096];
    if (sim::read_small("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", buf)) {
        const long long khz = std::strtoll(buf, nullptr, 10);
        if (khz > 0) return static_cast<double>(khz) / 1000.0;
    }
    // The first processor's part is enough: the kernel writes the file only as far as it is read,
    // and each processor's part costs about as much again.
    if (!sim::read_small("/proc/cpuinfo", buf)) return std::nullopt;
    const auto rest = sim::line_after(buf, "cpu MHz");
    if (!rest) return std::nullopt;
    const auto colon = rest->find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string text(rest->substr(colon + 1));
    char* end = nullptr;
    const double mhz = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && mhz > 0 && std::isfinite(mhz)) return mhz;
    return std::nullopt;
}

} // namespace zelto::platform
