#include "app/liveboost.h"

#include "app/config.h"
#include "app/liveboost_watch.h"
#include "app/shared.h"
#include "platform/files.h"
#include "platform/procstat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <shared_mutex>
#include <thread>

namespace zelto {

const QString SUBSCRIBE = QStringLiteral(
    "$ErrorActionPreference='Stop';Register-CimIndicationEvent -ClassName Win32_ProcessStartTrace "
    "-SourceIdentifier ZeLB | Out-Null;Write-Host 'READY';while ($true) { $e = Wait-Event -SourceIdentifier "
    "ZeLB "
    "-Timeout 60; if ($e) { Write-Host ('START ' + $e.SourceEventArgs.NewEvent.ProcessName); Remove-Event "
    "-EventIdentifier $e.EventIdentifier } }");

namespace {

double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A journal path as the file system compares it: case and separators do not matter.
QString normalised(const QString& path) {
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toLower();
}

// The journals of sessions this process holds open: never put back while their session runs.
QMutex g_open_lock;
QSet<QString>& open_journals() {
    static QSet<QString> paths;
    return paths;
}

bool is_open_journal(const QString& path) {
    QMutexLocker lock(&g_open_lock);
    return open_journals().contains(normalised(path));
}

void overlay(QHash<QString, bool>& chosen, const QJsonObject& choices) {
    for (auto it = choices.begin(); it != choices.end(); ++it)
        if (it.value().isBool() && BY_ID().contains(it.key())) chosen[it.key()] = it.value().toBool();
}

Action* find_action(const QList<Action*>& actions, const QString& id) {
    for (Action* a : actions)
        if (a->id == id) return a;
    return nullptr;
}

QJsonObject row_of(const Step& step, const Action* action) {
    return QJsonObject{{"action", step.action},
                       {"group", action ? action->group : QString()},
                       {"title", action ? action->title : QString()},
                       {"kind", step.kind()},
                       {"text", step.text},
                       {"detail", step.detail},
                       {"at", step.at}};
}

// The names of the background apps the session paused or closed, as one text (an older list form
// is joined the same way).
QString closed_of(const QJsonObject& data) {
    const QJsonValue v = data.value(QStringLiteral("closed"));
    if (v.isString()) return v.toString();
    QStringList names;
    for (const QJsonValue& item : v.toArray())
        if (item.isString() && !item.toString().isEmpty()) names << item.toString();
    return names.join(QStringLiteral(", "));
}

QString what_of(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// Puts back one journal entry through the action that made it: the one road both a session's end
// and a put-back of an unfinished session take. A revert that raises is a failed step; one this
// build cannot make raises NotAvailable on, so the entry waits for a build that can.
Step put_back_entry(Action& action, Session& session, const QJsonObject& entry) {
    try {
        return action.revert(session, entry.value(QStringLiteral("record")).toObject());
    } catch (const NotAvailable&) {
        throw;
    } catch (...) {
        return fail(action.id, QStringLiteral("Could not put back: ") + action.title,
                    what_of(std::current_exception()));
    }
}

bool same_sid(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The user whose hive an unfinished journal's changes go back into: the journal's own SID. A
// journal whose file this user owns (written unelevated, or by any program running as this user)
// may only name this user; one only an elevated run can have written may name the user it ran for.
// Nothing when the journal names a user it may not.
std::optional<QString> hive_owner(const UnfinishedSession& unfinished) {
    const QString mine = user_sid();
    const QString named = unfinished.journal.value(QStringLiteral("sid")).toString();
    if (named.isEmpty() || same_sid(named, mine)) return mine;
    const std::string owner = unfinished.owner.toStdString();
    if (owner == platform::SYSTEM_SID || owner == platform::ADMINISTRATORS_SID) return named;
    return std::nullopt;
}

} // namespace

// ---- processes ----------------------------------------------------------------------------------

bool LastRun::allows(const GameProcess& candidate) const {
    if (proc && candidate.pid == proc->pid &&
        (!candidate.created || !proc->created || std::abs(*candidate.created - *proc->created) < 1.0))
        return false;
    // Creation times are compared to within a second, as everywhere a process is told from another
    // by them (the system's clock of process starts may lag the wall clock by that much).
    return !ended || !candidate.created || *candidate.created > *ended - 1.0;
}

std::optional<GameProcess> find_process(const QString& exe_name, const LastRun& last) {
    for (const auto& p : platform::process_names()) {
        const QString name = QString::fromStdString(p.name);
        if (name.compare(exe_name, Qt::CaseInsensitive) != 0) continue;
        GameProcess proc{p.pid, name, std::nullopt};
        if (const auto usage = platform::process_usage(p.pid); usage && usage->start_time > 0)
            proc.created = usage->start_time;
        if (!last.allows(proc)) continue;
        return proc;
    }
    return std::nullopt;
}

bool still_running(const GameProcess& proc) {
    bool listed = false;
    for (const auto& p : platform::process_names())
        if (p.pid == proc.pid) {
            listed = QString::fromStdString(p.name).compare(proc.name, Qt::CaseInsensitive) == 0;
            break;
        }
    if (!listed) return false;
    if (!proc.created) return true;
    const auto usage = platform::process_usage(proc.pid);
    // Figures that cannot be read (a process this user may not open) say nothing of an exit.
    if (!usage || usage->start_time <= 0) return platform::is_running(proc.pid);
    return std::abs(usage->start_time - *proc.created) < 1.0;
}

// ---- UI-thread calls ----------------------------------------------------------------------------

bool run_on_ui(const std::function<void()>& fn, double timeout) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    struct Call {
        std::mutex lock;
        std::condition_variable cv;
        enum { pending, started, done, failed, dropped } state = pending;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        app,
        [call, fn] {
            {
                std::lock_guard l(call->lock);
                if (call->state == Call::dropped) return;
                call->state = Call::started;
            }
            bool ok = true;
            try {
                fn();
            } catch (...) { // the error stays on the UI side
                ok = false;
            }
            {
                std::lock_guard l(call->lock);
                call->state = ok ? Call::done : Call::failed;
            }
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock l(call->lock);
    if (!call->cv.wait_for(l, std::chrono::duration<double>(std::max(0.0, timeout)),
                           [&] { return call->state != Call::pending; })) {
        call->state = Call::dropped;
        return false;
    }
    // A call that has started is waited for to its end.
    call->cv.wait(l, [&] { return call->state == Call::done || call->state == Call::failed; });
    return call->state == Call::done;
}

// ---- Session ------------------------------------------------------------------------------------

namespace {
std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
} // namespace

Session::Session(Game game_, Settings* settings_, UiCall ui_call_, bool armed_)
    : game(std::move(game_)), settings(settings_), ui_call(std::move(ui_call_)), armed(armed_),
      sid(user_sid()), game_path(game.exe), serial(next_serial()) {}

QJsonValue Session::value(const QString& key) const {
    std::lock_guard l(m_lock);
    return m_data.value(key);
}

void Session::set_value(const QString& key, const QJsonValue& value) {
    std::lock_guard l(m_lock);
    m_data.insert(key, value);
}

QJsonObject Session::data() const {
    std::lock_guard l(m_lock);
    return m_data;
}

Step Session::note(const Step& step) {
    std::lock_guard l(m_lock);
    m_steps.append(step);
    return step;
}

QList<Step> Session::steps() const {
    std::lock_guard l(m_lock);
    return m_steps;
}

// ---- put-back of unfinished sessions ------------------------------------------------------------

QPair<int, int> put_back_sessions(const QList<UnfinishedSession>& found, const QList<Action*>& actions) {
    int done = 0, failed = 0;
    for (const UnfinishedSession& unfinished : found) {
        if (is_open_journal(unfinished.path)) continue;
        QJsonObject journal = unfinished.journal;
        QJsonArray changes = journal.value(QStringLiteral("changes")).toArray();
        Game game;
        game.name = journal.value(QStringLiteral("game")).toString();
        game.exe_name = journal.value(QStringLiteral("exe")).toString();
        game.source = QStringLiteral("recovered");
        const std::optional<QString> journal_sid = hive_owner(unfinished);
        bool kept = false;
        for (qsizetype i = changes.size() - 1; i >= 0; --i) {
            if (!changes.at(i).isObject()) {
                // Names no change: nothing to put back.
                changes.removeAt(i);
                continue;
            }
            const QJsonObject entry = changes.at(i).toObject();
            Action* action = find_action(actions, entry.value(QStringLiteral("action")).toString());
            if (!action) {
                kept = true; // no action of this build made it: it waits for one that can
                continue;
            }
            Session session(game, nullptr, run_on_ui, false);
            session.game_path = journal.value(QStringLiteral("path")).toString();
            // Every entry goes back into its journal's user's hive, never one an entry names apart.
            const QString sid = entry.value(QStringLiteral("sid")).toString();
            Step step;
            if (!journal_sid || (!sid.isEmpty() && !same_sid(sid, *journal_sid))) {
                step = tampered(action->id, QStringLiteral("the settings of the user ") +
                                                (sid.isEmpty() ? journal.value("sid").toString() : sid));
            } else {
                session.sid = *journal_sid;
                try {
                    step = put_back_entry(*action, session, entry);
                } catch (const NotAvailable&) {
                    kept = true;
                    continue;
                }
            }
            if (!step.ok) {
                // It stays in the journal, which is marked tried; the entries beside it go on.
                ++failed;
                kept = true;
                continue;
            }
            if (!step.skipped) ++done;
            // Put back: it leaves the journal at once, so a put-back cut short never repeats it.
            changes.removeAt(i);
            journal.insert(QStringLiteral("changes"), changes);
            if (write_journal(unfinished.path, journal))
                journal_step(QStringLiteral("settled"), unfinished.path);
        }
        journal.insert(QStringLiteral("changes"), changes);
        if (!kept) {
            if (remove_path(unfinished.path)) journal_step(QStringLiteral("removed"), unfinished.path);
        } else {
            // What could not be put back stays, for a retry from the Recovery page.
            journal.insert(QStringLiteral("tried"), now());
            if (write_journal(unfinished.path, journal))
                journal_step(QStringLiteral("kept"), unfinished.path);
        }
    }
    return {done, failed};
}

namespace {

QString summary(QPair<int, int> counts) {
    const auto [done, failed] = counts;
    if (done == 0 && failed == 0) return {};
    QString line = QStringLiteral("Put back %1 change(s) from a session that didn't end cleanly").arg(done);
    if (failed > 0) line += QStringLiteral("; %1 could not be put back").arg(failed);
    return line;
}

} // namespace

// ---- the controller's core ----------------------------------------------------------------------

class LiveBoostCore : public std::enable_shared_from_this<LiveBoostCore> {
public:
    LiveBoostCore(LiveBoost* owner, Settings& settings, QList<Action*> actions)
        : m_owner(owner), m_settings(settings), m_actions(std::move(actions)) {}

    // Signals go out only while the controller lives.
    void detach_owner() {
        std::unique_lock l(m_alive);
        m_owner = nullptr;
    }

    template <typename Fn> void emit_out(Fn&& fn) {
        std::shared_lock l(m_alive);
        if (m_owner) fn(m_owner);
    }

    QJsonObject snapshot() const {
        std::lock_guard l(m_state);
        const auto session = m_session;
        const QJsonObject data = session ? session->data() : QJsonObject();
        QJsonObject s;
        s.insert("state", m_mode);
        s.insert("on", m_mode != OFF);
        s.insert("armed", m_mode == ARMED);
        s.insert("active", m_mode == ACTIVE);
        s.insert("game", m_game ? m_game->label() : QString());
        s.insert("exe", m_game ? m_game->exe_name : QString());
        s.insert("cover", m_game ? m_game->cover : QString());
        s.insert("since", m_since ? QJsonValue(*m_since) : QJsonValue());
        s.insert("steps", m_timeline);
        s.insert("report", m_report);
        s.insert("watch", m_watcher ? m_watcher->mode() : QString());
        s.insert("calmed", closed_of(data));
        s.insert("ram_freed_mb", data.value("ram_freed_mb").toInteger(0));
        return s;
    }

    QHash<QString, bool> profile(const std::optional<Game>& game) const {
        QHash<QString, bool> chosen = defaults();
        const QJsonObject stored = m_settings.object(QStringLiteral("liveboost"));
        overlay(chosen, stored.value(QStringLiteral("global")).toObject());
        if (game && !game->key.isEmpty())
            overlay(chosen, stored.value(QStringLiteral("games")).toObject().value(game->key).toObject());
        return chosen;
    }

    QList<Action*> actions_for(const std::optional<Game>& game) const {
        const QHash<QString, bool> chosen = profile(game);
        QList<Action*> out;
        for (Action* a : m_actions)
            if (chosen.value(a->id, a->default_on)) out << a;
        return out;
    }

    void set_action(const QString& id, bool on, const std::optional<Game>& game, bool everywhere) {
        QJsonObject stored = m_settings.object(QStringLiteral("liveboost"));
        if (everywhere || !game || game->key.isEmpty()) {
            QJsonObject global = stored.value(QStringLiteral("global")).toObject();
            global.insert(id, on);
            stored.insert(QStringLiteral("global"), global);
        } else {
            QJsonObject games = stored.value(QStringLiteral("games")).toObject();
            QJsonObject own = games.value(game->key).toObject();
            own.insert(id, on);
            games.insert(game->key, own);
            stored.insert(QStringLiteral("games"), games);
        }
        m_settings.set(QStringLiteral("liveboost"), stored);
    }

    // A new armed session with its journal written; nothing when no journal can be made.
    std::shared_ptr<Session> open_session(const Game& game) {
        auto session = std::make_shared<Session>(game, &m_settings, run_on_ui, true);
        try {
            session->journal = std::make_shared<Journal>(game.label(), game.exe_name, game.exe);
        } catch (const std::exception&) {
            return nullptr;
        }
        QMutexLocker lock(&g_open_lock);
        open_journals().insert(normalised(session->journal->path()));
        return session;
    }

    static void release_journal(const std::shared_ptr<Session>& session) {
        if (!session || !session->journal) return;
        QMutexLocker lock(&g_open_lock);
        open_journals().remove(normalised(session->journal->path()));
    }

    void add_row(const QJsonObject& row) {
        {
            std::lock_guard l(m_state);
            m_timeline.append(row);
        }
        emit_out([&](LiveBoost* o) { emit o->step(row); });
    }

    // Applies one action unless the session's end began; its result goes to the timeline.
    void run_action(Action* action, const std::shared_ptr<Session>& session) {
        std::optional<Step> step;
        {
            std::unique_lock work(session->m_work);
            if (session->ending()) return;
            try {
                step = action->apply(*session);
            } catch (...) {
                step = fail(action->id, action->title + QStringLiteral(" failed"),
                            what_of(std::current_exception()));
            }
        }
        session->note(*step);
        add_row(row_of(*step, action));
    }

    void tick_actions(const QList<Action*>& ticks, const std::shared_ptr<Session>& session) {
        for (Action* action : ticks) {
            std::optional<Step> step;
            {
                std::unique_lock work(session->m_work);
                if (session->ending()) return;
                try {
                    step = action->tick(*session);
                } catch (...) {
                    step = fail(action->id, action->title + QStringLiteral(" failed"),
                                what_of(std::current_exception()));
                }
            }
            if (!step) continue;
            session->note(*step);
            add_row(row_of(*step, action));
        }
    }

    void run_armed(const std::shared_ptr<Session>& session) {
        for (Action* a : actions_for(session->game))
            if (a->when == QLatin1String("armed")) run_action(a, session);
    }

    // Ends the current session (only when it is expected, when one is given): reverts newest
    // change first, the report, the journal finished and deleted, the history line. The report
    // when the session was active for a second or more.
    std::optional<QJsonObject> end_session(const std::shared_ptr<Session>& expected = nullptr) {
        // One end at a time: a disarm that finds the session already being ended by the exit-wait
        // thread waits until everything is put back.
        std::lock_guard ending(m_end);
        std::shared_ptr<Session> s;
        std::optional<double> since;
        {
            std::lock_guard l(m_state);
            if (!m_session || (expected && m_session != expected)) return std::nullopt;
            s = m_session;
            m_session.reset();
            since = m_since;
            // From here on nothing is applied or journalled for this session.
            s->m_ending = true;
        }
        {
            // An apply or tick under way finishes first; then the journal takes no more records.
            std::lock_guard work(s->m_work);
            s->journal->close();
        }
        const QList<QJsonObject> entries = s->journal->entries();
        int reverted = 0, failed = 0, kept_n = 0;
        bool kept = false;
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const QJsonObject& entry = entries.at(i);
            const QString id = entry.value(QStringLiteral("action")).toString();
            Action* action = find_action(m_actions, id);
            if (!action) {
                kept = true;
                ++kept_n;
                continue;
            }
            Step step;
            try {
                step = put_back_entry(*action, *s, entry);
            } catch (const NotAvailable&) {
                kept = true;
                ++kept_n;
                continue;
            }
            if (step.ok) {
                if (!step.skipped) ++reverted;
                (void)s->journal->settle(i);
            } else {
                ++failed;
                ++kept_n;
                kept = true;
            }
            add_row(row_of(step, action));
        }
        const double ended = now();
        int applied = 0;
        for (const Step& st : s->steps())
            if (st.ok && !st.skipped) ++applied;
        const QJsonObject data = s->data();
        const double seconds = since ? std::floor(std::max(0.0, ended - *since)) : 0.0;
        const QJsonObject journal = s->journal->data();
        QJsonObject report{{"game", s->game.label()},
                           {"exe", s->game.exe_name},
                           {"cover", s->game.cover},
                           {"started", journal.value("started").toDouble(ended)},
                           {"ended", ended},
                           {"seconds", static_cast<qint64>(seconds)},
                           {"applied", applied},
                           {"reverted", reverted},
                           {"failed", failed},
                           {"closed", closed_of(data)},
                           {"ram_freed_mb", static_cast<qint64>(data.value("ram_freed_mb").toDouble(0))},
                           // What was not put back here waits in the kept journal for the Recovery
                           // page; together with reverted it accounts for every journalled change.
                           {"kept", kept_n}};
        if (!kept) {
            (void)s->journal->finish(report);
            // A journal that cannot be deleted stays marked ended and is never put back.
            (void)s->journal->remove();
        } else {
            (void)s->journal->keep_tried(report);
        }
        release_journal(s);
        if (seconds <= 0) return std::nullopt;
        (void)append_history(report);
        {
            std::lock_guard l(m_state);
            m_report = report;
        }
        return report;
    }

    bool arm(const std::optional<Game>& game, bool auto_any) {
        disarm();
        if (!game) return false;
        if (!may_boost(*game)) {
            // A program of Windows itself or one Zelto never touches is never watched or changed,
            // however it reached the page.
            {
                std::lock_guard l(m_state);
                m_timeline = QJsonArray();
                m_report = QJsonValue();
            }
            add_row(row_of(fail(QString(), QStringLiteral("Live Boost could not start"),
                                QStringLiteral("%1 is part of Windows or a program Zelto never touches, so "
                                               "Live Boost leaves it alone.")
                                    .arg(game->exe_name)),
                           nullptr));
            const QJsonObject snap = snapshot();
            emit_out([&](LiveBoost* o) { emit o->changed(snap); });
            return false;
        }
        auto stop = std::make_shared<StopSignal>();
        {
            std::lock_guard l(m_state);
            m_stop = stop;
            m_game = *game;
            m_mode = ARMED;
            m_since.reset();
            m_timeline = QJsonArray();
            m_report = QJsonValue();
            m_last = LastRun();
        }
        auto session = open_session(*game);
        if (!session) {
            // Without a journal nothing may change: Live Boost stays off and says why.
            {
                std::lock_guard l(m_state);
                m_mode = OFF;
                m_game.reset();
            }
            add_row(row_of(fail(QString(), QStringLiteral("Live Boost could not start"),
                                QStringLiteral("Its journal could not be written in %1").arg(ROOT())),
                           nullptr));
            const QJsonObject snap = snapshot();
            emit_out([&](LiveBoost* o) { emit o->changed(snap); });
            return false;
        }
        {
            std::lock_guard l(m_state);
            m_session = session;
        }
        run_armed(session);
        QSet<QString> names;
        if (auto_any) {
            std::lock_guard l(m_state);
            for (const Game& g : m_library)
                if (may_boost(g)) names.insert(g.exe_name.toLower());
        }
        names.insert(game->exe_name.toLower());
        names.remove(QString());
        std::weak_ptr<LiveBoostCore> weak = shared_from_this();
        auto watcher = std::make_shared<Watcher>(
            names,
            [weak, stop](const QString& name) {
                if (auto core = weak.lock()) core->on_process_start(name, stop);
            },
            stop);
        // The hero's watch line follows the watch as it settles (events, or polling).
        watcher->on_mode([weak, stop] {
            auto core = weak.lock();
            if (!core || stop->is_set()) return;
            const QJsonObject snap = core->snapshot();
            core->emit_out([&](LiveBoost* o) { emit o->changed(snap); });
        });
        {
            std::lock_guard l(m_state);
            m_watcher = watcher;
        }
        watcher->start();
        const QJsonObject snap = snapshot();
        emit_out([&](LiveBoost* o) { emit o->changed(snap); });
        return true;
    }

    void on_process_start(const QString& name, const std::shared_ptr<StopSignal>& stop) {
        LastRun last;
        {
            // The flag belongs to one arming: an earlier arming's activation that is still
            // winding down never makes this one miss its game's start.
            std::lock_guard l(m_state);
            if (m_mode != ARMED || m_activating == stop || stop->is_set() || m_stop != stop) return;
            m_activating = stop;
            last = m_last;
        }
        struct Clear {
            LiveBoostCore* core;
            std::shared_ptr<StopSignal> stop;
            ~Clear() {
                std::lock_guard l(core->m_state);
                if (core->m_activating == stop) core->m_activating.reset();
            }
        } clear{this, stop};
        // What is left of the run that just ended (a process the system reaps late, or one that
        // is still exiting) is no new run: it would make a second session of the same game run.
        const auto proc = find_process(name, last);
        if (!proc) return;
        activate(*proc, stop);
    }

    void activate(const GameProcess& proc, const std::shared_ptr<StopSignal>& stop) {
        std::shared_ptr<Session> session;
        {
            std::lock_guard l(m_state);
            session = m_session;
            if (!session || m_mode != ARMED || stop->is_set() || session->ending()) return;
            m_mode = ACTIVE;
            m_since = now();
        }
        session->set_value(QStringLiteral("pid"), static_cast<qint64>(proc.pid));
        session->set_value(QStringLiteral("created"),
                           proc.created ? QJsonValue(*proc.created) : QJsonValue());
        const QJsonObject snap = snapshot();
        emit_out([&](LiveBoost* o) { emit o->changed(snap); });
        for (Action* a : actions_for(session->game))
            if (a->when != QLatin1String("armed")) run_action(a, session);
        auto self = shared_from_this();
        std::thread([self, proc, session, stop] { self->wait_for_exit(proc, session, stop); }).detach();
    }

    void wait_for_exit(const GameProcess& proc, const std::shared_ptr<Session>& session,
                       const std::shared_ptr<StopSignal>& stop) {
        using clock = std::chrono::steady_clock;
        QList<Action*> ticks;
        if (!stop->is_set())
            for (Action* a : actions_for(session->game))
                if (a->when != QLatin1String("armed")) ticks << a;
        while (!stop->is_set()) {
            if (!still_running(proc)) break;
            const auto start = clock::now();
            const bool exited = platform::wait_exit(proc.pid, 2000);
            if (stop->is_set()) break;
            // A wait that answers before its time without the process having gone failed: that is
            // no exit. The rest of the slice is waited out on the stop signal instead.
            if (exited && !still_running(proc)) break;
            const double spent = std::chrono::duration<double>(clock::now() - start).count();
            if (spent < 1.9 && stop->wait(2.0 - spent)) break;
            tick_actions(ticks, session);
        }
        if (stop->is_set()) return; // the disarm ends the session
        {
            // From here on only a process created after this run ended counts as the game's next run.
            std::lock_guard l(m_state);
            if (m_stop == stop) m_last = LastRun{proc, now()};
        }
        const auto report = end_session(session);
        {
            std::lock_guard l(m_state);
            if (m_mode == ACTIVE) m_mode = ARMED;
            m_since.reset();
        }
        if (report) emit_out([&](LiveBoost* o) { emit o->session_ended(*report); });
        rearm(stop);
        const QJsonObject snap = snapshot();
        emit_out([&](LiveBoost* o) { emit o->changed(snap); });
    }

    // After the game closed: a new session and journal for the same game, its armed-time actions
    // applied again, so the next start of the game is boosted too.
    void rearm(const std::shared_ptr<StopSignal>& stop) {
        // Held until the new session is taken or its journal deleted: a disarm meanwhile waits,
        // so that no journal of a session that never was is left on disk after it returns.
        std::unique_lock ending(m_end);
        std::optional<Game> game;
        {
            std::lock_guard l(m_state);
            if (m_mode != ARMED || m_session || stop->is_set() || m_stop != stop) return;
            game = m_game;
        }
        if (!game) return;
        auto session = open_session(*game);
        if (!session) {
            // No journal, no changes: Live Boost goes off, and says why.
            stop->set();
            bool went_off = false;
            {
                std::lock_guard l(m_state);
                if (m_stop == stop) {
                    m_mode = OFF;
                    m_game.reset();
                    m_watcher.reset();
                    went_off = true;
                }
            }
            if (went_off)
                add_row(row_of(fail(QString(), QStringLiteral("Live Boost stopped watching for the game"),
                                    QStringLiteral("Its journal for the next session could not be written in "
                                                   "%1, so nothing more is changed. Arm it again once the "
                                                   "folder can be written.")
                                        .arg(ROOT())),
                               nullptr));
            return;
        }
        bool taken = false;
        {
            std::lock_guard l(m_state);
            if (m_mode == ARMED && !m_session && !stop->is_set() && m_stop == stop) {
                m_session = session;
                taken = true;
            }
        }
        if (!taken) {
            release_journal(session);
            (void)session->journal->remove();
            return;
        }
        ending.unlock();
        run_armed(session);
    }

    void disarm() {
        std::shared_ptr<StopSignal> stop;
        std::shared_ptr<Watcher> watcher;
        {
            std::lock_guard l(m_state);
            if (m_mode == OFF) return;
            stop = m_stop;
            watcher = m_watcher;
            m_watcher.reset();
            // The end begins now: an activation still applying on the watcher thread applies
            // nothing more while the watcher is waited for.
            if (m_session) m_session->m_ending = true;
        }
        if (stop) stop->set();
        if (watcher) {
            watcher->halt();
            (void)watcher->wait(4.0);
        }
        const auto report = end_session();
        {
            std::lock_guard l(m_state);
            m_mode = OFF;
            m_game.reset();
            m_since.reset();
        }
        const QJsonObject snap = snapshot();
        emit_out([&](LiveBoost* o) { emit o->changed(snap); });
        if (report) emit_out([&](LiveBoost* o) { emit o->session_ended(*report); });
    }

    void set_library(const QList<Game>& rows) {
        std::lock_guard l(m_state);
        m_library = rows;
    }

    QList<Game> library() const {
        std::lock_guard l(m_state);
        return m_library;
    }

    std::shared_ptr<Session> current() const {
        std::lock_guard l(m_state);
        return m_session;
    }

    const QList<Action*>& actions() const { return m_actions; }

private:
    std::shared_mutex m_alive;
    LiveBoost* m_owner;
    // Held for the whole of a session's end, and while the next one is opened after a game closed.
    std::mutex m_end;
    Settings& m_settings;
    const QList<Action*> m_actions;

    // The state lock: held only for short reads and writes; no action runs, no signal goes out and
    // no journal is written while it is held.
    mutable std::recursive_mutex m_state;
    QString m_mode = OFF;
    std::optional<Game> m_game;
    std::optional<double> m_since;
    QJsonArray m_timeline;
    QJsonValue m_report;
    std::shared_ptr<StopSignal> m_activating; // the arming whose activation is under way
    std::shared_ptr<StopSignal> m_stop;
    std::shared_ptr<Watcher> m_watcher;
    std::shared_ptr<Session> m_session;
    QList<Game> m_library;
    LastRun m_last; // the arming's last session's process and end
};

// ---- LiveBoost ----------------------------------------------------------------------------------

LiveBoost::LiveBoost(Settings& settings, QObject* parent, const QList<Action*>* actions)
    : QObject(parent),
      m_core(std::make_shared<LiveBoostCore>(this, settings, actions ? *actions : ACTIONS())) {
    // Journals kept after a put-back that could not finish wait for the Recovery page's retry.
    QList<UnfinishedSession> found;
    for (const UnfinishedSession& s : unfinished_sessions())
        if (!is_tried(s.journal)) found.append(s);
    recovered = summary(put_back_sessions(found, m_core->actions()));
}

LiveBoost::~LiveBoost() {
    m_core->disarm();
    m_core->detach_owner();
}

QJsonObject LiveBoost::snapshot() const {
    return m_core->snapshot();
}

QHash<QString, bool> LiveBoost::profile(const std::optional<Game>& game) const {
    return m_core->profile(game);
}

void LiveBoost::set_action(const QString& action_id, bool on, const std::optional<Game>& game,
                           bool everywhere) {
    m_core->set_action(action_id, on, game, everywhere);
}

QList<Action*> LiveBoost::actions_for(const std::optional<Game>& game) const {
    return m_core->actions_for(game);
}

bool LiveBoost::arm(const std::optional<Game>& game, bool auto_any) {
    return m_core->arm(game, auto_any);
}

void LiveBoost::disarm() {
    m_core->disarm();
}

void LiveBoost::stop() {
    disarm();
}

QList<QJsonObject> LiveBoost::history(int limit, const QString& exe) const {
    return read_history(limit, exe);
}

QString LiveBoost::recover_sessions(const QStringList& paths) {
    QSet<QString> wanted;
    for (const QString& p : paths)
        wanted.insert(normalised(p));
    QList<UnfinishedSession> found;
    for (const UnfinishedSession& session : unfinished_sessions())
        if (wanted.contains(normalised(session.path))) found.append(session);
    return summary(put_back_sessions(found, m_core->actions()));
}

void LiveBoost::set_library(const QList<Game>& rows) {
    m_core->set_library(rows);
}

QList<Game> LiveBoost::library() const {
    return m_core->library();
}

bool LiveBoost::ui_call(const std::function<void()>& fn, double timeout) {
    return run_on_ui(fn, timeout);
}

QString LiveBoost::path() const {
    const auto s = m_core->current();
    return s && s->journal ? s->journal->path() : QString();
}

std::shared_ptr<Session> LiveBoost::current_session() const {
    return m_core->current();
}

} // namespace zelto
