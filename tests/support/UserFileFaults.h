#ifndef VYN_TESTS_SUPPORT_USERFILEFAULTS_H
#define VYN_TESTS_SUPPORT_USERFILEFAULTS_H

#include "common/UserFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vyntest {

// A file system that fills at the K-th system call the writers of user files
// make (writes, flushes, closes and renames counted together, from 1): a
// write there writes half of what it was given, as a disk with that much room
// left does, and every write after it fails with ENOSPC; a flush, close or
// rename there fails with ENOSPC (the close still frees its descriptor). K = 0
// fails nothing and only counts. In force for the object's life, in this
// process only.
class UserFileFaults {
public:
    explicit UserFileFaults(unsigned failingCall) : previous_(replaceUserFileCalls(kCalls))
    {
        failAt() = failingCall;
        count() = 0;
        full() = false;
    }
    ~UserFileFaults() { replaceUserFileCalls(previous_); }
    UserFileFaults(const UserFileFaults&) = delete;
    UserFileFaults& operator=(const UserFileFaults&) = delete;

    // Calls made so far.
    static unsigned calls() { return count(); }
    // Whether the failing call came.
    static bool struck() { return failAt() != 0 && count() >= failAt(); }

private:
    static unsigned& failAt()
    {
        static unsigned k = 0;
        return k;
    }
    static unsigned& count()
    {
        static unsigned n = 0;
        return n;
    }
    static bool& full()
    {
        static bool f = false;
        return f;
    }
    static bool strikes() { return ++count() == failAt(); }

    static ssize_t write(int fd, const void* data, std::size_t size)
    {
        if (strikes()) {
            full() = true;
            if (size > 1)
                return ::write(fd, data, size / 2);
        }
        if (full()) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    }
    static int fsync(int fd)
    {
        if (strikes()) {
            errno = ENOSPC;
            return -1;
        }
        return ::fsync(fd);
    }
    static int close(int fd)
    {
        if (strikes()) {
            ::close(fd);
            errno = ENOSPC;
            return -1;
        }
        return ::close(fd);
    }
    static int rename(const char* from, const char* to)
    {
        if (strikes()) {
            errno = ENOSPC;
            return -1;
        }
        return std::rename(from, to);
    }

    static constexpr UserFileCalls kCalls = {&write, &fsync, &close, &rename};
    UserFileCalls previous_;
};

}  // namespace vyntest

#endif
