/*
 * Quiets the machine for a game and puts it back afterwards: one action pauses or closes heavy
 * vendor suites, one stops a fixed set of Windows services and OneDrive, and one only reports
 * overlays and busy programs. The two that change something share one path: apply gathers the
 * present state, writes it to the session's journal, and only then acts. Their revert works from
 * that record alone, so anything it needs must be in there before the first change. It walks the
 * record twice, first refusing the whole of it if a target is out of bounds, then putting things
 * back. Session values carry the freed memory, the closed names and the time of the delayed look.
 */
#include "app/liveboost_background.h"

#include "app/debloat.h"
#include "app/engine.h"
#include "app/liveboost.h"
#include "app/overlays.h"
#include "app/programs.h"
#include "app/shared.h"
#include "platform/env.h"
#include "platform/procstat.h"
#include "platform/services.h"
#include "platform/tuning.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace zelto {

using platform::RegHive;

// Suites paused in place instead of closed. The list is used on both sides: apply splits its
// findings by it, and revert accepts a suspended row only if its name is here and a relaunch row
// only if it is not. Moving a name in or out therefore makes revert refuse journals written with
// the old list.
const QStringList SUSPEND_OK{"Razer Synapse", "Lenovo Vantage", "Logitech G HUB", "SteelSeries GG",
                             "Wallpaper Engine"};
// Apply works through these in this order. Revert refuses a whole record that names a service
// outside the list, so dropping a name also strands that service's undo record in an existing
// journal.
const QStringList PAUSE_SERVICES{"UsoSvc", "wuauserv", "WSearch", "DoSvc"};

namespace {

// Wall-clock epoch seconds with a millisecond fraction, so a change of the system clock moves the
// due time that is compared against it.
double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString upper_first(QString s) {
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

// Needed because several processes or findings can share one name, which should appear once in the
// timeline text. The comparison respects letter case.
QStringList sorted_distinct(const QStringList& names) {
    QStringList out;
    for (const QString& n : names)
        if (!out.contains(n)) out << n;
    std::sort(out.begin(), out.end());
    return out;
}

// The vendor suite row of a what; nullptr when the table has none.
const Vendor* vendor_named(const QString& what) {
    // The result points into the table itself, so the caller must not free it.
    for (const Vendor& v : VENDORS)
        if (v.what == what) return &v;
    return nullptr;
}

// Whether a process's base name belongs to the suite of that what.
bool of_suite(const QString& base, const QString& what) {
    // A negative index means that no suite owns the process, and it has to be ruled out before the
    // table is read.
    const int v = vendor_of_process(base);
    return v >= 0 && VENDORS.at(v).what == what;
}

// The running processes' executables (Windows paths), for "is it running again" checks.
QStringList running_exes() {
    // A process whose path is empty is left out, so the check treats it as not running.
    QStringList out;
    for (const auto& p : platform::list_processes())
        if (!p.path.empty()) out << QString::fromStdString(platform::win_path(p.path));
    return out;
}

// Everything before the last backslash: "C:\Apps\a.exe" gives "C:\Apps". Without a backslash the
// index is -1, which is raised to 0 and gives an empty folder.
QString folder_of(const QString& exe) {
    return exe.left(std::max<qsizetype>(0, exe.lastIndexOf('\\')));
}

// Turns an exception into a result that carries just the message, so one program that fails to
// start is counted by the caller and the loop goes on to the next.
platform::StartResult start_for_user(const QString& exe, const QStringList& args) {
    std::vector<std::string> a;
    for (const QString& s : args)
        a.push_back(s.toStdString());
    try {
        return platform::start_as_desktop_user(host_path(exe).toStdString(), a,
                                               host_path(folder_of(exe)).toStdString());
    } catch (const std::exception& e) {
        platform::StartResult r;
        r.message = e.what();
        return r;
    }
}

} // namespace

// ---- bg_close -----------------------------------------------------------------------------------

QString CloseBackground::detect(Session& session) {
    // Counts findings, not processes, so a suite with five processes adds one. A scan that throws
    // gives an empty text instead of an error, since this is only a status line.
    try {
        int n = 0;
        for (const Finding& f : scan(QStringList{session.game.exe_name}))
            if (f.running()) ++n;
        return n == 0 ? QStringLiteral("Nothing heavy running")
                      : QString::number(n) + QStringLiteral(" running now");
    } catch (...) {
        return {};
    }
}

// The order matters: find the suites, note how to bring each process back, journal that, then
// pause and close. Command lines and start times can only be read while the processes still exist.
Step CloseBackground::apply(Session& session) {
    QList<Finding> kept;
    try {
        for (const Finding& f : scan(QStringList{session.game.exe_name}))
            if (f.running() && f.vendor.heavy) kept << f;
    } catch (const std::exception& e) {
        return fail(id, QStringLiteral("Could not look at the background apps"),
                    QString::fromStdString(e.what()));
    }
    if (kept.isEmpty()) return skip(id, QStringLiteral("No heavy background app was running"));
    QList<Finding> to_close, to_pause;
    // A suite named in SUSPEND_OK goes to the pause list, any other to the close list, so each
    // finding is handled in exactly one way.
    for (const Finding& f : kept)
        (SUSPEND_OK.contains(f.vendor.what) ? to_pause : to_close) << f;

    QJsonArray relaunch, suspended;
    for (const Finding& f : to_close)
        for (const Proc& p : f.procs) {
            const auto cmd = platform::process_command(platform::Pid(p.pid));
            if (!cmd || cmd->exe.empty()) continue;
            QJsonArray args;
            // Starts at 1 because the first argument is the program itself, which is kept apart as
            // "exe". For "a.exe --tray" the record holds just "--tray".
            for (size_t i = 1; i < cmd->args.size(); ++i)
                args.append(QString::fromStdString(cmd->args[i]));
            relaunch.append(QJsonObject{
                {"exe", QString::fromStdString(cmd->exe)}, {"args", args}, {"what", f.vendor.what}});
        }
    for (const Finding& f : to_pause)
        for (const Proc& p : f.procs) {
            // The start time is stored beside the pid because Windows reuses pids; revert needs
            // both to tell the paused process from a later one with the same number. A process
            // that cannot be read is not recorded and so not paused.
            const auto u = platform::process_usage(platform::Pid(p.pid));
            if (!u) continue;
            suspended.append(
                QJsonObject{{"pid", p.pid}, {"created", u->start_time}, {"what", f.vendor.what}});
        }
    // Measured before anything is paused or closed, as the baseline for the freed memory reported
    // below.
    const long long ram_before = free_ram_mb();
    const QJsonObject record{{"relaunch", relaunch}, {"suspended", suspended}, {"ram_before", ram_before}};
    // Nothing above this line changes a process. Without a written record the action stops here,
    // because a crash would leave paused programs that nobody knows to resume.
    if (!session.journal || !session.journal->record(id, record)) return not_recorded(id);

    int paused = 0;
    // Walks the recorded rows, not the findings, so that no process is paused without an undo
    // entry.
    for (const QJsonValue& v : suspended) {
        const auto pid = static_cast<platform::Pid>(v.toObject().value("pid").toInteger());
        const auto cmd = platform::process_command(pid);
        if (!cmd) continue;
        const QString base = base_name(QString::fromStdString(cmd->exe).section('\\', -1));
        // Checked again on the executable the pid has now, as the process may have changed since
        // the scan.
        if (never_touch(base)) continue;
        if (!platform::suspend_process(pid)) continue;
        // The pause is read back before it counts. If the state is not suspended or cannot be
        // told, the process is resumed, so that it is not left half stopped while the step reports
        // it as running.
        if (platform::process_suspended(pid).value_or(false))
            ++paused;
        else
            platform::resume_process(pid);
    }
    CloseSummary summary;
    if (!to_close.isEmpty()) summary = close_programs(to_close);

    // Other programs may take memory meanwhile, so a loss counts as 0: 6000 MB before and 7200
    // after gives 1200, while 5800 after gives 0. The result is added to the session's total, not
    // written over it.
    const long long freed = std::max(0LL, free_ram_mb() - ram_before);
    session.set_value("ram_freed_mb", session.value("ram_freed_mb").toInteger() + freed);
    QStringList names;
    for (const Finding& f : kept)
        names << f.vendor.what;
    const QString joined = sorted_distinct(names).join(", ");
    session.set_value("closed", joined);

    QStringList parts;
    if (paused > 0) parts << QStringLiteral("paused %1 process(es)").arg(paused);
    // Programs that closed when asked and those that were forced count alike: 4 asked and 1 forced
    // out of 6 reads "closed 5 of 6".
    if (!to_close.isEmpty())
        parts << QStringLiteral("closed %1 of %2").arg(summary.asked + summary.forced).arg(summary.total);
    const QString text =
        upper_first(parts.isEmpty() ? QStringLiteral("nothing changed") : parts.join(" and ")) +
        QStringLiteral(": ") + joined;
    return ok(id, text, freed > 0 ? QStringLiteral("%1 MB of memory came back").arg(freed) : QString());
}

// Checks every row before it touches any process, so a refused record leaves nothing half put
// back.
Step CloseBackground::revert(Session&, const QJsonObject& record) {
    const QJsonArray suspended = record.value("suspended").toArray();
    const QJsonArray relaunch = record.value("relaunch").toArray();
    // Only what the action itself pauses or closes is ever resumed or started.
    for (const QJsonValue& v : suspended) {
        const QString what = v.toObject().value("what").toString();
        // A row that is not an object passes here because it has no pid, and the resume loop below
        // skips it for that reason.
        if (v.isObject() && !SUSPEND_OK.contains(what)) return tampered(id, what);
    }
    for (const QJsonValue& v : relaunch) {
        const QJsonObject row = v.toObject();
        const QString exe = row.value("exe").toString();
        const QString what = row.value("what").toString();
        const Vendor* vendor = vendor_named(what);
        const QString base = base_name(exe.section('\\', -1));
        // An empty path names nothing to refuse; the start loop below counts it as a failure
        // without starting anything.
        if (exe.isEmpty()) continue;
        // A suite's program, where the suites are installed; started as the desktop user.
        if (!vendor || !vendor->heavy || SUSPEND_OK.contains(what) || !in_program_folders(exe) ||
            never_touch(base) || !of_suite(base, what))
            return tampered(id, exe);
    }
    int resumed = 0, started = 0, failed = 0;
    for (const QJsonValue& v : suspended) {
        const QJsonObject row = v.toObject();
        const QJsonValue pid_v = row.value("pid");
        const QJsonValue created = row.value("created");
        if (!pid_v.isDouble() || !created.isDouble() || pid_v.toInteger() <= 0) continue;
        const auto pid = static_cast<platform::Pid>(pid_v.toInteger());
        const auto u = platform::process_usage(pid);
        // The same pid with a start time more than 1.0 away is another process. Recorded 1000.2
        // against 1000.9 now is accepted; against 1050.0 the row is skipped. The small tolerance
        // avoids an exact comparison of two doubles.
        if (!u || std::fabs(u->start_time - created.toDouble()) > 1.0) continue;
        const auto cmd = platform::process_command(pid);
        const QString base = cmd ? base_name(QString::fromStdString(cmd->exe).section('\\', -1)) : QString();
        // A second test besides the start time: the process must still belong to the suite the row
        // names.
        if (!cmd || never_touch(base) || !of_suite(base, row.value("what").toString())) continue;
        if (platform::resume_process(pid)) ++resumed;
    }
    // Taken once, before the first start. Programs started in the loop are not in it, so two rows
    // with the same executable are both started, each with its own arguments.
    const QStringList running = running_exes();
    for (const QJsonValue& v : relaunch) {
        const QJsonObject row = v.toObject();
        const QString exe = row.value("exe").toString();
        if (exe.isEmpty() || !exists(exe)) {
            ++failed;
            continue;
        }
        // Already back, perhaps opened by the user, so it counts neither as started nor as failed.
        // If that holds for every row and nothing was resumed, the step ends as "Nothing to bring
        // back".
        if (running.contains(exe, Qt::CaseInsensitive)) continue;
        QStringList args;
        for (const QJsonValue& a : row.value("args").toArray())
            args << a.toString();
        if (start_for_user(exe, args).pid)
            ++started;
        else
            ++failed;
    }
    if (resumed == 0 && started == 0 && failed == 0) return skip(id, QStringLiteral("Nothing to bring back"));
    QStringList parts;
    if (resumed > 0) parts << QStringLiteral("resumed %1").arg(resumed);
    if (started > 0) parts << QStringLiteral("started %1 again").arg(started);
    return ok(id, upper_first(parts.isEmpty() ? QStringLiteral("brought back") : parts.join(", ")),
              failed > 0 ? QStringLiteral("%1 could not be started").arg(failed) : QString());
}

// ---- bg_pause -----------------------------------------------------------------------------------

QString PauseServices::start_type(const QString& name) {
    // Empty when the service cannot be queried. A delayed start is told apart from a plain
    // automatic one, by the query's own flag or by DelayedAutostart being 1, because revert would
    // otherwise bring a delayed service back as one that starts right at boot.
    const auto s = platform::query_service(name.toStdString());
    if (!s) return {};
    const QString type = QString::fromStdString(platform::start_type_name(s->start_type)).toLower();
    if (type == "automatic") {
        const auto delayed = reg_get(RegHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\" + name,
                                     QStringLiteral("DelayedAutostart"));
        if (s->delayed || (delayed && delayed->type == platform::RegType::Dword && delayed->number == 1))
            return QStringLiteral("delayed-auto");
    }
    return type;
}

// Turns a recorded start type into the word sc.exe expects after "start=". Anything not listed,
// "manual" and an empty text included, becomes "demand". Revert also passes the type it reads back
// through here, so both sides compare in the same words.
QString PauseServices::start_flag(const QString& recorded) {
    const QString r = recorded.toLower();
    if (r == "automatic") return "auto";
    if (r == "delayed-auto" || r == "automatic (delayed)") return "delayed-auto";
    if (r == "disabled") return "disabled";
    return "demand";
}

// Takes the last line that is not blank, trimmed and cut to 120 characters, to fit in a step's
// detail. For "first\r\nsecond\r\n\r\n" that is "second".
QString PauseServices::why(const QString& output) {
    const QStringList lines = output.split('\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString t = lines.at(i).trimmed();
        if (!t.isEmpty()) return t.left(120);
    }
    return QStringLiteral("no reason given");
}

namespace {

// "unknown" matches neither "running" nor "stopped", so a service that cannot be queried is never
// reported as either.
QString state_word(const QString& name) {
    const auto s = platform::query_service(name.toStdString());
    if (!s) return QStringLiteral("unknown");
    return QString::fromStdString(platform::state_name(s->state)).toLower();
}

QPair<int, QString> sc(const QStringList& args) {
    return run_hidden(QStringList{system_program("sc.exe")} + args, 30);
}

// Gets twice the time of sc because net waits for the service to finish starting or stopping,
// while sc config only writes a setting.
QPair<int, QString> net(const QStringList& args) {
    return run_hidden(QStringList{system_program("net.exe")} + args, 60);
}

} // namespace

QString PauseServices::detect(Session&) {
    int n = 0;
    for (const QString& s : PAUSE_SERVICES)
        if (state_word(s) == "running") ++n;
    return n == 0 ? QStringLiteral("Already quiet") : QString::number(n) + QStringLiteral(" running");
}

Step PauseServices::apply(Session& session) {
    // Tested before the journal is touched, so a run without rights leaves no record to put back.
    if (!is_admin())
        return skip(id, QStringLiteral("Needs administrator rights, so the services were left alone"));
    QJsonArray services;
    QStringList names;
    for (const QString& name : PAUSE_SERVICES) {
        const auto s = platform::query_service(name.toStdString());
        // A service missing on this machine goes into neither the record nor the names, so it is
        // not configured here and not looked for by revert.
        if (!s) continue;
        // Services that depend on it stop with it; they come back with it.
        QJsonArray dependents;
        for (const auto& d : platform::dependent_services(name.toStdString(), true))
            dependents.append(QString::fromStdString(d));
        // The start type has to be read before the loop below sets it to disabled. The status lets
        // revert start only the services that were running.
        services.append(
            QJsonObject{{"name", name},
                        {"start", start_type(name)},
                        {"status", QString::fromStdString(platform::state_name(s->state)).toLower()},
                        {"dependents", dependents}});
        names << name;
    }
    struct Drive {
        platform::Pid pid;
        QString exe;
    };
    QList<Drive> onedrive;
    for (const auto& p : platform::list_processes())
        if (QString::fromStdString(p.name).compare(ONEDRIVE, Qt::CaseInsensitive) == 0)
            onedrive.append(
                {p.pid, p.path.empty() ? QString() : QString::fromStdString(platform::win_path(p.path))});
    QJsonArray paths;
    for (const Drive& d : onedrive)
        if (!d.exe.isEmpty()) paths.append(d.exe);
    // The last point at which nothing has changed. Services and OneDrive share one record, so both
    // are gathered before it is written.
    if (!session.journal || !session.journal->record(id, {{"services", services}, {"onedrive", paths}}))
        return not_recorded(id);

    QStringList refusals, stopped;
    for (const QString& name : names) {
        // Disabled first and stopped second, so that nothing can start the service again in
        // between. "start=" and its value are separate arguments because sc.exe expects them so. A
        // service that refuses is noted and not stopped.
        const auto [code, out] = sc({"config", name, "start=", "disabled"});
        if (code != 0) {
            refusals << name + QStringLiteral(": ") + why(out);
            continue;
        }
        // The /y answers net's question about stopping dependent services, which nobody could
        // answer in a hidden run.
        const auto [ncode, nout] = net({"stop", name, "/y"});
        // The state decides, not the exit code: net reports an error for a service that was
        // already stopped, and that still counts as stopped. One that is still stopping after a
        // zero exit code is listed in neither group.
        if (state_word(name) == "stopped")
            stopped << name;
        else if (ncode != 0)
            refusals << name + QStringLiteral(": ") + why(nout);
    }
    for (const Drive& d : onedrive) {
        // Ended through the handle its identity was checked on, and only while it is OneDrive.
        auto h = platform::ProcessHandle::open(d.pid);
        // The handle comes before the name check because Windows does not reuse a pid while a
        // handle to its process is open. With the order reversed, the process checked and the one
        // ended could differ.
        if (!h) continue;
        const auto cmd = platform::process_command(d.pid);
        if (!cmd ||
            QString::fromStdString(cmd->exe).section('\\', -1).compare(ONEDRIVE, Qt::CaseInsensitive) != 0)
            continue;
        if (h->end().ended) stopped << QStringLiteral("OneDrive");
    }
    const QString note =
        refusals.isEmpty() ? QString() : QStringLiteral("Could not pause ") + refusals.join("; ");
    // One success is enough for an ok step, with the refusals in its detail. With none, refusals
    // make the step a failure, and no refusals make it a skip.
    if (stopped.isEmpty()) {
        if (!refusals.isEmpty()) return fail(id, QStringLiteral("Could not pause the update services"), note);
        return skip(id, QStringLiteral("Nothing to pause: they were all stopped already"));
    }
    return ok(id, QStringLiteral("Paused ") + sorted_distinct(stopped).join(", "), note);
}

Step PauseServices::revert(Session&, const QJsonObject& record) {
    const QJsonArray services = record.value("services").toArray();
    const QJsonArray onedrive = record.value("onedrive").toArray();
    // Only the services this action pauses, the ones that stopped with them, and OneDrive.
    for (const QJsonValue& v : services) {
        const QJsonObject row = v.toObject();
        const QString name = row.value("name").toString();
        if (!PAUSE_SERVICES.contains(name, Qt::CaseInsensitive)) return tampered(id, name);
        QStringList deps;
        // Dependents are compared with what Windows reports now, so a record cannot have an
        // unrelated service started. One stranger refuses the whole record before any service is
        // changed.
        for (const auto& d : platform::dependent_services(name.toStdString(), false))
            deps << QString::fromStdString(d);
        for (const QJsonValue& d : row.value("dependents").toArray())
            if (!deps.contains(d.toString(), Qt::CaseInsensitive)) return tampered(id, d.toString());
    }
    for (const QJsonValue& v : onedrive) {
        const QString exe = v.toString();
        if (!full_exe_path(exe) || exe.section('\\', -1).compare(ONEDRIVE, Qt::CaseInsensitive) != 0)
            return tampered(id, exe);
    }
    QStringList put_back, started, problems;
    for (const QJsonValue& v : services) {
        const QJsonObject row = v.toObject();
        const QString name = row.value("name").toString();
        // A row without a start type is put back as manual, which becomes "demand".
        const QString flag = start_flag(row.value("start").toString(QStringLiteral("manual")));
        const auto [code, out] = sc({"config", name, "start=", flag});
        // Success is judged by reading the start type back, not by sc's exit code. With "manual"
        // recorded, the flag is "demand" and the type read back is "manual", which maps to
        // "demand" too, so they match.
        if (start_flag(start_type(name)) != flag) problems << name + QStringLiteral(": ") + why(out);
        // Comes after the start type is restored, because Windows refuses to start a disabled
        // service. A service recorded as stopped gets its start type back but is not started.
        if (row.value("status").toString() == "running") {
            // The service goes first, since its dependents need it running.
            QStringList to_start{name};
            for (const QJsonValue& d : row.value("dependents").toArray())
                to_start << d.toString();
            for (const QString& s : to_start) {
                const auto [ncode, nout] = net({"start", s});
                // A service that is already running makes net fail but still counts as started,
                // for the state is what matters.
                if (state_word(s) == "running")
                    started << s;
                else
                    problems << s + QStringLiteral(": ") + why(nout);
            }
        }
        put_back << name;
    }
    // Set when OneDrive runs already and again after a successful start, so several recorded paths
    // lead to at most one start.
    bool drive_running = false;
    for (const auto& p : platform::process_names())
        if (QString::fromStdString(p.name).compare(ONEDRIVE, Qt::CaseInsensitive) == 0) drive_running = true;
    for (const QJsonValue& v : onedrive) {
        const QString exe = v.toString();
        if (drive_running || !exists(exe)) continue;
        if (start_for_user(exe, {"/background"}).pid) {
            put_back << QStringLiteral("OneDrive");
            drive_running = true;
        }
    }
    // A single problem makes the whole step a failure, even when the other services came back; the
    // detail says which ones did not and why.
    if (!problems.isEmpty())
        return fail(id, QStringLiteral("Could not put back ") + sorted_distinct(put_back).join(", "),
                    problems.join("; "));
    if (put_back.isEmpty()) return skip(id, QStringLiteral("Nothing to put back"));
    return ok(id, QStringLiteral("Put back ") + sorted_distinct(put_back).join(", "),
              started.isEmpty() ? QStringLiteral("They were not running before, so they were left stopped")
                                : QStringLiteral("Started again: ") + sorted_distinct(started).join(", "));
}

// ---- sys_look -----------------------------------------------------------------------------------

Step LookAround::apply(Session& session) {
    const QList<Overlay> found = overlays();
    // Only sets the time of the later look; tick does the sampling once that time has passed.
    session.set_value("look_at", now() + SAMPLE_AFTER);
    // The record is empty because there is nothing to undo, and revert accordingly answers with a
    // skip.
    if (!session.journal || !session.journal->record(id, QJsonObject{})) return not_recorded(id);
    if (found.isEmpty()) return ok(id, QStringLiteral("No overlay is drawing over the game"));
    QStringList names, where;
    for (const Overlay& o : found) {
        names << o.name;
        where << o.name + QStringLiteral(": ") + o.where;
    }
    return ok(id, QStringLiteral("Overlays running: ") + names.join(", "), where.join(" | "));
}

std::optional<Step> LookAround::tick(Session& session) {
    const QJsonValue due = session.value("look_at");
    // Covers both a session where the look was never scheduled and one where it is done, since a
    // missing or null value is not a number.
    if (!due.isDouble() || now() < due.toDouble()) return std::nullopt;
    // Cleared before the sampling, so the look happens once per apply and is not repeated on the
    // next tick even if the sampling throws.
    session.set_value("look_at", QJsonValue());
    // The game's full path is preferred, with its bare name as the fallback when no path is known.
    const auto busy =
        heavy_unknown(session.game.exe.isEmpty() ? session.game.exe_name : session.game.exe, 2.0);
    if (busy.isEmpty()) return std::nullopt;
    QStringList parts;
    // Names at most four programs to keep the timeline line short. The share is rounded to a whole
    // number, so 37.6 reads "38% of a core".
    for (qsizetype i = 0; i < busy.size() && i < 4; ++i)
        parts
            << QStringLiteral("%1 (%2% of a core)").arg(busy.at(i).first).arg(std::lround(busy.at(i).second));
    return ok(id, QStringLiteral("Busy while you play: ") + parts.join(", "),
              QStringLiteral(
                  "Zelto does not know these programs, so it leaves them alone. Close them yourself if you "
                  "do not need them now."));
}

Step LookAround::revert(Session&, const QJsonObject&) {
    return skip(id, QStringLiteral("nothing was changed"));
}

} // namespace zelto
