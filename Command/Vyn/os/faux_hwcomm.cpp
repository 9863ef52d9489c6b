/*
 * Opens, checks and closes the channel to an adapter's device node, and reads the driver's
 * revision and PCI position through that channel. Opening validates the name, checks the node,
 * takes the adapter lock, opens the node and fills adapter information from it. Only after every
 * one of these steps does the FAUX_COMM_CONTEXT and its descriptor attach to the context, and
 * abandonOpen undoes any step that fails. The later ioctls use the attached descriptor, and
 * closing detaches the channel before tearing it down.
 */
#include "Command/Vyn/os/faux_hwcomm.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_paramchk.h"
#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_debug.h"
#include "Command/Vyn/os/faux_linux.h"
#include "Command/Vyn/os/faux_lockfile.h"
#include "Command/Vyn/os/faux_mutex.h"
#include "Command/Vyn/os/faux_oem_ulb.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

FAUX_COMM_CONTEXT::FAUX_COMM_CONTEXT()
{
    // The mutex lives as long as the connection; deleting the context destroys it.
    char name[] = "aif";
    aifMutex = faos_CreateMutex(name);
}

FAUX_COMM_CONTEXT::~FAUX_COMM_CONTEXT()
{
    try {
        faos_DestroyMutex(aifMutex);
    } catch (FSA_STATUS) {
        // A mutex still held cannot be destroyed; the connection goes anyway.
    }
}

// Fixed revision of this library; the same fields are sent to the driver in the compatibility
// check.
FSA_REVISION RevGetFullRevision()
{
    FSA_REVISION rev{};
    rev.dash = 0;
    rev.type = 4;
    rev.minor = 2;
    rev.major = 5;
    rev.buildNumber = 18757;
    return rev;
}

uint32_t RevGetExternalRev()
{
    // Packs major, minor, type and dash one byte each from the top: 5, 2, 4 and 0 give 0x05020400.
    const FSA_REVISION rev = RevGetFullRevision();
    return static_cast<uint32_t>(rev.major) << 24 | static_cast<uint32_t>(rev.minor) << 16 |
           static_cast<uint32_t>(rev.type) << 8 | rev.dash;
}

namespace {

// Undoes a half-made connection: every failed open leaves no descriptor,
// lock or connection behind.
void abandonOpen(FAUX_COMM_CONTEXT* comm, FSAAPI_CONTEXT* ctx, bool releaseLock, int fd)
{
    // Descriptors of 0 and below are treated as none. The adapter lock is released only in
    // read-write mode, and deleting comm destroys its mutex.
    if (fd > 0)
        hostIo().close(fd);
    if (releaseLock && ctx->accessMode == FSA_ACC_READ_WRITE)
        clsALH.ReleaseAdapter(comm->adapterName);
    delete comm;
}

}  // namespace

int faos_OpenChannelToAdapter(FSAAPI_CONTEXT* ctx, const wchar_t* adapterName)
{
    // Every failure below deletes comm, and once the adapter has been taken also releases it,
    // before throwing or returning.
    FAUX_COMM_CONTEXT* comm = new (std::nothrow) FAUX_COMM_CONTEXT;
    if (comm == nullptr)
        throw static_cast<FSA_STATUS>(FSA_STS_OUT_OF_MEMORY);

    char name[17];
    faux_mbAdapterNameFromWide(adapterName, name, sizeof name);
    if (!faux_IsAdapterNameValid(name)) {
        FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 1, "-- OpenChannelToAdapter: %s: throw FSA_STS_UX_INVALID_ADAPTER_TYPE\n",
                           name);
        delete comm;
        throw static_cast<FSA_STATUS>(FSA_STS_UX_INVALID_ADAPTER_TYPE);
    }
    char path[128];
    faux_mbFullAdapterName(name, path, sizeof path);
    faux_CheckDeviceNode(path, comm);
    std::snprintf(comm->adapterName, sizeof comm->adapterName, "%s", name);

    int granted = 0;
    try {
        // A throw from the lock passes through after comm is freed; a refusal (0) is reported as
        // FSA_STS_OPENED_READ_WRITE.
        granted = clsALH.TakeAdapter(comm->adapterName, ctx->accessMode);
    } catch (FSA_STATUS) {
        delete comm;
        throw;
    }
    if (!granted) {
        delete comm;
        throw static_cast<FSA_STATUS>(FSA_STS_OPENED_READ_WRITE);
    }

    const int fd = hostIo().open(path, O_RDWR);
    if (fd < 0) {
        const int err = errno;
        FsaUxDbgFilePrintf(FAUX_DBG_DRIVER, 0, 1, "-- OpenChannelToAdapter: open %s [ERR:%d:%s]\n", path, err,
                           std::strerror(err));
        abandonOpen(comm, ctx, true, -1);
        // Only a permission error throws; any other open failure returns 0 with every step undone.
        if (err == EACCES)
            throw static_cast<FSA_STATUS>(FSA_STS_UX_AUTH_REQUIRED);
        return 0;
    }

    // The identification FIBs prove that the node is an adapter.
    std::unique_ptr<_tagFSA_ADAPTER_ENUM_INFO> scratch(new (std::nothrow) _tagFSA_ADAPTER_ENUM_INFO);
    if (!scratch) {
        abandonOpen(comm, ctx, true, fd);
        throw static_cast<FSA_STATUS>(FSA_STS_OUT_OF_MEMORY);
    }
    try {
        // The gathered information is discarded; only whether the call throws matters.
        faux_FillAdapterInfoStruct(fd, comm->adapterName, scratch.get());
    } catch (FSA_STATUS) {
        abandonOpen(comm, ctx, true, fd);
        throw;
    }
    // Attached last, so the context never sees a half-made channel.
    comm->fd = fd;
    ctx->commContext = comm;
    return 1;
}

void faos_CloseChannelToAdapter(FSAAPI_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->commContext == nullptr)
        return;
    FAUX_COMM_CONTEXT* comm = ctx->commContext;
    // Detached before teardown, so the context never points at a deleted channel.
    ctx->commContext = nullptr;
    abandonOpen(comm, ctx, true, comm->fd);
}

FSA_STATUS faos_CheckDriverCompatibility(FSAAPI_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->commContext == nullptr)
        throw static_cast<FSA_STATUS>(FSA_STS_UX_IOCTL_FAILED);
    // The 12-byte record holds 4 in word 0, then the dash, type, minor and major bytes, then the
    // build number at offset 8.
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[12]);
    if (!record)
        return FSA_STS_OUT_OF_MEMORY;
    const FSA_REVISION own = RevGetFullRevision();
    faPutLe32(record.get(), 4);
    record[4] = own.dash;
    record[5] = own.type;
    record[6] = own.minor;
    record[7] = own.major;
    faPutLe32(record.get() + 8, own.buildNumber);
    if (hostIo().ioctl(ctx->commContext->fd, FSACTL_MINIPORT_REV_CHECK, record.get()) != 0) {
        FsaUxDbgFilePrintf(FAUX_DBG_IOCTL, 0, 1, "-- CheckDriverCompatibility: [ERR:%d:%s]\n", errno,
                           std::strerror(errno));
        throw static_cast<FSA_STATUS>(FSA_STS_UX_IOCTL_FAILED);
    }
    // The driver answers in the same record. A zero first word is reported as
    // FSA_STS_MINIPORT_DRV_TOO_NEW; otherwise the driver's revision is read from the same layout
    // and stored as both driver versions.
    if (faGetLe32(record.get()) == 0)
        return FSA_STS_MINIPORT_DRV_TOO_NEW;
    FSA_REVISION driver{};
    driver.dash = record[4];
    driver.type = record[5];
    driver.minor = record[6];
    driver.major = record[7];
    driver.buildNumber = faGetLe32(record.get() + 8);
    ctx->miniportDriverVersion = driver;
    ctx->fileSystemDriverVersion = driver;
    return FSA_STS_SUCCESS;
}

void faos_GetPCIBusAndSlotInfo(FSAAPI_CONTEXT* ctx, short* bus, short* slot)
{
    // With no host driver the outputs are left untouched; otherwise both start at -1 and stay -1
    // when there is no channel or the ioctl fails.
    if (PCK_HasNoHostDriver(ctx))
        return;
    *bus = -1;
    *slot = -1;
    if (ctx->commContext == nullptr)
        return;
    uint8_t reply[kDriverRecordBytes] = {};
    if (hostIo().ioctl(ctx->commContext->fd, FSACTL_GET_PCI_BUS_SLOT, reply) != 0) {
        FsaNoteDriverFailure(ctx);
        return;
    }
    *bus = static_cast<short>(faGetLe32(reply));
    *slot = static_cast<short>(faGetLe32(reply + 4));
}
