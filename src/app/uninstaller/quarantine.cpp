/*
 * Takes leftovers off the machine so that they can be put back: folders and shortcuts are moved,
 * registry keys, services and tasks are exported and then deleted, and a manifest.json in the
 * record's own folder says what lies where. The whole plan is written before the first item is
 * touched and the manifest again after each one, so recovery can tell from the "unfinished" mark
 * and the "planned" paths how far a run got. Restoring, deleting and recovering hold the record's
 * lock, and a manifest read from disk is used only after its fields and paths are checked.
 */
#include "app/uninstaller/quarantine.h"

#include "app/history.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/uninstaller/runner.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zelto {
namespace {

const QString ALREADY_GONE = QStringLiteral("Already gone.");
const QString IN_USE = QStringLiteral("In use or access denied. Close the program and try again.");
const QString NOT_MOVED = QStringLiteral("Not moved: Zelto was closed before it got to this.");
const QString STORED_GONE = QStringLiteral("The stored copy is gone.");
const QString NEVER_MOVED = QStringLiteral("Zelto never moves this folder.");
// UNFINISHED, PLANNED and LOG_LINE are keys in the manifest, while LOG_OWED is a value of
// UNFINISHED beside "quarantine" and "restore". Records already on disk carry these texts, so
// changing one leaves their interrupted runs unrecognised.
const QString UNFINISHED = QStringLiteral("unfinished");
const QString PLANNED = QStringLiteral("planned");
const QString LOG_OWED = QStringLiteral("restore log");
const QString LOG_LINE = QStringLiteral("log_line");
// The message in tool() spells this out as 120 seconds, so the two have to change together.
constexpr int TOOL_TIMEOUT_MS = 120000;

// ---- the test's view of each step ----

QMutex g_hook_lock;
// Guarded by g_hook_lock; empty unless a hook has been set, and then step() does nothing.
std::function<void(const QString&)> g_hook;

// The hook is copied under the lock and called after its release, so a hook may set another hook
// without a deadlock. An exception it throws is not caught here and ends the operation at exactly
// this step.
void step(const QString& name) {
    std::function<void(const QString&)> hook;
    {
        QMutexLocker hold(&g_hook_lock);
        hook = g_hook;
    }
    if (hook) hook(name);
}

// ---- one operation per record at a time ----

QMutex g_records_lock;
// Entries are never erased, so an id keeps the same mutex as long as the process runs. Erasing one
// that is still held would let a second operation start on the same record.
std::map<QString, std::shared_ptr<QMutex>> g_record_locks;

// The id is lowered because Windows takes folder names that differ only in case as one folder.
// Callers keep the returned pointer in a variable declared before their lock, so the mutex is
// unlocked before the pointer lets go of it.
std::shared_ptr<QMutex> record_lock(const QString& id) {
    QMutexLocker hold(&g_records_lock);
    auto& m = g_record_locks[id.toLower()];
    if (!m) m = std::make_shared<QMutex>();
    return m;
}

// ---- paths ----

bool is_drive_path(const QString& p) {
    // Needs letter, colon and backslash: "C:file" and "\\server\share" are both turned down.
    static const QRegularExpression DRIVE("^[A-Za-z]:\\\\");
    return DRIVE.match(p).hasMatch();
}

// No "." or ".." among its parts, no empty part, no forward slash: a path as this program writes it.
bool plain_path(const QString& p) {
    // mid(3) drops the "C:\". A bare drive root and a path with a trailing backslash each leave an
    // empty part and so fail.
    if (!is_drive_path(p) || p.contains('/')) return false;
    const QStringList parts = p.mid(3).split('\\');
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return true;
}

// "d:\Games" gives "D:", without the backslash; code that needs the drive's root adds it. The
// result means something only for a path with a drive letter.
QString drive_of(const QString& p) {
    return p.left(2).toUpper();
}

// Strictly inside: the folder itself does not count. The added backslash keeps "C:\App2\x" from
// passing as inside "C:\App". Only text is compared, so links are not seen here.
bool lexically_inside(const QString& path, const QString& folder) {
    const QString base = folder.endsWith('\\') ? folder : folder + '\\';
    return path.size() > base.size() && path.startsWith(base, Qt::CaseInsensitive);
}

// A path that cannot be resolved comes back empty, which really_inside tests for before it
// compares.
QString canonical(const QString& p) {
    return QString::fromStdString(platform::canonical_path(p.toStdString(), true).value_or(std::string()));
}

// Inside anchor\rest as written, and also once every link on the way is resolved: the anchor is
// taken where it really is, the rest must be what its name says (a link among the rest, or at the
// path itself, leads elsewhere and fails).
bool really_inside(const QString& path, const QString& anchor, const QString& rest) {
    const QString folder = path_join(anchor, rest);
    if (!plain_path(path) || !lexically_inside(path, folder)) return false;
    // With anchor "C:\Q\rec" and rest "files", "C:\Q\rec\files\3" passes when it resolves to the
    // real anchor followed by "\files\3". If "files" were a junction to "D:\x", the path would
    // resolve to "D:\x\3" and fail.
    const QString p = canonical(path), a = canonical(anchor);
    return !p.isEmpty() && !a.isEmpty() && lexically_inside(p, path_join(a, rest));
}

QString side_root(const QString& drive) {
    return drive + "\\ZeltoQuarantine";
}

// The copy is named after the item's index, so equal names cannot clash, and it stays on the
// item's own drive. With the record on C:, folder 3 from "C:\Apps\X" goes to "files\3" in the
// record, folder 3 from "D:\Apps\X" to "D:\ZeltoQuarantine\<id>\3", and registry key 4 to
// "reg\4.reg". Whatever is returned here must also pass stored_ok, or the record can no longer be
// read.
QString stored_for(const QString& kind, int n, const QString& original, const QString& dir,
                   const QString& id) {
    const QString number = QString::number(n);
    if (kind == QLatin1String("folder") || kind == QLatin1String("shortcut")) {
        const QString name = kind == QLatin1String("shortcut") ? number + ".lnk" : number;
        if (is_drive_path(original) && drive_of(original) != drive_of(dir))
            return path_join(side_root(drive_of(original)), id, name);
        return path_join(dir, "files", name);
    }
    return path_join(dir, "reg", number + (kind == QLatin1String("task") ? ".xml" : ".reg"));
}

// ---- record text ----

QString now_iso(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count() % 1000000;
    QString t = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString("yyyy-MM-ddTHH:mm:ss");
    // The fraction is left out when it is zero. records() sorts these times as text, and that
    // still works: "+" sorts before ".", so "05+00:00" comes before "05.000120+00:00" of the same
    // second.
    if (micros) t += QStringLiteral(".%1").arg(micros, 6, 10, QChar('0'));
    return t + "+00:00";
}

// "My App (x64)" becomes "My-App-x64", and a name without any ASCII letter or digit becomes "app".
// The result is part of a folder name, so nothing may get through that plain_path would refuse.
QString slug_of(const QString& name) {
    static const QRegularExpression OTHER("[^A-Za-z0-9]+");
    QString s = name;
    s.replace(OTHER, "-");
    while (s.startsWith('-'))
        s.remove(0, 1);
    while (s.endsWith('-'))
        s.chop(1);
    s = s.left(40);
    return s.isEmpty() ? QStringLiteral("app") : s;
}

// Declared ahead because this function and ordered_object call each other.
nlohmann::ordered_json ordered(const QJsonValue& v, const QStringList& order, const QStringList& item_order);

// Writes the keys named in order first, then the remaining ones as QJsonObject sorts them. Nested
// values get item_order for both lists, which is how the entries under "items" take the item order
// and not the record's.
nlohmann::ordered_json ordered_object(const QJsonObject& o, const QStringList& order,
                                      const QStringList& item_order) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const QString& k : order)
        if (o.contains(k)) out[k.toStdString()] = ordered(o.value(k), item_order, item_order);
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!order.contains(it.key()) && !it.key().startsWith('_'))
            out[it.key().toStdString()] = ordered(it.value(), item_order, item_order);
    return out;
}

nlohmann::ordered_json ordered(const QJsonValue& v, const QStringList& order, const QStringList& item_order) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // QJsonValue hands out numbers as doubles; a whole one is written as an integer, so 1024.0
        // appears as 1024 while 1.5 stays 1.5.
        if (d == double(qint64(d))) return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return v.toString().toStdString();
    case QJsonValue::Array: {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const QJsonValue& x : v.toArray())
            a.push_back(ordered(x, item_order, item_order));
        return a;
    }
    case QJsonValue::Object:
        return ordered_object(v.toObject(), order, item_order);
    default:
        // Null and undefined values are both written as null.
        return nullptr;
    }
}

// The manifest's text: keys in their order, two blanks of indent, UTF-8 without a byte-order
// mark; keys that begin with "_" are never written.
QByteArray manifest_bytes(const QJsonObject& record) {
    // Keys missing from these lists, such as "unfinished", "log_line" and "planned", are still
    // written, after the listed ones.
    static const QStringList RECORD = {"id",  "app",  "publisher",  "version", "kind",
                                       "how", "when", "store_link", "items",   "restored"};
    static const QStringList ITEM = {"kind",    "original", "detail", "size",    "ok",
                                     "message", "stored",   "view",   "restored"};
    return QByteArray::fromStdString(ordered_object(record, RECORD, ITEM).dump(2)) + '\n';
}

// Throws instead of returning a flag, so that no caller goes on to the next item without a record
// of the last. A failure of the first write in run() comes before anything has been touched.
void write_manifest(const QString& dir, const QJsonObject& record) {
    if (!write_bytes(path_join(dir, "manifest.json"), manifest_bytes(record), true))
        throw std::runtime_error("The quarantine record could not be written in " + dir.toStdString());
}

// ---- reading and checking a record ----

bool is_text(const QJsonObject& o, const char* key, bool required) {
    // An optional key may be absent, but if it is there it must be text: a "version" of null is
    // not undefined and fails.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() || (!required && v.isUndefined());
}

bool is_flag(const QJsonObject& o, const char* key, bool required) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() || (!required && v.isUndefined());
}

// Always optional; "size" and "view" are tested with it.
bool is_number(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() || v.isUndefined();
}

// The kinds that handle, put_back and settle can deal with. A record naming any other kind is
// refused as a whole, so a new kind needs a branch in each of them and in original_ok and
// stored_ok.
const QStringList& kinds() {
    static const QStringList K = {"folder", "regkey", "shortcut", "service", "task"};
    return K;
}

// What an item's original may name, as the scan that found it could have found it.
bool original_ok(const QString& kind, const QString& original) {
    if (kind == QLatin1String("folder") || kind == QLatin1String("shortcut")) {
        // Windows itself and everything below it are refused further down by comparing text. Links
        // are not resolved here, which is why put_back calls this again for a shortcut with the
        // path as it resolves.
        if (!plain_path(original) || original.size() <= 3) return false;
        if (kind == QLatin1String("shortcut") &&
            !original.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
            return false;
        const QString form = original.toLower();
        const QString windows = windows_dir().toLower();
        return !lexically_inside(form, windows) && form != windows;
    }
    if (kind == QLatin1String("regkey")) {
        const QStringList parts = original.split('\\');
        // Three parts at least, as in "HKCU\SOFTWARE\X", so neither a hive nor SOFTWARE itself can
        // be named. This matters because settle deletes the key that a manifest names.
        if (parts.size() < 3) return false;
        for (const QString& part : parts)
            if (part.isEmpty()) return false;
        const QString hive = parts[0].toUpper();
        return (hive == QLatin1String("HKCU") || hive == QLatin1String("HKLM")) &&
               parts[1].compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0;
    }
    if (kind == QLatin1String("service")) {
        // The name is appended to the Services key, so it has to be a single part: with a
        // backslash in it, it would name a key further down.
        static const QRegularExpression NAME("^[^\\\\/]+$");
        return NAME.match(original).hasMatch() && original != QLatin1String(".") &&
               original != QLatin1String("..");
    }
    // A task: a full task path outside \Microsoft\.
    if (!original.startsWith('\\') || original.endsWith('\\')) return false;
    // mid(1) drops the leading backslash, so "\Vendor\Update" is tested as "Vendor" and "Update".
    // A doubled backslash leaves an empty part and fails.
    for (const QString& part : original.mid(1).split('\\'))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return !original.startsWith(QLatin1String("\\Microsoft\\"), Qt::CaseInsensitive);
}

// Where an item's stored copy may lie: its record folder (the reg folder for exports) or its own
// folder in ZeltoQuarantine at the root of its drive.
bool stored_ok(const QString& kind, const QString& stored, const QString& dir, const QString& id) {
    if (kind == QLatin1String("folder") || kind == QLatin1String("shortcut")) {
        // The record folder is tried first and the item's drive second. The second place includes
        // the record's id, so one record cannot name a copy that belongs to another.
        if (really_inside(stored, dir, "files")) return true;
        if (!is_drive_path(stored)) return false;
        return really_inside(stored, drive_of(stored) + '\\', "ZeltoQuarantine\\" + id);
    }
    return really_inside(stored, dir, "reg");
}

bool entry_ok(const QJsonValue& v, const QString& dir, const QString& id) {
    if (!v.isObject()) return false;
    const QJsonObject e = v.toObject();
    if (!is_text(e, "kind", true) || !is_text(e, "original", true) || !is_flag(e, "ok", true) ||
        !is_text(e, "detail", false) || !is_text(e, "message", false) || !is_number(e, "size") ||
        !is_number(e, "view") || !is_flag(e, "restored", false) || !is_text(e, "stored", false) ||
        !is_text(e, PLANNED.toLatin1().constData(), false))
        return false;
    const QString kind = e.value("kind").toString();
    if (!kinds().contains(kind) || !original_ok(kind, e.value("original").toString())) return false;
    // An entry marked ok must say where its copy is, since restoring depends on it. The reverse is
    // allowed: a failed entry has a message and no "stored".
    if (e.value("ok").toBool() && !e.value("stored").isString()) return false;
    // Both paths are checked because both are acted on: settle turns "planned" into "stored", and
    // delete_record removes what either of them names.
    for (const char* key : {"stored", "planned"})
        if (e.value(QLatin1String(key)).isString() &&
            !stored_ok(kind, e.value(QLatin1String(key)).toString(), dir, id))
            return false;
    return true;
}

// The record as its folder holds it, when its manifest is one this program wrote and every path it
// names lies where a quarantine puts it.
std::optional<QJsonObject> read_record(const QString& dir, bool allow_unfinished) {
    // A refusal and a missing file are treated alike here: there is no record.
    const auto read = platform::read_trusted(path_join(dir, "manifest.json").toStdString(),
                                             platform::Writers::administrators_or_user);
    if (!read.bytes) return std::nullopt;
    const QByteArray bytes = QByteArray::fromStdString(*read.bytes);
    // manifest_bytes writes no byte-order mark, so a file that starts with one did not come from
    // it.
    if (bytes.startsWith("\xEF\xBB\xBF")) return std::nullopt;
    // The decoded text is thrown away; only the error flag is wanted. Stateless makes a character
    // cut off at the end of the file count as an error, where a stateful decoder would wait for
    // the rest.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject r = doc.object();
    // The id names the lock and the folder on other drives, so it must agree with the folder the
    // manifest lies in. A record folder that was copied or renamed is therefore refused.
    if (!r.value("id").isString() ||
        r.value("id").toString().compare(path_name(dir), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    for (const char* key : {"app", "publisher", "version", "kind", "how", "when", "store_link"})
        if (!is_text(r, key, QLatin1String(key) == QLatin1String("app"))) return std::nullopt;
    if (!r.value("items").isArray() || !is_flag(r, "restored", true)) return std::nullopt;
    // records() passes false and so does not list a record that is in work or was cut short;
    // restoring, deleting and recovering pass true because they have to handle those.
    if (!allow_unfinished && r.contains(UNFINISHED)) return std::nullopt;
    if (r.contains(UNFINISHED) && !r.value(UNFINISHED).isString()) return std::nullopt;
    const QString id = r.value("id").toString();
    // One bad entry refuses the whole record; no part of it is used.
    for (const QJsonValue& e : r.value("items").toArray())
        if (!entry_ok(e, dir, id)) return std::nullopt;
    // The Store's page is rebuilt from a checked family name, never taken as it stands.
    static const QString PREFIX = QStringLiteral("ms-windows-store://pdp/?PFN=");
    const QString link = r.value("store_link").toString();
    // A link that does not fit is emptied, while the rest of the record stays usable.
    r["store_link"] = link.startsWith(PREFIX) && _package_ok(link.mid(PREFIX.size()))
                          ? PREFIX + link.mid(PREFIX.size())
                          : QString();
    // Exists in memory only: the leading "_" keeps it out of the manifest. dir_of reads it.
    r["_dir"] = dir;
    return r;
}

// A record folder: a folder (not a link) right inside Quarantine.
bool record_folder_ok(const QString& dir) {
    const QString q = quarantine_dir();
    if (!plain_path(dir) || path_parent(dir).compare(q, Qt::CaseInsensitive) != 0) return false;
    if (platform::path_kind(dir.toStdString()) != platform::PathKind::folder) return false;
    // Resolving the parent separately lets Quarantine itself lie behind a link, but a record
    // folder that leads elsewhere gives a different path and fails.
    return canonical(dir).compare(path_join(canonical(q), path_name(dir)), Qt::CaseInsensitive) == 0;
}

QString dir_of(const QJsonObject& record) {
    // Records from records() carry "_dir", while those returned by quarantine() have only their
    // id. With neither, the result is empty, and record_folder_ok turns that down.
    QString dir = record.value("_dir").toString();
    if (dir.isEmpty() && record.value("id").isString())
        dir = path_join(quarantine_dir(), record.value("id").toString());
    return dir;
}

// ---- tools ----

// The first line of a failure's text, at most 200 characters; a denial of access or a file in use
// has its own sentence.
QString failure_text(QString text, const QString& fallback) {
    text = text.trimmed();
    if (text.isEmpty()) text = fallback;
    // The whole text is searched before it is cut to its first line, since a tool may give the
    // reason further down. The phrases are English, so on a Windows in another language the tool's
    // own first line is shown.
    if (text.contains(QLatin1String("access is denied"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("being used by another process"), Qt::CaseInsensitive))
        return IN_USE;
    return text.section('\n', 0, 0).trimmed().left(200);
}

// out is filled by tool() even when the call failed, so ok has to be looked at first.
struct Step {
    bool ok = false;
    QString error;
    QByteArray out;
};

// Runs one Windows tool to its end and turns the result into a Step. The tests go from not
// started, through timed out, to a nonzero exit code, because the code says something only about a
// process that ran and ended by itself.
Step tool(const QString& exe, const QStringList& args, const QString& fixed) {
    const QString program = system_program(exe);
    const ToolResult r = run_tool({.program = program, .args = args, .timeout_ms = TOOL_TIMEOUT_MS});
    Step s;
    s.out = r.out;
    if (!r.started) {
        s.error = failure_text(r.error, fixed);
    } else if (r.timed_out) {
        s.error = exe + " did not finish within 120 seconds.";
    } else if (r.code != 0) {
        // Both streams are joined because the reason may be on either. Standard output comes
        // first, so its first line wins when both have text; fixed is used when both are blank.
        s.error = failure_text(QString::fromUtf8(r.out + r.err), fixed);
    } else {
        s.ok = true;
    }
    return s;
}

// Why nothing goes through a link or junction found on the way to a place.
QString link_text(const QString& link) {
    return link + " is a link or junction now, so nothing was put back through it.";
}

QString move_text(const platform::MoveResult& m) {
    if (m.failure == platform::MoveFailure::in_use) return IN_USE;
    // For this failure the message holds the path of the link, not a sentence.
    if (m.failure == platform::MoveFailure::link) return link_text(QString::fromStdString(m.message));
    return failure_text(QString::fromStdString(m.message), QStringLiteral("The move failed."));
}

// An exported .reg file spells the hives out, so "HKCU\SOFTWARE\X" has to become
// "HKEY_CURRENT_USER\SOFTWARE\X" before the two can be compared. mid(4) keeps the backslash.
QString long_key(const QString& shown) {
    if (shown.startsWith(QLatin1String("HKCU\\"), Qt::CaseInsensitive))
        return "HKEY_CURRENT_USER" + shown.mid(4);
    if (shown.startsWith(QLatin1String("HKLM\\"), Qt::CaseInsensitive))
        return "HKEY_LOCAL_MACHINE" + shown.mid(4);
    return shown;
}

// A service is deleted by its name but exported through this key, which holds its configuration.
QString service_key(const QString& name) {
    return "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name;
}

// A .reg file's text (UTF-16LE after its byte-order mark); empty when it is none.
QString reg_text(const QByteArray& bytes) {
    // Empty stands for either fault, a missing byte-order mark or a different first line, and
    // callers treat it as no export.
    if (!bytes.startsWith("\xFF\xFE")) return {};
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    const QString text = utf16(bytes.mid(2));
    return text.startsWith(QLatin1String("Windows Registry Editor Version 5.00")) ? text : QString();
}

// Every key an export writes is the exported key or lies below it, and it deletes nothing.
bool export_within(const QString& text, const QString& key) {
    // For the key "HKCU\SOFTWARE\X" a line "[HKEY_CURRENT_USER\SOFTWARE\X\Sub]" passes, while
    // "[HKEY_CURRENT_USER\SOFTWARE\X2]" ends the check because the backslash is missing after X.
    // The key itself must appear at least once, so a file with nothing but its header does not
    // count as an export.
    const QString root = long_key(key).toLower();
    bool named = false;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith('[')) continue;
        if (!line.endsWith(']') || line.startsWith(QLatin1String("[-"))) return false;
        const QString k = line.mid(1, line.size() - 2).toLower();
        if (k != root && !k.startsWith(root + '\\')) return false;
        named = named || k == root;
    }
    return named;
}

// Exports key to final (through a temporary name beside it) and checks what was written.
Step export_key(const QString& key, const QString& final_path) {
    // The final name appears only once the export is complete and checked. settle relies on this:
    // it takes a file under the final name as leave to delete the key, and a lone ".tmp" as a sign
    // that nothing was deleted.
    const QString part = final_path + ".tmp";
    remove_path(part);
    // Export, delete and import all ask for the 64-bit view, so the three act on the same key.
    // Changing it in one place alone would delete a key other than the one that was saved.
    Step s = tool("reg.exe", {"export", key, part, "/y", "/reg:64"}, QStringLiteral("reg export failed"));
    if (!s.ok) {
        remove_path(part);
        return s;
    }
    const auto read = platform::read_trusted(part.toStdString(), platform::Writers::administrators_or_user);
    const QString text = read.bytes ? reg_text(QByteArray::fromStdString(*read.bytes)) : QString();
    if (text.isEmpty() || !export_within(text, key)) {
        remove_path(part);
        return {false, QStringLiteral("reg export failed"), {}};
    }
    const auto moved = platform::move_no_replace(part.toStdString(), final_path.toStdString());
    if (!moved.ok()) {
        remove_path(part);
        return {false, move_text(moved), {}};
    }
    return {true, {}, {}};
}

// QString already holds UTF-16, so its units are copied as they are, two bytes for each.
// put_back_file refuses a stored task without this mark.
QByteArray utf16_bom(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    out += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

// ---- quarantine ----

class Quarantine {
public:
    // The app is kept by reference and has to outlive the object; quarantine() builds and runs it
    // within one expression.
    Quarantine(const App& app, const QString& how) : app_(app), how_(how) {}

    // Throws when the folder or a manifest cannot be written. A failing item does not throw: its
    // reason goes into its "message" and the next item follows, so callers have to look at each
    // "ok".
    QJsonObject run(const QList<Leftover>& given) {
        const auto started = std::chrono::system_clock::now();
        make_folder(started);
        QJsonObject record{{"id", id_},
                           {"app", app_.name},
                           {"publisher", app_.publisher},
                           {"version", app_.version},
                           {"kind", app_.kind},
                           {"how", how_},
                           {"when", now_iso(started)},
                           {"store_link", app_.store_link()},
                           {"items", QJsonArray()},
                           {"restored", false}};
        // Every item is listed before the first of them moves.
        QList<Leftover> items;
        // Groups the items by kind and keeps the given order within a kind; an item of any other
        // kind is dropped here and gets no entry. restore_locked walks the list backwards, so
        // folders come back first and shortcuts last.
        for (const char* kind : {"shortcut", "task", "service", "regkey", "folder"})
            for (const Leftover& l : given)
                if (l.kind == QLatin1String(kind)) items << l;
        QJsonArray entries;
        for (int n = 0; n < items.size(); ++n) {
            const Leftover& l = items[n];
            entries.append(QJsonObject{{"kind", l.kind},
                                       {"original", l.path},
                                       {"detail", l.detail},
                                       {"size", double(l.size)},
                                       {"ok", false},
                                       {"message", QString()},
                                       {PLANNED, stored_for(l.kind, n, l.path, dir_, id_)}});
            // last() yields a copy of the value, so the changed entry has to be written back into
            // the array.
            if (l.kind == QLatin1String("regkey")) {
                QJsonObject e = entries.last().toObject();
                e["view"] = l.view;
                entries[entries.size() - 1] = e;
            }
        }
        record["items"] = entries;
        // From this write until the mark is removed, records() leaves the record out and
        // recover_unfinished takes it up.
        record[UNFINISHED] = QStringLiteral("quarantine");
        write_manifest(dir_, record);
        step("quarantine:planned");
        for (int n = 0; n < items.size(); ++n) {
            QJsonObject e = entries[n].toObject();
            handle(items[n], n, e);
            // An entry without "planned" is settled, whichever way it went. A run killed between
            // handle() and the write below leaves "planned" on disk, and settle then finds out
            // from the machine itself what had happened.
            e.remove(PLANNED);
            entries[n] = e;
            record["items"] = entries;
            write_manifest(dir_, record);
            step(QStringLiteral("quarantine:written:%1").arg(n));
        }
        record.remove(UNFINISHED);
        write_manifest(dir_, record);
        step("quarantine:done");
        // This record has no "_dir"; dir_of finds its folder through the id.
        return record;
    }

private:
    const App& app_;
    QString how_, id_, dir_;
    // Worked out once for the whole run. The list of other apps is empty, so keeping their folders
    // out is up to whoever chose the items.
    const LeftoverGuards guards_ = leftover_guards({});
    // Held from the moment the folder exists, so the start-up check never takes it for one left
    // half-made.
    std::shared_ptr<QMutex> lock_;
    // Declared after lock_ so that it is destroyed first: the mutex is unlocked before the pointer
    // that keeps it alive goes. The lock is held until the object ends, which is after the last
    // manifest write.
    std::unique_lock<QMutex> held_;

    // Makes the record's folder with its "files" and "reg" subfolders and sets id_, dir_ and the
    // lock. It has to run before the plan is built, since stored_for needs both id and folder.
    void make_folder(std::chrono::system_clock::time_point started) {
        const QString root = quarantine_dir();
        if (!make_dirs(root))
            throw std::runtime_error("The quarantine folder could not be made: " + root.toStdString());
        const QString stamp =
            QDateTime::fromSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count(),
                QTimeZone::utc())
                .toString("yyyyMMdd-HHmmss");
        const QString base = stamp + '-' + slug_of(app_.name);
        // A folder of its own, made exclusively: a clash in the same second gets a suffix.
        for (int attempt = 1; attempt <= 100; ++attempt) {
            // Gives "20240102-030405-My-App" first, then the same with "-2", and so on up to
            // "-100".
            const QString id = attempt == 1 ? base : base + '-' + QString::number(attempt);
            const QString dir = path_join(root, id);
            bool existed = false;
            // The lock is taken before the folder is made. The other way round, recovery could see
            // a folder without a manifest and remove it in between. After a clash both variables
            // end with this pass of the loop, and the next id gets its own lock.
            auto lock = record_lock(id);
            std::unique_lock<QMutex> held(*lock);
            if (platform::make_new_folder(dir.toStdString(), false, &existed)) {
                id_ = id;
                dir_ = dir;
                lock_ = lock;
                held_ = std::move(held);
                break;
            }
            // Only a clash is worth another try; any other failure would just repeat under the
            // next name.
            if (!existed)
                throw std::runtime_error("The quarantine record could not be made in " + root.toStdString());
        }
        if (dir_.isEmpty())
            throw std::runtime_error("The quarantine record could not be made in " + root.toStdString());
        for (const char* sub : {"files", "reg"})
            if (!platform::make_new_folder(path_join(dir_, sub).toStdString(), false))
                throw std::runtime_error("The quarantine record could not be made in " + dir_.toStdString());
        step("quarantine:folder");
    }

    // The record's own folder in ZeltoQuarantine at the root of another drive.
    bool side_folder(const QString& drive, QString* why) {
        // The root folder is shared by the records that keep something on this drive, so finding
        // it there is no failure, and it is hidden only when it has just been made.
        const QString root = side_root(drive);
        bool existed = false;
        if (platform::make_new_folder(root.toStdString(), true, &existed))
            platform::set_hidden(root.toStdString());
        else if (!existed) {
            *why = "The folder " + root + " could not be made.";
            return false;
        }
        // An existing entry of that name may be a file or a link, and nothing may be stored
        // through one.
        if (platform::path_kind(root.toStdString()) != platform::PathKind::folder) {
            *why = root + " is not a plain folder.";
            return false;
        }
        const QString own = path_join(root, id_);
        if (platform::make_new_folder(own.toStdString(), true, &existed)) return true;
        // Made by an earlier item of this record.
        if (existed && platform::path_kind(own.toStdString()) == platform::PathKind::folder &&
            canonical(own).compare(path_join(canonical(drive + '\\'), "ZeltoQuarantine\\" + id_),
                                   Qt::CaseInsensitive) == 0)
            return true;
        *why = "The folder " + own + " could not be made.";
        return false;
    }

    // Carries out one planned item and notes the outcome in e. For kinds that are exported, the
    // copy is complete before the original is deleted. On failure "ok" stays false and "stored" is
    // never set, so a restore passes the item over.
    void handle(const Leftover& l, int n, QJsonObject& e) {
        const QString stored = e.value(PLANNED).toString();
        auto fail = [&](const QString& why) {
            e["message"] = why;
            e.remove("view");
        };
        auto done = [&] {
            e["ok"] = true;
            e["stored"] = stored;
        };
        if (l.kind == QLatin1String("folder") || l.kind == QLatin1String("shortcut")) {
            // Tested first, so that something removed in the meantime is reported as gone and not
            // as a failed move.
            if (platform::path_kind(l.path.toStdString()) == platform::PathKind::missing)
                return fail(ALREADY_GONE);
            // Whatever a caller hands over, the never-touch folders stay where they are.
            if (l.kind == QLatin1String("folder") && _blocked_path(l.path, guards_, true))
                return fail(NEVER_MOVED);
            if (!plain_path(l.path)) return fail(QStringLiteral("The path is not a full path."));
            QString why;
            // Only an item on another drive than the record needs the side folder; for one on the
            // same drive the first half is false and nothing is made.
            if (drive_of(l.path) != drive_of(dir_) && !side_folder(drive_of(l.path), &why)) return fail(why);
            const auto moved = platform::move_no_replace(l.path.toStdString(), stored.toStdString());
            if (!moved.ok()) return fail(move_text(moved));
            step(QStringLiteral("quarantine:moved:%1").arg(n));
            return done();
        }
        if (l.kind == QLatin1String("regkey") || l.kind == QLatin1String("service")) {
            const QString key = l.kind == QLatin1String("regkey") ? l.path : service_key(l.path);
            // If the removal below fails, this export stays in the record folder without being
            // named as "stored". It does no harm there and goes when the record is deleted.
            Step s = export_key(key, stored);
            if (!s.ok) return fail(s.error);
            step(QStringLiteral("quarantine:exported:%1").arg(n));
            // A service goes through sc.exe so that the service control manager removes it;
            // deleting only its registry key would leave the manager with its own entry for it.
            s = l.kind == QLatin1String("regkey")
                    ? tool("reg.exe", {"delete", key, "/f", "/reg:64"}, QStringLiteral("reg delete failed"))
                    : tool("sc.exe", {"delete", l.path}, QStringLiteral("sc delete failed"));
            if (!s.ok) return fail(s.error);
            step(QStringLiteral("quarantine:removed:%1").arg(n));
            return done();
        }
        if (l.kind == QLatin1String("task")) {
            Step s = tool("schtasks.exe", {"/query", "/tn", l.path, "/xml", "ONE"},
                          QStringLiteral("could not read the task"));
            if (!s.ok) return fail(s.error);
            const QString xml = QString::fromUtf8(s.out).trimmed();
            // The tool can succeed and still print no definition. Without this test the task would
            // be deleted with nothing usable kept.
            if (!xml.contains(QLatin1String("<Task"))) return fail(QStringLiteral("could not read the task"));
            // The definition arrives on standard output and is stored as UTF-16 with its mark, the
            // form in which put_back_file expects it.
            if (!write_bytes(stored, utf16_bom(xml), true))
                return fail(QStringLiteral("could not read the task"));
            step(QStringLiteral("quarantine:exported:%1").arg(n));
            s = tool("schtasks.exe", {"/delete", "/tn", l.path, "/f"},
                     QStringLiteral("could not remove the task"));
            if (!s.ok) return fail(s.error);
            step(QStringLiteral("quarantine:removed:%1").arg(n));
            return done();
        }
        fail(QStringLiteral("Zelto does not know how to keep this."));
    }
};

// ---- restore ----

bool key_present(const QString& shown) {
    // Any state other than missing counts as present, so a key that cannot be opened leads to a
    // delete attempt whose error is then reported. A path that cannot be parsed counts as absent.
    auto key = platform::reg_parse_path(shown.toStdString());
    return key && platform::reg_key_state(key->first, key->second) != platform::KeyState::missing;
}

bool task_present(const QString& path) {
    return tool("schtasks.exe", {"/query", "/tn", path}, {}).ok;
}

// The stored export or task file, read once through a handle that checks its owner, checked for
// what it may contain, and handed to the tool as a private copy, so what was checked is what the
// tool reads.
Step put_back_file(const QJsonObject& e) {
    const QString kind = e.value("kind").toString(), original = e.value("original").toString();
    const QString stored = e.value("stored").toString();
    const auto read = platform::read_trusted(stored.toStdString(), platform::Writers::administrators_or_user);
    if (!read.bytes) {
        // A missing copy gets its own sentence; in the other cases the reason for the refusal is
        // passed on.
        if (read.missing) return {false, STORED_GONE, {}};
        return {false, "The stored copy was passed over: " + QString::fromStdString(read.refused), {}};
    }
    const QByteArray bytes = QByteArray::fromStdString(*read.bytes);
    if (kind != QLatin1String("task")) {
        // The key is worked out from the entry's original, not taken from the file, so an export
        // of some other key is not imported under this item's name.
        const QString key = kind == QLatin1String("regkey") ? original : service_key(original);
        const QString text = reg_text(bytes);
        if (text.isEmpty() || !export_within(text, key))
            return {false, QStringLiteral("The stored export names other keys than its own."), {}};
    } else {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        const QString text = utf16(bytes.mid(2));
        if (!bytes.startsWith("\xFF\xFE") || !text.contains(QLatin1String("<Task")))
            return {false, QStringLiteral("The stored task is not a task definition."), {}};
    }
    // Stays in scope until the tool has ended, so the copy is still there while the tool reads it.
    auto folder = platform::PrivateFolder::create("zelto_restore_");
    if (!folder) return {false, QStringLiteral("No private folder for the restore could be made."), {}};
    const QString copy =
        QString::fromStdString(folder->create_file(kind == QLatin1String("task") ? "task.xml" : "key.reg"));
    if (copy.isEmpty() || !write_bytes(copy, bytes, false))
        return {false, QStringLiteral("No private copy for the restore could be made."), {}};
    // /f replaces a task of the same name without asking; without it the tool could wait for an
    // answer.
    if (kind == QLatin1String("task"))
        return tool("schtasks.exe", {"/create", "/tn", original, "/xml", copy, "/f"},
                    QStringLiteral("could not recreate the task"));
    // An import merges: values in the file overwrite those of the same name, and other values
    // already in the key stay.
    return tool("reg.exe", {"import", copy, "/reg:64"}, QStringLiteral("reg import failed"));
}

// Puts one stored entry back; empty on success, else why not.
QString put_back(const QJsonObject& e, const LeftoverGuards& guards) {
    // The checks run from the places to the content: links on the way, the never-touch rules, what
    // is at both ends, then the move. Nothing is changed before they have all passed.
    const QString kind = e.value("kind").toString(), original = e.value("original").toString();
    const QString stored = e.value("stored").toString();
    // Nothing is put back through a link or junction planted on the way since the item was kept,
    // and nothing is read from behind one.
    if (kind == QLatin1String("folder") || kind == QLatin1String("shortcut")) {
        const QString link = QString::fromStdString(platform::link_on_the_way(original.toStdString()));
        if (!link.isEmpty()) return link_text(link);
    }
    const QString stored_link = QString::fromStdString(platform::link_on_the_way(stored.toStdString()));
    if (!stored_link.isEmpty()) return "The stored copy lies behind a link or junction now: " + stored_link;
    // The never-touch rules hold for the place as it resolves, too.
    if (kind == QLatin1String("folder") && _blocked_path(original, guards, true)) return NEVER_MOVED;
    if (kind == QLatin1String("shortcut") && !original_ok(kind, _path_form(original))) return NEVER_MOVED;
    if (kind == QLatin1String("folder") || kind == QLatin1String("shortcut")) {
        const auto at_original = platform::path_kind(original.toStdString());
        const auto at_stored = platform::path_kind(stored.toStdString());
        // Moved back already, by a restore that did not get to say so.
        if (at_stored == platform::PathKind::missing && at_original != platform::PathKind::missing) return {};
        if (at_original != platform::PathKind::missing) return "Something is already at " + original;
        if (at_stored == platform::PathKind::missing) return STORED_GONE;
        const auto want =
            kind == QLatin1String("folder") ? platform::PathKind::folder : platform::PathKind::file;
        // A folder must still be a folder and a shortcut a file; a link in its place fails here as
        // well.
        if (at_stored != want) return QStringLiteral("The stored copy is not what was stored.");
        // Walked from the drive's root, missing folders made fresh: it lands exactly at original.
        const auto moved = platform::move_walked(stored.toStdString(), original.toStdString());
        return moved.ok() ? QString() : move_text(moved);
    }
    // Nothing tests here whether the key, service or task exists already: after a cut-short
    // restore the same import or creation is simply done again.
    const Step s = put_back_file(e);
    return s.ok ? QString() : s.error;
}

// Writes the restore's log line, unless it landed before the run was cut short, and then the
// manifest without its debt.
void finish_log(const QString& dir, QJsonObject& record) {
    const QByteArray line = record.value(LOG_LINE).toString().toUtf8();
    // A run killed after the append but before the manifest write comes here again with the same
    // line, and the comparison keeps it from being logged twice.
    if (!line.isEmpty() && !log_ends_with_line(line)) append_log_line(line);
    step("restore:logged");
    record.remove(UNFINISHED);
    record.remove(LOG_LINE);
    write_manifest(dir, record);
    step("restore:done");
}

// The caller must hold the record's lock and have checked the record. It serves both a restore
// that was asked for and the resumption of one that was interrupted, so each step has to bear
// being repeated.
RestoreOutcome restore_locked(const QString& dir, QJsonObject record) {
    RestoreOutcome out;
    const LeftoverGuards guards = leftover_guards({});
    QJsonArray entries = record.value("items").toArray();
    record[UNFINISHED] = QStringLiteral("restore");
    write_manifest(dir, record);
    step("restore:planned");
    // Runs from the last item to the first, undoing the quarantine in reverse.
    for (int n = int(entries.size()) - 1; n >= 0; --n) {
        QJsonObject e = entries[n].toObject();
        // Skips what was never stored and what is already back, so a second restore tries only the
        // items that failed before.
        if (!e.value("ok").toBool() || e.value("restored").toBool()) continue;
        const QString why = put_back(e, guards);
        if (!why.isEmpty()) {
            out.failures << e.value("original").toString() + ": " + why;
            // One failure does not stop the rest; the entry keeps its state and can be tried
            // again.
            continue;
        }
        step(QStringLiteral("restore:put:%1").arg(n));
        e["restored"] = true;
        entries[n] = e;
        ++out.restored;
        record["items"] = entries;
        // Written after each item, so at most one item can be back in its place without the
        // manifest saying so, and put_back recognises that case.
        write_manifest(dir, record);
        step(QStringLiteral("restore:written:%1").arg(n));
    }
    // With any failure the record stays unrestored and therefore remains in the list, so the rest
    // can be tried later. With two of three items back, the detail reads "2 item(s) put back, 1
    // failed".
    if (out.failures.isEmpty()) record["restored"] = true;
    QString detail = QStringLiteral("%1 item(s) put back").arg(out.restored);
    if (!out.failures.isEmpty()) detail += QStringLiteral(", %1 failed").arg(out.failures.size());
    // The log line is owed until the manifest says it was written: a restore killed in between
    // writes it at the next start.
    record[UNFINISHED] = LOG_OWED;
    // The finished line is stored, not its parts, so that a later start can compare exactly the
    // same text with the end of the log.
    record[LOG_LINE] =
        QString::fromUtf8(log_line(record.value("app").toString(), QStringLiteral("restored"), detail));
    write_manifest(dir, record);
    step("restore:put back");
    finish_log(dir, record);
    return out;
}

// ---- recovery ----

// The part a quarantine left undone for one planned entry: finished when the item already went,
// rolled back when it had not started.
void settle(QJsonObject& e) {
    // Needs no memory of the run: whether a copy is at the planned place and whether the original
    // still exists tell how far it got.
    const QString kind = e.value("kind").toString(), original = e.value("original").toString();
    const QString planned = e.value(PLANNED).toString();
    // Removed at once because every path from here settles the entry one way or the other.
    e.remove(PLANNED);
    auto done = [&] {
        e["ok"] = true;
        e["stored"] = planned;
        e["message"] = QString();
    };
    auto not_done = [&](const QString& why) {
        e["message"] = why;
        e.remove("view");
    };
    if (kind == QLatin1String("folder") || kind == QLatin1String("shortcut")) {
        // A copy in the planned place means the move took place. If there is none and the original
        // is missing too, it was gone before its turn.
        if (platform::path_kind(planned.toStdString()) != platform::PathKind::missing) return done();
        return not_done(platform::path_kind(original.toStdString()) == platform::PathKind::missing
                            ? ALREADY_GONE
                            : NOT_MOVED);
    }
    if (platform::path_kind(planned.toStdString()) == platform::PathKind::missing) {
        // Nothing kept: the item was never touched. A half-written export goes.
        remove_path(planned + ".tmp");
        return not_done(NOT_MOVED);
    }
    // The export is complete, so only the removal can be outstanding. If the original is no longer
    // there, s stays ok and the entry is simply marked done.
    Step s{true, {}, {}};
    if (kind == QLatin1String("regkey") && key_present(original))
        s = tool("reg.exe", {"delete", original, "/f", "/reg:64"}, QStringLiteral("reg delete failed"));
    else if (kind == QLatin1String("service") && key_present(service_key(original)))
        s = tool("sc.exe", {"delete", original}, QStringLiteral("sc delete failed"));
    else if (kind == QLatin1String("task") && task_present(original))
        s = tool("schtasks.exe", {"/delete", "/tn", original, "/f"},
                 QStringLiteral("could not remove the task"));
    if (!s.ok) {
        // Still in its place: the copy stays behind unreferenced, as after any failed removal.
        return not_done(s.error);
    }
    done();
}

// A record folder that never got its manifest holds nothing of the machine's yet.
bool remove_if_empty(const QString& dir) {
    // Clears away only what the start of a quarantine makes. rmdir fails on a folder that is not
    // empty, so anything inside "files" or "reg" stops the removal, and so does any unknown name.
    const QString host = host_path(dir);
    QDir d(host);
    for (const QString& name :
         d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString path = path_join(dir, name);
        const auto kind = platform::path_kind(path.toStdString());
        if ((name == QLatin1String("files") || name == QLatin1String("reg")) &&
            kind == platform::PathKind::folder) {
            if (!d.rmdir(name)) return false;
        } else if (name.startsWith(QLatin1String("manifest.json")) && kind == platform::PathKind::file) {
            if (!d.remove(name)) return false;
        } else {
            return false;
        }
    }
    return QDir(host_path(path_parent(dir))).rmdir(path_name(dir));
}

} // namespace

QString engine_data_dir() {
    return path_join(program_data_dir(), "Zelto");
}

QString quarantine_dir() {
    return path_join(engine_data_dir(), "Quarantine");
}

// An empty function switches the hook off.
void set_quarantine_step_hook(std::function<void(const QString&)> hook) {
    QMutexLocker hold(&g_hook_lock);
    g_hook = std::move(hook);
}

// 3 moved and 1 failed give "3 leftover(s) moved to quarantine, 1 couldn't be moved"; two zeros
// give an empty text.
QString moved_detail(int moved, int failed) {
    QString out;
    if (moved > 0) out = QStringLiteral("%1 leftover(s) moved to quarantine").arg(moved);
    if (failed > 0)
        out += (out.isEmpty() ? QString() : QStringLiteral(", ")) +
               QStringLiteral("%1 couldn't be moved").arg(failed);
    return out;
}

// The temporary object holds the record's lock until this statement ends. A std::runtime_error
// from the folder or manifest steps passes on to the caller.
QJsonObject quarantine(const App& app, const QList<Leftover>& items, const QString& how) {
    return Quarantine(app, how).run(items);
}

// Lists what can be restored: complete records that are not fully put back. Folders that fail a
// check are passed over without a word.
QList<QJsonObject> records() {
    QList<QJsonObject> out;
    const QString root = quarantine_dir();
    for (const QString& name : list_dir(root)) {
        const QString dir = path_join(root, name);
        if (!record_folder_ok(dir)) continue;
        auto r = read_record(dir, false);
        if (r && !r->value("restored").toBool()) out << *r;
    }
    // Newest first, with records whose "when" is no text at the end; stable, so equal times keep
    // the folder order.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const QJsonValue wa = a.value("when"), wb = b.value("when");
        if (!wa.isString()) return false;
        if (!wb.isString()) return true;
        return wa.toString() > wb.toString();
    });
    return out;
}

// Waits for any other operation on the same record. An unreadable record comes back as a failure
// with nothing restored, while a manifest that cannot be written throws.
RestoreOutcome restore(const QJsonObject& record) {
    const QString dir = dir_of(record);
    RestoreOutcome out;
    const QString id = path_name(dir);
    auto hold = record_lock(id);
    QMutexLocker locked(hold.get());
    // The record as it is now, never as the caller remembers it.
    std::optional<QJsonObject> fresh = record_folder_ok(dir) ? read_record(dir, true) : std::nullopt;
    if (!fresh) {
        out.failures << record.value("app").toString() + ": The quarantine record can no longer be read.";
        return out;
    }
    return restore_locked(dir, *fresh);
}

// Removes the stored copies first, then the record folder, then the record's folders on other
// drives. A folder that is not a proper record folder is left alone.
void delete_record(const QJsonObject& record) {
    const QString dir = dir_of(record);
    if (!record_folder_ok(dir)) return;
    const QString id = path_name(dir);
    auto hold = record_lock(id);
    QMutexLocker locked(hold.get());
    // What is removed is what the record on disk stored, each path checked to lie in the record.
    const auto fresh = read_record(dir, true);
    // If the manifest can no longer be read, the caller's copy is used instead; its paths go
    // through the same stored_ok test below, so they can name nothing outside the record's places.
    const QJsonArray entries = (fresh ? *fresh : record).value("items").toArray();
    QStringList sides;
    for (const QJsonValue& v : entries) {
        const QJsonObject e = v.toObject();
        const QString kind = e.value("kind").toString();
        for (const char* key : {"stored", "planned"}) {
            const QString stored = e.value(QLatin1String(key)).toString();
            if (stored.isEmpty() || !kinds().contains(kind) || !stored_ok(kind, stored, dir, id)) continue;
            // Noted before restored items are skipped, because the folder on the other drive has
            // to go even when everything in it was put back.
            if (!lexically_inside(stored, dir) && !sides.contains(drive_of(stored)))
                sides << drive_of(stored);
            if (e.value("restored").toBool()) continue;
            // Reached without following a link on the way: nothing outside the record goes.
            (void)platform::remove_tree_walked(stored.toStdString());
        }
    }
    (void)platform::remove_tree_walked(dir.toStdString());
    for (const QString& drive : sides) {
        const QString own = path_join(side_root(drive), id);
        // Only the record's own folder there, where it really is.
        if (platform::path_kind(side_root(drive).toStdString()) == platform::PathKind::folder &&
            canonical(own).compare(path_join(canonical(drive + '\\'), "ZeltoQuarantine\\" + id),
                                   Qt::CaseInsensitive) == 0)
            (void)platform::remove_tree_walked(own.toStdString());
    }
}

// Zero or fewer days means nothing expires. It goes through records(), so unfinished and fully
// restored records are not touched.
int purge_expired(int days) {
    if (days <= 0) return 0;
    // 14 days make 1,209,600 seconds. The widening comes before the multiplication, since as an
    // int it would overflow from 24,856 days on.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-qint64(days) * 86400);
    int count = 0;
    for (const QJsonObject& r : records()) {
        const auto when = parse_time(r.value("when").toString());
        // A record whose time cannot be read is kept, as its age is unknown.
        if (!when || !when->isValid()) continue;
        if (time_key(when) < cutoff.toMSecsSinceEpoch()) {
            delete_record(r);
            ++count;
        }
    }
    return count;
}

// Meant for the start of the program; returns how many records were settled or cleared away. A
// record that throws does not keep the others from their turn.
int recover_unfinished() {
    int count = 0;
    const QString root = quarantine_dir();
    for (const QString& name : list_dir(root)) {
        const QString dir = path_join(root, name);
        if (!record_folder_ok(dir)) continue;
        auto hold = record_lock(name);
        // A record this program is working on right now is left to it.
        std::unique_lock<QMutex> locked(*hold, std::try_to_lock);
        if (!locked.owns_lock()) continue;
        // A manifest is written before any item moves, so a folder without one comes from a run
        // that ended before it touched anything.
        if (platform::path_kind(path_join(dir, "manifest.json").toStdString()) ==
            platform::PathKind::missing) {
            if (remove_if_empty(dir)) ++count;
            continue;
        }
        auto record = read_record(dir, true);
        if (!record || !record->contains(UNFINISHED)) continue;
        try {
            const QString what = record->value(UNFINISHED).toString();
            // Repeats the whole restore: items already marked are skipped, and one that was moved
            // but not yet marked is recognised by put_back.
            if (what == QLatin1String("restore")) {
                restore_locked(dir, *record);
            } else if (what == LOG_OWED) {
                finish_log(dir, *record);
            } else {
                QJsonArray entries = record->value("items").toArray();
                for (int n = 0; n < entries.size(); ++n) {
                    QJsonObject e = entries[n].toObject();
                    // Entries without "planned" were finished by the run itself. Each settled
                    // entry is saved at once, so an interruption here costs no more than one in
                    // the run.
                    if (!e.contains(PLANNED)) continue;
                    settle(e);
                    entries[n] = e;
                    (*record)["items"] = entries;
                    write_manifest(dir, *record);
                }
                record->remove(UNFINISHED);
                write_manifest(dir, *record);
            }
            ++count;
        } catch (const std::exception&) {
            // Left as it is, to be tried again at the next start.
        }
    }
    return count;
}

int quarantine_days_of(const QJsonValue& value) {
    // The stored number of days as it stands (the choices offered are only the usual ones); a 0,
    // a missing value and anything that is no positive number mean the default.
    constexpr int DEFAULT_DAYS = 14;
    if (!value.isDouble()) return DEFAULT_DAYS;
    const double d = value.toDouble();
    // Written as a negation so that a NaN falls to the default as well; 0.5 and -3 do too.
    if (!(d >= 1)) return DEFAULT_DAYS;
    // Limited before the conversion, because turning a double beyond the int range into an int is
    // undefined. A fraction is cut off, so 7.9 means 7 days.
    return int(std::min(d, double(std::numeric_limits<int>::max())));
}

// Returns at once while the work goes on in a detached thread, which holds only its own copy of
// days. Recovery runs first: a quarantine it completes is then seen by records() and can expire in
// the same pass.
void start_quarantine_upkeep(const QJsonValue& quarantine_days) {
    const int days = quarantine_days_of(quarantine_days);
    std::thread([days] {
        recover_unfinished();
        purge_expired(days);
    }).detach();
}

} // namespace zelto
