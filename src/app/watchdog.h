#pragma once
// The drift watchdog: decides when to ask the engine whether the applied tweaks are still in
// place, remembers what the machine looked like at each check and hands what it finds on.
// It never changes anything itself.
#include "app/config.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace zelto {

class EngineRunner;

// A check falls due when the last stamp is older than this many seconds.
inline constexpr double EVERY = 86400;
// HKLM key of the Windows build (CurrentBuildNumber) and update revision (UBR).
inline const QString CURRENT_VERSION = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
// HKLM key of the display adapters' device class; its numbered subkeys are the adapters.
inline const QString GPU_CLASS =
    QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}");

// "22631.4460": the build number and the update revision (each empty when unreadable).
QString windows_stamp();
// "description=version@date;" per adapter; empty when the class key cannot be read.
QString gpu_stamp();

// A copy of the watchdog setting (an empty object when it holds nothing).
QJsonObject state(const Settings& settings);
// Why a check is due now, in the tray message's words; empty when none is due.
QString due(const Settings& settings);
// Stamps the machine now; found is the number of undone tweaks after a drift result.
void remember(Settings& settings, std::optional<int> found = std::nullopt);

// The tray message for a drift result found while the window is hidden.
QString drift_title(int found);
QString drift_text(const QString& reason);
// How long that message stands.
inline constexpr int DRIFT_MESSAGE_MS = 6000;

// The main window's drift check: one drift run at most, started only when nothing is busy, a
// Boost is on record and a check is due; its result is stamped and, when tweaks were undone,
// handed on.
class DriftCheck : public QObject {
    Q_OBJECT
public:
    // busy: the Context's busy flag; visible: whether the main window is shown.
    DriftCheck(Settings& settings, std::function<bool()> busy, std::function<bool()> visible,
               QObject* parent = nullptr);
    ~DriftCheck() override;

    // Starts the drift run when it is due; true when one started.
    bool check();
    // Takes every event of the drift run and acts on its result.
    void on_drift(const QJsonObject& event);
    // Whether a drift run is held (from its start until its done).
    bool running() const { return m_going; }
    // The reason of the last check that started.
    QString reason() const { return m_reason; }
    // Shutdown: stops a running drift run and waits for it up to wait_ms.
    void stop(int wait_ms = 4000);

signals:
    // A result that names undone tweaks: for the Dashboard's banner.
    void drifted(const QJsonObject& result);
    // A tray message to show (the window is hidden and tray messages are on).
    void notify(const QString& title, const QString& text, int ms);

private:
    Settings& m_settings;
    std::function<bool()> m_busy;
    std::function<bool()> m_visible;
    QPointer<EngineRunner> m_run;
    bool m_going = false; // from the start of a drift run until its done
    QString m_reason;
};

} // namespace zelto
