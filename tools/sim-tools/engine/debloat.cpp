// The actions debloat-list and debloat-apply.
#include "engine/actions.h"
#include "engine/backups.h"
#include "engine/text.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/sim/store.h"
#include "platform/sim/tasks_store.h"

#include <fstream>
#include <sstream>

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;
using namespace zelto::platform;

// Reports which services and scheduled tasks can be switched off, and applies a file of requested
// changes to the simulated PC. Listing walks two fixed tables and joins their rows with the
// current state of the service or task. Applying sends each JSON entry through to_change, which
// checks it and turns it into a Target and a value; the present value is then read and compared,
// the backup recorded and the new value written, in that order. An entry refused on the way is
// logged and counted, and the loop goes on. Both actions report their outcome in one result event.
struct CatalogueService {
    const char* name;
    const char* desc;
    const char* group;
};

// The services the engine offers, by group.
const CatalogueService SERVICES[] = {
    {"DiagTrack", "Connected User Experiences and Telemetry", "Idle"},
    {"dmwappushservice", "WAP push message routing", "Idle"},
    {"diagnosticshub.standardcollector.service", "Diagnostics Hub collector", "Idle"},
    {"Fax", "Fax", "Idle"},
    {"WorkFoldersSvc", "Work Folders", "Idle"},
    {"lfsvc", "Geolocation", "Idle"},
    {"icssvc", "Mobile hotspot", "Idle"},
    {"MapsBroker", "Downloaded maps", "Idle"},
    {"RetailDemo", "Retail demo", "Idle"},
    {"WerSvc", "Error reporting", "Idle"},
    {"WMPNetworkSvc", "Media Player network sharing", "Idle"},
    {"PhoneSvc", "Phone service", "Hardware"},
    {"SCardSvr", "Smart cards", "Hardware"},
    {"SensorService", "Sensors", "Hardware"},
    {"TabletInputService", "Touch keyboard and handwriting", "Hardware"},
    {"bthserv", "Bluetooth", "Hardware"},
    {"Spooler", "Printing", "Hardware"},
    {"XblAuthManager", "Xbox Live sign-in", "Xbox"},
    {"XblGameSave", "Xbox cloud saves", "Xbox"},
    {"XboxNetApiSvc", "Xbox Live networking", "Xbox"},
    {"XboxGipSvc", "Xbox accessories", "Xbox"},
    {"SysMain", "SysMain (Superfetch)", "SysMain"},
};

// What on this PC uses a service: machine.json "engine" "guards" (service name to sentence)
// over the built-in ones.
std::string guard_of(const std::string& name) {
    // The configured guards are searched first and a match returns at once, so a key whose value
    // is not a string yields an empty sentence and thereby silences the built-in guard:
    // {"Spooler": null} lists the printer service without one.
    auto guards = sim::machine_value("/engine/guards", json::object());
    if (guards.is_object())
        for (auto& [k, v] : guards.items())
            if (iequals(k, name)) return v.is_string() ? v.get<std::string>() : std::string();
    if (iequals(name, "bthserv")) return "A Bluetooth headset is paired with this PC.";
    if (iequals(name, "Spooler")) return "A printer is installed on this PC.";
    return {};
}

// Whether machine.json "engine" "debloat_denied" (names of services, task paths, value names)
// names what a change entry targets: the engine is then refused access to it, as Windows refuses
// a program without the rights a change needs.
bool denied(const Target& t) {
    // Only the target's name is compared, not its path, so one listed keyword denies that setting
    // on every adapter, and "DNS servers" denies every DNS entry.
    auto list = sim::machine_value("/engine/debloat_denied", json::array());
    if (!list.is_array()) return false;
    for (auto& v : list)
        if (v.is_string() && iequals(v.get<std::string>(), t.name)) return true;
    return false;
}

// Full task paths, looked up one by one in the simulated store; those it does not have are left
// out of the list.
const char* const TASKS[] = {
    "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser",
    "\\Microsoft\\Windows\\Application Experience\\ProgramDataUpdater",
    "\\Microsoft\\Windows\\Autochk\\Proxy",
    "\\Microsoft\\Windows\\Customer Experience Improvement Program\\Consolidator",
    "\\Microsoft\\Windows\\Customer Experience Improvement Program\\UsbCeip",
    "\\Microsoft\\Windows\\DiskDiagnostic\\Microsoft-Windows-DiskDiagnosticDataCollector",
    "\\Microsoft\\Windows\\Feedback\\Siuf\\DmClient",
    "\\Microsoft\\Windows\\Maps\\MapsUpdateTask",
    "\\Microsoft\\Windows\\Windows Error Reporting\\QueueReporting",
    "\\Microsoft\\Office\\OfficeTelemetryAgentLogOn",
};

// Both prefixes end in a backslash, so a sibling key that merely begins with the same letters does
// not match.
const char* const APPROVED = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
const char* const BACKGROUND = "Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications\\";

// Registry paths ignore case, so the prefix is compared that way; the size test comes first
// because a shorter string cannot hold the prefix.
bool starts_with_ci(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// The target and value of one change entry; an empty reason when it is one the engine makes.
std::string to_change(const json& e, Target& t, json& value) {
    std::string type = e.value("type", std::string());
    // A missing field and one of the wrong type both become an empty string, so the checks below
    // need one test for both. contains must come first, as operator[] on a const object has no
    // defined result for a missing key.
    auto text = [&e](const char* k) {
        return e.contains(k) && e[k].is_string() ? e[k].get<std::string>() : std::string();
    };
    if (type == "service") {
        auto st = parse_start_type(text("startup"));
        // Boot and System are valid start types but are refused here, so an entry cannot move a
        // service into either.
        if (text("name").empty() || !st || *st == StartType::Boot || *st == StartType::System)
            return "a service entry needs a name and Disabled, Manual or Automatic";
        t.type = "Service";
        t.name = text("name");
        value = start_type_name(*st);
        return {};
    }
    if (type == "task") {
        if (text("path").empty() || !e.contains("enable") || !e["enable"].is_boolean())
            return "a task entry needs a path and enable";
        t.type = "ScheduledTask";
        t.name = text("path");
        value = e["enable"].get<bool>();
        return {};
    }
    if (type == "startup" || type == "regvalue") {
        // Both kinds name a registry key, under "approved" for startup and "path" for regvalue.
        // The key stays empty when the text does not parse, so hive_ok has to be tested before key
        // is used.
        auto key = reg_parse_path(text(type == "startup" ? "approved" : "path"));
        bool hive_ok = key && (key->first == RegHive::CurrentUser || key->first == RegHive::LocalMachine);
        if (type == "startup") {
            // Only the approval flags Task Manager writes: StartupApproved\Run, Run32 or StartupFolder.
            std::string rest =
                hive_ok ? key->second.substr(std::min(key->second.size(), std::string(APPROVED).size())) : "";
            // The part after the prefix must equal one of the three names in full, so a deeper key
            // such as Run\Sub is refused. The min above keeps substr within range when the key is
            // shorter than the prefix; rest is then empty and the prefix test fails.
            if (!hive_ok || !starts_with_ci(key->second, APPROVED) ||
                !(iequals(rest, "Run") || iequals(rest, "Run32") || iequals(rest, "StartupFolder")) ||
                text("name").empty() || !e.contains("enable") || !e["enable"].is_boolean())
                return "a startup entry needs a StartupApproved key, a name and enable";
            // The value is given as hex text of 24 digits, which is 12 bytes; only the first byte
            // differs, 02 for enable and 03 for disable.
            t.value_type = RegType::Binary;
            value = e["enable"].get<bool>() ? "020000000000000000000000" : "030000000000000000000000";
        } else {
            // Only an app's background-access switch under the user's hive.
            if (!hive_ok || key->first != RegHive::CurrentUser || !starts_with_ci(key->second, BACKGROUND) ||
                key->second.size() <= std::string(BACKGROUND).size() || text("name").empty() ||
                !e.contains("value") || !e["value"].is_number_integer() || !iequals(text("kind"), "DWord"))
                return "a regvalue entry needs a BackgroundAccessApplications key, a name and a DWord value";
            t.value_type = RegType::Dword;
            value = e["value"].get<std::uint32_t>();
        }
        // Shared by both registry kinds; value and value_type were set in the branch above. The
        // path is rebuilt from the parsed hive and key, so it has one form however the entry
        // spelled the hive.
        t.type = "Registry";
        t.path = reg_hive_name(key->first) + "\\" + key->second;
        t.name = text("name");
        return {};
    }
    if (type == "nic") {
        if (text("adapter").empty() || text("keyword").empty() || !e.contains("value"))
            return "a nic entry needs an adapter, a keyword and a value";
        t.type = "NicOffload";
        t.path = text("adapter");
        t.name = text("keyword");
        // Values are kept as text: a string passes unchanged and anything else becomes its JSON
        // form, so the number 1 is stored as "1".
        value = e["value"].is_string() ? e["value"].get<std::string>() : e["value"].dump();
        return {};
    }
    if (type == "dns") {
        if (text("adapter").empty() || !e.contains("servers") || !e["servers"].is_array())
            return "a dns entry needs an adapter and servers";
        t.type = "Dns";
        t.path = text("adapter");
        // The adapter goes into the path and the name is fixed, since an adapter has one server
        // list.
        t.name = "DNS servers";
        // Items that are not strings are dropped without an error, and an empty list is accepted.
        value = json::array();
        for (auto& s : e["servers"])
            if (s.is_string()) value.push_back(s.get<std::string>());
        return {};
    }
    // An entry without a type ends here too, with empty quotes in the message.
    return "unknown change type '" + type + "'";
}

} // namespace

void action_debloat_list(Context& ctx) {
    json services = json::array();
    for (auto& c : SERVICES) {
        // A service this PC lacks still gets a row, with present false and empty status and
        // startup, whereas a missing task gets none.
        auto s = query_service(c.name);
        services.push_back({{"name", s ? s->name : std::string(c.name)},
                            {"desc", c.desc},
                            {"group", c.group},
                            {"status", s ? state_name(s->state) : std::string()},
                            {"startup", s ? start_type_name(s->start_type) : std::string()},
                            {"guard", guard_of(c.name)},
                            {"present", s.has_value()}});
    }
    json tasks = json::array();
    for (const char* path : TASKS) {
        auto t = sim::find_task(path);
        if (!t) continue;
        std::string p = t->path;
        auto cut = p.find_last_of('\\');
        std::string folder = cut == std::string::npos || cut == 0 ? std::string("\\") : p.substr(0, cut);
        tasks.push_back({{"path", p},
                         {"name", p.substr(cut == std::string::npos ? 0 : cut + 1)},
                         {"folder", folder},
                         {"enabled", t->enabled}});
    }
    ctx.events.emit({{"t", "result"}, {"action", "debloat-list"}, {"services", services}, {"tasks", tasks}});
}

void action_debloat_apply(Context& ctx) {
    auto& ev = ctx.events;
    json entries = json::array();
    if (!ctx.args.entries_file.empty()) {
        std::ifstream in(host_path(ctx.args.entries_file), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // test treats like a file that could not be opened.
        entries = json::parse(ss.str(), nullptr, false);
        if (!in || entries.is_discarded() || !entries.is_array()) {
            ev.error("The change list could not be read.", "debloat-apply");
            // An empty list lets the action run on, so the caller still gets a result, with all
            // three counts at zero.
            entries = json::array();
        }
    }
    BackupWriter backup(ctx.knobs.version);
    int verified = 0, skipped = 0, failed = 0;
    // An entry raises exactly one of the three counters. Three entries, of which one is written,
    // one already holds its value and one has an unknown type, give verified 1, skipped 1 and
    // failed 1.
    for (auto& e : entries) {
        std::string what = e.is_object() ? e.value("what", std::string()) : std::string();
        Target t;
        json value;
        // The object test must come before to_change, because value() throws on JSON that is not
        // an object.
        std::string bad = e.is_object() ? to_change(e, t, value) : "not a change entry";
        if (!bad.empty()) {
            ev.log("failed", what.empty() ? "A change" : what, bad);
            ++failed;
            continue;
        }
        bool present = true;
        json old = read_target(t, &present);
        if (!present) {
            ev.log("failed", what, "not on this PC");
            ++failed;
            continue;
        }
        // Tested before the denial, so an entry that needs no change counts as skipped even when
        // access to its target is refused.
        if (same_value(t, old, value)) {
            ev.log("skipped", what, "already so");
            ++skipped;
            continue;
        }
        if (denied(t)) {
            ev.log("failed", what, "Access is denied.");
            ++failed;
            continue;
        }
        // Recorded before the write, so a change is not made without its old value having been
        // noted first.
        if (!backup.record("app-debloat", what, t, old, value)) {
            ev.log("failed", what, "the backup could not be written, so nothing was changed");
            ++failed;
            continue;
        }
        if (std::string err = write_target(t, value); !err.empty()) {
            ev.log("failed", what, err);
            ++failed;
            continue;
        }
        ev.log("changed", what, value_text(old) + " -> " + value_text(value));
        ++verified;
        // Called after the write and its log line, since with the crash_after knob it may end the
        // process here, before the backup is finished and the result sent.
        ctx.changed();
    }
    backup.finish();
    ev.emit({{"t", "result"},
             {"action", "debloat-apply"},
             {"stats", {{"verified", verified}, {"skipped", skipped}, {"failed", failed}}},
             {"backup", backup.path()}});
}

} // namespace zelto::simtools::engine
