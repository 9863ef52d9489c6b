/*
 * Reads and sets the cache settings of containers. Each export checks its pointers, then does its
 * work inside FsaExportedCall, marked read-only or read-write. Setters first pass checkSettable
 * (the container is as looked up, holds a number the host can reach, and is unlocked) before the
 * controller command. Getters use the session's configuration model when the context keeps one.
 * Otherwise they fall back to the firmware's container record and the partition holding its
 * settings, or to global cache statistics. The orphan scan reads the same statistics to find
 * buffered data under numbers that hold no container, and can release it.
 */
#include "Command/Vyn/common/fa_container_cache.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_container_intern.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "Command/Vyn/common/fa_frame.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_types.h"
#include "Command/Vyn/common/fa_vynio.h"
#include "Command/Vyn/common/fa_wholerequest.h"
#include "Command/Vyn/os/faux_mutex.h"

#include <cstdlib>
#include <vector>

// The mutex is made unnamed; the buffer and count it guards are freed and zeroed only by the
// destructor.
FSA_CONTAINER_CACHE::FSA_CONTAINER_CACHE() { mutex = faos_CreateMutex(nullptr); }

FSA_CONTAINER_CACHE::~FSA_CONTAINER_CACHE()
{
    count = 0;
    std::free(buffer);
    buffer = nullptr;
    // A destructor is noexcept, so a thrown status left uncaught here would end the process
    // through std::terminate.
    try {
        faos_DestroyMutex(mutex);
    } catch (FSA_STATUS) {
        // A mutex still held cannot be destroyed; the cache goes anyway.
    }
}

namespace {

constexpr uint32_t kOpt2LogDevRecords = 0x200;
constexpr FSA_STATUS kStsNotFound = 11;
constexpr FSA_STATUS kStsLocked = 42;
constexpr FSA_STATUS kStsHidden = 401;
constexpr FSA_STATUS kStsNoMemory = 91;
constexpr unsigned kInfoBytes = 4096;
// The pair words below sit at bytes 540 and 544, inside this 1152-byte record.
constexpr unsigned kRecordBytes = 1152;
constexpr unsigned kLogDevRecordBytes = 432;
constexpr unsigned kLockedWord = 52;
// With 92-byte entries and the flags word at 100, this buffer holds entries for container numbers
// 0 to 256: 100 + 92*256 + 4 = 23656 fits, while 257 would need 23748.
constexpr unsigned kCacheModeStatsBytes = 23724;
constexpr unsigned kStatsEntryBytes = 92;
constexpr unsigned kStatsModeWord = 96;
constexpr unsigned kStatsFlagsWord = 100;
constexpr unsigned kStatsHeaderBytes = 264;
constexpr unsigned kStatsBufferedWord = 88;
constexpr unsigned kPartReadCache = 137;
constexpr unsigned kPartWriteCache = 136;
constexpr unsigned kRecPairFirst = 135 * 4;
constexpr unsigned kRecPairSecond = 136 * 4;
constexpr unsigned kRecMembers = 0;
constexpr unsigned kRecFirstMember = 20;

// Checks shared by the setters, in the order the controller's rules need:
// existence, exposure, then the lock (from the container information).
FSA_STATUS checkSettable(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* container)
{
    // The caller's container, not another that took its number since.
    CT_ThrowIfNotAsLookedUp(ctx, container, 0);
    const uint32_t number = CT_GetInternalID(container);
    // A nonzero answer means the number holds a container; zero gives 11.
    if (CT_CheckConflicts(ctx, number) == 0)
        return kStsNotFound;
    // Numbers at or above the accessible-container limit are never exposed, so 401 is returned
    // before any information is read.
    if (number >= faGetLe32(ctx->generalInfo.bytes + GI_MAX_ACCESSIBLE_CONTAINERS))
        return kStsHidden;
    std::vector<uint8_t> info(kInfoBytes, 0);
    // The information comes through the API handle; a failed read is passed back unchanged, before
    // the lock word is looked at.
    const FSA_STATUS read = FsaGetContainerInfo(ctx->apiHandle, 0, container,
                                                reinterpret_cast<FSA_CONTAINER_INFO*>(info.data()), kInfoBytes);
    if (read != FSA_STS_SUCCESS)
        return read;
    if (faGetLe32(info.data() + kLockedWord) != 0)
        return kStsLocked;
    return FSA_STS_SUCCESS;
}

// Bit 3 of option word 3 says the context keeps a configuration model.
bool hasModel(FSAAPI_CONTEXT* ctx) { return (FsaOptionWord3(ctx) & 0x8) != 0; }

// The model's logical device of a container number; false when the context
// keeps no model (the firmware's records decide then).
bool modelDevice(FSAAPI_CONTEXT* ctx, uint32_t number, FsaVynIoLogDevInfo** found)
{
    *found = nullptr;
    // False sends the caller to the firmware records. True with a null device means the model
    // knows no such number, and the callers then report zeros with success.
    if (!hasModel(ctx))
        return false;
    FsaVynIoAdapterConfig* model = nullptr;
    const FSA_STATUS status = CT_ModelOf(ctx, &model);
    // A model that cannot be had is thrown as its status rather than falling back to the firmware.
    if (status != FSA_STS_SUCCESS)
        throw status;
    *found = CT_LogDevNumbered(model, number);
    return true;
}

// The firmware's container record; when it names no container, the status
// for a container the controller still knows of (1) or does not (11).
FSA_STATUS firmwareRecord(FSAAPI_CONTEXT* ctx, uint32_t number, uint8_t* record, uint32_t* type, bool* found)
{
    *found = CT_GetContainer(ctx, number, record, type) != 0;
    if (*found)
        return FSA_STS_SUCCESS;
    // When bit 0x200 is set and records are held, a matching logical-device record gives success
    // with `found` still false. The getters then report zeros without reading any partition.
    if ((FsaOptionWord2(ctx) & kOpt2LogDevRecords) != 0 && ctx->logDevRecords != nullptr) {
        for (uint32_t i = 0; i < ctx->logDevRecordCount; ++i)
            if (faGetLe32(ctx->logDevRecords + kLogDevRecordBytes * i + LD_CONTAINER_NUM) == number)
                return FSA_STS_SUCCESS;
        return kStsNotFound;
    }
    // The phantom buffer grows by 28 bytes per allowed member; for example, 32 members gives the
    // minimum plus 896 bytes.
    const uint32_t size = FSA_CONTAINER_INFO_EXTND_MIN + 28 * faGetLe32(ctx->generalInfo.bytes + GI_MAX_LD_MEMBERS);
    uint8_t* phantom = static_cast<uint8_t*>(std::calloc(1, size));
    if (phantom == nullptr)
        return kStsNoMemory;
    int exists = 0;
    // The calloc'd buffer has no owner, so it is freed before the exception is rethrown.
    try {
        exists = CT_GetPhantomContainer2(ctx, number, reinterpret_cast<FSA_CONTAINER_INFO_EXTND*>(phantom), size);
    } catch (...) {
        std::free(phantom);
        throw;
    }
    std::free(phantom);
    return exists ? FSA_STS_SUCCESS : kStsNotFound;
}

// The partition index holding a container's settings (0: none).
uint32_t firstMember(const uint8_t* record)
{
    // Word 0 counts members; with none, word 20 is not trusted and 0 means no partition.
    return faGetLe32(record + kRecMembers) != 0 ? faGetLe32(record + kRecFirstMember) : 0;
}

FSA_STATUS getCacheParams(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* container, tag_FSA_CONTAINER_PARAMS* out,
                          int depth)
{
    // Zeroed first, so every early success return reports no cache.
    out->readCache = 0;
    out->writeCache = 0;
    const uint32_t number = CT_GetInternalID(container);
    FsaVynIoLogDevInfo* device = nullptr;
    if (modelDevice(ctx, number, &device)) {
        if (device != nullptr) {
            out->readCache = faGetLe32(device->record.bytes + LD_READ_CACHE_SETTING);
            out->writeCache = faGetLe32(device->record.bytes + LD_WRITE_CACHE_SETTING);
        }
        return FSA_STS_SUCCESS;
    }
    uint8_t record[kRecordBytes] = {};
    uint32_t type = 0;
    bool found = false;
    const FSA_STATUS status = firmwareRecord(ctx, number, record, &type, &found);
    if (!found)
        return status;
    uint32_t index = 0;
    // Types 1 to 4, 15, 17 and 18 keep their settings in their own first member's partition.
    switch (type) {
    case 1: case 2: case 3: case 4: case 15: case 17: case 18:
        index = firstMember(record);
        break;
    case 5:
    case 6: {
        // Type 5 reads its partner's number from word 135 and type 6 from word 136; a partner the
        // firmware does not return leaves index 0 and zeros.
        const uint32_t other = faGetLe32(record + (type == 5 ? kRecPairFirst : kRecPairSecond));
        uint8_t otherRecord[kRecordBytes] = {};
        uint32_t otherType = 0;
        if (CT_GetContainer(ctx, other, otherRecord, &otherType))
            index = firstMember(otherRecord);
        break;
    }
    case 7: {
        // A snapshot-related container takes its companion's settings; one
        // level only, since two such records may name each other.
        if (depth > 0)
            return FSA_STS_SUCCESS;
        tag_FSA_CONTAINER companion{};
        // The companion's key is built from the number in word 136 alone.
        CT_GetStandardID(ctx, &companion, faGetLe32(record + kRecPairSecond));
        return getCacheParams(ctx, &companion, out, depth + 1);
    }
    default:
        return FSA_STS_SUCCESS;
    }
    if (index != 0) {
        Partition partition{};
        CT_GetPartitionInMemory(ctx, index, &partition);
        // Within the partition, byte 137 holds the read setting and byte 136 the write setting.
        out->readCache = partition.bytes[kPartReadCache];
        out->writeCache = partition.bytes[kPartWriteCache];
    }
    return FSA_STS_SUCCESS;
}

}  // namespace

extern "C" FSA_STATUS FsaContainerSetCacheParams(void* handle, const tag_FSA_CONTAINER* container,
                                                 const tag_FSA_CONTAINER_PARAMS* params)
{
    // Null pointers are refused before the exported call, so no session work happens for them.
    if (container == nullptr || params == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaContainerSetCacheParams", handle, FSA_READ_WRITE_ROUTINE, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        // Never between the steps of another process's request.
        FsaAwaitStepsOfOthers(ctx);
        const FSA_STATUS checked = checkSettable(ctx, container);
        if (checked != FSA_STS_SUCCESS)
            return checked;
        const uint32_t number = CT_GetInternalID(container);
        CacheSetCommand command{};
        faPutLe32(command.bytes + 0, number);
        // Values pass only with their low bits set and are otherwise sent as 0. For example,
        // readCache 2 becomes 0 and 3 stays 3; writeCache 4 becomes 0 and 5 stays 5.
        faPutLe32(command.bytes + 4, (params->readCache & 0x1) != 0 ? params->readCache : 0);
        faPutLe32(command.bytes + 8, (params->writeCache & 0x3) != 0 ? params->writeCache : 0);
        // The command is 12 bytes: the number, the read value and the write value, each
        // little-endian.
        return CT_UpdateCacheParms(ctx, number, &command);
    });
}

extern "C" FSA_STATUS FsaContainerGetCacheParams(void* handle, const tag_FSA_CONTAINER* container,
                                                 tag_FSA_CONTAINER_PARAMS* out)
{
    if (container == nullptr || out == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaContainerGetCacheParams", handle, FSA_READ_ONLY_ROUTINE,
                           [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS { return getCacheParams(ctx, container, out, 0); });
}

extern "C" FSA_STATUS FsaContainerGetCacheMode(void* handle, const tag_FSA_CONTAINER* container, uint32_t* out)
{
    if (container == nullptr || out == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaContainerGetCacheMode", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        // `out` must hold two words: the read setting and the write-cache flags.
        out[0] = 0;
        out[1] = 0;
        const uint32_t number = CT_GetInternalID(container);
        FsaVynIoLogDevInfo* device = nullptr;
        if (modelDevice(ctx, number, &device)) {
            if (device != nullptr) {
                const uint8_t* r = device->record.bytes;
                const uint32_t flags = faGetLe32(r + LD_WRITE_CACHE_FLAGS);
                out[0] = faGetLe32(r + LD_READ_CACHE_SETTING);
                // The model's flags are mapped to the statistics' bits. For example, flags 3 with
                // write mode 1 give 0x8 | 0x4 | 0x2 = 0xE.
                out[1] = ((flags & 0x1) ? 0x8u : 0u) | ((flags & 0x2) ? 0x4u : 0u) |
                         (faGetLe32(r + LD_WRITE_CACHE_MODE) == 1 ? 0x2u : 0u);
            }
            return FSA_STS_SUCCESS;
        }
        uint8_t record[kRecordBytes] = {};
        uint32_t type = 0;
        bool found = false;
        const FSA_STATUS status = firmwareRecord(ctx, number, record, &type, &found);
        if (!found)
            return status;
        // Container n's entry must lie inside the statistics read.
        if (kStatsFlagsWord + kStatsEntryBytes * static_cast<uint64_t>(number) + 4 > kCacheModeStatsBytes)
            return FSA_STS_SUCCESS;
        uint8_t* stats = static_cast<uint8_t*>(std::calloc(1, kCacheModeStatsBytes));
        if (stats == nullptr)
            return kStsNoMemory;
        FSA_STATUS read = FSA_STS_SUCCESS;
        try {
            read = CT_GetGlobalCacheStats(ctx, 0, kCacheModeStatsBytes, reinterpret_cast<GlobalCacheStats*>(stats));
        } catch (...) {
            std::free(stats);
            throw;
        }
        // On a failed read, the zeros stay and the failure is returned.
        if (read == FSA_STS_SUCCESS) {
            out[0] = faGetLe32(stats + kStatsModeWord + kStatsEntryBytes * number);
            out[1] = faGetLe32(stats + kStatsFlagsWord + kStatsEntryBytes * number);
        }
        std::free(stats);
        return read;
    });
}

extern "C" FSA_STATUS FsaReleaseContainerCache(void* handle, const tag_FSA_CONTAINER* container, uint32_t* out)
{
    if (container == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaReleaseContainerCache", handle, FSA_READ_WRITE_ROUTINE, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        uint32_t word = 0;
        // The word is handed out even when the toss fails; it is 0 unless CT_CacheToss wrote it.
        const FSA_STATUS status = CT_CacheToss(ctx, CT_GetInternalID(container), &word);
        if (out != nullptr)
            *out = word;
        return status;
    });
}

extern "C" FSA_STATUS FsaContainerSetITPCacheSettings(void* handle, const tag_FSA_CONTAINER* container, int enable)
{
    if (container == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaContainerSetITPCacheSettings", handle, FSA_READ_WRITE_ROUTINE,
                           [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
                               // The same checks as the cache setter, but without first waiting
                               // for other processes' steps; `enable` passes unchanged.
                               const FSA_STATUS checked = checkSettable(ctx, container);
                               if (checked != FSA_STS_SUCCESS)
                                   return checked;
                               return CT_UpdateITPCacheSettings(ctx, CT_GetInternalID(container), enable);
                           });
}

extern "C" FSA_STATUS FsaContainerSetOrvexaWriteCacheSettings(void* handle, const tag_FSA_CONTAINER* container,
                                                              uint32_t mode, uint32_t value)
{
    if (container == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaContainerSetOrvexaWriteCacheSettings", handle, FSA_READ_WRITE_ROUTINE,
                           [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
                               // `mode` and `value` reach the controller unchanged once the checks
                               // pass.
                               const FSA_STATUS checked = checkSettable(ctx, container);
                               if (checked != FSA_STS_SUCCESS)
                                   return checked;
                               return CT_UpdateOrvexaWriteCacheSettings(ctx, CT_GetInternalID(container), mode,
                                                                        value);
                           });
}

FSA_STATUS FsaAreThereOphanRawBuffers(void* handle, int release)
{
    // Returns 1 when at least one orphan was found, 0 when none was, or the statistics read's
    // failure status.
    return FsaExportedCall("FsaAreThereOphanRawBuffers", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        FSA_GENERAL_INFO general{};
        // The general information's status is ignored; a failed read leaves the count 0, and the
        // scan finds nothing.
        FsaGetGeneralInformation(handle, &general);
        const uint32_t count = faGetLe32(general.bytes + GI_MAX_CONTAINER_NUMBER);
        // Room for the 264-byte header plus 92 bytes per number; for example, 64 containers need
        // 6152 bytes.
        const uint64_t length = kStatsHeaderBytes + static_cast<uint64_t>(kStatsEntryBytes) * count;
        // The length is passed on as an int, so anything above INT_MAX is refused as out of
        // memory.
        if (length > 0x7FFFFFFF)
            return kStsNoMemory;
        std::vector<uint8_t> stats(length, 0);
        const FSA_STATUS read =
            CT_GetGlobalCacheStats(ctx, 0, static_cast<int>(length), reinterpret_cast<GlobalCacheStats*>(stats.data()));
        if (read != FSA_STS_SUCCESS)
            return read;
        FSA_STATUS found = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (faGetLe32(stats.data() + kStatsBufferedWord + kStatsEntryBytes * k) == 0)
                continue;
            // Numbers that hold a container are skipped: only buffered data under an empty number
            // counts as an orphan.
            if (CT_CheckConflicts(ctx, k) != 0)
                continue;
            found = 1;
            if (release) {
                tag_FSA_CONTAINER id{};
                CT_GetStandardID(ctx, &id, k);
                // Each orphan is released through the exported call, whose status is ignored so
                // the scan goes on.
                FsaReleaseContainerCache(handle, &id, nullptr);
            }
        }
        return found;
    });
}
