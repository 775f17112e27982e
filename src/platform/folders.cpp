// Paths of Windows' own programs, shared by both backends.
#include "platform/env.h"

namespace zelto::platform {

std::string system_program(std::string_view relative) {
    std::string dir = known_folder(KnownFolder::system32);
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    while (!relative.empty() && (relative.front() == '\\' || relative.front() == '/'))
        relative.remove_prefix(1);
    return dir + "\\" + std::string(relative);
}

} // namespace zelto::platform
