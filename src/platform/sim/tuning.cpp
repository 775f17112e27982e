// The simulated PC's tuning facility: real Linux processes are paused with SIGSTOP and resumed
// with SIGCONT, their CPU sets become their CPU affinity, and what Windows keeps for the program
// (the timer request, the keyboard hook) is kept in this process. machine.json's "liveboost"
// object can make Windows refuse: {"hook": "refuse", "timer": "refuse", "standby": "refuse",
// "cpu_sets": "refuse" | "no-readback"}; emptied standby lists are counted in liveboost.json.
#include "platform/tuning.h"
#include "platform/env.h"
#include "platform/procstat.h"
#include "platform/sim/pc_processes.h"
#include "platform/sim/store.h"
#include "platform/system.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace zelto::platform {
namespace {

using json = nlohmann::json;

// An absent setting reads as "", which allows the action. Any other word, such as "no-readback",
// is not a refusal either.
bool refused(const char* what) {
    return sim::machine_value(std::string("/liveboost/") + what, "") == "refuse";
}

// The state letter of /proc/<pid>/stat; 0 when the process is gone or not the simulated PC's.
char state_of(Pid pid) {
    // Checked before /proc is read, so every function that relies on state_of treats a host
    // process outside the simulated PC as one that does not exist.
    if (!sim::of_this_pc(pid)) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The name in parentheses may itself hold spaces or ")", so the last one counts: in "42 (a) b)
    // S 1" the state is the "S" two characters after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    const char st = line[close + 2];
    // A zombie or dead process still has a stat line but counts as ended.
    return st == 'Z' || st == 'X' || st == 'x' ? 0 : st;
}

bool signal_to(Pid pid, int sig) {
    // kill() with pid 0 would signal this program's own process group. The state check is needed
    // too, since kill() also succeeds on a zombie.
    if (pid == 0 || !state_of(pid)) return false;
    return ::kill(static_cast<pid_t>(pid), sig) == 0;
}

// Stays between 1 and CPU_SETSIZE: the upper bound keeps CPU_SET inside the mask, the lower one
// keeps the modulo in CpuSetProcess::set from dividing by zero.
int host_cpus() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(std::min<long>(n, CPU_SETSIZE)) : 1;
}

// The process's recorded CPU sets live beside its start time, so a reused id reads none.
std::string cpu_key(Pid pid) {
    return std::to_string(pid);
}
double start_of(Pid pid) {
    const auto u = process_usage(pid);
    return u ? u->start_time : 0;
}

// Guards the three values below. They live only in this process, so nothing of them reaches
// machine.json or liveboost.json.
std::mutex g_lock;
bool g_timer = false;
bool g_hook = false;
Pid g_guarded = 0;

} // namespace

bool suspend_process(Pid pid) {
    return signal_to(pid, SIGSTOP);
}

bool resume_process(Pid pid) {
    return signal_to(pid, SIGCONT);
}

// Blocks for up to 50 rounds of 2 ms, about 100 ms, before it answers false; a stopped process is
// reported as soon as it is seen.
std::optional<bool> process_suspended(Pid pid) {
    // A stopped process shows as 'T' once the stop has reached it; give it a moment.
    for (int i = 0; i < 50; ++i) {
        const char st = state_of(pid);
        if (!st) return std::nullopt;
        if (st == 'T' || st == 't') return true;
        ::usleep(2000);
    }
    return false;
}

std::optional<ProcessCommand> process_command(Pid pid) {
    if (!state_of(pid)) return std::nullopt;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    std::string path = exe.string();
    const std::string deleted = " (deleted)";
    // Linux adds this suffix to the link when the program file was removed or replaced while
    // running; it is not part of the path.
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    ProcessCommand out;
    out.exe = win_path(path);
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string arg;
    for (char c : all) {
        if (c == '\0') {
            // Arguments end with a NUL, and empty ones are kept so later ones hold their position:
            // "a\0\0b\0" gives "a", "" and "b".
            out.args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    // Keeps a last argument that has no closing NUL.
    if (!arg.empty()) out.args.push_back(arg);
    // The program's own first argument may be any text, so the resolved Windows path takes its
    // place.
    if (!out.args.empty()) out.args.front() = out.exe;
    return out;
}

StartResult start_as_desktop_user(const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& working_dir) {
    // The simulated PC has one user and no elevation of its own processes.
    return start_detached(exe, args, working_dir);
}

std::vector<CpuSet> cpu_sets() {
    std::vector<CpuSet> out;
    const json rows = sim::machine_value("/cpu_sets", nullptr);
    // An array settles the answer even when empty; only a missing or different value falls through
    // to the host's processors.
    if (rows.is_array()) {
        for (const auto& r : rows) {
            if (!r.is_object()) continue;
            CpuSet s;
            s.id = r.value("id", 0u);
            s.group = static_cast<std::uint16_t>(r.value("group", 0));
            s.lp = static_cast<std::uint8_t>(r.value("lp", 0));
            s.core = static_cast<std::uint8_t>(r.value("core", 0));
            s.llc = static_cast<std::uint8_t>(r.value("llc", 0));
            s.eff = static_cast<std::uint8_t>(r.value("eff", 0));
            out.push_back(s);
        }
        return out;
    }
    const int n = host_cpus();
    // Capped at 256 because lp and core are one byte each. Ids start at 256, so processor 3 gets
    // id 259.
    for (int i = 0; i < n && i < 256; ++i) {
        CpuSet s;
        s.id = 256 + static_cast<std::uint32_t>(i);
        s.lp = static_cast<std::uint8_t>(i);
        s.core = static_cast<std::uint8_t>(i);
        out.push_back(s);
    }
    return out;
}

std::optional<CpuSetProcess> CpuSetProcess::open(Pid pid, bool) {
    if (!state_of(pid)) return std::nullopt;
    // Another user's process refuses, as Windows does without rights over it.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return std::nullopt;
    // The handle is only a marker for "open": 1 here, 0 once moved from. No system resource stands
    // behind it, so the destructor has nothing to close.
    return CpuSetProcess(pid, 1);
}

CpuSetProcess::CpuSetProcess(CpuSetProcess&& other) noexcept : pid_(other.pid_), handle_(other.handle_) {
    // The source then fails in set() with error 6 and returns nothing from get().
    other.handle_ = 0;
}

CpuSetProcess& CpuSetProcess::operator=(CpuSetProcess&& other) noexcept {
    pid_ = other.pid_;
    handle_ = other.handle_;
    other.handle_ = 0;
    return *this;
}

CpuSetProcess::~CpuSetProcess() = default;

unsigned long CpuSetProcess::set(const std::vector<std::uint32_t>& ids) {
    if (!handle_) return 6;            // ERROR_INVALID_HANDLE
    if (refused("cpu_sets")) return 5; // ERROR_ACCESS_DENIED
    const int n = host_cpus();
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // Clearing means allowing every host processor again.
    if (ids.empty()) {
        for (int i = 0; i < n; ++i)
            CPU_SET(i, &mask);
    } else {
        const auto known = cpu_sets();
        for (std::uint32_t id : ids) {
            auto it = std::find_if(known.begin(), known.end(), [&](const CpuSet& s) { return s.id == id; });
            // Leaves before the affinity call, so one unknown id means nothing is applied or
            // recorded.
            if (it == known.end()) return 87; // ERROR_INVALID_PARAMETER
            // The simulated PC may have more processors than the host, so indexes wrap: lp 13 on a
            // host with 8 lands on processor 5, and two sets may share one.
            CPU_SET(it->lp % n, &mask);
        }
    }
    if (::sched_setaffinity(static_cast<pid_t>(pid_), sizeof mask, &mask) != 0)
        return errno == EPERM ? 5 : 87;
    // Recorded only after the affinity call succeeded. get() later compares this start time to
    // tell the same process from a newer one with its id.
    const double start = start_of(pid_);
    const bool readback = sim::machine_value("/liveboost/cpu_sets", "") != "no-readback";
    sim::update_doc("liveboost.json", [&](json& doc) -> json {
        if (!doc.is_object()) doc = json::object();
        json& sets = doc["cpu_sets"];
        if (!sets.is_object()) sets = json::object();
        // With "no-readback" the affinity has changed but the entry is removed, so set() returns 0
        // while get() finds an empty list.
        if (ids.empty() || !readback)
            sets.erase(cpu_key(pid_));
        else
            sets[cpu_key(pid_)] = json{{"start", start}, {"ids", ids}};
        return nullptr;
    });
    return 0;
}

// Answers from the record, not from the kernel's affinity, since wrapped indexes cannot be turned
// back into ids.
std::optional<std::vector<std::uint32_t>> CpuSetProcess::get() const {
    if (!handle_ || !state_of(pid_)) return std::nullopt;
    const json doc = sim::read_doc("liveboost.json");
    const json entry =
        doc.is_object() ? doc.value("cpu_sets", json::object()).value(cpu_key(pid_), json()) : json();
    // An empty list means none set. Start times may differ by up to one second; an entry recorded
    // at 1000.0 is ignored for a process that started at 1500.2.
    if (!entry.is_object() || std::fabs(entry.value("start", 0.0) - start_of(pid_)) > 1.0)
        return std::vector<std::uint32_t>{};
    std::vector<std::uint32_t> ids;
    for (const auto& v : entry.value("ids", json::array()))
        if (v.is_number_unsigned()) ids.push_back(v.get<std::uint32_t>());
    return ids;
}

bool request_timer_resolution(unsigned long, bool set) {
    std::lock_guard<std::mutex> lock(g_lock);
    // Only a request can be refused; giving it up always succeeds.
    if (set && refused("timer")) return false;
    g_timer = set;
    return true;
}

bool install_winkey_hook(Pid guarded) {
    std::lock_guard<std::mutex> lock(g_lock);
    // The refusal applies to a first install only. With a hook in place, the call just changes the
    // guarded process.
    if (!g_hook && refused("hook")) return false;
    g_hook = true;
    g_guarded = guarded;
    return true;
}

void remove_winkey_hook() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hook = false;
    g_guarded = 0;
}

bool winkey_hook_installed() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_hook;
}

bool purge_standby_list() {
    // Windows grants the privilege only to administrators.
    if (!is_admin() || refused("standby")) return false;
    sim::update_doc("liveboost.json", [](json& doc) -> json {
        if (!doc.is_object()) doc = json::object();
        // Nothing on the host is emptied; the count goes up by one, starting at 1. The other keys,
        // such as "cpu_sets", stay as they were.
        doc["standby_purges"] = doc.value("standby_purges", 0) + 1;
        return nullptr;
    });
    return true;
}

} // namespace zelto::platform
