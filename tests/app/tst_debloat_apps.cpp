// The Apps tab in the real main window over a simulated PC with fake desktop programs (their own
// uninstallers are shell scripts that remove their entry and leave files, keys, shortcuts, a task
// and a service behind) and Store packages: the list, its filters and sorting, sizes measured in
// the background, the details pane, one uninstall and then three at once after a restore point,
// the leftover review, the quarantine, restore and delete of a record, a Store app's removal and
// its record, the refusals, and pictures.
#include "app/config.h"
#include "app/debloat_view.h"
#include "app/debloat_view/apps.h"
#include "app/debloat_view/store_lists.h"
#include "app/history.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/uninstaller.h"
#include "app/uninstaller/inventory.h"
#include "app/uninstaller/quarantine.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "app/widgets/modal.h"
#include "platform/sim/store.h"
#include "platform/sim/tasks_store.h"
#include "testlib/debloat_window.h"
#include "testlib/dialogs.h"
#include "testlib/pictures.h"
#include "testlib/uninstall_pc.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace zelto;
using namespace zelto::testing;
using platform::RegHive;
using platform::RegValue;
using platform::RegView;

namespace {

// Root of every fake program folder. Some tests spell the resulting paths out in full, such as
// C:\Program Files\Foo, so a change here has to be carried into those literals too.
const QString PF = QStringLiteral("C:\\Program Files");
const QString ROAMING = QStringLiteral("C:\\Users\\Player\\AppData\\Roaming");
// Ends with a backslash so that a subkey can be appended directly. The uninstaller scripts delete
// exactly this path, so it has to name the same key that put_uninstall creates, or a removed app
// would stay in the list.
const QString UNINSTALL = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// An aggregate that the tests fill by position, so the order of the fields matters. {"Qux", "Qux
// Sync", "Qux Inc", 1, false, "", 10} means exit code 1, the entry stays, no install date and 10
// KB.
struct FakeApp {
    // The subkey does three jobs: it is the name of the registry key, of the program folder and of
    // the last folder in AppData. It must therefore be a valid folder name and differ between the
    // apps of one test.
    QString subkey, name, publisher;
    int exit_code = 0;    // what its uninstaller ends with
    bool removes = true;  // whether it removes its own entry
    QString installed;    // InstallDate, yyyyMMdd
    qint64 estimated = 0; // EstimatedSize in KB; 0: measured
    // Quiet uninstall command. When it is empty no such value is written, and the app counts as
    // one that offers no quiet uninstall.
    QString quiet;
    QString link;
};

// Uses nothing but the subkey, which is why a test can ask for a folder with a bare
// folder_of({"Foo"}).
QString folder_of(const FakeApp& a) {
    return PF + "\\" + a.subkey;
}

// A desktop program whose uninstaller removes its program (and its entry, when it does) but
// leaves a settings file in its folder and a data folder in AppData.
void install(const FakeApp& a) {
    const QString dir = folder_of(a);
    // The path in the uninstall command stands in quotes because "Program Files" contains a blank.
    // These five values are written for every fake app; the ones below depend on the fields.
    RegValues values{{"DisplayName", RegValue::sz(a.name.toStdString())},
                     {"Publisher", RegValue::sz(a.publisher.toStdString())},
                     {"DisplayVersion", RegValue::sz("1.0")},
                     {"InstallLocation", RegValue::sz(dir.toStdString())},
                     {"UninstallString", RegValue::sz('"' + dir.toStdString() + "\\uninst.exe\"")}};
    // An optional value is left out altogether instead of being written empty or as 0. The tests
    // rely on the difference: without InstallDate the key's own time is used, and without
    // EstimatedSize the files are measured.
    if (!a.installed.isEmpty()) values.append({"InstallDate", RegValue::sz(a.installed.toStdString())});
    if (a.estimated) values.append({"EstimatedSize", RegValue::dword(quint32(a.estimated))});
    if (!a.quiet.isEmpty()) values.append({"QuietUninstallString", RegValue::sz(a.quiet.toStdString())});
    if (!a.link.isEmpty()) values.append({"URLInfoAbout", RegValue::sz(a.link.toStdString())});
    put_uninstall(a.subkey, values);
    // The script first changes to its own folder, because app.exe is named without a path. It
    // never touches settings.ini or the AppData folder, and those are the leftovers the scan has
    // to find.
    QString body = "cd \"$(dirname \"$0\")\"\nrm -f app.exe\n";
    if (a.removes) body += remove_key_line(UNINSTALL + a.subkey) + "\n";
    // The script deletes itself last and then ends with the wanted code. An app set to fail
    // therefore still loses its program files, but with removes = false its entry stays in the
    // registry.
    body += "rm -f \"$0\"\n" + exit_with(quint32(a.exit_code));
    fake_program(dir + "\\uninst.exe", body);
    // The sizes are known on purpose: 4096 bytes here and 11 bytes for "left behind" below. The
    // test of the measured size compares against them.
    make_file(dir + "\\app.exe", QByteArray(4096, 'a'));
    make_file(dir + "\\settings.ini", "left behind");
    make_file(ROAMING + "\\" + a.publisher + "\\" + a.subkey + "\\prefs.json", "left behind");
}

// Gives the log as "app:what" strings. The lines are walked backwards so that the newest ends up
// last, which is why the tests look at last() for the latest event and compare indexes to see what
// was logged first.
QStringList log_whats(int limit = 50) {
    QStringList out;
    const QList<LogEntry> lines = read_log(limit);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        out << it->app + ":" + it->what;
    return out;
}

} // namespace

// Each test, and each row of a data-driven one, gets its own simulated PC and window. The usual
// order is to install the fake apps, open the window, open the tab and then act, since apps
// installed later are seen only after a refresh. Dialog handlers and signal spies are set up
// before the click that needs them.
class TestDebloatApps : public QObject {
    Q_OBJECT

    std::unique_ptr<UninstallPc> m_pc;
    // Declared after m_pc, so it is also destroyed before it: the window must not outlive the
    // simulated PC it reads from. cleanup() keeps the same order by hand.
    std::unique_ptr<DebloatWindow> m_w;
    // Borrowed from the window's page and not owned here. It dangles once m_w is reset, so
    // cleanup() clears it first.
    AppsView* m_apps = nullptr;

    // The default session is a signed-in user; the guest refusal passes its own. A QVERIFY that
    // fails in a helper like this one marks the test as failed but returns from the helper only,
    // so the calling test runs on.
    void open_window(const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}}) {
        m_w = std::make_unique<DebloatWindow>();
        QVERIFY(m_w->open(session));
    }
    void pick(const QString& key) { QVERIFY(m_w->pick(key)); }
    // Opens the Apps tab and waits for the list, its sizes and the purge.
    void open_apps() {
        pick("apps");
        m_apps = qobject_cast<AppsView*>(m_w->page->view("apps"));
        QVERIFY(m_apps);
        wait_idle();
    }
    void wait_idle() {
        // The count of reads is needed because before the first read nothing is running yet and
        // the view would already look idle. After a refresh that count is above 0 anyway, so there
        // the wait rests on the jobs and the busy state.
        QTRY_VERIFY_WITH_TIMEOUT(m_apps->reads() > 0 && !m_apps->jobs_running() && !m_apps->busy(), 60000);
    }
    // Finds the row by its text each time, since sorting and refreshing move the rows. The result
    // is -1 when the app is not listed, and tests use that to check that an app is gone.
    int row_of(const QString& name) const {
        for (int r = 0; r < m_apps->table->rowCount(); ++r)
            if (m_apps->table->item(r, C_NAME) && m_apps->table->item(r, C_NAME)->text() == name) return r;
        return -1;
    }
    // Clicks a cell of an app's row, as the user does (the row is scrolled into view first).
    void click_cell(const QString& name, int column) {
        // The order matters: the table is brought into view, then the row within the table, and
        // only then is the cell's rectangle read, since scrolling changes it. The rectangle is in
        // viewport coordinates, so the click goes to the viewport and not to the table.
        const int r = row_of(name);
        QVERIFY2(r >= 0, qPrintable(name));
        QTableWidgetItem* item = m_apps->table->item(r, column);
        scroll_to(m_apps->table);
        m_apps->table->scrollToItem(item);
        const QRect rect = m_apps->table->visualItemRect(item);
        QTest::mouseClick(m_apps->table->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Flips the box, so a second call for the same app unticks it. The row is looked up again
    // after the click because it may have moved, and the comparison proves that the click really
    // reached the box. It cannot be used on a protected app, whose box does not change.
    void tick(const QString& name) {
        const int r = row_of(name);
        QVERIFY(r >= 0);
        const Qt::CheckState before = m_apps->table->item(r, C_CHECK)->checkState();
        click_cell(name, C_CHECK);
        QVERIFY(m_apps->table->item(row_of(name), C_CHECK)->checkState() != before);
    }
    void scroll_to(QWidget* w) { m_w->scroll_to(w); }
    void click(QAbstractButton* b) { QVERIFY2(m_w->click(b), b ? qPrintable(b->text()) : "no button"); }
    QStringList toasts() const { return toast_texts(m_w->window.get()); }
    // The newest toast; empty while there is none.
    QString last_toast() const { return toasts().value(toasts().size() - 1); }
    // The namespace has to be written out: inside the class the member hides the free function of
    // the same name.
    QString toast_icon(const QString& text) const { return testing::toast_icon(m_w->window.get(), text); }
    // Waits for the end of the batch the last click started.
    void wait_batch(QSignalSpy& spy, int n = 1) {
        // The spy counts every batch since it was created, so n is a running total: a test that
        // waits for its second batch with the same spy passes 2. The spy must exist before the
        // click, or a quick end would be missed.
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= n, 120000);
        wait_idle();
    }
    // Changes the simulated PC itself and not the window, so it also works while a window is open.
    // The refusal test uses that to take the rights away after the list was read.
    void set_admin(bool on) {
        QVERIFY(m_pc->edit([on](QJsonObject& d) { d["admin"] = on; }));
    }

private slots:
    // The style is set once, before any window exists. The arrow test and the saved pictures look
    // at painted widgets and so depend on it.
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void init() {
        // The PC has to exist before the packages and the rights are written to it. Every test
        // starts with no Store packages and with administrator rights, and adds what it needs.
        m_pc = std::make_unique<UninstallPc>();
        write_packages({});
        set_admin(true);
    }
    void cleanup() {
        // Also runs after a test that failed halfway, when a dialog may still be open with a batch
        // waiting for its answer. Dialogs are therefore closed before the jobs are awaited. If the
        // window was never opened, the loop gets an empty list.
        for (Modal* m : m_w && m_w->window ? m_w->window->findChildren<Modal*>() : QList<Modal*>())
            m->close();
        if (m_apps) QTRY_VERIFY_WITH_TIMEOUT(!m_apps->jobs_running(), 120000);
        // The Windows apps view has a worker of its own, which must have ended before the window
        // goes. The cast gives null when there is no such view, and then there is nothing to wait
        // for.
        if (m_w && m_w->page)
            if (auto* w = qobject_cast<WindowsAppsView*>(m_w->page->view("winapps")))
                QTRY_VERIFY_WITH_TIMEOUT(!w->removing() && (!w->worker || !w->worker->isRunning()), 120000);
        m_apps = nullptr;
        // The window goes first and the simulated PC last, because the window's views work on that
        // PC.
        m_w.reset();
        m_pc.reset();
    }

    // ---- the list ---------------------------------------------------------------------------

    // The table says what it waits for until the list is there, and that it is empty when it is.
    void the_table_says_when_it_is_empty() {
        open_window();
        // Opens the tab by hand instead of with open_apps(), which would wait until the list is
        // there and so miss the text shown while reading.
        pick("apps");
        m_apps = qobject_cast<AppsView*>(m_w->page->view("apps"));
        QVERIFY(m_apps);
        // The message is a label lying on the table's viewport. The same pointer is checked after
        // each read, so the view has to keep this label and only change its text and visibility.
        auto* empty = m_apps->table->viewport()->findChild<QLabel*>();
        QVERIFY(empty);
        // (the read's answer comes through the event loop, so the table is still empty here)
        QCOMPARE(m_apps->table->rowCount(), 0);
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QString("Reading the list of installed apps…"));
        QVERIFY_PICTURE(m_apps->table, "apps_table_reading.png");
        wait_idle();
        // Nothing installed on this PC: the table says so after the read.
        QCOMPARE(m_apps->table->rowCount(), 0);
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QString("No installed apps were found."));
        QVERIFY_PICTURE(m_apps->table, "apps_table_empty.png");
        // Installed while the window is open, so the app turns up only through the refresh. It has
        // no estimated size, so wait_idle() also covers the measuring of its files.
        install({"Alpha", "Alpha Big", "ACME"});
        click(m_apps->refresh_button);
        wait_idle();
        QCOMPARE(m_apps->table->rowCount(), 1);
        QVERIFY(!empty->isVisible());
    }

    void list_filters_and_sorting_data() {
        // The number is the index in the filter box: 0 all, 1 desktop, 2 Store, 3 large, 4 recent,
        // 5 suggested. Reordering the box breaks these rows.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("status");
        // An empty status stands for a hidden line: when nothing is filtered out, no "Showing … of
        // …" is expected.
        const QString all = "";
        QTest::newRow("all apps") << 0 << "" << QStringList{"Alpha Big", "Beta Tool", "Gamma Old", "Weather"}
                                  << all;
        QTest::newRow("desktop") << 1 << "" << QStringList{"Alpha Big", "Beta Tool", "Gamma Old"}
                                 << "Showing 3 of 4 apps.";
        QTest::newRow("store") << 2 << "" << QStringList{"Weather"} << "Showing 1 of 4 apps.";
        // Alpha Big is entered with 1048576 KB, and 1048576 × 1024 is exactly 1 GB, so this row
        // fails if the limit is tested with "greater than" instead of "at least".
        QTest::newRow("exactly one gigabyte is large")
            << 3 << "" << QStringList{"Alpha Big"} << "Showing 1 of 4 apps.";
        // Gamma Old gives no InstallDate: its key's time stands in; the Store app has none at all.
        QTest::newRow("recent, never without a date")
            << 4 << "" << QStringList{"Beta Tool", "Gamma Old"} << "Showing 2 of 4 apps.";
        QTest::newRow("suggested") << 5 << "" << QStringList{"Weather"} << "Showing 1 of 4 apps.";
        // The query is trimmed and matches both "Acme Corp" and "acme corp", although neither app
        // has it in its name.
        QTest::newRow("search in the publisher, any case, blanks ignored")
            << 0 << "  ACME  " << QStringList{"Alpha Big", "Gamma Old"} << "Showing 2 of 4 apps.";
        // "ta t" spans the blank in "Beta Tool", so only the blanks around a query may be dropped,
        // not those inside it.
        QTest::newRow("search in the name")
            << 0 << "ta t" << QStringList{"Beta Tool"} << "Showing 1 of 4 apps.";
        QTest::newRow("search and filter")
            << 1 << "acme" << QStringList{"Alpha Big", "Gamma Old"} << "Showing 2 of 4 apps.";
    }
    void list_filters_and_sorting() {
        QFETCH(int, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        QFETCH(QString, status);
        // Worked out from today's date, as a fixed date would drop out of the "recent" filter as
        // time passes.
        const QString recent = QDateTime::currentDateTimeUtc().addDays(-3).toString("yyyyMMdd");
        install({"AlphaBig", "Alpha Big", "Acme Corp", 0, true, "20200101", 1048576});
        install({"BetaTool", "Beta Tool", "Beta Soft", 0, true, recent, 10});
        install({"GammaOld", "Gamma Old", "acme corp", 0, true, "", 5});
        write_packages({store_package("Microsoft.BingWeather", "Weather")});
        open_window();
        open_apps();
        // The figures count all apps, desktop apps and Store apps. They are read before a filter
        // is set and cover the whole list: 4 = 3 + 1.
        QCOMPARE(m_apps->figures[0]->text(), QString("4"));
        QCOMPARE(m_apps->figures[1]->text(), QString("3"));
        QCOMPARE(m_apps->figures[2]->text(), QString("1"));
        m_apps->filter->setCurrentIndex(filter);
        // The query is typed key by key, so the filter runs through the search box's own signals
        // as it does for a user. An empty query types nothing.
        QTest::keyClicks(m_apps->search, query);
        // shown_keys() gives keys, which by_key turns into names. Since lists are compared, the
        // order by name is checked along with the choice of apps.
        QStringList names;
        for (const QString& key : m_apps->shown_keys())
            names << m_apps->by_key.value(key).name;
        QCOMPARE(names, shown);
        // A hidden label may still hold an old text, so its text counts only while it is visible.
        QCOMPARE(m_apps->status->isVisible() ? m_apps->status->text() : QString(), status);
    }

    // The sorted column's arrow points up while it sorts ascending and down while descending, as
    // Windows draws it: seen in the header's picture, at the right of the column's section.
    void sort_arrows_point_the_way_of_the_order() {
        install({"AlphaBig", "Alpha Big", "Acme Corp", 0, true, "20200101", 10});
        install({"BetaTool", "Beta Tool", "Beta Soft", 0, true, "20240301", 10});
        open_window();
        open_apps();
        QHeaderView* header = m_apps->table->horizontalHeader();
        // Which way the arrow in the column's section points: +1 up (narrow at its top), -1 down.
        const auto pointing = [header](int column) {
            // The picture's pixels are addressed with widget coordinates, which fits as long as
            // one picture pixel is one widget pixel.
            const QImage image = header->grab().toImage();
            const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
            // The background colour is taken near the section's top right corner, a spot the arrow
            // must not cover.
            const QColor back = image.pixelColor(right - 2, 2);
            QList<int> spans; // the arrow's width on each line it covers, top to bottom
            // Each line of the picture is searched over the section's last 30 pixels for the
            // leftmost and rightmost pixel that stands out from the background. Lines without one
            // add nothing, so spans holds the arrow's lines only.
            for (int y = 0; y < image.height(); ++y) {
                int lo = -1, hi = -1;
                for (int x = right - 30; x < right; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The differences of the three colour channels are added up. A pixel that is
                    // off by 40, 40 and 30 gives 110 and counts; one that is off by 20 in each
                    // gives 60 and is passed over, which keeps faint edge pixels out.
                    if (std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                            std::abs(c.blue() - back.blue()) >
                        90) {
                        if (lo < 0) lo = x;
                        hi = x;
                    }
                }
                if (lo >= 0) spans << hi - lo;
            }
            // Fewer than three lines is too little for an arrow, so the answer is 0, which matches
            // neither direction. It also keeps first() and last() away from an empty list.
            if (spans.size() < 3) return 0;
            // Only the top and bottom lines are compared: widths of 1, 3, 5 grow downwards and
            // mean up, 5, 3, 1 mean down, and equal ends give 0.
            return spans.first() < spans.last() ? 1 : spans.first() > spans.last() ? -1 : 0;
        };
        // The list starts out sorted by name, ascending, without a click. That is why the single
        // click below already turns the order round.
        QCOMPARE(header->sortIndicatorSection(), C_NAME);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(pointing(C_NAME), 1);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(C_NAME) + 5, header->height() / 2));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(m_apps->table->item(0, C_NAME)->text(), QString("Beta Tool"));
        QCOMPARE(pointing(C_NAME), -1);
    }

    void sorting_by_columns() {
        install({"AlphaBig", "Alpha Big", "Acme Corp", 0, true, "20200101", 1048576});
        install({"BetaTool", "Beta Tool", "Beta Soft", 0, true, "20240301", 10});
        install({"GammaOld", "Gamma Old", "acme corp", 0, true, "", 0}); // measured
        write_packages({store_package("Microsoft.BingWeather", "Weather")});
        open_window();
        open_apps();
        // Reads the names from the table's rows from top to bottom, so it shows the order the user
        // sees and not the one in the view's data.
        auto order = [this] {
            QStringList out;
            for (int r = 0; r < m_apps->table->rowCount(); ++r)
                out << m_apps->table->item(r, C_NAME)->text();
            return out;
        };
        QCOMPARE(order(), (QStringList{"Alpha Big", "Beta Tool", "Gamma Old", "Weather"}));
        // Gamma's size was measured in the background (its files: 4096 + 11 bytes and the
        // uninstaller), the Store app has none (0 sorts first).
        QVERIFY(
            m_apps->by_key.value(m_apps->table->item(row_of("Gamma Old"), C_NAME)->data(KEY_ROLE).toString())
                .size > 4096);
        // Measured sizes arrive after the list itself. open_apps() has waited for those jobs, so
        // the cell already shows a size here.
        QVERIFY(m_apps->table->item(row_of("Gamma Old"), C_SIZE)->text().endsWith("KB"));
        QHeaderView* header = m_apps->table->horizontalHeader();
        // Clicks just inside the left edge of the column's header. Each column is clicked once in
        // this test, and the first click on a new column sorts ascending.
        auto sort_by = [&](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        sort_by(C_SIZE);
        // Gamma's files come to 4107 bytes plus a short script, which stays below Beta's 10 KB
        // (10240 bytes). A script longer than about 6000 bytes would swap the two.
        QCOMPARE(order(), (QStringList{"Weather", "Gamma Old", "Beta Tool", "Alpha Big"}));
        sort_by(C_DATE);
        QCOMPARE(header->sortIndicatorSection(), C_DATE);
        // No date counts 0; Gamma's date is its key's time (now).
        QCOMPARE(order(), (QStringList{"Weather", "Alpha Big", "Beta Tool", "Gamma Old"}));
        // Ticked after unticked, ascending.
        tick("Beta Tool");
        // Only the last row is checked afterwards, because the other three are all unticked and
        // this test does not fix their order among themselves.
        sort_by(C_CHECK);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(order().last(), QString("Beta Tool"));
        // A refresh keeps the tick of an app still listed, with its count and size.
        click(m_apps->refresh_button);
        wait_idle();
        // Two reads show that the list was really read again and that the wait did not just see
        // the idle state from before the click.
        QVERIFY(m_apps->reads() >= 2);
        // The fourth figure holds the number of ticked apps and their total size, here Beta's 10
        // KB alone.
        QCOMPARE(m_apps->figures[3]->text(), QString("1  ·  10 KB"));
        QCOMPARE(m_apps->table->item(row_of("Beta Tool"), C_CHECK)->checkState(), Qt::Checked);
    }

    void blocked_and_noted_apps() {
        install({"Tool", "Plain Tool", "Maker", 0, true, "", 10});
        install(
            {"Redist", "Microsoft Visual C++ 2015-2022 Redistributable (x64)", "Microsoft", 0, true, "", 10});
        install({"Gfx", "NVIDIA Graphics Driver 551.23", "NVIDIA", 0, true, "", 10});
        FakeApp broken{"Broken", "Broken App", "Maker", 0, true, "", 10};
        install(broken);
        // The program is installed as usual and then loses its uninstaller, so its registry entry
        // names a file that no longer exists.
        QVERIFY(QFile::remove(host_path(folder_of(broken) + "\\uninst.exe")));
        open_window();
        open_apps();
        const int redist = row_of("Microsoft Visual C++ 2015-2022 Redistributable (x64)");
        QTableWidgetItem* lock = m_apps->table->item(redist, C_CHECK);
        // A protected app has no check box at all, just a lock icon in its place whose tooltip
        // gives the reason.
        QVERIFY(!(lock->flags() & Qt::ItemIsUserCheckable));
        QVERIFY(!lock->icon().isNull());
        QCOMPARE(lock->toolTip(), QString("Other programs need the Visual C++ runtime to start."));
        QCOMPARE(m_apps->table->item(redist, C_NAME)->foreground().color(), theme::TEXT_3);
        QCOMPARE(m_apps->table->item(redist, C_NOTE)->text(), QString("Protected"));
        // Uses click_cell() and not tick(), since tick() demands that the state changes and here
        // nothing may be ticked.
        click_cell("Microsoft Visual C++ 2015-2022 Redistributable (x64)", C_CHECK);
        QVERIFY(m_apps->checked.isEmpty());
        QCOMPARE(m_apps->table->item(row_of("NVIDIA Graphics Driver 551.23"), C_NOTE)->text(),
                 QString("Asks first"));
        QCOMPARE(m_apps->table->item(row_of("Broken App"), C_NOTE)->text(), QString("Uninstaller missing"));
        QCOMPARE(m_apps->table->item(row_of("Plain Tool"), C_NOTE)->text(), QString());

        // A blocked app alone: nothing is asked.
        m_apps->_start({m_apps->by_key.value(lock->data(KEY_ROLE).toString())});
        // The row cannot be ticked, so the batch is started directly with the blocked app. It must
        // end in this toast with no dialog opened.
        QTRY_COMPARE(last_toast(), QString("Tick at least one app that can be uninstalled."));
        QVERIFY(m_w->window->findChildren<Modal*>().isEmpty());
    }

    void details_pane() {
        FakeApp tool{"Tool",
                     "Plain Tool",
                     "Maker & Sons",
                     0,
                     true,
                     "20240301",
                     10,
                     "\"C:\\Program Files\\Tool\\uninst.exe\" /S",
                     "https://maker.example/tool"};
        install(tool);
        FakeApp broken{"Broken", "Broken App", "Maker", 0, true, "", 10, "", "ftp://maker.example"};
        install(broken);
        // Without its uninstaller the app is offered a forced uninstall instead of the normal one,
        // which the checks further down tell apart.
        QVERIFY(QFile::remove(host_path(folder_of(broken) + "\\uninst.exe")));
        write_packages({store_package("Microsoft.BingWeather", "Weather")});
        open_window();
        open_apps();
        // Before any row is clicked the pane shows only its general heading.
        QVERIFY(visible_texts(m_apps->details).contains("Details"));
        click_cell("Plain Tool", C_NAME);
        QVERIFY(m_apps->current);
        QCOMPARE(m_apps->current->name, QString("Plain Tool"));
        // The pane's new content is waited for, not read right after the click. The same is done
        // after every later click on a row.
        QTRY_VERIFY(visible_texts(m_apps->details).contains("Plain Tool"));
        const QStringList texts = visible_texts(m_apps->details);
        // "1 March 2024" comes from the InstallDate 20240301, and "Maker & Sons" has to appear
        // with its ampersand intact. On a miss the message lists all texts the pane did show.
        for (const QString& t : {"Plain Tool", "Publisher", "Maker & Sons", "Version", "1.0", "Installed",
                                 "1 March 2024", "Location", "C:\\Program Files\\Tool", "Uninstall command",
                                 "\"C:\\Program Files\\Tool\\uninst.exe\"", "Quiet uninstall",
                                 "Offered by the app", "Registry key"})
            QVERIFY2(texts.contains(t), qPrintable(t + " in " + texts.join(" | ")));
        // The pane's buttons are pointers that are null while the button is not offered, so these
        // checks need no search by text.
        QVERIFY(m_apps->details_uninstall && m_apps->details_open && m_apps->details_link);
        QVERIFY(!m_apps->details_forced);

        click_cell("Broken App", C_NAME);
        QTRY_VERIFY(visible_texts(m_apps->details).join(" ").contains("Its own uninstaller is missing"));
        QCOMPARE(m_apps->details->findChild<Chip*>()->text(), QString("Uninstaller missing"));
        QVERIFY(visible_texts(m_apps->details).join(" ").contains("Its own uninstaller is missing"));
        QVERIFY(m_apps->details_forced && !m_apps->details_uninstall);
        QVERIFY(!m_apps->details_link); // not an http address

        click_cell("Weather", C_NAME);
        // "Package" appears for Store apps only, so waiting for it proves that the pane has left
        // the app shown before.
        QTRY_VERIFY(visible_texts(m_apps->details).contains("Package"));
        const QStringList store = visible_texts(m_apps->details);
        QVERIFY(store.contains("Package"));
        QVERIFY(store.contains("Microsoft.BingWeather_1.0_x64__8wekyb3d8bbwe"));
        QVERIFY(!store.contains("Registry key"));
        // A Store app can be uninstalled from here, but the pane offers no button to open a folder
        // for it.
        QVERIFY(m_apps->details_uninstall && !m_apps->details_open);
        click_cell("Plain Tool", C_NAME);
        QTRY_VERIFY(m_apps->details_link && m_apps->details_link->isVisible());
        scroll_to(m_apps->details);
        QTest::qWait(250);
        QVERIFY_PICTURE(m_w->window.get(), "debloat_apps_details.png");
    }

    // ---- uninstalling -----------------------------------------------------------------------

    void uninstall_one_then_three() {
        install({"Foo", "Foo Studio", "Foo Software", 0, true, "20240101", 10});
        install(
            {"Bar", "Bar Editor", "Bar Labs", 0, true, "", 10, "\"C:\\Program Files\\Bar\\uninst.exe\" /S"});
        install({"Baz", "Baz Player", "Baz Media", 0, true, "", 10});
        install({"Qux", "Qux Sync", "Qux Inc", 1, false, "", 10}); // its uninstaller fails
        // The service's program lies in Foo's folder, and Foo's uninstaller does not remove the
        // service. The scan therefore has a service to find among the leftovers.
        put_service("FooStudioSvc", "\"" + folder_of({"Foo"}) + "\\FooSvc.exe\"", 0x10, 3);
        open_window();
        open_apps();
        QCOMPARE(m_apps->figures[0]->text(), QString("4"));
        // Counts the restore points on the simulated PC, and gives 0 when the file or its list is
        // missing. Later checks compare with the count from before, so points that were already
        // there do no harm.
        auto points = [] {
            const nlohmann::json doc = platform::sim::read_doc("restore_points.json");
            return doc.is_object() && doc.contains("points") ? int(doc["points"].size()) : 0;
        };
        const int points_before = points();

        // One app, from the details pane, with the advanced scan.
        click_cell("Foo Studio", C_NAME);
        // Created before the first click and used for both batches, hence the 2 in the second
        // wait.
        QSignalSpy ended(m_apps, &AppsView::batch_ended);
        QStringList confirm_texts, review_texts;
        QStringList groups, ticked, pictures;
        // The handler is set before the click because the confirmation holds up its caller until
        // it is answered. The handler for the review is set inside it, once Uninstall is pressed,
        // so the two dialogs are answered in turn. The lambdas fill local lists by reference, and
        // those are checked after the batch has ended.
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            confirm_texts = visible_texts(m->card());
            auto* modes = m->findChild<Segmented*>("leftover_mode");
            QVERIFY(modes);
            // Selects the third mode, the advanced scan. Its explanation is read after the switch
            // and appended, which makes it the last entry of confirm_texts.
            modes->set_index(2, true);
            confirm_texts << visible_texts(m->card()).filter("Advanced:");
            // Whatever save_picture reports is collected and has to be empty in the end. A failed
            // check inside the lambda would leave only the lambda, with the dialog still open.
            pictures << save_picture(m_w->window.get(), "debloat_apps_confirm.png");
            press_button(m, "Uninstall");
            on_next_dialog(m_w->window.get(), [&](Modal* review) {
                review_texts = visible_texts(review->card());
                auto* tree = review->findChild<QTreeWidget*>("leftover_tree");
                // The tree has two levels, groups with their count in the name and the items below
                // them. Ticks are recorded as the dialog offers them, before the test changes any.
                for (int g = 0; g < tree->topLevelItemCount(); ++g) {
                    groups << tree->topLevelItem(g)->text(0);
                    for (int c = 0; c < tree->topLevelItem(g)->childCount(); ++c)
                        if (tree->topLevelItem(g)->child(c)->checkState(0) == Qt::Checked)
                            ticked << tree->topLevelItem(g)->child(c)->text(0);
                }
                pictures << save_picture(m_w->window.get(), "debloat_apps_review.png");
                // The user ticks the service group too.
                for (int g = 0; g < tree->topLevelItemCount(); ++g)
                    if (tree->topLevelItem(g)->text(0).startsWith("Services"))
                        tree->topLevelItem(g)->setCheckState(0, Qt::Checked);
                press_button(review, "Move to quarantine");
            });
        });
        click(m_apps->details_uninstall);
        wait_batch(ended);
        QVERIFY2(pictures.isEmpty(), qPrintable(pictures.join("\n")));
        QCOMPARE(confirm_texts.first(), QString("Uninstall Foo Studio?"));
        QVERIFY(confirm_texts.contains(
            "Leftovers go to quarantine, not the bin. You can restore them for 14 days."));
        QVERIFY(confirm_texts.last().startsWith("Advanced: adds broader name matches"));
        QCOMPARE(review_texts.first(), QString("Leftovers from Foo Studio"));
        QVERIFY2(groups.contains("Folders (2)"), qPrintable(groups.join(",")));
        QVERIFY(groups.contains("Services (1)"));
        QVERIFY(ticked.contains("C:\\Program Files\\Foo"));
        // The uninstaller had left settings.ini behind, so the folder can only be gone because the
        // review moved it.
        QVERIFY(!exists("C:\\Program Files\\Foo"));
        QVERIFY(!platform::reg_key_exists(RegHive::LocalMachine,
                                          "SYSTEM\\CurrentControlSet\\Services\\FooStudioSvc"));
        QTRY_VERIFY2(last_toast().startsWith("Foo Studio uninstalled. "), qPrintable(toasts().join("|")));
        QVERIFY(last_toast().endsWith(" leftover(s) moved to quarantine."));
        // One restore point for the batch. The later batch of three apps adds just one more and
        // not one for each app.
        QCOMPARE(points(), points_before + 1);
        QCOMPARE(row_of("Foo Studio"), -1);
        QCOMPARE(m_apps->figures[0]->text(), QString("3"));
        QCOMPARE(log_whats().last(), QString("Foo Studio:uninstalled"));
        QTRY_VERIFY(visible_texts(m_apps->queue).contains("Foo Studio"));
        QVERIFY(visible_texts(m_apps->queue).join("|").contains("Removed, "));
        // Recently removed offers Restore and Delete now, no Store link.
        QTRY_VERIFY(visible_texts(m_apps->removed).contains("Foo Studio"));
        QVERIFY(visible_button(m_apps->removed, "Restore") && visible_button(m_apps->removed, "Delete now"));
        QVERIFY(!visible_button(m_apps->removed, "Reinstall from the Store"));
        // The details pane no longer offers the app that is gone, and the queue says it is over.
        QVERIFY(!m_apps->current);
        QVERIFY(!m_apps->details_uninstall && !m_apps->details_forced);
        QVERIFY(!visible_texts(m_apps->details).contains("Foo Studio"));
        QVERIFY(visible_texts(m_apps->queue).contains("Uninstall finished"));
        QVERIFY(!visible_texts(m_apps->queue).contains("Uninstalling"));
        // The Leftovers tab lists the same record, with the same date.
        pick("leftovers");
        auto* left = qobject_cast<LeftoversView*>(m_w->page->view("leftovers"));
        QTRY_VERIFY_WITH_TIMEOUT(left->readings() > 0 && (!left->worker || !left->worker->isRunning()),
                                 60000);
        QTRY_COMPARE(left->records.size(), 1);
        // The expected date is built from the record's own time with the same formatter, so the
        // test depends on neither the clock nor the time zone.
        const QString when = fmt_date(
            QDateTime::fromString(left->records.first().value("when").toString(), Qt::ISODateWithMs), true);
        QVERIFY(left->rows.value(left->order.first())->subtitle_label()->text().endsWith("  ·  " + when));
        QVERIFY(visible_texts(m_apps->removed).join("|").contains(when));
        pick("apps");

        // Restore, on its job: everything is back, with the service's restart note.
        QTRY_VERIFY(visible_button(m_apps->removed, "Restore"));
        click(visible_button(m_apps->removed, "Restore"));
        // Checked without waiting: the view has to be busy as soon as the click returns, which
        // bars a second action while the restore runs.
        QVERIFY(m_apps->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!m_apps->busy(), 60000);
        QTRY_VERIFY2(last_toast().startsWith("Foo Studio: "), qPrintable(toasts().join("|")));
        QVERIFY(last_toast().endsWith(" put back. Services come back after a restart."));
        QVERIFY(exists("C:\\Program Files\\Foo\\settings.ini"));
        // The service's registry key is back at once; the note in the toast is about the service
        // itself, which needs the restart.
        QVERIFY(platform::reg_key_exists(RegHive::LocalMachine,
                                         "SYSTEM\\CurrentControlSet\\Services\\FooStudioSvc"));
        QTRY_VERIFY(!visible_texts(m_apps->removed).contains("Foo Studio"));
        QCOMPARE(log_whats().last(), QString("Foo Studio:restored"));
        // The Leftovers tab follows the restore made here, without being opened again.
        QTRY_VERIFY_WITH_TIMEOUT(left->records.isEmpty(), 60000);
        QVERIFY(left->rows.isEmpty());

        // Three at once, ticked in the table; the quiet box is offered for the one that has it.
        tick("Bar Editor");
        tick("Baz Player");
        tick("Qux Sync");
        // Only the number before the first blank is compared, so the size that follows it does not
        // matter here.
        QCOMPARE(m_apps->figures[3]->text().section(' ', 0, 0), QString("3"));
        QString title;
        QStringList bodies;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            title = visible_texts(m->card()).first();
            bodies = visible_texts(m->card());
            // The quiet box appears because one of the three, Bar Editor, offers a quiet
            // uninstall. The box for all users stays away, as no Store app is among them.
            QVERIFY(m->findChild<CheckBox*>("quiet_box"));
            QVERIFY(!m->findChild<CheckBox*>("all_users_box"));
            press_button(m, "Uninstall");
            // Two reviews: the first app keeps everything, the second moves what is ticked.
            on_next_dialog(m_w->window.get(), [&](Modal* first) {
                bodies << visible_texts(first->card()).first();
                press_button(first, "Keep everything");
                on_next_dialog(m_w->window.get(), [&](Modal* second) {
                    bodies << visible_texts(second->card()).first();
                    press_button(second, "Move to quarantine");
                });
            });
        });
        click(m_apps->uninstall_button);
        wait_batch(ended, 2);
        QCOMPARE(title, QString("Uninstall 3 apps?"));
        QVERIFY(bodies.join("|").contains("Quiet uninstall where the app offers one (1 of 3)."));
        QCOMPARE(points(), points_before + 2);
        QTRY_VERIFY2(last_toast().startsWith("2 of 3 app(s) uninstalled. "), qPrintable(toasts().join("|")));
        // The test does not fix which of the two apps is reviewed first. One keeps its folder and
        // the other loses it, so it is enough that one of the two is gone.
        QVERIFY(!exists("C:\\Program Files\\Baz") || !exists("C:\\Program Files\\Bar"));
        // The failed app stays listed and ticked; the removed ones are gone and unticked.
        QVERIFY(row_of("Qux Sync") >= 0);
        QCOMPARE(m_apps->table->item(row_of("Qux Sync"), C_CHECK)->checkState(), Qt::Checked);
        QCOMPARE(row_of("Bar Editor"), -1);
        QCOMPARE(row_of("Baz Player"), -1);
        // The failed line comes before the lines of the apps removed in the same batch; the app
        // whose review kept everything has no record and an empty detail.
        const QStringList whats = log_whats();
        const int failed_at = int(whats.indexOf("Qux Sync:failed"));
        QVERIFY(failed_at >= 0);
        // Finds the first line of either removed app. If there were none the index would be -1,
        // and the comparison would fail as it should.
        QVERIFY(failed_at < whats.indexOf(QRegularExpression("Ba[rz] .*:uninstalled")));
        // Foo's record went away with its restore and one review kept everything, so only the app
        // whose leftovers were moved has a record.
        QCOMPARE(records().size(), 1);
        QVERIFY(visible_texts(m_apps->queue).join("|").contains("Qux Sync"));

        // Delete now: asked, then gone from the quarantine for good.
        const QJsonObject rec = records().first();
        // The folder of the record in the quarantine is noted before the deletion, since the
        // record that names it is gone afterwards.
        const QString dir = rec.value("_dir").toString();
        QVERIFY(exists(dir));
        answer_next_dialog(m_w->window.get(), "Delete");
        QTRY_VERIFY(visible_button(m_apps->removed, "Delete now"));
        click(visible_button(m_apps->removed, "Delete now"));
        // Searches all toasts and not just the newest, so another message on top does no harm.
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains("Deleted from quarantine."), 60000);
        QVERIFY(!exists(dir));
        QVERIFY(records().isEmpty());
        QTRY_VERIFY(visible_texts(m_apps->removed).join(" ").contains("Nothing in quarantine."));
        QVERIFY_PICTURE(m_w->window.get(), "debloat_apps_after.png");
    }

    // An app whose uninstaller is missing: no uninstaller runs, its leftovers are found and
    // moved; without a restore point the user goes on.
    void forced_uninstall_without_a_restore_point() {
        FakeApp broken{"Broken", "Broken App", "Maker", 0, true, "", 10};
        install(broken);
        QVERIFY(QFile::remove(host_path(folder_of(broken) + "\\uninst.exe")));
        // Makes the simulated PC refuse a restore point, which brings up the extra question
        // between the confirmation and the review.
        QVERIFY(m_pc->set_knobs({{"no_restore_point", true}}));
        open_window();
        open_apps();
        click_cell("Broken App", C_NAME);
        QTRY_VERIFY(m_apps->details_forced && m_apps->details_forced->isVisible());
        QSignalSpy ended(m_apps, &AppsView::batch_ended);
        QStringList confirm, none;
        // Starts as true so that the check below fails if the handler never ran.
        bool boxes = true;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            confirm = visible_texts(m->card());
            boxes = m->findChild<CheckBox*>("quiet_box") || m->findChild<CheckBox*>("all_users_box");
            QVERIFY(visible_button(m, "Find leftovers"));
            press_button(m, "Find leftovers");
            // Three dialogs follow one another: the confirmation, the missing restore point and
            // the review. Each handler is set only after the button of the dialog before it was
            // pressed.
            on_next_dialog(m_w->window.get(), [&](Modal* rp) {
                none = visible_texts(rp->card());
                press_button(rp, "Continue without one");
                on_next_dialog(m_w->window.get(),
                               [&](Modal* review) { press_button(review, "Move to quarantine"); });
            });
        });
        click(m_apps->details_forced);
        wait_batch(ended);
        QCOMPARE(confirm.first(), QString("Forced uninstall of Broken App?"));
        QVERIFY(confirm.contains("Zelto makes a restore point first."));
        QVERIFY(!boxes);
        QCOMPARE(none.first(), QString("No restore point"));
        // No uninstaller ran, so app.exe was still there too. The whole folder has to go through
        // the review.
        QVERIFY(!exists(folder_of(broken)));
        QCOMPARE(records().size(), 1);
        QCOMPARE(records().first().value("how").toString(), QString("forced"));
        QCOMPARE(log_whats().last(), QString("Broken App:forced"));
        QTRY_VERIFY2(last_toast().startsWith("Broken App uninstalled. "), qPrintable(toasts().join("|")));
        QTRY_VERIFY(visible_texts(m_apps->removed).join("|").contains("Forced uninstall"));
    }

    // The confirmation of a batch: the first six names and "…", the first five that ask first
    // as bullets (names escaped), the go button for apps that ask first, the amber icon.
    void confirmation_of_a_batch() {
        open_window();
        open_apps();
        // The apps are made up by hand and not installed, as only the text of the dialog is
        // tested. Eight names go over the limit of six and six warnings over the limit of five, so
        // both cuts are seen.
        QList<App> chosen;
        for (int i = 0; i < 8; ++i) {
            App a;
            a.key = QString("HKLM:App%1").arg(i);
            a.name = i == 0 ? QString("<b>Bold</b> & Co") : QString("App %1").arg(i);
            if (i < 6) {
                a.protection = "warn";
                a.protect_reason = QString("Reason %1.").arg(i);
            }
            chosen << a;
        }
        QString body, go;
        QStringList bullets;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            const QStringList texts = visible_texts(m->card());
            // The second visible text holds the names, right after the title.
            body = texts.value(1);
            bullets = texts;
            go = m->buttons().last()->text();
            press_button(m, "Cancel");
        });
        // The call returns only when the dialog is answered, so the handler above has to be set
        // first. Cancel makes it return false.
        QVERIFY(!m_apps->_confirm(chosen, false));
        // The list is shown as rich text, so a name that contains markup must arrive escaped or it
        // would be drawn as bold.
        QCOMPARE(body, QString("&lt;b&gt;Bold&lt;/b&gt; &amp; Co, App 1, App 2, App 3, App 4, App 5…"));
        QCOMPARE(go, QString("Uninstall anyway"));
        QCOMPARE(bullets.filter("Reason").size(), 5);
        QVERIFY(bullets.contains("<b>&lt;b&gt;Bold&lt;/b&gt; &amp; Co</b>. Reason 0."));
        // The check-box pictures were written once and are found again by a second tab.
        const QString tick = host_path(path_join(checkbox_picture_dir(), "tick.png"));
        QVERIFY(QFileInfo::exists(tick));
        const QDateTime written = QFileInfo(tick).lastModified();
        // A short pause, so that a file written a second time would carry a different time and the
        // comparison below would notice.
        QTest::qWait(20);
        checkbox_style();
        QCOMPARE(QFileInfo(tick).lastModified(), written);
        QCOMPARE(QImage(tick).size(), QSize(28, 28));
    }

    void refusals_data() {
        QTest::addColumn<QString>("why");
        QTest::newRow("no administrator rights") << "admin";
        QTest::newRow("busy") << "busy";
        QTest::newRow("guest") << "guest";
        QTest::newRow("cancel at the confirmation") << "cancel";
        QTest::newRow("cancel at no restore point") << "no restore point";
    }
    void refusals() {
        QFETCH(QString, why);
        install({"Foo", "Foo Studio", "Foo Software", 0, true, "", 10});
        // Set before the window opens, while the administrator rights and the busy state below are
        // changed only after the list has been read. Those two therefore test the check made at
        // the click.
        if (why == "no restore point") QVERIFY(m_pc->set_knobs({{"no_restore_point", true}}));
        if (why == "guest")
            open_window({{"guest", true}});
        else
            open_window();
        open_apps();
        if (why == "admin") set_admin(false);
        if (why == "busy") m_w->window->ctx->set_busy(true);
        tick("Foo Studio");
        QStringList seen;
        // Only these three cases open a dialog. The other two must stop with a toast, so no
        // handler waits for them.
        if (why == "guest")
            on_next_dialog(m_w->window.get(), [&](Modal* m) {
                seen = visible_texts(m->card());
                press_button(m, "Keep looking");
            });
        else if (why == "cancel")
            on_next_dialog(m_w->window.get(), [&](Modal* m) { press_button(m, "Cancel"); });
        else if (why == "no restore point")
            on_next_dialog(m_w->window.get(), [&](Modal* m) {
                press_button(m, "Uninstall");
                on_next_dialog(m_w->window.get(), [&](Modal* none) {
                    seen = visible_texts(none->card());
                    press_button(none, "Cancel");
                });
            });
        // Taken after the tick and right before the click, so any difference later comes from the
        // refused uninstall itself.
        const QByteArray state = m_pc->state();
        click(m_apps->uninstall_button);
        if (why == "no restore point") QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !m_apps->busy(), 60000);
        if (why == "admin")
            QCOMPARE(toasts().last(),
                     QString("Uninstalling needs administrator rights. Restart Zelto as administrator."));
        if (why == "busy") {
            QTRY_COMPARE(last_toast(), QString("Something is already running."));
            // Has to be released here, since the check further down expects the context to be free
            // in every case.
            m_w->window->ctx->set_busy(false);
        }
        if (why == "guest") QCOMPARE(seen.first(), QString("Sign in to use Zelto"));
        if (why == "no restore point") {
            QCOMPARE(seen.first(), QString("No restore point"));
            QVERIFY(seen.join(" ").contains("System Restore is turned off on this PC."));
            QVERIFY(!m_apps->status->isVisible());
        }
        QVERIFY(!m_apps->busy());
        QVERIFY(!m_w->window->ctx->is_busy());
        QVERIFY(exists("C:\\Program Files\\Foo\\uninst.exe"));
        QVERIFY(row_of("Foo Studio") >= 0);
        QVERIFY(read_log().isEmpty());
        // The case without a restore point is left out because it is the only one that gets past
        // the confirmation and on to work on the PC.
        if (why != "no restore point") QCOMPARE(m_pc->state(), state);
    }

    // A Store app removed from the Apps tab gets a record with its Store link and no review; the
    // Leftovers tab lists it and puts it back (nothing to restore, the record leaves the list).
    void store_app_removed_and_put_back() {
        // The name contains markup on purpose: titles, toasts, log and rows have to show it as
        // plain text.
        write_packages({store_package("Microsoft.BingWeather", "Weather <b>Pro</b>"),
                        store_package("Microsoft.WindowsStore", "Microsoft Store")});
        open_window();
        open_apps();
        click_cell("Weather <b>Pro</b>", C_NAME);
        QSignalSpy ended(m_apps, &AppsView::batch_ended);
        QStringList bullets;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            bullets = visible_texts(m->card());
            QVERIFY(m->findChild<CheckBox*>("all_users_box"));
            press_button(m, "Uninstall");
        });
        click(m_apps->details_uninstall);
        wait_batch(ended);
        QCOMPARE(bullets.first(), QString("Uninstall Weather <b>Pro</b>?"));
        QTRY_COMPARE(last_toast(), QString("Weather <b>Pro</b> uninstalled."));
        QCOMPARE(records().size(), 1);
        const QJsonObject rec = records().first();
        QCOMPARE(rec.value("how").toString(), QString("store"));
        // The link uses the package's family name, which is its full name without version and
        // architecture: Microsoft.BingWeather_1.0_x64__8wekyb3d8bbwe becomes
        // Microsoft.BingWeather_8wekyb3d8bbwe.
        QCOMPARE(rec.value("store_link").toString(),
                 QString("ms-windows-store://pdp/?PFN=Microsoft.BingWeather_8wekyb3d8bbwe"));
        QCOMPARE(log_whats().last(), QString("Weather <b>Pro</b>:store"));
        QTRY_VERIFY(visible_button(m_apps->removed, "Reinstall from the Store"));
        QVERIFY(!visible_button(m_apps->removed, "Restore"));
        QVERIFY(visible_button(m_apps->removed, "Delete now"));
        // The change history shows the removal.
        bool in_history = false;
        for (const HistoryRow& r : recent_changes())
            in_history = in_history || r.desc.contains("Weather <b>Pro</b>");
        QVERIFY(in_history);

        pick("leftovers");
        auto* left = qobject_cast<LeftoversView*>(m_w->page->view("leftovers"));
        QTRY_VERIFY_WITH_TIMEOUT(left->readings() > 0 && (!left->worker || !left->worker->isRunning()),
                                 60000);
        QTRY_COMPARE(left->records.size(), 1);
        // Rows are found by "rec:" plus the record's id. value() gives null for an unknown key,
        // which the next check catches.
        Row* row = left->rows.value("rec:" + rec.value("id").toString());
        QVERIFY(row);
        QCOMPARE(row->title_label()->text(), QString("Weather <b>Pro</b>"));
        QCOMPARE(row->title_label()->textFormat(), Qt::PlainText);
        // Removing a Store app leaves nothing in quarantine. The record has 0 items and exists for
        // its Store link.
        QVERIFY(row->subtitle_label()->text().startsWith("0 item(s)  ·  0 B  ·  "));
        QCOMPARE(row->chips().first()->text(), QString("store"));
        QSignalSpy restored(left, &LeftoversView::restore_ended);
        QStringList asked;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            asked = visible_texts(m->card());
            press_button(m, "Put it back");
        });
        QTRY_VERIFY(visible_button(row, "Put it back"));
        click(visible_button(row, "Put it back"));
        QTRY_VERIFY_WITH_TIMEOUT(restored.count() == 1, 60000);
        // The name may appear escaped or plain, depending on how the dialog's label holds its
        // text, and both are accepted.
        QVERIFY(asked.join("|").contains(
                    "Everything Zelto moved aside when Weather &lt;b&gt;Pro&lt;/b&gt; was removed") ||
                asked.join("|").contains("when Weather <b>Pro</b> was removed"));
        // There was nothing to move back, so the count is 0 and the toast carries the neutral
        // icon.
        QTRY_COMPARE(last_toast(), QString("0 item(s) put back."));
        QCOMPARE(toast_icon("0 item(s) put back."), QString("info"));
        // The Apps tab's list follows the Leftovers tab: the record is gone there too.
        QTRY_VERIFY(!visible_button(m_apps->removed, "Reinstall from the Store"));
        // The empty list alone is not enough: the status text below is read only once the worker
        // has ended too.
        QTRY_VERIFY_WITH_TIMEOUT(left->records.isEmpty() && (!left->worker || !left->worker->isRunning()),
                                 60000);
        QCOMPARE(
            left->status->text(),
            QString("Nothing in quarantine. This fills up when you uninstall something from the Apps tab."));
    }

    void pictures() {
        // The apps are picked to show different states in one picture: a normal program, a
        // protected one, one that asks first, and Store packages.
        install({"Foo", "Foo Studio", "Foo Software", 0, true, "20240101", 2048});
        install({"Redist", "Microsoft Visual C++ 2015-2022 Redistributable (x64)", "Microsoft", 0, true, "",
                 20000});
        install({"Gfx", "NVIDIA Graphics Driver 551.23", "NVIDIA Corporation", 0, true, "20230505", 900000});
        write_packages({store_package("Microsoft.BingWeather", "Weather"),
                        store_package("Microsoft.WindowsStore", "Microsoft Store"),
                        store_package("Microsoft.GamingApp", "Xbox")});
        open_window();
        open_apps();
        tick("Foo Studio");
        QTest::qWait(250);
        QVERIFY_PICTURE(m_w->window.get(), "debloat_apps.png");
        // The same window is resized to each size and given a moment to lay itself out again
        // before its picture is taken.
        for (const QSize& size : {QSize(1280, 720), QSize(1920, 1080)}) {
            m_w->window->resize(size);
            QTest::qWait(250);
            QVERIFY_PICTURE(m_w->window.get(),
                            QString("debloat_apps_%1x%2.png").arg(size.width()).arg(size.height()));
        }
    }
};

// The test class is declared in this source file and not in a header, so the output of moc has to
// be included below it.
QTEST_MAIN(TestDebloatApps)
#include "tst_debloat_apps.moc"
