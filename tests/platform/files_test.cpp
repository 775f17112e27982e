// Trusted reads, protected folders under ProgramData, private temporary folders and deletes that
// never follow a link. File owners, DACLs and links are only pretended by Wine: those checks run
// on the simulated PC (and on Windows itself).
#include "platform/env.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zelto::platform;
namespace fs = std::filesystem;

namespace {

// Exercises the file functions on real files. Paths are built in Windows form, host turns them
// into paths std::filesystem can open, and small helpers lay out files and read them back. The
// tests go from reads that check the owner, through folder protection, deleting and measuring, to
// moves and deletes that walk a path and stop at links. Under Wine the checks of owners, DACLs and
// links are left out through owners_are_real, and several tests also stop early where the system
// refuses to make a link.
fs::path host(const std::string& windows_path) {
    return fs::u8path(host_path(windows_path));
}

// Makes the parent folders first, so a test can name a deep path in one call. The stream is a
// temporary that closes at the end of its statement, so the bytes can be read, measured or locked
// as soon as this returns.
void write(const std::string& windows_path, const std::string& bytes) {
    fs::create_directories(host(windows_path).parent_path());
    std::ofstream(host(windows_path), std::ios::binary) << bytes;
}

// Returns a path that does not exist yet, inside a new empty folder: the third call with "tree"
// gives files_test_3\tree below the temporary folder. No two calls in a run share that parent. The
// count starts again with each process, which is why leftovers of an earlier run are removed
// first.
std::string fresh(const std::string& name) {
    static int n = 0;
    std::string dir = temp_dir() + "\\files_test_" + std::to_string(++n);
    fs::remove_all(host(dir));
    fs::create_directories(host(dir));
    return dir + "\\" + name;
}

// The pointer leads into access.entries, so it is good only while that FolderAccess lives and its
// entries are unchanged. Null means that the SID has no entry.
const AccessEntry* entry(const FolderAccess& access, const std::string& sid) {
    auto it = std::find_if(access.entries.begin(), access.entries.end(),
                           [&](const AccessEntry& e) { return e.sid == sid; });
    return it == access.entries.end() ? nullptr : &*it;
}

// An owner that neither value of Writers accepts.
const char* const OTHER_USER = "S-1-5-21-1111111111-2222222222-3333333333-1002";

// canonical_path with the missing part, empty for nothing.
std::string partial(const std::string& path) {
    return canonical_path(path, true).value_or("");
}

// Decided at run time, because one and the same Windows build can run on Windows or under Wine.
bool owners_are_real() {
    return !zelto::testing::under_wine();
}

} // namespace

TEST(ReadTrusted, ReadsWhatAnAcceptedOwnerWroteThroughTheCheckedHandle) {
    std::string file = fresh("session_1.json");
    write(file, "{\"changes\":[]}");
    // The owner is set explicitly because Windows can give a file made by an elevated process to
    // the Administrators group instead of the user.
    ASSERT_TRUE(set_file_owner(file, current_user_sid()));
    EXPECT_EQ(file_owner(file), current_user_sid());

    // The same file is read twice and only the Writers value differs: the user's own file is
    // accepted here and refused below.
    TrustedRead as_journal = read_trusted(file, Writers::administrators_or_user);
    ASSERT_TRUE(as_journal.bytes) << as_journal.refused;
    EXPECT_EQ(*as_journal.bytes, "{\"changes\":[]}");
    EXPECT_EQ(as_journal.owner, current_user_sid());

    // What the user's own unelevated programs could have written never steers an elevated run.
    TrustedRead as_backup = read_trusted(file, Writers::administrators);
    EXPECT_FALSE(as_backup.bytes);
    EXPECT_NE(as_backup.refused.find(current_user_sid()), std::string::npos) << as_backup.refused;
    EXPECT_TRUE(fs::exists(host(file))) << "a file passed over is never deleted";
}

TEST(ReadTrusted, AFilePlantedByAnotherUserIsPassedOverAndKept) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine keeps no file owners";
    std::string file = fresh("backup_planted.json");
    write(file, "{\"Changes\":[]}");
    // Giving a file to another account needs a privilege on Windows, so a failure there skips the
    // test. The simulated PC has no such excuse, and the ASSERT that follows catches it.
    if (!simulated() && !set_file_owner(file, OTHER_USER)) GTEST_SKIP() << "needs the restore privilege";
    ASSERT_TRUE(set_file_owner(file, OTHER_USER));
    for (Writers w : {Writers::administrators, Writers::administrators_or_user}) {
        TrustedRead r = read_trusted(file, w);
        EXPECT_FALSE(r.bytes);
        // Refused and missing are told apart: bytes is empty in both cases, but a refused file is
        // there and its owner is reported.
        EXPECT_FALSE(r.missing);
        EXPECT_EQ(r.owner, OTHER_USER);
        EXPECT_NE(r.refused.find(OTHER_USER), std::string::npos) << r.refused;
    }
    EXPECT_TRUE(fs::exists(host(file)));

    // The counter-check: the same file with the same bytes is read once only its owner has
    // changed, so the refusals above came from the owner and nothing else.
    ASSERT_TRUE(set_file_owner(file, ADMINISTRATORS_SID));
    EXPECT_TRUE(read_trusted(file, Writers::administrators).bytes);
    ASSERT_TRUE(set_file_owner(file, SYSTEM_SID));
    EXPECT_TRUE(read_trusted(file, Writers::administrators).bytes);
}

TEST(ReadTrusted, ALinkIsRefusedNotFollowed) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine makes no links";
    std::string target = fresh("real.json");
    write(target, "{}");
    // The target gets an accepted owner, so that a refusal can only come from the link. Outside
    // the simulated PC a failure to set it is let through.
    ASSERT_TRUE(set_file_owner(target, ADMINISTRATORS_SID) || !simulated());
    std::string link = fresh("backup_link.json");
    std::error_code ec;
    fs::create_symlink(host(target), host(link), ec);
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
    TrustedRead r = read_trusted(link, Writers::administrators_or_user);
    EXPECT_FALSE(r.bytes);
    EXPECT_FALSE(r.refused.empty());
    EXPECT_TRUE(fs::exists(host(target)));
}

TEST(ReadTrusted, MissingFilesAndFoldersAreNoContent) {
    std::string dir = fresh("x");
    // fresh makes only the parent, so nothing exists at this path yet. Further down the same path
    // becomes a folder, which is there but has no bytes to give: neither content nor missing.
    TrustedRead missing = read_trusted(dir, Writers::administrators_or_user);
    EXPECT_TRUE(missing.missing);
    EXPECT_FALSE(missing.bytes);
    TrustedRead no_folder = read_trusted(dir + "\\deeper\\y.json", Writers::administrators_or_user);
    EXPECT_TRUE(no_folder.missing);
    fs::create_directories(host(dir));
    TrustedRead folder = read_trusted(dir, Writers::administrators_or_user);
    EXPECT_FALSE(folder.bytes);
    EXPECT_FALSE(folder.missing);
}

TEST(MakeFolders, FoldersUnderProgramDataGetAProtectedDaclOthersDoNot) {
    // The process id keeps runs at the same time apart and the test away from other data under
    // ProgramData.
    const std::string data =
        known_folder(KnownFolder::program_data) + "\\ZeltoTest" + std::to_string(current_pid());
    const std::string deep = data + "\\liveboost\\inner";
    // Also succeeds when nothing is there, which is the usual case here.
    ASSERT_TRUE(remove_tree(data));
    ASSERT_TRUE(make_folders(deep));
    EXPECT_TRUE(fs::is_directory(host(deep)));
    EXPECT_TRUE(make_folders(deep)) << "an existing folder is fine";
    const std::string plain = fresh("plain") + "\\made";
    ASSERT_TRUE(make_folders(plain));
    EXPECT_TRUE(fs::is_directory(host(plain)));

    if (owners_are_real()) {
        // All three levels are checked, since make_folders had to create each of them. Protecting
        // only the innermost would leave the folders above it open to other users.
        for (const std::string& dir : {data, data + "\\liveboost", deep}) {
            auto access = folder_access(dir);
            ASSERT_TRUE(access) << dir;
            EXPECT_TRUE(access->is_protected) << dir;
            const AccessEntry* users = entry(*access, USERS_SID);
            ASSERT_TRUE(users) << dir;
            EXPECT_TRUE(users->read);
            EXPECT_FALSE(users->write) << "other users could plant files in " << dir;
            for (const char* sid : {SYSTEM_SID, ADMINISTRATORS_SID}) {
                const AccessEntry* e = entry(*access, sid);
                ASSERT_TRUE(e) << sid;
                EXPECT_TRUE(e->write);
            }
            const AccessEntry* me = entry(*access, current_user_sid());
            // The user's own write entry is expected exactly when the test runs unelevated. For an
            // administrator the left side is false whether the entry is absent or merely lacks
            // write access.
            EXPECT_EQ(me && me->write, !is_admin()) << "what the program writes unelevated";
        }
        auto plain_access = folder_access(plain);
        ASSERT_TRUE(plain_access);
        // The contrast to the folders above: outside ProgramData the DACL is not cut off from what
        // it inherits.
        EXPECT_FALSE(plain_access->is_protected);
    }
    std::string inside = deep + "\\session_1.json";
    // The protection must not lock out the program itself: a file can still be written in the
    // innermost folder.
    write(inside, "{}");
    EXPECT_TRUE(fs::exists(host(inside)));
    EXPECT_TRUE(remove_tree(data));
    EXPECT_FALSE(fs::exists(host(data)));
}

TEST(PrivateFolder, AFreshFolderOnlyTheUserAndAdministratorsUseRemovedAtTheEnd) {
    std::string path;
    {
        // The path is copied out of the block, so that after the folder object is destroyed the
        // last check can look for what it left on disk.
        auto folder = PrivateFolder::create("zelto_run_");
        ASSERT_TRUE(folder);
        path = folder->path();
        // Searching with rfind from position 0 finds the prefix only at the very start, so this
        // means "begins with".
        EXPECT_EQ(path.rfind(temp_dir() + "\\zelto_run_", 0), 0u) << path;
        ASSERT_TRUE(fs::is_directory(host(path)));
        // Same prefix while the first folder still exists, so create has to come up with another
        // name.
        auto other = PrivateFolder::create("zelto_run_");
        ASSERT_TRUE(other);
        EXPECT_NE(other->path(), path) << "one fresh folder per run";

        std::string out = folder->create_file("out.ndjson");
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out, path + "\\out.ndjson");
        EXPECT_TRUE(fs::exists(host(out)));
        EXPECT_EQ(folder->create_file("out.ndjson"), "") << "an existing file is never taken over";
        // A name that leads out of the folder gives the same empty result as one that is already
        // taken.
        EXPECT_EQ(folder->create_file("..\\escape.json"), "");
        write(out, "{\"t\":\"done\"}\n");

        if (owners_are_real()) {
            auto access = folder_access(path);
            ASSERT_TRUE(access);
            EXPECT_TRUE(access->is_protected);
            // The loop shows that nobody else has an entry, and the two checks after it that both
            // expected ones are present. Either half alone would let a wrong list pass.
            for (const auto& e : access->entries)
                EXPECT_TRUE(e.sid == current_user_sid() || e.sid == ADMINISTRATORS_SID) << e.sid;
            EXPECT_TRUE(entry(*access, current_user_sid()));
            EXPECT_TRUE(entry(*access, ADMINISTRATORS_SID));
        }
#ifndef _WIN32
        struct stat st {};
        ASSERT_EQ(::stat(host(path).c_str(), &st), 0);
        // The mask drops the file type bits; 0700 leaves read, write and search to the owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A link planted under a name the run will use is not followed.
        std::string target = fresh("target.json");
        write(target, "keep");
        fs::create_symlink(host(target), host(path + "\\entries.json"));
        EXPECT_EQ(folder->create_file("entries.json"), "");
        std::ifstream in(host(target));
        // The extra parentheses around the first iterator keep this from being read as the
        // declaration of a function.
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "keep");
#endif
    }
    EXPECT_FALSE(fs::exists(host(path)));
}

TEST(PrivateFolder, AKeptFolderOutlivesTheObject) {
    // What an installer started from the folder still needs after this program has ended.
    std::string path, file;
    {
        auto folder = PrivateFolder::create("zelto_kept_");
        ASSERT_TRUE(folder);
        file = folder->create_file("setup.exe");
        ASSERT_FALSE(file.empty());
        // keep hands the path to the caller and ends the object's ownership, so the destructor at
        // the end of this block has nothing to delete. The file path obtained earlier stays valid.
        path = folder->keep();
        EXPECT_EQ(folder->path(), "") << "the object owns nothing any more";
        EXPECT_EQ(file, path + "\\setup.exe");
    }
    EXPECT_TRUE(fs::exists(host(file)));
    // After keep the cleaning up is the caller's job, so the test does it here.
    EXPECT_TRUE(remove_tree(path));
}

TEST(RemoveTree, DeletesAWholeTreeReadOnlyFilesToo) {
    std::string root = fresh("tree");
    write(root + "\\a.txt", "a");
    write(root + "\\sub\\b.txt", "b");
    write(root + "\\sub\\deeper\\c.txt", "c");
    fs::create_directories(host(root + "\\empty"));
    // On Windows this sets the read-only attribute, which makes a plain delete fail, so
    // remove_tree has to deal with it. On POSIX systems the rights of the folder decide, not those
    // of the file.
    fs::permissions(host(root + "\\sub\\b.txt"), fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_TRUE(remove_tree(root));
    EXPECT_FALSE(fs::exists(host(root)));
    // Succeeding twice lets callers clean up without asking first whether anything is there.
    EXPECT_TRUE(remove_tree(root)) << "nothing there is nothing left";
    std::string single = fresh("single.txt");
    write(single, "x");
    EXPECT_TRUE(remove_tree(single));
    EXPECT_FALSE(fs::exists(host(single)));
}

TEST(RemoveTree, NeverDescendsIntoALink) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine makes no links";
    std::string outside = fresh("outside");
    write(outside + "\\precious.txt", "keep");
    std::string root = fresh("tree");
    write(root + "\\own.txt", "own");
    std::error_code ec;
    // The link leads to the folder that holds "outside", so following it would reach precious.txt
    // one level further down. The file link below points straight at the same file.
    fs::create_directory_symlink(host(outside + "\\.."), host(root + "\\linked"), ec);
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
    fs::create_symlink(host(outside + "\\precious.txt"), host(root + "\\file_link.txt"), ec);
    EXPECT_TRUE(remove_tree(root));
    EXPECT_FALSE(fs::exists(host(root)));
    EXPECT_TRUE(fs::exists(host(outside + "\\precious.txt")));

    // A link given itself is deleted, not what it points at.
    std::string link = fresh("link_itself");
    fs::create_directory_symlink(host(outside), host(link), ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(remove_tree(link));
    // symlink_status looks at the link itself, where exists would follow it to its target.
    EXPECT_FALSE(fs::symlink_status(host(link)).type() == fs::file_type::symlink);
    EXPECT_TRUE(fs::exists(host(outside + "\\precious.txt")));
}

namespace {

// Holds a file open the way a program that uses it does: on Windows without delete sharing, on
// the simulated PC with a lock.
class InUse {
public:
    explicit InUse(const std::string& windows_path) {
#ifdef _WIN32
        std::wstring w(windows_path.begin(), windows_path.end());
        // Sharing for reading only lets others read the file, but Windows refuses to delete it
        // until this handle is closed.
        h_ = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
#else
        fd_ = ::open(host_path(windows_path).c_str(), O_RDONLY);
        // A flock does not by itself stop a file from being removed, so a file held this way stays
        // only if the code under test looks for the lock. Closing the descriptor in the destructor
        // releases it.
        if (fd_ >= 0) ::flock(fd_, LOCK_SH);
#endif
    }
    ~InUse() {
#ifdef _WIN32
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    // Tests assert this first; if the open had failed, the file would not be in use and the counts
    // would mean nothing.
    bool held() const {
#ifdef _WIN32
        return h_ != INVALID_HANDLE_VALUE;
#else
        return fd_ >= 0;
#endif
    }

private:
#ifdef _WIN32
    HANDLE h_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

// A deadline so far off that measuring a small test folder does not run into it.
std::chrono::steady_clock::time_point later() {
    return std::chrono::steady_clock::now() + std::chrono::hours(1);
}

} // namespace

TEST(FolderContents, MeasuresEveryFileBelowAndPassesOverDotNamesAtTheTop) {
    std::string root = fresh("cache");
    write(root + "\\a.bin", std::string(100, 'a'));
    write(root + "\\sub\\b.bin", std::string(2000, 'b'));
    write(root + "\\sub\\.inner", std::string(7, 'c')); // counted: only the top passes dots over
    write(root + "\\sub\\deeper\\d.bin", std::string(30000, 'd'));
    write(root + "\\.hidden", std::string(5, 'e'));
    write(root + "\\.dotdir\\f.bin", std::string(11, 'f'));
    fs::create_directories(host(root + "\\empty"));
    ContentsSize m = measure_contents(root, later());
    // The sizes differ so much that the sum tells which file was missed: 32107 bytes in four
    // files. The 5 bytes of .hidden and the 11 below .dotdir are left out, while .inner counts
    // because it lies deeper.
    EXPECT_EQ(m.bytes, 100u + 2000u + 7u + 30000u);
    EXPECT_EQ(m.files, 4u);
    EXPECT_FALSE(m.capped);
    // A missing folder measures as empty, not as capped.
    ContentsSize none = measure_contents(root + "\\missing", later());
    EXPECT_EQ(none.bytes, 0u);
    EXPECT_EQ(none.files, 0u);
    EXPECT_FALSE(none.capped);
}

TEST(FolderContents, APassedDeadlineStopsAfterAFolderButTopFilesCount) {
    std::string root = fresh("capped");
    write(root + "\\top1.bin", std::string(10, 'a'));
    write(root + "\\top2.bin", std::string(20, 'a'));
    for (int i = 0; i < 5; ++i)
        write(root + "\\d" + std::to_string(i) + "\\x.bin", std::string(1000, 'x'));
    // The deadline is already a second past when the call begins, so the test does not depend on
    // how fast the machine is.
    ContentsSize m = measure_contents(root, std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_TRUE(m.capped);
    // Every top file and the first folder walked, then the stop.
    EXPECT_EQ(m.bytes, 30u + 1000u);
    EXPECT_EQ(m.files, 3u);
}

TEST(FolderContents, ClearingDeletesFilesAndEmptiedFoldersButKeepsTheFolderItself) {
    std::string root = fresh("temp");
    write(root + "\\a.bin", std::string(100, 'a'));
    write(root + "\\sub\\b.bin", std::string(2000, 'b'));
    write(root + "\\sub\\deeper\\c.bin", std::string(300, 'c'));
    // Only folders, one inside the other: the inner ones have to go first, because a folder can be
    // removed only once it is empty.
    fs::create_directories(host(root + "\\empty\\nested\\deeper"));
    write(root + "\\.keep", "k");
    fs::permissions(host(root + "\\a.bin"), fs::perms::owner_read, fs::perm_options::replace);
    ClearedContents c = clear_contents(root);
    // 100 + 2000 + 300 bytes. Only the three files count as removed, not the folders that go with
    // them, and .keep is passed over at the top.
    EXPECT_EQ(c.freed, 2400u);
    EXPECT_EQ(c.removed, 3u);
    EXPECT_EQ(c.locked, 0u);
    EXPECT_TRUE(fs::is_directory(host(root)));
    EXPECT_FALSE(fs::exists(host(root + "\\sub")));
    EXPECT_FALSE(fs::exists(host(root + "\\empty")));
    EXPECT_TRUE(fs::exists(host(root + "\\.keep")));
    // With only .keep left a second run finds nothing to do, and a missing folder gives the same
    // zeros.
    ClearedContents again = clear_contents(root);
    EXPECT_EQ(again.freed + again.removed + again.locked, 0u);
    ClearedContents missing = clear_contents(root + "\\missing");
    EXPECT_EQ(missing.freed + missing.removed + missing.locked, 0u);
}

TEST(FolderContents, AFileInUseIsCountedAndStaysWithItsFolder) {
    std::string root = fresh("busy");
    write(root + "\\free.bin", std::string(64, 'f'));
    write(root + "\\sub\\held.bin", std::string(4096, 'h'));
    write(root + "\\sub\\other.bin", std::string(10, 'o'));
    // Must stay in scope until clear_contents has run, since its destructor lets go of the file.
    InUse held(root + "\\sub\\held.bin");
    ASSERT_TRUE(held.held());
    ClearedContents c = clear_contents(root);
    EXPECT_EQ(c.locked, 1u);
    EXPECT_EQ(c.removed, 2u);
    // 64 + 10 bytes; the 4096 of the held file are not freed. The file beside it in the same
    // folder still goes, so one locked file does not end the clearing.
    EXPECT_EQ(c.freed, 74u) << "only what was really deleted";
    EXPECT_TRUE(fs::exists(host(root + "\\sub\\held.bin")));
    EXPECT_FALSE(fs::exists(host(root + "\\sub\\other.bin")));
}

TEST(FolderContents, LinksPointingOutsideAreNeitherMeasuredNorClearedAndStay) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine makes no links";
    std::string outside = fresh("outside");
    write(outside + "\\precious.bin", std::string(5000, 'p'));
    write(outside + "\\deep\\more.bin", std::string(700, 'm'));
    std::string root = fresh("links");
    write(root + "\\own.bin", std::string(10, 'o'));
    write(root + "\\sub\\own2.bin", std::string(20, 'o'));
    std::error_code ec;
    fs::create_directory_symlink(host(outside), host(root + "\\to_outside"), ec);
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
    fs::create_directory_symlink(host(outside + "\\deep"), host(root + "\\sub\\inner_link"), ec);
    fs::create_symlink(host(outside + "\\precious.bin"), host(root + "\\file_link.bin"), ec);
    ASSERT_FALSE(ec);

    // Only the 10 and 20 bytes of the folder's own files count. Following any of the three links
    // would add some of the 5000 or 700 bytes from outside.
    ContentsSize m = measure_contents(root, later());
    EXPECT_EQ(m.bytes, 30u);
    EXPECT_EQ(m.files, 2u);
    ClearedContents c = clear_contents(root);
    EXPECT_EQ(c.freed, 30u);
    EXPECT_EQ(c.removed, 2u);
    EXPECT_EQ(c.locked, 0u);
    EXPECT_TRUE(fs::exists(host(outside + "\\precious.bin")));
    EXPECT_TRUE(fs::exists(host(outside + "\\deep\\more.bin")));
    // Clearing leaves the links in place, unlike remove_tree, which deletes a link it meets.
    // symlink_status is used so that the link is examined and not its target.
    EXPECT_EQ(fs::symlink_status(host(root + "\\to_outside")).type(), fs::file_type::symlink);
    EXPECT_EQ(fs::symlink_status(host(root + "\\sub\\inner_link")).type(), fs::file_type::symlink);
    EXPECT_EQ(fs::symlink_status(host(root + "\\file_link.bin")).type(), fs::file_type::symlink);

    // A folder that is itself a link is left alone.
    ClearedContents through = clear_contents(root + "\\to_outside");
    EXPECT_EQ(through.removed, 0u);
    EXPECT_EQ(measure_contents(root + "\\to_outside", later()).files, 0u);
    EXPECT_TRUE(fs::exists(host(outside + "\\precious.bin")));
}

TEST(CanonicalPath, CollapsesDotsAndResolvesLinks) {
    std::string root = fresh("canon");
    write(root + "\\real\\f.txt", "x");
    // Steps out of "real" and back in, so the dots have to fold away to match the direct path.
    auto plain = canonical_path(root + "\\real\\..\\real\\.\\f.txt");
    ASSERT_TRUE(plain.has_value());
    auto direct = canonical_path(root + "\\real\\f.txt");
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*plain, *direct);
    // Without the second argument the whole path has to exist; the partial helper covers the other
    // mode.
    EXPECT_FALSE(canonical_path(root + "\\nothing").has_value());
    EXPECT_FALSE(canonical_path("").has_value());
    if (!owners_are_real()) return; // Wine makes no links
    std::error_code ec;
    fs::create_directory_symlink(host(root + "\\real"), host(root + "\\alias"), ec);
    if (ec) return;
    auto via = canonical_path(root + "\\alias\\f.txt");
    ASSERT_TRUE(via.has_value());
    EXPECT_EQ(*via, *direct);
}

TEST(PathKind, FilesFoldersAndMissingPaths) {
    std::string dir = fresh("kinds");
    write(dir + "\\a.txt", "a");
    EXPECT_EQ(path_kind(dir), PathKind::folder);
    EXPECT_EQ(path_kind(dir + "\\a.txt"), PathKind::file);
    EXPECT_EQ(path_kind(dir + "\\nothing"), PathKind::missing);
    // A missing parent is also just missing, not a failure of another kind.
    EXPECT_EQ(path_kind(dir + "\\nothing\\deeper"), PathKind::missing);
}

TEST(PathKind, ALinkIsALinkWhateverItPointsAt) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine makes no links";
    std::string dir = fresh("link_kind");
    write(dir + "\\target\\x.txt", "x");
    std::error_code ec;
    fs::create_directory_symlink(host(dir + "\\target"), host(dir + "\\to_folder"), ec);
    if (ec) GTEST_SKIP() << ec.message();
    // This target never exists. A check that followed links would call this one missing and the
    // other a folder.
    fs::create_symlink(host(dir + "\\nowhere"), host(dir + "\\dangling"), ec);
    EXPECT_EQ(path_kind(dir + "\\to_folder"), PathKind::link);
    EXPECT_EQ(path_kind(dir + "\\dangling"), PathKind::link);
}

TEST(CanonicalPath, WithTheMissingPartFoldsDotsFirstAndKeepsWhatDoesNotExist) {
    std::string dir = fresh("canon");
    write(dir + "\\Real Folder\\file.txt", "x");
    const std::string real = partial(dir + "\\Real Folder");
    // With an empty prefix the expectations below would compare against paths such as "\file.txt".
    ASSERT_FALSE(real.empty());
    // The folder "sub" does not exist, yet "sub\.." disappears: dots are folded in the text before
    // the disk is asked which part exists.
    EXPECT_EQ(partial(dir + "\\Real Folder\\.\\sub\\..\\file.txt"), real + "\\file.txt");
    EXPECT_EQ(partial(dir + "\\Real Folder\\not there\\deeper"), real + "\\not there\\deeper");
    // A trailing backslash is dropped, so both spellings of a folder give the same text.
    EXPECT_EQ(partial(dir + "\\Real Folder\\"), real);
    // Dots above the root stay at the root.
    std::string root = partial("C:\\..\\..");
    EXPECT_TRUE(root == "C:\\" || root == "c:\\") << root;
    // Only paths that start at a drive are accepted; relative and network paths give nothing.
    EXPECT_EQ(partial("relative\\path"), "");
    EXPECT_EQ(partial("\\\\server\\share\\x"), "");
}

TEST(CanonicalPath, WithTheMissingPartResolvesLinksOfTheExistingPart) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine makes no links";
    std::string dir = fresh("canon_link");
    write(dir + "\\inner\\keep.txt", "x");
    std::error_code ec;
    fs::create_directory_symlink(host(dir + "\\inner"), host(dir + "\\shortcut"), ec);
    if (ec) GTEST_SKIP() << ec.message();
    EXPECT_EQ(partial(dir + "\\shortcut\\keep.txt"), partial(dir + "\\inner\\keep.txt"));
    // The link is resolved although the end of the path is missing: shortcut\new\x becomes
    // inner\new\x.
    EXPECT_EQ(partial(dir + "\\shortcut\\new\\x"), partial(dir + "\\inner") + "\\new\\x");
}

TEST(MakeNewFolder, MakesAFolderOnlyWhenNothingIsThere) {
    std::string dir = fresh("new_folder");
    fs::create_directories(host(dir));
    // Starts as the opposite of the expected result, so the check below fails if the call never
    // sets it.
    bool existed = true;
    EXPECT_TRUE(make_new_folder(dir + "\\one", false, &existed));
    EXPECT_FALSE(existed);
    EXPECT_EQ(path_kind(dir + "\\one"), PathKind::folder);
    // A failure with existed set means that something was already there, be it a folder or a file.
    // The missing parent further down fails too, but leaves existed false, so callers can tell the
    // cases apart.
    EXPECT_FALSE(make_new_folder(dir + "\\one", false, &existed));
    EXPECT_TRUE(existed);
    write(dir + "\\file", "x");
    EXPECT_FALSE(make_new_folder(dir + "\\file", false, &existed));
    EXPECT_TRUE(existed);
    EXPECT_FALSE(make_new_folder(dir + "\\no parent\\child", false, &existed));
    EXPECT_FALSE(existed);
}

TEST(MakeNewFolder, AGuardedFolderGetsTheProgramsOwnDaclWhereverItIs) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine only pretends DACLs";
    std::string dir = fresh("guarded");
    fs::create_directories(host(dir));
    // This lies under the temporary folder, where make_folders gives no protected DACL, so the
    // protection can only come from the second argument.
    ASSERT_TRUE(make_new_folder(dir + "\\kept", true));
    auto access = folder_access(dir + "\\kept");
    ASSERT_TRUE(access.has_value());
    EXPECT_TRUE(access->is_protected);
    const AccessEntry* users = entry(*access, USERS_SID);
    ASSERT_NE(users, nullptr);
    EXPECT_TRUE(users->read);
    EXPECT_FALSE(users->write);
}

TEST(MoveNoReplace, MovesFilesAndWholeFoldersAndNeverReplaces) {
    std::string dir = fresh("moves");
    write(dir + "\\tree\\a.txt", "a");
    write(dir + "\\tree\\sub\\b.txt", "b");
    auto r = move_no_replace(dir + "\\tree", dir + "\\moved");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_FALSE(fs::exists(host(dir + "\\tree")));
    EXPECT_TRUE(fs::exists(host(dir + "\\moved\\sub\\b.txt")));

    // An existing target, file or folder, is never replaced: both stay as they were.
    write(dir + "\\one.txt", "one");
    write(dir + "\\two.txt", "two");
    // A plain POSIX rename would silently replace the target file, so the move has to rule that
    // out itself. The text of the target is read back to show it was not touched.
    r = move_no_replace(dir + "\\one.txt", dir + "\\two.txt");
    EXPECT_EQ(r.failure, MoveFailure::exists);
    EXPECT_FALSE(r.message.empty());
    std::ifstream two(host(dir + "\\two.txt"));
    std::string text((std::istreambuf_iterator<char>(two)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "two");
    EXPECT_TRUE(fs::exists(host(dir + "\\one.txt")));
    write(dir + "\\other\\c.txt", "c");
    // The target is a folder with a file in it: the two trees must not be merged either, and both
    // keep what they had.
    r = move_no_replace(dir + "\\moved", dir + "\\other");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(fs::exists(host(dir + "\\other\\c.txt")));
    EXPECT_TRUE(fs::exists(host(dir + "\\moved\\a.txt")));

    EXPECT_EQ(move_no_replace(dir + "\\nothing", dir + "\\somewhere").failure, MoveFailure::missing);
}

#ifndef _WIN32
TEST(MoveNoReplace, AnotherVolumeFailsTheMoveAndCopiesNothing) {
    // Drive D: of the simulated PC on another file system.
    fs::path shm = "/dev/shm";
    // /dev/shm is normally a memory file system of its own, apart from the disk that holds the
    // simulated PC.
    if (!fs::is_directory(shm)) GTEST_SKIP() << "no second file system here";
    fs::path other = shm / ("zelto-d-" + std::to_string(::getpid()));
    fs::create_directories(other);
    fs::path d = fs::path(zelto::platform::machine_dir()) / "fs" / "D";
    fs::remove_all(d);
    // The link makes D: of the simulated PC lead to the other file system, so a rename from C: to
    // D: has to cross between the two.
    fs::create_directory_symlink(other, d);
    std::string dir = fresh("cross");
    write(dir + "\\folder\\a.txt", "a");
    auto r = move_no_replace(dir + "\\folder", "D:\\folder");
    // A rename cannot cross file systems. That has to be reported and not made up for by copying,
    // so the source stays whole and the target is never started.
    EXPECT_EQ(r.failure, MoveFailure::other_volume);
    EXPECT_TRUE(fs::exists(host(dir + "\\folder\\a.txt")));
    EXPECT_FALSE(fs::exists(other / "folder"));
    // What lies on that drive keeps its letter.
    EXPECT_EQ(canonical_path("D:\\"), std::optional<std::string>("D:\\"));
    EXPECT_EQ(canonical_path("D:\\Games\\x", true), std::optional<std::string>("D:\\Games\\x"));
    // Only the link goes here, then the folder behind it. Left in place, it would give later tests
    // in this process a drive D:.
    fs::remove(d);
    fs::remove_all(other);
}
#endif

TEST(Hidden, SetsTheHiddenAttribute) {
    std::string dir = fresh("hidden");
    write(dir + "\\shown\\x", "x");
    EXPECT_FALSE(is_hidden(dir + "\\shown"));
    ASSERT_TRUE(set_hidden(dir + "\\shown"));
    EXPECT_TRUE(is_hidden(dir + "\\shown"));
    // Setting the attribute on a missing path reports failure and does not pass for success.
    EXPECT_FALSE(set_hidden(dir + "\\missing"));
}

TEST(FileIdentity, OneFileWhateverThePathSays) {
    std::string dir = fresh("identity");
    write(dir + "\\Game\\game.exe", "MZ");
    write(dir + "\\Other\\game.exe", "MZ");
    const auto id = file_identity(dir + "\\Game\\game.exe");
    ASSERT_TRUE(id.has_value());
    // Another spelling of the same path, and another name of the same file.
    EXPECT_EQ(file_identity(dir + "\\GAME\\.\\..\\Game\\Game.EXE"), id);
    std::error_code ec;
    // A hard link is a second name for one file, so path text cannot decide identity. File systems
    // without hard links leave the check out.
    fs::create_hard_link(host(dir + "\\Game\\game.exe"), host(dir + "\\second_name.exe"), ec);
    if (!ec) EXPECT_EQ(file_identity(dir + "\\second_name.exe"), id);
    // An equal file elsewhere is another file; a folder has an identity of its own.
    const auto other = file_identity(dir + "\\Other\\game.exe");
    ASSERT_TRUE(other.has_value());
    // Both files hold the same two bytes, so equal content must not pass for the same file.
    EXPECT_NE(*other, *id);
    const auto folder = file_identity(dir + "\\Game");
    ASSERT_TRUE(folder.has_value());
    EXPECT_NE(*folder, *id);
    EXPECT_FALSE(file_identity(dir + "\\nothing.exe").has_value());
    EXPECT_FALSE(file_identity("").has_value());
    if (!owners_are_real()) return; // Wine makes no links
    fs::create_directory_symlink(host(dir + "\\Game"), host(dir + "\\alias"), ec);
    if (ec) return;
    EXPECT_EQ(file_identity(dir + "\\alias\\game.exe"), id);
}

namespace {

// A file that cannot be opened reads as an empty string, so comparing with a text that is not
// empty also shows that the file is there.
std::string read(const std::string& windows_path) {
    std::ifstream in(host(windows_path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A first folder of drive C: of its own, made fresh: "C:\walk_test_<n>".
std::string fresh_top() {
    // Counts apart from fresh and, unlike it, returns a folder that already exists. Lying directly
    // below the drive, it is the first step of every path a test builds in it.
    static int n = 0;
    std::string dir = "C:\\walk_test_" + std::to_string(++n);
    fs::remove_all(host(dir));
    fs::create_directories(host(dir));
    return dir;
}

} // namespace

TEST(MoveWalked, MovesIntoPlaceMakingMissingFoldersAndNeverReplaces) {
    const std::string top = fresh_top();
    write(top + "\\kept\\tree\\a.txt", "a");
    write(top + "\\kept\\tree\\sub\\b.txt", "b");
    write(top + "\\kept\\one.txt", "one");
    // The folders on the way are made fresh; the names may be spelt in another case.
    auto r = move_walked(top + "\\KEPT\\tree", top + "\\place\\deeper\\tree");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(read(top + "\\place\\deeper\\tree\\sub\\b.txt"), "b");
    EXPECT_FALSE(fs::exists(host(top + "\\kept\\tree")));
    // The folder "place" was made by the first move, so here the walk finds it already there.
    r = move_walked(top + "\\kept\\one.txt", top + "\\place\\one.txt");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(read(top + "\\place\\one.txt"), "one");

    // What is at the target stays, whatever the case of its name.
    write(top + "\\kept\\two.txt", "new");
    write(top + "\\place\\Two.txt", "old");
    // Two.txt and two.txt are one name under Windows rules. On a host that tells cases apart a
    // plain look-up would miss the old file, and two files of the same name would lie side by
    // side.
    EXPECT_EQ(move_walked(top + "\\kept\\two.txt", top + "\\place\\two.txt").failure, MoveFailure::exists);
    EXPECT_EQ(read(top + "\\place\\Two.txt"), "old");
    EXPECT_EQ(read(top + "\\kept\\two.txt"), "new");
    // Nothing to move makes nothing on the way; "." and ".." are folded first.
    EXPECT_EQ(move_walked(top + "\\kept\\nothing", top + "\\never\\x").failure, MoveFailure::missing);
    EXPECT_FALSE(fs::exists(host(top + "\\never")));
    // Folds to place\one.txt and kept\one.txt. The folder "sub" is named only to be left again, so
    // it must not be created on the way.
    r = move_walked(top + "\\place\\.\\deeper\\..\\one.txt", top + "\\kept\\sub\\..\\one.txt");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(read(top + "\\kept\\one.txt"), "one");
    EXPECT_FALSE(fs::exists(host(top + "\\kept\\sub")));
    // A path without a drive has no fixed place to start walking from, so it is refused as other.
    EXPECT_EQ(move_walked("relative\\x", top + "\\y").failure, MoveFailure::other);
    // No link on the way gives an empty text; otherwise the result is the path of the link, as the
    // next test checks.
    EXPECT_TRUE(link_on_the_way(top + "\\place\\deeper\\tree\\sub\\b.txt").empty());
}

// A link planted in place of each folder on the way to the target, and on the way to the source.
class MoveWalkedThroughALink : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(MoveWalkedThroughALink, StopsAtTheLinkAndWritesNothingBehindIt) {
    if (!owners_are_real()) GTEST_SKIP() << "Wine makes no links";
    const auto [depth, folder] = GetParam();
    const std::string kept = fresh_top();
    const std::string top = fresh_top();
    const std::string outside = fresh_top();
    write(outside + "\\precious.txt", "keep");
    const std::string name = folder ? "item" : "item.lnk";
    const std::string item = kept + "\\" + name;
    write(folder ? item + "\\inner.txt" : item, "item");
    // top\a\b\item: the link stands for b (depth 0), a (1) or top, the drive's first folder (2).
    const std::vector<std::string> way = {top + "\\a\\b", top + "\\a", top};
    const std::string target = top + "\\a\\b\\" + name;
    // All levels are made as real folders first, then the chosen one is removed with everything
    // below it and replaced by a link to "outside". At depth 2 even the drive's first folder is
    // the link.
    fs::create_directories(host(way[0]));
    fs::remove_all(host(way[depth]));
    std::error_code ec;
    fs::create_directory_symlink(host(outside), host(way[depth]), ec);
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();

    // At depth 1, for example, the target is top\a\b\item and the answer is top\a: the link
    // itself, not the target and not what the link points at. The message of the failed move names
    // the same path.
    EXPECT_EQ(link_on_the_way(target), way[depth]);
    const auto r = move_walked(item, target);
    EXPECT_EQ(r.failure, MoveFailure::link);
    EXPECT_EQ(r.message, way[depth]);
    // The item stays where it was kept; behind the link there is only what was there before.
    EXPECT_EQ(read(folder ? item + "\\inner.txt" : item), "item");
    std::vector<std::string> behind;
    // Lists folders as well as files. Had the walk passed a link at depth 1 while making missing
    // folders, an empty "b" would turn up here even if the item itself had not been moved.
    for (const auto& e : fs::recursive_directory_iterator(host(outside)))
        behind.push_back(e.path().filename().string());
    EXPECT_EQ(behind, std::vector<std::string>{"precious.txt"});

    // A link on the way to what is moved stops the move as well.
    const std::string from_link = fresh_top() + "\\from";
    fs::create_directory_symlink(host(kept), host(from_link), ec);
    ASSERT_FALSE(ec);
    const auto back = move_walked(from_link + "\\" + name, outside + "\\elsewhere\\x");
    EXPECT_EQ(back.failure, MoveFailure::link);
    EXPECT_EQ(back.message, from_link);
    // The source is refused before any folder is made for the target, so a failed move leaves no
    // empty folders behind.
    EXPECT_FALSE(fs::exists(host(outside + "\\elsewhere")));
    EXPECT_EQ(read(folder ? item + "\\inner.txt" : item), "item");
}

// Three depths with a folder and with a file each give six tests.
INSTANTIATE_TEST_SUITE_P(EachDepth, MoveWalkedThroughALink,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()));

TEST(RemoveTreeWalked, DeletesWhatIsThereButNothingBehindALinkOnTheWay) {
    const std::string top = fresh_top();
    write(top + "\\record\\files\\0\\a.txt", "a");
    write(top + "\\record\\files\\1.lnk", "b");
    EXPECT_TRUE(remove_tree_walked(top + "\\record\\files\\0"));
    EXPECT_FALSE(fs::exists(host(top + "\\record\\files\\0")));
    EXPECT_TRUE(remove_tree_walked(top + "\\record\\files\\1.lnk"));
    EXPECT_TRUE(remove_tree_walked(top + "\\record\\files\\gone")) << "nothing there is nothing left";
    // A missing folder on the way counts like a missing end: nothing is left to delete, so the
    // result is true. A relative path is refused instead.
    EXPECT_TRUE(remove_tree_walked(top + "\\missing\\files\\0"));
    EXPECT_FALSE(remove_tree_walked("relative\\x"));
    if (!owners_are_real()) return; // Wine makes no links

    const std::string outside = fresh_top();
    write(outside + "\\files\\0\\precious.txt", "keep");
    write(top + "\\record\\own.txt", "own");
    std::error_code ec;
    // The record's folder swapped for a link: nothing inside what it points at goes.
    fs::create_directory_symlink(host(outside), host(top + "\\swapped"), ec);
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
    // The files exist behind the link, so true would claim they are gone, and deleting them would
    // reach outside the record. False says the path could not be walked.
    EXPECT_FALSE(remove_tree_walked(top + "\\swapped\\files\\0"));
    EXPECT_FALSE(remove_tree_walked(top + "\\swapped\\files\\0\\precious.txt"));
    EXPECT_EQ(read(outside + "\\files\\0\\precious.txt"), "keep");
    // A link that is the path itself is deleted as a link.
    EXPECT_TRUE(remove_tree_walked(top + "\\swapped"));
    // Asks about the link itself, so a link that was left behind would show up here whatever its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host(top + "\\swapped"))));
    EXPECT_EQ(read(outside + "\\files\\0\\precious.txt"), "keep");
    // A link inside the tree is deleted itself, never descended into.
    fs::create_directory_symlink(host(outside), host(top + "\\record\\files\\planted"), ec);
    ASSERT_FALSE(ec);
    // The whole record goes, including the link planted in it, while the folder that link leads to
    // keeps its file.
    EXPECT_TRUE(remove_tree_walked(top + "\\record"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(host(top + "\\record"))));
    EXPECT_EQ(read(outside + "\\files\\0\\precious.txt"), "keep");
}
