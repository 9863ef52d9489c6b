/*
 * Tests the simulated host I/O layer: device nodes made and removed through mknod and unlink, each
 * kept as a registry line plus a placeholder file under the host root; ioctl requests answered
 * from per-adapter state and logged one line each; faults set in the description or added at run
 * time; a simulated clock; state kept between runs; and nodes shared by simulators, threads and
 * forked processes. Most tests go through the fixture's startSimulator, hostIo and sim, while
 * others build Simulator objects over the root in force. Results are read back through stat, the
 * request lines and files found via hostFile.
 */
#include "Command/Vyn/os/faux_linux.h"
#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/support/SimulatorTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <regex>

namespace {

using namespace vyn::hostsim;

class SimHostIoTest : public vyntest::SimulatorTest {
protected:
    // A host root of its own under the test's, made the one in force.
    std::string caseRoot(int n)
    {
        // The number n keeps the case roots of one test apart, so no case sees another's nodes or
        // files. Setting the variable with overwrite on replaces any earlier root, so any
        // Simulator built after this call works under the new directory.
        const std::string at = root() + "/case" + std::to_string(n);
        makeHostRoot(at);
        ::setenv("VYN_HOST_ROOT", at.c_str(), 1);
        return at;
    }

    static bool contains(const std::vector<std::string>& lines, const std::string& line)
    {
        // Matches whole lines only, so a check for "/dev/ulb0 c 250 0" is not met by a longer line
        // that merely starts with it.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // A 512-byte FIB as the library builds it.
    static void buildFib(uint8_t* fib, uint16_t command, uint32_t xfer = 1, uint16_t sender = 512)
    {
        // Tests reuse one buffer for several ioctls, and the reply writes into it. Clearing all
        // 512 bytes keeps an earlier reply out of the next request. The fields set here are what
        // the request lines print: the word at 0 as xfer, the word at 4 as cmd, the short at 8 as
        // size=4 and the short at 10 as sender.
        std::memset(fib, 0, 512);
        putLe32(fib + 0, xfer);
        putLe16(fib + 4, command);
        fib[6] = 1;
        putLe16(fib + 8, 4);
        putLe16(fib + 10, sender);
    }
};

TEST_F(SimHostIoTest, NodesAreRegisteredWithPlaceholdersAndBindToControllers)
{
    startSimulator("adapters = 1\n");
    HostIo& io = hostIo();
    // Before mknod nothing is registered, so open fails with ENOENT rather than ENXIO.
    EXPECT_EQ(io.open("/dev/ulb0", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(io.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    EXPECT_EQ(io.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), -1);
    EXPECT_EQ(errno, EEXIST);
    // A registry line has the form "path c major minor". The placeholder file stands at the same
    // path under the host root.
    EXPECT_TRUE(contains(sim().nodeLines(), "/dev/ulb0 c 250 0"));
    EXPECT_TRUE(vyntest::fileExists(hostFile("/dev/ulb0")));

    struct stat st;
    // stat reports a character device with the registered rdev, even though the placeholder itself
    // is a plain file.
    ASSERT_EQ(io.stat("/dev/ulb0", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(major(st.st_rdev), 250u);
    EXPECT_EQ(minor(st.st_rdev), 0u);

    const int fd = io.open("/dev/ulb0", O_RDWR);
    ASSERT_GE(fd, 0);
    // openNodeCount counts open descriptors on nodes: it goes from 1 back to 0 once close has run.
    EXPECT_EQ(sim().openNodeCount(), 1u);
    // The node opened is the node, not the descriptor that stands for it.
    struct stat opened;
    ASSERT_EQ(io.fstat(fd, &opened), 0);
    EXPECT_TRUE(S_ISCHR(opened.st_mode));
    EXPECT_EQ(opened.st_rdev, st.st_rdev);
    EXPECT_EQ(io.fsync(fd), 0);
    EXPECT_EQ(io.close(fd), 0);
    EXPECT_EQ(sim().openNodeCount(), 0u);

    // another major, or a minor without controller, gives ENXIO
    ASSERT_EQ(io.mknod("/dev/ulb1", S_IFCHR, makedev(250, 1)), 0);
    // mknod accepts any major and minor, so both calls succeed. Whether a controller answers is
    // only checked at open.
    ASSERT_EQ(io.mknod("/dev/ulb2", S_IFCHR, makedev(99, 0)), 0);
    for (const char* path : {"/dev/ulb1", "/dev/ulb2"}) {
        EXPECT_EQ(io.open(path, O_RDWR), -1) << path;
        EXPECT_EQ(errno, ENXIO) << path;
    }
    // unlink removes both the registry line and the placeholder. The second unlink finds neither
    // and fails with ENOENT.
    EXPECT_EQ(io.unlink("/dev/ulb1"), 0);
    EXPECT_EQ(io.unlink("/dev/ulb1"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(vyntest::fileExists(hostFile("/dev/ulb1")));
}

// What stands at a path, as far as a placeholder could change it.
struct Standing {
    // The fields are compared whole by operator==, so any change in mode, owner, size or content
    // after the simulator has run fails the check.
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    off_t size = 0;
    std::string content;  // a file's bytes, a link's target
    bool operator==(const Standing& o) const
    {
        return mode == o.mode && uid == o.uid && gid == o.gid && size == o.size && content == o.content;
    }
};

Standing standing(const std::string& path)
{
    Standing s;
    struct stat st;
    // A missing path gives an all-zero Standing. The cases without a target file or an inside file
    // therefore compare equal before and after, as long as nothing was created there.
    if (::lstat(path.c_str(), &st) != 0)
        return s;
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    // A directory's size is left at zero. Its one file is compared on its own through path +
    // "/inside".
    s.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    if (S_ISREG(st.st_mode))
        s.content = vyntest::readFile(path);
    if (S_ISLNK(st.st_mode)) {
        char target[256] = {};
        // readlink adds no terminator and returns -1 on failure. The max with 0 turns a failure
        // into empty content, and a target longer than 256 bytes is cut at 256.
        s.content.assign(target, static_cast<size_t>(std::max<ssize_t>(0, ::readlink(path.c_str(), target, sizeof target))));
    }
    return s;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The next search starts past the match, so overlapping matches are not counted: "aaaa" holds
    // "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The simulator makes a node's placeholder only where nothing stands: what
// is at the path (on a real host, perhaps the machine's own device node)
// keeps its mode, owner and content, the node is left out and said so once,
// and the run goes on with the other nodes. An empty file of the node's own
// mode is its placeholder, as another process made it.
TEST_F(SimHostIoTest, APlaceholderNeverChangesAFileItDidNotMake)
{
    // With two drives the simulator has nodes /dev/sg0 and /dev/sg1 of major 21 to make by itself.
    // The tests below expect exactly these, without calling mknod for sg1.
    const std::string description = "adapters = 1\nhostsim.persist = 0\n[adapter0]\n"
                                    "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\n";
    const struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& dir)> make;
        // Tells whether the simulator is expected to take what stands at sg0 as its own
        // placeholder and register the node.
        bool registered;
    } cases[] = {
        {"a file with content",
         [](const std::string& path, const std::string&) {
             vyntest::writeFile(path, "not a node\n");
             ::chmod(path.c_str(), 0660);
         },
         false},
        {"an empty file of another mode",
         [](const std::string& path, const std::string&) {
             // The file is empty, but mode 0604 differs from the node's 0660, so it is not counted
             // as a placeholder.
             vyntest::writeFile(path, "");
             ::chmod(path.c_str(), 0604);
         },
         false},
        {"a directory",
         [](const std::string& path, const std::string&) {
             ::mkdir(path.c_str(), 0750);
             // A file inside the directory shows whether the directory's contents survive, not
             // just the directory itself.
             vyntest::writeFile(path + "/inside", "kept\n");
         },
         false},
        {"a symbolic link",
         [](const std::string& path, const std::string& dir) {
             // The target gets mode 0640 of its own. A write or chmod made through the link would
             // then show in the target's Standing, while lstat checks the link itself.
             vyntest::writeFile(dir + "/target", "the link's target\n");
             ::chmod((dir + "/target").c_str(), 0640);
             ASSERT_EQ(::symlink((dir + "/target").c_str(), path.c_str()), 0);
         },
         false},
        {"a dangling symbolic link",
         [](const std::string& path, const std::string& dir) {
             ASSERT_EQ(::symlink((dir + "/nowhere").c_str(), path.c_str()), 0);
         },
         false},
        {"the node's own placeholder",
         [](const std::string& path, const std::string&) {
             // Empty and of mode 0660, the node's own mode, so this is the one case the test
             // expects to be registered.
             vyntest::writeFile(path, "");
             ::chmod(path.c_str(), 0660);
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = caseRoot(n++);
        const std::string path = root + "/dev/sg0";
        c.make(path, root);
        // These snapshots are taken before any Simulator exists, so anything a Simulator changes
        // shows up in the comparisons after its scope ends.
        const Standing before = standing(path);
        const Standing target = standing(root + "/target");
        const Standing inside = standing(path + "/inside");

        // Capture spans the simulator's whole life, construction and both mknods included, so the
        // notice is counted over all of them together.
        testing::internal::CaptureStderr();
        {
            Simulator s(description);
            // mknod fails with EEXIST both times, whether the simulator's own node stands or the
            // foreign entry does. The notice count below shows that the second call adds no new
            // notice.
            for (int again = 0; again < 2; ++again) {
                EXPECT_EQ(s.io().mknod("/dev/sg0", S_IFCHR | 0660, makedev(21, 0)), -1);
                EXPECT_EQ(errno, EEXIST);
            }
            EXPECT_EQ(contains(s.nodeLines(), "/dev/sg0 c 21 0"), c.registered);
            // sg1 has nothing in its way, so it is registered and stats as a character device in
            // every case. A blocked sg0 does not stop the run.
            EXPECT_TRUE(contains(s.nodeLines(), "/dev/sg1 c 21 1"));
            struct stat st;
            ASSERT_EQ(s.io().stat("/dev/sg1", &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            const int found = s.io().stat("/dev/sg0", &st);
            // Where the node was left out, stat shows what really stands there, or fails for the
            // dangling link, and never a character device.
            EXPECT_EQ(found == 0 && S_ISCHR(st.st_mode), c.registered);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        // The "is taken by" notice appears exactly once for a blocked path and never for the
        // accepted placeholder.
        EXPECT_EQ(occurrences(said, path + " is taken by"), c.registered ? 0u : 1u) << said;

        EXPECT_TRUE(standing(path) == before);
        EXPECT_TRUE(standing(root + "/target") == target);
        EXPECT_TRUE(standing(path + "/inside") == inside);
        EXPECT_EQ(vyntest::fileExists(root + "/nowhere"), false);
    }
}

TEST_F(SimHostIoTest, ProvisionsBothRoadsOnlyWhereAbsent)
{
    // A /proc/devices already present is kept byte for byte, and the simulator does not write its
    // own version over it.
    vyntest::writeFile(hostFile("/proc/devices"), "Character devices:\n240 ulbraid\n");
    startSimulator("adapters = 2\n");
    EXPECT_EQ(vyntest::readFile(hostFile("/proc/devices")), "Character devices:\n240 ulbraid\n");
    // host0 keeps a proc_name other than ulbraid, so the two adapters take host1 and host2, and
    // nothing is made at host3.
    EXPECT_EQ(vyntest::readFile(hostFile("/sys/class/scsi_host/host0/proc_name")), "sim_other\n");
    EXPECT_EQ(vyntest::readFile(hostFile("/sys/class/scsi_host/host1/proc_name")), "ulbraid\n");
    EXPECT_EQ(vyntest::readFile(hostFile("/sys/class/scsi_host/host2/proc_name")), "ulbraid\n");
    EXPECT_FALSE(vyntest::fileExists(hostFile("/sys/class/scsi_host/host3")));
    EXPECT_TRUE(vyntest::fileExists(hostFile("/sys/bus/pci/drivers/ulbraid")));
}

TEST_F(SimHostIoTest, ProcfsRoadHasNoSysfsDriver)
{
    // With sysfs off, no PCI driver directory is made. The procfs entry is numbered from
    // first_host, so 3 exists and 2 does not. /proc/devices is written with majors 250 and 21, the
    // ones the ulb and sg nodes use.
    startSimulator("adapters = 1\n[driver]\nsysfs = 0\nfirst_host = 3\n");
    EXPECT_FALSE(vyntest::fileExists(hostFile("/sys/bus/pci/drivers/ulbraid")));
    EXPECT_TRUE(vyntest::fileExists(hostFile("/proc/scsi/ulbraid/3")));
    EXPECT_FALSE(vyntest::fileExists(hostFile("/proc/scsi/ulbraid/2")));
    EXPECT_EQ(vyntest::readFile(hostFile("/proc/devices")),
              "Character devices:\n  1 mem\n250 ulbraid\n 21 sg\n\nBlock devices:\n  8 sd\n");
}

TEST_F(SimHostIoTest, IdentityFibsAnswerFromTheStateAndUnknownsAreStable)
{
    // The serial list, pcba_serial and type_text given here show up at fixed offsets in the
    // replies below. Payloads start at byte 32 of the FIB.
    startSimulator("adapters = 1\n[adapter0]\nserial = 0x11,0x22\npcba_serial = 0x33\ntype_text = \"ABC\"\n");
    HostIo& io = hostIo();
    ASSERT_EQ(io.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    const int fd = io.open("/dev/ulb0", O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t fib[512];

    buildFib(fib, 703);
    ASSERT_EQ(io.ioctl(fd, 0x42008, fib), 0);
    // The two serial values come back as the words at payload offsets 68 and 72, in the order they
    // were given.
    EXPECT_EQ(getLe32(fib + 32 + 68), 0x11u);
    EXPECT_EQ(getLe32(fib + 32 + 72), 0x22u);
    EXPECT_EQ(getLe32(fib + 32 + 80), 0x000D0820u);
    EXPECT_EQ(fib[32 + 31], 5);
    EXPECT_EQ(fib[32 + 30], 2);

    buildFib(fib, 706);
    ASSERT_EQ(io.ioctl(fd, 0x42008, fib), 0);
    // Command 706 puts type_text at the start of the payload as a terminated string.
    EXPECT_STREQ(reinterpret_cast<const char*>(fib + 32), "ABC");
    EXPECT_EQ(getLe32(fib + 32 + 28), 16u);
    EXPECT_EQ(getLe32(fib + 32 + 32), 11u);
    EXPECT_EQ(getLe32(fib + 32 + 36), 0x0EB797DCu);

    // With xfer 0x21, command 906 answers status 1 followed by serial 0x11, serial 0x22 and
    // pcba_serial 0x33.
    buildFib(fib, 906, 0x21);
    ASSERT_EQ(io.ioctl(fd, 0x42008, fib), 0);
    EXPECT_EQ(getLe32(fib + 32), 1u);
    EXPECT_EQ(getLe32(fib + 36), 0x11u);
    EXPECT_EQ(getLe32(fib + 40), 0x22u);
    EXPECT_EQ(getLe32(fib + 44), 0x33u);

    // an unknown FIB command: the ioctl succeeds with status 10004
    buildFib(fib, 999);
    fib[40] = 0x55;
    ASSERT_EQ(io.ioctl(fd, 0x42008, fib), 0);
    EXPECT_EQ(getLe32(fib + 32), 10004u);
    // The byte set to 0x55 at offset 40 comes back as zero, so the reply to an unknown command
    // clears the payload rather than leaving it as sent.
    EXPECT_EQ(fib[40], 0);
    // an unknown container class: transport failure, word 1 echoed
    buildFib(fib, 500);
    // Words 0 and 1 of the payload are logged as class=77 and ct=5.
    putLe32(fib + 32, 77);
    putLe32(fib + 36, 5);
    ASSERT_EQ(io.ioctl(fd, 0x42008, fib), 0);
    EXPECT_EQ(getLe32(fib + 32), 1u);
    EXPECT_EQ(getLe32(fib + 36), 5u);
    // a wrong sender size is refused
    buildFib(fib, 703, 1, 256);
    // The same command with sender size 256 instead of 512 is refused before any reply, with
    // EINVAL.
    EXPECT_EQ(io.ioctl(fd, 0x42008, fib), -1);
    EXPECT_EQ(errno, EINVAL);
    // an unknown request
    uint32_t word = 0;
    // A request other than 0x42008 carries no FIB, so its log line names only the device, the
    // request and errno 25, which is ENOTTY.
    EXPECT_EQ(io.ioctl(fd, 0x4299C, &word), -1);
    EXPECT_EQ(errno, ENOTTY);

    const std::vector<std::string> lines = sim().requestLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "ulb0 0x42008 cmd=703 xfer=0x00000001 size=4 sender=512");
    EXPECT_EQ(lines[2], "ulb0 0x42008 cmd=906 xfer=0x00000021 size=4 sender=512");
    EXPECT_EQ(lines[3], "ulb0 0x42008 cmd=999 xfer=0x00000001 size=4 sender=512 unhandled");
    EXPECT_EQ(lines[4], "ulb0 0x42008 cmd=500 xfer=0x00000001 size=4 sender=512 class=77 ct=5 unhandled");
    EXPECT_EQ(lines[5], "ulb0 0x42008 cmd=703 xfer=0x00000001 size=4 sender=256 rejected=sender_size errno=22");
    EXPECT_EQ(lines[6], "ulb0 0x4299c unhandled errno=25");
    sim().clearRequests();
    // After clearRequests the log starts empty for whatever follows.
    EXPECT_TRUE(sim().requests().empty());
    io.close(fd);
}

TEST_F(SimHostIoTest, DriverRequestsAnswerFromTheState)
{
    startSimulator("adapters = 1\n[adapter0]\npci_bus = 9\npci_slot = 4\ndriver_revision = 5.2-0 18000\n"
                   "code_version_status = 2\n");
    HostIo& io = hostIo();
    ASSERT_EQ(io.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    const int fd = io.open("/dev/ulb0", O_RDWR);
    // Only the first byte is set before the call. The reply writes 1 into the first word and the
    // revision numbers 5, 2 and 18000 into the bytes at 7 and 6 and the word at 8.
    uint8_t rev[12] = {4};
    ASSERT_EQ(io.ioctl(fd, 0x420EC, rev), 0);
    EXPECT_EQ(getLe32(rev), 1u);
    EXPECT_EQ(rev[7], 5);
    EXPECT_EQ(rev[6], 2);
    EXPECT_EQ(getLe32(rev + 8), 18000u);
    uint8_t pci[8] = {};
    // pci_bus and pci_slot come back as two words, 9 then 4.
    ASSERT_EQ(io.ioctl(fd, 0x4211C, pci), 0);
    EXPECT_EQ(getLe32(pci), 9u);
    EXPECT_EQ(getLe32(pci + 4), 4u);
    uint8_t verdict[4] = {};
    // The word returned is code_version_status as written in the description, 2.
    ASSERT_EQ(io.ioctl(fd, 0x42164, verdict), 0);
    EXPECT_EQ(getLe32(verdict), 2u);
    io.close(fd);
}

TEST_F(SimHostIoTest, FaultsActAfterSkipForTheirTimes)
{
    // skip = 1 lets the first open through, and the second fails with errno 5. No times is given,
    // and the third open succeeds, so the fault acts only once here.
    startSimulator("adapters = 1\n[adapter0.fault0]\non = open /dev/ulb0\nerrno = 5\nskip = 1\n");
    HostIo& io = hostIo();
    ASSERT_EQ(io.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    int fd = io.open("/dev/ulb0", O_RDWR);
    EXPECT_GE(fd, 0);
    io.close(fd);
    EXPECT_EQ(io.open("/dev/ulb0", O_RDWR), -1);
    EXPECT_EQ(errno, 5);
    fd = io.open("/dev/ulb0", O_RDWR);
    EXPECT_GE(fd, 0);

    // An "on" of ioctl without a request code, or an action of status, is refused. Only the third
    // fault is added.
    EXPECT_FALSE(sim().addFault(0, Fault{"ioctl", "errno = 5"}));
    EXPECT_FALSE(sim().addFault(0, Fault{"ioctl 0x42008", "status = 5"}));
    // The 0 and 2 act as skip and times: the loop sees two failures and then a success. The fault
    // is numbered 1 after fault0, as the log shows.
    ASSERT_TRUE(sim().addFault(0, Fault{"ioctl 0x42008", "errno = 16", 0, 2}));
    uint8_t fib[512];
    for (int i = 0; i < 3; ++i) {
        buildFib(fib, 703);
        EXPECT_EQ(io.ioctl(fd, 0x42008, fib), i < 2 ? -1 : 0) << i;
    }
    const std::vector<std::string> lines = sim().requestLines();
    ASSERT_EQ(lines.size(), 3u);
    // A faulted call still logs its FIB fields, followed by the fault's number and its errno.
    EXPECT_EQ(lines[0], "ulb0 0x42008 cmd=703 xfer=0x00000001 size=4 sender=512 fault=1 errno=16");
    io.close(fd);
}

TEST_F(SimHostIoTest, FaultCountersAreSharedThroughTheState)
{
    // times = 1 counts across runs, because the count is kept in the adapter's state file rather
    // than in each Simulator.
    const std::string desc = "adapters = 1\n[adapter0.fault2]\non = ioctl 0x42008\nerrno = 5\ntimes = 1\n";
    uint8_t fib[512];
    for (int run = 0; run < 2; ++run) {
        Simulator s(desc);
        ASSERT_TRUE(s.ok()) << s.message();
        s.install();
        if (run == 0) {
            // The node registry outlives the first Simulator, so the second run opens the node
            // without making it again.
            ASSERT_EQ(hostIo().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
        }
        const int fd = hostIo().open("/dev/ulb0", O_RDWR);
        ASSERT_GE(fd, 0);
        buildFib(fib, 703);
        // the fault acts once in all, not once per simulator
        EXPECT_EQ(hostIo().ioctl(fd, 0x42008, fib), run == 0 ? -1 : 0) << run;
        hostIo().close(fd);
        if (run == 0) {
            EXPECT_EQ(s.requestLines().front(), "ulb0 0x42008 cmd=703 xfer=0x00000001 size=4 sender=512 fault=2 errno=5");
        }
    }
    // The state file records that fault2 has acted once. This line is what lets the second run
    // pass the ioctl.
    EXPECT_NE(vyntest::readFile(hostFile("/var/lib/hostsim/adapter0.state")).find("fault2.acted = 1"),
              std::string::npos);
}

TEST_F(SimHostIoTest, AnIncompleteFaultRejectsTheDescription)
{
    // A fault with an "on" and no action makes the whole description invalid: no controller is
    // built, and the message names the fault and its adapter.
    Simulator s("adapters = 1\n[adapter0.fault0]\non = ioctl 0x42008\n");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.controllerCount(), 0u);
    EXPECT_NE(s.message().find("fault 0 of adapter 0"), std::string::npos) << s.message();
}

TEST_F(SimHostIoTest, TraceFileGetsOneLinePerIoctl)
{
    const std::string trace = root() + "/trace.txt";
    ::setenv("VYN_SIMULATOR_TRACE", trace.c_str(), 1);
    startSimulator("adapters = 1\n");
    ::unsetenv("VYN_SIMULATOR_TRACE");
    HostIo& io = hostIo();
    ASSERT_EQ(io.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    const int fd = io.open("/dev/ulb0", O_RDWR);
    uint8_t fib[512];
    buildFib(fib, 703);
    ASSERT_EQ(io.ioctl(fd, 0x42008, fib), 0);
    io.close(fd);
    // The trace line is the same as the request line, followed by a newline.
    EXPECT_EQ(vyntest::readFile(trace), "ulb0 0x42008 cmd=703 xfer=0x00000001 size=4 sender=512\n");
}

TEST_F(SimHostIoTest, SleepsAdvanceTheClockAndScaleRealTime)
{
    startSimulator("adapters = 1\n");
    // Scale 0 keeps real time from passing, while the clock still moves by the full amounts:
    // 120000 + 50 = 120050.
    sim().setSleepScale(0);
    hostIo().sleepMs(120000);
    hostIo().sleepMs(50);
    EXPECT_EQ(sim().clockMs(), 120050u);
}

TEST_F(SimHostIoTest, TwoSimulatorsOverOneRootSeeEachOthersNodes)
{
    Simulator a("adapters = 1\n");
    Simulator b("adapters = 1\n");
    // Both Simulators work over one root and see one registry. a's mknod is visible to b, and b's
    // unlink removes the node for a.
    ASSERT_EQ(a.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    EXPECT_TRUE(contains(b.nodeLines(), "/dev/ulb0 c 250 0"));
    EXPECT_EQ(b.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), -1);
    EXPECT_EQ(errno, EEXIST);
    const int fd = b.io().open("/dev/ulb0", O_RDWR);
    EXPECT_GE(fd, 0);
    b.io().close(fd);
    ASSERT_EQ(b.io().unlink("/dev/ulb0"), 0);
    EXPECT_FALSE(contains(a.nodeLines(), "/dev/ulb0 c 250 0"));
}

TEST_F(SimHostIoTest, TwoProcessesMakingNodesAtOnceLoseNone)
{
    constexpr int kPerProcess = 40;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // Each child makes 40 nodes with paths unique to it. The minors repeat between the two
            // children, but the paths differ, so all 80 must be registered.
            SimHostIo io("adapters = 1\n", "child");
            int failures = 0;
            for (int i = 0; i < kPerProcess; ++i) {
                const std::string path = "/dev/p" + std::to_string(p) + "n" + std::to_string(i);
                failures += io.mknod(path.c_str(), S_IFCHR, makedev(250, i)) != 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Simulator s("adapters = 1\n");
    // A count under 80 would mean that one process's update to the registry overwrote the other's.
    EXPECT_EQ(s.nodeLines().size(), 2u * kPerProcess);
}

// A node appears and goes in one step, as the kernel's mknod and unlink make
// and remove it: a process that looks while another is held in the middle of
// either, its registry entry and its placeholder out of step, finds the whole
// node or none, never the placeholder alone, a plain file that the library's
// node check would take for a node of another major and remove. The check
// run then leaves a node it can open.
TEST_F(SimHostIoTest, ANodeHalfMadeOrHalfRemovedIsSeenWholeOrNotAtAll)
{
    const struct Case {
        const char* what;
        bool madeBefore;  // the node stands before the other process acts
        // The step name that the hook must see before it holds the other process.
        const char* call;
    } cases[] = {
        {"held inside its making", false, "mknod"},
        {"held inside its removal", true, "unlink"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = caseRoot(n++);
        Simulator& looker = startSimulator("adapters = 1\n");
        Simulator other("adapters = 1\n");
        if (c.madeBefore) {
            ASSERT_EQ(other.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
        }

        std::promise<void> inside;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Counts matching hook calls so that only the first one blocks. Any later step passes
        // straight through.
        int held = 0;
        // The hook runs inside the other's mknod or unlink and blocks it until release. This keeps
        // the registry entry and the placeholder out of step for as long as the test needs.
        other.io().setNodeStepHook([&](const std::string& path, const char* call) {
            if (path != "/dev/ulb0" || std::strcmp(call, c.call) != 0 || held++ != 0)
                return;
            inside.set_value();
            released.wait();
        });
        // Runs on its own thread, because the held call blocks until release.
        std::future<int> acted = std::async(std::launch::async, [&] {
            return c.madeBefore ? other.io().unlink("/dev/ulb0") : other.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0));
        });
        // The look starts only once the other is known to be held mid-step.
        inside.get_future().wait();

        // While the other is held: what stat shows, then what the library's
        // check makes of it, and the open that follows it.
        struct Seen {
            int statResult = 0;
            int statErrno = 0;
            mode_t mode = 0;
            dev_t rdev = 0;
            int fd = -1;
        };
        // The look may itself wait for the other, so it runs on a thread of its own, and release
        // can still be given from here.
        std::future<Seen> looked = std::async(std::launch::async, [&] {
            Seen seen;
            struct stat st;
            seen.statResult = hostIo().stat("/dev/ulb0", &st);
            seen.statErrno = errno;
            seen.mode = st.st_mode;
            seen.rdev = st.st_rdev;
            char path[] = "/dev/ulb0";
            faux_CheckDeviceNode(path, nullptr);
            seen.fd = hostIo().open("/dev/ulb0", O_RDWR);
            return seen;
        });
        // A look that waits for the other to finish is a sound one: after a
        // while the other goes on either way.
        looked.wait_for(std::chrono::milliseconds(500));
        release.set_value();
        // The held call completes with success once released.
        EXPECT_EQ(acted.get(), 0);
        const Seen seen = looked.get();
        other.io().setNodeStepHook(nullptr);

        // Only the whole node or nothing is allowed: a char device 250:0, or ENOENT.
        if (seen.statResult == 0) {
            EXPECT_TRUE(S_ISCHR(seen.mode)) << std::oct << seen.mode;
            EXPECT_EQ(major(seen.rdev), 250u);
            EXPECT_EQ(minor(seen.rdev), 0u);
        } else {
            EXPECT_EQ(seen.statErrno, ENOENT);
        }
        EXPECT_GE(seen.fd, 0);
        if (seen.fd >= 0)
            hostIo().close(seen.fd);
        // In both cases the test expects exactly the one node and its placeholder afterwards. In
        // the removal case this means the node was made again after the other's unlink, so the
        // open could succeed.
        EXPECT_EQ(looker.nodeLines(), std::vector<std::string>{"/dev/ulb0 c 250 0"});
        EXPECT_TRUE(vyntest::fileExists(root + "/dev/ulb0"));
    }
}

// A process that dies between a node's registry entry and its placeholder
// leaves the node without one: the next look puts it back, so that the node
// stands whole again for every process.
TEST_F(SimHostIoTest, ANodeLeftWithoutItsPlaceholderGetsItBack)
{
    const std::string root = caseRoot(0);
    Simulator& looker = startSimulator("adapters = 1\n");
    const pid_t child = ::fork();
    if (child == 0) {
        Simulator dying("adapters = 1\n");
        dying.io().setNodeStepHook([](const std::string& path, const char* call) {
            if (path == "/dev/ulb0" && std::strcmp(call, "mknod") == 0)
                ::_exit(0);
        });
        dying.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0));
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // This confirms the child died in between: the node is registered but has no placeholder.
    ASSERT_FALSE(vyntest::fileExists(root + "/dev/ulb0"));

    struct stat st;
    // This stat is the "next look" that puts the placeholder back.
    ASSERT_EQ(hostIo().stat("/dev/ulb0", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << std::oct << st.st_mode;
    EXPECT_EQ(major(st.st_rdev), 250u);
    EXPECT_TRUE(vyntest::fileExists(root + "/dev/ulb0"));
    EXPECT_EQ(looker.nodeLines(), std::vector<std::string>{"/dev/ulb0 c 250 0"});
    const int fd = hostIo().open("/dev/ulb0", O_RDWR);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        hostIo().close(fd);
}

TEST_F(SimHostIoTest, StateSurvivesAnUnchangedDescriptionAndAChangedOneReseeds)
{
    const std::string desc = "adapters = 1\n[adapter0]\ntype_text = \"FIRST\"\n";
    {
        Simulator s(desc);
        EXPECT_EQ(s.controller(0).typeText, "FIRST");
    }
    const std::string state = hostFile("/var/lib/hostsim/adapter0.state");
    std::string text = vyntest::readFile(state);
    ASSERT_NE(text.find("type_text = \"FIRST\""), std::string::npos) << text;
    ASSERT_NE(text.find("seed = 0x"), std::string::npos);
    // what an earlier run changed
    text.replace(text.find("\"FIRST\""), 7, "\"EDITED\"");
    vyntest::writeFile(state, text);
    {
        Simulator s(desc);
        // With the description unchanged, the stored state is loaded, edit included.
        EXPECT_EQ(s.controller(0).typeText, "EDITED");
    }
    {
        // A changed description reseeds: typeText goes back to the description's FIRST, and the
        // new pci_bus is written to the state.
        Simulator s(desc + "pci_bus = 4\n");
        EXPECT_EQ(s.controller(0).typeText, "FIRST");
        EXPECT_EQ(s.controller(0).pciBus, 4u);
    }
    EXPECT_NE(vyntest::readFile(state).find("pci_bus = 4"), std::string::npos);
}

TEST_F(SimHostIoTest, ResetReturnsToTheDescription)
{
    startSimulator("adapters = 1\n[adapter0]\npci_bus = 5\n");
    // These changes all come after startup: a field, a run-time fault, clock time and a node.
    // reset is then expected to undo the first three only.
    sim().controller(0).pciBus = 9;
    ASSERT_TRUE(sim().addFault(Fault{"open /dev/ulb0", "errno = 5", 0, 0}));
    sim().setSleepScale(0);
    hostIo().sleepMs(10);
    ASSERT_EQ(hostIo().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    // The fault added at run time fails this open. After reset the same open succeeds, so reset
    // drops it.
    EXPECT_EQ(hostIo().open("/dev/ulb0", O_RDWR), -1);
    sim().reset();
    EXPECT_EQ(sim().controller(0).pciBus, 5u);
    EXPECT_EQ(sim().clockMs(), 0u);
    const int fd = hostIo().open("/dev/ulb0", O_RDWR);
    EXPECT_GE(fd, 0);
    hostIo().close(fd);
    EXPECT_TRUE(contains(sim().nodeLines(), "/dev/ulb0 c 250 0"));  // nodes are never reseeded
}

TEST_F(SimHostIoTest, PersistOffWritesNoState)
{
    startSimulator("adapters = 1\n[hostsim]\npersist = 0\n");
    ASSERT_EQ(hostIo().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    EXPECT_TRUE(contains(sim().nodeLines(), "/dev/ulb0 c 250 0"));
    // With persist off, not even the state directory is made, although nodes still register.
    EXPECT_FALSE(vyntest::fileExists(hostFile("/var/lib/hostsim")));
}

TEST_F(SimHostIoTest, FixtureFilesLoad)
{
    // The fixture file is loaded as the description and is expected to give two controllers.
    startFixture("two_adapters.conf");
    EXPECT_TRUE(sim().ok()) << sim().message();
    EXPECT_EQ(sim().controllerCount(), 2u);
}

}  // namespace
