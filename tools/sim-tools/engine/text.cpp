// Small text helpers of the stand-in engine.
#include "engine/text.h"

#include <cctype>
#include <ctime>

namespace zelto::simtools::engine {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

bool iequals(std::string_view a, std::string_view b) {
    return lower(a) == lower(b);
}

namespace {
std::string format_now(const char* fmt) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}
} // namespace

std::string now_iso() {
    return format_now("%Y-%m-%dT%H:%M:%S");
}
std::string now_stamp() {
    return format_now("%Y%m%d_%H%M%S");
}

} // namespace zelto::simtools::engine
