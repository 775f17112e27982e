// Session facts of the simulated PC, from its machine.json.
#include "platform/system.h"
#include "platform/sim/store.h"

namespace zelto::platform {

bool is_admin() {
    auto v = sim::machine_value("/admin", false);
    return v.is_boolean() && v.get<bool>();
}

bool client_area_animation() {
    auto v = sim::machine_value("/client_area_animation", true);
    return !v.is_boolean() || v.get<bool>();
}

} // namespace zelto::platform
