// A controller the host has but whose requests the driver could not carry,
// at any request of the command, is never absent, empty or without a task:
// the enumeration's own requests, the open's, the task queries after the
// tree. Every command names a controller found but not read and ends with
// the driver's failure, a task query that failed is never "no such task",
// and an update of every controller flashes each one it read.
#include "DescribedRootTest.h"
#include "support/ImageSetWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

const char kDriversFailure[] = "The driver could not execute the requested IOCTL sssssssssssssssssssssssss, "
                               "nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";

// What no answer on a controller that could not be read may hold.
const char* const kAbsent[] = {"Invalid controller number.", "does not exist", "No controllers have been selected",
                               "Controller Model", "Controllers found: 0", "Command completed successfully"};

// A mirror beside the default RAID 5, its verify running as task 4.
const char kRoot[] = "base = default\n[adapter0]\nbus1 = sas 8\ndrive8 = 1:0 sas 146G\ndrive9 = 1:1 sas 146G\n"
                     "ld1 = raid1 1:0,1:1 name=Mirror\n"
                     "[adapter0.task4]\njob = 105\nobject = 1\ntotal = 100000\nrate = 1\n";

std::string spoken(const Words& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t linesWith(const std::string& trace, const std::string& what)
{
    size_t n = 0;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line))
        n += line.find(what) != std::string::npos ? 1 : 0;
    return n;
}

class UnreadControllerEndToEndTest : public vyntest::DescribedRootTest {
protected:
    void SetUp() override
    {
        DescribedRootTest::SetUp();
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    }
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_TRACE");
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        DescribedRootTest::TearDown();
    }
};

// The driver failing once the enumeration's first, second or third request
// (the controller's information, its supplement, its serial), the open of
// its node, or the open's own look at the tasks: each command answers the
// controller's failure naming it, never that there is no such controller,
// none to update, or a controller without a model; nine roots at once.
TEST_F(UnreadControllerEndToEndTest, AControllerFoundButNotReadIsNamedByEveryCommand)
{
    const struct Failing {
        const char* what;
        const char* fault;
    } failing[] = {
        {"the enumeration's information", "on = fib 703\nerrno = 110\n"},
        {"the enumeration's supplement", "on = fib 706\nerrno = 110\n"},
        {"the enumeration's serial", "on = fib 906\nerrno = 110\n"},
        {"the open of the node", "on = open /dev/ulb0\nerrno = 5\n"},
        {"the open's look at the tasks", "on = fib 700\nerrno = 110\n"},
    };
    const Words commands[] = {
        {"GETCONFIG", "1", "AL"},
        {"GETCONFIG", "1", "LD"},
        {"GETVERSION"},
        {"GETVERSION", "1"},
        {"GETSTATUS", "1"},
        {"GETXML"},
        {"SAVESUPPORTARCHIVE"},
        {"ATAPASSWORD", "1", "SET", "secret", "0", "0"},
        {"SETPRIORITY", "1", "4", "LOW"},
        {"TASK", "STOP", "1", "LOGICALDRIVE", "1"},
        {"DELETE", "1", "LOGICALDRIVE", "0", "noprompt"},
        {"ROMUPDATE", "all", "IMAGE", "noprompt"},
    };
    const std::string named = "Controller #1 could not be read.\n";
    int root = 0;
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        struct Started {
            Words words;
            vyntest::StartedRun run;
        };
        std::vector<Started> started;
        for (Words words : commands) {
            describe("r" + std::to_string(root++), std::string(kRoot) + "[adapter0.fault0]\n" + f.fault);
            if (words[0] == "ROMUPDATE") {
                words[2] = where_ + "/img01.ufi";
                vyntest::writeFile(words[2], "image");
            }
            started.push_back(
                {words, vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words, "c" + std::to_string(root))});
        }
        for (const Started& s : started) {
            SCOPED_TRACE(spoken(s.words));
            const vyntest::ProgramRun r = vyntest::finishVynconf(s.run);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_TRUE(endsWith(r.output, named + kDriversFailure)) << r.output;
            EXPECT_EQ(vyntest::occurrences(r.output, named), 1u) << r.output;
            for (const char* absent : kAbsent)
                EXPECT_EQ(r.output.find(absent), std::string::npos) << absent << "\n" << r.output;
            if (s.words[0] == "GETVERSION" || s.words[0] == "SAVESUPPORTARCHIVE") {
                EXPECT_EQ(r.output, "Controllers found: 1\n" + named + kDriversFailure);
            }
            if (s.words[0] == "GETCONFIG" && s.words[2] == "AL") {
                EXPECT_NE(r.output.find("Controller Status                        : Inaccessible\n"), std::string::npos)
                    << r.output;
            }
            if (s.words[0] == "ROMUPDATE") {
                EXPECT_NE(r.output.find("Updating controller 1 firmware...Failed\nThe driver could not execute"),
                          std::string::npos)
                    << r.output;
            }
        }
    }
}

// Two controllers, the second's information never answered: the commands
// on the first go on; those over all controllers report the first and name
// the second, and the update of every controller flashes the first and
// answers the second's failure: one flashed and one not, the command
// completed with errors.
TEST_F(UnreadControllerEndToEndTest, TheUpdateOfEveryControllerFlashesEachOneItRead)
{
    describe("second", "base = default\nadapters = 2\n[adapter1.fault0]\non = fib 703\nerrno = 110\ntimes = 0\n");
    const std::vector<std::string> image = vyntest::ImageSetWriter().image(1, 4096).write(where_, "img");
    ASSERT_EQ(image.size(), 1u);
    const std::string named = "Controller #2 could not be read.\n";

    const vyntest::ProgramRun first = run({"GETCONFIG", "1", "AD"});
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("Controllers found: 2\n"), std::string::npos) << first.output;
    const vyntest::ProgramRun second = run({"GETCONFIG", "2", "AD"});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_TRUE(endsWith(second.output, named + kDriversFailure)) << second.output;
    const vyntest::ProgramRun versions = run({"GETVERSION"});
    EXPECT_EQ(versions.exitCode, 1) << versions.output;
    EXPECT_NE(versions.output.find("Controller #1\n"), std::string::npos) << versions.output;
    EXPECT_TRUE(endsWith(versions.output, named + kDriversFailure)) << versions.output;

    const vyntest::ProgramRun updated = run({"ROMUPDATE", "all", image[0], "noprompt"});
    EXPECT_EQ(updated.exitCode, 1) << updated.output;
    EXPECT_EQ(updated.output, "Controllers found: 2\n\n"
                              "Updating controller 1 firmware...Succeeded\n"
                              "A new software image has been applied to controller 1.\n"
                              "You must restart the system for firmware updates to take effect.\n"
                              "Updating controller 2 firmware...Failed\n"
                              "The driver could not execute the requested IOCTL sssssssssssssssssssssssss, "
                              "nnn=ssssssssssssssssssssssssssssss.\n\n" +
                                  named +
                                  "The driver could not execute the requested IOCTL sssssssssssssssssssssssss, "
                                  "nnn=ssssssssssssssssssssssssssssss.\n\nCommand completed with errors.\n");
    // Flashed once: a second update of the first controller alone answers
    // as the first did for it.
    const vyntest::ProgramRun again = run({"ROMUPDATE", "1", image[0], "noprompt"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("Updating controller 1 firmware...Succeeded\n"), std::string::npos) << again.output;
}

// SETPRIORITY, TASK STOP and START and GETSTATUS beside the running verify,
// the driver failing the K-th task query (FIB 700) of each, for every K of
// a whole run: the whole run's answer, or the driver's failure; never that
// the task is not valid, that none runs, or a second task started.
TEST_F(UnreadControllerEndToEndTest, AFailedTaskQueryIsNeverNoTask)
{
    const Words commands[] = {{"SETPRIORITY", "1", "4", "LOW"},
                              {"TASK", "STOP", "1", "LOGICALDRIVE", "1"},
                              {"TASK", "START", "1", "LOGICALDRIVE", "1", "verify", "noprompt"},
                              {"GETSTATUS", "1"}};
    const char* const kNoTask[] = {"is not a valid logical device task ID", "no running task", "does not exist",
                                   "Current operation              : None"};
    int root = 0;
    for (const Words& words : commands) {
        SCOPED_TRACE(spoken(words));
        describe("whole" + std::to_string(root++), kRoot);
        std::string trace;
        const vyntest::ProgramRun whole = runTraced(words, &trace);
        // The start finds the verify running and refuses.
        ASSERT_EQ(whole.exitCode, words[1] == "START" ? 2 : 0) << whole.output;
        const size_t queries = linesWith(trace, " cmd=700 ");
        ASSERT_GT(queries, 2u);
        std::vector<vyntest::StartedRun> started;
        for (size_t k = 0; k < queries; ++k) {
            describe("k" + std::to_string(root++), std::string(kRoot) + "[adapter0.fault0]\non = fib 700\nerrno = 110\n"
                                                   "skip = " + std::to_string(k) + "\n");
            started.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words, "k" + std::to_string(k)));
        }
        for (size_t k = 0; k < started.size(); ++k) {
            SCOPED_TRACE("task query " + std::to_string(k));
            const vyntest::ProgramRun r = vyntest::finishVynconf(started[k]);
            for (const char* none : kNoTask)
                EXPECT_EQ(r.output.find(none), std::string::npos) << none << "\n" << r.output;
            if (r.exitCode == whole.exitCode) {
                EXPECT_EQ(r.output, whole.output);
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << r.output;
            const std::string withErrors = "The driver could not execute the requested IOCTL sssssssssssssssssssssssss, "
                                           "nnn=ssssssssssssssssssssssssssssss.\n\nCommand completed with errors.\n";
            EXPECT_TRUE(endsWith(r.output, kDriversFailure) || endsWith(r.output, withErrors)) << r.output;
        }
    }
}

}  // namespace
