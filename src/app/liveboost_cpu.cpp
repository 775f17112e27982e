/*
 * Tunes the processor, power plan and timer for one game session and puts each setting back
 * afterwards. Each action's apply writes what it needs for the way back into session.journal
 * before it changes Windows, and gives up if that entry cannot be saved; its revert is later
 * handed the same record. Because a record may come from a journal on disk, the reverts that use
 * one to name a registry key, program, process or plan check it against the session or the known
 * plans first. Registry values and plan switches are read again after writing, so success rests on
 * what Windows holds rather than on the call having returned.
 */
#include "app/liveboost_cpu.h"

#include "app/engine.h"
#include "app/games.h"
#include "app/liveboost.h"
#include "platform/procstat.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace zelto {

using platform::RegHive;
using platform::RegValue;

namespace {

const QString PERF_OPTIONS = QStringLiteral("\\PerfOptions");
const QString CPU_CLASS = QStringLiteral("CpuPriorityClass");
const QString IO_PRIORITY = QStringLiteral("IoPriority");
// Windows' process access rights that cannot read or write the process's memory.

QJsonValue dword_or_null(const std::optional<RegValue>& v) {
    // Null stands for "no such DWORD" in the undo record, and GamePriority::revert answers it by
    // deleting the value instead of writing one.
    if (!v || v->type != platform::RegType::Dword) return QJsonValue();
    return static_cast<qint64>(v->number);
}

// A key that does not exist counts as not empty, so the callers that delete empty keys do not try
// to delete a missing one.
bool key_is_empty(RegHive hive, const QString& key) {
    const std::string k = key.toStdString();
    return platform::reg_key_exists(hive, k) && platform::reg_values(hive, k).empty() &&
           platform::reg_subkeys(hive, k).empty();
}

// The command's output, trimmed and cut to 160 characters.
QString output_detail(const QString& out) {
    return out.trimmed().left(160);
}

// The text must be the GUID and nothing else: 32 hex digits and 4 hyphens make 36 characters, and
// the GUID found in it has to equal the whole text. Case does not matter on the way in, as the
// text is lowered before comparing.
bool is_guid(const QString& text) {
    return text.size() == 36 && first_guid(text) == text.toLower();
}

QString two(double v) {
    return QString::number(v, 'f', 2);
}

} // namespace

// ---- cpu_priority -------------------------------------------------------------------------------

QString GamePriority::key_of(const QString& exe_name) {
    static const QRegularExpression BARE(QStringLiteral("^[^\\\\/:*?\"<>|]+$"));
    // The name becomes one step of a registry path, so a backslash in it would lead to a different
    // key. For game.exe the result is IFEO\game.exe\PerfOptions; for sub\game.exe it is empty,
    // which apply turns into a skip and revert into a refusal.
    if (!BARE.match(exe_name).hasMatch() || exe_name == "." || exe_name == "..") return {};
    return IFEO + '\\' + exe_name + PERF_OPTIONS;
}

QString GamePriority::detect(Session& session) {
    const QString key = key_of(session.game.exe_name);
    if (key.isEmpty()) return QStringLiteral("Normal priority");
    const auto v = reg_get(RegHive::LocalMachine, key, CPU_CLASS);
    // 6 is the class apply writes for Above Normal. A value of another type or number reads as
    // normal priority here, even if somebody set it on purpose.
    return v && v->type == platform::RegType::Dword && v->number == 6
               ? QStringLiteral("Above Normal already set")
               : QStringLiteral("Normal priority");
}

Step GamePriority::apply(Session& session) {
    // The key lies under HKEY_LOCAL_MACHINE, which an ordinary user may not write. Checking first
    // gives a skip with a reason and leaves no journal entry behind.
    if (!is_admin())
        return skip(id, QStringLiteral("Needs administrator rights, so the priority was left alone"));
    const QString key = key_of(session.game.exe_name);
    if (key.isEmpty())
        return skip(
            id, QStringLiteral(
                    "The game's executable name is not a plain file name, so the priority was left alone"));
    // Both values are read before either is written; read later, they would be apply's own and the
    // way back would be lost.
    const QJsonObject before{{CPU_CLASS, dword_or_null(reg_get(RegHive::LocalMachine, key, CPU_CLASS))},
                             {IO_PRIORITY, dword_or_null(reg_get(RegHive::LocalMachine, key, IO_PRIORITY))}};
    if (!session.journal || !session.journal->record(id, {{"key", key}, {"before", before}}))
        return not_recorded(id);
    // If the second write throws after the first succeeded, the action fails but its journal entry
    // stays, so revert can still undo the half that was made.
    try {
        reg_set(RegHive::LocalMachine, key, CPU_CLASS, RegValue::dword(6));
        reg_set(RegHive::LocalMachine, key, IO_PRIORITY, RegValue::dword(3));
    } catch (const std::exception& e) {
        return fail(id, QStringLiteral("Could not set the game's priority"),
                    QString::fromStdString(e.what()));
    }
    // Only the CPU class is read back, since it alone decides whether the action reports success.
    const auto back = reg_get(RegHive::LocalMachine, key, CPU_CLASS);
    if (!back || back->type != platform::RegType::Dword || back->number != 6)
        return fail(id, QStringLiteral("The priority did not take"));
    // Windows reads PerfOptions when a process is created, so a copy of the game that is already
    // running keeps its present priority.
    return ok(id, session.game.exe_name + QStringLiteral(" will start at Above Normal priority"));
}

Step GamePriority::revert(Session& session, const QJsonObject& record) {
    const QString key = record.value("key").toString();
    // Only the PerfOptions key of the session's own game under the start options is ever touched.
    const QString prefix = IFEO + '\\';
    // The key is compared without regard to case because registry paths are not case-sensitive.
    const bool shaped =
        key.startsWith(prefix, Qt::CaseInsensitive) && key.endsWith(PERF_OPTIONS, Qt::CaseInsensitive);
    // Cuts the executable name out from between prefix and suffix. For IFEO\PerfOptions the two
    // share one backslash, the length comes to -1 and mid returns the whole rest, "PerfOptions";
    // the rebuilt key below then differs from the recorded one and the record is refused.
    const QString name =
        shaped ? key.mid(prefix.size(), key.size() - prefix.size() - PERF_OPTIONS.size()) : QString();
    const QJsonObject before = record.value("before").toObject();
    bool values_ok = true;
    for (const QString& v : {CPU_CLASS, IO_PRIORITY}) {
        const QJsonValue b = before.value(v);
        // Null or missing means the value did not exist before. A number has to fit a DWORD, 0 to
        // 4294967295. Both values are checked before the first write, so a bad second value cannot
        // leave the key half restored.
        if (!b.isNull() && !b.isUndefined() &&
            !(b.isDouble() && b.toDouble() >= 0 && b.toDouble() <= 0xFFFFFFFFu))
            values_ok = false;
    }
    // Building the key again from the name proves that the name is a single path step: for
    // IFEO\a\b.exe\PerfOptions the name is a\b.exe, for which key_of returns nothing. The name
    // must also belong to this session's game.
    if (name.isEmpty() || key_of(name).compare(key, Qt::CaseInsensitive) != 0 ||
        !is_session_exe_name(session, name) || !values_ok)
        return tampered(id, key);
    for (const QString& v : {CPU_CLASS, IO_PRIORITY}) {
        const QJsonValue b = before.value(v);
        if (b.isDouble())
            reg_set(RegHive::LocalMachine, key, v,
                    RegValue::dword(static_cast<std::uint32_t>(b.toInteger())));
        else
            reg_delete(RegHive::LocalMachine, key, v);
    }
    // The keys go only when they hold no values and no subkeys, so other start options for the
    // same program survive. PerfOptions goes first, because as a subkey it would keep the game's
    // key from being empty.
    if (key_is_empty(RegHive::LocalMachine, key)) {
        reg_delete_key(RegHive::LocalMachine, key);
        const QString game_key = prefix + name;
        if (key_is_empty(RegHive::LocalMachine, game_key)) reg_delete_key(RegHive::LocalMachine, game_key);
    }
    const auto now = reg_get(RegHive::LocalMachine, key, CPU_CLASS);
    const QJsonValue want = before.value(CPU_CLASS);
    // With a recorded number the value must exist and match it; without one the value must be
    // gone.
    if (want.isDouble() ? !now || now->number != static_cast<std::uint64_t>(want.toInteger())
                        : now.has_value())
        return fail(id, QStringLiteral("Could not put the game's priority back"));
    return ok(id, QStringLiteral("Game priority back to normal"));
}

// ---- cpu_throttle -------------------------------------------------------------------------------

QString PowerThrottling::detect(Session& session) {
    // powercfg is given the executable by its full path, so a bare name is not enough for this
    // action.
    if (session.game.exe.isEmpty()) return QStringLiteral("Needs the game's full path");
    return session.armed ? QString() : QStringLiteral("Throttling allowed");
}

Step PowerThrottling::apply(Session& session) {
    const QString exe = session.game.exe;
    if (exe.isEmpty())
        return skip(id, QStringLiteral("Only the executable name is known, so throttling was left alone"));
    // The path is recorded before the command runs, so that a crash between the two still leaves
    // revert something to reset.
    if (!session.journal || !session.journal->record(id, {{"exe", exe}})) return not_recorded(id);
    const auto [code, out] = powercfg({"/powerthrottling", "disable", "/path", exe});
    if (code != 0)
        return fail(id, QStringLiteral("Windows refused to turn power throttling off"), output_detail(out));
    return ok(id, QStringLiteral("Power throttling off for this game"));
}

Step PowerThrottling::revert(Session& session, const QJsonObject& record) {
    const QString exe = record.value("exe").toString();
    if (exe.isEmpty()) return skip(id, QStringLiteral("nothing to put back"));
    // The path in the record is handed to a system command, so it has to be the executable of the
    // session's own game.
    if (!is_session_exe(session, exe)) return tampered(id, exe);
    // reset removes the per-program override instead of writing an opposite one, which leaves the
    // decision to Windows again.
    const auto [code, out] = powercfg({"/powerthrottling", "reset", "/path", exe});
    if (code != 0) return fail(id, QStringLiteral("Could not put power throttling back"), output_detail(out));
    return ok(id, QStringLiteral("Power throttling back to Windows' own choice"));
}

// ---- cpu_sets -----------------------------------------------------------------------------------

QList<platform::CpuSet> cpu_sets() {
    const auto all = platform::cpu_sets();
    return QList<platform::CpuSet>(all.begin(), all.end());
}

// Narrows the list in steps: highest efficiency class, one logical processor per core, then all
// but the lowest core. With 8 equal cores of two threads each, 16 sets become 8, and 7 ids are
// returned. Each refusal returns an empty id list with its reason, and a result with ids has an
// empty reason, so callers need to test only the ids.
QPair<QList<quint32>, QString> pick_cpu_sets(const QList<platform::CpuSet>& sets) {
    if (sets.isEmpty()) return {{}, QStringLiteral("Windows did not describe the CPU")};
    // Windows splits machines with more than 64 logical processors into groups, and the choice
    // below compares lp and core numbers that are taken to lie in a single group.
    for (const auto& s : sets)
        if (s.group != 0) return {{}, QStringLiteral("More than 64 logical processors")};
    // A higher efficiency class means faster cores. On a hybrid CPU with classes 0 and 1 only the
    // sets of class 1 go on; where all share one class, all of them do.
    int best = 0;
    for (const auto& s : sets)
        best = std::max<int>(best, s.eff);
    QList<platform::CpuSet> fast;
    QSet<int> caches;
    for (const auto& s : sets)
        if (s.eff == best) {
            fast << s;
            caches.insert(s.llc);
        }
    // More than one last-level cache among the fast cores means that threads spread over them
    // would share data across caches. Slower cores were left out before this count, so their cache
    // does not matter.
    if (caches.size() > 1)
        return {{}, QStringLiteral("This CPU has two core complexes, so Zelto leaves the choice to Windows")};
    // Sorted by logical processor, the first set met for a core is its lowest one, and that is the
    // one kept below.
    std::stable_sort(fast.begin(), fast.end(), [](const auto& a, const auto& b) { return a.lp < b.lp; });
    QList<platform::CpuSet> per_core;
    QSet<int> seen;
    for (const auto& s : fast)
        if (!seen.contains(s.core)) {
            seen.insert(s.core);
            per_core << s;
        }
    // Five cores are the least accepted, so that four remain for the game after one is left out. A
    // quad-core CPU is refused here, however many threads it has.
    if (per_core.size() < 5) return {{}, QStringLiteral("Too few cores to leave one to Windows")};
    std::stable_sort(per_core.begin(), per_core.end(),
                     [](const auto& a, const auto& b) { return a.core < b.core; });
    QList<quint32> ids;
    // Starting at 1 leaves out the lowest-numbered core: cores 0 to 5 give the ids of 1 to 5.
    for (qsizetype i = 1; i < per_core.size(); ++i)
        ids << per_core.at(i).id;
    return {ids, QString()};
}

QString CpuSets::detect(Session&) {
    const auto [ids, reason] = pick_cpu_sets(cpu_sets());
    if (ids.isEmpty()) return reason;
    return QString::number(ids.size()) + QStringLiteral(" cores for the game");
}

Step CpuSets::apply(Session& session) {
    // This test comes before anything opens the game's process. It looks at the game the session
    // was armed for; the process that really started is tested further down.
    if (is_riot(session.game))
        return skip(id,
                    QStringLiteral(
                        "Never used with Riot games: their anti-cheat watches anything that opens the game"));
    const QJsonValue pid_v = session.value("pid");
    if (!pid_v.isDouble() || pid_v.toInteger() <= 0)
        return skip(id, QStringLiteral("The game's process was not found"));
    const auto pid = static_cast<platform::Pid>(pid_v.toInteger());
    // The process opened is the one that started, whatever game the session was armed for.
    const auto command = platform::process_command(pid);
    if (command) {
        Game started;
        started.exe = QString::fromStdString(command->exe);
        // Takes the part after the last backslash, so C:\Games\a.exe gives a.exe. Name and path
        // are both filled in, to give is_riot the same fields it gets for an armed game.
        started.exe_name = started.exe.section('\\', -1);
        started.name = started.exe_name;
        if (is_riot(started))
            return skip(
                id, QStringLiteral(
                        "Never used with Riot games: their anti-cheat watches anything that opens the game"));
    }
    const auto [ids, reason] = pick_cpu_sets(cpu_sets());
    if (ids.isEmpty()) return skip(id, reason);
    // Windows reuses process ids, so the creation time goes into the record too; revert compares
    // it to tell the game from a later process with the same id.
    if (!session.journal ||
        !session.journal->record(id, {{"pid", pid_v}, {"created", session.value("created")}}))
        return not_recorded(id);
    auto proc = platform::CpuSetProcess::open(pid, true);
    if (!proc) return fail(id, QStringLiteral("Windows did not let Zelto set the game's cores"));
    const std::vector<std::uint32_t> want(ids.begin(), ids.end());
    if (const unsigned long err = proc->set(want))
        return fail(id, QStringLiteral("Windows refused the core set"),
                    QStringLiteral("error ") + QString::number(err));
    auto back = proc->get();
    // The two lists are compared as sets: both are sorted, because the order in which ids are read
    // back does not matter.
    std::vector<std::uint32_t> sorted_want = want;
    std::sort(sorted_want.begin(), sorted_want.end());
    if (back) std::sort(back->begin(), back->end());
    if (!back || *back != sorted_want) {
        // An empty list lifts the restriction, so a set that was only partly taken does not stay
        // on the game.
        proc->set({});
        return fail(id, QStringLiteral("The core set did not read back, so it was undone"));
    }
    return ok(id, QStringLiteral("The game runs on ") + QString::number(ids.size()) +
                      QStringLiteral(" cores, core 0 left to Windows"));
}

namespace {

// Whether the process is the session's game: the process the live session watches, or one running
// the session game's executable (all a session rebuilt from its journal knows of it).
bool runs_session_game(Session& session, platform::Pid pid) {
    // The default of -1 keeps a session without a pid from matching any process. Only an armed
    // session's pid is believed; otherwise the file name of the running executable decides,
    // ignoring its folder and case.
    if (session.armed && session.value("pid").toInteger(-1) == static_cast<qint64>(pid)) return true;
    const auto command = platform::process_command(pid);
    if (!command || session.game.exe_name.isEmpty()) return false;
    const QString name = QString::fromStdString(command->exe).section('\\', -1);
    return name.compare(session.game.exe_name, Qt::CaseInsensitive) == 0;
}

} // namespace

// A core set lives in the process itself, so a game that has ended needs no undoing. A bad pid, a
// vanished process and a reused pid all end in this same success, which changes nothing.
Step CpuSets::revert(Session& session, const QJsonObject& record) {
    const Step gone = ok(id, QStringLiteral("The game has closed, so its core set is gone with it"));
    const QJsonValue pid_v = record.value("pid");
    if (!pid_v.isDouble() || pid_v.toInteger() <= 0 || pid_v.toInteger() > 0xFFFFFFFFLL) return gone;
    const auto pid = static_cast<platform::Pid>(pid_v.toInteger());
    const auto usage = platform::process_usage(pid);
    if (!usage) return gone;
    const QJsonValue created = record.value("created");
    if (created.isDouble()) {
        // The two start times may differ by up to a second and still mean the same process: 1000.4
        // against 1000.0 is the game, 1002.0 is another process under a reused id.
        if (std::fabs(created.toDouble() - usage->start_time) > 1.0) return gone;
    } else if (!runs_session_game(session, pid)) {
        // Without a creation time to compare, only the session's own game is taken for the process.
        return gone;
    }
    auto proc = platform::CpuSetProcess::open(pid, false);
    if (!proc) return fail(id, QStringLiteral("Could not reach the game to put its cores back"));
    if (const unsigned long err = proc->set({}))
        return fail(id, QStringLiteral("Could not reach the game to put its cores back"),
                    QStringLiteral("error ") + QString::number(err));
    return ok(id, QStringLiteral("The game may use every core again"));
}

// ---- power_plan ---------------------------------------------------------------------------------

QPair<std::optional<long long>, int> read_park(const QString& scheme) {
    // Asks for one setting of one plan, so the numbers after the setting's GUID belong to it
    // alone. The exit code is returned beside the value, as powercfg can succeed and still print
    // nothing usable.
    const auto [code, out] = powercfg({"/query", scheme, SUB_PROCESSOR, CPMINCORES});
    // The setting's block ends with its current AC index, then its DC index. Only the GUID and the
    // numbers are read, so a Windows in any language reads the same.
    const qsizetype at = out.indexOf(CPMINCORES, 0, Qt::CaseInsensitive);
    if (code != 0 || at < 0) return {std::nullopt, code};
    static const QRegularExpression HEX(QStringLiteral("0x([0-9a-fA-F]+)"));
    QStringList numbers;
    for (auto it = HEX.globalMatch(out.mid(at)); it.hasNext();)
        numbers << it.next().captured(1);
    // Four numbers describe the setting (least, most, step) before the two current indexes.
    if (numbers.size() != 2 && numbers.size() < 5) return {std::nullopt, code};
    bool ok = false;
    // The AC index is second from the end. The hex numbers 0, 64, 1, 32, 64 give 32, which is 50
    // percent; with only two numbers, the first one is taken.
    const long long v = numbers.at(numbers.size() - 2).toLongLong(&ok, 16);
    return {ok ? std::optional<long long>(v) : std::nullopt, code};
}

QString PowerPlan::detect(Session&) {
    const QString plan = active_plan();
    if (plan == HIGH || plan == ULTIMATE) return QStringLiteral("Already at full power");
    if (plan == SAVER) return QStringLiteral("On Power saver");
    if (plan == BALANCED) return QStringLiteral("On Balanced");
    return QStringLiteral("On a custom plan");
}

Step PowerPlan::apply(Session& session) {
    const QString plan = active_plan();
    // Without the current plan there would be nothing to switch back to, so the action stops
    // before it changes anything.
    if (plan.isEmpty()) return fail(id, QStringLiteral("Could not read the current power plan"));
    std::optional<QString> target = full_power_plan();
    const bool created = !target.has_value();
    if (created) {
        // The High performance plan is put back under its own GUID for the session. It is
        // journalled first, so that a crash right after it was made still deletes it.
        if (!session.journal ||
            !session.journal->record(
                id, {{"plan", plan}, {"target", HIGH}, {"park", QJsonValue()}, {"created", true}}))
            return not_recorded(id);
        powercfg({"-duplicatescheme", HIGH, HIGH});
        // Whether the copy worked is judged by looking for the plan again, not by the exit code of
        // powercfg.
        target = full_power_plan();
        if (!target) {
            // Nothing usable came of it: whatever was made goes again, and nothing is left to put back.
            powercfg({"/delete", HIGH});
            // The entry describes a plan that has just been deleted, so it is withdrawn; otherwise
            // the session's end would try to undo a change that no longer exists.
            session.journal->drop_last(id);
            return skip(id, QStringLiteral("This PC offers no full power plan, so the plan was left alone"));
        }
    }
    if (plan == *target) return skip(id, QStringLiteral("Already on the full power plan"));
    // The floor is read from the target before 100 is written over it. When it cannot be read,
    // null is recorded and revert leaves the floor alone.
    const auto park = read_park(*target).first;
    const QJsonObject record{{"plan", plan},
                             {"target", *target},
                             {"park", park ? QJsonValue(*park) : QJsonValue()},
                             {"created", created}};
    // A plan made for the session has its entry already; it now gets the floor read from it.
    const bool recorded = session.journal && (created ? session.journal->amend_last(id, record)
                                                      : session.journal->record(id, record));
    if (!recorded) {
        // The first entry, with no floor in it, is still in the journal here, so revert can delete
        // the plan made for the session.
        if (created)
            return fail(id, QStringLiteral("The power plan did not switch"),
                        QStringLiteral("Its core-parking floor could not be recorded first, so the plan "
                                       "was left alone; the plan made for the session goes at its end."));
        return not_recorded(id);
    }
    // The switch is checked before the floor is touched, so a plan that Windows refuses to
    // activate keeps its own core-parking value.
    powercfg({"/setactive", *target});
    if (active_plan() != *target) return fail(id, QStringLiteral("The power plan did not switch"));
    powercfg({"/setacvalueindex", *target, SUB_PROCESSOR, CPMINCORES, "100"});
    // A changed value reaches the running system only when its plan is activated, so the plan is
    // set active a second time although it is active already.
    powercfg({"/setactive", *target});
    return ok(id, QStringLiteral("Power plan at full power, cores unparked"));
}

Step PowerPlan::revert(Session&, const QJsonObject& record) {
    // Lower case lets the recorded GUIDs be compared directly with the plan constants and with
    // active_plan.
    const QString plan = record.value("plan").toString().toLower();
    const QString target = record.value("target").toString().toLower();
    const QJsonValue park = record.value("park");
    const bool created = record.value("created").toBool();
    // Plans are GUIDs. The action only ever switches to (and makes, and sets the core-parking
    // floor of) a full power plan, away from another one; the floor is a share of the cores.
    const bool park_ok = park.isNull() || park.isUndefined() ||
                         (park.isDouble() && park.toDouble() == std::floor(park.toDouble()) &&
                          park.toDouble() >= 0 && park.toDouble() <= 100);
    // Empty names pass, as the steps below skip them. A record with created set must name HIGH,
    // the only plan apply ever makes, so the delete at the end cannot reach a plan the user had
    // before.
    if ((!plan.isEmpty() && !is_guid(plan)) || (!target.isEmpty() && !is_full_power_plan(target)) ||
        (!plan.isEmpty() && plan == target) || (created && target != HIGH) || !park_ok)
        return tampered(id, plan + ' ' + target);
    // The floor belongs to the target plan, not to the user's own, so it is restored there whether
    // or not that plan is still active.
    if (!target.isEmpty() && park.isDouble())
        powercfg({"/setacvalueindex", target, SUB_PROCESSOR, CPMINCORES, QString::number(park.toInteger())});
    if (plan.isEmpty()) return skip(id, QStringLiteral("The plan was not changed"));
    powercfg({"/setactive", plan});
    if (active_plan() != plan)
        return fail(id, QStringLiteral("Could not switch back to your own power plan"));
    // Windows does not delete the active plan, so this waits until the switch back is confirmed.
    // If the switch failed, the plan made for the session stays in place.
    if (created) powercfg({"/delete", target});
    return ok(id, QStringLiteral("Your own power plan is back"));
}

// ---- timer --------------------------------------------------------------------------------------

bool Timer::hold(std::uint64_t owner) {
    // A second holder makes no second request to Windows but takes over the ownership. If session
    // 3 holds the timer and session 4 asks, session 4 becomes the owner, and a later release by
    // session 3 does nothing.
    std::lock_guard l(m_lock);
    if (!m_held)
        // 5000 units of 100 ns: 0.5 ms.
        m_held = platform::request_timer_resolution(5000, true);
    if (m_held) m_owner = owner;
    return m_held;
}

void Timer::release(std::uint64_t owner) {
    std::lock_guard l(m_lock);
    if (!m_held || owner != m_owner) return;
    // The release names the same resolution as the request did, 5000 units.
    platform::request_timer_resolution(5000, false);
    m_held = false;
    m_owner = 0;
}

bool Timer::held() const {
    std::lock_guard l(m_lock);
    return m_held;
}

Timer& program_timer() {
    // One object for the whole program, created at the first call; C++ makes that creation happen
    // once even when threads race for it.
    static Timer timer;
    return timer;
}

double measure_sleep_ms(int samples) {
    // At least one sample is needed, or the index into the sorted times below would be out of
    // range.
    samples = std::max(1, samples);
    QList<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < samples; ++i) {
        clock.start();
        QThread::msleep(1);
        times << static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    // The middle value keeps a single late wake-up from spoiling the result. With the default 12
    // samples it is index 6, the seventh shortest. The caller is blocked for as long as all the
    // sleeps take.
    return times.at(samples / 2);
}

namespace {
bool global_requests_off() {
    if (!windows_11()) return false;
    const auto v = reg_get(RegHive::LocalMachine, KERNEL, QStringLiteral("GlobalTimerResolutionRequests"));
    // A missing value, one of another type and any number but 1 all count as off.
    return !v || v->type != platform::RegType::Dword || v->number != 1;
}
} // namespace

QString TimerResolution::detect(Session&) {
    if (global_requests_off()) return QStringLiteral("Windows 11 needs a restart first");
    return QStringLiteral("Sleep(1) lands within ") + two(measure_sleep_ms()) + QStringLiteral(" ms");
}

Step TimerResolution::apply(Session& session) {
    // Measured before the request is made, because apply shows both figures for comparison. The
    // first one is also kept in the record, though revert does not read it.
    const double before = measure_sleep_ms();
    if (!session.journal || !session.journal->record(id, {{"before", before}})) return not_recorded(id);
    if (!program_timer().hold(session.serial))
        return fail(id, QStringLiteral("Windows refused the timer request"));
    const double after = measure_sleep_ms();
    const QString detail =
        global_requests_off()
            ? QStringLiteral(
                  "Windows 11 keeps this inside Zelto unless GlobalTimerResolutionRequests is on. Turn on "
                  "the tweak of that name and restart to have it apply to the game too.")
            : QString();
    return ok(id,
              QStringLiteral("Timer held at 0.5 ms  \u00b7  Sleep(1) ") + two(before) +
                  QStringLiteral(" ms -> ") + two(after) + QStringLiteral(" ms"),
              detail);
}

Step TimerResolution::revert(Session& session, const QJsonObject&) {
    // Only the session that holds the request lets it go. After a crash nothing is held (the
    // request ended with the program that made it), and an older session's journal put back
    // while another session runs leaves that session's request alone.
    program_timer().release(session.serial);
    // The figure is measured after the release. Another program's request can still keep it low,
    // so it is shown for information and does not decide the result.
    return ok(id, QStringLiteral("Timer back to Windows' own resolution (") + two(measure_sleep_ms()) +
                      QStringLiteral(" ms)"));
}

} // namespace zelto
