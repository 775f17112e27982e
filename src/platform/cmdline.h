#pragma once
// Windows command lines: programs get one string and split it by the Microsoft C runtime's
// rules, so every argument a program is started with is quoted by those rules.
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform {

// One argument as the C runtime reads it back unchanged: empty or containing a blank, tab or
// quote means double quotes; backslashes before a quote and at the end are doubled and quotes
// escaped. An argument holding a NUL cannot be passed at all (Windows ends the command line
// there, so what follows would be lost): std::invalid_argument.
std::string quote_arg(std::string_view arg);

// The arguments quoted and joined with single blanks (std::invalid_argument as quote_arg).
std::string join_args(const std::vector<std::string>& args);

// The inverse (CommandLineToArgvW): the first word is the program, read up to the next quote
// when it starts with one, else up to a blank; the others follow the C runtime's rules.
std::vector<std::string> split_args(std::string_view cmdline);

} // namespace zelto::platform
