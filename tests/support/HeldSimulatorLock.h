#ifndef VYN_TESTS_SUPPORT_HELDSIMULATORLOCK_H
#define VYN_TESTS_SUPPORT_HELDSIMULATORLOCK_H

// The simulator's lock of a host root held by the test's own process, as a
// process stopped inside a request holds it: an exclusive flock on a file
// description of its own, which no simulator of this process shares.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace vyntest {

class HeldSimulatorLock {
public:
    HeldSimulatorLock() = default;
    HeldSimulatorLock(const HeldSimulatorLock&) = delete;
    HeldSimulatorLock& operator=(const HeldSimulatorLock&) = delete;
    ~HeldSimulatorLock() { letGo(); }

    static std::string pathUnder(const std::string& root) { return root + "/var/lib/hostsim/lock"; }

    // Takes the lock of the simulator under `root`; false when it cannot be
    // had (its file not there yet: no command ran on the root).
    bool take(const std::string& root)
    {
        letGo();
        fd_ = ::open(pathUnder(root).c_str(), O_RDWR | O_CLOEXEC);
        return fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    void letGo()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace vyntest

#endif
