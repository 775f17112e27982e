// Named mutexes and events on Windows: CreateMutexW / CreateEventW handles.
#include "platform/kernel.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <utility>

namespace zelto::platform {

struct NamedMutex::State {
    HANDLE handle = nullptr;
    ~State() {
        if (handle) CloseHandle(handle);
    }
};

// Deleting the state runs its destructor, which closes the handle.
void NamedMutex::Close::operator()(State* state) const {
    delete state;
}

MutexCreation create_mutex(std::string_view name) {
    MutexCreation out;
    std::wstring wname = win::widen(name);
    // Cleared first and read straight after the call, so err reflects this creation and not an
    // earlier failure.
    SetLastError(0);
    HANDLE h = CreateMutexW(nullptr, FALSE, wname.c_str());
    DWORD err = GetLastError();
    if (!h) {
        out.error = err;
        return out;
    }
    out.mutex = NamedMutex(new NamedMutex::State{h});
    // An existing name still yields a valid handle; only the error code tells the two cases apart.
    out.already_exists = err == ERROR_ALREADY_EXISTS;
    return out;
}

struct NamedEvent::State {
    HANDLE handle = nullptr;
    ~State() {
        if (handle) CloseHandle(handle);
    }
};

void NamedEvent::Close::operator()(State* state) const {
    delete state;
}

bool NamedEvent::set() {
    return state_ && SetEvent(state_->handle);
}

bool NamedEvent::reset() {
    return state_ && ResetEvent(state_->handle);
}

WaitResult NamedEvent::wait(std::optional<std::chrono::milliseconds> timeout) {
    if (!state_) return WaitResult::failed;
    DWORD ms = INFINITE;
    if (timeout) {
        auto n = timeout->count();
        // INFINITE is the largest DWORD, 4294967295, so longer timeouts stop one below it and stay
        // finite. Zero or negative values only poll: -5 becomes 0.
        ms = n <= 0 ? 0 : n >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(n);
    }
    switch (WaitForSingleObject(state_->handle, ms)) {
    case WAIT_OBJECT_0:
        return WaitResult::signalled;
    case WAIT_TIMEOUT:
        return WaitResult::timeout;
    default:
        return WaitResult::failed;
    }
}

// The event resets itself: one successful wait consumes the signal and releases a single waiter.
// It starts unsignalled, but a name already in use opens that event in its current state.
std::optional<NamedEvent> create_event(std::string_view name) {
    std::wstring wname = win::widen(name);
    HANDLE h = CreateEventW(nullptr, FALSE, FALSE, wname.c_str());
    if (!h) return std::nullopt;
    return NamedEvent(new NamedEvent::State{h});
}

} // namespace zelto::platform
