#pragma once
// Sealing small secrets to the current Windows user: what seal gives only unseal of the same
// user on the same PC opens again (the Data Protection API on Windows).
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelto::platform {

// Thrown by seal and unseal; what() is the failed call's name ("CryptProtectData failed").
class SealError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sealed form of data (any bytes). description is kept beside the data where the system
// keeps one. Throws SealError when it cannot seal.
std::string seal(std::string_view data, std::string_view description);

// The bytes that seal was given. Throws SealError for data sealed for another user or PC,
// damaged bytes and anything that seal did not make.
std::string unseal(std::string_view sealed);

} // namespace zelto::platform
