// Load figures on Windows: GetSystemTimes, GlobalMemoryStatusEx, GetTickCount64,
// GetDiskFreeSpaceExW, GetLogicalProcessorInformationEx and CallNtPowerInformation.
#include "platform/sysstat.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <bit>
#include <chrono>
#include <vector>

namespace zelto::platform {
namespace {

// Reads processor, memory, disk, uptime and clock figures from Windows anew at each call and keeps
// nothing in between. cpu_times returns running totals in units of 100 ns, so a load figure takes
// the difference of two calls. core_records and each_record fetch and walk the core records, which
// physical_cores counts and logical_processors falls back on; cpu_clock_mhz in turn sizes its
// buffer by logical_processors.
std::uint64_t ticks(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The processor-core records of GetLogicalProcessorInformationEx, or none.
std::vector<char> core_records() {
    DWORD size = 0;
    // Expected to fail with ERROR_INSUFFICIENT_BUFFER and report the size; any other outcome gives
    // no records.
    GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::vector<char> buf(size);
    auto* info = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buf.data());
    if (!GetLogicalProcessorInformationEx(RelationProcessorCore, info, &size)) return {};
    buf.resize(size);
    return buf;
}

// Walks the variable-sized records; fn gets each one.
template <typename Fn> void each_record(const std::vector<char>& buf, Fn fn) {
    std::size_t off = 0;
    // Relationship and Size, the first two fields, must fit before Size is read. Two records of 48
    // bytes are visited at 0 and 48, and the walk ends at 96. A Size of zero would repeat the same
    // record forever.
    while (off + sizeof(DWORD) * 2 <= buf.size()) {
        auto* rec = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data() + off);
        if (rec->Size == 0) break;
        fn(*rec);
        off += rec->Size;
    }
}

// PROCESSOR_POWER_INFORMATION of CallNtPowerInformation(ProcessorInformation).
struct ProcessorPower {
    // Windows fills an array of these, so the order and width of the six fields must stay: 24
    // bytes each, 192 for eight processors.
    ULONG Number;
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
};
using CallNtPowerInformationFn = LONG(WINAPI*)(int, PVOID, ULONG, PVOID, ULONG);
constexpr int PROCESSOR_INFORMATION_LEVEL = 11;

} // namespace

std::optional<CpuTimes> cpu_times() {
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    // Kernel time includes the idle time.
    return CpuTimes{ticks(idle), ticks(kernel) + ticks(user)};
}

std::optional<MemoryStatus> memory_status() {
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof(ms);
    if (!GlobalMemoryStatusEx(&ms)) return std::nullopt;
    return MemoryStatus{ms.ullTotalPhys, ms.ullAvailPhys};
}

std::optional<double> uptime_seconds() {
    return static_cast<double>(GetTickCount64()) / 1000.0;
}

std::optional<std::int64_t> boot_time() {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // Subtracts in milliseconds and only then cuts to seconds: 1700000000500 now and 3600000 since
    // the start give 1699996400. The result follows the wall clock, so setting the clock shifts
    // it.
    return static_cast<std::int64_t>((now - static_cast<long long>(GetTickCount64())) / 1000);
}

std::optional<DiskUsage> disk_usage(const std::string& windows_path) {
    ULARGE_INTEGER avail, total, total_free;
    if (!GetDiskFreeSpaceExW(win::widen(windows_path).c_str(), &avail, &total, &total_free))
        return std::nullopt;
    return DiskUsage{total.QuadPart, total.QuadPart - total_free.QuadPart, avail.QuadPart};
}

int physical_cores() {
    int n = 0;
    each_record(core_records(), [&](const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX&) { ++n; });
    return n;
}

int logical_processors() {
    // 0 means the call failed. The fallback adds up the bits of each core's group masks: eight
    // cores with two bits each give 16.
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n > 0) return static_cast<int>(n);
    int count = 0;
    each_record(core_records(), [&](const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX& rec) {
        for (WORD g = 0; g < rec.Processor.GroupCount; ++g)
            count += std::popcount(static_cast<std::uint64_t>(rec.Processor.GroupMask[g].Mask));
    });
    return count;
}

void note_display_mode(int, int, int) {
    // Windows keeps the display mode itself; nothing to note.
}

std::optional<double> cpu_clock_mhz() {
    // Searches System32 only, so a library of the same name elsewhere is not picked up.
    HMODULE lib = LoadLibraryExW(L"powrprof.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib) return std::nullopt;
    std::optional<double> mhz;
    auto fn = reinterpret_cast<CallNtPowerInformationFn>(GetProcAddress(lib, "CallNtPowerInformation"));
    int cpus = logical_processors();
    if (fn && cpus > 0) {
        std::vector<ProcessorPower> info(static_cast<std::size_t>(cpus));
        ULONG bytes = static_cast<ULONG>(info.size() * sizeof(ProcessorPower));
        // 0 is the success status. The first processor's clock stands for the whole machine, and a
        // clock of 0 counts as no figure.
        if (fn(PROCESSOR_INFORMATION_LEVEL, nullptr, 0, info.data(), bytes) == 0 && info[0].CurrentMhz > 0)
            mhz = static_cast<double>(info[0].CurrentMhz);
    }
    FreeLibrary(lib);
    return mhz;
}

} // namespace zelto::platform
