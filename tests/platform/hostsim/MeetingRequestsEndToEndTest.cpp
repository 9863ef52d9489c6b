// Requests of two processes that meet on one logical drive: each reads the
// configuration, checks the drive there and then asks the controller, and
// the other process changes the drive in between. The moment is forced
// through the transport's test hook; what each answered and what a new
// process sees must agree.
#include "RaidLib/StorLib.h"
#include "Command/Vyn/os/faux_lockfile.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/Simulator.h"
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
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

using vyntest::logicalDriveText;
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
        bool met = false;
        const Answer answer = runHere(here, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (met || m.command != before)
                    return;
                met = true;
                otherRun = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, other);
            });
        });
        EXPECT_TRUE(met) << "the moment never came\n" << answer.shown;
        return answer;
    }
    // Runs `here` in this process, with the hooks `hook` sets on the
    // simulator's transport.
    Answer runHere(const Words& here, const std::function<void(vyn::hostsim::SimHostIo&)>& hook)
    {
        const vyntest::ProgramRun r = DescribedRootTest::runHere(here, hook);
        return Answer{r.exitCode, r.output};
    }
};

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

// Whether process `pid` waits for a file lock another holds, as the
// kernel lists its locks; false once it ended or `seconds` passed.
bool waitsForALock(int pid, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream words(line);
            std::string number, arrow, kind, advisory, type, holder;
            if (words >> number >> arrow >> kind >> advisory >> type >> holder && arrow == "->" &&
                holder == std::to_string(pid))
                return true;
        }
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A RAID volume of mirrors 3 and 1 on its way, mirror 1 moved to a number
// no command names, met by another process's RAID volume of 1 and 2: the
// later one does not answer from what it reads half-way ("Logical device
// 1 does not exist."), but waits for the request to end and is refused
// for its true reason, logical drive 1 being the volume made.
TEST_F(MeetingRequestsEndToEndTest, ACommandThatMeetsAVolumeOnItsWayWaitsForIt)
{
    constexpr uint32_t kMove = 21;
    const Words threeAndOne = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"};
    StorLibInit library;
    twoMirrors("onitsway");
    const vyntest::ProgramRun third =
        run({"CREATE", "1", "LOGICALDRIVE", "NAME", "E", "100", "1", "1", "12", "1", "13", "noprompt"});
    ASSERT_NE(third.output.find(kDone), std::string::npos) << third.output;
    unsigned moves = 0;
    bool waited = false;
    vyntest::StartedRun later;
    const Answer here = runHere(threeAndOne, [&](vyn::hostsim::SimHostIo& io) {
        io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
            if (m.ct != kMove || ++moves != 2)
                return;
            later = vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, kVolume, "later");
            waited = waitsForALock(later.pid, 120);
        });
    });
    const vyntest::ProgramRun other = vyntest::finishVynconf(later);
    ASSERT_EQ(moves, 2u) << here.shown;
    EXPECT_NE(here.shown.find(kDone), std::string::npos) << here.shown;
    EXPECT_TRUE(waited) << other.output;
    EXPECT_NE(other.exitCode, 0) << other.output;
    EXPECT_EQ(other.output.find("does not exist"), std::string::npos) << other.output;
    EXPECT_NE(other.output.find("Only RAID0, RAID1 or RAID5 levels allowed in a raid volume"), std::string::npos)
        << other.output;
    const std::string after = run({"GETCONFIG", "1", "LD"}).output;
    EXPECT_NE(logicalDriveText(after, 1).find("RAID_volume"), std::string::npos) << after;
    EXPECT_NE(logicalDriveText(after, 2), "") << after;
}

}  // namespace

namespace {

// The changes of one logical drive that meet below. X is logical drive 1, a
// mirror on 1:0 1:1; Y is 2, one on 1:2 1:3; a RAID volume of the two takes
// number 1 and moves both to hidden numbers.
struct Change {
    const char* name;
    Words words;
    // What it leaves for the next process to see, on logical drive
    // `number`.
    enum class Seen { Gone, Reconfiguring, Volume, Verify, Clear, Renamed, WriteThrough } seen;
    unsigned number;
};
const Change kDeleteX = {"DeleteX", kDelete, Change::Seen::Gone, 1};
const Change kDeleteY = {"DeleteY", {"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"}, Change::Seen::Gone, 2};
const Change kModifyX = {"ModifyX",
                         {"MODIFY", "1", "FROM", "1", "TO", "100", "10", "1", "0", "1", "1", "1", "6", "1", "7",
                          "noprompt"},
                         Change::Seen::Reconfiguring, 1};
const Change kModifyY = {"ModifyY",
                         {"MODIFY", "1", "FROM", "2", "TO", "100", "10", "1", "2", "1", "3", "1", "8", "1", "9",
                          "noprompt"},
                         Change::Seen::Reconfiguring, 2};
const Change kVolumeXY = {"VolumeXY", kVolume, Change::Seen::Volume, 1};
const Change kVerifyX = {"VerifyX", {"TASK", "START", "1", "LOGICALDRIVE", "1", "verify", "noprompt"},
                         Change::Seen::Verify, 1};
const Change kVerifyY = {"VerifyY", {"TASK", "START", "1", "LOGICALDRIVE", "2", "verify", "noprompt"},
                         Change::Seen::Verify, 2};
const Change kClearX = {"ClearX", {"TASK", "START", "1", "LOGICALDRIVE", "1", "clear", "noprompt"},
                        Change::Seen::Clear, 1};
const Change kNameX = {"NameX", {"SETNAME", "1", "LOGICALDRIVE", "1", "Renamed"}, Change::Seen::Renamed, 1};
const Change kNameY = {"NameY", {"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"}, Change::Seen::Renamed, 2};
const Change kCacheX = {"CacheX", {"SETCACHE", "1", "LOGICALDRIVE", "1", "wt"}, Change::Seen::WriteThrough, 1};
const Change kCacheY = {"CacheY", {"SETCACHE", "1", "LOGICALDRIVE", "2", "wt"}, Change::Seen::WriteThrough, 2};

// Whether the next process sees what `change` did, in GETCONFIG LD
// (`config`) and GETSTATUS (`status`).
bool seen(const Change& change, const std::string& config, const std::string& status)
{
    const std::string drive = logicalDriveText(config, change.number);
    switch (change.seen) {
    case Change::Seen::Gone: return drive.empty();
    case Change::Seen::Reconfiguring:
        return drive.find("Reconfiguring") != std::string::npos && status.find("Reconfiguration") != std::string::npos;
    case Change::Seen::Volume:
        return drive.find("RAID_volume") != std::string::npos && logicalDriveText(config, 2).empty();
    case Change::Seen::Verify: return status.find("Verify") != std::string::npos;
    case Change::Seen::Clear: return status.find("Clear") != std::string::npos;
    case Change::Seen::Renamed: return drive.find(": Renamed\n") != std::string::npos;
    case Change::Seen::WriteThrough:
        return drive.find("RAID_volume") == std::string::npos &&
               drive.find("Write-cache setting                      : Disabled") != std::string::npos;
    }
    return false;
}

// The refusals' true reasons.
constexpr char kGone[] = "Logical device does not exist.\n";
constexpr char kOneGone[] = "Logical device 1 does not exist.\n";
constexpr char kNotFound[] = "The specified logical device was not found.";
constexpr char kMember[] =
    "The specified logical device is a member of another logical device and cannot be used by itself.";
constexpr char kMorphing[] = "A reconfiguration is already in progress on the specified logical device.";
constexpr char kTaskRuns[] =
    "The operation cannot be done while a task is running on the specified logical device or storage device.";
constexpr char kDeleteMorphing[] = "Logical device 1 is reconfiguring and cannot be deleted.\n";
constexpr char kTwoGone[] = "Logical device 2 does not exist.\n";

struct Meeting {
    Change here;
    Change other;
    const char* refusal;  // what the one here answers; nullptr: both hold
};

void PrintTo(const Meeting& m, std::ostream* out) { *out << m.here.name << " after " << m.other.name; }

// A change that takes the drive from the views: what another did to it
// before can no longer be seen.
bool hides(const Change& change) { return change.seen == Change::Seen::Gone || change.seen == Change::Seen::Volume; }

// Every pair of changes of one logical drive, and of a mirror and the RAID
// volume that takes it, in both orders.
const Meeting kMeetings[] = {
    {kModifyX, kVolumeXY, kMember},
    {kVolumeXY, kModifyX, kMorphing},
    {kModifyY, kVolumeXY, kMember},
    {kVolumeXY, kModifyY, kMorphing},
    {kModifyX, kVerifyX, kTaskRuns},
    {kVerifyX, kModifyX, kMorphing},
    {kModifyX, kClearX, kTaskRuns},
    {kClearX, kModifyX, kMorphing},
    {kModifyX, kDeleteX, kGone},
    {kDeleteX, kModifyX, kDeleteMorphing},
    {kModifyX, kNameX, nullptr},
    {kNameX, kModifyX, kMorphing},
    {kModifyX, kCacheX, nullptr},
    {kCacheX, kModifyX, nullptr},
    {kVolumeXY, kDeleteX, kOneGone},
    {kDeleteX, kVolumeXY, kOneGone},
    {kDeleteY, kVolumeXY, kTwoGone},
    {kVolumeXY, kVerifyX, kTaskRuns},
    {kVerifyX, kVolumeXY, kMember},
    {kVolumeXY, kVerifyY, kTaskRuns},
    {kVerifyY, kVolumeXY, kMember},
    {kVolumeXY, kClearX, kTaskRuns},
    {kClearX, kVolumeXY, kMember},
    {kVolumeXY, kNameX, nullptr},
    {kNameX, kVolumeXY, kMember},
    {kNameY, kVolumeXY, kMember},
    {kVolumeXY, kCacheX, nullptr},
    {kCacheX, kVolumeXY, kMember},
    {kCacheY, kVolumeXY, kMember},
    {kVerifyX, kDeleteX, kNotFound},
    {kDeleteX, kVerifyX, nullptr},
    {kVerifyX, kClearX, kTaskRuns},
    {kClearX, kVerifyX, kTaskRuns},
    {kVerifyX, kNameX, nullptr},
    {kNameX, kVerifyX, kTaskRuns},
    {kVerifyX, kCacheX, nullptr},
    {kCacheX, kVerifyX, nullptr},
    {kClearX, kDeleteX, kNotFound},
    {kDeleteX, kClearX, nullptr},
    {kClearX, kNameX, nullptr},
    {kNameX, kClearX, kTaskRuns},
    {kClearX, kCacheX, nullptr},
    {kCacheX, kClearX, nullptr},
    {kNameX, kDeleteX, kNotFound},
    {kDeleteX, kNameX, nullptr},
    {kCacheX, kDeleteX, kNotFound},
    {kDeleteX, kCacheX, nullptr},
    {kNameX, kCacheX, nullptr},
    {kCacheX, kNameX, nullptr},
};

class ChangesThatMeetEndToEndTest : public MeetingRequestsEndToEndTest,
                                    public ::testing::WithParamInterface<Meeting> {
protected:
    // Runs `here` in this process; `other` runs in a process of its own
    // right before this one takes the controller for its change: after the
    // last request it is answered ahead of its read-write open, when every
    // check of the command has read what it reads. Which request that is, a
    // run of `here` alone on a copy of the root tells.
    Answer meetAtTheHold(const Words& here, const Words& other, vyntest::ProgramRun& otherRun)
    {
        const std::string root = where_;
        const std::string alone = where_ + "-alone";
        std::filesystem::copy(root, alone, std::filesystem::copy_options::recursive);
        ::setenv("VYN_HOST_ROOT", alone.c_str(), 1);
        size_t answered = 0;
        size_t beforeTheHold = 0;
        runHere(here, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment&) {
                if (beforeTheHold == 0 && clsALH.count() != 0)
                    beforeTheHold = answered;
            });
            io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment&) { ++answered; });
        });
        ::setenv("VYN_HOST_ROOT", root.c_str(), 1);
        EXPECT_NE(beforeTheHold, 0u) << "alone, it never took the controller";
        answered = 0;
        bool met = false;
        const Answer answer = runHere(here, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment&) {
                if (++answered != beforeTheHold)
                    return;
                met = true;
                otherRun = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, other);
            });
        });
        EXPECT_TRUE(met) << "the moment never came\n" << answer.shown;
        return answer;
    }
};

// The one here is past its command's read of the configuration, the other
// runs in a process of its own right then, lands first and succeeds. The one
// here either holds beside it and succeeds, or is refused for what the other
// changed, with that reason, changing nothing. A new process then sees what
// each success reported. The controller is one an administrator set up: 16
// drives on bus 1, X and Y made by CREATE.
TEST_P(ChangesThatMeetEndToEndTest, EitherBothHoldOrTheLaterIsRefusedForItsTrueReason)
{
    const Meeting& t = GetParam();
    std::string drives = "bus1 = sas 16\n";
    for (int i = 0; i < 16; ++i)
        drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
    describe("meeting", "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n" + drives);
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    succeed({"CREATE", "1", "LOGICALDRIVE", "Name", "X", "100", "1", "1", "0", "1", "1", "noprompt"});
    succeed({"CREATE", "1", "LOGICALDRIVE", "Name", "Y", "100", "1", "1", "2", "1", "3", "noprompt"});
    StorLibInit library;
    vyntest::ProgramRun other;
    const Answer here = meetAtTheHold(t.here.words, t.other.words, other);

    EXPECT_EQ(other.exitCode, 0) << other.output << other.error;
    const std::string config = run({"GETCONFIG", "1", "LD"}).output;
    const std::string status = run({"GETSTATUS", "1"}).output;
    if (t.refusal != nullptr || !hides(t.here)) {
        EXPECT_TRUE(seen(t.other, config, status)) << config << status;
    }
    if (t.refusal == nullptr) {
        EXPECT_EQ(here.exitCode, 0) << here.shown;
        EXPECT_TRUE(seen(t.here, config, status)) << here.shown << config << status;
        return;
    }
    EXPECT_NE(here.exitCode, 0) << here.shown;
    EXPECT_NE(here.shown.find(t.refusal), std::string::npos) << here.shown;
    EXPECT_EQ(here.shown.find(kDone), std::string::npos) << here.shown;
    EXPECT_EQ(here.shown.find("The reconfigure operation failed."), std::string::npos) << here.shown;
    // A drive the volume took is gone from the views whatever a delete did.
    if (!(t.here.seen == Change::Seen::Gone && t.other.seen == Change::Seen::Volume)) {
        EXPECT_FALSE(seen(t.here, config, status)) << config << status;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPair, ChangesThatMeetEndToEndTest, ::testing::ValuesIn(kMeetings),
                         [](const ::testing::TestParamInfo<Meeting>& info) {
                             return std::string(info.param.here.name) + "_after_" + info.param.other.name;
                         });

}  // namespace

namespace {

// Changes that cannot both hold, whichever lands first and whatever drive
// its number names when the later one reads the configuration: a RAID
// volume takes X's number, and a change of logical drive 1 that read after
// it changes the volume (a check, a clear, a delete of it hold); but no
// MODIFY of X holds beside it, nor beside a task on X or its delete, and no
// two tasks run on one drive.
bool conflict(const Change& a, const Change& b)
{
    using S = Change::Seen;
    const auto either = [&](S x, S y) { return (a.seen == x && b.seen == y) || (a.seen == y && b.seen == x); };
    if (a.number != b.number && a.seen != S::Volume && b.seen != S::Volume)
        return false;
    return either(S::Reconfiguring, S::Volume) || either(S::Reconfiguring, S::Verify) ||
           either(S::Reconfiguring, S::Clear) || either(S::Reconfiguring, S::Gone) || either(S::Verify, S::Clear);
}

// Changes of one logical drive at once, each a vynconf process of its own,
// on the clock the parameter names ("" the simulated one).
class ChangesAtOnceEndToEndTest : public vyntest::DescribedRootTest,
                                  public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        DescribedRootTest::SetUp();
        if (*GetParam() != '\0')
            ::setenv("VYN_SIMULATOR_CLOCK", GetParam(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        DescribedRootTest::TearDown();
    }
};

// Each round starts the RAID volume of X and Y and a MODIFY of X together
// with two more changes drawn at random (the seed is fixed: a failure
// repeats as far as the scheduler lets it), on a copy of one controller. The
// next process judges: no two changes that cannot both hold both succeeded,
// each success is there to see unless a delete or the volume took its drive
// from the views, and no refusal is a failure without its reason.
TEST_P(ChangesAtOnceEndToEndTest, NoTwoChangesThatCannotBothHoldBothSucceed)
{
    constexpr int kRounds = 3;
    std::string drives = "bus1 = sas 16\n";
    for (int i = 0; i < 16; ++i)
        drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
    describe("made", "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n" + drives);
    succeed({"CREATE", "1", "LOGICALDRIVE", "Name", "X", "100", "1", "1", "0", "1", "1", "noprompt"});
    succeed({"CREATE", "1", "LOGICALDRIVE", "Name", "Y", "100", "1", "1", "2", "1", "3", "noprompt"});
    const std::string made = where_;
    const Change* const drawn[] = {&kVerifyX, &kVerifyY, &kDeleteX, &kNameX, &kClearX, &kCacheX, &kModifyY};
    std::mt19937 random(13);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<const Change*> changes = {&kModifyX, &kVolumeXY};
        while (changes.size() < 4) {
            const Change* next = drawn[random() % std::size(drawn)];
            if (std::find(changes.begin(), changes.end(), next) == changes.end())
                changes.push_back(next);
        }
        std::shuffle(changes.begin(), changes.end(), random);
        std::string what;
        std::vector<Words> words;
        for (const Change* c : changes) {
            what += std::string(c->name) + " ";
            words.push_back(c->words);
        }
        SCOPED_TRACE(what);
        where_ = root() + "/round" + std::to_string(round);
        std::filesystem::copy(made, where_, std::filesystem::copy_options::recursive);
        const std::vector<vyntest::ProgramRun> runs =
            vyntest::runVynconfTogether(VYNCONF_PATH, where_, simulator_, words);
        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        const std::string status = run({"GETSTATUS", "1"}).output;

        std::vector<const Change*> held;
        for (size_t i = 0; i < changes.size(); ++i) {
            const std::string& shown = runs[i].output;
            EXPECT_EQ(shown.find("The reconfigure operation failed."), std::string::npos) << shown;
            EXPECT_EQ(runs[i].error.find("hostsim:"), std::string::npos) << runs[i].error;
            if (runs[i].exitCode == 0 && shown.find(kDone) != std::string::npos)
                held.push_back(changes[i]);
            else
                EXPECT_NE(runs[i].exitCode, 0) << changes[i]->name << "\n" << shown;
        }
        for (size_t i = 0; i < held.size(); ++i)
            for (size_t j = i + 1; j < held.size(); ++j)
                EXPECT_FALSE(conflict(*held[i], *held[j])) << held[i]->name << " and " << held[j]->name << " both held";
        // A delete of logical drive 1 that held took X, or the volume that
        // took X's number; a volume that held took X and Y from the views.
        const bool deleted = std::find(held.begin(), held.end(), &kDeleteX) != held.end();
        const bool volume = std::find(held.begin(), held.end(), &kVolumeXY) != held.end();
        for (const Change* a : held) {
            const bool hidden = (deleted && a != &kDeleteX && a->number == 1) || (volume && a != &kVolumeXY);
            if (!hidden && !(a == &kVolumeXY && deleted)) {
                EXPECT_TRUE(seen(*a, config, status)) << a->name << "\n" << config << status;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothClocks, ChangesAtOnceEndToEndTest, ::testing::Values("", "real"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param == '\0' ? "Simulated" : "Real");
                         });

}  // namespace
