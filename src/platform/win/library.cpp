// Run-time libraries on Windows: LoadLibraryExW by full path, so the search order never matters.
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
    HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

SharedLibrary::~SharedLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace zelto::platform
