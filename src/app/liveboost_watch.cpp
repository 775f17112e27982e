/*
 * Watches for the start of named programs on a thread of its own and hands each name found to a
 * callback. The thread first runs a PowerShell child that prints READY and then one START line per
 * process; if that fails, stays silent or ends, it looks through the process list at intervals
 * until stopped. The State is shared between the Watcher and its thread, so the thread can outlive
 * the Watcher. To stop, set the stop signal first, then call halt, then wait: a child ended before
 * the signal is set only sends the thread into polling.
 */
#include "app/liveboost_watch.h"

#include "app/liveboost.h"
#include "app/programs.h"
#include "platform/process.h"
#include "platform/run.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <unordered_set>

namespace zelto {

// ---- StopSignal ---------------------------------------------------------------------------------

void StopSignal::set() {
    {
        // The flag changes under the lock, so a waiter can't miss it between testing the flag and
        // going to sleep.
        std::lock_guard lock(m_lock);
        m_set = true;
    }
    m_cv.notify_all();
}

bool StopSignal::is_set() const {
    std::lock_guard lock(m_lock);
    return m_set;
}

bool StopSignal::wait(double seconds) const {
    std::unique_lock lock(m_lock);
    // The condition is tested before sleeping and after each wake-up, so a signal set earlier
    // returns at once and a stray wake-up doesn't end the wait. A negative time counts as 0.
    m_cv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)), [this] { return m_set; });
    return m_set;
}

// ---- Watcher ------------------------------------------------------------------------------------

namespace {

// PowerShell that never says READY (a WMI that hangs) is given up on after this long.
constexpr double READY_SECONDS = 20.0;

} // namespace

struct Watcher::State {
    QSet<QString> names;
    std::unordered_set<std::string> ascii_names; // the same names as UTF-8
    std::function<void(const QString&)> on_start;
    std::shared_ptr<StopSignal> stop;

    // Guards mode, child, child_ended, ready and finished. The names, the callbacks and the stop
    // pointer are set before the thread starts and only read afterwards, so they need no lock.
    std::mutex lock;
    std::condition_variable cv;
    QString mode = QStringLiteral("starting");
    std::shared_ptr<platform::ChildProcess> child;
    bool child_ended = false;
    bool ready = false;
    bool finished = false;
    std::thread thread;

    std::function<void()> mode_told;

    void set_mode(const QString& m) {
        {
            std::lock_guard l(lock);
            if (mode == m) return;
            mode = m;
        }
        // Called after the lock is released, because a listener that asks for mode() takes the
        // same lock and would block itself.
        if (mode_told) mode_told();
    }

    void end_child() {
        std::shared_ptr<platform::ChildProcess> c;
        {
            std::lock_guard l(lock);
            // The copied pointer keeps the child alive while it is stopped outside the lock.
            c = child;
        }
        if (c) c->stop(1);
    }

    bool check() {
        // Most names are plain ASCII: those are lower-cased in place and looked up as they are,
        // without a text made for each process at every look.
        std::string lower;
        for (const auto& p : platform::process_names()) {
            // char may be signed, so a byte of a UTF-8 sequence could compare as negative; the
            // cast makes it 128 or more and the name counts as not ASCII.
            const bool ascii = std::all_of(p.name.begin(), p.name.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (ascii) {
                lower.assign(p.name);
                for (char& c : lower)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (!ascii_names.contains(lower)) continue;
                // The first match ends the look, so one call reports at most one process.
                on_start(QString::fromStdString(lower));
                return true;
            }
            // Letters beyond ASCII need Unicode lower-casing, which the byte loop above can't do.
            const QString name = QString::fromStdString(p.name).toLower();
            if (names.contains(name)) {
                on_start(name);
                return true;
            }
        }
        return false;
    }

    // The next line of the subscriber (without its line end); nothing once its output ended.
    std::optional<QString> next_line(platform::ChildProcess& c, QByteArray& buffer) {
        for (;;) {
            // One read may bring part of a line or several lines, so the rest stays in the buffer
            // for the next call. From "READY\r\nSTART a" this returns "READY\r" and keeps "START
            // a"; the caller trims the carriage return.
            const qsizetype nl = buffer.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = buffer.left(nl);
                buffer.remove(0, nl + 1);
                return QString::fromUtf8(line);
            }
            char chunk[4096];
            const std::size_t n = c.read(chunk, sizeof chunk);
            if (n == 0) {
                if (buffer.isEmpty()) return std::nullopt;
                // A last line without a line end is still handed on once; the call after that
                // reports the end.
                const QByteArray line = buffer;
                buffer.clear();
                return QString::fromUtf8(line);
            }
            buffer.append(chunk, static_cast<qsizetype>(n));
        }
    }

    void subscribe() {
        auto c = std::make_shared<platform::ChildProcess>();
        platform::RunOptions run;
        run.program = powershell_exe().toStdString();
        run.args = {"-NoProfile",      "-ExecutionPolicy", "Bypass",
                    "-NonInteractive", "-Command",         SUBSCRIBE.toStdString()};
        // Standard input and standard error on the null device: only its output's lines count.
        run.discard_errors = true;
        // start returns an error text; anything but empty means no child, and run goes on to poll.
        if (!c->start(run).empty()) return;
        {
            std::lock_guard l(lock);
            child = c;
        }
        // A subscriber that never settles is ended, and the watcher polls instead.
        std::thread deadline([this] {
            std::unique_lock l(lock);
            cv.wait_for(l, std::chrono::duration<double>(READY_SECONDS),
                        [this] { return ready || child_ended; });
            const bool settled = ready || child_ended;
            // Released before end_child, which takes the same lock.
            l.unlock();
            if (!settled) end_child();
        });
        QByteArray buffer;
        // A halt that came before the child was stored above found nothing to end. Testing the
        // signal after storing it keeps this thread from blocking in a read nobody would break
        // off.
        const auto first = stop->is_set() ? std::nullopt : next_line(*c, buffer);
        const bool is_ready = first && first->trimmed() == QLatin1String("READY");
        {
            std::lock_guard l(lock);
            ready = is_ready;
        }
        cv.notify_all();
        if (is_ready && !stop->is_set()) {
            set_mode(QStringLiteral("events"));
            // A game that already runs, or started before the subscription stood, is found now.
            check();
            while (!stop->is_set()) {
                const auto got = next_line(*c, buffer);
                // The end of the output leaves the loop without the stop signal being set, and run
                // then takes over by polling.
                if (!got || stop->is_set()) break;
                const QString text = got->trimmed();
                if (!text.startsWith(QLatin1String("START "))) continue;
                // Six characters are "START ", so "START Game.exe" gives "game.exe", the
                // lower-cased form the watched names have.
                const QString name = text.mid(6).trimmed().toLower();
                if (names.contains(name)) on_start(name);
            }
        }
        c->stop(1);
        c->wait();
        {
            std::lock_guard l(lock);
            // Must come before the join: when READY never came, this is what wakes the deadline
            // thread before its time is up.
            child_ended = true;
        }
        cv.notify_all();
        // The deadline thread uses this State, and destroying a std::thread that is still joinable
        // ends the program.
        deadline.join();
    }

    void run() {
        subscribe();
        if (!stop->is_set()) {
            set_mode(QStringLiteral("poll"));
            while (!stop->is_set()) {
                check();
                // The pause is a wait on the stop signal, so stopping doesn't have to sit out the
                // interval.
                if (stop->wait(POLL_SECONDS)) break;
            }
        }
        end_child();
        {
            std::lock_guard l(lock);
            finished = true;
        }
        cv.notify_all();
    }
};

Watcher::Watcher(QSet<QString> names, std::function<void(const QString&)> on_start,
                 std::shared_ptr<StopSignal> stop)
    : m_state(std::make_shared<State>()) {
    // Dropped before both sets are filled, so neither can match a process whose name is empty.
    names.remove(QString());
    for (const QString& name : names)
        m_state->ascii_names.insert(name.toStdString());
    m_state->names = std::move(names);
    m_state->on_start = std::move(on_start);
    m_state->stop = std::move(stop);
}

Watcher::~Watcher() {
    // A joinable std::thread must not be destroyed; the detached thread lives on with its own
    // reference to the State.
    if (m_state->thread.joinable()) m_state->thread.detach();
}

void Watcher::on_mode(std::function<void()> told) {
    m_state->mode_told = std::move(told);
}

void Watcher::start() {
    // The lambda holds a shared pointer and not this, which is what lets the thread run on after
    // the Watcher is gone.
    auto state = m_state;
    state->thread = std::thread([state] { state->run(); });
}

void Watcher::halt() {
    m_state->end_child();
}

bool Watcher::wait(double seconds) {
    bool done;
    {
        std::unique_lock l(m_state->lock);
        m_state->cv.wait_for(l, std::chrono::duration<double>(std::max(0.0, seconds)),
                             [this] { return m_state->finished; });
        done = m_state->finished;
    }
    // finished is the last thing the thread sets, so the join is short. Either branch leaves the
    // thread no longer joinable, so a second wait and the destructor have nothing to release.
    if (m_state->thread.joinable()) {
        if (done)
            m_state->thread.join();
        else
            m_state->thread.detach();
    }
    return done;
}

QString Watcher::mode() const {
    std::lock_guard l(m_state->lock);
    return m_state->mode;
}

bool Watcher::check_processes() {
    // Runs on the calling thread, and so does on_start when a match is found.
    return m_state->check();
}

} // namespace zelto
