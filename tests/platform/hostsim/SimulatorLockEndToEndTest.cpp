// The simulator's own lock beside commands. A holder that does not go on
// makes a command answer as the driver's failure, never as a host without
// controllers, after a wait of real time that no sleep scale makes shorter
// than a holder that goes on needs, named with its length; many commands at
// once on one root, each a holder that goes on, fail none; and a long-lived
// process that gives up its waits again and again keeps one thread waiting.
// A wait reads no list of the kernel's locks, which would hold up every file
// lock on the machine while it is read.
#include "DescribedRootTest.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"
#include "platform/hostsim/state/StateStore.h"
#include "support/HeldSimulatorLock.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
// inaccessible. The commands run at once, each waiting on its own.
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
        "Controllers found: 1\nThe driver could not execute the requested IOCTL sssssssssssssssssssssssss, "
        "nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";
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
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("Controller Status                        : Inaccessible"), std::string::npos)
        << listed.output;
    letGo();
    EXPECT_EQ(vyntest::maskDates(run({"GETCONFIG", "1"}).output), vyntest::maskDates(before.output));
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
// /proc/locks, which they make into `log`: the environment their runs get
// while it stands.
class ProbedRuns {
public:
    explicit ProbedRuns(const std::string& log)
    {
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

// The record a holder writes into the lock is whole at every hold: the word,
// the process id in 10 digits and its count of holds in 20, so that two
// holds of one process differ, and a process forked from a holder names
// itself, not its parent.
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
    // Past a power of ten, whatever holds came before.
    for (uint64_t n = first; n < 10 * first + 10; ++n)
        vyn::hostsim::StateStore::Guard holding(store);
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
// holder writes the record's 37 bytes, nothing else, and never past the end
// of the file through a mapping, which would kill the process.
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

// How often each process opened /proc/locks, by process id, as the probe
// noted it in `log`.
std::map<int, int> readsOfTheKernelsLocks(const std::string& log)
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
        EXPECT_EQ(readsOfTheKernelsLocks(log), (std::map<int, int>{}));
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
    EXPECT_EQ(readsOfTheKernelsLocks(log), (std::map<int, int>{{bare.pid, 1}}));
}

}  // namespace
