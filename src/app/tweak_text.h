#pragma once
// The plain words the Tweaks page shows: one sentence per tweak, impact as bars, category labels.
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace zelto {

// Tweak id to one plain sentence for the user.
const QHash<QString, QString>& SUMMARY();
// Impact level (2 to 5) to its word.
const QHash<int, QString>& IMPACT_WORDS();
// The six categories in display order.
const QStringList& CATEGORY_ORDER();
// Category to its display label.
const QHash<QString, QString>& CATEGORY_LABEL();

// The label of a category; an unknown category is returned as it is.
QString category_label(const QString& cat);
// The sentence of an entry's id, else its engine description trimmed, else empty.
QString summary(const QJsonObject& entry);
// 2 to 5 bars: marginal tweaks 2, otherwise the engine's impact read one step up.
int impact_level(const QJsonObject& entry);

} // namespace zelto
