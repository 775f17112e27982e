#pragma once
// The engine data folder: backup_*.json (each change written before it is made), the marker of
// the last complete Boost and the simulated PC's restore points.
#include "engine/targets.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelto::simtools::engine {

// %ProgramData%\Zelto, as a Windows path.
std::string data_dir();

// One run's backup. The file is made with the first change and rewritten whole (atomically)
// with each further one, always before the change itself is made.
class BackupWriter {
public:
    explicit BackupWriter(std::string version);
    // Records one change; false when the backup could not be written (then the change must not
    // be made).
    bool record(const std::string& tweak, const std::string& desc, const Target& target,
                const nlohmann::json& old_value, const nlohmann::json& new_value);
    // Notes a tweak the run applied (also when it needed no change).
    void applied(const std::string& tweak, bool already);
    // Writes the applied tweaks into a backup that exists.
    void finish();
    // The backup's Windows path, empty while nothing was recorded.
    const std::string& path() const { return path_; }
    int changes() const;

private:
    bool save();

    std::string path_;
    nlohmann::json doc_;
};

struct Backup {
    std::string path; // Windows path
    nlohmann::json doc;
};

// Every backup of the data folder, newest first (by Created, then by file name).
std::vector<Backup> list_backups();
// One backup by its Windows path; doc is null when it cannot be read.
Backup read_backup(const std::string& path);
// Replaces a backup file's content atomically.
bool save_backup(const Backup& b);

// boost_applied.json: written after a complete Boost, removed after everything was undone.
void write_boost_marker(int verified);
void remove_boost_marker();

// Makes a restore point (restore_points.json in the machine folder); false when the knob says
// System Restore cannot make one.
bool make_restore_point(const std::string& description, bool allowed);

// The time now with its offset, "2026-09-13T14:05:00+02:00".
std::string iso_now();

} // namespace zelto::simtools::engine
