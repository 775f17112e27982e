#pragma once
// What every Live Boost action shares: the result of one step, the action contract the controller
// drives (detect, apply, revert, tick), the table of the fourteen actions in run order with their
// texts and defaults, the three modes, and the small system helpers the actions use (tools run
// hidden, power plans, registry values, rights, the Windows 11 test, free memory).
#include "platform/registry.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace zelto {

class Session;

// The result of one apply, tick or revert: one line of the session timeline.
struct Step {
    QString action;
    bool ok = false;
    QString text;
    bool skipped = false;
    QString detail;
    double at = 0; // epoch seconds of its making

    // "skipped", "ok" or "failed".
    QString kind() const;
};

Step ok(const QString& action, const QString& text, const QString& detail = {});
Step skip(const QString& action, const QString& text);
Step fail(const QString& action, const QString& text, const QString& detail = {});

// Raised by an action that has no way to do its work in this build. A journalled change of such an
// action stays in its journal until a build that has the action puts it back.
struct NotAvailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One temporary change Live Boost can make. Each action is one object shared by every session of
// the run; what it keeps across calls is one per program and guarded by the action itself.
class Action {
public:
    QString id;                // the key of the choices, of journal entries and of BY_ID
    QString group;             // one of GROUPS
    QString title;             // its name on its row and in the timeline
    QString line;              // one sentence on what it does
    QString impact = "Medium"; // "High", "Medium" or "Low"
    bool asks_first = false;   // the page asks before switching it on
    bool needs_admin = false;  // it needs administrator rights to do its work
    QString when = "active";   // "armed": applied at arming; "active": when the game starts
    bool default_on = true;    // on where no choice is stored

    Action() = default;
    Action(QString id_, QString group_, QString title_, QString line_, QString impact_, bool asks_first_,
           bool needs_admin_, QString when_, bool default_on_);
    virtual ~Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    // One short line on how the machine is now; changes nothing. The base has nothing to say.
    virtual QString detect(Session& session);
    // Makes the change, journalling its undo record through the session's journal first; an action
    // whose record did not reach the disk changes nothing. Raises NotAvailable in the base.
    virtual Step apply(Session& session);
    // Puts the change back from its undo record alone (the session may be one rebuilt from a
    // journal). Raises NotAvailable in the base.
    virtual Step revert(Session& session, const QJsonObject& record);
    // Called about every 2 s while the game runs; a step worth a timeline line, or nothing.
    virtual std::optional<Step> tick(Session& session);
};

// The fourteen actions in run order.
const QList<Action*>& ACTIONS();
// The same actions by id.
const QHash<QString, Action*>& BY_ID();
// The display order of the groups.
const QStringList& GROUPS();

// A named set of actions the user can pick at once.
struct Mode {
    QString key;
    QString name;
    QString line;
    QStringList ids;
};
// light, balanced and max, by key; MODE_ORDER is the order they are compared and offered in.
const QMap<QString, Mode>& MODES();
const QStringList& MODE_ORDER();

// Action id to its default, for all fourteen.
QHash<QString, bool> defaults();
// The first mode whose actions are exactly the ones switched on (a missing id counts as its default;
// unknown ids are ignored), else "custom".
QString mode_of(const QHash<QString, bool>& chosen);

// ---- system helpers -----------------------------------------------------------------------------

// The failed step of a put-back whose record names something the action never changes for its
// session (a journal in ProgramData may have been written by someone else): nothing is put back,
// and a log line names the refused target.
Step tampered(const QString& action, const QString& named);
// The failed step of an apply whose undo record did not reach the journal: the change was not
// made, because nothing may change that could not be put back after a crash.
Step not_recorded(const QString& action);
// A full Windows path of a program: a drive, folders and an .exe name, nothing climbing out.
bool full_exe_path(const QString& path);

// What a put-back may name for its own session. Every revert checks the targets its record names
// through these before it changes anything, so a record is tied to its journal's game, the plans
// the action itself uses and the action's fixed lists, whoever wrote the file.
//
// The journal's game's executable name: a bare file name, equal to the session's (letter case
// aside), and not one of the processes Zelto never touches (Windows' own among them).
bool is_session_exe_name(const Session& session, const QString& exe_name);
// The journal's game's executable: a full program path whose file name is the session's and, when
// the journal holds the game's path, that very path.
bool is_session_exe(const Session& session, const QString& exe_path);
// The plans power_plan switches to and may make: High performance and Ultimate Performance.
bool is_full_power_plan(const QString& guid);
// A program inside one of Windows' program folders (Program Files, either view), where the suites
// a session closes are installed; judged on the path with its links and ".." resolved.
bool in_program_folders(const QString& exe_path);

// Windows' power plans and the processor settings the actions touch.
inline const QString BALANCED = QStringLiteral("381b4222-f694-41f0-9685-ff5bb260df2e");
inline const QString SAVER = QStringLiteral("a1841308-3541-4fab-bc81-f71556f20b4a");
inline const QString HIGH = QStringLiteral("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
inline const QString ULTIMATE = QStringLiteral("e9a42b02-d5df-448d-aa00-03f14749eb61");
inline const QString SUB_PROCESSOR = QStringLiteral("54533251-82be-4824-96c1-47b60b740d00");
inline const QString CPMINCORES = QStringLiteral("0cc5b647-c1df-4637-891a-dec35c318583");

// Runs a program (args[0], a full Windows path) through the shared run helper, without a window,
// waiting up to timeout seconds: its exit code and its standard output followed by its standard
// error, read in the system's ANSI code page; 1 and the failure's text when it cannot start or
// runs over (its whole tree is then ended). Windows PowerShell is powershell_exe (app/programs.h).
QPair<int, QString> run_hidden(const QStringList& args, double timeout = 30);
// powercfg under System32 with the arguments.
QPair<int, QString> powercfg(const QStringList& args);
// The first GUID in a text, in lower case; empty when there is none.
QString first_guid(const QString& text);
// The active power plan's GUID; empty when it cannot be told.
QString active_plan();
// Whether the plan exists (asked for directly, so a plan hidden from the list still counts).
bool plan_exists(const QString& guid);
// High performance when it exists, else Ultimate Performance, else nothing.
std::optional<QString> full_power_plan();

// A registry value in the machine's native view; nothing when the key or value is missing or
// unreadable.
std::optional<platform::RegValue> reg_get(platform::RegHive hive, const QString& path, const QString& name);
// Writes a value, making the key and its parents; throws std::runtime_error when that fails.
void reg_set(platform::RegHive hive, const QString& path, const QString& name,
             const platform::RegValue& value);
// Deletes a value; anything missing or failing is ignored.
void reg_delete(platform::RegHive hive, const QString& path, const QString& name);
// Deletes a key that has no subkeys; a key with subkeys and any error are left alone.
void reg_delete_key(platform::RegHive hive, const QString& path);

// The user hive an undo record of the given user SID belongs in: the current user's own hive, or
// that user's hive under HKEY_USERS (path then begins with the SID). Throws std::runtime_error
// when the record names another user whose hive is not loaded.
struct UserHive {
    platform::RegHive hive = platform::RegHive::CurrentUser;
    QString prefix; // put before a path under the user's hive
    QString path(const QString& under_user) const;
};
UserHive user_hive(const QString& sid);
// The SID of the user this program runs as.
QString user_sid();

// (is_admin of the engine module answers whether the program has administrator rights.)
// Build 22000 or later of CurrentBuildNumber.
bool windows_11();
// Available physical memory in whole MB.
long long free_ram_mb();

} // namespace zelto
