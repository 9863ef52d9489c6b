#include "ProgramSupport.h"

#include "support/TimeScale.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace aentest {

void becomeSubreaper()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return -1;
    pid_t pid = 0;
    const bool spawned = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0 &&
                         posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                         posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    return spawned ? pid : -1;
}

int waitExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        if (got < 0 || std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// The state letter, parent, process group and session of `pid` from
// /proc; '\0' and 0 when it is gone.
struct ProcessStat {
    char state = '\0';
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
};

// A file under /proc/<pid>, "" once the process is gone: read by the
// system calls, since a stream reading it as the process ends throws from
// where no caller catches.
std::string procText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

ProcessStat statOf(pid_t pid)
{
    const std::string text = procText("/proc/" + std::to_string(pid) + "/stat");
    // The command name is in parentheses and may hold blanks: read after it.
    const std::size_t close = text.rfind(')');
    ProcessStat info;
    if (close == std::string::npos)
        return info;
    std::istringstream rest(text.substr(close + 1));
    rest >> info.state >> info.parent >> info.group >> info.session;
    return info;
}

pid_t parentOf(pid_t pid)
{
    return statOf(pid).parent;
}

}  // namespace

bool stillRuns(pid_t pid)
{
    const char state = statOf(pid).state;
    return state != '\0' && state != 'Z' && state != 'X';
}

std::uint64_t pendingSignals(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::uint64_t pending = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 7, "SigPnd:") == 0 || line.compare(0, 7, "ShdPnd:") == 0)
            pending |= std::stoull(line.substr(7), nullptr, 16);
    }
    return pending;
}

pid_t findChild(pid_t except, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const pid_t self = ::getpid();
    for (;;) {
        if (DIR* proc = ::opendir("/proc")) {
            pid_t found = 0;
            while (dirent* entry = ::readdir(proc)) {
                const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
                if (pid > 0 && pid != except && parentOf(pid) == self) {
                    found = pid;
                    break;
                }
            }
            ::closedir(proc);
            if (found != 0)
                return found;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool waitEnded(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        // A child already reaped, or none of this process's, has ended too.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

pid_t forkedDaemon(pid_t launcher, std::chrono::milliseconds timeout)
{
    const std::string id = std::to_string(launcher);
    const std::string children = "/proc/" + id + "/task/" + id + "/children";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Asked before the list is read: a launcher that ends after this
        // either listed its child or has handed it to this process.
        const bool ended = waitEnded(launcher, std::chrono::milliseconds(0));
        std::ifstream in(children);
        pid_t pid = 0;
        if (!ended && in >> pid && pid > 0)
            return pid;
        // A kernel that does not list children: found by its parent instead.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (ended || !in.is_open())
            return findChild(launcher, std::max(left, std::chrono::milliseconds(0)));
        if (left.count() <= 0)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LauncherEnd waitLauncher(pid_t launcher, std::chrono::steady_clock::time_point spawned,
                         std::chrono::milliseconds timeout)
{
    // The launcher's 4-second alarm, less the margin the delayed start's test
    // allows for it.
    constexpr auto kAlarmDue = std::chrono::milliseconds(3900);
    LauncherEnd end;
    end.status = waitExit(launcher, timeout);
    end.byTheAlarm = end.status == 1 && std::chrono::steady_clock::now() - spawned >= kAlarmDue;
    return end;
}

bool LauncherEnd::reportedTheStart(unsigned scale) const
{
    return status == 0 || (byTheAlarm && scale > 1);
}

std::string LauncherEnd::heard() const
{
    return byTheAlarm ? "CHILD_HANDLER: received SIGALRM" : "CHILD_HANDLER: received SIGUSR1";
}

namespace {

// Process descriptors through the system calls themselves: not every C
// library declares them, nor declares them for C++.
int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSignal(int fd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
}

// The children `pid` has now, of all its threads.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr)
        return children;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/children");
        for (pid_t child = 0; in >> child;)
            children.push_back(child);
    }
    ::closedir(dir);
    return children;
}

// A descriptor for `pid` while it is a child of `parent`; -1 otherwise. The
// parent is read once the descriptor is open, so that the descriptor holds
// the process that was that parent's child.
int openChildOf(pid_t pid, pid_t parent)
{
    const int fd = pidfdOpen(pid);
    if (fd >= 0 && parentOf(pid) != parent) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether `pid` is this process's descendant: as this process reaps
// orphans (see becomeSubreaper), every process it started, or one of those
// did, is, whoever ended between.
bool descendsFromThis(pid_t pid)
{
    const pid_t self = ::getpid();
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == self)
            return true;
    }
    return false;
}

// Stops the process `fd` holds and waits, briefly, until it has: it forks
// no more once stopped. A process that has ended counts as stopped.
void stopHeld(int fd, pid_t pid)
{
    if (!pidfdSignal(fd, SIGSTOP))
        return;
    for (int i = 0; i < 1000; ++i) {
        const char state = statOf(pid).state;
        if (state == 'T' || state == 't' || state == 'Z' || state == 'X' || state == '\0')
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

ChildGuard::ChildGuard(pid_t pid, pid_t launcher)
{
    const pid_t self = ::getpid();
    if (pid > 0) {
        // Only a child of this process, or of one of its children, is
        // taken: a number the test no longer owns is left alone.
        const int fd = pidfdOpen(pid);
        const pid_t parent = parentOf(pid);
        const bool grandchild = parent > 0 && parent != self && parentOf(parent) == self;
        if (parent == self || grandchild)
            held_.push_back({pid, fd});
        else if (fd >= 0)
            ::close(fd);
        if (launcher <= 0 && grandchild)
            launcher = parent;
    }
    if (launcher > 0) {
        launcher_ = {launcher, openChildOf(launcher, self)};
        if (launcher_.fd >= 0)
            holdChildrenOf(launcher_);
    }
}

bool ChildGuard::holds(pid_t pid) const
{
    return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.pid == pid; });
}

bool ChildGuard::holdChildrenOf(const Held& parent)
{
    bool found = false;
    for (const pid_t child : childrenOf(parent.pid)) {
        if (holds(child))
            continue;
        const int fd = openChildOf(child, parent.pid);
        if (fd >= 0) {
            held_.push_back({child, fd});
            found = true;
        }
    }
    return found;
}

void ChildGuard::holdDescendants()
{
    const ProcessStat self = statOf(::getpid());
    for (bool found = true; found;) {
        found = false;
        // Below each process held, each stopped before its children are read.
        for (std::size_t i = 0; i < held_.size(); ++i) {
            if (held_[i].fd < 0)
                continue;
            stopHeld(held_[i].fd, held_[i].pid);
            found = holdChildrenOf(Held(held_[i])) || found;
        }
        // Whatever the tree no longer shows: a process whose parent ended
        // went to this process, and kept its group and session.
        std::vector<pid_t> leaders;
        for (const Held& h : held_)
            leaders.push_back(h.pid);
        if (launcher_.pid > 0)
            leaders.push_back(launcher_.pid);
        const auto led = [&](pid_t id) {
            return id != self.group && id != self.session && std::find(leaders.begin(), leaders.end(), id) != leaders.end();
        };
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr)
            break;
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0 || holds(pid))
                continue;
            const ProcessStat before = statOf(pid);
            if (!led(before.group) && !led(before.session))
                continue;
            const int fd = pidfdOpen(pid);
            if (fd < 0)
                continue;
            // Read again once held, so that the descriptor holds the process
            // that was read.
            const ProcessStat after = statOf(pid);
            if ((!led(after.group) && !led(after.session)) || !descendsFromThis(pid)) {
                ::close(fd);
                continue;
            }
            held_.push_back({pid, fd});
            found = true;
        }
        ::closedir(proc);
    }
}

void ChildGuard::endLauncher()
{
    pollfd ended{launcher_.fd, POLLIN, 0};
    // A launcher that has ended has handed its children on already, and is
    // the test's to reap.
    if (launcher_.fd < 0 || ::poll(&ended, 1, 0) != 0)
        return;
    // Stopped before its children are listed, so that it forks none after.
    siginfo_t info{};
    if (pidfdSignal(launcher_.fd, SIGSTOP))
        ::waitid(P_PIDFD, static_cast<id_t>(launcher_.fd), &info, WSTOPPED | WEXITED | WNOWAIT);
    holdChildrenOf(launcher_);
    pidfdSignal(launcher_.fd, SIGKILL);
    ::waitid(P_PIDFD, static_cast<id_t>(launcher_.fd), &info, WEXITED);
}

ChildGuard::~ChildGuard()
{
    endLauncher();
    holdDescendants();
    for (const Held& h : held_) {
        if (h.fd >= 0)
            pidfdSignal(h.fd, SIGKILL);
    }
    for (const Held& h : held_) {
        int status = 0;
        if (h.fd < 0) {
            // Without a descriptor, only a child still running is known to
            // be the process given: once reaped its number may be reused.
            if (h.pid > 0 && ::waitpid(h.pid, &status, WNOHANG) == 0) {
                ::kill(h.pid, SIGKILL);
                ::waitpid(h.pid, &status, 0);
            }
            continue;
        }
        // Once it has ended, its own children have come to this process.
        // One whose parent is not this one, held by no guard (it was handed
        // to another reaper), is left to that parent.
        pollfd ended{h.fd, POLLIN, 0};
        ::poll(&ended, 1, 10000);
        siginfo_t info{};
        ::waitid(P_PIDFD, static_cast<id_t>(h.fd), &info, WEXITED | WNOHANG);
        ::close(h.fd);
    }
    if (launcher_.fd >= 0)
        ::close(launcher_.fd);
}

}  // namespace aentest
