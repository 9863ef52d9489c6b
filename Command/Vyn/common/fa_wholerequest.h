#ifndef VYN_COMMAND_VYN_COMMON_FA_WHOLEREQUEST_H
#define VYN_COMMAND_VYN_COMMON_FA_WHOLEREQUEST_H

#include "Command/Vyn/common/fa_stepsgeneration.h"
#include "Command/Vyn/common/fa_types.h"

#include <cstdint>
#include <string>
#include <vector>

class FSAAPI_CONTEXT;

// Requests of several steps on the controller and the host, made whole: a
// process that dies between two steps leaves a record beside the adapter's
// lock, and the next process to open the adapter while no other holds it
// for writing finishes what the record names or undoes it.

// The name of the host's disk of a container ("sdc"); "" when it has none.
std::string FsaHostDiskOf(FSAAPI_CONTEXT* ctx, uint32_t number);

// A container on its way back to the host: its number now and the name of
// the disk it held before it left ("" for none).
struct FsaReturningDisk {
    uint32_t number;
    std::string disk;
};

// Gives the containers the host reaches back to it in the order of the
// names their disks held, those that held none last. The host names a disk
// it is given the lowest name free, as a kernel does: so each finds the
// name it had, unless another disk took one meanwhile, and no host path to
// one of them reaches another's data.
void FsaGiveBackToHost(FSAAPI_CONTEXT* ctx, std::vector<FsaReturningDisk> disks);

// Moves a container from `at` back to `home`, or, when another request
// took that meanwhile, to the lowest free number the host reaches, so that
// no container is left where no command names it. `at` when neither is
// free; nothing is thrown.
uint32_t FsaMoveContainerBack(FSAAPI_CONTEXT* ctx, uint32_t at, uint32_t home);

// The one request of several steps on an adapter, or the one mend of what
// such a request left, that may run at a time on the host: a request holds
// it from before its checks to its end, a mend only while no request does.
// The adapter's own lock file tells no process apart (its answers do not
// depend on other processes), so this is the kernel's lock on a file of its
// own, "/var/lock/.<adapter>stepslock", given up when its process dies,
// with a mutex for the threads of one process. /var/lock is every local
// user's: the file is taken only as a regular file of the user the program
// runs as that no one else may open, and what another put at its path (a
// link, a directory, another's file) is replaced by one of the program's
// own. When none can be had, a request's lock throws the reason (the lock
// file's) before the request's first step, and a mend's is not held, so no
// mend runs. A request that waited for it may take it from a holder that
// died: what that one left is mended before the request goes on, since its
// own record would take the place of the dead one's.
// A thread that holds it already (a request of several steps whose steps
// are requests of the library) takes nothing more.
// A wait for it lasts as long as one for the adapter's own lock file (120
// s, in polls that sleep as the host does); a request still held off then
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

private:
    bool threadHeld_ = false;
    bool heldByAnother_ = false;
    bool counts_ = false;
    int fd_ = -1;
};

// The count of the steps' holds of the adapter as it stands now.
FsaStepsGeneration FsaStepsGenerationNow(FSAAPI_CONTEXT* ctx);
bool FsaStepsRanBetween(const FsaStepsGeneration& before, const FsaStepsGeneration& after);

// What held the steps when this thread's last wait for them was refused
// (548): the request's kind word as its record names it ("volume", "move",
// "split"; "" when no record of the program's own names it) and its
// process (0 when unknown). Returns 0 when nothing is known.
extern "C" int FsaStepsRefusalHolder(char* request, uint32_t size, int32_t* pid);

// One container as the record keeps it: a source of a container over
// containers, a container moved, a mirror split and the half it gives.
struct FsaRecordedSource {
    uint32_t uniqueId;  // as CT_GetContainerSerialNumber reads it; 0 for one not made yet
    uint32_t number;   // before the request moved it, or the one it is to take
    std::string disk;  // the host's disk it held, "" for none
};

// The requests a record names; each is finished or undone by its own rule.
enum class FsaRequestKind {
    Volume,  // a volume over its sources, in order
    Move,    // the container moved
    Split,   // the mirror split, then the half it gives at its number
};

// The record of a request in flight, for the life of the scope: written
// whole and on the disk (the file and its directory synced) before the
// request's first step, removed when the request is over, whatever its end.
// It is a file of the user the program runs as that no one else may write,
// renamed over whatever stands at its path. A record that cannot be so kept
// is named in the debug log and the constructor throws its reason: the
// request takes no step that a crash would leave nothing to mend by.
// A volume's record also keeps the name its request gives the volume, so
// that a volume the next process finishes carries it.
class FsaRequestInFlight {
public:
    FsaRequestInFlight(FSAAPI_CONTEXT* ctx, FsaRequestKind kind, const std::vector<FsaRecordedSource>& containers,
                       const char* name = nullptr);
    ~FsaRequestInFlight();
    FsaRequestInFlight(const FsaRequestInFlight&) = delete;
    FsaRequestInFlight& operator=(const FsaRequestInFlight&) = delete;

    // The record names the containers anew, whole, as the request learned
    // more of them (the unique id of one it made).
    void rewrite(const std::vector<FsaRecordedSource>& containers);

private:
    FsaRequestKind kind_;
    std::string path_;
    std::string name_;
};

// At an adapter open: what a request that died half-way left, as its
// record names it, is finished or undone, once its steps lock is free; a
// request still running in another process, or in another thread of this
// one, is left alone. A record is trusted only as the program's own; one
// that is not moves nothing, and one cut short, empty or longer than its
// kind allows is no record. The temporary files of record writers that
// died go. Nothing is thrown.
void FsaMendHalfDoneRequests(FSAAPI_CONTEXT* ctx);

// Every other changing request of a container, before its checks: waits
// while a request of several steps of another process or thread runs, so
// that it never judges nor changes what that request left half-way. It
// holds nothing itself: two such changes, and their checks, still meet as
// they did (the controller judges each against what it holds).
// Returns true when it waited; throws 548 when the request ran on for the
// whole wait.
bool FsaAwaitStepsOfOthers(FSAAPI_CONTEXT* ctx);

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
