#pragma once
// The memory of the health check: the last result in health.json with the Windows boot it
// belongs to, its comparison with a new run, whether Windows has started again since, and the
// restart into the firmware setup screen. Everything here runs on the UI thread.
#include <QJsonArray>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <optional>

namespace zelto {

// Where the last result is kept: health.json in the app data folder.
QString STORE();

// What changed between a stored result and a new run.
struct HealthDiff {
    QJsonArray fixed;            // problems of the stored result that are gone, in its order
    QJsonArray arrived;          // problems of the new run that are new, in its order
    std::optional<double> since; // when the stored check ran, seconds since the epoch
    bool across_restart = false; // Windows started again since the stored check
};

// When Windows last started, whole seconds since the epoch (UTC); 0 when it cannot be read.
qint64 boot_time();
// Replaces health.json with now, boot_time() and the findings; every failure is ignored.
void save(const QJsonArray& findings);
// The stored result (at, boot, findings), or nothing when there is none that reads.
std::optional<QJsonObject> load();
HealthDiff compare(const std::optional<QJsonObject>& before, const QJsonArray& after);
// True when Windows has started again since the result was stored.
bool rebooted_since(const std::optional<QJsonObject>& data);
// Asks Windows to restart at once into the firmware setup screen: (true, "") when shutdown
// accepted it, else false and why. It waits for shutdown, up to 20 s.
QPair<bool, QString> restart_into_firmware();

} // namespace zelto
