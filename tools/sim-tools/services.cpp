// The simulated PC's sc and net over services.json: "sc config <name> start= <type>", "sc query
// <name>", "net stop <name> [/y]" (with /y the running services that depend on it stop first) and
// "net start <name>", in the tools' own words and exit codes. A service with "refuse": true is
// one this user may not change (access denied); one with "stuck": true never stops. "sc delete
// <name>" removes a service from the list and its key under HKLM\SYSTEM\CurrentControlSet\Services;
// machine.json "sc": {"fail": true} makes every sc call fail as access denied. Every sc call is
// recorded in sc_calls.jsonl.
#include "platform/services.h"
#include "platform/registry.h"
#include "platform/sim/store.h"
#include "roles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

using json = nlohmann::json;

std::string lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for the negative values that
    // bytes above 127 have where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The service's entry, a copy; null when there is none.
json entry(const std::string& name) {
    // Names match in any case and the first match wins. As the result is a copy, a later set_field
    // does not show in it, and changing it does not change the file.
    const json doc = platform::sim::read_doc("services.json");
    for (const auto& j : doc.value("services", json::array()))
        if (j.is_object() && lower(j.value("name", std::string())) == lower(name)) return j;
    return nullptr;
}

// Sets the field inside update_doc, on the document handed to it, so other fields and services
// keep their values. The field is created if it is missing. An unknown name changes nothing and is
// not reported, so callers look the service up with entry first.
void set_field(const std::string& name, const char* field, const json& value) {
    platform::sim::update_doc("services.json", [&](json& doc) -> json {
        if (!doc.is_object() || !doc.contains("services")) return nullptr;
        for (auto& j : doc["services"])
            if (j.is_object() && lower(j.value("name", std::string())) == lower(name)) j[field] = value;
        return nullptr;
    });
}

// The number in the text is also the exit code, so callers return this result as their own. The
// argument is the name of the system call shown in the message.
int no_service_sc(const char* call) {
    std::printf(
        "[SC] %s FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service.\r\n\r\n",
        call);
    return 1060;
}

int sc_config(const std::vector<std::string>& args) {
    // sc config <name> start= <type>: "start=" and its value are two arguments.
    if (args.size() < 4 || lower(args[2]) != "start=") {
        std::printf(
            "DESCRIPTION:\r\n        Modifies a service entry in the registry and Service Database.\r\n");
        return 1639;
    }
    const json e = entry(args[1]);
    if (e.is_null()) return no_service_sc("OpenService");
    // Refusal is tested before the start type is read, so a protected service answers 5 even for a
    // type that would give 87.
    if (e.value("refuse", false)) {
        std::printf("[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n\r\n");
        return 5;
    }
    const std::string v = lower(args[3]);
    std::string type;
    // "auto" and "delayed-auto" share the type Automatic; only this flag tells them apart.
    bool delayed = false;
    if (v == "auto")
        type = "Automatic";
    else if (v == "delayed-auto")
        type = "Automatic", delayed = true;
    else if (v == "demand")
        type = "Manual";
    else if (v == "disabled")
        type = "Disabled";
    else {
        std::printf("[SC] ChangeServiceConfig FAILED 87:\r\n\r\nThe parameter is incorrect.\r\n\r\n");
        return 87;
    }
    // Both fields are written for each type, so going from delayed-auto to demand also clears the
    // delay.
    set_field(args[1], "start_type", type);
    set_field(args[1], "delayed", delayed);
    std::printf("[SC] ChangeServiceConfig SUCCESS\r\n");
    return 0;
}

int sc_query(const std::vector<std::string>& args) {
    if (args.size() < 2) return 1639;
    const auto s = platform::query_service(args[1]);
    if (!s) return no_service_sc("EnumQueryServicesStatus:OpenService");
    // Two states are printed: Running as 4, and whatever else the service is in as 1, STOPPED.
    const bool running = s->state == platform::ServiceState::Running;
    std::printf("\r\nSERVICE_NAME: %s\r\n        TYPE               : 20  WIN32_SHARE_PROCESS\r\n"
                "        STATE              : %d  %s\r\n",
                s->name.c_str(), running ? 4 : 1, running ? "RUNNING" : "STOPPED");
    return 0;
}

// The name stands in when there is no display name, and an empty string when there is neither.
std::string display(const json& e) {
    return e.value("display_name", e.value("name", std::string()));
}

// The code appears only in the text; the exit code of net is 2 for any such error, so code 5 and
// code 1058 cannot be told apart by it.
int net_error(int code, const char* text) {
    std::printf("System error %d has occurred.\r\n\r\n%s\r\n\r\n", code, text);
    return 2;
}

int no_service_net() {
    std::printf(
        "The service name is invalid.\r\n\r\nMore help is available by typing NET HELPMSG 2185.\r\n\r\n");
    return 2;
}

// Reports and records the stop of one service. A stuck one keeps its state, and the false result
// makes net_stop give up. Whether the service is running is for the caller to settle, since it is
// not tested here.
bool stop_one(const json& e) {
    if (e.value("stuck", false)) {
        std::printf("The %s service could not be stopped.\r\n\r\n", display(e).c_str());
        return false;
    }
    std::printf("The %s service is stopping.\r\nThe %s service was stopped successfully.\r\n\r\n",
                display(e).c_str(), display(e).c_str());
    set_field(e.value("name", std::string()), "state", "Stopped");
    return true;
}

int net_stop(const std::vector<std::string>& args) {
    if (args.size() < 2) return 1;
    const json e = entry(args[1]);
    if (e.is_null()) return no_service_net();
    // Refusal comes before the state, so a protected service gives denied access even when it is
    // already stopped.
    if (e.value("refuse", false)) return net_error(5, "Access is denied.");
    if (e.value("state", std::string()) != "Running") {
        std::printf("The %s service is not started.\r\n\r\nMore help is available by typing NET HELPMSG "
                    "3521.\r\n\r\n",
                    display(e).c_str());
        return 2;
    }
    // /y counts only directly after the service name.
    const bool yes = args.size() > 2 && lower(args[2]) == "/y";
    // Dependents stop before the service they need, in the order given. The first that will not
    // stop ends the call with 2: those before it stay stopped, and the named service is not
    // touched.
    const auto deps = platform::dependent_services(args[1], true);
    if (!deps.empty()) {
        if (!yes) return 2; // it would ask, and nobody answers
        for (const auto& d : deps)
            if (!stop_one(entry(d))) return 2;
    }
    return stop_one(e) ? 0 : 2;
}

int net_start(const std::vector<std::string>& args) {
    if (args.size() < 2) return 1;
    const json e = entry(args[1]);
    if (e.is_null()) return no_service_net();
    if (e.value("refuse", false)) return net_error(5, "Access is denied.");
    // Tested before the running state, so a disabled service gets error 1058 even if it is
    // running.
    if (e.value("start_type", std::string()) == "Disabled")
        return net_error(1058, "The service cannot be started, either because it is disabled or because it "
                               "has no enabled devices associated with it.");
    if (e.value("state", std::string()) == "Running") {
        std::printf(
            "The requested service has already been started.\r\n\r\nMore help is available by typing NET "
            "HELPMSG 2182.\r\n\r\n");
        return 2;
    }
    // Only the state of the named service changes; no other service is started along with it.
    set_field(args[1], "state", "Running");
    std::printf("The %s service is starting.\r\nThe %s service was started successfully.\r\n\r\n",
                display(e).c_str(), display(e).c_str());
    return 0;
}

// Exactly one name is accepted, so extra arguments give 1639 with no text. A service may exist in
// the list, in the registry or in both, and both places are cleared.
int sc_delete(const std::vector<std::string>& args) {
    if (args.size() != 2) return 1639;
    const std::string& name = args[1];
    // Set inside the update below through the captured reference and read after it, which works
    // because update_doc's change is made before the registry step decides the answer.
    bool listed = false;
    platform::sim::update_doc("services.json", [&](json& doc) -> json {
        if (!doc.is_object() || !doc.contains("services") || !doc["services"].is_array()) return nullptr;
        // The entries to keep are gathered in a new array, so nothing is erased from the list
        // while it is being walked, and all entries with this name go, not just the first.
        json kept = json::array();
        for (auto& j : doc["services"]) {
            if (j.is_object() && lower(j.value("name", std::string())) == lower(name))
                listed = true;
            else
                kept.push_back(j);
        }
        doc["services"] = kept;
        return nullptr;
    });
    const bool keyed = platform::reg_delete_tree(platform::RegHive::LocalMachine,
                                                 "SYSTEM\\CurrentControlSet\\Services\\" + name);
    // Error 1060 needs both to have failed; removing either the entry or the key is a success.
    if (!listed && !keyed) return no_service_sc("OpenService");
    std::printf("[SC] DeleteService SUCCESS\r\n");
    return 0;
}

} // namespace

int sc_main(const std::vector<std::string>& args) {
    // Written before the failure setting is read, so denied calls are recorded too.
    std::ofstream(platform::sim::machine_file("sc_calls.jsonl"), std::ios::app)
        << json{{"args", args}}.dump() << "\n";
    // Comparing with a JSON true, rather than converting to bool, means that a setting of another
    // type counts as not set and does not throw.
    if (platform::sim::machine_value("/sc/fail", false) == json(true)) {
        std::printf("[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n\r\n");
        return 5;
    }
    if (!args.empty() && lower(args[0]) == "delete") return sc_delete(args);
    if (!args.empty() && lower(args[0]) == "config") return sc_config(args);
    if (!args.empty() && lower(args[0]) == "query") return sc_query(args);
    // Reached with no arguments and for any word other than the three above.
    std::printf("DESCRIPTION:\r\n        SC is a command line program used for communicating with the\r\n"
                "        Service Control Manager and services.\r\n");
    return 1;
}

// Calls of net are not recorded, and no machine.json setting is read here; failures come from the
// fields of the services themselves.
int net_main(const std::vector<std::string>& args) {
    if (!args.empty() && lower(args[0]) == "stop") return net_stop(args);
    if (!args.empty() && lower(args[0]) == "start") return net_start(args);
    std::printf("The syntax of this command is:\r\n\r\nNET\r\n");
    return 1;
}

} // namespace zelto::simtools
