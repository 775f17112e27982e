#include "app/liveboost_view.h"

#include "app/shared.h"
#include "app/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

// The file system's normal case: lower-cased, backslashes.
QString normal(const QString& path) {
    return QString(path).replace('/', '\\').toLower();
}

QPixmap load_picture(const QString& path) {
    QPixmap pm;
    if (path.isEmpty() || !exists(path)) return pm;
    if (auto bytes = read_bytes(path)) pm.loadFromData(*bytes);
    return pm;
}

} // namespace

QString fmt_duration(double seconds) {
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
    const QImage one = picture.toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QColor c = one.pixelColor(0, 0);
    if (c.alpha() == 0) return std::nullopt;
    int h = 0, s = 0, v = 0;
    c.getHsv(&h, &s, &v);
    return QColor::fromHsv(std::max(h, 0), std::min(255, static_cast<int>(s * 1.2)), std::clamp(v, 120, 210));
}

void paint_game_art(QPainter& p, const std::optional<Game>& game, const QRectF& rect, double radius,
                    ArtCache* cache) {
    ArtCache scratch;
    ArtCache& c = cache ? *cache : scratch;
    const std::tuple<QString, int, int> key{game ? game->key : QString(), static_cast<int>(rect.width()),
                                            static_cast<int>(rect.height())};
    if (c.key != key) {
        c.clear();
        c.key = key;
        c.icon = game && is_icon_only(*game);
        const QPixmap raw = game ? load_picture(game->cover) : QPixmap();
        if (!raw.isNull() && c.icon) {
            const int side = static_cast<int>(std::min(rect.width(), rect.height()) * 0.56);
            c.pm = raw.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            c.tint = dominant_colour(raw);
        } else if (!raw.isNull()) {
            c.pm = raw.scaled(std::get<1>(key), std::get<2>(key), Qt::KeepAspectRatioByExpanding,
                              Qt::SmoothTransformation);
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.save();
    p.setClipPath(shape);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = rect.center();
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
        p.drawPixmap(centred(), c.pm);
    } else {
        QLinearGradient tile(rect.topLeft(), rect.bottomRight());
        tile.setColorAt(0, theme::qcolor(theme::accent(), 90));
        tile.setColorAt(1, theme::CARD_2);
        p.fillPath(shape, tile);
        p.setPen(theme::TEXT);
        p.setFont(theme::font(std::max(18, static_cast<int>(rect.height() * 0.3)), 800, {.display = true}));
        const QString name = game ? display_name(*game) : QString();
        p.drawText(rect, Qt::AlignCenter, game ? name.left(1).toUpper() : QStringLiteral("?"));
    }
    p.restore();
}

} // namespace zelto
