#pragma once
// The Live Boost actions as the rest of the program knows them: their ids in run order, whether each
// is on where no choice is stored, and the three modes.
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace zelto {

struct ActionEntry {
    QString id;
    bool default_on = true; // on where no choice is stored
};

// A named set of actions the user can pick at once.
struct Mode {
    QString key;
    QString name;
    QString line;
    QStringList ids;
};

// The fourteen actions in run order.
const QList<ActionEntry>& ACTIONS();
// The same actions by id.
const QHash<QString, ActionEntry>& BY_ID();
// light, balanced and max, by key; MODE_ORDER is the order they are compared and offered in.
const QMap<QString, Mode>& MODES();
const QStringList& MODE_ORDER();

// Action id to its default, for all fourteen.
QHash<QString, bool> defaults();
// The first mode whose actions are exactly the ones switched on (a missing id counts as its default;
// unknown ids are ignored), else "custom".
QString mode_of(const QHash<QString, bool>& chosen);

} // namespace zelto
