/*
 * Paints the top card and its parts from data pushed in by the owner: set_game, set_ready,
 * set_history and set_state each refresh their own share of it. The card changes nothing in Live
 * Boost itself. A click on its button emits armed or stopped, and the look follows when the next
 * snapshot arrives through set_state. That snapshot's state also picks the right-hand panel and is
 * handed on to StatusRing. Two timers repaint the ring: its own moves the animation phase, and the
 * card's one-second clock keeps the session time current.
 */
#include "app/pages/liveboost/hero.h"

#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/main/context.h"
#include "app/theme.h"
#include "app/widgets/controls.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelto::live {

using namespace zelto::theme;

// ---- StatusRing ---------------------------------------------------------------------------------

StatusRing::StatusRing(int size, QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(size, size);
    // A tick every 40 ms with a phase step of 0.04 makes 25 ticks for one turn, so the animation
    // repeats about once a second.
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, &StatusRing::tick);
}

// Brings the timer in line with the state. A running timer is left alone, because start() would
// begin its interval anew and snapshots arriving in quick succession could hold back the next
// tick.
void StatusRing::sync_timer() {
    if (m_state == OFF || !MOTION)
        m_timer->stop();
    else if (!m_timer->isActive())
        m_timer->start();
}

void StatusRing::set_state(const QString& state, std::optional<double> since) {
    // The state has to be stored before sync_timer, which decides from m_state. The since value is
    // in seconds since the epoch, the unit big_text subtracts it in.
    m_state = state;
    m_since = since;
    sync_timer();
    update();
}

void StatusRing::tick() {
    // set_state can start the timer while the ring is hidden, so a tick may come with nothing to
    // draw. The phase then stays where it was.
    if (!isVisible()) return;
    // The remainder keeps the phase from 0 up to but not including 1, the range pulse and the
    // gradient angle in paintEvent are worked out for.
    m_phase = std::fmod(m_phase + 0.04, 1.0);
    update();
}

void StatusRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // hideEvent stopped the timer whatever the state was, so a ring that comes back while armed or
    // active has to start it again here.
    if (m_state != OFF && MOTION && !m_timer->isActive()) m_timer->start();
}

void StatusRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

// A sine over the phase, moved into 0 to 1: phase 0 gives 0.5, 0.25 gives 1 and 0.75 gives 0.
// Outside the armed state it is a constant 1, so the halo holds its full strength.
double StatusRing::pulse() const {
    return m_state == ARMED ? 0.5 + 0.5 * std::sin(2 * std::numbers::pi * m_phase) : 1.0;
}

// Runs from 26 to 68 with the pulse. At phase 0 while armed it is 26 + 42 * 0.5 = 47; while active
// it stays at 68.
int StatusRing::halo_alpha() const {
    return static_cast<int>(26 + 42 * pulse());
}

QString StatusRing::big_text() const {
    if (m_state == ACTIVE) {
        const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        // Without a start time the start counts as now, so the clock shows a length of zero rather
        // than the time since the epoch.
        return fmt_duration(now - m_since.value_or(now));
    }
    return m_state == ARMED ? QStringLiteral("Armed") : QStringLiteral("Off");
}

QString StatusRing::small_text() const {
    if (m_state == ACTIVE) return QStringLiteral("in this session");
    return m_state == ARMED ? QStringLiteral("waiting for the game") : QStringLiteral("not watching");
}

// Up to six characters get the large size and longer texts the smaller one, so a growing session
// clock still fits inside the ring. "Armed" has five and is set at 30.
int StatusRing::big_px() const {
    return big_text().size() < 7 ? 30 : 24;
}

void StatusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for half of the 9 pixel stroke and for part of the halo. A ring of
    // size 170 gets a circle 146 wide.
    const QRectF r = QRectF(rect()).adjusted(12, 12, -12, -12);
    const QPointF c = r.center();
    const bool off = m_state != ARMED && m_state != ACTIVE;
    const QColor colour = off ? TEXT_4 : m_state == ARMED ? accent() : GREEN;
    if (!off) {
        // More than half the width, so the glow shows outside the ring: for a 146 wide circle it
        // reaches 90.5 from the centre, against a ring radius of 73.
        const double radius = 0.62 * r.width();
        QRadialGradient halo(c, radius);
        halo.setColorAt(0, qcolor(colour, halo_alpha()));
        halo.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(c, radius, radius);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(TRACK, 9));
    p.drawEllipse(r);
    if (!off) {
        // Conical gradients count degrees anticlockwise from three o'clock, so 90 is the top.
        // Subtracting the phase turns the shading clockwise: at phase 0.25 it starts at 0, on the
        // right. The first and last stops share a colour, which hides the seam.
        QConicalGradient sweep(c, m_state == ARMED ? 90 - 360 * m_phase : 90);
        sweep.setColorAt(0, colour);
        sweep.setColorAt(0.5, qcolor(colour, 40));
        sweep.setColorAt(1, colour);
        QPen pen(QBrush(sweep), 9);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const int span = m_state == ARMED ? 300 : 360;
        // drawArc takes sixteenths of a degree, and a negative span runs clockwise from the top.
        // While armed the arc covers 300 degrees and leaves a gap of 60; the arc stays in place
        // and just its shading turns.
        p.drawArc(r, 90 * 16, -span * 16);
    }
    p.setPen(off ? TEXT_3 : TEXT);
    p.setFont(num_font(big_px(), 700));
    // The two text boxes meet 6 pixels below the centre: this one covers -30 to +6 and the small
    // line takes the 20 pixels after it.
    p.drawText(QRectF(r.left(), c.y() - 30, r.width(), 36), Qt::AlignCenter, big_text());
    p.setPen(TEXT_3);
    p.setFont(theme::font(11.5, 500));
    p.drawText(QRectF(r.left(), c.y() + 6, r.width(), 20), Qt::AlignCenter, small_text());
}

// ---- small parts --------------------------------------------------------------------------------

HeroStat::HeroStat(const QString& caption_text, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 9, 14, 9);
    col->setSpacing(1);
    // The dashes stay until HeroCard first writes a figure through set_ready or set_history.
    value = label(QStringLiteral("--"), 15, TEXT, 700,
                  {.display = true, .format = Qt::PlainText, .parent = this});
    caption = label(caption_text, 10.5, TEXT_3, 500, {.format = Qt::PlainText, .parent = this});
    col->addWidget(value);
    col->addWidget(caption);
}

void HeroStat::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    p.setBrush(QColor(255, 255, 255, 12));
    // A 1 pixel pen is centred on its path, so the half pixel inset puts the outline on whole
    // pixels and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

namespace {

struct HowStep {
    const char* title;
    const char* line;
};
constexpr HowStep STEPS[] = {
    {"Arm it", "One click. Zelto waits in the tray."},
    {"Play", "The moment the game starts, it gets the PC."},
    {"Close the game", "Every change goes back by itself."},
};

// Builds the badge's style from the accent of the moment, so it must be called again when the
// accent changes. Alpha 90 is written as 5a in front of the colour digits, the #AARRGGBB order of
// HexArgb. A radius of 13 on a 26 pixel label makes a circle.
QString badge_style() {
    const QColor a = accent();
    return QStringLiteral("QLabel{color:#FFFFFF;background:%1;border:1px solid %2;border-radius:13px;}")
        .arg(qcolor(a, 90).name(QColor::HexArgb), a.name(QColor::HexRgb));
}

} // namespace

HowItWorks::HowItWorks(QWidget* parent) : QWidget(parent) {
    setFixedWidth(250);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(12);
    col->addWidget(label(QStringLiteral("HOW IT WORKS"), 10, TEXT_4, 700, {.spacing = 1.0, .parent = this}));
    int n = 1;
    for (const HowStep& step : STEPS) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* badge = new QLabel(QString::number(n++), this);
        badge->setFixedSize(26, 26);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFont(theme::font(12, 700, {.display = true}));
        badge->setStyleSheet(badge_style());
        // The hook holds a guarded pointer instead of the bare label, so a call that comes after
        // the badge is gone does nothing.
        QPointer<QLabel> guard(badge);
        set_restyle_hook(badge, [guard] {
            if (guard) guard->setStyleSheet(badge_style());
        });
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(label(QString::fromUtf8(step.title), 12.5, TEXT, 600, {.parent = this}));
        text->addWidget(label(QString::fromUtf8(step.line), 11, TEXT_3, 400, {.wrap = true, .parent = this}));
        row->addLayout(text, 1);
        col->addLayout(row);
    }
    col->addStretch(1);
}

void HowItWorks::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

CoverArt::CoverArt(QWidget* parent) : QWidget(parent) {
    setFixedSize(136, 182);
    m_cache.owner = this;
}

// The cache is cleared together with the change of game, otherwise the next paint could reuse art
// prepared for the one before.
void CoverArt::set_game(const std::optional<Game>& game) {
    m_game = game;
    m_cache.clear();
    update();
}

void CoverArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    paint_game_art(p, m_game, r, 14, &m_cache);
    // The outline goes on after the art and along the same rounded rectangle, so it lies over the
    // picture's edge.
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 14, 14);
}

// ---- HeroCard -----------------------------------------------------------------------------------

HeroCard::HeroCard(Context* ctx, QWidget* parent)
    : Card(parent, {.radius = 12, .padding = QMargins(0, 0, 0, 0), .spacing = 0}), ctx(ctx),
      m_clock(new QTimer(this)) {
    m_clock->setInterval(1000);
    auto* inner = new QHBoxLayout;
    inner->setContentsMargins(28, 26, 30, 26);
    inner->setSpacing(26);
    body()->addLayout(inner);

    // Each part is made on the card: one moved onto it later would have its style worked out again.
    picture = new CoverArt(this);
    inner->addWidget(picture, 0, Qt::AlignVCenter);

    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chip = new Chip(QStringLiteral("Off"), TEXT_3, this, {.dot = true, .px = 10, .height = 22});
    watch = label({}, 11, TEXT_3, 500, {.format = Qt::PlainText, .parent = this});
    chips->addWidget(chip);
    chips->addWidget(watch, 1);
    col->addLayout(chips);
    title = label(QStringLiteral("No game picked yet"), 30, TEXT, 800,
                  {.display = true, .wrap = true, .format = Qt::PlainText, .parent = this});
    col->addWidget(title);
    sub = label(QStringLiteral("Pick a mode below, then arm it. Zelto takes it from there."), 12.5, TEXT_2,
                400, {.wrap = true, .format = Qt::PlainText, .parent = this});
    col->addWidget(sub);
    col->addSpacing(6);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(10);
    changes_on = new HeroStat(QStringLiteral("changes on"), this);
    last_session = new HeroStat(QStringLiteral("last session"), this);
    sessions = new HeroStat(QStringLiteral("sessions"), this);
    figures->addWidget(changes_on);
    figures->addWidget(last_session);
    figures->addWidget(sessions);
    figures->addStretch(1);
    col->addLayout(figures);
    col->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    button = new GradientButton(QStringLiteral("Arm Live Boost"), QStringLiteral("gamepad"), this,
                                {.height = 46, .px = 14});
    button->setMinimumWidth(200);
    // One button serves both directions, so the state is read at the moment of the click. Armed
    // and active both lead to stopped.
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_state != OFF)
            emit stopped();
        else
            emit armed();
    });
    ready = label({}, 11.5, TEXT_3, 500, {.wrap = true, .format = Qt::PlainText, .parent = this});
    buttons->addWidget(button);
    buttons->addWidget(ready, 1);
    col->addLayout(buttons);
    inner->addLayout(col, 1);

    side = new QStackedWidget(this);
    side->setFixedWidth(250);
    // The order of the pages matters: set_state selects 0 for the steps and 1 for the ring.
    how = new HowItWorks(side);
    side->addWidget(how);
    auto* ring_box = new QWidget(side);
    auto* ring_row = new QHBoxLayout(ring_box);
    ring_row->setContentsMargins(40, 0, 40, 0);
    // 170 plus the two side margins of 40 fills the column's fixed width of 250 exactly, so
    // changing one of these numbers means changing the others.
    ring = new StatusRing(170, ring_box);
    ring_row->addWidget(ring, 0, Qt::AlignCenter);
    side->addWidget(ring_box);
    inner->addWidget(side, 0, Qt::AlignVCenter);

    // The clock runs just while a session is active. The ring works out its text at paint time, so
    // a plain repaint is enough to move the time on.
    connect(m_clock, &QTimer::timeout, ring, qOverload<>(&QWidget::update));
}

// With a total of 0 the figure stays at dashes and the warning is not shown; 5 of 14 reads "5 of
// 14"; 0 of 14 gives the warning. A mode key that MODES does not hold is called Custom.
void HeroCard::set_ready(int on, int total, const QString& mode) {
    changes_on->value->setText(total ? QStringLiteral("%1 of %2").arg(on).arg(total) : QStringLiteral("--"));
    const QString name = MODES().contains(mode) ? MODES().value(mode).name : QStringLiteral("Custom");
    ready->setText(total && !on
                       ? QStringLiteral("Nothing is switched on below, so arming would change nothing.")
                       : name + QStringLiteral(" mode. Everything goes back when you close the game."));
}

// The first row is shown as the last session, so the rows must come newest first. A row without
// seconds counts as 0.
void HeroCard::set_history(const QList<QJsonObject>& rows) {
    sessions->value->setText(QString::number(rows.size()));
    last_session->value->setText(
        rows.isEmpty() ? QStringLiteral("--")
                       : fmt_duration(rows.first().value(QStringLiteral("seconds")).toDouble(0)));
}

void HeroCard::set_game(const std::optional<Game>& game) {
    m_game = game;
    picture->set_game(game);
    // Both backgrounds are dropped first, so at most one is set afterwards: a colour for a game
    // that has just an icon, a cover for other games. With neither, paintEvent leaves the plain
    // card and the accent glow.
    m_tint.reset();
    m_backdrop = QPixmap();
    if (game && is_icon_only(*game)) {
        m_tint = dominant_colour(read_picture(game->cover));
    } else if (game) {
        m_backdrop = cover_pixmap(game, 900, 520);
    }
    m_small = QPixmap();
    m_small_of = 0;
    title->setText(game ? display_name(*game) : QStringLiteral("No game picked yet"));
    update();
}

void HeroCard::set_state(const QJsonObject& snap) {
    // A snapshot without a state counts as off, which makes an empty object valid input.
    m_state = snap.value(QStringLiteral("state")).toString(OFF);
    const QJsonValue since = snap.value(QStringLiteral("since"));
    // A since value that is not a number becomes no start time, and the ring then counts from
    // zero.
    ring->set_state(m_state, since.isDouble() ? std::optional<double>(since.toDouble()) : std::nullopt);
    side->setCurrentIndex(m_state == OFF ? 0 : 1);
    if (m_state == ACTIVE) {
        m_clock->start();
        chip->set(QStringLiteral("Active"), GREEN);
        sub->setText(
            QStringLiteral("Your game has the whole PC right now. Everything goes back when you close it."));
        button->setText(QStringLiteral("Stop"));
    } else if (m_state == ARMED) {
        m_clock->stop();
        chip->set(QStringLiteral("Armed"), accent());
        sub->setText(
            QStringLiteral("Zelto is waiting in the tray. Start the game and Live Boost takes over."));
        button->setText(QStringLiteral("Stop"));
    } else {
        m_clock->stop();
        chip->set(QStringLiteral("Off"), TEXT_3);
        sub->setText(QStringLiteral("Pick a mode below, then arm it. Zelto takes it from there."));
        button->setText(QStringLiteral("Arm Live Boost"));
    }
    const QString how_watched = snap.value(QStringLiteral("watch")).toString();
    // A value outside these three leaves the line empty instead of showing the raw word.
    watch->setText(how_watched == "events" ? QStringLiteral("Windows tells Zelto the moment the game starts")
                   : how_watched == "poll" ? QStringLiteral("Checking every two seconds")
                   : how_watched == "starting" ? QStringLiteral("Setting up the watch\u2026")
                                               : QString());
    update();
}

void HeroCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 12, 12);
    p.save();
    // The clip keeps the rectangular fills below inside the rounded corners. The layers go from
    // back to front: card colour, tint or cover, then the accent glow.
    p.setClipPath(shape);
    p.fillPath(shape, CARD);
    const double w = width(), h = height();
    if (m_tint) {
        // The light sits behind the picture: on a card 800 wide, 0.12 is x = 96, the middle of the
        // 136 pixel cover after its margin of 28.
        QRadialGradient light(QPointF(0.12 * w, 0.5 * h), 0.7 * w);
        light.setColorAt(0, qcolor(*m_tint, 78));
        light.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect(), light);
    }
    if (!m_backdrop.isNull()) {
        // Shrinking the cover to 48 by 30 and stretching it over the card gives a cheap blur. The
        // small copy is kept and made again just when the backdrop's cache key differs, as this
        // runs on each repaint.
        if (m_small.isNull() || m_small_of != m_backdrop.cacheKey()) {
            m_small = m_backdrop.scaled(48, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_small_of = m_backdrop.cacheKey();
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(0.55);
        p.drawPixmap(rect(), m_small);
        p.setOpacity(1);
        // A veil in the card colour keeps the text readable over the art. It is thinnest on the
        // left behind the picture and thickest at 45 percent of the width, where the text runs.
        QLinearGradient fade(0, 0, w, 0);
        fade.setColorAt(0, qcolor(CARD, 150));
        fade.setColorAt(0.45, qcolor(CARD, 215));
        fade.setColorAt(1, qcolor(CARD, 185));
        p.fillRect(rect(), fade);
    }
    QRadialGradient glow(QPointF(0.92 * w, 0), 0.45 * w);
    glow.setColorAt(0, qcolor(accent(), 46));
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(rect(), glow);
    // Ends the clip before the border is drawn, otherwise the outer half of its stroke would be
    // cut away.
    p.restore();
    p.setPen(QPen(qcolor(accent(), 80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

} // namespace zelto::live
