// Run-time libraries on the simulated PC: dlopen of the mapped path.
#include "platform/library.h"
#include "platform/env.h"

#include <dlfcn.h>

#include <filesystem>

namespace zelto::platform {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& windows_path) {
    std::string host = host_path(windows_path);
    std::error_code ec;
    if (host.empty() || !std::filesystem::is_regular_file(host, ec)) return nullptr;
    // RTLD_NOW makes a library with unresolved functions fail here, as nullptr, instead of at a
    // later call; RTLD_LOCAL keeps its symbols out of libraries loaded afterwards.
    void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

std::unique_ptr<SharedLibrary> SharedLibrary::open_system(const std::string& name) {
    // Only a bare file name passes: "a.dll" goes on to open, while "..\a.dll" or "C:a.dll" gives
    // nullptr.
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return nullptr;
    return open(system_program(name));
}

bool restrict_dll_search() {
    return true;
}

// Pointers obtained from symbol must not be used after this.
SharedLibrary::~SharedLibrary() {
    dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

} // namespace zelto::platform
