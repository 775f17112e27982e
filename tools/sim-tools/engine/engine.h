#pragma once
// The stand-in engine: runs one engine action over the simulated PC, reporting "@@ZE " event
// lines on standard output (and to -ZeOut).
#include <string>
#include <vector>

namespace zelto::simtools::engine {

// all: every argument PowerShell got; script: those after the script's path. Returns the exit code.
int run(const std::vector<std::string>& all, const std::vector<std::string>& script);

} // namespace zelto::simtools::engine
