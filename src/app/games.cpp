#include "app/games.h"

#include "app/config.h"
#include "app/shared.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace zelto {

namespace {

const QStringList FIELDS{"key", "name", "exe", "exe_name", "source", "root", "app_id", "cover", "added"};
const QStringList REQUIRED{"key", "name", "exe", "exe_name", "source"};

// File names never taken for a game's executable (matched at the start, any case).
const QStringList NOT_A_GAME{"unins",           "uninstall",    "setup",         "launcher",
                             "crashreport",     "crashhandler", "epicwebhelper", "unrealcefsubprocess",
                             "uninstallhelper", "eac",          "easyanticheat", "battleye",
                             "be_service",      "vc_redist",    "dxsetup",       "dotnet",
                             "directx",         "touchup",      "helper",        "handler",
                             "report"};
const QRegularExpression ANTICHEAT_SUFFIX(R"(_(eac|be)\.exe$)", QRegularExpression::CaseInsensitiveOption);
// Folders that hold engines, redistributables and tools, never the game itself.
const QStringList SKIP_DIRS{"engine", "_commonredist", "redist", "directx", "support", "extras"};
const QRegularExpression
    RIOT("valorant|league of legends|leagueclient|league_of_legends|riot games|riot client",
         QRegularExpression::CaseInsensitiveOption);

constexpr int PICK_DEPTH = 4;

const QRegularExpression NOT_POPULAR("studio|server|editor|benchmark|dedicated",
                                     QRegularExpression::CaseInsensitiveOption);

struct Popular {
    QString name;
    QRegularExpression pattern;
};

// Well-known games in display order, each found anywhere in a game's name, file name and folder.
const QList<Popular>& POPULAR() {
    static const QList<Popular> rows = [] {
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
    return ranks.value(source, 9);
}

bool acceptable_exe(const QString& file) {
    if (!file.endsWith(".exe", Qt::CaseInsensitive)) return false;
    for (const QString& prefix : NOT_A_GAME)
        if (file.startsWith(prefix, Qt::CaseInsensitive)) return false;
    return !ANTICHEAT_SUFFIX.match(file).hasMatch();
}

// Walks a folder top-down (its files, then each sub-folder) up to PICK_DEPTH levels below it.
// Returns true once a preferred or shipping executable is found (in found); otherwise found keeps
// the first acceptable executable met.
bool walk_for_exe(const QString& dir, int depth, const QStringList& prefer, QString& found) {
    const QStringList names = list_dir(dir);
    QStringList folders;
    for (const QString& n : names) {
        QString full = path_join(dir, n);
        if (is_dir(full)) {
            folders << n;
            continue;
        }
        if (!acceptable_exe(n)) continue;
        bool preferred = n.endsWith("-win64-shipping.exe", Qt::CaseInsensitive);
        for (const QString& p : prefer)
            preferred = preferred || n.compare(p, Qt::CaseInsensitive) == 0;
        if (preferred) {
            found = full;
            return true;
        }
        if (found.isEmpty()) found = full;
    }
    if (depth >= PICK_DEPTH) return false;
    for (const QString& f : folders) {
        if (SKIP_DIRS.contains(f, Qt::CaseInsensitive)) continue;
        if (walk_for_exe(path_join(dir, f), depth + 1, prefer, found)) return true;
    }
    return false;
}

QString pick_exe(const QString& root, const QStringList& prefer = {}) {
    QString found;
    walk_for_exe(root, 0, prefer, found);
    return found;
}

QString program_data() {
    QString v = env("ProgramData");
    return v.isEmpty() ? QStringLiteral("C:\\ProgramData") : v;
}

QString title_case(const QString& folder) {
    QStringList words = QString(folder).replace('_', ' ').split(' ');
    for (QString& w : words)
        if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(' ');
}

// The install folder a product settings file names, without quotes; empty when it names none.
QString install_path(const QString& yaml) {
    static const QRegularExpression key(R"(product_install_full_path:[ \t]*([^\r\n]*))");
    auto m = key.match(yaml);
    if (!m.hasMatch()) return QString();
    QString v = m.captured(1).trimmed();
    while (v.startsWith('"'))
        v.remove(0, 1);
    while (v.endsWith('"'))
        v.chop(1);
    // Riot writes forward slashes; the library speaks backslashes so keys match other sources.
    return v.replace('/', '\\');
}

} // namespace

QString Game::label() const {
    return name.isEmpty() ? exe_name : name;
}

QJsonObject Game::to_json() const {
    return QJsonObject{{"key", key},           {"name", name},     {"exe", exe},
                       {"exe_name", exe_name}, {"source", source}, {"root", root},
                       {"app_id", app_id},     {"cover", cover},   {"added", added}};
}

std::optional<Game> Game::from_json(const QJsonObject& row) {
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!FIELDS.contains(it.key())) return std::nullopt;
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

bool is_riot(const Game& game) {
    if (game.source == "riot") return true;
    return RIOT.match(game.name + ' ' + game.exe + ' ' + game.root).hasMatch();
}

QList<Game> from_riot() {
    QList<Game> out;
    const QString meta = path_join(program_data(), "Riot Games", "Metadata");
    for (const QString& product : list_dir(meta)) {
        const QString folder = path_join(meta, product);
        if (!is_dir(folder)) continue;
        for (const QString& file : list_dir(folder)) {
            if (!file.endsWith(".product_settings.yaml", Qt::CaseInsensitive)) continue;
            auto bytes = read_bytes(path_join(folder, file));
            if (!bytes) continue;
            QString root = install_path(QString::fromUtf8(*bytes));
            if (root.isEmpty() || !is_dir(root)) continue;
            QStringList prefer;
            QString name;
            if (product == "valorant") {
                prefer << "VALORANT-Win64-Shipping.exe";
                name = "VALORANT";
            } else if (product == "league_of_legends") {
                prefer << "LeagueClient.exe";
                name = "League of Legends";
            } else {
                name = title_case(product);
            }
            QString exe = pick_exe(root, prefer);
            if (exe.isEmpty()) continue;
            Game g;
            g.key = exe.toLower();
            g.name = name;
            g.exe = exe;
            g.exe_name = path_name(exe);
            g.source = "riot";
            g.root = root;
            out << g;
        }
    }
    return out;
}

QList<Game> load_cache() {
    auto doc = read_json(path_join(DIR(), "games.json"), true);
    if (!doc || !doc->isObject()) return {};
    QList<Game> out;
    for (const QJsonValue& v : doc->toObject().value("games").toArray()) {
        if (!v.isObject()) continue;
        QJsonObject row = v.toObject();
        if (row.value("exe_name").toString().isEmpty()) continue;
        if (auto g = Game::from_json(row)) out << *g;
    }
    return out;
}

QString COVERS() {
    return path_join(DIR(), "covers");
}

QString popular_name(const Game& game) {
    if (NOT_POPULAR.match(game.name + ' ' + game.exe_name).hasMatch()) return {};
    const QString text = game.name + ' ' + game.exe_name + ' ' + game.root;
    for (const Popular& row : POPULAR())
        if (row.pattern.match(text).hasMatch()) return row.name;
    return {};
}

QString display_name(const Game& game) {
    QString name = popular_name(game);
    if (!name.isEmpty()) return name;
    name = game.label();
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
        if (seen.contains(name)) continue;
        seen.insert(name);
        kept << g;
    }
    Curated out;
    for (const Popular& row : POPULAR())
        if (holders.contains(row.name)) out.popular << holders.value(row.name);
    for (const Game& g : kept)
        (g.source == "manual" ? out.popular : out.other) << g;
    return out;
}

} // namespace zelto
