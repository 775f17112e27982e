// Live Boost's temporary changes through Win32. Calls newer than the baseline, and the native
// ones, are looked up by name so a system without them reads as one that refuses.
#include "platform/tuning.h"
#include "platform/cmdline.h"
#include "platform/win/handle.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>

namespace zelto::platform {
namespace {

using win::Handle;

// Suspends and inspects processes, starts programs as the desktop user, assigns CPU sets, requests
// a timer resolution, filters keys through a keyboard hook and purges the standby list. native
// finds functions by name in modules that are already loaded; a null result becomes the caller's
// failure value, or in process_command a result without arguments. CpuSetProcess keeps its process
// handle for its lifetime, while the free functions open and close theirs within the call. The
// hook's state is in three atomics, which install_winkey_hook and remove_winkey_hook write and
// winkey_proc reads in part.
template <typename Fn> Fn native(const wchar_t* module, const char* name) {
    HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

using NtProcessFn = LONG(NTAPI*)(HANDLE);

// An exited process's object lives on while anyone holds a handle of it: it is no running process.
bool still_active(HANDLE process) {
    // The handle needs PROCESS_QUERY_LIMITED_INFORMATION; without it the call fails and the
    // process reads as exited.
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

bool native_process_call(Pid pid, const char* name) {
    auto fn = native<NtProcessFn>(L"ntdll.dll", name);
    if (!fn) return false;
    Handle h(OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h || !still_active(h.get())) return false;
    return fn(h.get()) == 0;
}

bool elevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    Handle token(raw);
    TOKEN_ELEVATION e{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &e, sizeof e, &size)) return false;
    return e.TokenIsElevated != 0;
}

std::atomic<bool> g_active{false};
std::atomic<Pid> g_guarded{0};
std::atomic<HHOOK> g_hook{nullptr}; // changed on the UI thread only, read from any

// Returning 1 keeps the key from the rest of the system; other keys go on down the hook chain.
// This runs for each keystroke on the thread that installed the hook, so it must stay quick.
// foreground stays 0 when no window is in front.
LRESULT CALLBACK winkey_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && lparam) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        DWORD foreground = 0;
        if (HWND front = GetForegroundWindow()) GetWindowThreadProcessId(front, &foreground);
        if (swallow_key(code, static_cast<unsigned>(wparam), key->vkCode, g_active.load(), foreground,
                        g_guarded.load()))
            return 1;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

} // namespace

// Each call adds one to the suspend count of the process's threads, so two calls need two of
// resume_process before it runs again.
bool suspend_process(Pid pid) {
    return native_process_call(pid, "NtSuspendProcess");
}

bool resume_process(Pid pid) {
    return native_process_call(pid, "NtResumeProcess");
}

std::optional<bool> process_suspended(Pid pid) {
    // A thread's suspend count is what SuspendThread returns; each is resumed again at once.
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snap || snap.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    int threads = 0;
    // Falls to false at a thread whose earlier count was 0: counts of 1 and 2 give true, 1 and 0
    // give false.
    bool all = true;
    for (BOOL more = Thread32First(snap.get(), &te); more; more = Thread32Next(snap.get(), &te)) {
        // The snapshot holds the threads of the whole system, whatever process is asked for.
        if (te.th32OwnerProcessID != pid) continue;
        Handle t(OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID));
        // One thread that cannot be opened leaves the question unanswered, since it might be the
        // one still running.
        if (!t) return std::nullopt;
        const DWORD before = SuspendThread(t.get());
        if (before == static_cast<DWORD>(-1)) return std::nullopt;
        ResumeThread(t.get());
        ++threads;
        if (before == 0) all = false;
    }
    // Without this check, a process with no threads in the snapshot would read as suspended,
    // because all starts as true.
    if (threads == 0) return std::nullopt;
    return all;
}

std::optional<ProcessCommand> process_command(Pid pid) {
    Handle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h || !still_active(h.get())) return std::nullopt;
    // Room for the longest path Windows allows. size goes in as the capacity in characters and
    // comes back as the length without the terminator.
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(h.get(), 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    ProcessCommand out;
    out.exe = win::narrow(path);
    // ProcessCommandLineInformation (60): a UNICODE_STRING followed by its characters.
    using QueryFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    auto query = native<QueryFn>(L"ntdll.dll", "NtQueryInformationProcess");
    // From here on a failure still returns the result, with exe set and args empty.
    if (!query) return out;
    ULONG need = 0;
    query(h.get(), 60, nullptr, 0, &need);
    // A UNICODE_STRING holds its length in 16 bits, so a real answer stays far below this limit of
    // 1 MiB.
    if (need == 0 || need > (1u << 20)) return out;
    std::vector<unsigned char> buf(need);
    if (query(h.get(), 60, buf.data(), need, &need) != 0) return out;
    struct Ustr {
        USHORT length;
        USHORT maximum;
        PWSTR buffer;
    };
    const auto* s = reinterpret_cast<const Ustr*>(buf.data());
    if (!s->buffer || s->length == 0) return out;
    // length counts bytes, not characters: 24 means 12 characters. They are read by length because
    // a UNICODE_STRING need not end in a null, and they lie inside buf, which must live until
    // here.
    out.args = split_args(win::narrow(std::wstring_view(s->buffer, s->length / sizeof(wchar_t))));
    return out;
}

StartResult start_as_desktop_user(const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& working_dir) {
    StartResult out;
    // The program's own path goes first, as programs expect to find it in their argument zero.
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring app = win::widen(exe);
    std::wstring cmd;
    try {
        cmd = win::widen(join_args(all));
    } catch (const std::exception& e) {
        out.error = ERROR_INVALID_PARAMETER;
        out.message = e.what();
        return out;
    }
    std::wstring dir = win::widen(working_dir);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    BOOL started = FALSE;
    // Without elevation this process's own token will do, so the plain call is enough.
    if (!elevated()) {
        started = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                                 dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    } else {
        // The desktop shell runs with the signed-in user's own token; a program started with a
        // copy of it is never elevated. Without a shell nothing is started.
        DWORD shell_pid = 0;
        HWND shell = GetShellWindow();
        if (shell) GetWindowThreadProcessId(shell, &shell_pid);
        if (!shell_pid) {
            out.error = ERROR_NOT_FOUND;
            out.message = "there is no desktop shell to start the program as the user";
            return out;
        }
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shell_pid));
        HANDLE raw = nullptr;
        if (!process || !OpenProcessToken(process.get(), TOKEN_DUPLICATE, &raw)) {
            out.error = GetLastError();
            out.message = win::error_text(out.error);
            return out;
        }
        Handle shell_token(raw);
        HANDLE dup = nullptr;
        // CreateProcessWithTokenW needs a primary token with rights to query, duplicate and assign
        // it, while the shell's token was opened for duplication only.
        if (!DuplicateTokenEx(shell_token.get(),
                              TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                  TOKEN_ADJUST_SESSIONID,
                              nullptr, SecurityImpersonation, TokenPrimary, &dup)) {
            out.error = GetLastError();
            out.message = win::error_text(out.error);
            return out;
        }
        Handle token(dup);
        started = CreateProcessWithTokenW(token.get(), 0, app.c_str(), cmd.data(), flags, nullptr,
                                          dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    }
    if (!started) {
        out.error = GetLastError();
        out.message = win::error_text(out.error);
        return out;
    }
    // Closing these handles does not end the program. The caller gets only the pid, which Windows
    // may give to another process once this one has exited.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    out.pid = pi.dwProcessId;
    return out;
}

std::vector<CpuSet> cpu_sets() {
    using InfoFn = BOOL(WINAPI*)(PVOID, ULONG, PULONG, HANDLE, ULONG);
    auto info = native<InfoFn>(L"kernel32.dll", "GetSystemCpuSetInformation");
    if (!info) return {};
    ULONG need = 0;
    // Asks for the size only. An empty result covers both a system without the call and one that
    // reports nothing.
    info(nullptr, 0, &need, nullptr, 0);
    if (need == 0) return {};
    std::vector<unsigned char> buf(need);
    ULONG got = 0;
    if (!info(buf.data(), need, &got, nullptr, 0)) return {};
    return parse_cpu_sets(buf.data(), got);
}

std::optional<CpuSetProcess> CpuSetProcess::open(Pid pid, bool query) {
    // PROCESS_SET_LIMITED_INFORMATION, with PROCESS_QUERY_LIMITED_INFORMATION to read back (and
    // to tell an exited process): neither reads or writes the process's memory.
    const DWORD rights = 0x2000 | (query ? 0x1000 : 0);
    HANDLE h = OpenProcess(rights | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return std::nullopt;
    // The handle is still a bare one here, so it is closed by hand; on success the returned object
    // owns it.
    if (!still_active(h)) {
        CloseHandle(h);
        return std::nullopt;
    }
    return CpuSetProcess(pid, reinterpret_cast<std::intptr_t>(h));
}

// Zeroing the source keeps its destructor from closing the handle that now belongs here.
CpuSetProcess::CpuSetProcess(CpuSetProcess&& other) noexcept : pid_(other.pid_), handle_(other.handle_) {
    other.handle_ = 0;
}

CpuSetProcess& CpuSetProcess::operator=(CpuSetProcess&& other) noexcept {
    // Moving an object onto itself would otherwise close the handle it goes on using.
    if (this != &other) {
        if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        pid_ = other.pid_;
        handle_ = other.handle_;
        other.handle_ = 0;
    }
    return *this;
}

CpuSetProcess::~CpuSetProcess() {
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Returns 0 or a Win32 error code. An empty list is passed as null with a count of 0, which clears
// the assignment and leaves the process free to use the default sets again.
unsigned long CpuSetProcess::set(const std::vector<std::uint32_t>& ids) {
    using SetFn = BOOL(WINAPI*)(HANDLE, const ULONG*, ULONG);
    auto fn = native<SetFn>(L"kernel32.dll", "SetProcessDefaultCpuSets");
    if (!fn) return ERROR_CALL_NOT_IMPLEMENTED;
    std::vector<ULONG> list(ids.begin(), ids.end());
    if (!fn(reinterpret_cast<HANDLE>(handle_), list.empty() ? nullptr : list.data(),
            static_cast<ULONG>(list.size())))
        return GetLastError();
    return 0;
}

// An empty list means no sets are assigned, while nullopt means they could not be read, including
// when there are more than the 256 that room holds.
std::optional<std::vector<std::uint32_t>> CpuSetProcess::get() const {
    using GetFn = BOOL(WINAPI*)(HANDLE, PULONG, ULONG, PULONG);
    auto fn = native<GetFn>(L"kernel32.dll", "GetProcessDefaultCpuSets");
    if (!fn) return std::nullopt;
    std::vector<ULONG> room(256);
    ULONG count = 0;
    if (!fn(reinterpret_cast<HANDLE>(handle_), room.data(), static_cast<ULONG>(room.size()), &count))
        return std::nullopt;
    if (count > room.size()) return std::nullopt;
    return std::vector<std::uint32_t>(room.begin(), room.begin() + count);
}

// units are 100 ns each, so 10000 asks for 1 ms. With set false the process's earlier request is
// withdrawn.
bool request_timer_resolution(unsigned long units, bool set) {
    using TimerFn = LONG(NTAPI*)(ULONG, BOOLEAN, PULONG);
    auto fn = native<TimerFn>(L"ntdll.dll", "NtSetTimerResolution");
    if (!fn) return false;
    ULONG current = 0;
    return fn(units, set ? TRUE : FALSE, &current) == 0;
}

// The calling thread must run a message loop, since Windows delivers low-level keyboard events
// through it. A repeated call keeps the existing hook and only changes the guarded process. The
// pid is stored before g_active, so the hook does not become active with an old one.
bool install_winkey_hook(Pid guarded) {
    g_guarded.store(guarded);
    if (g_hook.load()) {
        g_active.store(true);
        return true;
    }
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, winkey_proc, nullptr, 0);
    g_hook.store(hook);
    g_active.store(hook != nullptr);
    return hook != nullptr;
}

void remove_winkey_hook() {
    // Switched off first, so a key arriving before the hook is gone is judged as inactive. The
    // exchange leaves null behind, which makes a second call harmless.
    g_active.store(false);
    if (HHOOK hook = g_hook.exchange(nullptr)) UnhookWindowsHookEx(hook);
}

bool winkey_hook_installed() {
    return g_hook.load() != nullptr;
}

bool purge_standby_list() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
    Handle token(raw);
    LUID luid{};
    if (!LookupPrivilegeValueW(nullptr, L"SeProfileSingleProcessPrivilege", &luid)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Luid = luid;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // This call can succeed without granting a privilege the token lacks; NtSetSystemInformation
    // then refuses, and the function returns false.
    AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr);
    // SystemMemoryListInformation (80) with MemoryPurgeStandbyList (4).
    using SetInfoFn = LONG(NTAPI*)(ULONG, PVOID, ULONG);
    auto fn = native<SetInfoFn>(L"ntdll.dll", "NtSetSystemInformation");
    if (!fn) return false;
    int command = 4;
    return fn(80, &command, sizeof command) == 0;
}

} // namespace zelto::platform
