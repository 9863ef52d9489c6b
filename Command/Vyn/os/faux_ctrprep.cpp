/*
 * Links each controller container to the disk that the host's SCSI layer sees for it. A 48-byte
 * QueryDisk record goes to the driver through the comm context's descriptor, and hostDiskOf turns
 * the answer into the one FAOS_HOST_DISK that usage, naming and removal all read. Naming then
 * looks for the matching /dev/sd node or sysfs block entry. Exposing and unexposing write the
 * container's address to the host's scan file or to /proc/scsi/scsi, and removal deletes the
 * driver's disk before unexposing it. Reset and flag reading use per-host sysfs or /proc files;
 * the remaining hooks only trace and answer fixed values.
 */
#include "Command/Vyn/os/faux_ctrprep.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_debug.h"
#include "Command/Vyn/os/faux_hwcomm.h"
#include "common/HostPath.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Name passed to the trace macros by the hooks at the end of the file.
constexpr const char kFile[] = "faux_ctrprep";

// _UNIX_QUERY_DISK, the driver's view of one container's disk.
constexpr size_t kQueryBytes = 48;
// Byte offsets of little-endian 32-bit words in the record, read through QueryDisk::word; only the
// disk name differs, being 10 raw bytes at offset 32.
constexpr size_t kQueryContainer = 0;
constexpr size_t kQueryBus = 4;
constexpr size_t kQueryTarget = 8;
constexpr size_t kQueryLun = 12;
constexpr size_t kQueryValid = 16;
constexpr size_t kQueryLocked = 20;
constexpr size_t kQueryDeleted = 24;
constexpr size_t kQueryInstance = 28;
constexpr size_t kQueryDiskName = 32;
constexpr size_t kQueryDiskNameBytes = 10;
constexpr size_t kQueryUnmapped = 44;

// Ioctl requests issued by value: the first fills the 8-byte id/lun buffer read in the /dev/sd
// scan, and the second is sent to a container's device to have its partitions read again.
constexpr unsigned long kScsiGetIdLun = 0x5382;
constexpr unsigned long kBlkRrPart = 0x125F;
// Both retry loops sleep this long between tries: up to 5 extra queries while the disk is reported
// locked, and up to 5 delete attempts in all while the driver answers EBUSY.
constexpr unsigned kRetrySleepMs = 1000;
constexpr int kLockedRequeries = 5;
constexpr int kDeleteAttempts = 5;
// Room for a disk name, matching the diskName buffers of at least 32 bytes that callers pass.
constexpr size_t kDiskNameRoom = 32;
// A single read of the flags file takes at most this many bytes; text past it is never searched.
constexpr size_t kFlagsTextBytes = 4096;

// Request and answer of one FSACTL_QUERY_DISK ioctl: the driver's answer is read back from the
// same bytes that were sent.
struct QueryDisk {
    uint8_t bytes[kQueryBytes];

    // Zeroes all 48 bytes, then sets the container and -1 in every address word, so a record that
    // got no answer reads back -1 for instance, bus, target and lun.
    explicit QueryDisk(int container)
    {
        std::memset(bytes, 0, sizeof bytes);
        faPutLe32(bytes + kQueryContainer, static_cast<uint32_t>(container));
        resetAddress();
    }
    // Puts the -1 address words back before a repeated query, because the previous answer
    // overwrote them with the driver's address.
    void resetAddress()
    {
        faPutLe32(bytes + kQueryBus, 0xFFFFFFFF);
        faPutLe32(bytes + kQueryTarget, 0xFFFFFFFF);
        faPutLe32(bytes + kQueryLun, 0xFFFFFFFF);
        faPutLe32(bytes + kQueryInstance, 0xFFFFFFFF);
    }
    // Reads a little-endian word as int, so 0xFFFFFFFF comes back as -1.
    int word(size_t offset) const { return static_cast<int>(faGetLe32(bytes + offset)); }
    // The driver's name is 10 bytes with no promise of a terminator.
    std::string diskName() const
    {
        const char* p = reinterpret_cast<const char*>(bytes + kQueryDiskName);
        return std::string(p, strnlen(p, kQueryDiskNameBytes));
    }
};

// Descriptor of the attached adapter channel, or -1 when no channel is attached.
int commFd(FSAAPI_CONTEXT* ctx) { return ctx->commContext != nullptr ? ctx->commContext->fd : -1; }

// Returns true when the driver answered into q. Returns false with errno set to EBADF when there
// is no channel, and false when the ioctl fails, in which case the failure is noted on the
// context.
bool queryDisk(FSAAPI_CONTEXT* ctx, QueryDisk& q)
{
    const int fd = commFd(ctx);
    // Descriptor 0 is treated as no channel as well.
    if (fd <= 0) {
        errno = EBADF;
        return false;
    }
    if (hostIo().ioctl(fd, FSACTL_QUERY_DISK, q.bytes) == 0)
        return true;
    // What the host holds of the container is not known: a view that
    // went on would name no OS device, or leave the drive out.
    FsaNoteDriverFailure(ctx);
    return false;
}

// The one reading of a query's answer (see FAOS_HOST_DISK).
FAOS_HOST_DISK hostDiskOf(const QueryDisk& q, int container, bool asked, int error)
{
    FAOS_HOST_DISK d;
    d.asked = asked;
    d.error = error;
    d.instance = q.word(kQueryInstance);
    d.bus = q.word(kQueryBus);
    d.target = q.word(kQueryTarget);
    d.lun = q.word(kQueryLun);
    // Without an answer the record still holds what was sent, so only the -1 address is copied and
    // every flag stays false, held included.
    if (!asked)
        return d;
    d.valid = q.word(kQueryValid) != 0;
    d.open = q.word(kQueryLocked) != 0;
    d.deleted = q.word(kQueryDeleted) != 0;
    d.unmapped = q.word(kQueryUnmapped) != 0;
    // Example: for container 3, an answer with container word 3, locked 0, valid 1 and deleted 0
    // is held and its name is read; the same answer with container word 0 is not held and keeps an
    // empty name.
    d.held = q.word(kQueryContainer) == container && (d.open || (d.valid && !d.deleted));
    if (d.held)
        d.name = q.diskName();
    return d;
}

// Maps the container number to its internal id by way of the standard id, and compares that id
// with the number of containers the context can reach.
bool belowContainerLimit(FSAAPI_CONTEXT* ctx, unsigned container)
{
    tag_FSA_CONTAINER id;
    CT_GetStandardID(ctx, &id, container);
    return CT_GetInternalID(&id) < ctx->maxAccessibleContainers;
}

// The one word a listing of `path` would name as its block device: the entry
// of a block directory, or the name behind a "block:" entry.
std::string blockWordOf(const std::string& path)
{
    DIR* dir = hostIo().opendir(path.c_str());
    if (dir == nullptr)
        return std::string();
    std::string word;
    bool hasBlockDir = false;
    // A "block:" entry overrides anything found before or after it. Inside a path ending in
    // /block, the first other entry read is taken: /x/block holding sdb yields sdb.
    while (dirent* e = hostIo().readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (name == "block")
            hasBlockDir = true;
        else if (name.compare(0, 6, "block:") == 0)
            word = name.substr(6);
        else if (path.size() >= 6 && path.compare(path.size() - 6, 6, "/block") == 0 && word.empty())
            word = name;
    }
    hostIo().closedir(dir);
    // A "block" subdirectory is searched, one level down, only when this level named nothing. An
    // empty result means the path could not be opened or no block device was found.
    if (word.empty() && hasBlockDir)
        return blockWordOf(path + "/block");
    return word;
}

// False when the host refused the text; a file that cannot be opened is no
// refusal (no road to the host there).
bool writeHostText(const char* path, const char* text, size_t length, const char* what)
{
    const int fd = hostIo().open(path, O_WRONLY);
    bool ok = false;
    if (fd >= 0) {
        ok = hostIo().write(fd, text, length) == static_cast<ssize_t>(length);
        hostIo().close(fd);
    }
    FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 3, "-- %s: %s %s\n", what, path, ok ? "PASSED" : "FAILED");
    // True on a full write and also when the file could not be opened; false only for a short or
    // failed write.
    return ok || fd < 0;
}

// Adds (add = true) or removes the container's disk on the SCSI host. False
// when the host refused the request: its disk was not added (or removed).
bool changeHostDisk(FSAAPI_CONTEXT* ctx, unsigned container, bool add)
{
    // A container past the reachable limit has nothing on the host to change, so the call counts
    // as done.
    if (!belowContainerLimit(ctx, container))
        return true;
    int instance = 0;
    int bus = 0;
    int target = 0;
    int lun = 0;
    char disk[kDiskNameRoom];
    // Looks up the host address and disk name; this call throws when the driver cannot be asked.
    faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(ctx, static_cast<int>(container), &instance, &bus, &target, &lun,
                                                     disk);
    char path[96];
    std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%d/scan", instance);
    char text[96];
    // The per-host scan file is tried first and receives "bus target lun". Only when it cannot be
    // opened does the request go to /proc/scsi/scsi.
    const int fd = hostIo().open(path, O_WRONLY);
    if (fd >= 0) {
        const int n = std::snprintf(text, sizeof text, "%d %d %d\n", bus, target, lun);
        const bool ok = hostIo().write(fd, text, static_cast<size_t>(n)) == n;
        hostIo().close(fd);
        FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 3, "-- %s: %s %s\n", add ? "ExposeCtrToOs" : "UnExposeCtrToOs", path,
                           ok ? "PASSED" : "FAILED");
        return ok;
    }
    // Example: adding with instance 2, target 1 and lun 0 writes "scsi add-single-device 2 0 1 0".
    const int n = std::snprintf(text, sizeof text, "scsi %s-single-device %d %d %d %d\n", add ? "add" : "remove",
                                instance, 0, target, lun);
    return writeHostText("/proc/scsi/scsi", text, static_cast<size_t>(n), add ? "ExposeCtrToOs" : "UnExposeCtrToOs");
}

}  // namespace

// An instance of -1, which is what remains when the driver gave no address, becomes 99; the name
// argument is never read.
int faux_getAdapterInstance(const char*, int instance) { return instance == -1 ? 99 : instance; }

int faos_CtrGetUsage(FSAAPI_CONTEXT* ctx, int container)
{
    // Containers past the reachable limit report FSA_CU_NONE without asking the driver.
    if (!belowContainerLimit(ctx, static_cast<unsigned>(container)))
        return FSA_CU_NONE;
    QueryDisk q(container);
    bool ok = queryDisk(ctx, q);
    // A disk the host holds open may be on its way to being closed.
    for (int again = 0; ok && q.word(kQueryLocked) != 0 && again < kLockedRequeries; ++again) {
        hostIo().sleepMs(kRetrySleepMs);
        q.resetAddress();
        ok = queryDisk(ctx, q);
    }
    if (!ok) {
        // errno is copied before tracing, so the number that is logged belongs to the query and
        // not to the trace output.
        const int err = errno;
        FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1, "-- faos_CtrGetUsage, Failed ioctl:FSACTL_QUERY_DISK, errno=%d:%s\n",
                           err, std::strerror(err));
        throw static_cast<FSA_STATUS>(FSA_STS_UX_IOCTL_FAILED);
    }
    // The checks run in the order open, deleted, not valid, unmapped: an answer that is both open
    // and deleted reports FSA_CU_UX_OPEN.
    const FAOS_HOST_DISK d = hostDiskOf(q, container, true, 0);
    if (d.open)
        return FSA_CU_UX_OPEN;
    if (d.deleted)
        return FSA_CU_UX_DELETED;
    if (!d.valid)
        return FSA_CU_UX_UNKNOWN;
    if (d.unmapped)
        return FSA_CU_UX_UNMAPPED;
    return FSA_CU_UX_VALID;
}

FAOS_HOST_DISK faos_HostDiskOf(FSAAPI_CONTEXT* ctx, int container)
{
    QueryDisk q(container);
    // errno is read only on failure; after a successful query the error is 0.
    const bool asked = queryDisk(ctx, q);
    return hostDiskOf(q, container, asked, asked ? 0 : errno);
}

bool faos_HostHoldsNoDiskOf(FSAAPI_CONTEXT* ctx, int container)
{
    const FAOS_HOST_DISK d = faos_HostDiskOf(ctx, container);
    // A failed query gives false, so a disk is never taken as gone when the driver could not
    // answer.
    return d.asked && !d.held;
}

int faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(FSAAPI_CONTEXT* ctx, int container, int* instance, int* bus,
                                                     int* target, int* lun, char* diskName)
{
    const FAOS_HOST_DISK d = faos_HostDiskOf(ctx, container);
    FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 4, "-- CtrGetInstanceBusTargetLun: container %d driver disk \"%s\"%s\n",
                       container, d.name.c_str(), d.held ? "" : " not held");

    // Only a disk the host holds for this container is its disk. What the
    // driver answers of any other (none, deleted, or a number without a
    // container, which it may answer with every word zero) names no
    // address: zeros are the address of the host's own disk. Where the
    // driver names the disk, a node at the same address under another
    // name is another host's.
    const auto isTheDisk = [&d](const std::string& found) { return d.name.empty() || found == d.name; };
    std::string name;
    // Scans /dev/sda through /dev/sdz only for a held disk, and stops at the first node whose
    // id/lun answer matches. Byte 3 is compared with the instance, byte 2 with the bus, byte 0
    // with the target and byte 1 with the lun, each by its low byte.
    for (char letter = 'a'; d.held && letter <= 'z' && name.empty(); ++letter) {
        char path[16];
        std::snprintf(path, sizeof path, "/dev/sd%c", letter);
        const int fd = hostIo().open(path, O_RDONLY);
        if (fd < 0)
            continue;
        uint8_t idlun[8] = {};
        const int rc = hostIo().ioctl(fd, kScsiGetIdLun, idlun);
        hostIo().close(fd);
        if (rc == 0 && idlun[3] == static_cast<uint8_t>(d.instance) && idlun[2] == static_cast<uint8_t>(d.bus) &&
            idlun[0] == static_cast<uint8_t>(d.target) && idlun[1] == static_cast<uint8_t>(d.lun) &&
            isTheDisk(std::string("sd") + letter))
            name = std::string("sd") + letter;
    }
    // When the scan found nothing, sysfs is asked under the target directory and then under the
    // bare address, and a name the driver contradicts is dropped. A held disk that is unmapped and
    // was already found skips this search and is only read.
    if (d.held && (d.unmapped || name.empty())) {
        if (name.empty()) {
            char path[160];
            std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%d/device/target%d:%u:%u/%u:%u:%u:%u",
                          d.instance, d.instance, d.bus, d.target, d.instance, d.bus, d.target, d.lun);
            name = blockWordOf(path);
            if (name.empty()) {
                std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%d/device/%u:%u:%u:%u/block", d.instance,
                              d.instance, d.bus, d.target, d.lun);
                name = blockWordOf(path);
            }
            if (!isTheDisk(name))
                name.clear();
        }
        if (!name.empty()) {
            // Touching the disk makes the host notice it.
            const std::string device = "/dev/" + name;
            const int fd = hostIo().open(device.c_str(), O_RDONLY);
            if (fd >= 0) {
                char byte;
                hostIo().read(fd, &byte, 1);
                hostIo().close(fd);
            }
        }
    }
    *bus = d.bus;
    *target = d.target;
    *lun = d.lun;
    // The name is cut to 31 characters plus the terminator; it is empty when the disk is not held
    // or nothing was found.
    std::snprintf(diskName, kDiskNameRoom, "%s", name.c_str());
    *instance = faux_getAdapterInstance(ctx->commContext != nullptr ? ctx->commContext->adapterName : "", d.instance);
    // Every output is set before this throw: bus, target and lun are -1, the instance is 99 and
    // the name is empty when the driver could not be asked.
    if (!d.asked) {
        FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1,
                           "-- faux_CtrGetInstanceBusTargetLunAndDiskDeviceName, Failed ioctl:FSACTL_QUERY_DISK, "
                           "errno=%d:%s\n",
                           d.error, std::strerror(d.error));
        throw static_cast<FSA_STATUS>(FSA_STS_UX_IOCTL_FAILED);
    }
    return 1;
}

void faux_ContainerSpecialFile(char* out, int, int, int, int, const char* diskName)
{
    // A null or empty name gives an empty path; otherwise the result is "/dev/<name>", cut to fit
    // 48 bytes.
    if (diskName == nullptr || diskName[0] == '\0')
        out[0] = '\0';
    else
        std::snprintf(out, 48, "%s/%s", "/dev", diskName);
}

char* faos_ContainerSpecialFile(void* adapterHandle, char*, char* out, unsigned container)
{
    // Cleared first, so every early return leaves an empty path, and so does a throw from the
    // lookup below.
    out[0] = '\0';
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(adapterHandle);
    if (ctx == nullptr || !belowContainerLimit(ctx, container))
        return out;
    int instance = 0;
    int bus = 0;
    int target = 0;
    int lun = 0;
    char disk[kDiskNameRoom];
    faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(ctx, static_cast<int>(container), &instance, &bus, &target, &lun,
                                                     disk);
    faux_ContainerSpecialFile(out, instance, bus, target, lun, disk);
    return out;
}

bool faux_ExposeCtrToOs(FSAAPI_CONTEXT* ctx, unsigned container, int data)
{
    FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 4, "-- ExposeCtrToOs: container %u data %d\n", container, data);
    return changeHostDisk(ctx, container, true);
}

bool faos_ExposeCtrToOs(FSAAPI_CONTEXT* ctx, unsigned container, int data)
{
    // The partition table is read again only when the host took the disk.
    if (!faux_ExposeCtrToOs(ctx, container, data))
        return false;
    faos_ReReadPartitionTable(ctx->apiHandle, container);
    return true;
}

bool faux_UnExposeCtrToOs(FSAAPI_CONTEXT* ctx, unsigned container) { return changeHostDisk(ctx, container, false); }

bool faos_UnExposeCtrToOs(FSAAPI_CONTEXT* ctx, unsigned container) { return faux_UnExposeCtrToOs(ctx, container); }

void faos_ReReadPartitionTable(void* adapterHandle, unsigned container)
{
    char device[48];
    faos_ContainerSpecialFile(adapterHandle, nullptr, device, container);
    // Without a device or an open descriptor nothing is done and nothing is reported; the result
    // of the ioctl is ignored as well.
    if (device[0] == '\0')
        return;
    const int fd = hostIo().open(device, O_RDONLY);
    if (fd < 0)
        return;
    hostIo().ioctl(fd, kBlkRrPart, nullptr);
    hostIo().close(fd);
}

int faos_ContainerIsMounted(const char* device)
{
    if (device == nullptr || device[0] == '\0')
        return 0;
    // An mtab that cannot be opened counts as not mounted.
    FILE* f = std::fopen(vynHostPath("/etc/mtab").c_str(), "r");
    if (f == nullptr)
        return 0;
    // Whole lines, so that a name is never split between two reads.
    std::string line;
    int mounted = 0;
    // Reads character by character and drops NUL bytes. Each finished line, including a last line
    // without a newline, is searched for the device text, and reading stops at the first line that
    // contains it.
    for (int c = std::fgetc(f); !mounted; c = std::fgetc(f)) {
        if (c == EOF || c == '\n') {
            mounted = line.find(device) != std::string::npos;
            line.clear();
            if (c == EOF)
                break;
        } else if (c != '\0') {
            line += static_cast<char>(c);
        }
    }
    std::fclose(f);
    return mounted;
}

FAOS_CTR_REMOVE* faos_PrepareCtrForRemoval(FSAAPI_CONTEXT* ctx, int container, int, int force)
{
    // Remote adapters get no state and no usage check.
    if (ctx->remoteAdapter == 1)
        return nullptr;
    // Unless forced, the usage is asked first, and that query itself throws when the driver cannot
    // be asked.
    if (!force && faos_CtrGetUsage(ctx, container) == FSA_CU_UX_OPEN)
        throw static_cast<FSA_STATUS>(FSA_STS_UX_DISK_OPEN);
    // The caller owns this state; the completion call only logs it.
    FAOS_CTR_REMOVE* state = new FAOS_CTR_REMOVE;
    state->container = container;
    state->force = force;
    return state;
}

void faos_CtrRemovalComplete(FSAAPI_CONTEXT* ctx, int container, int failed, FAOS_CTR_REMOVE* state)
{
    if (ctx->remoteAdapter == 1)
        return;
    FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 4, "-- CtrRemovalComplete: container %d failed %d state %p\n", container,
                       failed, static_cast<void*>(state));
    // The delete record holds 0 in word 0 and the container number in word 1.
    uint8_t record[8];
    faPutLe32(record, 0);
    faPutLe32(record + 4, static_cast<uint32_t>(container));
    const int fd = commFd(ctx);
    bool ok = false;
    int err = EBADF;
    // Without a channel the loop never runs and the call throws with EBADF. Otherwise it makes up
    // to 5 attempts, one second apart, and retries only on EBUSY.
    for (int attempt = 1; fd > 0; ++attempt) {
        ok = hostIo().ioctl(fd, FSACTL_DELETE_DISK, record) == 0;
        err = errno;
        if (ok || err != EBUSY || attempt >= kDeleteAttempts)
            break;
        hostIo().sleepMs(kRetrySleepMs);
    }
    if (!ok) {
        FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1,
                           "-- faos_CtrRemovalComplete, Failed ioctl:FSACTL_DELETE_DISK, errno=%d:%s\n", err,
                           std::strerror(err));
        throw static_cast<FSA_STATUS>(FSA_STS_UX_IOCTL_FAILED);
    }
    // A host that refused to let go of the disk still has it: the caller
    // says so, whatever the controller did.
    if (!faux_UnExposeCtrToOs(ctx, static_cast<unsigned>(container)))
        throw static_cast<FSA_STATUS>(FSA_STS_DISK_NOT_DELETED);
}

int faos_PrepareCtrForChange(FSAAPI_CONTEXT*, int container)
{
    FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 4, "-- PrepareCtrForChange: container %d\n", container);
    return 0;
}

void faos_CtrChangeComplete(FSAAPI_CONTEXT* ctx, int container, int failed)
{
    FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 4, "-- CtrChangeComplete: container %d failed %d\n", container, failed);
    // Exposes the container again whether or not the change failed, and ignores whether the host
    // took it.
    faos_ExposeCtrToOs(ctx, static_cast<unsigned>(container), 0);
}

int faos_RestoreDriveLetters(FSAAPI_CONTEXT* ctx, tag_FSA_CONTAINER* container)
{
    // Restoring drive letters means exposing the container again; the result is ignored and 1 is
    // always returned.
    faos_ExposeCtrToOs(ctx, container->number, 1);
    return 1;
}

FSA_STATUS faux_ResetController(FSAAPI_CONTEXT* ctx)
{
    // Host number 0 is used when no channel is attached.
    const int host = ctx->commContext != nullptr ? ctx->commContext->hostNumber : 0;
    char path[96];
    struct stat st;
    std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%d/reset_host", host);
    const char* text = "!";
    size_t length = 2;  // with its terminating zero
    // The sysfs reset file is preferred; the /proc file instead receives "reset_host!" with its
    // terminating zero, 12 bytes. When neither file exists nothing is reset and success is
    // returned.
    if (hostIo().stat(path, &st) != 0) {
        std::snprintf(path, sizeof path, "/proc/scsi/ulbraid/%d", host);
        if (hostIo().stat(path, &st) != 0)
            return FSA_STS_SUCCESS;
        text = "reset_host!";
        length = 12;
    }
    const int fd = hostIo().open(path, O_WRONLY);
    if (fd < 0)
        return FSA_STS_RESET_FILE_OPEN;
    // The reset is asked by the write: one the driver did not take (or took
    // only in part) asked for nothing, and fails as an open that failed.
    const bool taken = hostIo().write(fd, text, length) == static_cast<ssize_t>(length);
    const bool closed = hostIo().close(fd) == 0;
    if (!taken || !closed) {
        FsaNoteDriverFailure(ctx);
        return FSA_STS_RESET_FILE_OPEN;
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS faos_ResetController(FSAAPI_CONTEXT* ctx) { return faux_ResetController(ctx); }

int faos_OsAndDriverSupport64BitLBA(FSAAPI_CONTEXT* ctx)
{
    const int host = ctx->commContext != nullptr ? ctx->commContext->hostNumber : 0;
    char path[96];
    std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%d/flags", host);
    // The sysfs flags file is tried first, then the /proc file; when neither opens, the context is
    // left unchanged and 1 is returned.
    int fd = hostIo().open(path, O_RDONLY);
    if (fd < 0) {
        std::snprintf(path, sizeof path, "/proc/scsi/ulbraid/%d", host);
        fd = hostIo().open(path, O_RDONLY);
    }
    if (fd < 0)
        return 1;
    std::string text(kFlagsTextBytes, '\0');
    // A single read is made; a failed read leaves the text empty.
    const ssize_t n = hostIo().read(fd, &text[0], kFlagsTextBytes);
    hostIo().close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // Only the text SUPPORTED_JBOD is searched for. Finding it sets jbodSupported and bit 0x80 of
    // featureEnable; nothing is cleared when it is absent.
    if (text.find("SUPPORTED_JBOD") != std::string::npos) {
        ctx->jbodSupported = 1;
        ctx->featureEnable |= 0x80;
    }
    return 1;
}

int faos_CtrValid(FSAAPI_CONTEXT*, int container)
{
    // Every container number is reported valid.
    FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 4, "-- faos_CtrValid: container %d TRUE\n", container);
    return 1;
}

// These boot and system device checks all answer 0 after a trace, whatever their argument.
int faos_CtrIsSystemBootDevice(FSAAPI_CONTEXT*, int, int)
{
    FAUX_TRACE_MISSING(kFile, "faos_CtrIsSystemBootDevice");
    return 0;
}

int faos_CtrIsSystemBootDevice(FSAAPI_CONTEXT*, int)
{
    FAUX_TRACE_PUT_OFF(kFile, "faos_CtrIsSystemBootDevice");
    return 0;
}

int faos_CtrIsSystemBootDevice(FSAAPI_CONTEXT*, char)
{
    FAUX_TRACE_PUT_OFF(kFile, "faos_CtrIsSystemBootDevice");
    return 0;
}

int faos_DrvLtrIsSystemDevice(FSAAPI_CONTEXT*, char)
{
    FAUX_TRACE_PUT_OFF(kFile, "faos_DrvLtrIsSystemDevice");
    return 0;
}

int faos_CtrIsSystemDevice(FSAAPI_CONTEXT*, int)
{
    FAUX_TRACE_PUT_OFF(kFile, "faos_CtrIsSystemDevice");
    return 0;
}

// The drive checks answer 0 without tracing.
int faos_DriveIsSystemBootDevice(FSAAPI_CONTEXT*, int) { return 0; }

int faos_DriveIsSystemDevice(FSAAPI_CONTEXT*, int) { return 0; }

// Letters are returned unchanged.
char faos_updateDriveLetter(FSAAPI_CONTEXT*, char letter) { return letter; }

// Pause, resume, flush and the handle array calls do nothing here beyond a trace.
void faos_PauseContainerIO(FSAAPI_CONTEXT*, int) { FAUX_TRACE_MISSING(kFile, "faos_PauseContainerIO"); }

void faos_ResumeContainerIO(FSAAPI_CONTEXT*, int) { FAUX_TRACE_MISSING(kFile, "faos_ResumeContainerIO"); }

void faos_FlushDataOnContainer(FSAAPI_CONTEXT*, int) { FAUX_TRACE_MISSING(kFile, "faos_FlushDataOnContainer"); }

void faos_FillHandleArray(FSAAPI_CONTEXT*, int) { FAUX_TRACE_MISSING(kFile, "faos_FillHandleArray"); }

void faos_FreeHandleArray(FSAAPI_CONTEXT*) { FAUX_TRACE_MISSING(kFile, "faos_FreeHandleArray"); }
