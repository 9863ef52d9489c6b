// The slice and partition answers of the simulated firmware, read through
// the container transport and checked against layouts written from the
// record tables.
#include "Command/Vyn/OpenSessionTest.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_status.h"
#include "platform/hostsim/Bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;

// Expected in the serial fields of every record below; the tests take a record whose word at
// offset 32 equals it as present, and a zeroed record as absent.
constexpr uint32_t kSerial0 = 0x30315356;
// A 146G drive's usable size as the tests expect it: 146 × 1024 × 1024 × 2 = 306184192, less 128
// and 2048 gives 306182016, which dividing and multiplying by 128 rounds down to a multiple of 128
// (here it already is one).
constexpr uint64_t kUsable146 = (146ull * 1024 * 1024 * 2 - 128 - 2048) / 128 * 128;
// Three 146G disks hold one RAID-5 container numbered 2, so table entries 1 to 3 belong to its
// members on slices 0 to 2. Only drive2 keeps a table on disk (ondisk=copy), and drive3 is a tape.
constexpr const char* kRaid5 = "adapter0.drive0 = 0:0 sas 146G\nadapter0.drive1 = 0:1 sas 146G\n"
                               "adapter0.drive2 = 0:2 sas 146G ondisk=copy\nadapter0.drive3 = 0:3 tape\n"
                               "adapter0.ld2 = raid5 0:0,0:1,0:2 size=2G\n";

// One container command's answer as the firmware gave it.
struct Answer {
    // What CT_SendReceiveFIB itself returned; the words below are the command's in-out words as
    // they stand after the call.
    FSA_STATUS sent = 0;
    uint32_t status = 0, result1 = 0, result2 = 0;
    // Filled with 0xEE before the call, so bytes the firmware did not write stay visibly nonzero.
    std::vector<uint8_t> data;
};

class PartitionsTest : public vyntest::OpenSessionTest {
protected:
    // Returns null when start gives no handle; callers assert non-null before asking.
    FSAAPI_CONTEXT* begin(const std::string& description)
    {
        void* h = start(description);
        return h != nullptr ? context(h) : nullptr;
    }
    // p0 and p1 are preloaded into the status and first result words, which carry the command's
    // argument (an entry index, slice or handle) and come back overwritten by the answer.
    Answer ask(FSAAPI_CONTEXT* ctx, uint32_t code, uint32_t p0, uint32_t p1, size_t capacity,
               const std::vector<uint8_t>& input = {})
    {
        Answer a;
        a.status = p0;
        a.result1 = p1;
        a.data.assign(capacity, 0xEE);
        // An empty input is sent as a null pointer with length 0.
        a.sent = CT_SendReceiveFIB(ctx, code, &a.status, &a.result1, &a.result2, input.empty() ? nullptr : input.data(),
                                   static_cast<unsigned>(input.size()), a.data.data(), static_cast<unsigned>(capacity), 0);
        return a;
    }
};

TEST_F(PartitionsTest, TableRecords)
{
    FSAAPI_CONTEXT* ctx = begin(kRaid5);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ask(ctx, 2, 0, 0, 0).status, 4u);
    const Answer t = ask(ctx, 212, 0, 0, 4 * 420);
    ASSERT_EQ(t.sent, FSA_STS_SUCCESS);
    // A long reply hands its status back through result word 2.
    EXPECT_EQ(t.status, 202u);
    for (size_t i = 0; i < 420; ++i)
        ASSERT_EQ(t.data[i], 0) << "entry 0 is never used";
    // The three members of container 2 sit in table entries 1 to 3: entry m+1 holds member m on
    // slice m.
    for (uint32_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        const uint8_t* r = t.data.data() + 420 * (m + 1);
        // The first word repeats the entry's own index.
        EXPECT_EQ(getLe32(r + 0), m + 1);
        EXPECT_EQ(r[7], 124);              // 2024
        EXPECT_EQ(getLe32(r + 8), 0x11u);  // 1 January
        EXPECT_EQ(getLe32(r + 12), kSerial0);
        EXPECT_EQ(getLe32(r + 20), 1u);    // the configuration age
        EXPECT_EQ(getLe32(r + 24), 128u);
        EXPECT_EQ(getLe32(r + 28), 2097152u);
        EXPECT_EQ(getLe32(r + 32), kSerial0);
        EXPECT_EQ(getLe32(r + 40), m);     // slice
        EXPECT_EQ(getLe32(r + 44), m);
        EXPECT_EQ(getLe32(r + 48), 4u);    // RAID-5
        EXPECT_EQ(getLe16(r + 52), 2u);
        EXPECT_EQ(getLe16(r + 56), 3u);
        EXPECT_EQ(getLe16(r + 60), m);
        EXPECT_EQ(getLe32(r + 68), 0u);
        EXPECT_EQ(getLe32(r + 112), 1u);
        EXPECT_EQ(getLe32(r + 256), 128u);
        EXPECT_EQ(getLe32(r + 260), 0u);
        EXPECT_EQ(getLe32(r + 264), 2097152u);
    }
    // One entry, and one past the limit.
    Answer e = ask(ctx, 213, 3, 0, 420, std::vector<uint8_t>(420, 0));
    // Index 3 in the status word asks for that one entry. Its 420 bytes must match the table's
    // last entry, which is the slice of the table from offset 3 × 420 to the end.
    EXPECT_EQ(e.status, 68u);
    EXPECT_EQ(std::vector<uint8_t>(e.data.begin(), e.data.end()),
              std::vector<uint8_t>(t.data.begin() + 3 * 420, t.data.end()));
    // Index 256 is at the controller's limit, so nothing is answered and the status word reads 0.
    EXPECT_EQ(ask(ctx, 213, 256, 0, 420, std::vector<uint8_t>(420, 0)).status, 0u);
    // The drive's own table: its one partition, located by slice.
    const Answer d = ask(ctx, 214, 2, 0, 420);
    // Slice 2 is drive2, the one disk kept with ondisk=copy. Its own table holds only member 2,
    // with the same bytes as controller entry 3.
    EXPECT_EQ(d.status, 204u);
    EXPECT_EQ(std::vector<uint8_t>(d.data.begin(), d.data.end()),
              std::vector<uint8_t>(t.data.begin() + 3 * 420, t.data.end()));
    // Slice 0's drive keeps no table of its own, so the serial field of the answer's first record
    // stays zero.
    EXPECT_EQ(getLe32(ask(ctx, 214, 0, 0, 420).data.data() + 32), 0u) << "no records on a drive without its own";
}

// Each case sets an older record length (196 or 160 bytes) and the three codes that read the
// table, one entry and a disk's table in that length. The 420-byte codes 212, 213 and 214 are then
// refused.
TEST_F(PartitionsTest, OlderRecordForms)
{
    struct Case {
        const char* records;
        uint32_t table, entry, disk;
        size_t bytes;
        FSA_STATUS newest;
    };
    const Case cases[] = {{"196", 198, 199, 200, 196, FSA_STS_CT_BAD_STATUS}, {"160", 85, 3, 86, 160, FSA_STS_CT_BAD_STATUS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        FSAAPI_CONTEXT* ctx = begin(std::string(kRaid5) + "adapter0.partition_records = " + c.records + "\n");
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ask(ctx, 212, 0, 0, 4 * 420).sent, c.newest);
        EXPECT_EQ(ask(ctx, 213, 1, 0, 420, std::vector<uint8_t>(420, 0)).sent, c.newest);
        EXPECT_EQ(ask(ctx, 214, 2, 0, 420).sent, c.newest);
        // The table is read as four records of the older length. Entry 1 starts with its index and
        // holds 128 at offset 24, as in the 420-byte form.
        const Answer t = ask(ctx, c.table, 0, 0, 4 * c.bytes);
        ASSERT_EQ(t.sent, FSA_STS_SUCCESS);
        const uint8_t* r = t.data.data() + c.bytes;
        EXPECT_EQ(getLe32(r + 0), 1u);
        EXPECT_EQ(getLe32(r + 24), 128u);
        EXPECT_EQ(t.data.size(), 4 * c.bytes);
        EXPECT_EQ(ask(ctx, c.entry, 1, 0, c.bytes, std::vector<uint8_t>(c.bytes, 0)).status, 68u);
        // Room for two records is asked for the disk's table. The first record names entry 3, and
        // the zero serial in the second shows the table holds only one.
        const Answer d = ask(ctx, c.disk, 2, 0, 2 * c.bytes);
        EXPECT_EQ(d.status, 204u);
        EXPECT_EQ(getLe32(d.data.data()), 3u);
        EXPECT_EQ(getLe32(d.data.data() + c.bytes + 32), 0u) << "one record of " << c.bytes << " bytes";
    }
}

TEST_F(PartitionsTest, SlicesAndBootRecords)
{
    // Both option words must give the same answers below.
    for (const char* option3 : {"0x398", "0x388"}) {
        SCOPED_TRACE(option3);
        FSAAPI_CONTEXT* ctx = begin(std::string(kRaid5) + "adapter0.option_word3 = " + option3 + "\n");
        ASSERT_NE(ctx, nullptr);
        // Code 1 counts three slices for the three disks; the tape has none.
        EXPECT_EQ(ask(ctx, 1, 0, 0, 0).status, 3u);
        EXPECT_EQ(ask(ctx, 11, 0, 0, 0).status, 1u);
        // Slice 2's boot record answers status 132 with word 1 giving the count of partition
        // records it lists: one here. Slice 0's boot record lists none, and the tape's is not
        // answered with 132.
        const Answer mbr = ask(ctx, 15, 2, 0, 48);
        EXPECT_EQ(mbr.status, 132u);
        EXPECT_EQ(getLe32(mbr.data.data()), 0x21956u);
        EXPECT_EQ(getLe32(mbr.data.data() + 4), 1u);
        EXPECT_EQ(getLe32(mbr.data.data() + 8), 2u);
        EXPECT_EQ(getLe32(ask(ctx, 15, 0, 0, 48).data.data() + 4), 0u);
        EXPECT_NE(ask(ctx, 15, 3, 0, 48).status, 132u);

        const Answer info = ask(ctx, 63, 1, 0, 32);
        // In slice 1's info, word 3 repeats the slice number (all-ones for the tape, as checked
        // below). Words 6 and 7 both hold the usable size, 306182016, which fits in 32 bits.
        const uint32_t words[8] = {0, 0, 0, 1, 0, 6, static_cast<uint32_t>(kUsable146), static_cast<uint32_t>(kUsable146)};
        for (unsigned w = 0; w < 8; ++w)
            EXPECT_EQ(getLe32(info.data.data() + 4 * w), words[w]) << "word " << w;
        EXPECT_EQ(getLe32(ask(ctx, 63, 3, 0, 32).data.data() + 12), 0xFFFFFFFFu);

        // Slice 2 is answered both as the status and at offset 12; the tape's status is all-ones.
        const Answer slice = ask(ctx, 154, 2, 0, 32);
        EXPECT_EQ(slice.status, 2u);
        EXPECT_EQ(getLe32(slice.data.data() + 8), 0u);
        EXPECT_EQ(getLe32(slice.data.data() + 12), 2u);
        EXPECT_EQ(getLe32(slice.data.data() + 20), 6u);
        EXPECT_EQ(ask(ctx, 154, 3, 0, 32).status, 0xFFFFFFFFu) << "a tape has no slice";
    }
}

TEST_F(PartitionsTest, DeviceRecordSliceFields)
{
    // drive4's slice=7 must come back as given in its device record.
    FSAAPI_CONTEXT* ctx = begin(std::string(kRaid5) + "adapter0.drive4 = 0:4 sas 146G slice=7\n");
    ASSERT_NE(ctx, nullptr);
    struct Case {
        uint32_t handle, slice;
        uint64_t size;
    };
    // Here handles follow the drive numbers: handle 3 is the tape, with an all-ones slice and size
    // 0, and handle 4 is the drive given slice=7.
    const Case cases[] = {{1, 1, kUsable146}, {3, 0xFFFFFFFF, 0}, {4, 7, kUsable146}};
    for (const Case& c : cases) {
        const Answer r = ask(ctx, 248, c.handle, 0, 440);
        EXPECT_EQ(getLe32(r.data.data() + 8), c.handle);
        EXPECT_EQ(getLe32(r.data.data() + 136), c.slice);
        // Each 64-bit size is assembled from two little-endian halves, low word first, at offset
        // 144 and again at offset 152.
        EXPECT_EQ(getLe32(r.data.data() + 144) | static_cast<uint64_t>(getLe32(r.data.data() + 148)) << 32, c.size);
        EXPECT_EQ(getLe32(r.data.data() + 152) | static_cast<uint64_t>(getLe32(r.data.data() + 156)) << 32, c.size);
    }
}

// Code 167 takes a 420-byte partition record as input, with `which` in the status word selecting
// the field that names the owning container. A known container answers 218, with 0x5A000000 plus
// its number in result 1; any other case answers 219 and 0.
TEST_F(PartitionsTest, UniqueIdOfAPartition)
{
    FSAAPI_CONTEXT* ctx = begin(kRaid5);
    ASSERT_NE(ctx, nullptr);
    std::vector<uint8_t> record(420, 0);
    struct Case {
        uint32_t which;
        size_t at;
        unsigned width;
        uint32_t status, uid;
    };
    const Case cases[] = {
        {0, 52, 2, 218, 0x5A000002}, {1, 72, 2, 218, 0x5A000002}, {2, 79, 1, 218, 0x5A000002},
        {0, 72, 2, 219, 0},  // the first owner's number is 0: no container 0
        {3, 52, 2, 219, 0},
    };
    // Each case starts from a zeroed record and puts container number 2 at one offset, as 16 bits
    // or as one byte. Selector 3 is refused even though offset 52 then holds 2.
    for (const Case& c : cases) {
        std::fill(record.begin(), record.end(), 0);
        if (c.width == 2)
            putLe16(record.data() + c.at, 2);
        else
            record[c.at] = 2;
        const Answer a = ask(ctx, 167, c.which, 0, 0, record);
        EXPECT_EQ(a.status, c.status) << c.which << " at " << c.at;
        EXPECT_EQ(a.result1, c.uid);
    }
}

TEST_F(PartitionsTest, StripesAndTheOutermostContainer)
{
    FSAAPI_CONTEXT* ctx = begin("adapter0.drive0 = 0:0 sas 146G\nadapter0.drive1 = 0:1 sas 146G\n"
                                "adapter0.drive2 = 0:2 sas 146G\nadapter0.drive3 = 0:3 sas 146G\n"
                                "adapter0.drive4 = 0:4 sas 146G\nadapter0.ld1 = raid10 0:0,0:1,0:2,0:3 stripe=64K\n"
                                "adapter0.ld3 = volume 0:4 size=1G\n");
    ASSERT_NE(ctx, nullptr);
    // Entries 1 and 2 place the legs, 3 is the volume's, 4 to 7 are the legs'
    // members on the drives.
    const Answer t = ask(ctx, 212, 0, 0, 8 * 420);
    ASSERT_EQ(t.sent, FSA_STS_SUCCESS);
    struct Case {
        uint32_t index, first, second, uid;
    };
    // Entry 1 is a leg, entry 3 the volume, and entries 4 and 7 the first and last leg members.
    // Only the members carry 128 at offset 96 as well as at 92.
    const Case cases[] = {{1, 128, 0, 0x5A000001}, {3, 512, 0, 0x5A000003}, {4, 128, 128, 0x5A000001},
                          {7, 128, 128, 0x5A000001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const uint8_t* r = t.data.data() + 420 * c.index;
        EXPECT_EQ(getLe32(r + 92), c.first);
        EXPECT_EQ(getLe32(r + 96), c.second);
        // The unique id is 0x5A000000 plus the container number: ld1's leg and members end in 1,
        // and the volume ends in 3.
        EXPECT_EQ(getLe32(r + 164), c.uid);
        // One creation made the container with its legs.
        EXPECT_EQ(getLe32(r + 16), c.uid - 0x5A000000);
    }
}

// The answers about one slice are kept with the configuration: each must
// follow a change of the containers or drives at once, as a fresh look would.
TEST_F(PartitionsTest, ASlicesAnswersFollowEveryChangeOfItsContainersAndDrive)
{
    FSAAPI_CONTEXT* ctx = begin(kRaid5);
    ASSERT_NE(ctx, nullptr);
    // The controller's object lines are edited in place between asks, with no new session, so each
    // answer must reflect the edit at once.
    ObjectLines& lines = sim().controller(0).objects;
    struct Step {
        const char* name;
        void (*apply)(ObjectLines&);
        bool answers;
        uint32_t records;  // of slice 2's boot record and own table
    };
    // Each step states what slice 2 must then answer. A mirror over drive2 adds a second record,
    // dropping ondisk=copy leaves none, and a missing drive answers nothing at all.
    const Step steps[] = {
        {"as described", [](ObjectLines&) {}, true, 1},
        {"a mirror made on it", [](ObjectLines& l) { l.set("ld3", "raid1 0:1,0:2 size=1G"); }, true, 2},
        {"the mirror gone", [](ObjectLines& l) { l.erase("ld3"); }, true, 1},
        {"its table no longer kept", [](ObjectLines& l) { l.set("drive2", "0:2 sas 146G"); }, true, 0},
        {"its drive missing", [](ObjectLines& l) { l.set("drive2", "0:2 sas 146G ondisk=copy state=missing"); }, false, 0},
        {"its drive back", [](ObjectLines& l) { l.set("drive2", "0:2 sas 146G ondisk=copy"); }, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply(lines);
        const Answer mbr = ask(ctx, 15, 2, 0, 48);
        const Answer info = ask(ctx, 63, 2, 0, 32);
        const Answer disk = ask(ctx, 214, 2, 0, 3 * 420);
        // A missing drive gives no boot record, an all-ones slice number in the info, and status 0
        // for its table.
        if (!step.answers) {
            EXPECT_NE(mbr.status, 132u);
            EXPECT_EQ(getLe32(info.data.data() + 12), 0xFFFFFFFFu);
            EXPECT_EQ(disk.status, 0u);
            continue;
        }
        EXPECT_EQ(mbr.status, 132u);
        EXPECT_EQ(getLe32(mbr.data.data() + 4), step.records);
        EXPECT_EQ(getLe32(info.data.data() + 12), 2u);
        EXPECT_EQ(disk.status, 204u);
        // Record k must carry the serial exactly when k is below the expected count, so both a
        // lost record and an extra one fail.
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(getLe32(disk.data.data() + k * 420 + 32) == kSerial0, k < step.records) << "record " << k;
    }
}

TEST_F(PartitionsTest, MissingDriveKeepsItsPartitionsInTheTable)
{
    // drive0 and drive1 hold the raid1 container 0, and drive1 is missing though it keeps its own
    // table.
    FSAAPI_CONTEXT* ctx = begin("adapter0.drive0 = 0:0 sas 146G ondisk=copy\n"
                                "adapter0.drive1 = 0:1 sas 146G ondisk=copy state=missing\n"
                                "adapter0.drive2 = 0:2 sas 146G\nadapter0.ld0 = raid1 0:0,0:1 size=1G\n");
    ASSERT_NE(ctx, nullptr);
    // Slices keep their numbers; the missing drive's no longer answers.
    EXPECT_EQ(ask(ctx, 1, 0, 0, 0).status, 3u);
    EXPECT_EQ(getLe32(ask(ctx, 63, 1, 0, 32).data.data() + 12), 0xFFFFFFFFu);
    // The missing drive's word 5 is 0, where a present drive's is 6.
    EXPECT_EQ(getLe32(ask(ctx, 63, 1, 0, 32).data.data() + 20), 0u);
    EXPECT_EQ(getLe32(ask(ctx, 63, 2, 0, 32).data.data() + 12), 2u);
    EXPECT_EQ(ask(ctx, 154, 1, 0, 32).status, 0xFFFFFFFFu);
    EXPECT_NE(ask(ctx, 15, 1, 0, 48).status, 132u);
    EXPECT_EQ(ask(ctx, 214, 1, 0, 420).status, 0u);
    // The present member's drive still answers its own table.
    EXPECT_EQ(ask(ctx, 214, 0, 0, 420).status, 204u);
    // The controller's table still holds both members.
    const Answer t = ask(ctx, 212, 0, 0, 3 * 420);
    ASSERT_EQ(t.sent, FSA_STS_SUCCESS);
    // Entry 2 is the missing drive's member: index 2, slice 1, member position 1, and 128 at
    // offset 256 like a present member.
    const uint8_t* second = t.data.data() + 2 * 420;
    EXPECT_EQ(getLe32(second + 0), 2u);
    EXPECT_EQ(getLe32(second + 40), 1u);
    EXPECT_EQ(getLe16(second + 60), 1u);
    EXPECT_EQ(getLe32(second + 256), 128u);
    // A drive missing with the last slice takes it out of the count.
    ctx = begin("adapter0.drive0 = 0:0 sas 146G\nadapter0.drive1 = 0:1 sas 146G state=missing\n");
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ask(ctx, 1, 0, 0, 0).status, 1u);
}

TEST_F(PartitionsTest, FaultsShapePartitionRecords)
{
    FSAAPI_CONTEXT* ctx = begin(kRaid5);
    ASSERT_NE(ctx, nullptr);
    // Several fields of one entry, in every record of it; the others stay.
    ASSERT_TRUE(sim().addFault(0, Fault{"partition 2", "poke = 100:4=3", 0, 0}));
    ASSERT_TRUE(sim().addFault(0, Fault{"partition 2", "poke = 79:1=9", 0, 0}));
    ASSERT_TRUE(sim().addFault(0, Fault{"partition 2", "poke = 56:2=0x1234", 0, 2}));
    // Over three reads the first two pokes hold every time. The 16-bit poke at 56 holds only in
    // the first two, after which the unpoked value 3 returns.
    for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(read);
        const Answer t = ask(ctx, 212, 0, 0, 4 * 420);
        const uint8_t* r = t.data.data() + 2 * 420;
        EXPECT_EQ(getLe32(r + 100), 3u);
        EXPECT_EQ(r[79], 9);
        EXPECT_EQ(getLe16(r + 56), read < 2 ? 0x1234u : 3u) << "the third acts twice";
        // Entry 1 is untouched by entry 2's faults.
        EXPECT_EQ(getLe32(t.data.data() + 420 + 100), 0u);
        EXPECT_EQ(t.data[420 + 79], 0);
    }
    // Reading entry 2 alone carries the pokes too.
    const Answer e = ask(ctx, 213, 2, 0, 420, std::vector<uint8_t>(420, 0));
    EXPECT_EQ(getLe32(e.data.data() + 100), 3u);
    // Entry 3 in the own table of its drive.
    ASSERT_TRUE(sim().addFault(0, Fault{"partition 3", "poke = 100:4=5", 0, 0}));
    const Answer d = ask(ctx, 214, 2, 0, 420);
    EXPECT_EQ(d.status, 204u);
    // The drive's one record is entry 3, so the poke named for partition 3 shows there.
    EXPECT_EQ(getLe32(d.data.data()), 3u);
    EXPECT_EQ(getLe32(d.data.data() + 100), 5u);

    // Only a poke shapes a record.
    EXPECT_FALSE(sim().addFault(0, Fault{"partition 2", "status = 3"}));
    // A name that is not a partition number is refused as well.
    EXPECT_FALSE(sim().addFault(0, Fault{"partition x", "poke = 0:4=1"}));
    // A field past the record is left alone.
    ASSERT_TRUE(sim().addFault(0, Fault{"partition 1", "poke = 418:4=7", 0, 0}));
    const Answer t = ask(ctx, 212, 0, 0, 4 * 420);
    // The bytes at 418 stay zero, since a 4-byte field there would run past the record's last
    // byte, 419.
    EXPECT_EQ(getLe16(t.data.data() + 420 + 418), 0u);
}

// Two mirrors keep the entries 3, 4 and 7, 8: a RAID-5 given its entries
// after them takes 1, 2 and 5, 6, from both gaps. Its record, in both
// lengths, names each member's entry, and the table holds that member there.
TEST_F(PartitionsTest, AContainerRecordNamesTheEntriesItsMembersTookFromTwoGaps)
{
    // ld0 and ld1 fix their entries with partition_indexes. ld2, listed without any, gets the
    // lowest free entries in order.
    FSAAPI_CONTEXT* ctx = begin("adapter0.drive0 = 0:0 sas 146G\nadapter0.drive1 = 0:1 sas 146G\n"
                                "adapter0.drive2 = 0:2 sas 146G\nadapter0.drive3 = 0:3 sas 146G\n"
                                "adapter0.drive4 = 0:4 sas 146G\nadapter0.drive5 = 0:5 sas 146G\n"
                                "adapter0.drive6 = 0:6 sas 146G\nadapter0.drive7 = 0:7 sas 146G\n"
                                "adapter0.ld0 = raid1 0:0,0:1 size=1G partition_indexes=3,4\n"
                                "adapter0.ld1 = raid1 0:2,0:3 size=1G partition_indexes=7,8\n"
                                "adapter0.ld2 = raid5 0:4,0:5,0:6,0:7 size=1G\n");
    ASSERT_NE(ctx, nullptr);
    const std::vector<uint32_t> taken = {1, 2, 5, 6};
    struct Form {
        uint32_t code;
        size_t bytes;
        size_t membersAt;
    };
    // The container record comes in two forms: code 178 gives 1152 bytes with member entries from
    // offset 20, and code 5 gives 708 bytes with them from offset 12.
    for (const Form& f : {Form{178, 1152, 20}, Form{5, 708, 12}}) {
        SCOPED_TRACE(f.code);
        const Answer record = ask(ctx, f.code, 2, 0, f.bytes);
        ASSERT_EQ(record.sent, FSA_STS_SUCCESS);
        EXPECT_EQ(record.status, 4u);  // RAID-5
        ASSERT_EQ(getLe32(record.data.data()), 4u);
        for (uint32_t m = 0; m < 4; ++m)
            EXPECT_EQ(getLe32(record.data.data() + f.membersAt + 4 * m), taken[m]) << "member " << m;
    }
    for (uint32_t m = 0; m < 4; ++m) {
        SCOPED_TRACE(taken[m]);
        // Each entry the record names must hold that member in the table, so the record and the
        // table agree.
        const Answer entry = ask(ctx, 213, taken[m], 0, 420, std::vector<uint8_t>(420, 0));
        ASSERT_EQ(entry.status, 68u);
        EXPECT_EQ(getLe32(entry.data.data()), taken[m]);
        EXPECT_EQ(getLe32(entry.data.data() + 40), 4 + m);  // its drive's slice
        EXPECT_EQ(getLe16(entry.data.data() + 52), 2u);     // container 2
        EXPECT_EQ(getLe16(entry.data.data() + 60), m);      // as its member m
    }
}

}  // namespace
