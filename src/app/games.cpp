/*
 * Builds the game library by asking launchers, the registry and Windows for installed games and
 * turning each find into a Game keyed by its lower-cased executable path. Where a source names no
 * usable executable, pick_exe searches the install folder, and launcher finds must pass
 * trustworthy before they are kept. scan merges the sources in a fixed order through GameIndex, so
 * the first source to report a file keeps its row, then adds the hand-added games, fills in covers
 * and sorts. load_cache and save_cache store that list as JSON. The naming functions at the end
 * work on finished records and share one mutex-guarded store of answers.
 */
#include "app/games.h"

#include "app/config.h"
#include "app/debloat.h"
#include "app/programs.h"
#include "app/shared.h"
#include "platform/files.h"
#include "platform/icon.h"
#include "platform/registry.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace zelto {

using platform::RegHive;

// Compared as case-insensitive prefixes of a file name, so "setup" rejects Setup_x64.exe while
// "launcher" rejects Launcher.exe but not GameLauncher.exe. A new entry must therefore not be the
// beginning of a real game's file name.
const QStringList NOT_A_GAME{"unins",           "uninstall",    "setup",         "launcher",
                             "crashreport",     "crashhandler", "epicwebhelper", "unrealcefsubprocess",
                             "uninstallhelper", "eac",          "easyanticheat", "battleye",
                             "be_service",      "vc_redist",    "dxsetup",       "dotnet",
                             "directx",         "touchup",      "helper",        "handler",
                             "report"};
// Catches anti-cheat starters that begin with the game's own name, which the prefix list cannot
// see: Game_BE.exe and Game_EAC.exe match, Game_Beta.exe does not, because the suffix has to stand
// right before ".exe".
const QRegularExpression ANTICHEAT_SUFFIX(R"(_(eac|be)\.exe$)", QRegularExpression::CaseInsensitiveOption);
// Whole folder names, compared without case: "Engine" is skipped, "EngineData" is not. The test
// applies to sub-folders met on the walk, never to the root a caller passes in.
const QStringList SKIP_DIRS{"engine", "_commonredist", "redist", "directx", "support", "extras"};

// Errors are silenced, so a package that cannot be read is passed over rather than ending the
// list. Nothing is printed when no package matches, which from_xbox reads as no rows. Passing the
// array with -InputObject keeps a single package inside a JSON array; the property names name,
// full and path are the keys from_xbox looks up.
const QString STORE_GAMES_SCRIPT = QStringLiteral(
    "$ErrorActionPreference='SilentlyContinue';$r=@();"
    "Get-AppxPackage | Where-Object { -not $_.IsFramework -and $_.InstallLocation } | ForEach-Object { "
    "$m=Join-Path $_.InstallLocation 'AppxManifest.xml'; if (Test-Path -LiteralPath $m) { "
    "$t=Get-Content -LiteralPath $m -Raw; "
    "if ($t -match 'Windows\\.(Xbox|Game)' -or $t -match 'uap:Category\\s*=\\s*\"Games' -or "
    "$t -match '<uap3:Extension[^>]*Category\\s*=\\s*\"windows\\.gameExplorer\"') { "
    "$r+=[pscustomobject]@{name=$_.Name;full=$_.PackageFullName;path=$_.InstallLocation} } } };"
    "if ($r.Count) { ConvertTo-Json -InputObject $r -Compress }");

namespace {

// Keys that Game::from_json insists on. The other four of GAME_FIELDS (root, app_id, cover, added)
// may be absent and then become empty text or false.
const QStringList REQUIRED{"key", "name", "exe", "exe_name", "source"};

const QRegularExpression
    RIOT("valorant|league of legends|leagueclient|league_of_legends|riot games|riot client",
         QRegularExpression::CaseInsensitiveOption);
// Tested before the well-known names, on the title and file name but not the folder. "Rust
// Dedicated Server" would otherwise take the place of Rust, while a game that merely sits in a
// folder called "Server" is unaffected.
const QRegularExpression NOT_POPULAR("studio|server|editor|benchmark|dedicated",
                                     QRegularExpression::CaseInsensitiveOption);

// The root counts as level 0 and files on level 4 are still looked at. An executable in
// root\Game\Binaries\Win64 lies on level 3 and is within reach.
constexpr int PICK_DEPTH = 4;
constexpr int STORE_TIMEOUT_MS = 90000;

// The uninstall keys Blizzard's and EA's installers write their games under.
struct UninstallKey {
    RegHive hive;
    const char* path;
};
// The second path is where 64-bit Windows redirects the entries of 32-bit installers; the third
// holds installs made for one user. A game listed under two of them is returned twice and becomes
// one row in scan.
const UninstallKey UNINSTALL[] = {
    {RegHive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegHive::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// Order is preference: upright library pictures come before the wide header images. steam_cover
// uses the same names twice, bare inside an app's own folder and with the app id in front in the
// shared cache folder.
const QStringList STEAM_ART{"library_600x900.jpg", "library_600x900_2x.jpg", "library_capsule.jpg",
                            "header.jpg", "capsule_616x353.jpg"};

// The name is both the text shown and the key under which curate keeps one holder per well-known
// game, so two rows must not share a name.
struct Popular {
    QString name;
    QRegularExpression pattern;
};

// Well-known games in display order, each found anywhere in a game's name, file name and folder.
const QList<Popular>& POPULAR() {
    // Built once, on first use, so the patterns are compiled a single time; C++ makes that
    // initialisation thread-safe. Row order matters twice: match_popular returns the first row
    // that matches, and curate lists the popular games in this order.
    static const QList<Popular> rows = [] {
        // Short words carry word boundaries because the text also holds folder names: "rust"
        // between boundaries does not match "Trust", and the EA SPORTS FC row takes "FC 24" to "FC
        // 29" but not "FC 240". Matching ignores case, so the patterns are written in lower case.
        const QList<std::pair<QString, QString>> table{
            {"Fortnite", "fortnite"},
            {"Counter-Strike 2", R"(counter-strike|\bcs2(\.exe)?\b)"},
            {"VALORANT", "valorant"},
            {"Apex Legends", "apex legends|r5apex"},
            {"Call of Duty", R"(call of duty|\bcod(\.exe)?\b|modernwarfare|blackops|warzone)"},
            {"Rainbow Six Siege", "rainbow ?six|rainbowsix"},
            {"Overwatch 2", "overwatch"},
            {"League of Legends", "league of legends|leagueclient|league_of_legends"},
            {"Rocket League", "rocket ?league"},
            {"Marvel Rivals", "marvel ?rivals"},
            {"Roblox", "robloxplayer"},
            {"Minecraft", "minecraft"},
            {"PUBG: Battlegrounds", "pubg|tslgame"},
            {"Grand Theft Auto V", R"(gta ?v\b|gta5|grand theft auto)"},
            {"Dota 2", "dota ?2"},
            {"Deadlock", "deadlock"},
            {"THE FINALS", "the finals"},
            {"Escape from Tarkov", "tarkov"},
            {"Battlefield", R"(battlefield|bf2042|\bbf6\b)"},
            {"EA SPORTS FC", R"(ea sports fc|\bfc ?2[4-9]\b)"},
            {"Rust", R"(\brust(client)?\b)"},
            {"Dead by Daylight", "dead by daylight|deadbydaylight"},
            {"Destiny 2", "destiny ?2"},
            {"Warframe", "warframe"},
            {"ARC Raiders", "arc ?raiders"},
            {"Delta Force", "delta ?force"},
            {"Halo Infinite", "halo ?infinite"},
            {"Team Fortress 2", R"(team fortress|\btf_win64\b)"},
        };
        QList<Popular> out;
        for (const auto& [name, pattern] : table)
            out.append({name, QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption)});
        return out;
    }();
    return rows;
}

// Which source wins when one well-known game was found more than once (lower is better).
int source_rank(const QString& source) {
    static const QHash<QString, int> ranks{{"riot", 0}, {"steam", 1}, {"epic", 2},   {"battlenet", 3},
                                           {"ea", 4},   {"xbox", 5},  {"manual", 6}, {"windows", 7}};
    // A source without a rank gets 9 and loses to each listed one. Hand-added games rank behind
    // the launchers, so for a well-known game the launcher's copy is the one shown.
    return ranks.value(source, 9);
}

bool not_a_game(const QString& file) {
    for (const QString& prefix : NOT_A_GAME)
        if (file.startsWith(prefix, Qt::CaseInsensitive)) return true;
    return false;
}

bool acceptable_exe(const QString& file) {
    if (!file.endsWith(".exe", Qt::CaseInsensitive)) return false;
    return !not_a_game(file) && !ANTICHEAT_SUFFIX.match(file).hasMatch();
}

// A file name without its extension.
QString stem(const QString& file) {
    const qsizetype dot = file.lastIndexOf('.');
    // A dot in first place does not count as the start of an extension, so ".exe" stays whole
    // instead of becoming an empty name. Only the last extension goes: "game.v2.exe" gives
    // "game.v2".
    return dot > 0 ? file.left(dot) : file;
}

bool is_file(const QString& path) {
    return !path.isEmpty() && exists(path) && !is_dir(path);
}

// Walks a folder top-down (its files, then each sub-folder) up to PICK_DEPTH levels below it.
// Returns true once a preferred or shipping executable is found (in found); otherwise found keeps
// the first acceptable executable met.
bool walk_for_exe(const QString& dir, int depth, const QStringList& prefer, QString& found) {
    const QStringList names = list_dir(dir);
    // Folders are set aside until all files of this level have been seen. The fallback in found
    // therefore comes from a level above any sub-folder's files whenever this level has an
    // acceptable executable.
    QStringList folders;
    for (const QString& n : names) {
        const QString full = path_join(dir, n);
        if (is_dir(full)) {
            folders << n;
            continue;
        }
        if (!acceptable_exe(n)) continue;
        // Unreal Engine names a game's real executable this way, often deep below a small starter
        // at the root. With root\Game.exe and root\Game\Binaries\Win64\Game-Win64-Shipping.exe,
        // the second one wins even though the first is met earlier.
        bool preferred = n.endsWith("-win64-shipping.exe", Qt::CaseInsensitive);
        for (const QString& p : prefer)
            preferred = preferred || n.compare(p, Qt::CaseInsensitive) == 0;
        if (preferred) {
            found = full;
            return true;
        }
        // Only the first acceptable file is remembered, and the walk goes on, since a preferred
        // one may still turn up further down and overwrite it.
        if (found.isEmpty()) found = full;
    }
    if (depth >= PICK_DEPTH) return false;
    for (const QString& f : folders) {
        if (SKIP_DIRS.contains(f, Qt::CaseInsensitive)) continue;
        if (walk_for_exe(path_join(dir, f), depth + 1, prefer, found)) return true;
    }
    return false;
}

// Underscores become spaces and each word gets one capital: "legends_of_runeterra" gives "Legends
// Of Runeterra". Two separators in a row produce an empty word, which is left alone and comes back
// as a second space.
QString title_case(const QString& folder) {
    QStringList words = QString(folder).replace('_', ' ').split(' ');
    for (QString& w : words)
        if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(' ');
}

// The install folder a product settings file names, without quotes; empty when it names none.
QString install_path(const QString& yaml) {
    // Only blanks and tabs are skipped after the colon, not line breaks, so an empty value stays
    // empty instead of picking up the next line. A line holding "C:/Riot Games/VALORANT/live" in
    // quotes ends as C:\Riot Games\VALORANT\live.
    static const QRegularExpression key(R"(product_install_full_path:[ \t]*([^\r\n]*))");
    auto m = key.match(yaml);
    if (!m.hasMatch()) return QString();
    const QString value = trim_quotes(m.captured(1).trimmed());
    if (!is_absolute_path(value)) return QString();
    // Riot writes forward slashes; the library speaks backslashes so keys match other sources.
    return normal_path(value);
}

// A missing value and a value of another type, such as a number, both read as empty text, so
// callers need a single test for "nothing usable here".
QString text_of(const std::optional<platform::RegValue>& v) {
    if (!v) return {};
    if (v->type != platform::RegType::String && v->type != platform::RegType::ExpandString) return {};
    return QString::fromStdString(v->text);
}

QString reg_text(RegHive hive, const QString& key, const char* name) {
    return text_of(platform::reg_read(hive, key.toStdString(), name));
}

// A Steam install folder name as a manifest gives it: one folder name, nothing that climbs out.
bool plain_folder_name(const QString& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('\\') && !name.contains('/') &&
           !name.contains(':');
}

// An executable's file name as the library keeps it: a bare name ending in ".exe".
bool bare_exe_name(const QString& name) {
    return name.size() > 4 && name.endsWith(".exe", Qt::CaseInsensitive) && !name.contains('\\') &&
           !name.contains('/') && !name.contains(':') && name != ".exe";
}

// Whether a game from a launcher's data may go into the library: its executable lies inside its
// folder once links are resolved, is not a program of Windows itself and is not one of the
// processes Zelto never touches.
bool trustworthy(const Game& g) {
    if (!bare_exe_name(g.exe_name) || !is_absolute_path(g.exe) || !is_absolute_path(g.root)) return false;
    if (!path_within(g.exe, g.root)) return false;
    // Lying inside its own root is not enough, because the root comes from the same launcher data:
    // a record that names a folder below Windows as its root would pass the test above.
    if (path_within(g.exe, windows_dir())) return false;
    return !never_touch(base_name(g.exe_name));
}

// The key and file name are derived from exe at this point, so the path must already be in its
// final form. Changing g.exe afterwards would leave both pointing at the old path.
Game make_game(const QString& exe, const QString& name, const QString& source, const QString& root,
               const QString& app_id = {}, const QString& cover = {}) {
    Game g;
    // Windows paths ignore case, so C:\Games\A.exe and c:\games\a.exe have to give one key.
    g.key = exe.toLower();
    g.name = name;
    g.exe = exe;
    g.exe_name = path_name(exe);
    g.source = source;
    g.root = root;
    g.app_id = app_id;
    g.cover = cover;
    return g;
}

void take(QList<Game>& out, const Game& g) {
    if (trustworthy(g)) out << g;
}

// Hand-added rows: JSON objects of Game, turned into records; anything else is passed over.
QList<Game> manual_rows(const QJsonArray& rows) {
    // These rows meet may_boost instead of trustworthy: their executable need not lie inside root,
    // and a row with an empty path can stay.
    QList<Game> out;
    for (const QJsonValue& v : rows) {
        if (!v.isObject()) continue;
        auto g = Game::from_json(v.toObject());
        // Programs of Windows itself and the never-touch processes stay out of Live Boost's
        // reach even when added by hand.
        if (!g || !may_boost(*g)) continue;
        out << *g;
    }
    return out;
}

} // namespace

const QStringList& GAME_FIELDS() {
    // This list is the set of keys from_json accepts as well as the key order save_cache writes. A
    // field added to to_json but not here would make from_json reject every row that carries it.
    static const QStringList fields{"key",  "name",   "exe",   "exe_name", "source",
                                    "root", "app_id", "cover", "added"};
    return fields;
}

QString Game::label() const {
    return name.isEmpty() ? exe_name : name;
}

QJsonObject Game::to_json() const {
    return QJsonObject{{"key", key},           {"name", name},     {"exe", exe},
                       {"exe_name", exe_name}, {"source", source}, {"root", root},
                       {"app_id", app_id},     {"cover", cover},   {"added", added}};
}

std::optional<Game> Game::from_json(const QJsonObject& row) {
    // One unknown key or one value of the wrong type rejects the whole row rather than the single
    // field, so a record is never half filled from data of another shape.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!GAME_FIELDS().contains(it.key())) return std::nullopt;
        // "added" has to be a boolean and each of the other fields a string; a number or null in
        // any of them ends the row.
        if (it.key() == "added" ? !it.value().isBool() : !it.value().isString()) return std::nullopt;
    }
    for (const QString& k : REQUIRED)
        if (!row.contains(k)) return std::nullopt;
    Game g;
    g.key = row.value("key").toString();
    g.name = row.value("name").toString();
    g.exe = row.value("exe").toString();
    g.exe_name = row.value("exe_name").toString();
    g.source = row.value("source").toString();
    g.root = row.value("root").toString();
    g.app_id = row.value("app_id").toString();
    g.cover = row.value("cover").toString();
    g.added = row.value("added").toBool(false);
    return g;
}

// Works on the text alone and never touches the disk, so links are not resolved and the path need
// not exist. C:/a/./b/../c becomes C:\a\c.
QString normal_path(const QString& path) {
    QString p = QString(path).replace('/', '\\');
    // The prefix has to come off before the split, which drops empty parts: the two leading
    // backslashes of a network path would otherwise vanish and leave a relative path.
    const bool unc = p.startsWith("\\\\");
    QString prefix;
    if (unc) {
        prefix = "\\\\";
        p = p.mid(2);
    } else if (p.size() >= 2 && p[1] == ':') {
        prefix = p.left(2);
        p = p.mid(2);
        // A drive without a separator stays relative to that drive's current folder: "C:game"
        // keeps the prefix "C:" and does not turn into "C:\game".
        if (p.startsWith('\\')) prefix += '\\';
    } else if (p.startsWith('\\')) {
        prefix = "\\";
    }
    QStringList parts;
    for (const QString& part : p.split('\\', Qt::SkipEmptyParts)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." removes the part before it, at a root it has nothing to remove and is
            // dropped, and in a relative path it is kept. So C:\a\..\..\b gives C:\b, while
            // a\..\..\b gives ..\b.
            if (!parts.isEmpty() && parts.last() != "..")
                parts.removeLast();
            else if (!prefix.endsWith('\\'))
                parts << part;
            continue;
        }
        parts << part;
    }
    const QString out = prefix + parts.join('\\');
    // An empty path comes back as ".", so a caller that needs to notice missing input has to test
    // the text before it is normalised.
    return out.isEmpty() ? QStringLiteral(".") : out;
}

QString CACHE() {
    return path_join(DIR(), "games.json");
}

QString COVERS() {
    return path_join(DIR_PATH(), "covers");
}

QString pick_exe(const QString& root, const QStringList& prefer) {
    QString found;
    // The return value can be ignored: it only tells the recursion to stop early, and found holds
    // the fallback even when the walk ends with false. It stays empty when no acceptable
    // executable exists.
    if (!root.isEmpty()) walk_for_exe(root, 0, prefer, found);
    return found;
}

// ---- Steam --------------------------------------------------------------------------------------

QString steam_root() {
    // The current user's key comes first, then the two machine-wide ones, each tried with both
    // value names. A path whose folder is gone is passed over, so a stale entry does not hide a
    // working one further down.
    const std::pair<RegHive, QString> keys[] = {
        {RegHive::CurrentUser, "SOFTWARE\\Valve\\Steam"},
        {RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam"},
        {RegHive::LocalMachine, "SOFTWARE\\Valve\\Steam"}};
    for (const auto& [hive, key] : keys)
        for (const char* name : {"SteamPath", "InstallPath"}) {
            const QString v = reg_text(hive, key, name);
            if (!is_absolute_path(v)) continue;
            const QString p = normal_path(v);
            if (is_dir(p)) return p;
        }
    return {};
}

QStringList steam_libraries(const QString& root) {
    QStringList out;
    if (!root.isEmpty()) out << root;
    const auto bytes = read_bytes(path_join(root, "steamapps", "libraryfolders.vdf"));
    if (!bytes) return out;
    static const QRegularExpression PATH(R"re("path"\s+"([^"]*)")re");
    const QString text = QString::fromUtf8(*bytes);
    for (auto it = PATH.globalMatch(text); it.hasNext();) {
        // The file escapes backslashes, so D:\\SteamLibrary in its text means D:\SteamLibrary. The
        // duplicate test below compares exact text; a library spelled in another case is read
        // twice, and scan folds its games together by key.
        const QString p = it.next().captured(1).replace("\\\\", "\\");
        if (is_absolute_path(p) && is_dir(p) && !out.contains(p)) out << p;
    }
    return out;
}

QString acf_value(const QString& text, const QString& key) {
    // The key is matched with its quotes, so "name" does not hit a longer key that contains it,
    // and the first occurrence in the text wins. A missing key and an empty value both give empty
    // text.
    const QRegularExpression re('"' + QRegularExpression::escape(key) + R"re("\s+"([^"]*)")re");
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString steam_cover(const QString& root, const QString& app_id) {
    // An app id is a number; anything else would name a folder outside the art cache.
    static const QRegularExpression DIGITS("^[0-9]+$");
    if (root.isEmpty() || !DIGITS.match(app_id).hasMatch()) return {};
    const QString cache = path_join(root, "appcache", "librarycache");
    const QString own = path_join(cache, app_id);
    // Two cache layouts are tried: a folder named after the app id, then files in the cache folder
    // itself such as <id>_header.jpg.
    if (is_dir(own)) {
        for (const QString& name : STEAM_ART)
            if (is_file(path_join(own, name))) return path_join(own, name);
        QString best;
        // Below any real size, so even an empty file can become the first candidate. Files of
        // equal size leave the earlier one in place.
        qint64 best_size = -1;
        for (const QString& name : list_dir(own)) {
            if (!name.endsWith(".jpg", Qt::CaseInsensitive)) continue;
            const QString p = path_join(own, name);
            if (!is_file(p)) continue;
            const qint64 size = QFileInfo(host_path(p)).size();
            if (size > best_size) {
                best = p;
                best_size = size;
            }
        }
        if (!best.isEmpty()) return best;
    }
    for (const QString& name : STEAM_ART) {
        const QString p = path_join(cache, app_id + "_" + name);
        if (is_file(p)) return p;
    }
    return {};
}

QList<Game> from_steam() {
    QList<Game> out;
    const QString root = steam_root();
    if (root.isEmpty()) return out;
    static const QRegularExpression MANIFEST("^appmanifest_.*\\.acf$",
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QString& library : steam_libraries(root)) {
        const QString apps = path_join(library, "steamapps");
        for (const QString& file : list_dir(apps)) {
            if (!MANIFEST.match(file).hasMatch()) continue;
            const auto bytes = read_bytes(path_join(apps, file));
            if (!bytes) continue;
            const QString text = QString::fromUtf8(*bytes);
            const QString app_id = acf_value(text, "appid");
            const QString name = acf_value(text, "name");
            const QString installdir = acf_value(text, "installdir");
            // The name is joined to the library path next, and "..", a separator or a drive colon
            // would lead the search out of steamapps\common.
            if (!plain_folder_name(installdir)) continue;
            const QString folder = path_join(apps, "common", installdir);
            // A manifest alone does not prove an installed game; without its folder there is
            // nothing to search.
            if (!is_dir(folder)) continue;
            const QString exe = pick_exe(folder);
            if (exe.isEmpty()) continue;
            // Covers come from the main Steam folder's cache, whichever library holds the game,
            // hence root here and not library.
            take(out, make_game(exe, name.isEmpty() ? installdir : name, "steam", folder, app_id,
                                steam_cover(root, app_id)));
        }
    }
    return out;
}

// ---- Epic ---------------------------------------------------------------------------------------

QList<Game> from_epic() {
    QList<Game> out;
    const QString dir = path_join(program_data_dir(), "Epic", "EpicGamesLauncher", "Data", "Manifests");
    for (const QString& file : list_dir(dir)) {
        if (!file.endsWith(".item", Qt::CaseInsensitive)) continue;
        auto bytes = read_bytes(path_join(dir, file));
        if (!bytes) continue;
        if (bytes->startsWith("\xEF\xBB\xBF")) bytes->remove(0, 3);
        // The round trip through QString replaces bytes that are not valid UTF-8. Qt's JSON parser
        // would refuse the whole document because of one such byte, and the game would be lost.
        const QJsonDocument doc = QJsonDocument::fromJson(QString::fromUtf8(*bytes).toUtf8());
        if (!doc.isObject()) continue;
        const QJsonObject m = doc.object();
        const QString location = m.value("InstallLocation").toString();
        if (!is_absolute_path(location)) continue;
        const QString root = normal_path(location);
        if (!is_dir(root)) continue;
        const QString launch = m.value("LaunchExecutable").toString();
        QString exe;
        if (!launch.isEmpty()) {
            exe = path_join(root, QString(launch).replace('/', '\\'));
            // A bootstrapper only starts the real game, so the search gets the first say. It stays
            // as the answer when the search finds nothing, and the test after this block replaces
            // it if the file does not exist.
            if (path_name(exe).contains("bootstrapper", Qt::CaseInsensitive)) {
                const QString picked = pick_exe(root);
                if (!picked.isEmpty()) exe = picked;
            }
        }
        if (!is_file(exe)) exe = pick_exe(root);
        if (exe.isEmpty()) continue;
        const QString name = m.value("DisplayName").toString();
        take(out, make_game(exe, name.isEmpty() ? path_name(root) : name, "epic", root,
                            json_text(m.value("AppName"))));
    }
    return out;
}

// ---- Riot ---------------------------------------------------------------------------------------

QList<Game> from_riot() {
    QList<Game> out;
    const QString meta = path_join(program_data_dir(), "Riot Games", "Metadata");
    for (const QString& folder_name : list_dir(meta)) {
        const QString folder = path_join(meta, folder_name);
        if (!is_dir(folder)) continue;
        // The Riot Client names its folders product.patchline ("valorant.live").
        const QString product = folder_name.section('.', 0, 0);
        for (const QString& file : list_dir(folder)) {
            if (!file.endsWith(".product_settings.yaml", Qt::CaseInsensitive)) continue;
            const auto bytes = read_bytes(path_join(folder, file));
            if (!bytes) continue;
            const QString root = install_path(QString::fromUtf8(*bytes));
            if (root.isEmpty() || !is_dir(root)) continue;
            QStringList prefer;
            QString name;
            // These two products have a known main executable; without the hint the first
            // acceptable file in the folder could be taken instead. The comparison is
            // case-sensitive, and any other product gets a title made from its folder name.
            if (product == "valorant") {
                prefer << "VALORANT-Win64-Shipping.exe";
                name = "VALORANT";
            } else if (product == "league_of_legends") {
                prefer << "LeagueClient.exe";
                name = "League of Legends";
            } else {
                name = title_case(product);
            }
            const QString exe = pick_exe(root, prefer);
            if (exe.isEmpty()) continue;
            take(out, make_game(exe, name, "riot", root));
        }
    }
    return out;
}

// ---- uninstall entries: Blizzard and EA ---------------------------------------------------------

QList<UninstallEntry> uninstall_entries() {
    // Entries are returned unfiltered and a value that is missing is empty text, so the caller has
    // to check publisher, name and location itself.
    QList<UninstallEntry> out;
    for (const UninstallKey& k : UNINSTALL) {
        if (!platform::reg_key_exists(k.hive, k.path)) continue;
        for (const std::string& sub : platform::reg_subkeys(k.hive, k.path)) {
            const QString key = QString::fromLatin1(k.path) + '\\' + QString::fromStdString(sub);
            out.append({reg_text(k.hive, key, "DisplayName"), reg_text(k.hive, key, "Publisher"),
                        reg_text(k.hive, key, "InstallLocation"), reg_text(k.hive, key, "DisplayIcon")});
        }
    }
    return out;
}

QList<Game> from_publisher(const QRegularExpression& match, const QString& source, const QStringList& skip) {
    QList<Game> out;
    for (const UninstallEntry& e : uninstall_entries()) {
        if (!match.match(e.publisher).hasMatch() || e.name.isEmpty() || !is_absolute_path(e.location))
            continue;
        const QString root = normal_path(e.location);
        if (!is_dir(root)) continue;
        const bool skipped = std::any_of(skip.begin(), skip.end(), [&](const QString& s) {
            return e.name.contains(s, Qt::CaseInsensitive);
        });
        if (skipped) continue;
        // The icon text can carry a resource index after a comma. "C:\Games\X\X.exe",0 first loses
        // the ",0" and then its quotes; in the other order the closing quote would not be at the
        // end.
        QString exe = trim_quotes(e.icon.section(',', 0, 0).trimmed());
        // The entry's icon names the game only when it is an executable inside the game's folder
        // (a launcher's icon elsewhere is no game of this entry).
        if (!(exe.endsWith(".exe", Qt::CaseInsensitive) && is_absolute_path(exe) && is_file(exe) &&
              !not_a_game(path_name(exe)) && path_within(exe, root)))
            exe = pick_exe(root);
        if (exe.isEmpty()) continue;
        take(out, make_game(exe, e.name, source, root));
    }
    return out;
}

QList<Game> from_battlenet() {
    return from_publisher(QRegularExpression("Blizzard"), "battlenet", {"Battle.net"});
}

QList<Game> from_ea() {
    // The word boundaries and the case-sensitive match keep the two letters from hitting inside
    // other words: "EA Swiss Sarl" matches, "EASY Software" and "Sea Games" do not.
    return from_publisher(QRegularExpression(R"(Electronic Arts|\bEA\b)"), "ea",
                          {"EA app", "EA Desktop", "Origin"});
}

// ---- Xbox ---------------------------------------------------------------------------------------

QList<Game> from_xbox() {
    QList<Game> out;
    // Executables accepted from the XboxGames folders, in lower case. The Store query afterwards
    // can report the same installs, and the folder pass wins because its row is already in the
    // list.
    QSet<QString> seen;
    for (const char* drive : {"C:", "D:", "E:", "F:"}) {
        const QString games = path_join(QString::fromLatin1(drive) + '\\', "XboxGames");
        if (!is_dir(games)) continue;
        for (const QString& entry : list_dir(games)) {
            const QString folder = path_join(games, entry);
            const QString content = path_join(folder, "Content");
            if (!is_dir(content)) continue;
            const QString exe = pick_exe(content);
            if (exe.isEmpty()) continue;
            // trustworthy is called directly instead of through take, because the path may enter
            // seen only when the game was really added.
            const Game g = make_game(exe, entry, "xbox", folder);
            if (!trustworthy(g)) continue;
            out << g;
            seen.insert(exe.toLower());
        }
    }
    PsRun store;
    store.script = STORE_GAMES_SCRIPT;
    store.bypass = true;
    store.timeout_ms = STORE_TIMEOUT_MS;
    const ToolResult run = run_powershell(store);
    // A failed query costs only the Store packages; the games found in the folders are still
    // returned.
    if (!run.ok()) return out;
    const QString text = QString::fromUtf8(run.out);
    QJsonArray rows;
    if (!text.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed().toUtf8());
        if (doc.isArray())
            rows = doc.array();
        else if (doc.isObject())
            rows.append(doc.object());
    }
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        const QString path = normal_path(row.value("path").toString());
        // The test uses the raw text because normal_path turns an empty path into ".".
        if (!is_absolute_path(row.value("path").toString()) || !is_dir(path)) continue;
        const QString exe = pick_exe(path);
        if (exe.isEmpty() || seen.contains(exe.toLower())) continue;
        const QString package = row.value("name").toString();
        // Package names put the publisher first, so "Publisher.SomeGame" is shown as "SomeGame".
        // If nothing follows the last dot, the full package name is used.
        QString name = package.section('.', -1);
        if (name.isEmpty()) name = package;
        take(out, make_game(exe, name, "xbox", path, row.value("full").toString()));
    }
    return out;
}

// ---- Windows' own records -----------------------------------------------------------------------

QList<Game> from_windows() {
    QList<Game> out;
    const std::string key = "System\\GameConfigStore\\Children";
    if (!platform::reg_key_exists(RegHive::CurrentUser, key)) return out;
    for (const std::string& sub : platform::reg_subkeys(RegHive::CurrentUser, key)) {
        const QString child = QString::fromStdString(key + "\\" + sub);
        const QString exe = reg_text(RegHive::CurrentUser, child, "MatchedExeFullPath");
        if (!is_absolute_path(exe) || !is_file(exe)) continue;
        const QString file = path_name(exe);
        if (not_a_game(file) || ANTICHEAT_SUFFIX.match(file).hasMatch()) continue;
        QString name = reg_text(RegHive::CurrentUser, child, "TitleName");
        if (name.isEmpty()) name = stem(file);
        // The record gives no install folder, so the executable's own folder serves as root.
        take(out, make_game(exe, name, "windows", path_parent(exe)));
    }
    return out;
}

// ---- pictures -----------------------------------------------------------------------------------

QString icon_file(const QString& exe, int size) {
    if (exe.isEmpty() || !is_file(exe) || size <= 0) return {};
    const auto modified = modified_time(exe);
    if (!modified) return {};
    if (!make_dirs(COVERS())) return {};
    const qint64 seconds = qRound64(static_cast<double>(modified->toMSecsSinceEpoch()) / 1000.0);
    // The cache name depends on path, time of change in seconds and size, so an updated executable
    // or another size gets a new picture, while an unchanged one is found again without extracting
    // its icon.
    const QString stamp = exe.toLower() + '|' + QString::number(seconds) + '|' + QString::number(size);
    const QString name =
        QString::fromLatin1(
            QCryptographicHash::hash(stamp.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)) +
        ".png";
    const QString path = path_join(COVERS(), name);
    if (exists(path)) return path;
    const auto icon = platform::exe_icon(exe.toStdString(), size);
    if (!icon) return {};
    QImage image;
    if (!icon->pixels.empty()) {
        // QImage reads width times height pixels straight from the buffer without knowing its
        // length; a mismatch would make it read past the end.
        if (icon->width <= 0 || icon->height <= 0 ||
            icon->pixels.size() != static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height))
            return {};
        // An image built on foreign memory only borrows it; the copy gives it pixels of its own.
        image = QImage(reinterpret_cast<const uchar*>(icon->pixels.data()), icon->width, icon->height,
                       QImage::Format_ARGB32)
                    .copy();
    } else {
        image.loadFromData(QByteArray::fromStdString(icon->encoded));
        // Only the encoded form is scaled, and its proportions are kept: a 256 by 128 picture
        // asked for at 64 becomes 64 by 32, not a square.
        if (!image.isNull() && image.size() != QSize(size, size))
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (image.isNull()) return {};
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    // The path is returned only after the picture has been written, so a caller never stores a
    // cover that failed to save.
    return write_bytes(path, png, true) ? path : QString();
}

// ---- the library --------------------------------------------------------------------------------

namespace {

// The library's index of games by identity: the key, and the executable file itself, so one game
// reached through two paths (one disk under two drive letters, a folder mounted as a drive) is
// one row.
class GameIndex {
public:
    // The key is tried first because it is a plain hash lookup; the file's identity needs the file
    // system and then a walk over all known files. The result is the game's position in the list
    // being built.
    std::optional<qsizetype> find(const Game& g) const {
        if (auto it = m_keys.find(g.key); it != m_keys.end()) return *it;
        if (const auto id = identity(g)) {
            for (const auto& [known, at] : m_files)
                if (known == *id) return at;
        }
        return std::nullopt;
    }
    // Call it only after find gave nothing, with the position the game is about to take. A game
    // whose file cannot be identified is still known by its key.
    void add(const Game& g, qsizetype at) {
        m_keys.insert(g.key, at);
        if (const auto id = identity(g)) m_files.emplace_back(*id, at);
    }

private:
    static std::optional<platform::FileIdentity> identity(const Game& g) {
        if (!is_absolute_path(g.exe)) return std::nullopt;
        return platform::file_identity(g.exe.toStdString());
    }
    QHash<QString, qsizetype> m_keys;
    std::vector<std::pair<platform::FileIdentity, qsizetype>> m_files;
};

} // namespace

QList<Game> scan(const QJsonArray& manual) {
    QList<Game> result;
    GameIndex index;
    // The order decides who keeps a game reported twice. Windows' own records come last, so they
    // add only what no launcher has named, and a launcher's title, app id and cover survive.
    const std::function<QList<Game>()> sources[] = {from_steam, from_epic, from_riot,   from_battlenet,
                                                    from_ea,    from_xbox, from_windows};
    for (const auto& source : sources) {
        QList<Game> found;
        try {
            found = source();
        } catch (...) { // a source that fails loses its games for this scan, nothing more
            continue;
        }
        for (const Game& g : found) {
            if (index.find(g)) continue;
            index.add(g, result.size());
            result << g;
        }
    }
    for (const Game& g : manual_rows(manual)) {
        if (const auto at = index.find(g)) {
            // A hand-added game that a launcher also reports stays one row with the launcher's
            // data; only the flag is carried over.
            result[*at].added = true;
            continue;
        }
        index.add(g, result.size());
        result << g;
    }
    // Covers wait until duplicates are gone, so no icon is extracted for a row that would be
    // dropped. A cover path whose file has vanished is replaced too.
    for (Game& g : result)
        if (g.cover.isEmpty() || !is_file(g.cover)) g.cover = icon_file(g.exe);
    // Sorting moves the rows, which makes every position held by index wrong, so it has to come
    // after the last lookup. Hand-added games lead, then titles in alphabetical order without
    // case.
    std::stable_sort(result.begin(), result.end(), [](const Game& a, const Game& b) {
        if (a.added != b.added) return a.added;
        return a.label().compare(b.label(), Qt::CaseInsensitive) < 0;
    });
    return result;
}

QList<Game> scan(const QList<Game>& manual) {
    // Going through JSON puts these records under the same checks as rows read from a file, so
    // both overloads accept and reject alike.
    QJsonArray rows;
    for (const Game& g : manual)
        rows.append(g.to_json());
    return scan(rows);
}

QList<Game> load_cache() {
    auto doc = read_json(CACHE(), true);
    if (!doc || !doc->isObject()) return {};
    QList<Game> out;
    for (const QJsonValue& v : doc->toObject().value("games").toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject row = v.toObject();
        // from_json asks only that the key be present, so an empty file name has to be caught
        // here. A bad row is skipped by itself and the rest of the cache still loads.
        if (row.value("exe_name").toString().isEmpty()) continue;
        if (auto g = Game::from_json(row)) out << *g;
    }
    return out;
}

bool save_cache(const QList<Game>& games) {
    QJsonArray rows;
    for (const Game& g : games)
        rows.append(g.to_json());
    JsonFormat format;
    format.indent = 1;
    // QJsonObject sorts its keys alphabetically, so the order in to_json has no effect on the
    // file; this callback gives the rows under "games" the order of GAME_FIELDS.
    format.order = [](const QString& under) { return under == "games" ? GAME_FIELDS() : QStringList(); };
    return write_bytes(CACHE(), json_bytes(QJsonObject{{"games", rows}}, format), true);
}

Game manual_game(const QString& exe) {
    QString path = normal_path(exe);
    // Only a drive with a backslash or a network path counts as complete. "game.exe", "C:game.exe"
    // and "\game.exe" are all completed by QFileInfo, which happens before make_game derives the
    // key from the path.
    const bool absolute = (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.startsWith("\\\\");
    if (!absolute) path = win_path(QFileInfo(host_path(path)).absoluteFilePath());
    Game g = make_game(path, QString(), "manual", path_parent(path));
    // The title comes from the file name, which make_game has just set: My_Game.exe becomes "My
    // Game".
    g.name = stem(g.exe_name).replace('_', ' ');
    g.added = true;
    g.cover = icon_file(path);
    return g;
}

bool may_boost(const Game& game) {
    if (!bare_exe_name(game.exe_name)) return false;
    // An empty path is allowed, so a game known only by its file name can still pass; the name
    // tests around this line apply in either case.
    if (!game.exe.isEmpty() && path_within(game.exe, windows_dir())) return false;
    return !never_touch(base_name(game.exe_name));
}

// ---- names --------------------------------------------------------------------------------------

bool is_riot(const Game& game) {
    if (game.source == "riot") return true;
    // The text test finds Riot games that came from another source, such as a hand-added row or a
    // Windows record whose path runs through "Riot Games".
    return RIOT.match(game.name + ' ' + game.exe + ' ' + game.root).hasMatch();
}

namespace {

QString match_popular(const Game& game) {
    if (NOT_POPULAR.match(game.name + ' ' + game.exe_name).hasMatch()) return {};
    // The folder takes part here, so a game with a telling install folder is recognised even when
    // its title and file name say little.
    const QString text = game.name + ' ' + game.exe_name + ' ' + game.root;
    for (const Popular& row : POPULAR())
        if (row.pattern.match(text).hasMatch()) return row.name;
    return {};
}

} // namespace

QString popular_name(const Game& game) {
    // Forty patterns a game, asked for by every tile's paint and every sort of the library: each
    // answer is kept, by the three fields it depends on. The workers that scan ask too.
    static QMutex lock;
    static QHash<QString, QString> known;
    QString key = game.name;
    // The zero character keeps the fields apart: without it "ab" with "c" and "a" with "bc" would
    // share one key and one answer.
    key.append(QChar(0)).append(game.exe_name).append(QChar(0)).append(game.root);
    {
        QMutexLocker hold(&lock);
        const auto it = known.constFind(key);
        // An empty answer is kept as well, so a game that matches no pattern is not tested again
        // on each call.
        if (it != known.constEnd()) return *it;
    }
    // The matching runs without the lock, so other threads are not held up. Two threads may work
    // out the same key at once; both get the same answer and the second insert changes nothing.
    QString name = match_popular(game);
    QMutexLocker hold(&lock);
    // A bound on what is kept: far more games than any one PC holds.
    if (known.size() >= 4096) known.clear();
    known.insert(key, name);
    return name;
}

QString display_name(const Game& game) {
    QString name = popular_name(game);
    if (!name.isEmpty()) return name;
    name = game.label();
    // A game without a title is labelled with its file name, so "game.exe" is shown as "game".
    if (name.endsWith(".exe", Qt::CaseInsensitive)) name.chop(4);
    return name;
}

Curated curate(const QList<Game>& library) {
    QHash<QString, Game> holders; // well-known name -> the game holding it
    QList<Game> kept;
    QSet<QString> seen;
    for (const Game& g : library) {
        const QString popular = popular_name(g);
        if (!popular.isEmpty()) {
            auto it = holders.find(popular);
            if (it == holders.end())
                holders.insert(popular, g);
            else if (source_rank(g.source) < source_rank(it->source))
                *it = g;
            continue;
        }
        const QString name = display_name(g).toLower();
        // Games outside the well-known list are told apart by shown name alone, ignoring case. The
        // first one wins whatever its source, so the library's order matters here.
        if (seen.contains(name)) continue;
        seen.insert(name);
        kept << g;
    }
    Curated out;
    // Walking the table rather than the hash gives a fixed display order, since QHash has none of
    // its own.
    for (const Popular& row : POPULAR())
        if (holders.contains(row.name)) out.popular << holders.value(row.name);
    for (const Game& g : kept)
        (g.source == "manual" ? out.popular : out.other) << g;
    return out;
}

} // namespace zelto
