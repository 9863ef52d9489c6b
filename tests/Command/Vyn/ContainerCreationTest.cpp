// Creating containers on free space (primary, RAID-50/60) and over other
// containers (secondary), growing volumes and adding or taking mirrors, as
// the controller and the host see it.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_container.h"
#include "Command/Vyn/common/fa_container_cache.h"
#include "Command/Vyn/common/fa_container_intern.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/os/faux_char.h"
#include "Command/Vyn/os/faux_debug.h"
#include "OpenSessionTest.h"
#include "platform/hostsim/fw/Configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using vyn::hostsim::ControllerState;
using vyn::hostsim::Fault;
using vyn::hostsim::configurationOf;

constexpr uint64_t kMB = 1024 * 1024;
constexpr uint64_t kStart = 65536;

// Ten free drives of one SAS bus.
const std::string kDrives =
    "[adapter0]\nbus0 = sas 16\n"
    "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\ndrive2 = 0:2 sas 146G\ndrive3 = 0:3 sas 146G\n"
    "drive4 = 0:4 sas 146G\ndrive5 = 0:5 sas 146G\ndrive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\n"
    "drive8 = 0:8 sas 146G\ndrive9 = 0:9 sas 146G\n";

FSA_STORAGE_DEVICE drive(uint8_t target)
{
    FSA_STORAGE_DEVICE d{};
    d.targetId = target;
    return d;
}

// One extent of `length` bytes at the start of the free space of each of
// the drives first, first + 1, ...
std::vector<FSA_STORAGE_DEVICE_SPACE> extents(uint32_t n, uint8_t first = 0, uint64_t length = 64 * kMB)
{
    std::vector<FSA_STORAGE_DEVICE_SPACE> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = {};
        out[i].device = drive(static_cast<uint8_t>(first + i));
        out[i].start = kStart;
        out[i].length = length;
    }
    return out;
}

tag_FSA_CONTAINER id(uint32_t number)
{
    tag_FSA_CONTAINER c{};
    c.number = number;
    return c;
}

class ContainerCreationTest : public vyntest::OpenSessionTest {
protected:
    void TearDown() override
    {
        FsaUxDbgFileSetLevel(0);
        FsaUxDbgFileClrModule(~0u, ~0u);
        vyntest::OpenSessionTest::TearDown();
    }

    void* begin(const std::string& extra = "")
    {
        void* h = start(kDrives + extra);
        if (h != nullptr)
            sim().setSleepScale(0);
        return h;
    }
    ControllerState& controller() { return sim().controller(0); }
    bool has(uint32_t number) { return controller().objects.count("ld" + std::to_string(number)) != 0; }
    std::string line(uint32_t number) { return controller().objects["ld" + std::to_string(number)]; }
    unsigned creates() { return sent(500, 221) + sent(500, 179); }
    // The last kept request of CT `code`.
    const ControllerState::CtCapture* captured(uint32_t code)
    {
        const ControllerState::CtCapture* last = nullptr;
        for (const ControllerState::CtCapture& c : controller().captured)
            if (c.code == code)
                last = &c;
        return last;
    }
    unsigned ioctls(const std::string& request)
    {
        unsigned n = 0;
        for (const std::string& l : sim().requestLines())
            n += l.find(" " + request) != std::string::npos ? 1 : 0;
        return n;
    }
    // The OS layer's trace of what it told the host.
    void traceHost()
    {
        FsaUxDbgFileSetLevel(4);
        FsaUxDbgFileSetModule(FAUX_DBG_DRIVER, 0);
    }
    std::string hostTrace() { return vyntest::readFile(hostFile("/tmp/dbg.api")); }
    // A RAID volume over two mirrors under `limits` is refused for want of
    // numbers the host does not reach, before anything moves.
    void expectNoSourceMoves(const std::string& limits)
    {
        void* h = begin(limits + "ld0 = raid1 0:0,0:1 size=1G\nld1 = raid1 0:2,0:3 size=2G\n");
        ASSERT_NE(h, nullptr);
        const std::string first = line(0);
        const tag_FSA_CONTAINER sources[] = {id(0), id(1)};
        tag_FSA_CONTAINER out{};
        EXPECT_EQ(FsaCreateSecondaryContainer(h, &out, 3, nullptr, 2, sources, 0, 0), 388u);
        EXPECT_EQ(sent(500, 21) + sent(500, 171), 0u);
        EXPECT_EQ(line(0), first);
        EXPECT_TRUE(has(1));
        EXPECT_FALSE(has(31));
        EXPECT_NE(sim().diskOf(0, 0), "");
        EXPECT_NE(sim().diskOf(0, 1), "");
    }
};

// ---- primary containers ----

TEST_F(ContainerCreationTest, TypeCodesAndMemberCountsAreRefusedBeforeAnythingIsCreated)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    struct Row {
        uint32_t type;
        uint32_t members;
        FSA_STATUS status;
    };
    const Row rows[] = {
        {34, 3, 90},   // RAID-5EE: its own minimum of 4 decides
        {34, 2, 90},
        {4, 2, 211},   // RAID-5
        {40, 2, 90},   // RAID-1E
        {45, 3, 90},   // RAID-6
        {55, 3, 22},   // no row: refused once the free space has passed
        {5, 3, 22},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        tag_FSA_CONTAINER out{};
        const std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = extents(r.members);
        EXPECT_EQ(FsaCreatePrimaryContainer(h, &out, r.type, "x", r.members, spaces.data(), 0, nullptr, 0),
                  r.status);
    }
    // The free space is checked before the type.
    std::vector<FSA_STORAGE_DEVICE_SPACE> unaligned = extents(3);
    unaligned[0].length += 512;
    tag_FSA_CONTAINER out{};
    EXPECT_EQ(FsaCreatePrimaryContainer(h, &out, 55, nullptr, 3, unaligned.data(), 0, nullptr, 0), 147u);
    EXPECT_EQ(creates(), 0u);
    EXPECT_EQ(configurationOf(controller()).logDevs.size(), 0u);
}

TEST_F(ContainerCreationTest, MethodThreeRaid5TakesTheTopNumberAndRaid1ETheBottom)
{
    // Numbers 0 to 32; 32 is the first the host cannot see.
    void* h = begin("max_containers = 33\n");
    ASSERT_NE(h, nullptr);
    tag_FSA_CONTAINER top{};
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = extents(3, 0);
    ASSERT_EQ(FsaCreatePrimaryContainer(h, &top, 7, "Top", 3, spaces.data(), 0, nullptr, 0), 1u);
    EXPECT_EQ(top.number, 32u);
    EXPECT_EQ(line(32).compare(0, 6, "raid5 "), 0) << line(32);
    // Created at the exposure limit, never exposed.
    EXPECT_EQ(sim().diskOf(0, 32), "");

    tag_FSA_CONTAINER bottom{};
    spaces = extents(3, 3);
    ASSERT_EQ(FsaCreatePrimaryContainer(h, &bottom, 42, "Bottom", 3, spaces.data(), 0, nullptr, 0), 1u);
    EXPECT_EQ(bottom.number, 0u);
    EXPECT_EQ(line(0).compare(0, 7, "raid1e "), 0) << line(0);
    EXPECT_NE(sim().diskOf(0, 0), "");
    EXPECT_EQ(bottom.adapterWord, context(h)->adapterIdentityWord);
}

TEST_F(ContainerCreationTest, NoBuildKeepsTheDataAndTellsTheHostSo)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    traceHost();
    tag_FSA_CONTAINER out{};
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = extents(2, 0);
    ASSERT_EQ(FsaCreatePrimaryContainer(h, &out, 1, "Kept", 2, spaces.data(), 0, nullptr, 1), 1u);
    ASSERT_NE(captured(221), nullptr);
    EXPECT_EQ(faGetLe32(captured(221)->input.data() + 12), 5u);  // mode: no build
    EXPECT_EQ(sent(500, 59), 0u);                                  // no file-system erase
    EXPECT_EQ(sent(500, 61) + sent(500, 67), 0u);                  // no scrub
    EXPECT_NE(hostTrace().find("ExposeCtrToOs: container 0 data 1"), std::string::npos) << hostTrace();
    EXPECT_NE(sim().diskOf(0, 0), "");

    // The quick RAID-1 builds: its file system is erased, the host told the
    // container is new.
    sim().clearRequests();
    spaces = extents(2, 2);
    ASSERT_EQ(FsaCreatePrimaryContainer(h, &out, 29, nullptr, 2, spaces.data(), 0, nullptr, 0), 1u);
    EXPECT_EQ(out.number, 1u);
    EXPECT_EQ(faGetLe32(captured(221)->input.data() + 12), 3u);  // mode: quick
    EXPECT_EQ(sent(500, 59), 1u);
    EXPECT_NE(hostTrace().find("ExposeCtrToOs: container 1 data 0"), std::string::npos) << hostTrace();
}

TEST_F(ContainerCreationTest, CacheParametersAreAppliedWhenSetAndTheirFailureIsReported)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    tag_FSA_CONTAINER out{};
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = extents(2, 0);
    const tag_FSA_CONTAINER_PARAMS none{0, 0};
    ASSERT_EQ(FsaCreatePrimaryContainer(h, &out, 29, nullptr, 2, spaces.data(), 0, &none, 0), 1u);
    EXPECT_EQ(sent(500, 111), 0u);

    const tag_FSA_CONTAINER_PARAMS both{1, 1};
    spaces = extents(2, 2);
    ASSERT_EQ(FsaCreatePrimaryContainer(h, &out, 29, nullptr, 2, spaces.data(), 0, &both, 0), 1u);
    EXPECT_EQ(sent(500, 111), 1u);
    EXPECT_EQ(controller().containerSettings[1].readCache, 1u);

    // A refused setting is the answer, yet the container stands.
    ASSERT_TRUE(sim().addFault(0, Fault{"ct 111", "status = 5"}));
    spaces = extents(2, 4);
    EXPECT_EQ(FsaCreatePrimaryContainer(h, &out, 29, nullptr, 2, spaces.data(), 0, &both, 0), 321u);
    EXPECT_TRUE(has(2));
    EXPECT_NE(sim().diskOf(0, 2), "");
}

// Whatever a creation answers, the library hands back the container it made
// and the step after its request that failed, which only it knows: a
// creation refused before its request made none, one whose name, cache
// settings or scrub failed made its container, which stands; a volume over
// containers the same.
TEST_F(ContainerCreationTest, ACreationHandsBackTheContainerItMadeWhateverItAnswers)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    const tag_FSA_CONTAINER_PARAMS both{1, 1};
    struct Row {
        const char* what;
        uint32_t type;
        Fault fault;
        FSA_STATUS status;
        bool made;
        uint32_t step;
    };
    const Row rows[] = {
        {"refused before its request", 55, Fault{}, 22, false, 0},
        {"its request refused", 29, Fault{"ct 221", "status = 5"}, 522, false, 0},
        {"its name refused", 29, Fault{"ct 131", "status = 5"}, 348, true, FSA_MADE_STEP_NAME},
        {"its cache refused", 29, Fault{"ct 111", "status = 5"}, 321, true, FSA_MADE_STEP_CACHE | FSA_MADE_NAMED},
        {"whole", 29, Fault{}, 1, true, 0},
    };
    uint8_t first = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.fault.on.empty()) {
            ASSERT_TRUE(sim().addFault(0, r.fault));
        }
        const size_t before = configurationOf(controller()).logDevs.size();
        tag_FSA_CONTAINER out{};
        std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = extents(2, first);
        EXPECT_EQ(FsaCreatePrimaryContainer(h, &out, r.type, "web", 2, spaces.data(), 0, &both, 0), r.status);
        uint32_t number = 999;
        uint32_t step = 999;
        ASSERT_EQ(FsaGetContainerMade(h, &number, &step), r.made ? 1u : 11u);
        EXPECT_EQ(configurationOf(controller()).logDevs.size(), before + (r.made ? 1 : 0));
        if (!r.made)
            continue;
        EXPECT_TRUE(has(number));
        if (r.status != 1) {
            EXPECT_EQ(step, r.step);
        }
        first = static_cast<uint8_t>(first + 2);
    }
}

TEST_F(ContainerCreationTest, AVolumeWhoseNameFailsHandsBackTheVolumeItMade)
{
    void* h = begin("max_containers = 32\naccessible_containers = 24\nld0 = raid1 0:0,0:1 size=1G\n"
                    "ld1 = raid1 0:2,0:3 size=2G\n");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(sim().addFault(0, Fault{"ct 131", "status = 5"}));
    const tag_FSA_CONTAINER sources[] = {id(0), id(1)};
    tag_FSA_CONTAINER out{};
    EXPECT_EQ(FsaCreateSecondaryContainer(h, &out, 3, "joined", 2, sources, 0, 0), 348u);
    uint32_t number = 999;
    uint32_t step = 999;
    ASSERT_EQ(FsaGetContainerMade(h, &number, &step), 1u);
    EXPECT_EQ(step, static_cast<uint32_t>(FSA_MADE_STEP_NAME));
    EXPECT_TRUE(has(number));
}

TEST_F(ContainerCreationTest, ClearedContainerOnAHostThatAnnouncesDisksIsZeroedNotExposed)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    context(h)->osTypeOverride = 10;
    const uint64_t before = controller().clockMs;
    tag_FSA_CONTAINER out{};
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = extents(2, 0);
    // The status is that of the notice the zeroing sends to the host's
    // clients, which belongs to the event channel.
    FsaCreatePrimaryContainer(h, &out, 23, nullptr, 2, spaces.data(), 0, nullptr, 0);
    EXPECT_TRUE(has(0));
    // The file-system erase and the zeroing of the whole container.
    EXPECT_EQ(sent(500, 59), 2u);
    EXPECT_EQ(sim().diskOf(0, 0), "");
    EXPECT_GE(controller().clockMs - before, 30000u);
}

TEST_F(ContainerCreationTest, TwoLevelCodesPickRaid50OrRaid60)
{
    void* h = begin();
    ASSERT_NE(h, nullptr);
    tag_FSA_CONTAINER out{};
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = extents(6, 0);
    EXPECT_EQ(FsaCreateRAID50(h, &out, 4, nullptr, 3, 6, spaces.data(), 0, nullptr, 0), 22u);
    EXPECT_EQ(FsaCreateRAID50(h, &out, 28, nullptr, 3, 6, spaces.data(), 0, nullptr, 0), 22u);
    EXPECT_EQ(creates(), 0u);
    // The RAID-60 entry takes the same codes: quick RAID-50 in two legs of 3.
    ASSERT_EQ(FsaCreateRAID60(h, &out, 32, "Fifty", 3, 6, spaces.data(), 0, nullptr, 0), 1u);
    EXPECT_EQ(out.number, 0u);
    EXPECT_EQ(line(0).compare(0, 7, "raid50 "), 0) << line(0);
    EXPECT_NE(line(0).find("legs=2"), std::string::npos) << line(0);
    EXPECT_EQ(faGetLe32(captured(221)->input.data()), 14u);
    EXPECT_EQ(faGetLe32(captured(221)->input.data() + 36), 3u);  // mode: quick
}

TEST_F(ContainerCreationTest, SourcesOfASecondaryMustExistAndStandAlone)
{
    void* h = begin("ld0 = raid1 0:0,0:1\nld1 = raid0 0:2\nld2 = raid10 0:4,0:5,0:6,0:7\nld3 = raid0 0:3\n"
                    "container3.locked = 1\n");
    ASSERT_NE(h, nullptr);
    FSAAPI_CONTEXT* ctx = context(h);
    struct Row {
        std::vector<uint32_t> sources;
        FSA_STATUS status;
    };
    const Row rows[] = {
        {{0, 1}, 1},
        {{0, 9}, 421},   // no such container
        {{0, 3}, 421},   // locked
        {{2, 1}, 421},   // multilevel
    };
    for (const Row& r : rows) {
        std::vector<tag_FSA_CONTAINER> list;
        for (uint32_t s : r.sources)
            list.push_back(id(s));
        EXPECT_EQ(VerifySourceContainers(ctx, 2, static_cast<uint32_t>(list.size()), list.data()), r.status)
            << r.sources[1];
    }
}

// ---- secondary containers, volume growth and mirrors ----

TEST_F(ContainerCreationTest, SecondaryIsRefusedForItsSourcesBeforeAnythingMoves)
{
    void* h = begin("ld0 = raid0 0:0 size=1G\nld1 = raid0 0:1 size=2G\nld2 = raid0 0:2 size=1G host=open\n"
                    "ld3 = raid0 0:3 size=1G host=unmapped\nld4 = raid0 0:4 size=1G host=none\n"
                    "ld5 = raid0 0:5 size=1G host=deleted\nld6 = raid1 0:6,0:7 size=1G\n"
                    "ld7 = raid0 0:8 size=1G host=none\ncontainer7.locked = 1\n");
    ASSERT_NE(h, nullptr);
    struct Row {
        const char* name;
        uint32_t type;
        std::vector<uint32_t> sources;
        FSA_STATUS status;
    };
    const Row rows[] = {
        // The sizes are compared before the host is asked: a mounted source
        // of another size is refused for its size.
        {"stripe of unequal sizes", 2, {1, 2}, 25},
        {"mounted", 3, {0, 2}, 547},
        {"unmapped", 3, {0, 3}, 421},
        {"not seen by the host", 3, {0, 4}, 93},
        {"locked and not seen by the host", 3, {0, 7}, 495},
        {"sources of two types", 3, {0, 6}, 421},
        {"no sources", 3, {}, 7},
        {"a mirror of containers", 1, {0, 5}, 22},  // a deleted disk passes
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sim().clearRequests();
        std::vector<tag_FSA_CONTAINER> list;
        for (uint32_t s : r.sources)
            list.push_back(id(s));
        tag_FSA_CONTAINER out{};
        EXPECT_EQ(FsaCreateSecondaryContainer(h, &out, r.type, nullptr, static_cast<uint32_t>(list.size()),
                                              list.data(), 0, 0),
                  r.status);
        EXPECT_EQ(sent(500, 21) + sent(500, 171) + sent(500, 172), 0u);
    }
    EXPECT_EQ(controller().objects.count("ld31") + controller().objects.count("ld63"), 0u);
}

TEST_F(ContainerCreationTest, SourcesMoveToTheTopAndTheVolumeTakesTheLowestNumber)
{
    void* h = begin("max_containers = 32\naccessible_containers = 24\nld0 = raid1 0:0,0:1 size=1G\n"
                    "ld1 = raid1 0:2,0:3 size=2G\n");
    ASSERT_NE(h, nullptr);
    const std::string first = line(0);
    const std::string second = line(1);
    ASSERT_NE(sim().diskOf(0, 0), "");
    const tag_FSA_CONTAINER sources[] = {id(0), id(1)};
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(FsaCreateSecondaryContainer(h, &out, 3, "Span", 2, sources, 0, 0), 1u);
    EXPECT_EQ(out.number, 0u);
    EXPECT_EQ(line(31).compare(0, first.size(), first), 0) << line(31);
    EXPECT_EQ(line(30).compare(0, second.size(), second), 0) << line(30);
    EXPECT_EQ(line(0).compare(0, 17, "volume ld31,ld30 "), 0) << line(0);
    EXPECT_FALSE(has(1));
    // The sources left the host; the volume is its new disk, named and erased.
    EXPECT_EQ(sim().diskOf(0, 1), "");
    EXPECT_EQ(sim().diskOf(0, 31), "");
    EXPECT_NE(sim().diskOf(0, 0), "");
    EXPECT_EQ(sent(500, 171), 1u);
    EXPECT_EQ(sent(500, 59), 1u);
    EXPECT_EQ(controller().containerSettings[0].name, "Span");
    for (const vyn::hostsim::LogDevView& l : configurationOf(controller()).logDevs)
        if (l.number == 0) {
            EXPECT_EQ(l.members.size(), 2u);
            EXPECT_EQ(l.blocks, 3u * 2 * 1024 * 1024);
        }
}

TEST_F(ContainerCreationTest, ASourceThatCannotMoveEndsTheCreation)
{
    void* h = begin("max_containers = 32\naccessible_containers = 24\nld0 = raid1 0:0,0:1 size=1G\n"
                    "ld1 = raid1 0:2,0:3 size=2G\n");
    ASSERT_NE(h, nullptr);
    // The second source's move is refused: the first already moved.
    ASSERT_TRUE(sim().addFault(0, Fault{"ct 21", "status = 2", 1, 1}));
    const tag_FSA_CONTAINER sources[] = {id(0), id(1)};
    tag_FSA_CONTAINER out{};
    EXPECT_EQ(FsaCreateSecondaryContainer(h, &out, 3, nullptr, 2, sources, 0, 0), 43u);
    EXPECT_EQ(sent(500, 171), 0u);
    EXPECT_TRUE(has(1));
    // The source that moved is back at its number.
    EXPECT_TRUE(has(0));
    EXPECT_FALSE(has(31));
    // The host let go of the first source's disk only; both sources are
    // the host's again.
    EXPECT_EQ(ioctls("0x163"), 1u);
    EXPECT_NE(sim().diskOf(0, 0), "");
    EXPECT_NE(sim().diskOf(0, 1), "");
}

// Sources the host reaches go to numbers it does not; when those cannot
// hold them all (one free for two sources, or none past the host's at
// all), nothing moves and nothing leaves the host.
TEST_F(ContainerCreationTest, SourcesThatFindNoHiddenNumberEndTheCreationBeforeAnyMoves)
{
    expectNoSourceMoves("max_containers = 32\naccessible_containers = 31\n");
}

TEST_F(ContainerCreationTest, OnAControllerWhoseHostReachesEveryNumberNoSourceMoves)
{
    expectNoSourceMoves("max_containers = 32\n");
}

// The host reaches four numbers; a RAID-10's legs hold the two past them
// when the controller has six.
const std::string kNoHiddenNumberLayout =
    "accessible_containers = 4\ndrive10 = 0:10 sas 146G\ndrive11 = 0:11 sas 146G\n"
    "ld0 = raid10 0:0,0:1,0:2,0:3\nld1 = raid1 0:6,0:7 size=512M\n";

// Every morph moves its source, and a two-level container numbers its legs,
// where the host does not reach: with no such number free, each is refused
// before its request is sent. One free number lets a morph go.
TEST_F(ContainerCreationTest, MorphsAndTwoLevelCreationsFindingNoHiddenNumberSendNothing)
{
    void* h = begin("max_containers = 6\n" + kNoHiddenNumberLayout);
    ASSERT_NE(h, nullptr);
    std::vector<FSA_STORAGE_DEVICE_SPACE> six = extents(6, 4);
    six[2].device = drive(10);
    six[3].device = drive(11);
    const tag_FSA_CONTAINER mirror = id(1);
    FSA_STORAGE_DEVICE toRaid5[] = {drive(6), drive(7), drive(8)};
    tag_FSA_CONTAINER out{};
    struct Row {
        const char* what;
        std::function<FSA_STATUS()> call;
    };
    const Row rows[] = {
        {"morph", [&] { return FsaMorphContainer(h, &mirror, 4, 3, toRaid5, 0, 0, 0); }},
        {"raid10", [&] { return FsaCreatePrimaryContainer(h, &out, 13, nullptr, 4, six.data(), 0, nullptr, 0); }},
        {"raid50", [&] { return FsaCreateRAID60(h, &out, 32, nullptr, 3, 6, six.data(), 0, nullptr, 0); }},
        {"logical raid10",
         [&] { return FsaCreateLogicalDrive(h, &out, 4, "Ten", 2, 4, six.data(), 0, nullptr, 0, 0, 0); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(), 388u);
    }
    EXPECT_EQ(sent(500, 109) + sent(500, 252) + creates() + sent(500, 124) + sent(500, 237), 0u);
    EXPECT_FALSE(has(2));
}

TEST_F(ContainerCreationTest, OneFreeHiddenNumberLetsAMorphGo)
{
    void* h = begin("max_containers = 7\n" + kNoHiddenNumberLayout);
    ASSERT_NE(h, nullptr);
    const tag_FSA_CONTAINER mirror = id(1);
    FSA_STORAGE_DEVICE toRaid5[] = {drive(6), drive(7), drive(8)};
    ASSERT_EQ(FsaMorphContainer(h, &mirror, 4, 3, toRaid5, 0, 0, 0), FSA_STS_SUCCESS);
    EXPECT_EQ(sent(500, 109) + sent(500, 252), 1u);
}

// Each leg of a two-level container, and a morph's source, takes a number
// the host does not reach: a request finding one fewer free than it needs
// is refused before it is sent, and one finding as many goes. The legs a
// morph's end keeps from the container take none.
TEST_F(ContainerCreationTest, RequestsShortOfHiddenNumbersSendNothingAndThoseWithEnoughGo)
{
    // The six drives no container holds, and the numbers past the host's
    // that ld0's legs leave free on a controller of 6 + free containers.
    const uint8_t freeDrives[] = {4, 5, 8, 9, 10, 11};
    std::vector<FSA_STORAGE_DEVICE_SPACE> six = extents(6);
    for (size_t i = 0; i < six.size(); ++i)
        six[i].device = drive(freeDrives[i]);
    std::vector<FSA_STORAGE_DEVICE_SPACE> lastFour(six.begin() + 2, six.end());
    const tag_FSA_CONTAINER raid10 = id(0);
    const tag_FSA_CONTAINER mirror = id(1);
    FSA_STORAGE_DEVICE toFourDrives[] = {drive(6), drive(7), drive(8), drive(9)};
    FSA_STORAGE_DEVICE toSixDrives[] = {drive(0), drive(1), drive(2), drive(3), drive(4), drive(5)};
    tag_FSA_CONTAINER out{};
    const auto morphs = [this] { return sent(500, 109) + sent(500, 252); };
    const auto logical = [this] { return sent(500, 237); };
    const auto containers = [this] { return creates() + sent(500, 124); };
    // With every number the host reaches held, the next container takes
    // one past them itself.
    const std::string hostNumbersHeld = "ld2 = volume 0:4 size=1G\nld3 = volume 0:5 size=1G\n";
    struct Row {
        const char* what;
        uint32_t needed;
        std::string layout;
        std::function<FSA_STATUS(void*)> call;
        std::function<unsigned()> requests;
    };
    const Row rows[] = {
        {"raid10 of three pairs", 3, "",
         [&](void* h) { return FsaCreatePrimaryContainer(h, &out, 31, nullptr, 6, six.data(), 0, nullptr, 0); },
         containers},
        {"volume of two mirrors", 2, "",
         [&](void* h) { return FsaCreatePrimaryContainer(h, &out, 33, nullptr, 4, six.data(), 0, nullptr, 0); },
         containers},
        {"raid50 of two legs", 2, "",
         [&](void* h) { return FsaCreateRAID60(h, &out, 32, nullptr, 3, 6, six.data(), 0, nullptr, 0); }, containers},
        {"logical raid10 of three pairs", 3, "",
         [&](void* h) { return FsaCreateLogicalDrive(h, &out, 4, "Ten", 3, 6, six.data(), 0, nullptr, 0, 0, 0); },
         logical},
        {"logical raid50 of two legs", 2, "",
         [&](void* h) { return FsaCreateLogicalDrive(h, &out, 8, "Fifty", 2, 6, six.data(), 0, nullptr, 0, 0, 0); },
         logical},
        {"mirror to a raid10 of two pairs", 3, "",
         [&](void* h) { return FsaMorphContainer(h, &mirror, 13, 4, toFourDrives, 0, 0, 0); }, morphs},
        {"raid10 of two pairs to one of three", 2, "",
         [&](void* h) { return FsaMorphContainer(h, &raid10, 13, 6, toSixDrives, 0, 0, 0); }, morphs},
        {"raid10 of two pairs numbered past the host's", 3, hostNumbersHeld,
         [&](void* h) { return FsaCreatePrimaryContainer(h, &out, 31, nullptr, 4, lastFour.data(), 0, nullptr, 0); },
         containers},
    };
    for (const Row& r : rows) {
        for (const uint32_t free : {r.needed - 1, r.needed}) {
            SCOPED_TRACE(std::string(r.what) + ", free " + std::to_string(free));
            closeAdapters();
            void* h =
                begin("max_containers = " + std::to_string(6 + free) + "\n" + kNoHiddenNumberLayout + r.layout);
            ASSERT_NE(h, nullptr);
            const std::string first = line(0);
            const std::string second = line(1);
            if (free < r.needed) {
                EXPECT_EQ(r.call(h), 388u);
                EXPECT_EQ(r.requests(), 0u);
                EXPECT_FALSE(has(r.layout.empty() ? 2 : 4));
                EXPECT_EQ(line(0), first);
                EXPECT_EQ(line(1), second);
            } else {
                EXPECT_EQ(r.call(h), FSA_STS_SUCCESS);
                EXPECT_EQ(r.requests(), 1u);
            }
        }
    }
}

TEST_F(ContainerCreationTest, AVolumeGrowsByAtLeast32Megabytes)
{
    void* h = begin("ld0 = volume 0:0 size=1G\n");
    ASSERT_NE(h, nullptr);
    const tag_FSA_CONTAINER volume = id(0);
    FSA_STORAGE_DEVICE_SPACE space = extents(1, 1, 32 * kMB - 65536)[0];
    EXPECT_EQ(FsaGrowPrimaryVolumeSet(h, &volume, &space), 310u);
    EXPECT_EQ(captured(44), nullptr);
    space.length = 32 * kMB;
    ASSERT_EQ(FsaGrowPrimaryVolumeSet(h, &volume, &space), 1u);
    ASSERT_NE(captured(44), nullptr);
    EXPECT_EQ(captured(44)->param[0], 0u);
    EXPECT_EQ(captured(44)->param[1], 1u);  // the slice of drive 0:1
    EXPECT_EQ(captured(44)->param[2], 65536u);
    // Only a volume set grows.
    const tag_FSA_CONTAINER none = id(5);
    EXPECT_EQ(FsaGrowPrimaryVolumeSet(h, &none, &space), 11u);
}

TEST_F(ContainerCreationTest, MirrorFromVolumeCountsTheDrivesAgainstTheMembers)
{
    void* h = begin("ld0 = volume 0:8 size=1G\nld1 = raid10 0:0,0:1,0:2,0:3,0:4,0:5 legs=3 size=1G\n");
    ASSERT_NE(h, nullptr);
    tag_FSA_CONTAINER multilevel = id(1);
    const std::vector<FSA_STORAGE_DEVICE> many(33, drive(6));
    EXPECT_EQ(FsaCreateMirrorFromVolume(h, &multilevel, 33, many.data()), 27u);
    const FSA_STORAGE_DEVICE two[] = {drive(6), drive(7)};
    EXPECT_EQ(FsaCreateMirrorFromVolume(h, &multilevel, 2, two), 154u);
    EXPECT_EQ(sent(500, 26) + sent(500, 27), 0u);

    tag_FSA_CONTAINER volume = id(0);
    const FSA_STORAGE_DEVICE one[] = {drive(9)};
    ASSERT_EQ(FsaCreateMirrorFromVolume(h, &volume, 1, one), 1u);
    EXPECT_EQ(line(0).compare(0, 14, "raid1 0:8,0:9 "), 0) << line(0);
    EXPECT_EQ(volume.adapterWord, context(h)->adapterIdentityWord);
}

TEST_F(ContainerCreationTest, MirrorOperations)
{
    void* h = begin("ld0 = raid1 0:0,0:1 size=1G\nld1 = raid1 0:2,0:3 size=1G\n");
    ASSERT_NE(h, nullptr);
    tag_FSA_CONTAINER mirror = id(0);
    tag_FSA_CONTAINER second{};
    EXPECT_EQ(FsaMirror(h, 2, &mirror, &second), 30u);
    EXPECT_EQ(mirror.adapterWord, context(h)->adapterIdentityWord);  // refreshed all the same
    EXPECT_EQ(FsaMirror(h, 1, &mirror, nullptr), 7u);
    EXPECT_EQ(sent(500, 30), 0u);

    // Split: the second half becomes the lowest free number, seen by the host.
    ASSERT_EQ(FsaMirror(h, 1, &mirror, &second), 1u);
    EXPECT_EQ(second.number, 2u);
    EXPECT_EQ(line(2).compare(0, 10, "volume 0:1"), 0) << line(2);
    EXPECT_NE(sim().diskOf(0, 2), "");

    // Unmirror keeps the first drive.
    tag_FSA_CONTAINER other = id(1);
    ASSERT_EQ(FsaMirror(h, 0, &other, nullptr), 1u);
    EXPECT_EQ(line(1).compare(0, 11, "volume 0:2 "), 0) << line(1);

    // A session opened read-only may not change mirrors.
    void* ro = openAgain(FSA_ACC_READ_ONLY);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(FsaMirror(ro, 4, &other, nullptr), 122u);
}

}  // namespace
