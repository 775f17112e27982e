#pragma once
// The bridge's parameters, as PowerShell binds them: names case-insensitive, lists joined by commas.
#include <optional>
#include <string>
#include <vector>

namespace zelto::simtools::engine {

struct Args {
    std::string engine;
    std::string action;
    std::optional<std::vector<std::string>> categories; // given, even when empty
    std::vector<std::string> skip;
    std::vector<std::string> include;
    std::vector<std::string> only;
    std::vector<std::string> games;
    std::string game;
    std::string label;
    std::string entries_file; // Windows path
    std::string backup;       // Windows path
    std::vector<std::string> tweak;
    std::string out; // Windows path of the event file
    long seconds = 0;
    long delay = 0;
    bool skip_rp = false;
    bool audit = false;
    bool allow_no_rp = false;
};

// Binds the script's arguments; a message in error when one is unknown or lacks its value.
Args parse_args(const std::vector<std::string>& script, std::string& error);

// "a,b,,c" -> {"a","b","c"} (blanks trimmed, empty parts dropped).
std::vector<std::string> split_list(const std::string& s);

} // namespace zelto::simtools::engine
