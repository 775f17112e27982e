// The simulated PC's scheduled tasks.
#include "platform/sim/tasks_store.h"
#include "platform/sim/store.h"

#include <cctype>

namespace zelto::platform::sim {
namespace {

using json = nlohmann::json;
// Shared by all five operations below. Readers get their own copy through read_doc, while changes
// go through update_doc, so the search and the edit happen in one locked pass.
const char* const DOC = "tasks.json";

// Gives the form used only for comparing: "Folder/Name" and "\folder\name" both become
// "\folder\name". Both sides of a comparison must pass through it, and the stored path keeps its
// own spelling.
std::string norm(const std::string& path) {
    std::string p = path;
    for (auto& c : p) {
        if (c == '/') c = '\\';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (p.empty() || p[0] != '\\') p.insert(p.begin(), '\\');
    return p;
}

SimTask from_json(const json& j) {
    SimTask t;
    t.path = j.value("path", std::string());
    t.enabled = j.value("enabled", true);
    // Without a stored state the flag decides, so {"path": "\A", "enabled": false} reads as
    // "Disabled". That is why enabled is filled first.
    t.state = j.value("state", std::string(t.enabled ? "Ready" : "Disabled"));
    t.author = j.value("author", std::string());
    t.xml = j.value("xml", std::string());
    return t;
}

json to_json(const SimTask& t) {
    return {
        {"path", t.path}, {"enabled", t.enabled}, {"state", t.state}, {"author", t.author}, {"xml", t.xml}};
}

// Returns a reference into doc, so edits through it are what update_doc writes. A root or "tasks"
// entry of the wrong type is replaced by an empty one first.
json& task_list(json& doc) {
    if (!doc.is_object()) doc = json::object();
    if (!doc.contains("tasks") || !doc["tasks"].is_array()) doc["tasks"] = json::array();
    return doc["tasks"];
}

} // namespace

std::vector<SimTask> list_tasks() {
    std::vector<SimTask> out;
    auto doc = read_doc(DOC);
    for (auto& j : doc.value("tasks", json::array()))
        if (j.is_object() && j.contains("path")) out.push_back(from_json(j));
    return out;
}

std::optional<SimTask> find_task(const std::string& path) {
    std::string want = norm(path);
    for (auto& t : list_tasks())
        if (norm(t.path) == want) return t;
    return std::nullopt;
}

bool set_task_enabled(const std::string& path, bool enabled) {
    std::string want = norm(path);
    return update_doc(DOC, [&](json& doc) {
               for (auto& j : task_list(doc)) {
                   // An entry without a path normalizes to "\", so it does not match a named task.
                   if (!j.is_object() || norm(j.value("path", std::string())) != want) continue;
                   j["enabled"] = enabled;
                   std::string state = j.value("state", std::string());
                   // Disabling overrides any state, even "Running". Enabling changes only
                   // "Disabled" or an empty state, so a running task stays "Running".
                   if (!enabled)
                       j["state"] = "Disabled";
                   else if (state == "Disabled" || state.empty())
                       j["state"] = "Ready";
                   return json(true);
               }
               return json(false);
           }) == json(true);
}

void put_task(const SimTask& task) {
    std::string want = norm(task.path);
    update_doc(DOC, [&](json& doc) {
        auto& list = task_list(doc);
        for (auto& j : list)
            if (j.is_object() && norm(j.value("path", std::string())) == want) {
                // The whole entry is replaced in its old position, so keys that SimTask does not
                // carry are dropped; set_task_enabled edits in place and keeps them.
                j = to_json(task);
                return json();
            }
        list.push_back(to_json(task));
        return json();
    });
}

bool delete_task(const std::string& path) {
    std::string want = norm(path);
    return update_doc(DOC, [&](json& doc) {
               auto& list = task_list(doc);
               for (auto it = list.begin(); it != list.end(); ++it)
                   if (it->is_object() && norm(it->value("path", std::string())) == want) {
                       // Erasing invalidates the iterator, so the loop must end here; only the
                       // first match goes.
                       list.erase(it);
                       return json(true);
                   }
               return json(false);
           }) == json(true);
}

} // namespace zelto::platform::sim
