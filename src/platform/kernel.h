#pragma once
// Named kernel objects shared between processes: the machine-wide single-instance mutex and
// auto-reset events. On the simulated PC they are scoped to its folder, so two processes on one
// simulated PC see each other's objects and separate PCs never do.
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace zelto::platform {

// An open handle of a named mutex. The mutex exists while any process holds a handle of it;
// closing the last handle (or ending the process) frees the name.
class NamedMutex {
public:
    struct State; // the backend's handle
    NamedMutex() = default;
    explicit NamedMutex(State* state) : state_(state) {}

    bool valid() const { return state_ != nullptr; }
    // Closes the handle; closing an invalid one does nothing.
    void close() { state_.reset(); }

private:
    struct Close {
        void operator()(State* state) const;
    };
    std::unique_ptr<State, Close> state_;
};

struct MutexCreation {
    NamedMutex mutex;            // the handle; invalid when the call gave none
    bool already_exists = false; // another handle of this name was open: the caller closes its own
    unsigned long error = 0;     // the OS error when no handle came back
};

// Creates the named mutex, not owned (`Global\Name`, `Local\Name`; no prefix means Local).
MutexCreation create_mutex(std::string_view name);

enum class WaitResult { signalled, timeout, failed };

// An open handle of a named auto-reset event: a set releases exactly one wait, then the event is
// non-signalled again.
class NamedEvent {
public:
    struct State; // the backend's handle
    NamedEvent() = default;
    explicit NamedEvent(State* state) : state_(state) {}

    bool valid() const { return state_ != nullptr; }
    bool set();
    bool reset();
    // Waits until the event is set (then consumes it) or the time runs out; nothing waits forever.
    WaitResult wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void close() { state_.reset(); }

private:
    struct Close {
        void operator()(State* state) const;
    };
    std::unique_ptr<State, Close> state_;
};

// Creates the named auto-reset event (non-signalled) or opens it when it exists; nothing when
// neither works.
std::optional<NamedEvent> create_event(std::string_view name);

} // namespace zelto::platform
