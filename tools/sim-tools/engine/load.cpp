// Load figures of the simulated PC: running services and Run-key autostarts counted for real;
// the process count and memory from machine.json's "load" (with plain defaults), less what
// stopped services and autostarts held.
#include "engine/load.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/sim/store.h"

namespace zelto::simtools::engine {

nlohmann::json load_figures() {
    using namespace zelto::platform;
    int running = 0;
    for (auto& s : list_services())
        running += s.state == ServiceState::Running;
    int startup = 0;
    for (auto hive : {RegHive::CurrentUser, RegHive::LocalMachine})
        startup +=
            static_cast<int>(reg_values(hive, "Software\\Microsoft\\Windows\\CurrentVersion\\Run").size());
    auto load = sim::machine_value("/load", nlohmann::json::object());
    int processes = load.is_object() ? load.value("processes", 140) : 140;
    int ram = load.is_object() ? load.value("ram_mb", 5200) : 5200;
    return {{"Processes", processes + running},
            {"ServicesRunning", running},
            {"StartupEntries", startup},
            {"RamUsedMB", ram + 24 * running}};
}

} // namespace zelto::simtools::engine
