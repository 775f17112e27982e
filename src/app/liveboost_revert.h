#pragma once
// Putting back one journalled Live Boost change from its undo record alone, the way crash recovery
// needs it: the session that made the change is gone, only the record is left.
#include <QJsonObject>
#include <QString>

namespace zelto {

// The result of one put-back.
struct Step {
    QString action;
    bool ok = false;
    bool skipped = false;
    QString text;
    QString detail;

    QString kind() const {
        return skipped ? QStringLiteral("skipped") : ok ? QStringLiteral("ok") : QStringLiteral("failed");
    }
};

// Puts back one change of the action with this id from its undo record. Throws
// std::runtime_error when the action cannot put its changes back in this build, or when a write
// fails.
Step revert_change(const QString& action_id, const QJsonObject& record);

} // namespace zelto
