// The command provider, a long-lived process, beside a request of several
// steps of another process that does not end: each change it is asked for
// waits for that request to the bound and is refused naming it, the tenth
// as the first, though its first wait, given up, still blocks in the kernel
// for as long as the request runs.

#include "SimulatedProviderTest.h"
#include "support/PreviousStepsLock.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using vyntest::threadsOfThisProcess;

constexpr char kDone[] = "Command completed successfully.";
constexpr char kLocked[] = "Device you are trying to reach is locked by another process.";

class StepsProviderTest : public vyntest::SimulatedProviderTest {
protected:
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        SimulatedProviderTest::TearDown();
    }
};

// A request of the previous release holds its steps lock (and no other),
// as such a request stopped half-way would: ten renames in a row through
// the provider are each refused, each naming its process. Once it ends,
// the provider's waiting thread takes the lock, lets go of it and ends, and
// a rename goes on.
TEST_F(StepsProviderTest, EachRefusalBesideAHolderOfTheStepsNamesIt)
{
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const std::vector<std::string> rename = {"SETNAME", "1", "LOGICALDRIVE", "0", "Renamed"};
    const std::string before = throughProvider({"GETCONFIG", "1", "LD"});
    ASSERT_NE(before.find(kDone), std::string::npos) << before;
    const int threads = threadsOfThisProcess();
    vyntest::previous::Holder request(root() + "/var/lock/.ulb0stepslock");
    ASSERT_TRUE(request.started());
    const std::string named =
        "Process " + std::to_string(request.pid()) + " is running a request of several steps on the controller.\n";
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE("refusal " + std::to_string(i));
        const std::string refused = throughProvider(rename);
        EXPECT_NE(refused.find(kLocked), std::string::npos) << refused;
        EXPECT_NE(refused.find(named), std::string::npos) << refused;
        EXPECT_EQ(refused.find(kDone), std::string::npos) << refused;
    }
    ASSERT_TRUE(request.release());
    while (threadsOfThisProcess() > threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string renamed = throughProvider(rename);
    EXPECT_NE(renamed.find(kDone), std::string::npos) << renamed;
}

}  // namespace
