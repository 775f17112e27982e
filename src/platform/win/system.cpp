// Session facts on Windows: the process token's elevation and SystemParametersInfoW.
#include "platform/system.h"

#include <windows.h>

namespace zelto::platform {

// Tells whether this process runs elevated and whether Windows animates window contents. When the
// system cannot be asked, the answers are not elevated and animations on.
bool is_admin() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != 0;
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

bool client_area_animation() {
    BOOL on = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &on, 0)) return true;
    return on != FALSE;
}

} // namespace zelto::platform
