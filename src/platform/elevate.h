#pragma once
// Starting a program with administrator rights through the UAC prompt (ShellExecuteExW "runas").
// Its output cannot be read across the elevation boundary; what it has to say goes to a file.
#include <memory>
#include <string>

namespace zelto::platform {

// The error of a start that the user declined at the prompt (ERROR_CANCELLED).
inline constexpr unsigned long ELEVATION_DECLINED = 1223;

class ElevatedProcess {
public:
    // Starts file with the parameter string (quoted by the C runtime's rules), hidden (SW_HIDE),
    // without an owner window, with work_dir (a Windows path) as its working folder. On the
    // simulated PC machine.json's "uac" decides: {"answer": "accept" | "decline" | "fail",
    // "error": code}; an accepted start runs detached, its output going nowhere.
    static ElevatedProcess start(const std::string& file, const std::string& parameters,
                                 const std::string& work_dir);

    ElevatedProcess();
    ~ElevatedProcess();
    ElevatedProcess(ElevatedProcess&&) noexcept;
    ElevatedProcess& operator=(ElevatedProcess&&) noexcept;

    bool started() const;
    // GetLastError of a failed start (ELEVATION_DECLINED when declined); 0 after a start.
    unsigned long error() const;
    // Waits up to ms milliseconds; true once the process has ended (or there is none to wait on).
    bool wait(int ms);
    // Lets go of the process without ending it.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelto::platform
