// The record of a request of several steps in flight.
#include "Command/Vyn/common/fa_stepsrecord.h"

#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_container_intern.h"
#include "Command/Vyn/common/fa_utils.h"
#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_hwcomm.h"
#include "Command/Vyn/os/faux_pathtrust.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool isVolumeName(const std::string& name)
{
    return !name.empty() && name.size() <= kFsaVolumeNameBytes &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c <= 126; });
}

// Of a record, no one else may write it.
constexpr mode_t kRecordForbids = S_IWGRP | S_IWOTH;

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
    const int dir = hostIo().open(faux_DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = hostIo().fsync(dir) == 0 || errno == EINVAL;
    hostIo().close(dir);
    return synced;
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
    if (written && closed && !renamed && FsaRecordAt(path) == FsaRecordFound::Another && clearPlanted(path))
        renamed = hostIo().rename(tmp.c_str(), path.c_str()) == 0;
    if (renamed && syncDirectoryOf(path))
        return true;
    FsaDebugPrintf("FsaStepsRecord: %s not written whole on the disk, errno %d\n", path.c_str(), errno);
    if (!renamed)
        hostIo().unlink(tmp.c_str());
    return false;
}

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
    std::string text = std::string(FsaRequestKindWord(kind)) + " " + std::to_string(::getpid()) + " " +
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

}  // namespace

const char* FsaRequestKindWord(FsaRequestKind kind)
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

std::string FsaRecordPath(const FSAAPI_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->commContext == nullptr || ctx->commContext->adapterName[0] == '\0')
        return std::string();
    return std::string("/var/lock/.") + ctx->commContext->adapterName + "steps";
}

FsaRecordFound FsaRecordAt(const std::string& path)
{
    struct stat st;
    if (hostIo().lstat(path.c_str(), &st) != 0)
        return FsaRecordFound::Nothing;
    return faux_IsProgramsOwnFile(st, kRecordForbids) ? FsaRecordFound::Own : FsaRecordFound::Another;
}

FsaRecordFound FsaReadRecord(const std::string& path, size_t most, std::string& text)
{
    text.clear();
    // What stands at the path is judged first, then what was opened: a file
    // put in its place between the two is judged as it is.
    const FsaRecordFound standing = FsaRecordAt(path);
    if (standing != FsaRecordFound::Own)
        return standing;
    // No link followed, and a pipe put there answers at once.
    const int fd = hostIo().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FsaRecordFound::Nothing : FsaRecordFound::Another;
    struct stat st;
    if (hostIo().fstat(fd, &st) != 0 || !faux_IsProgramsOwnFile(st, kRecordForbids)) {
        hostIo().close(fd);
        return FsaRecordFound::Another;
    }
    char buffer[512];
    for (ssize_t n; text.size() <= most && (n = hostIo().read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    hostIo().close(fd);
    return FsaRecordFound::Own;
}

size_t FsaLongestRecord(FSAAPI_CONTEXT* ctx)
{
    return (mostNamed(ctx, FsaRequestKind::Volume) + 2) * kLongestLine;
}

bool FsaParseRecord(FSAAPI_CONTEXT* ctx, const std::string& text, FsaRecord& out)
{
    if (text.empty() || text.back() != '\n' || text.size() > FsaLongestRecord(ctx))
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
    if (words[0] == FsaRequestKindWord(FsaRequestKind::Volume))
        out.kind = FsaRequestKind::Volume;
    else if (words[0] == FsaRequestKindWord(FsaRequestKind::Move))
        out.kind = FsaRequestKind::Move;
    else if (words[0] == FsaRequestKindWord(FsaRequestKind::Split))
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

FsaRequestInFlight::FsaRequestInFlight(FSAAPI_CONTEXT* ctx, FsaRequestKind kind,
                                       const std::vector<FsaRecordedSource>& containers, const char* name)
    : kind_(kind), path_(FsaRecordPath(ctx))
{
    // The name as the controller keeps it; one no command gives is not kept.
    if (name != nullptr) {
        const std::string given(name, strnlen(name, kFsaVolumeNameBytes));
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

std::vector<std::string> FsaDeadWritersFiles(const std::string& path)
{
    std::vector<std::string> found;
    const std::string dir = faux_DirectoryOf(path);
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
        if (hostIo().lstat(file.c_str(), &st) == 0 && faux_IsProgramsOwnFile(st, 0))
            found.push_back(file);
    }
    hostIo().closedir(d);
    return found;
}

void FsaRemoveDeadWritersFiles(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        FsaDebugPrintf("FsaMendHalfDoneRequests: %s of a writer that died goes\n", file.c_str());
        hostIo().unlink(file.c_str());
    }
}
