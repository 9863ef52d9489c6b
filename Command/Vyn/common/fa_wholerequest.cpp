// Requests of several steps made whole across the death of their process:
// the mends of what one left half-way, and the host's side of giving
// containers back.
#include "Command/Vyn/common/fa_wholerequest.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_callbacksup.h"
#include "Command/Vyn/common/fa_container_intern.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_utils.h"
#include "Command/Vyn/common/fa_vynio.h"
#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_ctrprep.h"
#include "Command/Vyn/os/faux_debug.h"
#include "Command/Vyn/os/faux_hwcomm.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Disk names as the kernel gives them, sdb before sdz before sdaa.
bool namedBefore(const FsaReturningDisk& a, const FsaReturningDisk& b)
{
    if (a.disk.empty() != b.disk.empty())
        return b.disk.empty();
    if (a.disk.size() != b.disk.size())
        return a.disk.size() < b.disk.size();
    return a.disk < b.disk;
}

// The usage would wait for a disk the host keeps open to be closed; open
// or closed, the host holds it, so one query tells.
bool onHost(FSAAPI_CONTEXT* ctx, uint32_t number)
{
    if (number >= exposureLimit(ctx))
        return false;
    const FAOS_HOST_DISK d = faos_HostDiskOf(ctx, static_cast<int>(number));
    return !d.asked || d.held;  // what cannot be asked is not touched
}

// The number a container of this unique id stands at now; false when none.
bool numberOfId(FSAAPI_CONTEXT* ctx, uint32_t uniqueId, uint32_t& at)
{
    const uint32_t count = faGetLe32(ctx->generalInfo.bytes + GI_MAX_CONTAINER_NUMBER) + 1;
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t id = 0;
        if (CT_GetContainerSerialNumber(ctx->apiHandle, n, &id) == FSA_STS_SUCCESS && id == uniqueId) {
            at = n;
            return true;
        }
    }
    return false;
}

// The container the host reaches that holds container `member` in its tree.
bool volumeOver(FSAAPI_CONTEXT* ctx, uint32_t member, uint32_t& volume)
{
    std::vector<uint32_t> tree(memberLimit(ctx) + 1);
    for (uint32_t n = 0; n < exposureLimit(ctx); ++n) {
        if (n == member)
            continue;
        uint32_t got = 0;
        try {
            got = GetContainerTree(ctx, n, tree.data(), static_cast<uint32_t>(tree.size()));
        } catch (FSA_STATUS) {
            continue;
        }
        if (std::find(tree.begin(), tree.begin() + std::min<size_t>(got, tree.size()), member) !=
            tree.begin() + std::min<size_t>(got, tree.size())) {
            volume = n;
            return true;
        }
    }
    return false;
}

// A volume made by a request that died before it named it takes the name
// the request gives; one named already keeps its name.
void nameVolume(FSAAPI_CONTEXT* ctx, uint32_t volume, const std::string& name)
{
    if (name.empty())
        return;
    char now[kFsaVolumeNameBytes + 1] = {};
    try {
        if (CT_GetName(ctx, volume, now) != FSA_STS_SUCCESS || now[0] != '\0')
            return;
        if (CT_SetName(ctx, volume, name.c_str()) != FSA_STS_SUCCESS)
            FsaDebugPrintf("FsaMendHalfDoneRequests: volume %u not named\n", volume);
    } catch (FSA_STATUS status) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: volume %u not named, status %u\n", volume, status);
    }
}

// A volume whose request died: made, it is given to the host, under the
// name its request gives; not made, each source goes back to its number
// and to the host under its name. A source is moved back only from where
// the request leaves it, at a number the host does not reach or off the
// host: one on the host at a number it reaches was never taken, and stays
// where it is whatever the record says.
void mendVolume(FSAAPI_CONTEXT* ctx, const FsaRecord& record)
{
    constexpr uint32_t kNowhere = 0xFFFFFFFFu;
    CT_InvalidateCache(ctx);
    std::vector<uint32_t> at(record.sources.size(), kNowhere);
    for (size_t i = 0; i < record.sources.size(); ++i)
        if (!numberOfId(ctx, record.sources[i].uniqueId, at[i]))
            at[i] = kNowhere;
    for (uint32_t number : at) {
        uint32_t volume = 0;
        if (number == kNowhere || !volumeOver(ctx, number, volume))
            continue;
        FsaDebugPrintf("FsaMendHalfDoneRequests: volume %u was made; it goes to the host\n", volume);
        nameVolume(ctx, volume, record.name);
        if (!onHost(ctx, volume))
            FsaExposeCtrToOs(ctx, static_cast<int>(volume), 1);
        CT_InvalidateCache(ctx);
        return;
    }
    // Moved back the last taken first; given back in the record's order
    // where no disk name tells one.
    std::vector<uint32_t> now(at.size(), kNowhere);
    for (size_t i = record.sources.size(); i-- > 0;) {
        const FsaRecordedSource& s = record.sources[i];
        if (at[i] == kNowhere)
            continue;
        if (at[i] < exposureLimit(ctx) && onHost(ctx, at[i])) {
            FsaDebugPrintf("FsaMendHalfDoneRequests: source %u stands on the host at %u; it stays\n", s.number, at[i]);
            continue;
        }
        now[i] = at[i] == s.number ? s.number : FsaMoveContainerBack(ctx, at[i], s.number);
        FsaDebugPrintf("FsaMendHalfDoneRequests: source %u stands at %u\n", s.number, now[i]);
    }
    std::vector<FsaReturningDisk> returning;
    for (size_t i = 0; i < record.sources.size(); ++i)
        if (now[i] < exposureLimit(ctx) && !onHost(ctx, now[i]))
            returning.push_back({now[i], record.sources[i].disk});
    FsaGiveBackToHost(ctx, returning);
}

// A move whose request died: the container goes to the host where it
// stands, at its target (finished) or still at its number (undone), under
// the disk name it held.
void mendMove(FSAAPI_CONTEXT* ctx, const FsaRecord& record)
{
    const FsaRecordedSource& s = record.sources.front();
    CT_InvalidateCache(ctx);
    uint32_t at = 0;
    if (!numberOfId(ctx, s.uniqueId, at))
        return;
    FsaDebugPrintf("FsaMendHalfDoneRequests: container moved from %u stands at %u\n", s.number, at);
    if (at < exposureLimit(ctx) && !onHost(ctx, at))
        FsaGiveBackToHost(ctx, {{at, s.disk}});
}

// A split whose request died: the mirror goes back to the host if it left
// it, and the half the split made, found by its unique id or, before the
// request read that, as the container at the number the split gave it that
// is not the mirror, goes to the host.
void mendSplit(FSAAPI_CONTEXT* ctx, const FsaRecord& record)
{
    const FsaRecordedSource& mirror = record.sources[0];
    const FsaRecordedSource& half = record.sources[1];
    CT_InvalidateCache(ctx);
    std::vector<FsaReturningDisk> returning;
    uint32_t at = 0;
    if (numberOfId(ctx, mirror.uniqueId, at) && at < exposureLimit(ctx) && !onHost(ctx, at))
        returning.push_back({at, mirror.disk});
    uint32_t made = half.number;
    uint32_t id = 0;
    const bool found = half.uniqueId != 0
                           ? numberOfId(ctx, half.uniqueId, made)
                           : CT_GetContainerSerialNumber(ctx->apiHandle, half.number, &id) == FSA_STS_SUCCESS &&
                                 id != mirror.uniqueId;
    if (found && made < exposureLimit(ctx) && !onHost(ctx, made)) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: the split made %u; it goes to the host\n", made);
        returning.push_back({made, std::string()});
    }
    FsaGiveBackToHost(ctx, returning);
}

void mendRequest(FSAAPI_CONTEXT* ctx, const FsaRecord& record)
{
    switch (record.kind) {
    case FsaRequestKind::Volume:
        mendVolume(ctx, record);
        break;
    case FsaRequestKind::Move:
        mendMove(ctx, record);
        break;
    case FsaRequestKind::Split:
        mendSplit(ctx, record);
        break;
    }
}

// The handles a running morph names: its task stands on one record and
// names the other it moves data from or to, and neither is free.
std::vector<uint32_t> handlesInMorph(const FsaVynIoAdapterConfig* model)
{
    std::vector<uint32_t> inMorph;
    for (const FsaVynIoLogDevInfo* l : model->allLogDevs())
        if (faGetLe32(l->record.bytes + LD_TASK_TYPE) != 0) {
            inMorph.push_back(faGetLe32(l->record.bytes + LD_MORPH_SOURCE));
            inMorph.push_back(faGetLe32(l->record.bytes + LD_MORPH_DESTINATION));
        }
    return inMorph;
}

bool namedIn(const std::vector<uint32_t>& handles, const FsaVynIoLogDevInfo* l)
{
    return std::find(handles.begin(), handles.end(), l->handle()) != handles.end();
}

// A container of a level an RVOLUME takes for a source, over drives.
bool ofASourceLevel(const FsaVynIoLogDevInfo* l)
{
    return l->secondLevel.empty() && raidVolumeTakes(CT_LevelOfVynIoType(faGetLe32(l->record.bytes + LD_RAID_TYPE)));
}

// The containers of a level an RVOLUME takes that stand at numbers the
// host does not reach, held by no volume, leg or running morph, of which
// the host holds no disk: what an RVOLUME that died after it moved them, or
// an older release's refused one, left where no command names them. The
// highest first: an RVOLUME moves its first-named source to the highest
// free number, the next one below it, and so on.
std::vector<uint32_t> strayContainers(FSAAPI_CONTEXT* ctx)
{
    std::vector<uint32_t> found;
    const FsaVynIoAdapterConfig* model = ctx->vynIoConfig;
    if (model == nullptr)
        return found;
    std::vector<uint32_t> inMorph;
    bool morphsRead = false;
    for (const FsaVynIoLogDevInfo* l : model->topLevel()) {
        const uint32_t number = faGetLe32(l->record.bytes + LD_CONTAINER_NUM);
        if (number < exposureLimit(ctx) || faGetLe32(l->record.bytes + LD_PARENT) != VYNIO_NO_PARENT ||
            !ofASourceLevel(l))
            continue;
        // A morph's source stands there too, off the host, and the
        // controller moves it nowhere while the morph runs.
        if (!morphsRead) {
            inMorph = handlesInMorph(model);
            morphsRead = true;
        }
        if (faGetLe32(l->record.bytes + LD_TASK_TYPE) == 0 && !namedIn(inMorph, l))
            found.push_back(number);
    }
    // Only those the host was told to let go of: a container described
    // where the host does not reach is served there as it stands.
    std::vector<uint32_t> offHost;
    for (uint32_t number : found)
        if (faos_HostHoldsNoDiskOf(ctx, static_cast<int>(number)))
            offHost.push_back(number);
    std::sort(offHost.rbegin(), offHost.rend());
    return offHost;
}

// The `count` lowest free numbers the host reaches, the lowest first; fewer
// where fewer are free.
std::vector<uint32_t> lowestFreeReached(FSAAPI_CONTEXT* ctx, size_t count)
{
    std::vector<uint32_t> free;
    if (count == 0)
        return free;
    CT_InvalidateCache(ctx);
    for (uint32_t n = 0; n < exposureLimit(ctx) && free.size() < count; ++n)
        if (CT_PhantomOrRealExists(ctx, n, 0) == 0)
            free.push_back(n);
    return free;
}

// A container a request made, as the controller tells it: one it stamped
// with a creation time, or one over containers (a RAID volume, a stripe
// over containers), which only a request builds. A container with neither
// is the administrator's, and the host's view of it is theirs to choose.
bool madeByARequest(const FsaVynIoLogDevInfo* l)
{
    constexpr uint32_t kVolume = 1;
    constexpr uint32_t kStripe = 2;
    const uint8_t* r = l->record.bytes;
    const uint32_t type = faGetLe32(r + LD_RAID_TYPE);
    if ((type == kVolume || type == kStripe) && !l->secondLevel.empty())
        return true;
    return faGetLe32(r + LD_CREATION_DATE) != 0 || faGetLe32(r + LD_CREATION_YEAR) != 0;
}

// The tasks a creation starts to prepare the redundancy of what it made: a
// request that died after the creation left its product with one of them.
bool buildOfACreation(uint32_t function)
{
    return function == FSA_TF_CTR_MCREATE || function == FSA_TF_CTR_R5SCRUB || function == FSA_TF_CTR_R6SCRUB;
}

// Whether the controller runs a task on the container that keeps it as it
// stands, off the host: a clear, which gives the container back to the host
// when it ends, or a task someone started on it as it stood; a creation's
// build does not. What cannot be asked counts as such a task, so that the
// container is not touched.
bool taskRunsOn(FSAAPI_CONTEXT* ctx, uint32_t number)
{
    FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS];
    try {
        const uint32_t count = std::min<uint32_t>(AIF_GetTaskListForContainer(ctx, number, tasks), AIF_MAX_TASKS);
        return std::any_of(tasks, tasks + count,
                           [](const FSA_TASK_DESCRIPTOR& t) { return !buildOfACreation(t.function); });
    } catch (FSA_STATUS) {
        return true;
    }
}

// The containers the controller clears whose disk the host still holds: a
// clear whose request died before the host let go of the disk. The host
// would write into what the clear zeroes, and the clear's end, which gives
// the container back, finds it never left.
std::vector<uint32_t> clearsOnTheHost(FSAAPI_CONTEXT* ctx)
{
    std::vector<uint32_t> held;
    FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS];
    uint32_t count = 0;
    try {
        count = std::min<uint32_t>(AIF_GetTaskListForAll(ctx, tasks), AIF_MAX_TASKS);
    } catch (FSA_STATUS) {
        return held;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = tasks[i].container.number;
        if (tasks[i].function != FSA_TF_CTR_ZERO || number >= exposureLimit(ctx) ||
            std::find(held.begin(), held.end(), number) != held.end())
            continue;
        // An unmapped disk takes no writes; one held open does.
        const FAOS_HOST_DISK d = faos_HostDiskOf(ctx, static_cast<int>(number));
        if (d.held && (d.open || !d.unmapped))
            held.push_back(number);
    }
    std::sort(held.begin(), held.end());
    return held;
}

// The host lets go of the disk of each container being cleared, as the
// clear's request would have: the clear's end gives it back.
void mendClearsOnTheHost(FSAAPI_CONTEXT* ctx, const std::vector<uint32_t>& held)
{
    for (uint32_t number : held) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: container %u is cleared; the host lets go of its disk\n", number);
        FAOS_CTR_REMOVE_BASE* state = nullptr;
        const FSA_STATUS prepared = FsaPrepareCtrForRemoval(ctx, static_cast<int>(number), 1, 1, &state);
        const std::unique_ptr<FAOS_CTR_REMOVE_BASE> kept(state);
        const FSA_STATUS completed =
            prepared == FSA_STS_SUCCESS ? FsaCtrRemovalComplete(ctx, static_cast<int>(number), 0, state) : prepared;
        if (completed != FSA_STS_SUCCESS)
            FsaDebugPrintf("FsaMendHalfDoneRequests: the host keeps the disk of %u, status %u\n", number, completed);
    }
    if (!held.empty())
        CT_InvalidateCache(ctx);
}

// The top-level containers at numbers the host reaches that a request made
// and the host knows nothing of (neither holds nor was told to let go of:
// a disk deleted is a DELETE's or a zeroing's), with no task on them but
// a creation's build: what a request that died before it exposed its
// product left, in this release or an older one, or a container taken off
// the host behind the library's back. The configuration model picks the
// candidates, so that a root without one costs no query of the host.
std::vector<uint32_t> containersOffTheHost(FSAAPI_CONTEXT* ctx)
{
    std::vector<uint32_t> candidates;
    const FsaVynIoAdapterConfig* model = ctx->vynIoConfig;
    if (model == nullptr)
        return candidates;
    const std::vector<uint32_t> inMorph = handlesInMorph(model);
    for (const FsaVynIoLogDevInfo* l : model->topLevel()) {
        const uint8_t* r = l->record.bytes;
        const uint32_t number = faGetLe32(r + LD_CONTAINER_NUM);
        if (number < exposureLimit(ctx) && faGetLe32(r + LD_PARENT) == VYNIO_NO_PARENT &&
            faGetLe32(r + LD_TASK_TYPE) == 0 && madeByARequest(l) && !namedIn(inMorph, l))
            candidates.push_back(number);
    }
    std::vector<uint32_t> offHost;
    for (uint32_t number : candidates) {
        // One query tells a disk the host holds, one it deleted and none.
        const FAOS_HOST_DISK d = faos_HostDiskOf(ctx, static_cast<int>(number));
        if (d.asked && !d.held && !d.deleted && !d.valid && !taskRunsOn(ctx, number))
            offHost.push_back(number);
    }
    std::sort(offHost.begin(), offHost.end());
    return offHost;
}

// What a request that died, or an older release, left off the host that no
// record names: the strays and the containers a request made off the host.
struct LeftOffTheHost {
    std::vector<uint32_t> strays;
    std::vector<uint32_t> made;
};

LeftOffTheHost leftOffTheHost(FSAAPI_CONTEXT* ctx) { return {strayContainers(ctx), containersOffTheHost(ctx)}; }

// What no record names, mended as a request of several steps with a record
// of its own: each stray container moves to the lowest free number the host
// reaches, the one at the highest number first, so that each finds the
// number it had when its RVOLUME named its sources in the order of their
// numbers; then the strays and the containers a request made that are off
// the host go to the host in the order of their numbers, each taking the
// lowest free disk name, as each had. Ended at any step, this leaves the
// record of a volume not made: the next open moves what has not moved yet
// to the number the record names and gives the host, in the record's
// order, what is still off it, which ends where this would have. `found`
// is what the open found, when it still stands as the open read it; it is
// looked for again otherwise.
void mendWhatNoRecordNames(FSAAPI_CONTEXT* ctx, const LeftOffTheHost* found)
{
    LeftOffTheHost now;
    if (found == nullptr) {
        RefreshConfigurationModel(ctx);
        now = leftOffTheHost(ctx);
        found = &now;
    }
    const std::vector<uint32_t>& strays = found->strays;
    const std::vector<uint32_t>& made = found->made;
    if (strays.empty() && made.empty())
        return;
    struct Going {
        uint32_t at;
        uint32_t home;
    };
    std::vector<Going> going;
    const std::vector<uint32_t> homes = lowestFreeReached(ctx, strays.size());
    for (size_t i = 0; i < homes.size(); ++i)
        going.push_back({strays[i], homes[i]});
    for (uint32_t number : made)
        going.push_back({number, number});
    std::sort(going.begin(), going.end(), [](const Going& a, const Going& b) { return a.home < b.home; });
    std::vector<FsaRecordedSource> recorded;
    for (const Going& g : going) {
        uint32_t id = 0;
        if (CT_GetContainerSerialNumber(ctx->apiHandle, g.at, &id) == FSA_STS_SUCCESS)
            recorded.push_back({id, g.home, std::string()});
    }
    // Giving back alone is one step a container, which the next open takes
    // up as it finds them; a move between makes the record needed.
    std::optional<FsaRequestInFlight> inFlight;
    if (!homes.empty() && recorded.size() == going.size())
        inFlight.emplace(ctx, FsaRequestKind::Volume, recorded);
    std::vector<FsaReturningDisk> returning;
    for (const Going& g : going) {
        const uint32_t now = g.at == g.home ? g.at : FsaMoveContainerBack(ctx, g.at, g.home);
        FsaDebugPrintf("FsaMendHalfDoneRequests: container %u no request holds goes to the host at %u\n", g.at, now);
        if (now < exposureLimit(ctx))
            returning.push_back({now, std::string()});
    }
    FsaGiveBackToHost(ctx, returning);
    RefreshConfigurationModel(ctx);
}

// What the dead requests left, mended by the holder of the steps lock: the
// record's request finished or undone, then what no record names. A record
// that is not the program's own moves nothing and stays for the next
// request to replace; one that does not read goes. `found`, when given, is
// what no record names as the open found it, which a record's mend changes.
void mendUnderTheSteps(FSAAPI_CONTEXT* ctx, const std::string& path, const LeftOffTheHost* found = nullptr)
{
    try {
        std::string text;
        switch (FsaReadRecord(path, FsaLongestRecord(ctx), text)) {
        case FsaRecordFound::Nothing:
            break;
        case FsaRecordFound::Another:
            FsaDebugPrintf("FsaMendHalfDoneRequests: %s is not the program's own; it moves nothing\n", path.c_str());
            break;
        case FsaRecordFound::Own: {
            FsaRecord record;
            if (!FsaParseRecord(ctx, text, record))
                FsaDebugPrintf("FsaMendHalfDoneRequests: %s names no request whole; it goes\n", path.c_str());
            else
                mendRequest(ctx, record);
            hostIo().unlink(path.c_str());
            found = nullptr;
            break;
        }
        }
        mendWhatNoRecordNames(ctx, found);
    } catch (FSA_STATUS status) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: %s left as it is, status %u\n", path.c_str(), status);
    }
}

}  // namespace

std::string FsaHostDiskOf(FSAAPI_CONTEXT* ctx, uint32_t number)
{
    char device[48] = {};
    try {
        faos_ContainerSpecialFile(ctx->apiHandle, nullptr, device, number);
    } catch (FSA_STATUS) {
        return std::string();
    }
    const std::string path = device;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void FsaGiveBackToHost(FSAAPI_CONTEXT* ctx, std::vector<FsaReturningDisk> disks)
{
    std::stable_sort(disks.begin(), disks.end(), namedBefore);
    for (const FsaReturningDisk& d : disks)
        if (d.number < exposureLimit(ctx) && FsaExposeCtrToOs(ctx, static_cast<int>(d.number), 1) != FSA_STS_SUCCESS)
            FsaDebugPrintf("FsaGiveBackToHost: container %u not given back to the host\n", d.number);
    CT_InvalidateCache(ctx);
}

uint32_t FsaMoveContainerBack(FSAAPI_CONTEXT* ctx, uint32_t at, uint32_t home)
{
    try {
        CT_MoveContainer(ctx, at, home);
        return home;
    } catch (FSA_STATUS status) {
        FsaDebugPrintf("FsaMoveContainerBack: container %u not moved back to %u, status %u\n", at, home, status);
    }
    try {
        CT_InvalidateCache(ctx);
        const uint32_t lowest = CT_GetNextFreeContainer(ctx, 0, 0);
        if (lowest < exposureLimit(ctx)) {
            CT_MoveContainer(ctx, at, lowest);
            return lowest;
        }
    } catch (FSA_STATUS status) {
        FsaDebugPrintf("FsaMoveContainerBack: container %u finds no number, status %u\n", at, status);
    }
    return at;
}

FSA_STATUS FsaMendHalfDoneRequests(FSAAPI_CONTEXT* ctx)
{
    const std::string path = FsaRecordPath(ctx);
    if (path.empty() || ctx->remoteAdapter != 0)
        return FSA_STS_SUCCESS;
    const FsaRecordFound record = FsaRecordAt(path);
    if (record == FsaRecordFound::Another)
        FsaDebugPrintf("FsaMendHalfDoneRequests: %s is not the program's own; it moves nothing\n", path.c_str());
    const std::vector<std::string> leftovers = FsaDeadWritersFiles(path);
    // Every process mends at its open, one that opened the controller long
    // before the request died as well as a new one: nothing else does.
    const std::vector<uint32_t> cleared = clearsOnTheHost(ctx);
    // Looked for once an open: a record's mend changes what it would find.
    LeftOffTheHost left;
    if (record != FsaRecordFound::Own)
        left = leftOffTheHost(ctx);
    const bool mend = record == FsaRecordFound::Own || !cleared.empty() || !left.strays.empty() || !left.made.empty();
    if (!mend && leftovers.empty())
        return FSA_STS_SUCCESS;
    // A request that holds the steps runs on, in this process or another:
    // what it left is no leftover yet. Steps that cannot be had at all
    // leave what a dead one left as it stands, which no one may take for
    // the configuration: the open is refused with their reason.
    FsaStepsLock steps(ctx, FsaStepsLock::Wait::NotAtAll, FsaStepsLock::Use::Looks);
    if (!steps.held()) {
        if (!mend || steps.heldByAnother() || steps.refusal() == FSA_STS_SUCCESS)
            return FSA_STS_SUCCESS;
        FsaDebugPrintf("FsaMendHalfDoneRequests: what a request left cannot be mended, status %u\n",
                       steps.refusal());
        return steps.refusal();
    }
    // What the open found stands as the open read it unless a request of
    // several steps, or another's mend, took or gave up the steps since.
    const bool asFound = !FsaStepsRanBetween(ctx->stepsAtOpen, FsaStepsGenerationNow(ctx));
    steps.countsItsHold();
    FsaRemoveDeadWritersFiles(leftovers);
    // A clear's request still on its way would take the same disk next.
    mendClearsOnTheHost(ctx, cleared);
    if (mend)
        mendUnderTheSteps(ctx, path, asFound && record != FsaRecordFound::Own ? &left : nullptr);
    return FSA_STS_SUCCESS;
}

void FsaMendUnderTheSteps(FSAAPI_CONTEXT* ctx, const std::string& path) { mendUnderTheSteps(ctx, path); }
