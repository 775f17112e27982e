#pragma once
// An executable's own icon as a picture: the first icon in its resources at a chosen size.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform {

struct IconImage {
    int width = 0;
    int height = 0;
    // Rows top-down, one 0xAARRGGBB value per pixel as the icon's colour bitmap holds it;
    // empty when the backend gives an encoded picture instead.
    std::vector<std::uint32_t> pixels;
    // A whole picture file (PNG) when the backend has one rather than pixels.
    std::string encoded;
};

// The first icon of the executable at a Windows path, asked for at size by size pixels; nothing
// when the file has no icon or cannot be read. The simulated PC keeps an executable's icon as a
// PNG beside it, named after the executable with ".png" added ("Game.exe.png").
std::optional<IconImage> exe_icon(const std::string& exe, int size);

} // namespace zelto::platform
