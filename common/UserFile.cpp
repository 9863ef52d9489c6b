#include "common/UserFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

UserFileCalls& calls()
{
    static UserFileCalls inForce = {&::write, &::fsync, &::close, &::rename};
    return inForce;
}

// Bytes moved per read of a copy, whatever the source's length.
constexpr std::size_t kCopyChunk = 64 * 1024;

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two writers of one process, or of two, never share a name of their own.
std::string temporaryBeside(const std::string& path)
{
    static std::atomic<unsigned> count{0};
    std::string dir = directoryOf(path);
    if (dir != "/")
        dir += "/";
    return dir + "." + baseOf(path) + "." + std::to_string(::getpid()) + "." + std::to_string(++count) + ".tmp";
}

// A process id as temporaryBeside writes it: decimal digits, no leading
// zero; 0 when `text` is none.
pid_t writerIdOf(const std::string& text)
{
    if (text.empty() || text.size() > 10 || text[0] == '0')
        return 0;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

// The writer's process id that `name` holds when it is a name
// temporaryBeside gives a writer of `base`; 0 when it is none.
pid_t leftTemporaryWriter(const std::string& name, const std::string& base)
{
    const std::string lead = "." + base + ".";
    const std::string tail = ".tmp";
    if (name.size() <= lead.size() + tail.size() || name.compare(0, lead.size(), lead) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string middle = name.substr(lead.size(), name.size() - lead.size() - tail.size());
    const std::size_t dot = middle.find('.');
    if (dot == std::string::npos || writerIdOf(middle.substr(dot + 1)) == 0)
        return 0;
    return writerIdOf(middle.substr(0, dot));
}

// A writer of another process is gone when no process has its id; those of
// this process are its own writers, which may be at work on another thread.
bool writerGone(pid_t pid)
{
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether a user other than the program's may put a name in `dir`: a link
// found there may be another's way to a file the program's user alone may
// write.
bool othersMayWrite(const std::string& dir)
{
    struct stat st;
    return ::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

unsigned removeLeftTemporaries(const std::string& directory, const std::string& base)
{
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return 0;
    const int at = ::dirfd(dir);
    const uid_t user = ::geteuid();
    unsigned removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t writer = leftTemporaryWriter(name, base);
        if (writer == 0)
            continue;
        // Only a file this user made there, never one another user put under
        // such a name (nor what a link names), nor one a hard link shares.
        struct stat found;
        if (::fstatat(at, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode) ||
            found.st_uid != user || found.st_nlink != 1 || !writerGone(writer))
            continue;
        if (::unlinkat(at, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

const UserFileCalls& userFileCalls()
{
    return calls();
}

UserFileCalls replaceUserFileCalls(const UserFileCalls& replacement)
{
    const UserFileCalls previous = calls();
    calls() = replacement;
    return previous;
}

int writeWholly(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = calls().write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written == 0 ? EIO : errno;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int closeChecked(int fd)
{
    return calls().close(fd) == 0 ? 0 : errno;
}

UserFileWriter::UserFileWriter(std::string path, Naming naming)
    : target_(std::move(path)), naming_(naming)
{
    open();
}

UserFileWriter::~UserFileWriter()
{
    if (!done_)
        abandon();
}

void UserFileWriter::open()
{
    struct stat standing;
    bool stands = ::lstat(target_.c_str(), &standing) == 0;
    if (stands && S_ISLNK(standing.st_mode) && naming_ == Naming::ByUser) {
        // A link another user may have put there (in /tmp) is never written
        // through, and not replaced either: it may be theirs.
        if (othersMayWrite(directoryOf(target_))) {
            error_ = ELOOP;
            failure_ = "Cannot write \"" + target_ + "\": it is a symbolic link in a directory other users may write";
            return;
        }
        // Written through, as an open of the name would: the link stays.
        if (char* resolved = ::realpath(target_.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
            stands = ::lstat(target_.c_str(), &standing) == 0;
        } else {
            stands = false;
        }
    }
    if (stands && S_ISDIR(standing.st_mode)) {
        fail("write", target_, EISDIR);
        return;
    }
    if (stands && !S_ISREG(standing.st_mode) && !S_ISLNK(standing.st_mode)) {
        // A device or a pipe cannot be put in place by a rename.
        inPlace_ = true;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd_ < 0)
            fail("write", target_, errno);
        opened_ = fd_ >= 0;
        return;
    }
    // What a writer of this file killed on its way left beside it would
    // stay there for good: no one else takes it away.
    removeLeftTemporaries(directoryOf(target_), baseOf(target_));
    temporary_ = temporaryBeside(target_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        fail("write", target_, error);
        return;
    }
    opened_ = true;
    if (stands && S_ISREG(standing.st_mode)) {
        // What the user gave the file before (who may read it) it keeps.
        // Best effort: a file that cannot take them is still the user's.
        if (::geteuid() == 0 && ::fchown(fd_, standing.st_uid, standing.st_gid) != 0) {
        }
        if (::fchmod(fd_, standing.st_mode & 07777) != 0) {
        }
    }
}

bool UserFileWriter::fail(const char* doing, const std::string& path, int error)
{
    if (error_ == 0) {
        error_ = error != 0 ? error : EIO;
        failure_ = std::string("Cannot ") + doing + " \"" + path + "\": " + std::strerror(error_);
    }
    abandon();
    return false;
}

bool UserFileWriter::write(const void* data, std::size_t size)
{
    if (!ok() || done_)
        return false;
    if (const int error = writeWholly(fd_, data, size))
        return fail("write", target_, error);
    return true;
}

bool UserFileWriter::copyFrom(std::FILE* from, const std::string& fromName)
{
    if (!ok() || done_)
        return false;
    std::vector<char> chunk(kCopyChunk);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0)
        if (!write(chunk.data(), got))
            return false;
    if (std::ferror(from))
        return fail("read", fromName, errno);
    return true;
}

bool UserFileWriter::commit()
{
    if (!ok() || done_)
        return committed_;
    if (!inPlace_ && calls().fsync(fd_) != 0)
        return fail("write", target_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (const int error = closeChecked(fd))
        return fail("write", target_, error);
    if (!inPlace_ && calls().rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail("write", target_, errno);
    temporary_.clear();
    done_ = true;
    committed_ = true;
    return true;
}

void UserFileWriter::abandon()
{
    if (done_)
        return;
    done_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    if (naming_ == Naming::ByCommand && !inPlace_)
        ::unlink(target_.c_str());
}
