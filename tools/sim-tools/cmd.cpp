// The simulated PC's command interpreter: "cmd /c <command> <arguments...>" runs the named tool of
// this simulated PC with the rest of the arguments; nothing else of cmd is there. Each call's
// arguments are kept in the simulated PC's cmd.json ({"args": [...]}), so a test can see them.
#include "platform/sim/store.h"
#include "roles.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

bool is_switch(const std::string& arg, char letter) {
    return arg.size() == 2 && arg[0] == '/' && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

} // namespace

int cmd_main(const std::vector<std::string>& args) {
    platform::sim::update_doc("cmd.json", [&](nlohmann::json& doc) {
        doc = {{"args", args}};
        return nlohmann::json();
    });
    size_t i = 0;
    while (i < args.size() && (is_switch(args[i], 'd') || is_switch(args[i], 'q') || is_switch(args[i], 's')))
        ++i;
    if (i >= args.size() || !(is_switch(args[i], 'c') || is_switch(args[i], 'k'))) {
        std::fprintf(stderr, "cmd: only /c <command> is available on this simulated PC\n");
        return 1;
    }
    ++i;
    if (i >= args.size()) return 0;
    std::string role = role_of(args[i]);
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    if (role == "cmd" || !has_role(role)) {
        std::fprintf(stderr,
                     "'%s' is not recognized as an internal or external command,\n"
                     "operable program or batch file.\n",
                     args[i].c_str());
        return 9009;
    }
    return dispatch(role, rest);
}

} // namespace zelto::simtools
