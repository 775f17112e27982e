// A program's own uninstaller on the simulated PC. A keeper process, made the child subreaper of
// everything below it (PR_SET_CHILD_SUBREAPER), starts the program in a process group of its own
// and reaps every descendant: one that leaves its parent behind (a double fork, a new session) is
// handed to the keeper, not to init, so the keeper ends only once the last of them has. The keeper
// tells this process the program's exit status through a pipe and closes it when it ends; the
// count of running processes is the number of the keeper's living descendants.
//
// The keeper is forked from a process with many threads, so between fork and its end it calls only
// what is safe after a fork (fork, execve, waitpid, read, write, close, dup2, prctl ...): everything
// it needs is prepared before.
#include "platform/cmdline.h"
#include "platform/env.h"
#include "platform/machine.h"
#include "platform/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace zelto::platform {
namespace {

// The Windows words for the reasons a start fails, so the messages read as they would there.
std::string reason(int err) {
    switch (err) {
    case ENOENT:
        return "The system cannot find the file specified.";
    case EACCES:
    case EPERM:
        return "Access is denied.";
    case ENOEXEC:
        return "The specified executable is not a valid application for this OS platform.";
    case ENOTDIR:
        return "The directory name is invalid.";
    default:
        return std::strerror(err);
    }
}

bool is_file(const std::string& windows_path) {
    struct stat st {};
    return ::stat(host_path(windows_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_extension(const std::string& name) {
    auto slash = name.find_last_of("\\/");
    auto dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool has_folder(const std::string& name) {
    return name.find_first_of("\\/:") != std::string::npos;
}

// One candidate as CreateProcessW tries it: ".exe" added when it has no extension; a bare name
// looked for in the program's folder, the current folder, System32 and the Windows folder.
std::string find_program(const std::string& candidate) {
    std::vector<std::string> names{candidate};
    if (!has_extension(candidate)) names.insert(names.begin(), candidate + ".exe");
    for (const auto& name : names) {
        if (has_folder(name)) {
            if (is_file(name)) return name;
            continue;
        }
        char cwd[4096];
        std::vector<std::string> dirs = {
            win_path(std::string(current_exe()).substr(0, current_exe().rfind('/'))),
            ::getcwd(cwd, sizeof cwd) ? win_path(cwd) : std::string(), known_folder(KnownFolder::system32),
            known_folder(KnownFolder::windows)};
        for (const auto& dir : dirs)
            if (!dir.empty() && is_file(dir + "\\" + name)) return dir + "\\" + name;
    }
    return {};
}

// The program a command line names, found the way CreateProcessW finds it without an application
// name: the quoted first word, or else each beginning that ends before a blank, shortest first.
std::string program_of(const std::string& command_line) {
    std::string s = command_line;
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    s = s.substr(a);
    if (s[0] == '"') {
        auto close = s.find('"', 1);
        return find_program(s.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != ' ' && s[i] != '\t') continue;
        std::string found = find_program(s.substr(0, i));
        if (!found.empty()) return found;
    }
    return {};
}

bool read_exact(int fd, void* buf, std::size_t size) {
    auto* p = static_cast<char*>(buf);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void write_all(int fd, const void* buf, std::size_t size) {
    auto* p = static_cast<const char*>(buf);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

struct Proc {
    pid_t parent = 0;
    bool ended = false; // a zombie: ended, not yet reaped
};

// Every process with its parent id. Ended ones are kept, so a chain read while one of its links
// was ending still leads up to the keeper.
std::map<pid_t, Proc> parents() {
    std::map<pid_t, Proc> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 0) continue;
        // A process that ends while it is read fails the read (ESRCH); getline, unlike a stream
        // buffer iterator, reports that as a failed read instead of throwing.
        std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long ppid = 0;
        if (!(rest >> state >> ppid)) continue;
        out[static_cast<pid_t>(pid)] = {static_cast<pid_t>(ppid), state == 'Z' || state == 'X'};
    }
    ::closedir(d);
    return out;
}

// The keeper: the subreaper below which the program and all it starts run. fds 3 (its report to
// this process) and 4 (the program's exec failure) are all it keeps.
[[noreturn]] void keeper(const char* program, char* const* argv, char* const* envp, const char* dir) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dfl, nullptr);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, nullptr); // this process may stop listening; the keeper goes on
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    pid_t self = ::getpid();
    write_all(3, &self, sizeof self);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(3);
        ::setpgid(0, 0);
        ::sigaction(SIGPIPE, &dfl, nullptr);
        int err = 0;
        if (dir && *dir && ::chdir(dir) != 0) err = errno;
        if (!err) {
            ::execve(program, argv, envp);
            err = errno;
        }
        write_all(4, &err, sizeof err);
        ::_exit(127);
    }
    ::close(4); // from now on only the program holds it, until it has started
    if (child < 0) ::_exit(126);
    write_all(3, &child, sizeof child);
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(-1, &status, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break; // no descendant is left
        }
        if (got == child) write_all(3, &status, sizeof status);
    }
    ::_exit(0);
}

} // namespace

struct ProgramJob::Impl {
    int report = -1; // the keeper's pipe: its pid, the program's pid, the program's status
    pid_t keeper = -1;
    pid_t program = -1;
    std::optional<int> status;
    bool keeper_ended = false;

    // Takes in what the keeper has said so far, without waiting.
    void drain() {
        while (report >= 0) {
            pollfd p{report, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return;
            int value = 0;
            ssize_t n = ::read(report, &value, sizeof value);
            if (n < 0 && errno == EINTR) continue;
            if (n == static_cast<ssize_t>(sizeof value)) {
                status = value;
                continue;
            }
            // The end of the pipe: the keeper, and so everything below it, has ended.
            keeper_ended = true;
            ::close(report);
            report = -1;
        }
    }
};

ProgramJob::ProgramJob() : impl_(std::make_unique<Impl>()) {}

ProgramJob::~ProgramJob() {
    if (impl_->report >= 0) ::close(impl_->report);
}

std::string ProgramJob::start(const std::string& application, const std::string& command_line,
                              const std::string& work_dir) {
    if (impl_->keeper > 0) return "This program has already been started.";
    const std::string program = application.empty() ? program_of(command_line) : application;
    if (program.empty() || !is_file(program)) return reason(ENOENT);
    std::vector<std::string> args;
    try {
        args = split_args(command_line);
    } catch (const std::exception& ex) {
        return ex.what();
    }
    if (args.empty()) args.push_back(program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string host = host_path(program);
    const std::string dir = work_dir.empty() ? std::string() : host_path(work_dir);
    if (!dir.empty()) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return reason(ENOTDIR);
    }

    int report[2], failure[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::strerror(errno);
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::strerror(err);
    }
    pid_t middle = ::fork();
    if (middle == 0) {
        // The keeper's parent goes at once, so the keeper belongs to nobody here and is never
        // this process's zombie, whenever it ends.
        if (::fork() != 0) ::_exit(0);
        // Only the two pipe ends stay open in the keeper: it holds nothing of this process's.
        int r = ::fcntl(report[1], F_DUPFD, 100), f = ::fcntl(failure[1], F_DUPFD, 100);
        if (r < 0 || f < 0) ::_exit(126);
        ::dup2(r, 3);
        ::dup2(f, 4);
        ::close_range(5, ~0U, 0);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        ::fcntl(4, F_SETFD, FD_CLOEXEC);
        ::setsid();
        keeper(host.c_str(), argv.data(), envp.data(), dir.c_str());
    }
    ::close(report[1]);
    ::close(failure[1]);
    if (middle < 0) {
        int err = errno;
        ::close(report[0]);
        ::close(failure[0]);
        return std::strerror(err);
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_t keeper = -1, child = -1;
    if (!read_exact(report[0], &keeper, sizeof keeper) || !read_exact(report[0], &child, sizeof child)) {
        ::close(report[0]);
        ::close(failure[0]);
        return "The program could not be started.";
    }
    // The failure pipe ends without a word once the program has started.
    int err = 0;
    bool failed = read_exact(failure[0], &err, sizeof err);
    ::close(failure[0]);
    if (failed) {
        // Nothing of the program ran; the keeper ends by itself.
        ::close(report[0]);
        return reason(err);
    }
    impl_->report = report[0];
    impl_->keeper = keeper;
    impl_->program = child;
    return {};
}

bool ProgramJob::in_job() const {
    return impl_->keeper > 0;
}

std::optional<unsigned> ProgramJob::active_processes() {
    if (impl_->keeper <= 0) return std::nullopt;
    impl_->drain();
    if (impl_->keeper_ended) return 0u;
    auto tree = parents();
    unsigned count = 0;
    for (const auto& [pid, proc] : tree) {
        if (proc.ended) continue;
        // Below the keeper at any depth (the keeper itself is not counted).
        for (pid_t up = proc.parent, steps = 0; up > 1 && steps < 4096; ++steps) {
            if (up == impl_->keeper) {
                ++count;
                break;
            }
            auto it = tree.find(up);
            if (it == tree.end()) break;
            up = it->second.parent;
        }
    }
    impl_->drain();
    if (impl_->keeper_ended) return 0u;
    // The keeper ends as soon as the last process below it has: while it lives, something of the
    // job still runs, even when the listing above was read in the middle of a change.
    return std::max(count, 1u);
}

bool ProgramJob::first_ended() {
    impl_->drain();
    return impl_->keeper <= 0 || impl_->status.has_value() || impl_->keeper_ended;
}

std::optional<std::uint32_t> ProgramJob::exit_code() {
    impl_->drain();
    if (!impl_->status) return std::nullopt;
    int s = *impl_->status;
    if (WIFEXITED(s)) {
        const std::uint32_t low = static_cast<std::uint32_t>(WEXITSTATUS(s));
        // The wider code the program left for its exit, when it says the same in its low bits.
        const fs::path wide = fs::path(machine_dir()) / "exit_codes" / std::to_string(impl_->program);
        std::ifstream in(wide);
        unsigned long long code = 0;
        if (in >> code && code <= 0xFFFFFFFFull && (code & 0xFF) == low)
            return static_cast<std::uint32_t>(code);
        return low;
    }
    if (WIFSIGNALED(s)) return static_cast<std::uint32_t>(128 + WTERMSIG(s));
    return std::nullopt;
}

} // namespace zelto::platform
