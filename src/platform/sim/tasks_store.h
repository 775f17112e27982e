#pragma once
// The simulated PC's Task Scheduler library: tasks.json in the machine's folder,
// {"tasks": [{"path", "enabled", "state", "author", "xml"}]}. Only the sim tools (schtasks and
// the stand-in engine) use it; on Windows the application runs schtasks.exe.
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform::sim {

struct SimTask {
    std::string path; // "\Folder\Name", as Task Scheduler gives it
    bool enabled = true;
    std::string state = "Ready"; // Ready, Running, Disabled
    std::string author;
    std::string xml; // the task's definition as registered
};

std::vector<SimTask> list_tasks();

// A task by its path (case-insensitive; the leading backslash may be left out).
std::optional<SimTask> find_task(const std::string& path);

// Enables or disables a task; false when there is none.
bool set_task_enabled(const std::string& path, bool enabled);

// Adds a task, or replaces the one with the same path.
void put_task(const SimTask& task);

// Deletes a task; false when there is none.
bool delete_task(const std::string& path);

} // namespace zelto::platform::sim
