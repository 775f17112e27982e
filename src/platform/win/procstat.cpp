// Process figures from GetProcessTimes and GetProcessMemoryInfo; close requests as WM_CLOSE
// posted to the process's top-level windows; ending by force with TerminateProcess.
#include "platform/procstat.h"
#include "platform/win/handle.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <memory>
#include <set>

namespace zelto::platform {
namespace {

using win::error_text;
using win::Handle;

// Measures processes, asks their windows to close and ends them by force. ticks joins the two
// halves of a FILETIME for the time sums, and ask_to_close passes its set of ids through
// EnumWindows to post_close. process_usage and force_end look an id up afresh on each call, while
// ProcessHandle keeps the process open, so that its id cannot pass to another process in the
// meantime. Both ways use a wait of zero to see whether the process has ended.
std::uint64_t ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

BOOL CALLBACK post_close(HWND hwnd, LPARAM param) {
    const auto& pids = *reinterpret_cast<const std::set<DWORD>*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Hidden windows and owned ones, such as dialogs, are passed over. The message is posted, not
    // sent, so a hung program cannot hold up the loop.
    if (pids.count(pid) && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == nullptr)
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    // TRUE keeps the enumeration going, as one process may have several main windows.
    return TRUE;
}

} // namespace

std::optional<ProcessUsage> process_usage(Pid pid) {
    if (pid == 0) return std::nullopt;
    Handle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!h || WaitForSingleObject(h.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(h.get(), &created, &exited, &kernel, &user)) return std::nullopt;
    ProcessUsage u;
    // FILETIME counts 100 ns steps since 1601; the Unix epoch is 11644473600 s later.
    std::uint64_t c = ticks(created);
    // For example, 116444736000000000 steps / 1e7 = 11644473600 s, which gives 0, the start of
    // 1970. A creation time of 0 stays 0 instead of turning negative.
    u.start_time = c ? static_cast<double>(c) / 1e7 - 11644473600.0 : 0;
    // The times add up over the threads of the process, so this can grow faster than the clock.
    u.cpu_seconds = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
    PROCESS_MEMORY_COUNTERS mem{};
    mem.cb = sizeof mem;
    // If this fails, the times are still returned and working_set keeps its initial value.
    if (GetProcessMemoryInfo(h.get(), &mem, sizeof mem)) u.working_set = mem.WorkingSetSize;
    return u;
}

void ask_to_close(const std::vector<Pid>& pids) {
    std::set<DWORD> set(pids.begin(), pids.end());
    if (set.empty()) return;
    EnumWindows(post_close, reinterpret_cast<LPARAM>(&set));
}

ForceEnd force_end(Pid pid) {
    ForceEnd out;
    Handle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!h) {
        DWORD err = GetLastError();
        // An id that names no process any more is refused as an invalid parameter.
        if (err == ERROR_INVALID_PARAMETER)
            out.gone = true;
        else
            out.error = error_text(err);
        return out;
    }
    if (WaitForSingleObject(h.get(), 0) == WAIT_OBJECT_0) {
        out.gone = true;
        return out;
    }
    if (TerminateProcess(h.get(), 1)) {
        out.ended = true;
    } else {
        DWORD err = GetLastError();
        // The process may have ended by itself after the first wait, which makes TerminateProcess
        // fail; the second wait reports that as gone and not as an error.
        if (WaitForSingleObject(h.get(), 0) == WAIT_OBJECT_0)
            out.gone = true;
        else
            out.error = error_text(err);
    }
    return out;
}

std::optional<ProcessHandle> ProcessHandle::open(Pid pid) {
    if (pid == 0) return std::nullopt;
    // The right to end it may be refused (another user's process); the handle still checks.
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!h) h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!h) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0 ||
        !GetProcessTimes(h, &created, &exited, &kernel, &user)) {
        CloseHandle(h);
        return std::nullopt;
    }
    std::uint64_t c = ticks(created);
    // The handle now belongs to the ProcessHandle, kept as an integer until close().
    return ProcessHandle(pid, reinterpret_cast<std::intptr_t>(h),
                         c ? static_cast<double>(c) / 1e7 - 11644473600.0 : 0);
}

void ProcessHandle::close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // -1 marks a closed handle, so a second close() does nothing.
    handle_ = -1;
}

bool ProcessHandle::running() const {
    return !wait(0);
}

bool ProcessHandle::wait(int timeout_ms) const {
    // A closed handle counts as ended: running() gives false and end() reports gone.
    if (handle_ == -1) return true;
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle_),
                               static_cast<DWORD>(std::max(0, timeout_ms))) == WAIT_OBJECT_0;
}

ForceEnd ProcessHandle::end() const {
    ForceEnd out;
    if (wait(0)) {
        out.gone = true;
        return out;
    }
    if (TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1)) {
        out.ended = true;
    } else {
        DWORD err = GetLastError();
        if (wait(0))
            out.gone = true;
        else
            out.error = error_text(err);
    }
    return out;
}

} // namespace zelto::platform
