// Icons on the simulated PC: an executable there is a stub file, so the picture its icon resource
// would give is kept as a PNG file beside it.
#include "platform/icon.h"
#include "platform/env.h"

#include <fstream>
#include <iterator>

namespace zelto::platform {

std::optional<IconImage> exe_icon(const std::string& exe, int size) {
    if (exe.empty() || size <= 0) return std::nullopt;
    std::ifstream in(host_path(exe + ".png"), std::ios::binary);
    if (!in) return std::nullopt;
    IconImage icon;
    icon.encoded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (icon.encoded.empty()) return std::nullopt;
    icon.width = icon.height = size;
    return icon;
}

} // namespace zelto::platform
