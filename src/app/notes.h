#pragma once
// Release notes from the site data folder: the changelog.json the product website is made from,
// installed with the program. A build without an entry shows no notes; nothing here fails.
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <optional>

namespace zelto::notes {

// Kind key to its badge, in the order note lines are always shown.
const QList<QPair<QString, QString>>& NOTE_KINDS();

// The data files of one folder, each read at most once; what a read gave (also the fallback of a
// failed one) is kept until the object goes.
class SiteData {
public:
    explicit SiteData(const QString& dir);
    QString dir() const { return m_dir; }
    // {name}.json parsed; a missing or invalid file gives fallback, or an empty object without one.
    QJsonValue load(const QString& name, const QJsonValue& fallback = QJsonValue::Undefined);
    // The release entries that are objects with a version, in stored order (newest first).
    QList<QJsonObject> changelog();
    // The first entry whose version, as text, is the given one.
    std::optional<QJsonObject> release_notes(const QString& version);

private:
    QString m_dir;
    QMutex m_lock;
    QHash<QString, QJsonValue> m_cache;
};

// The folder data among the program's resources when it exists, else website\data under the
// program folder (where a build run from the source tree finds it).
QString site_data_dir(const QString& resources, const QString& program);
// The site data folder of this program.
QString data_dir();

// The same as SiteData's, over this program's site data folder, once per run.
QJsonValue load(const QString& name, const QJsonValue& fallback = QJsonValue::Undefined);
QList<QJsonObject> changelog();
std::optional<QJsonObject> release_notes(const QString& version);

// An entry's non-blank lines as (badge, line) pairs in NOTE_KINDS order.
QList<QPair<QString, QString>> note_lines(const QJsonObject& entry);

} // namespace zelto::notes
