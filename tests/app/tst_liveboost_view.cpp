// The Live Boost views' picture and time helpers: session lengths, icon-only covers, the colour a
// picture reads as and the painting of a game's picture.
#include "app/games.h"
#include "app/liveboost_view.h"
#include "app/shared.h"
#include "app/theme.h"
#include "testlib/testlib.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace zelto;

namespace {

// Encodes in memory, so a test can hand the bytes to write_bytes and the code under test reads a
// real PNG back from disk.
QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// The format keeps alpha, which the transparent row of the colour test needs. A new QImage holds
// undefined pixels until the fill.
QImage plain(const QColor& c, int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// The key is built from the lower-cased name, so "Art" gives c:\games\art.exe. Games with
// different names therefore get different keys, which the art cache relies on to tell them apart.
Game with_cover(const QString& name, const QString& cover) {
    Game g;
    g.key = "c:\\games\\" + name.toLower() + ".exe";
    g.name = name;
    g.exe_name = name + ".exe";
    g.source = "steam";
    g.cover = cover;
    return g;
}

} // namespace

// Qt Test runs the private slots in order and calls a slot once per row of its _data partner.
// Slots that declare a TempMachine get a new one for each row, so files written for one row are
// not there for the next.
class TestLiveBoostView : public QObject {
    Q_OBJECT

private slots:
    void fmt_duration_data();
    void fmt_duration();
    void dominant_colour_data();
    void dominant_colour();
    void is_icon_only_data();
    void is_icon_only();
    void paint_game_art_data();
    void paint_game_art();
    void paint_game_art_cache();
    void paint_game_art_off_the_ui_thread();
    void source_words_data();
    void source_words();
    void cover_pixmap();
    void rounded_picture();
    void pictures_are_capped_and_decoded_small();
};

// The rows fix three forms: seconds alone below 60, minutes with two-digit seconds below 3600,
// then hours with two-digit minutes and the seconds dropped. 3725 is 3600 + 2 * 60 + 5, so it
// reads 1h 02m. Hours never roll over into days: 90061 is 25 * 3600 + 61, so 25h 01m. Negative
// input counts as zero and fractions are cut, not rounded.
void TestLiveBoostView::fmt_duration_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << -5.0 << "0s";
    QTest::newRow("zero") << 0.0 << "0s";
    QTest::newRow("fraction cut") << 42.9 << "42s";
    QTest::newRow("59") << 59.0 << "59s";
    QTest::newRow("one minute") << 60.0 << "1m 00s";
    QTest::newRow("187") << 187.0 << "3m 07s";
    QTest::newRow("under an hour") << 3599.0 << "59m 59s";
    QTest::newRow("one hour") << 3600.0 << "1h 00m";
    QTest::newRow("3725") << 3725.0 << "1h 02m";
    QTest::newRow("hour and five") << 3900.0 << "1h 05m";
    QTest::newRow("a day and more") << 90061.0 << "25h 01m";
}

// The slot has the same name as the function it tests and hides it inside the class, hence the
// zelto:: here and in the slots below.
void TestLiveBoostView::fmt_duration() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(zelto::fmt_duration(seconds), text);
}

// The expected colours show how the result is kept readable: value 0 and 90 are both raised to
// 120, 255 comes down to 210, and a saturation of 100 rises to 120. Black keeps saturation 0, so a
// grey is not given a hue. A fully transparent picture has no colour at all.
void TestLiveBoostView::dominant_colour_data() {
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<bool>("some");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("black") << QColor(Qt::black) << true << QColor::fromHsv(0, 0, 120);
    QTest::newRow("pure red") << QColor(255, 0, 0) << true << QColor::fromHsv(0, 255, 210);
    QTest::newRow("dull colour") << QColor::fromHsv(200, 100, 90) << true << QColor::fromHsv(200, 120, 120);
    QTest::newRow("transparent") << QColor(0, 0, 0, 0) << false << QColor();
}

void TestLiveBoostView::dominant_colour() {
    QFETCH(QColor, fill);
    QFETCH(bool, some);
    QFETCH(QColor, expected);
    const auto c = zelto::dominant_colour(QPixmap::fromImage(plain(fill, 8, 8)));
    QCOMPARE(c.has_value(), some);
    // The comparison above leaves the slot when it fails, so past this point c holds a colour.
    if (!some) return;
    int h1, s1, v1, h2, s2, v2;
    c->getHsv(&h1, &s1, &v1);
    expected.getHsv(&h2, &s2, &v2);
    // Qt reports hue -1 for a colour without saturation, while the expected black was built with
    // hue 0. Both are folded to 0 before they are compared.
    QCOMPARE(std::max(h1, 0), std::max(h2, 0));
    // Saturation gets a tolerance of 2 because going through 8-bit red, green and blue rounds it.
    // The value must match exactly.
    QVERIFY2(qAbs(s1 - s2) <= 2 && v1 == v2, qPrintable(c->name()));
    QVERIFY(!zelto::dominant_colour(QPixmap()));
}

// A cover named "covers:<file>" lies in the covers folder of the test's own machine, which only
// the test function knows.
void TestLiveBoostView::is_icon_only_data() {
    QTest::addColumn<QString>("cover");
    QTest::addColumn<bool>("shout");
    QTest::addColumn<bool>("icon");
    QTest::newRow("in covers") << "covers:0123456789abcdef.png" << false << true;
    QTest::newRow("other case and slashes") << "covers:a.png" << true << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("steam art") << "C:\\Program Files (x86)\\Steam\\appcache\\librarycache\\730\\header.jpg"
                               << false << false;
}

void TestLiveBoostView::is_icon_only() {
    testing::TempMachine pc;
    QFETCH(QString, cover);
    QFETCH(bool, shout);
    QFETCH(bool, icon);
    // Needs the TempMachine above, since COVERS() is asked for the folder of that machine. The
    // prefix is 7 characters long, so "covers:a.png" leaves "a.png".
    if (cover.startsWith("covers:")) cover = path_join(COVERS(), cover.mid(7));
    // Windows paths ignore case and take either slash, so the rewritten path still names a file in
    // the covers folder and must be recognised.
    if (shout) cover = cover.toUpper().replace('\\', '/');
    QCOMPARE(zelto::is_icon_only(with_cover("Game", cover)), icon);
}

void TestLiveBoostView::paint_game_art_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("no game") << "none";
    QTest::newRow("cover gone") << "gone";
    QTest::newRow("launcher art") << "art";
    QTest::newRow("icon") << "icon";
}

void TestLiveBoostView::paint_game_art() {
    testing::TempMachine pc;
    QFETCH(QString, kind);
    const QString art = "C:\\Games\\art.png";
    const QString icon = path_join(COVERS(), "00000000000000aa.png");
    QVERIFY(write_bytes(art, png(plain(QColor(220, 30, 30), 600, 900))));
    QVERIFY(write_bytes(icon, png(plain(QColor(30, 200, 60), 256, 256))));
    // Stays empty for "none". For "gone" the cover names a file that is not written, so both kinds
    // must end in the letter tile.
    std::optional<Game> game;
    if (kind == "gone") game = with_cover("fortnite", "C:\\Games\\missing.png");
    if (kind == "art") game = with_cover("Art", art);
    if (kind == "icon") game = with_cover("Ico", icon);

    const QRectF rect = kind == "icon" ? QRectF(4, 4, 128, 174) : QRectF(4, 4, 116, 154);
    QImage img(140, 190, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // An opacity other than the default of 1, so that a painter left unrestored shows up in the
    // check below.
    p.setOpacity(0.7);
    // Without an owner the picture is decoded inside the call, so the cache can be checked as soon
    // as the call returns.
    ArtCache cache;
    zelto::paint_game_art(p, game, rect, 12, &cache);
    QCOMPARE(p.opacity(), 0.7); // the painter's state is put back
    QVERIFY(!p.hasClipping());
    p.end();
    QVERIFY(cache.key);
    // The first part of the cache key is the game's key, or an empty string when there is no game.
    QCOMPARE(std::get<0>(*cache.key), game ? game->key : QString());
    QCOMPARE(cache.icon, kind == "icon");
    if (kind == "art") {
        // 600 by 900 has to cover 116 by 154. The width needs the larger scale, 116 / 600, which
        // makes the height 174 and leaves 20 pixels for the clip to cut.
        QCOMPARE(cache.pm.size(), QSize(116, 174)); // covers the rectangle, the clip cuts the rest
        QVERIFY(img.pixelColor(60, 80).red() > 150);
    } else if (kind == "icon") {
        QCOMPARE(cache.pm.size(), QSize(71, 71));
        // An icon also leaves a tint in the cache, taken from its own colour: the green of this
        // one outweighs its red.
        QVERIFY(cache.tint && cache.tint->green() > cache.tint->red());
        QVERIFY(img.pixelColor(68, 91).green() > 150); // the icon drawn at the centre
    } else {
        QVERIFY(cache.pm.isNull());
        QCOMPARE(img.pixelColor(2, 2).alpha(), 0);   // nothing outside the tile
        QVERIFY(img.pixelColor(62, 81).alpha() > 0); // the letter tile itself
    }
    QCOMPARE(img.pixelColor(1, 1).alpha(), 0);
}

void TestLiveBoostView::paint_game_art_cache() {
    testing::TempMachine pc;
    const QString art = "C:\\Games\\art.png";
    QVERIFY(write_bytes(art, png(plain(QColor(220, 30, 30), 60, 90))));
    const Game game = with_cover("Art", art);
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    // Declared after the image, so it is destroyed first. A painter must not outlive the device it
    // paints on.
    QPainter p(&img);
    ArtCache cache;
    zelto::paint_game_art(p, game, QRectF(0, 0, 100, 140), 10, &cache);
    const qint64 first = cache.pm.cacheKey();
    QVERIFY(remove_path(art)); // a changed file behind the same key and size goes unnoticed
    // Neither the moved position nor the fractions count as a change: 100.6 by 140.2 must match
    // 100 by 140, where rounding would have given 101. An equal cacheKey shows the pixmap was not
    // made again.
    zelto::paint_game_art(p, game, QRectF(10, 10, 100.6, 140.2), 10, &cache);
    QCOMPARE(cache.pm.cacheKey(), first);
    zelto::paint_game_art(p, game, QRectF(0, 0, 110, 140), 10, &cache); // a new size refills it
    // The file is gone by now, so an empty pixmap proves that the new size made the code read it
    // again.
    QVERIFY(cache.pm.isNull());
}

void TestLiveBoostView::paint_game_art_off_the_ui_thread() {
    testing::TempMachine pc;
    const QString art = "C:\\Games\\art.png";
    const QString other = "C:\\Games\\other.png";
    QVERIFY(write_bytes(art, png(plain(QColor(220, 30, 30), 600, 900))));
    QVERIFY(write_bytes(other, png(plain(QColor(30, 30, 220), 600, 900))));
    QWidget owner;
    ArtCache cache;
    // Setting an owner moves the decoding out of the paint call. The widget is declared before the
    // cache and so outlives it, which keeps this pointer valid.
    cache.owner = &owner;
    QImage img(140, 190, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&](const Game& g) {
        // Wiped on each call, so the pixel checks cannot pass on what an earlier paint left. The
        // painter ends with the lambda, before the image is read.
        img.fill(Qt::transparent);
        QPainter p(&img);
        zelto::paint_game_art(p, g, QRectF(4, 4, 116, 154), 12, &cache);
    };
    paint(with_cover("Art", art));
    // The first paint only starts the decoding: a plain tile, no picture yet.
    QVERIFY(cache.loading);
    QVERIFY(cache.pm.isNull());
    QVERIFY(img.pixelColor(60, 80).alpha() > 0);
    // Another game before the first picture arrived: the late picture is dropped.
    cache.clear();
    paint(with_cover("Other", other));
    // Waiting runs the event loop, which lets the decoded picture reach the cache. A plain
    // blocking wait would not.
    QTRY_VERIFY(!cache.loading);
    QCOMPARE(cache.pm.size(), QSize(116, 174));
    // The middle of the 116 by 174 picture. Blue tells the second game's picture from the red one
    // of the first.
    QVERIFY(cache.pm.toImage().pixelColor(58, 87).blue() > 150);
    QTest::qWait(50); // the first game's picture, had it been kept, would be here by now
    QVERIFY(cache.pm.toImage().pixelColor(58, 87).blue() > 150);
    // The image still shows the plain tile of the paint before, so the picture appears only after
    // painting again from the filled cache.
    paint(with_cover("Other", other));
    QVERIFY(img.pixelColor(60, 80).blue() > 150);
}

void TestLiveBoostView::source_words_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("word");
    QTest::newRow("steam") << "steam"
                           << "Steam";
    QTest::newRow("epic") << "epic"
                          << "Epic Games";
    QTest::newRow("riot") << "riot"
                          << "Riot";
    QTest::newRow("battlenet") << "battlenet"
                               << "Battle.net";
    QTest::newRow("ea") << "ea"
                        << "EA app";
    QTest::newRow("xbox") << "xbox"
                          << "Xbox app";
    QTest::newRow("manual") << "manual"
                            << "Added by you";
    QTest::newRow("windows") << "windows"
                             << "On this PC";
    // A source without an entry is shown as its own key.
    QTest::newRow("recovered, not in the table") << "recovered"
                                                 << "recovered";
}

void TestLiveBoostView::source_words() {
    QFETCH(QString, source);
    QFETCH(QString, word);
    QCOMPARE(source_word(source), word);
    // Pins the size of the table: the eight named rows above are all of it, so a source added
    // there needs a row and a new count here.
    QCOMPARE(SOURCE_WORDS().size(), 8);
}

void TestLiveBoostView::cover_pixmap() {
    testing::TempMachine pc;
    QVERIFY(write_bytes("C:\\Games\\art.png", png(plain(QColor(220, 30, 30), 600, 900))));
    const Game g = with_cover("Art", "C:\\Games\\art.png");
    QCOMPARE(zelto::cover_pixmap(g).size(), QSize(118, 177)); // covers 118 by 166, one side overflows
    // Unlike read_picture, this enlarges: 900 / 600 is 1.5, so 900 rows become 1350.
    QCOMPARE(zelto::cover_pixmap(g, 900, 520).size(), QSize(900, 1350));
    QVERIFY(zelto::cover_pixmap(with_cover("Gone", "C:\\Games\\missing.png")).isNull());
    QVERIFY(zelto::cover_pixmap(std::nullopt).isNull());
    // A missing file, no game and an empty cover path all give a null pixmap, not an error.
    QVERIFY(zelto::cover_pixmap(with_cover("None", "")).isNull());
}

void TestLiveBoostView::rounded_picture() {
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // A null pixmap still paints the rounded ground in the card colour.
    zelto::rounded(p, QPixmap(), QRectF(10, 10, 80, 80));
    QCOMPARE(img.pixelColor(50, 50), QColor(theme::CARD_2));
    QCOMPARE(img.pixelColor(11, 11).alpha(), 0); // the rounded corner is cut
    QPixmap red = QPixmap::fromImage(plain(QColor(220, 30, 30), 200, 40));
    // The picture is drawn unscaled. Centred in the 10 to 90 square, its 40 rows cover y 30 to 70,
    // so y 20 shows the ground, and its 200 columns run past both sides and are clipped.
    zelto::rounded(p, red, QRectF(10, 10, 80, 80), 10);
    p.end();
    QVERIFY(img.pixelColor(50, 50).red() > 200);             // centred: its middle on the middle
    QCOMPARE(img.pixelColor(50, 20), QColor(theme::CARD_2)); // 40 high: the rest stays
    QCOMPARE(img.pixelColor(5, 50).alpha(), 0);              // cut at the rectangle
}

void TestLiveBoostView::pictures_are_capped_and_decoded_small() {
    testing::TempMachine pc;
    const QByteArray small = png(plain(QColor(220, 30, 30), 600, 900));
    QVERIFY(write_bytes("C:\\Games\\art.png", small));
    // By default the result covers the asked size: the larger scale, 60 / 600, gives 60 by 90.
    // KeepAspectRatio below fits inside it instead, with 60 / 900 giving 40 by 60.
    QCOMPARE(read_picture("C:\\Games\\art.png", QSize(60, 60)).size(), QSize(60, 90));
    QCOMPARE(read_picture("C:\\Games\\art.png", QSize(60, 60), Qt::KeepAspectRatio).size(), QSize(40, 60));
    QCOMPARE(read_picture("C:\\Games\\art.png").size(), QSize(600, 900));
    QCOMPARE(read_picture("C:\\Games\\art.png", QSize(6000, 6000)).size(), QSize(600, 900)); // never larger
    // A picture file over the limit is never decoded, however little of it is picture.
    QVERIFY(write_bytes("C:\\Games\\huge.png", small + QByteArray(PICTURE_LIMIT, '\0')));
    // The zeros follow a complete PNG and push the file past PICTURE_LIMIT, so it is the size of
    // the file that gets it refused, not damaged picture data.
    QVERIFY(read_picture("C:\\Games\\huge.png").isNull());
    const Game huge = with_cover("Huge", "C:\\Games\\huge.png");
    QVERIFY(zelto::cover_pixmap(huge).isNull());
    // Again without an owner, so the empty pixmap below means the picture was refused, not that it
    // is still loading.
    ArtCache cache;
    QImage img(140, 190, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    zelto::paint_game_art(p, huge, QRectF(4, 4, 116, 154), 12, &cache);
    QVERIFY(cache.pm.isNull()); // the letter tile
    QVERIFY(read_picture("C:\\Games\\missing.png").isNull());
    QVERIFY(write_bytes("C:\\Games\\not.png", "not a picture"));
    QVERIFY(read_picture("C:\\Games\\not.png").isNull());
}

// Supplies main with the application object that QPixmap and QWidget need. The moc include after
// it is required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestLiveBoostView)
#include "tst_liveboost_view.moc"
