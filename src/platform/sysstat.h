#pragma once
// Machine-wide load figures: CPU times, physical memory, uptime and boot time, disk use, CPU
// counts and the current CPU clock. On the simulated PC these are the host's real figures.
#include <cstdint>
#include <optional>
#include <string>

namespace zelto::platform {

// Cumulative CPU time of all processors since boot, in backend ticks. Only differences between
// two readings mean anything: busy share = 1 - (idle difference / total difference).
struct CpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};
std::optional<CpuTimes> cpu_times();

// Physical memory in bytes.
struct MemoryStatus {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
std::optional<MemoryStatus> memory_status();

// Seconds since the system started, with fractions.
std::optional<double> uptime_seconds();

// When the system started, in whole seconds since the Unix epoch (UTC).
std::optional<std::int64_t> boot_time();

// Use of the volume that holds a folder (a Windows path such as "C:\"), in bytes. `free` is
// what this user may still write; `used` is total less everything free on the volume.
struct DiskUsage {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;
};
std::optional<DiskUsage> disk_usage(const std::string& windows_path);

// Physical cores and logical processors; 0 when they cannot be counted.
int physical_cores();
int logical_processors();

// Tells the system layer the mode of the primary screen as the toolkit reads it. Windows knows
// its own; the simulated PC keeps it for its tools, so they report the screen the user sees.
void note_display_mode(int width, int height, int rate_hz);

// The current clock of the first processor in MHz, when the system tells it.
std::optional<double> cpu_clock_mhz();

} // namespace zelto::platform
