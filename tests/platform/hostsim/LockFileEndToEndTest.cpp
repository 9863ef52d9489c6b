// The simulator's lock file beside what others do to it. Whatever another
// process does to the file between two holds (cuts it to nothing, as a
// restore that copies an empty lock file over it does, puts other bytes in
// it, leaves a hole where the record stood), a process that holds it again
// writes its whole record or leaves the last one and goes on: a command
// stopped while it runs answers once continued, and a long-lived process
// its next request. No other user can open the file, so none can hold the
// lock and fail root's commands; a file of the program's own that others
// may open is mended, and what another put there is refused, never locked.
#include "DescribedRootTest.h"
#include "platform/hostsim/state/StateStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// The user another's files and processes stand for.
constexpr uid_t kNobody = 65534;

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What another process does to the lock file between two holds.
struct Change {
    const char* what;
    std::function<void(const std::string& lock)> make;
};

const Change kChanges[] = {
    {"cut to nothing", [](const std::string& lock) { ASSERT_EQ(::truncate(lock.c_str(), 0), 0); }},
    {"replaced by a shorter text", [](const std::string& lock) { vyntest::writeFile(lock, "restored\n"); }},
    {"replaced by a longer text",
     [](const std::string& lock) { vyntest::writeFile(lock, std::string(100, 'r') + "\n"); }},
    {"a hole where the record stood",
     [](const std::string& lock) {
         ASSERT_EQ(::truncate(lock.c_str(), 0), 0);
         ASSERT_EQ(::truncate(lock.c_str(), 8192), 0);
     }},
};

// The whole record "free <pid> <count>" of process `pid` at the start of
// the file, as a process that let go last writes it.
bool freedBy(const std::string& text, long pid)
{
    char head[24];
    std::snprintf(head, sizeof head, "free %010ld ", pid);
    return text.size() >= 37 && text.compare(0, 16, head) == 0 && text[36] == '\n';
}

// The state of process `pid` as /proc tells it ('T' stopped), or 0 when it
// is gone.
char stateOf(pid_t pid)
{
    const std::string stat = vyntest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

class LockFileEndToEndTest : public vyntest::DescribedRootTest {
protected:
    std::string lockPath() const { return where_ + "/var/lib/hostsim/lock"; }
    // Lets every user reach the root's lock file, so that only its own mode
    // keeps another out.
    void openTheWay()
    {
        for (std::filesystem::path p = where_ + "/var/lib/hostsim"; p.string().size() >= root().size();
             p = p.parent_path())
            ::chmod(p.c_str(), modeOf(p.string()) | 0011);
    }
    // Runs `act` in a child as another user; its exit code, or -1 when a
    // signal ended it.
    static int asNobody(const std::function<int()>& act)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(90);
            ::_exit(act());
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
};

// A process that held the lock and goes on holding it (a long-lived one, a
// provider between two requests) after another changed the file: its next
// hold writes the whole record or leaves the last, and no store lands past
// the file's end. Each case runs in a child, which a store past the end
// would kill with SIGBUS.
TEST_F(LockFileEndToEndTest, ALongLivedProcessGoesOnWhateverIsDoneToTheFileBetweenItsHolds)
{
    describe("between", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            vyn::hostsim::StateStore store(where_, true);
            { vyn::hostsim::StateStore::Guard holding(store); }
            c.make(lockPath());
            // Holds one right after the other too, as a request takes them,
            // then one after a pause, as the next request of a provider.
            for (int i = 0; i < 100; ++i)
                vyn::hostsim::StateStore::Guard holding(store);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            { vyn::hostsim::StateStore::Guard holding(store); }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "exit " +
                std::to_string(WEXITSTATUS(status)));
        // Its last record is there whole, whatever another left, and what
        // lay past the record stays.
        const std::string after = vyntest::readFile(lockPath());
        EXPECT_TRUE(freedBy(after, child)) << after.substr(0, 64);
        EXPECT_GE(after.size(), 37u);
    }
}

// A command stopped once its record stands in the file (Ctrl-Z, a
// debugger), the file changed meanwhile, then continued: it answers and
// its change is there for the next process, and the file ends with its
// whole record.
TEST_F(LockFileEndToEndTest, ACommandStoppedWhileTheFileChangesAnswersOnceContinued)
{
    const std::string description = "base = default\n";
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        describe(std::string("stopped-") + std::to_string(&c - kChanges), description);
        const size_t before =
            vyntest::occurrences(run({"GETCONFIG", "1", "LD"}).output, "Logical device number ");
        const vyntest::StartedRun started =
            vyntest::startVynconf(VYNCONF_PATH, where_, simulator_,
                                  {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"},
                                  "create");
        ASSERT_GT(started.pid, 0);
        char named[16];
        std::snprintf(named, sizeof named, " %010d ", started.pid);
        // The command's first hold stands in the file.
        while (vyntest::readFile(lockPath()).find(named) == std::string::npos && stateOf(started.pid) != 0 &&
               stateOf(started.pid) != 'Z')
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(::kill(started.pid, SIGSTOP), 0);
        while (stateOf(started.pid) != 'T' && stateOf(started.pid) != 'Z' && stateOf(started.pid) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(stateOf(started.pid), 'T') << "the command ended before it could be stopped";
        c.make(lockPath());
        ASSERT_EQ(::kill(started.pid, SIGCONT), 0);
        const vyntest::ProgramRun r = vyntest::finishVynconf(started);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
        EXPECT_NE(r.output.find(vyntest::kDone), std::string::npos) << r.output << r.error;
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        EXPECT_TRUE(freedBy(vyntest::readFile(lockPath()), started.pid)) << vyntest::readFile(lockPath()).substr(0, 64);
        const vyntest::ProgramRun after = run({"GETCONFIG", "1", "LD"});
        EXPECT_EQ(vyntest::occurrences(after.output, "Logical device number "), before + 1) << after.output;
    }
}

// Another user can neither open the lock file nor so hold the lock: root's
// commands answer beside one who tries. A file of the program's own that
// others may open, as the previous release makes it, and a directory
// others may write are mended at the next command.
TEST_F(LockFileEndToEndTest, AnotherUserCannotHoldTheLock)
{
    const struct Case {
        const char* what;
        mode_t lockMode;  // 0: as the command made it
        mode_t dirMode;
    } cases[] = {
        {"made by this release", 0, 0},
        {"made open to all by the previous release", 0644, 0},
        {"writable by all, in a directory all may write", 0666, 0777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describe(std::string("others-") + std::to_string(&c - cases), "base = default\n");
        succeed({"GETCONFIG", "1", "AD"});
        if (c.lockMode != 0) {
            ASSERT_EQ(::chmod(lockPath().c_str(), c.lockMode), 0);
        }
        if (c.dirMode != 0) {
            ASSERT_EQ(::chmod((where_ + "/var/lib/hostsim").c_str(), c.dirMode), 0);
        }
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
        succeed({"GETCONFIG", "1", "AD"});
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        EXPECT_EQ(modeOf(lockPath()), 0600u);
        EXPECT_EQ(modeOf(where_ + "/var/lib/hostsim") & 022, 0u);
        openTheWay();
        const std::string lock = lockPath();
        EXPECT_EQ(asNobody([&lock] {
                      const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
                      if (fd < 0)
                          return errno == EACCES ? 0 : 1;
                      return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 2 : 3;
                  }),
                  0);
    }
}

// What another user put at the lock's path (a file of theirs, a link) is
// another's way to the lock: it is refused with its reason on standard
// error, never locked, and the command answers as beside a holder that does
// not go on; the file stays as it was.
TEST_F(LockFileEndToEndTest, AnothersFileAtTheLocksPathIsRefused)
{
    const struct Case {
        const char* what;
        bool link;
        const char* said;
    } cases[] = {
        {"another's file", false, "a file of user 65534"},
        {"a link to another's file", true, "a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describe(std::string("planted-") + std::to_string(&c - cases), "base = default\n");
        succeed({"GETCONFIG", "1", "AD"});
        const std::string theirs = where_ + "/theirs";
        std::filesystem::remove(lockPath());
        vyntest::writeFile(c.link ? theirs : lockPath(), "");
        ASSERT_EQ(::chown((c.link ? theirs : lockPath()).c_str(), kNobody, kNobody), 0);
        if (c.link) {
            ASSERT_EQ(::symlink(theirs.c_str(), lockPath().c_str()), 0);
        }
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
        const vyntest::ProgramRun r =
            vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, {"SETNAME", "1", "LOGICALDRIVE", "0", "X"});
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        EXPECT_EQ(r.exitCode, 1) << r.output << r.error;
        EXPECT_NE(r.error.find(std::string("/var/lib/hostsim/lock: ") + c.said), std::string::npos) << r.error;
        EXPECT_EQ(vyntest::occurrences(r.error, "not the simulator's own"), 1u) << r.error;
        struct stat st;
        ASSERT_EQ(::lstat(lockPath().c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
        EXPECT_EQ(vyntest::readFile(theirs.c_str()), "");
    }
}


// Another user who opened the lock file while an earlier release left it
// open to all keeps that descriptor once the file is made 0600, and holds
// the lock with it for good: root's command that meets that hold for a
// whole bound finds it a process of another user, which is no simulator of
// this user's, and the lock goes on in a fresh file that this command holds;
// root's commands after it are done at once. A process of root's that
// holds the lock as the previous release does (the file at the path, by
// flock alone) is waited for and refused at the bound, never moved from.
TEST_F(LockFileEndToEndTest, ADescriptorAnotherUserOpenedBeforeTheUpgradeHoldsNoCommandOfRoots)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user is made by root only";
    describe("before-upgrade", "base = default\n");
    succeed({"GETCONFIG", "1", "AD"});
    ASSERT_EQ(::chmod(lockPath().c_str(), 0644), 0);
    openTheWay();
    struct stat before;
    ASSERT_EQ(::lstat(lockPath().c_str(), &before), 0);

    // Holds until the test ends, however it ends.
    struct Holder {
        pid_t pid = 0;
        ~Holder()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } theirs;
    const std::string lock = lockPath();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    theirs.pid = ::fork();
    if (theirs.pid == 0) {
        ::close(ready[0]);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        const int fd = ::open(lock.c_str(), O_RDONLY);
        const char said = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (::write(ready[1], &said, 1) != 1 || said != 'y')
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(theirs.pid, 0);
    ::close(ready[1]);
    char said = 'n';
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(said, 'y') << "the other user could not hold the lock";

    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const vyntest::ProgramRun moved =
        vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, {"SETNAME", "1", "LOGICALDRIVE", "0", "Moved"});
    EXPECT_EQ(moved.exitCode, 0) << moved.output << moved.error;
    EXPECT_NE(moved.error.find("/var/lib/hostsim/lock: held by process " + std::to_string(theirs.pid) + " of user " +
                               std::to_string(kNobody) + ", which is no simulator of this user's"),
              std::string::npos)
        << moved.error;
    struct stat now;
    ASSERT_EQ(::lstat(lockPath().c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(now.st_uid, 0u);
    const vyntest::ProgramRun after = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(after.exitCode, 0) << after.output << after.error;
    EXPECT_NE(after.output.find("Moved"), std::string::npos) << after.output;
    EXPECT_EQ(after.error, "");

    // The previous release's way, in this process: the file at the path,
    // flock alone.
    const int previous = ::open(lockPath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(previous, 0);
    ASSERT_EQ(::flock(previous, LOCK_EX | LOCK_NB), 0);
    const vyntest::ProgramRun refused =
        vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, {"SETNAME", "1", "LOGICALDRIVE", "0", "Beside"});
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    EXPECT_NE(refused.exitCode, 0) << refused.output << refused.error;
    EXPECT_NE(refused.error.find("/var/lib/hostsim/lock: held by process " + std::to_string(::getpid())),
              std::string::npos)
        << refused.error;
    EXPECT_EQ(refused.error.find("no simulator of this user's"), std::string::npos) << refused.error;
    struct stat kept;
    ASSERT_EQ(::lstat(lockPath().c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, now.st_ino);
    ::close(previous);
    EXPECT_EQ(vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, {"GETCONFIG", "1", "LD"}).output.find("Beside"),
              std::string::npos);
}

}  // namespace
