// GPU readings: the NVIDIA library loaded from a file (a stand-in library built with the tests)
// and PDH counter arrays.
#include "platform/env.h"
#include "platform/gpu.h"
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/sim/store.h"
#endif

using namespace zelto::platform;

namespace {

std::string fake_nvml_path() {
    auto dir = std::filesystem::path(current_exe()).parent_path();
#ifdef _WIN32
    return (dir / "fake_nvml.dll").string();
#else
    return (dir / "fake_nvml.so").string();
#endif
}

// The stand-in library reads the real process environment.
void set_fake_failure(const char* step) {
#ifdef _WIN32
    SetEnvironmentVariableA("ZELTO_FAKE_NVML_FAIL", step);
#else
    if (step)
        setenv("ZELTO_FAKE_NVML_FAIL", step, 1);
    else
        unsetenv("ZELTO_FAKE_NVML_FAIL");
#endif
}

struct FailureReset {
    ~FailureReset() { set_fake_failure(nullptr); }
};

} // namespace

TEST(Nvml, MissingFileDoesNotLoad) {
    EXPECT_EQ(Nvml::load("C:\\Windows\\System32\\surely-no-nvml.dll"), nullptr);
    EXPECT_EQ(Nvml::load(""), nullptr);
}

TEST(Nvml, LibraryWithoutTheEntryPointsDoesNotLoad) {
    // The test program itself is a loadable file without any NVML function... on Windows; on
    // Linux an executable is no library, so either way nothing loads.
    EXPECT_EQ(Nvml::load(current_exe()), nullptr);
}

TEST(Nvml, ReadsTheFirstDevice) {
    auto nvml = Nvml::load(fake_nvml_path());
    ASSERT_NE(nvml, nullptr) << fake_nvml_path();
    EXPECT_FALSE(nvml->name().has_value()); // no device chosen yet
    ASSERT_EQ(nvml->init(), 0);
    ASSERT_EQ(nvml->select_device(0), 0);
    EXPECT_EQ(nvml->name().value_or(""), "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(nvml->utilization().value_or(0), 37u);
    EXPECT_EQ(nvml->temperature().value_or(0), 61u);
    EXPECT_EQ(nvml->power_usage().value_or(0), 142500u);
}

TEST(Nvml, FailuresComeBackAsCodes) {
    FailureReset reset;
    auto nvml = Nvml::load(fake_nvml_path());
    ASSERT_NE(nvml, nullptr);
    set_fake_failure("init");
    EXPECT_NE(nvml->init(), 0);
    set_fake_failure("device");
    EXPECT_EQ(nvml->init(), 0);
    EXPECT_NE(nvml->select_device(0), 0);
    set_fake_failure(nullptr);
    EXPECT_NE(nvml->select_device(1), 0);
    ASSERT_EQ(nvml->select_device(0), 0);
    set_fake_failure("sample");
    EXPECT_FALSE(nvml->utilization().has_value());
    EXPECT_FALSE(nvml->temperature().has_value());
    EXPECT_FALSE(nvml->power_usage().has_value());
    EXPECT_TRUE(nvml->name().has_value());
}

TEST(Pdh, UnknownCounterCannotBeAdded) {
    try {
        PdhCounterArray c("\\Zelto Surely Missing(*)\\Nothing At All");
        FAIL() << "the counter was added";
    } catch (const PdhError& e) {
        EXPECT_EQ(e.stage, PdhError::add_counter);
    }
}

TEST(Pdh, KnownCounterIsAddedOnWindows) {
    if (simulated()) GTEST_SKIP() << "the simulated PC has only the counters machine.json lists";
    // Wine has this counter (and no GPU Engine one) but only a stub of the array read, which
    // aborts when called: only opening, adding and the first collection are checked here.
    EXPECT_NO_THROW(PdhCounterArray("\\Processor(_Total)\\% Processor Time"));
}

#ifndef _WIN32
TEST(Pdh, SimulatedCounterIsReadAfreshEachSample) {
    const std::string path = "\\GPU Engine(*)\\Utilization Percentage";
    auto set = [&](nlohmann::json list) {
        sim::update_doc("machine.json", [&](nlohmann::json& doc) {
            doc["pdh"][path] = list;
            return nlohmann::json();
        });
    };
    set(nlohmann::json::array(
        {{{"instance", "pid_1_luid_0x0_0x1_phys_0_eng_0_engtype_3D"}, {"value", 12.5}}}));
    PdhCounterArray c(path);
    auto first = c.sample();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].instance, "pid_1_luid_0x0_0x1_phys_0_eng_0_engtype_3D");
    EXPECT_DOUBLE_EQ(first[0].value, 12.5);
    EXPECT_EQ(first[0].status, 0u);
    set(nlohmann::json::array({{{"instance", "a"}, {"value", 1.0}, {"status", 7}}, {{"value", "bad"}}, 3}));
    auto second = c.sample();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].status, 7u);
}
#endif
