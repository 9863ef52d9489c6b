// Containers at work, checked byte for byte: forcing a container online, the
// morph and verify tasks and what a logical-drive creation asked for, as the
// logical-device record, the segment list and the task list show them.
#include "RawFibTest.h"
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/fw/Dispatcher.h"
#include "platform/hostsim/state/Controller.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;

constexpr size_t kData = 64;  // reply data from byte 64
constexpr uint32_t kHandle0 = 0x00100000;
constexpr uint32_t kUid0 = 0x5A000000;

uint64_t getLe64(const uint8_t* p) { return uint64_t{getLe32(p + 4)} << 32 | getLe32(p); }
void putLe64(uint8_t* p, uint64_t v)
{
    putLe32(p, static_cast<uint32_t>(v));
    putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

const char* kContainers = "hostsim.persist = 0\n[adapter0]\ndrive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\n"
                          "drive2 = 0:2 sas 146G\ndrive3 = 0:3 sas 146G\ndrive4 = 0:4 sas 146G\n"
                          "drive5 = 0:5 sas 146G\ndrive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\n"
                          "ld0 = raid1 0:0,0:1 state=failed\nld2 = raid0 0:2,0:3\n";

class ContainerActivityTest : public vyntest::RawFibTest {
protected:
    std::vector<uint8_t> command(int fd, uint32_t code, uint32_t p0, uint32_t p1 = 0, uint32_t capacity = 0,
                                 const std::vector<uint8_t>& input = {})
    {
        std::vector<uint8_t> fib = request(2, code);
        vyntest::setWord(fib, 2, p0);
        vyntest::setWord(fib, 3, p1);
        vyntest::setWord(fib, 7, capacity);
        putContainerInput(fib, input);
        fib = send(fd, fib);
        EXPECT_EQ(vyntest::word(fib, 0), 0u) << code;
        EXPECT_EQ(vyntest::word(fib, 1), code);
        return fib;
    }
    // The 432-byte logical-device record of container `number`.
    std::vector<uint8_t> record(int fd, uint32_t number)
    {
        const std::vector<uint8_t> fib = command(fd, 234, logDevHandleOf(sim().controller(0), number), 1, 432);
        return std::vector<uint8_t>(fib.begin() + kData, fib.begin() + kData + 432);
    }
    // Force online: words 2, 224, number, unique id, mode, flags, list age.
    uint32_t forceOnline(int fd, uint32_t number, uint32_t uid, uint32_t flags, uint32_t age)
    {
        std::vector<uint8_t> fib = request(2, 224);
        const uint32_t words[] = {number, uid, 1, flags, age};
        for (size_t i = 0; i < 5; ++i)
            vyntest::setWord(fib, 2 + i, words[i]);
        fib = send(fd, fib);
        EXPECT_EQ(vyntest::word(fib, 0), 0u);
        EXPECT_EQ(vyntest::word(fib, 1), 224u);
        return vyntest::word(fib, 2);
    }
    uint32_t listAge(int fd) { return getLe32(command(fd, 229, 1, 0, 64).data() + kData); }
    // Jobs of the running tasks (FIB 700 request 100): {job, object} pairs.
    std::vector<std::pair<uint32_t, uint32_t>> jobs(int fd)
    {
        std::vector<uint8_t> fib(512, 0);
        putLe16(fib.data() + 4, 700);
        putLe16(fib.data() + 10, 512);
        vyntest::setWord(fib, 0, 100);
        fib = send(fd, fib);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const unsigned n = (getLe16(fib.data() + 8) - 40) / 16;
        for (unsigned i = 0; i < n; ++i)
            out.push_back({vyntest::word(fib, 2 + 4 * i + 1), vyntest::word(fib, 2 + 4 * i + 2)});
        return out;
    }
};

TEST_F(ContainerActivityTest, ForceOnlineAnswersFromTheContainer)
{
    const int fd = openAdapter(kContainers);
    const uint32_t age = listAge(fd);
    EXPECT_EQ(forceOnline(fd, 5, kUid0 + 5, 0, age), 393u);  // no such container
    EXPECT_EQ(forceOnline(fd, 0, kUid0 + 2, 0, age), 394u);  // another's unique id
    EXPECT_EQ(forceOnline(fd, 0, kUid0, 0, age + 1), 390u);  // lists read before a change
    EXPECT_EQ(forceOnline(fd, 2, kUid0 + 2, 0, age), 395u);  // on line already
    // The logical-device handle names the container as well: the identifier
    // word of the records of the newer configuration interface.
    EXPECT_EQ(forceOnline(fd, 2, kHandle0 + 2, 0, age), 395u);
    EXPECT_EQ(forceOnline(fd, 2, kHandle0, 0, age), 394u);  // another's handle
    EXPECT_EQ(forceOnline(fd, 0, kUid0, 0x15, age), 287u);
    EXPECT_EQ(getLe32(record(fd, 0).data() + 108), 0x15u);
    // The change moved the lists on; forced again it is on line.
    EXPECT_NE(listAge(fd), age);
    EXPECT_EQ(forceOnline(fd, 0, kUid0, 0, listAge(fd)), 395u);
    // The container came back on line: with no channel open, its change
    // notification (4, container 0) waits, once; the refusals told nothing.
    const ControllerState& c = sim().controller(0);
    ASSERT_EQ(c.pendingAif.size(), 1u);
    const uint8_t* notify = c.pendingAif[0].data() + 32;
    EXPECT_EQ(getLe32(notify), 1u);
    EXPECT_EQ(getLe32(notify + 8), 4u);
    EXPECT_EQ(getLe32(notify + 12), 0u);
}

TEST_F(ContainerActivityTest, AMorphRunsAsATaskWithSourceAndDestination)
{
    const int fd = openAdapter(kContainers);
    // CT 252: container, kind, members, stripe, u64 size, mode, slice bytes.
    std::vector<uint8_t> morph(156, 0);
    putLe32(morph.data(), 2);
    putLe32(morph.data() + 4, 4);
    putLe32(morph.data() + 8, 3);
    putLe32(morph.data() + 24, 4);
    morph[28] = 2;
    morph[29] = 3;
    morph[30] = 4;
    EXPECT_EQ(vyntest::word(command(fd, 252, 0, 0, 0, morph), 2), 253u);
    const std::vector<uint8_t> r = record(fd, 2);
    EXPECT_EQ(getLe32(r.data() + 120), 3u);  // task type: morph
    // The container is the destination; its former layout is the source, a
    // device of its own.
    const uint32_t source = getLe32(r.data() + 224);
    EXPECT_NE(source, 0u);
    EXPECT_NE(source, kHandle0 + 2);
    EXPECT_EQ(getLe32(r.data() + 228), kHandle0 + 2);
    const auto running = jobs(fd);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].first, 108u);
    EXPECT_EQ(running[0].second, 2u);
    // A second morph of the same container waits for the first; CT 109 on a
    // number without container is refused.
    EXPECT_EQ(vyntest::word(command(fd, 252, 0, 0, 0, morph), 2), 256u);
    std::vector<uint8_t> old(152, 0);
    putLe32(old.data(), 9);
    EXPECT_EQ(vyntest::word(command(fd, 109, 0, 0, 0, old), 2), 194u);
    EXPECT_EQ(getLe32(record(fd, 0).data() + 120), 0u);
}

// A morph request of container 2 (RAID-0 over 0:2 and 0:3 in kContainers):
// CT 109, or CT 252 with its u64 size.
std::vector<uint8_t> morphRequest(bool wide, uint32_t kind, uint32_t stripe, uint64_t extent, uint32_t mode,
                                  const std::vector<uint8_t>& slices)
{
    std::vector<uint8_t> m(wide ? 156 : 152, 0);
    putLe32(m.data(), 2);
    putLe32(m.data() + 4, kind);
    putLe32(m.data() + 8, static_cast<uint32_t>(slices.size()));
    putLe32(m.data() + 12, stripe);
    if (wide)
        putLe64(m.data() + 16, extent);
    else
        putLe32(m.data() + 16, static_cast<uint32_t>(extent));
    putLe32(m.data() + (wide ? 24 : 20), mode);
    std::copy(slices.begin(), slices.end(), m.begin() + (wide ? 28 : 24));
    return m;
}

// The handles CT 229 list 1 names.
std::vector<uint32_t> listedHandles(const std::vector<uint8_t>& fib)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < getLe32(fib.data() + kData + 4); ++i)
        out.push_back(getLe32(fib.data() + kData + 8 + 4 * i));
    return out;
}

// While the morph runs, the container keeps its layout and its former layout
// is listed as the morph's source; when the task ends, the container has the
// layout the request named: level, stripe, members and the data of its
// members' extent.
TEST_F(ContainerActivityTest, AMorphLeavesTheLayoutItNamesWhenItsTaskEnds)
{
    struct Case {
        const char* what;
        bool wide;
        uint32_t kind;    // morph kind: 3 RAID-0, 4 RAID-5
        uint32_t stripe;  // blocks, 0: as it is
        uint64_t extent;  // blocks of each member, 0: as it is
        uint32_t mode;
        std::vector<uint8_t> slices;
        uint32_t raidType, stripeAfter, members;
        uint64_t blocks;  // 0: as before
    };
    const uint64_t extent = 2048 * 1000;
    const Case cases[] = {
        {"stripe alone", false, 3, 256, 0, 1, {}, 2, 256, 2, 0},
        {"RAID-5 over a third drive", true, 4, 0, extent, 4, {2, 3, 4}, 7, 512, 3, 2 * extent},
        // 0:3 is a member already and stays one.
        {"a drive added", true, 3, 0, extent, 2, {3, 5}, 2, 512, 3, 3 * extent},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const int fd = openAdapter(kContainers);
        sim().setSleepScale(0);
        const std::vector<uint8_t> before = record(fd, 2);
        const std::vector<uint8_t> request = morphRequest(t.wide, t.kind, t.stripe, t.extent, t.mode, t.slices);
        ASSERT_EQ(vyntest::word(command(fd, t.wide ? 252 : 109, 0, 0, 0, request), 2), 253u);

        const std::vector<uint8_t> during = record(fd, 2);
        EXPECT_EQ(getLe32(during.data() + 84), 512u);
        EXPECT_EQ(getLe32(during.data() + 48), 2u);
        const uint32_t source = getLe32(during.data() + 224);
        const std::vector<uint32_t> listed = listedHandles(command(fd, 229, 1, 0, 256));
        EXPECT_NE(std::find(listed.begin(), listed.end(), source), listed.end());
        // The source answers as a device of its own, numbered above the 32
        // containers the host reaches, with the former layout.
        const std::vector<uint8_t> from = command(fd, 234, source, 1, 432);
        EXPECT_EQ(vyntest::word(from, 2), 218u);
        EXPECT_GT(getLe32(from.data() + kData + 20), 32u);
        EXPECT_EQ(getLe32(from.data() + kData + 48), 2u);
        EXPECT_EQ(getLe32(from.data() + kData + 120), 0u);
        EXPECT_EQ(getLe32(command(fd, 249, source, 0, 8 + 2 * 32).data() + kData + 4), 2u);

        sim().io().sleepMs(61000);
        const std::vector<uint8_t> after = record(fd, 2);
        EXPECT_EQ(getLe32(after.data() + 120), 0u);
        EXPECT_EQ(getLe32(after.data() + 224), 0u);
        EXPECT_EQ(getLe32(after.data() + 48), t.raidType);
        EXPECT_EQ(getLe32(after.data() + 84), t.stripeAfter);
        EXPECT_EQ(getLe32(after.data() + 56), t.members);
        EXPECT_EQ(getLe64(after.data() + 64), t.blocks != 0 ? t.blocks : getLe64(before.data() + 64));
        EXPECT_NE(vyntest::word(command(fd, 234, source, 1, 432), 2), 218u);
        const std::vector<uint32_t> left = listedHandles(command(fd, 229, 1, 0, 256));
        EXPECT_EQ(std::find(left.begin(), left.end(), source), left.end());
        EXPECT_EQ(sim().controller(0).containerSettings.at(2).morphTask, 0u);
    }
}

// A morph that shrinks its members frees the blocks behind them; a container
// laid out after it on the same drive keeps its own blocks (and data) rather
// than moving onto those.
TEST_F(ContainerActivityTest, AMorphLeavesTheContainersBesideItWhereTheyWere)
{
    const int fd = openAdapter("hostsim.persist = 0\n[adapter0]\ndrive2 = 0:2 sas 146G\ndrive3 = 0:3 sas 146G\n"
                               "ld2 = raid0 0:2,0:3 size=2000M\nld3 = raid0 0:3 size=1000M\n");
    sim().setSleepScale(0);
    const auto startOfLd3 = [&] {
        const LogDevView* l = logDevWithNumber(configurationOf(sim().controller(0)), 3);
        return l != nullptr && !l->members.empty() ? l->members[0].start : 0;
    };
    const uint64_t held = startOfLd3();
    ASSERT_GT(held, 128u);
    ASSERT_EQ(vyntest::word(command(fd, 252, 0, 0, 0, morphRequest(true, 3, 0, 2048 * 500, 1, {})), 2), 253u);
    sim().io().sleepMs(61000);
    record(fd, 2);  // a request sees the task end
    ASSERT_EQ(sim().controller(0).containerSettings.at(2).morphTask, 0u);
    EXPECT_EQ(logDevWithNumber(configurationOf(sim().controller(0)), 2)->blocks, 2u * 2048 * 500);
    EXPECT_EQ(startOfLd3(), held);
}

// A morph lays its container out where the container is and beside it: into
// free blocks before it, never over the container behind it; a member added
// takes free blocks of its drive that hold the whole extent. A layout that
// fits nowhere so is refused when it is asked (331) with nothing changed,
// and one whose blocks another container took while it ran ends in failure,
// leaving its container as it was.
TEST_F(ContainerActivityTest, AMorphLaysItsContainerOutOnlyWhereItFitsWhole)
{
    // ld2 has 500 MB free before it on 0:2 and 0:3 and ld3 right behind it;
    // 0:4 has about 300 MB free, 0:1 all its blocks until a container takes
    // them all.
    const std::string described =
        "hostsim.persist = 0\n[adapter0]\ndrive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\ndrive2 = 0:2 sas 146G\n"
        "drive3 = 0:3 sas 146G\ndrive4 = 0:4 sas 146G\nld2 = raid0 0:2,0:3 size=2000M starts=1024128,1024128\n"
        "ld3 = raid0 0:2,0:3 size=2000M\nld4 = raid0 0:4 size=149200M\n";
    constexpr uint64_t kMB = 2048;
    struct Case {
        const char* what;
        uint32_t stripe;
        uint64_t extent;
        uint32_t mode;
        std::vector<uint8_t> slices;
        const char* meanwhile;  // a container line that takes blocks while the morph runs
        uint32_t answer;
        uint64_t startAfter;  // of ld2's first member; 0: as it was
        uint64_t blocksAfter; // 0: as before
    };
    const Case cases[] = {
        {"grown beyond the free blocks before it", 0, 1600 * kMB, 1, {}, "", 331, 0, 0},
        {"grown into the free blocks before it", 0, 1400 * kMB, 1, {}, "", 253, 128, 2 * 1400 * kMB},
        {"restriped where it is", 256, 0, 1, {}, "", 253, 1024128, 0},
        {"a member added on a drive without room", 0, 0, 2, {4}, "", 331, 0, 0},
        {"a member added where a container comes meanwhile", 0, 0, 2, {1}, "raid0 0:1", 253, 0, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const int fd = openAdapter(described);
        sim().setSleepScale(0);
        ControllerState& c = sim().controller(0);
        const std::string line = c.objects.at("ld2");
        const LogDevView before = *logDevWithNumber(configurationOf(c), 2);
        const uint64_t behind = logDevWithNumber(configurationOf(c), 3)->members[0].start;
        const std::vector<uint8_t> request = morphRequest(true, 3, t.stripe, t.extent, t.mode, t.slices);
        ASSERT_EQ(vyntest::word(command(fd, 252, 0, 0, 0, request), 2), t.answer);
        if (t.answer != 253) {
            EXPECT_TRUE(jobs(fd).empty());
            EXPECT_EQ(c.objects.at("ld2"), line);
            continue;
        }
        const uint32_t task = c.containerSettings.at(2).morphTask;
        if (*t.meanwhile != '\0')
            c.objects.set("ld5", t.meanwhile);
        sim().io().sleepMs(61000);
        record(fd, 2);
        ASSERT_EQ(c.containerSettings.at(2).morphTask, 0u);
        const ConfigView after = configurationOf(c);
        const LogDevView& l = *logDevWithNumber(after, 2);
        EXPECT_EQ(l.members[0].start, t.startAfter != 0 ? t.startAfter : before.members[0].start);
        EXPECT_EQ(l.blocks, t.blocksAfter != 0 ? t.blocksAfter : before.blocks);
        EXPECT_LE(l.members[0].start + l.members[0].blocks, behind);
        EXPECT_EQ(logDevWithNumber(after, 3)->members[0].start, behind);
        if (*t.meanwhile != '\0') {
            EXPECT_EQ(c.tasks.at(task).status, 2u);
            EXPECT_EQ(c.objects.at("ld2"), line);
        } else {
            EXPECT_EQ(c.tasks.at(task).status, 1u);
        }
    }
}

// A morph a command ended early, or one that names a slice no drive holds or
// more blocks a member than a drive could hold, leaves the container as it
// was.
TEST_F(ContainerActivityTest, AMorphThatDoesNotRunToItsEndChangesNothing)
{
    const int fd = openAdapter(kContainers);
    sim().setSleepScale(0);
    const std::string line = sim().controller(0).objects.at("ld2");
    EXPECT_EQ(vyntest::word(command(fd, 252, 0, 0, 0, morphRequest(true, 4, 0, 0, 4, {2, 3, 40})), 2), 194u);
    EXPECT_EQ(vyntest::word(command(fd, 252, 0, 0, 0, morphRequest(true, 3, 0, uint64_t{1} << 50, 1, {})), 2), 194u);
    EXPECT_TRUE(jobs(fd).empty());
    ASSERT_EQ(vyntest::word(command(fd, 109, 0, 0, 0, morphRequest(false, 3, 256, 0, 1, {})), 2), 253u);
    const uint32_t task = sim().controller(0).containerSettings.at(2).morphTask;
    std::vector<uint8_t> stop(512, 0);
    putLe16(stop.data() + 4, 700);
    putLe16(stop.data() + 10, 512);
    vyntest::setWord(stop, 0, 104);
    vyntest::setWord(stop, 2, task);
    EXPECT_EQ(vyntest::word(send(fd, stop), 1), 1u);
    sim().io().sleepMs(61000);
    EXPECT_EQ(getLe32(record(fd, 2).data() + 84), 512u);
    EXPECT_EQ(sim().controller(0).objects.at("ld2"), line);
    EXPECT_EQ(sim().controller(0).containerSettings.at(2).morphTask, 0u);
}

// The handles of a running morph follow from its container: a description
// that seeds the morph without them, or with another device's, shows the
// container as the destination and its own source all the same.
TEST_F(ContainerActivityTest, ARunningMorphShowsItsOwnHandlesWhateverADescriptionSays)
{
    for (const char* handles : {"", "container2.morph_source = 0x100000\ncontainer2.morph_destination = 0x5\n"}) {
        SCOPED_TRACE(handles);
        const int fd = openAdapter(std::string(kContainers) + "task4.job = 108\ntask4.object = 2\ntask4.total = 100\n" +
                                   "container2.morph_task = 4\n" + handles);
        const std::vector<uint8_t> r = record(fd, 2);
        EXPECT_EQ(getLe32(r.data() + 120), 3u);
        EXPECT_EQ(getLe32(r.data() + 224), kHandle0 + 0x2002);
        EXPECT_EQ(getLe32(r.data() + 228), kHandle0 + 2);
        const std::vector<uint32_t> listed = listedHandles(command(fd, 229, 1, 0, 256));
        EXPECT_NE(std::find(listed.begin(), listed.end(), kHandle0 + 0x2002), listed.end());
    }
}

TEST_F(ContainerActivityTest, VerifyStartsAndEndsTheAdapterVerifyTask)
{
    const int fd = openAdapter(kContainers);
    EXPECT_EQ(vyntest::word(command(fd, 173, 1), 2), 218u);
    auto running = jobs(fd);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].first, 400u);
    // On again: still one task.
    command(fd, 173, 1);
    EXPECT_EQ(jobs(fd).size(), 1u);
    EXPECT_EQ(vyntest::word(command(fd, 173, 0), 2), 218u);
    EXPECT_TRUE(jobs(fd).empty());
    EXPECT_EQ(getLe32(command(fd, 175, 0).data() + 32 + 12) & 1, 0u);
}

TEST_F(ContainerActivityTest, ALogicalDriveKeepsWhatItsCreationAskedFor)
{
    const int fd = openAdapter(kContainers);
    // A mirror at block 4096 of 0:4 and 8192 of 0:5: build (2), priority 1,
    // read cache on, write cache 2.
    std::vector<uint8_t> create(128 + 2 * 20, 0);
    create[0] = 1;
    create[1] = 2;
    create[2] = 1;
    create[3] = 2;
    create[8] = 3;  // RAID-1
    putLe16(create.data() + 10, 1);
    putLe32(create.data() + 12, 1);
    putLe16(create.data() + 30, 2);
    const uint64_t starts[2] = {4096, 8192};
    for (uint32_t i = 0; i < 2; ++i) {
        putLe32(create.data() + 64 + 12 * i, 4 + i);
        putLe32(create.data() + 68 + 12 * i, static_cast<uint32_t>(starts[i]));
    }
    putLe32(create.data() + 32, 2048 * 100);
    EXPECT_EQ(vyntest::word(command(fd, 237, 0, 0, 0, create), 2), 305u);
    const std::vector<uint8_t> r = record(fd, 1);
    EXPECT_EQ(getLe32(r.data() + 132), 1u);
    EXPECT_EQ(getLe32(r.data() + 144), 1u);
    EXPECT_EQ(getLe32(r.data() + 148), 2u);
    const std::vector<uint8_t> segments = command(fd, 249, logDevHandleOf(sim().controller(0), 1), 0, 8 + 2 * 32);
    EXPECT_EQ(getLe32(segments.data() + kData + 4), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(getLe64(segments.data() + kData + 8 + 32 * i + 16), starts[i]);
    bool building = false;
    for (const auto& [job, object] : jobs(fd))
        building = building || (job == 103 && object == 1);
    EXPECT_TRUE(building);

    // A Reed-Solomon RAID-6 (code 13) shows its code and flags1 bit 0x400.
    std::vector<uint8_t> raid6(128 + 4 * 12, 0);
    raid6[0] = 1;
    raid6[8] = 13;
    putLe32(raid6.data() + 12, 3);
    putLe16(raid6.data() + 30, 4);
    // On 0:6 and 0:7 from their start, on 0:4 and 0:5 well after the mirror;
    // 100 MB, so that the next one finds its blocks free.
    putLe32(raid6.data() + 32, 2048 * 100);
    for (uint32_t i = 0; i < 4; ++i) {
        putLe32(raid6.data() + 64 + 12 * i, i < 2 ? 6 + i : 2 + i);
        putLe64(raid6.data() + 68 + 12 * i, i < 2 ? 128 : 1000000);
    }
    EXPECT_EQ(vyntest::word(command(fd, 237, 0, 0, 0, raid6), 2), 305u);
    const std::vector<uint8_t> rs = record(fd, 3);
    EXPECT_EQ(getLe32(rs.data() + 48), 13u);
    EXPECT_EQ(getLe32(rs.data() + 88) & 0x400, 0x400u);
    // The plain code shows neither.
    raid6[8] = 11;
    putLe32(raid6.data() + 12, 4);
    for (uint32_t i = 0; i < 4; ++i)
        putLe64(raid6.data() + 68 + 12 * i, 2000000);
    EXPECT_EQ(vyntest::word(command(fd, 237, 0, 0, 0, raid6), 2), 305u);
    const std::vector<uint8_t> plain = record(fd, 4);
    EXPECT_EQ(getLe32(plain.data() + 48), 11u);
    EXPECT_EQ(getLe32(plain.data() + 88) & 0x400, 0u);
}

TEST(ContainerActivityState, SurvivesTheStateFileAndOlderFilesReadAsBefore)
{
    Description desc;
    std::string error;
    ASSERT_TRUE(desc.parse(kContainers, "test", error)) << error;
    ControllerState first = ControllerState::fromDescription(desc, 0);
    ControllerState::ContainerSettings& s = first.containerSettings[2];
    s.taskPriority = 2;
    s.forceOnlineFlags = 0x15;
    s.morphTask = 7;
    s.morphSource = kHandle0 + 0x2002;
    s.morphDestination = kHandle0 + 2;
    s.morphLevel = "raid5";
    s.morphMembers = "0:2,0:3,0:4";
    s.morphStripe = 256;
    s.morphExtent = 2048 * 1000;
    first.tasks[7].job = 108;
    first.tasks[7].object = 2;
    first.tasks[7].total = 100;
    first.verifyTask = 9;
    const std::string text = first.toText(1);
    Description again;
    ASSERT_TRUE(again.parse(text, "state", error)) << error;
    const ControllerState second = ControllerState::fromDescription(again, 0);
    const ControllerState::ContainerSettings& t = second.containerSettings.at(2);
    EXPECT_EQ(t.taskPriority, 2u);
    EXPECT_EQ(t.forceOnlineFlags, 0x15u);
    EXPECT_EQ(t.morphTask, 7u);
    EXPECT_EQ(t.morphSource, kHandle0 + 0x2002u);
    EXPECT_EQ(t.morphDestination, kHandle0 + 2);
    EXPECT_EQ(second.verifyTask, 9u);
    // The process that sees the task end lays the container out as the
    // morph asked.
    ControllerState later = second;
    later.clockMs += 61000;
    EXPECT_TRUE(advanceTasks(later));
    // Its first two segments keep the indexes the source's had.
    EXPECT_EQ(later.objects.at("ld2"), "raid5 0:2,0:3,0:4 partition_indexes=3,4 stripe=256s size=4096000s");
    EXPECT_EQ(later.containerSettings.at(2).morphTask, 0u);

    // A state file written before these were kept.
    std::string older;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("task_priority") == std::string::npos && line.find("force_online") == std::string::npos &&
            line.find("morph_") == std::string::npos && line.find("verify_task") == std::string::npos)
            older += line + "\n";
    Description old;
    ASSERT_TRUE(old.parse(older, "state", error)) << error;
    const ControllerState third = ControllerState::fromDescription(old, 0);
    const ControllerState::ContainerSettings& u = third.containerSettings.at(2);
    EXPECT_EQ(u.taskPriority, 0u);
    EXPECT_EQ(u.morphTask, 0u);
    EXPECT_EQ(u.morphSource, 0xFFFFFFFFu);
    EXPECT_EQ(u.morphDestination, 0xFFFFFFFFu);
    EXPECT_EQ(third.verifyTask, 0u);
}

}  // namespace

namespace {

// The one rule of changes that meet on a container: each is judged against
// what the controller holds when it arrives, whatever the caller read
// before. Each case seeds what the container holds, sends one change, and
// a refusal leaves the container, its tasks and the others as they were.
TEST_F(ContainerActivityTest, AChangeIsRefusedForWhatItsContainerHoldsWhenItArrives)
{
    const std::string drives = "hostsim.persist = 0\n[adapter0]\ndrive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\n"
                               "drive2 = 0:2 sas 146G\ndrive3 = 0:3 sas 146G\ndrive4 = 0:4 sas 146G\n"
                               "drive5 = 0:5 sas 146G\ndrive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\n";
    const std::string mirrors = "ld2 = raid1 0:2,0:3\nld3 = raid1 0:4,0:5\n";
    const std::string morphing = mirrors + "task4.job = 108\ntask4.object = 2\ntask4.total = 100000\n"
                                           "task4.rate = 1\ncontainer2.morph_task = 4\n";
    const std::string checking = mirrors + "task4.job = 105\ntask4.object = 2\ntask4.total = 100000\ntask4.rate = 1\n";
    const std::string volume = "ld40 = raid1 0:2,0:3\nld41 = raid1 0:4,0:5\nld2 = volume ld40,ld41\n";
    enum class Send { Morph, Volume, Check, Zero, Destroy };
    const struct Case {
        const char* what;
        const std::string& holds;
        Send send;
        uint32_t number;
        uint32_t status;
        bool refused;
    } cases[] = {
        {"a morph of an idle mirror", mirrors, Send::Morph, 2, 253, false},
        {"a morph of a morphing mirror", morphing, Send::Morph, 2, 256, true},
        {"a morph of a mirror being checked", checking, Send::Morph, 2, 259, true},
        {"a morph of a RAID volume", volume, Send::Morph, 2, 259, true},
        {"a morph of a RAID volume's member", volume, Send::Morph, 40, 259, true},
        {"a volume over idle mirrors", mirrors, Send::Volume, 2, 7, false},
        {"a volume over a morphing mirror", morphing, Send::Volume, 2, 2, true},
        {"a volume over a mirror being checked", checking, Send::Volume, 2, 2, true},
        {"a check of an idle mirror", mirrors, Send::Check, 2, 163, false},
        {"a check of a morphing mirror", morphing, Send::Check, 2, 176, true},
        {"a zeroing of an idle mirror", mirrors, Send::Zero, 2, 159, false},
        {"a zeroing of a morphing mirror", morphing, Send::Zero, 2, 0, true},
        {"a delete of an idle mirror", mirrors, Send::Destroy, 2, 59, false},
        {"a delete of a morphing mirror", morphing, Send::Destroy, 2, 3, true},
        {"a delete of a mirror being checked", checking, Send::Destroy, 2, 59, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const int fd = openAdapter(drives + t.holds);
        const ControllerState& c = sim().controller(0);
        using Lines = std::map<std::string, std::string>;
        const Lines lines(c.objects.begin(), c.objects.end());
        const size_t tasks = c.tasks.size();
        std::vector<uint8_t> fib;
        switch (t.send) {
        case Send::Morph: {
            std::vector<uint8_t> request = morphRequest(true, 2, 0, 0, 1, {});
            putLe32(request.data(), t.number);
            fib = command(fd, 252, 0, 0, 0, request);
            break;
        }
        case Send::Volume: {
            std::vector<uint8_t> request(16, 0);
            putLe32(request.data(), 2);
            putLe32(request.data() + 8, t.number);
            putLe32(request.data() + 12, 3);
            fib = command(fd, 171, 0, 0, 0, request);
            break;
        }
        case Send::Check: fib = command(fd, 141, t.number); break;
        case Send::Zero: fib = command(fd, 59, t.number, 0xFFFFFFFFu); break;
        case Send::Destroy: fib = command(fd, 17, t.number); break;
        }
        EXPECT_EQ(vyntest::word(fib, 2), t.status);
        if (t.refused) {
            EXPECT_EQ(Lines(c.objects.begin(), c.objects.end()), lines);
            EXPECT_EQ(c.tasks.size(), tasks);
        }
    }
}

}  // namespace
