#include "cli/commands/SetConfig.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "cli/Confirm.h"
#include "cli/Engine.h"
#include "cli/ResultTable.h"
#include "cli/commands/ActionHelpers.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Addr.h"
#include "common/AddrCollection.h"

#include <strings.h>

#include <cstdio>
#include <utility>
#include <vector>

int SetConfig::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    if (argc <= 3 || argc > 4 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    if (strcasecmp(argv[3], "DEFAULT") != 0)
        return 3;
    debugArgumentsValid(keyword());
    return 0;
}

namespace {

// What the reset did, for an answer that names it when it could not finish.
struct ResetDone {
    std::vector<unsigned long> deleted;
    std::vector<std::pair<unsigned long, unsigned long>> readied;
};

// The reset could not finish: each change it made is named, then what it
// stopped at (nothing when a read, not a change, stopped it). With no
// change made the answer is the failure alone, and "Command failed." is
// true.
int stopped(const ResetDone& done, const char* stoppedAt)
{
    if (done.deleted.empty() && done.readied.empty()) {
        if (stoppedAt != nullptr)
            myprintf(stdout, "%s", stoppedAt);
        return 5;
    }
    for (unsigned long id : done.deleted)
        myprintf(stdout, "Logical device %lu was deleted.\n", id);
    for (const auto& device : done.readied)
        myprintf(stdout, "Device %lu,%lu was reset to the ready state.\n", device.first, device.second);
    if (stoppedAt != nullptr)
        myprintf(stdout, "%s", stoppedAt);
    return RESULT_DONE_WITH_ERRORS;
}

}  // namespace

int SetConfig::execute(StorLibPlugin* lib)
{
    debugExecuting(keyword());
    if (confirmBeforeActing("WARNING: All data and partitions on all configured logical devices will be lost!\n"
                            "Do you wish to continue?\n") == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    const Addr addr = controllerAddress(adapterNumber);
    lib->setPMControllerStayAwakePeriod(addr, 0, 0, 0, 0);
    lib->setPMControllerSpinupLimits(addr, 0, 0);

    // The drives by number: a deletion that failed reads the tree again,
    // and the objects of the first read go with it.
    struct Deletion {
        unsigned long id;
        std::vector<unsigned long> members;
    };
    std::vector<Deletion> deletions;
    for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", false)) {
        // A RAID volume's members go with their volume: the tree was taken
        // before the first deletion and would still name them.
        const RaidObject* parent = drive->getParent();
        if (parent != nullptr && parent->isInstanceOf("LogicalDrive"))
            continue;
        Deletion d{drive->getLogicalDriveID(), {}};
        for (LogicalDrive* member : collect<LogicalDrive>(drive, "LogicalDrive", false))
            if (member != drive)
                d.members.push_back(member->getLogicalDriveID());
        deletions.push_back(d);
    }

    ResetDone done;
    // Once a request failed the answer names what was done, even where the
    // rest of the reset went through.
    bool failed = false;
    Ret failure(0);
    char stoppedAt[96];
    for (const Deletion& d : deletions) {
        for (unsigned long member : d.members)
            lib->abortTask(logicalDriveAddress(adapterNumber, member), 0);
        const Addr ldAddr = logicalDriveAddress(adapterNumber, d.id);
        lib->abortTask(ldAddr, 0);
        returnCodes = lib->deleteLogicalDrive(ldAddr);
        if (returnCodes.getReturn() == 0) {
            done.deleted.push_back(d.id);
            continue;
        }
        // The request's answer may have been lost after the controller
        // deleted the drive: what stands tells. Those deleted before it stay
        // deleted; the answer says where it stopped.
        // A drive whose host kept its disk is gone from the controller.
        Adapter* now = reportsDiskKeptByHost(returnCodes) ? nullptr : readAgainAfterFailure(lib, adapterNumber);
        if (!reportsDiskKeptByHost(returnCodes) && (now == nullptr || findLogicalDrive(now, d.id) != nullptr)) {
            std::snprintf(stoppedAt, sizeof stoppedAt, "Logical device %lu could not be deleted.\n", d.id);
            return stopped(done, stoppedAt);
        }
        done.deleted.push_back(d.id);
        failed = true;
        failure = returnCodes;
    }

    // The deletions changed the drives' states: read them again. A read that
    // could not finish leaves the drives' states unknown: the reset did not
    // finish.
    lib->getSystemConfig();
    adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr) {
        myprintf(stdout, "Unable to finish configuration reset!\n");
        return 1;
    }
    if (adapter->unreachable().getReturn() != 0) {
        returnCodes = adapter->unreachable();
        return stopped(done, nullptr);
    }
    struct Reset {
        unsigned long channel;
        unsigned long device;
    };
    std::vector<Reset> resets;
    for (HardDrive* drive : collect<HardDrive>(adapter, "HardDrive", false))
        if (drive->getState() != PD_READY)
            resets.push_back({drive->getChannelID(), drive->getDeviceID()});
    for (const Reset& r : resets) {
        HardDrive* drive = findHardDrive(adapter, r.channel, r.device);
        if (drive == nullptr || drive->getState() == PD_READY)
            continue;
        const Addr driveAddr = deviceAddress(adapterNumber, r.channel, r.device);
        if (drive->getState() == PD_HOT_SPARE) {
            returnCodes = lib->deleteSpare(driveAddr);
        } else if (drive->IsNonSpinning() && drive->IsOrvexaCapable() && drive->IsOrvexaAssigned()) {
            AddrCollection member;
            member.addAddr(driveAddr);
            returnCodes = adapter->removeDriveFromOrvexaPool(member);
        } else if (drive->isJBOD()) {
            returnCodes = drive->deleteJBOD();
        } else {
            returnCodes = lib->setDeviceState(driveAddr, PD_READY);
        }
        if (returnCodes.getReturn() == 0) {
            done.readied.push_back({r.channel, r.device});
            continue;
        }
        adapter = readAgainAfterFailure(lib, adapterNumber);
        HardDrive* now = adapter != nullptr ? findHardDrive(adapter, r.channel, r.device) : nullptr;
        if (now == nullptr || now->getState() != PD_READY) {
            std::snprintf(stoppedAt, sizeof stoppedAt, "Device %lu,%lu could not be reset to the ready state.\n",
                          r.channel, r.device);
            return stopped(done, stoppedAt);
        }
        done.readied.push_back({r.channel, r.device});
        failed = true;
        failure = returnCodes;
    }
    if (!failed)
        return 0;
    // Everything stands reset, but a request failed on the way.
    returnCodes = failure;
    return stopped(done, nullptr);
}

void SetConfig::displayHelp()
{
    myprintf(stdout, " Usage: SETCONFIG <Controller#> DEFAULT [noprompt] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Resets the controller's configuration.  Logical devices\n are deleted, and hard drives are "
                     "reset to the ready state.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    noprompt : Don't prompt for confirmation.\n");
}
