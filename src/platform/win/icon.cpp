// Icons on Windows: PrivateExtractIconsW scales the executable's first icon to the size asked for;
// its colour bitmap is then copied out as 32-bit top-down pixels.
#include "platform/icon.h"
#include "platform/win/wstr.h"

#include <windows.h>

namespace zelto::platform {

// Gives nullopt unless every step succeeds; the icon and its bitmaps are released either way.
std::optional<IconImage> exe_icon(const std::string& exe, int size) {
    if (exe.empty() || size <= 0) return std::nullopt;
    const std::wstring path = win::widen(exe);
    HICON icon = nullptr;
    UINT id = 0;
    const UINT got = PrivateExtractIconsW(path.c_str(), 0, size, size, &icon, &id, 1, 0);
    // 0xFFFFFFFF is how the call reports a file it did not find.
    if (got == 0 || got == 0xFFFFFFFF || !icon) return std::nullopt;
    std::optional<IconImage> out;
    ICONINFO info{};
    // GetIconInfo makes new bitmaps that belong to the caller, apart from the icon itself.
    if (GetIconInfo(icon, &info)) {
        BITMAP bm{};
        // A black-and-white icon has no colour bitmap, so it ends as nullopt.
        if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
            IconImage img;
            img.width = bm.bmWidth;
            img.height = bm.bmHeight;
            // The bitmap's own size is used, not the requested one. At 32 bits a row needs no
            // padding, so 48 by 48 takes exactly 2304 elements.
            img.pixels.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            bi.bmiHeader.biWidth = img.width;
            bi.bmiHeader.biHeight = -img.height; // top-down
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            HDC dc = GetDC(nullptr);
            const int rows = dc ? GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(img.height),
                                            img.pixels.data(), &bi, DIB_RGB_COLORS)
                                : 0;
            if (dc) ReleaseDC(nullptr, dc);
            // A partial copy is dropped: a 48-pixel-high icon counts only if 48 rows arrived.
            if (rows == img.height) out = std::move(img);
        }
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    DestroyIcon(icon);
    return out;
}

} // namespace zelto::platform
