// A command that meets a request of several steps of another process: it
// waits for that request no longer than for the adapter's own lock file and
// is then refused for that request, named with its process; and it never
// answers from what it read while such a request ran, also when the
// request began and ended within its read. The moments are forced through
// the transport's test hooks and a stop of the other process, as Ctrl-Z
// stops it in its terminal.
#include "Command/Vyn/ForwardingHostIo.h"
#include "DescribedRootTest.h"
#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "Command/Vyn/os/faux_lockfile.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"
#include "support/HeldSimulatorLock.h"
#include "support/PreviousStepsLock.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Words = std::vector<std::string>;
using vyntest::kDone;
using vyntest::logicalDriveText;
constexpr uint32_t kMove = 21;
constexpr char kLocked[] = "Device you are trying to reach is locked by another process.";

// The exit status a run that never ended is given once the test ends it.
constexpr int kNeverEnded = -1;

class StepsWaitEndToEndTest : public vyntest::DescribedRootTest {
protected:
    void TearDown() override
    {
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        DescribedRootTest::TearDown();
    }
    // A controller of 16 more drives on bus 1 with mirrors 1 ("C", 1:8
    // 1:9), 2 ("D", 1:10 1:11) and 3 ("E", 1:12 1:13).
    void threeMirrors(const std::string& name)
    {
        std::string drives = "bus1 = sas 16\n";
        for (int i = 0; i < 16; ++i)
            drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
        describe(name, "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n" + drives);
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "C", "100", "1", "1", "8", "1", "9", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "D", "100", "1", "1", "10", "1", "11", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "E", "100", "1", "1", "12", "1", "13", "noprompt"});
    }
    // `words` in a process of its own, stopped (as Ctrl-Z stops it) once
    // the controller answered its `moves`th container move: it holds the
    // steps, what it moved off the host. Its output goes to `printed`.
    pid_t stoppedAtMove(const Words& words, unsigned moves, const std::string& printed)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            auto seen = std::make_shared<unsigned>(0);
            onRoot->sim->io().setFibAnsweredHook([seen, moves](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (m.ct == kMove && ++*seen == moves)
                    ::raise(SIGSTOP);
            });
            runVynconfAndExit(words, printed);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, WUNTRACED), child);
        EXPECT_TRUE(WIFSTOPPED(status)) << "the request ended before its move";
        return child;
    }
    // A run of vynconf that is given `allowance` to end by itself; one that
    // does not is ended and answers kNeverEnded.
    vyntest::ProgramRun runWithin(const Words& words, std::chrono::milliseconds allowance)
    {
        const vyntest::StartedRun started = vyntest::startVynconf(VYNCONF_PATH, where_, simulator_, words, "within");
        const auto until = std::chrono::steady_clock::now() + allowance;
        int status = 0;
        while (::waitpid(started.pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(started.pid, SIGKILL);
                ::waitpid(started.pid, &status, 0);
                vyntest::ProgramRun never;
                never.exitCode = kNeverEnded;
                never.output = vyntest::readFile(started.outPath);
                return never;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        vyntest::ProgramRun r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        r.output = vyntest::readFile(started.outPath);
        r.error = vyntest::readFile(started.errPath);
        return r;
    }
};

// RVOLUME 3 1 stopped after both moves holds the steps: each change beside
// it waits the whole bound, here with the simulator's sleeps taking no
// time, and is refused with the reason, the volume's request and its
// process, never from what it read half-way. A read does not wait. Once
// the volume goes on, it is made, and each change holds.
TEST_F(StepsWaitEndToEndTest, AChangeBesideAStoppedRequestIsRefusedWithItsReasonWithinTheBound)
{
    threeMirrors("stopped");
    const pid_t volume =
        stoppedAtMove({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"}, 2, where_ + "/volume.out");
    ASSERT_GT(volume, 0);
    const std::string holder = "Process " + std::to_string(volume) + " is creating a RAID volume on the controller.";
    const struct Case {
        const char* what;
        Words words;
    } cases[] = {
        {"a MODIFY of a mirror the volume takes",
         {"MODIFY", "1", "FROM", "1", "TO", "100", "10", "1", "8", "1", "9", "1", "14", "1", "15", "noprompt"}},
        {"a new name of a logical drive it leaves", {"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"}},
        {"a verify of a logical drive it leaves", {"TASK", "START", "1", "LOGICALDRIVE", "2", "verify", "noprompt"}},
    };
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vyntest::ProgramRun r = runWithin(c.words, vyntest::scaled(std::chrono::milliseconds(60000)));
        EXPECT_NE(r.exitCode, kNeverEnded) << "it waited on past the bound\n" << r.output;
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(kLocked), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(holder), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("does not exist"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
    }
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    const vyntest::ProgramRun read = runWithin({"GETCONFIG", "1", "AD"}, vyntest::scaled(std::chrono::milliseconds(60000)));
    EXPECT_EQ(read.exitCode, 0) << read.output;

    ::kill(volume, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(volume, &status, 0), volume);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vyntest::readFile(where_ + "/volume.out");
    const std::string config = run({"GETCONFIG", "1", "LD"}).output;
    EXPECT_NE(config.find("RAID_volume"), std::string::npos) << config;
    succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"});
}

// A change beside a stopped request of several steps whose record others
// may write: the refusal names the process the kernel names, but no request
// of a record that is not the program's own.
TEST_F(StepsWaitEndToEndTest, TheRefusalNamesNoRequestARecordNotTheProgramsOwnTells)
{
    threeMirrors("planted");
    const pid_t volume =
        stoppedAtMove({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"}, 2, where_ + "/volume.out");
    ASSERT_GT(volume, 0);
    const std::string record = where_ + "/var/lock/.ulb0steps";
    ASSERT_TRUE(vyntest::fileExists(record));
    const std::string own = vyntest::readFile(record);
    // Rewritten in place as another could have: no longer of mode 0600.
    ::chmod(record.c_str(), 0666);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const vyntest::ProgramRun r =
        runWithin({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"}, vyntest::scaled(std::chrono::milliseconds(60000)));
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    EXPECT_NE(r.exitCode, kNeverEnded) << r.output;
    EXPECT_NE(r.output.find(kLocked), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Process " + std::to_string(volume) + " is running a request of several steps"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("creating a RAID volume"), std::string::npos) << r.output;
    ::chmod(record.c_str(), 0600);
    ::kill(volume, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(volume, &status, 0), volume);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << own;
}

// A second name another user gives the steps lock that a stopped request
// holds (where the kernel lets one link another's file) does not make the
// lock another's: a change beside the request waits for it as for the lock
// it is, and is refused with the reason; the lock stands as it was.
TEST_F(StepsWaitEndToEndTest, ASecondNameOfAHeldStepsLockIsWaitedForAndRefused)
{
    threeMirrors("secondname");
    const pid_t volume =
        stoppedAtMove({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"}, 2, where_ + "/volume.out");
    ASSERT_GT(volume, 0);
    const std::string lock = where_ + "/var/lib/vynconf/ulb0.stepslock";
    struct stat before;
    ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
    ASSERT_EQ(::link(lock.c_str(), (where_ + "/var/lock/theirs").c_str()), 0);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const vyntest::ProgramRun r =
        runWithin({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"}, vyntest::scaled(std::chrono::milliseconds(60000)));
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    EXPECT_NE(r.exitCode, kNeverEnded) << r.output;
    EXPECT_NE(r.output.find(kLocked), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
    struct stat after;
    ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::kill(volume, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(volume, &status, 0), volume);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vyntest::readFile(where_ + "/volume.out");
}

// A host whose every sleep costs `kPollCost` more of its clock, as a poll
// on a loaded machine costs more than its sleep; it writes into `out` the
// clock at its first lock of the steps lock file and at each sleep since.
class SlowPolls : public ForwardingHostIo {
public:
    static constexpr unsigned kPollCost = 500;
    SlowPolls(HostIo& below, std::string out) : ForwardingHostIo(below), out_(std::move(out)) {}
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const int fd = below_.open(path, flags, mode);
        if (fd >= 0 && std::string(path).find("stepslock") != std::string::npos)
            steps_ = fd;
        return fd;
    }
    int fcntlLock(int fd, int cmd, struct flock* lock) override
    {
        if (fd == steps_ && startedMs_ == kNotYet)
            startedMs_ = below_.clockMs();
        return below_.fcntlLock(fd, cmd, lock);
    }
    void sleepMs(unsigned ms) override
    {
        below_.sleepMs(ms + kPollCost);
        if (startedMs_ != kNotYet)
            vyntest::writeFile(out_, std::to_string(below_.clockMs() - startedMs_));
    }

private:
    static constexpr uint64_t kNotYet = ~uint64_t{0};
    std::string out_;
    int steps_ = -1;
    uint64_t startedMs_ = kNotYet;
};

// Beside a stopped request of several steps, a change whose polls each
// cost half a second more than their sleep: its wait ends at the bound of
// the clock the sleeps move, within a poll's cost, however few polls that
// takes, and the change is refused with the reason.
TEST_F(StepsWaitEndToEndTest, TheWaitEndsAtItsBoundInTimeWhateverEachPollCosts)
{
    threeMirrors("slowpolls");
    const pid_t volume =
        stoppedAtMove({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"}, 2, where_ + "/volume.out");
    ASSERT_GT(volume, 0);
    const std::string waited = where_ + "/waited";
    const std::string printed = where_ + "/change.out";
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    std::fflush(nullptr);
    const pid_t change = ::fork();
    if (change == 0) {
        const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
        new ScopedHostIo(*new SlowPolls(hostIo(), waited));
        runVynconfAndExit({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"}, printed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(change, &status, 0), change);
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    const std::string output = vyntest::readFile(printed);
    EXPECT_NE(output.find(kLocked), std::string::npos) << output;
    ASSERT_TRUE(vyntest::fileExists(waited));
    const unsigned long spentMs = std::stoul(vyntest::readFile(waited));
    EXPECT_GE(spentMs, 120000u);
    EXPECT_LE(spentMs, 120000u + 50u + SlowPolls::kPollCost);
    ::kill(volume, SIGCONT);
    ASSERT_EQ(::waitpid(volume, &status, 0), volume);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vyntest::readFile(where_ + "/volume.out");
}

// A process that holds the simulator's own lock and does not go on (the
// test holds it here, as a process stopped inside a request would) keeps no
// command waiting for good, a read no more than a change: each gives up its
// wait once, at the bound, with the simulator's sleeps taking no time, and
// finds the controller it cannot reach, a read showing it inaccessible,
// and both failing as the driver's failure, and the simulator names its
// lock and the holder. Once the lock is free, the commands run as before.
// The bound is judged by what the simulator says it waited, not by the time
// the commands took: on a loaded machine their own work may take longer
// than any allowance.
TEST_F(StepsWaitEndToEndTest, ACommandBesideAHolderOfTheSimulatorsLockEndsWithinTheBound)
{
    threeMirrors("simulatorlock");
    const std::string lock = vyntest::HeldSimulatorLock::pathUnder(where_);
    vyntest::HeldSimulatorLock held;
    ASSERT_TRUE(held.take(where_));
    const std::string named = "hostsim: " + lock + ": held by process " + std::to_string(::getpid()) + " for ";
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const struct Case {
        Words words;
        bool fails;
        const char* said;
    } cases[] = {
        {{"GETCONFIG", "1", "AD"}, true, "Inaccessible"},
        {{"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"}, true, "The driver could not execute the requested IOCTL"},
    };
    std::vector<Words> words;
    for (const Case& c : cases)
        words.push_back(c.words);
    const std::vector<vyntest::ProgramRun> runs = vyntest::runVynconfTogether(VYNCONF_PATH, where_, simulator_, words);
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    held.letGo();
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const vyntest::ProgramRun& r = runs[i];
        SCOPED_TRACE(c.words[0]);
        EXPECT_EQ(r.exitCode != 0, c.fails) << r.output;
        // One wait, given up at the floor of the bound.
        EXPECT_EQ(vyntest::occurrences(r.error, named), 1u) << r.error;
        EXPECT_NE(r.error.find(named + "2000 ms"), std::string::npos) << r.error;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Controllers found: 0"), std::string::npos) << r.output;
    }
    succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"});
}

// A host on which the command's first write lock of the adapter's lock file
// (its write handle, which a change takes after its read) first waits
// until the test has started a holder of the steps: a byte written on
// `ask`, the test's answer read on `told`.
class StepsTakenAfterTheRead : public ForwardingHostIo {
public:
    StepsTakenAfterTheRead(HostIo& below, int ask, int told) : ForwardingHostIo(below), ask_(ask), told_(told) {}
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const int fd = below_.open(path, flags, mode);
        if (fd >= 0 && std::string(path) == "/var/lock/.ulb0lock")
            adapterLock_ = fd;
        return fd;
    }
    int fcntlLock(int fd, int cmd, struct flock* lock) override
    {
        if (fd == adapterLock_ && cmd == F_SETLK && lock->l_type == F_WRLCK && !asked_) {
            asked_ = true;
            char answer = 0;
            if (::write(ask_, "h", 1) != 1 || ::read(told_, &answer, 1) != 1)
                ::_exit(1);
        }
        return below_.fcntlLock(fd, cmd, lock);
    }
    int close(int fd) override
    {
        if (fd == adapterLock_)
            adapterLock_ = -1;
        return below_.close(fd);
    }

private:
    int ask_;
    int told_;
    int adapterLock_ = -1;
    bool asked_ = false;
};

// A creation without a name (a logical drive, a RAID volume) whose read
// found the steps free, while a request of several steps of another process
// took them before the creation chose its default name: the creation waits
// for that request to the bound and is refused with the reason, naming the
// request's process, and announces no name, since the library gave none
// and no drive was made.
TEST_F(StepsWaitEndToEndTest, ACreationRefusedForTheStepsAnnouncesNoNameAndNamesTheHolder)
{
    const struct Case {
        const char* what;
        Words words;
    } cases[] = {
        {"logical drive", {"CREATE", "1", "LOGICALDRIVE", "100", "1", "1", "14", "1", "15", "noprompt"}},
        {"volume", {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "2", "3", "noprompt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        threeMirrors(std::string("refused") + c.what[0]);
        const std::string before = run({"GETCONFIG", "1", "LD"}).output;
        const std::string printed = where_ + "/create.out";
        int ask[2];
        int told[2];
        ASSERT_EQ(::pipe(ask), 0);
        ASSERT_EQ(::pipe(told), 0);
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
        std::fflush(nullptr);
        const pid_t create = ::fork();
        if (create == 0) {
            ::close(ask[0]);
            ::close(told[1]);
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            new ScopedHostIo(*new StepsTakenAfterTheRead(hostIo(), ask[1], told[0]));
            runVynconfAndExit(c.words, printed);
        }
        ::close(ask[1]);
        ::close(told[0]);
        // The creation's write handle comes after its read: the holder
        // starts then, or never when the creation ended before it.
        char asked = 0;
        const bool reached = ::read(ask[0], &asked, 1) == 1;
        std::unique_ptr<vyntest::previous::Holder> request;
        if (reached)
            request = std::make_unique<vyntest::previous::Holder>(where_ + "/var/lock/.ulb0stepslock");
        EXPECT_EQ(::write(told[1], "g", 1), 1);
        ::close(ask[0]);
        ::close(told[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(create, &status, 0), create);
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        const std::string output = vyntest::readFile(printed);
        ASSERT_TRUE(reached) << output;
        ASSERT_TRUE(request->started());
        EXPECT_NE(output.find(kLocked), std::string::npos) << output;
        EXPECT_NE(output.find("Process " + std::to_string(request->pid()) +
                              " is running a request of several steps on the controller."),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("Creating logical device"), std::string::npos) << output;
        EXPECT_EQ(output.find("LogicalDrv"), std::string::npos) << output;
        EXPECT_EQ(output.find(kDone), std::string::npos) << output;
        ASSERT_TRUE(request->release());
        EXPECT_EQ(run({"GETCONFIG", "1", "LD"}).output, before);
    }
}

// A process of the previous release as it runs beside this one: it knows
// nothing of this release's steps lock (its path leads to a file no one
// else takes) and holds that release's, taken as that release takes it,
// from before its request to its end. It stops, as Ctrl-Z stops it, right
// after it wrote its record, or once the controller answered its second
// container move.
class PreviousRelease : public ForwardingHostIo {
public:
    enum class StopAt { Record, SecondMove };
    PreviousRelease(HostIo& below, StopAt stop) : ForwardingHostIo(below), stop_(stop) {}

    int open(const char* path, int flags, mode_t mode = 0) override
    {
        return below_.open(knownPath(path), flags, mode);
    }
    int lstat(const char* path, struct stat* st) override { return below_.lstat(knownPath(path), st); }
    int rename(const char* from, const char* to) override
    {
        const int renamed = below_.rename(from, to);
        const std::string target = to;
        if (renamed == 0 && stop_ == StopAt::Record && !stopped_ &&
            target.size() > 11 && target.compare(target.size() - 11, 11, "/.ulb0steps") == 0) {
            stopped_ = true;
            ::raise(SIGSTOP);
        }
        return renamed;
    }

private:
    static const char* knownPath(const char* path)
    {
        return std::string(path) == "/var/lib/vynconf/ulb0.stepslock" ? "/var/lib/vynconf/ulb0.unknown" : path;
    }
    StopAt stop_;
    bool stopped_ = false;
};

class PreviousReleaseEndToEndTest : public StepsWaitEndToEndTest {
protected:
    std::string formerLock() const { return where_ + "/var/lock/.ulb0stepslock"; }
    std::string record() const { return where_ + "/var/lock/.ulb0steps"; }
    // `words` as the previous release runs them, stopped at `stop`.
    pid_t previousStoppedAt(const Words& words, PreviousRelease::StopAt stop, const std::string& printed)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            const int lock = vyntest::previous::openStepsLock(formerLock());
            if (lock < 0 || vyntest::previous::tryLock(lock) != 0 || !vyntest::previous::countHold(lock))
                ::_exit(1);
            auto moves = std::make_shared<unsigned>(0);
            onRoot->sim->io().setFibAnsweredHook([moves, stop](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (stop == PreviousRelease::StopAt::SecondMove && m.ct == kMove && ++*moves == 2)
                    ::raise(SIGSTOP);
            });
            new ScopedHostIo(*new PreviousRelease(hostIo(), stop));
            runVynconfAndExit(words, printed);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, WUNTRACED), child);
        EXPECT_TRUE(WIFSTOPPED(status)) << "the request ended before it stopped";
        return child;
    }
};

// RVOLUME 3 1 of the previous release, stopped right after it wrote its
// record or after both its moves: a read of this release leaves its record
// as it is, a change of either of its sources waits for it the whole bound
// and is refused with the reason, naming its request and its process. Once
// it goes on, it makes its volume, and each change holds.
TEST_F(PreviousReleaseEndToEndTest, ARequestOfThePreviousReleaseIsWaitedForAndNeverMended)
{
    const struct Moment {
        const char* what;
        PreviousRelease::StopAt stop;
    } moments[] = {
        {"right after its record", PreviousRelease::StopAt::Record},
        {"after both its moves", PreviousRelease::StopAt::SecondMove},
    };
    for (const Moment& at : moments) {
        SCOPED_TRACE(at.what);
        threeMirrors(std::string("previous") + (at.stop == PreviousRelease::StopAt::Record ? "record" : "moves"));
        const std::string printed = where_ + "/volume.out";
        const pid_t volume =
            previousStoppedAt({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"}, at.stop, printed);
        ASSERT_GT(volume, 0);
        ASSERT_TRUE(vyntest::fileExists(record()));
        const std::string written = vyntest::readFile(record());
        ASSERT_EQ(written.rfind("volume " + std::to_string(volume) + " ", 0), 0u) << written;

        const vyntest::ProgramRun read =
            runWithin({"GETCONFIG", "1", "LD"}, vyntest::scaled(std::chrono::milliseconds(60000)));
        EXPECT_EQ(read.exitCode, 0) << read.output;
        ASSERT_TRUE(vyntest::fileExists(record()));
        EXPECT_EQ(vyntest::readFile(record()), written);

        const std::string holder =
            "Process " + std::to_string(volume) + " is creating a RAID volume on the controller.";
        const Words changes[] = {
            {"SETNAME", "1", "LOGICALDRIVE", "1", "Renamed"},
            {"MODIFY", "1", "FROM", "3", "TO", "100", "10", "1", "12", "1", "13", "1", "14", "1", "15", "noprompt"},
            {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"},
        };
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
        for (const Words& words : changes) {
            SCOPED_TRACE(words[0]);
            const vyntest::ProgramRun r = runWithin(words, vyntest::scaled(std::chrono::milliseconds(60000)));
            EXPECT_NE(r.exitCode, kNeverEnded) << "it waited on past the bound\n" << r.output;
            EXPECT_NE(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find(kLocked), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(holder), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        }
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        EXPECT_EQ(vyntest::readFile(record()), written);

        ::kill(volume, SIGCONT);
        int status = 0;
        ASSERT_EQ(::waitpid(volume, &status, 0), volume);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vyntest::readFile(printed);
        EXPECT_NE(vyntest::readFile(printed).find(kDone), std::string::npos) << vyntest::readFile(printed);
        EXPECT_FALSE(vyntest::fileExists(record()));
        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_NE(config.find("RAID_volume"), std::string::npos) << config;
        succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"});
    }
}

// The other way round: RVOLUME 3 1 of this release stopped right after its
// record (or after both its moves) holds the previous release's lock as
// that release takes its own: a change or a mend of that release finds the
// file its own and held by the volume's process, so it waits and mends
// nothing. The volume's hold is counted in that file too, as that release
// tells a request that ran within its read. Once the volume goes on, it is
// made, and that release takes its lock again.
TEST_F(PreviousReleaseEndToEndTest, ARequestOfThisReleaseHoldsThePreviousReleasesLock)
{
    threeMirrors("thisrelease");
    struct stat before = {};
    const bool stood = ::lstat(formerLock().c_str(), &before) == 0;
    const pid_t volume =
        stoppedAtMove({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"}, 2, where_ + "/volume.out");
    ASSERT_GT(volume, 0);
    ASSERT_TRUE(vyntest::fileExists(record()));
    struct stat held;
    ASSERT_EQ(::lstat(formerLock().c_str(), &held), 0);
    EXPECT_TRUE(vyntest::previous::isOwnLock(held));
    EXPECT_TRUE(!stood || held.st_size > before.st_size);
    EXPECT_EQ(vyntest::previous::triedBesideAHolder(formerLock(), volume), 0);
    struct stat after;
    ASSERT_EQ(::lstat(formerLock().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, held.st_ino);

    ::kill(volume, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(volume, &status, 0), volume);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vyntest::readFile(where_ + "/volume.out");
    EXPECT_NE(run({"GETCONFIG", "1", "LD"}).output.find("RAID_volume"), std::string::npos);
    vyntest::previous::Holder next(formerLock());
    EXPECT_TRUE(next.started());
}

// RVOLUME 3 1 of the previous release, stopped right after it wrote its
// record, holds only that release's lock. A change of this release that
// came first took this release's own lock and waits behind it for the
// previous release's (on the host's own clock, so that it still waits
// there); six changes started together then wait at the own lock behind
// that one. Each is refused at the bound naming the volume's process and
// its request, never the change that only waits.
TEST_F(PreviousReleaseEndToEndTest, ChangesWaitingTogetherEachNameTheHolderOfTheSteps)
{
    threeMirrors("waitingtogether");
    const pid_t volume = previousStoppedAt({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"},
                                           PreviousRelease::StopAt::Record, where_ + "/volume.out");
    ASSERT_GT(volume, 0);
    ASSERT_EQ(vyntest::readFile(record()).rfind("volume " + std::to_string(volume) + " ", 0), 0u);
    const vyntest::StartedRun first = vyntest::startVynconf(VYNCONF_PATH, where_, simulator_,
                                                            {"SETNAME", "1", "LOGICALDRIVE", "1", "First"}, "first");
    ASSERT_GT(first.pid, 0);
    // Ended however the test ends: it would wait out the whole bound.
    const struct Ended {
        pid_t pid;
        ~Ended()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } ended{first.pid};
    // It holds the own lock once the kernel names it there.
    const std::string own = where_ + "/var/lib/vynconf/ulb0.stepslock";
    for (;;) {
        const int fd = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
        const long holder = fd >= 0 ? vyntest::previous::holderOf(fd) : 0;
        if (fd >= 0)
            ::close(fd);
        if (holder == first.pid)
            break;
        ASSERT_EQ(::waitpid(first.pid, nullptr, WNOHANG), 0) << vyntest::readFile(first.outPath);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const std::string holder = "Process " + std::to_string(volume) + " is creating a RAID volume on the controller.";
    std::vector<Words> changes;
    for (int i = 0; i < 6; ++i)
        changes.push_back({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed" + std::to_string(i)});
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const std::vector<vyntest::ProgramRun> runs = vyntest::runVynconfTogether(VYNCONF_PATH, where_, simulator_, changes);
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        const vyntest::ProgramRun& r = runs[i];
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(kLocked), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(holder), std::string::npos) << r.output;
        EXPECT_EQ(vyntest::occurrences(r.output, "Process "), 1u) << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
    }

    ::kill(volume, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(volume, &status, 0), volume);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vyntest::readFile(where_ + "/volume.out");
    EXPECT_NE(run({"GETCONFIG", "1", "LD"}).output.find("RAID_volume"), std::string::npos);
}

struct WithinARead {
    const char* name;
    Words here;
    Words other;
    const char* never;  // the half-way answer it must never give
};

void PrintTo(const WithinARead& w, std::ostream* out) { *out << w.name; }

class RequestWithinAReadEndToEndTest : public StepsWaitEndToEndTest,
                                       public ::testing::WithParamInterface<WithinARead> {
protected:
    // Runs `here` in this process and, right after the controller answered
    // its `moment`th request, `other` whole in a process of its own.
    vyntest::ProgramRun meetAt(const Words& here, const Words& other, size_t moment, vyntest::ProgramRun& otherRun)
    {
        size_t answered = 0;
        return runHere(here, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment&) {
                if (++answered == moment)
                    otherRun = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, other);
            });
        });
    }
};

// `other`, a RAID volume over mirrors 1 and 3, runs whole while `here`, a
// change that names mirror 1, reads the configuration, at moments spread
// over that read up to its last request. `here` then answers as it does
// after the volume, never from the mix of before and after its read would
// hold.
TEST_P(RequestWithinAReadEndToEndTest, TheChangeAnswersAsAfterTheRequest)
{
    const WithinARead& t = GetParam();
    StorLibInit library;
    threeMirrors("made");
    const std::string made = where_;
    // How many requests `here` alone has answered when it takes the
    // controller for its change: its read is over by then.
    where_ = made + "-alone";
    std::filesystem::copy(made, where_, std::filesystem::copy_options::recursive);
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    // The adapter phys (FIB 612) are the last of the configuration a
    // command reads, after its containers (FIB 500): a request after the
    // last container it read leaves it a whole view, which the change's own
    // checks judge.
    constexpr unsigned kAdapterPhy = 612;
    constexpr unsigned kContainer = 500;
    size_t answered = 0;
    size_t lastOfTheRead = 0;
    bool phys = false;
    runHere(t.here, [&](vyn::hostsim::SimHostIo& io) {
        io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
            ++answered;
            phys = phys || m.command == kAdapterPhy;
            if (!phys && m.command == kContainer)
                lastOfTheRead = answered;
        });
    });
    ASSERT_GT(lastOfTheRead, 4u);
    // What `here` answers after `other`, one after the other.
    where_ = made + "-after";
    std::filesystem::copy(made, where_, std::filesystem::copy_options::recursive);
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    succeed(t.other);
    const vyntest::ProgramRun after = run(t.here);
    ASSERT_NE(after.exitCode, 0) << after.output;

    constexpr size_t kMoments = 12;
    for (size_t i = 0; i < kMoments; ++i) {
        const size_t moment = 1 + i * (lastOfTheRead - 2) / kMoments;
        SCOPED_TRACE("after request " + std::to_string(moment) + " of " + std::to_string(lastOfTheRead));
        where_ = made + "-" + std::to_string(moment);
        std::filesystem::copy(made, where_, std::filesystem::copy_options::recursive);
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        vyntest::ProgramRun other;
        const vyntest::ProgramRun here = meetAt(t.here, t.other, moment, other);
        EXPECT_EQ(other.exitCode, 0) << other.output << other.error;
        EXPECT_NE(other.output.find(kDone), std::string::npos) << other.output << other.error;
        EXPECT_EQ(here.output.find(t.never), std::string::npos) << here.output;
        EXPECT_EQ(vyntest::maskDates(here.output), vyntest::maskDates(after.output));
        EXPECT_EQ(here.exitCode, after.exitCode) << here.output;
        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_NE(logicalDriveText(config, 1).find("RAID_volume"), std::string::npos) << config;
    }
}

INSTANTIATE_TEST_SUITE_P(
    BesideAVolume, RequestWithinAReadEndToEndTest,
    ::testing::Values(
        WithinARead{"ModifyOfItsMirror",
                    {"MODIFY", "1", "FROM", "1", "TO", "100", "10", "1", "8", "1", "9", "1", "14", "1", "15",
                     "noprompt"},
                    {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "3", "noprompt"},
                    "Logical device does not exist."},
        WithinARead{"VolumeOfItsMirror",
                    {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "2", "1", "noprompt"},
                    {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "3", "noprompt"},
                    "The specified logical device was not found."}),
    [](const ::testing::TestParamInfo<WithinARead>& info) { return std::string(info.param.name); });

}  // namespace
