// Several simulators, in one process or two, over one host root: every change
// one of them makes is seen by the other at its next request and none is
// lost, although each keeps its derived views between requests; a change the
// state file cannot take fails and is undone; a state file of an earlier
// build reads into the same configuration; the digest that decides a save
// notices a change of any saved value.
#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/Devices.h"
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/support/SimulatorTest.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/VynconfRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vyn::hostsim;

constexpr uint32_t kGlobalPool = 0x80000000u;
constexpr uint32_t kSpareSlice = 4;  // drive4 = 0:4 holds slice 4

const char kController[] = "[adapter0]\n"
                           "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\ndrive2 = 0:2 sas 146G\n"
                           "drive3 = 0:3 sas 146G\ndrive4 = 0:4 sas 146G\n"
                           "ld0 = raid5 0:0,0:1,0:2 name=Data\n";

// One simulator's side of the exchange: container requests on its own
// descriptor of /dev/ulb0.
class Side {
public:
    explicit Side(SimHostIo& io) : io_(io)
    {
        if (io_.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)) != 0 && errno != EEXIST)
            ok_ = false;
        fd_ = io_.open("/dev/ulb0", O_RDWR);
        ok_ = ok_ && fd_ >= 0;
    }
    ~Side()
    {
        if (fd_ >= 0)
            io_.close(fd_);
    }
    bool ok() const { return ok_; }
    // The errno of the last request the driver refused, 0 when none was.
    int error() const { return error_; }

    // FSACTL_DELETE_DISK of the container's disk; 0 or the errno.
    int deleteDisk(uint32_t container)
    {
        uint8_t record[8] = {};
        putLe32(record + 4, container);
        return io_.ioctl(fd_, 0x163, record) == 0 ? 0 : errno;
    }

    void rename(const std::string& name)
    {
        std::vector<uint8_t> label(name.begin(), name.end());
        label.resize(16, 0);
        expect(command(131, 0, 0, 0, label), 218);
    }
    std::string name()
    {
        const std::vector<uint8_t> fib = command(130, 0, 0, 16);
        expect(fib, 218);
        return std::string(reinterpret_cast<const char*>(fib.data() + 64), strnlen(reinterpret_cast<const char*>(fib.data() + 64), 16));
    }
    void setSpare(bool on) { expect(command(on ? 41 : 42, kGlobalPool, kSpareSlice), 82); }
    // The slices of the global pool (CT 43).
    std::vector<uint32_t> spares()
    {
        const std::vector<uint8_t> fib = command(43, kGlobalPool, 0, 260);
        expect(fib, 86);
        std::vector<uint32_t> out;
        const uint32_t n = getLe32(fib.data() + 64);
        for (uint32_t i = 0; i < n && i < 64; ++i)
            out.push_back(getLe32(fib.data() + 68 + 4 * i));
        return out;
    }

private:
    std::vector<uint8_t> command(uint32_t code, uint32_t p0, uint32_t p1 = 0, uint32_t capacity = 0,
                                 const std::vector<uint8_t>& input = {})
    {
        std::vector<uint8_t> fib(512, 0);
        putLe32(fib.data(), 0x00100001);
        putLe16(fib.data() + 4, 500);
        fib[6] = 1;
        putLe16(fib.data() + 8, static_cast<uint16_t>(32 + std::max<size_t>(input.size(), 432)));
        putLe16(fib.data() + 10, 512);
        putLe32(fib.data() + 32, 2);
        putLe32(fib.data() + 36, code);
        putLe32(fib.data() + 40, p0);
        putLe32(fib.data() + 44, p1);
        putLe32(fib.data() + 52, 0xFFFFFFFFu);
        putLe32(fib.data() + 60, capacity);
        if (!input.empty())
            std::memcpy(fib.data() + 64, input.data(), input.size());
        error_ = io_.ioctl(fd_, 0x42008, fib.data()) == 0 ? 0 : errno;
        if (error_ != 0 || getLe32(fib.data() + 32) != 0)
            ok_ = false;
        return fib;
    }
    void expect(const std::vector<uint8_t>& fib, uint32_t status)
    {
        if (getLe32(fib.data() + 40) != status)
            ok_ = false;
    }

    SimHostIo& io_;
    int fd_ = -1;
    bool ok_ = true;
    int error_ = 0;
};

bool holds(const std::vector<uint32_t>& slices, uint32_t slice)
{
    return std::find(slices.begin(), slices.end(), slice) != slices.end();
}

class PersistenceTest : public vyntest::SimulatorTest {
protected:
    // A simulator of its own renames "Data" and is gone, so that the state
    // file holds a change and no simulator of the test holds it open.
    void saveARename()
    {
        Simulator changer(kController);
        Side side(changer.io());
        side.rename("Changed");
        ASSERT_TRUE(side.ok());
    }

    // A change that is not kept: `change` makes it on a simulator of its own
    // and checks how it failed; the state file is then as it was, the
    // controller in memory back at it, and the next simulator loads it so.
    void expectNotKept(const std::function<void(Simulator&, Side&)>& change)
    {
        const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
        Simulator s(kController);
        Side side(s.io());
        ASSERT_TRUE(side.ok());
        const std::string file = vyntest::readFile(path);
        const std::string held = s.controller(0).toText(0);
        change(s, side);
        EXPECT_EQ(vyntest::readFile(path), file);
        EXPECT_EQ(s.controller(0).toText(0), held);
        Simulator next(kController);
        EXPECT_EQ(next.controller(0).toText(0), held);
    }

    // Writes `damaged` over the state file and starts a new simulator on it:
    // the damage is named with its line, the file kept aside as it was, and
    // the controller starts from the description (its "Data" unrenamed).
    // `alsoCheck` looks at that simulator's controller before it is gone.
    void expectDamageKeptAside(const std::string& path, const std::string& damaged, size_t line,
                               const std::string& what, int kept,
                               const std::function<void(Simulator&)>& alsoCheck = nullptr)
    {
        vyntest::writeFile(path, damaged);
        const std::string keptAs = path + ".damaged-" + std::to_string(kept);
        ::testing::internal::CaptureStderr();
        Simulator next(kController);
        Side side(next.io());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "hostsim: " + path + ":" + std::to_string(line) + ": " + what +
                            "; the damaged file is kept as " + keptAs + "; starting from the description\n");
        EXPECT_EQ(vyntest::readFile(keptAs), damaged);
        EXPECT_EQ(side.name(), "Data");
        if (alsoCheck)
            alsoCheck(next);
    }
};

TEST_F(PersistenceTest, TwoSimulatorsAlternatingChangesSeeEachOtherAndLoseNone)
{
    Simulator a(kController);
    Simulator b(kController);
    Side renamer(a.io());
    Side assigner(b.io());
    ASSERT_TRUE(renamer.ok() && assigner.ok());
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "Name" + std::to_string(round);
        const bool spare = round % 2 == 0;
        renamer.rename(name);
        // The other simulator's next request sees the rename, and its own
        // change does not undo it.
        EXPECT_EQ(assigner.name(), name);
        assigner.setSpare(spare);
        EXPECT_EQ(holds(renamer.spares(), kSpareSlice), spare);
        EXPECT_EQ(renamer.name(), name);
        EXPECT_EQ(holds(assigner.spares(), kSpareSlice), spare);
    }
    EXPECT_TRUE(renamer.ok() && assigner.ok());
    // What the state file holds at the end has both: the last name, and the
    // spare taken back in the last round.
    const std::string state = vyntest::readFile(hostFile("/var/lib/hostsim/adapter0.state"));
    EXPECT_NE(state.find("\ndrive4 = 0:4 sas 146G\n"), std::string::npos) << state;
    EXPECT_NE(state.find("container0.label = \"4E616D653539\""), std::string::npos) << state;  // "Name59"
}

// Two processes pass the turn through pipes: each checks that it sees what
// the other did in its turn, then makes its own change.
TEST_F(PersistenceTest, TwoProcessesAlternatingChangesSeeEachOtherAndLoseNone)
{
    constexpr int kRounds = 40;
    {
        Simulator seed(kController);  // writes the state file once
    }
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const bool renaming = child != 0;
    const int in = renaming ? toParent[0] : toChild[0];
    const int out = renaming ? toChild[1] : toParent[1];
    // Only the ends each side uses stay open: when one side ends early, the
    // other reads the end of its pipe instead of waiting.
    ::close(renaming ? toParent[1] : toChild[1]);
    ::close(renaming ? toChild[0] : toParent[0]);
    int failures = 0;
    {
        SimHostIo io(kController, "process");
        Side side(io);
        char turn = 0;
        for (int round = 0; round < kRounds; ++round) {
            const std::string name = "Name" + std::to_string(round);
            const bool spare = round % 2 == 0;
            if (renaming) {
                if (round > 0) {
                    failures += ::read(in, &turn, 1) != 1;
                    failures += holds(side.spares(), kSpareSlice) != !spare;  // the last round's spare
                }
                side.rename(name);
                failures += ::write(out, "r", 1) != 1;
            } else {
                failures += ::read(in, &turn, 1) != 1;
                failures += side.name() != name;
                side.setSpare(spare);
                failures += ::write(out, "s", 1) != 1;
            }
        }
        if (renaming) {
            failures += ::read(in, &turn, 1) != 1;
            failures += side.name() != "Name" + std::to_string(kRounds - 1);
            failures += holds(side.spares(), kSpareSlice) != ((kRounds - 1) % 2 == 0);
        }
        failures += !side.ok();
    }
    if (!renaming)
        ::_exit(failures == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0);
    ::close(in);
    ::close(out);
}

// A state file that does not read as a whole is evidence of what went wrong
// and holds every change made so far: it is named on standard error, kept
// aside (never overwritten by a later damage) and only then replaced by the
// description.
TEST_F(PersistenceTest, ADamagedStateFileIsNamedKeptAsideAndStartsFromTheDescription)
{
    const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
    struct Case {
        const char* damage;
        std::string (*damaged)(const std::string& good);
        std::string what;
    };
    const Case cases[] = {
        {"a foreign line", [](const std::string& good) { return good + "written by someone else\n"; },
         ": expected 'key = value', found 'written by someone else'"},
        {"cut short", [](const std::string& good) { return good.substr(0, good.find("\nld0 = ") + 8); },
         ": the state file ends inside a line"},
        {"cut at a line's end",
         [](const std::string& good) { return good.substr(0, good.find("[hostsim]")); },
         ": the state file ends before its [hostsim] seed, generation and clock_ms"},
        {"empty", [](const std::string&) { return std::string(); }, ": the state file is empty"},
    };
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        ASSERT_NO_FATAL_FAILURE(saveARename());
        const std::string damaged = c.damaged(vyntest::readFile(path));
        vyntest::writeFile(path, damaged);
        const size_t lines = std::count(damaged.begin(), damaged.end(), '\n');
        const size_t line = damaged.empty() ? 1 : damaged.back() == '\n' ? lines : lines + 1;
        const std::string keptAs = path + ".damaged-" + std::to_string(++kept);

        ::testing::internal::CaptureStderr();
        Simulator next(kController);
        Side side(next.io());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "hostsim: " + path + ":" + std::to_string(line) + c.what + "; the damaged file is kept as " +
                            keptAs + "; starting from the description\n");
        EXPECT_EQ(vyntest::readFile(keptAs), damaged);
        EXPECT_TRUE(vyntest::fileExists(keptAs));
        // The description's name: a fresh start, written as a whole.
        EXPECT_EQ(side.name(), "Data");
        EXPECT_EQ(vyntest::readFile(path).find("written by someone else"), std::string::npos);
        ::testing::internal::CaptureStderr();
        { Simulator again(kController); }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    // Each damage was kept in a file of its own.
    for (int k = 1; k <= kept; ++k)
        EXPECT_TRUE(vyntest::fileExists(path + ".damaged-" + std::to_string(k)));

    // Damaged while a simulator runs: the next request names it, keeps it and
    // goes on from what this process last read, which it writes back.
    Simulator running(kController);
    Side side(running.io());
    side.rename("Running");
    vyntest::writeFile(path, vyntest::readFile(path) + "garbage\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(side.name(), "Running");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("hostsim: " + path + ":"), std::string::npos) << said;
    EXPECT_NE(said.find("kept as " + path + ".damaged-" + std::to_string(kept + 1) +
                        "; going on from the state this process read last\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_TRUE(side.ok());
    Simulator reader(kController);
    EXPECT_EQ(Side(reader.io()).name(), "Running");
}

// A writer killed between writing its temporary file and the rename leaves
// that file behind; the next simulator over the root removes it, but not the
// file of a writer that still runs.
TEST_F(PersistenceTest, TemporaryFilesOfKilledWritersAreRemoved)
{
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dir = hostFile("/var/lib/hostsim/");
    std::filesystem::create_directories(dir);
    const std::string dead[] = {dir + "adapter0.state." + std::to_string(gone) + ".tmp",
                                dir + "nodes." + std::to_string(gone) + ".tmp",
                                dir + "adapter0.flash.1." + std::to_string(gone) + ".tmp"};
    const std::string living = dir + "adapter0.state." + std::to_string(::getppid()) + ".tmp";
    const std::string other = dir + "notes.tmp";
    for (const std::string& f : dead)
        vyntest::writeFile(f, "[adapter0]\ntype_");
    vyntest::writeFile(living, "[adapter0]\n");
    vyntest::writeFile(other, "kept");
    Simulator s(kController);
    ASSERT_TRUE(s.ok());
    for (const std::string& f : dead)
        EXPECT_FALSE(vyntest::fileExists(f)) << f;
    EXPECT_TRUE(vyntest::fileExists(living));
    EXPECT_TRUE(vyntest::fileExists(other));
    EXPECT_TRUE(vyntest::fileExists(dir + "adapter0.state"));
}

// A state file edited into what no controller could report is damage, as the
// same line in a description is refused: named with its line, kept aside, and
// the controller starts from the description.
TEST_F(PersistenceTest, AStateFileNoControllerCouldReportIsDamaged)
{
    const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
    struct Case {
        const char* line;     // of the state file as written
        const char* instead;  // the edit
        const char* what;
    };
    const Case cases[] = {
        {"drive4 = 0:4 sas 146G", "drive4 = 0:0 sas 146G", "'drive4' is at the address of 'drive0'"},
        {"drive4 = 0:4 sas 146G", "drive4 = 0:1:0 sas 146G", "'drive4' is at the address of 'drive1'"},
        {"ld0 = raid5 0:0,0:1,0:2", "ld0 = raid5 0:0,0:1,0:9", "'ld0' member '0:9' is no drive of the description"},
        {"ld0 = raid5 0:0,0:1,0:2", "ld0 = raid5 0:0,0:1,0:0:0", "'ld0' member '0:0:0' is named twice"},
        {"ld0 = raid5 0:0,0:1,0:2", "ld00 = raid5 0:0,0:1,0:2", "the number in 'adapter0.ld00' has a leading zero"},
        {"drive4 = 0:4 sas 146G", "drive04 = 0:4 sas 146G", "the number in 'adapter0.drive04' has a leading zero"},
        {"ld0 = raid5 0:0,0:1,0:2", "ld64 = raid5 0:0,0:1,0:2",
         "'ld64' is numbered past the 64 containers of the controller (max_containers)"},
        {"ld0 = raid5 0:0,0:1,0:2", "ld0 = raid5 0:0,0:1,0:2 size=8589934592T",
         "the size '8589934592T' of 'ld0' is more than 2^64 - 1 blocks"},
    };
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instead);
        ASSERT_NO_FATAL_FAILURE(saveARename());
        std::string damaged = vyntest::readFile(path);
        const size_t at = damaged.find("\n" + std::string(c.line));
        ASSERT_NE(at, std::string::npos) << damaged;
        damaged.replace(at + 1, std::strlen(c.line), c.instead);
        const size_t line = std::count(damaged.begin(), damaged.begin() + static_cast<long>(at) + 1, '\n') + 1;
        expectDamageKeptAside(path, damaged, line, c.what, ++kept, [](Simulator& next) {
            EXPECT_EQ(next.controller(0).objects.at("drive4"), "0:4 sas 146G");
            EXPECT_EQ(next.controller(0).objects.at("ld0"), "raid5 0:0,0:1,0:2 name=Data partition_indexes=1,2,3");
        });
    }

    // Found by a running simulator: it goes on from what it read last.
    Simulator running(kController);
    Side side(running.io());
    side.rename("Running");
    std::string damaged = vyntest::readFile(path);
    damaged.replace(damaged.find("\ndrive4 = 0:4 ") + 1, 12, "drive4 = 0:3");
    vyntest::writeFile(path, damaged);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(side.name(), "Running");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("'drive4' is at the address of 'drive3'; the damaged file is kept as " + path +
                        ".damaged-" + std::to_string(kept + 1) + "; going on from the state this process read last\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(running.controller(0).objects.at("drive4"), "0:4 sas 146G");
    EXPECT_TRUE(side.ok());
}

// A description may seed more notifications than the controller keeps for
// the next channel: the newest 64 stay, as had each been queued in turn, so
// that every save can write them, a change is kept, and the next process
// reads the same list.
TEST_F(PersistenceTest, SeededNotificationsPastTheQueueKeepTheNewest)
{
    // A notification as a pending line has it: hex up to its last byte that
    // is not zero.
    const auto hexOf = [](const std::vector<uint8_t>& fib) {
        size_t used = fib.size();
        while (used > 0 && fib[used - 1] == 0)
            --used;
        std::string hex;
        char two[3];
        for (size_t i = 0; i < used; ++i) {
            std::snprintf(two, sizeof two, "%02X", fib[i]);
            hex += two;
        }
        return hex;
    };
    // Pending lines, then events: every pending key a file can hold and
    // one event more come to more entries than pending keys can be written
    // as.
    const struct {
        uint32_t pending;
        uint32_t events;
    } cases[] = {{100, 0}, {1000, 1}};
    for (const auto& seeded : cases) {
        SCOPED_TRACE(seeded.pending);
        std::string described = kController;
        std::vector<std::vector<uint8_t>> all;
        for (uint32_t k = 0; k < seeded.pending; ++k) {
            all.push_back(notificationFib(4, {k}));
            described += "pending" + std::to_string(k) + " = " + hexOf(all.back()) + "\n";
        }
        for (uint32_t e = 0; e < seeded.events; ++e) {
            all.push_back(notificationFib(4, {seeded.pending + e}));
            described += "event" + std::to_string(e) + ".notify = 4\nevent" + std::to_string(e) +
                         ".words = " + std::to_string(seeded.pending + e) + "\n";
        }
        const std::vector<std::vector<uint8_t>> newest(all.end() - 64, all.end());
        {
            Simulator first(described);
            ASSERT_TRUE(first.ok()) << first.message();
            EXPECT_EQ(first.controller(0).pendingAif.fibs(), newest);
            Side side(first.io());
            side.rename("Changed");
            EXPECT_TRUE(side.ok());
            EXPECT_EQ(side.error(), 0);
        }
        Simulator next(described);
        Side side(next.io());
        EXPECT_EQ(side.name(), "Changed");
        // What the rename raised came last and pushed the oldest out.
        const std::vector<std::vector<uint8_t>>& kept = next.controller(0).pendingAif;
        ASSERT_EQ(kept.size(), 64u);
        const auto raised = static_cast<long>(std::count_if(kept.begin(), kept.end(), [&newest](const auto& fib) {
            return std::find(newest.begin(), newest.end(), fib) == newest.end();
        }));
        EXPECT_EQ(std::vector<std::vector<uint8_t>>(kept.begin(), kept.end() - raised),
                  std::vector<std::vector<uint8_t>>(newest.begin() + raised, newest.end()));
    }
}

// Two containers of one unique id in a state file: the second would answer
// to no request that names it, so the file is damage, kept aside with the
// line of the later one.
TEST_F(PersistenceTest, AStateFileWhoseContainersShareAUniqueIdIsDamaged)
{
    const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
    ASSERT_NO_FATAL_FAILURE(saveARename());
    std::string damaged = vyntest::readFile(path);
    const std::string data = "\nld0 = raid5 0:0,0:1,0:2 name=Data partition_indexes=1,2,3\n";
    const size_t at = damaged.find(data);
    ASSERT_NE(at, std::string::npos) << damaged;
    damaged.insert(at + data.size(), "ld1 = raid1 0:3,0:4 size=1G\ncontainer1.unique_id = 0x5A000000\n");
    const size_t line = std::count(damaged.begin(), damaged.begin() + static_cast<long>(at + data.size()), '\n') + 2;
    expectDamageKeptAside(path, damaged, line, "'ld1' has the unique id 0x5A000000 of 'ld0'", 1);
}

// The layout a running morph leaves becomes the container's line when its
// task ends, so it is held to what such a line may say: a description that
// names a drive it lacks, one drive twice or no level is refused with the
// line, and a state file that does is damaged, rather than saved and then
// refused by the next process with the rest of what it kept.
TEST_F(PersistenceTest, AMorphTargetNoControllerCouldKeepIsRefusedWhereverItIsRead)
{
    struct Case {
        const char* line;
        const char* what;
    };
    const Case cases[] = {
        {"container0.morph_members = \"0:0,0:1,0:2,5:9\"",
         "'container0.morph_members' member '5:9' is no drive of the description"},
        {"container0.morph_members = \"0:0,0:1,0:2,0:1:0\"", "'container0.morph_members' member '0:1:0' is named twice"},
        {"container0.morph_level = \"raid9\"", "the morph level 'raid9' of 'container0.morph_level' is no container level"},
    };
    const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A description with the morph running: job 108 on container 0.
        const std::string described = std::string(kController) +
                                      "task9.job = 108\ntask9.object = 0\ncontainer0.morph_task = 9\n" + c.line + "\n";
        Simulator refused(described, "morph.conf");
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.message(), std::string("morph.conf:11: ") + c.what);

        ASSERT_NO_FATAL_FAILURE(saveARename());
        std::string damaged = vyntest::readFile(path);
        const std::string task = "\ncontainer0.morph_task = 0\n";
        const size_t at = damaged.find(task);
        ASSERT_NE(at, std::string::npos) << damaged;
        damaged.replace(at, task.size(), "\ncontainer0.morph_task = 0\n" + std::string(c.line) + "\n");
        const size_t line = std::count(damaged.begin(), damaged.begin() + static_cast<long>(at) + 1, '\n') + 2;
        expectDamageKeptAside(path, damaged, line, c.what, ++kept);
    }
}

// Changes a simulator makes outside the firmware's requests, each reporting
// the errno it failed with (ENOSPC where it can only say that it failed).
struct UnkeptChange {
    const char* change;
    int (*make)(Simulator& s, Side& side);
};

// A change the state file cannot take is no change: the request fails with
// the write's errno, the file is named once on standard error, the
// controller in memory is back at what the file holds, and the next simulator
// over the root sees the same.
TEST_F(PersistenceTest, AChangeThatCannotBeSavedFailsWithTheErrnoAndIsUndone)
{
    const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
    const UnkeptChange cases[] = {
        {"a rename (FIB)",
         [](Simulator&, Side& side) {
             side.rename("Unkept");
             return side.error();
         }},
        {"a disk deleted (FSACTL_DELETE_DISK)", [](Simulator&, Side& side) { return side.deleteDisk(0); }},
        {"a reset written to reset_host",
         [](Simulator& s, Side&) {
             const int fd = s.io().open("/sys/class/scsi_host/host1/reset_host", O_WRONLY);
             const int error = s.io().write(fd, "1\n", 2) == 2 ? 0 : errno;
             s.io().close(fd);
             return error;
         }},
        {"a drive failing (test API)",
         [](Simulator& s, Side&) { return s.failDrive(0, 0, 1) ? 0 : ENOSPC; }},
    };
    {
        Simulator seed(kController);
    }
    for (const UnkeptChange& c : cases) {
        SCOPED_TRACE(c.change);
        expectNotKept([&](Simulator& s, Side& side) {
            ASSERT_TRUE(s.addFault(Fault{"save /var/lib/hostsim/adapter0.state", "errno = 28", 0, 0}));
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(c.make(s, side), ENOSPC);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      "hostsim: " + path + ": cannot be written: " + std::strerror(ENOSPC) +
                          "; the controller goes back to the state saved last\n");
            EXPECT_EQ(s.resetCount(0), 0u);
        });
    }
    for (const auto& entry : std::filesystem::directory_iterator(hostFile("/var/lib/hostsim")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// The file is named once while its writes fail, not at every request; a
// request after the failures goes through and is kept.
TEST_F(PersistenceTest, AStateFileThatCannotBeWrittenIsNamedOnceAndLaterChangesAreKept)
{
    Simulator s(kController);
    Side side(s.io());
    ASSERT_TRUE(s.addFault(Fault{"save /var/lib/hostsim/adapter0.state", "errno = 5", 0, 2}));
    ::testing::internal::CaptureStderr();
    side.rename("First");
    EXPECT_EQ(side.error(), EIO);
    side.rename("Second");
    EXPECT_EQ(side.error(), EIO);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(side.name(), "Data");
    side.rename("Third");
    EXPECT_EQ(side.error(), 0);
    Simulator next(kController);
    EXPECT_EQ(Side(next.io()).name(), "Third");
    // A save fault lives in no controller's state: a failed save would take
    // its counters back with the state.
    EXPECT_FALSE(s.addFault(0, Fault{"save /var/lib/hostsim/adapter0.state", "errno = 5", 0, 1}));
    EXPECT_FALSE(s.addFault(Fault{"save /var/lib/hostsim/nodes", "status = 5", 0, 1}));
}

// A state the loader would refuse is not written, whichever change made it:
// here one is made unsaveable on purpose in the controller's memory before a
// rename. The request fails as a failed write does, the simulator names what
// the loader would refuse, the file stays as saved last (the controller in
// memory goes back to it), and the next simulator loads it as it is.
TEST_F(PersistenceTest, AStateItsLoaderWouldRefuseIsNotWrittenAndTheRequestFails)
{
    struct Case {
        const char* change;
        void (*make)(ControllerState& c);
        const char* named;
    };
    const Case cases[] = {
        {"a drive line past the bound", [](ControllerState& c) { c.objects.set("drive1000", "0:9 sas 146G"); },
         "unknown key 'adapter0.drive1000'"},
        {"a task id past the bound", [](ControllerState& c) { c.tasks[1000].job = 3; },
         "unknown key 'adapter0.task1000.job'"},
        {"a morph over containers and drives",
         [](ControllerState& c) {
             c.tasks[7].job = 108;
             c.containerSettings[0].morphTask = 7;
             c.containerSettings[0].morphMembers = "ld1,0:4";
         },
         "'container0.morph_members' member 'ld1' is no address"},
        {"two containers of one unique id",
         [](ControllerState& c) {
             c.objects.set("ld1", "raid1 0:3,0:4 size=1G");
             c.containerSettings[1].uniqueId = kFirstUniqueId;
         },
         "'ld1' has the unique id 0x5A000000 of 'ld0'"},
    };
    const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        expectNotKept([&](Simulator& s, Side& side) {
            c.make(s.controller(0));
            ::testing::internal::CaptureStderr();
            side.rename("Unkept");
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(side.error(), EIO);
            EXPECT_EQ(said.rfind("hostsim: " + path + ":", 0), 0u) << said;
            EXPECT_NE(said.find(c.named), std::string::npos) << said;
            EXPECT_NE(said.find("; the state would not be read back and is not written; the controller goes back "
                                "to the state saved last\n"),
                      std::string::npos)
                << said;
        });
        // The next process reads the file as it is, with no word of damage.
        ::testing::internal::CaptureStderr();
        Simulator next(kController);
        EXPECT_EQ(Side(next.io()).name(), "Data");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_FALSE(vyntest::fileExists(path + ".damaged-1"));
}

// The node registry is written the same way: a node it cannot take is no
// node, and one it cannot drop stays.
TEST_F(PersistenceTest, ANodeRegistryThatCannotBeWrittenFailsMknodAndUnlink)
{
    Simulator s(kController);
    ASSERT_EQ(s.io().mknod("/dev/ulb0", S_IFCHR | 0600, makedev(250, 0)), 0);
    const std::vector<std::string> before = s.nodeLines();
    ASSERT_TRUE(s.addFault(Fault{"save /var/lib/hostsim/nodes", "errno = 28", 0, 0}));
    ::testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(s.io().mknod("/dev/ulb7", S_IFCHR | 0600, makedev(250, 7)), -1);
    EXPECT_EQ(errno, ENOSPC);
    errno = 0;
    EXPECT_EQ(s.io().unlink("/dev/ulb0"), -1);
    EXPECT_EQ(errno, ENOSPC);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "hostsim: " + hostFile("/var/lib/hostsim/nodes") + ": cannot be written: " +
                        std::strerror(ENOSPC) + "; the node registry stays as it was\n");
    EXPECT_EQ(s.nodeLines(), before);
    EXPECT_FALSE(vyntest::fileExists(hostFile("/dev/ulb7")));
    EXPECT_TRUE(vyntest::fileExists(hostFile("/dev/ulb0")));
}

// The command-line program on a host root whose files cannot grow (as a full
// file system): a creation the state cannot take reports a failure, and the
// next run sees the controller as it was.
TEST_F(PersistenceTest, ACreationThatCannotBeSavedFailsAndTheNextRunSeesNone)
{
    const auto run = [this](const std::vector<std::string>& args) {
        return vyntest::runVynconf(VYNCONF_PATH, root(), "default", args);
    };
    const vyntest::ProgramRun first = run({"GETCONFIG", "1", "LD"});
    ASSERT_EQ(first.exitCode, 0) << first.output << first.error;
    const std::string path = hostFile("/var/lib/hostsim/adapter0.state");
    const std::string state = vyntest::readFile(path);

    // Files of the run may not grow beyond the state file's size; such a
    // write fails with EFBIG instead of ending the run.
    const vyntest::ProgramRun create = [&] {
        const vyntest::ScopedFileSizeLimit limit(state.size() + 256);
        return run({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
    }();

    EXPECT_NE(create.exitCode, 0) << create.output << create.error;
    EXPECT_EQ(create.output.find("Command completed successfully."), std::string::npos) << create.output;
    EXPECT_NE(create.output.find("Command failed."), std::string::npos) << create.output;
    const std::string named = "hostsim: " + path + ": cannot be written: " + std::strerror(EFBIG);
    EXPECT_NE(create.error.find(named), std::string::npos) << create.error;
    EXPECT_EQ(create.error.find(named), create.error.rfind(named)) << create.error;
    EXPECT_EQ(vyntest::readFile(path), state);

    const vyntest::ProgramRun after = run({"GETCONFIG", "1", "LD"});
    ASSERT_EQ(after.exitCode, 0) << after.output << after.error;
    EXPECT_NE(after.output.find("Logical device number 0\n"), std::string::npos) << after.output;
    EXPECT_EQ(after.output.find("Logical device number 1\n"), std::string::npos) << after.output;
}

std::string dumpView(const ConfigView& v)
{
    std::ostringstream o;
    for (const DriveView& d : v.drives)
        o << "drive " << d.index << " " << d.bus << ":" << d.target << ":" << d.lun << " blocks=" << d.blocks
          << " usable=" << d.usable << " slice=" << d.slice << " type=" << d.sliceType << " ondisk=" << d.ondisk << "\n";
    for (const LogDevView& l : v.logDevs) {
        o << "ld " << l.number << " handle=" << l.handle << " parent=" << l.parent << " raid=" << l.raidType
          << " blocks=" << l.blocks << " stripe=" << l.stripeBlocks << " name=" << l.name << "\n";
        for (const LogDevView::Member& m : l.members)
            o << "  member phy=" << m.phy << " log=" << m.log << " start=" << m.start << " blocks=" << m.blocks
              << " index=" << m.tableIndex << "\n";
    }
    return o.str();
}

TEST_F(PersistenceTest, AStateFileOfAnEarlierBuildReadsIntoTheSameConfiguration)
{
    std::filesystem::create_directories(hostFile("/var/lib/hostsim"));
    vyntest::writeFile(hostFile("/var/lib/hostsim/adapter0.state"),
                       vyntest::readFile(fixturePath("earlier-state.adapter0.state")));
    startFixture("earlier-state.conf");
    ASSERT_TRUE(sim().ok()) << sim().message();
    const ControllerState& c = sim().controller(0);
    // Taken, not reseeded from the description: what the earlier runs changed is there.
    EXPECT_EQ(c.generation, 2u);
    EXPECT_EQ(c.clockMs, 5000u);
    EXPECT_EQ(c.configAge, 3u);
    ASSERT_EQ(c.containerSettings.count(0), 1u);
    EXPECT_EQ(c.containerSettings.at(0).name, "Renamed");
    EXPECT_EQ(c.containerSettings.at(0).writeCache, 3u);
    ASSERT_EQ(c.tasks.size(), 2u);
    // Its running tasks (status 101 then) still run.
    EXPECT_EQ(c.tasks.at(1).status, ControllerState::Task::kRunning);
    EXPECT_EQ(c.tasks.at(4).status, ControllerState::Task::kRunning);
    // Its segments' partition-table indexes are given at load, kept from then on.
    EXPECT_EQ(c.objects.at("ld3"), "raid1 0:6,0:7 name=Made partition_indexes=8,9");
    EXPECT_EQ(dumpView(configurationOf(c)), vyntest::readFile(fixturePath("earlier-state.view")));
}

// former-extent-layout.adapter0.state was written by the simulator as it stood before
// sized two-level and RAID-1E containers kept their size, on `default`,
// by: CREATE 1000 MB RAID 1E on 0:4-0:6 and RAID 10 on 0:4-0:7, RAID 1 of
// 100 and 200 MB on 0:4-0:5 joined into a RAID volume, and SETNAME of
// "Data" to a name of 16 characters. It still loads, and its containers now
// hold what their creations asked for.
TEST_F(PersistenceTest, AStateFileOfTheFormerSizesLoadsWithTheSizesAskedFor)
{
    std::filesystem::create_directories(hostFile("/var/lib/hostsim"));
    vyntest::writeFile(hostFile("/var/lib/hostsim/adapter0.state"),
                       vyntest::readFile(fixturePath("former-extent-layout.adapter0.state")));
    startSimulator(defaultDescriptionText());
    ASSERT_TRUE(sim().ok()) << sim().message();
    const ControllerState& c = sim().controller(0);
    EXPECT_EQ(c.generation, 11u);
    EXPECT_EQ(c.objects.at("ld3"), "volume ld61,ld60 host=exposed partition_indexes=9,10");
    ASSERT_EQ(c.containerSettings.count(0), 1u);
    EXPECT_EQ(c.containerSettings.at(0).name, "SixteenCharsName");
    const ConfigView v = configurationOf(c);
    std::map<uint32_t, uint64_t> blocks;
    for (const LogDevView& l : v.logDevs)
        blocks[l.number] = l.blocks;
    EXPECT_EQ(blocks[1], 2048256u);  // 1000 MB of RAID 1E, as the library aligned it
    EXPECT_EQ(blocks[2], 2048000u);  // 1000 MB of RAID 10
    EXPECT_EQ(blocks[3], 614400u);   // 100 + 200 MB
    EXPECT_EQ(blocks[61], 204800u);
    EXPECT_EQ(blocks[60], 409600u);
}

// A value of another form for a key of the state file, or "" when the key's
// type has none to try.
std::vector<std::string> otherValues(const std::string& key, const std::string& value)
{
    const KeyDef* def = findKey(key);
    if (def == nullptr)
        return {};
    switch (def->type) {
    case KeyType::Integer: return {std::to_string((parseInteger(value) + 1) % (uint64_t{def->maxValue} + 1))};
    case KeyType::Wide: return {std::to_string(parseWide(value) + 1)};
    case KeyType::Boolean: return {value == "1" ? "0" : "1"};
    case KeyType::IntList: {
        std::vector<uint32_t> list = parseIntList(value);
        std::string out = std::to_string(list.empty() ? 1 : list[0] + 1);
        for (size_t i = 1; i < list.size(); ++i)
            out += "," + std::to_string(list[i]);
        return {out};
    }
    case KeyType::Revision: return {"9.8-7 654"};
    case KeyType::Trigger: return {"ct 18"};
    default: return {"\"0102\"", "\"7\"", "legacy", "off", "none", "sounding", "\"x\"", "on 5"};
    }
}

// With the real clock, the time between two simulators of one root passes for
// the second: the clock follows real time, not the time a process was alive.
TEST_F(PersistenceTest, TheRealClockCountsTheTimeBetweenTwoSimulatorsOfOneRoot)
{
    ::setenv("VYN_SIMULATOR_CLOCK", "real", 1);
    uint64_t saved = 0;
    {
        Simulator first(kController);
        // A change, saved with the time it was made.
        ASSERT_TRUE(first.failDrive(0, 0, 4));
        saved = first.controller(0).clockMs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Simulator second(kController);
    second.advanceClock(0);
    const uint64_t seen = second.controller(0).clockMs;
    ::unsetenv("VYN_SIMULATOR_CLOCK");
    EXPECT_GE(seen, saved + 300);
    EXPECT_NE(second.controller(0).objects.at("drive4").find("state=failed"), std::string::npos);
}

TEST_F(PersistenceTest, TheSaveDigestNoticesAChangeOfEverySavedValue)
{
    Description base;
    std::string error;
    ASSERT_TRUE(base.parse(vyntest::readFile(fixturePath("earlier-state.conf")), "earlier-state.conf", error)) << error;
    // A state with every kind of saved value: faults, phys, pending events,
    // container settings and tasks as well.
    ControllerState s = ControllerState::fromDescription(base, 0);
    s.faults.clear();
    Fault f{"ct 17", "status = 5", 1, 2};
    ArmedFault armed;
    ASSERT_TRUE(armFault(f, 0, armed));
    s.faults.push_back(armed);
    s.phys[3] = std::vector<uint8_t>(64, 1);
    s.pendingAif.push_back(notificationFib(4, {1, 2}));
    s.containerSettings[0].named = true;
    s.containerSettings[0].name = "Named";
    s.propertiesReject = {11};
    s.flash[3].digest = 0x0123456789ABCDEFULL;
    const std::string text = s.toText(0x1234);

    Description same;
    ASSERT_TRUE(same.parse(text, "state", error)) << error;
    ControllerState again = ControllerState::fromDescription(same, 0);
    again.objects = s.objects;  // the object lines enter by their revision
    ASSERT_EQ(again.savedDigest(), s.savedDigest());

    std::istringstream lines(text);
    std::string line, section;
    int checked = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            section = line.substr(1, line.size() - 2) + ".";
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 3);
        if (section + key == "hostsim.seed")
            continue;
        SCOPED_TRACE(section + key + " = " + value);
        const bool objectLine = findKey(section + key) != nullptr && findKey(section + key)->type == KeyType::Object;
        bool noticed = false;
        for (const std::string& other : otherValues(section + key, value)) {
            if (other == value)
                continue;
            std::string changed = text;
            changed.replace(text.find("\n" + line + "\n") + 1, line.size(), key + " = " + other);
            Description d;
            std::string ignored;
            if (!d.parse(changed, "state", ignored))
                continue;
            ControllerState c = ControllerState::fromDescription(d, 0);
            if (objectLine) {
                noticed = c.objects != s.objects.map();
            } else {
                c.objects = s.objects;
                noticed = c.savedDigest() != s.savedDigest();
            }
            if (noticed)
                break;
        }
        EXPECT_TRUE(noticed);
        ++checked;
    }
    EXPECT_GT(checked, 80);
}

TEST_F(PersistenceTest, EveryChangeOfTheObjectLinesTakesANewRevision)
{
    ObjectLines lines(ObjectLines::Map{{"drive0", "0:0 sas 146G"}});
    const ObjectLines copy = lines;
    EXPECT_EQ(copy.revision(), lines.revision());
    uint64_t last = lines.revision();
    auto changed = [&] {
        const bool moved = lines.revision() != last;
        last = lines.revision();
        return moved;
    };
    lines["drive1"] = "0:1 sas 146G";
    EXPECT_TRUE(changed());
    lines["drive1"] += " spare=global";
    EXPECT_TRUE(changed());
    EXPECT_EQ(lines.at("drive1"), "0:1 sas 146G spare=global");
    const std::string read = lines["drive0"];  // reading an existing line changes nothing
    EXPECT_EQ(read, "0:0 sas 146G");
    EXPECT_FALSE(changed());
    lines.set("drive0", "0:0 sas 300G");
    EXPECT_TRUE(changed());
    lines.erase("drive1");
    EXPECT_TRUE(changed());
    lines = ObjectLines::Map{{"drive0", "0:0 sas 300G"}};
    EXPECT_TRUE(changed());
    EXPECT_NE(copy.revision(), lines.revision());
}

}  // namespace
