// The adapter's lock file and the record of a request of several steps, in
// /var/lock, which every local user may write, and the record's lock, in the
// program's own directory: only the program's own record moves a container,
// what another put at any path of /var/lock neither hides the controller nor
// keeps a request from keeping its own record, a request that cannot keep
// one takes no step, and a record cut short is no record. Each request runs
// as its own process, as vynconf runs it, and a kill is an exit at a chosen
// moment of it.
#include "Command/Vyn/ForwardingHostIo.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_open.h"
#include "Command/Vyn/common/fa_wholerequest.h"
#include "DescribedRootTest.h"
#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"
#include "support/PlantedSocket.h"
#include "support/PreviousStepsLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vyntest::kDone;
using Words = std::vector<std::string>;
using Devices = std::map<std::string, std::string>;

// The exit status of a child ended at its moment.
constexpr int kEnded = 77;
// The user the record's other owner stands for.
constexpr uid_t kNobody = 65534;

const Words kVolumeOf1And2 = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"};
const Devices kThreeMirrors = {{"0", "/dev/sdb"}, {"1", "/dev/sdc"}, {"2", "/dev/sdd"}, {"3", "/dev/sde"}};
const Devices kTwoMirrors = {{"0", "/dev/sdb"}, {"1", "/dev/sdc"}, {"2", "/dev/sdd"}};

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The OS device GETXML names for each logical drive the host reaches
// (numbers below 32 here).
Devices reachedDevices(const std::string& xml)
{
    Devices devices;
    for (size_t at = xml.find("<LogicalDrive "); at != std::string::npos; at = xml.find("<LogicalDrive ", at + 1)) {
        const std::string element = xml.substr(at, xml.find('>', at) - at);
        const std::string number = vyntest::xmlAttribute(element, "fsaContainerNum");
        if (std::stoul(number) < 32)
            devices[number] = vyntest::xmlAttribute(element, "driveLetter");
    }
    return devices;
}

// A host that fails one call on the record or its lock with `error`, or
// ends the process right before the record's rename.
class RecordHost : public ForwardingHostIo {
public:
    enum class Hand { TemporaryOpen, TemporarySync, Rename, DirectorySync, LockOpen, LockTaken, EndAtRename };
    RecordHost(HostIo& below, Hand hand, int error) : ForwardingHostIo(below), hand_(hand), error_(error) {}

    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const std::string p = path;
        if ((hand_ == Hand::TemporaryOpen && isTemporary(p)) || (hand_ == Hand::LockOpen && endsWith(p, "stepslock")))
            return failed();
        const int fd = below_.open(path, flags, mode);
        if (fd >= 0 && isTemporary(p))
            temporary_ = fd;
        if (fd >= 0 && p == "/var/lock")
            directory_ = fd;
        if (fd >= 0 && endsWith(p, "stepslock"))
            lock_ = fd;
        return fd;
    }
    int fsync(int fd) override
    {
        if ((hand_ == Hand::TemporarySync && fd == temporary_) || (hand_ == Hand::DirectorySync && fd == directory_))
            return failed();
        return below_.fsync(fd);
    }
    int rename(const char* from, const char* to) override
    {
        if (isTemporary(from) && endsWith(to, "/.ulb0steps")) {
            if (hand_ == Hand::EndAtRename)
                ::_exit(kEnded);
            if (hand_ == Hand::Rename)
                return failed();
        }
        return below_.rename(from, to);
    }
    // A number closed is given to the next file opened, the adapter's own
    // lock file among them: it names none of these any more.
    int close(int fd) override
    {
        for (int* held : {&temporary_, &directory_, &lock_})
            if (*held == fd)
                *held = -1;
        return below_.close(fd);
    }
    int fcntlLock(int fd, int cmd, struct flock* lock) override
    {
        if (hand_ == Hand::LockTaken && fd == lock_)
            return failed();
        return below_.fcntlLock(fd, cmd, lock);
    }

private:
    static bool isTemporary(const std::string& path)
    {
        return path.find("/.ulb0steps.") != std::string::npos && endsWith(path, ".tmp");
    }
    int failed()
    {
        errno = error_;
        return -1;
    }

    Hand hand_;
    int error_;
    int temporary_ = -1;
    int directory_ = -1;
    int lock_ = -1;
};

class StepsRecordEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // The default controller with mirrors 1 (0:4,0:5), 2 (0:6,0:7) and,
    // when asked, 3 (0:4,0:6), on a root whose /var/lock every user may
    // write, as a host's is.
    void mirrors(const std::string& name, bool third)
    {
        describe(name, "base = default\n");
        fs::permissions(where_ + "/var/lock", fs::perms::all | fs::perms::sticky_bit);
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
        if (third)
            succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "6", "noprompt"});
        ASSERT_EQ(devices(), third ? kThreeMirrors : kTwoMirrors);
    }
    // A volume's record up to its containers' lines, without the name
    // line that follows them.
    static std::string containersOf(const std::string& record)
    {
        const size_t name = record.find("\nname ");
        return name == std::string::npos ? record : record.substr(0, name + 1);
    }
    Devices devices() { return reachedDevices(run({"GETXML"}).output); }
    std::string listing() { return run({"GETCONFIG", "1", "LD"}).output + vyntest::maskDates(run({"GETXML"}).output); }
    std::string record() const { return where_ + "/var/lock/.ulb0steps"; }
    // The steps lock, in the program's own directory.
    std::string lock() const { return where_ + "/var/lib/vynconf/ulb0.stepslock"; }
    // Where the previous release keeps it, which this one holds too: another
    // user may put anything there.
    std::string formerLock() const { return record() + "lock"; }

    // The unique id of container `number`, as a record names it.
    uint32_t uniqueIdOf(uint32_t number)
    {
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
        EXPECT_TRUE(sim->ok()) << sim->message();
        sim->install();
        void* handle = nullptr;
        int aux = 0;
        uint32_t id = 0;
        EXPECT_EQ(FsaOpenAdapter2A("ulb0", nullptr, FSA_LIBRARY_BUILD, FSA_ACC_READ_WRITE, 1, nullptr, nullptr,
                                   &handle, &aux),
                  static_cast<FSA_STATUS>(FSA_STS_SUCCESS));
        EXPECT_EQ(CT_GetContainerSerialNumber(handle, number, &id), static_cast<FSA_STATUS>(FSA_STS_SUCCESS));
        FsaCloseAdapter(handle);
        return id;
    }

    // Runs `words` in a process of its own, with `hooks` set on its
    // simulator and `over`, when given, put over its host: its exit status
    // (kEnded when a hook ended it) and what it printed.
    vyntest::ProgramRun runChild(const Words& words, const std::function<void(vyn::hostsim::SimHostIo&)>& hooks,
                                 std::function<HostIo*(HostIo&)> over = nullptr)
    {
        return runVynconfInChild(words, [&](ChildOnRoot& onRoot) {
            if (hooks)
                hooks(onRoot.sim->io());
            if (over)
                new ScopedHostIo(*over(hostIo()));
        });
    }
    // RVOLUME 1 2, or `volume`, ended once the controller answered its
    // second move: both mirrors stand past the numbers the host reaches.
    void volumeEndedAfterBothMoves(const Words& volume = kVolumeOf1And2,
                                   const Words& moved = {"\nld1 = raid1 0:4,0:5", "\nld2 = raid1 0:6,0:7"})
    {
        const vyntest::ProgramRun r = runChild(volume, [](vyn::hostsim::SimHostIo& io) {
            // The simulator calls a copy of the hook: the count lives apart.
            auto moves = std::make_shared<unsigned>(0);
            io.setFibAnsweredHook([moves](const vyn::hostsim::SimHostIo::FibMoment& m) {
                constexpr uint32_t kMove = 21;
                if (m.ct == kMove && ++*moves == 2)
                    ::_exit(kEnded);
            });
        });
        ASSERT_EQ(r.exitCode, kEnded) << r.output;
        const std::string state = stateFile();
        for (const std::string& line : moved)
            ASSERT_EQ(state.find(line), std::string::npos) << state;
    }
    // The temporary files of the record's writers in /var/lock.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> found;
        for (const fs::directory_entry& e : fs::directory_iterator(where_ + "/var/lock")) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".ulb0steps.", 0) == 0 && endsWith(name, ".tmp"))
                found.push_back(name);
        }
        return found;
    }
};

// What another put at the record's path or at its lock's.
enum class Planted { AnothersFile, WritableByAll, Link, Directory, SecondName };
struct PlantedCase {
    const char* name;
    bool atLock;  // else at the record's path
    Planted what;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class SomethingPlanted : public StepsRecordEndToEndTest, public ::testing::WithParamInterface<PlantedCase> {
};

// RVOLUME 1 2 over mirrors P (1) and Q (2), ended after both its moves:
// both stand off the host. At the record's path then, in place of its own,
// a record that names P at 5 and Q at 6 (or what else another user may put
// there): read as the program's own it would put them there, but it moves
// nothing, and the next process gives P back at 1 and Q at 2, as with no
// record at all. Something put where the previous release keeps its lock
// keeps the dead request's own record from nothing: the mend takes the lock
// in the program's own directory and that release's, and puts both back. An RVOLUME 1 2 then
// runs whole; a file a link or a second name at the record's path reaches
// stays as it was, and the lock is a file of this user's that only it may
// open.
TEST_P(SomethingPlanted, MovesNothingAndKeepsNoRequestFromItsRecord)
{
    const PlantedCase& t = GetParam();
    mirrors(t.name, false);
    const std::string text = "volume 1\n" + std::to_string(uniqueIdOf(1)) + " 5 sdc\n" +
                             std::to_string(uniqueIdOf(2)) + " 6 sdd\n";
    volumeEndedAfterBothMoves();
    const std::string planted = t.atLock ? formerLock() : record();
    const std::string target = where_ + "/named";
    vyntest::writeFile(target, text);
    ::chmod(target.c_str(), 0600);
    fs::remove(planted);
    switch (t.what) {
    case Planted::AnothersFile:
        vyntest::writeFile(planted, text);
        ASSERT_EQ(::chmod(planted.c_str(), 0644), 0);
        ASSERT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);
        break;
    case Planted::WritableByAll:
        vyntest::writeFile(planted, text);
        ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
        break;
    case Planted::Link:
        ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
        break;
    case Planted::Directory:
        fs::create_directories(planted + "/inside");
        break;
    case Planted::SecondName:
        ASSERT_EQ(::link(target.c_str(), planted.c_str()), 0);
        break;
    }

    run({"GETCONFIG", "1", "AD"});
    EXPECT_EQ(devices(), kTwoMirrors);
    const std::string state = stateFile();
    EXPECT_NE(state.find("\nld1 = raid1 0:4,0:5"), std::string::npos) << state;
    EXPECT_NE(state.find("\nld2 = raid1 0:6,0:7"), std::string::npos) << state;

    succeed(kVolumeOf1And2);
    EXPECT_NE(run({"GETCONFIG", "1", "LD"}).output.find("RAID_volume"), std::string::npos);
    EXPECT_EQ(vyntest::readFile(target), text);
    // The record's path takes a request's own record; where the previous
    // release keeps its lock, a file of that release's own, what another
    // put there taken away as that release takes it away: a second name
    // goes, the file it named stays as it was.
    struct stat st;
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    ASSERT_EQ(::lstat(formerLock().c_str(), &st), 0);
    EXPECT_TRUE(vyntest::previous::isOwnLock(st));
    ASSERT_EQ(::lstat(lock().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_NE(::lstat(record().c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(
    StepsRecord, SomethingPlanted,
    ::testing::Values(PlantedCase{"RecordOfAnotherUser", false, Planted::AnothersFile},
                      PlantedCase{"RecordWritableByAll", false, Planted::WritableByAll},
                      PlantedCase{"LinkAtTheRecord", false, Planted::Link},
                      PlantedCase{"DirectoryAtTheRecord", false, Planted::Directory},
                      PlantedCase{"SecondNameAtTheRecord", false, Planted::SecondName},
                      PlantedCase{"LockOfAnotherUser", true, Planted::AnothersFile},
                      PlantedCase{"LockWritableByAll", true, Planted::WritableByAll},
                      PlantedCase{"LinkAtTheLock", true, Planted::Link},
                      PlantedCase{"DirectoryAtTheLock", true, Planted::Directory},
                      PlantedCase{"SecondNameAtTheLock", true, Planted::SecondName}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

// A host whose answers on the record change between the look at its path
// and its open, as when another swaps what stands there between the two.
class SwappedRecord : public ForwardingHostIo {
public:
    enum class Swap {
        OwnAtTheLook,    // the look finds a file of this user's; the open, another's
        OwnWhenOpened,   // the look finds another's; the open, one of this user's
        FileAtTheLook,   // the look finds what a link names; the open, the link
    };
    SwappedRecord(HostIo& below, Swap swap) : ForwardingHostIo(below), swap_(swap) {}

    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const int fd = below_.open(path, flags, mode);
        if (fd >= 0 && isRecord(path))
            record_ = fd;
        return fd;
    }
    int close(int fd) override
    {
        if (fd == record_)
            record_ = -1;
        return below_.close(fd);
    }
    int lstat(const char* path, struct stat* st) override
    {
        if (!isRecord(path))
            return below_.lstat(path, st);
        if (swap_ == Swap::FileAtTheLook)
            return below_.stat(path, st);
        const int rc = below_.lstat(path, st);
        if (rc == 0 && swap_ == Swap::OwnAtTheLook)
            asOwn(*st);
        return rc;
    }
    int fstat(int fd, struct stat* st) override
    {
        const int rc = below_.fstat(fd, st);
        if (rc == 0 && fd == record_ && swap_ == Swap::OwnWhenOpened)
            asOwn(*st);
        return rc;
    }

private:
    static bool isRecord(const char* path) { return endsWith(path, "/.ulb0steps"); }
    static void asOwn(struct stat& st)
    {
        st.st_uid = ::geteuid();
        st.st_mode = S_IFREG | 0600;
    }

    Swap swap_;
    int record_ = -1;
};

// RVOLUME 1 2 ended after both moves, and at the record's path, in place of
// its own, another's record (or a link to a file of this user's) naming P
// at 5 and Q at 6: whichever of its looks the swap deceives, the other
// finds it is not the program's own, and the next process gives P back at
// 1 and Q at 2.
TEST_F(StepsRecordEndToEndTest, ARecordSwappedBetweenItsLookAndItsOpenMovesNothing)
{
    struct Case {
        const char* what;
        SwappedRecord::Swap swap;
        bool link;  // else another's file
    };
    const Case cases[] = {
        {"another's file, seen as this user's at the look", SwappedRecord::Swap::OwnAtTheLook, false},
        {"another's file, seen as this user's when opened", SwappedRecord::Swap::OwnWhenOpened, false},
        {"a link, seen as the file it names at the look", SwappedRecord::Swap::FileAtTheLook, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirrors("swapped" + std::to_string(n++), false);
        const std::string text = "volume 1\n" + std::to_string(uniqueIdOf(1)) + " 5 sdc\n" +
                                 std::to_string(uniqueIdOf(2)) + " 6 sdd\n";
        volumeEndedAfterBothMoves();
        ASSERT_EQ(::unlink(record().c_str()), 0);
        const std::string target = where_ + "/named";
        vyntest::writeFile(target, text);
        ::chmod(target.c_str(), 0600);
        if (c.link) {
            ASSERT_EQ(::symlink(target.c_str(), record().c_str()), 0);
        } else {
            vyntest::writeFile(record(), text);
            ASSERT_EQ(::chmod(record().c_str(), 0644), 0);
            ASSERT_EQ(::chown(record().c_str(), kNobody, kNobody), 0);
        }
        const vyntest::ProgramRun r = runChild({"GETCONFIG", "1", "AD"}, nullptr, [&c](HostIo& below) -> HostIo* {
            return new SwappedRecord(below, c.swap);
        });
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(devices(), kTwoMirrors);
        EXPECT_EQ(vyntest::readFile(target), text);
    }
}

// RVOLUME 1 2 ended after both moves, its record then replaced by one of the
// program's own naming P at 5 and Q at 6, whole or with one word no record
// holds: the whole one puts P at 5 and Q at 6; one that does not read moves
// nothing on its own reading and goes, and the next process gives P back at
// 1 and Q at 2, as with no record at all.
TEST_F(StepsRecordEndToEndTest, ARecordWithAWordNoRecordHoldsIsNoRecord)
{
    const Devices kAtFiveAndSix = {{"0", "/dev/sdb"}, {"5", "/dev/sdc"}, {"6", "/dev/sdd"}};
    struct Case {
        const char* what;
        std::function<std::string(uint32_t p, uint32_t q)> record;
        Devices after;
    };
    const auto line = [](const std::string& id, const char* rest) { return id + " " + rest + "\n"; };
    const auto id = [](uint32_t n) { return std::to_string(n); };
    const Case cases[] = {
        {"whole",
         [&](uint32_t p, uint32_t q) { return "volume 1 2\n" + line(id(p), "5 sdc") + line(id(q), "6 sdd"); },
         kAtFiveAndSix},
        {"a unique id past 32 bits",
         [&](uint32_t p, uint32_t q) {
             return "volume 1 2\n" + line(std::to_string(p + 0x100000000ull), "5 sdc") + line(id(q), "6 sdd");
         },
         kTwoMirrors},
        {"a number no word holds",
         [&](uint32_t p, uint32_t q) {
             return "volume 1 2\n" + line(id(p), "5 sdc") + line(id(q), "600000000000000000000000 sdd");
         },
         kTwoMirrors},
        {"a disk name the kernel gives no disk",
         [&](uint32_t p, uint32_t q) { return "volume 1 2\n" + line(id(p), "5 hdc") + line(id(q), "6 sdd"); },
         kTwoMirrors},
        {"a disk name with a partition's number",
         [&](uint32_t p, uint32_t q) { return "volume 1 2\n" + line(id(p), "5 sdc") + line(id(q), "6 sdd1"); },
         kTwoMirrors},
        {"more sources than a volume takes",
         [&](uint32_t p, uint32_t q) {
             std::string text = "volume 1\n" + line(id(p), "5 sdc") + line(id(q), "6 sdd");
             for (unsigned i = 0; i < 1024; ++i)
                 text += line(id(0x5B000000u + i), "7 -");
             return text;
         },
         kTwoMirrors},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirrors("word" + std::to_string(n++), false);
        const uint32_t p = uniqueIdOf(1);
        const uint32_t q = uniqueIdOf(2);
        volumeEndedAfterBothMoves();
        vyntest::writeFile(record(), c.record(p, q));
        ::chmod(record().c_str(), 0600);
        const vyntest::ProgramRun r = run({"GETCONFIG", "1", "AD"});
        EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
        EXPECT_EQ(devices(), c.after);
        EXPECT_FALSE(vyntest::fileExists(record()));
    }
}

// A host that counts the bytes read from the record.
class CountedRecordReads : public ForwardingHostIo {
public:
    explicit CountedRecordReads(HostIo& below, const std::string& counted)
        : ForwardingHostIo(below), counted_(counted) {}

    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const int fd = below_.open(path, flags, mode);
        if (fd >= 0 && endsWith(path, "/.ulb0steps"))
            record_ = fd;
        return fd;
    }
    int close(int fd) override
    {
        if (fd == record_)
            record_ = -1;
        return below_.close(fd);
    }
    ssize_t read(int fd, void* buf, size_t len) override
    {
        const ssize_t n = below_.read(fd, buf, len);
        if (fd == record_ && n > 0) {
            read_ += static_cast<size_t>(n);
            vyntest::writeFile(counted_, std::to_string(read_));
        }
        return n;
    }

private:
    std::string counted_;
    int record_ = -1;
    size_t read_ = 0;
};

// A record of the program's own of a mebibyte, its lines as a volume's: the
// next open reads no more of it than the longest record of any kind takes
// (far below 64 KiB), and it goes.
TEST_F(StepsRecordEndToEndTest, ARecordIsReadNoFurtherThanItsKindAllows)
{
    mirrors("readlimit", false);
    std::string text = "volume 1\n";
    while (text.size() < (1u << 20))
        text += std::to_string(0x5B000000u + text.size()) + " 7 sdc\n";
    vyntest::writeFile(record(), text);
    ::chmod(record().c_str(), 0600);
    const std::string counted = where_ + "/read";
    const vyntest::ProgramRun r = runChild({"GETCONFIG", "1", "AD"}, nullptr, [&counted](HostIo& below) -> HostIo* {
        return new CountedRecordReads(below, counted);
    });
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(vyntest::fileExists(counted));
    EXPECT_LT(std::stoul(vyntest::readFile(counted)), 64u * 1024u);
    EXPECT_FALSE(vyntest::fileExists(record()));
    EXPECT_EQ(devices(), kTwoMirrors);
}

// An RVOLUME whose record, or the lock it is kept under, cannot be had is
// refused with that reason before its first step: the mirrors stay as they
// stood, no record or temporary file is left, and the volume is made once
// the host lets it keep its record.
TEST_F(StepsRecordEndToEndTest, ARequestThatCannotKeepItsRecordTakesNoStep)
{
    struct Case {
        const char* what;
        RecordHost::Hand hand;
        int error;
        const char* reason;
    };
    // The record's refusals name the files a request keeps to be undone by;
    // the lock's name the lock file.
    const char* const kRecordFailed = "Cannot use temporary files";
    const char* const kCreateFailed = "Failed to create adapter lock file";
    const Case cases[] = {
        {"its temporary file not made", RecordHost::Hand::TemporaryOpen, EACCES, kRecordFailed},
        {"its temporary file not synced", RecordHost::Hand::TemporarySync, EIO, kRecordFailed},
        {"its rename refused", RecordHost::Hand::Rename, EPERM, kRecordFailed},
        {"its directory not synced", RecordHost::Hand::DirectorySync, EIO, kRecordFailed},
        {"its lock not opened", RecordHost::Hand::LockOpen, EROFS, kCreateFailed},
        {"its lock not taken", RecordHost::Hand::LockTaken, ENOLCK, "Failed to lock/unlock adapter lock file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirrors("refused" + std::to_string(n++), false);
        const std::string before = listing();
        const vyntest::ProgramRun r = runChild(kVolumeOf1And2, nullptr, [&c](HostIo& below) -> HostIo* {
            return new RecordHost(below, c.hand, c.error);
        });
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.exitCode, kEnded) << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(c.reason == kRecordFailed ? "adapter lock file" : kRecordFailed), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_FALSE(vyntest::fileExists(record()));
        EXPECT_EQ(temporaries(), std::vector<std::string>());
        EXPECT_EQ(listing(), before);
        succeed(kVolumeOf1And2);
    }
}

// A host on which, once this process took the kernel's lock on the steps
// lock file, another puts its file `fresh` in its place: the first lock
// taken is on a file no longer at the path.
class LockFileReplaced : public ForwardingHostIo {
public:
    LockFileReplaced(HostIo& below, std::string fresh, std::string lock)
        : ForwardingHostIo(below), fresh_(std::move(fresh)), lock_(std::move(lock))
    {
    }

    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const int fd = below_.open(path, flags, mode);
        if (fd >= 0 && endsWith(path, "stepslock"))
            steps_ = fd;
        return fd;
    }
    int close(int fd) override
    {
        if (fd == steps_)
            steps_ = -1;
        return below_.close(fd);
    }
    int fcntlLock(int fd, int cmd, struct flock* lock) override
    {
        const int rc = below_.fcntlLock(fd, cmd, lock);
        if (rc == 0 && fd == steps_ && cmd != F_GETLK && lock->l_type == F_WRLCK && !replaced_) {
            replaced_ = true;
            ::rename(fresh_.c_str(), lock_.c_str());
        }
        return rc;
    }

private:
    std::string fresh_;
    std::string lock_;
    int steps_ = -1;
    bool replaced_ = false;
};

// Once this process took the kernel's lock on the steps lock file, another
// puts a file of its own in its place, as one that took a planted file away
// or mended what a dead one left makes the lock anew, and holds it: the
// lock this process took excludes no one, so the steps are not its own but
// the holder's of the file now at the path.
TEST_F(StepsRecordEndToEndTest, ALockTakenOnAFileNoLongerAtItsPathIsTakenAgain)
{
    mirrors("replacedlock", false);
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
    ASSERT_TRUE(sim->ok()) << sim->message();
    sim->install();
    void* handle = nullptr;
    int aux = 0;
    ASSERT_EQ(FsaOpenAdapter2A("ulb0", nullptr, FSA_LIBRARY_BUILD, FSA_ACC_READ_WRITE, 1, nullptr, nullptr, &handle,
                               &aux),
              static_cast<FSA_STATUS>(FSA_STS_SUCCESS));
    // The other's file and its lock: one of an open file description of its
    // own, which no lock of this process passes, as another process's.
    const std::string fresh = where_ + "/fresh";
    const int held = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
    {
        LockFileReplaced replaced(hostIo(), fresh, lock());
        const ScopedHostIo over(replaced);
        const FsaStepsLock steps(UtilGetContextFromHandle(handle), FsaStepsLock::Wait::NotAtAll,
                                 FsaStepsLock::Use::Looks);
        EXPECT_FALSE(vyntest::fileExists(fresh)) << "the lock file was never replaced";
        EXPECT_FALSE(steps.held());
        EXPECT_TRUE(steps.heldByAnother());
    }
    ::close(held);
    FsaCloseAdapter(handle);
}

// RVOLUME 1 2 over P (1, /dev/sdc) and Q (2, /dev/sdd), ended after both
// moves, its record then as a crash of the machine or an older release
// leaves it: whole or not, the next process gives P back at 1 as /dev/sdc
// and Q at 2 as /dev/sdd; a record that does not read moves nothing on its
// own reading and goes.
struct CutRecord {
    const char* name;
    std::function<std::string(const std::string&)> cut;
};

void PrintTo(const CutRecord& c, std::ostream* out) { *out << c.name; }

class RecordAfterACrash : public StepsRecordEndToEndTest, public ::testing::WithParamInterface<CutRecord> {
};

TEST_P(RecordAfterACrash, GivesEachMirrorBackUnderItsOwnNumberAndName)
{
    mirrors(GetParam().name, false);
    volumeEndedAfterBothMoves();
    // Cut as the record of a volume its request gives no name: the
    // containers' lines end it.
    const std::string whole = containersOf(vyntest::readFile(record()));
    ASSERT_TRUE(endsWith(whole, " sdd\n")) << whole;
    const std::string left = GetParam().cut(whole);
    vyntest::writeFile(record(), left);
    ::chmod(record().c_str(), 0600);

    EXPECT_EQ(devices(), kTwoMirrors) << left;
    EXPECT_FALSE(vyntest::fileExists(record()));
    succeed({"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"});
    succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
}

INSTANTIATE_TEST_SUITE_P(
    StepsRecord, RecordAfterACrash,
    ::testing::Values(
        CutRecord{"Whole", [](const std::string& text) { return text; }},
        // An older release wrote no count of lines.
        CutRecord{"OfAnOlderRelease",
                  [](const std::string& text) {
                      const size_t end = text.find('\n');
                      return text.substr(0, text.rfind(' ', end)) + text.substr(end);
                  }},
        CutRecord{"Emptied", [](const std::string&) { return std::string(); }},
        CutRecord{"CutInsideItsLastWord", [](const std::string& text) { return text.substr(0, text.size() - 2); }}),
    [](const ::testing::TestParamInfo<CutRecord>& info) { return std::string(info.param.name); });

// RVOLUME 3 1 over mirrors 3 (/dev/sde) and 1 (/dev/sdc), mirror 2 between
// them, ended after both moves: a record cut after the line of mirror 3,
// which a crash of the machine can leave, gives no worse an answer than no
// record at all. Read as it stands it would give mirror 3 back first, and
// the host the lowest name free, /dev/sdc.
TEST_F(StepsRecordEndToEndTest, ARecordCutAtALineEndGivesWhatNoRecordGives)
{
    const Words volume = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "1", "noprompt"};
    const Words moved = {"\nld3 = raid1 0:4,0:6", "\nld1 = raid1 0:4,0:5"};
    mirrors("none", true);
    volumeEndedAfterBothMoves(volume, moved);
    ASSERT_EQ(::unlink(record().c_str()), 0);
    const Devices withoutRecord = devices();

    mirrors("cut", true);
    volumeEndedAfterBothMoves(volume, moved);
    // The volume's name line, which ends the record, goes with the cut.
    const std::string whole = vyntest::readFile(record());
    const std::string containers = containersOf(whole);
    ASSERT_TRUE(endsWith(containers, " sdc\n")) << whole;
    vyntest::writeFile(record(), containers.substr(0, containers.rfind('\n', containers.size() - 2) + 1));
    ::chmod(record().c_str(), 0600);
    EXPECT_EQ(devices(), withoutRecord);
    EXPECT_FALSE(vyntest::fileExists(record()));
}

// A record of the program's own that names far more sources than a volume
// can have costs the next open nothing against one without it, and goes.
TEST_F(StepsRecordEndToEndTest, ARecordLongerThanItsKindIsNotReadOn)
{
    mirrors("long", false);
    const auto timed = [this] {
        const auto start = std::chrono::steady_clock::now();
        run({"GETCONFIG", "1", "AD"});
        return std::chrono::steady_clock::now() - start;
    };
    const auto plain = timed();
    std::string text = "volume 1\n";
    for (unsigned i = 0; i < 2000; ++i)
        text += std::to_string(0x5B000000u + i) + " " + std::to_string(i % 64) + " sdc\n";
    vyntest::writeFile(record(), text);
    ::chmod(record().c_str(), 0600);

    const auto withRecord = timed();
    EXPECT_LT(withRecord, plain * 3 + std::chrono::seconds(1));
    EXPECT_FALSE(vyntest::fileExists(record()));
    EXPECT_EQ(devices(), kTwoMirrors);
}

// An RVOLUME ended right before its record's rename leaves its temporary
// file: the next process removes it and moves nothing. A file of that name
// another user put there is not the program's to remove.
TEST_F(StepsRecordEndToEndTest, ATemporaryFileOfAWriterThatDiedGoes)
{
    mirrors("temporary", false);
    const std::string before = listing();
    const std::string anothers = where_ + "/var/lock/.ulb0steps.1.tmp";
    vyntest::writeFile(anothers, "");
    ASSERT_EQ(::chown(anothers.c_str(), kNobody, kNobody), 0);
    const vyntest::ProgramRun r = runChild(kVolumeOf1And2, nullptr, [](HostIo& below) -> HostIo* {
        return new RecordHost(below, RecordHost::Hand::EndAtRename, 0);
    });
    ASSERT_EQ(r.exitCode, kEnded) << r.output;
    ASSERT_EQ(temporaries().size(), 2u);

    EXPECT_EQ(listing(), before);
    EXPECT_EQ(temporaries(), std::vector<std::string>{".ulb0steps.1.tmp"});
    succeed(kVolumeOf1And2);
}

// A boot empties /var/lock. Another user then makes a directory, with a
// file of theirs in it, at the record's path and at its lock's, and an empty
// file at each name an older mend moved such a directory aside to for the
// next thousand processes ("<path>.planted.<pid>.0"): an RVOLUME goes on,
// and one ended after both its moves is mended at the next open with such a
// directory at the lock's path again. What was moved aside stands only as
// its owner's, with what it holds; nothing else stays.
TEST_F(StepsRecordEndToEndTest, NothingPlantedInTheLockDirectoryStopsARequestOrItsMend)
{
    const std::string dir = "/var/lock";
    const auto boot = [this, &dir] {
        for (const fs::directory_entry& e : fs::directory_iterator(where_ + dir))
            fs::remove_all(e.path());
    };
    const auto plant = [this, &dir](const std::string& path) {
        fs::create_directories(path + "/inside");
        vyntest::writeFile(path + "/inside/theirs", "theirs");
        for (const std::string& p : {path, path + "/inside", path + "/inside/theirs"})
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        long last = 0;
        std::sscanf(vyntest::readFile("/proc/sys/kernel/ns_last_pid").c_str(), "%ld", &last);
        for (long pid = last + 1; pid <= last + 1000; ++pid) {
            const std::string aside = path + ".planted." + std::to_string(pid) + ".0";
            vyntest::writeFile(aside, "");
            ASSERT_EQ(::chown(aside.c_str(), kNobody, kNobody), 0);
        }
    };
    // Besides the adapter's lock and the steps lock, only what another put
    // there, and what a planted directory holds is as it was.
    const auto onlyTheirsBeside = [this, &dir] {
        for (const fs::directory_entry& e : fs::directory_iterator(where_ + dir)) {
            const std::string name = e.path().filename().string();
            if (name == ".ulb0lock" || name == ".ulb0stepslock")
                continue;
            struct stat st;
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kNobody) << name;
            if (S_ISDIR(st.st_mode)) {
                EXPECT_EQ(vyntest::readFile(e.path().string() + "/inside/theirs"), "theirs") << name;
            }
        }
    };

    mirrors("plantedonce", false);
    boot();
    plant(record());
    plant(formerLock());
    succeed(kVolumeOf1And2);
    EXPECT_NE(run({"GETCONFIG", "1", "LD"}).output.find("RAID_volume"), std::string::npos);
    onlyTheirsBeside();

    mirrors("plantedkilled", false);
    boot();
    plant(record());
    plant(formerLock());
    volumeEndedAfterBothMoves();
    ASSERT_TRUE(vyntest::fileExists(record()));
    ASSERT_EQ(::unlink((where_ + dir + "/.ulb0lock").c_str()), 0);
    plant(where_ + dir + "/.ulb0lock");
    EXPECT_EQ(devices(), kTwoMirrors);
    EXPECT_FALSE(vyntest::fileExists(record()));
    onlyTheirsBeside();
    succeed(kVolumeOf1And2);
}

// Another's file at the adapter lock's path that this user may not take
// away, as in a sticky directory to a user other than root: its open is
// refused, and so is its removal.
class StickyLock : public ForwardingHostIo {
public:
    using ForwardingHostIo::ForwardingHostIo;

    int open(const char* path, int flags, mode_t mode = 0) override
    {
        return isLock(path) ? refused(EACCES) : below_.open(path, flags, mode);
    }
    int unlink(const char* path) override { return isLock(path) ? refused(EPERM) : below_.unlink(path); }
    int rmdir(const char* path) override { return isLock(path) ? refused(EPERM) : below_.rmdir(path); }
    int rename(const char* from, const char* to) override
    {
        return isLock(from) || isLock(to) ? refused(EPERM) : below_.rename(from, to);
    }

private:
    static bool isLock(const char* path) { return endsWith(path, "/.ulb0lock"); }
    static int refused(int error)
    {
        errno = error;
        return -1;
    }
};

// Before the first command after a boot, another user puts a link (to a
// file), a directory with a file of theirs in it, a pipe or a file of
// theirs at the adapter lock's path: the controller is listed and a CREATE
// works; the file the link names is as it was, and the lock is the
// program's own. Where this user may not take another's file away, the
// controller is listed all the same, and a CREATE is refused with the lock
// file's status.
TEST_F(StepsRecordEndToEndTest, NothingAnotherPutsAtTheAdapterLockHidesTheController)
{
    enum class Planted { Link, Directory, Pipe, File };
    struct Case {
        const char* what;
        Planted planted;
    };
    const Case cases[] = {
        {"link", Planted::Link},
        {"directory", Planted::Directory},
        {"pipe", Planted::Pipe},
        {"file", Planted::File},
    };
    const Words create = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describe(std::string("adapterlock") + c.what, "base = default\n");
        fs::permissions(where_ + "/var/lock", fs::perms::all | fs::perms::sticky_bit);
        const std::string lock = where_ + "/var/lock/.ulb0lock";
        const std::string target = where_ + "/named";
        vyntest::writeFile(target, "keep");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        switch (c.planted) {
        case Planted::Link:
            ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
            ASSERT_EQ(::lchown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::Directory:
            fs::create_directories(lock + "/inside");
            ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::Pipe:
            ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
            ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
            break;
        case Planted::File:
            vyntest::writeFile(lock, "/var/lock/.ulb0lock");
            ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
            break;
        }

        const vyntest::ProgramRun listed = run({"GETCONFIG", "1", "AD"});
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        EXPECT_NE(listed.output.find("Controllers found: 1"), std::string::npos) << listed.output;
        succeed(create);
        EXPECT_EQ(vyntest::readFile(target), "keep");
        struct stat st;
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
        // A pipe left there would hold this read for ever.
        ASSERT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(vyntest::readFile(lock), "/var/lock/.ulb0lock");
    }

    describe("adapterlocksticky", "base = default\n");
    const std::string lock = where_ + "/var/lock/.ulb0lock";
    vyntest::writeFile(lock, "theirs");
    ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
    const auto sticky = [](HostIo& below) -> HostIo* { return new StickyLock(below); };
    const vyntest::ProgramRun listed = runChild({"GETCONFIG", "1", "AD"}, nullptr, sticky);
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("Controllers found: 1"), std::string::npos) << listed.output;
    // The refusal names the lock file, not a holder to wait for: no
    // process holds the controller.
    const vyntest::ProgramRun refused = runChild(create, nullptr, sticky);
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("Failed to open adapter lock file"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("busy failure"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("Controllers found: 1"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find(kDone), std::string::npos) << refused.output;
    EXPECT_EQ(runChild({"GETCONFIG", "1", "LD"}, nullptr, sticky).output.find("Logical device number 1\n"),
              std::string::npos);
    EXPECT_EQ(vyntest::readFile(lock), "theirs");
}

// Another process of the program holds the turn to change what stands at
// the adapter's lock path, and does not go on. A change that must take away
// what another user put there waits for the turn to its bound and is
// refused, naming that process; once the turn is free, the same change
// takes the plant away and runs.
TEST_F(StepsRecordEndToEndTest, AWaitForTheTurnRefusedAtItsBoundNamesItsHolder)
{
    describe("turnheld", "base = default\n");
    fs::permissions(where_ + "/var/lock", fs::perms::all | fs::perms::sticky_bit);
    const std::string dir = where_ + "/var/lib/vynconf";
    fs::create_directories(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    const std::string lock = where_ + "/var/lock/.ulb0lock";
    vyntest::writeFile(lock, "theirs");
    ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
    // The holder is this process: a child takes none of its locks.
    const int turn = ::open((dir + "/lockpaths").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(turn, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(turn, F_SETLK, &whole), 0);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const Words create = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"};
    const vyntest::ProgramRun refused = runChild(create, nullptr);
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    ::close(turn);
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("Failed to open adapter lock file"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("Process " + std::to_string(::getpid()) +
                                  " holds the program's turn to change the adapter lock file.\n"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find(kDone), std::string::npos) << refused.output;

    succeed(create);
    struct stat st;
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// What another user may put at a path in /var/lock the program uses: the
// adapter's lock, the record, or where an earlier release kept the steps
// lock.
enum class Kind { Socket, Pipe, Directory, Link, AnothersFile };
enum class At { AdapterLock, Record, FormerStepsLock };
struct KindAtCase {
    const char* name;
    Kind kind;
    At at;
};

void PrintTo(const KindAtCase& c, std::ostream* out) { *out << c.name; }

class EveryKindAtEveryLockPath : public StepsRecordEndToEndTest, public ::testing::WithParamInterface<KindAtCase> {
protected:
    std::string path() const
    {
        switch (GetParam().at) {
        case At::AdapterLock:
            return where_ + "/var/lock/.ulb0lock";
        case At::Record:
            return record();
        case At::FormerStepsLock:
            return formerLock();
        }
        return std::string();
    }
    void plant()
    {
        const std::string p = path();
        fs::remove_all(p);
        switch (GetParam().kind) {
        case Kind::Socket:
            ASSERT_TRUE(vyntest::bindSocketAt(p));
            break;
        case Kind::Pipe:
            ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
            break;
        case Kind::Directory:
            fs::create_directories(p + "/inside");
            break;
        case Kind::Link:
            ASSERT_EQ(::symlink((where_ + "/named").c_str(), p.c_str()), 0);
            break;
        case Kind::AnothersFile:
            vyntest::writeFile(p, "theirs");
            break;
        }
        ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0);
    }
};

// Whatever another user put at one of these paths, judged by what stands
// there whatever an open of it answers: RVOLUME 1 2 runs whole, and one
// ended after both its moves is mended at the next open, with the same at
// the path again where the program's own file stood.
TEST_P(EveryKindAtEveryLockPath, KeepsNoRequestOrItsMendFromRunning)
{
    mirrors(std::string(GetParam().name) + "whole", false);
    vyntest::writeFile(where_ + "/named", "keep");
    plant();
    succeed(kVolumeOf1And2);
    EXPECT_NE(run({"GETCONFIG", "1", "LD"}).output.find("RAID_volume"), std::string::npos);

    mirrors(std::string(GetParam().name) + "ended", false);
    vyntest::writeFile(where_ + "/named", "keep");
    plant();
    volumeEndedAfterBothMoves();
    ASSERT_TRUE(vyntest::fileExists(record()));
    if (GetParam().at != At::Record)
        plant();
    EXPECT_EQ(devices(), kTwoMirrors);
    EXPECT_FALSE(vyntest::fileExists(record()));
    EXPECT_EQ(vyntest::readFile(where_ + "/named"), "keep");
    succeed(kVolumeOf1And2);
}

INSTANTIATE_TEST_SUITE_P(
    StepsRecord, EveryKindAtEveryLockPath,
    ::testing::Values(KindAtCase{"SocketAtTheAdapterLock", Kind::Socket, At::AdapterLock},
                      KindAtCase{"PipeAtTheAdapterLock", Kind::Pipe, At::AdapterLock},
                      KindAtCase{"DirectoryAtTheAdapterLock", Kind::Directory, At::AdapterLock},
                      KindAtCase{"LinkAtTheAdapterLock", Kind::Link, At::AdapterLock},
                      KindAtCase{"AnothersFileAtTheAdapterLock", Kind::AnothersFile, At::AdapterLock},
                      KindAtCase{"SocketAtTheRecord", Kind::Socket, At::Record},
                      KindAtCase{"PipeAtTheRecord", Kind::Pipe, At::Record},
                      KindAtCase{"DirectoryAtTheRecord", Kind::Directory, At::Record},
                      KindAtCase{"LinkAtTheRecord", Kind::Link, At::Record},
                      KindAtCase{"AnothersFileAtTheRecord", Kind::AnothersFile, At::Record},
                      KindAtCase{"SocketAtTheFormerStepsLock", Kind::Socket, At::FormerStepsLock},
                      KindAtCase{"PipeAtTheFormerStepsLock", Kind::Pipe, At::FormerStepsLock},
                      KindAtCase{"DirectoryAtTheFormerStepsLock", Kind::Directory, At::FormerStepsLock},
                      KindAtCase{"LinkAtTheFormerStepsLock", Kind::Link, At::FormerStepsLock},
                      KindAtCase{"AnothersFileAtTheFormerStepsLock", Kind::AnothersFile, At::FormerStepsLock}),
    [](const ::testing::TestParamInfo<KindAtCase>& info) { return std::string(info.param.name); });

// Loops of another local user that each plant a directory, or a link to a
// file of root's, at the previous release's steps lock path whenever none
// stands there, at a scale of the commands' sleeps (nullptr for the default,
// where each poll is a real 50 ms: a pause between a take-away and the
// making of the fresh file is then long enough for a loop to plant again
// every time).
struct PlantLoopsCase {
    const char* name;
    bool links;         // else directories
    const char* scale;  // VYN_SIMULATOR_SLEEP_SCALE, nullptr for unset
    // That user also put a link at each name beside the lock's path that a
    // fresh file of the next processes would take were it named by its
    // process id ("<path>.fresh.<pid>"), before the first rename.
    bool freshNames = false;
};

void PrintTo(const PlantLoopsCase& c, std::ostream* out) { *out << c.name; }

class AnotherUsersLoopsOfPlantsAtThePreviousReleasesLock : public StepsRecordEndToEndTest,
                                                           public ::testing::WithParamInterface<PlantLoopsCase> {
};

// Twenty renames one after another beside two such loops, the path left
// free before each (the lock file the one before made removed, as a boot
// that cleans /var/lock leaves it): each rename takes the plant away as
// often as it comes back within its wait, and is done; no link is followed.
// The loops run as that user, in a sticky /var/lock.
TEST_P(AnotherUsersLoopsOfPlantsAtThePreviousReleasesLock, RefuseNoChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user is made by root only";
    const PlantLoopsCase& t = GetParam();
    mirrors(std::string("plantloops") + t.name, false);
    const std::string lock = formerLock();
    const std::string named = where_ + "/named";
    vyntest::writeFile(named, "keep");
    ASSERT_EQ(::chmod(named.c_str(), 0600), 0);
    ::unlink(lock.c_str());
    if (t.freshNames) {
        long last = 0;
        std::sscanf(vyntest::readFile("/proc/sys/kernel/ns_last_pid").c_str(), "%ld", &last);
        for (long pid = last + 1; pid <= last + 2000; ++pid) {
            const std::string fresh = lock + ".fresh." + std::to_string(pid);
            ASSERT_EQ(::symlink(named.c_str(), fresh.c_str()), 0);
            ASSERT_EQ(::lchown(fresh.c_str(), kNobody, kNobody), 0);
        }
    }
    // Ended however the test ends.
    struct Ended {
        std::vector<pid_t> pids;
        ~Ended()
        {
            for (const pid_t pid : pids)
                ::kill(pid, SIGKILL);
            for (const pid_t pid : pids)
                ::waitpid(pid, nullptr, 0);
        }
    } planters;
    const std::string varLock = where_ + "/var/lock";
    constexpr int kLoops = 2;
    for (int i = 0; i < kLoops; ++i) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t planter = ::fork();
        if (planter == 0) {
            ::close(ready[0]);
            // Its way to the directory is its own once inside: only
            // /var/lock itself lets every user in.
            if (::chdir(varLock.c_str()) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(1);
            const auto plant = [&t, &named] {
                return t.links ? ::symlink(named.c_str(), ".ulb0stepslock") : ::mkdir(".ulb0stepslock", 0755);
            };
            const char said = plant() == 0 || errno == EEXIST ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1 || said != 'y')
                ::_exit(1);
            for (;;)
                plant();
        }
        ASSERT_GT(planter, 0);
        planters.pids.push_back(planter);
        ::close(ready[1]);
        char said = 'n';
        const bool planting = ::read(ready[0], &said, 1) == 1 && said == 'y';
        ::close(ready[0]);
        ASSERT_TRUE(planting) << "the other user's loop planted nothing";
    }
    if (t.scale != nullptr)
        ::setenv("VYN_SIMULATOR_SLEEP_SCALE", t.scale, 1);
    else
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    constexpr int kRenames = 20;
    int done = 0;
    for (int i = 0; i < kRenames; ++i) {
        SCOPED_TRACE("rename " + std::to_string(i));
        // A loop's plant stands before each rename, in place of the lock
        // file the rename before left.
        struct stat st = {};
        for (;;) {
            const bool stands = ::lstat(lock.c_str(), &st) == 0;
            if (stands && (t.links ? S_ISLNK(st.st_mode) : S_ISDIR(st.st_mode)))
                break;
            if (stands)
                ::unlink(lock.c_str());
            for (const pid_t pid : planters.pids)
                ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the other user's loop ended";
            std::this_thread::yield();
        }
        EXPECT_EQ(st.st_uid, kNobody);
        const vyntest::ProgramRun r = run({"SETNAME", "1", "LOGICALDRIVE", "1", "Name" + std::to_string(i)});
        if (r.output.find(kDone) != std::string::npos)
            ++done;
        else
            ADD_FAILURE() << r.output;
    }
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    EXPECT_EQ(done, kRenames);
    EXPECT_NE(run({"GETCONFIG", "1", "LD"}).output.find("Name" + std::to_string(kRenames - 1)), std::string::npos);
    EXPECT_EQ(vyntest::readFile(named), "keep");
    struct stat st;
    ASSERT_EQ(::lstat(named.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    StepsRecord, AnotherUsersLoopsOfPlantsAtThePreviousReleasesLock,
    ::testing::Values(PlantLoopsCase{"DirectoriesAtScale0", false, "0"},
                      PlantLoopsCase{"DirectoriesAtTheDefaultScale", false, nullptr},
                      PlantLoopsCase{"LinksAtTheDefaultScale", true, nullptr},
                      PlantLoopsCase{"DirectoriesAndFreshNamesAtTheDefaultScale", false, nullptr, true}),
    [](const ::testing::TestParamInfo<PlantLoopsCase>& info) { return std::string(info.param.name); });

// A host on which another user puts a directory of theirs back at the
// previous release's steps lock path (`real`, under the root) each time the
// program takes one away, as a loop that always wins would, on a file
// system that cannot swap two names: nothing there is replaced, so the
// directory stands for the whole wait.
class PlantedBackEachTime : public ForwardingHostIo {
public:
    PlantedBackEachTime(HostIo& below, std::string real) : ForwardingHostIo(below), real_(std::move(real)) {}
    int exchange(const char* a, const char* b) override
    {
        if (std::strcmp(b, "/var/lock/.ulb0stepslock") == 0) {
            errno = EINVAL;
            return -1;
        }
        return below_.exchange(a, b);
    }
    int rmdir(const char* path) override
    {
        const int removed = below_.rmdir(path);
        if (removed == 0 && std::strcmp(path, "/var/lock/.ulb0stepslock") == 0 &&
            (::mkdir(real_.c_str(), 0755) != 0 || ::chown(real_.c_str(), kNobody, kNobody) != 0))
            ::_exit(1);
        return removed;
    }

private:
    std::string real_;
};

// A directory of another user put back at the previous release's steps
// lock each time it is taken away, for the whole wait: a change is refused
// once the wait reaches its bound, naming what stood there and its owner,
// not a process to wait for; the directory stays theirs.
TEST_F(StepsRecordEndToEndTest, APlantPutBackForTheWholeWaitRefusesAChangeNamingIt)
{
    mirrors("plantedback", false);
    const std::string lock = formerLock();
    ::unlink(lock.c_str());
    ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
    ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    const vyntest::ProgramRun refused =
        runChild({"SETNAME", "1", "LOGICALDRIVE", "1", "Renamed"}, nullptr,
                 [lock](HostIo& below) -> HostIo* { return new PlantedBackEachTime(below, lock); });
    ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("Failed to create adapter lock file"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("A directory of user " + std::to_string(kNobody) +
                                  " stood again at the previous release's steps lock each time it was taken away.\n"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("Process "), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find(kDone), std::string::npos) << refused.output;
    struct stat st;
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, kNobody);

    ASSERT_EQ(::rmdir(lock.c_str()), 0);
    succeed({"SETNAME", "1", "LOGICALDRIVE", "1", "Renamed"});
}

// The steps lock lives in the program's own directory, trusted only as a
// directory (not a link) of this user's that no one else may write: where
// it is anything else, a request of several steps is refused with the lock
// file's status before its first step, and the directory stays as it was.
TEST_F(StepsRecordEndToEndTest, AnOwnDirectoryNotTheProgramsOwnRefusesARequestBeforeItsFirstStep)
{
    enum class Mine { Link, Anothers, WritableByAll, File };
    const struct Case {
        const char* what;
        Mine mine;
    } cases[] = {
        {"a link to a directory of this user's", Mine::Link},
        {"another user's directory", Mine::Anothers},
        {"a directory every user may write", Mine::WritableByAll},
        {"a file", Mine::File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirrors(std::string("ownrefused") + std::to_string(static_cast<int>(c.mine)), false);
        const std::string dir = where_ + "/var/lib/vynconf";
        fs::remove_all(dir);
        switch (c.mine) {
        case Mine::Link:
            fs::create_directories(where_ + "/elsewhere");
            ASSERT_EQ(::chmod((where_ + "/elsewhere").c_str(), 0700), 0);
            ASSERT_EQ(::symlink((where_ + "/elsewhere").c_str(), dir.c_str()), 0);
            break;
        case Mine::Anothers:
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
            ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
            break;
        case Mine::WritableByAll:
            ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
            ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
            break;
        case Mine::File:
            vyntest::writeFile(dir, "");
            break;
        }
        struct stat before;
        ASSERT_EQ(::lstat(dir.c_str(), &before), 0);
        const vyntest::ProgramRun r = run(kVolumeOf1And2);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Failed to create adapter lock file"), std::string::npos) << r.output;
        EXPECT_EQ(devices(), kTwoMirrors);
        EXPECT_FALSE(vyntest::fileExists(record()));
        struct stat after;
        ASSERT_EQ(::lstat(dir.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
}

// A host on which the kernel answers each blocking wait for the steps
// lock with a deadlock, as it says of waits of processes of several
// threads that end by themselves.
class DeadlockSaid : public ForwardingHostIo {
public:
    using ForwardingHostIo::ForwardingHostIo;
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const int fd = below_.open(path, flags, mode);
        if (fd >= 0 && endsWith(path, "stepslock"))
            lock_ = fd;
        return fd;
    }
    int close(int fd) override
    {
        if (fd == lock_)
            lock_ = -1;
        return below_.close(fd);
    }
    int fcntlLock(int fd, int cmd, struct flock* lock) override
    {
        if (fd == lock_ && cmd == F_SETLKW) {
            errno = EDEADLK;
            return -1;
        }
        return below_.fcntlLock(fd, cmd, lock);
    }

private:
    std::atomic<int> lock_{-1};
};

// Every way the steps cannot be had refuses a change that waits for them,
// with its reason, before it changes anything: held for the whole wait
// (548, also where the kernel calls the wait a deadlock), the program's
// directory or the lock file in it not the program's own (477, naming the
// directory where it is that), the lock file not opened (477) or not locked
// (478). None lets the change go on as if no request of several steps ran.
TEST_F(StepsRecordEndToEndTest, EachWayTheStepsCannotBeHadRefusesAChange)
{
    enum class Way { Held, DeadlockSaid, DirectoryOfAnother, DirectoryAllMayWrite, LockOthersMayRead, LockNotOpened,
                     LockNotTaken };
    struct Case {
        const char* what;
        Way way;
        const char* reason;
    };
    const char* const kLocked = "Device you are trying to reach is locked by another process.";
    const char* const kCreateFailed = "Failed to create adapter lock file";
    const Case cases[] = {
        {"held for the whole wait", Way::Held, kLocked},
        {"a wait the kernel calls a deadlock", Way::DeadlockSaid, kLocked},
        {"the program's directory another's", Way::DirectoryOfAnother, kCreateFailed},
        {"the program's directory all may write", Way::DirectoryAllMayWrite, kCreateFailed},
        {"the lock file others may read", Way::LockOthersMayRead, kCreateFailed},
        {"the lock file not opened", Way::LockNotOpened, kCreateFailed},
        {"the lock file not locked", Way::LockNotTaken, "Failed to lock/unlock adapter lock file"},
    };
    const Words changes[] = {
        {"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"},
        {"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"},
        {"TASK", "START", "1", "LOGICALDRIVE", "2", "verify", "noprompt"},
    };
    const std::string directoryLine =
        "The program's directory /var/lib/vynconf is not a directory of user " + std::to_string(::geteuid()) +
        " that no one else may write.";
    mirrors("refusals", false);
    const std::string dir = where_ + "/var/lib/vynconf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The holder is this process: a child takes none of its locks.
        const int held = ::open(lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        if (c.way == Way::Held || c.way == Way::DeadlockSaid) {
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(held, F_SETLK, &whole), 0);
            ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
        }
        if (c.way == Way::DirectoryOfAnother) {
            ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
        } else if (c.way == Way::DirectoryAllMayWrite) {
            ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        } else if (c.way == Way::LockOthersMayRead) {
            ASSERT_EQ(::chmod(lock().c_str(), 0644), 0);
        }
        const std::function<HostIo*(HostIo&)> over = [&c](HostIo& below) -> HostIo* {
            switch (c.way) {
            case Way::DeadlockSaid:
                return new DeadlockSaid(below);
            case Way::LockNotOpened:
                return new RecordHost(below, RecordHost::Hand::LockOpen, EROFS);
            case Way::LockNotTaken:
                return new RecordHost(below, RecordHost::Hand::LockTaken, ENOLCK);
            default:
                return new ForwardingHostIo(below);
            }
        };
        for (const Words& change : changes) {
            SCOPED_TRACE(change.front());
            const vyntest::ProgramRun r = runChild(change, nullptr, over);
            EXPECT_NE(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
            const bool forTheDirectory = c.way == Way::DirectoryOfAnother || c.way == Way::DirectoryAllMayWrite;
            EXPECT_EQ(r.output.find(directoryLine) != std::string::npos, forTheDirectory) << r.output;
        }
        ::close(held);
        ::unsetenv("VYN_SIMULATOR_SLEEP_SCALE");
        ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(lock().c_str(), 0600), 0);
        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        EXPECT_EQ(config.find("Renamed"), std::string::npos) << config;
        EXPECT_EQ(devices(), kTwoMirrors);
        EXPECT_EQ(run({"GETSTATUS", "1"}).output.find("erify"), std::string::npos);
    }
    succeed({"SETNAME", "1", "LOGICALDRIVE", "2", "Renamed"});
}

// An RVOLUME killed half-way left both mirrors off the host. An open that
// cannot take the steps to mend that, the program's directory not its own,
// shows no configuration: GETCONFIG is refused with the reason, naming the
// directory, rather than list logical drives 0 and 2 as all there is; the
// record stays for the open that can mend, which gives back all three.
TEST_F(StepsRecordEndToEndTest, AnOpenThatCannotMendRefusesRatherThanShowTheHalfWayState)
{
    enum class Unfit { Anothers, WritableByAll };
    const struct Case {
        const char* what;
        Unfit unfit;
    } cases[] = {
        {"another's directory", Unfit::Anothers},
        {"a directory every user may write", Unfit::WritableByAll},
    };
    const std::string directoryLine =
        "The program's directory /var/lib/vynconf is not a directory of user " + std::to_string(::geteuid()) +
        " that no one else may write.";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirrors("unmended" + std::to_string(n++), false);
        volumeEndedAfterBothMoves();
        const std::string dir = where_ + "/var/lib/vynconf";
        if (c.unfit == Unfit::Anothers) {
            ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
        } else {
            ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        }
        const vyntest::ProgramRun r = run({"GETCONFIG", "1", "LD"});
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Failed to create adapter lock file"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(directoryLine), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Logical device number"), std::string::npos) << r.output;
        EXPECT_TRUE(vyntest::fileExists(record()));
        ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(devices(), kTwoMirrors);
        EXPECT_FALSE(vyntest::fileExists(record()));
    }
}

}  // namespace
