/*
 * Keeps a Windows logon task in line with a setting by running schtasks. Switching it on builds an
 * XML definition, writes it to a temporary file and has schtasks register it; switching it off
 * deletes the task and then queries for it. The settings hook and the start-up sync both go
 * through apply_startup_task, which holds one lock over its whole sequence of runs.
 */
#include "app/logon.h"

#include "app/config.h"
#include "app/programs.h"
#include "platform/registry.h"

#include <QMutex>
#include <QMutexLocker>

namespace zelto {
namespace {

// The limit holds for one run of schtasks. Switching the task off makes two runs, so the lock can
// be held for about 60 seconds.
constexpr int SCHTASKS_TIMEOUT_MS = 30000;

// The start-up sync and a change on the Settings page must not interleave their calls.
QMutex g_task_lock;

// The ampersand goes first: replaced last, it would also hit those in &lt; and &gt;. A<B&C becomes
// A&lt;B&amp;C. Quotes may stay, since the values land in element text and not in attributes.
QString xml_escape(QString s) {
    return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// Runs schtasks by its full path in the system folder, without a window; its exit code, or
// nothing when it did not start or ran over its time-out.
std::optional<int> schtasks(const QStringList& args) {
    const ToolResult r = run_tool({.program = system_program(QStringLiteral("schtasks.exe")),
                                   .args = args,
                                   .timeout_ms = SCHTASKS_TIMEOUT_MS,
                                   .merge_errors = true});
    // An empty optional never equals 0, so callers that compare with 0 count this as a failure.
    if (!r.started || r.timed_out) return std::nullopt;
    // The output is read in the system's code page and never shown.
    (void)ansi_text(r.out);
    return r.code;
}

// Expects the caller to hold g_task_lock.
bool create_task() {
    const QString command = "\"" + exe_path() + "\"";
    const QString xml = task_xml(command, "--tray", task_user());
    const QString file = temp_file("zelto_task_", ".xml");
    if (file.isEmpty()) return false;
    QString text = xml;
    text.replace("\n", "\r\n");
    // The byte order mark of little-endian UTF-16, the encoding the XML declares. The loop keeps
    // to it by writing the low byte first: U+00E9 becomes E9 00.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    bool ok = false;
    // /F replaces a task of the same name, which is how a changed program path gets in.
    if (write_bytes(file, bytes, false))
        ok = schtasks({"/Create", "/TN", TASK_NAME, "/XML", file, "/F"}) == 0;
    // schtasks reads the file while it runs, so it goes only afterwards, on success and failure
    // alike.
    remove_path(file);
    return ok;
}

} // namespace

QString task_user() {
    const QString domain = env("USERDOMAIN");
    const QString user = env("USERNAME");
    return domain.isEmpty() ? user : domain + "\\" + user;
}

QString task_xml(const QString& command, const QString& arguments, const QString& user) {
    // The three values go in with one arg call: a %2 inside a path stays as it is, while chained
    // calls would fill it in. The user appears twice, as whose logon triggers the task and as whom
    // it runs. PT0S means no time limit.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
               "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
               "  <RegistrationInfo>\n"
               "    <Description>Starts Zelto in the tray when you sign in.</Description>\n"
               "  </RegistrationInfo>\n"
               "  <Triggers>\n"
               "    <LogonTrigger>\n"
               "      <Enabled>true</Enabled>\n"
               "      <UserId>%1</UserId>\n"
               "    </LogonTrigger>\n"
               "  </Triggers>\n"
               "  <Principals>\n"
               "    <Principal id=\"Author\">\n"
               "      <UserId>%1</UserId>\n"
               "      <LogonType>InteractiveToken</LogonType>\n"
               "      <RunLevel>HighestAvailable</RunLevel>\n"
               "    </Principal>\n"
               "  </Principals>\n"
               "  <Settings>\n"
               "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
               "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
               "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
               "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
               "    <Priority>7</Priority>\n"
               "    <Enabled>true</Enabled>\n"
               "  </Settings>\n"
               "  <Actions Context=\"Author\">\n"
               "    <Exec>\n"
               "      <Command>%2</Command>\n"
               "      <Arguments>%3</Arguments>\n"
               "    </Exec>\n"
               "  </Actions>\n"
               "</Task>\n")
        .arg(xml_escape(user), xml_escape(command), xml_escape(arguments));
}

// Takes no lock: apply_startup_task calls this while holding g_task_lock, which is not recursive.
bool startup_task_exists() {
    return schtasks({"/Query", "/TN", TASK_NAME}) == 0;
}

bool apply_startup_task(bool enabled) {
    QMutexLocker lk(&g_task_lock);
    if (enabled) return create_task();
    (void)schtasks({"/Delete", "/TN", TASK_NAME, "/F"});
    // The delete also fails when there was no task, so its exit code says little and the query
    // decides.
    return !startup_task_exists();
}

void remove_run_key() {
    (void)platform::reg_delete_value(platform::RegHive::CurrentUser, RUN_KEY.toStdString(),
                                     RUN_NAME.toStdString());
}

// With the setting off, an existing task is left alone here; only the hook deletes it.
void sync_startup(const Settings& settings) {
    remove_run_key();
    if (settings.flag("start_with_windows")) (void)apply_startup_task(true);
}

void install_startup_task_hook() {
    set_startup_task_hook([](bool on) { return apply_startup_task(on); });
}

} // namespace zelto
