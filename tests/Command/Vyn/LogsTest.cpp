// Drive error table, dead-drive log and NVRAM event log over the simulator.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_logs.h"
#include "Command/Vyn/common/fa_status.h"
#include "OpenSessionTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;

// Fixture that adds nothing to OpenSessionTest; each test opens a handle with start() from
// simulator config text, then checks replies and the requests recorded by sim().
class LogsTest : public vyntest::OpenSessionTest {};

TEST_F(LogsTest, CountedReads)
{
    void* h = start("adapter0.drive_error_entries = 25\n");
    ASSERT_NE(h, nullptr);
    uint32_t count = 0;
    std::vector<uint8_t> buffer(400, 0xEE);
    // A count of 0 asks only for the total: the call reports 25 and leaves the buffer untouched.
    ASSERT_EQ(FsaGetDriveErrorTable(h, &count, buffer.data()), FSA_STS_SUCCESS);
    EXPECT_EQ(count, 25u);
    EXPECT_EQ(buffer[0], 0xEE);
    count = 5;
    // With a null buffer the call only reports the total, whatever count was passed in.
    ASSERT_EQ(FsaGetDriveErrorTable(h, &count, nullptr), FSA_STS_SUCCESS);
    EXPECT_EQ(count, 25u);
    count = 10;
    ASSERT_EQ(FsaGetDriveErrorTable(h, &count, buffer.data()), FSA_STS_SUCCESS);
    EXPECT_EQ(count, 10u);
    // Entries are 12 bytes each, so the tenth entry (index 9) starts at byte 108 and its byte 4
    // holds 10; byte 120, just past ten entries, must stay untouched, proving the count caps the
    // copy.
    EXPECT_EQ(buffer[12 * 9 + 4], 10);
    EXPECT_EQ(buffer[120], 0xEE);
    EXPECT_EQ(FsaGetDriveErrorTable(h, nullptr, buffer.data()), FSA_STS_BAD_PARAMETER);
    // A failed entry read ends the export with its status; the count stays 0.
    ASSERT_TRUE(sim().addFault(0, Fault{"class21 3", "transport = 1"}));
    count = 10;
    EXPECT_EQ(FsaGetDriveErrorTable(h, &count, buffer.data()), FSA_STS_CT_BAD_STATUS);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(FsaClearDriveErrorTable(h), FSA_STS_SUCCESS);
    // Clearing reaches the simulated controller, whose entry count drops to zero.
    EXPECT_EQ(sim().controller(0).driveErrorEntries, 0u);
}

TEST_F(LogsTest, DeadDriveLogVersions)
{
    void* h = start("adapter0.dead_drive_version = 0\nadapter0.dead_drive_entries = 3\n");
    ASSERT_NE(h, nullptr);
    uint32_t header[8] = {};
    std::vector<uint8_t> buffer(144, 0xEE);
    uint32_t size = 100;
    // 100 bytes cannot hold 3 version-0 entries of 48 bytes, so the call returns 5, writes the
    // needed 144 into size and copies nothing.
    EXPECT_EQ(FsaGetDeadDriveLog2(h, header, buffer.data(), &size), 5u);
    EXPECT_EQ(size, 144u);
    EXPECT_EQ(buffer[0], 0xEE);
    // size still holds 144 from the previous call, so this retry fits exactly.
    ASSERT_EQ(FsaGetDeadDriveLog2(h, header, buffer.data(), &size), FSA_STS_SUCCESS);
    EXPECT_EQ(header[0], 3u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 1);
    // Byte 1 of entry i is i + 1 here: 1 for the first entry at offset 1, 3 for the third at
    // offset 97.
    EXPECT_EQ(buffer[48 * 2 + 1], 3);
    size = 0;
    // A null buffer with size 0 is a pure size probe and gets the same 5 and 144.
    EXPECT_EQ(FsaGetDeadDriveLog2(h, header, nullptr, &size), 5u);
    EXPECT_EQ(size, 144u);
    uint32_t count = 2;
    // The older counted call reads no more than the 2 entries asked for.
    ASSERT_EQ(FsaGetDeadDriveLog(h, &count, buffer.data()), FSA_STS_SUCCESS);
    EXPECT_EQ(count, 2u);
}

TEST_F(LogsTest, DeadDriveLogOfAnotherVersionReadsNothing)
{
    void* h = start("adapter0.dead_drive_version = 2\nadapter0.dead_drive_entries = 3\n");
    ASSERT_NE(h, nullptr);
    uint32_t header[8] = {};
    std::vector<uint8_t> buffer(64, 0xEE);
    uint32_t size = 64;
    sim().clearRequests();
    // An unknown log version still succeeds, but after a single request nothing is copied into the
    // buffer.
    EXPECT_EQ(FsaGetDeadDriveLog2(h, header, buffer.data(), &size), FSA_STS_SUCCESS);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(sim().requests().size(), 1u);
}

TEST_F(LogsTest, TheDeadDriveLogSizeIsCountedBeyondThirtyTwoBits)
{
    // The size is the count times the entry size: where that does not fit
    // the size word, a wrapped size would offer far less room than the
    // count names (for version 0 and 0x10000000 entries, none at all).
    struct Row {
        unsigned version;
        uint32_t count;
        FSA_STATUS status;
        uint32_t size;  // the size reported, for status 5
    };
    // Version-1 entries are 56 bytes: 0x00800000 × 56 = 0x1C000000 still fits 32 bits and is
    // reported, while 0x08000000 × 56 and 0x10000000 × 48 both overflow and are rejected as a bad
    // response.
    for (const Row& row : {Row{1, 0x00800000u, 5, 0x1C000000u}, Row{1, 0x08000000u, FSA_STS_CT_BAD_RESPONSE, 0},
                           Row{0, 0x10000000u, FSA_STS_CT_BAD_RESPONSE, 0}}) {
        SCOPED_TRACE(row.count);
        void* h = start("adapter0.dead_drive_version = " + std::to_string(row.version) +
                        "\nadapter0.dead_drive_entries = " + std::to_string(row.count) + "\n");
        ASSERT_NE(h, nullptr);
        uint32_t header[8] = {};
        uint32_t size = 0;
        EXPECT_EQ(FsaGetDeadDriveLog2(h, header, nullptr, &size), row.status);
        if (row.status == 5) {
            EXPECT_EQ(size, row.size);
        }
        // Room offered for what a wrapped size would have named.
        std::vector<uint8_t> buffer(64, 0xEE);
        size = static_cast<uint32_t>(buffer.size());
        sim().clearRequests();
        EXPECT_EQ(FsaGetDeadDriveLog2(h, header, buffer.data(), &size), row.status);
        EXPECT_EQ(buffer[0], 0xEE);
        // A class-21 request with ct 8 would mean entries were being fetched into the 64 bytes;
        // none may go out for any row.
        for (const Request& r : sim().requests())
            EXPECT_FALSE(r.hasClass && r.fibClass == 21 && r.ct == 8) << r.text();
        // The fixture is torn down and set up again so the next row starts its own session from
        // fresh config.
        TearDown();
        SetUp();
    }
}

TEST_F(LogsTest, SecondFormTable)
{
    void* h = start("adapter0.drive_error_entries = 2\n");
    ASSERT_NE(h, nullptr);
    uint32_t size = 99;
    ASSERT_EQ(FsaGetDriveErrorTableSize(h, &size), FSA_STS_SUCCESS);
    // A 12-byte header plus 60 bytes for each of the 2 entries gives 132.
    EXPECT_EQ(size, 12u + 2 * 60);
    // The second form takes 16-bit words, so the byte size is halved for the element count.
    std::vector<uint16_t> table(size / 2);
    EXPECT_EQ(FsaGetDriveErrorTable2(h, size, table.data()), FSA_STS_SUCCESS);
    // The word at byte 4 holds the entry count, 2 here.
    EXPECT_EQ(table[2], 2u);
    EXPECT_EQ(FsaGetDriveErrorTable2(h, 0, table.data()), FSA_STS_BAD_PARAMETER);
    ASSERT_TRUE(sim().addFault(0, Fault{"fib 500", "errno = 5"}));
    size = 99;
    EXPECT_EQ(FsaGetDriveErrorTableSize(h, &size), FSA_STS_UX_IOCTL_FAILED);
    // A failed ioctl zeroes the size rather than leaving the caller's 99.
    EXPECT_EQ(size, 0u);
}

TEST_F(LogsTest, WithoutTheFeatureEveryLogExportIs31)
{
    // The option word set here makes every log export fail as unsupported before any request is
    // sent, as the empty request list below shows.
    void* h = start("adapter0.option_word2 = 0x0EB797CC\n");
    ASSERT_NE(h, nullptr);
    uint32_t count = 1;
    uint8_t buffer[64];
    uint32_t size = 64;
    uint32_t header[8];
    EXPECT_EQ(FsaGetDriveErrorTable(h, &count, buffer), FSA_STS_NOT_SUPPORTED);
    EXPECT_EQ(FsaGetDeadDriveLog2(h, header, buffer, &size), FSA_STS_NOT_SUPPORTED);
    EXPECT_EQ(FsaClearDeadDriveLog(h), FSA_STS_NOT_SUPPORTED);
    EXPECT_EQ(FsaGetNvramEventLog(h, buffer, sizeof buffer), FSA_STS_NOT_SUPPORTED);
    EXPECT_EQ(FsaResetNvramEventLog(h), FSA_STS_NOT_SUPPORTED);
    EXPECT_TRUE(sim().requests().empty());
}

TEST_F(LogsTest, NvramEventLog)
{
    void* h = start("adapter0.nvlog_entries = 3\n");
    ASSERT_NE(h, nullptr);
    // The buffer is filled with 0xEE so that any byte the export does not write can be detected.
    std::vector<uint8_t> buffer(86016, 0xEE);
    ASSERT_EQ(FsaGetNvramEventLog(h, buffer.data(), static_cast<uint32_t>(buffer.size())), FSA_STS_SUCCESS);
    // The export starts with a little-endian entry count, followed by 336-byte items.
    EXPECT_EQ(faGetLe32(buffer.data()), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t* item = buffer.data() + 4 + 336 * i;
        // The first word of each item rises by 60 per entry from the simulator's base value.
        EXPECT_EQ(faGetLe32(item), 1704067200u + 60 * i);
        // Container change (notification 4) of container i.
        EXPECT_EQ(faGetLe32(item + 4), 32u);
        // Byte 12 of each item names the container the event refers to.
        EXPECT_EQ(faGetLe32(item + 12), i);
        EXPECT_EQ(faGetLe32(item + 20), 0x30315356u);
    }
    // The byte just past the third item must stay untouched.
    EXPECT_EQ(buffer[4 + 3 * 336], 0xEE);
    // Room for fewer packets than the log needs.
    EXPECT_EQ(FsaGetNvramEventLog(h, buffer.data(), 300), 5u);

    // After a reset the log is empty, so 8 bytes of room are enough and only the zero count is
    // written.
    ASSERT_EQ(FsaResetNvramEventLog(h), FSA_STS_SUCCESS);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_EQ(FsaGetNvramEventLog(h, buffer.data(), 8), FSA_STS_SUCCESS);
    EXPECT_EQ(faGetLe32(buffer.data()), 0u);
    EXPECT_EQ(buffer[4], 0xEE);
}

TEST_F(LogsTest, TheNvramResetTracesOneLineEach)
{
    // The trace file is created empty before the session starts, so the lines read back below come
    // only from this test's two calls.
    vyntest::writeFile(hostFile("/var/log/fsaapi.txt"), "");
    void* h = start("adapter0.nvlog_entries = 1\n");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(FsaResetNvramEventLog(h), FSA_STS_SUCCESS);
    // The fault makes the second reset fail, which should leave a "catch" line in the trace.
    ASSERT_TRUE(sim().addFault(0, Fault{"fib 901", "errno = 5"}));
    EXPECT_NE(FsaResetNvramEventLog(h), FSA_STS_SUCCESS);
    const std::string log = vyntest::readFile(hostFile("/var/log/fsaapi.txt"));
    for (const char* text : {"FsaResetNvramEventLog: <> return FSA_STS_SUCCESS\n", "FsaResetNvramEventLog: <> catch\n"}) {
        SCOPED_TRACE(text);
        const size_t at = log.find(text);
        ASSERT_NE(at, std::string::npos) << log;
        // The trace ends each line itself: no empty line follows.
        const size_t next = at + std::strlen(text);
        // A match followed directly by another newline would mean a line ended twice.
        EXPECT_TRUE(next == log.size() || log[next] != '\n') << log;
    }
}

TEST_F(LogsTest, NvramReplyStatuses)
{
    void* h = start("adapter0.nvlog_entries = 1\n");
    ASSERT_NE(h, nullptr);
    uint8_t buffer[1024];
    // A corrupted field in the fib 900 reply is reported as a bad response.
    ASSERT_TRUE(sim().addFault(0, Fault{"fib 900", "poke = 8:4=200"}));
    EXPECT_EQ(FsaGetNvramEventLog(h, buffer, sizeof buffer), FSA_STS_CT_BAD_RESPONSE);
    // A reply status of 3 is reported as a bad status, a separate case from a malformed reply.
    ASSERT_TRUE(sim().addFault(0, Fault{"fib 900", "status = 3"}));
    EXPECT_EQ(FsaGetNvramEventLog(h, buffer, sizeof buffer), FSA_STS_CT_BAD_STATUS);
}

TEST_F(LogsTest, ACountByteClaimingMoreThanArrivedConvertsOnlyWhatArrived)
{
    void* h = start("adapter0.nvlog_entries = 2\n");
    ASSERT_NE(h, nullptr);
    // The first packet's data (payload byte 32) starts with the count byte.
    ASSERT_TRUE(sim().addFault(0, Fault{"ct 83", "poke = 32:1=200"}));
    // Room for two items plus 16 spare bytes; the spare bytes must remain 0xEE after the export.
    std::vector<uint8_t> buffer(4 + 2 * 336 + 16, 0xEE);
    // Even though the count byte claims 200, the export succeeds and reports only the 2 entries
    // that arrived.
    ASSERT_EQ(FsaGetNvramEventLog(h, buffer.data(), static_cast<uint32_t>(buffer.size())), FSA_STS_SUCCESS);
    EXPECT_EQ(faGetLe32(buffer.data()), 2u);
    // Checks that the fault actually fired on a ct 83 request, so the test cannot pass without it.
    bool poked = false;
    for (const Request& r : sim().requests())
        poked = poked || (r.ct == 83 && r.fault >= 0);
    EXPECT_TRUE(poked);
    for (size_t i = 4 + 2 * 336; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE) << i;
}

// The drive logs name the described drives in turn, drive I in slot I.
TEST_F(LogsTest, DriveLogEntriesNameTheDescribedDrives)
{
    // Two SAS buses and two drives: drive 0 at bus 0 target 2, drive 1 at bus 1 target 5.
    const std::string drives = "adapter0.bus0 = sas 16\nadapter0.bus1 = sas 16\n"
                               "adapter0.drive0 = 0:2 sas 146G\nadapter0.drive1 = 1:5 sas 146G\n";
    void* h = start(drives + "adapter0.dead_drive_version = 0\nadapter0.dead_drive_entries = 2\n"
                             "adapter0.drive_error_version = 1\nadapter0.drive_error_entries = 2\n");
    ASSERT_NE(h, nullptr);
    uint32_t header[8] = {};
    std::vector<uint8_t> dead(96, 0xEE);
    uint32_t size = 96;
    ASSERT_EQ(FsaGetDeadDriveLog2(h, header, dead.data(), &size), FSA_STS_SUCCESS);
    // Version-0 dead-drive entries are 48 bytes, so the second entry starts at byte 48.
    const uint8_t* second = dead.data() + 48;
    // Slot, device, bus, entry type, enclosure, then the serial number
    // (zero-padded to eight bytes), the failure reason and the address word
    // (bus in the top byte: option word 2 has bit 21).
    EXPECT_EQ(std::vector<uint8_t>(second, second + 5), (std::vector<uint8_t>{1, 5, 1, 1, 0}));
    // The serial number is built from the drive's bus and target.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 12), 8), "SIM01005");
    EXPECT_EQ(faGetLe16(second + 10), 2024u);
    EXPECT_EQ(faGetLe32(dead.data() + 36), 0x04031100u);
    EXPECT_EQ(faGetLe32(second + 36), 0x02000000u);
    // Bus 1 in the top byte and target 5 in the low byte give 0x01000005.
    EXPECT_EQ(faGetLe32(second + 40), 0x01000005u);

    uint32_t tableSize = 0;
    ASSERT_EQ(FsaGetDriveErrorTableSize(h, &tableSize), FSA_STS_SUCCESS);
    // With version 1, each table entry is 16 bytes after the 12-byte header.
    ASSERT_EQ(tableSize, 12u + 2 * 16);
    std::vector<uint16_t> table(tableSize / 2);
    ASSERT_EQ(FsaGetDriveErrorTable2(h, tableSize, table.data()), FSA_STS_SUCCESS);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(table.data());
    // The header word at byte 2 holds the 16-byte entry size.
    EXPECT_EQ(faGetLe16(t + 2), 16u);
    EXPECT_EQ(faGetLe16(t + 8), 1u);
    // Entry 1 starts at byte 28 with the same address word as the dead-drive log.
    EXPECT_EQ(faGetLe32(t + 12 + 16), 0x01000005u);
    EXPECT_EQ(t[12 + 16 + 5], 1u);
}

TEST_F(LogsTest, AControllerWithTheOlderTableOnlyDoesNotKnowTheNewerOne)
{
    void* h = start("adapter0.drive_error_version = 0\nadapter0.drive_error_entries = 2\n");
    ASSERT_NE(h, nullptr);
    uint32_t tableSize = 99;
    // A version-0 controller has no second-form table, so the size query fails.
    EXPECT_NE(FsaGetDriveErrorTableSize(h, &tableSize), FSA_STS_SUCCESS);
    uint32_t count = 341;
    // 4092 bytes is exactly 341 entries of 12 bytes, matching the count passed in.
    std::vector<uint8_t> buffer(4092, 0xEE);
    ASSERT_EQ(FsaGetDriveErrorTable(h, &count, buffer.data()), FSA_STS_SUCCESS);
    EXPECT_EQ(count, 2u);
    // Without drives, entry i names bus 0, target i + 1.
    EXPECT_EQ(faGetLe32(buffer.data() + 12), 2u);
}

}  // namespace
