// Child of the kernel tests. Modes:
//   hold-mutex <name> <ready-event>   claim the mutex, set ready, then sleep until killed
//   try-mutex <name> <result-file>    write "created", "exists" or "error <n>" to the file
//   relay <wait-event> <set-event>    wait (up to 30 s) on one event, then set the other
#include "platform/kernel.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using namespace zelto::platform;

int main(int argc, char** argv) {
    if (argc < 4) return 64;
    std::string mode = argv[1];
    if (mode == "hold-mutex") {
        auto claim = create_mutex(argv[2]);
        if (!claim.mutex.valid() || claim.already_exists) return 2;
        auto ready = create_event(argv[3]);
        if (!ready || !ready->set()) return 3;
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    if (mode == "try-mutex") {
        auto claim = create_mutex(argv[2]);
        std::ofstream out(argv[3]);
        if (!claim.mutex.valid())
            out << "error " << claim.error;
        else
            out << (claim.already_exists ? "exists" : "created");
        return out ? 0 : 1;
    }
    if (mode == "relay") {
        auto in = create_event(argv[2]);
        auto out = create_event(argv[3]);
        if (!in || !out) return 2;
        if (in->wait(std::chrono::seconds(30)) != WaitResult::signalled) return 3;
        return out->set() ? 0 : 4;
    }
    return 64;
}
