// Requests of several steps made whole across the death of their process.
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

// The word a record opens with, by request.
const char* kindWord(FsaRequestKind kind)
{
    switch (kind) {
    case FsaRequestKind::Volume:
        return "volume";
    case FsaRequestKind::Move:
        return "move";
    case FsaRequestKind::Split:
        return "split";
    }
    return "";
}

// The record of the adapter's request in flight, beside its lock file:
// "/var/lock/.<adapter>steps".
std::string recordPath(const FSAAPI_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->commContext == nullptr || ctx->commContext->adapterName[0] == '\0')
        return std::string();
    return std::string("/var/lock/.") + ctx->commContext->adapterName + "steps";
}

std::string stepsLockPath(const FSAAPI_CONTEXT* ctx)
{
    const std::string record = recordPath(ctx);
    return record.empty() ? record : record + "lock";
}

// fcntl locks belong to a process, not to a thread: the threads of one
// process take turns here first.
std::mutex& stepsOfThisProcess()
{
    static std::mutex steps;
    return steps;
}

// Disk names as the kernel gives them, sdb before sdz before sdaa.
bool namedBefore(const FsaReturningDisk& a, const FsaReturningDisk& b)
{
    if (a.disk.empty() != b.disk.empty())
        return b.disk.empty();
    if (a.disk.size() != b.disk.size())
        return a.disk.size() < b.disk.size();
    return a.disk < b.disk;
}

bool onHost(FSAAPI_CONTEXT* ctx, uint32_t number)
{
    try {
        const int usage = faos_CtrGetUsage(ctx, static_cast<int>(number));
        return usage == FSA_CU_UX_VALID || usage == FSA_CU_UX_OPEN || usage == FSA_CU_UX_UNMAPPED;
    } catch (FSA_STATUS) {
        return true;  // what cannot be asked is not touched
    }
}

// Writes `text` at `path` whole: a reader finds the old file or the new one.
bool writeWhole(const std::string& path, const std::string& text)
{
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = hostIo().open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = hostIo().write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = hostIo().close(fd) == 0;
    if (written && closed && hostIo().rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    hostIo().unlink(tmp.c_str());
    return false;
}

std::string readWhole(const std::string& path)
{
    std::string text;
    const int fd = hostIo().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[512];
    for (ssize_t n; (n = hostIo().read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    hostIo().close(fd);
    return text;
}

struct Record {
    FsaRequestKind kind = FsaRequestKind::Volume;
    long pid = 0;
    std::vector<FsaRecordedSource> sources;
};

// "<kind> <pid>", then "<unique id> <number> <disk or ->" per container.
std::string recordText(FsaRequestKind kind, const std::vector<FsaRecordedSource>& containers)
{
    std::string text = std::string(kindWord(kind)) + " " + std::to_string(::getpid()) + "\n";
    for (const FsaRecordedSource& s : containers)
        text += std::to_string(s.uniqueId) + " " + std::to_string(s.number) + " " + (s.disk.empty() ? "-" : s.disk) +
                "\n";
    return text;
}

// A record of a kind this release knows, naming as many containers as its
// kind does (a volume at least one).
bool parseRecord(const std::string& text, Record& out)
{
    std::istringstream in(text);
    std::string word;
    if (!(in >> word >> out.pid))
        return false;
    size_t named = 0;
    if (word == kindWord(FsaRequestKind::Volume)) {
        out.kind = FsaRequestKind::Volume;
    } else if (word == kindWord(FsaRequestKind::Move)) {
        out.kind = FsaRequestKind::Move;
        named = 1;
    } else if (word == kindWord(FsaRequestKind::Split)) {
        out.kind = FsaRequestKind::Split;
        named = 2;
    } else {
        return false;
    }
    FsaRecordedSource s;
    while (in >> s.uniqueId >> s.number >> s.disk) {
        if (s.disk == "-")
            s.disk.clear();
        out.sources.push_back(s);
    }
    return in.eof() && !out.sources.empty() && (named == 0 || out.sources.size() == named);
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

// A volume whose request died: made, it is given to the host; not made,
// each source goes back to its number and to the host under its name.
void mendVolume(FSAAPI_CONTEXT* ctx, const Record& record)
{
    CT_InvalidateCache(ctx);
    std::vector<uint32_t> at(record.sources.size(), 0xFFFFFFFFu);
    for (size_t i = 0; i < record.sources.size(); ++i)
        if (!numberOfId(ctx, record.sources[i].uniqueId, at[i]))
            at[i] = 0xFFFFFFFFu;
    for (uint32_t number : at) {
        uint32_t volume = 0;
        if (number == 0xFFFFFFFFu || !volumeOver(ctx, number, volume))
            continue;
        FsaDebugPrintf("FsaMendHalfDoneRequests: volume %u was made; it goes to the host\n", volume);
        if (!onHost(ctx, volume))
            FsaExposeCtrToOs(ctx, static_cast<int>(volume), 1);
        CT_InvalidateCache(ctx);
        return;
    }
    std::vector<FsaReturningDisk> returning;
    for (size_t i = record.sources.size(); i-- > 0;) {
        const FsaRecordedSource& s = record.sources[i];
        if (at[i] == 0xFFFFFFFFu)
            continue;
        const uint32_t now = at[i] == s.number ? s.number : FsaMoveContainerBack(ctx, at[i], s.number);
        FsaDebugPrintf("FsaMendHalfDoneRequests: source %u stands at %u\n", s.number, now);
        if (now < exposureLimit(ctx) && !onHost(ctx, now))
            returning.push_back({now, s.disk});
    }
    FsaGiveBackToHost(ctx, returning);
}

// A move whose request died: the container goes to the host where it
// stands, at its target (finished) or still at its number (undone), under
// the disk name it held.
void mendMove(FSAAPI_CONTEXT* ctx, const Record& record)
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
void mendSplit(FSAAPI_CONTEXT* ctx, const Record& record)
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

void mendRequest(FSAAPI_CONTEXT* ctx, const Record& record)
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

// The mirrors the controller holds at numbers the host does not reach that
// no volume, leg or morph holds and the host was told to let go of: what a
// volume over them that died, or an older release's refused one, left
// where no command names them.
std::vector<uint32_t> strayMirrors(FSAAPI_CONTEXT* ctx)
{
    constexpr uint32_t kMirrorType = 3;
    constexpr uint32_t kNoParent = 0xFFFFFFFFu;
    std::vector<uint32_t> found;
    const FsaVynIoAdapterConfig* model = ctx->vynIoConfig;
    if (model == nullptr)
        return found;
    for (const FsaVynIoLogDevInfo* l : model->topLevel()) {
        const uint32_t number = faGetLe32(l->record.bytes + LD_CONTAINER_NUM);
        if (number >= exposureLimit(ctx) && faGetLe32(l->record.bytes + LD_RAID_TYPE) == kMirrorType &&
            faGetLe32(l->record.bytes + LD_PARENT) == kNoParent)
            found.push_back(number);
    }
    // Only those the host was told to let go of: a mirror described where
    // the host does not reach is served there as it stands.
    std::vector<uint32_t> offHost;
    for (uint32_t number : found)
        if (faos_HostHoldsNoDiskOf(ctx, static_cast<int>(number)))
            offHost.push_back(number);
    std::sort(offHost.begin(), offHost.end());
    return offHost;
}

// Each stray mirror moves to the lowest free number the host reaches and
// goes to the host, in the order of their numbers.
void mendStrayMirrors(FSAAPI_CONTEXT* ctx)
{
    RefreshConfigurationModel(ctx);
    std::vector<FsaReturningDisk> returning;
    for (uint32_t number : strayMirrors(ctx)) {
        uint32_t lowest = number;
        try {
            CT_InvalidateCache(ctx);
            lowest = CT_GetNextFreeContainer(ctx, 0, 0);
        } catch (FSA_STATUS) {
            continue;
        }
        if (lowest >= exposureLimit(ctx))
            break;
        const uint32_t now = FsaMoveContainerBack(ctx, number, lowest);
        FsaDebugPrintf("FsaMendHalfDoneRequests: mirror %u held by nothing stands at %u\n", number, now);
        if (now < exposureLimit(ctx))
            returning.push_back({now, std::string()});
    }
    if (returning.empty())
        return;
    FsaGiveBackToHost(ctx, returning);
    RefreshConfigurationModel(ctx);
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
        try {
            const int usage = faos_CtrGetUsage(ctx, static_cast<int>(number));
            if (usage == FSA_CU_UX_VALID || usage == FSA_CU_UX_OPEN)
                held.push_back(number);
        } catch (FSA_STATUS) {
        }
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
    // A morph's task stands on one record and names the other it moves
    // data from or to: neither is free.
    std::vector<uint32_t> inMorph;
    for (const FsaVynIoLogDevInfo* l : model->allLogDevs())
        if (faGetLe32(l->record.bytes + LD_TASK_TYPE) != 0) {
            inMorph.push_back(faGetLe32(l->record.bytes + LD_MORPH_SOURCE));
            inMorph.push_back(faGetLe32(l->record.bytes + LD_MORPH_DESTINATION));
        }
    for (const FsaVynIoLogDevInfo* l : model->topLevel()) {
        const uint8_t* r = l->record.bytes;
        const uint32_t number = faGetLe32(r + LD_CONTAINER_NUM);
        if (number < exposureLimit(ctx) && faGetLe32(r + LD_PARENT) == VYNIO_NO_PARENT &&
            faGetLe32(r + LD_TASK_TYPE) == 0 && madeByARequest(l) &&
            std::find(inMorph.begin(), inMorph.end(), l->handle()) == inMorph.end())
            candidates.push_back(number);
    }
    std::vector<uint32_t> offHost;
    for (uint32_t number : candidates) {
        // One query settles the usual answer, a disk the host holds; the
        // usage, which waits on a disk held open, only tells a deleted disk
        // from none.
        if (!faos_HostHoldsNoDiskOf(ctx, static_cast<int>(number)))
            continue;
        int usage = FSA_CU_UX_DELETED;
        try {
            usage = faos_CtrGetUsage(ctx, static_cast<int>(number));
        } catch (FSA_STATUS) {
        }
        if (usage == FSA_CU_UX_UNKNOWN && !taskRunsOn(ctx, number))
            offHost.push_back(number);
    }
    std::sort(offHost.begin(), offHost.end());
    return offHost;
}

// Each container off the host that a request made goes to the host where it
// stands, in the order of its number: none held a disk name to find again.
void mendContainersOffTheHost(FSAAPI_CONTEXT* ctx)
{
    RefreshConfigurationModel(ctx);
    std::vector<FsaReturningDisk> returning;
    for (uint32_t number : containersOffTheHost(ctx)) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: container %u a request made is off the host; it goes back\n", number);
        returning.push_back({number, std::string()});
    }
    if (returning.empty())
        return;
    FsaGiveBackToHost(ctx, returning);
    RefreshConfigurationModel(ctx);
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

FsaRequestInFlight::FsaRequestInFlight(FSAAPI_CONTEXT* ctx, FsaRequestKind kind,
                                       const std::vector<FsaRecordedSource>& containers)
    : kind_(kind), path_(recordPath(ctx))
{
    if (!path_.empty() && !writeWhole(path_, recordText(kind_, containers))) {
        FsaDebugPrintf("FsaRequestInFlight: %s cannot be written\n", path_.c_str());
        path_.clear();
    }
}

void FsaRequestInFlight::rewrite(const std::vector<FsaRecordedSource>& containers)
{
    // A record not rewritten keeps what it named, and goes at the end all
    // the same.
    if (!path_.empty() && !writeWhole(path_, recordText(kind_, containers)))
        FsaDebugPrintf("FsaRequestInFlight: %s cannot be written anew\n", path_.c_str());
}

FsaRequestInFlight::~FsaRequestInFlight()
{
    if (!path_.empty())
        hostIo().unlink(path_.c_str());
}

namespace {

// What the dead requests left, mended by the holder of the steps lock: the
// record's request finished or undone, then what no record names.
void mendUnderTheSteps(FSAAPI_CONTEXT* ctx, const std::string& path)
{
    struct stat st;
    try {
        if (hostIo().stat(path.c_str(), &st) == 0) {
            Record record;
            if (!parseRecord(readWhole(path), record))
                FsaDebugPrintf("FsaMendHalfDoneRequests: %s names no request; it goes\n", path.c_str());
            else
                mendRequest(ctx, record);
            hostIo().unlink(path.c_str());
        }
        mendStrayMirrors(ctx);
        mendContainersOffTheHost(ctx);
    } catch (FSA_STATUS status) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: %s left as it is, status %u\n", path.c_str(), status);
    }
}

}  // namespace

FsaStepsLock::FsaStepsLock(FSAAPI_CONTEXT* ctx, Wait wait)
{
    const std::string path = stepsLockPath(ctx);
    if (path.empty())
        return;
    if (wait == Wait::UntilFree) {
        stepsOfThisProcess().lock();
    } else if (!stepsOfThisProcess().try_lock()) {
        return;
    }
    threadHeld_ = true;
    const int fd = hostIo().open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        FsaDebugPrintf("FsaStepsLock: %s cannot be opened, errno %d\n", path.c_str(), errno);
        return;
    }
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int taken;
    do
        taken = hostIo().fcntlLock(fd, wait == Wait::UntilFree ? F_SETLKW : F_SETLK, &whole);
    while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        hostIo().close(fd);
        return;
    }
    fd_ = fd;
    // Every request that writes a record holds this lock until it removes
    // the record: one found now is a dead holder's.
    struct stat st;
    const std::string record = recordPath(ctx);
    if (wait == Wait::UntilFree && ctx->remoteAdapter == 0 && !record.empty() &&
        hostIo().stat(record.c_str(), &st) == 0)
        mendUnderTheSteps(ctx, record);
}

FsaStepsLock::~FsaStepsLock()
{
    // Closing the file gives the kernel's lock up.
    if (fd_ >= 0)
        hostIo().close(fd_);
    if (threadHeld_)
        stepsOfThisProcess().unlock();
}

void FsaMendHalfDoneRequests(FSAAPI_CONTEXT* ctx)
{
    const std::string path = recordPath(ctx);
    struct stat st;
    if (path.empty() || ctx->remoteAdapter != 0)
        return;
    // Every process mends at its open, one that opened the controller long
    // before the request died as well as a new one: nothing else does.
    const std::vector<uint32_t> cleared = clearsOnTheHost(ctx);
    if (hostIo().stat(path.c_str(), &st) != 0 && cleared.empty() && strayMirrors(ctx).empty() &&
        containersOffTheHost(ctx).empty())
        return;
    // A request that holds the steps runs on, in this process or another:
    // what it left is no leftover yet.
    const FsaStepsLock steps(ctx, FsaStepsLock::Wait::NotAtAll);
    if (!steps.held())
        return;
    // A clear's request still on its way would take the same disk next.
    mendClearsOnTheHost(ctx, cleared);
    mendUnderTheSteps(ctx, path);
}
