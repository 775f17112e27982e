#pragma once
// Facts about the user's session the start-up asks for: elevation and the animation setting.

namespace zelto::platform {

// True when this process runs elevated (as an administrator); false on any failure to tell.
bool is_admin();

// Windows' "Animation effects" (client-area animation). True when the setting cannot be read,
// so an unreadable setting never switches motion off.
bool client_area_animation();

} // namespace zelto::platform
