#pragma once

namespace zelto {

// The program's version text: the updater, the release notes, the HTTP user agent, the About
// card and the profile export use it.
inline constexpr const char* APP_VERSION = "1.12.0";

} // namespace zelto
