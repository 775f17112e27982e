#include "app/uninstaller.h"

#include "app/history.h"
#include "app/programs.h"
#include "app/shared.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <chrono>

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
    return path_join(program_data_dir(), "Zelto", "uninstall_log.jsonl");
}

QByteArray log_line(const QString& app_name, const QString& what, const QString& detail) {
    // Microseconds when there are any, as the rest of the engine data writes its times.
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count(), QTimeZone::utc());
    QString time = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micros) time += QStringLiteral(".%1").arg(micros, 6, 10, QChar('0'));
    time += QStringLiteral("+00:00");
    nlohmann::ordered_json line;
    line["time"] = time.toStdString();
    line["app"] = app_name.toStdString();
    line["what"] = what.toStdString();
    line["detail"] = detail.toStdString();
    return QByteArray::fromStdString(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {
QMutex g_log_lock;
}

void append_log_line(const QByteArray& line) {
    QByteArray bytes = line + '\n';
    QMutexLocker hold(&g_log_lock);
    const QString path = uninstall_log_path();
    make_dirs(path_parent(path));
    QFile f(host_path(path));
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append)) return;
    // A line another writer left without its end is ended first, so this line stands alone.
    if (f.size() > 0 && f.seek(f.size() - 1)) {
        char last = 0;
        if (f.read(&last, 1) == 1 && last != '\n') bytes.prepend('\n');
    }
    f.seek(f.size());
    f.write(bytes); // one write of the whole line
}

void log_event(const QString& app_name, const QString& what, const QString& detail) {
    append_log_line(log_line(app_name, what, detail));
}

bool log_ends_with_line(const QByteArray& line) {
    QMutexLocker hold(&g_log_lock);
    QFile f(host_path(uninstall_log_path()));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 tail = std::min<qint64>(f.size(), 64 * 1024);
    f.seek(f.size() - tail);
    const QByteArrayList lines = f.read(tail).split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->trimmed() == line) return true;
    return false;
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
