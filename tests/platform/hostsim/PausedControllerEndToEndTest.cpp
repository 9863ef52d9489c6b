// A pause ends as the firmware ends it, and with the process that asked it:
// a RESCAN killed at any state rename, or whose state writes fail, leaves a
// controller the next command reads, RESCAN and RESET included; a live
// process's pause within its time is kept, and the next process is refused
// as before.
#include "Command/Vyn/common/fa_open.h"
#include "DescribedRootTest.h"
#include "platform/hostsim/Faults.h"
#include "platform/hostsim/Provision.h"
#include "platform/hostsim/Simulator.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

constexpr char kDefault[] = "base = default\n";
constexpr char kPausedAnswer[] = "The controller cannot be opened while it is paused.";
const Words kRescan = {"RESCAN", "1"};
const Words kReset = {"RESET", "1"};
const Words kGetconfig = {"GETCONFIG", "1", "AL"};

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class PausedControllerEndToEndTest : public vyntest::DescribedRootTest {
protected:
    void SetUp() override
    {
        vyntest::DescribedRootTest::SetUp();
        // The library's waits for a paused controller (the open's retries,
        // the resume's polls) take no real time.
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    }
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        vyntest::DescribedRootTest::TearDown();
    }

    // A root on which the controller was read once, so that a RESCAN's
    // renames are its own: made once, then copied whole for each case.
    void start(const std::string& name)
    {
        if (template_.empty()) {
            describe("template", kDefault);
            succeed(kGetconfig);
            template_ = where_;
        }
        where_ = root() + "/" + name;
        std::filesystem::copy(template_, where_, std::filesystem::copy_options::recursive);
        simulator_ = where_ + "/d.conf";
    }

    // RESCAN in a process of its own. With `killAt` given, killed at its
    // killAt-th rename of the state file (before the rename, its content
    // still under the temporary name, when `beforeRename`): true when it was
    // so killed. With `renames` given, it runs whole and counts them. With
    // neither, its state writes from the skip+1-th on fail with no space,
    // `times` of them (0: every one).
    bool rescanInChild(unsigned killAt, bool beforeRename, unsigned* renames = nullptr, unsigned skip = 0,
                       unsigned times = 0)
    {
        const std::string counted = where_ + "/child.renames";
        std::remove(counted.c_str());
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            unsigned seen = 0;
            const auto step = [&seen, killAt, renames, counted](const std::string& path) {
                if (!endsWith(path, "/adapter0.state"))
                    return;
                ++seen;
                if (renames != nullptr) {
                    if (FILE* f = std::fopen(counted.c_str(), "a")) {
                        std::fputs("r\n", f);
                        std::fclose(f);
                    }
                } else if (seen == killAt) {
                    ::raise(SIGKILL);
                }
            };
            if (killAt != 0 || renames != nullptr) {
                if (beforeRename)
                    vyn::hostsim::setReplacingHook(step);
                else
                    vyn::hostsim::setReplacedHook(step);
            } else if (!onRoot->sim->addFault(vyn::hostsim::Fault{"save /var/lib/hostsim/adapter0.state",
                                                                   "errno = " + std::to_string(ENOSPC), skip,
                                                                   times})) {
                ::_exit(99);
            }
            runVynconfAndExit(kRescan, where_ + "/child.out");
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (renames != nullptr) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            *renames = static_cast<unsigned>(vyntest::occurrences(
                vyntest::fileExists(counted) ? vyntest::readFile(counted) : std::string(), "r\n"));
        }
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    bool leftPaused() const { return stateFile().find("\npaused = 1\n") != std::string::npos; }

    // The next process's `words` on the root, then a GETCONFIG: both read
    // the controller.
    void nextCommandsRead(const Words& words)
    {
        const vyntest::ProgramRun first = run(words);
        EXPECT_EQ(first.exitCode, 0) << first.output;
        EXPECT_NE(first.output.find(vyntest::kDone), std::string::npos) << first.output;
        EXPECT_EQ(first.output.find(kPausedAnswer), std::string::npos) << first.output;
        const vyntest::ProgramRun config = run(kGetconfig);
        EXPECT_EQ(config.exitCode, 0) << config.output;
        EXPECT_NE(config.output.find("Controller Status"), std::string::npos) << config.output;
        EXPECT_EQ(config.output.find("Inaccessible"), std::string::npos) << config.output;
        EXPECT_FALSE(leftPaused());
    }

    unsigned rescanRenames()
    {
        start("counted");
        unsigned renames = 0;
        rescanInChild(0, false, &renames);
        EXPECT_GT(renames, 1u) << "a RESCAN pauses and resumes, a rename each";
        return renames;
    }

    std::string template_;
};

// RESCAN killed before and after each rename of the state file: whatever
// the next process runs first, GETCONFIG, RESCAN or RESET, it reads the
// controller, and the GETCONFIG after it too. The kill right after the
// pause's rename leaves the state file paused, a pause of a process that
// is gone.
TEST_F(PausedControllerEndToEndTest, ARescanKilledAtEachStateRenameLeavesAControllerTheNextCommandReads)
{
    const unsigned renames = rescanRenames();
    unsigned pausedLeft = 0;
    for (unsigned k = 1; k <= renames; ++k)
        for (const bool beforeRename : {true, false})
            for (const Words& next : {kGetconfig, kRescan, kReset}) {
                const std::string name = "k" + std::to_string(k) + (beforeRename ? "before" : "after") + next[0];
                SCOPED_TRACE(name);
                start(name);
                ASSERT_TRUE(rescanInChild(k, beforeRename)) << "the RESCAN ended before its rename";
                if (leftPaused())
                    ++pausedLeft;
                nextCommandsRead(next);
            }
    EXPECT_GT(pausedLeft, 0u);
}

// RESCAN whose state writes fail with no space, each alone and every one
// from each on: the next process reads the controller.
TEST_F(PausedControllerEndToEndTest, ARescanWhoseStateWritesFailLeavesAControllerTheNextCommandReads)
{
    const unsigned renames = rescanRenames();
    unsigned pausedLeft = 0;
    for (unsigned k = 0; k < renames; ++k)
        for (const unsigned times : {1u, 0u})
            for (const Words& next : {kGetconfig, kRescan, kReset}) {
                const std::string name = "w" + std::to_string(k) + "x" + std::to_string(times) + next[0];
                SCOPED_TRACE(name);
                start(name);
                EXPECT_FALSE(rescanInChild(0, false, nullptr, k, times));
                if (leftPaused())
                    ++pausedLeft;
                nextCommandsRead(next);
            }
    EXPECT_GT(pausedLeft, 0u);
}

// A process pauses the controller, with the library's time-out of a
// pause before a rescan and without one, and stays: the next process is
// refused as a paused controller's open is, and the state file holds no key
// the previous release does not read. Once the process is gone, the next
// process reads the controller.
TEST_F(PausedControllerEndToEndTest, ALiveProcesssPauseIsKeptAndEndsWithItsProcess)
{
    const struct {
        const char* what;
        int seconds;
    } pauses[] = {{"150 seconds", 150}, {"without a time-out", -1}};
    for (const auto& pause : pauses) {
        SCOPED_TRACE(pause.what);
        start(std::string("live ") + pause.what);
        int told[2];
        int hold[2];
        ASSERT_EQ(::pipe(told), 0);
        ASSERT_EQ(::pipe(hold), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(told[0]);
            ::close(hold[1]);
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            void* handle = nullptr;
            int word = 0;
            char answer = FsaOpenAdapter2A("ulb0", nullptr, FSA_LIBRARY_BUILD, FSA_ACC_READ_WRITE, 1, nullptr, nullptr,
                                           &handle, &word) == FSA_STS_SUCCESS &&
                                  FsaPauseResumeIo(handle, pause.seconds, 0) == FSA_STS_SUCCESS
                              ? 'p'
                              : 'f';
            if (::write(told[1], &answer, 1) != 1)
                ::_exit(1);
            // Held until the test lets go; ended without a resume.
            char none;
            while (::read(hold[0], &none, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(hold[0]);
        char answer = 0;
        ASSERT_EQ(::read(told[0], &answer, 1), 1);
        ::close(told[0]);
        EXPECT_EQ(answer, 'p');

        EXPECT_TRUE(leftPaused());
        std::istringstream lines(stateFile());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("paus") != std::string::npos) {
                EXPECT_TRUE(line.rfind("paused = ", 0) == 0 || line.rfind("pause_release_ms = ", 0) == 0 ||
                            line.rfind("pause_release_at_ms = ", 0) == 0)
                    << line;
            }
        }
        for (const Words& words : {kGetconfig, kRescan, kReset}) {
            const vyntest::ProgramRun refused = run(words);
            EXPECT_EQ(refused.exitCode, 1) << refused.output;
            EXPECT_NE(refused.output.find(kPausedAnswer), std::string::npos) << refused.output;
        }
        EXPECT_TRUE(leftPaused());

        ::close(hold[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        nextCommandsRead(kRescan);
    }
}

}  // namespace
