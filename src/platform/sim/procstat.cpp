// Process figures on Linux from /proc; close requests are SIGTERM, ending by force SIGKILL.
#include "platform/procstat.h"
#include "platform/sim/pc_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zelto::platform {
namespace {

// The boot time in seconds since the epoch ("btime" of /proc/stat).
double boot_seconds() {
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("btime ")) return std::stod(line.substr(6));
    return 0;
}

} // namespace

std::optional<ProcessUsage> process_usage(Pid pid) {
    if (pid == 0 || !sim::of_this_pc(pid)) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name may hold blanks and parentheses: the fields follow its last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;)
        f.push_back(w);
    // f[0] is field 3 (state): utime 14, stime 15, starttime 22, rss 24.
    if (f.size() < 22 || f[0] == "Z" || f[0] == "X") return std::nullopt;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
    ProcessUsage u;
    u.cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
    static const double boot = boot_seconds();
    u.start_time = boot > 0 ? boot + std::stod(f[19]) / tick : 0;
    u.working_set = static_cast<std::uint64_t>(std::stod(f[21]) * page);
    return u;
}

void ask_to_close(const std::vector<Pid>& pids) {
    for (Pid pid : pids)
        if (pid != 0 && sim::of_this_pc(pid)) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

ForceEnd force_end(Pid pid) {
    ForceEnd out;
    if (!is_running(pid)) {
        out.gone = true;
        return out;
    }
    if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
        out.ended = true;
    } else if (errno == ESRCH) {
        out.gone = true;
    } else {
        out.error = std::strerror(errno);
    }
    return out;
}

std::optional<ProcessHandle> ProcessHandle::open(Pid pid) {
    if (pid == 0) return std::nullopt;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return std::nullopt;
    // Read after the descriptor is held: when the process is still alive afterwards, the figures
    // are its own and not those of a later process with the same id.
    auto usage = process_usage(pid);
    if (!usage || ::syscall(SYS_pidfd_send_signal, fd, 0, nullptr, 0) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return ProcessHandle(pid, fd, usage->start_time);
}

void ProcessHandle::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool ProcessHandle::running() const {
    return !wait(0);
}

bool ProcessHandle::wait(int timeout_ms) const {
    if (handle_ < 0) return true;
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) return true;
        // A zombie is readable too; a process of another parent that went counts as well.
        return ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle_), 0, nullptr, 0) != 0 &&
               errno == ESRCH;
    }
}

ForceEnd ProcessHandle::end() const {
    ForceEnd out;
    if (handle_ < 0 || wait(0)) {
        out.gone = true;
        return out;
    }
    if (::syscall(SYS_pidfd_send_signal, static_cast<int>(handle_), SIGKILL, nullptr, 0) == 0)
        out.ended = true;
    else if (errno == ESRCH)
        out.gone = true;
    else
        out.error = std::strerror(errno);
    return out;
}

} // namespace zelto::platform
