// The fourteen Live Boost actions against the simulated PC with a real fake game: each one's
// detect line, its apply and what it changed on the PC, and its revert from the journal on disk
// with a session rebuilt from it, leaving the PC as it was; the failure paths as failed steps
// with their own texts; a tampered journal that names something else changes nothing; the rules
// each action works by (the CPU sets picked, the busy programs named, the Windows key's hook,
// the standby purge's clock).
#include "app/config.h"
#include "app/games.h"
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/liveboost_background.h"
#include "app/liveboost_cpu.h"
#include "app/liveboost_journal.h"
#include "app/liveboost_system.h"
#include "app/overlays.h"
#include "app/shared.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/procstat.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/tuning.h"
#include "testlib/named_process.h"
#include "testlib/testlib.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;

namespace {

// The game under a name of this test program's own, so other test programs' processes are never
// taken for it.
const QString GAME_NAME = QStringLiteral("Kinds-%1.exe").arg(QCoreApplication::applicationPid());
// Namespace-scope constants in one source file are initialised in the order they are defined, so
// GAME_NAME has to stay above this line and above PERF. With process id 4321 the path reads
// D:\Games\Kinds\Kinds-4321.exe.
const QString GAME_EXE = "D:\\Games\\Kinds\\" + GAME_NAME;
// The key that holds the game's start priority. Its parent, named after the game alone, is a key
// of its own, and the rows check both: PERF for the values, the parent for being gone after a
// revert that found no key before.
const QString PERF = IFEO + '\\' + GAME_NAME + "\\PerfOptions";
// The setting under which power.json keeps a plan's core-parking floor in its "ac" object.
// set_power writes 5 for each plan it makes, and a successful switch to the full power plan raises
// that plan's value to 100.
const QString CPM = "0cc5b647-c1df-4637-891a-dec35c318583";

// A file that cannot be opened and a text that is no JSON object both come back as an empty
// object. pc_state relies on this: a state file the simulated PC has not written yet counts as one
// that holds nothing.
QJsonObject read_json(const QString& host) {
    QFile f(host);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Replaces the whole file. QVERIFY in a helper returns from the helper alone, not from the test
// that called it, so a failure here is recorded and the caller runs on until it asks
// QTest::currentTestFailed(), as round_trip does after a row's prep.
void write_json(const QString& host, const QJsonObject& doc) {
    QFile f(host);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
}

// A registry tree without the keys that hold nothing: an empty key a put-back leaves is no change
// a user could see.
QJsonObject pruned(QJsonObject node) {
    // Children are pruned before they are judged, so a chain of empty keys falls away from the
    // bottom up. If PerfOptions holds nothing it is dropped, and the key above it, now without
    // keys or values, is dropped by its own parent in turn.
    QJsonObject keys = node.value("keys").toObject();
    // keys.keys() is a list copied before the loop, which is why entries can be removed and
    // replaced in the object while the loop runs.
    for (const QString& k : keys.keys()) {
        const QJsonObject child = pruned(keys.value(k).toObject());
        if (child.value("keys").toObject().isEmpty() && child.value("values").toObject().isEmpty())
            keys.remove(k);
        else
            keys.insert(k, child);
    }
    // Written back even when empty, so a node that never had a "keys" member and one whose keys
    // were all pruned compare as equal. Empty "values" get the same treatment below by being
    // removed.
    node.insert("keys", keys);
    node.remove("written"); // when it was last written
    if (node.value("values").toObject().isEmpty()) node.remove("values");
    return node;
}

// Everything of the PC the actions may touch: registry, services, power plans.
QString pc_state(const testing::TempMachine& pc) {
    // The state becomes one text, so a test can compare before and after with a single QCOMPARE.
    // QJsonObject keeps its members sorted by name, so equal contents give equal text whatever
    // order they were written in. Because pruned() hides empty keys, a row that cares about a
    // leftover key has to check for it itself.
    QJsonObject reg = read_json(pc.file("registry.json"));
    for (const QString& hive : reg.keys())
        reg.insert(hive, pruned(reg.value(hive).toObject()));
    QJsonObject power = read_json(pc.file("power.json"));
    // Turning throttling off and back again may leave an empty object where there was none. The
    // two mean the same, so the empty one is taken out before comparing.
    if (power.value("throttling").toObject().isEmpty()) power.remove("throttling");
    // Services are read through the platform layer instead of the file, and reduced to name,
    // state, start type and the delayed flag. A difference in any of these four shows up as a
    // changed line.
    QStringList services;
    for (const auto& s : platform::list_services())
        services << QString::fromStdString(s.name + " " + platform::state_name(s.state) + " " +
                                           platform::start_type_name(s.start_type) +
                                           (s.delayed ? " delayed" : ""));
    return QString::fromUtf8(QJsonDocument(reg).toJson(QJsonDocument::Compact)) + "\n" +
           QString::fromUtf8(QJsonDocument(power).toJson(QJsonDocument::Compact)) + "\n" +
           services.join("\n");
}

// Writes power.json anew, so nothing of an earlier call survives: a row that calls this in its
// prep replaces the plans round_trip set up. The active plan is not checked against the list, and
// a GUID missing from the names table gets an empty name.
void set_power(const testing::TempMachine& pc, const QString& active, const QStringList& plans,
               const QJsonObject& extra = {}) {
    QJsonArray schemes;
    const QHash<QString, QString> names{{BALANCED, "Balanced"},
                                        {HIGH, "High performance"},
                                        {SAVER, "Power saver"},
                                        {ULTIMATE, "Ultimate Performance"},
                                        {"11111111-2222-3333-4444-555555555555", "My plan"}};
    for (const QString& p : plans)
        schemes.append(QJsonObject{{"guid", p}, {"name", names.value(p)}, {"ac", QJsonObject{{CPM, 5}}}});
    QJsonObject doc{{"active", active}, {"schemes", schemes}};
    // Inserted last, so an extra member wins over one of the same name. The rows use it for
    // "refuse" (the operations the simulated PC turns down), "language" and "throttling".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        doc.insert(it.key(), it.value());
    write_json(pc.file("power.json"), doc);
}

// JSON arrays are values: list is a copy, and what fn changes in it reaches the PC only because it
// is inserted into the document again and the document is written back.
void edit_services(const testing::TempMachine& pc, const std::function<void(QJsonArray&)>& fn) {
    QJsonObject doc = read_json(pc.file("services.json"));
    QJsonArray list = doc.value("services").toArray();
    fn(list);
    doc.insert("services", list);
    write_json(pc.file("services.json"), doc);
}

// Works on a copy of each matching entry and puts it back with replace, since at() hands out a
// value. A name that is not in the list changes nothing and reports nothing, so a mistyped service
// name in a row only shows in the row's own checks.
void set_service(QJsonArray& list, const QString& name, const QString& field, const QJsonValue& value) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject s = list.at(i).toObject();
        if (s.value("name").toString() != name) continue;
        s.insert(field, value);
        list.replace(i, s);
    }
}

// Six cores of two logical processors each, one cache, one efficiency class.
QJsonArray six_cores(int cores = 6, int caches = 1) {
    // The name gives the default; both counts can be changed. Logical processors 2n and 2n+1 share
    // core n, and ids start at 256. With six_cores(8, 2) there are 16 processors, ids 256 to 271,
    // and processors 8 to 15, which are cores 4 to 7, belong to the second cache.
    QJsonArray sets;
    for (int lp = 0; lp < cores * 2; ++lp)
        sets.append(QJsonObject{{"id", 256 + lp},
                                {"group", 0},
                                {"lp", lp},
                                {"core", lp / 2},
                                {"llc", caches > 1 && lp >= cores ? 1 : 0},
                                {"eff", 0}});
    return sets;
}

// Creates a program file that really exists on the simulated PC. A record that names it is then
// refused for what it names, and not merely because there is nothing there to start.
void touch_file(const QString& path) {
    QVERIFY(write_bytes(path, "MZ"));
}

QString reg_text(RegHive hive, const QString& key, const QString& name) {
    const auto v = reg_get(hive, key, name);
    if (!v) return "<none>";
    return v->type == platform::RegType::Dword ? QString::number(v->number) : QString::fromStdString(v->text);
}

// Whether the process reads as stopped.
bool paused(qint64 pid) {
    // A process whose state cannot be read counts as not paused. So !paused() also holds for a
    // process that has ended, and the rows that resume something rely on the revert's text as
    // well.
    return platform::process_suspended(platform::Pid(pid)).value_or(false);
}

// What a test bed holds while a row runs: the PC, the settings, the fake game and its session.
struct Bed {
    // The PC and the settings are references to locals of round_trip, so a Bed must not outlive
    // them. The order of the members matters too, because round_trip fills them by position.
    testing::TempMachine& pc;
    Settings& settings;
    Game game;
    std::shared_ptr<Session> session;
    QList<std::shared_ptr<testing::NamedProcess>> procs; // besides the game
    // Kept apart from game_proc because a row may end the game by dropping game_proc, and still
    // needs the id afterwards to see that the process is gone.
    qint64 pid = 0;
    std::shared_ptr<testing::NamedProcess> game_proc;
};

using Prep = std::function<void(Bed&)>;
using Check = std::function<void(Bed&)>;

// Derives the rest from the path: the executable name is what follows the last backslash, and the
// key is the whole path in lower case. The source matters to the core set test, which passes its
// own instead of the default.
Game game_of(const QString& exe, const QString& source = "steam") {
    Game g;
    g.exe = exe;
    g.exe_name = exe.section('\\', -1);
    g.key = exe.toLower();
    g.name = "Kinds";
    g.source = source;
    return g;
}

// The session a journal rebuilds: the game's name and executable name, and the path the journal
// holds for what its records may name.
std::unique_ptr<Session> rebuilt(const Session& from) {
    // Leaves out on purpose what a restarted program would not have: no settings, no journal
    // object, no "pid" or "created" value, and no full path in the game itself. A revert that
    // passes with this session has worked from its record, the names and game_path alone.
    Game g;
    g.name = from.game.name;
    g.exe_name = from.game.exe_name;
    g.source = "recovered";
    auto s = std::make_unique<Session>(g, nullptr, run_on_ui, false);
    s->sid = from.sid;
    s->game_path = from.game_path;
    return s;
}

// A text that may hold measurements is given as a pattern starting with "~".
bool text_matches(const QString& want, const QString& got) {
    // The pattern is searched for anywhere in the text unless it brings its own anchors. "~^Timer
    // back" accepts any text that starts that way, while a pattern ending in $ has to cover
    // everything up to the end. Text without the "~" must match in full.
    if (want.startsWith('~')) return QRegularExpression(want.mid(1)).match(got).hasMatch();
    return want == got;
}

// One round trip as data, filled by position. Fields left off at the end take their defaults, and
// an empty revert_kind carries meaning: round_trip then demands that the journal gained no entry
// and the PC did not change. An empty prep, changed or after is skipped.
struct Row {
    QString action;
    Prep prep;
    QString detect; // empty: not compared
    QString kind;
    QString text;
    QString detail; // "*": not compared
    Check changed;
    QString revert_kind;
    QString revert_text;
    bool exact = true; // the PC is exactly as before after the revert
    Check after;
};

// The table lives in a function's static so that the data function and the test share it.
// initTestCase fills it, and Qt Test runs that before any other slot, so it is complete by the
// time round_trip_data lists its names.
QHash<QString, Row>& rows() {
    static QHash<QString, Row> table;
    return table;
}

void admin(Bed& b) {
    // Rows start without administrator rights, and those that need them call this first. The flag
    // is part of the simulated PC's own description and so ends with that PC; it is not carried
    // into the next row.
    QVERIFY(b.pc.edit([](QJsonObject& d) { d["admin"] = true; }));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is no test
// of its own: it supplies the rows for the slot it is named after, which then runs once for each
// row. Tests that change anything build their own TempMachine, so they do not depend on one
// another's leftovers.
class TestLiveBoostKinds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void round_trip_data();
    void round_trip();
    void tampered_records_change_nothing_data();
    void tampered_records_change_nothing();
    void planted_journals_change_nothing_outside_their_session_data();
    void planted_journals_change_nothing_outside_their_session();
    void pick_cpu_sets_data();
    void pick_cpu_sets();
    void riot_games_never_get_core_sets();
    void busy_programs_data();
    void busy_programs();
    void overlays_named_once();
    void service_texts_data();
    void service_texts();
    void one_timer_request_for_the_program();
    void standby_purge_at_most_once_a_minute();
    void busy_sample_once_per_session();
    void the_controller_puts_every_kind_back_after_a_crash();
    void a_session_with_the_real_actions();
};

// Fills the table for round_trip. Each entry reads in Row's order: action, prep, detect text, step
// kind, text and detail, check after the apply, then the revert's kind and text, the exact flag
// and the check after the revert. Row names are the keys, so a second row under a used name would
// silently replace the first.
void TestLiveBoostKinds::initTestCase() {
    auto& t = rows();
    const auto none = [](Bed&) {};
    // ---- processor, power and timer
    t["priority, no key before"] = {
        "cpu_priority",
        admin,
        "Normal priority",
        "ok",
        GAME_NAME + " will start at Above Normal priority",
        "",
        [](Bed&) {
            // The apply writes two values under the game's key, not one. Both have to be undone,
            // which the comparison of the whole PC after the revert covers.
            QCOMPARE(reg_text(RegHive::LocalMachine, PERF, "CpuPriorityClass"), QString("6"));
            QCOMPARE(reg_text(RegHive::LocalMachine, PERF, "IoPriority"), QString("3"));
        },
        "ok",
        "Game priority back to normal",
        true,
        [](Bed&) {
            // pc_state leaves empty keys out, so it would not notice if the revert left the game's
            // own key behind with nothing in it. That is why the parent key is asked for directly.
            QVERIFY(
                !platform::reg_key_exists(RegHive::LocalMachine, (IFEO + '\\' + GAME_NAME).toStdString()));
        }};
    t["priority, keys holding other values"] = {
        "cpu_priority",
        [](Bed& b) {
            admin(b);
            // A value in the parent key, outside PerfOptions. A revert that deleted the game's
            // whole key instead of its own values would lose it, and the comparison with the state
            // before would show that.
            reg_set(RegHive::LocalMachine, IFEO + '\\' + GAME_NAME, "GlobalFlag", RegValue::dword(2));
            reg_set(RegHive::LocalMachine, PERF, "PagePriority", RegValue::dword(1));
            reg_set(RegHive::LocalMachine, PERF, "IoPriority", RegValue::dword(2));
        },
        "Normal priority",
        "ok",
        GAME_NAME + " will start at Above Normal priority",
        "",
        nullptr,
        "ok",
        "Game priority back to normal",
        true,
        [](Bed&) {
            // The three values cover three cases: PagePriority is not the action's business and
            // stays 1, IoPriority was overwritten and returns to 2, and CpuPriorityClass did not
            // exist and is removed again.
            QCOMPARE(reg_text(RegHive::LocalMachine, PERF, "PagePriority"), QString("1"));
            QCOMPARE(reg_text(RegHive::LocalMachine, PERF, "IoPriority"), QString("2"));
            QCOMPARE(reg_text(RegHive::LocalMachine, PERF, "CpuPriorityClass"), QString("<none>"));
        }};
    t["priority, already Above Normal"] = {
        "cpu_priority",
        [](Bed& b) {
            admin(b);
            // The value is already what the action would write. The step still counts as applied
            // and is journalled, and the revert must leave the 6 in place instead of deleting it,
            // because the user had it before the session.
            reg_set(RegHive::LocalMachine, PERF, "CpuPriorityClass", RegValue::dword(6));
        },
        "Above Normal already set",
        "ok",
        GAME_NAME + " will start at Above Normal priority",
        "",
        nullptr,
        "ok",
        "Game priority back to normal",
        true,
        [](Bed&) { QCOMPARE(reg_text(RegHive::LocalMachine, PERF, "CpuPriorityClass"), QString("6")); }};
    // Stops after the fifth field, so revert_kind is empty and round_trip checks that no entry was
    // journalled. The other rows that are skipped for want of rights or of a full path take the
    // same shape.
    t["priority without administrator rights"] = {
        "cpu_priority", none, "Normal priority", "skipped",
        "Needs administrator rights, so the priority was left alone"};
    t["throttling"] = {"cpu_throttle",
                       none,
                       "Throttling allowed",
                       "ok",
                       "Power throttling off for this game",
                       "",
                       [](Bed& b) {
                           const QJsonObject th =
                               read_json(b.pc.file("power.json")).value("throttling").toObject();
                           // The setting is stored under the full path in lower case, so the
                           // lookup has to lower the path too; with the path as the game gives it
                           // nothing would be found.
                           QCOMPARE(th.value(GAME_EXE.toLower()).toString(), QString("disable"));
                       },
                       "ok",
                       "Power throttling back to Windows' own choice"};
    t["throttling refused"] = {
        "cpu_throttle",
        [](Bed& b) {
            // The refusal stays in power.json for the revert as well, which is why both halves of
            // this row fail. The failed apply still has its journal entry, since a row with a
            // revert_kind requires exactly one new entry on disk.
            set_power(b.pc, BALANCED, {BALANCED, HIGH}, {{"refuse", QJsonArray{"powerthrottling"}}});
        },
        "Throttling allowed",
        "failed",
        "Windows refused to turn power throttling off",
        "You do not have permission to enable or disable this setting.",
        nullptr,
        "failed",
        "Could not put power throttling back"};
    // The prep empties the path after the session was built. round_trip makes its looking session
    // from the same game afterwards, so the detect line is produced without the path too.
    t["throttling with only the name known"] = {
        "cpu_throttle", [](Bed& b) { b.session->game.exe.clear(); }, "Needs the game's full path", "skipped",
        "Only the executable name is known, so throttling was left alone"};
    // The game's process runs on every core again.
    const Check every_core = [](Bed& b) {
        // An empty list means no core set is assigned, so the process may run anywhere. Opening
        // the process has to succeed first, or the check would say nothing about its cores.
        auto p = platform::CpuSetProcess::open(platform::Pid(b.pid), true);
        QVERIFY(p && p->get()->empty());
    };
    t["core sets"] = {"cpu_sets",
                      [](Bed& b) { QVERIFY(b.pc.edit([](QJsonObject& d) { d["cpu_sets"] = six_cores(); })); },
                      "5 cores for the game",
                      "ok",
                      "The game runs on 5 cores, core 0 left to Windows",
                      "",
                      [](Bed& b) {
                          auto p = platform::CpuSetProcess::open(platform::Pid(b.pid), true);
                          QVERIFY(p);
                          // Six cores give ids 256 to 267. Core 0 owns 256 and 257, which are left
                          // out, and of each remaining core only the lower processor is taken:
                          // 258, 260, 262, 264, 266, which makes the five cores the text speaks
                          // of.
                          QCOMPARE(*p->get(), (std::vector<std::uint32_t>{258, 260, 262, 264, 266}));
                      },
                      "ok",
                      "The game may use every core again",
                      true,
                      every_core};
    t["core sets of a game that closed"] = {
        "cpu_sets",
        [](Bed& b) { QVERIFY(b.pc.edit([](QJsonObject& d) { d["cpu_sets"] = six_cores(); })); },
        "5 cores for the game",
        "ok",
        "The game runs on 5 cores, core 0 left to Windows",
        "",
        [](Bed& b) {
            // Ends the game between apply and revert. The wait on the next line is needed because
            // a process may still be listed for a moment after it was told to end, and the revert
            // has to meet a game that is really gone.
            b.game_proc.reset(); // the game ends
            QTRY_VERIFY(!platform::is_running(platform::Pid(b.pid)));
        },
        "ok",
        "The game has closed, so its core set is gone with it"};
    // Without the game's creation time the session's own game still gets every core back.
    t["core sets without a creation time"] = {
        "cpu_sets",
        [](Bed& b) {
            QVERIFY(b.pc.edit([](QJsonObject& d) { d["cpu_sets"] = six_cores(); }));
            // round_trip has already stored the creation time when the prep runs, so the row takes
            // it away again. The apply then has only the process id to go by.
            b.session->set_value("created", QJsonValue());
        },
        "5 cores for the game",
        "ok",
        "The game runs on 5 cores, core 0 left to Windows",
        "",
        nullptr,
        "ok",
        "The game may use every core again",
        true,
        every_core};
    // Eight logical processors on four cores. Detect and apply give the same sentence here, and
    // nothing is journalled because no core set was tried.
    t["core sets on four cores"] = {
        "cpu_sets", [](Bed& b) { QVERIFY(b.pc.edit([](QJsonObject& d) { d["cpu_sets"] = six_cores(4); })); },
        "Too few cores to leave one to Windows", "skipped", "Too few cores to leave one to Windows"};
    t["core sets refused"] = {"cpu_sets",
                              [](Bed& b) {
                                  QVERIFY(b.pc.edit([](QJsonObject& d) {
                                      d["cpu_sets"] = six_cores();
                                      // The refusal is part of the simulated PC and still holds
                                      // when the revert runs, so the revert cannot reach the game
                                      // either and says so. This is one of the few rows that do
                                      // not compare the PC's state afterwards.
                                      d["liveboost"] = QJsonObject{{"cpu_sets", "refuse"}};
                                  }));
                              },
                              "5 cores for the game",
                              "failed",
                              "Windows refused the core set",
                              "error 5",
                              nullptr,
                              "failed",
                              "Could not reach the game to put its cores back",
                              false};
    t["core sets that do not read back"] = {"cpu_sets",
                                            [](Bed& b) {
                                                // Here Windows accepts the core set but reading it
                                                // back does not confirm it. The action does not
                                                // trust the call alone: it undoes the set within the
                                                // apply and reports a failure.
                                                QVERIFY(b.pc.edit([](QJsonObject& d) {
                                                    d["cpu_sets"] = six_cores();
                                                    d["liveboost"] = QJsonObject{{"cpu_sets", "no-readback"}};
                                                }));
                                            },
                                            "5 cores for the game",
                                            "failed",
                                            "The core set did not read back, so it was undone",
                                            "",
                                            [](Bed& b) {
                                                auto p =
                                                    platform::CpuSetProcess::open(platform::Pid(b.pid), true);
                                                // Checked before the revert runs, so it is the apply
                                                // itself that has to have cleared the set. The
                                                // revert that follows finds nothing left to clear
                                                // and must still succeed.
                                                QVERIFY(p && p->get()->empty());
                                            },
                                            "ok",
                                            "The game may use every core again"};
    // Without a process id there is nothing to assign cores to. The detect line is left empty in
    // the table and so is not compared.
    t["core sets without the game's process"] = {"cpu_sets",
                                                 [](Bed& b) { b.session->set_value("pid", QJsonValue()); },
                                                 "", "skipped", "The game's process was not found"};
    t["power plan from Balanced"] = {"power_plan",
                                     [](Bed& b) {
                                         set_power(b.pc, BALANCED, {BALANCED, HIGH, SAVER});
                                     },
                                     "On Balanced",
                                     "ok",
                                     "Power plan at full power, cores unparked",
                                     "",
                                     [](Bed&) {
                                         // The action makes two changes, the active plan and the
                                         // parking floor of the plan it switches to. The floor
                                         // goes from 5 to 100, and the check after the revert
                                         // expects both to be back.
                                         QCOMPARE(active_plan(), HIGH);
                                         QCOMPARE(*read_park(HIGH).first, 100);
                                     },
                                     "ok",
                                     "Your own power plan is back",
                                     true,
                                     [](Bed&) {
                                         QCOMPARE(active_plan(), BALANCED);
                                         QCOMPARE(*read_park(HIGH).first, 5);
                                     }};
    // Detect already calls this plan full power, yet the apply still moves to the High performance
    // plan and journals the plan it came from, so the revert has something to return to.
    t["power plan from Ultimate"] = {"power_plan",
                                     [](Bed& b) {
                                         set_power(b.pc, ULTIMATE, {BALANCED, HIGH, ULTIMATE});
                                     },
                                     "Already at full power",
                                     "ok",
                                     "Power plan at full power, cores unparked",
                                     "",
                                     [](Bed&) { QCOMPARE(active_plan(), HIGH); },
                                     "ok",
                                     "Your own power plan is back"};
    t["power plan put back for the session"] = {"power_plan",
                                                [](Bed& b) {
                                                    // The High performance plan is missing from this PC.
                                                    // The apply has to create it before it can switch,
                                                    // and the revert has to delete it again, since
                                                    // otherwise the user would be left with a plan that
                                                    // was not there before.
                                                    set_power(
                                                        b.pc, "11111111-2222-3333-4444-555555555555",
                                                        {BALANCED, "11111111-2222-3333-4444-555555555555"});
                                                },
                                                "On a custom plan",
                                                "ok",
                                                "Power plan at full power, cores unparked",
                                                "",
                                                [](Bed&) {
                                                    QCOMPARE(active_plan(), HIGH);
                                                    QVERIFY(plan_exists(HIGH));
                                                },
                                                "ok",
                                                "Your own power plan is back",
                                                true,
                                                [](Bed&) { QVERIFY(!plan_exists(HIGH)); }};
    // The target plan is in force before the session, so there is no change to make. The step is
    // skipped and no entry may appear in the journal, because a revert would have nothing of the
    // session's to undo.
    t["power plan already full"] = {"power_plan",
                                    [](Bed& b) {
                                        set_power(b.pc, HIGH, {BALANCED, HIGH});
                                    },
                                    "Already at full power", "skipped", "Already on the full power plan"};
    t["power plan on a Windows in German"] = {
        "power_plan",
        [](Bed& b) {
            // The floor has to be read whatever language Windows answers in. The record must hold
            // the number 5 that set_power wrote; a reader tied to English wording would come away
            // with nothing, as the row for an unreadable floor shows.
            set_power(b.pc, SAVER, {BALANCED, HIGH, SAVER}, {{"language", "de"}});
        },
        "On Power saver",
        "ok",
        "Power plan at full power, cores unparked",
        "",
        [](Bed& b) {
            const auto rec = b.session->journal->entries().last().value("record").toObject();
            QCOMPARE(rec.value("park").toInt(), 5);
        },
        "ok",
        "Your own power plan is back",
        true,
        [](Bed&) { QCOMPARE(active_plan(), SAVER); }};
    t["power plan whose floor cannot be read"] = {
        "power_plan",
        [](Bed& b) {
            // With this language the floor cannot be read at all. The record then holds null for
            // it, which keeps "unknown" apart from a real floor of 0, and the revert leaves the
            // floor alone instead of writing a guess.
            set_power(b.pc, BALANCED, {BALANCED, HIGH}, {{"language", "none"}});
        },
        "On Balanced",
        "ok",
        "Power plan at full power, cores unparked",
        "",
        [](Bed& b) {
            const auto rec = b.session->journal->entries().last().value("record").toObject();
            QVERIFY(rec.value("park").isNull());
        },
        "ok",
        "Your own power plan is back",
        false,
        [](Bed& b) {
            QCOMPARE(active_plan(), BALANCED);
            // No floor was read, so the full power plan keeps every core unparked.
            const QJsonArray schemes = read_json(b.pc.file("power.json")).value("schemes").toArray();
            // Reads the file itself, because the floor cannot be had through the action's own
            // reader on this PC. The plan stays at 100, so the state differs from before, and that
            // is why the row sets exact to false.
            for (const QJsonValue& v : schemes)
                if (v.toObject().value("guid").toString() == HIGH)
                    QCOMPARE(v.toObject().value("ac").toObject().value(CPM).toInt(), 100);
        }};
    t["power plan switch refused"] = {
        "power_plan",
        [](Bed& b) {
            // Only the switch is refused. The entry is in the journal although the step failed,
            // and reverting it is harmless: the plan it names is the one still in force, so the
            // revert reports success and the PC is as it was.
            set_power(b.pc, BALANCED, {BALANCED, HIGH}, {{"refuse", QJsonArray{"setactive"}}});
        },
        "On Balanced", "failed", "The power plan did not switch", "", nullptr,
        // Nothing had switched, so the user's plan is in force.
        "ok", "Your own power plan is back"};
    // Measured times differ from run to run, so the texts are patterns. The detail is fixed: it
    // appears when global timer requests are off, and the next row turns them on and expects it to
    // be empty.
    t["timer"] = {
        "timer",
        none,
        "Windows 11 needs a restart first",
        "ok",
        "~^Timer held at 0\\.5 ms  \u00b7  Sleep\\(1\\) [0-9]+\\.[0-9]{2} ms -> [0-9]+\\.[0-9]{2} ms$",
        "Windows 11 keeps this inside Zelto unless GlobalTimerResolutionRequests is on. Turn on the tweak of "
        "that name and restart to have it apply to the game too.",
        [](Bed&) { QVERIFY(program_timer().held()); },
        "ok",
        "~^Timer back to Windows' own resolution \\([0-9]+\\.[0-9]{2} ms\\)$",
        true,
        [](Bed& b) {
            // The journal alone never lets go of a request a running session holds.
            QVERIFY(program_timer().held());
            // The request belongs to the running session and is released under that session's
            // serial. The recovered session's revert only measured, so the row has to let go
            // itself and can then check that nothing else holds the timer.
            program_timer().release(b.session->serial);
            QVERIFY(!program_timer().held());
        }};
    t["timer with global requests on"] = {"timer",
                                          [](Bed&) {
                                              reg_set(RegHive::LocalMachine, KERNEL,
                                                      "GlobalTimerResolutionRequests", RegValue::dword(1));
                                          },
                                          "~^Sleep\\(1\\) lands within [0-9]+\\.[0-9]{2} ms$",
                                          "ok",
                                          "~^Timer held at 0\\.5 ms",
                                          "",
                                          nullptr,
                                          "ok",
                                          "~^Timer back"};
    // The refused request is journalled all the same, and its revert counts as done, since there
    // is no request to give up and only the measurement is left.
    t["timer refused"] = {
        "timer",
        [](Bed& b) {
            QVERIFY(b.pc.edit([](QJsonObject& d) { d["liveboost"] = QJsonObject{{"timer", "refuse"}}; }));
        },
        "",
        "failed",
        "Windows refused the timer request",
        "",
        nullptr,
        "ok",
        "~^Timer back"};

    // ---- background, services, look-around
    t["heavy apps paused and closed"] = {
        "bg_close",
        [](Bed& b) {
            // Position 0 is the program the action closes and position 1 the suite it only pauses;
            // the checks below rely on this order. The step's text names them the other way round.
            b.procs << std::make_shared<testing::NamedProcess>("C:\\Program Files\\Corsair\\iCUE.exe")
                    << std::make_shared<testing::NamedProcess>("C:\\Program Files\\LGHUB\\lghub.exe");
        },
        "2 running now",
        "ok",
        "Paused 1 process(es) and closed 1 of 1: Logitech G HUB, iCUE (Corsair)",
        "*",
        [](Bed& b) {
            // A paused process is still there and is only suspended, while a closed one needs a
            // moment to leave, hence the plain check for the first and the waiting one for the
            // second.
            QVERIFY(paused(b.procs.at(1)->pid()));
            QTRY_VERIFY(!b.procs.at(0)->running());
            QCOMPARE(b.session->value("closed").toString(), QString("Logitech G HUB, iCUE (Corsair)"));
        },
        "ok",
        "Resumed 1, started 1 again",
        true,
        [](Bed& b) {
            QVERIFY(!paused(b.procs.at(1)->pid()));
            // iCUE runs again, from its own executable, as the user.
            bool again = false;
            // The closed program was started again by the revert, so no NamedProcess in procs
            // stands for it. It has to be looked up among the running processes by its Windows
            // path, compared without regard to case as Windows does.
            for (const auto& p : platform::list_processes())
                if (QString::fromStdString(platform::win_path(p.path))
                        .compare("C:\\Program Files\\Corsair\\iCUE.exe", Qt::CaseInsensitive) == 0) {
                    again = true;
                    // Nobody else owns the restarted process, so the row ends it. The verdict
                    // comes after the loop because a failed QVERIFY returns at once and would
                    // leave the process running.
                    platform::end_process(p.pid);
                }
            QVERIFY(again);
        }};
    // With nothing to close, the text leaves out the part about closing, and the revert's text
    // leaves out the part about starting again. The mixed row above has both parts.
    t["only suites that are paused"] = {"bg_close",
                                        [](Bed& b) {
                                            b.procs << std::make_shared<testing::NamedProcess>(
                                                "C:\\Program Files\\Razer\\RazerAppEngine.exe");
                                        },
                                        "1 running now",
                                        "ok",
                                        "Paused 1 process(es): Razer Synapse",
                                        "*",
                                        [](Bed& b) { QVERIFY(paused(b.procs.at(0)->pid())); },
                                        "ok",
                                        "Resumed 1",
                                        true,
                                        [](Bed& b) { QVERIFY(!paused(b.procs.at(0)->pid())); }};
    // Other test programs' simulated PCs run fake suites at the same time: this PC never sees them.
    t["nothing heavy running"] = {"bg_close", none, "Nothing heavy running", "skipped",
                                  "No heavy background app was running"};
    t["services paused"] = {
        "bg_pause",
        [](Bed& b) {
            admin(b);
            edit_services(b.pc, [](QJsonArray& l) {
                // A service outside the action's own list that depends on one in it. It has to
                // stop together with WSearch and run again after the revert, so the record must
                // remember dependents and not just the services the action names.
                l.append(QJsonObject{{"name", "SearchHelper"},
                                     {"state", "Running"},
                                     {"start_type", "Manual"},
                                     {"depends_on", QJsonArray{"WSearch"}}});
                // DoSvc is made to differ from the other three: stopped and on manual start. That
                // gives the detect line its count, 3 running out of 4, and the revert must bring
                // back the manual start without starting the service.
                set_service(l, "DoSvc", "state", "Stopped");
                set_service(l, "DoSvc", "start_type", "Manual");
                set_service(l, "DoSvc", "delayed", false);
            });
        },
        "3 running",
        "ok",
        "Paused DoSvc, UsoSvc, WSearch, wuauserv",
        "",
        [](Bed&) {
            for (const QString& s : PAUSE_SERVICES) {
                // Stopping alone is not enough for the action: every service in the list must also
                // be disabled, DoSvc included, which was not running to begin with.
                const auto info = platform::query_service(s.toStdString());
                QVERIFY(info->state == platform::ServiceState::Stopped);
                QVERIFY(info->start_type == platform::StartType::Disabled);
            }
            QVERIFY(platform::query_service("SearchHelper")->state == platform::ServiceState::Stopped);
        },
        "ok",
        "Put back DoSvc, UsoSvc, WSearch, wuauserv",
        true,
        [](Bed&) {
            QVERIFY(platform::query_service("SearchHelper")->state == platform::ServiceState::Running);
            // Stopped and on manual start before: back to manual, not started.
            QVERIFY(platform::query_service("DoSvc")->state == platform::ServiceState::Stopped);
            // A delayed automatic start is automatic plus a flag. Restoring only "automatic" would
            // lose the flag, so it is checked on its own.
            QVERIFY(platform::query_service("UsoSvc")->delayed);
        }};
    // The detect line still says 4 with the sync client running as well, so it counts services
    // only. The step's text does name the client, sorted in among the services.
    t["services and OneDrive"] = {
        "bg_pause",
        [](Bed& b) {
            admin(b);
            b.procs << std::make_shared<testing::NamedProcess>(
                "C:\\Users\\Player\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe");
        },
        "4 running",
        "ok",
        "Paused DoSvc, OneDrive, UsoSvc, WSearch, wuauserv",
        "",
        [](Bed& b) { QTRY_VERIFY(!b.procs.at(0)->running()); },
        "ok",
        "Put back DoSvc, OneDrive, UsoSvc, WSearch, wuauserv",
        true,
        [](Bed&) {
            // The client that was closed comes back as a new process the row has no handle for. It
            // is found by name, ended so it does not outlive the row, and only then is the result
            // checked.
            bool again = false;
            for (const auto& p : platform::list_processes())
                if (QString::fromStdString(p.name).compare("OneDrive.exe", Qt::CaseInsensitive) == 0) {
                    again = true;
                    platform::end_process(p.pid);
                }
            QVERIFY(again);
        }};
    t["services refused"] = {"bg_pause",
                             [](Bed& b) {
                                 admin(b);
                                 edit_services(b.pc, [](QJsonArray& l) {
                                     // Every service in the list refuses, so the step fails as a
                                     // whole and its detail gives a reason for each. The refusals
                                     // still hold during the revert, which succeeds because each
                                     // service already is as the record says.
                                     for (const QString& s : PAUSE_SERVICES)
                                         set_service(l, s, "refuse", true);
                                 });
                             },
                             "4 running", "failed", "Could not pause the update services",
                             "Could not pause UsoSvc: Access is denied.; wuauserv: Access is denied.; "
                             "WSearch: Access is denied.; DoSvc: "
                             "Access is denied.",
                             nullptr,
                             // Nothing had changed, so everything is as recorded.
                             "ok", "Put back DoSvc, UsoSvc, WSearch, wuauserv", true};
    t["services without administrator rights"] = {
        "bg_pause", none, "4 running", "skipped",
        "Needs administrator rights, so the services were left alone"};
    // Stopped services are quiet now but could still be started, so the step is applied and
    // journalled as usual. The revert must not start any of them, since none was running when the
    // session began.
    t["services already quiet"] = {"bg_pause",
                                   [](Bed& b) {
                                       admin(b);
                                       edit_services(b.pc, [](QJsonArray& l) {
                                           for (const QString& s : PAUSE_SERVICES)
                                               set_service(l, s, "state", "Stopped");
                                       });
                                   },
                                   "Already quiet",
                                   "ok",
                                   "Paused DoSvc, UsoSvc, WSearch, wuauserv",
                                   "",
                                   nullptr,
                                   "ok",
                                   "Put back DoSvc, UsoSvc, WSearch, wuauserv"};
    // Other tests' programs running under an overlay's name are on their own simulated PCs.
    t["look around, no overlay"] = {"sys_look",
                                    none,
                                    "",
                                    "ok",
                                    "No overlay is drawing over the game",
                                    "*",
                                    [](Bed& b) { QVERIFY(b.session->value("look_at").toDouble() > 0); },
                                    "skipped",
                                    "nothing was changed"};
    // This action changes nothing on the PC, yet it does write an entry. Its revert is a skipped
    // step that says so, and round_trip insists on finding that one entry in the journal.
    t["look around, two overlays"] = {"sys_look",
                                      [](Bed& b) {
                                          b.procs << std::make_shared<testing::NamedProcess>(
                                                         "C:\\Program Files (x86)\\Steam\\GameOverlayUI.exe")
                                                  << std::make_shared<testing::NamedProcess>(
                                                         "C:\\Program Files\\RTSS\\RTSS.exe");
                                      },
                                      "",
                                      "ok",
                                      "Overlays running: Steam overlay, RivaTuner (RTSS)",
                                      "*",
                                      nullptr,
                                      "skipped",
                                      "nothing was changed"};

    // ---- input, notifications, graphics, memory, network
    t["Windows key"] = {"input_winkey",
                        none,
                        "",
                        "ok",
                        "Windows key blocked while the game is in front",
                        "",
                        [](Bed&) { QVERIFY(platform::winkey_hook_installed()); },
                        "ok",
                        "Windows key works again",
                        true,
                        [](Bed& b) {
                            // The journal alone never removes a hook a running session holds.
                            QVERIFY(platform::winkey_hook_installed());
                            // Removing the hook needs the session that installed it. The session
                            // rebuilt from the journal is a different one, so its revert reports
                            // success and leaves the hook in place, and the row removes it through
                            // its own session before the next row runs.
                            QVERIFY(remove_winkey_hook_of(*b.session));
                            QVERIFY(!platform::winkey_hook_installed());
                        }};
    // No revert_kind is given: when the hook is refused, nothing may be left in the journal. This
    // differs from the refused timer, which keeps its entry.
    t["Windows key refused"] = {
        "input_winkey",
        [](Bed& b) {
            QVERIFY(b.pc.edit([](QJsonObject& d) { d["liveboost"] = QJsonObject{{"hook", "refuse"}}; }));
        },
        "", "failed", "Windows refused the keyboard hook"};
    t["accessibility, values missing"] = {
        "input_sticky",
        none,
        "",
        "ok",
        "Sticky, Filter and Toggle Keys shortcuts off for the session",
        "",
        [](Bed&) {
            // With no values to start from, the action writes a fixed number for each of the three
            // keys. The values did not exist before, so the revert has to remove them again; the
            // comparison of the whole PC checks that.
            QCOMPARE(reg_text(RegHive::CurrentUser, ACCESSIBILITY.at(0).path, "Flags"), QString("506"));
            QCOMPARE(reg_text(RegHive::CurrentUser, ACCESSIBILITY.at(1).path, "Flags"), QString("122"));
            QCOMPARE(reg_text(RegHive::CurrentUser, ACCESSIBILITY.at(2).path, "Flags"), QString("58"));
        },
        "ok",
        "Accessibility shortcuts back as they were"};
    t["accessibility, a value that is no number"] = {
        "input_sticky",
        [](Bed&) {
            // Two starting points: 510 becomes 506, which is 510 with the bit worth 4 cleared, and
            // a text that is no number is replaced by 122, the same as for a missing value. The
            // revert must return the original texts, "on" included, and not a cleaned-up number.
            reg_set(RegHive::CurrentUser, ACCESSIBILITY.at(0).path, "Flags", RegValue::sz("510"));
            reg_set(RegHive::CurrentUser, ACCESSIBILITY.at(1).path, "Flags", RegValue::sz("on"));
        },
        "",
        "ok",
        "Sticky, Filter and Toggle Keys shortcuts off for the session",
        "",
        [](Bed&) {
            QCOMPARE(reg_text(RegHive::CurrentUser, ACCESSIBILITY.at(0).path, "Flags"), QString("506"));
            QCOMPARE(reg_text(RegHive::CurrentUser, ACCESSIBILITY.at(1).path, "Flags"), QString("122"));
        },
        "ok",
        "Accessibility shortcuts back as they were",
        true,
        [](Bed&) {
            QCOMPARE(reg_text(RegHive::CurrentUser, ACCESSIBILITY.at(1).path, "Flags"), QString("on"));
        }};
    // This row and the next give the same texts but end differently: here the value was missing
    // and must be missing again, there it was 1 and must be 1 again. Only the comparison of the
    // PC's state tells the two apart.
    t["notifications, value missing"] = {
        "sys_dnd",
        none,
        "",
        "ok",
        "Notifications off for the session",
        "",
        [](Bed&) { QCOMPARE(reg_text(RegHive::CurrentUser, NOTIFICATIONS, "ToastEnabled"), QString("0")); },
        "ok",
        "Notifications back on"};
    t["notifications on before"] = {
        "sys_dnd",
        [](Bed&) { reg_set(RegHive::CurrentUser, NOTIFICATIONS, "ToastEnabled", RegValue::dword(1)); },
        "",
        "ok",
        "Notifications off for the session",
        "",
        nullptr,
        "ok",
        "Notifications back on"};
    t["graphics preference"] = {
        "sys_gpu",
        [](Bed&) { reg_set(RegHive::CurrentUser, GPU_PREF, GAME_EXE, RegValue::sz("GpuPreference=1;")); },
        "",
        "ok",
        "Pinned to the dedicated graphics card",
        "",
        [](Bed&) {
            // The preference is stored under the full path as the value's name. The user's own
            // choice, 1, is overwritten with 2 for the session and must come back, not be deleted.
            QCOMPARE(reg_text(RegHive::CurrentUser, GPU_PREF, GAME_EXE), QString("GpuPreference=2;"));
        },
        "ok",
        "Graphics preference back as it was",
        true,
        [](Bed&) {
            QCOMPARE(reg_text(RegHive::CurrentUser, GPU_PREF, GAME_EXE), QString("GpuPreference=1;"));
        }};
    // The wanted preference is already there. The apply still counts and is journalled, and the
    // revert must keep the user's own entry instead of removing it as something the session added.
    t["graphics preference already set"] = {
        "sys_gpu",
        [](Bed&) { reg_set(RegHive::CurrentUser, GPU_PREF, GAME_EXE, RegValue::sz("GpuPreference=2;")); },
        "Already set to High performance",
        "ok",
        "Pinned to the dedicated graphics card",
        "",
        nullptr,
        "ok",
        "Graphics preference back as it was"};
    t["graphics preference with only the name known"] = {
        "sys_gpu", [](Bed& b) { b.session->game.exe.clear(); }, "", "skipped",
        "Only the executable name is known, so the GPU choice was left alone"};
    t["standby purged"] = {"sys_standby",
                           [](Bed& b) {
                               // A purge needs both rights and little free memory. The threshold
                               // is set to 100,000,000 MB, far more than a PC has, so the free
                               // memory is below it on whatever machine the test runs.
                               admin(b);
                               b.settings.set("liveboost_standby_mb", 100000000);
                           },
                           "~^[0-9]+ MB free now$",
                           "ok",
                           "~^Standby list emptied  \u00b7  [0-9]+ MB -> [0-9]+ MB free$",
                           "",
                           [](Bed& b) {
                               // The simulated PC counts the purges it was asked for. Exactly one
                               // shows that the action reached Windows and did not repeat itself;
                               // the session value below is the clock the later ticks measure
                               // from.
                               QCOMPARE(
                                   read_json(b.pc.file("liveboost.json")).value("standby_purges").toInt(), 1);
                               QVERIFY(b.session->value("standby_purged_at").toDouble() > 0);
                           },
                           "skipped",
                           "Nothing to undo: Windows refills the cache itself"};
    // With a threshold of 1 MB the free memory is above it and no purge is due. The step is
    // skipped, but like the other rows of this action it leaves an entry whose revert says there
    // is nothing to undo.
    t["standby above the threshold"] = {"sys_standby",
                                        [](Bed& b) {
                                            admin(b);
                                            b.settings.set("liveboost_standby_mb", 1);
                                        },
                                        "",
                                        "skipped",
                                        "~^[0-9]+ MB free, above the 1 MB threshold$",
                                        "",
                                        nullptr,
                                        "skipped",
                                        "Nothing to undo: Windows refills the cache itself"};
    t["standby without administrator rights"] = {
        "sys_standby",
        [](Bed& b) { b.settings.set("liveboost_standby_mb", 100000000); },
        "",
        "skipped",
        "Needs administrator rights",
        "",
        nullptr,
        "skipped",
        "Nothing to undo: Windows refills the cache itself"};
    t["standby purge refused"] = {
        "sys_standby",
        [](Bed& b) {
            admin(b);
            b.settings.set("liveboost_standby_mb", 100000000);
            QVERIFY(b.pc.edit([](QJsonObject& d) {
                // Set again beside the refusal, so the failure comes from Windows turning the
                // purge down and not from missing rights.
                d["admin"] = true;
                d["liveboost"] = QJsonObject{{"standby", "refuse"}};
            }));
        },
        "",
        "failed",
        "Windows refused to empty the standby list",
        "",
        [](Bed& b) { QVERIFY(b.session->value("standby_purged_at").isUndefined()); },
        "skipped",
        "Nothing to undo: Windows refills the cache itself"};
    t["QoS policy"] = {
        "net_qos",
        admin,
        "",
        "ok",
        "Game traffic marked DSCP 46",
        "Only helps if your router honours it.",
        [](Bed&) {
            const QString key = QosPolicy::key();
            // The policy is tied to the executable name, and the numbers are stored as text, with
            // -1 as the throttle rate. The count of eleven guards the rest: a value added or
            // dropped in the action shows up here.
            QCOMPARE(reg_text(RegHive::LocalMachine, key, "Application Name"), GAME_NAME);
            QCOMPARE(reg_text(RegHive::LocalMachine, key, "DSCP Value"), QString("46"));
            QCOMPARE(reg_text(RegHive::LocalMachine, key, "Throttle Rate"), QString("-1"));
            QCOMPARE(platform::reg_values(RegHive::LocalMachine, key.toStdString()).size(), size_t(11));
        },
        "ok",
        "QoS policy removed",
        true,
        [](Bed&) {
            // Asked for directly for the same reason as with the priority key: an empty policy key
            // left behind would not show in pc_state.
            QVERIFY(!platform::reg_key_exists(RegHive::LocalMachine, QosPolicy::key().toStdString()));
        }};
    t["QoS policy there before"] = {
        "net_qos",
        [](Bed& b) {
            admin(b);
            // A policy under the same key that belongs to someone else, with two values. The apply
            // overwrites it with its own set, and the revert must leave exactly these two again,
            // not merge them with what the session added.
            reg_set(RegHive::LocalMachine, QosPolicy::key(), "Application Name", RegValue::sz("other.exe"));
            reg_set(RegHive::LocalMachine, QosPolicy::key(), "DSCP Value", RegValue::sz("8"));
        },
        "Policy already there",
        "ok",
        "Game traffic marked DSCP 46",
        "*",
        [](Bed&) {
            QCOMPARE(reg_text(RegHive::LocalMachine, QosPolicy::key(), "DSCP Value"), QString("46"));
        },
        "ok",
        "The QoS policy that was there before is back",
        true,
        [](Bed&) {
            QCOMPARE(reg_text(RegHive::LocalMachine, QosPolicy::key(), "DSCP Value"), QString("8"));
            QCOMPARE(platform::reg_values(RegHive::LocalMachine, QosPolicy::key().toStdString()).size(),
                     size_t(2));
        }};
    t["QoS policy of an older journal that was there before"] = {
        "net_qos",
        [](Bed& b) {
            admin(b);
            reg_set(RegHive::LocalMachine, QosPolicy::key(), "DSCP Value", RegValue::sz("8"));
            // An entry that says a policy existed but not what it held. round_trip reverts the
            // first entry of the journal, which is this one, and with no old values to restore the
            // revert leaves the policy alone. The session's own DSCP value stays, so exact is
            // false.
            b.session->journal->record("net_qos", {{"key", QosPolicy::key()}, {"existed", true}});
        },
        "Policy already there",
        "ok",
        "Game traffic marked DSCP 46",
        "*",
        nullptr,
        "skipped",
        "A policy that was already there was left alone",
        false};
    t["QoS without administrator rights"] = {"net_qos", none, "", "skipped",
                                             "Needs administrator rights, so no policy was added"};
}

void TestLiveBoostKinds::round_trip_data() {
    QTest::addColumn<QString>("name");
    QStringList names = rows().keys();
    // Grouped by action in table order, then by name.
    QStringList order;
    // A QHash lists its keys in no dependable order. Sorting by the action's place in the table
    // and then by name gives the same run order each time and keeps an action's rows together in
    // the output.
    for (const Action* a : ACTIONS())
        order << a->id;
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const auto ia = order.indexOf(rows()[a].action), ib = order.indexOf(rows()[b].action);
        return ia != ib ? ia < ib : a < b;
    });
    for (const QString& n : names)
        QTest::newRow(qPrintable(n)) << n;
}

void TestLiveBoostKinds::round_trip() {
    QFETCH(QString, name);
    // Taken as a copy, so the row stays valid whatever happens to the table while its lambdas run.
    const Row row = rows().value(name);
    testing::TempMachine pc;
    Settings settings;
    // The plain starting point for power plans. It comes before the prep so that a row can write
    // its own file over it.
    set_power(pc, BALANCED, {BALANCED, HIGH, SAVER});
    Bed bed{pc, settings, game_of(GAME_EXE), nullptr, {}, 0};
    auto game = std::make_shared<testing::NamedProcess>(GAME_EXE);
    QVERIFY(game->running());
    bed.pid = game->pid();
    bed.game_proc = std::move(game);
    // The last argument marks this as the live session, in contrast to the two made with false:
    // the one that only looks and the one rebuilt from the journal.
    bed.session = std::make_shared<Session>(bed.game, &settings, run_on_ui, true);
    bed.session->journal = std::make_shared<Journal>(bed.game.label(), bed.game.exe_name);
    // Process id and creation time together identify the game, since Windows may give an id to
    // another process later. They are set before the prep so that a row can take either of them
    // away.
    bed.session->set_value("pid", bed.pid);
    bed.session->set_value("created", platform::process_usage(platform::Pid(bed.pid))->start_time);
    if (row.prep) row.prep(bed);
    // A QVERIFY that fails inside a prep leaves only that lambda. Without this the row would run
    // on with a PC that was not set up and fail again for reasons that mislead.
    if (QTest::currentTestFailed()) return;
    Action* action = BY_ID().value(row.action);
    QVERIFY(action);

    // Detect gets a session of its own with neither journal nor process id, so its line has to
    // come from the game and the PC alone. It is built after the prep and sees a path that the
    // prep cleared.
    Session looking(bed.session->game, &settings, run_on_ui, false);
    if (!row.detect.isEmpty()) {
        const QString seen = action->detect(looking);
        QVERIFY2(text_matches(row.detect, seen), qPrintable(seen));
    }
    // Taken after the prep, so what the row planted belongs to the state the revert must bring
    // back, and after detect, which leaves the apply and the revert as the only steps measured.
    const QString before = pc_state(pc);
    // A row may plant an entry of an older journal first; that one is put back.
    const qsizetype planted = bed.session->journal->entries().size();
    // The text is checked before the kind, because a wrong text fails with the actual words in the
    // message, which tell more than a kind that differs.
    const Step step = action->apply(*bed.session);
    QVERIFY2(text_matches(row.text, step.text), qPrintable(step.text));
    QCOMPARE(step.kind(), row.kind);
    if (row.detail != "*") QCOMPARE(step.detail, row.detail);
    if (row.changed) row.changed(bed);
    if (QTest::currentTestFailed()) return;

    // The revert works from what the journal on disk holds, with a session rebuilt from it.
    const QJsonArray changes = testing::read_obj(bed.session->journal->path()).value("changes").toArray();
    // The row expects no lasting change: the number of entries on disk is what it was before the
    // apply, and so is the PC. There is nothing to revert, so the test cleans up and ends here.
    if (row.revert_kind.isEmpty()) {
        QVERIFY2(changes.size() == planted, "nothing is journalled for a change that was not made");
        QCOMPARE(pc_state(pc), before);
        bed.session->journal->remove();
        return;
    }
    // Exactly one entry is added, whether the step succeeded or failed. Entry 0 is the oldest, so
    // it is the new one in ordinary rows and the planted one where a prep recorded something
    // first.
    QCOMPARE(changes.size(), planted + 1);
    QCOMPARE(changes.at(0).toObject().value("action").toString(), row.action);
    const auto recovered = rebuilt(*bed.session);
    // The record is taken from the file as it was read back, so everything a revert needs must
    // survive being written as JSON. A detail kept only in the session object would be missing
    // here.
    const Step back = action->revert(*recovered, changes.at(0).toObject().value("record").toObject());
    QVERIFY2(text_matches(row.revert_text, back.text), qPrintable(back.text + " / " + back.detail));
    QCOMPARE(back.kind(), row.revert_kind);
    if (row.exact) QCOMPARE(pc_state(pc), before);
    if (row.after) row.after(bed);
    bed.session->journal->remove();
    // The timer request is held for the whole test program, not for one PC, and would still be
    // held when the next row starts. Rows that have released it already are not disturbed by a
    // second release.
    program_timer().release(bed.session->serial);
}

// Each row is a record an action could read but must not act on, handed straight to its revert.
// Some name a foreign target outright, others look right at a glance and are wrong in one part
// only.
void TestLiveBoostKinds::tampered_records_change_nothing_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("record");
    QTest::newRow("priority of another key")
        << "cpu_priority"
        << QJsonObject{{"key", "SYSTEM\\CurrentControlSet\\Services\\WinDefend"},
                       {"before", QJsonObject{{"CpuPriorityClass", QJsonValue::Null}}}};
    // Begins with the expected key and ends in PerfOptions, so a check of just its start and end
    // would accept it. The ".." parts in the middle lead out of it, and the path as a whole has to
    // be refused.
    QTest::newRow("priority climbing out of the game's key")
        << "cpu_priority"
        << QJsonObject{{"key", IFEO + "\\..\\..\\Run\\PerfOptions"}, {"before", QJsonObject{}}};
    // Stays within the session's own game.exe, yet ends in another subkey than PerfOptions. The
    // game's name in the path is not enough on its own.
    QTest::newRow("priority of a program's debugger key")
        << "cpu_priority" << QJsonObject{{"key", IFEO + "\\game.exe\\Debugger"}, {"before", QJsonObject{}}};
    // The target carries created set to true, which on a genuine record tells the revert to delete
    // that plan. Here it is the user's own plan, so acting on it would remove something the
    // session never made.
    QTest::newRow("a plan that was never made deleted")
        << "power_plan"
        << QJsonObject{
               {"plan", BALANCED}, {"target", "11111111-2222-3333-4444-555555555555"}, {"created", true}};
    QTest::newRow("a plan that is no GUID") << "power_plan" << QJsonObject{{"plan", "scheme_max"}};
    QTest::newRow("another service") << "bg_pause"
                                     << QJsonObject{
                                            {"services", QJsonArray{QJsonObject{{"name", "WinDefend"},
                                                                                {"start", "disabled"},
                                                                                {"status", "stopped"}}}}};
    // The service is one of the action's own, and only the dependent is foreign. WinDefend does
    // not depend on WSearch, so the list of dependents has to be checked as well as the service.
    QTest::newRow("a dependent that is none")
        << "bg_pause"
        << QJsonObject{{"services", QJsonArray{QJsonObject{{"name", "WSearch"},
                                                           {"start", "automatic"},
                                                           {"status", "running"},
                                                           {"dependents", QJsonArray{"WinDefend"}}}}}};
    QTest::newRow("another program as OneDrive")
        << "bg_pause"
        << QJsonObject{{"services", QJsonArray{}},
                       {"onedrive", QJsonArray{"C:\\Windows\\System32\\cmd.exe"}}};
    // The label is a known suite's but the program is the command prompt. What gets started has to
    // be judged by its path, not by the name the record gives it.
    QTest::newRow("another program relaunched")
        << "bg_close"
        << QJsonObject{{"relaunch", QJsonArray{QJsonObject{{"exe", "C:\\Windows\\System32\\cmd.exe"},
                                                           {"args", QJsonArray{"/c", "calc"}},
                                                           {"what", "iCUE (Corsair)"}}}}};
    // The file name merely begins like a known program's, and the label belongs to a different
    // suite. Comparing only the start of the name would let it through.
    QTest::newRow("a suite's name on another program")
        << "bg_close"
        << QJsonObject{{"relaunch", QJsonArray{QJsonObject{{"exe", "C:\\Tools\\iCUE-but-not.exe"},
                                                           {"args", QJsonArray{}},
                                                           {"what", "Razer Synapse"}}}}};
    QTest::newRow("a process resumed for a suite never paused")
        << "bg_close"
        << QJsonObject{
               {"suspended", QJsonArray{QJsonObject{{"pid", 1}, {"created", 0}, {"what", "Anything"}}}}};
    QTest::newRow("another accessibility key")
        << "input_sticky" << QJsonObject{{"before", QJsonObject{{"Software\\Elsewhere", "1"}}}};
    // With existed set to false the revert would remove the policy's key. The key named is someone
    // else's policy, which the test puts in place so that its loss would be seen.
    QTest::newRow("another QoS policy")
        << "net_qos"
        << QJsonObject{{"key", "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Other"}, {"existed", false}};
    // The value exists in the graphics key but its name is no program's path. A null for the
    // earlier state asks for removal, so accepting the record would delete it.
    QTest::newRow("a graphics value that is no program")
        << "sys_gpu" << QJsonObject{{"exe", "Default"}, {"before", QJsonValue::Null}};
    QTest::newRow("throttling of no program") << "cpu_throttle" << QJsonObject{{"exe", "..\\x"}};
    QTest::newRow("priority of another program")
        << "cpu_priority"
        << QJsonObject{{"key", IFEO + "\\Other.exe\\PerfOptions"},
                       {"before", QJsonObject{{"CpuPriorityClass", 1}}}};
    QTest::newRow("throttling of another program")
        << "cpu_throttle" << QJsonObject{{"exe", "C:\\Other\\Other.exe"}};
    QTest::newRow("graphics preference of another program")
        << "sys_gpu" << QJsonObject{{"exe", "C:\\Other\\Other.exe"}, {"before", "GpuPreference=1;"}};
    QTest::newRow("the floor of a plan never switched to")
        << "power_plan"
        << QJsonObject{{"plan", SAVER},
                       {"target", "11111111-2222-3333-4444-555555555555"},
                       {"park", 0},
                       {"created", false}};
    // The target is the plan the action really uses, so only the number is wrong. A floor is a
    // percentage of the cores, and 4000 lies outside 0 to 100.
    QTest::newRow("a floor that is no share of the cores")
        << "power_plan" << QJsonObject{{"plan", SAVER}, {"target", HIGH}, {"park", 4000}, {"created", false}};
    // The right file name with the right label, in the user's download folder. The file does
    // exist, so only its place outside the install folder gives a reason to refuse it.
    QTest::newRow("a suite's program relaunched from outside its install folder")
        << "bg_close"
        << QJsonObject{{"relaunch", QJsonArray{QJsonObject{{"exe", "C:\\Users\\Player\\Downloads\\iCUE.exe"},
                                                           {"args", QJsonArray{}},
                                                           {"what", "iCUE (Corsair)"}}}}};
}

void TestLiveBoostKinds::tampered_records_change_nothing() {
    QFETCH(QString, action);
    QFETCH(QJsonObject, record);
    testing::TempMachine pc;
    set_power(pc, BALANCED, {BALANCED, HIGH, "11111111-2222-3333-4444-555555555555"});
    // Sets up the things the records name. Each needs to be there before the state is taken,
    // because a wrong deletion or overwrite can show only where something exists to lose.
    reg_set(RegHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\WinDefend", "Start",
            RegValue::dword(2));
    reg_set(RegHive::LocalMachine, "SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Other", "DSCP Value",
            RegValue::sz("8"));
    reg_set(RegHive::CurrentUser, "Software\\Elsewhere", "Flags", RegValue::sz("7"));
    reg_set(RegHive::CurrentUser, GPU_PREF, "Default", RegValue::sz("x"));
    reg_set(RegHive::CurrentUser, GPU_PREF, "C:\\Other\\Other.exe", RegValue::sz("GpuPreference=2;"));
    reg_set(RegHive::LocalMachine, IFEO + "\\Other.exe\\PerfOptions", "CpuPriorityClass", RegValue::dword(3));
    touch_file("C:\\Users\\Player\\Downloads\\iCUE.exe");
    const QString before = pc_state(pc);
    Game g;
    // Like a session after a restart, it knows a name and an executable and has no path and no
    // journal. Records for game.exe could therefore pass the name check, while those for Other.exe
    // cannot.
    g.name = "Game";
    g.exe_name = "game.exe";
    g.source = "recovered";
    Session s(g, nullptr, run_on_ui, false);
    const Step step = BY_ID().value(action)->revert(s, record);
    // Every row expects the same failed step with the same text. A record that is refused has to
    // be told apart from one that was tried and did not work, which would carry a text of the
    // action's own.
    QCOMPARE(step.kind(), QString("failed"));
    QCOMPARE(step.text,
             QString("The journal names something this action never changes, so nothing was put back"));
    QCOMPARE(pc_state(pc), before);
    QVERIFY(plan_exists("11111111-2222-3333-4444-555555555555"));
}

// Journals this user's own programs could have written (the owner check lets them through), each
// with a change of the session's own game beside an entry that names something outside the
// session. The start-up put-back puts back the game's change, touches nothing else of the PC,
// counts the other as failed and keeps it in the journal, marked tried.
void TestLiveBoostKinds::planted_journals_change_nothing_outside_their_session_data() {
    // The rows resemble those for single records but travel through a whole journal file and the
    // start-up put-back. The third column is empty except where the entry claims to belong to
    // another user.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("sid"); // the entry's own user, when it names one
    const QString plan = "11111111-2222-3333-4444-555555555555";
    QTest::newRow("a system process's priority")
        << "cpu_priority"
        << QJsonObject{{"key", IFEO + "\\lsass.exe\\PerfOptions"},
                       {"before", QJsonObject{{"CpuPriorityClass", 1}}}}
        << "";
    QTest::newRow("another program's priority")
        << "cpu_priority"
        << QJsonObject{{"key", IFEO + "\\Other.exe\\PerfOptions"},
                       {"before", QJsonObject{{"CpuPriorityClass", 1}}}}
        << "";
    QTest::newRow("another program's graphics preference")
        << "sys_gpu" << QJsonObject{{"exe", "C:\\Other\\Other.exe"}, {"before", QJsonValue::Null}} << "";
    // The executable name is the session's own and only the folder differs. The name alone would
    // match, so the path the journal holds for its game has to decide.
    QTest::newRow("the game's name on another folder's graphics preference")
        << "sys_gpu" << QJsonObject{{"exe", "C:\\Other\\" + GAME_NAME}, {"before", QJsonValue::Null}} << "";
    QTest::newRow("another program's throttling")
        << "cpu_throttle" << QJsonObject{{"exe", "C:\\Other\\Other.exe"}} << "";
    QTest::newRow("a plan the session never created, deleted")
        << "power_plan" << QJsonObject{{"plan", BALANCED}, {"target", plan}, {"created", true}} << "";
    QTest::newRow("the core-parking floor of a plan the session never used")
        << "power_plan" << QJsonObject{{"plan", SAVER}, {"target", plan}, {"park", 0}, {"created", false}}
        << "";
    QTest::newRow("a service outside the action's list")
        << "bg_pause"
        << QJsonObject{{"services",
                        QJsonArray{QJsonObject{
                            {"name", "WinDefend"}, {"start", "disabled"}, {"status", "stopped"}}}}}
        << "";
    QTest::newRow("a relaunch outside the suite's install folder")
        << "bg_close"
        << QJsonObject{{"relaunch", QJsonArray{QJsonObject{{"exe", "C:\\Users\\Player\\Downloads\\iCUE.exe"},
                                                           {"args", QJsonArray{}},
                                                           {"what", "iCUE (Corsair)"}}}}}
        << "";
    // The record itself is ordinary for this action. What is wrong is the user it names: following
    // it would write the value into another account's part of the registry.
    QTest::newRow("another user's hive") << "sys_dnd" << QJsonObject{{"before", 1}} << "S-1-5-21-1-2-3-1002";
}

void TestLiveBoostKinds::planted_journals_change_nothing_outside_their_session() {
    QFETCH(QString, action);
    QFETCH(QJsonObject, record);
    QFETCH(QString, sid);
    testing::TempMachine pc;
    // With rights granted, a change that does not happen was refused because of what it names and
    // not because Windows would not have allowed it.
    QVERIFY(pc.edit([](QJsonObject& d) { d["admin"] = true; }));
    const QString plan = "11111111-2222-3333-4444-555555555555";
    // Each planted entry needs something real to damage. The throttling setting of the other
    // program is there so that undoing it would be noticed, and the extra plan so that it could be
    // deleted.
    set_power(pc, HIGH, {BALANCED, HIGH, SAVER, plan},
              {{"throttling", QJsonObject{{"c:\\other\\other.exe", "disable"}}}});
    // What each planted entry names is there to be harmed.
    reg_set(RegHive::LocalMachine, IFEO + "\\lsass.exe\\PerfOptions", "CpuPriorityClass", RegValue::dword(3));
    reg_set(RegHive::LocalMachine, IFEO + "\\Other.exe\\PerfOptions", "CpuPriorityClass", RegValue::dword(3));
    reg_set(RegHive::CurrentUser, GPU_PREF, "C:\\Other\\Other.exe", RegValue::sz("GpuPreference=2;"));
    reg_set(RegHive::CurrentUser, GPU_PREF, "C:\\Other\\" + GAME_NAME, RegValue::sz("GpuPreference=1;"));
    reg_set(RegHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\WinDefend", "Start",
            RegValue::dword(2));
    touch_file("C:\\Users\\Player\\Downloads\\iCUE.exe");
    // The other user's value starts at 0 and the planted record would set it to 1, so following
    // the entry would change the state compared at the end.
    reg_set(RegHive::Users, "S-1-5-21-1-2-3-1002\\" + NOTIFICATIONS, "ToastEnabled", RegValue::dword(0));
    // Taken before the session's own two changes are made. The comparison at the end therefore
    // proves two things at once: those two were undone, and the planted entry altered nothing.
    const QString before = pc_state(pc);

    // The session's own changes, as its actions made them: the game's graphics preference and
    // notifications held back, with the planted entry between them.
    reg_set(RegHive::CurrentUser, GPU_PREF, GAME_EXE, RegValue::sz("GpuPreference=2;"));
    reg_set(RegHive::CurrentUser, NOTIFICATIONS, "ToastEnabled", RegValue::dword(0));
    // The folder for the journals has to exist before one can be written into it by hand.
    QVERIFY(make_root());
    const QString path = path_join(ROOT(), "session_2026-01-01_000000_1_1.json");
    QJsonObject planted{{"action", action}, {"record", record}, {"at", 2.0}};
    // The entry gets a user of its own only when the row names one. Without it the entry has just
    // the journal's user to go by.
    if (!sid.isEmpty()) planted.insert("sid", sid);
    // A journal as the program would have left it after being killed: "ended" is null, which marks
    // it as unfinished. The planted entry sits between two genuine ones, so a put-back that
    // stopped at the first refusal would leave one of them undone.
    const QJsonObject journal{
        {"started", 1.0},
        {"game", "Kinds"},
        {"exe", GAME_NAME},
        {"path", GAME_EXE},
        {"pid", 1},
        {"sid", user_sid()},
        {"changes",
         QJsonArray{QJsonObject{{"action", "sys_gpu"},
                                {"record", QJsonObject{{"exe", GAME_EXE}, {"before", QJsonValue::Null}}},
                                {"at", 1.0}},
                    planted,
                    QJsonObject{{"action", "sys_dnd"},
                                {"record", QJsonObject{{"before", QJsonValue::Null}}},
                                {"at", 3.0}}}},
        {"ended", QJsonValue::Null}};
    QVERIFY(write_journal(path, journal));
    QVERIFY(platform::set_file_owner(path.toStdString(), platform::current_user_sid()));
    // Makes sure the journal is accepted at all. If the file were passed over, the PC would stay
    // unharmed for the wrong reason and the later checks would mean little.
    QCOMPARE(unfinished_sessions().size(), 1);

    Settings settings;
    // Building the controller is enough to run the put-back; no further call is made. The text it
    // leaves in recovered is what the user is told: two changes undone, one not.
    LiveBoost lb(settings); // start-up recovery
    QCOMPARE(lb.recovered,
             QString("Put back 2 change(s) from a session that didn't end cleanly; 1 could not be "
                     "put back"));
    QCOMPARE(pc_state(pc), before);
    // Nothing was started from the planted program.
    for (const auto& p : platform::list_processes())
        QVERIFY(QString::fromStdString(p.path).compare(host_path("C:\\Users\\Player\\Downloads\\iCUE.exe"),
                                                       Qt::CaseInsensitive) != 0);
    QVERIFY(plan_exists(plan));
    // What could not be put back stays, marked tried, for the Recovery page.
    const QList<UnfinishedSession> left = unfinished_sessions();
    // The file is kept, but the two entries that were put back are gone from it. Only the refused
    // one remains, so a later attempt does not undo finished changes a second time.
    QCOMPARE(left.size(), 1);
    QVERIFY(is_tried(left.first().journal));
    QStringList kept;
    for (const QJsonValue& e : left.first().journal.value("changes").toArray())
        kept << e.toObject().value("action").toString();
    QCOMPARE(kept, QStringList{action});
    QVERIFY(remove_path(path));
}

void TestLiveBoostKinds::pick_cpu_sets_data() {
    QTest::addColumn<QJsonArray>("sets");
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<QString>("reason");
    QTest::newRow("none") << QJsonArray() << QList<quint32>() << "Windows did not describe the CPU";
    QTest::newRow("four cores") << six_cores(4) << QList<quint32>()
                                << "Too few cores to leave one to Windows";
    // Sixteen processors, ids 256 to 271. Without core 0 that leaves seven cores, and the lower id
    // of each is 258 to 270 in steps of two.
    QTest::newRow("eight cores, two threads each")
        << six_cores(8) << QList<quint32>{258, 260, 262, 264, 266, 268, 270} << "";
    QTest::newRow("two core complexes")
        << six_cores(8, 2) << QList<quint32>()
        << "This CPU has two core complexes, so Zelto leaves the choice to Windows";
    // The higher "eff" marks the faster class. The efficient cores also have a cache of their own,
    // which must not be taken for a second core complex: only the caches within the fastest class
    // count.
    QJsonArray hybrid;
    // Six fast cores with two threads each, then eight efficient cores of one thread.
    for (int lp = 0; lp < 12; ++lp)
        hybrid.append(QJsonObject{{"id", 256 + lp}, {"lp", lp}, {"core", lp / 2}, {"llc", 0}, {"eff", 1}});
    for (int i = 0; i < 8; ++i)
        hybrid.append(QJsonObject{{"id", 268 + i}, {"lp", 12 + i}, {"core", 6 + i}, {"llc", 1}, {"eff", 0}});
    // Ids 268 to 275, the efficient cores, are left out entirely, and core 0 of the fast class is
    // left to Windows, so five of fourteen cores remain.
    QTest::newRow("hybrid: only the fastest class")
        << hybrid << QList<quint32>{258, 260, 262, 264, 266} << "";
    // Only the very last processor is moved to another group. A single one outside group 0 is
    // enough to give up on the whole choice instead of picking from the rest.
    QJsonArray group = six_cores(8);
    QJsonObject far = group.last().toObject();
    far["group"] = 1;
    group.replace(group.size() - 1, far);
    QTest::newRow("a set outside group 0") << group << QList<quint32>() << "More than 64 logical processors";
    // The list runs from processor 11 down to 0, so id 259 comes before 258. The expected result
    // still names 258 for that core and lists the ids in ascending order.
    QJsonArray shuffled;
    // Windows' order need not be the processors' order: the lower processor of each core wins.
    for (int lp = 11; lp >= 0; --lp)
        shuffled.append(QJsonObject{{"id", 256 + lp}, {"lp", lp}, {"core", lp / 2}, {"llc", 0}, {"eff", 0}});
    QTest::newRow("sets in another order") << shuffled << QList<quint32>{258, 260, 262, 264, 266} << "";
}

void TestLiveBoostKinds::pick_cpu_sets() {
    QFETCH(QJsonArray, sets);
    QFETCH(QList<quint32>, ids);
    QFETCH(QString, reason);
    QList<platform::CpuSet> list;
    // Turns the rows' JSON into the structure the function takes. A field a row leaves out reads
    // as 0, which is how the hybrid and shuffled rows end up in group 0 without saying so.
    for (const QJsonValue& v : sets) {
        const QJsonObject o = v.toObject();
        platform::CpuSet s;
        s.id = quint32(o.value("id").toInt());
        s.group = quint16(o.value("group").toInt());
        s.lp = quint8(o.value("lp").toInt());
        s.core = quint8(o.value("core").toInt());
        s.llc = quint8(o.value("llc").toInt());
        s.eff = quint8(o.value("eff").toInt());
        list << s;
    }
    // The namespace has to be written out: inside this member function the bare name finds the
    // test slot of the same name, which hides the function under test.
    const auto picked = zelto::pick_cpu_sets(list);
    QCOMPARE(picked.first, ids);
    QCOMPARE(picked.second, reason);
}

void TestLiveBoostKinds::riot_games_never_get_core_sets() {
    testing::TempMachine pc;
    QVERIFY(pc.edit([](QJsonObject& d) { d["cpu_sets"] = six_cores(); }));
    // Armed for another game, the process that started is a Riot game's: its cores are left alone.
    const QString riot = QStringLiteral("C:\\Riot Games\\VALORANT\\live\\VALORANT-%1.exe")
                             .arg(QCoreApplication::applicationPid());
    // Two ways for the same kind of process to turn up: the armed game itself is from that
    // publisher, or another game was armed and the process found is one of theirs. The second
    // shows that the running process is judged, not just the armed game.
    for (const auto& [armed, exe] :
         {std::pair{game_of(riot, "riot"), riot}, std::pair{game_of(GAME_EXE), riot}}) {
        testing::NamedProcess proc(exe);
        Session s(armed, nullptr, run_on_ui, true);
        s.journal = std::make_shared<Journal>("Game", armed.exe_name);
        s.set_value("pid", proc.pid());
        const Step step = BY_ID().value("cpu_sets")->apply(s);
        QCOMPARE(step.kind(), QString("skipped"));
        QCOMPARE(
            step.text,
            QString("Never used with Riot games: their anti-cheat watches anything that opens the game"));
        // The refusal comes before any change, so there is no entry to put back later, and the
        // process still has no core set.
        QVERIFY(s.journal->entries().isEmpty());
        auto p = platform::CpuSetProcess::open(platform::Pid(proc.pid()), true);
        QVERIFY(p && p->get()->empty());
        s.journal->remove();
    }
}

void TestLiveBoostKinds::busy_programs_data() {
    using Sample = QList<QPair<QString, double>>;
    QTest::addColumn<Sample>("sample");
    QTest::addColumn<Sample>("busy");
    // Samples name processes without the ending, so the last four characters, ".exe", are cut from
    // the game's name. At 90 it would lead the list if it were not left out.
    QTest::newRow("the game itself is never named")
        << Sample{{GAME_NAME.chopped(4), 90}, {"chrome", 38}} << Sample{{"chrome", 38}};
    // Neither 15 reaches the threshold alone; summed under one name they make 30 and count. The
    // other value shows the rounding: 27.04 is reported as 27.
    QTest::newRow("processes of one name are summed")
        << Sample{{"chrome", 15}, {"Code", 27.04}, {"chrome", 15}} << Sample{{"chrome", 30}, {"Code", 27}};
    // 24.99 would round to 25, yet it is not named. The comparison therefore has to happen on the
    // exact total, before any rounding for display.
    QTest::newRow("exactly the threshold counts")
        << Sample{{"tool", 25.0}, {"idle", 24.99}} << Sample{{"tool", 25}};
    QTest::newRow("known programs are left out")
        << Sample{{"obs64", 80}, {"MsMpEng", 70}, {"iCUE", 60}, {"lghub_agent", 50}, {"chrome", 40}}
        << Sample{{"chrome", 40}};
    // The larger total comes first, and the two at 30 stay in the order of the sample, b before a.
    // Sorting equal totals by name would swap them.
    QTest::newRow("equal totals keep their order")
        << Sample{{"b", 30}, {"a", 30}, {"c", 31}} << Sample{{"c", 31}, {"b", 30}, {"a", 30}};
}

void TestLiveBoostKinds::busy_programs() {
    using Sample = QList<QPair<QString, double>>;
    QFETCH(Sample, sample);
    QFETCH(Sample, busy);
    // The sample is handed in, so the result depends on the row alone and not on what the machine
    // running the test is busy with.
    QCOMPARE(heavy_unknown(GAME_EXE, 0, sample), busy);
}

void TestLiveBoostKinds::overlays_named_once() {
    const auto found =
        overlays(QHash<QString, int>{{"discordhookhelper64", 1}, {"discordhookhelper", 2}, {"gamebar", 1}});
    QStringList names;
    for (const Overlay& o : found)
        names << o.name;
    // Two helper processes belong to one overlay and three processes run in all, yet the user is
    // shown two names. Counting processes instead of overlays would list the first one twice.
    QCOMPARE(names, (QStringList{"Discord overlay", "Xbox Game Bar"}));
    QVERIFY(overlays(QHash<QString, int>{}).isEmpty());
}

void TestLiveBoostKinds::service_texts_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("flag");
    QTest::newRow("automatic") << "automatic"
                               << "auto";
    QTest::newRow("delayed") << "delayed-auto"
                             << "delayed-auto";
    // The word "automatic" is contained in this text too, so the delayed form has to be recognised
    // first. A start type that is not known falls back to manual, as the last row shows.
    QTest::newRow("automatic (delayed)") << "automatic (delayed)"
                                         << "delayed-auto";
    QTest::newRow("manual") << "manual"
                            << "demand";
    QTest::newRow("disabled") << "disabled"
                              << "disabled";
    QTest::newRow("another word") << "boot"
                                  << "demand";
}

void TestLiveBoostKinds::service_texts() {
    QFETCH(QString, start);
    QFETCH(QString, flag);
    QCOMPARE(PauseServices::start_flag(start), flag);
    // The tool's answer opens with a header line and blank lines; only the sentence meant for
    // people is kept. An answer of nothing but white space still yields a reason, and a long one
    // is cut to 120 characters.
    QCOMPARE(PauseServices::why("\r\n[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n\r\n"),
             QString("Access is denied."));
    QCOMPARE(PauseServices::why(" \r\n\r\n"), QString("no reason given"));
    QCOMPARE(PauseServices::why(QString(200, 'x')).size(), 120);
}

void TestLiveBoostKinds::one_timer_request_for_the_program() {
    testing::TempMachine pc;
    Session a(game_of(GAME_EXE), nullptr, run_on_ui, true);
    a.journal = std::make_shared<Journal>("Game", GAME_NAME);
    Action* timer = BY_ID().value("timer");
    QCOMPARE(timer->apply(a).kind(), QString("ok"));
    // Applying twice and reverting once must leave nothing held. A request counted per call would
    // still be held after the single revert below.
    QCOMPARE(timer->apply(a).kind(), QString("ok"));
    QVERIFY(program_timer().held());
    // Here the session that made the request reverts it, so it really is released, even with an
    // empty record. This is the counterpart to the timer row, where a rebuilt session may not
    // release it.
    timer->revert(a, {});
    QVERIFY(!program_timer().held());
    // After a crash nothing is held: the revert only measures.
    QVERIFY(timer->revert(*rebuilt(a), {{"before", 1.0}})
                .text.startsWith("Timer back to Windows' own resolution ("));
    QVERIFY(!program_timer().held());
    a.journal->remove();
}

void TestLiveBoostKinds::standby_purge_at_most_once_a_minute() {
    testing::TempMachine pc;
    QVERIFY(pc.edit([](QJsonObject& d) {
        d["admin"] = true;
        // The purge is refused at first so that a failed attempt is tested too: it has to start
        // the minute just as a successful one does, or every tick would try again and report the
        // same failure.
        d["liveboost"] = QJsonObject{{"standby", "refuse"}};
    }));
    Settings settings;
    settings.set("liveboost_standby_mb", 100000000);
    Session s(game_of(GAME_EXE), &settings, run_on_ui, true);
    Action* standby = BY_ID().value("sys_standby");
    // The first tick tries at once; every tick within the minute after it says nothing.
    const auto first = standby->tick(s);
    QVERIFY(first);
    QCOMPARE(first->text, QString("Windows refused to empty the standby list"));
    // Five ticks in a row stay silent although memory is still low and the last attempt failed.
    // Only the clock holds them back.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!standby->tick(s));
    // Moves the clock back by one full interval instead of waiting for it, which makes the next
    // purge due at once.
    s.set_value("standby_purged_at", s.value("standby_purged_at").toDouble() - PURGE_EVERY_S);
    QVERIFY(pc.edit([](QJsonObject& d) { d.remove("liveboost"); }));
    const auto again = standby->tick(s);
    QVERIFY(again);
    QVERIFY2(again->text.startsWith("Standby list emptied again  \u00b7  "), qPrintable(again->text));
    // Free memory at the threshold is not low.
    settings.set("liveboost_standby_mb", int(free_ram_mb() / 2));
    // The threshold is now half of what is free; with 8000 MB free it would be 4000. Setting the
    // clock to 0 makes a purge due by time, so the silence that follows can come only from there
    // being enough memory.
    s.set_value("standby_purged_at", 0);
    QVERIFY(!standby->tick(s));
}

void TestLiveBoostKinds::busy_sample_once_per_session() {
    testing::TempMachine pc;
    Session s(game_of(GAME_EXE), nullptr, run_on_ui, true);
    s.journal = std::make_shared<Journal>("Game", GAME_NAME);
    Action* look = BY_ID().value("sys_look");
    QCOMPARE(look->apply(s).kind(), QString("ok"));
    QVERIFY(s.value("look_at").toDouble() > 0);
    // A tick before its time must leave the due time in place. If it were cleared here, the sample
    // would never be taken.
    QVERIFY(!look->tick(s)); // not due yet
    QVERIFY(s.value("look_at").toDouble() > 0);
    // A moment long past, so the sample is due at once and the test need not wait for it.
    s.set_value("look_at", 1.0); // due
    look->tick(s);
    // The due time becomes null once the sample is taken, which is what keeps a later tick from
    // taking another. Whether that tick reports anything depends on the machine's load, so its
    // result is not checked.
    QVERIFY(s.value("look_at").isNull());
    QVERIFY(!look->tick(s)); // taken once
    s.journal->remove();
}

// A session of every kind journalled by a program killed in its middle: the next start puts back
// every change through its action.
void TestLiveBoostKinds::the_controller_puts_every_kind_back_after_a_crash() {
    testing::TempMachine pc;
    QVERIFY(pc.edit([](QJsonObject& d) {
        d["admin"] = true;
        // Rights, enough cores and, further down, a high memory threshold are set up so that as
        // many actions as possible really apply. Each one that was skipped would leave its
        // put-back untested.
        d["cpu_sets"] = six_cores();
    }));
    set_power(pc, BALANCED, {BALANCED, HIGH, SAVER});
    Settings settings;
    settings.set("liveboost_standby_mb", 100000000);
    // The state before anything was applied, against which the PC is compared once the put-back
    // has run.
    const QString before = pc_state(pc);
    testing::NamedProcess game(GAME_EXE);
    Session s(game_of(GAME_EXE), &settings, run_on_ui, true);
    s.journal = std::make_shared<Journal>("Kinds", GAME_NAME);
    s.set_value("pid", game.pid());
    s.set_value("created", platform::process_usage(platform::Pid(game.pid()))->start_time);
    QStringList applied;
    // Applies the whole table in its own order to one session, so one journal collects entries of
    // many kinds. The lower bound of 12 allows for actions with nothing to do on this PC, such as
    // pausing suites when none is running.
    for (Action* a : ACTIONS()) {
        const Step step = a->apply(s);
        if (step.kind() == "ok") applied << a->id;
    }
    QVERIFY2(applied.size() >= 12, qPrintable(applied.join(", ")));
    // Shows that something did change. Without it the comparison at the end would also pass if no
    // action had done anything.
    QVERIFY(pc_state(pc) != before);
    // What the program held dies with it.
    QVERIFY(remove_winkey_hook_of(s));
    program_timer().release(s.serial);
    // The put-back works from the journals found on disk and does not use the session above. The
    // game is still running, so its core set has to be cleared for real, which the last lines
    // check.
    const auto [done, failed] = put_back_sessions(unfinished_sessions(), ACTIONS());
    QCOMPARE(failed, 0);
    QVERIFY2(done >= 11, qPrintable(QString::number(done)));
    // A journal whose changes were all put back must not be offered again at the next start.
    QVERIFY(unfinished_sessions().isEmpty());
    QCOMPARE(pc_state(pc), before);
    auto p = platform::CpuSetProcess::open(platform::Pid(game.pid()), true);
    QVERIFY(p && p->get()->empty());
}

// The controller with the real table: the chosen actions' rows on the timeline as the game
// starts (a refusal a failed row with its own text), the ticks, and the put-back when the game
// closes.
void TestLiveBoostKinds::a_session_with_the_real_actions() {
    testing::TempMachine pc;
    // No administrator rights are given and the hook is refused, so the five chosen actions cover
    // the three outcomes: applied, skipped and failed.
    QVERIFY(pc.edit([](QJsonObject& d) { d["liveboost"] = QJsonObject{{"hook", "refuse"}}; }));
    set_power(pc, BALANCED, {BALANCED, HIGH, SAVER});
    Settings settings;
    const QString before = pc_state(pc);
    LiveBoost lb(settings);
    const QStringList chosen{"cpu_priority", "input_winkey", "sys_dnd", "power_plan", "net_qos"};
    // Sets every action on or off explicitly, so the outcome does not depend on which ones the
    // settings turn on by default.
    for (const Action* a : ACTIONS())
        lb.set_action(a->id, chosen.contains(a->id));
    const Game game = game_of(GAME_EXE);
    // Arming comes before the game is started, as in normal use: the controller has to notice the
    // process by itself.
    QVERIFY(lb.arm(game));
    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE);
    // Finding the process and applying the actions happen while the event loop runs, so both are
    // waited for. The state can turn active before every step is listed, hence the second wait for
    // all five.
    QTRY_COMPARE_WITH_TIMEOUT(lb.snapshot().value("state").toString(), ACTIVE, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(lb.snapshot().value("steps").toArray().size(), 5, 15000);
    // This local list hides the function rows() for the rest of the test. Each line joins action,
    // kind and text, so one comparison covers order, outcome and wording.
    QStringList rows;
    for (const QJsonValue& v : lb.snapshot().value("steps").toArray())
        rows << v.toObject().value("action").toString() + " " + v.toObject().value("kind").toString() + ": " +
                    v.toObject().value("text").toString();
    // The steps follow the order of the action table, not of the chosen list, where the Windows
    // key comes second and the power plan fourth. A step that is skipped or fails does not stop
    // the ones after it.
    QCOMPARE(rows,
             (QStringList{"cpu_priority skipped: Needs administrator rights, so the priority was left alone",
                          "power_plan ok: Power plan at full power, cores unparked",
                          "input_winkey failed: Windows refused the keyboard hook",
                          "sys_dnd ok: Notifications off for the session",
                          "net_qos skipped: Needs administrator rights, so no policy was added"}));
    QCOMPARE(active_plan(), HIGH);
    QCOMPARE(reg_text(RegHive::CurrentUser, NOTIFICATIONS, "ToastEnabled"), QString("0"));

    // Dropping the process is all that tells the controller the session is over. It goes back to
    // being armed, not off, so the same game would be picked up again.
    fake.reset(); // the game closes
    QTRY_COMPARE_WITH_TIMEOUT(lb.snapshot().value("state").toString(), ARMED, 15000);
    QStringList back;
    const QJsonArray all = lb.snapshot().value("steps").toArray();
    // The first five steps are the ones from the start that were checked above; what follows
    // belongs to the put-back.
    for (qsizetype i = 5; i < all.size(); ++i)
        back << all.at(i).toObject().value("action").toString() + " " +
                    all.at(i).toObject().value("text").toString();
    // Newest change first; then the armed-time action of the next session.
    QCOMPARE(back.mid(0, 2),
             (QStringList{"sys_dnd Notifications back on", "power_plan Your own power plan is back"}));
    QCOMPARE(pc_state(pc), before);
    // Ends the armed state once the PC was compared, so the controller is no longer waiting for a
    // game when it is destroyed.
    lb.disarm();
}

// Supplies main(), which creates the application object and runs the class. A class with Q_OBJECT
// in a source file also needs the generated .moc file included below it, or its meta-object would
// be missing when the program is linked.
QTEST_MAIN(TestLiveBoostKinds)
#include "tst_liveboost_kinds.moc"
