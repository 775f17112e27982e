// The simulated PC's ipconfig: only "/flushdns" is there. It works while the DNS Client service
// (Dnscache in services.json) runs, as on Windows, and counts each flush in the simulated PC's
// network.json ("dns_flushes"), so a test can see that it ran.
#include "platform/services.h"
#include "platform/sim/store.h"
#include "roles.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

bool is_switch(const std::string& arg, const char* name) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    std::string a = arg.substr(1), n = name;
    if (a.size() != n.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != n[i]) return false;
    return true;
}

} // namespace

int ipconfig_main(const std::vector<std::string>& args) {
    if (args.size() != 1 || !is_switch(args[0], "flushdns")) {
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
