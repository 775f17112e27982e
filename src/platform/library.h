#pragma once
// Libraries loaded at run time: by full path (LoadLibraryExW on Windows, dlopen on the simulated
// PC, where the path is mapped onto the simulated drives), or Windows' own by name from System32
// alone, never from the program's folder or the search path, where anyone may have put a copy.
#include <memory>
#include <string>

namespace zelto::platform {

class SharedLibrary {
public:
    // The library file at a Windows path; nullptr when it is missing or cannot be loaded.
    // What it needs itself comes from its own folder and System32.
    static std::unique_ptr<SharedLibrary> open(const std::string& windows_path);
    // A library of Windows by its file name ("powrprof.dll"), from System32 only
    // (LOAD_LIBRARY_SEARCH_SYSTEM32); nullptr when it is not there.
    static std::unique_ptr<SharedLibrary> open_system(const std::string& name);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // An exported function by name, or nullptr.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

// Makes System32 the only folder that libraries loaded by a bare name come from, for the whole
// process (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)); the program calls it first thing.
// Nothing to do on the simulated PC. False when it could not be set.
bool restrict_dll_search();

} // namespace zelto::platform
