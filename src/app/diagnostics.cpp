/*
 * Sorts findings by severity and area and sums them up for display, with two constant tables as
 * its only state. is_problem() is the test the counts rest on: readiness() and by_area() use it,
 * and headline() words what readiness() returns. Fields are read through json_text(), and a
 * finding with an unlisted or absent severity counts as fine.
 */
#include "app/diagnostics.h"

#include "app/shared.h"

namespace zelto {
namespace {

QString severity_of(const QJsonObject& finding) {
    return json_text(finding.value(QStringLiteral("severity")));
}

QString title_of(const QJsonObject& finding) {
    return json_text(finding.value(QStringLiteral("title")));
}

} // namespace

const QStringList& PROBLEM() {
    // The order is also the ranking, because severity_rank() returns the position in this list.
    static const QStringList set{QStringLiteral("Critical"), QStringLiteral("High"),
                                 QStringLiteral("Medium")};
    return set;
}

const QList<Area>& AREAS() {
    static const QList<Area> table{
        {"memory", "Memory"},     {"display", "Monitor and cable"},
        {"gpu", "Graphics card"}, {"power", "Power and heat"},
        {"storage", "Storage"},   {"windows", "Windows"},
        {"bios", "BIOS"},         {"game", "Game settings"},
        {"network", "Network"},   {"background", "Background apps"},
    };
    return table;
}

bool is_problem(const QJsonObject& finding) {
    return PROBLEM().contains(severity_of(finding));
}

int severity_rank(const QJsonObject& finding) {
    const int i = PROBLEM().indexOf(severity_of(finding));
    return i < 0 ? 3 : i;
}

QPair<int, int> readiness(const QJsonArray& findings) {
    int fine = 0, checks = 0;
    for (const QJsonValue& v : findings) {
        const QJsonObject f = v.toObject();
        // A finding without a title is no check at all. Five findings, one of them untitled and
        // one titled High, give (3, 4).
        if (title_of(f).isEmpty()) continue;
        ++checks;
        if (!is_problem(f)) ++fine;
    }
    return {fine, checks};
}

QList<AreaCount> by_area(const QJsonArray& findings) {
    QList<AreaCount> counts;
    for (const Area& a : AREAS())
        counts.append({a.words, 0, 0});
    // Must come last: its index equals AREAS().size(), the value a finding keeps below when no
    // area matches.
    counts.append({OTHER_AREA, 0, 0});
    for (const QJsonValue& v : findings) {
        const QJsonObject f = v.toObject();
        const QString key = json_text(f.value(QStringLiteral("area")));
        qsizetype at = AREAS().size();
        for (qsizetype i = 0; i < AREAS().size(); ++i)
            if (!key.isEmpty() && AREAS()[i].key == key) at = i;
        ++counts[at].checks;
        if (is_problem(f)) ++counts[at].problems;
    }
    QList<AreaCount> out;
    // Areas without a finding are dropped; the rest keep the table's order.
    for (const AreaCount& c : counts)
        if (c.checks) out.append(c);
    return out;
}

QString headline(const QJsonArray& findings) {
    const auto [fine, total] = readiness(findings);
    // Tested first, since 0 of 0 would otherwise pass for "all checks look right".
    if (total == 0) return QStringLiteral("Nothing checked yet.");
    if (fine == total)
        return QStringLiteral(
                   "All %1 checks look right. What is left to gain is in the tweaks and your game settings.")
            .arg(total);
    // With 8 of 10 fine, this says that 2 can cost frames.
    QString text = QStringLiteral("%1 of %2 checks look right. %3 can cost you frames.")
                       .arg(fine)
                       .arg(total)
                       .arg(total - fine);
    // Names the first titled Critical finding in the order given. High and Medium ones add no such
    // sentence.
    for (const QJsonValue& v : findings) {
        const QJsonObject f = v.toObject();
        if (severity_of(f) == QLatin1String("Critical") && !title_of(f).isEmpty()) {
            text += QStringLiteral(" Start with: %1.").arg(title_of(f));
            break;
        }
    }
    return text;
}

} // namespace zelto
