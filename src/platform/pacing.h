#pragma once
// What the application does to its own process while it is hidden or behind a game, and which
// process owns the window in front.
#include <cstdint>
#include <optional>

namespace zelto::platform {

// Asks for efficiency mode (EcoQoS: execution-speed throttling) for this process only, or ends
// it. False when the system has no such mode or refused.
bool set_efficiency_mode(bool on);

// Whether this process is in efficiency mode; nothing when the system cannot tell.
std::optional<bool> efficiency_mode();

// Hands this process's working set back to the system. False on failure.
bool trim_working_set();

// The id of the process that owns the foreground window; nothing when there is no such window
// or its process cannot be told.
std::optional<std::uint32_t> foreground_pid();

} // namespace zelto::platform
