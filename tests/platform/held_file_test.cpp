// Held files: made exclusively, written and read through one handle, kept from others' writes,
// deletes and renames while held (Windows), startable while held, and checked through the handle.
#include "platform/env.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/signature.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/win/wstr.h"
#endif

using namespace zelto::platform;
namespace fs = std::filesystem;

namespace {

// A private folder of its own in the user's temporary folder, as the updater makes for each
// download; removed at the end.
class Folder {
public:
    Folder() : folder_(PrivateFolder::create("zelto-held-")) {}
    const std::string& path() const { return folder_->path(); }
    // The backslash makes this a Windows-form path, which is what HeldFile takes. Code that also
    // runs on the simulated PC must pass it through host_path before giving it to a standard
    // stream or std::filesystem.
    std::string file(const std::string& name) const { return path() + "\\" + name; }

private:
    std::optional<PrivateFolder> folder_;
};

// Takes a path in the host's own form. A file that cannot be opened reads as "", just like an
// empty one, so compare with non-empty text to prove that a file is there.
std::string slurp(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The length gathered so far is the next offset. For the 13 bytes "MZ held bytes", a full first
// read at 0 is followed by one at 13 that comes back empty and ends the loop. A failed read ends
// it too, so a failure shows up as text that is too short.
std::string read_all(const HeldFile& f) {
    std::string out;
    for (;;) {
        auto chunk = f.read(out.size(), 1000);
        if (!chunk || chunk->empty()) return out;
        out += *chunk;
    }
}

#ifdef _WIN32
// Whether another open of the file with this access and full sharing of its own succeeds.
bool can_open(const std::string& path, DWORD access) {
    // Sharing everything on this side means that a sharing refusal comes from what the existing
    // holder permits, not from this call's own demands.
    HANDLE h = CreateFileW(zelto::platform::win::widen(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Closed at once, so that the probe's own handle cannot affect the checks that follow it.
    CloseHandle(h);
    return true;
}
#endif

} // namespace

TEST(HeldFile, IsMadeOnlyWhereNothingIs) {
    Folder dir;
    const std::string taken = dir.file("taken.exe");
    // The temporary stream is destroyed at the end of the statement, so the bytes are written out
    // and the file closed before create is tried.
    std::ofstream(host_path(taken), std::ios::binary) << "already here";
    EXPECT_FALSE(HeldFile::create(taken).has_value());
    EXPECT_EQ(slurp(host_path(taken)), "already here");
    EXPECT_FALSE(HeldFile::create(dir.file("no such folder\\x.exe")).has_value());
    if (simulated()) {
        // A link planted at the name is never opened, so its target is never written.
        const std::string target = dir.file("target.txt");
        std::ofstream(host_path(target)) << "untouched";
        fs::create_symlink(host_path(target), host_path(dir.file("link.exe")));
        EXPECT_FALSE(HeldFile::create(dir.file("link.exe")).has_value());
        EXPECT_EQ(slurp(host_path(target)), "untouched");
    }
}

TEST(HeldFile, ReadsBackWhatWasWrittenThroughTheHandle) {
    Folder dir;
    auto f = HeldFile::create(dir.file("setup.exe"));
    ASSERT_TRUE(f.has_value());
    std::string bytes;
    // Makes 31890 bytes (21000 of fixed text and 10890 digits), so read_all at 1000 a time has to
    // join at least 32 pieces at the right offsets.
    for (int i = 0; i < 3000; ++i)
        bytes += "chunk " + std::to_string(i) + "\n";
    ASSERT_TRUE(f->write(bytes.substr(0, 1000)));
    ASSERT_TRUE(f->write(bytes.substr(1000)));
    ASSERT_TRUE(f->finish());
    EXPECT_FALSE(f->write("more")) << "a finished file is not written any more";
    EXPECT_EQ(read_all(*f), bytes);
    // Reading at the very end must succeed with an empty result. The "x" fallback keeps a failed
    // read from passing as the end of the file.
    EXPECT_EQ(f->read(bytes.size(), 10).value_or("x"), "");
    EXPECT_TRUE(f->at_path());
    // Others may read it while it is held.
    EXPECT_EQ(slurp(host_path(f->path())), bytes);
    f->close();
    EXPECT_FALSE(f->is_open());
    EXPECT_EQ(slurp(host_path(dir.file("setup.exe"))), bytes) << "closing keeps the file";
}

TEST(HeldFile, NobodyElseWritesDeletesOrRenamesItWhileHeld) {
    if (simulated())
        GTEST_SKIP() << "file sharing is a Windows facility; on the simulated PC the folder is private";
#ifdef _WIN32
    Folder dir;
    auto f = HeldFile::create(dir.file("setup.exe"));
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->write("MZ held bytes"));
    // The second pass goes on with the same file, so it also depends on every attempt of the first
    // pass having left the file and its name alone.
    for (bool finished : {false, true}) {
        if (finished) ASSERT_TRUE(f->finish());
        EXPECT_TRUE(can_open(f->path(), GENERIC_READ)) << "finished " << finished;
        EXPECT_FALSE(can_open(f->path(), GENERIC_WRITE)) << "finished " << finished;
        // DELETE is the access that both deleting and renaming need; the calls below then try the
        // real operations.
        EXPECT_FALSE(can_open(f->path(), DELETE)) << "finished " << finished;
        EXPECT_FALSE(DeleteFileW(zelto::platform::win::widen(f->path()).c_str()));
        EXPECT_FALSE(MoveFileExW(zelto::platform::win::widen(f->path()).c_str(),
                                 zelto::platform::win::widen(dir.file("moved.exe")).c_str(), 0));
        const std::string other = dir.file("other.exe");
        std::ofstream(other, std::ios::binary) << "MZ planted";
        // Here the held file is the target: replacing it would remove it from its name without
        // ever opening it for writing.
        EXPECT_FALSE(MoveFileExW(zelto::platform::win::widen(other).c_str(),
                                 zelto::platform::win::widen(f->path()).c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_TRUE(f->at_path());
        EXPECT_EQ(read_all(*f), "MZ held bytes");
    }
    f->close();
    EXPECT_TRUE(can_open(dir.file("setup.exe"), GENERIC_WRITE)) << "closed, the file is everyone's again";
#endif
}

TEST(HeldFile, AFilePutInItsPlaceIsNoticed) {
    if (!simulated()) GTEST_SKIP() << "Windows refuses the rename while the file is held (tested above)";
    Folder dir;
    auto f = HeldFile::create(dir.file("setup.exe"));
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->write("the real bytes"));
    const std::string other = dir.file("other.exe");
    std::ofstream(host_path(other), std::ios::binary) << "planted";
    // The rename gives the name to another file while f still holds the first one, so at_path can
    // only notice by comparing the open file with what the path now names.
    fs::rename(host_path(other), host_path(f->path()));
    EXPECT_FALSE(f->at_path());
    EXPECT_FALSE(f->finish()) << "a file whose path names another is not to be trusted";
    EXPECT_FALSE(f->discard()) << "the file put in its place is not deleted";
    EXPECT_EQ(slurp(host_path(dir.file("setup.exe"))), "planted");
}

TEST(HeldFile, DiscardDeletesItThroughTheHandle) {
    Folder dir;
    // Both passes use one name. Since create refuses a name that is taken, the second pass also
    // shows that the first discard really freed it.
    for (bool finished : {false, true}) {
        auto f = HeldFile::create(dir.file("setup.exe"));
        ASSERT_TRUE(f.has_value());
        ASSERT_TRUE(f->write("partial"));
        if (finished) ASSERT_TRUE(f->finish());
        EXPECT_TRUE(f->discard());
        EXPECT_FALSE(f->is_open());
        EXPECT_FALSE(fs::exists(host_path(dir.file("setup.exe")))) << "finished " << finished;
    }
}

// The installer is started while the checked file is still held, so nothing can change it in
// between.
TEST(HeldFile, CanBeStartedWhileHeld) {
    Folder dir;
    auto f = HeldFile::create(dir.file(simulated() ? "setup" : "setup.exe"));
    ASSERT_TRUE(f.has_value());
    // The held file gets the helper's bytes, so the program started below is exactly what was
    // written through this handle.
    ASSERT_TRUE(f->write(slurp(zelto::testing::helper_exe("child_echo"))));
    ASSERT_TRUE(f->finish());
    const std::string report = host_path(dir.file("started.json"));
    // The child sees "report-to" as argument 1, the report file as 2 and "one" as 3; it writes the
    // arguments from 3 on, so "one" in the report proves that it ran and got its arguments.
    auto r = start_detached(host_path(f->path()), {"report-to", report, "one"}, host_path(dir.path()));
    ASSERT_TRUE(r.pid.has_value()) << r.message;
    // The child writes the report before it exits, so waiting here keeps the next line from
    // reading a missing or partial file.
    EXPECT_TRUE(wait_exit(*r.pid, 30000));
    EXPECT_NE(slurp(report).find("one"), std::string::npos);
    EXPECT_TRUE(f->at_path());
}

TEST(Signature, TheRunningProgramsOwnCanBeRead) {
    // The updater compares an installer's signer with this program's: reading it must work
    // while the program runs.
    FileSignature own = file_signature(win_path(current_exe()));
    // "NotSigned" is a definite answer, unlike the empty status that a closed HeldFile gives. This
    // expects a test program built without a signature.
    EXPECT_EQ(own.status, "NotSigned");
    EXPECT_EQ(own.thumb, "");
}

TEST(HeldFile, ItsSignatureIsReadThroughTheHandle) {
    Folder dir;
    auto f = HeldFile::create(dir.file("setup.exe"));
    ASSERT_TRUE(f.has_value());
    // A real program that nobody signed.
    ASSERT_TRUE(f->write(slurp(zelto::testing::helper_exe("child_echo"))));
    ASSERT_TRUE(f->finish());
    FileSignature held = file_signature(*f);
    EXPECT_EQ(held.status, "NotSigned");
    EXPECT_EQ(held.thumb, "");
    // Read by path while f still holds the file, so this also needs the holder to let others read.
    FileSignature by_path = file_signature(f->path());
    EXPECT_EQ(by_path.status, held.status);
    f->close();
    // The file is still on disk after close, so an empty status shows that this overload depends
    // on the open handle and does not fall back to the path.
    EXPECT_EQ(file_signature(*f).status, "") << "a closed file has no signature to read";
}
