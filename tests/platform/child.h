#pragma once
// The child programs of the platform tests sit beside the test executable.
#include "platform/env.h"

#include <filesystem>
#include <string>

namespace zelto::testing {

#ifdef _WIN32
inline std::string helper_exe(const std::string& name) {
    return (std::filesystem::path(platform::current_exe()).parent_path() / (name + ".exe")).string();
}
#else
inline std::string helper_exe(const std::string& name) {
    return (std::filesystem::path(platform::current_exe()).parent_path() / name).string();
}
#endif

} // namespace zelto::testing
