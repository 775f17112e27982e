/*
 * Both functions copy what they need out of a Windows-filled buffer before it is released, so
 * callers receive plain values and own no system resource.
 */
#include "platform/win/handle.h"
#include "platform/win/wstr.h"

namespace zelto::platform::win {

void HandleCloser::operator()(HANDLE h) const {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which unique_ptr does not treat as
    // empty.
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

std::vector<unsigned char> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD size = 0;
    // With no buffer this call fails but stores the needed byte count in size.
    GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buf(size);
    if (!GetTokenInformation(raw, TokenUser, buf.data(), size, &size)) return {};
    auto* user = reinterpret_cast<TOKEN_USER*>(buf.data());
    if (!IsValidSid(user->User.Sid)) return {};
    auto* sid = static_cast<unsigned char*>(user->User.Sid);
    // The SID lies inside buf, so its bytes are copied out before buf goes.
    return std::vector<unsigned char>(sid, sid + GetLengthSid(user->User.Sid));
}

std::string error_text(DWORD err) {
    wchar_t* buf = nullptr;
    // ALLOCATE_BUFFER makes the call store a pointer in buf, hence the cast of its address.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : L"error " + std::to_wstring(err);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return narrow(text);
}

} // namespace zelto::platform::win
