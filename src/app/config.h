#pragma once
// Where the application keeps its files, the settings store and the catalogue cache.
//
// All paths are Windows paths (see app/shared.h).
#include "app/shared.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zelto {

// Defined once per executable: true in a developer build, false in the installed program.
bool developer_build();

inline const QString APP_FOLDER = QStringLiteral("Zelto");

// The app data folder: %APPDATA%\Zelto, else Zelto under the user's home folder; made (with any
// missing parents) when asked for, so it always exists for the caller.
QString DIR();
// Where DIR() is, without making it: for reading paths against it (a paint asks, and making the
// folder is a trip to the disk).
QString DIR_PATH();
// settings.json and engine_cache.json in it.
QString SETTINGS_FILE();
QString CACHE_FILE();

// True when running as the installed program.
bool frozen();
// The installed program's folder, or in a developer build the root of the source tree.
QString app_dir();
// The running executable.
QString exe_path();
// The folder of what comes with the program (app_dir()) joined with parts.
QString resource_path(const QStringList& parts);
template <typename... Parts> QString resource(const Parts&... parts) {
    return resource_path(QStringList{QString(parts)...});
}
// The engine and its bridge.
QString engine_path();
QString bridge_path();

// The settings and their defaults, in the order settings.json lists them.
extern const std::vector<std::pair<QString, QJsonValue>> DEFAULTS;
// Keys that always read as true; not among the defaults, so nothing stored under them survives.
extern const QStringList ALWAYS_ON;

// What set("start_with_windows", v) calls with v as a flag, on the calling thread; its result is
// ignored. Empty until the logon task installs it.
void set_startup_task_hook(std::function<bool(bool)> hook);

// The one settings store of a run: the user's choices laid over DEFAULTS, saved whole at every
// change. It belongs to the GUI thread; other threads may read it at any time.
class Settings {
public:
    // Starts from the defaults and loads settings.json.
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Lays the file's values over the store; a missing or invalid file changes nothing.
    void load();
    // Writes every key to settings.json; a failure keeps the values in memory only.
    void save() const;

    // True for an ALWAYS_ON key; else the stored value; else the default; else def.
    QJsonValue get(const QString& key, const QJsonValue& def = QJsonValue()) const;
    QJsonValue operator[](const QString& key) const { return get(key); }

    // Typed reads: a stored value of another type reads as the key's default (and a key without
    // one as false, 0, empty).
    bool flag(const QString& key) const;
    double number(const QString& key) const;
    QString text(const QString& key) const;
    QStringList list(const QString& key) const;
    QJsonObject object(const QString& key) const;

    // Stores and saves; for start_with_windows then runs the logon-task hook.
    void set(const QString& key, const QJsonValue& value);
    // Stores and saves, acting on nothing.
    void set_quiet(const QString& key, const QJsonValue& value);

private:
    std::optional<QJsonValue> stored(const QString& key) const;
    QJsonValue typed(const QString& key, QJsonValue::Type type) const;

    mutable QReadWriteLock m_lock;
    std::vector<std::pair<QString, QJsonValue>> m_values; // in save order
};

// The last stored engine info event, or nothing (also for one without tweaks).
std::optional<QJsonObject> cache_load();
// Stores an engine info event: version, tweaks, games and game.
void cache_save(const QJsonObject& info);

} // namespace zelto
