/*
 * Carries the firmware interface's requests to the adapter driver and its SCSI commands to the
 * devices behind it. faos_SendReceiveFIB fills a FIB header and sends it by ioctl on the adapter's
 * descriptor, noting the steps generation just before a container command. faux_SendScsiCommand
 * looks up the device's /dev/sgN, first through sysfs and then by scanning, and tries SG_IO there;
 * when no node is found or that road fails, it builds the controller's raw request with room for
 * the reply behind it, sends it through the driver, and reads status, the count moved and sense
 * back from that reply. faos_SendScsiCommand wraps it, turning a thrown FSA_STATUS into the return
 * value.
 */
#include "Command/Vyn/common/fa_wholerequest.h"
#include "Command/Vyn/os/faux_char.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_fib.h"
#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_debug.h"
#include "Command/Vyn/os/faux_hwcomm.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kXferStateSent = 0x00100001;
// A FIB of exactly this size goes as FSACTL_SENDFIB; any other size, 2048 say, goes as
// FSACTL_SEND_LARGE_FIB.
constexpr unsigned kSmallFib = 512;

}  // namespace

FSA_STATUS faos_SendReceiveFIB(FSAAPI_CONTEXT* ctx, _FIB* fib, unsigned size)
{
    const unsigned long request = size == kSmallFib ? FSACTL_SENDFIB : FSACTL_SEND_LARGE_FIB;
    const char* name = size == kSmallFib ? "FSACTL_SENDFIB" : "FSACTL_SEND_LARGE_FIB";
    fib->Header.XferState = kXferStateSent;
    fib->Header.StructType = 1;
    fib->Header.SenderSize = static_cast<uint16_t>(size);
    fib->Header.SenderData = 0;
    // -1 when the context or its communication context is missing; descriptor 0 is also treated as
    // not open by the checks below.
    const int fd = ctx != nullptr && ctx->commContext != nullptr ? ctx->commContext->fd : -1;
    // What a read of the containers answers holds together when no request
    // of several steps took or gave up the steps between its first request
    // and its last container request: such requests change containers and
    // the host's disks, never what the other requests read.
    constexpr uint16_t kContainerCommand = 500;
    // Recorded just before the ioctl and only for container commands on an open descriptor, so it
    // names the steps as they stood when the request went out.
    if (fd > 0 && fib->Header.Command == kContainerCommand)
        ctx->stepsBeforeLastRequest = FsaStepsGenerationNow(ctx);
    if (fd <= 0 || hostIo().ioctl(fd, request, fib) != 0) {
        // errno is read at once, before FsaNoteDriverFailure or the debug print can change it;
        // EBADF stands in for errno when there was no descriptor to call.
        const int err = fd <= 0 ? EBADF : errno;
        FsaNoteDriverFailure(ctx);
        FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1, "-- faos_SendReceiveFIB, Failed ioctl:%s, errno=%d:%s\n", name, err,
                           std::strerror(err));
        return FSA_STS_UX_IOCTL_FAILED;
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS faos_SendScsiCommand(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* device, unsigned cdbLength,
                                unsigned char* cdb, unsigned* transferred, unsigned char* data, unsigned dataLength,
                                FSA_SCSI_DATA_DIR direction, int wantSense, unsigned* senseLength,
                                unsigned char* sense, unsigned senseSize, unsigned* scsiStatus, unsigned* srbStatus)
{
    // A status thrown from below comes back as the return value; any other exception passes
    // through unchanged.
    try {
        return faux_SendScsiCommand(ctx, device, cdbLength, cdb, transferred, data, dataLength, direction, wantSense,
                                    senseLength, sense, senseSize, scsiStatus, srbStatus);
    } catch (FSA_STATUS status) {
        return status;
    }
}

namespace {

// SCSI_IOCTL and sg requests the pass-through makes.
constexpr unsigned long kSgGetScsiId = SG_GET_SCSI_ID;
constexpr unsigned long kSgIo = SG_IO;
// The SG_IO timeout, in milliseconds: one minute per command.
constexpr unsigned kSgTimeoutMs = 60000;
// Enough for a "major:minor" line such as "21:3\n"; longer text is cut, and sscanf still reads the
// leading numbers.
constexpr size_t kDevTextBytes = 10;

// Raw request: offsets of the request and the reply that follows it.
constexpr size_t kSrbFunction = 0;
constexpr size_t kSrbChannel = 4;
constexpr size_t kSrbId = 8;
constexpr size_t kSrbLun = 12;
constexpr size_t kSrbTimeout = 16;
constexpr size_t kSrbFlags = 20;
constexpr size_t kSrbCount = 24;
constexpr size_t kSrbRetryLimit = 28;
constexpr size_t kSrbCdbSize = 32;
constexpr size_t kSrbCdb = 36;
constexpr size_t kSrbCdbRoom = 16;
constexpr size_t kSrbScatterCount = 52;
constexpr size_t kSrbDataAddress = 56;  // u64
constexpr size_t kSrbDataCount = 64;    // u32
// The request without data ends after the scatter count word (52 + 4 = 56); with data it adds the
// 8-byte address and 4-byte count, 56 + 8 + 4 = 68.
constexpr uint32_t kSrbNoData = 56;
constexpr uint32_t kSrbWithData = 68;
constexpr uint32_t kSrbFlagsIn = 0x40;
constexpr uint32_t kSrbFlagsOut = 0x80;
constexpr size_t kReplyStatus = 0;
constexpr size_t kReplySrbStatus = 4;
constexpr size_t kReplyScsiStatus = 8;
constexpr size_t kReplyTransferred = 12;
constexpr size_t kReplySenseSize = 16;
constexpr size_t kReplySense = 20;
// The reply's whole size; the sense room in it is 52 - 20 = 32 bytes.
constexpr size_t kReplyBytes = 52;

// Low word first, then high: 0x100000002 is written as 02 00 00 00 01 00 00 00.
void put64(uint8_t* p, uint64_t v)
{
    faPutLe32(p, static_cast<uint32_t>(v));
    faPutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The minor of the device's generic node from sysfs, or -1.
int sgMinorFromSysfs(int host, int channel, int id, int lun)
{
    char path[128];
    std::snprintf(path, sizeof path, "/sys/class/scsi_device/%d:%d:%d:%d/device/generic/dev", host, channel, id, lun);
    const int fd = hostIo().open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    char text[kDevTextBytes + 1] = {};
    // Reads at most kDevTextBytes, leaving the last byte of text for the terminator.
    const ssize_t n = hostIo().read(fd, text, kDevTextBytes);
    hostIo().close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    int major = 0;
    int minor = 0;
    // E.g. "21:3" gives minor 3; a missing file, an empty read, unparsable text or a negative
    // minor all give -1.
    if (std::sscanf(text, "%d:%d", &major, &minor) != 2 || minor < 0)
        return -1;
    return minor;
}

// The first /dev/sgN whose SCSI address is the device's, or -1.
int sgMinorByScan(int host, int channel, int id, int lun)
{
    // The scan ends at the first N with no node at all; a node that exists but cannot be opened is
    // skipped, not taken as the end.
    for (int n = 0;; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/sg%d", n);
        struct stat st;
        if (hostIo().stat(path, &st) != 0)
            return -1;
        const int fd = hostIo().open(path, O_RDONLY);
        if (fd < 0)
            continue;
        struct sg_scsi_id sid;
        std::memset(&sid, 0, sizeof sid);
        const int rc = hostIo().ioctl(fd, kSgGetScsiId, &sid);
        hostIo().close(fd);
        if (rc == 0 && sid.host_no == host && sid.channel == channel && sid.scsi_id == id && sid.lun == lun)
            return n;
    }
}

// The SRB status of the sg road by the masked SCSI status.
unsigned srbStatusOf(unsigned masked)
{
    // The masked values are those of scsi/sg.h: the good forms (0, 2, 8, 10) give 1, busy and
    // queue full (4, 20) give 5, command terminated (17) gives 2, and anything else, check
    // condition included, gives 4.
    switch (masked) {
    case 0: case 2: case 8: case 10: return 1;
    case 4: case 20: return 5;
    case 17: return 2;
    default: return 4;
    }
}

bool ataPassThroughWithF4(unsigned cdbLength, const unsigned char* cdb)
{
    // The length check keeps cdb[9] within the CDB the caller gave.
    return cdbLength > 9 && cdb[0] == 0xA1 && cdb[9] == 0xF4;
}

// The sg road: true when the command went through SG_IO (outputs written).
bool sendThroughSg(int minor, unsigned cdbLength, unsigned char* cdb, unsigned* transferred, unsigned char* data,
                   unsigned dataLength, FSA_SCSI_DATA_DIR direction, int wantSense, unsigned* senseLength,
                   unsigned char* sense, unsigned senseSize, unsigned* srbStatus)
{
    char path[32];
    std::snprintf(path, sizeof path, "/dev/sg%d", minor);
    // Opened for writing only when data goes out to the device; every other direction opens it
    // read-only.
    const int fd = hostIo().open(path, direction == FSA_SCSI_DATA_OUT ? O_RDWR : O_RDONLY);
    if (fd < 0)
        return false;
    // This ATA pass-through form is only carried by the controller itself.
    if (ataPassThroughWithF4(cdbLength, cdb)) {
        hostIo().close(fd);
        // False sends the caller on to the raw request through the controller.
        return false;
    }
    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    // Data in is sent as to-and-from-device, so the buffer goes down first and comes back holding
    // what the device returned.
    io.dxfer_direction = direction == FSA_SCSI_DATA_IN ? SG_DXFER_TO_FROM_DEV
                         : direction == FSA_SCSI_DATA_OUT ? SG_DXFER_TO_DEV
                                                          : SG_DXFER_NONE;
    // Both lengths are single bytes in the header, hence the clip to 255; no sense buffer gives a
    // sense length of 0.
    io.cmd_len = static_cast<unsigned char>(std::min(cdbLength, 255u));
    io.mx_sb_len = sense != nullptr ? static_cast<unsigned char>(std::min(senseSize, 255u)) : 0;
    io.dxfer_len = direction == FSA_SCSI_NO_DATA ? 0 : dataLength;
    io.dxferp = direction == FSA_SCSI_NO_DATA ? nullptr : data;
    io.cmdp = cdb;
    io.sbp = sense;
    io.timeout = kSgTimeoutMs;
    const int rc = hostIo().ioctl(fd, kSgIo, &io);
    hostIo().close(fd);
    // A failed SG_IO writes no outputs and lets the caller try the raw road.
    if (rc != 0)
        return false;
    if (transferred != nullptr)
        *transferred = io.dxfer_len - static_cast<unsigned>(std::max(io.resid, 0));
    if (srbStatus != nullptr)
        *srbStatus = srbStatusOf(io.masked_status);
    if (wantSense && senseLength != nullptr)
        *senseLength = io.sb_len_wr;
    return true;
}

}  // namespace

FSA_STATUS faux_SendScsiCommand(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* device, unsigned cdbLength,
                                unsigned char* cdb, unsigned* transferred, unsigned char* data, unsigned dataLength,
                                FSA_SCSI_DATA_DIR direction, int wantSense, unsigned* senseLength,
                                unsigned char* sense, unsigned senseSize, unsigned* scsiStatus, unsigned* srbStatus)
{
    // Sense is wanted only with a buffer of nonzero size to put it in.
    if (wantSense && (sense == nullptr || senseSize == 0))
        return FSA_STS_BAD_PARAMETER;
    if (ctx == nullptr || ctx->commContext == nullptr || device == nullptr || cdb == nullptr)
        return FSA_STS_BAD_PARAMETER;

    const int host = ctx->commContext->hostNumber;
    // The host's address counts channels from one above the bus number: bus 0 is looked up as
    // host:1:target:lun, while the raw request below carries busNumber as it is.
    const int channel = device->busNumber + 1;
    int minor = sgMinorFromSysfs(host, channel, device->targetId, device->lun);
    if (minor < 0)
        minor = sgMinorByScan(host, channel, device->targetId, device->lun);
    // Either lookup failing, or the sg road returning false, falls through to the raw request.
    if (minor >= 0 && sendThroughSg(minor, cdbLength, cdb, transferred, data, dataLength, direction, wantSense,
                                    senseLength, sense, senseSize, srbStatus))
        return FSA_STS_SUCCESS;

    // The raw request of the controller, its reply right behind it.
    const bool withData = direction == FSA_SCSI_DATA_IN || direction == FSA_SCSI_DATA_OUT;
    const uint32_t requestBytes = withData ? kSrbWithData : kSrbNoData;
    // One zeroed allocation holds the request and the 52-byte reply behind it; nothrow turns a
    // failed allocation into FSA_STS_OUT_OF_MEMORY.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[requestBytes + kReplyBytes]());
    if (!block)
        return FSA_STS_OUT_OF_MEMORY;
    FSA_STATUS status = FSA_STS_SUCCESS;
    uint8_t* request = block.get();
    uint8_t* reply = request + requestBytes;
    faPutLe32(request + kSrbFunction, 0);
    faPutLe32(request + kSrbChannel, device->busNumber);
    faPutLe32(request + kSrbId, device->targetId);
    faPutLe32(request + kSrbLun, device->lun);
    faPutLe32(request + kSrbTimeout, 0);
    faPutLe32(request + kSrbFlags, direction == FSA_SCSI_DATA_IN ? kSrbFlagsIn
                                   : direction == FSA_SCSI_DATA_OUT ? kSrbFlagsOut
                                                                    : 0);
    faPutLe32(request + kSrbCount, requestBytes);
    faPutLe32(request + kSrbRetryLimit, 0);
    faPutLe32(request + kSrbCdbSize, cdbLength);
    // A bad CDB length or a missing data buffer sets status instead of returning, and every
    // problem is answered together once the fields are written; a CDB longer than the 16 bytes of
    // room is refused.
    if (cdbLength > kSrbCdbRoom)
        status = FSA_STS_BAD_PARAMETER;
    else
        std::memcpy(request + kSrbCdb, cdb, cdbLength);
    if (withData) {
        if (data == nullptr || dataLength == 0)
            status = FSA_STS_BAD_PARAMETER;
        faPutLe32(request + kSrbScatterCount, 1);
        // The data buffer goes to the driver by its address in this process, widened to 64 bits.
        put64(request + kSrbDataAddress, reinterpret_cast<uintptr_t>(data));
        faPutLe32(request + kSrbDataCount, dataLength);
    }
    if (status != FSA_STS_SUCCESS)
        return status;

    if (hostIo().ioctl(ctx->commContext->fd, FSACTL_SEND_RAW_SRB, request) != 0) {
        const int err = errno;
        // ENOTTY, the driver not knowing the request, returns FSA_STS_NOT_IMPLEMENTED without
        // FsaNoteDriverFailure; every other error notes it.
        if (err == ENOTTY) {
            FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1,
                               "-- faux_SendScsiCommand, ioctl FSACTL_SEND_RAW_SRB not implemented by driver\n");
            return FSA_STS_NOT_IMPLEMENTED;
        }
        FsaNoteDriverFailure(ctx);
        FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1, "-- faux_SendScsiCommand, Failed ioctl:FSACTL_SEND_RAW_SRB, errno=%d:%s\n",
                           err, std::strerror(err));
        return FSA_STS_UX_IOCTL_FAILED;
    }
    const uint32_t firmwareStatus = faGetLe32(reply + kReplyStatus);
    // A nonzero firmware status returns before any output is written.
    if (firmwareStatus != 0) {
        FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1, "-- faux_SendScsiCommand, SCSI command not sent, Firmware Status: %d\n",
                           static_cast<int>(firmwareStatus));
        return FSA_STS_GENERAL_FAILURE;
    }
    if (transferred != nullptr)
        *transferred = faGetLe32(reply + kReplyTransferred);
    if (scsiStatus != nullptr)
        *scsiStatus = faGetLe32(reply + kReplyScsiStatus);
    if (srbStatus != nullptr)
        *srbStatus = faGetLe32(reply + kReplySrbStatus);
    if (wantSense) {
        // Never past the reply's own sense room, whatever its size word says.
        const uint32_t length = std::min({faGetLe32(reply + kReplySenseSize), senseSize,
                                          static_cast<uint32_t>(kReplyBytes - kReplySense)});
        std::memcpy(sense, reply + kReplySense, length);
        if (senseLength != nullptr)
            *senseLength = length;
    }
    return FSA_STS_SUCCESS;
}
