/*
 * Builds an in-memory model of the controller's configuration through the newer configuration
 * interface, which GetVynIoConfig keeps on the context and GetConfig rebuilds on each call. A read
 * first lists physical-device handles and fetches one record per handle. It then walks the
 * context's logical-device list plus the records the container layer holds, and links children to
 * parents by handle. Last, it fetches each logical device's segment list and ties every segment to
 * the physical device of its handle. Physical and logical devices are owned by the config's
 * vectors, segments by their logical device, and every controller command goes through send.
 */
#include "Command/Vyn/common/fa_vynio.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/common/fa_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// One count word then one 4-byte handle per physical device: 4 + 4 × 512 = 2052 bytes.
constexpr size_t kHandleListBytes = 4 + 4 * VYNIO_MAX_PHYDEVS;
// Reply buffer shared by every per-device record read; the 440- and 432-byte records both fit.
constexpr size_t kIoBufferBytes = 4096;
constexpr uint32_t kOpt3NewConfig = 0x8;
constexpr FSA_STATUS kNotFound = 12;
// Reads of a configuration that keeps changing under them, at most.
constexpr int kConfigReads = 4;

// Container statuses of the reader's commands.
FSA_STATUS mapStatus(uint32_t status, bool logDevRead)
{
    // Order matters: 219 is tested before the below-220 rule, so it maps to kNotFound rather than
    // a bad status; 226 is a failure either way, with only the status differing for logical-device
    // reads; every other status from 220 up counts as success.
    if (status == CT_STS_NEW_SUCCESS)
        return FSA_STS_SUCCESS;
    if (status == 219)
        return kNotFound;
    if (status < 220)
        return FSA_STS_CT_BAD_STATUS;
    if (status == 226)
        return logDevRead ? FSA_STS_GENERAL_FAILURE : FSA_STS_CT_BAD_STATUS;
    return FSA_STS_SUCCESS;
}

// One reader command: the transport throws, the container status is mapped.
FSA_STATUS send(FSAAPI_CONTEXT* ctx, unsigned command, uint32_t param, void* out, unsigned outLen, bool logDevRead)
{
    try {
        // p0 carries the parameter in and the container status out; the two other words stay zero.
        uint32_t p0 = param;
        uint32_t p1 = 0;
        uint32_t p2 = 0;
        CT_SendReceiveFIB(ctx, command, &p0, &p1, &p2, nullptr, 0, out, outLen, 1);
        return mapStatus(p0, logDevRead);
    } catch (FSA_STATUS status) {
        // Transport failures arrive as thrown FSA_STATUS values and pass through unmapped.
        return status;
    }
}

}  // namespace

FsaVynIoSegmentInfo::FsaVynIoSegmentInfo(const VYNIO_SEGMENT64_INFO_S& r, FsaVynIoLogDevInfo* owner)
    : record(r), logDev(owner)
{
}

// Each field is a little-endian 32-bit word: the segment's physical-device handle at byte 0, the
// physical device's own handle at byte 8, and the logical device's handle and parent at the
// offsets the header names.
uint32_t FsaVynIoSegmentInfo::handle() const { return faGetLe32(record.bytes); }
uint32_t FsaVynIoPhyDevInfo::handle() const { return faGetLe32(record.bytes + 8); }
uint32_t FsaVynIoLogDevInfo::handle() const { return faGetLe32(record.bytes + VYNIO_LOGDEV_HANDLE); }
uint32_t FsaVynIoLogDevInfo::parent() const { return faGetLe32(record.bytes + VYNIO_LOGDEV_PARENT); }

// A logical device owns its segments; the physical devices that also list them only point to them.
FsaVynIoLogDevInfo::~FsaVynIoLogDevInfo()
{
    for (FsaVynIoSegmentInfo* s : segments)
        delete s;
}

int FsaVynIoSegmentInfo::FindPhyDevInfo(FsaVynIoAdapterConfig* config)
{
    FsaApiEntryExit scope("FsaVynIoSegmentInfo::FindPhyDevInfo");
    // Needs phyByHandle_ filled, so GetPhyDevInfo must run before GetSegmentInfo, as GetConfig
    // orders them.
    phyDev = config->findPhyDev(handle());
    if (phyDev != nullptr)
        phyDev->AppendSegment(this);
    return 1;
}

FsaVynIoAdapterConfig::~FsaVynIoAdapterConfig()
{
    DeleteAll();
    std::free(handleList_);
    std::free(ioBuffer_);
}

void FsaVynIoAdapterConfig::DeleteAll()
{
    // Only phyDevs_ and allLogDevs_ own nodes; topLevel_ is a subset of allLogDevs_ and the maps
    // borrow pointers, so those are only cleared. Deleting a logical device deletes its segments.
    for (FsaVynIoPhyDevInfo* p : phyDevs_)
        delete p;
    for (FsaVynIoLogDevInfo* l : allLogDevs_)
        delete l;
    phyDevs_.clear();
    topLevel_.clear();
    allLogDevs_.clear();
    phyByHandle_.clear();
    firstByAddress_.clear();
    // With phyDevs_ empty, zero makes the cleared address index count as current until a read adds
    // devices.
    addressesIndexed_ = 0;
}

int FsaVynIoAdapterConfig::AllocIoBuffer()
{
    // Allocated once and kept across reads; freed only by the destructor.
    if (ioBuffer_ == nullptr)
        ioBuffer_ = static_cast<uint8_t*>(std::calloc(1, kIoBufferBytes));
    return ioBuffer_ != nullptr ? 1 : 0;
}

FsaVynIoPhyDevInfo* FsaVynIoAdapterConfig::findPhyDev(uint32_t handle) const
{
    auto it = phyByHandle_.find(handle);
    return it == phyByHandle_.end() ? nullptr : it->second;
}

uint32_t FsaVynIoAdapterConfig::firstPhyDevAt(uint8_t bus, uint8_t target, uint8_t lun) const
{
    // Rebuilt lazily when the device count differs from the one indexed; DeleteAll resets both, so
    // a later model with any devices rebuilds it.
    if (addressesIndexed_ != phyDevs_.size()) {
        firstByAddress_.clear();
        for (size_t i = 0; i < phyDevs_.size(); ++i) {
            const uint8_t* r = phyDevs_[i]->record.bytes;
            const uint32_t b = faGetLe32(r + 12);
            const uint32_t t = faGetLe32(r + 16);
            const uint32_t lunLow = faGetLe32(r + 24);
            const uint32_t lunHigh = faGetLe32(r + 28);
            // An address field wider than a byte can never equal a device
            // address, and a LUN with a high word never matches.
            if (b > 0xFF || t > 0xFF || lunLow > 0xFF || lunHigh != 0)
                continue;
            // emplace keeps the first index when two records share an address. Example: bus 1,
            // target 2, LUN 3 gives key 0x010203.
            firstByAddress_.emplace(b << 16 | t << 8 | lunLow, static_cast<uint32_t>(i));
        }
        addressesIndexed_ = phyDevs_.size();
    }
    auto it = firstByAddress_.find(static_cast<uint32_t>(bus) << 16 | static_cast<uint32_t>(target) << 8 | lun);
    return it == firstByAddress_.end() ? 0xFFFFFFFFu : it->second;
}

FSA_STATUS FsaVynIoAdapterConfig::GetConfig()
{
    FsaApiEntryExit scope("FsaVynIoAdapterConfig::GetConfig");
    FSA_STATUS status = FSA_STS_SUCCESS;
    // Each pass discards the old model. listAge_ is reset so that a pass failing before the
    // logical-device list is read leaves no age, and listsChangedSinceRead then ends the loop.
    for (int read = 1;; ++read) {
        DeleteAll();
        listAge_ = kNoListAge;
        status = FSA_STS_SUCCESS;
        const FSA_STATUS phys = GetPhyDevInfo();
        if (phys != FSA_STS_SUCCESS)
            status = phys;
        // Logical devices are read even when the physical read failed; the later failure's status
        // wins.
        const FSA_STATUS logs = GetLogDevInfo();
        if (logs != FSA_STS_SUCCESS)
            status = logs;
        // Another process may change the configuration while this one reads
        // it: a device listed at the start can be gone when its record is
        // asked for. A read that failed so is made again on the new lists,
        // rather than leaving a model without the devices that remain.
        if (status == FSA_STS_SUCCESS || read >= kConfigReads || !listsChangedSinceRead()) {
            lastRead_ = status;
            return status;
        }
    }
}

bool FsaVynIoAdapterConfig::listsChangedSinceRead()
{
    if (listAge_ == kNoListAge)
        return false;
    // A refresh that throws counts as no change, ending the retries with the failed status.
    try {
        CT_GetContainerList(ctx_, 1);
    } catch (FSA_STATUS) {
        return false;
    }
    const uint8_t* list = ctx_->containerList[1];
    // Word 0 of the list is its age; a missing list also counts as unchanged.
    return list != nullptr && faGetLe32(list) != listAge_;
}

FSA_STATUS FsaVynIoAdapterConfig::GetPhyDevInfo()
{
    FsaApiEntryExit scope("FsaVynIoAdapterConfig::GetPhyDevInfo");
    if (handleList_ == nullptr)
        handleList_ = static_cast<uint8_t*>(std::calloc(1, kHandleListBytes));
    if (handleList_ == nullptr)
        return FSA_STS_OUT_OF_MEMORY;
    // The count word goes out holding the list's capacity; the reply overwrites it with the number
    // of handles.
    faPutLe32(handleList_, VYNIO_MAX_PHYDEVS);
    FSA_STATUS status = send(ctx_, CT_GET_PHYDEV_LIST, 0, handleList_, kHandleListBytes, false);
    if (status != FSA_STS_SUCCESS)
        return status;
    if (!AllocIoBuffer())
        return FSA_STS_OUT_OF_MEMORY;
    // A reply may claim more handles than the list holds.
    const uint32_t count = std::min(faGetLe32(handleList_), VYNIO_MAX_PHYDEVS);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = faGetLe32(handleList_ + 4 + 4 * i);
        // Zeroed before each read so a short reply leaves zeros, not the previous device's bytes.
        std::memset(ioBuffer_, 0, kIoBufferBytes);
        status = send(ctx_, CT_GET_PHYDEV_INFO, handle, ioBuffer_, sizeof(VYNIO_PHYDEV_INFO_S), false);
        // A failed record ends the read; devices already added stay in the model until the next
        // DeleteAll.
        if (status != FSA_STS_SUCCESS)
            return status;
        VYNIO_PHYDEV_INFO_S record;
        std::memcpy(record.bytes, ioBuffer_, sizeof record.bytes);
        FsaVynIoPhyDevInfo* node = new (std::nothrow) FsaVynIoPhyDevInfo(record);
        if (node == nullptr)
            return FSA_STS_OUT_OF_MEMORY;
        phyDevs_.push_back(node);
        // For duplicate handles the map keeps the first node, while both stay in phyDevs_.
        phyByHandle_.emplace(node->handle(), node);
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaVynIoAdapterConfig::addLogDev(const uint8_t* bytes,
                                            std::unordered_map<uint32_t, FsaVynIoLogDevInfo*>& byHandle)
{
    const uint32_t handle = faGetLe32(bytes + VYNIO_LOGDEV_HANDLE);
    // The first record of a handle wins, so a device read from the controller is not replaced by
    // the container layer's copy; a handle equal to VYNIO_NO_PARENT is dropped.
    if (handle == VYNIO_NO_PARENT || byHandle.count(handle) != 0)
        return FSA_STS_SUCCESS;
    VYNIO_LOGDEV_INFO_S record;
    std::memcpy(record.bytes, bytes, sizeof record.bytes);
    FsaVynIoLogDevInfo* node = new (std::nothrow) FsaVynIoLogDevInfo(record);
    if (node == nullptr)
        return FSA_STS_OUT_OF_MEMORY;
    allLogDevs_.push_back(node);
    byHandle.emplace(handle, node);
    if (node->parent() == VYNIO_NO_PARENT)
        topLevel_.push_back(node);
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaVynIoAdapterConfig::GetLogDevInfo()
{
    FsaApiEntryExit scope("FsaVynIoAdapterConfig::GetLogDevInfo");
    // Lists the driver could not bring leave the model without the
    // containers the controller holds: a read that missed them says so,
    // rather than passing for a controller that has none.
    const FSA_STATUS lists = CT_UpdateContainerLists(ctx_);
    // Any other status goes on with whatever lists the context already holds.
    if (lists == FSA_STS_UX_IOCTL_FAILED)
        return lists;
    if (!AllocIoBuffer())
        return FSA_STS_OUT_OF_MEMORY;
    FSA_STATUS status = FSA_STS_SUCCESS;
    std::unordered_map<uint32_t, FsaVynIoLogDevInfo*> byHandle;
    const uint8_t* list = ctx_->containerList[1];
    if (list != nullptr)
        listAge_ = faGetLe32(list);
    // List layout: word 0 the age, word 1 the handle count, handles from byte 8; the count is
    // clamped to the context's maxContainerCount.
    const uint32_t handles = list != nullptr ? std::min(faGetLe32(list + 4), ctx_->maxContainerCount) : 0;
    for (uint32_t i = 0; i < handles; ++i) {
        std::memset(ioBuffer_, 0, kIoBufferBytes);
        // Passing true makes container status 226 a general failure for these reads.
        status = send(ctx_, CT_GET_LOGDEV_INFO, faGetLe32(list + 8 + 4 * i), ioBuffer_,
                      sizeof(VYNIO_LOGDEV_INFO_S), true);
        if (status != FSA_STS_SUCCESS)
            return status;
        if ((status = addLogDev(ioBuffer_, byHandle)) != FSA_STS_SUCCESS)
            return status;
    }
    // The records the container layer holds are the same devices: only those
    // not read above join, and an unreadable slot (all 0xFF) never does.
    if (ctx_->logDevRecords != nullptr) {
        for (uint32_t i = 0; i < ctx_->logDevRecordCount; ++i)
            if ((status = addLogDev(ctx_->logDevRecords + i * sizeof(VYNIO_LOGDEV_INFO_S), byHandle)) !=
                FSA_STS_SUCCESS)
                return status;
    }
    // Parents by handle, through the index: linear in the device count.
    for (FsaVynIoLogDevInfo* l : allLogDevs_) {
        if (l->parent() == VYNIO_NO_PARENT)
            continue;
        // A parent absent from the index leaves the child unlinked and, since it names a parent,
        // out of topLevel_ as well.
        auto it = byHandle.find(l->parent());
        if (it != byHandle.end())
            it->second->AddSecondLevel(l);
    }
    // Segment reads run for every device even after one fails; the last failure is the one
    // returned.
    for (FsaVynIoLogDevInfo* l : allLogDevs_) {
        const FSA_STATUS s = GetSegmentInfo(l);
        if (s != FSA_STS_SUCCESS)
            status = s;
    }
    return status;
}

FSA_STATUS FsaVynIoAdapterConfig::GetSegmentInfo(FsaVynIoLogDevInfo* logDev)
{
    FsaApiEntryExit scope("FsaVynIoAdapterConfig::GetSegmentInfo");
    // Value-initialised, so the buffer starts zeroed; the unique_ptr frees it on every return.
    std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[VYNIO_SEGMENT_LIST_BYTES]());
    if (!list)
        return FSA_STS_OUT_OF_MEMORY;
    const FSA_STATUS status =
        send(ctx_, CT_GET_LOGDEV_SEGMENT64_LIST, logDev->handle(), list.get(), VYNIO_SEGMENT_LIST_BYTES, false);
    if (status != FSA_STS_SUCCESS)
        return status;
    // The count may claim more records than the list buffer holds.
    const uint32_t count = std::min(faGetLe32(list.get() + 4), VYNIO_MAX_SEGMENTS);
    for (uint32_t i = 0; i < count; ++i) {
        VYNIO_SEGMENT64_INFO_S record;
        // Records sit back to back after the 8-byte header, 32 bytes each.
        std::memcpy(record.bytes, list.get() + 8 + 32 * i, sizeof record.bytes);
        FsaVynIoSegmentInfo* segment = new (std::nothrow) FsaVynIoSegmentInfo(record, logDev);
        if (segment == nullptr)
            return FSA_STS_OUT_OF_MEMORY;
        // Linked to its physical device before joining the logical device that owns it; on a later
        // allocation failure the segments already appended stay owned.
        segment->FindPhyDevInfo(this);
        logDev->AppendSegment(segment);
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS GetVynIoConfig(FSAAPI_CONTEXT* ctx)
{
    if ((FsaOptionWord3(ctx) & kOpt3NewConfig) == 0)
        return FSA_STS_NOT_SUPPORTED;
    if (ctx->vynIoConfig == nullptr) {
        ctx->vynIoConfig = new (std::nothrow) FsaVynIoAdapterConfig(ctx);
        if (ctx->vynIoConfig == nullptr)
            return FSA_STS_OUT_OF_MEMORY;
    }
    // The returned status is also kept as lastRead().
    return ctx->vynIoConfig->GetConfig();
}
