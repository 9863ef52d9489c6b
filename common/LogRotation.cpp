#include "common/LogRotation.h"

#include "common/HostPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::atomic<mode_t> gKeptCreationMask{0};

}  // namespace

void vynKeepCreationMask(mode_t mask)
{
    gKeptCreationMask.store(mask & 0777);
}

mode_t vynCreationMode(mode_t mode)
{
    return mode & ~gKeptCreationMask.load();
}

std::string vynLogBackupName(const char* path)
{
    // Paths of the command logs are built in buffers of this size.
    constexpr std::size_t kPathMax = 527;
    std::string name(path);
    if (name.size() > kPathMax)
        name.resize(kPathMax);
    std::size_t searchFrom = 0;
    const std::string root = vynHostRoot();
    if (!root.empty() && name.compare(0, root.size(), root) == 0 &&
        (name.size() == root.size() || name[root.size()] == '/'))
        searchFrom = root.size();
    const std::size_t dot = name.find('.', searchFrom);
    if (dot != std::string::npos)
        name.resize(dot);
    return name + ".bak";
}

namespace {

// fopen's `mode` ("r", "w" or "a", then "+" and "e" as fopen takes them),
// but a file it makes gets kVynLogFileMode rather than what the umask leaves
// of 0666 (less the kept mask).
FILE* openLogFile(const char* path, const char* mode)
{
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = update ? O_RDWR : O_WRONLY;
    switch (mode[0]) {
    case 'r':
        flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags |= O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    if (std::strchr(mode, 'e') != nullptr)
        flags |= O_CLOEXEC;
    const int fd = ::open(path, flags, vynCreationMode(kVynLogFileMode));
    if (fd < 0)
        return nullptr;
    const char streamMode[] = {mode[0], update ? '+' : '\0', '\0'};
    FILE* file = ::fdopen(fd, streamMode);
    if (file == nullptr)
        ::close(fd);
    return file;
}

// What the umask let through of kVynLogFileMode (a file left by an earlier
// process of the same number has its own mode), less what the log under
// `path` keeps from others: a log its owner made stricter stays so.
void restrictToTheLogsMode(int fd, const char* path)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return;
    mode_t mode = made.st_mode & 07777 & kVynLogFileMode;
    struct stat log;
    if (::stat(path, &log) == 0 && S_ISREG(log.st_mode))
        mode &= log.st_mode | S_IRWXU;
    if (mode != (made.st_mode & 07777))
        ::fchmod(fd, mode);
}

}  // namespace

VynLockedTemporary vynCreateLockedTemporary(const char* path)
{
    VynLockedTemporary temporary;
    temporary.name = std::string(path) + "." + std::to_string(::getpid()) + ".tmp";
    temporary.file = openLogFile(temporary.name.c_str(), "w+e");
    if (temporary.file != nullptr)
        restrictToTheLogsMode(fileno(temporary.file), path);
    if (temporary.file != nullptr && ::flock(fileno(temporary.file), LOCK_EX) != 0) {
        std::fclose(temporary.file);
        temporary.file = nullptr;
    }
    if (temporary.file == nullptr)
        std::remove(temporary.name.c_str());
    return temporary;
}

bool vynFinishTemporary(VynLockedTemporary& temporary, bool written)
{
    if (written && std::fflush(temporary.file) == 0)
        return true;
    std::fclose(temporary.file);
    temporary.file = nullptr;
    std::remove(temporary.name.c_str());
    return false;
}

FILE* vynOpenLockedLog(const char* path, const char* mode)
{
    for (;;) {
        FILE* log = openLogFile(path, mode);
        if (log == nullptr)
            return nullptr;
        // A file system without locks keeps the unlocked behaviour.
        if (::flock(fileno(log), LOCK_EX) != 0)
            return log;
        struct stat held;
        struct stat named;
        if (::fstat(fileno(log), &held) == 0 && ::stat(path, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return log;
        std::fclose(log);
    }
}

FILE* vynStartNewLog(const char* path, FILE* old, const std::string& head, bool* lost)
{
    *lost = false;
    VynLockedTemporary temporary = vynCreateLockedTemporary(path);
    if (temporary.file != nullptr &&
        !vynFinishTemporary(temporary, head.empty() || std::fwrite(head.data(), 1, head.size(), temporary.file) ==
                                                           head.size()))
        temporary.file = nullptr;
    if (old == nullptr) {
        if (temporary.file == nullptr)
            return nullptr;
        // link never replaces a log made since this process looked.
        if (::link(temporary.name.c_str(), path) == 0) {
            std::remove(temporary.name.c_str());
            return temporary.file;
        }
        const bool exists = errno == EEXIST;
        if (!exists && std::rename(temporary.name.c_str(), path) == 0)
            return temporary.file;
        std::fclose(temporary.file);
        std::remove(temporary.name.c_str());
        *lost = exists;
        return nullptr;
    }
    // The backup is linked rather than renamed where the file system allows,
    // so that the log's name stands for a file at every moment and no process
    // starts a log of its own in between.
    const std::string backup = vynLogBackupName(path);
    std::remove(backup.c_str());
    if (temporary.file == nullptr || ::link(path, backup.c_str()) != 0) {
        std::rename(path, backup.c_str());
        if (temporary.file == nullptr) {
            std::fclose(old);
            return nullptr;
        }
    }
    const bool moved = std::rename(temporary.name.c_str(), path) == 0;
    std::fclose(old);
    if (!moved) {
        std::fclose(temporary.file);
        std::remove(temporary.name.c_str());
        return nullptr;
    }
    return temporary.file;
}

namespace {

bool writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool vynAppendToBoundedLog(const char* path, const char* data, std::size_t length, std::size_t maxBytes)
{
    if (path == nullptr || path[0] == '\0' || length == 0)
        return false;
    // A device or other special file given as the log is never moved aside,
    // and takes no room on a disk.
    struct stat info;
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = writeAll(fd, data, length);
        ::close(fd);
        return written;
    }
    std::string cut;
    if (maxBytes > 0 && length > maxBytes) {
        cut.assign(data, maxBytes - 1);
        cut.push_back(data[length - 1]);
        data = cut.data();
        length = cut.size();
    }
    FILE* log = vynOpenLockedLog(path, "ae");
    if (log == nullptr)
        return false;
    // The size is read under the lock that every writer of the log takes, so
    // no other line lands between this check and this line.
    struct stat held;
    if (maxBytes > 0 && ::fstat(fileno(log), &held) == 0 && held.st_size > 0 &&
        static_cast<unsigned long long>(held.st_size) + length > maxBytes) {
        bool lost = false;
        FILE* fresh = vynStartNewLog(path, log, std::string(), &lost);
        if (fresh == nullptr)
            return false;
        log = fresh;
    }
    const bool written = writeAll(fileno(log), data, length);
    std::fclose(log);
    return written;
}
