#include "app/liveboost.h"

#include "app/config.h"
#include "app/history.h"
#include "app/liveboost_actions.h"
#include "app/shared.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

namespace zelto {

namespace {

void overlay(QHash<QString, bool>& chosen, const QJsonObject& choices) {
    for (auto it = choices.begin(); it != choices.end(); ++it)
        if (it.value().isBool() && BY_ID().contains(it.key())) chosen[it.key()] = it.value().toBool();
}

} // namespace

QString ROOT() { return path_join(DATA_DIR(), QStringLiteral("liveboost")); }
QString HISTORY() { return path_join(ROOT(), QStringLiteral("history.jsonl")); }

LiveBoost::LiveBoost(Settings& settings, QObject* parent) : QObject(parent), m_settings(settings) {}

QJsonObject LiveBoost::snapshot() const {
    return QJsonObject{{"state", OFF},        {"on", false},    {"armed", false},     {"active", false},
                       {"game", ""},          {"exe", ""},      {"cover", ""},        {"since", QJsonValue()},
                       {"steps", QJsonArray()}, {"report", QJsonValue()}, {"watch", ""}, {"calmed", QJsonArray()},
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

void LiveBoost::stop() { disarm(); }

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
        if (!exe.isEmpty() && row.value(QStringLiteral("exe")).toString().compare(exe, Qt::CaseInsensitive) != 0)
            continue;
        rows.append(row);
    }
    return rows;
}

QString LiveBoost::recover_sessions(const QStringList&) { return {}; }

} // namespace zelto
