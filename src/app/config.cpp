/*
 * Keeps the user's settings and a cache of engine results as JSON files in one app data folder,
 * and works out the paths of that folder, the program and its resources. Settings starts as a copy
 * of DEFAULTS, load lays the stored values over it, and every change through set or set_quiet
 * rewrites settings.json. Reads go through get; the getters for one type also replace a stored
 * value of the wrong type with its default. A read-write lock guards the values in memory and is
 * not held during file access.
 */
#include "app/config.h"

#include "app/theme.h"
#include "platform/env.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QReadLocker>
#include <QWriteLocker>
#include <algorithm>
#include <cmath>

namespace zelto {

// Also decides what load accepts: a key missing here can be set and is saved, but is ignored at
// the next start. The JSON type of each default is the type that typed asks for.
const std::vector<std::pair<QString, QJsonValue>> DEFAULTS = {
    {"close_to_tray", true},
    {"minimize_to_tray", true},
    {"start_with_windows", false},
    {"launch_minimized", false},
    {"tray_notifications", true},
    {"accent", "signal"},
    {"surface", "ink"},
    {"motion", true},
    {"sidebar_expanded", false},
    {"untarget_games", QJsonArray()},
    {"skip_tweaks", QJsonArray()},
    {"include_tweaks", QJsonArray()},
    {"onboarded", false},
    {"tray_hint_shown", false},
    {"dash_mode", "ez"},
    {"liveboost_game", ""},
    {"liveboost_auto", false},
    {"liveboost_custom_open", false},
    {"liveboost_added", QJsonArray()},
    {"liveboost", QJsonObject()},
    {"liveboost_standby_mb", 2048},
    {"quarantine_days", 14},
    {"restore_point_before_boost", true},
    {"ask_before_revert", true},
    {"watchdog", QJsonObject()},
    {"debloat_result", QJsonObject()},
    {"notes_seen", ""},
    {"preset", ""},
    {"preset_categories", QJsonArray()},
};

// get answers true for these before it looks at any stored value, so setting one changes nothing
// for readers.
const QStringList ALWAYS_ON = {"restore_point", "confirm_apply", "auto_refresh"};

namespace {

// A static inside the function is built on first use, so the hook can be installed during static
// initialisation too. It stays empty until then.
std::function<bool(bool)>& startup_task_hook() {
    static std::function<bool(bool)> hook;
    return hook;
}

std::optional<QJsonValue> default_of(const QString& key) {
    for (const auto& [k, v] : DEFAULTS)
        if (k == key) return v;
    return std::nullopt;
}

// The truth of a value the way a loosely typed caller means it: false, 0, "", [], {} and null
// are false.
bool truthy(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0.0;
    case QJsonValue::String:
        return !v.toString().isEmpty();
    case QJsonValue::Array:
        return !v.toArray().isEmpty();
    case QJsonValue::Object:
        return !v.toObject().isEmpty();
    default:
        return false;
    }
}

// HOMEPATH begins with a backslash, so "C:" and "\Users\me" join without a separator. Qt's answer
// is the last resort.
QString home_folder() {
    QString home = env("USERPROFILE");
    if (home.isEmpty() && !env("HOMEDRIVE").isEmpty()) home = env("HOMEDRIVE") + env("HOMEPATH");
    if (home.isEmpty()) home = win_path(QDir::homePath());
    return home;
}

} // namespace

QString DIR_PATH() {
    QString base = env("APPDATA");
    if (base.isEmpty()) base = home_folder();
    return path_join(base, APP_FOLDER);
}

// Unlike DIR_PATH, this creates the folder, so asking for either JSON file's path does so too,
// even just to read it.
QString DIR() {
    QString dir = DIR_PATH();
    make_dirs(dir);
    return dir;
}

QString SETTINGS_FILE() {
    return path_join(DIR(), "settings.json");
}

QString CACHE_FILE() {
    return path_join(DIR(), "engine_cache.json");
}

bool frozen() {
    return !developer_build();
}

QString exe_path() {
    return win_path(QString::fromStdString(platform::current_exe()));
}

// A developer build finds its resources in the source tree, whose path is fixed at compile time;
// otherwise they lie beside the executable.
QString app_dir() {
    if (frozen()) return path_parent(exe_path());
    return win_path(QDir::cleanPath(QStringLiteral(ZELTO_SOURCE_DIR)));
}

QString resource_path(const QStringList& parts) {
    QString p = app_dir();
    for (const QString& part : parts)
        p = path_join(p, part);
    return p;
}

QString engine_path() {
    return resource("engine", "Zelto.bat");
}

QString bridge_path() {
    return resource("engine", "zelto_bridge.ps1");
}

void set_startup_task_hook(std::function<bool(bool)> hook) {
    startup_task_hook() = std::move(hook);
}

// The defaults must be in place before load, which only overwrites entries already in m_values.
Settings::Settings() : m_values(DEFAULTS) {
    load();
}

// A file that cannot be read or is not a JSON object leaves the current values as they are.
void Settings::load() {
    auto doc = read_json(SETTINGS_FILE(), false);
    if (!doc || !doc->isObject()) return;
    const QJsonObject o = doc->toObject();
    QWriteLocker lock(&m_lock);
    for (auto& [key, value] : m_values)
        if (o.contains(key) && default_of(key)) value = o.value(key);
    // An accent or surface the theme does not know falls back here in memory; the file keeps the
    // old name until the next save.
    for (auto& [key, value] : m_values) {
        if (key == "accent" && !theme::find_accent(value.toString())) value = QString("signal");
        if (key == "surface" && !theme::find_surface(value.toString())) value = QString("ink");
    }
}

void Settings::save() const {
    QByteArray text;
    {
        // The text is built under the lock and written after its release, so other threads do not
        // wait for the disk.
        QReadLocker lock(&m_lock);
        text = json_bytes(m_values);
    }
    // Through a temporary file that then replaces settings.json: a crash mid-write never leaves
    // half a file, which would read as all defaults at the next start.
    write_bytes(SETTINGS_FILE(), text, true);
}

std::optional<QJsonValue> Settings::stored(const QString& key) const {
    QReadLocker lock(&m_lock);
    for (const auto& [k, v] : m_values)
        if (k == key) return v;
    return std::nullopt;
}

QJsonValue Settings::get(const QString& key, const QJsonValue& def) const {
    if (ALWAYS_ON.contains(key)) return true;
    if (auto v = stored(key)) return *v;
    if (auto v = default_of(key)) return *v;
    return def;
}

// With quarantine_days stored as the string "14", number finds a String instead of a Double and
// returns the default 14, not 0. Without a default of the right type the result is null, which the
// getters turn into false, 0 or empty.
QJsonValue Settings::typed(const QString& key, QJsonValue::Type type) const {
    QJsonValue v = get(key);
    if (v.type() == type) return v;
    auto d = default_of(key);
    return d && d->type() == type ? *d : QJsonValue();
}

bool Settings::flag(const QString& key) const {
    return typed(key, QJsonValue::Bool).toBool();
}

double Settings::number(const QString& key) const {
    return typed(key, QJsonValue::Double).toDouble();
}

QString Settings::text(const QString& key) const {
    return typed(key, QJsonValue::String).toString();
}

QJsonObject Settings::object(const QString& key) const {
    return typed(key, QJsonValue::Object).toObject();
}

// A list counts only as a whole: ["a", 5] is rejected for its number and the default is used,
// while an empty array is valid.
QStringList Settings::list(const QString& key) const {
    auto texts = [](const QJsonValue& v) -> std::optional<QStringList> {
        if (!v.isArray()) return std::nullopt;
        QStringList out;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString()) return std::nullopt;
            out << item.toString();
        }
        return out;
    };
    if (auto l = texts(get(key))) return *l;
    if (auto d = default_of(key))
        if (auto l = texts(*d)) return *l;
    return {};
}

// Changes and saves a value without calling the startup hook. The inner block must end before
// save, which takes the same lock for reading and would otherwise wait forever.
void Settings::set_quiet(const QString& key, const QJsonValue& value) {
    {
        QWriteLocker lock(&m_lock);
        auto it =
            std::find_if(m_values.begin(), m_values.end(), [&](const auto& kv) { return kv.first == key; });
        if (it != m_values.end()) {
            it->second = value;
        } else {
            m_values.emplace_back(key, value);
        }
    }
    save();
}

void Settings::set(const QString& key, const QJsonValue& value) {
    set_quiet(key, value);
    // Runs after the value is stored and with no lock held, so the hook may itself use the
    // settings.
    if (key == "start_with_windows" && startup_task_hook()) startup_task_hook()(truthy(value));
}

// Returns nothing unless the file holds an object with a non-empty tweaks array.
std::optional<QJsonObject> cache_load() {
    auto doc = read_json(CACHE_FILE(), false);
    if (!doc || !doc->isObject()) return std::nullopt;
    QJsonObject info = doc->toObject();
    const QJsonValue tweaks = info.value("tweaks");
    if (!tweaks.isArray() || tweaks.toArray().isEmpty()) return std::nullopt;
    // A game that ran at the last start need not run now.
    if (info.value("games").isArray()) {
        QJsonArray games = info.value("games").toArray();
        for (auto it = games.begin(); it != games.end(); ++it) {
            if (!it->isObject()) continue;
            // toObject gives a copy, so the changed game goes back into the array, and the array
            // back into info.
            QJsonObject g = it->toObject();
            g["running"] = false;
            *it = g;
        }
        info["games"] = games;
    }
    return info;
}

void cache_save(const QJsonObject& info) {
    // A missing or null value is written as the empty value of its kind. An empty tweaks array is
    // thus saved as [], which cache_load then treats as no cache.
    auto or_else = [&](const char* key, const QJsonValue& empty) {
        QJsonValue v = info.value(key);
        return truthy(v) ? v : empty;
    };
    QJsonObject out;
    out["version"] = or_else("version", QString());
    out["tweaks"] = or_else("tweaks", QJsonArray());
    out["games"] = or_else("games", QJsonArray());
    out["game"] = or_else("game", QString());
    write_bytes(CACHE_FILE(), QJsonDocument(out).toJson(QJsonDocument::Compact), true);
}

} // namespace zelto
