/*
 * Gives a test a throwaway PC and the means to see what changed in it. The TempMachine constructor
 * makes the machine's folder, and its setters reach the simulated PC through edit, which reads
 * machine.json, lets a callback change it and writes it back whole. What ran is then read from the
 * files the PC leaves behind. For the drives, a test takes drive_tree before and after an action
 * and hands both to tree_changes.
 */
#include "testlib/testlib.h"

#include "app/shared.h"
#include "platform/env.h"
#include "platform/machine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace zelto::testing {

TempMachine::TempMachine(Processes processes) : m_tmp(std::make_unique<QTemporaryDir>()) {
    m_dir = QString::fromStdString(platform::fresh_machine((m_tmp->path() + "/pc").toStdString()));
    if (platform::simulated()) {
        if (processes == Processes::Own) edit([](QJsonObject& d) { d["processes"] = "own"; });
        return;
    }
    // A real PC has no machine to replace, but the application's own folders still start empty,
    // as on a fresh simulated PC, so no test sees what an earlier one stored.
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramData"}) {
        const QString dir = m_tmp->path() + "/" + name;
        QDir().mkpath(dir);
        // The old value has to be read before the next line replaces it; an empty optional records
        // a variable that was not set.
        m_saved_env.emplace_back(name, platform::env(name));
        platform::set_env(name, QDir::toNativeSeparators(dir).toStdString());
    }
}

TempMachine::~TempMachine() {
    // This body runs before the members are destroyed, so the variables stop naming the temporary
    // folder before m_tmp deletes it. On a simulated PC the list is empty.
    for (const auto& [name, value] : m_saved_env)
        platform::set_env(name, value);
}

QString TempMachine::file(const QString& name) const {
    return m_dir + "/" + name;
}

bool TempMachine::edit(const std::function<void(QJsonObject&)>& fn) const {
    QFile f(file("machine.json"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    // An open QFile refuses a second open, so it is closed between reading and writing.
    f.close();
    fn(doc);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(QJsonDocument(doc).toJson()) > 0;
}

QByteArray TempMachine::state(const QStringList& files) const {
    QByteArray all;
    for (const QString& name : files) {
        QFile f(file(name));
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}

QMap<QString, QString> drive_tree(const QStringList& leave_out) {
    // The parent of drive C's folder, so the walk below covers the other drives beside it too.
    const QString drives = QFileInfo(host_path("C:\\")).absolutePath();
    QStringList skip;
    for (const QString& p : leave_out)
        skip << QDir(drives).relativeFilePath(host_path(p)).toLower();
    QMap<QString, QString> out;
    QDirIterator it(drives, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(drives).relativeFilePath(path).toLower();
        bool left_out = false;
        // The added slash keeps the match to whole folder names: leaving out "c/temp" hides
        // "c/temp/a.txt" but not "c/temperature".
        for (const QString& s : skip)
            left_out = left_out || rel == s || rel.startsWith(s + '/');
        if (left_out) continue;
        const QFileInfo info = it.fileInfo();
        // Links are tested first because isDir follows them and would record a link to a folder as
        // a plain folder.
        if (info.isSymLink())
            out[rel] = "link to " + info.symLinkTarget();
        else if (info.isDir())
            out[rel] = "folder";
        else {
            QFile f(path);
            // Hex keeps binary content exact in a QString. An unreadable file gets "?", which
            // differs from an empty file's "file ".
            out[rel] =
                "file " + (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex()) : "?");
        }
    }
    return out;
}

// A path missing from after yields an empty string, which equals no recorded value, so the first
// loop catches removals and changes alike.
QString tree_changes(const QMap<QString, QString>& before, const QMap<QString, QString>& after) {
    QStringList lines;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key()) != it.value()) lines << "changed or gone: " + it.key();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key())) lines << "new: " + it.key();
    return lines.join('\n');
}

QJsonObject read_obj(const QString& windows_path) {
    auto v = read_json(windows_path, true);
    return v && v->isObject() ? v->toObject() : QJsonObject();
}

std::optional<platform::RegValue> reg_now(const QJsonObject& change) {
    auto key = platform::reg_parse_path(change.value("Path").toString().toStdString());
    if (!key) return std::nullopt;
    return platform::reg_read(key->first, key->second, change.value("Name").toString().toStdString());
}

bool TempMachine::set_knobs(const QJsonObject& knobs) const {
    // Replaces the whole "engine" object, so knobs from an earlier set_knobs or replay are gone;
    // pass all that are needed together.
    return edit([&](QJsonObject& d) { d["engine"] = knobs; });
}

bool TempMachine::replay(const QList<QJsonObject>& events, int exit_code, const QStringList& actions) const {
    QJsonArray lines;
    for (const QJsonObject& e : events)
        lines.append(QJsonObject{
            {"text", "@@ZE " + QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact))}});
    QFile f(file(QStringLiteral("transcript.json")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(QJsonDocument(QJsonObject{{"lines", lines}, {"exit_code", exit_code}}).toJson());
    // Closing flushes the transcript to disk before machine.json starts pointing to it.
    f.close();
    QJsonObject knobs{{"transcript", file(QStringLiteral("transcript.json"))}};
    if (!actions.isEmpty()) knobs["fail_actions"] = QJsonArray::fromStringList(actions);
    return set_knobs(knobs);
}

bool TempMachine::record_powershell(const QJsonObject& reply) const {
    return edit([&](QJsonObject& d) {
        // Built anew on each call, so calling again without a reply drops the earlier one.
        QJsonObject ps{{"record", true}};
        if (!reply.isEmpty()) ps["reply"] = reply;
        d["powershell"] = ps;
    });
}

QList<QJsonObject> TempMachine::powershell_calls() const {
    QList<QJsonObject> out;
    QFile f(file("powershell_calls.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    // The line break after the last record leaves an empty piece in the split, which the trim
    // check skips.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
    return out;
}

QString bin_dir() {
    return QStringLiteral(ZELTO_TEST_BIN_DIR);
}

} // namespace zelto::testing
