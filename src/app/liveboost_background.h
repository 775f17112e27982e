#pragma once
// The Live Boost actions on what runs beside the game: heavy vendor suites paused or closed,
// Windows Update, Search, Delivery Optimization and OneDrive paused, and the overlays and busy
// programs named (changing nothing).
#include "app/liveboost_actions.h"

#include <QStringList>

namespace zelto {

// The suites whose programs are paused rather than closed.
extern const QStringList SUSPEND_OK;
// The services paused for the session, in order.
extern const QStringList PAUSE_SERVICES;
inline const QString ONEDRIVE = QStringLiteral("onedrive.exe");
// Seconds after the apply when the one busy-program sample falls due.
inline constexpr double SAMPLE_AFTER = 20.0;

class CloseBackground : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

class PauseServices : public Action {
public:
    using Action::Action;
    QString detect(Session& session) override;
    Step apply(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
    // The start type as the undo record keeps it: "automatic", "delayed-auto", "manual",
    // "disabled" or another word; empty when the service cannot be read.
    static QString start_type(const QString& name);
    // The value after "start=" that puts a recorded start type back.
    static QString start_flag(const QString& recorded);
    // Why a command refused: its last line that is not blank, cut to 120 characters.
    static QString why(const QString& output);
};

class LookAround : public Action {
public:
    using Action::Action;
    Step apply(Session& session) override;
    std::optional<Step> tick(Session& session) override;
    Step revert(Session& session, const QJsonObject& record) override;
};

} // namespace zelto
