// Session facts: on the simulated PC they follow machine.json; on Windows they only must answer.
#include "platform/machine.h"
#include "platform/system.h"

#include <gtest/gtest.h>

using namespace zelto::platform;

TEST(System, AnimationSettingReadsOnWindows) {
    if (simulated()) GTEST_SKIP() << "the simulated PC's answers are checked below";
    // The setting is on unless a user turned it off; elevation differs per run (Wine always says
    // yes), so only its call is exercised.
    EXPECT_TRUE(client_area_animation());
    (void)is_admin();
}

#ifndef _WIN32
#include "platform/sim/store.h"

#include <nlohmann/json.hpp>

namespace {

// Sets (or with null, removes) one key of the simulated PC's machine.json.
void set_machine(const std::string& key, const nlohmann::json& value) {
    sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        if (value.is_null())
            doc.erase(key);
        else
            doc[key] = value;
        return nlohmann::json();
    });
}

struct FactCase {
    const char* what;
    nlohmann::json value; // null: key missing
    bool admin;
    bool animation;
};

void PrintTo(const FactCase& c, std::ostream* os) {
    *os << c.what;
}

class SystemFacts : public ::testing::TestWithParam<FactCase> {};

} // namespace

TEST_P(SystemFacts, FollowMachineJson) {
    const auto& c = GetParam();
    set_machine("admin", c.value);
    set_machine("client_area_animation", c.value);
    EXPECT_EQ(is_admin(), c.admin);
    EXPECT_EQ(client_area_animation(), c.animation);
    set_machine("admin", false);
    set_machine("client_area_animation", true);
}

INSTANTIATE_TEST_SUITE_P(Values, SystemFacts,
                         ::testing::Values(FactCase{"true", true, true, true},
                                           FactCase{"false", false, false, false},
                                           FactCase{"missing", nullptr, false, true},
                                           FactCase{"not_a_bool", "yes", false, true}),
                         [](const auto& info) { return std::string(info.param.what); });
#endif
