// Running a program to its end (shared by both backends): output collected on the calling
// thread, standard error on a second one, the time-out on a third.
#include "platform/run.h"

#include <condition_variable>
#include <thread>

namespace zelto::platform {

// Runs one child to its end while other threads may cut it short. RunStop reaches the child
// through a plain pointer, which run_program registers once the child has started and clears
// before the child is destroyed. Both steps, and the stop itself, happen under RunStop's lock.
struct RunStopAccess {
    // Registers the running child; false when a stop came first (then nothing may start).
    static bool attach(RunStop* s, ChildProcess* child) {
        if (!s) return true;
        std::lock_guard lk(s->lock_);
        if (s->stopped_) return false;
        s->child_ = child;
        return true;
    }
    static void detach(RunStop* s) {
        if (!s) return;
        std::lock_guard lk(s->lock_);
        s->child_ = nullptr;
    }
};

void RunStop::stop() {
    std::lock_guard lk(lock_);
    stopped_ = true;
    // Called with the lock held, so detach has to wait and the child cannot be destroyed during
    // the call.
    if (child_) child_->stop(1);
}

namespace {

constexpr unsigned TIMED_OUT_EXIT_CODE = 1;

std::string read_all(ChildProcess& child, bool errors) {
    std::string out;
    char buf[16384];
    for (;;) {
        std::size_t n = errors ? child.read_errors(buf, sizeof buf) : child.read(buf, sizeof buf);
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

} // namespace

RunResult run_program(const RunOptions& options, std::chrono::milliseconds timeout, RunStop* stop) {
    RunResult r;
    ChildProcess child;
    if (stop && stop->stopped()) {
        r.stopped = true;
        r.error = "stopped before it started";
        return r;
    }
    r.error = child.start(options);
    if (!r.error.empty()) return r;
    r.started = true;
    // A stop can arrive between the check above and this line. The child already runs then, so it
    // is ended here and still drained and waited for below.
    if (!RunStopAccess::attach(stop, &child)) child.stop(1);

    std::mutex m;
    std::condition_variable cv;
    bool over = false;
    std::atomic<bool> timed_out{false};
    std::thread guard([&] {
        std::unique_lock lk(m);
        if (!cv.wait_for(lk, timeout, [&] { return over; })) {
            timed_out = true;
            child.stop(TIMED_OUT_EXIT_CODE);
        }
    });
    std::string err;
    std::thread errors;
    // Drained alongside standard output: read one after the other, a full error pipe could block
    // the child while this thread waits for its output.
    if (!options.merge_errors) errors = std::thread([&] { err = read_all(child, true); });
    r.out = read_all(child, false);
    if (errors.joinable()) errors.join();
    r.exit_code = child.wait();
    {
        // Set under the mutex, so the guard cannot miss it between testing over and going to
        // sleep.
        std::lock_guard lk(m);
        over = true;
    }
    cv.notify_all();
    guard.join();
    RunStopAccess::detach(stop);
    r.err = std::move(err);
    r.timed_out = timed_out;
    // The time-out wins when both happened, so timed_out and stopped are never both set.
    r.stopped = !r.timed_out && stop && stop->stopped();
    return r;
}

} // namespace zelto::platform
