#pragma once
// The things on the simulated PC that the engine changes, one addressing scheme for all of
// them, so a Boost, a verify, a drift check and a revert read and write them the same way.
// Values are JSON: a registry value in its registry.json form (text, number, list of texts, hex
// digits), a service's start type word, a task's enabled flag, an adapter property's text, a
// list of DNS servers. null means "not there".
#include "platform/registry.h"

#include <nlohmann/json.hpp>
#include <string>

namespace zelto::simtools::engine {

struct Target {
    std::string type; // Registry, Service, ScheduledTask, NicOffload, Dns
    std::string path; // Registry: "HKLM\..." key; NicOffload, Dns: the adapter's name; else empty
    std::string
        name; // Registry: value name; Service: service name; ScheduledTask: task path; NicOffload: keyword
    platform::RegType value_type = platform::RegType::Dword;
    platform::RegView view = platform::RegView::Native;
};

// The current value; null when absent. present is false when the thing itself is missing
// (no such service, task or adapter); a missing registry value is still present.
nlohmann::json read_target(const Target& t, bool* present = nullptr);

// Sets the value (null deletes a registry value). An empty text on success, else the reason.
std::string write_target(const Target& t, const nlohmann::json& value);

// Whether two values are the same (service words and adapter texts without case).
bool same_value(const Target& t, const nlohmann::json& a, const nlohmann::json& b);

// A value on one line, for log lines.
std::string value_text(const nlohmann::json& v);

// A change record's addressing fields, and the target back from them.
nlohmann::json target_fields(const Target& t);
Target target_from(const nlohmann::json& change);
// A key that is the same for every change of the same thing.
std::string target_key(const Target& t);

} // namespace zelto::simtools::engine
