// The UAC prompt on the simulated PC: machine.json's "uac" answers it; an accepted start runs the
// program detached, with nothing to read its output through, as across a real elevation.
#include "platform/elevate.h"
#include "platform/cmdline.h"
#include "platform/env.h"
#include "platform/sim/store.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

// Plays the elevation prompt from a configured answer and, when accepted, spawns the program in a
// session of its own with its standard streams on /dev/null. start always returns an object:
// either started() is true or error() holds a Windows error code. wait then watches the process
// through a pidfd, or by polling where none could be opened, and close lets go of it without
// ending it.
extern char** environ;

namespace zelto::platform {
namespace {

// The error a start fails with when the answer is "fail" without a code of its own
// (ERROR_ACCESS_DENIED).
constexpr unsigned long DEFAULT_FAILURE = 5;

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

struct ElevatedProcess::Impl {
    pid_t pid = -1;
    int pidfd = -1;
    // Set once the process has been reaped or let go; from then on its id must not be waited for
    // again.
    bool ended = false;
    unsigned long error = 0;
};

ElevatedProcess::ElevatedProcess() : impl_(std::make_unique<Impl>()) {}
ElevatedProcess::~ElevatedProcess() {
    close();
}
ElevatedProcess::ElevatedProcess(ElevatedProcess&&) noexcept = default;
ElevatedProcess& ElevatedProcess::operator=(ElevatedProcess&& other) noexcept {
    if (this != &other) {
        // Lets go of the process held so far first; replacing Impl alone would leak its pidfd and
        // leave the process unreaped.
        close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

ElevatedProcess ElevatedProcess::start(const std::string& file, const std::string& parameters,
                                       const std::string& work_dir) {
    ElevatedProcess p;
    auto uac = sim::machine_value("/uac", nlohmann::json::object());
    std::string answer = uac.is_object() ? uac.value("answer", std::string("accept")) : "accept";
    if (answer == "decline") {
        p.impl_->error = ELEVATION_DECLINED;
        return p;
    }
    // Any answer other than "accept" and "decline" is a failed start, with the "error" number if
    // one is given.
    if (answer != "accept") {
        unsigned long code = DEFAULT_FAILURE;
        if (uac.is_object() && uac.contains("error") && uac["error"].is_number_unsigned())
            code = uac["error"].get<unsigned long>();
        // A configured 0 is replaced by 5, because error() giving 0 means that nothing failed.
        p.impl_->error = code ? code : DEFAULT_FAILURE;
        return p;
    }

    // Only file is quoted, so a path with spaces stays one argument; parameters is already command
    // line text and is split as it stands.
    std::vector<std::string> args = split_args(quote_arg(file) + " " + parameters);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open of 1, since stderr becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string dir = host_path(work_dir);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    bool bare = file.find_first_of("\\/:") == std::string::npos;
    pid_t pid = -1;
    int rc = bare ? ::posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
                  : ::posix_spawn(&pid, host_path(file).c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // A missing program, or a missing work_dir, gives 2; every other spawn error is reported
        // as 5.
        p.impl_->error = rc == ENOENT ? 2 : 5; // ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED
        return p;
    }
    p.impl_->pid = pid;
    p.impl_->pidfd = open_pidfd(pid);
    return p;
}

bool ElevatedProcess::started() const {
    // impl_ is null in an object that was moved from, which therefore counts as not started.
    return impl_ && impl_->pid > 0;
}

unsigned long ElevatedProcess::error() const {
    return impl_ ? impl_->error : 0;
}

// True when the process has ended or there is none to wait for, false when ms ran out first.
bool ElevatedProcess::wait(int ms) {
    if (!started() || impl_->ended) return true;
    if (impl_->pidfd >= 0) {
        // A pidfd becomes readable when its process ends, so poll sleeps until then or until the
        // time is up.
        pollfd pfd{impl_->pidfd, POLLIN, 0};
        int rc;
        while ((rc = ::poll(&pfd, 1, ms)) < 0 && errno == EINTR) {
        }
        if (rc == 0) return false;
        ::waitpid(impl_->pid, nullptr, 0);
        impl_->ended = true;
        return true;
    }
    // Without a pidfd the process is checked about every 5 ms. The check comes before the deadline
    // test, so ms = 0 still looks once.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (::waitpid(impl_->pid, nullptr, WNOHANG) == impl_->pid) {
            impl_->ended = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ElevatedProcess::close() {
    if (!impl_) return;
    if (impl_->pidfd >= 0) ::close(impl_->pidfd);
    impl_->pidfd = -1;
    if (impl_->pid > 0 && !impl_->ended) {
        // The process goes on; reap it whenever it ends so that it leaves no zombie behind.
        pid_t pid = impl_->pid;
        // Waits on a thread of its own so that close returns at once, however long the program
        // runs.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
    // Makes a second close, such as the destructor's after an explicit one, do nothing; started()
    // is false from here on.
    impl_->pid = -1;
    impl_->ended = true;
}

} // namespace zelto::platform
