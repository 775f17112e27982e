// Load figures of the simulated PC, counted the way the application counts its own: the host's
// real processes and memory in use (the simulated PC runs on them), the simulated services that
// run and the autostarts of the three Run keys.
#include "engine/load.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/sysstat.h"

namespace zelto::simtools::engine {

nlohmann::json load_figures() {
    using namespace zelto::platform;
    int running = 0;
    for (auto& s : list_services())
        running += s.state == ServiceState::Running;
    const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const char* run32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    int startup = static_cast<int>(reg_values(RegHive::CurrentUser, run).size() +
                                   reg_values(RegHive::LocalMachine, run).size() +
                                   reg_values(RegHive::LocalMachine, run32).size());
    nlohmann::json out = {{"Processes", static_cast<int>(list_processes().size())},
                          {"ServicesRunning", running},
                          {"StartupEntries", startup}};
    if (auto m = memory_status(); m && m->total >= m->available)
        out["RamUsedMB"] = static_cast<long long>((m->total - m->available) / (1024 * 1024));
    return out;
}

} // namespace zelto::simtools::engine
