// The record of a request of several steps and its lock, in /var/lock,
// which every local user may write: only the program's own record moves a
// container, what another put at either path keeps no request from keeping
// its own record, a request that cannot keep one takes no step, and a
// record cut short is no record. Each request runs as its own process, as
// vynconf runs it, and a kill is an exit at a chosen moment of it.
#include "Command/Vyn/ForwardingHostIo.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_open.h"
#include "DescribedRootTest.h"
#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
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
    std::string lock() const { return record() + "lock"; }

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
        const std::string printed = where_ + "/child.out";
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            vyn::hostsim::Simulator* const sim = onRoot->sim.get();
            if (hooks)
                hooks(sim->io());
            if (over)
                new ScopedHostIo(*over(hostIo()));
            Words argv = {"vynconf"};
            argv.insert(argv.end(), words.begin(), words.end());
            FILE* out = std::fopen(printed.c_str(), "w");
            if (out == nullptr)
                ::_exit(1);
            const int code = runVynconf(argv, createStorageLibrary, out);
            std::fclose(out);
            ::_exit(code);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        vyntest::ProgramRun r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = vyntest::fileExists(printed) ? vyntest::readFile(printed) : std::string();
        return r;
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
enum class Planted { AnothersFile, WritableByAll, Link, Directory };
struct PlantedCase {
    const char* name;
    bool atLock;  // else at the record's path
    Planted what;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class SomethingPlanted : public StepsRecordEndToEndTest, public ::testing::WithParamInterface<PlantedCase> {
};

// Mirrors 1, 2 and 3, and at the record's path a record of RVOLUME 2 3
// naming mirror 2 as the source it took from number 1 (or what else
// another user may put there), or something put at the lock's path: the
// next process moves nothing; an RVOLUME 1 2 then keeps a record of its
// own, so that, ended after both its moves, the next process puts both
// mirrors back under their numbers and device names; it then runs whole.
// A file a link names stays as it was, and the lock is then a file of
// this user's that only it may open.
TEST_P(SomethingPlanted, MovesNothingAndKeepsNoRequestFromItsRecord)
{
    const PlantedCase& t = GetParam();
    mirrors(t.name, true);
    const std::string planted = t.atLock ? lock() : record();
    const std::string text = "volume 1\n" + std::to_string(uniqueIdOf(2)) + " 1 sdc\n";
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
    }
    const std::string before = listing();

    run({"GETCONFIG", "1", "AD"});
    EXPECT_EQ(devices(), kThreeMirrors);
    EXPECT_EQ(listing(), before);

    volumeEndedAfterBothMoves();
    EXPECT_EQ(devices(), kThreeMirrors);
    EXPECT_EQ(listing(), before);
    succeed(kVolumeOf1And2);
    EXPECT_NE(run({"GETCONFIG", "1", "LD"}).output.find("RAID_volume"), std::string::npos);

    EXPECT_EQ(vyntest::readFile(target), text);
    struct stat st;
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
                      PlantedCase{"LockOfAnotherUser", true, Planted::AnothersFile},
                      PlantedCase{"LockWritableByAll", true, Planted::WritableByAll},
                      PlantedCase{"LinkAtTheLock", true, Planted::Link},
                      PlantedCase{"DirectoryAtTheLock", true, Planted::Directory}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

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
    const char* const kCreateFailed = "Failed to create adapter lock file";
    const Case cases[] = {
        {"its temporary file not made", RecordHost::Hand::TemporaryOpen, EACCES, kCreateFailed},
        {"its temporary file not synced", RecordHost::Hand::TemporarySync, EIO, kCreateFailed},
        {"its rename refused", RecordHost::Hand::Rename, EPERM, kCreateFailed},
        {"its directory not synced", RecordHost::Hand::DirectorySync, EIO, kCreateFailed},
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
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_FALSE(vyntest::fileExists(record()));
        EXPECT_EQ(temporaries(), std::vector<std::string>());
        EXPECT_EQ(listing(), before);
        succeed(kVolumeOf1And2);
    }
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

}  // namespace
