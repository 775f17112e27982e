// Every platform test run gets a simulated PC of its own (a no-op on Windows).
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

class FreshMachine : public ::testing::Environment {
public:
    void SetUp() override {
        if (!zelto::platform::simulated()) return;
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("zelto-pt-" + std::to_string(rd()));
        zelto::platform::fresh_machine(dir_.string());
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new FreshMachine);

} // namespace
