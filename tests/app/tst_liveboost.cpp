// The Live Boost controller driven through its own interface against real processes: arming for a
// game of the simulated PC's library, the fake game starting and ending under the game's own
// executable name, the journal written before every change, the ticks, the put-back, the report
// and the history line; disarming, re-arming, both ways of watching, and a program killed at each
// point of a session (a copy of this test program, killed for real) put back at the next start.
#include "app/config.h"
#include "app/games.h"
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/liveboost_cpu.h"
#include "app/liveboost_journal.h"
#include "app/shared.h"
#include "platform/process.h"
#include "platform/procstat.h"
#include "platform/registry.h"
#include "platform/tuning.h"
#include "testlib/named_process.h"
#include "testlib/testlib.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <csignal>
#include <memory>
#include <signal.h>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;

namespace {

const QString KEY = "Software\\ZeltoLiveBoostTest";
// The fixture PC's Terraria under a name of this test program's own: processes are the machine's,
// and other test programs running at the same time must not be taken for this one's game.
// (A killed copy of this program gets its parent's name in ZELTO_TEST_GAME.)
const QString GAME_NAME = qEnvironmentVariableIsSet("ZELTO_TEST_GAME")
                              ? qEnvironmentVariable("ZELTO_TEST_GAME")
                              : QStringLiteral("Terraria-%1.exe").arg(QCoreApplication::applicationPid());
const QString GAME_EXE = "D:\\Games\\Terraria\\" + GAME_NAME;

// What the controller sent, as it sends it. Its signals go out from its worker threads too, and
// QSignalSpy's list is not guarded against being added to there while the test reads it.
class Sent : public QObject {
public:
    template <typename Signal> Sent(LiveBoost* lb, Signal signal) {
        connect(
            lb, signal, this,
            [this](const QJsonObject& o) {
                QMutexLocker lock(&m_lock);
                m_items << o;
            },
            Qt::DirectConnection);
    }
    qsizetype count() const {
        QMutexLocker lock(&m_lock);
        return m_items.size();
    }
    QJsonObject first() const {
        QMutexLocker lock(&m_lock);
        return m_items.value(0);
    }
    QJsonObject last() const {
        QMutexLocker lock(&m_lock);
        return m_items.isEmpty() ? QJsonObject() : m_items.last();
    }

private:
    mutable QMutex m_lock;
    QList<QJsonObject> m_items;
};

// What happened, in order: journal lines as they reached the disk, changes, reverts.
QMutex g_log_lock;
QStringList g_log;
void log(const QString& line) {
    QMutexLocker lock(&g_log_lock);
    g_log << line;
    // A copy in a file of the machine, so a killed program's steps survive it.
    const QString file = qEnvironmentVariable("ZELTO_TEST_LOG");
    if (!file.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::Append)) f.write((line + "\n").toUtf8());
    }
}
QStringList log_lines() {
    QMutexLocker lock(&g_log_lock);
    return g_log;
}
void clear_log() {
    QMutexLocker lock(&g_log_lock);
    g_log.clear();
}

// Where a copy of this program kills itself (kill -9), given in ZELTO_TEST_KILL_AT.
void kill_at(const QString& point) {
    if (qEnvironmentVariable("ZELTO_TEST_KILL_AT") == point) ::raise(SIGKILL);
}

QString value_of(const QString& id) {
    const auto v = reg_get(RegHive::CurrentUser, KEY, id);
    return v ? QString::fromStdString(v->text) : QStringLiteral("<none>");
}

// A change of its own registry value, made the way every action makes one: the undo record on
// disk first, then the change. delay_ms holds the apply after its record, to race the end.
class FakeAction : public Action {
public:
    FakeAction(const QString& id_, const QString& when_, bool ticks_ = false)
        : Action(id_, "Test", "Fake " + id_, "", "Low", false, false, when_, true), ticks(ticks_) {}
    bool ticks;
    std::atomic<int> delay_ms{0};

    Step apply(Session& session) override {
        const auto before = reg_get(RegHive::CurrentUser, KEY, id);
        kill_at("before-record:" + id);
        const QJsonObject record{
            {"before", before ? QJsonValue(QString::fromStdString(before->text)) : QJsonValue()}};
        if (!session.journal || !session.journal->record(id, record)) {
            log("refused " + id);
            return fail(id, title + " was not journalled");
        }
        kill_at("after-record:" + id);
        if (delay_ms) QThread::msleep(delay_ms);
        reg_set(RegHive::CurrentUser, KEY, id, RegValue::sz("boosted"));
        log("change " + id);
        kill_at("after-change:" + id);
        return ok(id, title + " on");
    }

    Step revert(Session&, const QJsonObject& record) override {
        kill_at("revert:" + id);
        const QJsonValue before = record.value("before");
        if (before.isString())
            reg_set(RegHive::CurrentUser, KEY, id, RegValue::sz(before.toString().toStdString()));
        else
            reg_delete(RegHive::CurrentUser, KEY, id);
        log("revert " + id);
        return ok(id, title + " back");
    }

    std::optional<Step> tick(Session&) override {
        if (!ticks) return std::nullopt;
        log("tick " + id);
        return ok(id, "still " + id);
    }
};

struct Fakes {
    FakeAction priority{"cpu_priority", "armed"};
    FakeAction power{"power_plan", "active"};
    FakeAction quiet{"sys_dnd", "active", true};
    QList<Action*> list{&priority, &power, &quiet};
    // With the real power plan action in place of the fake one (ZELTO_TEST_REAL_PLAN in a killed
    // copy of this program).
    explicit Fakes(bool real_plan = qEnvironmentVariableIsSet("ZELTO_TEST_REAL_PLAN")) {
        if (real_plan) list[1] = BY_ID().value("power_plan");
    }
};

// The simulated PC's power plans: the active one and every plan it has.
void set_power(const testing::TempMachine& pc, const QString& active, const QStringList& plans) {
    QJsonArray schemes;
    for (const QString& p : plans)
        schemes.append(QJsonObject{{"guid", p}, {"name", p == HIGH ? "High performance" : "Balanced"}});
    QFile f(pc.file("power.json"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"active", active}, {"schemes", schemes}}).toJson());
}

// The plans the simulated PC has now, and the active one first.
QString plans_now() {
    QFile file(qEnvironmentVariable("ZELTO_MACHINE") + "/power.json");
    const QJsonObject doc =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    QStringList guids;
    for (const QJsonValue& v : doc.value("schemes").toArray())
        guids << v.toObject().value("guid").toString();
    guids.sort();
    return doc.value("active").toString() + " of " + guids.join(' ');
}

// The journal lines as they reach the disk, with the change each one names.
// With the real power plan action, each of its journal lines also logs the plans the PC has at
// that moment; "on disk power_plan 1" (its first line) is a point to be killed at too.
void observe_journals() {
    set_journal_observer([](const QString& step, const QString& path) {
        static QHash<QString, int> lines;
        if (step == "opened") lines.clear();
        if (step == "recorded") {
            const QJsonArray changes = testing::read_obj(path).value("changes").toArray();
            const QJsonObject entry = changes.last().toObject();
            const QString action = entry.value("action").toString();
            log("on disk " + action);
            if (action == "power_plan" && qEnvironmentVariableIsSet("ZELTO_TEST_REAL_PLAN")) {
                log("plans " + plans_now() +
                    (entry.value("record").toObject().value("created").toBool()
                         ? ", one to be made for the session"
                         : ""));
                kill_at(QString("on disk power_plan %1").arg(++lines[action]));
            }
        } else if (step == "finished" || step == "removed") {
            log(step);
        }
        kill_at(step);
    });
}

// The game as the library finds it: Windows' own record of it on the fixture PC.
Game fixture_game() {
    if (!exists(GAME_EXE)) {
        QFile::copy(host_path("D:\\Games\\Terraria\\Terraria.exe"), host_path(GAME_EXE));
        platform::reg_write(RegHive::CurrentUser,
                            "System\\GameConfigStore\\Children\\9e4f1a53-6b7c-4d8e-a2f3-4b5c6d7e8f03",
                            "MatchedExeFullPath", RegValue::sz(GAME_EXE.toStdString()));
    }
    for (const Game& g : scan())
        if (g.exe.compare(GAME_EXE, Qt::CaseInsensitive) == 0) return g;
    return manual_game(GAME_EXE);
}

void set_admin(const testing::TempMachine& pc, bool admin, const QString& subscriber = {}) {
    pc.edit([&](QJsonObject& d) {
        d["admin"] = admin;
        if (!subscriber.isEmpty()) d["liveboost"] = QJsonObject{{"subscriber", subscriber}};
    });
}

QStringList session_files() {
    QStringList out;
    for (const QString& n : list_dir(ROOT()))
        if (n.startsWith("session_")) out << n;
    return out;
}

QString state_of(const LiveBoost& lb) {
    return lb.snapshot().value("state").toString();
}

QStringList kinds(const QJsonArray& rows) {
    QStringList out;
    for (const QJsonValue& r : rows)
        out << r.toObject().value("action").toString() + ":" + r.toObject().value("kind").toString();
    return out;
}

// A copy of the game started by a program that never waits for its children ("exec sleep" in a
// shell), so once it ends it stays in the process list until that program ends: an orphan the
// system reaps late. Its id, or 0.
qint64 start_orphan(QProcess& holder, int held_s) {
    const QString host = host_path(GAME_EXE);
    const QString ready =
        QDir::tempPath() + "/zelto-orphan-" + QString::number(QCoreApplication::applicationPid());
    QFile::remove(ready);
    QFile::remove(host);
    if (!QFile::copy(testing::bin_dir() + "/tests/window_child", host)) return 0;
    QFile::setPermissions(host, QFile::permissions(host) | QFile::ExeOwner | QFile::ExeUser);
    holder.start("/bin/sh",
                 {"-c", QString("\"$0\" willing \"$1\" & exec sleep %1").arg(held_s), host, ready});
    if (!holder.waitForStarted(5000)) return 0;
    for (int i = 0; i < 400 && !QFileInfo::exists(ready); ++i)
        QThread::msleep(25);
    QFile::remove(ready);
    for (const auto& p : platform::process_names())
        if (QString::fromStdString(p.name) == GAME_NAME) return qint64(p.pid);
    return 0;
}

// Whether the process id is in the system's list at all, ended or not.
bool listed(qint64 pid) {
    return QFileInfo::exists(QString("/proc/%1").arg(pid));
}

// Whether the session has been active for more than seconds (a shorter one gives no report).
bool active_for(const LiveBoost& lb, double seconds) {
    const QJsonObject snap = lb.snapshot();
    return snap.value("state").toString() == ACTIVE &&
           static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 -
                   snap.value("since").toDouble() >
               seconds;
}

double now_s() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double age_of(qint64 pid) {
    const auto u = platform::process_usage(platform::Pid(pid));
    return u ? static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - u->start_time : 0;
}

} // namespace

class TestLiveBoost : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void session_from_arming_to_put_back();
    void events_mode_finds_the_game_at_once();
    void another_pcs_game_is_not_this_ones_data();
    void another_pcs_game_is_not_this_ones();
    void subscriber_that_is_refused_or_dies_leaves_polling_data();
    void subscriber_that_is_refused_or_dies_leaves_polling();
    void disarm_before_the_game_starts();
    void arming_again_puts_back_first();
    void a_short_game_yields_no_report();
    void a_record_that_fails_changes_nothing();
    void nothing_is_applied_once_the_end_began();
    void a_journal_that_cannot_be_made_keeps_it_off();
    void killed_at_each_point_data();
    void killed_at_each_point();
    void one_session_per_game_run_data();
    void one_session_per_game_run();
    void the_plan_is_journalled_before_it_exists();
    void killed_around_the_plan_data();
    void killed_around_the_plan();
    void holds_of_a_running_session_outlive_an_old_put_back();
    void rearming_without_a_journal_says_so();
    void programs_of_windows_are_never_armed_data();
    void programs_of_windows_are_never_armed();
    void choices();
    void ui_call_from_a_worker();
    void arm_disarm_cycles();

private:
    std::unique_ptr<testing::TempMachine> m_pc;
};

void TestLiveBoost::init() {
    m_pc = std::make_unique<testing::TempMachine>();
    clear_log();
    observe_journals();
    QVERIFY(
        platform::reg_write(RegHive::CurrentUser, KEY.toStdString(), "power_plan", RegValue::sz("original")));
}

void TestLiveBoost::cleanup() {
    set_journal_observer({});
    m_pc.reset();
}

void TestLiveBoost::session_from_arming_to_put_back() {
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    QVERIFY(lb.recovered.isEmpty());
    const Game game = fixture_game();
    QCOMPARE(game.source, QString("windows"));
    Sent changed(&lb, &LiveBoost::changed);
    Sent ended(&lb, &LiveBoost::session_ended);
    Sent steps(&lb, &LiveBoost::step);

    QVERIFY(lb.arm(game));
    QCOMPARE(state_of(lb), ARMED);
    QCOMPARE(changed.count(), 1);
    const QString first_journal = lb.path();
    QVERIFY(exists(first_journal));
    // The armed-time action only: its journal line on disk before its change.
    QCOMPARE(log_lines(), (QStringList{"on disk cpu_priority", "change cpu_priority"}));
    QCOMPARE(value_of("cpu_priority"), QString("boosted"));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QTRY_COMPARE(lb.snapshot().value("watch").toString(), QString("poll"));

    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QVERIFY(fake->running());
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
    const QJsonObject active = lb.snapshot();
    QCOMPARE(active.value("game").toString(), GAME_NAME.chopped(4));
    QCOMPARE(active.value("exe").toString(), GAME_NAME);
    QVERIFY(active.value("since").isDouble());
    QTRY_VERIFY_WITH_TIMEOUT(
        lb.current_session() && lb.current_session()->value("pid").toInteger() == fake->pid(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(value_of("sys_dnd"), QString("boosted"), 10000);
    QCOMPARE(value_of("power_plan"), QString("boosted"));
    // Ticks while it runs (about every 2 s).
    QTRY_VERIFY_WITH_TIMEOUT(log_lines().contains("tick sys_dnd"), 15000);
    QCOMPARE(testing::read_obj(first_journal).value("changes").toArray().size(), 3);

    fake.reset(); // the game ends
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QTRY_COMPARE(state_of(lb), ARMED);
    QTRY_VERIFY(!lb.path().isEmpty()); // armed again, its armed-time change made again
    QTRY_COMPARE(log_lines().count("change cpu_priority"), 2);
    const QJsonObject report = ended.first();
    QCOMPARE(report.value("game").toString(), GAME_NAME.chopped(4));
    QCOMPARE(report.value("exe").toString(), GAME_NAME);
    QVERIFY(report.value("seconds").toInteger() >= 2);
    QCOMPARE(report.value("applied").toInt(), 3 + log_lines().count("tick sys_dnd"));
    QCOMPARE(report.value("reverted").toInt(), 3);
    QCOMPARE(report.value("failed").toInt(), 0);
    QCOMPARE(report.value("kept").toInt(), 0);
    QCOMPARE(QJsonDocument(report).object().keys().size(), 12);
    // Everything put back, newest first, and the history line written.
    QStringList log = log_lines();
    log.removeAll("tick sys_dnd");
    QCOMPARE(log.mid(0, 9), (QStringList{"on disk cpu_priority", "change cpu_priority", "on disk power_plan",
                                         "change power_plan", "on disk sys_dnd", "change sys_dnd",
                                         "revert sys_dnd", "revert power_plan", "revert cpu_priority"}));
    QCOMPARE(log.mid(9, 2), (QStringList{"finished", "removed"}));
    QVERIFY(!exists(first_journal));
    const QList<QJsonObject> history = lb.history();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().value("seconds"), report.value("seconds"));
    QVERIFY(read_bytes(HISTORY())->endsWith("\r\n"));
    // Still armed for the game's next start: a new journal, the armed-time change made again.
    QVERIFY(!lb.path().isEmpty() && lb.path() != first_journal);
    QCOMPARE(log.mid(11), (QStringList{"on disk cpu_priority", "change cpu_priority"}));
    QCOMPARE(value_of("cpu_priority"), QString("boosted"));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QCOMPARE(value_of("sys_dnd"), QString("<none>"));
    QCOMPARE(lb.snapshot().value("report").toObject(), report);
    // The timeline keeps every row of the arming.
    QStringList rows = kinds(lb.snapshot().value("steps").toArray());
    rows.removeAll("sys_dnd:ok");
    QCOMPARE(rows, (QStringList{"cpu_priority:ok", "power_plan:ok", "power_plan:ok", "cpu_priority:ok",
                                "cpu_priority:ok"}));
    QCOMPARE(steps.count(), lb.snapshot().value("steps").toArray().size());

    lb.disarm();
    QCOMPARE(state_of(lb), OFF);
    QCOMPARE(ended.count(), 1); // the re-armed session never went active
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    QVERIFY(session_files().isEmpty());
    QCOMPARE(lb.history().size(), 1);
    QVERIFY(lb.path().isEmpty());
}

void TestLiveBoost::events_mode_finds_the_game_at_once() {
    set_admin(*m_pc, true);
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    const Game game = fixture_game();
    // A game that already runs is found right after the subscription stands.
    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QVERIFY(lb.arm(game));
    QTRY_COMPARE_WITH_TIMEOUT(lb.snapshot().value("watch").toString(), QString("events"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
    fake.reset();
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ARMED, 60000);
    QTRY_VERIFY(!lb.path().isEmpty());
    // A start after the subscription is reported by it (in events mode nothing polls).
    fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
    QCOMPARE(lb.snapshot().value("watch").toString(), QString("events"));
    QElapsedTimer stop;
    stop.start();
    lb.disarm();
    // Without ending the subscriber the wait for the watcher would run its full 4 s.
    QVERIFY2(stop.elapsed() < 3500, "disarming ends the subscriber at once");
    QCOMPARE(value_of("power_plan"), QString("original"));
    QVERIFY(session_files().isEmpty());
}

void TestLiveBoost::another_pcs_game_is_not_this_ones_data() {
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("watch");
    QTest::newRow("polling") << false << "poll";
    QTest::newRow("events") << true << "events";
}

// Another simulated PC (another test beside this one) runs a program under this game's very name:
// neither way of watching takes it for the game, which starts on this PC afterwards.
void TestLiveBoost::another_pcs_game_is_not_this_ones() {
    QFETCH(bool, admin);
    QFETCH(QString, watch);
    set_admin(*m_pc, admin);
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    QVERIFY(lb.arm(fixture_game()));
    QTRY_COMPARE_WITH_TIMEOUT(lb.snapshot().value("watch").toString(), watch, 15000);

    QTemporaryDir other;
    QVERIFY(other.isValid());
    const QString other_pc = other.path() + "/pc";
    const QString other_exe = other_pc + "/fs/D/Games/Terraria/" + GAME_NAME;
    QVERIFY(QDir().mkpath(QFileInfo(other_exe).path()));
    QVERIFY(QFile::copy(testing::bin_dir() + "/tests/window_child", other_exe));
    QVERIFY(QFile::setPermissions(other_exe, QFile::permissions(other_exe) | QFile::ExeOwner));
    const QString ready = other.path() + "/ready";
    QProcess theirs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELTO_MACHINE", other_pc);
    theirs.setProcessEnvironment(env);
    theirs.start(other_exe, {"willing", ready});
    QVERIFY(theirs.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 10000);

    auto ours = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QVERIFY(ours->running());
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(lb.current_session(), 10000);
    QCOMPARE(lb.current_session()->value("pid").toInteger(), ours->pid());
    ours.reset();
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ARMED, 60000);
    lb.disarm();
    theirs.kill();
    QVERIFY(theirs.waitForFinished(10000));
}

void TestLiveBoost::subscriber_that_is_refused_or_dies_leaves_polling_data() {
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("subscriber");
    QTest::newRow("refused without administrator rights") << false << "";
    QTest::newRow("dies after READY") << true << "die";
}

void TestLiveBoost::subscriber_that_is_refused_or_dies_leaves_polling() {
    QFETCH(bool, admin);
    QFETCH(QString, subscriber);
    set_admin(*m_pc, admin, subscriber);
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    QVERIFY(lb.arm(fixture_game()));
    QTRY_COMPARE(lb.snapshot().value("watch").toString(), QString("poll"));
    testing::NamedProcess fake(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 2000 * 2 + 1000);
    lb.disarm();
}

void TestLiveBoost::disarm_before_the_game_starts() {
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    Sent changed(&lb, &LiveBoost::changed);
    Sent ended(&lb, &LiveBoost::session_ended);
    lb.disarm(); // nothing while off
    QCOMPARE(changed.count(), 0);
    QVERIFY(lb.arm(fixture_game()));
    lb.disarm();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().value("state").toString(), OFF);
    QCOMPARE(ended.count(), 0);
    QVERIFY(!exists(HISTORY()));
    QVERIFY(session_files().isEmpty());
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    QVERIFY(lb.snapshot().value("report").isNull());
    // The timeline stays after disarming: the apply and its revert.
    QCOMPARE(kinds(lb.snapshot().value("steps").toArray()),
             (QStringList{"cpu_priority:ok", "cpu_priority:ok"}));
}

void TestLiveBoost::arming_again_puts_back_first() {
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    Sent ended(&lb, &LiveBoost::session_ended);
    const Game game = fixture_game();
    QVERIFY(lb.arm(game));
    testing::NamedProcess fake(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
    QTest::qWait(1100);
    const QString first = lb.path();
    QVERIFY(lb.arm(game)); // arming again: the running session ends first, with its report
    QCOMPARE(ended.count(), 1);
    QVERIFY(!exists(first));
    QVERIFY(lb.path() != first);
    QCOMPARE(state_of(lb), ARMED);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000); // the game still runs: found again
    QVERIFY(!lb.arm(std::nullopt));                         // no game: everything back, off
    QCOMPARE(state_of(lb), OFF);
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QVERIFY(session_files().isEmpty());
}

void TestLiveBoost::a_short_game_yields_no_report() {
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    Sent ended(&lb, &LiveBoost::session_ended);
    QVERIFY(lb.arm(fixture_game()));
    {
        testing::NamedProcess fake(GAME_EXE, false, true);
        QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
        lb.disarm(); // within its first second
    }
    QCOMPARE(ended.count(), 0);
    QVERIFY(!exists(HISTORY()));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QCOMPARE(value_of("sys_dnd"), QString("<none>"));
}

void TestLiveBoost::a_record_that_fails_changes_nothing() {
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    QVERIFY(lb.arm(fixture_game()));
    // The journal can no longer be replaced: a folder stands in its place.
    const QString journal = lb.path();
    const QByteArray kept = *read_bytes(journal);
    QVERIFY(remove_path(journal));
    QVERIFY(make_dirs(journal));
    testing::NamedProcess fake(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
    QTRY_VERIFY(log_lines().contains("refused sys_dnd"));
    QVERIFY(log_lines().contains("refused power_plan"));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QCOMPARE(value_of("sys_dnd"), QString("<none>"));
    const QStringList rows = kinds(lb.snapshot().value("steps").toArray());
    QVERIFY(rows.contains("power_plan:failed") && rows.contains("sys_dnd:failed"));
    QVERIFY(remove_path(journal));
    QVERIFY(write_bytes(journal, kept));
    lb.disarm();
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
}

void TestLiveBoost::nothing_is_applied_once_the_end_began() {
    Settings settings;
    Fakes fakes;
    fakes.power.delay_ms = 600; // still applying when the disarm comes
    LiveBoost lb(settings, nullptr, &fakes.list);
    QVERIFY(lb.arm(fixture_game()));
    testing::NamedProcess fake(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 60000);
    QTest::qWait(100);
    lb.disarm();
    // The apply under way finished and was put back; the one after it never ran.
    QTest::qWait(800);
    const QStringList log = log_lines();
    QVERIFY(!log.contains("change sys_dnd"));
    QCOMPARE(log.count("change power_plan"), log.count("revert power_plan"));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QCOMPARE(value_of("sys_dnd"), QString("<none>"));
    QVERIFY(session_files().isEmpty());
}

void TestLiveBoost::a_journal_that_cannot_be_made_keeps_it_off() {
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    QVERIFY(write_bytes(ROOT(), "a file where the folder belongs"));
    Sent changed(&lb, &LiveBoost::changed);
    QVERIFY(!lb.arm(fixture_game()));
    QCOMPARE(state_of(lb), OFF);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    const QJsonArray rows = lb.snapshot().value("steps").toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().toObject().value("text").toString(), QString("Live Boost could not start"));
}

void TestLiveBoost::killed_at_each_point_data() {
    QTest::addColumn<QString>("point");
    QTest::addColumn<QStringList>("reverted"); // by the next start
    QTest::newRow("before the first record") << "before-record:cpu_priority" << QStringList();
    QTest::newRow("between a record and its change")
        << "after-record:power_plan" << QStringList{"power_plan", "cpu_priority"};
    QTest::newRow("after the change")
        << "after-change:sys_dnd" << QStringList{"sys_dnd", "power_plan", "cpu_priority"};
    QTest::newRow("in the middle of a put-back")
        << "revert:power_plan" << QStringList{"power_plan", "cpu_priority"};
    QTest::newRow("after finish") << "finished" << QStringList();
    QTest::newRow("after delete") << "removed" << QStringList();
}

void TestLiveBoost::killed_at_each_point() {
    QFETCH(QString, point);
    QFETCH(QStringList, reverted);
    const QString log_file = m_pc->file("steps.log");
    // The game already runs, so the session goes active at once in the killed program.
    fixture_game();
    testing::NamedProcess fake(GAME_EXE, false, true);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELTO_TEST_KILL_AT", point);
    env.insert("ZELTO_TEST_LOG", log_file);
    env.insert("ZELTO_TEST_GAME", GAME_NAME);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--session-child"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit); // it really was killed
    const QStringList before_restart =
        QString::fromUtf8(read_bytes_from(win_path(log_file), 0).value_or(QByteArray()))
            .split('\n', Qt::SkipEmptyParts);

    // The next start.
    Settings settings;
    Fakes fakes;
    qputenv("ZELTO_TEST_LOG", log_file.toUtf8());
    LiveBoost lb(settings, nullptr, &fakes.list);
    qunsetenv("ZELTO_TEST_LOG");
    QStringList after;
    for (const QString& line : log_lines())
        if (line.startsWith("revert ")) after << line.mid(7);
    QCOMPARE(after, reverted);
    // The simulated PC exactly as before the arming.
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QCOMPARE(value_of("sys_dnd"), QString("<none>"));
    // Nothing left to put back; a journal killed after its finish stays marked ended.
    QVERIFY(unfinished_sessions().isEmpty());
    QCOMPARE(session_files().size(), point == "finished" ? 1 : 0);
    // No change put back twice, and none put back that was not made... except one that was
    // recorded but never made, whose put-back restores what is already there.
    const QStringList all = before_restart + log_lines();
    for (const QString& id : {"cpu_priority", "power_plan", "sys_dnd"}) {
        QVERIFY2(all.count("revert " + QString(id)) <= 1, qPrintable(id));
        if (all.contains("change " + QString(id))) QCOMPARE(all.count("revert " + QString(id)), 1);
    }
    const int done = static_cast<int>(reverted.size());
    QCOMPARE(lb.recovered,
             done ? QString("Put back %1 change(s) from a session that didn't end cleanly").arg(done)
                  : QString());
}

void TestLiveBoost::one_session_per_game_run_data() {
    QTest::addColumn<bool>("orphan");
    // The game's own process ends but stays listed until the program that started it ends.
    QTest::newRow("an orphan reaped late") << true;
    // Another process of the same run is still there (listed, with its creation time) when the
    // one the session watched has gone, as an exiting process is for a moment.
    QTest::newRow("a process of the run still there when looked at") << false;
}

void TestLiveBoost::one_session_per_game_run() {
    QFETCH(bool, orphan);
    // No copy of the game from an earlier case is still around.
    const auto copies = [] {
        int n = 0;
        for (const auto& p : platform::process_names())
            n += QString::fromStdString(p.name) == GAME_NAME;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(copies(), 0, 30000);
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    const Game game = fixture_game();
    Sent ended(&lb, &LiveBoost::session_ended);
    QVERIFY(lb.arm(game));
    QTRY_COMPARE(lb.snapshot().value("watch").toString(), QString("poll"));

    QProcess holder, second;
    std::unique_ptr<testing::NamedProcess> first;
    qint64 left = 0;   // the process that is still listed once the session's own has gone
    double played = 0; // how long the session had been active when its process ended
    if (orphan) {
        // Held for long enough that the process list knows its name well (a name is kept while
        // its id is listed), and a while longer once it has ended.
        left = start_orphan(holder, 20);
        QVERIFY(left > 0);
        QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 15000);
        QCOMPARE(lb.current_session()->value("pid").toInteger(), left);
        QTRY_VERIFY_WITH_TIMEOUT(age_of(left) > 11.0, 20000);
        played = now_s() - lb.snapshot().value("since").toDouble();
        QVERIFY(::kill(pid_t(left), SIGTERM) == 0);
    } else {
        first = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
        QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 15000);
        QCOMPARE(lb.current_session()->value("pid").toInteger(), first->pid());
        second.start("/usr/bin/timeout", {"12", host_path(GAME_EXE), "willing",
                                          QDir::tempPath() + "/zelto-second-" +
                                              QString::number(QCoreApplication::applicationPid())});
        QVERIFY(second.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto& p : platform::process_names())
                    if (QString::fromStdString(p.name) == GAME_NAME && qint64(p.pid) != first->pid())
                        left = qint64(p.pid);
                return left > 0 && age_of(left) > 2.5;
            }(),
            10000);
        played = now_s() - lb.snapshot().value("since").toDouble();
        first.reset(); // the process the session watched ends; the other one lingers
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    const QJsonObject report = ended.first();
    // The real played time: the exit is noticed within one slice of the wait (2 s).
    const double seconds = report.value("seconds").toDouble();
    QVERIFY2(seconds >= std::floor(played) && seconds <= played + 4,
             qPrintable(QString("%1 s reported, %2 s played").arg(seconds).arg(played)));
    QTRY_VERIFY(!lb.path().isEmpty()); // armed again for the next run
    // What is left of the run is listed for seconds more, over several looks of the watch.
    QVERIFY(orphan ? listed(left) : platform::is_running(platform::Pid(left)));
    QTRY_VERIFY_WITH_TIMEOUT(!listed(left), 30000);
    QTRY_COMPARE(state_of(lb), ARMED);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(lb.history().size(), 1);
    QCOMPARE(lb.snapshot().value("report").toObject(), report);

    // A new run of the game is a session of its own.
    auto next = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 15000);
    QCOMPARE(lb.current_session()->value("pid").toInteger(), next->pid());
    QTRY_VERIFY_WITH_TIMEOUT(active_for(lb, 1.5), 10000);
    next.reset();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 15000);
    QCOMPARE(lb.history().size(), 2);
    lb.disarm();
    holder.kill();
    holder.waitForFinished();
    second.kill();
    second.waitForFinished();
}

void TestLiveBoost::the_plan_is_journalled_before_it_exists() {
    // A PC without a full power plan: the session makes one, and its journal line comes first.
    set_power(*m_pc, BALANCED, {BALANCED, SAVER});
    const QString before = plans_now();
    qputenv("ZELTO_TEST_REAL_PLAN", "1");
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    const Game game = fixture_game();
    Sent ended(&lb, &LiveBoost::session_ended);
    QVERIFY(lb.arm(game));
    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(value_of("sys_dnd"), QString("boosted"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(log_lines().contains("tick sys_dnd"), 15000);
    fake.reset();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    lb.disarm();
    qunsetenv("ZELTO_TEST_REAL_PLAN");
    QStringList log = log_lines();
    log.removeAll("tick sys_dnd");
    // The plan's journal line is on disk while the PC still has only its own plans; its second line
    // (the floor read from the plan made) finds the plan there.
    QStringList sorted{BALANCED, HIGH, SAVER};
    sorted.sort();
    QCOMPARE(
        log.mid(0, 8),
        (QStringList{"on disk cpu_priority", "change cpu_priority", "on disk power_plan",
                     "plans " + before + ", one to be made for the session", "on disk power_plan",
                     "plans " + BALANCED + " of " + sorted.join(' ') + ", one to be made for the session",
                     "on disk sys_dnd", "change sys_dnd"}));
    QCOMPARE(ended.first().value("reverted").toInt(), 3);
    // Put back and deleted at the end: the PC has its own plans again.
    QCOMPARE(plans_now(), before);
    QVERIFY(session_files().isEmpty());
}

void TestLiveBoost::killed_around_the_plan_data() {
    QTest::addColumn<QString>("point");
    // Killed once the plan's line is on disk and before the plan is made.
    QTest::newRow("between the plan's journal line and the plan") << "on disk power_plan 1";
    // Killed once the plan is made, before the switch to it.
    QTest::newRow("after the plan was made") << "on disk power_plan 2";
}

void TestLiveBoost::killed_around_the_plan() {
    QFETCH(QString, point);
    set_power(*m_pc, BALANCED, {BALANCED, SAVER});
    const QString before = plans_now();
    const QString log_file = m_pc->file("steps.log");
    fixture_game();
    testing::NamedProcess fake(GAME_EXE, false, true);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELTO_TEST_KILL_AT", point);
    env.insert("ZELTO_TEST_LOG", log_file);
    env.insert("ZELTO_TEST_GAME", GAME_NAME);
    env.insert("ZELTO_TEST_REAL_PLAN", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--session-child"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString killed_with = plans_now();
    if (point.endsWith('2'))
        QVERIFY2(killed_with != before, "the plan was made before the kill");
    else
        QCOMPARE(killed_with, before);

    // The next start leaves nothing behind: no plan of the session, the user's plan active.
    Settings settings;
    Fakes fakes(true);
    LiveBoost lb(settings, nullptr, &fakes.list);
    QCOMPARE(plans_now(), before);
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    QVERIFY(unfinished_sessions().isEmpty());
    QVERIFY(session_files().isEmpty());
    QVERIFY2(lb.recovered.startsWith("Put back 2 change(s)"), qPrintable(lb.recovered));
}

void TestLiveBoost::holds_of_a_running_session_outlive_an_old_put_back() {
    // The timer request and the Windows-key hook are the program's: a session holds them, and an
    // older session's journal put back from the Recovery page must not let them go.
    Settings settings;
    QJsonObject choices{{"timer", true}, {"input_winkey", true}};
    settings.set("liveboost", QJsonObject{{"global", choices}});
    QList<Action*> actions{BY_ID().value("input_winkey"), BY_ID().value("timer")};
    LiveBoost lb(settings, nullptr, &actions);
    const Game game = fixture_game();
    Sent ended(&lb, &LiveBoost::session_ended);

    // An old session's journal with both holds, as a crash left it.
    QString old;
    {
        Journal journal("Old game", "old.exe");
        QVERIFY(journal.record("input_winkey", {{"hook", true}}));
        QVERIFY(journal.record("timer", {{"before", 15.6}}));
        old = journal.path();
    }
    QVERIFY(lb.arm(game));
    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(program_timer().held() && platform::winkey_hook_installed(), 10000);

    const QString line = lb.recover_sessions({old});
    QCOMPARE(line, QString("Put back 2 change(s) from a session that didn't end cleanly"));
    QVERIFY(!exists(old));
    QVERIFY2(program_timer().held(), "the running session still holds its timer request");
    QVERIFY2(platform::winkey_hook_installed(), "the running session still holds its hook");

    QTRY_VERIFY_WITH_TIMEOUT(active_for(lb, 1.5), 10000);
    fake.reset(); // its own end lets both go
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QVERIFY(!program_timer().held());
    QVERIFY(!platform::winkey_hook_installed());
    lb.disarm();
}

void TestLiveBoost::rearming_without_a_journal_says_so() {
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    Sent changed(&lb, &LiveBoost::changed);
    Sent steps(&lb, &LiveBoost::step);
    QVERIFY(lb.arm(fixture_game()));
    auto fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), ACTIVE, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(value_of("sys_dnd"), QString("boosted"), 10000);
    // The Live Boost folder cannot take a new journal once this session's is gone.
    const QString journal = lb.path();
    set_journal_observer([journal](const QString& step, const QString& path) {
        if (step == "removed" && path == journal) {
            remove_path(ROOT());
            write_bytes(ROOT(), "a file where the folder belongs");
        }
    });
    fake.reset();
    QTRY_COMPARE_WITH_TIMEOUT(state_of(lb), OFF, 15000);
    QTRY_COMPARE(changed.last().value("state").toString(), OFF);
    const QJsonObject row = steps.last();
    QCOMPARE(row.value("kind").toString(), QString("failed"));
    QCOMPARE(row.value("text").toString(), QString("Live Boost stopped watching for the game"));
    QVERIFY(row.value("detail").toString().contains("could not be written"));
    QCOMPARE(kinds(lb.snapshot().value("steps").toArray()).last(), QString(":failed"));
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    QCOMPARE(value_of("sys_dnd"), QString("<none>"));
    set_journal_observer({});
}

void TestLiveBoost::programs_of_windows_are_never_armed_data() {
    QTest::addColumn<QString>("exe");
    QTest::newRow("under the Windows folder") << "C:\\Windows\\System32\\notepad.exe";
    QTest::newRow("a never-touch name") << "D:\\Games\\Tools\\csrss.exe";
}

void TestLiveBoost::programs_of_windows_are_never_armed() {
    QFETCH(QString, exe);
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    QVERIFY(write_bytes(exe, "MZ")); // a program of its own on this PC
    Game g;
    g.key = exe.toLower();
    g.exe = exe;
    g.exe_name = exe.section('\\', -1);
    g.name = "Not a game";
    g.source = "manual";
    QVERIFY(!may_boost(g));
    QVERIFY(!lb.arm(g));
    QCOMPARE(state_of(lb), OFF);
    QCOMPARE(value_of("cpu_priority"), QString("<none>"));
    QVERIFY(session_files().isEmpty());
    const QJsonArray rows = lb.snapshot().value("steps").toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().toObject().value("text").toString(), QString("Live Boost could not start"));
    // With Auto, such a program in the library is not watched either: a real game is still armed.
    lb.set_library({g, fixture_game()});
    QVERIFY(lb.arm(fixture_game(), true));
    QCOMPARE(state_of(lb), ARMED);
    lb.disarm();
}

void TestLiveBoost::choices() {
    Settings settings;
    LiveBoost lb(settings);
    Game game = fixture_game();
    QCOMPARE(lb.profile(), defaults());
    QCOMPARE(lb.actions_for(game).size(), 11);
    lb.set_action("timer", true, game);
    lb.set_action("sys_dnd", false);
    lb.set_action("bg_close", false, game, true); // everywhere writes global even with a game
    QCOMPARE(settings.object("liveboost").value("global").toObject(),
             (QJsonObject{{"sys_dnd", false}, {"bg_close", false}}));
    QCOMPARE(settings.object("liveboost").value("games").toObject().value(game.key).toObject(),
             (QJsonObject{{"timer", true}}));
    QVERIFY(lb.profile(game).value("timer"));
    QVERIFY(!lb.profile().value("timer"));
    QVERIFY(!lb.profile(game).value("sys_dnd"));
    Game recovered = game;
    recovered.key.clear(); // a game rebuilt from a journal: only the global choices
    QVERIFY(!lb.profile(recovered).value("timer"));
    // Ids the table does not hold are carried along and never run.
    QJsonObject stored = settings.object("liveboost");
    QJsonObject global = stored.value("global").toObject();
    global.insert("warp_drive", true);
    stored.insert("global", global);
    settings.set("liveboost", stored);
    QVERIFY(!lb.profile().contains("warp_drive"));
    QStringList ids;
    for (Action* a : lb.actions_for(game))
        ids << a->id;
    QCOMPARE(ids.size(), 10);
    QVERIFY(ids.contains("timer") && !ids.contains("sys_dnd") && !ids.contains("bg_close"));
}

void TestLiveBoost::ui_call_from_a_worker() {
    Settings settings;
    LiveBoost lb(settings);
    bool ran_here = false;
    QVERIFY(lb.ui_call([&] { ran_here = true; })); // on the UI thread: at once
    QVERIFY(ran_here);
    std::atomic<bool> ran{false};
    std::atomic<int> outcome{-1};
    std::unique_ptr<QThread> worker(
        QThread::create([&] { outcome = lb.ui_call([&] { ran = true; }, 0.3) ? 1 : 0; }));
    worker->start();
    QThread::msleep(800); // the UI thread is busy for longer than the call may wait
    QTRY_COMPARE(outcome.load(), 0);
    QCoreApplication::processEvents();
    QVERIFY(!ran); // dropped, never run
    worker->wait();
    outcome = -1;
    worker.reset(QThread::create([&] { outcome = lb.ui_call([&] { ran = true; }, 4.0) ? 1 : 0; }));
    worker->start();
    QTRY_COMPARE(outcome.load(), 1);
    QVERIFY(ran);
    worker->wait();
}

void TestLiveBoost::arm_disarm_cycles() {
    // Arming and disarming while fake games start and stop: never a deadlock, every change put
    // back, nothing applied once a session's end began. ZELTO_LIVEBOOST_CYCLES sets how many
    // (the ThreadSanitizer run in scripts/ runs 200).
    const int cycles = qEnvironmentVariableIntValue("ZELTO_LIVEBOOST_CYCLES") > 0
                           ? qEnvironmentVariableIntValue("ZELTO_LIVEBOOST_CYCLES")
                           : 12;
    set_admin(*m_pc, true);
    Settings settings;
    Fakes fakes;
    fakes.power.delay_ms = 30;
    LiveBoost lb(settings, nullptr, &fakes.list);
    const Game game = fixture_game();
    std::unique_ptr<testing::NamedProcess> fake;
    for (int i = 0; i < cycles; ++i) {
        QVERIFY(lb.arm(game));
        if (i % 3 != 2) fake = std::make_unique<testing::NamedProcess>(GAME_EXE, false, true);
        if (i % 3 == 0 && !QTest::qWaitFor([&] { return state_of(lb) == ACTIVE; }, 15000))
            QFAIL(qPrintable(QString("cycle %1: %2, watching %3")
                                 .arg(i)
                                 .arg(state_of(lb), lb.snapshot().value("watch").toString())));
        if (i % 4 == 1) QTest::qWait(20 * (i % 5));
        if (i % 2) fake.reset();
        lb.disarm();
        fake.reset();
        QCOMPARE(state_of(lb), OFF);
        QCOMPARE(value_of("cpu_priority"), QString("<none>"));
        QCOMPARE(value_of("power_plan"), QString("original"));
        QCOMPARE(value_of("sys_dnd"), QString("<none>"));
    }
    QTest::qWait(300); // anything a late thread would still change
    const QStringList log = log_lines();
    for (const QString& id : {"cpu_priority", "power_plan", "sys_dnd"})
        QCOMPARE(log.count("change " + QString(id)), log.count("revert " + QString(id)));
    QCOMPARE(value_of("power_plan"), QString("original"));
    QCOMPARE(value_of("sys_dnd"), QString("<none>"));
    QVERIFY(session_files().isEmpty());
}

// ---- the program that is killed -----------------------------------------------------------------

namespace {

// Arms for the fixture game (which runs already), lets the session go active and then disarms;
// ZELTO_TEST_KILL_AT names the point where it kills itself.
int session_child(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    observe_journals();
    Settings settings;
    Fakes fakes;
    LiveBoost lb(settings, nullptr, &fakes.list);
    if (!lb.arm(fixture_game())) return 2;
    QElapsedTimer clock;
    clock.start();
    while (state_of(lb) != ACTIVE && clock.elapsed() < 10000)
        QTest::qWait(20);
    // Every active change made (its apply runs right after the activation).
    while (value_of("sys_dnd") != "boosted" && clock.elapsed() < 10000)
        QTest::qWait(20);
    QTest::qWait(1100);
    lb.disarm();
    return 3; // not killed: the point was never met
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--session-child") return session_child(argc, argv);
    QCoreApplication app(argc, argv);
    TestLiveBoost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_liveboost.moc"
