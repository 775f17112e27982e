// The simulated PC's services: services.json in the machine's folder,
// {"services": [{"name", "display_name", "state", "start_type", "delayed"}]}, words as in
// services.h ("Running", "Manual" ...).
#include "platform/services.h"
#include "platform/sim/store.h"

#include <cctype>

namespace zelto::platform {
namespace {

using json = nlohmann::json;
const char* const DOC = "services.json";

// Compares byte by byte after folding case; the cast keeps tolower away from negative char values,
// for which it is undefined.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Turns one array entry into a ServiceInfo, or nothing when it is no object or lacks a string
// name. An absent field and an unrecognised word differ: no "state" reads as Stopped, while a word
// that parse_state yields nothing for becomes Unknown. The start type works likewise, with Manual
// as its default.
std::optional<ServiceInfo> from_json(const json& j) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) return std::nullopt;
    ServiceInfo s;
    s.name = j["name"].get<std::string>();
    s.display_name = j.value("display_name", s.name);
    s.state = parse_state(j.value("state", std::string("Stopped"))).value_or(ServiceState::Unknown);
    s.start_type =
        parse_start_type(j.value("start_type", std::string("Manual"))).value_or(StartType::Unknown);
    s.delayed = j.value("delayed", false);
    return s;
}

} // namespace

std::vector<ServiceInfo> list_services() {
    std::vector<ServiceInfo> out;
    auto doc = sim::read_doc(DOC);
    for (auto& j : doc.value("services", json::array()))
        if (auto s = from_json(j)) out.push_back(*s);
    return out;
}

// Rereads the document on each call and gives the first entry whose name matches, ignoring case.
std::optional<ServiceInfo> query_service(const std::string& name) {
    for (auto& s : list_services())
        if (iequals(s.name, name)) return s;
    return std::nullopt;
}

std::string set_start_type(const std::string& name, StartType type) {
    if (type == StartType::Unknown) return "The start type is not valid.";
    // The callback edits the document in place while update_doc holds the machine lock, so the
    // lookup and the change are one step. Its returned string is the error text, empty on success.
    auto r = sim::update_doc(DOC, [&](json& doc) -> json {
        if (!doc.is_object() || !doc.contains("services") || !doc["services"].is_array())
            return "The specified service does not exist as an installed service.";
        for (auto& j : doc["services"]) {
            if (!j.is_object() || !iequals(j.value("name", std::string()), name)) continue;
            // Checked only once the name has matched, so an unknown service reports that it does
            // not exist, whatever type was asked for.
            if (type == StartType::Boot || type == StartType::System) return "The parameter is incorrect.";
            j["start_type"] = start_type_name(type);
            // Delayed start goes with Automatic alone. Setting Automatic leaves an existing flag
            // as it was.
            if (type != StartType::Automatic) j["delayed"] = false;
            return "";
        }
        return "The specified service does not exist as an installed service.";
    });
    return r.is_string() ? r.get<std::string>() : std::string();
}

std::vector<std::string> dependent_services(const std::string& name, bool running_only) {
    const auto doc = sim::read_doc(DOC);
    // read_doc can return any valid JSON, and value() throws on anything but an object.
    const json all = doc.is_object() ? doc.value("services", json::array()) : json::array();
    std::vector<std::string> found;
    // Names whose direct dependents are still to be looked up. If B depends on A and C on B,
    // asking for A finds B, queues it, and then finds C through B.
    std::vector<std::string> todo{name};
    while (!todo.empty()) {
        const std::string of = todo.back();
        todo.pop_back();
        for (const auto& j : all) {
            if (!j.is_object() || !j.contains("depends_on") || !j["depends_on"].is_array()) continue;
            const std::string n = j.value("name", std::string());
            bool depends = false;
            for (const auto& d : j["depends_on"])
                if (d.is_string() && iequals(d.get<std::string>(), of)) depends = true;
            // The service asked about is never its own dependent, even when the dependencies form
            // a circle.
            if (!depends || n.empty() || iequals(n, name)) continue;
            bool seen = false;
            for (const auto& f : found)
                if (iequals(f, n)) seen = true;
            // Each name is queued at most once, which ends the walk on circular dependencies and
            // keeps duplicates out.
            if (seen) continue;
            found.push_back(n);
            todo.push_back(n);
        }
    }
    if (!running_only) return found;
    std::vector<std::string> out;
    for (const auto& n : found) {
        const auto s = query_service(n);
        // Anything but Stopped counts as running here, Unknown included.
        if (s && s->state != ServiceState::Stopped) out.push_back(n);
    }
    return out;
}

} // namespace zelto::platform
