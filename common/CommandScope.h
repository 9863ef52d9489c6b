#ifndef VYN_COMMON_COMMANDSCOPE_H
#define VYN_COMMON_COMMANDSCOPE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vyn {

// One command of the engine, from its start to its end (a run of vynconf,
// one request of the provider), as its waits for other processes' locks
// share it. Together they last no longer than one bound (kLockWaitMs of
// each waiter's own clock), counted from the command's first wait: a
// command that waited for the steps of another's request has only what is
// left of the bound for the simulator's lock after it, and the other way
// round, however many changes meet it. And once a wait of it for a lock was
// given up, its later calls that meet that lock held fail at once. Both
// belong to the command, not to the process: a long-lived process's next
// command waits as any command does, and two commands on two threads never
// share them.
class CommandWaits : public std::enable_shared_from_this<CommandWaits> {
public:
    // The command the calling thread runs; null outside any (a test's own
    // calls), where each wait counts on its own, as a command of its own.
    static std::shared_ptr<CommandWaits> ofThisThread();

    // Spends `ms` of a wait whose bound in its own clock is `boundMs`: each
    // waiter counts in its clock (the host's clock its sleeps move, real
    // time for the simulator's lock), as its share of that bound.
    void spend(uint64_t ms, uint64_t boundMs);
    // A holder was seen to go on (another hold began): the command waits
    // for a queue that moves, which fails no one, and counts again from now.
    void wentOn();
    // Whether the command's waits have spent its bound.
    bool spent() const;
    // What is left of the bound, in a clock whose bound is `boundMs`.
    uint64_t leftMs(uint64_t boundMs) const;
    // How much of the bound was spent, in a clock whose bound is `boundMs`.
    uint64_t spentMs(uint64_t boundMs) const;

    // A wait for the lock `lock` (any address that names it in the
    // process) was given up: the command's later calls that meet it held
    // fail at once.
    void noteGivenUp(const void* lock);
    bool gaveUp(const void* lock) const;

private:
    mutable std::mutex mutex_;
    // The share of the bound spent, in parts of kShares.
    uint64_t spent_ = 0;
    std::vector<const void*> givenUp_;
};

// The real time a wait for another process's lock may last, where the host
// says (the simulator, whose sleeps are scaled, counts its own lock's wait in
// real time); 0 where the clock the host's sleeps move is the only measure.
// A wait counted in that clock spends the larger of its two shares, so that
// the waits of one command agree on one bound however long each poll takes
// besides its sleep.
void setWaitRealBoundMs(uint64_t ms);
uint64_t waitRealBoundMs();

// The calling thread runs a command until the scope ends: a new one, or one
// another thread runs. Scopes nest; the inner one ends first. A thread the
// library starts (the event thread of a controller, a drive's blink) may
// outlive the command that started it, as a long-lived process keeps its
// controllers open from request to request: it runs outside any command, so
// that no wait a command gave up refuses its calls for longer than one
// bound.
class CommandScope {
public:
    CommandScope();
    explicit CommandScope(std::shared_ptr<CommandWaits> command);
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    std::shared_ptr<CommandWaits> command_;
    CommandWaits* outer_;
};

// One wait for another process's lock: it spends from the command of the
// calling thread, or, outside any command, from a bound of its own.
class BoundedShare {
public:
    BoundedShare();
    void spend(uint64_t ms, uint64_t boundMs) { waits_->spend(ms, boundMs); }
    void wentOn() { waits_->wentOn(); }
    bool spent() const { return waits_->spent(); }
    uint64_t leftMs(uint64_t boundMs) const { return waits_->leftMs(boundMs); }
    uint64_t spentMs(uint64_t boundMs) const { return waits_->spentMs(boundMs); }
    // Whether the wait counts within a command rather than on its own.
    bool ofACommand() const { return ofACommand_; }

private:
    std::shared_ptr<CommandWaits> waits_;
    bool ofACommand_;
};

}  // namespace vyn

#endif
