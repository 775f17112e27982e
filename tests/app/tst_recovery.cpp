// The Recovery page in the real main window over a fresh simulated PC: undo of everything and of
// one tweak through the stand-in engine's own backups, the lines a run's end leaves, refusals, the
// tweak list, the one-way list, unfinished Live Boost journals, the restore-point line and
// System Restore's window.
#include "app/config.h"
#include "app/engine.h"
#include "app/history.h"
#include "app/liveboost.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/recovery_view.h"
#include "app/pages/setting_row.h"
#include "app/pages/tweaks.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/tweaks/catalog.h"
#include "app/tweaks/runner.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "app/widgets/modal.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "testlib/dialogs.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

// QVERIFY returns from the function it stands in. A failed edit is recorded as a failure, but the
// test that called this helper still goes on to its next line.
void edit_machine(const testing::TempMachine& pc, const std::function<void(QJsonObject&)>& fn) {
    QVERIFY(pc.edit(fn));
}

// What the stand-in engine did in a run the test starts itself.
QJsonObject run_engine(const QString& action, EngineOptions options = {}) {
    // Stays an empty object when the run sends no result, so a caller then reads empty strings and
    // arrays from it.
    QJsonObject result;
    EngineRunner runner(action, std::move(options));
    // Connected without a receiver object, the lambda is called directly by the emitting side and
    // needs no event loop here. The object it fills is read only after wait() has returned.
    QObject::connect(&runner, &EngineRunner::event, [&](const QJsonObject& e) {
        if (e.value("t") == "result") result = e;
    });
    runner.start();
    // QFAIL cannot be used in a function that returns a value. Going on is no choice either, as
    // the lambda writes to a local of this function while the run lasts.
    if (!runner.wait(120000)) qFatal("the engine run did not end");
    return result;
}

// Makes the stand-in replay these events, then end.
void set_events(const testing::TempMachine& pc, const QList<QJsonObject>& events) {
    // One event becomes one output line: the marker "@@ZE ", then the JSON in compact form, which
    // holds no line breaks. The closing "done" line is added here, so callers pass only the events
    // before it.
    QJsonArray lines;
    for (const auto& e : events)
        lines.append(QJsonObject{
            {"text", "@@ZE " + QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact))}});
    lines.append(QJsonObject{{"text", "@@ZE {\"t\":\"done\"}"}});
    QFile f(pc.file("transcript.json"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"lines", lines}, {"exit_code", 0}}).toJson());
    f.close();
    QVERIFY(pc.set_knobs({{"transcript", pc.file("transcript.json")}}));
}

// A registry value in the form the backups keep it; null when missing.
QJsonValue registry_value(const QString& path, const QString& name) {
    // A path that cannot be parsed gives Undefined, which is not equal to Null. It therefore
    // cannot pass for a value that was rightly deleted.
    auto key = platform::reg_parse_path(path.toStdString());
    if (!key) return QJsonValue::Undefined;
    auto v = platform::reg_read(key->first, key->second, name.toStdString());
    if (!v) return QJsonValue::Null;
    // Both widths become a double, the number type of JSON, so a DWORD of 1 equals the 1 read from
    // a backup.
    if (v->type == platform::RegType::Dword || v->type == platform::RegType::Qword) return double(v->number);
    if (v->type == platform::RegType::String || v->type == platform::RegType::ExpandString)
        return QString::fromStdString(v->text);
    // Value types other than numbers and strings are not converted. They compare unequal to a
    // recorded number, string or null.
    return QJsonValue::Undefined;
}

// Gives one string per row of a list. A bare label gives its text; a row made of several labels
// gives the non-empty ones joined, as in "Power plan | 3 changes  ·  last 13 Sep". Spacers have no
// widget and are skipped, and a null layout gives an empty list.
QStringList texts(QLayout* list) {
    QStringList out;
    if (!list) return out;
    for (int i = 0; i < list->count(); ++i) {
        QWidget* w = list->itemAt(i)->widget();
        if (!w) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            out << l->text();
            continue;
        }
        QStringList row;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty()) row << l->text();
        if (!row.isEmpty()) out << row.join(" | ");
    }
    return out;
}

// Texts without their kind. Where the kind matters, testing::toasts is called directly and gives
// strings such as "ok: Undo complete."
QStringList toasts(QWidget* window) {
    return testing::toast_texts(window);
}

using testing::answer_next_dialog;

// Takes an array or an object. Any other kind of value would be written as an empty object,
// because toObject() falls back to one.
void write_json_file(const QString& path, const QJsonValue& value) {
    QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    QVERIFY(write_bytes(path, doc.toJson()));
}

// Journals lie directly in ROOT(), where both the window's start and the Recovery page find them.
QString journal_path(const QString& name) {
    return path_join(ROOT(), name);
}

} // namespace

// The order of the steps in a test matters. Opening the window puts back the unfinished journals
// it finds, so a journal meant for that start is written before open_window(), and one meant for
// the page's list after it. show_page() needs the window from open_window().
class TestRecovery : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    // Declared before the window, which is given a reference to it: members are destroyed in
    // reverse order, so the settings outlive their user.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_window;
    // Belongs to the window and is looked up anew for each one, so it must not be used once
    // m_window is reset.
    RecoveryPage* m_page = nullptr;

    // The main window on the fresh PC, its catalogue run over, showing nothing yet.
    void open_window() {
        m_settings = std::make_unique<Settings>();
        m_window =
            std::make_unique<MainWindow>(*m_settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        // The window's relaunch is replaced by a function that does nothing, so a test cannot
        // start the application again.
        m_window->relaunch = [] {};
        // The catalogue run may not exist yet, so the pointer is tested before its state. The test
        // goes on only when that run is over, which keeps it apart from the runs a test starts
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->_info && !m_window->_info->isRunning(), 30000);
        // The Dashboard's own first read (300 ms after its build) has come, so later counts see
        // only what a test does.
        QTRY_VERIFY(
            !qobject_cast<DashboardPage*>(m_window->pages.value("dashboard"))->first_read->isActive());
        // Events still queued by that run and by the Dashboard's read get a moment to be handled
        // before the test takes its first counts.
        QTest::qWait(20);
        m_page = qobject_cast<RecoveryPage*>(m_window->pages.value("recovery"));
        QVERIFY(m_page);
    }
    // A page is visible only when its window is shown and it is the page in front, so both steps
    // come before the wait. The page also makes its content on first coming into view, which the
    // tests need before they read its lists.
    void show_page() {
        m_window->show();
        m_window->navigate("recovery");
        QTRY_VERIFY(m_page->isVisible());
    }
    // Waits for the page's run to end and its end to be handled.
    void wait_for_run() {
        // The run is checked for null first, as there is none until an undo has started. Its end
        // comes before the page has dealt with it, so the busy flag is awaited next, and a short
        // wait lets what was queued behind it be handled.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->run() && m_page->run()->isFinished(), 120000);
        QTRY_VERIFY(!m_window->ctx->is_busy());
        QTest::qWait(30);
    }
    // The count already includes the Dashboard's first read, so tests compare it with the value
    // they took before their click.
    int history_reads() const {
        return qobject_cast<DashboardPage*>(m_window->pages.value("dashboard"))->history_reads();
    }

private slots:
    // Set once for the whole process. The pictures and heights checked in render() are taken with
    // this style sheet.
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        // Tests start with administrator rights, so a run needs no UAC prompt. Those about the
        // prompt take the rights away again before they open the window.
        edit_machine(*m_pc, [](QJsonObject& d) { d["admin"] = true; });
    }
    void cleanup() {
        // There is no window in a test that builds its own page or that failed early. Open dialogs
        // are children of the window and are closed while it still exists.
        for (Modal* m : m_window ? m_window->findChildren<Modal*>() : QList<Modal*>())
            m->close();
        m_page = nullptr;
        // The window goes first because it uses the settings, and the simulated PC goes last
        // because both may still work on it until they are gone.
        m_window.reset();
        m_settings.reset();
        m_pc.reset();
    }

    // Qt Test calls the slot ending in _data once, then the slot of the same name once for each
    // row, with init() and cleanup() around each run. A row therefore never sees files or registry
    // values left by another.
    void undo_puts_back_as_the_backups_say_data();
    void undo_puts_back_as_the_backups_say();
    void end_of_a_run_data();
    void end_of_a_run();
    void refusals_data();
    void refusals();
    void elevated_run_ends_early_data();
    void elevated_run_ends_early();
    void tweak_list();
    void one_way_list_data();
    void one_way_list();
    void sessions_data();
    void sessions();
    void startup_puts_back_unfinished_journals();
    void foreign_journals_are_left_alone();
    void undo_refuses_while_a_foreign_backup_is_there();
    void recover_sessions_matches_paths_data();
    void recover_sessions_matches_paths();
    void restore_point_line_data();
    void restore_point_line();
    void parse_restore_point_data();
    void parse_restore_point();
    void open_system_restore_data();
    void open_system_restore();
    void back_to_boost_and_the_settings_rows();
    void render();
};

// ---- undo through the stand-in engine -------------------------------------------------------------

void TestRecovery::undo_puts_back_as_the_backups_say_data() {
    // The way through the UAC prompt is tried with the undo of everything; the undo of one tweak
    // runs with rights already held.
    QTest::addColumn<bool>("everything");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("everything, with rights") << true << false;
    QTest::newRow("everything, through the UAC prompt") << true << true;
    QTest::newRow("one tweak") << false << false;
}

void TestRecovery::undo_puts_back_as_the_backups_say() {
    QFETCH(bool, everything);
    QFETCH(bool, elevated);
    const QJsonObject boost =
        run_engine("boost", {.categories = QStringList{"Performance"}, .skip_rp = true});
    const QString backup = boost.value("backup").toString();
    QVERIFY2(exists(backup), "the Boost wrote no backup");
    const QJsonArray changes = read_json(backup, true)->toObject().value("Changes").toArray();
    QString one; // the first registry tweak of the backup
    // The chosen tweak must have a registry change, because registry values are what the test can
    // read back and compare.
    for (const auto& c : changes)
        if (c.toObject().value("Type") == "Registry") {
            one = c.toObject().value("Tweak").toString();
            break;
        }
    QVERIFY(!one.isEmpty());
    // The rights are taken away only after the Boost, so it is the undo that has to go through the
    // prompt.
    if (elevated) edit_machine(*m_pc, [](QJsonObject& d) { d["admin"] = false; });

    open_window();
    // Statuses of the last Boost's check, as the Tweaks page shows them.
    tweaks::record(tweaks::status_path(), {{one, "applied"}, {"zz_other", "verified"}});
    // The status file and the copy in the context are set alike because the undo must update both.
    // The second id stands for a tweak that is not being undone: its status must survive the undo
    // of one tweak.
    m_window->ctx->tweak_status = QJsonObject{{one, "applied"}, {"zz_other", "verified"}};
    auto* tweaks_page = qobject_cast<TweaksPage*>(m_window->pages.value("tweaks"));
    tweaks_page->refresh_status();
    show_page();
    const QStringList rows = texts(m_page->tweak_list());
    // Undoing one tweak must leave others as they are, so the list needs more than a single row
    // for the check to mean anything.
    QVERIFY2(rows.size() > 2, qPrintable(rows.join("\n")));
    const int reads = history_reads();

    // The answer is arranged before the click, because the question is asked and answered inside
    // it: the line after the click already expects the run to be under way.
    answer_next_dialog(m_window.get(), "Undo");
    if (everything) {
        QTest::mouseClick(m_page->undo_all_button(), Qt::LeftButton);
    } else {
        // The button of a row is found by its object name, "undo:" followed by the tweak's id.
        auto* button = m_page->findChild<QAbstractButton*>("undo:" + one);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Checked with no wait in between: the click itself must mark the window busy and disable the
    // button, or a second click could start another undo.
    QVERIFY(m_window->ctx->is_busy());
    QVERIFY(!m_page->undo_all_button()->isEnabled());
    // Each undo speaks in its own panel: everything under "Undo everything", one tweak under
    // "One tweak at a time", naming the tweak.
    QLabel* line = everything ? m_page->status_label() : m_page->tweak_status_label();
    QLabel* other = everything ? m_page->tweak_status_label() : m_page->status_label();
    QCOMPARE(line->text(), QString("Putting it back…"));
    QVERIFY(other->isHidden());
    wait_for_run();

    QVERIFY(m_page->undo_all_button()->isEnabled());
    // The undo of everything begins with "Put back "; the undo of one tweak has the tweak's name
    // first and then ": put back ". For one tweak the startsWith test is given an empty string,
    // which always matches, so the second test decides.
    QVERIFY2(line->text().startsWith(everything ? QString("Put back ") : QString()) &&
                 line->text().contains(everything ? QString("Put back ") : QString(": put back ")),
             qPrintable(line->text()));
    QVERIFY(other->isHidden());
    QVERIFY(toasts(m_window.get()).contains("Undo complete."));
    // Exactly one more read: the end of the run must refresh the history, but not twice.
    QCOMPARE(history_reads(), reads + 1);

    // Every recorded registry change reads as the backup says: put back where it was undone,
    // still changed everywhere else.
    int checked = 0;
    for (const auto& item : changes) {
        const QJsonObject c = item.toObject();
        if (c.value("Type") != "Registry") continue;
        const bool back = everything || c.value("Tweak") == one;
        // Three cases. An undone value that existed before must equal OldValue, an undone value
        // that did not exist must be gone again (null), and a value that was not undone must still
        // equal NewValue.
        const QJsonValue want = back ? (c.value("Existed").toBool() ? c.value("OldValue") : QJsonValue::Null)
                                     : c.value("NewValue");
        QVERIFY2(registry_value(c.value("Path").toString(), c.value("Name").toString()) == want,
                 qPrintable(c.value("Tweak").toString() + " " + c.value("Name").toString()));
        ++checked;
    }
    // Guards against a loop that passes because it compared nothing.
    QVERIFY(checked > 1);

    // An undo of everything takes every status; the undo of one tweak takes only its own.
    const QJsonObject stored = tweaks::load(tweaks::status_path()).value("statuses").toObject();
    const QJsonObject left = everything ? QJsonObject() : QJsonObject{{"zz_other", "verified"}};
    QCOMPARE(stored, left);
    QCOMPARE(m_window->ctx->tweak_status, left);
    bool chip = false;
    // The Tweaks page shows its cards once in view.
    m_window->navigate("tweaks");
    // The cards are laid out over time after the page comes into view. Looking sooner could find
    // no cards, and the search for a leftover chip would pass without having checked any.
    QTRY_VERIFY(!tweaks_page->laying_out());
    QVERIFY(!tweaks_page->cards.isEmpty());
    // The undone tweak's card must have lost its status chip. The chips of other cards do not
    // count here.
    for (TweakCard* card : tweaks_page->cards)
        chip = chip || (card->status_chip() && json_text(card->entry().value("id")) == one);
    QVERIFY(!chip);
}

void TestRecovery::end_of_a_run_data() {
    QTest::addColumn<bool>("replay");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("toast"); // empty: none
    QTest::addColumn<bool>("cleared");  // the tweak statuses
    QTest::newRow("no backups at all") << false << QJsonObject() << "There was nothing to put back."
                                       << "" << false;
    // A count of 1 takes the singular "change". The counts of 5 and 0 in the rows below take the
    // plural.
    QTest::newRow("one change") << true << QJsonObject{{"restored", 1}} << "Put back 1 change."
                                << "ok" << true;
    // A partial undo still ends with the completion toast, but of the kind "warn", and it clears
    // the statuses like a full one.
    QTest::newRow("some could not be")
        << true << QJsonObject{{"restored", 5}, {"failed", 2}} << "Put back 5 changes, 2 could not be."
        << "warn" << true;
    // Missing counts are read as 0. The run still counts as finished: the toast is "ok" and the
    // statuses are cleared.
    QTest::newRow("keys missing") << true << QJsonObject{{"x", 1}} << "Put back 0 changes."
                                  << "ok" << true;
    // A result is taken as the end of an undo only if it names the undo's own action. Its count of
    // 3 must not appear, and the statuses stay because it is unknown what was put back.
    QTest::newRow("another action's result")
        << true << QJsonObject{{"action", "verify"}, {"restored", 3}} << "The undo did not finish."
        << "" << false;
}

void TestRecovery::end_of_a_run() {
    QFETCH(bool, replay);
    QFETCH(QJsonObject, result);
    QFETCH(QString, status);
    QFETCH(QString, toast);
    QFETCH(bool, cleared);
    if (replay) {
        // The row's keys are laid over this base. A row with "action" replaces "revert", while
        // {"restored", 1} only adds a count.
        QJsonObject e{{"t", "result"}, {"action", "revert"}, {"none", false}};
        for (auto it = result.begin(); it != result.end(); ++it)
            e[it.key()] = it.value();
        set_events(*m_pc, {e});
    }
    open_window();
    // With the question switched off, the click starts the run straight away and there is no
    // dialog to answer.
    m_settings->set("ask_before_revert", false);
    // The context and the file start with the same single status, so the checks at the end can use
    // one expected flag for both.
    m_window->ctx->tweak_status = QJsonObject{{"p1", "applied"}};
    tweaks::record(tweaks::status_path(), {{"p1", "applied"}});
    show_page();
    if (!replay)
        QCOMPARE(texts(m_page->tweak_list()), QStringList{"Zelto has not changed anything on this PC yet."});

    QTest::mouseClick(m_page->undo_all_button(), Qt::LeftButton);
    wait_for_run();
    QCOMPARE(m_page->status_label()->text(), status);
    // The text is the same for both kinds; the kind tells them apart.
    QCOMPARE(testing::toasts(m_window.get()),
             toast.isEmpty() ? QStringList() : QStringList{toast + ": Undo complete."});
    QCOMPARE(m_window->ctx->tweak_status.isEmpty(), cleared);
    QCOMPARE(tweaks::load(tweaks::status_path()).value("statuses").toObject().isEmpty(), cleared);
}

void TestRecovery::refusals_data() {
    // Either the word for a case the test sets up itself ("busy", "uac") or the text of the dialog
    // button to press. An empty text closes the question without pressing a button.
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("status");
    QTest::newRow("busy") << "busy" << BUSY_TEXT << "";
    QTest::newRow("question cancelled") << "Cancel"
                                        << ""
                                        << "";
    QTest::newRow("question dismissed") << ""
                                        << ""
                                        << "";
    QTest::newRow("UAC declined") << "uac"
                                  << "Administrator rights were declined. Nothing was changed."
                                  << "The undo did not finish.";
}

void TestRecovery::refusals() {
    QFETCH(QString, why);
    QFETCH(QString, toast);
    QFETCH(QString, status);
    run_engine("boost", {.categories = QStringList{"Performance"}, .skip_rp = true});
    // The whole registry file is kept as bytes from before the window opens, then compared at the
    // end. Any write in between would show, even to a value that no backup mentions.
    const QByteArray registry = [&] {
        QFile f(m_pc->file("registry.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // A declined UAC prompt is the one refusal that comes after a run has started. In the other
    // rows the page must not create a run at all.
    const bool runs = why == "uac";
    if (why == "uac")
        edit_machine(*m_pc, [](QJsonObject& d) {
            d["admin"] = false;
            d["uac"] = QJsonObject{{"answer", "decline"}};
        });
    open_window();
    show_page();
    // The flag is set by hand, as another job would do it. The page must refuse the click before
    // it asks anything, so no answer is arranged for this row.
    if (why == "busy") m_window->ctx->set_busy(true);
    if (runs)
        m_settings->set("ask_before_revert", false);
    else if (why != "busy")
        answer_next_dialog(m_window.get(), why);

    QTest::mouseClick(m_page->undo_all_button(), Qt::LeftButton);
    if (runs)
        wait_for_run();
    else
        QVERIFY(!m_page->run());
    QTest::qWait(30);
    // The line stays empty when no run was started. Only the declined prompt leaves a text, as a
    // run had begun by then.
    QCOMPARE(m_page->status_label()->text(), status);
    QVERIFY(m_page->undo_all_button()->isEnabled());
    // A refusal must leave the flag as it found it: clearing it in the busy row would release a
    // job that is still running.
    QCOMPARE(m_window->ctx->is_busy(), why == "busy");
    QCOMPARE(toasts(m_window.get()), toast.isEmpty() ? QStringList() : QStringList{toast});
    QFile f(m_pc->file("registry.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), registry);
}

void TestRecovery::elevated_run_ends_early_data() {
    QTest::addColumn<QJsonObject>("knobs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("shown");
    // The result arrived before the task broke off, so the undo counts as complete and both toasts
    // show. In the next row no result came, so only the failure is told.
    QTest::newRow("after its result")
        << QJsonObject{{"crash", true}} << "Put back %1 changes."
        << QStringList{"The elevated task ended unexpectedly.", "Undo complete."};
    QTest::newRow("midway, without a result") << QJsonObject{{"crash", 3}} << "The undo did not finish."
                                              << QStringList{"The elevated task ended unexpectedly."};
}

void TestRecovery::elevated_run_ends_early() {
    QFETCH(QJsonObject, knobs);
    QFETCH(QString, status);
    QFETCH(QStringList, shown);
    const QJsonObject boost =
        run_engine("boost", {.categories = QStringList{"Performance"}, .skip_rp = true});
    // Counted from the backup before the undo. It is the number the status line must give, as the
    // run reports its result before it ends and has put back everything by then.
    const int recorded =
        read_json(boost.value("backup").toString(), true)->toObject().value("Changes").toArray().size();
    edit_machine(*m_pc, [](QJsonObject& d) { d["admin"] = false; });
    open_window();
    // The knobs are set after the Boost and after the window's catalogue run, so that only the
    // undo is cut short.
    QVERIFY(m_pc->set_knobs(knobs));
    m_settings->set("ask_before_revert", false);
    show_page();
    const int reads = history_reads();
    QTest::mouseClick(m_page->undo_all_button(), Qt::LeftButton);
    wait_for_run();
    // The count is filled in only where the text has a place for it; QString::arg() warns when
    // there is none.
    QCOMPARE(m_page->status_label()->text(), status.contains("%1") ? status.arg(recorded) : status);
    // The list is compared in order: the failure is told first, then the completion.
    QCOMPARE(toasts(m_window.get()), shown);
    QVERIFY(m_page->undo_all_button()->isEnabled());
    // The run's end follows its failure, so the page and the history are read again.
    QCOMPARE(history_reads(), reads + 1);
}

// ---- the lists ------------------------------------------------------------------------------------

void TestRecovery::tweak_list() {
    const QString dir = path_join(env("ProgramData"), "Zelto");
    // Besides two ordinary changes, this backup holds one with an empty tweak id and an entry that
    // is not an object. Neither may give a row or stop the reading of the rest.
    write_json_file(
        path_join(dir, "backup_20260810-100000.json"),
        QJsonObject{{"Created", "2026-08-10T10:00:00Z"},
                    {"Changes", QJsonArray{
                                    QJsonObject{{"Tweak", "p1"}, {"Time", "2026-08-10T10:00:01Z"}},
                                    QJsonObject{{"Tweak", "app-uninstall"}, {"Time", "2026-08-10T10:00:02Z"}},
                                    QJsonObject{{"Tweak", ""}, {"Time", "2026-08-10T10:00:03Z"}},
                                    "not a change",
                                }}});
    // The times come in different forms: with Z, without a zone, with an offset, and not at all. A
    // change without a time still counts, but cannot say when its tweak last changed.
    write_json_file(
        path_join(dir, "backup_20260913-120000.json"),
        QJsonObject{
            {"Created", "2026-09-13T12:00:00Z"},
            {"Changes", QJsonArray{
                            QJsonObject{{"Tweak", "p1"}, {"Time", "2026-09-13T12:00:01Z"}},
                            QJsonObject{{"Tweak", "p1"}},
                            QJsonObject{{"Tweak", "zz"}, {"Time", "2026-09-12T08:00:00"}},
                            QJsonObject{{"Tweak", "app-debloat"}, {"Time", "2026-08-01T08:00:00+02:00"}},
                        }}});
    const QList<TweakGroup> groups = changes_by_tweak();
    QStringList ids;
    for (const auto& g : groups)
        ids << QString("%1:%2").arg(g.id).arg(g.count);
    // Counts add up over both files: p1 has 1 change in the first and 2 in the second, so 3. The
    // order is by newest change: 13 Sep, 12 Sep, 10 Aug, 1 Aug. app-debloat comes last although it
    // is in the newer file, because its own time decides.
    QCOMPARE(ids, (QStringList{"p1:3", "zz:1", "app-uninstall:1", "app-debloat:1"}));

    open_window();
    // The catalogue leaves out zz, which is then shown by its id. It gives app-uninstall a name
    // that must not appear, because the application's own text for that id comes first.
    // app-debloat gets such a text without being in the catalogue.
    QJsonArray catalog{
        QJsonObject{{"id", "p1"}, {"name", "Power plan"}, {"cat", "Performance"}},
        QJsonObject{{"id", "app-uninstall"}, {"name", "Not this name"}, {"cat", "Performance"}}};
    m_page->on_catalog(tweaks::annotate(catalog));
    show_page();
    QCOMPARE(texts(m_page->tweak_list()),
             (QStringList{"Power plan | 3 changes  ·  last 13 Sep", "zz | 1 change  ·  last 12 Sep",
                          "Restore point before uninstalling | 1 change  ·  last 10 Aug",
                          "Programs stopped from starting with Windows | 1 change  ·  last 1 Aug"}));
}

void TestRecovery::one_way_list_data() {
    QTest::addColumn<QJsonArray>("catalog");
    QTest::addColumn<QStringList>("rows");
    // An empty catalogue is not handed to the page at all, so this row sees the text from before
    // the first delivery. "None." in the next row needs a catalogue that was read and has no such
    // entry.
    QTest::newRow("before the first catalogue") << QJsonArray() << QStringList{"Loading the list…"};
    QTest::newRow("none one-way") << QJsonArray{QJsonObject{
                                         {"id", "p1"}, {"name", "Power plan"}, {"cat", "Performance"}}}
                                  << QStringList{"None."};
    // The flag counts as set both as true and as 1. p1 stands between the two flagged entries and
    // must be left out without changing their order. The tags in the first name must be shown as
    // they are.
    QTest::newRow("flagged, in catalogue order")
        << QJsonArray{QJsonObject{{"id", "q9"},
                                  {"name", "Storage <b>sense</b>"},
                                  {"cat", "Privacy"},
                                  {"notrack", true}},
                      QJsonObject{{"id", "p1"}, {"name", "Power plan"}, {"cat", "Performance"}},
                      QJsonObject{{"id", "q2"}, {"name", "Old drivers"}, {"cat", "Privacy"}, {"notrack", 1}}}
        << QStringList{"•  Storage <b>sense</b>", "•  Old drivers"};
    // The list is what the engine does not record: an id the application knows as one-way but
    // whose entry is not flagged notrack is not on it.
    QTest::newRow("one-way id without the flag")
        << QJsonArray{QJsonObject{{"id", "d4"}, {"name", "Remove Store apps"}, {"cat", "Debloat"}},
                      QJsonObject{{"id", "d9"},
                                  {"name", "Uninstall OneDrive"},
                                  {"cat", "Debloat"},
                                  {"notrack", true}},
                      QJsonObject{
                          {"id", "x22"}, {"name", "Update cache"}, {"cat", "Debloat"}, {"notrack", false}}}
        << QStringList{"•  Uninstall OneDrive"};
}

void TestRecovery::one_way_list() {
    QFETCH(QJsonArray, catalog);
    QFETCH(QStringList, rows);
    // The page is tried on its own, with a context that has no window. The locals are destroyed in
    // reverse order: the page first, then the context it points to, then the settings.
    Settings settings;
    Context ctx(nullptr, settings, {}, nullptr, {}, {});
    RecoveryPage page(&ctx);
    page.show(); // the page makes its content when it first comes into view
    if (!catalog.isEmpty()) page.on_catalog(tweaks::annotate(catalog));
    QCOMPARE(texts(page.one_way_list()), rows);
    // text() returns the tags whether or not the label treats them as markup, so the comparison
    // above cannot tell. The format must be plain text, or the label would draw the name in bold
    // and hide the tags.
    for (QLabel* l : page.findChildren<QLabel*>())
        if (l->text().contains("<b>")) QCOMPARE(l->textFormat(), Qt::PlainText);
}

// The text of the button to press is empty in the row where no question is asked.
void TestRecovery::sessions_data() {
    QTest::addColumn<bool>("ask");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("put_back");
    QTest::newRow("without a question") << false << "" << true;
    QTest::newRow("asked, put back") << true << "Put back" << true;
    QTest::newRow("asked, cancelled") << true << "Cancel" << false;
}

void TestRecovery::sessions() {
    QFETCH(bool, ask);
    QFETCH(QString, press);
    QFETCH(bool, put_back);
    // The journals are written after this: the window puts back unfinished journals at its start,
    // and they would be dealt with before the page could list them.
    open_window();
    m_settings->set("ask_before_revert", ask);
    const std::string notifications = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
    // The value is 0 now and the journal below recorded 1 as the earlier one, so 1 shows that it
    // was put back and 0 that nothing was touched.
    QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, notifications, "ToastEnabled",
                                platform::RegValue::dword(0)));
    const QString unfinished = journal_path("session_2026-09-13_200000.json");
    // An unfinished journal, as "ended" is null. One of its two changes can be put back and the
    // other names an action that does not exist, so the journal is only partly settled.
    const QJsonObject journal{
        {"started", 1.7e9},
        {"game", "VALORANT"},
        {"exe", "VALORANT.exe"},
        {"pid", 42},
        {"changes",
         QJsonArray{QJsonObject{{"action", "sys_dnd"}, {"record", QJsonObject{{"before", 1}}}, {"at", 1.7e9}},
                    QJsonObject{{"action", "no_such_action"}, {"record", QJsonObject()}, {"at", 1.7e9}}}},
        {"ended", QJsonValue::Null}};
    write_json_file(unfinished, journal);
    // Begins with a UTF-8 byte order mark, which must not keep the journal from being read. The
    // empty game name is shown as "A game".
    QVERIFY(write_bytes(
        journal_path("session_2026-09-12_100000.json"),
        "\xEF\xBB\xBF" +
            QJsonDocument(QJsonObject{{"game", ""},
                                      {"changes", QJsonArray{QJsonObject{{"action", "sys_standby"},
                                                                         {"record", QJsonObject()}}}}})
                .toJson()));
    // This journal and the next two must not be listed: one has an end time, one is cut off in the
    // middle of its JSON, and one has a name that ends in .tmp.
    write_json_file(journal_path("session_2026-09-11_100000.json"),
                    QJsonObject{{"game", "Ended"}, {"ended", 1.7e9}});
    QVERIFY(write_bytes(journal_path("session_2026-09-10_100000.json"), "{\"game\": \"torn"));
    write_json_file(journal_path("session_2026-09-14_100000.json.tmp"), QJsonObject{{"game", "Temporary"}});
    show_page();
    // The newer journal comes first. The number is that of the changes still in the file, known
    // action or not.
    QCOMPARE(texts(m_page->session_list()),
             (QStringList{"VALORANT  ·  2 changes not put back", "A game  ·  1 change not put back"}));

    if (ask) answer_next_dialog(m_window.get(), press);
    // The button is named after the journal's file, not after the game, so two sessions of the
    // same game stay apart.
    auto* button = m_page->findChild<QAbstractButton*>("putback:session_2026-09-13_200000.json");
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(30);
    // Read straight from the registry, not from the page: 1 after putting back, still 0 after
    // Cancel.
    const auto now = platform::reg_read(platform::RegHive::CurrentUser, notifications, "ToastEnabled");
    QVERIFY(now);
    QCOMPARE(int(now->number), put_back ? 1 : 0);
    // A change of a kind this build has no action for is never dropped: it stays in its journal,
    // which is marked as tried and listed with what is left.
    QVERIFY(exists(unfinished));
    const QJsonObject left = testing::read_obj(unfinished);
    // Putting back takes the settled change out of the file: 2 - 1 = 1. After Cancel both remain
    // and the journal is not marked as tried.
    QCOMPARE(left.value("changes").toArray().size(), put_back ? 1 : 2);
    QCOMPARE(json_truthy(left.value("tried")), put_back);
    QCOMPARE(toasts(m_window.get()),
             put_back ? QStringList{"Put back 1 change(s) from a session that didn't end cleanly"}
                      : QStringList());
    QCOMPARE(texts(m_page->session_list()), (QStringList{put_back ? "VALORANT  ·  1 change not put back"
                                                                  : "VALORANT  ·  2 changes not put back",
                                                         "A game  ·  1 change not put back"}));
    // Putting back journals is done within the click, without an engine run, so the window must
    // not be left busy.
    QVERIFY(!m_window->ctx->is_busy());

    // A journal with nothing left to count still goes, and says so.
    if (!put_back) return;
    // The question setting is unchanged, so this second click needs an answer of its own.
    if (ask) answer_next_dialog(m_window.get(), "Put back");
    QTest::mouseClick(m_page->findChild<QAbstractButton*>("putback:session_2026-09-12_100000.json"),
                      Qt::LeftButton);
    QTest::qWait(30);
    QVERIFY(toasts(m_window.get()).contains("Nothing was left to put back."));
    QCOMPARE(texts(m_page->session_list()), QStringList{"VALORANT  ·  1 change not put back"});
}

void TestRecovery::startup_puts_back_unfinished_journals() {
    const std::string sticky = "Control Panel\\Accessibility\\StickyKeys";
    // 506 is the value the session left behind; the journal below holds 510 as the value from
    // before.
    QVERIFY(
        platform::reg_write(platform::RegHive::CurrentUser, sticky, "Flags", platform::RegValue::sz("506")));
    // The first record sets one key back and, with null, asks for the other value to be deleted.
    // The "ended" of false counts as unfinished, as null does.
    write_json_file(
        journal_path("session_2026-09-13_200000.json"),
        QJsonObject{
            {"game", "Game"},
            {"changes",
             QJsonArray{
                 QJsonObject{
                     {"action", "input_sticky"},
                     {"record",
                      QJsonObject{{"before", QJsonObject{{"Control Panel\\Accessibility\\StickyKeys", "510"},
                                                         {"Control Panel\\Accessibility\\ToggleKeys",
                                                          QJsonValue::Null}}}}}},
                 // A record naming a key outside the accessibility keys changes nothing at all.
                 QJsonObject{
                     {"action", "input_sticky"},
                     {"record",
                      QJsonObject{{"before", QJsonObject{{"Control Panel\\Accessibility\\StickyKeys", "1"},
                                                         {"Software\\Elsewhere", "1"}}}}}}}},
            {"ended", false}});
    // ToggleKeys gets a value now, so the deletion that the null asks for can be seen.
    QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, "Control Panel\\Accessibility\\ToggleKeys",
                                "Flags", platform::RegValue::sz("58")));
    open_window();
    // The count is of journal changes, not registry values: the first record touches two values
    // and counts as 1. The second is refused as a whole and is the 1 that could not be put back.
    QCOMPARE(m_window->ctx->liveboost->recovered,
             QString("Put back 1 change(s) from a session that didn't end cleanly; 1 could not be put back"));
    // The tampered record stays, for the Recovery page to show.
    QCOMPARE(unfinished_sessions().size(), 1);
    QCOMPARE(unfinished_sessions().first().journal.value("changes").toArray().size(), 1);
    // 510 also shows that the refused record wrote nothing: its part for this permitted key would
    // have left 1 here.
    QCOMPARE(
        QString::fromStdString(platform::reg_read(platform::RegHive::CurrentUser, sticky, "Flags")->text),
        QString("510"));
    QVERIFY(!platform::reg_read(platform::RegHive::CurrentUser, "Control Panel\\Accessibility\\ToggleKeys",
                                "Flags"));
    // A key the record names outside the accessibility keys is never written.
    QVERIFY(!platform::reg_key_exists(platform::RegHive::CurrentUser, "Software\\Elsewhere"));
}

// Anyone may create files in ProgramData. A journal another account owns is never put back into
// this user's hive, listed or deleted; one this program wrote unelevated (the user's) still is.
void TestRecovery::foreign_journals_are_left_alone() {
    const std::string notifications = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
    QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, notifications, "ToastEnabled",
                                platform::RegValue::dword(0)));
    // The journals differ only in the game's name, so what happens to each depends on its owner or
    // on its being a link, not on its content.
    const auto journal = [](const QString& game) {
        return QJsonObject{{"game", game},
                           {"changes", QJsonArray{QJsonObject{{"action", "sys_dnd"},
                                                              {"record", QJsonObject{{"before", 1}}}}}},
                           {"ended", QJsonValue::Null}};
    };
    const QString planted = journal_path("session_2026-09-14_100000.json");
    write_json_file(planted, journal("Planted"));
    // The owner is set to the SID of another account. The file name and the JSON are as good as
    // those of a real journal, so ownership is all that can rule it out.
    QVERIFY(
        platform::set_file_owner(planted.toStdString(), "S-1-5-21-1111111111-2222222222-3333333333-1002"));
    const QString linked = journal_path("session_2026-09-14_090000.json");
    const QString elsewhere = path_join(env("TEMP"), "session_elsewhere.json");
    write_json_file(elsewhere, journal("Linked"));
    // The link has a valid journal name and leads to a readable journal in TEMP. QFile works with
    // the host's file names, hence the conversion of both paths.
    QVERIFY(QFile::link(host_path(elsewhere), host_path(linked)));
    const QString own = journal_path("session_2026-09-13_200000.json");
    write_json_file(own, journal("Own"));
    QVERIFY(platform::set_file_owner(own.toStdString(), platform::current_user_sid()));

    open_window();
    // Had the planted or the linked journal been followed, the count would be higher than 1.
    QCOMPARE(m_window->ctx->liveboost->recovered,
             QString("Put back 1 change(s) from a session that didn't end cleanly"));
    QVERIFY(exists(planted));
    // The link itself is tested, not its target, because the link must not have been deleted.
    QVERIFY(QFileInfo(host_path(linked)).isSymLink());
    // The user's own journal had a single change. With that put back nothing is left in it, and
    // the file is removed.
    QVERIFY(!exists(own));
    QVERIFY(unfinished_sessions().isEmpty());
    show_page();
    QCOMPARE(texts(m_page->session_list()), QStringList{"Every Live Boost session ended cleanly."});
    // Naming the file directly must not get past the ownership check that keeps it out of the
    // list.
    QVERIFY(!m_window->ctx->liveboost->recover_sessions({planted}).contains("Put back"));
    QVERIFY(exists(planted));
}

// Every undo reads all of the backups: while one of them is another account's, none runs, the
// user is told why, and the file stays.
void TestRecovery::undo_refuses_while_a_foreign_backup_is_there() {
    // A real backup is there as well, so there would be something to undo. The refusal comes from
    // the planted file alone.
    run_engine("boost", {.categories = QStringList{"Performance"}, .skip_rp = true});
    const QString planted = path_join(DATA_DIR(), "backup_20260101_000000.json");
    QVERIFY(write_bytes(planted, R"({"Changes":[{"Type":"Registry","Tweak":"p1"}],"ChangeCount":1})"));
    QVERIFY(
        platform::set_file_owner(planted.toStdString(), "S-1-5-21-1111111111-2222222222-3333333333-1002"));
    // Taken after the Boost, so the comparison at the end shows that its changes are all still in
    // place.
    const QByteArray registry = [&] {
        QFile f(m_pc->file("registry.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    open_window();
    show_page();
    // Without the question, the refusal cannot be mistaken for an unanswered dialog.
    m_settings->set("ask_before_revert", false);
    QTest::mouseClick(m_page->undo_all_button(), Qt::LeftButton);
    QTest::qWait(30);
    QVERIFY(!m_page->run());
    QVERIFY(!m_window->ctx->is_busy());
    const QStringList shown = toasts(m_window.get());
    // One toast and no more: the reason is given, and no completion or failure of a run follows
    // it.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(
        shown.first().startsWith("Nothing was undone: backup_20260101_000000.json in the backup folder was "
                                 "not written by Zelto"),
        qPrintable(shown.first()));
    QVERIFY(exists(planted));
    QFile f(m_pc->file("registry.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), registry);
}

// A path given by a caller may differ from the listed one in letter case or in the kind of slash
// and still mean the same file, as on Windows. A name that differs in one digit must not match.
void TestRecovery::recover_sessions_matches_paths_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("matches");
    const QString path = journal_path("session_2026-09-13_200000.json");
    QTest::newRow("as listed") << path << true;
    QTest::newRow("other letter case") << path.toUpper() << true;
    QTest::newRow("forward slashes") << QString(path).replace('\\', '/') << true;
    QTest::newRow("another file") << journal_path("session_2026-09-13_200001.json") << false;
}

void TestRecovery::recover_sessions_matches_paths() {
    QFETCH(QString, given);
    QFETCH(bool, matches);
    // Opened before the journal is written, so the window's start does not put it back before the
    // call under test.
    open_window();
    // One change put back, one whose user's settings are not loaded (it fails and stays), one of a
    // kind this build cannot put back yet (it stays, uncounted).
    const QJsonObject foreign{
        {"action", "sys_dnd"}, {"record", QJsonObject{{"before", 1}}}, {"sid", "S-1-5-21-1-2-3-4242"}};
    const QJsonObject later{{"action", "later_kind"}, {"record", QJsonObject{{"pid", 1}}}};
    write_json_file(journal_path("session_2026-09-13_200000.json"),
                    QJsonObject{{"game", "Game"},
                                {"changes", QJsonArray{QJsonObject{{"action", "sys_dnd"},
                                                                   {"record", QJsonObject{{"before", 1}}}},
                                                       foreign, later}}});
    // A path that matches no journal gives an empty text, which tells the caller that there is
    // nothing to report.
    QCOMPARE(
        m_window->ctx->liveboost->recover_sessions({given}),
        matches
            ? QString("Put back 1 change(s) from a session that didn't end cleanly; 1 could not be put back")
            : QString());
    // With a match, one of the three changes is put back and 2 stay, in the order they had, and
    // the journal is marked as tried. Without a match all 3 stay and the mark is missing.
    const QList<UnfinishedSession> left = unfinished_sessions();
    QCOMPARE(left.size(), 1);
    QCOMPARE(is_tried(left.first().journal), matches);
    QCOMPARE(left.first().journal.value("changes").toArray(),
             matches ? (QJsonArray{foreign, later}) : left.first().journal.value("changes").toArray());
    QCOMPARE(left.first().journal.value("changes").toArray().size(), matches ? 2 : 3);
}

// ---- restore point and System Restore ---------------------------------------------------------------

void TestRecovery::restore_point_line_data() {
    QTest::addColumn<QJsonArray>("points");
    QTest::addColumn<int>("newest"); // index into points, -1: none
    QTest::newRow("none made") << QJsonArray() << -1;
    QTest::newRow("only others'") << QJsonArray{QJsonObject{{"sequence", 1},
                                                            {"time", "2026-09-01T10:00:00+02:00"},
                                                            {"description", "Windows Update"}}}
                                  << -1;
    // Sequence 4 is the highest but its description does not name Zelto. Of the two that do, 3 is
    // newer than 1, and its odd letter case must not matter. The expected index is therefore 1.
    QTest::newRow("newest by sequence, any case")
        << QJsonArray{QJsonObject{{"sequence", 4},
                                  {"time", "2026-09-03T10:00:00Z"},
                                  {"description", "Installed a driver"}},
                      QJsonObject{{"sequence", 3},
                                  {"time", "2026-09-02T18:30:00+02:00"},
                                  {"description", "zELTO before uninstall"}},
                      QJsonObject{{"sequence", 1},
                                  {"time", "2026-09-01T10:00:00+02:00"},
                                  {"description", "Zelto boost"}}}
        << 1;
}

void TestRecovery::restore_point_line() {
    QFETCH(QJsonArray, points);
    QFETCH(int, newest);
    // Written before the window opens, so the page's first query already finds these points.
    QFile f(m_pc->file("restore_points.json"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"points", points}}).toJson());
    f.close();
    open_window();
    show_page();
    // The query runs in the background, so the page must show a waiting text until the answer is
    // there.
    QCOMPARE(m_page->restore_point_label()->text(), QString("Looking for the newest one Zelto made…"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->restore_point_label()->text().startsWith("Looking"), 30000);
    QString want =
        "Zelto has not made a restore point on this PC yet, or Windows has deleted it to make space.";
    if (newest >= 0) {
        const QJsonObject p = points[newest].toObject();
        // The stored time has its own offset and the page shows local time, so the expected text
        // is converted in the same way and holds in any time zone. 18:30 at +02:00 is 16:30 UTC,
        // so a PC set to UTC shows "2026-09-02 16:30  (#3)".
        const QString local = QDateTime::fromString(p.value("time").toString(), Qt::ISODate)
                                  .toLocalTime()
                                  .toString("yyyy-MM-dd HH:mm");
        want = QString("Newest from Zelto: %1  (#%2)").arg(local).arg(p.value("sequence").toInt());
    }
    QCOMPARE(m_page->restore_point_label()->text(), want);

    // Every refresh asks again: a point made meanwhile shows once the newest query answers.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Sequence 9 is above all the others, so this point must be the newest in every row, also in
    // those that had none.
    points.append(
        QJsonObject{{"sequence", 9}, {"time", "2026-09-20T08:00:00Z"}, {"description", "Zelto boost"}});
    f.write(QJsonDocument(QJsonObject{{"points", points}}).toJson());
    f.close();
    // Two calls in a row: the second comes while the first query may still be running. Whatever
    // order they end in, the line must settle on the new point.
    m_page->refresh();
    m_page->refresh();
    const QString later =
        QDateTime::fromString("2026-09-20T08:00:00Z", Qt::ISODate).toLocalTime().toString("yyyy-MM-dd HH:mm");
    QTRY_COMPARE_WITH_TIMEOUT(m_page->restore_point_label()->text(),
                              QString("Newest from Zelto: %1  (#9)").arg(later), 30000);
}

void TestRecovery::parse_restore_point_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("triple");
    // Output of nothing but white space means that no point was found, which differs from a point
    // with empty parts.
    QTest::newRow("no output") << "  \r\n " << false << QStringList();
    QTest::newRow("one line") << "12|2026-09-13 14:05|Zelto boost\r\n"
                              << true << QStringList{"12", "2026-09-13 14:05", "Zelto boost"};
    // The last line is the one that counts, so a warning printed before it does no harm. Only the
    // first two bars separate parts; later ones belong to the description.
    QTest::newRow("last line, bars in the description")
        << "WARNING: x\r\n7|2026-01-02 03:04|Zelto a|b\r\n"
        << true << QStringList{"7", "2026-01-02 03:04", "Zelto a|b"};
    // A line with too few parts is still taken, and the missing ones are empty.
    QTest::newRow("parts missing") << "7|later" << true << QStringList{"7", "later", ""};
    QTest::newRow("no bar") << "text" << true << QStringList{"text", "", ""};
}

void TestRecovery::parse_restore_point() {
    QFETCH(QString, output);
    QFETCH(bool, found);
    QFETCH(QStringList, triple);
    const auto point = zelto::parse_restore_point(output);
    QCOMPARE(point.has_value(), found);
    // The parts are compared only when there is a point, as reading an empty optional is
    // undefined.
    if (point) QCOMPARE((QStringList{point->sequence, point->time, point->description}), triple);
}

void TestRecovery::open_system_restore_data() {
    QTest::addColumn<bool>("present");
    QTest::newRow("opens") << true;
    QTest::newRow("missing") << false;
}

void TestRecovery::open_system_restore() {
    QFETCH(bool, present);
    open_window();
    show_page();
    // The restore-point query has ended before the tool is taken away.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->restore_point_label()->text().startsWith("Looking"), 30000);
    // Removed under the folder that stands for drive C, through the host's own path.
    if (!present) QVERIFY(QFile::remove(m_pc->dir() + "/fs/C/Windows/System32/rstrui.exe"));
    QAbstractButton* open = nullptr;
    // The button is found by its caption.
    for (QAbstractButton* b : m_page->findChildren<QAbstractButton*>())
        if (b->text() == "Open System Restore") open = b;
    QVERIFY(open);
    QTest::mouseClick(open, Qt::LeftButton);
    if (present) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_pc->file("rstrui.json")), 10000);
        QVERIFY(toasts(m_window.get()).isEmpty());
    } else {
        QVERIFY2(toasts(m_window.get()) == QStringList{"System Restore could not be opened."},
                 qPrintable(toasts(m_window.get()).join("; ")));
    }
}

void TestRecovery::back_to_boost_and_the_settings_rows() {
    open_window();
    show_page();
    // The page is found by what the button says, while the window is asked for its page by key:
    // the caption "Back to Boost" leads to "optimize".
    for (QAbstractButton* b : m_page->findChildren<QAbstractButton*>())
        if (b->text() == "Back to Boost") QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(m_window->current_page(), QString("optimize"));
    QStringList keys;
    // No setting has been changed on this fresh PC, so both switches must be on by default. Their
    // order on the page is checked too.
    for (SettingRow* row : m_page->findChildren<SettingRow*>()) {
        keys << row->key();
        QVERIFY(row->toggle()->isChecked());
    }
    QCOMPARE(keys, (QStringList{"restore_point_before_boost", "ask_before_revert"}));
    // The last row is the question before an undo. Switching it off must reach the same settings
    // object that the window was given.
    m_page->findChildren<SettingRow*>().last()->toggle()->click();
    QVERIFY(!m_settings->flag("ask_before_revert"));
    // The scroll body asks for no minimum size, so by itself it does not keep the page from
    // getting smaller.
    QCOMPARE(FitsContent().minimumSizeHint(), QSize(0, 0));
}

void TestRecovery::render() {
    // Gives the page a backup with real tweaks, so that the pictures show a filled tweak list.
    run_engine("boost", {.categories = QStringList{"Network"}, .skip_rp = true});
    write_json_file(
        journal_path("session_2026-09-13_200000.json"),
        QJsonObject{{"game", "VALORANT"}, {"changes", QJsonArray{QJsonObject{{"action", "sys_dnd"}}}}});
    open_window();
    unfinished_sessions(); // the window put back what was there at its start
    // Written after the window's start, so it is still unfinished when the page is drawn and
    // appears with its 2 changes.
    write_json_file(journal_path("session_2026-09-14_200000.json"),
                    QJsonObject{{"game", "Counter-Strike 2"},
                                {"changes", QJsonArray{QJsonObject{{"action", "sys_dnd"}},
                                                       QJsonObject{{"action", "net_qos"}}}}});
    // The picture depends on the window's size, so it is fixed before the page is shown.
    m_window->resize(1280, 860);
    show_page();
    // A picture taken sooner would catch the waiting text in the restore-point line.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->restore_point_label()->text().startsWith("Looking"), 30000);
    QVERIFY_PICTURE(m_window.get(), "recovery_window.png");
    // The whole scroll body on the window's background, top to bottom.
    auto* body = m_page->findChild<FitsContent*>();
    QVERIFY(body);
    QVERIFY_PICTURE(body, "recovery.png");
    // The body is as tall as its content at its width, no taller.
    QVERIFY(body->sizeHint().height() <= body->layout()->totalHeightForWidth(body->width()) + 1);
}

// These tests show real widgets, so they need the full application object with its GUI.
QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
