#pragma once
// The game library: installed games as plain records, the Riot test, the Riot Client's own list
// and the cached library.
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

} // namespace zelto
