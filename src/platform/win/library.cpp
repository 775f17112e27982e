// Run-time libraries on Windows: LoadLibraryExW by full path or from System32, so the search
// order never matters.
#include "platform/library.h"
#include "platform/win/wstr.h"

#include <windows.h>

namespace zelto::platform {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& windows_path) {
    if (windows_path.empty()) return nullptr;
    std::wstring path = win::widen(windows_path);
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
    // The library's own folder is searched for what it depends on, as its installer expects.
    HMODULE h = LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!h) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

std::unique_ptr<SharedLibrary> SharedLibrary::open_system(const std::string& name) {
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return nullptr;
    HMODULE h = LoadLibraryExW(win::widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!h) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

bool restrict_dll_search() {
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}

SharedLibrary::~SharedLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace zelto::platform
