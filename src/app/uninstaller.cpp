#include "app/uninstaller.h"

#include "app/history.h"
#include "app/shared.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTimeZone>

namespace zelto {
namespace {

QString field_text(const QJsonObject& o, const char* key) {
    QJsonValue v = o.value(key);
    if (v.isString()) return v.toString();
    if (v.isUndefined() || v.isNull()) return QString();
    return v.toVariant().toString();
}

} // namespace

QString uninstall_log_path() {
    return path_join(DATA_DIR(), "uninstall_log.jsonl");
}

QList<LogEntry> read_log(int limit) {
    if (limit <= 0) return {};
    auto bytes = read_bytes(uninstall_log_path());
    if (!bytes) return {};
    QByteArrayList lines = bytes->split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the final line end
    if (lines.size() > limit) lines = lines.mid(lines.size() - limit);
    QList<LogEntry> out;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QByteArray line = *it;
        if (line.endsWith('\r')) line.chop(1);
        // Each line stands alone: one that is not UTF-8 (a torn write, a foreign editor) or that
        // begins with a byte-order mark is skipped, and the rest of the log still reads.
        if (line.startsWith("\xEF\xBB\xBF")) continue;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)utf8(line);
        if (utf8.hasError()) continue;
        QJsonParseError err;
        auto doc = QJsonDocument::fromJson(line, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) continue;
        QJsonObject o = doc.object();
        if (!o.value("time").isString()) continue;
        auto time = parse_time(o.value("time").toString());
        if (!time) continue;
        LogEntry e;
        // The log is written in UTC with its offset; a line without one is read as UTC.
        e.time = time->timeSpec() == Qt::LocalTime ? QDateTime(time->date(), time->time(), QTimeZone::utc())
                                                   : *time;
        e.app = field_text(o, "app");
        e.what = field_text(o, "what");
        e.detail = field_text(o, "detail");
        out << e;
    }
    return out;
}

} // namespace zelto
