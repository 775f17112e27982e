/*
 * Reads JSON files from one data folder, keeps what each read gave, and turns a release entry into
 * badge and text pairs for display. The free functions share one SiteData, built on first use; its
 * changelog() filters what load() gives, and release_notes() searches that list. The lock guards
 * the cache inside load(), and callers get values of their own.
 */
#include "app/notes.h"

#include "app/config.h"
#include "app/shared.h"

#include <QJsonArray>
#include <QMutexLocker>

namespace zelto::notes {

const QList<QPair<QString, QString>>& NOTE_KINDS() {
    static const QList<QPair<QString, QString>> kinds{{"main", "Main"},   {"minor", "Minor"},
                                                      {"new", "New"},     {"improved", "Improved"},
                                                      {"fixed", "Fixed"}, {"removed", "Removed"}};
    return kinds;
}

SiteData::SiteData(const QString& dir) : m_dir(dir) {}

// The lock is held across the file read, so two threads asking for the same name cause one read. A
// failed read is stored too: the first caller's fallback then answers later calls, whatever
// fallback they pass.
QJsonValue SiteData::load(const QString& name, const QJsonValue& fallback) {
    QMutexLocker lock(&m_lock);
    auto hit = m_cache.constFind(name);
    if (hit != m_cache.constEnd()) return *hit;
    auto content = read_json(path_join(m_dir, name + ".json"), true);
    QJsonValue value = content ? *content : (fallback.isUndefined() ? QJsonValue(QJsonObject()) : fallback);
    m_cache.insert(name, value);
    return value;
}

QList<QJsonObject> SiteData::changelog() {
    QList<QJsonObject> out;
    // toObject() and toArray() give empty containers for a value of another type, so a malformed
    // file ends as an empty list.
    for (const QJsonValue& v : load("changelog").toObject().value("entries").toArray()) {
        if (!v.isObject()) continue;
        QJsonObject entry = v.toObject();
        if (!json_text(entry.value("version")).isEmpty()) out << entry;
    }
    return out;
}

std::optional<QJsonObject> SiteData::release_notes(const QString& version) {
    for (const QJsonObject& entry : changelog())
        if (json_text(entry.value("version")) == version) return entry;
    return std::nullopt;
}

QString site_data_dir(const QString& resources, const QString& program) {
    QString data = path_join(resources, "data");
    return is_dir(data) ? data : path_join(program, "website", "data");
}

QString data_dir() {
    return site_data_dir(resource(), app_dir());
}

namespace {
SiteData& site() {
    static SiteData data(data_dir());
    return data;
}
} // namespace

QJsonValue load(const QString& name, const QJsonValue& fallback) {
    return site().load(name, fallback);
}
QList<QJsonObject> changelog() {
    return site().changelog();
}
std::optional<QJsonObject> release_notes(const QString& version) {
    return site().release_notes(version);
}

QList<QPair<QString, QString>> note_lines(const QJsonObject& entry) {
    QList<QPair<QString, QString>> out;
    // The kinds drive the loop, so the entry's own key order does not matter: {"fixed": ["a", "
    // "], "new": "b"} gives (New, b), then (Fixed, a).
    for (const auto& [kind, badge] : NOTE_KINDS()) {
        QJsonValue value = entry.value(kind);
        // A single text is taken as a list of one line; anything else that is not a list has none.
        QJsonArray lines = value.isString() ? QJsonArray{value} : value.toArray();
        for (const QJsonValue& line : lines) {
            QString text = json_text(line).trimmed();
            if (!text.isEmpty()) out.append({badge, text});
        }
    }
    return out;
}

} // namespace zelto::notes
