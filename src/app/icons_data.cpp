// The SVG text of every picture: line icon bodies, the provider logos and the wordmark.
// Line icons are strokes only in a 24-unit box, kept mostly between 2 and 22 so the round caps
// of a 1.9 stroke stay inside; the colour and the stroke width are filled in at draw time.
#include "app/icons.h"

namespace zelto::icons {

// The root element sets fill, stroke, caps and joins, and the body's elements inherit them, so a
// body carries geometry only. Round caps are also what makes dots visible: a line such as "h.01"
// has almost no length and shows as a dot as wide as the stroke. The width counts in units of the
// 24-unit box, so 1.9 in an 18-unit icon comes out as 1.9 * 18 / 24 = 1.425. The first literal
// ends in a blank because the two are joined and the attributes must stay apart. icon_renderer()
// passes four values, so all four markers must stay.
const std::string_view _SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="%1" )svg"
    R"svg(stroke-opacity="%2" stroke-width="%3" stroke-linecap="round" stroke-linejoin="round">%4</svg>)svg";

// clang-format off
const std::array<IconRow, ICON_COUNT> ICONS{{
    {"home", R"svg(<path d="M3.5 11 12 3.5l8.5 7.5"/><path d="M5.5 9.5v9.5a1.5 1.5 0 0 0 1.5 1.5h10a1.5 1.5 0 0 0 1.5-1.5V9.5"/><path d="M10 20.5v-5.5h4v5.5"/>)svg"},
    {"zap", R"svg(<path d="M13.5 2.5 4.5 13.5h6.5l-1 8 9-11h-6.5z"/>)svg"},
    {"broom", R"svg(<path d="M20.5 3.5 13.9 10.1"/><path d="M11.5 8.5 2.9 13.3l7.8 7.8 4.8-8.6z"/><path d="M10.1 9.3l4.6 4.6"/><path d="M11.6 14.9 8.6 19.1M9.1 12.4 4.9 15.4"/>)svg"},
    {"revert", R"svg(<path d="M4.27 15.07A8 8 0 1 0 6.34 7.34"/><path d="M6.34 3.1v4.24h4.24"/>)svg"},
    {"restart", R"svg(<path d="M19.73 15.07A8 8 0 1 1 17.66 7.34"/><path d="M17.66 3.1v4.24h-4.24"/>)svg"},
    {"cpu", R"svg(<rect x="6" y="6" width="12" height="12" rx="1.5"/><rect x="9.5" y="9.5" width="5" height="5"/><path d="M10 6V3M14 6V3M10 21v-3M14 21v-3M6 10H3M6 14H3M21 10h-3M21 14h-3"/>)svg"},
    {"gpu", R"svg(<rect x="2.5" y="5.5" width="19" height="12" rx="2"/><circle cx="9" cy="11.5" r="3.2"/><circle cx="9" cy="11.5" r=".3"/><path d="M15 9v5M18 9v5M6.5 17.5v3M11 17.5v3"/>)svg"},
    {"ram", R"svg(<rect x="2.5" y="6.5" width="19" height="10" rx="1.5"/><path d="M6.5 10v3M10 10v3M13.5 10v3M17 10v3M6 16.5v3M10 16.5v3M14 16.5v3M18 16.5v3"/>)svg"},
    {"disk", R"svg(<path d="M2.5 13.5 6 5.5h12l3.5 8"/><rect x="2.5" y="13.5" width="19" height="6.5" rx="1.5"/><circle cx="6.5" cy="16.75" r=".4"/><circle cx="9.5" cy="16.75" r=".4"/>)svg"},
    {"activity", R"svg(<path d="M2.5 12h4L9 5.5l4.5 13L16 12h5.5"/>)svg"},
    {"info", R"svg(<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/><path d="M12 7.6h.01"/>)svg"},
    {"shield", R"svg(<path d="M12 2.8 19.5 5.8v5.7c0 4.6-3.1 8.3-7.5 9.8-4.4-1.5-7.5-5.2-7.5-9.8V5.8z"/>)svg"},
    {"shieldcheck", R"svg(<path d="M12 2.8 19.5 5.8v5.7c0 4.6-3.1 8.3-7.5 9.8-4.4-1.5-7.5-5.2-7.5-9.8V5.8z"/><path d="M8.8 12.2l2.2 2.2 4.3-4.4"/>)svg"},
    {"check", R"svg(<path d="M20 6 9 17l-5-5"/>)svg"},
    {"checkcircle", R"svg(<circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.7 2.7 5.3-5.5"/>)svg"},
    {"x", R"svg(<path d="M6 6l12 12M18 6 6 18"/>)svg"},
    {"alert", R"svg(<path d="M12 3.5 21.5 20h-19z"/><path d="M12 9.5v4.5"/><path d="M12 17.2h.01"/>)svg"},
    {"power", R"svg(<path d="M12 3v8"/><path d="M7.07 6.7A8 8 0 1 0 16.93 6.7"/>)svg"},
    {"search", R"svg(<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.3 15.3 20.5 20.5"/>)svg"},
    {"clock", R"svg(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>)svg"},
    {"layers", R"svg(<path d="M12 3.5 21 8l-9 4.5L3 8z"/><path d="M3 12.5l9 4.5 9-4.5"/><path d="M3 16.5 12 21l9-4.5"/>)svg"},
    {"startup", R"svg(<path d="M14.5 3.5H18a2 2 0 0 1 2 2v13a2 2 0 0 1-2 2h-3.5"/><path d="M3.5 12h11"/><path d="M10.5 8l4 4-4 4"/>)svg"},
    {"eye", R"svg(<path d="M2.5 12C4.8 7.8 8.1 5.5 12 5.5s7.2 2.3 9.5 6.5c-2.3 4.2-5.6 6.5-9.5 6.5S4.8 16.2 2.5 12z"/><circle cx="12" cy="12" r="3"/>)svg"},
    {"gamepad", R"svg(<path d="M7.5 6.5h9a4.5 4.5 0 0 1 4.4 3.6l1 5.4a2.7 2.7 0 0 1-4.6 2.4L15 15.5H9l-2.3 2.4a2.7 2.7 0 0 1-4.6-2.4l1-5.4A4.5 4.5 0 0 1 7.5 6.5z"/><path d="M7.5 9.5v3.5M5.75 11.25h3.5"/><path d="M15.5 10.2h.01M17.5 12.2h.01"/>)svg"},
    {"thermo", R"svg(<path d="M14 13.5V5a2 2 0 0 0-4 0v8.5a4 4 0 1 0 4 0z"/><path d="M12 17V10"/>)svg"},
    {"folder", R"svg(<path d="M3 7.5a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>)svg"},
    {"gauge", R"svg(<path d="M5.99 19.51A8.5 8.5 0 1 1 18.01 19.51"/><path d="M12 13.5l4-4.5"/><circle cx="12" cy="13.5" r="1.2"/>)svg"},
    {"sliders", R"svg(<path d="M6 3.5v17M12 3.5v17M18 3.5v17"/><path d="M3.5 15h5M9.5 8h5M15.5 12.5h5"/>)svg"},
    {"chevdown", R"svg(<path d="M6 9l6 6 6-6"/>)svg"},
    {"chevright", R"svg(<path d="M9 6l6 6-6 6"/>)svg"},
    {"chevleft", R"svg(<path d="M15 6l-6 6 6 6"/>)svg"},
    {"min", R"svg(<path d="M5.5 12h13"/>)svg"},
    {"max", R"svg(<rect x="5.5" y="5.5" width="13" height="13" rx="1.5"/>)svg"},
    {"restore", R"svg(<rect x="5" y="8.5" width="10.5" height="10.5" rx="1.5"/><path d="M8.5 5.5H17a1.5 1.5 0 0 1 1.5 1.5v8.5"/>)svg"},
    {"close", R"svg(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>)svg"},
    {"sparkle", R"svg(<path d="M10 2.5c.7 3.7 2.8 6.3 7 7-4.2.7-6.3 3.3-7 7-.7-3.7-2.8-6.3-7-7 4.2-.7 6.3-3.3 7-7z"/><path d="M18 14.7c.3 1.5 1.3 2.5 2.8 2.8-1.5.3-2.5 1.3-2.8 2.8-.3-1.5-1.3-2.5-2.8-2.8 1.5-.3 2.5-1.3 2.8-2.8z"/>)svg"},
    {"cog", R"svg(<path d="M10.15 5.56L10.4 2.94A9.2 9.2 0 0 1 13.6 2.94L13.85 5.56A6.7 6.7 0 0 1 15.25 6.14L17.28 4.46A9.2 9.2 0 0 1 19.54 6.72L17.86 8.75A6.7 6.7 0 0 1 18.44 10.15L21.06 10.4A9.2 9.2 0 0 1 21.06 13.6L18.44 13.85A6.7 6.7 0 0 1 17.86 15.25L19.54 17.28A9.2 9.2 0 0 1 17.28 19.54L15.25 17.86A6.7 6.7 0 0 1 13.85 18.44L13.6 21.06A9.2 9.2 0 0 1 10.4 21.06L10.15 18.44A6.7 6.7 0 0 1 8.75 17.86L6.72 19.54A9.2 9.2 0 0 1 4.46 17.28L6.14 15.25A6.7 6.7 0 0 1 5.56 13.85L2.94 13.6A9.2 9.2 0 0 1 2.94 10.4L5.56 10.15A6.7 6.7 0 0 1 6.14 8.75L4.46 6.72A9.2 9.2 0 0 1 6.72 4.46L8.75 6.14A6.7 6.7 0 0 1 10.15 5.56Z"/><circle cx="12" cy="12" r="3"/>)svg"},
    {"moon", R"svg(<path d="M20 14.2A8.5 8.5 0 1 1 9.8 4a7 7 0 0 0 10.2 10.2z"/>)svg"},
    {"bolt", R"svg(<path d="M13 4 7.5 13H12l-1 7 5.5-9H12z"/>)svg"},
    {"stop", R"svg(<rect x="6" y="6" width="12" height="12" rx="2"/>)svg"},
    {"app", R"svg(<rect x="3.5" y="3.5" width="17" height="17" rx="4"/><path d="M8 8.5h8M8 12h8M8 15.5h5"/>)svg"},
    {"trash", R"svg(<path d="M4 6.5h16"/><path d="M9 6.5v-2a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2"/><path d="M6 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h7a1.5 1.5 0 0 0 1.5-1.5l1-13"/><path d="M10 10.5v6M14 10.5v6"/>)svg"},
    {"lock", R"svg(<rect x="4.5" y="10.5" width="15" height="10.5" rx="2"/><path d="M8 10.5v-3a4 4 0 0 1 8 0v3"/><path d="M12 14.5v2.5"/>)svg"},
    {"link", R"svg(<rect x="2" y="9" width="11.5" height="6" rx="3" transform="rotate(-45 12 12)"/><rect x="10.5" y="9" width="11.5" height="6" rx="3" transform="rotate(-45 12 12)"/>)svg"},
    {"monitor", R"svg(<rect x="2.5" y="4" width="19" height="12.5" rx="2"/><path d="M12 16.5V20M8 20.5h8"/>)svg"},
    {"copy", R"svg(<rect x="8.5" y="8.5" width="12" height="12" rx="2"/><path d="M15.5 8.5v-3a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3"/>)svg"},
    {"image", R"svg(<rect x="3" y="3.5" width="18" height="17" rx="2"/><circle cx="8.5" cy="9" r="1.8"/><path d="M3.5 18.5 9 13l4.5 4.5 2.5-2.5 4.5 4.5"/>)svg"},
    {"history", R"svg(<path d="M4.27 15.07A8 8 0 1 0 6.34 7.34"/><path d="M6.34 3.1v4.24h4.24"/><path d="M12 9v4l2.5 2"/>)svg"},
    {"terminal", R"svg(<rect x="2.5" y="4" width="19" height="16" rx="2"/><path d="M6.5 9.5l3 2.5-3 2.5"/><path d="M12 15h5"/>)svg"},
    {"export", R"svg(<path d="M4 14v4.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V14"/><path d="M12 15V3.5"/><path d="M7.5 8 12 3.5 16.5 8"/>)svg"},
    {"import", R"svg(<path d="M4 14v4.5A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V14"/><path d="M12 3.5V15"/><path d="M7.5 10.5 12 15l4.5-4.5"/>)svg"},
    {"book", R"svg(<path d="M2.5 5.5H8a4 4 0 0 1 4 4v11a3 3 0 0 0-3-3H2.5z"/><path d="M21.5 5.5H16a4 4 0 0 0-4 4v11a3 3 0 0 1 3-3h6.5z"/>)svg"},
    {"table", R"svg(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 9.5h18M3 14.75h18M9 4v16"/>)svg"},
    {"user", R"svg(<circle cx="12" cy="7.5" r="3.8"/><path d="M4.5 20.5a7.5 7.5 0 0 1 15 0"/>)svg"},
    {"palette", R"svg(<path d="M12 3C6.5 3 3 7 3 11.5 3 16.5 7 21 12 21c1.5 0 2.2-1 1.9-2.2-.3-1.2-1.3-1.7-1.3-2.9 0-1.3 1-2.2 2.3-2.2H18c1.9 0 3-1.3 3-3.2C21 6.4 17 3 12 3z"/><path d="M7.5 12.5h.01M9 8h.01M14 7h.01"/>)svg"},
    {"news", R"svg(<path d="M7 18V5.5A1.5 1.5 0 0 1 8.5 4h11A1.5 1.5 0 0 1 21 5.5V18a2 2 0 0 1-2 2H5"/><path d="M7 9H4.5A1.5 1.5 0 0 0 3 10.5V18a2 2 0 0 0 4 0"/><path d="M10.5 8.5h7M10.5 12h7M10.5 15.5h4.5"/>)svg"},
    {"download", R"svg(<path d="M12 3.5v12"/><path d="M7 10.5l5 5 5-5"/><path d="M4.5 20h15"/>)svg"},
    {"wrench", R"svg(<path transform="rotate(45 12 12)" d="M10.5 2.26V5.5h3V2.26A4.5 4.5 0 0 1 13.5 10.74V19.5a1.5 1.5 0 0 1-3 0V10.74A4.5 4.5 0 0 1 10.5 2.26z"/>)svg"},
    {"globe", R"svg(<circle cx="12" cy="12" r="9"/><ellipse cx="12" cy="12" rx="4" ry="9"/><path d="M3 12h18"/>)svg"},
    {"waves", R"svg(<path d="M2.5 7c1.6-1.6 3.15-1.6 4.75 0s3.15 1.6 4.75 0 3.15-1.6 4.75 0 3.15 1.6 4.75 0"/><path d="M2.5 12c1.6-1.6 3.15-1.6 4.75 0s3.15 1.6 4.75 0 3.15-1.6 4.75 0 3.15 1.6 4.75 0"/><path d="M2.5 17c1.6-1.6 3.15-1.6 4.75 0s3.15 1.6 4.75 0 3.15-1.6 4.75 0 3.15 1.6 4.75 0"/>)svg"},
    {"network", R"svg(<rect x="3" y="3.5" width="6" height="5" rx="1"/><rect x="15" y="3.5" width="6" height="5" rx="1"/><rect x="9" y="15.5" width="6" height="5" rx="1"/><path d="M6 8.5v3h12v-3M12 11.5v4"/>)svg"},
    {"signout", R"svg(<path d="M9.5 3.5H6a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h3.5"/><path d="M9 12h11.5"/><path d="M16.5 8l4 4-4 4"/>)svg"},
    {"help", R"svg(<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.6 2.6 0 1 1 3.6 2.4c-.7.3-1.1.9-1.1 1.6v.5"/><path d="M12 17h.01"/>)svg"},
    {"mouse", R"svg(<rect x="6" y="3" width="12" height="18" rx="6"/><path d="M12 7v3.5"/>)svg"},
    {"flame", R"svg(<path d="M12 2.5c.5 3.5 6.5 6.5 6.5 12a6.5 6.5 0 0 1-13 0c0-3 1.6-4.8 3-6 .2 2 1 3.2 2 3.8C10.5 9.5 11 6 12 2.5z"/>)svg"},
    {"toolbox", R"svg(<rect x="2.5" y="9" width="19" height="11" rx="2"/><path d="M8 9V6.5A1.5 1.5 0 0 1 9.5 5h5A1.5 1.5 0 0 1 16 6.5V9"/><path d="M2.5 14h19"/><path d="M7 12.5v3M17 12.5v3"/>)svg"},
    {"bookmark", R"svg(<path d="M6.5 3.5h11a1 1 0 0 1 1 1V21L12 16.5 5.5 21V4.5a1 1 0 0 1 1-1z"/>)svg"},
}};

// The presence of %1 decides whether a logo is tinted: "discord" has both markers, while "google"
// has none and keeps its colours. In "discord" the last two subpaths are ellipses centred at (9,
// 12.6) and (15, 12.6), which the even-odd rule cuts out as holes. "google" is four arcs of radius
// 14 round (24, 24); the stroke of 8 makes a ring from 10 to 18. Its bar is 8 high, centred on y =
// 24, and ends at x = 42, the ring's outer edge, so radius, stroke and bar must change together.
const std::array<BrandRow, 2> _BRANDS{{
    {"discord",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="%1" fill-opacity="%2" fill-rule="evenodd" d=")svg"
     R"svg(M7.6 5.2C9 4.8 10.4 4.6 11 4.9l.3.7c.5-.05.9-.05 1.4 0l.3-.7c.6-.3 2-.1 3.4.3 2.2.8 3.4 1.8 4 3.1)svg"
     R"svg( 1.2 2.7 1.6 5.5 1.4 8.1-1.3 1.2-2.8 2-4.5 2.5l-1-1.6c.7-.25 1.3-.6 1.9-1-4 2-8.4 2-12.4 0 .6.4 1.2.75 1.9 1)svg"
     R"svg(l-1 1.6c-1.7-.5-3.2-1.3-4.5-2.5-.2-2.6.2-5.4 1.4-8.1.6-1.3 1.8-2.3 4-3.1z)svg"
     R"svg(M7.3 12.6a1.7 1.9 0 1 0 3.4 0 1.7 1.9 0 1 0-3.4 0z)svg"
     R"svg(M13.3 12.6a1.7 1.9 0 1 0 3.4 0 1.7 1.9 0 1 0-3.4 0z"/></svg>)svg"},
    {"google",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><g fill="none" stroke-width="8">)svg"
     R"svg(<path stroke="#EA4335" d="M34.72 15A14 14 0 0 0 13.28 15"/>)svg"
     R"svg(<path stroke="#FBBC05" d="M13.28 15A14 14 0 0 0 13.28 33"/>)svg"
     R"svg(<path stroke="#34A853" d="M13.28 33A14 14 0 0 0 34.72 33"/>)svg"
     R"svg(<path stroke="#4285F4" d="M34.72 33A14 14 0 0 0 38 24"/></g>)svg"
     R"svg(<rect fill="#4285F4" x="24" y="20" width="18" height="8"/></svg>)svg"},
}};

// Five geometric capitals, Z E L T O, with 17 to 18 unit strokes; the counter of the O is cut
// out by the even-odd rule.
const std::string_view _WORDMARK =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="337 0 657 100"><g fill="%1" fill-opacity="%2" fill-rule="evenodd">)svg"
    R"svg(<path d="M337 0H452V17L366 83H452V100H337V83L423 17H337Z"/>)svg"
    R"svg(<path d="M482 0H582V17H500V41.5H570V58.5H500V83H582V100H482Z"/>)svg"
    R"svg(<path d="M612 0H630V83H704V100H612Z"/>)svg"
    R"svg(<path d="M734 0H844V17H798V100H780V17H734Z"/>)svg"
    R"svg(<path d="M904 0H964A30 30 0 0 1 994 30V70A30 30 0 0 1 964 100H904A30 30 0 0 1 874 70V30A30 30 0 0 1 904 0Z)svg"
    R"svg(M906 17A14 14 0 0 0 892 31V69A14 14 0 0 0 906 83H962A14 14 0 0 0 976 69V31A14 14 0 0 0 962 17Z"/>)svg"
    R"svg(</g></svg>)svg";
// clang-format on

} // namespace zelto::icons
