#pragma once
// The Live Boost controller as the shell and the pages see it: one per run, held by the Context.
// This one never arms: it stays off, so it never has a session of its own. What sessions of an
// earlier run left unfinished is put back for real, as are the choices in force for a game and
// the session history, so the pages that show them work before arming does.
#include "app/games.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelto {

class Settings;

inline const QString OFF = QStringLiteral("off");
inline const QString ARMED = QStringLiteral("armed");
inline const QString ACTIVE = QStringLiteral("active");

// The liveboost folder of the engine data folder and the session history in it.
QString ROOT();
QString HISTORY();

// One session journal that never ended: its Windows path and its content.
struct UnfinishedSession {
    QString path;
    QJsonObject journal;
};

// The journals in ROOT named session_*.json that read as an object whose ended is not set,
// newest first by file name. What cannot be read, and what neither this program nor an
// administrator can have written (another account's file, a link), is passed over and left in
// place; never fails.
QList<UnfinishedSession> unfinished_sessions();

class LiveBoost : public QObject {
    Q_OBJECT
public:
    // Built by the main window right after the Context; puts back what an unfinished session
    // left (recovered holds its summary line, empty when nothing was put back).
    explicit LiveBoost(Settings& settings, QObject* parent = nullptr);

    // state, on, armed, active, game, exe, cover, since, steps, report, watch, calmed,
    // ram_freed_mb; callable from any thread.
    QJsonObject snapshot() const;
    // Action id to on or off for all fourteen actions: the defaults, then the global choices
    // of the liveboost setting, then the game's own.
    QHash<QString, bool> profile(const std::optional<Game>& game = std::nullopt) const;
    // Nothing while off; otherwise ends the session, puts back its changes and goes off.
    void disarm();
    // The same as disarm; shutdown calls it first.
    void stop();
    // Past session reports, newest first, at most limit; with exe only that executable's
    // (compared ignoring case). Throws std::runtime_error for a line that is valid JSON but not
    // an object when exe is given.
    QList<QJsonObject> history(int limit = 50, const QString& exe = {}) const;
    // Puts back the unfinished sessions whose journal paths are given; the summary line, or an
    // empty text when nothing was put back.
    QString recover_sessions(const QStringList& paths);
    // The journal of the session held now (while armed or active), empty when there is none.
    QString path() const { return m_path; }

    QString recovered;

signals:
    void changed(const QJsonObject& snapshot);
    void step(const QJsonObject& row);
    void session_ended(const QJsonObject& report);

private:
    Settings& m_settings;
    QString m_path;
};

} // namespace zelto
