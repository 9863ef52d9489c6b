#include "platform/hostsim/state/StateStore.h"

#include "platform/hostsim/Provision.h"

#include "platform/hostsim/desc/Description.h"

#include "common/BoundedWait.h"
#include "common/CommandScope.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <unordered_set>

namespace vyn::hostsim {

std::string NodeEntry::line() const
{
    return path + " " + type + " " + std::to_string(major) + " " + std::to_string(minor);
}

StateStore::StateStore(std::string root, bool persist)
    : root_(std::move(root)),
      dir_(root_ + "/var/lib/hostsim"),
      persist_(persist),
      turn_(&BoundedWait::of(dir_ + "/lock"))
{
}

StateStore::~StateStore()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::vector<ListedLock> listedLocksOf(const struct ::stat& st)
{
    std::vector<ListedLock> listed;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", and for a
        // process blocked on it "1: -> FLOCK ...".
        std::istringstream words(line);
        std::string number, kind, advisory, type, pid, inode;
        ListedLock lock;
        if (!(words >> number >> kind))
            continue;
        if (kind == "->") {
            lock.waiting = true;
            if (!(words >> kind))
                continue;
        }
        if (words >> advisory >> type >> pid >> inode && inode == file) {
            lock.pid = std::strtol(pid.c_str(), nullptr, 10);
            lock.kind = kind;
            listed.push_back(lock);
        }
    }
    return listed;
}

namespace {

// The process that holds a flock of the file open on `fd`, as the kernel
// lists its locks; 0 when none is listed. It is read once, at a wait given
// up on a holder that names itself nowhere else (listedLocksOf is costly).
long flockHolderOf(int fd)
{
    struct ::stat st;
    if (::fstat(fd, &st) != 0)
        return 0;
    for (const ListedLock& lock : listedLocksOf(st))
        if (!lock.waiting && lock.kind == "FLOCK")
            return lock.pid;
    return 0;
}

// What a holder of `lock` writes at its start, right after taking the
// flock, and again right before letting go: "held <pid> <hold>\n", then
// "free <pid> <hold>\n", the process id in 10 digits and the count of that
// process's holds in 20, at offset 0 by one write, so that every record has
// the same length and each overwrites the last whole. The pid and the count
// together tell one hold from the next, also two holds of one process that
// a wait saw neither end nor begin between. A reader that meets a write half
// done reads a mix of the two records, which differs from the one before:
// it counts as a change, and a change is what is under way.
constexpr size_t kHoldRecordSize = 37;
// How often at most a process that goes on taking the lock writes a new
// hold's record (recordHold): far more often than a waiter looks
// (kHolderLookMs), so that each look of a waiter beside it sees a change.
constexpr std::chrono::milliseconds kRecordEvery{10};
struct HoldRecord {
    char bytes[kHoldRecordSize] = {};
    ssize_t size = 0;
    bool operator!=(const HoldRecord& o) const
    {
        return size != o.size || std::memcmp(bytes, o.bytes, kHoldRecordSize) != 0;
    }
};

// Holds of this process, over all its stores.
std::atomic<uint64_t> holdsOfThisProcess{0};

// The id of this process, asked of the kernel once, not at every hold: a
// child forked from it forgets it, so that it asks again and never writes
// its parent's.
std::atomic<pid_t> knownPid{0};

pid_t thisProcess()
{
    static const bool forgottenAtFork = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { knownPid.store(0, std::memory_order_relaxed); }) == 0;
    }();
    pid_t pid = knownPid.load(std::memory_order_relaxed);
    if (pid == 0 || !forgottenAtFork) {
        pid = ::getpid();
        knownPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

HoldRecord holdRecordOf(int fd)
{
    HoldRecord r;
    while ((r.size = ::pread(fd, r.bytes, sizeof r.bytes, 0)) < 0 && errno == EINTR) {
    }
    return r;
}

// The process a record says holds the lock now, when it is alive; 0 when
// the record says the lock was let go (a holder that writes none holds it:
// the previous release, which kept no record) or names nothing whole.
long holderNamedBy(const HoldRecord& r)
{
    if (r.size != static_cast<ssize_t>(kHoldRecordSize) || std::memcmp(r.bytes, "held ", 5) != 0 ||
        r.bytes[15] != ' ' || r.bytes[kHoldRecordSize - 1] != '\n')
        return 0;
    long pid = 0;
    const auto parsed = std::from_chars(r.bytes + 5, r.bytes + 15, pid);
    if (parsed.ec != std::errc() || parsed.ptr != r.bytes + 15 || pid <= 0)
        return 0;
    // A holder killed while it held leaves its record: the kernel let go of
    // its flock, and whoever holds now wrote nothing.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return 0;
    return pid;
}

}  // namespace

void StateStore::recordHold(bool held)
{
    static_assert(sizeof record_ == kHoldRecordSize, "one record's bytes");
    if (held)
        holdNumber_ = ++holdsOfThisProcess;
    // Written digit by digit, and only the digits that change: a request
    // may take the lock hundreds of times, and a formatted print would cost
    // each of them more than its wait. The count only grows, so digits left
    // of its highest are the zeros written with the process id.
    const pid_t pid = thisProcess();
    auto digits = [this](size_t at, size_t width, unsigned long long value, bool padded) {
        for (size_t i = at + width; i-- > at && (padded || value != 0); value /= 10)
            record_[i] = static_cast<char>('0' + value % 10);
    };
    const bool pidChanged = pid != recordPid_;
    if (pidChanged) {
        recordPid_ = pid;
        digits(5, 10, static_cast<unsigned long long>(pid), true);
        record_[15] = ' ';
        digits(16, 20, 0, true);
        record_[kHoldRecordSize - 1] = '\n';
    }
    std::memcpy(record_, held ? "held " : "free ", 5);
    digits(16, 20, holdNumber_, false);
    // Another process may do anything to the file between two holds: a
    // restore copies an empty lock file over it, `truncate` cuts it, a file
    // cut and lengthened again is a hole that a full disk cannot fill. A
    // store into a shared mapping of it then lands past the file's end, or
    // in a hole no block can be given, and kills the process (SIGBUS): only
    // the kernel knows the file's size at the moment of a store, and any
    // look before it costs what a write costs. So the record goes by
    // pwrite, which lengthens a cut file, fills a hole or fails (a record
    // that cannot be written leaves the last one in place: a wait then
    // takes this hold for the one before, as it takes the previous
    // release's holders, and gives up no sooner than the bound after the
    // last change it saw), and no signal is caught (a handler of SIGBUS
    // would be the whole process's, a broker's too). A write at every hold
    // would cost a command a system call for each of its thousands of
    // holds; a waiter needs less: a change at each of its looks while the
    // holder goes on, and the word "held" only while its process holds, to
    // name it. So a new hold is written when kRecordEvery has passed since
    // this process last wrote the record (and at its first hold, in a child
    // after a fork, on a new descriptor), and lets go in writing only where
    // its start was written; the other holds leave the last record, "free"
    // of this process, which a waiter that gives up beside a process
    // stopped inside such a hold answers by the kernel's list, as it
    // answers a holder that writes no record.
    const auto now = std::chrono::steady_clock::now();
    bool write;
    if (held) {
        write = pidChanged || writtenFd_ != lockFd_ || now - writtenAt_ >= kRecordEvery;
        heldWritten_ = write;
    } else {
        write = heldWritten_;
        heldWritten_ = false;
    }
    if (write) {
        writtenAt_ = now;
        writtenFd_ = lockFd_;
        while (::pwrite(lockFd_, record_, kHoldRecordSize, 0) < 0 && errno == EINTR) {
        }
    }
    recorded_ = held;
}

namespace {

// The least real time one holder may hold `lock` before a wait for it is
// given up, whatever the sleep scale: a holder that goes on lets go well
// within it. With 30 commands at once on one root at a scale of 0, on a
// machine loaded four times over, waits as a whole reached 4.6 s, but no
// waiter saw one holder hold for more than about 500 ms.
constexpr unsigned kLockFloorMs = 2000;
// How often a wait looks at who holds the lock.
constexpr unsigned kHolderLookMs = 100;

// Takes the flock of the file open on `fd`, as the kernel answers it.
int flockUntilTaken(int fd)
{
    int taken;
    while ((taken = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return taken;
}

}  // namespace

unsigned StateStore::waitBoundMs() const
{
    return std::max(static_cast<unsigned>(static_cast<uint64_t>(kLockWaitMs) * waitScale_ / 100), kLockFloorMs);
}

bool StateStore::waitGivenUpStillBlocks() const
{
    return persist_ && turn_->givenUpStillBlocks() && givenUpByThisCommand();
}

bool StateStore::givenUpByThisCommand() const
{
    // Outside any command the process is the command, as a run of vynconf
    // is: a wait given up is its own.
    const std::shared_ptr<vyn::CommandWaits> command = vyn::CommandWaits::ofThisThread();
    return command == nullptr || command->gaveUp(turn_);
}

void StateStore::giveUp(long holder, uint64_t waitedMs, bool byTheCommand)
{
    if (const std::shared_ptr<vyn::CommandWaits> command = vyn::CommandWaits::ofThisThread())
        command->noteGivenUp(turn_);
    else
        gaveUpAt_ = std::chrono::steady_clock::now();
    const std::string who = holder != 0 ? "process " + std::to_string(holder) : "another process";
    if (byTheCommand)
        std::fprintf(stderr,
                     "hostsim: %s/lock: held by %s after the command waited %llu ms for other processes' locks; "
                     "requests that need it fail with ETIMEDOUT while it stays held\n",
                     dir_.c_str(), who.c_str(), static_cast<unsigned long long>(waitedMs));
    else
        std::fprintf(stderr,
                     "hostsim: %s/lock: held by %s for %llu ms; requests that need it fail with ETIMEDOUT while it "
                     "stays held\n",
                     dir_.c_str(), who.c_str(), static_cast<unsigned long long>(waitedMs));
}

bool StateStore::lockWithinBound()
{
    // The lock has not been free to this process since a whole wait of this
    // command, said on standard error when it was given up: the request
    // fails at once rather than making each call of the command wait the
    // bound again. It is told before the kernel is asked: a command makes
    // thousands of calls that need the lock, and each would otherwise ask
    // for a lock that the waiting thread is first in line for. A wait that
    // another command gave up is no answer for this one, which waits for
    // that wait's end within its own bound (below).
    const bool blocks = turn_->givenUpStillBlocks();
    if (blocks && givenUpByThisCommand())
        return false;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        recordHold(true);
        return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
        return true;  // a lock the kernel cannot take guards nothing, as before
    // A holder that comes and goes would otherwise make each later call of
    // a command whose wait was given up wait a whole bound again: the
    // command has its answer (the driver's failure) from the first, and its
    // later calls that meet the lock held fail at once, unnamed. That is the
    // command's: the next one of a long-lived process waits as any does.
    const unsigned boundMs = waitBoundMs();
    const auto bound = std::chrono::milliseconds(boundMs);
    const std::shared_ptr<vyn::CommandWaits> command = vyn::CommandWaits::ofThisThread();
    if (command != nullptr) {
        if (command->gaveUp(turn_))
            return false;
    } else if (gaveUpAt_) {
        if (std::chrono::steady_clock::now() - *gaveUpAt_ < bound)
            return false;
        gaveUpAt_.reset();
    }
    // The command's waits together last one bound: one that spent it
    // waiting for the steps of another's request (or for this lock before)
    // meets the lock held with nothing left, and gives up at once, naming
    // the holder as a wait given up does.
    vyn::BoundedShare share;
    if (share.spent()) {
        long holder = holderNamedBy(holdRecordOf(lockFd_));
        if (holder == 0)
            holder = flockHolderOf(lockFd_);
        giveUp(holder, share.spentMs(boundMs), true);
        return false;
    }
    // The wait stands on a file description of its own, which a wait given
    // up closes once the kernel answers: that lets go of what it took.
    const int own = openLock(false, nullptr);
    if (own < 0) {
        if (flockUntilTaken(lockFd_) == 0)
            recordHold(true);
        return true;
    }
    // A holder that lets go lets the next one in: the bound is of one
    // holder's hold, so that a queue of holders that go on fails no one.
    // Each holder's record tells a change; the previous release's holders
    // write none, so that a wait counts a run of them as one holder, and
    // gives up no sooner than the bound after it began, as their own waits
    // do. The time waited is the command's: it counts, look by look, with
    // what its other waits spent, and a change of the record (a hold that
    // began) starts the command's count again as it starts the holder's.
    HoldRecord seen = holdRecordOf(own);
    auto since = std::chrono::steady_clock::now();
    auto looked = since;
    long holder = 0;
    bool byTheCommand = false;
    const BoundedWait::Answer answer = turn_->wait(
        [own] { return flockUntilTaken(own); }, [own](int, int) { ::close(own); },
        [&]() -> std::optional<std::chrono::milliseconds> {
            const HoldRecord now = holdRecordOf(own);
            const auto at = std::chrono::steady_clock::now();
            if (now != seen) {
                seen = now;
                since = at;
                share.wentOn();
            } else {
                share.spend(static_cast<uint64_t>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(at - looked).count()),
                            boundMs);
            }
            looked = at;
            const bool holderStayed = at - since >= bound;
            if (holderStayed || share.spent()) {
                byTheCommand = !holderStayed;
                // `own` is still this wait's here (one given up goes to its
                // thread, which closes it): the kernel's list is searched
                // for its file only when no record names a living holder.
                holder = holderNamedBy(seen);
                if (holder == 0)
                    holder = flockHolderOf(own);
                return std::nullopt;
            }
            return std::min({std::chrono::milliseconds(kHolderLookMs),
                             std::chrono::ceil<std::chrono::milliseconds>(since + bound - at),
                             std::chrono::milliseconds(share.leftMs(boundMs))});
        });
    if (answer.outcome == BoundedWait::Outcome::Answered && answer.result == 0) {
        // The lock stands on the new description, which takes the place of
        // the one that holds none.
        ::close(lockFd_);
        lockFd_ = own;
        recordHold(true);
        return true;
    }
    if (answer.outcome != BoundedWait::Outcome::GivenUp)
        ::close(own);
    if (answer.outcome == BoundedWait::Outcome::Answered || answer.outcome == BoundedWait::Outcome::NoThread) {
        if (flockUntilTaken(lockFd_) == 0)
            recordHold(true);
        return true;
    }
    if (answer.outcome == BoundedWait::Outcome::GivenUp && moveFromAnotherUsersHold(holder))
        return true;
    giveUp(holder, byTheCommand ? share.spentMs(boundMs) : boundMs, byTheCommand);
    return false;
}

bool StateStore::asCommitted(const ControllerState& described, ControllerState& out) const
{
    out = described;
    if (!persist_)
        return true;
    const std::string path = statePath(described.index);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ControllerState stored;
    uint64_t storedSeed = 0;
    std::string error;
    if (!in || !readState(text.str(), path, described.index, stored, storedSeed, error))
        return false;
    // A file of another description is what the next start rewrites.
    if (storedSeed == seed_)
        adopt(out, std::move(stored));
    return true;
}

int StateStore::openLock(bool create, std::string* notOwn)
{
    // Whoever may open `lock` may flock it, and a flock that stays fails
    // every command on the root as a stopped holder does: the file is made
    // 0600, and taken only as a regular file of the user the program runs
    // as, reached by no link, that no one else may open. What stands there
    // otherwise (another's file, a link, a pipe) is another's way to hold
    // the lock and refused; it is not taken away, since the processes that
    // have it open would go on locking it while the others lock its
    // successor. A file of the program's own that others may open (the
    // previous release makes it 0644) and the directory, when others may
    // write it, are mended to what the owner alone may use, which keeps
    // both releases of the same user working on it.
    std::error_code ec;
    if (create)
        std::filesystem::create_directories(dir_, ec);
    const uid_t user = ::geteuid();
    struct ::stat st;
    if (create && ::lstat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        ::chmod(dir_.c_str(), st.st_mode & 07755);
    const int fd = ::open((dir_ + "/lock").c_str(),
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (errno == ELOOP && notOwn != nullptr)
            *notOwn = "a symbolic link";
        return -1;
    }
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::string("cannot be looked at: ") + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_uid != user)
        why = "a file of user " + std::to_string(st.st_uid);
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0)
        why = std::string("open to other users and cannot be mended: ") + std::strerror(errno);
    if (why.empty())
        return fd;
    ::close(fd);
    if (notOwn != nullptr)
        *notOwn = why;
    return -1;
}

namespace {

// The effective user of process `pid` as the kernel tells it (the second
// number of the "Uid:" line of its status, which a process that changed
// its user shows as it is, whoever owns its /proc entries); none once it
// is gone.
std::optional<uid_t> effectiveUserOf(long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 4, "Uid:") != 0)
            continue;
        std::istringstream words(line.substr(4));
        unsigned long real = 0;
        unsigned long effective = 0;
        if (words >> real >> effective)
            return static_cast<uid_t>(effective);
        break;
    }
    return std::nullopt;
}

}  // namespace

bool StateStore::lockStillThere()
{
    if (lockFd_ < 0)
        return true;
    if (lockLookedAt_ != lockFd_) {
        struct ::stat held;
        if (::fstat(lockFd_, &held) != 0)
            return true;
        lockDev_ = held.st_dev;
        lockIno_ = held.st_ino;
        lockLookedAt_ = lockFd_;
    }
    // Nothing there (a restore that removes it for a moment) moved nothing
    // on: the file held is still the one the others hold.
    struct ::stat there;
    if (::lstat((dir_ + "/lock").c_str(), &there) != 0)
        return true;
    return there.st_dev == lockDev_ && there.st_ino == lockIno_;
}

bool StateStore::lockWhereItStands(std::string& notOwn)
{
    for (unsigned moves = 0;; ++moves) {
        // A wait given up on a file that no longer stands there blocks on
        // nothing the others hold: the file there is taken instead.
        if (!(turn_->givenUpStillBlocks() && !lockStillThere())) {
            if (!lockWithinBound())
                return false;
            if (moves >= 8 || lockStillThere())
                return true;
            if (recorded_)
                recordHold(false);
            ::flock(lockFd_, LOCK_UN);
        }
        ::close(lockFd_);
        lockLookedAt_ = -1;
        lockFd_ = openLock(true, &notOwn);
        if (lockFd_ < 0)
            return notOwn.empty();
        struct ::stat st;
        if (::fstat(lockFd_, &st) == 0)
            turn_ = &BoundedWait::of(dir_ + "/lock#" + std::to_string(st.st_ino));
    }
}

bool StateStore::moveFromAnotherUsersHold(long holder)
{
    const uid_t user = ::geteuid();
    const std::optional<uid_t> theirs = holder > 0 ? effectiveUserOf(holder) : std::nullopt;
    struct ::stat held;
    if (!theirs || *theirs == user || ::fstat(lockFd_, &held) != 0)
        return false;
    // The fresh file is made in the simulator's own directory, which no
    // other user may write, held before it stands at `lock`, and swapped
    // with what stands there in one step: what came out is judged as the
    // object it is, and goes back unless it is the file waited for, held
    // by that user still. A process of this user (the previous release)
    // that held it meanwhile keeps its hold and its file's name.
    const std::string lock = dir_ + "/lock";
    const std::string fresh = lock + "." + std::to_string(thisProcess()) + ".fresh";
    struct ::stat left;
    if (::lstat(fresh.c_str(), &left) == 0 && S_ISREG(left.st_mode) && left.st_uid == user)
        ::unlink(fresh.c_str());  // a process of this id that died there left it
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct ::stat made;
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &made) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, lock.c_str(), RENAME_EXCHANGE) != 0) {
        ::unlink(fresh.c_str());
        ::close(fd);
        return false;
    }
    struct ::stat out;
    bool theirsStill = ::lstat(fresh.c_str(), &out) == 0 && out.st_dev == held.st_dev && out.st_ino == held.st_ino;
    long now = 0;
    if (theirsStill) {
        now = flockHolderOf(lockFd_);
        const std::optional<uid_t> whose = now > 0 ? effectiveUserOf(now) : std::nullopt;
        theirsStill = whose && *whose != user;
    }
    if (!theirsStill) {
        if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, lock.c_str(), RENAME_EXCHANGE) != 0)
            std::fprintf(stderr, "hostsim: %s: cannot go back from %s: %s\n", lock.c_str(), fresh.c_str(),
                         std::strerror(errno));
        if (::lstat(fresh.c_str(), &out) == 0 && out.st_dev == made.st_dev && out.st_ino == made.st_ino)
            ::unlink(fresh.c_str());
        ::close(fd);
        return false;
    }
    ::unlink(fresh.c_str());
    ::close(lockFd_);
    lockFd_ = fd;
    lockLookedAt_ = -1;
    turn_ = &BoundedWait::of(lock + "#" + std::to_string(made.st_ino));
    recordHold(true);
    if (!movedNamed_)
        std::fprintf(stderr,
                     "hostsim: %s: held by process %ld of user %u, which is no simulator of this user's; the lock "
                     "goes on in a fresh file\n",
                     lock.c_str(), now, static_cast<unsigned>(*theirs));
    movedNamed_ = true;
    return true;
}

StateStore::Guard::Guard(StateStore& store) : store_(store)
{
    store_.mutex_.lock();
    if (store_.persist_ && store_.lockDepth_++ == 0) {
        if (store_.holdFault_ && store_.holdFault_()) {
            --store_.lockDepth_;
            store_.mutex_.unlock();
            throw StoreLockTimeout();
        }
        std::string notOwn;
        if (store_.lockFd_ < 0)
            store_.lockFd_ = store_.openLock(true, &notOwn);
        const bool held = !notOwn.empty() || store_.lockFd_ < 0 || store_.lockWhereItStands(notOwn);
        if (!notOwn.empty()) {
            if (!store_.notOwnNamed_)
                std::fprintf(stderr,
                             "hostsim: %s/lock: %s, not the simulator's own; requests that need it fail with "
                             "ETIMEDOUT while it stands\n",
                             store_.dir_.c_str(), notOwn.c_str());
            store_.notOwnNamed_ = true;
            --store_.lockDepth_;
            store_.mutex_.unlock();
            throw StoreLockTimeout();
        }
        if (!held) {
            --store_.lockDepth_;
            store_.mutex_.unlock();
            throw StoreLockTimeout();
        }
    }
}

StateStore::Guard::~Guard()
{
    if (store_.persist_ && --store_.lockDepth_ == 0) {
        store_.refreshedInHold_.clear();
        if (store_.lockFd_ >= 0) {
            if (store_.recorded_)
                store_.recordHold(false);
            ::flock(store_.lockFd_, LOCK_UN);
        }
    }
    store_.mutex_.unlock();
}

std::string StateStore::statePath(unsigned index) const
{
    return dir_ + "/adapter" + std::to_string(index) + ".state";
}

StateStore::Stamp StateStore::stampOf(const struct ::stat& st)
{
    Stamp out;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.size = st.st_size;
    out.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return out;
}

bool StateStore::stampOf(const std::string& path, Stamp& out)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out = stampOf(st);
    return true;
}

StateStore::Loaded StateStore::load(const std::string& path, ControllerState& live, uint64_t& seedOut,
                                    std::string& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return Loaded::Missing;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    if (in)
        ss << in.rdbuf();
    if (!in || !S_ISREG(st.st_mode)) {
        error = path + ":1: the state file cannot be read";
        return Loaded::Damaged;
    }
    ControllerState stored;
    if (!readState(ss.str(), path, live.index, stored, seedOut, error))
        return Loaded::Damaged;
    adopt(live, std::move(stored));
    loadFlash(live);
    if (live.paused)
        loadPause(live);
    return Loaded::Read;
}

bool StateStore::readState(const std::string& text, const std::string& path, unsigned index, ControllerState& out,
                           uint64_t& seedOut, std::string& error)
{
    // Every state file this simulator writes ends with its [hostsim] section
    // and a line feed: a file cut short misses one or the other.
    const auto lineFeeds = std::count(text.begin(), text.end(), '\n');
    if (text.empty()) {
        error = path + ":1: the state file is empty";
        return false;
    }
    if (text.back() != '\n') {
        error = path + ":" + std::to_string(lineFeeds + 1) + ": the state file ends inside a line";
        return false;
    }
    Description desc;
    if (!desc.parse(text, path, error))
        return false;
    if (!desc.has("hostsim.seed") || !desc.has("hostsim.generation") || !desc.has("hostsim.clock_ms")) {
        error = path + ":" + std::to_string(lineFeeds) + ": the state file ends before its [hostsim] seed, generation and clock_ms";
        return false;
    }
    // A state file is a description of its controller: what no controller
    // could report (two drives at one address, a container over a drive it
    // does not hold) is damage, as a description would be refused for it.
    if (!checkObjects(desc, error, ObjectSource::StateFile))
        return false;
    seedOut = parseWide(desc.get("hostsim.seed"));
    std::string refused;
    out = ControllerState::fromDescription(desc, index, &refused);
    if (!refused.empty()) {
        error = path + ": " + refused;
        return false;
    }
    return true;
}

// What lives only in this process (transfers under way) stays with `live`
// when it takes the state of a file or of the description.
void StateStore::adopt(ControllerState& live, ControllerState&& from)
{
    std::vector<ControllerState::CtTransfer> ctTransfers = std::move(live.ctTransfers);
    const uint32_t nextCtTransfer = live.nextCtTransfer;
    ControllerState::FlashTransfer flashTransfer = std::move(live.flashTransfer);
    std::vector<ControllerState::FlashRequest> flashRequests = std::move(live.flashRequests);
    live = std::move(from);
    live.ctTransfers = std::move(ctTransfers);
    live.nextCtTransfer = nextCtTransfer;
    live.flashTransfer = std::move(flashTransfer);
    live.flashRequests = std::move(flashRequests);
}

void StateStore::keepDamaged(const std::string& path, const std::string& error, const char* then)
{
    std::string kept;
    for (unsigned k = 1; k < 1000 && kept.empty(); ++k) {
        const std::string candidate = path + ".damaged-" + std::to_string(k);
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT)
            kept = candidate;
    }
    if (!kept.empty() && std::rename(path.c_str(), kept.c_str()) == 0)
        std::fprintf(stderr, "hostsim: %s; the damaged file is kept as %s; %s\n", error.c_str(), kept.c_str(), then);
    else
        std::fprintf(stderr, "hostsim: %s; the damaged file could not be kept aside; %s\n", error.c_str(), then);
}

void StateStore::removeLeftovers()
{
    leftoversRemoved_ = true;
    std::error_code ec;
    // The host's disk table is written beside the state files under the
    // hidden names every file the simulator places takes, whose pid is
    // their first number, not their last.
    removeLeftBeside(dir_);
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        // "<file>.<pid>.tmp"
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 9, ".hostsim.") == 0)
            continue;
        const size_t suffix = name.size() >= 4 ? name.size() - 4 : std::string::npos;
        if (suffix == std::string::npos || name.compare(suffix, 4, ".tmp") != 0)
            continue;
        const size_t dot = name.rfind('.', suffix - 1);
        if (dot == std::string::npos || dot + 1 == suffix ||
            name.find_first_not_of("0123456789", dot + 1) != suffix)
            continue;
        const long pid = std::strtol(name.c_str() + dot + 1, nullptr, 10);
        // Writers hold the lock while their file exists; a living process
        // other than this one is left alone all the same.
        if (pid != static_cast<long>(::getpid()) && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0)
            continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

std::string StateStore::flashPath(unsigned index, uint32_t id) const
{
    return dir_ + "/adapter" + std::to_string(index) + ".flash." + std::to_string(id);
}

void StateStore::loadFlash(ControllerState& live)
{
    std::map<uint32_t, uint64_t>& written = flashWritten_[live.index];
    written.clear();
    for (auto it = live.flash.begin(); it != live.flash.end();) {
        std::ifstream in(flashPath(live.index, it->first), std::ios::binary);
        if (!in) {
            it = live.flash.erase(it);
            continue;
        }
        it->second.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        written[it->first] = it->second.digest;
        ++it;
    }
}

// Images go before the state file that names them, each only when it
// changed; a state file never names an image that could not be written.
// An image file is named by its identifier alone, so that a new image
// replaces the one the saved state names: what it held is kept until the
// state file is written, to be put back if it is not.
int StateStore::saveFlash(const ControllerState& live, std::vector<FlashBefore>& before)
{
    std::map<uint32_t, uint64_t>& written = flashWritten_[live.index];
    for (const auto& [id, image] : live.flash) {
        auto it = written.find(id);
        if (it != written.end() && it->second == image.digest)
            continue;
        const std::string path = flashPath(live.index, id);
        FlashBefore was;
        was.id = id;
        if (it != written.end())
            was.written = it->second;
        {
            std::ifstream in(path, std::ios::binary);
            was.existed = static_cast<bool>(in);
            if (was.existed)
                was.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string content(image.bytes.begin(), image.bytes.end());
        if (const int error = writeAtomically(path, content)) {
            nameWriteFailure(path, error, "the flash image and the change that made it are not kept");
            return error;
        }
        before.push_back(std::move(was));
        written[id] = image.digest;
    }
    return 0;
}

void StateStore::undoFlash(unsigned index, const std::vector<FlashBefore>& before)
{
    std::map<uint32_t, uint64_t>& written = flashWritten_[index];
    for (auto was = before.rbegin(); was != before.rend(); ++was) {
        const std::string path = flashPath(index, was->id);
        std::error_code ec;
        int error = 0;
        if (was->existed)
            error = writeAtomically(path, was->bytes);
        else if (!std::filesystem::remove(path, ec) && ec)
            error = ec.value();
        // An image that cannot be put back is one no saved state names as
        // it is: the next load reads it for what it holds.
        if (error != 0) {
            nameWriteFailure(path, error, "the image the saved state names could not be put back");
            written.erase(was->id);
        } else if (was->written) {
            written[was->id] = *was->written;
        } else {
            written.erase(was->id);
        }
    }
}

std::string StateStore::pausePath(unsigned index) const
{
    return dir_ + "/adapter" + std::to_string(index) + ".pause";
}

namespace {

constexpr char kPausedBy[] = "paused by ";

}  // namespace

void StateStore::loadPause(ControllerState& live)
{
    live.pausedBy = 0;
    const int fd = ::open(pausePath(live.index).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // No file: a pause no process of this release asked.
        if (errno == ENOENT)
            pauseWritten_[live.index] = 0;
        return;
    }
    char text[64];
    ssize_t got;
    while ((got = ::read(fd, text, sizeof text)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // A file that names no process whole is replaced or removed at the next
    // save, and the pause stays as a pause of no known process.
    pauseWritten_[live.index] = -1;
    const size_t head = sizeof kPausedBy - 1;
    if (got <= static_cast<ssize_t>(head) || std::memcmp(text, kPausedBy, head) != 0 || text[got - 1] != '\n')
        return;
    long pid = 0;
    const auto parsed = std::from_chars(text + head, text + got - 1, pid);
    if (parsed.ec != std::errc() || parsed.ptr != text + got - 1 || pid <= 0)
        return;
    live.pausedBy = pid;
    pauseWritten_[live.index] = pid;
}

// Before the state file: a state that says the pause is this process's is
// never left without the file that names it.
int StateStore::savePause(const ControllerState& live)
{
    const long by = live.paused ? live.pausedBy : 0;
    if (by == 0)
        return 0;
    const auto it = pauseWritten_.find(live.index);
    if (it != pauseWritten_.end() && it->second == by)
        return 0;
    const std::string path = pausePath(live.index);
    if (const int error = writeAtomically(path, kPausedBy + std::to_string(by) + "\n")) {
        nameWriteFailure(path, error, "the pause and the change that made it are not kept");
        return error;
    }
    pauseWritten_[live.index] = by;
    return 0;
}

// After the state file that ends the pause, or after a save that failed and
// left none: a file left would name a process for a later pause it did not
// ask.
void StateStore::dropPause(const ControllerState& live)
{
    if (live.paused && live.pausedBy != 0)
        return;
    const auto it = pauseWritten_.find(live.index);
    if (it == pauseWritten_.end() || it->second == 0)
        return;
    if (::unlink(pausePath(live.index).c_str()) == 0 || errno == ENOENT)
        it->second = 0;
}

void StateStore::nameWriteFailure(const std::string& path, int error, const char* then)
{
    if (failing_.insert(path).second)
        std::fprintf(stderr, "hostsim: %s: cannot be written: %s; %s\n", path.c_str(), std::strerror(error), then);
}

int StateStore::writeAtomically(const std::string& path, const std::string& content, Stamp* written)
{
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (writeFault_) {
        const std::string logical = path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
        if (const int error = writeFault_(logical))
            return error;
    }
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    // Whatever fails leaves the file as it was and no temporary file.
    const auto abandon = [&fd, &tmp](int error) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return error != 0 ? error : EIO;
    };
    const auto stepFails = [this](const char* step) {
        const int error = stepFault_ ? stepFault_(step) : 0;
        errno = error;
        return error != 0;
    };
    if (stepFails("write"))
        return abandon(errno);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return abandon(errno);
        if (n == 0)
            return abandon(ENOSPC);
        done += static_cast<size_t>(n);
    }
    // On the disk before it takes the file's name: a crash then leaves the
    // old file or the new one, never one cut short.
    if (stepFails("fsync") || (::fsync(fd) != 0 && errno != EINVAL))
        return abandon(errno);
    // The rename keeps the inode, size and time: this is the stamp the file
    // will show.
    struct stat st;
    const bool stamped = ::fstat(fd, &st) == 0;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(tmp.c_str());
        return error;
    }
    fileReplacing(path);
    if (stepFails("rename") || std::rename(tmp.c_str(), path.c_str()) != 0) {
        const int error = errno != 0 ? errno : EIO;
        ::unlink(tmp.c_str());
        return error;
    }
    failing_.erase(path);
    fileReplaced(path);
    if (written != nullptr) {
        if (stamped)
            *written = stampOf(st);
        else if (!stampOf(path, *written))
            *written = Stamp();
    }
    return 0;
}

void StateStore::seed(ControllerState& live, uint64_t seed)
{
    seed_ = seed;
    if (!persist_)
        return;
    if (!leftoversRemoved_)
        removeLeftovers();
    const std::string path = statePath(live.index);
    ControllerState stored = live;
    uint64_t storedSeed = 0;
    std::string error;
    const Loaded got = load(path, stored, storedSeed, error);
    if (got == Loaded::Read && storedSeed == seed) {
        described_[live.index] = std::move(live);
        live = std::move(stored);
        Stamp st;
        if (stampOf(path, st))
            stamps_[live.index] = st;
        return;
    }
    described_[live.index] = live;
    if (got == Loaded::Damaged)
        keepDamaged(path, error, "starting from the description");
    // A pause file of the state replaced would name its process for a pause
    // the description gives.
    pauseWritten_[live.index] = -1;
    save(live);
}

void StateStore::refresh(ControllerState& live)
{
    if (!persist_)
        return;
    if (std::find(refreshedInHold_.begin(), refreshedInHold_.end(), live.index) != refreshedInHold_.end())
        return;
    if (lockDepth_ > 0)
        refreshedInHold_.push_back(live.index);
    const std::string path = statePath(live.index);
    Stamp now;
    if (!stampOf(path, now)) {
        save(live);
        return;
    }
    auto it = stamps_.find(live.index);
    if (it != stamps_.end() && it->second == now)
        return;
    ControllerState stored = live;
    uint64_t storedSeed = 0;
    std::string error;
    const Loaded got = load(path, stored, storedSeed, error);
    if (got == Loaded::Damaged) {
        keepDamaged(path, error, "going on from the state this process read last");
        save(live);
        return;
    }
    if (got == Loaded::Read && storedSeed == seed_)
        live = stored;
    stamps_[live.index] = now;
}

int StateStore::save(ControllerState& live)
{
    if (!persist_) {
        live.numbersUnsaved = false;
        return 0;
    }
    ++live.generation;
    const std::string path = statePath(live.index);
    const std::string text = live.toText(seed_);
    // The next process reads what is written with the loader's checks, and
    // sets a file they refuse aside whole, with every change it held: a
    // state they would refuse is not written, whichever request made it.
    {
        ControllerState readBack;
        uint64_t readSeed = 0;
        std::string refused;
        if (!readState(text, path, live.index, readBack, readSeed, refused)) {
            std::fprintf(stderr,
                         "hostsim: %s; the state would not be read back and is not written; the controller goes "
                         "back to the state saved last\n",
                         refused.c_str());
            revert(live);
            return EIO;
        }
    }
    std::vector<FlashBefore> flashBefore;
    int error = saveFlash(live, flashBefore);
    if (error == 0)
        error = savePause(live);
    Stamp st;
    if (error == 0)
        error = writeAtomically(path, text, &st);
    if (error == 0) {
        stamps_[live.index] = st;
        live.numbersUnsaved = false;
        dropPause(live);
        return 0;
    }
    nameWriteFailure(path, error, "the controller goes back to the state saved last");
    undoFlash(live.index, flashBefore);
    revert(live);
    dropPause(live);
    return error;
}

void StateStore::revert(ControllerState& live)
{
    const std::string path = statePath(live.index);
    ControllerState stored;
    stored.index = live.index;
    uint64_t storedSeed = 0;
    std::string error;
    if (load(path, stored, storedSeed, error) == Loaded::Read && storedSeed == seed_) {
        adopt(live, std::move(stored));
        Stamp st;
        if (stampOf(path, st))
            stamps_[live.index] = st;
        return;
    }
    // Nothing of this description is saved: the next process starts from
    // the description, and so does this one. A damaged file is left for the
    // next look, which names it and keeps it aside.
    stamps_.erase(live.index);
    auto it = described_.find(live.index);
    if (it != described_.end()) {
        ControllerState fresh = it->second;
        adopt(live, std::move(fresh));
        loadFlash(live);
    }
}

namespace {

// The next field of a registry line, blanks skipped; empty at its end.
std::string_view nextField(std::string_view& line)
{
    size_t from = 0;
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t' || line[from] == '\r'))
        ++from;
    size_t to = from;
    while (to < line.size() && line[to] != ' ' && line[to] != '\t' && line[to] != '\r')
        ++to;
    const std::string_view field = line.substr(from, to - from);
    line.remove_prefix(to);
    return field;
}

bool parseUnsigned(std::string_view field, unsigned& out)
{
    const char* end = field.data() + field.size();
    const auto result = std::from_chars(field.data(), end, out);
    return !field.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

// One line per node; a line that is not `<path> c|b <major> <minor>` is
// passed over.
std::vector<NodeEntry> StateStore::parseNodes(const std::string& text)
{
    std::vector<NodeEntry> nodes;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        const std::string_view path = nextField(line);
        const std::string_view type = nextField(line);
        NodeEntry e;
        if (path.empty() || type.size() != 1 || (type[0] != 'c' && type[0] != 'b') ||
            !parseUnsigned(nextField(line), e.major) || !parseUnsigned(nextField(line), e.minor))
            continue;
        e.path.assign(path);
        e.type = type[0];
        nodes.push_back(std::move(e));
    }
    return nodes;
}

const std::vector<NodeEntry>& StateStore::nodes()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!persist_)
        return memoryNodes_;
    const std::string path = dir_ + "/nodes";
    Stamp now;
    if (!stampOf(path, now))
        now = Stamp();
    if (nodesCached_ && now == nodesStamp_)
        return cachedNodes_;
    remember(now.size < 0 ? std::vector<NodeEntry>() : readNodes(), now);
    return cachedNodes_;
}

void StateStore::indexNodes(const std::vector<NodeEntry>& nodes)
{
    cachedIndex_.clear();
    for (size_t i = 0; i < nodes.size(); ++i)
        cachedIndex_.emplace(std::string_view(nodes[i].path), i);
}

void StateStore::remember(std::vector<NodeEntry> nodes, const Stamp& stamp)
{
    cachedNodes_ = std::move(nodes);
    indexNodes(cachedNodes_);
    nodesStamp_ = stamp;
    nodesCached_ = true;
}

bool StateStore::findNode(const char* path, NodeEntry& out)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::vector<NodeEntry>& known = nodes();
    auto it = cachedIndex_.find(std::string_view(path));
    if (it == cachedIndex_.end() || it->second >= known.size())
        return false;
    out = known[it->second];
    return true;
}

bool StateStore::nodeAsLastRead(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return (persist_ && !nodesCached_) || cachedIndex_.count(std::string_view(path)) != 0;
}

std::vector<NodeEntry> StateStore::readNodes()
{
    if (!persist_)
        return memoryNodes_;
    ++nodeReads_;
    std::ifstream in(dir_ + "/nodes", std::ios::binary);
    std::string text;
    if (in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return parseNodes(text);
}

const std::vector<NodeEntry>& StateStore::readNodesLocked()
{
    if (!persist_)
        return memoryNodes_;
    Stamp now;
    if (!stampOf(dir_ + "/nodes", now))
        now = Stamp();
    remember(now.size < 0 ? std::vector<NodeEntry>() : readNodes(), now);
    return cachedNodes_;
}

std::vector<NodeEntry> StateStore::addNodes(const std::vector<NodeEntry>& wanted, int* error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    nodes();
    // Start-up registers the same nodes in every process: nothing to change.
    if (std::all_of(wanted.begin(), wanted.end(),
                    [this](const NodeEntry& e) { return cachedIndex_.count(std::string_view(e.path)) != 0; }))
        return {};
    Guard guard(*this);
    std::vector<NodeEntry> nodes = readNodesLocked();
    std::vector<NodeEntry> added;
    std::unordered_set<std::string_view> adding;
    for (const NodeEntry& e : wanted)
        if (cachedIndex_.count(std::string_view(e.path)) == 0 && adding.insert(std::string_view(e.path)).second)
            added.push_back(e);
    if (!added.empty()) {
        nodes.insert(nodes.end(), added.begin(), added.end());
        if (const int failed = writeNodes(nodes)) {
            if (error != nullptr)
                *error = failed;
            return {};
        }
    }
    return added;
}

bool StateStore::removeNode(const char* path, int* error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    nodes();
    if (cachedIndex_.count(std::string_view(path)) == 0)
        return false;
    Guard guard(*this);
    std::vector<NodeEntry> nodes = readNodesLocked();
    auto it = std::find_if(nodes.begin(), nodes.end(), [path](const NodeEntry& e) { return e.path == path; });
    if (it == nodes.end())
        return false;
    nodes.erase(it);
    if (const int failed = writeNodes(nodes)) {
        if (error != nullptr)
            *error = failed;
        return false;
    }
    return true;
}

int StateStore::writeNodes(const std::vector<NodeEntry>& nodes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!persist_) {
        memoryNodes_ = nodes;
        indexNodes(memoryNodes_);
        return 0;
    }
    std::string text;
    for (const NodeEntry& e : nodes)
        text += e.line() + "\n";
    Stamp written;
    const std::string path = dir_ + "/nodes";
    const int error = writeAtomically(path, text, &written);
    if (error == 0) {
        remember(nodes, written);
        return 0;
    }
    nodesCached_ = false;
    nameWriteFailure(path, error, "the node registry stays as it was");
    return error;
}

}  // namespace vyn::hostsim
