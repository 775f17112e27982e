// Processes: starting detached, listing, ending and waiting, with real child processes.
#include "platform/env.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace zelto::platform;
using zelto::testing::helper_exe;
using zelto::testing::ScopedChild;
namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A folder of its own for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        path_ = fs::temp_directory_path() / ("zelto-proc-" + std::to_string(current_pid()) + "-" +
                                             std::to_string(std::random_device{}()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A helper that sleeps until it is ended.
class Sleeper : public ScopedChild {
public:
    explicit Sleeper(const std::string& mode = "sleep") : ScopedChild("proc_child", {mode}) {}
};

nlohmann::json read_json(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str(), nullptr, false);
}

std::optional<ProcessInfo> find(Pid pid) {
    for (auto& p : list_processes())
        if (p.pid == pid) return p;
    return std::nullopt;
}

// Waits for a file another process writes; a deadline, not a measurement.
bool appears(const fs::path& p) {
    for (int i = 0; i < 3000; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const std::vector<std::string> AWKWARD_ARGS = {
    "plain",
    "",
    "with blank",
    "tab\there",
    "quote\"inside",
    "\"",
    "trailing\\",
    "C:\\my dir\\",
    "back\\\"quote",
    "two\\\\\"quotes\"",
    "\\\\server\\share",
    "--tray",
    "a\\\\ b",
    "Spiele \xc3\xa4",
};

} // namespace

TEST(Process, ChildGetsItsArgumentsAndWorkingFolder) {
    TempFolder dir;
    fs::path result = dir.path() / "out.json";
    std::vector<std::string> args{result.string()};
    args.insert(args.end(), AWKWARD_ARGS.begin(), AWKWARD_ARGS.end());
#ifndef _WIN32
    // A descriptor left inheritable by mistake must still not reach the child.
    fs::path leak = dir.path() / "leak.txt";
    FILE* leaked = std::fopen(leak.c_str(), "w");
    ASSERT_NE(leaked, nullptr);
#endif
    auto r = start_detached(helper_exe("proc_child"), args, dir.path().string());
    ASSERT_TRUE(r.pid.has_value()) << r.message;
    ASSERT_TRUE(wait_exit(*r.pid, 30000));
    auto doc = read_json(result);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["args"].get<std::vector<std::string>>(), args);
    EXPECT_TRUE(fs::equivalent(doc["cwd"].get<std::string>(), dir.path())) << doc["cwd"];
#ifndef _WIN32
    std::fclose(leaked);
    for (const auto& fd : doc["fds"])
        EXPECT_NE(fd.get<std::string>(), leak.string());
#endif
}

TEST(Process, ListedWithParentNameAndPath) {
    Sleeper child;
    ASSERT_NE(child.pid(), 0u);
    EXPECT_TRUE(is_running(child.pid()));
    auto info = find(child.pid());
    ASSERT_TRUE(info) << "child not listed";
    EXPECT_EQ(info->parent_pid, current_pid());
    fs::path exe = helper_exe("proc_child");
    EXPECT_EQ(lower(info->name), lower(exe.filename().string()));
    EXPECT_EQ(lower(info->path), lower(exe.string()));
    EXPECT_TRUE(info->same_user);

    auto self = find(current_pid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent_pid, parent_pid());
    EXPECT_EQ(lower(self->name), lower(fs::path(current_exe()).filename().string()));
}

TEST(Process, NamesOnlyListTheSameProcesses) {
    Sleeper child;
    ASSERT_NE(child.pid(), 0u);
    const auto names = process_names();
    auto it =
        std::find_if(names.begin(), names.end(), [&](const ProcessName& p) { return p.pid == child.pid(); });
    ASSERT_NE(it, names.end());
    EXPECT_EQ(lower(it->name), lower(fs::path(helper_exe("proc_child")).filename().string()));
    auto self =
        std::find_if(names.begin(), names.end(), [](const ProcessName& p) { return p.pid == current_pid(); });
    ASSERT_NE(self, names.end());
    EXPECT_EQ(lower(self->name), lower(fs::path(current_exe()).filename().string()));
}

TEST(Process, NamesFollowOldProcessesOnAQuietMachine) {
    // Once every process is old, a look at an unchanged machine may stand on what the last one
    // read: a process that ends must still leave the list, and one that starts must join it.
    Sleeper a, b;
    ASSERT_NE(a.pid(), 0u);
    ASSERT_NE(b.pid(), 0u);
    auto listed = [](Pid pid) {
        const auto names = process_names();
        return std::any_of(names.begin(), names.end(), [&](const ProcessName& p) { return p.pid == pid; });
    };
    ASSERT_TRUE(listed(a.pid()));
    ASSERT_TRUE(listed(b.pid()));
    // Until both are past the age at which a process may still take another image.
    const auto old = std::chrono::steady_clock::now() + std::chrono::seconds(11);
    while (std::chrono::steady_clock::now() < old) {
        ASSERT_TRUE(listed(b.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(end_process(b.pid()));
    ASSERT_TRUE(wait_exit(b.pid(), 5000));
    bool gone = false;
    for (int i = 0; i < 100 && !(gone = !listed(b.pid())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(gone) << "an ended process stays listed";
    EXPECT_TRUE(listed(a.pid()));
    Sleeper c;
    ASSERT_NE(c.pid(), 0u);
    bool joined = false;
    for (int i = 0; i < 100 && !(joined = listed(c.pid())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(joined) << "a new process is not listed";
}

TEST(Process, NamesListProcessesNotTheirThreads) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows numbers threads apart from the process list";
#else
    // A thread takes its id from the same count as processes do: one started between two looks
    // is no process of its own, while a process started beside it is one. The host's processes
    // are listed, as on a PC by default (this one's alone would leave the thread out anyway).
    const fs::path machine = fs::path(machine_dir()) / "machine.json";
    const nlohmann::json before = read_json(machine);
    ASSERT_TRUE(before.is_object());
    struct Restore {
        const fs::path& file;
        const nlohmann::json& doc;
        ~Restore() { std::ofstream(file) << doc.dump(2); }
    } restore{machine, before};
    nlohmann::json host = before;
    host.erase("processes");
    std::ofstream(machine) << host.dump(2);
    ASSERT_FALSE(process_names().empty());
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        tid = ::gettid();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    while (tid == 0)
        std::this_thread::yield();
    Sleeper child;
    ASSERT_NE(child.pid(), 0u);
    for (int look = 0; look < 3; ++look) {
        const auto names = process_names();
        auto has = [&](Pid pid) {
            return std::any_of(names.begin(), names.end(),
                               [&](const ProcessName& p) { return p.pid == pid; });
        };
        EXPECT_FALSE(has(static_cast<Pid>(tid.load()))) << "a thread is listed as a process";
        EXPECT_TRUE(has(child.pid()));
        EXPECT_TRUE(has(current_pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    thread.join();
#endif
}

TEST(Process, CountedAsTheListHasThem) {
    Sleeper a, b;
    ASSERT_NE(a.pid(), 0u);
    ASSERT_NE(b.pid(), 0u);
    // Other programs may start or end between two looks, so the two are compared until one pair of
    // looks meets a quiet moment.
    std::size_t listed = 0, counted = 0;
    for (int i = 0; i < 20 && (counted == 0 || counted != listed); ++i) {
        listed = list_processes().size();
        counted = process_count();
    }
    EXPECT_EQ(counted, listed);
    EXPECT_GE(counted, 3u);
    const std::size_t with_both = counted;
    ASSERT_TRUE(end_process(b.pid()));
    ASSERT_TRUE(wait_exit(b.pid(), 5000));
    for (int i = 0; i < 20 && (counted = process_count()) >= with_both; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(counted, with_both);
}

TEST(Process, NamesFollowAYoungProcessIntoItsOwnImage) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows process starts with its own image";
#else
    // A new process is a copy of its parent until it runs its own program: the list names it
    // after its parent first and after its own image once it has one.
    const std::string own = fs::path(helper_exe("proc_child")).filename().string();
    const std::string parent = fs::path(current_exe()).filename().string();
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) == 1) {
            const std::string exe = helper_exe("proc_child");
            ::execl(exe.c_str(), exe.c_str(), "sleep", static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ::close(go[0]);
    auto name_of = [&]() -> std::optional<std::string> {
        for (const auto& p : process_names())
            if (p.pid == static_cast<Pid>(pid)) return lower(p.name);
        return std::nullopt;
    };
    EXPECT_EQ(name_of(), lower(parent));
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    std::optional<std::string> seen;
    for (int i = 0; i < 500 && seen != lower(own); ++i) {
        seen = name_of();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, lower(own));
    // Ended and not yet reaped, it is no running process.
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 500 && seen; ++i) {
        seen = name_of();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(seen);
    int status = 0;
    ::waitpid(pid, &status, 0);
#endif
}

TEST(Process, EndedAndWaitedFor) {
    Sleeper child;
    ASSERT_NE(child.pid(), 0u);
    EXPECT_FALSE(wait_exit(child.pid(), 100)) << "a sleeping child does not exit by itself";
    EXPECT_TRUE(end_process(child.pid()));
    EXPECT_TRUE(wait_exit(child.pid(), 30000));
    EXPECT_FALSE(is_running(child.pid()));
    EXPECT_FALSE(end_process(child.pid())) << "a process that has gone cannot be ended";
    EXPECT_FALSE(find(child.pid())) << "an ended process is no longer listed";
}

TEST(Process, FailedStartReportsTheError) {
    TempFolder dir;
    auto r = start_detached((dir.path() / "missing.exe").string(), {"x"});
    EXPECT_FALSE(r.pid.has_value());
    EXPECT_NE(r.error, 0u);
    EXPECT_FALSE(r.message.empty());

    auto bad_dir = start_detached(helper_exe("proc_child"), {}, (dir.path() / "no such folder").string());
    EXPECT_FALSE(bad_dir.pid.has_value());
}

TEST(Process, ShellOpenStartsTheProgramInTheFolder) {
    TempFolder dir;
    ASSERT_TRUE(shell_open(helper_exe("proc_child"), dir.path().string()));
    EXPECT_TRUE(appears(dir.path() / "result.json"));
    auto doc = read_json(dir.path() / "result.json");
    ASSERT_TRUE(doc.is_object());
    EXPECT_TRUE(doc["args"].empty());
}

TEST(Process, OtherUsersProcessesAreNotOurs) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a second user";
#else
    if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    Sleeper other("nobody");
    ASSERT_NE(other.pid(), 0u);
    // The child changes its user right after it starts.
    std::optional<ProcessInfo> info;
    for (int i = 0; i < 3000; ++i) {
        info = find(other.pid());
        if (!info || !info->same_user) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->same_user);
#endif
}

TEST(Process, ForegroundRightsOnTheSimulatedPc) {
    // On Windows the call is real, but Wine only stubs it, so a pass there proves nothing.
    if (!simulated()) GTEST_SKIP() << "stubbed under Wine";
    EXPECT_TRUE(allow_set_foreground_any());
}
