/*
 * Routes the firmware interface's host calls to libc, passing each logical path through
 * vynHostPath just before the system call, while calls on a descriptor, DIR or FILE go straight
 * through. hostIo() answers with the instance a ScopedHostIo installed, if any; otherwise with one
 * chosen once from VYN_SIMULATOR: the kernel when it is unset or empty, else the simulator built
 * from its value. ScopedHostIo swaps the installed pointer in one atomic step and puts the earlier
 * one back when its scope ends.
 */
#include "Command/Vyn/os/HostIo.h"

#include "common/HostPath.h"
#include "platform/hostsim/SimHostIo.h"

#include <poll.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <memory>

int RealHostIo::open(const char* path, int flags, mode_t mode)
{
    return ::open(vynHostPath(path).c_str(), flags, mode);
}

int RealHostIo::close(int fd) { return ::close(fd); }

ssize_t RealHostIo::read(int fd, void* buf, size_t len) { return ::read(fd, buf, len); }

ssize_t RealHostIo::write(int fd, const void* buf, size_t len) { return ::write(fd, buf, len); }

int RealHostIo::ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

int RealHostIo::ioctlValue(int fd, unsigned long request, unsigned long value)
{
    return ::ioctl(fd, request, value);
}

int RealHostIo::fcntlLock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }

int RealHostIo::stat(const char* path, struct stat* st) { return ::stat(vynHostPath(path).c_str(), st); }

int RealHostIo::lstat(const char* path, struct stat* st) { return ::lstat(vynHostPath(path).c_str(), st); }

int RealHostIo::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int RealHostIo::fsync(int fd) { return ::fsync(fd); }

int RealHostIo::access(const char* path, int mode) { return ::access(vynHostPath(path).c_str(), mode); }

int RealHostIo::mknod(const char* path, mode_t mode, dev_t dev)
{
    return ::mknod(vynHostPath(path).c_str(), mode, dev);
}

int RealHostIo::unlink(const char* path) { return ::unlink(vynHostPath(path).c_str()); }

int RealHostIo::rename(const char* from, const char* to)
{
    return std::rename(vynHostPath(from).c_str(), vynHostPath(to).c_str());
}

// Both names go through the same mapping, so the swap always happens between two paths under the
// host root; AT_FDCWD matters only when the mapped path is relative.
int RealHostIo::exchange(const char* a, const char* b)
{
    return ::renameat2(AT_FDCWD, vynHostPath(a).c_str(), AT_FDCWD, vynHostPath(b).c_str(), RENAME_EXCHANGE);
}

int RealHostIo::mkdir(const char* path, mode_t mode) { return ::mkdir(vynHostPath(path).c_str(), mode); }

int RealHostIo::rmdir(const char* path) { return ::rmdir(vynHostPath(path).c_str()); }

int RealHostIo::chmod(const char* path, mode_t mode) { return ::chmod(vynHostPath(path).c_str(), mode); }

DIR* RealHostIo::opendir(const char* path) { return ::opendir(vynHostPath(path).c_str()); }

dirent* RealHostIo::readdir(DIR* dir) { return ::readdir(dir); }

int RealHostIo::closedir(DIR* dir) { return ::closedir(dir); }

FILE* RealHostIo::fopen(const char* path, const char* mode)
{
    return std::fopen(vynHostPath(path).c_str(), mode);
}

void RealHostIo::sync() { ::sync(); }

// The clamp keeps a huge request from turning negative in the cast to int: 0x80000000 would become
// a negative timeout, which poll takes as waiting forever.
void RealHostIo::sleepMs(unsigned ms)
{
    // poll with no descriptors is the firmware interface's sleep; a signal
    // only cuts one wait short, which its polling callers tolerate.
    ::poll(nullptr, 0, static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms));
}

// steady_clock is not moved by changes to the wall clock, so two readings subtract to real elapsed
// time; the value alone has no meaning.
uint64_t RealHostIo::clockMs() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

namespace {

// Null until a ScopedHostIo installs one; while it is set it wins over the chosen instance on
// every call.
std::atomic<HostIo*> installedHostIo{nullptr};

std::unique_ptr<HostIo> chooseHostIo()
{
    const char* selection = std::getenv("VYN_SIMULATOR");
    if (selection == nullptr || selection[0] == '\0')
        return std::make_unique<RealHostIo>();
    return vyn::hostsim::makeSimHostIo(selection);
}

}  // namespace

// The installed pointer is checked before the static, so a test's instance is used even after the
// chosen one was built; the static itself is built once, thread-safely, by the language's rule for
// local statics.
HostIo& hostIo()
{
    if (HostIo* installed = installedHostIo.load(std::memory_order_acquire))
        return *installed;
    // Never destroyed: lock files are closed through it at process exit.
    static HostIo* const chosen = chooseHostIo().release();
    return *chosen;
}

// exchange hands back whatever was installed before, null included, so nested scopes restore in
// reverse order.
ScopedHostIo::ScopedHostIo(HostIo& io) : previous_(installedHostIo.exchange(&io)) {}

// Restoring null sends later calls back to the chosen instance.
ScopedHostIo::~ScopedHostIo() { installedHostIo.store(previous_); }
