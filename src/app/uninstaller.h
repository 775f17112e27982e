#pragma once
// The uninstaller's services. The uninstall log: one JSON line per uninstall, forced uninstall,
// Store removal, failed uninstall and restore, in uninstall_log.jsonl of the engine data folder.
#include <QDateTime>
#include <QList>
#include <QString>

namespace zelto {

// One line of the uninstall log.
struct LogEntry {
    QDateTime time; // always with its offset from UTC
    QString app;
    QString what; // uninstalled, forced, restored, failed or store
    QString detail;
};

// The path of uninstall_log.jsonl, in the engine data folder under Windows' own ProgramData.
QString uninstall_log_path();

// Appends one line to the log: what is "uninstalled", "forced", "store", "failed" or "restored".
// Lines are written whole, one at a time, also from several threads; a file that does not end in
// a line end gets one first. Never fails: a line that cannot be written is lost.
void log_event(const QString& app_name, const QString& what, const QString& detail = {});
// The same in two steps, for a writer that must know whether its line landed: the line (stamped
// now, without its line end), and its append.
QByteArray log_line(const QString& app_name, const QString& what, const QString& detail);
void append_log_line(const QByteArray& line);
// Whether one of the log's last lines is exactly this one.
bool log_ends_with_line(const QByteArray& line);

// The entries of the log's last `limit` lines, newest first. Never fails: a missing or unreadable
// file gives nothing; a bad line (not UTF-8, not JSON, no time) is skipped and still counts
// towards the limit.
QList<LogEntry> read_log(int limit = 200);

} // namespace zelto
