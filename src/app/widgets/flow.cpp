/*
 * Lays items out left to right, wraps them into rows and centres each item vertically in its row.
 * Measuring and placing share one routine, arrange: heightForWidth runs it without touching the
 * items and setGeometry runs it to move them, so the height promised for a width is the height
 * used. Items that report themselves empty, such as hidden widgets, take no room. The layout owns
 * its items and deletes those left at its end.
 */
#include "app/widgets/flow.h"

#include <QWidget>
#include <algorithm>

namespace zelto {

FlowLayout::FlowLayout(QWidget* parent, int h_spacing, int v_spacing)
    : QLayout(parent), m_h(h_spacing), m_v(v_spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as its widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything in one row.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        width += s.width() + (shown++ ? m_h : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int FlowLayout::arrange(const QRect& rect, bool test_only) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), line = 0;
    // The items of the row being filled, to centre them on one line once it is complete.
    QList<std::pair<QLayoutItem*, QPoint>> row;
    const auto place_row = [&] {
        if (test_only) return;
        for (const auto& [item, at] : row) {
            const QSize s = item->sizeHint();
            // The row's height is known only once the row is complete: an item 16 px high in a row
            // of 22 moves down by 3.
            item->setGeometry(QRect(QPoint(at.x(), at.y() + (line - s.height()) / 2), s));
        }
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // QRect::right() is the last pixel inside, hence the + 1: in a width of 100, an item of 46
        // at x 54 still fits. The first item of a row stays whatever its width, or a too wide one
        // would leave an empty row above it.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            place_row();
            row.clear();
            x = area.x();
            y += line + m_v;
            line = 0;
        }
        row.append({item, QPoint(x, y)});
        x += s.width() + m_h;
        line = std::max(line, s.height());
    }
    place_row();
    // y started below the top margin, so the result counts both margins.
    return y + line - rect.y() + m.bottom();
}

} // namespace zelto
