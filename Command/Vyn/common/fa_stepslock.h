#ifndef VYN_COMMAND_VYN_COMMON_FA_STEPSLOCK_H
#define VYN_COMMAND_VYN_COMMON_FA_STEPSLOCK_H

#include "Command/Vyn/common/fa_stepsgeneration.h"
#include "Command/Vyn/common/fa_types.h"

#include <cstdint>

class FSAAPI_CONTEXT;

// The one request of several steps on an adapter, or the one mend of what
// such a request left, that may run at a time on the host: a request holds
// it from before its checks to its end, a mend only while no request does.
// The adapter's own lock file tells no process apart (its answers do not
// depend on other processes), so this is the kernel's lock on a file of its
// own, "/var/lib/vynconf/<adapter>.stepslock", given up when its process
// dies, with a mutex for the threads of one process. The file lives in the
// program's own directory, where no other user can put anything: nothing
// at its path is ever taken away, and a second name of it changes nothing.
// When it cannot be had (that directory, or the file in it, is not the
// program's own), a request's lock throws the reason (the lock file's)
// before the request's first step, and a mend's is not held, so no mend
// runs. A request that waited for it may take it from a holder that
// died: what that one left is mended before the request goes on, since its
// own record would take the place of the dead one's.
// While a previous release may still run beside this one, its steps lock
// ("/var/lock/.<adapter>stepslock") is held with this one, taken after it
// and made as that release makes it: a request of either release is seen
// by the other, waited for and never mended while it runs, and each counts
// its holds in both files.
// A thread that holds it already (a request of several steps whose steps
// are requests of the library) takes nothing more.
// A wait for it lasts as long as one for the adapter's own lock file (120
// s of the clock the host's sleeps move, whatever each poll costs); a request still held off then
// is refused with 548, and FsaStepsRefusalHolder names what held it. A
// holder that changes what the controller or the host holds (a request, a
// mend) counts its hold (FsaStepsGenerationNow); one that only waits for
// the others does not.
class FsaStepsLock {
public:
    enum class Wait { UntilFree, NotAtAll };
    enum class Use { Changes, Looks };
    FsaStepsLock(FSAAPI_CONTEXT* ctx, Wait wait, Use use = Use::Changes);
    ~FsaStepsLock();
    FsaStepsLock(const FsaStepsLock&) = delete;
    FsaStepsLock& operator=(const FsaStepsLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // A holder that looked first and changes something now counts its hold.
    void countsItsHold();
    // Not taken because another process, or another thread of this one,
    // holds it.
    bool heldByAnother() const { return heldByAnother_; }
    // Why it was not taken, for Wait::NotAtAll (Wait::UntilFree throws it):
    // 548 when another holds it, 477 or 478 when it cannot be had at all;
    // success when it was taken, or is not needed (a remote adapter, or a
    // thread that holds it already).
    FSA_STATUS refusal() const { return refusal_; }

private:
    bool threadHeld_ = false;
    bool heldByAnother_ = false;
    FSA_STATUS refusal_ = FSA_STS_SUCCESS;
    bool counts_ = false;
    int fd_ = -1;
    // The previous release's steps lock, held with fd_ (fa_stepslock.cpp).
    int formerFd_ = -1;
};

// The count of the steps' holds of the adapter as it stands now.
FsaStepsGeneration FsaStepsGenerationNow(FSAAPI_CONTEXT* ctx);
bool FsaStepsRanBetween(const FsaStepsGeneration& before, const FsaStepsGeneration& after);

// What held the steps when this thread's last wait for them was refused
// (548): the request's kind word as its record names it ("volume", "move",
// "split"; "" when no record of the program's own names it) and its
// process (0 when unknown). The process is the one that holds the steps,
// never one that only waits for them: the holder of the previous release's
// lock where one holds it (this release takes that lock last, so a process
// of it that holds the own lock may wait there), else the own lock's; and
// where a wait this process gave up still blocks, the holder that wait
// meets. Returns 0 when nothing is known.
extern "C" int FsaStepsRefusalHolder(char* request, uint32_t size, int32_t* pid);

// Every other changing request of a container, before its checks: waits
// while a request of several steps of another process or thread runs, so
// that it never judges nor changes what that request left half-way. It
// holds nothing itself: two such changes, and their checks, still meet as
// they did (the controller judges each against what it holds).
// Returns true when it waited; throws 548 when the request ran on for the
// whole wait.
bool FsaAwaitStepsOfOthers(FSAAPI_CONTEXT* ctx);

// Why this thread's last refusal of a lock of the program's own (475 or
// 477: the steps lock, or the adapter lock with the turn at its path) came:
// 3 to 6 when another user put something back at the previous release's
// steps lock each time it was taken away, for the whole wait (3 a file, 4 a
// directory, 5 a link, 6 anything else; *pid is the user's number); 2 when
// another process had the program's turn at the adapter lock's path for the
// whole wait (*pid names it); 1 when the program's own directory is not a
// directory of the user the program runs as that no one else may write; 0
// otherwise.
extern "C" int FsaLockRefusalReason(int32_t* pid);

// For a changing command that read the configuration on `handle` to look
// up what it names: *waited is 1 when a request of several steps of
// another process or thread runs (this call then waits for its end, or for
// the mend of what it left) or ran between the handle's open and its last
// container request, so that what was read may be its half-way
// state, or a mix of before and after it, and is to be read again; 0 when
// none ran. 548 when one ran on for the whole wait. Read-only commands do
// not ask. Sends nothing to the controller.
extern "C" FSA_STATUS FsaAwaitRequestsOfSteps(void* handle, int* waited);

#endif
