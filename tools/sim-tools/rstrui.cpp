// The simulated PC's System Restore window: nothing opens, but each start is counted in the
// simulated PC's rstrui.json with its arguments, so a test can see that it was started.
#include "platform/sim/store.h"
#include "roles.h"

#include <string>
#include <vector>

namespace zelto::simtools {

int rstrui_main(const std::vector<std::string>& args) {
    platform::sim::update_doc("rstrui.json", [&](nlohmann::json& doc) {
        if (!doc.is_object()) doc = nlohmann::json::object();
        doc["opened"] = doc.value("opened", 0) + 1;
        doc["args"] = args;
        return nlohmann::json();
    });
    return 0;
}

} // namespace zelto::simtools
