#include "testlib/pictures.h"

#include "app/theme.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace zelto::testing {
namespace {

double channel(int c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A text as a problem quotes it (long ones cut), and " in " the nearest named ancestor of `o`.
QString shortened(const QString& text) {
    const QString t = text.simplified();
    return t.size() > 60 ? t.left(57) + "..." : t;
}
QString where(const QObject* o) {
    for (; o; o = o->parent())
        if (!o->objectName().isEmpty()) return " in " + o->objectName();
    return {};
}

QString describe(const QLabel* l) {
    return QStringLiteral("\"%1\"%2").arg(shortened(l->text()), where(l));
}

// The part of the label that shows in root's picture: cut by every ancestor up to root (scroll
// areas show only their viewport).
QRect shown_part(const QWidget* w, const QWidget* root) {
    QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        r &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    return r & root->rect();
}

bool visible_in(const QWidget* w, const QWidget* root) {
    for (const QWidget* p = w; p && p != root; p = p->parentWidget())
        if (p->isHidden()) return false;
    return true;
}

bool rich(const QLabel* l) {
    return l->textFormat() == Qt::RichText ||
           (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
}

// The room the label gives its text, as QLabel lays it out.
QRect text_room(const QLabel* l) {
    QRect cr = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    int indent = l->indent();
    if (indent < 0 && l->frameWidth() > 0) indent = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0) {
        if (l->alignment() & Qt::AlignLeft) cr.setLeft(cr.left() + indent);
        if (l->alignment() & Qt::AlignRight) cr.setRight(cr.right() - indent);
    }
    return cr;
}

std::optional<QString> clipped(const QLabel* l) {
    if (l->property(ELIDES).toBool()) return std::nullopt;
    const QRect room = text_room(l);
    if (rich(l)) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(l->text());
        if (l->wordWrap()) {
            doc.setTextWidth(room.width());
            if (doc.idealWidth() > room.width() + 1)
                return QStringLiteral("a word of it is wider (%1 px) than its room (%2 px)")
                    .arg(doc.idealWidth())
                    .arg(room.width());
            if (doc.size().height() > room.height() + 2)
                return QStringLiteral("its lines need %1 px, it has %2")
                    .arg(doc.size().height())
                    .arg(room.height());
            return std::nullopt;
        }
        if (doc.idealWidth() > room.width() + 1)
            return QStringLiteral("needs %1 px, has %2").arg(doc.idealWidth()).arg(room.width());
        return std::nullopt;
    }
    const QFontMetrics fm = l->fontMetrics();
    const QStringList lines = l->text().split(QLatin1Char('\n'));
    if (l->wordWrap()) {
        int widest_word = 0;
        for (const QString& line : lines)
            // A blank or a zero-width space lets the line break there.
            for (const QString& word :
                 line.split(QRegularExpression(QStringLiteral("[ \u200B]")), Qt::SkipEmptyParts))
                widest_word = std::max(widest_word, fm.horizontalAdvance(word));
        if (widest_word > room.width() + 1)
            return QStringLiteral("a word of it is wider (%1 px) than its room (%2 px)")
                .arg(widest_word)
                .arg(room.width());
        const QRect need =
            fm.boundingRect(QRect(0, 0, room.width(), 100000), int(Qt::TextWordWrap), l->text());
        if (need.height() > room.height() + 2)
            return QStringLiteral("its lines need %1 px, it has %2").arg(need.height()).arg(room.height());
        return std::nullopt;
    }
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    if (widest > room.width() + 1) return QStringLiteral("needs %1 px, has %2").arg(widest).arg(room.width());
    if (fm.height() * lines.size() > room.height() + 2)
        return QStringLiteral("needs %1 px high, has %2").arg(fm.height() * lines.size()).arg(room.height());
    return std::nullopt;
}

// The colour behind the label's text in the picture: the most frequent colour of its area (text
// covers the smaller part of a label's rectangle).
std::optional<QColor> behind(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!image.rect().contains(x, y)) continue;
            const QColor c = image.pixelColor(x, y);
            ++counts[QColor(c.red() & 0xF8, c.green() & 0xF8, c.blue() & 0xF8).rgb()];
        }
    if (counts.isEmpty()) return std::nullopt;
    auto best = std::max_element(counts.begin(), counts.end());
    return QColor::fromRgb(best.key());
}

// The colours the design fixes for text: the caption grey, the accents and the meaning colours
// keep at least 3:1 (what large text and controls need); the faint grey, which the design gives
// to empty readouts and notes, at least 2:1 (it has 2.25:1 on the design's panel).
std::optional<double> fixed_floor(const QColor& text) {
    if (distance(theme::TEXT_4, text) < 12) return 2.0;
    const QList<QColor> fixed{theme::TEXT_3, theme::AMBER,    theme::ALARM,
                              theme::GREEN,  theme::accent(), theme::SIGNAL_LIGHT};
    for (const QColor& c : fixed)
        if (distance(c, text) < 12) return 3.0;
    return std::nullopt;
}

std::optional<QString> low_contrast(const QLabel* l, const QImage& image, const QRect& area) {
    if (rich(l)) return std::nullopt; // colours inside the markup are its own
    const QColor text = l->palette().color(l->foregroundRole());
    const auto back = behind(image, area);
    if (!back) return std::nullopt;
    const QFont f = l->font();
    const int px = f.pixelSize() > 0 ? f.pixelSize() : int(f.pointSizeF() * 96 / 72);
    const bool large = px >= 24 || (px >= 19 && f.weight() >= QFont::DemiBold);
    double need = large ? 3.0 : 4.5;
    if (const auto floor = fixed_floor(text)) need = std::min(need, *floor);
    const double got = contrast(text, *back);
    if (got + 1e-6 >= need) return std::nullopt;
    return QStringLiteral("%1 on %2 is %3:1, needs %4:1")
        .arg(text.name(), back->name())
        .arg(got, 0, 'f', 2)
        .arg(need, 0, 'f', 2);
}

// Whether the cell's tooltip holds its whole text (a tooltip may be markup that quotes it).
bool shows_whole(const QTableWidgetItem* item) {
    const QString tip = item->toolTip();
    if (tip.contains(item->text())) return true;
    return Qt::mightBeRichText(tip) &&
           QTextDocumentFragment::fromHtml(tip).toPlainText().contains(item->text());
}

bool covered_by_span(const QTableWidget* t, int row, int column) {
    for (int c = 0; c < column; ++c)
        if (c + t->columnSpan(row, c) > column) return true;
    return false;
}

// A table's header sections and cells that do not fit their column. A cell may be cut where its
// tooltip holds its whole text (the way the kit's tables let a long name elide); a header never.
QStringList table_problems(const QTableWidget* t) {
    QStringList out;
    const QHeaderView* header = t->horizontalHeader();
    // The header's font as the table's style sheet sets it: 12 px, weight 600.
    QFont head = t->font();
    head.setPixelSize(12);
    head.setWeight(QFont::DemiBold);
    const QFontMetrics hm(head);
    // What the style takes from a section and from a cell before its text: padding and margins,
    // asked of the style itself.
    QStyleOptionHeader ho;
    ho.initFrom(header);
    ho.rect = QRect(0, 0, 300, 36);
    ho.text = QStringLiteral("x");
    const int head_overhead = 300 - t->style()->subElementRect(QStyle::SE_HeaderLabel, &ho, header).width();
    // A cell's text box: some styles give the whole room the cell leaves its text (it grows with
    // the cell), others a box sized to the text after the left padding (the padding twice and
    // what the box adds to the text is the overhead then).
    QStyleOptionViewItem io;
    io.initFrom(t->viewport());
    io.features = QStyleOptionViewItem::HasDisplay;
    io.text = QStringLiteral("x");
    io.font = t->font();
    const auto text_box = [&](int width) {
        io.rect = QRect(0, 0, width, 36);
        return t->style()->subElementRect(QStyle::SE_ItemViewItemText, &io, t);
    };
    const QRect box = text_box(300);
    const int cell_overhead =
        text_box(600).width() != box.width()
            ? 300 - box.width()
            : 2 * box.x() + box.width() - QFontMetrics(t->font()).horizontalAdvance(io.text);
    const QString name = t->objectName().isEmpty() ? QStringLiteral("a table") : t->objectName();
    for (int c = 0; c < t->columnCount(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const int room = header->sectionSize(c);
        const QTableWidgetItem* h = t->horizontalHeaderItem(c);
        const QString title = h ? h->text() : QString();
        if (hm.horizontalAdvance(title) + head_overhead > room)
            out << QStringLiteral("clipped: the header \"%1\" of %2 needs %3 px, has %4")
                       .arg(title, name)
                       .arg(hm.horizontalAdvance(title) + head_overhead)
                       .arg(room);
        for (int r = 0; r < t->rowCount(); ++r) {
            const QTableWidgetItem* item = t->item(r, c);
            if (!item || item->text().isEmpty()) continue;
            // A cell under another's span does not show; one that spans has its columns' room.
            if (covered_by_span(t, r, c)) continue;
            int cell_room = 0;
            for (int k = c; k < c + t->columnSpan(r, c); ++k)
                cell_room += header->sectionSize(k);
            const int need = QFontMetrics(item->font()).horizontalAdvance(item->text()) + cell_overhead;
            if (need <= cell_room || shows_whole(item)) continue;
            out << QStringLiteral("clipped: \"%1\" in the column \"%2\" of %3 needs %4 px, has %5")
                       .arg(item->text(), title, name)
                       .arg(need)
                       .arg(cell_room);
        }
    }
    return out;
}

// Whether a scroll area lets the user reach what lies beside its view (its horizontal bar shows).
bool scrolls_sideways(const QWidget* viewport) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget());
    if (!area || area->viewport() != viewport) return false;
    const QWidget* bar = area->horizontalScrollBar();
    return bar && bar->isVisible();
}

// A control that is partly or wholly beside the window or its view, where nobody can reach it:
// the widget's rectangle runs past the left or right edge of an ancestor that cuts it (or of the
// picture), and no sideways scrolling brings it in. Only the widgets a person reads or presses
// count (no children of their own shown), not the containers they sit in.
std::optional<QString> off_the_edge(const QWidget* w, const QWidget* root) {
    if (w->width() <= 0 || w->height() <= 0) return std::nullopt;
    for (const QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!c->isHidden() && !c->isWindow()) return std::nullopt;
    const int left = w->mapTo(root, QPoint(0, 0)).x();
    const int right = left + w->width();
    int lo = 0, hi = root->width();
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        // What an item view paints is its own; what a scroll area shows of a wider page is
        // reachable with its bar.
        if (qobject_cast<const QAbstractItemView*>(p)) return std::nullopt;
        if (scrolls_sideways(p)) return std::nullopt;
        const int px = p->mapTo(root, QPoint(0, 0)).x();
        lo = std::max(lo, px);
        hi = std::min(hi, px + p->width());
    }
    const int cut = std::max(0, lo - left) + std::max(0, right - hi);
    if (cut <= 1) return std::nullopt;
    return QStringLiteral("%1 of its %2 px lie beyond the edge of the view").arg(cut).arg(w->width());
}

QString describe_widget(const QWidget* w) {
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    text = shortened(text);
    return QStringLiteral("a %1%2%3")
        .arg(QString::fromLatin1(w->metaObject()->className()),
             text.isEmpty() ? QString() : " \"" + text + "\"", where(w));
}

} // namespace

QStringList picture_problems(QWidget* root, const QImage& image) {
    QStringList problems;
    if (image.isNull() || image.width() < 8 || image.height() < 8) return {"the picture is empty"};
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5)
            colours << image.pixel(x, y);
    if (colours.size() < 16)
        problems << QStringLiteral("the picture is blank (%1 colours)").arg(colours.size());

    const double sx = double(image.width()) / std::max(1, root->width());
    const double sy = double(image.height()) / std::max(1, root->height());
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->text().isEmpty() || !visible_in(l, root)) continue;
        const QRect part = shown_part(l, root);
        if (part.isEmpty()) continue;
        if (const auto why = clipped(l)) problems << "clipped: " + describe(l) + ": " + *why;
        const QRect in_image(int(part.left() * sx), int(part.top() * sy), int(part.width() * sx),
                             int(part.height() * sy));
        // Under another widget (a pinned bar, a dialog) the label is not what shows there.
        const QWidget* top = root->childAt(part.center());
        const bool covered = top && top != l && !l->isAncestorOf(top);
        if (covered) continue;
        if (const auto why = low_contrast(l, image, in_image))
            problems << "contrast: " + describe(l) + ": " + *why;
    }
    for (QComboBox* c : root->findChildren<QComboBox*>()) {
        if (!visible_in(c, root) || shown_part(c, root).isEmpty()) continue;
        // The text room the style leaves in the box; the shown item, and every item of the list.
        QStyleOptionComboBox o;
        o.initFrom(c);
        o.rect = c->rect();
        const int room =
            c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c).width();
        for (int i = 0; i < c->count(); ++i) {
            const int need = c->fontMetrics().horizontalAdvance(c->itemText(i));
            if (need > room)
                problems << QStringLiteral("clipped: \"%1\" in a drop-down list needs %2 px, has %3")
                                .arg(c->itemText(i))
                                .arg(need)
                                .arg(room);
        }
    }
    for (QTableWidget* t : root->findChildren<QTableWidget*>())
        if (visible_in(t, root) && !shown_part(t, root).isEmpty()) problems << table_problems(t);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !visible_in(w, root)) continue;
        if (const auto why = off_the_edge(w, root))
            problems << "off the edge: " + describe_widget(w) + ": " + *why;
    }
    return problems;
}

QStringList save_picture(QWidget* root, const QString& name) {
    // As the window shows it at its next paint: what came in is handled, and the layouts it asked
    // for are done (a label whose text grew gets its new width before anything paints).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A window paints its own backdrop; a part of one (a page's scrolling body) is shown on the
    // window's background, as it is in the window.
    QImage image;
    if (root->isWindow()) {
        image = root->grab().toImage();
    } else {
        image = QImage(root->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(theme::BG);
        root->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QStringList problems = picture_problems(root, image);
    if (!image.save(bin_dir() + "/" + name)) problems.prepend("the picture could not be saved as " + name);
    return problems;
}

} // namespace zelto::testing
