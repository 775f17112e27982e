// The engine's own records in its data folder.
#include "engine/backups.h"
#include "engine/text.h"
#include "platform/env.h"
#include "platform/sim/store.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;

// Keeps the engine's records as JSON files in its data folder. A BackupWriter holds one run's
// document in memory and rewrites the whole file as each change is recorded, so the caller can
// write the record first and make the change after it. The reading side loads those files back and
// sorts them, and unreadable ones come back as null documents. The Boost marker and the restore
// points are separate records beside them.
json read_json_file(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
    // Parsing without exceptions marks bad text as discarded, so a missing file and a malformed
    // one both end as null.
    auto doc = json::parse(s, nullptr, false);
    return doc.is_discarded() ? json(nullptr) : doc;
}

bool write_json_file(const std::string& win, const json& doc) {
    std::string host = platform::host_path(win);
    std::error_code ec;
    fs::create_directories(fs::path(host).parent_path(), ec);
    return platform::sim::write_file_atomic(host, doc.dump(2));
}

} // namespace

std::string iso_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40], zone[8];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm); // +0200
    std::string z = zone;
    // Turns "+0200" into "+02:00"; a zone text of another length is left as it is.
    if (z.size() == 5) z.insert(3, ":");
    return std::string(buf) + z;
}

std::string data_dir() {
    return platform::env("ProgramData").value_or("C:\\ProgramData") + "\\Zelto";
}

BackupWriter::BackupWriter(std::string version) {
    doc_ = {{"Created", iso_now()},
            {"Changes", json::array()},
            {"AppliedTweaks", json::array()},
            {"ChangeCount", 0},
            {"Version", std::move(version)}};
}

int BackupWriter::changes() const {
    return doc_["ChangeCount"].get<int>();
}

bool BackupWriter::save() {
    // The name is chosen at the first save and kept, so later saves replace the same file. If the
    // stamped name is taken, "_2" is tried, then "_3" and so on.
    if (path_.empty()) {
        std::string base = data_dir() + "\\backup_" + now_stamp();
        path_ = base + ".json";
        for (int n = 2; fs::exists(platform::host_path(path_)); ++n)
            path_ = base + "_" + std::to_string(n) + ".json";
    }
    return write_json_file(path_, doc_);
}

bool BackupWriter::record(const std::string& tweak, const std::string& desc, const Target& target,
                          const json& old_value, const json& new_value) {
    json c = {{"Time", iso_now()}, {"Type", target.type}, {"Tweak", tweak}, {"Desc", desc}};
    json fields = target_fields(target);
    for (auto& [k, v] : fields.items())
        c[k] = v;
    // A null old value means the target did not exist before, which is kept apart from a value
    // that was merely empty or 0.
    c["Existed"] = !old_value.is_null();
    c["OldValue"] = old_value;
    c["NewValue"] = new_value;
    doc_["Changes"].push_back(c);
    doc_["ChangeCount"] = doc_["Changes"].size();
    // The tweak is noted before the save so that the same write holds both the change and its
    // tweak.
    applied(tweak, false);
    if (save()) return true;
    // The change will not be made, so its entry leaves the document again and the count keeps
    // matching the list.
    doc_["Changes"].erase(doc_["Changes"].size() - 1);
    doc_["ChangeCount"] = doc_["Changes"].size();
    return false;
}

void BackupWriter::applied(const std::string& tweak, bool already) {
    // The first note for an id stays, so a tweak with several recorded steps is listed once.
    for (auto& a : doc_["AppliedTweaks"])
        if (a.value("Id", std::string()) == tweak) return;
    json a = {{"Id", tweak}};
    if (already) a["Already"] = true;
    doc_["AppliedTweaks"].push_back(a);
}

void BackupWriter::finish() {
    // Without a recorded change there is no file, and a run that found everything already set
    // leaves none behind. Otherwise this writes the notes added since the last record.
    if (!path_.empty()) save();
}

Backup read_backup(const std::string& path) {
    return {path, read_json_file(platform::host_path(path))};
}

bool save_backup(const Backup& b) {
    return write_json_file(b.path, b.doc);
}

std::vector<Backup> list_backups() {
    std::vector<Backup> out;
    std::string dir = data_dir();
    std::error_code ec;
    for (fs::directory_iterator it(platform::host_path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string low = lower(name);
        // 12 is the length of "backup_" plus ".json". The length test comes before the substr,
        // which needs at least five characters.
        if (low.rfind("backup_", 0) != 0 || low.size() < 12 || low.substr(low.size() - 5) != ".json")
            continue;
        Backup b = read_backup(dir + "\\" + name);
        // The sort below calls value() on each document, which throws on anything but an object.
        if (b.doc.is_object()) out.push_back(b);
    }
    std::sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) {
        // Created is compared as text, with the year first, so later times sort ahead; a backup
        // without it counts as empty and goes last.
        std::string ca = a.doc.value("Created", std::string()), cb = b.doc.value("Created", std::string());
        if (ca != cb) return ca > cb;
        return a.path > b.path;
    });
    return out;
}

void write_boost_marker(int verified) {
    write_json_file(data_dir() + "\\boost_applied.json", {{"When", iso_now()}, {"Verified", verified}});
}

void remove_boost_marker() {
    std::error_code ec;
    // The error code overload keeps a marker that is already gone from throwing.
    fs::remove(platform::host_path(data_dir() + "\\boost_applied.json"), ec);
}

bool make_restore_point(const std::string& description, bool allowed) {
    if (!allowed) return false;
    platform::sim::update_doc("restore_points.json", [&](json& doc) {
        if (!doc.is_object()) doc = json::object();
        if (!doc.contains("points") || !doc["points"].is_array()) doc["points"] = json::array();
        // Numbers follow the list's length: with two points stored, the next one is 3.
        int seq = static_cast<int>(doc["points"].size()) + 1;
        doc["points"].push_back({{"sequence", seq}, {"time", iso_now()}, {"description", description}});
        return json();
    });
    return true;
}

} // namespace zelto::simtools::engine
