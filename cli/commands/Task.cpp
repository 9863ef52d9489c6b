/*
 * Parses and runs the TASK command, which starts or stops a background task on one logical drive
 * or one hard drive, or initializes the ready hard drives of a controller in one go. loadArguments
 * and loadDeviceArguments fill the members from the command-line words. They return 3 on any word
 * that does not fit, and 6 when the controller of a logical-drive request is not found. execute
 * looks the controller up again and hands off to the logical-drive or device path, which branch on
 * start and on taskWord. Each path checks the drive and its current task before asking for
 * confirmation, returning CONFIRMATION_PENDING while that is not given. Library requests go
 * through keepOutcome and then 5 is returned, while refusals print a message and return 2.
 */
#include "cli/commands/Task.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/Chunk.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "cli/ArgParse.h"
#include "cli/Confirm.h"
#include "cli/DisplayTexts.h"
#include "cli/Engine.h"
#include "cli/commands/ActionHelpers.h"
#include "cli/commands/CommandHelpers.h"
#include "common/AddrCollection.h"
#include "common/Ret.h"

#include <cstring>

namespace {

// Passed to the debug helpers so that their messages name the command.
const char* const kKeyword = "TASK";
// The one question asked by every confirmation in this file.
const char* const kQuestion = "\nAre you sure you want to continue?\n";

// Any of the three reconfiguring states counts, whether the drive is also degraded or suboptimal
// or not.
bool isReconfiguring(EnumLogicalDeviceState state)
{
    return state == LD_RECONFIGURING || state == LD_DEGRADED_RECONFIGURING || state == LD_SUBOPTIMAL_RECONFIGURING;
}

// Levels without redundancy to check against.
bool cannotBeVerified(EnumRaidLevel level)
{
    return level == RAID_LEVEL_0 || level == RAID_LEVEL_SPANNED_VOLUME || level == RAID_LEVEL_SIMPLE_VOLUME;
}

// Prints, for example, "Verify of a Logical Device is a long process."; the capitals come from the
// callers' words.
void printLongProcess(const char* task, const char* target)
{
    myprintf(stdout, "%s of a %s is a long process.\n", task, target);
}

// startLogicalDriveTask casts the drive's sub-state to int to compare it with this.
constexpr int kSubStateQuickInitialized = 8;

}  // namespace

// TASK START|STOP <controller> ...
int Task::loadAdapterNumberArgs(char** argv, int argc)
{
    // Reads only argv[3]. Fewer than four words or an unreadable controller word give 3.
    if (argc < 4 || !readControllerWord(argv[3], adapterNumber))
        return 3;
    return 0;
}

int Task::loadArguments(char** argv, int argc, StorLibPlugin* lib)
{
    // The per-call flags and pointers are cleared first, so none keeps a value from an earlier
    // parse. start is set below on every path that does not return 3.
    logicalDriveFlag = false;
    deviceFlag = false;
    allFlag = false;
    forceFlag = false;
    passwordGiven = false;
    password = nullptr;
    taskWord = nullptr;
    // Six words is the least any form needs, since the checks below read up to argv[5] before
    // counting further.
    if (argc < 6)
        return 3;
    if (wordMatches(argv[2], "START"))
        start = true;
    else if (wordMatches(argv[2], "STOP"))
        start = false;
    else
        return 3;
    if (!readControllerWord(argv[3], adapterNumber))
        return 3;
    // The device form does its own word counting from argv[5] onward and skips the controller
    // lookup done below for logical drives. execute looks the controller up in either case.
    if (wordMatches(argv[4], "DEVICE")) {
        deviceFlag = true;
        return loadDeviceArguments(argv, argc, 5);
    }
    if (!wordMatches(argv[4], "LOGICALDRIVE"))
        return 3;
    logicalDriveFlag = true;
    if (!readNumberWord(argv[5], logicalDrive))
        return 3;
    // A missing controller gives 6, unlike the 3 of a syntax error.
    if (findAdapter(lib, adapterNumber) == nullptr)
        return 6;
    // START needs the task word as the last word: for example START 1 LOGICALDRIVE 0 verify fills
    // argv[2] to argv[6], so argc is 7. STOP takes no task word, so its line must end at argv[5].
    if (start) {
        if (argc != 7)
            return 3;
        taskWord = argv[6];
    } else if (argc != 6) {
        return 3;
    }
    debugArgumentsValid(kKeyword);
    return 0;
}

int Task::loadDeviceArguments(char** argv, int argc, int next)
{
    // With "all", argv[5] stands for every drive and the task word follows it. Otherwise argv[5]
    // and argv[6] are the channel and device id. The argc < 7 test comes first in the condition,
    // so argv[next + 1] is never read past the end.
    if (wordMatches(argv[next], "all")) {
        allFlag = true;
        ++next;
        if (argc < 7)
            return 3;
    } else {
        if (argc < 7 || !readNumberWord(argv[next], channel) || !readNumberWord(argv[next + 1], deviceID))
            return 3;
        next += 2;
    }
    // STOP takes no task word, so next stays at 6 or 7 and the line must end there. With "all" the
    // check above has already made argc at least 7 while next is 6, so STOP with ALL is always
    // refused.
    if (start) {
        // For one drive the task word is argv[7], so eight words are needed. With "all" it is
        // argv[6], already covered by the check above.
        if (!allFlag && argc < 8)
            return 3;
        taskWord = argv[next++];
        // A password is taken only when exactly one word is left after a secureerase task word.
        // For example, DEVICE 0 3 secureerase pw with argc 9: taskWord is argv[7], next becomes 8,
        // and argv[8] is the password. After secureerase, any single trailing word is read this
        // way.
        if (argc - next == 1 && wordMatches(taskWord, "secureerase")) {
            password = argv[next++];
            passwordGiven = true;
        }
        if (allFlag && !wordMatches(taskWord, "initialize")) {
            myprintf(stdout, "The ALL parameter is only valid for an INITIALIZE task.\n");
            return 3;
        }
        // The length is measured without the terminator, so a password of exactly
        // MAX_PASSWORD_LENGTH characters is accepted.
        if (passwordGiven && std::strlen(password) > MAX_PASSWORD_LENGTH)
            return 3;
        // "force" is read only after initialize: argv[8] for one drive, argv[7] for ALL.
        if (wordMatches(taskWord, "initialize") && next < argc && wordMatches(argv[next], "force")) {
            forceFlag = true;
            ++next;
        }
    }
    // A word left over ends here as a syntax error; this includes a trailing word after any task
    // other than secureerase or initialize.
    if (next != argc)
        return 3;
    debugArgumentsValid(kKeyword);
    return 0;
}

int Task::execute(StorLibPlugin* lib)
{
    debugExecuting(kKeyword);
    // The controller is looked up again from adapterNumber, because loadArguments checked it only
    // for the logical-drive form.
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr) {
        myprintf(stdout, "The device specified does not exist.\n");
        return 2;
    }
    return logicalDriveFlag ? executeLogicalDrive(lib, adapter) : executeDevice(lib, adapter);
}

int Task::executeLogicalDrive(StorLibPlugin* lib, Adapter* adapter)
{
    // logicalDrive was read only as a number; whether it exists on the controller is first checked
    // here.
    LogicalDrive* drive = findLogicalDrive(adapter, logicalDrive);
    if (drive == nullptr) {
        myprintf(stdout, "Logical device %u does not exist.\n", static_cast<unsigned>(logicalDrive));
        return 2;
    }
    return start ? startLogicalDriveTask(lib, drive) : stopLogicalDriveTask(lib);
}

int Task::startLogicalDriveTask(StorLibPlugin* lib, LogicalDrive* drive)
{
    // The checks below run in order: the task list, a running task, a reconfiguring state, then
    // the task word. An unknown task word is therefore reported only after all of those pass.
    const Addr target = logicalDriveAddress(adapterNumber, logicalDrive);
    const EnumRaidLevel level = drive->getRaidLevel();
    Progress current;
    bool found = false;
    // A task list that could not be read tells nothing of a task that runs:
    // a second task is not started beside one, the failure is the answer.
    if (!readFirstTask(lib, target, current, found))
        return 5;
    if (found && isRunningTask(current)) {
        myprintf(stdout, "Task '%s' is already running on this device.  Aborting \n",
                 getTaskType(current.getType(), *current.getDeviceAddr()));
        return 2;
    }
    // This check comes before the task word is looked at, so it refuses clear as well as the
    // verify tasks.
    if (isReconfiguring(drive->getState())) {
        myprintf(stdout, "Reconfiguring logical devices cannot be verified.\n");
        return 2;
    }
    Ret ret;
    if (wordMatches(taskWord, "verify_fix") || wordMatches(taskWord, "verify")) {
        // verify_fix differs from verify in the fix flag given to synchronizeLogicalDrive, and in
        // skipping the two sub-state refusals below.
        const bool fix = wordMatches(taskWord, "verify_fix");
        const char* name = fix ? "Verify with fix" : "Verify";
        if (cannotBeVerified(level)) {
            myprintf(stdout, "Cannot perform a %s task on a raid level %s.\n", name, getRAIDLevelString(level));
            return 2;
        }
        if (!fix && drive->getSubState() == LD_SUBSTATE_IMPACTED) {
            myprintf(stdout, "Cannot verify an impacted logical device.\n");
            return 2;
        }
        // Only a plain verify is refused for a quick initialized drive; verify_fix goes on, as the
        // message tells the user.
        if (!fix && static_cast<int>(drive->getSubState()) == kSubStateQuickInitialized) {
            myprintf(stdout, "Cannot verify a quick initialized logical device.\nYou must run a verify_fix task.\n");
            return 2;
        }
        printLongProcess(name, "Logical Device");
        // Confirmation comes only after every refusal in this branch, so the user is not asked
        // about a request that would be refused anyway.
        if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
        ret = lib->synchronizeLogicalDrive(target, fix);
    } else if (wordMatches(taskWord, "clear")) {
        const char* mountPoint = mountPointOf(drive->getUnixMountPoint());
        // A mounted drive is refused, while a partition only brings a warning.
        if (!isUnmounted(mountPoint)) {
            myprintf(stdout, "The selected logical device is mounted on %s and cannot be altered.\n", mountPoint);
            return 2;
        }
        if (drive->getHasPartition() != 0)
            myprintf(stdout, "WARNING: The logical device may contain a partition.\n");
        myprintf(stdout, "WARNING: All data on this logical device will be lost during the clear process.\n");
        if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
        ret = lib->initializeLogicalDrive(target, static_cast<EnumInitMethod>(1), PRIORITY_MEDIUM);
    } else {
        myprintf(stdout, "'%s' is an invalid task option.\n", taskWord);
        displayHelp();
        return 2;
    }
    // The library's answer is kept rather than checked here, and 5 is returned whatever it was.
    keepOutcome(ret);
    return 5;
}

int Task::stopLogicalDriveTask(StorLibPlugin* lib)
{
    Progress current;
    bool found = false;
    // A task list that could not be read is no list without a task.
    if (!readFirstTask(lib, logicalDriveAddress(adapterNumber, logicalDrive), current, found))
        return 5;
    // An entry of type TASK_TYPE_NONE counts the same as an empty list.
    if (!found || current.getType() == TASK_TYPE_NONE) {
        myprintf(stdout, "There is currently no running task on the specified logical device.\n");
        return 2;
    }
    if (current.getType() == TASK_TYPE_RECONFIGURATION) {
        myprintf(stdout, "Cannot stop a reconfiguration task.\n");
        return 2;
    }
    // The abort goes to the controller's address with the task id from the list, not to the
    // logical drive's address.
    keepOutcome(lib->abortTask(controllerAddress(adapterNumber), current.getTaskID()));
    return 5;
}

int Task::executeDevice(StorLibPlugin* lib, Adapter* adapter)
{
    // ALL names no channel or device, so it is handled before the single-drive lookup.
    if (allFlag)
        return initializeAll(lib, adapter);

    PhysicalDevice* device = findDevice(adapter, channel, deviceID);
    if (device == nullptr) {
        myprintf(stdout, "The device specified does not exist.\n");
        return 2;
    }
    // This type check is what lets the static_cast below treat the device as a HardDrive.
    if (!device->isInstanceOf("HardDrive")) {
        myprintf(stdout, "Device is not a hard drive.  Aborting.\n");
        return 2;
    }
    HardDrive* drive = static_cast<HardDrive*>(device);
    const Addr target = deviceAddress(adapterNumber, channel, deviceID);
    Progress current;
    bool hasCurrent = false;
    if (!readFirstTask(lib, target, current, hasCurrent))
        return 5;
    // A drive assigned to the pool is refused only when the controller reports the feature, and
    // the check applies to STOP as well as START.
    if (adapter->getFeature(featOrvexaSupport) != 0 && drive->IsOrvexaAssigned()) {
        myprintf(stdout, "Disk specified cannot be used as it is assigned to Orvexa pool\n");
        return 2;
    }
    if (!start) {
        // Without the drive's task record there is no task id to abort.
        if (!drive->getTaskInProgress() || !hasCurrent) {
            myprintf(stdout, "There exists no task to stop on this device.");
            return 2;
        }
        keepOutcome(lib->abortTask(controllerAddress(adapterNumber), current.getTaskID()));
        return 5;
    }
    // The drive's own task flag, not the task list, decides that a task is already running.
    if (drive->getTaskInProgress()) {
        myprintf(stdout, "Task '%s' is already running on this device.  Aborting \n",
                 getTaskType(current.getType(), *current.getDeviceAddr()));
        return 2;
    }

    // Channel and id are converted once for the %d formats below.
    const int shownChannel = static_cast<int>(channel);
    const int shownDevice = static_cast<int>(deviceID);
    if (wordMatches(taskWord, "initialize"))
        return initializeOne(lib, adapter, drive);
    if (wordMatches(taskWord, "verify") || wordMatches(taskWord, "verify_fix")) {
        const bool fix = wordMatches(taskWord, "verify_fix");
        printLongProcess(fix ? "Verify with fix" : "Verify", "Hard drive");
        if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
        myprintf(stdout, fix ? "Verifying with fix Channel %d, Device %d.\n" : "Verifying Channel %d, Device %d.\n",
                 shownChannel, shownDevice);
        keepOutcome(lib->startTask(target, fix ? TASK_TYPE_BUILD_VERIFY : TASK_TYPE_VERIFY, nullptr));
        return 5;
    }
    if (wordMatches(taskWord, "clear"))
        return clearDrive(lib, drive);
    if (wordMatches(taskWord, "secureerase"))
        return secureErase(lib, adapter, drive);
    myprintf(stdout, "'%s' is an invalid task option.\n", taskWord);
    displayHelp();
    return 2;
}

int Task::initializeAll(StorLibPlugin* lib, Adapter* adapter)
{
    // With the multi-init feature, the drives are gathered and sent in one request. Without it,
    // each drive gets its own request and its own kept outcome.
    const bool multiInit = adapter->getFeature(featMultiInit) > 0;
    AddrCollection list;
    int count = 0;
    for (HardDrive* drive : collect<HardDrive>(adapter, "HardDrive", true)) {
        // forceFlag lets drives in any state through, not only ready ones.
        if (drive->getState() != PD_READY && !forceFlag)
            continue;
        myprintf(stdout, "Initializing Channel %d, Device %d.\n", static_cast<int>(drive->getChannelID()),
                 static_cast<int>(drive->getDeviceID()));
        ++count;
        const Addr addr = deviceAddress(adapterNumber, drive->getChannelID(), drive->getDeviceID());
        if (multiInit)
            list.addAddr(addr);
        else
            keepOutcome(lib->initializeHardDrive(addr));
    }
    // When no drive passes the filter, an empty list is still sent and "0 device(s) initialized."
    // is printed.
    if (multiInit)
        keepOutcome(lib->initializeHardDriveSet(controllerAddress(adapterNumber), list, false));
    // After the set request, the addresses still in list are taken as failures. For example, 4
    // drives sent and 1 left prints "3 device(s) initialized." and one failure line. Without
    // multi-init nothing is subtracted, whatever each request answered.
    const unsigned long left = multiInit ? list.getAddrCount() : 0;
    myprintf(stdout, "%d device(s) initialized.\n", count - static_cast<int>(left));
    for (unsigned long i = 0; i < left; ++i)
        myprintf(stdout, "initialization failed Channel %d, Device %d.\n",
                 static_cast<int>(list.getAddr(i).getChannelID()), static_cast<int>(list.getAddr(i).getDeviceID()));
    return 5;
}

int Task::initializeOne(StorLibPlugin* lib, Adapter* adapter, HardDrive* drive)
{
    if (drive->getState() != PD_READY && !forceFlag) {
        // A drive left over from a failed logical device may still be
        // reclaimed.
        bool failedSegment = false;
        // Every chunk is visited; one failed segment is enough to let the drive through.
        for (Chunk* chunk : drive->getChunks())
            failedSegment = failedSegment || chunk->getChunkState() == CHUNK_STATE_FAILED_SEGMENT;
        if (!failedSegment) {
            myprintf(stdout, "Initialize task can only be performed on a READY device.\n");
            return 2;
        }
    }
    const int shownChannel = static_cast<int>(channel);
    const int shownDevice = static_cast<int>(deviceID);
    myprintf(stdout,
             "Initializing Channel %d, Device %d will erase its metadata, the section\n"
             "where all the logical device definition data is stored\n",
             shownChannel, shownDevice);
    // The confirmation follows the metadata warning, so the user sees what will be erased before
    // answering.
    if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;
    myprintf(stdout, "Initializing Channel %d, Device %d.\n", shownChannel, shownDevice);
    const Addr target = deviceAddress(adapterNumber, channel, deviceID);
    // With multi-init, the one drive is sent as a one-entry list, and an entry left in it
    // afterwards is printed as a failure, by the same rule initializeAll uses.
    if (adapter->getFeature(featMultiInit) > 0) {
        AddrCollection list;
        list.addAddr(target);
        keepOutcome(lib->initializeHardDriveSet(controllerAddress(adapterNumber), list, false));
        for (unsigned long i = 0; i < list.getAddrCount(); ++i)
            myprintf(stdout, "initialization failed Channel %d, Device %d.\n",
                     static_cast<int>(list.getAddr(i).getChannelID()),
                     static_cast<int>(list.getAddr(i).getDeviceID()));
    } else {
        keepOutcome(lib->initializeHardDrive(target));
    }
    return 5;
}

int Task::clearDrive(StorLibPlugin* lib, HardDrive* drive)
{
    // Up to three confirmations follow: one when the drive holds an OS partition, one when it is
    // not ready, and the long-process one, which is always asked.
    if (drive->getOSPartitionInfo()) {
        myprintf(stdout, "WARNING: All data on this logical device will be lost during the clear process.\n");
        if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
    }
    if (drive->getState() != PD_READY) {
        myprintf(stdout, "The device is in a %s state.\nAfter this operation, the device state will be %s.\n",
                 getPhysicalState(drive->getState()), "Ready");
        if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
    }
    printLongProcess("Clear", "Hard drive");
    if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;
    myprintf(stdout, "Clearing Channel %d, Device %d.\n", static_cast<int>(channel), static_cast<int>(deviceID));
    keepOutcome(lib->startTask(deviceAddress(adapterNumber, channel, deviceID), TASK_TYPE_CLEAR, nullptr));
    return 5;
}

int Task::secureErase(StorLibPlugin* lib, Adapter* adapter, HardDrive* drive)
{
    // The controller feature is checked before any prompt, so an unsupported controller never asks
    // the user anything.
    if (adapter->getFeature(featSecureErase) == 0) {
        myprintf(stdout, "The requested feature is not supported on this controller.\n");
        return 2;
    }
    if (UCLI_DEBUG)
        myprintf(stderr, "The requested feature is supported and enabled.\n");
    if (drive->getState() != PD_READY) {
        myprintf(stdout, "WARNING: The drive appears to be in use.\nErasing the drive will result in loss of data.\n");
        if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
    }
    printLongProcess("Secure erase", "Hard drive");
    myprintf(stdout, "Warning: Rebooting the machine would stop the %s task.\n", "Secure erase");
    if (confirmBeforeActing(kQuestion) == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;
    myprintf(stdout, "Secure Erasing Channel %d, Device %d.\n", static_cast<int>(channel), static_cast<int>(deviceID));
    const Addr target = deviceAddress(adapterNumber, channel, deviceID);
    // The device's ATA security support is checked only after the confirmations and the "Secure
    // Erasing" line. A password can therefore be refused after the user has confirmed.
    if (passwordGiven && !drive->IsATAsecuritySupport()) {
        myprintf(stderr, "The requested feature is not supported on this device.\n");
        return 2;
    }
    // The library takes the text as it is handed over; it does not keep it.
    char* text = passwordGiven ? const_cast<char*>(password) : nullptr;
    keepOutcome(lib->startTask(target, TASK_TYPE_SECURE_ERASE, text));
    return 5;
}

void Task::displayHelp()
{
    myprintf(stdout, " Usage: TASK START <Controller#> LOGICALDRIVE <LogicalDrive#> <task> [noprompt] [nologs]\n");
    myprintf(stdout, " Usage: TASK STOP  <Controller#> LOGICALDRIVE <LogicalDrive#> [nologs] \n");
    myprintf(stdout, "\n");
    myprintf(stdout,
             " Usage: TASK START <Controller#> DEVICE <Channel# ID#> <task> [<password>][noprompt] [nologs]\n");
    myprintf(stdout, " Usage: TASK STOP  <Controller#> DEVICE <Channel# ID#> [nologs] \n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Performs a task on a logical device or a physical devices.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    Task           : Task to be started or performed.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    LogicalDrive#  : logical device ID on which task is to be performed\n");
    myprintf(stdout, "    Logical Tasks  : verify_fix (Verify with fix)\n");
    myprintf(stdout, "                     verify\n");
    myprintf(stdout, "                     clear\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    Channel# ID#   : The Channel and ID of the physical device on which task is to be\n");
    myprintf(stdout, "                     performed.  Optionally ALL indicates all ready drives for initialize\n");
    myprintf(stdout, "                     task only (ex. VYNCONF TASK START 1 DEVICE ALL INITIALIZE).\n");
    myprintf(stdout, "    Physical Tasks : verify_fix\n");
    // verify_fix is printed on the label line above, and the other physical tasks are aligned
    // beneath it.
    for (const char* task : {"verify", "clear", "initialize", "secureerase"})
        myprintf(stdout, "                     %s\n", task);
    myprintf(stdout, "    Password       : Password is used for ata secure erase task\n");
}
