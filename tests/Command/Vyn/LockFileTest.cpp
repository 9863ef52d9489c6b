#include "Command/Vyn/os/faux_lockfile.h"
#include "ForwardingHostIo.h"
#include "OpenFiles.h"
#include "support/PlantedSocket.h"
#include "platform/hostsim/support/SimulatorTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vyntest::descriptorsOn;

// The user another's files in the lock directory belong to.
constexpr uid_t kNobody = 65534;

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class LockFileTest : public vyntest::SimulatorTest {
protected:
    void SetUp() override
    {
        vyntest::SimulatorTest::SetUp();
        startSimulator("[hostsim]\npersist = 0\n");
        sim().setSleepScale(0);
    }
    void TearDown() override
    {
        char name[] = "ulb0";
        clsALH.ReleaseAdapter(name);
        vyntest::SimulatorTest::TearDown();
    }
    // Another user's file at the adapter lock's path: that path.
    std::string plantAnothersFile()
    {
        const std::string lock = hostFile("/var/lock/.ulb0lock");
        std::filesystem::create_directories(hostFile("/var/lock"));
        vyntest::writeFile(lock, "theirs");
        EXPECT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
        return lock;
    }
};

TEST_F(LockFileTest, ReadWriteTakeCreatesTheFileAndKeepsItOpenOnce)
{
    std::filesystem::remove(hostFile("/var/lock"));
    char name[] = "ulb0";
    EXPECT_EQ(clsALH.TakeAdapter(name, FSA_ACC_READ_WRITE), 1);
    const std::string lock = hostFile("/var/lock/.ulb0lock");
    EXPECT_EQ(modeOf(hostFile("/var/lock")), 0775u);
    EXPECT_EQ(modeOf(lock), 0600u);
    // the logical path, without a terminating zero
    EXPECT_EQ(vyntest::readFile(lock), "/var/lock/.ulb0lock");
    EXPECT_EQ(descriptorsOn(lock), 1);
    EXPECT_EQ(clsALH.count(), 1u);

    EXPECT_EQ(clsALH.TakeAdapter(name, FSA_ACC_READ_WRITE), 1);
    EXPECT_EQ(clsALH.count(), 1u);
    EXPECT_EQ(descriptorsOn(lock), 1);
    EXPECT_EQ(clsALH.QuerryAdapter(name), FSA_AVL_READ_WRITE);

    clsALH.ReleaseAdapter(name);
    EXPECT_EQ(clsALH.count(), 0u);
    EXPECT_EQ(descriptorsOn(lock), 0);
    EXPECT_TRUE(vyntest::fileExists(lock));  // lock files stay
}

TEST_F(LockFileTest, ThreadsTakingAndReleasingAdaptersKeepTheListWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            char name[16];
            std::snprintf(name, sizeof name, "ulb%d", t + 8);
            for (int i = 0; i < 25; ++i) {
                clsALH.TakeAdapter(name, FSA_ACC_READ_WRITE);
                clsALH.QuerryAdapter(name);
                clsALH.ReleaseAdapter(name);
            }
            clsALH.TakeAdapter(name, FSA_ACC_READ_WRITE);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(clsALH.count(), 8u);
    for (int t = 0; t < 8; ++t) {
        char name[16];
        std::snprintf(name, sizeof name, "ulb%d", t + 8);
        clsALH.ReleaseAdapter(name);
    }
    EXPECT_EQ(clsALH.count(), 0u);
}

TEST_F(LockFileTest, OtherAccessModesTakeNoLock)
{
    char name[] = "ulb0";
    for (FSA_ACCESS access : {FSA_ACC_READ_ONLY, FSA_ACC_LL_READ_ONLY, FSA_ACC_LL_READ_WRITE, FSA_ACC_UTILITY})
        EXPECT_EQ(clsALH.TakeAdapter(name, access), 1);
    EXPECT_EQ(clsALH.count(), 0u);
    EXPECT_FALSE(vyntest::fileExists(hostFile("/var/lock/.ulb0lock")));
}

TEST_F(LockFileTest, QueryOfAClosedLockCreatesTheFileAndAnswersReadWrite)
{
    char name[] = "ulb3";
    EXPECT_EQ(clsALH.QuerryAdapter(name), FSA_AVL_READ_WRITE);
    EXPECT_EQ(vyntest::readFile(hostFile("/var/lock/.ulb3lock")), "/var/lock/.ulb3lock");
    EXPECT_EQ(descriptorsOn(hostFile("/var/lock/.ulb3lock")), 0);
}

TEST_F(LockFileTest, LockStepAnswersItsTable)
{
    CLock lock;
    EXPECT_EQ(lock.fcntlLock(F_GETLK, F_WRLCK), FSA_AVL_UNKNOWN);  // closed
    ASSERT_EQ(lock.OpenLock("ulb1"), 1);
    const int expected[2][3] = {{2, 3, 1}, {2, 2, 3}};
    for (int type = 0; type < 3; ++type) {
        EXPECT_EQ(lock.fcntlLock(F_GETLK, type), expected[0][type]) << type;
        EXPECT_EQ(lock.fcntlLock(F_SETLK, type), expected[1][type]) << type;
    }
    EXPECT_EQ(lock.fcntlLock(F_SETLKW, F_WRLCK), FSA_AVL_UNKNOWN);
    EXPECT_EQ(lock.ReleaseLock(), 1);
    lock.CloseLock();
    EXPECT_FALSE(lock.IsOpen());
}

TEST_F(LockFileTest, ANameThatDoesNotFitIsRefusedNotOverflowed)
{
    CLock lock;
    const std::string longName(40, 'u');
    try {
        lock.OpenLock(longName.c_str());
        FAIL() << "opened";
    } catch (FSA_STATUS s) {
        EXPECT_EQ(s, 475u);
    }
    EXPECT_STREQ(lock.GetName(), "");
}

// The lock file of adapter ulb0 as the program keeps it: a regular file of
// this user's under one name, mode 0600, holding its own path.
void expectTheProgramsOwnLock(const std::string& lock)
{
    struct stat st;
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    // A pipe left there would hold this read for ever.
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(vyntest::readFile(lock), "/var/lock/.ulb0lock");
}

// The entries of `dir` whose names begin with `prefix`.
std::vector<std::string> entriesOf(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            found.push_back(name);
    }
    return found;
}

// What another user may put at the lock file's path in a lock directory
// every user may write: the open takes it away without waiting, never
// following a link or opening what it names, and keeps a fresh file of its
// own; the enumeration's query does the same. A directory with something in
// it goes aside, its owner's, with what it holds; an empty one goes.
TEST_F(LockFileTest, WhatAnotherPutAtTheLockFilesPathIsTakenAwayAtOnce)
{
    enum class Planted { DanglingLink, LinkToAFile, EmptyDirectory, FullDirectory, Pipe, Socket, AnothersFile,
                         WritableByAll };
    struct Case {
        const char* what;
        Planted planted;
        bool byTheQuery;  // else by the read-write take
    };
    const Case cases[] = {
        {"a dangling link", Planted::DanglingLink, false},
        {"a link to a file", Planted::LinkToAFile, false},
        {"a link to a file, at the query", Planted::LinkToAFile, true},
        {"an empty directory", Planted::EmptyDirectory, false},
        {"a directory with a file", Planted::FullDirectory, false},
        {"a directory with a file, at the query", Planted::FullDirectory, true},
        {"a pipe", Planted::Pipe, false},
        {"a socket", Planted::Socket, false},
        {"a socket, at the query", Planted::Socket, true},
        {"another's file", Planted::AnothersFile, false},
        {"a file all may write", Planted::WritableByAll, true},
    };
    const std::string dir = hostFile("/var/lock");
    const std::string lock = dir + "/.ulb0lock";
    const std::string target = hostFile("/named");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        std::filesystem::remove(target);
        if (c.planted != Planted::DanglingLink) {
            vyntest::writeFile(target, "keep");
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
        switch (c.planted) {
        case Planted::DanglingLink:
        case Planted::LinkToAFile:
            ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
            ASSERT_EQ(::lchown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::EmptyDirectory:
        case Planted::FullDirectory:
            ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
            if (c.planted == Planted::FullDirectory)
                vyntest::writeFile(lock + "/inside", "theirs");
            ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::Pipe:
            ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
            ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::Socket:
            ASSERT_TRUE(vyntest::bindSocketAt(lock));
            ASSERT_EQ(::lchown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::AnothersFile:
            vyntest::writeFile(lock, "/var/lock/.ulb0lock");
            ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
            ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::WritableByAll:
            vyntest::writeFile(lock, "/var/lock/.ulb0lock");
            ASSERT_EQ(::chmod(lock.c_str(), 0666), 0);
            break;
        }
        char name[] = "ulb0";
        const uint64_t before = sim().clockMs();
        try {
            if (c.byTheQuery) {
                EXPECT_EQ(clsALH.QuerryAdapter(name), FSA_AVL_READ_WRITE);
            } else {
                EXPECT_EQ(clsALH.TakeAdapter(name, FSA_ACC_READ_WRITE), 1);
                EXPECT_EQ(clsALH.count(), 1u);
                EXPECT_EQ(descriptorsOn(lock), 1);
            }
        } catch (FSA_STATUS s) {
            ADD_FAILURE() << "status " << s;
        }
        EXPECT_EQ(sim().clockMs() - before, 0u);
        expectTheProgramsOwnLock(lock);
        clsALH.ReleaseAdapter(name);
        if (c.planted != Planted::DanglingLink) {
            EXPECT_EQ(vyntest::readFile(target), "keep");
            EXPECT_EQ(descriptorsOn(target), 0);
        } else {
            EXPECT_FALSE(vyntest::fileExists(target));
        }
        const std::vector<std::string> aside = entriesOf(dir, ".ulb0lock.");
        if (c.planted == Planted::FullDirectory) {
            ASSERT_EQ(aside.size(), 1u);
            const std::string moved = dir + "/" + aside.front();
            struct stat st;
            ASSERT_EQ(::lstat(moved.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, kNobody);
            EXPECT_EQ(vyntest::readFile(moved + "/inside"), "theirs");
        } else {
            EXPECT_EQ(aside, std::vector<std::string>());
        }
    }
}

// A process of the program of its own, forked before the test puts a hand
// in this one's host: told to, it takes the adapter lock of ulb0 and says
// which file it holds open as its lock (its inode; 0 for none), then holds
// it until it is told to end.
class OtherProcess {
public:
    OtherProcess()
    {
        if (::pipe(go_) != 0 || ::pipe(said_) != 0)
            return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        char word = 0;
        if (::read(go_[0], &word, 1) != 1)
            ::_exit(1);
        CLock lock;
        ino_t held = 0;
        try {
            if (lock.TakeLock("ulb0") == 1)
                held = inodeOf(lock.fd);
        } catch (FSA_STATUS) {
        }
        if (::write(said_[1], &held, sizeof held) != sizeof held || ::read(go_[0], &word, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    ~OtherProcess()
    {
        if (pid_ > 0 && ::write(go_[1], "e", 1) == 1)
            ::waitpid(pid_, nullptr, 0);
        for (int fd : {go_[0], go_[1], said_[0], said_[1]})
            ::close(fd);
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    // The inode of the file it holds as its lock once it tried; 0 for none.
    ino_t take()
    {
        ino_t held = 0;
        if (pid_ <= 0 || ::write(go_[1], "g", 1) != 1 || ::read(said_[0], &held, sizeof held) != sizeof held)
            return 0;
        return held;
    }

    static ino_t inodeOf(int fd)
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
    }

private:
    int go_[2] = {-1, -1};
    int said_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// The host below, with a hand in the removal of what stands at the adapter
// lock's path and in its creation: `beforeRemoval` runs once right before
// the first unlink of the path, after the open judged what stands there;
// `beforeCreation` once right before the first open that may create it.
class LockPathMoments : public ForwardingHostIo {
public:
    using ForwardingHostIo::ForwardingHostIo;
    int unlink(const char* path) override
    {
        if (isLock(path) && beforeRemoval)
            std::exchange(beforeRemoval, nullptr)();
        return below_.unlink(path);
    }
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        if (isLock(path) && (flags & O_CREAT) != 0 && beforeCreation)
            std::exchange(beforeCreation, nullptr)();
        return below_.open(path, flags, mode);
    }

    std::function<void()> beforeRemoval;
    std::function<void()> beforeCreation;

private:
    static bool isLock(const char* path) { return std::strcmp(path, "/var/lock/.ulb0lock") == 0; }
};

// Two processes of the program meet another's file at the lock's path; the
// other process opens the lock right when this one has judged that file
// and is about to remove it. No process of the program makes its own file
// there meanwhile, so this one's removal takes only what it judged: never
// do the two hold two lock files, one of them removed while held.
TEST_F(LockFileTest, TwoTakeAwaysOfAPlantedFileNeverLeaveTwoLockFiles)
{
    const std::string lock = plantAnothersFile();
    OtherProcess other;
    LockPathMoments io(hostIo());
    ino_t others = 0;
    io.beforeRemoval = [&] { others = other.take(); };
    CLock held;
    {
        ScopedHostIo scope(io);
        EXPECT_EQ(held.TakeLock("ulb0"), 1);
    }
    EXPECT_EQ(io.beforeRemoval, nullptr) << "nothing was taken away";
    if (others != 0) {
        EXPECT_EQ(others, OtherProcess::inodeOf(held.fd)) << "the other's lock file was removed while held";
    }
    expectTheProgramsOwnLock(lock);
}

// A second name another user gives the lock file a process of the program
// holds (where the kernel lets one link another's file) does not make the
// file another's: the next open keeps it as the lock it is, and takes
// nothing away.
TEST_F(LockFileTest, ASecondNameOfAHeldLockTakesNothingAway)
{
    const std::string lock = hostFile("/var/lock/.ulb0lock");
    OtherProcess other;
    const ino_t others = other.take();
    ASSERT_NE(others, 0u);
    ASSERT_EQ(::link(lock.c_str(), hostFile("/var/lock/theirs").c_str()), 0);
    CLock held;
    EXPECT_EQ(held.TakeLock("ulb0"), 1);
    EXPECT_EQ(OtherProcess::inodeOf(held.fd), others);
    struct stat st;
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, others);
}

// The host below, with a hand in the moment this process asks for the
// program's turn at the adapter lock's path: `beforeTurn` runs once, right
// before the first open of the turn's file.
class TurnMoment : public ForwardingHostIo {
public:
    using ForwardingHostIo::ForwardingHostIo;
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        if (std::strcmp(path, "/var/lib/vynconf/lockpaths") == 0 && beforeTurn)
            std::exchange(beforeTurn, nullptr)();
        return below_.open(path, flags, mode);
    }

    std::function<void()> beforeTurn;
};

// This process judged another's file at the lock's path; before it has
// the turn to take that away, another process of the program takes it
// away itself and holds its own lock file there. Judged again in the turn,
// that file is the program's own and stays: both hold the one lock file.
TEST_F(LockFileTest, ALockMadeBeforeTheTurnIsJudgedAgainInIt)
{
    const std::string lock = plantAnothersFile();
    OtherProcess other;
    TurnMoment io(hostIo());
    ino_t others = 0;
    io.beforeTurn = [&] { others = other.take(); };
    CLock held;
    {
        ScopedHostIo scope(io);
        EXPECT_EQ(held.OpenLock("ulb0"), 1);
    }
    EXPECT_EQ(io.beforeTurn, nullptr) << "no turn was asked for";
    ASSERT_NE(others, 0u) << "the other process took no lock";
    EXPECT_EQ(OtherProcess::inodeOf(held.fd), others) << "the other's lock file was removed while held";
    expectTheProgramsOwnLock(lock);
}

// Whether thread `tid` of this process waits in the kernel for a futex (a
// mutex taken by another thread).
bool waitsForAFutex(long tid)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    return syscall >> number && number == std::to_string(SYS_futex);
}

// The host below, with a hand in the removals at the adapter lock's path:
// the first removal by `first` runs `firstRemoval` first; a removal by any
// other thread runs `otherRemoval` first.
class RemovalsByThread : public ForwardingHostIo {
public:
    using ForwardingHostIo::ForwardingHostIo;
    int unlink(const char* path) override
    {
        if (std::strcmp(path, "/var/lock/.ulb0lock") == 0) {
            if (std::this_thread::get_id() == first) {
                if (firstRemoval)
                    std::exchange(firstRemoval, nullptr)();
            } else if (otherRemoval) {
                otherRemoval();
            }
        }
        return below_.unlink(path);
    }

    std::thread::id first;
    std::function<void()> firstRemoval;
    std::function<void()> otherRemoval;
};

// Two threads of one process meet another's file at the lock's path. The
// kernel's lock on the turn's file is the process's, so it keeps neither
// from the other: the turn's mutex does. While one has judged the file and
// is about to remove it, the other waits for the turn, and so never
// removes the lock file the first makes after: both hold the one file.
TEST_F(LockFileTest, TwoThreadsMeetingAPlantedFileTakeTurns)
{
    const std::string lock = plantAnothersFile();
    RemovalsByThread io(hostIo());
    std::mutex m;
    std::condition_variable changed;
    bool otherAtRemoval = false;
    bool firstHolds = false;
    std::atomic<long> otherTid{0};
    CLock first;
    CLock second;
    std::thread other;
    io.first = std::this_thread::get_id();
    io.otherRemoval = [&] {
        std::unique_lock<std::mutex> held(m);
        otherAtRemoval = true;
        changed.notify_all();
        changed.wait(held, [&] { return firstHolds; });
    };
    io.firstRemoval = [&] {
        other = std::thread([&] {
            otherTid = static_cast<long>(::syscall(SYS_gettid));
            try {
                second.OpenLock("ulb0");
            } catch (FSA_STATUS s) {
                ADD_FAILURE() << "status " << s;
            }
        });
        // The other thread either reaches a removal of its own in this
        // thread's turn, or waits for the turn.
        std::unique_lock<std::mutex> held(m);
        while (!otherAtRemoval && (otherTid == 0 || !waitsForAFutex(otherTid))) {
            held.unlock();
            std::this_thread::yield();
            held.lock();
        }
    };
    {
        ScopedHostIo scope(io);
        try {
            EXPECT_EQ(first.OpenLock("ulb0"), 1);
        } catch (FSA_STATUS s) {
            ADD_FAILURE() << "status " << s;
        }
        {
            std::lock_guard<std::mutex> held(m);
            firstHolds = true;
            changed.notify_all();
        }
        ASSERT_TRUE(other.joinable()) << "nothing was taken away";
        other.join();
    }
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(second.fd, 0);
    EXPECT_EQ(OtherProcess::inodeOf(first.fd), OtherProcess::inodeOf(second.fd))
        << "one thread removed the lock file the other holds";
    struct stat st;
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, OtherProcess::inodeOf(first.fd));
    expectTheProgramsOwnLock(lock);
}

// A file made at the lock's path between the open's look and the creation
// (here a second name of a file of this user's) is never written into: the
// creation makes a file only where none stands.
TEST_F(LockFileTest, AFileMadeBetweenTheLookAndTheCreationIsNotWrittenInto)
{
    const std::string lock = hostFile("/var/lock/.ulb0lock");
    const std::string target = hostFile("/named");
    std::filesystem::create_directories(hostFile("/var/lock"));
    vyntest::writeFile(target, "keep");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    LockPathMoments io(hostIo());
    io.beforeCreation = [&] { ASSERT_EQ(::link(target.c_str(), lock.c_str()), 0); };
    CLock held;
    {
        ScopedHostIo scope(io);
        EXPECT_EQ(held.OpenLock("ulb0"), 1);
    }
    EXPECT_EQ(io.beforeCreation, nullptr) << "nothing was created";
    EXPECT_EQ(vyntest::readFile(target), "keep");
}

// A directory a take-away makes to move another's directory aside, that a
// process killed before its rename left empty, goes with the next
// take-away; nothing else beside the lock's path does.
TEST_F(LockFileTest, AnAsideDirectoryADeadProcessLeftGoesWithTheNextTakeAway)
{
    const std::string hex(32, 'a');
    struct Case {
        const char* what;
        std::string name;
        mode_t mode;
        bool theirs;
        bool holding;
        bool goes;
    };
    const Case cases[] = {
        {"empty, of the program's own", ".ulb0lock.aside." + hex, 0700, false, false, true},
        {"holding a file", ".ulb0lock.aside." + hex, 0700, false, true, false},
        {"another user's", ".ulb0lock.aside." + hex, 0700, true, false, false},
        {"of another mode", ".ulb0lock.aside." + hex, 0755, false, false, false},
        {"under a name no take-away gives", ".ulb0lock.aside." + hex.substr(1), 0700, false, false, false},
    };
    const std::string dir = hostFile("/var/lock");
    const std::string lock = dir + "/.ulb0lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string aside = dir + "/" + c.name;
        ASSERT_EQ(::mkdir(aside.c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(aside.c_str(), c.mode), 0);
        if (c.holding)
            vyntest::writeFile(aside + "/inside", "");
        if (c.theirs) {
            ASSERT_EQ(::chown(aside.c_str(), kNobody, kNobody), 0);
        }
        vyntest::writeFile(lock, "theirs");
        ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
        CLock held;
        EXPECT_EQ(held.OpenLock("ulb0"), 1);
        held.CloseLock();
        expectTheProgramsOwnLock(lock);
        EXPECT_EQ(vyntest::fileExists(aside), !c.goes);
    }
}

// A directory moved aside goes to a name no one could take before: names
// another user made in the lock directory, whatever they are, keep no
// directory from going aside, and stand as they stood.
TEST_F(LockFileTest, NoNameTakenBeforeKeepsADirectoryFromGoingAside)
{
    const std::string dir = hostFile("/var/lock");
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    const std::string lock = dir + "/.ulb0lock";
    for (unsigned n = 0; n < 10; ++n)
        for (const std::string& name : {lock + ".planted." + std::to_string(::getpid()) + "." + std::to_string(n),
                                        lock + ".aside." + std::to_string(n)})
            vyntest::writeFile(name, "");
    const size_t taken = entriesOf(dir, ".ulb0lock.").size();
    ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
    vyntest::writeFile(lock + "/inside", "theirs");
    CLock held;
    EXPECT_EQ(held.OpenLock("ulb0"), 1);
    held.CloseLock();
    expectTheProgramsOwnLock(lock);
    EXPECT_EQ(entriesOf(dir, ".ulb0lock.").size(), taken + 1);
}

// A user other than root cannot take away another's file in a sticky lock
// directory: the open is refused at once with the lock file's status, and
// what stands there stays as it was.
TEST_F(LockFileTest, AUserWhoCannotTakeAnothersFileAwayIsRefusedWithTheLockFile)
{
    enum class Planted { File, Link, Directory, Pipe };
    struct Case {
        const char* what;
        Planted planted;
    };
    const Case cases[] = {
        {"root's lock file", Planted::File},
        {"root's link", Planted::Link},
        {"root's directory", Planted::Directory},
        {"root's pipe", Planted::Pipe},
    };
    // The user the child becomes reaches the lock directory.
    ASSERT_EQ(::chmod(root().c_str(), 0711), 0);
    const std::string dir = hostFile("/var/lock");
    const std::string lock = dir + "/.ulb0lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        switch (c.planted) {
        case Planted::File:
            vyntest::writeFile(lock, "/var/lock/.ulb0lock");
            ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
            break;
        case Planted::Link:
            ASSERT_EQ(::symlink(hostFile("/named").c_str(), lock.c_str()), 0);
            break;
        case Planted::Directory:
            ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
            vyntest::writeFile(lock + "/inside", "");
            break;
        case Planted::Pipe:
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
            break;
        }
        struct stat before;
        ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(1);
            CLock held;
            try {
                held.OpenLock("ulb0");
                ::_exit(2);
            } catch (FSA_STATUS s) {
                ::_exit(static_cast<int>(s) - 400);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) + 400, 475);
        struct stat after;
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(entriesOf(dir, ".ulb0lock."), std::vector<std::string>());
    }
}

// The host below, except that opening the lock file fails with `err` for the
// first `failures` attempts; counts the attempts and the sleeps between them,
// whose time its clock counts without sleeping.
class FailingLockOpen : public RealHostIo {
public:
    FailingLockOpen(HostIo& below, int err, unsigned failures) : below_(below), err_(err), failures_(failures) {}
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        if (std::strncmp(path, "/var/lock/", 10) != 0)
            return below_.open(path, flags, mode);
        if (attempts++ < failures_) {
            errno = err_;
            return -1;
        }
        return below_.open(path, flags, mode);
    }
    int close(int fd) override { return below_.close(fd); }
    int stat(const char* path, struct stat* st) override { return below_.stat(path, st); }
    void sleepMs(unsigned ms) override
    {
        ++sleeps;
        sleptMs += ms;
    }
    uint64_t clockMs() const override { return sleptMs; }

    unsigned attempts = 0;
    unsigned sleeps = 0;
    uint64_t sleptMs = 0;

private:
    HostIo& below_;
    int err_;
    unsigned failures_;
};

TEST_F(LockFileTest, OnlyErrorsThatMayPassAreWaitedFor)
{
    // A lock directory on a read-only file system (its lock file left by an
    // earlier run) must answer at once, not after two minutes of retries.
    constexpr unsigned kAlways = ~0u;
    // One at once, then one after each 50 ms sleep of the two minutes.
    constexpr unsigned kAllAttempts = 120000 / 50 + 1;
    struct Case {
        const char* what;
        int err;
        unsigned failures;
        FSA_STATUS status;  // 0: opened
        unsigned attempts;
    };
    const Case cases[] = {
        {"EROFS", EROFS, kAlways, 475, 1},
        {"ENOTDIR", ENOTDIR, kAlways, 475, 1},
        {"ENAMETOOLONG", ENAMETOOLONG, kAlways, 475, 1},
        {"ELOOP", ELOOP, kAlways, 475, 1},
        {"EISDIR", EISDIR, kAlways, 475, 1},
        {"EACCES", EACCES, kAlways, 484, 1},
        {"EEXIST passes", EEXIST, 3, 0, 4},
        {"EAGAIN passes", EAGAIN, 3, 0, 4},
        {"EINTR passes", EINTR, 1, 0, 2},
        {"EMFILE passes", EMFILE, 2, 0, 3},
        {"EAGAIN stays", EAGAIN, kAlways, 475, kAllAttempts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(hostFile("/var/lock"));
        vyntest::writeFile(hostFile("/var/lock/.ulb6lock"), "/var/lock/.ulb6lock");
        FailingLockOpen io(hostIo(), c.err, c.failures);
        FSA_STATUS thrown = 0;
        {
            ScopedHostIo scope(io);
            CLock lock;
            try {
                EXPECT_EQ(lock.OpenLock("ulb6"), 1);
                EXPECT_TRUE(lock.IsOpen());
                lock.CloseLock();
            } catch (FSA_STATUS s) {
                thrown = s;
            }
        }
        EXPECT_EQ(thrown, c.status);
        EXPECT_EQ(io.attempts, c.attempts);
        EXPECT_EQ(io.sleeps, c.attempts - 1);
    }
}

}  // namespace
