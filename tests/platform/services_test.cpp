// Services: on the simulated PC its services.json, under Wine the real service manager (whose
// list is real; start-type changes are checked where the manager keeps them).
#include "platform/machine.h"
#include "platform/services.h"

#include <gtest/gtest.h>

using namespace zelto::platform;

TEST(Services, ListHasNamesStatesAndStartTypes) {
    auto all = list_services();
    ASSERT_FALSE(all.empty());
    bool some_state = false, some_start = false;
    for (auto& s : all) {
        EXPECT_FALSE(s.name.empty());
        EXPECT_FALSE(s.display_name.empty()) << s.name;
        some_state |= s.state != ServiceState::Unknown;
        some_start |= s.start_type != StartType::Unknown;
    }
    EXPECT_TRUE(some_state);
    EXPECT_TRUE(some_start);
}

TEST(Services, QueryFindsAListedServiceWithoutCase) {
    auto all = list_services();
    ASSERT_FALSE(all.empty());
    const auto& first = all.front();
    std::string lower = first.name;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto one = query_service(lower);
    ASSERT_TRUE(one.has_value()) << first.name;
    EXPECT_EQ(one->start_type, first.start_type);
    EXPECT_EQ(one->display_name, first.display_name);
}

TEST(Services, UnknownServiceIsNothingAndCannotBeChanged) {
    EXPECT_FALSE(query_service("ZeltoNoSuchService").has_value());
    EXPECT_FALSE(set_start_type("ZeltoNoSuchService", StartType::Disabled).empty());
}

TEST(Services, StartTypeChangesAndGoesBack) {
    // Wine's service manager reports the change as made and keeps the old start type.
    if (!simulated()) GTEST_SKIP() << "start-type changes are only checked on the simulated PC";
    // A service that starts on demand, changed and put back (the first one the manager lets
    // change: some may be on their way out).
    std::optional<ServiceInfo> target;
    for (auto& s : list_services())
        if (s.start_type == StartType::Manual && set_start_type(s.name, StartType::Disabled).empty()) {
            target = s;
            break;
        }
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(query_service(target->name)->start_type, StartType::Disabled);
    ASSERT_EQ(set_start_type(target->name, StartType::Manual), "");
    EXPECT_EQ(query_service(target->name)->start_type, StartType::Manual);
    EXPECT_FALSE(set_start_type(target->name, StartType::Unknown).empty());
}

struct WordCase {
    const char* word;
    std::optional<StartType> type;
};

class StartTypeWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(StartTypeWords, Parse) {
    EXPECT_EQ(parse_start_type(GetParam().word), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Words, StartTypeWords,
                         ::testing::Values(WordCase{"Automatic", StartType::Automatic},
                                           WordCase{"auto", StartType::Automatic},
                                           WordCase{"MANUAL", StartType::Manual},
                                           WordCase{"demand", StartType::Manual},
                                           WordCase{"Disabled", StartType::Disabled},
                                           WordCase{"Unknown", std::nullopt}, WordCase{"", std::nullopt}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });
