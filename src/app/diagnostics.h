#pragma once
// Pure functions over the findings of a health check: which are problems, how many checks look
// right, the problems per area and the one-sentence headline. A finding is a JSON object whose
// every field is optional.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zelto {

// The severities that count as problems.
const QStringList& PROBLEM();

// One area of the check: its key in a finding's `area` and its words.
struct Area {
    QString key;
    QString words;
};
// The areas in display order; findings of any other area count under OTHER_AREA, last.
const QList<Area>& AREAS();
inline const QString OTHER_AREA = QStringLiteral("Other");

// The problems and checks of one area.
struct AreaCount {
    QString words;
    int problems = 0;
    int checks = 0;
};

bool is_problem(const QJsonObject& finding);
// Critical 0, High 1, Medium 2, everything else 3.
int severity_rank(const QJsonObject& finding);
// (fine, checks): the findings with a title, and how many of those are not problems.
QPair<int, int> readiness(const QJsonArray& findings);
QList<AreaCount> by_area(const QJsonArray& findings);
QString headline(const QJsonArray& findings);

} // namespace zelto
