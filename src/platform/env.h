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

// The text with its %NAME% references replaced by the variables' values (ExpandEnvironmentStringsW
// on Windows); references to variables that are not set stay as written.
std::string expand_vars(std::string_view text);

// Sets (or with nothing, unsets) a variable for this process and the programs it starts.
void set_env(std::string_view name, const std::optional<std::string>& value);

// "C:\Users\x" -> the path the host's file functions take. On the simulated PC a drive letter
// picks fs/<letter>/, names match case-insensitively, and Z: is the host's root.
std::string host_path(std::string_view windows_path);

// The reverse: a host path as Windows names it (a host path outside the simulated drives reads
// as drive Z:, the way Wine shows the Linux root).
std::string win_path(std::string_view host);

// Windows' own folders, asked of the system (GetSystemWindowsDirectoryW, GetSystemDirectoryW,
// SHGetKnownFolderPath), never read from environment variables, which any user can set. On the
// simulated PC they come from the simulated PC itself (machine.json "folders" may move them).
enum class KnownFolder {
    windows,           // C:\Windows
    system32,          // C:\Windows\System32
    program_data,      // C:\ProgramData
    program_files,     // C:\Program Files
    program_files_x86, // C:\Program Files (x86)
    profile,           // C:\Users\<user>, the user's own profile
    local_app_data,    // the profile's AppData\Local
    roaming_app_data,  // the profile's AppData\Roaming
    documents,         // the user's own folders, wherever they were moved: Documents,
    desktop,           // Desktop,
    pictures,          // Pictures,
    videos,            // Videos,
    music,             // Music,
    downloads,         // Downloads
    saved_games,       // and Saved Games
};
std::string known_folder(KnownFolder folder);

// The full path of a program of Windows under System32: system_program("schtasks.exe"),
// system_program("WindowsPowerShell\\v1.0\\powershell.exe"). Programs are always started by such a
// path, never by a bare or relative name.
std::string system_program(std::string_view relative);

// The user's temporary folder (TEMP), in Windows form.
std::string temp_dir();

// The file of the running executable, as a host path.
std::string current_exe();

} // namespace zelto::platform
