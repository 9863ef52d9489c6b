/*
 * Exercises the library's mutex, semaphore, thread-start, sleep and signal wrappers, whose waits
 * poll through the host-I/O seam so that the simulator's clock measures them. A mutex is
 * re-entrant for its owner, keeps a lock count and frees only at its last release; any other
 * thread polling for it gives up with 486 once the clock has spent 2400 polls of 50 ms, however
 * long each poll takes. Semaphore waits give up with 490 after 5000 ms for any timeout except -1.
 * The signal tests run in gtest death-test children so that the handlers they install and the
 * signals they raise stay out of the test process.
 */
#include "Command/Vyn/os/faux_misc.h"
#include "Command/Vyn/os/faux_mutex.h"
#include "Command/Vyn/os/faux_semaphore.h"
#include "Command/Vyn/os/faux_signals.h"
#include "Command/Vyn/os/faux_threads.h"
#include "ForwardingHostIo.h"
#include "platform/hostsim/support/SimulatorTest.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Waits poll through the seam: a simulator measures them on its clock.
class SyncTest : public vyntest::SimulatorTest {
protected:
    void SetUp() override
    {
        vyntest::SimulatorTest::SetUp();
        // The simulator must be running before any wait, since the waits read and advance its
        // clock.
        startSimulator("[hostsim]\npersist = 0\n");
    }

    // The check runs on a new thread, so the answer shows how a thread other than the owner sees
    // the mutex.
    static int lockedSeenByAnotherThread(void* m)
    {
        int seen = -1;
        std::thread([&] { seen = faux_locked(m); }).join();
        return seen;
    }
    // What a wait for `m` on another thread throws; 0 when it takes it.
    static FSA_STATUS thrownByAWaitOfAnotherThread(void* m)
    {
        FSA_STATUS thrown = 0;
        // The status is caught inside the thread and passed out, because an exception leaving a
        // std::thread body would end the program.
        std::thread([&] {
            try {
                faos_WaitForAndGetMutex(m);
            } catch (FSA_STATUS s) {
                thrown = s;
            }
        }).join();
        return thrown;
    }
};

TEST_F(SyncTest, OwnerReentersAndOnlyTheLastReleaseFrees)
{
    char name[] = "ctx";
    void* m = faos_CreateMutex(name);
    EXPECT_EQ(lockedSeenByAnotherThread(m), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(faos_WaitForAndGetMutex(m), 1u);
    // Three acquisitions by the same thread leave a count of 3, so it takes three releases before
    // another thread sees the mutex free.
    EXPECT_EQ(static_cast<CMutexHandle*>(m)->lockCount.load(), 3);
    EXPECT_EQ(faos_ReleaseMutex(m), 1u);
    EXPECT_EQ(lockedSeenByAnotherThread(m), 1);
    EXPECT_EQ(faos_ReleaseMutex(m), 1u);
    EXPECT_EQ(lockedSeenByAnotherThread(m), 1);
    EXPECT_EQ(faos_ReleaseMutex(m), 1u);
    EXPECT_EQ(lockedSeenByAnotherThread(m), 0);
    EXPECT_EQ(faos_ReleaseMutex(m), 0u);  // not held any more
    EXPECT_EQ(faos_DestroyMutex(m), 1u);
    EXPECT_EQ(faos_DestroyMutex(nullptr), 0u);
    EXPECT_EQ(faux_locked(nullptr), 0);
}

TEST_F(SyncTest, ANonOwnersReleaseReturnsZeroAndChangesNothing)
{
    void* m = faos_CreateMutex(nullptr);
    faos_WaitForAndGetMutex(m);
    FSA_STATUS released = 9;
    // The release comes from a thread that does not hold the mutex.
    std::thread([&] { released = faos_ReleaseMutex(m); }).join();
    EXPECT_EQ(released, 0u);
    EXPECT_EQ(lockedSeenByAnotherThread(m), 1);
    EXPECT_EQ(faos_ReleaseMutex(m), 1u);
    faos_DestroyMutex(m);
}

TEST_F(SyncTest, AWaiterGivesUpAfter2400Polls)
{
    sim().setSleepScale(0);
    void* m = faos_CreateMutex(nullptr);
    faos_WaitForAndGetMutex(m);
    EXPECT_EQ(thrownByAWaitOfAnotherThread(m), 486u);
    // 2400 polls of 50 ms put the clock at 120000 ms when the waiter throws 486.
    EXPECT_EQ(sim().clockMs(), 2400u * 50);
    // still usable after the time-out
    EXPECT_EQ(faos_ReleaseMutex(m), 1u);
    EXPECT_EQ(lockedSeenByAnotherThread(m), 0);
    faos_DestroyMutex(m);
}

// A host on which each sleep costs a second of the clock besides itself,
// as polls on a loaded machine do: the sleeps are counted.
class CostlySleeps : public ForwardingHostIo {
public:
    using ForwardingHostIo::ForwardingHostIo;
    void sleepMs(unsigned ms) override
    {
        ++sleeps;
        // Each poll's sleep costs 1000 ms more than it asks for, so a 50 ms poll costs 1050 ms of
        // the clock.
        below_.sleepMs(ms + 1000);
    }
    std::atomic<unsigned> sleeps{0};
};

// The wait for a mutex ends at the bound of the clock, however much each
// poll costs: not after as many polls as the bound holds sleeps.
TEST_F(SyncTest, AWaiterCountsItsWaitInTheClockWhateverEachPollCosts)
{
    sim().setSleepScale(0);
    void* m = faos_CreateMutex(nullptr);
    faos_WaitForAndGetMutex(m);
    CostlySleeps io(hostIo());
    FSA_STATUS thrown = 0;
    const uint64_t before = sim().clockMs();
    {
        ScopedHostIo scope(io);
        thrown = thrownByAWaitOfAnotherThread(m);
    }
    EXPECT_EQ(thrown, 486u);
    const uint64_t spent = sim().clockMs() - before;
    // At 1050 ms a poll, 114 polls reach only 119,700 ms and the 115th reaches 120,750 ms, so the
    // wait ends by the clock within one poll of the bound.
    EXPECT_GE(spent, 120000u);
    EXPECT_LT(spent, 120000u + 1050u);
    EXPECT_EQ(io.sleeps.load(), 115u);
    EXPECT_EQ(faos_ReleaseMutex(m), 1u);
    faos_DestroyMutex(m);
}

TEST_F(SyncTest, AWaiterTakesTheMutexOnceItIsFree)
{
    sim().setSleepScale(10);
    void* m = faos_CreateMutex(nullptr);
    faos_WaitForAndGetMutex(m);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        faos_WaitForAndGetMutex(m);
        got = true;
        faos_ReleaseMutex(m);
    });
    // The main thread holds the mutex until the clock reaches 100 ms, so the waiter is polling
    // while the mutex is held.
    while (sim().clockMs() < 100)
        std::this_thread::yield();
    EXPECT_FALSE(got.load());
    faos_ReleaseMutex(m);
    waiter.join();
    EXPECT_TRUE(got.load());
    faos_DestroyMutex(m);
}

TEST_F(SyncTest, NullHandlesGiveStatusesNotCrashes)
{
    // Null handles throw an FSA_STATUS or return a status, except that a reset of a null semaphore
    // still returns 1.
    EXPECT_THROW(faos_WaitForAndGetMutex(nullptr), FSA_STATUS);
    EXPECT_EQ(faos_ReleaseMutex(nullptr), 0u);
    EXPECT_THROW(faos_WaitForSemaphore(nullptr, 0), FSA_STATUS);
    EXPECT_THROW(faos_SetSemaphore(nullptr), FSA_STATUS);
    EXPECT_EQ(faos_ResetSemaphore(nullptr), 1u);
    EXPECT_THROW(faos_DestroySemaphore(nullptr), FSA_STATUS);
}

TEST_F(SyncTest, SemaphoreLimitIs5000MsForAnyTimeoutButMinusOne)
{
    sim().setSleepScale(0);
    void* s = faos_CreateSemaphore();
    for (int timeout : {180000, 0, 10}) {
        const uint64_t before = sim().clockMs();
        EXPECT_THROW(
            {
                try {
                    faos_WaitForSemaphore(s, timeout);
                } catch (FSA_STATUS st) {
                    EXPECT_EQ(st, 490u);
                    throw;
                }
            },
            FSA_STATUS);
        // A timeout of 0, 10 or 180000 ms each waits 100 polls of 50 ms, 5000 ms, before throwing
        // 490.
        EXPECT_EQ(sim().clockMs() - before, 100u * 50) << timeout;
    }
    faos_SetSemaphore(s);
    EXPECT_EQ(faos_ResetSemaphore(s), 1u);
    EXPECT_EQ(static_cast<CSemaHandle*>(s)->getSemaType(), 1);  // reset only traces
    // The post made before the reset still stands, so a wait with timeout 0 succeeds at once.
    EXPECT_EQ(faos_WaitForSemaphore(s, 0), 1u);
    EXPECT_EQ(faos_DestroySemaphore(s), 1u);
}

TEST_F(SyncTest, WaitingForeverEndsWithAPostFromAnotherThread)
{
    sim().setSleepScale(10);
    void* s = faos_CreateSemaphore();
    std::thread poster([&] {
        // The post comes only once the clock passes 6000 ms, beyond the 5000 ms other timeouts
        // allow, so only a wait with -1 can still be waiting for it.
        while (sim().clockMs() < 6000)
            std::this_thread::yield();
        faos_SetSemaphore(s);
    });
    EXPECT_EQ(faos_WaitForSemaphore(s, -1), 1u);
    EXPECT_GE(sim().clockMs(), 6000u);  // beyond the 5000 ms of other timeouts
    poster.join();
    faos_DestroySemaphore(s);
}

// The thread body is a plain function pointer with no captures, so its result goes through a
// global.
std::atomic<int> threadRan{0};

void* detachedBody(void* arg)
{
    threadRan.store(*static_cast<int*>(arg));
    return nullptr;
}

TEST_F(SyncTest, DetachedThreadsRunAndSleepsGoThroughTheSeam)
{
    // Static, so the value outlives this test for the detached thread that reads it.
    static int value = 7;
    faos_CreateThread(detachedBody, &value);
    // Real time, however long a loaded machine takes to run the thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (threadRan.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(threadRan.load(), 7);
    sim().setSleepScale(0);
    const uint64_t before = sim().clockMs();
    faos_SwitchThread();
    // A thread switch costs one 50 ms poll of the clock, and a sleep its full length.
    EXPECT_EQ(sim().clockMs() - before, 50u);
    faos_Sleep(1234);
    EXPECT_EQ(sim().clockMs() - before, 50u + 1234u);
}

TEST(SignalTableTest, RowsAndNames)
{
    EXPECT_STREQ(faux_mbSignalName(28), "SIGWINCH");
    EXPECT_STREQ(faux_mbSignalName(16), "SIGSTKFLT");
    EXPECT_STREQ(faux_mbSignalName(30), "SIGPWR");
    // Signal 3 has no row in the table and gets no name.
    EXPECT_EQ(faux_mbSignalName(3), nullptr);
    int rows = 0;
    // The table ends at a row whose signo is 0; twelve rows come before it.
    for (const FAUX_SIGNAL_ROW* row = faux_clsSignals; row->signo != 0; ++row)
        ++rows;
    EXPECT_EQ(rows, 12);
}

void exitFunction()
{
    // Written to stderr so that the death test can match its text.
    std::fputs("exit function called\n", stderr);
}

std::atomic<int> resets{0};
void resetFunction() { ++resets; }

TEST(SignalTableTest, TermCallsTheExitFunctionAndDiesOfTheSignal)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child must die of SIGTERM after the exit function runs; reaching _Exit(0) instead would
    // fail the test.
    EXPECT_EXIT(
        {
            FsaUxInitSignal(exitFunction, nullptr);
            ::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "exit function called");
}

TEST(SignalTableTest, GeneralRowsStayInstalled)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The reset function runs for both SIGWINCH signals, which gives exit code 3 only when the
    // handler is still installed for the second one.
    EXPECT_EXIT(
        {
            FsaUxInitSignal(exitFunction, resetFunction);
            ::raise(SIGWINCH);
            ::raise(SIGWINCH);
            std::_Exit(resets.load() == 2 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
