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
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace aentest {

namespace {

// The state letter, parent, process group, session and start time (in
// clock ticks after the system's boot) of `pid` from /proc; '\0' and 0 when
// it is gone.
struct ProcessStat {
    char state = '\0';
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    unsigned long long started = 0;
};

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
    // Fields 7 to 21 lie between the session and the start time.
    std::string skipped;
    for (int field = 7; field <= 21 && rest >> skipped; ++field) {
    }
    rest >> info.started;
    return info;
}

pid_t parentOf(pid_t pid)
{
    return statOf(pid).parent;
}

// The processes the test started itself, by number and start time, so that
// a number the system gave again is not taken for one. Never let go of: a
// test starts a few hundred at most.
std::mutex& testsOwnMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::vector<std::pair<pid_t, unsigned long long>>& testsOwn()
{
    static auto* own = new std::vector<std::pair<pid_t, unsigned long long>>;
    return *own;
}

void recordTheTestsOwn(pid_t pid)
{
    const unsigned long long started = statOf(pid).started;
    const std::lock_guard<std::mutex> lock(testsOwnMutex());
    testsOwn().emplace_back(pid, started);
}

bool isTheTestsOwn(pid_t pid, unsigned long long started)
{
    const std::lock_guard<std::mutex> lock(testsOwnMutex());
    const auto& own = testsOwn();
    return std::find(own.begin(), own.end(), std::make_pair(pid, started)) != own.end();
}

}  // namespace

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

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return -1;
    pid_t pid = 0;
    const bool spawned = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0 &&
                         posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                         posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    if (!spawned)
        return -1;
    recordTheTestsOwn(pid);
    return pid;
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

bool stillRuns(pid_t pid)
{
    const char state = statOf(pid).state;
    return state != '\0' && state != 'Z' && state != 'X';
}

namespace {

// The mask a line "<field>:\t<hex>" of a /proc status text gives; 0 when it
// has none.
std::uint64_t statusMask(const std::string& status, const char* field)
{
    const std::string name = std::string("\n") + field + ":";
    const std::size_t at = status.find(name);
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + name.size(), nullptr, 16);
}

}  // namespace

std::uint64_t pendingSignals(pid_t pid)
{
    const std::string status = procText("/proc/" + std::to_string(pid) + "/status");
    return statusMask(status, "SigPnd") | statusMask(status, "ShdPnd");
}

std::uint64_t blockedSignals(pid_t pid)
{
    const std::string status = procText("/proc/" + std::to_string(pid) + "/status");
    return status.find("\nSigBlk:") == std::string::npos ? ~std::uint64_t{0} : statusMask(status, "SigBlk");
}

std::vector<std::uint64_t> blockedSignalsOfEveryThread(pid_t pid)
{
    std::vector<std::uint64_t> masks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr)
        return masks;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string status = procText(tasks + "/" + entry->d_name + "/status");
        if (status.find("\nSigBlk:") != std::string::npos)
            masks.push_back(statusMask(status, "SigBlk"));
    }
    ::closedir(dir);
    return masks;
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
        const bool listed = ::access(children.c_str(), R_OK) == 0;
        const pid_t pid = static_cast<pid_t>(std::atoi(procText(children).c_str()));
        if (!ended && pid > 0)
            return pid;
        // A kernel that does not list children: found by its parent instead.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (ended || !listed)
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

// The guards alive, which each guard that ends asks whose an orphan is.
// Guards are made and ended one at a time.
std::mutex& guardsMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::vector<const ChildGuard*>& guardsAlive()
{
    static auto* guards = new std::vector<const ChildGuard*>;
    return *guards;
}

// Waits, at most 10 s on a machine of its own, until the process `fd`
// holds has ended, and reaps it when it is this process's child. Once it
// has ended, its own children have come to this process.
void awaitTheEnd(int fd)
{
    pollfd ended{fd, POLLIN, 0};
    ::poll(&ended, 1, static_cast<int>(vyntest::scaled(std::chrono::milliseconds(10000)).count()));
    siginfo_t info{};
    ::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
}

}  // namespace

ChildGuard::ChildGuard(pid_t pid, pid_t launcher)
{
    const std::lock_guard<std::mutex> lock(guardsMutex());
    guardsAlive().push_back(this);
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
    if (launcher > 0)
        launcher_ = {launcher, openChildOf(launcher, self)};
}

bool ChildGuard::holds(pid_t pid) const
{
    return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.pid == pid; });
}

bool ChildGuard::claims(pid_t pid, pid_t group, pid_t session) const
{
    if (pid == launcher_.pid || holds(pid))
        return true;
    // This process's own group and session are no held process's.
    const ProcessStat self = statOf(::getpid());
    const auto leads = [&](pid_t id) { return id == launcher_.pid || holds(id); };
    return (group != self.group && leads(group)) || (session != self.session && leads(session));
}

bool ChildGuard::holdOrphans()
{
    const pid_t self = ::getpid();
    bool found = false;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == launcher_.pid || holds(pid) || parentOf(pid) != self)
            continue;
        const int fd = openChildOf(pid, self);
        if (fd < 0)
            continue;
        // Read once held, so that what is read is the process held.
        const ProcessStat stat = statOf(pid);
        const auto& guards = guardsAlive();
        const bool others = std::any_of(guards.begin(), guards.end(), [&](const ChildGuard* guard) {
            return guard != this && guard->claims(pid, stat.group, stat.session);
        });
        if (others || isTheTestsOwn(pid, stat.started)) {
            ::close(fd);
            continue;
        }
        held_.push_back({pid, fd});
        found = true;
    }
    ::closedir(proc);
    return found;
}

void ChildGuard::endLauncher()
{
    pollfd ended{launcher_.fd, POLLIN, 0};
    // A launcher that has ended has handed its children on already, and is
    // the test's to reap.
    if (launcher_.fd < 0 || ::poll(&ended, 1, 0) != 0)
        return;
    pidfdSignal(launcher_.fd, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PIDFD, static_cast<id_t>(launcher_.fd), &info, WEXITED);
}

ChildGuard::~ChildGuard()
{
    const std::lock_guard<std::mutex> lock(guardsMutex());
    endLauncher();
    std::size_t ended = 0;
    do {
        for (std::size_t i = ended; i < held_.size(); ++i) {
            if (held_[i].fd >= 0)
                pidfdSignal(held_[i].fd, SIGKILL);
        }
        for (; ended < held_.size(); ++ended) {
            const Held& h = held_[ended];
            if (h.fd >= 0) {
                awaitTheEnd(h.fd);
                continue;
            }
            // Without a descriptor, only a child still running is known to
            // be the process given: once reaped its number may be reused.
            int status = 0;
            if (h.pid > 0 && ::waitpid(h.pid, &status, WNOHANG) == 0) {
                ::kill(h.pid, SIGKILL);
                ::waitpid(h.pid, &status, 0);
            }
        }
    } while (holdOrphans());
    for (const Held& h : held_) {
        if (h.fd >= 0)
            ::close(h.fd);
    }
    if (launcher_.fd >= 0)
        ::close(launcher_.fd);
    auto& guards = guardsAlive();
    guards.erase(std::remove(guards.begin(), guards.end(), this), guards.end());
}

}  // namespace aentest
