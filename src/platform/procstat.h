#pragma once
// One process's figures (start time, processor time, working set), asking a program to close the
// way its own close button would, and ending one by force with the reason when that fails.
#include "platform/process.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform {

struct ProcessUsage {
    double start_time = 0;         // seconds since the Unix epoch; 0 when it cannot be read
    double cpu_seconds = 0;        // processor time so far, user and kernel together
    std::uint64_t working_set = 0; // bytes; 0 when the memory cannot be read
};

// Nothing when the process has ended or refuses to be opened.
std::optional<ProcessUsage> process_usage(Pid pid);

// Posts a close request (no waiting) to every visible top-level window without an owner that
// belongs to one of the processes. The simulated PC, which has no windows, sends them SIGTERM.
void ask_to_close(const std::vector<Pid>& pids);

struct ForceEnd {
    bool ended = false; // ended by this call
    bool gone = false;  // there was no such process any more
    std::string error;  // why it could not be ended otherwise
};
ForceEnd force_end(Pid pid);

// A process opened once, when its identity is checked. What is asked of it later reaches that
// same process, never another that took its id over meanwhile: Windows keeps the id while the
// handle is open, the simulated PC holds a pidfd. Ends only through end(), never by id again.
class ProcessHandle {
public:
    // Nothing when there is no such process or it refuses to be opened.
    static std::optional<ProcessHandle> open(Pid pid);
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    Pid pid() const { return pid_; }
    // Its start time in seconds since the Unix epoch, as process_usage gives it; 0 when unknown.
    double start_time() const { return start_time_; }
    bool running() const;
    // Waits up to timeout_ms; true once it has ended.
    bool wait(int timeout_ms) const;
    // Ends it by force.
    ForceEnd end() const;

private:
    ProcessHandle(Pid pid, std::intptr_t handle, double start_time)
        : pid_(pid), handle_(handle), start_time_(start_time) {}
    void close();
    Pid pid_ = 0;
    std::intptr_t handle_ = -1; // the backend's handle or descriptor
    double start_time_ = 0;
};

} // namespace zelto::platform
