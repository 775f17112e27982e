// Named mutexes and events, across real processes.
#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace zelto::platform;
using namespace std::chrono_literals;
using zelto::testing::helper_exe;
using zelto::testing::ScopedChild;

namespace {

// Names no other test (or earlier run under the same Wine prefix) uses.
std::string unique_name(const std::string& prefix, const std::string& what) {
    // Seeded once per process, so later calls draw further numbers from the same sequence. The
    // process id keeps test processes running at the same time apart, and the random number
    // separates calls and runs that get a reused id. With "Local\\" and "Event" the result is
    // Local\ZeltoTestEvent, then the id, an underscore and the number.
    static std::mt19937 rng{std::random_device{}()};
    return prefix + "ZeltoTest" + what + std::to_string(current_pid()) + "_" + std::to_string(rng());
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What a child process sees when it creates the mutex.
std::string child_tries_mutex(const std::string& name) {
    // The prefix is empty because the name becomes a file name here, where the backslash of
    // "Global\\" would act as a folder separator on Windows.
    auto file = std::filesystem::temp_directory_path() / (unique_name("", "Result") + ".txt");
    auto r = start_detached(helper_exe("kernel_child"), {"try-mutex", name, file.string()});
    EXPECT_TRUE(r.pid.has_value()) << r.message;
    // An empty result equals neither "created" nor "exists", so the caller's comparison fails as
    // well.
    if (!r.pid) return {};
    // The child's stream reaches the file at the latest when the child returns from main, so
    // reading before its exit could find the file empty or absent.
    EXPECT_TRUE(wait_exit(*r.pid, 30000));
    std::string out = read_all(file);
    // The error code overload keeps a failed clean-up from throwing and failing the test.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return out;
}

} // namespace

TEST(Mutex, SecondCreatorInTheSameProcessSeesItExists) {
    std::string name = unique_name("Global\\", "Mutex");
    auto first = create_mutex(name);
    ASSERT_TRUE(first.mutex.valid()) << first.error;
    EXPECT_FALSE(first.already_exists);
    auto second = create_mutex(name);
    EXPECT_TRUE(second.already_exists);
    // Both handles refer to one object, so leaving either open would keep the name in existence
    // and make the third creation report it as existing.
    second.mutex.close();
    first.mutex.close();
    auto again = create_mutex(name);
    ASSERT_TRUE(again.mutex.valid());
    EXPECT_FALSE(again.already_exists) << "closing every handle frees the name";
}

TEST(Mutex, SeenAcrossProcessesAndFreedWhenTheHolderDies) {
    std::string name = unique_name("Global\\", "Mutex");
    std::string ready_name = unique_name("Local\\", "Ready");
    auto ready = create_event(ready_name);
    ASSERT_TRUE(ready);
    ScopedChild holder("kernel_child", {"hold-mutex", name, ready_name});
    // Without this wait the creation below could take the name first, and the child would then
    // exit with 2 instead of holding the mutex.
    ASSERT_EQ(ready->wait(30s), WaitResult::signalled) << "the child never claimed the mutex";

    auto mine = create_mutex(name);
    EXPECT_TRUE(mine.already_exists);
    // Closed before the next child tries, so that its "exists" can come only from the holder.
    mine.mutex.close();
    EXPECT_EQ(child_tries_mutex(name), "exists");

    ASSERT_TRUE(end_process(holder.pid()));
    // Ending a process is not instant: its handles are closed as it goes down, so creating the
    // mutex before the exit is complete could still find the old one.
    ASSERT_TRUE(wait_exit(holder.pid(), 30000));
    auto after = create_mutex(name);
    ASSERT_TRUE(after.mutex.valid());
    EXPECT_FALSE(after.already_exists) << "a dead holder's handle is closed with it";
    // A handle kept open here would make the child report "exists".
    after.mutex.close();
    EXPECT_EQ(child_tries_mutex(name), "created");
}

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    auto ev = create_event(unique_name("Local\\", "Event"));
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->wait(0ms), WaitResult::timeout) << "created non-signalled";
    EXPECT_EQ(ev->wait(50ms), WaitResult::timeout);
    ASSERT_TRUE(ev->set());
    ASSERT_TRUE(ev->set());
    EXPECT_EQ(ev->wait(0ms), WaitResult::signalled);
    EXPECT_EQ(ev->wait(0ms), WaitResult::timeout) << "two sets before a wait still release one wait";
    ASSERT_TRUE(ev->set());
    ASSERT_TRUE(ev->reset());
    EXPECT_EQ(ev->wait(0ms), WaitResult::timeout) << "reset clears a pending set";
}

TEST(Event, OpenedTwiceIsOneObject) {
    std::string name = unique_name("Local\\", "Event");
    auto a = create_event(name);
    auto b = create_event(name);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->set());
    // The wait through b uses up the signal set through a, which is why a then times out. Two
    // separate events would give the opposite results.
    EXPECT_EQ(b->wait(0ms), WaitResult::signalled);
    EXPECT_EQ(a->wait(0ms), WaitResult::timeout);
}

TEST(Event, FreedWithItsLastHandle) {
    std::string name = unique_name("Local\\", "Event");
    {
        auto ev = create_event(name);
        ASSERT_TRUE(ev);
        // Leaves a signal pending as the only handle goes away. Had the object outlived it, the
        // wait on the new event would return at once.
        ASSERT_TRUE(ev->set());
    }
    auto fresh = create_event(name);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->wait(0ms), WaitResult::timeout) << "a new event starts non-signalled";
}

TEST(Event, InvalidHandleFails) {
    NamedEvent none;
    EXPECT_FALSE(none.set());
    EXPECT_FALSE(none.reset());
    EXPECT_EQ(none.wait(0ms), WaitResult::failed);
}

namespace {

// A show event and its answer, as the start-up uses them; relay children answer the show.
class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        // Both events exist before a test body starts a relay, so the children open these same
        // objects by name, and a set made before a child is waiting stays pending.
        show = create_event(ask);
        shown = create_event(answer);
        ASSERT_TRUE(show && shown);
    }
    std::vector<std::string> relay_args() const { return {"relay", ask, answer}; }

    // The framework builds a new fixture for each test, so each one gets its own pair of names.
    std::string ask = unique_name("Local\\", "Show");
    std::string answer = unique_name("Local\\", "Shown");
    std::optional<NamedEvent> show, shown;
};

} // namespace

TEST_F(Relay, SetInOneProcessWakesAWaitInAnother) {
    ScopedChild relay("kernel_child", relay_args());
    EXPECT_EQ(shown->wait(200ms), WaitResult::timeout) << "nothing answers before the ask";
    ASSERT_TRUE(show->set());
    EXPECT_EQ(shown->wait(30s), WaitResult::signalled);
    EXPECT_TRUE(wait_exit(relay.pid(), 30000));
}

TEST_F(Relay, OneSetWakesOneOfTwoWaitingProcesses) {
    ScopedChild first("kernel_child", relay_args());
    ScopedChild second("kernel_child", relay_args());
    // It does not matter whether the children are waiting yet: the event stays signalled until one
    // of them takes it, and that resets it for the other.
    ASSERT_TRUE(show->set());
    ASSERT_EQ(shown->wait(30s), WaitResult::signalled);
    // The woken child exits; the other keeps waiting until the next set.
    Pid still = 0;
    // The answer does not tell which child sent it, and that child sets it shortly before exiting,
    // so the loop polls for the one that has gone, for about 30 s (3000 times 10 ms). If both have
    // gone, the second is taken as the remaining one and the next check fails.
    for (int i = 0; i < 3000 && !still; ++i) {
        if (!is_running(first.pid()))
            still = second.pid();
        else if (!is_running(second.pid()))
            still = first.pid();
        else
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(still, 0u) << "neither child woke";
    EXPECT_FALSE(wait_exit(still, 300)) << "one set woke both waiting processes";
    ASSERT_TRUE(show->set());
    EXPECT_EQ(shown->wait(30s), WaitResult::signalled);
    EXPECT_TRUE(wait_exit(first.pid(), 30000));
    EXPECT_TRUE(wait_exit(second.pid(), 30000));
}

TEST(Kernel, SeparateSimulatedPcsNeverShareObjects) {
    if (!simulated()) GTEST_SKIP() << "Windows has one machine";
    std::string home = machine_dir();
    std::string name = unique_name("Global\\", "Mutex");
    std::string ev_name = unique_name("Local\\", "Event");
    auto held = create_mutex(name);
    ASSERT_TRUE(held.mutex.valid());
    auto ev = create_event(ev_name);
    // Set before the switch and left pending: the wait on the other PC must not see this signal,
    // and the last wait back home must still find it.
    ASSERT_TRUE(ev && ev->set());

    auto other = std::filesystem::temp_directory_path() / unique_name("", "OtherPc");
    fresh_machine(other.string());
    {
        auto theirs = create_mutex(name);
        EXPECT_TRUE(theirs.mutex.valid());
        EXPECT_FALSE(theirs.already_exists);
        theirs.mutex.close();
        EXPECT_EQ(child_tries_mutex(name), "created");
        auto their_ev = create_event(ev_name);
        ASSERT_TRUE(their_ev);
        EXPECT_EQ(their_ev->wait(0ms), WaitResult::timeout);
    }
    // The handles opened at home stayed open during the switch, so the name is still taken for a
    // child started now.
    use_machine(home);
    EXPECT_EQ(child_tries_mutex(name), "exists");
    EXPECT_EQ(ev->wait(0ms), WaitResult::signalled);
    std::error_code ec;
    std::filesystem::remove_all(other, ec);
}
