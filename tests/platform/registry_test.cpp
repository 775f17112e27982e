// The registry, the same expectations on both backends (natively the simulated PC's registry.json,
// under Wine the real registry).
#include "platform/env.h"
#include "platform/registry.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace zelto::platform;

namespace {

// Writes, reads, lists and deletes registry keys and values through the reg_ functions, then
// checks how registry paths in text form are parsed. The tests that touch the registry stay below
// this key in the current user's hive, or below a key of the same name in the machine hive, and
// their fixture deletes those keys around each test. Value types and path forms run as
// parameterised cases, with one struct per case. The path cases only parse text, so they use no
// fixture.
const char* const BASE = "Software\\ZeltoRegistryTest";

class Registry : public ::testing::Test {
protected:
    // Clears what a run that stopped before TearDown may have left. Several tests count on the key
    // being missing at the start. The result is ignored because deleting a missing key reports
    // false.
    void SetUp() override { reg_delete_tree(RegHive::CurrentUser, BASE); }
    void TearDown() override {
        reg_delete_tree(RegHive::CurrentUser, BASE);
        // The 32-bit view keeps its own copy of the machine key, which the native delete on the
        // next line does not reach, so both are needed.
        reg_delete_tree(RegHive::LocalMachine, "SOFTWARE\\ZeltoRegistryTest", RegView::Wow64_32);
        reg_delete_tree(RegHive::LocalMachine, "SOFTWARE\\ZeltoRegistryTest");
    }
};

// The label is also used as the test name suffix, so it must be unique and hold only letters,
// digits and underscores.
struct TypeCase {
    const char* what;
    RegValue value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TypeCase. Without it, a failure prints the raw bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.what;
}

// Registry already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RegistryTypes : public Registry, public ::testing::WithParamInterface<TypeCase> {};

} // namespace

TEST_P(RegistryTypes, RoundTrip) {
    const auto& c = GetParam();
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, BASE, "Value", c.value));
    auto back = reg_read(RegHive::CurrentUser, BASE, "Value");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(reg_type_name(back->type), reg_type_name(c.value.type));
    EXPECT_TRUE(*back == c.value);
}

// The empty string, list and binary must come back as present values, not as missing ones.
// 0xfffffffe has its top bit set, the bytes of the qword all differ so that a swap would show, and
// the binary has a zero as its second byte, where C string handling would cut it short.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryTypes,
    ::testing::Values(TypeCase{"sz", RegValue::sz("Grüße \"quoted\" \\ back")},
                      TypeCase{"sz_empty", RegValue::sz("")},
                      TypeCase{"expand_sz", RegValue::expand_sz("%SystemRoot%\\System32")},
                      TypeCase{"dword", RegValue::dword(0xfffffffeu)},
                      TypeCase{"dword_zero", RegValue::dword(0)},
                      TypeCase{"qword", RegValue::qword(0x1122334455667788ull)},
                      TypeCase{"multi_sz", RegValue::multi_sz({"one", "two words", "drei"})},
                      TypeCase{"multi_sz_empty", RegValue::multi_sz({})},
                      TypeCase{"binary", RegValue::binary({0x03, 0x00, 0xff, 0x10})},
                      TypeCase{"binary_empty", RegValue::binary({})}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Registry, NamesMatchWithoutCaseAndOverwriteKeepsOneValue) {
    // Neither the base key nor Sub exists yet, so the write has to create both.
    ASSERT_TRUE(
        reg_write(RegHive::CurrentUser, std::string(BASE) + "\\Sub", "MixedCase", RegValue::dword(1)));
    auto v = reg_read(RegHive::CurrentUser, "SOFTWARE\\zeltoregistrytest\\SUB", "mixedcase");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->number, 1u);
    // Key and value name both differ from the first write only in case, so this must replace 1
    // with 2 and add neither a second value nor a sibling key.
    ASSERT_TRUE(
        reg_write(RegHive::CurrentUser, std::string(BASE) + "\\sub", "MIXEDCASE", RegValue::dword(2)));
    auto values = reg_values(RegHive::CurrentUser, std::string(BASE) + "\\Sub");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].second.number, 2u);
    EXPECT_EQ(reg_subkeys(RegHive::CurrentUser, BASE).size(), 1u);
}

TEST_F(Registry, DefaultValueHasTheEmptyName) {
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, BASE, "", RegValue::sz("default")));
    auto v = reg_read(RegHive::CurrentUser, BASE, "");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->text, "default");
}

TEST_F(Registry, ExpandsEnvironmentReferencesOnlyWhenAsked) {
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, BASE, "Path",
                          RegValue::expand_sz("%SystemRoot%\\Fonts;%NoSuchVarZ%")));
    auto raw = reg_read(RegHive::CurrentUser, BASE, "Path");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->type, RegType::ExpandString);
    EXPECT_EQ(raw->text, "%SystemRoot%\\Fonts;%NoSuchVarZ%");
    auto expanded = reg_read(RegHive::CurrentUser, BASE, "Path", RegView::Native, true);
    ASSERT_TRUE(expanded.has_value());
    // The type changes along with the text: an expanded value is handed back as a plain string.
    EXPECT_EQ(expanded->type, RegType::String);
    // An unknown variable stays as written, percent signs included. With SystemRoot set to
    // C:\Windows the result is C:\Windows\Fonts;%NoSuchVarZ%.
    EXPECT_EQ(expanded->text, env("SystemRoot").value_or("?") + "\\Fonts;%NoSuchVarZ%");
    // A plain string is never expanded.
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, BASE, "Plain", RegValue::sz("%SystemRoot%")));
    EXPECT_EQ(reg_read(RegHive::CurrentUser, BASE, "Plain", RegView::Native, true)->text, "%SystemRoot%");
}

TEST_F(Registry, MissingKeysAndValuesReadAsNothing) {
    EXPECT_FALSE(reg_key_exists(RegHive::CurrentUser, BASE));
    EXPECT_FALSE(reg_read(RegHive::CurrentUser, BASE, "x").has_value());
    EXPECT_TRUE(reg_subkeys(RegHive::CurrentUser, BASE).empty());
    EXPECT_TRUE(reg_values(RegHive::CurrentUser, BASE).empty());
    EXPECT_FALSE(reg_delete_value(RegHive::CurrentUser, BASE, "x"));
    EXPECT_FALSE(reg_delete_tree(RegHive::CurrentUser, BASE));
    ASSERT_TRUE(reg_create_key(RegHive::CurrentUser, BASE));
    EXPECT_TRUE(reg_key_exists(RegHive::CurrentUser, BASE));
    // An existing key without the value reads just like a missing key, so reg_read alone cannot
    // tell the two apart.
    EXPECT_FALSE(reg_read(RegHive::CurrentUser, BASE, "x").has_value());
}

TEST_F(Registry, AKeyIsPresentOrMissing) {
    EXPECT_EQ(reg_key_state(RegHive::CurrentUser, BASE), KeyState::missing);
    // A missing parent also counts as missing, not as some other state.
    EXPECT_EQ(reg_key_state(RegHive::CurrentUser, std::string(BASE) + "\\a\\b"), KeyState::missing);
    ASSERT_TRUE(reg_create_key(RegHive::CurrentUser, std::string(BASE) + "\\a"));
    EXPECT_EQ(reg_key_state(RegHive::CurrentUser, std::string(BASE) + "\\A"), KeyState::present);
}

TEST_F(Registry, DeletesValuesAndWholeTrees) {
    std::string deep = std::string(BASE) + "\\A\\B\\C";
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, deep, "v", RegValue::dword(7)));
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, std::string(BASE) + "\\A", "w", RegValue::sz("x")));
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, std::string(BASE) + "\\Keep", "k", RegValue::sz("y")));
    EXPECT_TRUE(reg_delete_value(RegHive::CurrentUser, deep, "V"));
    EXPECT_FALSE(reg_read(RegHive::CurrentUser, deep, "v").has_value());
    // Removing the only value of a key leaves the key itself in place.
    EXPECT_TRUE(reg_key_exists(RegHive::CurrentUser, deep));
    // Takes A with its value and the nested B\C, while the sibling Keep must survive.
    EXPECT_TRUE(reg_delete_tree(RegHive::CurrentUser, std::string(BASE) + "\\a"));
    EXPECT_FALSE(reg_key_exists(RegHive::CurrentUser, std::string(BASE) + "\\A"));
    EXPECT_FALSE(reg_key_exists(RegHive::CurrentUser, deep));
    EXPECT_EQ(reg_read(RegHive::CurrentUser, std::string(BASE) + "\\Keep", "k")->text, "y");
}

TEST_F(Registry, EnumeratesSortedWithoutCase) {
    // Created out of order, so the sorted list expected below cannot simply be the order of
    // creation.
    for (const char* k : {"beta", "Alpha", "gamma"})
        ASSERT_TRUE(reg_create_key(RegHive::CurrentUser, std::string(BASE) + "\\" + k));
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, BASE, "zed", RegValue::dword(1)));
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, BASE, "Ant", RegValue::sz("a")));
    EXPECT_EQ(reg_subkeys(RegHive::CurrentUser, BASE), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    auto values = reg_values(RegHive::CurrentUser, BASE);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, "Ant");
    EXPECT_EQ(values[0].second.text, "a");
    EXPECT_EQ(values[1].first, "zed");
    EXPECT_EQ(values[1].second.number, 1u);
}

TEST_F(Registry, AWrittenKeyHasItsLastWriteTime) {
    // FILETIME of now, give or take a day: the clocks of both backends count from 1601 in UTC.
    const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()) *
                         10000000ULL +
                     116444736000000000ULL;
    // A FILETIME tick is 100 ns, so a day is 864,000,000,000 ticks. The constant added above is
    // the 11,644,473,600 seconds between 1601 and 1970 in the same unit; a backend counting from
    // 1970 would miss the window by centuries.
    const std::uint64_t day = 86400ULL * 10000000ULL;
    ASSERT_TRUE(reg_write(RegHive::CurrentUser, std::string(BASE) + "\\Timed", "V", RegValue::dword(1)));
    auto time = reg_key_time(RegHive::CurrentUser, std::string(BASE) + "\\Timed");
    ASSERT_TRUE(time.has_value());
    EXPECT_GT(*time, now - day);
    EXPECT_LT(*time, now + day);
    EXPECT_FALSE(reg_key_time(RegHive::CurrentUser, std::string(BASE) + "\\Missing").has_value());
}

TEST_F(Registry, ThirtyTwoBitViewLivesUnderWow6432Node) {
    // On a real registry, writing to the machine hive needs administrator rights.
    ASSERT_TRUE(reg_write(RegHive::LocalMachine, "SOFTWARE\\ZeltoRegistryTest", "Bits", RegValue::dword(32),
                          RegView::Wow64_32));
    EXPECT_EQ(reg_read(RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\ZeltoRegistryTest", "Bits")->number,
              32u);
    // The native view must not show the 32-bit value, so this expects native to mean the 64-bit
    // view.
    EXPECT_FALSE(reg_read(RegHive::LocalMachine, "SOFTWARE\\ZeltoRegistryTest", "Bits").has_value());
    EXPECT_FALSE(reg_read(RegHive::LocalMachine, "SOFTWARE\\ZeltoRegistryTest", "Bits", RegView::Wow64_64)
                     .has_value());
    EXPECT_TRUE(reg_delete_tree(RegHive::LocalMachine, "SOFTWARE\\ZeltoRegistryTest", RegView::Wow64_32));
    EXPECT_FALSE(reg_key_exists(RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\ZeltoRegistryTest"));
}

// When ok is false, hive and key are mere fillers: the test returns before comparing them.
struct PathCase {
    const char* text;
    bool ok;
    RegHive hive;
    const char* key;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.text;
}

class RegistryPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RegistryPaths, Parse) {
    const auto& c = GetParam();
    auto p = reg_parse_path(c.text);
    // Must be an ASSERT: with a plain EXPECT, an unexpected empty result would be dereferenced
    // below.
    ASSERT_EQ(p.has_value(), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(p->first, c.hive);
    EXPECT_EQ(p->second, c.key);
}

// Hive names may be short or long, in either case, with a colon or a Registry:: prefix; a trailing
// backslash is dropped and a hive alone gives an empty key. HKLMX shows that a known name as a
// mere prefix is not enough. Cases are named by index because the texts hold characters that test
// names may not, so inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Forms, RegistryPaths,
    ::testing::Values(PathCase{"HKLM\\SOFTWARE\\X", true, RegHive::LocalMachine, "SOFTWARE\\X"},
                      PathCase{"HKCU:\\Software\\Microsoft\\", true, RegHive::CurrentUser,
                               "Software\\Microsoft"},
                      PathCase{"hkey_users\\S-1-5-18", true, RegHive::Users, "S-1-5-18"},
                      PathCase{"Registry::HKEY_CLASSES_ROOT\\.txt", true, RegHive::ClassesRoot, ".txt"},
                      PathCase{"HKLM", true, RegHive::LocalMachine, ""},
                      PathCase{"HKLMX\\Software", false, RegHive::LocalMachine, ""},
                      PathCase{"C:\\Windows", false, RegHive::LocalMachine, ""},
                      PathCase{"", false, RegHive::LocalMachine, ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
