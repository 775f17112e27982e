// Processes on Windows: Toolhelp snapshots, CreateProcessW, TerminateProcess.
#include "platform/process.h"
#include "platform/cmdline.h"
#include "platform/win/handle.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <memory>
#include <vector>

namespace zelto::platform {
namespace {

using win::error_text;
using win::Handle;
using win::token_user;

// Lists, checks, starts and ends processes. The listings share each_process, which walks one
// snapshot; list_processes also opens each entry for its path and its user, which it compares with
// own_user. The functions that take an id open a handle with the rights they need and wait on it,
// since a process handle becomes signalled when the process exits.
const std::vector<unsigned char>& own_user() {
    static const std::vector<unsigned char> sid = token_user(GetCurrentProcess());
    return sid;
}

std::string image_path(HANDLE process) {
    std::vector<wchar_t> buf(MAX_PATH);
    for (int tries = 0; tries < 6; ++tries) {
        // n goes in as the room in characters and comes back as the length without the terminator.
        // The room doubles from 260 to 8320 by the sixth and last try.
        DWORD n = static_cast<DWORD>(buf.size());
        if (QueryFullProcessImageNameW(process, 0, buf.data(), &n))
            return win::narrow(std::wstring_view(buf.data(), n));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
        buf.resize(buf.size() * 2);
    }
    return {};
}

// Calls fn with every entry of one Toolhelp snapshot of the processes.
template <typename Fn> void each_process(Fn&& fn) {
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // Toolhelp reports failure as INVALID_HANDLE_VALUE, not null. fn is then not called, so the
    // lists stay empty and the count is 0.
    if (snap.get() == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the size is set beforehand.
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e))
        fn(e);
}

} // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    each_process([&](const PROCESSENTRY32W& e) {
        ProcessInfo p;
        p.pid = e.th32ProcessID;
        p.parent_pid = e.th32ParentProcessID;
        p.name = win::narrow(e.szExeFile);
        // A process that refuses to open is still listed, with its ids and name but without path
        // or user.
        if (Handle h{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID)}) {
            p.path = image_path(h.get());
            auto sid = token_user(h.get());
            // An empty sid means the user could not be read; without this test two failed reads
            // would compare as equal.
            p.same_user = !sid.empty() && sid == own_user();
        }
        out.push_back(std::move(p));
    });
    return out;
}

std::vector<ProcessName> process_names() {
    std::vector<ProcessName> out;
    each_process([&](const PROCESSENTRY32W& e) {
        out.push_back({e.th32ProcessID, win::narrow(e.szExeFile)});
    });
    return out;
}

std::size_t process_count() {
    std::size_t n = 0;
    each_process([&](const PROCESSENTRY32W&) { ++n; });
    return n;
}

Pid current_pid() {
    return GetCurrentProcessId();
}

Pid parent_pid() {
    Pid me = current_pid();
    for (const auto& p : list_processes())
        if (p.pid == me) return p.parent_pid;
    return 0;
}

bool is_running(Pid pid) {
    if (pid == 0) return false;
    Handle h(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED; // exists, but is not ours to open
    // A process that has ended can still be opened while someone holds a handle to it, so opening
    // alone proves nothing; a wait that times out does.
    return WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

bool end_process(Pid pid) {
    Handle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!h) return false;
    if (WaitForSingleObject(h.get(), 0) == WAIT_OBJECT_0) return false; // already gone
    // TerminateProcess only starts the ending and may return before the process is gone; wait_exit
    // can follow it.
    return TerminateProcess(h.get(), 1) != 0;
}

bool wait_exit(Pid pid, std::optional<int> timeout_ms) {
    Handle h(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // When the process exists but refuses the handle, this returns false at once, without using up
    // the timeout.
    if (!h) return !is_running(pid);
    // A negative timeout becomes 0, because -1 cast to DWORD would equal INFINITE.
    DWORD ms = timeout_ms ? static_cast<DWORD>(*timeout_ms < 0 ? 0 : *timeout_ms) : INFINITE;
    return WaitForSingleObject(h.get(), ms) == WAIT_OBJECT_0;
}

StartResult start_detached(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& working_dir) {
    StartResult out;
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring app = win::widen(exe);
    // CreateProcessW may write into the command line, so it gets cmd's own buffer.
    std::wstring cmd = win::widen(join_args(all));
    std::wstring dir = win::widen(working_dir);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
        out.error = GetLastError();
        out.message = error_text(out.error);
        return out;
    }
    // Closing these handles does not end the new process, which from here on is known only by its
    // id.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    out.pid = pi.dwProcessId;
    return out;
}

bool shell_open(const std::string& file, const std::string& dir) {
    std::wstring wfile = win::widen(file);
    std::wstring wdir = win::widen(dir);
    auto r = ShellExecuteW(nullptr, L"open", wfile.c_str(), nullptr, wdir.empty() ? nullptr : wdir.c_str(),
                           SW_SHOWNORMAL);
    // The result is a number in the guise of a handle: above 32 means success.
    return reinterpret_cast<INT_PTR>(r) > 32;
}

bool allow_set_foreground_any() {
    return AllowSetForegroundWindow(ASFW_ANY) != 0;
}

} // namespace zelto::platform
