// Program runs on the simulated PC: real Linux processes, each the leader of a process group of
// its own, their argv split from the Windows command line the way the C runtime of a Windows
// program would split it. Only the three standard descriptors reach the child.
#include "platform/run.h"
#include "platform/cmdline.h"
#include "platform/env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

extern char** environ;

namespace zelto::platform {
namespace {

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool same_name(const std::string& entry, const std::string& name) {
    if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(entry[i])) !=
            std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// This process's environment with the extra variables in place (names compared as Windows does,
// ignoring case).
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : extra)
            replaced = replaced || same_name(entry, name);
        if (!replaced) out.push_back(std::move(entry));
    }
    for (const auto& [name, value] : extra)
        out.push_back(name + "=" + value);
    return out;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::size_t read_fd(int fd, char* buf, std::size_t size) {
    if (fd < 0) return 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

} // namespace

struct ChildProcess::Impl {
    std::mutex lock;
    std::condition_variable ended_cv;
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    bool ended = false; // reaped by the watcher
    bool stopped = false;
    unsigned stop_code = 1;
    int exit_code = -1;
    std::thread watcher;
    std::thread feeder;

    // Ends the whole group while its leader is not yet reaped (so the id cannot have been reused).
    void kill_group() { ::kill(-pid, SIGKILL); }

    void watch() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        std::lock_guard lk(lock);
        // The run is over when its program is: whatever it left behind goes with it.
        kill_group();
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (got != pid)
            exit_code = -1;
        else if (stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            exit_code = static_cast<int>(stop_code);
        else
            exit_code = exit_code_of(status);
        ended = true;
        ended_cv.notify_all();
    }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
    stop(1);
    if (impl_->watcher.joinable()) impl_->watcher.join();
    if (impl_->feeder.joinable()) impl_->feeder.join();
    close_fd(impl_->out);
    close_fd(impl_->err);
}

std::string ChildProcess::start(const RunOptions& o) {
    auto fail = [&](const std::string& why) { return "Could not start " + o.program + ": " + why; };
    if (impl_->pid > 0) return fail("this run has already started");
    if (o.program.empty()) return fail("no program was given");
    std::vector<std::string> args;
    try {
        // Through the Windows command line and back, as the program on Windows would read it.
        args = split_args(quote_arg(o.program) + (o.args.empty() ? "" : " " + join_args(o.args)));
    } catch (const std::exception& ex) {
        return fail(ex.what());
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment(o.env);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {out, err, in}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    const bool err_pipe = !o.merge_errors && !o.discard_errors;
    if (::pipe2(out, O_CLOEXEC) != 0 || (err_pipe && ::pipe2(err, O_CLOEXEC) != 0)) {
        std::string why = std::strerror(errno);
        close_all();
        return fail(why);
    }
    if (o.input) {
        if (::pipe2(in, O_CLOEXEC) != 0) {
            std::string why = std::strerror(errno);
            close_all();
            return fail(why);
        }
    } else {
        in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (!o.merge_errors && o.discard_errors) err[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (o.merge_errors || err[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, o.merge_errors ? out[1] : err[1], 2);
    // Nothing else of this process reaches the child, whatever was left inheritable.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string dir = host_path(o.work_dir.empty() ? known_folder(KnownFolder::system32) : o.work_dir);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    pid_t pid = -1;
    std::string host = host_path(o.program);
    int rc = ::posix_spawn(&pid, host.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close_fd(out[1]);
    close_fd(err[1]);
    close_fd(in[0]);
    if (rc != 0) {
        close_all();
        return fail(std::strerror(rc));
    }
    {
        std::lock_guard lk(impl_->lock);
        impl_->pid = pid;
        impl_->out = out[0];
        impl_->err = err[0];
    }
    impl_->watcher = std::thread([impl = impl_.get()] { impl->watch(); });
    if (o.input) {
        int fd = in[1];
        impl_->feeder = std::thread([fd, bytes = *o.input] {
            // A program that ends without reading its input gets EPIPE here, not a signal.
            sigset_t pipe_only, old;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
            std::size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
            // A pending SIGPIPE of this thread is taken before the mask comes back.
            timespec zero{};
            while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        });
    }
    return {};
}

std::size_t ChildProcess::read(char* buf, std::size_t size) {
    return read_fd(impl_->out, buf, size);
}

std::size_t ChildProcess::read_errors(char* buf, std::size_t size) {
    return read_fd(impl_->err, buf, size);
}

void ChildProcess::stop(unsigned exit_code) {
    std::lock_guard lk(impl_->lock);
    if (impl_->pid <= 0 || impl_->ended || impl_->stopped) return;
    impl_->stopped = true;
    impl_->stop_code = exit_code;
    impl_->kill_group();
}

int ChildProcess::wait() {
    std::unique_lock lk(impl_->lock);
    if (impl_->pid <= 0) return -1;
    impl_->ended_cv.wait(lk, [&] { return impl_->ended; });
    return impl_->exit_code;
}

bool ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lk(impl_->lock);
    if (impl_->pid <= 0) return true;
    return impl_->ended_cv.wait_for(lk, timeout, [&] { return impl_->ended; });
}

} // namespace zelto::platform
