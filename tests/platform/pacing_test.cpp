// The application's own process: efficiency mode, working-set trim, the window in front.
#include "platform/machine.h"
#include "platform/pacing.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/sim/store.h"

#include <unistd.h>
#endif

using namespace zelto::platform;

TEST(Pacing, EfficiencyModeIsAskedForOrUnsupported) {
    // Wine lacks SetProcessInformation: the call must then report false, not abort the process.
    bool on = set_efficiency_mode(true);
    auto state = efficiency_mode();
    if (on && state) EXPECT_TRUE(*state);
    bool off = set_efficiency_mode(false);
    EXPECT_EQ(on, off);
    if (off && efficiency_mode()) EXPECT_FALSE(*efficiency_mode());
    if (simulated()) EXPECT_TRUE(on);
}

TEST(Pacing, TrimReturns) {
    // Wine's SetProcessWorkingSetSize is a stub; only that the call is made and answers counts.
    EXPECT_TRUE(trim_working_set());
}

TEST(Pacing, ForegroundProcess) {
#ifdef _WIN32
    // Under Wine without a desktop there may be no foreground window; a pid, when given, is real.
    if (auto pid = foreground_pid()) EXPECT_GT(*pid, 0u);
#else
    EXPECT_FALSE(foreground_pid().has_value());
    sim::update_doc("machine.json", [](nlohmann::json& doc) {
        doc["foreground_pid"] = static_cast<unsigned>(getpid());
        return nlohmann::json();
    });
    EXPECT_EQ(foreground_pid().value_or(0), static_cast<std::uint32_t>(getpid()));
#endif
}
