// The Live Boost page's parts on their own: the status ring and the hero card, the game picker,
// the mode tiles and the action rows, the report card, its history chart and the share card.
#include "app/games.h"
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/liveboost_view.h"
#include "app/pages/liveboost/hero.h"
#include "app/pages/liveboost/picker.h"
#include "app/pages/liveboost/report.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "testlib/pictures.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace zelto;
using namespace zelto::live;

namespace {

Game game_named(const QString& name, const QString& exe, const QString& source = QStringLiteral("steam")) {
    Game g;
    g.name = name;
    g.exe_name = exe;
    g.exe = QStringLiteral("D:\\Games\\%1\\%2").arg(name, exe);
    g.key = g.exe.toLower();
    g.source = source;
    return g;
}

// Well-known games and some others, as a launcher would find them.
QList<Game> popular(int n) {
    const QList<Game> all{game_named("Counter-Strike 2", "cs2.exe"), game_named("Dota 2", "dota2.exe"),
                          game_named("Fortnite", "FortniteClient-Win64-Shipping.exe", "epic")};
    // Asking for more than three gives just these three, as mid() stops at the end of the list.
    // The order is fixed, so popular(2)[0] is the same game with the same key on each call.
    return all.mid(0, n);
}

// The list is the same for the same n, so a test can call others(2)[1] again and get the key of a
// game it put in a picker earlier. The letter comes from 'A' + i, so names stay letters up to n =
// 26.
QList<Game> others(int n) {
    QList<Game> out;
    for (int i = 0; i < n; ++i)
        out << game_named(QStringLiteral("Small Game %1").arg(QChar('A' + i)),
                          QStringLiteral("small%1.exe").arg(i));
    return out;
}

// Order is kept, and the chart and the hero read it as newest first: rows_of({187, 60}) means the
// last session ran 187 seconds.
QList<QJsonObject> rows_of(const QList<double>& seconds) {
    QList<QJsonObject> rows;
    for (double s : seconds)
        rows << QJsonObject{{"seconds", s}};
    return rows;
}

// The plain report is a session where everything was put back: 9 applied, 9 reverted, and no
// memory, closed apps or kept count. The end is built from a local date and time, so the clock
// text a card shows is 14:05 in any time zone. 3905 seconds read as "1h 05m", with the last 5
// seconds dropped.
QJsonObject report_of(const QJsonObject& extra = {}) {
    QJsonObject r{{"game", "Counter-Strike 2"},
                  {"exe", "cs2.exe"},
                  {"seconds", 3905},
                  {"applied", 9},
                  {"reverted", 9},
                  {"ended", QDateTime(QDate(2026, 3, 5), QTime(14, 5)).toSecsSinceEpoch()}};
    // insert() replaces a key that is already there, so extra can change a base value as well as
    // add a new one.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// The file lives in the caller's temporary folder and goes when that folder object is destroyed,
// so the QTemporaryDir has to outlast each use of the returned path. One flat colour lets a test
// recognise the cover by a single pixel.
QString write_cover(const QTemporaryDir& dir, const QString& name, QColor colour,
                    QSize size = QSize(300, 450)) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    const QString path = dir.filePath(name);
    img.save(path, "PNG");
    return path;
}

} // namespace

// Qt Test runs each private slot as a test and fills a test's rows from the slot of the same name
// ending in _data, so the two names have to change together. Each test builds its own widgets and
// feeds them plain reports, rows or games, without the page or a running watch. The motion switch
// in theme is what they share: it is off throughout, except inside the ring test.
class TestLiveBoostWidgets : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. Fonts come first because later tests measure text, and
    // motion is off because they read positions and states straight after a change.
    void initTestCase() {
        theme::init_fonts();
        theme::apply_motion(false);
    }

    void ring_texts_data();
    void ring_texts();
    void ring_still_without_motion();
    void hero_figures_data();
    void hero_figures();
    void hero_states();
    void hero_art();

    void picker_groups_data();
    void picker_groups();
    void picker_tiles();
    void picker_auto_chip();
    void mode_tile_release();
    void action_rows();

    void chart_data();
    void chart();
    void report_card();
    void what_became_of_the_rest_data();
    void what_became_of_the_rest();
    void share_card_layout_data();
    void share_card_layout();
    void long_figures_data();
    void long_figures();
    void share_file_names_data();
    void share_file_names();
    void share_card_files();
    void pictures();
    void long_figure_pictures();
};

// The rows stand on both sides of each change of form. 599 seconds is "9m 59s", six characters at
// 30 pixels; 600 is "10m 00s", seven characters at 24. In the same way 3900 seconds gives "1h 05m"
// at 30 and 36300 gives "10h 05m" at 24.
void TestLiveBoostWidgets::ring_texts_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("ago");
    QTest::addColumn<QString>("big");
    QTest::addColumn<int>("px");
    QTest::addColumn<QString>("small");
    QTest::newRow("59s") << "active" << 59.0 << "59s" << 30 << "in this session";
    QTest::newRow("9m 59s") << "active" << 599.0 << "9m 59s" << 30 << "in this session";
    QTest::newRow("10m 00s") << "active" << 600.0 << "10m 00s" << 24 << "in this session";
    QTest::newRow("1h 05m") << "active" << 3900.0 << "1h 05m" << 30 << "in this session";
    QTest::newRow("10h 05m") << "active" << 36300.0 << "10h 05m" << 24 << "in this session";
    QTest::newRow("armed") << "armed" << 0.0 << "Armed" << 30 << "waiting for the game";
    QTest::newRow("off") << "off" << 0.0 << "Off" << 30 << "not watching";
}

void TestLiveBoostWidgets::ring_texts() {
    QFETCH(QString, state);
    QFETCH(double, ago);
    QFETCH(QString, big);
    QFETCH(int, px);
    QFETCH(QString, small);
    StatusRing ring;
    // The ring takes the moment the session began, in seconds since the epoch, not its length. The
    // start is therefore set back from now: 3900 seconds ago reads as "1h 05m".
    ring.set_state(state, QDateTime::currentSecsSinceEpoch() - ago);
    QCOMPARE(ring.big_text(), big);
    QCOMPARE(ring.big_px(), px);
    QCOMPARE(ring.small_text(), small);
}

// With motion off an armed ring holds one fixed look: phase 0, pulse 0.5 and halo 47. These are
// the values it is painted with at rest, so a change to the breathing has to keep them at phase 0.
void TestLiveBoostWidgets::ring_still_without_motion() {
    StatusRing ring(170);
    ring.show();
    ring.set_state(ARMED);
    QVERIFY(!ring.animation()->isActive());
    QCOMPARE(ring.phase(), 0.0);
    QCOMPARE(ring.pulse(), 0.5);
    QCOMPARE(ring.halo_alpha(), 47);
    // With motion on the ring breathes while shown, and stops when off again.
    theme::apply_motion(true);
    // The ring is already armed, but the state is given again after the switch, and the animation
    // has to be running right after that call.
    ring.set_state(ARMED);
    QVERIFY(ring.animation()->isActive());
    // The phase moves only when the event loop delivers the timer, so this waits and retries
    // instead of reading it once.
    QTRY_VERIFY(ring.phase() > 0);
    ring.set_state(OFF);
    QVERIFY(!ring.animation()->isActive());
    // The switch belongs to the theme and not to this ring, so it goes back off for the tests that
    // follow.
    theme::apply_motion(false);
}

// Two zeros mean different things here. 0 of 14 warns that arming would change nothing, while a
// total of 0 shows "--" and gives no warning. An empty mode name reads as Custom.
void TestLiveBoostWidgets::hero_figures_data() {
    QTest::addColumn<int>("on");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("ready");
    QTest::newRow("nothing on") << 0 << 14 << "light"
                                << "0 of 14"
                                << "Nothing is switched on below, so arming would change nothing.";
    QTest::newRow("balanced") << 11 << 14 << "balanced"
                              << "11 of 14"
                              << "Balanced mode. Everything goes back when you close the game.";
    QTest::newRow("custom") << 5 << 14 << "custom"
                            << "5 of 14"
                            << "Custom mode. Everything goes back when you close the game.";
    QTest::newRow("no actions") << 0 << 0 << ""
                                << "--"
                                << "Custom mode. Everything goes back when you close the game.";
}

void TestLiveBoostWidgets::hero_figures() {
    QFETCH(int, on);
    QFETCH(int, total);
    QFETCH(QString, mode);
    QFETCH(QString, figure);
    QFETCH(QString, ready);
    HeroCard hero(nullptr);
    hero.set_ready(on, total, mode);
    QCOMPARE(hero.changes_on->value->text(), figure);
    QCOMPARE(hero.ready->text(), ready);
    // No history gives "--" for the last session but "0" for the count, so an unknown length is
    // not shown as zero seconds.
    hero.set_history({});
    QCOMPARE(hero.last_session->value->text(), QString("--"));
    QCOMPARE(hero.sessions->value->text(), QString("0"));
    // The first row is the last session: 187 seconds is 3 times 60 plus 7, shown as "3m 07s". The
    // count is the number of rows.
    hero.set_history(rows_of({187, 60}));
    QCOMPARE(hero.last_session->value->text(), QString("3m 07s"));
    QCOMPARE(hero.sessions->value->text(), QString("2"));
}

// One button serves both ways, and the state decides what a click reports: armed while off,
// stopped while armed. The test then sets each new state itself through set_state(), as the owner
// of the card would. The clock runs only while a session is active, since only then does a figure
// grow.
void TestLiveBoostWidgets::hero_states() {
    HeroCard hero(nullptr);
    QSignalSpy armed(&hero, &HeroCard::armed), stopped(&hero, &HeroCard::stopped);
    QCOMPARE(hero.title->text(), QString("No game picked yet"));
    // The click is reported even with no game picked, so whoever listens to armed has to cope with
    // that case.
    hero.button->click();
    QCOMPARE(armed.size(), 1);
    hero.set_state({{"state", "armed"}, {"watch", "poll"}});
    QCOMPARE(hero.chip->text(), QString("Armed"));
    QCOMPARE(hero.watch->text(), QString("Checking every two seconds"));
    QCOMPARE(hero.button->text(), QString("Stop"));
    QCOMPARE(hero.side->currentIndex(), 1);
    QVERIFY(!hero.clock()->isActive());
    hero.button->click();
    QCOMPARE(stopped.size(), 1);
    hero.set_state(
        {{"state", "active"}, {"since", double(QDateTime::currentSecsSinceEpoch())}, {"watch", "events"}});
    QCOMPARE(hero.chip->text(), QString("Active"));
    QCOMPARE(hero.watch->text(), QString("Windows tells Zelto the moment the game starts"));
    QVERIFY(hero.clock()->isActive());
    // An object with no "state" key counts as off. Coming from active, this also checks that the
    // clock stops and the side goes back to its first page.
    hero.set_state({{"watch", "starting"}});
    QCOMPARE(hero.state(), QString("off"));
    QCOMPARE(hero.chip->text(), QString("Off"));
    QCOMPARE(hero.watch->text(), QString("Setting up the watch\u2026"));
    QCOMPARE(hero.button->text(), QString("Arm Live Boost"));
    QCOMPARE(hero.side->currentIndex(), 0);
    QVERIFY(!hero.clock()->isActive());
}

void TestLiveBoostWidgets::hero_art() {
    QTemporaryDir dir;
    HeroCard hero(nullptr);
    Game launcher = game_named("Dota 2", "dota2.exe");
    // The folder is declared before the card, so the cover file is still there while the card uses
    // it.
    launcher.cover = write_cover(dir, "cover.png", QColor(200, 40, 40));
    hero.set_game(launcher);
    QCOMPARE(hero.title->text(), QString("Dota 2"));
    QVERIFY(!hero.backdrop().isNull());
    QVERIFY(!hero.tint());
    // Only the cover path differs from the game before it. A file that cannot be read has to clear
    // the backdrop, or the new game would stand in front of the old one's picture.
    Game missing = launcher;
    missing.cover = dir.filePath("none.png");
    hero.set_game(missing);
    QVERIFY(hero.backdrop().isNull());
    QVERIFY(!hero.tint());
    hero.set_game(std::nullopt);
    QCOMPARE(hero.title->text(), QString("No game picked yet"));
}

// Well-known games go to the top strip and the others behind the more button. When none is well
// known, the others take the top strip themselves and the button has nothing left to open, so it
// is disabled. An empty library gives an empty count and not "0 found".
void TestLiveBoostWidgets::picker_groups_data() {
    QTest::addColumn<QList<Game>>("library");
    QTest::addColumn<int>("selected"); // index into library, -1 for none
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("rest");
    QTest::addColumn<QString>("more");
    QTest::addColumn<bool>("more_enabled");
    QTest::addColumn<QString>("count");
    // Two well-known games and five others. Index 1 is Dota 2, already in the top strip, so the
    // rest stays shut behind "See other games (5)". Index 4 is Small Game C, one of the others, so
    // the rest opens to show the selected tile.
    const QList<Game> mixed = popular(2) + others(5);
    QTest::newRow("only popular") << popular(3) << 0 << 3 << false << "No other games found" << false
                                  << "3 found";
    QTest::newRow("none popular") << others(4) << 0 << 4 << false << "No other games found" << false
                                  << "4 found";
    QTest::newRow("other selected") << mixed << 4 << 2 << true << "Hide other games" << true << "7 found";
    QTest::newRow("popular selected")
        << mixed << 1 << 2 << false << "See other games (5)" << true << "7 found";
    QTest::newRow("empty") << QList<Game>{} << -1 << 0 << false << "No other games found" << false << "";
}

void TestLiveBoostWidgets::picker_groups() {
    QFETCH(QList<Game>, library);
    QFETCH(int, selected);
    QFETCH(int, top);
    QFETCH(bool, rest);
    QFETCH(QString, more);
    QFETCH(bool, more_enabled);
    QFETCH(QString, count);
    GamePicker picker;
    // Shown before the games are set, because isVisible() is false for any child of a window that
    // is not shown.
    picker.show();
    // An index of -1 becomes an empty key, so the list is not read at -1 and no tile is marked.
    picker.set_games(library, selected >= 0 ? library[selected].key : QString());
    QCOMPARE(picker.top->tiles.size(), top);
    QCOMPARE(picker.rest->isVisible(), rest);
    QCOMPARE(picker.more->text(), more);
    QCOMPARE(picker.more->isEnabled(), more_enabled);
    QCOMPARE(picker.count->text(), count);
    QCOMPARE(picker.status->text(), library.isEmpty()
                                        ? QString("No game found yet. Use Add game to point Zelto at one.")
                                        : QString("Covers come from your launchers. Nothing is downloaded."));
    // An empty library says so where the covers would stand; a filled one shows covers only.
    QCOMPARE(picker.top->empty->isVisible(), library.isEmpty());
    // The width settles only when the layout has run in the event loop, so the check is retried.
    if (library.isEmpty()) {
        // (the whole width of the strip, so the line stands in its middle)
        QTRY_VERIFY(picker.top->empty->width() > picker.top->viewport()->width() - 10);
    }
    QCOMPARE(picker.top->empty->text(), QString("No games to show yet."));
    QVERIFY(!picker.rest->empty->isVisible());
    // Both strips are counted together, so a selection marked twice, or left behind in the other
    // strip, fails here too.
    int marked = 0;
    for (TileStrip* strip : {picker.top, picker.rest})
        for (CoverTile* tile : strip->tiles)
            marked += tile->selected ? 1 : 0;
    QCOMPARE(marked, selected >= 0 ? 1 : 0);
}

void TestLiveBoostWidgets::picker_tiles() {
    GamePicker picker;
    picker.resize(900, 500);
    picker.show();
    Game added = game_named("A Game With A Name Far Too Wide For Its Tile", "wide.exe", "manual");
    // The flag is set as well as the "manual" source, and the game is not a well-known one. It
    // still belongs in the top strip, so the top holds 2 + 1 tiles and only the 2 others are left
    // for the more button.
    added.added = true;
    picker.set_games(popular(2) + QList<Game>{added} + others(2), popular(2)[0].key);
    // The hand-added game stands after the well-known ones.
    QCOMPARE(picker.top->tiles.size(), 3);
    // This pointer is used again after select(), so select() has to change the marks on the tiles
    // that exist and not build them anew.
    CoverTile* tile = picker.top->tiles.last();
    QCOMPARE(tile->game.key, added.key);
    QCOMPARE(tile->toolTip(), QString("A Game With A Name Far Too Wide For Its Tile\nwide.exe"));
    QCOMPARE(source_word(tile->game.source), QString("Added by you"));
    QSignalSpy picked(&picker, &GamePicker::picked);
    // The click is checked for its signal alone; the mark is checked after the select() call
    // below.
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(picked.size(), 1);
    picker.select(added.key);
    QVERIFY(tile->selected);
    QVERIFY(!picker.top->tiles.first()->selected);
    // The more button opens and closes the rest.
    QCOMPARE(picker.more->text(), QString("See other games (2)"));
    picker.more->click();
    QVERIFY(picker.rest->isVisible());
    QCOMPARE(picker.more->text(), QString("Hide other games"));
    picker.more->click();
    QVERIFY(!picker.rest->isVisible());
    // select() does not open the rest strip.
    picker.select(others(2)[1].key);
    QVERIFY(!picker.rest->isVisible());
}

// Setting the chip from code stays silent and only a click emits auto_changed, so an owner that
// loads a saved value does not get it back as a user's choice. The signal carries the new value:
// on before the click, so false after it.
void TestLiveBoostWidgets::picker_auto_chip() {
    GamePicker picker;
    picker.show();
    QSignalSpy changed(&picker, &GamePicker::auto_changed);
    picker.set_auto(true);
    QCOMPARE(picker.auto_chip->text(), QString("Auto: any game  \u2713"));
    QCOMPARE(changed.size(), 0);
    QTest::mouseClick(picker.auto_chip, Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toBool(), false);
    QCOMPARE(picker.auto_chip->text(), QString("Auto: any game"));
    // Disabling the picker disables its children too, so the chip ignores the click and the count
    // stays at 1.
    picker.setEnabled(false);
    QTest::mouseClick(picker.auto_chip, Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
}

// A click counts only when the button is let go over the tile. The tile is 220 wide, so a press at
// x = 20 released at x = 400 gives nothing, and a user can still back out by dragging away.
void TestLiveBoostWidgets::mode_tile_release() {
    ModeTile tile("balanced");
    tile.resize(220, 120);
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));
    QSignalSpy clicked(&tile, &ModeTile::clicked);
    // The first number comes from the mode's own list of ids, so it follows that list when it
    // changes; the 14 is written into this text.
    QCOMPARE(tile.size_line->text(), QString("%1 of 14 changes").arg(MODES().value("balanced").ids.size()));
    QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(400, 20));
    QCOMPARE(clicked.size(), 0);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().toString(), QString("balanced"));
    tile.set_active(true);
    QVERIFY(tile.is_accent());
    QVERIFY(tile.on_chip->isVisibleTo(&tile));
    // A disabled tile stays silent even while it is the active one.
    tile.setEnabled(false);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(clicked.size(), 1);
}

// An invented action with a group that no icon is made for, so the badge has to fall back to
// "cog". It is declared before the row and so outlives the pointer the row is given.
void TestLiveBoostWidgets::action_rows() {
    Action odd("odd", "Elsewhere", "Something odd", "It does an odd thing.", "High", true, false, "active",
               false);
    ActionRow row(&odd, true);
    row.show();
    QCOMPARE(row.badge->name(), QString("cog"));
    QCOMPARE(row.impact->text(), QString("High impact"));
    QVERIFY(row.asks);
    QCOMPARE(row.asks->text(), QString("Asks first"));
    QSignalSpy toggled(&row, &ActionRow::toggled);
    // As with the auto chip, setting the value from code moves the toggle and emits nothing. The
    // click afterwards emits the action's id and the new value.
    row.set_on(false);
    QCOMPARE(toggled.size(), 0);
    QCOMPARE(row.toggle->pos(), 0.0);
    row.toggle->click();
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled.first().at(0).toString(), QString("odd"));
    QCOMPARE(toggled.first().at(1).toBool(), true);
    // The row gets a fixed width before any state text, because what is cut depends on the room
    // the text has.
    row.resize(420, row.sizeHint().height());
    row.set_state("Already at full power");
    QCOMPARE(row.state->text(), QString("Already at full power"));
    QCOMPARE(row.state->toolTip(), QString("Already at full power"));
    // A text longer than its room is cut with an ellipsis and never widens the row.
    const int narrow = row.minimumSizeHint().width();
    row.set_state(QString("Something detected on this PC that goes on and on ").repeated(4));
    QCOMPARE(row.minimumSizeHint().width(), narrow);
    QVERIFY(row.state->text().endsWith(QChar(0x2026)));
    QVERIFY(row.state->toolTip().startsWith("Something detected"));
    // Goes through the real list of actions, so a new one is covered as soon as it is added. The
    // asks label is null for an action that does not ask first, so code that uses it has to test
    // the pointer.
    for (const Action* a : ACTIONS()) {
        ActionRow plain(a);
        QCOMPARE(plain.badge->name(), group_icon(a->group));
        QCOMPARE(plain.asks != nullptr, a->asks_first);
    }
    QCOMPARE(group_icon("Network"), QString("network"));
    QCOMPARE(group_icon("Background"), QString("broom"));
}

// At most 14 sessions are drawn, and the foot names the longest of them. Three sessions of zero
// seconds still say "longest 1s": the longest is taken as at least 1, which also keeps the bar
// heights from being divided by zero.
void TestLiveBoostWidgets::chart_data() {
    QTest::addColumn<QList<double>>("seconds");
    QTest::addColumn<int>("bars");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("foot");
    QList<double> twenty;
    for (int i = 0; i < 20; ++i)
        twenty << 60.0 * (20 - i); // newest first: 20 min, 19 min, ...
    QTest::newRow("none") << QList<double>{} << 0 << ""
                          << "";
    QTest::newRow("twenty") << twenty << 14 << "Last 14 session(s) with this game"
                            << "longest 20m 00s";
    QTest::newRow("all zero") << QList<double>{0, 0, 0} << 3 << "Last 3 session(s) with this game"
                              << "longest 1s";
    QTest::newRow("one") << QList<double>{42} << 1 << "Last 1 session(s) with this game"
                         << "longest 42s";
}

void TestLiveBoostWidgets::chart() {
    QFETCH(QList<double>, seconds);
    QFETCH(int, bars);
    QFETCH(QString, heading);
    QFETCH(QString, foot);
    HistoryChart chart;
    chart.resize(400, 92);
    chart.set_rows(rows_of(seconds));
    QCOMPARE(chart.bars().size(), bars);
    QCOMPARE(chart.heading(), heading);
    QCOMPARE(chart.foot(), foot);
    const QList<QRectF> b = chart.bars();
    // A single bar takes the whole 400 pixels of the chart's width.
    if (bars == 1) QCOMPARE(b.first().width(), 400.0);
    if (seconds.size() == 20) {
        // The newest 14, oldest on the left: the rightmost is the newest and tallest.
        QCOMPARE(chart.rows().last().value("seconds").toDouble(), 1200.0);
        // Fourteen of the twenty are kept, indexes 0 to 13 of a newest-first list. Index 13 is 60
        // * (20 - 13), or 7 minutes, and it comes first once the order is turned round.
        QCOMPARE(chart.rows().first().value("seconds").toDouble(), 60.0 * 7);
        // The tallest bar is 58 high and stands on 78, so it starts at 20. Of the 92 pixels of
        // height that leaves 20 above the bars and 14 below them.
        QCOMPARE(b.last().height(), 58.0);
        QCOMPARE(b.last().bottom(), 78.0);
    }
    // Picks out the row of zeros, as "Last 14 session(s)" does not contain this text. A session of
    // no length still gets a bar 3 pixels high, so that it can be seen at all.
    if (heading.contains("3 session")) {
        for (const QRectF& r : b)
            QCOMPARE(r.height(), 3.0);
    }
}

void TestLiveBoostWidgets::report_card() {
    ReportCard card;
    card.show();
    QVERIFY(!card.has_report());
    QVERIFY(!card.share_button->isVisible());
    QVERIFY(card.empty->isVisible());
    // Without a report the text depends on the history: earlier sessions ask for one with Live
    // Boost on, while an empty history speaks of the first game.
    card.set_report(std::nullopt, rows_of({30}));
    QVERIFY(card.empty->text().startsWith("Play a session with Live Boost on"));
    card.set_report(std::nullopt, {});
    QVERIFY(card.empty->text().startsWith("After your first game"));
    QCOMPARE(card.chart->heading(), QString());

    // The plain report has no memory figure and no closed apps, so the fourth value is "--" and
    // the line below says that nothing needed closing.
    card.set_report(report_of(), rows_of({3905, 60}));
    QVERIFY(card.has_report());
    QVERIFY(card.share_button->isVisible());
    QVERIFY(!card.empty->isVisible());
    QCOMPARE(card.when->text(), QString("14:05"));
    QCOMPARE(card.values[0]->text(), QString("1h 05m"));
    QCOMPARE(card.values[1]->text(), QString("9"));
    QCOMPARE(card.values[2]->text(), QString("9"));
    QCOMPARE(card.values[3]->text(), QString("--"));
    QCOMPARE(card.closed->text(), QString("No background app needed closing."));
    QCOMPARE(card.chart->rows().size(), 2);

    card.set_report(report_of({{"ram_freed_mb", 812.7}, {"closed", QJsonArray{"Steam", "<b>Discord</b>"}}}));
    // The memory is cut to whole megabytes and not rounded: 812.7 gives 812.
    QCOMPARE(card.values[3]->text(), QString("812 MB"));
    QCOMPARE(card.closed->text(), QString("Closed and started again: Steam, <b>Discord</b>"));
    // App names come from outside the card. In its default format a QLabel would take the tags in
    // such a name as markup and hide them, so the label is held to plain text.
    QCOMPARE(card.closed->textFormat(), Qt::PlainText);
    QSignalSpy share(&card, &ReportCard::share);
    card.share_button->click();
    QCOMPARE(share.size(), 1);
}

// What ended with the game is worked out as applied less reverted less kept. For 10, 7 and 1 that
// is 2, and a part that comes to 0 is left out of the sentence. When a kept count is present it
// wins over failed: with 3, 1 and 2 kept, 2 wait and none ended with the game. With nothing left
// over the whole text is empty.
void TestLiveBoostWidgets::what_became_of_the_rest_data() {
    QTest::addColumn<QJsonObject>("report");
    QTest::addColumn<QString>("rest");
    QTest::newRow("every change put back") << report_of() << QString();
    QTest::newRow("two ended with the game")
        << report_of({{"applied", 10}, {"reverted", 8}, {"failed", 0}, {"kept", 0}})
        << "Of 10 changes, 8 put back; 2 ended with the game, with nothing to put back.";
    QTest::newRow("one kept for the Recovery page")
        << report_of({{"applied", 10}, {"reverted", 7}, {"failed", 1}, {"kept", 1}})
        << "Of 10 changes, 7 put back; 2 ended with the game, with nothing to put back; 1 could not be put "
           "back and waits on the Recovery page.";
    QTest::newRow("kept only")
        << report_of({{"applied", 3}, {"reverted", 1}, {"failed", 1}, {"kept", 2}})
        << "Of 3 changes, 1 put back; 2 could not be put back and wait on the Recovery page.";
    // A report from before the kept count: its failed reverts are what was kept.
    QTest::newRow("an older report")
        << report_of({{"applied", 4}, {"reverted", 2}, {"failed", 1}})
        << "Of 4 changes, 2 put back; 1 ended with the game, with nothing to put back; 1 could not be put "
           "back and waits on the Recovery page.";
}

void TestLiveBoostWidgets::what_became_of_the_rest() {
    QFETCH(QJsonObject, report);
    QFETCH(QString, rest);
    QCOMPARE(rest_text(report), rest);
    ReportCard card;
    card.resize(420, 400);
    card.show();
    card.set_report(report);
    QCOMPARE(card.rest->text(), rest);
    QCOMPARE(card.rest->isVisible(), !rest.isEmpty());
    // The share card says it too, and never that every change was put back when one waits.
    const QImage with = share_image(report);
    // A copy of the same report in which nothing is left over, to compare the two pictures. Only
    // narrow strips are compared, because the applied figure itself also changes between them, for
    // example from 10 to 8.
    QJsonObject whole = report;
    whole.insert("applied", whole.value("reverted"));
    whole.insert("kept", 0);
    whole.insert("failed", 0);
    const QImage all_back = share_image(whole);
    // The strip from 372 to 405 holds the sentence about the rest, so it differs exactly when
    // there is such a sentence.
    QCOMPARE(with.copy(0, 372, 1000, 34) != all_back.copy(0, 372, 1000, 34), !rest.isEmpty());
    // A missing kept count falls back to failed, as for an older report. Changes that only ended
    // with the game do not count as waiting, so for them the strip from 480 has to stay the same.
    const bool waits = report.value("kept").toInt(report.value("failed").toInt()) > 0;
    QCOMPARE(with.copy(0, 480, 1000, 30) != all_back.copy(0, 480, 1000, 30), waits);
}

// Zero memory freed drops the fourth figure from the share card, where the report card shows "--"
// for a missing one. The fewer figures there are, the more room each column can have.
void TestLiveBoostWidgets::share_card_layout_data() {
    QTest::addColumn<QJsonObject>("report");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("no memory") << report_of({{"ram_freed_mb", 0}})
                               << QStringList{"Played", "Changes applied", "Put back afterwards"};
    QTest::newRow("memory") << report_of({{"ram_freed_mb", 300}})
                            << QStringList{"Played", "Changes applied", "Put back afterwards",
                                           "Memory freed"};
}

void TestLiveBoostWidgets::share_card_layout() {
    QFETCH(QJsonObject, report);
    QFETCH(QStringList, names);
    QStringList got;
    // Each figure is a pair of value and caption; only the captions are compared here, in the
    // order they are drawn.
    for (const auto& f : share_figures(report))
        got << f.second;
    QCOMPARE(got, names);
    QCOMPARE(share_date(report), QString("05 March 2026"));
}

namespace {

// Figures far longer than usual: a half-day session, thousands of changes, gigabytes freed.
QJsonObject long_report() {
    // 12 * 3600 + 59 * 60 is 46740 seconds, shown as hours and minutes. Applied and reverted are
    // equal, so no sentence about the rest is added to the card.
    return report_of(
        {{"seconds", 12 * 3600 + 59 * 60}, {"applied", 9999}, {"reverted", 9999}, {"ram_freed_mb", 99999}});
}

} // namespace

// The three-figure row leaves the memory out, which changes the number of columns and so the width
// of each. The longest row goes to 999 hours and to 1048576 MB, which is 1024 times 1024.
void TestLiveBoostWidgets::long_figures_data() {
    QTest::addColumn<QJsonObject>("report");
    QTest::newRow("usual") << report_of({{"ram_freed_mb", 640}});
    QTest::newRow("long, four figures") << long_report();
    QTest::newRow("long, three figures")
        << report_of({{"seconds", 12 * 3600 + 59 * 60}, {"applied", 9999}, {"reverted", 9999}});
    QTest::newRow("longest") << report_of({{"seconds", 999 * 3600 + 59 * 60},
                                           {"applied", 123456},
                                           {"reverted", 123456},
                                           {"ram_freed_mb", 1048576}});
}

// Every figure of the share card fits its column, whatever its length: none runs into the next
// one or off the card, and one that fits keeps the card's own size.
void TestLiveBoostWidgets::long_figures() {
    QFETCH(QJsonObject, report);
    const QRectF card(0, 0, 1000, 560);
    // Both layouts are measured, as a cover takes part of the card's width and the columns then
    // start further right.
    for (const bool cover : {true, false}) {
        const QList<ShareText> texts = share_figure_texts(report, cover);
        // The list runs value, caption, value, caption, so an even index is a value and an odd one
        // its caption. The checks below depend on this order.
        QCOMPARE(texts.size(), 2 * share_figures(report).size());
        for (int i = 0; i < texts.size(); ++i) {
            const ShareText& t = texts[i];
            const QString what = QStringLiteral("%1 (cover %2)").arg(t.text).arg(cover);
            const QFontMetricsF metrics(t.font);
            // The larger of the two is taken because a glyph can reach past its own advance, and
            // such ink would be cut even where the advance fits.
            const double ink =
                std::max(metrics.horizontalAdvance(t.text), metrics.boundingRect(t.text).right());
            QVERIFY2(ink <= t.box.width(), qPrintable(what + " is wider than its column"));
            QVERIFY2(card.contains(t.box), qPrintable(what + " leaves the card"));
            QVERIFY2(t.font.pixelSize() >= 10, qPrintable(what + " is too small to read"));
            // The sizes the card uses when nothing has to shrink: 38 pixels for a value, 14 for a
            // caption.
            const QFont asked = i % 2 ? theme::font(14, 500) : theme::num_font(38, 700);
            const QFontMetricsF full(asked);
            // In a column 200 wide, a value of up to 188 at full size has to keep its 38 pixels;
            // only a wider one may be made smaller. A caption may use the full 200.
            const double room = t.box.width() - (i % 2 ? 0 : 12); // a value keeps room before the next
            if (std::max(full.horizontalAdvance(t.text), full.boundingRect(t.text).right()) <= room)
                QCOMPARE(t.font.pixelSize(), asked.pixelSize());
            // A value reads apart from the next figure: at least 24 pixels of card between them.
            if (i % 2 == 0 && i + 2 < texts.size())
                QVERIFY2(texts[i + 2].box.left() - (t.box.left() + ink) >= 24,
                         qPrintable(what + " runs into " + texts[i + 2].text));
            // Every pair is compared, not only neighbours, so a value that falls onto another
            // figure's caption is found too.
            for (int j = i + 1; j < texts.size(); ++j)
                QVERIFY2(!t.box.intersects(texts[j].box), qPrintable(what + " overlaps " + texts[j].text));
        }
    }
}

// Letters become small, spaces become hyphens, and slashes, dots, colons and other marks are
// dropped rather than replaced. The result is therefore one file name with no folder in it:
// "..\..\Windows/evil:name*?" leaves "windowsevilname". When nothing is left, the name falls back
// to "session".
void TestLiveBoostWidgets::share_file_names_data() {
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Counter-Strike 2"
                           << "zelto-counter-strike-2.png";
    QTest::newRow("empty") << ""
                           << "zelto-session.png";
    QTest::newRow("separators") << "..\\..\\Windows/evil:name*?"
                                << "zelto-windowsevilname.png";
    QTest::newRow("only marks") << "<>:\"|"
                                << "zelto-session.png";
}

void TestLiveBoostWidgets::share_file_names() {
    QFETCH(QString, game);
    QFETCH(QString, file);
    QCOMPARE(share_file_name({{"game", game}}), file);
}

void TestLiveBoostWidgets::share_card_files() {
    QTemporaryDir dir;
    const QString path = dir.filePath("card.png");
    // The cover's blue is 200, well above the 150 tested below, while the bare card at the same
    // pixel stays under it.
    QJsonObject r = report_of({{"cover", write_cover(dir, "c.png", QColor(30, 120, 200))}});
    QVERIFY(share_card(r, path, "https://www.zelto.example/download"));
    const QImage img(path);
    QCOMPARE(img.size(), QSize(1000, 560));
    // The cover stands in its box; without one the column starts at the left edge.
    QCOMPARE(QColor(img.pixel(140, 258)).blue() > 150, true);
    // Written to the same path again, so this also checks that a card replaces the one already
    // there.
    r.remove("cover");
    QVERIFY(share_card(r, path));
    QCOMPARE(QColor(QImage(path).pixel(140, 258)).blue() > 150, false);
    // A folder that does not exist: nothing is written, and false says so.
    QVERIFY(!share_card(r, dir.filePath("missing/card.png")));
    QVERIFY(!QFile::exists(dir.filePath("missing/card.png")));
}

void TestLiveBoostWidgets::pictures() {
    QTemporaryDir dir;
    const QJsonObject r = report_of({{"cover", write_cover(dir, "c.png", QColor(90, 60, 160))},
                                     {"ram_freed_mb", 640},
                                     {"closed", QJsonArray{"Steam", "Discord"}}});
    // Written beside the test binary and not into the temporary folder, so the picture can still
    // be looked at after the run.
    const QString card = QString(ZELTO_TEST_BIN_DIR) + "/liveboost-share-card.png";
    QVERIFY(share_card(r, card, "https://zelto.example"));
    const QImage img(card);
    QCOMPARE(img.size(), QSize(1000, 560));
    // Every seventh pixel both ways gives 143 by 80 samples, enough to tell a drawn card from an
    // empty one without reading all 560000 pixels.
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            colours.insert(img.pixel(x, y));
    QVERIFY2(colours.size() > 50, "the share card is next to blank");

    QWidget host;
    host.setStyleSheet(theme::stylesheet());
    host.resize(560, 420);
    auto* layout = new QVBoxLayout(&host);
    // The layout hands the card to host, which deletes it at the end of the test.
    auto* report_card = new ReportCard;
    layout->addWidget(report_card);
    report_card->set_report(r, rows_of({3905, 1200, 2400, 400}));
    host.show();
    // Until the window is exposed its layout may not have run, and the picture would show parts at
    // the wrong places.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY_PICTURE(&host, "liveboost-report-card.png");
}

// The pictures with very long figures: on the share card no value is cut at its column's edge, on
// the report card and the hero every figure has its whole text's room and none covers another.
void TestLiveBoostWidgets::long_figure_pictures() {
    QTemporaryDir dir;
    QJsonObject r = long_report();
    r.insert("cover", write_cover(dir, "c.png", QColor(90, 60, 160)));
    const QString card = QString(ZELTO_TEST_BIN_DIR) + "/liveboost-share-card-long.png";
    QVERIFY(share_card(r, card));
    const QImage img(card);
    QCOMPARE(img.size(), QSize(1000, 560));
    // Text is near white; the card behind it is dark. A value cut at its box leaves bright ink on
    // the box's last pixels.
    for (const ShareText& t : share_figure_texts(r, true)) {
        // toAlignedRect() grows the box outwards to whole pixels, so the last columns read below
        // still take in the box's true edge.
        const QRect box = t.box.toAlignedRect();
        int bright = 0;
        // Looks at the three rightmost pixel columns over the box's full height. The boxes come
        // from share_figure_texts() with a cover, as the saved card has one; with false they would
        // lie elsewhere.
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.right() - 2; x <= box.right(); ++x)
                bright += QColor(img.pixel(x, y)).lightness() > 150;
        QVERIFY2(bright == 0, qPrintable(t.text + " is cut at its column's edge"));
    }

    // True when each widget lies wholly inside root and no two share a pixel. The widgets may have
    // different parents, so their corners are first mapped to root. A widget must not be listed
    // together with its own child, as those two would count as overlapping.
    const auto apart = [](const QList<QWidget*>& widgets, QWidget* root) {
        for (int i = 0; i < widgets.size(); ++i) {
            const QRect a(widgets[i]->mapTo(root, QPoint(0, 0)), widgets[i]->size());
            if (!root->rect().contains(a)) return false;
            for (int j = i + 1; j < widgets.size(); ++j)
                if (a.intersects(QRect(widgets[j]->mapTo(root, QPoint(0, 0)), widgets[j]->size())))
                    return false;
        }
        return true;
    };

    QWidget host;
    host.setStyleSheet(theme::stylesheet());
    host.resize(560, 420);
    auto* layout = new QVBoxLayout(&host);
    auto* report_card = new ReportCard;
    layout->addWidget(report_card);
    report_card->set_report(r, rows_of({46740, 1200}));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Values and captions go into one list, so a value that covers a caption fails as well as two
    // values that meet.
    QList<QWidget*> figures;
    for (QLabel* l : report_card->values)
        figures << l;
    for (QLabel* l : report_card->captions)
        figures << l;
    QVERIFY2(apart(figures, &host), "report card figures overlap or leave the card");
    QVERIFY_PICTURE(&host, "liveboost-report-card-long.png");

    QWidget hero_host;
    hero_host.setStyleSheet(theme::stylesheet());
    hero_host.resize(900, 380);
    auto* hero_layout = new QVBoxLayout(&hero_host);
    auto* hero = new HeroCard(nullptr);
    hero_layout->addWidget(hero);
    hero->set_game(game_named("Counter-Strike 2", "cs2.exe"));
    // 9999 of 9999 is far wider than the usual figures out of 14, and puts the row under the same
    // strain as the two history figures.
    hero->set_ready(9999, 9999, "balanced");
    // Parentheses matter here: they make 9999 entries of 46740, while braces would make a list of
    // just these two numbers.
    QList<double> many(9999, 46740);
    hero->set_history(rows_of(many));
    hero_host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hero_host));
    QCOMPARE(hero->sessions->value->text(), QString("9999"));
    // The whole figure widgets are passed, not just their value labels, so captions are covered by
    // the same check.
    QVERIFY2(apart({hero->changes_on, hero->last_session, hero->sessions}, &hero_host),
             "hero figures overlap or leave the card");
    QVERIFY_PICTURE(&hero_host, "liveboost-hero-long.png");
}

// Makes the QApplication that widgets need before any of them is built, then runs the class. The
// moc file is included below it because a class with Q_OBJECT in a .cpp file has its meta-object
// code built into that same file.
QTEST_MAIN(TestLiveBoostWidgets)
#include "tst_liveboost_widgets.moc"
