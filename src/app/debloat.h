#pragma once
// The background-program finder: which known vendor suites run on this PC or start with it, and
// closing them (asked first, ended by force after a grace). Nothing outside the vendor table is
// ever offered, and the never-touch list is checked on top of it. Blocking calls: worker threads.
#include "platform/registry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zelto {

// One known suite.
struct Vendor {
    QString what; // display name, unique in the table
    bool heavy = false;
    QString proc;    // matched case-insensitively at the start of a process's base name
    QString startup; // searched case-insensitively in an autostart's name + " " + command
    QString note;    // what closing it costs the user; empty when nothing
};

// The suites, heavy ones first; the order breaks ties (the first matching row wins).
extern const QList<Vendor> VENDORS;
// The never-touch pattern over base names, and the prefixes it is made of.
extern const QStringList NEVER_PREFIXES;
extern const QString NEVER;
// Run-key autostarts this finds are never offered.
extern const QString KEEP_STARTUP;
// The chips the Programs tab shows after "Never touched:".
extern const QStringList PROTECTED_LABELS;

struct RunKey {
    platform::RegHive hive;
    QString key;
    QString run_path; // the registry-provider path of the Run key
    QString approval; // the key of Task Manager's on/off flags, same hive
    QString approved_path;
};
// The three Run keys in reading order: the user's, the 64-bit machine's, the 32-bit machine's.
extern const QList<RunKey> RUN_KEYS;

// A process name without a final ".exe" (any case).
QString base_name(const QString& name);
// Whether a base name begins with a never-touch prefix.
bool never_touch(const QString& base);
// The first suite whose process pattern matches the base name; -1 when none.
int vendor_of_process(const QString& base);

// One matched process as the scan saw it (not a live handle).
struct Proc {
    qint64 pid = 0;
    QString name;           // base name
    QString exe;            // full program path (Windows form); empty when unreadable
    qint64 rss = 0;         // working set in bytes
    double cpu = 0;         // share of the whole machine's processor time, percent
    double create_time = 0; // seconds since the epoch; 0 when unknown
};

// One value of a Run key.
struct StartupEntry {
    QString name;
    QString command;
    QString exe;
    QString run_path;
    QString approved_path;
    bool enabled = true;
};

// One suite found on this PC.
struct Finding {
    Vendor vendor;
    QList<Proc> procs;
    QList<StartupEntry> startup;

    qint64 ram() const;
    double cpu() const;
    bool running() const { return !procs.isEmpty(); }
    QList<StartupEntry> startup_enabled() const;
};

// What closing returns.
struct CloseSummary {
    int asked = 0;
    int forced = 0;
    QStringList failed; // "pid: error" of processes that could not be ended by force
    QStringList left;   // base names of targets still running at the end, sorted
    int total = 0;
};

// The suites running or starting with Windows now, leaving out processes named in exclude_names
// (with or without ".exe", any case). Blocks for about a second.
QList<Finding> scan(const QStringList& exclude_names = {});
// Asks the findings' processes to close, ends those still there after grace seconds. Each is
// opened once when its start time is checked and ended through that handle; a record without a
// start time is asked, never ended by force. A process that no longer runs under the recorded name,
// or whose name is on the never-touch list, is left alone.
CloseSummary close_programs(const QList<Finding>& findings, double grace = 5);
// The values of the three Run keys, in key order.
QList<StartupEntry> read_startup();

// Task Manager's approval flag of an autostart: off only for binary data whose first byte is odd.
bool _approved_enabled(platform::RegHive hive, const QString& key, const QString& name);
// The program out of a command line, environment references expanded.
QString _exe_of(const QString& command);
// Posts a close request to the windows of the processes.
void _ask_to_close(const QList<qint64>& pids);

} // namespace zelto
