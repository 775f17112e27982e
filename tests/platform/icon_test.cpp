// Executables' icons: a picture of the size asked for from a file that has one, nothing from one
// that has none.
#include "platform/env.h"
#include "platform/icon.h"
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace zelto::platform;

namespace {

std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string dir = *env("TEMP") + "\\ZeltoIconTest";
    std::filesystem::create_directories(host_path(dir));
    const std::string path = dir + "\\" + name;
    std::ofstream(host_path(path), std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(Icon, NothingForAFileWithoutAnIcon) {
    EXPECT_FALSE(exe_icon("", 256));
    EXPECT_FALSE(exe_icon(write_file("plain.exe", "not a program"), 256));
    EXPECT_FALSE(exe_icon(*env("TEMP") + "\\ZeltoIconTest\\missing.exe", 256));
}

TEST(Icon, TheFirstIconAtTheSizeAskedFor) {
    if (simulated()) {
        const std::string exe = write_file("Game.exe", "MZ");
        const std::string png("\x89PNG\r\n\x1a\n-picture-", 17);
        write_file("Game.exe.png", png);
        auto icon = exe_icon(exe, 256);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->encoded, png);
        EXPECT_TRUE(icon->pixels.empty());
        EXPECT_EQ(icon->width, 256);
        return;
    }
    // Notepad carries an icon in every Windows (and in Wine's prefix).
    const std::string notepad = *env("SystemRoot") + "\\System32\\notepad.exe";
    for (int size : {32, 256}) {
        auto icon = exe_icon(notepad, size);
        ASSERT_TRUE(icon) << size;
        EXPECT_EQ(icon->width, size);
        EXPECT_EQ(icon->height, size);
        ASSERT_EQ(icon->pixels.size(), static_cast<size_t>(size * size));
        EXPECT_TRUE(icon->encoded.empty());
        // Something is drawn: not every pixel is the same.
        EXPECT_TRUE(std::any_of(icon->pixels.begin(), icon->pixels.end(),
                                [&](std::uint32_t p) { return p != icon->pixels.front(); }));
    }
}
