// The game library's records, its Riot test, the Riot Client's games, the cached library and the
// well-known games.
#include "app/config.h"
#include "app/games.h"
#include "app/shared.h"
#include "testlib/testlib.h"

#include <QJsonArray>
#include <QtTest>

using namespace zelto;

namespace {

const QString META = "C:\\ProgramData\\Riot Games\\Metadata";

void touch(const QString& path) {
    QVERIFY(write_bytes(path, "MZ"));
}

void product(const QString& folder, const QString& install) {
    QVERIFY(write_bytes(
        path_join(META, folder, folder + ".product_settings.yaml"),
        ("product_install_full_path: \"" + install + "\"\nproduct_install_root: \"C:/\"\n").toUtf8()));
}

} // namespace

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
    void curate();
};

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
    QCOMPARE(zelto::is_riot(g), riot);
}

void TestGames::from_riot_reads_product_settings() {
    testing::TempMachine pc;
    touch("C:\\Riot Games\\VALORANT\\live\\VALORANT.exe");
    touch("C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\VALORANT-Win64-Shipping.exe");
    product("valorant", "C:/Riot Games/VALORANT/live");
    touch("C:\\Riot Games\\League of Legends\\LeagueClient.exe");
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
    QCOMPARE(games.size(), 3);
    QMap<QString, Game> by_name;
    for (const Game& g : games) {
        QCOMPARE(g.source, QString("riot"));
        QCOMPARE(g.key, g.exe.toLower());
        QCOMPARE(g.exe_name, path_name(g.exe));
        QVERIFY(exists(g.exe));
        QVERIFY(g.app_id.isEmpty());
        by_name.insert(g.name, g);
    }
    QCOMPARE(by_name["VALORANT"].exe_name, QString("VALORANT-Win64-Shipping.exe"));
    QCOMPARE(by_name["VALORANT"].root, QString("C:\\Riot Games\\VALORANT\\live"));
    QCOMPARE(by_name["League of Legends"].exe_name, QString("LeagueClient.exe"));
    QCOMPARE(by_name["Some Product"].exe, QString("D:\\Games\\Some\\SomeGame.exe"));
}

void TestGames::from_riot_picks_the_game_executable() {
    testing::TempMachine pc;
    const QString root = "C:\\Riot Games\\Thing";
    // Never an uninstaller, a launcher, an anti-cheat build or anything in the engine folder.
    touch(root + "\\Uninstall Thing.exe");
    touch(root + "\\launcher.exe");
    touch(root + "\\Thing_BE.exe");
    touch(root + "\\readme.txt");
    touch(root + "\\Engine\\Binaries\\Win64\\Deep-Win64-Shipping.exe");
    touch(root + "\\a\\b\\c\\d\\e\\TooDeep-Win64-Shipping.exe");
    touch(root + "\\a\\b\\c\\d\\Four.exe");
    product("thing", "C:/Riot Games/Thing");
    QList<Game> games = from_riot();
    QCOMPARE(games.size(), 1);
    QCOMPARE(games[0].name, QString("Thing"));
    QCOMPARE(games[0].exe, root + "\\a\\b\\c\\d\\Four.exe");

    // A shipping build anywhere within reach beats the first executable met.
    touch(root + "\\a\\First.exe");
    touch(root + "\\z\\Game-Win64-Shipping.exe");
    QCOMPARE(from_riot().value(0).exe_name, QString("Game-Win64-Shipping.exe"));
}

void TestGames::load_cache_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("names");
    const QByteArray good =
        R"({"key":"c:\\a.exe","name":"A","exe":"C:\\a.exe","exe_name":"a.exe","source":"steam",
                                 "root":"C:\\","app_id":"1","cover":"","added":true})";
    QTest::newRow("rows in stored order")
        << QByteArray(R"({"games":[)" + good +
                      R"(,{"key":"k","name":"B","exe":"","exe_name":"b.exe","source":"manual"}]})")
        << QStringList{"A", "B"};
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"games\":[" + good + "]}")
                                     << QStringList{"A"};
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
    QTest::newRow("no file") << QByteArray() << QStringList();
    QTest::newRow("empty file") << QByteArray("") << QStringList();
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << QStringList();
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE{\0}\0", 6) << QStringList();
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
    if (!content.isNull()) QVERIFY(write_bytes(path_join(DIR(), "games.json"), content));
    QStringList got;
    for (const Game& g : zelto::load_cache())
        got << g.name;
    QCOMPARE(got, names);
}

void TestGames::record_round_trip() {
    Game g;
    g.key = "c:\\games\\x.exe";
    g.exe = "C:\\Games\\x.exe";
    g.exe_name = "x.exe";
    g.source = "manual";
    g.added = true;
    QCOMPARE(g.label(), QString("x.exe"));
    QJsonObject row = g.to_json();
    QCOMPARE(row.size(), 9);
    auto back = Game::from_json(row);
    QVERIFY(back);
    QCOMPARE(back->to_json(), row);
    g.name = "X";
    QCOMPARE(g.label(), QString("X"));
}

namespace {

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
    QTest::newRow("by root only") << "Client"
                                  << "client.exe"
                                  << "D:\\SteamLibrary\\Rocket League"
                                  << "Rocket League"
                                  << "Rocket League";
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
        sources << g.source + ":" + g.exe_name;
    }
    for (const Game& g : c.other)
        other << zelto::display_name(g);
    QCOMPARE(popular, (QStringList{"Fortnite", "VALORANT", "My Tool"}));
    QCOMPARE(sources, (QStringList{"epic:FortniteClient-Win64-Shipping.exe",
                                   "riot:VALORANT-Win64-Shipping.exe", "manual:tool.exe"}));
    QCOMPARE(other, (QStringList{"Indie", "Other"}));
    QVERIFY(zelto::curate({}).popular.isEmpty());
}

QTEST_GUILESS_MAIN(TestGames)
#include "tst_games.moc"
