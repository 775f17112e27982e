// The simulated PC's Windows PowerShell. Only script files are run: "-File <script>" starts the
// stand-in engine with the script's arguments, whatever the script is (the engine bridge).
#include "engine/engine.h"
#include "roles.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

bool is_option(const std::string& arg, const char* name) {
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
    std::string a = arg.substr(1);
    std::string n = name;
    if (a.size() != n.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(n[i])))
            return false;
    return true;
}

} // namespace

int powershell_main(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (is_option(a, "File") || is_option(a, "f")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "Missing an argument for parameter 'File'.\n");
                return 64;
            }
            std::vector<std::string> script_args(args.begin() + static_cast<long>(i) + 2, args.end());
            return engine::run(args, script_args);
        }
        if (is_option(a, "ExecutionPolicy") || is_option(a, "ep")) {
            ++i; // takes a value
            continue;
        }
        if (is_option(a, "Command") || is_option(a, "c") || is_option(a, "EncodedCommand") ||
            is_option(a, "enc")) {
            std::fprintf(stderr, "powershell: commands are not available on this simulated PC\n");
            return 1;
        }
    }
    std::fprintf(stderr, "powershell: no script given (only -File is available on this simulated PC)\n");
    return 1;
}

} // namespace zelto::simtools
