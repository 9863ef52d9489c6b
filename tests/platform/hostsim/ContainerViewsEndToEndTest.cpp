// What the command-line program lists as logical drives, in processes of
// their own: the numbers the host does not reach (legs, a container at the
// accessible limit) are no logical drive in any view, and a RAID volume
// whose members would stay where the host reaches them is refused with its
// true reason, the mirrors listed once as they were and the state file as
// it was. A number the host does not reach is named by no command, also
// while a running morph's source or a RAID volume's member holds it. The
// library moves a RAID volume's mirrors past the numbers the host reaches
// and takes them from the host before it asks for the volume: a volume the
// controller would refuse for its size is refused before any mirror moves,
// and one refused after the moves leaves each mirror at its number and
// with the host.
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using vyntest::kDone;

// How often each number follows `prefix` in `text`.
std::map<unsigned, unsigned> numbersAfter(const std::string& text, const std::string& prefix)
{
    std::map<unsigned, unsigned> seen;
    const std::regex pattern(prefix + "([0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        ++seen[static_cast<unsigned>(std::stoul((*it)[1].str()))];
    return seen;
}

std::set<unsigned> keysOf(const std::map<unsigned, unsigned>& counts)
{
    std::set<unsigned> keys;
    for (const auto& [key, count] : counts)
        keys.insert(key);
    return keys;
}

class ContainerViewsEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // The logical drives GETCONFIG 1 LD lists, each at most once.
    std::set<unsigned> listed()
    {
        const std::string text = run({"GETCONFIG", "1", "LD"}).output;
        const std::map<unsigned, unsigned> counts = numbersAfter(text, "Logical device number ");
        for (const auto& [number, count] : counts)
            EXPECT_EQ(count, 1u) << number << "\n" << text;
        return keysOf(counts);
    }
    // The logical drives GETXML holds, each number and each unique id once.
    std::set<unsigned> inXml()
    {
        const std::string text = run({"GETXML"}).output;
        const std::map<unsigned, unsigned> counts = numbersAfter(text, "<LogicalDrive [^>]* logicalDriveID=\"");
        for (const auto& [number, count] : counts)
            EXPECT_EQ(count, 1u) << number << "\n" << text;
        for (const auto& [id, count] : numbersAfter(text, "<LogicalDrive [^>]* uniqueID=\""))
            EXPECT_EQ(count, 1u) << id << "\n" << text;
        return keysOf(counts);
    }
    void SetUp() override
    {
        vyntest::DescribedRootTest::SetUp();
        simulator_ = std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/small-container-limits.conf";
    }
};

// Six containers, the host reaching four, the RAID-10's legs at 5 and 4: a
// RAID volume over the mirror and a new one finds no number past the host's
// for its members. It is refused for that, before either mirror moves; and
// so are a RAID-10 and a reconfiguration that need such numbers, none of
// them writing the state.
TEST_F(ContainerViewsEndToEndTest, RequestsThatFindNoHiddenNumberAreRefusedForThatAndWriteNothing)
{
    useRoot("volume");
    succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "8", "0", "9", "noprompt"});
    const std::set<unsigned> before = listed();
    ASSERT_EQ(before, (std::set<unsigned>{0, 1, 2}));
    const std::string saved = stateFile();
    ASSERT_NE(saved, "");

    const std::vector<std::vector<std::string>> refused = {
        {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "1024", "10", "0", "10", "0", "11", "0", "12", "0", "13", "noprompt"},
        {"MODIFY", "1", "FROM", "1", "TO", "1024", "10", "0", "6", "0", "7", "0", "10", "0", "11", "noprompt"},
    };
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args[3]);
        const vyntest::ProgramRun r = run(args);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_EQ(stateFile(), saved);
    }
    const vyntest::ProgramRun volume = run(refused[0]);
    EXPECT_NE((volume.output + volume.error).find("no more available non-accessible logical device numbers"),
              std::string::npos)
        << volume.output << volume.error;

    EXPECT_EQ(listed(), before);
    EXPECT_EQ(inXml(), before);
    // Each mirror answers for itself, under its own number.
    succeed({"SETNAME", "1", "LOGICALDRIVE", "1", "nm"});
    succeed({"TASK", "START", "1", "LOGICALDRIVE", "1", "verify", "noprompt"});
    succeed({"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"});
    EXPECT_EQ(listed(), (std::set<unsigned>{0, 1}));
}

// GETXML, GETCONFIG and the commands that name a logical drive agree: a
// container numbered at or above the accessible limit is none, whether a
// leg (the fixture's at 4) or a container described there.
TEST_F(ContainerViewsEndToEndTest, EveryViewListsTheSameLogicalDrives)
{
    struct Case {
        const char* name;
        const char* description;  // appended to the default one; none: the fixture
        std::set<unsigned> drives;
        std::string atLimit;
    };
    const Case cases[] = {
        {"a leg at the limit", nullptr, {0, 1}, "4"},
        {"a container at the limit", "ld32 = raid1 0:4,0:5 size=1G name=AtLimit\n", {0}, "32"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        useRoot(t.atLimit);
        if (t.description != nullptr) {
            simulator_ = where_ + "/d.conf";
            vyntest::writeFile(simulator_, std::string("base = default\n[adapter0]\n") + t.description);
        }
        EXPECT_EQ(listed(), t.drives);
        EXPECT_EQ(inXml(), t.drives);
        EXPECT_EQ(run({"GETXML"}).output.find("AtLimit"), std::string::npos);
        const vyntest::ProgramRun verify = run({"TASK", "START", "1", "LOGICALDRIVE", t.atLimit, "verify", "noprompt"});
        EXPECT_EQ(verify.output.find(kDone), std::string::npos) << verify.output;
        EXPECT_EQ(run({"GETSTATUS", "1"}).output.find("Verify"), std::string::npos);
    }
}

// A running morph's source and a RAID volume's members hold numbers the host
// does not reach (GETXML shows the source beside its destination, marked as
// the morph's source). Every command that names a logical drive by number
// answers for such a number as for any the controller lacks, writing
// nothing, and DELETE ALL passes them over.
TEST_F(ContainerViewsEndToEndTest, NoCommandNamesANumberTheHostDoesNotReach)
{
    const std::string fixture = vyntest::readFile(simulator_);
    struct Case {
        const char* name;
        const char* limits;
        std::vector<std::vector<std::string>> made;
        const char* hidden;
        const char* kept;  // how the state file keeps the hidden number
    };
    const Case cases[] = {
        {"a running morph's source",
         "max_containers = 7",
         {{"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "8", "0", "9", "noprompt"},
          {"MODIFY", "1", "FROM", "2", "TO", "30000", "0", "0", "10", "0", "11", "0", "12", "noprompt"}},
         "4", "morph_source_number=4"},
        {"a RAID volume's member",
         "max_containers = 10",
         {{"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "8", "0", "9", "noprompt"},
          {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"}},
         "7", "ld7 = raid1"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        useRoot(std::string(t.hidden));
        std::string description = fixture;
        description.replace(description.find("max_containers = 6"), 18, t.limits);
        simulator_ = where_ + "/d.conf";
        vyntest::writeFile(simulator_, description);
        for (const std::vector<std::string>& args : t.made)
            succeed(args);
        const std::string hidden = t.hidden;
        ASSERT_NE(stateFile().find(t.kept), std::string::npos) << stateFile();
        const std::string saved = stateFile();
        const std::vector<std::vector<std::string>> naming = {
            {"DELETE", "1", "LOGICALDRIVE", hidden, "noprompt"},
            {"SETNAME", "1", "LOGICALDRIVE", hidden, "nm"},
            {"TASK", "START", "1", "LOGICALDRIVE", hidden, "verify", "noprompt"},
            {"MODIFY", "1", "FROM", hidden, "TO", "2048", "0", "0", "12", "0", "13", "noprompt"},
            {"GETCONFIG", "1", "LD", hidden},
        };
        for (const std::vector<std::string>& args : naming) {
            SCOPED_TRACE(args[0]);
            const vyntest::ProgramRun r = run(args);
            const std::string said = r.output + r.error;
            EXPECT_NE(said.find("does not exist"), std::string::npos) << said;
            EXPECT_EQ(said.find("Deleting"), std::string::npos) << said;
            EXPECT_EQ(said.find("running"), std::string::npos) << said;
            EXPECT_EQ(stateFile(), saved);
        }
        const vyntest::ProgramRun all = run({"DELETE", "1", "LOGICALDRIVE", "ALL", "noprompt"});
        EXPECT_EQ((all.output + all.error).find("logical device " + hidden), std::string::npos) << all.output;
        EXPECT_EQ((all.output + all.error).find("Logical device " + hidden), std::string::npos) << all.output;
        EXPECT_NE(all.output.find(kDone), std::string::npos) << all.output << all.error;
    }
}

// A root of its own for a case, described by the default description and
// `lines` under [adapter0].
void describeRoot(const std::string& where, const std::string& lines, std::string* simulator)
{
    *simulator = where + "/d.conf";
    vyntest::writeFile(*simulator, "base = default\n[adapter0]\n" + lines);
}

const std::vector<std::string> kVolumeOf1And2 = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"};

// Four drives of 16777215 TB: a mirror over two of them holds just under
// 2^64 bytes, two such mirrors together more than the host's 64-bit byte
// counts show. That volume is refused before either mirror moves, with the
// controller's reason for such a size, and nothing is written; a mirror of
// that size beside a small one makes a volume the counts hold.
TEST_F(ContainerViewsEndToEndTest, AVolumePastTheHostsByteCountsIsRefusedBeforeAnyMirrorMoves)
{
    const std::string hugeDrives = "drive8 = 0:9 sas 16777215T\ndrive9 = 0:10 sas 16777215T\n"
                                   "drive10 = 0:11 sas 16777215T\ndrive11 = 0:12 sas 16777215T\n";
    const struct Case {
        const char* what;
        const char* secondSize;
        bool made;
    } cases[] = {
        {"two mirrors of the whole drives", "MAX", false},
        {"one mirror of the whole drives and one of 1 GB", "1024", true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        useRoot(t.secondSize);
        describeRoot(where_, hugeDrives, &simulator_);
        succeed({"CREATE", "1", "LOGICALDRIVE", "MAX", "1", "0", "9", "0", "10", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", t.secondSize, "1", "0", "11", "0", "12", "noprompt"});
        const std::string before = run({"GETCONFIG", "1", "LD"}).output;
        ASSERT_EQ(listed(), (std::set<unsigned>{0, 1, 2})) << before;
        const std::string saved = stateFile();

        const vyntest::ProgramRun r = run(kVolumeOf1And2);
        if (t.made) {
            EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
            EXPECT_NE(r.output.find(kDone), std::string::npos) << r.output;
            EXPECT_EQ(listed(), (std::set<unsigned>{0, 1}));
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Some or all of the space information provided was unusable or invalid."),
                  std::string::npos)
            << r.output << r.error;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_EQ(stateFile(), saved);
        EXPECT_EQ(run({"GETCONFIG", "1", "LD"}).output, before);
        // Each mirror answers under its own number, its drives its own.
        succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "nm"});
        succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "9", "0", "10", "noprompt"});
    }
}

// The volume over two mirrors of 1 GB, refused after the library moved the
// mirrors (or while it moved them), as the controller or the driver may
// refuse it: each mirror is back at its number and with the host, a new
// process lists both as before (GETCONFIG, and GETXML with the same unique
// ids and OS device names), and once the refusal is spent the same volume
// is made.
TEST_F(ContainerViewsEndToEndTest, AVolumeRefusedAfterItsMirrorsMovedLeavesThemWhereTheyStood)
{
    const struct Case {
        const char* what;
        const char* fault;
    } cases[] = {
        {"the controller refuses the volume", "on = ct 171\nstatus = 2\n"},
        {"the controller refuses the volume's size", "on = ct 171\nstatus = 19\n"},
        {"the driver does not carry the request", "on = ct 171\nerrno = 5\n"},
        {"the second mirror's move is refused", "on = ct 21\nskip = 1\nstatus = 61\n"},
    };
    const auto listing = [this] {
        return run({"GETCONFIG", "1", "LD"}).output + vyntest::maskDates(run({"GETXML"}).output);
    };
    int n = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        useRoot("case" + std::to_string(n++));
        describeRoot(where_, std::string("[adapter0.fault0]\n") + t.fault, &simulator_);
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
        const std::string before = listing();
        ASSERT_NE(before.find("Logical device number 2\n"), std::string::npos) << before;
        for (const char* device : {"/dev/sdc", "/dev/sdd"})
            ASSERT_TRUE(vyntest::fileExists(where_ + device)) << device;

        const vyntest::ProgramRun r = run(kVolumeOf1And2);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_EQ(listing(), before);
        for (const char* device : {"/dev/sdc", "/dev/sdd"})
            EXPECT_TRUE(vyntest::fileExists(where_ + device)) << device;
        succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "nm"});

        succeed(kVolumeOf1And2);
        EXPECT_EQ(listed(), (std::set<unsigned>{0, 1}));
    }
}

}  // namespace
