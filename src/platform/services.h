#pragma once
// Windows services: the list with states and start types, one service, and changing how one
// starts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform {

enum class ServiceState {
    Stopped,
    StartPending,
    StopPending,
    Running,
    ContinuePending,
    PausePending,
    Paused,
    Unknown
};

enum class StartType { Boot, System, Automatic, Manual, Disabled, Unknown };

struct ServiceInfo {
    std::string name;
    std::string display_name;
    ServiceState state = ServiceState::Unknown;
    StartType start_type = StartType::Unknown;
    bool delayed = false; // an automatic start that waits until the desktop is up
};

// Every Win32 service (drivers left out), in the order the service manager gives them.
std::vector<ServiceInfo> list_services();

// One service by name (case-insensitive); nothing when there is none or it cannot be read.
std::optional<ServiceInfo> query_service(const std::string& name);

// Sets the start type (Automatic, Manual or Disabled; Boot and System only for drivers). Empty
// on success, else the reason.
std::string set_start_type(const std::string& name, StartType type);

// The services that depend on this one, directly or through others, as the service manager lists
// them; with running_only only those that are not stopped. Empty when there are none or they
// cannot be read. (The simulated PC: each service's "depends_on" list in services.json.)
std::vector<std::string> dependent_services(const std::string& name, bool running_only);

// "Running", "Stopped", "Paused", "StartPending" ...; "Automatic", "Manual", "Disabled", "Boot",
// "System" (the words PowerShell's service objects use), and back (case-insensitive).
std::string state_name(ServiceState state);
std::string start_type_name(StartType type);
std::optional<StartType> parse_start_type(std::string_view name);
std::optional<ServiceState> parse_state(std::string_view name);

} // namespace zelto::platform
