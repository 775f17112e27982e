#pragma once
// The stand-in engine's tweak catalogue: every tweak the application knows, each backed by
// concrete registry values, service start types or scheduled tasks of the simulated PC.
#include "engine/targets.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelto::simtools::engine {

// One change a tweak makes: the thing, the value it sets and a sentence for the log and backup.
struct Step {
    Target target;
    nlohmann::json value;
    std::string desc;
};

struct EngineGame {
    std::string name, exe, path;
    bool running = false, verified = true;
    std::string key() const { return path.empty() ? exe : path; }
};

struct TweakDef {
    std::string id, name, cat, desc, impact;
    bool marginal = false, risky = false, optin = false, locked = false, notrack = false, restart = false;
    bool per_game = false;   // its steps are made once for each target game
    std::string manual;      // a note for the user when it was applied
    std::vector<Step> steps; // for per-game tweaks: the steps of the game "{exe}"
};

// The catalogue in the engine's order.
const std::vector<TweakDef>& catalogue();
const TweakDef* find_tweak(const std::string& id);

// The six categories in the engine's order.
const std::vector<std::string>& categories();

// The catalogue entry the info event carries.
nlohmann::json entry_json(const TweakDef& t);

// The steps of a tweak for the given target games ("{exe}" and "{name}" replaced).
std::vector<Step> steps_for(const TweakDef& t, const std::vector<EngineGame>& games);

// The games of machine.json's "games".
std::vector<EngineGame> machine_games();

} // namespace zelto::simtools::engine
