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

// The text of logical drive `number` in GETCONFIG's output, up to the next one.
std::string logicalDrive(const std::string& config, unsigned number)
{
    const std::string head = "Logical device number " + std::to_string(number) + "\n";
    const size_t at = config.find(head);
    if (at == std::string::npos)
        return "";
    const size_t next = config.find("Logical device number ", at + head.size());
    return config.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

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
        const std::string data = logicalDrive(run({"GETCONFIG", "1", "LD"}).output, 0);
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
    void start(const std::string& description)
    {
        fd_ = openAdapter(description);
        ASSERT_TRUE(sim().ok()) << sim().message();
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
    // FIB 700 request 104: the task ends.
    uint32_t terminate(uint32_t id)
    {
        std::vector<uint8_t> fib(512, 0);
        putLe32(fib.data(), 33);
        putLe16(fib.data() + 4, 700);
        fib[6] = 1;
        putLe16(fib.data() + 8, 72);
        putLe16(fib.data() + 10, 512);
        putLe32(fib.data() + kPayload, kTerminate);
        putLe32(fib.data() + kPayload + 8, id);
        return getLe32(send(fd_, fib).data() + kPayload + 4);
    }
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

// 1,000 drive verifies started and stopped, the clock never moving, so that
// every task that ended still reports its end: ids past 999 would be keys
// the loader refuses; ids come back instead, and never one a kept task holds.
TEST_F(StateKeysTest, AThousandTaskStartsKeepTheirIdsWithinTheBound)
{
    ASSERT_NO_FATAL_FAILURE(start("base = default\n"));
    std::vector<uint32_t> given;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto before = sim().controller(0).tasks;
        ASSERT_EQ(driveRequest(kOpVerify, 5), 0u);
        const uint32_t id = runningOn(5);
        ASSERT_NE(id, 0u);
        ASSERT_LE(id, kMaxKeyNumber);
        ASSERT_EQ(terminate(id), 1u);
        ControllerState read;
        ASSERT_TRUE(loadsBack(read));
        EXPECT_EQ(read.tasks.count(id), 1u);
        given.push_back(id);
    }
    // Up to the bound the ids follow each other as before.
    for (uint32_t i = 0; i < kMaxKeyNumber; ++i)
        EXPECT_EQ(given[i], i + 1);
    Simulator next("base = default\n");
    EXPECT_EQ(next.controller(0).tasks.size(), kMaxKeyNumber);
    EXPECT_EQ(damagedFiles(hostFile("/var/lib/hostsim")), std::vector<std::string>());
}

// 1,000 clears of members with no spare to take their places, on two
// mirrors in turn, each member given back as a spare (which rebuilds it) only
// once a member of the other mirror left: a stand-in always holds a slot while
// the next is made. Each takes the lowest drive line free, never one past the
// bound however many came before.
TEST_F(StateKeysTest, AThousandClearedMembersTakeTheLowestFreeDriveLine)
{
    ASSERT_NO_FATAL_FAILURE(start("base = default\n[adapter0]\ndrive3 = 0:3 sas 146G\n"
                                  "ld1 = raid1 0:4,0:5 size=1G\nld2 = raid1 0:6,0:7 size=1G\n"));
    const auto clearOf = [this](uint32_t handle) {
        ASSERT_EQ(driveRequest(kOpClear, handle), 0u);
        const uint32_t clear = runningOn(handle);
        ASSERT_NE(clear, 0u);
        ASSERT_EQ(terminate(clear), 1u);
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
    for (int round = 0; round < 1000; ++round) {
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
    EXPECT_EQ(damagedFiles(hostFile("/var/lib/hostsim")), std::vector<std::string>());
}

}  // namespace
