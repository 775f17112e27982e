#pragma once
// A downloaded program held from the moment it is written until it has been started. One handle
// creates and writes the file; from then until it is closed nobody else can write, delete or
// rename it (others may read it, and the held file itself can be started). Checks read it
// through that handle, so the file that was checked is the file that is started.
//
// On the simulated PC the handle is a file descriptor: another user cannot reach the file (its
// folder is private), but the same user is not kept out; at_path tells whether the path still
// names the held file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelto::platform {

class HeldFile {
public:
    // Creates the file at a Windows path, which must not exist yet: an existing file or link of
    // that name is never opened. Nothing when it cannot be made.
    static std::optional<HeldFile> create(const std::string& windows_path);
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // Closes the handle; the file stays.
    ~HeldFile();

    const std::string& path() const { return path_; }
    bool is_open() const;
    // Appends bytes; false on a failure to write, after finish and once closed.
    bool write(std::string_view bytes);
    // Ends the writing: from now on the handle only reads, and the file still cannot be written,
    // deleted or renamed by anyone else. False when that cannot be had (the file was opened by
    // someone else meanwhile, or its path names another file now): it must not be trusted then.
    bool finish();
    // Up to max bytes from offset, read through the handle; an empty text at the end; nothing on
    // a failure to read.
    std::optional<std::string> read(std::uint64_t offset, std::size_t max) const;
    // Whether the path still names this very file, not another put in its place.
    bool at_path() const;
    // Deletes the file through the handle and closes it; true when it is gone.
    bool discard();
    // Closes the handle; the file stays where it is.
    void close();
    // The handle (a HANDLE on Windows, a file descriptor on the simulated PC), for the OS layer's
    // own checks of the file.
    std::intptr_t native() const { return handle_; }

private:
    static constexpr std::intptr_t NONE = -1;
    HeldFile(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::string path_;
    std::intptr_t handle_ = NONE;
    bool finished_ = false;
};

} // namespace zelto::platform
