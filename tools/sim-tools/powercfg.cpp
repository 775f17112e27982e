// The simulated PC's powercfg: the power plans of power.json ({"active": guid, "schemes":
// [{"guid", "name", "hidden", "ac": {setting guid: index}}], "throttling": {path: "disable"},
// "refuse": [command ...], "language": "de" | "none"}; without the file a PC with Balanced active and the
// three plans Windows ships). It answers /getactivescheme, /list, /query of a plan, its processor
// subgroup or one setting, /setactive, /setacvalueindex, -duplicatescheme, /delete and
// /powerthrottling disable|reset /path, in powercfg's own words (German ones with "language"
// "de", none of the current index lines with "none"); GUIDs match in any case, as do the SCHEME_ aliases. A
// command named in "refuse" fails as Windows does without the rights.
#include "platform/sim/store.h"
#include "roles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

using json = nlohmann::json;

// The GUIDs are kept in lower case because arguments and stored GUIDs are lowered before they are
// compared with them.
const char* const BALANCED = "381b4222-f694-41f0-9685-ff5bb260df2e";
const char* const HIGH = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
const char* const SAVER = "a1841308-3541-4fab-bc81-f71556f20b4a";
const char* const ULTIMATE = "e9a42b02-d5df-448d-aa00-03f14749eb61";
const char* const SUB_PROCESSOR = "54533251-82be-4824-96c1-47b60b740d00";
const char* const CPMINCORES = "0cc5b647-c1df-4637-891a-dec35c318583";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Gives a document whose "schemes" is an array, which find and the commands rely on. Without such
// a list the three standard plans are filled in and Balanced becomes active, while other keys such
// as "refuse" and "language" stay. Nothing is saved here; write_plans does that on a change.
json plans() {
    json doc = platform::sim::read_doc("power.json");
    if (!doc.is_object()) doc = json::object();
    if (!doc.contains("schemes") || !doc["schemes"].is_array()) {
        doc["active"] = BALANCED;
        doc["schemes"] = json::array({json{{"guid", BALANCED}, {"name", "Balanced"}},
                                      json{{"guid", HIGH}, {"name", "High performance"}},
                                      json{{"guid", SAVER}, {"name", "Power saver"}}});
    }
    return doc;
}

// A plan's GUID from a GUID or an alias; empty when it is neither.
std::string resolve(const std::string& arg) {
    // The alias names speak of power saving and not of speed, so scheme_min is High performance
    // and scheme_max is Power saver. Any other text comes back in lower case without a check, and
    // find then decides whether such a plan exists.
    const std::string a = lower(arg);
    if (a == "scheme_balanced") return BALANCED;
    if (a == "scheme_min") return HIGH;
    if (a == "scheme_max") return SAVER;
    return a;
}

// The GUID must already be in lower case, as resolve returns it. The pointer leads into doc and is
// good only while doc lives.
const json* find(const json& doc, const std::string& guid) {
    for (const auto& s : doc["schemes"])
        if (s.is_object() && lower(s.value("guid", std::string())) == guid) return &s;
    return nullptr;
}

// Prints the error itself, so a caller only has to return 1. cmd is the bare lower-case word, so
// the list has to name "setactive" and not "/setactive".
bool refused(const json& doc, const std::string& cmd) {
    const json list = doc.value("refuse", json::array());
    if (!list.is_array()) return false;
    for (const auto& c : list)
        if (c.is_string() && lower(c.get<std::string>()) == cmd) {
            std::fprintf(stderr, "You do not have permission to enable or disable this setting.\r\n");
            return true;
        }
    return false;
}

// The name Windows gives the plan a template GUID stands for; empty for any other GUID.
std::string template_name(const std::string& guid) {
    if (guid == HIGH) return "High performance";
    // This plan is not among the three filled in by plans(), so the name given here is what lets
    // -duplicatescheme create it from its GUID.
    if (guid == ULTIMATE) return "Ultimate Performance";
    if (guid == BALANCED) return "Balanced";
    if (guid == SAVER) return "Power saver";
    return {};
}

void write_plans(const std::function<void(json&)>& fn) {
    platform::sim::update_doc("power.json", [&](json& d) {
        // A file without a plan list gets the standard plans before the first change. The
        // callbacks can therefore use d["schemes"] as an array without checking it.
        if (!d.is_object() || !d.contains("schemes") || !d["schemes"].is_array()) d = plans();
        fn(d);
        return json();
    });
}

// active has to be in lower case, since the plan's own GUID is lowered before the comparison. The
// star appears only where active_mark asks for it, as /list does.
void print_scheme(const json& s, bool active_mark, const std::string& active) {
    const std::string g = lower(s.value("guid", std::string()));
    std::printf("Power Scheme GUID: %s  (%s)%s\r\n", g.c_str(), s.value("name", std::string()).c_str(),
                active_mark && g == active ? " *" : "");
}

// Returns the exit code along with printing the message, so the commands can end with a single
// return.
int no_such_plan() {
    std::fprintf(stderr, "The power scheme, subgroup or setting specified does not exist.\r\n");
    return 1;
}

// Takes either switch sign and any case, so "/L" and "-list" both match the name "list" with the
// alias "l". name and alias themselves must be given in lower case.
bool is(const std::string& arg, const char* name, const char* alias = nullptr) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    const std::string a = lower(arg.substr(1));
    return a == name || (alias && a == alias);
}

} // namespace

// The first argument picks the command and the rest are read by position. Arguments are checked
// against the plans read at the start, and changes go through write_plans once the checks have
// passed. The exit code is 0 on success and 1 after an error message.
int powercfg_main(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
        return 1;
    }
    const json doc = plans();
    const std::string active = lower(doc.value("active", std::string()));
    const std::string& cmd = args[0];
    if (is(cmd, "getactivescheme")) {
        // When the active GUID matches no plan in the list, nothing is printed and the exit code
        // is still 0.
        if (const json* s = find(doc, active)) print_scheme(*s, false, active);
        return 0;
    }
    if (is(cmd, "list", "l")) {
        std::printf("\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n");
        // A hidden plan is missing from this list only; find doesn't look at the flag, so the plan
        // can still be queried, activated or deleted.
        for (const auto& s : doc["schemes"])
            if (s.is_object() && !s.value("hidden", false)) print_scheme(s, true, active);
        return 0;
    }
    if (is(cmd, "query", "q")) {
        // Without a plan argument the active plan is queried.
        const std::string guid = args.size() > 1 ? resolve(args[1]) : active;
        const json* s = find(doc, guid);
        if (!s) return no_such_plan();
        // One subgroup and one setting are known. Both are optional, but one that is given has to
        // match, or the whole query fails before anything is printed.
        if (args.size() > 2 && lower(args[2]) != SUB_PROCESSOR) return no_such_plan();
        if (args.size() > 3 && lower(args[3]) != CPMINCORES) return no_such_plan();
        print_scheme(*s, false, active);
        std::printf("  Subgroup GUID: %s  (Processor power management)\r\n", SUB_PROCESSOR);
        if (args.size() > 3) {
            const json ac = s->value("ac", json::object());
            // A plan with no stored index reports 10, printed as 0x0000000a; a stored 100 is
            // printed as 0x00000064.
            const long long index = ac.is_object() ? ac.value(CPMINCORES, 10LL) : 10LL;
            std::printf("    Power Setting GUID: %s  (Processor performance core parking min cores)\r\n"
                        "      Minimum Possible Setting: 0x00000000\r\n"
                        "      Maximum Possible Setting: 0x00000064\r\n"
                        "      Possible Settings increment: 0x00000001\r\n"
                        "      Possible Settings units: %%\r\n",
                        CPMINCORES);
            const std::string language = doc.value("language", std::string());
            // The same index fills the AC and the DC line, as the plan keeps only an "ac" value.
            // Any language other than "de" and "none", or none set, gives the English lines.
            if (language == "de")
                std::printf("    Index der aktuellen Wechselstromeinstellung: 0x%08llx\r\n"
                            "    Index der aktuellen Gleichstromeinstellung: 0x%08llx\r\n",
                            index, index);
            else if (language != "none")
                std::printf("    Current AC Power Setting Index: 0x%08llx\r\n"
                            "    Current DC Power Setting Index: 0x%08llx\r\n",
                            index, index);
        }
        return 0;
    }
    if (is(cmd, "setacvalueindex")) {
        // The five are the command, plan, subgroup, setting and value.
        if (args.size() < 5) {
            std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        if (refused(doc, "setacvalueindex")) return 1;
        const std::string guid = resolve(args[1]);
        if (!find(doc, guid) || lower(args[2]) != SUB_PROCESSOR || lower(args[3]) != CPMINCORES)
            return no_such_plan();
        // Base 0 lets the value be decimal or hexadecimal: "100" and "0x64" both store 100. Text
        // that isn't a number stores 0.
        const long long index = std::strtoll(args[4].c_str(), nullptr, 0);
        write_plans([&](json& d) {
            // Indexing with [] creates the "ac" object when the plan has none yet.
            for (auto& sch : d["schemes"])
                if (sch.is_object() && lower(sch.value("guid", std::string())) == guid)
                    sch["ac"][CPMINCORES] = index;
        });
        return 0;
    }
    if (is(cmd, "duplicatescheme")) {
        if (args.size() < 2) {
            std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        if (refused(doc, "duplicatescheme")) return 1;
        const std::string from = resolve(args[1]);
        // Without a target GUID the copy gets a fixed one, so the output is predictable. A second
        // such call fails as already existing until that plan is deleted.
        const std::string to =
            args.size() > 2 ? lower(args[2]) : std::string("f0e1d2c3-b4a5-4968-8776-655443322110");
        const json* src = find(doc, from);
        // A plan in the list gives its own name; a template GUID that isn't listed falls back to
        // its known name. An empty name at this point means there is nothing to copy from.
        const std::string name = src ? src->value("name", std::string()) : template_name(from);
        if (name.empty()) return no_such_plan();
        if (find(doc, to)) {
            std::fprintf(stderr, "Cannot create a file when that file already exists.\r\n");
            return 1;
        }
        // Only the GUID and the name are stored, so a query of the new plan shows the default
        // index until /setacvalueindex sets one.
        write_plans([&](json& d) { d["schemes"].push_back(json{{"guid", to}, {"name", name}}); });
        std::printf("Power Scheme GUID: %s  (%s)\r\n", to.c_str(), name.c_str());
        return 0;
    }
    if (is(cmd, "delete", "d")) {
        if (args.size() < 2) {
            std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        const std::string guid = resolve(args[1]);
        if (!find(doc, guid)) return no_such_plan();
        // Refusing this keeps "active" pointing at a plan that exists; another plan has to be made
        // active first.
        if (guid == active) {
            std::fprintf(stderr,
                         "Unable to perform operation. The active power scheme cannot be deleted.\r\n");
            return 1;
        }
        // Builds a new list without the plan, so nothing is erased while the loop runs. Entries
        // that aren't objects are carried over unchanged.
        write_plans([&](json& d) {
            json kept = json::array();
            for (auto& sch : d["schemes"])
                if (!sch.is_object() || lower(sch.value("guid", std::string())) != guid) kept.push_back(sch);
            d["schemes"] = kept;
        });
        return 0;
    }
    if (is(cmd, "powerthrottling")) {
        // The expected form is the command, the mode, /path and the program's path. "enable" is
        // accepted as well and is stored the same way as "disable".
        if (args.size() < 4 || !is(args[2], "path") ||
            (lower(args[1]) != "disable" && lower(args[1]) != "reset" && lower(args[1]) != "enable")) {
            std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        if (refused(doc, "powerthrottling")) return 1;
        const std::string how = lower(args[1]);
        // The path serves as the key in lower case, so a later reset finds the entry however the
        // path is typed.
        const std::string path = lower(args[3]);
        write_plans([&](json& d) {
            if (!d.contains("throttling") || !d["throttling"].is_object()) d["throttling"] = json::object();
            // Reset removes the entry instead of storing a word, and does nothing if there is
            // none.
            if (how == "reset")
                d["throttling"].erase(path);
            else
                d["throttling"][path] = how;
        });
        return 0;
    }
    if (is(cmd, "setactive", "s")) {
        if (args.size() < 2) {
            std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        const std::string guid = resolve(args[1]);
        // The plan is looked up before the refusal, so an unknown plan gives the "does not exist"
        // message even when the command is refused.
        if (!find(doc, guid)) return no_such_plan();
        if (refused(doc, "setactive")) return 1;
        // Stores the resolved lower-case GUID, not the argument, so an alias such as SCHEME_MIN
        // never ends up in the file.
        write_plans([&](json& d) { d["active"] = guid; });
        return 0;
    }
    std::fprintf(stderr, "Invalid Parameters -- try \"/?\" for help\r\n");
    return 1;
}

} // namespace zelto::simtools
