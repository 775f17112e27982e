// The elevated start: the prompt's answer, the exact parameters, waiting with a time-out.
#include "platform/cmdline.h"
#include "platform/elevate.h"
#include "platform/env.h"
#include "platform/machine.h"
#include "support/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zelto::platform;
namespace fs = std::filesystem;

namespace {

// Starts the helper program through ElevatedProcess and checks what reached it, how waiting
// behaves and which error is kept when no process comes of it. The helper's report-to mode writes
// its arguments and working folder as JSON, and its sleep mode gives the waits something to wait
// for. On the simulated PC the answer to the prompt comes from machine.json, which the fixture
// resets after each test.
std::string helper() {
    return zelto::testing::helper_exe("child_echo");
}

// Sets machine.json's "uac" on the simulated PC.
void answer_prompt(const nlohmann::json& uac) {
    fs::path file = fs::path(machine_dir()) / "machine.json";
    nlohmann::json doc = nlohmann::json::object();
    // The other keys are kept by reading the file first. The stream ends with this statement, so
    // the file is closed before it is written again.
    if (std::ifstream in(file); in) doc = nlohmann::json::parse(in, nullptr, false);
    doc["uac"] = uac;
    std::ofstream(file) << doc.dump(2);
}

class Elevated : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a declining answer cannot leak into the next test.
    void TearDown() override {
        if (simulated()) answer_prompt(nlohmann::json::object());
    }
};

} // namespace

TEST_F(Elevated, AnAcceptedStartRunsWithTheExactParametersInTheWorkingFolder) {
    std::string dir = temp_dir() + "\\elevated work";
    fs::create_directories(host_path(dir));
    fs::path out = fs::temp_directory_path() / "zelto elevated report.json";
    // An old report must go first, or it could pass for the one this run writes.
    fs::remove(out);
    std::vector<std::string> given = {"two words",   "",      "quote\"inside", "trailing\\",
                                      "end space\\", "-ZeOut"};
    // The mode and the report path are for the helper itself; only what follows them is expected
    // back in args.
    std::vector<std::string> args = {"report-to", out.string()};
    args.insert(args.end(), given.begin(), given.end());

    auto p = ElevatedProcess::start(helper(), join_args(args), dir);
    ASSERT_TRUE(p.started()) << p.error();
    EXPECT_EQ(p.error(), 0u);
    ASSERT_TRUE(p.wait(30000));
    p.close();

    std::stringstream ss;
    {
        // The inner block closes the report before it is removed, as Windows would not delete it
        // while this stream is open.
        std::ifstream in(out, std::ios::binary);
        ASSERT_TRUE(in.good());
        ss << in.rdbuf();
    }
    auto doc = nlohmann::json::parse(ss.str());
    EXPECT_EQ(doc["args"].get<std::vector<std::string>>(), given);
    // Compares the folders themselves, so another spelling of the same path still matches.
    EXPECT_TRUE(fs::equivalent(fs::u8path(doc["cwd"].get<std::string>()), fs::u8path(host_path(dir))));
    fs::remove(out);
}

TEST_F(Elevated, WaitTimesOutWhileTheProcessRuns) {
    auto p = ElevatedProcess::start(helper(), join_args({"sleep", "700"}), temp_dir());
    ASSERT_TRUE(p.started()) << p.error();
    // 50 ms is well short of the helper's 700 ms. Once it has ended, even a wait of 0 reports
    // true.
    EXPECT_FALSE(p.wait(50));
    EXPECT_TRUE(p.wait(30000));
    EXPECT_TRUE(p.wait(0));
}

TEST_F(Elevated, APromptAnswerOtherThanYesGivesItsErrorAndNoProcess) {
    if (!simulated()) GTEST_SKIP() << "the prompt cannot be answered from a test on Windows";
    struct Case {
        nlohmann::json uac;
        unsigned long error;
    };
    // A fail answer passes on its own error, 1460 here; without one, 5 is expected.
    for (const auto& c : {Case{{{"answer", "decline"}}, ELEVATION_DECLINED},
                          Case{{{"answer", "fail"}, {"error", 1460}}, 1460}, Case{{{"answer", "fail"}}, 5}}) {
        answer_prompt(c.uac);
        auto p = ElevatedProcess::start(helper(), join_args({"sleep", "10"}), temp_dir());
        EXPECT_FALSE(p.started()) << c.uac;
        EXPECT_EQ(p.error(), c.error) << c.uac;
        // With no process there is nothing to wait for, so wait reports true at once.
        EXPECT_TRUE(p.wait(0));
    }
}

TEST_F(Elevated, AMissingProgramFailsToStart) {
    std::string missing = temp_dir() + "\\no such program.exe";
    auto p = ElevatedProcess::start(missing, "", temp_dir());
    EXPECT_FALSE(p.started());
    EXPECT_NE(p.error(), 0u);
}
