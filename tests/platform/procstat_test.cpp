// One process's figures, close requests and ending by force, with real child processes.
#include "platform/procstat.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

using namespace zelto::platform;
using zelto::testing::ScopedChild;

namespace {

// A window child that has shown its window (or, on Linux, set up its signal handling).
class WindowChild {
public:
    explicit WindowChild(const std::string& mode)
        : ready_(std::filesystem::temp_directory_path() /
                 ("zelto-window-" + std::to_string(current_pid()) + "-" + std::to_string(++count_))),
          child_("window_child", {mode, ready_.string()}) {
        // The first window of a fresh Wine prefix waits for its desktop process, which is slow.
        for (int i = 0; i < 1800 && !std::filesystem::exists(ready_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(std::filesystem::exists(ready_))
            << "the window child never got ready: " << ready_.string();
    }
    ~WindowChild() {
        std::error_code ec;
        std::filesystem::remove(ready_, ec);
    }
    Pid pid() const { return child_.pid(); }

private:
    static inline int count_ = 0;
    std::filesystem::path ready_;
    ScopedChild child_;
};

} // namespace

TEST(ProcStat, UsageOfALiveProcess) {
    WindowChild child("stubborn");
    ASSERT_NE(child.pid(), 0u);
    auto u = process_usage(child.pid());
    ASSERT_TRUE(u);
    double now = static_cast<double>(std::time(nullptr));
    EXPECT_GT(u->start_time, now - 120);
    EXPECT_LT(u->start_time, now + 5);
    EXPECT_GE(u->cpu_seconds, 0.0);
    EXPECT_GT(u->working_set, 0u);
    // The start time is what tells one process from a later one with the same id: it is stable.
    auto again = process_usage(child.pid());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->start_time, u->start_time);
}

TEST(ProcStat, OwnProcessCountsProcessorTime) {
    auto before = process_usage(current_pid());
    ASSERT_TRUE(before);
    volatile double x = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until)
        x = x + 1;
    auto after = process_usage(current_pid());
    ASSERT_TRUE(after);
    EXPECT_GT(after->cpu_seconds, before->cpu_seconds);
}

TEST(ProcStat, NoUsageOfAnEndedProcess) {
    Pid pid = 0;
    {
        ScopedChild child("window_child", {});
        pid = child.pid();
    }
    EXPECT_FALSE(process_usage(pid));
    EXPECT_FALSE(process_usage(0));
}

TEST(ProcStat, CloseRequestEndsAWillingProgram) {
    WindowChild child("willing");
    ask_to_close({child.pid()});
    EXPECT_TRUE(wait_exit(child.pid(), 10000));
}

TEST(ProcStat, StubbornProgramStaysThenEndsByForce) {
    WindowChild child("stubborn");
    ask_to_close({child.pid()});
    EXPECT_FALSE(wait_exit(child.pid(), 1000));
    auto r = force_end(child.pid());
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.gone);
    EXPECT_TRUE(r.error.empty());
    EXPECT_TRUE(wait_exit(child.pid(), 10000));
    auto again = force_end(child.pid());
    EXPECT_TRUE(again.gone);
    EXPECT_FALSE(again.ended);
}

TEST(ProcStat, CloseRequestLeavesOtherProcessesAlone) {
    WindowChild target("willing");
    WindowChild other("willing");
    ask_to_close({target.pid()});
    EXPECT_TRUE(wait_exit(target.pid(), 10000));
    EXPECT_TRUE(is_running(other.pid()));
    ask_to_close({});
}
