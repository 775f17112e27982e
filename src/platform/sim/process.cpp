// Processes on Linux: /proc for listing, fork/exec for starting, signals for ending.
#include "platform/process.h"
#include "platform/machine.h"
#include "platform/sim/pc_processes.h"
#include "platform/sim/proc_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace zelto::platform {
namespace {

struct Stat {
    char state = '?';
    Pid parent = 0;
};

// State and parent from /proc/<pid>/stat (the command name may hold blanks and parentheses, so
// the fields are read after its last ')').
std::optional<Stat> read_stat(Pid pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    Stat st;
    long long ppid = 0;
    if (!(rest >> st.state >> ppid)) return std::nullopt;
    st.parent = static_cast<Pid>(ppid);
    return st;
}

bool alive_state(char state) {
    return state != 'Z' && state != 'X' && state != 'x';
}

bool alive(const Stat& st) {
    return alive_state(st.state);
}

std::string read_first_line(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line, '\0');
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

std::string exe_path(Pid pid) {
    std::error_code ec;
    std::string p = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    if (ec) return {};
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() && p.ends_with(deleted)) p.resize(p.size() - deleted.size());
    return p;
}

// The real user id from /proc/<pid>/status ("Uid:\treal\teffective..."); the folder's owner is
// not it for processes that changed identity.
std::optional<uid_t> owner(const fs::path& proc) {
    std::ifstream in(proc / "status");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        long long uid = -1;
        if (fields >> uid && uid >= 0) return static_cast<uid_t>(uid);
        return std::nullopt;
    }
    return std::nullopt;
}

// Whether the program lies on the drives of another simulated PC (a folder with its own
// machine.json and fs/<drive>/): such a process belongs to that PC, as processes of two Windows
// PCs never meet, so other programs' test machines running at the same time stay apart.
bool of_another_pc(const std::string& exe) {
    const auto at = exe.rfind("/fs/");
    if (at == std::string::npos || at == 0) return false;
    std::error_code ec;
    const fs::path root = exe.substr(0, at);
    if (!fs::exists(root / "machine.json", ec)) return false;
    return !fs::equivalent(root, machine_dir(), ec);
}

// Reaps the process when it is our own exited child, so it does not linger as a zombie.
void reap(Pid pid) {
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
}

} // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    uid_t me = ::getuid();
    const bool own = sim::own_processes_only();
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
        Pid pid = static_cast<Pid>(std::stoul(n));
        auto st = read_stat(pid);
        if (!st || !alive(*st)) continue;
        if (own && !sim::started_here(pid)) continue;
        ProcessInfo p;
        p.pid = pid;
        p.parent_pid = st->parent;
        p.path = exe_path(pid);
        if (!p.path.empty() && of_another_pc(p.path)) continue;
        if (!p.path.empty()) {
            p.name = fs::path(p.path).filename().string();
        } else {
            // Others' processes hide their exe: take argv[0]'s file name, else the kernel's name.
            std::string argv0 = read_first_line(it->path().string() + "/cmdline");
            p.name = argv0.empty() ? read_first_line(it->path().string() + "/comm")
                                   : fs::path(argv0).filename().string();
        }
        p.same_user = owner(it->path()) == me;
        out.push_back(std::move(p));
    }
    return out;
}

std::size_t process_count() {
    // The processes list_processes keeps, told apart with one look each: a program file that can
    // be read (and is not another simulated PC's), else a state that is not ended.
    DIR* d = ::opendir("/proc");
    if (!d) return 0;
    const bool own = sim::own_processes_only();
    std::size_t n = 0;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || id == 0) continue;
        if (own && !sim::started_here(static_cast<Pid>(id))) continue;
        char link[48];
        std::snprintf(link, sizeof link, "/proc/%lu/exe", id);
        char target[4096];
        const ssize_t len = ::readlink(link, target, sizeof target - 1);
        if (len > 0) {
            target[len] = '\0';
            if (std::strstr(target, "/fs/") && of_another_pc(exe_path(static_cast<Pid>(id)))) continue;
            ++n;
        } else if (auto st = read_stat(static_cast<Pid>(id)); st && alive(*st)) {
            ++n;
        }
    }
    ::closedir(d);
    return n;
}

namespace {

// How long after its start a process may still take another image (a new process starts as a
// copy of its parent and runs its own program a moment later): its name is read again at every
// look until then.
constexpr double YOUNG_SECONDS = 10.0;
// The longest a look goes on the census alone before it walks /proc again.
constexpr double QUIET_SECONDS = 30.0;

// The file name of a process's image from its exe link; empty when the link cannot be read
// (a kernel thread, another user's process, one that has ended).
std::string exe_name(const char* proc_dir) {
    char at[64];
    std::snprintf(at, sizeof at, "%s/exe", proc_dir);
    char link[4096];
    const ssize_t n = ::readlink(at, link, sizeof link - 1);
    if (n <= 0) return {};
    std::string_view path(link, static_cast<size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.remove_suffix(deleted.size());
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What one read of /proc/<pid>/stat tells about a process at first sight.
struct Birth {
    std::string comm; // the kernel's name for it
    char state = '?';
    bool exiting = false; // on its way out: its image already let go, its state not yet ended
    double start = 0;     // seconds after boot

    // Still running: neither ended nor ending.
    bool running() const { return alive_state(state) && !exiting; }
};

std::optional<Birth> read_birth(const char* proc_dir) {
    char at[64];
    std::snprintf(at, sizeof at, "%s/stat", proc_dir);
    char buf[1024];
    if (!sim::read_small(at, buf)) return std::nullopt;
    // "pid (comm) state ppid ..."; comm may hold blanks and parentheses, so the fields are
    // counted from its last ')'. flags is field 9 (PF_EXITING, 0x4, from the moment the process
    // starts to end); starttime is field 22, in clock ticks after boot.
    const char* open_paren = std::strchr(buf, '(');
    const char* close = std::strrchr(buf, ')');
    if (!open_paren || !close || close < open_paren) return std::nullopt;
    Birth b;
    b.comm.assign(open_paren + 1, close);
    const char* f = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (*f == ' ')
            ++f;
        if (!*f) return std::nullopt;
        if (field == 3) b.state = *f;
        if (field == 9) b.exiting = (std::strtoul(f, nullptr, 10) & 0x4u) != 0;
        if (field == 22) {
            static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
            b.start = static_cast<double>(std::strtoull(f, nullptr, 10)) / tick;
        }
        while (*f && *f != ' ')
            ++f;
    }
    return b;
}

// What tells whether any process may have started or been reaped since an earlier look:
// /proc/loadavg's count of tasks on the machine and the last id handed out here. A task that
// starts takes a new id; one that is reaped without another starting lowers the count. Both
// unchanged, the list of processes is what it was (threads count too: they only cause a walk
// that finds nothing new).
struct Census {
    long tasks = -1;
    long last_id = -1;
    bool operator==(const Census&) const = default;
};

std::optional<Census> read_census() {
    char buf[128];
    if (!sim::read_small("/proc/loadavg", buf)) return std::nullopt;
    // "0.01 0.20 0.31 2/237 19096": running/tasks, then the last id.
    const char* slash = std::strchr(buf, '/');
    if (!slash) return std::nullopt;
    char* end = nullptr;
    Census c;
    c.tasks = std::strtol(slash + 1, &end, 10);
    if (end == slash + 1 || *end != ' ') return std::nullopt;
    const char* id = end + 1;
    c.last_id = std::strtol(id, &end, 10);
    if (end == id) return std::nullopt;
    return c;
}

// The most ids handed out since the last look for which probing them one by one costs less than
// a walk of /proc.
constexpr long PROBE_IDS = 256;

// Whether an id is in use by a process (or a thread) of this namespace, one that is not ours
// included: asking for its process group finds it, or is refused. An ended process stays until
// it is reaped.
bool in_use(unsigned long id) {
    return ::getpgid(static_cast<pid_t>(id)) >= 0 || errno != ESRCH;
}

enum class Probe { Leader, Other, Failed };

// What a new id is: a process (the leader of its threads), something else (no process: a thread,
// one already gone, or one still being made), or no answer (the call is refused). An empty
// signal sent to the id as both process and thread reaches only a leader, and sends nothing.
Probe probe(unsigned long id) {
    if (!in_use(id)) return Probe::Other;
    const auto pid = static_cast<pid_t>(id);
    if (::syscall(SYS_tgkill, pid, pid, 0) == 0 || errno == EPERM) return Probe::Leader;
    return errno == ESRCH ? Probe::Other : Probe::Failed;
}

// Whether the ids this process asks about are the ones /proc lists: not so when /proc was mounted
// for another namespace than the one this process runs in.
bool ids_match_proc() {
    static const bool same = [] {
        char link[32];
        const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        return std::strtoul(link, nullptr, 10) == static_cast<unsigned long>(::getpid());
    }();
    return same;
}

// Seconds since boot, on the clock the kernel counts start times on.
double since_boot() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

std::vector<ProcessName> process_names() {
    // A watch looks at this list every few seconds, so a look reads as little as it can: a
    // process's image is read when it is first seen, and after that only while the process is
    // young by its own start time and so may still take another image (at the first look, or
    // after a long pause, that start is read from its stat; an id new since a look a moment ago
    // started since). A process without an image of its own (a kernel thread, another user's)
    // keeps the kernel's name it had at first sight. A Linux process id is not handed out again
    // for a long while, so what was read is kept while the id is in use. /proc lists the ids in
    // ascending order: the entries are kept in that order and walked beside it.
    struct Seen {
        unsigned long id = 0;
        std::string name; // empty: an ended process not yet reaped
        double start = 0; // seconds after boot
        bool young = false;
    };
    static std::mutex lock;
    static std::vector<Seen> seen;
    static double last_look = -1e9;
    static double last_walk = -1e9;
    static std::optional<Census> looked; // the census taken just before the last walk or probe
    static bool own_at_walk = false;
    static std::string pc_at_walk; // the simulated PC whose processes were kept
    // Ids probed at the last look that were no process yet (a thread, or one still being made):
    // probed once more at the next.
    static std::vector<unsigned long> unsettled;
    std::vector<ProcessName> out;
    std::lock_guard lk(lock);
    const bool own = sim::own_processes_only();
    const std::string pc = own ? machine_dir() : std::string();
    const double now = since_boot();
    // An id that was not listed at a look a moment ago belongs to a process that started since:
    // young without asking. After a longer pause a new id may be old, and its start is read.
    const bool recent = now - last_look < YOUNG_SECONDS;
    last_look = now;
    // Taken before the walk, so that a process starting during it shows at the next look.
    const auto census = read_census();
    // Now and then the machine is walked anyway, should the count have been kept by a start and
    // a reaping that this namespace's last id does not show, or the ids have gone round in full.
    const bool fresh =
        census && looked && own == own_at_walk && pc == pc_at_walk && now - last_walk < QUIET_SECONDS;
    // When no process started or was reaped since the last look and none is young, the list is
    // the one that look made: a look at a quiet machine reads one small file.
    if (fresh && census == looked && unsettled.empty() &&
        std::none_of(seen.begin(), seen.end(), [](const Seen& s) { return s.young; })) {
        out.reserve(seen.size());
        for (const Seen& s : seen)
            if (!s.name.empty()) out.push_back({static_cast<Pid>(s.id), s.name});
        return out;
    }

    char proc[32];
    // A process listed before: its image read again while it is young. False when it is to be
    // dropped (it ended and was reaped while it was looked at).
    auto follow = [&](Seen& s) {
        if (!s.young) return true;
        std::snprintf(proc, sizeof proc, "/proc/%lu", s.id);
        // Read once more after its youth has passed, so an image taken late in it counts.
        s.young = now - s.start < YOUNG_SECONDS;
        std::string name = exe_name(proc);
        if (name.empty()) {
            // Ended (not yet reaped), or its new image is not ours to read.
            auto b = read_birth(proc);
            if (!b) return false;
            name = b->running() ? std::move(b->comm) : std::string();
            s.young = false;
        }
        s.name = std::move(name);
        return true;
    };
    // A process not listed before; nothing when it is gone.
    auto meet = [&](unsigned long id) -> std::optional<Seen> {
        std::snprintf(proc, sizeof proc, "/proc/%lu", id);
        Seen s;
        s.id = id;
        s.name = exe_name(proc);
        if (s.name.empty()) {
            // No image of its own to read (or it has just ended): the kernel's name, once.
            auto b = read_birth(proc);
            if (!b) return std::nullopt;
            if (b->running()) s.name = std::move(b->comm);
        } else if (recent) {
            s.start = now;
            s.young = true;
        } else if (auto b = read_birth(proc)) {
            s.start = b->start;
            s.young = now - s.start < YOUNG_SECONDS;
        }
        return s;
    };
    auto keep = [&](std::vector<Seen>& next) {
        const auto by_id = [](const Seen& a, const Seen& b) { return a.id < b.id; };
        if (!std::is_sorted(next.begin(), next.end(), by_id)) std::sort(next.begin(), next.end(), by_id);
        for (const Seen& s : next)
            if (!s.name.empty()) out.push_back({static_cast<Pid>(s.id), s.name});
        seen = std::move(next);
    };

    // While few ids were handed out since the last look (as on a machine where short processes
    // come and go), the new ids are probed one by one and the known processes asked whether they
    // are still there: a few cheap calls each, where a walk of /proc makes the kernel build an
    // entry for every process on the machine. Ids are handed out in ascending order until they
    // wrap, so every process that started since is among the new ids.
    if (fresh && census->last_id >= looked->last_id && census->last_id - looked->last_id <= PROBE_IDS &&
        ids_match_proc()) {
        std::vector<unsigned long> ids = std::move(unsettled);
        unsettled.clear();
        for (long id = looked->last_id + 1; id <= census->last_id; ++id)
            ids.push_back(static_cast<unsigned long>(id));
        // The new ids first, so that a probe that cannot answer leaves the list as it was.
        std::vector<Seen> met;
        bool probed = true;
        const std::size_t retried = ids.size() - static_cast<std::size_t>(census->last_id - looked->last_id);
        for (std::size_t i = 0; i < ids.size() && probed; ++i) {
            const unsigned long id = ids[i];
            switch (probe(id)) {
            case Probe::Leader:
                if (own && !sim::started_here(static_cast<Pid>(id))) break;
                if (auto s = meet(id)) met.push_back(std::move(*s));
                break;
            case Probe::Other:
                if (i >= retried) unsettled.push_back(id);
                break;
            case Probe::Failed:
                probed = false;
                break;
            }
        }
        if (probed) {
            std::vector<Seen> next;
            next.reserve(seen.size() + met.size());
            for (Seen& s : seen)
                if (in_use(s.id) && follow(s)) next.push_back(std::move(s));
            for (Seen& s : met)
                next.push_back(std::move(s));
            looked = census;
            keep(next);
            return out;
        }
        // The probe could not answer (a sandbox may refuse the call): the machine is walked instead.
    }

    unsettled.clear();
    DIR* d = ::opendir("/proc");
    if (!d) {
        looked.reset();
        return out;
    }
    looked = census;
    own_at_walk = own;
    pc_at_walk = pc;
    last_walk = now;
    std::vector<Seen> next;
    next.reserve(seen.size() + 64);
    out.reserve(seen.size() + 64);
    std::size_t old = 0;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || id == 0) continue;
        if (own && !sim::started_here(static_cast<Pid>(id))) continue;
        // /proc is walked in ascending order; an id out of order is looked up from the start.
        if (old > 0 && old <= seen.size() && seen[old - 1].id > id) old = 0;
        while (old < seen.size() && seen[old].id < id)
            ++old;
        if (old < seen.size() && seen[old].id == id) {
            Seen s = std::move(seen[old++]);
            if (follow(s)) next.push_back(std::move(s));
        } else if (auto s = meet(id)) {
            next.push_back(std::move(*s));
        }
    }
    ::closedir(d);
    keep(next);
    return out;
}

Pid current_pid() {
    return static_cast<Pid>(::getpid());
}

Pid parent_pid() {
    return static_cast<Pid>(::getppid());
}

bool is_running(Pid pid) {
    if (pid == 0) return false;
    auto st = read_stat(pid);
    return st && alive(*st) && sim::of_this_pc(pid);
}

bool end_process(Pid pid) {
    if (!is_running(pid)) return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool wait_exit(Pid pid, std::optional<int> timeout_ms) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms.value_or(0));
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    bool done = false;
    if (fd >= 0) {
        // The descriptor becomes readable when the process ends.
        for (;;) {
            int ms = -1;
            if (timeout_ms) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
                ms = static_cast<int>(std::max<long long>(0, left.count()));
            }
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, ms);
            if (r > 0) {
                done = true;
                break;
            }
            if (r == 0 || errno != EINTR) break;
        }
        ::close(fd);
        if (!done) done = !is_running(pid);
    } else {
        // No such process (ESRCH) or no pidfd support: look at /proc.
        while (!(done = !is_running(pid)) && (!timeout_ms || clock::now() < deadline))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done) reap(pid);
    return done;
}

StartResult start_detached(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& working_dir) {
    StartResult out;
    std::vector<std::string> argv_s;
    argv_s.push_back(exe);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        out.error = static_cast<unsigned long>(errno);
        out.message = std::strerror(errno);
        return out;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        out.error = static_cast<unsigned long>(errno);
        out.message = std::strerror(errno);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return out;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        int keep = pipefd[1];
        ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
        ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int err = 0;
        if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) err = errno;
        if (!err) {
            ::execv(exe.c_str(), argv.data());
            err = errno;
        }
        [[maybe_unused]] auto n = ::write(keep, &err, sizeof err);
        ::_exit(127);
    }
    ::close(pipefd[1]);
    int err = 0;
    ssize_t n;
    while ((n = ::read(pipefd[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(pipefd[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        out.error = static_cast<unsigned long>(err);
        out.message = std::strerror(err);
        return out;
    }
    out.pid = static_cast<Pid>(pid);
    return out;
}

bool shell_open(const std::string& file, const std::string& dir) {
    return start_detached(file, {}, dir).pid.has_value();
}

bool allow_set_foreground_any() {
    return true;
}

} // namespace zelto::platform
