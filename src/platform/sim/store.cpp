// The simulated PC's JSON documents, shared by the app's backend and the sim tools.
#include "platform/sim/store.h"
#include "platform/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace zelto::platform::sim {
namespace {

// An exclusive lock on the machine's lock file for as long as it lives.
class MachineLock {
public:
    MachineLock() {
        // Each object opens the file anew. flock belongs to the open file description, so this
        // also shuts out other threads of the same process, not just other processes.
        fd_ = ::open((fs::path(machine_dir()) / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~MachineLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    // A copy would unlock and close the same descriptor a second time.
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    int fd_ = -1;
};

// A file that cannot be opened or parsed reads as an empty object. Valid JSON of another kind,
// such as an array, comes back unchanged.
nlohmann::json read_path(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
    return doc.is_discarded() ? nlohmann::json::object() : doc;
}

} // namespace

std::string machine_file(const std::string& name) {
    return (fs::path(machine_dir()) / name).string();
}

// Writes the bytes to a temporary file in the same folder and renames it over the target. Readers
// take no lock, so they rely on this to see either the old document or the new one, never a part.
bool write_file_atomic(const std::string& host, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart, the counter the threads and calls within one.
    std::string tmp = host + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << bytes;
        // Buffered bytes may fail only when they reach the file, so flush comes before the check.
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, host, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

nlohmann::json read_doc(const std::string& name) {
    return read_path(machine_file(name));
}

// Keeps the last parsed document per path and hands it out again while device, inode, size and
// modification time all stay the same. Callers share one read-only object; a later change puts a
// new one in the map and leaves theirs intact.
std::shared_ptr<const nlohmann::json> read_doc_shared(const std::string& name) {
    struct Kept {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        timespec mtime{};
        std::shared_ptr<const nlohmann::json> doc;
    };
    static std::mutex lock;
    static std::map<std::string, Kept> kept;
    const std::string path = machine_file(name);
    struct stat st {};
    // Taken before the read: if the file is replaced in between, the newer content is stored under
    // the older stamp, and the next call sees a mismatch and reads again.
    if (::stat(path.c_str(), &st) != 0)
        return std::make_shared<const nlohmann::json>(nlohmann::json::object());
    {
        std::lock_guard hold(lock);
        auto it = kept.find(path);
        if (it != kept.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
            it->second.size == st.st_size && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
            it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return it->second.doc;
    }
    // Parsed outside the mutex, so a slow read holds up no other caller. Two threads may both
    // parse the same file; the later one's result is kept.
    auto doc = std::make_shared<const nlohmann::json>(read_path(path));
    std::lock_guard hold(lock);
    kept[path] = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, doc};
    return doc;
}

void write_doc(const std::string& name, const nlohmann::json& doc) {
    MachineLock lock;
    write_file_atomic(machine_file(name), doc.dump(2));
}

// Holds the machine lock from read to write, so concurrent updates cannot lose each other's
// changes. fn must not call update_doc or write_doc itself, as the second lock would wait for the
// first forever. If fn throws, nothing is written; otherwise the document is written back whatever
// fn returns.
nlohmann::json update_doc(const std::string& name, const std::function<nlohmann::json(nlohmann::json&)>& fn) {
    MachineLock lock;
    auto doc = read_path(machine_file(name));
    auto result = fn(doc);
    write_file_atomic(machine_file(name), doc.dump(2));
    return result;
}

nlohmann::json machine_value(const std::string& pointer, const nlohmann::json& fallback) {
    auto doc = read_doc("machine.json");
    try {
        auto ptr = nlohmann::json::json_pointer(pointer);
        // A value that is present but null is returned as null, not as the fallback. A malformed
        // pointer throws and ends in the fallback.
        if (doc.contains(ptr)) return doc.at(ptr);
    } catch (const std::exception&) {
    }
    return fallback;
}

} // namespace zelto::platform::sim
