/*
 * Fixed id sets for restarts and for changes that cannot be undone, plus a recorded set derived
 * from the tier table, so a newly judged tweak counts as recorded unless ONE_WAY() lists it.
 */
#include "app/tweaks/facts.h"

#include "app/tweaks/tiers.h"

namespace zelto::tweaks {

const QSet<QString>& RESTART() {
    static const QSet<QString> ids{"d13", "i2",  "n1",  "p2",  "p5",  "p11", "p12", "p14", "p22",
                                   "p26", "p27", "p30", "p39", "x7",  "x8",  "x9",  "x15", "x18",
                                   "x28", "x30", "x32", "x34", "x37", "x40", "x43"};
    return ids;
}

const QSet<QString>& ONE_WAY() {
    static const QSet<QString> ids{"d4", "d9", "d10", "x22", "x26", "x37"};
    return ids;
}

const QSet<QString>& RECORDED() {
    // Everything the engine offers records its changes, except what cannot be put back anyway.
    static const QSet<QString> ids = [] {
        QSet<QString> s;
        // p2 is judged and not one-way, so it goes in; d4 is in ONE_WAY(), so it stays out.
        for (auto it = JUDGED().constBegin(); it != JUDGED().constEnd(); ++it)
            if (!ONE_WAY().contains(it.key())) s.insert(it.key());
        return s;
    }();
    return ids;
}

} // namespace zelto::tweaks
