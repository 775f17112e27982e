// Small text helpers of the stand-in engine.
#include "engine/text.h"

#include <cctype>
#include <ctime>

namespace zelto::simtools::engine {

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which bytes above 0x7F would be where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Both loops stop where the two ends meet, so a text of nothing but spaces gives an empty string.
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

// Appends one code point as one to four bytes, the first byte telling the length: 0x20AC becomes
// E2 82 AC.
void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

void put_utf16(std::string& out, unsigned cp) {
    auto unit = [&](unsigned u) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    };
    // Code points past 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which splits
    // into D83D and DE00, written low byte first as 3D D8 00 DE.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
    } else {
        unit(cp);
    }
}

// The formats used here give 19 and 15 characters for a four-digit year, well within the buffer. A
// longer format has to stay under 64 with its ending zero, or strftime leaves the buffer's content
// undefined.
std::string format_now(const char* fmt) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}
} // namespace

std::string utf8_of_utf16le(std::string_view bytes) {
    std::string out;
    // Steps by whole units, so a single odd byte at the end is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            unsigned lo =
                static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                // Skips the low surrogate; together with the loop's own step this moves past all
                // four bytes of the pair.
                i += 2;
                continue;
            }
        }
        // Only the unpaired unit is replaced; the unit after it is decoded on its own in the next
        // round.
        put_utf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

std::string utf16le_of_utf8(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned cp = c;
        std::size_t n = 1;
        auto next = [&](std::size_t k) {
            return static_cast<unsigned>(static_cast<unsigned char>(text[i + k]) & 0x3F);
        };
        // The first byte gives the length, and the size check keeps next() inside the text. E2 82
        // AC takes the three-byte branch and gives 0x20AC, written as AC 20.
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp = ((c & 7u) << 18) | (next(1) << 12) | (next(2) << 6) | next(3);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0xFu) << 12) | (next(1) << 6) | next(2);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1Fu) << 6) | next(1);
            n = 2;
        }
        put_utf16(out, cp);
        i += n;
    }
    return out;
}

std::string now_iso() {
    return format_now("%Y-%m-%dT%H:%M:%S");
}
std::string now_stamp() {
    return format_now("%Y%m%d_%H%M%S");
}

} // namespace zelto::simtools::engine
