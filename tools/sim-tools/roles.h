#pragma once
// The roles of the multi-call stand-in; each takes the arguments after the program name.
#include <string>
#include <vector>

namespace zelto::simtools {

int powershell_main(const std::vector<std::string>& args);
int schtasks_main(const std::vector<std::string>& args);
int cmd_main(const std::vector<std::string>& args);
int shutdown_main(const std::vector<std::string>& args);
int rstrui_main(const std::vector<std::string>& args);
int ipconfig_main(const std::vector<std::string>& args);
int netsh_main(const std::vector<std::string>& args);
int powercfg_main(const std::vector<std::string>& args);
int sc_main(const std::vector<std::string>& args);
int net_main(const std::vector<std::string>& args);
int reg_main(const std::vector<std::string>& args);
int msiexec_main(const std::vector<std::string>& args);

// The role a program name stands for: its file name in lower case without ".exe".
std::string role_of(const std::string& program);
bool has_role(const std::string& role);
// Runs the role with its arguments.
int dispatch(const std::string& role, const std::vector<std::string>& args);

} // namespace zelto::simtools
