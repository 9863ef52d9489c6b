// A host root the previous release wrote, read by this one in processes of
// their own: what it saved loads whole and keeps every truth. A RAID volume
// whose members stand where the host reaches them hides them, a container
// past the host's byte counts is served at them, numbers kept for a morph
// that no longer runs go free, a task left on a number no container holds
// ends, and a morph that finds its numbers held fails as it is loaded.
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/state/Controller.h"
#include "DescribedRootTest.h"
#include "SlowTasks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using vyn::hostsim::ControllerState;

using vyntest::kDone;
using vyntest::occurrences;

// `text` with every pair `name=...` of its lines taken out.
std::string withoutPair(std::string text, const std::string& name)
{
    return std::regex_replace(text, std::regex(" " + name + "=\\S+"), "");
}

class UpgradedRootEndToEndTest : public vyntest::DescribedRootTest {
protected:
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        vyntest::DescribedRootTest::TearDown();
    }
    // A fresh root under `name` with `description`; its state file written
    // by a first process.
    void start(const std::string& name, const std::string& description)
    {
        describe(name, description);
        run({"GETCONFIG", "1", "LD"});
    }
    std::string state() const { return stateFile(); }
    // The state file with `from` replaced by `to`, as the previous release
    // would have written it.
    void rewrite(const std::string& from, const std::string& to)
    {
        std::string text = state();
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << "\n" << text;
        text.replace(at, from.size(), to);
        vyntest::writeFile(statePath(), text);
    }
    // The small-limits description with `max_containers = max`.
    static std::string smallLimits(unsigned max)
    {
        std::string text = vyntest::readFile(std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/small-container-limits.conf");
        text.replace(text.find("max_containers = 6"), 18, "max_containers = " + std::to_string(max));
        return text;
    }
};

// The previous release made a RAID volume with its members where the host
// reaches them when the numbers past it were held, and saved no kept
// numbers. With numbers free past the host's (ten containers), the members
// move there as the state loads; with none free (six: the RAID-10's legs
// hold both), they stay, and no view or command takes them for logical
// drives of their own. Either way each logical drive is listed once, the
// volume is named and deleted, and its drives serve again.
TEST_F(UpgradedRootEndToEndTest, AnUpgradedRaidVolumeHidesItsMembers)
{
    struct Case {
        unsigned max;
        const char* volumeLine;  // what the state file holds after the load
    };
    for (const Case& t : {Case{10, "ld1 = volume ld7,ld6"}, Case{6, "ld1 = volume ld3,ld2"}}) {
        SCOPED_TRACE("max_containers = " + std::to_string(t.max));
        start("max" + std::to_string(t.max), smallLimits(t.max));
        std::string previous = withoutPair(withoutPair(state(), "leg_numbers"), "partition_indexes");
        previous.replace(previous.find("ld1 = raid1 0:6,0:7 size=512M\n"), 30,
                         "ld1 = volume ld3,ld2\nld2 = raid1 0:8,0:9 size=512M host=none\n"
                         "ld3 = raid1 0:6,0:7 size=512M host=none\n");
        vyntest::writeFile(statePath(), previous);

        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_EQ(occurrences(config, "Logical device number "), 2u) << config;
        EXPECT_EQ(occurrences(config, "Logical device number 1\n"), 1u) << config;
        EXPECT_NE(config.find("RAID level                               : RAID_volume"), std::string::npos) << config;
        EXPECT_NE(state().find(std::string("\n") + t.volumeLine), std::string::npos) << state();
        // Each logical drive once: the members only inside their volume.
        const std::string xml = run({"GETXML", "1"}).output;
        std::map<std::string, int> ids;
        for (size_t at = xml.find("<LogicalDrive "); at != std::string::npos; at = xml.find("<LogicalDrive ", at + 1))
            ++ids[vyntest::xmlAttribute(xml.substr(at, xml.find('>', at) - at), "uniqueID")];
        EXPECT_EQ(ids.size(), 4u) << xml;
        for (const auto& [id, count] : ids)
            EXPECT_EQ(count, 1) << "uniqueID " << id;

        for (const char* member : {"2", "3", "6", "7"}) {
            SCOPED_TRACE(std::string("member ") + member);
            const std::string gone = std::string("Logical device ") + member + " does not exist.";
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"DELETE", "1", "LOGICALDRIVE", member, "noprompt"},
                  std::vector<std::string>{"TASK", "START", "1", "LOGICALDRIVE", member, "verify", "noprompt"}}) {
                const vyntest::ProgramRun r = run(args);
                EXPECT_NE(r.exitCode, 0) << r.output;
                EXPECT_NE(r.output.find(gone), std::string::npos) << r.output;
            }
            const vyntest::ProgramRun named = run({"SETNAME", "1", "LOGICALDRIVE", member, "nm"});
            EXPECT_NE(named.exitCode, 0) << named.output;
            EXPECT_NE(named.output.find("Logical device does not exist."), std::string::npos) << named.output;
            const std::string one = run({"GETCONFIG", "1", "LD", member}).output;
            EXPECT_NE(one.find(std::string("Logical device number ") + member + " does not exist"), std::string::npos)
                << one;
        }

        succeed({"SETNAME", "1", "LOGICALDRIVE", "1", "nm"});
        EXPECT_NE(run({"GETCONFIG", "1", "LD", "1"}).output.find("Logical device name                      : nm"),
                  std::string::npos);
        succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
        const std::string after = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_EQ(occurrences(after, "Logical device number "), 1u) << after;
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "8", "0", "9", "noprompt"});
    }
}

// The previous release served a RAID volume past 2^64 bytes with a wrapped
// size and saved it. Its state file loads with every other container, the
// volume's size stopped at the host's counts; a description of it is still
// refused at its line.
TEST_F(UpgradedRootEndToEndTest, AVolumePastTheHostsByteCountsLoadsWithEveryOtherContainer)
{
    const std::string lines = "base = default\n[adapter0]\n"
                              "drive8 = 0:9 sas 16777215T\ndrive9 = 0:10 sas 16777215T\n"
                              "drive10 = 0:11 sas 16777215T\ndrive11 = 0:12 sas 16777215T\n"
                              "ld40 = raid1 0:9,0:10\nld41 = raid1 0:11,0:12\n";
    start("state", lines + "ld2 = raid1 0:4,0:5 size=1G name=Kept\n");
    succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "Made", "1024", "1", "0", "6", "0", "7", "noprompt"});
    rewrite("\nld40 = ", "\nld5 = volume ld40,ld41\nld40 = ");

    const std::string config = run({"GETCONFIG", "1", "LD"}).output;
    EXPECT_EQ(occurrences(config, "Logical device number "), 4u) << config;
    for (const char* shown : {"Logical device number 0\n", "Logical device number 1\n", "Logical device number 2\n",
                              "Logical device name                      : Made\n"})
        EXPECT_NE(config.find(shown), std::string::npos) << shown << "\n" << config;
    const size_t volume = config.find("Logical device number 5\n");
    ASSERT_NE(volume, std::string::npos) << config;
    EXPECT_NE(config.find("   Size                                     : 17592186044415 MB\n", volume),
              std::string::npos)
        << config;
    EXPECT_FALSE(std::filesystem::exists(statePath() + ".damaged-1"));
    succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "Again"});
    EXPECT_NE(run({"GETCONFIG", "1", "LD", "2"}).output.find("Again"), std::string::npos);

    const std::string fresh = root() + "/described";
    vyntest::HostRootTest::makeHostRoot(fresh);
    vyntest::writeFile(fresh + "/d.conf", lines + "ld1 = volume ld40,ld41\n");
    const vyntest::ProgramRun described =
        vyntest::runVynconf(VYNCONF_PATH, fresh, fresh + "/d.conf", {"GETCONFIG", "1", "LD"});
    EXPECT_NE(described.error.find("the members of 'ld1' hold more than 2^64 - 1 bytes"), std::string::npos)
        << described.error;
    EXPECT_NE(described.output.find("Controllers found: 0"), std::string::npos) << described.output;
}

// On six containers, the host reaching four, the previous release left
// `morph_source_number` and `morph_leg_numbers` on the mirror's line with no
// morph running. They go free as the state loads: a RAID-10 takes them.
TEST_F(UpgradedRootEndToEndTest, NumbersKeptForNoMorphGoFreeAtLoad)
{
    start("root", smallLimits(6));
    succeed({"DELETE", "1", "LOGICALDRIVE", "0", "noprompt"});
    rewrite("ld1 = raid1 0:6,0:7 size=512M", "ld1 = raid1 0:6,0:7 size=512M morph_source_number=4 morph_leg_numbers=5");
    succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "0", "0", "1", "0", "2", "0", "3", "noprompt"});
    EXPECT_EQ(state().find("morph_source_number"), std::string::npos) << state();
    EXPECT_EQ(state().find("morph_leg_numbers"), std::string::npos) << state();
    EXPECT_NE(state().find("leg_numbers=5,4"), std::string::npos) << state();
}

// The previous release, deleting a RAID-10 whose leg was rebuilding, left
// the rebuild filed under the leg's number. The task ends as the state
// loads, and the RAID-10 made next, whose leg takes that number, has no
// rebuild. On either clock, the rebuild made to run for days, so that on the
// real clock it is still running when it is read, however slow the machine.
TEST_F(UpgradedRootEndToEndTest, ATaskOnANumberNoContainerHoldsEndsAtLoad)
{
    const std::string description = "base = default\n[adapter0]\n"
                                    "drive8 = 0:9 sas 146G\ndrive9 = 0:10 sas 146G\n"
                                    "drive10 = 0:11 sas 146G state=failed\ndrive11 = 0:12 sas 146G\n"
                                    "ld1 = raid10 0:9,0:10,0:11,0:12 size=1G\n";
    for (const char* clock : {"simulated", "real"}) {
        SCOPED_TRACE(clock);
        ::setenv("VYN_SIMULATOR_CLOCK", clock, 1);
        start(clock, description);
        vyntest::writeFile(statePath(), vyntest::withTasksOfAUnitASecond(state()));
        ASSERT_NE(run({"GETSTATUS", "1"}).output.find("Current operation              : Rebuild"), std::string::npos);
        ASSERT_NE(state().find("container62.rebuild_task = 1\n"), std::string::npos) << state();
        std::string previous = state();
        const size_t line = previous.find("\nld1 = ");
        previous.erase(line, previous.find('\n', line + 1) - line);
        vyntest::writeFile(statePath(), previous);

        EXPECT_EQ(run({"GETSTATUS", "1"}).output.find("Rebuild"), std::string::npos);
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "4", "0", "5", "0", "6", "0", "7", "noprompt"});
        ASSERT_NE(state().find("leg_numbers=63,62"), std::string::npos) << state();
        const std::string status = run({"GETSTATUS", "1"}).output;
        EXPECT_EQ(status.find("Rebuild"), std::string::npos) << status;
        const std::string config = run({"GETCONFIG", "1", "LD", "1"}).output;
        EXPECT_NE(config.find("Status of logical device                 : Optimal"), std::string::npos) << config;
        EXPECT_EQ(config.find("Rebuilding"), std::string::npos) << config;
    }
}

// A state file in the previous form holds a running morph of the mirror to a
// RAID-10, its end far ahead, while the legs of logical drive 0 hold both
// numbers past the host's: the morph finds none for its source and fails as
// the state loads, the mirror as it stood. On either clock.
TEST_F(UpgradedRootEndToEndTest, AMorphShortOfNumbersWithItsEndAheadFailsAtLoad)
{
    for (const char* clock : {"simulated", "real"}) {
        SCOPED_TRACE(clock);
        ::setenv("VYN_SIMULATOR_CLOCK", clock, 1);
        start(clock, smallLimits(6));
        const std::string previous = withoutPair(state(), "leg_numbers");
        vyntest::writeFile(statePath(), previous);
        rewrite("\n[hostsim]\n", "container1.morph_task = 1\ncontainer1.morph_level = \"raid10\"\n"
                                 "container1.morph_members = \"0:6,0:7,0:8,0:9\"\ncontainer1.morph_stripe = 0\n"
                                 "container1.morph_extent = 0\ntask1.job = 108\n"
                                 "task1.live = 102 1 100000000 0 0 0,0 0 0 0 0 1\n\n[hostsim]\n");
        const std::string status = run({"GETSTATUS", "1"}).output;
        EXPECT_EQ(status.find("Reconfiguration"), std::string::npos) << status;
        const std::string config = run({"GETCONFIG", "1", "LD", "1"}).output;
        EXPECT_NE(config.find("RAID level                               : 1\n"), std::string::npos) << config;
        EXPECT_NE(state().find("task1.ended = 2 108 "), std::string::npos) << state();
        succeed({"SETNAME", "1", "LOGICALDRIVE", "1", "Kept"});
    }
}

// An older release left the mark of a rebuild that waits for drive 0:4
// under number 0, which no container holds. The mark goes as the state
// loads: the mirror made next under that number on 0:4 and 0:5 is whole,
// with no rebuild of a member it never lost. On either clock.
TEST_F(UpgradedRootEndToEndTest, ARebuildMarkOnANumberNoContainerHoldsGoesAtLoad)
{
    std::string description = "adapters = 1\n[adapter0]\nbus0 = sas 16\n";
    for (int i = 0; i < 6; ++i)
        description += "drive" + std::to_string(i) + " = 0:" + std::to_string(i) + " sas 146G\n";
    for (const char* clock : {"simulated", "real"}) {
        SCOPED_TRACE(clock);
        ::setenv("VYN_SIMULATOR_CLOCK", clock, 1);
        start(clock, description);
        rewrite("\n[hostsim]\n", "container0.rebuild_drive = 0x00000004\ncontainer0.rebuild_task = 0\n\n[hostsim]\n");

        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
        ASSERT_NE(state().find("\nld0 = raid1 0:4,0:5 "), std::string::npos) << state();
        const std::string status = run({"GETSTATUS", "1"}).output;
        EXPECT_EQ(status.find("Rebuild"), std::string::npos) << status;
        const std::string config = run({"GETCONFIG", "1", "LD", "0"}).output;
        EXPECT_NE(config.find("Status of logical device                 : Optimal"), std::string::npos) << config;
        EXPECT_EQ(state().find("rebuild_"), std::string::npos) << state();
    }
}

// The controller's count of logical devices counts what it lists: an
// upgraded RAID volume whose members stay where the host reaches them (no
// numbers free past it) is one logical device, its members parts of it.
TEST_F(UpgradedRootEndToEndTest, TheControllersCountOfLogicalDevicesLeavesAnUpgradedVolumesMembersOut)
{
    start("root", smallLimits(6));
    std::string previous = withoutPair(withoutPair(state(), "leg_numbers"), "partition_indexes");
    previous.replace(previous.find("ld1 = raid1 0:6,0:7 size=512M\n"), 30,
                     "ld1 = volume ld3,ld2\nld2 = raid1 0:8,0:9 size=512M host=none\n"
                     "ld3 = raid1 0:6,0:7 size=512M host=none\n");
    vyntest::writeFile(statePath(), previous);
    const std::string listed = run({"GETCONFIG", "1", "LD"}).output;
    ASSERT_EQ(occurrences(listed, "Logical device number "), 2u) << listed;
    ASSERT_NE(state().find("\nld1 = volume ld3,ld2"), std::string::npos) << state();
    const std::string adapter = run({"GETCONFIG", "1", "AD"}).output;
    EXPECT_NE(adapter.find("Logical devices/Failed/Degraded          : 2/0/0\n"), std::string::npos) << adapter;
}

// A state file of controller 0 on drives 0:0 to 0:3, the host reaching four
// of `max` containers, with `lines` besides, as its load leaves it.
ControllerState loadState(unsigned max, const std::string& lines)
{
    const std::string text = "[adapter0]\nmax_containers = " + std::to_string(max) +
                             "\naccessible_containers = 4\n"
                             "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\ndrive2 = 0:2 sas 146G\n"
                             "drive3 = 0:3 sas 146G\n" +
                             lines + "[hostsim]\nseed = 1\ngeneration = 1\nclock_ms = 0\n";
    vyn::hostsim::Description desc;
    std::string error;
    EXPECT_TRUE(desc.parse(text, "state", error)) << error;
    return ControllerState::fromDescription(desc, 0);
}

// The load moves a member together with what is filed under its number: its
// settings (with the unique id of the number it was described under, which
// its handle follows), its tasks and the drive kept as its spare. With too
// few numbers free past the host's, nothing moves.
TEST(UpgradedRootLoadTest, AMemberMovesWithWhatIsFiledUnderIt)
{
    const auto load = [](unsigned max) {
        return loadState(max, "drive4 = 0:4 sas 146G spare=3\n"
                              "ld1 = volume ld3,ld2\nld2 = raid1 0:0,0:1 size=1G host=none\n"
                              "ld3 = raid1 0:2,0:3 size=1G host=none\n"
                              "container3.named = 1\ncontainer3.label = \"4B657074\"\n"
                              "task5.job = 105\ntask5.live = 102 3 1000 10 0 0,0 0 0 0 0 1\n");
    };
    const ControllerState moved = load(6);
    EXPECT_EQ(moved.objects.at("ld1").substr(0, 15), "volume ld5,ld4 ");
    EXPECT_EQ(moved.objects.at("ld5").substr(0, 17), "raid1 0:2,0:3 siz");
    EXPECT_EQ(moved.objects.at("ld4").substr(0, 17), "raid1 0:0,0:1 siz");
    EXPECT_EQ(moved.objects.count("ld2") + moved.objects.count("ld3"), 0u);
    EXPECT_NE(moved.objects.at("drive4").find("spare=5"), std::string::npos) << moved.objects.at("drive4");
    ASSERT_EQ(moved.containerSettings.count(5), 1u);
    EXPECT_EQ(moved.containerSettings.at(5).name, "Kept");
    EXPECT_EQ(moved.containerSettings.at(5).uniqueId, 0x5A000003u);
    EXPECT_EQ(moved.containerSettings.count(3), 0u);
    EXPECT_EQ(moved.tasks.at(5).object, 5u);
    EXPECT_FALSE(moved.tasks.at(5).ended());
    EXPECT_TRUE(moved.numbersUnsaved);

    const ControllerState kept = load(5);
    EXPECT_EQ(kept.objects.at("ld1").substr(0, 15), "volume ld3,ld2 ");
    EXPECT_EQ(kept.tasks.at(5).object, 3u);
    EXPECT_FALSE(kept.tasks.at(5).ended());
    EXPECT_NE(kept.objects.at("drive4").find("spare=3"), std::string::npos);
}

// The load moves a volume's members past the host's numbers: one that moved
// past another container on its drives stays on its blocks, and so does the
// other container. Member 2 leaves for 7, past container 5 on drives 0:0 and
// 0:1, where it would be laid after it, and container 5 before it. Every
// container stands where it stood when too few numbers are free to move any.
TEST(UpgradedRootLoadTest, MovedMembersKeepTheirBlocks)
{
    const auto load = [](unsigned max) {
        return loadState(max, "ld1 = volume ld2,ld3\nld2 = raid1 0:0,0:1 size=1G host=none\n"
                              "ld3 = raid1 0:2,0:3 size=1G host=none\n"
                              "ld5 = raid1 0:0,0:1 size=1G host=none\n");
    };
    // Each container's member starts, by the handle it keeps under any number.
    const auto places = [](const ControllerState& c) {
        std::map<uint32_t, std::vector<uint64_t>> starts;
        for (const vyn::hostsim::LogDevView& l : vyn::hostsim::configurationOf(c).logDevs)
            for (const vyn::hostsim::LogDevView::Member& m : l.members)
                starts[l.handle].push_back(m.start);
        return starts;
    };
    const ControllerState stayed = load(6);
    ASSERT_EQ(stayed.objects.at("ld1").substr(0, 15), "volume ld2,ld3 ");
    const ControllerState moved = load(8);
    ASSERT_EQ(moved.objects.at("ld1").substr(0, 15), "volume ld7,ld6 ");
    const auto before = places(stayed);
    ASSERT_EQ(before.at(0x00100002).size(), 2u);
    ASSERT_EQ(before.at(0x00100005).size(), 2u);
    EXPECT_LT(before.at(0x00100002)[0], before.at(0x00100005)[0]);
    EXPECT_EQ(places(moved), before);
}

}  // namespace
