#pragma once
// The application's record of one tweak, the rules every tweak is held to, and the pre-check that
// says whether a tweak may run on this PC.
#include "app/games.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelto::tweaks {

struct Tweak {
    QString id;
    QString name;
    QString cat;
    QString tier;
    QString mechanism;
    QString verify;
    bool needs_restart = false;
    bool recorded = false;
    bool one_way = false;
    bool legacy = false;
    bool risky = false;
};

// Tweaks that may not run while a Riot game is installed: its anti-cheat needs their protection.
const QSet<QString>& RIOT_BLOCKED();

// The record of one catalogue entry (annotated or not), joined with the tier table and the facts.
Tweak build(const QJsonObject& entry);
// "read-back", "checked-at-run" or "none".
QString verifier(const Tweak& tweak);
// Every breach of the rules, as readable lines in record order; empty when all is well.
QStringList problems(const QList<Tweak>& tweaks);
// Nothing when the tweak may run here, else why it is blocked.
std::optional<QString> precheck(const Tweak& tweak, const QList<Game>& installed_games = {});

} // namespace zelto::tweaks
