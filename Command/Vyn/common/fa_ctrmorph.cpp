// Dead partitions, partition deletion and morphing. Everything here works
// from the partition cache; the cache mutex is held while the cache is
// scanned and the found entries are acted on, and is always released before
// a sleep, a reconfiguration or a throw.
#include "Command/Vyn/common/fa_intern_ctr.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_container_intern.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "Command/Vyn/common/fa_ctrrecords.h"
#include "Command/Vyn/common/fa_dump.h"
#include "Command/Vyn/common/fa_paramchk.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_scsi.h"
#include "Command/Vyn/os/faux_char.h"
#include "Command/Vyn/os/faux_misc.h"
#include "Command/Vyn/os/faux_mutex.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Controller command codes sent through CT_SendReceiveFIB; the morph goes as 252 instead of 109
// only when option word 3 carries kOpt3Slices64.
enum : unsigned {
    CT_SET_DEAD = 72,
    CT_GEN_MORPH = 109,
    CT_DELETE_SEGMENTS = 250,
    CT_GEN_MORPH64 = 252,
};

// Cache-element fields besides those fa_intern_ctr.h names.
constexpr unsigned kMemberIndex = 60;    // u16
// A 32-bit mask of dead members: isDead tests the bit chosen by the member index modulo 32.
constexpr unsigned kDeadMask = 64;       // u32
constexpr unsigned kDeadIndex = 88;      // u16, index CT 72 takes
// The top bit of the attributes word; a partition with it set is skipped by the dead-partition
// scans and stops a forEachAt walk.
constexpr uint32_t kAttrLocked = 0x80000000u;

// The legacy container record and its size in blocks (words 1 and 2).
constexpr unsigned kRecordBytes = 1152;
// Words 1 and 2 of the record hold the low and high halves of the container's block count, joined
// by CT_GetContainerSize.
constexpr unsigned kRecordBlocksLow = 4;
constexpr unsigned kRecordBlocksHigh = 8;

// The container status CT_SetDead expects back; any other throws kNotFailed.
constexpr uint32_t kMarkedDead = 190;
// The status sendMorph expects from either morph command; any other is mapped by morphStatus and
// thrown.
constexpr uint32_t kMorphStarted = 253;
// The fallback morph error; prepareMorph also throws it for an extend that names no drives.
constexpr uint32_t kMorphAgainInitialising = 323;
// Milliseconds waited after marking partitions dead, outside the cache mutex.
constexpr unsigned kSettleMs = 5000;
constexpr uint32_t kReconfigure = 1;
constexpr uint32_t kOpt3Slices64 = 0x10;
// The mask PCK_ThrowIfContainerIs is given before a morph is allowed.
constexpr uint64_t kNotMorphable = 0x50800010ull;
// Mode words of the morph request: resize when no drives are named, extend or replace otherwise.
constexpr uint32_t kModeResize = 1;
constexpr uint32_t kModeExtend = 2;
constexpr uint32_t kModeReplace = 4;
// The largest slice number one request byte can carry.
constexpr uint32_t kMaxSliceNumber = 255;

// FSA statuses the functions below throw.
constexpr FSA_STATUS kNotFound = 11;
constexpr FSA_STATUS kPartitionNotFound = 14;
constexpr FSA_STATUS kWrongType = 22;
constexpr FSA_STATUS kTooManyMembers = 24;
constexpr FSA_STATUS kForeignSlice = 28;
constexpr FSA_STATUS kDeadLocked = 285;
constexpr FSA_STATUS kPartitionLocked = 350;
constexpr FSA_STATUS kNotFailed = 351;
constexpr FSA_STATUS kTooManyOnDrive = 581;

// The raw bytes of cache element i; callers keep i below the cache count.
const uint8_t* at(const FSA_PARTITION_CACHE* cache, uint32_t i) { return cache->elements[i].bytes; }

uint32_t kindOf(const uint8_t* e) { return faGetLe32(e + PCE_KIND); }
// Both free kinds count as free, so a foreign free slice is never taken as a used partition.
bool isFree(const uint8_t* e) { return kindOf(e) == PCE_FREE || kindOf(e) == PCE_FOREIGN_FREE; }
bool isLocked(const uint8_t* e) { return (faGetLe32(e + PART_ATTRIBUTES) & kAttrLocked) != 0; }
bool onDevice(const uint8_t* e, int device) { return faGetLe32(e + PART_LOCATION) == static_cast<uint32_t>(device); }

// Dead when the mask bit for the member index is set (index 37 tests bit 5), or when a matched
// partition has lost its container attribute.
bool isDead(const uint8_t* e)
{
    const uint32_t bit = faGetLe16(e + kMemberIndex) & 31u;
    if ((faGetLe32(e + kDeadMask) >> bit) & 1u)
        return true;
    return kindOf(e) == PCE_MATCHED && (faGetLe32(e + PART_ATTRIBUTES) & PART_ATTR_HAS_CONTAINER) == 0;
}

// Both values are in 512-byte blocks.
bool sameExtent(const uint8_t* e, uint64_t start, uint64_t length)
{
    return faGetLe64(e + PART_START_64) == start && faGetLe64(e + PART_LENGTH_64) == length;
}

// Whether a cached partition is the one a caller describes in bytes.
bool isPartition(const uint8_t* e, const FSA_PARTITION& p)
{
    // The caller's offset and length are bytes; they are converted to blocks only when both are
    // multiples of 512, so an offset of 1000 never matches, while 1048576 matches a start of block
    // 2048.
    const uint64_t offset = faGetLe64(p.bytes + FSA_PARTITION_OFFSET);
    const uint64_t length = faGetLe64(p.bytes + FSA_PARTITION_LENGTH);
    return offset % 512 == 0 && length % 512 == 0 && sameExtent(e, offset / 512, length / 512);
}

// The refreshed cache, held under its mutex for as long as this lives.
class LockedCache {
public:
    // The cache is refreshed before the mutex is taken; the mutex is then held until this object
    // is destroyed, including by unwinding from a throw.
    explicit LockedCache(FSAAPI_CONTEXT* ctx) : ctx_(ctx)
    {
        CT_UpdateCache(ctx);
        lock_.reset(new FAUX_AUTORELEASE_MUTEX(ctx->partitionCache->mutex));
    }
    const FSA_PARTITION_CACHE* operator->() const { return ctx_->partitionCache; }

private:
    FSAAPI_CONTEXT* ctx_;
    std::unique_ptr<FAUX_AUTORELEASE_MUTEX> lock_;
};

// Marks one partition dead through its first container number and the index at kDeadIndex;
// CT_SetDead throws 351 if the controller does not answer 190.
void markDead(FSAAPI_CONTEXT* ctx, const uint8_t* e)
{
    CT_SetDead(ctx, faGetLe16(e + PART_FIRST_CONTAINER), faGetLe16(e + kDeadIndex));
}

// Acts, under the cache mutex, on every cached partition of a drive with
// that extent; a locked one stops the walk with 350. Whether any was found.
template <class Act>
bool forEachAt(FSAAPI_CONTEXT* ctx, int device, uint64_t start, uint64_t length, Act act)
{
    // A locked match throws after any earlier matches have already been acted on; the mutex is
    // released as the cache goes out of scope.
    bool found = false;
    LockedCache cache(ctx);
    for (uint32_t i = 0; i < cache->count; ++i) {
        const uint8_t* e = at(cache.operator->(), i);
        if (!onDevice(e, device) || !sameExtent(e, start, length))
            continue;
        if (isLocked(e))
            throw kPartitionLocked;
        act(e);
        found = true;
    }
    return found;
}

// Maps the caller's container type to the kind word the request carries; types 8, 10, 12, 35 and
// 46 share kinds with their neighbours, and any unlisted type throws kWrongType.
uint32_t morphKind(uint32_t type)
{
    switch (type) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    case 4:
    case 8: return 4;
    case 9:
    case 10: return 9;
    case 11:
    case 12: return 13;
    case 13: return 10;
    case 15: return 12;
    case 34:
    case 35: return 15;
    case 40: return 17;
    case 45:
    case 46: return 18;
    default: throw kWrongType;
    }
}

// Types whose stripe size prepareMorph validates against the new size.
bool checksStripe(uint32_t type)
{
    switch (type) {
    case 2:
    case 4:
    case 9:
    case 11:
    case 13:
    case 34:
    case 40:
    case 45: return true;
    default: return false;
    }
}

// The types CT_MorphContainer accepts; 8, 10, 12, 35 and 46 have kinds in morphKind but are
// refused here.
bool morphable(uint32_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
    case 11:
    case 13:
    case 15:
    case 34:
    case 40:
    case 45: return true;
    default: return false;
    }
}

// Maps a controller status from a failed morph to the FSA status thrown; anything unlisted becomes
// 323.
FSA_STATUS morphStatus(uint32_t status)
{
    switch (status) {
    case 255: return 324;
    case 256: return 41;
    case 257: return 325;
    case 258: return 326;
    case 259: return 327;
    case 260: return 91;
    case 261: return 31;
    case 331: return 496;
    case 332: return 497;
    case 389: return 610;
    default: return kMorphAgainInitialising;
    }
}

// Checks the request and fills the fields both forms share; the slice bytes
// go to `slices`, which has room for MORPH_MAX_MEMBERS.
uint32_t prepareMorph(FSAAPI_CONTEXT* ctx, uint32_t type, uint32_t n, const FSA_STORAGE_DEVICE* drives,
                      uint32_t stripeBytes, uint64_t newSizeBytes, int extend, uint8_t* request, uint8_t* slices)
{
    // The chunk size is checked only when both a stripe and a new size are given.
    if (checksStripe(type) && stripeBytes != 0 && newSizeBytes != 0)
        PCK_ValidateChunkSize(ctx, stripeBytes, newSizeBytes);
    // The request has a byte per member and no more room than this.
    if (n > MORPH_MAX_MEMBERS)
        throw kTooManyMembers;
    // Channel mode is checked only for a request that names drives.
    if (n != 0)
        PCK_ValidateChannelMode(ctx, FSAAPI_CHANNEL_MODE_1, drives, n);
    for (uint32_t i = 0; i < n; ++i) {
        // Each drive is turned into its internal handle and then into the slice the request names
        // it by.
        const uint32_t handle = static_cast<uint32_t>(SCSI_GetInternalID(ctx, &drives[i]));
        const int slice = CT_GetSliceFromDriveHandle(ctx, handle, 1, nullptr);
        // A slice byte cannot name a higher slice: it would name another drive.
        if (slice < 0 || static_cast<uint32_t>(slice) > kMaxSliceNumber)
            throw static_cast<FSA_STATUS>(FSA_STS_BAD_PARAMETER);
        slices[i] = static_cast<uint8_t>(slice);
    }
    // The type is mapped only after the slices are filled, so a bad drive is reported before a bad
    // type.
    const uint32_t kind = morphKind(type);
    if (extend && n == 0)
        throw kMorphAgainInitialising;
    faPutLe32(request + MorphRequest::kKind, kind);
    faPutLe32(request + MorphRequest::kMembers, n);
    // The stripe travels in blocks: 65536 bytes become 128.
    faPutLe32(request + MorphRequest::kStripe, stripeBytes / 512);
    // No drives means a resize; drives with the extend flag add to the container, without it they
    // replace its members.
    return n == 0 ? kModeResize : (extend ? kModeExtend : kModeReplace);
}

// The legs the end of a morph adds to those the container has. A RAID-10
// and a volume of mirrors hold a leg per mirrored pair of the members the
// request names (with the extend flag: those and the container's own); a
// morph naming no members keeps the layout's legs, and every other level
// keeps them or has none.
uint32_t legsAdded(FSAAPI_CONTEXT* ctx, uint32_t number, uint32_t type, uint32_t n, uint32_t current, int extend)
{
    // Only types 13 and 15 gain legs, and only from a request naming drives.
    if ((type != 13 && type != 15) || n == 0)
        return 0;
    // With 4 drives, the extend flag and 2 current partitions, the end holds (4 + 2) / 2 = 3 legs.
    const uint32_t legsAtTheEnd = (n + (extend ? current : 0)) / 2;
    // The container's legs are the member containers of its tree, which
    // ends with the container itself.
    std::vector<uint32_t> tree(memberLimit(ctx) + 1);
    // The tree count less one, for the container itself that ends the tree.
    const uint32_t legsNow = GetContainerTree(ctx, number, tree.data(), static_cast<uint32_t>(tree.size())) - 1;
    // Only the legs beyond those already there need hidden numbers: 3 at the end with 2 now adds
    // 1.
    return legsAtTheEnd > legsNow ? legsAtTheEnd - legsNow : 0;
}

FSA_STATUS sendMorph(FSAAPI_CONTEXT* ctx, unsigned code, const uint8_t* request, unsigned length)
{
    // Any status but 253 is thrown through morphStatus, so the send result is returned only for a
    // started morph.
    uint32_t status = 0;
    const FSA_STATUS sent = CT_SendReceiveFIB(ctx, code, &status, nullptr, nullptr, request, length, nullptr, 0, 1);
    if (status != kMorphStarted)
        throw morphStatus(status);
    return sent;
}

}  // namespace

// Reads the legacy record into a zeroed buffer and throws 11 when no container stands at that
// number; a low word of 16 and a high word of 1 give ((1 << 32) + 16) * 512 bytes.
uint64_t CT_GetContainerSize(FSAAPI_CONTEXT* ctx, uint32_t container)
{
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[kRecordBytes]());
    if (!record)
        throw static_cast<FSA_STATUS>(FSA_STS_OUT_OF_MEMORY);
    uint32_t status = 0;
    if (CT_GetContainer(ctx, container, record.get(), &status) == 0)
        throw kNotFound;
    const uint64_t blocks = faGetLe32(record.get() + kRecordBlocksLow) |
                            static_cast<uint64_t>(faGetLe32(record.get() + kRecordBlocksHigh)) << 32;
    return blocks * 512;
}

// Zeroes the table entry of each dead, unlocked partition on the drive, limited to the one `only`
// describes when given, then reconfigures; locked dead partitions are skipped and reported with
// 285 afterwards.
void CT_RemoveDeadPartitions(FSAAPI_CONTEXT* ctx, int device, const FSA_PARTITION* only)
{
    bool lockedMet = false;
    {
        LockedCache cache(ctx);
        for (uint32_t i = 0; i < cache->count; ++i) {
            const uint8_t* e = at(cache.operator->(), i);
            if (!onDevice(e, device) || !isDead(e))
                continue;
            if (isLocked(e)) {
                lockedMet = true;
                continue;
            }
            // A foreign used slice throws here before the reconfiguration, leaving any entries
            // already zeroed in this walk in place.
            if (kindOf(e) == PCE_FOREIGN_USED)
                throw kForeignSlice;
            if (only != nullptr && !isPartition(e, *only))
                continue;
            CT_PartitionEntryZero(ctx, faGetLe32(e + PART_TABLE_INDEX));
        }
    }
    // Runs after the mutex is released, even when nothing was zeroed.
    CT_ReConfig(ctx, kReconfigure);
    if (lockedMet)
        throw kDeadLocked;
}

// Marks every matched, unlocked partition on the drive dead, waits for the controller, then throws
// 350 if a locked one was passed over.
void CT_SetDeadPartitions(FSAAPI_CONTEXT* ctx, int device)
{
    bool lockedMet = false;
    {
        LockedCache cache(ctx);
        for (uint32_t i = 0; i < cache->count; ++i) {
            const uint8_t* e = at(cache.operator->(), i);
            if (!onDevice(e, device) || kindOf(e) != PCE_MATCHED)
                continue;
            if (isLocked(e)) {
                lockedMet = true;
                continue;
            }
            markDead(ctx, e);
        }
    }
    // The wait follows the release of the mutex.
    faos_Sleep(kSettleMs);
    if (lockedMet)
        throw kPartitionLocked;
}

// The 32-bit start and length are widened to compare with the cache's 64-bit extents; no match
// throws 14, and a locked match throws 350 before any wait.
void CT_SetDeadPartition(FSAAPI_CONTEXT* ctx, int device, uint32_t start, uint32_t length)
{
    if (!forEachAt(ctx, device, start, length, [ctx](const uint8_t* e) { markDead(ctx, e); }))
        throw kPartitionNotFound;
    faos_Sleep(kSettleMs);
}

// Zeroes the table entry of every matching partition, then reconfigures once outside the mutex.
void CT_ClearDeadPartition(FSAAPI_CONTEXT* ctx, int device, uint64_t start, uint64_t length)
{
    if (!forEachAt(ctx, device, start, length,
                   [ctx](const uint8_t* e) { CT_PartitionEntryZero(ctx, faGetLe32(e + PART_TABLE_INDEX)); }))
        throw kPartitionNotFound;
    CT_ReConfig(ctx, kReconfigure);
}

// The byte length is bounded in 64-bit arithmetic so n * sizeof cannot wrap past CT_MAX_INPUT; the
// count goes in the status word, and any reply but CT_STS_NEW_SUCCESS throws 14.
void CT_DeletePartitions(FSAAPI_CONTEXT* ctx, uint32_t n, VYNIO_SEGMENT64_S* segments)
{
    if ((n != 0 && segments == nullptr) || static_cast<uint64_t>(n) * sizeof(VYNIO_SEGMENT64_S) > CT_MAX_INPUT)
        throw static_cast<FSA_STATUS>(FSA_STS_BAD_PARAMETER);
    uint32_t status = n;
    CT_SendReceiveFIB(ctx, CT_DELETE_SEGMENTS, &status, nullptr, nullptr, segments,
                      n * static_cast<unsigned>(sizeof(VYNIO_SEGMENT64_S)), nullptr, 0, 1);
    if (status != CT_STS_NEW_SUCCESS)
        throw kPartitionNotFound;
}

// Asks the controller to mark one member of a container dead; it must answer 190.
void CT_SetDead(FSAAPI_CONTEXT* ctx, uint32_t container, uint32_t index)
{
    uint32_t p0 = container;
    uint32_t p1 = index;
    CT_SendReceiveFIB(ctx, CT_SET_DEAD, &p0, &p1, nullptr, nullptr, 0, nullptr, 0, 1);
    if (p0 != kMarkedDead)
        throw kNotFailed;
}

// Counts the container's partitions, checks each named drive has room, checks the partition,
// member, type and hidden-number limits, then sends the morph in the form the controller takes.
FSA_STATUS CT_MorphContainer(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* container, uint32_t type, uint32_t n,
                             const FSA_STORAGE_DEVICE* drives, uint32_t stripeBytes, uint64_t newSizeBytes,
                             int extend)
{
    // The drives are read below before the request is built and checked.
    if (n > MORPH_MAX_MEMBERS)
        throw kTooManyMembers;
    if (n != 0 && drives == nullptr)
        throw static_cast<FSA_STATUS>(FSA_STS_BAD_PARAMETER);
    // Cache entries name the container by this internal number and belong to the adapter word of
    // the container.
    const uint32_t number = CT_GetInternalID(container);
    const uint32_t owner = container->adapterWord;
    uint32_t current = 0;
    {
        LockedCache cache(ctx);
        for (uint32_t i = 0; i < cache->count; ++i) {
            const uint8_t* e = at(cache.operator->(), i);
            // Counts used partitions of this owner held by the container as first container or as
            // second owner.
            if (isFree(e) || faGetLe32(e + PART_OWNER_WORD) != owner)
                continue;
            if (faGetLe16(e + PART_FIRST_CONTAINER) == number || faGetLe32(e + PART_SECOND_OWNER) == number)
                ++current;
        }
    }
    // With 2 drives, the extend flag and 3 current partitions 5 are needed; types 15 and 17 to 20
    // need one more.
    uint32_t needed = n + (extend ? current : 0);
    if (type == 15 || (type >= 17 && type <= 20))
        ++needed;

    // Only a replace checks each drive, as an extend adds to partitions the container has.
    if (!extend) {
        for (uint32_t d = 0; d < n; ++d) {
            const uint32_t handle = FsaApiGetDevtFromBLT(ctx, drives[d].busNumber, drives[d].targetId, drives[d].lun);
            bool reusable = false;
            {
                LockedCache cache(ctx);
                for (uint32_t i = 0; i < cache->count && !reusable; ++i) {
                    const uint8_t* e = at(cache.operator->(), i);
                    // Candidates are used partitions of this owner on the drive, not at block 0
                    // and not carrying a container.
                    if (faGetLe32(e + PART_LOCATION) != handle || faGetLe32(e + PART_OWNER_WORD) != owner ||
                        isFree(e) || faGetLe64(e + PART_START_64) == 0 ||
                        (faGetLe32(e + PART_ATTRIBUTES) & PART_ATTR_HAS_CONTAINER) != 0)
                        continue;
                    // A candidate counts as reusable when another container is its first
                    // container, or its second container is another while it has a first owner.
                    const bool heldElsewhere =
                        faGetLe16(e + PART_FIRST_CONTAINER) != number ||
                        (faGetLe16(e + PART_SECOND_CONTAINER) != number && faGetLe32(e + PART_FIRST_OWNER) != 0);
                    reusable = heldElsewhere;
                }
            }
            // Without such a partition, a drive already past the controller's partition limit
            // refuses the morph with 581.
            if (!reusable && CT_GetNumberOfPartitionsAlreadyOnDevice(ctx, &drives[d]) > CT_GetMaxNumberOfCtrPartitions(ctx))
                throw kTooManyOnDrive;
        }
    }
    // Three partitions beyond those needed are checked for.
    CT_CheckMaxNumberOfPartitions(ctx, needed + 3);
    PCK_ThrowIfContainerIs(ctx, number, kNotMorphable);
    if (n > faGetLe32(ctx->generalInfo.bytes + GI_MAX_LD_MEMBERS)) {
        CT_DebugText("FsaCreatePrimaryContainer: Too many partition requested");
        throw kTooManyMembers;
    }
    if (!morphable(type))
        throw kWrongType;
    // The controller moves every morph's source to a number the host does
    // not reach while the morph runs, and numbers there the legs its end
    // adds.
    CT_ThrowIfFewerHiddenNumbersFree(ctx, 1 + legsAdded(ctx, number, type, n, current, extend));
    // The 64-bit form carries the size as 64 bits of blocks; the older form carries 32.
    if (FsaOptionWord3(ctx) & kOpt3Slices64)
        return CT_GenerateMorphContainerNew64(ctx, number, type, n, drives, stripeBytes, newSizeBytes, extend);
    return CT_GenerateMorphContainer(ctx, number, type, n, drives, stripeBytes, newSizeBytes, extend);
}

FSA_STATUS CT_GenerateMorphContainer(FSAAPI_CONTEXT* ctx, uint32_t internalId, uint32_t type, uint32_t n,
                                     const FSA_STORAGE_DEVICE* drives, uint32_t stripeBytes, uint64_t newSizeBytes,
                                     int extend)
{
    MorphRequest request{};
    faPutLe32(request.bytes + MorphRequest::kContainer, internalId);
    const uint32_t mode = prepareMorph(ctx, type, n, drives, stripeBytes, newSizeBytes, extend, request.bytes,
                                       request.bytes + MorphRequest::kSlices);
    // Only the low 32 bits of the block count go into the request.
    faPutLe32(request.bytes + MorphRequest::kSize, static_cast<uint32_t>(newSizeBytes / 512));
    faPutLe32(request.bytes + MorphRequest::kMode, mode);
    return sendMorph(ctx, CT_GEN_MORPH, request.bytes, sizeof request.bytes);
}

FSA_STATUS CT_GenerateMorphContainerNew64(FSAAPI_CONTEXT* ctx, uint32_t internalId, uint32_t type, uint32_t n,
                                          const FSA_STORAGE_DEVICE* drives, uint32_t stripeBytes,
                                          uint64_t newSizeBytes, int extend)
{
    MorphRequest64 request{};
    faPutLe32(request.bytes + MorphRequest::kContainer, internalId);
    const uint32_t mode = prepareMorph(ctx, type, n, drives, stripeBytes, newSizeBytes, extend, request.bytes,
                                       request.bytes + MorphRequest64::kSlices);
    faPutLe64(request.bytes + MorphRequest64::kSize, newSizeBytes / 512);
    faPutLe32(request.bytes + MorphRequest64::kMode, mode);
    return sendMorph(ctx, CT_GEN_MORPH64, request.bytes, sizeof request.bytes);
}
