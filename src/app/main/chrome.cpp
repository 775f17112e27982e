/*
 * Provides the custom frame of a window: hit testing for its borders, a title bar, a collapsible
 * navigation rail and a painted backdrop. The title bar turns a press that travels far enough into
 * a system move, and asks for maximising by signal instead of doing it. The rail builds its
 * buttons from one table and passes their clicks on as navigate; the highlight moves only when
 * set_active is called. While the rail changes width, its buttons derive the opacity of their
 * names from their own width, so the texts fade along with the animation.
 */
#include "app/main/chrome.h"

#include "app/config.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/theme.h"
#include "app/widgets/basics.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

constexpr int RAIL_MARGIN = 8;

QColor white(int alpha) { return QColor(255, 255, 255, alpha); }

// A radial light from `colour` at `alpha` to transparent.
QRadialGradient light(QPointF centre, double radius, const QColor& colour, int alpha) {
    QRadialGradient g(centre, radius);
    // Both stops share one colour, so only the alpha falls, in a straight line: from 90 at the
    // centre to about 45 halfway. Past the radius the last stop goes on, so a larger filled area
    // stays unchanged there.
    g.setColorAt(0, theme::qcolor(colour, alpha));
    g.setColorAt(1, theme::qcolor(colour, 0));
    return g;
}

} // namespace

// ---- hit test -----------------------------------------------------------------------------------

int resize_border(double device_pixel_ratio) {
    // std::nearbyint rounds half to even in the default rounding mode.
    return std::max(4, static_cast<int>(std::nearbyint(6.0 * device_pixel_ratio)));
}

// Takes the point and the window rectangle in the same coordinates; right and bottom are
// exclusive. With right at 1000 and a border of 6, x from 994 to 999 is the right border. A point
// beyond an edge counts as that edge too, as there is no outer limit.
HitCode hit_test(const FrameRect& window, int x, int y, double device_pixel_ratio, bool maximised,
                 bool cursor_in_caption) {
    // A maximised window has no resize borders, so its outermost pixels go straight to the caption
    // test.
    if (!maximised) {
        const int b = resize_border(device_pixel_ratio);
        const bool left = x < window.left + b;
        const bool right = x >= window.right - b;
        const bool top = y < window.top + b;
        const bool bottom = y >= window.bottom - b;
        // Corners come before sides, because a corner point meets both side tests and would
        // otherwise resize in one direction only.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    // Reached only when no border matched: the top few pixels of the title bar resize the window
    // instead of moving it.
    return cursor_in_caption ? HTCAPTION : HT_DEFAULT;
}

// Finds the client area of a maximised window, whose proposed rectangle can reach past the screen
// by its frame. A proposal of -8, -8, 1928, 1088 with a work area of 0, 0, 1920, 1040 gives
// exactly the work area, which leaves the taskbar free.
FrameRect maximised_client(const FrameRect& proposed, const std::optional<FrameRect>& work, int frame_x,
                           int frame_y) {
    if (work) {
        const FrameRect cut{std::max(proposed.left, work->left), std::max(proposed.top, work->top),
                            std::min(proposed.right, work->right), std::min(proposed.bottom, work->bottom)};
        // An empty overlap means the work area does not belong to this rectangle, so it is not
        // used.
        if (cut.left < cut.right && cut.top < cut.bottom) return cut;
    }
    // The fallback takes the frame off each side: with 8 on both axes the example above becomes 0,
    // 0, 1920, 1080.
    return FrameRect{proposed.left + frame_x, proposed.top + frame_y, proposed.right - frame_x,
                     proposed.bottom - frame_y};
}

// Codes that are no border, such as HTCAPTION, give an empty set of edges.
Qt::Edges hit_edges(HitCode code) {
    switch (code) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

// ---- title bar ----------------------------------------------------------------------------------

_Wordmark::_Wordmark(QWidget* parent) : QWidget(parent) { setFixedSize(118, 30); }

void _Wordmark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The light sits at the middle of the mark drawn below: 0 + 26/2 and 6 + 18/2. Drawn first, it
    // stays behind the mark, and the widget's height of 30 clips its diameter of 36.
    p.setBrush(light(QPointF(13, 15), 18, theme::accent(), 90));
    p.drawEllipse(QPointF(13, 15), 18, 18);
    icons::draw_mark(p, QRectF(0, 6, 26, 18));
    icons::draw_wordmark(p, QRectF(36, 9.5, 80, 11), theme::TEXT);
}

// The window is both the parent and the target of the buttons. Minimise and close act on it
// directly, while the maximise button and a double click share one signal, so its receiver does
// the switching.
TitleBar::TitleBar(QWidget* window) : QWidget(window), m_window(window) {
    setFixedHeight(50);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 8, 0);
    row->setSpacing(12);
    wordmark = new _Wordmark(this);
    min_btn = new WindowButton(QStringLiteral("min"), false, this);
    max_btn = new WindowButton(QStringLiteral("max"), false, this);
    close_btn = new WindowButton(QStringLiteral("close"), true, this);
    row->addWidget(wordmark);
    row->addStretch(1);
    row->addWidget(min_btn);
    row->addWidget(max_btn);
    row->addWidget(close_btn);
    connect(min_btn, &QAbstractButton::clicked, this, [this] { m_window->showMinimized(); });
    connect(max_btn, &QAbstractButton::clicked, this, &TitleBar::toggle_max_requested);
    connect(close_btn, &QAbstractButton::clicked, this, [this] { m_window->close(); });
}

bool TitleBar::is_drag_area(const QPoint& pos) const {
    if (!rect().contains(pos)) return false;
    QWidget* under = childAt(pos);
    // Anything but a window button drags, the wordmark included. Over bare background childAt
    // gives null, the cast gives null as well, and the bar counts as a drag area.
    return !qobject_cast<WindowButton*>(under);
}

bool press_became_drag(const QPoint& pressed_at, const QPoint& now, Qt::MouseButtons buttons, int distance) {
    // Counts the steps on both axes together: 3 right and 4 down make 7. The minimum of 1 keeps a
    // press without any movement from becoming a drag when the distance is 0.
    return buttons.testFlag(Qt::LeftButton) && (now - pressed_at).manhattanLength() >= std::max(1, distance);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && is_drag_area(event->position().toPoint())) {
        // Only the spot is noted here; the move waits for enough travel, so a plain click does not
        // start one. Global coordinates match what mouseMoveEvent compares with.
        m_pressed_at = event->globalPosition().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed_at) {
        if (!event->buttons().testFlag(Qt::LeftButton)) {
            // The release went elsewhere (a grab, a popup): this press is over.
            m_pressed_at.reset();
        } else if (press_became_drag(*m_pressed_at, event->globalPosition().toPoint(), event->buttons(),
                                     QApplication::startDragDistance())) {
            // Cleared before the system takes over the mouse, since the release may then never
            // arrive here and a leftover press would start another move.
            m_pressed_at.reset();
            // The handle is null until the window has a native counterpart; move_started is sent
            // in either case.
            if (QWindow* handle = m_window->windowHandle()) handle->startSystemMove();
            emit move_started();
        }
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pressed_at) {
        m_pressed_at.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && is_drag_area(event->position().toPoint())) {
        // The second press of the pair: it maximises or restores, and moves nothing.
        m_pressed_at.reset();
        emit toggle_max_requested();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// ---- icon rail ----------------------------------------------------------------------------------

double openness(int width) { return std::clamp((width - 90) / 90.0, 0.0, 1.0); }

// The label doubles as the tool tip while the rail is narrow, and paintEvent draws it once there
// is room.
NavButton::NavButton(const QString& key, const QString& icon_name, const QString& tip, QWidget* parent)
    : QWidget(parent), m_key(key), m_icon(icon_name), m_label(tip) {
    setFixedHeight(48);
    setMinimumWidth(56);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(tip);
}

void NavButton::set_active(bool on) {
    // The rail calls this on all its buttons for each page change; only those whose state changes
    // repaint.
    if (on == m_active) return;
    m_active = on;
    update();
}

void NavButton::set_expanded(bool on) { setToolTip(on ? QString() : m_label); }

void NavButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void NavButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void NavButton::mousePressEvent(QMouseEvent* event) {
    // Reacts to the press, not the release, and leaves its own highlight alone: that follows only
    // through NavRail::set_active.
    if (event->button() == Qt::LeftButton) emit clicked(m_key);
    QWidget::mousePressEvent(event);
}

void NavButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(6, 2, -6, -2);
    const QColor acc = theme::accent();
    QColor icon_colour = theme::TEXT_3;
    QColor text_colour = theme::TEXT_2;
    // The active look wins over hover, so an active button does not change under the mouse.
    if (m_active) {
        const QPointF centre(ICON_X, box.center().y());
        p.setPen(Qt::NoPen);
        // Painted in layers: the light first, then the tinted box over it, then the bar at the
        // left edge. The light is 68 pixels across and the button 48 high, so it is cut at top and
        // bottom.
        p.setBrush(light(centre, 34, acc, 70));
        p.drawEllipse(centre, 34, 34);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, theme::qcolor(acc, 64));
        fill.setColorAt(1, theme::qcolor(acc, 18));
        p.setBrush(fill);
        p.setPen(QPen(theme::qcolor(acc, 100), 1));
        p.drawRoundedRect(box, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(acc);
        // Centred vertically: in a height of 48 it runs from 13 to 35. It starts at x 0, outside
        // the box, which begins at 6.
        p.drawRoundedRect(QRectF(0, height() / 2.0 - 11, 3, 22), 1.5, 1.5);
        icon_colour = text_colour = Qt::white;
    } else if (m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(white(14));
        p.drawRoundedRect(box, 12, 12);
        icon_colour = text_colour = theme::TEXT;
    }
    // The icon hangs on the fixed ICON_X and not on the width, so it stays in place while the rail
    // opens and closes.
    icons::draw(p, m_icon, QRectF(ICON_X - 11, height() / 2.0 - 11, 22, 22), icon_colour, 2.0);
    // The name is invisible up to a width of 90, half opaque at 135 and fully opaque from 180 on.
    // The opacity is set after the icon is drawn, so only the text fades.
    const double open = openness(width());
    if (open > 0.01) {
        p.setOpacity(open);
        p.setFont(theme::font(13, m_active ? 600 : 500));
        p.setPen(text_colour);
        // The text starts 22 right of the icon's centre and ends 30 before the right edge. In a
        // narrow button the difference can turn negative, hence the floor of 0; longer names are
        // cut with an ellipsis.
        const QRectF text_rect(ICON_X + 22, 0, std::max(0, width() - 30 - (ICON_X + 22)), height());
        const QString shown = p.fontMetrics().elidedText(m_label, Qt::ElideRight, int(text_rect.width()));
        p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

_RailToggle::_RailToggle(QWidget* parent) : QWidget(parent) {
    setFixedHeight(34);
    setMinimumWidth(56);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Show page names"));
}

// Needs a repaint of its own, unlike NavButton::set_expanded, because the chevron's direction and
// the word beside it depend on the state.
void _RailToggle::set_expanded(bool on) {
    m_expanded = on;
    setToolTip(on ? QString() : QStringLiteral("Show page names"));
    update();
}

void _RailToggle::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void _RailToggle::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void _RailToggle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(event);
}

void _RailToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = theme::TEXT_3;
    if (m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(white(12));
        p.drawRoundedRect(QRectF(rect()).adjusted(6, 1, -6, -1), 10, 10);
        colour = theme::TEXT;
    }
    const int x = NavButton::ICON_X;
    // A small picture of a window with a sidebar, 18 by 15 and centred on the same column as the
    // page icons.
    const QRectF panel(x - 9, height() / 2.0 - 7.5, 18, 15);
    QPen pen(colour, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(panel, 3, 3);
    // The divider leaves 6 pixels for the sidebar and 12 for the pane, which holds the 9 pixel
    // wide chevron at its middle.
    p.drawLine(QPointF(panel.left() + 6, panel.top()), QPointF(panel.left() + 6, panel.bottom()));
    const QRectF pane(panel.left() + 6, panel.top(), panel.width() - 6, panel.height());
    icons::draw(p, m_expanded ? QStringLiteral("chevleft") : QStringLiteral("chevright"),
                QRectF(pane.center().x() - 4.5, pane.center().y() - 4, 9, 8), colour);
    const double open = openness(width());
    // While the rail closes, m_expanded stays true until the animation ends, so the word fades
    // with the width instead of vanishing at the click.
    if (m_expanded && open > 0.01) {
        p.setOpacity(open);
        p.setFont(theme::font(12, 500));
        p.setPen(colour);
        p.drawText(QRectF(x + 22, 0, std::max(0, width() - 30 - (x + 22)), height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Collapse"));
    }
}

_RailCaption::_RailCaption(const QString& text, QWidget* parent) : QWidget(parent), m_text(text.toUpper()) {
    setFixedHeight(22);
}

// Captions do not fade with the width; the rail hides them as a whole through apply_state.
void _RailCaption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(theme::font(10.5, 700, {.spacing = 1.0}));
    p.setPen(theme::TEXT_4);
    p.drawText(rect().adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom, m_text);
}

// Reads the session once, at construction: a later change of name or picture does not show in this
// widget.
_RailAvatar::_RailAvatar(Context* ctx, QWidget* parent) : QWidget(parent) {
    const QJsonObject& session = ctx->session;
    const bool guest = ctx->is_guest();
    m_name = session.value(QStringLiteral("name")).toString();
    if (m_name.isEmpty()) m_name = guest ? QStringLiteral("Guest") : QStringLiteral("Account");
    m_letters = initials(session.value(QStringLiteral("name")).toString(),
                         guest ? QStringLiteral("G") : QStringLiteral("A"));
    setCursor(Qt::PointingHandCursor);
    set_expanded(false);
    const QString url = session.value(QStringLiteral("avatar")).toString();
    if (!url.isEmpty()) {
        // The callback holds a guarded pointer, so a picture that arrives after the avatar is gone
        // is dropped. Until one arrives, paintEvent draws the letters.
        QPointer<_RailAvatar> self(this);
        ctx->load_avatar(url, [self](const QPixmap& picture) {
            if (!self) return;
            self->m_picture = picture;
            self->update();
        });
    }
}

void _RailAvatar::set_expanded(bool on) {
    m_expanded = on;
    // The avatar has two fixed widths and does not stretch with the rail. On opening it takes the
    // wide one at once, and the rail's edge cuts it off until the animation has made room.
    setFixedSize(on ? 180 : 56, 40);
    // The name is the provider's: shown as it is, never read as markup.
    setToolTip(on ? QString() : plain_tip(m_name));
    update();
}

void _RailAvatar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(event);
}

void _RailAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 to a diameter of 38, so the outline drawn on its edge stays inside the 40 pixel
    // height.
    const QRectF circle = QRectF(NavButton::ICON_X - 20, 0, 40, 40).adjusted(1, 1, -1, -1);
    if (!m_picture.isNull()) {
        draw_round_picture(p, m_picture, circle);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::accent());
        p.drawEllipse(circle);
        p.setPen(Qt::white);
        p.setFont(theme::font(m_letters.size() > 1 ? 15 : 16, 700, {.display = true}));
        p.drawText(circle, Qt::AlignCenter, m_letters);
    }
    // The ring goes over picture and letters alike. With the accent brush still set, the ellipse
    // would be filled again and cover the letters.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(40), 1));
    p.drawEllipse(circle);
    if (m_expanded) {
        p.setPen(theme::TEXT_2);
        p.setFont(theme::font(12.5, 600));
        // The text starts at 52, which leaves 8 free at the right: a width of 180 gives 120 for
        // the name, from 52 to 172.
        const int room = std::max(0, width() - 60);
        p.drawText(QRectF(52, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_name, Qt::ElideRight, room));
    }
}

// The pages in display order, each with its key, icon name and label. The key is what navigate
// sends and set_active matches, and it can differ from the label: dashboard is shown as Overview.
// Settings is not in here; the constructor adds it at the bottom.
const std::vector<RailGroup>& NavRail::GROUPS() {
    static const std::vector<RailGroup> groups{
        {QStringLiteral("General"),
         {{"dashboard", "home", "Overview"}, {"optimize", "zap", "Optimize"}, {"liveboost", "gamepad", "Live Boost"}}},
        {QStringLiteral("Tools"),
         {{"debloat", "broom", "Debloat"}, {"toolbox", "toolbox", "Toolbox"}, {"tweaks", "sliders", "Tweaks"}}},
    };
    return groups;
}

// Builds the rail from top to bottom. m_buttons fills in display order with settings last, which
// is also the order keys() returns.
NavRail::NavRail(Context* ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    m_expanded = ctx->settings.flag(QStringLiteral("sidebar_expanded"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(RAIL_MARGIN, 12, RAIL_MARGIN, 14);
    col->setSpacing(4);
    m_toggle = new _RailToggle(this);
    connect(m_toggle, &_RailToggle::clicked, this, &NavRail::toggle_expanded);
    col->addWidget(m_toggle);
    col->addSpacing(4);
    bool first = true;
    for (const RailGroup& group : GROUPS()) {
        if (!first) col->addSpacing(6);
        first = false;
        auto* caption = new _RailCaption(group.name, this);
        m_captions.append(caption);
        col->addWidget(caption);
        for (const RailEntry& e : group.entries) {
            auto* b = new NavButton(e.key, e.icon, e.label, this);
            connect(b, &NavButton::clicked, this, &NavRail::navigate);
            m_buttons.append(b);
            col->addWidget(b);
        }
    }
    // The stretch takes up the spare height and so pushes settings and the avatar to the bottom.
    col->addStretch(1);
    auto* settings = new NavButton(QStringLiteral("settings"), QStringLiteral("cog"), QStringLiteral("Settings"), this);
    connect(settings, &NavButton::clicked, this, &NavRail::navigate);
    m_buttons.append(settings);
    col->addWidget(settings);
    col->addSpacing(4);
    m_avatar = new _RailAvatar(ctx, this);
    // The avatar has no page of its own and leads to settings.
    connect(m_avatar, &_RailAvatar::clicked, this, [this] { emit navigate(QStringLiteral("settings")); });
    col->addWidget(m_avatar, 0, Qt::AlignLeft);
    // The saved state applies at once, without an animation; apply_state then brings the children
    // in line with it.
    setFixedWidth(m_expanded ? WIDE : NARROW);
    apply_state();
}

// Hands m_expanded to the children. It sets states and does not flip them, so repeating it is
// harmless: opening runs it both before and after the width changes.
void NavRail::apply_state() {
    for (auto* c : m_captions) c->setVisible(m_expanded);
    for (auto* b : m_buttons) b->set_expanded(m_expanded);
    m_toggle->set_expanded(m_expanded);
    m_avatar->set_expanded(m_expanded);
}

void NavRail::toggle_expanded() {
    m_expanded = !m_expanded;
    m_ctx->settings.set(QStringLiteral("sidebar_expanded"), m_expanded);
    // On opening, captions and names must be there before the rail widens, so that they appear
    // along with it. On closing this waits for the end, which lets the names fade out first.
    if (m_expanded) apply_state();
    const int target = m_expanded ? WIDE : NARROW;
    // Set when the toggle is pressed again during a running animation; the old one must go, or
    // both would set the width.
    if (m_anim) {
        // A stopped animation never applies its end state.
        m_anim->disconnect(this);
        m_anim->stop();
        m_anim->deleteLater();
        m_anim = nullptr;
    }
    if (!theme::MOTION) {
        setFixedWidth(target);
        apply_state();
        return;
    }
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(180);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // Starts at the current width and not at WIDE or NARROW, so a change of direction halfway does
    // not jump.
    m_anim->setStartValue(width());
    m_anim->setEndValue(target);
    // Each step fixes a new width; the layout resizes the buttons, and their repaint works out a
    // new opacity from it.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedWidth(v.toInt()); });
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        apply_state();
        // Deleted later, because the animation is still sending this very signal. The pointer is
        // cleared at once, so the next toggle does not touch a dead object.
        if (m_anim) m_anim->deleteLater();
        m_anim = nullptr;
    });
    m_anim->start();
}

// A key no button has clears the highlight from all of them.
void NavRail::set_active(const QString& key) {
    for (auto* b : m_buttons) b->set_active(b->key() == key);
}

// Gives null for an unknown key. The button stays owned by the rail.
NavButton* NavRail::button(const QString& key) const {
    for (auto* b : m_buttons)
        if (b->key() == key) return b;
    return nullptr;
}

QStringList NavRail::keys() const {
    QStringList out;
    for (auto* b : m_buttons) out.append(b->key());
    return out;
}

void NavRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::SIDEBAR);
    p.setPen(QPen(white(10), 1));
    // Half a pixel in, the middle of the last column, so the line lies on the rail's right edge.
    const double x = width() - 0.5;
    p.drawLine(QPointF(x, 10), QPointF(x, height() - 10));
}

// ---- background ---------------------------------------------------------------------------------

QImage paint_backdrop(const QSize& size, double device_pixel_ratio, const QColor& surface,
                      const QColor& accent) {
    // Only plain images and the colours handed in: this may run on a worker thread.
    const QSize pixels = size * device_pixel_ratio;
    // The format has no transparency, so the blending below can take each pixel it meets as
    // opaque.
    QImage out(pixels, QImage::Format_RGB32);
    // From here on a painter counts in logical units, while scanLine still counts real pixels.
    // That is why the grid uses pixels and the lights use size.
    out.setDevicePixelRatio(device_pixel_ratio);
    out.fill(surface);
    // White lines at alpha 13 every 44 pixels, their alpha times a radial fade centred past the
    // top right (opaque at the centre, gone at 0.85 of the larger side). Blended into the surface
    // pixel by pixel: only the line pixels are touched, and no second picture of the window's size
    // is made.
    const double cx = 0.78 * pixels.width(), cy = -0.05 * pixels.height();
    // For 1000 by 600 at a ratio of 1 the centre is 780, -30 and the radius 850. The floor of 1
    // keeps the division in plot from dividing by zero.
    const double radius = std::max(1.0, 0.85 * std::max(pixels.width(), pixels.height()));
    // Spacing and thickness are rounded to whole pixels: a ratio of 1.5 gives 66 and 2, a ratio of
    // 1.25 gives 55 and 1.
    const int step = std::max(1, static_cast<int>(std::lround(44 * device_pixel_ratio)));
    const int thick = std::max(1, static_cast<int>(std::lround(device_pixel_ratio)));
    // Checks no bounds; the loops below must keep x and y inside the image.
    auto plot = [&](int x, int y) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
        if (d >= 1.0) return;
        // Adding 0.5 rounds to the nearest whole alpha: halfway out, 6.5 becomes 7.
        const int a = static_cast<int>(13.0 * (1.0 - d) + 0.5);
        QRgb& px = reinterpret_cast<QRgb*>(out.scanLine(y))[x];
        // Premultiplied white at alpha a over an opaque pixel.
        auto over = [a](int c) { return a + (c * (255 - a) + 127) / 255; };
        // The 127 rounds the division. A channel of 20 at alpha 13 becomes 13 + (20 * 242 + 127) /
        // 255 = 32, and 255 stays 255, so nothing overflows.
        px = qRgb(over(qRed(px)), over(qGreen(px)), over(qBlue(px)));
    };
    // The inner limit cuts off a line that would run past the right edge when the width ends
    // within its thickness.
    for (int x0 = 0; x0 < pixels.width(); x0 += step)
        for (int x = x0; x < std::min(x0 + thick, pixels.width()); ++x)
            for (int y = 0; y < pixels.height(); ++y)
                plot(x, y);
    // The remainder test picks out exactly the columns drawn above; blended a second time, the
    // crossings would show as brighter dots.
    for (int y0 = 0; y0 < pixels.height(); y0 += step)
        for (int y = y0; y < std::min(y0 + thick, pixels.height()); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                // The crossings were blended by the columns already.
                if ((x % step) < thick) continue;
                plot(x, y);
            }

    // Opened only after the direct pixel writes are done, so the lights lie over the finished
    // grid.
    QPainter p(&out);
    const double w = size.width(), h = size.height(), big = std::max(w, h);
    struct Light {
        double x, y, r;
        int alpha;
    };
    const QRectF window(0, 0, w, h);
    // Positions are shares of width and height, radii shares of the larger side: at 1000 by 600
    // the first light sits at 950, -30 with a radius of 600. They overlap and add up in this
    // order.
    for (const Light& l :
         {Light{0.95, -0.05, 0.6, 48}, Light{0.05, 1.05, 0.5, 26}, Light{0.3, 0.45, 0.35, 12}}) {
        const QPointF centre(l.x * w, l.y * h);
        const double r = std::max(1.0, l.r * big);
        // Past its radius a light is fully transparent: only the square around its circle is filled.
        const QRectF reach = QRectF(centre - QPointF(r, r), centre + QPointF(r, r)) & window;
        // The rectangle is widened to whole pixels, so no partly covered edge is lost; a light
        // wholly outside the window is skipped.
        if (!reach.isEmpty()) p.fillRect(reach.toAlignedRect(), light(centre, r, accent, l.alpha));
    }
    // Ended by hand, because the painter would otherwise still be active on the image while it is
    // being returned.
    p.end();
    return out;
}

} // namespace zelto
