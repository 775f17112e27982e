// One process's figures, close requests and ending by force, with real processes. On Windows
// the close request is checked against windows of this very process (a visible one, a hidden one
// and an owned one); on Linux, where a close request is SIGTERM, against child processes.
#include "platform/procstat.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#endif

using namespace zelto::platform;
using zelto::testing::ScopedChild;

namespace {

class Sleeper : public ScopedChild {
public:
    Sleeper() : ScopedChild("proc_child", {"sleep"}) {}
};

// A child that has just been started may still be between its start and its own image: wait
// until it runs as the helper and has memory of its own (a loaded machine takes its time).
bool ready(Pid pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        for (const ProcessInfo& p : list_processes()) {
            if (p.pid != pid || p.name.rfind("proc_child", 0) != 0) continue;
            auto u = process_usage(pid);
            if (u && u->working_set > 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(ProcStat, UsageOfALiveProcess) {
    Sleeper child;
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(ready(child.pid()));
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
        Sleeper child;
        pid = child.pid();
    }
    EXPECT_FALSE(process_usage(pid));
    EXPECT_FALSE(process_usage(0));
}

TEST(ProcStat, ForceEndThenGone) {
    Sleeper child;
    ASSERT_NE(child.pid(), 0u);
    auto r = force_end(child.pid());
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.gone);
    EXPECT_TRUE(r.error.empty());
    EXPECT_TRUE(wait_exit(child.pid(), 10000));
    auto again = force_end(child.pid());
    EXPECT_TRUE(again.gone);
    EXPECT_FALSE(again.ended);
}

// The handle opened at the identity check carries what was checked and ends that process.
TEST(ProcessHandle, EndsTheProcessItWasOpenedOn) {
    Sleeper child;
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(ready(child.pid()));
    auto h = ProcessHandle::open(child.pid());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->pid(), child.pid());
    auto u = process_usage(child.pid());
    ASSERT_TRUE(u);
    EXPECT_EQ(h->start_time(), u->start_time);
    EXPECT_TRUE(h->running());
    EXPECT_FALSE(h->wait(50));
    ProcessHandle moved = std::move(*h);
    auto r = moved.end();
    EXPECT_TRUE(r.ended) << r.error;
    EXPECT_TRUE(moved.wait(10000));
    EXPECT_FALSE(moved.running());
    auto again = moved.end();
    EXPECT_TRUE(again.gone);
    EXPECT_FALSE(again.ended);
}

TEST(ProcessHandle, NoHandleOfAProcessThatIsGone) {
    Pid pid = 0;
    {
        Sleeper child;
        pid = child.pid();
    }
    EXPECT_FALSE(ProcessHandle::open(pid));
    EXPECT_FALSE(ProcessHandle::open(0));
}

#ifdef _WIN32

namespace {

std::atomic<int> g_closes[3];

LRESULT CALLBACK counting_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        ++g_closes[GetWindowLongPtrW(hwnd, GWLP_USERDATA)];
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Three top-level windows of this process on a thread of their own: visible, hidden, and
// visible but owned by the first.
class OwnWindows {
public:
    OwnWindows() {
        for (auto& c : g_closes)
            c = 0;
        thread_ = std::thread([this] { run(); });
        while (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~OwnWindows() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    bool made() const { return made_; }

private:
    void run() {
        thread_id_ = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists from here
        WNDCLASSW wc{};
        wc.lpfnWndProc = counting_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZeltoCloseCount";
        RegisterClassW(&wc);
        // The first window of a fresh Wine prefix fails while its desktop process starts.
        HWND main = nullptr;
        for (int tries = 0; !main && tries < 100; ++tries) {
            main = make(wc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0);
            if (!main) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        HWND hidden = make(wc, WS_OVERLAPPEDWINDOW, nullptr, 1);
        HWND owned = make(wc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, main, 2);
        made_ = main && hidden && owned;
        ready_ = true;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        DestroyWindow(owned);
        DestroyWindow(hidden);
        DestroyWindow(main);
    }
    static HWND make(const WNDCLASSW& wc, DWORD style, HWND owner, LONG_PTR index) {
        HWND h = CreateWindowExW(0, wc.lpszClassName, L"close count", style, 0, 0, 200, 100, owner, nullptr,
                                 wc.hInstance, nullptr);
        if (h) SetWindowLongPtrW(h, GWLP_USERDATA, index);
        return h;
    }

    std::thread thread_;
    DWORD thread_id_ = 0;
    std::atomic<bool> ready_{false}, made_{false};
};

// Waits until the visible window has had its request (it is posted, not sent).
bool visible_window_asked() {
    for (int i = 0; i < 500 && g_closes[0] == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_closes[0] == 1;
}

} // namespace

TEST(ProcStat, CloseRequestReachesVisibleUnownedWindowsOnly) {
    OwnWindows windows;
    // A Wine prefix whose desktop process could not start makes no windows at all.
    if (!windows.made()) GTEST_SKIP() << "no desktop to make windows on";
    Sleeper other;
    ask_to_close({other.pid()});
    ask_to_close({});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(g_closes[0], 0);
    ask_to_close({current_pid()});
    EXPECT_TRUE(visible_window_asked());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_closes[1], 0); // hidden
    EXPECT_EQ(g_closes[2], 0); // owned by another window
}

#else

namespace {

// A window child that has set up its handling of close requests.
class WindowChild {
public:
    explicit WindowChild(const std::string& mode)
        : ready_(std::filesystem::temp_directory_path() /
                 ("zelto-window-" + std::to_string(current_pid()) + "-" + std::to_string(++count_))),
          child_("window_child", {mode, ready_.string()}) {
        for (int i = 0; i < 200 && !std::filesystem::exists(ready_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_TRUE(std::filesystem::exists(ready_)) << "the window child never got ready";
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

TEST(ProcStat, CloseRequestEndsAWillingProgramOnly) {
    WindowChild target("willing");
    WindowChild other("willing");
    ask_to_close({target.pid()});
    EXPECT_TRUE(wait_exit(target.pid(), 10000));
    EXPECT_TRUE(is_running(other.pid()));
    ask_to_close({});
    EXPECT_TRUE(is_running(other.pid()));
}

TEST(ProcStat, StubbornProgramStays) {
    WindowChild child("stubborn");
    ask_to_close({child.pid()});
    EXPECT_FALSE(wait_exit(child.pid(), 500));
}

#endif
