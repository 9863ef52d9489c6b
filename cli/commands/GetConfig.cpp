/*
 * Parses GETCONFIG and prints chosen sections of one controller's configuration to CONFIGOUT.
 * loadArguments sets mode, and logicalDriveNumber where a single drive is asked for; execute then
 * prints the controller, logical device and physical device sections that mode selects, in that
 * order. When the controller could not be read, output ends after the controller section with the
 * read's failure.
 */
#include "cli/commands/GetConfig.h"

#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/Channel.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "cli/ArgParse.h"
#include "cli/Engine.h"
#include "cli/ReportPrinters.h"
#include "cli/commands/CommandHelpers.h"

#include <strings.h>

#include <string>

namespace {

void printSection(const char* title)
{
    // The 70-dash rule is built once, on the first call, and then reused.
    static const std::string rule(70, '-');
    myprintf(CONFIGOUT, "%s\n", rule.c_str());
    myprintf(CONFIGOUT, "%s\n", title);
    myprintf(CONFIGOUT, "%s\n", rule.c_str());
}

// Keywords match without regard to case, so "ld" and "LD" are the same.
bool is(const char* word, const char* keyword)
{
    return strcasecmp(word, keyword) == 0;
}

}  // namespace

int GetConfig::loadAdapterNumberArgs(char** argv, int argc)
{
    // Only the controller word is checked; any words after it are not examined.
    if (argc < 3 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    return 0;
}

int GetConfig::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // Defaults are reset first, so a bare "GETCONFIG 1" prints everything.
    mode = All;
    logicalDriveNumber = 0;
    if (argc < 3 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    // words is how many words the chosen form uses; any beyond it are rejected below. Example:
    // "GETCONFIG 1 LD 2" sets it to 5 with argc 5 and is accepted, while "GETCONFIG 1 AD x" sets 4
    // against argc 5 and returns 3.
    int words = 3;
    if (argc > 3) {
        const char* option = argv[3];
        words = 4;
        if (is(option, "AD")) {
            mode = AdapterOnly;
        } else if (is(option, "LD")) {
            mode = LogicalDrives;
            // A word after LD narrows the output to one drive, and it must be a number.
            if (argc > 4) {
                const int number = ascii2int(argv[4]);
                if (number == CLI_NAN)
                    return 3;
                mode = OneLogicalDrive;
                logicalDriveNumber = static_cast<unsigned>(number);
                words = 5;
            }
        } else if (is(option, "PD")) {
            mode = PhysicalDevices;
        } else if (is(option, "AL")) {
            mode = All;
        } else {
            return 3;
        }
    }
    if (argc > words)
        return 3;
    debugArgumentsValid("GETCONFIG");
    return 0;
}

int GetConfig::execute(StorLibPlugin* lib)
{
    debugExecuting("GETCONFIG");
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;

    if (mode == All || mode == AdapterOnly) {
        printSection("Controller information");
        printAdapter(adapter);
        myprintf(CONFIGOUT, "\n");
    }
    // The read holds nothing of a controller it could not read: its
    // sections would call it a controller without drives. Its status says
    // it is inaccessible, and the read's failure, naming it, is the answer.
    if (adapter->unreachable().getReturn() != 0)
        return failForUnreadController(adapter, true);

    if (mode == All || mode == OneLogicalDrive || mode == LogicalDrives) {
        printSection("Logical device information");
        const std::vector<LogicalDrive*> drives = collect<LogicalDrive>(adapter, "LogicalDrive", true);
        bool matched = false;
        for (LogicalDrive* drive : drives) {
            if (mode == OneLogicalDrive && drive->getLogicalDriveID() != logicalDriveNumber)
                continue;
            // matched turns true only for a drive with this number that the host reaches; the
            // drive is printed either way.
            matched = matched || hostReaches(adapter, drive);
            printLogicalDrive(drive);
        }
        if (mode == OneLogicalDrive && !matched)
            myprintf(CONFIGOUT, "Logical device number %u does not exist\n", logicalDriveNumber);
        // The empty-list line is printed whatever the mode, even after "does not exist".
        if (drives.empty())
            myprintf(CONFIGOUT, "   No logical devices configured\n");
        myprintf(CONFIGOUT, "\n");
    }

    if (mode == All || mode == PhysicalDevices) {
        printSection("Physical Device information");
        const std::vector<Channel*> channels = collect<Channel>(adapter, "Channel", true);
        // The type of the first channel alone decides whether the SAS layout or the per-channel
        // listing is used.
        if (!channels.empty() && channels.front()->getChannelType() == CHANNEL_TYPE_SAS) {
            printSASPhysicalDevices(adapter);
        } else {
            for (Channel* channel : channels)
                printChannel(adapter, channel);
        }
        myprintf(CONFIGOUT, "\n");
    }
    return 0;
}

void GetConfig::displayHelp()
{
    myprintf(stdout, " Usage: GETCONFIG <Controller#> [AD | LD [LD#] | PD | [AL]] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Prints controller configuration information.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    Option  AD  : Adapter information only\n");
    myprintf(stdout, "            LD  : Logical device information only\n");
    myprintf(stdout, "            LD# : Optionally display information about the specified logical device\n");
    myprintf(stdout, "            PD  : Physical device information only\n");
    myprintf(stdout, "            AL  : All information (optional)\n");
}
