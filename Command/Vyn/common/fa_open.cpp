/*
 * Opens and sets up an adapter handle. The wide open entry parses the adapter name, turns away
 * remote hosts, creates a context and opens a channel to the adapter. It then runs a numbered
 * bring-up that exchanges revisions, reads adapter and supplement information, derives capability
 * masks and limits, and fills the context's general-information bytes. The narrow entries widen
 * their strings and wrap the password callback before handing off to the wide entry. A failed open
 * is torn down by unwindOpen or FsaCloseAdapter; the other exports run through FsaExportedCall, or
 * first resolve an index or serial to a handle.
 */
#include "Command/Vyn/common/fa_open.h"
#include "Command/Vyn/common/fa_wholerequest.h"

#include "Command/Vyn/common/fa_async.h"
#include "Command/Vyn/common/fa_blinker.h"
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_ctrops.h"
#include "Command/Vyn/common/fa_ctrwide.h"
#include "Command/Vyn/common/fa_enum.h"
#include "Command/Vyn/common/fa_fib.h"
#include "Command/Vyn/common/fa_frame.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_lowlevel.h"
#include "Command/Vyn/common/fa_parse.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_scsi.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/common/fa_utils.h"
#include "Command/Vyn/common/fa_vynio.h"
#include "Command/Vyn/common/fa_wchar.h"
#include "Command/Vyn/os/faux_aif.h"
#include "Command/Vyn/os/faux_ctrprep.h"
#include "Command/Vyn/os/faux_hwcomm.h"
#include "Command/Vyn/os/faux_misc.h"
#include "Command/Vyn/os/faux_mutex.h"
#include "Command/Vyn/os/faux_oem_ulb.h"
#include "Command/Vyn/os/faux_opensup.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// FIB commands of the bring-up.
constexpr uint16_t kFibCheckRevision = 701;
constexpr uint16_t kFibAdapterInfo = 703;
constexpr uint16_t kFibSupplementInfo = 706;
constexpr uint16_t kFibSupplementInfoExt = 707;
constexpr uint16_t kFibConnectorMap = 708;
constexpr uint16_t kFibEnvironment = 803;
constexpr uint16_t kFibMfgSerial = 906;

// Every reply payload starts kFibHeader bytes into its buffer. kLargePayload works out to 2048 -
// 32 = 2016 bytes, the most one connector-map reply can carry.
constexpr unsigned kFibHeader = 32;
constexpr unsigned kFibBytes = 512;
constexpr unsigned kLargeFibBytes = 2048;
constexpr unsigned kLargePayload = kLargeFibBytes - kFibHeader;

// Adapter information reply.
constexpr size_t kAiBootRevision = 36;
// Byte offsets in the adapter-information reply of three 8-byte revisions, each laid out as
// readRevision expects.
constexpr size_t kAiBiosRevision = 44;
constexpr size_t kAiHardwareRevision = 52;
constexpr size_t kAiWord19 = 76;
// 22 words of 4 bytes are 88 bytes, the same span that kAiZeroed clears before the request.
constexpr size_t kAiWords = 22;
// These reply bytes are cleared before sending, so any field the adapter does not fill reads as
// zero.
constexpr unsigned kAiZeroed = 88;
// Supplement information reply.
constexpr unsigned kSupZeroed = 480;
// The word at byte 32 of the supplement reply is the version that keepSupplement compares against.
// The word at byte 36 holds the supported-option bits tested for the extended supplement.
constexpr size_t kSupVersion = 32;
constexpr size_t kSupOptions2 = 36;

// Adapter option word bits.
constexpr uint32_t kOpt1Supplement = 0x10000;
// Bits of option word 1, which comes from word 20 of the adapter information.
constexpr uint32_t kOpt1Lba64 = 0x40000;
constexpr uint32_t kOpt1Environment = 0x80000;
constexpr uint32_t kOpt1Alarm = 0x800;
constexpr uint32_t kOpt1Channel1A = 0x2000;
constexpr uint32_t kOpt1Channel1B = 0x4000;
// Supported-option bits.
constexpr uint32_t kOpt2Raid6 = 0x10;
constexpr uint32_t kOpt2SupplementExt = 0x80;
constexpr uint32_t kOpt2ConnectorMap = 0x100;
constexpr uint32_t kOpt2MfgSerial = 0x2000000;

// An all-ones word marks a parameter as not set. Params::word and RaidOptions::word also return it
// for any word past their buffers.
constexpr uint32_t kUnset = 0xFFFFFFFFu;
// containerLimits fails the open with ADAPTER_MISMATCH when the largest member count is above this
// value.
constexpr uint32_t kMaxMembers = 128;
// The container count minus one must be below this value, so counts from 1 to 256 pass.
constexpr uint32_t kMaxContainerNumber = 256;
// 0xA00000 is 10485760 bytes, stored in maxTransferBytes at step 17.
constexpr uint32_t kMaxTransfer = 0xA00000;
constexpr unsigned kContainerParamsBytes = 288;
constexpr unsigned kRaidOptionsBytes = 216;
constexpr unsigned kMiscStatusBytes = 48;
// Byte offset in the misc-status block of the two fallback serial words, at 20 and 24.
constexpr size_t kMiscSerial = 20;
constexpr unsigned kHostNameChars = 256;

// A row pairs two component codes with a minimum build for each lookup direction.
// RevCheckCompatibility tries (a, b) first and then the reversed pair.
struct RevRow {
    uint32_t a, b, minAChecksB, minBChecksA;
};
// Lookups return on the first row that matches, so for any pair listed more than once only the
// earlier row counts.
const RevRow kRevCompareTable[16] = {
    {1, 4, 2120, 2120}, {2, 4, 2120, 2120}, {2, 5, 257, 257}, {2, 6, 257, 257},  {2, 7, 257, 257},
    {4, 5, 2120, 2120}, {4, 6, 2120, 2120}, {4, 7, 2120, 2120}, {4, 3, 2120, 2120}, {5, 6, 100, 100},
    {5, 7, 257, 257},   {6, 7, 257, 257},   {6, 8, 100, 100},   {4, 3, 2120, 2120}, {4, 9, 2120, 2120},
    {3, 9, 2120, 2120},
};

// put32 and put16 write little-endian values at a byte offset inside the context's
// general-information block.
FSA_GENERAL_INFO2& gi(FSAAPI_CONTEXT* ctx) { return ctx->generalInfo; }
void put32(FSAAPI_CONTEXT* ctx, size_t field, uint32_t v) { faPutLe32(gi(ctx).bytes + field, v); }
void put16(FSAAPI_CONTEXT* ctx, size_t field, uint16_t v) { faPutLe16(gi(ctx).bytes + field, v); }

// Writes dash, type, minor and major as single bytes, then the build number as a little-endian
// word at +4. This is the layout readRevision parses and step 7 builds by hand.
void putRevision(FSAAPI_CONTEXT* ctx, size_t field, const FSA_REVISION& rev)
{
    uint8_t* p = gi(ctx).bytes + field;
    p[0] = rev.dash;
    p[1] = rev.type;
    p[2] = rev.minor;
    p[3] = rev.major;
    faPutLe32(p + 4, rev.buildNumber);
}

FSA_REVISION readRevision(const uint8_t* p)
{
    FSA_REVISION rev;
    rev.dash = p[0];
    rev.type = p[1];
    rev.minor = p[2];
    rev.major = p[3];
    rev.buildNumber = faGetLe32(p + 4);
    return rev;
}

// The FIB builder and the buffer-to-_FIB view are thin forwards, so every request in this file
// goes through the same helpers.
void buildFib(uint8_t* fib, unsigned fibBytes, uint16_t command, uint16_t size)
{
    faBuildFib(fib, fibBytes, command, size);
}

_FIB* asFib(uint8_t* fib) { return faAsFib(fib); }

// Container parameter pairs (w, w + 1); unset when both words are -1.
struct Params {
    // The buffer starts zeroed, so words that are never filled read 0, which does not count as
    // unset.
    uint8_t bytes[kContainerParamsBytes] = {};
    // Word w covers bytes 4w to 4w+3. With 288 bytes, word(71) is the last one read, and word(72)
    // gives kUnset.
    uint32_t word(size_t w) const { return w * 4 + 4 <= sizeof bytes ? faGetLe32(bytes + w * 4) : kUnset; }
    // Both words of the pair must be all-ones. For example, unset(71) checks word(71) and
    // word(72), and word(72) is kUnset because it is out of bounds.
    bool unset(size_t w) const { return word(w) == kUnset && word(w + 1) == kUnset; }
};

// Same access rules as Params over 216 bytes, so word(53) is the last real word.
struct RaidOptions {
    uint8_t bytes[kRaidOptionsBytes] = {};
    uint32_t word(size_t w) const { return w * 4 + 4 <= sizeof bytes ? faGetLe32(bytes + w * 4) : kUnset; }
    bool unset(size_t w) const { return word(w) == kUnset && word(w + 1) == kUnset; }
};

// Maps w1 to a type code, using w2 only when w1 is 2. For example, (2, 3) gives 3, (2, 0) gives 8
// and (4, any) gives 6.
uint32_t adapterTypeCode(uint32_t w1, uint32_t w2)
{
    switch (w1) {
    case 1: return 0;
    case 2: return w2 >= 1 && w2 <= 4 ? w2 : 8;
    case 3: return 5;
    case 5: return 7;
    case 9: return 9;
    case 10: return 10;
    default: return 6;
    }
}

// Input 4 or 5 gives 1, the same as input 1. Any unlisted value gives 2, the same as input 0.
uint32_t platformWord(uint32_t w21)
{
    switch (w21) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 3;
    case 3: return 4;
    case 4:
    case 5: return 1;
    default: return 2;
    }
}

// Step 14: the container-operation capability mask.
uint32_t capabilityMask(FSAAPI_CONTEXT* ctx, const Params& p)
{
    // Starts with all twelve bits set and clears the bits whose parameter entry is unset or whose
    // option is off. Entries start every 9 words: 0, 9, 18, 27, 36 and 45. For example, with every
    // entry set and every option on except an unset entry 45, bits 0x20, 0x100 and 0x800 go,
    // leaving 0x6DF.
    uint32_t mask = 0xFFF;
    // An unset entry 0 clears bits 0 and 1. If words 0 and 1 are both 1, only bit 1 is cleared.
    if (p.unset(0))
        mask &= ~0x3u;
    else if (p.word(0) == 1 && p.word(1) == 1)
        mask &= ~0x2u;
    if (p.unset(36))
        mask &= ~0x4u;
    if (p.unset(9))
        mask &= ~0x8u;
    // An unset entry 18 clears both 0x10 and 0x20. Otherwise an unset entry 45 clears only 0x20.
    if (p.unset(18))
        mask &= ~0x30u;
    else if (p.unset(45))
        mask &= ~0x20u;
    // Step 13 sets extendedOptions bit 0x20000 before step 14 calls this, so during the open only
    // the parameter entries decide these bits.
    if (p.unset(27) || (ctx->extendedOptions & 0x20000) == 0)
        mask &= ~0x180u;
    else if (p.unset(45))
        mask &= ~0x100u;
    // Without the RAID-6 option, bits 6, 9, 10 and 11 (0xE40) are cleared and the RAID options
    // request is never sent.
    if ((FsaOptionWord2(ctx) & kOpt2Raid6) == 0) {
        mask &= ~0xE40u;
        return mask;
    }
    RaidOptions r;
    CT_SendReceiveFIB(ctx, 217, nullptr, nullptr, nullptr, nullptr, 0, r.bytes, sizeof r.bytes, 1);
    // Enable bits 0x4, 0x8 and 0x10 of option word 4 pair with RAID-option entries 18, 9 and 0 in
    // the tests below.
    const uint32_t enable = FsaOptionWord4(ctx);
    if (r.unset(18) || (enable & 0x4) == 0)
        mask &= ~0x40u;
    if (r.unset(9) || (enable & 0x8) == 0)
        mask &= ~0x200u;
    if (r.unset(0) || (enable & 0x10) == 0)
        mask &= ~0xC00u;
    else if (p.unset(45))
        mask &= ~0x800u;
    return mask;
}

// Step 20: the limits of the container parameters.
FSA_STATUS containerLimits(FSAAPI_CONTEXT* ctx, const Params& p)
{
    // Takes the largest of words 1, 10 and 28, skipping kUnset. For example, 32, 16 and kUnset
    // give 32.
    uint32_t largest = 0;
    for (size_t w : {1, 10, 28})
        if (p.word(w) != kUnset)
            largest = std::max(largest, p.word(w));
    put32(ctx, GI_MAX_LD_MEMBERS, largest);
    put32(ctx, GI_MAX_VOLUME_MEMBERS, p.word(37));
    put32(ctx, GI_MAX_RAID0_MEMBERS, p.word(10));
    put32(ctx, GI_MAX_RAID5_MEMBERS, p.word(28));
    // Words 11 and 12 count 512-byte blocks. For example, word 11 = 8 gives a 4096-byte minimum
    // stripe.
    put32(ctx, GI_MIN_STRIPE_BYTES, 512 * p.word(11));
    put32(ctx, GI_MAX_STRIPE_BYTES, 512 * p.word(12));
    // The six entries keep their maximum size 6 words past their start (words 6, 15, 24, 33, 42,
    // 51). Unset entries and zero sizes are skipped. If none qualifies, smallest stays kUnset.
    uint32_t smallest = kUnset;
    for (size_t entry = 0; entry < 6; ++entry) {
        const uint32_t maxSize = p.word(entry * 9 + 6);
        if (!p.unset(entry * 9) && maxSize != 0)
            smallest = std::min(smallest, maxSize);
    }
    ctx->smallestMaxContainerBlocks = smallest;
    // The check comes after the fields are written, so the general information holds the limits
    // even when the open then fails.
    if (largest > kMaxMembers)
        return FSA_STS_ADAPTER_MISMATCH;
    return FSA_STS_SUCCESS;
}

// Step 12: what the supplement information gives, by its version.
void keepSupplement(FSAAPI_CONTEXT* ctx, const uint8_t* sup)
{
    // Each later field needs a higher version. For example, version 6 copies the slot, the
    // assembly and the staged firmware, but not the boot firmware or the bus fields.
    const uint32_t version = faGetLe32(sup + kSupVersion);
    // The slot is 0xFFFF when the version is 2 or less or the byte at 40 is 0xFF. This is the same
    // value step 12 writes when there is no supplement.
    const uint16_t slot = version > 2 && sup[40] != 0xFF ? faGetLe16(sup + 40) : 0xFFFF;
    put16(ctx, GI_PCI_PHYSICAL_SLOT, slot);
    // Words 7 and 14 are read whatever the version. Only the low 16 bits of word 14 are kept.
    put32(ctx, GI_MAX_NUMBER_PORTS, faGetLe32(sup + 7 * 4));
    put32(ctx, GI_NUM_SAS_PORTS, faGetLe32(sup + 14 * 4) & 0xFFFF);
    if (version > 4)
        std::memcpy(gi(ctx).bytes + GI_VPD_ASSEMBLY, sup + 60, 32);
    if (version > 5)
        std::memcpy(gi(ctx).bytes + GI_STAGED_FIRMWARE_VERSION, sup + 104, 8);
    if (version > 7)
        std::memcpy(gi(ctx).bytes + GI_BOOT_FIRMWARE_VERSION, sup + 116, 8);
    if (version > 10) {
        gi(ctx).bytes[GI_HOST_BUS_TYPE] = sup[160];
        gi(ctx).bytes[GI_HOST_BUS_WIDTH] = sup[161];
        put16(ctx, GI_HOST_BUS_SPEED, faGetLe16(sup + 162));
        gi(ctx).bytes[GI_SSD_CACHE_MAX_DRIVES] = sup[164];
        gi(ctx).bytes[GI_MAX_DISK_TASKS] = sup[165];
        // The SSD capacity fills 8 bytes of general information from two little-endian words at
        // 168 and 172.
        put32(ctx, GI_SSD_CAPACITY, faGetLe32(sup + 168));
        put32(ctx, GI_SSD_CAPACITY + 4, faGetLe32(sup + 172));
    }
}

// Step 26: the connector map, kept only when it lies inside the reply.
void readConnectorMap(FSAAPI_CONTEXT* ctx)
{
    // If the allocation or the request fails, this returns quietly: connectorMap stays null and
    // the open goes on.
    std::unique_ptr<uint8_t[]> fib(new (std::nothrow) uint8_t[kLargeFibBytes]);
    if (!fib)
        return;
    buildFib(fib.get(), kLargeFibBytes, kFibConnectorMap, 4);
    if (FsaInternalSendReceiveFib(ctx, asFib(fib.get()), 0, kLargeFibBytes) != FSA_STS_SUCCESS)
        return;
    const uint8_t* reply = fib.get() + kFibHeader;
    // The reply must announce format 1 and nonzero counts in bytes 4 and 5.
    if (faGetLe32(reply) != 1 || reply[4] == 0 || reply[5] == 0)
        return;
    // 20 header bytes plus 16 per entry of the first count and 12 per entry of the second. For
    // example, counts 4 and 8 give 20 + 64 + 96 = 180 bytes. Counts of 255 and 255 would need 7160
    // bytes, which is more than 2016, so they are refused.
    const uint32_t bytes = 20 + 16u * reply[4] + 12u * reply[5];
    // The announced counts may describe more than one reply can carry.
    if (bytes > kLargePayload)
        return;
    // The context keeps this heap copy and its size, and FsaGetConnectorMap copies exactly
    // connectorMapBytes from it.
    void* map = std::malloc(bytes);
    if (map == nullptr)
        return;
    std::memcpy(map, reply, bytes);
    ctx->connectorMap = map;
    ctx->connectorMapBytes = bytes;
}

// Step 21: board serial words.
void readSerials(FSAAPI_CONTEXT* ctx)
{
    // The misc status is read first because it supplies the fallback serial words.
    uint8_t misc[kMiscStatusBytes] = {};
    CT_GetMiscStatus(ctx, misc);
    // This is a reference, so clearing the bit changes the context's option word that the end of
    // the open publishes as GI_SUPPORTED_OPTIONS2.
    uint32_t& opt2 = FsaOptionWord2(ctx);
    if (opt2 & kOpt2MfgSerial) {
        alignas(8) uint8_t fib[kFibBytes];
        buildFib(fib, kFibBytes, kFibMfgSerial, 4);
        const FSA_STATUS sent = FsaInternalSendReceiveFib(ctx, asFib(fib), 0, kFibBytes);
        const uint8_t* reply = fib + kFibHeader;
        if (sent == FSA_STS_SUCCESS || faGetLe32(reply) == 1) {
            ctx->boardSerial[0] = faGetLe32(reply + 4);
            ctx->boardSerial[1] = faGetLe32(reply + 8);
            put32(ctx, GI_LONG_SERIAL, faGetLe32(reply + 12));
        } else {
            // Dropping the bit here stops the published options from claiming a manufacturing
            // serial that was not read.
            opt2 &= ~kOpt2MfgSerial;
        }
    }
    // A first serial word of zero falls back to the misc-status words and writes a zero long
    // serial.
    if (ctx->boardSerial[0] == 0) {
        opt2 &= ~kOpt2MfgSerial;
        ctx->boardSerial[0] = faGetLe32(misc + kMiscSerial);
        ctx->boardSerial[1] = faGetLe32(misc + kMiscSerial + 4);
        put32(ctx, GI_LONG_SERIAL, 0);
    }
    put32(ctx, GI_SERIAL_NUMBER_0, ctx->boardSerial[0]);
    put32(ctx, GI_SERIAL_NUMBER_1, ctx->boardSerial[1]);
    // The two serial words also go into the handle table that FsaOpenAdapter2W fills and
    // lookupSerial searches.
    ctx->adapterIdentityWord = ctx->boardSerial[0];
}

// Copies a wide string of at most `room` characters, always terminated.
void copyWide(wchar_t* dst, const wchar_t* src, size_t room)
{
    // room counts the terminator, so at most room-1 characters are copied. For example, room 17
    // keeps 16 characters. dst must hold room characters, and at least one even when room is 0.
    size_t i = 0;
    for (; i + 1 < room && src[i] != L'\0'; ++i)
        dst[i] = src[i];
    dst[i] = L'\0';
}

// Step 10 of the open: everything a failed open made goes again.
void unwindOpen(FSAAPI_CONTEXT* ctx)
{
    // Each open AIF channel is closed and nulled. A thrown status is swallowed so that the rest of
    // the teardown still runs.
    for (void*& channel : ctx->aifChannel) {
        if (channel != nullptr) {
            try {
                faos_CloseAIFReceiveChannel(ctx, channel);
            } catch (FSA_STATUS) {
            }
            channel = nullptr;
        }
    }
    delete ctx->blinkManager;
    ctx->blinkManager = nullptr;
    faos_CloseChannelToAdapter(ctx);
    // The handle is deleted only when the init got far enough to create one.
    if (ctx->apiHandle != nullptr)
        UtilDeleteHandle(ctx->apiHandle);
    // unwindOpen runs only after the adapter channel was opened; earlier failures in
    // FsaOpenAdapter2W delete the context directly.
    delete ctx;
}

}  // namespace

uint32_t RevGetBuildNumber() { return FSA_LIBRARY_BUILD; }

// Returns 1 when build is above the library's own build. Otherwise it uses the first matching row,
// and a pair absent in both directions gives 0. For example, (4, 1) has no forward row but matches
// the reversed row {1, 4}, so it needs a build of 2120 or more.
int RevCheckCompatibility(uint32_t a, uint32_t b, uint32_t build)
{
    if (FSA_LIBRARY_BUILD < build)
        return 1;
    for (const RevRow& row : kRevCompareTable)
        if (row.a == a && row.b == b)
            return build >= row.minAChecksB;
    for (const RevRow& row : kRevCompareTable)
        if (row.a == b && row.b == a)
            return build >= row.minBChecksA;
    return 0;
}

// A nonzero first reply word counts as paused.
int FsaContextIsAdapterPaused(FSAAPI_CONTEXT* ctx)
{
    alignas(8) uint8_t fib[kFibBytes];
    buildFib(fib, kFibBytes, FIB_CMD_IS_ADAPTER_PAUSED, 4);
    FsaInternalSendReceiveFib(ctx, asFib(fib), 1, kFibBytes);
    return faGetLe32(fib + kFibHeader) != 0 ? 1 : 0;
}

// *oemId is written only when CT_GetOemId returns normally. A thrown status comes back with the
// output untouched.
FSA_STATUS FsaContextGetAdapterOemId(FSAAPI_CONTEXT* ctx, unsigned int* oemId)
{
    try {
        uint32_t id = 0;
        CT_GetOemId(ctx, &id);
        *oemId = id;
    } catch (FSA_STATUS status) {
        return status;
    }
    return FSA_STS_SUCCESS;
}

// The steps run in a fixed order and later ones read what earlier ones set: extendedOptions before
// the capability mask, and the container parameters at step 14 reused at step 20. The first
// failure returns at once, and the caller unwinds the partly built context.
FSA_STATUS FsaInternalCommonContextInit(FSAAPI_CONTEXT* ctx, unsigned int callerBuild)
{
    // As traced in RevCheckCompatibility, this requires a caller build of 2120 or above, unless
    // the caller build is newer than the library.
    if (!RevCheckCompatibility(4, 1, callerBuild))
        return FSA_STS_CALLER_INCOMPATIBLE;
    ctx->openState = 0;
    const uint32_t handle = UtilCreateHandle(ctx);
    if (handle == 0)
        return FSA_STS_NO_HANDLE;
    ctx->apiHandle = FsaHandleFromNumber(handle);
    ctx->callerBuild = callerBuild;

    // Cleared before any put, so every general-information field this open does not write reads
    // zero.
    std::memset(&ctx->generalInfo, 0, sizeof ctx->generalInfo);
    ctx->libraryRevision = RevGetFullRevision();
    ctx->osType = static_cast<uint32_t>(faos_GetOSType());
    ctx->osTypeOverride = 0;
    putRevision(ctx, GI_API_VERSION, ctx->libraryRevision);

    // The open ends here with OPEN_PAUSED. Because that status is not success, FsaOpenAdapter2W
    // unwinds the context.
    if (FsaContextIsAdapterPaused(ctx)) {
        ctx->paused = 1;
        return FSA_STS_OPEN_PAUSED;
    }
    ctx->scsiMethod = CT_GetScsiMethod(ctx);
    // An access check result of 1 means go on. Any other value is handed back as the status.
    const int access = faos_CheckAdapterAccess(ctx, ctx->accessMode);
    if (access != 1)
        return static_cast<FSA_STATUS>(access);

    // Step 7: revisions of both sides.
    alignas(8) uint8_t fib[kFibBytes];
    // The 12-byte payload is the word 4 followed by the 8-byte library revision.
    buildFib(fib, kFibBytes, kFibCheckRevision, 12);
    faPutLe32(fib + kFibHeader, 4);
    uint8_t* rev = fib + kFibHeader + 4;
    rev[0] = ctx->libraryRevision.dash;
    rev[1] = ctx->libraryRevision.type;
    rev[2] = ctx->libraryRevision.minor;
    rev[3] = ctx->libraryRevision.major;
    faPutLe32(rev + 4, ctx->libraryRevision.buildNumber);
    FsaInternalSendReceiveFib(ctx, asFib(fib), 1, kFibBytes);
    // A zero first reply word is a mismatch. The firmware revision follows at +4, so the build
    // checked at +8 is its build number.
    if (faGetLe32(fib + kFibHeader) == 0)
        return FSA_STS_ADAPTER_MISMATCH;
    // Pair (4, 7) has its own row, so the firmware build must be 2120 or more.
    if (!RevCheckCompatibility(4, 7, faGetLe32(fib + kFibHeader + 8)))
        return FSA_STS_FIRMWARE_INCOMPATIBLE;
    ctx->firmwareRevision = readRevision(fib + kFibHeader + 4);
    putRevision(ctx, GI_FIRMWARE_VERSION, ctx->firmwareRevision);

    // Steps 8 and 9: adapter and supplement information.
    alignas(8) uint8_t info[kFibBytes];
    buildFib(info, kFibBytes, kFibAdapterInfo, 4);
    std::memset(info + kFibHeader, 0, kAiZeroed);
    FsaInternalSendReceiveFib(ctx, asFib(info), 1, kFibBytes);
    const uint8_t* ai = info + kFibHeader;
    auto aiWord = [ai](size_t w) { return faGetLe32(ai + 4 * w); };
    alignas(8) uint8_t supFib[kFibBytes];
    const uint8_t* sup = nullptr;
    // The supplement is requested only when bit 0x10000 of word 20 is set. Otherwise sup stays
    // null and steps 11 to 13 take their no-supplement paths.
    if (aiWord(20) & kOpt1Supplement) {
        buildFib(supFib, kFibBytes, kFibSupplementInfo, 4);
        std::memset(supFib + kFibHeader, 0, kSupZeroed);
        FsaInternalSendReceiveFib(ctx, asFib(supFib), 1, kFibBytes);
        sup = supFib + kFibHeader;
    }

    // Step 10.
    ctx->bootRevision = readRevision(ai + kAiBootRevision);
    ctx->biosRevision = readRevision(ai + kAiBiosRevision);
    ctx->hardwareRevision = readRevision(ai + kAiHardwareRevision);
    putRevision(ctx, GI_BIOS_VERSION, ctx->biosRevision);
    // Words 0 to 21 are kept. Word 20 also becomes option word 1, and word 21 later feeds
    // platformWord.
    for (size_t w = 0; w < kAiWords; ++w)
        ctx->adapterInfoWords[w] = aiWord(w);
    ctx->adapterInfoWords[kAiWord19 / 4] = faGetLe32(ai + kAiWord19);
    FsaOptionWord1(ctx) = aiWord(20);
    // The 64-bit LBA bit is kept only when the OS and driver check returns 1.
    if (faos_OsAndDriverSupport64BitLBA(ctx) != 1)
        FsaOptionWord1(ctx) &= ~kOpt1Lba64;

    // Step 11.
    std::unique_ptr<_tagFSA_ADAPTER_ENUM_INFO> en(new (std::nothrow) _tagFSA_ADAPTER_ENUM_INFO());
    if (!en)
        return FSA_STS_OUT_OF_MEMORY;
    PopulateOSIndependentPartAdapterEnum(en.get(), reinterpret_cast<_ADAPTER_INFO_STRUCT*>(info + kFibHeader),
                                         reinterpret_cast<_ADAPTER_SUPPLEMENT_INFO_STRUCT*>(sup ? supFib + kFibHeader
                                                                                                : nullptr));
    // The model text is cut to 16 characters plus the terminator. Each character, terminator
    // included, is then stored as a little-endian word. For example, "ABC" fills four words: 'A',
    // 'B', 'C', 0.
    copyWide(ctx->adapterModel, en->adapterTypeText, 17);
    for (size_t i = 0; i < 17; ++i) {
        const wchar_t c = ctx->adapterModel[i];
        faPutLe32(gi(ctx).bytes + GI_DESCRIPTION + 4 * i, static_cast<uint32_t>(c));
        if (c == L'\0')
            break;
    }

    // Step 12.
    if (sup != nullptr) {
        keepSupplement(ctx, sup);
        // The extended supplement is asked for only when bit 0x80 of the supplement's option word
        // is set. Its first 16 reply bytes are stored as expander WWNs.
        if (faGetLe32(sup + kSupOptions2) & kOpt2SupplementExt) {
            alignas(8) uint8_t ext[kFibBytes];
            buildFib(ext, kFibBytes, kFibSupplementInfoExt, 4);
            FsaInternalSendReceiveFib(ctx, asFib(ext), 1, kFibBytes);
            std::memcpy(gi(ctx).bytes + GI_EXPANDER_WWNS, ext + kFibHeader, 16);
        }
    } else {
        put16(ctx, GI_PCI_PHYSICAL_SLOT, 0xFFFF);
    }

    // Step 13.
    FsaInitSupportedOptions(ctx, sup);
    // Bit 0x20000 is tested by capabilityMask, so setting it has to come before step 14.
    ctx->extendedOptions |= 0x20000 | 0x40000;

    // Step 14.
    Params params;
    CT_ContainerParams(ctx, params.bytes);
    ctx->containerOpMask = capabilityMask(ctx, params);
    {
        // An unset RAID-0 entry leaves no limits to check against.
        auto bytesOf = [&](size_t w) { return params.unset(9) ? 0u : params.word(w) * 512u; };
        // Each limit is in 512-byte blocks and is zero when entry 9 is unset. For example, word 11
        // = 16 gives 8192 bytes.
        ctx->chunkMinimum = bytesOf(11);
        ctx->chunkMaximum = bytesOf(12);
        ctx->chunkGranularity = bytesOf(13);
        // Widened before the multiply, so a block count of 8388608 or more does not wrap at 32
        // bits.
        ctx->minContainerBytes = params.unset(9) ? 0 : static_cast<uint64_t>(params.word(14)) * 512u;
    }
    put32(ctx, GI_RAID_SUPPORT_MASK, ctx->containerOpMask);

    // Step 15.
    if (FsaOptionWord1(ctx) & kOpt1Environment) {
        alignas(8) uint8_t env[kFibBytes];
        buildFib(env, kFibBytes, kFibEnvironment, 4);
        faPutLe32(env + kFibHeader, 1);
        // Only this request has its status checked. A failure clears the environment bit, so the
        // published options stop claiming it.
        if (FsaInternalSendReceiveFib(ctx, asFib(env), 0, kFibBytes) == FSA_STS_SUCCESS) {
            put16(ctx, GI_HEAT_TEMPERATURE, faGetLe16(env + kFibHeader + 36));
            put16(ctx, GI_HEAT_LOW, faGetLe16(env + kFibHeader + 40));
            put16(ctx, GI_HEAT_HIGH, faGetLe16(env + kFibHeader + 42));
        } else {
            FsaOptionWord1(ctx) &= ~kOpt1Environment;
        }
    }

    // Step 16.
    ctx->adapterType = adapterTypeCode(aiWord(1), aiWord(2));
    // The type code comes from adapter-information words 1 and 2, as adapterTypeCode maps them.
    put32(ctx, GI_ADAPTER_TYPE, ctx->adapterType);
    put32(ctx, GI_PROCESSOR_CLOCK_MHZ, aiWord(3));
    put32(ctx, GI_ADAPTER_MEMORY, aiWord(4));
    put32(ctx, GI_EXECUTION_MEMORY, aiWord(5));
    put32(ctx, GI_BUFFER_MEMORY, aiWord(6));
    put32(ctx, GI_MAX_DEDICATED_SPARES, aiWord(15));
    put32(ctx, GI_MAX_GLOBAL_SPARES, aiWord(16));

    // Step 17.
    ctx->maxTransferBytes = kMaxTransfer;
    // The two driver revisions are published only after the driver check passes.
    const FSA_STATUS driver = faos_CheckDriverCompatibility(ctx);
    if (driver != FSA_STS_SUCCESS)
        return driver;
    putRevision(ctx, GI_FS_DRIVER_VERSION, ctx->fileSystemDriverVersion);
    putRevision(ctx, GI_MINIPORT_VERSION, ctx->miniportDriverVersion);

    // Step 18.
    CT_GetOemId(ctx, &ctx->oemId);
    put32(ctx, GI_OEM_ID, ctx->oemId);
    // 2 stands for no alarm option. Otherwise bit 1 of the first alarm byte gives 1 or 0.
    ctx->alarmState = 2;
    if (FsaOptionWord1(ctx) & kOpt1Alarm) {
        _ALARM_INFO alarm = {};
        CT_AlarmCmdOut(ctx, CT_ALARM_GET_STATE, &alarm);
        ctx->alarmState = (alarm.bytes[0] & 0x2) ? 1 : 0;
    }
    put32(ctx, GI_ALARM_STATE, ctx->alarmState);

    // Step 19.
    EnhancedGetBusInfo_CSS bus = {};
    const FSA_STATUS busStatus = SCSI_GetBusInfo(ctx, &bus);
    if (busStatus != FSA_STS_SUCCESS)
        return busStatus;
    // channelCount is capped at 16, the number of channelKind slots, but GI_NUMBER_OF_BUSES gets
    // the raw count. For example, 20 buses gives channelCount 16 and GI 20.
    ctx->channelCount = std::min<uint32_t>(faGetLe32(bus.bytes + 4), 16);
    ctx->targetCount = faGetLe32(bus.bytes + 8);
    // Only channel 1 can be kind 2, and only when both channel bits are set. All 16 slots are
    // written whatever the bus count.
    const bool kind2 = (FsaOptionWord1(ctx) & kOpt1Channel1A) && (FsaOptionWord1(ctx) & kOpt1Channel1B);
    for (uint32_t c = 0; c < 16; ++c)
        ctx->channelKind[c] = c == 1 && kind2 ? 2 : 1;
    put32(ctx, GI_NUMBER_OF_BUSES, faGetLe32(bus.bytes + 4));
    put32(ctx, GI_DEVICES_PER_BUS, ctx->targetCount);

    // Step 20.
    const FSA_STATUS limits = containerLimits(ctx, params);
    if (limits != FSA_STS_SUCCESS)
        return limits;

    // Step 21.
    readSerials(ctx);

    // Step 22.
    uint32_t accessible = 0;
    uint32_t partitions = 0;
    const uint32_t count = CT_GetContainerCount(ctx, &accessible, &partitions);
    // The count must be 1 to 256. A count of 0 is caught before count - 1 would wrap. A count of
    // 257 gives 256 and fails. A count of 1 publishes 0.
    if (count == 0 || count - 1 >= kMaxContainerNumber)
        return FSA_STS_ADAPTER_MISMATCH;
    put32(ctx, GI_MAX_CONTAINER_NUMBER, count - 1);
    put32(ctx, GI_MAX_ACCESSIBLE_CONTAINERS, accessible);
    ctx->maxAccessibleContainers = accessible;
    ctx->partitionLimitWord = partitions;
    ctx->retryWord = 30;

    // Step 23.
    ctx->platformWord = platformWord(aiWord(21));
    // Both start at -1, so if the OS call leaves them alone the context holds 0xFFFFFFFF and the
    // general information holds 0xFFFF.
    short pciBus = -1;
    short pciSlot = -1;
    faos_GetPCIBusAndSlotInfo(ctx, &pciBus, &pciSlot);
    ctx->pciBus = static_cast<uint32_t>(pciBus);
    ctx->pciSlot = static_cast<uint32_t>(pciSlot);
    put16(ctx, GI_PCI_BUS, static_cast<uint16_t>(pciBus));
    put16(ctx, GI_PCI_SLOT, static_cast<uint16_t>(pciSlot));
    ctx->onlineExpansion = static_cast<uint32_t>(faos_IsThereOCE(ctx));

    // Step 24.
    ctx->blinkManager = new (std::nothrow) FSA_BLINK_MANAGER;
    // On failure the pointer is null, so unwindOpen's delete does nothing.
    if (ctx->blinkManager == nullptr)
        return FSA_STS_OUT_OF_MEMORY;

    // Steps 25 to 27: what these read is optional for the open.
    if (FsaOptionWord2(ctx) & kOpt2Raid6)
        FsaApiInternalGetRaid6Options(ctx, ctx->raid6Options);
    // Results of steps 25 to 27 are not checked, and a map already present is not read again.
    if ((FsaOptionWord2(ctx) & kOpt2ConnectorMap) && ctx->connectorMap == nullptr)
        readConnectorMap(ctx);
    CT_GetPPITable(ctx);
    CT_GetMissingDiskList(ctx);
    GetVynIoConfig(ctx);

    // The rest of the general information of the open.
    gi(ctx).bytes[GI_OPTION_BYTE_645] = static_cast<uint8_t>(FsaOptionWord3(ctx));
    // The OS type field is always 5 here, the host type named in FsaNTLinkForContainer.
    put32(ctx, GI_OS_TYPE, 5);
    put32(ctx, GI_OEM, static_cast<uint32_t>(faos_GetOEMWithNoContext()));
    put32(ctx, GI_CLUSTERING, 0);
    put32(ctx, GI_SUPPORTED_OPTIONS, FsaOptionWord1(ctx));
    put32(ctx, GI_SUPPORTED_OPTIONS2, FsaOptionWord2(ctx));
    put32(ctx, GI_OPTION_WORD3, FsaOptionWord3(ctx));
    put32(ctx, GI_OPTION_WORD4, FsaOptionWord4(ctx));
    put32(ctx, GI_MORPH_SUPPORT_MASK, ctx->optionWord2);
    put32(ctx, GI_PERFORMANCE_MODES, ctx->furtherOptions);
    return FSA_STS_SUCCESS;
}

// flag and the password callback are not used. auxOut is zeroed early so it is defined on every
// return that follows.
extern "C" FSA_STATUS FsaOpenAdapter2W(const wchar_t* adapterName, const wchar_t* domainName, unsigned int callerBuild,
                                       FSA_ACCESS access, int /*flag*/, FSA_PASSWD_CALLBACK_W /*callback*/,
                                       void* /*callbackContext*/, void** handleOut, int* auxOut)
{
    FsaApiEntryExit scope("FsaOpenAdapter2W");
    // Access codes 10 and 11 are folded into the read-only and read-write modes before anything
    // else reads access.
    if (access == 10)
        access = FSA_ACC_READ_ONLY;
    else if (access == 11)
        access = FSA_ACC_READ_WRITE;
    if (auxOut != nullptr)
        *auxOut = 0;
    if (adapterName == nullptr)
        return FSA_STS_INVALID_ADAPTER_NAME;

    // The parser leaves a part that fills its buffer unterminated: one more
    // character of room keeps every read bounded.
    wchar_t adapter[133] = {};
    wchar_t host[260] = {};
    wchar_t domain[257] = {};
    const FSA_STATUS parsed = FsaParseAdapterName(adapterName, adapter, 132, host, 259, domain, 256);
    if (parsed != FSA_STS_SUCCESS)
        return parsed;
    if (adapter[0] == L'\0')
        return FSA_STS_INVALID_ADAPTER_NAME;
    // A domain given both inside the name and as an argument is refused. An argument-only domain
    // keeps up to 256 characters.
    if (domainName != nullptr && domainName[0] != L'\0') {
        if (domain[0] != L'\0')
            return FSA_STS_TWO_DOMAINS;
        copyWide(domain, domainName, 257);
    }
    // A host equal to this machine's upper-cased name is cleared, so the adapter opens locally.
    // Any other host is refused as remote.
    if (host[0] != L'\0') {
        wchar_t own[kHostNameChars + 1] = {};
        unsigned length = kHostNameChars;
        faos_GetHostName(own, &length);
        own[kHostNameChars] = L'\0';
        // The parser upper-cases what it returns.
        FA_wcsupr(own);
        if (FA_wcsncmp(host, own, kHostNameChars) == 0)
            host[0] = L'\0';
    }
    if (host[0] != L'\0')
        return FSA_STS_REMOTE_ADAPTER;
    const FSA_STATUS hostOs = FsaValidHostOs();
    if (hostOs != FSA_STS_SUCCESS)
        return hostOs;

    // Both bad_alloc and a thrown status from building the context become return values.
    FSAAPI_CONTEXT* ctx = nullptr;
    try {
        ctx = new FSAAPI_CONTEXT;
    } catch (const std::bad_alloc&) {
        return FSA_STS_OUT_OF_MEMORY;
    } catch (FSA_STATUS status) {
        return status;
    }
    // accessMode is set before the channel open, which receives the context, and set again after
    // it succeeds.
    ctx->accessMode = access;
    int opened = 0;
    try {
        opened = faos_OpenChannelToAdapter(ctx, adapter);
    } catch (FSA_STATUS status) {
        delete ctx;
        return status;
    }
    // Nothing else exists yet, so the context is deleted directly.
    if (opened == 0) {
        delete ctx;
        return FSA_STS_ADAPTER_NOT_FOUND;
    }
    ctx->remoteAdapter = 0;
    ctx->accessMode = access;
    // Taken before the first read, so that a request of several steps that
    // runs whole within the reads of this handle is seen to have run.
    ctx->stepsAtOpen = FsaStepsGenerationNow(ctx);
    ctx->stepsBeforeLastRequest = ctx->stepsAtOpen;

    FSA_STATUS status = FSA_STS_SUCCESS;
    try {
        // The mutex name is "OmrWrapperMutex" followed by the narrowed adapter name, cut to 256
        // characters. For example, a 250-byte narrow name gives 265 characters, cut to 256.
        char narrow[257] = {};
        FA_wcstombs(narrow, adapter, 256);
        narrow[256] = '\0';
        std::string mutexName = std::string("OmrWrapperMutex") + narrow;
        if (mutexName.size() > 256)
            mutexName.resize(256);
        ctx->contextMutex = faos_CreateMutex(&mutexName[0]);
        status = FsaInternalCommonContextInit(ctx, callerBuild);
    } catch (FSA_STATUS thrown) {
        status = thrown;
    }
    // A failed init, whether it returned or threw, goes through the full unwind.
    if (status != FSA_STS_SUCCESS) {
        unwindOpen(ctx);
        return status;
    }
    // The stored adapter name keeps 15 characters and the host name keeps 256.
    copyWide(ctx->adapterName, adapter, 16);
    copyWide(ctx->hostName, host, 257);
    // What a request that died half-way left is finished or undone before
    // anyone reads the configuration; what cannot be is no configuration
    // to read.
    status = FsaMendHalfDoneRequests(ctx);
    if (status != FSA_STS_SUCCESS) {
        // From here the context is complete, so the full close path tears it down, including the
        // AIF event thread.
        FsaCloseAdapter(ctx->apiHandle);
        return status;
    }
    // The recorded handle number is the low 32 bits of the handle's pointer value.
    const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx->apiHandle));
    if (handleOut != nullptr)
        *handleOut = ctx->apiHandle;
    // Only 16 entries fit; once the table is full, nothing more is recorded.
    if (ctx->handleSerialCount < 16) {
        ctx->handleSerial[ctx->handleSerialCount] = {handle, ctx->boardSerial[0], ctx->boardSerial[1]};
        ++ctx->handleSerialCount;
    }
    return FSA_STS_SUCCESS;
}

namespace {

// record must have the layout FsaOpenAdapter2A builds: the narrow callback, then its context. The
// answers are terminated at 255 bytes and converted into wide buffers of at least 256 characters.
int passwdCallbackWrapper(void* record, wchar_t* user, wchar_t* password)
{
    struct Narrow {
        FSA_PASSWD_CALLBACK_A callback;
        void* context;
    };
    const Narrow* n = static_cast<const Narrow*>(record);
    char u[256] = {};
    char p[256] = {};
    const int result = n->callback(n->context, u, p);
    u[255] = '\0';
    p[255] = '\0';
    FA_mbstowcs(user, u, 256);
    FA_mbstowcs(password, p, 256);
    return result;
}

// A null input gives an empty string. The conversion includes the terminator and the result is
// then trimmed at the first NUL. For example, "ad0" takes 4 slots and ends at length 3.
std::wstring widen(const char* s)
{
    std::wstring out;
    if (s == nullptr)
        return out;
    const size_t n = std::strlen(s);
    out.resize(n + 1);
    FA_mbstowcs(&out[0], s, n + 1);
    out.resize(FA_wcslen(out.c_str()));
    return out;
}

}  // namespace

// A null name stays null, so the wide open reports INVALID_ADAPTER_NAME. record lives in this
// frame, so the wrapped callback is only good during this call.
extern "C" FSA_STATUS FsaOpenAdapter2A(const char* adapterName, const char* domainName, unsigned int callerBuild,
                                       FSA_ACCESS access, int flag, FSA_PASSWD_CALLBACK_A callback,
                                       void* callbackContext, void** handleOut, int* auxOut)
{
    try {
        const std::wstring name = widen(adapterName);
        const std::wstring domain = widen(domainName);
        struct {
            FSA_PASSWD_CALLBACK_A callback;
            void* context;
        } record{callback, callbackContext};
        return FsaOpenAdapter2W(adapterName ? name.c_str() : nullptr, domainName ? domain.c_str() : nullptr,
                                callerBuild, access, flag, callback ? passwdCallbackWrapper : nullptr,
                                callback ? &record : nullptr, handleOut, auxOut);
    } catch (const std::bad_alloc&) {
        return FSA_STS_OUT_OF_MEMORY;
    } catch (FSA_STATUS status) {
        return status;
    }
}

extern "C" FSA_STATUS FsaOpenAdapterW(const wchar_t* adapterName, const wchar_t* domainName, unsigned int callerBuild,
                                      FSA_ACCESS access, void** handleOut, int* auxOut)
{
    FsaApiEntryExit scope("FsaOpenAdapterW");
    // The short entries pass flag 1 and no password callback.
    return FsaOpenAdapter2W(adapterName, domainName, callerBuild, access, 1, nullptr, nullptr, handleOut, auxOut);
}

extern "C" FSA_STATUS FsaOpenAdapterA(const char* adapterName, const char* domainName, unsigned int callerBuild,
                                      FSA_ACCESS access, void** handleOut, int* auxOut)
{
    return FsaOpenAdapter2A(adapterName, domainName, callerBuild, access, 1, nullptr, nullptr, handleOut, auxOut);
}

// The blink manager is freed before the remote test. A remote context throws 59 before its channel
// is closed, and FsaCloseAdapter catches that.
void FsaCloseLocalAdapter(FSAAPI_CONTEXT* ctx)
{
    delete ctx->blinkManager;
    ctx->blinkManager = nullptr;
    if (ctx->remoteAdapter)
        throw static_cast<FSA_STATUS>(59);
    faos_CloseChannelToAdapter(ctx);
}

// The callback runs only when one is registered and the event's bit is in the mask. A return of 0
// drops that bit. For example, mask 0x6 with event 2 returning 0 leaves 0x4.
void FsaGeneralCallbackShell(FSAAPI_CONTEXT* ctx, uint32_t event, const void* details)
{
    if (ctx->eventCallback == nullptr || (ctx->eventMask & event) == 0)
        return;
    FsaApiEntryExit scope("callback-from-FsaRegisterGeneralCallback");
    if (ctx->eventCallback(ctx->apiHandle, event, details, ctx->eventUserData) == 0)
        ctx->eventMask &= ~event;
}

// Each step runs even after an earlier one throws. keep holds only the first failure, and the
// handle and context are always deleted before that status is returned.
extern "C" FSA_STATUS FsaCloseAdapter(void* handle)
{
    FsaApiEntryExit scope("FsaCloseAdapter");
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(handle);
    if (ctx == nullptr)
        return FSA_STS_INVALID_HANDLE;
    FSA_STATUS status = FSA_STS_SUCCESS;
    auto keep = [&status](FSA_STATUS s) {
        if (status == FSA_STS_SUCCESS)
            status = s;
    };
    // An event thread reads the context until it has ended.
    try {
        AIF_StopThreadProcessing(ctx);
    } catch (FSA_STATUS s) {
        keep(s);
    }
    for (void*& channel : ctx->aifChannel) {
        if (channel == nullptr)
            continue;
        try {
            faos_CloseAIFReceiveChannel(ctx, channel);
        } catch (FSA_STATUS s) {
            keep(s);
        }
        channel = nullptr;
    }
    try {
        FsaCloseLocalAdapter(ctx);
    } catch (FSA_STATUS s) {
        keep(s);
    }
    try {
        // Event 2 goes to the registered callback while the context still exists.
        FsaGeneralCallbackShell(ctx, 2, nullptr);
    } catch (FSA_STATUS s) {
        keep(s);
    }
    UtilDeleteHandle(handle);
    delete ctx;
    return status;
}

namespace {

// Searches at most 16 entries, compares serial1, and returns the first match.
FSA_STATUS lookupSerial(void* handle, uint32_t serial, uint32_t* index)
{
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(handle);
    if (ctx == nullptr)
        return FSA_STS_INVALID_HANDLE;
    const uint32_t count = std::min<uint32_t>(ctx->handleSerialCount, 16);
    for (uint32_t i = 0; i < count; ++i) {
        if (ctx->handleSerial[i].serial1 == serial) {
            *index = i;
            return FSA_STS_SUCCESS;
        }
    }
    return FSA_STS_ADAPTER_NOT_FOUND;
}

}  // namespace

extern "C" FSA_STATUS FsaGetIndexFromSerial(void* handle, uint32_t serial, uint32_t* indexOut)
{
    // The output is zeroed first, so it reads 0 whenever the lookup fails.
    if (indexOut != nullptr)
        *indexOut = 0;
    uint32_t index = 0;
    const FSA_STATUS found = lookupSerial(handle, serial, &index);
    if (found == FSA_STS_SUCCESS && indexOut != nullptr)
        *indexOut = index;
    return found;
}

namespace {
// This counter is per thread and counts failures noted on the thread for any context, including a
// null one.
thread_local uint32_t threadDriverFailures = 0;
}  // namespace

void FsaNoteDriverFailure(FSAAPI_CONTEXT* ctx)
{
    if (ctx != nullptr)
        ++ctx->driverFailures;
    ++threadDriverFailures;
}

extern "C" FSA_STATUS FsaGetThreadDriverFailures(uint32_t* count)
{
    if (count == nullptr)
        return FSA_STS_BAD_PARAMETER;
    *count = threadDriverFailures;
    return FSA_STS_SUCCESS;
}

// Asked between the calls of a read, on the reader's own thread: no gate,
// no mutex and no request, so that the answer costs nothing and tells of
// the requests as they were answered.
extern "C" FSA_STATUS FsaGetDriverFailures(void* handle, uint32_t* count)
{
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(handle);
    if (ctx == nullptr)
        return FSA_STS_INVALID_HANDLE;
    if (count == nullptr)
        return FSA_STS_BAD_PARAMETER;
    *count = ctx->driverFailures.load();
    return FSA_STS_SUCCESS;
}

extern "C" FSA_STATUS FsaGetConnectorMapSize(void* handle, unsigned int* size)
{
    return FsaExportedCall("FsaGetConnectorMapSize", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        if (size != nullptr)
            *size = ctx->connectorMap != nullptr ? ctx->connectorMapBytes : 0;
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

extern "C" FSA_STATUS FsaGetConnectorMap(void* handle, void* buffer)
{
    return FsaExportedCall("FsaGetConnectorMap", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        // buffer must hold the size FsaGetConnectorMapSize reports. With no map, the call fails
        // with GENERAL_FAILURE.
        if (buffer == nullptr || ctx->connectorMap == nullptr)
            return static_cast<FSA_STATUS>(FSA_STS_GENERAL_FAILURE);
        std::memcpy(buffer, ctx->connectorMap, ctx->connectorMapBytes);
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

FSA_STATUS internalPauseResumeIo(void* handle, int timeoutSeconds, int noRescan)
{
    return FsaExportedCall("internalPauseResumeIo", handle, FSA_READ_ONLY_PAUSE_OK_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        const int paused = FsaContextIsAdapterPaused(ctx);
        // A nonzero timeout pauses, but is refused if already paused. A negative timeout becomes
        // 0x7FFFFFFF seconds.
        if (timeoutSeconds != 0) {
            if (paused)
                return static_cast<FSA_STATUS>(FSA_STS_ADAPTER_PAUSED);
            const unsigned seconds = timeoutSeconds < 0 ? 0x7FFFFFFFu : static_cast<unsigned>(timeoutSeconds);
            ctx->paused = 1;
            CT_PauseIo(ctx, seconds, 0, noRescan);
            return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
        }
        // Zero means resume. An adapter that is not paused is paused first for 150 seconds, with
        // third argument 1, so that the release always follows a pause.
        if (!paused) {
            ctx->paused = 1;
            CT_PauseIo(ctx, 150, 1, noRescan);
        }
        CT_ReleaseIo(ctx);
        constexpr unsigned kBudgetMs = 120000;
        constexpr unsigned kPollMs = 2500;
        // Polls every 2.5 seconds for up to 120 seconds, which is 48 polls. The result is success
        // even if the adapter still reports paused, and ctx->paused then stays 1.
        for (unsigned waited = 0; ctx->paused && waited < kBudgetMs; waited += kPollMs) {
            faos_Sleep(kPollMs);
            ctx->paused = FsaContextIsAdapterPaused(ctx);
        }
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

extern "C" FSA_STATUS FsaPauseResumeIo(void* handle, int timeoutSeconds, int noRescan)
{
    // The outer call uses the read-write pause-ok class and the inner one the read-only pause-ok
    // class, both on the same handle.
    return FsaExportedCall("FsaPauseResumeIo", handle, FSA_RW_PAUSE_OK_ROUTINE,
                           [&](FSAAPI_CONTEXT*) { return internalPauseResumeIo(handle, timeoutSeconds, noRescan); });
}

extern "C" FSA_STATUS FsaPauseResumeIoStatus(void* handle, unsigned int* state)
{
    return FsaExportedCall("FsaPauseResumeIoStatus", handle, FSA_OS_READ_WRITE_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        // Reports the paused flag cached in the context, without asking the adapter.
        if (state != nullptr)
            *state = ctx->paused ? static_cast<unsigned>(FSA_STS_ADAPTER_PAUSED)
                                 : static_cast<unsigned>(FSA_STS_NOT_PAUSED);
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}

extern "C" FSA_STATUS FsaResetScsiBus(void* handle, unsigned int bus)
{
    return FsaExportedCall("FsaResetScsiBus", handle, FSA_RW_PAUSE_OK_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        EnhancedGetBusInfo_CSS info = {};
        const FSA_STATUS read = SCSI_GetBusInfo(ctx, &info);
        if (read != FSA_STS_SUCCESS)
            return read;
        // The bus must be below the reported count. For example, 2 buses accepts 0 and 1.
        if (bus >= faGetLe32(info.bytes + 4))
            return static_cast<FSA_STATUS>(FSA_STS_INVALID_BUS);
        uint8_t data[4];
        faPutLe32(data, bus);
        return SCSI_sendfib(ctx, 0, 22, data, sizeof data, 1);
    });
}

extern "C" FSA_STATUS FsaPauseResumeIoStatusEx(void* handle, uint32_t index, unsigned int* state)
{
    void* entry = nullptr;
    const FSA_STATUS found = FsaGetHandleFromIndex(handle, index, &entry);
    // The Ex variants resolve the index to a handle and then call the plain export.
    return found != FSA_STS_SUCCESS ? found : FsaPauseResumeIoStatus(entry, state);
}

extern "C" FSA_STATUS FsaResetScsiBusEx(void* handle, uint32_t index, unsigned int bus)
{
    void* entry = nullptr;
    const FSA_STATUS found = FsaGetHandleFromIndex(handle, index, &entry);
    return found != FSA_STS_SUCCESS ? found : FsaResetScsiBus(entry, bus);
}

extern "C" FSA_STATUS FsaGetDriveLetterUsage(void* handle)
{
    // Passes FsaExportedCall's checks and then always reports NOT_AVAILABLE_ON_OS.
    return FsaExportedCall("FsaGetDriveLetterUsage", handle, FSA_READ_ONLY_ROUTINE,
                           [](FSAAPI_CONTEXT*) { return static_cast<FSA_STATUS>(FSA_STS_NOT_AVAILABLE_ON_OS); });
}

extern "C" FSA_STATUS FsaGetDriveLetterUsageEx(void* handle, uint32_t index)
{
    void* entry = nullptr;
    const FSA_STATUS found = FsaGetHandleFromIndex(handle, index, &entry);
    return found != FSA_STS_SUCCESS ? found : FsaGetDriveLetterUsage(entry);
}

extern "C" FSA_STATUS FsaNTLinkForContainer(void* handle, uint32_t operation)
{
    return FsaExportedCall("FsaNTLinkForContainer", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        const int mode = ctx->accessMode;
        // Modes 1, 3 and 6 count as write. Operation 1 is also allowed in modes 4 and 5. For
        // example, mode 2 with operation 3 gives NOT_OPEN_READ_WRITE, and mode 2 with operation 5
        // reaches the OS test.
        const bool writeMode = mode == 1 || mode == 3 || mode == 6;
        if (operation == 1 && !(writeMode || mode == 4 || mode == 5))
            return static_cast<FSA_STATUS>(FSA_STS_NOT_OPEN_READ_WRITE);
        if (operation == 1 || operation == 5 || operation == 6 || writeMode) {
            // Only the OS type 10 has these links; this host is type 5.
            const uint32_t os = ctx->osTypeOverride != 0 ? ctx->osTypeOverride : ctx->osType;
            return os == 10 ? static_cast<FSA_STATUS>(533) : static_cast<FSA_STATUS>(FSA_STS_NOT_AVAILABLE_ON_OS);
        }
        return static_cast<FSA_STATUS>(FSA_STS_NOT_OPEN_READ_WRITE);
    });
}

extern "C" FSA_STATUS FsaLinkForContainerExInternal(void* handle, uint32_t serial, uint32_t operation)
{
    void* entry = nullptr;
    const FSA_STATUS found = FsaGetHandleFromSerial(handle, serial, &entry);
    return found != FSA_STS_SUCCESS ? found : FsaNTLinkForContainer(entry, operation);
}

extern "C" int FsaIsRunningAsServer() { return 0; }

namespace {

// Set to 1 by a grant and never reset in this file.
std::atomic<int> notThreadOwner{0};

}  // namespace

int FSAAPI_SIM_DRIVE_LETTER[26] = {-2, -2, -2, 0,  1,  -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

extern "C" FSA_STATUS FsaInitCreateThread(int thread)
{
    const int granted = faos_GrantThreadOwnership(thread);
    // The grant result is also returned as the status as it is, so success comes back as 1.
    if (granted == 1)
        notThreadOwner = 1;
    return static_cast<FSA_STATUS>(granted);
}

int FsaIsNotThreadOwner() { return notThreadOwner.load(); }

void AIF_FileSystemChange(FSAAPI_CONTEXT* ctx, unsigned int container)
{
    constexpr uint32_t kFileSystemChange = 128;
    // The details carry the container's number, unique id and adapter word at bytes 0, 4 and 8.
    // They go to every client as event 128.
    tag_FSA_CONTAINER id;
    CT_GetStandardID(ctx, &id, container);
    FSA_EVENT_DETAILS details{};
    faPutLe32(details.bytes, id.number);
    faPutLe32(details.bytes + 4, id.uniqueId);
    faPutLe32(details.bytes + 8, id.adapterWord);
    AIF_SendEventToAllClients(ctx, kFileSystemChange, &details);
}
