// Trusted files, protected folders, link-safe deletes and no-replace moves on the simulated PC. A
// file's Windows owner, a folder's DACL and the hidden attribute are kept with it in extended
// attributes (user.zelto.owner, user.zelto.acl, user.zelto.attributes); every open is relative to
// an opened folder and follows no link.
#include "platform/files.h"
#include "platform/env.h"
#include "platform/sim/store.h"
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

namespace zelto::platform {
namespace {

const char* const OWNER_ATTR = "user.zelto.owner";
const char* const ACL_ATTR = "user.zelto.acl";
const char* const ATTRIBUTES_ATTR = "user.zelto.attributes";
constexpr const char* DEFAULT_USER_SID = "S-1-5-21-3623811015-3361044348-30300820-1001";

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    explicit operator bool() const { return fd >= 0; }
};

std::string upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "C:\ProgramData\Zelto" lies under (or is) "C:\ProgramData"; case and separators do not matter.
bool under(const std::string& path, const std::string& base) {
    auto norm = [](std::string s) {
        for (auto& c : s)
            if (c == '/') c = '\\';
        while (s.size() > 3 && s.back() == '\\')
            s.pop_back();
        return upper(s);
    };
    std::string p = norm(path), b = norm(base);
    return p.size() > b.size() && p.compare(0, b.size(), b) == 0 && p[b.size()] == '\\';
}

std::string owner_of_fd(int fd) {
    char buf[256];
    ssize_t n = ::fgetxattr(fd, OWNER_ATTR, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    return ADMINISTRATORS_SID;
}

// The parent folder opened and the last name of a host path.
std::pair<Fd, std::string> open_parent(const std::string& host) {
    std::string h = host;
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    auto slash = h.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : h.substr(0, slash));
    std::string name = slash == std::string::npos ? h : h.substr(slash + 1);
    return {Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), name};
}

std::string acl_text(const FolderAccess& a) {
    std::string out = a.is_protected ? "P" : "";
    for (const auto& e : a.entries)
        out += ";" + e.sid + ":" + (e.write ? "F" : (e.read ? "R" : "-"));
    return out;
}

FolderAccess parse_acl(const std::string& text) {
    FolderAccess a;
    std::stringstream in(text);
    std::string part;
    bool first = true;
    while (std::getline(in, part, ';')) {
        if (first) {
            a.is_protected = part == "P";
            first = false;
            continue;
        }
        auto colon = part.rfind(':');
        if (colon == std::string::npos) continue;
        AccessEntry e;
        e.sid = part.substr(0, colon);
        std::string r = part.substr(colon + 1);
        e.write = r == "F";
        e.read = r == "F" || r == "R";
        a.entries.push_back(e);
    }
    return a;
}

bool set_acl(const std::string& host, const FolderAccess& a) {
    std::string text = acl_text(a);
    return ::setxattr(host.c_str(), ACL_ATTR, text.data(), text.size(), 0) == 0;
}

// The program's own DACL on a folder it made: SYSTEM and Administrators full control, Users read,
// and the user full control when the program runs without administrator rights.
bool guard_folder(const std::string& host) {
    FolderAccess a;
    a.is_protected = true;
    a.entries = {{SYSTEM_SID, true, true}, {ADMINISTRATORS_SID, true, true}, {USERS_SID, true, false}};
    if (!is_admin()) a.entries.push_back({current_user_sid(), true, true});
    if (!set_acl(host, a)) return false;
    // Made by an elevated program, the folder is the Administrators'; else the user's.
    std::string owner = is_admin() ? ADMINISTRATORS_SID : current_user_sid();
    ::lsetxattr(host.c_str(), OWNER_ATTR, owner.data(), owner.size(), 0);
    return true;
}

bool is_drive_path(const std::string& p) {
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
           (p.size() == 2 || p[2] == '\\' || p[2] == '/');
}

// "C:\a\.\b\..\c" -> "C:\a\c", as Windows folds a path before it reaches the disk ("C:" is the
// drive's root).
std::string fold(const std::string& p) {
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 2; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '\\' || p[i] == '/') {
            if (cur == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!cur.empty() && cur != ".") {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur += p[i];
        }
    }
    std::string out(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))));
    out += ":";
    for (const auto& part : parts)
        out += "\\" + part;
    return parts.empty() ? out + "\\" : out;
}

std::string random_part() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < 12; ++i)
        out += digits[gen() % 36];
    return out;
}

// The names in the open folder dir, without "." and "..".
std::vector<std::string> entry_names(int dir) {
    std::vector<std::string> names;
    int listing = ::dup(dir);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    return names;
}

// How a delete treats what it meets: remove_tree deletes links themselves and every file;
// clearing a folder's contents leaves links where they are, counts what it really deleted and
// passes over files another process holds a lock on (in use, as a file another program keeps open
// without delete sharing is on Windows).
struct Clearing {
    ClearedContents* counts = nullptr; // nothing: remove_tree
};

// Deletes the file name of the open folder dir for a clearing: its size read and its lock tried
// through one descriptor, then unlinked.
void clear_file(int dir, const std::string& name, ClearedContents& counts) {
    Fd f(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!f || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(f.fd, LOCK_EX | LOCK_NB) != 0 ||
        ::unlinkat(dir, name.c_str(), 0) != 0) {
        ++counts.locked;
        return;
    }
    counts.freed += static_cast<std::uint64_t>(st.st_size);
    ++counts.removed;
}

// Deletes the entry name of the open folder dir; a link is unlinked (a clearing leaves it), a
// folder emptied first.
bool remove_at(int dir, const std::string& name, const Clearing& how = {}) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (how.counts) {
        if (S_ISLNK(st.st_mode)) return false;
        if (S_ISREG(st.st_mode)) {
            clear_file(dir, name, *how.counts);
            return true;
        }
        if (!S_ISDIR(st.st_mode)) return false;
    } else if (!S_ISDIR(st.st_mode)) {
        return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) {
        // Swapped for a link since it was looked at: delete the link, never what it points at.
        if (!how.counts && (errno == ELOOP || errno == ENOTDIR)) return ::unlinkat(dir, name.c_str(), 0) == 0;
        return false;
    }
    bool ok = true;
    for (const auto& n : entry_names(sub.fd))
        ok = remove_at(sub.fd, n, how) && ok;
    return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? ok : (errno == ENOENT && ok);
}

// The name of the open folder dir that name stands for: names match case-insensitively, as on
// Windows (an exact match first).
std::string match_at(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const std::string want = upper(name);
    for (const auto& n : entry_names(dir))
        if (upper(n) == want) return n;
    return name;
}

// A drive path's root, "X:\", and its components below it with "." and ".." folded; nothing for a
// path that is not a drive path.
std::optional<std::pair<std::string, std::vector<std::string>>> split_drive_path(const std::string& p) {
    if (!is_drive_path(p)) return std::nullopt;
    const std::string folded = fold(p);
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 3; i <= folded.size(); ++i) {
        if (i == folded.size() || folded[i] == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += folded[i];
        }
    }
    return std::make_pair(folded.substr(0, 2) + "\\", parts);
}

// How a walk from a drive's root ended.
struct Walk {
    Fd dir;              // the folder reached, opened; nothing when the walk stopped
    std::string link_at; // the Windows path of a link or junction met on the way
    int error = 0;       // why else it stopped (errno)
};

// Opens the folder at the drive path given by root and parts[0, count), from the drive's root (a
// drive of the simulated PC may itself be a link, so the root is opened as it is), every component
// below it relative to the one before and without following a link. With make, missing folders are
// made relative to their opened parent and then opened the same way.
Walk walk(const std::string& root, const std::vector<std::string>& parts, std::size_t count, bool make) {
    Walk w;
    std::string at = root;
    if (root.size() == 3) {
        // A drive of its own is there from its first use.
        std::error_code ec;
        std::filesystem::create_directories(host_path(root), ec);
    }
    w.dir = Fd(::open(host_path(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!w.dir) {
        w.error = errno;
        return w;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = match_at(w.dir.fd, parts[i]);
        at += (at.back() == '\\' ? "" : "\\") + name;
        struct stat st {};
        if (::fstatat(w.dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !make ||
                (::mkdirat(w.dir.fd, name.c_str(), 0777) != 0 && errno != EEXIST)) {
                w.error = errno;
                w.dir = Fd();
                return w;
            }
        }
        Fd next(::openat(w.dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            w.error = errno;
            if (::fstatat(w.dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                w.link_at = at;
            w.dir = Fd();
            return w;
        }
        w.dir = std::move(next);
    }
    return w;
}

// The real folder at a Windows path, reached from its drive's root without following a link.
Fd open_folder(const std::string& windows_path) {
    auto split = split_drive_path(windows_path);
    if (!split) return Fd();
    return std::move(walk(split->first, split->second, split->second.size(), false).dir);
}

// The opened parent of a drive path and the path's last name (matched as the folder names it);
// with make, missing folders on the way are made.
struct Placed {
    Walk parent;
    std::string name;
};
std::optional<Placed> place(const std::string& windows_path, bool make) {
    auto split = split_drive_path(windows_path);
    if (!split || split->second.empty()) return std::nullopt;
    const auto& parts = split->second;
    Placed p{walk(split->first, parts, parts.size() - 1, make), parts.back()};
    if (p.parent.dir) p.name = match_at(p.parent.dir.fd, p.name);
    return p;
}

// Adds up the files of the open folder dir, then those of the real folders below it; false once
// the deadline passed (looked at after each folder below the top).
bool measure_at(int dir, bool top, bool skip_dots, std::chrono::steady_clock::time_point deadline,
                ContentsSize& out) {
    std::vector<std::string> folders;
    for (const auto& n : entry_names(dir)) {
        if (skip_dots && n.front() == '.') continue;
        struct stat st {};
        if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            out.bytes += static_cast<std::uint64_t>(st.st_size);
            ++out.files;
        } else if (S_ISDIR(st.st_mode)) {
            folders.push_back(n);
        }
    }
    for (const auto& n : folders) {
        Fd sub(::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub && !measure_at(sub.fd, false, false, deadline, out)) return false;
    }
    if (!top && std::chrono::steady_clock::now() >= deadline) {
        out.capped = true;
        return false;
    }
    return true;
}

} // namespace

std::string current_user_sid() {
    auto v = sim::machine_value("/user_sid", DEFAULT_USER_SID);
    return v.is_string() && !v.get<std::string>().empty() ? v.get<std::string>() : DEFAULT_USER_SID;
}

TrustedRead read_trusted(const std::string& windows_path, Writers writers, std::size_t max_bytes) {
    TrustedRead r;
    std::string host = host_path(windows_path);
    auto [dir, name] = open_parent(host);
    if (!dir) {
        r.missing = errno == ENOENT;
        r.refused =
            r.missing ? "it does not exist" : std::string("it cannot be opened: ") + std::strerror(errno);
        return r;
    }
    Fd f(::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!f) {
        r.missing = errno == ENOENT;
        r.refused = r.missing        ? "it does not exist"
                    : errno == ELOOP ? "it is a link"
                                     : std::string("it cannot be opened: ") + std::strerror(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.refused = "it is not a plain file";
        return r;
    }
    r.owner = owner_of_fd(f.fd);
    bool trusted = r.owner == SYSTEM_SID || r.owner == ADMINISTRATORS_SID ||
                   (writers == Writers::administrators_or_user && r.owner == current_user_sid());
    if (!trusted) {
        r.refused = "it is owned by " + r.owner;
        return r;
    }
    if (static_cast<std::size_t>(st.st_size) > max_bytes) {
        r.refused = "it is too large";
        return r;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.refused = std::string("it cannot be read: ") + std::strerror(errno);
            return r;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > max_bytes) {
            r.refused = "it is too large";
            return r;
        }
    }
    r.bytes = std::move(bytes);
    return r;
}

std::string file_owner(const std::string& windows_path) {
    std::string host = host_path(windows_path);
    char buf[256];
    ssize_t n = ::lgetxattr(host.c_str(), OWNER_ATTR, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0 ? ADMINISTRATORS_SID : std::string();
}

bool set_file_owner(const std::string& windows_path, const std::string& sid) {
    std::string host = host_path(windows_path);
    return ::lsetxattr(host.c_str(), OWNER_ATTR, sid.data(), sid.size(), 0) == 0;
}

bool make_folders(const std::string& windows_path) {
    if (windows_path.empty()) return false;
    // Walk down from the drive, making what is missing.
    std::string path;
    std::size_t i = 0;
    if (windows_path.size() >= 2 && windows_path[1] == ':') {
        path = windows_path.substr(0, 2);
        i = 2;
        // A drive of the simulated PC is a folder of its own, there from its first use.
        std::error_code ec;
        std::filesystem::create_directories(host_path(path + "\\"), ec);
    }
    const std::string program_data = known_folder(KnownFolder::program_data);
    bool ok = true;
    while (i < windows_path.size()) {
        while (i < windows_path.size() && (windows_path[i] == '\\' || windows_path[i] == '/'))
            ++i;
        std::size_t end = windows_path.find_first_of("\\/", i);
        if (end == std::string::npos) end = windows_path.size();
        if (end == i) break;
        path += "\\" + windows_path.substr(i, end - i);
        i = end;
        std::string host = host_path(path);
        struct stat st {};
        if (::stat(host.c_str(), &st) == 0) {
            ok = S_ISDIR(st.st_mode);
            continue;
        }
        bool is_protected = under(path, program_data);
        if (::mkdir(host.c_str(), is_protected ? 0755 : 0777) != 0 && errno != EEXIST) return false;
        if (is_protected && !guard_folder(host)) return false;
        ok = true;
    }
    return ok;
}

std::optional<FolderAccess> folder_access(const std::string& windows_path) {
    std::string host = host_path(windows_path);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    char buf[1024];
    ssize_t n = ::getxattr(host.c_str(), ACL_ATTR, buf, sizeof buf);
    if (n > 0) return parse_acl(std::string(buf, static_cast<std::size_t>(n)));
    // A folder made the ordinary way: what it inherits, where every user may create files.
    FolderAccess a;
    a.entries = {{SYSTEM_SID, true, true}, {ADMINISTRATORS_SID, true, true}, {USERS_SID, true, true}};
    return a;
}

std::optional<PrivateFolder> PrivateFolder::create(const std::string& prefix) {
    std::string base = temp_dir();
    if (!make_folders(base)) return std::nullopt;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = base + "\\" + prefix + random_part();
        std::string host = host_path(path);
        if (::mkdir(host.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        ::chmod(host.c_str(), 0700); // whatever the umask
        FolderAccess a;
        a.is_protected = true;
        a.entries = {{current_user_sid(), true, true}, {ADMINISTRATORS_SID, true, true}};
        set_acl(host, a);
        return PrivateFolder(path);
    }
    return std::nullopt;
}

std::string PrivateFolder::create_file(const std::string& name) {
    if (path_.empty() || name.empty() || name.find_first_of("\\/") != std::string::npos) return {};
    Fd dir(::open(host_path(path_).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return {};
    Fd f(::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return f ? path_ + "\\" + name : std::string();
}

bool remove_tree(const std::string& windows_path) {
    std::string host = host_path(windows_path);
    auto [dir, name] = open_parent(host);
    if (!dir) return errno == ENOENT;
    return remove_at(dir.fd, name);
}

bool remove_tree_walked(const std::string& windows_path) {
    auto p = place(windows_path, false);
    if (!p) return false;
    if (!p->parent.dir) return p->parent.link_at.empty() && p->parent.error == ENOENT;
    return remove_at(p->parent.dir.fd, p->name);
}

std::string link_on_the_way(const std::string& windows_path) {
    auto p = place(windows_path, false);
    return p ? p->parent.link_at : std::string();
}

ContentsSize measure_contents(const std::string& windows_path, std::chrono::steady_clock::time_point deadline,
                              bool dot_names) {
    ContentsSize out;
    if (Fd dir = open_folder(windows_path)) measure_at(dir.fd, true, !dot_names, deadline, out);
    return out;
}

ClearedContents clear_contents(const std::string& windows_path) {
    ClearedContents counts;
    Fd dir = open_folder(windows_path);
    if (!dir) return counts;
    for (const auto& n : entry_names(dir.fd))
        if (n.front() != '.') remove_at(dir.fd, n, Clearing{&counts});
    return counts;
}

PathKind path_kind(const std::string& windows_path) {
    struct stat st {};
    if (::lstat(host_path(windows_path).c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::unknown;
    if (S_ISLNK(st.st_mode)) return PathKind::link;
    if (S_ISDIR(st.st_mode)) return PathKind::folder;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    return PathKind::unknown;
}

std::optional<std::string> canonical_path(const std::string& windows_path, bool missing_part) {
    namespace fs = std::filesystem;
    if (windows_path.empty()) return std::nullopt;
    if (!is_drive_path(windows_path)) {
        if (missing_part) return std::nullopt;
        char* real = ::realpath(host_path(windows_path).c_str(), nullptr);
        if (!real) return std::nullopt;
        std::string out = win_path(real);
        ::free(real);
        return out;
    }
    const std::string folded = fold(windows_path);
    const std::string host = host_path(folded);
    std::error_code ec;
    if (!missing_part && !fs::exists(host, ec)) return std::nullopt;
    const auto real = fs::weakly_canonical(host, ec);
    if (ec) return std::nullopt;
    // A drive of the simulated PC may itself be a link (to put it on another file system): what
    // lies on it keeps its drive letter.
    const fs::path drive = fs::weakly_canonical(host_path(folded.substr(0, 2) + "\\"), ec);
    std::string out;
    if (!ec) {
        const auto rel = real.lexically_relative(drive);
        if (!rel.empty() && rel.begin()->string() != "..") {
            out = folded.substr(0, 2);
            for (const auto& part : rel)
                if (part != ".") out += "\\" + part.string();
        }
    }
    if (out.empty()) out = win_path(real.string());
    if (out.size() == 2) out += "\\";
    while (out.size() > 3 && out.back() == '\\')
        out.pop_back();
    return out;
}

bool make_new_folder(const std::string& windows_path, bool guarded, bool* existed) {
    if (existed) *existed = false;
    std::string host = host_path(windows_path);
    if (::mkdir(host.c_str(), guarded ? 0755 : 0777) != 0) {
        if (existed && errno == EEXIST) *existed = true;
        return false;
    }
    return !guarded || guard_folder(host);
}

MoveResult move_no_replace(const std::string& from, const std::string& to) {
    MoveResult r;
    if (::renameat2(AT_FDCWD, host_path(from).c_str(), AT_FDCWD, host_path(to).c_str(), RENAME_NOREPLACE) ==
        0)
        return r;
    const int err = errno;
    r.message = std::strerror(err);
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        r.failure = MoveFailure::exists;
        break;
    case ENOENT:
    case ENOTDIR:
        r.failure = MoveFailure::missing;
        break;
    case EXDEV:
        r.failure = MoveFailure::other_volume;
        break;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
        r.failure = MoveFailure::in_use;
        break;
    default:
        // Also a file system without RENAME_NOREPLACE: nothing falls back to a plain rename.
        r.failure = MoveFailure::other;
    }
    return r;
}

namespace {

MoveFailure move_failure(int err) {
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        return MoveFailure::exists;
    case ENOENT:
    case ENOTDIR:
        return MoveFailure::missing;
    case EXDEV:
        return MoveFailure::other_volume;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
        return MoveFailure::in_use;
    default:
        // Also a file system without RENAME_NOREPLACE: nothing falls back to a plain rename.
        return MoveFailure::other;
    }
}

} // namespace

MoveResult move_walked(const std::string& from, const std::string& to) {
    MoveResult r;
    // Stopped on the way: a link met, or a folder missing or unreadable.
    auto stopped = [&r](const std::optional<Placed>& p) {
        if (!p) {
            r.failure = MoveFailure::other;
            r.message = "not a full path";
        } else if (!p->parent.link_at.empty()) {
            r.failure = MoveFailure::link;
            r.message = p->parent.link_at;
        } else if (!p->parent.dir) {
            r.failure = move_failure(p->parent.error);
            r.message = std::strerror(p->parent.error);
        } else {
            return false;
        }
        return true;
    };
    auto source = place(from, false);
    if (stopped(source)) return r;
    struct stat st {};
    if (::fstatat(source->parent.dir.fd, source->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        r.failure = move_failure(errno);
        r.message = std::strerror(errno);
        return r;
    }
    // The target's missing folders are made only once the source was found.
    auto target = place(to, true);
    if (stopped(target)) return r;
    // A name that differs only in case is the same name on Windows.
    if (::fstatat(target->parent.dir.fd, target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        r.failure = MoveFailure::exists;
        r.message = std::strerror(EEXIST);
        return r;
    }
    if (::renameat2(source->parent.dir.fd, source->name.c_str(), target->parent.dir.fd, target->name.c_str(),
                    RENAME_NOREPLACE) == 0)
        return r;
    const int err = errno;
    r.failure = move_failure(err);
    r.message = std::strerror(err);
    return r;
}

bool set_hidden(const std::string& windows_path) {
    static const std::string HIDDEN = "hidden";
    return ::lsetxattr(host_path(windows_path).c_str(), ATTRIBUTES_ATTR, HIDDEN.data(), HIDDEN.size(), 0) ==
           0;
}

bool is_hidden(const std::string& windows_path) {
    char buf[64];
    ssize_t n = ::lgetxattr(host_path(windows_path).c_str(), ATTRIBUTES_ATTR, buf, sizeof buf);
    return n > 0 && std::string(buf, static_cast<std::size_t>(n)) == "hidden";
}

std::optional<FileIdentity> file_identity(const std::string& windows_path) {
    if (windows_path.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(host_path(windows_path).c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace zelto::platform
