/*
 * Draws the Live Boost tile: a card with a state chip, a banner with the chosen game's art and
 * facts, a line of explanation and a button to the full page. Everything that changes on it goes
 * through LiveBoostCard::_render, which the controller's changed signal, the clock, set_games and
 * showEvent all lead to. It picks the game from the library cache, works out status, mode and last
 * session, and hands them to GameBanner::set, which prepares the art for paintEvent. The clock
 * runs only during an active session. Without a controller, the tile shows the Off state.
 */
#include "app/pages/liveboost_tile.h"

#include "app/config.h"
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/main/context.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"

#include <QDateTime>
#include <QShowEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

namespace zelto {

using namespace theme;

namespace {

// The status counts whole minutes, so a tick every 30 seconds keeps the shown figure at most about
// half a minute behind.
constexpr int CLOCK_MS = 30000;
constexpr double FACT_W = 112, FACT_H = 44, FACT_GAP = 8;

// The accent is left open here and filled in by _render, so each render uses the accent of that
// moment.
struct StateText {
    QString chip;
    std::optional<QColor> colour; // nothing: the accent
    QString blurb;
};

// Off is the fallback: any state other than ACTIVE and ARMED gets its texts. dot_colour sorts the
// states the same way, and the two have to change together so that the chip and the banner's dot
// agree.
StateText state_text(const QString& state) {
    if (state == ACTIVE)
        return {
            QStringLiteral("Active"), GREEN,
            QStringLiteral("Your game has the whole PC right now. Everything goes back when you close it.")};
    if (state == ARMED)
        return {QStringLiteral("Armed"), std::nullopt,
                QStringLiteral("Zelto is watching from the tray. You can close this window.")};
    return {
        QStringLiteral("Off"), TEXT_3,
        QStringLiteral("Your game gets the whole PC while it runs. Everything goes back when you close it.")};
}

QColor dot_colour(const QString& state) {
    if (state == ACTIVE) return GREEN;
    if (state == ARMED) return accent();
    return TEXT_3;
}

// The cover decoded small: enough for its colour and the blurred backdrop.
QPixmap load_cover(const QString& path) {
    return QPixmap::fromImage(read_picture(path, QSize(160, 160), Qt::KeepAspectRatio));
}

} // namespace

// ---- GameBanner ---------------------------------------------------------------------------------

GameBanner::GameBanner(QWidget* parent) : QWidget(parent) {
    m_art.owner = this;
    setMinimumHeight(150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void GameBanner::set(const std::optional<Game>& game, const QString& status, const QString& state,
                     const Facts& facts) {
    // Every record handed in is a fresh read of the library, so only "no game" twice keeps the art.
    if (game || m_game) {
        ++m_preparations;
        m_art.clear();
        const QPixmap cover = game ? load_cover(game->cover) : QPixmap();
        m_tint = dominant_colour(cover);
        // The null test also guards the dereference, since a cover can be non-null only when there
        // is a game. The copy of 40 by 26 pixels is stretched over the whole banner in paintEvent,
        // and that enlargement is what blurs it.
        m_background = cover.isNull() || is_icon_only(*game)
                           ? QPixmap()
                           : cover.scaled(40, 26, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_game = game;
    m_status = status;
    m_state = state;
    m_facts = facts;
    update();
}

// The cover keeps 16 pixels free above and below, grows to at most 150 high and is 0.74 times as
// wide as high. In a banner 150 high, the half-pixel insets leave 149, so the cover is 117 high
// and about 86.6 wide.
QRectF GameBanner::cover_rect() const {
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double h = std::min(r.height() - 32, 150.0);
    return QRectF(r.left() + 16, r.center().y() - h / 2, 0.74 * h, h);
}

int GameBanner::shown_facts() const {
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double x0 = cover_rect().right() + 18;
    int n = 0;
    for (qsizetype i = 0; i < m_facts.size(); ++i) {
        const double left = x0 + static_cast<double>(i) * (FACT_W + FACT_GAP);
        // The first fact counts whatever the width; each further one needs its whole box plus a
        // margin of 16. In a banner 150 high, the second box runs from about 241 to 353, so it
        // appears from a width of 370.
        if (i > 0 && left + FACT_W > r.right() - 16) break;
        ++n;
    }
    return n;
}

void GameBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 12, 12);
    p.fillPath(shape, CARD_2);

    // The clip keeps the backdrop, the glow and the scrim inside the rounded corners. It has to
    // end before the outline is drawn, because half of that line's width lies outside the shape.
    p.save();
    p.setClipPath(shape);
    if (!m_background.isNull()) {
        p.setOpacity(0.55);
        p.drawPixmap(rect(), m_background);
        p.setOpacity(1.0);
    }
    QRadialGradient light(QPointF(width() * 0.15, height() / 2.0), width() * 0.75);
    // Without a colour from the cover, the glow takes the accent. The outer stop is the same
    // colour at zero opacity, so the glow fades out without changing hue.
    const QColor tint = m_tint.value_or(accent());
    light.setColorAt(0, qcolor(tint, 70));
    light.setColorAt(1, qcolor(tint, 0));
    p.fillRect(rect(), light);
    QLinearGradient scrim(0, 0, width(), 0);
    scrim.setColorAt(0, qcolor(CARD_2, 120));
    scrim.setColorAt(1, qcolor(CARD_2, 225));
    p.fillRect(rect(), scrim);
    p.restore();

    p.setPen(QPen(qcolor(Qt::white, 22), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const QRectF cover = cover_rect();
    paint_game_art(p, m_game, cover, 10, &m_art);
    p.setPen(QPen(qcolor(Qt::white, 40), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cover, 10, 10);

    // The same 18-pixel offset is used in shown_facts and has to stay equal, or the count of facts
    // would not fit the boxes drawn from x.
    const double x = cover.right() + 18;
    const double w = r.right() - x - 16;
    const double top = cover.top() + 2;

    const QFont name_font = theme::font(19, 800, {.display = true});
    p.setFont(name_font);
    p.setPen(TEXT);
    const QString name = m_game ? display_name(*m_game) : QStringLiteral("No game yet");
    p.drawText(QRectF(x, top, w, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(name_font).elidedText(name, Qt::ElideRight, static_cast<int>(std::max(w, 0.0))));

    p.setPen(Qt::NoPen);
    p.setBrush(dot_colour(m_state));
    p.drawEllipse(QPointF(x + 4, top + 42), 3.5, 3.5);

    p.setFont(theme::font(12, 500));
    p.setPen(TEXT_2);
    p.drawText(QRectF(x + 14, top + 32, w - 14, 20), Qt::AlignLeft | Qt::AlignVCenter, m_status);

    // The boxes are 44 high and end 2 pixels above the cover's bottom. With a cover 117 high they
    // begin 71 below its top, while the status line ends at 54, so the two rows stay apart.
    const double y = cover.bottom() - 46;
    const int shown = shown_facts();
    for (int i = 0; i < shown; ++i) {
        const QRectF box(x + i * (FACT_W + FACT_GAP), y, FACT_W, FACT_H);
        p.setPen(QPen(qcolor(Qt::white, 22), 1));
        p.setBrush(qcolor(Qt::white, 14));
        p.drawRoundedRect(box, 9, 9);
        const QRectF inner = box.adjusted(11, 0, -5, 0);
        p.setPen(TEXT);
        p.setFont(theme::font(13.5, 700, {.display = true}));
        p.drawText(QRectF(inner.left(), box.top() + 5, FACT_W - 16, 19), Qt::AlignLeft | Qt::AlignVCenter,
                   m_facts[i].first);
        p.setPen(TEXT_3);
        p.setFont(theme::font(10, 500));
        p.drawText(QRectF(inner.left(), box.top() + 24, FACT_W - 16, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   m_facts[i].second);
    }
}

// ---- LiveBoostCard ------------------------------------------------------------------------------

namespace {

CardOptions tile_options() {
    CardOptions o;
    o.radius = 10;
    o.padding = QMargins(18, 14, 18, 16);
    o.spacing = 12;
    o.glow = accent();
    o.glow_at = QStringLiteral("tr");
    o.glow_alpha = 44;
    return o;
}

} // namespace

LiveBoostCard::LiveBoostCard(Context* ctx, QWidget* parent)
    : Card(parent, tile_options()), clock(new QTimer(this)), m_ctx(ctx) {
    clock->setInterval(CLOCK_MS);
    // The minutes played move on without any changed signal, so the tick asks for a snapshot
    // itself.
    connect(clock, &QTimer::timeout, this, [this] {
        if (m_ctx->liveboost) _render(m_ctx->liveboost->snapshot());
    });

    QHBoxLayout* header = section_title(QStringLiteral("Live Boost"), QStringLiteral("gamepad"));
    chip = new Chip(QStringLiteral("Off"), TEXT_3, nullptr, {.dot = true, .px = 10, .height = 22});
    header->addWidget(chip);
    body()->addLayout(header);

    banner = new GameBanner;
    body()->addWidget(banner, 1);

    blurb = label({}, 11.5, TEXT_3, 400, {.wrap = true});
    body()->addWidget(blurb);

    button = new GradientButton(QStringLiteral("Open Live Boost"), QStringLiteral("gamepad"), nullptr,
                                {.height = 42, .px = 13});
    connect(button, &QPushButton::clicked, this, [this] { m_ctx->go(QStringLiteral("liveboost")); });
    body()->addWidget(button);

    // The first render comes last because it writes to the chip, the banner and the blurb, which
    // must exist by then. The queued connection runs later renders from the event loop and not
    // inside the code that emits changed.
    if (m_ctx->liveboost) {
        connect(m_ctx->liveboost, &LiveBoost::changed, this, &LiveBoostCard::_render, Qt::QueuedConnection);
        _render(m_ctx->liveboost->snapshot());
    } else {
        _render(QJsonObject{});
    }
}

// The array is ignored: the call is only a cue to render again, and _chosen reads the games from
// the library cache. New games therefore show only if the cache was written before this call.
void LiveBoostCard::set_games(const QJsonArray&) {
    _render(m_ctx->liveboost ? m_ctx->liveboost->snapshot() : QJsonObject{});
}

// A spontaneous show comes from the window system, as when a minimised window is restored, and
// does not trigger a render.
void LiveBoostCard::showEvent(QShowEvent* event) {
    Card::showEvent(event);
    // The Live Boost page scans the library and writes its cache while this tile is out of view;
    // coming back into view, the tile shows the game that cache holds now.
    if (!event->spontaneous()) _render(m_ctx->liveboost ? m_ctx->liveboost->snapshot() : QJsonObject{});
}

// The saved choice may be a game's key or its exe name in any letter case, and the first cached
// game that matches either one wins. A choice no longer in the cache falls through to the first
// popular game, then to the first other one; an empty cache gives no game.
std::optional<Game> LiveBoostCard::_chosen() const {
    const QList<Game> cache = load_cache();
    const QString wanted = json_text(m_ctx->settings.get(QStringLiteral("liveboost_game")));
    if (!wanted.isEmpty())
        for (const Game& g : cache)
            if (g.key == wanted || g.exe_name.compare(wanted, Qt::CaseInsensitive) == 0) return g;
    const Curated groups = curate(cache);
    if (!groups.popular.isEmpty()) return groups.popular.first();
    if (!groups.other.isEmpty()) return groups.other.first();
    return std::nullopt;
}

void LiveBoostCard::_render(const QJsonObject& snapshot) {
    const QString state = snapshot.value(QStringLiteral("state")).toString(OFF);
    const std::optional<Game> game = _chosen();
    QList<QJsonObject> history;
    if (game && m_ctx->liveboost) {
        try {
            history = m_ctx->liveboost->history(50, game->exe_name);
        } catch (const std::exception&) {
            history.clear(); // an unreadable history shows as no last session
        }
    }

    const StateText text = state_text(state);
    QString status;
    if (state == ACTIVE) {
        // Starting a running timer restarts its interval, so a render in between pushes the next
        // tick back; that render has already brought the minutes up to date.
        clock->start();
        const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        const QJsonValue since = snapshot.value(QStringLiteral("since"));
        // A start time ahead of this PC's clock counts as just now.
        const double elapsed = std::max(0.0, now - (since.isDouble() ? since.toDouble() : now));
        // Rounded down: 125 seconds give 2 minutes, while 59 give 0 and read as just started. A
        // missing start time counts as now and also gives 0.
        const auto minutes = static_cast<long long>(std::floor(elapsed / 60));
        status = minutes ? QStringLiteral("Playing for %1 min").arg(minutes) : QStringLiteral("Just started");
    } else {
        clock->stop();
        status = state == ARMED ? QStringLiteral("Waiting for the game to start")
                 : game         ? QStringLiteral("Ready to arm")
                                : QStringLiteral("No game found yet");
    }
    chip->set(text.chip, text.colour.value_or(accent()));
    blurb->setText(text.blurb);
    set_glow(accent(), 44);

    // Without a game or a controller the choices stay empty: each action then counts by its
    // default and the mode reads as balanced. In a profile that lacks some actions, those also
    // count by their default.
    const QHash<QString, bool> choices =
        game && m_ctx->liveboost ? m_ctx->liveboost->profile(*game) : QHash<QString, bool>{};
    int on = 0;
    for (const Action* a : ACTIONS())
        on += choices.value(a->id, a->default_on) ? 1 : 0;
    const QString mode = choices.isEmpty() ? QStringLiteral("balanced") : mode_of(choices);
    const QString mode_name = MODES().contains(mode) ? MODES().value(mode).name : QStringLiteral("Custom");
    // The history comes newest first, so its first row is the last session.
    const QString last = history.isEmpty()
                             ? QStringLiteral("--")
                             : fmt_duration(history.first().value(QStringLiteral("seconds")).toDouble(0));
    banner->set(game, status, state,
                {{mode_name, QStringLiteral("mode, %1 of %2 on").arg(on).arg(ACTIONS().size())},
                 {last, QStringLiteral("last session")}});
}

} // namespace zelto
