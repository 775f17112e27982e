#pragma once
// Files whose content decides what an elevated run or a put-back does, the folders they live
// in, and deleting without following links.
//
// - make_folders: the program's folders under ProgramData (where every user may create files)
//   get a protected DACL of their own.
// - read_trusted: a backup, journal or manifest is read only when its owner may have written it,
//   checked on the opened handle, which follows no link or reparse point.
// - PrivateFolder: the temporary files of one run, in a fresh folder only the user and
//   Administrators can use.
// - remove_tree: deletes relative to the opened folders and never descends into a link.
// - measure_contents / clear_contents: what a folder holds, and deleting it while the folder
//   itself stays, on the same terms: no link entered, everything relative to opened folders.
// - move_walked / remove_tree_walked: a move into a place and a delete that reach their paths from
//   the drive's root, one opened folder at a time, never through a link or junction planted on
//   the way.
//
// Owners are SIDs in their string form. On the simulated PC a file carries the owner that
// set_file_owner gave it (kept with the file); a file never given one counts as owned by
// Administrators, the owner of what an elevated program writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelto::platform {

inline constexpr const char* SYSTEM_SID = "S-1-5-18";
inline constexpr const char* ADMINISTRATORS_SID = "S-1-5-32-544";
inline constexpr const char* USERS_SID = "S-1-5-32-545";

// The SID of the user this program runs as; empty when it cannot be read.
std::string current_user_sid();

// Whose files a caller accepts.
enum class Writers {
    administrators,         // SYSTEM or Administrators: files an elevated program wrote
    administrators_or_user, // those or the current user: files this program wrote unelevated
};

struct TrustedRead {
    std::optional<std::string> bytes; // the content; nothing when the file was passed over
    std::string owner;                // the owner's SID, when it could be read
    bool missing = false;             // there is no such file
    std::string refused;              // why it was passed over; empty when it was read
};

// Opens the file for reading without following a link or reparse point (a link is refused, not
// followed), reads its owner from the opened handle and, when writers may own it, its content
// through that same handle, which denies writes while it is open. Nothing is ever changed or
// deleted. Files larger than max_bytes are refused.
TrustedRead read_trusted(const std::string& windows_path, Writers writers,
                         std::size_t max_bytes = 64u * 1024 * 1024);

// The owner of a file or folder (a link itself, not what it points at); empty when unknown.
std::string file_owner(const std::string& windows_path);
// Makes sid the owner of the file. On Windows that needs the right to restore files (or sid must
// be the caller's own); on the simulated PC any SID will do, so tests can plant another user's file.
bool set_file_owner(const std::string& windows_path, const std::string& sid);

// Makes the folder with its missing parents; true when it exists afterwards. A folder this makes
// under ProgramData gets a protected DACL (nothing inherited from ProgramData): SYSTEM and
// Administrators full control, Users read, and, when the program runs without administrator
// rights, full control for the current user, so what it writes there unelevated it can still
// write. Other folders are made as the system makes them. Existing folders are left as they are.
bool make_folders(const std::string& windows_path);

// What a folder's DACL grants, as far as these helpers set it.
struct AccessEntry {
    std::string sid;
    bool read = false;
    bool write = false; // may create, change or delete entries
};
struct FolderAccess {
    bool is_protected = false; // inherits nothing from its parent
    std::vector<AccessEntry> entries;
};
// Nothing when the folder's security cannot be read.
std::optional<FolderAccess> folder_access(const std::string& windows_path);

// One fresh folder for the temporary files of one run, in the user's temporary folder, that only
// the current user and Administrators can use (mode 0700 on the simulated PC). The folder and
// everything in it are deleted when the object goes.
class PrivateFolder {
public:
    // A new folder named prefix and a random part; nothing when none could be made.
    static std::optional<PrivateFolder> create(const std::string& prefix);
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    // Its Windows path.
    const std::string& path() const { return path_; }
    // Creates the empty file name in it, exclusively: an existing file or link of that name is never
    // opened. Its Windows path; empty when it could not be made.
    std::string create_file(const std::string& name);
    // Deletes the folder now; the object then owns nothing.
    void remove();
    // Leaves the folder and what is in it where they are, for whoever needs them after this
    // program (an installer it started); the object then owns nothing. Its Windows path.
    std::string keep();

private:
    explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// What is at a path, the last part itself: a link or junction is reported as such, never followed.
enum class PathKind { missing, file, folder, link, unknown };
PathKind path_kind(const std::string& windows_path);

// Makes one new folder whose parent exists, exclusively: false when anything is at the path already
// (then *existed is set) or it cannot be made. With guarded it gets, wherever it is, the protected
// DACL make_folders gives under ProgramData (SYSTEM and Administrators full control, Users read, and
// the current user full control when this program runs without administrator rights).
bool make_new_folder(const std::string& windows_path, bool guarded, bool* existed = nullptr);

enum class MoveFailure {
    none,
    exists,       // something is at the target already
    missing,      // nothing is at the source, or the target's folder is missing
    other_volume, // the target lies on another volume: nothing is ever copied
    in_use,       // access denied, or a file in use (a sharing or lock violation)
    link,         // a folder on the way is a link or junction (the message is its path): nothing moved
    other,
};
struct MoveResult {
    MoveFailure failure = MoveFailure::none;
    std::string message; // the system's text of the failure
    bool ok() const { return failure == MoveFailure::none; }
};
// Renames a file, a folder with everything in it, or a link itself, within its volume. It never
// replaces what is at the target and never copies (MoveFileExW without MOVEFILE_REPLACE_EXISTING or
// MOVEFILE_COPY_ALLOWED; renameat2 with RENAME_NOREPLACE).
MoveResult move_no_replace(const std::string& from, const std::string& to);

// The first folder on the way to the path, from the one below its drive's root (or share's) to its
// parent, that is a link or junction; empty when there is none. A missing folder ends the look.
std::string link_on_the_way(const std::string& windows_path);

// Moves what is at from to the path to, like move_no_replace, with both paths reached from their
// drive's root one component at a time, each opened relative to the folder before it without
// following a link or junction. Folders missing on the way to to are made fresh, each relative to
// its opened parent (as the system makes folders). A link or junction on the way to either path
// fails the move with MoveFailure::link and the link's path as the message, so what is moved lands
// exactly at to and nowhere a link points. Both must be drive paths; "." and ".." are folded first.
MoveResult move_walked(const std::string& from, const std::string& to);

// Sets the hidden attribute (and no other); false on failure.
bool set_hidden(const std::string& windows_path);
bool is_hidden(const std::string& windows_path);

// Deletes a file, or a folder with everything in it. A link or junction is deleted itself and
// never descended into, so nothing outside the tree is touched; each folder is opened and its
// entries are deleted relative to that open folder, so a folder swapped for a link meanwhile is
// not followed either. True when nothing is left at the path (also when nothing was there).
bool remove_tree(const std::string& windows_path);

// remove_tree for a path reached from its drive's root without following a link or junction on the
// way: when a folder on the way is one, nothing is deleted and the result is false. What is at the
// path itself goes as remove_tree deletes it (a link there is deleted itself, never followed).
bool remove_tree_walked(const std::string& windows_path);

// What the files inside a folder add up to.
struct ContentsSize {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool capped = false; // the walk stopped at its deadline, so the figures are a floor
};

// Adds up the files inside the folder and inside every real folder below it, the folder's own
// files first. A link or junction is neither entered nor counted, so nothing behind one is
// measured; entries whose names begin with a dot are passed over at the top. The deadline is
// looked at after each folder below the top: once it has passed the walk stops with capped set,
// so the files at the top always count. The folder is reached from its drive's root without
// following a link: one that is missing, is itself a link or lies behind one measures as empty.
// With dot_names the top's dot names count as well.
ContentsSize measure_contents(const std::string& windows_path, std::chrono::steady_clock::time_point deadline,
                              bool dot_names = false);

// What clearing a folder did: bytes and files really deleted, and files that could not be.
struct ClearedContents {
    std::uint64_t freed = 0;
    std::uint64_t removed = 0;
    std::uint64_t locked = 0;
};

// Deletes what is inside the folder, never the folder itself: every file (its size read through
// the handle that deletes it) and, deepest first, every real folder below that ends up empty.
// Links and junctions stay where they are and are never entered; entries whose names begin with a
// dot are passed over at the top. Each folder is opened once and its entries are deleted relative
// to it, so a folder swapped for a link meanwhile is not followed. A file that cannot be deleted
// (in use, protected) is counted in locked and stays, and so does its folder. On the simulated PC
// a file another process holds a lock on (flock) is in use, as on Windows a file another program
// keeps open without delete sharing. The folder is reached from its drive's root without following
// a link: one that is missing, is itself a link or lies behind one is left alone. On Windows a file
// whose read-only attribute was cleared for the delete gets it back when the delete still fails.
ClearedContents clear_contents(const std::string& windows_path);

// The path made absolute with "." and ".." collapsed (as Windows collapses them, before it looks at
// the disk) and every link and junction on the way resolved, in Windows form; nothing when it does
// not exist or cannot be resolved. With missing_part, a path whose end does not exist (yet, or any
// more) is resolved as far as it exists and the rest follows as given; nothing then only for a
// path that is not a drive path ("C:\..." or "C:").
std::optional<std::string> canonical_path(const std::string& windows_path, bool missing_part = false);

// Which file or folder a path reaches, links followed: the volume's serial number and the file's
// id on Windows (GetFileInformationByHandleEx FileIdInfo, else GetFileInformationByHandle), the
// device and inode on the simulated PC. Two paths name one file exactly when their identities are
// equal, whatever their text says (one disk under two drive letters, a folder mounted as a drive,
// a link on the way). Nothing when the path cannot be opened.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t id_high = 0;
    std::uint64_t id_low = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::string& windows_path);

} // namespace zelto::platform
