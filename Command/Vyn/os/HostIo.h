#ifndef VYN_COMMAND_VYN_OS_HOSTIO_H
#define VYN_COMMAND_VYN_OS_HOSTIO_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// The one seam between the firmware interface's OS layer and the host: every
// call on /dev, /proc, /sys and the adapter lock files, and every sleep of the
// firmware interface, goes through hostIo(). The default talks to the kernel;
// the simulated driver of platform/hostsim answers in-process when
// VYN_SIMULATOR asks for it. Code above the seam never asks which it has.
class HostIo {
public:
    virtual ~HostIo() = default;
    // Paths are logical ("/dev/ulb0"); every implementation maps them under
    // VYN_HOST_ROOT just before the system call. Results and errno as libc.
    virtual int     open(const char* path, int flags, mode_t mode = 0) = 0;
    virtual int     close(int fd) = 0;
    virtual ssize_t read(int fd, void* buf, size_t len) = 0;
    virtual ssize_t write(int fd, const void* buf, size_t len) = 0;
    virtual int     ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int     ioctlValue(int fd, unsigned long request, unsigned long value) = 0;
    virtual int     fcntlLock(int fd, int cmd, struct flock* lock) = 0;
    virtual int     stat(const char* path, struct stat* st) = 0;
    // The link itself, not what it names: a file in a directory others may
    // write is judged by what stands at its path.
    virtual int     lstat(const char* path, struct stat* st) = 0;
    // What the descriptor opened, whatever its path names since.
    virtual int     fstat(int fd, struct stat* st) = 0;
    // The file's data, or a directory's names (a directory opened
    // O_RDONLY | O_DIRECTORY), on the disk before it returns.
    virtual int     fsync(int fd) = 0;
    virtual int     access(const char* path, int mode) = 0;
    virtual int     mknod(const char* path, mode_t mode, dev_t dev) = 0;
    virtual int     unlink(const char* path) = 0;
    virtual int     rename(const char* from, const char* to) = 0;
    // Swaps what the two names of one directory stand for, in one step:
    // both stand before and after, so that what the caller finds at `a`
    // afterwards is exactly what stood at `b` the moment it acted. EINVAL
    // where the file system cannot, ENOENT where either name stands for
    // nothing.
    virtual int     exchange(const char* a, const char* b) = 0;
    virtual int     mkdir(const char* path, mode_t mode) = 0;
    virtual int     rmdir(const char* path) = 0;
    virtual int     chmod(const char* path, mode_t mode) = 0;
    virtual DIR*    opendir(const char* path) = 0;
    virtual dirent* readdir(DIR* dir) = 0;
    virtual int     closedir(DIR* dir) = 0;
    virtual FILE*   fopen(const char* path, const char* mode) = 0;
    virtual void    sync() = 0;
    virtual void    sleepMs(unsigned ms) = 0;
    // The clock the sleeps move, in milliseconds from a start of its own: a
    // bound on a wait is counted in it, whatever each poll costs besides its
    // sleep.
    virtual uint64_t clockMs() const = 0;
};

// The kernel: maps each path under the host root and calls libc.
class RealHostIo : public HostIo {
public:
    int     open(const char* path, int flags, mode_t mode = 0) override;
    int     close(int fd) override;
    ssize_t read(int fd, void* buf, size_t len) override;
    ssize_t write(int fd, const void* buf, size_t len) override;
    int     ioctl(int fd, unsigned long request, void* arg) override;
    int     ioctlValue(int fd, unsigned long request, unsigned long value) override;
    int     fcntlLock(int fd, int cmd, struct flock* lock) override;
    int     stat(const char* path, struct stat* st) override;
    int     lstat(const char* path, struct stat* st) override;
    int     fstat(int fd, struct stat* st) override;
    int     fsync(int fd) override;
    int     access(const char* path, int mode) override;
    int     mknod(const char* path, mode_t mode, dev_t dev) override;
    int     unlink(const char* path) override;
    int     rename(const char* from, const char* to) override;
    int     exchange(const char* a, const char* b) override;
    int     mkdir(const char* path, mode_t mode) override;
    int     rmdir(const char* path) override;
    int     chmod(const char* path, mode_t mode) override;
    DIR*    opendir(const char* path) override;
    dirent* readdir(DIR* dir) override;
    int     closedir(DIR* dir) override;
    FILE*   fopen(const char* path, const char* mode) override;
    void    sync() override;
    void    sleepMs(unsigned ms) override;
    uint64_t clockMs() const override;
};

// The process-wide instance, chosen once at the first call: VYN_SIMULATOR unset
// or empty gives RealHostIo; "default" the simulator with its built-in
// description; any other value names a description file.
HostIo& hostIo();

// Tests only: installs another instance for one scope and restores the one
// before on leaving it. Install it before any thread of the test starts.
class ScopedHostIo {
public:
    explicit ScopedHostIo(HostIo& io);
    ~ScopedHostIo();
    ScopedHostIo(const ScopedHostIo&) = delete;
    ScopedHostIo& operator=(const ScopedHostIo&) = delete;

private:
    HostIo* previous_;
};

#endif
