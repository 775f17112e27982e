// The simulated PC's powercfg: the power plans of power.json ({"active": guid, "schemes":
// [{"guid", "name"}]}; without the file a PC with Balanced active and the three plans Windows
// ships). It answers /getactivescheme, /list, /query of a plan (and its processor subgroup) and
// /setactive, in powercfg's own words; GUIDs match in any case, as do the SCHEME_ aliases.
#include "platform/sim/store.h"
#include "roles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

using json = nlohmann::json;

const char* const BALANCED = "381b4222-f694-41f0-9685-ff5bb260df2e";
const char* const HIGH = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
const char* const SAVER = "a1841308-3541-4fab-bc81-f71556f20b4a";
const char* const SUB_PROCESSOR = "54533251-82be-4824-96c1-47b60b740d00";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

json plans() {
    json doc = platform::sim::read_doc("power.json");
    if (!doc.is_object() || !doc.contains("schemes") || !doc["schemes"].is_array()) {
        doc = json{{"active", BALANCED},
                   {"schemes", json::array({json{{"guid", BALANCED}, {"name", "Balanced"}},
                                            json{{"guid", HIGH}, {"name", "High performance"}},
                                            json{{"guid", SAVER}, {"name", "Power saver"}}})}};
    }
    return doc;
}

// A plan's GUID from a GUID or an alias; empty when it is neither.
std::string resolve(const std::string& arg) {
    const std::string a = lower(arg);
    if (a == "scheme_balanced") return BALANCED;
    if (a == "scheme_min") return HIGH;
    if (a == "scheme_max") return SAVER;
    return a;
}

const json* find(const json& doc, const std::string& guid) {
    for (const auto& s : doc["schemes"])
        if (s.is_object() && lower(s.value("guid", std::string())) == guid) return &s;
    return nullptr;
}

void print_scheme(const json& s, bool active_mark, const std::string& active) {
    const std::string g = lower(s.value("guid", std::string()));
    std::printf("Power Scheme GUID: %s  (%s)%s\r\n", g.c_str(), s.value("name", std::string()).c_str(),
                active_mark && g == active ? " *" : "");
}

int no_such_plan() {
    std::fprintf(stderr, "The power scheme, subgroup or setting specified does not exist.\r\n");
    return 1;
}

bool is(const std::string& arg, const char* name, const char* alias = nullptr) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    const std::string a = lower(arg.substr(1));
    return a == name || (alias && a == alias);
}

} // namespace

int powercfg_main(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
        return 1;
    }
    const json doc = plans();
    const std::string active = lower(doc.value("active", std::string()));
    const std::string& cmd = args[0];
    if (is(cmd, "getactivescheme")) {
        if (const json* s = find(doc, active)) print_scheme(*s, false, active);
        return 0;
    }
    if (is(cmd, "list", "l")) {
        std::printf("\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n");
        for (const auto& s : doc["schemes"])
            if (s.is_object()) print_scheme(s, true, active);
        return 0;
    }
    if (is(cmd, "query", "q")) {
        const std::string guid = args.size() > 1 ? resolve(args[1]) : active;
        const json* s = find(doc, guid);
        if (!s) return no_such_plan();
        if (args.size() > 2 && lower(args[2]) != SUB_PROCESSOR) return no_such_plan();
        print_scheme(*s, false, active);
        std::printf("  Subgroup GUID: %s  (Processor power management)\r\n", SUB_PROCESSOR);
        return 0;
    }
    if (is(cmd, "setactive", "s")) {
        if (args.size() < 2) {
            std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        const std::string guid = resolve(args[1]);
        if (!find(doc, guid)) return no_such_plan();
        platform::sim::update_doc("power.json", [&](json& d) {
            if (!d.is_object() || !d.contains("schemes")) d = plans();
            d["active"] = guid;
            return json();
        });
        return 0;
    }
    std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
    return 1;
}

} // namespace zelto::simtools
