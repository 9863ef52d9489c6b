// The waits of one command share one bound and what they gave up; another
// command, on this thread later or on another thread at once, shares none
// of it, and a wait outside any command counts on its own.
#include "common/BoundedWait.h"
#include "common/CommandScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Waits counted in two clocks whose bounds differ (the host's clock, 120 s;
// the simulator's lock at a scale of 10, 12 s in real time) spend one bound
// by their shares of their own bounds.
TEST(CommandScope, WaitsInTwoClocksSpendOneBoundByTheirShares)
{
    const struct Case {
        const char* name;
        uint64_t clockMs;  // of 120000
        uint64_t realMs;   // of 12000
        bool spent;
        uint64_t leftRealMs;
    } cases[] = {
        {"nothing waited", 0, 0, false, 12000},
        {"half of the steps' bound", 60000, 0, false, 6000},
        {"half of each", 60000, 6000, true, 0},
        {"a quarter of the steps' and half of the lock's", 30000, 6000, false, 3000},
        {"past either bound alone", 0, 20000, true, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const vyn::CommandScope command;
        vyn::BoundedShare steps;
        vyn::BoundedShare lock;
        EXPECT_TRUE(steps.ofACommand());
        steps.spend(t.clockMs, vyn::kLockWaitMs);
        lock.spend(t.realMs, 12000);
        EXPECT_EQ(lock.spent(), t.spent);
        EXPECT_EQ(steps.spent(), t.spent);
        EXPECT_EQ(lock.leftMs(12000), t.leftRealMs);
    }
}

// A holder seen to go on gives the command its whole bound again.
TEST(CommandScope, AHolderThatGoesOnGivesTheWholeBoundAgain)
{
    const vyn::CommandScope command;
    vyn::BoundedShare share;
    share.spend(11000, 12000);
    EXPECT_EQ(share.spentMs(12000), 11000u);
    share.wentOn();
    EXPECT_EQ(share.leftMs(12000), 12000u);
}

// Outside any command each wait has a bound of its own.
TEST(CommandScope, OutsideAnyCommandEachWaitCountsOnItsOwn)
{
    ASSERT_EQ(vyn::CommandWaits::ofThisThread(), nullptr);
    vyn::BoundedShare first;
    EXPECT_FALSE(first.ofACommand());
    first.spend(12000, 12000);
    EXPECT_TRUE(first.spent());
    const vyn::BoundedShare second;
    EXPECT_FALSE(second.spent());
}

// What a command gave up and spent is its own: the next command on the
// thread, a command on another thread at the same time, and the command
// the thread ran before a nested one see none of it; a lock given up is
// that lock alone.
TEST(CommandScope, WhatACommandGaveUpIsItsOwn)
{
    int lock = 0;
    int otherLock = 0;
    std::shared_ptr<vyn::CommandWaits> first;
    {
        const vyn::CommandScope command;
        first = vyn::CommandWaits::ofThisThread();
        ASSERT_NE(first, nullptr);
        first->noteGivenUp(&lock);
        vyn::BoundedShare share;
        share.spend(vyn::kLockWaitMs, vyn::kLockWaitMs);
        EXPECT_TRUE(first->gaveUp(&lock));
        EXPECT_FALSE(first->gaveUp(&otherLock));
        {
            const vyn::CommandScope nested;
            EXPECT_FALSE(vyn::CommandWaits::ofThisThread()->gaveUp(&lock));
            EXPECT_FALSE(vyn::BoundedShare().spent());
        }
        EXPECT_EQ(vyn::CommandWaits::ofThisThread(), first);
        std::thread beside([&lock] {
            const vyn::CommandScope command;
            EXPECT_FALSE(vyn::CommandWaits::ofThisThread()->gaveUp(&lock));
            EXPECT_FALSE(vyn::BoundedShare().spent());
        });
        beside.join();
    }
    EXPECT_EQ(vyn::CommandWaits::ofThisThread(), nullptr);
    const vyn::CommandScope next;
    EXPECT_FALSE(vyn::CommandWaits::ofThisThread()->gaveUp(&lock));
    EXPECT_FALSE(vyn::BoundedShare().spent());
    // A thread that joins a command shares what it gave up.
    std::thread joined([first, &lock] {
        const vyn::CommandScope command(first);
        EXPECT_TRUE(vyn::CommandWaits::ofThisThread()->gaveUp(&lock));
        EXPECT_TRUE(vyn::BoundedShare().spent());
    });
    joined.join();
}

}  // namespace
