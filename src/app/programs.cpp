/*
 * Runs Windows tools and PowerShell to their end and reports what they wrote and how they ended.
 * Each run comes down to run_tool, which turns a ToolRun into the platform layer's UTF-8 options,
 * blocks the calling thread and converts the result back. run_powershell builds such a ToolRun:
 * the script travels in the arguments, named values in the environment and JSON on standard input.
 * ToolJob makes the run_tool call on a thread of its own and keeps the result behind a mutex until
 * its owner reads it.
 */
#include "app/programs.h"

#include "app/shared.h"
#include "platform/env.h"
#include "platform/run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace zelto {
namespace {

QString from_std(const std::string& s) {
    return QString::fromStdString(s);
}

std::string to_std(const QString& s) {
    return s.toStdString();
}

// Compact JSON with every character beyond ASCII as a \u escape, so that PowerShell reads it the
// same whatever code page its standard input is decoded with.
QByteArray ascii_json(const QJsonValue& value) {
    // QJsonDocument takes an array or an object at its top, so the value is wrapped in a one-item
    // list and the two brackets are cut off again. That way a bare text or number works too: 5
    // becomes [5] and then 5.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    QString text = QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
        } else {
            out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        }
    }
    return out;
}

} // namespace

QString windows_dir() {
    return from_std(platform::known_folder(platform::KnownFolder::windows));
}

QString system_dir() {
    return from_std(platform::known_folder(platform::KnownFolder::system32));
}

QString program_data_dir() {
    return from_std(platform::known_folder(platform::KnownFolder::program_data));
}

QString profile_dir() {
    return from_std(platform::known_folder(platform::KnownFolder::profile));
}

QString program_files_dir() {
    return from_std(platform::known_folder(platform::KnownFolder::program_files));
}

QString system_program(const QString& relative) {
    return from_std(platform::system_program(to_std(relative)));
}

QString powershell_exe() {
    return system_program(QStringLiteral("WindowsPowerShell\\v1.0\\powershell.exe"));
}

QString ToolResult::failure(const QString& program, int timeout_ms) const {
    if (!started)
        return error.isEmpty() ? QStringLiteral("%1 could not start").arg(path_name(program)) : error;
    // Dividing by 1000.0 keeps fractions: 1500 ms reads "1.5 seconds", 30000 ms reads "30
    // seconds".
    if (timed_out)
        return QStringLiteral("%1 did not finish within %2 seconds")
            .arg(path_name(program))
            .arg(timeout_ms / 1000.0);
    if (stopped) return QStringLiteral("%1 was stopped").arg(path_name(program));
    return {};
}

ToolResult run_tool(const ToolRun& run, platform::RunStop* stop) {
    platform::RunOptions o;
    o.program = to_std(run.program);
    for (const QString& a : run.args)
        o.args.push_back(to_std(a));
    o.work_dir = to_std(run.work_dir);
    o.merge_errors = run.merge_errors;
    if (run.input) o.input = run.input->toStdString();
    for (const auto& [name, value] : run.env)
        o.env.emplace_back(to_std(name), to_std(value));
    // A negative time-out is raised to 0 before it reaches the platform layer.
    platform::RunResult r =
        platform::run_program(o, std::chrono::milliseconds(std::max(0, run.timeout_ms)), stop);
    ToolResult out;
    out.started = r.started;
    out.timed_out = r.timed_out;
    out.stopped = r.stopped;
    out.code = r.exit_code;
    // Output stays raw bytes here, because its encoding depends on the tool; the caller decodes
    // it, for example with ansi_text.
    out.out = QByteArray::fromStdString(r.out);
    out.err = QByteArray::fromStdString(r.err);
    out.error = from_std(r.error);
    return out;
}

QString ansi_text(const QByteArray& bytes) {
    return QStringDecoder(QStringDecoder::System).decode(bytes);
}

QString ps_script_text(const PsRun& run) {
    QString text;
    // The encoding has to be set before the script writes anything. Each added line ends in a line
    // break, so the script starts on a line of its own.
    if (run.utf8_output)
        text += QStringLiteral("[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false)\n");
    // This reads standard input to its end, so nothing is left there for the script itself.
    if (run.data) text += QStringLiteral("$ZeData = [Console]::In.ReadToEnd() | ConvertFrom-Json\n");
    return text + run.script;
}

QStringList ps_arguments(const PsRun& run) {
    QStringList args{QStringLiteral("-NoProfile")};
    if (run.non_interactive) args << QStringLiteral("-NonInteractive");
    if (run.bypass) args << QStringLiteral("-ExecutionPolicy") << QStringLiteral("Bypass");
    const QString text = ps_script_text(run);
    if (run.encoded) {
        // The low byte of each unit goes first: "A" (U+0041) becomes the bytes 41 00.
        QByteArray utf16;
        utf16.reserve(text.size() * 2);
        for (QChar c : text) {
            utf16 += char(c.unicode() & 0xFF);
            utf16 += char(c.unicode() >> 8);
        }
        args << QStringLiteral("-EncodedCommand") << QString::fromLatin1(utf16.toBase64());
    } else {
        // Must stay the last argument: PowerShell takes whatever follows -Command as part of the
        // command.
        args << QStringLiteral("-Command") << text;
    }
    return args;
}

ToolResult run_powershell(const PsRun& run, platform::RunStop* stop) {
    ToolRun t;
    t.program = powershell_exe();
    t.args = ps_arguments(run);
    t.timeout_ms = run.timeout_ms;
    // The prefix keeps a value from replacing a real variable: the name PATH arrives as ZE_PATH.
    for (const auto& [name, value] : run.values)
        t.env.append({QStringLiteral("ZE_") + name, value});
    if (run.data) t.input = ascii_json(*run.data);
    return run_tool(t, stop);
}

// ---- the worker ----

ToolJob::ToolJob(ToolRun run, QObject* parent)
    : QThread(parent), m_run(std::move(run)), m_stop(std::make_unique<platform::RunStop>()) {}

// Stopping comes first, or wait() could last until the tool's own time-out. Waiting is needed
// because the thread still uses m_run, m_stop and m_result, and a QThread must not be destroyed
// while it runs.
ToolJob::~ToolJob() {
    stop();
    wait();
}

void ToolJob::stop() {
    m_stop->stop();
}

// Returns a copy. Before the run has stored its result this is a default ToolResult, with started
// false and code -1.
ToolResult ToolJob::result() const {
    std::lock_guard lk(m_lock);
    return m_result;
}

// The lock is taken after the tool has ended, so result() does not block for the length of a run.
void ToolJob::run() {
    ToolResult r = run_tool(m_run, m_stop.get());
    std::lock_guard lk(m_lock);
    m_result = std::move(r);
}

} // namespace zelto
