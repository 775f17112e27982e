// Pacing of the simulated PC. Efficiency mode is remembered for this process (Linux has no such
// class); the trim hands freed heap back to the host; the window in front is the process that
// machine.json names in "foreground_pid", when it names one.
#include "platform/pacing.h"
#include "platform/sim/store.h"

#include <malloc.h>

#include <atomic>

namespace zelto::platform {
namespace {

std::atomic<bool> g_efficiency{false};

} // namespace

bool set_efficiency_mode(bool on) {
    g_efficiency = on;
    return true;
}

std::optional<bool> efficiency_mode() {
    return g_efficiency.load();
}

bool trim_working_set() {
    malloc_trim(0);
    return true;
}

std::optional<std::uint32_t> foreground_pid() {
    auto v = sim::machine_value("/foreground_pid");
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0) return std::nullopt;
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

} // namespace zelto::platform
