/*
 * Stamps the verdicts of the tier table onto the engine's catalogue, then works out from those
 * stamps which entries a Boost should leave out. annotate() must run first: legacy_skip() reads
 * the legacy flag it writes and finds nothing in a bare catalogue.
 */
#include "app/tweaks/catalog.h"

#include "app/shared.h"
#include "app/tweaks/tiers.h"

#include <QJsonObject>
#include <QSet>

namespace zelto::tweaks {

QJsonArray& annotate(QJsonArray& catalog) {
    for (qsizetype i = 0; i < catalog.size(); ++i) {
        if (!catalog.at(i).isObject()) continue;
        QJsonObject entry = catalog.at(i).toObject();
        QString id = json_text(entry.value("id"));
        QString tier = tier_of(id);
        bool legacy = tier == "T3";
        entry["tier"] = tier;
        entry["legacy"] = legacy;
        if (legacy) entry["optin"] = true;
        TierText text = TIER_TEXT().value(tier);
        entry["tier_word"] = text.word;
        entry["tier_text"] = text.line;
        entry["mechanism"] = JUDGED().value(id).mechanism;
        // The entry is a copy of the array element, so it has to be stored again or the catalogue
        // stays unchanged.
        catalog[i] = entry;
    }
    return catalog;
}

QStringList legacy_skip(const QJsonArray& catalog, const QStringList& include) {
    const QSet<QString> opted(include.begin(), include.end());
    QStringList out;
    for (const QJsonValue& v : catalog) {
        QJsonObject entry = v.toObject();
        if (entry.value("legacy").toBool() != true) continue;
        QString id = json_text(entry.value("id"));
        if (!opted.contains(id)) out << id;
    }
    return out;
}

} // namespace zelto::tweaks
