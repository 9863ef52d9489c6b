// Requests of two processes that meet on one logical drive: each reads the
// configuration, checks the drive there and then asks the controller, and
// the other process changes the drive in between. The moment is forced
// through the transport's test hook; what each answered and what a new
// process sees must agree.
#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/Simulator.h"
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using vyntest::kDone;
constexpr char kAborted[] = "Command aborted.";
// The adapter phys (FIB 612) are the last of the configuration a command
// reads before it checks its drive and takes the controller for its change.
constexpr unsigned kAdapterPhy = 612;

using Words = std::vector<std::string>;

const Words kDelete = {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"};
const Words kModify = {"MODIFY", "1", "FROM", "1", "TO", "100", "10", "1", "8", "1", "9", "1", "12", "1", "13", "noprompt"};
const Words kVolume = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"};

using vyntest::occurrences;

// What one side of the meeting answered.
struct Answer {
    int exitCode = -1;
    std::string shown;
};

class MeetingRequestsEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // A fresh controller of 16 more drives on bus 1, logical drive 1 ("C")
    // a mirror on 1,8 1,9 and logical drive 2 ("D") one on 1,10 1,11.
    void twoMirrors(const std::string& name)
    {
        std::string drives = "bus1 = sas 16\n";
        for (int i = 0; i < 16; ++i)
            drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
        describe(name, "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n" + drives);
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        for (const Words& create : {Words{"CREATE", "1", "LOGICALDRIVE", "NAME", "C", "100", "1", "1", "8", "1", "9",
                                          "noprompt"},
                                    Words{"CREATE", "1", "LOGICALDRIVE", "NAME", "D", "100", "1", "1", "10", "1",
                                          "11", "noprompt"}}) {
            const vyntest::ProgramRun r = run(create);
            ASSERT_NE(r.output.find(kDone), std::string::npos) << r.output << r.error;
        }
    }
    // Runs `here` in this process; `other` runs in a process of its own
    // before the first FIB of code `before` this one sends.
    Answer meet(const Words& here, const Words& other, vyntest::ProgramRun& otherRun, unsigned before = kAdapterPhy)
    {
        std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
        EXPECT_TRUE(sim->ok()) << sim->message();
        sim->install();
        bool met = false;
        sim->io().setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
            if (met || m.command != before)
                return;
            met = true;
            otherRun = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, other);
        });
        Words words = {"vynconf"};
        words.insert(words.end(), here.begin(), here.end());
        FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        Answer answer;
        answer.exitCode = runVynconf(words, createStorageLibrary, out);
        answer.shown = vyntest::readAll(out);
        std::fclose(out);
        sim->io().setFibHook(nullptr);
        EXPECT_TRUE(met) << "the moment never came\n" << answer.shown;
        return answer;
    }
};

// The text GETCONFIG shows for logical drive `number`, up to the next one or
// the end of the list; "" when it shows none.
std::string logicalDriveText(const std::string& config, unsigned number)
{
    const std::string head = "Logical device number " + std::to_string(number) + "\n";
    const size_t at = config.find(head);
    if (at == std::string::npos)
        return std::string();
    const size_t next = config.find("Logical device number ", at + head.size());
    return config.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// A DELETE and a MODIFY or a RAID volume over one logical drive, the one in
// this process past its check of the drive, the other in a process of its
// own right then. The other one acts first and succeeds; the one here finds
// the drive changed under its own hold of the controller and is refused for
// that, never with another reason, never as a success, and changes nothing.
// A new process then sees what the success told of.
TEST_F(MeetingRequestsEndToEndTest, ADeleteAndAChangeOfOneLogicalDriveMeet)
{
    enum class After { DriveGone, Reconfiguring, VolumeMade };
    const struct Case {
        const char* what;
        Words here;
        Words other;
        const char* refusal;  // what the one here answers
        After after;
    } cases[] = {
        {"a MODIFY finds its drive deleted", kModify, kDelete, "Logical device does not exist.\n", After::DriveGone},
        {"a DELETE finds its drive reconfiguring", kDelete, kModify,
         "Logical device 1 is reconfiguring and cannot be deleted.\n", After::Reconfiguring},
        {"a RAID volume finds its member deleted", kVolume, kDelete, "Logical device 1 does not exist.\n",
         After::DriveGone},
        {"a DELETE finds its drive a member of a RAID volume", kDelete, kVolume, "Logical device 1 does not exist.\n",
         After::VolumeMade},
    };
    StorLibInit library;
    int n = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        twoMirrors("case" + std::to_string(n++));
        const std::string before = run({"GETCONFIG", "1", "LD"}).output;
        ASSERT_NE(logicalDriveText(before, 2), "") << before;
        vyntest::ProgramRun other;
        const Answer here = meet(t.here, t.other, other);

        EXPECT_EQ(other.exitCode, 0) << other.output << other.error;
        EXPECT_NE(other.output.find(kDone), std::string::npos) << other.output << other.error;
        EXPECT_NE(here.exitCode, 0) << here.shown;
        EXPECT_NE(here.shown.find(t.refusal), std::string::npos) << here.shown;
        EXPECT_NE(here.shown.find(kAborted), std::string::npos) << here.shown;
        EXPECT_EQ(here.shown.find(kDone), std::string::npos) << here.shown;

        const std::string after = run({"GETCONFIG", "1", "LD"}).output;
        const std::string status = run({"GETSTATUS", "1"}).output;
        const std::string one = logicalDriveText(after, 1);
        switch (t.after) {
        case After::DriveGone:
            EXPECT_EQ(one, "") << after;
            EXPECT_EQ(logicalDriveText(after, 2), logicalDriveText(before, 2)) << after;
            EXPECT_EQ(status.find("Reconfiguration"), std::string::npos) << status;
            break;
        case After::Reconfiguring:
            EXPECT_NE(one.find("Reconfiguring"), std::string::npos) << after;
            EXPECT_NE(status.find("Reconfiguration"), std::string::npos) << status;
            EXPECT_EQ(logicalDriveText(after, 2), logicalDriveText(before, 2)) << after;
            break;
        case After::VolumeMade:
            EXPECT_NE(one.find("RAID level                               : RAID_volume"), std::string::npos) << after;
            EXPECT_EQ(logicalDriveText(after, 2), "") << after;
            break;
        }
        EXPECT_EQ(occurrences(after, "Logical device number "), t.after == After::Reconfiguring ? 3u : 2u) << after;
    }
}

}  // namespace
