/*
 * Reads the driver's per-thread failure count through the firmware interface; a failed read
 * answers 0.
 */
#include "RaidModel/Implementation/Vyn/VynRequestFailures.h"

#include <cstdint>

#include "Command/Vyn/common/fa_open.h"
#include "Command/Vyn/common/fa_types.h"

unsigned long vynRequestsFailedOnThisThread()
{
    uint32_t count = 0;
    if (FsaGetThreadDriverFailures(&count) != FSA_STS_SUCCESS)
        return 0;
    return count;
}
