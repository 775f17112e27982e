// A program's own uninstaller on Windows: CreateProcessW with CREATE_SUSPENDED alone (its window
// shows as it asks, no handle is inherited), a job object without limits that it is put into
// before its first thread runs, so that everything it starts is counted with it, then
// ResumeThread. The job's basic accounting information says how many of its processes still run.
// Closing the handles ends nothing.
#include "platform/run.h"
#include "platform/win/handle.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace zelto::platform {

using win::Handle;

struct ProgramJob::Impl {
    Handle process;
    Handle job;
    bool in_job = false;
};

ProgramJob::ProgramJob() : impl_(std::make_unique<Impl>()) {}

ProgramJob::~ProgramJob() = default;

std::string ProgramJob::start(const std::string& application, const std::string& command_line,
                              const std::string& work_dir) {
    if (impl_->process) return "This program has already been started.";
    const std::wstring app = win::widen(application);
    const std::wstring dir = win::widen(work_dir);
    // CreateProcessW may write into the command line: a copy of its own, with room to spare.
    std::wstring line = win::widen(command_line);
    std::vector<wchar_t> buf(std::max<std::size_t>(line.size() + 1, 1024), L'\0');
    std::copy(line.begin(), line.end(), buf.begin());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), buf.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        return win::error_text(GetLastError());
    impl_->process.reset(pi.hProcess);
    Handle thread(pi.hThread);
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job && AssignProcessToJobObject(job.get(), pi.hProcess)) {
        impl_->job = std::move(job);
        impl_->in_job = true;
    }
    ResumeThread(pi.hThread);
    return {};
}

bool ProgramJob::in_job() const {
    return impl_->in_job;
}

std::optional<unsigned> ProgramJob::active_processes() {
    if (!impl_->in_job) return std::nullopt;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(impl_->job.get(), JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr))
        return std::nullopt;
    return static_cast<unsigned>(info.ActiveProcesses);
}

bool ProgramJob::first_ended() {
    return !impl_->process || WaitForSingleObject(impl_->process.get(), 0) == WAIT_OBJECT_0;
}

std::optional<std::uint32_t> ProgramJob::exit_code() {
    if (!impl_->process || WaitForSingleObject(impl_->process.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(impl_->process.get(), &code)) return std::nullopt;
    return static_cast<std::uint32_t>(code);
}

} // namespace zelto::platform
