// The simulated PC's share of the host's processes, by the environment each one carries.
#include "platform/sim/pc_processes.h"
#include "platform/machine.h"
#include "platform/sim/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zelto::platform::sim {
namespace {

// The value of ZELTO_MACHINE in the process's environment as it was started; nothing when the
// process carries none or its environment cannot be read (another user's, gone, a kernel thread).
std::optional<std::string> machine_of(Pid pid) {
    const std::string file = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string env;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        env.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    constexpr std::string_view key = "ZELTO_MACHINE=";
    for (std::size_t at = 0; at < env.size();) {
        std::size_t end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        const std::string_view entry(env.data() + at, end - at);
        if (entry.starts_with(key)) return std::string(entry.substr(key.size()));
        at = end + 1;
    }
    return std::nullopt;
}

// The parent's id from /proc/<pid>/stat (read after the command name's last ')'); 0 when gone.
Pid parent_of(Pid pid) {
    const std::string file = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    const std::string_view stat(buf, static_cast<std::size_t>(n));
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 4 >= stat.size()) return 0;
    // ") S 1234 ..." : the state letter, then the parent.
    return static_cast<Pid>(std::strtoul(buf + close + 4, nullptr, 10));
}

} // namespace

bool own_processes_only() {
    const auto doc = read_doc_shared("machine.json");
    const auto it = doc->find("processes");
    return it != doc->end() && it->is_string() && it->get<std::string>() == "own";
}

bool started_here(Pid pid) {
    if (pid == static_cast<Pid>(::getpid())) return true;
    if (const auto machine = machine_of(pid)) return *machine == machine_dir();
    // A copy of this process that has not run a program of its own yet still shows the
    // environment this process was started with, from before the PC was chosen.
    return parent_of(pid) == static_cast<Pid>(::getpid());
}

bool of_this_pc(Pid pid) {
    return !own_processes_only() || started_here(pid);
}

} // namespace zelto::platform::sim
