// Tasks of the drives and of the controller's scrub through the built
// command-line program over the simulated controller, each step a process of
// its own on one host root: a running task shows in progress, refuses a
// second start and ends on a stop; initialising drives reports what the
// controller did; a secure erase reaches the drive with its password.
#include "platform/hostsim/Simulator.h"
#include "platform/hostsim/fw/Configuration.h"
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class DriveTasksEndToEndTest : public vyntest::HostRootTest {
protected:
    vyntest::ProgramRun run(const std::vector<std::string>& args, const std::string& simulator = "default")
    {
        return vyntest::runVynconf(VYNCONF_PATH, root(), simulator, args);
    }
};

// The GETSTATUS block (up to its blank line) whose line `label` shows
// `value`, or "" when there is none.
std::string taskBlock(const std::string& status, const std::string& label, const std::string& value)
{
    std::istringstream in(status);
    std::string block;
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (inBlock)
                return block;
            block.clear();
            continue;
        }
        block += line + "\n";
        const size_t colon = line.find(':');
        if (colon != std::string::npos && line.find(label) < colon && line.substr(colon + 1) == " " + value)
            inBlock = true;
    }
    return inBlock ? block : "";
}

// The value of the line of `block` that starts with `label` after blanks.
std::string valueOf(const std::string& block, const std::string& label)
{
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(' ');
        const size_t colon = line.find(" : ");
        if (start != std::string::npos && line.compare(start, label.size(), label) == 0 && colon != std::string::npos)
            return line.substr(colon + 3);
    }
    return "";
}

TEST_F(DriveTasksEndToEndTest, ADriveVerifyRunsRefusesASecondStartAndEndsOnAStop)
{
    const vyntest::ProgramRun started = run({"TASK", "START", "1", "DEVICE", "0", "5", "verify", "noprompt"});
    EXPECT_EQ(started.exitCode, 0) << started.output << started.error;
    EXPECT_THAT(started.output, HasSubstr("Command completed successfully."));

    const vyntest::ProgramRun status = run({"GETSTATUS", "1"});
    const std::string task = taskBlock(status.output, "Channel,Device", "0,5");
    ASSERT_NE(task, "") << status.output;
    EXPECT_EQ(valueOf(task, "Current operation"), "Verify") << task;
    EXPECT_EQ(valueOf(task, "Status"), "In Progress") << task;
    EXPECT_NE(valueOf(task, "Percentage complete"), "") << task;

    const vyntest::ProgramRun again = run({"TASK", "START", "1", "DEVICE", "0", "5", "verify", "noprompt"});
    EXPECT_EQ(again.exitCode, 2) << again.output;
    EXPECT_THAT(again.output, HasSubstr("Task 'Verify' is already running on this device.  Aborting \n"));

    const vyntest::ProgramRun stopped = run({"TASK", "STOP", "1", "DEVICE", "0", "5"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    EXPECT_THAT(stopped.output, HasSubstr("Command completed successfully."));

    const vyntest::ProgramRun after = run({"GETSTATUS", "1"});
    EXPECT_EQ(taskBlock(after.output, "Channel,Device", "0,5"), "") << after.output;
    // With nothing left to stop, a second stop is refused.
    const vyntest::ProgramRun nothing = run({"TASK", "STOP", "1", "DEVICE", "0", "5"});
    EXPECT_EQ(nothing.exitCode, 2) << nothing.output;
    EXPECT_THAT(nothing.output, HasSubstr("There exists no task to stop on this device."));
}

TEST_F(DriveTasksEndToEndTest, AReconfigurationJustStartedIsInProgress)
{
    const vyntest::ProgramRun modify = run({"MODIFY", "1", "FROM", "0", "TO", "STRIPESIZE", "64", "MAX", "5", "0",
                                            "0", "0", "1", "0", "2", "noprompt"});
    ASSERT_EQ(modify.exitCode, 0) << modify.output << modify.error;
    const vyntest::ProgramRun status = run({"GETSTATUS", "1"});
    const std::string task = taskBlock(status.output, "Logical device", "0");
    ASSERT_NE(task, "") << status.output;
    EXPECT_EQ(valueOf(task, "Status"), "In Progress") << task;
    EXPECT_THAT(status.output, Not(HasSubstr("Paused")));
}

TEST_F(DriveTasksEndToEndTest, TheScrubIsSwitchedOnAndGivenAPeriodWhileItRuns)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"DATASCRUB", "1", "on"}, {"DATASCRUB", "1", "on"},
          {"DATASCRUB", "1", "period", "30", "noprompt"}, {"DATASCRUB", "1", "period", "40", "noprompt"}}) {
        SCOPED_TRACE(args.back());
        const vyntest::ProgramRun scrub = run(args);
        EXPECT_EQ(scrub.exitCode, 0) << scrub.output << scrub.error;
        EXPECT_THAT(scrub.output, HasSubstr("Command completed successfully."));
    }
    const vyntest::ProgramRun config = run({"GETCONFIG", "1", "AD"});
    EXPECT_EQ(valueOf(config.output, "Background consistency check"), "Enabled") << config.output;
    const vyntest::ProgramRun xml = run({"GETXML", "1"});
    EXPECT_THAT(xml.output, HasSubstr("dataScrubRate=\"40\""));
    EXPECT_THAT(xml.output, HasSubstr("dataScrubbingActive=\"true\""));
    // The scrub's task still runs.
    EXPECT_THAT(run({"GETSTATUS", "1"}).output, Not(HasSubstr("Paused")));
}

TEST_F(DriveTasksEndToEndTest, InitialisingDrivesReportsEveryDriveInitialised)
{
    const vyntest::ProgramRun one = run({"TASK", "START", "1", "DEVICE", "0", "4", "initialize", "noprompt"});
    EXPECT_EQ(one.exitCode, 0) << one.output << one.error;
    EXPECT_THAT(one.output, HasSubstr("Initializing Channel 0, Device 4.\n"));
    EXPECT_THAT(one.output, HasSubstr("Command completed successfully."));
    EXPECT_THAT(one.output, Not(HasSubstr("initialization failed")));

    // Drives 0:4 to 0:7 are ready; the members of Data and the spare are not.
    const vyntest::ProgramRun all = run({"TASK", "START", "1", "DEVICE", "ALL", "initialize", "noprompt"});
    EXPECT_EQ(all.exitCode, 0) << all.output << all.error;
    for (const char* device : {"4", "5", "6", "7"})
        EXPECT_THAT(all.output, HasSubstr(std::string("Initializing Channel 0, Device ") + device + ".\n"));
    EXPECT_THAT(all.output, HasSubstr("4 device(s) initialized.\n"));
    EXPECT_THAT(all.output, HasSubstr("Command completed successfully."));
    EXPECT_THAT(all.output, Not(HasSubstr("initialization failed")));
}

TEST_F(DriveTasksEndToEndTest, ASecureEraseTakesTheDrivesPasswordAndRunsAsATask)
{
    // The SATA drive 0:6 of the default controller carries the ATA security
    // feature set; its password is set first.
    const vyntest::ProgramRun password = run({"ATAPASSWORD", "1", "SET", "secret", "0", "6"});
    ASSERT_EQ(password.exitCode, 0) << password.output << password.error;

    const vyntest::ProgramRun wrong = run({"TASK", "START", "1", "DEVICE", "0", "6", "secureerase", "other", "noprompt"});
    EXPECT_EQ(wrong.exitCode, 1) << wrong.output;
    EXPECT_EQ(taskBlock(run({"GETSTATUS", "1"}).output, "Channel,Device", "0,6"), "");

    const vyntest::ProgramRun erase =
        run({"TASK", "START", "1", "DEVICE", "0", "6", "secureerase", "secret", "noprompt"});
    EXPECT_EQ(erase.exitCode, 0) << erase.output << erase.error;
    EXPECT_THAT(erase.output, HasSubstr("Secure Erasing Channel 0, Device 6.\n"));
    EXPECT_THAT(erase.output, HasSubstr("Command completed successfully."));
    const vyntest::ProgramRun status = run({"GETSTATUS", "1"});
    const std::string task = taskBlock(status.output, "Channel,Device", "0,6");
    ASSERT_NE(task, "") << status.output;
    EXPECT_EQ(valueOf(task, "Status"), "In Progress") << task;

    // A SAS drive has no ATA security: a password is refused before anything
    // is sent.
    const vyntest::ProgramRun sas = run({"TASK", "START", "1", "DEVICE", "0", "5", "secureerase", "secret", "noprompt"});
    EXPECT_EQ(sas.exitCode, 2) << sas.output;
    EXPECT_THAT(sas.output + sas.error, HasSubstr("The requested feature is not supported on this device."));
}

// ---- tasks that meet other changes ----

using vyn::hostsim::ControllerState;

constexpr uint32_t kDoneWithErrors = 2;
constexpr uint32_t kDoneOk = 1;
constexpr uint32_t kJobDriveClear = 2;
constexpr uint32_t kJobRaid5Rebuild = 106;
constexpr uint32_t kNoDrive = 0xFFFFFFFFu;

// The text of logical drive `number` in GETCONFIG's output: from its
// "Logical device number" line to the next one.
std::string logicalDrive(const std::string& config, unsigned number)
{
    const std::string head = "Logical device number " + std::to_string(number) + "\n";
    const size_t at = config.find(head);
    if (at == std::string::npos)
        return "";
    const size_t next = config.find("Logical device number ", at + head.size());
    return config.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// The text of physical device `index` in GETCONFIG PD's output.
std::string physicalDevice(const std::string& config, unsigned index)
{
    const std::string head = "Device #" + std::to_string(index) + "\n";
    const size_t at = config.find(head);
    if (at == std::string::npos)
        return "";
    const size_t next = config.find("Device #", at + head.size());
    return config.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// Whether a segment of the logical drive's text stands on slot `slot`.
bool onSlot(const std::string& logicalDriveText, unsigned slot)
{
    return logicalDriveText.find("Present (Controller:1,Enclosure:0,Slot:" + std::to_string(slot) + ")") !=
           std::string::npos;
}

// Runs on host roots of their own (one per case or round) of the default
// controller, with the simulated clock moved on between runs, and the
// controller's saved state read back for what no command prints (how a task
// ended, the marks kept for a rebuild).
class TasksMeetingChangesTest : public vyntest::HostRootTest {
protected:
    std::string freshRoot(const std::string& name)
    {
        const std::string path = root() + "/" + name;
        makeHostRoot(path);
        return path;
    }
    vyntest::ProgramRun run(const std::string& at, const std::vector<std::string>& args)
    {
        return vyntest::runVynconf(VYNCONF_PATH, at, "default", args);
    }
    std::vector<vyntest::ProgramRun> runTogether(const std::string& at,
                                                 const std::vector<std::vector<std::string>>& argsOfEach)
    {
        return vyntest::runVynconfTogether(VYNCONF_PATH, at, "default", argsOfEach);
    }
    // The simulator of the root `at`, for the time of one call.
    template <typename F>
    void onSimulator(const std::string& at, F f)
    {
        ::setenv("VYN_HOST_ROOT", at.c_str(), 1);
        {
            std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile("default");
            f(*sim);
        }
        ::setenv("VYN_HOST_ROOT", root().c_str(), 1);
    }
    // Simulated time passes before the next run (a "tick" is 2.5 seconds).
    void pass(const std::string& at, uint64_t ms)
    {
        onSimulator(at, [ms](vyn::hostsim::Simulator& sim) { sim.advanceClock(ms); });
    }
    ControllerState state(const std::string& at)
    {
        ControllerState copy;
        onSimulator(at, [&copy](vyn::hostsim::Simulator& sim) {
            sim.advanceClock(0);
            copy = sim.controller(0);
        });
        return copy;
    }
    // The statuses of the tasks of job `job` on `object` the controller
    // keeps, in the order they started.
    std::vector<uint32_t> taskStatuses(const std::string& at, uint32_t job, uint32_t object)
    {
        std::vector<uint32_t> out;
        for (const auto& [id, t] : state(at).tasks)
            if (t.job == job && t.object == object)
                out.push_back(t.status);
        return out;
    }
    void ok(const std::string& at, const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun r = run(at, args);
        ASSERT_EQ(r.exitCode, 0) << args[0] << "\n" << r.output << r.error;
    }
};

TEST_F(TasksMeetingChangesTest, ADeletedTwoLevelDriveTakesItsLegsRebuildWithIt)
{
    const std::string at = freshRoot("ten");
    ok(at, {"CREATE", "1", "LOGICALDRIVE", "NAME", "ten", "METHOD", "quick", "10240", "10", "0", "4", "0", "5", "0",
            "6", "0", "7", "noprompt"});
    ok(at, {"SETSTATE", "1", "DEVICE", "0", "4", "DDD", "noprompt"});
    pass(at, 2500);
    ASSERT_EQ(valueOf(taskBlock(run(at, {"GETSTATUS", "1"}).output, "Channel,Device", "0,3"), "Current operation"),
              "Rebuild");
    ok(at, {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});

    // Nothing of the leg is left: no task, no drive marked for a rebuild.
    EXPECT_EQ(taskBlock(run(at, {"GETSTATUS", "1"}).output, "Channel,Device", "0,3"), "");
    const ControllerState after = state(at);
    for (const auto& [id, t] : after.tasks)
        EXPECT_TRUE(t.status == kDoneOk || t.status == kDoneWithErrors) << "task " << id << " job " << t.job;
    for (const auto& [number, s] : after.containerSettings)
        EXPECT_EQ(s.rebuildDrive, kNoDrive) << "container " << number;

    // A new drive given the leg's number starts whole.
    ok(at, {"CREATE", "1", "LOGICALDRIVE", "NAME", "again", "METHOD", "quick", "10240", "10", "0", "3", "0", "5", "0",
            "6", "0", "7", "noprompt"});
    const std::string again = logicalDrive(run(at, {"GETCONFIG", "1", "LD"}).output, 1);
    EXPECT_EQ(valueOf(again, "Status of logical device"), "Optimal") << again;
    EXPECT_THAT(again, Not(HasSubstr("Rebuilding")));
    EXPECT_EQ(taskBlock(run(at, {"GETSTATUS", "1"}).output, "Channel,Device", "0,3"), "");
}

// A task that needs its drive, or every member of its container, ends in
// failure when what it needs is lost, and stays failed.
TEST_F(TasksMeetingChangesTest, ATaskThatCannotGoOnEndsInFailure)
{
    struct Case {
        const char* name;
        std::vector<std::string> start;
        const char* failing;  // target of the drive that fails
        uint32_t job;
        uint32_t object;
        const char* label;  // the task's GETSTATUS block
        const char* value;
    };
    const Case cases[] = {
        {"drive clear", {"TASK", "START", "1", "DEVICE", "0", "4", "clear", "noprompt"}, "4", 2, 4,
         "Channel,Device", "0,4"},
        {"drive verify", {"TASK", "START", "1", "DEVICE", "0", "4", "verify", "noprompt"}, "4", 3, 4,
         "Channel,Device", "0,4"},
        {"consistency check", {"TASK", "START", "1", "LOGICALDRIVE", "0", "verify", "noprompt"}, "1", 107, 0,
         "Logical device", "0"},
        {"build", {"CREATE", "1", "LOGICALDRIVE", "METHOD", "build", "1024", "5", "0", "4", "0", "5", "0", "6",
                   "noprompt"}, "5", 107, 1, "Logical device", "1"},
        {"clear of a new drive", {"CREATE", "1", "LOGICALDRIVE", "METHOD", "clear", "1024", "5", "0", "4", "0", "5",
                                  "0", "6", "noprompt"}, "5", 101, 1, "Logical device", "1"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string at = freshRoot("case" + std::to_string(n++));
        ok(at, k.start);
        pass(at, 2500);
        ASSERT_EQ(valueOf(taskBlock(run(at, {"GETSTATUS", "1"}).output, k.label, k.value), "Status"), "In Progress");
        ok(at, {"SETSTATE", "1", "DEVICE", "0", k.failing, "DDD", "noprompt"});
        pass(at, 2500);
        const std::string status = run(at, {"GETSTATUS", "1"}).output;
        const std::string block = taskBlock(status, k.label, k.value);
        EXPECT_TRUE(block.empty() || valueOf(block, "Current operation") == "Rebuild") << status;
        EXPECT_EQ(taskStatuses(at, k.job, k.object), std::vector<uint32_t>{kDoneWithErrors});
        // Never done later either.
        pass(at, 120000);
        EXPECT_EQ(taskStatuses(at, k.job, k.object), std::vector<uint32_t>{kDoneWithErrors});
    }
}

TEST_F(TasksMeetingChangesTest, StoppingTheDriveARebuildWritesIsRefusedAsARebuildsStop)
{
    const std::string at = freshRoot("stop");
    ok(at, {"SETSTATE", "1", "DEVICE", "0", "0", "DDD", "noprompt"});
    const vyntest::ProgramRun stop = run(at, {"TASK", "STOP", "1", "DEVICE", "0", "3"});
    EXPECT_NE(stop.exitCode, 0) << stop.output;
    EXPECT_THAT(stop.output, Not(HasSubstr("There exists no task to stop on this device.")));
    EXPECT_THAT(stop.output + stop.error,
                HasSubstr("Container tasks that are being executed to rebuild redundant"));
    EXPECT_EQ(valueOf(taskBlock(run(at, {"GETSTATUS", "1"}).output, "Channel,Device", "0,3"), "Current operation"),
              "Rebuild");
}

// The hot spare 0,3 cleared while Data loses 0,0: the rebuild never takes a
// drive being zeroed, whichever comes first.
TEST_F(TasksMeetingChangesTest, AClearedSpareIsNeverRebuiltOnto)
{
    const std::vector<std::string> clear{"TASK", "START", "1", "DEVICE", "0", "3", "clear", "noprompt"};
    const std::vector<std::string> fail{"SETSTATE", "1", "DEVICE", "0", "0", "DDD", "noprompt"};
    // Whether the clear of 0,3 ran and Data reads Optimal with a segment on
    // 0,3 once every task had its time: both may not hold.
    const auto clearedAndRebuiltOnto = [&](const std::string& at) {
        pass(at, 120000);
        const std::string data = logicalDrive(run(at, {"GETCONFIG", "1", "LD"}).output, 0);
        const bool optimalOnSpare = valueOf(data, "Status of logical device") == "Optimal" && onSlot(data, 3);
        return !taskStatuses(at, kJobDriveClear, 3).empty() && optimalOnSpare;
    };

    const std::string clearFirst = freshRoot("clear-first");
    const vyntest::ProgramRun cleared = run(clearFirst, clear);
    ASSERT_EQ(cleared.exitCode, 0) << cleared.output;
    EXPECT_THAT(cleared.output, HasSubstr("will be Ready"));
    pass(clearFirst, 2500);
    ok(clearFirst, fail);
    EXPECT_EQ(taskBlock(run(clearFirst, {"GETSTATUS", "1"}).output, "Logical device", "0"), "");
    EXPECT_FALSE(clearedAndRebuiltOnto(clearFirst));
    const std::string data = logicalDrive(run(clearFirst, {"GETCONFIG", "1", "LD"}).output, 0);
    EXPECT_EQ(valueOf(data, "Status of logical device"), "Degraded") << data;
    EXPECT_EQ(valueOf(physicalDevice(run(clearFirst, {"GETCONFIG", "1", "PD"}).output, 3), "State"), "Ready");

    const std::string failFirst = freshRoot("fail-first");
    ok(failFirst, fail);
    EXPECT_NE(run(failFirst, clear).exitCode, 0);
    EXPECT_FALSE(clearedAndRebuiltOnto(failFirst));
    const std::string rebuilt = logicalDrive(run(failFirst, {"GETCONFIG", "1", "LD"}).output, 0);
    EXPECT_EQ(valueOf(rebuilt, "Status of logical device"), "Optimal") << rebuilt;

    // Started together: without the spare's role ended by the clear and the
    // busy drive passed over, 6 rounds in 16 ended Optimal on the cleared
    // drive (the clear first, one after the other, did every time).
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = freshRoot("together" + std::to_string(round));
        runTogether(at, {clear, fail});
        EXPECT_FALSE(clearedAndRebuiltOnto(at));
    }
}

// A clear of a member takes the drive out of its containers: a redundant one
// loses that member (and rebuilds onto the spare), a RAID 0 dies with it.
TEST_F(TasksMeetingChangesTest, AClearedMemberLeavesItsContainers)
{
    const std::string at = freshRoot("member");
    ok(at, {"CREATE", "1", "LOGICALDRIVE", "1024", "0", "0", "4", "0", "5", "noprompt"});
    ASSERT_NE(logicalDrive(run(at, {"GETCONFIG", "1", "LD"}).output, 1), "");
    const vyntest::ProgramRun member = run(at, {"TASK", "START", "1", "DEVICE", "0", "1", "clear", "noprompt"});
    ASSERT_EQ(member.exitCode, 0) << member.output << member.error;
    EXPECT_THAT(member.output, HasSubstr("After this operation, the device state will be Ready."));
    const std::string degraded = logicalDrive(run(at, {"GETCONFIG", "1", "LD"}).output, 0);
    EXPECT_EQ(valueOf(degraded, "Status of logical device"), "Degraded") << degraded;
    EXPECT_FALSE(onSlot(degraded, 1)) << degraded;
    EXPECT_EQ(valueOf(taskBlock(run(at, {"GETSTATUS", "1"}).output, "Channel,Device", "0,3"), "Current operation"),
              "Rebuild");
    const vyntest::ProgramRun raid0 = run(at, {"TASK", "START", "1", "DEVICE", "0", "4", "clear", "noprompt"});
    ASSERT_EQ(raid0.exitCode, 0) << raid0.output << raid0.error;

    pass(at, 120000);
    const std::string config = run(at, {"GETCONFIG", "1", "LD"}).output;
    const std::string data = logicalDrive(config, 0);
    EXPECT_EQ(valueOf(data, "Status of logical device"), "Optimal") << data;
    EXPECT_TRUE(onSlot(data, 3)) << data;
    EXPECT_FALSE(onSlot(data, 1)) << data;
    EXPECT_EQ(logicalDrive(config, 1), "") << config;
    const std::string drives = run(at, {"GETCONFIG", "1", "PD"}).output;
    EXPECT_EQ(valueOf(physicalDevice(drives, 1), "State"), "Ready") << drives;
    EXPECT_EQ(valueOf(physicalDevice(drives, 4), "State"), "Ready") << drives;

    // A rebuild that reads the member cleared cannot end well.
    const std::string reading = freshRoot("reading");
    ok(reading, {"SETSTATE", "1", "DEVICE", "0", "0", "DDD", "noprompt"});
    ok(reading, {"TASK", "START", "1", "DEVICE", "0", "1", "clear", "noprompt"});
    EXPECT_EQ(taskStatuses(reading, kJobRaid5Rebuild, 0), std::vector<uint32_t>{kDoneWithErrors});
    pass(reading, 120000);
    const std::string lost = logicalDrive(run(reading, {"GETCONFIG", "1", "LD"}).output, 0);
    EXPECT_EQ(valueOf(lost, "Status of logical device"), "Failed") << lost;
}

// The member extents of the controller's logical devices, by drive: no two
// share a block.
bool noBlockShared(const ControllerState& c)
{
    const vyn::hostsim::ConfigView v = vyn::hostsim::configurationOf(c);
    std::map<uint32_t, std::vector<std::pair<uint64_t, uint64_t>>> held;
    for (const vyn::hostsim::LogDevView& l : v.logDevs)
        for (const vyn::hostsim::LogDevView::Member& m : l.members)
            if (m.phy != kNoDrive && m.blocks != 0)
                held[m.phy].push_back({m.start, m.start + m.blocks});
    for (auto& [drive, extents] : held) {
        std::sort(extents.begin(), extents.end());
        for (size_t i = 1; i < extents.size(); ++i)
            if (extents[i].first < extents[i - 1].second)
                return false;
    }
    return true;
}

// A member cleared with no hot spare to take its place leaves its slot in
// the container, shown missing (the container degraded, or failed beyond
// what its level tolerates), and the drive Ready with all its space free.
// A spare given to the slot later rebuilds into it; a deletion frees it.
TEST_F(TasksMeetingChangesTest, AClearedMemberWithNoSpareLeavesItsSlotMissing)
{
    using Args = std::vector<std::string>;
    const Args noSpare{"SETSTATE", "1", "DEVICE", "0", "3", "RDY", "noprompt"};
    const Args spare{"SETSTATE", "1", "DEVICE", "0", "3", "HSP", "noprompt"};
    struct Case {
        const char* name;
        std::vector<Args> before;
        std::vector<const char*> cleared;  // targets, in order
        unsigned drive;                    // the logical drive that loses them
        const char* state;
        std::vector<const char*> missing;  // its segment lines shown "Missing"
        Args then;                         // a spare for the slot, or the deletion
        const char* end;                   // its state after, "" when deleted
    };
    const Args ten{"CREATE", "1", "LOGICALDRIVE", "NAME", "ten", "METHOD", "quick", "10240", "10", "0", "4", "0", "5",
                   "0", "6", "0", "7", "noprompt"};
    const Case cases[] = {
        {"no spare", {noSpare}, {"1"}, 0, "Degraded", {"Segment 1"}, spare, "Optimal"},
        {"failover off, then on", {{"FAILOVER", "1", "off"}}, {"1"}, 0, "Degraded", {"Segment 1"},
         {"FAILOVER", "1", "on"}, "Optimal"},
        {"beyond what RAID 5 tolerates", {{"FAILOVER", "1", "off"}}, {"1", "2"}, 0, "Failed",
         {"Segment 1", "Segment 2"}, {"DELETE", "1", "LOGICALDRIVE", "0", "noprompt"}, ""},
        {"a leg of a RAID 10", {ten, noSpare}, {"5"}, 1, "Degraded", {"Group 0, Segment 1"}, spare, "Optimal"},
        // The hot spare 0,3 is too small for a member of 300 GB drives.
        {"no spare that fits", {{"CREATE", "1", "LOGICALDRIVE", "MAX", "1", "0", "4", "0", "5", "noprompt"}}, {"4"},
         1, "Degraded", {"Segment 0"}, {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"}, ""},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string at = freshRoot("slot" + std::to_string(n++));
        for (const Args& args : k.before)
            ok(at, args);
        for (const char* target : k.cleared)
            ok(at, {"TASK", "START", "1", "DEVICE", "0", target, "clear", "noprompt"});
        // At once, and after the clears ended.
        for (uint64_t ms : {uint64_t{0}, uint64_t{120000}}) {
            pass(at, ms);
            const std::string lost = logicalDrive(run(at, {"GETCONFIG", "1", "LD"}).output, k.drive);
            EXPECT_EQ(valueOf(lost, "Status of logical device"), k.state) << lost;
            for (const char* segment : k.missing)
                EXPECT_EQ(valueOf(lost, segment), "Missing") << lost;
            const std::string drives = run(at, {"GETCONFIG", "1", "PD"}).output;
            for (const char* target : k.cleared)
                EXPECT_EQ(valueOf(physicalDevice(drives, std::stoul(target)), "State"), "Ready") << drives;
        }
        // The whole of the drive takes a new logical drive.
        const std::string first = k.cleared.front();
        ok(at, {"CREATE", "1", "LOGICALDRIVE", "NAME", "anew", "MAX", "volume", "0", first, "noprompt"});
        const ControllerState created = state(at);
        EXPECT_TRUE(noBlockShared(created));
        const vyn::hostsim::ConfigView v = vyn::hostsim::configurationOf(created);
        std::vector<uint64_t> startsOnIt;
        for (const vyn::hostsim::LogDevView& l : v.logDevs)
            for (const vyn::hostsim::LogDevView::Member& m : l.members)
                if (m.phy == std::stoul(first))
                    startsOnIt.push_back(m.start);
        EXPECT_EQ(startsOnIt, std::vector<uint64_t>{128});

        ok(at, k.then);
        pass(at, 120000);
        const std::string config = run(at, {"GETCONFIG", "1", "LD"}).output;
        const std::string after = logicalDrive(config, k.drive);
        if (*k.end == '\0') {
            EXPECT_EQ(after, "") << config;
        } else {
            EXPECT_EQ(valueOf(after, "Status of logical device"), k.end) << after;
            EXPECT_TRUE(onSlot(after, 3)) << after;
        }
        // Nothing is left of the slots once a spare took them or their
        // logical drive went: no drive that is not there.
        for (const vyn::hostsim::DriveView& d : vyn::hostsim::configurationOf(state(at)).drives)
            EXPECT_FALSE(d.missing) << d.bus << ":" << d.target << ":" << d.lun;
    }
}

// A creation and a clear of one of its drives started together never leave
// a logical drive on the drive whose clear ran.
TEST_F(TasksMeetingChangesTest, ACreationNeverStandsOnADriveBeingCleared)
{
    const std::vector<std::string> clear{"TASK", "START", "1", "DEVICE", "0", "4", "clear", "noprompt"};
    const std::vector<std::string> create{"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"};
    const std::string after = freshRoot("after");
    ok(after, clear);
    const vyntest::ProgramRun refused = run(after, create);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.output + refused.error, HasSubstr("A selected device is not available for use."));

    // Without the busy drive refused, 6 rounds in 12 left a logical drive on
    // the cleared drive; without the cleared member taken out, 3 in 6.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = freshRoot("together" + std::to_string(round));
        const std::vector<vyntest::ProgramRun> runs = runTogether(at, {clear, create});
        const std::string config = run(at, {"GETCONFIG", "1", "LD"}).output;
        if (runs[0].exitCode == 0) {
            EXPECT_FALSE(onSlot(logicalDrive(config, 1), 4)) << config << runs[1].output;
        }
    }
}

}  // namespace
