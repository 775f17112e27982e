#pragma once
// The child programs of the platform tests, which sit beside the test executable.
#include "platform/process.h"

#include <string>
#include <vector>

namespace zelto::testing {

// True when the Windows backend runs under Wine, which only pretends some things (file owners and
// DACLs, links): tests of those run on the simulated PC and on Windows itself.
bool under_wine();

// The full path of the helper program `name` (tests/platform/helpers/<name>.cpp).
std::string helper_exe(const std::string& name);

// A helper program started detached, ended and waited for when the test ends, however it ends.
class ScopedChild {
public:
    ScopedChild(const std::string& helper, const std::vector<std::string>& args);
    ~ScopedChild();
    ScopedChild(const ScopedChild&) = delete;
    ScopedChild& operator=(const ScopedChild&) = delete;
    platform::Pid pid() const { return pid_; }

private:
    platform::Pid pid_ = 0;
};

} // namespace zelto::testing
