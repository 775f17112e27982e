// Piped children on the simulated PC: real Linux processes, their argv split from the Windows
// command line the way the C runtime of a Windows program would split it.
#include "platform/child.h"
#include "platform/cmdline.h"
#include "platform/env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Runs a child with its stdout and stderr joined in one pipe that the caller reads. start fills in
// the process id and the pipe's read end, read drains the pipe until the child's side closes, and
// wait collects the exit code. terminate may come from another thread while wait blocks, so the
// process id and the reaped and terminated flags are shared under one lock.
extern char** environ;

namespace zelto::platform {
namespace {

bool is_bare_name(const std::string& program) {
    return program.find_first_of("\\/:") == std::string::npos;
}

int exit_code_of(int status) {
    // A child killed by a signal gets the shell's number: SIGSEGV (11) becomes 139.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

struct PipedChild::Impl {
    std::mutex lock;
    pid_t pid = -1;
    int out = -1;
    // Once set, the process id may belong to another process, so it must not be signalled or
    // waited for again.
    bool reaped = false;
    bool terminated = false;
    unsigned terminate_code = 1;
    int exit_code = -1;
};

PipedChild::PipedChild() : impl_(std::make_unique<Impl>()) {}

PipedChild::~PipedChild() {
    if (impl_->out >= 0) ::close(impl_->out);
    if (impl_->pid > 0 && !impl_->reaped) {
        pid_t pid = impl_->pid;
        // The child is not killed here. The thread takes its own copy of the id because Impl is
        // gone by the time the child ends.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
}

std::string PipedChild::start(const std::string& program, const std::string& command_line,
                              const std::string& work_dir) {
    auto args = split_args(command_line);
    if (args.empty()) args.push_back(program);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn
    // returns.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copies dup2 makes as 1 and 2 do not
    // carry the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return "Could not start " + program + ": " + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::string dir = host_path(work_dir);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    pid_t pid = -1;
    int rc = is_bare_name(program)
                 ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                 : ::posix_spawn(&pid, host_path(program).c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next, on success and failure alike; while it stayed open,
    // read would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        ::close(fds[0]);
        return "Could not start " + program + ": " + std::strerror(rc);
    }
    std::lock_guard lk(impl_->lock);
    impl_->pid = pid;
    impl_->out = fds[0];
    return {};
}

// Takes no lock, since it can block for as long as the child is silent. 0 means the end of the
// output, an error or no started child.
std::size_t PipedChild::read(char* buf, std::size_t size) {
    if (impl_->out < 0) return 0;
    for (;;) {
        ssize_t n = ::read(impl_->out, buf, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

void PipedChild::terminate(unsigned exit_code) {
    std::lock_guard lk(impl_->lock);
    // The first call wins: a later one changes neither the process nor the code to report.
    if (impl_->pid <= 0 || impl_->reaped || impl_->terminated) return;
    impl_->terminated = true;
    impl_->terminate_code = exit_code;
    ::kill(impl_->pid, SIGKILL);
}

int PipedChild::wait() {
    pid_t pid;
    {
        std::lock_guard lk(impl_->lock);
        if (impl_->pid <= 0 || impl_->reaped) return impl_->exit_code;
        pid = impl_->pid;
    }
    // Wait without reaping first, so that terminate never signals a recycled process id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lk(impl_->lock);
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    impl_->reaped = true;
    // The caller's code counts only if the kill really ended the child; one that exited with 0
    // just before it still reports 0.
    if (got != pid)
        impl_->exit_code = -1;
    else if (impl_->terminated && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        impl_->exit_code = static_cast<int>(impl_->terminate_code);
    else
        impl_->exit_code = exit_code_of(status);
    return impl_->exit_code;
}

} // namespace zelto::platform
