#pragma once
// The Live Boost controller: off, armed (watching for the game from the tray) and active (the game
// runs). It decides when each action applies, ticks and reverts, owns the process-start watcher,
// the session timeline and the session report, keeps a journal of every change before it is made
// and puts back, at start, what a session that never ended left. One per run, held by the Context.
#include "app/games.h"
#include "app/liveboost_actions.h"
#include "app/liveboost_journal.h"
#include "platform/process.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zelto {

class Settings;

inline const QString OFF = QStringLiteral("off");
inline const QString ARMED = QStringLiteral("armed");
inline const QString ACTIVE = QStringLiteral("active");
// How often the watcher looks at the process list when it cannot subscribe to process starts.
inline constexpr double POLL_SECONDS = 2.0;

// The process-start subscriber: Windows PowerShell waits for process-start events and writes one
// "START <name>" line per process after a first "READY".
extern const QString SUBSCRIBE;

// A running process as it was found: its id, file name and creation time (epoch seconds).
struct GameProcess {
    platform::Pid pid = 0;
    QString name;
    std::optional<double> created;
};
// What tells a new run of the game from what is left of the last one: the process the arming's
// last session watched (still listed for a moment while it exits, or until the system reaps it)
// and when that session's end began.
struct LastRun {
    std::optional<GameProcess> proc;
    std::optional<double> ended;
    // Whether the process may start a session: never the last session's own process, and, when
    // its creation time is known, one created after the last session ended (within a second).
    bool allows(const GameProcess& proc) const;
};
// The first running process whose name equals exe_name ignoring case (and that last allows).
std::optional<GameProcess> find_process(const QString& exe_name, const LastRun& last = {});
// Whether the process found earlier still runs: its id is listed under its name and, when its
// creation time was read, with that time.
bool still_running(const GameProcess& proc);

// Runs a call on the UI thread and waits for it. From the UI thread the call runs at once; from
// another thread it is posted, and a call that has not started within timeout seconds is dropped
// and never runs. True when the call ran to its end without raising.
using UiCall = std::function<bool(const std::function<void()>& fn, double timeout)>;
bool run_on_ui(const std::function<void()>& fn, double timeout = 4.0);

// What one game session knows, handed to every action: one per arming and per re-arming (and one
// rebuilt from each journal that is put back).
class Session {
public:
    Session(Game game, Settings* settings, UiCall ui_call, bool armed = false);

    Game game;
    Settings* settings = nullptr;
    UiCall ui_call;
    bool armed = false;
    std::shared_ptr<Journal> journal; // none for sessions rebuilt from a journal
    // The user whose own settings the session's changes touch (their hive holds them).
    QString sid;
    // The game's full executable path as its journal records it: the game's own for a live
    // session, the journal's for one rebuilt from it (empty when only the name is known). What a
    // put-back may name of the game is tied to it and to game.exe_name.
    QString game_path;
    // This session among every session of the run (never reused): what holds a program-wide
    // request (the timer, the Windows-key hook) is named by it, so only its holder lets it go.
    const std::uint64_t serial;

    // The session data the controller and the actions share (pid, created, closed, ram_freed_mb,
    // look_at, standby_purged_at ...); safe from any thread.
    QJsonValue value(const QString& key) const;
    void set_value(const QString& key, const QJsonValue& value);
    QJsonObject data() const;

    // Notes an apply or tick result and returns it.
    Step note(const Step& step);
    QList<Step> steps() const;

    // Whether the end of this session began: from then on nothing is applied or journalled.
    bool ending() const { return m_ending.load(); }

private:
    friend class LiveBoostCore;
    mutable std::mutex m_lock;
    QJsonObject m_data;
    QList<Step> m_steps;
    std::atomic<bool> m_ending{false};
    // Held while an action applies or ticks; the end of the session waits for it.
    std::mutex m_work;
};

class LiveBoostCore;

class LiveBoost : public QObject {
    Q_OBJECT
public:
    // Built by the main window right after the Context, on the UI thread; puts back what every
    // unfinished session left (recovered holds its summary line, empty when nothing was put back).
    // actions replaces the fourteen actions (tests drive the controller with their own).
    explicit LiveBoost(Settings& settings, QObject* parent = nullptr,
                       const QList<Action*>* actions = nullptr);
    // Disarms first, so nothing of a session outlives the controller.
    ~LiveBoost() override;

    // state, on, armed, active, game, exe, cover, since, steps, report, watch, calmed,
    // ram_freed_mb; callable from any thread.
    QJsonObject snapshot() const;
    // Action id to on or off for all fourteen actions: the defaults, then the global choices
    // of the liveboost setting, then the game's own.
    QHash<QString, bool> profile(const std::optional<Game>& game = std::nullopt) const;
    // Stores one choice: for every game when everywhere or without a game, else for that game.
    void set_action(const QString& action_id, bool on, const std::optional<Game>& game = std::nullopt,
                    bool everywhere = false);
    // The actions, in table order, that profile(game) switches on.
    QList<Action*> actions_for(const std::optional<Game>& game = std::nullopt) const;

    // Disarms, then arms for the game: journal opened, the armed-time actions applied, the watcher
    // started. With auto_any every game of the kept library is watched for. Without a game it
    // stays off. False when it stayed off (no game, or no journal could be made).
    bool arm(const std::optional<Game>& game, bool auto_any = false);
    // Nothing while off; otherwise stops watching, ends the session, puts back its changes and
    // goes off.
    void disarm();
    // The same as disarm; shutdown calls it first.
    void stop();

    // Past session reports, newest first, at most limit; with exe only that executable's.
    QList<QJsonObject> history(int limit = 50, const QString& exe = {}) const;
    // Puts back the unfinished sessions whose journal paths are given (also those tried before);
    // the summary line, or an empty text when nothing was counted.
    QString recover_sessions(const QStringList& paths);

    // The library the page scanned, kept for arming with auto.
    void set_library(const QList<Game>& rows);
    QList<Game> library() const;

    // Runs a call on the UI thread (see run_on_ui).
    bool ui_call(const std::function<void()>& fn, double timeout = 4.0);

    // The journal of the session held now (while armed or active), empty when there is none.
    QString path() const;
    // The session held now, or none while off.
    std::shared_ptr<Session> current_session() const;

    QString recovered;

signals:
    void changed(const QJsonObject& snapshot);
    void step(const QJsonObject& row);
    void session_ended(const QJsonObject& report);

private:
    friend class LiveBoostCore;
    std::shared_ptr<LiveBoostCore> m_core;
};

// Puts back the journalled changes of each session, newest change first, through the action that
// made each; what was put back leaves its journal at once, what could not be stays in it, marked
// tried. A journal left with nothing is deleted. Returns the counts: put back, failed.
QPair<int, int> put_back_sessions(const QList<UnfinishedSession>& found, const QList<Action*>& actions);

} // namespace zelto
