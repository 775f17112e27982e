#include "app/health.h"

#include "app/config.h"
#include "app/diagnostics.h"
#include "app/programs.h"
#include "app/shared.h"
#include "platform/sysstat.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <nlohmann/json.hpp>

namespace zelto {
namespace {

using ordered = nlohmann::ordered_json;

constexpr int SHUTDOWN_TIMEOUT_MS = 20000;
constexpr int REASON_MAX = 200;

QString title_of(const QJsonValue& finding) {
    return json_text(finding.toObject().value(QStringLiteral("title")));
}

// The problems of a list, keyed by title.
QSet<QString> problem_titles(const QJsonArray& findings) {
    QSet<QString> out;
    for (const QJsonValue& v : findings)
        if (is_problem(v.toObject())) out.insert(title_of(v));
    return out;
}

// The problems of `list` whose title is not in `other`, in list order.
QJsonArray problems_not_in(const QJsonArray& list, const QSet<QString>& other) {
    QJsonArray out;
    for (const QJsonValue& v : list)
        if (is_problem(v.toObject()) && !other.contains(title_of(v))) out.append(v);
    return out;
}

// Windows gives its start time as the clock now less the time since the start, so two readings
// of the same boot can differ by a second or more (rounding, clock corrections). A restart lies
// much further apart than this; an unknown boot (0) matches only another unknown one.
constexpr qint64 SAME_BOOT_SECONDS = 10;

bool same_boot(qint64 a, qint64 b) {
    if (a == 0 || b == 0) return a == b;
    return qAbs(a - b) <= SAME_BOOT_SECONDS;
}

qint64 stored_boot(const QJsonObject& data) {
    return qint64(data.value(QStringLiteral("boot")).toDouble(0));
}

} // namespace

QString STORE() {
    return path_join(DIR(), QStringLiteral("health.json"));
}

qint64 boot_time() {
    try {
        return platform::boot_time().value_or(0);
    } catch (...) {
        return 0;
    }
}

void save(const QJsonArray& findings) {
    try {
        ordered doc = ordered::object();
        doc["at"] = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        doc["boot"] = boot_time();
        doc["findings"] =
            ordered::parse(QJsonDocument(findings).toJson(QJsonDocument::Compact).toStdString());
        const std::string text = doc.dump(1, ' ', true);
        (void)write_bytes(STORE(), QByteArray::fromStdString(text), false);
    } catch (...) {
        // Losing the stored result only costs the comparison of the next check.
    }
}

std::optional<QJsonObject> load() {
    const auto doc = read_json(STORE(), true);
    if (!doc || !doc->isObject()) return std::nullopt;
    const QJsonObject data = doc->toObject();
    if (!data.value(QStringLiteral("findings")).isArray()) return std::nullopt;
    return data;
}

HealthDiff compare(const std::optional<QJsonObject>& before, const QJsonArray& after) {
    HealthDiff diff;
    if (!before) return diff;
    const QJsonArray old = before->value(QStringLiteral("findings")).toArray();
    if (old.isEmpty()) return diff;
    diff.fixed = problems_not_in(old, problem_titles(after));
    diff.arrived = problems_not_in(after, problem_titles(old));
    const QJsonValue at = before->value(QStringLiteral("at"));
    if (at.isDouble()) diff.since = at.toDouble();
    diff.across_restart = !same_boot(stored_boot(*before), boot_time());
    return diff;
}

bool rebooted_since(const std::optional<QJsonObject>& data) {
    if (!data || data->isEmpty()) return false;
    return !same_boot(stored_boot(*data), boot_time());
}

QPair<bool, QString> restart_into_firmware() {
    // Restart, into the firmware's setup menu, after 0 seconds. One limit for the whole run.
    const QString program = system_program(QStringLiteral("shutdown.exe"));
    const ToolResult r = run_tool(
        {.program = program,
         .args = {QStringLiteral("/r"), QStringLiteral("/fw"), QStringLiteral("/t"), QStringLiteral("0")},
         .timeout_ms = SHUTDOWN_TIMEOUT_MS});
    if (!r.started || r.timed_out) return {false, r.failure(program, SHUTDOWN_TIMEOUT_MS)};
    if (r.code == 0) return {true, QString()};
    return {false, (ansi_text(r.out) + ansi_text(r.err)).trimmed().left(REASON_MAX)};
}

} // namespace zelto
