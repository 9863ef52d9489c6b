// Container cache statistics, names, unique ids, background verification and
// the consistency check of a multi-level container's sources.
#include "Command/Vyn/common/fa_intern_ctr.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_container.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "Command/Vyn/common/fa_frame.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/os/faux_ctrprep.h"
#include "common/DefaultDriveName.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Controller command codes used by the functions below.
enum : unsigned {
    CT_ENABLE_RAID5 = 120,
    CT_READ_NAME = 130,
    CT_GET_CONTAINER_LIST = 229,
    CT_WRITE_NAME = 131,
    CT_TOSS_CACHE = 132,
    CT_CACHE_SET = 111,
    CT_CACHE_STAT = 112,
    CT_CID_TO_32BITS_UID = 165,
    CT_VERIFY_CONTAINER = 173,
    CT_SET_VERIFY_DELAY = 205,
    CT_GET_VERIFY_DELAY = 206,
};

// Container status a cache-parameter change must answer; any other gives 321.
constexpr uint32_t kCacheSetDone = 264;
// Status CT_EnableRaid5 treats as success; the send result itself is ignored.
constexpr uint32_t kRaid5Enabled = 287;
// Statuses CT_GetContainerSerialNumber and CT_StartContainerVerify read as no container at that
// number.
constexpr uint32_t kNoSuchContainer = 194;
constexpr uint32_t kUnknownContainer = 12;
// Replies a verify-delay write and read must give.
constexpr uint32_t kVerifyDelaySet = 0;
constexpr uint32_t kVerifyDelayRead = 152;
constexpr FSA_STATUS kVerifyInfoFailed = 520;
constexpr FSA_STATUS kStsNotFound = 11;
constexpr FSA_STATUS kCacheSetFailed = 321;
constexpr FSA_STATUS kCacheTossFailed = 328;
constexpr FSA_STATUS kCacheStatsFailed = 329;
constexpr FSA_STATUS kSetNameFailed = 348;
constexpr FSA_STATUS kGetNameFailed = 349;
constexpr FSA_STATUS kRaid5EnableFailed = 404;
constexpr FSA_STATUS kVerifyStartFailed = 504;
constexpr FSA_STATUS kStsMixedTypes = 421;
constexpr FSA_STATUS kStsTooManyMembers = 24;
// Option bit allowing verify periods of 10 to 365 days as well as levels 1 to 3.
constexpr uint32_t kOpt2DayCounts = 0x4000000;
// Option bit saying the controller keeps container number lists.
constexpr uint32_t kOpt2Lists = 0x200;
// List 0 of the container numbers: an age word, a count word, then the
// numbers; the firmware numbers no more than 256 containers.
constexpr uint32_t kListedNumbers = 256;
// Container names are 16 bytes on the wire, with no terminator when full.
constexpr unsigned kNameBytes = 16;
// Bytes of a cache-set command sent with CT_CACHE_SET.
constexpr unsigned kCacheSetBytes = 28;
constexpr uint32_t kMinDays = 10;
constexpr uint32_t kMaxDays = 365;
// Mirrors of mirrors hold at most this many members in all.
constexpr uint32_t kMaxMirrorMembers = 48;
// Room given to FsaGetContainerInfo for each container checked.
constexpr unsigned kValidityInfoBytes = 4060;

// One command with throwOnError set: the send result, the container status
// in *status.
FSA_STATUS sendThrowing(FSAAPI_CONTEXT* ctx, unsigned code, uint32_t* status, uint32_t* p1, const void* in,
                        unsigned inLen, void* out, unsigned outLen)
{
    // The final argument 1 asks CT_SendReceiveFIB to throw on send failure; the container status
    // still has to be checked by the caller.
    return CT_SendReceiveFIB(ctx, code, status, p1, nullptr, in, inLen, out, outLen, 1);
}

// Sends the verify period or level; a controller that does not know the
// command (37) takes nothing and says nothing.
void setVerifyDelay(FSAAPI_CONTEXT* ctx, uint32_t value)
{
    // The value goes out in the status word, and the reply comes back in it.
    uint32_t status = value;
    const FSA_STATUS sent =
        CT_SendReceiveFIB(ctx, CT_SET_VERIFY_DELAY, &status, nullptr, nullptr, nullptr, 0, nullptr, 0, 0);
    // A bad-status send means the command is unknown, so the value is dropped without error.
    if (sent == FSA_STS_CT_BAD_STATUS)
        return;
    if (sent != FSA_STS_SUCCESS || status != kVerifyDelaySet)
        throw static_cast<FSA_STATUS>(FSA_STS_GENERAL_FAILURE);
}

// The numbers a container may stand at: those list 0 names, read into a
// list of this call's own (the context's lists pair with the records read
// with them), or, where the controller keeps no lists, every number it has.
std::vector<uint32_t> numbersToAsk(FSAAPI_CONTEXT* ctx)
{
    // Numbers are capped at 256 either way: with a highest number of 300 and no lists, 0 to 255
    // are asked.
    std::vector<uint32_t> numbers;
    if ((FsaOptionWord2(ctx) & kOpt2Lists) == 0) {
        const uint32_t highest = faGetLe32(ctx->generalInfo.bytes + GI_MAX_CONTAINER_NUMBER);
        for (uint32_t n = 0; n <= highest && n < kListedNumbers; ++n)
            numbers.push_back(n);
        return numbers;
    }
    // An 8-byte header of age and count words, then 4 bytes per number.
    std::vector<uint8_t> list(8 + 4 * kListedNumbers, 0);
    uint32_t which = 0;
    uint32_t p1 = 0;
    uint32_t status = CT_STS_NEW_SUCCESS;
    // `which` of 0 asks for list 0.
    CT_SendReceiveFIB(ctx, CT_GET_CONTAINER_LIST, &which, &p1, &status, nullptr, 0, list.data(),
                      static_cast<unsigned>(list.size()), 1);
    if (status != CT_STS_NEW_SUCCESS)
        throw static_cast<FSA_STATUS>(FSA_STS_CT_BAD_STATUS);
    // The count is capped so a reply claiming more than 256 never reads past the buffer.
    const uint32_t count = std::min(faGetLe32(list.data() + 4), kListedNumbers);
    for (uint32_t i = 0; i < count; ++i)
        numbers.push_back(faGetLe32(list.data() + 8 + 4 * i));
    return numbers;
}

}  // namespace

// The default logical drive name exported to C callers is the empty string.
extern "C" const char FSA_DEFAULT_LOGICAL_DRIVE_NAME[] = "";

// Collects the numbers and names of containers that answer CT_GetName and lets
// defaultLogicalDriveName choose from them.
std::string CT_DefaultLogicalDriveName(FSAAPI_CONTEXT* ctx)
{
    std::set<std::string> names;
    std::set<unsigned long> held;
    for (uint32_t number : numbersToAsk(ctx)) {
        char name[kNameBytes] = {};
        // A number whose container went since the list was read names none.
        if (CT_GetName(ctx, number, name) != FSA_STS_SUCCESS)
            continue;
        held.insert(number);
        // A full 16-byte name has no terminator, so its length is bounded by strnlen.
        names.insert(std::string(name, strnlen(name, sizeof name)));
    }
    return defaultLogicalDriveName(held, names);
}

// The field is zeroed first so a shorter name leaves no bytes of the last one; a chosen name over
// 16 bytes is cut to 16.
std::string CT_GiveDefaultLogicalDriveName(FSAAPI_CONTEXT* ctx)
{
    const std::string chosen = CT_DefaultLogicalDriveName(ctx);
    CT_ForgetDefaultName(ctx);
    std::memcpy(ctx->defaultNameGiven, chosen.data(), std::min<size_t>(chosen.size(), kNameBytes));
    return chosen;
}

void CT_ForgetDefaultName(FSAAPI_CONTEXT* ctx)
{
    std::memset(ctx->defaultNameGiven, 0, sizeof ctx->defaultNameGiven);
}

// Clears the record of a container made in this context and its step.
void CT_ForgetContainerMade(FSAAPI_CONTEXT* ctx)
{
    ctx->containerMade = false;
    ctx->madeContainer = 0;
    ctx->madeStep = FSA_MADE_STEP_NONE;
}

// Starts a new record for a container just made, with no step yet.
void CT_NoteContainerMade(FSAAPI_CONTEXT* ctx, uint32_t number)
{
    ctx->containerMade = true;
    ctx->madeContainer = number;
    ctx->madeStep = FSA_MADE_STEP_NONE;
}

// The named bit is kept beside at most one other step: with NAMED plus step X recorded, step Y
// leaves NAMED plus Y; nothing is noted while no container is recorded.
void CT_NoteMadeStep(FSAAPI_CONTEXT* ctx, uint32_t step)
{
    if (!ctx->containerMade)
        return;
    if (step == FSA_MADE_NAMED)
        ctx->madeStep |= FSA_MADE_NAMED;
    else
        ctx->madeStep = (ctx->madeStep & FSA_MADE_NAMED) | step;
}

// Returns 11 when no container is recorded; a null output pointer is simply not filled.
extern "C" FSA_STATUS FsaGetContainerMade(void* handle, uint32_t* number, uint32_t* step)
{
    return FsaExportedCall("FsaGetContainerMade", handle, FSA_READ_ONLY_PAUSE_OK_ROUTINE,
                           [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        constexpr FSA_STATUS kNoneMade = 11;
        if (!ctx->containerMade)
            return kNoneMade;
        if (number != nullptr)
            *number = ctx->madeContainer;
        if (step != nullptr)
            *step = ctx->madeStep;
        return FSA_STS_SUCCESS;
    });
}

// Copies the whole context field, zero-filled past the name.
extern "C" FSA_STATUS FsaGetDefaultNameGiven(void* handle, char name[17])
{
    return FsaExportedCall("FsaGetDefaultNameGiven", handle, FSA_READ_ONLY_PAUSE_OK_ROUTINE,
                           [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (name == nullptr)
            return FSA_STS_BAD_PARAMETER;
        std::memcpy(name, ctx->defaultNameGiven, sizeof ctx->defaultNameGiven);
        return FSA_STS_SUCCESS;
    });
}

// The container number goes in the status word; a sent command answered with anything but 264
// gives 321.
FSA_STATUS CT_UpdateCacheParms(FSAAPI_CONTEXT* ctx, uint32_t container, CacheSetCommand* command)
{
    uint32_t status = container;
    const FSA_STATUS sent = sendThrowing(ctx, CT_CACHE_SET, &status, nullptr, command, kCacheSetBytes, nullptr, 0);
    if (sent == FSA_STS_SUCCESS && status != kCacheSetDone)
        return kCacheSetFailed;
    return sent;
}

// A negative length asks for no reply bytes.
FSA_STATUS CT_GetGlobalCacheStats(FSAAPI_CONTEXT* ctx, int which, int length, GlobalCacheStats* out)
{
    uint32_t status = 0;
    uint32_t p1 = static_cast<uint32_t>(which);
    const unsigned len = length > 0 ? static_cast<unsigned>(length) : 0;
    const FSA_STATUS sent = sendThrowing(ctx, CT_CACHE_STAT, &status, &p1, nullptr, 0, out, len);
    if (sent == FSA_STS_SUCCESS && status != CT_STS_NEW_SUCCESS)
        return kCacheStatsFailed;
    return sent;
}

// A sent toss answered with anything but CT_STS_NEW_SUCCESS gives 328.
FSA_STATUS CT_CacheToss(FSAAPI_CONTEXT* ctx, uint32_t container, uint32_t* p1)
{
    uint32_t status = container;
    const FSA_STATUS sent = sendThrowing(ctx, CT_TOSS_CACHE, &status, p1, nullptr, 0, nullptr, 0);
    if (sent == FSA_STS_SUCCESS && status != CT_STS_NEW_SUCCESS)
        return kCacheTossFailed;
    return sent;
}

FSA_STATUS CT_SetName(FSAAPI_CONTEXT* ctx, uint32_t container, const char* name)
{
    // The label is 16 bytes on the wire whatever the caller's string holds; a
    // name that fills them travels without a terminator.
    char label[kNameBytes] = {};
    if (name != nullptr)
        std::memcpy(label, name, strnlen(name, sizeof label));
    uint32_t status = container;
    const FSA_STATUS sent = sendThrowing(ctx, CT_WRITE_NAME, &status, nullptr, label, sizeof label, nullptr, 0);
    if (sent == FSA_STS_SUCCESS && status != CT_STS_NEW_SUCCESS)
        return kSetNameFailed;
    return sent;
}

// `out` must hold 16 bytes, and the name read may fill them without a terminator.
FSA_STATUS CT_GetName(FSAAPI_CONTEXT* ctx, uint32_t container, char* out)
{
    uint32_t status = container;
    const FSA_STATUS sent = sendThrowing(ctx, CT_READ_NAME, &status, nullptr, nullptr, 0, out, kNameBytes);
    if (sent == FSA_STS_SUCCESS && status != CT_STS_NEW_SUCCESS)
        return kGetNameFailed;
    return sent;
}

// Only status 287 counts as success.
FSA_STATUS CT_EnableRaid5(FSAAPI_CONTEXT* ctx, uint32_t container, uint32_t p1)
{
    uint32_t status = container;
    uint32_t word = p1;
    sendThrowing(ctx, CT_ENABLE_RAID5, &status, &word, nullptr, 0, nullptr, 0);
    return status == kRaid5Enabled ? FSA_STS_SUCCESS : kRaid5EnableFailed;
}

// Sends without throwing; the unique id comes back in the second word, and either no-container
// status gives 11.
FSA_STATUS CT_GetContainerSerialNumber(void* adapterHandle, uint32_t container, uint32_t* uid)
{
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(adapterHandle);
    if (ctx == nullptr)
        return kStsNotFound;
    uint32_t status = container;
    uint32_t result1 = 0;
    const FSA_STATUS sent =
        CT_SendReceiveFIB(ctx, CT_CID_TO_32BITS_UID, &status, &result1, nullptr, nullptr, 0, nullptr, 0, 0);
    if (sent != FSA_STS_SUCCESS)
        return sent;
    if (status == kUnknownContainer || status == kNoSuchContainer)
        return kStsNotFound;
    *uid = result1;
    return FSA_STS_SUCCESS;
}

// `on` is sent as 1 or 0; a no-container reply throws 11 and every other failure 504.
void CT_StartContainerVerify(FSAAPI_CONTEXT* ctx, int on)
{
    uint32_t status = on ? 1 : 0;
    const FSA_STATUS sent =
        CT_SendReceiveFIB(ctx, CT_VERIFY_CONTAINER, &status, nullptr, nullptr, nullptr, 0, nullptr, 0, 0);
    if (sent == FSA_STS_SUCCESS && status == CT_STS_NEW_SUCCESS)
        return;
    if (sent == FSA_STS_SUCCESS && status == kNoSuchContainer)
        throw kStsNotFound;
    throw kVerifyStartFailed;
}

// Only levels 1 to 3 are accepted.
void CT_VerifySetPriority(FSAAPI_CONTEXT* ctx, uint32_t priority)
{
    if (priority < 1 || priority > 3)
        throw static_cast<FSA_STATUS>(FSA_STS_GENERAL_FAILURE);
    setVerifyDelay(ctx, priority);
}

// A value of 30 is taken only when the controller counts days; 5 or 400 is refused either way.
void CT_VerifySetPriorityDays(FSAAPI_CONTEXT* ctx, uint32_t days)
{
    const bool dayCounts = (FsaOptionWord2(ctx) & kOpt2DayCounts) != 0;
    const bool level = days >= 1 && days <= 3;
    const bool period = dayCounts && days >= kMinDays && days <= kMaxDays;
    if (!level && !period)
        throw static_cast<FSA_STATUS>(FSA_STS_GENERAL_FAILURE);
    setVerifyDelay(ctx, days);
}

// Leaves 0 when the controller lacks the command or answers with a word outside 1 to 3.
void CT_VerifyGetPriority(FSAAPI_CONTEXT* ctx, uint32_t* out)
{
    *out = 0;
    uint32_t status = 0;
    uint32_t word = 0;
    const FSA_STATUS sent =
        CT_SendReceiveFIB(ctx, CT_GET_VERIFY_DELAY, &status, &word, nullptr, nullptr, 0, nullptr, 0, 0);
    if (sent == FSA_STS_CT_BAD_STATUS)
        return;
    if (sent != FSA_STS_SUCCESS || status != kVerifyDelayRead)
        throw kVerifyInfoFailed;
    if (word >= 1 && word <= 3)
        *out = word;
}

// Generations compare by age alone.
bool CT_IsGenerationEqual(const tag_FSA_GENERATION* a, const tag_FSA_GENERATION* b) { return a->age == b->age; }

bool CT_IsGenerationCurrent(FSAAPI_CONTEXT* ctx, const tag_FSA_GENERATION* generation)
{
    tag_FSA_GENERATION current{};
    CT_GetGenerationId(ctx, &current);
    return CT_IsGenerationEqual(generation, &current);
}

uint32_t CT_GetContainerUsage(FSAAPI_CONTEXT* ctx, uint32_t container)
{
    return static_cast<uint32_t>(faos_CtrGetUsage(ctx, static_cast<int>(container)));
}

// Reads each listed container and requires all to share the first one's type; the loop stops at
// the first failed read or mismatch, and an out-of-memory buffer gives 91.
FSA_STATUS CheckMContainerValidity(void* adapterHandle, const tag_FSA_CONTAINER* list, uint32_t n, uint32_t)
{
    uint8_t* info = static_cast<uint8_t*>(std::calloc(1, kValidityInfoBytes));
    if (info == nullptr)
        return 91;
    uint32_t reference = 0;
    uint32_t members = 0;
    FSA_STATUS result = FSA_STS_SUCCESS;
    for (uint32_t i = 0; i < n; ++i) {
        const FSA_STATUS read = FsaGetContainerInfo(adapterHandle, 0, &list[i],
                                                    reinterpret_cast<FSA_CONTAINER_INFO*>(info), kValidityInfoBytes);
        if (read != FSA_STS_SUCCESS) {
            result = read;
            break;
        }
        const uint32_t type = faGetLe32(info + CI_TYPE);
        if (i == 0) {
            reference = type;
        } else if (type != reference) {
            result = kStsMixedTypes;
            break;
        }
        members += faGetLe32(info + CI_MEMBER_COUNT);
    }
    std::free(info);
    // For type 1 the members of all sources are summed: three sources of 20 members give 60, over
    // 48, so 24 is returned.
    if (result == FSA_STS_SUCCESS && reference == 1 && members > kMaxMirrorMembers)
        result = kStsTooManyMembers;
    return result;
}
