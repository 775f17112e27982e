#pragma once
// The game library: which games are installed on this PC, found in the launchers' own files
// (Steam, Epic, Riot), the programs' uninstall entries (Blizzard's and EA's games), the Xbox games
// folders and Store packages, the games Windows recognised, and the games added by hand; a picture
// for each; the cached library in games.json; the well-known games and the names screens show.
//
// Launcher files, uninstall entries and Store answers are written by other programs and are read
// as outside input: an executable is taken only when it lies inside its game's folder once links
// and ".." are resolved, never under the Windows folder and never one of the processes Zelto
// leaves alone.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelto {

// One installed game. Its JSON form is an object with exactly these nine keys, in this order.
struct Game {
    QString key;      // the executable's full path in lower case: the game's identity
    QString name;     // may be empty
    QString exe;      // full path of the executable; empty when only its file name is known
    QString exe_name; // what Live Boost watches for
    QString source;   // steam, epic, riot, battlenet, ea, xbox, windows, manual, recovered
    QString root;     // install folder
    QString app_id;   // the launcher's own id
    QString cover;    // picture file, or empty
    bool added = false;

    // name, else exe_name.
    QString label() const;
    QJsonObject to_json() const;
    // A record from its JSON form; nothing when the object has a key outside the nine, lacks one of
    // key, name, exe, exe_name and source, or holds a value of the wrong type.
    static std::optional<Game> from_json(const QJsonObject& row);
};

// The nine keys of a game's JSON form, in their order.
const QStringList& GAME_FIELDS();

// File names never taken for a game's executable (matched at the start, any case), the
// anti-cheat builds of a game's executable, and the folders the executable search never enters.
extern const QStringList NOT_A_GAME;
extern const QRegularExpression ANTICHEAT_SUFFIX;
extern const QStringList SKIP_DIRS;

// games.json and the folder of icon pictures, both in the app data folder. The folder of
// pictures is not made here: whoever writes one makes it.
QString CACHE();
QString COVERS();

// The whole library: every launcher source in turn (an earlier source wins for one executable),
// then the hand-added rows (the setting liveboost_added; a row a launcher found too marks that
// game added), pictures for the games without one, the added games first, then by label. Slow:
// run it on a worker thread.
QList<Game> scan(const QJsonArray& manual = {});
QList<Game> scan(const QList<Game>& manual);

// The library stored in games.json; an unusable file or row reads as nothing.
QList<Game> load_cache();
// Writes the library to games.json through a temporary file, so a torn write never replaces it.
// An empty library is written too: a scan that found nothing replaces a cache of games that are
// gone (a scan that failed is not saved by its caller). False when nothing was written.
bool save_cache(const QList<Game>& games);

// A game for an executable the user picked (source manual, added).
Game manual_game(const QString& exe);
// Whether Live Boost may take the program for a game, found or added by hand: a bare .exe name,
// not under the Windows folder once links are resolved, and not one of the processes Zelto never
// touches. The scan keeps only such games; adding by hand and arming refuse the others.
bool may_boost(const Game& game);

// The display name of a well-known game, or empty text.
QString popular_name(const Game& game);
// The name the interface shows: the well-known name, else label() without a final ".exe".
QString display_name(const Game& game);

// The game picker's two groups: the well-known games (one per name, from the best-ranked source,
// in the table's order) followed by the games added by hand, and every other game once per
// display name.
struct Curated {
    QList<Game> popular;
    QList<Game> other;
};
Curated curate(const QList<Game>& library);

// True for one of Riot's games, whichever source found it.
bool is_riot(const Game& game);

// The sources; each passes over whatever it cannot read.
QList<Game> from_steam();
QList<Game> from_epic();
QList<Game> from_riot();
QList<Game> from_battlenet();
QList<Game> from_ea();
QList<Game> from_xbox();
QList<Game> from_windows();

// A PNG of the executable's first icon at size pixels in COVERS, made once per executable path,
// modification time and size; empty text when there is none.
QString icon_file(const QString& exe, int size = 256);

// The pieces the sources are made of.
// Steam's folder from the registry, normalised; empty when Steam is not installed.
QString steam_root();
// The root, then every other existing library folder libraryfolders.vdf names.
QStringList steam_libraries(const QString& root);
// The value of the first "key" "value" pair of a Steam manifest; empty when there is none.
QString acf_value(const QString& text, const QString& key);
// Steam's own library art for an app; empty when there is none.
QString steam_cover(const QString& root, const QString& app_id);
// The most likely game executable under a folder: the first file met of prefer (or a
// "-win64-shipping.exe"), else the first acceptable executable, up to four folder levels down.
QString pick_exe(const QString& root, const QStringList& prefer = {});

struct UninstallEntry {
    QString name;      // DisplayName
    QString publisher; // Publisher
    QString location;  // InstallLocation
    QString icon;      // DisplayIcon
};
// Every program entry of the three uninstall keys.
QList<UninstallEntry> uninstall_entries();
// The games of the entries whose publisher match finds, named by source, less those whose name
// holds one of skip.
QList<Game> from_publisher(const QRegularExpression& match, const QString& source, const QStringList& skip);

// The script that lists the Store packages that declare themselves games, as compressed JSON.
extern const QString STORE_GAMES_SCRIPT;

// A Windows path as written, tidied: forward slashes as backslashes, no doubled separators, "."
// and ".." folded, no trailing separator (a drive's root keeps its own).
QString normal_path(const QString& path);

} // namespace zelto
