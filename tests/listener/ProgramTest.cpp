#include "AenTestSupport.h"
#include "ProgramSupport.h"
#include "support/ScopedUmask.h"

#include "listener/AenDaemon.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>

namespace {

using namespace std::chrono_literals;

using aentest::kDeadline;

TEST(LauncherVerdict, FirstSignalFromTheChildDecides)
{
    // Each case in a fresh process: the verdict is kept once set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int first;
        int second;
        int status;
    };
    for (const Case& c : {Case{SIGALRM, SIGUSR1, 1}, Case{SIGCHLD, SIGUSR1, 1}, Case{SIGUSR1, SIGALRM, 0}}) {
        EXPECT_EXIT(
            {
                child_handler(c.first);
                child_handler(c.second);
                std::_Exit(exit_status);
            },
            ::testing::ExitedWithCode(c.status), "")
            << c.first << " then " << c.second;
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

class ProgramTest : public aentest::AenDaemonTest {
protected:
    void SetUp() override
    {
        AenDaemonTest::SetUp();
        aentest::becomeSubreaper();
    }
};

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
