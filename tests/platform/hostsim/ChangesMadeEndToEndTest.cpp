// A change whose request, a later request or a read after it failed answers
// by what the next vynconf process finds: "Command failed." only where
// nothing changed, success only where everything did, and otherwise
// "Command completed with errors." naming what was done. No answer of a
// change that meets the simulator's lock held says that a drive that stands
// was not found, and no support archive that lacks a file succeeds.
#include "DescribedRootTest.h"
#include "platform/hostsim/Faults.h"
#include "platform/hostsim/Provision.h"
#include "platform/hostsim/SimHostIo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

constexpr char kFailed[] = "Command failed.";
constexpr char kWithErrors[] = "Command completed with errors.";
constexpr char kNotFound[] = "not found";

// A mirror beside the default RAID 5 and its global spare (0:3).
const char kMirrorRoot[] = "base = default\n[adapter0]\nbus1 = sas 8\ndrive8 = 1:0 sas 146G\n"
                           "drive9 = 1:1 sas 146G\nld1 = raid1 1:0,1:1 name=Mirror\n";

std::set<unsigned> logicalDevicesOf(const std::string& config)
{
    std::set<unsigned> numbers;
    const std::regex head("Logical device number ([0-9]+)\n");
    for (std::sregex_iterator it(config.begin(), config.end(), head), end; it != end; ++it)
        numbers.insert(static_cast<unsigned>(std::stoul((*it)[1])));
    return numbers;
}

class ChangesMadeEndToEndTest : public vyntest::DescribedRootTest {
protected:
    void SetUp() override
    {
        DescribedRootTest::SetUp();
        // No sleep of a command takes real time, and a wait for the lock is
        // held to its floor.
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    }
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        ::unsetenv("VYN_HOST_ROOT");
        DescribedRootTest::TearDown();
    }

    // Runs `words` in a process of its own on the root, after `arm` armed
    // the simulator there (false ends it unrun); what it printed.
    vyntest::ProgramRun runChild(const Words& words, const std::function<bool(vyn::hostsim::Simulator&)>& arm)
    {
        return runVynconfInChild(words, [&arm](ChildOnRoot& onRoot) {
            if (!arm(*onRoot.sim))
                ::_exit(99);
        });
    }
    // The state writes of the controller's state file `words` makes on the
    // root, counted in a process of its own.
    unsigned stateWritesOf(const Words& words)
    {
        const std::string writes = where_ + "/child.writes";
        std::remove(writes.c_str());
        const vyntest::ProgramRun r = runChild(words, [writes](vyn::hostsim::Simulator&) {
            countStateWritesInto(writes);
            return true;
        });
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return stateWritesCountedIn(writes);
    }
    // A fresh root under `name` as `description` and `before` leave it:
    // made once, then copied whole.
    void start(const std::string& name, const std::string& description, const std::vector<Words>& before = {})
    {
        if (template_.empty() || templateOf_ != description) {
            describe("template" + std::to_string(templates_++), description);
            for (const Words& words : before)
                succeed(words);
            template_ = where_;
            templateOf_ = description;
        }
        where_ = root() + "/" + name;
        std::filesystem::copy(template_, where_, std::filesystem::copy_options::recursive);
        simulator_ = where_ + "/d.conf";
    }
    // Runs `words` in this process, the simulator's lock taken by another
    // file description at the `at`-th FIB (from 0) and held to the end.
    vyntest::ProgramRun runTakenAt(const Words& words, unsigned at, unsigned* fibs = nullptr)
    {
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        unsigned seen = 0;
        int taken = -1;
        const std::string lock = where_ + "/var/lib/hostsim/lock";
        const vyntest::ProgramRun r = runHere(words, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment&) {
                if (fibs == nullptr && seen == at) {
                    taken = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
                    if (taken >= 0 && ::flock(taken, LOCK_EX | LOCK_NB) != 0) {
                        ::close(taken);
                        taken = -1;
                    }
                }
                ++seen;
            });
        });
        if (fibs != nullptr)
            *fibs = seen;
        else
            EXPECT_GE(taken, 0) << "at FIB " << at;
        if (taken >= 0)
            ::close(taken);
        return r;
    }
    std::string config(const char* mode)
    {
        const vyntest::ProgramRun r = run({"GETCONFIG", "1", mode});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    bool scrubOn() { return config("AD").find("Background consistency check             : Enabled") != std::string::npos; }

    std::string template_;
    std::string templateOf_;
    int templates_ = 0;
};

// The answer of a background-check switch by the setting the next process
// reads: failed with the setting as before, succeeded or done with errors
// (naming the switch) with it switched.
void expectScrubAnswer(const vyntest::ProgramRun& r, bool before, bool after, const std::string& said)
{
    if (r.output.find(kFailed) != std::string::npos) {
        EXPECT_EQ(r.exitCode, 1) << said;
        EXPECT_EQ(after, before) << said;
        return;
    }
    EXPECT_TRUE(after) << said;
    if (r.exitCode != 0) {
        EXPECT_EQ(r.exitCode, 1) << said;
        EXPECT_NE(r.output.find("Background consistency check was turned on, but "), std::string::npos) << said;
        EXPECT_NE(r.output.find(kWithErrors), std::string::npos) << said;
    }
}

// DATASCRUB 1 on whose last request (the check's pace) the driver fails,
// and whose state writes fail one at a time, each in turn: never "Command
// failed." beside the check switched on.
TEST_F(ChangesMadeEndToEndTest, ABackgroundCheckSwitchedOnIsNeverReportedFailed)
{
    const Words on = {"DATASCRUB", "1", "on"};
    start("last", std::string(kMirrorRoot) + "[adapter0.fault0]\non = ct 205\nerrno = 5\n");
    const vyntest::ProgramRun last = run(on);
    const bool switched = scrubOn();
    expectScrubAnswer(last, false, switched, last.output);
    EXPECT_TRUE(switched);
    EXPECT_EQ(last.exitCode, 1) << last.output;

    start("counted", kMirrorRoot);
    const unsigned writes = stateWritesOf(on);
    ASSERT_GT(writes, 1u);
    ASSERT_TRUE(scrubOn());
    for (unsigned k = 0; k < writes; ++k) {
        SCOPED_TRACE("state write " + std::to_string(k + 1) + " of " + std::to_string(writes));
        start("write" + std::to_string(k), kMirrorRoot);
        const vyntest::ProgramRun r = runChild(on, [k](vyn::hostsim::Simulator& sim) {
            return sim.addFault(vyn::hostsim::Fault{"save /var/lib/hostsim/adapter0.state",
                                                    "errno = " + std::to_string(ENOSPC), k, 1});
        });
        const bool after = scrubOn();
        expectScrubAnswer(r, false, after, r.output + "---- after: " + (after ? "on" : "off"));
    }
}

// SETCONFIG 1 DEFAULT beside a mirror, a RAID 5 and a global spare: its
// answer by what the next process finds. Success: no logical device and
// no spare left. "Command failed.": every logical device and the spare as
// before. Otherwise "Command completed with errors.", each deletion named
// gone, each one not named still there, and the spare ready only where
// named so.
void expectResetAnswer(const vyntest::ProgramRun& r, const std::set<unsigned>& before, const std::set<unsigned>& after,
                       bool spareAfter, const std::string& said)
{
    EXPECT_EQ(r.output.find(kNotFound), std::string::npos) << said;
    if (r.exitCode == 0) {
        EXPECT_TRUE(after.empty()) << said;
        EXPECT_FALSE(spareAfter) << said;
        return;
    }
    EXPECT_EQ(r.exitCode, 1) << said;
    if (r.output.find(kFailed) != std::string::npos) {
        EXPECT_EQ(after, before) << said;
        EXPECT_TRUE(spareAfter) << said;
        return;
    }
    ASSERT_NE(r.output.find(kWithErrors), std::string::npos) << said;
    std::set<unsigned> left = before;
    const std::regex deleted("Logical device ([0-9]+) was deleted\\.\n");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), deleted), end; it != end; ++it)
        left.erase(static_cast<unsigned>(std::stoul((*it)[1])));
    EXPECT_EQ(after, left) << said;
    EXPECT_EQ(spareAfter, r.output.find("Device 0,3 was reset to the ready state.") == std::string::npos) << said;
}

TEST_F(ChangesMadeEndToEndTest, TheDefaultConfigurationNamesWhatItDidWhereItCouldNotFinish)
{
    const Words reset = {"SETCONFIG", "1", "DEFAULT", "noprompt"};
    const auto judge = [&](const vyntest::ProgramRun& r, const std::set<unsigned>& before) {
        ::unsetenv("VYN_HOST_ROOT");
        const std::set<unsigned> after = logicalDevicesOf(config("LD"));
        const bool spare = config("PD").find(": Hot Spare\n") != std::string::npos;
        expectResetAnswer(r, before, after, spare,
                          r.output + "---- after: " + std::to_string(after.size()) + " logical devices, spare " +
                              (spare ? "kept" : "gone"));
    };
    // The last request (the spare's), and the second deletion, failed by
    // the driver.
    for (const char* fault : {"on = ct 42\nerrno = 5\n", "on = ct 17\nerrno = 5\nskip = 1\n"}) {
        SCOPED_TRACE(fault);
        start(std::string("fault") + std::to_string(templates_), std::string(kMirrorRoot) + "[adapter0.fault0]\n" + fault);
        const std::set<unsigned> before = logicalDevicesOf(config("LD"));
        ASSERT_EQ(before.size(), 2u);
        const vyntest::ProgramRun r = run(reset);
        judge(r, before);
        EXPECT_NE(r.output.find("Logical device " + std::to_string(*before.begin()) + " was deleted.\n"),
                  std::string::npos)
            << r.output;
    }
    // The simulator's lock taken by another process at FIBs spread over the
    // command, the reads after the deletions among them, and held past the
    // bound.
    start("counted", kMirrorRoot);
    const std::set<unsigned> before = logicalDevicesOf(config("LD"));
    unsigned fibs = 0;
    const vyntest::ProgramRun whole = runTakenAt(reset, 0, &fibs);
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    ASSERT_GT(fibs, 40u);
    for (unsigned i = 1; i <= 8; ++i) {
        const unsigned at = fibs * i / 9;
        SCOPED_TRACE("lock taken at FIB " + std::to_string(at) + " of " + std::to_string(fibs));
        start("taken" + std::to_string(at), kMirrorRoot);
        judge(runTakenAt(reset, at), before);
    }
}

// SETNAME whose own requests meet the simulator's lock held, from the model
// of the configuration its write handle reads on: never "not found" of the
// drive, "Command failed." only with the name as before, and "Command
// completed with errors." only with the new name.
TEST_F(ChangesMadeEndToEndTest, ARenameBesideAHeldLockAnswersTheDriversFailure)
{
    const Words rename = {"SETNAME", "1", "LOGICALDRIVE", "1", "Renamed"};
    start("counted", kMirrorRoot);
    unsigned fibs = 0;
    ASSERT_EQ(runTakenAt(rename, 0, &fibs).exitCode, 0);
    // The second half of the command is its write handle's open and the
    // rename itself.
    for (unsigned i = 0; i < 6; ++i) {
        const unsigned at = fibs / 2 + (fibs / 2) * i / 6;
        SCOPED_TRACE("lock taken at FIB " + std::to_string(at) + " of " + std::to_string(fibs));
        start("taken" + std::to_string(at), kMirrorRoot);
        const vyntest::ProgramRun r = runTakenAt(rename, at);
        ::unsetenv("VYN_HOST_ROOT");
        const std::string after = vyntest::logicalDriveText(config("LD"), 1);
        EXPECT_EQ(r.output.find(kNotFound), std::string::npos) << r.output;
        // A request after the rename that the driver could not carry ends
        // it with errors: the name stands.
        if (r.exitCode == 0 || r.output.find("Command completed with errors.") != std::string::npos) {
            EXPECT_NE(after.find("Renamed"), std::string::npos) << r.output << after;
        } else {
            EXPECT_NE(r.output.find("Command failed."), std::string::npos) << r.output;
            EXPECT_NE(after.find("Mirror"), std::string::npos) << r.output << after;
        }
    }
}

// SAVESUPPORTARCHIVE whose K-th FIB the driver fails, K spread over the
// reads after the adapter's open, the last one among them: never success
// with a file of the whole archive missing.
TEST_F(ChangesMadeEndToEndTest, ASupportArchiveWithAReadFailedNeverSucceedsWithAFileMissing)
{
    const auto filesOf = [this]() {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(where_ + "/var/log/Support", ec))
            names.insert(entry.path().filename().string());
        return names;
    };
    start("whole", kMirrorRoot);
    std::string traced;
    const vyntest::ProgramRun whole = runTraced({"SAVESUPPORTARCHIVE"}, &traced);
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    const std::set<std::string> files = filesOf();
    ASSERT_GT(files.size(), 5u);
    // The reads after the adapter's open (its revision check): those of the
    // enumeration and the open are the read's own.
    const size_t opened = traced.find("ulb0 0x420ec");
    ASSERT_NE(opened, std::string::npos);
    const unsigned first = static_cast<unsigned>(vyntest::occurrences(traced.substr(0, opened), "ulb0 0x42008 "));
    const unsigned fibs = static_cast<unsigned>(vyntest::occurrences(traced, "ulb0 0x42008 "));
    ASSERT_GT(fibs, first + 20);
    for (unsigned k = first; k < fibs; k += (fibs - first) / 12) {
        if (k + (fibs - first) / 12 >= fibs)
            k = fibs - 1;
        SCOPED_TRACE("FIB " + std::to_string(k) + " of " + std::to_string(fibs));
        start("fib" + std::to_string(k), std::string(kMirrorRoot) +
                                             "[adapter0.fault0]\non = ioctl 0x42008\nerrno = 110\nskip = " +
                                             std::to_string(k) + "\n");
        const vyntest::ProgramRun r = run({"SAVESUPPORTARCHIVE"});
        if (r.exitCode == 0) {
            std::set<std::string> made = filesOf();
            // The command's own logs may hold more lines; none is missing.
            for (const std::string& name : files)
                EXPECT_EQ(made.count(name), 1u) << name << "\n" << r.output;
        } else {
            EXPECT_EQ(r.output.find("Command completed successfully"), std::string::npos) << r.output;
        }
    }
}

// A creation whose disk the host cannot write into its disk table, or
// whose node it cannot register: the drive stands, so the command
// announces it with what could not be done and ends with errors, never
// "Command completed successfully." without its node; the next process
// shows the drive.
TEST_F(ChangesMadeEndToEndTest, ACreationTheHostCouldNotTakeSaysSo)
{
    const Words create = {"CREATE", "1", "LOGICALDRIVE", "NAME", "Web", "1024", "1", "0", "4", "0", "5", "noprompt"};
    for (const char* file : {"/var/lib/hostsim/disks", "/var/lib/hostsim/nodes"}) {
        SCOPED_TRACE(file);
        start(std::string("full") + std::to_string(templates_), "base = default\n");
        const std::set<unsigned> before = logicalDevicesOf(config("LD"));
        const vyntest::ProgramRun r = runChild(create, [file](vyn::hostsim::Simulator& sim) {
            return sim.addFault(vyn::hostsim::Fault{std::string("save ") + file,
                                                    "errno = " + std::to_string(ENOSPC), 0, 0});
        });
        const std::set<unsigned> after = logicalDevicesOf(config("LD"));
        const std::string said = r.output;
        EXPECT_EQ(r.exitCode, 1) << said;
        std::smatch line;
        ASSERT_TRUE(std::regex_search(r.output, line,
                                      std::regex("Logical device ([0-9]+) \\(Web\\) was created, but it could not be "
                                                 "given to the operating system:\n")))
            << said;
        const unsigned made = static_cast<unsigned>(std::stoul(line[1]));
        EXPECT_EQ(before.count(made), 0u) << said;
        EXPECT_EQ(after.count(made), 1u) << said;
        EXPECT_NE(r.output.find(kWithErrors), std::string::npos) << said;
        EXPECT_EQ(r.output.find("Command completed successfully"), std::string::npos) << said;
    }
}

}  // namespace
