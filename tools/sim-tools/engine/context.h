#pragma once
// What every engine action gets: its arguments, the event sink and the test knobs that
// machine.json's "engine" object sets on the simulated PC.
#include "engine/args.h"
#include "engine/events.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelto::simtools::engine {

struct Knobs {
    bool echo_args = false;
    bool args_log = false;                 // each run's arguments appended to engine_args.jsonl
    std::string transcript;                // host path of a transcript to replay instead
    bool no_restore_point = false;         // a restore point cannot be made
    std::vector<std::string> verify_fail;  // tweaks verify reports as not applied
    std::vector<std::string> apply_fail;   // tweaks a Boost fails to apply
    std::optional<std::string> error;      // the run reports this error and ends
    bool crash = false;                    // dies after the result, without done
    long crash_after = 0;                  // dies right after this many changes (0: never)
    double hang = 0;                       // seconds to hang
    double grandchild = 0;                 // seconds a process it starts holds its output open
    bool hang_at_end = false;              // hang after the result instead of before the work
    bool noise = false;                    // lines that are no events between the events
    std::optional<int> exit_code;          // exit code of the run
    std::vector<std::string> fail_actions; // actions error/crash/hang/exit_code apply to (empty: all)
    std::string version = "3.8.2";
    nlohmann::json health; // findings that replace the computed ones
};

Knobs load_knobs();

class Context {
public:
    Context(Args a, Events& e, Knobs k) : args(std::move(a)), events(e), knobs(std::move(k)) {}
    // Counts a change made to the machine (for the crash_after knob).
    void changed();

    Args args;
    Events& events;
    Knobs knobs;

private:
    long changes_ = 0;
};

} // namespace zelto::simtools::engine
