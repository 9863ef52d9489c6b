#ifndef VYN_TESTS_SUPPORT_COMINGANDGOINGHOLDER_H
#define VYN_TESTS_SUPPORT_COMINGANDGOINGHOLDER_H

// A process that takes the simulator's lock of a host root for `holdMs`,
// lets go of it for `freeMs`, `times` times over, as a command stopped and
// continued again and again would; it writes no record, as the previous
// release's holders do. It has the lock when the constructor returns. Once
// (times 1) it is another process's ordinary hold. It is ended with its
// scope, however far it got.

#include "support/HeldSimulatorLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vyntest {

class ComingAndGoingHolder {
public:
    ComingAndGoingHolder(const std::string& root, int times, unsigned holdMs, unsigned freeMs)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(HeldSimulatorLock::pathUnder(root).c_str(), O_RDWR | O_CLOEXEC);
            for (int i = 0; i < times; ++i) {
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                    ::_exit(1);
                if (i == 0 && ::write(ready[1], "x", 1) != 1)
                    ::_exit(1);
                ::usleep(holdMs * 1000);
                ::flock(fd, LOCK_UN);
                ::usleep(freeMs * 1000);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ComingAndGoingHolder() { stop(); }
    ComingAndGoingHolder(const ComingAndGoingHolder&) = delete;
    ComingAndGoingHolder& operator=(const ComingAndGoingHolder&) = delete;

    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }
    // Whether it ended, without waiting.
    bool ended()
    {
        if (pid_ <= 0)
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        pid_ = 0;
        return true;
    }
    // Ends it now, holding or not.
    void stop()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        finish();
    }
    void finish()
    {
        if (pid_ > 0)
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    bool holding_ = false;
};

}  // namespace vyntest

#endif
