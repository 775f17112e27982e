// The Debloat page in the real main window over a fresh simulated PC: the tab switch, the
// Programs tab against real child processes named as vendor suites, the Startup, Services and
// Tasks tabs switching through the stand-in engine (the simulated PC changes, a backup is written,
// the change history and the Recovery page show it, a refused change shows as refused), the
// applier's toasts, the row, the catalogue reader and pictures of every tab.
#include "app/config.h"
#include "app/debloat.h"
#include "app/debloat_more.h"
#include "app/debloat_view.h"
#include "app/debloat_view/applier.h"
#include "app/debloat_view/apps.h"
#include "app/debloat_view/lists.h"
#include "app/history.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/frame.h"
#include "app/pages/recovery_view.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "platform/registry.h"
#include "platform/sim/tasks_store.h"
#include "testlib/dialogs.h"
#include "testlib/named_process.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <memory>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;
using testing::NamedProcess;

namespace {

// Paths without their hive, which the registry calls take separately. The two approval keys
// further down are read back after a switch, to see the flag that Windows itself goes by.
const char* const HKCU_RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const HKLM_RUN32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const RUN_APPROVED =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const char* const FOLDER_APPROVED =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

QString user_startup() {
    return path_join(env("APPDATA"), "Microsoft\\Windows\\Start Menu\\Programs\\Startup");
}

// A logon task of the simulated PC's Task Scheduler.
void logon_task(const std::string& path, const std::string& command, const std::string& author,
                bool enabled = true) {
    // State and enabled flag are set together, so the task does not contradict itself. The XML
    // carries a logon trigger and a command, the two things that make it an autostart. The command
    // goes in unescaped and must hold no XML characters. Tasks are stored before the window opens.
    platform::sim::SimTask t;
    t.path = path;
    t.enabled = enabled;
    t.state = enabled ? "Ready" : "Disabled";
    t.author = author;
    t.xml = "<?xml version=\"1.0\"?><Task><Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger>"
            "</Triggers><Actions><Exec><Command>" +
            command + "</Command></Exec></Actions></Task>";
    platform::sim::put_task(t);
}

// The first byte of an approval value; -1 when there is none.
int approval_byte(RegHive hive, const char* key, const std::string& name) {
    // Callers take the result modulo 2: 1 is off and 0 is on. In C++ -1 % 2 is -1, so a missing or
    // empty value passes neither check and cannot be taken for an enabled entry.
    auto v = platform::reg_read(hive, key, name);
    if (!v || v->type != platform::RegType::Binary || v->bytes.empty()) return -1;
    return v->bytes[0];
}

// Opens the simulated PC's service file anew at each call, so it shows what the engine left there
// and not what the page believes. An unknown service or unreadable file gives an empty object,
// whose start type is an empty text.
QJsonObject service_now(const testing::TempMachine& pc, const QString& name) {
    QFile f(pc.file("services.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("services").toArray())
        if (v.toObject().value("name").toString() == name) return v.toObject();
    return {};
}

// Keeps "no such task" apart from "switched off". Compared with an optional holding false, a task
// that was deleted instead of disabled fails.
std::optional<bool> task_enabled(const QString& path) {
    auto t = platform::sim::find_task(path.toStdString());
    if (!t) return std::nullopt;
    return t->enabled;
}

// The recorded changes of every backup of the engine data folder.
QList<QJsonObject> recorded_changes() {
    // Joins the changes of the stored backups into one list, so a caller need not know which run
    // wrote which backup.
    QList<QJsonObject> out;
    for (const BackupRecord& b : list_backups())
        for (const QJsonValue& c : b.changes)
            out << c.toObject();
    return out;
}

// The description has to match exactly, and the change must carry this page's own tag. A change of
// the same name made by another part of the program does not count.
bool recorded(const QString& desc) {
    for (const QJsonObject& c : recorded_changes())
        if (c.value("Desc").toString() == desc && c.value("Tweak").toString() == "app-debloat") return true;
    return false;
}

// Asks the history the way the program's own screens can, so a change that was backed up but is
// not shown there is noticed.
bool in_history(const QString& desc) {
    for (const HistoryRow& r : recent_changes())
        if (r.desc == desc) return true;
    return false;
}

// One text per widget, with its non-empty labels joined by " | ". Spacers and nested layouts have
// no widget and are passed over, and a missing layout gives an empty list.
QStringList layout_texts(QLayout* list) {
    QStringList out;
    if (!list) return out;
    for (int i = 0; i < list->count(); ++i) {
        QWidget* w = list->itemAt(i)->widget();
        if (!w) continue;
        QStringList row;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty()) row << l->text();
        if (!row.isEmpty()) out << row.join(" | ");
    }
    return out;
}

// Keeps the order in which the chips stand, since the tests compare order as well as words.
QStringList chip_texts(const Row* row) {
    QStringList out;
    for (Chip* c : row->chips())
        out << c->text();
    return out;
}

// A finding as a scan would give it, for the screens that do not need real processes.
Finding fake_finding(int vendor, int procs, qint64 rss = 0, double cpu = 0) {
    // The pids start at 0x7ffff000 with 16 numbers per vendor, so vendor 1 gets 0x7ffff010 onwards
    // and suites do not overlap below 17 processes. Closing such a finding meets no living process
    // and ends nothing on the machine running the test.
    Finding f{VENDORS[vendor], {}, {}};
    for (int i = 0; i < procs; ++i) {
        Proc p;
        p.pid = 0x7ffff000 + vendor * 16 + i; // no such process
        p.name = "fake";
        p.rss = rss;
        p.cpu = cpu;
        p.create_time = 1.0e9;
        f.procs << p;
    }
    return f;
}

} // namespace

// Shares one simulated PC, one settings object and one window per test. init() makes the PC, the
// test fills it, open_window() builds the window over it, and cleanup() takes them down in
// reverse. What a page reads when it opens has to be in place before open_window().
class TestDebloatView : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    // The window is built with a reference to this object, so it has to be created before the
    // window and released after it.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_window;
    // Belongs to the window and is just borrowed here. It has to be set to null before the window
    // goes, since cleanup() takes a non-null pointer for a living page.
    DebloatPage* m_page = nullptr;

    // Builds the window and lets its start-up work end before a test begins. The default session
    // is a signed-in user, and the guest test passes its own.
    void open_window(const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}}) {
        m_settings = std::make_unique<Settings>();
        m_window = std::make_unique<MainWindow>(*m_settings, session);
        // Replaced by an empty function, so nothing a test clicks can start the program a second
        // time.
        m_window->relaunch = [] {};
        QTRY_VERIFY_WITH_TIMEOUT(m_window->_info && !m_window->_info->isRunning(), 30000);
        // The dashboard's first reading is delayed. Waiting for it here keeps it from falling
        // between the before and after counts that some tests take of the history readings.
        QTRY_VERIFY(
            !qobject_cast<DashboardPage*>(m_window->pages.value("dashboard"))->first_read->isActive());
        m_page = qobject_cast<DebloatPage*>(m_window->pages.value("debloat"));
        QVERIFY(m_page);
        m_window->resize(1280, 860);
        m_window->show();
        m_window->navigate("debloat");
        QTRY_VERIFY(m_page->isVisible());
    }
    // Picks a tab with a click on the view switch, as the user does.
    void pick(const QString& key) {
        // The switch has no item rectangles until it has been laid out, and a click needs one, so
        // this waits for them first.
        ModeSwitch* sw = m_page->switcher();
        QTRY_VERIFY(!sw->item_rects().isEmpty());
        // Stays -1 for a key the switch does not offer, and the check after the loop stops before
        // that is used as an index.
        int at = -1;
        for (int i = 0; i < sw->items().size(); ++i)
            if (sw->items()[i].first == key) at = i;
        QVERIFY(at >= 0);
        QTest::mouseClick(sw, Qt::LeftButton, {}, sw->item_rects()[at].center().toPoint());
        QCOMPARE(m_page->tab(), key);
    }
    // Opens a tab and returns its view once the reading has ended. If the view is of another type
    // the cast gives null, the wait is skipped and the caller gets the null.
    template <typename View> View* list_tab(const QString& key) {
        pick(key);
        auto* v = qobject_cast<View*>(m_page->view(key));
        if (v) wait_read(v);
        return v;
    }
    // Waits for two things in turn: the worker's end and the hidden progress bar. The thread can
    // be finished while its result still waits in the event loop, so the first alone would let a
    // test look at old rows.
    void wait_read(ListView* v) {
        QTRY_VERIFY_WITH_TIMEOUT(v->worker.isNull() || !v->worker->isRunning(), 60000);
        // isHidden() asks whether the bar itself was hidden. isVisible() would also be false just
        // because the tab is not in view.
        QTRY_VERIFY(v->progress->isHidden());
    }
    // A change run has ended when the applier says so, and by then the program-wide busy flag has
    // to be free again, or the next action would be refused.
    void wait_apply(ListView* v) {
        QTRY_VERIFY_WITH_TIMEOUT(!v->applier->running(), 60000);
        QVERIFY(!m_window->ctx->is_busy());
    }
    // Gives null for an unknown key. Rows are replaced by a new reading, so a pointer taken
    // earlier has to be fetched again after one.
    Row* row(ListView* v, const QString& key) { return v->rows.value(key); }
    // Clicks the real switch, so the whole path from mouse to engine is used. A protected row has
    // no switch and fails here. The change has been started or refused by the time the click
    // returns.
    void flip(Row* r) {
        QVERIFY(r && r->toggle());
        QTest::mouseClick(r->toggle(), Qt::LeftButton);
    }
    // The toasts standing, each as "<kind>: <text>".
    QStringList toasts() const { return testing::toasts(m_window.get()); }
    // A running count, meant to be compared before and after an action to see whether the history
    // was read again.
    int history_reads() const {
        return qobject_cast<DashboardPage*>(m_window->pages.value("dashboard"))->history_reads();
    }
    void save_picture(const QString& name) {
        QTest::qWait(250); // the switch's and toasts' slides
        QVERIFY_PICTURE(m_window.get(), name);
    }

private slots:
    // Set once for the whole application, so that the windows and pictures have the program's own
    // look.
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void init() {
        // Each test gets a new machine, so no change leaks into the next. The Run keys are emptied
        // because tests check exact totals such as "7 autostart(s)".
        m_pc = std::make_unique<testing::TempMachine>();
        for (const auto& rk : RUN_KEYS)
            platform::reg_delete_tree(rk.hive, rk.key.toStdString());
    }
    void cleanup() {
        // Open dialogs go first, as one left over from a failed test would stand above the window
        // being taken down. A test that destroyed its window itself gives an empty list here.
        for (Modal* m : m_window ? m_window->findChildren<Modal*>() : QList<Modal*>())
            m->close();
        // The tabs' and the page's jobs end before the machine they read goes.
        if (m_page) {
            // These five tabs share the list view's worker and applier. A tab that was not made
            // gives null and is skipped.
            for (const QString& key : {"startup", "services", "tasks", "winapps", "leftovers"})
                if (auto* v = qobject_cast<ListView*>(m_page->view(key))) {
                    QTRY_VERIFY_WITH_TIMEOUT(v->worker.isNull() || !v->worker->isRunning(), 60000);
                    QTRY_VERIFY_WITH_TIMEOUT(!v->applier->running(), 60000);
                }
            // The program scan belongs to the page itself and the app list keeps its own jobs, so
            // neither is covered by the loop above.
            QTRY_VERIFY_WITH_TIMEOUT(!m_page->worker() || !m_page->worker()->isRunning(), 60000);
            if (auto* apps = qobject_cast<AppsView*>(m_page->view("apps")))
                QTRY_VERIFY_WITH_TIMEOUT(!apps->jobs_running(), 60000);
        }
        // The order matters: the borrowed page pointer first, then the window, then the settings
        // it refers to, and last the machine that both were reading.
        m_page = nullptr;
        m_window.reset();
        m_settings.reset();
        m_pc.reset();
    }

    // ---- the frame ----------------------------------------------------------------------------

    void tabs_switch_and_read_once() {
        // Walks over the tabs and checks what each shows and hides. Going back to a tab must not
        // start its reading again, and no visit may start a program scan.
        open_window();
        QCOMPARE(m_page->tab(), QString("complete"));
        QCOMPARE(m_page->subtitle()->text(), DebloatPage::_SUBTITLES("complete"));
        QVERIFY(m_page->view("complete")->isVisible());
        QVERIFY(!m_page->scan_button()->isVisible());
        QStringList texts;
        for (const auto& item : m_page->switcher()->items())
            texts << item.second;
        QCOMPARE(texts, (QStringList{"Complete", "Programs", "Apps", "Startup", "Services", "Tasks",
                                     "Windows apps", "Leftovers"}));

        pick("programs");
        QVERIFY(m_page->scan_button()->isVisible());
        QVERIFY(m_page->view("programs")->isVisible());
        QVERIFY(!m_page->view("complete")->isVisible());
        QCOMPARE(m_page->subtitle()->text(),
                 QString("Find heavy background programs and stop them competing with your games."));
        QVERIFY(m_page->empty_card()->isVisible());
        QCOMPARE(m_page->figures()[0]->text(), QString("0"));
        // Before the first scan the figure is the fixed text "0 MB". After a scan that found
        // nothing it is a formatted number and reads "0 B", as programs_with_nothing_found shows.
        QCOMPARE(m_page->figures()[1]->text(), QString("0 MB"));
        QCOMPARE(m_page->figures()[2]->text(), QString("0"));
        QVERIFY(!m_page->close_button()->isEnabled());
        QCOMPARE(m_page->never_chips(), PROTECTED_LABELS);
        // Programs never scans by itself.
        QVERIFY(!m_page->worker());

        auto* startup = list_tab<StartupView>("startup");
        QVERIFY(startup);
        QVERIFY(!m_page->scan_button()->isVisible());
        // Leaves for another tab and comes back. The count of readings stays at 1, so the list is
        // read on the first visit and kept.
        pick("services");
        pick("startup");
        QCOMPARE(startup->readings(), 1);
        pick("apps");
        QVERIFY(m_page->view("apps")->isVisible());
        QCOMPARE(m_page->subtitle()->text(), QString("Uninstall apps and clean up what they leave behind."));
        QVERIFY(!m_page->worker());
    }

    void every_tab_gets_its_view_below_the_switch() {
        // The tab in view comes with the page; the others follow by themselves, each in its
        // place in the column whichever order they are made in.
        open_window();
        QWidget* content = m_page->switcher()->parentWidget();
        // This is the order in the page's column, which differs from the switch: the switch starts
        // with Complete, the column with programs.
        const QStringList order{"programs", "complete", "apps",    "startup",
                                "services", "tasks",    "winapps", "leftovers"};
        // Views other than the first are made later from the event loop, so each one is waited
        // for. They are found by object name among the direct children.
        for (const QString& key : order)
            QTRY_VERIFY2(content->findChild<QWidget*>(key, Qt::FindDirectChildrenOnly), qPrintable(key));
        auto* column = qobject_cast<QBoxLayout*>(content->layout());
        QVERIFY(column);
        int last = column->indexOf(m_page->switcher());
        QVERIFY(last >= 0);
        for (const QString& key : order) {
            // Gives -1 for a widget that is not in the layout, which fails the comparison just as
            // a wrong place does. Each view has to come after the one before it, starting from the
            // switch.
            const int at = column->indexOf(content->findChild<QWidget*>(key, Qt::FindDirectChildrenOnly));
            QVERIFY2(at > last, qPrintable(key + " is out of place"));
            last = at;
        }
        // The column ends in a spacer that takes the spare height, so a short view stays at the
        // top. A view added after it would be pushed to the bottom.
        QCOMPARE(column->itemAt(column->count() - 1)->spacerItem() != nullptr, true);
        QVERIFY(m_page->view("complete")->isVisible());
        for (const QString& key : order)
            QCOMPARE(m_page->view(key)->isVisible(), key == "complete");
    }

    // ---- Programs -------------------------------------------------------------------------------

    void programs_find_measure_and_close() {
        // Five real processes under invented paths, each with its role: one closes when asked, one
        // has to be forced, one is too light to be ticked, and two must not be offered at all.
        NamedProcess willing("C:\\Program Files\\Alienware\\AWCC.exe");
        // The second argument makes the process ignore a close request, so it tests the step that
        // ends a program after the waiting time.
        NamedProcess stubborn("C:\\Program Files\\Thermaltake\\TTRGBPlus.exe", true);
        NamedProcess light("C:\\Program Files\\Elgato\\StreamDeck.exe");
        NamedProcess never("C:\\Program Files\\EasyAntiCheat\\EasyAntiCheat.exe");
        // Its name would fit a vendor pattern. The catalogue set below spells it OBS64.EXE, so the
        // comparison has to ignore case to leave it out.
        NamedProcess game("C:\\Games\\Recorder\\obs64.exe");
        QVERIFY(willing.pid() && stubborn.pid() && light.pid() && never.pid() && game.pid());
        open_window();
        // The game of the engine's catalogue is left alone, whatever a vendor pattern says of it.
        m_window->ctx->games = QJsonArray{QJsonObject{{"exe", "OBS64.EXE"}}};
        pick("programs");
        // The scan runs in a thread. The button's text and locked state are looked at straight
        // after the click, before the event loop can deliver a result.
        QTest::mouseClick(m_page->scan_button(), Qt::LeftButton);
        QCOMPARE(m_page->scan_button()->text(), QString("Scanning…"));
        QVERIFY(!m_page->scan_button()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_page->scan_button()->text() == "Rescan", 30000);
        QVERIFY(m_page->scan_button()->isEnabled());

        // Looks a card up by process and not by position, since the machine running the test may
        // have vendor programs of its own. It reads the page's current cards at each call, because
        // a rescan replaces them and old pointers no longer hold.
        auto card_of = [&](qint64 pid) -> FindingCard* {
            for (FindingCard* c : m_page->cards)
                for (const Proc& p : c->finding.procs)
                    if (p.pid == pid) return c;
            return nullptr;
        };
        FindingCard* awcc = card_of(willing.pid());
        FindingCard* tt = card_of(stubborn.pid());
        FindingCard* deck = card_of(light.pid());
        QVERIFY(awcc && tt && deck);
        QVERIFY(!card_of(never.pid()));
        QVERIFY(!card_of(game.pid()));
        QCOMPARE(awcc->finding.vendor.what, QString("Alienware Command Center"));
        // The heavy suites come ticked and the light one does not, which is what makes the close
        // button usable at once.
        QVERIFY(awcc->selected() && tt->selected());
        QVERIFY(!deck->selected());
        QVERIFY(m_page->close_button()->isEnabled());
        QTRY_VERIFY(toasts().contains(QString("ok: Found %1 program(s).").arg(m_page->findings.size())));

        // Measured: memory of its own process, shown on its card and summed in the figures.
        const Proc& p = awcc->finding.procs.first();
        QVERIFY(p.rss > 0);
        QVERIFY(p.create_time > 0);
        // Compares just the start of the line, as what follows the memory depends on the moment of
        // measuring.
        QVERIFY2(
            awcc->detail_label()->text().startsWith("1 process  ·  " + fmt_bytes(double(p.rss)) + " RAM"),
            qPrintable(awcc->detail_label()->text()));
        // Adds up the findings again instead of expecting fixed numbers, because other programs on
        // the same machine may be part of the scan.
        qint64 ram = 0;
        int running = 0;
        for (const Finding& f : m_page->findings) {
            ram += f.ram();
            running += f.running() ? 1 : 0;
        }
        QCOMPARE(m_page->figures()[0]->text(), QString::number(m_page->findings.size()));
        QCOMPARE(m_page->figures()[1]->text(), fmt_bytes(double(ram)));
        QCOMPARE(m_page->figures()[2]->text(), QString::number(running));
        QStringList awcc_texts;
        for (Chip* c : awcc->findChildren<Chip*>())
            awcc_texts << c->text();
        QCOMPARE(awcc_texts, (QStringList{"Heavy", "Running"}));

        // Only the two suites of this test are ticked: anything else this machine runs stays.
        for (FindingCard* c : m_page->cards)
            if (c != awcc && c != tt && c->selected()) QTest::mouseClick(c->box(), Qt::LeftButton);
        // Has to be armed before the click. The dialog is answered while the click is being
        // handled, and what it showed is looked at right afterwards.
        auto seen = testing::answer_next_dialog(m_window.get(), "Close them");
        QTest::mouseClick(m_page->close_button(), Qt::LeftButton);
        QVERIFY(seen->seen);
        QCOMPARE(seen->texts.first(), QString("Close 2 program(s)?"));
        QVERIFY2(seen->texts.join("\n").contains("then force any that stay after 5 seconds."),
                 qPrintable(seen->texts.join("\n")));
        QCOMPARE(m_page->close_button()->text(), QString("Closing…"));
        QVERIFY(!m_page->close_button()->isEnabled());

        // The willing one answers the close request; the stubborn one is ended after the grace.
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains("ok: Closed 2 of 2 (1 asked, 1 forced)."), 30000);
        // One process was asked and one was forced, and both have to be gone in fact, not just in
        // the toast's count. The unticked and the protected one still run.
        QVERIFY(!willing.running());
        QVERIFY(!stubborn.running());
        QVERIFY(light.running());
        QVERIFY(never.running());
        QCOMPARE(m_page->close_button()->text(), QString("Close selected"));
        // A new scan 600 ms later shows what is left.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->worker() && m_page->worker()->isRunning(), 5000);
        // The button already read "Rescan" before this scan, so its text alone proves little.
        // Together with the missing card it shows that the new result has been drawn.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->scan_button()->text() == "Rescan" && !card_of(willing.pid()), 30000);
        QVERIFY(card_of(light.pid()));
        QVERIFY(!card_of(stubborn.pid()));
    }

    void programs_with_nothing_found() {
        open_window();
        pick("programs");
        // Hands the page an empty result directly, so the outcome does not depend on what runs on
        // this machine.
        m_page->show_scan({});
        QCOMPARE(m_page->figures()[0]->text(), QString("0"));
        // The sum is now a formatted zero and no longer the fixed text shown before a scan.
        QCOMPARE(m_page->figures()[1]->text(), QString("0 B"));
        QCOMPARE(m_page->figures()[2]->text(), QString("0"));
        QVERIFY(!m_page->close_button()->isEnabled());
        QVERIFY(m_page->clear_card());
        QTRY_VERIFY(m_page->clear_card()->isVisible());
        // The card that invites to a first scan is removed, not just hidden, once a result has
        // been shown.
        QVERIFY(!m_page->empty_card());
        QTRY_VERIFY(toasts().contains("ok: Nothing heavy found. You're all clear."));
        save_picture("debloat_programs_clear.png");
    }

    void programs_close_refusals() {
        open_window();
        pick("programs");
        // Only autostarts ticked: nothing runs, nothing is asked.
        Finding autostart_only{VENDORS[0], {}, {StartupEntry{"Armoury", "x.exe", "x.exe", "", "", true}}};
        // The first finding has an autostart and no process, and it comes ticked. The second has
        // one process without measured load and comes unticked. So the button can be used although
        // no ticked program runs.
        m_page->show_scan({autostart_only, fake_finding(19, 1)});
        QVERIFY(m_page->close_button()->isEnabled());
        QVERIFY(m_page->cards[0]->selected());
        QVERIFY(!m_page->cards[1]->selected());
        QTest::mouseClick(m_page->close_button(), Qt::LeftButton);
        QTRY_VERIFY(toasts().contains("warn: Tick at least one running program."));
        // The refusal comes before the question, so no dialog may have opened for nothing.
        QVERIFY(m_window->findChildren<Modal*>().isEmpty());

        // Six chosen suites: four named, then the ellipsis; at most four costs.
        QList<Finding> six;
        // 50 << 20 is 52428800 bytes, or 50 MB. That is enough for each of the six to come ticked,
        // so the dialog counts 6.
        for (int v : {0, 1, 2, 3, 5, 7})
            six << fake_finding(v, 1, 50 << 20);
        m_page->show_scan(six);
        auto seen = testing::answer_next_dialog(m_window.get(), QString()); // Escape
        QTest::mouseClick(m_page->close_button(), Qt::LeftButton);
        QVERIFY(seen->seen);
        QCOMPARE(seen->texts.first(), QString("Close 6 program(s)?"));
        const QString body = seen->texts.join("\n");
        QVERIFY2(body.contains("Armoury Crate (ASUS), iCUE (Corsair), Razer Synapse, Logitech G HUB…"),
                 qPrintable(body));
        int costs = 0;
        for (const Finding& f : six)
            if (seen->texts.contains(f.vendor.note)) ++costs;
        QCOMPARE(costs, 4); // the first four have one; NZXT's and Wallpaper Engine's are not shown
        // Escape leaves the button and the list as they were.
        QCOMPARE(m_page->close_button()->text(), QString("Close selected"));
        // The question leaves no trace when it is dismissed: no process was touched, and the same
        // six cards can be closed at the next click.
        QVERIFY(m_page->close_button()->isEnabled());
        QCOMPARE(m_page->cards.size(), 6);

        // Every process has gone before closing: 0 of 0, and fine.
        auto closing = testing::answer_next_dialog(m_window.get(), "Close them");
        // The invented pids belong to no process, so nobody is asked and nobody is forced. Zero of
        // zero is reported as a success, since nothing that was chosen is still running.
        QTest::mouseClick(m_page->close_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains("ok: Closed 0 of 0 (0 asked, 0 forced)."), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->worker() || !m_page->worker()->isRunning(), 30000);
    }

    // ---- Startup --------------------------------------------------------------------------------

    void startup_switches_through_the_engine() {
        // Sets up seven autostarts: four Run values, one folder file and two logon tasks. The
        // counts in the status line below follow from that number.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "StreamHelper",
                                    RegValue::sz("\"C:\\Apps\\Stream\\helper.exe\" --tray")));
        QVERIFY(platform::reg_write(RegHive::LocalMachine, HKLM_RUN32, "ArmouryCrate Tray",
                                    RegValue::sz("C:\\Program Files\\ASUS\\ArmouryCrate\\tray.exe")));
        // The command keeps its %windir% variable unexpanded, which is a common form for entries
        // of Windows itself, and the row must still be recognised as protected.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "SecurityHealth",
                                    RegValue::sz("%windir%\\system32\\SecurityHealthSystray.exe")));
        QVERIFY(write_bytes(path_join(user_startup(), "Notes.bat"), "@echo off"));
        logon_task("\\Vendor\\Updater", "C:\\Vendor\\update.exe", "Vendor Inc.");
        logon_task("\\Zelto", "C:\\Program Files\\Zelto\\zelto.exe", "Zelto");
        // 18 characters of path and blank plus 140 of filler make 158, which is more than the 120
        // the detail line shows.
        const QString long_command = "C:\\Tools\\long.exe " + QString(140, 'x');
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "Long One",
                                    RegValue::sz(long_command.toStdString())));
        open_window();
        auto* v = list_tab<StartupView>("startup");
        QVERIFY(v);

        const QString run_key = "run:HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|";
        Row* helper = row(v, run_key + "StreamHelper");
        QVERIFY(helper);
        QVERIFY(helper->is_on());
        QCOMPARE(chip_texts(helper), QStringList{"Run key"});
        // Two parts joined by a dot: the publisher, with a fallback when none is known, and the
        // text of impact(), which is "Not measured" because no such program runs.
        QCOMPARE(helper->subtitle_label()->text(), QString("Publisher unknown  ·  Not measured"));
        QCOMPARE(helper->detail_label()->text(), QString("\"C:\\Apps\\Stream\\helper.exe\" --tray"));
        Row* armoury = row(
            v, "run:HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run|ArmouryCrate Tray");
        QVERIFY(armoury);
        QCOMPARE(chip_texts(armoury), (QStringList{"Run key", "Vendor suite"}));
        // The second chip comes from the same suite table that oem_warning uses, and its tooltip
        // is that table's sentence.
        QCOMPARE(armoury->chips()[1]->toolTip(), OEM_SUITES[0].sentence);
        // Windows' own and Zelto's own: the Protected chip, no switch.
        Row* health = row(v, run_key + "SecurityHealth");
        // A protected row has a chip where others have the switch, so there is nothing to click.
        // The chip's tooltip gives the reason.
        QVERIFY(health && !health->toggle() && health->protected_chip());
        QCOMPARE(health->protected_chip()->toolTip(),
                 QString("Windows, audio, graphics drivers and anti-cheat are never switched off by Zelto."));
        Row* own = row(v, "task:\\Zelto");
        QVERIFY(own && !own->toggle());
        Row* task = row(v, "task:\\Vendor\\Updater");
        QVERIFY(task && task->is_on());
        QCOMPARE(chip_texts(task), QStringList{"Scheduled task"});
        QCOMPARE(task->subtitle_label()->text(), QString("Vendor Inc.  ·  Not measured"));
        const QString notes_key = "folder:" + path_join(user_startup(), "Notes.bat");
        QVERIFY(row(v, notes_key));
        // The detail line cuts a long command; the search still finds its whole text.
        Row* long_row = row(v, run_key + "Long One");
        QCOMPARE(long_row->detail_label()->text(), long_command.left(120));
        QCOMPARE(
            v->status->text(),
            QString(
                "7 autostart(s), 7 enabled, 0 running now. Impact is measured where Zelto can measure it; "
                "Windows' own \"startup impact\" comes from boot traces with no API behind them."));
        // Blanks at both ends and capital letters are put in on purpose. The search has to trim
        // the text and ignore case to find the row of small letters.
        v->search->setText(" XXXX" + QString(4, 'x').toUpper() + " ");
        QCOMPARE(v->status->text(), QString("1 of 7 shown"));
        QVERIFY(long_row->isVisible() && !helper->isVisible());
        v->search->clear();
        QVERIFY(helper->isVisible());

        // Off: Task Manager's flag, recorded in a backup first; history and Recovery show it.
        const int reads = history_reads();
        flip(helper);
        // The flag is up as soon as the click returns, which keeps a second action from starting
        // before the engine's process is even running.
        QVERIFY(m_window->ctx->is_busy());
        wait_apply(v);
        // An odd first byte is off. The value did not exist before, so the engine had to create
        // it.
        QCOMPARE(approval_byte(RegHive::CurrentUser, RUN_APPROVED, "StreamHelper") % 2, 1);
        QVERIFY(!helper->is_on());
        QTRY_VERIFY(toasts().contains("ok: 1 change(s) applied. Undo everything undoes them."));
        QVERIFY(recorded("'StreamHelper'"));
        QVERIFY(in_history("'StreamHelper'"));
        QVERIFY(history_reads() > reads);
        // The view's own data has to follow the switch too, or the counts and a later search would
        // be drawn from the old state.
        for (const AutoStart& a : v->entries)
            if (a.name == "StreamHelper") QVERIFY(!a.enabled);
        // The list is not read again; its counts follow the switch.
        QCOMPARE(v->readings(), 1);
        QVERIFY2(v->status->text().startsWith("7 autostart(s), 6 enabled, 0 running now."),
                 qPrintable(v->status->text()));

        // And on again.
        flip(helper);
        wait_apply(v);
        // Switching on again leaves a value with an even byte. With the value deleted, the helper
        // would give -1 and this check would fail.
        QCOMPARE(approval_byte(RegHive::CurrentUser, RUN_APPROVED, "StreamHelper") % 2, 0);
        QVERIFY(helper->is_on());
        QVERIFY(v->status->text().startsWith("7 autostart(s), 7 enabled, 0 running now."));

        // A logon task and a Startup-folder file.
        flip(task);
        wait_apply(v);
        // A task is switched in the Task Scheduler itself. It must still exist, since a deleted
        // one would give no value instead of false.
        QCOMPARE(task_enabled("\\Vendor\\Updater"), std::optional<bool>(false));
        QVERIFY(recorded("Scheduled task 'Updater'"));
        flip(row(v, notes_key));
        wait_apply(v);
        // The same kind of flag as for a Run value, but under the StartupFolder key and named
        // after the file.
        QCOMPARE(approval_byte(RegHive::CurrentUser, FOLDER_APPROVED, "Notes.bat") % 2, 1);

        m_window->navigate("recovery");
        auto* recovery = qobject_cast<RecoveryPage*>(m_window->pages.value("recovery"));
        QTRY_VERIFY(recovery->isVisible());
        // The page groups changes under a plain title. The texts are joined, so the check does not
        // depend on which group comes first.
        const QStringList groups = layout_texts(recovery->tweak_list());
        QVERIFY2(groups.join("\n").contains("Programs stopped from starting with Windows"),
                 qPrintable(groups.join("\n")));
        m_window->navigate("debloat");
        save_picture("debloat_startup.png");
    }

    // Covers two refusals, one before anything starts and one by the engine. In both the user has
    // already moved the switch, so it has to be moved back to match the PC.
    void startup_refusals_put_the_switch_back() {
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "StreamHelper",
                                    RegValue::sz("C:\\Apps\\Stream\\helper.exe")));
        open_window();
        auto* v = list_tab<StartupView>("startup");
        Row* helper = row(v, "run:HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|StreamHelper");
        QVERIFY(helper);
        // A snapshot of the simulated PC. The same bytes at the end show that neither attempt left
        // a trace.
        const QByteArray before = m_pc->state();

        // Something else holds the busy flag.
        m_window->ctx->set_busy(true);
        flip(helper);
        // Checked right after the click, with no waiting: a refused start puts the switch back
        // within the same call.
        QVERIFY(helper->is_on());
        QTRY_VERIFY(toasts().contains("warn: Something is already running."));
        QVERIFY(!v->applier->running());
        m_window->ctx->set_busy(false);

        // The engine is refused the change: the switch shows what the engine did.
        QVERIFY(m_pc->set_knobs({{"debloat_denied", QJsonArray{"StreamHelper"}}}));
        flip(helper);
        wait_apply(v);
        QVERIFY(helper->is_on());
        QTRY_VERIFY(toasts().contains("warn: 0 changed, 1 failed. The change history says which."));
        // Not even a value for "enabled" was written, which -1 shows and an even byte would hide.
        QCOMPARE(approval_byte(RegHive::CurrentUser, RUN_APPROVED, "StreamHelper"), -1);
        for (const AutoStart& a : v->entries)
            if (a.name == "StreamHelper") QVERIFY(a.enabled);
        QCOMPARE(m_pc->state(), before);
    }

    // A rescan while a change runs replaces every row; the change's end finds the new row by key.
    void completion_finds_its_row_by_key() {
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "StreamHelper",
                                    RegValue::sz("C:\\Apps\\Stream\\helper.exe")));
        open_window();
        auto* v = list_tab<StartupView>("startup");
        const QString key = "run:HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|StreamHelper";
        // A guarded pointer turns null when the row is deleted, so the test can wait for the old
        // row's end without touching freed memory.
        QPointer<Row> first = row(v, key);
        // The delay is limited to the change action. The rescan's own reading is not slowed and
        // can finish while the change is still under way.
        QVERIFY(m_pc->set_knobs({{"hang", 3}, {"fail_actions", QJsonArray{"debloat-apply"}}}));
        flip(first);
        QVERIFY(v->applier->running());
        QTest::mouseClick(v->rescan_button(), Qt::LeftButton);
        // A running change does not block a rescan: the second reading starts at once.
        QCOMPARE(v->readings(), 2);
        wait_read(v);
        QTRY_VERIFY(first.isNull()); // the old row went once control came back to the event loop
        QVERIFY(v->applier->running());
        QPointer<Row> second = row(v, key);
        QVERIFY(second && second->is_on()); // read before the engine made the change
        wait_apply(v);
        // The new row was drawn as on and has not been read again, so its switch can only have
        // been moved by the change's end, which looked the row up by its key.
        QVERIFY(!second->is_on());
        QCOMPARE(approval_byte(RegHive::CurrentUser, RUN_APPROVED, "StreamHelper") % 2, 1);
        for (const AutoStart& a : v->entries)
            if (a.key == key) QVERIFY(!a.enabled);
    }

    // The window goes for good while a change runs (and again just after one ended, its thread
    // still finishing): its run is stopped and waited for, never destroyed while it runs.
    void window_destroyed_while_a_change_runs_data() {
        // The first case has a living process to stop. In the second the result is in, but the
        // runner's thread may still be closing down.
        QTest::addColumn<bool>("ended");
        QTest::newRow("running") << false;
        QTest::newRow("just ended") << true;
    }
    void window_destroyed_while_a_change_runs() {
        QFETCH(bool, ended);
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "StreamHelper",
                                    RegValue::sz("C:\\Apps\\Stream\\helper.exe")));
        open_window();
        auto* v = list_tab<StartupView>("startup");
        // The delay is longer than the 20 seconds allowed below, so a window that waited for the
        // engine to end by itself would fail the time check.
        if (!ended) QVERIFY(m_pc->set_knobs({{"hang", 30}}));
        flip(row(v, "run:HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|StreamHelper"));
        QVERIFY(v->applier->running());
        // Watches the runner from outside, to tell afterwards whether it was deleted or left
        // behind.
        QPointer<EngineRunner> run = v->applier->runner();
        QVERIFY(run);
        if (ended) QTRY_VERIFY_WITH_TIMEOUT(!v->applier->running(), 60000);
        QElapsedTimer clock;
        clock.start();
        // Cleared before the window goes, so cleanup() does not ask a destroyed page about its
        // jobs.
        m_page = nullptr;
        m_window.reset();
        QVERIFY(clock.elapsed() < 20000); // the hanging engine was stopped, not waited out
        // The runner may be deleted from the event loop instead of at once, so its end is waited
        // for.
        QTRY_VERIFY(run.isNull());
    }

    void guest_is_offered_sign_in() {
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "StreamHelper",
                                    RegValue::sz("C:\\Apps\\Stream\\helper.exe")));
        // A session that says guest instead of giving a name and id. Such a user may look at
        // everything, and is stopped at the point where something would change or be scanned.
        open_window({{"guest", true}});
        auto* v = list_tab<StartupView>("startup");
        Row* helper = row(v, "run:HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|StreamHelper");
        // Has to stand ready before the click, as the offer is opened and answered while the click
        // is handled.
        auto seen = testing::answer_next_dialog(m_window.get(), "Keep looking");
        flip(helper);
        QVERIFY(seen->seen);
        QCOMPARE(seen->texts.first(), QString("Sign in to use Zelto"));
        QVERIFY2(seen->texts.join("\n").contains("To change what starts with Windows, sign in"),
                 qPrintable(seen->texts.join("\n")));
        QVERIFY(helper->is_on());
        // No runner was made, so the refusal came before the engine was involved and not after a
        // failed run.
        QVERIFY(!v->applier->runner());

        // A guest's preset stops at the sign-in offer: no dialog of the tab follows.
        auto* services = list_tab<ServicesView>("services");
        auto offer = testing::answer_next_dialog(m_window.get(), "Keep looking");
        QTest::mouseClick(services->preset_button("basic"), Qt::LeftButton);
        QVERIFY(offer->seen);
        QCOMPARE(offer->texts.first(), QString("Sign in to use Zelto"));
        // Accepts a dialog object that is closed but not deleted yet. What counts is that no
        // second question is on the screen.
        QVERIFY(m_window->findChildren<Modal*>().isEmpty() ||
                !m_window->findChildren<Modal*>().first()->isVisible());
        QVERIFY(!services->applier->runner());

        pick("programs");
        auto scan_offer = testing::answer_next_dialog(m_window.get(), "Keep looking");
        QTest::mouseClick(m_page->scan_button(), Qt::LeftButton);
        QVERIFY(scan_offer->seen);
        // The offer names the action that was tried, so this sentence differs from the one for the
        // Startup tab.
        QVERIFY2(scan_offer->texts.join("\n").contains("To scan for background apps, sign in"),
                 qPrintable(scan_offer->texts.join("\n")));
        QVERIFY(!m_page->worker());
    }

    // ---- Services -------------------------------------------------------------------------------

    void services_switch_through_the_engine() {
        // Switches one service off and on again through the engine. After a run the tab reads anew
        // and replaces its rows, so the test also checks that scroll position and keyboard focus
        // survive that.
        open_window();
        auto* v = list_tab<ServicesView>("services");
        QVERIFY(v);
        QVERIFY(!v->services.isEmpty());
        // Services that are in the catalogue but not on this PC are left out of the view, so the
        // count in the status line is of real ones.
        for (const CatalogueService& s : v->services)
            QVERIFY(s.present);
        // A service counts as safe when it has no guard text. The guard is the reason this PC
        // needs it, so one text serves as flag and as explanation.
        int safe = 0;
        for (const CatalogueService& s : v->services)
            safe += s.guard.isEmpty() ? 1 : 0;
        QCOMPARE(
            v->status->text(),
            QString("%1 service(s) in the catalogue, %2 safe to switch off on this PC. Turning one back on "
                    "here sets it to Manual, which is how Windows starts it when something asks for it.")
                .arg(v->services.size())
                .arg(safe));

        Row* diag = row(v, "svc:DiagTrack");
        QVERIFY(diag && diag->is_on());
        QCOMPARE(diag->title_label()->text(),
                 QString("DiagTrack — Connected User Experiences and Telemetry"));
        // The chips give the group, then the state, and a third one is added when this PC uses the
        // service, as the Bluetooth row shows.
        QCOMPARE(chip_texts(diag), (QStringList{"Idle", "Running"}));
        QCOMPARE(diag->subtitle_label()->text(),
                 QString("Startup: Automatic  ·  nothing on this PC uses it"));
        // What this PC uses is protected, with the reason.
        Row* bt = row(v, "svc:bthserv");
        QVERIFY(bt && !bt->toggle() && bt->protected_chip());
        QCOMPARE(chip_texts(bt), (QStringList{"Hardware", "Running", "Used here"}));
        QCOMPARE(bt->protected_chip()->toolTip(), QString("A Bluetooth headset is paired with this PC."));
        QCOMPARE(bt->subtitle_label()->text(),
                 QString("Startup: Manual  ·  A Bluetooth headset is paired with this PC."));

        auto* bar = m_page->findChild<QScrollArea*>()->verticalScrollBar();
        // Taken before the rows are replaced. Without special care the new rows would be free to
        // move the page.
        const int scrolled = bar->value();
        // A widget can hold the keyboard focus only in an active window, so the window is made
        // active and waited for before the focus is set.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        diag->toggle()->setFocus();
        QVERIFY(diag->toggle()->hasFocus());
        flip(diag);
        wait_apply(v);
        QCOMPARE(service_now(*m_pc, "DiagTrack").value("start_type").toString(), QString("Disabled"));
        QVERIFY(recorded("DiagTrack (Connected User Experiences and Telemetry)"));
        // The tab reads again after every change run.
        QTRY_COMPARE(v->readings(), 2);
        wait_read(v);
        // The earlier pointer belongs to a row that the new reading replaced, so the row is
        // fetched again by its key.
        diag = row(v, "svc:DiagTrack");
        QVERIFY(!diag->is_on());
        // The page stays where it was; the focus is on the new row's switch.
        QCOMPARE(bar->value(), scrolled);
        // The switch that had the focus is gone. Without handing it on, a keyboard user would lose
        // their place after each change.
        QVERIFY(diag->toggle()->hasFocus());
        QCOMPARE(diag->subtitle_label()->text(), QString("Startup: Disabled  ·  nothing on this PC uses it"));

        // Back on is Manual, never an automatic start.
        flip(diag);
        wait_apply(v);
        QCOMPARE(service_now(*m_pc, "DiagTrack").value("start_type").toString(), QString("Manual"));
        QTRY_COMPARE(v->readings(), 3);
        wait_read(v);
        QVERIFY(row(v, "svc:DiagTrack")->is_on());

        // The search.
        v->search->setText("TELEMETRY");
        // The typed word is found in the service's description and not in its short name, and in
        // another case than it is written there.
        QCOMPARE(v->status->text(), QString("1 of %1 shown").arg(v->services.size()));
        v->search->clear();
        save_picture("debloat_services.png");
    }

    // A service the engine may not change. The tab reads again after a failed run as well, so what
    // it shows at the end comes from the PC and not from the click.
    void services_refused_change_reads_the_truth() {
        QVERIFY(m_pc->set_knobs({{"debloat_denied", QJsonArray{"SysMain"}}}));
        open_window();
        auto* v = list_tab<ServicesView>("services");
        Row* sysmain = row(v, "svc:SysMain");
        QVERIFY(sysmain && sysmain->is_on());
        // Kept from the simulated PC instead of written as a fixed word, so the check holds
        // whatever the start type was at first.
        const QString before = service_now(*m_pc, "SysMain").value("start_type").toString();
        flip(sysmain);
        wait_apply(v);
        QTRY_VERIFY(toasts().contains("warn: 0 changed, 1 failed. The change history says which."));
        QCOMPARE(service_now(*m_pc, "SysMain").value("start_type").toString(), before);
        QTRY_COMPARE(v->readings(), 2);
        wait_read(v);
        // This row comes from the second reading, so it is on because the service is, not because
        // a switch was put back.
        QVERIFY(row(v, "svc:SysMain")->is_on());
        for (const CatalogueService& s : v->services)
            if (s.name == "SysMain") QCOMPARE(s.startup, before);
    }

    // Each row gives a preset, the groups it covers, what this PC uses and the line about skipped
    // services that should appear.
    void services_presets_data() {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QJsonObject>("guards"); // what this PC uses besides Bluetooth and printing
        QTest::addColumn<QString>("bullet");     // the skipped line; empty: none
        const QStringList all{"Idle", "Hardware", "Xbox", "SysMain"};
        // The two services this PC uses at first are outside the Idle group, so this preset has
        // nothing to skip and shows no such line.
        QTest::newRow("basic") << "basic" << QStringList{"Idle"} << QJsonObject{} << "";
        QTest::newRow("basic, one in use")
            << "basic" << QStringList{"Idle"} << QJsonObject{{"Fax", "A fax modem is installed."}}
            << "1 service(s) in this preset are skipped because this PC uses them: Fax.";
        QTest::newRow("advanced")
            << "advanced" << all << QJsonObject{}
            << "2 service(s) in this preset are skipped because this PC uses them: bthserv, Spooler.";
        // Five are in use but four names appear, in the catalogue's order. The number stays the
        // full count while the names are cut at four, so XblGameSave is counted and not named.
        QTest::newRow("advanced, five in use") << "advanced" << all
                                               << QJsonObject{{"Fax", "x"},
                                                              {"lfsvc", "x"},
                                                              {"XblGameSave", "x"},
                                                              {"bthserv", "y"},
                                                              {"Spooler", "z"}}
                                               << "5 service(s) in this preset are skipped because this PC "
                                                  "uses them: Fax, lfsvc, bthserv, Spooler.";
    }
    void services_presets() {
        QFETCH(QString, preset);
        QFETCH(QStringList, groups);
        QFETCH(QJsonObject, guards);
        QFETCH(QString, bullet);
        // Has to be set before the window opens, because the guards come with the first reading of
        // the services.
        if (!guards.isEmpty()) QVERIFY(m_pc->set_knobs({{"guards", guards}}));
        open_window();
        auto* v = list_tab<ServicesView>("services");
        // The expected tooltip is looked up in the view's own preset table. An unknown preset
        // would give an empty text and fail.
        QCOMPARE(v->preset_button(preset)->toolTip(), [&] {
            for (const auto& p : ServicesView::PRESETS())
                if (p.key == preset) return p.sentence;
            return QString();
        }());
        // Works out by the rule what the preset should do: in one of its groups, not in use here
        // and not yet off. A service in use goes to the skipped list even if it is already off.
        QStringList targets, skipped;
        for (const CatalogueService& s : v->services) {
            if (!groups.contains(s.group)) continue;
            if (!s.guard.isEmpty())
                skipped << s.name;
            else if (!s.disabled())
                targets << s.name;
        }
        // With no target the loops below would pass without checking anything, so the simulated PC
        // has to offer at least one.
        QVERIFY(!targets.isEmpty());

        // Cancel changes nothing.
        const QByteArray before = m_pc->state();
        // Goes through the same question as a real run and leaves it with Cancel. The snapshot
        // then shows that building the plan changed nothing.
        auto cancel = testing::answer_next_dialog(m_window.get(), "Cancel");
        QTest::mouseClick(v->preset_button(preset), Qt::LeftButton);
        QVERIFY(cancel->seen);
        QCOMPARE(m_pc->state(), before);

        auto seen = testing::answer_next_dialog(m_window.get(), "Apply");
        QTest::mouseClick(v->preset_button(preset), Qt::LeftButton);
        QVERIFY(seen->seen);
        const QString all = seen->texts.join("\n");
        QCOMPARE(seen->texts.first(),
                 QString("Apply the %1 preset?").arg(preset == "basic" ? "Basic" : "Advanced"));
        QVERIFY2(all.contains(QString("This switches off %1 service(s):").arg(targets.size())),
                 qPrintable(all));
        QVERIFY2(all.contains("Each one is recorded before it changes, and Undo everything puts them back."),
                 qPrintable(all));
        // The dialog lists ten names and counts the rest. With 13 targets it would add "and 3
        // more".
        if (targets.size() > 10)
            QVERIFY2(all.contains(QString("and %1 more").arg(targets.size() - 10)), qPrintable(all));
        // Checked in both directions: the line about skipped services has to be there when
        // something is skipped and missing when nothing is.
        QCOMPARE(all.contains("skipped because this PC uses"), !bullet.isEmpty());
        if (!bullet.isEmpty()) QVERIFY2(seen->texts.contains(bullet), qPrintable(all));
        QCOMPARE(skipped.isEmpty(), bullet.isEmpty());
        wait_apply(v);
        for (const QString& name : targets)
            QCOMPARE(service_now(*m_pc, name).value("start_type").toString(), QString("Disabled"));
        // A guard outweighs the preset, so these must have kept some other start type.
        for (const QString& name : skipped)
            QVERIFY(service_now(*m_pc, name).value("start_type").toString() != "Disabled");
        QTRY_VERIFY(toasts().contains(
            QString("ok: %1 change(s) applied. Undo everything undoes them.").arg(targets.size())));
        // The next click plans from the list in the view. Without waiting for the new reading it
        // would still see the old start types and ask again.
        QTRY_COMPARE(v->readings(), 2);
        wait_read(v);

        // A second time there is nothing left to do.
        QTest::mouseClick(v->preset_button(preset), Qt::LeftButton);
        QTRY_VERIFY(toasts().contains(
            "ok: Nothing to do: everything in that preset is already off or in use on this PC."));
    }

    // A bridge that gave no list: a preset over nothing read reports that there was nothing to act
    // on, never a success.
    void presets_over_nothing_read_are_no_success_data() {
        QTest::addColumn<QString>("preset");
        QTest::newRow("Basic") << "basic";
        QTest::newRow("Advanced") << "advanced";
    }
    void presets_over_nothing_read_are_no_success() {
        QFETCH(QString, preset);
        // Just the listing action is replaced, by a run that prints nothing and exits with 0. That
        // looks like a success from outside, so the empty list is the one sign that nothing was
        // read.
        QVERIFY(m_pc->replay({}, 0, {"debloat-list"}));
        open_window();
        // Set up before the click, it collects the toasts as they appear. The comparison then
        // covers their exact number, including one that has already gone again.
        testing::ToastLog log(m_window.get());
        auto* v = list_tab<ServicesView>("services");
        QVERIFY(v->services.isEmpty());
        QTest::mouseClick(v->preset_button(preset), Qt::LeftButton);
        QVERIFY(m_window->findChildren<Modal*>().isEmpty());
        QCOMPARE(log.seen(),
                 QStringList{"warn: No services are listed, so the preset has nothing to switch off. "
                             "Rescan to read them again."});
        // Nothing was started, so the program must stay free for the next action.
        QVERIFY(!m_window->ctx->is_busy());
    }

    // ---- Tasks ----------------------------------------------------------------------------------

    void tasks_switch_and_disable_all() {
        // Covers the two ways to switch tasks. A single switch corrects its row in place, while
        // the button for the whole list runs them together and reads the tab again.
        open_window();
        auto* v = list_tab<TasksView>("tasks");
        QVERIFY(v);
        QVERIFY(!v->tasks.isEmpty());
        // Both numbers are the size of the list, since the tasks are enabled at the start.
        QCOMPARE(v->status->text(), QString("%1 task(s) from Zelto's list are on this PC, %2 still enabled. "
                                            "Disabled means switched off, not deleted.")
                                        .arg(v->tasks.size())
                                        .arg(v->tasks.size()));
        // A copy and not a reference, because its name and path are used again after the view's
        // list has been changed.
        const CatalogueTask first = v->tasks.first();
        Row* r = row(v, "task:" + first.path);
        QVERIFY(r && r->is_on());
        QCOMPARE(r->title_label()->text(), first.name);
        QCOMPARE(r->subtitle_label()->text(), first.folder);
        QCOMPARE(chip_texts(r), QStringList{"Enabled"});
        flip(r);
        wait_apply(v);
        QCOMPARE(task_enabled(first.path), std::optional<bool>(false));
        QVERIFY(!r->is_on());
        // The row's word and the counts follow the switch without a new reading.
        QCOMPARE(chip_texts(r), QStringList{"Disabled"});
        QCOMPARE(v->status->text(), QString("%1 task(s) from Zelto's list are on this PC, %2 still enabled. "
                                            "Disabled means switched off, not deleted.")
                                        .arg(v->tasks.size())
                                        .arg(v->tasks.size() - 1));
        QVERIFY(recorded("Scheduled task '" + first.name + "'"));
        QCOMPARE(v->readings(), 1);

        // Refused: the switch goes back.
        const CatalogueTask second = v->tasks[1];
        // A task is refused by its path, where an autostart was refused by its name, because the
        // path is what the entry carries.
        QVERIFY(m_pc->set_knobs({{"debloat_denied", QJsonArray{second.path}}}));
        Row* r2 = row(v, "task:" + second.path);
        flip(r2);
        wait_apply(v);
        QVERIFY(r2->is_on());
        QCOMPARE(task_enabled(second.path), std::optional<bool>(true));
        QCOMPARE(chip_texts(r2), QStringList{"Enabled"});
        // Still one less than the total: the first task is off, and the refused one must not be
        // counted as switched.
        QVERIFY(v->status->text().contains(QString(", %1 still enabled.").arg(v->tasks.size() - 1)));
        // Lifts the refusal again. Left in place, it would make the second task fail in the run
        // over the whole list below.
        QVERIFY(m_pc->set_knobs({}));

        auto seen = testing::answer_next_dialog(m_window.get(), "Disable them");
        QTest::mouseClick(v->disable_all_button(), Qt::LeftButton);
        QVERIFY(seen->seen);
        // The first task is already off, so the question counts one less than the list holds.
        // Tasks that need no change are not sent to the engine.
        QCOMPARE(seen->texts.first(), QString("Disable %1 scheduled task(s)?").arg(v->tasks.size() - 1));
        wait_apply(v);
        for (const CatalogueTask& t : v->tasks)
            QCOMPARE(task_enabled(t.path), std::optional<bool>(false));
        // After this run the tab does read again, which makes it the second reading. The rows are
        // new from here on.
        QTRY_COMPARE(v->readings(), 2);
        wait_read(v);
        QCOMPARE(chip_texts(row(v, "task:" + second.path)), QStringList{"Disabled"});
        save_picture("debloat_tasks.png");
        // With nothing left to switch there is no question to ask, so a toast is the whole answer.
        QTest::mouseClick(v->disable_all_button(), Qt::LeftButton);
        QTRY_VERIFY(toasts().contains("ok: They are all off already."));
    }

    // ---- the applier ----------------------------------------------------------------------------

    // One run, one sentence: each kind of ending gives exactly one toast, of its kind, and the
    // caller hears whether the engine's counts came.
    void applier_toasts_data() {
        // A row holds the lines the engine prints, its exit code, the toast they should lead to
        // and whether the caller is told that the counts are valid.
        QTest::addColumn<QJsonArray>("events");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("counted");
        // Leaves the "stats" key out when there is nothing in it, which gives the case of a result
        // without counts. The action can be changed to imitate a result that belongs to someone
        // else.
        const auto result = [](const QJsonObject& stats, const QString& action = "debloat-apply") {
            QJsonObject r{{"t", "result"}, {"action", action}};
            if (!stats.isEmpty()) r["stats"] = stats;
            return r;
        };
        const QJsonObject done{{"t", "done"}};
        // One failure is enough for a warning, although three changes worked. The run itself ended
        // properly, so the caller is still told that the counts came.
        QTest::newRow("some failed")
            << QJsonArray{result({{"verified", 3}, {"failed", 1}}), done} << 0
            << QStringList{"warn: 3 changed, 1 failed. The change history says which."} << true;
        QTest::newRow("every change failed")
            << QJsonArray{result({{"verified", 0}, {"failed", 2}}), done} << 0
            << QStringList{"warn: 0 changed, 2 failed. The change history says which."} << true;
        QTest::newRow("applied") << QJsonArray{result({{"verified", 2}, {"failed", 0}}), done} << 0
                                 << QStringList{"ok: 2 change(s) applied. Undo everything undoes them."}
                                 << true;
        QTest::newRow("one applied") << QJsonArray{result({{"verified", 1}, {"failed", 0}}), done} << 0
                                     << QStringList{"ok: 1 change(s) applied. Undo everything undoes them."}
                                     << true;
        // A missing count is read as zero changes and not as an error, so the caller hears true.
        QTest::newRow("a result without stats")
            << QJsonArray{result({}), done} << 0 << QStringList{"ok: Nothing needed changing."} << true;
        // An orderly end is not enough. Without a result nobody knows what was changed, so this is
        // an error and sends the user to the history.
        QTest::newRow("no result, then the end")
            << QJsonArray{done} << 0
            << QStringList{"error: The engine ended without saying what it changed. The change history says "
                           "what it did."}
            << false;
        // The engine's own words are used in place of a general sentence about the exit code,
        // because they say more.
        QTest::newRow("error, then the end")
            << QJsonArray{QJsonObject{{"t", "error"}, {"m", "The change list could not be read."}}} << 1
            << QStringList{"error: The change list could not be read."} << false;
        QTest::newRow("error without text") << QJsonArray{QJsonObject{{"t", "error"}}, done} << 0
                                            << QStringList{"error: That did not work."} << false;
        // Counts did come, but the exit code says the run broke off later. The toast quotes them,
        // and the caller is told false so that it does not rely on them.
        QTest::newRow("a result, then a non-zero exit")
            << QJsonArray{result({{"verified", 2}, {"failed", 0}}), done} << 3
            << QStringList{"error: 2 changed, 0 failed, then the engine stopped without finishing. The "
                           "change "
                           "history says which."}
            << false;
        QTest::newRow("a non-zero exit without a result")
            << QJsonArray{done} << 3
            << QStringList{"error: The engine stopped with exit code 3 before it said what it changed. The "
                           "change history says what it did."}
            << false;
        QTest::newRow("nothing at all")
            << QJsonArray{} << 0 << QStringList{"error: The engine ended without an answer."} << false;
        // The second result belongs to another action. Its 7 must not replace the 2, although it
        // arrives later and before the end.
        QTest::newRow("another action's result")
            << QJsonArray{result({{"verified", 2}, {"failed", 0}}), result({{"verified", 7}}, "boost"), done}
            << 0 << QStringList{"ok: 2 change(s) applied. Undo everything undoes them."} << true;
    }
    // Plays a recorded run through a real applier and checks the order at the end: the toast
    // first, then the callback, once, with the busy flag free again afterwards.
    void applier_toasts() {
        QFETCH(QJsonArray, events);
        QFETCH(int, exit_code);
        QFETCH(QStringList, shown);
        QFETCH(bool, counted);
        QList<QJsonObject> lines;
        for (const QJsonValue& e : events)
            lines << e.toObject();
        // Replaces the change action alone, so the window and its pages still start up against the
        // normal simulated engine.
        QVERIFY(m_pc->replay(lines, exit_code, {"debloat-apply"}));
        open_window();
        testing::ToastLog log(m_window.get());
        // Lives on the stack of this test. The wait for its runner further down makes sure that
        // the thread has ended before the applier goes.
        Applier applier(m_window->ctx, m_page);
        QList<bool> ends;
        QVERIFY(applier.apply({service_entry("DiagTrack", "Disabled", "x")}, [&](bool ok) {
            ends << ok;
            // The one toast is up before the caller hears of the end.
            QCOMPARE(testing::toasts(m_window.get()).mid(testing::toasts(m_window.get()).size() - 1), shown);
        }));
        QVERIFY(m_window->ctx->is_busy());
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 60000);
        // Comparing the whole list checks two things at once: the value passed and that the
        // callback came a single time.
        QCOMPARE(ends, QList<bool>{counted});
        QVERIFY(!m_window->ctx->is_busy());
        QCOMPARE(log.seen(), shown);
        QCOMPARE(applier.message_kind() + ": " + applier.message(), shown.first());
        QTRY_VERIFY(applier.runner()->isFinished());
        // Delivers what the finished thread left in the event queue. A second toast from a late
        // signal would appear here and fail the next line.
        QCoreApplication::processEvents();
        QCOMPARE(log.seen(), shown);
    }

    // Three ways a run does not happen. An empty list and a busy program return false without
    // calling back. A start that fails returns true and reports false through the callback.
    void applier_refusals_and_broken_runs() {
        open_window();
        Applier applier(m_window->ctx, m_page);
        int calls = 0;
        // Nothing to do is not worth a message: no toast, no callback and no busy flag.
        QVERIFY(!applier.apply({}, [&](bool) { ++calls; }));
        QVERIFY(toasts().isEmpty());
        // Another run holds the busy flag (a Boost).
        m_window->ctx->set_busy(true);
        QVERIFY(!applier.apply({service_entry("DiagTrack", "Disabled", "x")}, [&](bool) { ++calls; }));
        QCOMPARE(toasts(), QStringList{"warn: Something is already running."});
        m_window->ctx->set_busy(false);
        QCOMPARE(calls, 0);
        // Neither refusal made a runner, so there is nothing to wait for or to stop.
        QVERIFY(!applier.runner());

        // PowerShell is not there: the run cannot start. The catalogue's arrival reads the history
        // too: it is in before the count is taken.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->ctx->catalog.isEmpty(), 30000);
        // Takes the program file away from the simulated PC, which turns the next start into a
        // failure of the process and not of the engine.
        QVERIFY(QFile::remove(host_path(powershell_exe())));
        const int reads = history_reads();
        QList<bool> ends;
        QVERIFY(applier.apply({service_entry("DiagTrack", "Disabled", "x")}, [&](bool ok) { ends << ok; }));
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 30000);
        QCOMPARE(ends, QList<bool>{false});
        QVERIFY(!m_window->ctx->is_busy());
        // The warning from the busy case still stands, so the error is the second toast and the
        // last one.
        QCOMPARE(toasts().size(), 2);
        QVERIFY(toasts().last().startsWith("error: ") && !toasts().last().contains("applied"));
        // No engine ran, so the history cannot have changed and is not read again.
        QCOMPARE(history_reads(), reads);
        QTRY_VERIFY(applier.runner()->isFinished());
    }

    // ---- the row --------------------------------------------------------------------------------

    void row_variants() {
        // Declared before the rows, so the rows are destroyed first and detach themselves. The
        // other way round the host would delete children that live on the stack.
        QWidget host;
        auto* trailing = new QLabel("mine");
        // A widget of the caller's own takes the place at the end of the row, ahead of the
        // protected chip and the switch. The row becomes its parent and so deletes it.
        Row both("k1", "Title", "Sub", {.is_protected = true, .trailing = trailing}, &host);
        QVERIFY(!both.toggle());
        QVERIFY(!both.protected_chip());
        QCOMPARE(trailing->parentWidget(), &both);
        both.set_on(true); // nothing to set
        QVERIFY(!both.is_on());

        Row prot("k2", "Title", "", {.is_protected = true}, &host);
        // Without a reason of its own the chip shows a general sentence, while the row with a
        // reason further down shows that one.
        QVERIFY(prot.protected_chip());
        QCOMPARE(prot.protected_chip()->toolTip(), QString("Zelto never switches this off."));
        QVERIFY(!prot.subtitle_label());
        // A row without a switch has none anywhere: nothing the keyboard could reach and flip, and
        // setting it sends nothing and turns nothing on.
        QSignalSpy prot_changed(&prot, &Row::changed);
        prot.set_on(true);
        QVERIFY(!prot.is_on());
        QCOMPARE(prot_changed.count(), 0);
        QVERIFY(prot.findChildren<Toggle*>().isEmpty());
        QVERIFY(both.findChildren<Toggle*>().isEmpty());
        Row reason("k5", "Title", "", {.is_protected = true, .protect_reason = "Audio needs it."}, &host);
        QCOMPARE(reason.protected_chip()->toolTip(), QString("Audio needs it."));

        Row sw("k3", "Title", "Sub",
               {.on = true,
                .labels = {{"Idle", theme::TEXT_3, ""}, {"Used here", theme::AMBER, "why"}},
                .detail = "more"},
               &host);
        QSignalSpy spy(&sw, &Row::changed);
        // Setting the state from code must stay silent. If it sent the signal, putting a switch
        // back after a refused change would start the next change.
        sw.set_on(false);
        QVERIFY(!sw.is_on());
        // The knob is at its end position at once and does not slide there, so the state is right
        // even before an animation could run.
        QCOMPARE(sw.toggle()->pos(), 0.0);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(sw.chips()[1]->toolTip(), QString("why"));
        QVERIFY(sw.chips()[0]->toolTip().isEmpty());
        QCOMPARE(sw.detail_label()->text(), QString("more"));
        // A click does send the signal, with the row's key and the new state. The switch was off,
        // so the second argument is true.
        sw.toggle()->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toString(), QString("k3"));
        QCOMPARE(spy.first().at(1).toBool(), true);
        // Outside text is plain text.
        Row markup("k4", "<b>bold</b>", "", {}, &host);
        // Names of autostarts and tasks come from other programs. Under Qt's automatic format this
        // title would be drawn in bold, with its tags gone.
        QCOMPARE(markup.title_label()->textFormat(), Qt::PlainText);
    }

    // ---- the catalogue reader -------------------------------------------------------------------

    void catalogue_of_data() {
        // The engine mixes its messages with ordinary output. A message is a line that starts with
        // the marker and a blank, followed by JSON, and the reader has to pick the right one.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("services"); // -1: empty lists given back
        const QByteArray good =
            R"(@@ZE {"t":"result","action":"debloat-list","services":[{"name":"A"}],"tasks":[]})";
        QTest::newRow("one result") << good << 1;
        QTest::newRow("nothing") << QByteArray("powershell noise\r\n") << -1;
        // The marker counts at the very start of a line. Text that merely contains it further in
        // is ordinary output.
        QTest::newRow("indented marker") << "   " + good << -1;
        // Carries three services under another action. A reader that took the first result it met
        // would return 3 instead of 1.
        QTest::newRow("another action's result first")
            << QByteArray(R"(@@ZE {"t":"result","action":"boost","services":[1,2,3]})"
                          "\r\n") +
                   good + "\r\n"
            << 1;
        // A marked line that cannot be parsed is passed over and does not end the search.
        QTest::newRow("broken JSON, then the result") << QByteArray("@@ZE {broken\n") + good << 1;
        QTest::newRow("marker without its blank") << QByteArray(good).replace("@@ZE ", "@@ZE") << -1;
        // The second result holds no services, so the count of 1 shows that the first one is kept.
        QTest::newRow("first of two")
            << good + "\n" + R"(@@ZE {"t":"result","action":"debloat-list","services":[],"tasks":[]})" << 1;
    }
    void catalogue_of() {
        QFETCH(QByteArray, output);
        QFETCH(int, services);
        const QJsonObject c = _catalogue_of(output);
        // The -1 of the data rows becomes 0 here: no catalogue and an empty one give the same
        // list.
        QCOMPARE(c.value("services").toArray().size(), std::max(services, 0));
        // Even with nothing found the object has its lists and its action, so callers can read it
        // without asking whether it is there.
        QVERIFY(c.value("tasks").isArray());
        QCOMPARE(c.value("action").toString(), QString("debloat-list"));
    }

    void catalogue_from_the_bridge() {
        // Runs the real reading against the simulated PC with no window at all. The keys checked
        // below are what the Services and Tasks tabs build their rows from.
        const QJsonObject c = read_catalogue();
        QVERIFY(!c.value("services").toArray().isEmpty());
        const QJsonObject diag = c.value("services").toArray().first().toObject();
        for (const char* key : {"name", "desc", "group", "status", "startup", "guard", "present"})
            QVERIFY2(diag.contains(key), key);
        const QJsonObject task = c.value("tasks").toArray().first().toObject();
        for (const char* key : {"path", "name", "folder", "enabled"})
            QVERIFY2(task.contains(key), key);
        // A bridge that cannot start is an error the tab shows.
        QVERIFY(QFile::remove(host_path(powershell_exe())));
        bool threw = false;
        // A bridge that cannot start raises an exception, unlike one that runs and says nothing,
        // which gives empty lists. The view turns the exception into its status text.
        try {
            read_catalogue();
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
    }

    // A reading that fails has learned nothing about the PC, so the rows of the last good one
    // stay, and the status line says why they were not renewed.
    void failed_reading_keeps_the_rows() {
        open_window();
        auto* v = list_tab<TasksView>("tasks");
        const int rows = int(v->rows.size());
        QVERIFY(rows > 0);
        QVERIFY(QFile::remove(host_path(powershell_exe())));
        QTest::mouseClick(v->rescan_button(), Qt::LeftButton);
        wait_read(v);
        QCOMPARE(int(v->rows.size()), rows);
        const QString failure = v->status->text();
        QVERIFY(!failure.isEmpty());
        // The text must be the failure and not the usual count, which would make the old rows look
        // freshly read.
        QVERIFY(!failure.contains("from Zelto's list"));
        // The failure stays in the status line while a search stands, and after it.
        v->search->setText(v->tasks.first().name.left(4));
        QCOMPARE(v->status->text(), failure);
        v->search->clear();
        QCOMPARE(v->status->text(), failure);
    }

    void rescan_while_reading_starts_nothing() {
        open_window();
        auto* v = list_tab<TasksView>("tasks");
        QCOMPARE(v->readings(), 1);
        // Set after the first reading is done, so the delay falls on the rescan alone and leaves
        // time for the second click.
        QVERIFY(m_pc->set_knobs({{"hang", 2}, {"fail_actions", QJsonArray{"debloat-list"}}}));
        QTest::mouseClick(v->rescan_button(), Qt::LeftButton);
        QVERIFY(v->worker && v->worker->isRunning());
        QCOMPARE(v->status->text(), QString("Reading…"));
        QVERIFY(v->progress->isVisible());
        QTest::mouseClick(v->rescan_button(), Qt::LeftButton);
        // The first reading and one rescan make 2. The click during the rescan was ignored and not
        // queued, as a queued one would raise the count later.
        QCOMPARE(v->readings(), 2);
        wait_read(v);
    }

    // A bridge that ends without the catalogue gives empty lists, and every count is 0.
    void catalogue_without_a_result() {
        // The listing action ends with an error message in place of a catalogue. The process did
        // run, so this counts as an empty reading and not as a failed one.
        QVERIFY(m_pc->set_knobs(
            {{"error", "The engine could not start."}, {"fail_actions", QJsonArray{"debloat-list"}}}));
        open_window();
        auto* services = list_tab<ServicesView>("services");
        QVERIFY(services->rows.isEmpty());
        QCOMPARE(
            services->status->text(),
            QString(
                "0 service(s) in the catalogue, 0 safe to switch off on this PC. Turning one back on here "
                "sets it to Manual, which is how Windows starts it when something asks for it."));
        auto* tasks = list_tab<TasksView>("tasks");
        QVERIFY(tasks->rows.isEmpty());
        QCOMPARE(tasks->status->text(),
                 QString("0 task(s) from Zelto's list are on this PC, 0 still enabled. "
                         "Disabled means switched off, not deleted."));
        QTest::mouseClick(tasks->disable_all_button(), Qt::LeftButton);
        // An empty list has no enabled task in it, so the button gives the same answer as for a
        // list that is switched off.
        QTRY_VERIFY(toasts().contains("ok: They are all off already."));
    }

    // ---- pictures -------------------------------------------------------------------------------

    void pictures() {
        // Fills the machine with one row of each look: an ordinary entry, one from a vendor suite,
        // a protected one and a logon task.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "Spotify",
                                    RegValue::sz("\"C:\\Apps\\Spotify\\Spotify.exe\" /minimized")));
        QVERIFY(platform::reg_write(RegHive::LocalMachine, HKLM_RUN32, "ArmouryCrate Tray",
                                    RegValue::sz("C:\\Program Files\\ASUS\\ArmouryCrate\\tray.exe")));
        QVERIFY(platform::reg_write(RegHive::LocalMachine,
                                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "SecurityHealth",
                                    RegValue::sz("%windir%\\system32\\SecurityHealthSystray.exe")));
        logon_task("\\Vendor\\Updater", "C:\\Vendor\\update.exe", "Vendor Inc.");
        open_window();
        save_picture("debloat_complete.png");
        pick("programs");
        save_picture("debloat_programs_empty.png");
        // Three processes of 412 << 20 bytes each, 412 MB apiece, with some processor load and an
        // autostart added. This gives the fullest card the picture can show.
        Finding icue = fake_finding(1, 3, 412 << 20, 3.4);
        icue.startup << StartupEntry{"iCUE", "iCUE.exe", "iCUE.exe", "", "", true};
        // Four findings that differ in what they show: heavy with several processes, heavy with
        // one, a smaller one with little load, and one that has an autostart but is not running.
        m_page->show_scan(
            {icue, fake_finding(7, 1, 180 << 20), fake_finding(24, 1, 95 << 20, 0.2),
             Finding{VENDORS[4], {}, {StartupEntry{"SteelSeriesGG", "gg.exe", "gg.exe", "", "", true}}}});
        save_picture("debloat_programs.png");
        list_tab<StartupView>("startup");
        save_picture("debloat_startup_list.png");
        list_tab<ServicesView>("services");
        save_picture("debloat_services_list.png");
        list_tab<TasksView>("tasks");
        save_picture("debloat_tasks_list.png");
        pick("leftovers");
        save_picture("debloat_leftovers.png");
        // The smallest and a large window: nothing is cut at either.
        for (const QSize& size : {QSize(1280, 720), QSize(1920, 1080)}) {
            m_window->resize(size);
            // Makes endings such as "_1280x720.png", so the pictures of the two sizes do not
            // overwrite each other or the earlier ones.
            const QString at = QString("_%1x%2.png").arg(size.width()).arg(size.height());
            for (const QString& key : {"programs", "startup", "services", "tasks", "complete"}) {
                // Returning to a tab does not read it again, so the lists read above are drawn
                // once more at the new size.
                pick(key);
                save_picture("debloat_" + key + at);
            }
        }
    }
};

// Real widgets are created and clicked, so this needs the full application object with its event
// loop and a display platform, unlike the test that only reads data.
QTEST_MAIN(TestDebloatView)
#include "tst_debloat_view.moc"
