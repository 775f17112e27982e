// Held files on the simulated PC: a file descriptor opened at creation (never through a link),
// the file made read-only for its owner once written and then held by a reading descriptor, and
// its identity (device and inode) compared with what the path names now.
#include "platform/held_file.h"
#include "platform/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zelto::platform {
namespace {

int fd_of(std::intptr_t h) {
    return static_cast<int>(h);
}

} // namespace

std::optional<HeldFile> HeldFile::create(const std::string& windows_path) {
    const std::string host = host_path(windows_path);
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    return HeldFile(windows_path, fd);
}

bool HeldFile::write(std::string_view bytes) {
    if (!is_open() || finished_) return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool HeldFile::finish() {
    if (!is_open()) return false;
    if (!finished_) {
        // Read and start only, also for its owner. A program cannot be started while a handle
        // that may write it is open, so the writing descriptor is traded for a reading one of the
        // same file (reopened through the descriptor, never the path).
        if (::fsync(fd_of(handle_)) != 0 || ::fchmod(fd_of(handle_), 0500) != 0) return false;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_of(handle_));
        int reading = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
        ::close(fd_of(handle_));
        handle_ = reading < 0 ? NONE : reading;
        if (reading < 0) return false;
        finished_ = true;
    }
    return at_path();
}

std::optional<std::string> HeldFile::read(std::uint64_t offset, std::size_t max) const {
    if (!is_open()) return std::nullopt;
    std::string out(max, '\0');
    for (;;) {
        ssize_t n = ::pread(fd_of(handle_), out.data(), max, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
}

bool HeldFile::at_path() const {
    if (!is_open()) return false;
    struct stat held {
    }, named{};
    if (::fstat(fd_of(handle_), &held) != 0) return false;
    if (::lstat(host_path(path_).c_str(), &named) != 0) return false;
    return S_ISREG(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool HeldFile::discard() {
    if (!is_open()) return false;
    // Only the held file goes, never another one put at its path.
    bool gone = at_path() && ::unlink(host_path(path_).c_str()) == 0;
    close();
    return gone;
}

void HeldFile::close() {
    if (handle_ != NONE) ::close(fd_of(handle_));
    handle_ = NONE;
}

} // namespace zelto::platform
