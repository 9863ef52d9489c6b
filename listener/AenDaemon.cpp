#include "listener/AenDaemon.h"

#include "common/HostPath.h"
#include "common/LogRotation.h"
#include "listener/PlugInManager.h"
#include "listener/osal/FnLogger.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr unsigned kLauncherWaitSeconds = 4;
constexpr unsigned kDelayedStartSeconds = 60;
constexpr int kVersion[4] = {1, 0, 0, 0};

// The signals the launcher hears the daemon's verdict through, first the one
// that decides over the others: SIGALRM (its alarm, or the daemon's word of a
// failure), SIGUSR1 (the daemon's word that it started), SIGCHLD (its end).
constexpr int kVerdictSignals[] = {SIGALRM, SIGUSR1, SIGCHLD};

sigset_t daemonSigMask;
TovThreadHandle signalThread = nullptr;
// Set once the signal thread has traced its start, so that none of its lines
// can follow the daemon's last one.
TovEventHandle signalThreadReady = nullptr;
// Raised by the stop before it wakes the signal thread to end it: that
// wake-up is no SIGTERM from outside, and asks for no stop.
std::atomic<bool> signalThreadEnding{false};

const char* signalName(int signal)
{
    switch (signal) {
    case SIGALRM:
        return "SIGALRM";
    case SIGUSR1:
        return "SIGUSR1";
    case SIGCHLD:
        return "SIGCHLD";
    case 0:
        return "no signal";
    default:
        return "unknown";
    }
}

// Standard streams of the daemon; this is the real null device, not one under
// the host root.
void reopenStandardStreams()
{
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in >= 0) {
        ::dup2(in, STDIN_FILENO);
        if (in != STDIN_FILENO)
            ::close(in);
    }
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (out != STDOUT_FILENO && out != STDERR_FILENO)
            ::close(out);
    }
}

// The signal thread waits for a SIGTERM that may never come (the daemon
// also stops when its monitor thread gives up): a SIGTERM of the daemon's
// own, sent to that thread alone, ends its wait, and it is joined. Once it
// has ended the SIGTERM goes nowhere.
void endSignalThread()
{
    if (signalThread == nullptr)
        return;
    signalThreadEnding.store(true);
    ::pthread_kill(*static_cast<pthread_t*>(signalThread), SIGTERM);
    TovWaitForThreadTerminate(signalThread);
    std::free(signalThread);
    signalThread = nullptr;
}

void releaseCredentialFile(FnLogger& logger)
{
    if (gAenConfig.ConfigFileFd < 0)
        return;
    if (::flock(gAenConfig.ConfigFileFd, LOCK_UN | LOCK_NB) != 0)
        logger.log("flock failed during unlock.\n");
    ::close(gAenConfig.ConfigFileFd);
    gAenConfig.ConfigFileFd = -1;
}

}  // namespace

AenLauncherVerdict AenVerdictFrom(const sigset_t& received)
{
    for (const int signal : kVerdictSignals) {
        if (sigismember(&received, signal) == 1)
            return {signal == SIGUSR1 ? 0 : 1, signal};
    }
    return {1, 0};
}

namespace {
// The launcher's verdict, which child_handler alone writes: every signal of
// the verdict its wait has taken so far, and the one that decided
// (`exit_status` holds the status).
sigset_t verdictReceived;
int verdictSignal = 0;
}  // namespace

volatile sig_atomic_t exit_status = 0;

// Called by the launcher's wait for each signal it took, never as a signal
// handler: the signals are blocked until the wait takes them, so the
// verdict is the same whichever order the system delivered them in.
void child_handler(int signal)
{
    sigaddset(&verdictReceived, signal);
    const AenLauncherVerdict verdict = AenVerdictFrom(verdictReceived);
    exit_status = verdict.status;
    verdictSignal = verdict.signal;
}

void* sig_thread(void*)
{
    int signal = 0;
    bool ending = false;
    {
        FnLogger logger("sig_thread", AEN_LOG_FILE);
        TovSetEvent(signalThreadReady);
        if (sigwait(&daemonSigMask, &signal) != 0)
            logger.log("SIG_THREAD: sigwait Failed");
        ending = signalThreadEnding.load();
        if (!ending) {
            logger.log("SIG_THREAD: received signal");
            if (signal == SIGTERM)
                logger.log("SIG_THREAD: terminate signal received");
        }
    }
    // Only once this thread's trace is complete: the main thread may run the
    // whole stop sequence, down to its last line, as soon as the event is set.
    // The event was made before this thread started.
    if (signal == SIGTERM && !ending)
        TovSetEvent(gAenConfig.TerminateEvent);
    return nullptr;
}

void* aenMonitorThread(void*)
{
    FnLogger logger("aenMonitorThread", AEN_LOG_FILE);
    if (AenDaemonLoadPlugIn() == 1) {
        logger.log("PlugIn Loading fails, Closing down Aen Daemon");
        TovSetEvent(gAenConfig.TerminateEvent);
        return nullptr;
    }
    logger.log(" UploadPlugIn Successful");
    if (gAenConfig.CurrentStatus.load() != AEN_STATUS_RUNNING) {
        logger.log("THREAD_EXIT __aenMonitorThread__");
        return nullptr;
    }

    bool started = false;
    if (TovCreateEvent(&gAenConfig.AenPushedToQEvent, "", 0) != TOV_SUCCESS) {
        logger.log("TovCreateEvent() Failed, Closing down Aen Daemon");
    } else {
        gAenConfig.QueueMutex = TovMutexInit();
        if (gAenConfig.QueueMutex != nullptr)
            gAenConfig.ProcessThread = TovThreadCreate(processAenThread, nullptr);
        started = gAenConfig.ProcessThread != nullptr;
        if (!started)
            logger.log("Unable to start AenProcess Thread");
    }
    if (started) {
        AenDaemonStartConsumerNProcessEvent();
        releaseCredentialFile(logger);
        logger.log("THREAD_EXIT __aenMonitorThread__");
        return nullptr;
    }
    AenDaemonUnloadPlugIn();
    TovSetEvent(gAenConfig.TerminateEvent);
    logger.log("THREAD_EXIT :: aenMonitorThread()");
    return nullptr;
}

void AenTerminateMonitor()
{
    FnLogger logger("ENTER:AenTerminateMonitor", "/var/log/vynconf.log");
    uint32_t status = AEN_STATUS_RUNNING;
    if (!gAenConfig.CurrentStatus.compare_exchange_strong(status, AEN_STATUS_STOPPING)) {
        status = AEN_STATUS_RUNNING_2;
        gAenConfig.CurrentStatus.compare_exchange_strong(status, AEN_STATUS_STOPPING_2);
    }
    logger.log("gAenConfig.CurrentStatus = %d", static_cast<int>(gAenConfig.CurrentStatus.load()));
    logger.log("AenMonitorEvent is SET");
    if (TovSetEvent(gAenConfig.AenMonitorEvent) != TOV_SUCCESS) {
        logger.log("Failed to terminate AenMonitor");
    } else {
        logger.log("waiting for Aen Monitor End");
        TovWaitForThreadTerminate(gAenConfig.MonitorThread);
        logger.log("Aen Monitor thread terminated");
    }
    logger.log("EXIT:AenTerminateMonitor");
}

int AenDaemonServe(pid_t launcher, FnLogger& logger)
{
    gAenConfig.CurrentStatus.store(AEN_STATUS_RUNNING);
    // Every event a thread sets or waits on exists before that thread
    // starts: a stop that set one not yet made would be lost. The caller
    // makes the terminate event before a signal thread of its own.
    if (gAenConfig.TerminateEvent == nullptr && TovCreateEvent(&gAenConfig.TerminateEvent, "", 0) != TOV_SUCCESS) {
        logger.log("Unable to create terminate Event");
        ::kill(launcher, SIGALRM);
    }
    if (TovCreateEvent(&gAenConfig.AenMonitorEvent, "", 0) != TOV_SUCCESS) {
        logger.log("TovCreateEvent() Failed, Closing down Aen Daemon");
        TovSetEvent(gAenConfig.TerminateEvent);
    } else {
        gAenConfig.MonitorThread = TovThreadCreate(aenMonitorThread, nullptr);
        if (gAenConfig.MonitorThread == nullptr) {
            logger.log("Unable to create monitor Thread");
            ::kill(launcher, SIGALRM);
        }
    }
    ::kill(launcher, SIGUSR1);

    TovWaitOnEvent(gAenConfig.TerminateEvent);
    uint32_t running = AEN_STATUS_RUNNING;
    gAenConfig.CurrentStatus.compare_exchange_strong(running, AEN_STATUS_STOPPING);
    logger.log("AEN_DAEMON:Terminating aens Thread");
    AenTerminateMonitor();
    endSignalThread();
    logger.log("AEN_DAEMON: closing shop ");
    TovDestroyEvent(&gAenConfig.TerminateEvent);
    logger.log("AEN_DAEMON: bye bye ");
    return 0;
}

namespace {

// The trace's bound, read from AEN_LOG_SIZE_VARIABLE and set before the
// trace's first line; the daemon keeps it. The size kept, and whether the
// variable's value was taken.
struct LogBound {
    const char* setting;
    std::size_t bytes;
    bool taken;
};

LogBound boundTheTrace()
{
    LogBound bound{std::getenv(AEN_LOG_SIZE_VARIABLE), kAenLogMaxBytes, true};
    bound.taken = AenLogMaxBytesFrom(bound.setting, &bound.bytes);
    FnLogger::boundLogSize(AEN_LOG_FILE, bound.bytes);
    return bound;
}

void traceTheStart(FnLogger& logger, const LogBound& bound)
{
    logger.log("--- Initailizing Vyn Event Listener Daemon ---");
    logger.log("<version>      : %d.%d.%d.%d", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
    logger.log("<Build Stamp>  : %s %s", __DATE__, __TIME__);
    if (!bound.taken)
        logger.log("%s=%.40s refused: not a size of %zu to %zu bytes; the log is kept within %zu bytes",
                   AEN_LOG_SIZE_VARIABLE, bound.setting, kAenLogMinBytes, kAenLogMaxBytes, bound.bytes);
}

// `signals` and the verdict's. Those are blocked from before the fork and
// taken only by the launcher's wait, so that every one that came is known
// there, whichever the system would have handed a handler first.
sigset_t withTheVerdictSignals(sigset_t signals)
{
    for (const int signal : kVerdictSignals)
        sigaddset(&signals, signal);
    return signals;
}

sigset_t verdictSignals()
{
    sigset_t none;
    sigemptyset(&none);
    return withTheVerdictSignals(none);
}

// Never runs in the launcher, which keeps these signals blocked: it gives
// SIGCHLD an action other than its default, which a system may take as
// leave to discard it even while blocked, and the daemon, which inherits
// it, takes a stray SIGUSR1 or SIGALRM as nothing.
void verdictSignalHandler(int) {}

void prepareForTheVerdict()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = verdictSignalHandler;
    sigemptyset(&action.sa_mask);
    for (const int signal : kVerdictSignals)
        ::sigaction(signal, &action, nullptr);
}

// The launcher's life after the fork: the daemon's verdict, or the alarm's
// after kLauncherWaitSeconds; 0 when the daemon reported its start. Once the
// first signal has come, every other one already pending is taken too: a
// daemon that reports its start and ends at once has sent SIGUSR1 before
// its end brings SIGCHLD, and one that fails sends SIGALRM before SIGUSR1.
int awaitTheVerdict()
{
    const sigset_t waitedFor = verdictSignals();
    // The verdict of no signal at all, should the wait fail.
    sigemptyset(&verdictReceived);
    const AenLauncherVerdict none = AenVerdictFrom(verdictReceived);
    exit_status = none.status;
    verdictSignal = none.signal;
    ::alarm(kLauncherWaitSeconds);
    int signal = -1;
    while ((signal = ::sigwaitinfo(&waitedFor, nullptr)) < 0 && errno == EINTR) {
    }
    const timespec now = {0, 0};
    for (; signal > 0; signal = ::sigtimedwait(&waitedFor, nullptr, &now))
        child_handler(signal);
    std::string others;
    for (const int other : kVerdictSignals) {
        if (other != verdictSignal && sigismember(&verdictReceived, other) == 1)
            others += std::string(others.empty() ? " (" : ", ") + signalName(other);
    }
    if (!others.empty())
        others += " too)";
    {
        FnLogger handler("child_handler", AEN_LOG_FILE);
        handler.log("CHILD_HANDLER: received %s%s", signalName(verdictSignal), others.c_str());
    }
    return exit_status;
}

// Starts the signal thread with SIGTERM blocked in every thread, so that it
// alone takes a SIGTERM, at any moment from its start, and sets the
// terminate event. Without the event the thread is not started
// (AenDaemonServe tries again and reports the failure).
void startTheSignalThread(FnLogger& logger)
{
    if (pthread_sigmask(SIG_BLOCK, &daemonSigMask, nullptr) != 0)
        logger.log("AEN_DAEMON: Mask creation failed, will not terminate gracefully");
    TovCreateEvent(&gAenConfig.TerminateEvent, "", 0);
    TovCreateEvent(&signalThreadReady, "", 0);
    if (gAenConfig.TerminateEvent != nullptr)
        signalThread = TovThreadCreate(sig_thread, nullptr);
    if (signalThread == nullptr)
        logger.log("AEN_DAEMON: Signal thread creation failed, will not terminate gracefully");
    else if (signalThreadReady != nullptr)
        TovWaitOnEvent(signalThreadReady);
}

// Leaves the terminal and the session the daemon was started from, and the
// directory it was started in. The daemon makes its files with no umask:
// each gives its own mode (see kVynLogFileMode), less what the caller's
// umask, kept for them, takes away, so that no file of the daemon grants
// more than its log does. Ends the process when it cannot detach.
void detach(FnLogger& logger)
{
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGTSTP, SIG_IGN);
    ::signal(SIGTTOU, SIG_IGN);
    ::signal(SIGTTIN, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    // The only other thread waits in sigwait: no file is made in between.
    vynKeepCreationMask(::umask(0));

    if (::setsid() < 0) {
        logger.log("unable to create a new session code=%d (%s)", errno, std::strerror(errno));
        std::exit(1);
    }
    const std::string workDir = vynHostPath("/");
    if (::chdir(workDir.c_str()) != 0) {
        logger.log("unable to directory to %s,code=%d (%s)", "/", errno, std::strerror(errno));
        std::exit(1);
    }
    reopenStandardStreams();
}

// The daemon's life after the fork. `launcherMask` is the mask the launcher
// had before SIGTERM was blocked for the fork (null when it was not).
[[noreturn]] void runTheDaemon(FnLogger& logger, int delayedStart, const sigset_t* launcherMask)
{
    // A SIGTERM during the delayed start ends the daemon at once, as it ends
    // any process that has not started its work.
    if (delayedStart != 0) {
        if (launcherMask != nullptr)
            pthread_sigmask(SIG_SETMASK, launcherMask, nullptr);
        TovSleep(kDelayedStartSeconds);
    }
    const pid_t launcher = ::getppid();
    startTheSignalThread(logger);
    detach(logger);
    std::exit(AenDaemonServe(launcher, logger));
}

}  // namespace

int daemonize(int delayedStart)
{
    const LogBound bound = boundTheTrace();
    FnLogger logger("daemonize", AEN_LOG_FILE);
    gAenConfig.CurrentStatus.store(AEN_STATUS_STARTING);
    traceTheStart(logger, bound);
    if (::getppid() == 1)
        return 1;
    prepareForTheVerdict();

    // SIGTERM is blocked from before the fork, so that one sent to the daemon
    // as soon as it exists waits for its signal thread instead of ending it
    // at once; the verdict's signals, so that none the daemon sends before
    // the launcher waits is handled before it. The launcher gets its own
    // mask back but for those, the daemon its own but for SIGTERM.
    sigemptyset(&daemonSigMask);
    sigaddset(&daemonSigMask, SIGTERM);
    sigset_t forkMask = verdictSignals();
    sigaddset(&forkMask, SIGTERM);
    sigset_t launcherMask;
    const int blocking = pthread_sigmask(SIG_BLOCK, &forkMask, &launcherMask);
    const bool blockedForFork = blocking == 0;
    if (!blockedForFork)
        logger.log("unable to block the signals of the verdict code=%d (%s)", blocking, std::strerror(blocking));
    const pid_t child = ::fork();
    if (blockedForFork) {
        sigset_t mask = launcherMask;
        if (child != 0)
            mask = withTheVerdictSignals(launcherMask);
        else
            sigaddset(&mask, SIGTERM);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    }
    if (child < 0) {
        logger.log("unable to fork daemon code=%d (%s)", errno, std::strerror(errno));
        return 1;
    }
    if (child > 0)
        return awaitTheVerdict();
    runTheDaemon(logger, delayedStart, blockedForFork ? &launcherMask : nullptr);
}
