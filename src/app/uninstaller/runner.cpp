/*
 * Runs one app's removal from start to finish and reports the outcome as an UninstallResult.
 * uninstall turns a protected app away, then sends a Store app to a PowerShell script and the rest
 * to the command _command picks, started in a job and polled until it ends or the timeout passes.
 * Whether a desktop app is gone is judged by its registry key after the run, with the exit code
 * used only to word the message. The calling thread is blocked throughout, and status callbacks
 * run on that thread.
 */
#include "app/uninstaller/runner.h"

#include "app/programs.h"
#include "app/shared.h"
#include "platform/cmdline.h"
#include "platform/run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <stdexcept>
#include <thread>

namespace zelto {
namespace {

using namespace std::chrono_literals;

const QString RUNNING = QStringLiteral("Running the app's own uninstaller");
const QString STILL_RUNNING =
    QStringLiteral("Still running. The uninstaller may be waiting for you in its own window");
const QString REMOVING = QStringLiteral("Removing the Store app");

// The package is handed over as data (ZE_PACKAGE, ZE_NAME, ZE_ALL_USERS), never spliced into the
// script, although a checked name could not end a quoted string anyway.
const QString STORE_REMOVE = QStringLiteral(
    "$ErrorActionPreference = 'Stop'\n"
    "$full = [string]$env:ZE_PACKAGE\n"
    "$name = [string]$env:ZE_NAME\n"
    "$all = $env:ZE_ALL_USERS -eq '1'\n"
    "try {\n"
    "  if ($all) { Remove-AppxPackage -Package $full -AllUsers } else { Remove-AppxPackage -Package $full }\n"
    "  if ($all) {\n"
    "    Get-AppxProvisionedPackage -Online | Where-Object { $_.DisplayName -eq $name } |\n"
    "      Remove-AppxProvisionedPackage -Online | Out-Null\n"
    "  }\n"
    "  'ok'\n"
    "} catch {\n"
    "  'error: ' + $_.Exception.Message\n"
    "}\n"
    "if (Get-AppxPackage -Name $name -ErrorAction SilentlyContinue) { 'still' }\n");

// Needs a drive letter, a colon and a slash of either kind: C:\x and C:/x pass, while x.exe, C:x
// and \\server\share\x do not.
bool is_absolute_drive_path(const QString& path) {
    static const QRegularExpression DRIVE("^[A-Za-z]:[\\\\/]");
    return DRIVE.match(path).hasMatch();
}

UninstallResult refused(const QString& message) {
    UninstallResult r;
    r.message = message;
    return r;
}

// The command line as CreateProcessW gets it for a program given by its application name: the
// program quoted, then the command's own arguments, as they stand.
QString with_program(const QString& command, const QString& program) {
    const QString s = command.trimmed();
    qsizetype rest = 0;
    if (s.startsWith('"')) {
        const qsizetype close = s.indexOf('"', 1);
        rest = close < 0 ? s.size() : close + 1;
    } else {
        rest = exe_of(s).size();
    }
    return QString::fromStdString(platform::quote_arg(program.toStdString())) + s.mid(rest);
}

// An uninstall command from the user's own part of the registry, which any program the user runs
// can write, is never handed to CreateProcessW to take apart (an unquoted path with blanks would
// start the first file that matches a part of it): its program must be an existing file named by
// its full path, and is then started by name with the arguments apart. A bare msiexec is
// Windows Installer's.
std::optional<QString> user_program(const QString& command, QString* why) {
    QString exe = exe_of(command);
    // Replaced before the checks below, because a bare name has no drive and would be refused.
    if (exe.compare("msiexec", Qt::CaseInsensitive) == 0 ||
        exe.compare("msiexec.exe", Qt::CaseInsensitive) == 0)
        exe = msiexec_exe();
    if (!is_absolute_drive_path(exe) || exe.contains("\\..") || !exists(exe) || is_dir(exe)) {
        *why = QStringLiteral("its program is not an existing file given by its full path (%1)").arg(exe);
        return std::nullopt;
    }
    return exe;
}

UninstallResult remove_store_app(const App& app, bool all_users,
                                 const std::function<void(const QString&)>& status) {
    // Both names are checked before PowerShell starts; an empty one fails as well.
    if (!_package_ok(app.package) || !_package_ok(app.package_name))
        return refused(QStringLiteral("That package name looks wrong."));
    if (status) status(REMOVING);
    const PsResult ps = run_ps(STORE_REMOVE, 300,
                               {{"PACKAGE", app.package},
                                {"NAME", app.package_name},
                                {"ALL_USERS", all_users ? QStringLiteral("1") : QStringLiteral("0")}});
    UninstallResult r;
    // A timeout is tested before ps.failure, so it comes back as a result and not as an exception.
    if (ps.timed_out) {
        r.timed_out = true;
        r.message = QStringLiteral("Windows took too long to remove it.");
        return r;
    }
    // A run that failed as a whole is thrown, unlike an error inside the script, which arrives as
    // text in the output. Callers have to be ready for std::runtime_error.
    if (!ps.failure.isEmpty()) throw std::runtime_error(ps.failure.toStdString());
    const QString out = ps.out.trimmed();
    QStringList lines = out.split('\n');
    for (QString& l : lines)
        l = l.trimmed();
    // The script prints ok or an error line, then still if the package is found afterwards. So ok
    // followed by still counts as not removed, with the general message, while "error: Access
    // denied" followed by still shows just "Access denied". The lines are trimmed first because a
    // carriage return at the end would keep still from matching.
    if (lines.contains(QStringLiteral("still")) || out.startsWith(QLatin1String("error"))) {
        const qsizetype at = out.indexOf(QLatin1String("error: "));
        if (at >= 0) {
            QString text = out.mid(at + 7);
            const qsizetype end = text.indexOf('\n');
            r.message = (end < 0 ? text : text.left(end)).trimmed();
        } else {
            r.message = QStringLiteral("It is still installed.");
        }
        return r;
    }
    r.ok = r.gone = true;
    r.message = QStringLiteral("Removed.");
    return r;
}

UninstallResult run_desktop_uninstaller(const App& app, bool quiet,
                                        const std::function<void(const QString&)>& status, double timeout,
                                        double still_after) {
    const QString command = _command(app, quiet);
    if (command.isEmpty()) return refused(QStringLiteral("This app has no uninstaller."));
    if (status) status(RUNNING);
    QString application, line = command;
    // For the other hives application stays empty and the command line is passed on unchanged.
    if (app.reg_hive == platform::RegHive::CurrentUser) {
        QString why;
        auto program = user_program(command, &why);
        if (!program) return refused("The uninstaller could not be started: " + why);
        application = *program;
        line = with_program(command, application);
    }
    const QString exe = application.isEmpty() ? exe_of(command) : application;
    const QString folder = path_parent(exe);
    // The uninstaller starts in its own folder when that exists, otherwise in the current one.
    const QString work_dir = !folder.isEmpty() && is_dir(folder) ? folder : win_path(QDir::currentPath());

    platform::ProgramJob job;
    const std::string failure =
        job.start(application.toStdString(), line.toStdString(), work_dir.toStdString());
    if (!failure.empty())
        return refused("The uninstaller could not be started: " + QString::fromStdString(failure).trimmed());

    QElapsedTimer clock;
    clock.start();
    bool told = false, timed_out = false;
    for (;;) {
        // Counting the job's processes matters for an uninstaller that starts a second process and
        // exits at once: watching the first one alone would end the wait too early. Without a job,
        // the first process is all there is to go by.
        unsigned running = 0;
        if (job.in_job()) {
            // A query that fails is no proof that everything ended: the first process is waited for.
            auto active = job.active_processes();
            running = active ? *active : (job.first_ended() ? 0 : 1);
        } else {
            running = job.first_ended() ? 0 : 1;
        }
        if (running == 0) break;
        const double seconds = clock.elapsed() / 1000.0;
        // Reaching the timeout only ends the wait. It is checked once per half-second round, so it
        // can be noticed slightly late.
        if (seconds > timeout) {
            timed_out = true;
            break;
        }
        // told keeps this message to one per run, although the condition stays true in every later
        // round.
        if (seconds > still_after && !told) {
            told = true;
            if (status) status(STILL_RUNNING);
        }
        std::this_thread::sleep_for(500ms);
    }
    const quint32 code = job.exit_code().value_or(0);

    UninstallResult r;
    if (timed_out) {
        r.timed_out = true;
        r.message =
            QStringLiteral("The uninstaller was still running after %1 minutes. Zelto stopped waiting and "
                           "left it running.")
                .arg(qint64(timeout) / 60);
        return r;
    }
    // The uninstaller's last registry change may land just after its end.
    std::this_thread::sleep_for(1s);
    // Decided by the product code, not by the command that ran, so an app with its own quiet
    // command still has its exit code read as a Windows Installer code.
    const bool msi = !app.product_code.isEmpty();
    const QString note = msi ? _msi_note(code) : QString();
    // Only a key Windows says is not there is gone; one that cannot be opened may still be there.
    if (_key_state(app) == platform::KeyState::missing) {
        r.ok = r.gone = true;
        r.message = note.isEmpty() ? QStringLiteral("Removed.") : note;
        return r;
    }
    // The most specific explanation wins. A known installer code gives its note, another program's
    // code 2 gives "stopped with code 2", and the rest, code 0 included, gets the general text.
    if (!note.isEmpty())
        r.message = note;
    else if (!msi && code != 0)
        r.message =
            QStringLiteral("The uninstaller stopped with code %1. It may have been cancelled.").arg(code);
    else
        r.message =
            QStringLiteral("The uninstaller finished, but the app is still listed. It may need a restart, or "
                           "it was cancelled.");
    return r;
}

} // namespace

QString msiexec_exe() {
    return system_program(QStringLiteral("msiexec.exe"));
}

bool _package_ok(const QString& name) {
    // Blanks, quotes and dollar signs all fail, and the plus sign makes an empty name fail.
    static const QRegularExpression PACKAGE("^[A-Za-z0-9._~\\-]+$");
    return PACKAGE.match(name).hasMatch();
}

QString _msi_note(quint32 code) {
    // An empty answer means there is nothing particular to say, which includes 0;
    // run_desktop_uninstaller then picks its own wording.
    switch (code) {
    case 3010:
        return QStringLiteral("Windows needs a restart to finish.");
    case 1641:
        return QStringLiteral("The uninstaller is restarting Windows.");
    case 1602:
        return QStringLiteral("The uninstall was cancelled.");
    case 1605:
        return QStringLiteral("Windows Installer no longer knows this app.");
    case 1618:
        return QStringLiteral("Another installation is running. Try again when it has finished.");
    default:
        return {};
    }
}

// The order sets the preference: the quiet command if asked for and present, then msiexec with /x
// and the product code, then the registered command. A quiet request without a quiet command
// therefore falls through to the ordinary one. An empty result means there is nothing to run.
QString _command(const App& app, bool quiet) {
    if (app.kind == QLatin1String("Store")) return {};
    if (quiet && !app.quiet.isEmpty()) return app.quiet;
    if (!app.product_code.isEmpty()) return '"' + msiexec_exe() + "\" /x " + app.product_code;
    return app.uninstall;
}

platform::KeyState _key_state(const App& app) {
    // An app with no recorded key reads as missing, which run_desktop_uninstaller takes as gone
    // once the wait has ended.
    if (!app.reg_hive || app.reg_subkey.isEmpty()) return platform::KeyState::missing;
    return platform::reg_key_state(*app.reg_hive, app.reg_subkey.toStdString(), reg_view_of(app.reg_view));
}

// False also covers a key that could not be opened, so use _key_state where gone and unreadable
// must be told apart.
bool _key_exists(const App& app) {
    return _key_state(app) == platform::KeyState::present;
}

UninstallResult uninstall(const App& app, bool quiet, bool all_users,
                          const std::function<void(const QString&)>& on_status, double timeout,
                          double still_after) {
    // Comes before the split by kind so that it holds for Store and desktop apps alike, before any
    // process is started.
    if (app.protection == QLatin1String("block")) return refused(app.protect_reason);
    if (app.kind == QLatin1String("Store")) return remove_store_app(app, all_users, on_status);
    return run_desktop_uninstaller(app, quiet, on_status, timeout, still_after);
}

} // namespace zelto
