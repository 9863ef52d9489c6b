#ifndef VYN_TESTS_LISTENER_PROGRAMSUPPORT_H
#define VYN_TESTS_LISTENER_PROGRAMSUPPORT_H

#include "support/TimeScale.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace aentest {

// Starts `program` with `args` in this process's environment, in a process
// group of its own, which what it forks shares unless it leaves it. The
// process is the test's own: no guard takes it for an orphan (see
// ChildGuard). This process is made the reaper of orphaned descendants
// first, so that what the program forks, a daemon its launcher detached
// among them, becomes a child of the test once its parent has ended, even
// one that ended before the test looked for it.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args);

// A file under /proc, "" once its process is gone: read by the system
// calls, since a stream reading it as the process ends throws from where no
// caller catches.
std::string procText(const std::string& path);

// The bit of `signal` in the masks of signals below.
constexpr std::uint64_t signalBit(int signal)
{
    return std::uint64_t{1} << (signal - 1);
}

// The signals the main thread of `pid` blocks, as a mask with bit
// (signal - 1) set for each; ~0 when it is gone.
std::uint64_t blockedSignals(pid_t pid);

// The signals each thread of `pid` blocks, as masks with bit (signal - 1)
// set for each; none when it is gone.
std::vector<std::uint64_t> blockedSignalsOfEveryThread(pid_t pid);

// Exit status of `pid`, or -1 when it has not ended within `timeout` (or
// ended by a signal: -2).
int waitExit(pid_t pid, std::chrono::milliseconds timeout);

// Whether `pid` exists and has not ended (a zombie has).
bool stillRuns(pid_t pid);

// The signals pending for `pid`, process-wide or for its main thread, as a
// mask with bit (signal - 1) set for each; 0 when it is gone.
std::uint64_t pendingSignals(pid_t pid);

// A child of this process other than `except`; 0 when none shows up in time.
pid_t findChild(pid_t except, std::chrono::milliseconds timeout);

// Whether `pid`, a child of this process, has ended within `timeout`; it is
// left for waitExit to reap.
bool waitEnded(pid_t pid, std::chrono::milliseconds timeout);

// The daemon `launcher` forked, as soon as it exists: from the launcher's
// list of children while it runs, as a child of this process once it has
// ended (see spawnProgram); 0 when none appears in time.
pid_t forkedDaemon(pid_t launcher, std::chrono::milliseconds timeout);

// How the daemon's launcher ended, as a test may take it. Status 0 is the
// daemon's word that it started, come before the launcher's 4-second alarm.
// That alarm is a bound of the daemon's own and does not follow the time
// scale: in a slowed run (timeScale() above 1), which allows the daemon that
// many times as long, a launcher its alarm ended (status 1, 4 s or more after
// its start) counts as a start reported too, whether the daemon then serves
// being for the test's next steps to show.
struct LauncherEnd {
    // As waitExit gives it.
    int status = -1;
    // Ended with status 1 once its alarm was due.
    bool byTheAlarm = false;

    // `scale` is the run's time scale (see vyntest::timeScale).
    bool reportedTheStart(unsigned scale = vyntest::timeScale()) const;
    // The line the launcher logged for the signal that ended its wait.
    std::string heard() const;
};

// Waits for `launcher`, spawned at `spawned`, to end.
LauncherEnd waitLauncher(pid_t launcher, std::chrono::steady_clock::time_point spawned,
                         std::chrono::milliseconds timeout);

// Ends what a test started, pass or fail: a helper process, or a daemon
// together with the launcher that forked it, and every process either
// started, whatever forked, ended or left its group or session in between.
// Made as soon as the process is known, before any assertion on it. The
// launcher, when not given, is the process's parent while that parent is a
// child of this process. Whether the launcher still runs when the guard is
// made or when it ends, or ended long before, the daemon is ended: a
// launcher still running at the guard's end is ended and reaped first. A
// launcher that ended is left for the test to reap.
//
// This process reaps orphans (see spawnProgram), so the children of every
// process that ends come to it, and theirs once those end: the guard ends
// the process it holds, then, generation by generation until none is left,
// every child of this process that is no process the test started itself
// (spawnProgram; one started otherwise is taken for an orphan) and that no
// other guard alive claims, reaping each.
// A guard claims what it holds and every process in a process group or
// session that one it holds leads (as spawnProgram's programs and a
// detached daemon do), so that guards alive at once each end their own
// orphans, at their own end; an orphan that left them all is ended by the
// first guard to end. Every process is held by a descriptor of its own, so
// that a number the test reaped and the system gave again is never
// signalled.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid, pid_t launcher = 0);
    ~ChildGuard();
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

private:
    struct Held {
        pid_t pid;
        int fd;
    };
    bool holds(pid_t pid) const;
    bool claims(pid_t pid, pid_t group, pid_t session) const;
    // Holds the children of this process that it ends; whether it found one.
    bool holdOrphans();
    void endLauncher();

    std::vector<Held> held_;
    Held launcher_{0, -1};
};

}  // namespace aentest

#endif
