// A read of a controller that could not finish, whichever of its requests
// failed, is never reported as a view: the driver failing the K-th request
// of a query, for each K in turn, or the simulator's lock taken by another
// process once the open is done, makes the query answer the driver's
// failure, or (where the failed request changed nothing it shows) the very
// view a whole read gives; never a list cut short, an empty section, a
// count of zeros or no running task beside a running one. A controller that
// cannot be read is named by every command over all controllers, each of
// them, and no firmware is flashed while one cannot be read.
#include "DescribedRootTest.h"
#include "support/ComingAndGoingHolder.h"
#include "support/BusyRoot.h"
#include "support/HeldSimulatorLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <thread>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

const char* const kRoot = vyntest::kBusyRoot;

const char kDriversFailure[] = "The driver could not execute the requested IOCTL sssssssssssssssssssssssss, "
                               "nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";

// What no answer of an unfinished read may hold.
const char* const kViewsOfNothing[] = {"No logical devices configured", "0/0/0", "Current operation              : None",
                                       "does not exist", "Command completed successfully"};

// The adapter's node, whose requests the read sends.
constexpr char kAdapterNode[] = "ulb0 ";
// The driver's revision request, which every open of the adapter sends.
constexpr char kRevisionCheck[] = "0x420ec";
// The request that sends a FIB, most of a read's.
constexpr char kSendFib[] = "0x42008";

// The request codes of the adapter node's ioctls a traced run made, in
// their order.
std::vector<std::string> adapterRequests(const std::string& trace)
{
    std::vector<std::string> requests;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, sizeof kAdapterNode - 1, kAdapterNode) == 0) {
            const size_t start = sizeof kAdapterNode - 1;
            requests.push_back(line.substr(start, line.find(' ', start) - start));
        }
    return requests;
}

std::string spoken(const Words& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// The first line where `text` differs from `expected`, with the line it
// should be; "" when they are the same.
std::string firstDifference(const std::string& text, const std::string& expected)
{
    std::istringstream got(text);
    std::istringstream want(expected);
    std::string a;
    std::string b;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(got, a));
        const bool moreWanted = static_cast<bool>(std::getline(want, b));
        if (!more && !moreWanted)
            return "";
        if (!more || !moreWanted || a != b)
            return "line " + std::to_string(line) + ": \"" + (more ? a : "<end>") + "\" where a whole read gives \"" +
                   (moreWanted ? b : "<end>") + "\"";
    }
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class UnfinishedReadEndToEndTest : public vyntest::DescribedRootTest {
protected:
    void TearDown() override
    {
        held_.letGo();
        ::unsetenv("VYN_SIMULATOR_TRACE");
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        DescribedRootTest::TearDown();
    }

    // An answer of a read the driver failed at some request: the driver's
    // failure and nothing of a view, or the whole view itself.
    void expectNoViewOfAnUnfinishedRead(const vyntest::ProgramRun& r, const vyntest::ProgramRun& whole)
    {
        if (r.exitCode == 0) {
            EXPECT_EQ(firstDifference(vyntest::maskDates(r.output), vyntest::maskDates(whole.output)), "");
            return;
        }
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(endsWith(r.output, kDriversFailure)) << r.output;
        for (const char* nothing : kViewsOfNothing)
            EXPECT_EQ(r.output.find(nothing), std::string::npos) << nothing << "\n" << r.output;
    }

    vyntest::HeldSimulatorLock held_;
};

// Each query, with the driver failing the K-th request of the adapter's node
// after the open's revision check: every request but the FIBs, and ten FIBs
// spread over the read, its last among them, each on a root of its own,
// eight at once.
TEST_F(UnfinishedReadEndToEndTest, ADriverFailureAtAnyRequestOfTheReadIsNeverAView)
{
    const Words queries[] = {
        {"GETCONFIG", "1", "AL"}, {"GETCONFIG", "1", "LD"}, {"GETCONFIG", "1", "PD"},
        {"GETSTATUS", "1"},       {"GETXML"},               {"GETVERSION"},
    };
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    int root = 0;
    for (const Words& words : queries) {
        SCOPED_TRACE(spoken(words));
        describe("whole" + std::to_string(root++), kRoot);
        std::string trace;
        const vyntest::ProgramRun whole = runTraced(words, &trace);
        ASSERT_EQ(whole.exitCode, 0) << whole.output;
        if (words[0] == "GETSTATUS") {
            ASSERT_NE(whole.output.find("Build/Verify"), std::string::npos) << whole.output;
        }
        if (words[0] == "GETCONFIG" && words[2] != "PD") {
            ASSERT_NE(whole.output.find("Volume"), std::string::npos) << whole.output;
        }
        const std::vector<std::string> requests = adapterRequests(trace);
        size_t first = 0;
        while (first < requests.size() && requests[first] != kRevisionCheck)
            ++first;
        ASSERT_LT(first + 1, requests.size());
        ++first;
        // Every request but the FIBs (the host's disk queries among them),
        // and ten FIBs spread over the read, its last one among them.
        std::vector<size_t> fibs;
        std::vector<size_t> failing;
        for (size_t k = first; k < requests.size(); ++k)
            (requests[k] == kSendFib ? fibs : failing).push_back(k);
        for (size_t i = 0; i < fibs.size(); i += (fibs.size() + 9) / 10)
            failing.push_back(fibs[i]);
        if (!fibs.empty())
            failing.push_back(fibs.back());
        std::sort(failing.begin(), failing.end());
        failing.erase(std::unique(failing.begin(), failing.end()), failing.end());

        for (size_t batch = 0; batch < failing.size(); batch += 8) {
            struct Started {
                size_t k;
                vyntest::StartedRun run;
            };
            std::vector<Started> started;
            for (size_t i = batch; i < failing.size() && i < batch + 8; ++i) {
                const size_t k = failing[i];
                size_t before = 0;
                for (size_t j = 0; j < k; ++j)
                    before += requests[j] == requests[k] ? 1 : 0;
                describe("failing" + std::to_string(root++),
                         std::string(kRoot) + "[adapter0.fault0]\non = ioctl " + requests[k] +
                             "\nerrno = 110\nskip = " + std::to_string(before) + "\n");
                started.push_back(
                    {k, vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words, "k" + std::to_string(k))});
            }
            for (const Started& s : started) {
                SCOPED_TRACE("request " + std::to_string(s.k) + " (" + requests[s.k] + ")");
                expectNoViewOfAnUnfinishedRead(vyntest::finishVynconf(s.run), whole);
            }
        }
    }
}

// GETSTATUS beside the running verify of the mirror, with the driver
// failing its K-th task request (FIB 700: the task lists of each logical
// drive and drive, and the running task's details), for every K: a task
// list that could not be read, that of the verifying drive among them, is
// never taken for a drive without tasks; the answer is the driver's failure,
// or the whole view where the failed request was of no task's, never the
// tasks read before the list that failed.
TEST_F(UnfinishedReadEndToEndTest, AFailedTaskListIsNeverTakenForNone)
{
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    describe("tasks", kRoot);
    std::string tasks;
    const vyntest::ProgramRun whole = runTraced({"GETSTATUS", "1"}, &tasks);
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    ASSERT_NE(whole.output.find("Build/Verify"), std::string::npos) << whole.output;
    const size_t requests = vyntest::occurrences(tasks, " cmd=700 ");
    // One list for each logical drive and each drive at least.
    ASSERT_GT(requests, 8u) << tasks;

    size_t failed = 0;
    for (size_t batch = 0; batch < requests; batch += 8) {
        std::vector<std::pair<size_t, vyntest::StartedRun>> started;
        for (size_t k = batch; k < requests && k < batch + 8; ++k) {
            describe("task" + std::to_string(k), std::string(kRoot) + "[adapter0.fault0]\non = fib 700\n"
                                                                      "errno = 5\nskip = " + std::to_string(k) + "\n");
            started.emplace_back(k, vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, {"GETSTATUS", "1"},
                                                          "t" + std::to_string(k)));
        }
        for (const auto& s : started) {
            SCOPED_TRACE("task request " + std::to_string(s.first + 1) + " of " + std::to_string(requests));
            const vyntest::ProgramRun r = vyntest::finishVynconf(s.second);
            failed += r.exitCode != 0 ? 1 : 0;
            expectNoViewOfAnUnfinishedRead(r, whole);
            // A list after the verify's failed: the verify read before is
            // no view either, beside the failure.
            if (r.exitCode != 0) {
                EXPECT_EQ(r.output.find("Task ID"), std::string::npos) << r.output;
            }
        }
    }
    // The lists at least fail the command: none of them is a view.
    EXPECT_GT(failed, 8u);
}

// The simulator's lock taken by another process at the K-th request of a
// GETCONFIG and a GETSTATUS, once the open is done, and held past the
// bound: the command answers the driver's failure, never the view of what
// it read before (a request after the whole view, as the close's, leaves
// that view).
TEST_F(UnfinishedReadEndToEndTest, TheLockTakenOnceTheOpenIsDoneMakesNoView)
{
    const Words queries[] = {{"GETCONFIG", "1", "LD"}, {"GETSTATUS", "1"}};
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    int root = 0;
    for (const Words& words : queries) {
        SCOPED_TRACE(spoken(words));
        describe("counted" + std::to_string(root++), kRoot);
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        unsigned fibs = 0;
        const vyntest::ProgramRun whole =
            runHere(words, [&fibs](vyn::hostsim::SimHostIo& io) {
                io.setFibHook([&fibs](const vyn::hostsim::SimHostIo::FibMoment&) { ++fibs; });
            });
        ASSERT_EQ(whole.exitCode, 0) << whole.output;
        ASSERT_GT(fibs, 4u);
        // The first request after the open's, one amid the read, its last.
        for (const unsigned at : {4u, fibs / 2, fibs - 1}) {
            SCOPED_TRACE("taken at request " + std::to_string(at));
            describe("taken" + std::to_string(root++), kRoot);
            ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
            unsigned seen = 0;
            int taken = -1;
            const std::string lock = vyntest::HeldSimulatorLock::pathUnder(where_);
            const vyntest::ProgramRun r = runHere(words, [&](vyn::hostsim::SimHostIo& io) {
                io.setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment&) {
                    if (seen++ != at)
                        return;
                    // On a description of its own, as another process's.
                    taken = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
                    ASSERT_GE(taken, 0);
                    ASSERT_EQ(::flock(taken, LOCK_EX | LOCK_NB), 0);
                });
            });
            if (taken >= 0)
                ::close(taken);
            EXPECT_GT(seen, at);
            expectNoViewOfAnUnfinishedRead(r, whole);
        }
    }
    ::unsetenv("VYN_HOST_ROOT");
}

using vyntest::ComingAndGoingHolder;

// Beside a holder that takes the lock for 3 s and frees it for 0.2 s, ten
// times, at a scale of 0 (a bound of 2 s), rounds of a query and of changes
// of every kind started together: none answers that a drive the view after
// holds does not exist, none answers "busy", none succeeds with an empty
// list, and each ends within one bound of its start and a few seconds,
// however often the holder came back meanwhile.
TEST_F(UnfinishedReadEndToEndTest, ChangesBesideAHolderThatComesAndGoesAnswerTrueAndSoon)
{
    // Mirrors 1 ("A", 1:0 1:1) and 2 ("B", 1:2 1:3) beside the default RAID
    // 5, and the ready drives 1:4 to 1:7.
    std::string drives = "bus1 = sas 8\n";
    for (int i = 0; i < 8; ++i)
        drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
    describe("comingandgoing", "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n" + drives +
                                   "ld1 = raid1 1:0,1:1 name=A\nld2 = raid1 1:2,1:3 name=B\n");
    const Words commands[] = {
        {"GETCONFIG", "1", "LD"},
        {"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"},
        {"DELETE", "1", "LOGICALDRIVE", "0", "noprompt"},
        {"SETNAME", "1", "LOGICALDRIVE", "1", "Renamed"},
        {"TASK", "START", "1", "LOGICALDRIVE", "1", "verify", "noprompt"},
        {"MODIFY", "1", "FROM", "1", "TO", "MAX", "5", "1", "0", "1", "1", "1", "4", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "100", "1", "1", "4", "1", "5", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "100", "1", "1", "6", "1", "7", "noprompt"},
    };
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    // Three times what a round of as many queries at once takes here on a
    // free root, and at least 5 s, beyond the bound of 2 s: a command whose
    // later calls each waited the bound again took ten bounds and more.
    long enoughMs = 5000;
    std::string before;
    {
        const auto startedAt = std::chrono::steady_clock::now();
        std::vector<vyntest::StartedRun> round;
        for (size_t i = 0; i < std::size(commands); ++i)
            round.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, {"GETCONFIG", "1", "LD"},
                                                  "free" + std::to_string(i)));
        for (const vyntest::StartedRun& r : round) {
            const vyntest::ProgramRun free = vyntest::finishVynconf(r);
            ASSERT_EQ(free.exitCode, 0);
            before = free.output;
        }
        enoughMs = std::max<long>(enoughMs, 3 * static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                      std::chrono::steady_clock::now() - startedAt)
                                                                      .count()));
    }
    const long boundMs = 2000;
    ComingAndGoingHolder holder(where_, 10, 3000, 200);
    ASSERT_TRUE(holder.holding());
    struct Answered {
        Words words;
        vyntest::ProgramRun run;
        long tookMs;
    };
    std::vector<Answered> answers;
    int round = 0;
    while (!holder.ended()) {
        std::vector<std::pair<std::chrono::steady_clock::time_point, vyntest::StartedRun>> started;
        for (const Words& words : commands)
            started.emplace_back(std::chrono::steady_clock::now(),
                                 vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words,
                                                       "r" + std::to_string(round) + "c" +
                                                           std::to_string(started.size())));
        for (size_t i = 0; i < started.size(); ++i) {
            vyntest::ProgramRun r = vyntest::finishVynconf(started[i].second);
            const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - started[i].first)
                                                    .count());
            answers.push_back({commands[i], std::move(r), took});
        }
        ++round;
    }
    holder.finish();
    const vyntest::ProgramRun after = run({"GETCONFIG", "1", "LD"});
    ASSERT_EQ(after.exitCode, 0) << after.output;
    // A number that some answer deleted may have been free while a command
    // looked, and taken again by a creation after it; a drive that stood
    // before the run and that no answer deleted stood all through it, and
    // no answer may say it does not exist.
    const auto deletedInTheRun = [&answers](const std::string& number) {
        return std::any_of(answers.begin(), answers.end(), [&number](const Answered& a) {
            return a.words[0] == "DELETE" && a.words[3] == number &&
                   (a.run.exitCode == 0 ||
                    a.run.output.find("Logical device " + number + " was deleted.") != std::string::npos);
        });
    };
    const std::regex missing("Logical device (number )?([0-9]+) does not exist");
    for (const Answered& a : answers) {
        SCOPED_TRACE(spoken(a.words));
        const std::string& out = a.run.output;
        EXPECT_NE(a.run.exitCode, -2) << a.run.error;
        EXPECT_LE(a.tookMs, boundMs + enoughMs) << out;
        EXPECT_EQ(out.find("busy failure"), std::string::npos) << out;
        if (a.run.exitCode == 0) {
            EXPECT_EQ(out.find("No logical devices configured"), std::string::npos) << out;
        }
        for (std::sregex_iterator m(out.begin(), out.end(), missing), end; m != end; ++m) {
            const std::string number = (*m)[2];
            const unsigned n = static_cast<unsigned>(std::stoul(number));
            if (vyntest::logicalDriveText(before, n).empty() || deletedInTheRun(number))
                continue;
            EXPECT_EQ(vyntest::logicalDriveText(after.output, n), "") << out << "\nafter:\n" << after.output;
        }
    }
    // Nothing but the last creation touches 1:6 and 1:7: each of its answers
    // that made a drive (a success, or one announced as made) stands there
    // once, and one that answered "Command failed." left none.
    const std::string lastCreation = spoken(commands[std::size(commands) - 1]);
    size_t made = 0;
    for (const Answered& a : answers)
        if (spoken(a.words) == lastCreation &&
            (a.run.exitCode == 0 || a.run.output.find(" was created") != std::string::npos))
            ++made;
    size_t standing = 0;
    const std::string onSix = "(Controller:1,Channel:1,Device:6)";
    for (size_t at = after.output.find(onSix); at != std::string::npos; at = after.output.find(onSix, at + 1))
        ++standing;
    EXPECT_EQ(standing, made) << after.output;
    EXPECT_GE(round, 2);
}

// Two controllers whose opens fail: GETVERSION and GETXML name each, the
// XML's system an element without children; a paused controller: ROMUPDATE
// over all controllers fails its update with the open's failure, flashes
// nothing, and ends as ROMUPDATE on its number does.
TEST_F(UnfinishedReadEndToEndTest, CommandsOverAllControllersNameEachUnreadAndFlashNone)
{
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    describe("twounread", "base = default\nadapters = 2\n"
                          "[adapter0.fault0]\non = ioctl 0x420EC\nerrno = 110\ntimes = 1000\n"
                          "[adapter1.fault0]\non = ioctl 0x420EC\nerrno = 110\ntimes = 1000\n");
    const std::string named = "Controller #1 could not be read.\nController #2 could not be read.\n";
    const vyntest::ProgramRun versions = run({"GETVERSION"});
    EXPECT_EQ(versions.exitCode, 1);
    EXPECT_EQ(versions.output, "Controllers found: 2\n" + named + kDriversFailure);
    const vyntest::ProgramRun xml = run({"GETXML"});
    EXPECT_EQ(xml.exitCode, 1);
    EXPECT_TRUE(endsWith(xml.output, named + kDriversFailure)) << xml.output;
    const size_t system = xml.output.find("<System ");
    ASSERT_NE(system, std::string::npos) << xml.output;
    const std::string element = xml.output.substr(system, xml.output.find('\n', system) - system);
    EXPECT_TRUE(endsWith(element, "/>")) << element;
    EXPECT_EQ(xml.output.find("</System>"), std::string::npos) << xml.output;
    const vyntest::ProgramRun archive = run({"SAVESUPPORTARCHIVE"});
    EXPECT_EQ(archive.exitCode, 1);
    EXPECT_EQ(archive.output, "Controllers found: 2\n" + named + kDriversFailure);

    describe("paused", "base = default\n[adapter0]\npaused = 1\n");
    const std::string image = where_ + "/img01.ufi";
    vyntest::writeFile(image, "image");
    const vyntest::ProgramRun one = run({"ROMUPDATE", "1", image, "noprompt"});
    const vyntest::ProgramRun all = run({"ROMUPDATE", "all", image, "noprompt"});
    ASSERT_NE(one.exitCode, 0) << one.output;
    EXPECT_EQ(all.exitCode, one.exitCode) << all.output;
    const std::string failure = one.output.substr(std::string("Controllers found: 1\n").size());
    EXPECT_EQ(failure.compare(0, 33, "Controller #1 could not be read.\n"), 0) << one.output;
    EXPECT_EQ(all.output.compare(0, 62, "Controllers found: 1\n\nUpdating controller 1 firmware...Failed\n"), 0)
        << all.output;
    EXPECT_TRUE(endsWith(all.output, failure)) << all.output;
    EXPECT_EQ(all.output.find("Succeeded"), std::string::npos) << all.output;
    EXPECT_EQ(all.output.find("busy"), std::string::npos) << all.output;
}

}  // namespace
