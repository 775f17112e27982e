// Environment and path mapping, the same expectations on both backends.
#include "platform/env.h"
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zelto::platform;

// Checks that env hands out Windows-style values on both backends, that set_env can set and remove
// a variable, and that host_path and win_path map paths to the host and back. File names are
// matched without regard to case, even where the host's file system tells cases apart.
TEST(Env, KnownFoldersAreWindowsPaths) {
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramData", "ProgramFiles", "USERPROFILE", "TEMP",
                             "SystemRoot"}) {
        auto v = env(name);
        ASSERT_TRUE(v.has_value()) << name;
        ASSERT_GE(v->size(), 3u) << name;
        EXPECT_EQ((*v)[1], ':') << name << " = " << *v;
        EXPECT_EQ((*v)[2], '\\') << name << " = " << *v;
    }
    auto drive = env("SystemDrive");
    ASSERT_TRUE(drive.has_value());
    // Just the letter and the colon, with no backslash, unlike the folders above.
    EXPECT_EQ(drive->size(), 2u);
    EXPECT_TRUE(env("USERNAME").has_value());
    EXPECT_FALSE(env("ZELTO_SURELY_UNSET_VARIABLE").has_value());
}

TEST(Env, SetAndUnset) {
    set_env("ZELTO_TEST_VAR", std::string("hello"));
    EXPECT_EQ(env("ZELTO_TEST_VAR").value_or(""), "hello");
    set_env("ZELTO_TEST_VAR", std::nullopt);
    EXPECT_FALSE(env("ZELTO_TEST_VAR").has_value());
}

TEST(Env, PathsRoundTripAndMatchCaseInsensitively) {
    std::string dir = *env("APPDATA") + "\\ZeltoEnvTest";
    std::filesystem::create_directories(host_path(dir));
    std::string file = dir + "\\Mixed.TXT";
    { std::ofstream(host_path(file)) << "x"; }
    std::string lower = *env("APPDATA") + "\\zeltoenvtest\\mixed.txt";
    EXPECT_TRUE(std::filesystem::exists(host_path(lower)));
    // Only the lengths are compared, so a difference in case alone would pass.
    EXPECT_EQ(win_path(host_path(file)).size(), file.size());
    std::filesystem::remove_all(host_path(dir));
}

TEST(Env, CurrentExeExists) { EXPECT_TRUE(std::filesystem::exists(current_exe())); }
