// The game library's records, its Riot test, the Riot Client's games, the cached library and the
// well-known games.
#include "app/config.h"
#include "app/games.h"
#include "app/shared.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelto;

namespace {

// The folder under which from_riot looks for one subfolder per product. It is a path of the
// simulated PC, so it means something only while a TempMachine lives; the two Riot tests delete it
// first to get rid of the fixture's own products.
const QString META = "C:\\ProgramData\\Riot Games\\Metadata";

// Two bytes are enough, since the scans under test choose an executable by its path and name. A
// file made this way has no icon to extract. QVERIFY inside a helper returns from the helper
// alone: a failed write is recorded, but the calling test runs on.
void touch(const QString& path) {
    QVERIFY(write_bytes(path, "MZ"));
}

// The folder name serves twice, as the product's subfolder and as the stem of its settings file,
// and from_riot also builds the game's name from it. The install path goes between the quotes as
// given, so callers can try both slash styles. The second key, product_install_root, has a similar
// name but a different value and must not be taken for the install path.
void product(const QString& folder, const QString& install) {
    QVERIFY(write_bytes(
        path_join(META, folder, folder + ".product_settings.yaml"),
        ("product_install_full_path: \"" + install + "\"\nproduct_install_root: \"C:/\"\n").toUtf8()));
}

} // namespace

// Qt Test runs the private slots in this order and calls a slot named x_data before x to fill its
// table, so the two names must change together. Tests that touch files or the registry build their
// own TempMachine, once per table row, and therefore do not depend on what an earlier one left
// behind.
class TestGames : public QObject {
    Q_OBJECT

private slots:
    void is_riot_data();
    void is_riot();
    void from_riot_reads_product_settings();
    void from_riot_picks_the_game_executable();
    void load_cache_data();
    void load_cache();
    void record_round_trip();
    void display_name_data();
    void display_name();
    void a_kept_answer_follows_every_field();
    void curate();
    void library_of_the_fixture_pc_data();
    void library_of_the_fixture_pc();
    void what_the_fixture_pc_does_not_list();
    void steam_root_and_libraries();
    void store_packages_that_are_games();
    void outside_data_is_refused_data();
    void outside_data_is_refused();
    void launcher_values_that_are_no_path_data();
    void launcher_values_that_are_no_path();
    void one_game_under_two_drive_letters_data();
    void one_game_under_two_drive_letters();
    void pick_exe_data();
    void pick_exe();
    void hand_added_games();
    void cache_round_trip();
    void icon_file_once_per_version();
};

// The rows that expect true put the telling text in one field and leave the others blank or
// harmless, so a failing row points at the field that was not looked at. The join row is the
// exception.
void TestGames::is_riot_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("riot");
    QTest::newRow("source riot") << "riot"
                                 << ""
                                 << ""
                                 << "" << true;
    QTest::newRow("name VALORANT, any case") << "epic"
                                             << "VaLoRaNt"
                                             << ""
                                             << "" << true;
    QTest::newRow("client exe") << "windows"
                                << ""
                                << "C:\\x\\LeagueClient.exe"
                                << "" << true;
    QTest::newRow("Riot Games folder") << "steam"
                                       << ""
                                       << ""
                                       << "D:\\Riot Games\\Something" << true;
    QTest::newRow("riot client in the name") << "manual"
                                             << "Riot Client"
                                             << ""
                                             << "" << true;
    // Neither field says "league of legends" by itself. With a blank between name and exe they
    // read "league of legends.exe", which does, so this row fails if the fields are tested one by
    // one or joined without the blank.
    QTest::newRow("found across the blank of the join") << "manual"
                                                        << "league of"
                                                        << "legends.exe"
                                                        << "" << true;
    QTest::newRow("other game") << "steam"
                                << "Counter-Strike 2"
                                << "C:\\cs2.exe"
                                << "C:\\Steam" << false;
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "" << false;
}

void TestGames::is_riot() {
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QString, exe);
    QFETCH(QString, root);
    QFETCH(bool, riot);
    Game g;
    g.source = source;
    g.name = name;
    g.exe = exe;
    g.root = root;
    // The zelto:: is needed: inside a member function the plain name finds the test slot is_riot,
    // which takes no argument and hides the free function. The same holds for load_cache,
    // display_name, curate and pick_exe further down.
    QCOMPARE(zelto::is_riot(g), riot);
}

// Seven settings files are written and three give a game. The others drop out for different
// reasons: an install folder that does not exist, one without an executable, a file lacking the
// install path key, and a file lying directly in META instead of in a product's folder.
void TestGames::from_riot_reads_product_settings() {
    testing::TempMachine pc;
    QVERIFY(remove_path(META)); // only this test's products
    touch("C:\\Riot Games\\VALORANT\\live\\VALORANT.exe");
    // VALORANT gets two candidates, a starter at the top of the folder and the shipping build four
    // folders down. The check on exe_name below expects the deeper one, so the choice cannot
    // simply be the first file met.
    touch("C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\VALORANT-Win64-Shipping.exe");
    product("valorant", "C:/Riot Games/VALORANT/live");
    touch("C:\\Riot Games\\League of Legends\\LeagueClient.exe");
    // Here the preference goes the other way from VALORANT: the client beside the Game folder is
    // expected, not the executable within it.
    touch("C:\\Riot Games\\League of Legends\\Game\\League of Legends.exe");
    product("league_of_legends", "C:/Riot Games/League of Legends");
    touch("D:\\Games\\Some\\SomeGame.exe");
    product("some_product", "D:\\Games\\Some");
    product("gone_product", "C:/Riot Games/Gone"); // folder is gone
    QVERIFY(make_dirs("C:\\Riot Games\\Empty"));
    product("empty_product", "C:/Riot Games/Empty"); // no executable
    QVERIFY(write_bytes(path_join(META, "broken", "broken.product_settings.yaml"), "nothing: here\n"));
    QVERIFY(write_bytes(path_join(META, "loose.product_settings.yaml"), "product_install_full_path: C:/\n"));

    QList<Game> games = from_riot();
    // The count is checked before the names because a product wrongly listed would otherwise go
    // unnoticed by the lookups at the end, which ask for three known names.
    QCOMPARE(games.size(), 3);
    QMap<QString, Game> by_name;
    for (const Game& g : games) {
        QCOMPARE(g.source, QString("riot"));
        // The key is the executable's full path in lower case. Other tests look games up by it, so
        // a source that filled it differently would break them as well as the merging of lists.
        QCOMPARE(g.key, g.exe.toLower());
        QCOMPARE(g.exe_name, path_name(g.exe));
        QVERIFY(exists(g.exe));
        QVERIFY(g.app_id.isEmpty());
        by_name.insert(g.name, g);
    }
    // QMap's operator[] inserts an empty Game when the name is absent, so a wrong name shows up
    // here as a failed comparison with an empty text, not as a crash.
    QCOMPARE(by_name["VALORANT"].exe_name, QString("VALORANT-Win64-Shipping.exe"));
    QCOMPARE(by_name["VALORANT"].root, QString("C:\\Riot Games\\VALORANT\\live"));
    QCOMPARE(by_name["League of Legends"].exe_name, QString("LeagueClient.exe"));
    // The name comes from the product folder: some_product turns into "Some Product", with
    // underscores as blanks and capitals on the words. The two Riot titles above need more than
    // that rule, since it would give "Valorant" and "League Of Legends".
    QCOMPARE(by_name["Some Product"].exe, QString("D:\\Games\\Some\\SomeGame.exe"));
}

// The test has two stages on one folder. First a single acceptable executable hides among files
// that must be passed over, then two better placed ones are added and from_riot is asked again,
// which also shows that it reads the disk anew on a second call.
void TestGames::from_riot_picks_the_game_executable() {
    testing::TempMachine pc;
    QVERIFY(remove_path(META));
    const QString root = "C:\\Riot Games\\Thing";
    // Never an uninstaller, a launcher, an anti-cheat build or anything in the engine folder.
    touch(root + "\\Uninstall Thing.exe");
    touch(root + "\\launcher.exe");
    touch(root + "\\Thing_BE.exe");
    touch(root + "\\readme.txt");
    // A shipping build by name, but within Engine. It must lose even to the plain Four.exe, so the
    // folder rule has to be applied before the preference for shipping builds.
    touch(root + "\\Engine\\Binaries\\Win64\\Deep-Win64-Shipping.exe");
    // The limit is four folders below the root. This file sits in the fifth, e, and is out of
    // reach although it is named like a shipping build; Four.exe sits in the fourth, d, and is the
    // last level that counts.
    touch(root + "\\a\\b\\c\\d\\e\\TooDeep-Win64-Shipping.exe");
    touch(root + "\\a\\b\\c\\d\\Four.exe");
    product("thing", "C:/Riot Games/Thing");
    QList<Game> games = from_riot();
    QCOMPARE(games.size(), 1);
    QCOMPARE(games[0].name, QString("Thing"));
    QCOMPARE(games[0].exe, root + "\\a\\b\\c\\d\\Four.exe");

    // A shipping build anywhere within reach beats the first executable met.
    touch(root + "\\a\\First.exe");
    // The folder z sorts after a, which holds First.exe and Four.exe. Taking the first executable
    // met would therefore pick one of those, and this file can win only through its name.
    touch(root + "\\z\\Game-Win64-Shipping.exe");
    // value(0) gives a default Game for an empty list, so finding nothing fails the comparison
    // instead of reading past the end.
    QCOMPARE(from_riot().value(0).exe_name, QString("Game-Win64-Shipping.exe"));
}

void TestGames::load_cache_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("names");
    // One complete row with the nine fields, reused as the row that must survive beside damaged
    // ones. In a raw string the doubled backslashes reach the JSON text as they are, and its
    // parser turns c:\\a.exe into c:\a.exe.
    const QByteArray good =
        R"({"key":"c:\\a.exe","name":"A","exe":"C:\\a.exe","exe_name":"a.exe","source":"steam",
                                 "root":"C:\\","app_id":"1","cover":"","added":true})";
    // The second row leaves out root, app_id, cover and added and has an empty exe, yet it is
    // expected in the list. Those four fields are thus optional when reading, and an exe may be
    // empty as long as exe_name is not.
    QTest::newRow("rows in stored order")
        << QByteArray(R"({"games":[)" + good +
                      R"(,{"key":"k","name":"B","exe":"","exe_name":"b.exe","source":"manual"}]})")
        << QStringList{"A", "B"};
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"games\":[" + good + "]}")
                                     << QStringList{"A"};
    // One fault per row: an unknown field, an empty exe_name, no exe_name, no exe, a number as
    // name, a text in place of an object, and a text for added. A bad row costs itself and nothing
    // more, so A must still be listed.
    QTest::newRow("bad rows passed over")
        << QByteArray(R"({"games":[)" + good +
                      R"(,{"key":"k","name":"X","exe":"","exe_name":"x.exe","source":"steam","extra":1},
                         {"key":"k","name":"Y","exe":"","exe_name":"","source":"steam"},
                         {"key":"k","name":"Z","exe":"","source":"steam"},
                         {"key":"k","name":"W","exe_name":"w.exe","source":"steam"},
                         {"key":"k","name":7,"exe":"","exe_name":"n.exe","source":"steam"},
                         "text",
                         {"key":"k","name":"V","exe":"","exe_name":"v.exe","source":"epic","added":"yes"}]})")
        << QStringList{"A"};
    QTest::newRow("top level a list") << QByteArray("[" + good + "]") << QStringList();
    QTest::newRow("games not a list") << QByteArray(R"({"games":{"a":1}})") << QStringList();
    QTest::newRow("half written") << QByteArray(R"({"games":[)" + good) << QStringList();
    // A null QByteArray means that the test writes no file at all. The next row uses
    // QByteArray(""), which is empty but not null, and so leaves a file of zero bytes; replacing
    // one by the other would lose a case.
    QTest::newRow("no file") << QByteArray() << QStringList();
    QTest::newRow("empty file") << QByteArray("") << QStringList();
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << QStringList();
    // The length is given because the text holds zero bytes: without it the constructor would stop
    // at the first one. The six bytes are the two of the mark, then the two braces with a zero
    // after each.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE{\0}\0", 6) << QStringList();
    // The JSON before the zeros is complete and would give game A by itself. The row expects an
    // empty list, so the file has to be taken or refused as a whole and a good beginning is not
    // enough.
    QTest::newRow("zeros after a torn write")
        << QByteArray("{\"games\":[" + good + "]}") + QByteArray(32, '\0') << QStringList();
    QTest::newRow("games null") << QByteArray(R"({"games":null})") << QStringList();
    QTest::newRow("games a text") << QByteArray(R"({"games":"A"})") << QStringList();
    QTest::newRow("fields of the wrong type passed over")
        << QByteArray(R"({"games":[)" + good +
                      R"(,{"key":["k"],"name":"K","exe":"","exe_name":"k.exe","source":"steam"},
                         {"key":"k","name":"E","exe":{},"exe_name":"e.exe","source":"steam"},
                         {"key":"k","name":"S","exe":"","exe_name":"s.exe","source":null},
                         {"key":"k","name":"N","exe":"","exe_name":5,"source":"steam"}]})")
        << QStringList{"A"};
}

void TestGames::load_cache() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, names);
    testing::TempMachine pc;
    // isNull, not isEmpty: the row with an empty file must still be written, and the one without a
    // file must not.
    if (!content.isNull()) QVERIFY(write_bytes(path_join(DIR(), "games.json"), content));
    QStringList got;
    for (const Game& g : zelto::load_cache())
        got << g.name;
    QCOMPARE(got, names);
}

// The name is left empty at first so that label() has to fall back on exe_name; once a name is
// set, the label follows it.
void TestGames::record_round_trip() {
    Game g;
    g.key = "c:\\games\\x.exe";
    g.exe = "C:\\Games\\x.exe";
    g.exe_name = "x.exe";
    g.source = "manual";
    g.added = true;
    QCOMPARE(g.label(), QString("x.exe"));
    QJsonObject row = g.to_json();
    // Name, root, app_id and cover are empty here, and still the record has nine entries: to_json
    // writes empty fields too. A tenth field needs this number raised, and from_json must know it,
    // since rows with an unknown field are dropped on loading.
    QCOMPARE(row.size(), 9);
    auto back = Game::from_json(row);
    QVERIFY(back);
    QCOMPARE(back->to_json(), row);
    g.name = "X";
    QCOMPARE(g.label(), QString("X"));
}

namespace {

// Builds a record without any file behind it, for functions that judge by text alone. The folder
// in exe comes from the name, or from exe_name when there is none: make("", "cs2.exe", ...) gives
// C:\Games\cs2.exe\cs2.exe. Changing the name therefore changes exe and key as well, which matters
// when a test means to vary one field.
Game make(const QString& name, const QString& exe_name, const QString& source, const QString& root = {}) {
    Game g;
    g.name = name;
    g.exe_name = exe_name;
    g.exe = "C:\\Games\\" + (name.isEmpty() ? exe_name : name) + "\\" + exe_name;
    g.key = g.exe.toLower();
    g.source = source;
    g.root = root;
    return g;
}

} // namespace

// The column popular is what popular_name answers, empty when the game is not a well-known one.
// The column shown is what the user sees: the popular name if there is one, otherwise the game's
// own name, or its file name, without the .exe ending.
void TestGames::display_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("exe_name");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("popular");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cs2 by its file") << ""
                                     << "cs2.exe"
                                     << ""
                                     << "Counter-Strike 2"
                                     << "Counter-Strike 2";
    QTest::newRow("found by file name") << "Shipping"
                                        << "r5apex.exe"
                                        << ""
                                        << "Apex Legends"
                                        << "Apex Legends";
    // Name, file and the path built from them say just "client". The match has to come from the
    // root folder, which proves that root is read too.
    QTest::newRow("by root only") << "Client"
                                  << "client.exe"
                                  << "D:\\SteamLibrary\\Rocket League"
                                  << "Rocket League"
                                  << "Rocket League";
    // The file cs2.exe is enough for Counter-Strike 2 in the first row. Here the words in the name
    // must overrule it, so that a server tool does not take the place of the game.
    QTest::newRow("dedicated server") << "Counter-Strike 2 Dedicated Server"
                                      << "cs2.exe"
                                      << ""
                                      << ""
                                      << "Counter-Strike 2 Dedicated Server";
    QTest::newRow("editor") << "Fortnite Editor"
                            << "editor.exe"
                            << ""
                            << ""
                            << "Fortnite Editor";
    QTest::newRow("name with .EXE") << "game.EXE"
                                    << "game.exe"
                                    << ""
                                    << ""
                                    << "game";
    QTest::newRow("no name") << ""
                             << "Tool.Exe"
                             << ""
                             << ""
                             << "Tool";
    // "Trusty" contains the letters rust, so a plain substring search would call it Rust. The next
    // row is the counterpart: RustClient.exe has no break after the word and must still be
    // recognised.
    QTest::newRow("rust is a word") << "Trusty"
                                    << "trusty.exe"
                                    << ""
                                    << ""
                                    << "Trusty";
    QTest::newRow("rust client") << ""
                                 << "RustClient.exe"
                                 << ""
                                 << "Rust"
                                 << "Rust";
    // The yearly number is dropped: the well-known name is the series, and it replaces the longer
    // name in the display as well.
    QTest::newRow("fc 25") << "EA SPORTS FC 25"
                           << "fc25.exe"
                           << ""
                           << "EA SPORTS FC"
                           << "EA SPORTS FC";
}

void TestGames::display_name() {
    QFETCH(QString, name);
    QFETCH(QString, exe_name);
    QFETCH(QString, root);
    QFETCH(QString, popular);
    QFETCH(QString, shown);
    const Game g = make(name, exe_name, "steam", root);
    QCOMPARE(popular_name(g), popular);
    QCOMPARE(zelto::display_name(g), shown);
}

// The well-known name is kept once worked out; a game that differs in any field it is read from
// gets its own answer, asked in any order and again.
void TestGames::a_kept_answer_follows_every_field() {
    // Neighbouring rows differ in little. The first two have the same name and file and differ in
    // root alone, so an answer kept without regard to root would give the second one "Escape from
    // Tarkov" instead of nothing. The third brings the word back through the name, and the fourth
    // takes the match away again with "Server".
    const QList<std::pair<Game, QString>> asks{
        {make("", "launcher.exe", "steam", "C:/Games/Tarkov"), "Escape from Tarkov"},
        {make("", "launcher.exe", "steam", "C:/Games/Other"), ""},
        {make("Tarkov", "launcher.exe", "steam", "C:/Games/Other"), "Escape from Tarkov"},
        {make("Tarkov Server", "launcher.exe", "steam", "C:/Games/Other"), ""},
        {make("", "r5apex.exe", "steam", "C:/Games/Other"), "Apex Legends"},
        {make("", "launcher.exe", "epic", "C:/Games/Tarkov"), "Escape from Tarkov"},
    };
    // The first round works the answers out and the second finds them already kept. Asking twice
    // in a row within a round covers an immediate repeat as well.
    for (int round = 0; round < 2; ++round)
        for (const auto& [game, popular] : asks) {
            QCOMPARE(popular_name(game), popular);
            QCOMPARE(popular_name(game), popular);
        }
    // Going backwards gives the questions other predecessors than before, so an answer that leaks
    // from the previous question shows up here even if the forward order happened to hide it.
    for (auto it = asks.crbegin(); it != asks.crend(); ++it)
        QCOMPARE(popular_name(it->first), it->second);
}

// Well-known games and hand-added ones go to popular, the rest to other. VALORANT occurs three
// times, from windows, epic and riot, and the riot entry wins although it comes last. My Tool is
// no well-known game; its source "manual" is what brings it into popular.
void TestGames::curate() {
    const QList<Game> library{
        make("Valorant", "VALORANT.exe", "windows"),
        make("Indie", "indie.exe", "steam"),
        make("VALORANT", "VALORANT-Win64-Shipping.exe", "epic"),
        make("Fortnite", "FortniteClient-Win64-Shipping.exe", "epic"),
        make("indie", "indie2.exe", "epic"), // the same display name as an earlier game
        make("My Tool", "tool.exe", "manual"),
        make("VALORANT", "VALORANT-Win64-Shipping.exe", "riot"),
        make("Fortnite", "Fortnite.exe", "epic"), // equal rank: the first stays
        make("Other", "other.exe", "xbox"),
    };
    const Curated c = zelto::curate(library);
    QStringList popular, sources, other;
    for (const Game& g : c.popular) {
        popular << zelto::display_name(g);
        // The display name is the same for each duplicate, so the names alone cannot tell which
        // entry was kept. Source and file name can: for Fortnite they show that the first of two
        // epic entries stayed.
        sources << g.source + ":" + g.exe_name;
    }
    for (const Game& g : c.other)
        other << zelto::display_name(g);
    // This is not the order of the library, where Valorant stands first. Fortnite comes before
    // VALORANT, and the hand-added tool follows the well-known games.
    QCOMPARE(popular, (QStringList{"Fortnite", "VALORANT", "My Tool"}));
    QCOMPARE(sources, (QStringList{"epic:FortniteClient-Win64-Shipping.exe",
                                   "riot:VALORANT-Win64-Shipping.exe", "manual:tool.exe"}));
    // "Indie" and "indie" differ in case alone and count as one name, so the earlier entry from
    // steam stays and the epic one is dropped.
    QCOMPARE(other, (QStringList{"Indie", "Other"}));
    QVERIFY(zelto::curate({}).popular.isEmpty());
}

// ---- the library of the simulated PC's launchers ------------------------------------------------

namespace {

const QString STEAM = "C:\\Program Files (x86)\\Steam";
// Built from STEAM when the program starts. Constants of one source file are initialised from top
// to bottom, so this has to stay below STEAM, and likewise COMMON_AS_WRITTEN below
// STEAM_AS_WRITTEN.
const QString COMMON = STEAM + "\\steamapps\\common";
// Steam keeps its own folder in lower case, and its first library is that folder: the games found
// there carry that text (the same folder again in libraryfolders.vdf gives the same games).
const QString STEAM_AS_WRITTEN = "c:\\program files (x86)\\steam";
const QString COMMON_AS_WRITTEN = STEAM_AS_WRITTEN + "\\steamapps\\common";

// The library of the fixture PC, scanned once per machine.
QMap<QString, Game> by_key(const QList<Game>& games) {
    // Inserting an existing key replaces its entry, so the map is smaller than the list when two
    // games share a key. The test of what is not listed relies on that to find duplicates.
    QMap<QString, Game> out;
    for (const Game& g : games)
        out.insert(g.key, g);
    return out;
}

// Works out independently what icon_file calls the picture of an executable. The lower-case path,
// the file's time in whole seconds and the size 256 are joined by bars and hashed, and the first
// 16 hex digits become the name. Any change to that naming in the application has to be repeated
// here.
QString sha_name(const QString& exe) {
    QFileInfo info(host_path(exe));
    // The time is rounded to the nearest second, not cut off: 5600 ms gives 6, where an integer
    // division would give 5 and another hash.
    const QString stamp = exe.toLower() + "|" +
                          QString::number(qRound64(info.lastModified().toMSecsSinceEpoch() / 1000.0)) +
                          "|256";
    return QString::fromLatin1(
               QCryptographicHash::hash(stamp.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)) +
           ".png";
}

} // namespace

// One row per game of the fixture PC, with the paths spelled exactly as the game must carry them.
// The lookup goes by the lower-case key, but exe, root and cover are then compared letter by
// letter, so the lower-case Steam folder in some rows is intended.
void TestGames::library_of_the_fixture_pc_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("app_id");
    QTest::addColumn<QString>("cover"); // a path, "icon" for a PNG in covers, or empty
    const QString cs = COMMON_AS_WRITTEN + "\\Counter-Strike Global Offensive";
    QTest::newRow("Steam, the first library")
        << cs + "\\game\\bin\\win64\\cs2.exe"
        << "steam"
        << "Counter-Strike 2" << cs << "730"
        << STEAM_AS_WRITTEN + "\\appcache\\librarycache\\730\\library_600x900.jpg";
    // The game is on D:, but its art is looked for under the Steam root on C:. In the older layout
    // the id is part of the file name, 570_library_600x900.jpg, where the row above has a folder
    // 730 with library_600x900.jpg in it.
    QTest::newRow("Steam, a library on D:, art of the older layout")
        << "D:\\SteamLibrary\\steamapps\\common\\dota 2 beta\\game\\bin\\win64\\dota2.exe"
        << "steam"
        << "Dota 2"
        << "D:\\SteamLibrary\\steamapps\\common\\dota 2 beta"
        << "570" << STEAM_AS_WRITTEN + "\\appcache\\librarycache\\570_library_600x900.jpg";
    QTest::newRow("Steam, a name that is not ASCII, the icon as picture")
        << COMMON_AS_WRITTEN + "\\Okami\\okami.exe"
        << "steam" << QString::fromUtf8("Ōkami HD") << COMMON_AS_WRITTEN + "\\Okami"
        << "587620"
        << "icon";
    QTest::newRow("Steam, an empty name: the folder's")
        << COMMON_AS_WRITTEN + "\\ELDEN RING\\Game\\eldenring.exe"
        << "steam"
        << "ELDEN RING" << COMMON_AS_WRITTEN + "\\ELDEN RING"
        << "1245620"
        << "";
    // The file name contains "Launcher" and is listed nevertheless, because the manifest names it
    // as the executable to start. The Hollow Shore row shows the limit of that: there a shipping
    // build takes the place of the named file.
    QTest::newRow("Epic, the launch executable")
        << "C:\\Program Files\\Epic Games\\Fortnite\\FortniteGame\\Binaries\\Win64\\FortniteLauncher.exe"
        << "epic"
        << "Fortnite"
        << "C:\\Program Files\\Epic Games\\Fortnite"
        << "Fortnite"
        << "";
    QTest::newRow("Epic, a byte-order mark, on D:")
        << "D:\\Epic Games\\rocketleague\\Binaries\\Win64\\RocketLeague.exe"
        << "epic" << QString::fromUtf8("Rocket League®") << "D:\\Epic Games\\rocketleague"
        << "Sugar"
        << "icon";
    QTest::newRow("Epic, a bootstrapper gives way to the game")
        << "C:\\Program Files\\Epic "
           "Games\\HollowShore\\HollowShore\\Binaries\\Win64\\HollowShore-Win64-Shipping.exe"
        << "epic"
        << "Hollow Shore"
        << "C:\\Program Files\\Epic Games\\HollowShore"
        << "Pelican"
        << "";
    QTest::newRow("Riot, a quoted path with forward slashes")
        << "C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\VALORANT-Win64-Shipping.exe"
        << "riot"
        << "VALORANT"
        << "C:\\Riot Games\\VALORANT\\live"
        << ""
        << "icon";
    QTest::newRow("Riot, the client it prefers") << "C:\\Riot Games\\League of Legends\\LeagueClient.exe"
                                                 << "riot"
                                                 << "League of Legends"
                                                 << "C:\\Riot Games\\League of Legends"
                                                 << ""
                                                 << "";
    QTest::newRow("Blizzard, the icon of the entry")
        << "C:\\Program Files (x86)\\Overwatch\\_retail_\\Overwatch.exe"
        << "battlenet"
        << "Overwatch"
        << "C:\\Program Files (x86)\\Overwatch"
        << ""
        << "icon";
    QTest::newRow("Blizzard, a launcher's icon outside the folder is no game")
        << "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe"
        << "battlenet"
        << "World of Warcraft"
        << "C:\\Program Files (x86)\\World of Warcraft"
        << ""
        << "";
    QTest::newRow("Blizzard, a quoted icon with its index") << "D:\\Games\\Diablo IV\\Diablo IV.exe"
                                                            << "battlenet"
                                                            << "Diablo IV"
                                                            << "D:\\Games\\Diablo IV"
                                                            << ""
                                                            << "";
    QTest::newRow("EA, an icon with its index") << "C:\\Program Files\\EA Games\\Apex\\r5apex.exe"
                                                << "ea"
                                                << "Apex Legends"
                                                << "C:\\Program Files\\EA Games\\Apex"
                                                << ""
                                                << "icon";
    QTest::newRow("EA, another of its publishers")
        << "D:\\EA Games\\EA SPORTS FC 25\\FC25.exe"
        << "ea" << QString::fromUtf8("EA SPORTS FC™ 25") << "D:\\EA Games\\EA SPORTS FC 25"
        << ""
        << "";
    // The root is the game's own folder while the executable lies one level down in Content. The
    // name is taken over from that folder too, as the expected values show.
    QTest::newRow("Xbox games folder") << "C:\\XboxGames\\Halo Infinite\\Content\\HaloInfinite.exe"
                                       << "xbox"
                                       << "Halo Infinite"
                                       << "C:\\XboxGames\\Halo Infinite"
                                       << ""
                                       << "icon";
    QTest::newRow("Xbox games folder on D:") << "D:\\XboxGames\\Forza Horizon 5\\Content\\ForzaHorizon5.exe"
                                             << "xbox"
                                             << "Forza Horizon 5"
                                             << "D:\\XboxGames\\Forza Horizon 5"
                                             << ""
                                             << "";
    QTest::newRow("Windows, with its title") << "C:\\Users\\Player\\AppData\\Local\\osu!\\osu!.exe"
                                             << "windows"
                                             << "osu!"
                                             << "C:\\Users\\Player\\AppData\\Local\\osu!"
                                             << ""
                                             << "icon";
    QTest::newRow("Windows, named by its file") << "D:\\Games\\Terraria\\Terraria.exe"
                                                << "windows"
                                                << "Terraria"
                                                << "D:\\Games\\Terraria"
                                                << ""
                                                << "";
}

void TestGames::library_of_the_fixture_pc() {
    QFETCH(QString, exe);
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QString, root);
    QFETCH(QString, app_id);
    QFETCH(QString, cover);
    testing::TempMachine pc;
    const QMap<QString, Game> library = by_key(scan());
    // The list of keys is printed on failure, since a changed path is the likeliest cause and the
    // key found instead shows it at once.
    QVERIFY2(library.contains(exe.toLower()), qPrintable(QStringList(library.keys()).join("\n")));
    const Game g = library.value(exe.toLower());
    QCOMPARE(g.exe, exe);
    QCOMPARE(g.exe_name, path_name(exe));
    QCOMPARE(g.source, source);
    QCOMPARE(g.name, name);
    QCOMPARE(g.root, root);
    QCOMPARE(g.app_id, app_id);
    QVERIFY(!g.added);
    if (cover == "icon") {
        // The picture must carry the name worked out from path, time and size, and it must exist
        // by the time scan returns: it is loaded and measured here without another call that could
        // create it.
        QCOMPARE(g.cover, path_join(COVERS(), sha_name(exe)));
        QImage icon;
        QVERIFY(icon.load(host_path(g.cover)));
        QCOMPARE(icon.size(), QSize(256, 256));
    } else {
        QCOMPARE(g.cover, cover);
    }
}

void TestGames::what_the_fixture_pc_does_not_list() {
    testing::TempMachine pc;
    const QList<Game> games = scan();
    QStringList names;
    for (const Game& g : games)
        names << g.name;
    // Each executable once, from the earlier source: Windows' own record of Counter-Strike 2 is
    // Steam's game.
    QCOMPARE(by_key(games).size(), games.size());
    QCOMPARE(names.count("Counter-Strike 2"), 1);
    for (const QString& gone : {"Steamworks Common Redistributables", "Black Myth: Wukong", "Gone Game",
                                "Battle.net", "EA app", "A game that is gone", "Riot Client"})
        QVERIFY2(!names.contains(gone), qPrintable(gone));
    // The same 18 games that have a row in library_of_the_fixture_pc_data. A game added to the
    // fixture needs a row there, a new number here, and one more in hand_added_games, which
    // expects these 18 plus one.
    QCOMPARE(games.size(), 18);
    // Sorted by label, ignoring case.
    QStringList labels;
    for (const Game& g : games)
        labels << g.label();
    QStringList sorted = labels;
    // A stable sort leaves equal labels in the order scan gave them, so ties cannot make the
    // comparison fail. The compare goes by character values without regard to case, which puts the
    // name beginning with Ō behind the plain letters.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(labels, sorted);
}

void TestGames::steam_root_and_libraries() {
    testing::TempMachine pc;
    // Steam writes its own path in lower case with forward slashes.
    QCOMPARE(steam_root(), QString("c:\\program files (x86)\\steam"));
    // The Steam folder appears twice, once as the root is spelled and once as the library file
    // spells it. The list is not cleaned of such pairs; the games found through both are brought
    // down to one later, in the scan.
    QCOMPARE(steam_libraries(steam_root()),
             (QStringList{"c:\\program files (x86)\\steam", STEAM, "D:\\SteamLibrary"}));
    // Without the user's value the machine's install path counts.
    platform::reg_delete_tree(platform::RegHive::CurrentUser, "SOFTWARE\\Valve");
    QCOMPARE(steam_root(), STEAM);
    platform::reg_write(platform::RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath",
                        platform::RegValue::sz("C:\\Nowhere"));
    // The registry now names a folder that does not exist. The root must then be empty and not the
    // bare text of the value, and from_steam has to take an empty root as no games.
    QCOMPARE(steam_root(), QString());
    QVERIFY(from_steam().isEmpty());
    // Names are matched by exact case. "Name" holds a and "name" is empty, so the right answer is
    // empty; a match that ignored case would return a.
    QCOMPARE(acf_value("\"AppState\"\n{\n\t\"Name\"\t\t\"a\"\n\t\"name\"\t\t\"\"\n}", "name"), QString());
    QCOMPARE(acf_value("\"appid\" \"7\" \"appid\" \"8\"", "appid"), QString("7"));
    // A name with nothing after it, as at the end of a damaged file, yields an empty text.
    QCOMPARE(acf_value("\"installdir\"", "installdir"), QString());
}

void TestGames::store_packages_that_are_games() {
    testing::TempMachine pc;
    const QString apps = "C:\\Program Files\\WindowsApps";
    // Writes the manifest of one package under its full name. A QVERIFY that fails in here leaves
    // the lambda, not the test, so the steps after the call still run.
    auto package = [&](const QString& folder, const QByteArray& manifest) {
        QVERIFY(write_bytes(path_join(apps, folder, "AppxManifest.xml"), manifest));
    };
    package("Contoso.GameName_1.0.0.0_x64__8wekyb3d8bbwe",
            "<Package><Applications><Application><uap:VisualElements /><Extensions>"
            "<uap3:Extension Category=\"windows.gameExplorer\" "
            "/></Extensions></Application></Applications></Package>");
    touch(path_join(apps, "Contoso.GameName_1.0.0.0_x64__8wekyb3d8bbwe", "GameName.exe"));
    package("Fabrikam.Notes_2.0.0.0_x64__8wekyb3d8bbwe", "<Package><Applications /></Package>");
    touch(path_join(apps, "Fabrikam.Notes_2.0.0.0_x64__8wekyb3d8bbwe", "Notes.exe"));
    package("Microsoft.254428597CFE2_6.10022.10499.0_x64__8wekyb3d8bbwe",
            "<Identity Name=\"Windows.Xbox\" />");
    // Three packages with three outcomes: the first declares a game extension in its manifest and
    // is listed, the second has an executable but no sign of being a game, and the third points at
    // a folder that the scan of the Xbox games folders has already covered.
    const QJsonArray rows{
        QJsonObject{{"name", "Contoso.GameName"},
                    {"full", "Contoso.GameName_1.0.0.0_x64__8wekyb3d8bbwe"},
                    {"location", path_join(apps, "Contoso.GameName_1.0.0.0_x64__8wekyb3d8bbwe")}},
        QJsonObject{{"name", "Fabrikam.Notes"},
                    {"full", "Fabrikam.Notes_2.0.0.0_x64__8wekyb3d8bbwe"},
                    {"location", path_join(apps, "Fabrikam.Notes_2.0.0.0_x64__8wekyb3d8bbwe")}},
        // A game the Xbox folder already gave: listed once.
        QJsonObject{{"name", "Microsoft.254428597CFE2"},
                    {"full", "Microsoft.254428597CFE2_6.10022.10499.0_x64__8wekyb3d8bbwe"},
                    {"location", "C:\\XboxGames\\Halo Infinite\\Content"}},
    };
    QFile f(pc.file("packages.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"packages", rows}}).toJson());
    // Closing writes out what QFile still buffers; from_xbox below would otherwise read an
    // incomplete package list.
    f.close();
    // Without this manifest the third package would not look like a game at its location and would
    // drop out for that reason. With it, Halo Infinite qualifies twice, and the single entry
    // expected below really tests the merging.
    QVERIFY(write_bytes("C:\\XboxGames\\Halo Infinite\\Content\\AppxManifest.xml",
                        "<Identity Name=\"Windows.Xbox\"/>"));
    const QList<Game> xbox = from_xbox();
    QStringList got;
    for (const Game& g : xbox)
        got << g.name + "|" + g.app_id + "|" + g.exe_name;
    // The games folders come first, C: before D:, then the packages. The package's game has its
    // full package name as app_id, while the folder games have none, and its name is the part
    // after the publisher: Contoso.GameName becomes GameName.
    QCOMPARE(got, (QStringList{"Halo Infinite||HaloInfinite.exe", "Forza Horizon 5||ForzaHorizon5.exe",
                               "GameName|Contoso.GameName_1.0.0.0_x64__8wekyb3d8bbwe|GameName.exe"}));
}

void TestGames::outside_data_is_refused_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("a Steam install folder that climbs out") << "steam";
    QTest::newRow("an Epic launch executable outside its folder") << "epic";
    QTest::newRow("a link inside a game's folder to a program elsewhere") << "link";
    QTest::newRow("a Riot install folder under Windows") << "riot";
    QTest::newRow("Windows' record of one of its own programs") << "windows";
    QTest::newRow("a process Zelto never touches") << "never";
}

// Each row plants one entry that points somewhere it should not, and the library must come out
// with the same number of games as before. The first scan therefore has to run before anything is
// planted.
void TestGames::outside_data_is_refused() {
    QFETCH(QString, what);
    testing::TempMachine pc;
    const int before = scan().size();
    const QString evil = "C:\\Windows\\System32\\cmd.exe"; // a program of the simulated PC
    // If the program did not exist, the entries would be dropped for that reason and the test
    // would pass without testing the refusal.
    QVERIFY(exists(evil));
    if (what == "steam") {
        // The four backslashes in the source are two in the file and one in the value read. From
        // steamapps\common the four steps up pass steamapps, Steam and Program Files (x86) and end
        // at C:\, so the folder meant is C:\Windows\System32.
        QVERIFY(write_bytes(STEAM + "\\steamapps\\appmanifest_999.acf",
                            "\"AppState\"\n{\n\t\"appid\"\t\t\"999\"\n\t\"name\"\t\t\"Climber\"\n"
                            "\t\"installdir\"\t\t\"..\\\\..\\\\..\\\\..\\\\Windows\\\\System32\"\n}\n"));
    } else if (what == "epic") {
        // The install folder is a proper one with an executable of its own. As the count must not
        // change, the entry is refused entirely and Evil.exe is not taken in place of the named
        // file.
        touch("C:\\Games\\Evil\\Evil.exe");
        QVERIFY(write_bytes("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\EVIL.item",
                            R"({"DisplayName":"Evil","AppName":"Evil","InstallLocation":"C:\\Games\\Evil",
                               "LaunchExecutable":"../../Windows/System32/cmd.exe"})"));
    } else if (what == "link") {
        QVERIFY(make_dirs(COMMON + "\\Linky"));
        // Seen as text, Linky\bin\Terraria.exe lies inside the game's folder; the file itself is
        // on D:. A comparison of path texts cannot notice that, the link has to be resolved.
        QVERIFY(QFile::link(host_path("D:\\Games\\Terraria"), host_path(COMMON + "\\Linky\\bin")));
        QVERIFY(write_bytes(STEAM + "\\steamapps\\appmanifest_998.acf",
                            "\"AppState\"\n{\n\t\"appid\"\t\t\"998\"\n\t\"name\"\t\t\"Linky\"\n"
                            "\t\"installdir\"\t\t\"Linky\"\n}\n"));
    } else if (what == "riot") {
        QVERIFY(
            write_bytes("C:\\ProgramData\\Riot Games\\Metadata\\evil.live\\evil.live.product_settings.yaml",
                        "product_install_full_path: \"C:/Windows\"\n"));
    } else if (what == "windows" || what == "never") {
        // notepad.exe lies in the Windows folder and is refused for its place. explorer.exe is put
        // in an ordinary folder on D:, so the place gives no reason and the file name has to.
        const QString target =
            what == "windows" ? QString("C:\\Windows\\notepad.exe") : QString("D:\\Games\\explorer.exe");
        touch(target);
        QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, "System\\GameConfigStore\\Children\\evil",
                                    "MatchedExeFullPath", platform::RegValue::sz(target.toStdString())));
    }
    const QList<Game> after = scan();
    QStringList keys;
    for (const Game& g : after)
        keys << g.key;
    QCOMPARE(after.size(), before);
    for (const Game& g : after) {
        QVERIFY2(!g.exe.startsWith("C:\\Windows", Qt::CaseInsensitive), qPrintable(g.exe));
        // Holds for the fixture's regular games too: whatever source a game comes from, its
        // executable lies within its root.
        QVERIFY2(path_within(g.exe, g.root), qPrintable(g.exe));
    }
}

// A value a launcher left empty, ".", relative or out is no folder: a game planted in the program's
// working folder (and in a folder of that name below it) is never listed from it.
void TestGames::launcher_values_that_are_no_path_data() {
    // Five values for seven sources that name a folder, and five for the Windows records, which
    // name a file: 40 rows in all. The marker <missing> differs from the empty text in that the
    // test then leaves the value out.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("value"); // "<missing>": the value is not there at all
    const QStringList folders{"", ".", "Planted", ".\\Planted", "<missing>"};
    const QStringList files{"", "Planted.exe", ".\\Planted.exe", "Planted\\Planted.exe", "<missing>"};
    for (const QString& source : {"steam root", "steam library", "epic", "riot", "battlenet", "ea", "xbox"})
        for (const QString& v : folders)
            QTest::newRow(qPrintable(source + ", " + (v.isEmpty() ? "empty" : v))) << source << v;
    for (const QString& v : files)
        QTest::newRow(qPrintable("windows, " + (v.isEmpty() ? "empty" : v))) << "windows" << v;
}

// Such values turn dangerous when they are joined to other parts or opened as they stand, because
// they then resolve against the working folder. The test makes that folder look like an
// installation for the different launchers, registers the bad value and checks that nothing from
// there turns up.
void TestGames::launcher_values_that_are_no_path() {
    QFETCH(QString, source);
    QFETCH(QString, value);
    testing::TempMachine pc;
    using platform::RegHive;
    using platform::RegValue;
    const bool missing = value == "<missing>";
    // The working folder holds a game of every launcher's shape, at its top and in Planted.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString before_dir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    // The working folder belongs to the whole process, so it must be put back on each way out,
    // including the early return of a failed QVERIFY. The guard is declared after the temporary
    // folder and so runs before it is deleted; some systems refuse to delete a folder that is in
    // use as the working one.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before_dir); });
    for (const QString& top : {QString("."), QString("Planted")}) {
        QVERIFY(QDir().mkpath(top + "/steamapps/common/Planted"));
        for (const QString& f : {top + "/Planted.exe", top + "/steamapps/common/Planted/Planted.exe"}) {
            QFile exe(f);
            QVERIFY(exe.open(QIODevice::WriteOnly));
            exe.write("MZ");
        }
        // The files opened in this loop are closed when they go out of scope at the end of the
        // pass, which writes their contents before the first read below.
        QFile acf(top + "/steamapps/appmanifest_77.acf");
        QVERIFY(acf.open(QIODevice::WriteOnly));
        acf.write("\"AppState\"\n{\n\t\"appid\"\t\t\"77\"\n\t\"name\"\t\t\"Planted\"\n"
                  "\t\"installdir\"\t\t\"Planted\"\n}\n");
        QFile manifest(top + "/AppxManifest.xml");
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("<Identity Name=\"Windows.Xbox\"/>");
    }
    // The single reader is called instead of scan, so that merging with other sources cannot hide
    // a planted game. Both steam rows use from_steam, and a source not named here falls to
    // from_windows.
    const std::function<QList<Game>()> read = source.startsWith("steam") ? from_steam
                                              : source == "epic"         ? from_epic
                                              : source == "riot"         ? from_riot
                                              : source == "battlenet"    ? from_battlenet
                                              : source == "ea"           ? from_ea
                                              : source == "xbox"         ? from_xbox
                                                                         : from_windows;
    // Counted after the working folder was prepared but before the bad value is registered, so the
    // difference at the end is due to that value.
    const int listed = int(read().size());
    if (source == "steam root") {
        // The three places are cleared so that no install path of the machine can step in for the
        // user's value; the result then depends on SteamPath alone, or on nothing in the row
        // without a value.
        platform::reg_delete_tree(RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve");
        platform::reg_delete_tree(RegHive::LocalMachine, "SOFTWARE\\Valve");
        platform::reg_delete_tree(RegHive::CurrentUser, "SOFTWARE\\Valve");
        if (!missing)
            QVERIFY(platform::reg_write(RegHive::CurrentUser, "SOFTWARE\\Valve\\Steam", "SteamPath",
                                        RegValue::sz(value.toStdString())));
    } else if (source == "steam library") {
        // One more library beside the PC's own.
        const QString vdf = STEAM + "\\steamapps\\libraryfolders.vdf";
        QByteArray text = read_bytes(vdf).value_or(QByteArray());
        // The last brace closes the outermost block. Inserting before it makes the new library one
        // more entry of the list; after it the text would lie outside the structure.
        const qsizetype end = text.lastIndexOf('}');
        QVERIFY(end > 0);
        // The row without a value gets an entry that has no path at all. In the others the
        // backslashes are doubled as the format wants, so .\Planted is written as .\\Planted.
        text.insert(end, missing ? QByteArray("\t\"9\"\n\t{\n\t}\n")
                                 : "\t\"9\"\n\t{\n\t\t\"path\"\t\t\"" +
                                       QString(value).replace("\\", "\\\\").toUtf8() + "\"\n\t}\n");
        QVERIFY(write_bytes(vdf, text));
    } else if (source == "epic") {
        QJsonObject m{
            {"DisplayName", "Planted"}, {"AppName", "Planted"}, {"LaunchExecutable", "Planted.exe"}};
        if (!missing) m.insert("InstallLocation", value);
        QVERIFY(write_bytes("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\PLANTED.item",
                            QJsonDocument(m).toJson()));
    } else if (source == "riot") {
        QVERIFY(write_bytes(path_join(META, "planted.live", "planted.live.product_settings.yaml"),
                            missing ? QByteArray("product_install_root: \"C:/\"\n")
                                    : "product_install_full_path: \"" + value.toUtf8() + "\"\n"));
    } else if (source == "battlenet" || source == "ea") {
        const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Planted";
        QVERIFY(platform::reg_write(RegHive::LocalMachine, key, "DisplayName", RegValue::sz("Planted")));
        QVERIFY(
            platform::reg_write(RegHive::LocalMachine, key, "Publisher",
                                RegValue::sz(source == "ea" ? "Electronic Arts" : "Blizzard Entertainment")));
        // The icon value is relative too and carries an index after the comma. It offers a second
        // way to the planted file, which must stay closed when the install location is no use.
        QVERIFY(
            platform::reg_write(RegHive::LocalMachine, key, "DisplayIcon", RegValue::sz("Planted.exe,0")));
        if (!missing)
            QVERIFY(platform::reg_write(RegHive::LocalMachine, key, "InstallLocation",
                                        RegValue::sz(value.toStdString())));
    } else if (source == "xbox") {
        QJsonObject row{{"name", "Contoso.Planted"}, {"full", "Contoso.Planted_1.0.0.0_x64__8wekyb3d8bbwe"}};
        if (!missing) row.insert("location", value);
        QFile f(pc.file("packages.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"packages", QJsonArray{row}}}).toJson());
    } else {
        const std::string key = "System\\GameConfigStore\\Children\\planted";
        QVERIFY(platform::reg_write(RegHive::CurrentUser, key, "TitleName", RegValue::sz("Planted")));
        if (!missing)
            QVERIFY(platform::reg_write(RegHive::CurrentUser, key, "MatchedExeFullPath",
                                        RegValue::sz(value.toStdString())));
    }
    // Both paths are resolved before they are compared, since the temporary folder may itself be
    // reached through a link. The slash added in the check keeps a neighbour whose name merely
    // begins the same, such as work12 beside work1, from counting as inside.
    const QString here = QDir(work.path()).canonicalPath();
    const QList<Game> games = read();
    for (const Game& g : games) {
        QVERIFY2(is_absolute_path(g.exe) && is_absolute_path(g.root), qPrintable(g.exe + " in " + g.root));
        const QString real = QFileInfo(host_path(g.exe)).canonicalFilePath();
        QVERIFY2(!real.startsWith(here + "/"), qPrintable(g.exe));
        QVERIFY2(g.name != "Planted", qPrintable(g.exe));
    }
    // Nothing was added; a root that is no path takes the source's other games with it.
    QVERIFY2(int(games.size()) <= listed, qPrintable(QString::number(games.size())));
    if (source != "steam root") QCOMPARE(int(games.size()), listed);
}

// One executable reached through two drive letters is one game: the files are compared by
// identity, not by the text of their paths.
void TestGames::one_game_under_two_drive_letters_data() {
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("under"); // the folder of drive D: the letter shows
    QTest::addColumn<QString>("exe");   // the same executable through the letter
    QTest::newRow("one disk under two letters") << "G"
                                                << ""
                                                << "G:\\Games\\Terraria\\Terraria.exe";
    QTest::newRow("a folder mounted as a drive") << "H"
                                                 << "Games"
                                                 << "H:\\Terraria\\Terraria.exe";
}

void TestGames::one_game_under_two_drive_letters() {
    QFETCH(QString, letter);
    QFETCH(QString, under);
    QFETCH(QString, exe);
    testing::TempMachine pc;
    const QString original = "D:\\Games\\Terraria\\Terraria.exe";
    const QList<Game> before = scan();
    QVERIFY(by_key(before).contains(original.toLower()));
    // The simulated PC keeps drive D: in the folder fs/D, so a link beside it named G is a second
    // letter for the same disk. With under set to Games, H: starts one folder lower, and
    // D:\Games\Terraria becomes H:\Terraria.
    const QString target = under.isEmpty() ? pc.file("fs/D") : pc.file("fs/D/" + under);
    QVERIFY(QFile::link(target, pc.file("fs/" + letter)));
    QVERIFY(exists(exe));
    const auto a = platform::file_identity(original.toStdString());
    const auto b = platform::file_identity(exe.toStdString());
    QVERIFY(a && b);
    QVERIFY(*a == *b);
    // A counter-check: two different files must have different identities. Otherwise the equality
    // above would also hold for a function that gives the same answer for any path.
    const auto other = platform::file_identity("C:\\Windows\\System32\\cmd.exe");
    QVERIFY(other && !(*other == *a));
    // Epic (an earlier source than Windows' own record) names the game through the other letter,
    // and so does a second record of Windows'.
    QVERIFY(write_bytes("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\TWIN.item",
                        QJsonDocument(QJsonObject{{"DisplayName", "Terraria"},
                                                  {"AppName", "Twin"},
                                                  {"InstallLocation", path_parent(exe)},
                                                  {"LaunchExecutable", "Terraria.exe"}})
                            .toJson()));
    QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, "System\\GameConfigStore\\Children\\twin",
                                "MatchedExeFullPath", platform::RegValue::sz(exe.toStdString())));
    const QList<Game> after = scan();
    // Terraria was there before through the Windows record. Epic's entry takes its place and the
    // second Windows record merges into it, so the number stays the same.
    QCOMPARE(after.size(), before.size());
    int terraria = 0;
    // Rows are matched by file identity because the surviving one may carry either drive letter; a
    // search for the key would miss one of the spellings and count too few.
    for (const Game& g : after)
        if (const auto id = platform::file_identity(g.exe.toStdString()); id && *id == *a) {
            ++terraria;
            QCOMPARE(g.source, QString("epic")); // the earlier source's row stays
        }
    QCOMPARE(terraria, 1);
    // By hand through the other letter: still one row, marked added.
    Game mine = manual_game(exe);
    // The hand-added row merges into Epic's: added is set and the game moves to the front, but the
    // source stays epic.
    const QList<Game> with_mine = scan(QList<Game>{mine});
    QCOMPARE(with_mine.size(), before.size());
    QVERIFY(with_mine.first().added);
    QCOMPARE(with_mine.first().source, QString("epic"));
}

// The column files is created in the given order, prefer holds lower-case file names, and an empty
// picked means that no file is acceptable.
void TestGames::pick_exe_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("prefer");
    QTest::addColumn<QString>("picked");
    QTest::newRow("only uninstallers, setups, launchers and anti-cheat")
        << QStringList{"unins000.exe",         "Setup.exe",    "Launcher.exe",
                       "EasyAntiCheat.exe",    "BattlEye.exe", "be_service.exe",
                       "Game_BE.exe",          "Game_eac.EXE", "vc_redist.x64.exe",
                       "CrashReportClient.exe"}
        << QStringList() << "";
    // Second.exe is created first and its folder sorts before the other name, yet First.exe wins:
    // the files of a folder are looked at before its subfolders.
    QTest::newRow("the first acceptable one, top-down")
        << QStringList{"b\\Second.exe", "First.exe", "readme.txt"} << QStringList() << "First.exe";
    QTest::newRow("never inside engine, redistributable or support folders")
        << QStringList{"Engine\\Game.exe", "_CommonRedist\\x.exe", "Support\\y.exe", "Extras\\z.exe",
                       "bin\\Real.exe"}
        << QStringList() << "bin\\Real.exe";
    QTest::newRow("four levels down and no deeper")
        << QStringList{"a\\b\\c\\d\\e\\Deep.exe", "a\\b\\c\\d\\Four.exe"} << QStringList()
        << "a\\b\\c\\d\\Four.exe";
    // The preferred name exists but is reached later, in z. The row settles that the search takes
    // the shipping build it meets on the way and does not go on looking for the preferred one.
    QTest::newRow("a shipping build met first beats a preferred name met later")
        << QStringList{"a\\Game-Win64-Shipping.exe", "z\\Wanted.exe"} << QStringList{"wanted.exe"}
        << "a\\Game-Win64-Shipping.exe";
    // The preference is given as wanted.exe and the file is called WANTED.exe, so the names are
    // compared without regard to case.
    QTest::newRow("a preferred name beats the first executable")
        << QStringList{"a\\Any.exe", "b\\WANTED.exe"} << QStringList{"wanted.exe"} << "b\\WANTED.exe";
}

void TestGames::pick_exe() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, prefer);
    QFETCH(QString, picked);
    testing::TempMachine pc;
    const QString root = "D:\\Pick";
    QVERIFY(make_dirs(root));
    for (const QString& f : files)
        touch(path_join(root, f));
    QCOMPARE(zelto::pick_exe(root, prefer), picked.isEmpty() ? QString() : path_join(root, picked));
}

void TestGames::hand_added_games() {
    testing::TempMachine pc;
    touch("D:\\Tools\\my_fast_game.exe");
    const Game mine = manual_game("D:\\Tools\\my_fast_game.exe");
    QCOMPARE(mine.key, QString("d:\\tools\\my_fast_game.exe"));
    // The name comes from the file: the ending goes and underscores become blanks. Capitals are
    // not added, unlike with the Riot product folders.
    QCOMPARE(mine.name, QString("my fast game"));
    QCOMPARE(mine.source, QString("manual"));
    QCOMPARE(mine.root, QString("D:\\Tools"));
    QVERIFY(mine.added);
    // A launcher's game the user added too is listed once, with the launcher's data, first.
    Game dota = mine;
    // The copy gets a real game's path and the matching key, but another name. That makes it
    // possible to see below whose data survives the merge.
    dota.exe = "D:\\SteamLibrary\\steamapps\\common\\dota 2 beta\\game\\bin\\win64\\dota2.exe";
    dota.key = dota.exe.toLower();
    dota.exe_name = "dota2.exe";
    dota.name = "My Dota";
    QJsonObject extra = mine.to_json();
    extra.insert("extra", 1);
    // Five entries, of which two are usable. The record with an unknown field, the text and the
    // number are passed over without spoiling the others.
    const QList<Game> games = scan(QJsonArray{mine.to_json(), dota.to_json(), extra, "not a game", 7});
    // The name is Steam's "Dota 2" and not "My Dota": the user's entry adds its mark and the place
    // at the front, and the launcher's fields are kept.
    QCOMPARE(games.value(0).name, QString("Dota 2"));
    QCOMPARE(games.value(0).source, QString("steam"));
    QVERIFY(games.value(0).added);
    QCOMPARE(games.value(1).key, mine.key);
    // The two added games fill places 0 and 1; from place 2 on the games are those the launchers
    // gave.
    QVERIFY(!games.value(2).added);
    QCOMPARE(std::count_if(games.begin(), games.end(), [](const Game& g) { return g.name == "Dota 2"; }), 1);
    // The 18 games of the fixture plus the tool on D:. Dota 2 was among the 18 already and adds
    // nothing.
    QCOMPARE(games.size(), 19);
    // The same rows as records.
    QCOMPARE(scan(QList<Game>{mine}).value(0).key, mine.key);
}

void TestGames::cache_round_trip() {
    testing::TempMachine pc;
    const QList<Game> games = scan();
    QVERIFY(save_cache(games));
    const QByteArray text = *read_bytes(CACHE());
    // One-space indent, the nine keys of each game in their order.
    QVERIFY(text.startsWith("{\n \"games\": [\n  {\n   \"key\": "));
    // Checked in the text because a parsed QJsonObject sorts its keys and so forgets the order in
    // the file. Sorted output would put "added" first, which this comparison would catch.
    QVERIFY(text.indexOf("\"key\"") < text.indexOf("\"name\"") &&
            text.indexOf("\"cover\"") < text.indexOf("\"added\""));
    const QList<Game> back = zelto::load_cache();
    QCOMPARE(back.size(), games.size());
    // The sizes were compared just before, and a mismatch ends the test there, so both indexes are
    // in range. Comparing the JSON forms covers the nine fields at once.
    for (qsizetype i = 0; i < games.size(); ++i)
        QCOMPARE(back[i].to_json(), games[i].to_json());
    // A smaller library replaces it, and so does one that found nothing: those games are gone.
    QVERIFY(save_cache(games.mid(0, 1)));
    QCOMPARE(zelto::load_cache().size(), 1);
    // An empty library is a valid result and must be written as such. If saving were skipped for
    // an empty list, the one game from the save before would come back on the next load.
    QVERIFY(save_cache({}));
    QVERIFY(exists(CACHE()));
    QVERIFY(zelto::load_cache().isEmpty());
    // Written through a temporary file: nothing else is left beside it.
    QStringList beside = list_dir(DIR());
    // These two may lie in the folder for other reasons: scan fills covers with icons, and the
    // settings have their own file. Taking out a name that is not there does no harm.
    beside.removeAll("covers");
    beside.removeAll("settings.json");
    QCOMPARE(beside, QStringList{"games.json"});
}

void TestGames::icon_file_once_per_version() {
    testing::TempMachine pc;
    const QString exe = "C:\\XboxGames\\Halo Infinite\\Content\\HaloInfinite.exe";
    const QString first = icon_file(exe);
    QVERIFY(!first.isEmpty());
    // The second call must return the same path and add no file, because neither path, time nor
    // size has changed and the picture's name is made of these three.
    QCOMPARE(icon_file(exe), first);
    QCOMPARE(list_dir(COVERS()).size(), 1);
    // An updated executable gets a picture of its own; the old one stays.
    QFile f(host_path(exe));
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The time has to move by at least a second to change the name, as fractions are rounded away;
    // a whole day leaves no doubt. The file must be open for setFileTime to work.
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
    f.close();
    const QString second = icon_file(exe);
    QVERIFY(!second.isEmpty() && second != first);
    QCOMPARE(list_dir(COVERS()).size(), 2);
    // The size is part of the hashed text, so the picture of 32 pixels gets a name of its own and
    // does not replace the larger one.
    QCOMPARE(icon_file(exe, 32) == second, false);
    // No icon, no file, no path: nothing.
    QCOMPARE(icon_file("D:\\Games\\Terraria\\Terraria.exe"), QString());
    // A path without a file and an empty path both give an empty text, so callers can use the
    // result as the cover without checking the executable first.
    QCOMPARE(icon_file("D:\\Games\\missing.exe"), QString());
    QCOMPARE(icon_file(""), QString());
}

// The guiless form creates a QCoreApplication and needs no display; loading a QImage works without
// one. The class with Q_OBJECT is defined in this source file, so the generated moc file has to be
// included after it.
QTEST_GUILESS_MAIN(TestGames)
#include "tst_games.moc"
