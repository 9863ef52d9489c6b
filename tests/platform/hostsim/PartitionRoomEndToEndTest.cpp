// Room in the controller's partition table, asked by the command-line
// program in processes of its own: a member keeps its table index for its
// container's life, so the entries freed below it stay unused in the table.
// A creation is refused for room only when the entries in use and its
// members do not fit the controller's limit.
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vyntest::kDone;
constexpr char kNoRoom[] = "too many partition entries were requested";

// Ten drives on bus 0, after the adapter's `limits`; `stripes` logical
// drives striped over the first eight (table entries 1 to 8 x stripes).
std::string tenDrives(const std::string& limits, int stripes)
{
    std::string text = "adapters = 1\n[adapter0]\nbus0 = sas 16\n" + limits;
    for (int i = 0; i < 10; ++i)
        text += "drive" + std::to_string(i) + " = 0:" + std::to_string(i) + " sas 64G\n";
    for (int k = 0; k < stripes; ++k)
        text += "ld" + std::to_string(k) + " = raid0 0:0,0:1,0:2,0:3,0:4,0:5,0:6,0:7 size=1G\n";
    return text;
}

class PartitionRoomEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // The line of container `key` in the state file.
    std::string lineOf(const std::string& key) const
    {
        const std::string state = stateFile();
        const size_t at = state.find("\n" + key + " = ");
        return at == std::string::npos ? "" : state.substr(at + 1, state.find('\n', at + 1) - at - 1);
    }
    // The stripe made as logical drive 0 on the first six entries, listed
    // by the next process beside the mirror, which keeps its own.
    void expectStripeBesideMirror(const std::string& mirror, const std::string& mirrorIndexes)
    {
        const std::string listed = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_NE(listed.find("Logical device number 0\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find("Logical device number " + mirror + "\n"), std::string::npos) << listed;
        EXPECT_NE(lineOf("ld0").find("partition_indexes=1,2,3,4,5,6"), std::string::npos) << stateFile();
        EXPECT_NE(lineOf("ld" + mirror).find("partition_indexes=" + mirrorIndexes), std::string::npos) << stateFile();
    }
};

const std::vector<std::string> kSixStripe = {"CREATE", "1", "LOGICALDRIVE", "1024", "0", "0", "0", "0", "1", "0",
                                             "2",      "0", "3",            "0",    "4", "0", "5", "noprompt"};

// The stripes of 31 logical drives deleted, the mirror after them keeps the
// table's entries 249 and 250 of 256: a stripe of six members fits.
TEST_F(PartitionRoomEndToEndTest, AStripeFitsBesideAMirrorThatKeepsTheTablesLastEntries)
{
    describe("mirror", tenDrives("", 0) + "ld31 = raid1 0:8,0:9 size=1G partition_indexes=249,250\n");
    succeed(kSixStripe);
    expectStripeBesideMirror("31", "249,250");
}

// A table of 32 entries: three stripes (1 to 24) and a mirror (25 and 26).
// With all in use, six more entries do not fit and nothing changes; the
// stripes deleted leave their entries unused below the mirror's, and a new
// stripe takes them.
TEST_F(PartitionRoomEndToEndTest, ACreationIsRefusedForRoomOnlyWhenTheEntriesInUseLeaveNone)
{
    describe("small", tenDrives("partitions = 32\n", 3) + "ld3 = raid1 0:8,0:9 size=1G\n");
    succeed({"GETCONFIG", "1", "LD"});
    const std::string full = stateFile();
    ASSERT_NE(lineOf("ld3").find("partition_indexes=25,26"), std::string::npos) << full;
    const vyntest::ProgramRun refused = run(kSixStripe);
    EXPECT_NE(refused.output.find(kNoRoom), std::string::npos) << refused.output << refused.error;
    EXPECT_EQ(stateFile(), full);

    for (const char* k : {"0", "1", "2"})
        succeed({"DELETE", "1", "LOGICALDRIVE", k, "noprompt"});
    succeed(kSixStripe);
    expectStripeBesideMirror("3", "25,26");
}

// An older state file whose line keeps a partition index at or past the
// controller's limit made the table's length pass it, and every creation
// was refused. Such an index is mended as the state loads, as one that is
// zero or that an earlier member holds: its member takes the lowest free
// index. A creation then fits, and the next process lists both.
TEST_F(PartitionRoomEndToEndTest, AStateFilesIndexPastTheLimitIsMendedAtLoad)
{
    struct Case {
        const char* limits;
        const char* kept;    // what the state file's line keeps
        const char* mended;  // what the next save writes
        const char* stripe;  // the new stripe's, the lowest free
    };
    const Case cases[] = {
        {"", "1,2,256", "1,2,3", "4,5,6,7,8,9"},
        {"", "1,2,4000", "1,2,3", "4,5,6,7,8,9"},
        {"", "256,1,2", "3,1,2", "4,5,6,7,8,9"},
        {"partitions = 32\n", "1,2,32", "1,2,3", "4,5,6,7,8,9"},
        {"partitions = 32\n", "0,31,31", "1,31,2", "3,4,5,6,7,8"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.limits) + c.kept);
        describe("root" + std::to_string(round++), tenDrives(c.limits, 0) + "ld1 = raid5 0:7,0:8,0:9 size=1G\n");
        succeed({"GETCONFIG", "1", "LD"});
        std::string state = stateFile();
        const std::string written = "partition_indexes=1,2,3";
        const size_t at = state.find(written);
        ASSERT_NE(at, std::string::npos) << state;
        state.replace(at, written.size(), std::string("partition_indexes=") + c.kept);
        vyntest::writeFile(statePath(), state);

        succeed(kSixStripe);
        const std::string listed = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_NE(listed.find("Logical device number 0\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find("Logical device number 1\n"), std::string::npos) << listed;
        EXPECT_NE(lineOf("ld1").find(std::string("partition_indexes=") + c.mended), std::string::npos) << stateFile();
        EXPECT_NE(lineOf("ld0").find(std::string("partition_indexes=") + c.stripe), std::string::npos) << stateFile();
    }
}

}  // namespace
