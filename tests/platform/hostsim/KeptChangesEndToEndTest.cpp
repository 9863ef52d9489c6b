// A creation whose state write fails at one step, at each write in turn:
// once with that write alone refused, once with every write from it on
// refused (a full disk). Whatever it answers, the next vynconf process on
// the root sees it: "Command failed." leaves the logical devices as they
// were, a drive that stands is announced by number, and no answer says that
// a drive that stays there does not exist.
#include "DescribedRootTest.h"
#include "platform/hostsim/Faults.h"
#include "platform/hostsim/Provision.h"
#include "platform/hostsim/SimHostIo.h"
#include "support/HeldSimulatorLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;
// Each logical device GETCONFIG shows, by number: its name and RAID level.
using Drives = std::map<unsigned, std::string>;

constexpr char kDriverFailure[] = "The driver could not execute the requested IOCTL";
constexpr char kFailed[] = "Command failed.";
constexpr char kWithErrors[] = "Command completed with errors.";

Drives drivesOf(const std::string& config)
{
    Drives drives;
    const std::regex head("Logical device number ([0-9]+)\n");
    for (std::sregex_iterator it(config.begin(), config.end(), head), end; it != end; ++it) {
        const unsigned number = static_cast<unsigned>(std::stoul((*it)[1]));
        const std::string text = vyntest::logicalDriveText(config, number);
        std::smatch name;
        std::smatch level;
        std::regex_search(text, name, std::regex("Logical device name +: ?([^\n]*)"));
        std::regex_search(text, level, std::regex("RAID level +: ([^\n]*)"));
        drives[number] = (name.empty() ? std::string() : name[1].str()) + " / " +
                         (level.empty() ? std::string() : level[1].str());
    }
    return drives;
}

std::string shown(const Drives& drives)
{
    std::string text;
    for (const auto& d : drives)
        text += std::to_string(d.first) + ": " + d.second + "\n";
    return text;
}

struct Creation {
    const char* name;
    const char* description;
    std::vector<Words> before;  // the logical devices it starts from
    Words command;
};

void PrintTo(const Creation& c, std::ostream* out) { *out << c.name; }

class KeptChangesEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // Runs `words` in a process of its own whose state writes from the
    // `skip`+1-th on fail with no space, `times` of them (0: every one); or,
    // with `count` given, none, and counts them there.
    vyntest::ProgramRun runChild(const Words& words, unsigned skip, unsigned times, unsigned* count = nullptr)
    {
        const std::string writes = where_ + "/child.writes";
        std::remove(writes.c_str());
        const vyntest::ProgramRun r = runVynconfInChild(words, [&](ChildOnRoot& onRoot) {
            if (count != nullptr) {
                countStateWritesInto(writes);
            } else if (!onRoot.sim->addFault(vyn::hostsim::Fault{"save /var/lib/hostsim/adapter0.state",
                                                                  "errno = " + std::to_string(ENOSPC), skip,
                                                                  times})) {
                ::_exit(99);
            }
        });
        if (count != nullptr)
            *count = stateWritesCountedIn(writes);
        return r;
    }
    // Runs `words` in a process of its own that takes the simulator's lock
    // on a file description of its own, as another process would, once the
    // controller answered its container command `ct`: every later call of
    // the command that needs the lock waits its bound and fails.
    vyntest::ProgramRun runHeldAfter(const Words& words, uint32_t ct)
    {
        return runInChild([&](const std::string& printed) {
            // No sleep of the command takes real time, and the wait for the
            // lock is held to its floor.
            ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            static vyntest::HeldSimulatorLock held;
            const std::string root = where_;
            onRoot->sim->io().setFibAnsweredHook([ct, root](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (m.ct == ct && !held.take(root))
                    ::_exit(98);
            });
            runVynconfAndExit(words, printed);
        });
    }
    // A fresh root as `c` starts: made once, then copied whole.
    void start(const Creation& c, const std::string& name)
    {
        if (template_.empty()) {
            describe("template", c.description);
            for (const Words& words : c.before)
                succeed(words);
            template_ = where_;
        }
        where_ = root() + "/" + name;
        std::filesystem::copy(template_, where_, std::filesystem::copy_options::recursive);
        simulator_ = where_ + "/d.conf";
    }
    Drives drivesNow()
    {
        const vyntest::ProgramRun r = run({"GETCONFIG", "1", "LD"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return drivesOf(r.output);
    }

    std::string template_;
};

class EachStateWriteOfACreation : public KeptChangesEndToEndTest, public ::testing::WithParamInterface<Creation> {
};

const Words kMirrorOf4And5 = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"};
const Words kMirrorOf6And7 = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"};

// Each state write of the creation refused in turn, alone and with every
// later one: the answer and the next process's view agree. A drive that
// stands is announced by its number, with the name the view shows (or the
// name it could not be given), and the failure after it; the command then
// ends with errors, exit 1, never "Command failed.". "Command failed."
// leaves the logical devices as they were. No answer says a drive does not
// exist, and a run that succeeded shows its drive.
TEST_P(EachStateWriteOfACreation, IsAnsweredAsTheNextProcessSeesIt)
{
    const Creation& c = GetParam();
    start(c, "counted");
    unsigned writes = 0;
    const Drives before = drivesNow();
    const vyntest::ProgramRun whole = runChild(c.command, 0, 0, &writes);
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    ASSERT_GT(writes, 0u);
    const Drives made = drivesNow();
    unsigned announced = 0;
    for (unsigned full : {0u, 1u})
        for (unsigned k = 0; k < writes; ++k) {
            SCOPED_TRACE("write " + std::to_string(k + 1) + " of " + std::to_string(writes) +
                         (full != 0 ? ", every later one too" : ", that one alone"));
            start(c, "w" + std::to_string(full) + "_" + std::to_string(k));
            const vyntest::ProgramRun r = runChild(c.command, k, full != 0 ? 0 : 1);
            const Drives after = drivesNow();
            const std::string said = r.output + "---- after\n" + shown(after);
            EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << said;
            const std::regex madeLine("Logical device ([0-9]+) (\\(([^)]*)\\) )?was created(, but the name (.*) could "
                                      "not be given to it| without the name (.*), and [^\n]*|, but [^\n]*):\n");
            std::smatch line;
            if (r.output.find(kFailed) != std::string::npos) {
                EXPECT_EQ(r.exitCode, 1) << said;
                EXPECT_EQ(after, before) << said;
            } else if (std::regex_search(r.output, line, madeLine)) {
                ++announced;
                EXPECT_EQ(r.exitCode, 1) << said;
                EXPECT_NE(r.output.find(kWithErrors), std::string::npos) << said;
                const unsigned number = static_cast<unsigned>(std::stoul(line[1]));
                // The drives a whole run leaves, under the same numbers.
                ASSERT_EQ(after.count(number), 1u) << said;
                EXPECT_EQ(made.count(number), 1u) << said;
                EXPECT_EQ(after.size(), made.size()) << said;
                // Announced by the name it holds; one it could not be given
                // it does not hold.
                if (line[3].matched)
                    EXPECT_EQ(after.at(number).rfind(line[3].str() + " / ", 0), 0u) << said;
                else
                    EXPECT_EQ(after.at(number).rfind(" / ", 0), 0u) << said;
                EXPECT_TRUE(line[3].matched || line[5].matched || line[6].matched) << said;
                EXPECT_NE(r.output.find("Creating logical device: "), std::string::npos) << said;
            } else {
                EXPECT_EQ(r.exitCode, 0) << said;
                EXPECT_NE(r.output.find(vyntest::kDone), std::string::npos) << said;
                EXPECT_EQ(after, made) << said;
            }
        }
    // Only a creation of several steps has a write after its drive stands.
    if (writes > 1) {
        EXPECT_GT(announced, 0u);
    }
}

constexpr char kDefault[] = "base = default\n";

INSTANTIATE_TEST_SUITE_P(
    , EachStateWriteOfACreation,
    ::testing::Values(
        Creation{"AnRvolume", kDefault, {kMirrorOf4And5, kMirrorOf6And7},
                 {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"}},
        Creation{"ANamedRvolume", kDefault, {kMirrorOf4And5, kMirrorOf6And7},
                 {"CREATE", "1", "LOGICALDRIVE", "NAME", "Joined", "RVOLUME", "1", "2", "noprompt"}},
        Creation{"ALogicalDrive", kDefault, {kMirrorOf6And7},
                 {"CREATE", "1", "LOGICALDRIVE", "NAME", "Web", "1024", "5", "0", "4", "0", "5", "0", "6",
                  "noprompt"}}),
    [](const ::testing::TestParamInfo<Creation>& info) { return std::string(info.param.name); });

// An RVOLUME whose third state write fails for want of space, and every
// write after it: the controller could not keep the volume, and the
// command says so with the driver's failure, never that a mirror it was
// given does not exist; the next process finds both mirrors as they were.
TEST_F(KeptChangesEndToEndTest, AnRvolumeWhoseThirdStateWriteFindsNoSpaceAnswersTheDriversFailure)
{
    describe("third", kDefault);
    succeed(kMirrorOf4And5);
    succeed(kMirrorOf6And7);
    const Drives before = drivesNow();
    const vyntest::ProgramRun r = runChild({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"}, 2, 0);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kDriverFailure), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kFailed), std::string::npos) << r.output;
    EXPECT_EQ(drivesNow(), before);
}

// Another process takes the simulator's lock once the controller made the
// drive, and keeps it past the bound of every later call of the creation:
// its name, its host disk, its reads fail with the driver's failure. The
// drive stands, so the command announces it by number, with what could not
// be done, and ends with errors; the next process shows it.
TEST_F(KeptChangesEndToEndTest, ACreationWhoseLaterCallsMeetTheLockHeldAnnouncesTheDriveItMade)
{
    constexpr uint32_t kCreateLogicalDrive = 237;
    constexpr uint32_t kCreateVolumeSet = 171;
    const struct {
        const char* what;
        Creation creation;
        uint32_t ct;
    } cases[] = {
        {"a logical drive", {"", kDefault, {}, {"CREATE", "1", "LOGICALDRIVE", "NAME", "Web", "1024", "1", "0", "4",
                                                 "0", "5", "noprompt"}},
         kCreateLogicalDrive},
        {"an RVOLUME", {"", kDefault, {kMirrorOf4And5, kMirrorOf6And7},
                        {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"}},
         kCreateVolumeSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        template_.clear();
        start(c.creation, std::string("held ") + c.what);
        const vyntest::ProgramRun r = runHeldAfter(c.creation.command, c.ct);
        const Drives after = drivesNow();
        const std::string said = r.output + "---- after\n" + shown(after);
        EXPECT_EQ(r.exitCode, 1) << said;
        std::smatch line;
        ASSERT_TRUE(std::regex_search(r.output, line, std::regex("Logical device ([0-9]+) [^\n]*was created[ ,]")))
            << said;
        EXPECT_EQ(after.count(static_cast<unsigned>(std::stoul(line[1]))), 1u) << said;
        EXPECT_NE(r.output.find(kDriverFailure), std::string::npos) << said;
        EXPECT_NE(r.output.find(kWithErrors), std::string::npos) << said;
        EXPECT_EQ(r.output.find(kFailed), std::string::npos) << said;
        EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << said;
    }
}

}  // namespace
