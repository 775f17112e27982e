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

QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

QImage plain(const QColor& c, int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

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
};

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

void TestLiveBoostView::fmt_duration() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(zelto::fmt_duration(seconds), text);
}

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
    if (!some) return;
    int h1, s1, v1, h2, s2, v2;
    c->getHsv(&h1, &s1, &v1);
    expected.getHsv(&h2, &s2, &v2);
    QCOMPARE(std::max(h1, 0), std::max(h2, 0));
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
    if (cover.startsWith("covers:")) cover = path_join(COVERS(), cover.mid(7));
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
    std::optional<Game> game;
    if (kind == "gone") game = with_cover("fortnite", "C:\\Games\\missing.png");
    if (kind == "art") game = with_cover("Art", art);
    if (kind == "icon") game = with_cover("Ico", icon);

    const QRectF rect = kind == "icon" ? QRectF(4, 4, 128, 174) : QRectF(4, 4, 116, 154);
    QImage img(140, 190, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setOpacity(0.7);
    ArtCache cache;
    zelto::paint_game_art(p, game, rect, 12, &cache);
    QCOMPARE(p.opacity(), 0.7); // the painter's state is put back
    QVERIFY(!p.hasClipping());
    p.end();
    QVERIFY(cache.key);
    QCOMPARE(std::get<0>(*cache.key), game ? game->key : QString());
    QCOMPARE(cache.icon, kind == "icon");
    if (kind == "art") {
        QCOMPARE(cache.pm.size(), QSize(116, 174)); // covers the rectangle, the clip cuts the rest
        QVERIFY(img.pixelColor(60, 80).red() > 150);
    } else if (kind == "icon") {
        QCOMPARE(cache.pm.size(), QSize(71, 71));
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
    QPainter p(&img);
    ArtCache cache;
    zelto::paint_game_art(p, game, QRectF(0, 0, 100, 140), 10, &cache);
    const qint64 first = cache.pm.cacheKey();
    QVERIFY(remove_path(art)); // a changed file behind the same key and size goes unnoticed
    zelto::paint_game_art(p, game, QRectF(10, 10, 100.6, 140.2), 10, &cache);
    QCOMPARE(cache.pm.cacheKey(), first);
    zelto::paint_game_art(p, game, QRectF(0, 0, 110, 140), 10, &cache); // a new size refills it
    QVERIFY(cache.pm.isNull());
}

QTEST_MAIN(TestLiveBoostView)
#include "tst_liveboost_view.moc"
