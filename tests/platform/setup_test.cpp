// Every platform test run gets a simulated PC of its own (a no-op on Windows), which lists only
// the processes started under it: platform tests running side by side never meet.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

class FreshMachine : public ::testing::Environment {
public:
    void SetUp() override {
        if (!zelto::platform::simulated()) return;
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("zelto-pt-" + std::to_string(rd()));
        const std::filesystem::path pc = zelto::platform::fresh_machine(dir_.string());
        std::ifstream in(pc / "machine.json");
        auto doc = nlohmann::json::parse(in, nullptr, false);
        in.close();
        if (!doc.is_object()) doc = nlohmann::json::object();
        doc["processes"] = "own";
        std::ofstream(pc / "machine.json") << doc.dump(2);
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
