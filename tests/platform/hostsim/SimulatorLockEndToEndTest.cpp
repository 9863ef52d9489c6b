// The simulator's own lock beside commands. A holder that does not go on
// makes a command answer as the driver's failure, never as a host without
// controllers, after a wait of real time that no sleep scale makes shorter
// than a holder that goes on needs, named with its length; many commands at
// once on one root, each a holder that goes on, fail none; a run of holders
// that go on, each telling so in the lock's record, fails no waiter however
// long the run lasts; and a long-lived process that gives up its waits again
// and again keeps one thread waiting. A wait reads no list of the kernel's
// locks, which would hold up every file lock on the machine while it is
// read. A command whose wait was given up asks the kernel for the lock no
// more often than one that met no holder, and ends soon after the hold
// ends, on a busy machine too; a start that met the lock held finishes once,
// at the first call after the hold.
#include "DescribedRootTest.h"
#include "common/BoundedWait.h"
#include "common/CommandScope.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"
#include "platform/hostsim/state/StateStore.h"
#include "support/ComingAndGoingHolder.h"
#include "support/HeldSimulatorLock.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Words = std::vector<std::string>;
using vyntest::threadsOfThisProcess;

// The driver's request of its revision, which every adapter open sends
// after the controller's identity.
constexpr char kRevisionCheck[] = "ioctl 0x420EC";
constexpr unsigned long kRevisionCheckRequest = 0x420EC;

class SimulatorLockEndToEndTest : public vyntest::DescribedRootTest {
protected:
    void TearDown() override
    {
        held_.letGo();
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        DescribedRootTest::TearDown();
    }
    std::string lockPath() const { return vyntest::HeldSimulatorLock::pathUnder(where_); }
    // Holds the root's simulator lock from this process, as a process
    // stopped inside a request would.
    void holdTheLock() { ASSERT_TRUE(held_.take(where_)); }
    void letGo() { held_.letGo(); }

    vyntest::HeldSimulatorLock held_;
};

// Beside a holder that does not go on, a command finds the controller and
// fails to open it exactly as when the driver fails its revision request
// (the library's 479), and the simulator names its lock, the holder and the
// time waited: at a scale of 0 the floor, above it the scaled bound.
TEST_F(SimulatorLockEndToEndTest, AWaitGivenUpAnswersAsTheDriversFailure)
{
    const struct Case {
        const char* scale;
        Words words;
        const char* waited;
    } cases[] = {
        {"0", {"GETCONFIG", "1", "AD"}, "2000 ms"},
        {"2", {"SETNAME", "1", "LOGICALDRIVE", "0", "Renamed"}, "2400 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        describe(std::string("failing") + c.scale,
                 std::string("base = default\n[adapter0.fault0]\non = ") + kRevisionCheck +
                     "\nerrno = 110\ntimes = 1000\n");
        const vyntest::ProgramRun failing = run(c.words);
        ASSERT_NE(failing.output.find("Controllers found: 1"), std::string::npos) << failing.output;

        describe(std::string("held") + c.scale, "base = default\n");
        succeed({"GETCONFIG", "1", "AD"});
        holdTheLock();
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", c.scale, 1);
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, c.words);
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        letGo();
        EXPECT_EQ(r.exitCode, failing.exitCode);
        EXPECT_EQ(r.output, failing.output);
        EXPECT_NE(vyntest::readFile(where_ + "/var/log/vynerror.txt").find("fsaStatus=479"), std::string::npos);
        EXPECT_NE(r.error.find("hostsim: " + lockPath() + ": held by process " + std::to_string(::getpid()) +
                               " for " + c.waited),
                  std::string::npos)
            << r.error;
    }
}

// Beside a holder that does not go on, every command but GETCONFIG on the
// controller answers as the driver's failure, a change as much as a query:
// with the open failed, the tree holds none of the controller's drives, and
// a command that judged that tree would call a drive that exists missing or
// a RAID level unsupported. Each case is a change or query the controller
// carries out once the lock is free; each waits once, for the bound, and
// none changes anything. GETCONFIG still lists the controller as
// inaccessible, and fails as the others do. The commands run at once, each waiting on its own.
TEST_F(SimulatorLockEndToEndTest, EveryCommandBesideAHeldLockAnswersTheDriversFailure)
{
    // Mirrors 1 ("A", 1:0 1:1) and 2 ("B", 1:2 1:3) beside the default RAID
    // 5, and the ready drives 1:4 and 1:5.
    std::string drives = "bus1 = sas 8\n";
    for (int i = 0; i < 6; ++i)
        drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
    describe("everycommand", "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n" + drives +
                                 "ld1 = raid1 1:0,1:1 name=A\nld2 = raid1 1:2,1:3 name=B\n");
    const vyntest::ProgramRun before = run({"GETCONFIG", "1"});
    ASSERT_EQ(before.exitCode, 0) << before.output;
    const Words cases[] = {
        {"SETNAME", "1", "LOGICALDRIVE", "1", "Renamed"},
        {"MODIFY", "1", "FROM", "1", "TO", "MAX", "5", "1", "0", "1", "1", "1", "4", "noprompt"},
        {"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "100", "1", "1", "4", "1", "5", "noprompt"},
        {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"},
        {"TASK", "START", "1", "LOGICALDRIVE", "1", "verify", "noprompt"},
        {"SETSTATE", "1", "DEVICE", "1", "4", "HSP", "noprompt"},
        {"SETCACHE", "1", "LOGICALDRIVE", "1", "wb", "noprompt"},
        {"SETALARM", "1", "off"},
        {"COPYBACK", "1", "on"},
        {"DATASCRUB", "1", "on"},
        {"RESCAN", "1"},
        {"GETSTATUS", "1"},
        {"GETLOGS", "1", "EVENT", "tabular"},
        {"GETVERSION", "1"},
        {"GETSMARTSTATS", "1"},
    };
    const std::string driversFailure =
        "Controllers found: 1\nController #1 could not be read.\nThe driver could not execute the requested IOCTL "
        "sssssssssssssssssssssssss, nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";
    const std::string named = "hostsim: " + lockPath() + ": held by process " + std::to_string(::getpid()) + " for ";
    holdTheLock();
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    std::vector<vyntest::StartedRun> started;
    for (const Words& words : cases)
        started.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words,
                                                "every" + std::to_string(started.size())));
    const vyntest::ProgramRun listed = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, {"GETCONFIG", "1", "AD"});
    for (size_t i = 0; i < started.size(); ++i) {
        std::string words;
        for (const std::string& word : cases[i])
            words += word + " ";
        SCOPED_TRACE(words);
        const vyntest::ProgramRun r = vyntest::finishVynconf(started[i]);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output, driversFailure);
        EXPECT_EQ(vyntest::occurrences(r.error, named), 1u) << r.error;
    }
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    EXPECT_EQ(listed.output, "Controllers found: 1\n" + std::string(70, '-') + "\nController information\n" +
                                 std::string(70, '-') +
                                 "\n   Controller Status                        : Inaccessible\n\n" +
                                 driversFailure.substr(std::strlen("Controllers found: 1\n")));
    EXPECT_EQ(listed.exitCode, 1);
    letGo();
    EXPECT_EQ(vyntest::maskDates(run({"GETCONFIG", "1"}).output), vyntest::maskDates(before.output));
}

// Beside a holder that does not go on, no query reports the controller as
// one with nothing on it: every mode of GETCONFIG, the versions, the logs,
// the XML, the status, the statistics and the support archive each fail
// with the driver's failure, a report of the controller itself showing it
// inaccessible and no section of it empty or zero. A script that reads
// these during another process's long hold is never told, with success,
// that the drives are gone. The queries run at once, each waiting on its
// own.
TEST_F(SimulatorLockEndToEndTest, NoQueryBesideAHeldLockReportsTheControllerEmpty)
{
    // A mirror beside the default RAID 5, and a ready drive.
    describe("noempty", "base = default\n[adapter0]\nbus1 = sas 8\ndrive8 = 1:0 sas 146G\n"
                        "drive9 = 1:1 sas 146G\ndrive10 = 1:2 sas 146G\nld1 = raid1 1:0,1:1 name=M\n");
    const vyntest::ProgramRun before = run({"GETCONFIG", "1"});
    ASSERT_EQ(before.exitCode, 0) << before.output;
    ASSERT_NE(before.output.find("Logical device number 1"), std::string::npos) << before.output;
    const struct Case {
        Words words;
        bool listsTheController;  // its report, with the status Inaccessible
    } cases[] = {
        {{"GETCONFIG", "1", "AL"}, true},   {{"GETCONFIG", "1"}, true},
        {{"GETCONFIG", "1", "AD"}, true},   {{"GETCONFIG", "1", "LD"}, false},
        {{"GETCONFIG", "1", "LD", "1"}, false}, {{"GETCONFIG", "1", "PD"}, false},
        {{"GETVERSION"}, false},             {{"GETVERSION", "1"}, false},
        {{"GETLOGS", "1", "DEVICE"}, false}, {{"GETXML", "1"}, false},
        {{"GETXML", "tabular"}, false},      {{"GETSTATUS", "1"}, false},
        {{"GETSMARTSTATS", "1"}, false},    {{"SAVESUPPORTARCHIVE"}, false},
    };
    const std::string driversFailure =
        "The driver could not execute the requested IOCTL sssssssssssssssssssssssss, "
        "nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";
    holdTheLock();
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    std::vector<vyntest::StartedRun> started;
    for (const Case& c : cases)
        started.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, c.words,
                                                "query" + std::to_string(started.size())));
    for (size_t i = 0; i < started.size(); ++i) {
        const Case& c = cases[i];
        std::string words;
        for (const std::string& word : c.words)
            words += word + " ";
        SCOPED_TRACE(words);
        const vyntest::ProgramRun r = vyntest::finishVynconf(started[i]);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        ASSERT_GE(r.output.size(), driversFailure.size()) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - driversFailure.size()), driversFailure) << r.output;
        EXPECT_EQ(r.output.find("Controller Status                        : Inaccessible") != std::string::npos,
                  c.listsTheController)
            << r.output;
        // Every command names it, one over all controllers among them.
        EXPECT_EQ(vyntest::occurrences(r.output, "Controller #1 could not be read.\n"), 1u) << r.output;
        for (const char* empty : {"No logical devices configured", "does not exist", " (0)", "Device #",
                                  "controllerID=", "Command completed successfully"})
            EXPECT_EQ(r.output.find(empty), std::string::npos) << empty << "\n" << r.output;
    }
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    letGo();
    EXPECT_EQ(vyntest::maskDates(run({"GETCONFIG", "1"}).output), vyntest::maskDates(before.output));
}

// A command over all controllers whose open failed on one of them reports
// those it read and fails naming that one; a command on a controller it
// read answers as ever, one on that controller with its failure.
TEST_F(SimulatorLockEndToEndTest, ACommandOverAllControllersReportsThoseItReadAndNamesTheOther)
{
    describe("second", std::string("base = default\n[adapter1]\ndrive0 = 0:0 sas 146G\n[adapter1.fault0]\non = ") +
                           kRevisionCheck + "\nerrno = 110\ntimes = 1000\n");
    const std::string failure = "Controller #2 could not be read.\nThe driver could not execute the requested IOCTL "
                                "sssssssssssssssssssssssss, nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";
    const vyntest::ProgramRun versions = run({"GETVERSION"});
    EXPECT_EQ(versions.exitCode, 1);
    EXPECT_EQ(versions.output, "Controllers found: 2\nController #1\n==============\n"
                               "Firmware           : 5.2-0 (20000)\nBIOS               : 5.2-0 (20000)\n"
                               "Driver             : 5.2-0 (20000)\nBoot Flash         : 0.0-0 (0)\n\n" +
                                   failure);
    const vyntest::ProgramRun xml = run({"GETXML"});
    EXPECT_EQ(xml.exitCode, 1);
    EXPECT_NE(xml.output.find("<Controller typeName=\"VynAdapter\" attachmentType=\"none\" storlibType=\"9\" "
                              "controllerID=\"0\""),
              std::string::npos)
        << xml.output;
    EXPECT_EQ(xml.output.find("controllerID=\"1\""), std::string::npos) << xml.output;
    EXPECT_EQ(xml.output.substr(xml.output.size() - failure.size()), failure) << xml.output;
    const vyntest::ProgramRun archive = run({"SAVESUPPORTARCHIVE"});
    EXPECT_EQ(archive.exitCode, 1);
    EXPECT_EQ(archive.output, "Controllers found: 2\n" + failure);

    EXPECT_EQ(run({"GETVERSION", "1"}).exitCode, 0);
    EXPECT_EQ(run({"GETCONFIG", "1", "LD"}).exitCode, 0);
    const vyntest::ProgramRun second = run({"GETCONFIG", "2", "LD"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.output, "Controllers found: 2\n" + failure);
}

// Commands at once on one root take the lock in turn, each for a moment:
// with the simulator's sleeps taking no time, every one still waits out the
// others and answers whole.
TEST_F(SimulatorLockEndToEndTest, ManyCommandsAtOnceOnOneRootAllAnswer)
{
    describe("many", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    std::vector<vyntest::StartedRun> started;
    for (int i = 0; i < 24; ++i)
        started.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, {"GETCONFIG", "1", "AD"},
                                                "many" + std::to_string(i)));
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    for (const vyntest::StartedRun& s : started) {
        const vyntest::ProgramRun r = vyntest::finishVynconf(s);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Controllers found: 1"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Inaccessible"), std::string::npos) << r.output;
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
    }
}

// A long-lived process whose requests meet the lock held again and again
// gives up one wait and refuses the others while that one still blocks, so
// that one thread waits whatever the number of requests; once the lock is
// free, that thread lets go and the next request is answered.
TEST_F(SimulatorLockEndToEndTest, RepeatedGivenUpWaitsOfALongLivedProcessKeepOneThread)
{
    describe("longlived", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
    ASSERT_TRUE(sim->ok()) << sim->message();
    vyn::hostsim::SimHostIo& io = sim->io();
    const int fd = io.open("/dev/ulb0", O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t revision[12] = {};
    ASSERT_EQ(io.ioctl(fd, kRevisionCheckRequest, revision), 0);
    holdTheLock();
    const int threads = threadsOfThisProcess();
    for (int request = 0; request < 5; ++request) {
        errno = 0;
        EXPECT_EQ(io.ioctl(fd, kRevisionCheckRequest, revision), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_EQ(threadsOfThisProcess(), threads + 1) << "request " << request;
    }
    letGo();
    // The waiting thread takes the lock, lets go of it and ends.
    while (threadsOfThisProcess() > threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(io.ioctl(fd, kRevisionCheckRequest, revision), 0);
    io.close(fd);
}

// The waiting processes under the probe that counts their opens of
// /proc/locks, which they note in `log`, and, where `flockLog` is given,
// their flock calls on the simulator's `lock`, which they note there: the
// environment their runs get while it stands.
class ProbedRuns {
public:
    explicit ProbedRuns(const std::string& log, const std::string& flockLog = "", const std::string& lock = "")
    {
        if (!flockLog.empty()) {
            ::setenv("VYN_FLOCK_PROBE", flockLog.c_str(), 1);
            ::setenv("VYN_FLOCK_PROBE_LOCK", lock.c_str(), 1);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        asan_ = asan != nullptr ? std::optional<std::string>(asan) : std::nullopt;
        // The probe comes before AddressSanitizer's runtime, which would
        // otherwise refuse to start.
        ::setenv("ASAN_OPTIONS", ((asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(),
                 1);
        ::setenv("LD_PRELOAD", PROC_LOCKS_PROBE_PATH, 1);
        ::setenv("VYN_PROC_LOCKS_PROBE", log.c_str(), 1);
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    }
    ~ProbedRuns()
    {
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("VYN_PROC_LOCKS_PROBE");
        ::unsetenv("VYN_FLOCK_PROBE");
        ::unsetenv("VYN_FLOCK_PROBE_LOCK");
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        if (asan_)
            ::setenv("ASAN_OPTIONS", asan_->c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    ProbedRuns(const ProbedRuns&) = delete;
    ProbedRuns& operator=(const ProbedRuns&) = delete;

private:
    std::optional<std::string> asan_;
};

// The record a holder writes into the lock is whole: the word, the process
// id in 10 digits and its count of holds in 20, so that two holds of one
// process differ, and a process forked from a holder names itself, not its
// parent.
TEST_F(SimulatorLockEndToEndTest, EachHoldWritesItsWholeRecord)
{
    describe("recorded", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    const auto record = [this] { return vyntest::readFile(lockPath()).substr(0, 37); };
    const auto expected = [](const char* word, long pid, uint64_t count) {
        char text[40];
        std::snprintf(text, sizeof text, "%s %010ld %020llu\n", word, pid, static_cast<unsigned long long>(count));
        return std::string(text);
    };
    const auto countIn = [](const std::string& r) { return std::stoull(r.substr(16, 20)); };
    vyn::hostsim::StateStore store(where_, true);
    uint64_t first = 0;
    {
        vyn::hostsim::StateStore::Guard holding(store);
        first = countIn(record());
        EXPECT_EQ(record(), expected("held", ::getpid(), first));
    }
    EXPECT_EQ(record(), expected("free", ::getpid(), first));
    // Past a power of ten, whatever holds came before. Holds that follow
    // one another closely leave the last record, which changes often enough
    // for a waiter's looks; the first hold after a pause of the writer's
    // interval (10 ms) writes its own.
    for (uint64_t n = first; n < 10 * first + 10; ++n)
        vyn::hostsim::StateStore::Guard holding(store);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { vyn::hostsim::StateStore::Guard holding(store); }
    const uint64_t later = countIn(record());
    EXPECT_GE(later, 10 * first + 10);
    EXPECT_EQ(record(), expected("free", ::getpid(), later));

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        {
            vyn::hostsim::StateStore::Guard holding(store);
            if (record() != expected("held", ::getpid(), later + 1))
                ::_exit(1);
        }
        ::_exit(record() == expected("free", ::getpid(), later + 1) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << record();
}

// A lock file shorter than the record (the previous release, which writes
// none, leaves it empty; a write cut short leaves part of one) gets the
// whole record at the next hold, and one longer keeps what lies past it: a
// holder writes the record's 37 bytes, nothing else.
TEST_F(SimulatorLockEndToEndTest, AHoldRecordsWholeInALockFileOfAnyLength)
{
    describe("lengths", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    const std::string past = "whatever a longer file held past the record\n";
    const struct Case {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"empty", "", ""},
        {"cut short", "held 00000", ""},
        {"longer", std::string(37, 'x') + past, past},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vyntest::writeFile(lockPath(), c.before);
        vyn::hostsim::StateStore store(where_, true);
        std::string held;
        {
            vyn::hostsim::StateStore::Guard holding(store);
            held = vyntest::readFile(lockPath());
        }
        const std::string freed = vyntest::readFile(lockPath());
        char pid[16];
        std::snprintf(pid, sizeof pid, " %010ld ", static_cast<long>(::getpid()));
        ASSERT_EQ(held.size(), 37 + c.after.size()) << held;
        EXPECT_EQ(held.substr(0, 16), std::string("held") + pid) << held;
        EXPECT_EQ(held.substr(36), "\n" + c.after);
        EXPECT_EQ(freed, "free" + held.substr(4));
    }
}

// How often each process did what the probe notes in `log` (opened
// /proc/locks, or called flock on the simulator's lock), by process id.
std::map<int, int> notedByProcess(const std::string& log)
{
    std::map<int, int> reads;
    std::istringstream lines(vyntest::readFile(log));
    for (int pid; lines >> pid;)
        ++reads[pid];
    return reads;
}

// Eight commands (queries and changes) wait for a holder of this release
// that does not go on: none of them reads /proc/locks, not even to name the
// holder when it gives up, since the holder's own record in the lock names
// it; so a bystander's flock never waits on their waits. A holder that
// writes no record (the previous release, which may run beside this one on
// a root) is named from /proc/locks once, as the wait is given up, and no
// wait gives up on it sooner than the bound.
TEST_F(SimulatorLockEndToEndTest, WaitsForTheLockReadNoListOfTheKernelsLocks)
{
    describe("probed", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    const std::string named = "hostsim: " + lockPath() + ": held by process " + std::to_string(::getpid()) +
                              " for 2000 ms";
    const std::string log = where_ + "/tmp/proc-locks.log";
    {
        vyn::hostsim::StateStore store(where_, true);
        vyn::hostsim::StateStore::Guard holding(store);
        std::vector<vyntest::StartedRun> started;
        {
            ProbedRuns probed(log);
            for (int i = 0; i < 8; ++i) {
                const Words words = i % 2 == 0 ? Words{"GETCONFIG", "1", "AD"}
                                               : Words{"SETNAME", "1", "LOGICALDRIVE", "0", "Renamed" + std::to_string(i)};
                started.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words,
                                                        "waiting" + std::to_string(i)));
            }
        }
        for (const vyntest::StartedRun& s : started) {
            ASSERT_NE(s.pid, 0);
            const vyntest::ProgramRun r = vyntest::finishVynconf(s);
            EXPECT_NE(r.error.find(named), std::string::npos) << r.error;
        }
        EXPECT_EQ(notedByProcess(log), (std::map<int, int>{}));
    }

    // The previous release's holder, after this release's last hold.
    std::remove(log.c_str());
    holdTheLock();
    const auto start = std::chrono::steady_clock::now();
    vyntest::StartedRun bare;
    {
        ProbedRuns probed(log);
        bare = vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, {"GETCONFIG", "1", "AD"}, "bare");
    }
    ASSERT_NE(bare.pid, 0);
    const vyntest::ProgramRun r = vyntest::finishVynconf(bare);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    letGo();
    EXPECT_NE(r.error.find(named), std::string::npos) << r.error;
    EXPECT_EQ(notedByProcess(log), (std::map<int, int>{{bare.pid, 1}}));
}

// The calls of every process `log` names, together.
int callsIn(const std::string& log)
{
    int calls = 0;
    for (const auto& [pid, n] : notedByProcess(log))
        calls += n;
    return calls;
}

// A process that holds the lock under `root` from its start and writes the
// record into it, as holders do, `changes` times at intervals of
// `intervalMs`: a changed record each time (the run of holders that goes
// on), or the first one again (one holder that does not). It lets go at
// its end, or when `stop` is written to.
class RecordingHolder {
public:
    RecordingHolder(const std::string& lock, int changes, unsigned intervalMs, bool changing)
    {
        int ready[2];
        int stop[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0)
            return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            const auto record = [fd](const char* word, unsigned long long count) {
                char text[40];
                std::snprintf(text, sizeof text, "%s %010ld %020llu\n", word, static_cast<long>(::getpid()), count);
                return ::pwrite(fd, text, 37, 0) == 37;
            };
            if (!record("held", 1) || ::write(ready[1], "x", 1) != 1)
                ::_exit(1);
            for (int i = 1; i <= changes; ++i) {
                struct pollfd stopped = {stop[0], POLLIN, 0};
                if (::poll(&stopped, 1, static_cast<int>(intervalMs)) != 0)
                    break;
                record("held", changing ? 1 + static_cast<unsigned long long>(i) : 1);
            }
            record("free", changing ? 1 + static_cast<unsigned long long>(changes) : 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char byte = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~RecordingHolder()
    {
        letGo();
        if (stop_ >= 0)
            ::close(stop_);
    }
    RecordingHolder(const RecordingHolder&) = delete;
    RecordingHolder& operator=(const RecordingHolder&) = delete;

    bool holding() const { return holding_; }
    // Lets go at once, if it did not already; true when it ended well.
    bool letGo()
    {
        if (pid_ <= 0)
            return false;
        if (stop_ >= 0) {
            ::close(stop_);
            stop_ = -1;
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = 0;
    int stop_ = -1;
    bool holding_ = false;
};

// A waiter gives up on one holder after its bound (2000 ms at a scale of
// 0), counted from the last change of the lock's record: a run of holders
// that each tell of their hold (here one process that rewrites the record
// every 100 ms, twenty times the bound's length apart) keeps the waiter
// waiting for as long as the run lasts, at least twice its bound, and it
// then takes the lock; the same hold with a record that stays as it was
// is given up.
TEST_F(SimulatorLockEndToEndTest, AWaiterOutwaitsItsBoundWhileTheHoldersRecordChanges)
{
    const struct Case {
        const char* name;
        bool changing;
        bool taken;
    } cases[] = {
        {"changing", true, true},
        {"still", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(c.name);
        std::filesystem::create_directories(where_ + "/var/lib/hostsim");
        vyntest::writeFile(lockPath(), "");
        vyn::hostsim::StateStore store(where_, true);
        store.setWaitScale(0);
        ASSERT_EQ(store.waitBoundMs(), 2000u);
        // 40 changes 100 ms apart: the hold outlasts the bound twice over,
        // however soon the waiter began.
        RecordingHolder holder(lockPath(), 40, 100, c.changing);
        ASSERT_TRUE(holder.holding());
        const auto start = std::chrono::steady_clock::now();
        bool taken = false;
        try {
            vyn::hostsim::StateStore::Guard guard(store);
            taken = true;
        } catch (const vyn::hostsim::StoreLockTimeout&) {
        }
        EXPECT_EQ(taken, c.taken);
        // Taken past the bound: the wait went on through the run.
        if (taken) {
            EXPECT_GT(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
                static_cast<long>(store.waitBoundMs()));
        }
        EXPECT_TRUE(holder.letGo());
    }
}

// The words of a command that reads and of one that changes, the two kinds
// of command an administrator runs beside a holder.
const Words kQueryAndChange[] = {
    {"GETCONFIG", "1", "LD"},
    {"SETNAME", "1", "LOGICALDRIVE", "0", "X"},
};

// A command whose wait was given up makes thousands of calls of the host
// after it (the library looks at each SCSI host's text for each device
// node it checks), and none of them asks the kernel for the lock while the
// given-up wait still blocks: so it makes no more flock calls on the lock,
// the blocking one included, than the same command on a free root. The
// holder holds until the command has ended.
TEST_F(SimulatorLockEndToEndTest, AGivenUpWaitAsksTheKernelForTheLockNoMoreThanAFreeOne)
{
    describe("counted", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    const std::string named = "hostsim: " + lockPath() + ": held by process " + std::to_string(::getpid()) +
                              " for 2000 ms";
    const std::string reads = where_ + "/tmp/proc-locks.log";
    const std::string flocks = where_ + "/tmp/flocks.log";
    for (const Words& words : kQueryAndChange) {
        SCOPED_TRACE(words[0]);
        std::remove(flocks.c_str());
        ProbedRuns probed(reads, flocks, lockPath());
        vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, words);
        const int free = callsIn(flocks);
        ASSERT_GT(free, 0);

        std::remove(flocks.c_str());
        holdTheLock();
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, words);
        letGo();
        EXPECT_NE(r.error.find(named), std::string::npos) << r.error;
        EXPECT_LE(callsIn(flocks), free);
    }
}

// Processes that keep busy every processor they are given, as those of a
// loaded machine do, until the scope ends.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        std::fflush(nullptr);
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    size_t count() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// Until `run` has said `named` on standard error, or has ended; false when
// it ended without saying it.
bool saidWhileRunning(const vyntest::StartedRun& run, const std::string& named)
{
    for (;;) {
        if (vyntest::readFile(run.errPath).find(named) != std::string::npos)
            return true;
        siginfo_t ended = {};
        if (::waitid(P_PID, static_cast<id_t>(run.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == run.pid)
            return vyntest::readFile(run.errPath).find(named) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Beside eight busy loops, a query and a change whose waits meet a holder
// end soon after the hold ends: a hold of 10 s, which they outwait and give
// up, and a hold that ends right as both have given up, so that the lock
// comes free while the commands still make their calls of the host, on
// either clock. Such a command finishes the start it left pending once, at
// its first call after the wait's thread let go, and then runs as on a free
// root.
TEST_F(SimulatorLockEndToEndTest, CommandsBesideAHolderEndSoonAfterTheHoldOnABusyMachine)
{
    describe("busy", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    const std::string named = "hostsim: " + lockPath() + ": held by process " + std::to_string(::getpid()) + " for ";
    const struct Case {
        const char* name;
        const char* clock;
        bool tenSeconds;  // otherwise until every command gave up its wait
    } cases[] = {
        {"a hold of 10 s", "", true},
        {"a hold that ends as the waits are given up", "", false},
        {"a hold that ends as the waits are given up, on the real clock", "real", false},
    };
    BusyLoops busy(8);
    ASSERT_EQ(busy.count(), 8u);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    // 5 s, about five times what each command takes beside the loops on a
    // free root here; five times that on a machine where it takes longer, so
    // that the verdict follows the code, not the machine's speed. A command
    // that went on calling for the lock, or restarted its start without end,
    // took tens of seconds more.
    long enoughAfterTheHoldMs = 5000;
    for (const Words& words : kQueryAndChange) {
        const auto startedAt = std::chrono::steady_clock::now();
        succeed(words);
        const long took = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt)
                .count());
        enoughAfterTheHoldMs = std::max(enoughAfterTheHoldMs, 5 * took);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("VYN_SIMULATOR_CLOCK", c.clock, 1);
        holdTheLock();
        const auto heldAt = std::chrono::steady_clock::now();
        std::vector<vyntest::StartedRun> started;
        for (const Words& words : kQueryAndChange)
            started.push_back(vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words,
                                                    "busy" + std::to_string(started.size())));
        ::unsetenv("VYN_SIMULATOR_CLOCK");
        if (c.tenSeconds) {
            std::this_thread::sleep_until(heldAt + std::chrono::seconds(10));
        } else {
            for (const vyntest::StartedRun& s : started)
                ASSERT_TRUE(saidWhileRunning(s, named)) << vyntest::readFile(s.errPath);
        }
        letGo();
        const auto letGoAt = std::chrono::steady_clock::now();
        for (size_t i = 0; i < started.size(); ++i) {
            SCOPED_TRACE(kQueryAndChange[i][0]);
            const vyntest::ProgramRun r = vyntest::finishVynconf(started[i]);
            EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - letGoAt)
                          .count(),
                      enoughAfterTheHoldMs);
            EXPECT_NE(r.exitCode, -2) << r.error;
            EXPECT_LE(vyntest::occurrences(r.error, named), 1u) << r.error;
        }
    }
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
}

// While a wait of the process that was given up still blocks, a hold is
// refused without asking the kernel for the lock: a command makes thousands
// of calls that need it, and each would otherwise ask for a lock its waiting
// thread is first in line for. Here the wait given up blocks on a pipe and
// the lock itself is free, so that a hold that asked the kernel would have
// it.
TEST_F(SimulatorLockEndToEndTest, AHoldWhileAGivenUpWaitBlocksAsksTheKernelNothing)
{
    describe("asksnothing", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    vyn::hostsim::StateStore store(where_, true);
    store.setWaitScale(0);
    int blocked[2];
    ASSERT_EQ(::pipe2(blocked, O_CLOEXEC), 0);
    const int readEnd = blocked[0];
    const vyn::BoundedWait::Answer answer = vyn::BoundedWait::of(lockPath()).wait(
        [readEnd] {
            char byte = 0;
            return ::read(readEnd, &byte, 1) == 1 ? 0 : -1;
        },
        [](int, int) {}, []() -> std::optional<std::chrono::milliseconds> { return std::nullopt; });
    ASSERT_EQ(answer.outcome, vyn::BoundedWait::Outcome::GivenUp);
    ASSERT_TRUE(store.waitGivenUpStillBlocks());
    const std::string record = vyntest::readFile(lockPath()).substr(0, 37);
    bool held = false;
    try {
        vyn::hostsim::StateStore::Guard guard(store);
        held = true;
    } catch (const vyn::hostsim::StoreLockTimeout&) {
    }
    EXPECT_FALSE(held);
    // No hold was had: its record would have changed.
    EXPECT_EQ(vyntest::readFile(lockPath()).substr(0, 37), record);
    ASSERT_EQ(::write(blocked[1], "x", 1), 1);
    while (store.waitGivenUpStillBlocks())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(blocked[0]);
    ::close(blocked[1]);
    vyn::hostsim::StateStore::Guard guard(store);
    EXPECT_NE(vyntest::readFile(lockPath()).substr(0, 37), record);
}

// Whether a hold of `store` was had, within the command `command`.
bool heldWithin(const std::shared_ptr<vyn::CommandWaits>& command, vyn::hostsim::StateStore& store)
{
    const vyn::CommandScope scope(command);
    try {
        vyn::hostsim::StateStore::Guard guard(store);
        return true;
    } catch (const vyn::hostsim::StoreLockTimeout&) {
        return false;
    }
}

long msSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A wait given up is the command's, not the process's. Command A gives up
// on a holder that does not go on (2 s at a scale of 0); while its call
// still blocks, A's next hold fails at once, but command B of the same
// process waits a whole bound of its own before it gives up too. Once the
// holder has gone and A's call with it, another process's ordinary hold of
// 1.5 s (within the bound) refuses A at once, without a second wait, while
// command C waits for it and has the lock.
TEST_F(SimulatorLockEndToEndTest, AWaitGivenUpIsTheCommandsNotTheProcesss)
{
    describe("commands", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    vyn::hostsim::StateStore store(where_, true);
    store.setWaitScale(0);
    const auto a = std::make_shared<vyn::CommandWaits>();
    const auto b = std::make_shared<vyn::CommandWaits>();
    const auto c = std::make_shared<vyn::CommandWaits>();
    const int threads = threadsOfThisProcess();
    holdTheLock();
    EXPECT_FALSE(heldWithin(a, store));
    {
        const vyn::CommandScope scope(a);
        EXPECT_TRUE(store.waitGivenUpStillBlocks());
    }
    {
        const vyn::CommandScope scope(b);
        EXPECT_FALSE(store.waitGivenUpStillBlocks());
    }
    EXPECT_FALSE(heldWithin(a, store));
    const auto bBegan = std::chrono::steady_clock::now();
    EXPECT_FALSE(heldWithin(b, store));
    EXPECT_GE(msSince(bBegan), static_cast<long>(store.waitBoundMs()));
    // One thread waits for the lock, whichever command gave it up.
    EXPECT_EQ(threadsOfThisProcess(), threads + 1);
    letGo();
    while (threadsOfThisProcess() > threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vyntest::ComingAndGoingHolder hold(where_, 1, 1500, 0);
    ASSERT_TRUE(hold.holding());
    EXPECT_FALSE(heldWithin(a, store));
    EXPECT_TRUE(heldWithin(c, store));
}

// A command's waits together last one bound: one whose other waits (for
// the steps of another's request) spent the whole bound meets the lock held
// and gives up at once; one that spent half of it waits for the rest, and
// then gives up for the command's bound, not for the holder's, which is
// the whole bound: each names the holder and the command's wait.
TEST_F(SimulatorLockEndToEndTest, AWaitHasWhatTheCommandsOtherWaitsLeftOfTheBound)
{
    describe("shares", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    vyn::hostsim::StateStore store(where_, true);
    store.setWaitScale(5);
    ASSERT_EQ(store.waitBoundMs(), 6000u);
    const std::string named = "hostsim: " + lockPath() + ": held by process " + std::to_string(::getpid()) +
                              " after the command waited 6000 ms for other processes' locks";
    const struct Case {
        const char* name;
        uint64_t stepsSpentMs;  // of their bound, 120000 ms of the host's clock
        long atLeastMs;         // what was left of the bound
    } cases[] = {
        {"the whole bound spent", vyn::kLockWaitMs, 0},
        {"half of it spent", vyn::kLockWaitMs / 2, 3000 - 100},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        holdTheLock();
        const auto command = std::make_shared<vyn::CommandWaits>();
        command->spend(t.stepsSpentMs, vyn::kLockWaitMs);
        std::fflush(stderr);
        testing::internal::CaptureStderr();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(heldWithin(command, store));
        const long took = msSince(began);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_GE(took, t.atLeastMs);
        EXPECT_NE(said.find(named), std::string::npos) << said;
        letGo();
        while (vyn::BoundedWait::of(lockPath()).givenUpStillBlocks())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A long-lived process whose start met the lock held keeps its controller
// while the wait it gave up still blocks (the node opens, the driver's
// failure answers a request), and looks at the host's texts as they stand.
// Once the holder lets go and the wait's thread has ended, the next call
// finishes the start, once: the controller answers, and looks at the
// host's texts take no hold of the lock from then on.
TEST_F(SimulatorLockEndToEndTest, AStartThatMetTheLockHeldFinishesOnceAfterTheHold)
{
    describe("pending", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    holdTheLock();
    const std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
    ASSERT_TRUE(sim->ok()) << sim->message();
    vyn::hostsim::SimHostIo& io = sim->io();
    const int threads = threadsOfThisProcess();
    // What the library's look for the driver's hosts asks of each node it checks.
    const auto lookAtTheHosts = [&io] {
        int found = 0;
        for (int h = 0; h < 128; ++h) {
            struct stat st;
            const std::string name = "/sys/class/scsi_host/host" + std::to_string(h) + "/proc_name";
            found += io.stat(name.c_str(), &st) == 0 ? 1 : 0;
        }
        return found;
    };
    const int hosts = lookAtTheHosts();
    EXPECT_GT(hosts, 0);
    const int fd = io.open("/dev/ulb0", O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t revision[12] = {};
    errno = 0;
    EXPECT_EQ(io.ioctl(fd, kRevisionCheckRequest, revision), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // None of those calls tried the start again (each try copies every
    // controller) while the wait it gave up still blocked.
    EXPECT_EQ(io.startsBegun(), 1u);
    letGo();
    // The waiting thread takes the lock, lets go of it and ends.
    while (threadsOfThisProcess() >= threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(io.ioctl(fd, kRevisionCheckRequest, revision), 0);
    const std::string record = vyntest::readFile(lockPath()).substr(0, 37);
    EXPECT_EQ(lookAtTheHosts(), hosts);
    EXPECT_EQ(vyntest::readFile(lockPath()).substr(0, 37), record);
    EXPECT_EQ(io.startsBegun(), 2u);
    io.close(fd);
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
}

}  // namespace
