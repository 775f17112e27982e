// Environment and paths on Windows: the real environment; paths are already the host's.
#include "platform/env.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

namespace zelto::platform {

// Gives access to the process's environment variables and to the paths of standard Windows
// folders. Text is widened for each Windows call and narrowed on the way back. Where a result's
// length is not known beforehand, the code asks for the size first or enlarges its buffer until
// the result fits. Failed folder lookups give an empty string, while expand_vars falls back to its
// input and temp_dir to TEMP and then a fixed path.
std::optional<std::string> env(std::string_view name) {
    std::wstring wname = win::widen(name);
    // Without a buffer the count includes the terminator: "abc" gives 4 and a variable set to
    // nothing gives 1, so 0 stands for one that cannot be read, normally because it is not set.
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::vector<wchar_t> buf(n);
    DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
    // This count leaves the terminator out, so "abc" now gives 3 and 0 means an empty value. A
    // count of n or more means the value grew between the two calls.
    if (got == 0 || got >= n) return got == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
    return win::narrow(std::wstring_view(buf.data(), got));
}

std::string expand_vars(std::string_view text) {
    const std::wstring wide = win::widen(text);
    DWORD n = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::string(text);
    std::vector<wchar_t> buf(n + 1);
    n = ExpandEnvironmentStringsW(wide.c_str(), buf.data(), n + 1);
    if (n == 0) return std::string(text);
    // Unlike GetEnvironmentVariableW, this call counts the terminator even when it fills the
    // buffer, so it is taken off here.
    return win::narrow(std::wstring_view(buf.data(), n - 1));
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
    std::wstring wname = win::widen(name);
    // No value removes the variable, which differs from setting it to an empty string.
    if (value)
        SetEnvironmentVariableW(wname.c_str(), win::widen(*value).c_str());
    else
        SetEnvironmentVariableW(wname.c_str(), nullptr);
}

std::string host_path(std::string_view windows_path) {
    return std::string(windows_path);
}

std::string win_path(std::string_view host) {
    return std::string(host);
}

namespace {

std::string known_by_id(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = win::narrow(path);
    // Must run whether or not the lookup succeeded; a null pointer is allowed.
    CoTaskMemFree(path);
    return out;
}

std::string system_dir(UINT(WINAPI* get)(LPWSTR, UINT)) {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        UINT n = get(buf.data(), static_cast<UINT>(buf.size()));
        if (n == 0) return {};
        // On success n excludes the terminator and is below the buffer size. Otherwise it is the
        // size needed, and the loop tries again with a larger buffer.
        if (n < buf.size()) return win::narrow(std::wstring_view(buf.data(), n));
        buf.resize(n + 1);
    }
}

} // namespace

std::string known_folder(KnownFolder folder) {
    switch (folder) {
    case KnownFolder::windows:
        // Gives the shared Windows folder even in a terminal server session, where
        // GetWindowsDirectoryW may return a per-user one.
        return system_dir(GetSystemWindowsDirectoryW);
    case KnownFolder::system32:
        return system_dir(GetSystemDirectoryW);
    case KnownFolder::program_data:
        return known_by_id(FOLDERID_ProgramData);
    case KnownFolder::program_files:
        return known_by_id(FOLDERID_ProgramFiles);
    case KnownFolder::program_files_x86:
        return known_by_id(FOLDERID_ProgramFilesX86);
    case KnownFolder::profile:
        return known_by_id(FOLDERID_Profile);
    case KnownFolder::local_app_data:
        return known_by_id(FOLDERID_LocalAppData);
    case KnownFolder::roaming_app_data:
        return known_by_id(FOLDERID_RoamingAppData);
    case KnownFolder::documents:
        return known_by_id(FOLDERID_Documents);
    case KnownFolder::desktop:
        return known_by_id(FOLDERID_Desktop);
    case KnownFolder::pictures:
        return known_by_id(FOLDERID_Pictures);
    case KnownFolder::videos:
        return known_by_id(FOLDERID_Videos);
    case KnownFolder::music:
        return known_by_id(FOLDERID_Music);
    case KnownFolder::downloads:
        return known_by_id(FOLDERID_Downloads);
    case KnownFolder::saved_games:
        return known_by_id(FOLDERID_SavedGames);
    }
    return {};
}

std::string temp_dir() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return env("TEMP").value_or("C:\\Windows\\Temp");
    std::wstring s(buf, n);
    // GetTempPathW ends its result with a backslash, which is dropped so that callers can add
    // their own: "C:\Temp\" becomes "C:\Temp". The length check leaves a root such as "C:\" whole.
    if (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
    return win::narrow(s);
}

std::string current_exe() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and n equals the buffer size, with no hint of the size
        // needed, so the buffer doubles from 260 to 520 and so on.
        if (n < buf.size()) return win::narrow(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

} // namespace zelto::platform
