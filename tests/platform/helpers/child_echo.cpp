// A child for the process tests. Modes:
//   report            prints {"args": [the arguments after the mode], "cwd": folder} to stdout
//   report-to <file>  writes the same object (arguments after the file) to file
//   lines <code> <text>...  prints each text on a line, alternately to stdout and stderr, exits with code
//   sleep <ms>        sleeps, then exits with 0
//   out-err <out> <err>  writes out to stdout and err to stderr, exits with 0
//   stdin             copies its standard input to its standard output
//   env <name>        prints the variable's value (or "<unset>")
//   grandchild <pid-file> <ms>  starts a grandchild that shares its standard output and sleeps
//                     ms (its process id written to pid-file), prints "started", exits with 0
//   tree <pid-file>   the same grandchild (sleeping a minute), then sleeps a minute itself
//   detach <pid-file> <ms> <code>  starts a grandchild that sleeps ms with nothing of its parent's
//                     (a double fork into a session of its own; on Windows a detached process
//                     with no inherited handles), writes its id to pid-file, exits with code
//   dll <name> [restrict]  loads the library by name (after SetDefaultDllDirectories when
//                     restrict is given: restrict_dll_search) and prints "loaded" or "not loaded" (Windows
//                     only)
#include "platform/library.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "platform/win/wstr.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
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

// Starts this program again as "sleep <ms>", sharing standard output; its process id.
long start_grandchild(const std::string& self, int ms) {
#ifdef _WIN32
    std::wstring exe = zelto::platform::win::widen(self);
    std::wstring cmd = L"\"" + exe + L"\" sleep " + std::to_wstring(ms);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
#else
    std::string ms_text = std::to_string(ms);
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("sleep"), ms_text.data(),
                               nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return static_cast<long>(pid);
#endif
}

// Starts this program again as "sleep <ms>" with no tie to this one; its process id.
long start_detached_grandchild(const std::string& self, int ms) {
#ifdef _WIN32
    std::wstring exe = zelto::platform::win::widen(self);
    std::wstring cmd = L"\"" + exe + L"\" sleep " + std::to_wstring(ms);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
#else
    int ids[2];
    if (pipe(ids) != 0) return -1;
    pid_t middle = fork();
    if (middle == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            close(ids[0]);
            close(ids[1]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string ms_text = std::to_string(ms);
            char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("sleep"), ms_text.data(),
                            nullptr};
            execv(self.c_str(), argv);
            _exit(127);
        }
        long id = grandchild;
        (void)!write(ids[1], &id, sizeof id);
        _exit(0);
    }
    close(ids[1]);
    long id = -1;
    if (middle < 0 || read(ids[0], &id, sizeof id) != static_cast<ssize_t>(sizeof id)) id = -1;
    close(ids[0]);
    if (middle > 0) waitpid(middle, nullptr, 0);
    return id;
#endif
}

std::string self_path(char** argv) {
#ifdef _WIN32
    (void)argv;
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return zelto::platform::win::narrow(std::wstring_view(buf, n));
#else
    (void)argv;
    return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

bool write_pid(const std::string& file, long pid) {
    std::string tmp = file + ".tmp";
    {
        std::ofstream out(std::filesystem::u8path(tmp), std::ios::binary);
        out << pid;
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::u8path(tmp), std::filesystem::u8path(file), ec);
    return !ec;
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
    if (mode == "out-err" && args.size() > 3) {
        std::fputs(args[2].c_str(), stdout);
        std::fflush(stdout);
        std::fputs(args[3].c_str(), stderr);
        std::fflush(stderr);
        return 0;
    }
    if (mode == "stdin") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        std::fwrite(in.data(), 1, in.size(), stdout);
        return 0;
    }
    if (mode == "env" && args.size() > 2) {
#ifdef _WIN32
        const wchar_t* w = _wgetenv(zelto::platform::win::widen(args[2]).c_str());
        std::string v = w ? zelto::platform::win::narrow(w) : "<unset>";
#else
        const char* c = std::getenv(args[2].c_str());
        std::string v = c ? c : "<unset>";
#endif
        std::fputs(v.c_str(), stdout);
        return 0;
    }
    if ((mode == "grandchild" && args.size() > 3) || (mode == "tree" && args.size() > 2)) {
        long pid = start_grandchild(self_path(argv), mode == "tree" ? 60000 : std::stoi(args[3]));
        if (pid < 0 || !write_pid(args[2], pid)) return 3;
        std::fputs("started\n", stdout);
        std::fflush(stdout);
        if (mode == "tree") std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "detach" && args.size() > 4) {
        long pid = start_detached_grandchild(self_path(argv), std::stoi(args[3]));
        if (pid < 0 || !write_pid(args[2], pid)) return 3;
        return std::stoi(args[4]);
    }
#ifdef _WIN32
    if (mode == "dll" && args.size() > 2) {
        if (args.size() > 3 && !zelto::platform::restrict_dll_search()) return 4;
        HMODULE h = LoadLibraryW(zelto::platform::win::widen(args[2]).c_str());
        std::fputs(h ? "loaded" : "not loaded", stdout);
        return 0;
    }
#endif
    if (mode == "sleep" && args.size() > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[2])));
        return 0;
    }
    return 2;
}
