// The command provider beside a process that holds the simulator's lock and
// does not go on: its requests answer as the driver's failure, as those of
// a new command-line process do, and once the lock is free the long-lived
// process answers as before. A wait a request gave up is that request's:
// the next ones wait for another process's ordinary hold as any command does.

#include "SimulatedProviderTest.h"
#include "support/ComingAndGoingHolder.h"
#include "support/HeldSimulatorLock.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Words = std::vector<std::string>;
using vyntest::threadsOfThisProcess;

constexpr char kDone[] = "Command completed successfully.";

class SimulatorLockProviderTest : public vyntest::SimulatedProviderTest {
protected:
    void TearDown() override
    {
        held_.letGo();
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        SimulatedProviderTest::TearDown();
    }
    // Held on a file description of this test's own, which the provider's
    // simulator in this process does not share.
    void holdTheLock() { ASSERT_TRUE(held_.take(root())); }
    void letGo() { held_.letGo(); }

    vyntest::HeldSimulatorLock held_;
};

// A change names a drive that exists and a RAID level the controller makes,
// a query asks what it always answers: each answers the driver's failure,
// never a drive missing or a level unsupported, while GETCONFIG lists the
// controller as inaccessible and fails too, and no query reports it empty.
// Each request is a command of its own and waits its own bound: the first
// for the lock, the later ones for the first one's wait, which still blocks
// in the kernel, so that the provider keeps one waiting thread. Nothing was
// changed.
TEST_F(SimulatorLockProviderTest, RequestsBesideAHeldLockAnswerTheDriversFailure)
{
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const std::string before = throughProvider({"GETCONFIG", "1", "LD"});
    ASSERT_NE(before.find(kDone), std::string::npos) << before;
    const int threads = threadsOfThisProcess();
    holdTheLock();
    const std::string driversFailure =
        "Controllers found: 1\nController #1 could not be read.\nThe driver could not execute the requested IOCTL "
        "sssssssssssssssssssssssss, nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";
    const Words requests[] = {
        {"SETNAME", "1", "LOGICALDRIVE", "0", "Renamed"},
        {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"},
        {"GETSTATUS", "1"},
    };
    for (const Words& words : requests) {
        SCOPED_TRACE(words[0]);
        EXPECT_EQ(throughProvider(words), driversFailure);
    }
    // No query reports the controller as one with nothing on it: each
    // fails as the others do naming it, a report of the controller itself
    // showing it inaccessible (the XML's system without it an element
    // without children).
    const struct Query {
        Words words;
        const char* before;  // what the answer says before the driver's failure
    } queries[] = {
        {{"GETCONFIG", "1", "AD"}, "----------------------------------------------------------------------\n"
                                   "Controller information\n"
                                   "----------------------------------------------------------------------\n"
                                   "   Controller Status                        : Inaccessible\n\n"},
        {{"GETCONFIG", "1", "LD"}, ""},
        {{"GETCONFIG", "1", "LD", "0"}, ""},
        {{"GETCONFIG", "1", "PD"}, ""},
        {{"GETVERSION"}, ""},
        {{"GETLOGS", "1", "DEVICE"}, ""},
        {{"GETXML"}, "<System typeName=\"VynSystem\" attachmentType=\"none\"/>\n\n"},
    };
    const std::string found = "Controllers found: 1\n";
    for (const Query& query : queries) {
        SCOPED_TRACE(query.words.size() > 2 ? query.words[0] + " " + query.words[2] : query.words[0]);
        EXPECT_EQ(throughProvider(query.words), found + query.before + driversFailure.substr(found.size()));
    }
    letGo();
    // The waiting thread takes the lock, lets go of it and ends.
    while (threadsOfThisProcess() > threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(throughProvider({"GETCONFIG", "1", "LD"}), before);
    const std::string renamed = throughProvider(requests[0]);
    EXPECT_NE(renamed.find(kDone), std::string::npos) << renamed;
}

// Request 1 meets a holder that does not go on for a whole bound and gives
// its wait up; that holder ends. Twenty requests follow within the next
// bound (24 s at a scale of 20), each meeting another process's ordinary
// hold of 0.3 to 1.5 s: each waits for it, as a command-line process
// beside them would, and is served. None is refused for the wait the first
// request gave up.
TEST_F(SimulatorLockProviderTest, ARequestAfterOneThatGaveUpWaitsForAnOrdinaryHold)
{
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "20", 1);
    const std::string before = throughProvider({"GETCONFIG", "1", "LD"});
    ASSERT_NE(before.find(kDone), std::string::npos) << before;
    const int threads = threadsOfThisProcess();
    holdTheLock();
    const std::string refused = throughProvider({"SETNAME", "1", "LOGICALDRIVE", "0", "Refused"});
    EXPECT_NE(refused.find("Command failed."), std::string::npos) << refused;
    letGo();
    while (threadsOfThisProcess() > threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Holds from 0.3 s to 1.5 s, each shorter than the bound many times.
    constexpr int kRequests = 20;
    int served = 0;
    for (int i = 0; i < kRequests; ++i) {
        const unsigned holdMs = 300 + static_cast<unsigned>(i) * 1200 / (kRequests - 1);
        SCOPED_TRACE("request " + std::to_string(i + 2) + " beside a hold of " + std::to_string(holdMs) + " ms");
        vyntest::ComingAndGoingHolder hold(root(), 1, holdMs, 0);
        ASSERT_TRUE(hold.holding());
        const Words words = i % 2 == 0 ? Words{"SETNAME", "1", "LOGICALDRIVE", "0", "Name" + std::to_string(i)}
                                       : Words{"GETCONFIG", "1", "LD"};
        const std::string answer = throughProvider(words);
        EXPECT_NE(answer.find(kDone), std::string::npos) << answer;
        if (answer.find(kDone) != std::string::npos)
            ++served;
        hold.finish();
    }
    EXPECT_EQ(served, kRequests);
    const std::string after = throughProvider({"GETCONFIG", "1", "LD"});
    EXPECT_NE(after.find("Name18"), std::string::npos) << after;
}

}  // namespace
