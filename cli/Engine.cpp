/*
 * Holds the state of the command line being run, one set per process, and captures everything
 * printed to standard output or error in retString. emitCapturedOutput later hands that text to
 * capturedOutputSink, and discardOutputData drops it. markOutput and takeBackOutput roll back text
 * printed since a point; a count of emptyings keeps a mark taken before a flush from being applied
 * after it. The refusal helpers decide, before a command runs, whether the configuration read or
 * an unreachable controller stops it, and remember the controller for nameTheRefusedController.
 * judgeUnansweredFailures reworks a result once driver requests failed during the command.
 */
#include "cli/Engine.h"
#include "cli/Verdict.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Implementation/Vyn/VynRequestFailures.h"
#include "cli/FunctionResolver.h"
#include "cli/ResultTable.h"
#include "cli/RetCodes.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Ret.h"
#include "listener/osal/FnLogger.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

int argc2 = 0;
char** argv2 = nullptr;
int prompt = 1;
unsigned char inputWarningFlag = 0;
int outputWarningFlag = 0;
Ret returnCodes(-1);
std::string retString;
FILE* CONFIGOUT = stdout;
FunctionResolver* fnResolver = nullptr;
int UCLI_DEVELOPER_MODE = 0;
int UCLI_DEBUG = 0;
char cliEchoStr[CLI_ECHO_SIZE] = "";
char logEntryAction[LOG_ENTRY_ACTION_MAX + 1] = "";
FILE* capturedOutputSink = nullptr;
int capturedOutputError = 0;

// Returns 0 and writes nothing for a null stream or format. Otherwise it returns the count
// vsnprintf or vfprintf reports; a negative count from a format error captures nothing.
int myprintf(FILE* stream, const char* format, ...)
{
    FnLogger trace("fprintf");
    if (stream == nullptr || format == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    int length;
    if (stream == stdout || stream == stderr) {
        // Formatted to its exact length: one report may run to megabytes.
        va_list measure;
        va_copy(measure, args);
        // The null-buffer pass only measures. args is copied first because a va_list used once
        // cannot be read again by the second pass.
        length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length > 0) {
            const std::size_t start = retString.size();
            // One byte more than the text gives vsnprintf room for its nul, which the next resize
            // drops again; e.g. start 10, length 5 grows to 16, takes 5 characters plus the nul,
            // then shrinks to 15.
            retString.resize(start + static_cast<std::size_t>(length) + 1);
            std::vsnprintf(&retString[start], static_cast<std::size_t>(length) + 1, format, args);
            retString.resize(start + static_cast<std::size_t>(length));
        }
    } else {
        length = std::vfprintf(stream, format, args);
    }
    va_end(args);
    return length;
}

namespace {
// Counts every emptying of retString. markOutput records it so takeBackOutput can tell that the
// text a mark measured has since been dropped or emitted.
unsigned long outputEmptied = 0;
}  // namespace

void discardOutputData()
{
    retString.clear();
    ++outputEmptied;
}

void emitCapturedOutput()
{
    if (capturedOutputSink == nullptr)
        return;
    // Only the first failure is kept until capturedOutputError is set back to 0. A failing call
    // that left errno at 0 is stored as EIO, so the error still reads nonzero.
    const auto note = [](int error) {
        if (capturedOutputError == 0)
            capturedOutputError = error != 0 ? error : EIO;
    };
    if (!retString.empty() &&
        std::fwrite(retString.data(), 1, retString.size(), capturedOutputSink) != retString.size())
        note(errno);
    if (std::fflush(capturedOutputSink) != 0)
        note(errno);
    // Cleared even after a failed write, so the same text is never handed over twice.
    retString.clear();
    ++outputEmptied;
}

bool hasAdminAuthority()
{
    return true;
}

bool changesALogicalDevice(char** argv, int argc)
{
    // The verb in argv[1] is matched without regard to case, so "delete" counts like "DELETE".
    // TASK counts only with START or STOP as argv[2].
    if (argc < 2 || argv[1] == nullptr)
        return false;
    for (const char* keyword :
         {"CREATE", "DELETE", "MODIFY", "SETNAME", "SETCACHE", "SETSTATE", "SETPOWER", "SETPRIORITY"})
        if (strcasecmp(argv[1], keyword) == 0)
            return true;
    // A task started or stopped; a list of them changes nothing.
    return strcasecmp(argv[1], "TASK") == 0 && argc >= 3 && argv[2] != nullptr &&
           (strcasecmp(argv[2], "START") == 0 || strcasecmp(argv[2], "STOP") == 0);
}

bool readRefusesTheCommand(const Ret& read, bool changes)
{
    // The program's own lock refusal stops any command; a lock held by another process stops only
    // a command that changes a logical device.
    if (read.isOwnLockRefusal())
        return true;
    return changes && read.getReturn() == RET_API_ERROR && read.getAPIReturn() == API_STATUS_LOCKED_BY_ANOTHER_PROCESS;
}

namespace {
// The 1-based number of the controller the last refusal was of; 0 when it
// was of none.
int refusedController = 0;
}  // namespace

Ret refusalForAnUnreachableController(StorLibPlugin* lib)
{
    // Missing arguments or no resolver mean no refusal, and GETCONFIG is always let through.
    if (lib == nullptr || fnResolver == nullptr || argc2 < 2 || argv2 == nullptr || argv2[1] == nullptr ||
        strcasecmp(argv2[1], "GETCONFIG") == 0)
        return Ret(0);
    Adapter* adapter = findAdapter(lib, fnResolver->parseAdapterNumber());
    const Ret unread = adapter != nullptr ? adapter->unreachable() : Ret(0);
    // Stored 1-based so that 0 can mean none: adapter ID 0 is named as Controller #1.
    if (unread.getReturn() != 0)
        refusedController = static_cast<int>(adapter->getAdapterID()) + 1;
    return unread;
}

Ret refusalBeforeTheCommand(StorLibPlugin* lib, const Ret& read, bool changes)
{
    // Cleared first, so a refusal by the read itself never names the controller of an earlier
    // command.
    refusedController = 0;
    if (readRefusesTheCommand(read, changes))
        return read;
    return refusalForAnUnreachableController(lib);
}

void nameTheRefusedController()
{
    if (refusedController > 0)
        myprintf(stdout, "Controller #%d could not be read.\n", refusedController);
}

OutputMark markOutput()
{
    OutputMark mark;
    mark.size = retString.size();
    mark.emptied = outputEmptied;
    return mark;
}

void takeBackOutput(const OutputMark& mark)
{
    // Rolls back only when nothing was emptied since the mark and the text has not shrunk below
    // it. Otherwise the mark measures text that is gone, and it is ignored.
    if (mark.emptied == outputEmptied && retString.size() >= mark.size)
        retString.resize(mark.size);
}

unsigned long requestsFailedSoFar(StorLibPlugin* lib)
{
    return lib != nullptr ? vynRequestsFailedOnThisThread() : 0;
}

namespace {

// A command that only reports what it read.
bool isAView(char** argv, int argc)
{
    if (argc < 2 || argv == nullptr || argv[1] == nullptr)
        return false;
    for (const char* keyword : {"GETCONFIG", "GETSTATUS", "GETVERSION", "GETXML", "GETSMARTSTATS"})
        if (strcasecmp(argv[1], keyword) == 0)
            return true;
    if (strcasecmp(argv[1], "GETLOGS") != 0)
        return false;
    for (int i = 2; i < argc; ++i)
        if (argv[i] != nullptr && strcasecmp(argv[i], "clear") == 0)
            return false;
    return true;
}

}  // namespace

int judgeUnansweredFailures(StorLibPlugin* lib, int result, unsigned long failedBefore, const OutputMark& mark)
{
    // The result is returned unchanged when no driver request failed on this thread since
    // failedBefore was taken.
    if (lib == nullptr || requestsFailedSoFar(lib) == failedBefore)
        return result;
    constexpr unsigned kDriverFailure = 479;
    // 5 answers the library's Ret, which may be a success.
    const bool succeeded = result == 0 || result == 7 || result == 21 || (result == 5 && returnCodes.getReturn() == 0);
    const bool foundNothing = result == 2 || result == 6;
    // Only results counted as succeeded or as found nothing are reworked; any other result is
    // returned as it came.
    if (!succeeded && !foundNothing)
        return result;
    Ret failure(0);
    failure.setApiError(kDriverFailure);
    returnCodes = failure;
    // Output since the mark is taken back and 5 returned. E.g. a GETCONFIG with result 0 after one
    // new failed request returns 5, with returnCodes carrying API error 479.
    if (foundNothing || isAView(argv2, argc2)) {
        takeBackOutput(mark);
        return 5;
    }
    // A command that is not a view keeps its output and returns RESULT_DONE_WITH_ERRORS.
    return RESULT_DONE_WITH_ERRORS;
}

void resetEngineState()
{
    // fnResolver, capturedOutputSink, capturedOutputError and the emptying count are left as they
    // are.
    argc2 = 0;
    argv2 = nullptr;
    prompt = 1;
    inputWarningFlag = 0;
    outputWarningFlag = 0;
    returnCodes = Ret(-1);
    refusedController = 0;
    retString.clear();
    CONFIGOUT = stdout;
    UCLI_DEVELOPER_MODE = 0;
    UCLI_DEBUG = 0;
    cliEchoStr[0] = '\0';
    logEntryAction[0] = '\0';
}
