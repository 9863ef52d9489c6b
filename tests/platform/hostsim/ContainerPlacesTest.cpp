// Where containers stand on their drives, and who they are: a container
// keeps its blocks through every request but the one that lays it out anew
// (its own morph), and every container a request makes has a unique id and
// handle of its own.
#include "RawFibTest.h"
#include "support/VynconfRunner.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/state/Controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vyn::hostsim;

constexpr uint32_t kDrive4 = 4;  // the handle of 0:4

// Containers without stored starts, each laid out after the lower-numbered
// containers of its drives: a stripe to morph, two mirrors that are the
// members of a RAID volume, mirrors, a RAID 10 whose legs share their
// drives. Each has a name, which stays with it under any number.
const char* kUnpinned = "hostsim.persist = 0\n[adapter0]\n"
                        "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\ndrive2 = 0:2 sas 146G\n"
                        "drive3 = 0:3 sas 146G\ndrive4 = 0:4 sas 146G\ndrive5 = 0:5 sas 146G\n"
                        "drive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\n"
                        "ld1 = raid0 0:4,0:5 size=2000M name=Stripe\n"
                        "ld2 = volume ld44,ld45 name=Volume\n"
                        "ld44 = raid1 0:4,0:5 size=1G name=MemberA\n"
                        "ld45 = raid1 0:6,0:7 size=1G name=MemberB\n"
                        "ld6 = raid1 0:4,0:5 size=1G name=Mirror\n"
                        "ld7 = raid10 0:4,0:5,0:6,0:7 size=1G name=Ten\n"
                        "ld8 = raid1 0:0,0:1 size=1G name=Low\n"
                        "ld9 = raid1 0:0,0:1 size=1G name=High\n";

// Two mirrors on the same drives, the first one's blocks written down.
const char* kFirstPinned = "hostsim.persist = 0\n[adapter0]\n"
                           "drive4 = 0:4 sas 146G\ndrive5 = 0:5 sas 146G\n"
                           "ld1 = raid1 0:4,0:5 size=1G starts=128,128 name=Pinned\n"
                           "ld3 = raid1 0:4,0:5 size=1G name=Unpinned\n";

class ContainerPlacesTest : public vyntest::RawFibTest {
protected:
    // A class-2 request: its container status (word 2).
    uint32_t ct(uint32_t code, std::vector<uint32_t> params, const std::vector<uint8_t>& input = {})
    {
        std::vector<uint8_t> fib = request(2, code);
        for (size_t i = 0; i < params.size(); ++i)
            vyntest::setWord(fib, 2 + i, params[i]);
        putContainerInput(fib, input);
        fib = send(fd, fib);
        EXPECT_EQ(vyntest::word(fib, 0), 0u) << code;
        return vyntest::word(fib, 2);
    }
    ControllerState& controller() { return sim().controller(0); }

    // The highest number no container, leg or line holds: where the library
    // moves the members of a RAID volume.
    uint32_t topFreeNumber()
    {
        const ConfigView v = configurationOf(controller());
        for (uint32_t n = controller().maxContainers; n-- > 0;)
            if (logDevWithNumber(v, n) == nullptr && controller().objects.count("ld" + std::to_string(n)) == 0)
                return n;
        return 0;
    }
    // CT 171: a volume over the containers `members`.
    uint32_t raidVolume(const std::vector<uint32_t>& members)
    {
        std::vector<uint8_t> in(8 + 4 * members.size(), 0);
        putLe32(in.data(), static_cast<uint32_t>(members.size()));
        for (size_t i = 0; i < members.size(); ++i)
            putLe32(in.data() + 8 + 4 * i, members[i]);
        return ct(171, {}, in);
    }
    // A RAID volume as the library makes one: each member container moved
    // to the highest free number (CT 21), then the volume over them.
    void raidVolumeOfMoved(const std::vector<uint32_t>& numbers)
    {
        std::vector<uint32_t> moved;
        for (uint32_t n : numbers) {
            moved.push_back(topFreeNumber());
            EXPECT_EQ(ct(21, {n, moved.back()}), 64u);
        }
        EXPECT_EQ(raidVolume(moved), 7u);
    }
    // CT 237: a mirror numbered `number` on 0:4 and 0:5 from block `start`.
    uint32_t mirror(uint32_t number, uint64_t start, uint64_t blocks = 204800)
    {
        std::vector<uint8_t> h(64 + 24, 0);
        h[0] = 1;
        h[8] = 3;
        putLe32(h.data() + 12, number);
        putLe16(h.data() + 30, 2);
        putLe32(h.data() + 32, static_cast<uint32_t>(blocks));
        for (size_t i = 0; i < 2; ++i) {
            putLe32(h.data() + 64 + 12 * i, kDrive4 + static_cast<uint32_t>(i));
            putLe32(h.data() + 64 + 12 * i + 4, static_cast<uint32_t>(start));
        }
        return ct(237, {}, h);
    }

    int fd = -1;
};

// Every drive member's start, by the container's name (a leg's under its
// top's) and the member's drive.
using Places = std::map<std::pair<std::string, uint32_t>, uint64_t>;
Places placesNow(const ControllerState& c)
{
    Places at;
    const ConfigView v = configurationOf(c);
    for (const LogDevView& l : v.logDevs) {
        const LogDevView* owner = l.leg ? logDevWithHandle(v, l.parent) : &l;
        for (const LogDevView::Member& m : l.members)
            if (m.phy != 0xFFFFFFFFu && owner != nullptr && !owner->name.empty())
                at[{owner->name, m.phy}] = m.start;
    }
    return at;
}

// The members that stand elsewhere after a request: a container that is
// gone, or a drive that left its container, is no move.
std::vector<std::string> moved(const Places& before, const Places& after, const std::string& laidOut)
{
    std::vector<std::string> out;
    for (const auto& [key, start] : before) {
        const auto now = after.find(key);
        if (key.first == laidOut || now == after.end() || now->second == start)
            continue;
        out.push_back(key.first + " on drive " + std::to_string(key.second) + ": " + std::to_string(start) + " -> " +
                      std::to_string(now->second));
    }
    return out;
}

// A morph request (CT 252) of container `number` to a RAID 0 whose members
// hold `extent` blocks each.
std::vector<uint8_t> shrinkingMorph(uint32_t number, uint64_t extent)
{
    std::vector<uint8_t> m(156, 0);
    putLe32(m.data(), number);
    putLe32(m.data() + 4, 3);
    putLe32(m.data() + 16, static_cast<uint32_t>(extent));
    putLe32(m.data() + 20, static_cast<uint32_t>(extent >> 32));
    putLe32(m.data() + 24, 1);
    return m;
}

// Whatever request changes the containers, one that survives it, a member of
// a RAID volume or not, stays on the blocks it held: only the container the
// request lays out anew (the end of its own morph) may stand elsewhere.
TEST_F(ContainerPlacesTest, NoRequestMovesAContainerItDoesNotLayOutAnew)
{
    struct Case {
        const char* what;
        const char* description;
        // The request; the name of the container it lays out anew, if any.
        std::function<std::string()> request;
    };
    // A split of mirror `number` (CT 30): the half it gives away, numbered
    // 11, stays on the blocks the mirror's second member held.
    const auto split = [this](uint32_t number) {
        const LogDevView* l = logDevWithNumber(configurationOf(controller()), number);
        ASSERT_TRUE(l != nullptr && l->members.size() == 2);
        const std::string held = std::to_string(l->members[1].start);
        EXPECT_EQ(ct(30, {number, 11}), 134u);
        EXPECT_EQ(startsOf(configurationOf(controller()), 11), held);
    };
    const Case cases[] = {
        {"a destroy below a RAID volume's member", kUnpinned,
         [this] {
             EXPECT_EQ(ct(17, {1, 0, 0}), 59u);
             return "";
         }},
        {"a destroy of a RAID volume with its members", kUnpinned,
         [this] {
             EXPECT_EQ(ct(17, {2, 0, 0}), 59u);
             return "";
         }},
        {"a creation below them all", kUnpinned,
         [this] {
             EXPECT_EQ(mirror(0, 200000000), 305u);
             return "";
         }},
        {"a RAID volume over mirrors moved to the top numbers", kUnpinned,
         [this] {
             raidVolumeOfMoved({6, 8});
             return "";
         }},
        {"a RAID volume over two mirrors, the first one pinned", kFirstPinned,
         [this] {
             raidVolumeOfMoved({1, 3});
             return "";
         }},
        {"a move of the lowest container", kUnpinned,
         [this] {
             EXPECT_EQ(ct(21, {1, topFreeNumber()}), 64u);
             return "";
         }},
        {"a move of a RAID volume's member", kUnpinned,
         [this] {
             EXPECT_EQ(ct(21, {44, 10}), 64u);
             return "";
         }},
        {"a split of a mirror", kUnpinned,
         [&] {
             split(6);
             return "";
         }},
        {"a split of a RAID volume's member", kUnpinned,
         [&] {
             split(44);
             return "";
         }},
        {"the end of a morph that shrinks the lowest container", kUnpinned,
         [this] {
             EXPECT_EQ(ct(252, {}, shrinkingMorph(1, 2048 * 200)), 253u);
             sim().io().sleepMs(61000);
             ct(165, {1});  // a request sees the task end
             EXPECT_EQ(controller().containerSettings.at(1).morphTask, 0u);
             return "Stripe";
         }},
        {"a member leaving its containers", kUnpinned,
         [this] {
             ct(6, {kDrive4});  // a boot record onto 0:4, slice 4
             return "";
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fd = openAdapter(k.description);
        sim().setSleepScale(0);
        const Places before = placesNow(controller());
        const std::string laidOut = k.request();
        const Places after = placesNow(controller());
        EXPECT_EQ(moved(before, after, laidOut), std::vector<std::string>{});
        // Containers of each description stay to be looked at.
        size_t kept = 0;
        for (const auto& [key, start] : before)
            kept += after.count(key);
        EXPECT_GT(kept, 0u);
        // No two containers share a block.
        std::map<uint32_t, std::vector<std::pair<uint64_t, uint64_t>>> extents;
        for (const LogDevView& l : configurationOf(controller()).logDevs)
            for (const LogDevView::Member& m : l.members)
                if (m.phy != 0xFFFFFFFFu) {
                    for (const auto& [from, to] : extents[m.phy])
                        EXPECT_FALSE(m.start < to && from < m.start + m.blocks)
                            << "drive " << m.phy << " block " << m.start;
                    extents[m.phy].push_back({m.start, m.start + m.blocks});
                }
    }
}

// Two mirrors on their own drives: the members of volumes, and mirrors to
// split.
const char* kTwoMirrors = "hostsim.persist = 0\n[adapter0]\n"
                          "drive4 = 0:4 sas 146G\ndrive5 = 0:5 sas 146G\n"
                          "drive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\n"
                          "ld1 = raid1 0:4,0:5 size=1G\nld3 = raid1 0:6,0:7 size=1G\n";

// Containers made under a number another one held before are never taken
// for it: a RAID volume (CT 171) and the second half of a split (CT 30) get
// a unique id and a handle never given before, as a creation's container
// does, while a container that moves keeps its own.
TEST_F(ContainerPlacesTest, EveryContainerARequestMakesHasAnIdOfItsOwn)
{
    struct Identity {
        uint32_t uid = 0, handle = 0;
    };
    const auto identityOf = [this](uint32_t number) {
        Identity id;
        id.uid = 0;
        std::vector<uint8_t> fib = request(2, 165);
        vyntest::setWord(fib, 2, number);
        id.uid = vyntest::word(send(fd, fib), 3);
        if (const LogDevView* l = logDevWithNumber(configurationOf(controller()), number))
            id.handle = l->handle;
        return id;
    };
    struct Case {
        const char* what;
        // Makes a container twice, deleting the first one between: its
        // number each time.
        std::function<uint32_t(int round)> make;
    };
    const Case cases[] = {
        {"a RAID volume",
         [this](int round) {
             if (round == 1) {
                 // Its deletion took the members: two more in their place.
                 EXPECT_EQ(mirror(1, 128), 305u);
                 EXPECT_EQ(mirror(3, 128 + 204800 * 2), 305u);
             }
             EXPECT_EQ(raidVolume({1, 3}), 7u);
             return 0u;
         }},
        {"the second half of a split",
         [this](int round) {
             EXPECT_EQ(ct(30, {round == 0 ? 1u : 3u, 9}), 134u);
             return 9u;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fd = openAdapter(kTwoMirrors);
        std::set<uint32_t> uids, handles;
        for (const uint32_t n : {1u, 3u}) {
            uids.insert(identityOf(n).uid);
            handles.insert(identityOf(n).handle);
        }
        const uint32_t number = k.make(0);
        const Identity first = identityOf(number);
        EXPECT_NE(first.uid, 0u);
        EXPECT_TRUE(uids.insert(first.uid).second) << std::hex << first.uid;
        EXPECT_TRUE(handles.insert(first.handle).second) << std::hex << first.handle;
        ASSERT_EQ(ct(17, {number, 0, 0}), 59u);
        ASSERT_EQ(k.make(1), number);
        const Identity second = identityOf(number);
        EXPECT_NE(second.uid, 0u);
        EXPECT_TRUE(uids.insert(second.uid).second) << std::hex << second.uid;
        EXPECT_TRUE(handles.insert(second.handle).second) << std::hex << second.handle;
    }

    // A container of the description that moves keeps its id and handle;
    // one made under the number it left has others.
    fd = openAdapter(kTwoMirrors);
    const Identity described = identityOf(3);
    EXPECT_EQ(described.uid, kFirstUniqueId + 3);
    ASSERT_EQ(ct(21, {3, 9}), 64u);
    const Identity movedTo = identityOf(9);
    EXPECT_EQ(movedTo.uid, described.uid);
    EXPECT_EQ(movedTo.handle, described.handle);
    EXPECT_EQ(ct(30, {1, 3}), 134u);
    const Identity half = identityOf(3);
    EXPECT_NE(half.uid, described.uid);
    EXPECT_NE(half.handle, described.handle);
}

// The command-line program makes a RAID volume of two new mirrors, deletes it
// and makes another of two more under the same number: the library sees two
// containers, with ids of their own (GETXML's uniqueID).
TEST_F(ContainerPlacesTest, ARaidVolumeUnderAFreedNumberIsAnotherContainerToTheLibrary)
{
    const auto run = [this](const std::vector<std::string>& args) {
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, root(), "default", args);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
        return r.output;
    };
    const std::regex volume("logicalDriveID=\"1\"[^>]* uniqueID=\"([0-9]+)\"");
    std::vector<std::string> ids;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 2; ++i)
            run({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
        run({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"});
        const std::string xml = run({"GETXML"});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(xml, m, volume)) << xml;
        ids.push_back(m[1]);
        if (round == 0) {
            const std::string deleted = run({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
            EXPECT_NE(deleted.find("Command completed successfully."), std::string::npos) << deleted;
        }
    }
    EXPECT_NE(ids[0], ids[1]);
}

}  // namespace
