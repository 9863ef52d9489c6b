// The simulator never saves a state its own loader refuses. Every numbered
// key it writes stays within what the key table reads (the drive lines of
// stand-ins, task ids), also on descriptions that stand at that bound and
// over runs of requests that pass it; the save itself reads each state back
// with the loader's checks before it takes the file's place; and random runs
// of requests on controllers of every level leave state files that read back
// and are written again byte for byte.
#include "RawFibTest.h"
#include "platform/hostsim/desc/Keys.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/state/StateStore.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;

constexpr size_t kPayload = 32;
constexpr uint32_t kOpVerify = 4;
constexpr uint32_t kOpClear = 6;
constexpr uint32_t kTerminate = 104;

// Files set aside as damaged under a root.
std::vector<std::string> damagedFiles(const std::string& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().filename().string().find(".damaged-") != std::string::npos)
            out.push_back(entry.path().string());
    return out;
}

class StateKeysEndToEndTest : public vyntest::HostRootTest {};

// Descriptions that stand at the bound of a key's number: a running task999,
// a drive999 with a member then cleared (no spare to take its place). One
// more task start, or the stand-in of the cleared member, is numbered within
// the bound, so the next command still sees every change: the rename before
// it, and the change itself.
TEST_F(StateKeysEndToEndTest, ADescriptionAtTheBoundTakesOneMoreTaskOrStandIn)
{
    struct Case {
        const char* what;
        const char* described;
        std::vector<std::string> change;
        const char* status;   // of logical drive 0 after it
        const char* seen;     // in GETSTATUS after it ("" none)
    };
    const Case cases[] = {
        {"a running task999, one more task started",
         "base = default\n[adapter0.task999]\njob = 3\nobject = 0x6\ntotal = 0x100000000\n",
         {"TASK", "START", "1", "DEVICE", "0", "5", "verify", "noprompt"}, "Optimal", "Verify"},
        {"a drive999, a member cleared",
         "base = default\n[adapter0]\ndrive3 = 0:3 sas 146G\ndrive999 = 0:9 sas 146G\n",
         {"TASK", "START", "1", "DEVICE", "0", "1", "clear", "noprompt"}, "Degraded", "Clear"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = root() + "/case" + std::to_string(++n);
        makeHostRoot(at);
        const std::string description = at + "/described.conf";
        vyntest::writeFile(description, c.described);
        const auto run = [&](const std::vector<std::string>& args) {
            const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, at, description, args);
            EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
            EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
            return r;
        };
        run({"SETNAME", "1", "LOGICALDRIVE", "0", "Kept"});
        run(c.change);
        const std::string data = run({"GETCONFIG", "1", "LD", "0"}).output;
        EXPECT_NE(data.find("Logical device name                      : Kept"), std::string::npos) << data;
        EXPECT_NE(data.find("Status of logical device                 : " + std::string(c.status)),
                  std::string::npos)
            << data;
        EXPECT_NE(run({"GETSTATUS", "1"}).output.find(c.seen), std::string::npos);
        EXPECT_EQ(damagedFiles(at + "/var/lib/hostsim"), std::vector<std::string>());
        const std::string state = vyntest::readFile(at + "/var/lib/hostsim/adapter0.state");
        EXPECT_EQ(state.find("drive1000"), std::string::npos);
        EXPECT_EQ(state.find("task1000"), std::string::npos);
    }
}

// Requests of the simulator's own, in one process, past the old bound: each
// state saved is read back by the loader.
class StateKeysTest : public vyntest::RawFibTest {
protected:
    // The controller of `description` with an event channel open, as the
    // library keeps one: what it raises goes there rather than into the
    // state's pending list.
    void start(const std::string& description)
    {
        fd_ = openAdapter(description);
        ASSERT_TRUE(sim().ok()) << sim().message();
        uint32_t channel = 0;
        ASSERT_EQ(hostIo().ioctl(fd_, 0x420D0, &channel), 0);
    }
    void TearDown() override
    {
        if (fd_ >= 0)
            hostIo().close(fd_);
        RawFibTest::TearDown();
    }

    // Class 3 sub-command 48: a drive request (verify, clear) on a handle.
    uint32_t driveRequest(uint32_t op, uint32_t handle)
    {
        std::vector<uint8_t> fib = request(3, 9);
        putLe32(fib.data() + kPayload + 12, 0);
        putLe32(fib.data() + kPayload + 16, 48);
        putLe32(fib.data() + kPayload + 20, op);
        putLe32(fib.data() + kPayload + 32, handle);
        return getLe32(send(fd_, fib).data() + kPayload);
    }
    // A container request: parameters in words 2 to 4, input from byte 64.
    // Its container status.
    uint32_t ct(uint32_t code, uint32_t p0, uint32_t p1 = 0, uint32_t p2 = 0, const std::vector<uint8_t>& input = {})
    {
        std::vector<uint8_t> fib = request(2, code);
        putLe32(fib.data() + kPayload + 8, p0);
        putLe32(fib.data() + kPayload + 12, p1);
        putLe32(fib.data() + kPayload + 16, p2);
        putLe16(fib.data() + 8, static_cast<uint16_t>(32 + std::max<size_t>(input.size(), 432)));
        std::copy(input.begin(), input.end(), fib.begin() + 64);
        return getLe32(send(fd_, fib).data() + kPayload + 8);
    }
    // FIB 700 requests 104 to 106 on a task: word 1 of the reply.
    uint32_t taskCommand(uint32_t request, uint32_t id)
    {
        return getLe32(send(fd_, taskRequest(request, id)).data() + kPayload + 4);
    }
    uint32_t terminate(uint32_t id) { return taskCommand(kTerminate, id); }
    // The id of the newest task running on object `object`, 0 when none.
    uint32_t runningOn(uint32_t object)
    {
        uint32_t found = 0;
        for (const auto& [id, t] : sim().controller(0).tasks)
            if (t.object == object && (t.status == ControllerState::Task::kRunning))
                found = id;
        return found;
    }

    // The state file as the loader reads it; false (with a failure) when it
    // would be damage.
    bool loadsBack(ControllerState& out)
    {
        const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
        uint64_t seed = 0;
        std::string error;
        const bool read = StateStore::readState(vyntest::readFile(path), path, 0, out, seed, error);
        EXPECT_TRUE(read) << error;
        return read;
    }

    int fd_ = -1;
};

// 1,020 drive verifies started and stopped, two simulated seconds apart and
// with the clock standing still (no command sleeps): ids past 999 would be
// keys the loader refuses. Up to the bound each task takes the id after the
// highest kept, as before; past it the lowest id no task holds. Ended tasks
// beyond the most recent 16 go whatever the clock says, the earliest started
// first, also once the ids have come round: the state does not grow with
// every task a controller ever ran, and the one just stopped still reports.
class TaskStartsTest : public StateKeysTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(TaskStartsTest, AThousandTaskStartsKeepTheirIdsWithinTheBound)
{
    ASSERT_NO_FATAL_FAILURE(start("base = default\n"));
    std::vector<uint32_t> given;
    for (int round = 0; round < 1020; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(driveRequest(kOpVerify, 5), 0u);
        const uint32_t id = runningOn(5);
        ASSERT_NE(id, 0u);
        ASSERT_LE(id, kMaxKeyNumber);
        ASSERT_EQ(terminate(id), 1u);
        {
            ControllerState read;
            ASSERT_TRUE(loadsBack(read));
            EXPECT_EQ(read.tasks.count(id), 1u);
            ASSERT_LE(read.tasks.size(), 17u);
        }
        given.push_back(id);
        sim().advanceClock(GetParam());
    }
    for (uint32_t i = 0; i < kMaxKeyNumber; ++i)
        ASSERT_EQ(given[i], i + 1);
    EXPECT_EQ(given[kMaxKeyNumber], 1u);
    Simulator next("base = default\n");
    for (size_t i = given.size() - 16; i < given.size(); ++i)
        EXPECT_EQ(next.controller(0).tasks.count(given[i]), 1u) << given[i];
    EXPECT_EQ(damagedFiles(hostFile("/var/lib/hostsim")), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(ClockSteps, TaskStartsTest, ::testing::Values(uint64_t{2000}, uint64_t{0}),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return info.param == 0 ? std::string("ClockStandingStill")
                                                    : "Every" + std::to_string(info.param) + "Ms";
                         });

// A description whose 999 ids are all held, by tasks that run but for a few
// ended ones still reporting their end (the clock standing still), takes one
// more task all the same, under the id of the ended one whose report runs
// out first.
TEST_F(StateKeysTest, WithEveryIdHeldTheEndedTaskWhoseReportRunsOutFirstGoes)
{
    // The controller keeps a few ended tasks whatever the clock says: every
    // id is held by tasks that run, but for a few ended ones still reporting.
    std::string text = "base = default\n";
    for (int id = 1; id <= 999; ++id) {
        const bool ended = id >= 495 && id <= 505;
        text += "[adapter0.task" + std::to_string(id) + "]\njob = 3\nobject = 0x6\n";
        text += ended ? "status = 1\ntotal = 10\ndone = 10\nfinal_until_ms = " + std::to_string(id == 500 ? 10 : 20) + "\n"
                      : "status = 102\ntotal = 1000000000\n";
    }
    ASSERT_NO_FATAL_FAILURE(start(text));
    ASSERT_EQ(driveRequest(kOpVerify, 5), 0u);
    EXPECT_EQ(runningOn(5), 500u);
    ControllerState read;
    ASSERT_TRUE(loadsBack(read));
    EXPECT_EQ(read.tasks.size(), 999u);
    EXPECT_EQ(read.tasks.at(500).object, 5u);
}

// Clears of members with no spare to take their places, on two mirrors in
// turn, each member given back as a spare (which rebuilds it) only once a
// member of the other mirror left: a stand-in always holds a slot while the
// next is made. Each takes the lowest drive line free, never one past the
// bound however many came before. The controller starts at the bounds: a
// drive998 holds the line below the last one a key carries, so a line given
// past the highest held passes the bound in the second round, and a verify
// under task id 996 makes the clears' and rebuilds' ids come round within a
// few rounds.
TEST_F(StateKeysTest, ClearedMembersTakeTheLowestFreeDriveLine)
{
    const std::string described = "base = default\n[adapter0]\ndrive3 = 0:3 sas 146G\ndrive998 = 0:9 sas 146G\n"
                                  "ld1 = raid1 0:4,0:5 size=1G\nld2 = raid1 0:6,0:7 size=1G\n"
                                  "[adapter0.task996]\njob = 3\nobject = 0x9\ntotal = 0x100000000\n";
    ASSERT_NO_FATAL_FAILURE(start(described));
    std::vector<uint32_t> clears;
    const auto clearOf = [this, &clears](uint32_t handle) {
        ASSERT_EQ(driveRequest(kOpClear, handle), 0u);
        const uint32_t clear = runningOn(handle);
        ASSERT_NE(clear, 0u);
        ASSERT_LE(clear, kMaxKeyNumber);
        ASSERT_EQ(terminate(clear), 1u);
        clears.push_back(clear);
    };
    // Drive 4 holds slice 4, drive 6 slice 6; each is given back to its own
    // mirror (a spare dedicated to it, named by its unique id), where it
    // rebuilds the slot within the simulated minute.
    const auto giveBack = [this](uint32_t slice) {
        std::vector<uint8_t> spare = request(2, 41);
        putLe32(spare.data() + kPayload + 8, kFirstUniqueId + (slice == 4 ? 1 : 2));
        putLe32(spare.data() + kPayload + 12, slice);
        send(fd_, spare);
        sim().advanceClock(120000);
    };
    ASSERT_NO_FATAL_FAILURE(clearOf(4));
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint32_t next = round % 2 == 0 ? 6 : 4;
        ASSERT_NO_FATAL_FAILURE(clearOf(next));
        giveBack(next == 6 ? 4 : 6);
        ControllerState read;
        ASSERT_TRUE(loadsBack(read));
        // drive0 to drive7 are described: the one stand-in left is on drive8
        // or drive9.
        std::vector<std::string> standIns;
        for (const auto& [key, line] : read.objects)
            if (line.find("standin=1") != std::string::npos)
                standIns.push_back(key);
        ASSERT_EQ(standIns.size(), 1u);
        EXPECT_TRUE(standIns[0] == "drive8" || standIns[0] == "drive9") << standIns[0];
        const std::string degraded = read.objects.at(next == 6 ? "ld2" : "ld1");
        EXPECT_NE(degraded.find("0:255:"), std::string::npos) << degraded;
    }
    // The ids came round past 999 and went on from the lowest free.
    ASSERT_GE(clears.size(), 2u);
    EXPECT_GT(clears.front(), 996u);
    EXPECT_LT(clears.back(), 996u);
    // The last round cleared a member of ld1 (drive 4): the next process sees
    // it degraded, its slot held by the one stand-in.
    Simulator next(described);
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_NE(next.controller(0).objects.at("ld1").find("0:255:"), std::string::npos)
        << next.controller(0).objects.at("ld1");
    EXPECT_EQ(next.controller(0).objects.at("ld2").find("0:255:"), std::string::npos)
        << next.controller(0).objects.at("ld2");
    EXPECT_EQ(damagedFiles(hostFile("/var/lib/hostsim")), std::vector<std::string>());
}

// A morph that adds drives to a container over containers would leave a
// layout of containers and drives together, which no container line holds:
// it is refused, and nothing is kept of it.
TEST_F(StateKeysTest, AnExtendMorphOverContainersIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(start("base = default\n[adapter0]\nld61 = raid1 0:4,0:5 size=1G\n"
                                  "ld62 = raid1 0:6,0:7 size=1G\nld3 = volume ld61,ld62\n"));
    // Container 3, kind 1, one member (slice 3), extend mode (2).
    std::vector<uint8_t> input(152, 0);
    putLe32(input.data(), 3);
    putLe32(input.data() + 4, 1);
    putLe32(input.data() + 8, 1);
    putLe32(input.data() + 20, 2);
    input[24] = 3;
    EXPECT_EQ(ct(109, 0, 0, 0, input), 194u);
    const std::string saved = vyntest::readFile(hostFile("/var/lib/hostsim/adapter0.state"));
    EXPECT_EQ(saved.find("morph_members"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("job = 108"), std::string::npos) << saved;
}

// Random runs of firmware requests (seeded, so that a failure repeats): each
// state the simulator saves is read back by the loader and written again byte
// for byte, on the built-in controller and on one of every level, volumes of
// containers among them.
class SavedStateRoundTripTest : public StateKeysTest {
protected:
    // Class 3 sub-command 80: a drive forced down (6) or enabled again (5).
    void driveState(uint32_t handle, uint32_t what)
    {
        std::vector<uint8_t> fib = request(3, 9);
        putLe32(fib.data() + kPayload + 12, handle);
        putLe32(fib.data() + kPayload + 16, 80);
        putLe32(fib.data() + kPayload + 20, what);
        send(fd_, fib);
    }

    // One random request of the menu, on the drives, slices, containers and
    // tasks the controller has now.
    std::string oneRequest(std::mt19937& random)
    {
        const ControllerState& c = sim().controller(0);
        const ConfigView v = configurationOf(c);
        const auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
        std::vector<uint32_t> handles, slices, containers, tasks;
        for (const DriveView& d : v.drives) {
            handles.push_back(d.handle());
            if (d.sliceType != 0)
                slices.push_back(d.slice);
        }
        for (const LogDevView& l : v.logDevs)
            if (l.parent == 0xFFFFFFFFu)
                containers.push_back(l.number);
        for (const auto& [id, t] : c.tasks)
            tasks.push_back(id);
        const uint32_t drive = handles.empty() ? 0 : handles[pick(handles.size())];
        const uint32_t slice = slices.empty() ? 0 : slices[pick(slices.size())];
        const uint32_t number = containers.empty() ? 0 : containers[pick(containers.size())];
        const uint32_t task = tasks.empty() ? 1 : tasks[pick(tasks.size())];
        switch (pick(14)) {
        case 0: driveRequest(kOpVerify, drive); return "verify of a drive";
        case 1: driveRequest(kOpClear, drive); return "clear of a drive";
        case 2: taskCommand(kTerminate, task); return "a task stopped";
        case 3: taskCommand(105 + static_cast<uint32_t>(pick(2)), task); return "a task suspended or resumed";
        case 4: driveState(drive, 6); return "a drive forced down";
        case 5: driveState(drive, 5); return "a drive enabled";
        case 6: {
            std::vector<uint8_t> label(16, 0);
            const std::string name = "N" + std::to_string(pick(1000));
            std::copy(name.begin(), name.end(), label.begin());
            ct(131, number, 0, 0, label);
            return "a rename";
        }
        case 7: ct(41, pick(2) == 0 ? 0x80000000u : kFirstUniqueId + number, slice); return "a spare given";
        case 8: ct(42, 0x80000000u, slice); return "a spare taken";
        case 9: ct(17, number); return "a container destroyed";
        case 10: ct(173, static_cast<uint32_t>(pick(2))); return "the adapter verify switched";
        case 11: ct(141, number); return "a consistency check";
        case 12: {
            // A morph in one of its modes (extend among them) adding up to
            // two slices, on any container, those over containers too.
            std::vector<uint8_t> input(152, 0);
            const uint32_t added = static_cast<uint32_t>(pick(3));
            putLe32(input.data(), number);
            putLe32(input.data() + 4, static_cast<uint32_t>(pick(12)));
            putLe32(input.data() + 8, added);
            putLe32(input.data() + 20, static_cast<uint32_t>(pick(3)));
            for (uint32_t i = 0; i < added; ++i)
                input[24 + i] = static_cast<uint8_t>(slices.empty() ? 0 : slices[pick(slices.size())]);
            ct(109, 0, 0, 0, input);
            return "a morph";
        }
        default:
            sim().advanceClock(std::uniform_int_distribution<uint64_t>(0, 90000)(random));
            return "time passing";
        }
    }

    void roundTrips(const std::string& description, uint32_t seed, int requests)
    {
        ASSERT_NO_FATAL_FAILURE(start(description));
        std::mt19937 random(seed);
        const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
        for (int n = 0; n < requests; ++n) {
            const std::string what = oneRequest(random);
            SCOPED_TRACE("request " + std::to_string(n) + ": " + what);
            const std::string saved = vyntest::readFile(path);
            ControllerState read;
            uint64_t stateSeed = 0;
            std::string error;
            ASSERT_TRUE(StateStore::readState(saved, path, 0, read, stateSeed, error)) << error;
            ASSERT_EQ(read.toText(stateSeed), saved);
        }
        EXPECT_EQ(damagedFiles(hostFile("/var/lib/hostsim")), std::vector<std::string>());
    }
};

// The number of requests a run makes: a few seconds in CI, more when
// VYN_PROPERTY_REQUESTS asks for them.
int requestsPerRun()
{
    const char* asked = std::getenv("VYN_PROPERTY_REQUESTS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 250;
}

TEST_F(SavedStateRoundTripTest, OnTheBuiltInController)
{
    roundTrips("base = default\n", 1, requestsPerRun());
}

TEST_F(SavedStateRoundTripTest, OnAControllerOfEveryLevel)
{
    std::string text = "[adapter0]\nbus0 = sas 24\n";
    for (int i = 0; i < 20; ++i)
        text += "drive" + std::to_string(i) + " = 0:" + std::to_string(i) + " sas 146G\n";
    text += "drive20 = 0:20 sas 146G spare=global\n"
            "ld0 = volume 0:0 size=1G\n"
            "ld1 = raid0 0:0,0:1 size=1G\n"
            "ld2 = raid1 0:2,0:3 size=1G\n"
            "ld3 = raid1e 0:4,0:5,0:6 size=1G\n"
            "ld4 = raid5 0:0,0:1,0:2 size=1G name=Data\n"
            "ld5 = raid5ee 0:3,0:4,0:5,0:6 size=1G\n"
            "ld6 = raid6 0:7,0:8,0:9,0:10 size=1G\n"
            "ld7 = raid10 0:11,0:12,0:13,0:14 size=1G\n"
            "ld8 = raid50 0:7,0:8,0:9,0:10,0:11,0:12 size=1G\n"
            "ld9 = raid60 0:0,0:1,0:2,0:3,0:4,0:5,0:6,0:7 size=1G\n"
            "ld10 = volume ld41,ld42\n"
            "ld41 = raid1 0:15,0:16 size=1G\n"
            "ld42 = raid1 0:17,0:18 size=1G\n";
    roundTrips(text, 2, requestsPerRun());
}

}  // namespace
