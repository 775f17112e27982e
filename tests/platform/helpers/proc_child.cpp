// Child of the process tests: writes what it was started with as JSON ({"args": [...], "cwd":
// ..., "fds": [...]}) to the file named by its first argument, or to result.json in its working
// folder when it has none; with "sleep" as the first argument it sleeps until killed, and with
// "nobody" it first becomes user 65534 (Linux, when started as root).
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

std::string narrow(const wchar_t* s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The arguments as the system splits the command line, not as the C runtime did.
std::vector<std::string> arguments(int, char**) {
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    for (int i = 1; i < n; ++i)
        out.push_back(narrow(w[i]));
    LocalFree(w);
    return out;
}

std::string cwd() {
    wchar_t buf[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, buf);
    return n ? narrow(buf) : std::string();
}

nlohmann::json open_fds() {
    return nlohmann::json::array();
}
#else
#include <unistd.h>

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string cwd() {
    return std::filesystem::current_path().string();
}

// What every open descriptor points at.
nlohmann::json open_fds() {
    auto out = nlohmann::json::array();
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        out.push_back(std::filesystem::read_symlink(it->path(), ec).string());
    return out;
}
#endif

int main(int argc, char** argv) {
    auto args = arguments(argc, argv);
#ifndef _WIN32
    if (!args.empty() && args[0] == "nobody") {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
        args[0] = "sleep";
    }
#endif
    if (!args.empty() && args[0] == "sleep")
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    std::string target = args.empty() ? "result.json" : args[0];
    nlohmann::json doc = {{"args", args}, {"cwd", cwd()}, {"fds", open_fds()}};
    std::string tmp = target + ".part";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << doc.dump();
        if (!out) return 1;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    return ec ? 1 : 0;
}
