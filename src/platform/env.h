#pragma once
// Environment, known folders and path mapping. Every path the application speaks is a Windows
// path; host_path turns one into the host's (identity on Windows) and win_path turns back.
#include <optional>
#include <string>
#include <string_view>

namespace zelto::platform {

// A Windows environment variable (APPDATA, ProgramData, SystemRoot, USERNAME, ...) in its
// Windows form; nothing when it is unset. On the simulated PC the values point at its drives.
std::optional<std::string> env(std::string_view name);

// Sets (or with nothing, unsets) a variable for this process and the programs it starts.
void set_env(std::string_view name, const std::optional<std::string>& value);

// "C:\Users\x" -> the path the host's file functions take. On the simulated PC a drive letter
// picks fs/<letter>/, names match case-insensitively, and Z: is the host's root.
std::string host_path(std::string_view windows_path);

// The reverse: a host path as Windows names it (a host path outside the simulated drives reads
// as drive Z:, the way Wine shows the Linux root).
std::string win_path(std::string_view host);

// The user's temporary folder (TEMP), in Windows form.
std::string temp_dir();

// The file of the running executable, as a host path.
std::string current_exe();

} // namespace zelto::platform
