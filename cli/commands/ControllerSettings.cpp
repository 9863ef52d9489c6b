// RESETSTATISTICSCOUNTERS, SETPERFORM, DATASCRUB and SETVMCREDENTIAL.
#include "cli/commands/DataScrub.h"
#include "cli/commands/ResetStatisticsCounters.h"
#include "cli/commands/SetPerform.h"
#include "cli/commands/SetVMCredential.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "cli/ArgParse.h"
#include "cli/Confirm.h"
#include "cli/Engine.h"
#include "cli/ResultTable.h"
#include "cli/commands/ActionHelpers.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Addr.h"

#include <strings.h>

namespace {

// Message printed when a feature query returns zero. SETPERFORM also prints it when the controller
// reports no supported performance modes, though it returns 17 in that case instead of 2.
const char* const NOT_SUPPORTED = "The requested feature is not supported on this controller.\n";

// API status of setDataScrubActive that still lets the period be set.
constexpr unsigned SCRUB_ALREADY_ACTIVE = 505;
// These are inclusive bounds for the DATASCRUB period, so 10 and 365 pass while 9 and 366 get a
// message on stderr. displayHelp repeats the same two numbers as literal text, so changing them
// here means changing that text too.
constexpr int MIN_SCRUB_DAYS = 10;
constexpr int MAX_SCRUB_DAYS = 365;


// Links the number typed on the SETPERFORM line (word) to the value sent to the library (mode) and
// a display name. For example, typing 3 selects mode 11, shown as "Big Block Bypass".
struct PerformanceMode {
    int word;
    int mode;
    const char* name;
};

// SetPerform::loadArguments searches this table by word and SetPerform::execute searches it by
// mode. Words are distinct and modes are distinct, so each search matches at most one entry.
const PerformanceMode performanceModes[] = {
    {1, 0, "Default/Dynamic"},
    {2, 3, "OLTP/Database"},
    {3, 11, "Big Block Bypass"},
};

}  // namespace

// RESETSTATISTICSCOUNTERS -----------------------------------------------------

int ResetStatisticsCounters::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // One word after the controller number is accepted and passed over.
    if (argc < 3 || argc > 4 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    debugArgumentsValid(keyword());
    return 0;
}

// Returns 6 when no adapter matches and 2 when the counters cannot be reset. Once the library call
// is made it returns 5 whatever the library answered; that answer travels in returnCodes.
int ResetStatisticsCounters::execute(StorLibPlugin* lib)
{
    debugExecuting(keyword());
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    if (adapter->getFeature(featAdapterStatsResetCounters) == 0) {
        myprintf(stdout, "%s", NOT_SUPPORTED);
        return 2;
    }
    myprintf(stdout, "\n");
    returnCodes = lib->resetStatisticsCounters(controllerAddress(adapterNumber));
    return 5;
}

void ResetStatisticsCounters::displayHelp()
{
    myprintf(stdout, " Usage: RESETSTATISTICSCOUNTERS<Controller#> [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Resets the controller statistics counters.\n");
}

// SETPERFORM ------------------------------------------------------------------

int SetPerform::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // Accepts exactly one mode word after the controller word. A number missing from
    // performanceModes falls through to the final return 3 and leaves mode untouched.
    if (argc != 4 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    const int word = ascii2int(argv[3]);
    for (const PerformanceMode& p : performanceModes) {
        if (p.word == word) {
            mode = p.mode;
            debugArgumentsValid(keyword());
            return 0;
        }
    }
    return 3;
}

int SetPerform::execute(StorLibPlugin* lib)
{
    debugExecuting(keyword());
    // Only SETPERFORM among these commands checks the library and its system before looking for
    // the adapter, and it reports a failure there with code 1.
    if (lib == nullptr || lib->getSystem() == nullptr) {
        myprintf(stdout, "\nSystem Failure.\n");
        return 1;
    }
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    if (adapter->getFeature(featPerformanceMode) == 0) {
        myprintf(stdout, "%s", NOT_SUPPORTED);
        return 2;
    }
    if (adapter->getSupportedPerformanceModes() == 0) {
        myprintf(stdout, "%s", NOT_SUPPORTED);
        return 17;
    }
    // Asking for the mode already in force is refused with code 2 instead of being sent again.
    // mode always comes from the table, so the name search always finds an entry.
    if (static_cast<int>(adapter->getPerformanceMode()) == mode) {
        const char* name = "";
        for (const PerformanceMode& p : performanceModes)
            if (p.mode == mode)
                name = p.name;
        // adapterNumber is zero-based, so it is shown one-based, as the user typed it.
        myprintf(stdout, "Controller %d is already configured for %s.\n", adapterNumber + 1, name);
        return 2;
    }
    // The cast relies on each mode value in performanceModes being an EnumPerformanceMode value.
    returnCodes = lib->setPerformanceMode(controllerAddress(adapterNumber), static_cast<EnumPerformanceMode>(mode));
    return 5;
}

void SetPerform::displayHelp()
{
    myprintf(stdout, " Usage: SETPERFORM <Controller#> <Performance Mode> [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Changes adapter settings based on application.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    Performance Mode :\n");
    myprintf(stdout, "        1  - Default/Dynamic mode\n");
    myprintf(stdout, "        2  - OLTP/Database\n");
    myprintf(stdout, "        3  - Big Block Bypass mode\n");
}

// DATASCRUB -------------------------------------------------------------------

int DataScrub::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // Clearing period first keeps an earlier "period" run from leaking into an On/Off run on the
    // same object. execute reads period 0 as "only switch the check".
    period = 0;
    if (argc < 4 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    // On or Off must be the last word. For example, "DATASCRUB 1 on x" has argc 5 and is refused
    // after flag is set.
    if (strcasecmp(argv[3], "On") == 0 || strcasecmp(argv[3], "Off") == 0) {
        flag = strcasecmp(argv[3], "On") == 0;
        if (argc != 4)
            return 3;
    } else if (strcasecmp(argv[3], "period") == 0) {
        // The day range is checked before the word count, so "period 400 x" still prints the range
        // message before the extra word is refused.
        if (argc < 5)
            return 3;
        const int days = ascii2int(argv[4]);
        if (days == CLI_NAN)
            return 3;
        if (days < MIN_SCRUB_DAYS || days > MAX_SCRUB_DAYS) {
            myprintf(stderr, "background consistency check period must be between %d and %d days inclusive.\n",
                     MIN_SCRUB_DAYS, MAX_SCRUB_DAYS);
            return 3;
        }
        if (argc != 5)
            return 3;
        // A period request always turns the check on, so flag is forced true. execute sends true
        // on this path whatever flag holds.
        flag = true;
        period = days;
    } else {
        return 3;
    }
    debugArgumentsValid(keyword());
    return 0;
}

int DataScrub::execute(StorLibPlugin* lib)
{
    debugExecuting(keyword());
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    // This reads the adapter's state before any request is made. answerBySetting compares against
    // it to tell whether a failed request still switched the check.
    const bool wasActive = adapter->IsDataScrubbingActive();
    const Addr addr = controllerAddress(adapterNumber);
    // The plain On/Off path asks no question. Only the period path confirms, because it switches
    // the check on without being asked to.
    if (period == 0) {
        returnCodes = lib->setDataScrubActive(addr, flag);
        return returnCodes.getReturn() != 0 ? answerBySetting(lib, wasActive, flag, "a later step failed") : 5;
    }
    myprintf(stdout, "Setting the period will automatically turn on background consistency check.\n");
    if (confirmBeforeActing("\nAre you sure you want to continue?\n") == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;
    returnCodes = lib->setDataScrubActive(addr, true);
    // Any failure other than the tolerated API status stops here, before the rate request, and the
    // outcome is judged by what the controller now shows.
    if (returnCodes.getReturn() != 0 && returnCodes.getAPIReturn() != SCRUB_ALREADY_ACTIVE)
        return answerBySetting(lib, wasActive, true, "a later step failed");
    // The 10 to 365 range checked in loadArguments keeps this conversion positive.
    returnCodes = lib->setDataScrubRate(addr, static_cast<unsigned long>(period));
    if (returnCodes.getReturn() != 0)
        return answerBySetting(lib, wasActive, true, "its period could not be set");
    return 5;
}

// Keeps the failure (returns 5 with returnCodes as set) unless the check started in the other
// state and a fresh read shows it in the asked state. For example, check off, "period 30", rate
// request fails, re-read shows on: prints "turned on, but its period could not be set" and returns
// RESULT_DONE_WITH_ERRORS.
int DataScrub::answerBySetting(StorLibPlugin* lib, bool wasActive, bool asked, const char* undone)
{
    // The request that failed may have been answered after the controller
    // switched the check, or a later request of the switch may have failed:
    // what stands tells. "Command failed." beside a switched check would
    // tell a script that retries that nothing changed.
    if (wasActive == asked)
        return 5;
    // If the re-read gives no adapter, the failure is kept, because a change cannot be shown.
    Adapter* adapter = readAgainAfterFailure(lib, adapterNumber);
    if (adapter == nullptr || adapter->IsDataScrubbingActive() != asked)
        return 5;
    myprintf(stdout, "Background consistency check was turned %s, but %s:\n", asked ? "on" : "off", undone);
    return RESULT_DONE_WITH_ERRORS;
}

void DataScrub::displayHelp()
{
    myprintf(stdout, " Usage: DATASCRUB <Controller#> <on|off|period <DAYS>> [noprompt] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Toggles the controller background consistency check mode.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    period <DAYS> : Minimum of 10 days (quick), maximum of 365 days (slow).\n");
}

// SETVMCREDENTIAL -------------------------------------------------------------

void SetVMCredential::displayHelp()
{
    // Only the usage line of SETVMCREDENTIAL is defined alongside these commands.
    myprintf(stdout, " Usage: SETVMCREDENTIAL <ESXIP> <ESXCIMOMPORT> <ESXUSERID> <ESXPASSWORD> [noprompt]\n");
}
