// The steps beside a process of the previous release, which knows only its
// own steps lock in /var/lock: a request of that release holds the steps of
// this one, and this one's hold is that release's lock held; a hold of
// either counts in what a read compares; and the steps are never held by
// half, the own lock without the previous release's.
#include "Command/Vyn/ForwardingHostIo.h"
#include "Command/Vyn/common/fa_stepslock.h"
#include "OpenSessionTest.h"
#include "support/PreviousStepsLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace previous = vyntest::previous;

constexpr char kFormer[] = "/var/lock/.ulb0stepslock";
constexpr char kOwn[] = "/var/lib/vynconf/ulb0.stepslock";

class FormerStepsLockTest : public vyntest::OpenSessionTest {
protected:
    void* begin()
    {
        void* h = start("[adapter0]\nbus0 = sas 16\ndrive0 = 0:0 sas 146G\n");
        if (h != nullptr)
            sim().setSleepScale(0);
        return h;
    }
    // Whether a process of its own finds the lock file at `path` free to
    // take (the kernel's lock alone, as any release takes it).
    static bool freeToAnother(const std::string& path)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ::_exit(fd >= 0 && previous::tryLock(fd) == 0 ? 0 : 1);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// A request of the previous release holds its lock: no mend and no change
// of this release takes the steps beside it; a change's wait is refused at
// its bound with 548, naming that request's process. Once it ends, a
// request of this release takes the steps, and the previous release's try
// of its lock finds its file its own and held by this process.
TEST_F(FormerStepsLockTest, ARequestOfEitherReleaseHoldsTheStepsOfTheOther)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    previous::Holder request(hostFile(kFormer));
    ASSERT_TRUE(request.started());
    {
        const FsaStepsLock mend(context(h), FsaStepsLock::Wait::NotAtAll, FsaStepsLock::Use::Looks);
        EXPECT_FALSE(mend.held());
        EXPECT_TRUE(mend.heldByAnother());
    }
    try {
        FsaAwaitStepsOfOthers(context(h));
        ADD_FAILURE() << "the change went on beside the request";
    } catch (FSA_STATUS status) {
        EXPECT_EQ(status, FSA_STS_LOCKED_BY_ANOTHER_PROCESS);
    }
    int32_t pid = 0;
    char kind[16] = {};
    EXPECT_EQ(FsaStepsRefusalHolder(kind, sizeof kind, &pid), 1);
    EXPECT_EQ(pid, request.pid());
    // Nothing of this release is held meanwhile.
    EXPECT_TRUE(freeToAnother(hostFile(kOwn)));
    ASSERT_TRUE(request.release());

    // The wait given up still stands in its thread, which gives the steps
    // back once the kernel answers it: a wait of the real clock outlasts it.
    sim().setSleepScale(100);
    const FsaStepsLock steps(context(h), FsaStepsLock::Wait::UntilFree);
    ASSERT_TRUE(steps.held());
    struct stat made;
    ASSERT_EQ(::lstat(hostFile(kFormer).c_str(), &made), 0);
    EXPECT_TRUE(previous::isOwnLock(made));
    EXPECT_EQ(previous::triedBesideAHolder(hostFile(kFormer), ::getpid()), 0);
}

// A request of the previous release that began and ended between two looks
// at the steps, as within a read of the configuration, counted in its own
// file as that release counts it: the looks tell that one ran.
TEST_F(FormerStepsLockTest, ARequestOfThePreviousReleaseBetweenTwoLooksIsSeen)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    for (const bool fileBefore : {false, true}) {
        SCOPED_TRACE(fileBefore ? "its file stood before" : "its file made by it");
        if (fileBefore) {
            previous::Holder earlier(hostFile(kFormer));
            ASSERT_TRUE(earlier.started());
            ASSERT_TRUE(earlier.release());
        }
        const FsaStepsGeneration before = FsaStepsGenerationNow(context(h));
        EXPECT_FALSE(FsaStepsRanBetween(before, FsaStepsGenerationNow(context(h))));
        previous::Holder request(hostFile(kFormer));
        ASSERT_TRUE(request.started());
        ASSERT_TRUE(request.release());
        EXPECT_TRUE(FsaStepsRanBetween(before, FsaStepsGenerationNow(context(h))));
        ::unlink(hostFile(kFormer).c_str());
    }
}

// A request of this release between two looks is seen whatever stands at
// the previous release's path at the looks: its lock file of the program's
// own, which every hold of either release lengthens, or something that is
// none (a link planted again after the hold took the one before away), where
// the own lock file tells. With no hold between, two looks agree.
TEST_F(FormerStepsLockTest, ARequestOfThisReleaseBetweenTwoLooksIsSeen)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    const std::string former = hostFile(kFormer);
    const auto plant = [&former, this] {
        ::unlink(former.c_str());
        ASSERT_EQ(::symlink(hostFile("/named").c_str(), former.c_str()), 0);
    };
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "a link at the previous release's path" : "its lock file there");
        {
            const FsaStepsLock earlier(context(h), FsaStepsLock::Wait::UntilFree);
            ASSERT_TRUE(earlier.held());
        }
        if (planted)
            plant();
        const FsaStepsGeneration before = FsaStepsGenerationNow(context(h));
        EXPECT_FALSE(FsaStepsRanBetween(before, FsaStepsGenerationNow(context(h))));
        {
            const FsaStepsLock request(context(h), FsaStepsLock::Wait::UntilFree);
            ASSERT_TRUE(request.held());
        }
        if (planted)
            plant();
        EXPECT_TRUE(FsaStepsRanBetween(before, FsaStepsGenerationNow(context(h))));
    }
}

// A host on which the previous release's lock file cannot be had, the
// reason `error`.
class FormerLockRefused : public ForwardingHostIo {
public:
    FormerLockRefused(HostIo& below, int error) : ForwardingHostIo(below), error_(error) {}
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        if (std::strcmp(path, kFormer) == 0) {
            errno = error_;
            return -1;
        }
        return below_.open(path, flags, mode);
    }

private:
    int error_;
};

// Where the previous release's lock cannot be had once the own one is
// taken, a request is refused with that reason before its first step, and
// the own lock goes again: no other process finds the steps held.
TEST_F(FormerStepsLockTest, TheStepsAreNeverHeldByHalf)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    for (const int error : {EIO, EMFILE}) {
        SCOPED_TRACE(std::strerror(error));
        FormerLockRefused refusing(hostIo(), error);
        ScopedHostIo scope(refusing);
        try {
            const FsaStepsLock steps(context(h), FsaStepsLock::Wait::UntilFree);
            ADD_FAILURE() << "the request went on with the own lock alone";
        } catch (FSA_STATUS status) {
            EXPECT_EQ(status, FSA_STS_UX_LOCK_CREATE_FAILED);
        }
        const FsaStepsLock mend(context(h), FsaStepsLock::Wait::NotAtAll, FsaStepsLock::Use::Looks);
        EXPECT_FALSE(mend.held());
        EXPECT_TRUE(freeToAnother(hostFile(kOwn)));
    }
    const FsaStepsLock steps(context(h), FsaStepsLock::Wait::UntilFree);
    EXPECT_TRUE(steps.held());
}

// A second name given to the previous release's lock that a request of it
// holds makes it no lock that release takes for its own, but it is held: it
// is waited for and refused with its holder, never taken away under it.
// Once free, it goes for a file of the program's own.
TEST_F(FormerStepsLockTest, AHeldLockThatIsNoLongerItsOwnIsNotTakenAway)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    previous::Holder request(hostFile(kFormer));
    ASSERT_TRUE(request.started());
    struct stat held;
    ASSERT_EQ(::lstat(hostFile(kFormer).c_str(), &held), 0);
    ASSERT_EQ(::link(hostFile(kFormer).c_str(), hostFile("/var/lock/theirs").c_str()), 0);
    try {
        const FsaStepsLock steps(context(h), FsaStepsLock::Wait::UntilFree);
        ADD_FAILURE() << "the request went on beside the held lock";
    } catch (FSA_STATUS status) {
        EXPECT_EQ(status, FSA_STS_LOCKED_BY_ANOTHER_PROCESS);
    }
    int32_t pid = 0;
    EXPECT_EQ(FsaStepsRefusalHolder(nullptr, 0, &pid), 1);
    EXPECT_EQ(pid, request.pid());
    struct stat after;
    ASSERT_EQ(::lstat(hostFile(kFormer).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, held.st_ino);
    ASSERT_TRUE(request.release());

    const FsaStepsLock steps(context(h), FsaStepsLock::Wait::UntilFree);
    ASSERT_TRUE(steps.held());
    ASSERT_EQ(::lstat(hostFile(kFormer).c_str(), &after), 0);
    EXPECT_TRUE(previous::isOwnLock(after));
    EXPECT_EQ(previous::triedBesideAHolder(hostFile(kFormer), ::getpid()), 0);
}

// A process of the previous release that takes its steps lock at orders of
// the test: 'o' opens it as that release does (what another put at the path
// taken away, its own file made), 'l' tries its lock; each answers 'y' or
// 'n'. It ends, giving up what it held, when the test lets it go.
class PreviousProcess {
public:
    explicit PreviousProcess(const std::string& path)
    {
        int orders[2];
        int answers[2];
        if (::pipe(orders) != 0 || ::pipe(answers) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(orders[1]);
            ::close(answers[0]);
            int fd = -1;
            for (char order; ::read(orders[0], &order, 1) == 1;) {
                bool done = false;
                if (order == 'o') {
                    fd = previous::openStepsLock(path);
                    done = fd >= 0;
                } else if (order == 'l') {
                    done = fd >= 0 && previous::tryLock(fd) == 0;
                }
                const char said = done ? 'y' : 'n';
                if (::write(answers[1], &said, 1) != 1)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(orders[0]);
        ::close(answers[1]);
        orders_ = orders[1];
        answers_ = answers[0];
    }
    ~PreviousProcess() { end(); }
    PreviousProcess(const PreviousProcess&) = delete;
    PreviousProcess& operator=(const PreviousProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool did(char order)
    {
        char said = 'n';
        return ::write(orders_, &order, 1) == 1 && ::read(answers_, &said, 1) == 1 && said == 'y';
    }
    // Ends it: what it held goes.
    void end()
    {
        if (pid_ <= 0)
            return;
        ::close(orders_);
        ::close(answers_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    int orders_ = -1;
    int answers_ = -1;
};

// A host on which something runs right before the first swap at the
// previous release's steps lock (after the program judged what stood there
// a plant, and made and locked the file it swaps in) and right after it,
// and at each sleep of the wait that follows.
class SeamAtTheSwap : public ForwardingHostIo {
public:
    SeamAtTheSwap(HostIo& below, std::function<void()> before, std::function<void()> after,
                  std::function<void()> atSleep)
        : ForwardingHostIo(below), before_(std::move(before)), after_(std::move(after)), atSleep_(std::move(atSleep))
    {
    }
    int exchange(const char* a, const char* b) override
    {
        const bool seam = swaps_++ == 0 && std::strcmp(b, kFormer) == 0;
        if (seam && before_)
            before_();
        const int swapped = below_.exchange(a, b);
        if (seam && after_)
            after_();
        return swapped;
    }
    void sleepMs(unsigned ms) override
    {
        if (atSleep_)
            atSleep_();
        below_.sleepMs(ms);
    }
    unsigned swaps() const { return swaps_; }

private:
    std::function<void()> before_;
    std::function<void()> after_;
    std::function<void()> atSleep_;
    unsigned swaps_ = 0;
};

// What the process of the previous release does between the program's
// judgement of a link at its lock's path and the swap that puts the fresh
// file there: it took the link away and made its own lock file, and locked
// it before the swap, or right after it, or not yet; or it holds it and ends
// while the change waits. Whatever came out of the swap goes back: the file
// at the path stays that process's, the steps are never held by both, and
// the change waits for it or is refused naming it truly.
struct SeamCase {
    const char* name;
    bool lockedBefore;  // else made only
    bool lockedAfter;
    bool endsAtTheWait;
};

TEST_F(FormerStepsLockTest, WhatAnotherProcessTookBetweenTheJudgementAndTheSwapStaysIts)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    const std::string former = hostFile(kFormer);
    const SeamCase cases[] = {
        {"locked before the swap", true, false, false},
        {"locked right after the swap", false, true, false},
        {"made, not yet locked", false, false, false},
        {"locked before the swap, ended during the wait", true, false, true},
    };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(former.c_str());
        ASSERT_EQ(::symlink(hostFile("/named").c_str(), former.c_str()), 0);
        PreviousProcess other(former);
        struct stat its = {};
        bool held = false;
        SeamAtTheSwap seam(
            hostIo(),
            [&] {
                ASSERT_TRUE(other.did('o'));
                ASSERT_EQ(::lstat(former.c_str(), &its), 0);
                if (c.lockedBefore) {
                    ASSERT_TRUE(held = other.did('l'));
                }
            },
            [&] {
                if (c.lockedAfter) {
                    ASSERT_TRUE(held = other.did('l'));
                }
            },
            [&] {
                if (c.endsAtTheWait && held) {
                    other.end();
                    held = false;
                }
            });
        bool ours = false;
        {
            ScopedHostIo scope(seam);
            try {
                const FsaStepsLock steps(context(h), FsaStepsLock::Wait::UntilFree);
                ours = steps.held();
                // Never both: the other process cannot take its lock now.
                if (other.pid() > 0) {
                    EXPECT_FALSE(other.did('l'));
                }
                EXPECT_EQ(previous::triedBesideAHolder(former, ::getpid()), 0);
            } catch (FSA_STATUS status) {
                EXPECT_EQ(status, FSA_STS_LOCKED_BY_ANOTHER_PROCESS);
                int32_t pid = 0;
                EXPECT_EQ(FsaStepsRefusalHolder(nullptr, 0, &pid), 1);
                EXPECT_EQ(pid, other.pid());
                EXPECT_EQ(previous::triedBesideAHolder(former, other.pid()), 0);
            }
        }
        EXPECT_EQ(seam.swaps(), 2u) << "what came out went back by a second swap";
        EXPECT_EQ(ours, !held) << "refused only beside the holder, taken only without it";
        // The file at the path is the one that process made, never replaced.
        struct stat now;
        ASSERT_EQ(::lstat(former.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, its.st_ino);
        EXPECT_TRUE(previous::isOwnLock(now));
        for (const auto& e : std::filesystem::directory_iterator(hostFile("/var/lock")))
            EXPECT_EQ(e.path().filename().string().find(".fresh."), std::string::npos) << e.path();
        other.end();
        // A wait given up gives the steps back once the kernel answers it.
        for (;;) {
            const FsaStepsLock look(context(h), FsaStepsLock::Wait::NotAtAll, FsaStepsLock::Use::Looks);
            if (look.held())
                break;
            ::usleep(1000);
        }
    }
}

// A host on which another user's loop puts a directory back at the
// previous release's path as soon as each of the first `wins` take-aways
// has removed one of theirs (from the path, or from wherever a swap put
// it), and plants one whenever the program sleeps with nothing there: a
// loop faster than every round of the open, and than any pause.
class PlantsWithinEachPause : public ForwardingHostIo {
public:
    PlantsWithinEachPause(HostIo& below, unsigned wins) : ForwardingHostIo(below), wins_(wins) {}
    int rmdir(const char* path) override
    {
        const int removed = below_.rmdir(path);
        if (removed == 0 && std::strncmp(path, kFormer, std::strlen(kFormer)) == 0 && takenAway_++ < wins_)
            below_.mkdir(kFormer, 0755);
        return removed;
    }
    void sleepMs(unsigned ms) override
    {
        below_.mkdir(kFormer, 0755);
        below_.sleepMs(ms);
    }
    unsigned takenAway() const { return takenAway_; }

private:
    unsigned wins_;
    unsigned takenAway_ = 0;
};

// Such a loop keeps no hold from the steps: its plant is swapped out for
// the fresh file in one step, so that the path is never free for it to
// plant again; the one plant taken away is all it loses.
TEST_F(FormerStepsLockTest, ALoopThatPlantsWithinEveryPauseKeepsNoHoldFromTheSteps)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    ::unlink(hostFile(kFormer).c_str());
    ASSERT_EQ(::mkdir(hostFile(kFormer).c_str(), 0755), 0);
    constexpr unsigned kWins = 8;
    PlantsWithinEachPause planting(hostIo(), kWins);
    ScopedHostIo scope(planting);
    try {
        const FsaStepsLock steps(context(h), FsaStepsLock::Wait::UntilFree);
        EXPECT_TRUE(steps.held());
    } catch (FSA_STATUS status) {
        ADD_FAILURE() << "refused with status " << status << " after " << planting.takenAway() << " take-aways";
    }
    EXPECT_EQ(planting.takenAway(), 1u);
    struct stat st;
    ASSERT_EQ(::lstat(hostFile(kFormer).c_str(), &st), 0);
    EXPECT_TRUE(previous::isOwnLock(st));
}

}  // namespace
