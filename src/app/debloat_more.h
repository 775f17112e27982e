#pragma once
// What starts or runs by itself (every autostart Task Manager counts, background permissions of
// packaged apps, the PC-maker suite a program belongs to) and the change entries that switch
// them through the engine. The readers block; the entry builders are plain functions.
#include "app/programs.h"
#include "engine.h"
#include "platform/registry.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace zelto {

// Processes running from one program.
struct Running {
    int count = 0;
    qint64 ram = 0; // summed working set, bytes
};

// One autostart from a Run key, a Startup folder or a logon task.
struct AutoStart {
    QString key; // "run:<run key path>|<name>", "folder:<file>" or "task:<task path>"
    QString name;
    QString command;
    QString exe;
    QString source; // "Run key", "Startup folder", "Startup folder (all users)", "Scheduled task"
    bool enabled = true;
    QString publisher;
    QString approved;  // provider path of the approval key (Run-key and folder rows)
    QString task_path; // task rows
    std::optional<Running> running;
    qint64 ram = 0;

    // Never offered a switch and never taken by the complete debloat.
    bool is_protected() const;
    QString impact() const;
};

// The protect pattern over an autostart's name and program path.
extern const QString KEEP;

struct StartupFolder {
    QString source;
    // The folder is sub under the user's APPDATA, or for all users under the system's ProgramData
    // folder (asked of the system, never of a variable).
    bool all_users = false;
    QString sub;
    platform::RegHive hive;
    QString approval;
    QString approved_path;
};
extern const QList<StartupFolder> _STARTUP_FOLDERS;

struct OemSuite {
    QString pattern;
    QString label;
    QString sentence;
};
extern const QList<OemSuite> OEM_SUITES;

// Under HKEY_CURRENT_USER: one subkey per packaged-app family.
extern const QString BACKGROUND_KEY;

struct BackgroundApp {
    QString family;
    bool allowed = true;
};

// Every autostart: enabled first, then by name; the signer lookup only with with_publishers.
QList<AutoStart> read_autostarts(bool with_publishers = true);
// Background permissions of packaged apps, by family name.
QList<BackgroundApp> background_apps();
// The label (empty when none) and sentence of the first PC-maker suite named in name.
std::pair<QString, QString> oem_warning(const QString& name);

ChangeEntry startup_entry(const AutoStart& row, bool enable);
ChangeEntry service_entry(const QString& name, const QString& startup, const QString& what);
ChangeEntry task_entry(const QString& path, bool enable, const QString& what);
ChangeEntry background_entry(const QString& family, bool allow);

// One Windows PowerShell script's JSON output as a list; empty on any failure. The script is the
// program's own text; outside values go in the run's values or data, never into the text.
// Standard output is read alone, as UTF-8.
QJsonArray _ps_json(const QString& script, int timeout_s = 60);
QJsonArray _ps_json(PsRun run, int timeout_s);
// PowerShell output as a list: null or nothing gives none, an array itself, else one value.
QJsonArray _parse_ps_json(const QByteArray& output);
// The rows of the logon-task query's objects (those without a path left out).
QList<AutoStart> _task_rows(const QJsonArray& objects);
// Who signed each program (normalised path -> signer, else company name); first 80 files only.
QHash<QString, QString> _signers(const QStringList& paths);
// The files _signers asks about: distinct, non-empty, existing, at most 80.
QStringList _signer_paths(const QStringList& paths);
// Lower-case program path -> its running processes.
QHash<QString, Running> _running_by_exe();
QString _shortcut_target(const QString& path);
// A path as the signer table keys it: lower case, forward slashes as backslashes.
QString _norm_path(const QString& path);

} // namespace zelto
