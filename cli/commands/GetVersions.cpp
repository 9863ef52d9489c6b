/*
 * Prints firmware, BIOS, driver and boot-flash versions for the GETVERSION command, for every
 * controller or for the one named. loadArguments settles allControllers and adapterNumber, and
 * checks that a named controller exists. execute prints one block per readable controller, in the
 * order the system lists them. Controllers that could not be read then become the command's
 * failure, one at a time or as a list.
 */
#include "cli/commands/GetVersions.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Implementation/Vyn/VynAdapterLimits.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/System.h"
#include "cli/Engine.h"
#include "cli/ReportPrinters.h"
#include "cli/commands/CommandHelpers.h"

namespace {

// Lays out the label to GETVERSION_LABEL_WIDTH in the caller's buffer and returns that buffer. The
// buffer is shared by every line, so each label must be printed before the next call overwrites
// it.
const char* label(const char* text, char (&layout)[GETVERSION_LABEL_WIDTH])
{
    return getFormattedString(0, text, GETVERSION_LABEL_WIDTH, layout);
}

void printAdapterVersions(Adapter* adapter)
{
    char layout[GETVERSION_LABEL_WIDTH];
    // Controllers are numbered from 1 for the user: adapter ID 0 prints as "Controller #1".
    myprintf(stdout, "Controller #%d\n", static_cast<int>(adapter->getAdapterID()) + 1);
    myprintf(stdout, "==============\n");
    myprintf(stdout, "%s: %s (%d)\n", label("Firmware", layout), adapter->getFirmwareVersion(),
             static_cast<int>(adapter->getFwBuildNum()));
    // The staged-firmware line appears only for an adapter that vynAdapterLimits gives limits for
    // and whose staged build number is nonzero. Other adapters get no such line at all.
    const VynAdapterLimits* family = vynAdapterLimits(adapter);
    const unsigned long staged = family != nullptr ? family->getStagedBuildNum() : 0;
    if (staged != 0)
        myprintf(stdout, "%s: %s (%d)\n", label("Staged Firmware", layout), adapter->getStagedVersion(),
                 static_cast<int>(staged));
    myprintf(stdout, "%s: %s (%d)\n", label("BIOS", layout), adapter->getBiosVersion(),
             static_cast<int>(adapter->getBiosBuildNum()));
    myprintf(stdout, "%s: %s (%d)\n", label("Driver", layout), adapter->getDeviceDriverVersion(),
             static_cast<int>(adapter->getDriverBuildNum()));
    myprintf(stdout, "%s: %s (%u)\n", label("Boot Flash", layout), adapter->getFirmwareBootVersion(),
             static_cast<unsigned>(adapter->getFwBootBuildNum()));
    myprintf(stdout, "\n");
}

}  // namespace

int GetVersions::loadArguments(char** argv, int argc, StorLibPlugin* lib)
{
    // These are reset on each load. A run without a controller word therefore reports every
    // controller, even after an earlier run on the same object named one.
    allControllers = true;
    adapterNumber = -1;
    if (argc > 3)
        return 3;
    if (argc == 3) {
        if (!readControllerWord(argv[2], adapterNumber))
            return 3;
        // A named controller that does not exist fails with 6 here, before execute runs.
        if (findAdapter(lib, adapterNumber) == nullptr)
            return 6;
        allControllers = false;
    }
    debugArgumentsValid("GETVERSION");
    return 0;
}

int GetVersions::execute(StorLibPlugin* lib)
{
    debugExecuting("GETVERSION");
    if (lib == nullptr)
        return 1;
    // A controller that could not be read has no versions to tell: those of
    // the others are reported, and the command fails naming each.
    for (Adapter* adapter : collect<Adapter>(lib->getSystem(), "Adapter", false)) {
        // An adapter whose unreachable() answers nonzero is left out of the listing; it is
        // reported as a failure below instead.
        if ((allControllers || static_cast<int>(adapter->getAdapterID()) == adapterNumber) &&
            adapter->unreachable().getReturn() == 0)
            printAdapterVersions(adapter);
    }
    if (allControllers) {
        // In the all-controllers case, any unreadable controller turns a run that printed the
        // others into a failure that names them all.
        const std::vector<Adapter*> unread = unreadControllers(lib);
        return unread.empty() ? 0 : failForUnreadControllers(unread);
    }
    // A named controller is looked up again. An unreachable one fails through
    // failForUnreadController, while one findAdapter no longer finds gives 0.
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter != nullptr && adapter->unreachable().getReturn() != 0)
        return failForUnreadController(adapter, true);
    return 0;
}

void GetVersions::displayHelp()
{
    myprintf(stdout, " Usage: GETVERSION [Controller#] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Prints version information for all controllers.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    [Controller#] optional parameter to print version information about\n");
    myprintf(stdout, "    only the specified controller.\n");
}
