// Held files on Windows: created with CREATE_NEW through a handle that shares reading only, so
// nobody else can open the file for writing or deleting while it is held. Starting a program
// needs its file open without write access anywhere, so finish trades the writing handle for a
// reading one through ReOpenFile (by handle, never by path); whatever slipped into the moment
// between is caught by the checks that read the held file afterwards, or keeps the reading
// handle from being had at all.
#include "platform/held_file.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <algorithm>

namespace zelto::platform {
namespace {

HANDLE h_of(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::intptr_t from(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// Volume and file index of an open file.
bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(h, &info) != 0;
}

} // namespace

std::optional<HeldFile> HeldFile::create(const std::string& windows_path) {
    HANDLE h = CreateFileW(win::widen(windows_path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    return HeldFile(windows_path, from(h));
}

bool HeldFile::write(std::string_view bytes) {
    if (!is_open() || finished_) return false;
    while (!bytes.empty()) {
        DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD done = 0;
        if (!WriteFile(h_of(handle_), bytes.data(), n, &done, nullptr) || done == 0) return false;
        bytes.remove_prefix(done);
    }
    return true;
}

bool HeldFile::finish() {
    if (!is_open()) return false;
    if (!finished_) {
        if (!FlushFileBuffers(h_of(handle_))) return false;
        // A reading handle that tolerates the writing one, then a reading one that tolerates
        // nobody else's writing or deleting. It has no delete access itself, so whoever reads the
        // file (the started installer reading itself among them) need not share deleting.
        HANDLE bridge = ReOpenFile(h_of(handle_), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        if (bridge == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h_of(handle_));
        HANDLE held = ReOpenFile(bridge, GENERIC_READ, FILE_SHARE_READ, 0);
        CloseHandle(bridge);
        if (held == INVALID_HANDLE_VALUE) {
            handle_ = NONE;
            return false;
        }
        handle_ = from(held);
        finished_ = true;
    }
    return at_path();
}

std::optional<std::string> HeldFile::read(std::uint64_t offset, std::size_t max) const {
    if (!is_open()) return std::nullopt;
    std::string out(std::min<std::size_t>(max, 1u << 30), '\0');
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!ReadFile(h_of(handle_), out.data(), static_cast<DWORD>(out.size()), &done, &at)) {
        if (GetLastError() != ERROR_HANDLE_EOF) return std::nullopt;
        done = 0;
    }
    out.resize(done);
    return out;
}

bool HeldFile::at_path() const {
    if (!is_open()) return false;
    // Asking for attributes only conflicts with nobody's sharing; a link at the path is looked at
    // itself, never followed.
    HANDLE named = CreateFileW(win::widen(path_).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    bool same = identity(h_of(handle_), a) && identity(named, b) &&
                !(b.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool HeldFile::discard() {
    if (!is_open()) return false;
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    if (!finished_) {
        // The writing handle may delete.
        bool ok = SetFileInformationByHandle(h_of(handle_), FileDispositionInfo, &gone, sizeof gone) != 0;
        close();
        return ok;
    }
    // The reading handle may not: the file is opened again for deleting and deleted through that
    // handle only when it is the very file that was held.
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    bool known = identity(h_of(handle_), held);
    close();
    if (!known) return false;
    HANDLE h = CreateFileW(win::widen(path_).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = identity(h, named) && named.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
              named.nFileIndexHigh == held.nFileIndexHigh && named.nFileIndexLow == held.nFileIndexLow &&
              SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != 0;
    CloseHandle(h);
    return ok;
}

void HeldFile::close() {
    if (handle_ != NONE) CloseHandle(h_of(handle_));
    handle_ = NONE;
}

} // namespace zelto::platform
