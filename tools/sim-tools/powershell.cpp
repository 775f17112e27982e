// The simulated PC's Windows PowerShell. Script files are run: "-File <script>" starts the
// stand-in engine with the script's arguments, whatever the script is (the engine bridge). Of
// commands ("-Command <text>"), only the newest-restore-point query is known; it answers from the
// restore points the stand-in engine keeps in restore_points.json.
#include "engine/engine.h"
#include "platform/sim/store.h"
#include "roles.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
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

int run_command(const std::string& text) {
    if (trimmed(text) == RESTORE_POINT_QUERY) return newest_restore_point();
    std::fprintf(stderr, "powershell: this command is not available on this simulated PC\n");
    return 1;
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
            return run_command(text);
        }
        if (is_option(a, "EncodedCommand") || is_option(a, "enc")) {
            std::fprintf(stderr, "powershell: encoded commands are not available on this simulated PC\n");
            return 1;
        }
    }
    std::fprintf(stderr, "powershell: no script given (only -File is available on this simulated PC)\n");
    return 1;
}

} // namespace zelto::simtools
