#pragma once
// What the main pages share so that every page looks and behaves alike: a worker thread for one
// plain job, the scrolling page body, the page header, the titled panel, the key/value row, the
// view switch and the two category tables of the Optimize and Tweaks pages.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zelto {

class Card;

// One tweak category of the engine's catalogue: its `cat` value, its one-line description and the
// icon of its row on the Optimize page.
struct Category {
    QString name;
    QString description;
    QString icon;
};

// What a page says when it refuses to run or lay choices against a catalogue that has not arrived
// yet (cached or from the engine): nothing could be skipped, so off-by-default tweaks would run.
inline const QString NO_CATALOGUE_TEXT =
    QStringLiteral("The tweak list is still loading. Try again in a moment.");

// The six categories in display order.
const QList<Category>& CATEGORIES();
// The categories that start switched off and ask before they are first switched on.
const QStringList& ADVANCED_CATS();
// The icon of a category on the Tweaks page's cards; `sliders` for a category it does not know.
QString cat_icon(const QString& cat);

// A thread that runs one plain function once. A failure the function throws never escapes the
// thread: it becomes `fail` with its message, and `done` is not sent. It cannot be cancelled.
class Worker : public QThread {
    Q_OBJECT
public:
    explicit Worker(std::function<QVariant()> fn, QObject* parent = nullptr);

signals:
    void done(const QVariant& value);
    void fail(const QString& text);

protected:
    void run() override;

private:
    std::function<QVariant()> m_fn;
};

// A vertical scroll area whose content resizes with it, and the layout of that content.
struct ScrollPage {
    QScrollArea* area;
    QVBoxLayout* layout;
};
ScrollPage scroll_page(const QMargins& inner_layout_margins = QMargins(30, 26, 30, 30), int spacing = 18);

// The title row of a page. Controls a page adds to `row` sit at the right; the subtitle is the
// last text label in `widget`, so a page can find it and rewrite it later.
struct PageHeader {
    QWidget* widget;
    QHBoxLayout* row;
};
PageHeader page_header(const QString& title, const QString& subtitle, const QString& icon_name);

// A card with a section title (when one is given) over its body.
Card* panel(const QString& title = {}, const QString& icon_name = {}, int spacing = 10,
            const QMargins& pad = QMargins(18, 14, 18, 16));

// A name and a value side by side; the caller keeps `value` to update it. An invalid colour means
// TEXT_2.
struct KvRow {
    QHBoxLayout* row;
    QLabel* value;
};
KvRow kv_row(const QString& name, const QString& value, int name_w = 110, bool mono = false,
             const QColor& color = QColor());

// The painted view switch: one rounded pill per item, the chosen one filled with the accent.
class ModeSwitch : public QWidget {
    Q_OBJECT
public:
    using Item = QPair<QString, QString>; // key, text
    static QList<Item> ITEMS();

    explicit ModeSwitch(const QString& mode = QStringLiteral("ez"), const QList<Item>& items = {},
                        QWidget* parent = nullptr);

    QString mode() const { return m_mode; }
    QList<Item> items() const { return m_items; }
    QList<double> item_widths() const { return m_widths; }
    // Each item's rectangle as last painted; empty until the first paint.
    QList<QRectF> item_rects() const { return m_rects; }

signals:
    void changed(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void pick(int index);
    int index() const;

    QList<Item> m_items;
    QString m_mode;
    QFont m_font;
    QList<double> m_widths;
    QList<QRectF> m_rects;
};

} // namespace zelto
