/*
 * Declares a HostIo that holds a reference to another HostIo and hands each call it overrides to
 * that one with its arguments unchanged, returning its result. A test derives from it, overrides
 * only the calls it wants to watch or change, and passes the call on through the protected
 * reference once it has done its own step. The wrapper does not own the host below, which must
 * outlive it.
 */
#ifndef VYN_TESTS_COMMAND_VYN_FORWARDINGHOSTIO_H
#define VYN_TESTS_COMMAND_VYN_FORWARDINGHOSTIO_H

#include "Command/Vyn/os/HostIo.h"

// A host that passes every call on to the one below: a test derives from it
// and overrides only the calls it puts a hand in.
class ForwardingHostIo : public HostIo {
public:
    explicit ForwardingHostIo(HostIo& below) : below_(below) {}

    // The default of 0 is restated because a default argument comes from the static type of the
    // call, not from the override that runs.
    int open(const char* path, int flags, mode_t mode = 0) override { return below_.open(path, flags, mode); }
    int close(int fd) override { return below_.close(fd); }
    ssize_t read(int fd, void* buf, size_t len) override { return below_.read(fd, buf, len); }
    ssize_t write(int fd, const void* buf, size_t len) override { return below_.write(fd, buf, len); }
    int ioctl(int fd, unsigned long request, void* arg) override { return below_.ioctl(fd, request, arg); }
    int ioctlValue(int fd, unsigned long request, unsigned long value) override
    {
        return below_.ioctlValue(fd, request, value);
    }
    int fcntlLock(int fd, int cmd, struct flock* lock) override { return below_.fcntlLock(fd, cmd, lock); }
    int stat(const char* path, struct stat* st) override { return below_.stat(path, st); }
    int lstat(const char* path, struct stat* st) override { return below_.lstat(path, st); }
    int fstat(int fd, struct stat* st) override { return below_.fstat(fd, st); }
    int fsync(int fd) override { return below_.fsync(fd); }
    int access(const char* path, int mode) override { return below_.access(path, mode); }
    int mknod(const char* path, mode_t mode, dev_t dev) override { return below_.mknod(path, mode, dev); }
    int unlink(const char* path) override { return below_.unlink(path); }
    int rename(const char* from, const char* to) override { return below_.rename(from, to); }
    int exchange(const char* a, const char* b) override { return below_.exchange(a, b); }
    int mkdir(const char* path, mode_t mode) override { return below_.mkdir(path, mode); }
    int rmdir(const char* path) override { return below_.rmdir(path); }
    int chmod(const char* path, mode_t mode) override { return below_.chmod(path, mode); }
    DIR* opendir(const char* path) override { return below_.opendir(path); }
    dirent* readdir(DIR* dir) override { return below_.readdir(dir); }
    int closedir(DIR* dir) override { return below_.closedir(dir); }
    FILE* fopen(const char* path, const char* mode) override { return below_.fopen(path, mode); }
    void sync() override { below_.sync(); }
    // Sleeping and the clock also go below, so a derived test can replace just these two to count
    // waits or run a clock that never sleeps.
    void sleepMs(unsigned ms) override { below_.sleepMs(ms); }
    uint64_t clockMs() const override { return below_.clockMs(); }

protected:
    // A reference, not a copy: every forwarded call reaches the very instance given to the
    // constructor, including any state it keeps.
    HostIo& below_;
};

#endif
