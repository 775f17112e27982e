// Service words shared by both backends.
#include "platform/services.h"

#include <cctype>

namespace zelto::platform {
namespace {

// Turns service states and start types into words and back through two tables, so one row serves
// both directions. Going to a word scans for the enum value; parsing scans the words ignoring case
// and hands back the value of the matching row.
const std::pair<ServiceState, const char*> STATES[] = {
    {ServiceState::Stopped, "Stopped"},
    {ServiceState::StartPending, "StartPending"},
    {ServiceState::StopPending, "StopPending"},
    {ServiceState::Running, "Running"},
    {ServiceState::ContinuePending, "ContinuePending"},
    {ServiceState::PausePending, "PausePending"},
    {ServiceState::Paused, "Paused"},
    {ServiceState::Unknown, "Unknown"},
};

const std::pair<StartType, const char*> START_TYPES[] = {
    {StartType::Boot, "Boot"},     {StartType::System, "System"},     {StartType::Automatic, "Automatic"},
    {StartType::Manual, "Manual"}, {StartType::Disabled, "Disabled"}, {StartType::Unknown, "Unknown"},
};

// The cast to unsigned char matters: tolower is undefined for a negative char, which a byte above
// 127 may be.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::string state_name(ServiceState state) {
    for (auto& [s, n] : STATES)
        if (s == state) return n;
    return "Unknown";
}

std::string start_type_name(StartType type) {
    for (auto& [t, n] : START_TYPES)
        if (t == type) return n;
    return "Unknown";
}

std::optional<StartType> parse_start_type(std::string_view name) {
    // These two short forms have no table row, so "auto" parses to Automatic but is printed as
    // "Automatic".
    if (iequals(name, "Auto")) return StartType::Automatic;
    if (iequals(name, "Demand")) return StartType::Manual;
    for (auto& [t, n] : START_TYPES)
        if (t != StartType::Unknown && iequals(name, n)) return t;
    return std::nullopt;
}

std::optional<ServiceState> parse_state(std::string_view name) {
    // The Unknown row is for printing only: the text "Unknown" parses to nothing, so that value
    // does not survive a round trip.
    for (auto& [s, n] : STATES)
        if (s != ServiceState::Unknown && iequals(name, n)) return s;
    return std::nullopt;
}

} // namespace zelto::platform
