// The simulated PC's shutdown: "/r /t <seconds> /c <comment>" schedules a restart ("/fw" with it:
// into the firmware setup screen) and "/a" cancels it. The scheduled restart is kept in the
// simulated PC's shutdown.json, so a test can see it; nothing ever restarts. machine.json
// "shutdown": {"fw_refuse": {"stdout": ..., "stderr": ..., "code": n}} makes a firmware restart
// fail with those words and exit code (a board without a firmware setup entry).
#include "platform/sim/store.h"
#include "roles.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

// The error codes Windows' shutdown ends with.
constexpr int ALREADY_SCHEDULED = 1190;
constexpr int NOTHING_SCHEDULED = 1116;
constexpr int BAD_ARGUMENTS = 87;

bool is_option(const std::string& arg, const char* name) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    std::string a = arg.substr(1), n = name;
    if (a.size() != n.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != n[i]) return false;
    return true;
}

} // namespace

int shutdown_main(const std::vector<std::string>& args) {
    bool restart = false, off = false, abort = false, firmware = false;
    long seconds = 30;
    std::string comment;
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (is_option(a, "r")) {
            restart = true;
        } else if (is_option(a, "s")) {
            off = true;
        } else if (is_option(a, "fw")) {
            firmware = true;
        } else if (is_option(a, "a")) {
            abort = true;
        } else if ((is_option(a, "t") || is_option(a, "c")) && i + 1 < args.size()) {
            if (is_option(a, "c")) {
                comment = args[++i];
                continue;
            }
            try {
                seconds = std::stol(args[++i]);
            } catch (const std::exception&) {
                seconds = -1;
            }
        } else {
            std::fprintf(stderr, "shutdown: %s is not available on this simulated PC\n", a.c_str());
            return BAD_ARGUMENTS;
        }
    }
    if (abort) {
        auto had = platform::sim::update_doc("shutdown.json", [](nlohmann::json& doc) {
            bool any = doc.is_object() && doc.contains("scheduled");
            if (any) doc.erase("scheduled");
            return nlohmann::json(any);
        });
        if (had.get<bool>()) return 0;
        std::fprintf(stderr, "Unable to abort the system shutdown because no shutdown was in progress.(%d)\n",
                     NOTHING_SCHEDULED);
        return NOTHING_SCHEDULED;
    }
    if ((restart == off) || seconds < 0 || seconds > 315360000 || comment.size() > 512) {
        std::fprintf(stderr, "The parameter is incorrect.(%d)\n", BAD_ARGUMENTS);
        return BAD_ARGUMENTS;
    }
    if (firmware) {
        auto refuse = platform::sim::machine_value("/shutdown/fw_refuse", nullptr);
        if (!restart) {
            std::fprintf(stderr, "The parameter is incorrect.(%d)\n", BAD_ARGUMENTS);
            return BAD_ARGUMENTS;
        }
        if (refuse.is_object()) {
            std::fputs(refuse.value("stdout", std::string()).c_str(), stdout);
            std::fputs(refuse.value("stderr", std::string()).c_str(), stderr);
            return refuse.value("code", 1);
        }
    }
    auto ok = platform::sim::update_doc("shutdown.json", [&](nlohmann::json& doc) {
        if (!doc.is_object()) doc = nlohmann::json::object();
        if (doc.contains("scheduled")) return nlohmann::json(false);
        doc["scheduled"] = {{"restart", restart}, {"seconds", seconds}, {"comment", comment}};
        if (firmware) doc["scheduled"]["firmware"] = true;
        return nlohmann::json(true);
    });
    if (ok.get<bool>()) return 0;
    std::fprintf(stderr, "A system shutdown has already been scheduled.(%d)\n", ALREADY_SCHEDULED);
    return ALREADY_SCHEDULED;
}

} // namespace zelto::simtools
