// The simulated PC's ipconfig: only "/flushdns" is there. It works while the DNS Client service
// (Dnscache in services.json) runs, as on Windows, and counts each flush in the simulated PC's
// network.json ("dns_flushes"), so a test can see that it ran.
#include "engine/text.h"
#include "platform/services.h"
#include "platform/sim/store.h"
#include "roles.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zelto::simtools {

int ipconfig_main(const std::vector<std::string>& args) {
    const std::string a = args.empty() ? std::string() : args[0];
    if (args.size() != 1 || a.size() < 2 || (a[0] != '/' && a[0] != '-') ||
        !engine::iequals(a.substr(1), "flushdns")) {
        std::fprintf(stderr, "ipconfig: only /flushdns is available on this simulated PC\n");
        return 1;
    }
    std::printf("\r\nWindows IP Configuration\r\n\r\n");
    auto dns = platform::query_service("Dnscache");
    if (!dns || dns->state != platform::ServiceState::Running) {
        std::printf("Could not flush the DNS Resolver Cache: Function failed during execution.\r\n");
        return 1;
    }
    platform::sim::update_doc("network.json", [](nlohmann::json& doc) {
        if (!doc.is_object()) doc = nlohmann::json::object();
        doc["dns_flushes"] = doc.value("dns_flushes", 0) + 1;
        return nlohmann::json();
    });
    std::printf("Successfully flushed the DNS Resolver Cache.\r\n");
    return 0;
}

} // namespace zelto::simtools
