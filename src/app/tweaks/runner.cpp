/*
 * Turns the engine's verify result into one status per tweak and keeps those statuses on disk.
 * judge() comes first; its list feeds to_revert(), which picks the failures, and record(), which
 * writes the file that load() reads back. failed_rows() returns to the same verify result for the
 * details of one tweak. Statuses travel as a list of pairs, which keeps their order where a QHash
 * would not.
 */
#include "app/tweaks/runner.h"

#include "app/config.h"
#include "app/shared.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace zelto::tweaks {

namespace {

using ordered = nlohmann::ordered_json;

// Now in UTC as ISO 8601 with microseconds and an explicit offset.
QString utc_now() {
    using namespace std::chrono;
    long long us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // QDateTime holds milliseconds only, so the microseconds are appended by hand: 1000000042 us
    // gives 1000000 ms for the date and time, and the remainder 42 is padded to .000042.
    QDateTime t = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC);
    return t.toString("yyyy-MM-ddTHH:mm:ss") + QString(".%1+00:00").arg(us % 1000000, 6, 10, QChar('0'));
}

ordered ordered_object(const IdTexts& items) {
    ordered o = ordered::object();
    for (const auto& [id, text] : items)
        o[id.toStdString()] = text.toStdString();
    return o;
}

// QJsonObject sorts its keys, so the object returned by record() loses the list order that the
// file keeps.
QJsonObject plain_object(const IdTexts& items) {
    QJsonObject o;
    for (const auto& [id, text] : items)
        o.insert(id, text);
    return o;
}

bool has_id(const IdTexts& items, const QString& id) {
    return std::any_of(items.begin(), items.end(), [&](const auto& p) { return p.first == id; });
}

} // namespace

const QHash<QString, QString>& STATUS_TEXT() {
    static const QHash<QString, QString> table{
        {"verified", "Verified: every change reads back as set."},
        {"pending", "Set. Works after you restart Windows."},
        {"applied", "Set, but this PC could not read every change back."},
        {"failed", "Did not stick, so Zelto undid it."},
        {"blocked", "Not run on this PC."},
    };
    return table;
}

IdTexts judge(const QJsonObject& verify_result, const QHash<QString, Tweak>& tweaks, bool restart_pending,
              const IdTexts& blocked) {
    IdTexts out;
    for (const auto& item : blocked)
        if (!has_id(out, item.first)) out.append({item.first, QStringLiteral("blocked")});
    for (const QJsonValue& v : verify_result.value("tweaks").toArray()) {
        QJsonObject row = v.toObject();
        QString id = json_text(row.value("id"));
        // The first status wins: a tweak already listed as blocked stays blocked even when a row
        // says failed.
        if (id.isEmpty() || has_id(out, id)) continue;
        QString verdict = row.value("verdict").toString();
        QString status;
        if (verdict == "failed") {
            status = "failed";
        } else if (verdict == "verified") {
            auto t = tweaks.constFind(id);
            // With a restart pending, a verified p2 becomes pending because build() set
            // needs_restart; an id missing from tweaks stays verified.
            bool waits = t != tweaks.constEnd() && t->needs_restart && restart_pending;
            status = waits ? "pending" : "verified";
        } else if (verdict == "already") {
            // Unlike verified, this verdict does not wait for a restart, even for a tweak in
            // RESTART().
            status = "verified";
        } else if (verdict == "unchecked") {
            status = "applied";
        } else {
            continue; // a verdict we do not know gives nothing; a later row may
        }
        out.append({id, status});
    }
    return out;
}

QStringList to_revert(const IdTexts& statuses) {
    QStringList ids;
    for (const auto& [id, status] : statuses)
        if (status == "failed") ids << id;
    // Character order puts p10 before p2.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QStringList failed_rows(const QJsonObject& verify_result, const QString& tweak_id) {
    static const QSet<QString> not_stuck{"undone", "changed", "gone"};
    for (const QJsonValue& v : verify_result.value("tweaks").toArray()) {
        QJsonObject row = v.toObject();
        if (json_text(row.value("id")) != tweak_id) continue;
        QStringList out;
        for (const QJsonValue& c : row.value("rows").toArray()) {
            QJsonObject change = c.toObject();
            if (not_stuck.contains(change.value("state").toString())) out << json_text(change.value("desc"));
        }
        // Only the first row with this id counts, even when none of its changes qualifies and the
        // list is empty.
        return out;
    }
    return {};
}

QString status_path() {
    return path_join(DIR(), "tweak-status.json");
}

QJsonObject record(const QString& path, const IdTexts& statuses, const IdTexts& reasons) {
    QString when = utc_now();
    ordered doc = ordered::object();
    doc["when"] = when.toStdString();
    doc["statuses"] = ordered_object(statuses);
    doc["reasons"] = ordered_object(reasons);
    // One space of indent, with non-ASCII characters escaped, so the file is plain ASCII.
    std::string text = doc.dump(1, ' ', true);
    write_bytes(path, QByteArray::fromStdString(text), true); // a failure only costs the chips
    return QJsonObject{
        {"when", when}, {"statuses", plain_object(statuses)}, {"reasons", plain_object(reasons)}};
}

QJsonObject load(const QString& path) {
    auto doc = read_json(path, false);
    return doc && doc->isObject() ? doc->toObject() : QJsonObject();
}

} // namespace zelto::tweaks
