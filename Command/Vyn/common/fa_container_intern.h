#ifndef VYN_COMMAND_VYN_COMMON_FA_CONTAINER_INTERN_H
#define VYN_COMMAND_VYN_COMMON_FA_CONTAINER_INTERN_H

#include "Command/Vyn/common/fa_types.h"

#include <cstdint>

class FSAAPI_CONTEXT;
struct tag_FSA_CONTAINER;

// Internal steps shared by the container exports. Routines without a result
// throw their failure as FSA_STATUS.

// Limits of the controller from the general information: members per
// container, and the container numbers the host can reach (numbers from this
// one up are never exposed).
uint32_t memberLimit(const FSAAPI_CONTEXT* ctx);
uint32_t exposureLimit(const FSAAPI_CONTEXT* ctx);

// Every source must exist and be free of multilevel use, snapshots and locks
// (and, for a volume, of running tasks): 1, or 421.
FSA_STATUS VerifySourceContainers(FSAAPI_CONTEXT* ctx, uint32_t type, uint32_t n, const tag_FSA_CONTAINER* sources);

// After a change of the configuration: a configuration model the session
// already read is read again, so that later queries of the session see the
// change. Failures leave the old model; nothing is thrown.
void RefreshConfigurationModel(FSAAPI_CONTEXT* ctx);

// What a change of a container may not meet, besides the container being
// gone or taken into another (CT_ThrowIfNotAsLookedUp).
constexpr uint32_t kRefuseMorphing = 0x1;  // a morph running on it: 329
constexpr uint32_t kRefuseTask = 0x2;      // another task running on it: 145

// Every change of a container a caller names by the key its own look-up
// read asks this first, in the session that makes the change: the caller
// checked the container on a configuration read before this session opened,
// and other processes may change the controller at any time (the adapter's
// lock keeps none out). Judged by the key's unique id on the configuration
// the session read as it opened, and by the controller's answer right
// before the change of which container the number holds: throws 11 when no
// container under the key's number is the one the key names and none stands
// elsewhere with its id, 229 when it stands as a member of another container
// now (a RAID volume took it, and its number went to the volume), and, as
// `refuse` asks, 329 while a morph runs on it and 145 while another task
// does. A key without id names the number alone.
void CT_ThrowIfNotAsLookedUp(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* key, uint32_t refuse);
// A change the controller refused with `status`: what the same judgement
// finds on the configuration read anew, when it refuses the change (another
// process's request landed between the judgement and the change), else
// `status`. So a refusal carries its cause, not the controller's bare
// answer to a number that no longer holds the caller's container.
FSA_STATUS CT_ReasonOfRefusal(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* key, uint32_t refuse, FSA_STATUS status);

// The work of FsaCreateSecondaryContainer once its checks have passed.
FSA_STATUS FinishCreateSecondaryContainer(FSAAPI_CONTEXT* ctx, tag_FSA_CONTAINER* out, uint32_t type,
                                          const char* name, uint32_t n, const tag_FSA_CONTAINER* sources,
                                          uint32_t chunkSize, int noBuild);

// Writes the member containers of `container`, then `container` itself, into
// `list` (at most `room` entries); returns how many it wrote.
uint32_t GetContainerTree(FSAAPI_CONTEXT* ctx, uint32_t container, uint32_t* list, uint32_t room);

// Stops the library's background tasks on the container and everything
// related to it before the container goes away.
void EndAllApiTasksOnContainer(FSAAPI_CONTEXT* ctx, uint32_t container, int stop);

// Clears the partitions a phantom container still holds: 1 when something was
// cleared, 11 when nothing was.
FSA_STATUS deletePhantomContainerPartitions(void* handle, uint32_t container);

#endif
