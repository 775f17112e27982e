// Sealing through DPAPI: bound to the current user's logon credentials, no entropy, no prompt.
#include "platform/seal.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <dpapi.h>

namespace zelto::platform {
namespace {

DATA_BLOB blob_of(std::string_view bytes) {
    DATA_BLOB b{};
    b.cbData = static_cast<DWORD>(bytes.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return b;
}

// Copies the system's output buffer and frees it.
std::string take(DATA_BLOB& out) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

} // namespace

std::string seal(std::string_view data, std::string_view description) {
    DATA_BLOB in = blob_of(data);
    DATA_BLOB out{};
    std::wstring desc = win::widen(description);
    if (!CryptProtectData(&in, desc.c_str(), nullptr, nullptr, nullptr, 0, &out))
        throw SealError("CryptProtectData failed");
    return take(out);
}

std::string unseal(std::string_view sealed) {
    DATA_BLOB in = blob_of(sealed);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        throw SealError("CryptUnprotectData failed");
    return take(out);
}

} // namespace zelto::platform
