/*
 * Tests three things. RealHostIo resolves logical paths under the test's host root, stats a link
 * either as a link or through it, and fsyncs both files and directories. ScopedHostIo installs a
 * process-wide host for its scope and restores the previous one when the scope ends, nesting like
 * a stack. The VYN_SIMULATOR environment variable chooses between the real host and the simulator;
 * this is checked in death-test children because the choice is made once per process.
 */
#include "Command/Vyn/os/HostIo.h"
#include "platform/hostsim/support/SimulatorTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

class HostIoTest : public vyntest::HostRootTest {};

TEST_F(HostIoTest, RealHostIoMapsLogicalPathsUnderTheRoot)
{
    RealHostIo io;
    const int fd = io.open("/var/lock/.probe", O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(io.write(fd, "abc", 3), 3);
    EXPECT_EQ(io.close(fd), 0);
    // Reading the mapped host path back proves that the write through the logical path landed
    // under the root.
    EXPECT_EQ(vyntest::readFile(hostFile("/var/lock/.probe")), "abc");
    struct stat st;
    EXPECT_EQ(io.stat("/var/lock/.probe", &st), 0);
    EXPECT_EQ(io.access("/var/lock/.probe", R_OK | W_OK), 0);
    EXPECT_EQ(io.unlink("/var/lock/.probe"), 0);
    EXPECT_EQ(io.stat("/var/lock/.probe", &st), -1);
    // A failed call returns -1 and leaves errno set to ENOENT for the caller to read.
    EXPECT_EQ(errno, ENOENT);
}

// A file in a directory every user may write is judged by what stands at
// its path, not by what a link there names, and synced with its directory.
TEST_F(HostIoTest, RealHostIoSeesLinksAsLinksAndSyncsFilesAndDirectories)
{
    RealHostIo io;
    vyntest::writeFile(hostFile("/var/lock/.named"), "abc");
    ASSERT_EQ(::symlink(hostFile("/var/lock/.named").c_str(), hostFile("/var/lock/.link").c_str()), 0);
    struct stat st;
    ASSERT_EQ(io.lstat("/var/lock/.link", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(io.stat("/var/lock/.link", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(io.lstat("/var/lock/.none", &st), -1);
    EXPECT_EQ(errno, ENOENT);

    const int fd = io.open("/var/lock/.named", O_RDWR | O_NOFOLLOW);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(io.fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(io.fsync(fd), 0);
    EXPECT_EQ(io.close(fd), 0);
    const int dir = io.open("/var/lock", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(io.fstat(dir, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(io.fsync(dir), 0);
    EXPECT_EQ(io.close(dir), 0);
    // The same flag refuses the link with ELOOP, while the regular file above opened normally with
    // it.
    EXPECT_EQ(io.open("/var/lock/.link", O_RDONLY | O_NOFOLLOW), -1);
    EXPECT_EQ(errno, ELOOP);
}

TEST_F(HostIoTest, ScopedHostIoSwapsTheProcessInstanceForItsScope)
{
    HostIo& before = hostIo();
    RealHostIo other;
    {
        ScopedHostIo scope(other);
        EXPECT_EQ(&hostIo(), &other);
        RealHostIo inner;
        {
            ScopedHostIo nested(inner);
            EXPECT_EQ(&hostIo(), &inner);
        }
        // Leaving the inner scope brings back the outer scope's host, not the one from before both
        // scopes.
        EXPECT_EQ(&hostIo(), &other);
    }
    EXPECT_EQ(&hostIo(), &before);
}

}  // namespace

namespace {

// hostIo() decides once per process: each case runs in a child of its own.
class HostIoSelectionTest : public vyntest::HostRootTest {};

TEST_F(HostIoSelectionTest, TheEnvironmentChoosesTheImplementation)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // _Exit skips destructors and exit handlers, so the exit code carries only the result of the
    // check.
    EXPECT_EXIT(
        {
            ::unsetenv("VYN_SIMULATOR");
            std::_Exit(dynamic_cast<vyn::hostsim::SimHostIo*>(&hostIo()) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ::setenv("VYN_SIMULATOR", "default", 1);
            auto* sim = dynamic_cast<vyn::hostsim::SimHostIo*>(&hostIo());
            std::_Exit(sim != nullptr && sim->ok() && sim->controllerCount() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string bad = root() + "/bad.conf";
    vyntest::writeFile(bad, "adapters = 1\nnonsense = 1\n");
    EXPECT_EXIT(
        {
            ::setenv("VYN_SIMULATOR", bad.c_str(), 1);
            auto* sim = dynamic_cast<vyn::hostsim::SimHostIo*>(&hostIo());
            std::_Exit(sim != nullptr && sim->controllerCount() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "bad.conf:2: unknown key 'nonsense'");
}

}  // namespace
