#pragma once
// The Live Boost actions on the processor, the power plan and the timer: the game's start priority
// (its PerfOptions key), power throttling of its executable, the game's own cores, the full power
// plan, and the held timer request.
#include "app/liveboost_actions.h"
#include "platform/tuning.h"

#include <QList>
#include <QPair>
#include <mutex>
#include <optional>

namespace zelto {

// Where Windows looks up a program's start options, and the kernel key whose
// GlobalTimerResolutionRequests 1 lets one program's timer request reach the others (Windows 11).
inline const QString IFEO =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options");
inline const QString KERNEL = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\kernel");

class GamePriority : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
    // The game's PerfOptions key under HKEY_LOCAL_MACHINE; empty for a name that is not a bare
    // executable name.
    static QString key_of(const QString& exe_name);
};

class PowerThrottling : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class CpuSets : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class PowerPlan : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class TimerResolution : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

// The machine's CPU sets in Windows' order.
QList<platform::CpuSet> cpu_sets();
// The CPU set ids for the game (one logical processor per fast core, the lowest core left to
// Windows), or none and the reason.
QPair<QList<quint32>, QString> pick_cpu_sets(const QList<platform::CpuSet>& sets);
// The plan's AC core-parking floor (nothing when the query does not show it) and the query's exit
// code.
QPair<std::optional<long long>, int> read_park(const QString& scheme);
// How long a 1 ms sleep takes, in ms: the middle one of samples.
double measure_sleep_ms(int samples = 12);

// The program's one timer request: Windows drops it when the process ends. It belongs to the
// session that holds it (by its serial): only that session lets it go, so putting back an older
// session's journal never ends a running session's request.
class Timer {
public:
    // True when the program now holds the request; the holder becomes owner.
    bool hold(std::uint64_t owner = 0);
    // Lets the request go when owner holds it; nothing otherwise.
    void release(std::uint64_t owner = 0);
    bool held() const;

private:
    mutable std::mutex m_lock;
    bool m_held = false;
    std::uint64_t m_owner = 0;
};
Timer& program_timer();

} // namespace zelto
