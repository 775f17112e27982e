#pragma once
// A kernel handle that closes itself, and the system's text of an error code.
#include <windows.h>

#include <memory>
#include <string>

namespace zelto::platform::win {

struct HandleCloser {
    void operator()(HANDLE h) const;
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The message of a Win32 error code without its line break; "error <n>" when there is none.
std::string error_text(DWORD err);

} // namespace zelto::platform::win
