/*
 * Starts helper programs from the test executable's own folder and ties each one's life to a
 * ScopedChild. The constructor records a failed start as a test failure and keeps pid 0, which the
 * destructor takes as nothing to end.
 */
#include "child.h"
#include "platform/env.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelto::testing {

bool under_wine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function; that of Windows does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

std::string helper_exe(const std::string& name) {
    auto dir = std::filesystem::path(platform::current_exe()).parent_path();
#ifdef _WIN32
    return (dir / (name + ".exe")).string();
#else
    return (dir / name).string();
#endif
}

ScopedChild::ScopedChild(const std::string& helper, const std::vector<std::string>& args) {
    auto r = platform::start_detached(helper_exe(helper), args);
    EXPECT_TRUE(r.pid.has_value()) << helper << ": " << r.message;
    pid_ = r.pid.value_or(0);
}

ScopedChild::~ScopedChild() {
    if (!pid_) return;
    platform::end_process(pid_);
    // Waits up to 10 seconds, since tests use the pid afterwards as that of a process that is
    // gone.
    platform::wait_exit(pid_, 10000);
}

} // namespace zelto::testing
