// The Boost run end to end: a page stand-in over the real run, the real bridge runner and the
// stand-in engine on a fresh simulated PC.
#include "app/config.h"
#include "app/engine.h"
#include "app/pages/boost_run.h"
#include "app/shared.h"
#include "app/tweaks/catalog.h"
#include "app/tweaks/runner.h"
#include "app/widgets/modal.h"
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

// Two data tables below have a QList<QJsonObject> column, and Qt Test stores column values through
// the meta-type system, which has to know the type. The macro specialises a Qt template, so it
// must stand at global scope, ahead of the namespaces.
Q_DECLARE_METATYPE(QList<QJsonObject>)

using namespace zelto;

namespace {

using testing::read_obj;
using testing::reg_now;

// One log call as BoostRun made it; the fourth argument of log is dropped. The replay tests
// compare kind and text joined by a bar, such as "dim|Target games: A, B".
struct Line {
    QString kind, text, detail;
};

// What the Optimize page and the context would show, kept for the test to read.
class PageStandIn : public BoostView {
public:
    // A real settings object, not a fake: include() reads include_tweaks from it, so a test
    // changes what the run sees by calling store.set before start.
    Settings store;
    QJsonArray cat;
    QStringList games;
    // Shared by both sides. BoostRun raises and lowers it through set_busy, and a test sets it
    // directly to play some other task that is already running.
    bool busy_flag = false;
    QList<Line> lines;
    QList<std::pair<QString, QString>> toasts;
    QString chip;
    // Each chip text in order. A finished run leaves the chip at "Idle", so passing states such as
    // "Checking", "Undoing" or "2/2" can be proved only from this history.
    QStringList chips;
    // Kept in the order of the set_counters arguments. A count event with 3 verified, 1 failed and
    // no other figure ends up here as "3", "0", "1".
    QStringList counters{"", "", ""};
    bool controls = true;
    QJsonObject statuses;
    QJsonObject reasons;
    int histories = 0;
    int begins = 0, settles = 0;
    // Stays without a value until preview_finish is called, so a test can tell a preview that was
    // not delivered from one that was delivered empty.
    std::optional<QList<PreviewEntry>> previewed;
    QList<BoostQuestion> asked;
    // Answers the questions in order; without one a question is dismissed (Escape).
    QList<std::function<std::optional<int>(const BoostQuestion&)>> answers;
    // Runs inside refresh_status, after the reasons are stored. It lets a test change the
    // simulated PC at a fixed point in the middle of a run, between the check and the undo,
    // without relying on timing.
    std::function<void()> on_refresh_status;
    std::function<void(const QString& kind, const QString& text)> on_log;
    QWidget* window = nullptr; // when set, questions go to the real in-window dialog

    Settings& settings() override { return store; }
    bool is_busy() const override { return busy_flag; }
    void set_busy(bool on) override { busy_flag = on; }
    void toast(const QString& text, const QString& kind) override { toasts.append({text, kind}); }
    void set_tweak_status(const QJsonObject& s) override { statuses = s; }
    QJsonArray catalog() const override { return cat; }
    QStringList include() const override { return store.list("include_tweaks"); }
    QStringList selected_games() const override { return games; }
    void clear_log() override { lines.clear(); }
    // The line is stored before the hook runs, so a hook that reads the log finds the line it was
    // called for. The hook runs synchronously: BoostRun goes on only after it returns, which lets
    // a test alter the machine before the run's next step.
    void log(const QString& kind, const QString& text, const QString& detail, const QString&) override {
        lines.append({kind, text, detail});
        if (on_log) on_log(kind, text);
    }
    void set_counters(const QString& a, const QString& s, const QString& f) override { counters = {a, s, f}; }
    void set_chip(const QString& text, const QColor&) override {
        chip = text;
        chips << text;
    }
    void set_progress(double) override {}
    void set_shimmer(bool) override {}
    void set_controls_enabled(bool on) override { controls = on; }
    void preview_begin() override { ++begins; }
    void preview_finish(const QList<PreviewEntry>& e) override { previewed = e; }
    void preview_settle() override { ++settles; }
    void refresh_history() override { ++histories; }
    void refresh_status(const QJsonObject& r) override {
        reasons = r;
        if (on_refresh_status) on_refresh_status();
    }
    // The question is recorded first, so even a dismissed one counts in asked. A window takes
    // precedence over the queued answers. An answer leaves the queue before it is called, so one
    // that spins the event loop itself no longer counts as waiting, and a further question asked
    // meanwhile gets the next answer.
    std::optional<int> ask(const BoostQuestion& q) override {
        asked << q;
        if (window) return ask_in_window(window, q);
        if (answers.isEmpty()) return std::nullopt;
        return answers.takeFirst()(q);
    }

    // With the default empty kind it gives the texts of the whole log; otherwise those of one
    // kind, in log order. Kinds are compared exactly.
    QStringList texts(const QString& kind = {}) const {
        QStringList out;
        for (const auto& l : lines)
            if (kind.isEmpty() || l.kind == kind) out << l.text;
        return out;
    }
    // Text and kind must both match one and the same toast exactly, so the right words shown as
    // "warn" instead of "error" do not pass.
    bool toasted(const QString& text, const QString& kind) const {
        return toasts.contains(std::pair<QString, QString>{text, kind});
    }
};

// Returns void because QVERIFY leaves its function with a plain return when the check fails.
void set_knobs(const testing::TempMachine& pc, const QJsonObject& knobs) {
    QVERIFY(pc.set_knobs(knobs));
}

// Replaces the whole uac entry of the simulated PC. It may be called again during a run: the next
// elevation prompt then gets the new answer, as the test of the declined undo needs.
void set_uac(const testing::TempMachine& pc, const QString& answer) {
    QVERIFY(pc.edit([&](QJsonObject& d) { d["uac"] = QJsonObject{{"answer", answer}}; }));
}

// The engine's catalogue, annotated as the main window keeps it.
QJsonArray engine_catalogue() {
    // The info action reports the catalogue as an event, so the list is caught by the lambda while
    // the spy spins the event loop. A runner that is not done within 60 seconds gives an empty
    // array, which initTestCase turns into a failure.
    EngineRunner info("info");
    QJsonArray tweaks;
    QObject::connect(&info, &EngineRunner::event, [&](const QJsonObject& e) {
        if (e.value("t").toString() == "info") tweaks = e.value("tweaks").toArray();
    });
    QSignalSpy done(&info, &EngineRunner::done);
    info.start();
    if (!done.wait(60000)) return {};
    // done can come before the thread itself has returned; the runner must not go before it has.
    info.wait();
    return tweaks::annotate(tweaks);
}

// Waits for both conditions while events are processed. The finish count alone is not enough,
// since a continued run can start after the first finish. The spy counts over its whole life, so a
// test that waits for a second run on the same spy passes 2. False means that 60 seconds went by.
bool wait_idle(BoostRun& run, QSignalSpy& finished, int count = 1) {
    return QTest::qWaitFor([&] { return finished.count() >= count && run.phase() == BoostRun::Phase::Idle; },
                           60000);
}

// Full paths of the backups in the simulated ProgramData. The tests use the number as evidence:
// none for a run that changed nothing, and one for a run that was stopped and then continued.
QStringList backups() {
    QStringList out;
    for (const QString& n : list_dir(path_join(env("ProgramData"), "Zelto")))
        if (n.startsWith("backup_")) out << path_join(env("ProgramData"), "Zelto", n);
    return out;
}

// The file is an object with "statuses" and "reasons", each keyed by tweak id. It gives the tests
// the recorded state, to be compared with what the page was told.
QJsonObject status_file() {
    return tweaks::load(tweaks::status_path());
}

// Seeds the file through the application's own record function, so a run finds earlier statuses in
// the format it writes itself. The seeded ids show later whether the run merged into the file or
// replaced it.
void write_status_file(const tweaks::IdTexts& statuses, const tweaks::IdTexts& reasons = {}) {
    tweaks::record(tweaks::status_path(), statuses, reasons);
}

// Installs VALORANT in the cached game library, and only there: the Riot Client of the simulated
// PC lists nothing.
void install_valorant() {
    // Removed first, so that the game can be found through games.json alone.
    remove_path("C:\\ProgramData\\Riot Games\\Metadata");
    // The key is the exe path in lower case, while the other fields keep the normal spelling. With
    // this one entry in the library, p14 and x15 are refused for the reason in BLOCKED_P14.
    QJsonObject g{{"key", "c:\\riot games\\valorant\\live\\valorant.exe"},
                  {"name", "VALORANT"},
                  {"exe", "C:\\Riot Games\\VALORANT\\live\\VALORANT.exe"},
                  {"exe_name", "VALORANT.exe"},
                  {"source", "riot"},
                  {"root", "C:\\Riot Games\\VALORANT\\live"},
                  {"app_id", ""},
                  {"cover", ""},
                  {"added", false}};
    write_bytes(path_join(DIR(), "games.json"),
                QJsonDocument(QJsonObject{{"games", QJsonArray{g}}}).toJson());
}

// Makes the stand-in replay these event objects, in order, then end.
void set_events(const testing::TempMachine& pc, const QList<QJsonObject>& events) {
    // Each event becomes one output line: the marker, a space and the JSON, as in @@ZE
    // {"t":"plan"}. The JSON is compact because the indented form would spread one event over
    // several lines.
    QJsonArray arr;
    for (const auto& e : events)
        arr.append(QJsonObject{
            {"text", "@@ZE " + QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact))}});
    // The closing done event is added here, so a caller lists only the events it is about.
    arr.append(QJsonObject{{"text", "@@ZE {\"t\":\"done\"}"}});
    QString file = pc.file("transcript.json");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"lines", arr}, {"exit_code", 0}}).toJson());
    f.close();
    set_knobs(pc, {{"transcript", file}});
}

// Makes the stand-in replay these events for the engine action `action` alone (every other action
// runs for real), and log the arguments of every run.
void set_events_for(const testing::TempMachine& pc, const QString& action, const QList<QJsonObject>& events) {
    QJsonArray arr;
    for (const auto& e : events)
        arr.append(QJsonObject{
            {"text", "@@ZE " + QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact))}});
    arr.append(QJsonObject{{"text", "@@ZE {\"t\":\"done\"}"}});
    // The action is part of the name, so this transcript does not overwrite the one set_events
    // writes.
    const QString file = pc.file("transcript_" + action + ".json");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"lines", arr}, {"exit_code", 0}}).toJson());
    f.close();
    set_knobs(pc, {{"transcript", file}, {"fail_actions", QJsonArray{action}}, {"args_log", true}});
}

// The -ZeTweak value of each engine run of this action, in the order they ran.
QStringList tweak_arguments(const testing::TempMachine& pc, const QString& action) {
    // Stays empty when there is no log file or no run of the action had the switch, so an expected
    // empty list means that no such undo was started. Several ids come as one comma-joined string:
    // a single undo of three tweaks gives one element, "d1,p10,p2".
    QStringList out;
    QFile f(pc.file("engine_args.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    // One JSON object per line. The empty piece after the last line break parses to an empty
    // object, whose action matches nothing, so it is passed over.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject run = QJsonDocument::fromJson(line).object();
        if (run.value("action").toString() != action) continue;
        const QJsonArray argv = run.value("argv").toArray();
        // Stops one short of the end, because the value is read from the position after the
        // switch.
        for (int i = 0; i + 1 < argv.size(); ++i)
            if (argv[i].toString() == "-ZeTweak") out << argv[i + 1].toString();
    }
    return out;
}

// Builds one entry of a verify result. Each description in undone becomes a row with state
// "undone", which is what the log later names as not having stuck. Without descriptions the rows
// stay empty, as for the verified p4.
QJsonObject verdict(const QString& id, const QString& verdict, const QStringList& undone = {}) {
    QJsonArray rows;
    for (const QString& desc : undone)
        rows.append(QJsonObject{{"desc", desc}, {"state", "undone"}});
    return {{"id", id}, {"verdict", verdict}, {"rows", rows}};
}

// Presses the button with this text in each dialog that opens over `window`, in turn; an empty
// text presses Escape. With `ready`, a dialog is answered only once it gives true, so a test
// decides what has happened before the answer instead of racing its own poller.
void answer_dialogs(QWidget* window, QStringList presses, std::function<bool()> ready = {}) {
    // A child of the window, so it cannot outlive it. Polling is needed because the test is
    // blocked while a question is open; the dialog's own event loop still delivers the timer.
    auto* poll = new QTimer(window);
    poll->setInterval(5);
    // Shared through a pointer because the lambda captures by value and is const: every tick has
    // to see the list as the previous ticks left it.
    auto left = std::make_shared<QStringList>(std::move(presses));
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        if (ready && !ready()) return;
        for (Modal* m : window->findChildren<Modal*>()) {
            // A dialog that was answered can still be visible at the next tick, five milliseconds
            // later. Without the mark it would swallow the press meant for the next dialog.
            if (!m->isVisible() || m->property("answered").toBool() || left->isEmpty()) continue;
            // Marked before the press, since handling the press may process events and let the
            // timer fire again.
            m->setProperty("answered", true);
            QString text = left->takeFirst();
            if (text.isEmpty()) {
                QTest::keyClick(m, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : m->buttons())
                if (b->text() == text) QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
        // Reached only when no visible dialog is waiting for a press. With the list used up the
        // timer has nothing left to do and removes itself.
        if (left->isEmpty()) poll->deleteLater();
    });
    poll->start();
}

// Answers with a button index, whatever the question is. In the restart offer 0 is "Later" and 1
// restarts; in the restore point question 0 goes back and 1 continues; in the re-apply question 1
// confirms. A dismissal is not an index but an empty optional.
std::function<std::optional<int>(const BoostQuestion&)> press(int index) {
    return [index](const BoostQuestion&) { return std::optional<int>(index); };
}

// The exact sentence expected in the log notes, in BoostRun::blocked() and in the recorded
// reasons. The pre-check test expects the same words for x15 as for p14.
const QString BLOCKED_P14 =
    "Blocked because VALORANT is installed. Riot's anti-cheat needs this protection on, "
    "and turning it off can get your account flagged.";

} // namespace

class TestBoost : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    std::unique_ptr<PageStandIn> m_page;
    // Holds a reference to the page, so it is declared after the page and has to be destroyed
    // before it.
    std::unique_ptr<BoostRun> m_run;
    QJsonArray m_catalogue;

private slots:
    // Asks the engine for the catalogue once, on a throwaway machine, and shares the result with
    // each test's page. If this fails Qt Test runs none of the test functions, which is right, as
    // nearly all of them need the catalogue.
    void initTestCase() {
        testing::TempMachine pc;
        m_catalogue = engine_catalogue();
        QVERIFY(!m_catalogue.isEmpty());
    }

    // Qt Test calls this before each test function and also before each data row, so no row sees
    // the files, registry or log of another. The machine comes first: the page's settings and the
    // run are to be built on the simulated PC.
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        m_page = std::make_unique<PageStandIn>();
        m_page->cat = m_catalogue;
        m_run = std::make_unique<BoostRun>(*m_page);
    }

    // The reverse of init: the run goes before the page it refers to, and both go before the
    // machine they work on.
    void cleanup() {
        m_run.reset();
        m_page.reset();
        m_pc.reset();
    }

    void preview_changes_nothing_and_fills_the_card() {
        // A snapshot of the whole simulated PC. Comparing it after the run catches a change of a
        // sort that the other checks do not look for.
        QByteArray before = m_pc->state();
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        // The last argument asks for a preview. The checks right after it run before any event is
        // processed, so they prove that start sets the chip, the busy flag and the controls itself
        // and does not leave that to the first engine event.
        m_run->start("boost", {"Performance"}, true);
        QCOMPARE(m_page->chip, QString("Preview"));
        QVERIFY(m_page->busy_flag);
        QVERIFY(!m_page->controls);
        QVERIFY(wait_idle(*m_run, finished));
        QCOMPARE(m_pc->state(), before);
        QVERIFY(backups().isEmpty());
        QCOMPARE(m_page->begins, 1);
        QCOMPARE(m_page->settles, 1);
        QVERIFY(m_page->previewed);
        QVERIFY(!m_page->previewed->isEmpty());
        // Entries alone would not prove much, since they could all be empty. At least one has to
        // name a change that a real Boost would make.
        bool any_would = false;
        for (const auto& e : *m_page->previewed)
            any_would |= !e.lines.value("would").isEmpty();
        QVERIFY(any_would);
        QVERIFY(m_page->texts("section").contains("Preview complete. Nothing was changed."));
        QVERIFY(m_page->toasted("Preview complete. The results are at the top right.", "ok"));
        QVERIFY(m_page->asked.isEmpty()); // no confirmation, no restart offer
        QVERIFY(!m_page->busy_flag);
        QVERIFY(m_page->controls);
        QCOMPARE(m_page->chip, QString("Idle"));
        QCOMPARE(m_page->histories, 1);
        QVERIFY(!exists(tweaks::status_path()));
    }

    // A target game whose folder holds a comma cannot be an item of the games list: that game is
    // left out with a note, and the Boost (here its preview) runs for the others.
    void a_game_the_list_cannot_carry_is_left_out() {
        set_knobs(*m_pc, {{"echo_args", true}});
        const QString odd = "C:\\Games\\Tom, Jerry\\tj.exe";
        // Two of the three are refused: the first holds a comma, which separates the items of the
        // list, and the last holds an escape control character. Hence two notes, and only the
        // middle path after -ZeGames.
        m_page->games = {odd, "C:\\Games\\Good\\good.exe", QString("bad") + QChar(0x1b) + ".exe"};
        QStringList argv;
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Performance"}, true);
        QVERIFY(m_run->runner());
        connect(m_run->runner(), &EngineRunner::event, this, [&](const QJsonObject& e) {
            if (e.value("t") == "args") argv = e.value("argv").toVariant().toStringList();
        });
        QVERIFY(wait_idle(*m_run, finished));
        QCOMPARE(m_page->texts("note").filter("is left out").size(), 2);
        QVERIFY(m_page->texts("note").first().startsWith(odd + " is left out"));
        const qsizetype at = argv.indexOf("-ZeGames");
        QVERIFY2(at > 0, qPrintable(argv.join(' ')));
        QCOMPARE(argv.at(at + 1), QString("C:\\Games\\Good\\good.exe"));
        QVERIFY(argv.contains("-ZeAudit"));
        QVERIFY(m_page->previewed);
    }

    // The whole road: an elevated Boost writes a backup, the verify finds p8 did not stick, p8 alone
    // is undone, the statuses are recorded, and the registry holds what the backup says.
    void boost_verifies_records_and_undoes_what_did_not_stick() {
        set_uac(*m_pc, "accept");
        set_knobs(*m_pc, {{"verify_fail", QJsonArray{"p8"}}});
        // An id this run does not check. A full Boost writes the file anew, so it has to be gone
        // at the end; in the re-apply test a comparable entry has to survive.
        write_status_file({{"zz9", "verified"}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_page->answers << press(0); // "Later" to the restart offer
        m_run->start("boost", {"Performance"}, false);
        QVERIFY(wait_idle(*m_run, finished));

        QStringList files = backups();
        QCOMPARE(files.size(), 1);
        QJsonObject backup = read_obj(files.first());
        // What was undone no longer stands among the backup's changes; it is kept as reverted.
        QJsonArray changes = backup.value("Changes").toArray();
        QVERIFY(!changes.isEmpty());
        // Both lists go through the same loop below, so the undone changes are checked against the
        // registry as well.
        for (const QJsonValue& v : backup.value("Reverted").toArray())
            changes.append(v);
        int p8_changes = 0;
        for (const QJsonValue& v : changes) {
            QJsonObject c = v.toObject();
            if (c.value("Type").toString() != "Registry") continue;
            auto now = reg_now(c);
            // What the registry should hold now: p8 was undone and must be back at its old value,
            // while the other tweaks must have kept their new one.
            QJsonValue want = c.value("Tweak").toString() == "p8" ? c.value("OldValue") : c.value("NewValue");
            if (c.value("Tweak").toString() == "p8") ++p8_changes;
            // Null stands for a value that did not exist, so the registry must hold nothing there.
            // For the others existence is checked, and the content where it is a number.
            if (want.isNull()) {
                QVERIFY2(!now, qPrintable(c.value("Desc").toString()));
            } else {
                QVERIFY2(now, qPrintable(c.value("Desc").toString()));
                if (want.isDouble()) QCOMPARE(now->number, static_cast<std::uint64_t>(want.toDouble()));
            }
        }
        // Without this the loop would also pass if the backup held no p8 change at all, and the
        // undo would go untested.
        QVERIFY(p8_changes > 0);

        QJsonObject file = status_file();
        QJsonObject statuses = file.value("statuses").toObject();
        // The undo does not clear the verdict: the tweak stays recorded as failed, so the file
        // tells what happened.
        QCOMPARE(statuses.value("p8").toString(), QString("failed"));
        QCOMPARE(statuses.value("p2").toString(), QString("pending")); // restart-bound, restart pending
        QCOMPARE(statuses.value("p20").toString(), QString("verified"));
        QVERIFY(!statuses.contains("zz9")); // a full Boost's check replaces the file
        QCOMPARE(m_page->statuses, statuses);

        QStringList failed = m_page->texts("failed");
        QVERIFY(std::any_of(failed.begin(), failed.end(), [](const QString& l) {
            return l.startsWith("[p8] Game Bar overlay off did not stick: ") && l.endsWith(". Undoing it.");
        }));
        QStringList sections = m_page->texts("section");
        QVERIFY(std::any_of(sections.begin(), sections.end(), [](const QString& l) {
            return l.startsWith("Checked: ") && l.contains("1 failed");
        }));
        QVERIFY(std::any_of(sections.begin(), sections.end(), [](const QString& l) {
            return l.startsWith("Undid ") && l.endsWith("from the tweaks that did not stick.");
        }));
        QVERIFY(
            m_page->toasted("A few tweaks did not stick, so Zelto undid them. The log says which.", "warn"));
        QVERIFY(m_page->chips.contains("Checking"));
        QVERIFY(m_page->chips.contains("Undoing"));
        QCOMPARE(m_page->chip, QString("Idle"));
        QVERIFY(!m_page->busy_flag);
        // The Boost, the check and the undo are three engine runs but count as one for the page:
        // the history is refreshed once and the restart is offered once, after the undo.
        QCOMPARE(m_page->histories, 1);
        QVERIFY(m_run->reboot_pending());
        QCOMPARE(m_page->asked.size(), 1);
        QCOMPARE(m_page->asked[0].title, QString("Restart to finish"));
    }

    void declined_prompt_ends_the_run() {
        set_uac(*m_pc, "decline");
        bool called = false;
        // Confirms the re-apply question. The refusal comes later, from the simulated elevation
        // prompt, so the run really starts and has to clean up after itself: callback called, busy
        // flag down, chip back at "Idle".
        m_page->answers << press(1);
        m_run->reapply({"p8"}, [&] { called = true; });
        QVERIFY(QTest::qWaitFor([&] { return called; }, 60000));
        QVERIFY(m_page->texts("failed").contains("Administrator rights were declined. Nothing was changed."));
        QVERIFY(m_page->toasted("Administrator rights were declined. Nothing was changed.", "error"));
        QVERIFY(!m_page->busy_flag);
        QCOMPARE(m_page->chip, QString("Idle"));
        QCOMPARE(m_page->histories, 0);
        QVERIFY(backups().isEmpty());
    }

    void declined_prompt_of_the_undo_still_finishes() {
        set_uac(*m_pc, "accept");
        set_knobs(*m_pc, {{"verify_fail", QJsonArray{"p8"}}});
        // The Boost needs its elevation accepted and the undo needs it declined. The statuses are
        // refreshed between the two, after the check and before the undo asks, so the answer is
        // switched there.
        m_page->on_refresh_status = [this] { set_uac(*m_pc, "decline"); };
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Performance"}, false);
        QVERIFY(wait_idle(*m_run, finished));
        QVERIFY(m_page->texts("failed").contains(
            "Could not undo them: Administrator rights were declined. Nothing was changed."));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!m_page->busy_flag);
        // The statuses are recorded before the undo is tried, so its failure does not lose the
        // verdict on p8.
        QCOMPARE(status_file().value("statuses").toObject().value("p8").toString(), QString("failed"));
    }

    void continue_anyway_runs_again_without_a_restore_point() {
        set_uac(*m_pc, "accept");
        set_knobs(*m_pc, {{"no_restore_point", true}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        // No restore point can be made, so the first run asks before it changes anything. The
        // answer comes at once, while that run is still open, and so the two engine runs give one
        // finished signal. The next test but one delays the answer and gets two.
        m_page->answers << press(1) << press(0); // "Continue anyway", then "Later"
        m_run->start("boost", {"Performance"}, false);
        QVERIFY(wait_idle(*m_run, finished));
        QCOMPARE(m_page->asked.first().title, QString("No restore point could be made"));
        QVERIFY(m_page->asked.first().body.endsWith(
            "<br><br>Zelto's own per-change backup would be the only undo."));
        // One backup, because the first run stopped before its changes.
        QCOMPARE(backups().size(), 1);
        QStringList done;
        for (const QString& l : m_page->texts("section"))
            if (l.startsWith("Done. ")) done << l;
        QCOMPARE(done.size(), 1); // only the continue reports
        QCOMPARE(finished.count(), 1);
        QVERIFY(!status_file().isEmpty());
    }

    void go_back_lets_the_first_run_end() {
        set_uac(*m_pc, "accept");
        set_knobs(*m_pc, {{"no_restore_point", true}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        // Going back leaves the first run to end by itself: it still reports finished, but there
        // is no backup and so nothing to verify or record.
        m_page->answers << press(0);
        m_run->start("boost", {"Performance"}, false);
        QVERIFY(wait_idle(*m_run, finished));
        QVERIFY(backups().isEmpty());
        QVERIFY(!exists(tweaks::status_path()));
    }

    // The question stays open while the first run ends: the page finishes, and "Continue anyway"
    // then starts only while nothing else holds the busy flag.
    void continue_after_the_first_run_ended_data() {
        QTest::addColumn<bool>("other_busy");
        QTest::newRow("idle") << false;
        QTest::newRow("something else runs") << true;
    }
    void continue_after_the_first_run_ended() {
        QFETCH(bool, other_busy);
        set_uac(*m_pc, "accept");
        set_knobs(*m_pc, {{"no_restore_point", true}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        EngineRunner* first = nullptr;
        // Plays a user who leaves the dialog open. It spins the event loop inside ask until the
        // first run has finished, and only then presses "Continue anyway". The runner is noted
        // beforehand, to tell later whether a second one was made.
        m_page->answers << [&](const BoostQuestion&) -> std::optional<int> {
            first = m_run->runner();
            if (!QTest::qWaitFor([&] { return finished.count() == 1; }, 60000)) return std::nullopt;
            // Raised after the first run has lowered it and just before the answer returns, so the
            // run meets a busy page exactly when it wants to continue.
            if (other_busy) m_page->busy_flag = true;
            return 1;
        };
        // For the restart offer after the continued run. In the busy row no second run takes place
        // and this answer stays in the queue.
        m_page->answers << press(0);
        m_run->start("boost", {"Performance"}, false);
        // The queue starts with two answers, so fewer than two means that the question was put.
        // The first answer runs nested inside this wait, so the wait cannot return before that
        // answer has been given and acted upon.
        QVERIFY(QTest::qWaitFor([&] { return finished.count() >= 1 && m_page->answers.size() < 2; }, 60000));
        if (other_busy) {
            QVERIFY(m_page->toasted("Something is already running.", "warn"));
            QCOMPARE(m_run->phase(), BoostRun::Phase::Idle);
            QCOMPARE(m_run->runner(), first); // no second run
            QVERIFY(backups().isEmpty());
            QCOMPARE(finished.count(), 1);
        } else {
            QVERIFY(wait_idle(*m_run, finished, 2));
            QCOMPARE(backups().size(), 1);
            QCOMPARE(finished.count(), 2);
            QVERIFY(!m_page->busy_flag);
        }
    }

    // A re-apply's check covers only its own tweaks: their statuses are merged into the file.
    void reapply_merges_its_statuses() {
        set_uac(*m_pc, "accept");
        set_knobs(*m_pc, {{"verify_fail", QJsonArray{"p8"}}});
        install_valorant();
        // Three earlier entries with different fates: x1 and n4 are not re-applied and must stay,
        // n4 with its reason, while p8 must change from verified to failed.
        write_status_file({{"x1", "verified"}, {"p8", "verified"}, {"n4", "blocked"}},
                          {{"n4", "old reason"}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        bool called = false;
        m_page->answers << press(1) << press(0);
        m_run->reapply({"p14", "p2", "p8"}, [&] { called = true; });
        QVERIFY(wait_idle(*m_run, finished));
        QVERIFY(called);
        QCOMPARE(m_page->asked.first().title, QString("Re-apply 3 tweak(s)?"));
        QVERIFY(m_page->texts("note").contains("[p14] " + BLOCKED_P14));
        QJsonObject file = status_file();
        QJsonObject s = file.value("statuses").toObject();
        QCOMPARE(s.value("x1").toString(), QString("verified"));
        QCOMPARE(s.value("n4").toString(), QString("blocked"));
        QCOMPARE(s.value("p14").toString(), QString("blocked"));
        QCOMPARE(s.value("p8").toString(), QString("failed"));
        QCOMPARE(s.value("p2").toString(), QString("pending"));
        // The three seeded ids plus p14 and p2, which are new; p8 was there already and is
        // overwritten, not added.
        QCOMPARE(s.size(), 5);
        QJsonObject r = file.value("reasons").toObject();
        QCOMPARE(r.value("n4").toString(), QString("old reason"));
        QCOMPARE(r.value("p14").toString(), BLOCKED_P14);
        QCOMPARE(m_page->statuses, s);
        // Only the re-applied ids ran: no other tweak is in the backup.
        QStringList files = backups();
        QCOMPARE(files.size(), 1);
        // (p8 did not stick and was undone: its change is kept among the reverted ones.)
        QSet<QString> ran;
        const QJsonObject backup = read_obj(files.first());
        for (const char* list : {"Changes", "Reverted"})
            for (const QJsonValue& c : backup.value(list).toArray())
                ran << c.toObject().value("Tweak").toString();
        // p14 was asked for but refused beforehand, so it did not reach the engine and left no
        // change in the backup.
        QCOMPARE(ran, (QSet<QString>{"p2", "p8"}));
    }

    void reapply_with_every_id_refused_runs_nothing() {
        install_valorant();
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        bool called = false;
        m_page->answers << press(1);
        m_run->reapply({"p14"}, [&] { called = true; });
        // Checked without waiting: when no id is left to run, the callback and the finished signal
        // come before reapply returns, and no runner is created. A caller must be ready for its
        // callback to run inside the call.
        QVERIFY(called);
        QCOMPARE(finished.count(), 1);
        QVERIFY(m_run->runner() == nullptr);
        QVERIFY(m_page->texts("note").contains("[p14] " + BLOCKED_P14));
        QVERIFY(!m_page->busy_flag);
    }

    void reapply_question_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("bullets");
        // Known ids are listed by their catalogue name. zz1 is not in the catalogue, so the id
        // itself is shown.
        QTest::newRow("three") << 3
                               << QStringList{"&bull; Ultimate Performance power plan",
                                              "&bull; Hardware-accelerated GPU scheduling", "&bull; zz1"};
        QTest::newRow("ten") << 10 << QStringList{"&bull; and 2 more"};
    }
    void reapply_question() {
        QFETCH(int, count);
        QFETCH(QStringList, bullets);
        QStringList ids{"p1", "p2", "zz1", "p4", "p5", "p6", "p7", "p8", "p9", "p10"};
        ids = ids.mid(0, count);
        int calls = 0;
        // No answer is queued, so the question counts as dismissed. The callback still has to come
        // exactly once, or the caller would wait for ever.
        m_run->reapply(ids, [&] { ++calls; }); // Escape
        QCOMPARE(calls, 1);
        QCOMPARE(m_page->asked.size(), 1);
        const BoostQuestion& q = m_page->asked.first();
        QCOMPARE(q.title, QString("Re-apply %1 tweak(s)?").arg(count));
        // The list is the part after the last blank line of the body, one item per line. Three ids
        // give 3 items; ten give 8 names and a closing "and 2 more", so 9.
        QStringList items = q.body.split("<br><br>").last().split("<br>");
        QCOMPARE(items.size(), std::min(count, 8) + (count > 8 ? 1 : 0));
        for (const QString& b : bullets)
            QVERIFY2(items.contains(b), qPrintable(q.body));
        QVERIFY(m_run->runner() == nullptr);
        QVERIFY(!m_page->busy_flag);
    }

    void reapply_while_busy_calls_back_at_once() {
        // Something else holds the page, so reapply must refuse before it asks anything, and still
        // call back so that its caller can go on.
        m_page->busy_flag = true;
        int calls = 0;
        m_run->reapply({"p2"}, [&] { ++calls; });
        QCOMPARE(calls, 1);
        QVERIFY(m_page->asked.isEmpty());
        QVERIFY(m_page->toasted("Something is already running.", "warn"));
    }

    void no_catalogue_refuses_boost_and_preview_data() {
        QTest::addColumn<bool>("audit");
        QTest::newRow("boost") << false;
        QTest::newRow("preview") << true;
    }
    void no_catalogue_refuses_boost_and_preview() {
        QFETCH(bool, audit);
        // Without a catalogue nothing can be checked before the run, so start refuses with one
        // warning. The counter at the end shows that the refusal comes before the preview card is
        // opened.
        m_page->cat = {};
        QVERIFY(!m_run->catalogue_ready());
        m_run->start("boost", {"Performance"}, audit);
        QCOMPARE(m_page->toasts.size(), 1);
        QCOMPARE(m_page->toasts[0].second, QString("warn"));
        QVERIFY(m_run->runner() == nullptr);
        QVERIFY(!m_page->busy_flag);
        QCOMPARE(m_page->begins, 0);
    }

    // What each engine event puts in the log, replayed through a preview.
    void events_data() {
        QTest::addColumn<QList<QJsonObject>>("events");
        QTest::addColumn<QStringList>("want"); // "kind|text" lines after the opening section
        // RamUsedMB is given on this side only, and the expected lines have no entry for it: a
        // figure needs both sides to be shown. The differences are after minus before, with a
        // sign: 172 - 180 gives (-8), 10 - 9 gives (+1), and no change gives a plain (0).
        QJsonObject before{
            {"Processes", 180}, {"ServicesRunning", 120}, {"StartupEntries", 9}, {"RamUsedMB", 4000}};
        QJsonObject after{{"Processes", 172}, {"ServicesRunning", 120}, {"StartupEntries", 10}};
        QTest::newRow("load figures")
            << QList<QJsonObject>{{{"t", "load"}, {"before", before}, {"after", after}}}
            << QStringList{"head|Load figures (not a frame rate)", "dim|Processes: 180 → 172  (-8)",
                           "dim|Services: 120 → 120  (0)", "dim|Startup entries: 9 → 10  (+1)"};
        QTest::newRow("load with one side empty")
            << QList<QJsonObject>{{{"t", "load"}, {"before", before}, {"after", QJsonObject()}}}
            << QStringList{};
        // Two plan events give one line: the plan with A alone logs nothing, and the one with both
        // games is shown.
        QTest::newRow("plan") << QList<QJsonObject>{{{"t", "plan"}, {"games", QJsonArray{"A"}}},
                                                    {{"t", "plan"}, {"games", QJsonArray{"A", "B"}}}}
                              << QStringList{"dim|Target games: A, B"};
        // An error without a message falls back to the word "error"; the "at" field is not put in
        // the text.
        QTest::newRow("error without m")
            << QList<QJsonObject>{{{"t", "error"}, {"at", "step 3"}}} << QStringList{"failed|error"};
        QTest::newRow("category, tweak, locked")
            << QList<QJsonObject>{{{"t", "cat"}, {"name", "Latency"}, {"count", 4}},
                                  {{"t", "tweak"}, {"i", 1}, {"n", 4}, {"id", "l1"}, {"name", "Timer"}},
                                  {{"t", "locked"}, {"name", "Timer"}},
                                  {{"t", "phase"}, {"m", "Network"}}}
            << QStringList{"head|LATENCY (ADVANCED)  ·  4 items", "head|[l1] Timer",
                           "note|Timer is normally locked. It runs in this boost because you started it.",
                           "section|Network"};
        // A result counts only for the action that was started, so the verify result leaves no
        // line. Each boost result is reported in full, the second time without the manual step
        // because it names none.
        QTest::newRow("results of boost twice, other action ignored")
            << QList<QJsonObject>{{{"t", "result"}, {"action", "verify"}},
                                  {{"t", "result"},
                                   {"action", "boost"},
                                   {"audit", true},
                                   {"manual", QJsonArray{"Do X"}}},
                                  {{"t", "result"}, {"action", "boost"}, {"audit", true}}}
            << QStringList{"section|Preview complete. Nothing was changed.", "note|Do X",
                           "section|Preview complete. Nothing was changed."};
        QTest::newRow("unknown types")
            << QList<QJsonObject>{{{"t", "info"}}, {{"t", "done"}}, {{"t", "whatever"}}} << QStringList{};
    }
    void events() {
        QFETCH(QList<QJsonObject>, events);
        QFETCH(QStringList, want);
        set_events(*m_pc, events);
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Input"}, true);
        QVERIFY(wait_idle(*m_run, finished));
        QStringList got;
        // The first line is the opening section that start writes itself, so it is skipped to
        // leave what the events produced.
        for (const auto& l : m_page->lines.mid(1))
            got << l.kind + "|" + l.text;
        QCOMPARE(got, want);
    }

    void preview_lines_go_to_the_newest_entry() {
        // The "would" line ahead of the first tweak has no entry to join and appears in the log
        // alone. After that a1 gets "set x", its note is no preview kind and stays out, and b2
        // gets "skip y". The position 2 of 2 becomes the chip "2/2".
        set_events(*m_pc, {{{"t", "log"}, {"k", "would"}, {"m", "before any tweak"}},
                           {{"t", "tweak"}, {"i", 1}, {"n", 2}, {"id", "a1"}, {"name", "A"}},
                           {{"t", "log"}, {"k", "would"}, {"m", "set x"}},
                           {{"t", "log"}, {"k", "note"}, {"m", "not a preview kind"}},
                           {{"t", "tweak"}, {"i", 2}, {"n", 2}, {"id", "b2"}, {"name", "B"}},
                           {{"t", "log"}, {"k", "skipped"}, {"m", "skip y"}},
                           {{"t", "count"}, {"stats", QJsonObject{{"verified", 3}, {"failed", 1}}}},
                           {{"t", "result"}, {"action", "boost"}, {"audit", true}}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Input"}, true);
        QVERIFY(wait_idle(*m_run, finished));
        QVERIFY(m_page->previewed);
        const auto& pv = *m_page->previewed;
        QCOMPARE(pv.size(), 2);
        QCOMPARE(pv[0].id, QString("a1"));
        QCOMPARE(pv[0].lines, (QMap<QString, QStringList>{{"would", {"set x"}}}));
        QCOMPARE(pv[1].lines, (QMap<QString, QStringList>{{"skipped", {"skip y"}}}));
        QCOMPARE(m_page->counters, (QStringList{"3", "0", "1"}));
        QVERIFY(m_page->chips.contains("2/2"));
        QVERIFY(m_page->texts("would").contains("before any tweak"));
    }

    // The verify's edges: what its result says decides what is recorded and what is undone.
    void verify_and_undo_edges_data() {
        QTest::addColumn<QList<QJsonObject>>("verify");
        QTest::addColumn<bool>("statuses_kept"); // tweak-status.json stays as it was
        QTest::addColumn<QStringList>("undone"); // the -ZeTweak of the automatic undo
        QTest::addColumn<QString>("line");       // a line the engine log must hold
        // The check found nothing to look at, so it says nothing about the tweaks: the file must
        // keep its old content byte for byte, and no undo may start.
        QTest::newRow("nothing to verify")
            << QList<QJsonObject>{{{"t", "result"}, {"action", "verify"}, {"none", true}}} << true
            << QStringList() << QString();
        // Sorted as text, "p10" comes before "p2" because '1' sorts before '2', so the three ids
        // give "d1,p10,p2" in one undo. The verified p4 is not among them.
        QTest::newRow("three failed, undone as plain text sorts them")
            << QList<QJsonObject>{{{"t", "result"},
                                   {"action", "verify"},
                                   {"tweaks", QJsonArray{verdict("p2", "failed", {"GPU scheduling mode"}),
                                                         verdict("p10", "failed", {"Transparency effects"}),
                                                         verdict("d1", "failed", {"Telemetry level"}),
                                                         verdict("p4", "verified")}}}}
            << false << QStringList{"d1,p10,p2"}
            << "[p2] Hardware-accelerated GPU scheduling did not stick: GPU scheduling mode. Undoing it.";
        // The log line names the first three changes, to stay readable; the undo still covers the
        // whole tweak.
        QTest::newRow("five changes that did not stick, three named")
            << QList<QJsonObject>{{{"t", "result"},
                                   {"action", "verify"},
                                   {"tweaks", QJsonArray{verdict("p4", "failed",
                                                                 {"one", "two", "three", "four", "five"})}}}}
            << false << QStringList{"p4"} << "[p4] Game Mode on did not stick: one; two; three. Undoing it.";
    }
    void verify_and_undo_edges() {
        QFETCH(QList<QJsonObject>, verify);
        QFETCH(bool, statuses_kept);
        QFETCH(QStringList, undone);
        QFETCH(QString, line);
        set_uac(*m_pc, "accept");
        write_status_file({{"zz9", "verified"}});
        const QByteArray before = read_bytes(tweaks::status_path()).value_or(QByteArray());
        // Only the verify is replayed. The Boost before it and the undo after it run for real on
        // the simulated PC, so there is a backup for both to work with.
        set_events_for(*m_pc, "verify", verify);
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Performance", "Debloat"}, false);
        QVERIFY(wait_idle(*m_run, finished));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!m_page->busy_flag);
        // Compares two truths: the file is unchanged exactly when the row says so. A row with
        // verdicts therefore also fails if the file was left alone.
        QCOMPARE(read_bytes(tweaks::status_path()).value_or(QByteArray()) == before, statuses_kept);
        QCOMPARE(tweak_arguments(*m_pc, "revert"), undone);
        if (!line.isEmpty())
            QVERIFY2(m_page->texts("failed").contains(line), qPrintable(m_page->texts("failed").join("\n")));
        if (!undone.isEmpty()) {
            const QJsonObject s = status_file().value("statuses").toObject();
            // The row holds one comma-joined argument, so it is split to check each undone tweak
            // on its own.
            for (const QString& id : undone.first().split(','))
                QCOMPARE(s.value(id).toString(), QString("failed"));
        }
    }

    // A verify that cannot start: its dim line, the finish, and no statuses written.
    void verify_that_fails_to_start_writes_no_statuses() {
        set_uac(*m_pc, "accept");
        const QString shell = host_path(
            path_join(env("SystemRoot"), "System32", "WindowsPowerShell", "v1.0", "powershell.exe"));
        QVERIFY(QFile::exists(shell));
        // PowerShell goes away once the Boost has its result, so the verify after it cannot start.
        m_page->on_log = [&](const QString& kind, const QString& text) {
            if (kind == "section" && text.startsWith("Done. "))
                QVERIFY(QFile::rename(shell, shell + ".gone"));
        };
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Performance"}, false);
        QVERIFY(wait_idle(*m_run, finished));
        // Put back before the checks, so the simulated PC is whole again even if one of them
        // fails.
        QFile::rename(shell + ".gone", shell);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!m_page->busy_flag);
        QCOMPARE(m_page->chip, QString("Idle"));
        QCOMPARE(backups().size(), 1);
        QVERIFY(!exists(tweaks::status_path()));
        const QStringList dim = m_page->texts("dim");
        QVERIFY2(std::any_of(dim.begin(), dim.end(),
                             [](const QString& l) { return l.startsWith("The check could not run: "); }),
                 qPrintable(dim.join("\n")));
    }

    // A Boost whose result names no backup finishes without a verify.
    void boost_without_backup_is_not_verified() {
        set_uac(*m_pc, "accept");
        // The result has no backup entry, so there is nothing a verify could compare with: the run
        // goes straight to its closing toast, with no "Checking" chip and no status file.
        set_events(*m_pc, {{{"t", "result"}, {"action", "boost"}, {"stats", QJsonObject{{"verified", 0}}}}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Input"}, false);
        QVERIFY(wait_idle(*m_run, finished));
        QVERIFY(!m_page->chips.contains("Checking"));
        QVERIFY(m_page->toasted("Boost applied: 0 changes.", "ok"));
        QVERIFY(!exists(tweaks::status_path()));
    }

    // Only tweaks that would run are pre-checked: opt-in ones only while included, nothing skipped.
    void only_tweaks_that_would_run_are_prechecked_data() {
        QTest::addColumn<QStringList>("include");
        QTest::addColumn<QStringList>("skip");
        QTest::addColumn<QStringList>("refused");
        // The game is installed in this row too, yet nothing is refused: a tweak that would not
        // run anyway must not produce a warning.
        QTest::newRow("opt-in, not included") << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("both included")
            << QStringList{"p14", "x15"} << QStringList{} << QStringList{"p14", "x15"};
        QTest::newRow("one skipped") << QStringList{"p14", "x15"} << QStringList{"x15"} << QStringList{"p14"};
    }
    void only_tweaks_that_would_run_are_prechecked() {
        QFETCH(QStringList, include);
        QFETCH(QStringList, skip);
        QFETCH(QStringList, refused);
        install_valorant();
        m_page->store.set("include_tweaks", QJsonArray::fromStringList(include));
        m_page->store.set("skip_tweaks", QJsonArray::fromStringList(skip));
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        m_run->start("boost", {"Performance", "Security"}, true);
        QVERIFY(wait_idle(*m_run, finished));
        QStringList ids, notes;
        // blocked() keeps the refused tweaks in order, each with its reason. The order matters,
        // because the expected notes are built from the same list.
        for (const auto& [id, reason] : m_run->blocked()) {
            ids << id;
            QCOMPARE(reason, BLOCKED_P14);
        }
        QCOMPARE(ids, refused);
        for (const QString& id : refused)
            notes << "[" + id + "] " + BLOCKED_P14;
        // The refusals are known before the engine starts, so they have to be the first notes in
        // the log, ahead of those the engine adds.
        QCOMPARE(m_page->texts("note").mid(0, refused.size()), notes);
    }

    // The questions through the real in-window dialog: "Continue anyway" clicked, the restart
    // offer dismissed with Escape.
    void real_dialogs_continue_and_dismiss() {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        // The poller looks only at visible dialogs, so the window has to be on screen before a
        // question can open over it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_page->window = &window;
        set_uac(*m_pc, "accept");
        set_knobs(*m_pc, {{"no_restore_point", true}});
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        // The first run ends on its own while the question stands: the answer waits for that
        // end, so the page has finished once before the continue runs and finishes again.
        answer_dialogs(&window, {"Continue anyway", ""}, [&] { return finished.count() >= 1; });
        m_run->start("boost", {"Performance"}, false);
        // Waits for the second question rather than a second finish: the test is about both
        // dialogs, and the run counts as over when the restart offer has been put and the phase is
        // idle again.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_page->asked.size() == 2 && m_run->phase() == BoostRun::Phase::Idle; }, 60000));
        // A closed dialog may be deleted a little later, through the event loop, so its
        // disappearance is waited for.
        QVERIFY(QTest::qWaitFor([&] { return window.findChildren<Modal*>().isEmpty(); }, 10000));
        QCOMPARE(m_page->asked[1].title, QString("Restart to finish"));
        QCOMPARE(backups().size(), 1);
        // The simulated shutdown writes this file when a restart is scheduled. Its absence proves
        // that Escape counts as "Later".
        QVERIFY(!exists(m_pc->file("shutdown.json")));
        QCOMPARE(finished.count(), 2);
    }

    // The restart toast tells the truth: only a scheduled restart says it is coming.
    void restart_toast_only_when_scheduled() {
        QSignalSpy done(m_run.get(), &BoostRun::restart_done);
        m_run->restart_now();
        // restart_now does not report its result directly: it comes with restart_done, whose
        // argument tells whether the restart was really scheduled. The three parts of this test
        // share one spy, hence the rising counts.
        QVERIFY(QTest::qWaitFor([&] { return done.count() == 1; }, 30000));
        QCOMPARE(done.last().at(0).toBool(), true);
        QVERIFY(m_page->toasted("Restarting in 20s. Run 'shutdown /a' to cancel.", "warn"));
        QJsonObject sched = QJsonDocument::fromJson([&] {
                                QFile f(m_pc->file("shutdown.json"));
                                f.open(QIODevice::ReadOnly);
                                return f.readAll();
                            }())
                                .object()
                                .value("scheduled")
                                .toObject();
        QCOMPARE(sched.value("restart").toBool(), true);
        QCOMPARE(sched.value("seconds").toInt(), 20);
        QCOMPARE(sched.value("comment").toString(), QString("Zelto - restarting to apply changes"));
        // The command interpreter gets shutdown by its full path, never a name it would look up.
        QJsonArray cmd = read_obj(win_path(m_pc->file("cmd.json"))).value("args").toArray();
        QCOMPARE(cmd.size(), 7);
        QCOMPARE(cmd.at(0).toString(), QString("/c"));
        QCOMPARE(cmd.at(1).toString(), system_program("shutdown.exe"));
        QCOMPARE(cmd.at(1).toString(), QString("C:\\Windows\\System32\\shutdown.exe"));

        // A restart is already scheduled: shutdown refuses, and the toast says so.
        m_page->toasts.clear();
        // The machine still holds the restart from the first call, and that is what makes this one
        // fail. The order of the parts matters.
        m_run->restart_now();
        QVERIFY(QTest::qWaitFor([&] { return done.count() == 2; }, 30000));
        QCOMPARE(done.last().at(0).toBool(), false);
        QCOMPARE(m_page->toasts.size(), 1);
        QCOMPARE(m_page->toasts[0].second, QString("error"));

        // No command interpreter at all.
        m_page->toasts.clear();
        // host_path gives the real file behind the simulated path. With cmd.exe gone the command
        // cannot even start, and that too has to end in restart_done with false and a single error
        // toast, not in silence.
        QVERIFY(QFile::remove(host_path(system_program("cmd.exe"))));
        m_run->restart_now();
        QVERIFY(QTest::qWaitFor([&] { return done.count() == 3; }, 30000));
        QCOMPARE(done.last().at(0).toBool(), false);
        QCOMPARE(m_page->toasts.size(), 1);
        QCOMPARE(m_page->toasts[0].second, QString("error"));
    }

    void restart_offer_runs_the_command_on_restart_now() {
        set_uac(*m_pc, "accept");
        QSignalSpy finished(m_run.get(), &BoostRun::finished);
        QSignalSpy restarted(m_run.get(), &BoostRun::restart_done);
        // Index 1 of the restart offer restarts now. This joins the two halves tested apart
        // elsewhere: the offer after a Boost and the command behind it.
        m_page->answers << press(1);
        m_run->start("boost", {"Performance"}, false);
        QVERIFY(wait_idle(*m_run, finished));
        QVERIFY(restarted.wait(30000));
        QCOMPARE(m_page->asked.last().title, QString("Restart to finish"));
        QVERIFY(m_page->toasted("Restarting in 20s. Run 'shutdown /a' to cancel.", "warn"));
        // The next run, a preview included, forgets the pending restart.
        m_run->start("boost", {"Network"}, true);
        // Checked right after start, before any event is processed, so it is start itself that
        // clears the flag.
        QVERIFY(!m_run->reboot_pending());
        QVERIFY(wait_idle(*m_run, finished, 2));
        // Still the one question of the first run: the preview ended without offering the restart
        // again.
        QCOMPARE(m_page->asked.size(), 1);
    }
};

QTEST_MAIN(TestBoost)
#include "tst_boost.moc"
