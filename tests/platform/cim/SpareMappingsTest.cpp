#include "platform/cim/CIMListener.h"
#include "platform/cim/SpareMappings.h"
#include "support/TimeScale.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

using namespace cimxml;
using namespace std::chrono_literals;

namespace {

// Whether `pages` is still mapped in this process.
bool isMapped(const char* pages)
{
    return ::msync(const_cast<char*>(pages), SpareMappings::kBytes, MS_ASYNC) == 0 || errno != ENOMEM;
}

// A mapping as a body of `bytes` leaves it.
Mapping touchedMapping(SpareMappings& spares, std::size_t bytes)
{
    Mapping m = spares.take();
    if (m.pages && bytes > 0) {
        for (std::size_t at = 0; at < bytes; at += 4096)
            m.pages[at] = 'x';
        m.touched = bytes;
    }
    return m;
}

}  // namespace

TEST(SpareMappingsTest, AMappingGivenBackServesTheNextBodyUntilNoneWasTakenForAWhile)
{
    SpareMappings spares;
    const Mapping first = touchedMapping(spares, 64 * 1024);
    ASSERT_NE(first.pages, nullptr);
    spares.giveBack(first);
    EXPECT_EQ(spares.keptCount(), 1u);

    // Taken since: kept.
    const auto before = SpareMappings::Clock::now() - 1s;
    spares.dropIfUnusedSince(before);
    EXPECT_EQ(spares.keptCount(), 1u);

    const Mapping again = spares.take();
    EXPECT_EQ(again.pages, first.pages);
    EXPECT_EQ(again.touched, first.touched);
    spares.giveBack(again);

    // None taken since: every kept mapping goes back to the system.
    spares.dropIfUnusedSince(SpareMappings::Clock::now() + 1s);
    EXPECT_EQ(spares.keptCount(), 0u);
    EXPECT_FALSE(isMapped(first.pages));
}

TEST(SpareMappingsTest, TheKeptPagesStayWithinTheirBound)
{
    SpareMappings spares;
    std::vector<Mapping> bodies;
    const std::size_t each = SpareMappings::kBytes;
    const std::size_t fit = SpareMappings::kSpareBytes / each;
    for (std::size_t i = 0; i < fit + 2; ++i) {
        bodies.push_back(touchedMapping(spares, each));
        ASSERT_NE(bodies.back().pages, nullptr);
    }
    for (const Mapping& m : bodies)
        spares.giveBack(m);
    EXPECT_EQ(spares.keptCount(), fit);
    // Those over the bound were unmapped at once.
    EXPECT_FALSE(isMapped(bodies[fit].pages));
    EXPECT_FALSE(isMapped(bodies[fit + 1].pages));
    EXPECT_TRUE(isMapped(bodies[0].pages));

    // Untouched mappings cost no pages, but their count is bounded too.
    SpareMappings fresh;
    std::vector<Mapping> empty;
    for (std::size_t i = 0; i < SpareMappings::kMostSpares + 1; ++i)
        empty.push_back(fresh.take());
    for (const Mapping& m : empty)
        fresh.giveBack(m);
    EXPECT_EQ(fresh.keptCount(), SpareMappings::kMostSpares);
    EXPECT_FALSE(isMapped(empty.back().pages));
}

// A listener keeps the mappings of the bodies it took only while bodies
// come: once none began for a while, its watchdog gives their pages back,
// and the daemon's memory falls back to what it holds at rest.
TEST(SpareMappingsTest, AnIdleListenerGivesTheKeptBodyPagesBack)
{
    SpareMappings& shared = SpareMappings::shared();
    const Mapping body = touchedMapping(shared, 256 * 1024);
    ASSERT_NE(body.pages, nullptr);
    shared.giveBack(body);
    ASSERT_GE(shared.keptCount(), 1u);

    CIMListener listener(0);
    listener.start();
    const auto deadline = std::chrono::steady_clock::now() + vyntest::scaled(10s);
    while (shared.keptCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(shared.keptCount(), 0u);
    listener.stop();
}
