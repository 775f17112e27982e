/*
 * Furnishes a simulated PC with programs to uninstall and the traces they leave, by writing
 * straight into its registry, JSON stores and drives. The helpers take no machine argument and act
 * on the one currently selected, so an UninstallPc must be alive before they are called. Fake
 * programs are shell scripts that find the same machine through ZELTO_MACHINE and sign in with a
 * file in pids/. The destructor walks those files to end whatever still runs.
 */
#include "testlib/uninstall_pc.h"

#include "app/shared.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/sim/store.h"
#include "platform/sim/tasks_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringDecoder>

namespace zelto::testing {
namespace {

const std::string UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

QString shell_quoted(const QString& s) {
    QString out = s;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    out.replace('\'', "'\\''");
    return '\'' + out + '\'';
}

} // namespace

UninstallPc::UninstallPc() {
    using platform::RegHive;
    using platform::RegView;
    // 64-bit and 32-bit programs register under separate views of HKLM, so both are emptied; HKCU
    // needs one call.
    platform::reg_delete_tree(RegHive::LocalMachine, UNINSTALL, RegView::Wow64_64);
    platform::reg_delete_tree(RegHive::LocalMachine, UNINSTALL, RegView::Wow64_32);
    platform::reg_delete_tree(RegHive::CurrentUser, UNINSTALL);
    platform::sim::write_doc("tasks.json", nlohmann::json{{"tasks", nlohmann::json::array()}});
    // The folder must exist before a fake program starts, since the shell's redirection into it
    // does not create folders.
    QDir().mkpath(pid_dir());
}

// Runs before the base destructor, so pids/ and the machine's folder are still there while
// processes are looked up and ended.
UninstallPc::~UninstallPc() {
    for (const QString& name : QDir(pid_dir()).entryList(QDir::Files)) {
        const auto pid = static_cast<platform::Pid>(name.toULong());
        // Only a process of this PC: its environment names this machine (a process id may have
        // been taken by another program since).
        QFile env_file(QStringLiteral("/proc/%1/environ").arg(pid));
        // A file name that is no number converts to 0 and is skipped, and a process that has
        // already gone has no environ file to open.
        if (!pid || !env_file.open(QIODevice::ReadOnly)) continue;
        // The entries are separated by zero bytes. Comparing whole entries keeps a machine at
        // /tmp/a/pc from matching one at /tmp/a/pc2.
        const QByteArrayList vars = env_file.readAll().split('\0');
        if (!vars.contains(("ZELTO_MACHINE=" + dir()).toUtf8())) continue;
        if (platform::is_running(pid)) {
            platform::end_process(pid);
            // Waits, within a limit, so that the process is no longer using the machine's folder
            // when that is deleted.
            platform::wait_exit(pid, 5000);
        }
    }
}

QString UninstallPc::pid_dir() const {
    return dir() + "/pids";
}

void put_key(platform::RegHive hive, const QString& key, const RegValues& values, platform::RegView view) {
    // Created before the loop so that a key with no values exists as well.
    platform::reg_create_key(hive, key.toStdString(), view);
    for (const auto& [name, value] : values)
        platform::reg_write(hive, key.toStdString(), name.toStdString(), value, view);
}

QString put_uninstall(const QString& subkey, const RegValues& values, platform::RegHive hive) {
    const QString key = QString::fromStdString(UNINSTALL) + '\\' + subkey;
    put_key(hive, key, values,
            hive == platform::RegHive::LocalMachine ? platform::RegView::Wow64_64
                                                    : platform::RegView::Native);
    // The returned path starts at SOFTWARE, without the hive, so it can go back into the registry
    // functions together with the same hive.
    return key;
}

QString fake_program(const QString& windows_path, const QString& body) {
    const QString host = host_path(windows_path);
    QDir().mkpath(QFileInfo(host).path());
    QFile f(host);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    // $$ is the script's own process id, used as the file's name, which is the part the destructor
    // reads. It is written ahead of body, so a body that hangs or exits early is already listed.
    f.write(("#!/bin/sh\necho $$ > \"$ZELTO_MACHINE/pids/$$\"\n" + body + "\n").toUtf8());
    f.close();
    // Without the execute bits the script could not be started as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return windows_path;
}

QString sim_tool(const QString& name) {
    // Double quotes let the shell fill in ZELTO_MACHINE when the script runs, while a path with
    // spaces stays one word.
    return "\"$ZELTO_MACHINE/fs/C/Windows/System32/" + name + "\"";
}

QString exit_with(quint32 code) {
    // A shell exit status holds 0 to 255, so a larger code is stored in full in a file named after
    // the process id, and its low byte is the real status: 3010 is written to the file and the
    // script exits with 194. Both forms end the script, so nothing placed after them runs.
    if (code <= 255) return QStringLiteral("exit %1").arg(code);
    return QStringLiteral(
               "mkdir -p \"$ZELTO_MACHINE/exit_codes\"; echo %1 > \"$ZELTO_MACHINE/exit_codes/$$\"; exit %2")
        .arg(code)
        .arg(code & 0xFF);
}

QString remove_key_line(const QString& shown_key) {
    // The key is single-quoted so the shell leaves its backslashes alone, and /f stops reg from
    // waiting for a confirmation.
    return sim_tool("reg.exe") + " delete " + shell_quoted(shown_key) + " /f >/dev/null 2>&1";
}

QString make_shortcut(const QString& windows_path, const QString& target) {
    write_bytes(windows_path, ("[Shortcut]\r\nTargetPath=" + target + "\r\n").toUtf8(), false);
    return windows_path;
}

QString make_file(const QString& windows_path, const QByteArray& bytes) {
    write_bytes(windows_path, bytes, false);
    return windows_path;
}

void put_task(const QString& task_path, const QString& command) {
    // A command may hold characters that XML reserves: "a & b.exe" has to be stored as "a &amp;
    // b.exe" for the task to parse.
    QString escaped = command.toHtmlEscaped();
    platform::sim::SimTask t;
    t.path = task_path.toStdString();
    t.author = "Tester";
    t.xml = ("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Task version=\"1.2\" "
             "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><RegistrationInfo><URI>" +
             task_path + "</URI></RegistrationInfo><Actions Context=\"Author\"><Exec><Command>" + escaped +
             "</Command></Exec></Actions></Task>")
                .toStdString();
    platform::sim::put_task(t);
}

void put_service(const QString& name, const QString& image_path, quint32 type, quint32 start) {
    // The registry key carries type and start; the list entry below is fixed as Stopped and Manual
    // whatever they are.
    put_key(platform::RegHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\" + name,
            {{"ImagePath", platform::RegValue::expand_sz(image_path.toStdString())},
             {"Type", platform::RegValue::dword(type)},
             {"Start", platform::RegValue::dword(start)},
             {"DisplayName", platform::RegValue::sz(name.toStdString())}});
    platform::sim::update_doc("services.json", [&](nlohmann::json& doc) {
        if (!doc.is_object()) doc = nlohmann::json::object();
        // Makes sure there is an array to append to. Existing services stay, and putting the same
        // name twice adds a second entry.
        if (!doc.contains("services") || !doc["services"].is_array())
            doc["services"] = nlohmann::json::array();
        doc["services"].push_back({{"name", name.toStdString()},
                                   {"display_name", name.toStdString()},
                                   {"state", "Stopped"},
                                   {"start_type", "Manual"},
                                   {"delayed", false}});
        return nlohmann::json(true);
    });
}

QString utf16_file(const QString& windows_path) {
    auto bytes = read_bytes(windows_path);
    // A missing file and one without the mark both give an empty string; the two mark bytes are
    // cut off before decoding.
    if (!bytes || !bytes->startsWith("\xFF\xFE")) return {};
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    return utf16(bytes->mid(2));
}

void write_packages(const QJsonArray& packages) {
    // The store takes nlohmann's JSON, so Qt's document is passed over as text. The list given
    // replaces the previous one.
    platform::sim::write_doc(
        "packages.json",
        nlohmann::json::parse(QJsonDocument(QJsonObject{{"packages", packages}}).toJson().toStdString()));
}

QJsonObject store_package(const QString& name, const QString& display) {
    // The full name repeats the version and the family's suffix, so "Foo" gives
    // "Foo_1.0_x64__8wekyb3d8bbwe" and "Foo_8wekyb3d8bbwe"; change these fields together.
    return {{"name", name},
            {"full", name + "_1.0_x64__8wekyb3d8bbwe"},
            {"family", name + "_8wekyb3d8bbwe"},
            {"display", display},
            {"publisher", "CN=Microsoft Corporation, O=Microsoft Corporation"},
            {"version", "1.0"}};
}

} // namespace zelto::testing
