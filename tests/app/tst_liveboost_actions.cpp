// The Live Boost action ids, their defaults and the modes.
#include "app/liveboost_actions.h"

#include <QtTest>

using namespace zelto;

class TestLiveBoostActions : public QObject {
    Q_OBJECT

private slots:
    void table();
    void mode_of_data();
    void mode_of();
};

void TestLiveBoostActions::table() {
    QStringList ids;
    for (const Action* a : ACTIONS())
        ids << a->id;
    QCOMPARE(ids, (QStringList{"cpu_priority", "cpu_throttle", "cpu_sets", "bg_close", "bg_pause",
                               "power_plan", "timer", "input_winkey", "input_sticky", "sys_dnd", "sys_look",
                               "sys_gpu", "sys_standby", "net_qos"}));
    QHash<QString, bool> d = defaults();
    QCOMPARE(d.size(), 14);
    QCOMPARE(d.values().count(true), 11);
    QVERIFY(!d["cpu_sets"] && !d["timer"] && !d["sys_standby"]);
    QCOMPARE(BY_ID().size(), 14);
    QCOMPARE(MODE_ORDER(), (QStringList{"light", "balanced", "max"}));
    QCOMPARE(MODES()["balanced"].ids.size(), 11);
    QCOMPARE(MODES()["max"].ids, ids);
    QCOMPARE(MODES()["light"].name, QString("Light"));
    QCOMPARE(MODES()["light"].ids, (QStringList{"cpu_priority", "cpu_throttle", "power_plan", "input_sticky",
                                                "sys_dnd", "sys_look", "sys_gpu", "net_qos"}));
}

void TestLiveBoostActions::mode_of_data() {
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QString>("mode");
    QStringList all;
    for (const Action* a : ACTIONS())
        all << a->id;
    // The light mode as the product defines it, not as the table under test says.
    const QStringList light{"cpu_priority", "cpu_throttle", "power_plan", "input_sticky",
                            "sys_dnd",      "sys_look",     "sys_gpu",    "net_qos"};
    QStringList rest;
    for (const QString& id : all)
        if (!light.contains(id)) rest << id;
    QTest::newRow("empty choices") << QStringList() << QStringList() << "balanced";
    QTest::newRow("everything on") << all << QStringList() << "max";
    QTest::newRow("exactly light") << light << rest << "light";
    QTest::newRow("balanced plus timer") << QStringList{"timer"} << QStringList() << "custom";
    QTest::newRow("one default off") << QStringList() << QStringList{"sys_dnd"} << "custom";
    QTest::newRow("unknown ids ignored") << QStringList{"warp_drive"} << QStringList{"other"} << "balanced";
    QTest::newRow("nothing on") << QStringList() << all << "custom";
}

void TestLiveBoostActions::mode_of() {
    QFETCH(QStringList, on);
    QFETCH(QStringList, off);
    QFETCH(QString, mode);
    QHash<QString, bool> chosen;
    for (const QString& id : on)
        chosen[id] = true;
    for (const QString& id : off)
        chosen[id] = false;
    QCOMPARE(zelto::mode_of(chosen), mode);
}

QTEST_APPLESS_MAIN(TestLiveBoostActions)
#include "tst_liveboost_actions.moc"
