/*
 * Draws the kit's small controls by hand: pills, filled text, switches, check boxes, a segmented
 * choice, a combo arrow, icon badges and dots. Setters store the new value and ask for a repaint;
 * those that change the text of a control sized by it measure it again first. The accent is
 * fetched inside the paint events, so a repaint is enough to follow a change of it. The switch
 * takes a longer path: its toggled signal starts an animation, whose steps move the position that
 * painting reads. The segmented control depends on its own painting, which records the rectangles
 * that mouse presses are tested against.
 */
#include "app/widgets/controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyleOptionComboBox>
#include <QVariantAnimation>
#include <cmath>

#include "app/icons.h"
#include "app/widgets/basics.h"

namespace zelto {

using namespace theme;

namespace {

const QColor WHITE(255, 255, 255);
const QColor BLACK(0, 0, 0);

} // namespace

// ---- Chip ---------------------------------------------------------------------------------------

Chip::Chip(const QString& text, std::optional<QColor> color, QWidget* parent, const ChipOptions& o)
    : QWidget(parent), m_text(text), m_color(color), m_dot(o.dot), m_solid(o.solid) {
    // The font goes in before fit(), which measures the text with it.
    setFont(theme::font(o.px + 1, 600));
    setFixedHeight(o.height);
    fit();
}

// An argument of nothing leaves that part as it is, so passing no colour keeps the present one
// rather than going back to the accent.
void Chip::set(std::optional<QString> text, std::optional<QColor> color) {
    if (text) m_text = *text;
    if (color) m_color = color;
    fit();
    update();
}

void Chip::fit() {
    // These numbers mirror paintEvent(): 10 px at each end, and 12 px more that the dot moves the
    // text along. A 50 px text with a dot gives 82 px: the text runs from 22 to 72 and 10 px stay
    // free. Change both places together.
    setFixedWidth(int(fontMetrics().horizontalAdvance(m_text) + 20 + (m_dot ? 12 : 0)));
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The half pixel inset puts the middle of the 1 px outline on pixel centres, so the line stays
    // sharp and is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    const QColor c = m_color.value_or(accent());
    QColor text_colour;
    if (m_solid) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent());
        text_colour = WHITE;
    } else {
        p.setPen(QPen(qcolor(c, 80), 1.0));
        p.setBrush(qcolor(c, 30));
        text_colour = mix(c, WHITE, 0.25);
    }
    p.drawRoundedRect(r, radius, radius);

    double x = 10;
    if (m_dot) {
        // The centre lies at x = 13, so the halo covers 7 to 19 and the solid core 10 to 16, both
        // clear of the text that then starts at 22.
        const QPointF centre(x + 3, height() / 2.0);
        QRadialGradient glow(centre, 6);
        glow.setColorAt(0.0, qcolor(c, 160));
        glow.setColorAt(1.0, qcolor(c, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 6, 6);
        p.setBrush(c);
        p.drawEllipse(centre, 3, 3);
        x += 12;
    }
    p.setPen(text_colour);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_text);
}

// ---- GradientText -------------------------------------------------------------------------------

GradientText::GradientText(const QString& text, double px, double weight, QWidget* parent,
                           const GradientTextOptions& options)
    : QWidget(parent), m_text(text), m_options(options) {
    setFont(theme::font(px, weight, {.display = true}));
    setFixedHeight(fontMetrics().height() + 4);
    fit();
}

void GradientText::set_text(const QString& text) {
    m_text = text;
    fit();
    update();
}

void GradientText::fit() {
    const QFontMetricsF fm(font());
    // A minimum rather than a fixed width, so a layout may stretch the widget while the text stays
    // at the left. The 6 px also cover the fractions the two casts drop: 40.7 and 60.6 become 40 +
    // 60 + 6 = 106 for 101.3 px of text.
    setMinimumWidth(int(fm.horizontalAdvance(m_options.prefix)) + int(fm.horizontalAdvance(m_text)) + 6);
}

void GradientText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF fm(QWidget::font());
    // Centres the span from ascent to descent, not the baseline itself. With a height of 30, an
    // ascent of 18 and a descent of 6 the baseline is at 21, and the text fills 3 to 27.
    const double baseline = (height() + fm.ascent() - fm.descent()) / 2.0;
    double x = 0;
    if (!m_options.prefix.isEmpty()) {
        p.setFont(QWidget::font());
        p.setPen(m_options.prefix_color);
        p.drawText(QPointF(0, baseline), m_options.prefix);
        x = fm.horizontalAdvance(m_options.prefix);
    }
    // The text is filled as an outline in one flat colour: the first stop, or the accent when the
    // list is empty. Further stops have no effect here.
    QPainterPath path;
    path.addText(QPointF(x, baseline), font(), m_text);
    p.fillPath(path, m_options.stops.isEmpty() ? accent() : m_options.stops.first());
}

// ---- Toggle -------------------------------------------------------------------------------------

Toggle::Toggle(bool checked, QWidget* parent) : QAbstractButton(parent), m_pos(checked ? 1.0 : 0.0) {
    // A button that is not checkable ignores setChecked(), so this comes first. Both calls precede
    // the connection below, so the initial state starts no animation; m_pos already stands at its
    // end value.
    setCheckable(true);
    setChecked(checked);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
    m_anim = anim(
        this, [this](const QVariant& v) { set_pos(v.toDouble()); }, 170);
    // The run starts at the knob's present position, not at the opposite end, so a second click
    // during the movement turns it round without a jump.
    connect(this, &QAbstractButton::toggled, this,
            [this](bool on) { animate_to(m_anim, m_pos, on ? 1.0 : 0.0); });
}

void Toggle::set_pos(double pos) {
    m_pos = pos;
    update();
}

void Toggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = r.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(TRACK);
    p.drawRoundedRect(r, radius, radius);
    // The "on" fill is laid over the plain track with the position as its opacity, so the colour
    // fades in as the knob travels. Halfway on a disabled switch that is 0.5 * 0.4 = 0.2. The save
    // and restore keep this opacity away from the outline and the knob.
    if (m_pos > 0) {
        QLinearGradient on(r.left(), 0, r.right(), 0);
        on.setColorAt(0.0, mix(accent(), BLACK, 0.16));
        on.setColorAt(1.0, mix(accent(), WHITE, 0.10));
        p.save();
        p.setOpacity(std::min(1.0, m_pos) * (isEnabled() ? 1.0 : 0.4));
        p.setBrush(on);
        p.drawRoundedRect(r, radius, radius);
        p.restore();
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(qcolor(WHITE, 18), 1.0));
    p.drawRoundedRect(r, radius, radius);

    const double d = r.height() - 6;
    // The knob keeps 3 px from either end of the track. At 44 by 24 the track is 42 by 22 and the
    // knob 16, which leaves 20 px of travel: x goes from 4 to 24, and the right edge ends at 40
    // with the track ending at 43.
    const double x = r.left() + 3 + (r.width() - d - 6) * m_pos;
    p.setPen(Qt::NoPen);
    // The knob's shadow is the same circle 1 px lower, drawn first so that only its lower rim
    // shows.
    p.setBrush(qcolor(BLACK, 60));
    p.drawEllipse(QRectF(x, r.top() + 4, d, d));
    p.setBrush(isEnabled() ? WHITE : QColor(0x8A, 0x90, 0xA0));
    p.drawEllipse(QRectF(x, r.top() + 3, d, d));
    if (keyboard_focus(this)) {
        // Around the track, outside it, so it shows whether the switch is on or off.
        p.setBrush(Qt::NoBrush);
        // Past the middle the track is mostly accent, where an accent ring would not stand out, so
        // the ring turns white.
        p.setPen(QPen(m_pos > 0.5 ? WHITE : accent(), 1.6));
        p.drawRoundedRect(r.adjusted(-0.2, -0.2, 0.2, 0.2), radius, radius);
    }
}

// ---- CheckBox -----------------------------------------------------------------------------------

CheckBox::CheckBox(bool checked, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(checked);
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
}

void CheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent());
        p.drawRoundedRect(r, 6, 6);
        icons::draw(p, QStringLiteral("check"), r.adjusted(3.5, 3.5, -3.5, -3.5), WHITE, 3.0);
    } else {
        p.setPen(QPen(LINE_STRONG, 1.2));
        p.setBrush(CARD_2);
        p.drawRoundedRect(r, 6, 6);
    }
    if (keyboard_focus(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(isChecked() ? WHITE : accent(), 1.6));
        p.drawRoundedRect(r, 6, 6);
    }
}

// ---- Segmented ----------------------------------------------------------------------------------

Segmented::Segmented(const QStringList& items, QWidget* parent) : QWidget(parent), m_items(items) {
    setFont(theme::font(12, 600));
    setFixedHeight(30);
    setCursor(Qt::PointingHandCursor);
    double total = 0;
    for (double w : segment_widths())
        total += w;
    // The 8 px are the 4 px margins left and right of the segments; paintEvent() starts at x = 4
    // to match.
    setFixedWidth(int(total + 8));
}

// Shared by the constructor and paintEvent(), so the fixed width and the painted segments agree.
// Texts of 40 and 50 px give 66 and 76, a control of 150 px, and segments that start at 4 and 70.
QList<double> Segmented::segment_widths() const {
    const QFontMetricsF fm(font());
    QList<double> widths;
    for (const QString& t : m_items)
        widths.append(fm.horizontalAdvance(t) + 26);
    return widths;
}

// An index out of range or equal to the current one does nothing, so changed() is emitted for real
// changes only. With emit_signal off the choice moves silently.
void Segmented::set_index(int i, bool emit_signal) {
    if (i < 0 || i >= m_items.size() || i == m_index) return;
    m_index = i;
    update();
    if (emit_signal) emit changed(i);
}

void Segmented::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Tests the rectangles of the last paint. Before the first paint the list is empty and a press
    // selects nothing, as does one on the margin around the segments.
    for (int i = 0; i < m_rects.size(); ++i) {
        if (m_rects[i].contains(at)) {
            if (i != m_index) {
                // Stored before the signal goes out, so a slot that asks for the index already
                // sees the new one.
                m_index = i;
                update();
                emit changed(i);
            }
            return;
        }
    }
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(LINE, 1.0));
    p.setBrush(BG);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    // Rebuilt on every paint, otherwise the list would grow and presses would meet stale
    // rectangles.
    m_rects.clear();
    double x = 4;
    const QList<double> widths = segment_widths();
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF seg(x, 3.5, widths[i], height() - 7.0);
        m_rects.append(seg);
        if (i == m_index) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent());
            p.drawRoundedRect(seg, seg.height() / 2, seg.height() / 2);
            p.setPen(WHITE);
        } else {
            p.setPen(TEXT_3);
        }
        p.drawText(seg, Qt::AlignCenter | Qt::TextSingleLine, m_items[i]);
        x += widths[i];
    }
}

// ---- Combo --------------------------------------------------------------------------------------

Combo::Combo(QWidget* parent) : QComboBox(parent) {
    setFont(theme::font(13, 500));
    setCursor(Qt::PointingHandCursor);
}

// Fixes the width to the longest item, but never below at_least. Nothing here runs it again, so
// call it after the items change. An empty box gets at_least, or the style's own share plus 1 if
// that is larger.
void Combo::fit(int at_least) {
    // What the style leaves for the text of a box of some width: its border, the style sheet's
    // padding and the drop-down area go.
    ensurePolished();
    QStyleOptionComboBox o;
    initStyleOption(&o);
    o.rect = QRect(0, 0, 400, std::max(height(), 32));
    // The style is asked about a trial box 400 px wide, and what it does not give to the text is
    // its overhead. If it leaves 360, the overhead is 40, and a longest item of 85 px makes the
    // box 126 wide.
    const int around =
        400 - style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, this).width();
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    setFixedWidth(std::max(at_least, widest + around + 1));
}

void Combo::paintEvent(QPaintEvent* event) {
    // The style paints the box and its text first; the arrow goes on top, from 26 to 12 px before
    // the right edge.
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    icons::draw(p, QStringLiteral("chevdown"), QRectF(width() - 26, height() / 2.0 - 7, 14, 14), TEXT_2, 2.2);
}

// ---- IconBadge ----------------------------------------------------------------------------------

IconBadge::IconBadge(const QString& name, int size, const QList<QColor>& stops, QWidget* parent,
                     const IconBadgeOptions& options)
    : QWidget(parent), m_name(name), m_stops(stops), m_options(options) {
    setFixedSize(size, size);
}

// Changes the icon alone and keeps the colours; an empty name keeps the icon too.
void IconBadge::set(const QString& name) {
    if (!name.isEmpty()) m_name = name;
    update();
}

void IconBadge::set(const QString& name, const std::optional<QList<QColor>>& stops) {
    if (!name.isEmpty()) m_name = name;
    // Unlike the name, the colours are always replaced here: passing nothing clears them, and the
    // badge goes back to the accent.
    m_stops = stops.value_or(QList<QColor>());
    update();
}

void IconBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor base = m_stops.isEmpty() ? accent() : m_stops.first();
    QColor icon_colour;
    if (m_options.strong) {
        p.setPen(Qt::NoPen);
        p.setBrush(base);
        icon_colour = WHITE;
    } else {
        p.setPen(QPen(qcolor(base, 110), 1.0));
        p.setBrush(qcolor(base, 44));
        icon_colour = mix(base, WHITE, 0.35);
    }
    p.drawRoundedRect(r, m_options.radius, m_options.radius);
    // The margin grows with the badge: at 40 px it is 10.4 on each side, which leaves an icon of
    // 19.2.
    const double in = width() * 0.26;
    icons::draw(p, m_name, QRectF(rect()).adjusted(in, in, -in, -in), icon_colour, 2.0);
}

// ---- Dot ----------------------------------------------------------------------------------------

Dot::Dot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {
    setFixedSize(8, 18);
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // The 8 px circle spans 6 to 14 of the 18 px height, so its centre sits 1 px below the middle.
    p.drawEllipse(QRectF(0, 6, 8, 8));
}

} // namespace zelto
