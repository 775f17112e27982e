#pragma once
// Which of the host's processes are the simulated PC's. By default they all are, as on a PC that
// runs the program itself. With machine.json's "processes": "own" the PC has only the processes
// started under it: this process and those that carry its folder in ZELTO_MACHINE (set when the
// PC is selected and inherited by everything started from here, and by their children). Tests
// running side by side then never see, count, pause or end each other's programs.
#include "platform/process.h"

namespace zelto::platform::sim {

// True when machine.json says "processes": "own" (read again only when the file changes).
bool own_processes_only();

// Whether the process was started under this simulated PC (its environment names the PC's
// folder), or is this process itself.
bool started_here(Pid pid);

// Whether the process is one of this simulated PC's: every process unless it has its own.
bool of_this_pc(Pid pid);

} // namespace zelto::platform::sim
