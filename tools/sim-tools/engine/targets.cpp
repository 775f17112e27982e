// Reading and writing what the engine changes on the simulated PC.
#include "engine/targets.h"
#include "engine/text.h"
#include "platform/services.h"
#include "platform/sim/store.h"
#include "platform/sim/tasks_store.h"

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;
using namespace zelto::platform;

// Turns a registry value into the JSON form that reg_from reads back. The JSON doesn't tell String
// from ExpandString or Dword from Qword, so writing a value back also needs the type kept in
// Target::value_type.
json reg_json(const RegValue& v) {
    switch (v.type) {
    case RegType::String:
    case RegType::ExpandString:
        return v.text;
    case RegType::Dword:
    case RegType::Qword:
        return v.number;
    case RegType::MultiString:
        return v.strings;
    case RegType::Binary: {
        static const char* digits = "0123456789abcdef";
        std::string s;
        // Two digits a byte, high half first: the bytes 0x0A 0xFF become "0aff".
        for (unsigned char b : v.bytes) {
            s += digits[b >> 4];
            s += digits[b & 15];
        }
        return s;
    }
    }
    return nullptr;
}

// Gives nullopt when the JSON kind doesn't suit the registry type, which write_target turns into
// its "Not a value for" text.
std::optional<RegValue> reg_from(RegType type, const json& v) {
    RegValue r;
    r.type = type;
    switch (type) {
    case RegType::String:
    case RegType::ExpandString:
        if (v.is_string())
            r.text = v.get<std::string>();
        else if (v.is_number())
            r.text = v.dump();
        else
            return std::nullopt;
        return r;
    case RegType::Dword:
    case RegType::Qword:
        // Text is parsed with base 0, so its prefix picks the base: "0x10" is 16, "10" is 10 and
        // "010" is 8. A number with a fraction part, such as 1.5, is turned down.
        if (v.is_number_integer())
            r.number = v.get<std::uint64_t>();
        else if (v.is_string())
            r.number = std::strtoull(v.get<std::string>().c_str(), nullptr, 0);
        else
            return std::nullopt;
        return r;
    case RegType::MultiString:
        if (!v.is_array()) return std::nullopt;
        // Entries that aren't text are skipped; they don't make the whole list fail.
        for (auto& s : v)
            if (s.is_string()) r.strings.push_back(s.get<std::string>());
        return r;
    case RegType::Binary: {
        if (!v.is_string()) return std::nullopt;
        std::string s = v.get<std::string>();
        // Takes the digits in pairs, so "0aff" gives 0x0A and 0xFF. The text has to consist of hex
        // digits, because stoi throws when it finds no number.
        for (size_t i = 0; i + 1 < s.size(); i += 2)
            r.bytes.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
        return r;
    }
    }
    return std::nullopt;
}

// The pointer leads into doc, so write_target can edit the adapter in place. It holds only while
// doc lives and its adapter list isn't resized. The first adapter whose name matches without case
// wins.
json* find_adapter(json& doc, const std::string& name) {
    // contains() has to come before the index: on a json that isn't const, [] would add a missing
    // "adapters" key as null and so change the document.
    if (!doc.is_object() || !doc.contains("adapters") || !doc["adapters"].is_array()) return nullptr;
    for (auto& a : doc["adapters"])
        if (a.is_object() && iequals(a.value("name", std::string()), name)) return &a;
    return nullptr;
}

} // namespace

// Picks the store by the target's type; whatever is not Registry, Service or ScheduledTask is
// looked up among the adapters. present starts as true and is cleared where the service, task or
// adapter itself is not found.
json read_target(const Target& t, bool* present) {
    if (present) *present = true;
    if (t.type == "Registry") {
        auto key = reg_parse_path(t.path);
        // A path that can't be parsed reads like a missing value: null, with present still true.
        if (!key) return nullptr;
        auto v = reg_read(key->first, key->second, t.name, t.view);
        return v ? reg_json(*v) : json(nullptr);
    }
    if (t.type == "Service") {
        auto s = query_service(t.name);
        if (!s) {
            if (present) *present = false;
            return nullptr;
        }
        return start_type_name(s->start_type);
    }
    if (t.type == "ScheduledTask") {
        auto task = platform::sim::find_task(t.name);
        if (!task) {
            if (present) *present = false;
            return nullptr;
        }
        return task->enabled;
    }
    auto doc = platform::sim::read_doc("adapters.json");
    json* a = find_adapter(doc, t.path);
    if (!a) {
        if (present) *present = false;
        return nullptr;
    }
    // An adapter without a "dns" key reads as an empty list and not as null.
    if (t.type == "Dns") return a->value("dns", json::array());
    auto props = a->value("properties", json::object());
    // Walks through the properties instead of looking the name up, because the keyword has to
    // match without case.
    for (auto& [k, v] : props.items())
        if (iequals(k, t.name)) return v;
    return nullptr;
}

// Branches on the type in the same order as read_target, so a value read from a target can be
// handed back here to restore it.
std::string write_target(const Target& t, const json& value) {
    if (t.type == "Registry") {
        auto key = reg_parse_path(t.path);
        if (!key) return "Not a registry key: " + t.path;
        // read_target gives null for an absent value, so writing an old null back removes a value
        // that was not there before the change.
        if (value.is_null()) {
            reg_delete_value(key->first, key->second, t.name, t.view);
            return {};
        }
        // The target's value type decides what is stored, not the JSON kind: the number 1 for a
        // String target is written as the text "1".
        auto v = reg_from(t.value_type, value);
        if (!v) return "Not a value for " + reg_type_name(t.value_type);
        return reg_write(key->first, key->second, t.name, *v, t.view)
                   ? std::string()
                   : "Access to the registry key was denied.";
    }
    if (t.type == "Service") {
        auto type = value.is_string() ? parse_start_type(value.get<std::string>()) : std::nullopt;
        if (!type) return "Not a start type: " + value_text(value);
        std::string err = set_start_type(t.name, *type);
        // Runs after the start type was set without an error; the other start types leave the
        // service's state alone.
        if (err.empty() && *type == StartType::Disabled) {
            // A disabled service is also stopped, as the engine does on Windows.
            platform::sim::update_doc("services.json", [&](json& doc) {
                if (doc.contains("services") && doc["services"].is_array())
                    for (auto& s : doc["services"])
                        if (s.is_object() && iequals(s.value("name", std::string()), t.name))
                            s["state"] = "Stopped";
                return json();
            });
        }
        return err;
    }
    if (t.type == "ScheduledTask") {
        if (!value.is_boolean()) return "Not an enabled flag: " + value_text(value);
        return platform::sim::set_task_enabled(t.name, value.get<bool>())
                   ? std::string()
                   : "The system cannot find the file specified.";
    }
    // The callback's result carries the outcome: an error text, or an empty text on success. Its
    // return type is spelled out because the returns differ in type, which the compiler could not
    // deduce.
    auto r = platform::sim::update_doc("adapters.json", [&](json& doc) -> json {
        json* a = find_adapter(doc, t.path);
        if (!a) return "No network adapter named '" + t.path + "'.";
        // Anything but a list, null included, leaves the adapter with an empty server list.
        if (t.type == "Dns") {
            (*a)["dns"] = value.is_array() ? value : json::array();
            return "";
        }
        if (!a->contains("properties") || !(*a)["properties"].is_object())
            (*a)["properties"] = json::object();
        json& props = (*a)["properties"];
        // An existing key is searched for without case first, so it keeps its spelling and no
        // second key differing only in case is added. The return after the change matters, since
        // erase makes the iterator invalid.
        for (auto it = props.begin(); it != props.end(); ++it)
            if (iequals(it.key(), t.name)) {
                if (value.is_null())
                    props.erase(it);
                else
                    *it = value;
                return "";
            }
        // A new property takes the target's spelling. Null for a property that isn't there changes
        // nothing and still counts as success.
        if (!value.is_null()) props[t.name] = value;
        return "";
    });
    return r.is_string() ? r.get<std::string>() : std::string();
}

bool same_value(const Target& t, const json& a, const json& b) {
    // Registry texts fall through to the exact comparison below, so there "On" and "on" differ.
    if (a.is_string() && b.is_string() && (t.type == "Service" || t.type == "NicOffload"))
        return iequals(a.get<std::string>(), b.get<std::string>());
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    // Null equals only null, so an absent value differs from 0, from an empty text and from an
    // empty list.
    return a == b;
}

std::string value_text(const json& v) {
    if (v.is_null()) return "not set";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "Enabled" : "Disabled";
    if (v.is_array()) {
        std::string s;
        // Entries that aren't text appear as JSON: ["a", 5] becomes "a, 5".
        for (auto& x : v)
            s += (s.empty() ? "" : ", ") + (x.is_string() ? x.get<std::string>() : x.dump());
        return s.empty() ? "(empty)" : s;
    }
    return v.dump();
}

// Leaves out what target_from fills in by itself: an empty path, and the view unless it is the
// 32-bit one. The value type and view are written for registry targets only.
json target_fields(const Target& t) {
    json j = {{"Type", t.type}, {"Name", t.name}};
    if (!t.path.empty()) j["Path"] = t.path;
    if (t.type == "Registry") {
        j["ValueType"] = reg_type_name(t.value_type);
        if (t.view == RegView::Wow64_32) j["View"] = "32";
    }
    return j;
}

Target target_from(const json& c) {
    Target t;
    t.type = c.value("Type", std::string());
    t.name = c.value("Name", std::string());
    t.path = c.value("Path", std::string());
    // A missing or unknown type name falls back to Dword, the default of Target itself.
    t.value_type = reg_parse_type(c.value("ValueType", std::string("REG_DWORD"))).value_or(RegType::Dword);
    t.view = c.value("View", std::string()) == "32" ? RegView::Wow64_32 : RegView::Native;
    return t;
}

// The 32-bit view gets its own ending because the same path and name can hold another value there:
// path "HKLM\A" with name "B" gives "registry|hklm\a|b|32". The value type is not part of the key.
std::string target_key(const Target& t) {
    return lower(t.type + "|" + t.path + "|" + t.name + (t.view == RegView::Wow64_32 ? "|32" : ""));
}

} // namespace zelto::simtools::engine
