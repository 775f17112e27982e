#pragma once
// How well the effect of each tweak is established, with one line on what it changes and one on
// how its result is confirmed. Fixed data: no files, no threads.
#include <QHash>
#include <QString>
#include <QStringList>

namespace zelto::tweaks {

struct Tier {
    QString tier;      // "T1" Measured, "T2" Documented, "T3" Legacy, "T4" kept out of the engine
    QString mechanism; // what the tweak changes, shown on the Tweaks page
    QString verify;    // how the change is confirmed; a T1 or T2 tweak must have one
};

struct TierText {
    QString word;
    QString line;
};

inline constexpr char LEGACY_NOTE[] = "No measurable effect in our testing. Kept for users who want it.";

// The harmful tweaks that were taken out of the engine; they have no row in JUDGED.
const QStringList& REMOVED_IDS();
// Tweak id to its tier row, for every tweak the engine may offer.
const QHash<QString, Tier>& JUDGED();
// Tier code to its word and explanation line.
const QHash<QString, TierText>& TIER_TEXT();

// The tier code of a tweak id; empty when the id has no row.
QString tier_of(const QString& tweak_id);

} // namespace zelto::tweaks
