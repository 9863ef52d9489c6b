// Numbers of the containers the host does not see: the legs of a two-level
// container, the members of a volume moved out of the host's reach and the
// source of a running morph each hold a number of their own at or above
// accessible_containers, and a request that would need one where none is
// free is refused and changes nothing.
#include "RawFibTest.h"
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/state/Controller.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;
using vyntest::word;

constexpr uint32_t kCreated = 305;
constexpr uint32_t kLdRefused = 389;
constexpr uint32_t kMorphStarted = 253;
constexpr uint32_t kMorphNoRoom = 331;

// Twelve drives of 146G on bus 0, targets 0 to 11 (slices 0 to 11).
std::string twelveDrives(const std::string& limits)
{
    std::string text = "hostsim.persist = 0\n[adapter0]\n" + limits;
    for (int i = 0; i < 12; ++i)
        text += "drive" + std::to_string(i) + " = 0:" + std::to_string(i) + " sas 146G\n";
    return text;
}

class ContainerNumbersTest : public vyntest::RawFibTest {
protected:
    std::vector<uint8_t> command(uint32_t code, uint32_t p0, uint32_t p1 = 0, const std::vector<uint8_t>& input = {})
    {
        std::vector<uint8_t> fib = request(2, code);
        vyntest::setWord(fib, 2, p0);
        vyntest::setWord(fib, 3, p1);
        putContainerInput(fib, input);
        fib = send(fd, fib);
        EXPECT_EQ(word(fib, 0), 0u) << code;
        return fib;
    }
    uint32_t status(uint32_t code, uint32_t p0, uint32_t p1 = 0, const std::vector<uint8_t>& input = {})
    {
        return word(command(code, p0, p1, input), 2);
    }
    // CT 237 of RAID type `code` as container `number` over the drives of
    // `targets`, each member from block 2048 on, 1000 MB.
    uint32_t createOn(uint8_t code, uint32_t number, const std::vector<uint32_t>& targets)
    {
        std::vector<uint8_t> h(64 + 12 * targets.size(), 0);
        h[0] = 1;
        h[8] = code;
        putLe32(h.data() + 12, number);
        putLe16(h.data() + 30, static_cast<uint16_t>(targets.size()));
        putLe32(h.data() + 32, 2048 * 1000);
        for (size_t i = 0; i < targets.size(); ++i) {
            putLe32(h.data() + 64 + 12 * i, targets[i]);
            putLe32(h.data() + 64 + 12 * i + 4, 2048);
        }
        return status(237, 0, 0, h);
    }
    // CT 252: container `number` to `kind` over the drives of `slices`.
    uint32_t morph(uint32_t number, uint32_t kind, const std::vector<uint8_t>& slices)
    {
        std::vector<uint8_t> m(156, 0);
        putLe32(m.data(), number);
        putLe32(m.data() + 4, kind);
        putLe32(m.data() + 8, static_cast<uint32_t>(slices.size()));
        putLe32(m.data() + 24, 4);
        std::copy(slices.begin(), slices.end(), m.begin() + 28);
        return status(252, 0, 0, m);
    }
    ControllerState& controller() { return sim().controller(0); }
    // The numbers of the legs of top-level container `number`, in leg order.
    std::vector<uint32_t> legNumbers(uint32_t number)
    {
        const ConfigView v = configurationOf(controller());
        std::vector<uint32_t> out;
        const uint32_t top = topLevelHandle(v, number);
        for (const LogDevView& l : v.logDevs)
            if (l.leg && l.parent == top)
                out.push_back(l.number);
        return out;
    }
    // Every number the view lists is held once.
    void expectEveryNumberOnce()
    {
        const ConfigView v = configurationOf(controller());
        std::set<uint32_t> seen;
        for (const LogDevView& l : v.logDevs)
            EXPECT_TRUE(seen.insert(l.number).second) << "number " << l.number << " twice";
    }
    int fd = -1;
};

// A RAID-10 on 0:4-0:7 beside what the description holds: its legs take the
// highest numbers from accessible_containers up that nothing holds, or it is
// refused as the logical-drive request refuses (389) and changes nothing.
TEST_F(ContainerNumbersTest, ALegTakesOnlyAFreeNumberTheHostDoesNotReach)
{
    struct Case {
        const char* what;
        std::string description;
        uint32_t status;
        std::vector<uint32_t> legs;
    };
    const std::string volume = "ld1 = volume ld63,ld62\nld63 = raid1 0:0,0:1 size=1G\nld62 = raid1 0:2,0:3 size=1G\n";
    const Case cases[] = {
        {"beside a volume whose mirrors hold 63 and 62", twelveDrives(volume), kCreated, {61, 60}},
        {"past a member at 7 and one at 5", twelveDrives("max_containers = 8\naccessible_containers = 4\n"
                                                         "ld1 = volume ld7,ld5\nld7 = raid1 0:0,0:1 size=1G\n"
                                                         "ld5 = raid1 0:2,0:3 size=1G\n"),
         kCreated, {6, 4}},
        {"the numbers past the host's taken by another RAID-10",
         twelveDrives("max_containers = 6\naccessible_containers = 4\nld0 = raid10 0:8,0:9,0:10,0:11\n"), kLdRefused, {}},
        {"the host reaching every number", twelveDrives("max_containers = 8\naccessible_containers = 8\n"), kLdRefused,
         {}},
        {"fewer containers than the host reaches", twelveDrives("max_containers = 8\n"), kLdRefused, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        fd = openAdapter(t.description);
        const ObjectLines before = controller().objects;
        EXPECT_EQ(createOn(4, 2, {4, 5, 6, 7}), t.status);
        if (t.status != kCreated) {
            EXPECT_EQ(controller().objects, before);
            continue;
        }
        EXPECT_EQ(legNumbers(2), t.legs);
        expectEveryNumberOnce();
        // The legs keep their numbers when what held the others goes.
        ASSERT_EQ(status(17, 1), 59u);
        EXPECT_EQ(legNumbers(2), t.legs);
        // ... and a container made later finds them held.
        EXPECT_EQ(status(153, t.legs[0]), 1u);
    }
}

// Each member's partition-table index, by the number of the container or
// leg it belongs to and its place in it.
std::map<std::pair<uint32_t, size_t>, uint32_t> tableIndexesOf(const ConfigView& v)
{
    std::map<std::pair<uint32_t, size_t>, uint32_t> out;
    for (const LogDevView& l : v.logDevs)
        for (size_t m = 0; m < l.members.size(); ++m)
            out[{l.number, m}] = l.members[m].tableIndex;
    return out;
}

// A reader holds the partition table and then reads a container's record:
// the indexes the record names must be those the table gave, whatever other
// containers were deleted or made between. Every member, of a container or
// of a leg, keeps the index it was given; a new container takes the lowest
// free ones.
TEST_F(ContainerNumbersTest, AMemberKeepsItsPartitionTableIndexWhileOthersComeAndGo)
{
    fd = openAdapter(twelveDrives("ld0 = raid1 0:0,0:1 size=1G\nld1 = raid10 0:2,0:3,0:4,0:5 size=1G\n"
                                  "ld2 = raid10 0:6,0:7,0:8,0:9 size=1G\nld3 = raid1 0:10,0:11 size=1G\n"));
    const std::vector<uint32_t> goneLegs = legNumbers(1);
    const auto others = [&goneLegs](std::map<std::pair<uint32_t, size_t>, uint32_t> all) {
        for (auto it = all.begin(); it != all.end();)
            it = it->first.first == 1 || std::count(goneLegs.begin(), goneLegs.end(), it->first.first) != 0
                     ? all.erase(it)
                     : std::next(it);
        return all;
    };
    const auto before = tableIndexesOf(configurationOf(controller()));
    std::set<uint32_t> freed;
    for (const auto& [member, index] : before)
        if (others(before).count(member) == 0)
            freed.insert(index);
    ASSERT_EQ(freed.size(), 6u);

    ASSERT_EQ(status(17, 1), 59u);
    EXPECT_EQ(others(tableIndexesOf(configurationOf(controller()))), others(before));

    ASSERT_EQ(createOn(4, 1, {2, 3, 4, 5}), kCreated);
    const auto after = tableIndexesOf(configurationOf(controller()));
    EXPECT_EQ(others(after), others(before));
    std::set<uint32_t> taken, seen;
    for (const auto& [member, index] : after) {
        EXPECT_TRUE(seen.insert(index).second) << "index " << index << " twice";
        if (others(before).count(member) == 0)
            taken.insert(index);
    }
    EXPECT_EQ(taken, freed);
    // What the lines keep is what the view gives: a next process reads the
    // same indexes.
    Description text;
    std::string error;
    ASSERT_TRUE(text.parse(controller().toText(1), "state", error)) << error;
    const ControllerState again = ControllerState::fromDescription(text, 0);
    EXPECT_EQ(tableIndexesOf(configurationOf(again)), after);
}

// The second half of a split takes the number the request names only when
// nothing holds it, a leg included.
TEST_F(ContainerNumbersTest, ASplitsSecondHalfTakesNoLegsNumber)
{
    fd = openAdapter(twelveDrives("ld0 = raid10 0:0,0:1,0:2,0:3\nld1 = raid1 0:4,0:5 size=1G\n"));
    ASSERT_EQ(legNumbers(0), (std::vector<uint32_t>{63, 62}));
    const ObjectLines before = controller().objects;
    EXPECT_EQ(status(30, 1, 63), 2u);
    EXPECT_EQ(controller().objects, before);
    EXPECT_NE(status(30, 1, 5), 2u);
    expectEveryNumberOnce();
}

// A morph takes at its start the number of its source and those its end
// gives legs the container does not have yet; one that finds them not free
// is refused (331) and changes nothing. What it took stays its own while it
// runs, and its end lays the legs on them.
TEST_F(ContainerNumbersTest, AMorphTakesItsNumbersAtItsStart)
{
    struct Case {
        const char* what;
        std::string limits;
        std::vector<uint8_t> slices;
        uint32_t status;
    };
    const Case cases[] = {
        {"past the container count", "max_containers = 6\naccessible_containers = 4\n", {6, 7, 8, 9, 10, 11},
         kMorphNoRoom},
        {"no number left for its second leg", "max_containers = 8\naccessible_containers = 4\n", {6, 7, 8, 9},
         kMorphNoRoom},
        {"room for its source and both legs", "max_containers = 9\naccessible_containers = 4\n", {6, 7, 8, 9},
         kMorphStarted},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // The RAID-10's legs take the two highest numbers.
        fd = openAdapter(twelveDrives(t.limits + "morph_mask = 0xFFFFFFFF\nld0 = raid10 0:0,0:1,0:2,0:3\n"
                                                 "ld1 = raid1 0:6,0:7\n"));
        sim().setSleepScale(0);
        const ObjectLines before = controller().objects;
        ASSERT_EQ(morph(1, 10, t.slices), t.status);
        if (t.status != kMorphStarted) {
            EXPECT_EQ(controller().objects, before);
            EXPECT_TRUE(controller().tasks.empty());
            continue;
        }
        expectEveryNumberOnce();
        // What the morph's end needs is held: a creation that would take it
        // is refused, and no number past the host's is left.
        EXPECT_EQ(status(153, 4), 1u);
        EXPECT_EQ(status(153, 6), 1u);
        // ... and so is its source's, the lowest past those the host reaches.
        EXPECT_EQ(status(153, 5), 1u);
        EXPECT_EQ(createOn(4, 2, {4, 5, 10, 11}), kLdRefused);
        // A request brings the clock up, and the morph to its end.
        sim().io().sleepMs(3600 * 1000);
        status(153, 0);
        ASSERT_EQ(controller().containerSettings.at(1).morphTask, 0u);
        // RAID-10 over all four drives, its legs on what the start took, and
        // no other logical drive on them.
        const ConfigView v = configurationOf(controller());
        const LogDevView* raid10 = logDevWithNumber(v, 1);
        ASSERT_NE(raid10, nullptr);
        EXPECT_EQ(raid10->raidType, 4u);
        EXPECT_EQ(legNumbers(1), (std::vector<uint32_t>{6, 4}));
        for (const LogDevView& l : v.logDevs)
            if (l.parent == 0xFFFFFFFFu && l.number != 1 && l.number != 0)
                ADD_FAILURE() << "logical drive " << l.number;
        expectEveryNumberOnce();
        // The state the end left reads back.
        Description state;
        std::string error;
        ASSERT_TRUE(state.parse(controller().toText(1), "state", error)) << error;
        EXPECT_TRUE(checkObjects(state, error)) << error;
    }
}

}  // namespace
