/*
 * Turns a static table of rows into one shared action object per row, and derives from that table
 * the lookup by id, the preset modes, the defaults and the mode name of a set of choices. The
 * small step builders give each outcome its flags and time, so callers can tell done, skipped and
 * failed apart. The rest are helpers for the actions: checks on names and paths read back from a
 * journal, hidden tool runs, power plan queries, and registry access in the right user's hive.
 * Tables are built on first use and depend on the action table alone, so a new row reaches them
 * without further calls.
 */
#include "app/liveboost_actions.h"

#include "app/debloat.h"
#include "app/liveboost.h"
#include "app/liveboost_background.h"
#include "app/liveboost_cpu.h"
#include "app/liveboost_system.h"
#include "app/programs.h"
#include "app/shared.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sysstat.h"
#include "platform/system.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <tuple>

namespace zelto {

using platform::RegHive;
using platform::RegValue;

namespace {

// Wall-clock seconds since the epoch with the milliseconds as fraction: 1500 ms gives 1.5.
double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The fields stand in the order of the Action constructor's parameters. asks_first and needs_admin
// are neighbouring bools, so swapping them in a row still compiles.
struct Row {
    const char* id;
    const char* group;
    const char* title;
    const char* line;
    const char* impact;
    bool asks_first;
    bool needs_admin;
    const char* when;
    bool default_on;
};

// The order here becomes the order of ACTIONS(). Each id is repeated as text in the class choice
// in ACTIONS() and, for some, in the Light mode, so renaming one means changing it there too.
const Row ROWS[] = {
    {"cpu_priority", "CPU", "Give the game CPU priority",
     "Windows starts the game at Above Normal priority and high disk priority, so it wins when something "
     "else "
     "wants the CPU.",
     "High", false, true, "armed", true},
    {"cpu_throttle", "CPU", "Stop Windows throttling the game",
     "Turns off EcoQoS power throttling for the game's executable, so it is never put on the efficient "
     "cores.",
     "Medium", false, true, "armed", true},
    {"cpu_sets", "CPU", "Keep the game on its own cores",
     "Runs the game on one thread per fast core and leaves core 0 to Windows. Measured on one PC as a real "
     "gain; "
     "Zelto checks yours before and after.",
     "High", true, false, "active", false},
    {"bg_close", "Background", "Pause heavy background apps",
     "Pauses the RGB and wallpaper apps from Zelto's list while you play and closes the ones that run fans "
     "or draw "
     "over the game. All of them come back when you stop.",
     "High", false, false, "active", true},
    {"bg_pause", "Background", "Pause Windows Update, Search and OneDrive",
     "Windows Update, the search indexer, Delivery Optimization and OneDrive sync stop for the session, so "
     "none "
     "of them wakes up mid-match.",
     "Medium", false, true, "active", true},
    {"power_plan", "Power", "Full power while you play",
     "Switches to High performance with cores unparked for the session, and puts your own plan back "
     "afterwards.",
     "High", false, false, "active", true},
    {"timer", "Timer", "Hold the system timer at 0.5 ms",
     "Windows wakes up more precisely while you play. Measured before and after, and only for this session.",
     "Medium", true, false, "active", false},
    {"input_winkey", "Input", "Block the Windows key",
     "The Windows key does nothing while the game is in front, so it can't minimise you mid-fight.", "Medium",
     false, false, "active", true},
    {"input_sticky", "Input", "Turn off the Sticky Keys popups",
     "Five taps on Shift no longer throws a dialog over your game. The feature itself stays available.",
     "Low", false, false, "active", true},
    {"sys_dnd", "System", "Do Not Disturb",
     "Notifications are held back while you play, and come back when you stop.", "Low", false, false,
     "active", true},
    {"sys_look", "System", "Name overlays and busy programs",
     "Tells you which overlays are drawing over the game and which unknown programs are busy. It changes "
     "nothing.",
     "Low", false, false, "active", true},
    {"sys_gpu", "System", "Run the game on the dedicated graphics card",
     "For laptops with two graphics chips: the game is pinned to the fast one.", "High", false, false,
     "active", true},
    {"sys_standby", "System", "Free cached memory when RAM runs low",
     "When less than the threshold is free, the standby list is emptied. Windows fills it again by itself; "
     "nothing "
     "is lost.",
     "Medium", false, true, "active", false},
    {"net_qos", "Network", "Mark the game's traffic as urgent",
     "Adds a QoS policy that marks the game's packets DSCP 46. It only helps if your router honours it, and "
     "many "
     "home routers ignore it.",
     "Low", false, true, "active", true},
};

} // namespace

// ---- Step ---------------------------------------------------------------------------------------

QString Step::kind() const {
    // skipped is tested first because skip() also sets ok to true; the other order would report a
    // skipped step as "ok".
    return skipped ? QStringLiteral("skipped") : ok ? QStringLiteral("ok") : QStringLiteral("failed");
}

Step ok(const QString& action, const QString& text, const QString& detail) {
    return Step{action, true, text, false, detail, now()};
}

// A skipped step counts as ok with the skipped flag set, so code that looks at ok alone does not
// take it for a failure.
Step skip(const QString& action, const QString& text) {
    return Step{action, true, text, true, QString(), now()};
}

Step fail(const QString& action, const QString& text, const QString& detail) {
    return Step{action, false, text, false, detail, now()};
}

// ---- Action -------------------------------------------------------------------------------------

Action::Action(QString id_, QString group_, QString title_, QString line_, QString impact_, bool asks_first_,
               bool needs_admin_, QString when_, bool default_on_)
    : id(std::move(id_)), group(std::move(group_)), title(std::move(title_)), line(std::move(line_)),
      impact(std::move(impact_)), asks_first(asks_first_), needs_admin(needs_admin_), when(std::move(when_)),
      default_on(default_on_) {}

QString Action::detect(Session&) {
    return {};
}

// Reached when a class does not override apply, or for a row that got a plain Action. It throws
// instead of returning a failed step, so the caller has to catch.
Step Action::apply(Session&) {
    throw NotAvailable("this build cannot make the change of " + id.toStdString());
}

Step Action::revert(Session&, const QJsonObject&) {
    throw NotAvailable("this build cannot put back changes of " + id.toStdString());
}

// Optional, unlike apply and revert: an action with nothing to repeat during the session keeps
// this and yields no step.
std::optional<Step> Action::tick(Session&) {
    return std::nullopt;
}

// ---- tables -------------------------------------------------------------------------------------

const QList<Action*>& ACTIONS() {
    // The language lets one thread build a local static while others wait, so the first call may
    // come from any thread and the pointers stay the same afterwards.
    static const QList<Action*> table = [] {
        QList<Action*> t;
        for (const Row& r : ROWS) {
            // The nine values are packed once, in constructor order, so that std::apply below can
            // hand the same list to whichever class the id selects.
            const auto args = std::make_tuple(QString(r.id), QString(r.group), QString(r.title),
                                              QString(r.line), QString(r.impact), r.asks_first, r.needs_admin,
                                              QString(r.when), r.default_on);
            // The actions live for the whole run and are shared by every session.
            const QString id = r.id;
            auto make = [&](auto... a) -> Action* {
                if (id == "cpu_priority") return new GamePriority(a...);
                if (id == "cpu_throttle") return new PowerThrottling(a...);
                if (id == "cpu_sets") return new CpuSets(a...);
                if (id == "bg_close") return new CloseBackground(a...);
                if (id == "bg_pause") return new PauseServices(a...);
                if (id == "power_plan") return new PowerPlan(a...);
                if (id == "timer") return new TimerResolution(a...);
                if (id == "input_winkey") return new BlockWindowsKey(a...);
                if (id == "input_sticky") return new AccessibilityShortcuts(a...);
                if (id == "sys_dnd") return new DoNotDisturb(a...);
                if (id == "sys_look") return new LookAround(a...);
                if (id == "sys_gpu") return new GpuPreference(a...);
                if (id == "sys_standby") return new PurgeStandby(a...);
                if (id == "net_qos") return new QosPolicy(a...);
                // An id without a class still gets an entry in the table, but its apply and revert
                // throw.
                return new Action(a...);
            };
            t.append(std::apply(make, args));
        }
        return t;
    }();
    return table;
}

// Holds the same pointers as ACTIONS(), whose table is built first by the call inside. A repeated
// id would leave just the later action here, while the list kept both.
const QHash<QString, Action*>& BY_ID() {
    static const QHash<QString, Action*> table = [] {
        QHash<QString, Action*> t;
        for (Action* a : ACTIONS())
            t.insert(a->id, a);
        return t;
    }();
    return table;
}

// Spelled and ordered as in the group column of ROWS; a row with a new group name needs an entry
// here as well.
const QStringList& GROUPS() {
    static const QStringList groups{"CPU", "Background", "Power", "Timer", "Input", "System", "Network"};
    return groups;
}

// Each key must exist in MODES(): a missing one would read there as a mode with no ids, and
// mode_of would then match it when everything is off.
const QStringList& MODE_ORDER() {
    static const QStringList order{"light", "balanced", "max"};
    return order;
}

const QMap<QString, Mode>& MODES() {
    static const QMap<QString, Mode> table = [] {
        // Both lists follow the rows: with fourteen rows, three of them off by default (cpu_sets,
        // timer, sys_standby), max gets 14 ids and balanced 11.
        QStringList balanced, max;
        for (const Action* a : ACTIONS()) {
            max << a->id;
            if (a->default_on) balanced << a->id;
        }
        QMap<QString, Mode> t;
        // Light is written out by hand, so a new row does not join it by itself. An id here that
        // is not in the table would keep mode_of from ever recognising Light, because its set
        // could not equal one made from real actions.
        t.insert("light", {"light",
                           "Light",
                           "Priority, full power and quiet notifications. Nothing is closed or paused.",
                           {"cpu_priority", "cpu_throttle", "power_plan", "input_sticky", "sys_dnd",
                            "sys_look", "sys_gpu", "net_qos"}});
        t.insert("balanced",
                 {"balanced", "Balanced",
                  "Light, plus pausing heavy apps, Windows Update and Search while you play. Recommended.",
                  balanced});
        t.insert(
            "max",
            {"max", "Max",
             "Everything, including the timer and the game's own cores. More heat and power while you play.",
             max});
        return t;
    }();
    return table;
}

QHash<QString, bool> defaults() {
    QHash<QString, bool> out;
    for (const Action* a : ACTIONS())
        out.insert(a->id, a->default_on);
    return out;
}

// Compares the full set of switched-on actions with each mode. An action absent from chosen counts
// with its default, so an empty hash gives "balanced", and ids that are not in the table are
// ignored. Light plus bg_close alone equals no mode and gives "custom".
QString mode_of(const QHash<QString, bool>& chosen) {
    QSet<QString> on;
    for (const Action* a : ACTIONS())
        if (chosen.value(a->id, a->default_on)) on.insert(a->id);
    for (const QString& key : MODE_ORDER()) {
        // The map is const, so the lookup returns a copy of the Mode; binding a reference to its
        // member keeps that copy alive for this pass of the loop.
        const QStringList& ids = MODES()[key].ids;
        // Compared as sets, so the order of the ids within a mode does not matter.
        if (QSet<QString>(ids.begin(), ids.end()) == on) return key;
    }
    return QStringLiteral("custom");
}

// ---- system helpers -----------------------------------------------------------------------------

Step tampered(const QString& action, const QString& named) {
    // Only logs and builds a failed step; the caller must return it before changing anything,
    // which is what leaves the entry in place.
    qWarning("Live Boost left a journal entry of %s in place: it names %s, which that action never "
             "changes for its session",
             qUtf8Printable(action), qUtf8Printable(named));
    return fail(
        action,
        QStringLiteral("The journal names something this action never changes, so nothing was put back"),
        named);
}

// For an action to return in place of making its change when the journal write failed. Going on
// regardless would leave a change that no later start could put back.
Step not_recorded(const QString& action) {
    return fail(action, QStringLiteral("Not changed: it could not be recorded first"),
                QStringLiteral("Live Boost writes every change into its session journal before making it, "
                               "so that it can always be put back. The journal could not be written in ") +
                    ROOT() + QStringLiteral("."));
}

// A check of the text alone; the disk is not consulted. "C:\Games\a.exe" passes, while
// "C:/Games/a.exe", "\\server\a.exe" and "a.exe" fail.
bool full_exe_path(const QString& path) {
    static const QRegularExpression FULL(QStringLiteral("^[A-Za-z]:\\\\[^/]*\\.exe$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The pattern lets parent steps through, so "C:\Games\..\a.exe" is refused here; otherwise one
    // file could be named by a path that seems to lie in another folder.
    return FULL.match(path).hasMatch() && !path.contains(QStringLiteral("\\..\\"));
}

bool is_session_exe_name(const Session& session, const QString& exe_name) {
    static const QRegularExpression BARE(QStringLiteral("^[^\\\\/:*?\"<>|]+$"));
    // "." and ".." contain no forbidden character and would pass the pattern, so they are refused
    // by name.
    if (!BARE.match(exe_name).hasMatch() || exe_name == "." || exe_name == "..") return false;
    if (exe_name.compare(session.game.exe_name, Qt::CaseInsensitive) != 0) return false;
    // Even the session's own game name is refused when never_touch objects to it.
    return !never_touch(base_name(exe_name));
}

// Needs a full path whose file name is the session's game. When the session knows its game's path,
// the whole path must match too: with "C:\Games\a.exe" recorded, "D:\Other\a.exe" is refused. With
// an empty game_path the name alone decides.
bool is_session_exe(const Session& session, const QString& exe_path) {
    if (!full_exe_path(exe_path) || !is_session_exe_name(session, path_name(exe_path))) return false;
    return session.game_path.isEmpty() || exe_path.compare(session.game_path, Qt::CaseInsensitive) == 0;
}

// Only the argument is lowered, so HIGH and ULTIMATE must themselves be in lower case to match.
bool is_full_power_plan(const QString& guid) {
    const QString g = guid.toLower();
    return g == HIGH || g == ULTIMATE;
}

bool in_program_folders(const QString& exe_path) {
    if (!full_exe_path(exe_path)) return false;
    // The program and the folders are both resolved before comparing, so the prefix test works on
    // paths in the same form. A program that cannot be resolved counts as outside.
    const auto resolved = platform::canonical_path(exe_path.toStdString(), true);
    if (!resolved) return false;
    const QString exe = QString::fromStdString(*resolved);
    for (const auto folder :
         {platform::KnownFolder::program_files, platform::KnownFolder::program_files_x86}) {
        const auto root = platform::canonical_path(platform::known_folder(folder), true);
        // A folder that cannot be resolved is passed over, since the other one may still hold the
        // program. An empty root must not go on: its prefix would be a lone backslash.
        if (!root || root->empty()) continue;
        QString prefix = QString::fromStdString(*root);
        // Without the closing backslash, "C:\Program Files" would also match "C:\Program Files
        // Extra\a.exe".
        if (!prefix.endsWith('\\')) prefix += '\\';
        if (exe.size() > prefix.size() && exe.startsWith(prefix, Qt::CaseInsensitive)) return true;
    }
    return false;
}

// The first item is the program, the rest its arguments, and timeout is in seconds: 30 becomes
// 30000 ms. A failure text replaces both exit code and output, giving 1 and that text; otherwise
// the program's own code comes back with its standard output followed by its error output.
QPair<int, QString> run_hidden(const QStringList& args, double timeout) {
    if (args.isEmpty()) return {1, QStringLiteral("No program was given.")};
    ToolRun run;
    run.program = args.first();
    run.args = args.mid(1);
    run.timeout_ms = static_cast<int>(timeout * 1000);
    const ToolResult r = run_tool(run);
    const QString failure = r.failure(run.program, run.timeout_ms);
    if (!failure.isEmpty()) return {1, failure};
    return {r.code, ansi_text(r.out) + ansi_text(r.err)};
}

QPair<int, QString> powercfg(const QStringList& args) {
    return run_hidden(QStringList{system_program(QStringLiteral("powercfg.exe"))} + args, 30);
}

// Finds the first GUID anywhere in the text, so the words around it, which Windows translates, do
// not matter. The result is in lower case, ready for comparing, and empty when there is none.
QString first_guid(const QString& text) {
    static const QRegularExpression GUID(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    const auto m = GUID.match(text);
    return m.hasMatch() ? m.captured(0).toLower() : QString();
}

// The exit code is not looked at: a run whose text holds no GUID gives an empty plan, which
// callers must expect.
QString active_plan() {
    return first_guid(powercfg({"/getactivescheme"}).second);
}

bool plan_exists(const QString& guid) {
    // The whole argument must be one GUID before it goes on a command line. An empty text would
    // equal the empty result of first_guid, so the length test is what refuses it: 32 digits and 4
    // hyphens make 36.
    if (first_guid(guid) != guid.toLower() || guid.size() != 36) return false;
    const auto [code, out] = powercfg({"/query", guid, SUB_PROCESSOR});
    return code == 0 && !out.trimmed().isEmpty();
}

// HIGH wins when both exist. Each check runs powercfg with a limit of 30 seconds, so this can
// block for about a minute before it answers that there is neither.
std::optional<QString> full_power_plan() {
    if (plan_exists(HIGH)) return HIGH;
    if (plan_exists(ULTIMATE)) return ULTIMATE;
    return std::nullopt;
}

std::optional<RegValue> reg_get(RegHive hive, const QString& path, const QString& name) {
    return platform::reg_read(hive, path.toStdString(), name.toStdString());
}

// Throws when the write fails, so an action cannot go on as if the value had been set.
void reg_set(RegHive hive, const QString& path, const QString& name, const RegValue& value) {
    if (!platform::reg_write(hive, path.toStdString(), name.toStdString(), value))
        throw std::runtime_error("the registry value " + name.toStdString() + " could not be written");
}

// Returns nothing about the outcome, unlike reg_set; a caller that needs to know must read the
// value again.
void reg_delete(RegHive hive, const QString& path, const QString& name) {
    platform::reg_delete_value(hive, path.toStdString(), name.toStdString());
}

void reg_delete_key(RegHive hive, const QString& path) {
    if (!platform::reg_key_exists(hive, path.toStdString())) return;
    // The call below removes a whole tree, so a key that still has subkeys is left alone. Values
    // are not checked and go with the key.
    if (!platform::reg_subkeys(hive, path.toStdString()).empty()) return;
    platform::reg_delete_tree(hive, path.toStdString());
}

// With prefix "S-1-5-21-7", "Control Panel" becomes "S-1-5-21-7\Control Panel"; without a prefix
// the path stays as it is.
QString UserHive::path(const QString& under_user) const {
    return prefix.isEmpty() ? under_user : prefix + '\\' + under_user;
}

QString user_sid() {
    return QString::fromStdString(platform::current_user_sid());
}

// Finds where a user's settings live, so that a change made under one account is not put back into
// another's. No sid, or the current user's own, gives the default UserHive; another user is
// reached through the Users hive, and callers must be ready for the exception.
UserHive user_hive(const QString& sid) {
    const QString mine = user_sid();
    if (sid.isEmpty() || sid.compare(mine, Qt::CaseInsensitive) == 0) return UserHive{};
    static const QRegularExpression SID("^S-1(-[0-9]+)+$", QRegularExpression::CaseInsensitiveOption);
    // The sid becomes part of a registry path, so the pattern keeps out backslashes that would
    // lead to a deeper key. The key is there only while that user's hive is loaded, hence the
    // second test.
    if (!SID.match(sid).hasMatch() || !platform::reg_key_exists(RegHive::Users, sid.toStdString()))
        throw std::runtime_error("the settings of the user who made this change are not loaded");
    return UserHive{RegHive::Users, sid};
}

// Goes by the build number, because Windows 11 still reports major version 10. A missing or
// unreadable value counts as not Windows 11.
bool windows_11() {
    const auto v =
        reg_get(RegHive::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                QStringLiteral("CurrentBuildNumber"));
    if (!v) return false;
    bool ok = false;
    long long build = 0;
    if (v->type == platform::RegType::Dword || v->type == platform::RegType::Qword) {
        build = static_cast<long long>(v->number);
        ok = true;
    } else {
        // The value is normally text, so it is parsed; text that is not a number leaves ok false.
        // "22000" gives true and "21999" false.
        build = QString::fromStdString(v->text).trimmed().toLongLong(&ok);
    }
    return ok && build >= 22000;
}

// Whole mebibytes, rounded down: 1572864 bytes give 1. A failed reading also gives 0, which the
// caller cannot tell from having no free memory.
long long free_ram_mb() {
    const auto m = platform::memory_status();
    return m ? static_cast<long long>(m->available / 1048576ULL) : 0;
}

} // namespace zelto
