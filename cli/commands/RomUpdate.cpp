/*
 * Implements the ROMUPDATE command, which flashes a firmware image file onto one controller or
 * onto each controller the storage library lists. loadArguments resets and fills the command's
 * fields from the words typed, and must run before execute, which reads them. execute selects the
 * controllers, locates the image through findUfiFile and asks for confirmation. It then flashes
 * the controllers one by one, printing each outcome and writing an event-log entry through
 * setEventLogEntry. The per-controller results are folded into a single return code at the end.
 */
#include "cli/commands/RomUpdate.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "cli/ArgParse.h"
#include "cli/CommandLog.h"
#include "cli/Confirm.h"
#include "cli/Engine.h"
#include "cli/ErrorMessages.h"
#include "cli/ResultTable.h"
#include "cli/commands/CommandHelpers.h"
#include "cli/commands/MaintenanceSupport.h"
#include "common/Addr.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kKeyword = "ROMUPDATE";
// Appended to a base name that lacks it, so "AC2200" is looked up as "AC220001.ufi".
constexpr const char* kImageSuffix = "01.ufi";
// The extension keeps its case in the case variants of a name.
constexpr std::size_t kExtensionLength = 4;

// Opening for reading is the only existence test; the file is closed again at once.
bool canOpen(const char* path)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

// The name with its last path component, up to the extension, in one case.
std::string caseVariant(const std::string& name, bool upper)
{
    std::string variant = name;
    // A name no longer than the extension has no part to change and is returned as given.
    if (variant.size() <= kExtensionLength)
        return variant;
    // Walks backwards from the character just before the extension and stops at the first slash or
    // backslash, so directories keep their case: "dir/ac220001.ufi" becomes "dir/AC220001.ufi".
    for (std::size_t i = variant.size() - kExtensionLength; i-- > 0;) {
        if (variant[i] == '/' || variant[i] == '\\')
            break;
        const unsigned char c = static_cast<unsigned char>(variant[i]);
        variant[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
    return variant;
}

}  // namespace

// Returns 0 when the words are valid and 3 on any syntax error, such as too few words, a bad
// controller word, a missing or non-numeric build number, or an unknown trailing word.
int RomUpdate::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // Every field is reset first, so a second parse never inherits options from an earlier one.
    skip = allControllers = force = newVersionGiven = false;
    newBuild = 0;
    baseName[0] = '\0';
    // Kept as typed so error messages echo the user's own spelling of the command.
    keywordTyped = argc > 1 ? argv[1] : kKeyword;
    if (argc < 4)
        return 3;
    if (strcasecmp(argv[2], "All") == 0)
        allControllers = true;
    else if (!readControllerWord(argv[2], adapterNumber))
        return 3;
    // The base name is truncated to fit the fixed buffer rather than rejected.
    std::snprintf(baseName, sizeof baseName, "%s", argv[3]);

    int word = 4;
    while (word < argc) {
        // Unlike the other options, this one is matched with its exact case.
        if (std::strcmp(argv[word], "/SKip") == 0) {
            skip = true;
        } else if (strcasecmp(argv[word], "newversion") == 0) {
            if (word + 1 >= argc)
                return 3;
            // The word after "newversion" is consumed as its build number, which is why word
            // advances twice on this branch.
            const int build = ascii2int(argv[word + 1]);
            if (build == CLI_NAN)
                return 3;
            newBuild = build;
            newVersionGiven = true;
            ++word;
        } else if (strcasecmp(argv[word], "force") == 0) {
            force = true;
        } else {
            break;
        }
        ++word;
    }
    // An unrecognised word stops the loop early, and anything left unparsed makes the whole
    // command invalid.
    if (word < argc)
        return 3;
    if (UCLI_DEBUG)
        myprintf(stderr, "%s: file: %s\n", kKeyword, baseName);
    debugArgumentsValid(kKeyword);
    return 0;
}

// imageName is set even when no file is found, so the caller can print the name that was looked
// for.
bool RomUpdate::findUfiFile()
{
    std::string search = baseName;
    // The suffix is added only if it occurs nowhere in the base name, so a fully qualified name is
    // used as typed.
    if (search.find(kImageSuffix) == std::string::npos)
        search += kImageSuffix;
    std::snprintf(imageName, sizeof imageName, "%s", search.c_str());
    if (canOpen(imageName))
        return true;
    // Tries the name as given, then in upper case, then in lower case, and keeps the first that
    // opens.
    for (bool upper : {true, false}) {
        const std::string variant = caseVariant(imageName, upper);
        if (canOpen(variant.c_str())) {
            std::snprintf(imageName, sizeof imageName, "%s", variant.c_str());
            return true;
        }
    }
    return false;
}

// Prints "Failed", then the error text for the failure under the typed keyword, then a blank line.
void RomUpdate::printFailed(const Ret& failure)
{
    char message[400];
    myprintf(stdout, "Failed");
    myprintf(stdout, "\n");
    myprintf(stdout, "%s", getErrorMessage(failure, message, keywordTyped));
    myprintf(stdout, "\n");
    myprintf(stdout, "\n");
}

// Builds the action text for the event log from the controller's current BIOS version and the
// expected new build.
void RomUpdate::setEventLogEntry(Adapter* adapter)
{
    // Each version part is held to 32 characters.
    const auto clip = [](const std::string& text) { return text.substr(0, 32); };
    std::string entry = "Update: BIOS";
    const unsigned long oldBuild = adapter->getBiosBuildNum();
    const std::string oldText = adapter->getBiosVersion();
    // A nonzero build gives "Old version: <text> (<build>)", clipped to 32 characters; with no
    // build, an empty text gives "Unknown", and any other text is added without the "Old version"
    // label.
    if (oldBuild != 0)
        entry += ", Old version: " + clip(oldText + " (" + std::to_string(static_cast<int>(oldBuild)) + ")");
    else if (oldText.empty())
        entry += ", Old version: Unknown";
    else
        entry += ", " + clip(oldText);
    // A build given on the command line wins; otherwise the controller's boot build is reported,
    // and zero is shown as "Unknown".
    const unsigned long newNumber =
        newVersionGiven ? static_cast<unsigned long>(newBuild) : adapter->getFwBootBuildNum();
    entry += ", New version: " + (newNumber != 0 ? clip(std::to_string(static_cast<int>(newNumber))) : "Unknown");
    std::snprintf(logEntryAction, sizeof logEntryAction, "%s", entry.c_str());
}

// Returns 6 for a missing single controller, 2 when nothing is selected or the image is missing,
// and otherwise a code derived from the flash results.
int RomUpdate::execute(StorLibPlugin* lib)
{
    debugExecuting(kKeyword);
    std::vector<int> selected;
    if (allControllers) {
        // With no library the count is 0, so the selection stays empty and the command returns 2.
        const unsigned long count = lib != nullptr ? lib->getNumAdapters() : 0;
        for (unsigned long i = 0; i < count; ++i)
            if (findAdapter(lib, static_cast<int>(i)) != nullptr)
                selected.push_back(static_cast<int>(i));
    } else {
        if (findAdapter(lib, adapterNumber) == nullptr)
            return 6;
        selected.push_back(adapterNumber);
    }
    if (selected.empty()) {
        myprintf(stdout, "No controllers have been selected for update.\n");
        return 2;
    }
    if (!findUfiFile()) {
        myprintf(stdout, "%s does not exist.\n", imageName);
        return 2;
    }
    myprintf(stdout, "\n");
    // A pending confirmation ends the command before any controller is touched.
    if (confirmBeforeActing("\nAre you sure you want to continue?\n") == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;

    int successes = 0;
    int failures = 0;
    Ret lastFailure;
    // Each controller read whole is flashed, in order; one that could not be
    // read is not flashed (its answer would be a busy controller's, never
    // why): it fails with its read's failure, and the command ends with it.
    std::vector<Adapter*> unread;
    for (int index : selected) {
        Adapter* adapter = findAdapter(lib, index);
        if (adapter == nullptr)
            continue;
        // The reachability check is made only in "all" mode; a single named controller goes
        // straight to the flash call.
        if (allControllers && adapter->unreachable().getReturn() != 0) {
            unread.push_back(adapter);
            returnCodes = adapter->unreachable();
            myprintf(stdout, "Updating %s %d firmware...", "controller", index + 1);
            printFailed(returnCodes);
            setEventLogEntry(adapter);
            if (!disableUcliLog)
                writeEventLogEntry(5);
            continue;
        }
        // With newversion and no force, a controller whose current BIOS build is higher is
        // skipped. It is counted neither as a success nor as a failure, and no log entry is
        // written for it.
        if (newVersionGiven && !force && static_cast<unsigned long>(newBuild) < adapter->getBiosBuildNum()) {
            myprintf(stdout, "Cannot flash controller %d with downlevel firmware.  Use 'force' to override.\n",
                     index + 1);
            continue;
        }
        myprintf(stdout, "Updating %s %d firmware...", "controller", index + 1);
        // The loop index doubles as the controller address, and the skip flag from "/SKip" is
        // passed through.
        returnCodes = lib->upgradeControllerFirmware(Addr(static_cast<std::uint32_t>(index)), imageName, skip);
        if (returnCodes.getReturn() == 0) {
            ++successes;
            myprintf(stdout, "Succeeded");
            myprintf(stdout, "\n");
            myprintf(stdout, "A new software image has been applied to %s %d.\n", "controller", index + 1);
            myprintf(stdout, "You must restart the system for firmware updates to take effect.\n");
        } else {
            ++failures;
            lastFailure = returnCodes;
            printFailed(returnCodes);
        }
        setEventLogEntry(adapter);
        if (!disableUcliLog)
            writeEventLogEntry(5);
    }
    // A controller flashed is named as flashed, and one that was not is
    // named with its failure: where both stand, the command completed with
    // errors, never successfully and never as though nothing was flashed.
    if (successes > 0 && (failures > 0 || !unread.empty())) {
        returnCodes = lastFailure;
        nameUnreadControllers(unread);
        return RESULT_DONE_WITH_ERRORS;
    }
    if (!unread.empty())
        return failForUnreadControllers(unread);
    if (successes > 0)
        return 7;
    // With no success, the result of the last flash call decides: -1 gives 2, API codes 587 and
    // 590 give 16, and any other failure gives 8.
    if (returnCodes.getReturn() == -1)
        return 2;
    const unsigned int api = returnCodes.getAPIReturn();
    if (api == 587 || api == 590)
        return 16;
    return 8;
}

// Prints the usage text only and parses nothing.
void RomUpdate::displayHelp()
{
    myprintf(stdout, " Usage: ROMUPDATE <Controller#|all> <BaseName> [newversion <build#> [force]] [noprompt]"
                     " [nologs]\n");
    myprintf(stdout, " Updates controller firmware.\n");
    myprintf(stdout, "    Controller#   : Controller number to update\n");
    myprintf(stdout, "    all           : Will apply the update to all controllers for which it is valid\n");
    myprintf(stdout, "    BaseName      : If you have a set of controller ROM images\n"
                     "                  this is the name of the ROM image basename\n"
                     "                  or the fully qualified name\n");
    myprintf(stdout, "    newversion    : The build number of the new firmware\n");
    myprintf(stdout, "    build#        : mandatory if newversion parameter used\n");
    myprintf(stdout, "    force         : optional parameter forces a downlevel firmware update\n"
                     "                  only relevant if newversion parameter used\n");
    myprintf(stdout, "    noprompt      : No prompt for confirmation\n");
    myprintf(stdout, "    Example: ROMUPDATE 1 AC2200\n");
    myprintf(stdout, "    Example: ROMUPDATE all AC2200 newversion 15321\n");
}
