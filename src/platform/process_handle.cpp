// The parts of ProcessHandle both backends share: it moves, and closes what it holds at the end.
#include "platform/procstat.h"

#include <utility>

namespace zelto::platform {

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_), handle_(std::exchange(other.handle_, -1)), start_time_(other.start_time_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        close();
        pid_ = other.pid_;
        handle_ = std::exchange(other.handle_, -1);
        start_time_ = other.start_time_;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    close();
}

} // namespace zelto::platform
