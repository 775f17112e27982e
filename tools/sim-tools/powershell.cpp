// The simulated PC's Windows PowerShell. Script files are run: "-File <script>" starts the
// stand-in engine with the script's arguments, whatever the script is (the engine bridge). Of
// commands ("-Command <text>"), the newest-restore-point query answers from the restore points
// the stand-in engine keeps in restore_points.json, and the default-gateway and DNS-server queries
// from adapters.json (each adapter's "gateway" and "dns"), the adapter listing from its adapters
// ("hardware" false for a virtual one; "properties" keyword to registry value, shown under the
// names and value words a driver would use), and the security reading from machine.json
// "hardware" ("secure_boot" and "tpm", true unless false; "cfg", NOTSET unless given) and the
// registry's Memory Integrity value. Of encoded commands ("-EncodedCommand <base64 of UTF-16LE>"),
// the Store package listing answers from packages.json (a "packages" list of the listing's
// objects; entries marked "framework", "non_removable", "resource" or with "signature" "System"
// are left out as Windows leaves them out of the removable packages); the Store removal (the
// package in ZE_PACKAGE, its name in ZE_NAME, ZE_ALL_USERS "1" for every account) takes the
// package out of packages.json, or does what machine.json "store_removal": {"<package name>":
// {"error", "provisioned_error", "still", "hang"}} says; the shortcut listing reads the .lnk files
// of the Start menu and desktop folders, a simulated shortcut being a text file whose line
// "TargetPath=<path>" names its target; the listing of tasks' programs reads tasks.json. The
// autostart reader's query of logon tasks answers from tasks.json (the tasks whose definition
// holds a logon trigger). With machine.json "powershell": {"record": true} every command (and its
// encoded form) is appended to powershell_calls.jsonl as {"args", "env" (the ZE_ variables),
// "stdin"}; "reply": {"stdout", "stderr", "code"} answers the commands it does not know.
// The game library's query of the Store packages that declare themselves games reads each
// package's AppxManifest.xml from the simulated drives. Live Boost's process-start subscriber
// answers from the real processes of this machine.
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/sim/pc_processes.h"
#include "platform/sim/store.h"
#include "platform/sim/tasks_store.h"
#include "roles.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zelto::simtools {
namespace {

bool is_option(const std::string& arg, const char* name) {
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
    std::string a = arg.substr(1);
    std::string n = name;
    if (a.size() != n.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(n[i])))
            return false;
    return true;
}

const char* const RESTORE_POINT_QUERY =
    "Get-ComputerRestorePoint -ErrorAction SilentlyContinue | Where-Object { $_.Description -like 'Zelto*' } "
    "| "
    "Sort-Object SequenceNumber | Select-Object -Last 1 | ForEach-Object { '{0}|{1}|{2}' -f "
    "$_.SequenceNumber, "
    "$_.ConvertToDateTime($_.CreationTime).ToString('yyyy-MM-dd HH:mm'), $_.Description }";

const char* const GATEWAY_QUERY =
    "(Get-NetIPConfiguration | Where-Object { $_.IPv4DefaultGateway } | Select-Object -First 1)"
    ".IPv4DefaultGateway.NextHop";

const char* const DNS_SERVERS_QUERY =
    "Get-DnsClientServerAddress -AddressFamily IPv4 | Where-Object { $_.ServerAddresses } | "
    "ForEach-Object { $_.InterfaceAlias + '|' + ($_.ServerAddresses -join ',') }";

const char* const ADAPTER_QUERY =
    "$ErrorActionPreference = 'SilentlyContinue'; "
    "$list = @(Get-NetAdapter | Where-Object { $_.HardwareInterface } | ForEach-Object { $a = $_; "
    "$props = @(Get-NetAdapterAdvancedProperty -Name $a.Name | ForEach-Object { [pscustomobject]@{ "
    "keyword = [string]$_.RegistryKeyword; display = [string]$_.DisplayName; "
    "value = [string]$_.RegistryValue; shown = [string]$_.DisplayValue } }); "
    "[pscustomobject]@{ name = [string]$a.Name; description = [string]$a.InterfaceDescription; "
    "status = [string]$a.Status; speed = [string]$a.LinkSpeed; mac = [string]$a.MacAddress; "
    "properties = $props } }); "
    "$list | ConvertTo-Json -Depth 5 -Compress";

const char* const SECURITY_QUERY =
    "$ErrorActionPreference = 'SilentlyContinue'; "
    "$sb = try { Confirm-SecureBootUEFI } catch { $null }; "
    "$tpm = (Get-Tpm).TpmReady; "
    "$hvci = (Get-ItemProperty -Path "
    "'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity' "
    "-Name Enabled).Enabled; "
    "$cfg = (Get-ProcessMitigation -System).CFG.Enable; "
    "'{0}|{1}|{2}|{3}' -f $sb, $tpm, $hvci, $cfg";
// The Store packages that declare themselves games, as the game library asks for them.
const char* const STORE_GAMES_QUERY =
    "$ErrorActionPreference='SilentlyContinue';$r=@();"
    "Get-AppxPackage | Where-Object { -not $_.IsFramework -and $_.InstallLocation } | ForEach-Object { "
    "$m=Join-Path $_.InstallLocation 'AppxManifest.xml'; if (Test-Path -LiteralPath $m) { "
    "$t=Get-Content -LiteralPath $m -Raw; "
    "if ($t -match 'Windows\\.(Xbox|Game)' -or $t -match 'uap:Category\\s*=\\s*\"Games' -or "
    "$t -match '<uap3:Extension[^>]*Category\\s*=\\s*\"windows\\.gameExplorer\"') { "
    "$r+=[pscustomobject]@{name=$_.Name;full=$_.PackageFullName;path=$_.InstallLocation} } } };"
    "if ($r.Count) { ConvertTo-Json -InputObject $r -Compress }";

// Live Boost's subscriber to Windows' process-start trace.
const char* const PROCESS_START_SUBSCRIBER =
    "$ErrorActionPreference='Stop';Register-CimIndicationEvent -ClassName Win32_ProcessStartTrace "
    "-SourceIdentifier ZeLB | Out-Null;Write-Host 'READY';while ($true) { $e = Wait-Event -SourceIdentifier "
    "ZeLB "
    "-Timeout 60; if ($e) { Write-Host ('START ' + $e.SourceEventArgs.NewEvent.ProcessName); Remove-Event "
    "-EventIdentifier $e.EventIdentifier } }";

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool starts_with_nocase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// "2026-09-13T14:05:01+02:00" as local "2026-09-13 14:05"; the text's first 16 characters when
// it carries no offset; empty when it is no time at all.
std::string local_minutes(const std::string& iso) {
    std::tm tm{};
    int y, mo, d, h, mi, s = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) < 5) return {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    std::string rest = iso.size() > 19 ? iso.substr(19) : std::string();
    size_t frac = rest.find_first_not_of("0123456789.");
    rest = frac == std::string::npos ? std::string() : rest.substr(frac);
    long offset = 0;
    if (rest.empty()) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
        return buf;
    }
    if (rest != "Z") {
        int oh = 0, om = 0;
        if (std::sscanf(rest.c_str() + 1, "%2d:%2d", &oh, &om) < 1) return {};
        offset = (oh * 60L + om) * 60L * (rest[0] == '-' ? -1 : 1);
    }
    std::time_t t = timegm(&tm) - offset;
    std::tm local{};
    localtime_r(&t, &local);
    char buf[20];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

// The newest restore point whose description begins with the product's name, in any case.
int newest_restore_point() {
    nlohmann::json doc = platform::sim::read_doc("restore_points.json");
    if (!doc.is_object() || !doc.contains("points") || !doc["points"].is_array()) return 0;
    const nlohmann::json* best = nullptr;
    for (const auto& p : doc["points"]) {
        if (!p.is_object() || !p.value("sequence", nlohmann::json()).is_number_integer()) continue;
        if (!starts_with_nocase(p.value("description", std::string()), "Zelto")) continue;
        if (!best || p["sequence"].get<long>() >= (*best)["sequence"].get<long>()) best = &p;
    }
    if (best)
        std::printf("%ld|%s|%s\r\n", (*best)["sequence"].get<long>(),
                    local_minutes(best->value("time", std::string())).c_str(),
                    best->value("description", std::string()).c_str());
    return 0;
}

// Standard Base64 -> bytes; nothing on a character outside the alphabet.
std::optional<std::string> from_base64(const std::string& text) {
    static const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        size_t v = ALPHABET.find(c);
        if (v == std::string::npos) return std::nullopt;
        buf = (buf << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buf >> bits) & 0xFF));
        }
    }
    return out;
}

// The removable packages of packages.json as one compressed JSON array.
int list_packages() {
    nlohmann::json doc = platform::sim::read_doc("packages.json");
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    if (doc.is_object() && doc.contains("packages") && doc["packages"].is_array()) {
        for (const auto& p : doc["packages"]) {
            if (!p.is_object()) continue;
            if (p.value("framework", false) || p.value("non_removable", false) ||
                p.value("resource", false) || p.value("signature", std::string()) == "System")
                continue;
            nlohmann::ordered_json o;
            for (const char* k : {"name", "full", "family", "publisher", "version", "location", "display"})
                o[k] = p.value(k, std::string());
            o["when"] = p.contains("when") ? p["when"] : nlohmann::json();
            out.push_back(o);
        }
    }
    std::printf("%s\r\n", out.dump().c_str());
    return 0;
}

extern "C" char** environ;

// Appends this call to powershell_calls.jsonl when the simulated PC asks for it.
void record_call(const std::vector<std::string>& args, const std::string& script) {
    auto on = platform::sim::machine_value("/powershell/record", false);
    if (!on.is_boolean() || !on.get<bool>()) return;
    nlohmann::json env = nlohmann::json::object();
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos && entry.compare(0, 3, "ZE_") == 0)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::string in;
    if (!isatty(0)) in.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    nlohmann::json line = {{"args", args}, {"script", script}, {"env", env}, {"stdin", in}};
    std::ofstream(platform::sim::machine_file("powershell_calls.jsonl"), std::ios::app)
        << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// The canned answer of machine.json "powershell"/"reply" to a command this PC does not know.
int reply_or_refuse() {
    auto reply = platform::sim::machine_value("/powershell/reply", nullptr);
    if (reply.is_object()) {
        std::fputs(reply.value("stdout", std::string()).c_str(), stdout);
        std::fputs(reply.value("stderr", std::string()).c_str(), stderr);
        return reply.value("code", 0);
    }
    std::fprintf(stderr, "powershell: this command is not available on this simulated PC\n");
    return 1;
}

// The packages of packages.json whose AppxManifest.xml in their install folder on the simulated
// drives marks them as games, matched the way the query's -match does (any case).
int store_games() {
    nlohmann::json doc = platform::sim::read_doc("packages.json");
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    static const std::regex GAME[] = {
        std::regex(R"(Windows\.(Xbox|Game))", std::regex::icase),
        std::regex(R"re(uap:Category\s*=\s*"Games)re", std::regex::icase),
        std::regex(R"re(<uap3:Extension[^>]*Category\s*=\s*"windows\.gameExplorer")re", std::regex::icase)};
    if (doc.is_object() && doc.contains("packages") && doc["packages"].is_array()) {
        for (const auto& p : doc["packages"]) {
            if (!p.is_object() || p.value("framework", false)) continue;
            const std::string location = p.value("location", std::string());
            if (location.empty()) continue;
            std::ifstream in(platform::host_path(location + "\\AppxManifest.xml"), std::ios::binary);
            if (!in) continue;
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!std::any_of(std::begin(GAME), std::end(GAME),
                             [&](const std::regex& r) { return std::regex_search(text, r); }))
                continue;
            nlohmann::ordered_json o;
            o["name"] = p.value("name", std::string());
            o["full"] = p.value("full", std::string());
            o["path"] = location;
            out.push_back(o);
        }
    }
    if (!out.empty()) std::printf("%s\r\n", out.dump().c_str());
    return 0;
}

// The ids of the processes running now.
std::set<long> process_ids() {
    std::set<long> ids;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long id = std::strtol(e->d_name, &end, 10);
            if (end && *end == '\0' && id > 0) ids.insert(id);
        }
        ::closedir(d);
    }
    return ids;
}

// A process's image file name, as the trace's ProcessName gives it.
std::string process_name(long id) {
    std::error_code ec;
    const std::string proc = "/proc/" + std::to_string(id);
    auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (!ec) {
        std::string name = exe.filename().string();
        const std::string deleted = " (deleted)";
        if (name.size() > deleted.size() && name.ends_with(deleted))
            name.resize(name.size() - deleted.size());
        return name;
    }
    std::ifstream in(proc + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A process the subscriber watches in its first second.
struct Young {
    std::string name; // the last name reported
    int looks = 10;
};

// How long ago the process started, from its start time in clock ticks after boot; a large
// value when it cannot be read.
double age_seconds(long id) {
    std::ifstream in("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 1e9;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 1e9;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) {
            std::ifstream up("/proc/uptime");
            double uptime = 0;
            up >> uptime;
            return uptime - std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    return 1e9;
}

// The subscription needs administrator rights, as Windows' own does; machine.json's
// "liveboost": {"subscriber": "die"} makes it end after READY, as when WMI goes away. Each
// process that starts afterwards is one "START <name>" line (the process list is looked at ten
// times a second; a process that lives less than that is missed). A simulated PC with processes
// of its own reports only the starts of its own.
int process_start_subscriber() {
    const auto admin = platform::sim::machine_value("/admin", false);
    if (!admin.is_boolean() || !admin.get<bool>()) {
        std::fprintf(stderr, "Register-CimIndicationEvent : Access denied \r\n");
        return 1;
    }
    // The subscriber ends with the program that reads it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 1;
    const auto mode = platform::sim::machine_value("/liveboost/subscriber", "");
    // What ran before the subscription is no start, except what started just now: it may still
    // be taking its own image (a new Linux process starts as a copy of its parent).
    std::set<long> known;
    std::map<long, Young> young;
    for (long id : process_ids()) {
        if (age_seconds(id) < 1.0)
            young[id] = Young{};
        else
            known.insert(id);
    }
    std::printf("READY\r\n");
    std::fflush(stdout);
    if (mode == "die") {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 1;
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::set<long> now = process_ids();
        // A new process is named for its first second: each name it shows is a start (on Linux a
        // process takes its image a moment after it starts; Windows names it when it creates it).
        for (auto it = young.begin(); it != young.end();) {
            if (!now.count(it->first) || --it->second.looks < 0) {
                it = young.erase(it);
                continue;
            }
            const std::string name = process_name(it->first);
            if (!name.empty() && name != it->second.name &&
                platform::sim::of_this_pc(static_cast<platform::Pid>(it->first))) {
                if (std::printf("START %s\r\n", name.c_str()) < 0) return 1;
                it->second.name = name;
            }
            ++it;
        }
        for (long id : now)
            if (!known.count(id) && !young.count(id)) young[id] = Young{};
        if (std::fflush(stdout) != 0) return 1;
        known = now;
    }
}

std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Removes one Store package for the user (and, for every account, its provisioned copy).
int remove_package() {
    const std::string full = env_value("ZE_PACKAGE"), name = env_value("ZE_NAME");
    const bool all = env_value("ZE_ALL_USERS") == "1";
    nlohmann::json knobs = platform::sim::machine_value("/store_removal/" + name, nlohmann::json::object());
    if (!knobs.is_object()) knobs = nlohmann::json::object();
    if (knobs.value("hang", false))
        for (;;)
            ::pause();
    std::string error = knobs.value("error", std::string());
    if (error.empty()) {
        bool found = false;
        platform::sim::update_doc("packages.json", [&](nlohmann::json& doc) -> nlohmann::json {
            if (!doc.is_object() || !doc.contains("packages") || !doc["packages"].is_array()) return nullptr;
            nlohmann::json kept = nlohmann::json::array();
            for (auto& p : doc["packages"]) {
                if (p.is_object() && p.value("full", std::string()) == full && !knobs.value("still", false))
                    found = true;
                else
                    kept.push_back(p);
            }
            doc["packages"] = kept;
            return nullptr;
        });
        if (!found && !knobs.value("still", false))
            error = "Package was not found.";
        else if (all && knobs.contains("provisioned_error"))
            error = knobs.value("provisioned_error", std::string());
    }
    if (error.empty())
        std::printf("ok\r\n");
    else
        std::printf("error: %s\r\n", error.c_str());
    nlohmann::json doc = platform::sim::read_doc("packages.json");
    if (doc.is_object() && doc.contains("packages") && doc["packages"].is_array())
        for (const auto& p : doc["packages"])
            if (p.is_object() && p.value("name", std::string()) == name) {
                std::printf("still\r\n");
                break;
            }
    return 0;
}

namespace fs = std::filesystem;

// The target a simulated shortcut names; empty when it names none.
std::string shortcut_target(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("TargetPath=", 0) == 0) return line.substr(11);
    }
    return {};
}

// Every .lnk file of the user's and everybody's Start-menu programs and desktops.
int list_shortcuts() {
    auto folder = [](const char* var, const char* rest) {
        auto base = platform::env(var);
        return base ? *base + rest : std::string();
    };
    const std::vector<std::string> dirs = {
        folder("APPDATA", "\\Microsoft\\Windows\\Start Menu\\Programs"),
        folder("ProgramData", "\\Microsoft\\Windows\\Start Menu\\Programs"),
        folder("USERPROFILE", "\\Desktop"), folder("PUBLIC", "\\Desktop")};
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& dir : dirs) {
        if (dir.empty()) continue;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(platform::host_path(dir), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::string name = it->path().filename().string();
            if (name.size() < 4) continue;
            std::string ext = name.substr(name.size() - 4);
            for (auto& c : ext)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext != ".lnk") continue;
            nlohmann::ordered_json o;
            o["path"] = platform::win_path(it->path().string());
            o["target"] = shortcut_target(it->path());
            out.push_back(o);
        }
    }
    std::printf("%s\r\n", out.dump().c_str());
    return 0;
}

std::string xml_unescape(std::string s) {
    const std::pair<const char*, const char*> ENTITIES[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [from, to] : ENTITIES)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::strlen(from), to);
    return s;
}

// Every action's program of every task outside \Microsoft\.
int list_task_programs() {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& t : platform::sim::list_tasks()) {
        std::string folder = t.path.substr(0, t.path.rfind('\\') + 1);
        std::string lowered = folder;
        for (auto& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lowered.rfind("\\microsoft\\", 0) == 0) continue;
        for (std::size_t at = t.xml.find("<Command>"); at != std::string::npos;
             at = t.xml.find("<Command>", at + 1)) {
            std::size_t end = t.xml.find("</Command>", at);
            if (end == std::string::npos) break;
            std::string exe = xml_unescape(t.xml.substr(at + 9, end - at - 9));
            while (!exe.empty() && exe.front() == '"')
                exe.erase(exe.begin());
            while (!exe.empty() && exe.back() == '"')
                exe.pop_back();
            if (exe.empty()) continue;
            nlohmann::ordered_json o;
            o["path"] = t.path;
            o["exe"] = platform::expand_vars(exe);
            out.push_back(o);
        }
    }
    std::printf("%s\r\n", out.dump().c_str());
    return 0;
}

int run_encoded(const std::string& base64) {
    auto bytes = from_base64(base64);
    if (!bytes) {
        std::fprintf(stderr, "powershell: the encoded command is not valid Base64\n");
        return 1;
    }
    const std::string script = engine::utf8_of_utf16le(*bytes);
    if (script.find("Get-AppxPackage") != std::string::npos &&
        script.find("Get-StartApps") != std::string::npos &&
        script.find("Remove-AppxPackage") == std::string::npos)
        return list_packages();
    if (script.find("Remove-AppxPackage") != std::string::npos) return remove_package();
    if (script.find("CreateShortcut") != std::string::npos &&
        script.find("CommonDesktopDirectory") != std::string::npos)
        return list_shortcuts();
    if (script.find("Get-ScheduledTask") != std::string::npos &&
        script.find("ExpandEnvironmentVariables") != std::string::npos)
        return list_task_programs();
    return reply_or_refuse();
}

// The adapters of adapters.json; nothing (and a message) when the file is unreadable.
const nlohmann::json* adapters(const nlohmann::json& doc) {
    if (doc.is_object() && doc.contains("adapters") && doc["adapters"].is_array()) return &doc["adapters"];
    std::fprintf(stderr, "Get-NetAdapter : The adapters of this simulated PC cannot be read.\n");
    return nullptr;
}

int default_gateway() {
    nlohmann::json doc = platform::sim::read_doc("adapters.json");
    const nlohmann::json* list = adapters(doc);
    if (!list) return 1;
    for (const auto& a : *list) {
        if (!a.is_object() || !a.value("gateway", nlohmann::json()).is_string()) continue;
        std::string g = a["gateway"].get<std::string>();
        if (g.empty()) continue;
        std::printf("%s\r\n", g.c_str());
        break;
    }
    return 0;
}

int dns_servers() {
    nlohmann::json doc = platform::sim::read_doc("adapters.json");
    const nlohmann::json* list = adapters(doc);
    if (!list) return 1;
    for (const auto& a : *list) {
        if (!a.is_object() || !a.value("dns", nlohmann::json()).is_array() || a["dns"].empty()) continue;
        std::string line = a.value("name", std::string()) + "|";
        bool first = true;
        for (const auto& d : a["dns"]) {
            if (!d.is_string()) continue;
            line += (first ? "" : ",") + d.get<std::string>();
            first = false;
        }
        std::printf("%s\r\n", line.c_str());
    }
    return 0;
}

// The text between the first <tag> and </tag> of an XML text; empty when there is none.
std::string xml_text(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    size_t a = xml.find(open);
    if (a == std::string::npos) return {};
    a += open.size();
    size_t b = xml.find(close, a);
    return b == std::string::npos ? std::string() : xml.substr(a, b - a);
}

// A script that lists the tasks with a logon trigger outside \Microsoft\Windows\ (the autostart
// reader's): they come from tasks.json, whose definitions say which triggers each has. One JSON
// list of {name, path, author, state, exe}, as the script's ConvertTo-Json would print it.
bool is_logon_task_query(const std::string& text) {
    return text.find("Get-ScheduledTask") != std::string::npos &&
           text.find("MSFT_TaskLogonTrigger") != std::string::npos;
}

int logon_tasks() {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& t : platform::sim::list_tasks()) {
        if (starts_with_nocase(t.path, "\\Microsoft\\Windows\\")) continue;
        if (t.xml.find("<LogonTrigger") == std::string::npos) continue;
        const size_t cut = t.path.find_last_of('\\');
        out.push_back({{"name", cut == std::string::npos ? t.path : t.path.substr(cut + 1)},
                       {"path", t.path},
                       {"author", t.author},
                       {"state", t.enabled ? t.state : std::string("Disabled")},
                       {"exe", xml_text(t.xml, "Command")}});
    }
    std::printf("%s\r\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}

// What a driver calls its advanced properties and their values.
struct DriverWord {
    const char* keyword;
    const char* display;
};
const DriverWord DISPLAY_NAMES[] = {
    {"*InterruptModeration", "Interrupt Moderation"},
    {"*EEE", "Energy-Efficient Ethernet"},
    {"EEELinkAdvertisement", "Advertise EEE"},
    {"*FlowControl", "Flow Control"},
    {"*RSS", "Receive Side Scaling"},
    {"*LsoV2IPv4", "Large Send Offload V2 (IPv4)"},
    {"*LsoV2IPv6", "Large Send Offload V2 (IPv6)"},
    {"*RscIPv4", "Recv Segment Coalescing (IPv4)"},
    {"*RscIPv6", "Recv Segment Coalescing (IPv6)"},
    {"*PMARPOffload", "ARP Offload"},
    {"PowerSavingMode", "Power Saving Mode"},
    {"*SelectiveSuspend", "Selective Suspend"},
    {"EnableGreenEthernet", "Green Ethernet"},
    {"AdvancedEEE", "Advanced EEE"},
    {"GigaLite", "Gigabit Lite"},
    {"ULPMode", "Ultra Low Power Mode"},
    {"*JumboPacket", "Jumbo Packet"},
    {"*SpeedDuplex", "Speed & Duplex"},
};

std::string display_name(const std::string& keyword) {
    for (const auto& w : DISPLAY_NAMES)
        if (engine::iequals(keyword, w.keyword)) return w.display;
    return keyword.empty() || keyword[0] != '*' ? keyword : keyword.substr(1);
}

std::string display_value(const std::string& keyword, const std::string& value) {
    if (engine::iequals(keyword, "*FlowControl")) {
        if (value == "1") return "Tx Enabled";
        if (value == "2") return "Rx Enabled";
        if (value == "3") return "Rx & Tx Enabled";
    }
    if (engine::iequals(keyword, "*JumboPacket")) return value == "1514" ? "Disabled" : value + " Bytes";
    if (engine::iequals(keyword, "*SpeedDuplex")) return value == "0" ? "Auto Negotiation" : value;
    if (value == "0") return "Disabled";
    if (value == "1") return "Enabled";
    return value;
}

// The physical adapters with their advanced properties, as the adapter script prints them.
int adapter_listing() {
    nlohmann::json doc = platform::sim::read_doc("adapters.json");
    if (!doc.is_object() || !doc.contains("adapters") || !doc["adapters"].is_array()) return 0;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& a : doc["adapters"]) {
        if (!a.is_object() || !a.value("hardware", true)) continue;
        nlohmann::ordered_json props = nlohmann::ordered_json::array();
        if (a.contains("properties") && a["properties"].is_object())
            for (const auto& [k, v] : a["properties"].items()) {
                std::string value = v.is_string() ? v.get<std::string>() : v.dump();
                props.push_back({{"keyword", k},
                                 {"display", display_name(k)},
                                 {"value", value},
                                 {"shown", display_value(k, value)}});
            }
        nlohmann::ordered_json o;
        for (const char* k : {"name", "description", "status", "speed", "mac"})
            o[k] = a.value(k, std::string());
        o["properties"] = props;
        list.push_back(o);
    }
    // ConvertTo-Json of a pipeline: nothing for none, one object for one adapter.
    if (list.empty()) return 0;
    std::printf("%s\r\n", (list.size() == 1 ? list[0] : list).dump().c_str());
    return 0;
}

// The four values the security reading prints: Secure Boot, the TPM, Memory Integrity and
// Control Flow Guard.
int security_reading() {
    // The same hardware facts the engine's health check reads.
    auto hw = platform::sim::machine_value("/hardware", nlohmann::json::object());
    if (!hw.is_object()) hw = nlohmann::json::object();
    auto flag = [&](const char* k) { return hw.value(k, true) ? "True" : "False"; };
    std::string hvci;
    if (auto v = platform::reg_read(platform::RegHive::LocalMachine,
                                    "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\"
                                    "HypervisorEnforcedCodeIntegrity",
                                    "Enabled");
        v && v->type == platform::RegType::Dword)
        hvci = std::to_string(v->number);
    std::string cfg = hw.value("cfg", std::string("NOTSET"));
    std::printf("%s|%s|%s|%s\r\n", flag("secure_boot"), flag("tpm"), hvci.c_str(), cfg.c_str());
    return 0;
}

// The line the application's PowerShell runner puts before a script whose output it reads as
// UTF-8; the script itself follows it.
const char* const UTF8_LINE = "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false)\n";

int run_command(const std::string& full) {
    const std::string text = full.rfind(UTF8_LINE, 0) == 0 ? full.substr(std::strlen(UTF8_LINE)) : full;
    if (trimmed(text) == RESTORE_POINT_QUERY) return newest_restore_point();
    if (trimmed(text) == GATEWAY_QUERY) return default_gateway();
    if (trimmed(text) == DNS_SERVERS_QUERY) return dns_servers();
    if (is_logon_task_query(text)) return logon_tasks();
    if (trimmed(text) == ADAPTER_QUERY) return adapter_listing();
    if (trimmed(text) == SECURITY_QUERY) return security_reading();
    if (trimmed(text) == STORE_GAMES_QUERY) return store_games();
    if (trimmed(text) == PROCESS_START_SUBSCRIBER) return process_start_subscriber();
    return reply_or_refuse();
}

} // namespace

int powershell_main(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (is_option(a, "File") || is_option(a, "f")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "Missing an argument for parameter 'File'.\n");
                return 64;
            }
            std::vector<std::string> script_args(args.begin() + static_cast<long>(i) + 2, args.end());
            return engine::run(args, script_args);
        }
        if (is_option(a, "ExecutionPolicy") || is_option(a, "ep")) {
            ++i; // takes a value
            continue;
        }
        if (is_option(a, "Command") || is_option(a, "c")) {
            // Everything after -Command is the command, its words joined by blanks.
            std::string text;
            for (size_t k = i + 1; k < args.size(); ++k)
                text += (k > i + 1 ? " " : "") + args[k];
            record_call(args, text);
            return run_command(text);
        }
        if (is_option(a, "EncodedCommand") || is_option(a, "enc")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "Missing an argument for parameter 'EncodedCommand'.\n");
                return 64;
            }
            auto bytes = from_base64(args[i + 1]);
            record_call(args, bytes ? engine::utf8_of_utf16le(*bytes) : std::string());
            return run_encoded(args[i + 1]);
        }
    }
    std::fprintf(stderr, "powershell: no script given (only -File is available on this simulated PC)\n");
    return 1;
}

} // namespace zelto::simtools
