// Container information queries: single containers and container walks over
// the configuration model, the legacy record, and what a drive's partition
// belongs to.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "Command/Vyn/common/fa_frame.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/common/fa_utils.h"
#include "Command/Vyn/common/fa_vynio.h"
#include "Command/Vyn/common/fa_wchar.h"
#include "Command/Vyn/os/faux_ctrprep.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// All-ones word written wherever a record has no container or value: the none-words of a fresh
// info record, and the owner fields of a partition no segment or logical device answers for.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Bit of option word 3 that hasModel tests; without it both model walks answer not supported
// instead of reading the controller.
constexpr uint32_t kOpt3Model = 0x8;
// Set in the walk word by a next-walk in FsaGetContainerInfo2 and cleared by a single lookup.
constexpr uint32_t kWalkRunning = 0x1;
// Cleared when a next-walk restarts at container 0; a null cursor leaves it unchanged.
constexpr uint32_t kWalkRefreshed = 0x2;
// Answered when the caller's size is below the record minimum, or when its members would not fit
// the legacy record.
constexpr FSA_STATUS kBufferTooSmall = 5;
constexpr FSA_STATUS kNoMorePartitions = 13;
// Answered when the lookup finds no logical device: a next-walk that ran past the context's
// container count, or a single number the model lacks.
constexpr FSA_STATUS kNoSuchContainer = 17;
// Either this online state or the failed fault state below sends a record through the raw
// conversion rather than the online one.
constexpr uint32_t kOnlineStateOffline = 1;
constexpr uint32_t kFaultStateFailed = 3;
constexpr uint32_t kTypeUnknown = 22;
// Partition types derived from segment flags: 0x2 gives mirrored, 0x4 gives other, neither gives
// plain; other is also used when no segment matches.
constexpr uint32_t kPartitionPlain = 1;
constexpr uint32_t kPartitionMirrored = 3;
constexpr uint32_t kPartitionOther = 4;

// True only when the option bit is set; the callers check this before touching the model.
bool hasModel(FSAAPI_CONTEXT* ctx) { return (FsaOptionWord3(ctx) & kOpt3Model) != 0; }

// Every info field in this file is written little-endian through here, one 32-bit word at a time.
void put(uint8_t* record, size_t offset, uint32_t value) { faPutLe32(record + offset, value); }

}  // namespace

// The context's model, read from the controller when no walk has built it yet.
FSA_STATUS CT_ModelOf(FSAAPI_CONTEXT* ctx, FsaVynIoAdapterConfig** model)
{
    // A model whose read the driver cut short (the open's, or a refresh's)
    // is read again; one that still cannot be read whole is no model.
    if (ctx->vynIoConfig == nullptr || ctx->vynIoConfig->lastRead() == FSA_STS_UX_IOCTL_FAILED) {
        // GetVynIoConfig sets ctx->vynIoConfig; if the pointer is still null the read failed, and
        // a success status is reported as out of memory.
        const FSA_STATUS status = GetVynIoConfig(ctx);
        if (ctx->vynIoConfig == nullptr)
            return status != FSA_STS_SUCCESS ? status : FSA_STS_OUT_OF_MEMORY;
        // A read cut short again is returned even though a model pointer is now set, so the next
        // call reads it again rather than using it.
        if (status == FSA_STS_UX_IOCTL_FAILED)
            return status;
    }
    *model = ctx->vynIoConfig;
    return FSA_STS_SUCCESS;
}

// The first device of that number: top-level devices first, then the list of
// all devices, in which the legs of two-level arrays are found.
FsaVynIoLogDevInfo* CT_LogDevNumbered(const FsaVynIoAdapterConfig* model, uint32_t number)
{
    // Top-level devices are searched first, so a number that also appears in the full list
    // resolves to its top-level entry; nullptr when neither list has it.
    for (FsaVynIoLogDevInfo* l : model->topLevel())
        if (faGetLe32(l->record.bytes + LD_CONTAINER_NUM) == number)
            return l;
    for (FsaVynIoLogDevInfo* l : model->allLogDevs())
        if (faGetLe32(l->record.bytes + LD_CONTAINER_NUM) == number)
            return l;
    return nullptr;
}

// Sets the listed words to none, the usage to 3 and the zero words to 0, so any field a later
// conversion does not write keeps these values.
void FsaInitContainerInfo(FSA_CONTAINER_INFO_EXTND* info)
{
    static const size_t kNoneWords[] = {104, 116, 128, 140, 152, 164, 180, 196, 224};
    static const size_t kZeroWords[] = {36,  44,  64,  96,  100, 176, 212, 216, 220, 236, 240,
                                        244, 248, 252, 256, 416, 472, 476, 492, 496, 500, 504};
    for (size_t offset : kNoneWords)
        put(info->bytes, offset, kNone);
    put(info->bytes, CI_USAGE, 3);
    for (size_t offset : kZeroWords)
        put(info->bytes, offset, 0);
}

// Prints only the number, type, usage and member count, read little-endian from the record.
void DebugPrintContainerInfo(const char* label, FSA_CONTAINER_INFO_EXTND* info)
{
    FsaDebugPrintf("%s: container %u type %u usage %u members %u\n", label, faGetLe32(info->bytes + CI_NUMBER),
                   faGetLe32(info->bytes + CI_TYPE), faGetLe32(info->bytes + CI_USAGE),
                   faGetLe32(info->bytes + CI_MEMBER_COUNT));
}

// Example: next set and container 4 starts at 5 and takes the first number up to the container
// count with a logical device; next clear checks 4 alone; a null container with next starts at 0.
FSA_STATUS FsaNewGetMostContainerInfo2(void* handle, int next, const tag_FSA_CONTAINER* container,
                                       FSA_CONTAINER_INFO_EXTND* info, uint32_t size)
{
    if (info == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaNewGetMostContainerInfo2", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        // The size is checked before the record is initialised, so a short buffer is never
        // written.
        if (size < FSA_CONTAINER_INFO_EXTND_MIN)
            return static_cast<FSA_STATUS>(kBufferTooSmall);
        // Initialised before the lookup, so a caller that gets kNoSuchContainer still holds the
        // default record.
        FsaInitContainerInfo(info);
        uint64_t number = 0;
        if (container == nullptr) {
            if (!next)
                return static_cast<FSA_STATUS>(FSA_STS_BAD_PARAMETER);
        } else {
            // Kept in 64 bits: container 0xFFFFFFFF with next becomes 0x100000000, past any count,
            // so the walk ends instead of wrapping to 0.
            number = static_cast<uint64_t>(container->number) + (next ? 1 : 0);
        }
        FsaVynIoAdapterConfig* model = nullptr;
        const FSA_STATUS status = CT_ModelOf(ctx, &model);
        if (status != FSA_STS_SUCCESS)
            return status;
        FsaVynIoLogDevInfo* found = nullptr;
        for (; number < ctx->maxContainerCount; ++number) {
            found = CT_LogDevNumbered(model, static_cast<uint32_t>(number));
            if (found != nullptr || !next)
                break;
        }
        if (found == nullptr)
            return kNoSuchContainer;
        const uint8_t* r = found->record.bytes;
        // Offline or failed devices are converted from their raw record alone; all others through
        // the online path, which gets the whole device entry.
        if (faGetLe32(r + LD_ONLINE_STATE) == kOnlineStateOffline || faGetLe32(r + LD_FAULT_STATE) == kFaultStateFailed)
            CT_ConvertCtrInfo(ctx, &found->record, info, size);
        else
            CT_ConvertOnlineCtrInfo(ctx, found, info, size);
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

FSA_STATUS FsaGetMostContainerInfo2(void* handle, int next, const tag_FSA_CONTAINER* container,
                                    FSA_CONTAINER_INFO_EXTND* info, uint32_t size)
{
    return FsaExportedCall("FsaGetMostContainerInfo2", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        if (size < FSA_CONTAINER_INFO_EXTND_MIN)
            return kBufferTooSmall;
        // Without the model the controller describes its containers nowhere
        // this library reads; a walk must not take that for success.
        if (!hasModel(ctx))
            return static_cast<FSA_STATUS>(FSA_STS_NOT_SUPPORTED);
        return FsaNewGetMostContainerInfo2(handle, next, container, info, size);
    });
}

// Only the file-name field is written, built from the lowercased adapter name and the container
// number already in info; the zeroed buffer and size minus one keep the name terminated.
FSA_STATUS FsaGetExtendedInfo2(void* handle, int, const tag_FSA_CONTAINER*, FSA_CONTAINER_INFO_EXTND* info, uint32_t)
{
    return FsaExportedCall("FsaGetExtendedInfo2", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        if (info != nullptr) {
            char name[64] = {};
            FA_wcstombs(name, ctx->adapterName, sizeof name - 1);
            FA_strlwr(name);
            faos_ContainerSpecialFile(handle, name, reinterpret_cast<char*>(info->bytes + CI_FILE_NAME),
                                      faGetLe32(info->bytes + CI_NUMBER));
        }
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

FSA_STATUS FsaGetExtendedInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                              uint32_t size)
{
    // The file name and the container number sit at the same bytes in both forms.
    return FsaGetExtendedInfo2(handle, next, container, reinterpret_cast<FSA_CONTAINER_INFO_EXTND*>(info), size);
}

FSA_STATUS FsaGetContainerInfo2(void* handle, int next, const tag_FSA_CONTAINER* container,
                                FSA_CONTAINER_INFO_EXTND* info, uint32_t size)
{
    if (info == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaGetContainerInfo2", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        // A single lookup ends any walk; a next-call marks one as running before the lookup.
        if (!next) {
            ctx->walkWord &= ~kWalkRunning;
        } else {
            ctx->walkWord |= kWalkRunning;
            // A walk that starts over at container 0 re-reads the PPI table
            // once; a null cursor leaves that as it was.
            if (container != nullptr && container->number == 0)
                ctx->walkWord &= ~kWalkRefreshed;
        }
        const FSA_STATUS status = FsaGetMostContainerInfo2(handle, next, container, info, size);
        // The extended call's status is ignored: the answer is the lookup's.
        if (status == FSA_STS_SUCCESS)
            FsaGetExtendedInfo2(handle, next, container, info, size);
        return status;
    });
}

// Reads the extended form into a work buffer, then copies its head, its name and as many members
// as were filled into the caller's legacy record.
FSA_STATUS FsaGetMostContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container,
                                   FSA_CONTAINER_INFO* info, uint32_t size)
{
    if (info == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaGetMostContainerInfo", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        if (size < FSA_CONTAINER_INFO_MIN)
            return kBufferTooSmall;
        // Room for the controller's largest container, never beyond the
        // largest extended record.
        const uint64_t members = faGetLe32(ctx->generalInfo.bytes + GI_MAX_LD_MEMBERS);
        // Example: 8 members gives 8 partitions' bytes plus the extended minimum, capped at the
        // extended maximum; the allocation is always the maximum, but only workSize is offered.
        const uint32_t workSize = static_cast<uint32_t>(
            std::min<uint64_t>(members * sizeof(FSA_PARTITION) + FSA_CONTAINER_INFO_EXTND_MIN, FSA_CONTAINER_INFO_EXTND_MAX));
        std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[FSA_CONTAINER_INFO_EXTND_MAX]());
        if (!work)
            return static_cast<FSA_STATUS>(FSA_STS_OUT_OF_MEMORY);
        FSA_CONTAINER_INFO_EXTND* extended = reinterpret_cast<FSA_CONTAINER_INFO_EXTND*>(work.get());
        const FSA_STATUS status = FsaGetMostContainerInfo2(handle, next, container, extended, workSize);
        if (status != FSA_STS_SUCCESS)
            return status;
        std::memcpy(info->bytes, work.get(), CI_LEGACY_MEMBERS);
        // strncpy stops at the name's terminator and pads the rest of the CI_NAME_BYTES with
        // zeros.
        std::strncpy(reinterpret_cast<char*>(info->bytes + CI_NAME), reinterpret_cast<const char*>(work.get() + CI_NAME),
                     CI_NAME_BYTES);
        const uint64_t count = faGetLe32(work.get() + CI_MEMBER_COUNT);
        // Checked after the head was already copied, so a too-small answer leaves the caller's
        // head filled but no members.
        if (count * sizeof(FSA_PARTITION) + CI_LEGACY_MEMBERS > size)
            return kBufferTooSmall;
        // Only the members the work record could hold were filled.
        const uint64_t filled = std::min<uint64_t>(count, FsaMemberCapacity(workSize, CI_MEMBERS));
        std::memcpy(info->bytes + CI_LEGACY_MEMBERS, work.get() + CI_MEMBERS, filled * sizeof(FSA_PARTITION));
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

FSA_STATUS FsaGetContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                               uint32_t size)
{
    return FsaExportedCall("FsaGetContainerInfo", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT*) {
        const FSA_STATUS status = FsaGetMostContainerInfo(handle, next, container, info, size);
        if (status == FSA_STS_SUCCESS)
            FsaGetExtendedInfo(handle, next, container, info, size);
        return status;
    });
}

// A partition is matched to a drive by the bus, target and lun bytes of its device, then to a
// segment by start and length in 512-byte blocks; next always answers no more partitions.
FSA_STATUS FsaNewGetFsaPartitionInfo(void* handle, int next, const FSA_PARTITION* partition, FSA_PARTITION_INFO* info)
{
    if (partition == nullptr || info == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaNewGetFsaPartitionInfo", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        if (next)
            return kNoMorePartitions;
        FsaVynIoAdapterConfig* model = nullptr;
        const FSA_STATUS status = CT_ModelOf(ctx, &model);
        if (status != FSA_STS_SUCCESS)
            return status;
        const uint8_t* p = partition->bytes;
        const uint8_t bus = p[FSA_PARTITION_DEVICE + 4];
        const uint8_t target = p[FSA_PARTITION_DEVICE + 5];
        const uint8_t lun = p[FSA_PARTITION_DEVICE + 6];
        // Example: an offset of 1048576 bytes gives start block 2048; a byte count not a multiple
        // of 512 rounds down and then matches only a segment of that rounded size.
        const uint64_t start = faGetLe64(p + FSA_PARTITION_OFFSET) / 512;
        const uint64_t blocks = faGetLe64(p + FSA_PARTITION_LENGTH) / 512;
        const FsaVynIoPhyDevInfo* drive = nullptr;
        for (const FsaVynIoPhyDevInfo* d : model->phyDevs()) {
            const uint8_t* r = d->record.bytes;
            if (faGetLe32(r + PD_BUS) == bus && faGetLe32(r + PD_TARGET) == target && faGetLe64(r + PD_LUN) == lun) {
                drive = d;
                break;
            }
        }
        const FsaVynIoSegmentInfo* segment = nullptr;
        if (drive != nullptr) {
            for (const FsaVynIoSegmentInfo* s : drive->segments) {
                if (faGetLe64(s->record.bytes + SEG_START) == start && faGetLe64(s->record.bytes + SEG_BLOCKS) == blocks) {
                    segment = s;
                    break;
                }
            }
        }
        uint8_t* out = info->bytes;
        put(out, PI_READ_ONLY, 0);
        put(out, PI_BAD_BLOCK_COUNT, 0);
        // With no matching segment the owner fields show none and unknown, the partition itself is
        // not copied, and the no-more status is returned.
        if (segment == nullptr) {
            put(out, PI_PARTITION_TYPE, kPartitionOther);
            put(out, PI_PRIMARY_CONTAINER_TYPE, kTypeUnknown);
            put(out, PI_PRIMARY_CONTAINER, kNone);
            put(out, PI_PRIMARY_CONTAINER + 4, kNone);
            put(out, PI_MIRROR_SLAVE_SPACE, 0);
            return kNoMorePartitions;
        }
        std::memcpy(out + PI_PARTITION, p, sizeof(FSA_PARTITION));
        const uint32_t flags = faGetLe32(segment->record.bytes + SEG_FLAGS);
        // Flag 0x2 is tested first, so a segment with both 0x2 and 0x4 set counts as mirrored.
        put(out, PI_PARTITION_TYPE, (flags & 0x2) ? kPartitionMirrored : (flags & 0x4) ? kPartitionOther : kPartitionPlain);
        const FsaVynIoLogDevInfo* owner = segment->logDev;
        put(out, PI_PRIMARY_CONTAINER_TYPE,
            owner != nullptr ? CT_ConvertVynIoLogDevType(faGetLe32(owner->record.bytes + LD_RAID_TYPE)) : kTypeUnknown);
        put(out, PI_PRIMARY_CONTAINER, owner != nullptr ? faGetLe32(owner->record.bytes + LD_CONTAINER_NUM) : kNone);
        put(out, PI_PRIMARY_CONTAINER + 4, owner != nullptr ? faGetLe32(owner->record.bytes + LD_UID) : kNone);
        // The third owner word is the adapter's identity word, written only when a segment
        // matched.
        put(out, PI_PRIMARY_CONTAINER + 8, ctx->adapterIdentityWord);
        // The mirror-slave word is 1 only for the segment whose member index is 0.
        put(out, PI_MIRROR_SLAVE_SPACE, faGetLe16(segment->record.bytes + SEG_MEMBER_INDEX) == 0 ? 1 : 0);
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

FSA_STATUS FsaGetFsaPartitionInfo(void* handle, int next, const FSA_PARTITION* partition, FSA_PARTITION_INFO* info)
{
    return FsaExportedCall("FsaGetFsaPartitionInfo", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        // Without the model the partition lookup has nothing to read, so it is refused rather than
        // answered empty.
        if (!hasModel(ctx))
            return static_cast<FSA_STATUS>(FSA_STS_NOT_SUPPORTED);
        return FsaNewGetFsaPartitionInfo(handle, next, partition, info);
    });
}
