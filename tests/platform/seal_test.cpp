// Sealed bytes open again for the same user and for nobody else; damage is always noticed.
#include "platform/machine.h"
#include "platform/seal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelto::platform;

namespace {

// One input for the round trip, with a label that stands for it in test output.
struct SealCase {
    const char* what;
    std::string data;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SealCase. Without it, failures would print the raw object instead of its label.
void PrintTo(const SealCase& c, std::ostream* os) {
    *os << c.what;
}

class SealRoundTrip : public ::testing::TestWithParam<SealCase> {};

} // namespace

TEST_P(SealRoundTrip, OpensToTheSameBytes) {
    const auto& c = GetParam();
    std::string sealed = seal(c.data, "Zelto");
    // Only the "json" and "large" cases contain the marker; for the others this check holds by
    // itself.
    EXPECT_EQ(sealed.find("secret-marker"), std::string::npos) << "the data must not show in the sealed form";
    EXPECT_EQ(unseal(sealed), c.data);
}

// The binary case passes its length of 5 because a plain literal would end at its first NUL and
// become a second empty case. The large case has the marker after 100,000 other bytes, so data far
// from the start is checked too.
INSTANTIATE_TEST_SUITE_P(Data, SealRoundTrip,
                         ::testing::Values(SealCase{"empty", ""},
                                           SealCase{"json", R"({"id":"secret-marker","name":"Ada"})"},
                                           SealCase{"binary with nul bytes", std::string("\0\x01\xff\0z", 5)},
                                           SealCase{"large", std::string(100000, 'q') + "secret-marker"}));

// Equal results would let anyone who sees two sealed values tell that they hold the same data.
TEST(Seal, SameDataSealsDifferentlyEachTime) {
    EXPECT_NE(seal("same", "Zelto"), seal("same", "Zelto"));
}

TEST(Seal, DamagedBytesDoNotOpen) {
    std::string sealed = seal(R"({"id":"42"})", "Zelto");
    // The stand-in authenticates every byte; the system's format leaves some header fields
    // unchecked, so there only the protected data and its signature at the end are damaged.
    std::vector<std::size_t> places = {sealed.size() - 1, sealed.size() - 30};
    // On the simulated PC every position is added. The two already in the list are then tried
    // twice, which does no harm.
    if (simulated())
        for (std::size_t at = 0; at < sealed.size(); ++at)
            places.push_back(at);
    for (std::size_t at : places) {
        // A fresh copy for each position, so that exactly one byte is wrong at a time. Flipping
        // the lowest bit changes a byte whatever its value.
        std::string bad = sealed;
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        EXPECT_THROW(unseal(bad), SealError) << "flipped byte " << at;
    }
    EXPECT_THROW(unseal(sealed.substr(0, sealed.size() - 1)), SealError) << "cut short";
}

TEST(Seal, BytesNeverSealedDoNotOpen) {
    EXPECT_THROW(unseal(""), SealError);
    EXPECT_THROW(unseal(std::string(200, 'x')), SealError);
    // EXPECT_THROW cannot look at the message, hence the try block. FAIL ends the test if unseal
    // returns normally.
    try {
        unseal("nonsense");
        FAIL() << "opened nonsense";
    } catch (const SealError& e) {
        // The text is the same on both backends, so the simulated one must use these words as
        // well.
        EXPECT_STREQ(e.what(), "CryptUnprotectData failed");
    }
}

#ifndef _WIN32
#include "platform/env.h"
#include "platform/sim/store.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// The change is stored in machine.json and outlasts the test that made it, so a test must set the
// old user again before it ends.
void set_user(const std::string& user) {
    sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc["user"] = user;
        return nlohmann::json();
    });
}

} // namespace

TEST(SimSeal, KeyFileIsTheUsersAlone) {
    (void)seal("x", "Zelto");
    // The seal call above makes sure that the key file exists before its mode is read.
    std::string key = host_path(env("APPDATA").value() + "\\Microsoft\\Protect\\user.key");
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0) << key;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

namespace {

// value() throws if APPDATA is not set, so a broken set-up ends the test instead of giving a wrong
// path.
std::string key_path() {
    return host_path(env("APPDATA").value() + "\\Microsoft\\Protect\\user.key");
}

// lstat looks at a link itself and not at its target. A missing file gives 0, which cannot pass
// for the expected 0600.
unsigned mode_of(const std::string& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

} // namespace

TEST(SimSeal, AKeyFileOthersMayReadIsMadeTheUsersAloneAgain) {
    // The first three modes let others read the key. 0400 is too strict instead, as the owner may
    // not write, and it must end up as 0600 too.
    for (unsigned mode : {0644u, 0666u, 0604u, 0400u}) {
        std::string sealed = seal("still mine", "Zelto");
        ASSERT_EQ(::chmod(key_path().c_str(), mode), 0);
        // The key stays the same key: what it sealed still opens.
        EXPECT_EQ(unseal(sealed), "still mine") << std::oct << mode;
        EXPECT_EQ(mode_of(key_path()), 0600u) << std::oct << mode;
        // Changed a second time because unseal has just repaired the mode; now seal has to do so
        // on its own.
        ASSERT_EQ(::chmod(key_path().c_str(), mode), 0);
        std::string again = seal("sealed again", "Zelto");
        EXPECT_EQ(mode_of(key_path()), 0600u) << std::oct << mode;
        EXPECT_EQ(unseal(again), "sealed again");
        // Opening the older bytes as well shows that seal mended the file's mode and did not make
        // a new key.
        EXPECT_EQ(unseal(sealed), "still mine");
    }
}

// One way to spoil the key file. The function runs after a first seal, so the file is there for it
// to change.
struct KeyDamage {
    const char* what;
    std::function<void(const std::string&)> damage; // given the key file's host path
};

void PrintTo(const KeyDamage& d, std::ostream* os) {
    *os << d.what;
}

class SimSealDamagedKey : public ::testing::TestWithParam<KeyDamage> {};

// A damaged key is replaced at the next seal: what the old key sealed is gone (the user signs in
// again), and sealing works from then on instead of failing for good.
TEST_P(SimSealDamagedKey, IsReplacedAtTheNextSeal) {
    std::string before = seal("sealed under the old key", "Zelto");
    const std::string key = key_path();
    GetParam().damage(key);
    // Opening must fail with the damaged key still in place; the replacement is left to the next
    // seal.
    EXPECT_THROW(unseal(before), SealError);
    std::string after;
    ASSERT_NO_THROW(after = seal("sealed under a new key", "Zelto"));
    EXPECT_EQ(unseal(after), "sealed under a new key");
    // The new key must not open the old bytes either: they stay lost after the repair.
    EXPECT_THROW(unseal(before), SealError);
    struct stat st {};
    // With stat, a link left in place would look like the regular file it points to and pass the
    // next check.
    ASSERT_EQ(::lstat(key.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A link's target is never written.
    if (std::filesystem::exists(key + ".elsewhere")) {
        // The link case wrote 32 times 'k' here. Other contents would mean that the new key was
        // written through the link.
        std::ifstream in(key + ".elsewhere", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(32, 'k'));
        std::filesystem::remove(key + ".elsewhere");
    }
}

// A whole key has 32 bytes, so these cases leave 5, 0 and 36 bytes, and then a link in place of
// the file.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimSealDamagedKey,
    ::testing::Values(
        KeyDamage{"cut short", [](const std::string& f) { std::filesystem::resize_file(f, 5); }},
        KeyDamage{"empty", [](const std::string& f) { std::filesystem::resize_file(f, 0); }},
        KeyDamage{"too long",
                  [](const std::string& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "more"; }},
        KeyDamage{"a link to another file", [](const std::string& f) {
                      std::string other = f + ".elsewhere";
                      // The target has exactly the length of a real key, so a check of the size
                      // alone would accept it. Being a link is the only thing wrong.
                      std::ofstream(other, std::ios::binary) << std::string(32, 'k');
                      std::filesystem::remove(f);
                      std::filesystem::create_symlink(other, f);
                  }}));

TEST(SimSeal, AnotherUserCannotOpen) {
    std::string sealed = seal("for Player only", "Zelto");
    set_user("Someone");
    EXPECT_THROW(unseal(sealed), SealError);
    std::string theirs = seal("for Someone only", "Zelto");
    // Going back to Player lets both directions be checked, and also leaves the simulated PC as
    // later tests expect it.
    set_user("Player");
    EXPECT_EQ(unseal(sealed), "for Player only");
    EXPECT_THROW(unseal(theirs), SealError);
}

TEST(SimSeal, AnotherPcCannotOpen) {
    std::string home = machine_dir();
    std::string sealed = seal("for this PC", "Zelto");
    // A folder beside the current PC's: a home of "/tmp/pc" gives "/tmp/pc-other".
    std::string other = (std::filesystem::path(home).parent_path() /
                         (std::filesystem::path(home).filename().string() + "-other"))
                            .string();
    // Making the PC also selects it, so the next unseal runs there until use_machine goes back.
    fresh_machine(other);
    EXPECT_THROW(unseal(sealed), SealError);
    use_machine(home);
    EXPECT_EQ(unseal(sealed), "for this PC");
    std::error_code ec;
    // Removed only after the home PC is selected again. With the error code, a failed removal does
    // not throw and fail the test.
    std::filesystem::remove_all(other, ec);
}
#endif
