// The elevated start on Windows: ShellExecuteExW with the verb "runas" shows the UAC prompt.
#include "platform/elevate.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

// Starts a program elevated through the shell and keeps its process handle so that the caller can
// wait for it. The start method returns an object in either case: started tells success from
// failure, and error holds the Windows code. The assertion ties the shared constant to
// ERROR_CANCELLED, the code for a declined prompt, so callers can compare against it without
// Windows headers. A moved-from object has no Impl, which is why the other methods check impl_
// first.
static_assert(zelto::platform::ELEVATION_DECLINED == ERROR_CANCELLED);

namespace zelto::platform {

struct ElevatedProcess::Impl {
    HANDLE process = nullptr;
    bool started = false;
    unsigned long error = 0;
};

ElevatedProcess::ElevatedProcess() : impl_(std::make_unique<Impl>()) {}
ElevatedProcess::~ElevatedProcess() {
    close();
}
ElevatedProcess::ElevatedProcess(ElevatedProcess&&) noexcept = default;
ElevatedProcess& ElevatedProcess::operator=(ElevatedProcess&& other) noexcept {
    if (this != &other) {
        // Impl does not close its handle when destroyed, so the current one must be closed before
        // impl_ is replaced.
        close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

ElevatedProcess ElevatedProcess::start(const std::string& file, const std::string& parameters,
                                       const std::string& work_dir) {
    ElevatedProcess p;
    std::wstring wfile = win::widen(file);
    std::wstring wparams = win::widen(parameters);
    std::wstring wdir = win::widen(work_dir);
    // The shell may hand the verb to COM extensions, which want COM on the calling thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Without this flag the shell returns no process handle; with it, the handle belongs to this
    // object and close must release it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = wfile.c_str();
    info.lpParameters = wparams.c_str();
    info.lpDirectory = wdir.empty() ? nullptr : wdir.c_str();
    info.nShow = SW_HIDE;
    BOOL ok = ShellExecuteExW(&info);
    // Read before CoUninitialize, which may change the last error.
    DWORD err = ok ? 0 : GetLastError();
    // Each successful CoInitializeEx, including S_FALSE for a thread already initialized, needs
    // its own CoUninitialize; a failed one must have none.
    if (SUCCEEDED(com)) CoUninitialize();

    if (!ok) {
        // A failed start keeps a nonzero code even if the shell set none.
        p.impl_->error = err ? err : ERROR_GEN_FAILURE;
        return p;
    }
    p.impl_->started = true;
    p.impl_->process = info.hProcess;
    return p;
}

bool ElevatedProcess::started() const {
    return impl_ && impl_->started;
}

unsigned long ElevatedProcess::error() const {
    return impl_ ? impl_->error : 0;
}

bool ElevatedProcess::wait(int ms) {
    // The shell can succeed without giving a process handle, and then there is nothing to wait
    // for.
    if (!impl_ || !impl_->process) return true;
    // A negative ms waits without limit, and 0 only polls.
    return WaitForSingleObject(impl_->process, ms < 0 ? INFINITE : static_cast<DWORD>(ms)) != WAIT_TIMEOUT;
}

void ElevatedProcess::close() {
    if (!impl_) return;
    if (impl_->process) CloseHandle(impl_->process);
    // Cleared so that a later close, such as the destructor's, does not close the handle twice.
    impl_->process = nullptr;
}

} // namespace zelto::platform
