#include "common/LogRotation.h"
#include "support/HostRootTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The permission bits of `path`; -1 when it is not there.
int modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Sets the process's umask for a test's life.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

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
