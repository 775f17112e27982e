// The page frame: the worker thread, the scrolling body, the header, the panel, the key/value row,
// the view switch and the category tables.
#include "app/pages/frame.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>
#include <stdexcept>

using namespace zelto;

namespace {

// The key comes first and is what mode() and changed report; the text is what gets drawn and
// measured.
ModeSwitch::Item item(const char* key, const char* text) {
    return {QString::fromUtf8(key), QString::fromUtf8(text)};
}

QList<ModeSwitch::Item> three() {
    return {item("a", "Alpha"), item("b", "Beta"), item("c", "Gamma")};
}

// ModeSwitch has no item rectangles before its first paint. Rendering into a throwaway image gives
// it that paint without showing a window.
void paint_once(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    w->render(&img);
}

} // namespace

// The widgets are built directly and mostly never shown, so the tests read layouts, labels and
// signals instead of pixels. Helpers that return a widget without a parent have it put in a
// unique_ptr at once, which frees the whole tree at the end of the test.
class TestPagesFrame : public QObject {
    Q_OBJECT

private slots:
    // The look the program puts in place at its start.
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void category_tables();
    void worker_data();
    void worker();
    void scroll_page_builds_body();
    void header_subtitle_is_last_label();
    void panel_with_and_without_title();
    void kv_row_colour_data();
    void kv_row_colour();
    void switch_start_data();
    void switch_start();
    void switch_width_fits_items();
    void switch_keys_data();
    void switch_keys();
    void switch_press();
};

void TestPagesFrame::category_tables() {
    QStringList names;
    QStringList icons;
    for (const Category& c : CATEGORIES()) {
        names << c.name;
        icons << c.icon;
        QVERIFY(!c.description.isEmpty());
    }
    // The order counts as well as the content, because both lists are compared position by
    // position.
    QCOMPARE(names, QStringList({"Performance", "Network", "Debloat", "Input", "Latency", "Security"}));
    QCOMPARE(icons, QStringList({"zap", "activity", "broom", "sliders", "gauge", "shield"}));
    QCOMPARE(ADVANCED_CATS(), QStringList({"Latency", "Security"}));
    // The cards' table differs from the rows' for Performance and Latency.
    QCOMPARE(cat_icon("Performance"), QString("gauge"));
    QCOMPARE(cat_icon("Latency"), QString("zap"));
    QCOMPARE(cat_icon("Extreme"), QString("flame"));
    // An unknown name gets the same icon as Input, and so does an empty one; there is no empty
    // result to handle.
    QCOMPARE(cat_icon("Whatever"), QString("sliders"));
    QCOMPARE(cat_icon(""), QString("sliders"));
}

void TestPagesFrame::worker_data() {
    // Picks the branch of the job in worker(): 1 falls to the default branch, which returns an
    // empty QVariant.
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("returns a value") << 0 << true << QVariant(42) << QString();
    QTest::newRow("returns nothing") << 1 << true << QVariant() << QString();
    QTest::newRow("throws with a message") << 2 << false << QVariant() << QString("disk gone");
    QTest::newRow("throws an empty message") << 3 << false << QVariant() << QString();
    // The job throws an int, which is no std::exception and has no message, so fail must still
    // come, with an empty text.
    QTest::newRow("throws something else") << 4 << false << QVariant() << QString();
}

void TestPagesFrame::worker() {
    QFETCH(int, how);
    QFETCH(bool, done);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    // The job runs on the worker's thread, so it takes its own copy of how.
    Worker w([how]() -> QVariant {
        switch (how) {
        case 0:
            return 42;
        case 2:
            throw std::runtime_error("disk gone");
        case 3:
            throw std::runtime_error("");
        case 4:
            throw 7;
        default:
            return {};
        }
    });
    // The spies are connected before start(), since a short job can end before the next line here
    // runs.
    QSignalSpy done_spy(&w, &Worker::done);
    QSignalSpy fail_spy(&w, &Worker::fail);
    QSignalSpy finished(&w, &QThread::finished);
    w.start();
    // wait() reports a signal that arrives while it waits. If the thread has already finished, it
    // times out and the count of 1 is what passes.
    QVERIFY(finished.wait(5000) || finished.count() == 1);
    // Signals still queued for this thread are delivered before they are counted.
    QCoreApplication::processEvents();
    // Exactly one of the two signals comes, once: done with an empty value for a job that returns
    // nothing, fail for one that throws, even without a message.
    QCOMPARE(done_spy.count(), done ? 1 : 0);
    QCOMPARE(fail_spy.count(), done ? 0 : 1);
    if (done)
        QCOMPARE(done_spy.first().first(), value);
    else
        QCOMPARE(fail_spy.first().first().toString(), message);
}

void TestPagesFrame::scroll_page_builds_body() {
    auto [area, layout] = scroll_page();
    // The area has no parent. Deleting it also deletes the body widget and the layout that sits on
    // it.
    std::unique_ptr<QScrollArea> owner(area);
    QVERIFY(area->widgetResizable());
    QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(layout->contentsMargins(), QMargins(30, 26, 30, 30));
    QCOMPARE(layout->spacing(), 18);
    // The layout belongs to the scrolled body and not to the area, so what a page adds to it
    // scrolls.
    QCOMPARE(layout->parentWidget(), area->widget());

    auto [area2, layout2] = scroll_page(QMargins(1, 2, 3, 4), 5);
    std::unique_ptr<QScrollArea> owner2(area2);
    QCOMPARE(layout2->contentsMargins(), QMargins(1, 2, 3, 4));
    QCOMPARE(layout2->spacing(), 5);
}

void TestPagesFrame::header_subtitle_is_last_label() {
    auto [widget, row] = page_header("Optimize", "Pick what to change", "zap");
    std::unique_ptr<QWidget> owner(widget);
    // Stands for what a page puts into the row later. It is a QLabel too, so the search below has
    // to leave it out by its text.
    row->addWidget(new QLabel("a control the page added"));
    QCOMPARE(row->spacing(), 14);
    QCOMPARE(row->contentsMargins(), QMargins());
    const auto badges = widget->findChildren<IconBadge*>();
    QCOMPARE(badges.size(), 1);
    QCOMPARE(badges.first()->name(), QString("zap"));
    QCOMPARE(badges.first()->size(), QSize(42, 42));
    // A page finds the subtitle as the last text label of the header it was given.
    QList<QLabel*> texts;
    for (QLabel* l : widget->findChildren<QLabel*>())
        if (l->text() != "a control the page added") texts << l;
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.first()->text(), QString("Optimize"));
    // findChildren() lists children in the order they were added, so the header must create its
    // title before its subtitle.
    QCOMPARE(texts.last()->text(), QString("Pick what to change"));
}

void TestPagesFrame::panel_with_and_without_title() {
    std::unique_ptr<Card> bare(panel({}, {}, 4, QMargins(5, 6, 7, 8)));
    // Without a title nothing is put in the body, not even an empty heading row that would add
    // spacing.
    QCOMPARE(bare->body()->count(), 0);
    QCOMPARE(bare->body()->spacing(), 4);
    QCOMPARE(bare->body()->contentsMargins(), QMargins(5, 6, 7, 8));

    std::unique_ptr<Card> titled(panel("Engine log", "terminal"));
    // The heading takes one place in the body, so content added by a page starts at index 1.
    QCOMPARE(titled->body()->count(), 1);
    QCOMPARE(titled->body()->spacing(), 10);
    QCOMPARE(titled->body()->contentsMargins(), QMargins(18, 14, 18, 16));
    const auto labels = titled->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Engine log"; }));
}

void TestPagesFrame::kv_row_colour_data() {
    QTest::addColumn<QColor>("given");
    QTest::addColumn<QColor>("shown");
    // An invalid QColor stands for "none given" and must be replaced by TEXT_2.
    QTest::newRow("no colour is TEXT_2") << QColor() << theme::TEXT_2;
    QTest::newRow("a given colour") << theme::GREEN << theme::GREEN;
}

void TestPagesFrame::kv_row_colour() {
    QFETCH(QColor, given);
    QFETCH(QColor, shown);
    QWidget host;
    auto [row, value] = kv_row("Build", "26100", 90, true, given);
    // Setting the layout gives both labels a parent, so host frees them.
    host.setLayout(row);
    QCOMPARE(value->text(), QString("26100"));
    QVERIFY(value->wordWrap());
    // Either way of colouring the label is accepted: the colour's name in its style sheet, or
    // label_color().
    QVERIFY(value->styleSheet().contains(shown.name(), Qt::CaseInsensitive) || label_color(value) == shown);
    auto* name = qobject_cast<QLabel*>(row->itemAt(0)->widget());
    QVERIFY(name);
    QCOMPARE(name->text(), QString("Build"));
    // Equal minimum and maximum make the name column exactly 90 wide, which lines up the values of
    // rows below one another.
    QCOMPARE(name->minimumWidth(), 90);
    QCOMPARE(name->maximumWidth(), 90);
}

void TestPagesFrame::switch_start_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("own_items");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("default items, default key") << "ez" << false << "ez";
    QTest::newRow("default items, second key") << "advanced" << false << "advanced";
    QTest::newRow("unknown key starts on the first item") << "nope" << false << "ez";
    QTest::newRow("own items, known key") << "c" << true << "c";
    // The fallback is the first of the items given, not the default key: "ez" is not among a, b
    // and c, so the switch starts on "a".
    QTest::newRow("own items, default key not among them") << "ez" << true << "a";
}

void TestPagesFrame::switch_start() {
    QFETCH(QString, start);
    QFETCH(bool, own_items);
    QFETCH(QString, chosen);
    // An empty list asks for the two built-in items.
    ModeSwitch s(start, own_items ? three() : QList<ModeSwitch::Item>{});
    QCOMPARE(s.mode(), chosen);
    QCOMPARE(s.items().size(), own_items ? 3 : 2);
    QCOMPARE(s.focusPolicy(), Qt::TabFocus);
    QCOMPARE(s.cursor().shape(), Qt::PointingHandCursor);
}

void TestPagesFrame::switch_width_fits_items() {
    QList<ModeSwitch::Item> eight;
    for (int i = 0; i < 8; ++i)
        eight << ModeSwitch::Item(QString("k%1").arg(i), QString("Item number %1").arg(i));
    ModeSwitch s("k0", eight);
    // Has to be the font the switch measures with, or the widths below differ.
    const QFontMetricsF metrics(theme::font(12.5, 700));
    double sum = 0;
    for (int i = 0; i < 8; ++i) {
        // An item is as wide as its text plus 34 pixels of padding.
        QCOMPARE(s.item_widths()[i], metrics.horizontalAdvance(eight[i].second) + 34);
        sum += s.item_widths()[i];
    }
    // The widths are added up as fractions and cut once at the end: a sum of 700.6 gives
    // int(708.6), that is 708.
    QCOMPARE(s.width(), int(sum + 8));
    QCOMPARE(s.height(), 38);
}

void TestPagesFrame::switch_keys_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    // The selection stops at both ends and does not wrap round.
    QTest::newRow("left on the first stays") << "a" << int(Qt::Key_Left) << "a";
    QTest::newRow("up on the first stays") << "a" << int(Qt::Key_Up) << "a";
    QTest::newRow("right on the last stays") << "c" << int(Qt::Key_Right) << "c";
    QTest::newRow("down on the last stays") << "c" << int(Qt::Key_Down) << "c";
    QTest::newRow("right moves on") << "a" << int(Qt::Key_Right) << "b";
    QTest::newRow("down moves on") << "b" << int(Qt::Key_Down) << "c";
    QTest::newRow("left moves back") << "c" << int(Qt::Key_Left) << "b";
    QTest::newRow("up moves back") << "b" << int(Qt::Key_Up) << "a";
    QTest::newRow("another key does nothing") << "b" << int(Qt::Key_Space) << "b";
}

void TestPagesFrame::switch_keys() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, after);
    ModeSwitch s(start, three());
    QSignalSpy spy(&s, &ModeSwitch::changed);
    QTest::keyClick(&s, Qt::Key(key));
    QCOMPARE(s.mode(), after);
    // A key that leaves the selection where it was must not emit changed, or listeners would react
    // to nothing.
    QCOMPARE(spy.count(), after == start ? 0 : 1);
    if (after != start) QCOMPARE(spy.first().first().toString(), after);
}

void TestPagesFrame::switch_press() {
    ModeSwitch s("a", three());
    QSignalSpy spy(&s, &ModeSwitch::changed);
    // Before the first paint there are no rectangles to hit.
    QVERIFY(s.item_rects().isEmpty());
    // The point lies over the last item, so a switch that guessed its rectangles before painting
    // would move to "c".
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(s.width() - 10, 19));
    QCOMPARE(s.mode(), QString("a"));
    QCOMPARE(spy.count(), 0);

    paint_once(&s);
    QCOMPARE(s.item_rects().size(), 3);
    const QRectF first = s.item_rects()[0];
    QCOMPARE(first.topLeft(), QPointF(4, 4));
    // The height of 38 less 1, less the margin of 4 above and below, leaves 29.
    QCOMPARE(first.height(), 38 - 1 - 8.0);
    QTest::mouseClick(&s, Qt::LeftButton, {}, s.item_rects()[2].center().toPoint());
    QCOMPARE(s.mode(), QString("c"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), QString("c"));
    // The chosen item again, and the margin outside every item, do nothing.
    QTest::mouseClick(&s, Qt::LeftButton, {}, s.item_rects()[2].center().toPoint());
    // The first item starts at (4, 4), so (1, 1) lies in the margin.
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(s.mode(), QString("c"));
}

QTEST_MAIN(TestPagesFrame)
#include "tst_pages_frame.moc"
