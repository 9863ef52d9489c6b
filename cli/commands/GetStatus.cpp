/*
 * Prints the background tasks running on one controller, for the GETSTATUS command. loadArguments
 * takes only the controller word. On a VynAdapter, execute asks the library for the tasks of each
 * logical drive and then of each hard drive; on any other adapter it reads one progress record per
 * logical drive. Every record that passes goes through displayProgress, which prints a labelled
 * block and sets the shown member; execute clears shown first and prints a "None" line when no
 * block appeared. A driver failure on any task read withdraws everything printed since the mark
 * and fails the command.
 */
#include "cli/commands/GetStatus.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "cli/DisplayTexts.h"
#include "cli/Engine.h"
#include "cli/ReportPrinters.h"
#include "cli/RetCodes.h"
#include "cli/Verdict.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Addr.h"
#include "common/Progress.h"
#include "common/Ret.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Addr leaves an ID at UNSET_ID when the address does not name that part. A set logical-drive ID
// therefore marks a task on a logical drive, and set channel and device IDs mark a task on a
// physical device.
bool hasId(std::uint32_t id)
{
    return id != Addr::UNSET_ID;
}

// With GCC and Clang, the format attribute checks each call's arguments against its format string
// as printf would. Argument 2 is the format, and the variable arguments start at 3.
void printStatusLine(const char* label, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints "label: value", with the label laid out to GETSTATUS_LABEL_WIDTH by getFormattedString.
// The value is formatted into a 64-byte buffer, so vsnprintf cuts any longer value to 63
// characters.
void printStatusLine(const char* label, const char* format, ...)
{
    char layout[GETSTATUS_LABEL_WIDTH];
    char value[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(value, sizeof value, format, args);
    va_end(args);
    myprintf(stdout, "%s: %s\n", getFormattedString(1, label, GETSTATUS_LABEL_WIDTH, layout), value);
}

}  // namespace

// Accepts exactly GETSTATUS <controller>. Fewer or more words, or a controller word that
// readControllerWord rejects, give 3.
int GetStatus::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    if (argc < 3 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    if (argc > 3)
        return 3;
    debugArgumentsValid("GETSTATUS");
    return 0;
}

// Skips a record with no task, and a build/verify that is not on a logical drive. A record naming
// both channel and device is headed as a physical device task even if it also carries a
// logical-drive ID. A record with neither gets no heading but still prints its lines. The
// percentage line appears only while the task is in progress.
void GetStatus::displayProgress(const Progress& record)
{
    const Addr& target = *record.getDeviceAddr();
    const bool onLogicalDrive = hasId(target.getLogicalDriveID());
    if (record.getType() == TASK_TYPE_NONE || (record.getType() == TASK_TYPE_BUILD_VERIFY && !onLogicalDrive))
        return;
    if (hasId(target.getChannelID()) && hasId(target.getDeviceID())) {
        myprintf(stdout, "Physical Device Task:\n");
        printStatusLine("Channel,Device", "%d,%d", static_cast<int>(target.getChannelID()),
                        static_cast<int>(target.getDeviceID()));
    } else if (onLogicalDrive) {
        myprintf(stdout, "Logical device Task:\n");
        printStatusLine("Logical device", "%d", static_cast<int>(target.getLogicalDriveID()));
    }
    printStatusLine("Task ID", "%d", static_cast<int>(record.getTaskID()));
    printStatusLine("Current operation", "%s", getTaskType(record.getType(), target));
    printStatusLine("Status", "%s", getTaskState(record.getStatus()));
    printStatusLine("Priority", "%s", getTaskPriority(record.getPriority()));
    if (record.getStatus() == TASK_STATE_IN_PROGRESS)
        printStatusLine("Percentage complete", "%d", static_cast<int>(record.getPercent()));
    myprintf(stdout, "\n");
    // Tells execute that at least one block was printed, so it does not add the "None" line.
    shown = true;
}

namespace {

// Whether a read of the tasks met the driver's failure: the list it did get
// may lack the running ones, and "None" would tell a script that none runs.
bool tasksUnread(const Ret& read)
{
    constexpr unsigned kDriverFailure = 479;
    return read.getReturn() == RET_API_ERROR && read.getAPIReturn() == kDriverFailure;
}

}  // namespace

int GetStatus::execute(StorLibPlugin* lib)
{
    debugExecuting("GETSTATUS");
    // shown is a member, so it must be cleared on each run; otherwise a second execute on the same
    // object would keep the last run's value and drop the "None" line.
    shown = false;
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    // A task list that could not be read leaves the view cut short: the
    // tasks printed before it go with it, and the failure is the answer.
    const OutputMark mark = markOutput();
    const bool vyn = adapter->isInstanceOf("VynAdapter");
    logicalDriveLimit = topLevelLogicalDriveLimit(adapter);
    const std::vector<LogicalDrive*> drives = collect<LogicalDrive>(adapter, "LogicalDrive", true);
    if (vyn) {
        for (LogicalDrive* drive : drives) {
            Addr addr;
            addr.setAdapterID(static_cast<std::uint32_t>(adapter->getAdapterID()));
            addr.setLogicalDriveID(static_cast<std::uint32_t>(drive->getLogicalDriveID()));
            ProgressCollection tasks;
            returnCodes = lib->getTasks(addr, tasks);
            if (tasksUnread(returnCodes)) {
                takeBackOutput(mark);
                return 5;
            }
            // A read that fails in any other way only skips this drive's tasks; the command still
            // answers 0.
            if (returnCodes.getReturn() != 0)
                continue;
            // hostReaches depends only on the adapter and the drive, not on the task. For a drive
            // the host does not reach, every task of that drive is skipped.
            for (unsigned long i = 0; i < tasks.getSize(); ++i)
                if (hostReaches(adapter, drive))
                    displayProgress(*tasks.getProgress(static_cast<int>(i)));
        }
        for (PhysicalDevice* device : collect<PhysicalDevice>(adapter, "PhysicalDevice", true)) {
            if (!device->isInstanceOf("HardDrive"))
                continue;
            Addr addr;
            addr.setAdapterID(static_cast<std::uint32_t>(adapter->getAdapterID()));
            addr.setChannelID(static_cast<std::uint32_t>(device->getChannelID()));
            addr.setDeviceID(static_cast<std::uint32_t>(device->getDeviceID()));
            ProgressCollection tasks;
            returnCodes = lib->getTasks(addr, tasks);
            if (tasksUnread(returnCodes)) {
                takeBackOutput(mark);
                return 5;
            }
            if (returnCodes.getReturn() != 0)
                continue;
            for (unsigned long i = 0; i < tasks.getSize(); ++i) {
                const Progress& record = *tasks.getProgress(static_cast<int>(i));
                // A task whose address carries a logical-drive ID is left to the logical-drive
                // reads above; only tasks addressed to the device alone print here.
                if (!hasId(record.getDeviceAddr()->getLogicalDriveID()))
                    displayProgress(record);
            }
        }
    } else {
        for (LogicalDrive* drive : drives) {
            Progress record;
            // Other adapters give one progress record per drive. It prints only when it names this
            // very drive and the drive's number is within topLevelLogicalDriveLimit.
            returnCodes = drive->getProgress(record);
            if (returnCodes.getReturn() == 0 && record.getLogicalDrive() == drive->getLogicalDriveID() &&
                drive->getLogicalDriveID() <= logicalDriveLimit)
                displayProgress(record);
        }
    }
    // When nothing was shown, a single "Current operation: None" line stands for the whole view,
    // and the command still succeeds.
    if (!shown)
        printStatusLine("Current operation", "%s", "None");
    return 0;
}

void GetStatus::displayHelp()
{
    myprintf(stdout, " Usage: GETSTATUS <Controller#> [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Displays the status of any background task that is currently running.\n");
}
