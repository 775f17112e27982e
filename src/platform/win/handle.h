#pragma once
// A kernel handle that closes itself, the user of a process's token, and the system's text of an
// error code.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace zelto::platform::win {

struct HandleCloser {
    void operator()(HANDLE h) const;
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<unsigned char> token_user(HANDLE process);

// The message of a Win32 error code without its line break; "error <n>" when there is none.
std::string error_text(DWORD err);

} // namespace zelto::platform::win
