#ifndef VYN_LISTENER_AENDAEMON_H
#define VYN_LISTENER_AENDAEMON_H

#include "listener/VynEvent.h"
#include "listener/osal/Tov.h"

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class FnLogger;
struct PlugInNode;

// Trace file of the daemon under "/var/log/".
extern const char* const AEN_LOG_FILE;

// The daemon's trace never passes this size: a line that would take it
// past it first moves the file to "vynlistend.bak", as the command logs
// are rotated, so the two never hold more than twice it. Peers post what
// they like, and the trace quotes what they post, so without a bound any
// peer could fill the disk that holds "/var/log/". The variable
// AEN_LOG_SIZE_VARIABLE may name a smaller size in bytes, not below
// kAenLogMinBytes; a larger, smaller or unreadable value is refused and
// this size kept.
constexpr std::size_t kAenLogMaxBytes = 32 * 1024 * 1024;
constexpr std::size_t kAenLogMinBytes = 64 * 1024;
extern const char* const AEN_LOG_SIZE_VARIABLE;  // "VYNLISTEND_LOG_MAX_BYTES"

// The size the daemon's trace is kept within for `value`, the variable's
// text (null when it is unset); false when the value was refused, and the
// size is then kAenLogMaxBytes.
bool AenLogMaxBytesFrom(const char* value, std::size_t* bytes);

// How much of a peer's text a line of the trace quotes. A text within it is
// quoted whole; a longer one by its first bytes (never a character's part)
// and its length, "...(<n> bytes)". Every byte outside printable ASCII
// (0x20 to 0x7E) is quoted as "?": control characters, so that no text a
// peer sends can end a line of the trace or begin one, and every byte above
// 0x7F, valid UTF-8 or not, so that the trace stays plain text to every
// reader (a character such as U+2028 ends a line in some viewers, and bytes
// that are no UTF-8 make tools take the file for binary).
constexpr std::size_t kAenQuotedBytes = 256;
std::string AenQuoted(const std::string& text);

// Values of `CurrentStatus`; 3 and 4 both mean the daemon is stopping.
enum : uint32_t {
    AEN_STATUS_STARTING = 0,
    AEN_STATUS_RUNNING = 1,
    AEN_STATUS_RUNNING_2 = 2,
    AEN_STATUS_STOPPING = 3,
    AEN_STATUS_STOPPING_2 = 4,
};

// The daemon state that all its threads share.
struct _AenConfigInfo {
    std::atomic<uint32_t> CurrentStatus{AEN_STATUS_STARTING};
    TovEventHandle TerminateEvent = nullptr;
    TovEventHandle AenMonitorEvent = nullptr;
    TovEventHandle AenPushedToQEvent = nullptr;
    TovThreadHandle MonitorThread = nullptr;
    TovThreadHandle ProcessThread = nullptr;
    TovMutexHandle QueueMutex = nullptr;
    // The broker's events first, then the other peers', each in arrival
    // order (see AenQueueEvent).
    std::deque<_vynEvent> EventQueue;
    // What the queue holds against its budget, under `QueueMutex`: bytes of
    // every record (AenEventBytes), and the records from peers other than
    // the broker's at its back, with their bytes.
    std::size_t QueuedBytes = 0;
    std::size_t OthersQueued = 0;
    std::size_t OthersQueuedBytes = 0;
    // Under `QueueMutex`: the process thread has taken a record from the
    // queue and not yet begun to hand it to the plug-ins. Until then the
    // record counts as undelivered at a stop, as those still queued do.
    bool RecordTaken = false;
    PlugInNode* PlugInList = nullptr;
    int ConfigFileFd = -1;
    // Raised by every stop path before the process thread is woken for the
    // last time, so that it ends even when `CurrentStatus` still reads 1.
    std::atomic<bool> StopRequested{false};
    // Set under `QueueMutex` once nothing takes records any more: by the
    // process thread as it ends, or by the stop sequence when it leaves that
    // thread behind in a plug-in. A closed queue refuses new records.
    bool QueueClosed = false;
    // steady_clock ticks after which the process thread hands over no further
    // record; 0 until the stop sequence sets it.
    std::atomic<std::chrono::steady_clock::rep> StopDeadline{0};
};

extern _AenConfigInfo gAenConfig;

bool AenIsStopping();

// Start-up, signals and shutdown.
int daemonize(int delayedStart);

// The launcher's verdict on the daemon's start, from every signal that came
// while it waited, whatever their order: SIGALRM (its alarm, or the daemon's
// word of a failure) gives 1; otherwise SIGUSR1, the daemon's word that it
// started, gives 0, even with SIGCHLD beside it, since a daemon with nothing
// to do ends as soon as it has started; SIGCHLD alone, a daemon that ended
// without a word, gives 1. `signal` is the one that decided, 0 when none
// came (status 1).
struct AenLauncherVerdict {
    int status;
    int signal;
};
AenLauncherVerdict AenVerdictFrom(const sigset_t& received);
// `child_handler` takes each signal the launcher's wait took and sets
// `exit_status`, the launcher's verdict and its exit status, from all of
// them so far, by AenVerdictFrom's rule; the launcher keeps its verdict
// nowhere else.
extern volatile sig_atomic_t exit_status;
void child_handler(int signal);
void* sig_thread(void* unused);
void* aenMonitorThread(void* unused);
void AenTerminateMonitor();
// The daemon's life after it has detached: creates the terminate event
// (unless the caller made it before starting a thread that sets it) and the
// monitor event, starts the monitor thread, reports to `launcher` (SIGUSR1,
// or SIGALRM on a failure) and runs the stop sequence once the terminate
// event fires, the signal thread's end and join included. Returns the exit
// status. Its lines go to the caller's trace, whose last line is then
// "AEN_DAEMON: bye bye ".
int AenDaemonServe(pid_t launcher, FnLogger& logger);

// Event queue.
void* processAenThread(void* unused);

// Events accepted and not yet handed to the plug-ins are held within a
// budget, so that neither a peer posting as fast as it is answered nor a
// broker's storm in front of a slow plug-in can grow the daemon without
// bound: in all kAenQueuedBytes and kAenQueuedEvents, far above a broker's
// burst (its events are a few hundred bytes, its largest 900 KB) and small
// beside the guest's memory. Peers other than the broker's addresses
// together hold at most kAenOthersQueuedBytes and kAenOthersQueuedEvents of
// it; the rest is the broker's, and no other peer can take it. A record past
// its sender's part is refused, and its sender told to send it again.
//
// The broker's events are handed over before the others', each group in
// its own arrival order, so each address's events keep theirs. In a single
// arrival order a broker's event would wait for every other peer's event
// queued before it, which takes as long as the plug-ins take for all of
// them: with a plug-in of seconds per event, no part that left other peers
// any room could keep that wait to seconds. Ahead of them, it waits at most
// for the event a plug-in is handling.
constexpr std::size_t kAenQueuedBytes = 32 * 1024 * 1024;
constexpr std::size_t kAenQueuedEvents = 8192;
constexpr std::size_t kAenOthersQueuedBytes = 4 * 1024 * 1024;
constexpr std::size_t kAenOthersQueuedEvents = 64;

// Gives the allocator's free pages back to the system once the queue has
// let go of much (see processAenThread): malloc_trim, unless a test counts
// the calls. Set before the process thread starts.
typedef int (*AenMemoryTrim)(std::size_t pad);
extern AenMemoryTrim gAenMemoryTrim;

// Called by the process thread with each record it took from the queue,
// after its line is traced and before its hand-over begins, outside the
// queue's lock: null, but for a test that holds the thread at that moment.
// Set before the process thread starts.
typedef void (*AenBeforeHandOver)(const _vynEvent& event);
extern AenBeforeHandOver gAenBeforeHandOver;

// What a record counts against the budget: its strings and the record.
std::size_t AenEventBytes(const _vynEvent& event);

enum class AenQueueResult {
    Queued,
    // Nothing queued: the queue is closed, so the record would never reach
    // a plug-in, and its sender must hear so.
    Closed,
    // Nothing queued: the record would pass the part of the budget that
    // peers other than the broker share (OthersFull) or the whole budget
    // (TotalFull). Its sender must be told to send it again later.
    OthersFull,
    TotalFull,
};

// Producer side: queues the record, the broker's ahead of other peers', and
// wakes the process and monitor threads. Whose record it is decides how
// much of the budget it may take, so every caller says.
AenQueueResult AenQueueEvent(_vynEvent event, bool fromBroker);

// Empties the queue and gives its budget back; for a daemon state made anew.
void AenClearQueue();

// How long a stop goes on handing queued records to the plug-ins. Every
// record in the queue has been acknowledged to the broker, so the stop
// delivers them; but a slow or hung plug-in must not keep the daemon (and
// the broker's subscription) alive until a service manager kills it.
constexpr std::chrono::seconds kAenStopDeliveryBound{10};

// The stop sequence shared by the monitor thread's paths: sets the terminate
// event, wakes the process thread for the last time and waits for it to hand
// over what is queued, at most kAenStopDeliveryBound; then closes the queue
// and logs how many records were left undelivered. Every record the queue
// accepted is then either handed over (a plug-in was called with it, even
// one the stop left behind) or counted in that line. Its lines go to the
// caller's trace.
void AenStopProcessThread(FnLogger& logger, bool announceWakeUp);

// CIM work of the monitor thread; returns when the daemon stops.
void AenDaemonStartConsumerNProcessEvent();

#endif
