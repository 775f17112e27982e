#pragma once
// Small text helpers of the stand-in engine.
#include <string>
#include <string_view>

namespace zelto::simtools::engine {

std::string lower(std::string_view s);
std::string trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
// UTF-16LE bytes (no byte-order mark) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_of_utf16le(std::string_view bytes);
// UTF-8 text as UTF-16LE bytes (no byte-order mark).
std::string utf16le_of_utf8(std::string_view text);
// The local time as "yyyy-MM-ddTHH:mm:ss", and as "yyyyMMdd_HHmmss" for file names.
std::string now_iso();
std::string now_stamp();

} // namespace zelto::simtools::engine
