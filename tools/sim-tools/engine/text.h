#pragma once
// Small text helpers of the stand-in engine.
#include <string>
#include <string_view>

namespace zelto::simtools::engine {

std::string lower(std::string_view s);
std::string trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
// The local time as "yyyy-MM-ddTHH:mm:ss", and as "yyyyMMdd_HHmmss" for file names.
std::string now_iso();
std::string now_stamp();

} // namespace zelto::simtools::engine
