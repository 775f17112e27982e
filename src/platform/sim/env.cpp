// Environment and paths of the simulated PC.
#include "platform/env.h"
#include "platform/machine.h"
#include "platform/sim/store.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace zelto::platform {
namespace {

// Gives the simulated PC its environment variables and folders, and translates between Windows
// paths and the host's. Variables come from built-in defaults, changed by machine.json and then by
// what set_env stored in a map shared under this lock. Drive letters map to one-letter folders
// under the machine directory's "fs", except Z:, which stands for the host's root. Known folders
// are worked out from machine.json alone, while temp_dir goes through the variables.
std::mutex g_env_lock;
// Variables set by this process: name (upper case) -> value, nothing for unset.
std::map<std::string, std::optional<std::string>> g_overrides;

// Works byte by byte, so only single-byte letters are folded. Variable names are stored and looked
// up in this form, which makes them case-insensitive.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return upper(a) == upper(b);
}

// The environment a Windows user session on this PC has (machine.json may override any of it).
std::map<std::string, std::string> base_env() {
    auto doc = sim::read_doc("machine.json");
    std::string user = doc.value("user", std::string("Player"));
    std::string computer = doc.value("computer", std::string("ZELTO-PC"));
    std::string home = "C:\\Users\\" + user;
    std::map<std::string, std::string> e = {
        {"USERNAME", user},
        {"USERDOMAIN", computer},
        {"COMPUTERNAME", computer},
        {"USERPROFILE", home},
        {"HOMEDRIVE", "C:"},
        {"HOMEPATH", "\\Users\\" + user},
        {"APPDATA", home + "\\AppData\\Roaming"},
        {"LOCALAPPDATA", home + "\\AppData\\Local"},
        {"TEMP", home + "\\AppData\\Local\\Temp"},
        {"TMP", home + "\\AppData\\Local\\Temp"},
        {"ONEDRIVE", home + "\\OneDrive"},
        {"PROGRAMDATA", "C:\\ProgramData"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"PROGRAMFILES", "C:\\Program Files"},
        {"PROGRAMFILES(X86)", "C:\\Program Files (x86)"},
        {"PROGRAMW6432", "C:\\Program Files"},
        {"COMMONPROGRAMFILES", "C:\\Program Files\\Common Files"},
        {"COMMONPROGRAMFILES(X86)", "C:\\Program Files (x86)\\Common Files"},
        {"PUBLIC", "C:\\Users\\Public"},
        {"SYSTEMROOT", "C:\\Windows"},
        {"WINDIR", "C:\\Windows"},
        {"SYSTEMDRIVE", "C:"},
        {"OS", "Windows_NT"},
    };
    // A string adds or replaces a variable and null removes a default; values of other types are
    // passed over. Replacing USERPROFILE here does not move APPDATA or TEMP, which were already
    // built from the user name.
    if (auto it = doc.find("env"); it != doc.end() && it->is_object()) {
        for (auto& [k, v] : it->items()) {
            if (v.is_string())
                e[upper(k)] = v.get<std::string>();
            else if (v.is_null())
                e.erase(upper(k));
        }
    }
    return e;
}

// Finds name in dir ignoring case; the name as given when nothing matches.
std::string match_name(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    // An exact match goes first, because a host folder can hold both "Data" and "data".
    if (fs::exists(dir / name, ec)) return name;
    // A folder that is missing or cannot be listed sets ec and ends the loop, so a path yet to be
    // created keeps the spelling it was given.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto entry = it->path().filename().string();
        if (iequals(entry, name)) return entry;
    }
    return name;
}

std::vector<std::string> split_components(std::string_view rest) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            // Empty parts are dropped, so leading, doubled and trailing separators vanish:
            // "\Users\\Me\" gives "Users" and "Me".
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

} // namespace

std::optional<std::string> env(std::string_view name) {
    std::string key = upper(name);
    {
        std::lock_guard lk(g_env_lock);
        // An entry holding nothing is returned as it is: a variable unset by set_env must not
        // reappear from the defaults.
        if (auto it = g_overrides.find(key); it != g_overrides.end()) return it->second;
    }
    // The defaults are put together again on each lookup, after the lock was released.
    auto e = base_env();
    if (auto it = e.find(key); it != e.end()) return it->second;
    return std::nullopt;
}

// Replaces each %NAME% whose variable is set and leaves other text alone. Values are inserted as
// they are, so a %NAME% inside a value is not expanded again.
std::string expand_vars(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t a = s.find('%', i);
        if (a == std::string::npos) break;
        size_t b = s.find('%', a + 1);
        if (b == std::string::npos) break;
        out += s.substr(i, a - i);
        auto value = b > a + 1 ? env(s.substr(a + 1, b - a - 1)) : std::nullopt;
        if (value) {
            out += *value;
            i = b + 1;
        } else {
            // Copies up to but not including the second %, which may open the next name. In
            // "100%%TEMP%" the first % is kept as text and the second one starts %TEMP%.
            out += s.substr(a, b - a);
            i = b;
        }
    }
    out += s.substr(i);
    return out;
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
    std::lock_guard lk(g_env_lock);
    // Unsetting stores an empty entry instead of erasing one, since erasing would bring the
    // default back. Only this map changes, not the environ of the host process.
    g_overrides[upper(name)] = value;
}

std::string host_path(std::string_view wp) {
    if (wp.empty()) return {};
    if (wp.front() == '/') return std::string(wp); // already a host path
    bool drive = wp.size() >= 2 && std::isalpha(static_cast<unsigned char>(wp[0])) && wp[1] == ':';
    // A path without a drive only has its separators turned: "data\a.txt" becomes "data/a.txt",
    // with no case matching and no place under "fs".
    if (!drive) {
        std::string out(wp);
        std::replace(out.begin(), out.end(), '\\', '/');
        return out;
    }
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(wp[0])));
    auto parts = split_components(wp.substr(2));
    fs::path p;
    // Z: reaches the host's own files: "Z:\home\me" becomes "/home/me". Names are taken as
    // spelled, without looking for another case.
    if (letter == 'Z') {
        p = "/";
        for (auto& part : parts)
            p /= part;
        return p.string();
    }
    p = fs::path(machine_dir()) / "fs" / std::string(1, letter);
    for (auto& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            p = p.parent_path();
            continue;
        }
        p /= match_name(p, part);
    }
    return p.string();
}

// The way back from host_path: a host path below a drive folder gets that drive's letter, any
// other one becomes a Z: path. A relative path is first resolved against the current directory.
std::string win_path(std::string_view host) {
    if (host.empty()) return {};
    fs::path abs = fs::absolute(fs::path(host)).lexically_normal();
    fs::path drives = (fs::path(machine_dir()) / "fs").lexically_normal();
    auto rel = abs.lexically_relative(drives);
    std::string out;
    // The path lies on a simulated drive only if it does not climb out of "fs" and its first part
    // is a single character: "fs/c/Users" becomes "C:\Users".
    if (!rel.empty() && *rel.begin() != ".." && rel.begin()->string().size() == 1) {
        auto it = rel.begin();
        out = upper(it->string()) + ":";
        ++it;
        bool any = false;
        for (; it != rel.end(); ++it) {
            if (it->empty() || it->string() == ".") continue;
            out += "\\" + it->string();
            any = true;
        }
        // A drive's root needs its backslash, as a bare "C:" means the current folder of that
        // drive on Windows.
        if (!any) out += "\\";
        return out;
    }
    std::string s = abs.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return "Z:" + s;
}

std::string known_folder(KnownFolder folder) {
    // The simulated PC's own layout; its environment (machine.json "env", set_env) plays no part.
    auto folders = sim::machine_value("/folders", nlohmann::json::object());
    // A configured folder counts only if it is a string with text in it; otherwise the fallback is
    // used.
    auto pick = [&](const char* key, const std::string& fallback) {
        auto it = folders.is_object() ? folders.find(key) : folders.end();
        return it != folders.end() && it->is_string() && !it->get<std::string>().empty()
                   ? it->get<std::string>()
                   : fallback;
    };
    // Read ahead of the switch because system32 falls back to a folder below it: with "windows"
    // set to "D:\Win", it becomes "D:\Win\System32".
    std::string windows = pick("windows", "C:\\Windows");
    switch (folder) {
    case KnownFolder::windows:
        return windows;
    case KnownFolder::system32:
        return pick("system32", windows + "\\System32");
    case KnownFolder::program_data:
        return pick("program_data", "C:\\ProgramData");
    case KnownFolder::program_files:
        return pick("program_files", "C:\\Program Files");
    case KnownFolder::program_files_x86:
        return pick("program_files_x86", "C:\\Program Files (x86)");
    // Handled after the switch. The user's other folders call back for this one, so a configured
    // "profile" moves each of them that has no entry of its own.
    case KnownFolder::profile:
        break;
    case KnownFolder::local_app_data:
        return pick("local_app_data", known_folder(KnownFolder::profile) + "\\AppData\\Local");
    case KnownFolder::roaming_app_data:
        return pick("roaming_app_data", known_folder(KnownFolder::profile) + "\\AppData\\Roaming");
    case KnownFolder::documents:
        return pick("documents", known_folder(KnownFolder::profile) + "\\Documents");
    case KnownFolder::desktop:
        return pick("desktop", known_folder(KnownFolder::profile) + "\\Desktop");
    case KnownFolder::pictures:
        return pick("pictures", known_folder(KnownFolder::profile) + "\\Pictures");
    case KnownFolder::videos:
        return pick("videos", known_folder(KnownFolder::profile) + "\\Videos");
    case KnownFolder::music:
        return pick("music", known_folder(KnownFolder::profile) + "\\Music");
    case KnownFolder::downloads:
        return pick("downloads", known_folder(KnownFolder::profile) + "\\Downloads");
    case KnownFolder::saved_games:
        return pick("saved_games", known_folder(KnownFolder::profile) + "\\Saved Games");
    }
    if (folder == KnownFolder::profile) {
        auto user = sim::machine_value("/user", nlohmann::json("Player"));
        return pick("profile",
                    "C:\\Users\\" + (user.is_string() ? user.get<std::string>() : std::string("Player")));
    }
    return {};
}

std::string temp_dir() {
    // Follows set_env and machine.json's "env"; the fixed folder serves only when TEMP was unset.
    return env("TEMP").value_or("C:\\Windows\\Temp");
}

std::string current_exe() {
    std::error_code ec;
    // A host path, not a Windows one; empty when the link cannot be read, as the error goes to ec
    // instead of being thrown.
    return fs::read_symlink("/proc/self/exe", ec).string();
}

} // namespace zelto::platform
