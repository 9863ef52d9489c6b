// The one request of several steps, or mend, that runs on an adapter at a
// time: the steps lock, its bounded wait and the count of its holds.
#include "Command/Vyn/common/fa_stepslock.h"

#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_stepsrecord.h"
#include "Command/Vyn/common/fa_utils.h"
#include "Command/Vyn/common/fa_wholerequest.h"
#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_hwcomm.h"
#include "Command/Vyn/os/faux_lockfile.h"
#include "Command/Vyn/os/faux_pathtrust.h"
#include "common/BoundedWait.h"
#include "common/CommandScope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace {

// The adapter's steps lock, in the program's own directory, where no other
// user can put a file: "/var/lib/vynconf/<adapter>.stepslock".
std::string stepsLockPath(const FSAAPI_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->commContext == nullptr || ctx->commContext->adapterName[0] == '\0')
        return std::string();
    return faux_PrivatePath((std::string(ctx->commContext->adapterName) + ".stepslock").c_str());
}

// The previous release's steps lock, "/var/lock/.<adapter>stepslock"
// (FormerStepsLock below).
std::string formerStepsLockPath(const FSAAPI_CONTEXT* ctx)
{
    const std::string record = FsaRecordPath(ctx);
    return record.empty() ? record : record + "lock";
}

// No one else may open the steps lock at all: a read lock another user held
// on it would keep every request and every mend waiting.
constexpr mode_t kNoOneElseOpens = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// The process that holds a lock on the file of the program's user at
// `path`; 0 when none, or for anything else there. It opens and closes the
// file: only a thread whose process neither holds nor waits for a lock on it
// may ask, since a close drops every lock of the process on the file.
long holderOfFileAt(const std::string& path)
{
    struct stat st;
    if (path.empty() || hostIo().lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return 0;
    const int fd = hostIo().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const long holder = faux_WholeFileLockHolder(fd);
    hostIo().close(fd);
    return holder;
}

// Who holds the steps where a wait for the own lock `fd` ends refused. This
// release takes its own lock before the previous release's, so a holder of
// that one holds the steps, while the own lock's holder may only wait there
// for it: the previous release's holder is named first. The caller's
// process holds the turn, so none of its threads holds or waits for the
// previous release's lock, which may be opened and closed to ask.
long holderOfOwnLock(const FSAAPI_CONTEXT* ctx, int fd)
{
    const long former = holderOfFileAt(formerStepsLockPath(ctx));
    return former != 0 ? former : faux_WholeFileLockHolder(fd);
}

long holderOfFormerLock(const FSAAPI_CONTEXT*, int fd) { return faux_WholeFileLockHolder(fd); }

// Names the holder of the steps lock `fd`, as above.
using HolderOf = long (*)(const FSAAPI_CONTEXT* ctx, int fd);

// fcntl locks belong to a process, not to a thread: the threads of one
// process take turns here first. Any thread may give the turn back: a wait
// for the kernel's lock that was given up leaves it with the thread that
// still waits there, which gives it back once the kernel answers, so that
// no other thread of the process opens and closes the lock file meanwhile
// (a close drops every lock of the process on the file).
class StepsTurn {
public:
    bool tryTake()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (taken_)
            return false;
        taken_ = true;
        return true;
    }
    void giveBack()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        taken_ = false;
    }

private:
    std::mutex mutex_;
    bool taken_ = false;
};

StepsTurn& stepsOfThisProcess()
{
    // Never destroyed: a waiting thread may give it back while the process
    // ends.
    static StepsTurn* steps = new StepsTurn;
    return *steps;
}

// The wait for a steps lock that this process gave up while its blocking
// call still waits in the kernel, keeping the process's turn: the later
// requests of the process, refused at the turn for as long as it blocks,
// ask the kernel through its descriptor who holds the lock it waits for, as
// the wait itself would. Its thread forgets the descriptor here before it
// closes it, so that it is never asked once closed (nor its number once
// reused), and it cannot give the turn back while the descriptor is asked,
// so that no other thread of the process takes the previous release's lock
// meanwhile.
class GivenUpWait {
public:
    void keep(int fd, const std::string& path, HolderOf holderOf, long holder)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        fd_ = fd;
        path_ = path;
        holderOf_ = holderOf;
        known_ = holder;
    }
    void forget(int fd)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (fd_ == fd)
            fd_ = -1;
    }
    // The holder of the steps of `ctx`'s adapter as the wait given up there
    // sees it now (as it saw it last, when the lock is free this moment); 0
    // when no wait of that adapter is given up.
    long holder(const FSAAPI_CONTEXT* ctx, const std::string& ownPath)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (fd_ < 0 || (path_ != ownPath && path_ != formerStepsLockPath(ctx)))
            return 0;
        const long now = holderOf_(ctx, fd_);
        return now != 0 ? now : known_;
    }

private:
    std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    HolderOf holderOf_ = nullptr;
    long known_ = 0;
};

GivenUpWait& givenUpWait()
{
    // Never destroyed, as the turn it keeps.
    static GivenUpWait* wait = new GivenUpWait;
    return *wait;
}

// Whether this thread holds the steps: what it asks under them is part of
// its own request, and the mutex is not taken twice.
thread_local bool stepsHeldByThisThread = false;

// Opens the steps lock file at `path`, made where none stands. Only the
// program's own user can put anything in its directory, so nothing there is
// taken away: what is no lock file of the program's own (the administrator's
// doing) refuses the request, the debug log saying why. -1 with errno when it
// cannot be had.
int openStepsLockFile(const std::string& path)
{
    if (!faux_HavePrivateDirectory())
        return -1;
    // No link followed, and a pipe put there answers at once.
    const int fd = hostIo().open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (hostIo().fstat(fd, &st) == 0 && faux_IsProgramsOwnLock(st, kNoOneElseOpens))
        return fd;
    FsaDebugPrintf("FsaStepsLock: %s is no lock file of the program's own (mode 0%o, owner %u)\n", path.c_str(),
                   static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid));
    hostIo().close(fd);
    errno = EPERM;
    return -1;
}

// Whether `fd` is still the file at `path`: one put in its place while this
// process waited for the lock is the one the others lock.
bool stillAt(int fd, const std::string& path)
{
    struct stat held;
    struct stat there;
    return hostIo().fstat(fd, &held) == 0 && hostIo().lstat(path.c_str(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

// A command waits for the steps as long as for the adapter's own lock file,
// counted in the clock the host's sleeps move, whatever each poll costs
// besides its sleep. That bound is the command's (vyn::CommandWaits): its
// waits for the steps, for the previous release's steps lock and for the
// simulator's lock together last one bound from its first, each counted in
// its own clock as its share of its own bound, so that a command that waited
// for another's request has only what is left for the next holder it meets.
constexpr unsigned kStepsPollMs = 50;

// One wait for the steps, spending from the command's bound. Where the host
// counts its waits in real time too (the simulator's scaled sleeps), a poll
// spends the larger of its two shares: the simulator's lock is waited for in
// real time, and a command that waited for both agrees on one bound.
class StepsDeadline {
public:
    StepsDeadline() : lookedMs_(hostIo().clockMs()), lookedAt_(std::chrono::steady_clock::now()) {}
    // Sleeps one poll, no longer than what is left of the command's bound;
    // false once nothing is.
    bool pollOnce() const
    {
        const uint64_t now = hostIo().clockMs();
        const auto at = std::chrono::steady_clock::now();
        const uint64_t clockSpent = now - lookedMs_;
        const uint64_t realSpent =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - lookedAt_).count());
        const uint64_t realBound = vyn::waitRealBoundMs();
        if (realBound != 0 && realSpent * vyn::kLockWaitMs > clockSpent * realBound)
            share_.spend(realSpent, realBound);
        else
            share_.spend(clockSpent, vyn::kLockWaitMs);
        lookedMs_ = now;
        // The part of a millisecond not spent is kept for the next look.
        lookedAt_ += std::chrono::milliseconds(realSpent);
        if (share_.spent())
            return false;
        hostIo().sleepMs(static_cast<unsigned>(std::min<uint64_t>(kStepsPollMs, share_.leftMs(vyn::kLockWaitMs))));
        return true;
    }

private:
    mutable vyn::BoundedShare share_;
    mutable uint64_t lookedMs_;
    mutable std::chrono::steady_clock::time_point lookedAt_;
};

// The request of several steps that held the steps when this thread last
// gave up waiting for them: the reason its refusal names.
struct StepsHolder {
    std::string request;  // the record's kind word, "" when unknown
    long pid = 0;         // 0 when unknown
};
thread_local StepsHolder refusedFor;

// Names the holder of the steps: its process as the kernel tells it (or, when
// the kernel was not asked, as the record does), and its request as the
// record of the program's own names it, for that process only.
StepsHolder holderOfTheSteps(FSAAPI_CONTEXT* ctx, long kernelPid)
{
    StepsHolder holder;
    holder.pid = kernelPid;
    std::string text;
    FsaRecord record;
    const std::string path = FsaRecordPath(ctx);
    if (path.empty() || FsaReadRecord(path, FsaLongestRecord(ctx), text) != FsaRecordFound::Own || !FsaParseRecord(ctx, text, record))
        return holder;
    if (kernelPid != 0 && record.pid != kernelPid)
        return holder;
    holder.pid = record.pid;
    holder.request = FsaRequestKindWord(record.kind);
    return holder;
}

// Whether the kernel's lock on `fd` could not be had now because another
// holds it.
bool heldElsewhere(int taken) { return taken != 0 && (errno == EAGAIN || errno == EACCES); }

// What a wait for a steps lock needs to know of the lock it waits for.
struct StepsLockWaited {
    FSAAPI_CONTEXT* ctx;
    int fd;
    const std::string& path;
    HolderOf holderOf;  // who holds the steps when the wait ends refused
};

// Polls the kernel's lock on `fd` until `deadline`, where no thread can be
// had to wait for it.
int pollTheLock(const StepsLockWaited& lock, const StepsDeadline& deadline, long& holder)
{
    for (;;) {
        const bool more = deadline.pollOnce();
        const int taken = faux_LockWholeFile(lock.fd, F_SETLK, F_WRLCK);
        if (!heldElsewhere(taken))
            return taken;
        if (!more) {
            holder = lock.holderOf(lock.ctx, lock.fd);
            errno = EAGAIN;
            return -1;
        }
    }
}

// Takes the kernel's lock on the steps lock file `lock.fd` at `lock.path`
// before `deadline`, its blocking call made by a thread of its own so that
// the waiting process is seen waiting as the kernel lists it. 0 when taken;
// -1 with errno otherwise, EAGAIN when the wait was given up: `holder` then
// names the process that holds the steps as the kernel told it, and
// `handedOver` says that `fd` and this process's turn stay with the thread
// that still waits, which closes the one and gives back the other once the
// kernel answers.
int lockWithin(const StepsLockWaited& lock, const StepsDeadline& deadline, long& holder, bool& handedOver)
{
    handedOver = false;
    holder = 0;
    const int fd = lock.fd;
    const int taken = faux_LockWholeFile(fd, F_SETLK, F_WRLCK);
    if (!heldElsewhere(taken))
        return taken;
    const vyn::BoundedWait::Answer answer = vyn::BoundedWait::of(lock.path).wait(
        [fd] { return faux_LockWholeFile(fd, F_SETLKW, F_WRLCK); },
        [fd](int, int) {
            // Its caller is gone: what it took goes at once, and no later
            // request asks through it.
            givenUpWait().forget(fd);
            hostIo().close(fd);
            stepsOfThisProcess().giveBack();
        },
        [&]() -> std::optional<std::chrono::milliseconds> {
            if (deadline.pollOnce())
                return std::chrono::milliseconds(0);
            // Asked while the call still blocks and this thread has the
            // turn; kept before the call may learn it was given up.
            holder = lock.holderOf(lock.ctx, fd);
            givenUpWait().keep(fd, lock.path, lock.holderOf, holder);
            return std::nullopt;
        });
    if (answer.outcome != vyn::BoundedWait::Outcome::GivenUp)
        givenUpWait().forget(fd);
    switch (answer.outcome) {
    case vyn::BoundedWait::Outcome::Answered:
        // The kernel judges a deadlock by process, not by thread, and says
        // so of waits that end by themselves: the lock is another's, and is
        // waited for as one.
        if (answer.result != 0 && answer.error == EDEADLK)
            break;
        errno = answer.error;
        return answer.result;
    case vyn::BoundedWait::Outcome::GivenUp:
        handedOver = true;
        errno = EAGAIN;
        return -1;
    case vyn::BoundedWait::Outcome::Refused:
        holder = lock.holderOf(lock.ctx, fd);
        errno = EAGAIN;
        return -1;
    case vyn::BoundedWait::Outcome::NoThread:
        break;
    }
    return pollTheLock(lock, deadline, holder);
}

// The count of the requests of several steps that started and ended: each
// changing holder of the steps lengthens the lock file by a byte when it
// takes the steps and again when it gives them up, so that a command that
// reads the configuration tells from the file as it stands (no open, which
// would drop a lock of its own process on it) whether one ran meanwhile. A
// file the program does not own tells nothing. Past a bound the file grows
// no more and its change time alone tells.
constexpr off_t kStepsCountBytes = 1 << 20;

void countTheSteps(int fd)
{
    struct stat st;
    if (hostIo().fstat(fd, &st) != 0)
        return;
    char buffer[4096];
    if (st.st_size < kStepsCountBytes)
        while (hostIo().read(fd, buffer, sizeof buffer) > 0) {
        }
    if (hostIo().write(fd, "\n", 1) != 1)
        FsaDebugPrintf("FsaStepsLock: the steps are not counted, errno %d\n", errno);
}

// Takes this process's turn at the steps before `deadline` (not waiting at
// all for Wait::NotAtAll): false when another thread of this process holds
// the steps, or waits for them still after its caller gave up. A wait that
// ends so throws 548.
bool takeTheTurn(FSAAPI_CONTEXT* ctx, FsaStepsLock::Wait wait, const StepsDeadline& deadline)
{
    while (!stepsOfThisProcess().tryTake()) {
        if (wait == FsaStepsLock::Wait::NotAtAll)
            return false;
        if (!deadline.pollOnce()) {
            // The turn stays with a wait this process gave up for as long as
            // its call blocks: the holder it waits for holds the steps.
            refusedFor = holderOfTheSteps(ctx, givenUpWait().holder(ctx, stepsLockPath(ctx)));
            FsaDebugPrintf("FsaStepsLock: held by %s of process %ld in this process; the request is refused\n",
                           refusedFor.request.c_str(), refusedFor.pid);
            throw static_cast<FSA_STATUS>(FSA_STS_LOCKED_BY_ANOTHER_PROCESS);
        }
    }
    stepsHeldByThisThread = true;
    return true;
}

// What one attempt at the kernel's lock on the steps lock file came to.
struct Locked {
    int fd = -1;                            // the file locked, -1 for none
    FSA_STATUS refusal = FSA_STS_SUCCESS;   // why none, when none
    bool heldByAnother = false;
    bool handedOver = false;                // see lockWithin
};

// Opens a steps lock file at `path` as the program's own, made where none
// stands, before `deadline`: -1 with errno when it cannot be had, and then
// with `holder` the process that holds a lock on what stands there, when
// that is to be waited for as a holder of the steps.
using OpenStepsLock = int (*)(const std::string& path, const StepsDeadline& deadline, long& holder);

int openOwnStepsLock(const std::string& path, const StepsDeadline&, long& holder)
{
    holder = 0;
    return openStepsLockFile(path);
}

// Takes the kernel's lock on the steps lock file at `path`, opened by `open`,
// waiting until `deadline` for Wait::UntilFree; a lock taken on a file no
// longer at the path (one put in its place meanwhile is the one the others
// lock) is taken again on the file there. A wait refused names the holder of
// the steps as `holderOf` finds it.
Locked lockTheFile(FSAAPI_CONTEXT* ctx, const std::string& path, OpenStepsLock open, HolderOf holderOf,
                   FsaStepsLock::Wait wait, const StepsDeadline& deadline)
{
    const bool waits = wait == FsaStepsLock::Wait::UntilFree;
    Locked locked;
    for (unsigned attempt = 0; attempt <= 8;) {
        long holder = 0;
        const int fd = open(path, deadline, holder);
        if (fd < 0 && holder != 0 && waits && deadline.pollOnce())
            continue;
        if (fd < 0 && holder == 0) {
            FsaDebugPrintf("FsaStepsLock: %s cannot be opened as the program's own, errno %d\n", path.c_str(), errno);
            locked.refusal = FSA_STS_UX_LOCK_CREATE_FAILED;
            return locked;
        }
        const int taken = fd < 0 ? -1
                          : waits ? lockWithin(StepsLockWaited{ctx, fd, path, holderOf}, deadline, holder,
                                               locked.handedOver)
                                  : faux_LockWholeFile(fd, F_SETLK, F_WRLCK);
        if (taken == 0 && stillAt(fd, path)) {
            locked.fd = fd;
            return locked;
        }
        if (taken == 0) {
            hostIo().close(fd);
            ++attempt;
            continue;
        }
        locked.heldByAnother = fd < 0 || errno == EAGAIN || errno == EACCES;
        if (locked.heldByAnother) {
            if (waits) {
                refusedFor = holderOfTheSteps(ctx, holder);
                FsaDebugPrintf("FsaStepsLock: %s held by %s of process %ld for the whole wait\n", path.c_str(),
                               refusedFor.request.c_str(), refusedFor.pid);
            }
            locked.refusal = FSA_STS_LOCKED_BY_ANOTHER_PROCESS;
        } else {
            FsaDebugPrintf("FsaStepsLock: %s cannot be locked, errno %d\n", path.c_str(), errno);
            locked.refusal = FSA_STS_UX_LOCK_FCNTL_FAILED;
        }
        if (fd >= 0 && !locked.handedOver)
            hostIo().close(fd);
        return locked;
    }
    FsaDebugPrintf("FsaStepsLock: %s was replaced at each of its locks\n", path.c_str());
    locked.refusal = FSA_STS_UX_LOCK_FCNTL_FAILED;
    return locked;
}

// The previous release's steps lock, "/var/lock/.<adapter>stepslock". It
// stays while a previous release may still run beside this one (a broker
// keeps the provider it loaded when the package is upgraded): that release
// knows no other lock, and both write the record at the same path. This
// release holds it as well as its own whenever it holds the steps, so that
// neither takes a request of the other that still runs for a dead one's, nor
// changes what it left half-way, and counts its holds in it as that release
// does. It is made, judged and taken away as that release does, so that that
// release takes the file this one holds for its own: a regular file of the
// user the program runs as, under one name, that no one else may open;
// anything else there (a link, a directory, another's file) goes for one of
// the program's own, except a file of the program's user that a process
// holds a lock on, which is waited for as held. It is taken after the own
// lock, never before: two processes of this release meet at the own one
// first, and a process of the previous release holds no other, so no two
// processes wait for each other.
class FormerStepsLock {
public:
    static std::string pathOf(const FSAAPI_CONTEXT* ctx) { return formerStepsLockPath(ctx); }

    static bool programsOwn(const struct stat& st) { return faux_IsProgramsOwnFile(st, kNoOneElseOpens); }
    static bool programsOwn(const struct stat& st, uid_t user)
    {
        return faux_IsProgramsOwnFile(st, kNoOneElseOpens, user);
    }

    // Takes it within `deadline` (not waiting at all for Wait::NotAtAll), as
    // the own one is taken.
    static Locked take(FSAAPI_CONTEXT* ctx, FsaStepsLock::Wait wait, const StepsDeadline& deadline)
    {
        return lockTheFile(ctx, pathOf(ctx), open, holderOfFormerLock, wait, deadline);
    }

private:
    // Opens the lock at `path` as that release does, made where none
    // stands, what another put there swapped out for a fresh one, again and
    // again within `deadline`: another user who plants anew each time keeps
    // no request from the steps. -1 with errno when it cannot be had (what
    // stood there last then noted, faux_PlantKept, when that is why); with
    // `holder` the process that holds a lock on a file of the program's user
    // there that is no lock of its own now (a second name another gave it),
    // which is never taken away.
    static int open(const std::string& path, const StepsDeadline& deadline, long& holder)
    {
        holder = 0;
        struct stat planted = {};
        bool stood = false;
        for (unsigned round = 0;; ++round) {
            // Each round ends with the file had, or lost: what stood at the
            // path changed between its look and its act (another process
            // of the program made or took it, or another user swapped their
            // plant), or could not be swapped out. The first rounds lost
            // are met again at once; past them, a poll is waited between
            // two rounds, so that the wait ends at its bound.
            if (round >= kRoundsAtOnce && !deadline.pollOnce()) {
                FsaDebugPrintf("FsaStepsLock: %s: what another puts there (mode 0%o, owner %u) stood again each "
                               "time it was taken away, for the whole wait\n",
                               path.c_str(), static_cast<unsigned>(planted.st_mode),
                               static_cast<unsigned>(planted.st_uid));
                if (stood)
                    faux_NotePlantKept(planted);
                errno = EAGAIN;
                return -1;
            }
            int fd = hostIo().open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st;
                if (hostIo().fstat(fd, &st) == 0 && programsOwn(st))
                    return fd;
                hostIo().close(fd);
            } else if (errno == ENOENT) {
                fd = make(path);
                if (fd >= 0 || errno != EEXIST)
                    return fd;
                continue;
            } else if (errno != ELOOP && errno != EISDIR && errno != EACCES && errno != EPERM && !noFileAt(path)) {
                return -1;
            }
            struct stat st;
            if (hostIo().lstat(path.c_str(), &st) != 0)
                continue;
            if (programsOwn(st)) {
                errno = EACCES;
                return -1;
            }
            holder = holderOfFileAt(path);
            if (holder != 0) {
                errno = EAGAIN;
                return -1;
            }
            planted = st;
            stood = true;
            fd = replace(path, st, holder);
            if (fd >= 0)
                return fd;
            if (holder != 0 || errno != EEXIST)
                return -1;
        }
    }

    // Makes the lock at `path` as that release does, where nothing stands:
    // -1 with errno when it cannot, EEXIST when something stands there now
    // (the round is lost). No link is followed to make it. What was made is
    // judged as a file found there would be: one that another gave a second
    // name before it was judged is no lock of the program's own, and the
    // next round swaps it out, the other name left theirs.
    static int make(const std::string& path)
    {
        const int fd = hostIo().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct stat st;
        if (hostIo().fstat(fd, &st) == 0 && programsOwn(st))
            return fd;
        hostIo().close(fd);
        errno = EEXIST;
        return -1;
    }

    // Makes a fresh lock beside `path`, under a name of this process's
    // alone: drawn at random, so that no other user can have taken it
    // first (a name anyone could foresee, another user plants before every
    // round). `name` is where it stands.
    static int makeBeside(const std::string& path, std::string& name)
    {
        for (unsigned attempt = 0; attempt < 16; ++attempt) {
            name = path + ".fresh." + randomDigits();
            const int fd = make(name);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    static std::string randomDigits()
    {
        static std::mutex guard;
        static std::random_device source;
        static const char kDigits[] = "0123456789abcdef";
        std::string digits;
        std::lock_guard<std::mutex> held(guard);
        for (int i = 0; i < 4; ++i) {
            const uint32_t word = source();
            for (int j = 0; j < 8; ++j)
                digits += kDigits[(word >> (4 * j)) & 0xF];
        }
        return digits;
    }

    // Puts a fresh lock in the place of what stands at `path`, judged no
    // lock of the program's own and held by no process (`judged`): the two
    // names are swapped in one step, and what came out is judged again, as
    // the object that it is, before anything goes. Between the look and the
    // swap, another process of either release may have taken the plant
    // away and made and locked its own lock file there: what came out is
    // then that lock, and it goes back by a second swap; the fresh file is
    // held before it ever stands at the path, so that no process takes it
    // for free meanwhile. Nothing is removed or renamed over: a rename over
    // the path would take a live holder's name. The file held at the path
    // on success; -1 with errno otherwise: with `holder` the holder of the
    // lock that came out and went back, EEXIST when the round is lost
    // (nothing stood at the path any more, or an unheld lock of the
    // program's own came out and went back), EACCES when what stands there
    // may not be moved by this user (another's, in a sticky directory).
    // Where the file system cannot swap two names, nothing is replaced and
    // the round is lost: what stands there stays for the whole wait.
    static int replace(const std::string& path, const struct stat& judged, long& holder)
    {
        holder = 0;
        std::string fresh;
        const int fd = makeBeside(path, fresh);
        if (fd < 0)
            return -1;
        const auto dropFresh = [&fresh, fd] {
            // Only the file this process made: what a swap left at its
            // name is another's.
            if (stillAt(fd, fresh))
                hostIo().unlink(fresh.c_str());
            hostIo().close(fd);
        };
        if (faux_LockWholeFile(fd, F_SETLK, F_WRLCK) != 0) {
            dropFresh();
            errno = EEXIST;
            return -1;
        }
        if (hostIo().exchange(fresh.c_str(), path.c_str()) != 0) {
            const int error = errno;
            dropFresh();
            if (error == ENOENT || error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EXDEV) {
                if (error != ENOENT)
                    FsaDebugPrintf("FsaStepsLock: %s cannot be swapped out on its file system (errno %d); "
                                   "nothing there is replaced\n",
                                   path.c_str(), error);
                errno = EEXIST;
            } else {
                FsaDebugPrintf("FsaStepsLock: %s cannot be swapped out, errno %d\n", path.c_str(), error);
                errno = EACCES;
            }
            return -1;
        }
        // What stood at the path the moment of the swap stands at `fresh`.
        struct stat out;
        if (hostIo().lstat(fresh.c_str(), &out) != 0)
            return fd;  // its owner took it away meanwhile: nothing to judge
        // The same object, not only the same number: a file system gives a
        // number freed by a take-away to the next file made, the lock file
        // another process made in the plant's place among them (its change
        // time tells nothing: the swap itself changes it).
        const bool judgedOne = out.st_dev == judged.st_dev && out.st_ino == judged.st_ino &&
                               out.st_mode == judged.st_mode && out.st_uid == judged.st_uid &&
                               out.st_nlink == judged.st_nlink;
        // What goes back: a file of the program's user that a process holds
        // a lock on, and, where it is not the one judged, a lock file of
        // the program's own, which the process that made it may lock any
        // moment now.
        bool back = false;
        if (S_ISREG(out.st_mode) && out.st_uid == ::geteuid()) {
            holder = holderOfFileAt(fresh);
            back = holder != 0 || (!judgedOne && faux_IsProgramsOwnLock(out, kNoOneElseOpens));
        }
        if (!back) {
            // A plant: it goes from its new name, a directory only when
            // empty (what a full one holds is not the program's to remove;
            // it stays its owner's, at a name its owner may remove it from).
            const int gone = S_ISDIR(out.st_mode) ? hostIo().rmdir(fresh.c_str()) : hostIo().unlink(fresh.c_str());
            if (gone != 0)
                FsaDebugPrintf("FsaStepsLock: what stood at %s is kept at %s, errno %d\n", path.c_str(),
                               fresh.c_str(), errno);
            return fd;
        }
        // A lock of another process: it goes back to its name, and the
        // fresh file, which no one could take while it stood there, goes.
        if (hostIo().exchange(fresh.c_str(), path.c_str()) != 0 && hostIo().rename(fresh.c_str(), path.c_str()) != 0)
            FsaDebugPrintf("FsaStepsLock: the lock swapped out of %s cannot go back from %s, errno %d\n",
                           path.c_str(), fresh.c_str(), errno);
        dropFresh();
        errno = holder != 0 ? EAGAIN : EEXIST;
        return -1;
    }

    // Rounds of the open met at once, as the previous release meets them.
    static constexpr unsigned kRoundsAtOnce = 4;

    // Whether what stands at `path` is no file at all (a socket, which no
    // open reaches): that release refused every request beside one, this one
    // takes it away as it takes away a link. errno is kept.
    static bool noFileAt(const std::string& path)
    {
        const int error = errno;
        struct stat st;
        const bool none = hostIo().lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        errno = error;
        return none;
    }
};

// The effective user, asked of the kernel at most once a look, and only
// where a file stands to be judged: a look runs before every container
// request, and the user may change between two of them.
class UserOfALook {
public:
    uid_t operator()()
    {
        if (!known_) {
            user_ = ::geteuid();
            known_ = true;
        }
        return user_;
    }

private:
    uid_t user_ = 0;
    bool known_ = false;
};

// What a steps lock file at `path` tells of the holds counted in it, as
// `own` judges a lock file of the program's own.
FsaStepsFileGeneration generationOf(const std::string& path, bool (*own)(const struct stat&, uid_t),
                                    UserOfALook& user)
{
    FsaStepsFileGeneration now;
    struct stat st;
    if (path.empty() || hostIo().lstat(path.c_str(), &st) != 0)
        return now;
    now.known = own(st, user());
    if (!now.known)
        return now;
    now.inode = static_cast<uint64_t>(st.st_ino);
    now.bytes = static_cast<uint64_t>(st.st_size);
    now.changedNs = static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec);
    return now;
}

bool ranBetween(const FsaStepsFileGeneration& before, const FsaStepsFileGeneration& after)
{
    // What is not the program's own tells nothing either way.
    if (!before.known || !after.known)
        return before.known != after.known;
    return before.inode != after.inode || before.bytes != after.bytes || before.changedNs != after.changedNs;
}

bool ownStepsLock(const struct stat& st, uid_t user) { return faux_IsProgramsOwnLock(st, kNoOneElseOpens, user); }

}  // namespace

FsaStepsGeneration FsaStepsGenerationNow(FSAAPI_CONTEXT* ctx)
{
    FsaStepsGeneration now;
    if (ctx == nullptr || ctx->remoteAdapter != 0)
        return now;
    // Every hold of this release is counted in both files, one of the
    // previous release in its own, the former: where the former is the
    // program's own it tells every hold alone, and the own file is looked at
    // only where the former tells nothing.
    UserOfALook user;
    now.former = generationOf(FormerStepsLock::pathOf(ctx), FormerStepsLock::programsOwn, user);
    if (!now.former.known)
        now.own = generationOf(stepsLockPath(ctx), ownStepsLock, user);
    return now;
}

bool FsaStepsRanBetween(const FsaStepsGeneration& before, const FsaStepsGeneration& after)
{
    return ranBetween(before.own, after.own) || ranBetween(before.former, after.former);
}

extern "C" int FsaStepsRefusalHolder(char* request, uint32_t size, int32_t* pid)
{
    if (request != nullptr && size != 0)
        std::snprintf(request, size, "%s", refusedFor.request.c_str());
    if (pid != nullptr)
        *pid = static_cast<int32_t>(refusedFor.pid);
    return refusedFor.pid != 0 || !refusedFor.request.empty() ? 1 : 0;
}

extern "C" int FsaLockRefusalReason(int32_t* pid)
{
    uid_t owner = 0;
    const FauxPlantKind planted = faux_PlantKept(owner);
    if (planted != FauxPlantKind::None) {
        if (pid != nullptr)
            *pid = static_cast<int32_t>(owner);
        switch (planted) {
        case FauxPlantKind::File: return 3;
        case FauxPlantKind::Directory: return 4;
        case FauxPlantKind::Link: return 5;
        default: return 6;
        }
    }
    const long holder = faux_LockPathTurnHolder();
    if (pid != nullptr)
        *pid = static_cast<int32_t>(holder);
    if (holder != 0)
        return 2;
    return faux_PrivateDirectoryRefused() ? 1 : 0;
}

FsaStepsLock::FsaStepsLock(FSAAPI_CONTEXT* ctx, Wait wait, Use use)
{
    const std::string path = stepsLockPath(ctx);
    if (path.empty() || stepsHeldByThisThread)
        return;
    refusedFor = StepsHolder();
    faux_ForgetPlantKept();
    const StepsDeadline deadline;
    heldByAnother_ = !takeTheTurn(ctx, wait, deadline);
    if (heldByAnother_) {
        refusal_ = FSA_STS_LOCKED_BY_ANOTHER_PROCESS;
        return;
    }
    threadHeld_ = true;
    Locked locked = lockTheFile(ctx, path, openOwnStepsLock, holderOfOwnLock, wait, deadline);
    if (locked.fd >= 0) {
        // Never the one without the other: the own one goes again when the
        // previous release's cannot be had, and the refusal is that one's.
        const Locked former = FormerStepsLock::take(ctx, wait, deadline);
        if (former.fd < 0)
            hostIo().close(locked.fd);
        else
            formerFd_ = former.fd;
        locked = former.fd < 0 ? former : locked;
    }
    if (locked.fd < 0) {
        heldByAnother_ = locked.heldByAnother;
        refusal_ = locked.refusal;
        stepsHeldByThisThread = false;
        // A wait given up leaves the turn with the thread that still waits.
        if (!locked.handedOver)
            stepsOfThisProcess().giveBack();
        threadHeld_ = false;
        // A request of several steps that holds no lock would meet a mend
        // of another process half-way: it takes no step.
        if (wait == Wait::UntilFree)
            throw locked.refusal;
        return;
    }
    fd_ = locked.fd;
    if (use == Use::Changes)
        countsItsHold();
    // Every request that writes a record holds this lock until it removes
    // the record: one found now is a dead holder's.
    const std::string record = FsaRecordPath(ctx);
    if (wait == Wait::UntilFree && ctx->remoteAdapter == 0 && !record.empty() &&
        FsaRecordAt(record) == FsaRecordFound::Own) {
        countsItsHold();
        FsaMendUnderTheSteps(ctx, record);
    }
}

void FsaStepsLock::countsItsHold()
{
    if (fd_ < 0 || counts_)
        return;
    counts_ = true;
    countTheSteps(fd_);
    countTheSteps(formerFd_);
}

FsaStepsLock::~FsaStepsLock()
{
    // Closing the file gives the kernel's lock up.
    if (fd_ >= 0) {
        if (counts_) {
            countTheSteps(formerFd_);
            countTheSteps(fd_);
        }
        hostIo().close(formerFd_);
        hostIo().close(fd_);
    }
    if (threadHeld_) {
        stepsHeldByThisThread = false;
        stepsOfThisProcess().giveBack();
    }
}

bool FsaAwaitStepsOfOthers(FSAAPI_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->remoteAdapter != 0 || stepsHeldByThisThread)
        return false;
    // One that runs now holds the steps. Steps that cannot be had at all
    // tell nothing of one that runs: the change is refused with their
    // reason, as a request of several steps would be.
    bool runs = false;
    {
        const FsaStepsLock now(ctx, FsaStepsLock::Wait::NotAtAll, FsaStepsLock::Use::Looks);
        runs = now.heldByAnother();
        if (now.refusal() != FSA_STS_SUCCESS && !runs) {
            FsaDebugPrintf("FsaAwaitStepsOfOthers: the steps cannot be had, status %u; the change is refused\n",
                           now.refusal());
            throw now.refusal();
        }
    }
    // Its end, or the mend of what it left if it died, comes first; a wait
    // that ends any other way (the request ran on for the whole wait, the
    // lock file can no longer be had, or locked) refuses the change.
    if (runs)
        const FsaStepsLock after(ctx, FsaStepsLock::Wait::UntilFree, FsaStepsLock::Use::Looks);
    return runs;
}

extern "C" FSA_STATUS FsaAwaitRequestsOfSteps(void* handle, int* waited)
{
    FSAAPI_CONTEXT* ctx = handle != nullptr ? UtilGetContextFromHandle(handle) : nullptr;
    if (ctx == nullptr || waited == nullptr)
        return FSA_STS_BAD_PARAMETER;
    *waited = 0;
    // What was read while one ran may be its half-way state.
    try {
        *waited = FsaAwaitStepsOfOthers(ctx) ? 1 : 0;
    } catch (FSA_STATUS status) {
        return status;
    }
    // One that started and ended between the first request of the read and
    // its last container request left no lock to wait for, only its count:
    // what was read mixes what stood before it with what it left. One that
    // ran after them left a whole view, which the change's own checks judge.
    if (*waited == 0 && ctx->remoteAdapter == 0 && FsaStepsRanBetween(ctx->stepsAtOpen, ctx->stepsBeforeLastRequest))
        *waited = 1;
    return FSA_STS_SUCCESS;
}
