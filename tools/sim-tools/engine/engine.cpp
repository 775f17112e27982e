// The stand-in engine's entry: knobs, transcripts, the action table.
#include "engine/engine.h"
#include "engine/actions.h"
#include "engine/context.h"
#include "engine/text.h"
#include "platform/env.h"
#include "platform/sim/store.h"

#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// Runs one engine action from its command line and turns the knobs into the failures a caller must
// cope with. The arguments are parsed, then a transcript may replace the whole run; otherwise the
// knobs act around a handler looked up in ACTIONS, which gets a Context holding the arguments,
// events and knobs. Handlers report each change through Context::changed, which can end the
// process midway. A run that completes sends done last, so a missing done tells the caller that it
// did not.
extern "C" char** environ;

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;

// Accepts a JSON array or a single string that split_list cuts up; null and other types give an
// empty list.
std::vector<std::string> string_list(const json& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (auto& x : v)
            if (x.is_string()) out.push_back(x.get<std::string>());
    if (v.is_string()) out = split_list(v.get<std::string>());
    return out;
}

void sleep_seconds(double s) {
    // Fractions count down to a millisecond, so 0.25 waits 250 ms; zero and negative values return
    // at once.
    if (s > 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(s * 1000)));
}

// Replays a recorded bridge output: {"lines":[{"text","newline","delay_ms"}],"exit_code","exit_delay_ms"}.
int replay(const std::string& path, Events& events) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = json::parse(ss.str(), nullptr, false);
    if (!in || doc.is_discarded() || !doc.is_object()) {
        // The message goes to standard error, keeping standard output for the event lines.
        std::fprintf(stderr, "transcript %s cannot be read\n", path.c_str());
        return 1;
    }
    for (auto& line : doc.value("lines", json::array())) {
        if (!line.is_object()) continue;
        sleep_seconds(line.value("delay_ms", 0.0) / 1000.0);
        // Sent raw, with no marker or noise added, so the recording decides every byte.
        events.raw(line.value("text", std::string()), line.value("newline", true));
    }
    sleep_seconds(doc.value("exit_delay_ms", 0.0) / 1000.0);
    return doc.value("exit_code", 0);
}

// A process of its own (as the real bridge starts the engine) that shares the output and outlives
// the run by the given seconds; its id goes to grandchild.pid in the simulated PC.
void start_grandchild(double seconds) {
    std::string secs = std::to_string(seconds);
    char* argv[] = {const_cast<char*>("sleep"), secs.data(), nullptr};
    pid_t pid = -1;
    // With no file actions given, the child inherits standard output and keeps it open after this
    // process exits. It is not waited for, and a failed start is ignored.
    if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) return;
    platform::sim::write_file_atomic(platform::sim::machine_file("grandchild.pid"), std::to_string(pid));
}

// Keys must be lower case, because run lowers the requested action before the lookup.
const std::map<std::string, void (*)(Context&)> ACTIONS = {
    {"info", action_info},
    {"boost", action_boost},
    {"verify", action_verify},
    {"revert", action_revert},
    {"drift", action_drift},
    {"health", action_health},
    {"restore-point", action_restore_point},
    {"debloat-apply", action_debloat_apply},
    {"debloat-list", action_debloat_list},
};

bool applies(const Knobs& k, const std::string& action) {
    if (k.fail_actions.empty()) return true;
    for (auto& a : k.fail_actions)
        if (iequals(a, action)) return true;
    return false;
}

} // namespace

Knobs load_knobs() {
    Knobs k;
    json e = platform::sim::machine_value("/engine", json::object());
    if (!e.is_object()) return k;
    k.echo_args = e.value("echo_args", false);
    k.args_log = e.value("args_log", false);
    k.transcript = e.value("transcript", std::string());
    k.no_restore_point = e.value("no_restore_point", false);
    k.verify_fail = string_list(e.value("verify_fail", json()));
    k.apply_fail = string_list(e.value("apply_fail", json()));
    if (auto it = e.find("error"); it != e.end() && it->is_string()) k.error = it->get<std::string>();
    // The type picks the kind of crash: true ends the run after its result, while 3 ends it right
    // after the third change.
    if (auto it = e.find("crash"); it != e.end()) {
        if (it->is_boolean()) k.crash = it->get<bool>();
        if (it->is_number()) k.crash_after = it->get<long>();
    }
    k.hang = e.value("hang", 0.0);
    k.grandchild = e.value("grandchild", 0.0);
    k.hang_at_end = e.value("hang_at", std::string("start")) == "end";
    k.noise = e.value("noise", false);
    if (auto it = e.find("exit_code"); it != e.end() && it->is_number_integer()) k.exit_code = it->get<int>();
    k.fail_actions = string_list(e.value("fail_actions", json()));
    k.version = e.value("version", k.version);
    k.health = e.value("health", json());
    return k;
}

void Context::changed() {
    ++changes_;
    if (knobs.crash_after > 0 && changes_ >= knobs.crash_after && applies(knobs, args.action)) {
        // _Exit runs no destructors and flushes no streams, as in a sudden death, so the events
        // already printed are flushed by hand first.
        std::fflush(stdout);
        std::_Exit(knobs.exit_code.value_or(1));
    }
}

int run(const std::vector<std::string>& all, const std::vector<std::string>& script) {
    Knobs knobs = load_knobs();
    std::string error;
    Args args = parse_args(script, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string out_host = args.out.empty() ? std::string() : platform::host_path(args.out);
    Events events(out_host, knobs.noise);
    if (knobs.args_log) {
        // What each run was asked, one line per run, for tests that check a caller's arguments.
        json line = {{"action", args.action}, {"argv", script}};
        std::ofstream log(platform::sim::machine_file("engine_args.jsonl"), std::ios::app);
        log << line.dump() << "\n";
    }
    // A transcript replays for every action, or only for those fail_actions names.
    if (!knobs.transcript.empty() && applies(knobs, args.action)) return replay(knobs.transcript, events);
    if (knobs.grandchild > 0) start_grandchild(knobs.grandchild);
    if (knobs.echo_args) events.emit({{"t", "args"}, {"argv", all}});

    bool scoped = applies(knobs, args.action);
    int code = scoped ? knobs.exit_code.value_or(0) : 0;
    // Waits before any work, so a caller that gives up during the hang finds the PC unchanged. A
    // configured error is reported only after this wait.
    if (scoped && !knobs.hang_at_end) sleep_seconds(knobs.hang);
    if (scoped && knobs.error) {
        events.error(*knobs.error, args.action);
        // An error gives exit code 1 unless the exit_code knob sets another.
        return scoped && knobs.exit_code ? code : 1;
    }
    auto it = ACTIONS.find(lower(args.action));
    if (it == ACTIONS.end()) {
        events.error("Unknown engine action '" + args.action + "'.", "bridge");
        return 1;
    }
    Context ctx(args, events, knobs);
    try {
        // An exception from the handler becomes an error event and exit code 1, without done.
        it->second(ctx);
    } catch (const std::exception& ex) {
        events.error(ex.what(), args.action);
        return 1;
    }
    // The handler has already sent its result here; only done is held back.
    if (scoped && knobs.crash) return knobs.exit_code.value_or(1);
    if (scoped && knobs.hang_at_end) sleep_seconds(knobs.hang);
    events.done();
    // The exit_code knob also applies to a run that went well: with 3 set, the caller sees result,
    // done and then exit code 3.
    return code;
}

} // namespace zelto::simtools::engine
