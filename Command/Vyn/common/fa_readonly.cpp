/*
 * Builds an adapter context's general-information record by sending FIB requests to the controller
 * and copying reply fields into the record kept in the context, then copies that record out to the
 * caller. FsaGetGeneralInformation2 runs the refresh steps in a fixed order: supplement, heat
 * sensor, serial, cache policy and dynamic properties, then it publishes the option words. The
 * option words live in the context and outlast each call, so a bit that one refresh clears stays
 * clear for later refreshes. The file also looks up adapter handles by index or serial, and wraps
 * the OS layer's container removal, change and exposure calls in handle-taking exports that turn a
 * thrown FSA_STATUS into the return value. It also maps container types to extended types by
 * walking member and snapshot containers.
 */
#include "Command/Vyn/common/fa_readonly.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_fib.h"
#include "Command/Vyn/common/fa_frame.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_lowlevel.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/common/fa_utils.h"
#include "Command/Vyn/os/faux_ctrprep.h"
#include "Command/Vyn/os/faux_hwcomm.h"
#include "Command/Vyn/os/faux_misc.h"
#include "Command/Vyn/os/faux_oem_ulb.h"

#include <algorithm>
#include <cstring>

namespace {

// FIB commands of the refresh.
constexpr uint16_t kFibAdapterInfo = 703;
constexpr uint16_t kFibSupplementInfo = 706;
constexpr uint16_t kFibHeatSensor = 803;
constexpr uint16_t kFibMfgSerial = 906;
constexpr uint16_t kFibContainer = 500;

// The reply payload starts 32 bytes into the 512-byte FIB buffer, so 480 payload bytes fit, which
// is exactly kPropertiesBytes.
constexpr unsigned kFibHeader = 32;
constexpr unsigned kFibBytes = 512;

// Adapter information reply: serial words.
constexpr size_t kAiSerial0 = 68;
constexpr size_t kAiSerial1 = 72;
// Supplement information reply.
constexpr size_t kSupVersion = 32;
constexpr size_t kSupOptions2 = 36;
constexpr size_t kSupMorphMask = 112;
constexpr size_t kSupOptions3 = 144;
constexpr size_t kSupPerformanceModes = 156;
// Heat-sensor reply.
constexpr size_t kHeatTemperature = 36;
constexpr size_t kHeatLow = 40;
constexpr size_t kHeatHigh = 42;

// Dynamic adapter properties record.
constexpr size_t kPropertiesBytes = 480;
// Written as the first payload word of the container request to ask for the properties record.
constexpr uint32_t kPropertiesGet = 25;
constexpr size_t kPropMask = 4;
constexpr size_t kPropTaskPriority = 44;
constexpr size_t kPropFlags = 48;
constexpr size_t kPropSsdDrives = 53;
constexpr size_t kPropFlushRate = 54;
constexpr size_t kPropReadFactor = 58;
constexpr size_t kPropWriteFactor = 59;
constexpr size_t kPropPerformanceMode = 88;
constexpr size_t kPropPower = 92;
constexpr size_t kPropStayAwakeStart = 96;
constexpr size_t kPropStayAwakeEnd = 100;
constexpr size_t kPropSpinUpInternal = 104;
constexpr size_t kPropSpinUpExternal = 108;
constexpr size_t kPropUtc = 112;
constexpr size_t kPropProperty17 = 116;
constexpr size_t kPropDirtyPages = 120;

constexpr uint32_t kDefaultMorphMask = 0xF0F9B;
// Room for 18 wide characters; each takes 4 bytes in the record.
constexpr uint32_t kDescriptionChars = 18;
// Only supplement versions above this one carry option words 2 and 3.
constexpr uint32_t kNoSupplementVersion = 1;

// The record sits inside the context, so the put helpers change the record that later calls copy
// out.
FSA_GENERAL_INFO2& gi(FSAAPI_CONTEXT* ctx) { return ctx->generalInfo; }

// Record fields are little-endian whatever the host order, and `field` is a byte offset into the
// record.
void put32(FSAAPI_CONTEXT* ctx, size_t field, uint32_t v) { faPutLe32(gi(ctx).bytes + field, v); }
void put16(FSAAPI_CONTEXT* ctx, size_t field, uint16_t v) { faPutLe16(gi(ctx).bytes + field, v); }
void put8(FSAAPI_CONTEXT* ctx, size_t field, uint8_t v) { gi(ctx).bytes[field] = v; }

// Eight bytes in all: dash, type, minor and major as single bytes, then the build as a
// little-endian word at field + 4.
void putRevision(uint8_t* record, size_t field, const FSA_REVISION& rev)
{
    record[field + 0] = rev.dash;
    record[field + 1] = rev.type;
    record[field + 2] = rev.minor;
    record[field + 3] = rev.major;
    faPutLe32(record + field + 4, rev.buildNumber);
}

// Copies at most `room` characters and stops right after writing the terminating zero. "No
// Information" fills 15 slots (60 bytes), within 18. A text of `room` or more characters gets no
// terminator.
void putWideText(uint8_t* record, size_t field, const wchar_t* text, uint32_t room)
{
    for (uint32_t i = 0; i < room; ++i) {
        const wchar_t c = text[i];
        faPutLe32(record + field + 4 * i, static_cast<uint32_t>(c));
        if (c == L'\0')
            break;
    }
}

// A FIB of `command` with a zeroed payload of `size` bytes, built in place.
void buildFib(uint8_t* fib, uint16_t command, uint16_t size)
{
    faBuildFib(fib, kFibBytes, command, size);
}

_FIB* asFib(uint8_t* fib) { return faAsFib(fib); }

// Copies each field of the properties record whose bit is set in the mask word at offset 4. The
// power-related fields are zeroed first, so a clear bit makes them read 0 instead of their values
// from the last refresh. Other fields keep their earlier values.
void mapDynamicProperties(FSAAPI_CONTEXT* ctx)
{
    const uint8_t* p = ctx->dynamicProperties;
    const uint32_t mask = faGetLe32(p + kPropMask);
    auto has = [mask](unsigned bit) { return (mask & (1u << bit)) != 0; };
    uint32_t& opt1 = FsaOptionWord1(ctx);
    uint32_t& opt4 = FsaOptionWord4(ctx);

    if (has(0)) {
        opt4 |= 1u << 0;
        // The stored priority was already re-encoded by SendGetDynamicAdapterPropertiesFib. The
        // shift drops its low bit, so a stored 4 becomes 2.
        put32(ctx, GI_DEFAULT_TASK_PRIORITY, faGetLe32(p + kPropTaskPriority) >> 1);
    }
    if (has(10)) {
        opt4 |= 1u << 1;
        put32(ctx, GI_PERFORMANCE_MODE, faGetLe32(p + kPropPerformanceMode));
    }
    // The power word is rebuilt on every call from bits 12, 13 and 18 only.
    uint32_t power = 0;
    put32(ctx, GI_STAY_AWAKE_START, 0);
    put32(ctx, GI_STAY_AWAKE_END, 0);
    put32(ctx, GI_SPINUP_INTERNAL, 0);
    put32(ctx, GI_SPINUP_EXTERNAL, 0);
    put32(ctx, GI_UTC_DIFFERENCE, 0);
    put32(ctx, GI_DYNAMIC_PROPERTY_17, 0);
    put8(ctx, GI_STAY_AWAKE_DAYS, 0);
    const uint8_t powerByte = p[kPropPower];
    // Read at the same offset as powerByte, so it also covers the following byte.
    const uint16_t powerWord = faGetLe16(p + kPropPower);
    if (has(12))
        power |= powerByte & 0x07;
    if (has(13))
        power |= powerByte & 0x18;
    if (has(14)) {
        put32(ctx, GI_STAY_AWAKE_START, faGetLe32(p + kPropStayAwakeStart));
        put32(ctx, GI_STAY_AWAKE_END, faGetLe32(p + kPropStayAwakeEnd));
    }
    if (has(15)) {
        put32(ctx, GI_SPINUP_INTERNAL, faGetLe32(p + kPropSpinUpInternal));
        put32(ctx, GI_SPINUP_EXTERNAL, faGetLe32(p + kPropSpinUpExternal));
    }
    if (has(16))
        put32(ctx, GI_UTC_DIFFERENCE, faGetLe32(p + kPropUtc));
    if (has(17))
        put32(ctx, GI_DYNAMIC_PROPERTY_17, faGetLe32(p + kPropProperty17));
    // Bit 18 always sets power bit 5, and sets bit 6 when the byte has 0x20. The stay-awake days
    // are bits 6 to 12 of the word and are written only when nonzero. A word of 0x00C0 gives 3
    // days.
    if (has(18)) {
        power |= 1u << 5;
        if (powerByte & 0x20)
            power |= 1u << 6;
        if (powerWord & 0x1FC0)
            put8(ctx, GI_STAY_AWAKE_DAYS, static_cast<uint8_t>((powerWord >> 6) & 127));
    }
    put32(ctx, GI_POWER_MANAGEMENT, power);
    if (has(20))
        put8(ctx, GI_SSD_CACHE_DRIVES, p[kPropSsdDrives]);
    if (has(19)) {
        // Sets bit 7 of the byte and keeps its other bits; the enabled value is bit 5 of the flags
        // byte.
        put8(ctx, GI_NCQ_FLAGS, static_cast<uint8_t>(gi(ctx).bytes[GI_NCQ_FLAGS] | 0x80));
        put32(ctx, GI_NCQ_ENABLED, (p[kPropFlags] >> 5) & 1);
    }
    if (has(21))
        put16(ctx, GI_SSD_FLUSH_FETCH_RATE, faGetLe16(p + kPropFlushRate));
    // The threshold is a single byte widened into a 16-bit field.
    if (has(23))
        put16(ctx, GI_DIRTY_PAGE_THRESHOLD, p[kPropDirtyPages]);
    if (has(11)) {
        opt1 |= FSA_OPT1_STATISTICS;
        put32(ctx, GI_STATISTICS_ENABLED, (p[kPropFlags] >> 4) & 1);
    }
    if (has(22)) {
        put8(ctx, GI_SSD_READ_FACTOR, p[kPropReadFactor]);
        put8(ctx, GI_SSD_WRITE_FACTOR, p[kPropWriteFactor]);
    }
    // Bit 8 is only ORed in, never cleared, so once seen it stays set across refreshes.
    if (has(24))
        put32(ctx, GI_FURTHER_FLAGS, faGetLe32(gi(ctx).bytes + GI_FURTHER_FLAGS) | (1u << 8));
}

// Step 2 of the refresh: supplement information, then the heat sensor.
void refreshSupplement(FSAAPI_CONTEXT* ctx)
{
    alignas(8) uint8_t fib[kFibBytes];
    buildFib(fib, kFibSupplementInfo, 4);
    // The send status is not checked. FsaInitSupportedOptions resets option words 2 and 4 and
    // reads them from the buffer as it stands after the call.
    FsaInternalSendReceiveFib(ctx, asFib(fib), 1, kFibBytes);
    FsaInitSupportedOptions(ctx, fib + kFibHeader);
}

void refreshHeatSensor(FSAAPI_CONTEXT* ctx)
{
    alignas(8) uint8_t heat[kFibBytes];
    buildFib(heat, kFibHeatSensor, 4);
    // The first payload word of the request is set to 1 before sending.
    faPutLe32(heat + kFibHeader, 1);
    // On success, three 16-bit readings are copied from reply offsets 36, 40 and 42.
    if (FsaInternalSendReceiveFib(ctx, asFib(heat), 0, kFibBytes) == FSA_STS_SUCCESS) {
        put16(ctx, GI_HEAT_TEMPERATURE, faGetLe16(heat + kFibHeader + kHeatTemperature));
        put16(ctx, GI_HEAT_LOW, faGetLe16(heat + kFibHeader + kHeatLow));
        put16(ctx, GI_HEAT_HIGH, faGetLe16(heat + kFibHeader + kHeatHigh));
    } else {
        // Until the close: later refreshes and every gate see it cleared.
        FsaOptionWord1(ctx) &= ~FSA_OPT1_HEAT_SENSOR;
    }
}

// Steps 3 and 4: the manufacturing serial reply, then the adapter
// information when the serial is still unknown.
void refreshSerial(FSAAPI_CONTEXT* ctx)
{
    uint32_t& opt2 = FsaOptionWord2(ctx);
    if (opt2 & FSA_OPT2_MFG_SERIAL) {
        alignas(8) uint8_t fib[kFibBytes];
        buildFib(fib, kFibMfgSerial, 4);
        const FSA_STATUS sent = FsaInternalSendReceiveFib(ctx, asFib(fib), 0, kFibBytes);
        const uint8_t* reply = fib + kFibHeader;
        // The reply is taken when the send succeeded or when its first word reads 1. The two
        // serial words are at +4 and +8, the long serial at +12.
        if (sent == FSA_STS_SUCCESS || faGetLe32(reply) == 1) {
            put32(ctx, GI_SERIAL_NUMBER_0, faGetLe32(reply + 4));
            put32(ctx, GI_SERIAL_NUMBER_1, faGetLe32(reply + 8));
            put32(ctx, GI_LONG_SERIAL, faGetLe32(reply + 12));
        } else {
            // Clearing the bit makes later refreshes skip this request.
            opt2 &= ~FSA_OPT2_MFG_SERIAL;
            put32(ctx, GI_LONG_SERIAL, 0);
        }
    }
    // Falls back to the adapter-information reply (words at 68 and 72) while serial word 0 is
    // zero. This also clears the manufacturing-serial bit, so later refreshes ask again only if
    // the stored serial is still zero.
    if (faGetLe32(gi(ctx).bytes + GI_SERIAL_NUMBER_0) == 0) {
        alignas(8) uint8_t fib[kFibBytes];
        buildFib(fib, kFibAdapterInfo, 4);
        FsaInternalSendReceiveFib(ctx, asFib(fib), 1, kFibBytes);
        opt2 &= ~FSA_OPT2_MFG_SERIAL;
        put32(ctx, GI_LONG_SERIAL, 0);
        put32(ctx, GI_SERIAL_NUMBER_0, faGetLe32(fib + kFibHeader + kAiSerial0));
        put32(ctx, GI_SERIAL_NUMBER_1, faGetLe32(fib + kFibHeader + kAiSerial1));
    }
}

void refreshCachePolicy(FSAAPI_CONTEXT* ctx)
{
    // Two bits: bit 1 from the first answer, bit 1 from the second. First 1 and second 0 gives 2.
    // An unsupported option or a thrown status gives 0.
    uint32_t policy = 0;
    if (FsaOptionWord2(ctx) & FSA_OPT2_DEVICE_CACHE_POLICY) {
        try {
            int first = 0;
            int second = 0;
            CT_GetControllerDeviceCachePolicy(ctx, &first, &second);
            policy = (first != 0 ? 0x2u : 0u) | (second != 0 ? 0x1u : 0u);
        } catch (FSA_STATUS) {
            policy = 0;
        }
    }
    put32(ctx, GI_DEVICE_CACHE_POLICY, policy);
}

// The option words into their places in the record.
void publishOptionWords(FSAAPI_CONTEXT* ctx)
{
    put32(ctx, GI_SUPPORTED_OPTIONS, FsaOptionWord1(ctx));
    put32(ctx, GI_SUPPORTED_OPTIONS2, FsaOptionWord2(ctx));
    put32(ctx, GI_OPTION_WORD3, FsaOptionWord3(ctx));
    put32(ctx, GI_OPTION_WORD4, FsaOptionWord4(ctx));
    // The morph mask comes from ctx->optionWord2, a separate field from FsaOptionWord2, which is
    // supportedOptions.
    put32(ctx, GI_MORPH_SUPPORT_MASK, ctx->optionWord2);
}

}  // namespace

// Each accessor returns a reference, so writes through it change the context.
uint32_t& FsaOptionWord1(FSAAPI_CONTEXT* ctx) { return ctx->adapterOptions; }
uint32_t& FsaOptionWord2(FSAAPI_CONTEXT* ctx) { return ctx->supportedOptions; }
uint32_t& FsaOptionWord3(FSAAPI_CONTEXT* ctx) { return ctx->supplementInfoWord; }
uint32_t& FsaOptionWord4(FSAAPI_CONTEXT* ctx) { return ctx->featureEnable; }

// Resets option words 2 and 4, the snapshot count and the morph mask to the default. Word 3 is
// left as it was when there is no supplement or its version is 1 or below. With version 3, words 2
// and 3 load but the morph mask stays the default, since only versions above 6 carry it.
// Performance modes load for any supplement.
void FsaInitSupportedOptions(FSAAPI_CONTEXT* ctx, const uint8_t* supplement)
{
    uint32_t& opt2 = FsaOptionWord2(ctx);
    uint32_t& opt4 = FsaOptionWord4(ctx);
    opt2 = 0;
    opt4 = 0;
    put8(ctx, GI_NUM_OF_SNAPSHOTS, 0);
    ctx->optionWord2 = kDefaultMorphMask;
    if (supplement != nullptr) {
        const uint32_t version = faGetLe32(supplement + kSupVersion);
        if (version > kNoSupplementVersion) {
            opt2 = faGetLe32(supplement + kSupOptions2);
            FsaOptionWord3(ctx) = faGetLe32(supplement + kSupOptions3);
        }
        if (version > 6)
            ctx->optionWord2 = faGetLe32(supplement + kSupMorphMask);
        ctx->furtherOptions = faGetLe32(supplement + kSupPerformanceModes);
        put32(ctx, GI_PERFORMANCE_MODES, ctx->furtherOptions);
    }
    // Option 2 bit 0x10 turns on option 4 bits 2 to 6 (0x7C); bit 0x1 gives four snapshots.
    if (opt2 & 0x10)
        opt4 |= 0x7C;
    if (opt2 & 0x1)
        put8(ctx, GI_NUM_OF_SNAPSHOTS, 4);
}

// The table holds at most 16 entries whatever the count says. `out` may be null just to test an
// index; a miss sets it to null.
FSA_STATUS FsaGetHandleFromIndex(void* handle, uint32_t index, void** out)
{
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(handle);
    if (ctx == nullptr)
        return FSA_STS_INVALID_HANDLE;
    const uint32_t count = std::min<uint32_t>(ctx->handleSerialCount, 16);
    if (index >= count) {
        if (out != nullptr)
            *out = nullptr;
        return FSA_STS_ADAPTER_NOT_FOUND;
    }
    if (out != nullptr)
        *out = FsaHandleFromNumber(ctx->handleSerial[index].handle);
    return FSA_STS_SUCCESS;
}

// `out` is nulled first, so every failure leaves it null. The first entry whose serial1 matches
// wins, so a later duplicate is never returned.
FSA_STATUS FsaGetHandleFromSerial(void* handle, uint32_t serial, void** out)
{
    if (out != nullptr)
        *out = nullptr;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(handle);
    if (ctx == nullptr)
        return FSA_STS_INVALID_HANDLE;
    const uint32_t count = std::min<uint32_t>(ctx->handleSerialCount, 16);
    for (uint32_t i = 0; i < count; ++i) {
        if (ctx->handleSerial[i].serial1 == serial) {
            if (out != nullptr)
                *out = FsaHandleFromNumber(ctx->handleSerial[i].handle);
            return FSA_STS_SUCCESS;
        }
    }
    return FSA_STS_ADAPTER_NOT_FOUND;
}

FSA_STATUS SendGetDynamicAdapterPropertiesFib(FSAAPI_CONTEXT* ctx, void* record)
{
    if ((FsaOptionWord2(ctx) & FSA_OPT2_DYNAMIC_PROPERTIES) == 0)
        return FSA_STS_NOT_SUPPORTED;
    alignas(8) uint8_t fib[kFibBytes];
    FSA_STATUS sent = FSA_STS_SUCCESS;
    // Up to two attempts. The FIB is rebuilt each time because the reply overwrites the buffer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        buildFib(fib, kFibContainer, kPropertiesBytes);
        faPutLe32(fib + kFibHeader, kPropertiesGet);
        sent = FsaInternalSendReceiveFib(ctx, asFib(fib), 0, kFibBytes);
        if (sent == FSA_STS_SUCCESS)
            break;
    }
    if (sent != FSA_STS_SUCCESS)
        return sent;
    const uint8_t* reply = fib + kFibHeader;
    // A nonzero first reply word counts as a failure even though the send succeeded.
    if (faGetLe32(reply) != 0)
        return FSA_STS_CT_GENERIC_FAILURE;
    uint8_t* out = static_cast<uint8_t*>(record);
    std::memcpy(out, reply, kPropertiesBytes);
    const uint32_t priority = faGetLe32(out + kPropTaskPriority);
    const uint32_t p = priority >> 1;
    // Keeps the low bit and replaces the rest: p 1 gives 2, p 2 gives 0, anything else gives 4. A
    // stored 3 becomes 3, 4 becomes 0 and 6 becomes 4. mapDynamicProperties later shifts these to
    // 1, 0 and 2.
    faPutLe32(out + kPropTaskPriority, (priority & 1) | (p == 1 ? 2u : p == 2 ? 0u : 4u));
    return FSA_STS_SUCCESS;
}

// Removal, change and exposure of a container for the host: the work is the
// OS layer's; these add the no-host-driver shortcut and the status mapping.
// The handle-taking exports resolve the handle without a gate or the context
// mutex, so a container operation that holds the mutex may call them.

namespace {

// Returned when the OS layer gives no removal state for a local adapter.
constexpr FSA_STATUS kNoRemovalState = 399;

// An unknown handle returns INVALID_HANDLE without running `work`. Only exceptions of type
// FSA_STATUS are caught; others pass through.
template <class Work>
FSA_STATUS onContextOf(void* handle, Work&& work)
{
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(handle);
    if (ctx == nullptr)
        return FSA_STS_INVALID_HANDLE;
    try {
        return work(ctx);
    } catch (FSA_STATUS thrown) {
        return thrown;
    }
}

}  // namespace

// `out` is nulled first so the caller sees null on every early return. With no host driver it
// succeeds without state, and the matching completion call skips too. A remote adapter (1) with no
// state also succeeds.
FSA_STATUS FsaPrepareCtrForRemoval(FSAAPI_CONTEXT* ctx, int container, int permanent, int force,
                                   FAOS_CTR_REMOVE_BASE** out)
{
    *out = nullptr;
    if (PCK_HasNoHostDriver(ctx))
        return FSA_STS_SUCCESS;
    FAOS_CTR_REMOVE* state = faos_PrepareCtrForRemoval(ctx, container, permanent, force);
    if (state == nullptr)
        return ctx->remoteAdapter == 1 ? static_cast<FSA_STATUS>(FSA_STS_SUCCESS) : kNoRemovalState;
    *out = state;
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaCtrRemovalComplete(FSAAPI_CONTEXT* ctx, int container, int failed, FAOS_CTR_REMOVE_BASE* state)
{
    if (PCK_HasNoHostDriver(ctx))
        return FSA_STS_SUCCESS;
    // The state is cast back to the OS layer's type it was created as by
    // faos_PrepareCtrForRemoval.
    faos_CtrRemovalComplete(ctx, container, failed, static_cast<FAOS_CTR_REMOVE*>(state));
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaExposeCtrToOs(FSAAPI_CONTEXT* ctx, int container, int data)
{
    // A disk the host refused is no disk of the host: the caller says so.
    if (!faos_ExposeCtrToOs(ctx, static_cast<unsigned>(container), data))
        return FSA_STS_UX_IOCTL_FAILED;
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaPrepareCtrForChange(FSAAPI_CONTEXT* ctx, uint32_t container, FAOS_CTR_CHANGE_BASE** out)
{
    *out = nullptr;
    // This host keeps no state across a change: the OS layer answers 0.
    faos_PrepareCtrForChange(ctx, static_cast<int>(container));
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaCtrChangeComplete(FSAAPI_CONTEXT* ctx, int container, int failed, FAOS_CTR_CHANGE_BASE*)
{
    faos_CtrChangeComplete(ctx, container, failed);
    return FSA_STS_SUCCESS;
}

// Same name as the context form; the FSAAPI_CONTEXT* argument in the lambda picks that overload. A
// null `out` is rejected before the handle is resolved.
extern "C" FSA_STATUS FsaPrepareCtrForRemoval(void* handle, int container, int permanent, int force,
                                              FAOS_CTR_REMOVE_BASE** out)
{
    if (out == nullptr)
        return FSA_STS_BAD_PARAMETER;
    *out = nullptr;
    return onContextOf(handle, [&](FSAAPI_CONTEXT* ctx) {
        return FsaPrepareCtrForRemoval(ctx, container, permanent, force, out);
    });
}

extern "C" FSA_STATUS FsaCtrRemovalComplete(void* handle, int container, int failed, FAOS_CTR_REMOVE_BASE* state)
{
    return onContextOf(handle,
                       [&](FSAAPI_CONTEXT* ctx) { return FsaCtrRemovalComplete(ctx, container, failed, state); });
}

extern "C" FSA_STATUS FsaExposeCtrToOs(void* handle, int container, int data)
{
    return onContextOf(handle, [&](FSAAPI_CONTEXT* ctx) { return FsaExposeCtrToOs(ctx, container, data); });
}

extern "C" FSA_STATUS FsaPrepareCtrForChange(void* handle, uint32_t container, FAOS_CTR_CHANGE_BASE** out)
{
    if (out == nullptr)
        return FSA_STS_BAD_PARAMETER;
    *out = nullptr;
    return onContextOf(handle, [&](FSAAPI_CONTEXT* ctx) { return FsaPrepareCtrForChange(ctx, container, out); });
}

extern "C" FSA_STATUS FsaCtrChangeComplete(void* handle, int container, int failed, FAOS_CTR_CHANGE_BASE* state)
{
    return onContextOf(handle,
                       [&](FSAAPI_CONTEXT* ctx) { return FsaCtrChangeComplete(ctx, container, failed, state); });
}

// A null context or flag is rejected before the OS layer is asked.
FSA_STATUS FsaCtrIsSystemBootDevice(FSAAPI_CONTEXT* ctx, uint32_t controller, int* flag)
{
    if (ctx == nullptr || flag == nullptr)
        return FSA_STS_BAD_PARAMETER;
    *flag = faos_CtrIsSystemBootDevice(ctx, static_cast<int>(controller));
    return FSA_STS_SUCCESS;
}

// A null `out` returns silently. An unknown handle yields a zeroed record holding only the
// revision, the description text, the OEM and the OS type.
void FsaGetGeneralInformation2(void* handle, FSA_GENERAL_INFO2* out)
{
    if (out == nullptr)
        return;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(handle);
    if (ctx == nullptr) {
        std::memset(out, 0, sizeof *out);
        putRevision(out->bytes, GI_API_VERSION, RevGetFullRevision());
        putWideText(out->bytes, GI_DESCRIPTION, L"No Information", kDescriptionChars);
        faPutLe32(out->bytes + GI_OEM, static_cast<uint32_t>(faos_GetOEMWithNoContext()));
        faPutLe32(out->bytes + GI_OS_TYPE, static_cast<uint32_t>(faos_GetOSType()));
        return;
    }
    // The supplement step comes first because it resets option words 2 and 4, which the serial,
    // cache-policy and properties steps read. Without supplement support those words keep their
    // earlier values.
    if (FsaOptionWord1(ctx) & FSA_OPT1_SUPPLEMENT)
        refreshSupplement(ctx);
    if (FsaOptionWord1(ctx) & FSA_OPT1_HEAT_SENSOR)
        refreshHeatSensor(ctx);
    refreshSerial(ctx);
    refreshCachePolicy(ctx);
    // The properties are mapped only when the fetch succeeded, so a failed fetch leaves the
    // record's earlier property fields in place.
    if ((FsaOptionWord2(ctx) & FSA_OPT2_DYNAMIC_PROPERTIES) &&
        SendGetDynamicAdapterPropertiesFib(ctx, ctx->dynamicProperties) == FSA_STS_SUCCESS)
        mapDynamicProperties(ctx);
    if (ctx->jbodSupported)
        FsaOptionWord4(ctx) |= FSA_OPT4_JBOD_DRIVER;
    // The serial words are also the context's identity of the board.
    ctx->boardSerial[0] = faGetLe32(gi(ctx).bytes + GI_SERIAL_NUMBER_0);
    ctx->boardSerial[1] = faGetLe32(gi(ctx).bytes + GI_SERIAL_NUMBER_1);
    // Publishing comes last, so the record carries the option words as the steps above left them.
    publishOptionWords(ctx);
    std::memcpy(out, &ctx->generalInfo, sizeof *out);
}

// Fills a full record, then copies only as many bytes as the short form holds, taken from the
// start of the full record.
void FsaGetGeneralInformation(void* handle, FSA_GENERAL_INFO* out)
{
    if (out == nullptr)
        return;
    FSA_GENERAL_INFO2 full;
    FsaGetGeneralInformation2(handle, &full);
    std::memcpy(out->bytes, full.bytes, sizeof out->bytes);
}

// The lambda ignores the context it is given and resolves the index-th handle itself. An index out
// of range returns ADAPTER_NOT_FOUND with `out` untouched.
FSA_STATUS FsaGetGeneralInformation2Ex(void* handle, uint32_t index, FSA_GENERAL_INFO2* out)
{
    if (out == nullptr)
        return FSA_STS_BAD_PARAMETER;
    return FsaExportedCall("FsaGetGeneralInformation2Ex", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT*) {
        void* entry = nullptr;
        const FSA_STATUS found = FsaGetHandleFromIndex(handle, index, &entry);
        if (found != FSA_STS_SUCCESS)
            return found;
        FsaGetGeneralInformation2(entry, out);
        return static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    });
}


namespace {

// Container record (cttype): word 0 member count, from word 5 the members'
// partition-table indexes, words 135 and 136 the containers a snapshot stands on.
constexpr size_t kCtMembers = 0;
constexpr size_t kCtFirstPartition = 20;
// (1152 - 20) / 4 gives 283 member words, which caps a member count read from firmware.
constexpr size_t kCtMaxMembers = (1152 - kCtFirstPartition) / 4;
// Byte offsets 540 and 544 of the record.
constexpr size_t kCtSnapshotFirst = 135 * 4;
constexpr size_t kCtSnapshotSecond = 136 * 4;
constexpr size_t kContainerRecordBytes = 1152;
// Partition record: its 64-bit start and, for an entry that stands for a
// member container (start 0), that container's number in its location word.
// The first owner of such an entry is the container it belongs to, not the
// member.
constexpr size_t kPartitionBytes = 420;
constexpr size_t kPartStart64 = 256;
constexpr size_t kPartMemberContainer = 40;
// A firmware cycle of snapshot containers must not recurse without end.
constexpr int kMaxSnapshotDepth = 4;
// Returned for every type with no mapping or an unmatched member layout.
constexpr uint32_t kTypeUnknown = 22;

bool memberOf(const uint32_t* allowed, size_t n, uint32_t t)
{
    for (size_t i = 0; i < n; ++i)
        if (allowed[i] == t)
            return true;
    return false;
}

// `placed` is true when both halves of the 64-bit start are zero. The location word is returned in
// either case.
uint32_t containerOfPartition(FSAAPI_CONTEXT* ctx, uint32_t index, bool* placed)
{
    // Zeroed, so any bytes the call does not fill read as zero.
    uint8_t partition[kPartitionBytes] = {};
    CT_GetPartitionInMemory(ctx, index, reinterpret_cast<Partition*>(partition));
    *placed = faGetLe32(partition + kPartStart64) == 0 && faGetLe32(partition + kPartStart64 + 4) == 0;
    return faGetLe32(partition + kPartMemberContainer);
}

// Types of 19 and up are unknown. For types 1 and 3, the first member's container type decides the
// result, and every member must share it. Type 1 over members all of type 2 gives 15; type 3 over
// type 4 gives 26; a type 1 over mixed types 2 and 3 gives 22.
uint32_t extendedType(FSAAPI_CONTEXT* ctx, uint32_t type, const uint8_t* record, int depth)
{
    if (type >= 19)
        return kTypeUnknown;
    if (type == 1 || type == 3) {
        const uint32_t members = std::min<uint32_t>(faGetLe32(record + kCtMembers), kCtMaxMembers);
        const uint32_t fallback = type == 1 ? 3 : 2;
        // With no members, or an unreadable first member, the result is 3 for type 1 and 2 for
        // type 3.
        if (members == 0)
            return fallback;
        bool onContainer = false;
        uint8_t member[kContainerRecordBytes] = {};
        uint32_t status = 0;
        const uint32_t first = containerOfPartition(ctx, faGetLe32(record + kCtFirstPartition), &onContainer);
        if (!onContainer || CT_GetContainer(ctx, first, member, &status) == 0)
            return fallback;
        const uint32_t t = status;
        static const uint32_t kVolumeOf[] = {1, 2, 3, 4, 13, 15, 17, 18};
        static const uint32_t kStripeOf[] = {2, 3, 4, 15, 18};
        if (type == 1 ? !memberOf(kVolumeOf, 8, t) : !memberOf(kStripeOf, 5, t))
            return kTypeUnknown;
        // The member buffer is reused for each lookup, and the first member is checked again here.
        for (uint32_t m = 0; m < members; ++m) {
            bool placed = false;
            const uint32_t c = containerOfPartition(ctx, faGetLe32(record + kCtFirstPartition + 4 * m), &placed);
            uint32_t memberStatus = 0;
            if (CT_GetContainer(ctx, c, member, &memberStatus) == 0 || memberStatus != t)
                return kTypeUnknown;
        }
        if (type == 1) {
            switch (t) {
            case 1: return 20;
            case 2: return 15;
            case 3: return 17;
            case 4: return 19;
            case 13: return 18;
            case 15: return 39;
            case 17: return 44;
            // Of the allowed types only 18 reaches here, giving 49; the matching default below
            // gives 50.
            default: return 49;
            }
        }
        switch (t) {
        case 2: return 13;
        case 3: return 14;
        case 4: return 26;
        case 15: return 37;
        default: return 50;
        }
    }
    // Snapshots follow word 135 (type 5) or 136 (type 6) and recurse with depth + 1. After four
    // levels, or on an unreadable container, the result is 6. A type 5 over a type-2 container
    // gives 1.
    if (type == 5 || type == 6) {
        if (depth >= kMaxSnapshotDepth)
            return 6;
        const uint32_t other = faGetLe32(record + (type == 5 ? kCtSnapshotFirst : kCtSnapshotSecond));
        uint8_t next[kContainerRecordBytes] = {};
        uint32_t status = 0;
        if (CT_GetContainer(ctx, other, next, &status) == 0)
            return 6;
        return extendedType(ctx, status, next, depth + 1);
    }
    switch (type) {
    case 2: return 1;
    case 4: return 4;
    case 7: return 16;
    case 8: return 21;
    case 9: return 9;
    case 10: return 13;
    case 11: return 14;
    case 12: return 15;
    case 13: return 11;
    case 15: return 34;
    case 17: return 40;
    case 18: return 45;
    default: return kTypeUnknown;  // 0, 14 and 16
    }
}

}  // namespace

// The container number is unused; the walk starts at depth 0.
uint32_t GetExtendedType(FSAAPI_CONTEXT* ctx, uint32_t /*container*/, uint32_t type, const void* record)
{
    return extendedType(ctx, type, static_cast<const uint8_t*>(record), 0);
}
