#include "app/pages/dashboard_cards.h"

#include "app/icons.h"
#include "app/main/context.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "platform/sysstat.h"

#include <QBackingStore>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace zelto {

using namespace theme;

namespace {

// A figure rounded to a whole number, halves to the even neighbour.
QString whole(double v) {
    return QString::number(static_cast<long long>(std::nearbyint(v)));
}

QString percent(double v) {
    return whole(v) + QLatin1Char('%');
}

std::optional<double> number(const QJsonObject& sample, const QString& key) {
    const QJsonValue v = sample.value(key);
    if (!v.isDouble() || std::isnan(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

QString memory_name(const QJsonObject& sysinfo) {
    return fmt_bytes(number(sysinfo, QStringLiteral("ram_total"))) + QStringLiteral(" memory");
}

void set_paint_font(QPainter& p, double px, double weight) {
    p.setFont(font(px, weight));
}

// Each of a premultiplied colour's four channels times a / 255, rounded as the raster painter
// rounds: the four spread 16 bits apart, so one multiplication takes them all.
inline QRgb byte_mul(QRgb x, uint a) {
    std::uint64_t t = ((std::uint64_t(x) | (std::uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return QRgb(t) | QRgb(t >> 24);
}

// A premultiplied colour at a coverage of 0 to 255 over what lies below, as the painter blends.
inline QRgb over(QRgb src, QRgb dst, uint cover) {
    const QRgb s = byte_mul(src, cover);
    return s + byte_mul(dst, qAlpha(~s));
}

// A part of a turn, 0 up to 1, as a fraction of 2^16.
std::uint16_t to_turn(double turn) {
    return std::uint16_t(std::lround(std::clamp(turn, 0.0, 1.0) * 65536.0) & 0xFFFF);
}

// A rectangle with rounded corners, in pixels, and how much of one pixel it covers: the area, as
// the painter's antialiasing takes it. The radii are cut to half a side, as the painter does.
struct RoundedBox {
    double l, t, r, b, rx, ry;

    RoundedBox(const QRectF& rect, double radius)
        : l(rect.left()), t(rect.top()), r(rect.right()), b(rect.bottom()),
          rx(std::clamp(radius, 0.0, rect.width() / 2)), ry(std::clamp(radius, 0.0, rect.height() / 2)) {}

    // How far below its top (and above its bottom) the box starts at x, for l <= x <= r.
    double inset(double x) const {
        double d = 0;
        if (x < l + rx)
            d = (l + rx - x) / rx;
        else if (x > r - rx)
            d = (x - (r - rx)) / rx;
        return d > 0 ? ry * (1 - std::sqrt(std::max(0.0, 1 - d * d))) : 0.0;
    }

    // Where a corner's arc crosses a column of pixels, the insets of the thin slices its coverage
    // is summed over. They are the same for every row of the column, and for every box with the
    // same sides and corners however tall, so they are found once per column, not at each pixel.
    static constexpr int SLICES = 16;
    struct Column {
        double x0 = 0, x1 = 0; // the part of the column inside the box
        bool straight = true;  // no corner's arc crosses it
        bool whole = false;    // and it spans the whole pixel
        std::array<double, SLICES> insets{};
        // Between the top plus the largest inset and the bottom less it a row is covered whole;
        // above the top plus the smallest, or below the bottom less it, not at all. Only rows the
        // arcs cross in between are summed slice by slice.
        double inset_lo = 0, inset_hi = 0;
    };

    Column column(int px) const {
        Column c;
        c.x0 = std::max<double>(px, l);
        c.x1 = std::min<double>(px + 1, r);
        c.straight = c.x1 <= c.x0 || (c.x0 >= l + rx && c.x1 <= r - rx) || rx <= 0 || ry <= 0;
        c.whole = c.straight && c.x1 - c.x0 == 1.0;
        if (!c.straight) {
            const double w = (c.x1 - c.x0) / SLICES;
            for (int k = 0; k < SLICES; ++k)
                c.insets[k] = inset(c.x0 + (k + 0.5) * w);
            const auto [lo, hi] = std::minmax_element(c.insets.begin(), c.insets.end());
            c.inset_lo = *lo;
            c.inset_hi = *hi;
        }
        return c;
    }

    // 0 to 1 of the pixel of column c from row py to py + 1.
    double cover(const Column& c, int py) const {
        if (c.x1 <= c.x0) return 0;
        auto rows = [py](double top, double bottom) {
            return std::clamp(std::min<double>(py + 1, bottom) - std::max<double>(py, top), 0.0, 1.0);
        };
        if (c.straight || (py >= t + ry && py + 1 <= b - ry)) return (c.x1 - c.x0) * rows(t, b);
        if (py + 1 <= t + c.inset_lo || py >= b - c.inset_lo) return 0;
        if (py >= t + c.inset_hi && py + 1 <= b - c.inset_hi) return c.x1 - c.x0;
        double sum = 0;
        for (const double in : c.insets)
            sum += rows(t + in, b - in);
        return sum * (c.x1 - c.x0) / SLICES;
    }
};

} // namespace

// The columns of the mark's shapes. A ripple moves the bars' tops and bottoms only, so a shape's
// columns hold from one step to the next; the glows come and go with the ripple.
struct Emblem::MarkColumns {
    struct Key {
        double l, r, rx, ry;
        int left, right;
        bool operator==(const Key&) const = default;
    };
    struct Shape {
        Key key;
        std::vector<RoundedBox::Column> columns;
        int whole_from = 0, whole_to = -1; // the columns that span whole pixels clear of the corners
    };
    std::vector<Shape> shapes;

    const Shape& of(const RoundedBox& box, int left, int right) {
        const Key key{box.l, box.r, box.rx, box.ry, left, right};
        for (const Shape& s : shapes)
            if (s.key == key) return s;
        // A ripple's shapes number a few dozen: more means the emblem changed size or density.
        if (shapes.size() >= 64) shapes.clear();
        Shape& made = shapes.emplace_back();
        made.key = key;
        for (int x = left; x <= right; ++x)
            made.columns.push_back(box.column(x));
        // They lie side by side in the middle of a box.
        const auto is_whole = [](const RoundedBox::Column& c) { return c.whole; };
        const auto first = std::find_if(made.columns.begin(), made.columns.end(), is_whole);
        made.whole_from = int(first - made.columns.begin());
        const auto past = std::find_if_not(first, made.columns.end(), is_whole);
        made.whole_to = int(past - made.columns.begin()) - 1;
        return made;
    }
};

QString clock_text(std::optional<double> mhz) {
    if (!mhz || !(*mhz > 0) || !std::isfinite(*mhz)) return {};
    return QString::number(*mhz / 1000.0, 'f', 2) + QStringLiteral(" GHz");
}

QString _cpu_freq() {
    return clock_text(platform::cpu_clock_mhz());
}

QString gpu_detail(const QJsonObject& sample) {
    const QJsonValue temp = sample.value(QStringLiteral("gpu_temp"));
    if (!temp.isDouble()) return {};
    QString text = json_text(temp) + QStringLiteral("°C");
    if (auto watts = number(sample, QStringLiteral("gpu_power")); watts && *watts != 0)
        text += QStringLiteral(" · ") + whole(*watts) + QStringLiteral(" W");
    return text;
}

// ---- Emblem -------------------------------------------------------------------------------------

Emblem::Emblem(int size, QWidget* parent)
    : QWidget(parent), m_timer(new QTimer(this)), m_columns(std::make_unique<MarkColumns>()) {
    setFixedSize(size, size);
    m_born.start();
    now = [this] { return m_born.nsecsElapsed() / 1e9; };
    m_timer->setInterval(TICK_MS);
    connect(m_timer, &QTimer::timeout, this, &Emblem::_tick);
}

Emblem::~Emblem() = default;

void Emblem::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // On a card it paints the card's surface below itself, so Qt need not paint what is under it.
    setAttribute(Qt::WA_OpaquePaintEvent, card_under(this) != nullptr);
    m_timer->start();
}

QRegion Emblem::ring_band() const {
    if (m_band_for != size()) {
        // The ring's 3 px line with its antialiased edge and a pixel or two to spare, as four
        // rectangles round the square inside it (which holds the mark at rest).
        const QRectF ring = QRectF(rect()).adjusted(20, 20, -20, -20);
        const QRect outer = ring.adjusted(-4, -4, 4, 4).toAlignedRect();
        const double inside = (ring.width() / 2 - 3) / std::numbers::sqrt2;
        const QPointF c = ring.center();
        const QRect inner = QRectF(c.x() - inside, c.y() - inside, 2 * inside, 2 * inside).toRect();
        m_band = QRegion(outer).subtracted(QRegion(inner));
        m_band_for = size();
    }
    return m_band;
}

QRect Emblem::mark_rect(bool glowing) const {
    // The mark's bars, and their glow (7 px above and below, 4 at the sides) while a ripple runs.
    const QRectF mark = QRectF(rect()).adjusted(46, 46, -46, -46);
    return (glowing ? mark.adjusted(-5, -8, 5, 8) : mark.adjusted(-1, -1, 1, 1)).toAlignedRect();
}

QRect Emblem::disc_rect() const {
    return QRectF(rect()).adjusted(29, 29, -29, -29).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void Emblem::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
    // Kept only while it animates.
    m_under.clear();
    m_frame = QImage();
    m_bar_fill = QImage();
    m_ring.clear();
    m_ring_for = QSize();
    m_columns->shapes.clear();
}

void Emblem::_tick() {
    if (!MOTION || !isVisible()) {
        if (m_lengths || m_glow) {
            m_lengths.reset();
            m_glow.reset();
            update(disc_rect());
        }
        return;
    }
    const bool rippled = m_lengths.has_value();
    const double t = now();
    m_phase = std::fmod(t / RING_PERIOD, 1.0);
    const double ripple = std::fmod(t, SWEEP + REST);
    if (ripple < SWEEP) {
        const double crest = -1.5 + 12.0 * (ripple / SWEEP);
        const std::size_t bars = icons::MARK_RECTS.size();
        if (!m_lengths) m_lengths.emplace(bars);
        if (!m_glow) m_glow.emplace(bars);
        for (std::size_t i = 0; i < bars; ++i) {
            const double h = icons::MARK_RECTS[i].h;
            const double d = static_cast<double>(i) - crest;
            const double a = std::exp(-(d * d) / (2 * WIDTH * WIDTH));
            (*m_lengths)[i] = h + (icons::MARK_MAX - h) * 0.82 * a;
            (*m_glow)[i] = a;
        }
    } else {
        m_lengths.reset();
        m_glow.reset();
    }
    if (m_ripple_step_for != size()) {
        // The mark with its glow covers the mark at rest, so this holds a step into, within and
        // out of a ripple.
        m_ripple_step = ring_band() + mark_rect(true);
        m_ripple_step_for = size();
    }
    m_step_marks = rippled || m_lengths;
    const QRegion changed = m_step_marks ? m_ripple_step : ring_band();
    m_stepped += changed;
    // An animation step paints at once: posting the request and coming back for it would cost
    // a wake of the event loop at every step.
    m_in_step = true;
    m_stepped_now = changed;
    repaint(changed);
    m_in_step = false;
}

void Emblem::paint_halo(QPainter& p) const {
    const QRectF r = rect();
    const QColor acc = accent();
    const double pulse = 0.5 + 0.5 * std::sin(m_phase * 4 * std::numbers::pi);
    QRadialGradient halo(r.center(), r.width() / 2);
    halo.setColorAt(0, qcolor(acc, static_cast<int>(60 + 40 * pulse)));
    halo.setColorAt(0.6, qcolor(acc, 16));
    halo.setColorAt(1, qcolor(acc, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(r);
}

void Emblem::paint_disc(QPainter& p) const {
    const QRectF disc = QRectF(rect()).adjusted(29, 29, -29, -29);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0, QColor(0x17, 0x1A, 0x24));
    fill.setColorAt(1, QColor(0x0C, 0x0E, 0x13));
    p.setBrush(fill);
    p.setPen(QPen(qcolor(Qt::white, 16), 1));
    p.drawEllipse(disc);
}

void Emblem::paint_ring(QPainter& p) const {
    const QRectF ring = QRectF(rect()).adjusted(20, 20, -20, -20);
    QConicalGradient light(ring.center(), 90 - 360 * m_phase);
    light.setColorAt(0, grad().second);
    light.setColorAt(0.5, qcolor(accent(), 30));
    light.setColorAt(1, grad().second);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(light), 3));
    p.drawEllipse(ring);
}

void Emblem::light_ring(const QImage& still, qint64 still_of, Pixels to) {
    const double ratio = still.devicePixelRatio();
    if (m_ring_for != still.size()) {
        // Where the ring's 3 px line falls, and how much of each pixel it covers: once per size.
        QImage mask(still.size(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(ratio);
        mask.fill(Qt::transparent);
        {
            QPainter q(&mask);
            q.setRenderHint(QPainter::Antialiasing);
            q.setPen(QPen(Qt::white, 3));
            q.drawEllipse(QRectF(rect()).adjusted(20, 20, -20, -20));
        }
        m_ring.clear();
        const QPointF c = QRectF(rect()).center() * ratio;
        for (int y = 0; y < mask.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            for (int x = 0; x < mask.width(); ++x) {
                const uint cover = qAlpha(line[x]);
                if (!cover) continue;
                double turn = std::atan2(-(y + 0.5 - c.y()), x + 0.5 - c.x()) / (2 * std::numbers::pi);
                if (turn < 0) turn += 1;
                m_ring.push_back({0, qint16(x), qint16(y), to_turn(turn), std::uint8_t(cover)});
            }
        }
        m_ring_for = still.size();
        m_ring_below_of = -1;
    }
    if (m_ring_below_of != still_of) {
        // Each step reads what lies below the ring from its own list, not from all over the
        // picture: a step touches as little memory as it can.
        for (RingPixel& rp : m_ring)
            rp.below = reinterpret_cast<const QRgb*>(still.constScanLine(rp.y))[rp.x];
        m_ring_below_of = still_of;
    }
    const QRgb key = grad().second.rgba() ^ (accent().rgba() << 1);
    if (m_colours.empty() || m_colours_for != key) {
        // The gradient's own colours: its stops laid along a line by the painter.
        QImage strip(1024, 1, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::transparent);
        {
            QPainter q(&strip);
            QLinearGradient g(0, 0, 1024, 0);
            g.setColorAt(0, grad().second);
            g.setColorAt(0.5, qcolor(accent(), 30));
            g.setColorAt(1, grad().second);
            q.fillRect(strip.rect(), g);
        }
        const QRgb* px = reinterpret_cast<const QRgb*>(strip.constScanLine(0));
        m_colours.assign(px, px + 1024);
        m_colours_for = key;
    }
    // The gradient starts at 90 - 360 * phase degrees, counter-clockwise. Turns are kept as
    // fractions of 2^16, so a difference wraps round the circle by itself and its top ten bits
    // are the place in the gradient's 1024 colours.
    const double start = 0.25 - m_phase;
    const std::uint16_t from_turn = to_turn(start - std::floor(start));
    for (const RingPixel& rp : m_ring) {
        const QRgb src = m_colours[std::uint16_t(rp.turn - from_turn) >> 6];
        to.origin[qsizetype(rp.y) * to.stride + rp.x] = over(src, rp.below, rp.cover);
    }
}

void Emblem::paint_mark(const QImage& still, Pixels target) {
    const double ratio = still.devicePixelRatio();
    const QRectF mark = QRectF(rect()).adjusted(46, 46, -46, -46);
    const FillKey key{grad().first.rgba(), grad().second.rgba(), ratio};
    if (m_bar_fill.isNull() || m_bar_fill_for != key) {
        // The bars' gradient over the whole mark, as the painter would fill it there: once per size
        // and colour, not at every step.
        const QRect device = QRectF(mark.topLeft() * ratio, mark.size() * ratio).toAlignedRect();
        m_bar_fill = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
        m_bar_fill.fill(Qt::transparent);
        {
            QPainter q(&m_bar_fill);
            q.translate(-device.topLeft());
            q.scale(ratio, ratio);
            q.fillRect(mark, icons::mark_gradient(mark));
        }
        m_bar_fill_at = device.topLeft();
        m_bar_fill_for = key;
    }
    // What the mark may cover, glow included, goes back to the still picture first.
    const QRectF reach = mark.adjusted(-5, -8, 5, 8);
    const QRect area =
        QRectF(reach.topLeft() * ratio, reach.size() * ratio).toAlignedRect().intersected(still.rect());
    const qsizetype stride = target.stride;
    QRgb* to = target.origin;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(to + qsizetype(y) * stride + area.left(), still.constScanLine(y) + area.left() * 4,
                    std::size_t(area.width()) * 4);
    std::vector<int>& fill_at = m_fill_at; // each column's place in the bars' gradient picture
    for (const icons::MarkShape& shape : icons::mark_shapes(mark, std::nullopt, m_lengths, m_glow)) {
        const QRectF r(shape.rect.topLeft() * ratio, shape.rect.size() * ratio);
        const RoundedBox box(r, shape.radius * ratio);
        const QRect pixels = r.toAlignedRect().intersected(area);
        if (pixels.isEmpty()) continue;
        const QRgb solid = shape.colour ? qPremultiply(shape.colour->rgba()) : 0;
        const MarkColumns::Shape& cols = m_columns->of(box, pixels.left(), pixels.right());
        const std::vector<RoundedBox::Column>& columns = cols.columns;
        const int whole_from = cols.whole_from, whole_to = cols.whole_to;
        fill_at.clear();
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            fill_at.push_back(std::clamp(x - m_bar_fill_at.x(), 0, m_bar_fill.width() - 1));
        const int width = pixels.width();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            const QRgb* fill = shape.colour
                                   ? nullptr
                                   : reinterpret_cast<const QRgb*>(m_bar_fill.constScanLine(
                                         std::clamp(y - m_bar_fill_at.y(), 0, m_bar_fill.height() - 1)));
            // A row clear of the corners' arcs is covered column by column alike.
            const bool straight_row = y >= box.t + box.ry && y + 1 <= box.b - box.ry;
            const double row = std::clamp(std::min<double>(y + 1, box.b) - std::max<double>(y, box.t), 0.0, 1.0);
            QRgb* line = to + qsizetype(y) * stride + pixels.left();
            // Most of a shape's pixels lie wholly inside it: they take its colour as it is, or blend
            // what lies below by its own alpha alone.
            const bool whole_row = straight_row && row == 1.0 && whole_from <= whole_to;
            if (whole_row) {
                for (int i = whole_from; i <= whole_to; ++i) {
                    const QRgb src = fill ? fill[fill_at[std::size_t(i)]] : solid;
                    const uint below = qAlpha(~src);
                    line[i] = below ? src + byte_mul(line[i], below) : src;
                }
            }
            for (int i = 0; i < width; ++i) {
                if (whole_row && i == whole_from) {
                    i = whole_to;
                    continue;
                }
                const RoundedBox::Column& c = columns[std::size_t(i)];
                const double part = straight_row || c.straight ? (c.x1 > c.x0 ? (c.x1 - c.x0) * row : 0.0)
                                                               : box.cover(c, y);
                const uint cover = uint(part * 255 + 0.5);
                if (!cover) continue;
                line[i] = over(fill ? fill[fill_at[std::size_t(i)]] : solid, line[i], cover);
            }
        }
    }
}

std::optional<Emblem::Pixels> Emblem::window_pixels(const QRegion& region, const QImage& still) {
    // Only for a step this emblem painted itself, whose whole region Qt handed over: then the
    // window's own picture below is what the steps before left there.
    if (!m_in_step || region != m_stepped_now) return std::nullopt;
    // A widget below with an effect paints its part of the window through a picture of its own.
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (w->graphicsEffect()) return std::nullopt;
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    // Opaque pixels of the same layout, at the same density; a window with see-through parts is
    // cleared before each paint, so it is painted as usual.
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        window()->testAttribute(Qt::WA_TranslucentBackground) || !m_still_opaque ||
        image->devicePixelRatio() != still.devicePixelRatio())
        return std::nullopt;
    const QPointF at = QPointF(mapTo(window(), QPoint(0, 0))) * still.devicePixelRatio();
    const QRect place(at.toPoint(), still.size());
    if (QPointF(place.topLeft()) != at || !image->rect().contains(place)) return std::nullopt;
    // Written through the pixels the window's picture already has: a detach here would take
    // the picture away from the window.
    auto* bits = reinterpret_cast<QRgb*>(const_cast<uchar*>(image->constBits()));
    const qsizetype stride = image->bytesPerLine() / 4;
    return Pixels{bits + qsizetype(place.top()) * stride + place.left(), stride};
}

void Emblem::paintEvent(QPaintEvent* event) {
    // A paint within what the steps asked for is a step of the emblem's own (see m_stepped).
    const bool own_step = !m_stepped.isEmpty() && (event->region() - m_stepped).isEmpty();
    m_stepped = QRegion();
    // On a card, what does not move is one picture while the emblem animates: the card below it,
    // the halo and the disc. The halo changes with the pulse only where the disc covers it (inside
    // 0.6 of its radius; the disc reaches 0.63), so what shows of it holds still. The ring light
    // is lit over it pixel by pixel, and the mark painted on top, each only where the repaint
    // reaches.
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        const QImage* still = nullptr;
        if (own_step && m_under.holds_picture() && m_ring_below_of == m_under.renders()) {
            still = m_under.kept();
            // A step lights the ring, and paints the mark while it moves, straight into the
            // window's picture: no painter to set up, no picture of its own to copy over.
            if (const auto window = window_pixels(event->region(), *still)) {
                ++m_window_steps;
                light_ring(*still, m_under.renders(), *window);
                if (m_step_marks) paint_mark(*still, *window);
                m_frame_phase = -1; // the emblem's own picture is behind now
                m_frame_marked = false;
                return;
            }
        } else {
            const int renders = m_under.renders();
            still = m_under.picture(this, hex(accent()), [this](QPainter& q) {
                q.setRenderHint(QPainter::Antialiasing);
                paint_halo(q);
                paint_disc(q);
            });
            if (still && m_under.renders() != renders) {
                // Whether a step may write its pixels into an opaque window as they are.
                m_still_opaque = true;
                for (int y = 0; y < still->height() && m_still_opaque; ++y) {
                    const QRgb* line = reinterpret_cast<const QRgb*>(still->constScanLine(y));
                    m_still_opaque = std::all_of(line, line + still->width(), [](QRgb c) { return qAlpha(c) == 255; });
                }
            }
        }
        if (still) {
            if (m_frame.size() != still->size() || m_frame_of != m_under.renders() || m_frame_phase < 0) {
                m_frame = still->copy();
                m_frame_of = m_under.renders();
                m_frame_phase = -1;
                m_frame_marked = false;
            }
            const Pixels frame{reinterpret_cast<QRgb*>(m_frame.bits()), m_frame.bytesPerLine() / 4};
            if (m_frame_phase != m_phase || m_colours_for != (grad().second.rgba() ^ (accent().rgba() << 1))) {
                light_ring(*still, m_frame_of, frame);
                m_frame_phase = m_phase;
            }
            // The ring's pixels lie outside all the mark may cover, so each is painted on its own.
            const FillKey fill{grad().first.rgba(), grad().second.rgba(), still->devicePixelRatio()};
            if (!m_frame_marked || m_frame_lengths != m_lengths || m_frame_glow != m_glow ||
                m_bar_fill_for != fill) {
                paint_mark(*still, frame);
                m_frame_marked = true;
                m_frame_lengths = m_lengths;
                m_frame_glow = m_glow;
            }
            QPainter p(this);
            draw_parts(p, m_frame, event->region());
            return;
        }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_halo(p);
    paint_ring(p);
    paint_disc(p);
    icons::draw_mark(p, QRectF(rect()).adjusted(46, 46, -46, -46), std::nullopt, m_lengths, m_glow);
}

// ---- PerfGraph ----------------------------------------------------------------------------------

PerfGraph::PerfGraph(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(176);
    for (const QString& k : PerfCard::KEYS)
        m_series.insert(k, {});
}

void PerfGraph::push(const QJsonObject& sample) {
    for (const QString& k : PerfCard::KEYS) {
        auto& s = m_series[k];
        const auto v = number(sample, k);
        s.append(v ? std::optional(std::clamp(*v, 0.0, 100.0)) : std::nullopt);
        while (s.size() > SPAN)
            s.removeFirst();
    }
    // The line and the newest point's halo (radius 18) move; the scale's texts at the left stay.
    update(plot().adjusted(-19, -19, 19, 19).toAlignedRect());
}

void PerfGraph::show_key(const QString& key) {
    m_key = key;
    update();
}

QList<double> PerfGraph::values() const {
    QList<double> out;
    for (const auto& v : m_series.value(m_key))
        if (v) out << *v;
    return out;
}

QRectF PerfGraph::plot() const {
    return QRectF(40, 10, width() - 50, height() - 34);
}

QList<QPointF> PerfGraph::points() const {
    const QRectF pl = plot();
    const auto s = m_series.value(m_key);
    const double step = pl.width() / (SPAN - 1);
    QList<QPointF> out;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i])
            out << QPointF(pl.right() - step * static_cast<double>(s.size() - 1 - i),
                           pl.bottom() - pl.height() * *s[i] / 100.0);
    return out;
}

QString PerfGraph::placeholder() const {
    if (values().size() >= 2) return {};
    if (m_key == QLatin1String("gpu") && m_series.value(m_key).size() > 3)
        return QStringLiteral("Load isn't reported for this graphics card");
    return QStringLiteral("Collecting…");
}

void PerfGraph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // On a card it paints the card's surface below itself, so Qt need not paint what is under it.
    setAttribute(Qt::WA_OpaquePaintEvent, card_under(this) != nullptr);
}

void PerfGraph::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_under.clear();
}

void PerfGraph::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pl = plot();
    // The scale: its lines, and its texts where the repaint reaches them (all of them when
    // `dirty` is nothing).
    auto scale = [pl](QPainter& q, const QRegion* dirty) {
        auto text = [&](const QRectF& box, int flags, const QString& t) {
            if (!dirty || dirty->intersects(box.toAlignedRect())) q.drawText(box, flags, t);
        };
        set_paint_font(q, 10, 500);
        for (int pct : {0, 25, 50, 75, 100}) {
            const double y = pl.bottom() - pl.height() * pct / 100.0;
            q.setPen(QPen(LINE, 1, pct == 0 ? Qt::SolidLine : Qt::DashLine));
            q.drawLine(QPointF(pl.left(), y), QPointF(pl.right(), y));
            q.setPen(TEXT_4);
            text(QRectF(0, y - 8, 32, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1%").arg(pct));
        }
        const QStringList axis{"60 s", "45 s", "30 s", "15 s", "now"};
        for (int i = 0; i < axis.size(); ++i) {
            const double x = pl.left() + pl.width() * i / 4.0;
            text(QRectF(x - 30, pl.bottom() + 8, 60, 16), Qt::AlignCenter, axis[i]);
        }
    };
    const QList<QPointF> pts = points();
    // On a card, the card below the graph and its scale are one picture, drawn again each second
    // where the line moves; the line goes over a copy of it on a pooled thread (see paint_pooled).
    const QRegion& dirty = event->region();
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    const QString still_key = hex(LINE) + hex(TEXT_4);
    const auto still = [&scale](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        scale(q, nullptr);
    };
    if (opaque && pts.size() >= 2) {
        if (const QImage* under = m_under.picture(this, still_key, still)) {
            QImage frame = under->copy();
            frame.setDevicePixelRatio(under->devicePixelRatio());
            const Line line = line_of(pts);
            paint_pooled(frame, [&line](QPainter& q) {
                q.setRenderHint(QPainter::Antialiasing);
                paint_line(q, line);
            });
            draw_parts(p, frame, dirty);
            return;
        }
    }
    if (!opaque || !m_under.draw(this, p, still_key, still, dirty)) scale(p, &dirty);
    if (pts.size() < 2) {
        set_paint_font(p, 11.5, 500);
        p.drawText(pl, Qt::AlignCenter, placeholder());
        return;
    }
    paint_line(p, line_of(pts));
}

PerfGraph::Line PerfGraph::line_of(const QList<QPointF>& pts) const {
    return {pts, plot(), accent(), linear(plot().left(), 0, plot().right(), 0)};
}

void PerfGraph::paint_line(QPainter& p, const Line& l) {
    const QList<QPointF>& pts = l.points;
    QPainterPath line(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    QPainterPath area = line;
    area.lineTo(pts.last().x(), l.plot.bottom());
    area.lineTo(pts.first().x(), l.plot.bottom());
    area.closeSubpath();
    QLinearGradient under(0, l.plot.top(), 0, l.plot.bottom());
    under.setColorAt(0, qcolor(l.accent, 96));
    under.setColorAt(1, qcolor(l.accent, 0));
    p.fillPath(area, under);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(l.stroke), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(line);

    const QPointF head = pts.last();
    QRadialGradient halo(head, 18);
    halo.setColorAt(0, qcolor(l.accent, 180));
    halo.setColorAt(1, qcolor(l.accent, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(head, 18, 18);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawEllipse(head, 4.4, 4.4);
    p.setBrush(l.accent);
    p.drawEllipse(head, 2.4, 2.4);
}

// ---- PerfCard -----------------------------------------------------------------------------------

namespace {

CardOptions panel(int spacing) {
    CardOptions o;
    o.radius = 6;
    o.padding = QMargins(18, 14, 18, 14);
    o.spacing = spacing;
    return o;
}

QLabel* figure(double px) {
    QLabel* l = label(QStringLiteral("--"), px, TEXT, 600);
    l->setFont(num_font(px, 600));
    return l;
}

} // namespace

PerfCard::PerfCard(Context* ctx, QWidget* parent) : Card(parent, panel(8)) {
    const QJsonObject info = ctx ? ctx->sysinfo : QJsonObject{};
    names.insert(QStringLiteral("cpu"), json_text(info.value(QStringLiteral("cpu"))));
    names.insert(QStringLiteral("gpu"), json_text(info.value(QStringLiteral("gpu"))));
    names.insert(QStringLiteral("ram"), memory_name(info));

    QHBoxLayout* header = section_title(QStringLiteral("Performance"), QStringLiteral("activity"));
    tabs = new Segmented({QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("RAM")});
    header->addWidget(tabs);
    connect(tabs, &Segmented::changed, this, &PerfCard::_tab);
    body()->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    name = label(names.value(QStringLiteral("cpu")), 12.5, TEXT_2, 500, {.format = Qt::PlainText});
    now = figure(28);
    row->addWidget(name, 1, Qt::AlignVCenter);
    row->addWidget(now, 0, Qt::AlignVCenter);
    body()->addLayout(row);

    graph = new PerfGraph;
    body()->addWidget(graph, 1);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(24);
    const std::initializer_list<std::pair<QLabel**, const char*>> columns{
        {&average, "Average"}, {&peak, "Peak"}, {&lowest, "Lowest"}};
    for (auto [slot, caption] : columns) {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        *slot = figure(16);
        column->addWidget(*slot);
        column->addWidget(label(QString::fromUtf8(caption), 10.5, TEXT_3, 500));
        foot->addLayout(column);
    }
    foot->addStretch();
    detail = label({}, 11, TEXT_3, 500, {.format = Qt::PlainText});
    foot->addWidget(detail, 0, Qt::AlignBottom);
    body()->addLayout(foot);
}

void PerfCard::sample(const QJsonObject& sample, const QString& freq) {
    m_sample = sample;
    m_freq = freq;
    graph->push(sample);
    _refresh();
}

void PerfCard::_tab(int index) {
    const QString key = KEYS.value(index, KEYS.first());
    graph->show_key(key);
    name->setText(names.value(key));
    _refresh();
}

void PerfCard::_refresh() {
    const QString key = graph->key();
    const auto v = number(m_sample, key);
    now->setText(v ? percent(*v) : QStringLiteral("--"));
    const QList<double> vals = graph->values();
    if (vals.isEmpty()) {
        for (QLabel* l : {average, peak, lowest})
            l->setText(QStringLiteral("--"));
    } else {
        double sum = 0;
        for (double x : vals)
            sum += x;
        average->setText(percent(sum / static_cast<double>(vals.size())));
        peak->setText(percent(*std::max_element(vals.begin(), vals.end())));
        lowest->setText(percent(*std::min_element(vals.begin(), vals.end())));
    }
    QString text;
    if (key == QLatin1String("cpu")) {
        text = m_freq;
    } else if (key == QLatin1String("gpu")) {
        text = gpu_detail(m_sample);
    } else if (auto used = number(m_sample, QStringLiteral("ram_used")); used && *used != 0) {
        text = fmt_bytes(*used) + QStringLiteral(" in use");
    }
    detail->setText(text);
}

// ---- LiveCard -----------------------------------------------------------------------------------

LiveCard::LiveCard(QWidget* parent) : Card(parent, panel(10)) {
    QHBoxLayout* header = section_title(QStringLiteral("Live"), QStringLiteral("activity"));
    stamp = label(QStringLiteral("sampling…"), 11, TEXT_4, 500);
    header->addWidget(stamp);
    body()->addLayout(header);

    auto* rings = new QHBoxLayout;
    rings->setSpacing(6);
    cpu = new Ring(QStringLiteral("CPU"));
    gpu = new Ring(QStringLiteral("GPU"));
    memory = new Ring(QStringLiteral("Memory"));
    rings->addStretch();
    for (Ring* r : {cpu, gpu, memory}) {
        rings->addWidget(r);
        rings->addStretch();
    }
    body()->addLayout(rings);
    body()->addWidget(hline());

    spark = new Sparkline(120, nullptr, {.height = 78, .fill = true});
    body()->addWidget(spark);

    auto* foot = new QHBoxLayout;
    foot->addWidget(label(QStringLiteral("CPU, last 2 minutes"), 11, TEXT_3, 500));
    foot->addStretch();
    peak = label({}, 11, TEXT_3, 500);
    foot->addWidget(peak);
    body()->addLayout(foot);
}

void LiveCard::sample(const QJsonObject& sample, const QString& freq, const QTime& at) {
    const auto c = number(sample, QStringLiteral("cpu"));
    cpu->set(c, freq);
    gpu->set(number(sample, QStringLiteral("gpu")), gpu_detail(sample));
    QString mem;
    if (auto total = number(sample, QStringLiteral("ram_total")); total && *total != 0)
        mem =
            fmt_bytes(number(sample, QStringLiteral("ram_used"))) + QStringLiteral(" / ") + fmt_bytes(*total);
    memory->set(number(sample, QStringLiteral("ram")), mem);
    spark->push(c);
    if (c) raise_peak(*c);
    stamp->setText((at.isValid() ? at : QTime::currentTime()).toString(QStringLiteral("HH:mm:ss")));
}

void LiveCard::raise_peak(double cpu) {
    m_peak = std::max(m_peak, cpu);
    peak->setText(QStringLiteral("peak ") + percent(m_peak));
}

void LiveCard::settle() {
    for (Ring* r : {cpu, gpu, memory})
        r->settle();
}

} // namespace zelto
