// Autostart readers and the change-entry builders.
#include "debloat_more.h"

#include "app/programs.h"
#include "debloat.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/procstat.h"
#include "platform/registry.h"
#include "shared.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace zelto {

using platform::RegHive;

// Matched unanchored and case-insensitively against both the name and the whole program path, so
// an alternative also hits inside a folder name. "Windows ?Defender" takes the name with or
// without the space.
const QString KEEP =
    "SecurityHealth|Windows ?Defender|MsMpEng|OneDriveSetup|RtkAudUService|Realtek|RTHDVCPL|NVIDIA|"
    "NvBackend|igfx|Radeon|AMD.*(Install|Ray)|EasyAntiCheat|BattlEye|BEService|Vanguard|vgtray|"
    "FACEIT|ESEA|Zelto";

// Each row writes its approval key twice: without a hive for reading the state through
// _approved_enabled, and as a provider path for the change entry. Both must name the same key, or
// a switch would change one place and the list would show another.
const QList<StartupFolder> _STARTUP_FOLDERS = {
    {"Startup folder", false, "Microsoft\\Windows\\Start Menu\\Programs\\Startup", RegHive::CurrentUser,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder",
     "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder"},
    {"Startup folder (all users)", true, "Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
     RegHive::LocalMachine,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder",
     "HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder"},
};

// The order matters, because oem_warning stops at the first pattern that matches.
const QList<OemSuite> OEM_SUITES = {
    {"Armoury ?Crate|ASUS", "ASUS Armoury Crate",
     "It controls the fans, the RGB and the performance modes on ASUS machines."},
    {"MSI Center|Dragon Center|Mystic", "MSI Center",
     "It controls the fans, the RGB and the user scenario on MSI machines."},
    {"Lenovo (Vantage|Legion)|ImController", "Lenovo Vantage",
     "It controls the fan mode, the battery limit and the driver updates on Lenovo machines."},
    {"HP (Support|Omen)", "HP suite",
     "It controls the fan mode and the performance profiles on HP machines."},
    {"Dell|Alienware", "Dell / Alienware suite", "It controls the fans, the RGB and the power profiles."},
    {"Acer (Care|Nitro|Predator)", "Acer suite",
     "It controls the fan mode and the performance profiles on Acer machines."},
};

// Kept without a hive: background_apps passes the hive separately, while background_entry puts
// "HKCU:\" in front.
const QString BACKGROUND_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications";

namespace {

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;
constexpr int SIGNER_LIMIT = 80;

QString json_str(const QJsonObject& o, const char* key) {
    return json_text(o.value(key));
}

const char* const TASKS_SCRIPT =
    "$ErrorActionPreference='SilentlyContinue'; "
    "@(Get-ScheduledTask | Where-Object { $_.TaskPath -notlike '\\Microsoft\\Windows\\*' -and "
    "(@($_.Triggers | ForEach-Object { $_.CimClass.CimClassName }) -contains 'MSFT_TaskLogonTrigger') } | "
    "ForEach-Object { $a = @($_.Actions | Where-Object { $_.Execute } | Select-Object -First 1); "
    "[pscustomobject]@{ name = [string]$_.TaskName; path = [string]($_.TaskPath + $_.TaskName); "
    "author = [string]$_.Author; state = [string]$_.State; "
    "exe = [string]$(if ($a.Count) { $a[0].Execute } else { '' }) } }) | ConvertTo-Json -Compress";

// CreateShortcut on an existing link file loads it, and as Save is not called the link stays
// unchanged.
const char* const SHORTCUT_SCRIPT =
    "$ErrorActionPreference='SilentlyContinue'; $s = (New-Object -ComObject WScript.Shell)"
    ".CreateShortcut($env:ZE_PATH); [pscustomobject]@{ path = [string]$s.TargetPath } | ConvertTo-Json "
    "-Compress";

// A valid signature gives the first part of the certificate subject: "CN=Example Tools, O=Example,
// C=US" becomes "Example Tools". Otherwise the file's own CompanyName is used, so the text alone
// does not prove that a file is signed.
const char* const SIGNERS_SCRIPT =
    "$ErrorActionPreference='SilentlyContinue'; @(foreach ($p in @($ZeData)) { "
    "$p = [string]$p; $w = ''; $s = Get-AuthenticodeSignature -LiteralPath $p; "
    "if ($s.Status -eq 'Valid' -and $s.SignerCertificate) { "
    "$w = ($s.SignerCertificate.Subject -split ',')[0] -replace '^CN=','' }; "
    "if (-not $w) { $w = [string](Get-Item -LiteralPath $p).VersionInfo.CompanyName }; "
    "[pscustomobject]@{ path = $p; who = [string]$w } }) | ConvertTo-Json -Compress";

} // namespace

// The pattern is compiled once, on the first call. An empty exe is skipped, which leaves the name
// alone to decide.
bool AutoStart::is_protected() const {
    static const QRegularExpression keep(KEEP, CI);
    return keep.match(name).hasMatch() || (!exe.isEmpty() && keep.match(exe).hasMatch());
}

// Whole megabytes by integer division: 157286400 bytes give "150 MB in use now". A program that
// runs but whose memory could not be read has ram 0 and falls through to "running now".
QString AutoStart::impact() const {
    if (ram != 0) return QString::number(ram / 1048576) + " MB in use now";
    if (running) return "running now";
    return "Not measured";
}

QString _norm_path(const QString& path) {
    return path.toLower().replace('/', '\\');
}

// ConvertTo-Json gets its rows through a pipeline, so a single row arrives as a bare object and
// several as an array. After wrapping, {"a":1} is [{"a":1}] and comes back as one element, while
// [x,y] is [[x,y]] and its inner array is returned.
QJsonArray _parse_ps_json(const QByteArray& output) {
    QByteArray text = output.trimmed();
    if (text.isEmpty()) return {};
    QJsonParseError err{};
    // A bare value (a single object, a text) is wrapped so that every JSON value parses.
    QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QJsonArray outer = doc.array();
    // Text such as 1,2 becomes valid JSON through the wrapping but holds two values, so it is
    // refused.
    if (outer.size() != 1) return {};
    QJsonValue v = outer.first();
    if (v.isNull()) return {};
    if (v.isArray()) return v.toArray();
    return QJsonArray{v};
}

QJsonArray _ps_json(const QString& script, int timeout_s) {
    return _ps_json(PsRun{.script = script}, timeout_s);
}

// Takes the run by value and overwrites its timeout and output settings, so whatever the caller
// set there has no effect. A failure and an empty result look the same to the caller.
QJsonArray _ps_json(PsRun run, int timeout_s) {
    run.timeout_ms = timeout_s * 1000;
    run.bypass = true;
    run.utf8_output = true;
    const ToolResult r = run_powershell(run);
    // Output collected before a timeout is thrown away, so callers don't get a partial list.
    if (!r.started || r.timed_out) return {};
    // Standard output alone (errors and warnings never mix into the JSON), as UTF-8 with invalid
    // bytes replaced; the parser then reads the text.
    return _parse_ps_json(QString::fromUtf8(r.out).toUtf8());
}

// An element that is not an object turns into an empty one and drops out at the path check.
QList<AutoStart> _task_rows(const QJsonArray& objects) {
    QList<AutoStart> out;
    for (const auto& v : objects) {
        QJsonObject o = v.toObject();
        QString path = json_str(o, "path");
        if (path.isEmpty()) continue;
        AutoStart a;
        QString name = json_str(o, "name");
        a.key = "task:" + path;
        // The task path stands in for a missing name, so that a row has something to show and to
        // sort by.
        a.name = name.isEmpty() ? path : name;
        a.command = json_str(o, "exe");
        a.exe = a.command;
        a.source = "Scheduled task";
        // Only the state "Disabled" counts as off. Ready, Running or a missing state leaves the
        // row enabled.
        a.enabled = json_str(o, "state").compare("disabled", Qt::CaseInsensitive) != 0;
        a.publisher = json_str(o, "author");
        a.task_path = path;
        out.append(a);
    }
    return out;
}

// Starts one PowerShell run per shortcut and blocks for up to 20 seconds. An empty result means
// that no target could be read.
QString _shortcut_target(const QString& path) {
    // The path reaches the script as data: $env:ZE_PATH.
    QJsonArray r = _ps_json(PsRun{.script = SHORTCUT_SCRIPT, .values = {{"PATH", path}}}, 20);
    return r.isEmpty() ? QString() : json_str(r.first().toObject(), "path");
}

QStringList _signer_paths(const QStringList& paths) {
    QStringList out;
    QSet<QString> seen;
    for (const auto& p : paths) {
        if (p.isEmpty() || seen.contains(p)) continue;
        // Recorded before the disk is asked, so a missing file that several rows share is looked
        // up once.
        seen.insert(p);
        if (!exists(p) || is_dir(p)) continue;
        out.append(p);
        if (out.size() == SIGNER_LIMIT) break;
    }
    return out;
}

QHash<QString, QString> _signers(const QStringList& paths) {
    QHash<QString, QString> out;
    QStringList files = _signer_paths(paths);
    // With nothing to ask about, no PowerShell process is started.
    if (files.isEmpty()) return out;
    // The paths reach the script as data: a JSON list on its standard input, $ZeData.
    for (const auto& v :
         _ps_json(PsRun{.script = SIGNERS_SCRIPT, .data = QJsonArray::fromStringList(files)}, 90)) {
        QJsonObject o = v.toObject();
        QString path = json_str(o, "path");
        if (path.isEmpty()) continue;
        // The signer may be empty here; read_autostarts checks for that before it replaces a
        // publisher.
        out.insert(_norm_path(path), json_str(o, "who").trimmed());
    }
    return out;
}

QHash<QString, Running> _running_by_exe() {
    QHash<QString, Running> out;
    for (const auto& p : platform::list_processes()) {
        // Processes without a path would otherwise be added up together under an empty key.
        if (p.path.empty()) continue;
        QString key = QString::fromStdString(platform::win_path(p.path)).toLower();
        auto usage = platform::process_usage(p.pid);
        // The first access creates a zeroed entry and later processes of the same program add to
        // it. A process whose usage can't be read still counts, with 0 bytes.
        Running& r = out[key];
        ++r.count;
        r.ram += usage ? qint64(usage->working_set) : 0;
    }
    return out;
}

// Collects Run keys, Startup folders and logon tasks in that order, then adds what is running and
// who published it, and sorts last. It blocks on several PowerShell runs.
QList<AutoStart> read_autostarts(bool with_publishers) {
    QList<AutoStart> rows;
    for (const auto& e : read_startup()) {
        AutoStart a;
        a.key = "run:" + e.run_path + "|" + e.name;
        a.name = e.name;
        a.command = e.command;
        a.exe = e.exe;
        a.source = "Run key";
        a.enabled = e.enabled;
        a.approved = e.approved_path;
        rows.append(a);
    }
    for (const auto& sf : _STARTUP_FOLDERS) {
        const QString base = sf.all_users ? program_data_dir() : env(QStringLiteral("APPDATA"));
        if (base.isEmpty()) continue;
        QString folder = path_join(base, sf.sub);
        if (!is_dir(folder)) continue;
        for (const auto& file : list_dir(folder)) {
            // Explorer keeps folder settings in this file; it is not an autostart.
            if (file.compare("desktop.ini", Qt::CaseInsensitive) == 0) continue;
            QString full = path_join(folder, file);
            AutoStart a;
            a.key = "folder:" + full;
            // Must stay the full file name with its extension: the approval state below is read
            // under it, and startup_entry hands it back to switch the same item.
            a.name = file;
            QString target;
            if (file.endsWith(".lnk", Qt::CaseInsensitive)) target = _shortcut_target(full);
            // A file that is not a shortcut, or a shortcut without a readable target, stands for
            // itself.
            a.command = target.isEmpty() ? full : target;
            a.exe = a.command;
            a.source = sf.source;
            a.enabled = _approved_enabled(sf.hive, sf.approval, file);
            a.approved = sf.approved_path;
            rows.append(a);
        }
    }
    rows.append(_task_rows(_ps_json(TASKS_SCRIPT, 60)));

    const auto running = _running_by_exe();
    for (auto& a : rows) {
        // Matches on the whole lower-case path, so a command that is a bare file name finds no
        // process.
        auto it = running.constFind(a.exe.toLower());
        if (a.exe.isEmpty() || it == running.constEnd()) continue;
        a.running = *it;
        a.ram = it->ram;
    }
    if (with_publishers) {
        QStringList paths;
        // Paths go in before the sort, so if the signer limit is reached, Run-key rows have had
        // their turn before tasks.
        for (const auto& a : rows)
            paths.append(a.exe);
        const auto who = _signers(paths);
        for (auto& a : rows) {
            QString w = who.value(_norm_path(a.exe));
            // A found signer replaces the author a task gives for itself; without one the author
            // stays.
            if (!w.isEmpty()) a.publisher = w;
        }
    }
    // Rows equal in state and name keep the order in which they were collected.
    std::stable_sort(rows.begin(), rows.end(), [](const AutoStart& x, const AutoStart& y) {
        if (x.enabled != y.enabled) return x.enabled;
        return x.name.compare(y.name, Qt::CaseInsensitive) < 0;
    });
    return rows;
}

QList<BackgroundApp> background_apps() {
    QList<BackgroundApp> out;
    try {
        const std::string key = BACKGROUND_KEY.toStdString();
        if (!platform::reg_key_exists(RegHive::CurrentUser, key)) return out;
        for (const auto& sub : platform::reg_subkeys(RegHive::CurrentUser, key)) {
            // An app whose key can't be read is left out alone. An error outside this inner block
            // discards the whole list.
            try {
                auto v = platform::reg_read(RegHive::CurrentUser, key + "\\" + sub, "Disabled");
                // Only a non-zero number means disabled. A missing value or one of another type
                // leaves the app allowed.
                bool disabled =
                    v && (v->type == platform::RegType::Dword || v->type == platform::RegType::Qword) &&
                    v->number != 0;
                out.append({QString::fromStdString(sub), !disabled});
            } catch (...) {
            }
        }
    } catch (...) {
        return {};
    }
    std::stable_sort(out.begin(), out.end(), [](const BackgroundApp& a, const BackgroundApp& b) {
        return a.family.compare(b.family, Qt::CaseInsensitive) < 0;
    });
    return out;
}

std::pair<QString, QString> oem_warning(const QString& name) {
    for (const auto& s : OEM_SUITES)
        if (QRegularExpression(s.pattern, CI).match(name).hasMatch()) return {s.label, s.sentence};
    return {};
}

// The source text decides the kind of entry, so it must stay the same as the one _task_rows sets.
// Run-key and folder rows are switched through their approval key instead.
ChangeEntry startup_entry(const AutoStart& row, bool enable) {
    if (row.source == "Scheduled task")
        return ChangeEntry::task(row.task_path, enable, "Scheduled task '" + row.name + "'");
    return ChangeEntry::startup(row.approved, row.name, enable, "'" + row.name + "'");
}

ChangeEntry service_entry(const QString& name, const QString& startup, const QString& what) {
    return ChangeEntry::service(name, startup, what);
}

ChangeEntry task_entry(const QString& path, bool enable, const QString& what) {
    return ChangeEntry::task(path, enable, what);
}

// The stored value is the reverse of the argument: allow = false writes Disabled = 1, which
// background_apps reads back as not allowed.
ChangeEntry background_entry(const QString& family, bool allow) {
    return ChangeEntry::regvalue("HKCU:\\" + BACKGROUND_KEY + "\\" + family, "Disabled", allow ? 0 : 1,
                                 (allow ? "Let " : "Stop ") + family + " running in the background");
}

} // namespace zelto
