#pragma once
// The simulated PC's JSON files (machine.json, registry.json, services.json ...). The app's sim
// backend and the sim tools both use these, so writes are atomic (temporary file + rename)
// and read-modify-write runs under a lock file.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace zelto::platform::sim {

// Host path of a file in the simulated PC's folder.
std::string machine_file(const std::string& name);

// The document, or an empty object when missing or invalid.
nlohmann::json read_doc(const std::string& name);

// The same, shared and kept while the file stays the same file (writers replace it whole through a
// rename, so a change is a new file): many reads of an unchanged document parse it once.
std::shared_ptr<const nlohmann::json> read_doc_shared(const std::string& name);

// Replaces the document atomically.
void write_doc(const std::string& name, const nlohmann::json& doc);

// Reads, changes and writes the document under the machine's lock; returns what fn returned.
nlohmann::json update_doc(const std::string& name, const std::function<nlohmann::json(nlohmann::json&)>& fn);

// A value of machine.json by JSON pointer ("/uac/answer"), or the fallback.
nlohmann::json machine_value(const std::string& pointer, const nlohmann::json& fallback = nullptr);

// Atomic write of any host file (temporary file beside it, then rename).
bool write_file_atomic(const std::string& host, const std::string& bytes);

// For the programs that run on the simulated PC (the stand-in tools): they find its tools as it
// has them. Only a PC made new gets them linked; the program that chose an existing PC (the
// application, a test) links them again, so a tool taken away stays away while it runs.
void leave_tools_as_found();

} // namespace zelto::platform::sim
