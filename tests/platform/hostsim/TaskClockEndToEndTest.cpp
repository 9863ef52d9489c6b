// Commands on a controller whose tasks run while the clock follows real time:
// where a task stands follows from the clock and from where it stood when
// last saved, so a command that only watches it writes nothing, yet the next
// process sees every change and the progress moving on.
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

class TaskClockEndToEndTest : public vyntest::HostRootTest {
protected:
    void SetUp() override
    {
        vyntest::HostRootTest::SetUp();
        ::setenv("VYN_SIMULATOR_CLOCK", "real", 1);
    }
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        vyntest::HostRootTest::TearDown();
    }

    vyntest::ProgramRun run(const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, root(), simulator_, args);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r;
    }

    std::string stateText() const { return vyntest::readFile(root() + "/var/lib/hostsim/adapter0.state"); }

    // How often the controller's state was written: the generation the
    // state file holds.
    unsigned long generation() const
    {
        const std::string state = stateText();
        const size_t at = state.find("\ngeneration = ");
        return at == std::string::npos ? 0 : std::strtoul(state.c_str() + at + 14, nullptr, 10);
    }

    // The percentage GETSTATUS shows for the first task it lists (-1: none).
    int percent()
    {
        const std::string out = run({"GETSTATUS", "1"}).output;
        const size_t at = out.find("Percentage complete");
        if (at == std::string::npos)
            return -1;
        return std::atoi(out.c_str() + out.find(':', at) + 1);
    }

    std::vector<std::string> damaged() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(root() + "/var/lib/hostsim"))
            if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                out.push_back(entry.path().string());
        return out;
    }

    // VYN_SIMULATOR of the runs: "default" or a description file.
    std::string simulator_ = "default";
};

// A verify of the built-in RAID 5 takes a minute of the clock: a tenth every
// six seconds. GETCONFIG asks the controller hundreds of times meanwhile; it
// writes the state at a report at most, and the next GETSTATUS still sees the
// verify moving on with the clock.
TEST_F(TaskClockEndToEndTest, WatchingARunningTaskWritesNothingAndItsProgressStillMoves)
{
    run({"TASK", "START", "1", "LOGICALDRIVE", "0", "verify", "noprompt"});
    const int first = percent();
    ASSERT_GE(first, 0);
    const unsigned long before = generation();
    const std::string config = run({"GETCONFIG", "1", "AL"}).output;
    EXPECT_NE(config.find("Logical device name                      : Data"), std::string::npos) << config;
    // A tenth may come between: the controller raises its report and keeps it.
    EXPECT_LE(generation() - before, 2u);

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int later = percent();
    EXPECT_GT(later, first);
    EXPECT_LE(later, 100);
}

// Commands killed while a verify runs on the real clock: every change a
// command completed before them is still there for the next, and the state
// is never set aside as damaged. The verify is kept running, or, where the
// machine took its minute over the commands, kept as ended whole.
TEST_F(TaskClockEndToEndTest, AKilledCommandLosesNoCommittedChange)
{
    run({"TASK", "START", "1", "LOGICALDRIVE", "0", "verify", "noprompt"});
    ASSERT_NE(stateText().find("\ntask1.job = 107\n"), std::string::npos) << stateText();
    run({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
    run({"SETNAME", "1", "LOGICALDRIVE", "1", "Kept"});
    for (const unsigned ms : {20u, 60u, 120u, 250u, 400u}) {
        SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
        vyntest::runVynconfKilledAfter(VYNCONF_PATH, root(), "default", {"GETCONFIG", "1", "AL"}, ms);
        vyntest::runVynconfKilledAfter(VYNCONF_PATH, root(), "default", {"GETSTATUS", "1"}, ms);
    }
    const std::string config = run({"GETCONFIG", "1", "LD"}).output;
    EXPECT_NE(config.find("Logical device name                      : Kept"), std::string::npos) << config;
    EXPECT_NE(config.find("Logical device name                      : Data"), std::string::npos) << config;
    const std::string status = run({"GETSTATUS", "1"}).output;
    EXPECT_TRUE(status.find("Verify") != std::string::npos ||
                stateText().find("\ntask1.ended = 1 107 ") != std::string::npos)
        << status << stateText();
    EXPECT_EQ(damaged(), std::vector<std::string>());
}

// How a controller's state came to hold a verify of its drive 0:9, a drive
// of twenty blocks whose verify ends twenty seconds after it starts: `start`
// runs on the simulated clock, after `before` on the real one.
struct ClockStart {
    const char* name;
    const char* seeded;  // description lines after the drive's
    std::vector<std::string> before;  // real clock ("" none)
    std::vector<std::string> start;   // simulated clock ("" none)
};

const ClockStart kClockStarts[] = {
    {"VerifyStartedOnTheSimulatedClock", "", {}, {"TASK", "START", "1", "DEVICE", "0", "9", "verify", "noprompt"}},
    {"VerifyADescriptionSeeds", "[adapter0.task1]\njob = 3\nobject = 0x9\ntotal = 20\n", {}, {}},
    // The real clock ran on the state before: the verify still moves from
    // where it started, not from the wall time that clock saw.
    {"VerifyStartedOnTheSimulatedClockAfterTheRealOne", "", {"GETCONFIG", "1", "AD"},
     {"TASK", "START", "1", "DEVICE", "0", "9", "verify", "noprompt"}},
};

class RealClockStartTest : public TaskClockEndToEndTest, public ::testing::WithParamInterface<ClockStart> {};

// However the state came to hold a running verify, the first process on the
// real clock keeps the wall time the clock starts from, so the processes
// after it, 3 s apart, see the verify move on with wall time, and end. A
// loaded machine may run fewer of them meanwhile; the verify still ends
// twenty seconds after the first.
TEST_P(RealClockStartTest, ATaskMovesOnWithWallTimeFromItsStartAndEnds)
{
    const ClockStart& c = GetParam();
    simulator_ = root() + "/small-drive.conf";
    vyntest::writeFile(simulator_, std::string("base = default\n[adapter0]\ndrive9 = 0:9 sas 20s\n") + c.seeded);
    if (!c.before.empty()) {
        run(c.before);
        std::this_thread::sleep_for(std::chrono::milliseconds(8000));
    }
    if (!c.start.empty()) {
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        run(c.start);
        ::setenv("VYN_SIMULATOR_CLOCK", "real", 1);
    }
    // The first process starts the clock where the state stands.
    const auto started = std::chrono::steady_clock::now();
    const int first = percent();
    ASSERT_GE(first, 0);
    EXPECT_LT(first, 30);
    std::vector<int> seen{first};
    while (seen.back() >= 0 && seen.back() < 100 && std::chrono::steady_clock::now() < started + std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        seen.push_back(percent());
    }
    std::string shown;
    for (int p : seen)
        shown += std::to_string(p) + " ";
    // Over: no longer listed, or listed at its end.
    EXPECT_TRUE(seen.back() < 0 || seen.back() == 100) << shown;
    seen.pop_back();
    ASSERT_GE(seen.size(), 2u) << shown;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << shown;
    EXPECT_GT(seen.back(), first) << shown;
    EXPECT_EQ(damaged(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(States, RealClockStartTest, ::testing::ValuesIn(kClockStarts),
                         [](const ::testing::TestParamInfo<ClockStart>& info) { return info.param.name; });

}  // namespace
