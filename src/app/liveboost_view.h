#pragma once
// Picture and time helpers of the Live Boost views: a session length as short text, whether a
// game's picture is only its program icon, the colour a picture reads as, and the painting of a
// game's picture (cover, icon tile or letter tile) with a cache the caller keeps.
#include "app/games.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <optional>
#include <tuple>

class QPainter;

namespace zelto {

// "1h 05m", "3m 07s" or "42s"; negative counts as 0, fractions are cut.
QString fmt_duration(double seconds);

// True when the game's cover lies in COVERS (an icon cut out of the executable, not launcher art).
bool is_icon_only(const Game& game);

// The picture scaled to one pixel, its saturation raised by a fifth and its value held within 120
// to 210; nothing for an empty picture or a fully transparent pixel.
std::optional<QColor> dominant_colour(const QPixmap& picture);

// What paint_game_art keeps between paints of one place: the picture scaled for one game key and
// one whole-pixel size. A caller handed another game clears it.
struct ArtCache {
    std::optional<std::tuple<QString, int, int>> key;
    bool icon = false;
    QPixmap pm;
    std::optional<QColor> tint;
    void clear() { *this = ArtCache{}; }
};

// Paints the game's picture into the rounded rectangle: its cover cut to fill it, its icon on a
// tile tinted with the icon's colour, or a letter tile ("?" for no game). Leaves the painter's state
// as it found it; without a cache every paint loads and scales afresh.
void paint_game_art(QPainter& painter, const std::optional<Game>& game, const QRectF& rect,
                    double radius = 12, ArtCache* cache = nullptr);

} // namespace zelto
