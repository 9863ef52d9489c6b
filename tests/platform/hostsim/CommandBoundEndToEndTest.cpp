// A command's waits for other processes' locks together last one bound,
// counted from its first wait, whatever it waits for: changes at once beside
// a holder of the simulator's lock that comes and goes, each of which waits
// for the steps that another change holds while that one waits for the
// holder, and then meets the holder itself, each end within one bound of
// their first wait and a few seconds, never a bound for the steps and then
// another for the simulator's lock. Each answer names what it waited for.
#include "DescribedRootTest.h"
#include "platform/hostsim/state/StateStore.h"
#include "support/ComingAndGoingHolder.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Words = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr char kDriversFailure[] = "The driver could not execute the requested IOCTL";
constexpr char kLocked[] = "Device you are trying to reach is locked by another process.";

long msBetween(Clock::time_point from, Clock::time_point to)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// The processes that wait, blocked in the kernel, for a lock of the file at
// `path`, as the kernel lists its locks.
std::set<long> waitersFor(const std::string& path)
{
    std::set<long> waiting;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return waiting;
    for (const vyn::hostsim::ListedLock& lock : vyn::hostsim::listedLocksOf(st))
        if (lock.waiting)
            waiting.insert(lock.pid);
    return waiting;
}

off_t sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Changes at once beside a holder of the simulator's lock that holds it a
// second and more past the bound, then lets go of it for 0.2 s, again and
// again: at a scale of the sleeps (VYN_SIMULATOR_SLEEP_SCALE) and on a clock
// (VYN_SIMULATOR_CLOCK, "" for the simulated one).
struct AtOnceCase {
    const char* name;
    const char* scale;
    const char* clock;
    int changes;
    unsigned boundMs;  // 120000 ms of the sleeps, scaled
};

void PrintTo(const AtOnceCase& c, std::ostream* out) { *out << c.name; }

class CommandBoundEndToEndTest : public vyntest::DescribedRootTest,
                                 public ::testing::WithParamInterface<AtOnceCase> {
protected:
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        DescribedRootTest::TearDown();
    }
    // A creation of a mirror on the drives 1:2i and 1:2i+1, named by
    // default: it holds the steps around choosing the name and sending the
    // creation request.
    static Words creation(int i)
    {
        return {"CREATE", "1", "LOGICALDRIVE", "100", "1", "1", std::to_string(2 * i), "1",
                std::to_string(2 * i + 1), "noprompt"};
    }
};

// The first change runs in this process. Right when it holds the steps and
// is about to send its creation request, the others start, each a process
// of its own, and wait for the steps; then the holder takes the simulator's
// lock. The first waits a bound for the holder and gives up; each of the
// others, which waited for the steps meanwhile, then has nothing left of
// its bound and gives up at once at the holder, or at the steps still held:
// each ends within one bound of its first wait (as the kernel lists it
// waiting) and a few seconds, where a bound
// for the steps and then one for the simulator's lock took two. Each answers
// the driver's failure (the simulator's lock given up) or the steps' holder,
// or made its drive in a pause of the holder.
TEST_P(CommandBoundEndToEndTest, ChangesAtOnceBesideAHolderThatComesAndGoesEndWithinOneBound)
{
    const AtOnceCase& t = GetParam();
    std::string drives = "bus1 = sas 12\n";
    for (int i = 0; i < 12; ++i)
        drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
    describe(std::string("atonce") + std::to_string(t.changes), "base = default\n[adapter0]\n" + drives);
    succeed({"GETCONFIG", "1", "LD"});
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", t.scale, 1);
    if (t.clock[0] != '\0')
        ::setenv("VYN_SIMULATOR_CLOCK", t.clock, 1);
    // What a creation takes here on a free root, three times over, and at
    // least 6 s: the commands' own work beside their waits.
    long enoughMs = 6000;
    {
        const Clock::time_point began = Clock::now();
        const vyntest::ProgramRun free = run(creation(5));
        ASSERT_NE(free.output.find(vyntest::kDone), std::string::npos) << free.output;
        enoughMs = std::max(enoughMs, 3 * msBetween(began, Clock::now()));
    }
    const std::string steps = where_ + "/var/lib/vynconf/ulb0.stepslock";
    const off_t countedBefore = sizeOf(steps);
    const int others = t.changes - 1;
    std::vector<vyntest::StartedRun> started;
    std::map<long, Clock::time_point> firstWait;
    std::unique_ptr<vyntest::ComingAndGoingHolder> holder;
    Clock::time_point firstWaitHere;
    bool met = false;
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    const vyntest::ProgramRun here = runHere(creation(0), [&](vyn::hostsim::SimHostIo& io) {
        io.setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment&) {
            // Each change of the steps' holder lengthens the lock file by a
            // byte as it takes them and again as it lets go.
            if (met || (sizeOf(steps) - countedBefore) % 2 == 0)
                return;
            met = true;
            for (int i = 1; i <= others; ++i) {
                started.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, creation(i),
                                                        "change" + std::to_string(i)));
            }
            // Each has read the configuration and waits for the steps: its
            // first wait, which the kernel lists.
            bool gone = false;
            while (!gone && static_cast<int>(firstWait.size()) < others) {
                for (const long pid : waitersFor(steps))
                    firstWait.emplace(pid, Clock::now());
                for (const vyntest::StartedRun& r : started)
                    gone = gone || ::waitpid(r.pid, nullptr, WNOHANG) != 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            holder = std::make_unique<vyntest::ComingAndGoingHolder>(where_, 1000, t.boundMs + 1000, 200);
            firstWaitHere = Clock::now();
        });
    });
    ASSERT_TRUE(met) << here.output;
    ASSERT_TRUE(holder != nullptr && holder->holding());
    const long allowedMs = static_cast<long>(t.boundMs) + enoughMs * static_cast<long>(vyntest::timeScale());
    struct Answered {
        std::string name;
        vyntest::ProgramRun run;
        long tookMs;
    };
    std::vector<Answered> answers{{"the change in this process", here, msBetween(firstWaitHere, Clock::now())}};
    answers.resize(started.size() + 1);
    std::vector<std::thread> finishing;
    for (size_t i = 0; i < started.size(); ++i)
        finishing.emplace_back([&, i] {
            vyntest::ProgramRun r = vyntest::finishVynconf(started[i]);
            const Clock::time_point ended = Clock::now();
            const auto waited = firstWait.find(started[i].pid);
            answers[i + 1] = {"change " + std::to_string(i + 1), std::move(r),
                              waited != firstWait.end() ? msBetween(waited->second, ended) : 0};
        });
    for (std::thread& thread : finishing)
        thread.join();
    holder->stop();
    for (const Answered& a : answers) {
        SCOPED_TRACE(a.name);
        const std::string& out = a.run.output;
        EXPECT_LE(a.tookMs, allowedMs) << out << a.run.error;
        EXPECT_NE(a.run.exitCode, -2) << a.run.error;
        // One that found the lock free in the holder's pause may have made
        // its drive; one that did not names what it waited for.
        const bool failedAtTheLock = out.find(kDriversFailure) != std::string::npos;
        EXPECT_TRUE(failedAtTheLock || out.find(kLocked) != std::string::npos ||
                    out.find(vyntest::kDone) != std::string::npos)
            << out;
        if (failedAtTheLock && a.name != answers[0].name) {
            EXPECT_NE(a.run.error.find("hostsim: " + where_ + "/var/lib/hostsim/lock: held by"), std::string::npos)
                << a.run.error;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    HolderThatComesAndGoes, CommandBoundEndToEndTest,
    ::testing::Values(AtOnceCase{"TwoAtScale10", "10", "", 2, 12000}, AtOnceCase{"FiveAtScale10", "10", "", 5, 12000},
                      AtOnceCase{"TwoAtTheDefaultScaleOnTheRealClock", "100", "real", 2, 120000}),
    [](const ::testing::TestParamInfo<AtOnceCase>& info) { return std::string(info.param.name); });

}  // namespace
