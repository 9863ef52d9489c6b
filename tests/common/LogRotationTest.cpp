#include "common/LogRotation.h"
#include "support/HostRootTest.h"
#include "support/ScopedUmask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>

namespace {

// Called with every rename this program makes, before it is made, while set:
// a test acts at the moment a rotation gives the new log its name.
std::function<void(const char* from, const char* to)> gBeforeRename;

}  // namespace

// Takes the place of the C library's for the whole program, the rotation's
// included; the rename itself is the system's.
extern "C" int rename(const char* from, const char* to) noexcept
{
    if (gBeforeRename)
        gBeforeRename(from, to);
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// The permission bits of `path`; -1 when it is not there.
int modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

using vyntest::ScopedUmask;

class LogRotationTest : public vyntest::HostRootTest {};

// A daemon runs with no umask at all: every log it makes, at its start and
// at each rotation, is still written by its owner alone. A log already there
// keeps its owner's mode, and the logs that follow it grant no more than it.
TEST_F(LogRotationTest, LogsMadeAtEveryRotationAreWrittenByTheirOwnerAloneWhateverTheUmask)
{
    constexpr std::size_t kBound = 4096;
    const std::string log = hostFile("/var/log/vynlistend.log");
    const std::string backup = hostFile("/var/log/vynlistend.bak");
    const std::string line(1000, 'x');
    const struct {
        const char* name;
        mode_t umask;
        int before;  // -1: no log yet
        int first;   // the log after its first line
        int rotated;  // the log and its backup after two rotations
    } cases[] = {
        {"no umask, no log", 0, -1, 0644, 0644},
        {"a strict umask", 077, -1, 0600, 0600},
        {"a log its owner keeps to himself", 0, 0600, 0600, 0600},
        {"a log its group reads", 0, 0640, 0640, 0640},
        {"a log an older release left open to all", 0, 0666, 0666, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        std::remove(backup.c_str());
        const ScopedUmask mask(c.umask);
        if (c.before >= 0) {
            vyntest::writeFile(log, "");
            ::chmod(log.c_str(), static_cast<mode_t>(c.before));
        }
        ASSERT_TRUE(vynAppendToBoundedLog(log.c_str(), line.data(), line.size(), kBound));
        EXPECT_EQ(modeOf(log), c.first);
        // Four lines fill the log: the ninth has moved it aside twice.
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(vynAppendToBoundedLog(log.c_str(), line.data(), line.size(), kBound));
        EXPECT_EQ(vyntest::readFile(backup).size(), 4 * line.size());
        EXPECT_EQ(modeOf(log), c.rotated);
        EXPECT_EQ(modeOf(backup), c.rotated);
    }
}

// A daemon sets its umask to 0 and keeps its caller's: the logs it makes, at
// its start and at each rotation, grant no more than that mask allows.
TEST_F(LogRotationTest, AKeptMaskBoundsTheLogsOfAProcessWithNoUmask)
{
    constexpr std::size_t kBound = 4096;
    const std::string log = hostFile("/var/log/vynlistend.log");
    const std::string backup = hostFile("/var/log/vynlistend.bak");
    const std::string line(1000, 'x');
    const ScopedUmask mask(0);
    vynKeepCreationMask(027);
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(vynAppendToBoundedLog(log.c_str(), line.data(), line.size(), kBound));
    vynKeepCreationMask(0);
    EXPECT_EQ(vyntest::readFile(backup).size(), 4 * line.size());
    EXPECT_EQ(modeOf(log), 0640);
    EXPECT_EQ(modeOf(backup), 0640);
    EXPECT_EQ(vynCreationMode(0644), 0644u);
}

// A rotation links the full log to its backup before the new log takes its
// name, so that the name stands for a file at every moment: a writer coming
// in between finds the full log, waits for the rotation's lock and then
// writes into the new log. Were the log renamed to its backup instead, that
// writer would find no log, make one of its own and write its line there,
// and the new log would replace that file, and the line with it.
TEST_F(LogRotationTest, AWriterComingWhileTheLogIsReplacedKeepsItsLine)
{
    constexpr std::size_t kBound = 4096;
    const std::string log = hostFile("/var/log/vynlistend.log");
    const std::string backup = hostFile("/var/log/vynlistend.bak");
    const std::string line(1000, 'x');
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(vynAppendToBoundedLog(log.c_str(), line.data(), line.size(), kBound));

    const std::string strangerLine = "a stranger's line\n";
    std::future<bool> stranger;
    bool replacing = false;
    bool logNamed = false;
    gBeforeRename = [&](const char*, const char* to) {
        if (replacing || log != to)
            return;
        replacing = true;
        logNamed = ::access(log.c_str(), F_OK) == 0;
        stranger = std::async(std::launch::async, [&] {
            return vynAppendToBoundedLog(log.c_str(), strangerLine.data(), strangerLine.size(), kBound);
        });
        // A moment for the writer to finish, as it does at once where it
        // finds no log: where it finds the full one it waits for the lock
        // this rotation holds.
        stranger.wait_for(std::chrono::milliseconds(200));
    };
    // Past the bound: the log is moved aside first.
    const std::string rotatingLine = "moves the log aside " + std::string(200, 'r') + "\n";
    const bool written = vynAppendToBoundedLog(log.c_str(), rotatingLine.data(), rotatingLine.size(), kBound);
    ASSERT_TRUE(stranger.valid()) << "the log was not replaced";
    EXPECT_TRUE(stranger.get());
    gBeforeRename = nullptr;
    EXPECT_TRUE(written);

    EXPECT_TRUE(logNamed) << "the log had no name while it was replaced";
    const std::string current = vyntest::readFile(log);
    EXPECT_EQ(vyntest::readFile(backup), std::string(4000, 'x'));
    EXPECT_EQ(current.find(rotatingLine), 0u) << current;
    EXPECT_NE(current.find(strangerLine), std::string::npos) << current;
}

// A command log started where there was none, and a temporary left by an
// earlier process of the same number, take the same mode.
TEST_F(LogRotationTest, ANewCommandLogAndAReusedTemporaryAreWrittenByTheirOwnerAlone)
{
    const ScopedUmask mask(0);
    const std::string log = hostFile("/var/log/UcliEvt.log");
    bool lost = true;
    FILE* fresh = vynStartNewLog(log.c_str(), nullptr, "0   \n", &lost);
    ASSERT_NE(fresh, nullptr);
    std::fclose(fresh);
    EXPECT_FALSE(lost);
    EXPECT_EQ(modeOf(log), 0644);

    const std::string leftBehind = log + "." + std::to_string(::getpid()) + ".tmp";
    vyntest::writeFile(leftBehind, "left behind");
    ::chmod(leftBehind.c_str(), 0666);
    VynLockedTemporary temporary = vynCreateLockedTemporary(log.c_str());
    ASSERT_NE(temporary.file, nullptr);
    EXPECT_EQ(temporary.name, leftBehind);
    EXPECT_EQ(modeOf(temporary.name), 0644);
    std::fclose(temporary.file);
    std::remove(temporary.name.c_str());
}

}  // namespace
