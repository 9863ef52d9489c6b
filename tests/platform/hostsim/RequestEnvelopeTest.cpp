// Every kind of request on a controller passes the same steps: the clock
// brought up, what the controller did on its own since settled and told, and
// one decision to save. Requests outside the firmware's FIBs (raw SCSI
// requests, SG_IO, the event channel's open, the host's acts on its disks and
// reset files) keep a task's end with whatever they change; on the simulated
// clock, time a process slept is kept by the first request that finds a task
// running.
#include "RawFibTest.h"
#include "platform/hostsim/state/Controller.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;

// A controller with a RAID 5 shown to the host and a drive of its own.
const std::string kDrives = "[adapter0]\n"
                            "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\ndrive2 = 0:2 sas 146G\n"
                            "drive3 = 0:3 sas 146G\n"
                            "ld0 = raid5 0:0,0:1,0:2 name=Data\n";
// With a verify of drive 0:3 (task 1) that ends ten simulated seconds on.
const std::string kEndingVerify = kDrives + "[adapter0.task1]\njob = 3\nobject = 0x3\ntotal = 10\n";

// The controller as its state file holds it, read by a simulator that asks
// it nothing: what the requests before kept.
ControllerState saved(const std::string& description)
{
    Simulator next(description);
    EXPECT_TRUE(next.ok()) << next.message();
    return next.controller(0);
}

// A write of `text` to the host file at `path`; 0 or the errno.
int writeHostFile(HostIo& io, const char* path, const char* text)
{
    const int fd = io.open(path, O_WRONLY);
    if (fd < 0)
        return errno;
    const ssize_t n = io.write(fd, text, std::strlen(text));
    const int error = n == static_cast<ssize_t>(std::strlen(text)) ? 0 : errno;
    io.close(fd);
    return error;
}

// TEST UNIT READY as a raw request to drive 0:0 on the adapter node.
int rawTestUnitReady(HostIo& io, int adapter)
{
    uint8_t block[56 + 52] = {};
    putLe32(block + 24, 56);  // no data
    putLe32(block + 32, 6);
    return io.ioctl(adapter, 0x4204C, block) == 0 ? 0 : errno;
}

// TEST UNIT READY through the drive's generic node.
int sgTestUnitReady(HostIo& io)
{
    const int fd = io.open("/dev/sg0", O_RDWR);
    if (fd < 0)
        return errno;
    uint8_t cdb[6] = {};
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_NONE;
    h.cmd_len = sizeof cdb;
    h.cmdp = cdb;
    const int error = io.ioctl(fd, SG_IO, &h) == 0 ? 0 : errno;
    io.close(fd);
    return error;
}

// A request outside the firmware's FIBs; 0 or the errno.
struct OtherRequest {
    const char* name;
    std::function<int(HostIo& io, int adapter)> make;
    bool opensChannel;
};

const OtherRequest kOtherRequests[] = {
    {"RawScsiRequest", rawTestUnitReady, false},
    {"SgIo", [](HostIo& io, int) { return sgTestUnitReady(io); }, false},
    {"EventChannelOpen",
     [](HostIo& io, int adapter) {
         uint32_t channel = 0;
         return io.ioctl(adapter, 0x420D0, &channel) == 0 ? 0 : errno;
     },
     true},
    {"DiskDeleted",
     [](HostIo& io, int adapter) {
         uint8_t record[8] = {};
         putLe32(record + 4, 0);
         return io.ioctl(adapter, 0x163, record) == 0 ? 0 : errno;
     },
     false},
    {"ResetWritten", [](HostIo& io, int) { return writeHostFile(io, "/sys/class/scsi_host/host1/reset_host", "1\n"); },
     false},
    {"ScanOfAShownContainer",
     [](HostIo& io, int) { return writeHostFile(io, "/sys/class/scsi_host/host1/scan", "0 0 0\n"); }, false},
};

class OtherRequestEnvelopeTest : public vyntest::RawFibTest, public ::testing::WithParamInterface<OtherRequest> {};

// Whichever request comes after the verify's end, the end is settled,
// reported and saved with it: the next process finds the task ended and its
// end reported (to the channel the request opened, or waiting for one), not
// a task the state still holds running.
TEST_P(OtherRequestEnvelopeTest, KeepsTheEndOfATaskThatEndedBeforeIt)
{
    const int fd = openAdapter(kEndingVerify);
    ASSERT_GE(fd, 0);
    sim().setSleepScale(0);
    hostIo().sleepMs(20000);
    EXPECT_EQ(GetParam().make(hostIo(), fd), 0);
    const ControllerState kept = saved(kEndingVerify);
    EXPECT_EQ(kept.clockMs, 20000u);
    ASSERT_EQ(kept.tasks.count(1), 1u);
    EXPECT_NE(kept.tasks.at(1).status, ControllerState::Task::kRunning);
    EXPECT_EQ(kept.tasks.at(1).done, 10u);
    EXPECT_EQ(kept.pendingAif.empty(), GetParam().opensChannel);
    hostIo().close(fd);
}

INSTANTIATE_TEST_SUITE_P(Requests, OtherRequestEnvelopeTest, ::testing::ValuesIn(kOtherRequests),
                         [](const ::testing::TestParamInfo<OtherRequest>& info) { return info.param.name; });

// The host's own acts on a container's disk (taken away, scanned, added or
// removed as a single device, deleted) change its host state, which the host
// knows: the controller raises no container-change notification (4) for it.
class HostActsTest : public vyntest::RawFibTest {};

TEST_F(HostActsTest, ChangeAContainersHostStateWithoutAContainerChange)
{
    struct Act {
        const char* what;
        std::function<int(HostIo& io, int adapter)> make;
        const char* host;  // what the line of container 0 then says
    };
    const Act acts[] = {
        {"remove-single-device",
         [](HostIo& io, int) { return writeHostFile(io, "/proc/scsi/scsi", "scsi remove-single-device 1 0 0 0\n"); },
         "host=none"},
        {"scan", [](HostIo& io, int) { return writeHostFile(io, "/sys/class/scsi_host/host1/scan", "0 0 0\n"); },
         "host=exposed"},
        {"remove-single-device again",
         [](HostIo& io, int) { return writeHostFile(io, "/proc/scsi/scsi", "scsi remove-single-device 1 0 0 0\n"); },
         "host=none"},
        {"add-single-device",
         [](HostIo& io, int) { return writeHostFile(io, "/proc/scsi/scsi", "scsi add-single-device 1 0 0 0\n"); },
         "host=exposed"},
        {"disk deleted",
         [](HostIo& io, int adapter) {
             uint8_t record[8] = {};
             return io.ioctl(adapter, 0x163, record) == 0 ? 0 : errno;
         },
         "host=deleted"},
    };
    const int fd = openAdapter(kDrives);
    for (const Act& act : acts) {
        SCOPED_TRACE(act.what);
        ASSERT_EQ(act.make(hostIo(), fd), 0);
        const ControllerState& c = sim().controller(0);
        EXPECT_NE(c.objects.at("ld0").find(act.host), std::string::npos) << c.objects.at("ld0");
        for (const std::vector<uint8_t>& fib : c.pendingAif)
            EXPECT_NE(getLe32(fib.data() + 32 + 8), 4u);
    }
    hostIo().close(fd);
}

// On the simulated clock a process's sleep reaches the saved clock only with a
// save: a request that finds the clock moved while a task runs saves, so the
// next process goes on from where the task stands; with no task running the
// time alone saves nothing.
class SleptTimeTest : public vyntest::RawFibTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SleptTimeTest, IsKeptByTheNextRequestWhileATaskRuns)
{
    const bool running = GetParam();
    // A million units at one a second: five seconds cross no tenth, so no
    // report saves instead.
    const std::string description =
        kDrives + (running ? "[adapter0.task1]\njob = 3\nobject = 0x3\ntotal = 1000000\nrate = 1\n" : "");
    const int fd = openAdapter(description);
    ASSERT_GE(fd, 0);
    sim().setSleepScale(0);
    // The task's start is seen and told first.
    send(fd, taskRequest(100));
    const uint64_t generation = saved(description).generation;
    hostIo().sleepMs(5000);
    send(fd, taskRequest(100));
    const ControllerState kept = saved(description);
    EXPECT_EQ(kept.clockMs, running ? 5000u : 0u);
    EXPECT_EQ(kept.generation, generation + (running ? 1 : 0));
    if (running) {
        EXPECT_EQ(kept.tasks.at(1).done, 5u);
    }
    hostIo().close(fd);
}

INSTANTIATE_TEST_SUITE_P(Clock, SleptTimeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ATaskRunning") : std::string("NothingRunning");
                         });

}  // namespace
