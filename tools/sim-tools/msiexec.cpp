// The simulated PC's Windows Installer: "msiexec /x {product code}" (with any of /qn, /quiet,
// /norestart, /passive) uninstalls the product by removing its Uninstall key from the three
// places the inventory reads. machine.json "msiexec": {"<product code>": {"code": 1602, "keep":
// true}} gives a product another exit code or keeps its key. Codes wider than the eight bits a
// Linux exit keeps are also written to exit_codes/<pid> of the simulated PC, where the simulated
// job reads them. Every call is recorded in msiexec_calls.jsonl.
#include "platform/registry.h"
#include "platform/sim/store.h"
#include "roles.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

using nlohmann::json;
using platform::RegHive;
using platform::RegView;

std::string upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int wide_exit(unsigned code) {
    if (code > 255) {
        std::filesystem::path dir = std::filesystem::path(platform::sim::machine_file("exit_codes"));
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::ofstream(dir / std::to_string(::getpid())) << code;
    }
    return static_cast<int>(code & 0xFF);
}

void remove_product(const std::string& code) {
    const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
    platform::reg_delete_tree(RegHive::LocalMachine, uninstall, RegView::Wow64_64);
    platform::reg_delete_tree(RegHive::LocalMachine, uninstall, RegView::Wow64_32);
    platform::reg_delete_tree(RegHive::CurrentUser, uninstall);
}

} // namespace

int msiexec_main(const std::vector<std::string>& args) {
    std::ofstream(platform::sim::machine_file("msiexec_calls.jsonl"), std::ios::app)
        << json{{"args", args}}.dump() << "\n";
    std::string product;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = upper(args[i]);
        if ((a == "/X" || a == "-X") && i + 1 < args.size())
            product = args[++i];
        else if ((a.rfind("/X{", 0) == 0 || a.rfind("-X{", 0) == 0))
            product = args[i].substr(2);
    }
    if (product.empty() || product.front() != '{' || product.back() != '}') return wide_exit(1639);
    json behaviour = json::object();
    auto all = platform::sim::machine_value("/msiexec", json::object());
    if (all.is_object())
        for (auto& [k, v] : all.items())
            if (upper(k) == upper(product) && v.is_object()) behaviour = v;
    const unsigned code = behaviour.value("code", 0u);
    if (!behaviour.value("keep", false)) remove_product(product);
    return wide_exit(code);
}

} // namespace zelto::simtools
