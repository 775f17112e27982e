#pragma once
// A child process without a window whose standard output and standard error come back, mixed,
// through one pipe, the way a console tool's output is read line by line as it comes.
#include <cstddef>
#include <memory>
#include <string>

namespace zelto::platform {

class PipedChild {
public:
    PipedChild();
    // Closes what is left open; a child still running goes on.
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // Starts program (a full Windows path, or a bare name found through the search path) with
    // command_line, the whole line with the program's own name first as CreateProcessW takes it
    // (the simulated PC splits it back into arguments by the C runtime's rules). No window
    // (CREATE_NO_WINDOW), working folder work_dir (a Windows path), standard input inherited.
    // Empty on success, else why the start failed.
    std::string start(const std::string& program, const std::string& command_line,
                      const std::string& work_dir);

    // Blocks for the next output: up to size bytes into buf; 0 once the output has ended.
    std::size_t read(char* buf, std::size_t size);

    // Ends the child at once with exit_code when it still runs; failures are ignored. Safe to
    // call from another thread while read or wait block there.
    void terminate(unsigned exit_code);

    // Waits for the child to end and gives its exit code; -1 when none was started.
    int wait();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelto::platform
