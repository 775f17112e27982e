// A child for the process tests. Modes:
//   report            prints {"args": [the arguments after the mode], "cwd": folder} to stdout
//   report-to <file>  writes the same object (arguments after the file) to file
//   lines <code> <text>...  prints each text on a line, alternately to stdout and stderr, exits with code
//   sleep <ms>        sleeps, then exits with 0
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "platform/win/wstr.h"
#endif

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> out;
#ifdef _WIN32
    // The arguments as a Windows program reads its command line.
    (void)argc;
    (void)argv;
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 0; w && i < n; ++i)
        out.push_back(zelto::platform::win::narrow(w[i]));
    if (w) LocalFree(w);
#else
    for (int i = 0; i < argc; ++i)
        out.emplace_back(argv[i]);
#endif
    return out;
}

std::string report(const std::vector<std::string>& args, std::size_t from) {
    nlohmann::json doc;
    doc["args"] = std::vector<std::string>(args.begin() + static_cast<long>(from), args.end());
    doc["cwd"] = std::filesystem::current_path().string();
    return doc.dump();
}

} // namespace

int main(int argc, char** argv) {
    auto args = arguments(argc, argv);
    std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "report") {
        std::fputs(report(args, 2).c_str(), stdout);
        return 0;
    }
    if (mode == "report-to" && args.size() > 2) {
        std::ofstream(std::filesystem::u8path(args[2]), std::ios::binary) << report(args, 3);
        return 0;
    }
    if (mode == "lines" && args.size() > 2) {
        for (std::size_t i = 3; i < args.size(); ++i) {
            FILE* to = (i % 2) ? stdout : stderr;
            std::fputs((args[i] + "\n").c_str(), to);
            std::fflush(to);
        }
        return std::stoi(args[2]);
    }
    if (mode == "sleep" && args.size() > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[2])));
        return 0;
    }
    return 2;
}
