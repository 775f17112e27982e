// The simulated PC's netsh: only "winsock reset" is there. Windows refuses it to a program without
// administrator rights (machine.json "admin"); otherwise it counts the reset in the simulated PC's
// network.json ("winsock_resets"), which takes effect at the next restart.
#include "platform/sim/store.h"
#include "platform/system.h"
#include "roles.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

bool word(const std::string& arg, const char* name) {
    std::string n = name;
    if (arg.size() != n.size()) return false;
    for (size_t i = 0; i < arg.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(arg[i])) != n[i]) return false;
    return true;
}

} // namespace

int netsh_main(const std::vector<std::string>& args) {
    if (args.size() != 2 || !word(args[0], "winsock") || !word(args[1], "reset")) {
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
