// Named mutexes and events of the simulated PC, as real cross-process objects scoped to its
// folder. Every open handle holds a shared flock on the object's file in <machine>/kernel/, so
// "the object exists" means "some live process holds a handle": an exclusive try-lock that
// succeeds proves nobody else does. Ending a process drops its locks, as Windows closes its
// handles. Events are POSIX named semaphores used as binary semaphores, named by a hash of the
// machine folder and the object's name. Creating and closing run under the folder's guard lock
// so the exclusive probe and the switch to a shared lock are one step.
#include "platform/kernel.h"
#include "platform/machine.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace zelto::platform {
namespace {

fs::path kernel_dir() {
    fs::path dir = fs::path(machine_dir()) / "kernel";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// Unprefixed names live in the session's namespace, as on Windows.
std::string qualified(std::string_view name) {
    if (name.starts_with("Global\\") || name.starts_with("Local\\") || name.starts_with("Session\\"))
        return std::string(name);
    return "Local\\" + std::string(name);
}

std::uint64_t fnv1a(std::string_view s, std::uint64_t h) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string hex(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// A 128-bit digest as 32 hex digits; enough to keep objects of different PCs apart.
std::string digest(std::string_view s) {
    return hex(fnv1a(s, 0xcbf29ce484222325ULL)) + hex(fnv1a(s, 0x84222325cbf29ce4ULL));
}

// The object's lock file: a readable escape of the name, or its digest when that gets long.
fs::path object_file(const char* kind, const std::string& key) {
    std::string esc;
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            esc += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            esc += buf;
        }
    }
    if (esc.size() > 180) esc = digest(key);
    return kernel_dir() / (std::string(kind) + "." + esc);
}

std::string semaphore_name(const std::string& key) {
    std::error_code ec;
    fs::path dir = fs::weakly_canonical(machine_dir(), ec);
    std::string scope = (ec ? fs::path(machine_dir()) : dir).string();
    return "/zelto-" + digest(std::to_string(::getuid()) + '\n' + scope + '\n' + key);
}

// The machine's kernel guard, held for the life of the object.
class Guard {
public:
    explicit Guard(const fs::path& dir = kernel_dir()) {
        fd_ = ::open((dir / ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~Guard() {
        if (fd_ >= 0) ::close(fd_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int fd_ = -1;
};

// Opens the object's file and takes a shared lock on it; tells whether this is the only handle.
// Runs under the guard. -1 on failure (errno set).
int open_handle(const fs::path& file, bool& first) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    first = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

struct NamedMutex::State {
    int fd = -1;
    ~State() {
        if (fd >= 0) ::close(fd);
    }
};

void NamedMutex::Close::operator()(State* state) const {
    delete state;
}

MutexCreation create_mutex(std::string_view name) {
    MutexCreation out;
    Guard guard;
    bool first = false;
    int fd = open_handle(object_file("mutex", qualified(name)), first);
    if (fd < 0) {
        out.error = static_cast<unsigned long>(errno);
        return out;
    }
    auto state = std::make_unique<NamedMutex::State>();
    state->fd = fd;
    out.mutex = NamedMutex(state.release());
    out.already_exists = !first;
    return out;
}

struct NamedEvent::State {
    int fd = -1;
    sem_t* sem = SEM_FAILED;
    std::string sem_name;
    fs::path dir = kernel_dir(); // the machine this handle belongs to
    ~State() {
        Guard guard(dir);
        // The last handle takes the semaphore with it, as the last CloseHandle frees an event.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::sem_unlink(sem_name.c_str());
        if (sem != SEM_FAILED) ::sem_close(sem);
        if (fd >= 0) ::close(fd);
    }
};

void NamedEvent::Close::operator()(State* state) const {
    delete state;
}

bool NamedEvent::set() {
    if (!state_) return false;
    // Under the guard two setters cannot both see 0 and post twice.
    Guard guard(state_->dir);
    int value = 0;
    if (::sem_getvalue(state_->sem, &value) != 0) return false;
    return value > 0 || ::sem_post(state_->sem) == 0;
}

bool NamedEvent::reset() {
    if (!state_) return false;
    while (::sem_trywait(state_->sem) == 0) {
    }
    return errno == EAGAIN;
}

WaitResult NamedEvent::wait(std::optional<std::chrono::milliseconds> timeout) {
    if (!state_) return WaitResult::failed;
    if (!timeout) {
        while (::sem_wait(state_->sem) != 0)
            if (errno != EINTR) return WaitResult::failed;
        return WaitResult::signalled;
    }
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    auto ms = std::max<long long>(0, timeout->count());
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (::sem_clockwait(state_->sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT) return WaitResult::timeout;
        if (errno != EINTR) return WaitResult::failed;
    }
    return WaitResult::signalled;
}

std::optional<NamedEvent> create_event(std::string_view name) {
    std::string key = qualified(name);
    auto state = std::make_unique<NamedEvent::State>();
    state->sem_name = semaphore_name(key);
    Guard guard(state->dir);
    bool first = false;
    state->fd = open_handle(object_file("event", key), first);
    if (state->fd < 0) return std::nullopt;
    // The first handle makes a new, non-signalled event; a semaphore left by a process that died
    // holding the last handle is discarded.
    if (first) ::sem_unlink(state->sem_name.c_str());
    state->sem = ::sem_open(state->sem_name.c_str(), O_CREAT, 0600, 0);
    if (state->sem == SEM_FAILED) {
        ::close(state->fd);
        state->fd = -1;
        return std::nullopt;
    }
    return NamedEvent(state.release());
}

} // namespace zelto::platform
