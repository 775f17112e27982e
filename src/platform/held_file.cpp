// What both backends' held files share: moving the handle, and closing it at the end.
#include "platform/held_file.h"

namespace zelto::platform {

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), finished_(other.finished_) {
    other.handle_ = NONE;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        finished_ = other.finished_;
        other.handle_ = NONE;
    }
    return *this;
}

HeldFile::~HeldFile() {
    close();
}

bool HeldFile::is_open() const {
    return handle_ != NONE;
}

} // namespace zelto::platform
