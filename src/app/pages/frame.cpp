/*
 * Builds the shared parts of the pages: category tables, a one-job thread, layout helpers and the
 * painted view switch. The helpers return parentless widgets or layouts, along with the inner
 * layout or label a page needs to fill or update them. The switch keeps its choice as a key:
 * clicks and arrow keys both go through `pick`, which stores the key, asks for a repaint and emits
 * `changed`. Clicks are tested against the rectangles stored by the last paint.
 */
#include "app/pages/frame.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"

namespace zelto {

using namespace theme;

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// names are also keys: `ADVANCED_CATS` and `CAT_ICON` repeat them letter for letter, so a rename
// has to be made in all three.
const QList<Category>& CATEGORIES() {
    static const QList<Category> table{
        {"Performance", "Power plan, scheduling, GPU and in-game settings", "zap"},
        {"Network", "Packet delay, adapter offloads, traffic priority", "activity"},
        {"Debloat", "Background apps, startup programs, telemetry services", "broom"},
        {"Input", "Mouse, keyboard, key repeat and USB power", "sliders"},
        {"Latency", "Deep power, timer and interrupt settings. More heat and power use", "gauge"},
        {"Security", "Memory Integrity and old-CPU mitigations. Lowers protection", "shield"},
    };
    return table;
}

const QStringList& ADVANCED_CATS() {
    static const QStringList cats{"Latency", "Security"};
    return cats;
}

namespace {

// The Tweaks page's card icons differ from the Optimize rows for Performance and Latency.
const QHash<QString, QString>& CAT_ICON() {
    // "Extreme" has an icon here but no row in `CATEGORIES`.
    static const QHash<QString, QString> table{
        {"Performance", "gauge"}, {"Network", "network"}, {"Debloat", "broom"}, {"Input", "mouse"},
        {"Latency", "zap"},       {"Security", "shield"}, {"Extreme", "flame"},
    };
    return table;
}

} // namespace

QString cat_icon(const QString& cat) {
    return CAT_ICON().value(cat, QStringLiteral("sliders"));
}

// ---- Worker -------------------------------------------------------------------------------------

Worker::Worker(std::function<QVariant()> fn, QObject* parent) : QThread(parent), m_fn(std::move(fn)) {}

// Runs on the new thread, so the function must not touch widgets. Exactly one of `done` and `fail`
// is emitted; an empty function counts as success and sends an invalid QVariant.
void Worker::run() {
    QVariant result;
    try {
        if (m_fn) result = m_fn();
    } catch (const std::exception& e) {
        emit fail(QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        // Something thrown that is not a std::exception carries no readable message, so receivers
        // must cope with an empty text.
        emit fail(QString());
        return;
    }
    emit done(result);
}

// ---- page pieces --------------------------------------------------------------------------------

namespace {

// A page's scrolling body. Its least height is what its content needs at the width it has: the
// layout's own least size is taken at its least width, where every wrapping text is at its
// tallest, and the scroll area would make the page that tall, so it ran on into empty background.
class PageContent : public QWidget {
public:
    QSize minimumSizeHint() const override {
        QSize least = QWidget::minimumSizeHint();
        // Below the least width the height for the current width would not fit the width reported,
        // so the layout's own size stands. Example: with a least size of 300 x 900 and a layout
        // that needs 500 at 800 wide, the result is 300 x 500.
        if (const QLayout* l = layout(); l && l->hasHeightForWidth() && width() >= least.width())
            least.setHeight(l->totalHeightForWidth(width()));
        return least;
    }
};

} // namespace

ScrollPage scroll_page(const QMargins& inner_layout_margins, int spacing) {
    auto* area = new QScrollArea;
    // The content follows the viewport's width, which `PageContent` reads to work out its height;
    // with the horizontal bar off, wider content is cut.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new PageContent;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(inner_layout_margins);
    layout->setSpacing(spacing);
    // The area takes ownership of the content here; the area itself has no parent until the caller
    // places it.
    area->setWidget(content);
    return {area, layout};
}

PageHeader page_header(const QString& title, const QString& subtitle, const QString& icon_name) {
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new IconBadge(icon_name, 42, {}, nullptr, {.radius = 11}), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(label(title, 24, TEXT, 800, {.display = true}));
    column->addWidget(label(subtitle, 13, TEXT_2, 400));
    row->addLayout(column);
    // The stretch takes the spare width, which pushes whatever a page appends to `row` to the
    // right edge.
    row->addStretch(1);
    return {widget, row};
}

Card* panel(const QString& title, const QString& icon_name, int spacing, const QMargins& pad) {
    auto* card = new Card(nullptr, {.radius = 6, .padding = pad, .spacing = spacing});
    if (!title.isEmpty()) card->body()->addLayout(section_title(title, icon_name));
    return card;
}

KvRow kv_row(const QString& name, const QString& value, int name_w, bool mono, const QColor& color) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* name_label = label(name, 12, TEXT_3, 500);
    // One fixed width for the names lines up the values of rows stacked with the same `name_w`.
    name_label->setFixedWidth(name_w);
    row->addWidget(name_label);
    auto* value_label =
        label(value, 12.5, color.isValid() ? color : TEXT_2, 500, {.wrap = true, .mono = mono});
    row->addWidget(value_label, 1);
    return {row, value_label};
}

// ---- ModeSwitch ---------------------------------------------------------------------------------

QList<ModeSwitch::Item> ModeSwitch::ITEMS() {
    return {{"ez", "EZ Mode"}, {"advanced", "Advanced Mode"}};
}

ModeSwitch::ModeSwitch(const QString& mode, const QList<Item>& items, QWidget* parent)
    : QWidget(parent), m_items(items.isEmpty() ? ITEMS() : items) {
    // An unknown `mode` leaves the first item chosen. `first()` is safe to call because an empty
    // list was replaced by `ITEMS()`.
    m_mode = m_items.first().first;
    for (const auto& item : m_items)
        if (item.first == mode) m_mode = mode;
    m_font = theme::font(12.5, 700);
    const QFontMetricsF metrics(m_font);
    double total = 0;
    for (const auto& item : m_items) {
        // The text's width plus 17 pixels on either side.
        m_widths << metrics.horizontalAdvance(item.second) + 34;
        total += m_widths.last();
    }
    // The 8 extra pixels are the 4 pixel margins left and right of the pills, matching the
    // starting `x` in `paintEvent`.
    setFixedSize(static_cast<int>(total + 8), 38);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

int ModeSwitch::index() const {
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].first == m_mode) return i;
    return 0;
}

void ModeSwitch::pick(int i) {
    // The arrow keys pass `index() - 1` or `index() + 1` unchecked, so this range test is what
    // stops them at the ends without wrapping. Picking the current item emits nothing.
    if (i < 0 || i >= m_items.size() || m_items[i].first == m_mode) return;
    // Stored before the signal, so a slot that reads `mode()` already sees the new key.
    m_mode = m_items[i].first;
    update();
    emit changed(m_mode);
}

void ModeSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one pixel outline falls on whole pixels and is not clipped at
    // the edge.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(outline, 10, 10);
    p.fillPath(frame, CARD);
    p.setPen(hasFocus() ? QPen(accent(), 1.5) : QPen(LINE_STRONG, 1));
    p.drawPath(frame);

    p.setFont(m_font);
    m_rects.clear();
    double x = 4;
    // At the fixed height of 38 the outline is 37 high, so a pill is 29 high and spans 4 to 33.
    const double h = outline.height() - 8;
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF r(x, 4, m_widths[i], h);
        m_rects << r;
        x += m_widths[i];
        if (m_items[i].first == m_mode) {
            // `grad()` gives the dark colour first; the fill runs from light at the top left to
            // dark at the bottom right.
            const auto [dark, light] = grad();
            QLinearGradient fill(r.topLeft(), r.bottomRight());
            fill.setColorAt(0, light);
            fill.setColorAt(1, dark);
            QPainterPath pill;
            pill.addRoundedRect(r, 7, 7);
            p.fillPath(pill, fill);
            p.setPen(QColor(0xFF, 0xFF, 0xFF));
        } else {
            p.setPen(TEXT_3);
        }
        p.drawText(r, Qt::AlignCenter, m_items[i].second);
    }
}

void ModeSwitch::mousePressEvent(QMouseEvent* event) {
    // Until the first paint the list is empty and a click does nothing.
    for (int i = 0; i < m_rects.size(); ++i)
        if (m_rects[i].contains(event->position())) {
            pick(i);
            return;
        }
}

void ModeSwitch::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        pick(index() - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        pick(index() + 1);
        break;
    default:
        // Other keys go to the base class, which ignores them so that the parent gets its turn.
        QWidget::keyPressEvent(event);
    }
}

void ModeSwitch::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The outline's colour and width depend on the focus, so both focus handlers repaint.
    update();
}

void ModeSwitch::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace zelto
