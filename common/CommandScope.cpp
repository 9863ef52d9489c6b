#include "common/CommandScope.h"

#include <algorithm>
#include <atomic>

namespace vyn {

namespace {

// The command of each thread: a plain pointer, which a thread-local may
// hold in a library a broker loads and unloads; the scope keeps it alive.
thread_local CommandWaits* commandOfThisThread = nullptr;

// A bound in parts, fine enough for a millisecond of a bound of weeks.
constexpr uint64_t kShares = uint64_t{1} << 32;
// The longest bound counted: products of a bound and a share stay within
// 64 bits.
constexpr uint64_t kLongestBoundMs = (uint64_t{1} << 31) - 1;

uint64_t sharesOf(uint64_t ms, uint64_t boundMs)
{
    boundMs = std::min(boundMs, kLongestBoundMs);
    // A share past the whole is the whole.
    if (boundMs == 0 || ms >= boundMs)
        return kShares;
    return ms * kShares / boundMs;
}

std::atomic<uint64_t> realBoundMs{0};

}  // namespace

void setWaitRealBoundMs(uint64_t ms) { realBoundMs.store(ms, std::memory_order_relaxed); }

uint64_t waitRealBoundMs() { return realBoundMs.load(std::memory_order_relaxed); }

std::shared_ptr<CommandWaits> CommandWaits::ofThisThread()
{
    return commandOfThisThread != nullptr ? commandOfThisThread->shared_from_this() : nullptr;
}

void CommandWaits::spend(uint64_t ms, uint64_t boundMs)
{
    std::lock_guard<std::mutex> guard(mutex_);
    spent_ = std::min(kShares, spent_ + sharesOf(ms, boundMs));
}

void CommandWaits::wentOn()
{
    std::lock_guard<std::mutex> guard(mutex_);
    spent_ = 0;
}

bool CommandWaits::spent() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return spent_ >= kShares;
}

uint64_t CommandWaits::leftMs(uint64_t boundMs) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    boundMs = std::min(boundMs, kLongestBoundMs);
    // Rounded up: a wait with any of its bound left sleeps at least a
    // millisecond, and so moves its clock.
    return ((kShares - spent_) * boundMs + kShares - 1) / kShares;
}

uint64_t CommandWaits::spentMs(uint64_t boundMs) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Rounded to the nearest: what was spent in whole milliseconds comes
    // back as it went.
    return (spent_ * std::min(boundMs, kLongestBoundMs) + kShares / 2) / kShares;
}

void CommandWaits::noteGivenUp(const void* lock)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (std::find(givenUp_.begin(), givenUp_.end(), lock) == givenUp_.end())
        givenUp_.push_back(lock);
}

bool CommandWaits::gaveUp(const void* lock) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(givenUp_.begin(), givenUp_.end(), lock) != givenUp_.end();
}

CommandScope::CommandScope() : CommandScope(std::make_shared<CommandWaits>()) {}

CommandScope::CommandScope(std::shared_ptr<CommandWaits> command)
    : command_(std::move(command)), outer_(commandOfThisThread)
{
    commandOfThisThread = command_.get();
}

CommandScope::~CommandScope() { commandOfThisThread = outer_; }

BoundedShare::BoundedShare() : waits_(CommandWaits::ofThisThread()), ofACommand_(waits_ != nullptr)
{
    if (!waits_)
        waits_ = std::make_shared<CommandWaits>();
}

}  // namespace vyn
