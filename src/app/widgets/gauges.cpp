/*
 * Paints the moving gauges (bar, spinner, sparkline, ring) and builds the log, the tables and the
 * small tiles and rows that show readings. In the bar and the ring a new value is clamped and
 * stored as the target, an animation moves a separate shown value towards it, and paintEvent draws
 * from that shown value. The table helpers share state through properties: data_table stores the
 * asked widths and the stretching column on the table, and fit_columns reads them back once there
 * are rows to measure. MetricRow passes its readings on to a Sparkline, while StatTile puts an
 * icon badge and a chip above its texts.
 */
#include "app/widgets/gauges.h"

#include <QConicalGradient>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/widgets/controls.h"

namespace zelto {

using namespace theme;

namespace {

const QColor WHITE(255, 255, 255);
const QColor TAG_TEXT(0xC9, 0xCE, 0xDA); // the text after a tag
const QColor OK_GREEN(0x2F, 0xA9, 0x7A); // a darker green than GREEN
const QColor WOULD_PURPLE(0xC0, 0x84, 0xFC);
// One more than the longest tags, CHANGED and SKIPPED with seven letters, so a gap remains after
// any tag. Untagged dim lines and details are indented by the same amount.
constexpr int TAG_WIDTH = 8;
const QChar NBSP(0x00A0);

struct LogKind {
    const char* kind;
    const char* tag;
};

// The kinds shown with a tag before the text; their colours are read when a line is added.
constexpr LogKind KINDS[] = {{"changed", "CHANGED"}, {"ok", "OK"},       {"failed", "FAILED"},
                             {"skipped", "SKIPPED"}, {"would", "WOULD"}, {"note", "NOTE"},
                             {"cost", "COST"}};

// The match is exact and case-sensitive. A null result is also how callers learn that a kind has
// no tag.
const LogKind* tag_kind(const QString& kind) {
    for (const LogKind& k : KINDS)
        if (kind == QLatin1String(k.kind)) return &k;
    return nullptr;
}

QColor tag_color(const QString& kind) {
    if (kind == QLatin1String("changed")) return GREEN;
    if (kind == QLatin1String("ok")) return OK_GREEN;
    if (kind == QLatin1String("failed")) return RED;
    if (kind == QLatin1String("skipped")) return TEXT_3;
    if (kind == QLatin1String("would")) return WOULD_PURPLE;
    // A kind added to KINDS without a line of its own above ends up here as well.
    return AMBER; // note, cost
}

// The kinds that add() writes without a tag. A new one needs a branch there too, or it is drawn as
// dim.
bool plain_kind(const QString& kind) {
    return kind == QLatin1String("head") || kind == QLatin1String("text") ||
           kind == QLatin1String("section") || kind == QLatin1String("dim");
}

// Replaces just the run of spaces at the start, so an indent cannot be broken off by wrapping
// while the inner spaces still let the line wrap. A tab ends the run.
QString leading_nbsp(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size() && out[i] == QLatin1Char(' '); ++i)
        out[i] = NBSP;
    return out;
}

QTextCharFormat char_format(const QColor& colour, bool bold = false) {
    QTextCharFormat f;
    f.setForeground(colour);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

QList<Color> colour_stops(const QList<QColor>& stops) {
    QList<Color> out;
    for (const QColor& c : stops)
        out.append(c);
    return out;
}

QPainterPath pill(const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}

} // namespace

// ---- GradientBar --------------------------------------------------------------------------------

GradientBar::GradientBar(QWidget* parent, int height, const QList<QColor>& stops)
    : QWidget(parent), m_stops(stops) {
    setFixedHeight(height);
    m_anim = anim(
        this,
        [this](const QVariant& v) {
            m_shown = v.toDouble();
            update();
        },
        450);
    // The shimmer keeps its own pace whether or not motion is on.
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, &GradientBar::tick);
}

// The value is stored even while the bar is busy, so the right fill appears as soon as busy(false)
// is called. An animated change starts from what is shown now, not from the last target, so a new
// value in mid-move causes no jump.
void GradientBar::set_value(double v, bool animate) {
    m_target = std::clamp(v, 0.0, 1.0);
    if (animate) {
        animate_to(m_anim, m_shown, m_target);
    } else {
        // A running animation would overwrite m_shown at its next step, so it is stopped first.
        m_anim->stop();
        m_shown = m_target;
        update();
    }
}

void GradientBar::busy(bool on) {
    // Repeated calls change nothing. The phase is not reset, so the shimmer goes on from where it
    // last stood.
    if (on == m_busy) return;
    m_busy = on;
    if (on)
        m_timer->start();
    else
        m_timer->stop();
    update();
}

void GradientBar::tick() {
    // A pass takes about 83 ticks (1 / 0.012), some 1.3 seconds at 16 ms. Subtracting 1 rather
    // than setting 0 keeps the overshoot, so the pace stays even.
    m_phase += 0.012;
    if (m_phase >= 1.0) m_phase -= 1.0;
    update();
}

void GradientBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    p.fillPath(pill(QRectF(0, 0, w, h)), TRACK);
    const QList<Color> stops = colour_stops(m_stops);
    if (m_busy) {
        const double seg = 0.28 * w;
        // The segment starts just outside the left edge and ends just outside the right one, so
        // the wrap of the phase is not seen. In a bar 100 wide it is 28 long: left is -28 at phase
        // 0, 36 at 0.5 and close to 100 at the end. l and r cut it to the bar.
        const double left = -seg + (w + seg) * m_phase;
        const double l = std::max(0.0, left);
        const double r = std::min(w, left + seg);
        if (r > l) p.fillPath(pill(QRectF(l, 0, r - l, h)), linear(l, 0, r, 0, stops));
    } else if (m_shown > 0) {
        // A fill narrower than the bar is high could not keep its round ends, so the smallest fill
        // is a circle: 0.01 of 200 px gives 2, drawn as 8 in a bar 8 high.
        const double fw = std::max(h, w * m_shown);
        p.fillPath(pill(QRectF(0, 0, fw, h)), linear(0, 0, fw, 0, stops));
    }
}

// ---- Spinner ------------------------------------------------------------------------------------

Spinner::Spinner(int size, QWidget* parent, double thickness) : QWidget(parent), m_thickness(thickness) {
    setFixedSize(size, size);
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Qt counts angles anticlockwise, so taking 6 degrees away turns the arc clockwise, one
        // turn in 60 ticks or just under a second. Adding 360 before fmod keeps the angle from
        // going negative: 0 becomes 354.
        m_angle = std::fmod(m_angle - 6.0 + 360.0, 360.0);
        update();
    });
}

void Spinner::start() {
    m_timer->start();
    show();
}

void Spinner::stop() {
    // Visibility goes with the timer, so a stopped spinner costs no repaints and, in a layout,
    // gives up its place.
    m_timer->stop();
    hide();
}

bool Spinner::spinning() const {
    return m_timer->isActive();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the pen lies outside the path it follows. The inset keeps that half inside the
    // widget, with one pixel more for the smoothed edge.
    const double in = m_thickness / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(in, in, -in, -in);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(TRACK, m_thickness));
    p.drawEllipse(r);
    QConicalGradient g(r.center(), m_angle);
    g.setColorAt(0.0, accent());
    g.setColorAt(0.7, qcolor(accent(), 0));
    g.setColorAt(1.0, accent());
    p.setPen(QPen(QBrush(g), m_thickness, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree and a negative span runs clockwise, so this covers
    // 250 degrees and leaves 110 where just the track shows.
    p.drawArc(r, int(m_angle * 16), -250 * 16);
}

// ---- LogView ------------------------------------------------------------------------------------

LogView::LogView(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("Log"));
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(2);
    // With undo on, the document would keep a record of the added lines and of those trim()
    // removes, and a long log would go on growing.
    document()->setUndoRedoEnabled(false);
}

// Accepts a known kind as it is, else tries the last word in lower case: "Not OK" becomes "ok" and
// "3 Failed" becomes "failed". The last word is looked up among the tagged kinds alone, so "big
// head" becomes "dim", as do an empty and a blank kind.
QString LogView::resolve_kind(const QString& kind) {
    if (tag_kind(kind) || plain_kind(kind)) return kind;
    const QStringList words = kind.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString last = words.isEmpty() ? QString() : words.last().toLower();
    if (tag_kind(last)) return last;
    return QStringLiteral("dim");
}

// Names are matched exactly, and an unknown or empty one gets the same colour as Gray. The colour
// is fixed when the line is added, so a later change of accent does not reach lines already in the
// log.
QColor LogView::console_color(const QString& name) {
    if (name == QLatin1String("Cyan") || name == QLatin1String("DarkCyan")) return accent();
    if (name == QLatin1String("Yellow") || name == QLatin1String("DarkYellow")) return AMBER;
    if (name == QLatin1String("Red")) return RED;
    if (name == QLatin1String("Green")) return GREEN;
    if (name == QLatin1String("DarkGreen")) return OK_GREEN;
    if (name == QLatin1String("Magenta")) return WOULD_PURPLE;
    if (name == QLatin1String("White")) return TEXT;
    if (name == QLatin1String("Gray")) return TEXT_2;
    if (name == QLatin1String("DarkGray")) return TEXT_3;
    return TEXT_2;
}

void LogView::add(const QString& kind_in, const QString& text_in, const QString& detail,
                  const QString& color) {
    // The kind decides which arguments count: detail is written for tagged kinds and color is used
    // for "text". The other kinds drop both.
    const QString kind = resolve_kind(kind_in);
    const QString text = leading_nbsp(text_in);
    const QString indent(TAG_WIDTH, NBSP);

    QTextBlockFormat block;
    if (kind == QLatin1String("head"))
        block.setTopMargin(8);
    else if (kind == QLatin1String("section"))
        block.setTopMargin(10);

    // A cursor of its own leaves the reader's selection and the widget's cursor alone. The edit
    // block groups the insertions, so the document is laid out once for the whole line.
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    // An empty document already holds one block. The first line takes that block over, as
    // inserting another would leave a blank line at the top.
    if (m_empty)
        c.setBlockFormat(block);
    else
        c.insertBlock(block, QTextCharFormat());
    m_empty = false;

    if (const LogKind* tag = tag_kind(kind)) {
        QString padded = QString::fromLatin1(tag->tag);
        // Fills the tag up to TAG_WIDTH: "OK" gets six spaces and "CHANGED" one. The lower bound
        // of 0 covers a tag longer than the width.
        padded += QString(std::max<qsizetype>(0, TAG_WIDTH - padded.size()), NBSP);
        c.insertText(padded, char_format(tag_color(kind), true));
        c.insertText(text, char_format(TAG_TEXT));
        if (!detail.isEmpty()) {
            // A line separator breaks the line without starting a new block, so an entry and its
            // detail count as one block and trim() cannot part them.
            c.insertText(QString(QChar::LineSeparator), char_format(TEXT_3));
            c.insertText(indent + leading_nbsp(detail), char_format(TEXT_3));
        }
    } else if (kind == QLatin1String("head")) {
        c.insertText(QString(QChar(0x25B8)) + QLatin1Char(' ') + text, char_format(accent(), true));
    } else if (kind == QLatin1String("text")) {
        c.insertText(text, char_format(console_color(color)));
    } else if (kind == QLatin1String("section")) {
        c.insertText(text, char_format(WHITE, true));
    } else {
        c.insertText(indent + text, char_format(TEXT_3));
    }
    c.endEditBlock();
    // Trimming comes before the scroll, because it changes the height of the document and with it
    // the scroll bar's maximum.
    trim();

    // Always to the bottom: the newest line is the one that matters.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogView::trim() {
    QTextDocument* doc = document();
    if (doc->blockCount() <= BLOCK_LIMIT) return;
    // Removes TRIM_CHUNK lines more than needed, leaving BLOCK_LIMIT - TRIM_CHUNK. The costly
    // removal then happens once in TRIM_CHUNK + 1 additions instead of at each one past the limit.
    const int drop = doc->blockCount() - BLOCK_LIMIT + TRIM_CHUNK;
    QTextCursor c(doc);
    c.movePosition(QTextCursor::Start);
    // Moving by whole blocks from the start puts the end of the selection at the beginning of the
    // first line kept, so no line is cut in half.
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
    c.removeSelectedText();
}

void LogView::clear_log() {
    clear();
    // clear() leaves a single empty block behind. Without the flag the next add() would insert
    // below it and the log would start with a blank line, so empty the log through this method.
    m_empty = true;
}

// ---- Sparkline ----------------------------------------------------------------------------------

Sparkline::Sparkline(int capacity, QWidget* parent, const SparklineOptions& options)
    : QWidget(parent), m_capacity(std::max(2, capacity)), m_options(options) {
    setFixedHeight(options.height);
    setMinimumWidth(60);
}

void Sparkline::push(std::optional<double> v) {
    // A missing reading is stored as 0 rather than left out, so the curve drops to the base line
    // and keeps moving on by one step for each push. The oldest values fall out once the capacity
    // is passed.
    m_values.append(std::clamp(v.value_or(0.0), 0.0, 100.0));
    while (m_values.size() > m_capacity)
        m_values.removeFirst();
    update();
}

void Sparkline::clear() {
    m_values.clear();
    update();
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The room above and below keeps the line and the 1.8 px dot at its end whole when a value is
    // 0 or 100.
    const QRectF area = QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5);
    const QColor colour = m_options.color.value_or(accent());
    if (m_values.size() < 2) {
        QPen dash(LINE, 1.0, Qt::DashLine);
        p.setPen(dash);
        p.drawLine(QPointF(area.left(), area.bottom()), QPointF(area.right(), area.bottom()));
        if (height() > 28) {
            p.setFont(theme::font(10.5, 500));
            p.setPen(TEXT_4);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("collecting…"));
        }
        return;
    }
    // The constructor raises the capacity to at least 2, so this does not divide by zero.
    const double step = area.width() / (m_capacity - 1);
    const qsizetype n = m_values.size();
    QPolygonF line;
    for (qsizetype i = 0; i < n; ++i) {
        // The newest value stands at the right edge and older ones go left from there. With a
        // capacity of 5 and a width of 100 the step is 25, so three values stand 50, 25 and 0 px
        // from the right edge and the left half stays empty.
        const double x = area.right() - step * double(n - 1) + double(i) * step;
        const double y = area.bottom() - area.height() * m_values[i] / 100.0;
        line.append(QPointF(x, y));
    }
    if (m_options.fill) {
        QPolygonF under = line;
        // Closes the shape along the bottom, below the last point and then below the first. It is
        // filled without a pen, so these added edges do not show as lines.
        under.append(QPointF(line.last().x(), area.bottom()));
        under.append(QPointF(line.first().x(), area.bottom()));
        QLinearGradient g(0, area.top(), 0, area.bottom());
        g.setColorAt(0.0, qcolor(colour, 64));
        g.setColorAt(1.0, qcolor(colour, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPolygon(under);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(line.last(), 1.8, 1.8);
}

// ---- Ring ---------------------------------------------------------------------------------------

Ring::Ring(const QString& name, QWidget* parent, int size, double thickness)
    : QWidget(parent), m_name(name), m_size(size), m_thickness(thickness) {
    // The 34 px below the ring hold the name and the detail.
    setFixedSize(size, size + 34);
    m_anim = anim(
        this,
        [this](const QVariant& v) {
            m_shown = v.toDouble();
            // An animation step repaints just the ring's band. Anything else that changes with a
            // value has to be repainted by set().
            update(arc_band());
        },
        420);
    // The picture of what holds still is kept only while the arc moves.
    connect(m_anim, &QAbstractAnimation::finished, this, [this] { m_under.clear(); });
}

void Ring::showEvent(QShowEvent* event) {
    // The card is looked for at each show and not in the constructor, as a layout may give the
    // ring its parent later.
    QWidget::showEvent(event);
    // On a card it paints the card's surface below itself, so Qt need not paint what is under it.
    setAttribute(Qt::WA_OpaquePaintEvent, card_under(this) != nullptr);
}

QRectF Ring::square() const {
    // The halo's pen is 8 px wider than the ring's, so it reaches 4 px further out, and one more
    // pixel is left at the edge. With a thickness of 10 the margin is 10 and the halo uses 9 of
    // it.
    const double margin = m_thickness / 2 + 5;
    return QRectF(margin, margin, m_size - 2 * margin, m_size - 2 * margin);
}

QRegion Ring::arc_band() const {
    // The region is kept until the widget's size changes, as it is needed at each step of the
    // animation.
    if (m_band_for != size()) {
        // The halo's pen is the thickness plus 8; its round caps and antialiasing want a little
        // more. As a few rectangles: the band's bounds less a box inside the ring's hole that
        // holds the figure in the middle.
        const double half = (m_thickness + 8) / 2 + 3;
        const QRectF sq = square();
        const QRect outer = sq.adjusted(-half, -half, half, half).toAlignedRect() & rect();
        const double hole = sq.width() / 2 - half;
        const double tall = std::min(hole - 1, m_size * 0.2);
        // The box's corners have to stay inside the hole, so its half width follows from
        // Pythagoras. For a size of 100 and a thickness of 10, the hole's radius is 28 and tall is
        // 20, which gives wide = sqrt(784 - 400) - 1, about 18.6.
        const double wide = std::sqrt(std::max(0.0, hole * hole - tall * tall)) - 1;
        const QPointF c = sq.center();
        m_band = QRegion(outer).subtracted(
            QRegion(QRectF(c.x() - wide, c.y() - tall, 2 * wide, 2 * tall).toRect()));
        m_band_for = size();
    }
    return m_band;
}

// No value means no reading, which differs from 0: the arc goes back to nothing in both cases, but
// the figure reads "--" instead of "0%". The figure and the colour change at once, while the arc
// moves there if the ring is visible.
void Ring::set(std::optional<double> value, const QString& detail) {
    if (value) value = std::clamp(*value, 0.0, 100.0);
    m_value = value;
    m_detail = detail;
    if (isVisible()) {
        animate_to(m_anim, m_shown, value ? *value / 100.0 : 0.0);
    } else {
        // Out of view there is nothing to watch move: the arc is where it was going.
        m_anim->stop();
        m_shown = value ? *value / 100.0 : 0.0;
    }
    // The whole widget is repainted, since the figure, the name and the detail lie outside the
    // band that the animation refreshes.
    update();
}

// Ends a movement at once with the arc at its value: 42 gives 0.42 and no reading gives 0. The
// animation is stopped first, or its next step would move the arc again.
void Ring::settle() {
    m_anim->stop();
    m_shown = m_value ? *m_value / 100.0 : 0.0;
    update();
}

void Ring::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF sq = square();
    auto track = [this, sq](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        q.setBrush(Qt::NoBrush);
        q.setPen(QPen(TRACK, m_thickness, Qt::SolidLine, Qt::RoundCap));
        q.drawEllipse(sq);
    };
    // On a card, the card below it and the track are one picture while the arc moves.
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    // The kept picture is tried just for an opaque ring. Where it is not used, or draw reports
    // false, the track is painted directly.
    if (!opaque || !m_under.draw(this, p, hex(TRACK), track)) track(p);

    const QColor colour = load_color(m_value);
    // The round caps would turn even a tiny arc into a blob as wide as the pen, so next to nothing
    // is drawn as nothing.
    if (m_shown > 0.001) {
        // Angles are in sixteenths of a degree, starting at twelve o'clock (90 * 16) and negative
        // for clockwise. A shown value of 0.25 gives -1440, which ends at three o'clock.
        const int span = -int(std::lround(360.0 * 16 * std::min(1.0, m_shown)));
        // The halo is a wider, faint stroke of the same arc and has to come first, to lie below
        // the arc itself.
        p.setPen(QPen(qcolor(colour, 46), m_thickness + 8, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(sq, 90 * 16, span);
        QLinearGradient g(sq.topRight(), sq.bottomLeft());
        g.setColorAt(0.0, mix(colour, WHITE, 0.28));
        g.setColorAt(1.0, colour);
        p.setPen(QPen(QBrush(g), m_thickness, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(sq, 90 * 16, span);
    }

    const QFont number_font = num_font(m_size * 0.27, 600);
    const QFont pct_font = num_font(m_size * 0.27 * 0.48, 600);
    const QFontMetricsF nfm(number_font);
    const QFontMetricsF pfm(pct_font);
    // nearbyint rounds a half to the even number by default, so 42.5 reads 42 and 43.5 reads 44.
    // MetricRow rounds the same way.
    const QString number = m_value ? QString::number(int(std::nearbyint(*m_value))) : QStringLiteral("--");
    const double nw = nfm.horizontalAdvance(number);
    const double pw = m_value ? 1 + pfm.horizontalAdvance(QStringLiteral("%")) : 0;
    // The number and the smaller percent sign, 1 px apart, are centred together as one text.
    const double x = sq.center().x() - (nw + pw) / 2;
    // Centres the line's height on the ring: with an ascent of 20 and a descent of 6 the baseline
    // lies 7 px below the centre, and the text reaches 13 px up and 13 px down.
    const double baseline = sq.center().y() + (nfm.ascent() - nfm.descent()) / 2;
    // Texts are laid out only where the repaint reaches them (a moving arc leaves them alone).
    const QRegion& dirty = event->region();
    const QRectF figure(x - 2, baseline - nfm.ascent() - 2, nw + pw + 4, nfm.height() + 4);
    if (dirty.intersects(figure.toAlignedRect())) {
        p.setFont(number_font);
        p.setPen(m_value ? TEXT : TEXT_4);
        p.drawText(QPointF(x, baseline), number);
        if (m_value) {
            p.setFont(pct_font);
            p.setPen(TEXT_3);
            p.drawText(QPointF(x + nw + 1, baseline), QStringLiteral("%"));
        }
    }
    // The name and the detail are the last things painted, so the method can end here. Painting
    // added below this line would be skipped while the arc moves.
    if (!dirty.intersects(QRectF(0, sq.bottom() + 1, width(), 30).toAlignedRect())) return;

    p.setFont(theme::font(12.5, 600));
    p.setPen(TEXT_2);
    p.drawText(QRectF(0, sq.bottom() + 1, width(), 15), Qt::AlignCenter, m_name);
    if (!m_detail.isEmpty()) {
        const QFont detail_font = theme::font(10.5, 400);
        p.setFont(detail_font);
        p.setPen(TEXT_4);
        const QString shown = QFontMetricsF(detail_font).elidedText(m_detail, Qt::ElideRight, m_size - 2);
        p.drawText(QRectF(0, sq.bottom() + 16, width(), 15), Qt::AlignCenter, shown);
    }
}

// ---- data_table ---------------------------------------------------------------------------------

QTableWidget* data_table(const QStringList& headers, const QList<int>& widths, int stretch_col) {
    // The table is made without a parent, so the caller has to give it one or put it in a layout.
    auto* t = new QTableWidget(0, int(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(36);
    t->setShowGrid(false);
    t->setAlternatingRowColors(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setFocusPolicy(Qt::StrongFocus);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideRight);
    t->setSortingEnabled(false);

    QHeaderView* header = t->horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A stretch_col outside the columns, such as -1, leaves all of them fixed.
    for (int i = 0; i < headers.size(); ++i)
        header->setSectionResizeMode(i, i == stretch_col ? QHeaderView::Stretch : QHeaderView::Fixed);
    // One entry for each header, with 0 where no width was given. fit_columns takes these as the
    // least widths, so 0 lets the texts alone decide.
    QVariantList built;
    for (int i = 0; i < headers.size(); ++i)
        built << (i < widths.size() ? widths[i] : 0);
    t->setProperty("zelto_widths", built);
    t->setProperty("zelto_stretch", stretch_col);
    for (int i = 0; i < std::min<qsizetype>(widths.size(), headers.size()); ++i)
        if (widths[i] != 0) header->resizeSection(i, widths[i]);

    // The hook may be run after the table is gone. The guarded pointer is null by then and the
    // hook does nothing.
    QPointer<QTableWidget> guard(t);
    // The colours are read inside the hook, so another run takes up the current ones. fit_columns
    // repeats the header's 12 px and weight 600 by hand, so change both together, while the
    // paddings are measured there through the style.
    RestyleHook hook = [guard] {
        if (!guard) return;
        guard->setStyleSheet(
            QStringLiteral(
                "QTableWidget { background: %1; border: 1px solid %2; border-radius: 6px; color: %3;"
                " outline: none; gridline-color: transparent; }"
                "QTableWidget:focus { border-color: %7; }"
                "QTableWidget::item { padding: 0 12px; border-bottom: 1px solid %2; }"
                "QTableWidget::item:selected { background: %4; color: %3; }"
                "QHeaderView { background: %1; border: none; }"
                "QHeaderView::section { background: %1; color: %5; padding: 8px 12px; border: none;"
                " border-bottom: 1px solid %6; font-size: 12px; font-weight: 600; }")
                .arg(hex(CARD), hex(LINE), hex(TEXT), hex(CARD_2), hex(TEXT_3), hex(LINE_STRONG),
                     hex(accent())));
    };
    hook();
    set_restyle_hook(t, hook);
    return t;
}

// Gives each fixed column the largest of its asked width, its header and its cells' texts, then
// sets a least width for the table. It measures what the table holds now, so call it after filling
// the rows. It relies on the properties set by data_table: without them the stretching column
// reads as 0, the first one.
void fit_columns(QTableWidget* t) {
    if (!t) return;
    QHeaderView* header = t->horizontalHeader();
    const QVariantList built = t->property("zelto_widths").toList();
    const int stretch = t->property("zelto_stretch").toInt();
    // The header's font as the table's style sheet sets it (12 px, weight 600), and what the
    // style takes from a section and from a cell around its text (padding and margins).
    QFont head = t->font();
    head.setPixelSize(12);
    head.setWeight(QFont::DemiBold);
    const QFontMetrics hm(head);
    QStyleOptionHeader ho;
    ho.initFrom(header);
    ho.rect = QRect(0, 0, 300, 36);
    ho.text = QStringLiteral("x");
    // Asks the style how much of a pretend section 300 px wide is left for the label. If that is
    // 276, the style takes 24 and the same 24 is added to each header text.
    const int head_extra = 300 - t->style()->subElementRect(QStyle::SE_HeaderLabel, &ho, header).width();
    QStyleOptionViewItem io;
    io.initFrom(t->viewport());
    io.rect = QRect(0, 0, 300, 36);
    io.features = QStyleOptionViewItem::HasDisplay;
    io.text = QStringLiteral("x");
    io.font = t->font();
    const QRect box = t->style()->subElementRect(QStyle::SE_ItemViewItemText, &io, t);
    // The gap left of the text is counted twice, to stand for the right side too, and the measured
    // "x" is taken off again. A box at 15 with a width of 13 around an "x" of 7 gives 30 + 13 - 7
    // = 36.
    const int cell_extra = 2 * box.x() + box.width() - QFontMetrics(t->font()).horizontalAdvance(io.text);
    for (int c = 0; c < t->columnCount(); ++c) {
        if (c == stretch) continue;
        int need = c < built.size() ? built[c].toInt() : 0;
        if (const QTableWidgetItem* h = t->horizontalHeaderItem(c))
            need = std::max(need, hm.horizontalAdvance(h->text()) + head_extra + 1);
        for (int r = 0; r < t->rowCount(); ++r) {
            const QTableWidgetItem* item = t->item(r, c);
            if (!item || item->text().isEmpty()) continue;
            // A tooltip that holds the whole text (plain, or markup quoting it) lets the cell be cut.
            const QString tip = item->toolTip();
            if (tip.contains(item->text()) ||
                (Qt::mightBeRichText(tip) &&
                 QTextDocumentFragment::fromHtml(tip).toPlainText().contains(item->text())))
                continue;
            if (t->columnSpan(r, c) > 1) continue; // a row-wide line is no column's content
            bool covered = false;
            // Looks for an earlier cell in the row that spans over this one: a cell in column 0
            // with a span of 3 covers column 2, as 0 + 3 > 2. A covered cell's text is not shown,
            // so it must not widen the column.
            for (int k = 0; k < c; ++k)
                covered = covered || k + t->columnSpan(r, k) > c;
            if (covered) continue;
            need =
                std::max(need, QFontMetrics(item->font()).horizontalAdvance(item->text()) + cell_extra + 1);
        }
        if (header->sectionSize(c) != need) header->resizeSection(c, need);
    }
    // The stretching column keeps room for its own header: the table is never narrower than the
    // fixed columns and that header need (a narrow window then gives the table that much).
    if (stretch >= 0 && stretch < t->columnCount()) {
        // The scroll bar's width is counted even while the bar is hidden, so its appearance takes
        // nothing from the columns. The sum uses the section sizes set above and has to come after
        // that loop.
        int least = 2 * t->frameWidth() + t->verticalScrollBar()->sizeHint().width();
        for (int c = 0; c < t->columnCount(); ++c)
            if (c != stretch && !header->isSectionHidden(c)) least += header->sectionSize(c);
        if (const QTableWidgetItem* h = t->horizontalHeaderItem(stretch))
            least += hm.horizontalAdvance(h->text()) + head_extra + 1;
        t->setMinimumWidth(least);
    }
}

namespace {

// A table's empty state: a line centred in its viewport, under the header, while it has no rows.
class EmptyText : public QObject {
public:
    explicit EmptyText(QTableWidget* table) : m_table(table) {
        // set_empty_text finds the object again by this name, so the two strings must stay the
        // same.
        setObjectName(QStringLiteral("zelto_empty_text"));
        m_label = label(QString(), 12.5, TEXT_3, 500,
                        {.wrap = true, .format = Qt::PlainText, .parent = table->viewport()});
        // It goes with the label, and the viewport goes before the model when the table is
        // destroyed: it never hears of the model's rows going with it.
        setParent(m_label);
        m_label->setAlignment(Qt::AlignCenter);
        // Clicks go through the label to the table's viewport.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_label->hide();
        // The label is in no layout, so the filter is what keeps its size in step with the
        // viewport.
        table->viewport()->installEventFilter(this);
        const QAbstractItemModel* model = table->model();
        // These signals cover rows coming, going and being replaced as a whole, so code that fills
        // the table need not call sync itself.
        connect(model, &QAbstractItemModel::rowsInserted, this, &EmptyText::sync);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &EmptyText::sync);
        connect(model, &QAbstractItemModel::modelReset, this, &EmptyText::sync);
    }
    QLabel* label_widget() const { return m_label; }
    void set_text(const QString& text) {
        m_label->setText(text);
        sync();
    }
    // Works out place and visibility afresh from the table's present state, so it can be called at
    // any time and in any order.
    void sync() {
        m_label->setGeometry(m_table->viewport()->rect().adjusted(24, 0, -24, 0));
        m_label->setVisible(!m_label->text().isEmpty() && m_table->rowCount() == 0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport already has its new size when this event arrives, so sync reads the right
        // rectangle. The event itself is passed on.
        if (event->type() == QEvent::Resize) sync();
        return QObject::eventFilter(watched, event);
    }

private:
    QTableWidget* m_table;
    QLabel* m_label;
};

} // namespace

QLabel* set_empty_text(QTableWidget* table, const QString& text) {
    if (!table) return nullptr;
    // EmptyText has no Q_OBJECT, so findChild cannot look for its type, and the cast rests on the
    // name alone. The search goes through the children's children, which it needs because the
    // object sits below the label.
    auto* empty =
        static_cast<EmptyText*>(table->viewport()->findChild<QObject*>(QStringLiteral("zelto_empty_text")));
    if (!empty) empty = new EmptyText(table);
    // Repeated calls reuse the same label, and an empty text hides it.
    empty->set_text(text);
    return empty->label_widget();
}

// ---- StatTile -----------------------------------------------------------------------------------

StatTile::StatTile(const QString& icon_name, const QString& caption, const QString& sub,
                   const QList<QColor>& stops, QWidget* parent)
    : Card(parent, {.radius = 16, .padding = QMargins(16, 14, 16, 14), .spacing = 6, .hover = true}) {
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    m_badge = new IconBadge(icon_name, 34, stops, nullptr, {.radius = 10});
    top->addWidget(m_badge);
    top->addStretch();
    m_delta = new Chip(QString(), GREEN);
    // The chip starts hidden and without text, and set() leaves it alone.
    m_delta->hide();
    top->addWidget(m_delta, 0, Qt::AlignTop);
    body()->addLayout(top);
    m_value = label(QStringLiteral("--"), 24, TEXT, 700, {.display = true, .format = Qt::PlainText});
    body()->addWidget(m_value);
    body()->addWidget(label(caption, 12.5, TEXT_2, 600, {.format = Qt::PlainText}));
    m_sub = label(sub, 11.5, TEXT_3, 400, {.format = Qt::PlainText});
    body()->addWidget(m_sub);
}

void StatTile::set(const QString& value, std::optional<QString> sub) {
    m_value->setText(value);
    // No sub keeps the present line, while an empty string clears it.
    if (sub) m_sub->setText(*sub);
}

// ---- MetricRow ----------------------------------------------------------------------------------

MetricRow::MetricRow(const QString& name, QWidget* parent) : QWidget(parent) {
    setFixedHeight(46);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* n = label(name, 12, TEXT_2, 600, {.format = Qt::PlainText});
    // The name, value and detail have fixed widths and the sparkline takes the rest, so in rows of
    // equal width the curves line up and do not shift when a figure gains a digit.
    n->setFixedWidth(58);
    row->addWidget(n);
    m_value = label(QStringLiteral("--"), 19, TEXT, 600, {.format = Qt::PlainText});
    m_value->setFont(num_font(19, 600));
    m_value->setFixedWidth(64);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_value);
    m_spark = new Sparkline();
    row->addWidget(m_spark, 1);
    m_detail = label(QString(), 11.5, TEXT_3, 400, {.format = Qt::PlainText});
    m_detail->setFixedWidth(190);
    m_detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_detail);
}

// Each call adds one point to the sparkline, even when the value is the same or missing, so the
// spacing of the calls sets the time scale of the curve. No value shows as "--" and is drawn as 0.
void MetricRow::set(std::optional<double> value, const QString& detail) {
    m_value->setText(value ? QStringLiteral("%1%").arg(int(std::nearbyint(*value))) : QStringLiteral("--"));
    m_spark->push(value);
    m_detail->setText(detail);
}

} // namespace zelto
