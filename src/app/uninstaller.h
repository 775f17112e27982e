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

// The path of uninstall_log.jsonl.
QString uninstall_log_path();

// The entries of the log's last `limit` lines, newest first. Never fails: a missing or unreadable
// file gives nothing; a bad line (not UTF-8, not JSON, no time) is skipped and still counts
// towards the limit.
QList<LogEntry> read_log(int limit = 200);

} // namespace zelto
