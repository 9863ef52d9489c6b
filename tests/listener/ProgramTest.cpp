#include "AenTestSupport.h"
#include "ProgramSupport.h"
#include "support/ScopedUmask.h"

#include "listener/AenDaemon.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using aentest::kDeadline;
using aentest::signalBit;

// Every signal that came decides together, in whatever order the system
// would have handed them over.
TEST(LauncherVerdict, EverySignalReceivedCountsWhateverCameFirst)
{
    const struct {
        std::vector<int> received;
        int status;
        int decidedBy;
    } cases[] = {
        {{SIGUSR1}, 0, SIGUSR1},
        // Started, then ended at once.
        {{SIGUSR1, SIGCHLD}, 0, SIGUSR1},
        {{SIGCHLD, SIGUSR1}, 0, SIGUSR1},
        // Ended without a word.
        {{SIGCHLD}, 1, SIGCHLD},
        // The alarm, or the daemon's word of a failure, at any point.
        {{SIGALRM}, 1, SIGALRM},
        {{SIGUSR1, SIGALRM}, 1, SIGALRM},
        {{SIGALRM, SIGUSR1, SIGCHLD}, 1, SIGALRM},
        {{SIGCHLD, SIGALRM}, 1, SIGALRM},
        {{}, 1, 0},
    };
    for (const auto& c : cases) {
        sigset_t received;
        sigemptyset(&received);
        std::string named;
        for (const int signal : c.received) {
            sigaddset(&received, signal);
            named += std::to_string(signal) + " ";
        }
        const AenLauncherVerdict verdict = AenVerdictFrom(received);
        EXPECT_EQ(verdict.status, c.status) << named;
        EXPECT_EQ(verdict.signal, c.decidedBy) << named;
    }
}

TEST(DaemonLogSize, ASmallerSizeIsTakenAndAnyOtherRefusedForTheCap)
{
    const struct {
        const char* value;
        bool taken;
        std::size_t bytes;
    } cases[] = {
        {nullptr, true, kAenLogMaxBytes},
        {"1048576", true, 1048576},
        {"65536", true, kAenLogMinBytes},
        {"33554432", true, kAenLogMaxBytes},
        {"33554433", false, kAenLogMaxBytes},
        {"99999999999999999999999999", false, kAenLogMaxBytes},
        {"65535", false, kAenLogMaxBytes},
        {"0", false, kAenLogMaxBytes},
        {"", false, kAenLogMaxBytes},
        {"-1048576", false, kAenLogMaxBytes},
        {"1048576 ", false, kAenLogMaxBytes},
        {"1MiB", false, kAenLogMaxBytes},
    };
    for (const auto& c : cases) {
        std::size_t bytes = 0;
        EXPECT_EQ(AenLogMaxBytesFrom(c.value, &bytes), c.taken) << (c.value ? c.value : "unset");
        EXPECT_EQ(bytes, c.bytes) << (c.value ? c.value : "unset");
    }
}

class ProgramTest : public aentest::AenDaemonTest {};

TEST_F(ProgramTest, WithoutPlugInsTheDaemonStartsThenStopsCleanly)
{
    writeInstallFile("PlugInConfig.txt", "# no plug-in configured\n");
    const auto spawned = std::chrono::steady_clock::now();
    const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
    ASSERT_GT(launcher, 0);
    // Status 0 is the daemon's word (SIGUSR1, logged below) arriving before
    // the launcher's 4-second alarm. How much sooner depends on the load of
    // the machine, so no clock bounds it here.
    const aentest::LauncherEnd launched = aentest::waitLauncher(launcher, spawned, kDeadline);
    EXPECT_TRUE(launched.reportedTheStart()) << "status " << launched.status;

    // The detached daemon is now this process's child: it ends by itself.
    int status = 0;
    pid_t daemon = -1;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while ((daemon = ::waitpid(-1, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The launcher shares the log; its closing lines may land after the
    // daemon's, since the daemon stops at once here.
    std::vector<std::string> log = daemonLog();
    while (!log.empty() && (log.back().find("] daemonize - Leaving daemonize") != std::string::npos ||
                            log.back().find("] child_handler - ") != std::string::npos))
        log.pop_back();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("AEN_DAEMON: bye bye "), std::string::npos) << log.back();
    EXPECT_EQ(log.back().substr(log.back().size() - 20), "AEN_DAEMON: bye bye ");
    EXPECT_TRUE(logHas("--- Initailizing Vyn Event Listener Daemon ---"));
    EXPECT_TRUE(logHas("<version>      : 1.0.0.0"));
    EXPECT_TRUE(logHas(launched.heard()));
    EXPECT_TRUE(logHas("No Plugin found, exiting the daemon.."));
    EXPECT_TRUE(logHas("PlugIn Loading fails, Closing down Aen Daemon"));
    EXPECT_TRUE(logHas("AEN_DAEMON: closing shop "));
    const std::string stopLog = vyntest::readFile(hostFile("/var/log/vynconf.log"));
    EXPECT_NE(stopLog.find("ENTER:AenTerminateMonitor - waiting for Aen Monitor End"), std::string::npos);
    EXPECT_NE(stopLog.find("ENTER:AenTerminateMonitor - EXIT:AenTerminateMonitor"), std::string::npos);
    // The daemon, which runs with no umask, made that log: written by it alone.
    struct stat info;
    ASSERT_EQ(::stat(hostFile("/var/log/vynconf.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// The daemon sets its umask to 0 so that each file it makes gets the mode
// it means; none grants more than its caller's umask allowed: its log, made
// by the launcher, and the stop's log, made by the daemon once detached.
TEST_F(ProgramTest, FilesTheDaemonMakesGrantNoMoreThanItsCallersUmask)
{
    writeInstallFile("PlugInConfig.txt", "# no plug-in configured\n");
    const struct {
        mode_t umask;
        unsigned mode;
    } cases[] = {{0, 0644}, {022, 0644}, {027, 0640}, {077, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << c.umask);
        const std::string logs[] = {hostFile("/var/log/vynlistend.log"), hostFile("/var/log/vynconf.log")};
        for (const std::string& log : logs)
            std::remove(log.c_str());
        auto spawned = std::chrono::steady_clock::now();
        pid_t launcher = 0;
        {
            const vyntest::ScopedUmask mask(c.umask);
            spawned = std::chrono::steady_clock::now();
            launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
        }
        ASSERT_GT(launcher, 0);
        const pid_t daemon = aentest::forkedDaemon(launcher, kDeadline);
        const aentest::ChildGuard guard(daemon, launcher);
        ASSERT_GT(daemon, 0);
        EXPECT_TRUE(aentest::waitLauncher(launcher, spawned, kDeadline).reportedTheStart());
        // Without a plug-in the daemon stops by itself.
        EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
        for (const std::string& log : logs) {
            struct stat info;
            ASSERT_EQ(::stat(log.c_str(), &info), 0) << log;
            EXPECT_EQ(info.st_mode & 07777, c.mode) << log;
        }
    }
}

TEST_F(ProgramTest, ALogSizeAboveTheCapIsRefusedAndTheCapKept)
{
    writeInstallFile("PlugInConfig.txt", "# no plug-in configured\n");
    ::setenv(AEN_LOG_SIZE_VARIABLE, "33554433", 1);
    const auto spawned = std::chrono::steady_clock::now();
    const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
    ::unsetenv(AEN_LOG_SIZE_VARIABLE);
    ASSERT_GT(launcher, 0);
    EXPECT_TRUE(aentest::waitLauncher(launcher, spawned, kDeadline).reportedTheStart());
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (::waitpid(-1, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(logHas("VYNLISTEND_LOG_MAX_BYTES=33554433 refused: not a size of 65536 to 33554432 bytes; the log "
                       "is kept within 33554432 bytes"));
    EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));
}

TEST_F(ProgramTest, DelayedStartLeavesTheLauncherWithOneAfterFourSeconds)
{
    writeInstallFile("PlugInConfig.txt", "# no plug-in configured\n");
    const auto started = std::chrono::steady_clock::now();
    const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {"delayed"});
    ASSERT_GT(launcher, 0);
    EXPECT_EQ(aentest::waitExit(launcher, kDeadline), 1);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The alarm, not the daemon's 60-second sleep, ended the wait; the upper
    // bound leaves a busy machine room.
    EXPECT_GE(waited, 3900ms);
    EXPECT_LT(waited, aentest::scaled(20s));
    EXPECT_TRUE(logHas("CHILD_HANDLER: received SIGALRM"));

    // The daemon is still in its 60-second sleep: end it by its pid.
    const pid_t daemon = aentest::findChild(launcher, kDeadline);
    ASSERT_GT(daemon, 0);
    ::kill(daemon, SIGKILL);
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), -2);
}

// The fields of /proc/<pid>/stat after the command's name, from the state
// letter on; none once it is gone.
std::vector<std::string> statFields(pid_t pid)
{
    const std::string stat = aentest::procText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(") ");
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(close + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The state letter of `pid`; '\0' once it is gone.
char stateOf(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    return fields.empty() ? '\0' : fields[0][0];
}

// Whether `pid` has ended with every thread of it: gone, or a zombie whose
// main thread alone is left. Its main thread shows 'Z' as soon as it has
// ended, but its parent hears of the end only once the others have ended
// too, a sanitizer's runtime thread among them.
bool endedWhole(pid_t pid)
{
    const char state = stateOf(pid);
    if (state != 'Z')
        return state == '\0';
    int threads = 0;
    if (DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (const dirent* entry = ::readdir(tasks))
            threads += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return threads <= 1;
}

// The parent, process group and session of `pid`; 0 once it is gone.
pid_t parentOf(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    return fields.size() > 1 ? static_cast<pid_t>(std::atoi(fields[1].c_str())) : 0;
}

pid_t groupOf(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    return fields.size() > 2 ? static_cast<pid_t>(std::atoi(fields[2].c_str())) : 0;
}

pid_t sessionOf(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    return fields.size() > 3 ? static_cast<pid_t>(std::atoi(fields[3].c_str())) : 0;
}

// The pid a test's script wrote to `path` once the line is whole; 0 when it
// has not within the deadline.
pid_t writtenPid(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        const std::string text = vyntest::readFile(path);
        if (!text.empty() && text.back() == '\n')
            return static_cast<pid_t>(std::atoi(text.c_str()));
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(5ms);
    }
}

// A daemon with nothing to do reports its start, then ends at once: its
// launcher, held from the daemon's fork until the daemon has ended, finds
// SIGUSR1 and SIGCHLD both pending when it runs again, and still takes the
// start as reported. Only the starts in which both were pending, and the
// alarm not yet, count; a launcher that took SIGUSR1 before it was held
// shows nothing here.
TEST_F(ProgramTest, ALauncherThatFindsTheStartAndTheEndBothPendingExitsZero)
{
    writeInstallFile("PlugInConfig.txt", "# no plug-in configured\n");
    constexpr int kShown = 3;
    int shown = 0;
    for (int attempt = 0; attempt < 30 && shown < kShown; ++attempt) {
        SCOPED_TRACE("start " + std::to_string(attempt));
        std::remove(hostFile("/var/log/vynlistend.log").c_str());
        const auto spawned = std::chrono::steady_clock::now();
        const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
        ASSERT_GT(launcher, 0);
        const pid_t daemon = aentest::forkedDaemon(launcher, kDeadline);
        ::kill(launcher, SIGSTOP);
        const aentest::ChildGuard guard(daemon, launcher);
        ASSERT_GT(daemon, 0);
        // The daemon, the held launcher's child, stays a zombie once ended.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!endedWhole(daemon) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        const std::uint64_t pending = aentest::pendingSignals(launcher);
        const bool both = (pending & signalBit(SIGUSR1)) != 0 && (pending & signalBit(SIGCHLD)) != 0 &&
                          (pending & signalBit(SIGALRM)) == 0;
        ::kill(launcher, SIGCONT);
        const aentest::LauncherEnd launched = aentest::waitLauncher(launcher, spawned, kDeadline);
        if (!both) {
            EXPECT_TRUE(launched.reportedTheStart()) << "status " << launched.status;
            continue;
        }
        ++shown;
        EXPECT_EQ(launched.status, 0);
        EXPECT_TRUE(logHas("CHILD_HANDLER: received SIGUSR1 (SIGCHLD too)"));
        EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
    }
    EXPECT_EQ(shown, kShown) << "the launcher took the daemon's word before it was held";
}

// The next stop of `pid`, a process this one traces, as waitpid gives its
// status; 0 when it ended instead, or none came before `deadline`.
int nextStop(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, __WALL | WNOHANG);
        if (got != 0)
            return got == pid && WIFSTOPPED(status) ? status : 0;
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(1ms);
    }
}

// Lets `pid`, stopped and traced by this process with its forks, run until
// it forks: the new process's pid, or 0 when it ended first or the deadline
// passed. Held in the tracer's stop at its fork, it runs on only once
// detached; the new process, traced from its start, waits in its first stop
// for the caller to detach it.
pid_t traceUntilTheFork(pid_t pid)
{
    ::kill(pid, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (int status; (status = nextStop(pid, deadline)) != 0;) {
        const int event = status >> 16;
        if (event == PTRACE_EVENT_FORK) {
            unsigned long child = 0;
            ::ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child);
            return static_cast<pid_t>(child);
        }
        // A stop of its group, or a signal, which it is given but SIGSTOP.
        const int signal = event == 0 && WSTOPSIG(status) != SIGSTOP ? WSTOPSIG(status) : 0;
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    return 0;
}

// Detaches `pid`, traced by this process, once it waits in a stop.
bool detachOnceStopped(pid_t pid)
{
    return nextStop(pid, std::chrono::steady_clock::now() + kDeadline) != 0 &&
           ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0;
}

// The process that traces `pid` ("self": this one); 0 when none does or it
// is gone.
pid_t tracerOf(const std::string& pid)
{
    const std::string status = aentest::procText("/proc/" + pid + "/status");
    const std::string field = "\nTracerPid:";
    const std::size_t at = status.find(field);
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(status.c_str() + at + field.size()));
}

// The launcher blocks the signals of its verdict before it forks: a daemon
// that reports its start and ends before its launcher has come back from
// the fork leaves both signals pending, and the launcher takes the start as
// reported. The launcher, started by a shell that stops itself first, is
// traced by this process and held in its fork until the daemon has ended.
// Where this process may not trace the launcher, the test is skipped and
// says why: a system that refuses tracing, whatever error it answers, or a
// launcher another process traces already, as a tracer of this process that
// follows its forks (strace -f) does from the launcher's start.
TEST_F(ProgramTest, ADaemonThatReportsAndEndsBeforeItsLauncherLeavesTheForkLeavesItZero)
{
    if (const pid_t tracer = tracerOf("self"))
        GTEST_SKIP() << "this process is traced by process " << tracer << ", which may trace what it starts too";
    writeInstallFile("PlugInConfig.txt", "# no plug-in configured\n");
    const auto spawned = std::chrono::steady_clock::now();
    const pid_t launcher = aentest::spawnProgram("/bin/sh", {"-c", "kill -STOP $$; exec \"$0\"", VYNLISTEND_PATH});
    ASSERT_GT(launcher, 0);
    const aentest::ChildGuard guard(0, launcher);
    const std::string launcherId = std::to_string(launcher);
    // A launcher another process traces shows its stop as 't', never 'T'.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (stateOf(launcher) != 'T' && tracerOf(launcherId) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    if (const pid_t tracer = tracerOf(launcherId))
        GTEST_SKIP() << "the launcher is traced by process " << tracer << " already";
    ASSERT_EQ(stateOf(launcher), 'T');
    const long options = PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SEIZE, launcher, nullptr, reinterpret_cast<void*>(options)) != 0) {
        const int error = errno;
        ASSERT_NE(error, ESRCH) << "the launcher ended before it was traced";
        GTEST_SKIP() << "this system lets this process trace no other: ptrace: " << std::strerror(error);
    }
    const pid_t daemon = traceUntilTheFork(launcher);
    ASSERT_GT(daemon, 0) << "the launcher was not traced to its fork";
    ASSERT_TRUE(detachOnceStopped(daemon));
    // The daemon has ended once its SIGCHLD waits in the launcher, which
    // takes nothing while held (see endedWhole).
    while ((aentest::pendingSignals(launcher) & signalBit(SIGCHLD)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(stateOf(daemon), 'Z');
    const std::uint64_t pending = aentest::pendingSignals(launcher);
    EXPECT_NE(pending & signalBit(SIGUSR1), 0u);
    EXPECT_NE(pending & signalBit(SIGCHLD), 0u);
    ASSERT_EQ(::ptrace(PTRACE_DETACH, launcher, nullptr, nullptr), 0);

    const aentest::LauncherEnd launched = aentest::waitLauncher(launcher, spawned, kDeadline);
    EXPECT_EQ(launched.status, 0);
    EXPECT_TRUE(logHas("CHILD_HANDLER: received SIGUSR1 (SIGCHLD too)"));
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
}

// Spinning threads that keep every processor busy while they last.
class BusyLoops {
public:
    explicit BusyLoops(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            loops_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyLoops()
    {
        stop_.store(true);
        for (std::thread& loop : loops_)
            loop.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

// The same daemon started 200 times beside busy loops, which delay the
// launcher as a loaded machine does: it never takes the daemon's end for a
// failure to start. A start takes half a second on a busy machine, and
// several beside the loops, so this runs apart from the suite, by its own
// label (see CMakeLists.txt); the test above shows the same in a few starts.
TEST_F(ProgramTest, DISABLED_ADaemonThatStartsAndEndsAtOnceLeavesItsLauncherZeroEveryTimeBesideBusyLoops)
{
    writeInstallFile("PlugInConfig.txt", "# no plug-in configured\n");
    constexpr int kStarts = 200;
    std::string failed;
    {
        const BusyLoops busy(std::max(4u, std::thread::hardware_concurrency()));
        for (int i = 0; i < kStarts; ++i) {
            const auto spawned = std::chrono::steady_clock::now();
            const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
            ASSERT_GT(launcher, 0);
            const pid_t daemon = aentest::forkedDaemon(launcher, kDeadline);
            const aentest::ChildGuard guard(daemon, launcher);
            ASSERT_GT(daemon, 0);
            const aentest::LauncherEnd launched = aentest::waitLauncher(launcher, spawned, kDeadline);
            if (!launched.reportedTheStart())
                failed += "start " + std::to_string(i) + ": status " + std::to_string(launched.status) + "; ";
            aentest::waitExit(daemon, kDeadline);
        }
    }
    EXPECT_TRUE(failed.empty()) << failed;
    EXPECT_FALSE(logHas("CHILD_HANDLER: received SIGCHLD"));
}

// A guard given a daemon and its launcher ends every process either
// started, however it forked: the launcher's other children, even in a
// session of their own; and what the daemon forked twice, whether the
// middle process still runs at the guard's end or ended after the guard was
// made, which leaves the last one no longer below the daemon, and whether
// that last one then stays in the launcher's process group or leaves it for
// a session of its own, which leaves it in no group, session or tree of any
// process the guard was given. Each writes its pid to a file of its name.
TEST_F(ProgramTest, AGuardEndsEveryProcessItsDaemonAndLauncherStarted)
{
    const std::string dir = root() + "/started";
    std::filesystem::create_directories(dir);
    vyntest::writeFile(dir + "/daemon.sh", "echo $$ > \"$1/daemon\"; sh \"$1/middle.sh\" \"$1\" & exec sleep 60\n");
    vyntest::writeFile(dir + "/middle.sh",
                       "echo $$ > \"$1/middle\"; sh \"$1/last.sh\" \"$1\" &\n"
                       "while [ ! -e \"$1/release\" ]; do sleep 0.02; done\n");
    const std::string stays = "echo $$ > \"$1/last\"; exec sleep 60\n";
    // Not a group leader, `setsid` makes the session without a fork.
    const std::string leaves = "echo $$ > \"$1/last\"; while [ ! -e \"$1/leave\" ]; do sleep 0.02; done\n"
                               "exec setsid sh -c 'echo $$ > \"$0/left\"; exec sleep 60' \"$1\"\n";
    const std::string forksTwice = "sh \"$1/daemon.sh\" \"$1\" & wait\n";
    const struct {
        const char* name;
        std::string launcher;
        std::vector<std::string> started;
        // The middle process is let go once the guard is made.
        bool middleEnds;
        // The last process's script.
        std::string last;
    } cases[] = {
        {"the launcher's other child, in a session of its own",
         "setsid sh -c 'echo $$ > \"$0/other\"; exec sleep 60' \"$1\" &\n"
         "sh -c 'echo $$ > \"$0/daemon\"; exec sleep 60' \"$1\" &\nwait\n",
         {"other", "daemon"},
         false,
         stays},
        {"the daemon's forks, the middle one still running", forksTwice, {"daemon", "middle", "last"}, false, stays},
        {"the daemon's forks, the middle one ended", forksTwice, {"daemon", "middle", "last"}, true, stays},
        {"the daemon's forks, the last one leaving its session once the middle one ended",
         forksTwice,
         {"daemon", "middle", "last"},
         true,
         leaves},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"daemon", "middle", "last", "other", "release", "leave", "left"})
            std::remove((dir + "/" + name).c_str());
        vyntest::writeFile(dir + "/last.sh", c.last);
        const pid_t launcher = aentest::spawnProgram("/bin/sh", {"-c", c.launcher, "launcher", dir});
        ASSERT_GT(launcher, 0);
        std::map<std::string, pid_t> pids;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (pids.size() < c.started.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            for (const std::string& name : c.started) {
                const std::string text = vyntest::readFile(dir + "/" + name);
                if (!text.empty() && text.back() == '\n')
                    pids[name] = static_cast<pid_t>(std::atoi(text.c_str()));
            }
        }
        {
            const aentest::ChildGuard guard(pids.count("daemon") != 0 ? pids.at("daemon") : 0, launcher);
            ASSERT_EQ(pids.size(), c.started.size());
            if (c.middleEnds) {
                vyntest::writeFile(dir + "/release", "");
                while (stateOf(pids["middle"]) != 'Z' && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(5ms);
                ASSERT_EQ(stateOf(pids["middle"]), 'Z');
            }
            if (c.last == leaves) {
                vyntest::writeFile(dir + "/leave", "");
                ASSERT_EQ(writtenPid(dir + "/left"), pids["last"]);
                EXPECT_EQ(sessionOf(pids["last"]), pids["last"]);
            }
        }
        aentest::waitExit(launcher, kDeadline);
        pids["launcher"] = launcher;
        for (const auto& p : pids) {
            errno = 0;
            EXPECT_TRUE(::kill(p.second, 0) != 0 && errno == ESRCH) << p.first << " " << p.second << " left behind";
        }
    }
}

// Guards alive at once each end their own: a guard that ends leaves alone
// the orphan of a process another guard holds, which its parent's end made
// this process's child, while it stays in the process group or the session
// that process leads; the other guard ends it at its own end. The held
// process and the orphan write their pids to files of their names.
TEST_F(ProgramTest, AGuardThatEndsLeavesAnotherGuardsOrphansToThatGuard)
{
    const std::string dir = root() + "/orphans";
    std::filesystem::create_directories(dir);
    // The held process's child forks the orphan and ends; the held one
    // sleeps.
    vyntest::writeFile(dir + "/held.sh", "echo $$ > \"$1/held\"; sh -c 'sh \"$0/orphan.sh\" \"$0\" & exit 0' \"$1\"\n"
                                         "exec sleep 60\n");
    vyntest::writeFile(dir + "/sleeps.sh", "echo $$ > \"$1/orphan\"; exec sleep 60\n");
    const struct {
        const char* name;
        // Run by a process of spawnProgram.
        std::string started;
        // Run by the orphan.
        std::string orphan;
    } cases[] = {
        {"in the process group of the held process", "exec sh \"$1/held.sh\" \"$1\"\n",
         "exec sh \"$1/sleeps.sh\" \"$1\"\n"},
        // Not a group leader, `setsid` makes the session without a fork.
        {"in a group of its own in the session of the held process", "setsid sh \"$1/held.sh\" \"$1\" & wait\n",
         "exec perl -e 'setpgrp(0, 0); exec @ARGV' sh \"$1/sleeps.sh\" \"$1\"\n"},
    };
    const pid_t self = ::getpid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"held", "orphan"})
            std::remove((dir + "/" + name).c_str());
        vyntest::writeFile(dir + "/orphan.sh", c.orphan);
        const pid_t started = aentest::spawnProgram("/bin/sh", {"-c", c.started, "started", dir});
        ASSERT_GT(started, 0);
        const pid_t held = writtenPid(dir + "/held");
        const pid_t orphan = writtenPid(dir + "/orphan");
        {
            const aentest::ChildGuard guard(held);
            ASSERT_GT(held, 0);
            ASSERT_GT(orphan, 0);
            const auto deadline = std::chrono::steady_clock::now() + kDeadline;
            while (parentOf(orphan) != self && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            ASSERT_EQ(parentOf(orphan), self);
            ASSERT_TRUE(groupOf(orphan) == held || sessionOf(orphan) == held);
            {
                const pid_t other = aentest::spawnProgram("/bin/sleep", {"60"});
                const aentest::ChildGuard otherGuard(other);
                ASSERT_GT(other, 0);
            }
            EXPECT_TRUE(aentest::stillRuns(orphan)) << "the other guard ended it";
        }
        aentest::waitExit(started, kDeadline);
        errno = 0;
        EXPECT_TRUE(::kill(orphan, 0) != 0 && errno == ESRCH) << "orphan " << orphan << " left behind";
        errno = 0;
        EXPECT_TRUE(::kill(held, 0) != 0 && errno == ESRCH) << "held " << held << " left behind";
    }
}

// A launcher its alarm ended counts as a start reported only in a slowed run.
TEST(LauncherEnd, TheAlarmCountsAsAStartReportedOnlyInASlowedRun)
{
    const struct {
        int status;
        bool byTheAlarm;
        unsigned scale;
        bool reported;
    } cases[] = {
        {0, false, 1, true},  {0, false, 10, true},  {1, true, 1, false}, {1, true, 2, true},
        {1, true, 10, true},  {1, false, 10, false}, {-1, false, 10, false},
    };
    for (const auto& c : cases) {
        aentest::LauncherEnd end;
        end.status = c.status;
        end.byTheAlarm = c.byTheAlarm;
        EXPECT_EQ(end.reportedTheStart(c.scale), c.reported)
            << "status " << c.status << (c.byTheAlarm ? " by the alarm" : "") << " at scale " << c.scale;
    }
}

TEST_F(ProgramTest, StartedByProcessOneEndsAtOnceWithOne)
{
    // In a new pid namespace the shell is process 1 and the program its child.
    const std::string statusFile = root() + "/status";
    const pid_t runner = aentest::spawnProgram(
        "/usr/bin/unshare", {"--pid", "--fork", "/bin/sh", "-c", "\"$0\"; echo $? > \"$1\"", VYNLISTEND_PATH, statusFile});
    ASSERT_GT(runner, 0);
    aentest::waitExit(runner, aentest::scaled(10s));
    if (!vyntest::fileExists(statusFile))
        GTEST_SKIP() << "no new pid namespace can be made here (unshare --pid)";
    EXPECT_EQ(vyntest::readFile(statusFile), "1\n");
    EXPECT_TRUE(logHas("--- Initailizing Vyn Event Listener Daemon ---"));
    EXPECT_FALSE(logHas("CHILD_HANDLER"));
    EXPECT_FALSE(logHas("aenMonitorThread"));
}

}  // namespace
