#ifndef VYN_COMMAND_VYN_COMMON_FA_WHOLEREQUEST_H
#define VYN_COMMAND_VYN_COMMON_FA_WHOLEREQUEST_H

#include "Command/Vyn/common/fa_stepslock.h"
#include "Command/Vyn/common/fa_stepsrecord.h"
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

// At an adapter open: what a request that died half-way left, as its
// record names it, is finished or undone, once its steps lock is free; a
// request still running in another process, or in another thread of this
// one, is left alone. A record is trusted only as the program's own; one
// that is not moves nothing, and one cut short, empty or longer than its
// kind allows is no record. The temporary files of record writers that
// died go. Nothing is thrown: what is left to mend while the steps lock
// cannot be had at all (the program's directory, or the lock file in it,
// not the program's own: 477; the lock refused: 478) returns that reason,
// and the open fails with it rather than show the half-way state.
FSA_STATUS FsaMendHalfDoneRequests(FSAAPI_CONTEXT* ctx);

// What the dead requests left, mended by the holder of the steps lock: the
// request of the record at `path` finished or undone, then what no record
// names. Nothing is thrown.
void FsaMendUnderTheSteps(FSAAPI_CONTEXT* ctx, const std::string& path);

#endif
