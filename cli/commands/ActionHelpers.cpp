/*
 * Builds the library addresses the changing commands send, finds devices in a controller's tree,
 * and reads the first task the library reports for a target. Each address starts from
 * controllerAddress, which holds only the 0-based controller number, and gets its channel, device
 * or logical-drive id set on top. firstTask copies the first task out of the list. readFirstTask
 * tells a failed query apart from an empty list and leaves a failure in returnCodes, where the
 * final message reads it. mountPointOf and isUnmounted are meant to be used together: a missing
 * mount point becomes "unknown", which isUnmounted counts as not mounted.
 */
#include "cli/commands/ActionHelpers.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "cli/Engine.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Ret.h"

#include <cstring>

Addr controllerAddress(int adapterNumber)
{
    return Addr(static_cast<std::uint32_t>(adapterNumber));
}

Addr logicalDriveAddress(int adapterNumber, unsigned long logicalDrive)
{
    Addr addr = controllerAddress(adapterNumber);
    addr.setLogicalDriveID(static_cast<std::uint32_t>(logicalDrive));
    return addr;
}

Addr deviceAddress(int adapterNumber, unsigned long channel, unsigned long device)
{
    Addr addr = controllerAddress(adapterNumber);
    addr.setChannelID(static_cast<std::uint32_t>(channel));
    addr.setDeviceID(static_cast<std::uint32_t>(device));
    return addr;
}

Addr channelAddress(int adapterNumber, unsigned long channel)
{
    Addr addr = controllerAddress(adapterNumber);
    addr.setChannelID(static_cast<std::uint32_t>(channel));
    return addr;
}

PhysicalDevice* findDevice(Adapter* adapter, unsigned long channel, unsigned long device)
{
    // The search is unsorted, so when more than one device matches, the first one met level by
    // level is returned; enclosures and other non-drives match as well.
    for (PhysicalDevice* found : collect<PhysicalDevice>(adapter, "PhysicalDevice", false))
        if (found->getChannelID() == channel && found->getDeviceID() == device)
            return found;
    return nullptr;
}

HardDrive* findHardDriveOrExplain(Adapter* adapter, unsigned long channel, unsigned long device)
{
    PhysicalDevice* found = findDevice(adapter, channel, device);
    if (found == nullptr) {
        myprintf(stdout, "The device specified does not exist.\n");
        return nullptr;
    }
    // Only this check makes the static_cast below valid.
    if (!found->isInstanceOf("HardDrive")) {
        myprintf(stdout, "The device specified is not a hard drive.\n");
        return nullptr;
    }
    return static_cast<HardDrive*>(found);
}

bool firstTask(StorLibPlugin* lib, const Addr& target, Progress& task, Ret* ret)
{
    ProgressCollection tasks;
    const Ret answer = lib->getTasks(target, tasks);
    if (ret != nullptr)
        *ret = answer;
    // A failed query and an empty list both give false, so a caller must read `ret` to tell them
    // apart.
    if (answer.getReturn() != 0 || tasks.getSize() == 0)
        return false;
    // The entry is copied into `task`, so it stays valid after the local collection is gone.
    task = *tasks.getProgress(0);
    return true;
}

bool readFirstTask(StorLibPlugin* lib, const Addr& target, Progress& task, bool& found)
{
    Ret query;
    found = firstTask(lib, target, task, &query);
    // A successful query returns true with `found` false when the list was empty.
    if (query.getReturn() == 0)
        return true;
    // returnCodes is written only on failure; a successful query leaves it as it was.
    returnCodes = query;
    return false;
}

bool isRunningTask(const Progress& task)
{
    return task.getType() != TASK_TYPE_NONE && task.getStatus() == TASK_STATE_IN_PROGRESS;
}

bool keepOutcome(const Ret& ret)
{
    returnCodes = ret;
    return ret.getReturn() == 0;
}

const char* mountPointOf(const char* reported)
{
    return reported != nullptr ? reported : "unknown";
}

bool isUnmounted(const char* mountPoint)
{
    // `mountPoint` must not be null. Passing it through mountPointOf first ensures this, and a
    // drive whose host reported nothing (null to "unknown") counts as unmounted.
    return std::strcmp(mountPoint, "none") == 0 || std::strcmp(mountPoint, "unknown") == 0;
}
