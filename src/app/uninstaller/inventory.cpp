/*
 * Lists the installed desktop programs and Store packages as one set of App records, and marks
 * each with a protection level, a reason and a removal suggestion. list_apps drives it: desktop
 * entries are read from the registry's Uninstall keys through query_value, and Store entries come
 * from a PowerShell script whose JSON output is parsed into the same records. Both kinds then pass
 * through classify, which tests names, keys and folders against fixed tables. Those tables are
 * function-local statics, built on first use and then shared, and the order of checks decides
 * which reason an app gets. folder_size stands apart and measures one folder within a time budget.
 */
#include "app/uninstaller/inventory.h"

#include "app/programs.h"
#include "app/shared.h"
#include "platform/files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <chrono>

namespace zelto {
namespace {

using platform::RegHive;

// Relative to the hive and without WOW6432Node, because the view flag of each Source picks the
// 64-bit or 32-bit half of the registry.
const QString UNINSTALL_KEY = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// One Uninstall key to read. The label becomes the prefix of App::key, so the same subkey name
// under two sources still gives two different keys.
struct Source {
    QString label;
    RegHive hive;
    // A KEY_WOW64_* flag, or 0 for the native view; reg_view_of translates it for the platform
    // calls.
    int view;
    // The path spelled out for people, used for App::reg_path. Reads go through hive,
    // UNINSTALL_KEY and view instead.
    QString shown;
};

// The three Uninstall keys, in the order they are read: the first that lists an app wins.
const QList<Source>& sources() {
    // Reordering these rows changes which copy of a duplicate is kept, since desktop_app drops an
    // identity it has already seen. HKCU needs one row, because Windows does not split this key by
    // bitness there.
    static const QList<Source> SOURCES = {
        {QStringLiteral("HKLM"), RegHive::LocalMachine, KEY_WOW64_64KEY, "HKLM\\" + UNINSTALL_KEY},
        {QStringLiteral("HKLM32"), RegHive::LocalMachine, KEY_WOW64_32KEY,
         QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall")},
        {QStringLiteral("HKCU"), RegHive::CurrentUser, 0, "HKCU\\" + UNINSTALL_KEY},
    };
    return SOURCES;
}

// Shared by the name rule in desktop_block and the install folder check in classify_desktop, so
// both give the same text.
const QString OWN_REASON = QStringLiteral("This is Zelto. Uninstall it from Windows Settings > Apps.");

// The pattern is searched for anywhere in the text unless it carries its own anchors; the reason
// is copied to App::protect_reason on a match.
struct Rule {
    QRegularExpression pattern;
    QString reason;
};

QRegularExpression ci(const QString& p) {
    return QRegularExpression(p, QRegularExpression::CaseInsensitiveOption);
}

// Desktop programs that get level "block", tested before desktop_warn. "Microsoft Visual C++
// 2015-2022 Redistributable (x64)" therefore stops at the first row here and never reaches the
// general "Redistributable" row of the warn table.
const QList<Rule>& desktop_block() {
    static const QList<Rule> RULES = {
        {ci("^Microsoft Visual C\\+\\+ .*Redistributable"),
         "Other programs need the Visual C++ runtime to start."},
        {ci("^Microsoft (Windows Desktop|ASP\\.NET Core|\\.NET).*(Runtime|Host|Shared Framework|Targeting "
            "Pack)|^Microsoft \\.NET Framework"),
         "Other programs need the .NET runtime to start."},
        {ci("WebView2"), "Windows and many apps draw their windows with WebView2."},
        {ci("DirectX"), "Games need DirectX."},
        {ci("^Zelto( Tweaks)?\\b"), OWN_REASON},
    };
    return RULES;
}

// Desktop programs that get level "warn". Specific rows must stay above general ones: "Easy
// Anti-Cheat" would also match the late "Anti-?cheat" row and lose its own reason. The second
// NVIDIA row catches translated driver names, such as "NVIDIA Grafiktreiber 551.23", which the
// first row does not match.
const QList<Rule>& desktop_warn() {
    static const QList<Rule> RULES = {
        {ci("^NVIDIA (Graphics Driver|PhysX|HD Audio|Control Panel|FrameView|USBC|Install "
            "Application|App\\b)"),
         "Graphics driver or its control panel. Games may stop working until the driver is reinstalled."},
        {ci("^AMD (Software|Chipset|Ryzen Master)|^AMD .*Driver|Radeon Software"),
         "AMD driver or chipset software."},
        {ci("^Intel\\(R\\).*(Graphics|Chipset|Management|Serial IO|Rapid Storage)|^Intel.*Driver"),
         "Intel driver or chipset software."},
        {ci("Realtek|Nahimic|Dolby|Waves MaxxAudio|Sound Research"),
         "Audio driver or its control panel. Sound may stop."},
        {ci("^NVIDIA .*(Driver|drivrutin|Treiber|pilote|controlador|stuurprogramma|sterownik)"),
         "Graphics driver. Games may stop working until the driver is reinstalled."},
        {ci("Riot Vanguard|Vanguard"), "Anti-cheat. Riot games (VALORANT, League) won't start without it."},
        {ci("Easy ?Anti-?Cheat"), "Anti-cheat. Games that use Easy Anti-Cheat won't start without it."},
        {ci("BattlEye"), "Anti-cheat. Games that use BattlEye won't start without it."},
        {ci("FACEIT"), "Anti-cheat. FACEIT matches need it."},
        {ci("^Gaming Services$|^Xbox\\b"), "Game Pass and some games need the Xbox app and Gaming Services."},
        {ci("^Microsoft GameInput"), "Games use GameInput for controllers and other input."},
        {ci("^Steam$"), "Steam's own uninstaller also deletes every game installed through Steam."},
        {ci("Anti-?cheat"), "Anti-cheat. Games that use it won't start without it."},
        {ci("Redistributable"), "A runtime. Other programs may need it to start."},
    };
    return RULES;
}

// Matched against App::key, not the name, so a driver part is recognised whatever its display name
// says. The subkey must end in the part name, as in "HKLM:{...}_Display.Driver", and case counts.
const QRegularExpression& driver_part_key() {
    static const QRegularExpression RE("_(Display\\.Driver|HDAudio\\.Driver|Display\\.PhysX|PhysX)$");
    return RE;
}
const QString DRIVER_PART_REASON =
    QStringLiteral("Graphics driver component. Games may stop working without it.");

// Names offered for removal. classify_desktop consults this after the protection rules, so a
// protected app is not suggested even when its name matches.
const QRegularExpression& desktop_suggest() {
    static const QRegularExpression RE = ci("McAfee|WildTangent|Norton Security|Dropbox "
                                            "Promotion|ExpressVPN|HP (Wolf|Sure|JumpStart)|Booking\\.com");
    return RE;
}

// Compared by exact_in as whole package names with case, so a longer name that merely begins like
// one of these is not blocked.
const QList<QPair<QString, QString>>& store_block_exact() {
    static const QList<QPair<QString, QString>> T = {
        {"Microsoft.WindowsStore", "The Microsoft Store is how Store apps are installed and updated."},
        {"Microsoft.StorePurchaseApp", "The Microsoft Store needs this to install apps."},
        {"Microsoft.DesktopAppInstaller", "App Installer is winget, and Windows uses it to install apps."},
        {"Microsoft.SecHealthUI", "This is Windows Security."},
    };
    return T;
}

// Also whole names with case. classify_store tests this table before the store_block patterns, so
// a name added to both would come out as "warn".
const QList<QPair<QString, QString>>& store_warn_exact() {
    static const QList<QPair<QString, QString>> T = {
        {"Microsoft.GamingApp", "The Xbox app. Game Pass needs it."},
        {"Microsoft.GamingServices", "Gaming Services. Game Pass and some games need it."},
        {"Microsoft.XboxIdentityProvider", "Xbox sign-in for games."},
        {"Microsoft.Xbox.TCUI", "Xbox sign-in and friends for games."},
        {"Microsoft.XboxGamingOverlay", "The Game Bar."},
        {"NVIDIACorp.NVIDIAControlPanel", "The NVIDIA Control Panel."},
        {"RealtekSemiconductorCorp.RealtekAudioControl", "Realtek's audio control panel."},
        {"AdvancedMicroDevicesInc-2.AMDRadeonSoftware", "AMD Radeon Software."},
    };
    return T;
}

// Built without the case-insensitive option. The first pattern has no end anchor, because a
// language tag follows the fixed part of the name; the other two must match the whole name.
const QList<Rule>& store_block() {
    static const QList<Rule> RULES = {
        {QRegularExpression("^Microsoft\\.LanguageExperiencePack"),
         "Windows shows its menus in this language."},
        {QRegularExpression("^Microsoft\\.Winget\\.Source$"), "Part of App Installer (winget)."},
        {QRegularExpression("^Microsoft\\.MicrosoftEdge\\.Stable$"),
         "Remove Microsoft Edge from Windows Settings > Apps, where Windows allows it."},
    };
    return RULES;
}

// Anchored at both ends, so a codec package matches by its complete name and not as part of
// another one.
const QList<Rule>& store_warn() {
    static const QList<Rule> RULES = {
        {QRegularExpression("^Microsoft\\.(AV1VideoExtension|AVCEncoderVideoExtension|HEIFImageExtension|"
                            "HEVCVideoExtension|MPEG2VideoExtension|RawImageExtension|VP9VideoExtensions|"
                            "WebpImageExtension|WebMediaExtensions)$"),
         "A codec. Windows uses it to play or show some video and image files."},
    };
    return RULES;
}

// Prefixes, compared without regard to case. An entry that ends in a dot covers everything from
// that publisher prefix: "king.com." matches "king.com.Example". An entry without the dot also
// matches longer names that begin with it.
const QStringList& store_suggest() {
    static const QStringList P = {
        "Microsoft.BingNews",
        "Microsoft.BingWeather",
        "Microsoft.GetHelp",
        "Microsoft.Getstarted",
        "Microsoft.MicrosoftOfficeHub",
        "Microsoft.MicrosoftSolitaireCollection",
        "Microsoft.WindowsFeedbackHub",
        "Microsoft.MixedReality.Portal",
        "Microsoft.ZuneVideo",
        "Microsoft.People",
        "Microsoft.549981C3F5F10",
        "Microsoft.Todos",
        "Microsoft.PowerAutomateDesktop",
        "Microsoft.BingSearch",
        "Clipchamp.",
        "BytedancePte.",
        "Facebook.",
        "AmazonVideo.",
        "Disney.",
        "4DF9E0F8.Netflix",
        "5A894077.McAfee",
        "PricelinePartnerNetwork.",
        "SpotifyAB.SpotifyMusic",
        "king.com.",
    };
    return P;
}

// The current user's removable packages, with the Start-menu name of each family.
const QString STORE_LIST = QStringLiteral(
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "$names = @{}\n"
    "foreach ($s in Get-StartApps) {\n"
    "  if ($s.AppID -match '^([^!]+)!') { $f = $Matches[1]; if (-not $names.ContainsKey($f)) { $names[$f] = "
    "$s.Name } }\n"
    "}\n"
    "$out = @(Get-AppxPackage | Where-Object { -not $_.IsFramework -and -not $_.NonRemovable -and "
    "-not $_.IsResourcePackage -and [string]$_.SignatureKind -ne 'System' } | ForEach-Object {\n"
    "  $when = $null\n"
    "  try { $when = (Get-Item -LiteralPath $_.InstallLocation -ErrorAction "
    "Stop).CreationTimeUtc.ToString('o') } catch {}\n"
    "  $display = ''\n"
    "  if ($names.ContainsKey($_.PackageFamilyName)) { $display = [string]$names[$_.PackageFamilyName] }\n"
    "  [ordered]@{ name = [string]$_.Name; full = [string]$_.PackageFullName; family = "
    "[string]$_.PackageFamilyName;\n"
    "    publisher = [string]$_.Publisher; version = [string]$_.Version; location = "
    "[string]$_.InstallLocation;\n"
    "    display = $display; when = $when }\n"
    "})\n"
    "ConvertTo-Json -InputObject $out -Compress -Depth 3\n");

// Turns whatever type a registry value has into text, so a version stored as a DWORD 5 reads as
// "5". Multi-strings are joined with spaces; missing and binary values give an empty string.
QString text_of(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(' ');
    if (v.typeId() == QMetaType::QByteArray) return {};
    return v.toString();
}

// Accepts just the type that query_value gives for DWORD and QWORD values. A flag stored as the
// text "1" is therefore not a number, and out is left untouched.
bool is_number(const QVariant& v, qulonglong* out = nullptr) {
    if (v.typeId() != QMetaType::ULongLong) return false;
    if (out) *out = v.toULongLong();
    return true;
}

bool is_file(const QString& path) {
    return !path.isEmpty() && exists(path) && !is_dir(path);
}

// True for "C:\x", "C:/x", network paths and paths from the drive's root. "C:x" and a bare
// "MsiExec.exe" are not absolute, as where they point depends on the current folder or the search
// path.
bool is_absolute(const QString& path) {
    static const QRegularExpression DRIVE("^[A-Za-z]:[\\\\/]");
    return path.startsWith('\\') || path.startsWith('/') || DRIVE.match(path).hasMatch();
}

// Both conditions are needed: desktop_app stores the subkey name as the product code, so it must
// have the form of a GUID in braces.
bool is_msi(const QVariant& windows_installer, const QString& subkey) {
    static const QRegularExpression GUID(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$");
    qulonglong n = 0;
    return is_number(windows_installer, &n) && n == 1 && GUID.match(subkey).hasMatch();
}

// InstallDate as eight digits of a real day, at midnight UTC.
std::optional<QDateTime> install_day(const QString& text) {
    static const QRegularExpression EIGHT("^[0-9]{8}$");
    if (!EIGHT.match(text).hasMatch()) return std::nullopt;
    // "20240315" splits into 2024, 3 and 15. A date such as "20240230" passes the digit check but
    // is refused by isValid, and the caller then falls back to the key's write time.
    QDate d(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    if (!d.isValid()) return std::nullopt;
    return QDateTime(d, QTime(0, 0), QTimeZone::utc());
}

// When the key was last written, as a UTC instant.
std::optional<QDateTime> key_time(const RegKey& key) {
    auto filetime = platform::reg_key_time(key.hive, key.path.toStdString(), reg_view_of(key.view));
    if (!filetime) return std::nullopt;
    // A FILETIME counts 100-nanosecond steps from 1601, and the constant is the distance to 1970.
    // For example, 116444736010000000 leaves 10000000 steps, which is 1 second after the epoch.
    const qint64 seconds = (qint64(*filetime) - 116444736000000000LL) / 10000000LL;
    QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    if (!t.isValid()) return std::nullopt;
    return t;
}

// Finds an existing file to take the icon from: first the DisplayIcon path, then the uninstaller's
// own exe, else an empty string.
QString icon_of(const QString& display_icon, const QString& uninstall) {
    static const QRegularExpression INDEX(",\\s*-?[0-9]+$");
    QString icon = trim_quotes(display_icon.trimmed());
    icon.remove(INDEX);
    // Quotes are trimmed a second time because the index may stand outside them: in
    // "C:\A\a.exe",-3 with the path quoted, the closing quote is at the end only once ",-3" is
    // gone.
    icon = trim_quotes(icon);
    if (is_file(icon)) return icon;
    QString exe = exe_of(uninstall);
    if (exe.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && is_file(exe)) return exe;
    return {};
}

// Builds the record for one Uninstall subkey, or gives nothing when the entry should not be
// listed: no name, a system component, an update of another program, no way to uninstall it, or a
// duplicate. seen is carried across all sources by the caller.
std::optional<App> desktop_app(const Source& src, const QString& subkey, QSet<QString>& seen) {
    RegKey key{src.hive, UNINSTALL_KEY + '\\' + subkey, src.view};
    // A subkey can vanish between the listing and this read, for instance when an uninstaller is
    // running.
    if (!platform::reg_key_exists(key.hive, key.path.toStdString(), reg_view_of(key.view)))
        return std::nullopt;
    auto q = [&](const char* name) { return query_value(key, QString::fromLatin1(name), QVariant()); };
    const QString name = text_of(q("DisplayName")).trimmed();
    if (name.isEmpty()) return std::nullopt;
    qulonglong n = 0;
    if (is_number(q("SystemComponent"), &n) && n == 1) return std::nullopt;
    static const QStringList UPDATES = {"update", "hotfix", "security update"};
    // Either sign is enough to treat the entry as a patch: a parent key, or a release type from
    // the list above, compared in lower case.
    if (!text_of(q("ParentKeyName")).isEmpty() || UPDATES.contains(text_of(q("ReleaseType")).toLower()))
        return std::nullopt;
    const QString uninstall = text_of(q("UninstallString")).trimmed();
    const bool msi = is_msi(q("WindowsInstaller"), subkey);
    // An MSI entry may lack an uninstall command, since its product code is enough to remove it.
    if (uninstall.isEmpty() && !msi) return std::nullopt;
    const QString version = text_of(q("DisplayVersion"));
    const QString publisher = text_of(q("Publisher")).trimmed();
    // The null separators keep the fields from running together: name "A1" with version "2" stays
    // different from name "A" with version "12".
    const QString identity = name.toLower() + QChar(0) + version + QChar(0) + publisher.toLower();
    if (seen.contains(identity)) return std::nullopt;
    // Recorded after the filters above, so a hidden entry in one source does not suppress a
    // listable one with the same identity in a later source.
    seen.insert(identity);

    App app;
    app.key = src.label + ':' + subkey;
    app.name = name;
    app.version = version;
    app.publisher = publisher;
    // EstimatedSize is in kilobytes, so 2048 becomes 2097152 bytes. A zero or missing value leaves
    // the size unset.
    if (is_number(q("EstimatedSize"), &n) && n > 0) app.size = qint64(n) * 1024;
    app.installed = install_day(text_of(q("InstallDate")).trimmed());
    // The key's write time is a substitute for the install date: it also moves when an update or
    // repair rewrites the entry.
    if (!app.installed) app.installed = key_time(key);
    app.icon = icon_of(text_of(q("DisplayIcon")), uninstall);
    QString location = trim_quotes(text_of(q("InstallLocation")).trimmed());
    while (location.endsWith('\\'))
        location.chop(1);
    app.location = location;
    app.uninstall = uninstall;
    app.quiet = text_of(q("QuietUninstallString")).trimmed();
    if (msi) app.product_code = subkey;
    // Hive, view and subkey together address this exact entry again; reg_path below is the
    // readable form and carries WOW6432Node for the 32-bit source.
    app.reg_view = src.view;
    app.reg_hive = src.hive;
    app.reg_subkey = key.path;
    app.reg_path = src.shown + '\\' + subkey;
    QString link = text_of(q("URLInfoAbout"));
    if (link.isEmpty()) link = text_of(q("HelpLink"));
    app.link = link.trimmed();
    const QString exe = exe_of(uninstall);
    // Marked broken when the uninstaller's file is gone. A relative command is left alone, since
    // Windows may find it through the search path, and an MSI entry does not depend on the
    // command.
    app.broken = !msi && !exe.isEmpty() && is_absolute(exe) && !exists(exe);
    return app;
}

// "2024-03-01T10:20:30.1234567Z" as a UTC instant; digits beyond the sixth are dropped (and Qt
// keeps milliseconds).
std::optional<QDateTime> parse_when(const QString& text) {
    static const QRegularExpression RE(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?(Z|[+-]\\d{2}:\\d{2})?$");
    auto m = RE.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Padding before cutting gives exactly three digits: "1234567" becomes 123, "5" becomes 500,
    // and a missing fraction becomes 0.
    QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
            (m.captured(7) + "000").left(3).toInt());
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(8);
    // Six characters means a signed offset: "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800
    // seconds. "Z" and a missing zone keep offset 0, so both are read as UTC.
    if (zone.size() == 6)
        offset = (zone.mid(1, 2).toInt() * 60 + zone.mid(4, 2).toInt()) * 60 * (zone[0] == '-' ? -1 : 1);
    return QDateTime(d, t, QTimeZone(offset)).toUTC();
}

// Applies the first matching rule and reports whether there was one, so callers can chain tables.
// Without a match the app is not touched.
bool found_in(const QList<Rule>& rules, const QString& text, App& app, const QString& level) {
    for (const Rule& r : rules) {
        if (r.pattern.match(text).hasMatch()) {
            app.protection = level;
            app.protect_reason = r.reason;
            return true;
        }
    }
    return false;
}

// The counterpart of found_in for whole names: equality with case, first match applied, and the
// app left as it was when nothing matches.
bool exact_in(const QList<QPair<QString, QString>>& table, const QString& name, App& app,
              const QString& level) {
    for (const auto& [n, reason] : table) {
        if (n == name) {
            app.protection = level;
            app.protect_reason = reason;
            return true;
        }
    }
    return false;
}

// Brings a path to one spelling for comparison: "C:/Tools/App/" and "C:\Tools\App" both end up as
// the latter. It works on the text alone and does not resolve links or short names.
QString slashed(QString path) {
    path.replace('/', '\\');
    while (path.endsWith('\\'))
        path.chop(1);
    return path;
}

void classify_store(App& app) {
    const QString& name = app.package_name;
    const QString block = QStringLiteral("block"), warn = QStringLiteral("warn");
    // The chain stops at the first table that matches, so an exact row beats a pattern. The last
    // table is called in the body because its result is no longer needed.
    if (!exact_in(store_block_exact(), name, app, block) && !exact_in(store_warn_exact(), name, app, warn) &&
        !found_in(store_block(), name, app, block))
        found_in(store_warn(), name, app, warn);
    // A protected package must not also be suggested for removal.
    if (!app.protection.isEmpty()) return;
    for (const QString& prefix : store_suggest())
        if (name.startsWith(prefix, Qt::CaseInsensitive)) app.suggested = true;
}

void classify_desktop(App& app, const QString& own_dir) {
    // The program recognises itself by folder before any name rule. Both emptiness checks matter:
    // without them, an unknown own folder would equal every app that lists no location and block
    // them all.
    if (!own_dir.isEmpty() && !app.location.isEmpty() &&
        slashed(app.location).compare(slashed(own_dir), Qt::CaseInsensitive) == 0) {
        app.protection = QStringLiteral("block");
        app.protect_reason = OWN_REASON;
        return;
    }
    if (found_in(desktop_block(), app.name, app, QStringLiteral("block"))) return;
    found_in(desktop_warn(), app.name, app, QStringLiteral("warn"));
    // Reached when no name rule applied, so a more specific reason found above is kept.
    if (app.protection.isEmpty() && driver_part_key().match(app.key).hasMatch()) {
        app.protection = QStringLiteral("warn");
        app.protect_reason = DRIVER_PART_REASON;
    }
    app.suggested = app.protection.isEmpty() && desktop_suggest().match(app.name).hasMatch();
}

} // namespace

// Desktop entries have no package family, so they give an empty link.
QString App::store_link() const {
    return family.isEmpty() ? QString() : "ms-windows-store://pdp/?PFN=" + family;
}

// Every flag other than the two WOW64 ones, 0 included, means the native view.
platform::RegView reg_view_of(int flag) {
    if (flag == KEY_WOW64_64KEY) return platform::RegView::Wow64_64;
    if (flag == KEY_WOW64_32KEY) return platform::RegView::Wow64_32;
    return platform::RegView::Native;
}

// Reads one registry value as a QVariant, with fallback for a missing value or an unhandled type.
// DWORD and QWORD both become qulonglong, which is_number relies on; changing that type would make
// it reject SystemComponent, WindowsInstaller and EstimatedSize.
QVariant query_value(const RegKey& key, const QString& name, const QVariant& fallback) {
    auto v =
        platform::reg_read(key.hive, key.path.toStdString(), name.toStdString(), reg_view_of(key.view), true);
    if (!v) return fallback;
    switch (v->type) {
    case platform::RegType::String:
    case platform::RegType::ExpandString:
        return QString::fromStdString(v->text);
    case platform::RegType::Dword:
    case platform::RegType::Qword:
        return QVariant::fromValue<qulonglong>(v->number);
    case platform::RegType::MultiString: {
        QStringList list;
        for (const auto& s : v->strings)
            list << QString::fromStdString(s);
        return list;
    }
    case platform::RegType::Binary:
        return QByteArray(reinterpret_cast<const char*>(v->bytes.data()), qsizetype(v->bytes.size()));
    }
    return fallback;
}

// Takes the program path out of an uninstall command and drops its arguments. An empty command
// gives an empty string; nothing here checks that the file exists.
QString exe_of(const QString& command) {
    const QString s = command.trimmed();
    if (s.isEmpty()) return {};
    if (s.startsWith('"')) {
        const qsizetype close = s.indexOf('"', 1);
        // A closing quote at position 1 means empty quotes, and -1 means it is missing; both fall
        // through to plain quote trimming.
        if (close > 1) return s.mid(1, close - 1);
        return trim_quotes(s);
    }
    static const QRegularExpression PROGRAM("^.*?\\.(exe|cmd|bat)(?![A-Za-z0-9_])",
                                            QRegularExpression::CaseInsensitiveOption);
    auto m = PROGRAM.match(s);
    if (m.hasMatch()) return m.captured(0);
    // With no known extension to stop at, the first word is taken as the program.
    return s.section(QRegularExpression("\\s+"), 0, 0);
}

// Runs a script and sorts the outcome. failure is set when PowerShell did not start or ran out of
// time, and output and exit code are then not filled in. A script that ends with a nonzero code is
// no failure here; callers that care must look at code.
PsResult run_ps(const QString& script, double timeout, const QList<QPair<QString, QString>>& values) {
    // One limit for the whole run; the script is the program's own text, passed encoded.
    const int ms = int(std::max(0.0, timeout) * 1000);
    const ToolResult t = run_powershell({.script = script,
                                         .values = values,
                                         .timeout_ms = ms,
                                         .bypass = true,
                                         .non_interactive = true,
                                         .encoded = true});
    PsResult r;
    if (!t.started) {
        r.failure = "PowerShell could not start: " + t.error;
        return r;
    }
    if (t.timed_out) {
        r.timed_out = true;
        r.failure = QStringLiteral("PowerShell did not finish within %1 seconds").arg(timeout);
        return r;
    }
    r.code = t.code;
    r.out = QString::fromUtf8(t.out);
    r.err = QString::fromUtf8(t.err);
    return r;
}

// Prefers the organisation over the common name of a certificate subject: "CN=App Signing,
// O=Example Ltd, C=US" gives "Example Ltd". Requiring the start or a comma before the letters
// keeps "O=" from matching inside another attribute.
QString publisher_of_subject(const QString& subject) {
    static const QRegularExpression O("(?:^|,)\\s*O=([^,]*)"), CN("(?:^|,)\\s*CN=([^,]*)");
    auto m = O.match(subject);
    if (!m.hasMatch()) m = CN.match(subject);
    if (!m.hasMatch()) return {};
    QString v = trim_quotes(m.captured(1).trimmed());
    static const QRegularExpression ID("^[0-9A-Fa-f-]{16,}$");
    // A value of 16 or more hex digits and hyphens is an identifier, not a readable publisher, so
    // it gives an empty string.
    return ID.match(v).hasMatch() ? QString() : v;
}

// Makes a readable name for a package without a Start-menu name: "Microsoft.WindowsFeedbackHub"
// loses everything up to the first dot and becomes "Windows Feedback Hub".
QString pretty_package(const QString& name) {
    QString s = name;
    const qsizetype dot = s.indexOf('.');
    if (dot >= 0) s = s.mid(dot + 1);
    // The capital is only looked at, not consumed, so the replacement inserts a space without
    // losing it. Runs of capitals stay together: "XboxTCUI" becomes "Xbox TCUI".
    static const QRegularExpression CAMEL("([a-z])(?=[A-Z])");
    s.replace(CAMEL, "\\1 ");
    s.replace('.', ' ');
    s = s.trimmed();
    // A name with nothing after its first dot would end up empty, so the original is returned.
    return s.isEmpty() ? name : s;
}

// Turns the script's JSON into records. Empty output or invalid JSON gives an empty list, while a
// single bad item is skipped and the others are kept.
QList<App> parse_store_list(const QString& output) {
    const QString text = output.trimmed();
    if (text.isEmpty()) return {};
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError) return {};
    if (!doc.isArray() && !doc.isObject()) return {};
    // A lone object is treated as a list of one.
    const QJsonArray items = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
    QList<App> out;
    for (const QJsonValue& v : items) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        auto field = [&](const char* k) { return json_text(o.value(QLatin1String(k))); };
        const QString full = field("full");
        // The full package name identifies the package and forms its key, so an item without it
        // cannot be used.
        if (full.isEmpty()) continue;
        App app;
        app.key = "appx:" + full;
        app.package_name = field("name");
        const QString display = field("display");
        app.name = display.isEmpty() ? pretty_package(app.package_name) : display;
        app.publisher = publisher_of_subject(field("publisher"));
        app.version = field("version");
        // classify chooses the Store rules by this exact text.
        app.kind = QStringLiteral("Store");
        app.installed = parse_when(field("when"));
        app.location = field("location");
        app.package = full;
        app.family = field("family");
        out << app;
    }
    return out;
}

QList<App> read_desktop_apps() {
    QList<App> out;
    // Lives for one call and spans all sources, which is how a program listed in two of them
    // appears once, while the next call starts afresh.
    QSet<QString> seen;
    for (const Source& src : sources()) {
        const auto view = reg_view_of(src.view);
        const std::string path = UNINSTALL_KEY.toStdString();
        if (!platform::reg_key_exists(src.hive, path, view)) continue;
        for (const auto& sub : platform::reg_subkeys(src.hive, path, view))
            if (auto app = desktop_app(src, QString::fromStdString(sub), seen)) out << *app;
    }
    return out;
}

QList<App> read_store_apps() {
    const PsResult r = run_ps(STORE_LIST, 90);
    // A run that could not start or timed out gives no packages, so list_apps still returns the
    // desktop programs.
    if (!r.failure.isEmpty()) return {};
    return parse_store_list(r.out);
}

App& classify(App& app, const QString& own_dir) {
    // Cleared first so that classifying the same record again gives a fresh result; the rule
    // helpers write on a match and would otherwise leave old marks behind.
    app.protection.clear();
    app.protect_reason.clear();
    app.suggested = false;
    if (app.kind == QLatin1String("Store"))
        classify_store(app);
    else
        classify_desktop(app, own_dir);
    return app;
}

QList<App> list_apps(const QString& own_dir) {
    QList<App> apps = read_desktop_apps() + read_store_apps();
    for (App& a : apps)
        classify(a, own_dir);
    // Sorted by name without regard to case. Being stable, the sort keeps equal names in reading
    // order, with desktop entries ahead of Store packages.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const App& a, const App& b) { return a.name.toLower() < b.name.toLower(); });
    return apps;
}

qint64 folder_size(const QString& path, double budget, bool* capped) {
    // Cleared before the early returns, so a folder that cannot be measured reports 0 bytes and
    // not capped. capped may be null.
    if (capped) *capped = false;
    // The one link-safe walker the cleaner measures with: a folder that is itself a link measures
    // as nothing, links inside are neither entered nor counted, and links on the way are resolved
    // first, so the walk from the drive's root meets none.
    if (platform::path_kind(path.toStdString()) != platform::PathKind::folder) return 0;
    const auto real = platform::canonical_path(path.toStdString());
    if (!real) return 0;
    // The budget is in seconds: 1.5 becomes 1500 milliseconds. It is turned into a fixed end time,
    // so it bounds the whole measurement and not each folder in it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(budget * 1000));
    const platform::ContentsSize s = platform::measure_contents(*real, deadline, true);
    // Passed on so the caller can tell a complete total from one that was cut short.
    if (capped) *capped = s.capped;
    return static_cast<qint64>(s.bytes);
}

} // namespace zelto
