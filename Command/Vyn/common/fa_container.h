#ifndef VYN_COMMAND_VYN_COMMON_FA_CONTAINER_H
#define VYN_COMMAND_VYN_COMMON_FA_CONTAINER_H

#include "Command/Vyn/common/fa_types.h"

#include <cstdint>

struct tag_FSA_CONTAINER;
struct tag_FSA_CONTAINER_PARAMS;
struct FSA_STORAGE_DEVICE;
struct FSA_STORAGE_DEVICE_SPACE;

// Exported container operations: creation, mirrors, morphing, verification,
// logical drives, commit, forced online and power management. Container types
// are the library's FSA_CONTAINER_TYPE numbers.
extern "C" {
// Given as the name of a creation below, the new logical drive takes the
// default name, chosen under the steps lock right before the request that
// makes it, from the names and numbers the controller's containers hold
// then: two creations at once never give one name. Known by its address;
// it reads as "".
extern const char FSA_DEFAULT_LOGICAL_DRIVE_NAME[];
// The name the last creation on this handle chose by default, as it gave it
// to its drive, into `name` (16 bytes and the terminator): "" when that
// creation was given a name or failed before it chose one. Only the library
// knows the name it gave; the name a caller read before the creation may be
// another's by then.
FSA_STATUS FsaGetDefaultNameGiven(void* handle, char name[17]);
// The steps of a creation after its container was made, as
// FsaGetContainerMade names the one that ran last.
enum FsaMadeStep : uint32_t {
    FSA_MADE_STEP_NONE = 0,      // nothing after the request
    FSA_MADE_STEP_NAME,          // its name
    FSA_MADE_STEP_CLEAR,         // its file system cleared
    FSA_MADE_STEP_HOST,          // its disk given to the host
    FSA_MADE_STEP_CACHE,         // its cache settings
    FSA_MADE_STEP_INIT,          // its initialisation started
    // Or'ed into the step once the container holds the name it was given.
    FSA_MADE_NAMED = 0x100,
};
// The container the last creation on this handle made, into `number`, and
// the step after its request that ran last, into `step` (either may be
// null): 1 when that creation made one, whatever it answered (a step after
// its request may have failed with the container standing), 11 when it
// made none. Only the library knows: a configuration read again may fail,
// and another process may make a drive meanwhile.
FSA_STATUS FsaGetContainerMade(void* handle, uint32_t* number, uint32_t* step);

// Primary containers and RAID-50/60.
FSA_STATUS FsaCreatePrimaryContainer(void* handle, tag_FSA_CONTAINER* out, uint32_t type, const char* name,
                                     uint32_t count, const FSA_STORAGE_DEVICE_SPACE* spaces, uint32_t chunkSize,
                                     const tag_FSA_CONTAINER_PARAMS* cacheParams, int noBuild);
FSA_STATUS FsaCreateRAID50(void* handle, tag_FSA_CONTAINER* out, uint32_t type, const char* name, uint32_t legs,
                           uint32_t count, const FSA_STORAGE_DEVICE_SPACE* spaces, uint32_t chunkSize,
                           const tag_FSA_CONTAINER_PARAMS* cacheParams, int noBuild);
FSA_STATUS FsaCreateRAID60(void* handle, tag_FSA_CONTAINER* out, uint32_t type, const char* name, uint32_t legs,
                           uint32_t count, const FSA_STORAGE_DEVICE_SPACE* spaces, uint32_t chunkSize,
                           const tag_FSA_CONTAINER_PARAMS* cacheParams, int noBuild);

// Secondary containers and mirrors.
FSA_STATUS FsaCreateSecondaryContainer(void* handle, tag_FSA_CONTAINER* out, uint32_t type, const char* name,
                                       uint32_t n, const tag_FSA_CONTAINER* sources, uint32_t chunkSize, int noBuild);
FSA_STATUS FsaGrowPrimaryVolumeSet(void* handle, const tag_FSA_CONTAINER* container,
                                   const FSA_STORAGE_DEVICE_SPACE* space);
FSA_STATUS FsaCreateMirrorFromVolume(void* handle, tag_FSA_CONTAINER* container, uint32_t n,
                                     const FSA_STORAGE_DEVICE* drives);
FSA_STATUS FsaMirror(void* handle, uint32_t operation, tag_FSA_CONTAINER* container, tag_FSA_CONTAINER* newContainer);

// Container operations.
FSA_STATUS FsaContainer(void* handle, const tag_FSA_CONTAINER* container, uint32_t operation, void* parameter);

// Morphing, usage and verification; `request` is the 132-byte verify request.
FSA_STATUS FsaMorphContainer(void* handle, const tag_FSA_CONTAINER* container, uint32_t type, uint32_t count,
                             FSA_STORAGE_DEVICE* devices, uint32_t chunkBytes, uint64_t size, int flag);
FSA_STATUS FsaGetContainerUsage(void* handle, const tag_FSA_CONTAINER* container, uint32_t* usage);
FSA_STATUS FsaVerifyContainer(void* handle, int enable);
FSA_STATUS FsaVerifyContainer2(void* handle, int operation, const void* request);

// Logical-drive creation, commit, forced online and power management.
FSA_STATUS FsaCreateLogicalDrive(void* handle, tag_FSA_CONTAINER* out, uint32_t type, const char name[16],
                                 uint32_t legs, uint32_t count, const FSA_STORAGE_DEVICE_SPACE* spaces,
                                 uint32_t chunkBytes, const uint32_t* options, uint32_t init, uint32_t priority,
                                 uint32_t extra);
FSA_STATUS FsaCommitDriveConfiguration(void* handle);
FSA_STATUS FsaForcePartitionCacheUpdate(void* handle);
FSA_STATUS FsaContainerForceOnline(void* handle, const tag_FSA_CONTAINER* container, uint32_t mode, uint32_t flags);
FSA_STATUS FsaContainerSetPowerManagement(void* handle, const tag_FSA_CONTAINER* container, uint32_t enable,
                                          uint32_t timer1, uint32_t timer2, uint32_t timer3);
}

#endif
