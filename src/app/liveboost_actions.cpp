#include "app/liveboost_actions.h"

#include <QSet>

namespace zelto {

const QList<ActionEntry>& ACTIONS() {
    static const QList<ActionEntry> table{
        {"cpu_priority", true}, {"cpu_throttle", true}, {"cpu_sets", false}, {"bg_close", true},
        {"bg_pause", true},     {"power_plan", true},   {"timer", false},    {"input_winkey", true},
        {"input_sticky", true}, {"sys_dnd", true},      {"sys_look", true},  {"sys_gpu", true},
        {"sys_standby", false}, {"net_qos", true},
    };
    return table;
}

const QHash<QString, ActionEntry>& BY_ID() {
    static const QHash<QString, ActionEntry> table = [] {
        QHash<QString, ActionEntry> t;
        for (const ActionEntry& a : ACTIONS())
            t.insert(a.id, a);
        return t;
    }();
    return table;
}

const QStringList& MODE_ORDER() {
    static const QStringList order{"light", "balanced", "max"};
    return order;
}

const QMap<QString, Mode>& MODES() {
    static const QMap<QString, Mode> table = [] {
        QStringList balanced, max;
        for (const ActionEntry& a : ACTIONS()) {
            max << a.id;
            if (a.default_on) balanced << a.id;
        }
        QMap<QString, Mode> t;
        t.insert("light", {"light",
                           "Light",
                           "Priority, full power and quiet notifications. Nothing is closed or paused.",
                           {"cpu_priority", "cpu_throttle", "power_plan", "input_sticky", "sys_dnd",
                            "sys_look", "sys_gpu", "net_qos"}});
        t.insert("balanced",
                 {"balanced", "Balanced",
                  "Light, plus pausing heavy apps, Windows Update and Search while you play. Recommended.",
                  balanced});
        t.insert("max",
                 {"max", "Max",
                  "Everything, including the timer and the game's own cores. More heat and power while you "
                  "play.",
                  max});
        return t;
    }();
    return table;
}

QHash<QString, bool> defaults() {
    QHash<QString, bool> out;
    for (const ActionEntry& a : ACTIONS())
        out.insert(a.id, a.default_on);
    return out;
}

QString mode_of(const QHash<QString, bool>& chosen) {
    QSet<QString> on;
    for (const ActionEntry& a : ACTIONS())
        if (chosen.value(a.id, a.default_on)) on.insert(a.id);
    for (const QString& key : MODE_ORDER()) {
        const QStringList& ids = MODES()[key].ids;
        if (QSet<QString>(ids.begin(), ids.end()) == on) return key;
    }
    return QStringLiteral("custom");
}

} // namespace zelto
