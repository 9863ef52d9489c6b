#include "Command/Vyn/os/faux_lockfile.h"
#include "Command/Vyn/os/faux_misc.h"

#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

CAdapterLockHandler clsALH;

namespace {

constexpr const char* kLockDir = "/var/lock";
constexpr unsigned kPollMs = 50;
constexpr unsigned kOpenLimitMs = 120000;

std::atomic<uint32_t> nGlobalLockCount{0};

// No one else may change the lock file. Its lock's answers do not depend on
// other processes, so one that reads it takes nothing from the program.
constexpr mode_t kLockForbids = S_IWGRP | S_IWOTH;

// Another user who plants a file again each time one is taken away is not
// followed for ever: the open is refused once this many went.
constexpr unsigned kTakeAwayLimit = 8;

// A fresh directory's name beside `path`, random: a name another could have
// taken first is only ever one of these, and mkdir refuses it.
std::string asideName(const std::string& path)
{
    static std::mutex guard;
    static std::random_device source;
    static const char kDigits[] = "0123456789abcdef";
    std::string name = path + ".aside.";
    std::lock_guard<std::mutex> held(guard);
    for (int i = 0; i < 4; ++i) {
        const uint32_t word = source();
        for (int j = 0; j < 8; ++j)
            name += kDigits[(word >> (4 * j)) & 0xF];
    }
    return name;
}

uint32_t nextLockId() { return faux_NextObjectId(nGlobalLockCount); }

// Errors that another lock holder or a busy system causes and that go away
// again. Every other error (a refusal, a read-only file system, a path that
// is not a directory or is too long, a link planted in the lock directory
// under O_NOFOLLOW, a directory where the file belongs) stays however long we
// wait: waiting for it would only stall every command for the whole limit.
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

}  // namespace

bool faux_IsProgramsOwnFile(const struct stat& st, mode_t othersMayNot)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 && (st.st_mode & othersMayNot) == 0;
}

bool faux_TakeAwayPlanted(const char* path)
{
    struct stat st;
    if (hostIo().lstat(path, &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        if (hostIo().unlink(path) == 0 || errno == ENOENT) {
            FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- %s, another's or a dead process's, removed\n", path);
            return true;
        }
        return false;
    }
    if (hostIo().rmdir(path) == 0 || errno == ENOENT) {
        FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- empty directory %s removed\n", path);
        return true;
    }
    if (errno != ENOTEMPTY && errno != EEXIST)
        return false;
    // A name that mkdir made is this process's alone until the rename puts the
    // planted directory over it: no file another made first can stand there.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::string aside = asideName(path);
        if (hostIo().mkdir(aside.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (hostIo().rename(path, aside.c_str()) == 0) {
            FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- directory %s moved aside to %s\n", path, aside.c_str());
            return true;
        }
        const int err = errno;
        hostIo().rmdir(aside.c_str());
        errno = err;
        return err == ENOENT;
    }
    errno = EEXIST;
    return false;
}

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

void CLock::CreateLock()
{
    struct stat st;
    if (hostIo().stat(kLockDir, &st) != 0 && errno == ENOENT) {
        // The mode is set explicitly: switching the umask would race with
        // other threads that create files.
        if (hostIo().mkdir(kLockDir, 0775) == 0)
            hostIo().chmod(kLockDir, 0775);
    }
    // The lock directory is writable by everyone on most hosts: a link planted
    // there must not lead the creation elsewhere, and a file made meanwhile,
    // by another process or another user, is not written into.
    const int created = hostIo().open(lockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created < 0) {
        const int err = errno;
        if (err == EEXIST)
            return;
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
}

int CLock::OpenLock(const char* adapterName)
{
    if (fd < 0)
        SetName(adapterName);
    if (lockName[0] == '\0')
        throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_OPEN_FAILED);
    int opened = -1;
    int err = 0;
    unsigned takenAway = 0;
    for (unsigned waited = 0;;) {
        // No link followed, and a pipe put there answers at once.
        opened = hostIo().open(lockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        err = errno;
        if (opened >= 0) {
            struct stat st;
            if (hostIo().fstat(opened, &st) == 0 && faux_IsProgramsOwnFile(st, kLockForbids))
                break;
            hostIo().close(opened);
            opened = -1;
            err = EEXIST;
        } else if (err == ENOENT) {
            CreateLock();
            continue;
        }
        if (err == EEXIST || err == ELOOP || err == EISDIR || err == ENXIO || err == EACCES || err == EPERM) {
            // What stands at the path: one of the program's own that this
            // open was refused keeps its error; anything else is another's
            // and goes, and the next round makes the program's own.
            struct stat st;
            const bool own = hostIo().lstat(lockName, &st) == 0 && faux_IsProgramsOwnFile(st, kLockForbids);
            if (!own) {
                const bool cleared = takenAway++ < kTakeAwayLimit && faux_TakeAwayPlanted(lockName);
                if (cleared)
                    continue;
                err = takenAway > kTakeAwayLimit ? EAGAIN : errno;
                FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1,
                                   "-- OpenLock: %s is not the program's own and cannot be taken away [ERR:%d:%s]\n",
                                   lockName, err, std::strerror(err));
                throw static_cast<FSA_STATUS>(FSA_STS_UX_LOCK_OPEN_FAILED);
            }
        }
        if (!mayPassByWaiting(err) || waited + kPollMs > kOpenLimitMs)
            break;
        hostIo().sleepMs(kPollMs);
        waited += kPollMs;
    }
    if (opened < 0) {
        FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- OpenLock: %s [ERR:%d:%s]\n", lockName, err, std::strerror(err));
        throw static_cast<FSA_STATUS>(err == EACCES ? FSA_STS_UX_AUTH_REQUIRED : FSA_STS_UX_LOCK_OPEN_FAILED);
    }
    fd = opened;
    return 1;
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
