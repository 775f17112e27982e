#pragma once
// Picture and time helpers of the Live Boost views: a session length as short text, whether a
// game's picture is only its program icon, the colour a picture reads as, and the painting of a
// game's picture (cover, icon tile or letter tile) with a cache the caller keeps.
#include "app/games.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <tuple>

class QPainter;

namespace zelto {

// The default size of cover_pixmap and the picture of one cover tile of the game picker.
inline constexpr int COVER_W = 118;
inline constexpr int COVER_H = 166;
inline constexpr int TILE_W = 116;
inline constexpr int TILE_H = 154;

// The word shown under a cover tile for each game source.
const QHash<QString, QString>& SOURCE_WORDS();
// SOURCE_WORDS' word for a source, or the source itself when the table has none.
QString source_word(const QString& source);

// Pictures larger than this are not decoded: a cover is a few hundred kilobytes, and a file
// anyone can put in place must not cost the program its memory.
inline constexpr qint64 PICTURE_LIMIT = 8 * 1024 * 1024;
// A picture file decoded at the size it is drawn: scaled while decoding (JPEG decodes at a
// fraction of its size) to cover, or fit inside, size; a null size decodes it whole. Empty for a
// missing, oversized or undecodable file. Safe on any thread.
QImage read_picture(const QString& path, const QSize& size = {},
                    Qt::AspectRatioMode mode = Qt::KeepAspectRatioByExpanding);

// "1h 05m", "3m 07s" or "42s"; negative counts as 0, fractions are cut.
QString fmt_duration(double seconds);

// The game's cover scaled to fill width by height (one side may overflow), or an empty picture.
QPixmap cover_pixmap(const std::optional<Game>& game, int width = COVER_W, int height = COVER_H);

// Paints a picture unscaled and centred in the rounded rectangle, cut to it; an empty picture
// fills the rectangle with CARD_2.
void rounded(QPainter& painter, const QPixmap& picture, const QRectF& rect, double radius = 10);

// True when the game's cover lies in COVERS (an icon cut out of the executable, not launcher art).
bool is_icon_only(const Game& game);

// The picture scaled to one pixel, its saturation raised by a fifth and its value held within 120
// to 210; nothing for an empty picture or a fully transparent pixel.
std::optional<QColor> dominant_colour(const QPixmap& picture);
std::optional<QColor> dominant_colour(const QImage& picture);

// What paint_game_art keeps between paints of one place: the picture scaled for one game key and
// one whole-pixel size. A caller handed another game clears it. A cache with an owner (the widget
// the cache is a member of) has its picture decoded on a worker thread: until it arrives the tile
// stays plain, then the owner repaints.
struct ArtCache {
    std::optional<std::tuple<QString, int, int>> key;
    bool icon = false;
    QPixmap pm;
    std::optional<QColor> tint;
    QPointer<QWidget> owner;
    bool loading = false;
    // Which fill a decoded picture belongs to, so one that arrives after the game changed is dropped.
    int generation = 0;
    void clear() {
        const QPointer<QWidget> keep = owner;
        const int next = generation + 1;
        *this = ArtCache{};
        owner = keep;
        generation = next;
    }
};

// Paints the game's picture into the rounded rectangle: its cover cut to fill it, its icon on a
// tile tinted with the icon's colour, or a letter tile ("?" for no game). Leaves the painter's state
// as it found it; without a cache every paint loads and scales afresh.
void paint_game_art(QPainter& painter, const std::optional<Game>& game, const QRectF& rect,
                    double radius = 12, ArtCache* cache = nullptr);

} // namespace zelto
