/*
 * Checks the icon drawing code by what reaches the pixels: most tests paint into a transparent
 * image, then measure where alpha appears, how two images differ or which colour is strongest.
 * Others read the cache counters, widget properties or the sizes an icon offers. The accent and
 * the caches are program-wide state, so they are reset before each test and each data row; the
 * parse counts and default colours expected here rely on that. One test also saves a contact sheet
 * as a PNG for viewing by eye.
 */
#include "app/icons.h"
#include "app/theme.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QtTest>

using namespace zelto;

namespace {

// The string is built from pointer and length, so it doesn't depend on a terminating zero. The
// index must be below the size of the icon table; nothing here checks it.
QString name_of(std::size_t i) {
    const auto n = icons::ICONS[i].name;
    return QString::fromUtf8(n.data(), qsizetype(n.size()));
}

// A new QImage holds uninitialised memory. Without the fill, leftover alpha would count as drawing
// in drawn_area and the comparisons.
QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Runs fn with an antialiasing painter on a clear canvas. The painter is ended before the return,
// so none is still active on the image when it is handed out.
template <typename Paint> QImage paint(int w, int h, Paint&& fn) {
    QImage img = blank(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    fn(p);
    p.end();
    return img;
}

// Ratio 1.0 makes size the width and height in real pixels, and the fixed format lets two results
// be compared with ==, which also looks at the format.
QImage icon_image(const QString& name, int size, const icons::IconColor& color = theme::TEXT) {
    return icons::pixmap(name, color, size, 1.0)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The smallest rectangle that holds every pixel with some alpha; null when nothing is drawn.
QRect drawn_area(const QImage& img) {
    // Uniting a null rectangle with another gives the other one, so the first hit sets the area
    // and the origin isn't pulled into it.
    QRect area;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) area |= QRect(x, y, 1, 1);
    return area;
}

// Compares alpha only, so two images that differ just in colour count as equal. It walks a's size,
// so b must be at least as large. The limit is exclusive: with threshold 64, alpha 255 against 191
// isn't counted, against 190 it is.
int differing_pixels(const QImage& a, const QImage& b, int threshold) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > threshold) ++n;
    return n;
}

// The colour of the most opaque pixel, un-premultiplied.
QColor strongest(const QImage& img) {
    // Starting at alpha 0 means an empty image yields transparent black, and among equal alphas
    // the first in scan order stays. Dividing alpha out makes translucent drawing comparable: red
    // 229 at alpha 128 is stored as 115 and comes back as 229.
    QRgb best = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > qAlpha(best)) best = img.pixel(x, y);
    return QColor::fromRgba(qUnpremultiply(best));
}

// Alpha is left out of the comparison, so a test that cares about opacity has to check it
// separately.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The bars' heights at rest, in table order and in the mark's own units: the form draw_mark takes
// its lengths in.
std::vector<double> rest_lengths() {
    std::vector<double> v;
    for (const auto& r : icons::MARK_RECTS)
        v.push_back(r.h);
    return v;
}

// The folder comes from the build as a string literal macro, which is what lets it join the rest
// at compile time.
QString sheet_path() {
    return QStringLiteral(ZELTO_TEST_BIN_DIR "/tests/icons_contact_sheet.png");
}

} // namespace

// Qt Test runs these slots in declaration order. A slot ending in _data fills the rows for the
// slot of the same name without the ending, which then runs once per row.
class TstIcons : public QObject {
    Q_OBJECT

private slots:
    // Some tests switch the accent to rose or cyan and others count parses from zero, so leftovers
    // from an earlier row would change their results.
    void init() {
        theme::apply_accent("signal");
        icons::reset_caches();
    }

    // Every picture on one sheet, for a person to look at: each icon at 16, 24 and 48 px with
    // its name, then the mark (at rest and animated), the wordmark, both logos and the
    // application icon at each of its sizes.
    void contact_sheet() {
        const int cols = 8, cell_w = 150, cell_h = 96;
        // Rounds up, so a partly filled last row gets its space: 67 icons give (67 + 7) / 8 = 9
        // rows.
        const int rows = int((icons::ICON_COUNT + cols - 1) / cols);
        // Room for what follows the grid: the steps of 16, 240 and 120 put the application icons
        // 376 down, and the tallest, 256, ends at 632. Anything added below needs a larger value,
        // or it is cut off.
        const int extra = 660;
        QImage sheet(cols * cell_w, rows * cell_h + extra, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(theme::BG);
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = p.font();
        f.setPixelSize(12);
        p.setFont(f);
        for (std::size_t i = 0; i < icons::ICON_COUNT; ++i) {
            const int x = int(i % cols) * cell_w, y = int(i / cols) * cell_h;
            p.setPen(theme::LINE);
            p.drawRect(x, y, cell_w - 1, cell_h - 1);
            int ix = x + 12;
            for (int size : {16, 24, 48}) {
                // Subtracting the size lines up the bottoms at y + 60. The three start at 12, 42
                // and 80 from the cell's left, so the last ends at 128 of 150.
                p.drawPixmap(ix, y + 60 - size, icons::pixmap(name_of(i), theme::TEXT, size, 1.0));
                ix += size + 14;
            }
            p.setPen(theme::TEXT_2);
            p.drawText(QRect(x, y + 66, cell_w, 24), Qt::AlignCenter, name_of(i));
        }

        int y = rows * cell_h + 16;
        p.setPen(theme::TEXT_2);
        icons::draw_mark(p, QRectF(16, y, 233.5, 211));
        std::vector<double> lengths = rest_lengths(), glow(10, 0.0);
        for (int i = 0; i < 10; ++i) {
            // Spreads the bars over three stages, at rest, a third and two thirds of the way to
            // the maximum, while the glow below steps through 0, 1/3, 2/3 and 1. The differing
            // cycles of 3 and 4 mix the combinations.
            lengths[i] = lengths[i] + (icons::MARK_MAX - lengths[i]) * (i % 3) / 3.0;
            glow[i] = (i % 4) / 3.0;
        }
        icons::draw_mark(p, QRectF(280, y, 233.5, 211), std::nullopt, lengths, glow);
        // The width limits the scale here: 120 / 233.5 is about 0.51, so the mark comes out about
        // 108 high inside the 211.
        icons::draw_mark(p, QRectF(540, y, 120, 211), QList<theme::Color>{"#22B8CF", "#64CDDD"});
        p.drawText(QRect(16, y + 212, 640, 20), Qt::AlignLeft,
                   "mark: at rest, animated, cyan stops in a narrow target");

        icons::draw_brand(p, "discord", QRectF(700, y, 48, 48), "#5865F2");
        icons::draw_brand(p, "discord", QRectF(760, y, 24, 24));
        icons::draw_brand(p, "google", QRectF(700, y + 64, 48, 48));
        icons::draw_brand(p, "google", QRectF(760, y + 64, 24, 24));
        icons::draw_brand(p, "google", QRectF(800, y + 64, 16, 16));
        p.drawText(QRect(700, y + 120, 300, 20), Qt::AlignLeft, "logos: discord, google");

        y += 240;
        icons::draw_wordmark(p, QRectF(16, y, 657, 100));
        icons::draw_wordmark(p, QRectF(700, y + 30, 400, 28), theme::accent());
        icons::draw_mark(p, QRectF(700, y + 70, 30, 28));
        icons::draw_wordmark(p, QRectF(736, y + 77, 200, 14));

        y += 120;
        int x = 16;
        for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
            p.drawImage(x, y, icons::app_icon_image(size));
            x += size + 12;
        }
        p.end();
        // Saving doesn't create folders, so the path is made first; mkpath also succeeds when it
        // already exists.
        QDir().mkpath(QFileInfo(sheet_path()).path());
        QVERIFY(sheet.save(sheet_path()));
        qInfo("contact sheet: %s", qPrintable(sheet_path()));
    }

    // One row per icon and size, tagged like home@16, so a failure names the icon at fault.
    void icon_keeps_inside_its_box_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        for (std::size_t i = 0; i < icons::ICON_COUNT; ++i)
            for (int size : {16, 48})
                QTest::newRow(qPrintable(QString("%1@%2").arg(name_of(i)).arg(size))) << name_of(i) << size;
    }
    // At size 16 the canvas is 48 by 48 and the box covers pixels 16 to 31 both ways, which leaves
    // a full icon's width on each side for stray strokes to show up in.
    void icon_keeps_inside_its_box() {
        QFETCH(QString, name);
        QFETCH(int, size);
        // The renderer does not clip to the view box: paint into the middle of a larger canvas.
        const QImage img = paint(3 * size, 3 * size, [&](QPainter& p) {
            icons::draw(p, name, QRectF(size, size, size, size), theme::TEXT);
        });
        const QRect area = drawn_area(img);
        // Checked before the containment test, because contains is false for a null rectangle and
        // would report a misleading position.
        QVERIFY2(!area.isNull(), "nothing drawn");
        QVERIFY2(QRect(size, size, size, size).contains(area), qPrintable(QString("drawn over %1,%2 %3x%4")
                                                                              .arg(area.x())
                                                                              .arg(area.y())
                                                                              .arg(area.width())
                                                                              .arg(area.height())));
        // Not a speck: something the size of an icon.
        QVERIFY(std::max(area.width(), area.height()) >= size / 2);
    }

    void icons_differ_from_each_other_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("16 px") << 16;
        QTest::newRow("24 px") << 24;
    }
    void icons_differ_from_each_other() {
        QFETCH(int, size);
        std::vector<QImage> images;
        for (std::size_t i = 0; i < icons::ICON_COUNT; ++i)
            images.push_back(icon_image(name_of(i), size));
        for (std::size_t a = 0; a < images.size(); ++a)
            for (std::size_t b = a + 1; b < images.size(); ++b) {
                // All images are rendered before this loop, and b starts after a, so each pair is
                // compared once: 67 icons make 2211 pairs. The threshold of 64 keeps faint
                // antialiasing differences from passing two lookalikes as distinct.
                const int n = differing_pixels(images[a], images[b], 64);
                QVERIFY2(
                    n >= 4,
                    qPrintable(QString("%1 and %2 differ in %3 pixels").arg(name_of(a), name_of(b)).arg(n)));
            }
    }

    // Fixes the table's size, its ends and one neighbouring pair, so adding, removing or moving an
    // entry can require a change here.
    void table_has_every_icon_once() {
        QCOMPARE(icons::ICONS.size(), std::size_t(67));
        QStringList names;
        for (std::size_t i = 0; i < icons::ICON_COUNT; ++i)
            names << name_of(i);
        QCOMPARE(names.first(), QString("home"));
        QCOMPARE(names.last(), QString("bookmark"));
        // A missing name can't slip through. indexOf gives -1, so without chevdown the left side
        // is 0, which is the place of home, and without both it is 0 against -1.
        QCOMPARE(names.indexOf("chevdown") + 1, names.indexOf("chevright"));
        // A set drops duplicates, so the sizes match only when no name occurs twice.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        for (const auto& row : icons::ICONS) {
            const QString body = QString::fromUtf8(row.body.data(), qsizetype(row.body.size()));
            QVERIFY2(!body.contains("fill"), row.name.data());
        }
    }

    // The last row shows that lookup is case-sensitive: Home isn't home and gets the same fallback
    // as an unknown or empty name.
    void unknown_name_draws_app_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << "no-such-icon";
        QTest::newRow("empty") << "";
        QTest::newRow("case differs") << "Home";
    }
    void unknown_name_draws_app() {
        QFETCH(QString, name);
        // Both calls ask for the same colour and size, so the fallback can share the entry of app,
        // whichever of the two is drawn first.
        QCOMPARE(icon_image(name, 24), icon_image("app", 24));
        // Drawn from the one entry of app, not a new parse per unknown name.
        QCOMPARE(icons::cache_stats().parses, 1);
    }

    void pixmap_size_and_ratio_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("pixels");
        QTest::newRow("18 at 2") << 18 << 2.0 << 36;
        QTest::newRow("16 at 1") << 16 << 1.0 << 16;
        // 13 * 1.25 is 16.25, cut to 16 rather than rounded up.
        QTest::newRow("13 at 1.25 truncates") << 13 << 1.25 << 16;
    }
    void pixmap_size_and_ratio() {
        QFETCH(int, size);
        QFETCH(double, dpr);
        QFETCH(int, pixels);
        const QPixmap pm = icons::pixmap("check", theme::TEXT, size, dpr);
        // The size is in device pixels. In the 1.25 row the pixmap still reports the ratio asked
        // for, although 16 pixels then make 12.8 logical ones, not 13.
        QCOMPARE(pm.size(), QSize(pixels, pixels));
        QCOMPARE(pm.devicePixelRatio(), dpr);
        const QImage img = pm.toImage();
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QVERIFY(!drawn_area(img).isNull());
    }

    void default_pixmap_is_18_at_ratio_2() {
        const QPixmap pm = icons::pixmap("check");
        QCOMPARE(pm.size(), QSize(36, 36));
        QCOMPARE(pm.devicePixelRatio(), 2.0);
        QVERIFY(near(strongest(pm.toImage()), theme::TEXT));
        const QIcon ic = icons::icon("home", theme::GREEN, 20);
        // A failed QCOMPARE leaves the test, so first() below isn't reached with an empty list.
        // The 40 expected there is size 20 at ratio 2.
        QCOMPARE(ic.availableSizes().size(), 1);
        QCOMPARE(ic.availableSizes().first(), QSize(40, 40));
    }

    void colour_reaches_the_pixels_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("expect");
        QTest::addColumn<int>("alpha");
        QTest::newRow("object") << "object" << QColor(0xE5, 0x57, 0x4B) << 255;
        QTest::newRow("object with alpha") << "alpha" << QColor(0xE5, 0x57, 0x4B) << 128;
        QTest::newRow("text") << "text" << QColor(0x2F, 0xBF, 0x7E) << 255;
        QTest::newRow("named text") << "named" << QColor(Qt::yellow) << 255;
    }
    void colour_reaches_the_pixels() {
        QFETCH(QString, kind);
        QFETCH(QColor, expect);
        QFETCH(int, alpha);
        QColor object = expect;
        object.setAlpha(alpha);
        // The rows object and alpha both take the last branch and differ only in opacity. The text
        // rows must spell the same colour as expect, since that value isn't used to build theirs.
        const icons::IconColor color = kind == "text"    ? icons::IconColor("#2FBF7E")
                                       : kind == "named" ? icons::IconColor("yellow")
                                                         : icons::IconColor(object);
        const QImage img = icon_image("stop", 48, color);
        QVERIFY(near(strongest(img), expect));
        // near ignores alpha, so opacity is checked here, at a point on the shape. The margin of 3
        // allows for rounding in the blend.
        QVERIFY(std::abs(qAlpha(img.pixel(24, 12)) - alpha) <= 3);
    }

    // Alpha comes first in the text, so (1, 2, 3, 4), whose last number is alpha, becomes
    // #04010203. Text passed in is kept as written, lower case included.
    void colour_object_is_written_as_argb() {
        QCOMPARE(icons::IconColor(QColor(0x4F, 0x6B, 0xFF)).text, QString("#FF4F6BFF"));
        QCOMPARE(icons::IconColor(QColor(1, 2, 3, 4)).text, QString("#04010203"));
        QCOMPARE(icons::IconColor("#4f6bff").text, QString("#4f6bff"));
    }

    void parsed_once_per_name_colour_and_stroke() {
        // The image is declared before the painter so that it is destroyed after it; a painter
        // must not outlive the image it paints on.
        QImage img = blank(24, 24);
        QPainter p(&img);
        auto draw = [&](const QString& name, const icons::IconColor& c, double stroke) {
            icons::draw(p, name, QRectF(0, 0, 24, 24), c, stroke);
        };
        draw("check", theme::TEXT, 1.9);
        draw("check", theme::TEXT, 1.9);
        QCOMPARE(icons::cache_stats().parses, 1);
        QCOMPARE(icons::cache_stats().icons, std::size_t(1));
        // The same colour as text is a second entry, and so is another stroke.
        draw("check", "#F2F3F5", 1.9);
        draw("check", "#F2F3F5", 1.9);
        QCOMPARE(icons::cache_stats().icons, std::size_t(2));
        // The third and fourth parse: check with a new stroke, then home. The hundred draws below
        // alternate between two entries that exist by now, so the count must stay at 4.
        draw("check", theme::TEXT, 2.2);
        draw("home", theme::TEXT, 1.9);
        QCOMPARE(icons::cache_stats().parses, 4);
        QCOMPARE(icons::cache_stats().icons, std::size_t(4));
        for (int i = 0; i < 100; ++i)
            draw(i % 2 ? "check" : "home", theme::TEXT, 1.9);
        QCOMPARE(icons::cache_stats().parses, 4);
    }

    void caches_drop_the_least_recently_used() {
        QImage img = blank(24, 24);
        QPainter p(&img);
        // Six padded hex digits give each index its own valid colour, such as #00001a for 26, and
        // so its own cache entry.
        auto colour = [](int i) { return QString("#%1").arg(i, 6, 16, QChar('0')); };
        auto draw = [&](int i) { icons::draw(p, "check", QRectF(0, 0, 24, 24), colour(i)); };
        const int limit = int(icons::ICON_CACHE_LIMIT);
        for (int i = 0; i < limit; ++i)
            draw(i);
        draw(0); // 0 is now the most recent; 1 the least
        // One entry more than fits, so one has to go. Dropping by age of insertion would lose 0;
        // dropping by last use loses 1. The draw of 0 below therefore adds no parse, and the draw
        // of 1 adds one.
        draw(limit);
        QCOMPARE(icons::cache_stats().icons, icons::ICON_CACHE_LIMIT);
        QCOMPARE(icons::cache_stats().parses, limit + 1);
        draw(0);
        QCOMPARE(icons::cache_stats().parses, limit + 1);
        draw(1);
        QCOMPARE(icons::cache_stats().parses, limit + 2);

        // The count must be no smaller than either limit, or these caches would not fill up and
        // the comparisons below would fail.
        for (int i = 0; i < 40; ++i) {
            icons::draw_brand(p, "discord", QRectF(0, 0, 24, 24), colour(i));
            icons::draw_wordmark(p, QRectF(0, 0, 66, 10), colour(i));
        }
        QCOMPARE(icons::cache_stats().brands, icons::BRAND_CACHE_LIMIT);
        QCOMPARE(icons::cache_stats().wordmarks, icons::WORDMARK_CACHE_LIMIT);
    }

    void logos_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<bool>("tinted");
        QTest::newRow("discord") << "discord" << true << true;
        QTest::newRow("google") << "google" << true << false;
        // Unlike icons, logos have no fallback: an unknown name draws nothing. The next row shows
        // that an icon's name isn't accepted here either.
        QTest::newRow("unknown") << "twitter" << false << false;
        QTest::newRow("an icon name") << "home" << false << false;
    }
    void logos() {
        QFETCH(QString, name);
        QFETCH(bool, drawn);
        QFETCH(bool, tinted);
        auto logo = [&](const icons::IconColor& c) {
            return paint(96, 96, [&](QPainter& p) { icons::draw_brand(p, name, QRectF(24, 24, 48, 48), c); });
        };
        const QImage red = logo("#FF0000"), green = logo(QColor(Qt::green)), plain = logo("#FFFFFF");
        const QRect area = drawn_area(red);
        QCOMPARE(!area.isNull(), drawn);
        if (!drawn) return;
        QVERIFY(QRect(24, 24, 48, 48).contains(area));
        QCOMPARE(red == green, !tinted);
        if (tinted) {
            QVERIFY(near(strongest(red), Qt::red));
        } else {
            // Google keeps its own four colours whatever is passed.
            QCOMPARE(plain, red);
            QSet<QRgb> colours;
            // Points near the top, left, bottom and right of the logo, 16 or 17 pixels from its
            // centre at (48, 48). The set reaches 4 only if all of them differ, so moving the logo
            // means moving these.
            for (QPoint pt : {QPoint(48, 31), QPoint(31, 48), QPoint(48, 65), QPoint(64, 48)})
                colours << qUnpremultiply(red.pixel(pt));
            QCOMPARE(colours.size(), 4);
        }
    }

    void mark_is_letterboxed_data() {
        QTest::addColumn<QSize>("target");
        QTest::newRow("twice as wide as high") << QSize(422, 211);
        QTest::newRow("tall") << QSize(233, 420);
        QTest::newRow("exact") << QSize(234, 211);
    }
    void mark_is_letterboxed() {
        QFETCH(QSize, target);
        const QImage img = paint(target.width() + 20, target.height() + 20, [&](QPainter& p) {
            icons::draw_mark(p, QRectF(QPointF(10, 10), QSizeF(target)));
        });
        // The smaller ratio makes the whole mark fit, and the space left over is split evenly. For
        // 422 by 211 the scale is 1 and the left edge is at 10 + 94.25; for 233 by 420 it is about
        // 0.998 and the top is near 114.7.
        const double s = std::min(target.width() / 233.5, target.height() / 211.0);
        const QRectF expect(10 + (target.width() - 233.5 * s) / 2, 10 + (target.height() - 211 * s) / 2,
                            233.5 * s, 211 * s);
        const QRect area = drawn_area(img);
        QVERIFY(std::abs(area.left() - expect.left()) <= 1.5);
        // QRect's right is the last pixel inside, while QRectF's is the edge itself, hence the + 1
        // here and for the bottom.
        QVERIFY(std::abs(area.right() + 1 - expect.right()) <= 1.5);
        QVERIFY(std::abs(area.top() - expect.top()) <= 1.5);
        QVERIFY(std::abs(area.bottom() + 1 - expect.bottom()) <= 1.5);
        // Point-symmetric at rest: turned through 180 degrees about the mark's centre it looks the same.
        const QImage box = img.copy(expect.toAlignedRect());
        const QImage turned = box.transformed(QTransform().rotate(180));
        // Antialiased edges don't turn onto themselves exactly, so up to about one pixel in a
        // hundred may differ: fewer than 493 for the exact target, whose box is 234 by 211.
        QVERIFY(differing_pixels(box, turned, 100) < box.width() * box.height() / 100);
    }

    void mark_stops() {
        auto mark = [](const std::optional<QList<theme::Color>>& stops) {
            return paint(234, 211, [&](QPainter& p) { icons::draw_mark(p, QRectF(0, 0, 234, 211), stops); });
        };
        // Default stops are read at each call, so the mark follows the accent.
        const QImage signal = mark(std::nullopt);
        QCOMPARE(mark(QList<theme::Color>{"#4F6BFF", "#8397FF"}), signal);
        theme::apply_accent("rose");
        QVERIFY(mark(std::nullopt) != signal);
        QCOMPARE(mark(std::nullopt), mark(QList<theme::Color>{"#E5487F", "#EC7EA5"}));
        // The gradient runs from the target's bottom-left corner to its top-right corner.
        const QImage rb = mark(QList<theme::Color>{"#FF0000", "#0000FF"});
        // Along that diagonal the first point lies about 23% of the way and the second about 77%.
        // A linear blend gives roughly 197 red to 58 blue at the first and the reverse at the
        // second, well beyond the factor of two.
        const QColor bar0 = QColor::fromRgba(rb.pixel(9, 113)), bar9 = QColor::fromRgba(rb.pixel(224, 97));
        QVERIFY(bar0.red() > 2 * bar0.blue());
        QVERIFY(bar9.blue() > 2 * bar9.red());
        const QImage three = mark(QList<theme::Color>{"#FF0000", "#00FF00", "#0000FF"});
        // About 52% along the diagonal, next to the middle one of three evenly spaced stops, so
        // green must lead.
        const QColor mid = QColor::fromRgba(three.pixel(120, 100));
        QVERIFY(mid.green() > mid.red() && mid.green() > mid.blue());
    }

    void mark_lengths_are_clamped_data() {
        QTest::addColumn<std::vector<double>>("lengths");
        QTest::addColumn<std::vector<double>>("same_as");
        QTest::newRow("rest heights") << rest_lengths() << std::vector<double>{};
        QTest::newRow("above the longest")
            << std::vector<double>(10, 500.0) << std::vector<double>(10, icons::MARK_MAX);
        QTest::newRow("below zero") << std::vector<double>(10, -5.0) << std::vector<double>(10, 0.0);
    }
    void mark_lengths_are_clamped() {
        QFETCH(std::vector<double>, lengths);
        QFETCH(std::vector<double>, same_as);
        auto mark = [](const std::optional<std::vector<double>>& l) {
            return paint(240, 220,
                         [&](QPainter& p) { icons::draw_mark(p, QRectF(0, 0, 240, 220), std::nullopt, l); });
        };
        // An empty same_as stands for drawing with no lengths given, so the first row shows that
        // passing the rest heights equals the default.
        const QImage expect = same_as.empty() ? mark(std::nullopt) : mark(same_as);
        // The table's rest positions are rounded to a tenth of a unit: allow the antialiasing of that.
        QCOMPARE(differing_pixels(mark(lengths), expect, 40), 0);
    }

    void mark_bars_grow_from_the_axis() {
        // All bars at full length: bars 0 to 4 from y 54.2 down, 5 to 9 from 49.8 up.
        const double s = 1.0;
        const QImage img = paint(234, 211, [](QPainter& p) {
            icons::draw_mark(p, QRectF(0, 0, 233.5, 211), std::nullopt,
                             std::vector<double>(10, icons::MARK_MAX));
        });
        // Turns the mark's own y into an image row. The mark reaches above its zero line, which is
        // why negative y values can be sampled below.
        const double top = -icons::MARK_BOUNDS.y;
        auto alpha = [&](double x, double y) { return qAlpha(img.pixel(int(x * s), int((y + top) * s))); };
        QCOMPARE(alpha(9, 150), 255);   // bar 0 reaches down to the bottom
        QCOMPARE(alpha(9, 50), 0);      // and nothing above its axis
        QCOMPARE(alpha(224, -50), 255); // bar 9 reaches up to the top
        QCOMPARE(alpha(224, 56), 0);    // and nothing below its axis
        // A length of zero leaves nothing at all, not even a stub or a rounded end.
        const QImage none = paint(234, 211, [](QPainter& p) {
            icons::draw_mark(p, QRectF(0, 0, 233.5, 211), std::nullopt, std::vector<double>(10, 0.0));
        });
        QVERIFY(drawn_area(none).isNull());
    }

    void mark_glow_data() {
        QTest::addColumn<double>("g");
        QTest::addColumn<bool>("extra");
        QTest::newRow("none") << 0.0 << false;
        QTest::newRow("at the threshold") << 0.02 << false;
        QTest::newRow("negative") << -1.0 << false;
        QTest::newRow("just above") << 0.03 << true;
        QTest::newRow("full") << 1.0 << true;
    }
    void mark_glow() {
        QFETCH(double, g);
        QFETCH(bool, extra);
        auto mark = [](const std::optional<std::vector<double>>& glow) {
            return paint(300, 260, [&](QPainter& p) {
                // The target leaves 30 pixels at the sides and 20 above and below, so that halos
                // have room outside the mark.
                icons::draw_mark(p, QRectF(30, 20, 240, 220), std::nullopt, std::nullopt, glow);
            });
        };
        const QImage plain = mark(std::nullopt);
        const QImage glowing = mark(std::vector<double>(10, g));
        QCOMPARE(glowing != plain, extra);
        // Only the bars with a value glow: one value lights bar 0 alone.
        const QImage first = mark(std::vector<double>{g});
        QCOMPARE(first != plain, extra);
        if (!extra) return;
        // Just above the threshold the glow changes some pixels but is too weak to measure its
        // reach, so only full glow is examined further.
        if (g >= 1.0) {
            // Halos reach outside the bars, and grow with the painter's pixels, not the mark.
            QVERIFY(drawn_area(glowing).width() > drawn_area(plain).width() + 6);
            // Both images are cropped to the plain mark's area, so equal columns show the same
            // place. Columns 0 to 39 hold the lit bar 0 and must change; columns 100 to 139 lie
            // beyond its halo and must stay identical.
            const QImage lit = first.copy(drawn_area(plain));
            const QImage other = plain.copy(drawn_area(plain));
            QVERIFY(differing_pixels(lit.copy(0, 0, 40, lit.height()), other.copy(0, 0, 40, lit.height()),
                                     0) > 0);
            QCOMPARE(lit.copy(100, 0, 40, lit.height()), other.copy(100, 0, 40, lit.height()));
        }
    }

    void wordmark_fits_at_the_left_data() {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QRectF>("expect");
        QTest::newRow("wide: space on the right") << QRectF(10, 10, 1000, 100) << QRectF(10, 10, 657, 100);
        // The wordmark's proportions are 657 by 100. Here the width fixes the scale at 1 and 200
        // units of height remain, half of them above, so y is 10 + 100. In the small row the scale
        // is 0.2, giving 131.4 by 20.
        QTest::newRow("tall: centred vertically") << QRectF(10, 10, 657, 300) << QRectF(10, 110, 657, 100);
        QTest::newRow("small") << QRectF(0, 0, 131.4, 40) << QRectF(0, 10, 131.4, 20);
    }
    void wordmark_fits_at_the_left() {
        QFETCH(QRectF, target);
        QFETCH(QRectF, expect);
        // The canvas goes about 10 pixels past the target, so drawing that overflows to the right
        // or below would be seen.
        const QImage img = paint(int(target.right()) + 10, int(target.bottom()) + 10,
                                 [&](QPainter& p) { icons::draw_wordmark(p, target); });
        const QRect area = drawn_area(img);
        QVERIFY(std::abs(area.left() - expect.left()) <= 1);
        QVERIFY(std::abs(area.right() + 1 - expect.right()) <= 1);
        QVERIFY(std::abs(area.top() - expect.top()) <= 1);
        QVERIFY(std::abs(area.bottom() + 1 - expect.bottom()) <= 1);
        QVERIFY(near(strongest(img), Qt::white));
    }

    void icon_widget_follows_the_accent() {
        icons::Icon plain("home", std::nullopt, 24);
        icons::Icon green("home", theme::GREEN, 24);
        QCOMPARE(plain.size(), QSize(24, 24));
        // Equal minimum and maximum sizes mean that a layout can't stretch or shrink the icon.
        QCOMPARE(plain.minimumSize(), plain.maximumSize());
        QVERIFY(plain.testAttribute(Qt::WA_TransparentForMouseEvents));
        auto colour_of = [](QWidget& w) {
            QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            // Passing only DrawChildren leaves out the window background. With it, the background
            // would be the most opaque colour and strongest would return that instead of the
            // icon's.
            w.render(&img, {}, {}, QWidget::DrawChildren);
            return strongest(img);
        };
        QVERIFY(near(colour_of(plain), theme::accent()));
        theme::apply_accent("rose");
        // No set call comes in between: the widget without a colour picks up the new accent by
        // itself, while the one given a colour keeps it.
        QVERIFY(near(colour_of(plain), QColor(0xE5, 0x48, 0x7F)));
        QVERIFY(near(colour_of(green), theme::GREEN));

        // set: a new name keeps the colour; a new colour stays (no way back to the accent).
        plain.set("zap");
        QCOMPARE(plain.name(), QString("zap"));
        QVERIFY(near(colour_of(plain), QColor(0xE5, 0x48, 0x7F)));
        // An empty name means no change of name, so the colour can be replaced alone.
        plain.set({}, "#2FBF7E");
        QCOMPARE(plain.name(), QString("zap"));
        QVERIFY(near(colour_of(plain), theme::GREEN));
        plain.set("home");
        theme::apply_accent("cyan");
        QVERIFY(near(colour_of(plain), theme::GREEN));
    }

    void app_icon_sizes() {
        const QIcon ic = icons::app_icon();
        QList<int> sizes;
        for (const QSize& s : ic.availableSizes()) {
            QCOMPARE(s.width(), s.height());
            sizes << s.width();
        }
        // The order in which an icon lists its sizes isn't part of what is tested, so it is sorted
        // away.
        std::sort(sizes.begin(), sizes.end());
        // The extra parentheses are needed because the macro would otherwise split its arguments
        // at the commas inside the braces.
        QCOMPARE(sizes, (QList<int>{16, 20, 24, 32, 40, 48, 64, 128, 256}));
    }

    void app_icon_image_data() {
        QTest::addColumn<int>("size");
        for (int s : {16, 20, 24, 32, 40, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void app_icon_image() {
        QFETCH(int, size);
        const QImage img = icons::app_icon_image(size);
        QCOMPARE(img.size(), QSize(size, size));
        QCOMPARE(img.format(), QImage::Format_ARGB32_Premultiplied);
        // Rounded corners are transparent, the square is opaque, the mark sits in the middle.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(size - 1, size - 1)), 0);
        // One row below the top edge at mid-width, so it is clear of the rounded corners but would
        // reveal a transparent border.
        QCOMPARE(qAlpha(img.pixel(size / 2, 1)), 255);
        // Smaller images are too coarse to hit one bar reliably. At 64 the samples fall at (30,
        // 39) and (6, 32). The blue expected in the bar comes from the signal accent set in init.
        if (size >= 64) {
            // Bar 4 at the mark's centre-left carries the accent; the inset margin does not.
            const QColor centre = QColor::fromRgba(img.pixel(int(size * 0.47), int(size * 0.62)));
            QVERIFY(centre.blue() > 0xC0);
            const QColor margin = QColor::fromRgba(img.pixel(int(size * 0.1), size / 2));
            QVERIFY(margin.blue() < 0x80);
        }
    }
};

// Creates the QApplication that pixmaps and widgets need, then runs the class. The generated moc
// code is included below it because it needs the full class definition.
QTEST_MAIN(TstIcons)
#include "tst_icons.moc"
