// Container information from a logical device: either the firmware's record
// as CT 234 sends it (a device off line or faulted), or a node of the
// configuration model with its segments and children.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/common/fa_utils.h"
#include "Command/Vyn/common/fa_vynio.h"
#include "Command/Vyn/os/faux_ctrprep.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// All-ones stands for "no handle" or "no container" both in the records read here and in the
// reference triples written out; segments carry it in their drive or device handle word when that
// side is absent.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kTaskMorph = 3;
constexpr uint32_t kTypeMorphing = 16;
constexpr uint32_t kTypeUnknown = 22;
constexpr uint32_t kFaultStateFailed = 3;
constexpr uint32_t kUsageFailed = 3;
constexpr uint32_t kOpt2Attributes = 0x400;
constexpr uint32_t kOpt3Extension = 0x4;
constexpr uint32_t kMemberKindDrive = 3;
// The segment list answer starts with 8 header bytes whose word at offset 4 is the entry count;
// entries of kSegmentBytes each follow.
constexpr size_t kSegmentListHeader = 8;
constexpr size_t kSegmentBytes = sizeof(VYNIO_SEGMENT64_INFO_S);
constexpr size_t kContainerRecordBytes = 1152;
// Member indexes are 16-bit: no list can name more members than that.
constexpr uint32_t kMaxListedMembers = 0x10000;

// Byte-offset accessors over raw records and info buffers, done through faGetLe32 and faPutLe32.
uint32_t at(const uint8_t* record, size_t offset) { return faGetLe32(record + offset); }
void put(uint8_t* info, size_t offset, uint32_t value) { faPutLe32(info + offset, value); }
// Collapses a mask test to 0 or 1, e.g. bit(0x6, 0x4) is 1 and bit(0x6, 0x1) is 0.
uint32_t bit(uint32_t word, uint32_t mask) { return (word & mask) != 0 ? 1 : 0; }

// A container reference is three consecutive words: container number, handle or UID, then the
// adapter word (0 when the reference is empty).
void putTriple(uint8_t* info, size_t offset, uint32_t number, uint32_t second, uint32_t adapterWord)
{
    put(info, offset, number);
    put(info, offset + 4, second);
    put(info, offset + 8, adapterWord);
}

uint32_t numberOf(FSAAPI_CONTEXT* ctx, uint32_t handle)
{
    // The signed answer is cast to unsigned, so -1 comes out as 0xFFFFFFFF, the same value as
    // kNone.
    return static_cast<uint32_t>(CT_FindCtrNumFromHandle(ctx, handle));
}

// Table of the firmware's container types by raidType.
uint32_t firmwareTypeOf(uint32_t raidType)
{
    // Indexed by raidType; raidType 0 and any raidType of 21 or more give kTypeUnknown (22), e.g.
    // raidType 4 gives 4 and raidType 20 gives 55.
    static const uint32_t kTypes[] = {22, 3, 1, 2, 4, 5, 6, 16, 21, 9, 13, 14, 15, 11, 26, 34, 35, 40, 45, 50, 55};
    return raidType < sizeof kTypes / sizeof kTypes[0] ? kTypes[raidType] : kTypeUnknown;
}

// The parts both conversions fill alike.
void fillCommon(FSAAPI_CONTEXT* ctx, const uint8_t* r, uint8_t* info)
{
    // Everything here is written before the caller's type-specific part, which may then overwrite
    // words such as the layout or attributes.
    const uint32_t adapterWord = ctx->adapterIdentityWord;
    const uint32_t number = at(r, LD_CONTAINER_NUM);
    const uint32_t flags1 = at(r, LD_FLAGS1);
    put(info, CI_NUMBER, number);
    put(info, CI_HANDLE, at(r, LD_HANDLE));
    put(info, CI_ADAPTER_WORD, adapterWord);
    // A full name keeps all 16 characters and no terminator.
    const uint8_t* name = r + LD_NAME;
    // The name copy stops at the first zero byte or at CI_NAME_BYTES, whichever comes first; the
    // memset before the copy pads shorter names with zeros.
    size_t n = 0;
    while (n < CI_NAME_BYTES && name[n] != 0)
        ++n;
    std::memset(info + CI_NAME, 0, CI_NAME_BYTES);
    std::memcpy(info + CI_NAME, name, n);

    put(info, CI_MIRROR_STATE, 0);
    // A fault state of kFaultStateFailed forces usage kUsageFailed without asking
    // faos_CtrGetUsage; otherwise the usage is looked up by container number.
    put(info, CI_USAGE,
        at(r, LD_FAULT_STATE) == kFaultStateFailed ? kUsageFailed
                                                   : static_cast<uint32_t>(faos_CtrGetUsage(ctx, static_cast<int>(number))));
    put(info, CI_FLAG_A, bit(flags1, 0x4));
    put(info, CI_FLAG_B, bit(flags1, 0x1));
    put(info, CI_FLAG_C, bit(flags1, 0x2));
    put(info, CI_WORD_56, 0);
    put(info, CI_WORD_60, kNone);
    // Size in bytes is the 64-bit block count times 512, e.g. 2097152 blocks give 1073741824
    // bytes.
    faPutLe64(info + CI_SIZE, faGetLe64(r + LD_NUM_BLOCKS) * 512);
    put(info, CI_TASK_PRIORITY, at(r, LD_TASK_PRIORITY));
    put(info, CI_CREATOR, adapterWord);

    // The packed date word is split by bit ranges: bits 0-3 to c[0], 4-8 to c[1], 10-15 to c[4],
    // 16-21 to c[5], 22-27 to c[6]; e.g. 0x123 gives c[0]=3 and c[1]=18. The year word plus 1900
    // goes to c+2, and the time word's low byte to c[7].
    const uint32_t date = at(r, LD_CREATION_DATE);
    uint8_t* c = info + CI_CREATION;
    c[0] = static_cast<uint8_t>(date & 0xF);
    c[1] = static_cast<uint8_t>(date >> 4 & 0x1F);
    faPutLe16(c + 2, static_cast<uint16_t>(at(r, LD_CREATION_YEAR) + 1900));
    c[4] = static_cast<uint8_t>(date >> 10 & 0x3F);
    c[5] = static_cast<uint8_t>(date >> 16 & 0x3F);
    c[6] = static_cast<uint8_t>(date >> 22 & 0x3F);
    c[7] = static_cast<uint8_t>(at(r, LD_CREATION_TIME));

    // The stripe size is kept in blocks and shown in bytes.
    put(info, CI_STRIPE, at(r, LD_STRIPE_SIZE) * 512);
    put(info, CI_MIRROR_FLAG, 0);
    putTriple(info, CI_MIRROR_PARTNER, kNone, 0, 0);
    put(info, CI_TASK_PRESENT, at(r, LD_TASK_TYPE) != 0 ? 1 : 0);
    // The snapshot original is stored twice: as a container number looked up from its handle, then
    // as the raw handle in the next word.
    const uint32_t original = at(r, LD_SS_ORIGINAL);
    put(info, CI_SNAPSHOT_ORIGINAL, numberOf(ctx, original));
    put(info, CI_SNAPSHOT_ORIGINAL + 4, original);
    put(info, CI_FAULTED, at(r, LD_FAULT_STATE) != 0 ? 1 : 0);
    // Clears the 20 bytes after the faulted word.
    std::memset(info + CI_FAULTED + 4, 0, 20);
    put(info, CI_MEMBER_COUNT, at(r, LD_NUM_CHILDREN));
    // Zeroes the word before the file name and its first byte, leaving an empty name.
    put(info, CI_FILE_NAME - 4, 0);
    info[CI_FILE_NAME] = 0;
    put(info, CI_PERFORMANCE, bit(at(r, LD_PERFORMANCE_FLAGS), 0x4));
    put(info, CI_WRITE_CACHE, bit(flags1, 0x4));
    put(info, CI_BAD_UNITS, at(r, LD_BAD_UNIT_COUNT));
    put(info, CI_FORCE_ONLINE, at(r, LD_FORCE_ONLINE_FLAGS));
    // With extension bit 0x4 of option word 3, five words are copied from the record; without it
    // only the fifth output word is zeroed and the first four keep what the buffer held.
    if (FsaOptionWord3(ctx) & kOpt3Extension) {
        for (size_t w = 0; w < 5; ++w)
            put(info, CI_EXTENSION + 4 * w, at(r, LD_EXTENSION + 4 * w));
    } else {
        put(info, CI_EXTENSION + 16, 0);
    }
    put(info, CI_FLAGS4 + 0, bit(flags1, 0x2000));
    put(info, CI_FLAGS4 + 4, bit(flags1, 0x4000));
    put(info, CI_FLAGS4 + 8, bit(flags1, 0x8000));
    put(info, CI_FLAGS4 + 12, bit(flags1, 0x10000));
    // The first matching bit in the order 0x20000, 0x80000, 0x40000, 0x100000 decides, so flags
    // holding both 0x40000 and 0x80000 give 2; with none set the word is not written.
    if (flags1 & 0x20000)
        put(info, CI_STATE_KIND, 1);
    else if (flags1 & 0x80000)
        put(info, CI_STATE_KIND, 2);
    else if (flags1 & 0x40000)
        put(info, CI_STATE_KIND, 3);
    else if (flags1 & 0x100000)
        put(info, CI_STATE_KIND, 4);
}

// The attribute bits; `fromFirmware` selects the firmware record's variants.
uint32_t attributesOf(FSAAPI_CONTEXT* ctx, const uint8_t* r, bool fromFirmware)
{
    const uint32_t flags1 = at(r, LD_FLAGS1);
    const uint32_t raidType = at(r, LD_RAID_TYPE);
    uint32_t a = 0;
    // The 0x100 attribute comes from flag 0x400 in a firmware record but from raidType 13 or 14 in
    // a model record.
    if (fromFirmware ? (flags1 & 0x400) != 0 : raidType == 13 || raidType == 14)
        a |= 0x100;
    // Task attributes count only while the task state word is nonzero; task types 8, 9 and 7 map
    // to 0x4, 0x1 and 0x8, others add nothing.
    if (at(r, LD_TASK_STATE) != 0) {
        switch (at(r, LD_TASK_TYPE)) {
        case 8: a |= 0x4; break;
        case 9: a |= 0x1; break;
        case 7: a |= 0x8; break;
        default: break;
        }
    }
    if (flags1 & 0x200)
        a |= 0x2;
    const uint32_t ss = at(r, LD_SS_FLAGS);
    if (ss & 0x1)
        a |= 0x10;
    if (ss & 0x2)
        a |= 0x20;
    if (flags1 & 0x100)
        a |= 0x40;
    if (flags1 & 0x80)
        a |= 0x80;
    // Attributes 0x200 to 0x800 exist only when option word 2 has kOpt2Attributes; e.g. a firmware
    // record with flags 0x204 and no other set words gives 0x2 | 0x200 | 0x800 = 0xA02.
    if (FsaOptionWord2(ctx) & kOpt2Attributes) {
        a |= 0x200;
        if (flags1 & 0x800)
            a |= 0x400;
        if ((flags1 & 0x1000) || (fromFirmware && (flags1 & 0x4)))
            a |= 0x800;
    }
    if (at(r, LD_PERFORMANCE_FLAGS) & 0x1)
        a |= 0x1000;
    return a;
}

// Member slots start at CI_MEMBERS, one FSA_PARTITION each; callers check the index against the
// capacity before using the pointer.
uint8_t* element(uint8_t* info, uint32_t index) { return info + CI_MEMBERS + index * sizeof(FSA_PARTITION); }

// Start and length are stored as byte values, e.g. start block 2048 becomes offset 1048576.
void putExtent(uint8_t* e, uint64_t startBlock, uint64_t blocks)
{
    faPutLe64(e + FSA_PARTITION_OFFSET, startBlock * 512);
    faPutLe64(e + FSA_PARTITION_LENGTH, blocks * 512);
}

// The legacy record's extended type decides whether a firmware volume lays
// its data out over drives.
bool volumeOverContainers(FSAAPI_CONTEXT* ctx, uint32_t number)
{
    // Zero-filled record buffer; running out of memory is thrown as an FSA_STATUS rather than
    // returned.
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[kContainerRecordBytes]());
    if (!record)
        throw static_cast<FSA_STATUS>(FSA_STS_OUT_OF_MEMORY);
    uint32_t status = 0;
    // A container that cannot be read counts as not laid over containers, so the caller's layout
    // stays 1.
    if (CT_GetContainer(ctx, number, record.get(), &status) == 0)
        return false;
    const uint32_t extended = GetExtendedType(ctx, number, status, record.get());
    // Any extended type other than 3 or kTypeUnknown means the volume is laid over containers, and
    // the caller then sets layout 0.
    return extended != 3 && extended != kTypeUnknown;
}

// Members from the firmware's segment list (CT 249). A list that could not be
// read leaves the elements as they were.
void firmwareMembers(FSAAPI_CONTEXT* ctx, const uint8_t* r, uint8_t* info, uint32_t capacity)
{
    const uint32_t children = std::min(at(r, LD_NUM_CHILDREN), kMaxListedMembers);
    // Room for every child's segment plus 40 bytes, which covers the 8-byte header.
    const size_t bytes = children * kSegmentBytes + 40;
    std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[bytes]());
    if (!list)
        throw static_cast<FSA_STATUS>(FSA_STS_OUT_OF_MEMORY);
    uint32_t p0 = at(r, LD_HANDLE);
    uint32_t p1 = 0;
    // p2 is preset to the success code and read back after the call as the controller's status;
    // only both statuses succeeding lets the list be used.
    uint32_t p2 = CT_STS_NEW_SUCCESS;
    const FSA_STATUS sent = CT_SendReceiveFIB(ctx, CT_GET_LOGDEV_SEGMENT64_LIST, &p0, &p1, &p2, nullptr, 0, list.get(),
                                              static_cast<unsigned>(bytes), 1);
    FsaDebugPrintf("CT_GET_LOGDEV_SEGMENT64_LIST  fsaStatus:%d  status:%d", static_cast<int>(sent),
                   static_cast<int>(p2));
    if (sent != FSA_STS_SUCCESS || p2 != CT_STS_NEW_SUCCESS)
        return;
    // Never more entries than the list buffer holds, whatever the count says.
    const uint32_t count =
        std::min<uint32_t>(faGetLe32(list.get() + 4), static_cast<uint32_t>((bytes - kSegmentListHeader) / kSegmentBytes));
    FsaDebugPrintf("number of segments:%d", static_cast<int>(count));
    // Unfilled slots are marked all-ones only after a successful read and only up to the smaller
    // of children and capacity; any slot no segment names keeps that mark.
    std::memset(info + CI_MEMBERS, 0xFF, std::min(children, capacity) * sizeof(FSA_PARTITION));
    const uint32_t adapterWord = ctx->adapterIdentityWord;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = list.get() + kSegmentListHeader + i * kSegmentBytes;
        const uint32_t phy = faGetLe32(s + SEG_PHY_HANDLE);
        const uint32_t log = faGetLe32(s + SEG_LOG_HANDLE);
        FsaDebugPrintf("index:%d  hPhyDev:%x   hLogDev:%x", static_cast<int>(i), phy, log);
        FsaDebugPrintf("startBlock:%llu  numBlocks:%llu",
                       static_cast<unsigned long long>(faGetLe64(s + SEG_START)),
                       static_cast<unsigned long long>(faGetLe64(s + SEG_BLOCKS)));
        const uint32_t index = faGetLe16(s + SEG_MEMBER_INDEX);
        // A segment whose member index lies beyond the caller's buffer is dropped silently.
        if (index >= capacity)
            continue;
        uint8_t* e = element(info, index);
        // A drive member takes the drive kind and three bytes of its handle: bits 24-31, 0-7 and
        // 16-23, e.g. 0x01020003 gives e[4]=1, e[5]=3, e[6]=2. Otherwise the member is a
        // container, named by number and device handle.
        if (phy != kNone) {
            faPutLe32(e, kMemberKindDrive);
            e[4] = static_cast<uint8_t>(phy >> 24);
            e[5] = static_cast<uint8_t>(phy);
            e[6] = static_cast<uint8_t>(phy >> 16);
        } else {
            faPutLe32(e, numberOf(ctx, log));
            faPutLe32(e + 4, log);
        }
        faPutLe32(e + 8, adapterWord);
        putExtent(e, faGetLe64(s + SEG_START), faGetLe64(s + SEG_BLOCKS));
    }
}

FsaVynIoLogDevInfo* findByHandle(const FsaVynIoAdapterConfig* model, uint32_t handle)
{
    // Linear search over every logical device of the model; a null model or a kNone handle finds
    // nothing.
    if (model == nullptr || handle == kNone)
        return nullptr;
    for (FsaVynIoLogDevInfo* l : model->allLogDevs())
        if (l->handle() == handle)
            return l;
    return nullptr;
}

uint32_t modelNumberOf(const FsaVynIoAdapterConfig* model, uint32_t handle)
{
    const FsaVynIoLogDevInfo* l = findByHandle(model, handle);
    // The model's own container number, not the one CT_FindCtrNumFromHandle would answer; kNone
    // when the handle is not in the model.
    return l != nullptr ? at(l->record.bytes, LD_CONTAINER_NUM) : kNone;
}

// The API member kind of a drive by its attachment kind.
uint32_t memberKindOf(uint8_t attachment)
{
    // Attachment kinds 1 to 4 map to 0, 2, 3 and 4; any other kind, including 0, is shown as 1.
    switch (attachment) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

// The base type of a volume over second-level devices, by their raidType.
uint32_t volumeBaseType(uint32_t memberRaidType)
{
    // Only the raidTypes 1, 2, 5, 7 and 9 of the child give a specific base type; any other gives
    // 15.
    switch (memberRaidType) {
    case 1: return 20;
    case 2: return 17;
    case 5: return 44;
    case 7: return 19;
    case 9: return 39;
    default: return 15;
    }
}

}  // namespace

uint32_t CT_ConvertVynIoLogDevType(uint32_t raidType)
{
    // Maps raidType to the API type for model records; it differs from firmwareTypeOf, e.g.
    // raidType 2 gives 2 here but 1 there, and raidType 0 gives 3 here but kTypeUnknown there.
    switch (raidType) {
    case 0:
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    case 4: return 13;
    case 5: return 40;
    case 7: return 4;
    case 8: return 26;
    case 9: return 34;
    case 10: return 35;
    case 11:
    case 13: return 45;
    case 12:
    case 14: return 50;
    case 15: return 55;
    default: return kTypeUnknown;
    }
}

EnumRaidLevel CT_LevelOfVynIoType(uint32_t raidType)
{
    // The level is chosen from the converted API type, e.g. raidType 7 converts to 4 and so gives
    // RAID_LEVEL_5; raidTypes 0 and 1 convert to 3 and have no level.
    switch (CT_ConvertVynIoLogDevType(raidType)) {
    case 1: return RAID_LEVEL_1;
    case 2: return RAID_LEVEL_0;
    case 4: return RAID_LEVEL_5;
    case 13: return RAID_LEVEL_10;
    case 26: return RAID_LEVEL_50;
    case 34:
    case 35: return RAID_LEVEL_5EE;
    case 40: return RAID_LEVEL_1E;
    default: return RAID_LEVEL_NONE;
    }
}

void CT_ConvertCtrInfo(FSAAPI_CONTEXT* ctx, VYNIO_LOGDEV_INFO_S* record, FSA_CONTAINER_INFO_EXTND* out, uint32_t size)
{
    FsaApiEntryExit scope("CT_ConvertCtrInfo");
    const uint8_t* r = record->bytes;
    uint8_t* info = out->bytes;
    const uint32_t number = at(r, LD_CONTAINER_NUM);
    FsaDebugPrintf("Converting container hLogDev:%x  containerNum:%d", at(r, LD_HANDLE), static_cast<int>(number));
    const uint32_t adapterWord = ctx->adapterIdentityWord;
    // The firmware-record path, used for a device off line or faulted; the member list comes from
    // a separate segment-list request.
    fillCommon(ctx, r, info);

    const uint32_t raidType = at(r, LD_RAID_TYPE);
    const uint32_t type = firmwareTypeOf(raidType);
    // While morphing, the shown type is kTypeMorphing and the base keeps the converted raidType
    // type.
    const bool morphing = at(r, LD_TASK_TYPE) == kTaskMorph;
    put(info, CI_TYPE, morphing ? kTypeMorphing : type);
    put(info, CI_BASE_TYPE, type);

    // Layout starts at 1; the listed raidTypes force 0, and raidType 1 costs an extra container
    // read to decide.
    uint32_t layout = 1;
    switch (raidType) {
    case 5: case 6: case 10: case 11: case 12: case 14: case 16: case 19:
        layout = 0;
        break;
    case 1:
        if (volumeOverContainers(ctx, number))
            layout = 0;
        break;
    default:
        break;
    }
    put(info, CI_LAYOUT, layout);

    // Morph references carry the adapter word only while morphing; otherwise their third word is
    // 0.
    const uint32_t related = morphing ? adapterWord : 0;
    put(info, CI_TASK_RELATION, morphing ? 1 : 0);
    // A morphing container's related reference points at itself: its own number and UID.
    if (morphing)
        putTriple(info, CI_RELATED, number, at(r, LD_UID), adapterWord);
    else
        putTriple(info, CI_RELATED, kNone, 0, 0);
    const uint32_t source = at(r, LD_MORPH_SOURCE);
    const uint32_t destination = at(r, LD_MORPH_DESTINATION);
    // Source and destination numbers are looked up even when not morphing, so unused handles still
    // pass through CT_FindCtrNumFromHandle.
    putTriple(info, CI_MORPH_SOURCE, numberOf(ctx, source), source, related);
    putTriple(info, CI_MORPH_DESTINATION, numberOf(ctx, destination), destination, related);
    putTriple(info, CI_FURTHER_1, kNone, 0, related);
    putTriple(info, CI_FURTHER_2, kNone, 0, related);
    putTriple(info, CI_FURTHER_3, kNone, 0, related);
    putTriple(info, CI_SNAPSHOT_RELATION, kNone, 0, related);
    std::memset(info + CI_CREATION_BLOCK, 0, 16);
    // Decided from the type just written, so a morphing container (type 16) never gets the
    // snapshot adapter word.
    const uint32_t shown = at(info, CI_TYPE);
    put(info, CI_SNAPSHOT_ADAPTER, shown == 5 || shown == 6 ? adapterWord : 0);
    // ORed into the existing word, so attribute bits already in the caller's buffer survive.
    put(info, CI_ATTRIBUTES, at(info, CI_ATTRIBUTES) | attributesOf(ctx, r, true));

    // Without children the member slots are left exactly as the caller passed them.
    if (at(r, LD_NUM_CHILDREN) == 0)
        return;
    firmwareMembers(ctx, r, info, FsaMemberCapacity(size, CI_MEMBERS));
}

void CT_ConvertOnlineCtrInfo(FSAAPI_CONTEXT* ctx, FsaVynIoLogDevInfo* node, FSA_CONTAINER_INFO_EXTND* out,
                             uint32_t size)
{
    FsaApiEntryExit scope("CT_ConvertCtrInfo");
    // Not const: a morph partner's task fields are written into this node's own record, so the
    // change stays in the model after the call.
    uint8_t* r = node->record.bytes;
    uint8_t* info = out->bytes;
    const FsaVynIoAdapterConfig* model = ctx->vynIoConfig;
    const uint32_t adapterWord = ctx->adapterIdentityWord;
    const uint32_t handle = node->handle();
    FsaDebugPrintf("Converting container hLogDev:%x  containerNum:%d", handle,
                   static_cast<int>(at(r, LD_CONTAINER_NUM)));
    fillCommon(ctx, r, info);

    const uint32_t raidType = at(r, LD_RAID_TYPE);
    // raidType 14 is shown as type 2 with base 50; every other raidType uses the converted type
    // for both.
    uint32_t type = raidType == 14 ? 2 : CT_ConvertVynIoLogDevType(raidType);
    uint32_t base = raidType == 14 ? 50 : type;
    // Layout starts at 0 and turns 1 as soon as any segment names a drive.
    put(info, CI_LAYOUT, 0);
    std::memset(info + CI_CREATION_BLOCK, 0, 12);
    put(info, CI_CREATION_BLOCK + 12, at(r, LD_FLAGS1));
    put(info, CI_SNAPSHOT_ADAPTER, at(r, LD_SS_FLAGS) != 0 || at(r, LD_SS_ORIGINAL) != 0 ? adapterWord : 0);
    // Unlike the firmware path, this overwrites the attribute word rather than ORing into it.
    put(info, CI_ATTRIBUTES, attributesOf(ctx, r, false));

    // A top-level device that another device is being morphed from or into
    // carries that device's task.
    const FsaVynIoLogDevInfo* partner = nullptr;
    // Only a top-level device looks for a partner: the first other device with a morph task whose
    // source or destination is this handle.
    if (node->parent() == kNone && model != nullptr) {
        for (const FsaVynIoLogDevInfo* other : model->allLogDevs()) {
            const uint8_t* o = other->record.bytes;
            if (other == node || at(o, LD_TASK_TYPE) != kTaskMorph)
                continue;
            if (at(o, LD_MORPH_SOURCE) != handle && at(o, LD_MORPH_DESTINATION) != handle)
                continue;
            faPutLe32(r + LD_TASK_TYPE, at(o, LD_TASK_TYPE));
            faPutLe32(r + LD_MORPH_SOURCE, at(o, LD_MORPH_SOURCE));
            faPutLe32(r + LD_MORPH_DESTINATION, at(o, LD_MORPH_DESTINATION));
            partner = other;
            break;
        }
    }
    uint32_t relation = 0;
    // Relation is 2 when this device is the morph source, 3 when it is the destination, 1 for a
    // top-level device named by neither, else 0; e.g. a top-level device that is its partner's
    // destination gets 3 and a related reference to that partner.
    if (at(r, LD_TASK_TYPE) == kTaskMorph) {
        const uint32_t source = at(r, LD_MORPH_SOURCE);
        const uint32_t destination = at(r, LD_MORPH_DESTINATION);
        if (source == handle)
            relation = 2;
        else if (destination == handle)
            relation = 3;
        else
            relation = node->parent() == kNone ? 1 : 0;
        // The pre-morph type becomes the base, which also replaces the 50 chosen for raidType 14.
        base = type;
        type = kTypeMorphing;
        if (relation != 1) {
            // Without a partner the parent is named; for a top-level device that makes the handle
            // kNone and the number kNone.
            const uint32_t other = partner != nullptr ? partner->handle() : node->parent();
            putTriple(info, CI_RELATED, modelNumberOf(model, other), other, adapterWord);
        } else {
            putTriple(info, CI_RELATED, at(r, LD_CONTAINER_NUM), handle, adapterWord);
        }
        putTriple(info, CI_MORPH_SOURCE, modelNumberOf(model, source), source, adapterWord);
        putTriple(info, CI_MORPH_DESTINATION, modelNumberOf(model, destination), destination, adapterWord);
    } else {
        putTriple(info, CI_RELATED, kNone, 0, 0);
        putTriple(info, CI_MORPH_SOURCE, kNone, 0, 0);
        putTriple(info, CI_MORPH_DESTINATION, kNone, 0, 0);
    }
    put(info, CI_TASK_RELATION, relation);
    putTriple(info, CI_FURTHER_1, kNone, 0, 0);
    putTriple(info, CI_FURTHER_2, kNone, 0, 0);
    putTriple(info, CI_FURTHER_3, kNone, 0, 0);
    // The snapshot relation keeps its adapter word only when a morph relation was found.
    putTriple(info, CI_SNAPSHOT_RELATION, kNone, 0, relation != 0 ? adapterWord : 0);

    const uint32_t children = at(r, LD_NUM_CHILDREN);
    const uint32_t capacity = FsaMemberCapacity(size, CI_MEMBERS);
    if (children > 0) {
        // Slots are marked all-ones up to the smaller of children and capacity before segments
        // fill them; slots at or past the child count but within capacity are not marked.
        std::memset(info + CI_MEMBERS, 0xFF, std::min(children, capacity) * sizeof(FSA_PARTITION));
        for (const FsaVynIoSegmentInfo* segment : node->segments) {
            const uint8_t* s = segment->record.bytes;
            const uint32_t phy = faGetLe32(s + SEG_PHY_HANDLE);
            const uint32_t log = faGetLe32(s + SEG_LOG_HANDLE);
            const uint32_t index = faGetLe16(s + SEG_MEMBER_INDEX);
            uint8_t* e = index < capacity ? element(info, index) : nullptr;
            // A segment with neither drive nor device handle only gets its extent; its kind and
            // identity words keep the all-ones mark.
            if (phy == kNone && log == kNone) {
                if (e != nullptr)
                    putExtent(e, faGetLe64(s + SEG_START), faGetLe64(s + SEG_BLOCKS));
            } else if (phy == kNone) {
                const FsaVynIoLogDevInfo* child = findByHandle(model, log);
                // A child absent from the model skips the whole segment, including the base
                // refinement below.
                if (child == nullptr)
                    continue;
                if (e != nullptr) {
                    faPutLe32(e, at(child->record.bytes, LD_CONTAINER_NUM));
                    faPutLe32(e + 4, at(child->record.bytes, LD_UID));
                    faPutLe32(e + 8, adapterWord);
                }
                // Only base 3 is refined, and by the first child found; no result of
                // volumeBaseType is 3, so later children leave it alone.
                if (base == 3)
                    base = volumeBaseType(at(child->record.bytes, LD_RAID_TYPE));
            } else {
                // Set even when the slot is past the buffer, so the layout reflects every drive
                // segment.
                put(info, CI_LAYOUT, 1);
                if (e == nullptr)
                    continue;
                // With the drive's model record the kind and address come from it; without one,
                // bus, target and LUN are decoded from the handle and the kind word keeps what the
                // slot held.
                if (const FsaVynIoPhyDevInfo* drive = segment->phyDev) {
                    const uint8_t* d = drive->record.bytes;
                    faPutLe32(e, memberKindOf(d[PD_ATTACHMENT_KIND]));
                    e[4] = d[PD_BUS];
                    e[5] = d[PD_TARGET];
                    e[6] = d[PD_LUN];
                } else {
                    e[4] = static_cast<uint8_t>(FsaApiGetBusFromDeviceHandle(ctx, phy));
                    e[5] = static_cast<uint8_t>(FsaApiGetTargetFromDeviceHandle(ctx, phy));
                    e[6] = static_cast<uint8_t>(FsaApiGetLunFromDeviceHandle(ctx, phy));
                }
                faPutLe32(e + 8, adapterWord);
                putExtent(e, faGetLe64(s + SEG_START), faGetLe64(s + SEG_BLOCKS));
            }
        }
    }
    // Type and base are written last because the segment walk may have changed the base.
    put(info, CI_TYPE, type);
    put(info, CI_BASE_TYPE, base);
}
