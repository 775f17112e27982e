// The simulated PC's netsh: only "winsock reset" is there. Windows refuses it to a program without
// administrator rights (machine.json "admin"); otherwise it counts the reset in the simulated PC's
// network.json ("winsock_resets"), which takes effect at the next restart.
#include "engine/text.h"
#include "platform/sim/store.h"
#include "platform/system.h"
#include "roles.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zelto::simtools {

int netsh_main(const std::vector<std::string>& args) {
    if (args.size() != 2 || !engine::iequals(args[0], "winsock") || !engine::iequals(args[1], "reset")) {
        std::string all;
        for (const auto& a : args)
            all += (all.empty() ? "" : " ") + a;
        std::printf("The following command was not found: %s.\r\n", all.c_str());
        return 1;
    }
    if (!platform::is_admin()) {
        std::printf("The requested operation requires elevation (Run as administrator).\r\n\r\n");
        return 1;
    }
    platform::sim::update_doc("network.json", [](nlohmann::json& doc) {
        if (!doc.is_object()) doc = nlohmann::json::object();
        doc["winsock_resets"] = doc.value("winsock_resets", 0) + 1;
        return nlohmann::json();
    });
    std::printf("\r\nSucessfully reset the Winsock Catalog.\r\nYou must restart the computer in order to "
                "complete the reset.\r\n\r\n");
    return 0;
}

} // namespace zelto::simtools
