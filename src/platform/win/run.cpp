// Program runs on Windows: CreateProcessW started suspended, put into a job object of its own
// that ends the tree when closed, then resumed. The handle list of the start attributes names
// the child's three standard handles, so it inherits nothing else that is inheritable at that
// moment (another run's pipe being set up on another thread).
#include "platform/run.h"
#include "platform/cmdline.h"
#include "platform/env.h"
#include "platform/win/handle.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <condition_variable>
#include <thread>

namespace zelto::platform {
namespace {

using win::Handle;

// Runs a program with its output, errors and input on pipes, and lets the caller read, stop and
// wait for it. ChildProcess::start builds everything in locals and moves the job, process and our
// pipe ends into Impl once the child is running; then it launches a watcher thread and, when there
// is input, a feeder thread. The watcher turns the process's exit into ended and exit_code, which
// wait and wait_for sleep on; stop ends the job and leaves that record to the watcher.
std::string start_error(const std::string& program, DWORD code) {
    return "Could not start " + program + ": " + win::error_text(code) + " (error " + std::to_string(code) +
           ")";
}

// The '=' must stand right after the name: for the name PATH, the entry "Path=x" matches and
// "PATHEXT=x" does not, since its fifth character is E. The size check comes first to keep that
// index in range. Case is ignored, as Windows does for variable names.
bool same_name(std::wstring_view entry, const std::wstring& name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    return CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment block with the extra variables in place.
std::wstring environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::pair<std::wstring, std::wstring>> wide;
    for (const auto& [name, value] : extra)
        wide.emplace_back(win::widen(name), win::widen(value));
    std::wstring block;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings closed by an empty one, so each step is
        // the length plus one terminator.
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
            std::wstring_view entry(p);
            bool replaced = false;
            for (const auto& [name, value] : wide)
                replaced = replaced || same_name(entry, name);
            if (!replaced) block.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(env);
    }
    // Replaced entries were left out above, so no inherited one repeats a name given here. With
    // a=0 and B=2 inherited and A=1 given, the block is B=2, A=1 and then the closing null.
    for (const auto& [name, value] : wide)
        block.append(name).append(L"=").append(value).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// A pipe whose one end the child inherits; the other stays here, not inheritable.
bool make_pipe(HANDLE& ours, HANDLE& theirs, bool child_reads) {
    // CreatePipe gives both ends the same inheritance, so both start inheritable and ours is
    // switched off afterwards. A child holding the write end of its own input would never see that
    // input end.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (!CreatePipe(&rd, &wr, &sa, 0)) return false;
    ours = child_reads ? wr : rd;
    theirs = child_reads ? rd : wr;
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Blocks until there is data. 0 stands for a missing handle, a failure and the end of the output
// alike, because ReadFile fails once the last write end of the pipe is closed.
std::size_t read_handle(HANDLE h, char* buf, std::size_t size) {
    if (!h) return 0;
    DWORD got = 0;
    if (!ReadFile(h, buf, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
}

} // namespace

// The watcher thread holds a raw pointer to this object and must be joined before it is freed.
// read and read_errors use out and err without the lock, so a blocked read does not hold up stop.
struct ChildProcess::Impl {
    std::mutex lock;
    std::condition_variable ended_cv;
    Handle job;
    Handle process;
    Handle out;
    Handle err;
    bool ended = false;
    bool stopped = false;
    int exit_code = -1;
    std::thread watcher;
    std::thread feeder;

    void watch() {
        // Waits before taking the lock; the other way round, stop could not get in to end the
        // program.
        WaitForSingleObject(process.get(), INFINITE);
        std::lock_guard lk(lock);
        // The run is over when its program is: whatever it left behind goes with it.
        TerminateJobObject(job.get(), 1);
        // The program has already exited, so the code 1 above reaches only what it left running: a
        // run ended by stop(5) still reports 5.
        DWORD code = 0;
        exit_code = GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
        ended = true;
        ended_cv.notify_all();
    }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

// The order matters: ending the job lets the watcher's wait return and breaks the input pipe under
// a blocked feeder, so both joins can finish. Destroying a thread that is still joinable would end
// this whole process.
ChildProcess::~ChildProcess() {
    stop(1);
    if (impl_->watcher.joinable()) impl_->watcher.join();
    if (impl_->feeder.joinable()) impl_->feeder.join();
}

// An empty result means the program is running; otherwise it is the message to show. Early returns
// leave impl_ untouched.
std::string ChildProcess::start(const RunOptions& o) {
    if (impl_->process) return "Could not start " + o.program + ": this run has already started";
    if (o.program.empty()) return "Could not start: no program was given";
    std::wstring command_line;
    try {
        command_line = win::widen(quote_arg(o.program) + (o.args.empty() ? "" : " " + join_args(o.args)));
    } catch (const std::exception& ex) {
        return "Could not start " + o.program + ": " + ex.what();
    }

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return start_error(o.program, GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return start_error(o.program, GetLastError());

    HANDLE out_ours = nullptr, out_theirs = nullptr, err_ours = nullptr, err_theirs = nullptr;
    HANDLE in_ours = nullptr, in_theirs = nullptr;
    if (!make_pipe(out_ours, out_theirs, false)) return start_error(o.program, GetLastError());
    Handle out(out_ours), out_child(out_theirs), err, err_child, in, in_child;
    // merge_errors wins over discard_errors. It leaves err_child empty, and the child then gets
    // the output pipe as its standard error too.
    if (!o.merge_errors && o.discard_errors) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        err_child.reset(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                    OPEN_EXISTING, 0, nullptr));
        if (err_child.get() == INVALID_HANDLE_VALUE) return start_error(o.program, GetLastError());
    } else if (!o.merge_errors) {
        if (!make_pipe(err_ours, err_theirs, false)) return start_error(o.program, GetLastError());
        err.reset(err_ours);
        err_child.reset(err_theirs);
    }
    if (o.input) {
        if (!make_pipe(in_ours, in_theirs, true)) return start_error(o.program, GetLastError());
        in.reset(in_ours);
        in_child.reset(in_theirs);
    } else {
        // Reading NUL gives end of file at once, so a program that reads its input does not hang.
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        in_child.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                   OPEN_EXISTING, 0, nullptr));
        if (in_child.get() == INVALID_HANDLE_VALUE) return start_error(o.program, GetLastError());
    }

    // The attribute list keeps a pointer to this array rather than a copy, so the array must
    // outlive attrs_guard. With merged errors only the first two slots are counted.
    HANDLE inherit[3] = {in_child.get(), out_child.get(), err_child ? err_child.get() : nullptr};
    const DWORD handles = err_child ? 3 : 2;
    SIZE_T size = 0;
    // This call is expected to fail; it only reports the bytes needed for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attr_buf(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return start_error(o.program, GetLastError());
    struct ListDeleter {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListDeleter() { DeleteProcThreadAttributeList(list); }
    } attrs_guard{attrs};
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                   handles * sizeof(HANDLE), nullptr, nullptr))
        return start_error(o.program, GetLastError());

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in_child.get();
    si.StartupInfo.hStdOutput = out_child.get();
    si.StartupInfo.hStdError = err_child ? err_child.get() : out_child.get();
    si.lpAttributeList = attrs;

    std::wstring app = win::widen(o.program);
    std::wstring dir = win::widen(o.work_dir.empty() ? known_folder(KnownFolder::system32) : o.work_dir);
    std::wstring env_block;
    // Suspended, the child cannot run or start anything of its own before it is in the job.
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    if (!o.env.empty()) {
        env_block = environment(o.env);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        env_block.empty() ? nullptr : env_block.data(), dir.empty() ? nullptr : dir.c_str(),
                        &si.StartupInfo, &pi))
        return start_error(o.program, GetLastError());
    Handle process(pi.hProcess), thread(pi.hThread);
    if (!AssignProcessToJobObject(job.get(), pi.hProcess)) {
        // Read before TerminateProcess, which may overwrite the last error.
        DWORD code = GetLastError();
        TerminateProcess(pi.hProcess, 1);
        return start_error(o.program, code);
    }
    ResumeThread(pi.hThread);
    // The child holds its own copies now; these must go so that its end is the output's end.
    out_child.reset();
    err_child.reset();
    in_child.reset();

    {
        std::lock_guard lk(impl_->lock);
        impl_->job = std::move(job);
        impl_->process = std::move(process);
        impl_->out = std::move(out);
        impl_->err = std::move(err);
    }
    impl_->watcher = std::thread([impl = impl_.get()] { impl->watch(); });
    if (o.input) {
        // Input is written on its own thread because a child that fills its output pipe before
        // reading all its input would otherwise block both sides. The thread owns the handle and a
        // copy of the bytes. Writes are at most 1 MiB, so 2.5 MiB takes at least three; counting n
        // rather than chunk carries on after a partial write.
        impl_->feeder = std::thread([h = in.release(), bytes = *o.input] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                DWORD n = 0;
                DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
                if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) break;
                done += n;
            }
            // Closing the write end is what tells the child that its input is complete.
            CloseHandle(h);
        });
    }
    return {};
}

std::size_t ChildProcess::read(char* buf, std::size_t size) {
    return read_handle(impl_->out.get(), buf, size);
}

std::size_t ChildProcess::read_errors(char* buf, std::size_t size) {
    return read_handle(impl_->err.get(), buf, size);
}

void ChildProcess::stop(unsigned exit_code) {
    std::lock_guard lk(impl_->lock);
    if (!impl_->process || impl_->ended || impl_->stopped) return;
    impl_->stopped = true;
    TerminateJobObject(impl_->job.get(), exit_code);
}

int ChildProcess::wait() {
    std::unique_lock lk(impl_->lock);
    if (!impl_->process) return -1;
    impl_->ended_cv.wait(lk, [&] { return impl_->ended; });
    return impl_->exit_code;
}

// True means there is nothing left to wait for, which includes a run that was never started; false
// means it was still going at the timeout.
bool ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lk(impl_->lock);
    if (!impl_->process) return true;
    return impl_->ended_cv.wait_for(lk, timeout, [&] { return impl_->ended; });
}

} // namespace zelto::platform
