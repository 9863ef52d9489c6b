#include "common/BoundedWait.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace vyn {

struct BoundedWait::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // A call of this lock is on its thread: answered to no one yet, or given
    // up and not yet let go of.
    bool blocking = false;
    // That call was given up.
    bool givenUp = false;
};

namespace {

// One call, as its thread and its caller share it under the lock's mutex.
struct Pending {
    bool answered = false;
    bool givenUp = false;
    int result = -1;
    int error = 0;
};

// Asks the patience without the mutex, since its step may sleep; then
// listens for `done` as long as it says. False once the time is up.
template <typename Done>
bool waitABit(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
              const BoundedWait::Patience& patience, Done done)
{
    lock.unlock();
    const std::optional<std::chrono::milliseconds> listen = patience();
    lock.lock();
    if (!listen)
        return false;
    if (listen->count() > 0)
        changed.wait_for(lock, *listen, done);
    return true;
}

}  // namespace

BoundedWait::BoundedWait() : shared_(std::make_shared<Shared>()) {}

BoundedWait::~BoundedWait() = default;

BoundedWait& BoundedWait::of(const std::string& lock)
{
    static std::mutex* mutex = new std::mutex;
    static auto* waits = new std::map<std::string, BoundedWait*>;
    std::lock_guard<std::mutex> guard(*mutex);
    BoundedWait*& wait = (*waits)[lock];
    if (wait == nullptr)
        wait = new BoundedWait;
    return *wait;
}

BoundedWait::Answer BoundedWait::wait(Call call, CleanUp cleanUp, const Patience& patience)
{
    const std::shared_ptr<Shared> shared = shared_;
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (shared->blocking)
        if (!waitABit(lock, shared->changed, patience, [&] { return !shared->blocking; }))
            return Answer{Outcome::Refused, -1, 0};
    const auto pending = std::make_shared<Pending>();
    shared->blocking = true;
    try {
        std::thread([shared, pending, call = std::move(call), cleanUp = std::move(cleanUp)] {
            const int result = call();
            const int error = errno;
            std::unique_lock<std::mutex> answered(shared->mutex);
            pending->answered = true;
            pending->result = result;
            pending->error = error;
            if (pending->givenUp) {
                answered.unlock();
                cleanUp(result, error);
                answered.lock();
            }
            shared->blocking = false;
            shared->givenUp = false;
            shared->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        shared->blocking = false;
        return Answer{Outcome::NoThread, -1, 0};
    }
    for (;;) {
        const bool goOn = waitABit(lock, shared->changed, patience, [&] { return pending->answered; });
        if (pending->answered)
            return Answer{Outcome::Answered, pending->result, pending->error};
        if (!goOn) {
            pending->givenUp = true;
            shared->givenUp = true;
            return Answer{Outcome::GivenUp, -1, 0};
        }
    }
}

bool BoundedWait::givenUpStillBlocks() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->givenUp;
}

BoundedWait::Patience BoundedWait::realTime(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    return [deadline]() -> std::optional<std::chrono::milliseconds> {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    };
}

}  // namespace vyn
