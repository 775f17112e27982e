#pragma once
// The logon task: a Task Scheduler task that starts the program hidden in the tray when the
// user signs in to Windows, kept in step with the setting start_with_windows through schtasks.
#include <QString>

namespace zelto {

class Settings;

// The task's name, and the Run value older builds wrote under HKEY_CURRENT_USER.
inline const QString TASK_NAME = QStringLiteral("Zelto");
inline const QString RUN_KEY = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString RUN_NAME = QStringLiteral("Zelto");

// USERDOMAIN\USERNAME, or USERNAME alone without a domain.
QString task_user();
// The task definition (Task Scheduler schema 1.2) for a command, its arguments and the user.
QString task_xml(const QString& command, const QString& arguments, const QString& user);

// True when schtasks /Query finds the task; false on any failure.
bool startup_task_exists();
// Creates (or replaces) or deletes the task on the calling thread; true when Windows ended up
// as asked. Calls from several threads take turns.
bool apply_startup_task(bool enabled);
// Deletes the Run value older builds wrote; every failure is ignored.
void remove_run_key();
// remove_run_key, then the task again while start_with_windows is on (a moved program gets its
// new path).
void sync_startup(const Settings& settings);
// Makes changes of start_with_windows create or delete the task.
void install_startup_task_hook();

} // namespace zelto
