#pragma once
// The machine behind the OS layer. On Windows it is the real PC and these do next to nothing;
// on Linux it is a simulated PC in one folder (ZELTO_MACHINE, default
// ~/.local/share/Zelto/machine), made from the template data/sim-machine/ when it is missing.
#include <string>

namespace zelto::platform {

// True on the Linux stand-in.
bool simulated();

// The simulated PC's folder (host path), chosen and created on first use; empty on Windows.
std::string machine_dir();

// Selects the simulated PC in host_dir for this process and the programs it starts (sets
// ZELTO_MACHINE), creating it from the template when it does not exist. Returns its folder.
std::string use_machine(const std::string& host_dir);

// Makes a new simulated PC in host_dir from the template (replacing anything there) and
// selects it: one call gives a test a whole PC. Returns its folder; empty on Windows.
std::string fresh_machine(const std::string& host_dir);

} // namespace zelto::platform
