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
#include "Command/Vyn/os/faux_lockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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
// process take turns here first. Any thread may give the turn back: a wait
// for the kernel's lock that was given up leaves it with the thread that
// still waits there, which gives it back once the kernel answers, so that
// no other thread of the process opens and closes the lock file meanwhile
// (a close drops every lock of the process on the file).
class StepsTurn {
public:
    bool tryTake()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (taken_)
            return false;
        taken_ = true;
        return true;
    }
    void giveBack()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        taken_ = false;
    }

private:
    std::mutex mutex_;
    bool taken_ = false;
};

StepsTurn& stepsOfThisProcess()
{
    // Never destroyed: a waiting thread may give it back while the process
    // ends.
    static StepsTurn* steps = new StepsTurn;
    return *steps;
}

// Whether this thread holds the steps: what it asks under them is part of
// its own request, and the mutex is not taken twice.
thread_local bool stepsHeldByThisThread = false;

// The name a volume's request gives it, as the controller keeps a name: up
// to 16 bytes, each one a command may type (32 to 126).
constexpr size_t kVolumeNameBytes = 16;

bool isVolumeName(const std::string& name)
{
    return !name.empty() && name.size() <= kVolumeNameBytes &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c <= 126; });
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

// The usage would wait for a disk the host keeps open to be closed; open
// or closed, the host holds it, so one query tells.
bool onHost(FSAAPI_CONTEXT* ctx, uint32_t number)
{
    if (number >= exposureLimit(ctx))
        return false;
    const FAOS_HOST_DISK d = faos_HostDiskOf(ctx, static_cast<int>(number));
    return !d.asked || d.held;  // what cannot be asked is not touched
}

// A file at a path in /var/lock, which every local user may write, is the
// program's own only when it is a regular file of the user the program runs
// as, under one name, that no one else may change: anything else there was
// put by another.
bool theProgramsOwn(const struct stat& st, mode_t othersMayNot) { return faux_IsProgramsOwnFile(st, othersMayNot); }

// Of a record, no one else may write it. Of the steps lock, no one else may
// open it either: a read lock another user holds on it would keep every
// request and every mend waiting.
constexpr mode_t kRecordForbids = S_IWGRP | S_IWOTH;
constexpr mode_t kLockForbids = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Takes away what another put at `path`, as the adapter's lock file does
// (a directory with something in it goes aside to a name no one could take
// first). True when the path is free.
bool clearPlanted(const std::string& path)
{
    if (faux_TakeAwayPlanted(path.c_str())) {
        FsaDebugPrintf("FsaStepsRecord: %s is free for the program's own\n", path.c_str());
        return true;
    }
    FsaDebugPrintf("FsaStepsRecord: %s is not the program's own and cannot be taken away, errno %d\n", path.c_str(),
                   errno);
    return false;
}

// The names of the directory reach the disk: a rename made before is kept
// through a crash of the machine. A file system that keeps no directory
// apart from its files says so with EINVAL.
bool syncDirectoryOf(const std::string& path)
{
    const int dir = hostIo().open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = hostIo().fsync(dir) == 0 || errno == EINVAL;
    hostIo().close(dir);
    return synced;
}

// The record at `path`, when one of the program's own stands there.
enum class Found { Nothing, Own, Another };

// What stands at the record's path, without opening it.
Found recordAt(const std::string& path)
{
    struct stat st;
    if (hostIo().lstat(path.c_str(), &st) != 0)
        return Found::Nothing;
    return theProgramsOwn(st, kRecordForbids) ? Found::Own : Found::Another;
}

// The temporary file a writer of `path` writes first: "<path>.<pid>.tmp".
std::string temporaryOf(const std::string& path, long pid)
{
    return path + "." + std::to_string(pid) + ".tmp";
}

// Writes `text` at `path` whole and on the disk: a reader, after a crash of
// the machine too, finds the old file or the new one. A fresh file of this
// user's alone is renamed over what stands at the path, which replaces a
// file or a link another put there; a directory there is moved aside first.
bool writeWhole(const std::string& path, const std::string& text, bool& renamed)
{
    renamed = false;
    const std::string tmp = temporaryOf(path, ::getpid());
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = hostIo().open(tmp.c_str(), flags, 0600);
    // One of this pid's, a process before that died with it, or another's.
    if (fd < 0 && errno == EEXIST && clearPlanted(tmp))
        fd = hostIo().open(tmp.c_str(), flags, 0600);
    if (fd < 0) {
        FsaDebugPrintf("FsaStepsRecord: %s cannot be created, errno %d\n", tmp.c_str(), errno);
        return false;
    }
    const bool written = hostIo().write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         hostIo().fsync(fd) == 0;
    const bool closed = hostIo().close(fd) == 0;
    renamed = written && closed && hostIo().rename(tmp.c_str(), path.c_str()) == 0;
    if (written && closed && !renamed && recordAt(path) == Found::Another && clearPlanted(path))
        renamed = hostIo().rename(tmp.c_str(), path.c_str()) == 0;
    if (renamed && syncDirectoryOf(path))
        return true;
    FsaDebugPrintf("FsaStepsRecord: %s not written whole on the disk, errno %d\n", path.c_str(), errno);
    if (!renamed)
        hostIo().unlink(tmp.c_str());
    return false;
}

// Reads the record at `path` when it is the program's own, at most `most`
// bytes and one more: a longer one is no record this program wrote.
Found readRecord(const std::string& path, size_t most, std::string& text)
{
    text.clear();
    // What stands at the path is judged first, then what was opened: a file
    // put in its place between the two is judged as it is.
    const Found standing = recordAt(path);
    if (standing != Found::Own)
        return standing;
    // No link followed, and a pipe put there answers at once.
    const int fd = hostIo().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Found::Nothing : Found::Another;
    struct stat st;
    if (hostIo().fstat(fd, &st) != 0 || !theProgramsOwn(st, kRecordForbids)) {
        hostIo().close(fd);
        return Found::Another;
    }
    char buffer[512];
    for (ssize_t n; text.size() <= most && (n = hostIo().read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    hostIo().close(fd);
    return Found::Own;
}

struct Record {
    FsaRequestKind kind = FsaRequestKind::Volume;
    long pid = 0;
    std::vector<FsaRecordedSource> sources;
    std::string name;  // a volume's, "" for none
};

// A disk name as the kernel names the disks of this driver; the record
// keeps no other.
bool kernelDiskName(const std::string& name)
{
    return name.size() > 2 && name.size() <= 8 && name.compare(0, 2, "sd") == 0 &&
           std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The word of a volume's name line, which ends its record.
const char kNameLine[] = "name ";

// "<kind> <pid> <count>", then "<unique id> <number> <disk or ->" per
// container, as many as the count says, then, for a volume its request
// names, "name <text>": a record cut anywhere, at the end of a line too,
// does not read.
std::string recordText(FsaRequestKind kind, const std::vector<FsaRecordedSource>& containers,
                       const std::string& name)
{
    std::string text = std::string(kindWord(kind)) + " " + std::to_string(::getpid()) + " " +
                       std::to_string(containers.size()) + "\n";
    for (const FsaRecordedSource& s : containers)
        text += std::to_string(s.uniqueId) + " " + std::to_string(s.number) + " " +
                (kernelDiskName(s.disk) ? s.disk : "-") + "\n";
    if (kind == FsaRequestKind::Volume && !name.empty())
        text += kNameLine + name + "\n";
    return text;
}

// The longest line a record holds: three numbers of 32 bits and a disk name.
constexpr size_t kLongestLine = 48;

// The most containers a record of `kind` names: a volume as many sources as
// the controller takes members, within reason; a move one; a split two.
size_t mostNamed(FSAAPI_CONTEXT* ctx, FsaRequestKind kind)
{
    switch (kind) {
    case FsaRequestKind::Volume:
        return std::min<uint32_t>(memberLimit(ctx), 1024);
    case FsaRequestKind::Move:
        return 1;
    case FsaRequestKind::Split:
        return 2;
    }
    return 0;
}

// The most bytes a record of any kind takes: its first line, its
// containers' and a volume's name line.
size_t longestRecord(FSAAPI_CONTEXT* ctx)
{
    return (mostNamed(ctx, FsaRequestKind::Volume) + 2) * kLongestLine;
}

bool decimal(const std::string& word, uint64_t most, uint64_t& out)
{
    if (word.empty() || word.size() > 10 || !std::all_of(word.begin(), word.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return false;
    out = std::stoull(word);
    return out <= most;
}

// The words of one line, split at single spaces; false for an empty word.
bool wordsOf(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    size_t from = 0;
    for (;;) {
        const size_t space = line.find(' ', from);
        words.push_back(line.substr(from, space == std::string::npos ? std::string::npos : space - from));
        if (words.back().empty())
            return false;
        if (space == std::string::npos)
            return true;
        from = space + 1;
    }
}

// A record this program wrote whole, of a kind it knows, naming as many
// containers as its kind does and no more than it may. A record an older
// release wrote has no count: its lines are taken as they are, within the
// same bounds.
bool parseRecord(FSAAPI_CONTEXT* ctx, const std::string& text, Record& out)
{
    if (text.empty() || text.back() != '\n' || text.size() > longestRecord(ctx))
        return false;
    std::vector<std::string> lines;
    for (size_t from = 0; from < text.size();) {
        const size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    std::vector<std::string> words;
    uint64_t pid = 0;
    if (!wordsOf(lines.front(), words) || (words.size() != 2 && words.size() != 3) ||
        !decimal(words[1], 0x7FFFFFFF, pid))
        return false;
    out.pid = static_cast<long>(pid);
    if (words[0] == kindWord(FsaRequestKind::Volume))
        out.kind = FsaRequestKind::Volume;
    else if (words[0] == kindWord(FsaRequestKind::Move))
        out.kind = FsaRequestKind::Move;
    else if (words[0] == kindWord(FsaRequestKind::Split))
        out.kind = FsaRequestKind::Split;
    else
        return false;
    // A volume's name line ends its record; a name no command gives names
    // nothing, and the containers before it are read all the same.
    const size_t nameWord = sizeof kNameLine - 1;
    if (out.kind == FsaRequestKind::Volume && lines.size() > 1 && lines.back().compare(0, nameWord, kNameLine) == 0) {
        const std::string name = lines.back().substr(nameWord);
        if (isVolumeName(name))
            out.name = name;
        lines.pop_back();
    }
    const size_t named = lines.size() - 1;
    const size_t most = mostNamed(ctx, out.kind);
    uint64_t count = 0;
    if (words.size() == 3 && (!decimal(words[2], most, count) || count != named))
        return false;
    if (named == 0 || named > most || (out.kind != FsaRequestKind::Volume && named != most))
        return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        uint64_t id = 0;
        uint64_t number = 0;
        if (!wordsOf(lines[i], words) || words.size() != 3 || !decimal(words[0], 0xFFFFFFFFu, id) ||
            !decimal(words[1], 0xFFFFFFFFu, number) || (words[2] != "-" && !kernelDiskName(words[2])))
            return false;
        out.sources.push_back(
            {static_cast<uint32_t>(id), static_cast<uint32_t>(number), words[2] == "-" ? std::string() : words[2]});
    }
    return true;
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
    char now[kVolumeNameBytes + 1] = {};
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
void mendVolume(FSAAPI_CONTEXT* ctx, const Record& record)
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
                                       const std::vector<FsaRecordedSource>& containers, const char* name)
    : kind_(kind), path_(recordPath(ctx))
{
    // The name as the controller keeps it; one no command gives is not kept.
    if (name != nullptr) {
        const std::string given(name, strnlen(name, kVolumeNameBytes));
        if (isVolumeName(given))
            name_ = given;
    }
    bool renamed = false;
    if (path_.empty() || writeWhole(path_, recordText(kind_, containers, name_), renamed))
        return;
    // A record that may not be on the disk would leave a crash of the
    // machine nothing to mend by: the request takes no step.
    FsaDebugPrintf("FsaRequestInFlight: %s cannot be kept; the request is refused\n", path_.c_str());
    if (renamed)
        hostIo().unlink(path_.c_str());
    // The record is a file the request keeps only while it runs, to be
    // undone by: its refusal names such files, not the lock it is kept
    // under, whose own refusals name the lock file.
    throw static_cast<FSA_STATUS>(FSA_STS_UX_TEMPORARY_FILES_FAILED);
}

void FsaRequestInFlight::rewrite(const std::vector<FsaRecordedSource>& containers)
{
    // A record not rewritten keeps what it named, and goes at the end all
    // the same.
    bool renamed = false;
    if (!path_.empty() && !writeWhole(path_, recordText(kind_, containers, name_), renamed))
        FsaDebugPrintf("FsaRequestInFlight: %s cannot be written anew\n", path_.c_str());
}

FsaRequestInFlight::~FsaRequestInFlight()
{
    if (!path_.empty())
        hostIo().unlink(path_.c_str());
}

namespace {

// What the dead requests left, mended by the holder of the steps lock: the
// record's request finished or undone, then what no record names. A record
// that is not the program's own moves nothing and stays for the next
// request to replace; one that does not read goes. `found`, when given, is
// what no record names as the open found it, which a record's mend changes.
void mendUnderTheSteps(FSAAPI_CONTEXT* ctx, const std::string& path, const LeftOffTheHost* found = nullptr)
{
    try {
        std::string text;
        switch (readRecord(path, longestRecord(ctx), text)) {
        case Found::Nothing:
            break;
        case Found::Another:
            FsaDebugPrintf("FsaMendHalfDoneRequests: %s is not the program's own; it moves nothing\n", path.c_str());
            break;
        case Found::Own: {
            Record record;
            if (!parseRecord(ctx, text, record))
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

// The temporary files of writers of the record at `path` that died before
// their rename ("<path>.<pid>.tmp"), of the program's own: under the steps
// lock no writer is at work.
std::vector<std::string> deadWritersFiles(const std::string& path)
{
    std::vector<std::string> found;
    const std::string dir = directoryOf(path);
    const std::string stem = path.substr(dir.size() == 1 ? 1 : dir.size() + 1) + ".";
    DIR* d = hostIo().opendir(dir.c_str());
    if (d == nullptr)
        return found;
    for (dirent* e; (e = hostIo().readdir(d)) != nullptr;) {
        const std::string name = e->d_name;
        if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string pid = name.substr(stem.size(), name.size() - stem.size() - 4);
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string file = (dir == "/" ? dir : dir + "/") + name;
        struct stat st;
        if (hostIo().lstat(file.c_str(), &st) == 0 && theProgramsOwn(st, 0))
            found.push_back(file);
    }
    hostIo().closedir(d);
    return found;
}

void removeDeadWritersFiles(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: %s of a writer that died goes\n", file.c_str());
        hostIo().unlink(file.c_str());
    }
}

// Opens the steps lock file at `path` as the program's own, making it when
// none stands there and replacing one another put there. -1 with errno
// when it cannot be had.
int openStepsLockFile(const std::string& path)
{
    for (unsigned attempt = 0; attempt < 4; ++attempt) {
        int fd = hostIo().open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (hostIo().fstat(fd, &st) == 0 && theProgramsOwn(st, kLockForbids))
                return fd;
            hostIo().close(fd);
        } else if (errno == ENOENT) {
            fd = hostIo().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST)
                return fd;
            continue;
        } else if (errno != ELOOP && errno != EISDIR && errno != EACCES && errno != EPERM) {
            return -1;
        }
        // A link, a directory, another's file (which a protected /var/lock
        // may not even let this user open): what stands there goes, and the
        // next attempt makes one of the program's own.
        struct stat st;
        if (hostIo().lstat(path.c_str(), &st) == 0 && theProgramsOwn(st, kLockForbids)) {
            errno = EACCES;
            return -1;
        }
        if (!clearPlanted(path)) {
            errno = EACCES;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

// Whether `fd` is still the file at `path`: one put in its place while this
// process waited for the lock is the one the others lock.
bool stillAt(int fd, const std::string& path)
{
    struct stat held;
    struct stat there;
    return hostIo().fstat(fd, &held) == 0 && hostIo().lstat(path.c_str(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

// A command waits for the steps as long as for the adapter's own lock file,
// in the same polls, then is refused with the reason.
constexpr unsigned kStepsPollMs = 50;
constexpr unsigned kStepsWaitMs = 120000;

// The request of several steps that held the steps when this thread last
// gave up waiting for them: the reason its refusal names.
struct StepsHolder {
    std::string request;  // the record's kind word, "" when unknown
    long pid = 0;         // 0 when unknown
};
thread_local StepsHolder refusedFor;

// The process that holds the kernel's lock on `fd`, as the kernel tells it;
// 0 when none or unknown.
long kernelHolderOf(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (hostIo().fcntlLock(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return 0;
    return static_cast<long>(probe.l_pid);
}

// Names the holder of the steps: its process as the kernel tells it (or, when
// the kernel was not asked, as the record does), and its request as the
// record of the program's own names it, for that process only.
StepsHolder holderOfTheSteps(FSAAPI_CONTEXT* ctx, long kernelPid)
{
    StepsHolder holder;
    holder.pid = kernelPid;
    std::string text;
    Record record;
    const std::string path = recordPath(ctx);
    if (path.empty() || readRecord(path, longestRecord(ctx), text) != Found::Own || !parseRecord(ctx, text, record))
        return holder;
    if (kernelPid != 0 && record.pid != kernelPid)
        return holder;
    holder.pid = record.pid;
    holder.request = kindWord(record.kind);
    return holder;
}

// A wait for the kernel's lock that a thread of its own waits out, so that
// the waiting process is seen waiting for the lock as the kernel lists it,
// while the caller counts the time in polls.
struct KernelWait {
    std::mutex mutex;
    bool answered = false;
    bool givenUp = false;
    int result = 0;
    int error = 0;
};

// Takes the kernel's lock on `fd` within `budgetMs`, which is left with
// what remains of it. 0 when taken; -1 with errno otherwise, EAGAIN when the
// wait was given up: `holder` then names the holder's process as the kernel
// told it, and `handedOver` says that `fd` and this process's turn stay with
// the thread that still waits, which closes the one and gives back the other
// once the kernel answers.
int lockWithin(int fd, unsigned& budgetMs, long& holder, bool& handedOver)
{
    handedOver = false;
    holder = 0;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int taken;
    do
        taken = hostIo().fcntlLock(fd, F_SETLK, &whole);
    while (taken != 0 && errno == EINTR);
    if (taken == 0 || (errno != EAGAIN && errno != EACCES))
        return taken;
    const std::shared_ptr<KernelWait> wait = std::make_shared<KernelWait>();
    bool waiting = true;
    try {
        std::thread([wait, fd] {
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            int result;
            do
                result = hostIo().fcntlLock(fd, F_SETLKW, &lock);
            while (result != 0 && errno == EINTR);
            const int error = errno;
            std::lock_guard<std::mutex> guard(wait->mutex);
            wait->answered = true;
            wait->result = result;
            wait->error = error;
            if (wait->givenUp) {
                // Its caller is gone: what it took goes at once.
                hostIo().close(fd);
                stepsOfThisProcess().giveBack();
            }
        }).detach();
    } catch (const std::system_error&) {
        waiting = false;  // no thread to be had: the caller polls the lock itself
    }
    for (;;) {
        if (waiting) {
            std::lock_guard<std::mutex> guard(wait->mutex);
            if (wait->answered) {
                errno = wait->error;
                return wait->result;
            }
            if (budgetMs < kStepsPollMs) {
                holder = kernelHolderOf(fd);
                wait->givenUp = true;
                handedOver = true;
                errno = EAGAIN;
                return -1;
            }
        } else {
            do
                taken = hostIo().fcntlLock(fd, F_SETLK, &whole);
            while (taken != 0 && errno == EINTR);
            if (taken == 0 || (errno != EAGAIN && errno != EACCES))
                return taken;
            if (budgetMs < kStepsPollMs) {
                holder = kernelHolderOf(fd);
                errno = EAGAIN;
                return -1;
            }
        }
        hostIo().sleepMs(kStepsPollMs);
        budgetMs -= kStepsPollMs;
    }
}

// The count of the requests of several steps that started and ended: each
// changing holder of the steps lengthens the lock file by a byte when it
// takes the steps and again when it gives them up, so that a command that
// reads the configuration tells from the file as it stands (no open, which
// would drop a lock of its own process on it) whether one ran meanwhile. A
// file the program does not own tells nothing. Past a bound the file grows
// no more and its change time alone tells.
constexpr off_t kStepsCountBytes = 1 << 20;

void countTheSteps(int fd)
{
    struct stat st;
    if (hostIo().fstat(fd, &st) != 0)
        return;
    char buffer[4096];
    if (st.st_size < kStepsCountBytes)
        while (hostIo().read(fd, buffer, sizeof buffer) > 0) {
        }
    if (hostIo().write(fd, "\n", 1) != 1)
        FsaDebugPrintf("FsaStepsLock: the steps are not counted, errno %d\n", errno);
}

}  // namespace

FsaStepsGeneration FsaStepsGenerationNow(FSAAPI_CONTEXT* ctx)
{
    FsaStepsGeneration now;
    const std::string path = stepsLockPath(ctx);
    struct stat st;
    if (path.empty() || ctx->remoteAdapter != 0 || hostIo().lstat(path.c_str(), &st) != 0)
        return now;
    now.known = theProgramsOwn(st, kLockForbids);
    if (!now.known)
        return now;
    now.inode = static_cast<uint64_t>(st.st_ino);
    now.bytes = static_cast<uint64_t>(st.st_size);
    now.changedNs = static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec);
    return now;
}

bool FsaStepsRanBetween(const FsaStepsGeneration& before, const FsaStepsGeneration& after)
{
    // What is not the program's own tells nothing either way.
    if (!before.known || !after.known)
        return before.known != after.known;
    return before.inode != after.inode || before.bytes != after.bytes || before.changedNs != after.changedNs;
}

extern "C" int FsaStepsRefusalHolder(char* request, uint32_t size, int32_t* pid)
{
    if (request != nullptr && size != 0)
        std::snprintf(request, size, "%s", refusedFor.request.c_str());
    if (pid != nullptr)
        *pid = static_cast<int32_t>(refusedFor.pid);
    return refusedFor.pid != 0 || !refusedFor.request.empty() ? 1 : 0;
}

namespace {

}  // namespace

FsaStepsLock::FsaStepsLock(FSAAPI_CONTEXT* ctx, Wait wait, Use use)
{
    const std::string path = stepsLockPath(ctx);
    if (path.empty() || stepsHeldByThisThread)
        return;
    refusedFor = StepsHolder();
    unsigned budgetMs = kStepsWaitMs;
    while (!stepsOfThisProcess().tryTake()) {
        // Another thread of this process holds the steps, or waits for them
        // still after its caller gave up.
        if (wait == Wait::NotAtAll || budgetMs < kStepsPollMs) {
            heldByAnother_ = true;
            if (wait == Wait::NotAtAll)
                return;
            refusedFor = holderOfTheSteps(ctx, 0);
            FsaDebugPrintf("FsaStepsLock: %s held by %s of process %ld; the request is refused\n", path.c_str(),
                           refusedFor.request.c_str(), refusedFor.pid);
            throw static_cast<FSA_STATUS>(FSA_STS_LOCKED_BY_ANOTHER_PROCESS);
        }
        hostIo().sleepMs(kStepsPollMs);
        budgetMs -= kStepsPollMs;
    }
    threadHeld_ = true;
    stepsHeldByThisThread = true;
    FSA_STATUS refusal = FSA_STS_SUCCESS;
    bool handedOver = false;
    for (unsigned attempt = 0; fd_ < 0 && refusal == FSA_STS_SUCCESS; ++attempt) {
        const int fd = openStepsLockFile(path);
        if (fd < 0) {
            FsaDebugPrintf("FsaStepsLock: %s cannot be opened as the program's own, errno %d\n", path.c_str(), errno);
            refusal = FSA_STS_UX_LOCK_CREATE_FAILED;
            break;
        }
        int taken;
        long holder = 0;
        if (wait == Wait::UntilFree) {
            taken = lockWithin(fd, budgetMs, holder, handedOver);
        } else {
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            do
                taken = hostIo().fcntlLock(fd, F_SETLK, &whole);
            while (taken != 0 && errno == EINTR);
        }
        if (taken != 0) {
            const bool another = errno == EAGAIN || errno == EACCES;
            heldByAnother_ = another;
            if (wait == Wait::UntilFree && another) {
                refusedFor = holderOfTheSteps(ctx, holder);
                FsaDebugPrintf("FsaStepsLock: %s held by %s of process %ld for the whole wait\n", path.c_str(),
                               refusedFor.request.c_str(), refusedFor.pid);
                refusal = FSA_STS_LOCKED_BY_ANOTHER_PROCESS;
            } else {
                if (wait == Wait::UntilFree)
                    FsaDebugPrintf("FsaStepsLock: %s cannot be locked, errno %d\n", path.c_str(), errno);
                refusal = FSA_STS_UX_LOCK_FCNTL_FAILED;
            }
            if (!handedOver)
                hostIo().close(fd);
        } else if (stillAt(fd, path)) {
            fd_ = fd;
        } else {
            hostIo().close(fd);
            if (attempt == 8)
                refusal = FSA_STS_UX_LOCK_FCNTL_FAILED;
        }
    }
    if (fd_ < 0) {
        stepsHeldByThisThread = false;
        // A wait given up leaves the turn with the thread that still waits.
        if (!handedOver)
            stepsOfThisProcess().giveBack();
        threadHeld_ = false;
        // A request of several steps that holds no lock would meet a mend
        // of another process half-way: it takes no step.
        if (wait == Wait::UntilFree)
            throw refusal;
        return;
    }
    if (use == Use::Changes)
        countsItsHold();
    // Every request that writes a record holds this lock until it removes
    // the record: one found now is a dead holder's.
    const std::string record = recordPath(ctx);
    if (wait == Wait::UntilFree && ctx->remoteAdapter == 0 && !record.empty() && recordAt(record) == Found::Own) {
        countsItsHold();
        mendUnderTheSteps(ctx, record);
    }
}

void FsaStepsLock::countsItsHold()
{
    if (fd_ < 0 || counts_)
        return;
    counts_ = true;
    countTheSteps(fd_);
}

FsaStepsLock::~FsaStepsLock()
{
    // Closing the file gives the kernel's lock up.
    if (fd_ >= 0) {
        if (counts_)
            countTheSteps(fd_);
        hostIo().close(fd_);
    }
    if (threadHeld_) {
        stepsHeldByThisThread = false;
        stepsOfThisProcess().giveBack();
    }
}

void FsaMendHalfDoneRequests(FSAAPI_CONTEXT* ctx)
{
    const std::string path = recordPath(ctx);
    if (path.empty() || ctx->remoteAdapter != 0)
        return;
    const Found record = recordAt(path);
    if (record == Found::Another)
        FsaDebugPrintf("FsaMendHalfDoneRequests: %s is not the program's own; it moves nothing\n", path.c_str());
    const std::vector<std::string> leftovers = deadWritersFiles(path);
    // Every process mends at its open, one that opened the controller long
    // before the request died as well as a new one: nothing else does.
    const std::vector<uint32_t> cleared = clearsOnTheHost(ctx);
    // Looked for once an open: a record's mend changes what it would find.
    LeftOffTheHost left;
    if (record != Found::Own)
        left = leftOffTheHost(ctx);
    const bool mend = record == Found::Own || !cleared.empty() || !left.strays.empty() || !left.made.empty();
    if (!mend && leftovers.empty())
        return;
    // A request that holds the steps runs on, in this process or another:
    // what it left is no leftover yet.
    FsaStepsLock steps(ctx, FsaStepsLock::Wait::NotAtAll, FsaStepsLock::Use::Looks);
    if (!steps.held())
        return;
    // What the open found stands as the open read it unless a request of
    // several steps, or another's mend, took or gave up the steps since.
    const bool asFound = !FsaStepsRanBetween(ctx->stepsAtOpen, FsaStepsGenerationNow(ctx));
    steps.countsItsHold();
    removeDeadWritersFiles(leftovers);
    // A clear's request still on its way would take the same disk next.
    mendClearsOnTheHost(ctx, cleared);
    if (mend)
        mendUnderTheSteps(ctx, path, asFound && record != Found::Own ? &left : nullptr);
}

bool FsaAwaitStepsOfOthers(FSAAPI_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->remoteAdapter != 0 || stepsHeldByThisThread)
        return false;
    // One that runs now holds the steps.
    bool runs = false;
    {
        const FsaStepsLock now(ctx, FsaStepsLock::Wait::NotAtAll, FsaStepsLock::Use::Looks);
        runs = now.heldByAnother();
    }
    if (runs) {
        // Its end, or the mend of what it left if it died, comes first. A
        // lock file that can no longer be had leaves this change to the
        // controller's judgement, as a change that needs no steps; a
        // request that runs on for the whole wait refuses it.
        try {
            const FsaStepsLock after(ctx, FsaStepsLock::Wait::UntilFree, FsaStepsLock::Use::Looks);
        } catch (FSA_STATUS status) {
            if (status == FSA_STS_LOCKED_BY_ANOTHER_PROCESS)
                throw;
            FsaDebugPrintf("FsaAwaitStepsOfOthers: the steps cannot be waited for, status %u\n", status);
        }
    }
    return runs;
}

extern "C" FSA_STATUS FsaAwaitRequestsOfSteps(void* handle, int* waited)
{
    FSAAPI_CONTEXT* ctx = handle != nullptr ? UtilGetContextFromHandle(handle) : nullptr;
    if (ctx == nullptr || waited == nullptr)
        return FSA_STS_BAD_PARAMETER;
    *waited = 0;
    // What was read while one ran may be its half-way state.
    try {
        *waited = FsaAwaitStepsOfOthers(ctx) ? 1 : 0;
    } catch (FSA_STATUS status) {
        return status;
    }
    // One that started and ended between the first request of the read and
    // its last container request left no lock to wait for, only its count:
    // what was read mixes what stood before it with what it left. One that
    // ran after them left a whole view, which the change's own checks judge.
    if (*waited == 0 && ctx->remoteAdapter == 0 && FsaStepsRanBetween(ctx->stepsAtOpen, ctx->stepsBeforeLastRequest))
        *waited = 1;
    return FSA_STS_SUCCESS;
}
