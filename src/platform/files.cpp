// The parts of the private temporary folder that both backends share.
#include "platform/files.h"

namespace zelto::platform {

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    remove();
}

std::string PrivateFolder::keep() {
    return std::exchange(path_, {});
}

void PrivateFolder::remove() {
    if (!path_.empty()) (void)remove_tree(path_);
    path_.clear();
}

} // namespace zelto::platform
