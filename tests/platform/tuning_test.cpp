// Live Boost's temporary changes with real processes: pausing and resuming a child, its command
// line, the CPU-set buffer and the machine's sets, a child's default CPU sets, the timer request,
// the Windows keys' hook and its decision. (Emptying the standby list is tested on the simulated PC
// by the application's tests: no test machine may lose its file cache.)
#include "platform/procstat.h"
#include "platform/tuning.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace zelto::platform;
using zelto::testing::ScopedChild;

namespace {

// Waits until the process answers with an executable path that contains name, asking every 10 ms
// for up to 30 seconds. No answer counts as not yet, so a test can call this right after the
// start. The steady clock keeps the limit right when the system time is changed.
bool started_as(Pid pid, const std::string& name) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        const auto cmd = process_command(pid);
        // A search within the path, since exe also holds the folder and, on Windows, the ".exe"
        // ending.
        if (cmd && cmd->exe.find(name) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Copies n bytes over those at offset at. The buffer does not grow, so at + n must lie within it.
void put(std::vector<unsigned char>& buf, std::size_t at, const void* v, std::size_t n) {
    std::memcpy(buf.data() + at, v, n);
}

// One SYSTEM_CPU_SET_INFORMATION entry of Windows' layout.
std::vector<unsigned char> entry(std::uint32_t size, std::uint32_t type, std::uint32_t id,
                                 std::uint16_t group, std::uint8_t lp, std::uint8_t core, std::uint8_t llc,
                                 std::uint8_t eff) {
    // The entry takes 32 bytes whatever size says, so a test can write a size of 0 into an entry
    // that is still whole.
    std::vector<unsigned char> e(32, 0);
    put(e, 0, &size, 4);
    put(e, 4, &type, 4);
    put(e, 8, &id, 4);
    put(e, 12, &group, 2);
    e[14] = lp;
    e[15] = core;
    e[16] = llc;
    e[17] = 0;
    e[18] = eff;
    return e;
}

} // namespace

TEST(Tuning, SuspendAndResumeAChild) {
    ScopedChild child("proc_child", {"sleep"});
    ASSERT_NE(child.pid(), 0u);
    // Suspending waits for this, so that the helper itself is paused and not a process still on
    // its way to becoming it.
    ASSERT_TRUE(started_as(child.pid(), "proc_child"));
    EXPECT_EQ(process_suspended(child.pid()), std::optional<bool>(false));
    ASSERT_TRUE(suspend_process(child.pid()));
    EXPECT_EQ(process_suspended(child.pid()), std::optional<bool>(true));
    ASSERT_TRUE(resume_process(child.pid()));
    EXPECT_EQ(process_suspended(child.pid()), std::optional<bool>(false));
}

TEST(Tuning, NothingToPauseOnceGone) {
    Pid gone = 0;
    {
        // The inner block ends the child: the destructor kills it and waits, and gone then holds a
        // pid without a process.
        ScopedChild child("proc_child", {"sleep"});
        gone = child.pid();
    }
    EXPECT_FALSE(suspend_process(gone));
    EXPECT_FALSE(resume_process(gone));
    // For a process that is gone the answer is no value, which differs from false, the answer for
    // one that runs.
    EXPECT_FALSE(process_suspended(gone).has_value());
    EXPECT_FALSE(process_command(gone).has_value());
}

TEST(Tuning, CommandLineOfAChild) {
    ScopedChild child("proc_child", {"sleep", "with blank", "--flag"});
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(started_as(child.pid(), "proc_child"));
    const auto cmd = process_command(child.pid());
    ASSERT_TRUE(cmd);
    // Wine does not answer for another process's command line (ProcessCommandLineInformation).
    if (cmd->args.empty() && zelto::testing::under_wine())
        GTEST_SKIP() << "Wine cannot tell the command line";
    // Four, because args[0] is the program itself and the three given arguments follow. The one
    // with a blank must arrive as one argument and not as two.
    ASSERT_EQ(cmd->args.size(), 4u);
    EXPECT_EQ(cmd->args[1], "sleep");
    EXPECT_EQ(cmd->args[2], "with blank");
    EXPECT_EQ(cmd->args[3], "--flag");
    // The executable is a Windows path on both backends.
    EXPECT_EQ(cmd->exe.substr(1, 2), ":\\");
}

TEST(Tuning, CpuSetBufferInWindowsLayout) {
    std::vector<unsigned char> buf;
    // Four entries of 32 bytes make 128 bytes. Id 256 is kept, 999 has type 1 and is skipped by
    // its size, 257 is kept, and 258 has size 0, which gives no step to a next entry.
    for (const auto& e : {entry(32, 0, 256, 0, 0, 0, 0, 1), entry(32, 1, 999, 0, 9, 9, 9, 9),
                          entry(32, 0, 257, 1, 3, 2, 1, 0), entry(0, 0, 258, 0, 4, 4, 0, 0)})
        buf.insert(buf.end(), e.begin(), e.end());
    const auto sets = parse_cpu_sets(buf.data(), buf.size());
    ASSERT_EQ(sets.size(), 2u); // another type passed over, a size of 0 ends the walk
    EXPECT_EQ(sets[0].id, 256u);
    EXPECT_EQ(sets[0].eff, 1);
    // The second kept entry has different values in group, lp, core and llc (1, 3, 2, 1), so that
    // most mix-ups of neighbouring fields would show.
    EXPECT_EQ(sets[1].id, 257u);
    EXPECT_EQ(sets[1].group, 1);
    EXPECT_EQ(sets[1].lp, 3);
    EXPECT_EQ(sets[1].core, 2);
    EXPECT_EQ(sets[1].llc, 1);
    // A torn last entry is not read.
    EXPECT_EQ(parse_cpu_sets(buf.data(), 32 + 31).size(), 1u);
    // A null buffer gives an empty list even when the size claims 64 bytes.
    EXPECT_TRUE(parse_cpu_sets(nullptr, 64).empty());
}

TEST(Tuning, TheMachineDescribesItsCpuSets) {
    const auto sets = cpu_sets();
    ASSERT_FALSE(sets.empty());
    for (const auto& s : sets)
        EXPECT_GE(s.id, 256u); // Windows numbers CPU sets from 256
}

TEST(Tuning, DefaultCpuSetsOfAChild) {
    ScopedChild child("proc_child", {"sleep"});
    ASSERT_TRUE(started_as(child.pid(), "proc_child"));
    auto proc = CpuSetProcess::open(child.pid(), true);
    ASSERT_TRUE(proc);
    const auto sets = cpu_sets();
    ASSERT_FALSE(sets.empty());
    const auto before = proc->get();
    // No value means that the sets cannot be read, and the test is skipped. An empty list is a
    // real answer: the process has no default sets, as expected of a new child.
    if (!before) GTEST_SKIP() << "this system cannot read a process's default CPU sets";
    EXPECT_TRUE(before->empty());
    // set answers 0 on success. An id taken from the machine's own list is sure to exist here.
    ASSERT_EQ(proc->set({sets.front().id}), 0u);
    EXPECT_EQ(proc->get(),
              std::optional<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{sets.front().id}));
    // An empty list takes the assignment back, and get then answers with an empty list again, not
    // with no value.
    ASSERT_EQ(proc->set({}), 0u);
    EXPECT_EQ(proc->get(), std::optional<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{}));
}

TEST(Tuning, NoCpuSetHandleOfAProcessThatIsGone) {
    Pid gone = 0;
    {
        ScopedChild child("proc_child", {"sleep"});
        gone = child.pid();
    }
    EXPECT_FALSE(CpuSetProcess::open(gone, true).has_value());
}

TEST(Tuning, TimerRequestHeldAndGivenUp) {
    EXPECT_TRUE(request_timer_resolution(5000, true));
    // Gives up the request with the same value it was made with, so the test leaves none behind.
    EXPECT_TRUE(request_timer_resolution(5000, false));
}

TEST(Tuning, KeyboardHookIsOneHook) {
    // The hook belongs to the whole test process, so the test removes it before it ends.
    ASSERT_TRUE(install_winkey_hook(current_pid()));
    EXPECT_TRUE(winkey_hook_installed());
    EXPECT_TRUE(install_winkey_hook(current_pid() + 4)); // takes the new process, keeps the hook
    EXPECT_TRUE(winkey_hook_installed());
    remove_winkey_hook();
    EXPECT_FALSE(winkey_hook_installed());
    remove_winkey_hook(); // nothing left to remove
    EXPECT_FALSE(winkey_hook_installed());
}

// One call of swallow_key and the result expected from it. The process taken as the game is not a
// field: the test passes 42 each time, so a foreground of 42 means the game is in front and 7
// means another program is.
struct KeyCase {
    const char* what;
    int code;
    unsigned message;
    unsigned vk;
    bool active;
    Pid foreground;
    bool swallowed;
};

class SwallowKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SwallowKey, OnlyAWindowsKeyDownInTheGame) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(swallow_key(c.code, c.message, c.vk, c.active, c.foreground, 42), c.swallowed) << c.what;
}

// The first two rows meet every condition and are swallowed. Each later row breaks just one: in
// "another program in front", for example, only the foreground differs, 7 instead of 42, and the
// key must pass. A new condition in swallow_key needs a row of its own here.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwallowKey,
    ::testing::Values(KeyCase{"left key down in the game", 0, KEY_DOWN, VK_LEFT_WIN, true, 42, true},
                      KeyCase{"right key as a system key", 0, SYS_KEY_DOWN, VK_RIGHT_WIN, true, 42, true},
                      KeyCase{"key up", 0, 0x0101, VK_LEFT_WIN, true, 42, false},
                      KeyCase{"system key up", 0, 0x0105, VK_RIGHT_WIN, true, 42, false},
                      KeyCase{"another program in front", 0, KEY_DOWN, VK_LEFT_WIN, true, 7, false},
                      KeyCase{"not blocking", 0, KEY_DOWN, VK_LEFT_WIN, false, 42, false},
                      KeyCase{"another key", 0, KEY_DOWN, 0x41, true, 42, false},
                      KeyCase{"not an action to process", 3, KEY_DOWN, VK_LEFT_WIN, true, 42, false}));
