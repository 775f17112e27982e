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

} // namespace zelto::platform
