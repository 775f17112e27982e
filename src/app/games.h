#pragma once
// The game library: installed games as plain records, the Riot test, the Riot Client's own list,
// the cached library and the well-known games.
#include <QJsonObject>
#include <QList>
#include <QString>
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

// True for one of Riot's games, whichever source found it.
bool is_riot(const Game& game);

// The Riot games the Riot Client's product settings list; passes over anything unreadable.
QList<Game> from_riot();

// The library stored in games.json in the app data folder; an unusable file or row reads as nothing.
QList<Game> load_cache();

// The folder of icon pictures cut out of executables, in the app data folder.
QString COVERS();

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

} // namespace zelto
