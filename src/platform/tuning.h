#pragma once
// What Live Boost changes for the length of a game session that is neither a registry value nor a
// system tool's setting: pausing and resuming a process, a process's command line, the CPU sets
// of the machine and of one process, the system timer request, the low-level keyboard hook that
// swallows the Windows keys, emptying the standby list, and starting a program with the signed-in
// user's own rights.
#include "platform/process.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform {

// ---- pausing a process ----------------------------------------------------------------------

// Suspends every thread of the process (the simulated PC: SIGSTOP); false when it has ended or
// refuses.
bool suspend_process(Pid pid);
// Resumes it (SIGCONT); false when it has ended or refuses.
bool resume_process(Pid pid);
// Whether every thread of the process is suspended; nothing when it cannot be told.
std::optional<bool> process_suspended(Pid pid);

// The process's executable (a Windows path) and its command line split into arguments, the
// program first; nothing when the process has ended or refuses. args is empty when only the
// command line could not be read.
struct ProcessCommand {
    std::string exe;
    std::vector<std::string> args;
};
std::optional<ProcessCommand> process_command(Pid pid);

// Starts a program detached, in its own folder, without a console window and inheriting no
// handle, with the rights of the user signed in at the desktop: from an elevated program through
// the desktop shell's token, never elevated itself.
StartResult start_as_desktop_user(const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& working_dir);

// ---- CPU sets -------------------------------------------------------------------------------

// One CPU set as Windows describes it.
struct CpuSet {
    std::uint32_t id = 0;
    std::uint16_t group = 0;
    std::uint8_t lp = 0;   // logical processor index within the group
    std::uint8_t core = 0; // core index
    std::uint8_t llc = 0;  // last-level cache index
    std::uint8_t numa = 0;
    std::uint8_t eff = 0; // efficiency class; higher is faster
};
// The entries of a SYSTEM_CPU_SET_INFORMATION buffer in Windows' layout: walked while a whole
// entry of 32 bytes fits, ended by an entry of size 0; entries of another type are passed over.
std::vector<CpuSet> parse_cpu_sets(const unsigned char* data, std::size_t length);
// The machine's CPU sets in Windows' order; empty when Windows describes none. The simulated PC
// takes them from machine.json's "cpu_sets" ([{id, group, lp, core, llc, eff}]), else one set
// per logical processor of the host.
std::vector<CpuSet> cpu_sets();

// A process opened with limited rights only (it cannot read or write its memory) to set or read
// its default CPU sets.
class CpuSetProcess {
public:
    // query adds the right to read the sets back. Nothing when there is no such process or it
    // refuses.
    static std::optional<CpuSetProcess> open(Pid pid, bool query);
    CpuSetProcess(CpuSetProcess&& other) noexcept;
    CpuSetProcess& operator=(CpuSetProcess&& other) noexcept;
    CpuSetProcess(const CpuSetProcess&) = delete;
    CpuSetProcess& operator=(const CpuSetProcess&) = delete;
    ~CpuSetProcess();

    // Sets the default CPU sets (an empty list clears them); 0, else the system's error number.
    unsigned long set(const std::vector<std::uint32_t>& ids);
    // The default CPU sets (empty when none are set); nothing when they cannot be read.
    std::optional<std::vector<std::uint32_t>> get() const;

private:
    CpuSetProcess(Pid pid, std::intptr_t handle) : pid_(pid), handle_(handle) {}
    Pid pid_ = 0;
    std::intptr_t handle_ = 0;
};

// ---- the system timer -----------------------------------------------------------------------

// Asks for (set) or gives up (not set) a timer resolution of units * 100 ns for this process;
// true when the system's status is success. The request ends with the process.
bool request_timer_resolution(unsigned long units, bool set);

// ---- the Windows keys -----------------------------------------------------------------------

inline constexpr int KEY_HOOK_ACTION = 0;        // HC_ACTION
inline constexpr unsigned KEY_DOWN = 0x0100;     // WM_KEYDOWN
inline constexpr unsigned SYS_KEY_DOWN = 0x0104; // WM_SYSKEYDOWN
inline constexpr unsigned VK_LEFT_WIN = 0x5B;
inline constexpr unsigned VK_RIGHT_WIN = 0x5C;

// Whether the hook keeps a keyboard event from going further: a Windows key's key-down, reported
// for processing, while blocking and while a window of the guarded process is in front.
bool swallow_key(int code, unsigned message, unsigned vk, bool active, Pid foreground, Pid guarded);

// A low-level keyboard hook of the whole desktop that swallows the Windows keys while a window of
// the guarded process is in front. Install and remove it on the thread that pumps the UI's
// messages: the system calls the hook there.
// True when a hook is in place: a second install keeps the one hook and only takes the new process.
bool install_winkey_hook(Pid guarded);
// Stops blocking and removes the hook (a failure is ignored).
void remove_winkey_hook();
// Whether a hook is in place now.
bool winkey_hook_installed();

// ---- memory ---------------------------------------------------------------------------------

// Empties the standby list with this process's profile-single-process privilege switched on;
// true when the system emptied it.
bool purge_standby_list();

} // namespace zelto::platform
