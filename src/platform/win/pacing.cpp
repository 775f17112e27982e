// Efficiency mode through SetProcessInformation(ProcessPowerThrottling), which older systems lack
// (so it is looked up at run time), the working-set trim through SetProcessWorkingSetSize and the
// foreground window's process through GetForegroundWindow and GetWindowThreadProcessId.
#include "platform/pacing.h"

#include <windows.h>

namespace zelto::platform {
namespace {

// PROCESS_POWER_THROTTLING_STATE and its constants, as documented.
struct PowerThrottlingState {
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};
constexpr ULONG THROTTLING_CURRENT_VERSION = 1;
constexpr ULONG THROTTLING_EXECUTION_SPEED = 0x1;
constexpr int PROCESS_POWER_THROTTLING_CLASS = 4; // ProcessPowerThrottling

using ProcessInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

ProcessInformationFn kernel32_function(const char* name) {
    HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
    return k32 ? reinterpret_cast<ProcessInformationFn>(GetProcAddress(k32, name)) : nullptr;
}

} // namespace

bool set_efficiency_mode(bool on) {
    auto set = kernel32_function("SetProcessInformation");
    if (!set) return false;
    PowerThrottlingState st{THROTTLING_CURRENT_VERSION, THROTTLING_EXECUTION_SPEED,
                            on ? THROTTLING_EXECUTION_SPEED : 0u};
    return set(GetCurrentProcess(), PROCESS_POWER_THROTTLING_CLASS, &st, sizeof(st)) != FALSE;
}

std::optional<bool> efficiency_mode() {
    auto get = kernel32_function("GetProcessInformation");
    if (!get) return std::nullopt;
    PowerThrottlingState st{THROTTLING_CURRENT_VERSION, 0, 0};
    if (!get(GetCurrentProcess(), PROCESS_POWER_THROTTLING_CLASS, &st, sizeof(st))) return std::nullopt;
    return (st.ControlMask & THROTTLING_EXECUTION_SPEED) && (st.StateMask & THROTTLING_EXECUTION_SPEED);
}

bool trim_working_set() {
    return SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1)) !=
           FALSE;
}

std::optional<std::uint32_t> foreground_pid() {
    HWND wnd = GetForegroundWindow();
    if (!wnd) return std::nullopt;
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid == 0) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

} // namespace zelto::platform
