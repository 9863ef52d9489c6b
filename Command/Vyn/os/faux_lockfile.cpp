#include "Command/Vyn/os/faux_lockfile.h"
#include "Command/Vyn/os/faux_misc.h"

#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_debug.h"
#include "common/BoundedWait.h"
#include "Command/Vyn/os/faux_pathtrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

CAdapterLockHandler clsALH;

namespace {

constexpr const char* kLockDir = "/var/lock";
constexpr unsigned kPollMs = 50;

std::atomic<uint32_t> nGlobalLockCount{0};

// No one else may change the adapter's lock file. Its lock's answers do not
// depend on other processes, so one that reads it takes nothing from the
// program.
constexpr mode_t kNoOneElseWrites = S_IWGRP | S_IWOTH;

// Another user who plants a file again each time one is taken away is not
// followed for ever: the open is refused once this many went.
constexpr unsigned kTakeAwayLimit = 8;

uint32_t nextLockId() { return faux_NextObjectId(nGlobalLockCount); }

// Errors that another lock holder or a busy system causes and that go away
// again. Every other error (a refusal, a read-only file system, a path that
// is not a directory or is too long) stays however long we wait: waiting for
// it would only stall every command for the whole limit.
bool mayPassByWaiting(int err)
{
    switch (err) {
    case EEXIST:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ENFILE:
    case EMFILE:
    case ENOSPC:
    case EBUSY:
    case ENOMEM:
    // The file was removed between its creation and the open.
    case ENOENT:
        return true;
    default:
        return false;
    }
}

const char* typeName(int type)
{
    switch (type) {
    case F_RDLCK:
        return "F_RDLCK";
    case F_WRLCK:
        return "F_WRLCK";
    case F_UNLCK:
        return "F_UNLCK";
    default:
        return "????";
    }
}

// The turn of this process, among the processes of the program, to change
// what stands at an adapter's lock path: every take-away and every fresh
// creation there runs in it, so that no process of the program makes its
// own file at the path between another's judgement of what stands there and
// its removal, which would remove a lock held. It is the kernel's lock on a
// file of the program's own directory, where no one else can plant one, with
// a mutex for the threads of this process (a close of that file by any of
// them would drop the process's lock).
// The process that had the program's turn when this thread last found it
// taken; 0 once this thread had it, or could not ask.
thread_local long turnHolder = 0;

class LockPathTurn {
public:
    LockPathTurn() : threads_(mutex())
    {
        turnHolder = 0;
        if (!faux_HavePrivateDirectory()) {
            error_ = errno;
            return;
        }
        fd_ = hostIo().open(faux_PrivatePath("lockpaths").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0 && faux_LockWholeFile(fd_, F_SETLK, F_WRLCK) != 0) {
            // Another process's turn lasts a take-away: the open waits it out.
            error_ = errno == EACCES ? EAGAIN : errno;
            if (error_ == EAGAIN)
                turnHolder = faux_WholeFileLockHolder(fd_);
            hostIo().close(fd_);
            fd_ = -1;
        } else if (fd_ < 0) {
            error_ = errno;
        }
    }
    ~LockPathTurn()
    {
        if (fd_ >= 0)
            hostIo().close(fd_);
    }
    LockPathTurn(const LockPathTurn&) = delete;
    LockPathTurn& operator=(const LockPathTurn&) = delete;
    // 0 when this process has the turn, else the reason.
    int error() const { return error_; }

private:
    static std::mutex& mutex()
    {
        static std::mutex* turns = new std::mutex;
        return *turns;
    }
    std::lock_guard<std::mutex> threads_;
    int fd_ = -1;
    int error_ = 0;
};

// What stands at an adapter's lock path, judged whatever the open answered
// (ELOOP for a link, EISDIR, ENXIO for a socket or a pipe, EACCES or EPERM
// for another's file, or any other).
enum class AtPath { Nothing, Own, Another };

AtPath whatStandsAt(const char* path)
{
    struct stat st;
    if (hostIo().lstat(path, &st) != 0)
        return errno == ENOENT ? AtPath::Nothing : AtPath::Another;
    return faux_IsProgramsOwnLock(st, kNoOneElseWrites) ? AtPath::Own : AtPath::Another;
}

// Opens the program's own lock file at `path`; -1 otherwise, with `at`
// saying what stands there and errno the open's error where it is the
// program's own or nothing.
int openOwnLock(const char* path, AtPath& at)
{
    // No link followed, and a pipe put there answers at once.
    const int opened = hostIo().open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    const int err = errno;
    at = AtPath::Own;
    if (opened >= 0) {
        struct stat st;
        if (hostIo().fstat(opened, &st) == 0 && faux_IsProgramsOwnLock(st, kNoOneElseWrites))
            return opened;
        hostIo().close(opened);
    } else if (err == ENOENT) {
        at = AtPath::Nothing;
        return -1;
    }
    at = whatStandsAt(path);
    // One of the program's own put in place of what was opened: the next
    // round opens it.
    errno = at == AtPath::Nothing ? ENOENT : opened >= 0 ? EAGAIN : err;
    return -1;
}

// Takes away, in this process's turn, what another put at `path`, when it
// still stands there. 0 when the path may be tried again; EAGAIN when another
// process has the turn now; else why it cannot be taken away.
int takeAwayInTurn(const char* path)
{
    const LockPathTurn turn;
    if (turn.error() != 0)
        return turn.error();
    if (whatStandsAt(path) != AtPath::Another || faux_TakeAwayPlanted(path))
        return 0;
    return errno;
}

}  // namespace

long faux_LockPathTurnHolder() { return turnHolder; }

CLock::CLock() : lockId(nextLockId()), lockName{}, fd(-1), next(nullptr) {}

CLock::~CLock()
{
    if (fd >= 0)
        hostIo().close(fd);
}

void CLock::SetName(const char* adapterName)
{
    // A name that does not fit leaves no half path behind.
    if (std::snprintf(lockName, sizeof lockName, "%s/.%slock", kLockDir, adapterName) >= static_cast<int>(sizeof lockName))
        lockName[0] = '\0';
}

bool CLock::CreateLock()
{
    struct stat st;
    if (hostIo().stat(kLockDir, &st) != 0 && errno == ENOENT) {
        // The mode is set explicitly: switching the umask would race with
        // other threads that create files.
        if (hostIo().mkdir(kLockDir, 0775) == 0)
            hostIo().chmod(kLockDir, 0775);
    }
    const LockPathTurn turn;
    if (turn.error() == EAGAIN)
        return false;
    if (turn.error() != 0) {
        FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- CreateLock: %s, not in the program's turn [ERR:%d:%s]\n",
                           lockName, turn.error(), std::strerror(turn.error()));
        throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_CREATE_FAILED);
    }
    // The lock directory is writable by everyone on most hosts: a link planted
    // there must not lead the creation elsewhere, and a file made meanwhile,
    // by another user, is not written into.
    const int created = hostIo().open(lockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created < 0) {
        const int err = errno;
        if (err == EEXIST)
            return true;
        FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- CreateLock: %s [ERR:%d:%s]\n", lockName, err, std::strerror(err));
        throw static_cast<FSA_STATUS>(err == EACCES ? FSA_STS_UX_AUTH_REQUIRED : FSA_STS_UX_LOCK_CREATE_FAILED);
    }
    hostIo().chmod(lockName, 0600);
    // The content is the file's own logical path, without a terminating zero.
    const size_t len = std::strlen(lockName);
    const ssize_t written = hostIo().write(created, lockName, len);
    hostIo().close(created);
    if (written != static_cast<ssize_t>(len))
        throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_CREATE_FAILED);
    return true;
}

int CLock::OpenLock(const char* adapterName)
{
    if (fd < 0)
        SetName(adapterName);
    if (lockName[0] == '\0')
        throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_OPEN_FAILED);
    const uint64_t started = hostIo().clockMs();
    turnHolder = 0;
    faux_ForgetPlantKept();
    unsigned takenAway = 0;
    for (;;) {
        AtPath at;
        const int opened = openOwnLock(lockName, at);
        if (opened >= 0) {
            fd = opened;
            return 1;
        }
        int err = errno;
        if (at == AtPath::Nothing && CreateLock())
            continue;
        if (at == AtPath::Another) {
            err = takenAway < kTakeAwayLimit ? takeAwayInTurn(lockName) : EAGAIN;
            if (err == 0) {
                ++takenAway;
                continue;
            }
            if (err != EAGAIN || takenAway >= kTakeAwayLimit) {
                FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1,
                                   "-- OpenLock: %s is not the program's own and cannot be taken away [ERR:%d:%s]\n",
                                   lockName, err, std::strerror(err));
                throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_OPEN_FAILED);
            }
        }
        if (!mayPassByWaiting(err) || hostIo().clockMs() - started >= vyn::kLockWaitMs) {
            if (turnHolder != 0)
                FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- OpenLock: %s, the program's turn held by process %ld\n",
                                   lockName, turnHolder);
            FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- OpenLock: %s [ERR:%d:%s]\n", lockName, err, std::strerror(err));
            throw static_cast<FSA_STATUS>(err == EACCES ? FSA_STS_UX_AUTH_REQUIRED : FSA_STS_UX_LOCK_OPEN_FAILED);
        }
        hostIo().sleepMs(kPollMs);
    }
}

void CLock::CloseLock()
{
    if (fd < 0)
        return;
    const int rc = hostIo().close(fd);
    fd = -1;
    if (rc != 0) {
        FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- CloseLock: throw FSA_STS_UX_LOCK_CLOSE_FAILED\n");
        throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_CLOSE_FAILED);
    }
}

int CLock::fcntlLock(int cmd, int type)
{
    if (fd < 0)
        return FSA_AVL_UNKNOWN;
    struct flock record;
    std::memset(&record, 0, sizeof record);
    record.l_type = static_cast<short>(type);
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 1;
    FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 4, "-- fcntlLock: %s cmd %d type %s whence SEEK_SET start 0 len 1\n", lockName,
                       cmd, typeName(type));
    if (cmd != F_GETLK && cmd != F_SETLK)
        return FSA_AVL_UNKNOWN;
    if (type < 0 || type > 2)
        return FSA_AVL_UNKNOWN;
    // Asking about an unlock means nothing to the kernel; its answer is fixed.
    const bool ask = !(cmd == F_GETLK && type == F_UNLCK);
    if (ask && hostIo().fcntlLock(fd, cmd, &record) != 0) {
        if (errno == EAGAIN || errno == EACCES)
            return FSA_AVL_READ_ONLY;
        throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_FCNTL_FAILED);
    }
    static const int answers[2][3] = {
        {FSA_AVL_READ_ONLY, FSA_AVL_READ_WRITE, FSA_AVL_UNKNOWN},  // F_GETLK
        {FSA_AVL_READ_ONLY, FSA_AVL_READ_ONLY, FSA_AVL_READ_WRITE}, // F_SETLK
    };
    return answers[cmd == F_GETLK ? 0 : 1][type];
}

FSA_ADAPTER_AVAIL_TYPE CLock::QuerryLock(const char* adapterName)
{
    if (fd >= 0)
        return static_cast<FSA_ADAPTER_AVAIL_TYPE>(fcntlLock(F_GETLK, F_WRLCK));
    // Opening creates the file when missing: enumeration leaves lock files.
    OpenLock(adapterName);
    const int answer = fcntlLock(F_GETLK, F_WRLCK);
    CloseLock();
    return static_cast<FSA_ADAPTER_AVAIL_TYPE>(answer);
}

int CLock::TakeLock(const char* adapterName)
{
    if (QuerryLock(adapterName) != FSA_AVL_READ_WRITE)
        return 0;
    OpenLock(adapterName);
    return fcntlLock(F_SETLK, F_WRLCK) == FSA_AVL_READ_ONLY ? 1 : 0;
}

int CLock::ReleaseLock() { return fcntlLock(F_SETLK, F_UNLCK) == FSA_AVL_READ_WRITE ? 1 : 0; }

CAdapterLockHandler::~CAdapterLockHandler()
{
    while (head_ != nullptr) {
        CLock* next = head_->next;
        try {
            head_->CloseLock();
        } catch (FSA_STATUS) {
        }
        delete head_;
        head_ = next;
    }
}

CLock* CAdapterLockHandler::findAdapterInList(const CLock* lock, CLock** previous)
{
    CLock* prev = nullptr;
    for (CLock* cur = head_; cur != nullptr; prev = cur, cur = cur->next) {
        if (std::strcmp(cur->lockName, lock->lockName) == 0) {
            if (previous != nullptr)
                *previous = prev;
            return cur;
        }
    }
    return nullptr;
}

CLock* CAdapterLockHandler::getLastAdapter()
{
    CLock* cur = head_;
    while (cur != nullptr && cur->next != nullptr)
        cur = cur->next;
    return cur;
}

CLock* CAdapterLockHandler::addAdapter(CLock* lock)
{
    lock->next = nullptr;
    CLock* last = getLastAdapter();
    if (last == nullptr) {
        head_ = lock;
        return nullptr;
    }
    last->next = lock;
    return last;
}

void CAdapterLockHandler::delAdapter(CLock* lock, CLock* previous)
{
    if (previous != nullptr)
        previous->next = lock->next;
    else
        head_ = lock->next;
    lock->next = nullptr;
}

FSA_ADAPTER_AVAIL_TYPE CAdapterLockHandler::QuerryAdapter(char* name)
{
    CLock probe;
    probe.SetName(name);
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        if (findAdapterInList(&probe, nullptr) != nullptr)
            return FSA_AVL_READ_WRITE;
    }
    return probe.QuerryLock(name);
}

int CAdapterLockHandler::TakeAdapter(char* name, FSA_ACCESS access)
{
    if (access != FSA_ACC_READ_WRITE)
        return 1;
    std::unique_ptr<CLock> lock(new (std::nothrow) CLock);
    if (!lock)
        throw static_cast<FSA_STATUS>(FSA_STS_OUT_OF_MEMORY);
    lock->SetName(name);
    std::lock_guard<std::mutex> guard(listMutex_);
    if (findAdapterInList(lock.get(), nullptr) != nullptr)
        return 1;
    if (!lock->TakeLock(name))
        return 0;
    addAdapter(lock.release());
    return 1;
}

void CAdapterLockHandler::ReleaseAdapter(char* name)
{
    CLock probe;
    probe.SetName(name);
    std::lock_guard<std::mutex> guard(listMutex_);
    CLock* previous = nullptr;
    CLock* found = findAdapterInList(&probe, &previous);
    if (found == nullptr)
        return;
    delAdapter(found, previous);
    try {
        found->CloseLock();
    } catch (FSA_STATUS) {
        // The descriptor is gone either way; the entry must not stay behind.
    }
    delete found;
}

unsigned CAdapterLockHandler::count()
{
    std::lock_guard<std::mutex> guard(listMutex_);
    unsigned n = 0;
    for (CLock* cur = head_; cur != nullptr; cur = cur->next)
        ++n;
    return n;
}
