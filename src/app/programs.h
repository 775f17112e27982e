#pragma once
// Running Windows' tools and PowerShell for their result: the application's side of
// platform/run.h, which every tool run goes through. A run has no window, one time-out for the
// whole of it, and its whole tree (whatever the program starts) ends with it.
//
//   ToolResult r = run_tool({.program = system_program("schtasks.exe"), .args = {...}, .timeout_ms = 30000});
//
// PowerShell gets values only as data, never spliced into the script (PowerShell ends a quoted
// string at ', U+2018, U+2019, U+201A and U+201B alike):
//
//   run_powershell({.script = "$p = $env:ZE_PATH; ...", .values = {{"PATH", path}}});
//   run_powershell({.script = "foreach ($p in $ZeData.paths) { ... }", .data = QJsonObject{...}});
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>
#include <mutex>
#include <optional>

namespace zelto {

namespace platform {
class RunStop;
}

// Windows' own folders, asked of the system: never from SystemRoot, ProgramData or any other
// variable a user can set.
QString windows_dir();
QString system_dir();
QString program_data_dir();
// The user's own profile folder as the system records it (never USERPROFILE).
QString profile_dir();
QString program_files_dir();
// A program under System32 by its path there: system_program("schtasks.exe").
QString system_program(const QString& relative);
// Windows PowerShell, System32\WindowsPowerShell\v1.0\powershell.exe.
QString powershell_exe();

struct ToolRun {
    QString program;           // full Windows path (system_program, powershell_exe, ...), never a bare name
    QStringList args;          // its arguments, quoted by the C runtime's rules on the way
    int timeout_ms = 30000;    // one limit for the whole run, its start included
    bool merge_errors = false; // standard error into standard output, in order
    std::optional<QByteArray> input;    // bytes on standard input; nothing: empty input
    QList<QPair<QString, QString>> env; // variables added to the environment the program gets
    QString work_dir;                   // Windows path; empty: System32
};

struct ToolResult {
    bool started = false;
    bool timed_out = false;
    bool stopped = false;
    int code = -1;  // the program's exit code when it ended by itself
    QByteArray out; // standard output (with standard error when merged)
    QByteArray err; // standard error when not merged
    QString error;  // why it did not start

    // Ran to its end by itself and said 0.
    bool ok() const { return started && !timed_out && !stopped && code == 0; }
    // What went wrong, for a message: why it did not start, "<name> did not finish within N
    // seconds", or empty when it ran to its end (whatever its exit code).
    QString failure(const QString& program, int timeout_ms) const;
};

// Runs the program to its end on the calling thread (a worker's, or the UI thread where a task
// says so). stop, when given, lets another thread end it early.
ToolResult run_tool(const ToolRun& run, platform::RunStop* stop = nullptr);

// Tool output in the system's ANSI code page, undecodable bytes replaced.
QString ansi_text(const QByteArray& bytes);

struct PsRun {
    QString script; // fixed text of the program's own: no outside text is ever put into it
    // Each value reaches the script as the environment variable ZE_<name>: $env:ZE_<name>.
    QList<QPair<QString, QString>> values;
    // A JSON value handed over on standard input; the script finds it in $ZeData.
    std::optional<QJsonValue> data;
    int timeout_ms = 60000;
    bool bypass = false;          // -ExecutionPolicy Bypass
    bool non_interactive = false; // -NonInteractive
    bool encoded = false;         // the script as -EncodedCommand (Base64 of UTF-16LE) instead of -Command
    // The script's output as UTF-8 ([Console]::OutputEncoding set before it runs); off, it is in
    // the system's ANSI code page, as PowerShell writes by default.
    bool utf8_output = true;
};

// The script text that PowerShell gets: the output-encoding and input lines, then the script.
QString ps_script_text(const PsRun& run);
// The arguments after powershell_exe: -NoProfile, the flags asked for, and the script.
QStringList ps_arguments(const PsRun& run);
// Runs Windows PowerShell with the script; standard output and standard error come back apart.
ToolResult run_powershell(const PsRun& run, platform::RunStop* stop = nullptr);

// One tool run on a worker thread. Connect to QThread::finished (queued to the owner's thread)
// and read result() there. stop() ends the run's whole tree at once; the destructor stops and
// waits, so a job never outlives its owner.
class ToolJob : public QThread {
    Q_OBJECT
public:
    explicit ToolJob(ToolRun run, QObject* parent = nullptr);
    ~ToolJob() override;
    void stop();
    // Complete once finished has come.
    ToolResult result() const;

protected:
    void run() override;

private:
    ToolRun m_run;
    std::unique_ptr<platform::RunStop> m_stop;
    mutable std::mutex m_lock;
    ToolResult m_result;
};

} // namespace zelto
