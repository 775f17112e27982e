#include "app/liveboost.h"

#include "app/config.h"
#include "app/history.h"
#include "app/liveboost_actions.h"
#include "app/liveboost_revert.h"
#include "app/shared.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace zelto {

namespace {

void overlay(QHash<QString, bool>& chosen, const QJsonObject& choices) {
    for (auto it = choices.begin(); it != choices.end(); ++it)
        if (it.value().isBool() && BY_ID().contains(it.key())) chosen[it.key()] = it.value().toBool();
}

// A journal path as the file system compares it: case and separators do not matter.
QString normalised(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p.toLower();
}

// Puts back every journalled change of each session, newest change first, then deletes the
// journal whatever the outcome: a change that could not be put back now cannot be later either.
QString put_back(const QList<UnfinishedSession>& found) {
    int done = 0, failed = 0;
    for (const UnfinishedSession& session : found) {
        const QJsonArray changes = session.journal.value(QStringLiteral("changes")).toArray();
        for (qsizetype i = changes.size() - 1; i >= 0; --i) {
            if (!changes.at(i).isObject()) continue;
            const QJsonObject entry = changes.at(i).toObject();
            const QString id = entry.value(QStringLiteral("action")).toString();
            if (!BY_ID().contains(id)) continue;
            try {
                const Step step = revert_change(id, entry.value(QStringLiteral("record")).toObject());
                if (!step.ok)
                    ++failed;
                else if (!step.skipped)
                    ++done;
            } catch (const std::exception&) {
                ++failed;
            }
        }
        (void)remove_path(session.path);
    }
    if (done == 0 && failed == 0) return {};
    QString line = QStringLiteral("Put back %1 from a session that didn't end cleanly")
                       .arg(counted(done, "change", "changes"));
    if (failed > 0) line += QStringLiteral("; %1 could not be put back").arg(failed);
    return line;
}

} // namespace

QList<UnfinishedSession> unfinished_sessions() {
    QList<UnfinishedSession> out;
    QStringList names = list_dir(ROOT());
    std::sort(names.begin(), names.end(), std::greater<QString>());
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("session_")) || !name.endsWith(QLatin1String(".json"))) continue;
        const QString path = path_join(ROOT(), name);
        // Anyone may create files in ProgramData: a journal is put back into this user's hive only
        // when this program (elevated or not) can have written it. Others stay where they are.
        auto bytes = read_trusted_bytes(path, true);
        if (!bytes) continue;
        if (bytes->startsWith("\xEF\xBB\xBF")) bytes->remove(0, 3);
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
        if (!doc.isObject()) continue;
        const QJsonObject journal = doc.object();
        if (json_truthy(journal.value(QStringLiteral("ended")))) continue;
        out.append({path, journal});
    }
    return out;
}

QString ROOT() {
    return path_join(DATA_DIR(), QStringLiteral("liveboost"));
}
QString HISTORY() {
    return path_join(ROOT(), QStringLiteral("history.jsonl"));
}

LiveBoost::LiveBoost(Settings& settings, QObject* parent) : QObject(parent), m_settings(settings) {
    recovered = put_back(unfinished_sessions());
}

QJsonObject LiveBoost::snapshot() const {
    return QJsonObject{{"state", OFF},
                       {"on", false},
                       {"armed", false},
                       {"active", false},
                       {"game", ""},
                       {"exe", ""},
                       {"cover", ""},
                       {"since", QJsonValue()},
                       {"steps", QJsonArray()},
                       {"report", QJsonValue()},
                       {"watch", ""},
                       {"calmed", QJsonArray()},
                       {"ram_freed_mb", 0}};
}

QHash<QString, bool> LiveBoost::profile(const std::optional<Game>& game) const {
    QHash<QString, bool> chosen = defaults();
    const QJsonObject stored = m_settings.object(QStringLiteral("liveboost"));
    overlay(chosen, stored.value(QStringLiteral("global")).toObject());
    if (game) overlay(chosen, stored.value(QStringLiteral("games")).toObject().value(game->key).toObject());
    return chosen;
}

void LiveBoost::disarm() {}

void LiveBoost::stop() {
    disarm();
}

QList<QJsonObject> LiveBoost::history(int limit, const QString& exe) const {
    QList<QJsonObject> rows;
    const auto text = read_text(HISTORY(), true);
    if (!text) return rows;
    const QStringList lines = text->split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend() && rows.size() < limit; ++it) {
        const QByteArray line = it->trimmed().toUtf8();
        if (line.isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError) continue;
        if (!doc.isObject()) {
            if (!exe.isEmpty()) throw std::runtime_error("a history line is not an object");
            continue;
        }
        const QJsonObject row = doc.object();
        if (!exe.isEmpty() &&
            row.value(QStringLiteral("exe")).toString().compare(exe, Qt::CaseInsensitive) != 0)
            continue;
        rows.append(row);
    }
    return rows;
}

QString LiveBoost::recover_sessions(const QStringList& paths) {
    QStringList wanted;
    for (const QString& p : paths)
        wanted << normalised(p);
    QList<UnfinishedSession> found;
    for (const UnfinishedSession& session : unfinished_sessions())
        if (wanted.contains(normalised(session.path))) found.append(session);
    return put_back(found);
}

} // namespace zelto
