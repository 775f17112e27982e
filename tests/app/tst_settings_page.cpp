// The Settings page and its on/off row: every choice stored at once, the appearance applied
// without a restart, the start with Windows kept to the real logon task, the leftovers choice,
// the account and the facts about this copy.
#include "app/config.h"
#include "app/main/context.h"
#include "app/pages/setting_row.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "testlib/testlib.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QtTest>
#include <memory>

using namespace zelto;

class TestSettingsPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void row_stores_at_once_data();
    void row_stores_at_once();
    void row_set_on_stores_nothing();
};

void TestSettingsPage::row_stores_at_once_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("close to tray (on by default)") << "close_to_tray";
    QTest::newRow("launch minimised (off by default)") << "launch_minimized";
    QTest::newRow("restore point before a Boost") << "restore_point_before_boost";
}

void TestSettingsPage::row_stores_at_once() {
    QFETCH(QString, key);
    testing::TempMachine pc;
    Settings settings;
    const bool before = settings.flag(key);
    QList<QPair<QString, bool>> seen;
    SettingRow row(key, "Title", "Description", settings, [&](const QString& k, bool on) {
        // The value is already stored when the owner hears of it.
        QCOMPARE(Settings().flag(k), on);
        seen.append({k, on});
    });
    QCOMPARE(row.toggle()->isChecked(), before);
    row.toggle()->click();
    QCOMPARE(Settings().flag(key), !before);
    row.toggle()->click();
    QCOMPARE(Settings().flag(key), before);
    QCOMPARE(seen, (QList<QPair<QString, bool>>{{key, !before}, {key, before}}));
}

void TestSettingsPage::row_set_on_stores_nothing() {
    testing::TempMachine pc;
    Settings settings;
    int calls = 0;
    SettingRow row("motion", "Animations", "", settings, [&](const QString&, bool) { ++calls; });
    row.set_on(false);
    QVERIFY(!row.toggle()->isChecked());
    QCOMPARE(row.toggle()->pos(), 0.0);
    QVERIFY(Settings().flag("motion"));
    QCOMPARE(calls, 0);
    // Without a callback the row still stores.
    SettingRow plain("motion", "Animations", "", settings);
    plain.toggle()->click();
    QVERIFY(!Settings().flag("motion"));
}

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
