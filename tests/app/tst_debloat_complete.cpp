// The Complete, Windows apps and Leftovers tabs of the Debloat page in the real main window over a
// simulated PC: the complete debloat's check, its one engine run followed by the closing of a real
// heavy program and the removal of a Store app (recorded and logged), the steps as the check
// builds them, the before/after card, a Store app removed from the Windows apps tab and put back
// from the Leftovers tab, the Leftovers tab's restore of a record with items and its kept-days
// choice, and pictures.
#include "app/config.h"
#include "app/debloat.h"
#include "app/debloat_more.h"
#include "app/debloat_view.h"
#include "app/debloat_view/apps.h"
#include "app/debloat_view/complete.h"
#include "app/debloat_view/store_lists.h"
#include "app/history.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/uninstaller.h"
#include "app/uninstaller/inventory.h"
#include "app/uninstaller/quarantine.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "platform/registry.h"
#include "platform/sim/store.h"
#include "testlib/debloat_window.h"
#include "testlib/dialogs.h"
#include "testlib/named_process.h"
#include "testlib/pictures.h"
#include "testlib/uninstall_pc.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace zelto;
using namespace zelto::testing;
using platform::RegHive;
using platform::RegValue;

namespace {

// Has no hive prefix, because reg_write() takes the hive as a separate argument. The steps test
// puts "HKCU:\\" in front where a whole path is wanted.
const char* const HKCU_RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Ends in a backslash so that a package family name can be appended directly to form that
// package's key.
const QString BACKGROUND = "Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications\\";

// Looks for the package name, such as Microsoft.BingWeather, not the display name "Weather". The
// document is read afresh on each call, so a call after a removal sees the new state. The const
// operator[] needs the "packages" key to be there, while an entry without a name merely fails to
// match.
bool package_listed(const QString& name) {
    const nlohmann::json doc = platform::sim::read_doc("packages.json");
    for (const auto& p : doc["packages"])
        if (p.value("name", std::string()) == name.toStdString()) return true;
    return false;
}

// Gives "app:what" for up to 50 log entries. read_log() puts the newest entry first, so walking
// backwards yields oldest to newest, and last() on the result is the latest thing logged.
QStringList log_whats() {
    QStringList out;
    const QList<LogEntry> lines = read_log(50);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        out << it->app + ":" + it->what;
    return out;
}

// Number i becomes a task in one shared folder: 0 gives path \Vendor\Job0 and name Job0. The steps
// test takes the path and name from here and writes the folder and the enabled flag itself.
CatalogueTask task_of(int i) {
    return {QString("\\Vendor\\Job%1").arg(i), QString("Job%1").arg(i), "\\Vendor\\", true};
}

} // namespace

// A test first prepares the simulated PC, then opens the window, drives it with real mouse clicks
// and waits for signals or counters. init() and cleanup() run around each test, so packages,
// registry values, records and settings are set up again by the test that needs them.
class TestDebloatComplete : public QObject {
    Q_OBJECT

    std::unique_ptr<TempMachine> m_pc;
    // Stays null until open_window(), since the packages, registry and settings have to be in
    // place before the window starts reading them. steps_from_what_was_read() never opens one, so
    // cleanup() has to cope with null.
    std::unique_ptr<DebloatWindow> m_w;

    // A failing QVERIFY in a helper returns from the helper, not from the test that called it. The
    // failure is recorded, but the caller's next lines still run.
    void open_window(const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}}) {
        m_w = std::make_unique<DebloatWindow>();
        QVERIFY(m_w->open(session));
    }
    void pick(const QString& key) { QVERIFY(m_w->pick(key)); }
    // Opens the tab, waits for its first reading and returns the view, so callers can look at rows
    // and status text at once. The result is null when the view under that key is of another type.
    template <typename View> View* list_tab(const QString& key) {
        pick(key);
        auto* v = qobject_cast<View*>(m_w->page->view(key));
        if (v) wait_read(v);
        return v;
    }
    // Passes once at least one reading has ended and none is running. On a tab that has read
    // before, this can be true before a new reading starts, so tests that expect a second reading
    // also wait for a changed readings() count or for the new content.
    void wait_read(ListView* v) {
        QTRY_VERIFY_WITH_TIMEOUT(v->readings() > 0 && (v->worker.isNull() || !v->worker->isRunning()), 60000);
        QTRY_VERIFY(v->progress->isHidden());
    }
    // Null when the page has no such view; cleanup() depends on that to skip its waits.
    CompleteView* complete() const { return qobject_cast<CompleteView*>(m_w->page->view("complete")); }
    void scroll_to(QWidget* w) { m_w->scroll_to(w); }
    // Callers pass the result of lookups such as visible_button(), which may be null, so the
    // failure text must not touch the button without asking first.
    void click(QAbstractButton* b) { QVERIFY2(m_w->click(b), b ? qPrintable(b->text()) : "no button"); }
    // Presses the button once. The argument is the total number of ended checks to wait for, not a
    // number of checks to run: 1 for the first check of a window. A check that fails counts as
    // well.
    void run_check(int n) {
        click(complete()->check_button());
        QTRY_VERIFY_WITH_TIMEOUT(complete()->checks() >= n, 120000);
    }
    // Null when no row has the key, which is the case before the first check, while rows is still
    // empty.
    StepRow* step_row(const QString& key) const {
        for (StepRow* r : complete()->rows)
            if (r->step.key == key) return r;
        return nullptr;
    }
    QStringList toasts() const { return toast_texts(m_w->window.get()); }
    // The newest toast; empty while there is none.
    QString last_toast() const { return toasts().value(toasts().size() - 1); }
    // The same toasts as "<kind>: <text>".
    QStringList kinds() const { return testing::toasts(m_w->window.get()); }
    // With no toast the index is -1, for which QList::value() returns an empty string instead of
    // failing. A QTRY_COMPARE can therefore poll this before the first toast appears.
    QString last_kind() const { return kinds().value(kinds().size() - 1); }
    // The testing:: prefix is needed: inside the class the plain name finds this member, which
    // hides the free function with the same name.
    QString toast_icon(const QString& text) const { return testing::toast_icon(m_w->window.get(), text); }
    // The close step offers this test's own program and nothing else: the simulated PC has only
    // its own processes, so other tests' programs running beside this one are never offered.
    void only_own_program(qint64 pid) {
        // Sizes are compared before first() is used, because first() on an empty list is not
        // allowed. The pid then ties the single process found to the one the test started.
        StepRow* row = step_row("close");
        QVERIFY(row);
        QCOMPARE(row->step.findings.size(), 1);
        QCOMPARE(row->step.findings.first().procs.size(), 1);
        QCOMPARE(row->step.findings.first().procs.first().pid, pid);
        QCOMPARE(row->step.items.size(), 1);
        // The memory figure after the bracket differs from run to run, so just the start of the
        // line is compared.
        QVERIFY2(row->step.items.first().startsWith("iCUE (Corsair)  ("),
                 qPrintable(row->step.items.first()));
        QVERIFY(row->box()->isChecked());
    }

private slots:
    // Runs once, before the first test. The style sheet sits on the application, so the windows
    // and loose rows the tests create are drawn with it.
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    // Each test begins with a fresh simulated PC that has an empty package list and admin rights.
    // Tests that need packages write their own list over this one before they open the window.
    void init() {
        m_pc = std::make_unique<TempMachine>();
        write_packages({});
        QVERIFY(m_pc->edit([](QJsonObject& d) { d["admin"] = true; }));
    }
    // Also runs after a failed test, which may have stopped with a dialog open or a job half done.
    // Dialogs are closed first, then the background work is waited for, and last the window and
    // the PC are taken down.
    void cleanup() {
        // Both pointers are tested because a test may have made no window at all; the empty list
        // then makes the loop do nothing.
        for (Modal* m : m_w && m_w->window ? m_w->window->findChildren<Modal*>() : QList<Modal*>())
            m->close();
        if (m_w && m_w->page) {
            if (CompleteView* c = complete()) {
                // The check and the debloat run are separate jobs of one view, so one being idle
                // says nothing about the other.
                QTRY_VERIFY_WITH_TIMEOUT(!c->worker || !c->worker->isRunning(), 120000);
                QTRY_VERIFY_WITH_TIMEOUT(!c->applier->running(), 120000);
            }
            if (ResultCard* card = m_w->page->result_card())
                QTRY_VERIFY_WITH_TIMEOUT(!card->worker || !card->worker->isRunning(), 60000);
            // Waits for the reading, which both tabs share through ListView. The removal and the
            // restore are jobs of their own and are waited for separately below.
            for (const char* key : {"winapps", "leftovers"})
                if (auto* v = qobject_cast<ListView*>(m_w->page->view(key)))
                    QTRY_VERIFY_WITH_TIMEOUT(!v->worker || !v->worker->isRunning(), 120000);
            if (auto* w = qobject_cast<WindowsAppsView*>(m_w->page->view("winapps")))
                QTRY_VERIFY_WITH_TIMEOUT(!w->removing(), 120000);
            if (auto* l = qobject_cast<LeftoversView*>(m_w->page->view("leftovers")))
                QTRY_VERIFY_WITH_TIMEOUT(l->restoring.isEmpty(), 120000);
        }
        // The window goes before the simulated PC, since its views read from that PC and must not
        // outlive it.
        m_w.reset();
        m_pc.reset();
    }

    // ---- the steps ----------------------------------------------------------------------------

    void steps_from_what_was_read() {
        // build_steps() takes what was read as plain data, so this test fills the input by hand
        // and needs no window and no check. Each group below mixes entries that belong in a step
        // with entries that must be left out, usually for one reason each.
        debloat::CheckInput in;
        // One autostart that matches two heavy vendors' patterns is listed once, under the first.
        AutoStart both;
        // The name contains both vendors' names while the command is iCUE's. The expected single
        // line is "Armoury Crate (ASUS)".
        both.key = "run:x|ArmouryCrate iCUE";
        both.name = "ArmouryCrate iCUE";
        both.command = "C:\\x\\iCUE.exe";
        both.approved = "HKCU:\\" + QString(HKCU_RUN);
        // A copy that differs in key, name and the enabled flag. The first entry never sets that
        // flag and is still listed, so an autostart counts as enabled unless told otherwise.
        AutoStart off = both;
        off.key = "run:x|off";
        off.name = "iCUE";
        off.enabled = false;
        in.autostarts = {both, off};
        QJsonArray tasks;
        // These 45 tasks plus the one named Same make 46, enough to go past the 40 lines a row
        // shows.
        for (int i = 0; i < 45; ++i)
            tasks.append(QJsonObject{{"path", task_of(i).path},
                                     {"name", task_of(i).name},
                                     {"folder", "\\Vendor\\"},
                                     {"enabled", true}});
        // A task in a folder with its own name is listed as plain "Same", whereas Job0 in the
        // folder Vendor becomes "Job0  (Vendor)".
        tasks.append(QJsonObject{
            {"path", "\\Same\\Same"}, {"name", "Same"}, {"folder", "\\Same\\"}, {"enabled", true}});
        // Already disabled, so it must not show up: the step has 46 items, not 47.
        tasks.append(QJsonObject{{"path", "\\Off"}, {"name", "Off"}, {"folder", "\\"}, {"enabled", false}});
        // Of these seven, Fax and DiagTrack reach the services step, DiagTrack under its name
        // because its description is empty. XblGameSave goes to services_more because of its Xbox
        // group. Left out are Used, which carries a guard, Gone, which is not present, Off, which
        // is already disabled, and Other, whose group belongs to neither step.
        QJsonArray services{
            QJsonObject{{"name", "Fax"},
                        {"desc", "Fax"},
                        {"group", "Idle"},
                        {"startup", "Manual"},
                        {"present", true}},
            QJsonObject{{"name", "DiagTrack"},
                        {"desc", ""},
                        {"group", "Idle"},
                        {"startup", "Automatic"},
                        {"present", true}},
            QJsonObject{
                {"name", "Used"}, {"desc", "In use"}, {"group", "Idle"}, {"guard", "bt"}, {"present", true}},
            QJsonObject{{"name", "Gone"}, {"desc", "Not here"}, {"group", "Idle"}, {"present", false}},
            QJsonObject{{"name", "Off"},
                        {"desc", "Off"},
                        {"group", "Idle"},
                        {"startup", "Disabled"},
                        {"present", true}},
            QJsonObject{{"name", "XblGameSave"},
                        {"desc", "Xbox saves"},
                        {"group", "Xbox"},
                        {"startup", "Manual"},
                        {"present", true}},
            QJsonObject{{"name", "Other"},
                        {"desc", "Other"},
                        {"group", "Network"},
                        {"startup", "Manual"},
                        {"present", true}}};
        in.catalogue = {{"tasks", tasks}, {"services", services}};
        // The keys are package family names, that is the package name, an underscore and the
        // publisher id. The step shows the readable form of the name part alone.
        in.background = {{"Microsoft.BingWeather_8wekyb3d8bbwe", true},
                         {"Microsoft.XboxApp_8wekyb3d8bbwe", true},
                         {"Microsoft.WindowsStore_8wekyb3d8bbwe", true},
                         {"Microsoft.GamingServices_8wekyb3d8bbwe", true},
                         {"Microsoft.BingNews_8wekyb3d8bbwe", false}};
        // The memory is 300 * 1048576 + 5 = 314572805 bytes, and the five extra bytes vanish in
        // the "300 MB" expected below. The expected "iCUE (Corsair)" also ties this line to the
        // order of VENDORS: moving that entry from index 1 breaks the test.
        Finding heavy{VENDORS[1], {Proc{1, "iCUE.exe", "", 300 * 1048576 + 5, 0, 1}}, {}};
        // One byte of memory under the last vendor in the table. It must not reach the close step,
        // and neither must the vendor below that has no running process.
        Finding light{VENDORS[VENDORS.size() - 1], {Proc{2, "x.exe", "", 1, 0, 1}}, {}};
        Finding idle{VENDORS[0], {}, {}};
        in.findings = {heavy, light, idle};
        App weather;
        weather.key = "appx:w";
        weather.name = "Weather";
        weather.kind = "Store";
        weather.suggested = true;
        // This copy and the next one each change the name and one property of an app that is
        // offered. Warned drops out for its protection and Desktop for its kind, which leaves
        // Weather.
        App warned = weather;
        warned.name = "Warned";
        warned.protection = "warn";
        App desktop = weather;
        desktop.name = "Desktop";
        desktop.kind = "Desktop";
        in.apps = {weather, warned, desktop};

        const QList<debloat::Step> steps = debloat::build_steps(in);
        QStringList keys;
        for (const debloat::Step& s : steps)
            keys << s.key;
        // The order matters beyond this line: the checks below address the steps by index, from 0
        // for startup to 6 for apps. A new step in the middle shifts them.
        QCOMPARE(keys, (QStringList{"startup", "tasks", "services", "services_more", "background", "close",
                                    "apps"}));
        QCOMPARE(steps[0].items, QStringList{"Armoury Crate (ASUS)"});
        QCOMPARE(steps[0].entries.size(), 1);
        QCOMPARE(steps[1].items.size(), 46);
        QCOMPARE(steps[1].items[0], QString("Job0  (Vendor)"));
        QCOMPARE(steps[1].items[45], QString("Same"));
        // An entry carries the wording for the change itself, while the item in the same place
        // holds the shorter line shown in the list.
        QCOMPARE(steps[1].entries[0].what, QString("Scheduled task 'Job0'"));
        QCOMPARE(steps[2].items, (QStringList{"Fax", "DiagTrack"}));
        QCOMPARE(steps[2].entries[0].what, QString("Fax (Fax)"));
        QCOMPARE(steps[3].items, QStringList{"Xbox saves"});
        // The Xbox services are offered but not ticked, so they change only if the user asks for
        // it.
        QVERIFY(!steps[3].on);
        // Xbox and the Store keep their background permission; the one not allowed is skipped.
        QCOMPARE(steps[4].items, QStringList{pretty_package("Microsoft.BingWeather")});
        QCOMPARE(steps[5].items, QStringList{"iCUE (Corsair)  (300 MB)"});
        QCOMPARE(steps[5].findings.size(), 1);
        // A closed program cannot be brought back by an undo, and the same holds for the apps
        // step, which in addition starts unticked.
        QVERIFY(!steps[5].undo);
        QCOMPARE(steps[6].items, QStringList{"Weather"});
        QVERIFY(!steps[6].on && !steps[6].undo);

        // A step of 46 items lists 40 and a last line for the rest; its count gives all of them.
        StepRow row(steps[1]);
        // The count comes from the 46 items, not from the shortened text: 40 lines plus one for
        // the remaining 46 - 40 = 6 make the 41 lines expected below.
        QCOMPARE(row.count_label()->text(), QString("46 to do"));
        const QStringList lines = row.list_label()->text().split('\n');
        QCOMPARE(lines.size(), 41);
        QCOMPARE(lines.first(), QString("•  Job0  (Vendor)"));
        QCOMPARE(lines.last(), QString("•  and 6 more"));
        row.resize(700, 120);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The list starts folded. isVisibleTo() asks about the label relative to its row, so the
        // answer does not depend on what covers the row on the screen.
        QVERIFY(!row.list_label()->isVisibleTo(&row));
        QTest::mouseClick(row.link(), Qt::LeftButton);
        QVERIFY(row.list_label()->isVisibleTo(&row));
        QCOMPARE(row.link()->text(), QString("Hide the list"));
        // Without items the row cannot be ticked and is not wanted, and there is no link because
        // there is no list to unfold.
        StepRow empty(debloat::Step{"x", "app", "Nothing here", "", true});
        QCOMPARE(empty.count_label()->text(), QString("Nothing to do"));
        QVERIFY(!empty.box()->isEnabled() && !empty.box()->isChecked() && !empty.wanted());
        QVERIFY(!empty.link()->isVisibleTo(&empty));
    }

    // ---- the complete debloat -------------------------------------------------------------------

    void check_then_debloat() {
        // Written in the usual form of an autostart, a quoted path followed by an argument, so the
        // program has to be recognised inside a longer command line.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "Corsair iCUE",
                                    RegValue::sz("\"C:\\Program Files\\Corsair\\iCUE.exe\" --autorun")));
        // The key is created without any value in it. The check still lists BingNews as allowed in
        // the background; a mere key is not a refusal.
        platform::reg_create_key(RegHive::CurrentUser,
                                 (BACKGROUND + "Microsoft.BingNews_8wekyb3d8bbwe").toStdString());
        write_packages({store_package("Microsoft.BingWeather", "Weather"),
                        store_package("Microsoft.WindowsStore", "Microsoft Store"),
                        store_package("Microsoft.MicrosoftSolitaireCollection", "Solitaire")});
        // Makes the removal of Solitaire leave the package in place. The run then has one app that
        // goes and one that stays, which the toast, the log and the records must tell apart.
        QVERIFY(m_pc->edit([](QJsonObject& d) {
            d["store_removal"] =
                QJsonObject{{"Microsoft.MicrosoftSolitaireCollection", QJsonObject{{"still", true}}}};
        }));
        // Started before the check, which can only offer programs that are running when it looks.
        NamedProcess icue("C:\\Program Files\\Corsair\\iCUE.exe");
        open_window();
        QCOMPARE(m_w->page->tab(), QString("complete"));
        CompleteView* c = complete();
        QCOMPARE(c->summary()->text(), QString("Not checked yet. Checking only reads: nothing changes."));
        QVERIFY(!c->go_button()->isEnabled());
        QVERIFY(c->rows.isEmpty());
        QVERIFY(!c->worker); // opening the tab reads nothing

        run_check(1);
        // A row exists for each of the seven steps, whether or not something was found for it.
        QCOMPARE(c->rows.size(), 7);
        QCOMPARE(c->check_button()->text(), QString("Check again"));
        QCOMPARE(step_row("startup")->step.items, QStringList{"iCUE (Corsair)"});
        only_own_program(icue.pid());
        // The Store is left out, and the names come in alphabetical order although Weather was
        // written first.
        QCOMPARE(step_row("apps")->step.items, (QStringList{"Solitaire", "Weather"}));
        // Weather is installed too but has no key under the background permissions, so it is not
        // part of this step.
        QCOMPARE(step_row("background")->step.items, QStringList{pretty_package("Microsoft.BingNews")});
        QVERIFY(!step_row("apps")->box()->isChecked());
        QVERIFY(c->go_button()->isEnabled());
        // Ticking the apps step counts its items in.
        const QString before = c->summary()->text();
        // The step starts unticked, so without this click the run below would remove no app.
        click(step_row("apps")->box());
        QVERIFY(c->summary()->text() != before);
        QVERIFY(c->summary()->text().endsWith(" steps."));

        QStringList asked;
        // Set up before the click, because the dialog is answered while the click is still being
        // handled. The texts are collected before the button is pressed, since pressing it ends
        // the dialog.
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            asked = visible_texts(m->card());
            press_button(m, "Debloat now");
        });
        // Created before the click so that the signal cannot slip by unseen. It marks the end of
        // the run, after which the dialog's texts and the results are examined.
        QSignalSpy applied(c, &CompleteView::applied);
        click(c->go_button());
        QTRY_VERIFY_WITH_TIMEOUT(applied.count() == 1, 120000);
        QVERIFY(asked.contains("Debloat this PC?"));
        QVERIFY(asked.join("|").contains("Stop heavy programs starting with Windows: 1"));
        QVERIFY(asked.contains("Save your work in the programs being closed."));
        QVERIFY(asked.contains(
            "Removed apps are not covered by Undo everything. The Store can install them again."));
        // One engine run: one backup holds every change of the engine steps.
        const QList<BackupRecord> backups = list_backups();
        QCOMPARE(backups.size(), 1);
        bool startup_recorded = false;
        // Goes over the changes and remembers whether one of them names the registry value written
        // at the top of this test. It does not need to be the first change, as other steps may add
        // theirs.
        for (const QJsonValue& ch : backups.first().changes)
            startup_recorded =
                startup_recorded || ch.toObject().value("Desc").toString().contains("Corsair iCUE");
        QVERIFY(startup_recorded);
        // The heavy program was closed, Weather removed and recorded, Solitaire refused.
        QTRY_VERIFY_WITH_TIMEOUT(!icue.running(), 30000);
        QVERIFY(!package_listed("Microsoft.BingWeather"));
        QVERIFY(package_listed("Microsoft.MicrosoftSolitaireCollection"));
        // Three counts from one run: iCUE closed, Weather removed, Solitaire still there. The one
        // app that stayed is what turns the toast into a warning; the next test has no such app
        // and gets "ok".
        QTRY_VERIFY(kinds().contains("warn: 1 program(s) closed, 1 app(s) removed, 1 app(s) could not be removed."));
        QVERIFY(log_whats().contains("Weather:store"));
        QVERIFY(log_whats().contains("Solitaire:failed"));
        // Only the app that really went has a record; the refused one leaves a log line and
        // nothing to restore.
        QCOMPARE(records().size(), 1);
        QCOMPARE(records().first().value("how").toString(), QString("store"));
        // It checks again: the autostart is off now, Weather is gone.
        QTRY_VERIFY_WITH_TIMEOUT(c->checks() >= 2 && (!c->worker || !c->worker->isRunning()), 120000);
        QCOMPARE(step_row("startup")->count_label()->text(), QString("Nothing to do"));
        // Solitaire is still installed, so the new check offers it again.
        QCOMPARE(step_row("apps")->step.items, QStringList{"Solitaire"});
        QVERIFY(c->check_button()->isEnabled());
    }

    void close_and_apps_only_start_no_engine_run() {
        write_packages({store_package("Microsoft.BingWeather", "Weather")});
        NamedProcess icue("C:\\Program Files\\Corsair\\iCUE.exe");
        open_window();
        CompleteView* c = complete();
        run_check(1);
        only_own_program(icue.pid());
        // Clicks just the rows whose tick differs from the wanted state. A ticked startup row
        // gives true != false and is clicked off; an empty row gives false != false and is left
        // alone, which matters because its box is disabled.
        for (StepRow* r : c->rows)
            if (r->box()->isChecked() != (r->step.key == "close" || r->step.key == "apps")) click(r->box());
        // One program to close and one app to remove: two changes, each in its own step.
        QCOMPARE(c->summary()->text(), QString("2 changes ticked, in 2 steps."));
        auto seen = answer_next_dialog(m_w->window.get(), "Debloat now");
        QSignalSpy applied(c, &CompleteView::applied);
        click(c->go_button());
        QTRY_VERIFY_WITH_TIMEOUT(applied.count() == 1, 120000);
        // The sentence about saved changes is in the dialog even when no engine step is ticked.
        QVERIFY(seen->texts.contains(
            "Every registry, service and task change is saved first. Undo everything puts it back."));
        // Closing programs and removing apps happen outside the engine, so there is neither a
        // backup nor a runner. A runner here would mean that the engine was started for an empty
        // list.
        QVERIFY(list_backups().isEmpty());
        QVERIFY(!c->applier->runner());
        QTRY_VERIFY(!icue.running());
        QTRY_VERIFY(kinds().contains("ok: 1 program(s) closed, 1 app(s) removed."));
        // One change in one step reads without a plural.
        QTRY_VERIFY_WITH_TIMEOUT(c->checks() >= 2 && (!c->worker || !c->worker->isRunning()), 120000);
        for (StepRow* r : c->rows)
            if (r->box()->isChecked()) click(r->box());
        QVERIFY(!c->go_button()->isEnabled());
    }

    void check_that_does_not_finish() {
        // host_path() turns the path on the simulated PC into the real file behind it. With
        // PowerShell gone before the window opens, the check has nothing to run its reading with.
        QVERIFY(QFile::remove(host_path(powershell_exe())));
        open_window();
        CompleteView* c = complete();
        // The failed check still raises checks(), otherwise this would wait until the timeout.
        run_check(1);
        QVERIFY2(c->summary()->text().startsWith("The check did not finish: "),
                 qPrintable(c->summary()->text()));
        QVERIFY(c->rows.isEmpty());
        QVERIFY(!c->go_button()->isEnabled());
        QVERIFY(c->check_button()->isEnabled());
        // The text goes to "Check again" only after a check that gave steps, so here it stays as
        // it was and the button can be pressed for another try.
        QCOMPARE(c->check_button()->text(), QString("Check this PC"));
    }

    // The engine gave no service and task list: nothing found is then no clean bill of health.
    void a_check_that_read_nothing_is_no_success() {
        // Affects the one engine action that lists services and tasks. The other readings go on as
        // usual, which is why the startup step below is not marked unread.
        QVERIFY(m_pc->replay({}, 0, {"debloat-list"}));
        open_window();
        CompleteView* c = complete();
        run_check(1);
        QCOMPARE(c->rows.size(), 7);
        for (const char* key : {"tasks", "services", "services_more"}) {
            // An unread step shows the same "Nothing to do" as an empty one. The flag alone tells
            // them apart, and the summary is where the user learns of it.
            QVERIFY2(step_row(key)->step.unread, key);
            QCOMPARE(step_row(key)->count_label()->text(), QString("Nothing to do"));
        }
        QVERIFY(!step_row("startup")->step.unread);
        // Whatever else this PC has, with nothing left to do the summary says the list was not read.
        for (StepRow* r : c->rows) {
            r->step.items.clear();
            r->refresh();
        }
        c->count();
        QCOMPARE(c->summary()->text(), QString("Nothing to act on was found, but the engine gave no list of "
                                               "services and tasks, so those were not checked. Check again "
                                               "later."));
        QVERIFY(!c->go_button()->isEnabled());
        // The same empty steps after a list that was read: the green sentence.
        for (StepRow* r : c->rows)
            r->step.unread = false;
        c->count();
        QCOMPARE(c->summary()->text(),
                 QString("Nothing to do: this PC is already as clean as Zelto would make it."));
    }

    // A check holds both buttons off until it ends: the cards of the check before it take no
    // ticks meanwhile, so nothing counts "Debloat now" back on.
    void a_check_holds_both_buttons() {
        open_window();
        CompleteView* c = complete();
        run_check(1);
        QVERIFY(c->go_button()->isEnabled());
        // The step titles use the row's width: each is on one line in a window this wide.
        QTRY_VERIFY([&] {
            for (StepRow* r : c->rows)
                if (r->title_label()->height() >= 2 * r->title_label()->fontMetrics().lineSpacing())
                    return false;
            return !c->rows.isEmpty();
        }());
        StepRow* old = nullptr;
        // Keeps the last wanted row. It must be a ticked one: a click that got through would then
        // untick it, and the check further down would notice.
        for (StepRow* r : c->rows)
            if (r->wanted()) old = r;
        QVERIFY(old);
        // The next check's catalogue read takes its time.
        QVERIFY(m_pc->set_knobs({{"hang", 4}, {"fail_actions", QJsonArray{"debloat-list"}}}));
        scroll_to(c->check_button());
        // Clicked directly, not through run_check(), which would wait for the end and miss the
        // state this test is about.
        QTest::mouseClick(c->check_button(), Qt::LeftButton);
        QVERIFY(c->checking());
        QVERIFY(!c->go_button()->isEnabled());
        QVERIFY(!c->check_button()->isEnabled());
        // The box has to be in view, or the click would miss it and its unchanged tick would prove
        // nothing.
        scroll_to(old);
        QTest::mouseClick(old->box(), Qt::LeftButton);
        QVERIFY(old->box()->isChecked());
        QVERIFY(!c->go_button()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(c->checks() >= 2, 120000);
        QVERIFY(!c->checking());
        QVERIFY(c->check_button()->isEnabled());
        // The button comes back by itself, from what the new check found, without a click on a
        // row.
        QVERIFY(c->go_button()->isEnabled());
    }

    void debloat_refused_while_busy() {
        open_window();
        CompleteView* c = complete();
        run_check(1);
        QVERIFY(c->go_button()->isEnabled());
        // Set after the check so that the refusal concerns the debloat alone.
        m_w->window->ctx->set_busy(true);
        click(c->go_button());
        QTRY_COMPARE(last_kind(), QString("warn: Something is already running."));
        // The refusal comes before the question: nobody is asked to confirm a run that cannot
        // start.
        QVERIFY(m_w->window->findChildren<Modal*>().isEmpty());
        // Released so that the window is taken down in its normal state. Should a line above fail,
        // the flag goes with the window that cleanup() destroys.
        m_w->window->ctx->set_busy(false);
    }

    // ---- the before/after card ------------------------------------------------------------------

    void result_card() {
        open_window();
        ResultCard* card = m_w->page->result_card();
        QVERIFY(card);
        QVERIFY(card->isVisibleTo(m_w->page));
        // Without a reading the values show "--", and an after reading is not offered because
        // there is nothing to compare it with.
        QCOMPARE(card->values()[0]->text(), QString("--"));
        QVERIFY(!card->after_button()->isEnabled());
        QVERIFY(card->sentence()->text().startsWith("Take a reading now."));

        // Counts both readings of this test, so the first wait expects 1 and the second 2.
        QSignalSpy ended(card, &ResultCard::reading_ended);
        click(card->before_button());
        // Looked at right after the click, before the reading has come back: the card says at once
        // that it is busy.
        QCOMPARE(card->sentence()->text(), QString("Measuring…"));
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 60000);
        QTRY_COMPARE(last_kind(), QString("ok: Before reading taken."));
        const QJsonObject stored = m_w->settings->get("debloat_result").toObject();
        QVERIFY(stored.value("before").toObject().value("processes").toDouble() > 0);
        // A before reading leaves no after value in the settings, so the card cannot pair it with
        // an older one.
        QVERIFY(!stored.contains("after"));
        QVERIFY(card->after_button()->isEnabled());
        // With one reading there is a plain figure: no arrow in the text and no difference in the
        // tooltip.
        QVERIFY(!card->values()[0]->text().contains("→"));
        QVERIFY(card->values()[0]->toolTip().isEmpty());
        QCOMPARE(card->sentence()->text(),
                 QString("Before reading taken. Do your debloating, then take the after reading."));

        click(card->after_button());
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 2, 60000);
        QTRY_COMPARE(last_kind(), QString("ok: After reading taken."));
        QVERIFY(card->values()[1]->text().contains(" → "));
        QCOMPARE(card->sentence()->text(), QString("Measured on this PC, both times."));

        // Memory that went down by 512 MB is green with a down arrow; the same count shows "=".
        const double at = 1.7e9;
        // Fixed readings replace the measured ones so that the results are known. The values come
        // as processes, memory and startup. Memory goes from 4.0 GB to 4.0 GB - 512 MB = 3.5 GB,
        // processes from 120 to 125, which gives "↑ 5" in the normal text colour, and startup
        // stays at 9.
        m_w->settings->set(
            "debloat_result",
            QJsonObject{
                {"before",
                 QJsonObject{{"processes", 120}, {"ram", 4.0 * (1 << 30)}, {"startup", 9}, {"at", at}}},
                {"after", QJsonObject{{"processes", 125},
                                      {"ram", 4.0 * (1 << 30) - 512.0 * (1 << 20)},
                                      {"startup", 9},
                                      {"at", at + 60}}}});
        // The settings were changed behind the card's back, so it is told to draw itself again.
        card->_render();
        QCOMPARE(card->values()[1]->text(), QString("4.0 GB → 3.5 GB"));
        QCOMPARE(label_color(card->values()[1]), theme::GREEN);
        QCOMPARE(card->values()[1]->toolTip(), QString("↓ 512 MB"));
        QCOMPARE(card->values()[0]->toolTip(), QString("↑ 5"));
        QCOMPARE(label_color(card->values()[0]), theme::TEXT);
        QCOMPARE(card->values()[2]->toolTip(), QString("= 0"));
        // The card shows the time of the after reading, 60 seconds past the first, in local time
        // with English month names. The expected text is worked out the same way, as a fixed one
        // would fail in another time zone.
        const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(at + 60)).toLocalTime();
        QCOMPARE(card->time_label()->text(), QLocale(QLocale::English).toString(local, "dd MMMM, HH:mm"));
        scroll_to(card);
        // Lets the event loop finish the scrolling and painting before the picture is taken.
        QTest::qWait(250);
        QVERIFY_PICTURE(m_w->window.get(), "debloat_result_card.png");
        // A stored value that is not a reading counts as none.
        m_w->settings->set("debloat_result", QJsonObject{{"before", "yesterday"}});
        card->_render();
        QCOMPARE(card->values()[2]->text(), QString("--"));
        QVERIFY(!card->after_button()->isEnabled());
    }

    // ---- Windows apps and Leftovers -------------------------------------------------------------

    void windows_apps_remove_and_put_back() {
        write_packages({store_package("Microsoft.BingWeather", "Weather"),
                        store_package("Microsoft.WindowsStore", "Microsoft Store"),
                        store_package("Microsoft.GamingApp", "Xbox"),
                        store_package("Contoso.Notes", "Notes <i>plus</i>")});
        open_window();
        auto* v = list_tab<WindowsAppsView>("winapps");
        QCOMPARE(v->apps.size(), 4);
        // Four are listed, but the Store is protected and Xbox asks first, so the count of two
        // stands for Weather and Notes.
        QVERIFY(v->status->text().startsWith("4 Windows app(s), 2 that Zelto will remove if you ask."));
        // The double prefix is right: the row key puts "appx:" in front of the app's own key,
        // which already starts that way and goes on with the full package name including version
        // and architecture.
        Row* store = v->rows.value("appx:appx:Microsoft.WindowsStore_1.0_x64__8wekyb3d8bbwe");
        // A protected app has a chip in place of the switch, so there is nothing to click.
        QVERIFY(store && !store->toggle() && store->protected_chip());
        Row* xbox = v->rows.value("appx:appx:Microsoft.GamingApp_1.0_x64__8wekyb3d8bbwe");
        QVERIFY(xbox && xbox->toggle());
        QCOMPARE(xbox->chips().first()->text(), QString("Asks first"));
        Row* weather = v->rows.value("appx:appx:Microsoft.BingWeather_1.0_x64__8wekyb3d8bbwe");
        QCOMPARE(weather->chips().first()->text(), QString("Suggested"));
        QCOMPARE(weather->subtitle_label()->text(), QString("Microsoft Corporation"));
        QCOMPARE(weather->detail_label()->text(), QString("Microsoft.BingWeather"));

        // An app that asks first: its sentence comes first; cancelled, nothing changes.
        QStringList seen;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            seen = visible_texts(m->card());
            press_button(m, "Cancel");
        });
        QTest::mouseClick(xbox->toggle(), Qt::LeftButton);
        // Can be compared directly after the click, because the click returns once the dialog has
        // been answered.
        QCOMPARE(seen.first(), QString("Remove Xbox?"));
        QVERIFY(seen.contains("The Xbox app. Game Pass needs it."));
        // The switch shows that the app is installed, so after Cancel it has to be on again.
        QVERIFY(xbox->is_on());
        QVERIFY(package_listed("Microsoft.GamingApp"));

        // A plain app: removed, recorded with its Store link, logged, the list read again.
        Row* notes = v->rows.value("appx:appx:Contoso.Notes_1.0_x64__8wekyb3d8bbwe");
        QVERIFY(notes);
        // The tags in the name must appear as typed characters here, and also in the toast and the
        // log below; a label that took them for markup would show other text.
        QCOMPARE(notes->title_label()->text(), QString("Notes <i>plus</i>"));
        QSignalSpy ended(v, &WindowsAppsView::removal_ended);
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            seen = visible_texts(m->card());
            press_button(m, "Remove");
        });
        // Noted before the click, so that the reading started by the removal can be told from the
        // one already done.
        const int reads = v->readings();
        QTest::mouseClick(notes->toggle(), Qt::LeftButton);
        QVERIFY(notes->is_on());  // the switch never stays off
        QCOMPARE(seen.size(), 3); // title, body, one bullet
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 60000);
        QTRY_COMPARE(last_toast(), QString("Notes <i>plus</i> removed. The Store can put it back."));
        QTRY_VERIFY_WITH_TIMEOUT(v->readings() > reads && v->progress->isHidden(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(v->apps.size(), 3, 60000);
        QCOMPARE(v->apps.size(), 3);
        QVERIFY(!package_listed("Contoso.Notes"));
        QCOMPARE(records().size(), 1);
        // The link uses the family name Contoso.Notes_8wekyb3d8bbwe, which lacks the version and
        // architecture found in the row key.
        QCOMPARE(records().first().value("store_link").toString(),
                 QString("ms-windows-store://pdp/?PFN=Contoso.Notes_8wekyb3d8bbwe"));
        QCOMPARE(log_whats().last(), QString("Notes <i>plus</i>:store"));
        QVERIFY_PICTURE(m_w->window.get(), "debloat_winapps.png");

        // The Apps tab's list of recently removed apps offers the Store link.
        pick("apps");
        auto* apps = qobject_cast<AppsView*>(m_w->page->view("apps"));
        QTRY_VERIFY_WITH_TIMEOUT(apps->reads() > 0 && !apps->jobs_running(), 60000);
        // The removed card may be filled after the reading has ended, hence the wait.
        QTRY_VERIFY(visible_button(apps->removed, "Reinstall from the Store"));

        // Put back from the Leftovers tab: nothing to restore, the record leaves the list.
        auto* left = list_tab<LeftoversView>("leftovers");
        QCOMPARE(left->records.size(), 1);
        QSignalSpy restored(left, &LeftoversView::restore_ended);
        // Prepared before the click below. The texts of this dialog are not needed, so the
        // returned object is dropped.
        answer_next_dialog(m_w->window.get(), "Put it back");
        // The row is looked up again at each try and once more for the click, so a row replaced in
        // the meantime does no harm.
        QTRY_VERIFY(visible_button(left->rows.value(left->order.first()), "Put it back"));
        click(visible_button(left->rows.value(left->order.first()), "Put it back"));
        QTRY_VERIFY_WITH_TIMEOUT(restored.count() == 1, 60000);
        // Nothing put back is said, never as a success.
        QTRY_COMPARE(last_toast(), QString("0 item(s) put back."));
        // The record of a Store app holds no files, so the count is 0 and the icon is "info". A
        // restore that did put something back gets "checkcircle" in the restore test below.
        QCOMPARE(toast_icon("0 item(s) put back."), QString("info"));
        wait_read(left);
        // The wait above can pass on the tab's first reading, so this one waits for the list that
        // no longer has the record.
        QTRY_VERIFY(left->records.isEmpty());
        QCOMPARE(log_whats().last(), QString("Notes <i>plus</i>:restored"));
        // The Apps tab's list follows: the record is gone there too.
        QTRY_VERIFY(!visible_button(apps->removed, "Reinstall from the Store"));
    }

    void windows_apps_failed_removal() {
        write_packages({store_package("Contoso.Notes", "Notes")});
        // The simulated Store answers this removal with an error text, which must arrive in the
        // log unchanged.
        QVERIFY(m_pc->edit([](QJsonObject& d) {
            d["store_removal"] =
                QJsonObject{{"Contoso.Notes", QJsonObject{{"error", "Deployment failed: 0x80073CFA"}}}};
        }));
        open_window();
        auto* v = list_tab<WindowsAppsView>("winapps");
        QSignalSpy ended(v, &WindowsAppsView::removal_ended);
        answer_next_dialog(m_w->window.get(), "Remove");
        QTest::mouseClick(v->rows.value(v->order.first())->toggle(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 60000);
        // The user gets the short sentence, and the reason goes into the log detail checked below.
        QTRY_COMPARE(last_toast(), QString("Notes could not be removed."));
        // The app is still installed, so a record would offer to put back something that never
        // left.
        QVERIFY(records().isEmpty());
        // The newest entry comes first, so first() is the line of this removal.
        const QList<LogEntry> log = read_log(5);
        QCOMPARE(log.first().what, QString("failed"));
        QCOMPARE(log.first().detail, QString("Deployment failed: 0x80073CFA"));
    }

    // The kept days: one rule for the purge at every start, the Apps tab's purge and every sentence
    // that names them (a stored 0 or nothing means 14; any other number stands as it is).
    void kept_days_data() {
        // An undefined JSON value is not the same as 0 or null: it tells kept_days() to leave the
        // setting unwritten.
        QTest::addColumn<QJsonValue>("stored"); // undefined: nothing stored
        QTest::addColumn<int>("days");
        QTest::newRow("0") << QJsonValue(0) << 14;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 14;
        QTest::newRow("7") << QJsonValue(7) << 7;
        QTest::newRow("20") << QJsonValue(20) << 20;
        QTest::newRow("90") << QJsonValue(90) << 90;
    }
    void kept_days() {
        QFETCH(QJsonValue, stored);
        QFETCH(int, days);
        // Has to be stored before the window opens, since the purge at start-up already uses it.
        if (!stored.isUndefined()) Settings().set("quarantine_days", stored);
        // A record a day past the kept days and one a day short of them.
        const auto aged = [](const QString& name, int age) {
            App app;
            app.key = "HKLM:" + name;
            app.name = name;
            const QJsonObject r = quarantine(app, {});
            const QString manifest = path_join(quarantine_dir(), r.value("id").toString(), "manifest.json");
            QJsonObject m = read_json(manifest, false)->toObject();
            m["when"] = QDateTime::currentDateTimeUtc().addDays(-age).toString(Qt::ISODate);
            return write_bytes(manifest, QJsonDocument(m).toJson(), true);
        };
        // For 14 kept days the two records are 15 and 13 days old. The full day on either side
        // keeps the time the test takes from tipping one of them over.
        QVERIFY(aged("Too Old", days + 1));
        QVERIFY(aged("Still Kept", days - 1));
        QCOMPARE(records().size(), 2);

        // The purge at start-up takes the one past the kept days, and only that one.
        open_window();
        // The purge does not have to be done when the window opens, so the count is polled. The
        // comparison after it makes sure that one record is left and not none.
        QTRY_VERIFY_WITH_TIMEOUT(records().size() < 2, 15000);
        QCOMPARE(records().size(), 1);
        QCOMPARE(records().first().value("app").toString(), QString("Still Kept"));

        // Every sentence names the same days.
        auto* left = list_tab<LeftoversView>("leftovers");
        QCOMPARE(left->status->text(),
                 QString("1 removal(s) still restorable. They are deleted after %1 days.").arg(days));
        pick("apps");
        auto* apps = qobject_cast<AppsView*>(m_w->page->view("apps"));
        QTRY_VERIFY_WITH_TIMEOUT(apps->reads() > 0 && !apps->jobs_running(), 60000);
        QCOMPARE(records().size(), 1); // the Apps tab's own purge keeps it too
        QVERIFY(visible_texts(apps->removed).contains(QString("Emptied after %1 days").arg(days)));
        App app;
        app.key = "HKLM:Foo";
        app.name = "Foo";
        QStringList confirm, review;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            confirm = visible_texts(m->card());
            press_button(m, "Cancel");
        });
        // Calls the question itself with Cancel as the answer, so it returns false and no removal
        // starts; the test is after the wording.
        QVERIFY(!apps->_confirm({app}, false));
        QVERIFY2(confirm.contains(
                     QString("Leftovers go to quarantine, not the bin. You can restore them for %1 days.")
                         .arg(days)),
                 qPrintable(confirm.join("|")));
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            review = visible_texts(m->card());
            press_button(m, "Keep everything");
        });
        // "Keep everything" gives back an empty list, so nothing is moved and just the sentence
        // with the days is examined.
        QVERIFY(apps->_pick_leftovers(app, {Leftover{"folder", "C:\\Program Files\\Foo", "1 KB", true, 1500}})
                    .isEmpty());
        QVERIFY2(review.join("|").contains(
                     QString("ticked items move to quarantine and can be restored for %1 days.").arg(days)),
                 qPrintable(review.join("|")));
    }

    void leftovers_restore_and_days() {
        make_file("C:\\Program Files\\Old Tool\\left.ini", "left behind");
        make_file("C:\\Program Files\\Old Tool\\more.ini", "left behind too");
        App app;
        app.key = "HKLM:Old";
        app.name = "Old <Tool>";
        // Two files, but the folder is handed over as one leftover. That is why the row and the
        // toast below speak of 1 item, and why the whole folder is gone from its place.
        quarantine(app, {Leftover{"folder", "C:\\Program Files\\Old Tool", "1 KB", true, 1500}});
        QVERIFY(!exists("C:\\Program Files\\Old Tool"));
        // A number that the choice box does not offer. The box then shows "14 days", while the
        // status sentence keeps to the stored 20.
        Settings().set("quarantine_days", 20);
        open_window();
        auto* left = list_tab<LeftoversView>("leftovers");
        QCOMPARE(left->days_combo()->currentText(), QString("14 days"));
        QCOMPARE(left->status->text(),
                 QString("1 removal(s) still restorable. They are deleted after 20 days."));
        Row* row = left->rows.value(left->order.first());
        QCOMPARE(row->title_label()->text(), QString("Old <Tool>"));
        QVERIFY(row->subtitle_label()->text().startsWith("1 item(s)  ·  1 KB  ·  "));
        // The removal's date in the application's form, as the Apps tab gives the same record.
        const QString when = fmt_date(
            QDateTime::fromString(left->records.first().value("when").toString(), Qt::ISODateWithMs), true);
        QVERIFY2(row->subtitle_label()->text().endsWith("  ·  " + when),
                 qPrintable(row->subtitle_label()->text()));
        QCOMPARE(row->chips().first()->text(), QString("uninstall"));
        // Index 2 is the 30 day choice, and it is stored at once. The status sentence is not
        // rewritten by it and still names the 20 days it was built with.
        left->days_combo()->setCurrentIndex(2);
        QCOMPARE(m_w->settings->get("quarantine_days").toInt(), 30);
        QVERIFY(left->status->text().endsWith("after 20 days."));
        QVERIFY_PICTURE(m_w->window.get(), "debloat_leftovers_list.png");

        // The restore runs on its worker: the window keeps answering while it goes.
        QSignalSpy restored(left, &LeftoversView::restore_ended);
        QStringList asked;
        on_next_dialog(m_w->window.get(), [&](Modal* m) {
            asked = visible_texts(m->card());
            press_button(m, "Put it back");
        });
        QTRY_VERIFY(visible_button(row, "Put it back"));
        click(visible_button(row, "Put it back"));
        QCOMPARE(asked.first(), QString("Put these files back?"));
        // The sentence carries the app's name inside text that may be marked up, so the escaped
        // and the plain form are both accepted. What must not happen is that "<Tool>" disappears
        // as an unknown tag.
        QVERIFY(asked.join("|").contains("when Old &lt;Tool&gt; was removed") ||
                asked.join("|").contains("when Old <Tool> was removed"));
        QTRY_VERIFY_WITH_TIMEOUT(restored.count() == 1, 60000);
        QTRY_COMPARE(last_toast(), QString("1 item(s) put back."));
        QCOMPARE(toast_icon("1 item(s) put back."), QString("checkcircle"));
        // The toast alone would not prove it: the file has to be back in its old place.
        QVERIFY(exists("C:\\Program Files\\Old Tool\\left.ini"));
        wait_read(left);
        // A restored record leaves the list with the next reading, and the sentence for the empty
        // list takes the place of the count.
        QTRY_VERIFY(left->records.isEmpty());
        QCOMPARE(
            left->status->text(),
            QString("Nothing in quarantine. This fills up when you uninstall something from the Apps tab."));
    }

    void pictures() {
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "Corsair iCUE",
                                    RegValue::sz("\"C:\\Program Files\\Corsair\\iCUE.exe\" --autorun")));
        write_packages({store_package("Microsoft.BingWeather", "Weather"),
                        store_package("Microsoft.WindowsStore", "Microsoft Store"),
                        store_package("Microsoft.GamingApp", "Xbox"),
                        store_package("Microsoft.ZuneVideo", "Films & TV")});
        open_window();
        QTest::qWait(250);
        QVERIFY_PICTURE(m_w->window.get(), "debloat_complete_unchecked.png");
        run_check(1);
        // Unfolds the list of the tasks step so that the picture shows a row in its open state.
        click(step_row("tasks")->link());
        QTest::qWait(250);
        QVERIFY_PICTURE(m_w->window.get(), "debloat_complete_checked.png");
        list_tab<WindowsAppsView>("winapps");
        QTest::qWait(250);
        QVERIFY_PICTURE(m_w->window.get(), "debloat_winapps_list.png");
        list_tab<LeftoversView>("leftovers");
        QTest::qWait(250);
        QVERIFY_PICTURE(m_w->window.get(), "debloat_leftovers_empty.png");
        // Two sizes and three tabs give six pictures, named like debloat_winapps_1280x720.png.
        // Each tab is picked again after the resize and given time to lay itself out.
        for (const QSize& size : {QSize(1280, 720), QSize(1920, 1080)}) {
            m_w->window->resize(size);
            const QString at = QString("_%1x%2.png").arg(size.width()).arg(size.height());
            for (const QString& key : {"complete", "winapps", "leftovers"}) {
                pick(key);
                QTest::qWait(250);
                QVERIFY_PICTURE(m_w->window.get(), "debloat_" + key + at);
            }
        }
    }
};

// Supplies main() with the application object that widgets need. Because the Q_OBJECT class stands
// in a .cpp file, its generated moc code has to be included after it, or the program would not
// link.
QTEST_MAIN(TestDebloatComplete)
#include "tst_debloat_complete.moc"
