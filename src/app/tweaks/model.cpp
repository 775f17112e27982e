/*
 * Joins a catalogue entry with the tier table and the fact sets into one Tweak, then answers
 * questions from that record. build() comes first; verifier() and problems() look at how the
 * tweak's effect can be confirmed, and precheck() decides from the installed games whether it may
 * run.
 */
#include "app/tweaks/model.h"

#include "app/shared.h"
#include "app/tweaks/facts.h"
#include "app/tweaks/tiers.h"

namespace zelto::tweaks {

const QSet<QString>& RIOT_BLOCKED() {
    static const QSet<QString> ids{"p14", "x15"};
    return ids;
}

Tweak build(const QJsonObject& entry) {
    Tweak t;
    t.id = json_text(entry.value("id"));
    t.name = json_text(entry.value("name"));
    t.cat = json_text(entry.value("cat"));
    auto row = JUDGED().constFind(t.id);
    // An id outside the table keeps an empty tier, mechanism and verify, and problems() then
    // reports the missing tier.
    if (row != JUDGED().constEnd()) {
        t.tier = row->tier;
        t.mechanism = row->mechanism;
        t.verify = row->verify;
        t.legacy = row->tier == "T3";
    }
    t.needs_restart = RESTART().contains(t.id);
    t.recorded = RECORDED().contains(t.id);
    // notrack can make a judged tweak one-way as well. Such a record is both, and verifier()
    // answers read-back because it tests recorded first.
    t.one_way = ONE_WAY().contains(t.id) || json_truthy(entry.value("notrack"));
    t.risky = json_truthy(entry.value("risky"));
    return t;
}

QString verifier(const Tweak& tweak) {
    if (tweak.recorded) return QStringLiteral("read-back");
    if (tweak.one_way) return QStringLiteral("checked-at-run");
    return QStringLiteral("none");
}

QStringList problems(const QList<Tweak>& tweaks) {
    QStringList out;
    for (const Tweak& t : tweaks) {
        if (t.tier.isEmpty())
            out << t.id + ": has no tier";
        else if (t.tier == "T4")
            out << t.id + ": is T4 and must not be in the engine";
        if (verifier(t) == "none") out << t.id + ": has no verifier (records nothing and is not one-way)";
        if (t.verify.isEmpty() && (t.tier == "T1" || t.tier == "T2"))
            out << t.id + ": counted, but tiers says nothing about how it is verified";
    }
    return out;
}

std::optional<QString> precheck(const Tweak& tweak, const QList<Game>& installed_games) {
    if (!RIOT_BLOCKED().contains(tweak.id)) return std::nullopt;
    QStringList names;
    for (const Game& g : installed_games) {
        if (!is_riot(g)) continue;
        QString n = g.name.toLower().contains("league") ? QStringLiteral("League of Legends")
                                                        : QStringLiteral("VALORANT");
        // Two League entries give one name. League and VALORANT together give "League of Legends,
        // VALORANT" after the sort, whatever the order of the list.
        if (!names.contains(n)) names << n;
    }
    if (names.isEmpty()) return std::nullopt;
    names.sort();
    return QString(
               "Blocked because %1 is installed. Riot's anti-cheat needs this protection on, and turning it "
               "off can get your account flagged.")
        .arg(names.join(", "));
}

} // namespace zelto::tweaks
