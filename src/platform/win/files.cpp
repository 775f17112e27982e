// Trusted files, protected folders and link-safe deletes on Windows: owners read with
// GetSecurityInfo from handles opened with FILE_FLAG_OPEN_REPARSE_POINT, DACLs built with
// SetEntriesInAclW, and tree deletes that open each entry relative to its opened folder
// (NtOpenFile with a root directory) and delete it through that handle.
#include "platform/files.h"
#include "platform/env.h"
#include "platform/system.h"
#include "platform/win/handle.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

namespace zelto::platform {
namespace {

using win::Handle;

const std::vector<unsigned char>& own_sid() {
    static const std::vector<unsigned char> sid = win::token_user(GetCurrentProcess());
    return sid;
}

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
    std::string out = win::narrow(text);
    LocalFree(text);
    return out;
}

struct WellKnown {
    std::vector<unsigned char> bytes;
    explicit WellKnown(WELL_KNOWN_SID_TYPE type) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        bytes.resize(size);
        if (!CreateWellKnownSid(type, nullptr, bytes.data(), &size))
            bytes.clear();
        else
            bytes.resize(size);
    }
    PSID get() { return bytes.empty() ? nullptr : bytes.data(); }
};

// A security descriptor with a protected DACL of the given (sid, rights) entries, inherited by
// everything made inside the folder.
class ProtectedDescriptor {
public:
    explicit ProtectedDescriptor(const std::vector<std::pair<PSID, DWORD>>& grants) {
        std::vector<EXPLICIT_ACCESSW> ea;
        for (const auto& [sid, rights] : grants) {
            if (!sid) continue;
            EXPLICIT_ACCESSW e{};
            e.grfAccessPermissions = rights;
            e.grfAccessMode = SET_ACCESS;
            e.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
            e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
            e.Trustee.ptstrName = static_cast<LPWSTR>(sid);
            ea.push_back(e);
        }
        if (ea.empty()) return;
        if (SetEntriesInAclW(static_cast<ULONG>(ea.size()), ea.data(), nullptr, &acl_) != ERROR_SUCCESS)
            return;
        if (!InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION)) return;
        if (!SetSecurityDescriptorDacl(&sd_, TRUE, acl_, FALSE)) return;
        if (!SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return;
        sa_ = {sizeof sa_, &sd_, FALSE};
        ok_ = true;
    }
    ~ProtectedDescriptor() {
        if (acl_) LocalFree(acl_);
    }
    ProtectedDescriptor(const ProtectedDescriptor&) = delete;
    ProtectedDescriptor& operator=(const ProtectedDescriptor&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return ok_ ? &sa_ : nullptr; }

private:
    PACL acl_ = nullptr;
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES sa_{};
    bool ok_ = false;
};

// The program's own DACL for a folder it makes: SYSTEM and Administrators full control, Users read,
// and the user full control when the program runs without administrator rights.
struct GuardedFolder {
    WellKnown system{WinLocalSystemSid}, admins{WinBuiltinAdministratorsSid}, users{WinBuiltinUsersSid};
    std::vector<unsigned char> user = own_sid();
    ProtectedDescriptor descriptor{grants()};

    std::vector<std::pair<PSID, DWORD>> grants() {
        std::vector<std::pair<PSID, DWORD>> g = {{system.get(), GENERIC_ALL},
                                                 {admins.get(), GENERIC_ALL},
                                                 {users.get(), GENERIC_READ | GENERIC_EXECUTE}};
        if (!is_admin() && !user.empty()) g.emplace_back(user.data(), GENERIC_ALL);
        return g;
    }
};

bool is_drive_path(const std::string& p) {
    return p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
           (p.size() == 2 || p[2] == '\\' || p[2] == '/');
}

bool under(const std::string& path, const std::string& base) {
    auto norm = [](std::string s) {
        for (auto& c : s)
            if (c == '/') c = '\\';
        while (s.size() > 3 && s.back() == '\\')
            s.pop_back();
        return win::widen(s);
    };
    std::wstring p = norm(path), b = norm(base);
    if (b.empty() || p.size() <= b.size() || p[b.size()] != L'\\') return false;
    return CompareStringOrdinal(p.data(), static_cast<int>(b.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

Handle open_entry(const std::string& path, DWORD access) {
    HANDLE h = CreateFileW(win::widen(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

std::string owner_of(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &sd) != ERROR_SUCCESS)
        return {};
    std::string out = sid_text(owner);
    LocalFree(sd);
    return out;
}

// ---- tree deletion ----

constexpr DWORD DELETE_ACCESS =
    DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY;

// Opens (or with create, makes) the entry name of the open folder dir itself, never following a
// link or junction; the status of the call.
NTSTATUS open_child(HANDLE dir, const std::wstring& name, ACCESS_MASK access, bool create, Handle& out) {
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const ULONG options =
        FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
    NTSTATUS st = create ? NtCreateFile(&h, access, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                        FILE_CREATE, options | FILE_DIRECTORY_FILE, nullptr, 0)
                         : NtOpenFile(&h, access, &oa, &io, share, options);
    out = Handle(st >= 0 ? h : nullptr);
    return st;
}

// The entry name of the open folder dir, opened itself (a link is not followed).
Handle open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access = DELETE_ACCESS) {
    Handle h;
    open_child(dir, name, access, false, h);
    return h;
}

// One entry of a folder listing: its name, attributes and size.
struct DirEntry {
    std::wstring name;
    DWORD attributes = 0;
    std::uint64_t size = 0;
};

std::vector<DirEntry> listing_of(HANDLE dir) {
    std::vector<DirEntry> out;
    std::vector<unsigned char> buf(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS cls = FileFullDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(dir, cls, buf.data(), static_cast<DWORD>(buf.size()))) {
        cls = FileFullDirectoryInfo;
        auto* e = reinterpret_cast<FILE_FULL_DIR_INFO*>(buf.data());
        for (;;) {
            std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                out.push_back(
                    {std::move(name), e->FileAttributes, static_cast<std::uint64_t>(e->EndOfFile.QuadPart)});
            if (!e->NextEntryOffset) break;
            e = reinterpret_cast<FILE_FULL_DIR_INFO*>(reinterpret_cast<unsigned char*>(e) +
                                                      e->NextEntryOffset);
        }
    }
    return out;
}

// Sets only the attributes of what h is open on (zero times leave the times as they are).
bool set_attributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Deletes what h is open on, clearing its read-only attribute first; when the delete still fails,
// the attribute is put back, so a file that stays is left as it was.
bool mark_deleted(HANDLE h, DWORD attributes) {
    const bool cleared =
        (attributes & FILE_ATTRIBUTE_READONLY) && set_attributes(h, attributes & ~FILE_ATTRIBUTE_READONLY);
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    if (cleared) set_attributes(h, attributes);
    return false;
}

// How a delete treats what it meets: remove_tree deletes links themselves and every file;
// clearing a folder's contents leaves links where they are and counts what it really deleted.
struct Clearing {
    ClearedContents* counts = nullptr; // nothing: remove_tree
};

// Deletes what h is open on: a folder's entries first, relative to it; a link or junction itself
// (a clearing leaves it).
bool remove_open(HANDLE h, const Clearing& how = {}) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    bool ok = true;
    const bool folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (how.counts && link) return false;
    if (how.counts && !folder) {
        FILE_STANDARD_INFO info{};
        if (GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
            mark_deleted(h, tag.FileAttributes)) {
            how.counts->freed += static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
            ++how.counts->removed;
            return true;
        }
        ++how.counts->locked;
        return false;
    }
    if (folder && !link) {
        for (const auto& e : listing_of(h)) {
            Handle child = open_relative(h, e.name);
            // A file another program keeps open without delete sharing cannot even be opened.
            if (!child && how.counts && !(e.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(e.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ++how.counts->locked;
            ok = (child ? remove_open(child.get(), how) : false) && ok;
        }
    }
    return mark_deleted(h, tag.FileAttributes) && ok;
}

// ---- walks from a drive's root ----

constexpr NTSTATUS NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035L);
constexpr DWORD WALK_ACCESS = SYNCHRONIZE | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

DWORD tag_attributes(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return INVALID_FILE_ATTRIBUTES;
    return tag.FileAttributes;
}

// A path's root ("C:\\" or "\\\\server\\share\\") and its components below it, "." and ".."
// folded the way Windows folds them; nothing for a path that is neither a drive path nor a share's.
bool split_rooted(const std::string& path, std::wstring& root, std::vector<std::wstring>& parts) {
    // Only a full path: a relative one, or "C:x" (relative to that drive's current folder), is none.
    const bool letter = path.size() >= 2 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                        path[1] == ':';
    const bool drive = letter && (path.size() == 2 || path[2] == '\\' || path[2] == '/');
    const bool share =
        path.size() > 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    if (!drive && !share) return false;
    std::wstring given = win::widen(path.size() == 2 ? path + "\\" : path);
    DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    full.resize(n);
    std::size_t start = 0;
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
        root = full.substr(0, 3);
        start = 3;
    } else if (full.rfind(L"\\\\", 0) == 0 && full.rfind(L"\\\\?\\", 0) != 0 &&
               full.rfind(L"\\\\.\\", 0) != 0) {
        const std::size_t server = full.find(L'\\', 2);
        if (server == std::wstring::npos) return false;
        std::size_t share = full.find(L'\\', server + 1);
        if (share == std::wstring::npos) share = full.size();
        root = full.substr(0, share) + L"\\";
        start = share;
    } else {
        return false;
    }
    parts.clear();
    std::wstring cur;
    for (std::size_t i = start; i <= full.size(); ++i) {
        if (i == full.size() || full[i] == L'\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += full[i];
        }
    }
    return true;
}

// How a walk from a root ended.
struct Walk {
    Handle dir;          // the folder reached, opened; nothing when the walk stopped
    std::string link_at; // the path of a link or junction met on the way
    DWORD error = 0;     // why else it stopped
};

// Opens the folder at root and parts[0, count): the root as it is, every component below it
// relative to the one before and never through a link or junction (any reparse point counts). With
// make, missing folders are made relative to their opened parent. The folder reached is opened
// with access as well.
Walk walk(const std::wstring& root, const std::vector<std::wstring>& parts, std::size_t count, bool make,
          DWORD access) {
    Walk w;
    HANDLE h = CreateFileW(root.c_str(), WALK_ACCESS | (count == 0 ? access : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        w.error = GetLastError();
        return w;
    }
    w.dir = Handle(h);
    std::wstring at = root;
    for (std::size_t i = 0; i < count; ++i) {
        at += (at.back() == L'\\' ? L"" : L"\\") + parts[i];
        const DWORD want = WALK_ACCESS | (i + 1 == count ? access : 0);
        Handle next;
        NTSTATUS st = open_child(w.dir.get(), parts[i], want, false, next);
        if ((st == NAME_NOT_FOUND) && make) {
            st = open_child(w.dir.get(), parts[i], want, true, next);
            if (st == NAME_COLLISION) st = open_child(w.dir.get(), parts[i], want, false, next);
        }
        if (st < 0) {
            w.error = RtlNtStatusToDosError(st);
            w.dir.reset();
            return w;
        }
        const DWORD attributes = tag_attributes(next.get());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (attributes != INVALID_FILE_ATTRIBUTES) w.link_at = win::narrow(at);
            w.error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_CANT_ACCESS_FILE;
            w.dir.reset();
            return w;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            w.error = ERROR_DIRECTORY;
            w.dir.reset();
            return w;
        }
        w.dir = std::move(next);
    }
    return w;
}

// The opened parent of a path and the path's last name; with make, missing folders on the way are
// made. Nothing for a path without a root or without a last name.
struct Placed {
    Walk parent;
    std::wstring name;
};
std::optional<Placed> place(const std::string& path, bool make, DWORD parent_access = 0) {
    std::wstring root;
    std::vector<std::wstring> parts;
    if (!split_rooted(path, root, parts) || parts.empty()) return std::nullopt;
    return Placed{walk(root, parts, parts.size() - 1, make, parent_access), parts.back()};
}

// The real folder at a path, reached from its root without following a link and opened itself
// for listing (and deleting what is in it); nothing when it is missing, a link or behind one.
Handle open_folder(const std::string& path, DWORD access) {
    std::wstring root;
    std::vector<std::wstring> parts;
    if (!split_rooted(path, root, parts)) return Handle();
    return std::move(walk(root, parts, parts.size(), false, access).dir);
}

constexpr DWORD LIST_ACCESS = SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY;

// Adds up the files of the open folder dir, then those of the real folders below it; false once
// the deadline passed (looked at after each folder below the top).
bool measure_open(HANDLE dir, bool top, bool skip_dots, std::chrono::steady_clock::time_point deadline,
                  ContentsSize& out) {
    std::vector<std::wstring> folders;
    for (const auto& e : listing_of(dir)) {
        if (skip_dots && e.name.front() == L'.') continue;
        if (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(e.name);
        } else {
            out.bytes += e.size;
            ++out.files;
        }
    }
    for (const auto& name : folders) {
        Handle sub = open_relative(dir, name, LIST_ACCESS);
        if (sub && !measure_open(sub.get(), false, false, deadline, out)) return false;
    }
    if (!top && std::chrono::steady_clock::now() >= deadline) {
        out.capped = true;
        return false;
    }
    return true;
}

std::string random_part() {
    std::random_device rd;
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < 12; ++i)
        out += digits[rd() % 36];
    return out;
}

} // namespace

std::string current_user_sid() {
    auto& sid = own_sid();
    return sid.empty() ? std::string() : sid_text(const_cast<unsigned char*>(sid.data()));
}

TrustedRead read_trusted(const std::string& windows_path, Writers writers, std::size_t max_bytes) {
    TrustedRead r;
    // Writes are denied while it is open, so what was checked is what is read.
    HANDLE raw =
        CreateFileW(win::widen(windows_path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        r.missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
        r.refused = r.missing ? "it does not exist" : "it cannot be opened: " + win::error_text(err);
        return r;
    }
    Handle f(raw);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(raw, FileAttributeTagInfo, &tag, sizeof tag)) {
        r.refused = "its kind cannot be read: " + win::error_text(GetLastError());
        return r;
    }
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        r.refused = "it is a link";
        return r;
    }
    if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        r.refused = "it is not a plain file";
        return r;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(raw, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &sd) != ERROR_SUCCESS) {
        r.refused = "its owner cannot be read";
        return r;
    }
    r.owner = sid_text(owner);
    const auto& user = own_sid();
    bool trusted = IsWellKnownSid(owner, WinLocalSystemSid) ||
                   IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                   (writers == Writers::administrators_or_user && !user.empty() &&
                    EqualSid(owner, const_cast<unsigned char*>(user.data())));
    LocalFree(sd);
    if (!trusted) {
        r.refused = "it is owned by " + (r.owner.empty() ? std::string("an unknown account") : r.owner);
        return r;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(raw, &size) || static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        r.refused = "it is too large";
        return r;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(raw, buf, sizeof buf, &got, nullptr)) {
            r.refused = "it cannot be read: " + win::error_text(GetLastError());
            return r;
        }
        if (got == 0) break;
        bytes.append(buf, got);
        if (bytes.size() > max_bytes) {
            r.refused = "it is too large";
            return r;
        }
    }
    r.bytes = std::move(bytes);
    return r;
}

std::string file_owner(const std::string& windows_path) {
    Handle h = open_entry(windows_path, READ_CONTROL);
    return h ? owner_of(h.get()) : std::string();
}

bool set_file_owner(const std::string& windows_path, const std::string& sid) {
    PSID owner = nullptr;
    if (!ConvertStringSidToSidW(win::widen(sid).c_str(), &owner)) return false;
    bool ok = false;
    if (Handle h = open_entry(windows_path, WRITE_OWNER | READ_CONTROL))
        ok = SetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                             nullptr) == ERROR_SUCCESS &&
             owner_of(h.get()) == sid;
    LocalFree(owner);
    return ok;
}

bool make_folders(const std::string& windows_path) {
    if (windows_path.size() < 2 || windows_path[1] != ':') {
        // A share or a relative path: nothing of ProgramData, made the ordinary way.
        std::error_code ec;
        std::filesystem::path p(win::widen(windows_path));
        std::filesystem::create_directories(p, ec);
        return std::filesystem::is_directory(p, ec);
    }
    const std::string program_data = known_folder(KnownFolder::program_data);
    GuardedFolder guarded;

    std::string path = windows_path.substr(0, 2);
    std::size_t i = 2;
    bool ok = true;
    while (i < windows_path.size()) {
        while (i < windows_path.size() && (windows_path[i] == '\\' || windows_path[i] == '/'))
            ++i;
        std::size_t end = windows_path.find_first_of("\\/", i);
        if (end == std::string::npos) end = windows_path.size();
        if (end == i) break;
        path += "\\" + windows_path.substr(i, end - i);
        i = end;
        std::wstring wide = win::widen(path);
        DWORD attrs = GetFileAttributesW(wide.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
            continue;
        }
        SECURITY_ATTRIBUTES* sa = nullptr;
        if (under(path, program_data)) {
            sa = guarded.descriptor.attributes();
            if (!sa) return false; // never made with what ProgramData would pass on
        }
        if (!CreateDirectoryW(wide.c_str(), sa) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        ok = true;
    }
    return ok;
}

std::optional<FolderAccess> folder_access(const std::string& windows_path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(win::widen(windows_path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return std::nullopt;
    FolderAccess out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(sd, &control, &revision))
        out.is_protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        if (header->AceFlags & INHERIT_ONLY_ACE) continue; // for what is made inside, not the folder itself
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        std::string sid = sid_text(&ace->SidStart);
        const ACCESS_MASK m = ace->Mask;
        bool write =
            m & (GENERIC_ALL | GENERIC_WRITE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_APPEND_DATA);
        bool read = m & (GENERIC_ALL | GENERIC_READ | FILE_LIST_DIRECTORY);
        auto it = std::find_if(out.entries.begin(), out.entries.end(),
                               [&](const AccessEntry& e) { return e.sid == sid; });
        if (it == out.entries.end()) {
            out.entries.push_back({sid, read, write});
        } else {
            it->read = it->read || read;
            it->write = it->write || write;
        }
    }
    LocalFree(sd);
    return out;
}

std::optional<PrivateFolder> PrivateFolder::create(const std::string& prefix) {
    std::string base = temp_dir();
    CreateDirectoryW(win::widen(base).c_str(), nullptr);
    WellKnown admins(WinBuiltinAdministratorsSid);
    auto user = own_sid();
    if (user.empty()) return std::nullopt;
    ProtectedDescriptor sd({{user.data(), GENERIC_ALL}, {admins.get(), GENERIC_ALL}});
    if (!sd.attributes()) return std::nullopt;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = base + "\\" + prefix + random_part();
        if (CreateDirectoryW(win::widen(path).c_str(), sd.attributes())) return PrivateFolder(path);
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

std::string PrivateFolder::create_file(const std::string& name) {
    if (path_.empty() || name.empty() || name.find_first_of("\\/:") != std::string::npos) return {};
    std::string full = path_ + "\\" + name;
    HANDLE h = CreateFileW(win::widen(full).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    CloseHandle(h);
    return full;
}

bool remove_tree(const std::string& windows_path) {
    Handle h = open_entry(windows_path, DELETE_ACCESS);
    if (!h) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    return remove_open(h.get());
}

bool remove_tree_walked(const std::string& windows_path) {
    auto p = place(windows_path, false);
    if (!p) return false;
    if (!p->parent.dir)
        return p->parent.link_at.empty() &&
               (p->parent.error == ERROR_FILE_NOT_FOUND || p->parent.error == ERROR_PATH_NOT_FOUND);
    Handle h;
    const NTSTATUS st = open_child(p->parent.dir.get(), p->name, DELETE_ACCESS, false, h);
    if (st < 0) {
        const DWORD err = RtlNtStatusToDosError(st);
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    return remove_open(h.get());
}

std::string link_on_the_way(const std::string& windows_path) {
    auto p = place(windows_path, false);
    return p ? p->parent.link_at : std::string();
}

ContentsSize measure_contents(const std::string& windows_path, std::chrono::steady_clock::time_point deadline,
                              bool dot_names) {
    ContentsSize out;
    if (Handle dir = open_folder(windows_path, LIST_ACCESS))
        measure_open(dir.get(), true, !dot_names, deadline, out);
    return out;
}

ClearedContents clear_contents(const std::string& windows_path) {
    ClearedContents counts;
    Handle dir = open_folder(windows_path, LIST_ACCESS);
    if (!dir) return counts;
    for (const auto& e : listing_of(dir.get())) {
        if (e.name.front() == L'.') continue;
        Handle child = open_relative(dir.get(), e.name);
        if (child)
            remove_open(child.get(), Clearing{&counts});
        else if (!(e.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            ++counts.locked;
    }
    return counts;
}

PathKind path_kind(const std::string& windows_path) {
    DWORD attrs = GetFileAttributesW(win::widen(windows_path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? PathKind::missing
                                                                          : PathKind::unknown;
    }
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::link;
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

namespace {

// The final path of what the handle is open on, in its usual form ("\\?\C:\x" -> "C:\x").
std::optional<std::wstring> final_path(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n + 1);
    }
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0)
        buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0)
        buf = buf.substr(4);
    return buf;
}

Handle open_any(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

} // namespace

std::optional<std::string> canonical_path(const std::string& windows_path, bool missing_part) {
    if (windows_path.empty()) return std::nullopt;
    if (!missing_part) {
        Handle h = open_any(win::widen(windows_path));
        if (!h) return std::nullopt;
        auto real = final_path(h.get());
        return real ? std::optional<std::string>(win::narrow(*real)) : std::nullopt;
    }
    if (!is_drive_path(windows_path)) return std::nullopt;
    std::wstring given = win::widen(windows_path.size() == 2 ? windows_path + "\\" : windows_path);
    // "." and ".." folded the way Windows folds them, before any link is looked at.
    DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // The longest part that exists, resolved; the rest follows as given.
    std::wstring head = full, tail;
    for (;;) {
        if (Handle h = open_any(head)) {
            auto real = final_path(h.get());
            if (!real) return std::nullopt;
            while (real->size() > 3 && real->back() == L'\\')
                real->pop_back();
            std::wstring out = *real;
            if (!tail.empty()) out += (out.back() == L'\\' ? L"" : L"\\") + tail;
            return win::narrow(out);
        }
        auto slash = head.find_last_of(L'\\');
        if (slash == std::wstring::npos || slash < 3) {
            // Not even the drive exists: folded, as given.
            while (full.size() > 3 && full.back() == L'\\')
                full.pop_back();
            return win::narrow(full);
        }
        std::wstring last = head.substr(slash + 1);
        tail = tail.empty() ? last : last + L"\\" + tail;
        head.resize(slash == 2 ? 3 : slash);
    }
}

bool make_new_folder(const std::string& windows_path, bool guarded, bool* existed) {
    if (existed) *existed = false;
    GuardedFolder g;
    SECURITY_ATTRIBUTES* sa = nullptr;
    if (guarded) {
        sa = g.descriptor.attributes();
        if (!sa) return false;
    }
    if (CreateDirectoryW(win::widen(windows_path).c_str(), sa)) return true;
    if (existed && GetLastError() == ERROR_ALREADY_EXISTS) *existed = true;
    return false;
}

MoveResult move_no_replace(const std::string& from, const std::string& to) {
    MoveResult r;
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: an existing target or another
    // volume fails the move, and nothing is ever copied.
    if (MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(), 0)) return r;
    DWORD err = GetLastError();
    r.message = win::error_text(err);
    switch (err) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        r.failure = MoveFailure::exists;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        r.failure = MoveFailure::missing;
        break;
    case ERROR_NOT_SAME_DEVICE:
        r.failure = MoveFailure::other_volume;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        r.failure = MoveFailure::in_use;
        break;
    default:
        r.failure = MoveFailure::other;
    }
    return r;
}

namespace {

MoveFailure move_failure(DWORD err) {
    switch (err) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return MoveFailure::exists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return MoveFailure::missing;
    case ERROR_NOT_SAME_DEVICE:
        return MoveFailure::other_volume;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return MoveFailure::in_use;
    default:
        return MoveFailure::other;
    }
}

} // namespace

MoveResult move_walked(const std::string& from, const std::string& to) {
    MoveResult r;
    auto stopped = [&r](const std::optional<Placed>& p) {
        if (!p) {
            r.failure = MoveFailure::other;
            r.message = "not a full path";
        } else if (!p->parent.link_at.empty()) {
            r.failure = MoveFailure::link;
            r.message = p->parent.link_at;
        } else if (!p->parent.dir) {
            r.failure = move_failure(p->parent.error);
            r.message = win::error_text(p->parent.error);
        } else {
            return false;
        }
        return true;
    };
    auto source = place(from, false);
    if (stopped(source)) return r;
    // What is moved is opened itself (a link there is moved as a link), relative to its folder.
    Handle item;
    NTSTATUS st = open_child(source->parent.dir.get(), source->name,
                             DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, false, item);
    if (st < 0) {
        const DWORD err = RtlNtStatusToDosError(st);
        r.failure = move_failure(err);
        r.message = win::error_text(err);
        return r;
    }
    // The target's missing folders are made only once the source was found.
    auto target = place(to, true);
    if (stopped(target)) return r;
    // Renamed into the opened target folder: neither replacing what is there nor copying.
    const std::wstring& name = target->name;
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = target->parent.dir.get();
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    // Straight to the system call: the name is one component relative to RootDirectory, never a
    // path to be made full against the working folder.
    IO_STATUS_BLOCK io{};
    const NTSTATUS renamed =
        NtSetInformationFile(item.get(), &io, info, static_cast<ULONG>(buf.size()), FileRenameInformation);
    if (renamed >= 0) return r;
    const DWORD err = RtlNtStatusToDosError(renamed);
    r.failure = move_failure(err);
    r.message = win::error_text(err);
    return r;
}

bool set_hidden(const std::string& windows_path) {
    return SetFileAttributesW(win::widen(windows_path).c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool is_hidden(const std::string& windows_path) {
    DWORD attrs = GetFileAttributesW(win::widen(windows_path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN);
}

std::optional<FileIdentity> file_identity(const std::string& windows_path) {
    if (windows_path.empty()) return std::nullopt;
    HANDLE raw = CreateFileW(win::widen(windows_path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const Handle h(raw == INVALID_HANDLE_VALUE ? nullptr : raw);
    if (!h) return std::nullopt;
    // FILE_ID_INFO: the 64-bit volume serial and the 128-bit file id, unique on ReFS too.
    struct {
        ULONGLONG volume;
        BYTE id[16];
    } info{};
    constexpr auto FILE_ID_INFO_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
    if (GetFileInformationByHandleEx(h.get(), FILE_ID_INFO_CLASS, &info, sizeof info)) {
        std::uint64_t low = 0, high = 0;
        for (int i = 7; i >= 0; --i)
            low = (low << 8) | info.id[i];
        for (int i = 15; i >= 8; --i)
            high = (high << 8) | info.id[i];
        return FileIdentity{static_cast<std::uint64_t>(info.volume), high, low};
    }
    BY_HANDLE_FILE_INFORMATION basic{};
    if (!GetFileInformationByHandle(h.get(), &basic)) return std::nullopt;
    return FileIdentity{basic.dwVolumeSerialNumber, 0,
                        (static_cast<std::uint64_t>(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow};
}

} // namespace zelto::platform
