// The simulated PC's share of the host's processes: a PC with processes of its own lists, opens,
// pauses and ends only those started under it, so two of them never meet; the default PC lists
// the host's processes as they are.
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/procstat.h"
#include "platform/tuning.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

using namespace zelto::platform;
using zelto::testing::helper_exe;
using zelto::testing::ScopedChild;
namespace fs = std::filesystem;

namespace {

// A simulated PC in a temporary folder, made and selected when constructed; the PC selected
// before is selected again, and the folder removed, when it goes.
class OtherPc {
public:
    explicit OtherPc(bool own) : before_(machine_dir()) {
        dir_ = fs::temp_directory_path() /
               ("zelto-pcs-" + std::to_string(current_pid()) + "-" + std::to_string(std::random_device{}()));
        dir_ = fresh_machine(dir_.string());
        set_own(own);
    }
    ~OtherPc() {
        use_machine(before_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    OtherPc(const OtherPc&) = delete;
    OtherPc& operator=(const OtherPc&) = delete;
    void select() const { use_machine(dir_.string()); }
    // machine.json's "processes": "own", or its removal (the host's processes, as by default).
    void set_own(bool own) const {
        std::ifstream in(dir_ / "machine.json");
        auto doc = nlohmann::json::parse(in, nullptr, false);
        in.close();
        if (!doc.is_object()) doc = nlohmann::json::object();
        if (own)
            doc["processes"] = "own";
        else
            doc.erase("processes");
        std::ofstream(dir_ / "machine.json") << doc.dump(2);
    }

private:
    std::string before_;
    fs::path dir_;
};

// A sleeping helper started under one PC, ended under that PC (the only one that may end it).
class ChildOf {
public:
    explicit ChildOf(const OtherPc& pc) : pc_(pc) {
        pc_.select();
        child_.emplace("proc_child", std::vector<std::string>{"sleep"});
    }
    ~ChildOf() {
        pc_.select();
        child_.reset();
    }
    Pid pid() const { return child_->pid(); }

private:
    const OtherPc& pc_;
    std::optional<ScopedChild> child_;
};

bool listed(Pid pid) {
    const auto all = list_processes();
    return std::any_of(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
}

bool named(Pid pid) {
    const auto all = process_names();
    return std::any_of(all.begin(), all.end(), [&](const ProcessName& p) { return p.pid == pid; });
}

// Every way the OS layer reaches a process, as one row: what this PC sees of it.
struct Seen {
    bool listed, named, running, usage, handle, command;
    bool operator==(const Seen&) const = default;
};

Seen seen(Pid pid) {
    return {listed(pid),
            named(pid),
            is_running(pid),
            process_usage(pid).has_value(),
            ProcessHandle::open(pid).has_value(),
            process_command(pid).has_value()};
}

const Seen ALL{true, true, true, true, true, true};
const Seen NONE{false, false, false, false, false, false};

} // namespace

TEST(SimProcesses, TwoPcsNeverSeeEachOthersProcesses) {
    if (!simulated()) GTEST_SKIP() << "a real PC has the processes it has";
    OtherPc a(true), b(true);
    ChildOf in_a(a), in_b(b);
    ASSERT_NE(in_a.pid(), 0u);
    ASSERT_NE(in_b.pid(), 0u);

    a.select();
    EXPECT_EQ(seen(in_a.pid()), ALL);
    EXPECT_EQ(seen(in_b.pid()), NONE);
    EXPECT_TRUE(listed(current_pid())) << "the program itself is always its PC's";

    // Nothing of the other PC's can be paused, asked to close or ended from here.
    EXPECT_FALSE(suspend_process(in_b.pid()));
    EXPECT_FALSE(resume_process(in_b.pid()));
    EXPECT_FALSE(process_suspended(in_b.pid()).has_value());
    EXPECT_FALSE(CpuSetProcess::open(in_b.pid(), false).has_value());
    ask_to_close({in_b.pid()});
    EXPECT_FALSE(end_process(in_b.pid()));
    EXPECT_TRUE(force_end(in_b.pid()).gone);

    b.select();
    EXPECT_EQ(seen(in_b.pid()), ALL) << "the other PC's program was left alone";
    EXPECT_EQ(seen(in_a.pid()), NONE);
    EXPECT_EQ(process_suspended(in_b.pid()), std::optional<bool>(false));
}

TEST(SimProcesses, ProgramsStartedByThePcsProgramsAreItsOwn) {
    if (!simulated()) GTEST_SKIP() << "a real PC has the processes it has";
    OtherPc a(true);
    // The shell stays while its child sleeps (the command after it keeps it from exec'ing).
    auto sh = start_detached("/bin/sh", {"-c", "sleep 600; :"});
    ASSERT_TRUE(sh.pid);
    std::optional<Pid> grandchild;
    for (int i = 0; i < 3000 && !grandchild; ++i) {
        for (const auto& p : list_processes())
            if (p.parent_pid == *sh.pid && p.name == "sleep") grandchild = p.pid;
        if (!grandchild) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(grandchild) << "the shell's child is not listed";
    EXPECT_TRUE(end_process(*grandchild));
    EXPECT_TRUE(wait_exit(*sh.pid, 30000));
    EXPECT_FALSE(is_running(*sh.pid));
}

// The default PC lists the host's processes (the test's own parent started under none); a PC
// with processes of its own does not.
TEST(SimProcesses, OnlyAPcWithItsOwnProcessesHidesTheHosts) {
    if (!simulated()) GTEST_SKIP() << "a real PC has the processes it has";
    const Pid host = parent_pid();
    ASSERT_NE(host, 0u);
    OtherPc pc(false);
    EXPECT_TRUE(listed(host));
    EXPECT_TRUE(named(host));
    EXPECT_TRUE(is_running(host));
    EXPECT_TRUE(process_usage(host).has_value());
    pc.set_own(true);
    EXPECT_FALSE(listed(host));
    EXPECT_FALSE(named(host));
    EXPECT_FALSE(is_running(host));
    EXPECT_FALSE(process_usage(host).has_value());
    EXPECT_TRUE(listed(current_pid()));
}
