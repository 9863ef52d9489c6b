// A RAID volume over two mirrors, asked of the command-line program in
// processes of its own: the library moves each mirror past the numbers the
// host reaches and takes it from the host before it asks the controller for
// the volume. A volume the controller would refuse for its size is refused
// before any mirror moves, with the controller's reason; a volume refused
// after the moves, whoever refuses it, leaves each mirror at its number and
// with the host. Either way the next process lists the mirrors as before,
// and they still make a volume once nothing refuses it.
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kDone[] = "Command completed successfully.";
const std::vector<std::string> kVolume = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"};

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RaidVolumeEndToEndTest : public vyntest::HostRootTest {
protected:
    // A root of its own, described by the default description and `lines`
    // (under [adapter0]).
    void useRoot(const std::string& name, const std::string& lines)
    {
        where_ = root() + "/" + name;
        vyntest::HostRootTest::makeHostRoot(where_);
        simulator_ = where_ + "/d.conf";
        vyntest::writeFile(simulator_, "base = default\n[adapter0]\n" + lines);
    }
    vyntest::ProgramRun run(const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, args);
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r;
    }
    void succeed(const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
        EXPECT_NE(r.output.find(kDone), std::string::npos) << r.output << r.error;
    }
    // What a new process lists of the logical drives: GETCONFIG's text and
    // GETXML's (unique ids, sizes, members and OS device names among it).
    std::string listing() { return run({"GETCONFIG", "1", "LD"}).output + vyntest::maskDates(run({"GETXML"}).output); }
    std::string stateFile() const { return vyntest::readFile(where_ + "/var/lib/hostsim/adapter0.state"); }

    std::string where_;
    std::string simulator_;
};

// Four drives of 16777215 TB: a mirror over two of them holds just under
// 2^64 bytes, two such mirrors together more than the host's 64-bit byte
// counts show. That volume is refused before either mirror moves, with the
// controller's reason for such a size, and nothing is written; a mirror of
// that size beside a small one makes a volume the counts hold.
TEST_F(RaidVolumeEndToEndTest, AVolumePastTheHostsByteCountsIsRefusedBeforeAnyMirrorMoves)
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
        useRoot(t.secondSize, hugeDrives);
        succeed({"CREATE", "1", "LOGICALDRIVE", "MAX", "1", "0", "9", "0", "10", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", t.secondSize, "1", "0", "11", "0", "12", "noprompt"});
        const std::string before = listing();
        ASSERT_EQ(occurrences(before, "Logical device number "), 3u) << before;
        const std::string saved = stateFile();

        const vyntest::ProgramRun r = run(kVolume);
        if (t.made) {
            EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
            EXPECT_NE(r.output.find(kDone), std::string::npos) << r.output;
            EXPECT_EQ(occurrences(run({"GETCONFIG", "1", "LD"}).output, "Logical device number "), 2u);
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Some or all of the space information provided was unusable or invalid."),
                  std::string::npos)
            << r.output << r.error;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_EQ(stateFile(), saved);
        EXPECT_EQ(listing(), before);
        // Each mirror answers under its own number, its drives its own.
        succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "nm"});
        succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "9", "0", "10", "noprompt"});
    }
}

// The volume over two mirrors of 1 GB, refused after the library moved the
// mirrors (or while it moved them), as the controller or the driver may
// refuse it: each mirror is back at its number and with the host, a new
// process lists both as before (the same unique ids and OS device names),
// and once the refusal is spent the same volume is made.
TEST_F(RaidVolumeEndToEndTest, AVolumeRefusedAfterItsMirrorsMovedLeavesThemWhereTheyStood)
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
    int n = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        useRoot("case" + std::to_string(n++), std::string("[adapter0.fault0]\n") + t.fault);
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
        const std::string before = listing();
        ASSERT_EQ(occurrences(before, "Logical device number "), 3u) << before;
        for (const char* device : {"/dev/sdc", "/dev/sdd"})
            ASSERT_TRUE(vyntest::fileExists(where_ + device)) << device;

        const vyntest::ProgramRun r = run(kVolume);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_EQ(listing(), before);
        for (const char* device : {"/dev/sdc", "/dev/sdd"})
            EXPECT_TRUE(vyntest::fileExists(where_ + device)) << device;
        succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "nm"});

        succeed(kVolume);
        const std::string made = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_EQ(occurrences(made, "Logical device number "), 2u) << made;
    }
}

}  // namespace
