// The simulated PC's Windows tools: one program, its role taken from the name it was started as
// ("powershell.exe", "SCHTASKS", "reg" ...: case and the ".exe" ending do not matter).
#include "roles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string role_of(const std::string& argv0) {
    auto slash = argv0.find_last_of("/\\");
    std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

} // namespace

int main(int argc, char** argv) {
    std::string self = argc > 0 ? argv[0] : "";
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    std::string role = role_of(self);
    if (role == "powershell") return zelto::simtools::powershell_main(args);
    if (role == "schtasks") return zelto::simtools::schtasks_main(args);
    std::fprintf(stderr, "%s: this tool is not available on this simulated PC\n", role.c_str());
    return 9009;
}
