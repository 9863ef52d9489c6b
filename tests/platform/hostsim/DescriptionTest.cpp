/*
 * Checks how the host simulator takes a description text. Each case builds a Simulator from a text
 * and a file name, then asks ok(), message() and controllerCount(). A refused text must leave no
 * controllers and give a message that starts with the file name and the line at fault, as in
 * "case.conf:2: ...". An accepted text must give an empty message. Other tests parse with
 * Description directly to read keys back, read block counts through the controller's
 * configuration, or open descriptions from files under the SimulatorTest fixture's root().
 */
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/desc/Keys.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/support/SimulatorTest.h"

namespace {

using vyn::hostsim::Description;
using vyn::hostsim::Simulator;

// One case of the first table: a whole description on its own, and whether it must be accepted.
struct LineCase {
    const char* text;
    // When true, badLine is not looked at and the message must be empty.
    bool good;
    int badLine;  // line the message names
};

// All tests here run on the SimulatorTest fixture; only the file-reading test uses its root()
// directly.
class DescriptionTest : public vyntest::SimulatorTest {};

// Covers line syntax and per-key values: comments starting with # or ;, blank lines, sections,
// dotted keys, quoted strings with escapes, hex numbers, and the limits on counts and numbered
// keys.
TEST_F(DescriptionTest, GoodAndBadLines)
{
    const LineCase cases[] = {
        {"adapters = 2\n", true, 0},
        {"# comment\n; comment\n\nadapters = 0x2\n", true, 0},
        {"[adapter0]\nfirmware_build = 2119\n", true, 0},
        {"adapter0.firmware_build = 2119\n", true, 0},
        {"[adapter0]\ntype_text = \"Quoted \\\"x\\\" \\\\ text\"\n", true, 0},
        {"[adapter1]\nfirmware = 5.3-1 21000\nserial = 0x1, 2\n", true, 0},
        {"[driver]\nsysfs = 0\nmajor = 251\n[hostsim]\npersist = 0\n", true, 0},
        {"base = default\n[adapter0]\npci_bus = 7\n", true, 0},
        // a fault that shapes one field of a partition record
        {"[adapter0.fault0]\non = partition 2\npoke = 100:4=3\ntimes = 0\n", true, 0},
        {"[adapter0.fault0]\non = partition two\npoke = 100:4=3\n", false, 2},
        // an unknown key, a bad value, a key given twice
        {"adapters = 1\nwhatever = 3\n", false, 2},
        {"[adapter0]\nbogus_key = 1\n", false, 2},
        {"[driver]\nsysfs = 2\n", false, 2},
        {"adapters = many\n", false, 1},
        {"[adapter0]\nfirmware = five\n", false, 2},
        {"[adapter0]\npci_bus = 0x100000000\n", false, 2},
        {"[adapter0]\ntype_text = \"unterminated\n", false, 2},
        {"base = other\n", false, 1},
        {"adapters = 1\n\nadapters = 2\n", false, 3},
        {"[adapter0]\npci_bus = 1\n[driver]\nmajor = 250\nadapter0.pci_bus = 2\n", false, 5},
        {"[Adapter0]\npci_bus = 1\n", false, 1},
        {"adapters\n", false, 1},
        // sizes that would make the simulator provision without end
        {"adapters = 65\n", false, 1},
        {"[driver]\nfirst_host = 4000000000\n", false, 2},
        {"adapter1000.pci_bus = 1\n", false, 1},
        // a numbered key carries at most three digits, the number every
        // writer of the simulator stays within
        {"[adapter0]\ndrive999 = 0:9 sas 146G\n[adapter0.task999]\njob = 3\n", true, 0},
        {"[adapter0]\ndrive1000 = 0:9 sas 146G\n", false, 2},
        {"[adapter0.task1000]\njob = 3\n", false, 2},
        {"[adapter0]\nmax_containers = 256\n", true, 0},
        {"[adapter0]\nmax_containers = 1001\n", false, 2},
        {"[adapter0]\nmorph_mask = 0xF0F9B\n", true, 0},
        {"adapters = 64\n[driver]\nfirst_host = 255\nmajor = 4095\n[hostsim]\npersist = 0\n", true, 0},
    };
    // A fresh Simulator is built for every case.
    for (const LineCase& c : cases) {
        // SCOPED_TRACE puts the case's text into any failure report, since all cases share one
        // loop.
        SCOPED_TRACE(c.text);
        // The text is passed in directly, and "case.conf" is the name the messages start with.
        Simulator s(c.text, "case.conf");
        // The message is streamed into the failure, so a wrong verdict shows what the simulator
        // said.
        EXPECT_EQ(s.ok(), c.good) << s.message();
        if (c.good) {
            // An accepted text must give no message at all.
            EXPECT_TRUE(s.message().empty());
        } else {
            // A refused description provisions nothing, even when lines before the fault described
            // adapters, as in "adapters = 1\nwhatever = 3\n".
            EXPECT_EQ(s.controllerCount(), 0u);
            // rfind with start position 0 can only match at the front, so this checks that the
            // message begins with "case.conf:<line>: ", for example "case.conf:2: " for the
            // unknown key on the second line.
            EXPECT_EQ(s.message().rfind("case.conf:" + std::to_string(c.badLine) + ": ", 0), 0u) << s.message();
            // The whole message must fit on one line.
            EXPECT_EQ(s.message().find('\n'), std::string::npos);
        }
    }
}

// Descriptions whose lines are each well formed but that no controller could
// report: refused with the line of the object that breaks the rule (the later
// of two that collide).
TEST_F(DescriptionTest, WhatNoControllerCouldReportIsRefusedWithItsLine)
{
    const char* const kTwo = "[adapter0]\ndrive0 = 0:0 sas 1G\ndrive1 = 0:1 sas 1G\n";
    const char* const kFour = "[adapter0]\ndrive0 = 0:0 sas 1G\ndrive1 = 0:1 sas 1G\ndrive2 = 0:2 sas 1G\n"
                              "drive3 = 0:3 sas 1G\n";
    // A morph of ld1 running (task 5, of the morph's job).
    const char* const kMorphOfLd1 = "container1.morph_task = 5\ntask5.job = 108\ntask5.object = 1\n";
    // Four drives of the largest size the host counts.
    const char* const kHuge = "[adapter0]\ndrive0 = 0:0 sas 16777215T\ndrive1 = 0:1 sas 16777215T\n"
                              "drive2 = 0:2 sas 16777215T\ndrive3 = 0:3 sas 16777215T\n";
    // `n` drives on buses 0 to 2, drive I on line 5 + I.
    const auto devices = [](unsigned n) {
        std::string text = "[adapter0]\nbus0 = sas 256\nbus1 = sas 256\nbus2 = sas 256\n";
        for (unsigned i = 0; i < n; ++i)
            text += "drive" + std::to_string(i) + " = " + std::to_string(i / 256) + ":" + std::to_string(i % 256) +
                    " sas 1G\n";
        return text;
    };
    // The unique-id cases expect a container with no unique_id line to hold an id ending in its
    // own number, so ld40 collides with 0x5A000028 (0x28 is 40) and ld3 with 0x5A000003. Giving
    // ld1 another id frees its own, so container0 may then take 0x5A000001. An id set for
    // container5, which no line describes, is taken.
    struct Case {
        // A std::string, so that cases can join kTwo, kFour or devices() with further lines.
        std::string text;
        int badLine;       // 0: accepted
        const char* what;  // part of the message
    };
    const Case cases[] = {
        // two devices at one address
        {"[adapter0]\ndrive0 = 0:0 sas 1G\ndrive1 = 0:0 sas 2G\n", 3, "'drive1' is at the address of 'drive0'"},
        {"[adapter0]\ndrive5 = 0:1:0 sas 1G\n\ndrive2 = 0:1 sas 1G\n", 4, "'drive2' is at the address of 'drive5'"},
        {"[adapter0]\nencl0 = ses2 0:8\ndrive0 = 0:8 sas 1G\n", 3, "'drive0' is at the address of 'encl0'"},
        {"base = default\n[adapter0]\ndrive9 = 0:8 sas 1G\n", 3, "'drive9' is at the address of 'encl0'"},
        {"[adapter0]\ndrive0 = 0:0 sas 1G\n[adapter1]\ndrive0 = 0:0 sas 1G\n", 0, ""},
        {"[adapter0]\ndrive0 = 0:0 sas 1G\ndrive1 = 0:0:1 sas 1G\n", 0, ""},
        // containers over drives not described, or named twice
        {std::string(kTwo) + "ld0 = raid1 0:0,0:5\n", 4, "member '0:5' is no drive of the description"},
        {"[adapter0]\nencl0 = ses2 0:8\ndrive0 = 0:0 sas 1G\nld0 = raid1 0:0,0:8\n", 4,
         "member '0:8' is no drive"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:0\n", 4, "member '0:0' is named twice"},
        // one drive by other spellings of its address
        {std::string(kTwo) + "ld0 = raid1 0:0,0:0:0\n", 4, "member '0:0:0' is named twice"},
        {std::string(kTwo) + "ld0 = raid1 0:0,00:0\n", 4, "member '00:0' is named twice"},
        {std::string(kTwo) + "ld0 = raid5 0:1,0:0,0:01\n", 4, "member '0:01' is named twice"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1:0\n", 0, ""},
        {std::string(kTwo) + "ld0 = raid1 0:0,zero\n", 4, "member 'zero' is no address"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\nld1 = volume ld0,ld0\n", 5, "member 'ld0' is named twice"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\nld1 = volume ld0,ld3\n", 5, "member 'ld3' is no other container"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\nld1 = raid5 ld0\n", 5, "only volume and raid0"},
        {std::string(kTwo) + "ld40 = raid1 0:0,0:1\nld1 = volume ld40\n", 0, ""},
        {std::string(kTwo) + "ld0 = raid7 0:0,0:1\n", 4, "'raid7' of 'ld0' is no container level"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\nld1 = snapshot 0\n", 0, ""},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\nld1 = snapshot zero\n", 5, "'ld1' is a snapshot of 'zero'"},
        {std::string(kTwo) + "ld0 = raid1\n", 4, "'ld0' needs <level> <members>"},
        // legs of 0, beyond the members, or members left over
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 legs=0\n", 6, "do not form 0 legs"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 legs=5\n", 6, "has legs=5 over 4 members"},
        {std::string(kFour) + "ld0 = raid50 0:0,0:1,0:2,0:3 legs=3\n", 6, "the 4 members of 'ld0' do not form 3 legs"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2\n", 6, "the 3 members of 'ld0' do not form 2 legs"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 legs=-1\n", 6, "has legs=-1"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3\n", 0, ""},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 legs=2\n", 0, ""},
        // two containers of one unique id: the one of a number, or one a
        // creation gave
        {std::string(kTwo) + "ld40 = raid1 0:0,0:1\nld1 = volume ld40\n[adapter0.container1]\nunique_id = 0x5A000028\n",
         7, "'ld1' has the unique id 0x5A000028 of 'ld40'"},
        {std::string(kFour) + "ld0 = raid1 0:0,0:1\nld1 = raid1 0:2,0:3\ncontainer1.unique_id = 0x5B000004\n"
                              "container0.unique_id = 0x5B000004\n",
         9, "'ld0' has the unique id 0x5B000004 of 'ld1'"},
        {std::string(kFour) + "ld0 = raid1 0:0,0:1\nld3 = raid1 0:2,0:3\ncontainer0.unique_id = 0x5A000003\n", 8,
         "'ld0' has the unique id 0x5A000003 of 'ld3'"},
        {std::string(kFour) + "ld0 = raid1 0:0,0:1\nld1 = raid1 0:2,0:3\ncontainer0.unique_id = 0x5A000001\n"
                              "container1.unique_id = 0x5B000001\n",
         0, ""},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\ncontainer5.unique_id = 0x5A000000\n", 0, ""},
        // a number written with a leading zero names nothing the controller
        // reports: refused wherever it stands, "0" itself taken
        {std::string(kFour) + "ld3 = raid1 0:0,0:1\nld05 = raid1 0:2,0:3\ncontainer5.unique_id = 0x5A000003\n", 7,
         "the number in 'adapter0.ld05' has a leading zero"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\ncontainer00.unique_id = 0x5B000001\n", 5,
         "the number in 'adapter0.container00.unique_id' has a leading zero"},
        {"[adapter0]\ndrive08 = 0:8 sas 1G\n", 2, "the number in 'adapter0.drive08' has a leading zero"},
        {"[adapter0.task07]\njob = 3\n", 2, "the number in 'adapter0.task07.job' has a leading zero"},
        {"[adapter0]\npending010 = 0102\n", 2, "the number in 'adapter0.pending010' has a leading zero"},
        {"[adapter01]\npci_bus = 1\n", 2, "the number in 'adapter01.pci_bus' has a leading zero"},
        {"[adapter0.task0]\njob = 3\n[adapter0.task10]\njob = 3\n", 0, ""},
        // containers numbered past the controller's count, legs included
        {std::string(kTwo) + "ld64 = raid1 0:0,0:1\n", 4,
         "'ld64' is numbered past the 64 containers of the controller (max_containers)"},
        {std::string(kTwo) + "max_containers = 8\nld8 = raid1 0:0,0:1\n", 5, "'ld8' is numbered past the 8 containers"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\nld999 = snapshot 0\n", 5, "'ld999' is numbered past the 64"},
        {std::string(kTwo) + "max_containers = 8\nld7 = raid1 0:0,0:1\n", 0, ""},
        {std::string(kFour) + "max_containers = 3\nld0 = raid10 0:0,0:1,0:2,0:3\nld1 = raid10 0:0,0:1,0:2,0:3\n", 7,
         "the legs of 'ld0' find no free number from 3 (accessible_containers) below the 3 containers"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3\nld31 = raid10 0:0,0:1,0:2,0:3\n", 0, ""},
        // legs and volume members only where the host does not reach, on
        // numbers no described container holds
        {std::string(kFour) + "max_containers = 4\naccessible_containers = 2\nld0 = raid10 0:0,0:1,0:2,0:3\n"
                              "ld1 = raid10 0:0,0:1,0:2,0:3\n",
         9, "the legs of 'ld1' find no free number from 2 (accessible_containers) below the 4 containers"},
        {std::string(kFour) + "max_containers = 4\naccessible_containers = 1\nld0 = raid10 0:0,0:1,0:2,0:3\n", 0, ""},
        {std::string(kFour) + "max_containers = 5\naccessible_containers = 2\nld0 = volume ld4,ld3\n"
                              "ld4 = raid1 0:0,0:1\nld3 = raid1 0:2,0:3\nld1 = raid10 0:0,0:1,0:2,0:3\n",
         11, "the legs of 'ld1' find no free number"},
        // one the host does not reach stands as a move would leave it, and
        // no leg takes its number
        {std::string(kFour) + "max_containers = 4\naccessible_containers = 2\nld3 = raid1 0:0,0:1\n"
                              "ld1 = raid10 0:0,0:1,0:2,0:3\n",
         9, "the legs of 'ld1' find no free number"},
        {std::string(kTwo) + "ld40 = raid1 0:0,0:1\n", 0, ""},
        {std::string(kFour) + "ld0 = volume ld63,ld40\nld63 = raid1 0:0,0:1\nld40 = raid1 0:2,0:3\n", 0, ""},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 leg_numbers=63,31\n", 6,
         "the number 31 that 'ld0' keeps is no free number from 32 (accessible_containers) below 64"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 leg_numbers=40,40\n", 6, "the number 40 that 'ld0' keeps"},
        {std::string(kFour) + "ld0 = volume ld40\nld40 = raid1 0:0,0:1\nld1 = raid10 0:0,0:1,0:2,0:3 leg_numbers=40\n", 8,
         "the number 40 that 'ld1' keeps"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 leg_numbers=40,50\n", 0, ""},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 leg_numbers=40,5x\n", 6,
         "'ld0' keeps leg_numbers=40,5x, which is no list of container numbers"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 leg_numbers=40,99999\n", 6,
         "'ld0' keeps leg_numbers=40,99999, which is no list"},
        // no more kept numbers than the line has legs or sources
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 leg_numbers=61,60,59\n", 6,
         "'ld0' keeps leg_numbers=61,60,59 for its 2 legs"},
        {std::string(kFour) + "ld0 = raid1 0:0,0:1 leg_numbers=61\n", 6, "'ld0' keeps leg_numbers=61 for its 0 legs"},
        {std::string(kFour) + "ld0 = raid1 0:0,0:1 morph_source_number=33,34\n", 6,
         "'ld0' keeps morph_source_number=33,34 for the one source of a morph"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 leg_numbers=61\nld1 = raid1 0:0,0:1 morph_source_number=33\n" +
             kMorphOfLd1,
         0, ""},
        // a morph's numbers, kept only while a morph of the line runs
        {std::string(kFour) + "ld1 = raid1 0:0,0:1 morph_source_number=33\n", 6,
         "'ld1' keeps morph_source_number=33 with no morph of it running (container1.morph_task)"},
        {std::string(kFour) + "ld1 = raid1 0:0,0:1 morph_leg_numbers=60,59\n", 6,
         "'ld1' keeps morph_leg_numbers=60,59 with no morph of it running"},
        {std::string(kFour) + "ld1 = raid1 0:0,0:1 morph_source_number=33\n" + kMorphOfLd1 + "task5.status = 1\n", 6,
         "with no morph of it running"},
        {std::string(kFour) + "ld1 = raid1 0:0,0:1 morph_source_number=33\nld0 = raid1 0:2,0:3\n"
                              "container1.morph_task = 5\ntask5.job = 108\ntask5.object = 0\n",
         6, "with no morph of it running"},
        {std::string(kFour) + "ld1 = raid1 0:0,0:1 morph_source_number=33\ncontainer1.morph_task = 5\ntask5.job = 103\n"
                              "task5.object = 1\n",
         6, "with no morph of it running"},
        {std::string(kFour) + "ld1 = raid1 0:0,0:1 morph_source_number=33 morph_leg_numbers=60\n" + kMorphOfLd1 +
             "task5.status = 101\n",
         0, ""},
        // partition-table indexes a line keeps: ones the controller gives,
        // from 1 below its table's limit, each once, no more of them than
        // the line has entries (its members, and a two-level line's legs)
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 partition_indexes=255,256\n", 4,
         "the partition index 256 that 'ld0' keeps is past the 256 entries of the controller's partition table "
         "(partitions)"},
        {std::string(kTwo) + "partitions = 16\nld0 = raid1 0:0,0:1 partition_indexes=16,1\n", 5,
         "the partition index 16 that 'ld0' keeps is past the 16 entries"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 partition_indexes=0,1\n", 4,
         "the partition index 0 that 'ld0' keeps is none the controller gives (its indexes run from 1)"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 partition_indexes=3,3\n", 4,
         "the partition index 3 that 'ld0' keeps is kept twice"},
        {std::string(kFour) + "ld0 = raid1 0:0,0:1 partition_indexes=3,4\nld1 = raid1 0:2,0:3 partition_indexes=5,3\n", 7,
         "the partition index 3 that 'ld1' keeps is kept by 'ld0' too"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 partition_indexes=1,2,3\n", 4,
         "'ld0' keeps partition_indexes=1,2,3 for its 2 partition-table entries"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 partition_indexes=1,2,3,4,5,6,7\n", 6,
         "'ld0' keeps partition_indexes=1,2,3,4,5,6,7 for its 6 partition-table entries"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 partition_indexes=1,x\n", 4,
         "'ld0' keeps partition_indexes=1,x, which is no list of partition indexes"},
        {std::string(kFour) + "ld0 = raid10 0:0,0:1,0:2,0:3 partition_indexes=255,9,8,7,6,5\n"
                              "ld1 = raid1 0:0,0:1 partition_indexes=1\n",
         0, ""},
        {std::string(kFour) + "ld40 = raid1 0:0,0:1\nld41 = raid1 0:2,0:3\nld1 = volume ld40,ld41 partition_indexes=7,8\n",
         0, ""},
        // stripes the controller lays out: powers of two from 8K to 1M
        {std::string(kTwo) + "ld0 = raid0 0:0,0:1 stripe=3T\n", 4,
         "the stripe '3T' of 'ld0' is no power of two from 8K to 1M (the controller's stripes)"},
        {std::string(kTwo) + "ld0 = raid0 0:0,0:1 stripe=2M\n", 4, "the stripe '2M' of 'ld0'"},
        {std::string(kTwo) + "ld0 = raid0 0:0,0:1 stripe=100K\n", 4, "the stripe '100K' of 'ld0'"},
        {std::string(kTwo) + "ld0 = raid0 0:0,0:1 stripe=0\n", 4, "the stripe '0' of 'ld0'"},
        {std::string(kTwo) + "ld0 = raid0 0:0,0:1 stripe=4K\n", 4, "the stripe '4K' of 'ld0'"},
        {std::string(kTwo) + "ld0 = raid0 0:0,0:1 stripe=256\n", 4, "the stripe '256' of 'ld0'"},
        {std::string(kTwo) + "ld0 = raid0 0:0,0:1 stripe=8K\nld1 = raid0 0:0,0:1 stripe=1M\nld2 = raid0 0:0,0:1 stripe=128s\n",
         0, ""},
        // members that hold no blocks of a container
        {std::string(kTwo) + "drive2 = 0:2 tape\nld0 = raid1 0:0,0:2\n", 5, "'ld0' member '0:2' is no disk (tape)"},
        {std::string(kTwo) + "drive2 = 0:2 cdrom 1G\nld0 = raid1 0:0,0:2\n", 5, "member '0:2' is no disk (cdrom)"},
        {std::string(kTwo) + "drive2 = 0:2 other 1G\nld0 = volume 0:2\n", 5, "member '0:2' is no disk (other)"},
        // sizes past the controller's 64-bit block counts
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 size=18446744073709551616s\n", 4,
         "the size '18446744073709551616s' of 'ld0' is more than 2^64 - 1 blocks"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 size=8589934592T\n", 4, "the size '8589934592T' of 'ld0' is more"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 size=lots\n", 4, "the size 'lots' of 'ld0' is not a size"},
        {"[adapter0]\ndrive0 = 0:0 sas 9000000000T\n", 2, "the size '9000000000T' of 'drive0' is more than 2^64 - 1"},
        // and sizes whose bytes the host's counts do not hold
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 size=18446744073709551615s\n", 4,
         "the size '18446744073709551615s' of 'ld0' is more than 2^64 - 1 bytes"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 size=36028797018963968s\n", 4, "is more than 2^64 - 1 bytes"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 size=16777216T\n", 4, "the size '16777216T' of 'ld0' is more than 2^64 - 1 bytes"},
        {"[adapter0]\ndrive0 = 0:0 sas 16777216T\n", 2, "the size '16777216T' of 'drive0' is more than 2^64 - 1 bytes"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 size=36028797018963967s\nld1 = raid1 0:0,0:1 size=16777215.9T\n"
                             "ld2 = raid1 0:0,0:1 size=max\n",
         0, ""},
        // bus target counts
        {"[adapter0]\nbus0 = sas -1\n", 2, "the target count '-1' of 'bus0' is not 0 to 256"},
        {"[adapter0]\nbus0 = sas 4294967296\n", 2, "the target count '4294967296'"},
        {"[adapter0]\nbus0 = sas 257\n", 2, "the target count '257'"},
        {"[adapter0]\nbus0 = sas 256\nbus1 = sata\n", 0, ""},
        // drives of no size, or none given
        {"[adapter0]\ndrive0 = 0:0 sas 0G\n", 2, "'drive0' has no blocks (size '0G')"},
        {"[adapter0]\ndrive0 = 0:0 sas 0.0001s\n", 2, "'drive0' has no blocks"},
        {"[adapter0]\ndrive0 = 0:0 sas 146\n", 2, "the size '146' of 'drive0' is not a size"},
        {"[adapter0]\ndrive0 = 0:0 sas\n", 2, "'drive0' needs <bus:target[:lun]> <kind> <size>"},
        {"[adapter0]\ndrive0 = 0:-1 sas 1G\n", 2, "'drive0' needs"},
        {"[adapter0]\ndrive0 = 0:256 sas 1G\n", 2, "'drive0' needs"},
        {"[adapter0]\ndrive0 = 0:0 sas 1.5G\ndrive1 = 0:1 sas 2048s\n", 0, ""},
        // a tape or optical drive may hold no medium
        {"[adapter0]\ndrive0 = 0:0 tape\ndrive1 = 0:1 cdrom 0M\ndrive2 = 0:2 other 0\n", 0, ""},
        {"[adapter0]\ndrive0 = 0:0 sas 0\n", 2, "'drive0' has no blocks (size '0')"},
        {"[adapter0]\ndrive0 = 0:0 tape many\n", 2, "the size 'many' of 'drive0' is not a size"},
        // the container counts the library opens a controller with
        {"[adapter0]\nmax_containers = 257\n", 2,
         "max_containers = 257 is no container count the library opens a controller with (1 to 256)"},
        {"[adapter0]\nmax_containers = 1000\n", 2, "max_containers = 1000 is no container count"},
        {"[adapter0]\nmax_containers = 0\n", 2, "max_containers = 0 is no container count"},
        {std::string(kTwo) + "max_containers = 256\naccessible_containers = 256\nld255 = raid1 0:0,0:1\n", 0, ""},
        {"[adapter0]\nmax_containers = 1\naccessible_containers = 4294967295\n", 0, ""},
        // the devices the library lists of a controller, drives and
        // enclosure devices: 512; a lost drive is none of them
        {devices(512), 0, ""},
        {devices(513), 517, "'drive512' is device 513 of the controller, past the 512 drives and enclosure devices"},
        {devices(512) + "encl0 = ses2 2:200\n", 517, "'encl0' is device 513 of the controller"},
        {devices(511) + "encl0 = ses2 2:200\n", 0, ""},
        {devices(512) + "drive999 = 2:100 sas 1G state=missing\n", 0, ""},
        // containers whose members hold more data than the host's 64-bit byte
        // counts show, with or without a size; with a size they hold, served
        {std::string(kHuge) + "ld0 = raid0 0:0,0:1\n", 6, "the members of 'ld0' hold more than 2^64 - 1 bytes of its data"},
        {std::string(kHuge) + "ld0 = raid0 0:0,0:1 size=max\n", 6, "the members of 'ld0' hold more than 2^64 - 1 bytes"},
        {std::string(kHuge) + "ld0 = raid5 0:0,0:1,0:2\n", 6, "the members of 'ld0' hold more"},
        {std::string(kHuge) + "ld0 = raid10 0:0,0:1,0:2,0:3\n", 6, "the members of 'ld0' hold more"},
        {std::string(kHuge) + "ld0 = raid1 0:0,0:1\nld1 = raid0 0:2,0:3 size=1G\n", 0, ""},
        {std::string(kHuge) + "ld0 = raid0 0:0,0:1 size=16777215T\nld1 = raid6 0:0,0:1,0:2,0:3 size=16777215T\n", 0, ""},
        {std::string(kHuge) + "ld40 = raid1 0:0,0:1\nld41 = raid1 0:2,0:3\nld1 = volume ld40,ld41\n", 8,
         "the members of 'ld1' hold more"},
        {std::string(kHuge) + "ld40 = raid1 0:0,0:1\nld41 = raid1 0:2,0:3\nld1 = raid0 ld40,ld41\n", 8,
         "the members of 'ld1' hold more"},
        {std::string(kHuge) + "ld40 = raid1 0:0,0:1\nld41 = raid1 0:2,0:3 size=1G\nld1 = volume ld40,ld41\n", 0, ""},
        // the members of a container over containers (a RAID volume) stand
        // where the host does not reach them, as a request leaves them
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1\nld1 = volume ld0\n", 5,
         "'ld1' member 'ld0' is numbered where the host reaches it, below 32 (accessible_containers)"},
        {std::string(kFour) + "ld40 = raid1 0:0,0:1\nld2 = raid1 0:2,0:3\nld1 = raid0 ld40,ld2\n", 8,
         "'ld1' member 'ld2' is numbered where the host reaches it"},
        {std::string(kFour) + "max_containers = 6\naccessible_containers = 4\nld5 = raid1 0:0,0:1\n"
                              "ld3 = raid1 0:2,0:3\nld0 = volume ld5,ld3\n",
         10, "'ld0' member 'ld3' is numbered where the host reaches it, below 4 (accessible_containers)"},
        {std::string(kFour) + "max_containers = 6\naccessible_containers = 4\nld5 = raid1 0:0,0:1\n"
                              "ld4 = raid1 0:2,0:3\nld0 = volume ld5,ld4\n",
         0, ""},
        {std::string(kTwo) + "max_containers = 8\nld7 = raid1 0:0,0:1\nld1 = volume ld7\n", 6,
         "'ld1' member 'ld7' is numbered where the host reaches it, below 8 (max_containers; "
         "accessible_containers = 32 lets the host reach every number)"},
        // a quote left open in an object line
        {"[adapter0]\ndrive0 = 0:0 sas 1G vendor=\"ACME\n", 2, "a quote in 'adapter0.drive0' is not closed"},
        {std::string(kTwo) + "ld0 = raid1 0:0,0:1 name=\"My data\n", 4, "a quote in 'adapter0.ld0'"},
        {"[adapter0]\ndrive0 = 0:0 sas 1G vendor=\"ACME CO\"\n", 0, ""},
    };
    // The expected messages show the defaults the cases lean on: 64 container numbers
    // (max_containers) and 32 that the host reaches (accessible_containers). Legs of a two-level
    // line and members of a volume must sit from 32 to 63, on numbers no described container
    // holds. So with max_containers = 3 the legs of ld0 find no number from 3 below 3, and
    // leg_numbers=63,31 is refused because of its 31.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Simulator s(c.text, "case.conf");
        // For accepted cases only ok() is checked; the message is streamed so that a wrong refusal
        // shows its reason.
        if (c.badLine == 0) {
            EXPECT_TRUE(s.ok()) << s.message();
            continue;
        }
        EXPECT_FALSE(s.ok());
        // As in the first table, a refusal leaves no controllers at all.
        EXPECT_EQ(s.controllerCount(), 0u);
        // The prefix carries the line the case expects; for devices(513) that is 517, the line of
        // drive512.
        EXPECT_EQ(s.message().rfind("case.conf:" + std::to_string(c.badLine) + ": ", 0), 0u) << s.message();
        // Only a fragment is matched, so each case pins the part of the message that names its
        // rule.
        EXPECT_NE(s.message().find(c.what), std::string::npos) << s.message();
    }
    // Over the built-in description, a fault is named by the text's own line.
    Simulator s("base = default\n[adapter0]\nld1 = raid1 0:4,0:4\n", "case.conf");
    EXPECT_EQ(s.message().rfind("case.conf:3: ", 0), 0u) << s.message();
}

// A size of as many blocks as the controller counts asks for more than any
// member holds: the container takes its members' blocks whole, as without a
// size, whatever share of them its level keeps; no count on the way wraps.
TEST_F(DescriptionTest, ASizeAtTheBlockCountsTakesTheMembersWhole)
{
    // hostsim.persist = 0 sets the key by its dotted name before any section opens. The four 1G
    // drives on bus 0 serve every level tried below.
    const std::string drives = "hostsim.persist = 0\n[adapter0]\ndrive0 = 0:0 sas 1G\ndrive1 = 0:1 sas 1G\n"
                               "drive2 = 0:2 sas 1G\ndrive3 = 0:3 sas 1G\n";
    // Returns the block count of container 0 of controller 0 for a single ld0 line. It returns 0
    // when the text is refused or no container 0 is found, so such a failure also trips EXPECT_GT
    // below.
    const auto blocksOf = [&drives](const std::string& container) -> uint64_t {
        Simulator s(drives + "ld0 = " + container + "\n", "case.conf");
        EXPECT_TRUE(s.ok()) << s.message();
        // The configuration is only looked up on an accepted simulator, since a refused one has no
        // controller 0 to ask.
        const vyn::hostsim::LogDevView* l =
            s.ok() ? vyn::hostsim::logDevWithNumber(vyn::hostsim::configurationOf(s.controller(0)), 0) : nullptr;
        return l != nullptr ? l->blocks : 0;
    };
    // These are levels of two, three and four members, so each keeps a different share of its
    // members' blocks.
    for (const char* container : {"raid1 0:0,0:1", "raid1e 0:0,0:1,0:2", "raid5 0:0,0:1,0:2", "raid10 0:0,0:1,0:2,0:3"}) {
        SCOPED_TRACE(container);
        // The block count with no size given: the members taken whole.
        const uint64_t whole = blocksOf(container);
        EXPECT_GT(whole, 0u);
        // This is 2^55 - 1 blocks, the largest block size the second table accepts. Its messages
        // treat 2^55 blocks as 2^64 bytes, which puts 512 bytes in a block, so this is one block
        // short of 2^64 bytes and far more than four 1G drives hold.
        EXPECT_EQ(blocksOf(std::string(container) + " size=36028797018963967s"), whole);
        // 16777215T sits just below the 16777216T that the second table refuses as 2^64 bytes. It
        // must give the same whole count, with no product wrapping round to something smaller.
        EXPECT_EQ(blocksOf(std::string(container) + " size=16777215T"), whole);
        // "max", the default, written out
        EXPECT_EQ(blocksOf(std::string(container) + " size=max"), whole);
    }
}

// Description used on its own, without a Simulator: parse takes the text, a name for messages and
// an error string, and get reads keys back by their full dotted name.
TEST_F(DescriptionTest, SectionsAreDottedPrefixesAndDefaultsFillTheRest)
{
    Description d;
    std::string error;
    ASSERT_TRUE(d.parse("[adapter0]\nfirmware_build = 2119\n", "t", error)) << error;
    // The section header becomes a prefix, so firmware_build under [adapter0] reads back as
    // adapter0.firmware_build.
    EXPECT_EQ(d.get("adapter0.firmware_build"), "2119");
    // A key the text never sets still reads back, with its default value.
    EXPECT_EQ(d.get("driver.major"), "250");
    // Defaults also reach numbered sections the text never opens, such as adapter3.
    EXPECT_EQ(d.get("adapter3.option_word1"), "0x000D0820");
}

// The built-in text behind "base = default" must parse on its own and give a simulator with one
// controller.
TEST_F(DescriptionTest, TheBuiltInDescriptionParses)
{
    Description d;
    std::string error;
    ASSERT_TRUE(d.parse(vyn::hostsim::defaultDescriptionText(), "default", error)) << error;
    // get returns an object line's value as one string, with address, kind, size and options
    // together.
    EXPECT_EQ(d.get("adapter0.drive3"), "0:3 sas 146G spare=global");
    // Built from the text alone, with no file name given.
    Simulator s("base = default\n");
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(s.controllerCount(), 1u);
}

// A file that cannot be read goes through the same ok(), message() and controllerCount() as a text
// that does not parse.
TEST_F(DescriptionTest, AFileThatCannotBeReadGivesNoControllers)
{
    // fromFile returns a pointer. For a file that does not exist it still yields a Simulator,
    // whose message names the file.
    auto s = Simulator::fromFile(root() + "/missing.conf");
    EXPECT_FALSE(s->ok());
    EXPECT_EQ(s->controllerCount(), 0u);
    EXPECT_NE(s->message().find("missing.conf"), std::string::npos);
    // A directory opens, and reads as nothing: no description either.
    auto dir = Simulator::fromFile(root());
    EXPECT_FALSE(dir->ok());
    EXPECT_EQ(dir->controllerCount(), 0u);
    // The message is exactly the path followed by ": cannot read the description", with no line
    // number, since no line was read.
    EXPECT_EQ(dir->message(), root() + ": cannot read the description");
}

}  // namespace
