// Progress bars, spinner, log view, sparkline, ring and the record table; and a picture of the
// whole kit in the build folder to look at.
#include "app/widgets/widgets.h"
#include "testlib/pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace zelto;

namespace {

// Draws the widget and its children over a fully transparent image. The flags leave out
// DrawWindowBackground, so a pixel nothing painted keeps alpha 0, and the sparkline test relies on
// that. The image has the widget's own size, so pixel positions are widget coordinates, and the
// widget need not have been shown.
QImage shot(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Sum of the channel differences, from 0 for equal colours to 765 for black against white. Alpha
// is ignored, so callers compare it separately where it matters.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour of the text of the last line's fragment that holds `needle`.
QColor colour_of(LogView& log, const QString& needle) {
    // Walks from the newest block to the oldest, so when several lines hold the needle the latest
    // one wins. Inside a block the fragments are read from the left.
    for (QTextBlock b = log.document()->lastBlock(); b.isValid(); b = b.previous())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(needle)) return it.fragment().charFormat().foreground().color();
    // Nothing found gives an invalid QColor, which equals none of the expected colours, so a
    // missing text fails the comparison too.
    return {};
}

// Reads the block's raw text, in which U+00A0 and the line separator before a detail are still
// there. toPlainText() would turn both into ordinary characters.
QString last_line(LogView& log) {
    return log.document()->lastBlock().text();
}

// Non-breaking space, the character the log pads its tags and indents with. Expected strings need
// it because an ordinary space does not compare equal.
const QString NB(QChar(0x00A0));

} // namespace

// Qt Test runs each private slot as a test, in the order of declaration. A slot ending in _data
// fills the rows for the slot of the same name, which then runs once for each row. The theme is
// global state shared by all of them, so init() puts it back before every run.
class TstWidgetsGauges : public QObject {
    Q_OBJECT

private slots:
    // Tests below switch accent, surface and motion and do not undo it, so this reset keeps them
    // independent of their order. The style sheet is built last, after accent and surface are set.
    // Motion is off by default here; a test that needs an animation turns it on itself.
    void init() {
        theme::apply_accent("signal");
        theme::apply_surface("ink");
        theme::apply_motion(false);
        qApp->setStyleSheet(theme::stylesheet());
    }

    // ---- GradientBar ----------------------------------------------------------------------------

    void bar_values_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("shown");
        // Values are held to the range 0 to 1: 1.5 becomes 1.0, -1.0 becomes 0.0, and 0.25 passes
        // unchanged.
        QTest::newRow("over the top") << 1.5 << 1.0;
        QTest::newRow("below zero") << -1.0 << 0.0;
        QTest::newRow("in between") << 0.25 << 0.25;
    }
    void bar_values() {
        QFETCH(double, value);
        QFETCH(double, shown);
        GradientBar bar;
        // value() is the clamped target and shown() is what is drawn at the moment. They may
        // differ while an animation runs.
        bar.set_value(value);
        QCOMPARE(bar.value(), shown);
        QCOMPARE(bar.shown(), shown); // motion off: there at once
    }

    // One per cent of 400 px is 4 px, less than the bar's height of 6. The fill is widened to 6 px
    // so that it still reads as a dot: x = 3 is its middle and x = 12 lies well outside it.
    void bar_small_value_is_a_round_dot() {
        GradientBar bar(nullptr, 6);
        bar.resize(400, 6);
        bar.set_value(0.01, false);
        const QImage img = shot(&bar);
        // As wide as the bar is high: filled at x = 3, the track at x = 12.
        QVERIFY(distance(img.pixelColor(3, 3), theme::TRACK) > 60);
        QVERIFY(distance(img.pixelColor(12, 3), theme::TRACK) < 4);
        // The least width holds only for values above zero; an exact zero must leave the track
        // bare.
        bar.set_value(0, false);
        QVERIFY(distance(shot(&bar).pixelColor(3, 3), theme::TRACK) < 4);
    }

    // Busy mode covers the value with a shimmer but does not forget it. Pictures taken before and
    // after must be identical, which shows that the value outlives busy(true) and busy(false).
    void bar_busy_hides_value() {
        theme::apply_motion(true);
        GradientBar bar;
        bar.resize(300, 8);
        // Motion is on in this test, so the value is set without animation; otherwise the
        // reference picture on the next line could catch the bar halfway.
        bar.set_value(0.8, false);
        const QImage value = shot(&bar);
        bar.busy(true);
        QVERIFY(bar.shimmer_timer()->isActive());
        // 16 ms a step is about 60 steps a second.
        QCOMPARE(bar.shimmer_timer()->interval(), 16);
        QTRY_VERIFY(bar.phase() > 0.1); // the shimmer runs on its own timer
        QVERIFY(shot(&bar) != value);
        bar.busy(false);
        QVERIFY(!bar.shimmer_timer()->isActive());
        QCOMPARE(shot(&bar), value); // the last value again
    }

    // init() has turned motion off, yet the angle must still change: the spinner turns whatever
    // the motion setting. start() also unhides it, and stop() hides it as well as ending the
    // turning.
    void spinner_start_stop() {
        Spinner s;
        s.start();
        QVERIFY(s.isVisibleTo(nullptr) || !s.isHidden());
        QVERIFY(s.spinning());
        const double a = s.angle();
        QTRY_VERIFY(s.angle() != a);
        s.stop();
        QVERIFY(s.isHidden());
        QVERIFY(!s.spinning());
    }

    // ---- LogView --------------------------------------------------------------------------------

    void log_kinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        // A tag is padded with non-breaking spaces to eight columns so that the messages line up:
        // CHANGED is 7 + 1, OK is 2 + 6, FAILED is 6 + 2.
        QTest::newRow("changed") << "changed"
                                 << "CHANGED" + NB + "Power plan";
        QTest::newRow("ok in capitals") << "OK"
                                        << "OK" + NB.repeated(6) + "Power plan";
        // Only the last word of the kind picks the tag, so a whole status phrase can be passed in.
        QTest::newRow("last word FAILED") << "Step 3 FAILED"
                                          << "FAILED" + NB.repeated(2) + "Power plan";
        QTest::newRow("skipped") << "skipped"
                                 << "SKIPPED" + NB + "Power plan";
        QTest::newRow("would") << "would"
                               << "WOULD" + NB.repeated(3) + "Power plan";
        QTest::newRow("note") << "note"
                              << "NOTE" + NB.repeated(4) + "Power plan";
        QTest::newRow("cost") << "cost"
                              << "COST" + NB.repeated(4) + "Power plan";
        // "head" gets a marker and an ordinary space instead of a padded tag. That match is
        // case-sensitive, unlike the tag words: "Head" in the next row falls through to a dim
        // line, indented by the eight columns a tag would take.
        QTest::newRow("head") << "head" << QString(QChar(0x25B8)) + " Power plan";
        QTest::newRow("Head is dim") << "Head" << NB.repeated(8) + "Power plan";
        // "section" and "text" start at the left edge, without tag or indent. An empty kind, in
        // the last row, is treated like "dim".
        QTest::newRow("section") << "section"
                                 << "Power plan";
        QTest::newRow("text") << "text"
                              << "Power plan";
        QTest::newRow("dim") << "dim" << NB.repeated(8) + "Power plan";
        QTest::newRow("no kind") << "" << NB.repeated(8) + "Power plan";
    }
    void log_kinds() {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        LogView log;
        log.add(kind, "Power plan", "a detail");
        // A detail shows only under tag lines.
        const bool tagged =
            line.startsWith(QString(line).section(NB, 0, 0)) && line.contains(NB) && !line.startsWith(NB);
        // The detail stays in the same block, after a line separator and eight non-breaking
        // spaces, so it starts under the message. For "ok" that makes OK, 6 spaces, "Power plan",
        // the separator, 8 spaces, "a detail". For untagged kinds the detail is dropped.
        const QString expected = tagged ? line + QChar::LineSeparator + NB.repeated(8) + "a detail" : line;
        QCOMPARE(last_line(log), expected);
        // An empty document already has one block. The first line must fill it instead of adding
        // another below, and the detail must not open one of its own.
        QCOMPARE(log.document()->blockCount(), 1);
    }

    // Each message has its own short text, x1 to x8, so colour_of() finds exactly the line meant,
    // even after later lines are added.
    void log_colours() {
        LogView log;
        log.add("changed", "x1");
        QCOMPARE(colour_of(log, "CHANGED"), theme::GREEN);
        // Tag and message are separate fragments with colours of their own; here the tag is green
        // and the message light grey.
        QCOMPARE(colour_of(log, "x1"), QColor(0xC9, 0xCE, 0xDA));
        log.add("ok", "x2");
        QCOMPARE(colour_of(log, "OK"), QColor(0x2F, 0xA9, 0x7A));
        log.add("head", "x3");
        QCOMPARE(colour_of(log, "x3"), theme::accent());
        // Space above a heading is a block margin, not an empty line: 8 for "head", 10 for
        // "section", 0 for a dim line. The dim line after a section also shows that the margin is
        // not carried over to the next block.
        QCOMPARE(log.document()->lastBlock().blockFormat().topMargin(), 8.0);
        log.add("section", "x4");
        QCOMPARE(colour_of(log, "x4"), QColor(Qt::white));
        QCOMPARE(log.document()->lastBlock().blockFormat().topMargin(), 10.0);
        log.add("dim", "x5");
        QCOMPARE(colour_of(log, "x5"), theme::TEXT_3);
        QCOMPARE(log.document()->lastBlock().blockFormat().topMargin(), 0.0);
        // Console colours are read when the line is added; the match is exact.
        theme::apply_accent("rose");
        // The fourth argument names a console colour. "Cyan" stands for the current accent, so it
        // gives the rose one here, while "cyan" in lower case is unknown and falls back to TEXT_2.
        log.add("text", "x6", {}, "Cyan");
        QCOMPARE(colour_of(log, "x6"), QColor(0xE5, 0x48, 0x7F));
        log.add("text", "x7", {}, "cyan");
        QCOMPARE(colour_of(log, "x7"), theme::TEXT_2);
        log.add("text", "x8", {}, "DarkGray");
        QCOMPARE(colour_of(log, "x8"), theme::TEXT_3);
        // Lines already shown keep their colours.
        QCOMPARE(colour_of(log, "x3"), QColor(0x4F, 0x6B, 0xFF));
    }

    void log_shows_markup_literally() {
        LogView log;
        // Holds tags, an image, a link, a bare ampersand and a ready-made entity. Each must come
        // out character for character, with nothing interpreted and nothing escaped twice.
        const QString nasty = "<b>bold</b> & <img src=x> <a href='file:///'>link</a> &amp; \"q\"";
        log.add("changed", nasty, "<i>detail</i>");
        log.add("text", nasty, {}, "Red");
        log.add("dim", "  two spaces");
        // toPlainText() gives U+00A0 back as an ordinary space, so the message can be compared as
        // it was written.
        const QString all = log.toPlainText();
        QVERIFY(all.contains(nasty));
        QVERIFY(all.contains("<i>detail</i>"));
        // Literal angle brackets are exported as entities, so a raw "<img" in the HTML would mean
        // that the text had been parsed into a real image.
        QVERIFY(!log.toHtml().contains("<img"));
        // Leading ordinary spaces of a message become non-breaking ones. This is checked on the
        // block's raw text, since toPlainText() would hide the difference. The rule holds for dim
        // and for tagged lines alike.
        QVERIFY(last_line(log).endsWith(NB + NB + "two spaces"));
        log.add("changed", "  indented");
        QVERIFY(last_line(log).endsWith(NB + NB + "indented"));
    }

    void log_keeps_its_block_limit() {
        LogView log;
        const char* kinds[] = {"changed", "ok", "head", "text", "dim", "section", "failed"};
        // Goes 2500 lines past the limit, cycling through seven kinds and giving every third line
        // a detail, so trimming meets every mix of margins and two-row blocks.
        for (int i = 0; i < LogView::BLOCK_LIMIT + 2500; ++i)
            log.add(kinds[i % 7], QString("line %1").arg(i), i % 3 ? QString() : "detail");
        QVERIFY(log.document()->blockCount() <= LogView::BLOCK_LIMIT);
        QVERIFY(last_line(log).contains(QString("line %1").arg(LogView::BLOCK_LIMIT + 2499)));
        QVERIFY(!log.toPlainText().contains("line 100\n"));
        // Lines that survive a trim keep their own spacing.
        for (QTextBlock b = log.document()->begin(); b.isValid(); b = b.next()) {
            static const QRegularExpression number("line (\\d+)");
            const int i = number.match(b.text()).captured(1).toInt();
            const double expected = i % 7 == 2 ? 8.0 : i % 7 == 5 ? 10.0 : 0.0; // head, section
            QCOMPARE(b.blockFormat().topMargin(), expected);
        }
        // After clearing, the next line must reuse the empty block that remains, or the log would
        // begin with a blank row.
        log.clear_log();
        log.add("ok", "fresh");
        QCOMPARE(log.document()->blockCount(), 1);
    }

    void log_scrolls_to_the_bottom() {
        LogView log;
        log.resize(400, 200);
        // The scroll range depends on a real layout, so the log is shown and exposed before it is
        // filled.
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        for (int i = 0; i < 200; ++i)
            log.add("ok", QString("line %1").arg(i));
        QScrollBar* bar = log.verticalScrollBar();
        // Without this the next comparison could pass as 0 == 0 in a log that does not scroll at
        // all.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(0); // the user scrolled up
        // Adding a line jumps to the end even when the user had scrolled up. It happens within
        // add(), as no events are processed before the check.
        log.add("ok", "newest");
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(log.objectName(), QString("Log"));
    }

    // ---- Sparkline and Ring ---------------------------------------------------------------------

    void sparkline_points() {
        Sparkline s(60, nullptr, {.height = 40});
        s.resize(200, 40);
        // A missing reading is stored as 0.0 and not skipped, so the series keeps one entry for
        // each push.
        s.push(std::nullopt);
        QCOMPARE(s.values(), QList<double>({0.0}));
        const QImage one = shot(&s);
        // A dashed base line, and "collecting…" since the line is taller than 28 px.
        int drawn = 0;
        // Counts the painted columns in a row near the bottom. More than 50 of 200 means that a
        // line is there; fewer than 190 means that it has gaps.
        for (int x = 0; x < 200; ++x)
            drawn += one.pixelColor(x, 37).alpha() > 0;
        QVERIFY(drawn > 50 && drawn < 190);
        bool text = false;
        for (int x = 60; x < 140; ++x)
            text = text || one.pixelColor(x, 20).alpha() > 0;
        QVERIFY(text);
        // Readings are held to a maximum of 100, so 250 is stored as 100.
        s.push(250); // clamped
        QCOMPARE(s.values().last(), 100.0);
        const QImage two = shot(&s);
        // Two values: a short line at the right edge, nothing at the left.
        bool right = false;
        for (int y = 0; y < 40; ++y)
            right = right || two.pixelColor(196, y).alpha() > 100;
        QVERIFY(right);
        // Column 20 must be fully transparent. The newest value sits at the right edge, so the
        // unused history stays empty on the left instead of the two points being stretched over
        // the whole width.
        for (int y = 0; y < 40; ++y)
            QCOMPARE(two.pixelColor(20, y).alpha(), 0);
        // The first argument is how many values are kept. Pushing 0 to 4 into room for three drops
        // 0 and 1, the oldest.
        Sparkline small(3);
        for (int i = 0; i < 5; ++i)
            small.push(i);
        QCOMPARE(small.values(), QList<double>({2, 3, 4}));
    }

    // The rows sit on the thresholds: amber begins at exactly 75 and red at exactly 90. Qt Test
    // calls a data slot before init(), so theme::accent() is read here under the theme the
    // preceding test left.
    void ring_colour_follows_load_data() {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("74 accent") << std::optional<double>(74) << theme::accent();
        QTest::newRow("75 amber") << std::optional<double>(75) << theme::AMBER;
        QTest::newRow("90 red") << std::optional<double>(90) << theme::ALARM;
    }
    void ring_colour_follows_load() {
        QFETCH(std::optional<double>, value);
        QFETCH(QColor, colour);
        Ring r("CPU");
        r.set(value, "3.6 GHz");
        // Values go in as per cent, while shown() is a fraction of the full circle. With motion
        // off it is there at once.
        QCOMPARE(r.shown(), *value / 100.0);
        const QImage img = shot(&r);
        // The arc's end near 12 o'clock is in the load colour (its gradient's plain end is bottom-left).
        const QColor at = img.pixelColor(30, 96);
        const QList<QColor> all{theme::accent(), theme::AMBER, theme::ALARM};
        // The arc is a gradient with smoothed edges, so no exact colour can be expected. The
        // nearest of the three load colours decides.
        int best = 0;
        for (int i = 1; i < all.size(); ++i)
            if (distance(at, all[i]) < distance(at, all[best])) best = i;
        QCOMPARE(all[best], colour);
    }

    void ring_without_reading() {
        theme::apply_motion(true);
        Ring r("GPU");
        r.set(60);
        // With motion on the arc takes time to arrive, so the check is repeated until it matches
        // or times out. value() changes at once, which is why it is compared directly below.
        QTRY_COMPARE(r.shown(), 0.6);
        r.set(std::nullopt);
        QVERIFY(!r.value());
        QTRY_COMPARE(r.shown(), 0.0); // the arc runs back to empty
        // The limit applies to the stored reading itself, not just to the drawn arc.
        r.set(130);
        QCOMPARE(*r.value(), 100.0);
    }

    // ---- data_table -----------------------------------------------------------------------------

    // An empty table says so in its body while it has no rows, whatever takes them away.
    void an_empty_table_says_so() {
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        // The last argument is the column that stretches, and its width is given as 0. The table
        // is made without a parent; adding it to the layout hands it to root, which deletes it.
        QTableWidget* t = data_table({"Name", "Size"}, {0, 84}, 0);
        layout->addWidget(t);
        root.resize(600, 300);
        root.show();
        // isVisible() is true only when every parent is shown too, so the window must be up before
        // the label is checked.
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QLabel* empty = set_empty_text(t, "Nothing is listed yet.");
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), QString("Nothing is listed yet."));
        QVERIFY(t->viewport()->rect().contains(empty->geometry()));
        QCOMPARE(empty->geometry().center().y(), t->viewport()->rect().center().y());
        // The same label says another thing; rows hide it, and it comes back when they go.
        QCOMPARE(set_empty_text(t, "No apps were found."), empty);
        // Rows come and go by setRowCount() and by removeRow(), and the label must follow both.
        // With one of two rows removed it stays hidden; it returns only at zero.
        t->setRowCount(2);
        QVERIFY(!empty->isVisible());
        t->removeRow(0);
        QVERIFY(!empty->isVisible());
        t->removeRow(0);
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QString("No apps were found."));
        t->setRowCount(1);
        // clearContents() empties the cells but keeps the row, so it is the following
        // setRowCount(0) that brings the label back.
        t->clearContents();
        t->setRowCount(0);
        QVERIFY(empty->isVisible());
        // It follows the table's size and says nothing with an empty text.
        root.resize(800, 400);
        // The new size reaches the table through the layout and its resize event, so the width is
        // polled. The label stays 48 px narrower than the viewport.
        QTRY_COMPARE(empty->width(), t->viewport()->width() - 48);
        QVERIFY_PICTURE(&root, "empty_table.png");
        // The table still has no rows here; an empty text alone is enough to hide the label.
        set_empty_text(t, {});
        QVERIFY(!empty->isVisible());
    }

    void table_widths_and_stretch() {
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        QTableWidget* t = data_table({"When", "What", "Detail", "State"}, {74, 196, 0, 106}, 2);
        layout->addWidget(t);
        root.resize(900, 300);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QHeaderView* h = t->horizontalHeader();
        QCOMPARE(h->sectionSize(0), 74);
        QCOMPARE(h->sectionSize(1), 196);
        QCOMPARE(h->sectionSize(3), 106);
        // The stretching column takes what the fixed ones leave: the viewport's width less 74 +
        // 196 + 106 = 376. The viewport is measured, not the window, because layout margins and
        // the frame take their share.
        QCOMPARE(h->sectionSize(2), t->viewport()->width() - 74 - 196 - 106);
        QVERIFY(!t->verticalHeader()->isVisible());
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 36);
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        // With sorting on, QTableWidget may move a row while its cells are still being filled in.
        QVERIFY(!t->isSortingEnabled());
        // The hook renews the table's colours.
        QVERIFY(t->styleSheet().contains("#131519"));
        // The table's own style sheet holds colours as plain text, so changing the surface alone
        // does not alter it. restyle() on the root has to reach the table and write the sheet
        // anew, and the old colour must be gone, not merely overridden.
        theme::apply_surface("carbon");
        restyle(&root);
        QVERIFY(t->styleSheet().contains("#0E0F11"));
        QVERIFY(!t->styleSheet().contains("#131519"));
    }

    void stat_tile_and_metric_row() {
        StatTile tile("gauge", "Tweaks applied");
        // "--" stands for no value yet, and the line for the delta stays hidden until there is
        // something to say.
        QCOMPARE(tile.value_label()->text(), QString("--"));
        QVERIFY(tile.delta()->isHidden());
        tile.set("38", QString("of 40"));
        QCOMPARE(tile.value_label()->text(), QString("38"));
        MetricRow row("CPU");
        QCOMPARE(row.height(), 46);
        row.set(12.5, "8 cores");
        // 12.5 is shown as 12%, so the half is not rounded up, while the sparkline keeps the exact
        // 12.5.
        QCOMPARE(row.value_label()->text(), QString("12%"));
        // A missing reading shows as "--" in the label but enters the history as 0.0, so the
        // sparkline moves on with every set().
        row.set(std::nullopt);
        QCOMPARE(row.value_label()->text(), QString("--"));
        QCOMPARE(row.sparkline()->values(), QList<double>({12.5, 0.0}));
    }

    // ---- the gallery ----------------------------------------------------------------------------

    void gallery() {
        // Lays out the kit in one window and compares it with a stored picture, then again under
        // another theme with a dialog on top. The window lives on the stack; widgets made here
        // without a parent are adopted through the layouts and deleted with it.
        QWidget window;
        window.setObjectName("gallery");
        // The #gallery selector keeps this background to the window itself; a bare rule would be
        // inherited by every child. The colour is copied in as text, so the sheet is built again
        // after the theme changes below.
        window.setStyleSheet(QString("#gallery { background: %1; }").arg(theme::hex(theme::BG)));
        window.setAttribute(Qt::WA_StyledBackground);
        auto* grid = new QHBoxLayout(&window);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(18);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        grid->addLayout(left, 1);
        grid->addLayout(right, 1);

        auto* buttons = new Card;
        buttons->body()->addLayout(section_title("Panels and buttons", "zap"));
        auto* brow = new QHBoxLayout;
        brow->addWidget(new GradientButton("Boost now", "zap"));
        brow->addWidget(new GhostButton("Preview", "eye"));
        brow->addWidget(new GhostButton("Undo", {}, nullptr, {.tone = theme::RED}));
        auto* disabled = new GradientButton("Disabled");
        disabled->setEnabled(false);
        brow->addWidget(disabled);
        buttons->body()->addLayout(brow);
        auto* wrow = new QHBoxLayout;
        wrow->addWidget(new WindowButton("min"));
        wrow->addWidget(new WindowButton("max"));
        wrow->addWidget(new WindowButton("close", true));
        wrow->addWidget(new GhostButton("", "cog", nullptr, {.height = 34, .fill = false}));
        wrow->addStretch();
        buttons->body()->addLayout(wrow);
        buttons->body()->addWidget(hline());
        buttons->body()->addWidget(label("A label in the accent", 13, std::nullopt, 600));
        buttons->body()->addWidget(label("Secondary text that wraps across the width of the card when it is "
                                         "long enough to need it.",
                                         12.5, theme::TEXT_2, 400, {.wrap = true}));
        left->addWidget(buttons);

        auto* controls = new Card(nullptr, {.accent = true});
        controls->body()->addLayout(section_title("Small controls", "sliders"));
        auto* crow = new QHBoxLayout;
        crow->addWidget(new Chip("Verified", theme::GREEN, nullptr, {.dot = true}));
        crow->addWidget(new Chip("After restart", theme::AMBER));
        crow->addWidget(new Chip("Live", std::nullopt, nullptr, {.solid = true}));
        crow->addWidget(new Chip("Accent"));
        crow->addStretch();
        controls->body()->addLayout(crow);
        controls->body()->addWidget(new GradientText("Ready to boost", 24, 800));
        auto* trow = new QHBoxLayout;
        trow->addWidget(new Toggle(true));
        trow->addWidget(new Toggle(false));
        auto* off = new Toggle(true);
        off->setEnabled(false);
        trow->addWidget(off);
        trow->addWidget(new CheckBox(true));
        trow->addWidget(new CheckBox(false));
        trow->addWidget(new Segmented({"Light", "Balanced", "Max"}));
        trow->addStretch();
        controls->body()->addLayout(trow);
        auto* irow = new QHBoxLayout;
        irow->addWidget(new IconBadge("cpu"));
        irow->addWidget(new IconBadge("shield", 40, {theme::GREEN}));
        irow->addWidget(new IconBadge("bolt", 40, {}, nullptr, {.strong = true}));
        irow->addWidget(new Dot(theme::GREEN), 0, Qt::AlignTop);
        irow->addWidget(label("Bullet beside a dot", 12.5, QColor(0xC9, 0xCE, 0xDA)), 0, Qt::AlignTop);
        auto* combo = new Combo;
        combo->addItems({"14 days", "30 days"});
        irow->addWidget(combo);
        irow->addStretch();
        controls->body()->addLayout(irow);
        left->addWidget(controls);

        auto* tiles = new QHBoxLayout;
        auto* tile = new StatTile("gauge", "Tweaks applied", "of 40 in the catalogue");
        tile->set("38");
        tiles->addWidget(tile);
        tiles->addWidget(new StatTile("clock", "Last boost", "never"));
        left->addLayout(tiles);
        left->addStretch();

        auto* gauges = new Card;
        gauges->body()->addLayout(section_title("Gauges", "activity"));
        auto* bar = new GradientBar(nullptr, 6);
        bar->set_value(0.62, false);
        gauges->body()->addWidget(bar);
        // The smallest fill, drawn as a round dot, beside an ordinary one.
        auto* dot_bar = new GradientBar(nullptr, 6);
        dot_bar->set_value(0.01, false);
        gauges->body()->addWidget(dot_bar);
        auto* rings = new QHBoxLayout;
        // The four rings cover each state: 34 in the accent, 81 in amber (from 75), no reading,
        // and 95 in red (from 90).
        auto* r1 = new Ring("CPU");
        r1->set(34, "Ryzen 7 7800X3D");
        auto* r2 = new Ring("GPU");
        r2->set(81, "RTX 4070");
        auto* r3 = new Ring("Memory");
        r3->set(std::nullopt);
        auto* r4 = new Ring("Disk");
        r4->set(95, "C:");
        for (Ring* r : {r1, r2, r3, r4})
            rings->addWidget(r);
        gauges->body()->addLayout(rings);
        auto* spark = new Sparkline(120, nullptr, {.height = 60, .fill = true});
        // Fills 90 of 120 places, so the empty left part shows too. The values run from about 10
        // to at most 82 (40 + 30 + 12), so nothing is clamped.
        for (int i = 0; i < 90; ++i)
            spark->push(40 + 30 * std::sin(i / 7.0) + (i % 5) * 3);
        gauges->body()->addWidget(spark);
        auto* empty_spark = new Sparkline(60, nullptr, {.height = 40});
        // One value is too few for a line, so this shows the dashed base line and the
        // "collecting…" text.
        empty_spark->push(20);
        gauges->body()->addWidget(empty_spark);
        auto* metric = new MetricRow("CPU");
        // Steps of 7 modulo 40 give a jagged but repeatable series between 30 and 69: 30, 37, 44
        // and so on.
        for (int i = 0; i < 40; ++i)
            metric->set(30 + (i * 7) % 40, "8 cores, 16 threads");
        gauges->body()->addWidget(metric);
        auto* spin = new Spinner;
        spin->start();
        gauges->body()->addWidget(spin);
        right->addWidget(gauges);

        auto* log = new LogView;
        log->setMinimumHeight(230);
        log->add("head", "Boost: 12 tweaks");
        log->add("changed", "Power plan set to Ultimate", "was Balanced");
        log->add("ok", "Game Mode already on");
        // Angle brackets and an ampersand in a message must show as typed.
        log->add("failed", "Could not stop <SysMain> & friends");
        log->add("skipped", "HPET (needs a restart)");
        log->add("would", "Disable Nagle on 2 adapters");
        log->add("note", "  indented note");
        log->add("cost", "Uses 40 MB more memory");
        log->add("section", "Verify");
        log->add("text", "Cyan console text", {}, "Cyan");
        log->add("text", "Yellow console text", {}, "Yellow");
        log->add("dim", "a dim line");
        right->addWidget(log);

        QTableWidget* table = data_table({"When", "What", "State"}, {110, 0, 90}, 1);
        // The rows must exist first, since setItem() outside the table's range does nothing. The
        // table owns the items it is given.
        table->setRowCount(3);
        const char* rows[3][3] = {
            {"13 Sep", "Power plan", "Applied"},
            {"12 Sep", "<b>Service</b> SysMain stopped", "Verified"},
            {"never", "A very long description that is cut with an ellipsis at the right", "--"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
        table->selectRow(1);
        table->setMinimumHeight(170);
        right->addWidget(table);

        window.resize(1400, 980);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Toasts have the window as parent, which owns them. Two at once show how they share the
        // space, and the second one wraps.
        new Toast(&window, "Boost finished: 12 changes", "ok");
        new Toast(&window,
                  "A restart finishes 2 of them. This message is long enough to wrap onto a second line.",
                  "warn");
        // Lets the event loop lay out and paint the toasts before the picture is taken.
        QTest::qWait(20);
        const QString dir = QString(ZELTO_TEST_BIN_DIR);
        QVERIFY_PICTURE(&window, "widgets-gallery.png");

        // The same window with another accent and surface, and a dialog over it.
        theme::apply_accent("rose");
        theme::apply_surface("midnight");
        qApp->setStyleSheet(theme::stylesheet());
        // Both the application's sheet and the window's own hold the old colours as text, so each
        // is set again. restyle() then renews widgets with sheets of their own, and update() asks
        // every child for a repaint.
        window.setStyleSheet(QString("#gallery { background: %1; }").arg(theme::hex(theme::BG)));
        restyle(&window);
        for (QWidget* w : window.findChildren<QWidget*>())
            w->update();
        QStringList rose;
        // Must be set up before Modal::ask(), which does not return until the dialog is answered.
        // The timer fires inside the dialog's event loop, takes the picture and clicks the first
        // button, "Keep". The captured locals are still alive then.
        QTimer::singleShot(30, &window, [&] {
            // The result is kept for later because a failing QVERIFY would return from the lambda
            // before the click, and the dialog would stay open.
            rose = zelto::testing::save_picture(&window, "widgets-gallery-rose.png");
            window.findChild<Modal*>()->buttons()[0]->click();
        });
        Modal::ask(
            table, "Undo every change?", "Every tweak goes back to how it was. <b>Nothing is lost.</b>",
            {{"Keep", "ghost"}, {"Undo everything", "danger"}},
            {.bullets = {{"Power plan back to Balanced", theme::GREEN}, {"SysMain started", theme::AMBER}},
             .extra = new QCheckBox("Also restart now")});
        // An empty list means that the picture matched; otherwise its lines become the failure
        // message.
        QVERIFY2(rose.isEmpty(), qPrintable("widgets-gallery-rose.png:\n" + rose.join("\n")));
    }
};

// Supplies main() with a QApplication. The .moc file has to be included at the end because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstWidgetsGauges)
#include "testlib/pictures.h"
#include "tst_widgets_gauges.moc"
