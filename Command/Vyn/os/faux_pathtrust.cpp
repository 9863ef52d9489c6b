#include "Command/Vyn/os/faux_pathtrust.h"

#include "Command/Vyn/os/HostIo.h"
#include "Command/Vyn/os/faux_debug.h"
#include "common/HostPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace {

constexpr const char* kPrivateDir = kVynProgramDirectory;

// Whether this thread last found the program's own directory unfit.
thread_local bool privateDirectoryRefused = false;
// What this thread's last refused open of a lock found put back at its path.
thread_local FauxPlantKind plantKept = FauxPlantKind::None;
thread_local uid_t plantOwner = 0;
constexpr const char kAside[] = ".aside.";
constexpr size_t kAsideDigits = 32;

// A fresh directory's name beside `path`, random: a name another could have
// taken first is only ever one of these, and mkdir refuses it.
std::string asideName(const std::string& path)
{
    static std::mutex guard;
    static std::random_device source;
    static const char kDigits[] = "0123456789abcdef";
    std::string name = path + kAside;
    std::lock_guard<std::mutex> held(guard);
    for (size_t i = 0; i < kAsideDigits / 8; ++i) {
        const uint32_t word = source();
        for (int j = 0; j < 8; ++j)
            name += kDigits[(word >> (4 * j)) & 0xF];
    }
    return name;
}

// Whether `name` is one asideName gives beside a file named `base`.
bool asideOf(const std::string& name, const std::string& base)
{
    const std::string stem = base + kAside;
    return name.size() == stem.size() + kAsideDigits && name.compare(0, stem.size(), stem) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The empty directories of the program's own that a process killed between
// its mkdir and its rename left beside `path`. rmdir removes only an empty
// one, and no one else may put anything into one of mode 0700.
void removeAsidesLeft(const std::string& path)
{
    const std::string dir = faux_DirectoryOf(path);
    const std::string base = path.substr(dir.size() == 1 ? 1 : dir.size() + 1);
    DIR* d = hostIo().opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> left;
    for (dirent* e; (e = hostIo().readdir(d)) != nullptr;)
        if (asideOf(e->d_name, base))
            left.push_back((dir == "/" ? dir : dir + "/") + e->d_name);
    hostIo().closedir(d);
    for (const std::string& aside : left) {
        struct stat st;
        if (hostIo().lstat(aside.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 07777) == 0700 && hostIo().rmdir(aside.c_str()) == 0)
            FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- %s, left by a process that died, removed\n", aside.c_str());
    }
}

// Moves the directory with something in it at `path` aside. A name that
// mkdir made is this process's alone until the rename puts the planted
// directory over it: no file another made first can stand there.
bool moveAside(const char* path)
{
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

bool makeDirectory(const char* path, mode_t mode)
{
    // The mode is set explicitly: switching the umask would race with other
    // threads that create files.
    if (hostIo().mkdir(path, mode) == 0)
        return hostIo().chmod(path, mode) == 0;
    return errno == EEXIST;
}

}  // namespace

bool faux_IsProgramsOwnLock(const struct stat& st, mode_t othersMayNot, uid_t user)
{
    return S_ISREG(st.st_mode) && st.st_uid == user && (st.st_mode & othersMayNot) == 0;
}

bool faux_IsProgramsOwnFile(const struct stat& st, mode_t othersMayNot, uid_t user)
{
    return faux_IsProgramsOwnLock(st, othersMayNot, user) && st.st_nlink == 1;
}

bool faux_IsProgramsOwnLock(const struct stat& st, mode_t othersMayNot)
{
    return faux_IsProgramsOwnLock(st, othersMayNot, ::geteuid());
}

bool faux_IsProgramsOwnFile(const struct stat& st, mode_t othersMayNot)
{
    return faux_IsProgramsOwnFile(st, othersMayNot, ::geteuid());
}

bool faux_TakeAwayPlanted(const char* path)
{
    removeAsidesLeft(path);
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
    return moveAside(path);
}

bool faux_HavePrivateDirectory()
{
    privateDirectoryRefused = true;
    struct stat st;
    if (hostIo().lstat(kPrivateDir, &st) != 0) {
        if (errno != ENOENT)
            return false;
        // A host without /var/lib (a fresh root) gets it as a system makes it.
        if (!makeDirectory("/var", 0755) || !makeDirectory("/var/lib", 0755) || !makeDirectory(kPrivateDir, 0700) ||
            hostIo().lstat(kPrivateDir, &st) != 0) {
            FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1, "-- %s cannot be made [ERR:%d:%s]\n", kPrivateDir, errno,
                               std::strerror(errno));
            return false;
        }
    }
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        privateDirectoryRefused = false;
        return true;
    }
    FsaUxDbgFilePrintf(0, FAUX_DBG_LOCK, 1,
                       "-- %s is not the program's own directory (mode 0%o, owner %u; a directory of user %u that no "
                       "one else may write is)\n",
                       kPrivateDir, static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid),
                       static_cast<unsigned>(::geteuid()));
    errno = EPERM;
    return false;
}

bool faux_PrivateDirectoryRefused() { return privateDirectoryRefused; }

void faux_NotePlantKept(const struct stat& st)
{
    plantKept = S_ISREG(st.st_mode)   ? FauxPlantKind::File
                : S_ISDIR(st.st_mode) ? FauxPlantKind::Directory
                : S_ISLNK(st.st_mode) ? FauxPlantKind::Link
                                      : FauxPlantKind::Other;
    plantOwner = st.st_uid;
}

void faux_ForgetPlantKept() { plantKept = FauxPlantKind::None; }

FauxPlantKind faux_PlantKept(uid_t& owner)
{
    owner = plantOwner;
    return plantKept;
}

std::string faux_DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string faux_PrivatePath(const char* name) { return std::string(kPrivateDir) + "/" + name; }

int faux_LockWholeFile(int fd, int cmd, short type)
{
    struct flock whole = {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    int result;
    do
        result = hostIo().fcntlLock(fd, cmd, &whole);
    while (result != 0 && errno == EINTR);
    return result;
}

long faux_WholeFileLockHolder(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (hostIo().fcntlLock(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return 0;
    return static_cast<long>(probe.l_pid);
}
