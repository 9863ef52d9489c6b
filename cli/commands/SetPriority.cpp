/*
 * Changes either the priority of one running logical-drive task or the controller's default
 * priority for background logical-drive tasks. loadArguments fills the fields, and whether a task
 * number was given decides global mode; execute then sends control to one of two paths. Each path
 * checks the system and adapter, refuses a priority already in force, and sends one library
 * request. When the request fails, it reads the controller again: if the new priority is in place
 * it reports RESULT_DONE_WITH_ERRORS instead of 5.
 */
#include "cli/commands/SetPriority.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "cli/ArgParse.h"
#include "cli/DisplayTexts.h"
#include "cli/Engine.h"
#include "cli/ResultTable.h"
#include "cli/commands/ActionHelpers.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Progress.h"
#include "common/Ret.h"

namespace {

const char* const kKeyword = "SETPRIORITY";

// Compares the word with Low, Medium and High through wordMatches and stores the first level that
// matches; with no match, priority is left untouched and false comes back.
bool readPriority(const char* word, EnumPriorityLevel& priority)
{
    const struct {
        const char* word;
        EnumPriorityLevel level;
    } levels[] = {{"Low", PRIORITY_LOW}, {"Medium", PRIORITY_MEDIUM}, {"High", PRIORITY_HIGH}};
    for (const auto& l : levels) {
        if (wordMatches(word, l.word)) {
            priority = l.level;
            return true;
        }
    }
    return false;
}

}  // namespace

// The controller is argv[2]; argv[3] is the task number or, when it is not a number, already the
// priority. Example: with argv[3]="7", argv[4]="High" and argv[5]="current", taskID is 7 and every
// word is used; with argv[3]="High" and nothing after, global mode is set and the line ends at
// argc 4.
int SetPriority::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // Reset first, so the flag is true only when this command line names it.
    current = false;
    if (argc < 4 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    int next = 3;
    const int number = ascii2int(argv[next]);
    // A first word that is not a number is not an error: it selects global mode and is read again
    // below as the priority.
    global = number == CLI_NAN;
    if (!global) {
        taskID = static_cast<unsigned long>(number);
        ++next;
    }
    if (next >= argc || !readPriority(argv[next], priority))
        return 3;
    ++next;
    // The word after the priority is taken whatever it is; only "current" sets the flag, and any
    // other word is passed over silently.
    if (next < argc) {
        current = wordMatches(argv[next], "current");
        ++next;
    }
    // Any word beyond that one makes the line invalid.
    if (next < argc)
        return 3;
    debugArgumentsValid(kKeyword);
    return 0;
}

int SetPriority::execute(StorLibPlugin* lib)
{
    debugExecuting(kKeyword);
    return global ? executeGlobalSetPriority(lib) : executeTaskSetPriority(lib);
}

int SetPriority::executeTaskSetPriority(StorLibPlugin* lib)
{
    if (lib == nullptr || lib->getSystem() == nullptr) {
        myprintf(stdout, "\nSystem Failure.\n");
        return 1;
    }
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    Progress match;
    Ret read(0);
    const bool found = findTask(lib, adapter, match, read);
    // A task list that could not be read may hold the task: its failure
    // is the answer, never that no such task exists.
    returnCodes = read;
    if (read.getReturn() != 0)
        return 5;
    if (!found) {
        myprintf(stdout, "Task %d is not a valid logical device task ID.\n", static_cast<int>(taskID));
        return 2;
    }
    // Comparing the task's present priority first turns a request with no effect into code 2 and a
    // message.
    if (match.getPriority() == priority) {
        myprintf(stdout, "Task %d is already running at %s priority.\n", static_cast<int>(taskID),
                 getTaskPriority(priority));
        return 2;
    }
    if (keepOutcome(lib->setTaskPriority(controllerAddress(adapterNumber), taskID, priority)))
        return 5;
    // The request that failed may have been answered after the controller
    // took the new priority, or a later request of the change may have
    // failed: what stands tells.
    Adapter* now = readAgainAfterFailure(lib, adapterNumber);
    // A fresh Ret keeps the first read's answer in returnCodes; the second read only decides
    // whether the task still exists with the new priority.
    Ret again(0);
    if (now == nullptr || !findTask(lib, now, match, again) || match.getPriority() != priority)
        return 5;
    myprintf(stdout, "Task %d was set to %s priority, but a later step failed:\n", static_cast<int>(taskID),
             getTaskPriority(priority));
    return RESULT_DONE_WITH_ERRORS;
}

// Walks the adapter's logical drives and reads each one's task list; the first task with taskID is
// copied into match. When there are no logical drives, read keeps the value the caller passed and
// false comes back.
bool SetPriority::findTask(StorLibPlugin* lib, Adapter* adapter, Progress& match, Ret& read)
{
    for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", true)) {
        ProgressCollection tasks;
        read = lib->getTasks(logicalDriveAddress(adapterNumber, drive->getLogicalDriveID()), tasks);
        if (read.getReturn() != 0)
            return false;
        for (unsigned long i = 0; i < tasks.getSize(); ++i) {
            if (tasks.getProgress(static_cast<int>(i))->getTaskID() == taskID) {
                match = *tasks.getProgress(static_cast<int>(i));
                return true;
            }
        }
    }
    return false;
}

int SetPriority::executeGlobalSetPriority(StorLibPlugin* lib)
{
    if (lib == nullptr || lib->getSystem() == nullptr) {
        myprintf(stdout, "\nSystem Failure.\n");
        return 1;
    }
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    if (adapter->getFeature(featDefaultLDTaskPriority) == 0) {
        myprintf(stdout, "The requested feature is not supported on this controller.\n");
        return 2;
    }
    if (UCLI_DEBUG)
        myprintf(stderr, "The requested feature is supported and enabled.\n");
    if (adapter->getDefaultLDTaskPriority() == priority) {
        myprintf(stdout, "The controller global priority is already set to %s.\n", getTaskPriority(priority));
        return 2;
    }
    // current tells the library whether the new default also applies to tasks already running, as
    // the help text describes.
    if (keepOutcome(lib->setDefaultLDTaskPriority(controllerAddress(adapterNumber), priority, current)))
        return 5;
    Adapter* now = readAgainAfterFailure(lib, adapterNumber);
    // The answer is 5 unless the controller, read again, reports the requested default.
    if (now == nullptr || now->getDefaultLDTaskPriority() != priority)
        return 5;
    myprintf(stdout, "The controller global priority was set to %s, but a later step failed:\n",
             getTaskPriority(priority));
    return RESULT_DONE_WITH_ERRORS;
}

void SetPriority::displayHelp()
{
    // Each nullptr entry prints the help rule in place of a text line.
    static const char* const lines[] = {
        " Usage: SETPRIORITY <Controller#> [Task ID#] <New Priority> [current] [nologs]",
        nullptr,
        "",
        " Change a logical device current task execution priority.",
        " Change a controller's global background task priority.",
        "",
        "    Task ID#     : Optional Task ID number to be changed.  Can be found using GETSTATUS.",
        "                   Omit to set global task execution priority.",
        "    New Priority : The new priority ; LOW, MEDIUM, or HIGH",
        "    current      : Optional parameter to apply global priority setting to current tasks.",
        "                   Default behavior is to NOT apply global priority change to current tasks.",
    };
    for (const char* line : lines) {
        if (line == nullptr)
            printHelpRule();
        else
            myprintf(stdout, "%s\n", line);
    }
}
