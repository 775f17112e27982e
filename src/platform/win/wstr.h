#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary.
#include <string>
#include <string_view>

namespace zelto::platform::win {

std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);

} // namespace zelto::platform::win
