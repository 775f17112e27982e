// Piped children: one pipe for output and errors, exact arguments, working folder, ending.
#include "platform/child.h"
#include "platform/cmdline.h"
#include "platform/env.h"
#include "support/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace zelto::platform;
namespace fs = std::filesystem;

namespace {

// These tests start a small helper program through PipedChild and check what comes back over its
// pipe and as its exit code. Each one builds a quoted command line, starts the child, drains its
// output to the end and then waits for the code. The helper's first argument selects what it does:
// print lines, report its arguments and folder as JSON, or sleep.
std::string helper() {
    return zelto::testing::helper_exe("child_echo");
}

// The program path is repeated as the first, quoted word, because the command line carries the
// program name ahead of its arguments.
std::string command_line(const std::vector<std::string>& args) {
    return quote_arg(helper()) + " " + join_args(args);
}

std::string read_all(PipedChild& child) {
    std::string out;
    char buf[256];
    // A read of 0 bytes means the end of the output, so this blocks until the child closes the
    // pipe. Carriage returns are dropped afterwards, so the expected text is the same on every
    // platform.
    while (std::size_t n = child.read(buf, sizeof buf))
        out.append(buf, n);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

// Cases that break naive quoting: an empty argument, embedded quotes, and backslashes before a
// quote or at the end, where they could escape the closing quote.
std::vector<std::string> awkward_arguments() {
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

} // namespace

TEST(PipedChild, OutputAndErrorsShareOnePipeAndTheExitCodeComesBack) {
    PipedChild child;
    ASSERT_EQ(child.start(helper(), command_line({"lines", "7", "one", "two", "three"}), temp_dir()), "");
    EXPECT_EQ(read_all(child), "one\ntwo\nthree\n");
    EXPECT_EQ(child.wait(), 7);
    // The exit code is kept, so waiting again gives the same answer.
    EXPECT_EQ(child.wait(), 7);
}

TEST(PipedChild, ArgumentsArriveExactlyAsGiven) {
    auto given = awkward_arguments();
    std::vector<std::string> args = {"report"};
    args.insert(args.end(), given.begin(), given.end());
    PipedChild child;
    ASSERT_EQ(child.start(helper(), command_line(args), temp_dir()), "");
    auto doc = nlohmann::json::parse(read_all(child));
    EXPECT_EQ(child.wait(), 0);
    // The leading "report" is not part of the reply, so the list is compared with `given`, not
    // `args`.
    EXPECT_EQ(doc["args"].get<std::vector<std::string>>(), given);
}

TEST(PipedChild, RunsInTheGivenWorkingFolder) {
    std::string dir = temp_dir() + "\\child work";
    fs::create_directories(host_path(dir));
    PipedChild child;
    ASSERT_EQ(child.start(helper(), command_line({"report"}), dir), "");
    auto doc = nlohmann::json::parse(read_all(child));
    child.wait();
    // Compares the folders themselves rather than their spelling, which may differ between the two
    // paths.
    EXPECT_TRUE(fs::equivalent(fs::u8path(doc["cwd"].get<std::string>()), fs::u8path(host_path(dir))))
        << doc["cwd"];
}

TEST(PipedChild, TerminateFromAnotherThreadEndsABlockedReadWithTheGivenCode) {
    PipedChild child;
    ASSERT_EQ(child.start(helper(), command_line({"sleep", "60000"}), temp_dir()), "");
    std::string out;
    std::thread reader([&] { out = read_all(child); });
    // Gives the reader time to block inside read() before the child is ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.terminate(1);
    // Only after the join may `out` be read here, since the other thread writes it.
    reader.join();
    EXPECT_EQ(out, "");
    EXPECT_EQ(child.wait(), 1);
    child.terminate(1); // after the end: nothing happens
}

TEST(PipedChild, AFailedStartSaysWhyAndHasNothingToReadOrWaitFor) {
    PipedChild child;
    std::string missing = temp_dir() + "\\no such program.exe";
    std::string error = child.start(missing, quote_arg(missing), temp_dir());
    EXPECT_NE(error, "");
    EXPECT_NE(error.find("no such program.exe"), std::string::npos) << error;
    char buf[16];
    EXPECT_EQ(child.read(buf, sizeof buf), 0u);
    // With no child started, wait() gives -1 at once, and terminate() below has nothing to do.
    EXPECT_EQ(child.wait(), -1);
    child.terminate(1);
}
