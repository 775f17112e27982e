// The simulated PC's Windows tools: one program, its role taken from the name it was started as
// ("powershell.exe", "SCHTASKS", "reg" ...: case and the ".exe" ending do not matter).
#include "platform/sim/store.h"
#include "roles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zelto::simtools {
namespace {

using Role = int (*)(const std::vector<std::string>&);

const std::pair<const char*, Role> ROLES[] = {
    {"powershell", powershell_main},
    {"schtasks", schtasks_main},
    {"cmd", cmd_main},
    {"shutdown", shutdown_main},
    {"rstrui", rstrui_main},
    {"ipconfig", ipconfig_main},
    {"netsh", netsh_main},
    {"powercfg", powercfg_main},
    {"sc", sc_main},
    {"net", net_main},
    {"reg", reg_main},
    {"msiexec", msiexec_main},
};

} // namespace

std::string role_of(const std::string& program) {
    auto slash = program.find_last_of("/\\");
    std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

bool has_role(const std::string& role) {
    return std::any_of(std::begin(ROLES), std::end(ROLES), [&](const auto& r) { return role == r.first; });
}

int dispatch(const std::string& role, const std::vector<std::string>& args) {
    for (const auto& [name, fn] : ROLES)
        if (role == name) return fn(args);
    std::fprintf(stderr, "%s: this tool is not available on this simulated PC\n", role.c_str());
    return 9009;
}

} // namespace zelto::simtools

int main(int argc, char** argv) {
    // A tool of the simulated PC uses the PC as it finds it.
    zelto::platform::sim::leave_tools_as_found();
    std::string self = argc > 0 ? argv[0] : "";
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    return zelto::simtools::dispatch(zelto::simtools::role_of(self), args);
}
