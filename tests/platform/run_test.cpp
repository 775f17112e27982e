// Program runs: exact arguments, working folder, output read alone or merged, input, extra
// variables, time-outs, and the whole tree ending with the run (job object / process group).
#include "platform/cmdline.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/run.h"
#include "support/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace zelto::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The one helper program behind the runs in these tests; its first argument picks what it does,
// such as "lines", "report", "env", "tree" or "sleep".
std::string helper() {
    return zelto::testing::helper_exe("child_echo");
}

// The helper's host path goes through win_path because RunOptions takes Windows-style paths.
// Input, extra variables and the error switches keep their defaults, so a test sets just the one
// it is about.
RunOptions options(const std::vector<std::string>& args) {
    RunOptions o;
    o.program = win_path(helper());
    o.args = args;
    o.work_dir = temp_dir();
    return o;
}

// Blocks until the child's output ends, since read gives 0 only then. Carriage returns are dropped
// at the end, so that one expected text fits both line-end styles.
std::string read_all(ChildProcess& child) {
    std::string out;
    char buf[256];
    while (std::size_t n = child.read(buf, sizeof buf))
        out.append(buf, n);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

// For text output only. The standard input test compares raw bytes instead, because there a
// changed line end would be an error.
std::string unix_lines(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

std::vector<std::string> awkward_arguments() {
    // Spaces, tabs and empty strings need quotes around them, and backslashes count only in front
    // of a quote. "trailing space\\" joins both rules: once it is quoted, its last backslash must
    // be doubled, or it would escape the closing quote.
    return {"plain",
            "two words",
            "",
            "tab\there",
            "quote\"inside",
            "\"",
            "trailing\\",
            "trailing space\\",
            "\\\\server\\share\\",
            "back\\\\\"quote",
            "-ZeSkip",
            "a,b,c",
            "ünïcode ✓",
            "  "};
}

// A fresh file name in the temporary folder (host path).
std::string fresh_file(const std::string& stem) {
    // The process id keeps test programs running side by side apart, and the counter keeps calls
    // within one program apart.
    static int n = 0;
    fs::path p = fs::u8path(host_path(temp_dir())) /
                 (stem + "_" + std::to_string(current_pid()) + "_" + std::to_string(++n) + ".txt");
    // A file left by an earlier process with the same id would otherwise pass for one written by
    // this run.
    fs::remove(p);
    return p.string();
}

// The process id a helper wrote to file, waiting for it to appear.
Pid pid_from(const std::string& file) {
    // 2000 tries with 10 ms between them give the helper about 20 seconds. After that the result
    // is 0, which callers must check before they use it as a process id.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(file);
        long pid = 0;
        // Extraction fails while the file is missing or still empty, so the loop opens it afresh
        // on the next try.
        if (in >> pid && pid > 0) return static_cast<Pid>(pid);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

} // namespace

// The helper exits with the number after "lines" and writes the remaining words to output and
// errors in turn: "one" to output, "two" to errors, "three" to output.
TEST(RunProgram, OutputAloneOrMergedAndTheExitCodeComesBack) {
    auto o = options({"lines", "7", "one", "two", "three"});
    RunResult alone = run_program(o, 60s);
    EXPECT_TRUE(alone.started) << alone.error;
    EXPECT_EQ(alone.exit_code, 7);
    // ok() asks for more than a start: exit code 7 makes it false although the program ran to its
    // end.
    EXPECT_FALSE(alone.ok());
    EXPECT_EQ(unix_lines(alone.out), "one\nthree\n");
    EXPECT_EQ(unix_lines(alone.err), "two\n");

    // Merged output must also keep the order of writing. Two pipes read separately and joined
    // afterwards would give one, three, two.
    o.merge_errors = true;
    RunResult merged = run_program(o, 60s);
    EXPECT_EQ(unix_lines(merged.out), "one\ntwo\nthree\n");
    EXPECT_EQ(merged.err, "");
}

// The helper reports the arguments it received as JSON, without the leading "report", so the list
// can be compared whole with what was given.
TEST(RunProgram, ArgumentsArriveExactlyAsGiven) {
    auto given = awkward_arguments();
    std::vector<std::string> args = {"report"};
    args.insert(args.end(), given.begin(), given.end());
    RunResult r = run_program(options(args), 60s);
    ASSERT_TRUE(r.ok()) << r.error << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["args"].get<std::vector<std::string>>(), given);
}

TEST(RunProgram, AnArgumentWithANulStartsNothing) {
    std::string marker = fresh_file("nul_arg");
    // The length 8 is needed: built from the literal alone, the string would end at the NUL and be
    // a harmless "cut".
    RunResult r = run_program(options({"report-to", marker, std::string("cut\0here", 8)}), 60s);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("NUL"), std::string::npos) << r.error;
    // The helper was handed this file name to report to, so its absence shows that no process ran,
    // not just that an error came back.
    EXPECT_FALSE(fs::exists(marker));
    // The quoting functions throw, while run_program turns the same problem into a result with
    // started false and an error text.
    EXPECT_THROW(quote_arg(std::string("a\0b", 3)), std::invalid_argument);
    EXPECT_THROW(join_args({"fine", std::string("\0", 1)}), std::invalid_argument);
}

// The folder name has a space in it. Folders are compared with fs::equivalent because the child
// may spell the same folder differently.
TEST(RunProgram, RunsInTheGivenWorkingFolderOrInSystem32) {
    std::string dir = temp_dir() + "\\run work";
    fs::create_directories(fs::u8path(host_path(dir)));
    auto o = options({"report"});
    o.work_dir = dir;
    RunResult r = run_program(o, 60s);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(fs::equivalent(fs::u8path(nlohmann::json::parse(r.out)["cwd"].get<std::string>()),
                               fs::u8path(host_path(dir))));

    // An empty work_dir does not mean the caller's own folder: the child is then started in
    // system32.
    o.work_dir.clear();
    r = run_program(o, 60s);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(fs::equivalent(fs::u8path(nlohmann::json::parse(r.out)["cwd"].get<std::string>()),
                               fs::u8path(host_path(known_folder(KnownFolder::system32)))));
}

TEST(RunProgram, InputBytesArriveOnStandardInputAndOtherwiseItIsEmpty) {
    auto o = options({"stdin"});
    std::string bytes = "{\"paths\":[\"C:\\\\a\\u2019b\"]}\n";
    // The part that does not fit has to be written while the child is already reading, so the run
    // cannot hand over all the input before it starts the program.
    bytes += std::string(200000, 'x'); // more than a pipe holds at once
    o.input = bytes;
    RunResult r = run_program(o, 60s);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.out, bytes);

    // Without input the child must meet the end of its standard input at once. If it inherited the
    // test's own, it could wait for a terminal until the time-out.
    o.input.reset();
    r = run_program(o, 60s);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.out, "");
}

TEST(RunProgram, ExtraVariablesReachTheProgramAndReplaceOnesOfTheSameName) {
    auto o = options({"env", "ZE_VALUE"});
    o.env = {{"ZE_VALUE", "it's ‘quoted’ $(x); & \"more\""}};
    RunResult r = run_program(o, 60s);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.out, "it's ‘quoted’ $(x); & \"more\"");

    // The old value must be in the environment the child would inherit, or the replacement below
    // would have nothing to replace.
    set_env("ZE_OTHER", std::string("old"));
#ifndef _WIN32
    ::setenv("ZE_OTHER", "old", 1);
#endif
    o.args = {"env", "ZE_OTHER"};
    // The name differs from ZE_OTHER in case only. If the old variable were matched by exact case,
    // the child asked for ZE_OTHER would still print "old".
    o.env = {{"ze_other", "new"}};
    r = run_program(o, 60s);
#ifdef _WIN32
    EXPECT_EQ(r.out, "new"); // one variable whatever its case, as Windows keeps them
#else
    EXPECT_EQ(r.out, "<unset>"); // the old one is gone; the new one has the name as given
#endif
}

// The helper would sleep far longer than the 300 ms allowed. A time-out still counts as started,
// so callers have to look at timed_out or ok() to tell it from a normal end.
TEST(RunProgram, AProgramThatOutlastsItsTimeOutIsEndedAndSaysSo) {
    RunResult r = run_program(options({"sleep", "60000"}), 300ms);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.ok());
}

// The helper leaves a grandchild behind that holds the output pipe and then exits with 0. A run
// that read until the pipe closed would hit the 60 s limit, so the end of the run must follow the
// direct child, and the grandchild is ended with it.
TEST(RunProgram, AGrandchildHoldingTheOutputDoesNotKeepTheRunGoingAndEndsWithIt) {
    std::string pid_file = fresh_file("grandchild");
    RunResult r = run_program(options({"grandchild", pid_file, "600000"}), 60s);
    EXPECT_FALSE(r.timed_out) << "the run waited for the grandchild's pipe";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(unix_lines(r.out), "started\n");
    Pid grandchild = pid_from(pid_file);
    ASSERT_NE(grandchild, 0u);
    EXPECT_TRUE(wait_exit(grandchild, 10000)) << "the grandchild outlived the run";
}

TEST(RunProgram, StopFromAnotherThreadEndsTheWholeTree) {
    std::string pid_file = fresh_file("tree");
    // Declared before the future, so it is destroyed after it. The future's destructor waits for
    // the run, which uses this object through a pointer.
    RunStop stop;
    // The async policy forces a thread of its own. A deferred run would not start until get(), and
    // the wait for the grandchild's id would find nothing.
    auto running = std::async(std::launch::async, [&] {
        return run_program(options({"tree", pid_file}), 120s, &stop);
    });
    // Waiting for the id makes sure that the whole tree exists before it is stopped.
    Pid grandchild = pid_from(pid_file);
    ASSERT_NE(grandchild, 0u);
    stop.stop();
    RunResult r = running.get();
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(wait_exit(grandchild, 10000));
}

TEST(ChildProcess, ErrorsToTheNullDeviceLeaveTheOutputAlone) {
    // Standard error that nobody reads goes nowhere: no pipe fills up, the output comes whole.
    std::vector<std::string> args{"lines", "0"};
    std::string want;
    // Each round adds one word for output and one for errors. The 400 error lines of 60 characters
    // make over 24,000 bytes that nobody reads.
    for (int i = 0; i < 400; ++i) {
        args.push_back("out " + std::to_string(i));
        args.push_back(std::string(60, 'e'));
        want += "out " + std::to_string(i) + "\n";
    }
    auto o = options(args);
    o.discard_errors = true;
    ChildProcess child;
    ASSERT_EQ(child.start(o), "");
    EXPECT_EQ(read_all(child), want);
    char buf[16];
    // Discarded errors leave no pipe to read, so the call must return 0 at once instead of
    // blocking.
    EXPECT_EQ(child.read_errors(buf, sizeof buf), 0u);
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, StopEndsABlockedReadAndTheTreeWithTheGivenCode) {
    std::string pid_file = fresh_file("child_tree");
    ChildProcess child;
    ASSERT_EQ(child.start(options({"tree", pid_file})), "");
    Pid grandchild = pid_from(pid_file);
    ASSERT_NE(grandchild, 0u);
    std::string out;
    // The tree stays alive, so this thread waits for more output until stop ends it. The fatal
    // checks come before the thread starts, because returning with an unjoined thread would
    // terminate the program.
    std::thread reader([&] { out = read_all(child); });
    child.stop(1);
    reader.join();
    EXPECT_EQ(out, "started\n");
    // The code handed to stop is what wait reports.
    EXPECT_EQ(child.wait(), 1);
    EXPECT_TRUE(wait_exit(grandchild, 10000));
    child.stop(1); // after the end: nothing happens
}

TEST(ChildProcess, InheritsNoHandleItWasNotGiven) {
    // An inheritable pipe of this process, as another run being set up on another thread has.
#ifdef _WIN32
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    ASSERT_TRUE(CreatePipe(&rd, &wr, &sa, 0));
    auto close_write = [&] { CloseHandle(wr); };
    // Gives 0 once no write end is left open: ReadFile then fails, while read returns 0. A read
    // error on the POSIX side gives -1 and fails the check.
    auto read_end = [&] {
        char c;
        DWORD n = 0;
        return ReadFile(rd, &c, 1, &n, nullptr) ? static_cast<int>(n) : 0;
    };
#else
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0); // no close-on-exec: inheritable
    auto close_write = [&] { ::close(fds[1]); };
    auto read_end = [&] {
        char c;
        return static_cast<int>(::read(fds[0], &c, 1));
    };
#endif
    ChildProcess child;
    ASSERT_EQ(child.start(options({"sleep", "20000"})), "");
    // This process's own write end has to go first, or the read below would wait for it whatever
    // the child holds.
    close_write();
    // With a copy of the write end in the child this read would last until the child ends.
    EXPECT_EQ(read_end(), 0);
    // A wait of 0 ms only asks whether the child has ended. False shows that it was still running
    // when the read came back.
    EXPECT_FALSE(child.wait_for(0ms)) << "the read only ended with the child";
    child.stop(1);
    child.wait();
#ifdef _WIN32
    CloseHandle(rd);
#else
    ::close(fds[0]);
#endif
}

// Each call after the failed start must return at once with a fixed answer, so callers can use the
// same clean-up path whether or not the start worked.
TEST(ChildProcess, AFailedStartSaysWhyAndHasNothingToReadOrWaitFor) {
    ChildProcess child;
    RunOptions o;
    o.program = temp_dir() + "\\no such program.exe";
    std::string error = child.start(o);
    EXPECT_NE(error.find("no such program.exe"), std::string::npos) << error;
    char buf[16];
    EXPECT_EQ(child.read(buf, sizeof buf), 0u);
    EXPECT_EQ(child.read_errors(buf, sizeof buf), 0u);
    EXPECT_EQ(child.wait(), -1);
    EXPECT_TRUE(child.wait_for(0ms));
    child.stop(1);
}

TEST(KnownFolders, ComeFromTheSystemNotFromVariablesAUserCanSet) {
    // Taken before the variables are changed, as the values to compare with afterwards.
    const std::string windows = known_folder(KnownFolder::windows);
    const std::string system32 = known_folder(KnownFolder::system32);
    const std::string program_data = known_folder(KnownFolder::program_data);
    ASSERT_FALSE(windows.empty());
    ASSERT_GE(system32.size(), windows.size());
    // "\System32" has 9 characters: "C:\Windows" with 10 gives "C:\Windows\System32" with 19.
    EXPECT_EQ(system32.size(), windows.size() + 9);
    EXPECT_EQ(fs::path(host_path(system32)).parent_path(), fs::path(host_path(windows)));
    EXPECT_FALSE(program_data.empty());
    EXPECT_FALSE(known_folder(KnownFolder::program_files).empty());
    EXPECT_FALSE(known_folder(KnownFolder::program_files_x86).empty());
    const std::string profile = known_folder(KnownFolder::profile);
    EXPECT_FALSE(profile.empty());
    // system_program puts in the separator when the name has none, and does not double one that is
    // there, as the next check shows.
    EXPECT_EQ(system_program("schtasks.exe"), system32 + "\\schtasks.exe");
    EXPECT_EQ(system_program("\\WindowsPowerShell\\v1.0\\powershell.exe"),
              system32 + "\\WindowsPowerShell\\v1.0\\powershell.exe");

    auto saved_root = env("SystemRoot");
    auto saved_data = env("ProgramData");
    auto saved_profile = env("USERPROFILE");
    set_env("SystemRoot", std::string());
    set_env("ProgramData", std::string("D:\\Elsewhere"));
    set_env("USERPROFILE", std::string("C:\\"));
    // These are EXPECT checks, which carry on after a failure, so the variables below are put back
    // either way.
    EXPECT_EQ(known_folder(KnownFolder::windows), windows);
    EXPECT_EQ(known_folder(KnownFolder::system32), system32);
    EXPECT_EQ(known_folder(KnownFolder::program_data), program_data);
    EXPECT_EQ(known_folder(KnownFolder::profile), profile);
    set_env("SystemRoot", saved_root);
    set_env("ProgramData", saved_data);
    set_env("USERPROFILE", saved_profile);
}
