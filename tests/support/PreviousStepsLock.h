#ifndef VYN_TESTS_SUPPORT_PREVIOUSSTEPSLOCK_H
#define VYN_TESTS_SUPPORT_PREVIOUSSTEPSLOCK_H

// The steps lock of the release before this one, as that release takes it,
// for tests of this release beside a process of it: its file
// "/var/lock/.<adapter>stepslock" opened as its own (a regular file of this
// user, under one name, that no one else may open) or made where none
// stands, what else stands there taken away, the kernel's lock on the whole
// of it, and a byte written at its end when a change takes it and again
// when it gives it up. Paths are real ones, under the test's host root.

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vyntest::previous {

inline bool isOwnLock(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0;
}

// Opens the lock file at `path` as that release does; -1 with errno.
inline int openStepsLock(const std::string& path)
{
    for (unsigned attempt = 0; attempt < 4; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) == 0 && isOwnLock(st))
                return fd;
            ::close(fd);
        } else if (errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST)
                return fd;
            continue;
        } else if (errno != ELOOP && errno != EISDIR && errno != EACCES && errno != EPERM) {
            return -1;
        }
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && isOwnLock(st)) {
            errno = EACCES;
            return -1;
        }
        // What another put there goes (the tests plant no full directory).
        if (::unlink(path.c_str()) != 0 && ::rmdir(path.c_str()) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

// Its try of the lock, as its changes and its mends make it: 0 when taken.
inline int tryLock(int fd)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &whole);
}

// The process the kernel names as the lock's holder; 0 for none.
inline long holderOf(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? static_cast<long>(probe.l_pid) : 0;
}

// A hold of a change counted, as that release counts it.
inline bool countHold(int fd) { return ::lseek(fd, 0, SEEK_END) >= 0 && ::write(fd, "\n", 1) == 1; }

// A process that holds the lock at `path` as a request of that release
// does, from its start (once started() answers) to release().
class Holder {
public:
    explicit Holder(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(go_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go_[1]);
            const int fd = openStepsLock(path);
            const bool held = fd >= 0 && tryLock(fd) == 0 && countHold(fd);
            const char said = held ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1 || !held)
                ::_exit(1);
            char end;
            while (::read(go_[0], &end, 1) < 0 && errno == EINTR) {
            }
            ::_exit(countHold(fd) ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(go_[0]);
        char said = 'n';
        started_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
        ::close(ready[0]);
    }
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    // Ends its request: true when it gave the lock up as it took it.
    bool release()
    {
        if (pid_ <= 0)
            return false;
        ::close(go_[1]);
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid_ = 0;
        return ended;
    }

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = 0;
    bool started_ = false;
};

// In a process of its own, as a change or a mend of that release tries the
// lock at `path`: 0 when its file is taken as that release's own and the lock
// is held by `holder`; 1 when it was taken; 2 when the file was not accepted.
inline int triedBesideAHolder(const std::string& path, pid_t holder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = openStepsLock(path);
        if (fd < 0)
            ::_exit(2);
        if (tryLock(fd) == 0)
            ::_exit(1);
        ::_exit(holderOf(fd) == holder ? 0 : 3);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vyntest::previous

#endif
