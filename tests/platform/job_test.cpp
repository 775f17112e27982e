// A program's own uninstaller: started with its arguments and working folder, its exit code, every
// process it starts counted until the last has ended (also one that left its parent behind), and
// nothing ended when the job is let go.
#include "platform/env.h"
#include "platform/process.h"
#include "platform/run.h"
#include "support/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace zelto::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string helper() {
    return win_path(zelto::testing::helper_exe("child_echo"));
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// A fresh folder of the temporary folder (Windows path).
std::string fresh_dir(const std::string& stem) {
    static int n = 0;
    std::string dir =
        temp_dir() + "\\job_" + stem + "_" + std::to_string(current_pid()) + "_" + std::to_string(++n);
    fs::remove_all(fs::u8path(host_path(dir)));
    fs::create_directories(fs::u8path(host_path(dir)));
    return dir;
}

// Polls until the condition holds or 30 s have passed.
bool eventually(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

std::optional<Pid> read_pid(const std::string& windows_file) {
    std::ifstream in(fs::u8path(host_path(windows_file)));
    long pid = 0;
    if (in >> pid && pid > 0) return static_cast<Pid>(pid);
    return std::nullopt;
}

// Ends a process a test left running on purpose.
struct Reaper {
    std::vector<Pid> pids;
    ~Reaper() {
        for (Pid p : pids) {
            end_process(p);
            wait_exit(p, 10000);
        }
    }
};

} // namespace

TEST(ProgramJob, TheProgramsExitCodeOnceItsOnlyProcessHasEnded) {
    // Codes a Linux process can end with itself (the simulated PC's wider codes are the sim tools').
    for (int code : {0, 1, 7, 255}) {
        ProgramJob job;
        ASSERT_EQ(job.start({}, quoted(helper()) + " lines " + std::to_string(code), {}), "");
        EXPECT_TRUE(job.in_job());
        ASSERT_TRUE(eventually([&] { return job.active_processes() == 0u; })) << code;
        EXPECT_TRUE(job.first_ended());
        EXPECT_EQ(job.exit_code(), std::optional<std::uint32_t>(code));
    }
}

TEST(ProgramJob, AGrandchildThatLeftItsParentBehindIsCountedUntilItEnds) {
    const std::string dir = fresh_dir("detach");
    const std::string pid_file = dir + "\\grandchild.pid";
    ProgramJob job;
    ASSERT_EQ(job.start({}, quoted(helper()) + " detach " + quoted(host_path(pid_file)) + " 1500 7", {}), "");
    ASSERT_TRUE(eventually([&] { return job.first_ended(); }));
    EXPECT_EQ(job.exit_code(), std::optional<std::uint32_t>(7));
    auto grandchild = read_pid(pid_file);
    ASSERT_TRUE(grandchild.has_value());
    // The program is gone; what it started still runs and still counts.
    if (is_running(*grandchild)) {
        auto active = job.active_processes();
        ASSERT_TRUE(active.has_value());
        EXPECT_GE(*active, 1u);
    }
    ASSERT_TRUE(eventually([&] { return job.active_processes() == 0u; }));
    EXPECT_FALSE(is_running(*grandchild));
}

TEST(ProgramJob, LettingGoOfTheJobEndsNothing) {
    const std::string dir = fresh_dir("leave");
    const std::string pid_file = dir + "\\grandchild.pid";
    Reaper reaper;
    {
        ProgramJob job;
        ASSERT_EQ(job.start({}, quoted(helper()) + " detach " + quoted(host_path(pid_file)) + " 60000 0", {}),
                  "");
        ASSERT_TRUE(eventually([&] { return read_pid(pid_file).has_value(); }));
        reaper.pids.push_back(*read_pid(pid_file));
        ASSERT_TRUE(eventually([&] { return job.first_ended(); }));
        EXPECT_GE(job.active_processes().value_or(0), 1u);
    }
    // A short while after the job's handles are gone the sleeper still runs.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(is_running(reaper.pids.front()));
}

TEST(ProgramJob, TheApplicationNameRunsAndTheCommandLineIsOnlyItsArguments) {
    const std::string dir = fresh_dir("app");
    const std::string out = dir + "\\report.json";
    ProgramJob job;
    // The command line's first word is only what the program reads as its own name.
    ASSERT_EQ(job.start(helper(),
                        "\"not the program.exe\" report-to " + quoted(host_path(out)) + " one \"two words\"",
                        dir),
              "");
    ASSERT_TRUE(eventually([&] { return job.active_processes() == 0u; }));
    std::ifstream in(fs::u8path(host_path(out)));
    auto doc = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["args"], nlohmann::json({"one", "two words"}));
    EXPECT_TRUE(fs::equivalent(fs::u8path(doc["cwd"].get<std::string>()), fs::u8path(host_path(dir))));
}

TEST(ProgramJob, AnUnquotedProgramPathWithBlanksIsFoundAsWindowsFindsIt) {
    const std::string dir = fresh_dir("blanks") + "\\Program Files\\Some App";
    fs::create_directories(fs::u8path(host_path(dir)));
    const std::string copy = dir + "\\uninst.exe";
    fs::copy_file(fs::u8path(host_path(helper())), fs::u8path(host_path(copy)));
    ProgramJob job;
    // Found by trying each beginning that ends before a blank. Windows hands the program its
    // command line as given, so it reads its own name up to the first blank and the words after it
    // are not a mode it knows (2); Wine hands it the found path quoted, so it reads "lines 5" (5).
    // Either way it ran.
    ASSERT_EQ(job.start({}, copy + " lines 5", {}), "");
    ASSERT_TRUE(eventually([&] { return job.active_processes() == 0u; }));
    auto code = job.exit_code();
    ASSERT_TRUE(code.has_value());
    EXPECT_TRUE(*code == 2 || (*code == 5 && zelto::testing::under_wine())) << *code;
}

TEST(ProgramJob, AProgramThatCannotStartSaysWhyAndNothingRuns) {
    ProgramJob job;
    std::string why = job.start({}, quoted(fresh_dir("missing") + "\\gone.exe") + " /S", {});
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(job.in_job());
    EXPECT_EQ(job.active_processes(), std::nullopt);
    EXPECT_TRUE(job.first_ended());
    EXPECT_EQ(job.exit_code(), std::nullopt);

    ProgramJob no_folder;
    EXPECT_FALSE(no_folder.start(helper(), quoted(helper()) + " lines 0", fresh_dir("x") + "\\no such folder")
                     .empty());
}
