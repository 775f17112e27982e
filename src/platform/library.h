#pragma once
// Libraries loaded at run time by full path (LoadLibraryW on Windows, dlopen on the simulated PC,
// where the path is mapped onto the simulated drives).
#include <memory>
#include <string>

namespace zelto::platform {

class SharedLibrary {
public:
    // The library file at a Windows path; nullptr when it is missing or cannot be loaded.
    static std::unique_ptr<SharedLibrary> open(const std::string& windows_path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // An exported function by name, or nullptr.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace zelto::platform
