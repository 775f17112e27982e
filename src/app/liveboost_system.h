#pragma once
// The Live Boost actions on input, notifications, graphics, memory and the network: the Windows
// keys blocked while the game is in front, the accessibility shortcuts off, notifications held
// back, the game pinned to the fast graphics processor, the standby list emptied when memory runs
// low, and a QoS policy that marks the game's traffic.
#include "app/liveboost_actions.h"

#include <QStringList>

namespace zelto {

// The three accessibility keys under the user's hive and the Flags each stands for when its value
// is missing or not a number.
struct AccessibilityKey {
    QString path;
    int fallback;
};
extern const QList<AccessibilityKey> ACCESSIBILITY;
inline const QString NOTIFICATIONS =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications");
inline const QString GPU_PREF = QStringLiteral("Software\\Microsoft\\DirectX\\UserGpuPreferences");
inline const QString QOS_KEY = QStringLiteral("SOFTWARE\\Policies\\Microsoft\\Windows\\QoS");
// Seconds between two purge attempts in a session.
inline constexpr int PURGE_EVERY_S = 60;

class BlockWindowsKey : public Action {
public:
    using Action::Action;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class AccessibilityShortcuts : public Action {
public:
    using Action::Action;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class DoNotDisturb : public Action {
public:
    using Action::Action;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class GpuPreference : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class PurgeStandby : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    std::optional<Step> tick(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
    // The threshold in MB: the liveboost_standby_mb setting, 2048 when empty, zero or unset.
    static long long threshold(const Session& session);
};

// Removes the Windows-key hook when this session holds it, on the UI thread. True when that was
// done within the UI call's time; otherwise the removal runs the moment the UI thread is free.
bool remove_winkey_hook_of(Session& session);

class QosPolicy : public Action {
public:
    using Action::Action;
    static inline const QString NAME = QStringLiteral("Zelto Live Boost");
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
    // The policy's key under HKEY_LOCAL_MACHINE.
    static QString key();
};

} // namespace zelto
