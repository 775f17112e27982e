// Libraries by name come from System32 alone, never from the program's own folder.
#include "platform/library.h"
#include "platform/run.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zelto::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the helper says after loading the library by name.
std::string load_in_helper(const std::string& name, bool restricted) {
    RunOptions o;
    o.program = zelto::testing::helper_exe("child_echo");
    o.args = {"dll", name};
    if (restricted) o.args.push_back("restrict");
    RunResult r = run_program(o, 60s);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.out;
}

} // namespace

TEST(DllSearch, LibrariesByNameComeFromSystem32NotTheProgramFolder) {
    EXPECT_TRUE(restrict_dll_search());
    if (!SharedLibrary::open_system("kernel32.dll")) {
        // The simulated PC has no libraries of Windows.
        EXPECT_EQ(SharedLibrary::open_system("iphlpapi.dll"), nullptr);
        GTEST_SKIP() << "Windows' library search";
    }
    // A library planted beside the program under a name only it has.
    fs::path dir = fs::path(zelto::testing::helper_exe("child_echo")).parent_path();
    fs::path planted = dir / "zelto_planted.dll";
    std::error_code ec;
    fs::copy_file(dir / "fake_nvml.dll", planted, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(load_in_helper("zelto_planted.dll", false), "loaded") << "the fixture finds it unrestricted";
    EXPECT_EQ(load_in_helper("zelto_planted.dll", true), "not loaded");
    EXPECT_EQ(SharedLibrary::open_system("zelto_planted.dll"), nullptr);
    EXPECT_NE(SharedLibrary::open_system("iphlpapi.dll"), nullptr);
    EXPECT_EQ(SharedLibrary::open_system("..\\zelto_planted.dll"), nullptr);
    fs::remove(planted, ec);
}
