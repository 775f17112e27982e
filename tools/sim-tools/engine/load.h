#pragma once
// The load figures a Boost reports before and after (not a frame rate).
#include <nlohmann/json.hpp>

namespace zelto::simtools::engine {

nlohmann::json load_figures();

} // namespace zelto::simtools::engine
