#pragma once
// Live Boost's watch for a game's start: the stop signal of one arming, and the watcher thread
// that subscribes to Windows' process-start events through PowerShell, or polls the process list
// when it cannot.
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zelto {

// Set once to stop every thread of one arming; a wait on it ends the moment it is set.
class StopSignal {
public:
    void set();
    bool is_set() const;
    // Waits up to seconds; true when the signal is set.
    bool wait(double seconds) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    bool m_set = false;
};

class Watcher {
public:
    // names: lower-cased executable names (empty ones are dropped); on_start gets the name of a
    // watched process that started or already runs, on the watcher thread.
    Watcher(QSet<QString> names, std::function<void(const QString&)> on_start,
            std::shared_ptr<StopSignal> stop);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Told on the watcher thread each time mode changes (set before start).
    void on_mode(std::function<void()> told);
    void start();
    // Ends the subscriber at once, so a blocked read returns (the stop signal ends the rest).
    void halt();
    // Waits up to seconds for the thread to end; true when it ended. A thread that does not end
    // in time is let go and ends by itself.
    bool wait(double seconds);
    // "starting" until it settled, then "events" or "poll".
    QString mode() const;

    // Looks at the running processes once; true when a watched one was handed on.
    bool check_processes();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace zelto
