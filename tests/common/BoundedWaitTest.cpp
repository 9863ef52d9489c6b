#include "common/BoundedWait.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <unistd.h>

namespace {

using vyn::BoundedWait;
using Outcome = BoundedWait::Outcome;
using std::chrono::milliseconds;
using vyntest::threadsOfThisProcess;

// A patience of `bound` in real time from now.
BoundedWait::Patience realTime(milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    return [deadline]() -> std::optional<milliseconds> {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        return std::chrono::ceil<milliseconds>(deadline - now);
    };
}

// A blocking call that the kernel answers when the test writes a byte: a
// read of a pipe, as a lock is answered when its holder lets go.
class HeldLock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe(ends_), 0); }
    void TearDown() override
    {
        for (int end : ends_)
            if (end >= 0)
                ::close(end);
    }
    BoundedWait::Call call()
    {
        return [this] {
            ++calls_;
            char byte;
            return ::read(ends_[0], &byte, 1) == 1 ? 0 : -1;
        };
    }
    void letGo() { ASSERT_EQ(::write(ends_[1], "x", 1), 1); }
    // A patience that gives up at its first look, counting its looks.
    BoundedWait::Patience noTime(std::atomic<int>& looks)
    {
        return [&looks]() -> std::optional<milliseconds> {
            ++looks;
            return std::nullopt;
        };
    }

    int ends_[2] = {-1, -1};
    std::atomic<int> calls_{0};
};

TEST(BoundedWaitTest, ACallAnsweredWithinTheTimeGivesItsResultAndRunsNoCleanUp)
{
    struct Case {
        int result;
        int error;
    };
    for (const Case& c : {Case{0, 0}, Case{-1, ENOLCK}}) {
        BoundedWait wait;
        bool cleanedUp = false;
        const BoundedWait::Answer answer = wait.wait(
            [c] {
                errno = c.error;
                return c.result;
            },
            [&](int, int) { cleanedUp = true; }, realTime(milliseconds(60000)));
        EXPECT_EQ(answer.outcome, Outcome::Answered) << c.result;
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_FALSE(cleanedUp);
    }
}

TEST_F(HeldLock, AWaitGivenUpLeavesTheCleanUpToTheCallsThreadUntilTheKernelAnswers)
{
    BoundedWait wait;
    std::promise<int> cleanedUp;
    std::future<int> cleanUpResult = cleanedUp.get_future();
    const BoundedWait::Answer answer = wait.wait(
        call(), [&](int result, int) { cleanedUp.set_value(result); }, realTime(milliseconds(20)));
    EXPECT_EQ(answer.outcome, Outcome::GivenUp);
    EXPECT_EQ(cleanUpResult.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    letGo();
    EXPECT_EQ(cleanUpResult.get(), 0);
}

TEST_F(HeldLock, AGivenUpCallThatStillBlocksKeepsTheLocksOneThread)
{
    BoundedWait wait;
    std::atomic<int> looks{0};
    std::promise<void> cleanedUp;
    EXPECT_FALSE(wait.givenUpStillBlocks());
    ASSERT_EQ(wait.wait(call(), [&](int, int) { cleanedUp.set_value(); }, noTime(looks)).outcome, Outcome::GivenUp);
    EXPECT_TRUE(wait.givenUpStillBlocks());
    const int threads = threadsOfThisProcess();
    // Waits of their own time, in steps of a clock of their own or of real
    // time, are refused without a call while the first still blocks.
    int steps = 0;
    const BoundedWait::Patience threeSteps = [&steps]() -> std::optional<milliseconds> {
        if (++steps > 3)
            return std::nullopt;
        return milliseconds(0);
    };
    for (const BoundedWait::Patience& patience : {threeSteps, realTime(milliseconds(20))}) {
        bool cleanUpOfTheRefused = false;
        EXPECT_EQ(wait.wait(call(), [&](int, int) { cleanUpOfTheRefused = true; }, patience).outcome,
                  Outcome::Refused);
        EXPECT_FALSE(cleanUpOfTheRefused);
    }
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(threadsOfThisProcess(), threads);
    // Once the kernel answers the first, a wait that was waiting for its turn
    // makes its own call.
    bool letGoOnce = false;
    const BoundedWait::Answer next = wait.wait(
        call(), [](int, int) {},
        [&]() -> std::optional<milliseconds> {
            if (!letGoOnce) {
                letGoOnce = true;
                letGo();  // answers the first call
                letGo();  // answers the second
            }
            return milliseconds(60000);
        });
    EXPECT_EQ(next.outcome, Outcome::Answered);
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(calls_, 2);
    cleanedUp.get_future().get();
    EXPECT_FALSE(wait.givenUpStillBlocks());
}

}  // namespace
