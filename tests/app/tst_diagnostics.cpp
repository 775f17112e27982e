// Findings of a health check: readiness, the problems per area and the headline.
#include "app/diagnostics.h"

#include <QtTest>

using namespace zelto;

namespace {

// A null QString leaves its key out of the object, while "" is stored as an empty string. That
// lets a row tell a missing area, f("a", "High"), from an empty one, f("a", "Low", "").
QJsonObject f(const QString& title, const QString& severity, const QString& area = {}) {
    QJsonObject o;
    if (!title.isNull()) o["title"] = title;
    if (!severity.isNull()) o["severity"] = severity;
    if (!area.isNull()) o["area"] = area;
    return o;
}

using Counts = QList<QStringList>; // words, problems, checks

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row, so a
// new case only needs a new row.
class TestDiagnostics : public QObject {
    Q_OBJECT

private slots:
    void summary_data() {
        QTest::addColumn<QJsonArray>("findings");
        QTest::addColumn<int>("fine");
        QTest::addColumn<int>("checks");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<Counts>("areas");
        QTest::newRow("nothing") << QJsonArray{} << 0 << 0 << "Nothing checked yet." << Counts{};
        // One problem among three titled findings leaves 3 - 1 = 2 fine. A High alone gets no
        // "Start with", which names a Critical.
        QTest::newRow("one High of three, no Start with")
            << QJsonArray{f("DDR4 running at 2400 MHz", "High", "memory"),
                          f("Display at 144 Hz", "Info", "display"), f("TPM 2.0 ready", "Info", "bios")}
            << 2 << 3 << "2 of 3 checks look right. 1 can cost you frames."
            << Counts{{"Memory", "1", "1"}, {"Monitor and cable", "0", "1"}, {"BIOS", "0", "1"}};
        // The Medium comes first in the list, but the first Critical is the one named. The areas
        // come back in a different order from the findings, so their order is not the input's.
        QTest::newRow("the first Critical is named")
            << QJsonArray{f("Graphics card on PCIe x8", "Medium", "gpu"),
                          f("Display running at 60 Hz", "Critical", "display"),
                          f("Game mode off", "Critical", "game")}
            << 0 << 3
            << "0 of 3 checks look right. 3 can cost you frames. Start with: Display running at 60 Hz."
            << Counts{
                   {"Monitor and cable", "1", "1"}, {"Graphics card", "1", "1"}, {"Game settings", "1", "1"}};
        QTest::newRow("all fine")
            << QJsonArray{f("Memory at its rated 3200 MHz", "Info", "memory"),
                          f("Drive fine", "Info", "storage")}
            << 2 << 2
            << "All 2 checks look right. What is left to gain is in the tweaks and your game settings."
            << Counts{{"Memory", "0", "1"}, {"Storage", "0", "1"}};
        // A finding without an area or with one outside the table counts under Other, last;
        // one without a title is counted per area but not as a check.
        QTest::newRow("other area and untitled")
            << QJsonArray{f("Old engine finding", "High"), f(QString(), "Medium", "memory"),
                          f("Unknown area", "Info", "toaster"), f("Empty area", "Low", ""),
                          f("Memory ok", "info", "memory")}
            << 3 << 4 << "3 of 4 checks look right. 1 can cost you frames."
            << Counts{{"Memory", "1", "2"}, {"Other", "1", "3"}};
        // Severities match by exact spelling: "critical", a missing one and an unknown word all
        // count as fine.
        QTest::newRow("odd severities are not problems")
            << QJsonArray{f("a", "critical"), f("b", QString()), f("c", "Severe")} << 3 << 3
            << "All 3 checks look right. What is left to gain is in the tweaks and your game settings."
            << Counts{{"Other", "0", "3"}};
        // The untitled Critical counts in its area, giving 2 problems of 2, but not in the
        // readiness, which sees only the one titled finding.
        QTest::newRow("a Critical without a title is not named")
            << QJsonArray{f(QString(), "Critical"), f("Slow drive", "High")} << 0 << 1
            << "0 of 1 checks look right. 1 can cost you frames." << Counts{{"Other", "2", "2"}};
    }
    void summary() {
        QFETCH(QJsonArray, findings);
        QFETCH(int, fine);
        QFETCH(int, checks);
        QFETCH(QString, headline);
        QFETCH(Counts, areas);
        QCOMPARE(readiness(findings), qMakePair(fine, checks));
        // The qualifier is needed because the fetched local named headline hides the function.
        QCOMPARE(zelto::headline(findings), headline);
        Counts got;
        for (const AreaCount& a : by_area(findings))
            got << QStringList{a.words, QString::number(a.problems), QString::number(a.checks)};
        QCOMPARE(got, areas);
    }

    void ranks_data() {
        QTest::addColumn<QJsonValue>("severity");
        QTest::addColumn<bool>("problem");
        QTest::addColumn<int>("rank");
        QTest::newRow("Critical") << QJsonValue("Critical") << true << 0;
        QTest::newRow("High") << QJsonValue("High") << true << 1;
        QTest::newRow("Medium") << QJsonValue("Medium") << true << 2;
        QTest::newRow("Info") << QJsonValue("Info") << false << 3;
        QTest::newRow("missing") << QJsonValue() << false << 3;
        // A numeric 2 must not be taken for rank 2; anything but a known text falls to rank 3.
        QTest::newRow("a number") << QJsonValue(2) << false << 3;
        QTest::newRow("lower case") << QJsonValue("high") << false << 3;
    }
    void ranks() {
        QFETCH(QJsonValue, severity);
        QFETCH(bool, problem);
        QFETCH(int, rank);
        QJsonObject o{{"title", "x"}};
        // A null value leaves the key out, so the "missing" row tests an absent severity and not a
        // stored null.
        if (!severity.isNull()) o["severity"] = severity;
        QCOMPARE(is_problem(o), problem);
        QCOMPARE(severity_rank(o), rank);
    }
};

// The functions under test need no application object or event loop. The moc file is included
// below because the Q_OBJECT class lives in a .cpp file.
QTEST_APPLESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
