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

// A host on which another user's loop puts a directory back at the
// previous release's path as soon as each of the first `wins` take-aways
// has removed it, and plants one whenever the program sleeps with nothing
// there: a loop faster than every round of the open, and than any pause.
class PlantsWithinEachPause : public ForwardingHostIo {
public:
    PlantsWithinEachPause(HostIo& below, unsigned wins) : ForwardingHostIo(below), wins_(wins) {}
    int rmdir(const char* path) override
    {
        const int removed = below_.rmdir(path);
        if (removed == 0 && std::strcmp(path, kFormer) == 0 && takenAway_++ < wins_)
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

// Such a loop that wins the first rounds, those met at once and a few past
// them, keeps no hold from the steps: the fresh file is made right after
// the take-away of a round, never after a pause that the loop plants in.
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
    EXPECT_EQ(planting.takenAway(), kWins + 1);
    struct stat st;
    ASSERT_EQ(::lstat(hostFile(kFormer).c_str(), &st), 0);
    EXPECT_TRUE(previous::isOwnLock(st));
}

}  // namespace
