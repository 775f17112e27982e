#pragma once
// The application's own knowledge laid over the engine's tweak catalogue when it arrives.
#include <QJsonArray>
#include <QStringList>

namespace zelto::tweaks {

// Adds tier, legacy, tier_word, tier_text and mechanism to every entry and makes every Legacy
// entry opt-in. Changes the catalogue in place and returns it; annotating twice gives the same.
QJsonArray& annotate(QJsonArray& catalog);

// The ids of the Legacy entries the user has not opted in to, in catalogue order. The engine knows
// nothing of tiers, so a Boost passes these as skipped.
QStringList legacy_skip(const QJsonArray& catalog, const QStringList& include);

} // namespace zelto::tweaks
