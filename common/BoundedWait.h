#ifndef VYN_COMMON_BOUNDEDWAIT_H
#define VYN_COMMON_BOUNDEDWAIT_H

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vyn {

// How long a command waits for another process's lock before it gives up:
// the adapter's own lock file, the steps of a request of several steps and
// the simulator's lock alike, in the sleep-scaled clock of the waiter.
constexpr unsigned kLockWaitMs = 120000;

// A wait for a lock of another process that the kernel gives only to a
// blocking call (flock, F_SETLKW). The call runs on a thread of its own, so
// that the waiting process is seen waiting as the kernel lists it, and the
// caller counts its own time. A caller that gives up leaves what the call
// holds (its descriptor, its turn) with that thread, which lets go of it
// once the kernel answers. One lock is waited for by one thread of the
// process at a time: while a given-up call still blocks, a new wait does
// not start another but waits for that one to end, or gives up within its
// own time without having started, so that a long-lived process leaves at
// most one thread behind per lock.
class BoundedWait {
public:
    // The blocking call: 0, or -1 with its errno left set.
    using Call = std::function<int()>;
    // Runs on the call's thread when the kernel answers a call its caller
    // gave up, with the call's result and errno: it closes and gives back
    // what the call took.
    using CleanUp = std::function<void(int result, int error)>;
    // The caller's time, asked each while the answer has not come: nothing
    // once the time is up; otherwise how long the wait listens for the answer
    // before asking again, zero when the step waited itself (a sleep of the
    // caller's own clock). It runs while the call still blocks, so that a
    // last step may still look at what the call holds (whose lock it is).
    using Patience = std::function<std::optional<std::chrono::milliseconds>()>;

    enum class Outcome {
        Answered,  // the call ended within the time: `result` and `error` are its
        GivenUp,   // the time ran out: what the call holds stays with its thread
        Refused,   // a given-up call of this lock still blocks: none was started
        NoThread,  // no thread could be had: none was started
    };
    struct Answer {
        Outcome outcome = Outcome::Refused;
        int result = -1;
        int error = 0;
    };

    BoundedWait();
    ~BoundedWait();
    BoundedWait(const BoundedWait&) = delete;
    BoundedWait& operator=(const BoundedWait&) = delete;

    // The one wait of this process for the lock named `lock` (its path);
    // never destroyed, since a given-up call may outlive every caller.
    static BoundedWait& of(const std::string& lock);

    // Runs `call` on a thread within the caller's `patience`; `cleanUp` runs
    // only for a call given up, once the kernel answers it. Other outcomes
    // leave everything with the caller.
    Answer wait(Call call, CleanUp cleanUp, const Patience& patience);

    // Whether a call its caller gave up still blocks: the lock has not been
    // free to this process since that caller's whole wait.
    bool givenUpStillBlocks() const;

    // A patience of `bound` in real time from now.
    static Patience realTime(std::chrono::milliseconds bound);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vyn

#endif
