#pragma once
// The roles of the multi-call stand-in; each takes the arguments after the program name.
#include <string>
#include <vector>

namespace zelto::simtools {

int powershell_main(const std::vector<std::string>& args);
int schtasks_main(const std::vector<std::string>& args);

} // namespace zelto::simtools
