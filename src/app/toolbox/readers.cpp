/*
 * Turns command output into plain records, builds change entries, and measures or empties cache
 * folders behind a guard. Each PowerShell reader pairs a fixed script with a parser that works on
 * text alone, so the parsers run without a process. Cleaning starts at cleaners(), which lists
 * folders from the environment; cleanable() judges each one, and cleaner_sizes() and clean() act
 * on the canonical path it returns. The entry builders return ChangeEntry values and apply nothing
 * themselves. No changing state is kept between calls, so folders and guards are worked out afresh
 * each time.
 */
#include "app/toolbox/readers.h"

#include "app/config.h"
#include "app/debloat_more.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/toolbox.h"
#include "platform/env.h"
#include "platform/files.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace zelto::toolbox {

namespace {

// Fills in a row whose best state is off. The best value is the text "0", not a number, because
// _parse_adapters compares it with the driver's value as text.
NicProperty off(const char* keyword, const char* name, const char* cost) {
    return {keyword, name, cost, QStringLiteral("0"), QStringLiteral("Disabled")};
}

} // namespace

// The order here becomes the order of Adapter::tuned. Keywords are looked up exactly, case and
// leading asterisk included, so a spelling that differs from the driver's makes the row drop out.
// RSS is written in full because its best value is "1".
const QList<NicProperty> NIC_PROPERTIES = {
    off("*InterruptModeration", "Interrupt moderation",
        "Batches interrupts to save CPU, at the cost of a little latency."),
    off("*EEE", "Energy Efficient Ethernet",
        "Lets the link sleep between packets. Waking it up takes microseconds."),
    off("EEELinkAdvertisement", "Energy Efficient Ethernet (advertised)",
        "The same idea, negotiated with the switch."),
    off("*FlowControl", "Flow control", "Lets the switch tell the adapter to pause. Rarely useful at home."),
    {"*RSS", "Receive Side Scaling", "Spreads received packets across CPU cores. Worth having on.", "1",
     "Enabled"},
    off("*LsoV2IPv4", "Large Send Offload v2 (IPv4)",
        "Hands segmentation to the adapter. Helps throughput, not latency."),
    off("*LsoV2IPv6", "Large Send Offload v2 (IPv6)", "The same, for IPv6."),
    off("*RscIPv4", "Receive Segment Coalescing (IPv4)",
        "Merges received packets before handing them up. Adds latency."),
    off("*RscIPv6", "Receive Segment Coalescing (IPv6)", "The same, for IPv6."),
    off("*PMARPOffload", "ARP offload in sleep", "Answers ARP while the PC sleeps."),
    off("PowerSavingMode", "Adapter power saving", "The driver's own power saving. Costs wake-up time."),
    off("*SelectiveSuspend", "Selective suspend",
        "Lets a USB adapter sleep. The first packet after a pause waits for it."),
    off("EnableGreenEthernet", "Green Ethernet",
        "Realtek's own power saving for short cables. Saves a little power, adds wake-up time."),
    off("AdvancedEEE", "Advanced EEE",
        "Realtek's extra Energy Efficient Ethernet mode. The same trade as EEE."),
    off("GigaLite", "Gigabit Lite",
        "Lets the link drop to a slower power-saving mode. Not useful on a desktop."),
    off("ULPMode", "Ultra Low Power mode", "Intel's deep power saving for the link when the cable is idle."),
};

// $a keeps the adapter, since the inner ForEach-Object binds $_ to each property. The [string]
// casts turn null into empty text and flatten RegistryValue, which Windows gives as an array.
// Piping a single adapter to ConvertTo-Json yields a bare object instead of a list, which the
// parser allows for.
const QString ADAPTER_SCRIPT = QStringLiteral(
    "$ErrorActionPreference = 'SilentlyContinue'; "
    "$list = @(Get-NetAdapter | Where-Object { $_.HardwareInterface } | ForEach-Object { $a = $_; "
    "$props = @(Get-NetAdapterAdvancedProperty -Name $a.Name | ForEach-Object { [pscustomobject]@{ "
    "keyword = [string]$_.RegistryKeyword; display = [string]$_.DisplayName; "
    "value = [string]$_.RegistryValue; shown = [string]$_.DisplayValue } }); "
    "[pscustomobject]@{ name = [string]$a.Name; description = [string]$a.InterfaceDescription; "
    "status = [string]$a.Status; speed = [string]$a.LinkSpeed; mac = [string]$a.MacAddress; "
    "properties = $props } }); "
    "$list | ConvertTo-Json -Depth 5 -Compress");

// The four values are told apart by position, so their order must match _parse_security.
// Confirm-SecureBootUEFI throws on a PC without UEFI, hence the try. A null value prints as
// nothing but keeps its bars: a missing registry value gives, for example, "True|True||NOTSET".
const QString SECURITY_SCRIPT = QStringLiteral(
    "$ErrorActionPreference = 'SilentlyContinue'; "
    "$sb = try { Confirm-SecureBootUEFI } catch { $null }; "
    "$tpm = (Get-Tpm).TpmReady; "
    "$hvci = (Get-ItemProperty -Path "
    "'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity' "
    "-Name Enabled).Enabled; "
    "$cfg = (Get-ProcessMitigation -System).CFG.Enable; "
    "'{0}|{1}|{2}|{3}' -f $sb, $tpm, $hvci, $cfg");

// Service name first, then start type. Both are QString, so a swapped pair would still compile and
// end up in the entries.
const QList<ServicePair> XBOX_SERVICES = {
    {"XblAuthManager", "Manual"}, {"XblGameSave", "Manual"},    {"XboxGipSvc", "Manual"},
    {"XboxNetApiSvc", "Manual"},  {"GamingServices", "Manual"}, {"GamingServicesNet", "Manual"},
};
const QList<ServicePair> UPDATE_SERVICES = {
    {"wuauserv", "Manual"},         {"bits", "Manual"},   {"DoSvc", "Manual"}, {"cryptsvc", "Automatic"},
    {"TrustedInstaller", "Manual"}, {"UsoSvc", "Manual"},
};
const QList<ServicePair> VALORANT_SERVICES = {{"vgc", "Manual"}};

namespace {

// All in seconds, as run() and run_ps() take them; adapters() multiplies by 1000 because
// run_powershell() wants milliseconds.
const int ADAPTER_TIMEOUT_S = 90;
const int SECURITY_TIMEOUT_S = 60;
const int FLUSH_TIMEOUT_S = 40;
const int WINSOCK_TIMEOUT_S = 60;

// A JSON string is taken bare; any other kind, including the undefined value of an absent key,
// goes to json_text.
QString text_of(const QJsonValue& v) {
    return v.isString() ? v.toString() : json_text(v);
}

// Evens out PowerShell's habit of dropping the list around a single item: one object becomes a
// list of one. Elements that are not objects are skipped, so [{...}, null, 3] gives one, and a
// value that is neither object nor array gives none.
QList<QJsonObject> objects_of(const QJsonValue& v) {
    QList<QJsonObject> out;
    if (v.isObject()) out.append(v.toObject());
    if (v.isArray())
        for (const QJsonValue& x : v.toArray())
            if (x.isObject()) out.append(x.toObject());
    return out;
}

} // namespace

QList<Adapter> _parse_adapters(const QByteArray& output) {
    QJsonParseError err{};
    // Empty output, as when no adapter matched, is a parse error too and so ends in an empty list.
    const QJsonDocument doc = QJsonDocument::fromJson(output.trimmed(), &err);
    if (err.error != QJsonParseError::NoError) return {};
    const QJsonValue root = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    QList<Adapter> out;
    for (const QJsonObject& o : objects_of(root)) {
        Adapter a;
        a.name = text_of(o["name"]);
        a.description = text_of(o["description"]);
        a.status = text_of(o["status"]);
        a.speed = text_of(o["speed"]);
        a.mac = text_of(o["mac"]);
        QHash<QString, AdapterProperty> by_keyword;
        for (const QJsonObject& p : objects_of(o["properties"])) {
            AdapterProperty prop{text_of(p["keyword"]), text_of(p["display"]), text_of(p["value"]),
                                 text_of(p["shown"])};
            a.properties.append(prop);
            // When a driver reports a keyword twice the first one decides the tuning, while
            // properties keeps both.
            if (!by_keyword.contains(prop.keyword)) by_keyword.insert(prop.keyword, prop);
        }
        // Walks the known table, not the driver's list, so the order is fixed and a property the
        // driver lacks gets no row.
        for (const NicProperty& row : NIC_PROPERTIES) {
            auto it = by_keyword.constFind(row.keyword);
            if (it == by_keyword.constEnd()) continue;
            // The last field is the "already" flag: *EEE at "0" is true, *RSS at "0" is false
            // because its best is "1". The fields are filled by position and must follow
            // TunedProperty's order.
            a.tuned.append({row.keyword, row.name, row.cost, it->value, it->shown, row.best, row.best_label,
                            it->value == row.best});
        }
        out.append(a);
    }
    return out;
}

QList<Adapter> adapters() {
    // The exit code says nothing here: only the JSON counts.
    const ToolResult r = run_powershell({.script = ADAPTER_SCRIPT,
                                         .timeout_ms = ADAPTER_TIMEOUT_S * 1000,
                                         .bypass = true,
                                         .utf8_output = false});
    // A run cut off by the time-out may have printed half a list, so its output is not parsed at
    // all.
    if (!r.started || r.timed_out) return {};
    // The script ran with utf8_output off, so its bytes are decoded from the ANSI code page first;
    // the JSON parser accepts UTF-8 only.
    return _parse_adapters(ansi_text(r.out).toUtf8());
}

// The last argument is the sentence for the entry, such as "Ethernet: Flow control".
ChangeEntry nic_entry(const QString& adapter, const QString& keyword, const QString& name,
                      const QString& value) {
    return ChangeEntry::nic(adapter, keyword, value, adapter + ": " + name);
}

// The value is passed separately from prop, so the same call can set prop.want or put back an
// earlier value.
ChangeEntry nic_entry(const QString& adapter, const TunedProperty& prop, const QString& value) {
    return nic_entry(adapter, prop.keyword, prop.name, value);
}

ChangeEntry dns_entry(const QString& adapter, const QStringList& servers) {
    return ChangeEntry::dns(adapter, servers, adapter + ": DNS servers");
}

// Keeps the order of pairs. {"bits", "Manual"} with the reason "default" reads "bits: back to
// Manual (default)".
QList<ChangeEntry> service_entries(const QList<ServicePair>& pairs, const QString& why) {
    QList<ChangeEntry> out;
    for (const auto& [name, startup] : pairs)
        out.append(service_entry(name, startup, name + ": back to " + startup + " (" + why + ")"));
    return out;
}

namespace {

// A base folder from the environment: only an absolute path counts ("C:\..." or "\\server\share").
QString absolute_base(const QString& value) {
    const QString v = value.trimmed();
    // The third character matters: "C:" and "C:cache" depend on the drive's current folder and are
    // turned down. The size test comes first so that the indexing stays in range.
    const bool drive = v.size() >= 3 && v[0].isLetter() && v[1] == ':' && (v[2] == '\\' || v[2] == '/');
    const bool unc = v.startsWith(QStringLiteral("\\\\"));
    return drive || unc ? v : QString();
}

// The fallback stands in for an unset variable only. One that is set but not absolute, such as
// TEMP=tmp, gives empty text, and under() then lists no folders.
QString base_or(const char* name, const QString& fallback) {
    const auto v = platform::env(name);
    return v ? absolute_base(QString::fromStdString(*v)) : fallback;
}

// The patterns of a location: each part under its base, none when the base is not absolute.
QStringList under(const QString& base, const QStringList& parts) {
    QStringList out;
    if (base.isEmpty()) return out;
    // An empty part means the base folder itself, which is how the "temp" location names it.
    for (const QString& part : parts)
        out.append(part.isEmpty() ? base : path_join(base, part));
    return out;
}

// A form for comparing, not for opening: Windows paths ignore case, so all is upper-cased.
// "C:/Temp/" becomes "C:\TEMP"; the length limit keeps the backslash of "C:\".
QString norm(QString p) {
    p.replace('/', '\\');
    while (p.size() > 3 && p.endsWith('\\'))
        p.chop(1);
    return p.toUpper();
}

// a is b or lies inside it.
bool within(const QString& a, const QString& b) {
    const QString x = norm(a), y = norm(b);
    // An empty b would turn into the prefix "\", which every network path starts with.
    if (y.isEmpty()) return false;
    if (x == y) return true;
    // The separator ends the prefix at a whole folder name, so "C:\WindowsOld" is not inside
    // "C:\Windows". A drive root already ends in one.
    return x.startsWith(y.endsWith('\\') ? y : y + '\\');
}

// Accepts "C:" and "C:\", and a network path of at most two parts: "\\server\share" is a root,
// "\\server\share\cache" is not.
bool is_root(const QString& path) {
    const QString p = norm(path);
    if (p.size() <= 3 && p.size() >= 2 && p[1] == ':') return true;
    // \\server\share
    if (p.startsWith(QStringLiteral("\\\\"))) return p.mid(2).split('\\', Qt::SkipEmptyParts).size() <= 2;
    return false;
}

// A drive path with "." and ".." folded and separators made backslashes, the way Windows reads it
// before it looks at the disk; anything else as given.
QString folded(const QString& path) {
    const bool drive = path.size() >= 2 && path[0].isLetter() && path[1] == ':';
    if (!drive) return path;
    // "C:\Windows\Temp\..\System32" becomes "C:\Windows\System32", so the guards see the real
    // target and not a path that seems to lie in Temp.
    QString p = QDir::cleanPath(QString(path).replace('\\', '/'));
    p.replace('/', '\\');
    // A bare "C:" would mean the drive's current folder; with the backslash it is the root, which
    // is_root refuses.
    return p.size() == 2 ? p + '\\' : p;
}

// A folder as given and as it resolves (links followed), both in the form norm compares.
QStringList forms(const QString& folder) {
    QStringList out;
    if (folder.isEmpty()) return out;
    out << norm(folder);
    // A folder that cannot be resolved is still guarded under the name given. Both forms are
    // needed because cleanable() tests a path before and after resolving it.
    if (auto c = platform::canonical_path(folder.toStdString())) out << norm(QString::fromStdString(*c));
    return out;
}

QString known(platform::KnownFolder f) {
    return QString::fromStdString(platform::known_folder(f));
}

// An unset or relative variable gives empty text, which forms() turns into no entries.
QString env_folder(const char* name) {
    return absolute_base(QString::fromStdString(platform::env(name).value_or(std::string())));
}

// What no location may be, lie in or hold. The system's own folders decide; where the environment
// names other places those are guarded too, since a guard only ever keeps more out.
struct Guards {
    QStringList windows; // the Windows folder: nothing inside it but its own cache locations
    QStringList allowed; // those locations: the Windows folder's Temp, Minidump and update caches
    QStringList trees;   // never cleaned, nor anything inside them
    QStringList exact;   // never cleaned themselves
    QStringList held;    // never cleaned through a folder that holds one of them
};

Guards guards() {
    using platform::KnownFolder;
    Guards g;
    g.windows = forms(known(KnownFolder::windows));
    // Each form of the Windows folder gets its own exceptions, so given and resolved paths both
    // match. They are compared for equality, which lets Temp itself through but not a folder
    // inside it.
    for (const QString& w : QStringList(g.windows))
        for (const char* part : {"Temp", "Minidump", "SoftwareDistribution\\Download",
                                 "SoftwareDistribution\\DeliveryOptimization"})
            g.allowed << forms(path_join(w, part));
    for (auto f : {KnownFolder::program_files, KnownFolder::program_files_x86, KnownFolder::documents,
                   KnownFolder::desktop, KnownFolder::pictures, KnownFolder::videos, KnownFolder::music,
                   KnownFolder::downloads, KnownFolder::saved_games})
        g.trees << forms(known(f));
    // ProgramW6432 is there because in a 32-bit process ProgramFiles names the x86 folder.
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
        g.trees << forms(env_folder(var));
    g.trees << forms(app_dir());
    // These cannot go into trees: cache locations such as LocalAppData's D3DSCache lie inside them
    // and must stay cleanable.
    for (auto f : {KnownFolder::profile, KnownFolder::local_app_data, KnownFolder::roaming_app_data,
                   KnownFolder::program_data})
        g.exact << forms(known(f));
    for (const char* var : {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "ProgramData"})
        g.exact << forms(env_folder(var));
    // Must come after the other lists are filled, since it copies them as they stand.
    g.held = g.windows + g.trees + g.exact;
    return g;
}

// Whether a resolved folder is one no location may be.
bool refused_folder(const QString& path, const Guards& g) {
    if (is_root(path)) return true;
    // Windows' system folders, wherever a copy of them lies.
    for (const QString& part : norm(path).split('\\'))
        if (part == QLatin1String("SYSTEM32") || part == QLatin1String("SYSWOW64")) return true;
    for (const QString& w : g.windows)
        if (within(path, w) && !g.allowed.contains(norm(path))) return true;
    for (const QString& t : g.trees)
        if (within(path, t)) return true;
    if (g.exact.contains(norm(path))) return true;
    // The arguments are the other way round here: the question is whether the guarded folder lies
    // in path. "C:\Users" is refused this way because it holds the profile.
    for (const QString& h : g.held)
        if (within(h, path)) return true;
    return false;
}

} // namespace

QList<Cleaner> cleaners() {
    const QString temp = base_or("TEMP", QStringLiteral("C:\\Windows\\Temp"));
    const QString windows = base_or("SystemRoot", QStringLiteral("C:\\Windows"));
    // Without a fallback an unset variable removes only the folders under it. The location stays
    // in the list, perhaps with no paths, and then measures as zero.
    const QString local = base_or("LOCALAPPDATA", QString());
    const QString data = base_or("ProgramData", QString());
    // clean() selects locations by the key in the first field, and cleaner_sizes() reports them in
    // this order.
    return {
        {"temp", "Your temp folder", under(temp, {QString()}),
         "Files programs left behind. Anything in use is skipped.", false},
        {"wintemp", "Windows' temp folder", under(windows, {"Temp"}), "The same, for Windows itself.", false},
        {"wu", "Windows Update downloads", under(windows, {"SoftwareDistribution\\Download"}),
         "Update packages already installed. Windows downloads them again if it needs them.", false},
        {"do", "Delivery Optimization cache",
         under(windows, {"SoftwareDistribution\\DeliveryOptimization"}) +
             under(data, {"Microsoft\\Network\\Downloader"}),
         "Pieces of updates kept to share with other PCs.", false},
        {"dumps", "Crash dumps and error reports",
         under(windows, {"Minidump"}) + under(local, {"CrashDumps"}) +
             under(data, {"Microsoft\\Windows\\WER\\ReportQueue", "Microsoft\\Windows\\WER\\ReportArchive"}),
         "What Windows saved the last time something crashed.", false},
        {"shaders", "Shader caches",
         under(local, {"D3DSCache", "NVIDIA\\DXCache", "NVIDIA\\GLCache", "AMD\\DxCache", "AMD\\DxcCache",
                       "Intel\\ShaderCache"}),
         "Compiled shaders. Clearing them costs a one-time stutter in each game while they are built again, "
         "which "
         "is exactly the stutter people clear them to fix.",
         true},
    };
}

// Three outcomes: a path to act on, nothing with the flag set (refused), or nothing with the flag
// clear (missing or not resolvable). The flag is reset first so a reused variable carries no old
// answer.
std::optional<QString> cleanable(const QString& folder, bool* refused) {
    if (refused) *refused = false;
    auto refuse = [refused]() -> std::optional<QString> {
        if (refused) *refused = true;
        return std::nullopt;
    };
    // A location folder that is itself a link or junction is never measured or cleaned through.
    const QString given = folded(folder);
    const auto kind = platform::path_kind(given.toStdString());
    if (kind == platform::PathKind::missing) return std::nullopt;
    // This refuses plain files as well as links.
    if (kind != platform::PathKind::folder) return refuse();
    // Judged where it really is, links on the way resolved.
    const auto real = platform::canonical_path(given.toStdString());
    if (!real) return std::nullopt;
    const QString path = QString::fromStdString(*real);
    // Both names must pass. A harmless-looking "D:\link\cache" may resolve into a guarded folder,
    // and a guarded name may resolve to somewhere harmless.
    if (refused_folder(given, guards()) || refused_folder(path, guards())) return refuse();
    // Callers get the path that was judged, not the one they gave, so they need not follow the
    // links again.
    return path;
}

QList<LocationSize> cleaner_sizes(int budget_ms) {
    QList<LocationSize> out;
    for (const Cleaner& c : cleaners()) {
        // Filled by position in LocationSize's order, which puts the note and the warning before
        // the paths, unlike Cleaner.
        LocationSize m{c.key, c.name, c.note, c.warn, c.paths};
        // One deadline covers all folders of a location and starts anew for the next. At 4000 ms
        // each, six locations can take about 24 seconds of walking.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
        for (const QString& folder : c.paths) {
            bool refused = false;
            const auto real = cleanable(folder, &refused);
            if (refused) m.refused << folder;
            // A missing folder is passed over without a trace; a refused one has just been
            // recorded for the user.
            if (!real) continue;
            const platform::ContentsSize s = platform::measure_contents(real->toStdString(), deadline);
            m.bytes += static_cast<qint64>(s.bytes);
            m.files += static_cast<qint64>(s.files);
            if (s.capped) {
                m.capped = true;
                // Later folders of this location are not visited, so they are absent from the sums
                // and from refused as well.
                break;
            }
        }
        out.append(m);
    }
    return out;
}

CleanResult clean(const QStringList& keys) {
    CleanResult r;
    // Looping over the locations instead of keys means an unknown key does nothing and a repeated
    // one is cleaned once.
    for (const Cleaner& c : cleaners()) {
        if (!keys.contains(c.key)) continue;
        for (const QString& folder : c.paths) {
            // Checked again right before: what the folder resolves to may have changed since it was
            // measured.
            const auto real = cleanable(folder);
            if (!real) continue;
            const platform::ClearedContents done = platform::clear_contents(real->toStdString());
            r.freed += static_cast<qint64>(done.freed);
            r.removed += static_cast<qint64>(done.removed);
            r.locked += static_cast<qint64>(done.locked);
        }
    }
    return r;
}

// run() reports a failed start or a time-out as code 1, so those come back as false with the
// description as text.
QPair<bool, QString> flush_dns() {
    const auto [code, out] =
        run({system_program(QStringLiteral("ipconfig.exe")), QStringLiteral("/flushdns")}, FLUSH_TIMEOUT_S);
    return {code == 0, out};
}

// Success means that netsh accepted the reset; Windows needs a restart before it takes effect.
QPair<bool, QString> winsock_reset() {
    const auto [code, out] =
        run({system_program(QStringLiteral("netsh.exe")), QStringLiteral("winsock"), QStringLiteral("reset")},
            WINSOCK_TIMEOUT_S);
    return {code == 0, out};
}

SecurityState _parse_security(const QString& output) {
    // Later lines are ignored. A carriage return left at the end of the line is removed when each
    // part is trimmed.
    const QString first = output.trimmed().section('\n', 0, 0);
    QStringList parts = first.split('|');
    // Short or empty output is padded to four parts, so the indexing below holds and a missing
    // value reads as off.
    while (parts.size() < 4)
        parts.append(QString());
    auto yes = [](const QString& part) {
        static const QStringList YES = {"true", "1", "on", "notset,on", "enable"};
        return YES.contains(part.trimmed().toLower());
    };
    // "True|False|1|ON" gives Secure Boot on, TPM off, memory integrity on and cfg "ON". Memory
    // integrity is a registry number, so "1" alone counts and the wider word list is not used.
    return {yes(parts[0]), yes(parts[1]), parts[2].trimmed() == QLatin1String("1"), parts[3].trimmed()};
}

SecurityState security_state() {
    // The exit code says nothing here: only the line counts.
    return _parse_security(run_ps(SECURITY_SCRIPT, SECURITY_TIMEOUT_S).second);
}

} // namespace zelto::toolbox
