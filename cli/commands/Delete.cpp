/*
 * Parses and runs DELETE, which removes logical drives or JBODs from one controller. loadArguments
 * picks the form from the fourth word and fills either logicalDrives or jbodAddrs, setting
 * deleteAll and jbodCommand, which execute reads to choose deleteLogicalDrives or deleteJBODs, so
 * it must run first. Each target is looked up again in the controller's current model, confirmed
 * with the user, and then requested from the library. Logical drive deletions record which drives
 * went, so that when a request fails part way, stopped can name what was done before the command
 * ends.
 */
#include "cli/commands/Delete.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "cli/ArgParse.h"
#include "cli/Confirm.h"
#include "cli/Engine.h"
#include "cli/ResultTable.h"
#include "cli/RetCodes.h"
#include "cli/Verdict.h"
#include "cli/commands/ActionHelpers.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Ret.h"

#include <cstring>
#include <vector>

namespace {

const char* const kKeyword = "DELETE";

// The driver's status for a request it could not carry.
constexpr unsigned kDriverFailure = 479;

// The deletions could not all be done as asked: each drive deleted is named,
// then the one it stopped at (none: -1), and the command ends with errors.
// With no drive deleted the failure alone answers, and "Command failed." is
// true.
int stopped(const std::vector<int>& done, int stoppedAt)
{
    // Nothing went yet, so 5 is returned and returnCodes, set by the caller, carries the failure
    // itself.
    if (done.empty())
        return 5;
    for (int id : done)
        myprintf(stdout, "Logical device %d was deleted.\n", id);
    // The caller passes -1 when every drive went and only a request failed on the way, so no drive
    // is named as stopped.
    if (stoppedAt >= 0)
        myprintf(stdout, "Logical device %d could not be deleted.\n", stoppedAt);
    return RESULT_DONE_WITH_ERRORS;
}

}  // namespace

int Delete::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // Five words are the minimum: the command word, the controller, LOGICALDRIVE or JBOD, and at
    // least one target or ALL in argv[4].
    if (argc < 5 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    if (wordMatches(argv[3], "LOGICALDRIVE"))
        return loadLogicalDriveArguments(argv, argc);
    if (wordMatches(argv[3], "JBOD"))
        return loadJBODArguments(argv, argc);
    return 3;
}

int Delete::loadLogicalDriveArguments(char** argv, int argc)
{
    // Every field is reset, so nothing from an earlier parse of this object carries into this one.
    deleteAll = false;
    jbodCommand = false;
    logicalDrives.clear();
    if (wordMatches(argv[4], "ALL")) {
        // ALL must be the last word: "ALL 3" is rejected with 3.
        if (argc > 5)
            return 3;
        deleteAll = true;
    } else {
        // Every word from argv[4] on must be a number. Repeats are kept here; the second deletion
        // of the same number is answered as "does not exist" during execute.
        for (int i = 4; i < argc; ++i) {
            const int id = ascii2int(argv[i]);
            if (id == CLI_NAN)
                return 3;
            logicalDrives.push_back(id);
        }
    }
    debugArgumentsValid(kKeyword);
    return 0;
}

int Delete::loadJBODArguments(char** argv, int argc)
{
    deleteAll = false;
    jbodCommand = true;
    jbodAddrs.clear();
    if (wordMatches(argv[4], "ALL")) {
        deleteAll = true;
        debugArgumentsValid(kKeyword);
        return 0;
    }
    int i = 4;
    while (i < argc) {
        unsigned channel = 0;
        unsigned device = 0;
        // getnextdevice reads from the current word on and returns how many words it used; zero or
        // less means no channel and device pair could be read there.
        const int used = getnextdevice(argc - i, argv + i, channel, device);
        if (used <= 0)
            return 3;
        i += used;
        const Addr addr = deviceAddress(adapterNumber, channel, device);
        // Duplicate pairs are refused while parsing, unlike repeated logical drive numbers.
        for (const Addr& listed : jbodAddrs) {
            if (listed == addr) {
                myprintf(stdout, "\nCannot use a drive multiple times in one logical device!\n");
                return 3;
            }
        }
        jbodAddrs.push_back(addr);
        if (UCLI_DEBUG)
            myprintf(stderr, "%s: %d,%d\n", "Loaded segment", static_cast<int>(channel), static_cast<int>(device));
    }
    debugArgumentsValid(kKeyword);
    return 0;
}

int Delete::execute(StorLibPlugin* lib)
{
    debugExecuting(kKeyword);
    // An unknown controller ends the command with 6 before anything is deleted.
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    return jbodCommand ? deleteJBODs(lib, adapter) : deleteLogicalDrives(lib, adapter);
}

int Delete::deleteLogicalDrives(StorLibPlugin* lib, Adapter* adapter)
{
    // With ALL, the list is built at run time from the drives the model holds that the host
    // reaches.
    if (deleteAll) {
        logicalDrives.clear();
        for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", false))
            if (hostReaches(adapter, drive))
                logicalDrives.push_back(static_cast<int>(drive->getLogicalDriveID()));
    }
    // An empty list answers 2 with nothing attempted.
    if (logicalDrives.empty()) {
        myprintf(stderr, "No logical devices scheduled for deletion.\n");
        return 2;
    }
    if (UCLI_DEBUG)
        for (int id : logicalDrives)
            myprintf(stderr, "Logical device %d scheduled for deletion.\n", id);

    // Counts only deletions whose answer counts: drives found missing or reconfiguring, before or
    // by the request, are not counted.
    int attempted = 0;
    // The drives deleted so far, named where the command cannot end well.
    std::vector<int> done;
    bool failed = false;
    // Only the first failure among drives that did go is kept; later ones do not overwrite it.
    Ret firstFailure(0);
    for (int id : logicalDrives) {
        myprintf(stderr, "\n");
        LogicalDrive* drive = findLogicalDrive(adapter, static_cast<unsigned long>(id));
        if (drive == nullptr) {
            myprintf(stderr, "Logical device %d does not exist.\n", id);
            continue;
        }
        const EnumLogicalDeviceState state = drive->getState();
        // Any of the three reconfiguring states refuses the drive, and the loop moves on.
        if (state == LD_RECONFIGURING || state == LD_DEGRADED_RECONFIGURING || state == LD_SUBOPTIMAL_RECONFIGURING) {
            myprintf(stderr, "Logical device %d is reconfiguring and cannot be deleted.\n", id);
            continue;
        }
        const char* mountPoint = mountPointOf(drive->getUnixMountPoint());
        const bool hasPartition = drive->getHasPartition() != 0;
        // When the mount point reads "empty", the drive needs two confirmations instead of one.
        if (std::strcmp(mountPoint, "empty") == 0) {
            // The host cannot tell whether the drive is in use.
            if (hasPartition)
                myprintf(stdout, "WARNING: logical device %d may contain a partition or mounted.\n", id);
            else
                myprintf(stdout, "WARNING: logical device %d may be mounted.\n", id);
            myprintf(stderr,
                     "All data in logical device %d will be lost and all application data that is currently "
                     "live will be disrupted.\n",
                     id);
            // A pending confirmation ends the whole command at once: drives already deleted stay
            // deleted and the rest are not tried.
            if (confirmBeforeActing("Are you sure to delete the logical device?\n") == CONFIRMATION_PENDING)
                return CONFIRMATION_PENDING;
            // Declining skips only this drive; the loop goes on to the next.
            if (!userwarningYesNo("Are you sure to continue and delete the logical device?\n")) {
                myprintf(stdout, "Not Deleting: logical device %d (\"%s\")\n", id, drive->getName());
                continue;
            }
            myprintf(stdout, "Deleting: logical device %d (\"%s\")\n", id, drive->getName());
        } else if (!isUnmounted(mountPoint)) {
            myprintf(stderr, "Logical device %d is mounted on %s and cannot be deleted.\n", id, mountPoint);
            continue;
        } else {
            if (hasPartition)
                myprintf(stdout, "WARNING: logical device %d may contain a partition.\n", id);
            myprintf(stderr, "All data in logical device %d will be lost.\n", id);
            if (confirmBeforeActing("Delete the logical device?\n") == CONFIRMATION_PENDING)
                return CONFIRMATION_PENDING;
            myprintf(stdout, "Deleting: logical device %d (\"%s\")\n", id, drive->getName());
        }
        // The library's count of failed requests is read before and after the deletion, so a
        // driver failure during this call is seen even when the deletion answers 0.
        const unsigned long failedBefore = requestsFailedSoFar(lib);
        const Ret deleted = lib->deleteLogicalDrive(logicalDriveAddress(adapterNumber, static_cast<unsigned long>(id)));
        const bool requestFailed = requestsFailedSoFar(lib) != failedBefore;
        if (deleted.getReturn() == 0) {
            ++attempted;
            returnCodes = deleted;
            done.push_back(id);
            // The drive went, but a request of it failed: the answer names
            // what was done.
            if (requestFailed && !failed) {
                // Such a deletion still counts as done, but the command ends with errors under the
                // driver failure status 479.
                failed = true;
                firstFailure.setApiError(kDriverFailure);
            }
            continue;
        }
        // The controller no longer has it (a number given twice, or another
        // process deleted it since the configuration was read): as for any
        // number without a logical drive. Where the driver failed a request
        // meanwhile, the answer may be its own deletion's, whose first answer
        // was lost: what stands tells, below.
        if (!requestFailed && reportsNoSuchDrive(deleted)) {
            myprintf(stderr, "Logical device %d does not exist.\n", id);
            continue;
        }
        // Another process started its reconfiguration since.
        if (!requestFailed && reportsReconfiguring(deleted)) {
            myprintf(stderr, "Logical device %d is reconfiguring and cannot be deleted.\n", id);
            continue;
        }
        // From here the failure is counted as an attempt, whatever follows.
        ++attempted;
        // A request the driver could not carry is the cause, whatever the
        // deletion made of it.
        Ret failure = deleted;
        if (requestFailed)
            failure.setApiError(kDriverFailure);
        // The deletion's answer may have been lost after the controller
        // deleted the drive: what stands tells whether the drive went. A
        // drive whose host kept its disk went from the controller.
        const bool diskKept = reportsDiskKeptByHost(deleted);
        // When the host kept its disk, the deletion's own answer is the failure, replacing the
        // driver failure status set above.
        if (diskKept)
            failure = deleted;
        // Otherwise the controller is read again; if the fresh read has no drive with this number,
        // the drive counts as deleted.
        Adapter* now = diskKept ? nullptr : readAgainAfterFailure(lib, adapterNumber);
        if (diskKept || (now != nullptr && findLogicalDrive(now, static_cast<unsigned long>(id)) == nullptr)) {
            // Later lookups in the loop then use the fresh read rather than the model read before
            // the deletion.
            if (now != nullptr)
                adapter = now;
            done.push_back(id);
            if (!failed) {
                failed = true;
                firstFailure = failure;
            }
            continue;
        }
        // The drive is still there, or the controller could not be read again: the drives after
        // this one are not tried.
        returnCodes = failure;
        return stopped(done, id);
    }
    if (failed) {
        // Every drive went, but a request failed on the way.
        returnCodes = firstFailure;
        return stopped(done, -1);
    }
    // With no failure, returnCodes holds the last successful deletion. Example: asking for 1 and 2
    // where only 1 exists gives attempted 1 and returns 5; if neither exists, 2.
    return attempted > 0 ? 5 : 2;
}

int Delete::deleteJBODs(StorLibPlugin* lib, Adapter* adapter)
{
    // With ALL, every hard drive that reports itself as JBOD is taken, by channel and device.
    if (deleteAll) {
        jbodAddrs.clear();
        for (HardDrive* drive : adapter->getAllHardDrives())
            if (drive->isJBOD())
                jbodAddrs.push_back(deviceAddress(adapterNumber, drive->getChannelID(), drive->getDeviceID()));
    }
    if (jbodAddrs.empty()) {
        myprintf(stderr, "No JBODs scheduled for deletion.\n");
        return 2;
    }
    if (UCLI_DEBUG)
        for (const Addr& addr : jbodAddrs)
            myprintf(stderr, "JBOD %d,%d scheduled for deletion.\n", static_cast<int>(addr.getChannelID()),
                     static_cast<int>(addr.getDeviceID()));

    int attempted = 0;
    for (const Addr& addr : jbodAddrs) {
        const int channel = static_cast<int>(addr.getChannelID());
        const int device = static_cast<int>(addr.getDeviceID());
        myprintf(stderr, "\n");
        PhysicalDevice* found = findDevice(adapter, addr.getChannelID(), addr.getDeviceID());
        if (found == nullptr) {
            myprintf(stderr, "JBOD %d,%d does not exist.\n", channel, device);
            continue;
        }
        // The device must be a HardDrive that is a JBOD; any other device at that address is
        // skipped.
        if (!found->isInstanceOf("HardDrive") || !static_cast<HardDrive*>(found)->isJBOD()) {
            myprintf(stderr, "Device %d,%d is not a JBOD.\n", channel, device);
            continue;
        }
        myprintf(stderr, "All data in JBOD %d,%d will be lost.\n", channel, device);
        if (confirmBeforeActing("Delete the JBOD?\n") == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
        myprintf(stdout, "Deleting: JBOD %d,%d\n", channel, device);
        ++attempted;
        // When keepOutcome refuses the library's answer, the JBODs after this one are not tried.
        if (!keepOutcome(lib->deleteJBOD(addr)))
            return 5;
    }
    // 5 when any deletion was requested, 2 when every address was skipped.
    return attempted > 0 ? 5 : 2;
}

void Delete::displayHelp()
{
    myprintf(stdout, " Usage: DELETE <Controller#> LOGICALDRIVE <ld#> [ld#] ... [noprompt] [nologs]\n");
    myprintf(stdout, " Usage: DELETE <Controller#> LOGICALDRIVE ALL [noprompt] [nologs]\n");
    myprintf(stdout, " Usage: DELETE <Controller#> JBOD <Channel# ID#> [Channel# ID#] ... [noprompt] [nologs]\n");
    myprintf(stdout, " Usage: DELETE <Controller#> JBOD ALL [noprompt] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Delete one or more logical devices or JBODs from the controller.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    ld#      : Number of the logical device to be deleted\n");
    myprintf(stdout, "    ALL          : Deletes all logical drives or JBODs\n");
    myprintf(stdout, "    Channel# ID# : A list of space-delimited channel number and\n");
    myprintf(stdout, "                      device number pairs for each JBOD device.\n");
    myprintf(stdout, "    noprompt : Don't prompt for confirmation.\n");
}
