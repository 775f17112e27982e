// Choosing and making the simulated PC.
#include "platform/machine.h"
#include "platform/sim/store.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace zelto::platform {
namespace {

std::mutex g_lock;
std::string g_dir;
std::atomic<bool> g_link_tools{true};

// Where Windows keeps the tools the application runs; the simulated PC holds the multi-call
// stand-in at each of these paths (relative to fs/C/Windows).
const char* const TOOL_PATHS[] = {
    "System32/WindowsPowerShell/v1.0/powershell.exe",
    "System32/schtasks.exe",
    "System32/reg.exe",
    "System32/sc.exe",
    "System32/net.exe",
    "System32/powercfg.exe",
    "System32/shutdown.exe",
    "System32/ipconfig.exe",
    "System32/netsh.exe",
    "System32/msiexec.exe",
    "System32/cmd.exe",
    "System32/rstrui.exe",
};

std::string default_dir() {
    if (const char* m = std::getenv("ZELTO_MACHINE"); m && *m) return m;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base = (xdg && *xdg)
                        ? fs::path(xdg)
                        : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / ".local/share";
    return (base / "Zelto" / "machine").string();
}

// Folders every PC has, which a git checkout of the template cannot hold when empty.
void ensure_layout(const fs::path& root) {
    std::error_code ec;
    auto doc = sim::read_doc("machine.json");
    std::string user = doc.value("user", std::string("Player"));
    for (const char* d : {"fs/C/Windows/System32/WindowsPowerShell/v1.0", "fs/C/ProgramData",
                          "fs/C/Program Files", "fs/C/Program Files (x86)", "fs/C/Users/Public"})
        fs::create_directories(root / d, ec);
    for (const char* d : {"AppData/Roaming", "AppData/Local/Temp", "Desktop", "Documents"})
        fs::create_directories(root / "fs/C/Users" / user / d, ec);
}

// Points each tool path at the stand-in built with this program (refreshed at every selection,
// so a moved build tree still works).
void link_tools(const fs::path& root) {
    std::error_code ec;
    fs::path tools = ZELTO_SIM_TOOLS;
    for (const char* rel : TOOL_PATHS) {
        fs::path p = root / "fs/C/Windows" / rel;
        fs::create_directories(p.parent_path(), ec);
        if (fs::is_symlink(p, ec) && fs::read_symlink(p, ec) == tools) continue;
        fs::remove(p, ec);
        fs::create_symlink(tools, p, ec);
    }
}

void make_from_template(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    fs::copy(ZELTO_SIM_TEMPLATE, root, fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
}

std::string select(const std::string& dir, bool fresh) {
    fs::path root = fs::absolute(dir);
    std::error_code ec;
    if (fresh) fs::remove_all(root, ec);
    const bool made = !fs::exists(root / "machine.json", ec);
    if (made) make_from_template(root);
    {
        std::lock_guard lk(g_lock);
        g_dir = root.string();
    }
    ::setenv("ZELTO_MACHINE", root.c_str(), 1);
    ensure_layout(root);
    if (made || g_link_tools) link_tools(root);
    return root.string();
}

} // namespace

namespace sim {

void leave_tools_as_found() {
    g_link_tools = false;
}

} // namespace sim

bool simulated() {
    return true;
}

std::string machine_dir() {
    {
        std::lock_guard lk(g_lock);
        if (!g_dir.empty()) return g_dir;
    }
    return select(default_dir(), false);
}

std::string use_machine(const std::string& host_dir) {
    return select(host_dir, false);
}

std::string fresh_machine(const std::string& host_dir) {
    return select(host_dir, true);
}

} // namespace zelto::platform
