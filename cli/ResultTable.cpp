/*
 * Turns a command's result number into its final printed message and into the program's exit code
 * or the provider's value, and writes the matching event-log entry. Result 5 is a library failure:
 * libraryOutcome reads the Ret's return and firmware API status, and some of those statuses still
 * count as success. Real failures go through sayLibraryFailure, which prints the error text and
 * then, for lock refusals, who holds the controller or why the program's lock failed.
 * writeEventLogEntry reads the global returnCodes and logEntryAction rather than a Ret passed in.
 */
#include "cli/ResultTable.h"

#include "cli/CommandLog.h"
#include "cli/Engine.h"
#include "cli/ErrorMessages.h"
#include "cli/RetCodes.h"
#include "common/HostPath.h"
#include "common/Ret.h"

#include <cstdio>

namespace {

constexpr const char kSucceeded[] = "\nCommand completed successfully.\n";
constexpr const char kFailed[] = "\nCommand failed.\n";
constexpr const char kDoneWithErrors[] = "\nCommand completed with errors.\n";
constexpr const char kInitTaskNotStarted[] =
    "The initialization task on the logical device failed to start due to insufficient controller"
    " resources.\nYou must start the task manually at a later time.\nIf you choose to Clear the"
    " logical device,\nyou must allow the task to finish before storing any data on the logical"
    " device\n";
constexpr const char kOrvexaNoBackupUnit[] =
    "\nFailed to enable Orvexa write cache on the controller. Please make sure controller has the"
    " backup unit before enabling Orvexa write caching\n";
// Bytes of the buffer the error text of a failed library call is written to.
constexpr int kErrorTextSize = 400;
constexpr int kStatusTextMax = 100;

// Prints the text and hands back the value, so that each case prints and returns in a single
// statement.
int say(const char* text, int value)
{
    myprintf(stdout, "%s", text);
    return value;
}

// The request of several steps that kept the controller for the whole
// wait, as the refusal names it.
void sayStepsHolder(const Ret& codes)
{
    // The unsigned return carries a process id, and 0 means no process was named, which gives the
    // generic "Another process" line; any other signed return prints nothing.
    const unsigned int pid = codes.getUnsignedReturn();
    const char* doing = nullptr;
    switch (codes.getSignedReturn()) {
    case RET_STEPS_VOLUME: doing = "creating a RAID volume"; break;
    case RET_STEPS_MOVE: doing = "moving a logical device"; break;
    case RET_STEPS_SPLIT: doing = "splitting a mirror"; break;
    case RET_STEPS_UNKNOWN: doing = "running a request of several steps"; break;
    default: return;
    }
    if (pid != 0)
        myprintf(stdout, "Process %u is %s on the controller.\n", pid, doing);
    else
        myprintf(stdout, "Another process is %s on the controller.\n", doing);
}

// Why a lock of the program's own could not be had, where the refusal
// names it.
void sayLockReason(const Ret& codes)
{
    // The signed return picks the reason and the unsigned return carries a user id or a process
    // id; RET_LOCK_TURN_HELD with id 0 prints nothing.
    switch (codes.getSignedReturn()) {
    case RET_LOCK_PROGRAM_DIRECTORY:
        myprintf(stdout, "The program's directory %s is not a directory of user %u that no one else may write.\n",
                 kVynProgramDirectory, codes.getUnsignedReturn());
        break;
    case RET_LOCK_TURN_HELD:
        if (codes.getUnsignedReturn() != 0)
            myprintf(stdout, "Process %u holds the program's turn to change the adapter lock file.\n",
                     codes.getUnsignedReturn());
        break;
    case RET_LOCK_PLANTED_FILE:
    case RET_LOCK_PLANTED_DIRECTORY:
    case RET_LOCK_PLANTED_LINK:
    case RET_LOCK_PLANTED_OTHER: {
        const int kind = codes.getSignedReturn();
        const char* what = kind == RET_LOCK_PLANTED_FILE        ? "A file"
                           : kind == RET_LOCK_PLANTED_DIRECTORY ? "A directory"
                           : kind == RET_LOCK_PLANTED_LINK      ? "A link"
                                                                : "Something";
        myprintf(stdout,
                 "%s of user %u stood again at the previous release's steps lock each time it was taken away.\n",
                 what, codes.getUnsignedReturn());
        break;
    }
    default:
        break;
    }
}

// Declared ahead because libraryOutcome calls it before its definition.
void sayLibraryFailure(const Ret& codes, const char* keyword);

// The checks run in order: a zero return is success whatever the API status holds, and statuses
// 505 and 506 also report success. Statuses 637, 638, 642 and 644 get special handling only in the
// Program column. For example, status 642 in the Provider column falls through to the library's
// error text and returns 1.
int libraryOutcome(const Ret& codes, const char* keyword, ResultColumn column)
{
    const unsigned int api = codes.getAPIReturn();
    if (codes.getReturn() == 0)
        return say(kSucceeded, 0);
    if (api == 96 || api == 609)
        return say(kInitTaskNotStarted, 0);
    if (api == 505 || api == 506)
        return say(kSucceeded, 0);
    if (column == ResultColumn::Program) {
        if (api == 637 || api == 638)
            return 0;
        if (api == 642)
            return say(kOrvexaNoBackupUnit, 0);
        if (api == 644) {
            myprintf(stdout, "\nThe Controller cannot detect attached devices.");
            myprintf(stdout, "\n");
            return say(kFailed, 1);
        }
    }
    sayLibraryFailure(codes, keyword);
    return say(kFailed, 1);
}

void sayLibraryFailure(const Ret& codes, const char* keyword)
{
    const unsigned int api = codes.getAPIReturn();
    // A null keyword is passed on as an empty string, so getErrorMessage always receives a string.
    char message[kErrorTextSize];
    getErrorMessage(codes, message, keyword != nullptr ? keyword : "");
    // A drive-set operation that the firmware took but could not carry out
    // for some drives fails with the firmware's success status: the command
    // has named those drives, and the status's own text would call the
    // failure a success.
    if (codes.getReturn() != RET_API_ERROR || api != API_STATUS_SUCCESS) {
        myprintf(stdout, "%s", message);
        myprintf(stdout, "\n");
    }
    // The lock details are printed only after the error text, and only when the Ret is an API
    // error.
    if (codes.getReturn() == RET_API_ERROR && api == API_STATUS_LOCKED_BY_ANOTHER_PROCESS)
        sayStepsHolder(codes);
    if (codes.getReturn() == RET_API_ERROR && (api == API_STATUS_LOCK_OPEN_FAILED || api == API_STATUS_LOCK_CREATE_FAILED))
        sayLockReason(codes);
}

}  // namespace

// Values 16 to 19 print "Command failed." but return the result itself, not 1. Values 20 to 22
// print without a trailing newline, and 22 returns 2 although it reports success. Result 3 prints
// nothing here.
int applyResultTable(int result, const Ret& codes, const char* keyword, ResultColumn column)
{
    switch (result) {
    case 0:
    case 7:
        return say(kSucceeded, 0);
    case 1:
        return say(kFailed, 1);
    case 2:
        return say("\nCommand aborted.\n", 2);
    case 3:
        return 3;
    case 4:
        return say("Operation currently not legal.\n", 4);
    case 5:
        return libraryOutcome(codes, keyword, column);
    case 6:
        return say("Invalid controller number.\n", 6);
    case 16:
    case 17:
    case 18:
    case 19:
        return say(kFailed, result);
    case 20:
        myprintf(stdout, "\n%s", "Command failed.");
        return 1;
    case 21:
        myprintf(stdout, "\n%s", "Command completed successfully. No reboot required.");
        return 0;
    case 22:
        myprintf(stdout, "\n%s", "Command completed successfully. Reboot required.");
        return 2;
    case RESULT_DONE_WITH_ERRORS:
        sayLibraryFailure(codes, keyword);
        return say(kDoneWithErrors, 1);
    // In the Provider column, 256 returns 0 with no message; in the Program column it counts as a
    // plain failure.
    case 256:
        if (column == ResultColumn::Provider)
            return 0;
        return say(kFailed, 1);
    default:
        return say(kFailed, 1);
    }
}

// Any result not listed keeps the defaults "failure" and code 1, while 7 and 8 write no entry. For
// result 5 the success set is the same as libraryOutcome's, with statuses 96 and 609 also counted
// as success. Statuses 587 and 590 keep the word "failure" but set code 0x10.
void writeEventLogEntry(int result)
{
    const char* word = "failure";
    unsigned int code = 1;
    switch (result) {
    case 0: word = "success"; code = 0; break;
    case 2: word = "aborted"; code = 2; break;
    case 3: word = "invalid arguments"; code = 3; break;
    case 4: word = "unsupported"; code = 4; break;
    case 6: word = "invalid adapter"; code = 6; break;
    case 7:
    case 8:
        return;
    case 20: word = "Command failed."; code = 1; break;
    case 21: word = "Command completed successfully. No reboot required."; code = 0; break;
    case 22: word = "Command completed successfully. Reboot required."; code = 2; break;
    case 5: {
        const unsigned int api = returnCodes.getAPIReturn();
        if (returnCodes.getReturn() == 0 || api == 96 || api == 505 || api == 506 || api == 609) {
            word = "success";
            code = 0;
        } else if (api == 587 || api == 590) {
            code = 0x10;
        }
        break;
    }
    default:
        break;
    }
    char status[kStatusTextMax + 1];
    std::snprintf(status, sizeof status, "Status: %s, ReturnCode: 0x%X", word, code);
    // The buffer has room for the capped action, the ", " separator, the status and a terminator,
    // so that, for example, action "CREATE" with result 0 gives "CREATE, Status: success,
    // ReturnCode: 0x0".
    char entry[LOG_ENTRY_ACTION_MAX + 2 + kStatusTextMax + 1];
    if (logEntryAction[0] != '\0')
        std::snprintf(entry, sizeof entry, "%.*s, %s", static_cast<int>(LOG_ENTRY_ACTION_MAX),
                      logEntryAction, status);
    else
        std::snprintf(entry, sizeof entry, "%s", status);
    ucliprintf(UCLI_EVENT_LOG, entry);
}
