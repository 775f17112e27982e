/*
 * Finds the folders, registry keys, shortcuts, services and scheduled tasks that a removed desktop
 * app left behind. scan_leftovers turns the app into normalised name and publisher tokens, turns
 * the remaining apps and the system's folders into guards, then runs the passes of Scan in a fixed
 * order, stopping early for the "safe" and "moderate" modes. The passes share one result list in
 * which the first entry for a kind and path stays, so the surer passes run before the looser ones.
 * Folders must get past _blocked_path before they are listed; registry keys, services and tasks
 * are held back by name and path tests instead.
 */
#include "app/uninstaller/leftovers.h"

#include "app/debloat_more.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/uninstaller/runner.h"
#include "platform/env.h"
#include "platform/files.h"

#include <QRegularExpression>
#include <cmath>

namespace zelto {
namespace {

using platform::RegHive;
using platform::RegView;

// Words too common to identify an app or a maker, in the form _norm gives: lower case with spaces
// gone, which is why "Common Files" stands here as "commonfiles". Words below three characters
// need no entry, since keep_tokens drops them anyway.
const QSet<QString>& generic() {
    static const QSet<QString> WORDS = {
        "amd",      "app",       "inc",       "llc",         "ltd",         "the",         "tmp",
        "apps",     "corp",      "data",      "game",        "gmbh",        "help",        "logs",
        "temp",     "tool",      "user",      "cache",       "files",       "games",       "intel",
        "local",    "setup",     "tools",     "users",       "client",      "common",      "config",
        "driver",   "google",    "nvidia",    "shared",      "studio",      "system",      "update",
        "classes",  "clients",   "company",   "desktop",     "drivers",     "limited",     "plugins",
        "program",  "roaming",   "runtime",   "service",     "studios",     "support",     "updater",
        "windows",  "launcher",  "packages",  "policies",    "programs",    "services",    "settings",
        "software", "installer", "microsoft", "commonfiles", "corporation", "wow6432node", "programfiles",
    };
    return WORDS;
}

// Every .lnk file of the Start-menu programs and the desktops, with its target.
const QString LNK =
    QStringLiteral("$ErrorActionPreference = 'SilentlyContinue'\n"
                   "$shell = New-Object -ComObject WScript.Shell\n"
                   "$out = @()\n"
                   "foreach ($f in 'Programs', 'CommonPrograms', 'Desktop', 'CommonDesktopDirectory') {\n"
                   "  $dir = [Environment]::GetFolderPath($f)\n"
                   "  if (-not $dir) { continue }\n"
                   "  Get-ChildItem -LiteralPath $dir -Filter *.lnk -Recurse -File | ForEach-Object {\n"
                   "    $out += [ordered]@{ path = $_.FullName; target = "
                   "[string]$shell.CreateShortcut($_.FullName).TargetPath }\n"
                   "  }\n"
                   "}\n"
                   "ConvertTo-Json -InputObject @($out) -Compress\n");

// Every action's program of every task outside \Microsoft\.
const QString TASKS = QStringLiteral("$ErrorActionPreference = 'SilentlyContinue'\n"
                                     "$out = @()\n"
                                     "foreach ($t in Get-ScheduledTask) {\n"
                                     "  if ($t.TaskPath -like '\\Microsoft\\*') { continue }\n"
                                     "  foreach ($a in $t.Actions) {\n"
                                     "    if ($a.Execute) {\n"
                                     "      $out += [ordered]@{ path = $t.TaskPath + $t.TaskName; exe = "
                                     "[Environment]::ExpandEnvironmentVariables($a.Execute.Trim('\"')) }\n"
                                     "    }\n"
                                     "  }\n"
                                     "}\n"
                                     "ConvertTo-Json -InputObject @($out) -Compress\n");

const QString ENTRY = QStringLiteral("Its entry in the list of installed apps");
const QString START_MENU = QStringLiteral("Start menu folder");
const QString APP_SETTINGS = QStringLiteral("App settings");
const QString LOOSE_KEY = QStringLiteral("Settings key with a matching name");

// A leading slash or backslash counts, so network paths pass, while "C:tool.exe" and a bare
// "tool.exe" do not. The service and task passes ask this first, because testing a relative name
// for existence would depend on the current folder and prove nothing.
bool is_absolute(const QString& path) {
    static const QRegularExpression DRIVE("^[A-Za-z]:[\\\\/]");
    return path.startsWith('\\') || path.startsWith('/') || DRIVE.match(path).hasMatch();
}

// Brings a path to the spelling that the prefix tests compare: "C:/Apps/Foo/" becomes
// "c:\apps\foo". Trimming stops at three characters so that a drive root keeps its backslash.
QString lower_slashed(QString p) {
    p = p.toLower().replace('/', '\\');
    while (p.size() > 3 && p.endsWith('\\'))
        p.chop(1);
    return p;
}

// Both arguments must already be in lower_slashed form. The added backslash keeps "c:\apple" from
// counting as inside "c:\app". An empty side gives false, which matters because the install folder
// is empty for an app without a usable location.
bool inside_or_at(const QString& form, const QString& folder) {
    if (form.isEmpty() || folder.isEmpty()) return false;
    if (form == folder) return true;
    const QString base = folder.endsWith('\\') ? folder : folder + '\\';
    return form.startsWith(base);
}

bool inside(const QString& form, const QString& folder) {
    return form != folder && inside_or_at(form, folder);
}

// Order is kept and duplicates go. Tokens of digits alone are refused for app names, where "2048"
// could match unrelated folders, but accepted for publishers, whose tokens mostly serve to find
// the level above the app's own folder or key.
QStringList keep_tokens(const QStringList& raw, bool digits_allowed) {
    static const QRegularExpression DIGITS("^[0-9]+$");
    QStringList out;
    for (const QString& t : raw) {
        if (t.size() < 3 || generic().contains(t) || out.contains(t)) continue;
        if (!digits_allowed && DIGITS.match(t).hasMatch()) continue;
        out << t;
    }
    return out;
}

QString last_part(const QString& path) {
    QString p = path;
    while (p.endsWith('\\') || p.endsWith('/'))
        p.chop(1);
    return path_name(p);
}

// Cuts at the last dot, so "tool.v2.exe" gives "tool.v2". A name whose one dot comes first, such
// as ".tool", stays whole instead of becoming empty.
QString base_name(const QString& file) {
    const QString name = path_name(file);
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

// Where Windows keeps a folder of the user's, from the shell's own record, else by its usual name.
QString user_folder(const QString& value, const QString& fallback) {
    const QVariant v =
        query_value({RegHive::CurrentUser,
                     QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
                                    "Folders"),
                     0},
                    value, QVariant());
    // A value that is missing or not text falls through to the usual folder below the profile.
    // With no profile either, the result is empty, and the guard built from it is skipped.
    const QString text = v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
    if (!text.isEmpty()) return text;
    const QString home = profile_dir();
    return home.isEmpty() ? QString() : path_join(home, fallback);
}

// The library folders of the game launchers: a backslash, one of these, then a backslash or the end.
const QStringList& library_names() {
    // Lower case because they are searched for in path forms. The two-level entries match just
    // that subfolder, not the launcher's whole folder.
    static const QStringList NAMES = {
        "steamapps",  "steamlibrary",      "epic games", "xboxgames",
        "riot games", "gog galaxy\\games", "ea games",   "ubisoft game launcher\\games",
        "battle.net"};
    return NAMES;
}

// The state of one scan. It holds references to the app and the guards, so both must outlive it,
// and the passes append to the shared items list, which later passes consult through has.
struct Scan {
    const App& app;
    const LeftoverGuards& guards;
    // Normalised tokens, compared with names that went through _norm. long_names is the subset of
    // names with five or more characters, the ones allowed to match as part of a longer name.
    QStringList names, publishers, long_names;
    QString install; // path form of the install folder
    QList<Leftover> items;

    bool has(const QString& kind, const QString& path) const {
        const QString p = path.toLower();
        for (const Leftover& l : items)
            if (l.kind == kind && l.path.toLower() == p) return true;
        return false;
    }

    // The first entry wins, so a later pass cannot lower the confidence or change the text of
    // something already listed.
    void add(Leftover l) {
        if (!has(l.kind, l.path)) items << l;
    }

    void add_folder(const QString& path, bool confident, bool allow_libraries = false) {
        // Repeats the test that add makes, so that a folder already listed is not walked again,
        // which could cost up to the three-second budget below.
        if (has(QStringLiteral("folder"), path)) return;
        if (!is_dir(path) || _blocked_path(path, guards, allow_libraries)) return;
        bool capped = false;
        const qint64 size = folder_size(path, 3.0, &capped);
        // A count cut short by its budget is a floor, and says so as the cleaner's sizes do.
        add({QStringLiteral("folder"), path, _fmt_size(size) + (capped ? "+" : ""), confident, size, 0});
    }

    // True when another installed app yields the very same token. "Foo Editor" and "Foo Player"
    // both yield "foo", so a data folder called "Foo" is left alone when either is scanned, while
    // "Foo Editor" can still be offered for the first.
    bool other_name(const QString& n) const { return guards.other_names.contains(n); }

    // The looser counterpart of other_name: another app's token anywhere in the name is enough,
    // from five characters up so that short tokens do not rule out folders by chance.
    bool has_long_other(const QString& n) const {
        for (const QString& t : guards.other_names)
            if (t.size() >= 5 && n.contains(t)) return true;
        return false;
    }

    bool has_long_name(const QString& n) const {
        for (const QString& t : long_names)
            if (n.contains(t)) return true;
        return false;
    }

    // The one place that permits paths inside a game library, because a game's own folder normally
    // lies there. The remaining guards still apply, so a location that points at a library's root
    // or at another app's folder is not offered.
    void install_folder() {
        if (!app.location.isEmpty()) add_folder(app.location, true, true);
    }

    // The key is looked up again because the app's own uninstaller may have removed it already.
    void uninstall_key() {
        if (app.kind == QLatin1String("Desktop") && !app.reg_subkey.isEmpty() && _key_exists(app))
            add({QStringLiteral("regkey"), app.reg_path, ENTRY, true, 0, app.reg_view});
    }

    void dead_shortcuts() {
        QList<Leftover> dead;
        for (const QJsonObject& o : _ps_json_objects(LNK)) {
            const QString path = json_text(o.value("path")), target = json_text(o.value("target"));
            if (path.isEmpty() || target.isEmpty() || exists(target)) continue;
            const QString n = _norm(base_name(path));
            // A token of three characters must equal the whole shortcut name, while longer ones
            // may be part of it: "foo" matches "Foo.lnk" but not "Football.lnk", and "inkwell"
            // also matches "Inkwell Help.lnk".
            bool named = names.contains(n);
            for (const QString& t : names)
                named = named || (t.size() >= 4 && n.contains(t));
            // Either sign is enough: the missing target lay in the install folder, or the shortcut
            // carries the app's name. A shortcut with an empty target was passed over above, as
            // nothing shows that it is dead.
            if (!inside_or_at(lower_slashed(target), install) && !named) continue;
            dead << Leftover{
                QStringLiteral("shortcut"), path, "points at " + target + ", which is gone", true, 0, 0};
        }
        for (const Leftover& l : dead)
            add(l);
        // A Start-menu folder of the app that holds nothing but its dead shortcuts goes whole.
        QStringList folders;
        for (const Leftover& l : dead)
            if (!folders.contains(path_parent(l.path), Qt::CaseInsensitive)) folders << path_parent(l.path);
        for (const QString& folder : folders) {
            // The folder's whole name must equal a token of the app or its publisher. The desktop
            // and the Programs folder themselves do not qualify under those names, since "desktop"
            // and "programs" are in generic() and so cannot be tokens.
            const QString n = _norm(path_name(folder));
            if (!names.contains(n) && !publishers.contains(n)) continue;
            if (!is_dir(folder)) continue;
            const QStringList entries = list_dir(folder);
            if (entries.isEmpty()) continue;
            bool only_dead = true;
            // One live shortcut, subfolder or other file is enough to keep the folder. The test
            // reads items, so the dead shortcuts must have been added before this loop.
            for (const QString& e : entries)
                only_dead = only_dead && has(QStringLiteral("shortcut"), path_join(folder, e));
            if (!only_dead || _blocked_path(folder, guards)) continue;
            // The folder replaces its single shortcuts, so the same files are not listed twice.
            // The erase comes after the block test, so a guarded folder leaves its shortcuts
            // listed one by one.
            items.erase(std::remove_if(items.begin(), items.end(),
                                       [&](const Leftover& l) {
                                           return l.kind == QLatin1String("shortcut") &&
                                                  path_parent(l.path).compare(folder, Qt::CaseInsensitive) ==
                                                      0;
                                       }),
                        items.end());
            add({QStringLiteral("folder"), folder, START_MENU, true, 0, 0});
        }
    }

    QStringList data_roots() const {
        QStringList roots;
        if (!program_data_dir().isEmpty()) roots << program_data_dir();
        for (const QString& var : {QStringLiteral("APPDATA"), QStringLiteral("LOCALAPPDATA")})
            if (!env(var).isEmpty()) roots << env(var);
        if (!profile_dir().isEmpty()) roots << path_join(profile_dir(), "AppData", "LocalLow");
        QStringList out;
        for (const QString& r : roots)
            if (is_dir(r)) out << r;
        return out;
    }

    // Looks two levels deep. Below a publisher's folder the app's own folder is a confident find,
    // and the publisher's folder itself is not offered here, even when its name is also the app's.
    // Directly below a root nothing but the name speaks for the app, so a three-character match
    // such as "foo" is listed without confidence.
    void data_folders() {
        for (const QString& root : data_roots()) {
            for (const QString& entry : list_dir(root)) {
                const QString path = path_join(root, entry);
                const QString n = _norm(entry);
                if (publishers.contains(n) && is_dir(path)) {
                    for (const QString& sub : list_dir(path)) {
                        const QString s = _norm(sub);
                        if (names.contains(s) && !other_name(s)) add_folder(path_join(path, sub), true);
                    }
                } else if (names.contains(n) && !other_name(n)) {
                    add_folder(path, n.size() >= 4);
                }
            }
        }
    }

    // A place to look for settings. key and view are what the registry is opened with; shown is
    // the same place spelled in the 64-bit view, which is why the 32-bit root opens "SOFTWARE" but
    // shows WOW6432Node.
    struct Root {
        RegHive hive;
        QString key;
        int view;
        QString shown;
    };

    static QList<Root> settings_roots(bool with_32) {
        QList<Root> roots = {{RegHive::CurrentUser, "Software", 0, "HKCU\\Software"},
                             {RegHive::LocalMachine, "SOFTWARE", KEY_WOW64_64KEY, "HKLM\\SOFTWARE"}};
        if (with_32)
            roots << Root{RegHive::LocalMachine, "SOFTWARE", KEY_WOW64_32KEY, "HKLM\\SOFTWARE\\WOW6432Node"};
        return roots;
    }

    static QStringList subkeys(const Root& r, const QString& below = {}) {
        QStringList out;
        const QString key = below.isEmpty() ? r.key : r.key + '\\' + below;
        for (const auto& s : platform::reg_subkeys(r.hive, key.toStdString(), reg_view_of(r.view)))
            out << QString::fromStdString(s);
        return out;
    }

    // Follows the pattern of data_folders: the publisher's key is just a way in, and the subkey
    // named after the app is what gets listed. A name shared with another app is skipped.
    void settings_keys() {
        for (const Root& r : settings_roots(true))
            for (const QString& pub : subkeys(r)) {
                if (!publishers.contains(_norm(pub))) continue;
                for (const QString& sub : subkeys(r, pub)) {
                    const QString s = _norm(sub);
                    if (names.contains(s) && !other_name(s))
                        add({QStringLiteral("regkey"), r.shown + '\\' + pub + '\\' + sub, APP_SETTINGS, true,
                             0, r.view});
                }
            }
    }

    // Catches names that merely contain a long token, such as "inkwell-backup" for "inkwell".
    // Exact names are left to data_folders, which has already judged them, and a name that also
    // contains another app's long token is skipped because its owner is unclear.
    void loose_folders() {
        for (const QString& root : data_roots())
            for (const QString& entry : list_dir(root)) {
                const QString path = path_join(root, entry);
                const QString n = _norm(entry);
                if (!is_dir(path) || names.contains(n) || !has_long_name(n) || has_long_other(n)) continue;
                add_folder(path, false);
            }
    }

    // Looks at the top level alone, where an app may keep its key without a publisher above it.
    // The generic() test protects shared keys from partial matches: an app called "Micro" has the
    // token "micro", which is also found in "microsoft".
    void loose_keys() {
        for (const Root& r : settings_roots(false))
            for (const QString& key : subkeys(r)) {
                const QString n = _norm(key);
                if (generic().contains(n) || other_name(n)) continue;
                if (names.contains(n) || has_long_name(n))
                    add({QStringLiteral("regkey"), r.shown + '\\' + key, LOOSE_KEY, false, 0, r.view});
            }
    }

    void services() {
        const std::string base = "SYSTEM\\CurrentControlSet\\Services";
        for (const auto& sub : platform::reg_subkeys(RegHive::LocalMachine, base)) {
            const QString name = QString::fromStdString(sub);
            const RegKey key{RegHive::LocalMachine, QString::fromStdString(base) + '\\' + name, 0};
            // Kernel, file-system and recogniser drivers, and whatever starts at boot or with the
            // system, are Windows' own business whatever they are called.
            const QVariant type = query_value(key, "Type", QVariant()),
                           start = query_value(key, "Start", QVariant());
            // The mask joins the type bits 1, 2 and 8 for the three driver kinds, so an ordinary
            // service of type 0x10 gives 0 and goes on. Start values 0 and 1 mean boot and system;
            // an automatic service has 2 and is examined.
            if (type.typeId() == QMetaType::ULongLong && (type.toULongLong() & 0xB) != 0) continue;
            if (start.typeId() == QMetaType::ULongLong && start.toULongLong() <= 1) continue;
            const QVariant image = query_value(key, "ImagePath", QVariant());
            if (image.typeId() != QMetaType::QString) continue;
            const QString program = exe_of(
                _image_path(QString::fromStdString(platform::expand_vars(image.toString().toStdString()))));
            if (program.isEmpty() || !is_absolute(program) || exists(program) ||
                program.contains(QLatin1String("\\system32"), Qt::CaseInsensitive))
                continue;
            const QString detail = "runs " + program + ", which is gone";
            // A program path below the install folder ties the service to the app. A matching
            // service name, or a long token somewhere in the program's path, is a weaker hint and
            // is listed without confidence.
            if (inside_or_at(lower_slashed(program), install))
                add({QStringLiteral("service"), name, detail, true, 0, 0});
            else if (names.contains(_norm(name)) || has_long_name(_norm(program)))
                add({QStringLiteral("service"), name, detail, false, 0, 0});
        }
    }

    // Works as services does, with the program already expanded and unquoted by the script. The
    // weaker match looks at the task's folder and name together, so a task named plainly inside a
    // folder named after the app is found too.
    void tasks() {
        for (const QJsonObject& o : _ps_json_objects(TASKS)) {
            const QString path = json_text(o.value("path")), program = json_text(o.value("exe"));
            if (path.isEmpty() || program.isEmpty() || !is_absolute(program) || exists(program)) continue;
            const QString detail = "runs " + program + ", which is gone";
            if (inside_or_at(lower_slashed(program), install))
                add({QStringLiteral("task"), path, detail, true, 0, 0});
            else if (has_long_name(_norm(path)))
                add({QStringLiteral("task"), path, detail, false, 0, 0});
        }
    }
};

} // namespace

QString _fmt_size(qint64 n) {
    // Nothing measured gives an empty text. The unit is chosen before rounding, so 1048575 bytes
    // show as "1024 KB" and not "1 MB". Halves go to the even figure: 1536 bytes (1.5) and 2560
    // bytes (2.5) both show as "2 KB".
    if (n <= 0) return {};
    // Rounded to the nearest figure, halves to the even one (the default rounding mode).
    if (n >= 1073741824LL)
        return QString::number(std::nearbyint(double(n) / 1073741824.0 * 10) / 10, 'f', 1) + " GB";
    if (n >= 1048576LL) return QString::number(qint64(std::nearbyint(double(n) / 1048576.0))) + " MB";
    if (n >= 1024LL) return QString::number(qint64(std::nearbyint(double(n) / 1024.0))) + " KB";
    return QString::number(n) + " B";
}

// A script that fails to start or runs past 90 seconds yields no objects, so the pass that asked
// finds nothing and the scan goes on.
QList<QJsonObject> _ps_json_objects(const QString& script) {
    const PsResult r = run_ps(script, 90);
    if (!r.failure.isEmpty()) return {};
    QList<QJsonObject> out;
    for (const QJsonValue& v : _parse_ps_json(r.out.toUtf8()))
        if (v.isObject()) out << v.toObject();
    return out;
}

// Keeps ASCII letters and digits alone, so "Foo-Bar 2" and "foobar2" compare equal. A name wholly
// in another script becomes empty, and an empty text matches no token because keep_tokens demands
// three characters.
QString _norm(const QString& text) {
    QString out;
    for (QChar c : text.toLower())
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    return out;
}

// Gathers the names under which the app may have stored things. "Foo Editor 2.5.1 (x64)" loses its
// brackets and version and gives "fooeditor" and "foo". The install folder, the icon file and the
// uninstaller's folder add theirs, as these can differ from the displayed name. A version needs a
// dot to be removed, so "Foo 2019" keeps its number.
QStringList _names(const App& app) {
    static const QRegularExpression PARENS("\\([^)]*\\)|\\[[^\\]]*\\]");
    static const QRegularExpression VERSION("\\bv?\\d+(?:\\.\\d+)+\\b",
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression WORDS(
        "(?<![A-Za-z0-9_])(x64|x86|64-bit|32-bit|amd64|win64|win32|version)(?![A-Za-z0-9_])",
        QRegularExpression::CaseInsensitiveOption);
    QString core = app.name;
    core.replace(PARENS, " ");
    core.replace(VERSION, " ");
    core.replace(WORDS, " ");
    const QStringList words = core.simplified().split(' ', Qt::SkipEmptyParts);
    QStringList raw{_norm(core)};
    if (!words.isEmpty()) raw << _norm(words[0]);
    if (words.size() >= 2) raw << _norm(words[0] + ' ' + words[1]);
    if (!app.location.isEmpty()) raw << _norm(last_part(app.location));
    if (!app.icon.isEmpty()) raw << _norm(base_name(app.icon));
    // A bare program name has no folder to learn from, so an uninstall command that starts with
    // just "MsiExec.exe" adds nothing.
    const QString program = exe_of(app.uninstall);
    if (program.contains('\\') || program.contains('/')) raw << _norm(path_name(path_parent(program)));
    return keep_tokens(raw, false);
}

// "Maker Tools, Inc." gives "makertools" and "maker". Company suffixes are removed as whole words,
// so "Incline" keeps its first letters. The folder above the install folder counts as well:
// "C:\Program Files\Maker\Foo" adds "maker", whereas an app directly below Program Files adds
// nothing from there.
QStringList _publishers(const App& app) {
    static const QRegularExpression SUFFIX("(?<![A-Za-z0-9_])(inc|ltd|llc|gmbh|corp|corporation|co|company|"
                                           "limited|s\\.a|sa|a\\.b|ab|b\\.v|bv|srl|oy|as)"
                                           "(?![A-Za-z0-9_])\\.?",
                                           QRegularExpression::CaseInsensitiveOption);
    QString p = app.publisher;
    p.replace(SUFFIX, " ");
    p.replace(',', ' ');
    const QStringList words = p.simplified().split(' ', Qt::SkipEmptyParts);
    QStringList raw;
    if (!words.isEmpty()) raw << _norm(words.join(' ')) << _norm(words[0]);
    if (!app.location.isEmpty()) {
        QString loc = app.location;
        while (loc.endsWith('\\') || loc.endsWith('/'))
            loc.chop(1);
        const QString holder = _norm(path_name(path_parent(loc)));
        if (holder != QLatin1String("programfiles") && holder != QLatin1String("programfilesx86"))
            raw << holder;
    }
    return keep_tokens(raw, true);
}

// The form in which guards and candidates are compared, so both sides must pass through here. A
// path without a canonical form gives an empty text: as a guard it is skipped, as a candidate
// _blocked_path refuses it.
QString _path_form(const QString& path) {
    const QString canonical = QString::fromStdString(
        platform::canonical_path(path.trimmed().toStdString(), true).value_or(std::string()));
    return canonical.isEmpty() ? QString() : lower_slashed(canonical);
}

QString _image_path(const QString& image) {
    QString s = image.trimmed();
    if (s.startsWith(QLatin1String("\\??\\"))) return s.mid(4);
    // The prefix is 12 characters long, both backslashes included, so "\SystemRoot\foo\bar.exe"
    // leaves "foo\bar.exe" to be joined to the Windows folder.
    if (s.startsWith(QLatin1String("\\SystemRoot\\"), Qt::CaseInsensitive))
        return path_join(windows_dir(), s.mid(12));
    return s;
}

// Builds two strengths of guard: an exact entry protects the folder itself but lets its contents
// be offered, a tree protects everything below as well. others must not include the app being
// scanned, or its own location and names would be guarded and its leftovers held back.
LeftoverGuards leftover_guards(const QList<App>& others) {
    LeftoverGuards g;
    auto exact = [&](const QString& p) {
        const QString f = _path_form(p);
        if (!f.isEmpty()) g.exact.insert(f);
    };
    auto tree = [&](const QString& p) {
        const QString f = _path_form(p);
        if (!f.isEmpty() && !g.trees.contains(f)) g.trees << f;
    };
    // The system's own folders decide; where the environment names other places, those are guarded
    // too, since a guard only ever keeps more out of a scan.
    const QString appdata = env("APPDATA"), local = env("LOCALAPPDATA"), profile = profile_dir();
    for (const char* var :
         {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "APPDATA", "LOCALAPPDATA",
          "USERPROFILE", "PUBLIC", "CommonProgramFiles", "CommonProgramFiles(x86)"})
        if (!env(var).isEmpty()) exact(env(var));
    // The system's own folders too, whatever the environment says.
    exact(program_files_dir());
    exact(program_data_dir());
    const QString windows = windows_dir();
    exact(windows.size() >= 2 && windows[1] == ':' ? windows.left(2) + '\\' : QStringLiteral("C:\\"));
    // These are shared by many apps, so they are guarded as exact entries: Local\Programs stays,
    // while Local\Programs\Foo can be offered. LocalLow is reached through the parent because it
    // lies beside Local.
    if (!local.isEmpty()) {
        exact(path_join(path_parent(local), "LocalLow"));
        for (const char* sub : {"Programs", "Temp", "Microsoft", "Packages"})
            exact(path_join(local, sub));
    }
    for (const QString& home : {profile, env("USERPROFILE")})
        if (!home.isEmpty()) exact(path_join(home, "AppData"));
    if (!appdata.isEmpty()) exact(path_join(appdata, "Microsoft"));
    for (const QString& data : {program_data_dir(), env("ProgramData")})
        if (!data.isEmpty()) exact(path_join(data, "Microsoft"));

    tree(windows);
    if (!env("SystemRoot").isEmpty()) tree(env("SystemRoot"));
    // Each pair is a value name of the User Shell Folders key and the folder's usual name below
    // the profile. They become trees because they hold the user's own files: a "Foo" folder inside
    // Documents is not offered even when it matches the app.
    const QList<QPair<QString, QString>> shell = {
        {"Personal", "Documents"},
        {"My Pictures", "Pictures"},
        {"Desktop", "Desktop"},
        {"My Video", "Videos"},
        {"My Music", "Music"},
        {"{374DE290-123F-4565-9164-39C4925E467B}", "Downloads"},
        {"{4C5C32FF-BB9D-43B0-B5B4-2D72E54EAAA4}", "Saved Games"},
        {"Favorites", "Favorites"},
        {"{BFB9D5E0-C6A9-404C-B2B2-AE6DB6AF4968}", "Links"},
        {"{56784854-C6CB-462B-8169-88E350ACB882}", "Contacts"},
        {"{7D1D3A04-DEBB-4115-95CF-2F29DA2920DA}", "Searches"},
        {"{31C0DD25-9439-4F12-BF41-7FF4EDA38722}", "3D Objects"},
    };
    for (const auto& [value, fallback] : shell)
        tree(user_folder(value, fallback));
    if (!env("OneDrive").isEmpty()) tree(env("OneDrive"));
    // The engine's data, the quarantine among it, and that of the program's older name.
    for (const QString& data : {program_data_dir(), env("ProgramData")})
        if (!data.isEmpty()) {
            tree(path_join(data, "Zelto"));
            tree(path_join(data, "Quillfen"));
        }

    // The user's own profile as the system knows it, whatever USERPROFILE says; the folder that
    // holds it holds every other user's too.
    exact(profile);
    g.own_profile = _path_form(profile);
    g.profiles = g.own_profile.isEmpty() ? _path_form("C:\\Users") : path_parent(g.own_profile);
    if (!g.profiles.isEmpty()) g.exact.insert(g.profiles);

    for (const App& other : others) {
        if (!other.location.isEmpty()) {
            const QString f = _path_form(other.location);
            if (!f.isEmpty() && !g.other_dirs.contains(f)) g.other_dirs << f;
        }
        for (const QString& t : _names(other))
            g.other_names.insert(t);
    }
    return g;
}

// Answers true in case of doubt, since a folder let through here is offered for removal. Sizes up
// to three cover both a path without a form and a bare drive root.
bool _blocked_path(const QString& path, const LeftoverGuards& g, bool allow_libraries) {
    const QString form = _path_form(path);
    // Only drive paths reach the rules; anything else is never offered.
    if (form.size() <= 3 || g.exact.contains(form)) return true;
    if (form.contains(QLatin1String("\\system32")) || form.contains(QLatin1String("\\syswow64"))) return true;
    for (const QString& t : g.trees)
        if (inside_or_at(form, t)) return true;
    // Another user's profile, whole (this user's own and the shared Public one are looked into).
    if (!g.profiles.isEmpty() && inside(form, g.profiles)) {
        const QString first =
            form.mid(g.profiles.size() + (g.profiles.endsWith('\\') ? 0 : 1)).section('\\', 0, 0);
        const QString own = g.own_profile.isEmpty() ? QString() : path_name(g.own_profile);
        if (first != own && first != QLatin1String("public")) return true;
    }
    // Store apps' own folders.
    if (form.contains(QLatin1String("\\windowsapps\\")) || form.endsWith(QLatin1String("\\windowsapps")))
        return true;
    for (const QString& lib : library_names()) {
        const QString marker = '\\' + lib;
        // Goes through all occurrences, because the first may be just the start of a longer name:
        // in "d:\steamapps-old\steamapps\x" the first hit fails the boundary test and the second
        // one counts.
        for (qsizetype at = form.indexOf(marker); at >= 0; at = form.indexOf(marker, at + 1)) {
            const qsizetype end = at + marker.size();
            if (end != form.size() && form[end] != '\\') continue;
            if (!allow_libraries) return true;
            // Even the app's own folder is never a library's root (nor Steam's common folder).
            if (end == form.size()) return true;
            if (lib == QLatin1String("steamapps") && form.mid(end) == QLatin1String("\\common")) return true;
        }
    }
    // Tested both ways: a folder inside another app's folder belongs to that app, and one that
    // contains another app's folder would take it along when removed.
    for (const QString& other : g.other_dirs)
        if (inside_or_at(form, other) || inside(other, form)) return true;
    return false;
}

// A Store app yields nothing. "safe" stops after the install folder, the uninstall entry and dead
// shortcuts, "moderate" adds exact matches in the data folders and settings keys, and any other
// mode text runs all passes.
QList<Leftover> scan_leftovers(const App& app, const QString& mode, const QList<App>& others) {
    if (app.kind == QLatin1String("Store")) return {};
    const LeftoverGuards guards = leftover_guards(others);
    Scan s{app, guards, _names(app), _publishers(app), {}, {}, {}};
    // Shorter tokens would match by chance as part of other names, as "foo" does in "football", so
    // they take part in whole-name comparisons but not in the loose passes.
    for (const QString& t : s.names)
        if (t.size() >= 5) s.long_names << t;
    if (!app.location.isEmpty()) s.install = _path_form(app.location);
    // Runs first so that an install folder below a data root keeps its confident entry and its
    // library permission; data_folders would list a three-character name there without confidence.
    s.install_folder();
    s.uninstall_key();
    s.dead_shortcuts();
    if (mode == QLatin1String("safe")) return s.items;
    s.data_folders();
    s.settings_keys();
    if (mode == QLatin1String("moderate")) return s.items;
    s.loose_folders();
    s.loose_keys();
    s.services();
    s.tasks();
    return s.items;
}

} // namespace zelto
