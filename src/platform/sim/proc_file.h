#pragma once
// Reading the host's small /proc and /sys files in one system call each: these are read every
// second or more often, where a stream's setup would cost more than the read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace zelto::platform::sim {

// The start of a small /proc file in `buf`, ended by a '\0'; false when it cannot be read.
template <std::size_t N> bool read_small(const char* path, char (&buf)[N]) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, buf, N - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    return true;
}

// What follows `key` on the first line of `text` that starts with it.
inline std::optional<std::string_view> line_after(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(key)) return line.substr(key.size());
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace zelto::platform::sim
