/*
 * Draws the kit's cards and buttons by hand and supplies the animation, restyle, focus and label
 * helpers they share. Hover follows one path: an enter or leave event calls animate_to, the
 * running animation writes the widget's level and asks for a repaint, and paintEvent mixes its
 * colours from that level. Theme colours are read while painting, so a repaint is enough to pick
 * up a new theme; a colour held by another object, such as a button's shadow, needs a restyle
 * hook. Card's surface drawing also serves CardUnderlay, and surface_key tells both when a kept
 * picture is out of date.
 */
#include "app/widgets/basics.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalBlocker>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/icons.h"

namespace zelto {

using namespace theme;

namespace {

// The dynamic properties that carry the restyle hook and an animation's nominal duration.
constexpr const char* HOOK_PROPERTY = "_ze_restyle";
constexpr const char* MS_PROPERTY = "_ze_ms";
// The duration retime falls back on for an animation that does not carry MS_PROPERTY, that is, one
// not made by anim.
constexpr int DEFAULT_MS = 180;

const QColor WHITE(255, 255, 255);
const QColor BLACK(0, 0, 0);

// Nearest whole number with halves to the even neighbour (the default rounding mode).
double round_even(double x) {
    return std::nearbyint(x);
}

// The half-unit inset puts the centre of a 1-unit pen in the middle of the edge pixels, so the
// border stays crisp and inside the widget. A 100 by 40 widget gives a rectangle from (0.5, 0.5)
// to (99.5, 39.5).
QRectF inner(const QWidget* w) {
    return QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
}

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Draws the button's mark (brand logo, else icon) and text as one centred group.
void draw_content(QPainter& p, const QRectF& r, const QString& text, const QString& icon,
                  const QString& brand, double mark, double gap, double stroke, const QColor& colour) {
    const double advance = p.fontMetrics().horizontalAdvance(text);
    // Left edge of the group. With a text 60 wide, a mark of 18, a gap of 9 and the centre at 100,
    // x is 100 - 87 / 2 = 56.5 and the text starts at 83.5. Callers pass 0 for mark and gap when
    // there is no mark, which centres the text alone.
    const double x = r.center().x() - (advance + mark + gap) / 2.0;
    if (mark > 0) {
        const QRectF box(x, r.center().y() - mark / 2.0, mark, mark);
        if (!brand.isEmpty())
            icons::draw_brand(p, brand, box, colour);
        else
            icons::draw(p, icon, box, colour, stroke);
    }
    if (!text.isEmpty()) {
        p.setPen(colour);
        // The 2 extra units of width leave room for text that paints slightly wider than it
        // measured, since drawText clips to its rectangle.
        p.drawText(QRectF(x + mark + gap, r.top(), advance + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
    }
}

// The hover level of a kit widget: an animation of level from 0 to 1 that repaints the widget.
QVariantAnimation* hover_anim(QWidget* w, double& level, int ms) {
    // The setter keeps a reference to level, not a copy, so level must live as long as the
    // animation can run. The callers pass a member of w, and w owns the animation.
    return anim(
        w,
        [w, &level](const QVariant& v) {
            level = v.toDouble();
            w->update();
        },
        ms);
}

} // namespace

// ---- animations ---------------------------------------------------------------------------------

QVariantAnimation* anim(QObject* owner, std::function<void(const QVariant&)> setter, int ms,
                        QEasingCurve curve) {
    auto* a = new QVariantAnimation(owner);
    // The nominal duration is stored apart from the real one, because the real one is 0 while
    // MOTION is off and retime needs the number to restore it.
    a->setProperty(MS_PROPERTY, ms);
    a->setDuration(MOTION ? ms : 0);
    a->setEasingCurve(curve);
    // Naming owner as the receiver ends the connection with it, so the setter is not called once
    // owner is gone.
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, std::move(setter));
    return a;
}

// Brings the animations below widget in line with MOTION after it has changed. One made with 160
// ms while motion was off has a duration of 0 and gets its 160 back here. The search covers nested
// children too, and a running animation keeps its signals, so its widget still follows it.
void retime(QObject* widget) {
    if (!widget) return;
    for (QVariantAnimation* a : widget->findChildren<QVariantAnimation*>()) {
        const QVariant ms = a->property(MS_PROPERTY);
        // A stopped animation would report the value at its new progress: that is no change.
        QSignalBlocker quiet(a->state() == QAbstractAnimation::Stopped ? a : nullptr);
        a->setDuration(MOTION ? (ms.isValid() ? ms.toInt() : DEFAULT_MS) : 0);
    }
}

void animate_to(QVariantAnimation* animation, double from, double target) {
    // Callers pass the current level as from, so a hover that is reversed midway carries on
    // without a jump: leaving at 0.4 runs from 0.4 to 0, over the full duration. With a duration
    // of 0 the start reaches target at once.
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(target);
    animation->start();
}

// ---- restyle ------------------------------------------------------------------------------------

RestyleHook restyle_hook(const QObject* widget) {
    if (!widget) return {};
    return widget->property(HOOK_PROPERTY).value<RestyleHook>();
}

void set_restyle_hook(QObject* widget, RestyleHook hook) {
    if (!widget) return;
    // An empty hook stores an invalid QVariant, which makes Qt remove the dynamic property;
    // restyle_hook then returns an empty function and restyle passes the widget by.
    widget->setProperty(HOOK_PROPERTY, hook ? QVariant::fromValue(std::move(hook)) : QVariant());
}

// Runs the hooks of the widgets below root. The root's own hook is not among them, because
// findChildren leaves out the object it is called on.
void restyle(QWidget* root) {
    if (!root) return;
    // Collect first: a hook may build or delete widgets, which must not disturb the walk.
    std::vector<std::pair<QPointer<QWidget>, RestyleHook>> hooks;
    // The list holds copies of the hooks, so one that replaces or clears the hook on its own
    // widget does not destroy the function being run.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (RestyleHook hook = restyle_hook(w)) hooks.emplace_back(w, std::move(hook));
    for (auto& [widget, hook] : hooks) {
        if (!widget) continue; // gone since the walk
        try {
            hook();
        } catch (...) {
            // The widget is on its way out; the other hooks still run.
        }
    }
}

// ---- the focus ring -----------------------------------------------------------------------------

namespace {

// Marks each widget that gains the focus with how it came, for the focus ring to read.
class FocusWatch : public QObject {
public:
    explicit FocusWatch(QObject* parent) : QObject(parent) {}

protected:
    // Installed on the application, so it sees a focus event before the widget does. Tab, Backtab
    // and a shortcut set the mark; a click, a return to the window or the loss of focus clears it.
    // Switching to another window and back therefore hides the ring until the focus next moves by
    // key. Returning false lets the event go on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            const bool keys =
                type == QEvent::FocusIn && (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason ||
                                            why == Qt::ShortcutFocusReason);
            if (w->property("zelto_keyboard_focus").toBool() != keys) {
                w->setProperty("zelto_keyboard_focus", keys);
                w->update();
            }
        }
        return false;
    }
};

// Installs the filter once, and later calls do nothing. A call made before the application object
// exists leaves the flag unset, so a later one can still succeed. The application owns the filter.
void watch_focus() {
    static bool watching = false;
    if (watching || !qApp) return;
    watching = true;
    qApp->installEventFilter(new FocusWatch(qApp));
}

} // namespace

// Asking also starts the watch, but a widget that took the focus before then carries no mark and
// counts as not focused by key.
bool keyboard_focus(const QWidget* widget) {
    watch_focus();
    return widget && widget->hasFocus() && widget->property("zelto_keyboard_focus").toBool();
}

void paint_focus_ring(QPainter& p, const QWidget* widget, const QRectF& r, double radius) {
    if (!keyboard_focus(widget)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(accent(), 2.0));
    // A pen 2 wide on a line inset by 1 covers exactly the outer 2 units of r. The radius shrinks
    // by the same 1 to keep the corners parallel, so 8 becomes 7, and it stops at 0.
    const QRectF ring = r.adjusted(1, 1, -1, -1);
    p.drawRoundedRect(ring, std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    p.restore();
}

// ---- small helpers ------------------------------------------------------------------------------

WrapLabel::Basis WrapLabel::basis() const {
    return {text(), font(), contentsMargins(), margin(), indent(), alignment(), textFormat()};
}

// Remembers recent heights, since a layout asks for the same widths again and again and each
// answer means laying out the text. Asked for 300, 280 and 300, it lays out twice and finds the
// third in the list. A change in any part of the basis empties the list; a fifth width pushes out
// the oldest.
int WrapLabel::heightForWidth(int width) const {
    if (!wordWrap()) return QLabel::heightForWidth(width);
    Basis now = basis();
    if (!(now == m_basis)) {
        m_basis = std::move(now);
        m_heights.clear();
    }
    for (const auto& [w, h] : m_heights)
        if (w == width) return h;
    const int h = QLabel::heightForWidth(width);
    ++m_layouts;
    m_heights.append({width, h});
    // A few widths are enough: a layout settles on one or two.
    if (m_heights.size() > 4) m_heights.removeFirst();
    return h;
}

void WrapLabel::changeEvent(QEvent* event) {
    // A new font or style can change the text's size without changing the basis's font object.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_heights.clear();
    QLabel::changeEvent(event);
}

QLabel* label(const QString& text, double px, std::optional<QColor> color, double weight,
              const LabelOptions& options) {
    auto* l = options.wrap ? new WrapLabel(text, options.parent) : new QLabel(text, options.parent);
    l->setTextFormat(options.format);
    l->setFont(
        font(px, weight, {.display = options.display, .mono = options.mono, .spacing = options.spacing}));
    if (options.wrap) {
        l->setWordWrap(true);
        // Its height follows its width: a new policy would drop what word wrap turned on.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        l->setSizePolicy(policy);
    }
    set_label_color(l, color);
    return l;
}

// A colour reaches the label in one of two ways: as a tone property that stylesheet rules match,
// or, when tone_of gives no tone, as a sheet of the label's own. No colour, or TEXT itself without
// a tone, needs neither. When both already match, nothing is touched, which spares the label a
// costly restyle.
void set_label_color(QLabel* l, const std::optional<QColor>& color) {
    if (!l) return;
    const QString tone = tone_of(color);
    const QString own =
        tone.isEmpty() && color && *color != TEXT ? QStringLiteral("color: %1;").arg(hex(*color)) : QString();
    const bool same = l->property(TONE_PROPERTY).toString() == tone && l->styleSheet() == own;
    if (same) return;
    // Set before the sheet, so that the restyle setStyleSheet causes already sees the new tone.
    l->setProperty(TONE_PROPERTY, tone.isEmpty() ? QVariant() : QVariant(tone));
    if (l->styleSheet() != own) {
        l->setStyleSheet(own); // a colour no rule names: a sheet of its own, which restyles the label
        return;
    }
    // The rules that match it changed with the property: match it again, once it has been styled.
    if (l->testAttribute(Qt::WA_WState_Polished)) {
        // Qt does not match stylesheet rules again when a dynamic property changes; taking the
        // style off and putting it back forces that. A label not yet polished will read the
        // property when it first is.
        l->style()->unpolish(l);
        l->style()->polish(l);
        l->update();
    }
}

// Stylesheet colours reach the palette only when the label is polished, so that is forced before
// reading. Unlike set_label_color, this needs a label that is not null.
QColor label_color(const QLabel* l) {
    const_cast<QLabel*>(l)->ensurePolished();
    return l->palette().color(l->foregroundRole());
}

// The row is returned without a parent layout: the caller must add it to one, which then owns it.
// With a null parent the icon and label get theirs when the row joins a widget's layout.
QHBoxLayout* section_title(const QString& text, const QString& icon_name, std::optional<QColor> color,
                           QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    if (!icon_name.isEmpty()) row->addWidget(new icons::Icon(icon_name, std::nullopt, 17, 1.9, parent));
    row->addWidget(label(text, 15, color, 600, {.display = true, .parent = parent}));
    row->addStretch();
    return row;
}

QFrame* hline() {
    auto* f = new QFrame;
    f->setFixedHeight(1);
    f->setProperty(TONE_PROPERTY, RULE_TONE); // its look is a rule of the application stylesheet
    return f;
}

// Escaping shows markup in the text as typed, while the wrapper keeps its spaces and line breaks
// and stops long lines from wrapping. Empty text stays empty, so no blank tip appears.
QString plain_tip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

// Takes the first letter or digit of up to two words. "blue sky day" gives "BS" and "(x) 7zip"
// gives "X7"; a word without either, such as a lone dash, does not count towards the two. The
// fallback is used when no word yields a character.
QString initials(const QString& name, const QString& fallback) {
    QString taken;
    int words = 0;
    for (const QString& word : name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (words == 2) break;
        for (char32_t c : word.toUcs4()) {
            if (QChar::isLetterOrNumber(c)) {
                taken += QString::fromUcs4(&c, 1);
                ++words;
                break;
            }
        }
    }
    if (taken.isEmpty()) taken = fallback;
    // Upper case can be longer than what it came from ("ß" becomes "SS"), so the limit of two is
    // applied after the conversion. Working in whole code points keeps a character outside the
    // basic plane from being cut in half.
    const QList<uint> codes = taken.toUpper().toUcs4();
    QString out;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, codes.size()); ++i) {
        const char32_t c = codes[i];
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

void draw_round_picture(QPainter& painter, const QPixmap& picture, const QRectF& rect) {
    if (picture.isNull()) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The picture is prepared in device pixels. For a 40 by 40 rectangle at a ratio of 1.5 the
    // side is 60; a 200 by 100 picture scales to 120 by 60 and loses 30 pixels on the left and
    // right.
    const int side = std::max(1, int(round_even(std::max(rect.width(), rect.height()) * dpr)));
    const QPixmap scaled =
        picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int dx = (scaled.width() - side) / 2;
    const int dy = (scaled.height() - side) / 2;
    QPixmap square = scaled.copy(dx, dy, side, side);
    // Without the ratio the 60-pixel square would be drawn 60 units wide instead of 40.
    square.setDevicePixelRatio(dpr);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(rect);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawPixmap(rect.topLeft(), square);
    painter.restore();
}

// ---- Card ---------------------------------------------------------------------------------------

Card::Card(QWidget* parent, const CardOptions& o)
    : QFrame(parent), m_radius(o.radius), m_glow(o.glow), m_glow_at(o.glow_at), m_glow_alpha(o.glow_alpha),
      m_accent(o.accent), m_hoverable(o.hover) {
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(o.padding);
    m_body->setSpacing(o.spacing);
    // A card without hover gets no animation, which is why the event and paint code tests
    // m_hover_anim before using it.
    if (m_hoverable) {
        setAttribute(Qt::WA_Hover);
        m_hover_anim = hover_anim(this, m_hover, 160);
        // The picture lives only while the level moves; the screen already shows the last step.
        connect(m_hover_anim, &QAbstractAnimation::finished, this, [this] {
            m_cache = QPixmap();
            m_cache_key.reset();
        });
    }
}

void Card::set_accent(bool on) {
    if (on == m_accent) return;
    m_accent = on;
    update();
}

void Card::set_glow(const QColor& colour, std::optional<int> alpha) {
    m_glow = colour;
    if (alpha) m_glow_alpha = *alpha;
    update();
}

void Card::enterEvent(QEnterEvent* event) {
    if (m_hover_anim) animate_to(m_hover_anim, m_hover, 1.0);
    QFrame::enterEvent(event);
}

void Card::leaveEvent(QEvent* event) {
    if (m_hover_anim) animate_to(m_hover_anim, m_hover, 0.0);
    QFrame::leaveEvent(event);
}

// Names the state a kept picture was drawn from; a new input to draw_surface belongs here too, or
// old pictures would stay in use. The hover level is rounded to tenths, so 0.38 and 0.43 share a
// picture and a full sweep needs at most 11. Whether a glow is set is kept apart from its colour,
// since a fully transparent glow is also 0.
Card::SurfaceKey Card::surface_key() const {
    return {size(),
            m_radius,
            m_glow ? m_glow->rgba() : 0,
            m_glow.has_value(),
            m_glow_at,
            m_glow_alpha,
            m_accent,
            std::round(m_hover * 10) / 10,
            CARD.rgba(),
            accent().rgba(),
            devicePixelRatioF()};
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool moving = m_hover_anim && m_hover_anim->state() == QAbstractAnimation::Running;
    if (!moving) {
        // At rest nothing is kept: a picture of every panel would cost memory for as long as
        // the panel lives, to save work only while its hover level moves.
        m_cache = QPixmap();
        m_cache_key.reset();
        draw_surface(p);
        return;
    }
    const double ratio = devicePixelRatioF();
    const SurfaceKey key = surface_key();
    if (key != m_cache_key || m_cache.isNull()) {
        // Sized in device pixels and at least 1 by 1, because an empty pixmap cannot be painted
        // on.
        m_cache = QPixmap(std::max(1, int(width() * ratio)), std::max(1, int(height() * ratio)));
        m_cache.setDevicePixelRatio(ratio);
        m_cache.fill(Qt::transparent);
        // This painter ends with the block, before the pixmap it paints on is drawn to the widget.
        QPainter cp(&m_cache);
        draw_surface(cp);
        m_cache_key = key;
        ++m_renders;
    }
    p.drawPixmap(0, 0, m_cache);
}

void Card::draw_surface(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = inner(this);
    // The corner radius is capped at 6: a card made with 14 draws 6, and one made with 4 keeps 4.
    const QPainterPath outline = rounded(r, std::min(m_radius, 6.0));

    QLinearGradient fill(0, r.top(), 0, r.bottom());
    fill.setColorAt(0.0, mix(CARD, WHITE, 0.03));
    fill.setColorAt(0.6, CARD);
    fill.setColorAt(1.0, mix(CARD, BLACK, 0.08));
    p.fillPath(outline, fill);

    // A glow colour set on the card wins over the accent; an accented card without one glows in
    // the accent colour. The glow starts at the top right unless m_glow_at is "tl", "bl" or "br",
    // and fades out at 0.7 of the longer side, 280 units on a 400 by 200 card.
    const std::optional<QColor> glow = m_glow ? m_glow : (m_accent ? std::optional(accent()) : std::nullopt);
    if (glow) {
        QPointF centre = rect().topRight();
        if (m_glow_at == QLatin1String("tl"))
            centre = rect().topLeft();
        else if (m_glow_at == QLatin1String("bl"))
            centre = rect().bottomLeft();
        else if (m_glow_at == QLatin1String("br"))
            centre = rect().bottomRight();
        QRadialGradient g(centre, 0.7 * std::max(width(), height()));
        g.setColorAt(0.0, qcolor(*glow, m_glow_alpha));
        g.setColorAt(1.0, qcolor(*glow, 0));
        p.save();
        p.setClipPath(outline, Qt::IntersectClip);
        p.fillRect(rect(), g);
        p.restore();
    }

    QLinearGradient edge(0, r.top(), 0, r.bottom());
    // An accented card has a fixed border, so the hover level shows only on a card without the
    // accent.
    if (m_accent) {
        edge.setColorAt(0.0, accent());
        edge.setColorAt(1.0, mix(accent(), CARD, 0.6));
    } else {
        const QColor base = mix(LINE, LINE_STRONG, m_hover);
        edge.setColorAt(0.0, mix(base, WHITE, 0.07));
        edge.setColorAt(1.0, base);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), 1.0));
    p.drawPath(outline);
    p.restore();
}

// The search starts at the parent, so a widget that is itself a Card finds the card around it, not
// itself.
Card* card_under(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* card = qobject_cast<Card*>(w)) return card;
    return nullptr;
}

// Keeps one picture of the part of the card behind the widget, with the widget's unchanging
// content on top. The caller must change key whenever still would paint something different,
// because the function itself cannot be compared. The returned pointer belongs to this object, and
// its picture may be replaced by the next call or dropped by clear; it is null when no card lies
// above the widget.
const QImage* CardUnderlay::picture(QWidget* widget, const QString& key,
                                    const std::function<void(QPainter&)>& still) {
    Card* card = card_under(widget);
    if (!card) return nullptr;
    const QPoint at = widget->mapTo(card, QPoint(0, 0));
    const double ratio = widget->devicePixelRatioF();
    const Key full{card->surface_key(), at, widget->size(), key};
    if (full != m_key || m_picture.isNull()) {
        m_picture = QImage(std::max(1, int(widget->width() * ratio)),
                           std::max(1, int(widget->height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter pp(&m_picture);
        // Shifts the card so that its part under the widget lands in the picture: for a widget at
        // (20, 10) in the card, that card point falls on (0, 0). The shift is undone before still
        // runs, so still paints in the widget's own coordinates.
        pp.translate(-at);
        card->draw_surface(pp);
        pp.resetTransform();
        if (still) still(pp);
        m_key = full;
        ++m_renders;
    }
    return &m_picture;
}

// False means that nothing was painted, so the caller has to draw its own background.
bool CardUnderlay::draw(QWidget* widget, QPainter& p, const QString& key,
                        const std::function<void(QPainter&)>& still, const QRegion& region) {
    const QImage* image = picture(widget, key, still);
    if (!image) return false;
    draw_parts(p, *image, region);
    return true;
}

void CardUnderlay::clear() {
    m_picture = QImage();
    m_key.reset();
}

void draw_parts(QPainter& p, const QImage& image, const QRegion& region) {
    // An empty region stands for the whole picture, not for nothing to draw.
    if (region.isEmpty()) {
        p.drawImage(0, 0, image);
        return;
    }
    const double ratio = image.devicePixelRatio();
    // The target is in widget units but the source is in image pixels: at a ratio of 2, the part
    // at (10, 5) sized 20 by 8 is read from (20, 10) sized 40 by 16.
    for (const QRect& r : region)
        p.drawImage(r, image, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
}

// Paints the image on a pool thread when one is free, else on the calling thread, and returns true
// for the pool. Either way it returns after the painting is done, which keeps the captured
// references valid. The paint function may run off the GUI thread, so it must not touch widgets.
bool paint_pooled(QImage& image, const std::function<void(QPainter&)>& paint) {
    auto run = [&image, &paint] {
        QPainter q(&image);
        paint(q);
    };
    QSemaphore done;
    // tryStart refuses instead of queueing when no thread is free, so the wait below is for a task
    // that has a thread and not for one stuck behind others.
    if (QThreadPool::globalInstance()->tryStart([&run, &done] {
            run();
            done.release();
        })) {
        done.acquire();
        return true;
    }
    run();
    return false;
}

// ---- GradientButton -----------------------------------------------------------------------------

GradientButton::GradientButton(const QString& text, const QString& icon_name, QWidget* parent,
                               const GradientButtonOptions& o)
    : QPushButton(text, parent), m_icon(icon_name), m_brand(o.brand), m_radius(o.radius), m_stops(o.stops) {
    setCursor(Qt::PointingHandCursor);
    // Started here, before the first paint, so that the first focus this button gains is already
    // marked.
    watch_focus();
    setFixedHeight(o.height);
    setFont(theme::font(o.px, 600));
    setAttribute(Qt::WA_Hover);
    m_hover_anim = hover_anim(this, m_hover, 120);
    if (o.glow) {
        m_shadow = new QGraphicsDropShadowEffect(this);
        m_shadow->setOffset(0, 5);
        m_shadow->setBlurRadius(28);
        setGraphicsEffect(m_shadow);
        restyle_shadow();
        set_restyle_hook(this, [this] { restyle_shadow(); });
    }
}

GradientButton::~GradientButton() {
    // The hook reaches into this object; it must not outlive the part of it that it uses.
    set_restyle_hook(this, {});
}

// The shadow takes the first stop, or the accent when there are none, and is switched off while
// the button is disabled. Without the glow option there is no shadow and this does nothing.
void GradientButton::restyle_shadow() {
    if (!m_shadow) return;
    m_shadow->setColor(qcolor(m_stops.isEmpty() ? accent() : m_stops.first(), 110));
    m_shadow->setEnabled(isEnabled());
    update(); // the effect keeps a picture of the button: make it paint anew
}

void GradientButton::set_icon_name(const QString& name) {
    m_icon = name;
    updateGeometry();
    update();
}

void GradientButton::set_stops(const QList<QColor>& stops) {
    m_stops = stops;
    restyle_shadow();
    // Needed for a button without a shadow, where restyle_shadow returns before its own update.
    update();
}

void GradientButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) restyle_shadow();
    QPushButton::changeEvent(event);
}

void GradientButton::enterEvent(QEnterEvent* event) {
    animate_to(m_hover_anim, m_hover, 1.0);
    QPushButton::enterEvent(event);
}

void GradientButton::leaveEvent(QEvent* event) {
    animate_to(m_hover_anim, m_hover, 0.0);
    QPushButton::leaveEvent(event);
}

QSize GradientButton::sizeHint() const {
    const int advance = fontMetrics().horizontalAdvance(text());
    // A text 60 wide with a mark asks for 60 + 44 + 26 = 130. The height was fixed in the
    // constructor, so the hint repeats it.
    return QSize(advance + 44 + (has_mark() ? 26 : 0), height());
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = inner(this);
    const QPainterPath outline = rounded(r, m_radius);
    QColor text_colour = WHITE;

    if (!isEnabled()) {
        p.fillPath(outline, CARD_2);
        p.setPen(QPen(LINE_STRONG, 1.0));
        p.drawPath(outline);
        text_colour = TEXT_4;
    } else {
        // The first stop colours the bottom right and the second the top left; further stops are
        // not used. With a single stop both are equal, so the light end is mixed 30% towards white
        // to keep a visible gradient.
        const QColor base = m_stops.isEmpty() ? grad().first : m_stops.first();
        QColor light =
            m_stops.isEmpty() ? grad().second : (m_stops.size() > 1 ? m_stops[1] : m_stops.first());
        if (light == base) light = mix(base, WHITE, 0.3);
        const bool pressed = isDown();
        const double lift = 0.08 * m_hover;
        const double shade = pressed ? 0.16 : 0.0;
        // Hover lightens by up to 8%, and a press then darkens the result by 16%, so a pressed
        // button looks darker even under the pointer.
        auto lit = [&](const QColor& c) { return mix(mix(c, WHITE, lift), BLACK, shade); };

        QLinearGradient fill(r.topLeft(), r.bottomRight());
        fill.setColorAt(0.0, lit(light));
        fill.setColorAt(1.0, lit(base));
        p.fillPath(outline, fill);

        QLinearGradient sheen(0, r.top(), 0, r.bottom());
        sheen.setColorAt(0.0, qcolor(WHITE, pressed ? 0 : 34));
        sheen.setColorAt(0.55, qcolor(WHITE, 0));
        sheen.setColorAt(1.0, qcolor(WHITE, 0));
        p.fillPath(outline, sheen);

        if (!pressed) {
            p.save();
            p.setClipPath(outline);
            p.setPen(QPen(qcolor(WHITE, 64), 1.0));
            const double y = r.top() + 1.0;
            // The highlight stops 0.7 of the radius short of each side, 7 units for a radius of
            // 10, to stay clear of the rounded corners.
            p.drawLine(QPointF(r.left() + 0.7 * m_radius, y), QPointF(r.right() - 0.7 * m_radius, y));
            p.restore();
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(qcolor(mix(base, BLACK, 0.45), 170), 1.0));
        p.drawPath(outline);
    }
    const bool mark = has_mark();
    draw_content(p, r, text(), m_icon, m_brand, mark ? 18 : 0, mark ? 9 : 0, 2.1, text_colour);
    // Over the accent fill the ring is drawn in white, so it shows on every accent.
    if (keyboard_focus(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(WHITE, 2.0));
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), std::max(0.0, m_radius - 2), std::max(0.0, m_radius - 2));
    }
}

// ---- GhostButton --------------------------------------------------------------------------------

GhostButton::GhostButton(const QString& text, const QString& icon_name, QWidget* parent,
                         const GhostButtonOptions& o)
    : QPushButton(text, parent), m_icon(icon_name), m_brand(o.brand), m_radius(o.radius), m_tone(o.tone),
      m_fill(o.fill) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(o.height);
    setFont(theme::font(o.px, 600));
    setAttribute(Qt::WA_Hover);
    m_hover_anim = hover_anim(this, m_hover, 150);
}

void GhostButton::set_icon_name(const QString& name) {
    m_icon = name;
    updateGeometry();
    update();
}

void GhostButton::enterEvent(QEnterEvent* event) {
    animate_to(m_hover_anim, m_hover, 1.0);
    QPushButton::enterEvent(event);
}

void GhostButton::leaveEvent(QEvent* event) {
    animate_to(m_hover_anim, m_hover, 0.0);
    QPushButton::leaveEvent(event);
}

QSize GhostButton::sizeHint() const {
    const int advance = fontMetrics().horizontalAdvance(text());
    return QSize(advance + 36 + (has_mark() ? 26 : 0), height());
}

void GhostButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = inner(this);
    const QPainterPath outline = rounded(r, m_radius);
    const QColor tone = m_tone.value_or(accent());

    // A filled button shifts its fill from CARD_2 to LINE on hover. One without a fill shows
    // nothing at rest and gains a faint tint, with an alpha of 11 at half hover and 22 at full.
    if (m_fill) {
        const QColor base = mix(CARD_2, LINE, m_hover);
        QLinearGradient fill(0, r.top(), 0, r.bottom());
        fill.setColorAt(0.0, mix(base, WHITE, 0.045));
        fill.setColorAt(1.0, mix(base, BLACK, 0.10));
        p.fillPath(outline, fill);
    } else if (m_hover > 0) {
        p.fillPath(outline, qcolor(tone, int(22 * m_hover)));
    }
    if (isDown()) p.fillPath(outline, qcolor(BLACK, 50));

    const QColor top = mix(LINE_STRONG, tone, m_hover);
    QLinearGradient edge(0, r.top(), 0, r.bottom());
    edge.setColorAt(0.0, mix(top, WHITE, 0.10));
    edge.setColorAt(1.0, top);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), 1.0));
    p.drawPath(outline);

    QColor colour = isEnabled() ? TEXT : TEXT_4;
    // Only a button given its own tone tints its text, from 35% at rest to 75% at full hover.
    // Without one, the accent colours the border and tint but leaves the text plain.
    if (m_tone && isEnabled()) colour = mix(TEXT, *m_tone, 0.35 + 0.4 * m_hover);
    const bool mark = has_mark();
    // With an icon and no text the gap is 0, which keeps the icon exactly in the centre.
    const double gap = mark && !text().isEmpty() ? 8 : 0;
    draw_content(p, r, text(), m_icon, m_brand, mark ? 16 : 0, gap, 2.0, colour);
    paint_focus_ring(p, this, r, m_radius);
}

// ---- WindowButton -------------------------------------------------------------------------------

WindowButton::WindowButton(const QString& icon_name, bool danger, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon_name), m_danger(danger) {
    setFixedSize(46, 34);
    setAttribute(Qt::WA_Hover);
    m_hover_anim = hover_anim(this, m_hover, 120);
}

void WindowButton::set_icon(const QString& name) {
    m_icon = name;
    update();
}

void WindowButton::enterEvent(QEnterEvent* event) {
    animate_to(m_hover_anim, m_hover, 1.0);
    QAbstractButton::enterEvent(event);
}

void WindowButton::leaveEvent(QEvent* event) {
    animate_to(m_hover_anim, m_hover, 0.0);
    QAbstractButton::leaveEvent(event);
}

void WindowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover > 0) {
        QColor c = m_danger ? QColor(0xE5, 0x48, 0x4D) : qcolor(WHITE, 22);
        // Scaling the colour's own alpha by the level fades both kinds in from nothing; at full
        // hover the danger red is opaque, while the white stays at its faint 22.
        c.setAlphaF(c.alphaF() * m_hover);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
    const QRectF box(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
    icons::draw(p, m_icon, box, mix(TEXT_2, WHITE, m_hover), 1.6);
}

} // namespace zelto
