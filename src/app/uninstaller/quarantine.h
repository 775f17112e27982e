#pragma once
// The quarantine: where the uninstaller puts what an app left behind. Nothing is deleted at an
// uninstall: each chosen folder and shortcut is moved out of the way on its own drive, each
// registry key and service is exported before it is removed, each scheduled task is saved as XML
// before it is removed, and one record per app (its own folder with manifest.json, files and reg)
// says where each went, so all of it can be put back. A record goes for good only when the user
// deletes it or it is older than the setting quarantine_days.
//
// The manifest is written ahead: it lists every planned item before the first move and is
// rewritten after each item, by a quarantine and by a restore alike, so a crash at any moment
// leaves every item either at its place or in a record that lists it; recover_unfinished finishes
// or rolls back what an interrupted run left at the next start. Everything here blocks: call it
// on a worker thread.
#include "app/uninstaller.h"
#include "app/uninstaller/inventory.h"
#include "app/uninstaller/leftovers.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace zelto {

// %ProgramData%\Zelto (Windows' own ProgramData, never a variable a user can set), its Quarantine.
QString engine_data_dir();
QString quarantine_dir();

// Moves, exports or saves each item into a new record for app and returns the record (without
// _dir). how is "uninstall", "forced" or "store". A failure of one item is written in its entry;
// a record folder or manifest that cannot be written throws std::runtime_error.
QJsonObject quarantine(const App& app, const QList<Leftover>& items,
                       const QString& how = QStringLiteral("uninstall"));

// Every valid record that is not restored, newest first, each with _dir (its folder). Never fails.
QList<QJsonObject> records();

struct RestoreOutcome {
    int restored = 0;
    QStringList failures; // "<original>: <why>", one per item that could not be put back
};
// Puts back every stored item of the record not yet put back, newest move first, and logs a
// "restored" line. Only a manifest that cannot be rewritten throws std::runtime_error.
RestoreOutcome restore(const QJsonObject& record);

// Removes the record and everything it stored, for good. Nothing outside the record is ever
// touched; what cannot be removed stays. Never fails.
void delete_record(const QJsonObject& record);

// Deletes every listed record older than days days (nothing for 0 or fewer); how many went.
int purge_expired(int days = 14);

// Finishes or rolls back the records an interrupted quarantine or restore left, and removes the
// empty folder of one that never got its manifest; how many it dealt with.
int recover_unfinished();

// The kept days a stored setting means, the one rule for the purge and every sentence that names
// them: the stored whole number of days; 0, a missing value or anything else that is no positive
// number reads as 14.
int quarantine_days_of(const QJsonValue& value);

// What the program does once at every start, on a worker thread of its own that nothing waits
// for: recover_unfinished, then purge_expired with the kept days of the setting.
void start_quarantine_upkeep(const QJsonValue& quarantine_days);

// A test's view of each step as it is done ("quarantine:moved:2", "restore:written:0" ...), to stop
// a run at any one of them.
void set_quarantine_step_hook(std::function<void(const QString& step)> hook);

// The detail of an uninstalled, forced or store line: "{moved} leftover(s) moved to quarantine",
// then ", {failed} couldn't be moved"; empty when both are 0.
QString moved_detail(int moved, int failed);

} // namespace zelto
