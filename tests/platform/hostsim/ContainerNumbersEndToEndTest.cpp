// Containers the host does not see, numbered by the command-line program's
// requests in processes of their own: a RAID-10 beside a RAID volume keeps
// legs of its own, and a reconfiguration that would need numbers the
// controller has not free is refused as it is asked, on either clock. A
// DELETE whose check runs while another process deletes another container
// still finds its own container's partitions.
#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/Simulator.h"
#include "DescribedRootTest.h"
#include "SlowTasks.h"
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using vyntest::kDone;
using vyntest::occurrences;

class ContainerNumbersEndToEndTest : public vyntest::HostRootTest {
protected:
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        vyntest::HostRootTest::TearDown();
    }
    vyntest::ProgramRun run(const std::string& root, const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, root, simulator_, args);
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r;
    }
    void succeed(const std::string& root, const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun r = run(root, args);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
        EXPECT_NE(r.output.find(kDone), std::string::npos) << r.output << r.error;
    }
    // The two mirrors on 0,4 0,5 and 0,6 0,7, the RAID volume over them
    // (logical drive 1) and a RAID-10 on the same four drives (2).
    void volumeAndRaid10(const std::string& root)
    {
        succeed(root, {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
        succeed(root, {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
        succeed(root, {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"});
        succeed(root, {"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "4", "0", "5", "0", "6", "0", "7", "noprompt"});
    }
    std::string simulator_ = "default";
};

TEST_F(ContainerNumbersEndToEndTest, ARaid10BesideARaidVolumeIsDeletedAndItsDrivesServeAgain)
{
    volumeAndRaid10(root());
    const std::string before = run(root(), {"GETCONFIG", "1", "LD"}).output;
    ASSERT_EQ(occurrences(before, "Logical device number "), 3u) << before;

    succeed(root(), {"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"});
    const std::string after = run(root(), {"GETCONFIG", "1", "LD"}).output;
    EXPECT_EQ(occurrences(after, "Logical device number "), 2u) << after;
    EXPECT_NE(after.find("Logical device number 1\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("Logical device number 2\n"), std::string::npos) << after;
    EXPECT_EQ(occurrences(after, "Status of logical device                 : Optimal"), 2u) << after;
    // The volume stands over both mirrors whole: all four drives in it.
    const size_t volume = after.find("Logical device number 1\n");
    const std::string volumeText = after.substr(volume);
    for (const char* member : {"Present (Controller:1,Enclosure:0,Slot:4)", "Present (Controller:1,Enclosure:0,Slot:5)",
                               "Present (Controller:1,Enclosure:0,Slot:6)", "Present (Controller:1,Enclosure:0,Slot:7)"})
        EXPECT_NE(volumeText.find(member), std::string::npos) << member << "\n" << after;

    // The RAID-10's blocks serve a new mirror.
    succeed(root(), {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
    EXPECT_EQ(occurrences(run(root(), {"GETCONFIG", "1", "LD"}).output, "Logical device number "), 3u);

    // On a second root, a clear of one of its drives starts and the volume
    // stays, its mirror rebuilt onto the spare.
    const std::string second = root() + "/second";
    vyntest::HostRootTest::makeHostRoot(second);
    volumeAndRaid10(second);
    succeed(second, {"TASK", "START", "1", "DEVICE", "0", "4", "CLEAR", "noprompt"});
    const std::string cleared = run(second, {"GETCONFIG", "1", "LD"}).output;
    EXPECT_NE(cleared.find("Logical device number 1\n"), std::string::npos) << cleared;
    EXPECT_EQ(cleared.find("Status of logical device                 : Failed"), std::string::npos) << cleared;
    EXPECT_EQ(occurrences(cleared, "Logical device number "), 3u) << cleared;
    succeed(second, {"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"});
}

// On six containers, the host reaching four: the RAID-10's legs hold 5 and
// 4, so a mirror's reconfiguration to a RAID-10 finds no number for its
// source or legs, and a new RAID-10 none for its legs. On seven, 4 is free,
// one number where the reconfiguration needs three and a new RAID-10 or
// RAID-50 two. Each is refused, naming the numbers it lacks, with nothing
// changed; the next commands work, on the simulated clock and on the real
// one.
TEST_F(ContainerNumbersEndToEndTest, AReconfigurationWhoseLegsFindNoNumberIsRefused)
{
    const std::string fixture = vyntest::readFile(std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/small-container-limits.conf");
    struct Case {
        const char* limits;
        std::vector<std::vector<std::string>> refused;
    };
    const Case cases[] = {
        {"max_containers = 6",
         {{"MODIFY", "1", "FROM", "1", "TO", "1024", "10", "0", "6", "0", "7", "0", "8", "0", "9", "0", "10", "0", "11",
           "0", "12", "0", "13", "noprompt"},
          {"MODIFY", "1", "FROM", "1", "TO", "1024", "10", "0", "6", "0", "7", "0", "8", "0", "9", "noprompt"},
          {"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "8", "0", "9", "0", "10", "0", "11", "noprompt"}}},
        {"max_containers = 7",
         {{"MODIFY", "1", "FROM", "1", "TO", "1024", "10", "0", "6", "0", "7", "0", "8", "0", "9", "noprompt"},
          {"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "8", "0", "9", "0", "10", "0", "11", "noprompt"},
          {"CREATE", "1", "LOGICALDRIVE", "LEGS", "2", "1024", "50", "0", "8", "0", "9", "0", "10", "0", "11", "0",
           "12", "0", "13", "noprompt"}}},
    };
    for (const Case& t : cases) {
        for (const char* clock : {"simulated", "real"}) {
            SCOPED_TRACE(std::string(t.limits) + ", " + clock);
            const std::string where = root() + "/limit" + std::string(t.limits).substr(17) + "/" + clock;
            vyntest::HostRootTest::makeHostRoot(where);
            std::string description = fixture;
            description.replace(description.find("max_containers = 6"), 18, t.limits);
            simulator_ = where + "/d.conf";
            vyntest::writeFile(simulator_, description);
            ::setenv("VYN_SIMULATOR_CLOCK", clock, 1);
            const std::string before = run(where, {"GETCONFIG", "1", "LD"}).output;
            ASSERT_EQ(occurrences(before, "Logical device number "), 2u) << before;
            const std::string state = where + "/var/lib/hostsim/adapter0.state";
            const std::string stateBefore = vyntest::readFile(state);
            for (const std::vector<std::string>& args : t.refused) {
                SCOPED_TRACE(args[0] + " " + std::to_string(args.size()));
                const vyntest::ProgramRun r = run(where, args);
                EXPECT_NE(r.exitCode, 0) << r.output;
                EXPECT_NE(r.output.find("The specified operation cannot be completed because there are no more "
                                        "available non-accessible logical device numbers."),
                          std::string::npos)
                    << r.output;
                EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
                EXPECT_EQ(vyntest::readFile(state), stateBefore);
                EXPECT_EQ(run(where, {"GETCONFIG", "1", "LD"}).output, before);
                EXPECT_EQ(run(where, {"GETSTATUS", "1"}).output.find("Reconfiguration"), std::string::npos);
            }
            succeed(where, {"DELETE", "1", "LOGICALDRIVE", "0", "noprompt"});
            succeed(where, {"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "8", "0", "9", "0", "10", "0", "11",
                            "noprompt"});
        }
    }
}

// A RAID-10 described beside another keeps its legs' numbers, and with them
// the rebuild filed under one, when the container numbered below it goes;
// the RAID-10 made afterwards on the freed drives takes other numbers and no
// rebuild. On either clock: the rebuild, once seeded, is made to run for
// days, since on the real clock it would otherwise end a minute after the
// first command, before the last one reads it on a loaded machine.
TEST_F(ContainerNumbersEndToEndTest, ALegKeepsItsNumberAndItsRebuildWhenAnotherContainerGoes)
{
    const std::string description = "base = default\n[adapter0]\n"
                                    "drive8 = 0:9 sas 146G\ndrive9 = 0:10 sas 146G\n"
                                    "drive10 = 0:11 sas 146G state=failed\ndrive11 = 0:12 sas 146G\n"
                                    "ld1 = raid10 0:4,0:5,0:6,0:7 size=1G\n"
                                    "ld2 = raid10 0:9,0:10,0:11,0:12 size=1G\n";
    // Logical drive 2 degraded, its second leg rebuilt onto the spare 0,3.
    const auto expectRebuilding = [](const std::string& config) {
        const size_t second = config.find("Logical device number 2\n");
        ASSERT_NE(second, std::string::npos) << config;
        const std::string text = config.substr(second);
        EXPECT_NE(text.find("Status of logical device                 : Degraded"), std::string::npos) << config;
        EXPECT_NE(text.find("Group 1, Segment 0                       : Rebuilding (Controller:1,Enclosure:0,Slot:3)"),
                  std::string::npos)
            << config;
    };
    for (const char* clock : {"simulated", "real"}) {
        SCOPED_TRACE(clock);
        const std::string where = root() + "/" + clock;
        vyntest::HostRootTest::makeHostRoot(where);
        ::setenv("VYN_SIMULATOR_CLOCK", clock, 1);
        simulator_ = where + "/d.conf";
        vyntest::writeFile(simulator_, description);
        expectRebuilding(run(where, {"GETCONFIG", "1", "LD"}).output);
        const std::string state = where + "/var/lib/hostsim/adapter0.state";
        const std::string seeded = vyntest::readFile(state);
        const std::string slowed = vyntest::withTasksOfAUnitASecond(seeded);
        ASSERT_NE(slowed, seeded) << seeded;
        vyntest::writeFile(state, slowed);
        succeed(where, {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
        expectRebuilding(run(where, {"GETCONFIG", "1", "LD"}).output);
        succeed(where, {"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "4", "0", "5", "0", "6", "0", "7", "noprompt"});
        const std::string status = run(where, {"GETSTATUS", "1"}).output;
        EXPECT_NE(status.find("Logical device                 : 2\n"), std::string::npos) << status;
        EXPECT_EQ(status.find("Logical device                 : 1\n"), std::string::npos) << status;
        expectRebuilding(run(where, {"GETCONFIG", "1", "LD"}).output);
    }
}

// A state file as the previous release wrote it: no leg numbers on its
// lines, and a running morph of the mirror (logical drive 1) to a RAID-10
// over four drives without the numbers of its source and legs, whose end
// time passed an hour ago. Where the numbers past the host's hold them, the
// morph ends whole; where they do not (the legs of logical drive 0 hold both),
// it ends in failure, the mirror as it stood. Every command answers on the
// real clock after it either way.
TEST_F(ContainerNumbersEndToEndTest, AMorphOfThePreviousReleaseEndsWholeOrInFailure)
{
    struct Case {
        const char* limits;
        const char* level;  // what logical drive 1 is after the morph's end
    };
    const Case cases[] = {{"max_containers = 9", "RAID level                               : 10"},
                          {"max_containers = 6", "RAID level                               : 1\n"}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.limits);
        const std::string where = root() + "/limit" + std::string(t.limits).substr(17);
        vyntest::HostRootTest::makeHostRoot(where);
        simulator_ = where + "/d.conf";
        std::string description = vyntest::readFile(std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/small-container-limits.conf");
        description.replace(description.find("max_containers = 6"), 18, t.limits);
        vyntest::writeFile(simulator_, description);
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        run(where, {"GETCONFIG", "1", "LD"});
        const std::string path = where + "/var/lib/hostsim/adapter0.state";
        std::string state = vyntest::readFile(path);
        for (size_t at = state.find(" leg_numbers="); at != std::string::npos; at = state.find(" leg_numbers="))
            state.erase(at, state.find_first_of(" \n", at + 1) - at);
        const std::string wall = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() -
            3600 * 1000);
        state.replace(state.find("\n[hostsim]\n"), 11,
                      "container1.morph_task = 1\ncontainer1.morph_level = \"raid10\"\n"
                      "container1.morph_members = \"0:6,0:7,0:8,0:9\"\ncontainer1.morph_stripe = 0\n"
                      "container1.morph_extent = 0\ntask1.job = 108\ntask1.live = 102 1 1000 0 0 0,0 0 0 0 0 1\n"
                      "\n[hostsim]\n");
        state.replace(state.find("\nwall_ms = 0\n"), 13, "\nwall_ms = " + wall + "\n");
        vyntest::writeFile(path, state);
        ::setenv("VYN_SIMULATOR_CLOCK", "real", 1);
        const std::string config = run(where, {"GETCONFIG", "1", "LD"}).output;
        EXPECT_NE(config.find("Logical device number 1\n"), std::string::npos) << config;
        EXPECT_NE(config.substr(config.find("Logical device number 1\n")).find(t.level), std::string::npos) << config;
        EXPECT_EQ(run(where, {"GETSTATUS", "1"}).output.find("Reconfiguration"), std::string::npos);
        succeed(where, {"SETNAME", "1", "LOGICALDRIVE", "1", "Kept"});
        succeed(where, {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
        succeed(where, {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
        EXPECT_NE(run(where, {"GETCONFIG", "1", "LD"}).output.find("Logical device number 1\n"), std::string::npos);
    }
}

// Two drives of the largest size the host counts, on the built-in
// controller.
const char* const kHugeDrives = "drive8 = 0:9 sas 16777215T\ndrive9 = 0:10 sas 16777215T\n";

// `count` drive lines from driveI on, on buses 1 and 2.
std::string drivesFrom(unsigned first, unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i)
        text += "drive" + std::to_string(first + i) + " = " + std::to_string(1 + i / 256) + ":" +
                std::to_string(i % 256) + " sas 1G\n";
    return text;
}

// A description is served as written, its stripe and the largest size its
// members allow, or refused at its line, no controller found.
TEST_F(ContainerNumbersEndToEndTest, ADescriptionIsServedAsWrittenOrRefusedAtItsLine)
{
    struct Case {
        std::string lines;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"ld1 = raid1 0:4,0:5 size=max\n",
         {"Logical device number 1\n", "   Size                                     : 307198 MB\n"}},
        {"ld1 = raid0 0:4,0:5 stripe=64K size=1G\n", {"   Stripe-unit size                         : 64 KB\n"}},
        {"ld1 = raid0 0:4,0:5 stripe=3T\n", {"d.conf:3: the stripe '3T' of 'ld1' is no power of two", "Controllers found: 0"}},
        {"ld1 = raid0 0:4,0:5 size=16777216T\n", {"d.conf:3: the size '16777216T' of 'ld1' is more than 2^64 - 1 bytes"}},
        {"drive8 = 0:9 tape\nld1 = raid1 0:4,0:9\n", {"d.conf:4: 'ld1' member '0:9' is no disk (tape)"}},
        {"max_containers = 33\nld1 = raid10 0:4,0:5,0:6,0:7\n",
         {"d.conf:4: the legs of 'ld1' find no free number from 32 (accessible_containers) below the 33 containers"}},
        // limits the library opens a controller with, and sizes the host
        // counts
        {"max_containers = 257\n", {"d.conf:3: max_containers = 257 is no container count the library opens", "Controllers found: 0"}},
        {"max_containers = 256\naccessible_containers = 256\nld255 = raid1 0:4,0:5 size=1G\n",
         {"Logical device number 255\n", "   Size                                     : 1024 MB\n"}},
        {"bus1 = sas 256\nbus2 = sas 256\n" + drivesFrom(8, 504), {"d.conf:508: 'drive511' is device 513 of the controller"}},
        {"bus1 = sas 256\nbus2 = sas 256\n" + drivesFrom(8, 503), {"Logical device number 0\n"}},
        {kHugeDrives + std::string("ld1 = raid0 0:9,0:10\n"),
         {"d.conf:5: the members of 'ld1' hold more than 2^64 - 1 bytes of its data", "Controllers found: 0"}},
        {kHugeDrives + std::string("ld1 = raid0 0:9,0:10 size=max\n"), {"d.conf:5: the members of 'ld1' hold more"}},
        {kHugeDrives + std::string("ld1 = raid0 0:9,0:10 size=1G\n"),
         {"Logical device number 1\n", "   Size                                     : 1024 MB\n"}},
        {kHugeDrives + std::string("ld1 = raid1 0:9,0:10\n"),
         {"Logical device number 1\n", "   Size                                     : 17592184995838 MB\n"}},
        // a RAID volume's members where the host does not reach them
        {"ld1 = raid1 0:4,0:5 size=1G\nld2 = raid1 0:6,0:7 size=1G\nld3 = volume ld1,ld2\n",
         {"d.conf:5: 'ld3' member 'ld1' is numbered where the host reaches it, below 32 (accessible_containers)"}},
        {"ld40 = raid1 0:4,0:5 size=1G\nld41 = raid1 0:6,0:7 size=1G\nld3 = volume ld40,ld41\n",
         {"Logical device number 3\n", "   Size                                     : 2048 MB\n"}},
    };
    int n = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.lines);
        const std::string where = root() + "/case" + std::to_string(n++);
        vyntest::HostRootTest::makeHostRoot(where);
        simulator_ = where + "/d.conf";
        vyntest::writeFile(simulator_, std::string("base = default\n[adapter0]\n") + t.lines);
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, where, simulator_, {"GETCONFIG", "1", "LD"});
        for (const std::string& s : t.shown)
            EXPECT_NE((r.output + r.error).find(s), std::string::npos) << s << "\n" << r.output << r.error;
    }
}

}  // namespace

namespace {

// A creation whose logical drive would hold more than the host's 64-bit byte
// counts show is refused by the controller as it is asked, with the
// library's text for a refused creation: nothing is written, and no state is
// left for the save to refuse. One the counts hold is made as asked.
TEST_F(ContainerNumbersEndToEndTest, ACreationPastTheHostsByteCountsIsRefusedAndWritesNothing)
{
    simulator_ = root() + "/huge.conf";
    vyntest::writeFile(simulator_, std::string("base = default\n[adapter0]\n") + kHugeDrives +
                                       "drive10 = 0:11 sas 16777215T\ndrive11 = 0:12 sas 16777215T\n");
    const std::string state = root() + "/var/lib/hostsim/adapter0.state";
    ASSERT_EQ(run(root(), {"GETCONFIG", "1", "LD"}).exitCode, 0);
    const std::string before = vyntest::readFile(state);
    const std::vector<std::string> refused[] = {
        {"CREATE", "1", "LOGICALDRIVE", "MAX", "0", "0", "9", "0", "10", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "MAX", "5", "0", "9", "0", "10", "0", "11", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "MAX", "10", "0", "9", "0", "10", "0", "11", "0", "12", "noprompt"},
    };
    for (const std::vector<std::string>& create : refused) {
        SCOPED_TRACE(create[4]);
        const vyntest::ProgramRun r = run(root(), create);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("The controller was unable to create the requested logical device."), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_EQ(vyntest::readFile(state), before);
    }
    EXPECT_EQ(occurrences(run(root(), {"GETCONFIG", "1", "LD"}).output, "Logical device number "), 1u);

    succeed(root(), {"CREATE", "1", "LOGICALDRIVE", "1024", "0", "0", "9", "0", "10", "noprompt"});
    succeed(root(), {"CREATE", "1", "LOGICALDRIVE", "MAX", "1", "0", "11", "0", "12", "noprompt"});
    const std::string made = run(root(), {"GETCONFIG", "1", "LD"}).output;
    EXPECT_NE(made.find("   Size                                     : 1024 MB\n"), std::string::npos) << made;
    EXPECT_NE(made.find("   Size                                     : 17592184995838 MB\n"), std::string::npos) << made;
}

}  // namespace


namespace {

// The text GETCONFIG shows for logical drive `number`, up to the next one or
// the end of the list; "" when it shows none.
std::string logicalDriveText(const std::string& config, unsigned number)
{
    const std::string head = "Logical device number " + std::to_string(number) + "\n";
    const size_t at = config.find(head);
    if (at == std::string::npos)
        return std::string();
    const size_t blank = config.find("\n\n", at);
    const size_t next = config.find("Logical device number ", at + head.size());
    const size_t end = std::min(next, blank == std::string::npos ? blank : blank + 1);
    return config.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Two DELETEs at once: this process deletes logical drive 2, a RAID-10, and
// another process deletes logical drive 1 at a moment the transport's hook
// forces inside the library's check of logical drive 2, which reads its
// record and then, one by one, the partition-table entries the record names.
// Every member keeps its partition-table index while other containers go,
// so the entries read after logical drive 1 went are still the ones the
// record named: the DELETE succeeds, never with a reason of another
// container's partitions ("The specified disk has failed...", "Logical
// device 2 does not exist."), and a new process sees neither logical drive
// and the others as they were.
TEST_F(ContainerNumbersEndToEndTest, ADeleteFindsItsOwnPartitionsWhileAnotherContainerGoes)
{
    constexpr uint32_t kRecord = 178;          // a container's record
    constexpr uint32_t kPartitionEntry = 213;  // one partition-table entry by its index
    const std::string drives = "drive8 = 0:9 sas 146G\ndrive9 = 0:10 sas 146G\ndrive10 = 0:11 sas 146G\n"
                               "drive11 = 0:12 sas 146G\ndrive12 = 0:13 sas 146G\ndrive13 = 0:14 sas 146G\n";
    const std::string twoRaid10s =
        "ld1 = raid10 0:4,0:5,0:6,0:7 size=1G\nld2 = raid10 0:9,0:10,0:11,0:12 size=1G\n";
    const struct Case {
        const char* what;
        std::string lines;
        // The other process goes before the nth request of code `before`
        // since logical drive 2's record was read.
        uint32_t before;
        int nth;
        std::vector<unsigned> others;  // the logical drives left
    } cases[] = {
        {"two RAID-10s; before the partition entry of 2's first member", twoRaid10s, kPartitionEntry, 1, {0}},
        {"two RAID-10s; before the record of 2's first leg", twoRaid10s, kRecord, 1, {0}},
        {"a RAID-1 and a RAID-10; before the partition entry of 2's first member",
         "ld1 = raid1 0:4,0:5 size=1G\nld2 = raid10 0:9,0:10,0:11,0:12 size=1G\n", kPartitionEntry, 1, {0}},
        {"two RAID-10s and a RAID-1 after them; before the record of 2's first leg",
         twoRaid10s + "ld3 = raid1 0:13,0:14 size=1G\n", kRecord, 1, {0, 3}},
    };
    StorLibInit library;
    int n = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const std::string where = root() + "/case" + std::to_string(n++);
        vyntest::HostRootTest::makeHostRoot(where);
        ::setenv("VYN_HOST_ROOT", where.c_str(), 1);
        simulator_ = where + "/d.conf";
        vyntest::writeFile(simulator_, "base = default\n[adapter0]\n" + drives + t.lines);
        const std::string before = run(where, {"GETCONFIG", "1", "LD"}).output;
        for (unsigned number : {1u, 2u})
            ASSERT_NE(logicalDriveText(before, number), "") << before;
        for (unsigned kept : t.others)
            ASSERT_NE(logicalDriveText(before, kept), "") << before;

        std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
        ASSERT_TRUE(sim->ok()) << sim->message();
        sim->install();
        bool recordRead = false;
        int seen = 0;
        vyntest::ProgramRun other;
        sim->io().setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
            if (!recordRead) {
                recordRead = m.ct == kRecord && m.argument == 2;
                return;
            }
            if (m.ct == t.before && ++seen == t.nth)
                other = vyntest::runVynconf(VYNCONF_PATH, where, simulator_,
                                            {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
        });
        FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const int exitCode = runVynconf({"vynconf", "DELETE", "1", "LOGICALDRIVE", "2", "noprompt"},
                                        createStorageLibrary, out);
        const std::string shown = vyntest::readAll(out);
        std::fclose(out);
        sim->io().setFibHook(nullptr);
        sim.reset();

        ASSERT_GE(seen, t.nth) << "the moment never came\n" << shown;
        EXPECT_EQ(other.exitCode, 0) << other.output << other.error;
        EXPECT_NE(other.output.find(kDone), std::string::npos) << other.output << other.error;
        EXPECT_EQ(exitCode, 0) << shown;
        EXPECT_NE(shown.find(kDone), std::string::npos) << shown;

        const std::string after = run(where, {"GETCONFIG", "1", "LD"}).output;
        EXPECT_EQ(logicalDriveText(after, 1), "") << after;
        EXPECT_EQ(logicalDriveText(after, 2), "") << after;
        EXPECT_EQ(occurrences(after, "Logical device number "), t.others.size()) << after;
        for (unsigned kept : t.others)
            EXPECT_EQ(logicalDriveText(after, kept), logicalDriveText(before, kept)) << after;
    }
}

}  // namespace
