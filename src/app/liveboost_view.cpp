/*
 * Turns a game's cover file into the picture drawn on its tile, and holds the small text and
 * colour helpers around it. read_picture decodes a file, make_art fits the result to the tile and
 * takes an icon's colour, and paint_game_art keeps that result in an ArtCache and draws from it.
 * When the cache has an owner, decoding runs on a pool thread and the result is queued back to the
 * application's thread, where the cache is filled and the owner repainted. Without an owner the
 * decoding happens inside the paint call.
 */
#include "app/liveboost_view.h"

#include "app/shared.h"
#include "app/theme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

// The file system's normal case: lower-cased, backslashes.
QString normal(const QString& path) {
    // Both sides of a prefix test go through this, so C:/Covers/A.png and c:\covers\a.png count as
    // the same path.
    return QString(path).replace('/', '\\').toLower();
}

// What one cache fill needs, worked out from the file alone (so on any thread).
struct Art {
    // A QImage and not a QPixmap, because this is filled on a pool thread and pixmaps belong to
    // the UI thread.
    QImage picture;
    std::optional<QColor> tint;
};

Art make_art(const QString& cover, bool icon, int w, int h) {
    Art art;
    if (icon) {
        // An icon is small: read whole for its colour, then fitted into the tile's centre.
        const QImage raw = read_picture(cover);
        if (raw.isNull()) return art;
        // The icon takes 56% of the shorter side: on a 116 by 154 tile, 116 * 0.56 = 64.96, cut to
        // 64 pixels.
        const int side = static_cast<int>(std::min(w, h) * 0.56);
        art.picture = raw.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        art.tint = dominant_colour(raw);
        return art;
    }
    // The reader only shrinks, so a cover smaller than the tile arrives at its own size; the
    // second scaling enlarges it or evens out the last pixels.
    const QImage raw = read_picture(cover, QSize(w, h), Qt::KeepAspectRatioByExpanding);
    if (!raw.isNull())
        art.picture = raw.scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return art;
}

} // namespace

const QHash<QString, QString>& SOURCE_WORDS() {
    static const QHash<QString, QString> words{
        {"steam", "Steam"}, {"epic", "Epic Games"}, {"riot", "Riot"},           {"battlenet", "Battle.net"},
        {"ea", "EA app"},   {"xbox", "Xbox app"},   {"manual", "Added by you"}, {"windows", "On this PC"}};
    return words;
}

QString source_word(const QString& source) {
    return SOURCE_WORDS().value(source, source);
}

QImage read_picture(const QString& path, const QSize& size, Qt::AspectRatioMode mode) {
    if (path.isEmpty()) return {};
    const QString host = host_path(path);
    const QFileInfo info(host);
    // The size is checked before a reader opens the file, so an oversized picture costs no
    // decoding.
    if (!info.isFile() || info.size() > PICTURE_LIMIT) return {};
    QImageReader reader(host);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Without a wanted size, or when the format can't tell its size up front, the picture is
    // decoded whole. A 600 by 900 cover wanted at 116 by 154 expands to 116 by 174, which is what
    // the decoder is asked for.
    if (size.isValid() && full.isValid()) {
        const QSize wanted = full.scaled(size, mode);
        // Only ever smaller: a picture is never decoded larger than it is.
        if (wanted.width() < full.width() && wanted.height() < full.height()) reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    return image;
}

QString fmt_duration(double seconds) {
    // Fractions are cut before the split, and seconds are dropped once there are hours: 3725.9
    // becomes 3725, so h is 1, m is 2 and the text is "1h 02m".
    const long long s = static_cast<long long>(std::max(seconds, 0.0));
    const long long h = s / 3600, m = s % 3600 / 60, rest = s % 60;
    if (h) return QStringLiteral("%1h %2m").arg(h).arg(m, 2, 10, QLatin1Char('0'));
    if (m) return QStringLiteral("%1m %2s").arg(m).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1s").arg(rest);
}

bool is_icon_only(const Game& game) {
    return !game.cover.isEmpty() && normal(game.cover).startsWith(normal(COVERS()));
}

std::optional<QColor> dominant_colour(const QPixmap& picture) {
    if (picture.isNull()) return std::nullopt;
    return dominant_colour(picture.toImage());
}

std::optional<QColor> dominant_colour(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    // Smooth scaling to a single pixel blends the whole picture into one average colour; the
    // aspect ratio must be ignored to reach exactly 1 by 1.
    const QImage one = picture.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QColor c = one.pixelColor(0, 0);
    if (c.alpha() == 0) return std::nullopt;
    int h = 0, s = 0, v = 0;
    c.getHsv(&h, &s, &v);
    // Grey has no hue and getHsv reports -1, which fromHsv doesn't accept, so it becomes 0; its
    // saturation of 0 keeps it grey. A saturation of 230 would grow to 276 and is held at 255, and
    // a value of 40 is lifted to 120.
    return QColor::fromHsv(std::max(h, 0), std::min(255, static_cast<int>(s * 1.2)), std::clamp(v, 120, 210));
}

void paint_game_art(QPainter& p, const std::optional<Game>& game, const QRectF& rect, double radius,
                    ArtCache* cache) {
    // The scratch cache has no owner, so a call without a cache decodes at once and draws in the
    // same paint.
    ArtCache scratch;
    ArtCache& c = cache ? *cache : scratch;
    const std::tuple<QString, int, int> key{game ? game->key : QString(), static_cast<int>(rect.width()),
                                            static_cast<int>(rect.height())};
    // The stored key is optional and starts empty, so the first paint fills the cache even for no
    // game, whose key text is empty. Sizes are cut to whole pixels, so a change within one pixel
    // doesn't load again.
    if (c.key != key) {
        // Clearing also raises the generation, so it must come before the generation is copied for
        // the worker below.
        c.clear();
        c.key = key;
        c.icon = game && is_icon_only(*game);
        const QString cover = game ? game->cover : QString();
        const int w = std::get<1>(key), h = std::get<2>(key);
        if (!cover.isEmpty() && c.owner && w > 0 && h > 0) {
            // Decoded on a worker thread at the size drawn; the owner repaints when it is there.
            c.loading = true;
            QPointer<QWidget> owner = c.owner;
            // A bare pointer into the owner: it may be followed only on the UI thread, after the
            // owner is known to be alive.
            ArtCache* target = &c;
            const int generation = c.generation;
            const bool icon = c.icon;
            QThreadPool::globalInstance()->start([owner, target, generation, key, cover, icon, w, h] {
                Art art = make_art(cover, icon, w, h);
                QCoreApplication* app = QCoreApplication::instance();
                if (!app) return;
                QMetaObject::invokeMethod(
                    app,
                    [owner, target, generation, key, art = std::move(art)] {
                        // On the UI thread: the cache lives in its owner, so a gone owner means
                        // a gone cache.
                        if (!owner) return;
                        // The key alone isn't enough: after a switch from one game to another and
                        // back it matches again, while the generation shows that the result
                        // belongs to an earlier fill.
                        if (target->generation != generation || target->key != key) return;
                        target->loading = false;
                        target->pm = QPixmap::fromImage(art.picture);
                        target->tint = art.tint;
                        // The repaint finds the same key with loading off and draws the stored
                        // picture, or the letter tile when decoding gave nothing.
                        owner->update();
                    },
                    Qt::QueuedConnection);
            });
        } else if (!cover.isEmpty()) {
            const Art art = make_art(cover, c.icon, w, h);
            c.pm = QPixmap::fromImage(art.picture);
            c.tint = art.tint;
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.save();
    p.setClipPath(shape);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = rect.center();
    if (c.loading) {
        // Until the picture arrives: the plain tile it will be drawn on.
        p.fillPath(shape, theme::CARD_2);
        // This early way out needs its own restore, or the clip would stay on the caller's
        // painter.
        p.restore();
        return;
    }
    const auto centred = [&] {
        return QPointF(centre.x() - c.pm.width() / 2.0, centre.y() - c.pm.height() / 2.0);
    };
    if (c.icon && !c.pm.isNull()) {
        const QColor tint = c.tint.value_or(theme::accent());
        QLinearGradient tile(rect.topLeft(), rect.bottomRight());
        tile.setColorAt(0, theme::qcolor(tint, 150));
        tile.setColorAt(1, theme::qcolor(theme::CARD_2, 255));
        p.fillPath(shape, tile);
        QRadialGradient glow(centre, rect.width() * 0.55);
        glow.setColorAt(0, theme::qcolor(tint, 110));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect, glow);
        p.drawPixmap(centred(), c.pm);
    } else if (!c.pm.isNull()) {
        // The picture covers the tile and the clip cuts the rest: at 116 by 174 on a height of
        // 154, ten pixels go at the top and ten at the bottom.
        p.drawPixmap(centred(), c.pm);
    } else {
        QLinearGradient tile(rect.topLeft(), rect.bottomRight());
        tile.setColorAt(0, theme::qcolor(theme::accent(), 90));
        tile.setColorAt(1, theme::CARD_2);
        p.fillPath(shape, tile);
        p.setPen(theme::TEXT);
        // The letter is 30% of the tile's height, 46 for a height of 154, and never below 18.
        p.setFont(theme::font(std::max(18, static_cast<int>(rect.height() * 0.3)), 800, {.display = true}));
        const QString name = game ? display_name(*game) : QString();
        p.drawText(rect, Qt::AlignCenter, game ? name.left(1).toUpper() : QStringLiteral("?"));
    }
    p.restore();
}

QPixmap cover_pixmap(const std::optional<Game>& game, int width, int height) {
    // Nothing is cached here: each call with a cover and a positive size reads the file again.
    if (!game || game->cover.isEmpty() || width <= 0 || height <= 0) return {};
    const QImage raw = read_picture(game->cover, QSize(width, height), Qt::KeepAspectRatioByExpanding);
    if (raw.isNull()) return {};
    return QPixmap::fromImage(
        raw.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
}

void rounded(QPainter& p, const QPixmap& picture, const QRectF& rect, double radius) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.save();
    p.setClipPath(shape);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (picture.isNull()) {
        p.fillPath(shape, theme::CARD_2);
    } else {
        const QPointF c = rect.center();
        p.drawPixmap(QPointF(c.x() - picture.width() / 2.0, c.y() - picture.height() / 2.0), picture);
    }
    p.restore();
}

} // namespace zelto
