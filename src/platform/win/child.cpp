// Piped children on Windows: CreateProcessW with one inheritable pipe for standard output and
// standard error.
#include "platform/child.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <mutex>

namespace zelto::platform {
namespace {

// Runs a child process whose standard output and standard error share one pipe that the parent
// reads. The start method creates the pipe and the process and keeps both handles in Impl; read
// then drains the pipe, wait collects the exit code, and terminate can end the child while another
// thread is blocked in wait. Output should be drained before wait, because a child that fills the
// pipe stalls on its next write and does not exit.
bool is_bare_name(const std::string& program) {
    return program.find_first_of("\\/:") == std::string::npos;
}

std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the call allocates the text itself and stores its address in buf, hence
    // the cast and the LocalFree below. IGNORE_INSERTS is needed because no arguments are supplied
    // for placeholders such as %1.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) LocalFree(buf);
    // System messages end in a full stop and a line break; trimming them lets the code follow on,
    // so error 5 reads "Access is denied (error 5)".
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    std::string out = win::narrow(text);
    return (out.empty() ? std::string("error") : out) + " (error " + std::to_string(code) + ")";
}

} // namespace

struct PipedChild::Impl {
    std::mutex lock;
    HANDLE process = nullptr;
    HANDLE out = nullptr;
    bool ended = false;
    int exit_code = -1;
};

PipedChild::PipedChild() : impl_(std::make_unique<Impl>()) {}

PipedChild::~PipedChild() {
    if (impl_->out) CloseHandle(impl_->out);
    if (impl_->process) CloseHandle(impl_->process);
}

std::string PipedChild::start(const std::string& program, const std::string& command_line,
                              const std::string& work_dir) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    sa.bInheritHandle = TRUE;
    HANDLE rd = nullptr, wr = nullptr;
    if (!CreatePipe(&rd, &wr, &sa, 0))
        return "Could not start " + program + ": " + system_message(GetLastError());
    // Only the write end may reach the child. If it also inherited the read end, its writes would
    // not fail once the parent closed its own.
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = wr;
    si.hStdError = wr;
    PROCESS_INFORMATION pi{};
    std::wstring app = win::widen(program);
    std::wstring cmd = win::widen(command_line);
    std::wstring dir = win::widen(work_dir);
    // For a bare name the null application name makes Windows take the program from the command
    // line and search for it; a name with a separator or colon is used as the path itself. The
    // command line is passed through data() because CreateProcessW may write into it.
    BOOL ok = CreateProcessW(is_bare_name(program) ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr,
                             TRUE, CREATE_NO_WINDOW, nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // Saved before CloseHandle, which may overwrite the last error.
    DWORD err = ok ? 0 : GetLastError();
    // The pipe reports its end only when every write handle is closed, so keeping this copy would
    // leave read blocked after the child exits.
    CloseHandle(wr);
    if (!ok) {
        CloseHandle(rd);
        return "Could not start " + program + ": " + system_message(err);
    }
    CloseHandle(pi.hThread);
    std::lock_guard lk(impl_->lock);
    impl_->process = pi.hProcess;
    impl_->out = rd;
    return {};
}

std::size_t PipedChild::read(char* buf, std::size_t size) {
    if (!impl_->out) return 0;
    DWORD got = 0;
    // ReadFile fails with a broken pipe once the last writer is gone, so 0 means the end of output
    // as well as an error.
    if (!ReadFile(impl_->out, buf, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
}

void PipedChild::terminate(unsigned exit_code) {
    std::lock_guard lk(impl_->lock);
    if (impl_->process && !impl_->ended) TerminateProcess(impl_->process, exit_code);
}

int PipedChild::wait() {
    HANDLE process;
    {
        std::lock_guard lk(impl_->lock);
        if (!impl_->process || impl_->ended) return impl_->exit_code;
        process = impl_->process;
    }
    // Waits on a copy of the handle with the lock released, so terminate can still get in. The
    // handle stays open until the destructor.
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    std::lock_guard lk(impl_->lock);
    impl_->exit_code = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
    impl_->ended = true;
    return impl_->exit_code;
}

} // namespace zelto::platform
