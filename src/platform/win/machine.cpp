// On Windows the machine is the real PC.
#include "platform/machine.h"

namespace zelto::platform {

bool simulated() { return false; }
std::string machine_dir() { return {}; }
std::string use_machine(const std::string&) { return {}; }
std::string fresh_machine(const std::string&) { return {}; }

} // namespace zelto::platform
