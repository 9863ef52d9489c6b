// The container operation export and the container trees behind its
// deletion, against the simulated controller.
#include "FsaThrown.h"
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_container.h"
#include "Command/Vyn/common/fa_container_intern.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/os/HostIo.h"
#include "ContainerTest.h"
#include "ForwardingHostIo.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/fw/ContainerTransport.h"
#include "platform/hostsim/fw/Partitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using vyntest::thrownBy;

namespace {

using vyn::hostsim::ControllerState;
using vyn::hostsim::CtReply;
using vyn::hostsim::CtRequest;
using vyn::hostsim::Request;

constexpr uint32_t kDeleteUnconditional = 13;
constexpr unsigned long kQueryDisk = 0x173;
constexpr unsigned long kDeleteDisk = 0x163;

class ContainerOperationTest : public vyntest::ContainerTest {
protected:
    FSAAPI_CONTEXT* openWritable(const std::string& extra = "") { return open(extra, FSA_ACC_READ_WRITE); }

    static tag_FSA_CONTAINER id(uint32_t number) { return {number, vyntest::kFirstUid + number, 0}; }

    // The requests of CT `code` the controller kept, oldest first.
    std::vector<ControllerState::CtCapture> captured(uint32_t code)
    {
        std::vector<ControllerState::CtCapture> out;
        for (const ControllerState::CtCapture& c : sim().controller(0).captured)
            if (c.code == code)
                out.push_back(c);
        return out;
    }

    // Where the first request matching `match` stands in the trace after
    // `from`; the trace's size when none does.
    template <class Match>
    size_t indexOf(const std::vector<Request>& trace, Match match, size_t from = 0)
    {
        for (size_t i = from; i < trace.size(); ++i)
            if (match(trace[i]))
                return i;
        return trace.size();
    }
    // FIBs of command `command` sent since the open.
    unsigned fibs(unsigned command)
    {
        unsigned n = 0;
        for (const Request& r : sim().requests())
            if (r.isFib && r.command == command)
                ++n;
        return n;
    }
    static bool isCt(const Request& r, uint32_t ct) { return r.isFib && r.command == 500 && r.hasClass && r.fibClass == 2 && r.ct == ct; }

    // The client events (request 107) waiting on the controller: their classes.
    std::vector<uint32_t> clientEventClasses()
    {
        std::vector<uint32_t> classes;
        for (const std::vector<uint8_t>& fib : sim().controller(0).pendingAif)
            if (faGetLe32(fib.data() + 32) == 3)
                classes.push_back(faGetLe32(fib.data() + 40));
        return classes;
    }
};

TEST_F(ContainerOperationTest, CodesWithoutWorkAnswerBeforeOrAfterTheirChecks)
{
    FSAAPI_CONTEXT* ctx = openWritable();
    ASSERT_NE(ctx, nullptr);
    tag_FSA_CONTAINER mirror = id(0);
    tag_FSA_CONTAINER other = id(2);
    struct Case {
        uint32_t code;
        FSA_STATUS status;
        bool sendsNothing;
    };
    // Above 30 and 24 are no operations; 15, 16, 17, 27 and 28 are not
    // implemented (15 and 16 after their checks).
    const Case cases[] = {
        {31, 92, true}, {0xFFFFFFFF, 92, true}, {24, 92, true}, {15, 66, false},
        {16, 66, false}, {17, 66, true},        {27, 66, true}, {28, 66, true},
    };
    const uint32_t age = sim().controller(0).configAge;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        sim().clearRequests();
        EXPECT_EQ(FsaContainer(handle(), &mirror, c.code, &other), c.status);
        if (c.sendsNothing) {
            EXPECT_TRUE(sim().requests().empty());
        }
    }
    EXPECT_EQ(sim().controller(0).configAge, age);
    EXPECT_TRUE(sim().controller(0).captured.empty());
    EXPECT_EQ(sim().controller(0).objects.count("ld0"), 1u);
}

TEST_F(ContainerOperationTest, AReadOnlySessionIsRefused)
{
    ASSERT_NE(open(), nullptr);
    tag_FSA_CONTAINER mirror = id(0);
    EXPECT_EQ(FsaContainer(handle(), &mirror, 0, nullptr), FSA_STS_NOT_OPEN_READ_WRITE);
    EXPECT_TRUE(sim().requests().empty());
}

TEST_F(ContainerOperationTest, MirrorDelayUpToOneHundredTellsTheClients)
{
    FSAAPI_CONTEXT* ctx = openWritable();
    ASSERT_NE(ctx, nullptr);
    tag_FSA_CONTAINER mirror = id(0);
    tag_FSA_CONTAINER missing = id(1);
    uint32_t delay = 100;
    EXPECT_EQ(FsaContainer(handle(), &mirror, 4, &delay), FSA_STS_SUCCESS);
    EXPECT_EQ(sim().controller(0).containerSettings[0].delay, 100u);
    EXPECT_EQ(clientEventClasses(), std::vector<uint32_t>{0x200000});
    delay = 101;
    EXPECT_EQ(FsaContainer(handle(), &mirror, 4, &delay), 226u);
    EXPECT_EQ(FsaContainer(handle(), &missing, 4, &delay), 11u);
    EXPECT_EQ(FsaContainer(handle(), &mirror, 4, nullptr), FSA_STS_BAD_PARAMETER);
    EXPECT_EQ(sim().controller(0).containerSettings[0].delay, 100u);
    EXPECT_EQ(clientEventClasses().size(), 1u);
}

TEST_F(ContainerOperationTest, UserFlagsAreSetAndCleared)
{
    FSAAPI_CONTEXT* ctx = openWritable();
    ASSERT_NE(ctx, nullptr);
    tag_FSA_CONTAINER stripe = id(2);
    const ControllerState& c = sim().controller(0);
    uint16_t flags = 0x8005;
    EXPECT_EQ(FsaContainer(handle(), &stripe, 19, &flags), FSA_STS_SUCCESS);
    EXPECT_EQ(c.containerSettings.at(2).userFlags, 0x8005u);
    // Setting none writes the flags back unchanged.
    flags = 0;
    sim().clearRequests();
    EXPECT_EQ(FsaContainer(handle(), &stripe, 19, &flags), FSA_STS_SUCCESS);
    EXPECT_EQ(sent(106), 1u);
    EXPECT_EQ(c.containerSettings.at(2).userFlags, 0x8005u);
    flags = 0x0004;
    EXPECT_EQ(FsaContainer(handle(), &stripe, 20, &flags), FSA_STS_SUCCESS);
    EXPECT_EQ(c.containerSettings.at(2).userFlags, 0x8001u);
    flags = 0xFFFF;
    EXPECT_EQ(FsaContainer(handle(), &stripe, 20, &flags), FSA_STS_SUCCESS);
    EXPECT_EQ(c.containerSettings.at(2).userFlags, 0u);
}

TEST_F(ContainerOperationTest, SnapshotMapSetsOneBitPerUsedEntry)
{
    FSAAPI_CONTEXT* ctx = openWritable();
    ASSERT_NE(ctx, nullptr);
    // Every one of the map's 24 entries in use, and an odd one in the middle not.
    sim().addCtHandler(220, [](ControllerState&, const CtRequest&, CtReply& r) {
        r.data.assign(384, 0);
        for (size_t e = 0; e < 24; ++e)
            faPutLe32(r.data.data() + 16 * e, e == 5 ? 0 : 0x100 + static_cast<uint32_t>(e));
        r.status = 0;
    });
    tag_FSA_CONTAINER mirror = id(0);
    uint8_t record[20];
    std::fill(record, record + sizeof record, 0xFF);
    faPutLe32(record, 2);
    EXPECT_EQ(FsaContainer(handle(), &mirror, 30, record), FSA_STS_SUCCESS);
    EXPECT_EQ(faGetLe64(record + 12), 0xFFFFDFull);
    EXPECT_EQ(faGetLe32(record), 2u);
}

TEST_F(ContainerOperationTest, RestoreNeedsDeadPartitions)
{
    FSAAPI_CONTEXT* ctx = openWritable();
    ASSERT_NE(ctx, nullptr);
    tag_FSA_CONTAINER mirror = id(0);
    EXPECT_EQ(FsaContainer(handle(), &mirror, 26, nullptr), 405u);
    EXPECT_EQ(sent(120), 0u);
    // The condition check still read the container's record.
    EXPECT_GT(sent(178), 0u);

    // The controller marks the second member dead: the restore goes out.
    sim().controller(0).containerSettings[0].deadMembers = {1};
    CT_InvalidateCache(ctx);
    EXPECT_EQ(FsaContainer(handle(), &mirror, 26, nullptr), FSA_STS_SUCCESS);
    EXPECT_EQ(sent(120), 1u);
    EXPECT_TRUE(sim().controller(0).containerSettings[0].deadMembers.empty());
}

TEST_F(ContainerOperationTest, UnconditionalDeleteTakesTheContainerFromHostAndController)
{
    FSAAPI_CONTEXT* ctx = openWritable();
    ASSERT_NE(ctx, nullptr);
    ASSERT_FALSE(sim().diskOf(0, 2).empty());
    // The file-system clear's parameter 1.
    uint32_t clearWord = 0;
    sim().addCtHandler(59, [&clearWord](ControllerState&, const CtRequest& q, CtReply& r) {
        clearWord = q.param[1];
        r.status = 153;
    });
    CT_UpdateCache(ctx);
    ASSERT_NE(ctx->partitionCache, nullptr);
    ASSERT_NE(ctx->partitionCache->valid, 0u);
    sim().clearRequests();
    tag_FSA_CONTAINER stripe = id(2);
    EXPECT_EQ(FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr), FSA_STS_SUCCESS);

    // The host lets go, the file system is cleared (an exposed container's
    // usage is 12), the controller still knows the container, it goes, and
    // the host's disk is deleted.
    const std::vector<Request> trace = sim().requests();
    const size_t query = indexOf(trace, [](const Request& r) { return r.request == kQueryDisk; });
    const size_t clear = indexOf(trace, [](const Request& r) { return isCt(r, 59); });
    const size_t destroy = indexOf(trace, [](const Request& r) { return isCt(r, 17); });
    size_t exists = trace.size();
    for (size_t i = clear; i < destroy; ++i)
        if (isCt(trace[i], 153))
            exists = i;
    const size_t deleted = indexOf(trace, [](const Request& r) { return r.request == kDeleteDisk; });
    EXPECT_LT(query, clear);
    EXPECT_LT(clear, exists);
    EXPECT_LT(exists, destroy);
    EXPECT_LT(destroy, deleted);
    EXPECT_LT(deleted, trace.size());
    EXPECT_EQ(clearWord, 64u);
    const std::vector<ControllerState::CtCapture> destroys = captured(17);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(destroys[0].param[0], 2u);
    EXPECT_EQ(destroys[0].param[1], 1u);
    EXPECT_EQ(destroys[0].param[2], 2u);

    const ControllerState& c = sim().controller(0);
    EXPECT_EQ(c.objects.count("ld2"), 0u);
    for (const vyn::hostsim::PartitionView& p : vyn::hostsim::partitionsOf(c))
        EXPECT_NE(p.firstNumber, 2u);
    for (const vyn::hostsim::LogDevView& l : vyn::hostsim::configurationOf(c).logDevs)
        EXPECT_NE(l.number, 2u);
    EXPECT_TRUE(sim().diskOf(0, 2).empty());
    EXPECT_EQ(ctx->partitionCache->valid, 0u);
    // The mirror stays.
    EXPECT_EQ(c.objects.count("ld0"), 1u);
    EXPECT_FALSE(sim().diskOf(0, 0).empty());
}

TEST_F(ContainerOperationTest, AContainerTheControllerNoLongerKnowsIsNotDestroyed)
{
    // The existence check answers "none": a container the host can reach
    // must still be known before it is destroyed.
    FSAAPI_CONTEXT* ctx = openWritable("[adapter0.fault0]\non = ct 153\nstatus = 0\ntimes = 0\n");
    ASSERT_NE(ctx, nullptr);
    tag_FSA_CONTAINER stripe = id(2);
    EXPECT_EQ(FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr), 421u);
    EXPECT_EQ(sent(17), 0u);
    EXPECT_EQ(sim().controller(0).objects.count("ld2"), 1u);
}

// A container deleted once, or by another session since this one read the
// configuration, is not there: the delete's not-found (11), never the walk's
// end (17, "maximum number exceeded"), and nothing is sent to destroy it.
TEST_F(ContainerOperationTest, DeletingAContainerThatIsGoneAnswersNotFound)
{
    ASSERT_NE(openWritable(), nullptr);
    tag_FSA_CONTAINER stripe = id(2);
    ASSERT_EQ(FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr), FSA_STS_SUCCESS);
    sim().clearRequests();
    EXPECT_EQ(FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr), 11u);
    EXPECT_EQ(sent(17), 0u);
    tag_FSA_CONTAINER never = id(9);
    EXPECT_EQ(FsaContainer(handle(), &never, kDeleteUnconditional, nullptr), 11u);
    EXPECT_EQ(sim().controller(0).objects.count("ld0"), 1u);
}

// The host below, except that before its `changeAt`-th ioctl (counted from
// 0) another process changes the controller (`change`); it names every ioctl
// it passes on.
class ChangedBeforeAStep : public ForwardingHostIo {
public:
    ChangedBeforeAStep(HostIo& below, vyn::hostsim::Simulator& sim, size_t changeAt,
                       std::function<void(ControllerState&)> change)
        : ForwardingHostIo(below), sim_(sim), changeAt_(changeAt), change_(std::move(change))
    {
    }
    int ioctl(int fd, unsigned long request, void* arg) override
    {
        if (steps.size() == changeAt_) {
            ControllerState& c = sim_.controller(0);
            change_(c);
            ++c.configAge;
        }
        const uint8_t* fib = static_cast<const uint8_t*>(arg);
        const bool ct = request == 0x42008 && fib != nullptr && faGetLe16(fib + 4) == 500 && faGetLe32(fib + 32) == 2;
        steps.push_back(ct ? "ct " + std::to_string(faGetLe32(fib + 36)) : "ioctl " + std::to_string(request));
        return below_.ioctl(fd, request, arg);
    }

    std::vector<std::string> steps;

private:
    vyn::hostsim::Simulator& sim_;
    size_t changeAt_;
    std::function<void(ControllerState&)> change_;
};

// Another process deletes container `number`.
std::function<void(ControllerState&)> deletes(unsigned number)
{
    return [number](ControllerState& c) {
        c.objects.erase("ld" + std::to_string(number));
        c.containerSettings.erase(number);
    };
}

// Two processes deleting the same drive: the container can go between the
// deletion's look-up and any later step. Whichever step then finds it gone,
// the deletion answers not-found (11), never a step's own reason (the
// file-system clearing's 41, the existence check's 421, the destroy's 44, a
// record read's 17); once the destroy went out, the deletion is this one's.
TEST_F(ContainerOperationTest, AContainerThatGoesDuringTheDeletionAnswersNotFound)
{
    tag_FSA_CONTAINER stripe = id(2);
    std::vector<std::string> steps;
    {
        ASSERT_NE(openWritable(), nullptr);
        ChangedBeforeAStep io(hostIo(), sim(), ~size_t{0}, deletes(2));
        ScopedHostIo scope(io);
        ASSERT_EQ(FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr), FSA_STS_SUCCESS);
        steps = io.steps;
    }
    const size_t destroy = std::find(steps.begin(), steps.end(), "ct 17") - steps.begin();
    ASSERT_LT(destroy, steps.size());
    for (const char* step : {"ct 59", "ct 153"})
        EXPECT_NE(std::find(steps.begin(), steps.begin() + destroy, step), steps.begin() + destroy) << step;
    for (size_t at = 0; at < steps.size(); ++at) {
        SCOPED_TRACE("gone before step " + std::to_string(at) + ", " + steps[at]);
        ASSERT_NE(openWritable(), nullptr);
        ChangedBeforeAStep io(hostIo(), sim(), at, deletes(2));
        FSA_STATUS status = 0;
        {
            ScopedHostIo scope(io);
            status = FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr);
        }
        EXPECT_EQ(status, at <= destroy ? 11u : FSA_STS_SUCCESS);
        EXPECT_EQ(sim().controller(0).objects.count("ld2"), 0u);
        EXPECT_EQ(sim().controller(0).objects.count("ld0"), 1u);
    }
}

// A volume over `drives` drives whose record the controller no longer gives
// (CT 178 answers "no container"): a phantom, its extents still on drives
// that remain. Numbered above the accessible limit the host cannot see it
// (usage 0), and its logical-device record carries flags1 0x4, so its delete
// needs no condition of a configured container.
std::string phantomVolume(int drives)
{
    std::string extra = "bus0 = sas 32\n";
    std::string members;
    for (int t = 5; t < 5 + drives; ++t) {
        extra += "drive" + std::to_string(t) + " = 0:" + std::to_string(t) + " sas 146G\n";
        members += (members.empty() ? "" : ",") + std::string("0:") + std::to_string(t);
    }
    extra += "ld40 = volume " + members + "\n";
    extra += "[adapter0.fault0]\non = ct 234\npoke = 120:4=4\ntimes = 0\n";
    return extra;
}

void answerNoContainerRecord(vyn::hostsim::Simulator& sim)
{
    sim.addCtHandler(178, [](ControllerState&, const CtRequest&, CtReply& r) {
        r.data.assign(1152, 0);
        r.status = 0;
    });
}

// Another process deletes the container between the deletion's look-up and a
// later step and creates another under its number, the lowest free one. The
// steps after the look-up name the container by number only: whichever of
// them the newcomer comes before, up to the destroy (a phantom's first
// clearing), the deletion answers not-found (11), and no clearing or destroy
// goes out after the newcomer came. A newcomer that comes right between the
// deletion's question of the number and the clearing or destroy after it is
// the window of one request that any request by number leaves; once the
// destroy went out, the deletion is this one's.
TEST_F(ContainerOperationTest, AContainerCreatedUnderTheNumberDuringTheDeletionIsLeftAlone)
{
    constexpr uint32_t kNewcomer = 0x5B00F00D;
    struct Row {
        const char* what;
        uint32_t number;
        std::string extra;
        bool phantom;
    };
    const Row rows[] = {{"a configured stripe", 2, "", false}, {"a phantom volume", 40, phantomVolume(2), true}};
    const std::vector<std::string> destroying = {"ct 59", "ct 17", "ct 14", "ct 250"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string key = "ld" + std::to_string(row.number);
        tag_FSA_CONTAINER container = id(row.number);
        auto openRow = [&] {
            FSAAPI_CONTEXT* ctx = openWritable(row.extra);
            if (row.phantom)
                answerNoContainerRecord(sim());
            return ctx;
        };
        ASSERT_NE(openRow(), nullptr);
        const std::string line = sim().controller(0).objects.at(key);
        // The newcomer lies where the container lay: what a clearing or a
        // destroy by number would reach.
        auto newcomer = [&](ControllerState& c) {
            c.objects.set(key, line);
            ControllerState::ContainerSettings fresh;
            fresh.uniqueId = kNewcomer;
            c.containerSettings[row.number] = fresh;
        };
        std::vector<std::string> steps;
        {
            ChangedBeforeAStep io(hostIo(), sim(), ~size_t{0}, newcomer);
            ScopedHostIo scope(io);
            ASSERT_EQ(FsaContainer(handle(), &container, kDeleteUnconditional, nullptr), FSA_STS_SUCCESS);
            steps = io.steps;
        }
        const size_t destroy = std::find_first_of(steps.begin(), steps.end(), destroying.begin() + 1,
                                                  destroying.end()) - steps.begin();
        ASSERT_LT(destroy, steps.size());
        // Each step that clears or destroys comes right after the question.
        for (size_t at = 1; at <= destroy; ++at) {
            if (std::count(destroying.begin(), destroying.end(), steps[at]) != 0) {
                EXPECT_EQ(steps[at - 1], "ct 165") << steps[at];
            }
        }
        for (size_t at = 0; at < steps.size(); ++at) {
            // The window of one request: the newcomer between the question
            // and the step it comes before.
            if (at <= destroy && std::count(destroying.begin(), destroying.end(), steps[at]) != 0)
                continue;
            SCOPED_TRACE("newcomer before step " + std::to_string(at) + ", " + steps[at]);
            ASSERT_NE(openRow(), nullptr);
            ChangedBeforeAStep io(hostIo(), sim(), at, newcomer);
            FSA_STATUS status = 0;
            {
                ScopedHostIo scope(io);
                status = FsaContainer(handle(), &container, kDeleteUnconditional, nullptr);
            }
            if (at > destroy) {
                EXPECT_EQ(status, FSA_STS_SUCCESS);
                continue;
            }
            EXPECT_EQ(status, 11u);
            for (size_t later = at; later < io.steps.size(); ++later)
                EXPECT_EQ(std::count(destroying.begin(), destroying.end(), io.steps[later]), 0) << io.steps[later];
            const ControllerState& c = sim().controller(0);
            EXPECT_EQ(c.objects.count(key), 1u);
            EXPECT_EQ(vyn::hostsim::uniqueIdOf(c, row.number), kNewcomer);
        }
    }
}

// The caller looked its container up in a session of its own, before this
// one opened; another process may have deleted it and created another under
// its number in between, so that this session's model already holds the
// newcomer. The key's second word, the handle or the unique id the caller's
// look-up read, tells the two apart: a deletion, a zeroing or a new label
// answers not-found and leaves the newcomer as it was.
TEST_F(ContainerOperationTest, AContainerCreatedUnderTheNumberBeforeTheSessionOpenedIsLeftAlone)
{
    constexpr uint32_t kNumber = 2;
    constexpr uint32_t kNewcomer = 0x5B00F00D;
    constexpr uint32_t kZeroAlways = 7;
    constexpr uint32_t kSetLabel = 22;
    struct Key {
        const char* what;
        uint32_t named;
        bool replaced;
    };
    const Key keys[] = {
        {"named by unique id, replaced", vyntest::kFirstUid + kNumber, true},
        {"named by handle, replaced", vyntest::kFirstHandle + kNumber, true},
        {"named by handle, still there", vyntest::kFirstHandle + kNumber, false},
    };
    char label[] = "renamed";
    const std::string key = "ld" + std::to_string(kNumber);
    for (const uint32_t operation : {kDeleteUnconditional, kZeroAlways, kSetLabel}) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(k.what) + ", operation " + std::to_string(operation));
            ASSERT_NE(openWritable(), nullptr);
            ControllerState& c = sim().controller(0);
            if (k.replaced) {
                c.objects.set(key, std::string(c.objects.at(key)));
                ControllerState::ContainerSettings fresh;
                fresh.uniqueId = kNewcomer;
                c.containerSettings[kNumber] = fresh;
                ++c.configAge;
            }
            const std::map<std::string, std::string> objects(c.objects.begin(), c.objects.end());
            const size_t tasks = c.tasks.size();
            // This session opens after the change.
            void* session = nullptr;
            int aux = 0;
            ASSERT_EQ(FsaOpenAdapter2A("ulb0", nullptr, FSA_LIBRARY_BUILD, FSA_ACC_READ_WRITE, 1, nullptr, nullptr,
                                       &session, &aux),
                      1);
            const tag_FSA_CONTAINER named{kNumber, k.named, 0};
            const FSA_STATUS status =
                FsaContainer(session, &named, operation, operation == kSetLabel ? label : nullptr);
            FsaCloseAdapter(session);
            if (!k.replaced) {
                EXPECT_EQ(status, FSA_STS_SUCCESS);
                continue;
            }
            EXPECT_EQ(status, 11u);
            const std::map<std::string, std::string> after(c.objects.begin(), c.objects.end());
            EXPECT_EQ(after, objects);
            EXPECT_EQ(c.tasks.size(), tasks);
            EXPECT_EQ(vyn::hostsim::uniqueIdOf(c, kNumber), kNewcomer);
            EXPECT_FALSE(c.containerSettings[kNumber].named);
        }
    }
}

// Once the controller destroyed the container, the host failing to let go of
// its disk is the deletion's answer, one that says the disk stays: the
// container is gone, and this session's model no longer has it.
TEST_F(ContainerOperationTest, AHostThatCannotLetGoOfTheDiskAnswersThatTheDiskStays)
{
    FSAAPI_CONTEXT* ctx = openWritable("[adapter0.fault0]\non = ioctl 0x163\nerrno = 22\ntimes = 0\n");
    ASSERT_NE(ctx, nullptr);
    tag_FSA_CONTAINER stripe = id(2);
    EXPECT_EQ(FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr), 65u);
    EXPECT_EQ(sent(17), 1u);
    EXPECT_EQ(sim().controller(0).objects.count("ld2"), 0u);
    const std::vector<Request> trace = sim().requests();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const Request& r) { return r.request == kDeleteDisk; }), 1);
    FSA_CONTAINER_INFO_EXTND info{};
    EXPECT_EQ(FsaGetContainerInfo2(handle(), 0, &stripe, &info, sizeof info), 17u);
    EXPECT_EQ(FsaContainer(handle(), &stripe, kDeleteUnconditional, nullptr), 11u);
}

TEST_F(ContainerOperationTest, APhantomsSegmentsGoInBatchesOfTwenty)
{
    FSAAPI_CONTEXT* ctx = openWritable(phantomVolume(25));
    ASSERT_NE(ctx, nullptr);
    answerNoContainerRecord(sim());
    tag_FSA_CONTAINER volume = id(40);
    EXPECT_EQ(FsaContainer(handle(), &volume, kDeleteUnconditional, nullptr), FSA_STS_SUCCESS);
    const std::vector<ControllerState::CtCapture> batches = captured(250);
    ASSERT_EQ(batches.size(), 2u);
    // Segments {drive handle, start block, block count}: the 21st member
    // (0:25) opens the second request.
    EXPECT_EQ(batches[0].param[0], 20u);
    ASSERT_GE(batches[0].input.size(), 20u * 24);
    EXPECT_EQ(faGetLe32(batches[0].input.data()), 5u);
    EXPECT_EQ(faGetLe64(batches[0].input.data() + 8), 128u);
    EXPECT_EQ(faGetLe32(batches[0].input.data() + 19 * 24), 24u);
    EXPECT_EQ(batches[1].param[0], 5u);
    ASSERT_GE(batches[1].input.size(), 5u * 24);
    EXPECT_EQ(faGetLe32(batches[1].input.data()), 25u);
    EXPECT_EQ(faGetLe64(batches[1].input.data() + 16), faGetLe64(batches[0].input.data() + 16));
    // The phantom's delete goes to the clients; nothing was destroyed.
    EXPECT_EQ(sent(17), 0u);
    const std::vector<uint32_t> classes = clientEventClasses();
    EXPECT_NE(std::find(classes.begin(), classes.end(), 0x40000u), classes.end());
}

TEST_F(ContainerOperationTest, TreesListMemberContainersThenTheContainer)
{
    // A RAID-10 over three mirrored pairs: legs numbered 63, 62 and 61.
    FSAAPI_CONTEXT* ctx = open(
        "drive5 = 0:5 sas 146G\ndrive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\ndrive8 = 0:8 sas 146G\n"
        "drive9 = 0:9 sas 146G\ndrive10 = 0:10 sas 146G\nld4 = raid10 0:5,0:6,0:7,0:8,0:9,0:10 legs=3\n");
    ASSERT_NE(ctx, nullptr);
    uint32_t list[8] = {};
    EXPECT_EQ(GetContainerTree(ctx, 2, list, 8), 1u);
    EXPECT_EQ(list[0], 2u);
    ASSERT_EQ(GetContainerTree(ctx, 4, list, 8), 4u);
    EXPECT_EQ(std::vector<uint32_t>(list, list + 4), (std::vector<uint32_t>{63, 62, 61, 4}));
    // A list without room for the whole tree is never written past.
    std::fill(list, list + 8, 0xAA);
    EXPECT_EQ(thrownBy([&] { GetContainerTree(ctx, 4, list, 3); }), 5u);
    EXPECT_EQ(list[3], 0xAAu);
}

TEST_F(ContainerOperationTest, EndingTasksWithoutStopReadsNoTaskList)
{
    FSAAPI_CONTEXT* ctx = open();
    ASSERT_NE(ctx, nullptr);
    // Without stop only the information is read (it asks for the
    // container's tasks itself).
    EXPECT_EQ(thrownBy([&] { EndAllApiTasksOnContainer(ctx, 2, 0); }), FSA_STS_SUCCESS);
    const unsigned byInformation = fibs(700);
    // With stop, the container's own tree is looked at: one task list more.
    EXPECT_EQ(thrownBy([&] { EndAllApiTasksOnContainer(ctx, 2, 1); }), FSA_STS_SUCCESS);
    EXPECT_EQ(fibs(700), 2 * byInformation + 1);
    // A container that does not exist ends it with the information's status.
    EXPECT_NE(thrownBy([&] { EndAllApiTasksOnContainer(ctx, 1, 1); }), FSA_STS_SUCCESS);
}

TEST_F(ContainerOperationTest, PhantomPartitionsAreClearedOnlyAboveTheExposureLimit)
{
    FSAAPI_CONTEXT* ctx = openWritable(
        "drive5 = 0:5 sas 146G\ndrive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\ndrive8 = 0:8 sas 146G\n"
        "ld4 = raid10 0:5,0:6,0:7,0:8 legs=2\n");
    ASSERT_NE(ctx, nullptr);
    const uint32_t limit = faGetLe32(ctx->generalInfo.bytes + 2272);
    ASSERT_EQ(limit, 32u);
    EXPECT_EQ(deletePhantomContainerPartitions(handle(), 0), 11u);
    EXPECT_EQ(deletePhantomContainerPartitions(handle(), limit), 11u);
    EXPECT_EQ(sent(14), 0u);
    // Nothing cached belongs to a number above the limit without a container.
    EXPECT_EQ(deletePhantomContainerPartitions(handle(), 40), 11u);
    EXPECT_EQ(sent(14), 0u);
    // A leg's partitions are above it: each is cleared.
    EXPECT_EQ(deletePhantomContainerPartitions(handle(), 63), FSA_STS_SUCCESS);
    EXPECT_EQ(sent(14), 2u);
}

}  // namespace
