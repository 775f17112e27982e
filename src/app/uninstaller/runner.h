#pragma once
// Removing one app of the inventory. A desktop app is removed by its own uninstaller, never by
// deleting its files: the uninstaller keeps its window and runs in a job object, so the wait covers
// everything it starts; one that takes too long is left running, never ended. A Store app is
// removed as a package through PowerShell. Whether the app is gone is judged by Windows' own
// record of it. Every call blocks for as long as the uninstaller runs: call it on a worker thread.
#include "app/uninstaller/inventory.h"

#include <QString>
#include <functional>

namespace zelto {

struct UninstallResult {
    bool ok = false;        // the app is no longer installed
    bool gone = false;      // the same as ok
    bool timed_out = false; // the wait or the removal reached its limit
    QString message;        // the sentence for the user
};

// Removes app. quiet asks for the quiet command where the app offers one; all_users removes a Store
// app for every account and from the image for new accounts; on_status gets the progress lines on
// the calling thread; timeout and still_after are in seconds. A Store removal whose PowerShell
// cannot start throws std::runtime_error, for the caller's worker to report.
UninstallResult uninstall(const App& app, bool quiet = false, bool all_users = false,
                          const std::function<void(const QString&)>& on_status = {}, double timeout = 1200,
                          double still_after = 60);

// The command line that would run: empty for a Store app; the quiet command when asked for and
// offered; Windows Installer's /x with the product code for an MSI app; else the app's own.
QString _command(const App& app, bool quiet);

// The app's Uninstall subkey can be opened for reading.
bool _key_exists(const App& app);
// Whether it is there, not there, or cannot be opened (which never counts as removed).
platform::KeyState _key_state(const App& app);

// Windows Installer's note on an exit code of an MSI app; empty for 0 and for codes it has none for.
QString _msi_note(quint32 code);

// The Windows Installer program, System32\msiexec.exe.
QString msiexec_exe();

// A Store package's full name or name as it may reach PowerShell: letters, digits, ".", "_", "~"
// and "-" only, at least one.
bool _package_ok(const QString& name);

} // namespace zelto
