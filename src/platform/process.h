#pragma once
// Processes of this machine: listing, starting detached, ending and waiting.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform {

using Pid = std::uint32_t;

struct ProcessInfo {
    Pid pid = 0;
    Pid parent_pid = 0;
    std::string name;       // the image's file name ("zelto.exe")
    std::string path;       // the image's full path; empty when it cannot be read
    bool same_user = false; // runs as the current user (others' processes are never ours to end)
};

// Every running process.
std::vector<ProcessInfo> list_processes();

struct ProcessName {
    Pid pid = 0;
    std::string name; // the image's file name
};
// Every running process with its name only: far cheaper than list_processes (no process is
// opened), for a watch that looks at the list every few seconds.
std::vector<ProcessName> process_names();
// How many processes run, the ones list_processes gives, without opening or reading any of them
// beyond what telling them apart needs; 0 when the list cannot be read.
std::size_t process_count();

Pid current_pid();
// This process's parent; 0 when unknown.
Pid parent_pid();

bool is_running(Pid pid);

// Kills the process; false when it cannot be ended or has gone.
bool end_process(Pid pid);

// Waits until the process has ended (true) or the time runs out (false); nothing waits forever.
bool wait_exit(Pid pid, std::optional<int> timeout_ms = std::nullopt);

struct StartResult {
    std::optional<Pid> pid;  // the new process, nothing when it could not start
    unsigned long error = 0; // the OS error then
    std::string message;     // and its text
};

// Starts exe with args (working_dir when not empty) as a process of its own that inherits none
// of this process's handles and is not waited for.
StartResult start_detached(const std::string& exe, const std::vector<std::string>& args = {},
                           const std::string& working_dir = {});

// Opens the file through the shell ("open", shown normally); false when that fails.
bool shell_open(const std::string& file, const std::string& dir = {});

// Lets any process take the foreground from this one (so a running copy asked to show itself can
// come to the front); false when refused.
bool allow_set_foreground_any();

} // namespace zelto::platform
