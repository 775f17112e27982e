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
    // A leading byte-order mark is kept, so that the line it begins is skipped like any other.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(*bytes);
    if (utf8.hasError()) return {};
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the final line end
    if (lines.size() > limit) lines = lines.mid(lines.size() - limit);
    QList<LogEntry> out;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = *it;
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith(QChar(0xFEFF))) continue;
        QJsonParseError err;
        auto doc = QJsonDocument::fromJson(line.toUtf8(), &err);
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
