#pragma once
// Running programs: the one way the application starts Windows' tools, PowerShell and the engine
// bridge, and reads what they say.
//
// Every run
// - starts the program by the full path it is given (take it from known_folder or system_program,
//   never a bare or relative name, never a path built from environment variables);
// - passes its arguments quoted by the C runtime's rules (quote_arg), so it reads them back
//   exactly as given;
// - has no window (CREATE_NO_WINDOW) and inherits only its own standard handles, so two runs
//   started at once never hold each other's pipes;
// - lives in a job object that ends with it (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) on Windows and in
//   a process group of its own on the simulated PC. Stopping the run, its time-out, and the end of
//   the program itself end the whole tree at once, so no grandchild keeps the output open or goes
//   on changing the machine after the run is over.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelto::platform {

struct RunOptions {
    std::string program;           // full Windows path of the program
    std::vector<std::string> args; // its arguments, without the program; none may hold a NUL
    std::string work_dir;          // Windows path of its working folder; empty: System32
    bool merge_errors = false;     // standard error into the standard output pipe, in order
    // Standard error on the null device, for a program whose errors nobody reads (a pipe left
    // unread would stall it once full); merge_errors wins when both are set.
    bool discard_errors = false;
    // Bytes written to its standard input, which then ends; nothing: standard input is empty (NUL).
    std::optional<std::string> input;
    // Variables added to this process's environment for the program (a name already there, in
    // any case, is replaced). The way to hand values to a script as data.
    std::vector<std::pair<std::string, std::string>> env;
};

// One running program whose output is read as it comes (the engine bridge's event lines).
class ChildProcess {
public:
    ChildProcess();
    // Ends what is left of the tree and closes everything.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the run. Empty on success, else why it could not start (nothing runs then).
    std::string start(const RunOptions& options);

    // Blocks for the next standard output (merged with standard error when asked): up to size
    // bytes into buf; 0 once the output has ended. The output ends when the program has ended,
    // even when something it started still held the pipe (that is ended with it).
    std::size_t read(char* buf, std::size_t size);
    // The same for standard error when it is not merged; 0 at once when it is.
    std::size_t read_errors(char* buf, std::size_t size);

    // Ends the whole tree at once; the program's exit code becomes exit_code. Safe to call from
    // any thread while read or wait block; does nothing once the program has ended.
    void stop(unsigned exit_code);

    // Waits for the program to end and gives its exit code; -1 when none was started.
    int wait();
    // Waits up to timeout; true once the program has ended.
    bool wait_for(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Lets another thread end a run_program call early: its whole tree ends at once and the call
// returns with stopped set.
class RunStop {
public:
    void stop();
    bool stopped() const { return stopped_; }

private:
    friend struct RunStopAccess;
    std::mutex lock_;
    ChildProcess* child_ = nullptr;
    std::atomic<bool> stopped_{false};
};

struct RunResult {
    bool started = false;   // the program ran
    std::string error;      // why it did not start
    bool timed_out = false; // ended at the time-out
    bool stopped = false;   // ended by RunStop::stop
    int exit_code = -1;     // the program's own when it ended by itself
    std::string out;        // standard output (with standard error when merged)
    std::string err;        // standard error when not merged

    // The program ran to its end by itself and said 0.
    bool ok() const { return started && !timed_out && !stopped && exit_code == 0; }
};

// Runs the program to its end and collects its output, waiting at most timeout for all of it
// (start and end together). At the time-out the tree is ended and timed_out set.
RunResult run_program(const RunOptions& options, std::chrono::milliseconds timeout, RunStop* stop = nullptr);

// A program's own uninstaller: unlike a tool run it keeps its window, may start other programs and
// leave them behind, and must never be ended by this program, even when it is given up on.
//
// On Windows the program is started suspended (CreateProcessW with CREATE_SUSPENDED alone: no
// handles inherited, this program's environment), put into a job object without limits, so that
// closing the job later ends nothing, and then resumed; whatever it starts is in the job with it,
// and the job's ActiveProcesses says how many of them still run. On the simulated PC a keeper
// process that is the child subreaper of everything the program starts stands in for the job: a
// process that leaves its parent behind (a double fork, a new session) is still counted until it
// ends. A Linux process ends with 8 bits of exit code; a program of the simulated PC that ends with
// a wider Windows code (3010) first writes it in decimal to exit_codes/<its process id> in the
// simulated PC's folder, and exit_code reads it from there when its low 8 bits agree.
class ProgramJob {
public:
    ProgramJob();
    // Lets go of the job and the program: whatever still runs goes on running.
    ~ProgramJob();
    ProgramJob(const ProgramJob&) = delete;
    ProgramJob& operator=(const ProgramJob&) = delete;

    // Starts command_line in work_dir (a Windows path; empty: this program's current folder). With
    // application empty the program is the one the command line names first, found the way
    // CreateProcessW finds it; otherwise application (a full path) is started and the command line
    // is only what it reads as its arguments. Empty on success, else the system's reason.
    std::string start(const std::string& application, const std::string& command_line,
                      const std::string& work_dir);

    // The started program was put into the job, so the count covers everything it starts.
    bool in_job() const;
    // How many processes of the job still run; nothing when there is no job or it cannot be asked.
    std::optional<unsigned> active_processes();
    // The started program itself has ended (true also when nothing was started).
    bool first_ended();
    // The started program's exit code once it has ended; nothing before or when it cannot be read.
    std::optional<std::uint32_t> exit_code();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelto::platform
