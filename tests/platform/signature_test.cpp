// File signatures: a file that cannot be read has none on both backends; on the simulated PC the
// answers follow machine.json's signatures list.
#include "platform/env.h"
#include "platform/machine.h"
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace zelto::platform;

namespace {

// A file in the user's temporary folder, removed when the test ends.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& bytes) : path_(temp_dir() + "\\" + name) {
        std::ofstream(host_path(path_), std::ios::binary) << bytes;
    }
    ~TempFile() { std::remove(host_path(path_).c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

TEST(Signature, AMissingFileHasNone) {
    FileSignature s = file_signature(temp_dir() + "\\zelto-no-such-file.exe");
    EXPECT_EQ(s.status, "");
    EXPECT_EQ(s.thumb, "");
}

TEST(Signature, APathWithQuotesAndDollarsIsOnlyData) {
    // The path travels in the environment, so nothing in it is read as script.
    TempFile f("zelto sig $(exit 7) '\"x.exe", "plain bytes");
    FileSignature s = file_signature(f.path());
    if (simulated()) EXPECT_EQ(s.status, "NotSigned");
    EXPECT_EQ(s.thumb, "");
}

#ifndef _WIN32
#include "platform/sim/store.h"

#include <nlohmann/json.hpp>

namespace {

void set_signatures(const nlohmann::json& list) {
    sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc["signatures"] = list;
        return nlohmann::json();
    });
}

// SHA-256 of "installer bytes".
const char* const DIGEST = "e34210a6de4f653edf588301431c3d69a633638cbf587345cc50a7fed9f38f4c";

} // namespace

TEST(SimSignature, FollowsMachineJson) {
    TempFile signed_file("zelto-signed.exe", "program bytes");
    TempFile other("zelto-other.exe", "other bytes");
    set_signatures({
        {{"path", "c:\\USERS\\player\\appdata\\local\\temp\\ZELTO-SIGNED.EXE"},
         {"status", "Valid"},
         {"thumb", "ab12cd"}},
        {{"path", other.path()}, {"sha256", DIGEST}, {"status", "Valid"}, {"thumb", "FF"}},
        "not an entry",
        {{"status", "Valid"}, {"thumb", "names no file"}},
    });
    ASSERT_EQ(signed_file.path(), std::string("C:\\Users\\Player\\AppData\\Local\\Temp\\zelto-signed.exe"));
    FileSignature s = file_signature(signed_file.path());
    EXPECT_EQ(s.status, "Valid");
    EXPECT_EQ(s.thumb, "AB12CD");
    // The path matches but the bytes are not the ones that were signed.
    FileSignature o = file_signature(other.path());
    EXPECT_EQ(o.status, "NotSigned");
    EXPECT_EQ(o.thumb, "");
    set_signatures(nlohmann::json());
}

TEST(SimSignature, ADigestEntryFollowsTheBytesAnywhere) {
    TempFile f("zelto-anywhere.exe", "installer bytes");
    set_signatures({{{"sha256", "E34210A6DE4F653EDF588301431C3D69A633638CBF587345CC50A7FED9F38F4C"},
                     {"status", "HashMismatch"},
                     {"thumb", "c0ffee"}}});
    FileSignature s = file_signature(f.path());
    EXPECT_EQ(s.status, "HashMismatch");
    EXPECT_EQ(s.thumb, "C0FFEE");
    set_signatures(nlohmann::json());
}
#endif
