#pragma once
// Tweak statuses after a Boost: judged from the engine's verify result and kept in
// tweak-status.json for the Tweaks page and the next start.
#include "app/tweaks/model.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zelto::tweaks {

// Tweak id to a text (a status, a reason), in the order the entries were given.
using IdTexts = QList<QPair<QString, QString>>;

// Status to the explanation the Tweaks page shows on the status chip.
const QHash<QString, QString>& STATUS_TEXT();

// One status per tweak the verify result or the blocked list names: the blocked ids first, then the
// others in the order their status was given. verify_result is the verify action's result event
// (empty when there was none); blocked maps ids to the reason they were not run.
IdTexts judge(const QJsonObject& verify_result, const QHash<QString, Tweak>& tweaks, bool restart_pending,
              const IdTexts& blocked = {});
// The ids whose status is failed, sorted by character code.
QStringList to_revert(const IdTexts& statuses);
// What did not stick for one tweak: the desc of each change that reads undone, changed or gone.
QStringList failed_rows(const QJsonObject& verify_result, const QString& tweak_id);

// tweak-status.json in the app data folder.
QString status_path();
// Replaces the status file whole (through a temporary file) and returns what it wrote, also when
// the write failed: a lost file only means the chips are missing until the next Boost.
QJsonObject record(const QString& path, const IdTexts& statuses, const IdTexts& reasons = {});
// The status file's object, or an empty object when it is missing, unreadable or not an object.
QJsonObject load(const QString& path);

} // namespace zelto::tweaks
