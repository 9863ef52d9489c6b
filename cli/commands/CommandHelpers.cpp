/*
 * Holds the lookups every command shares over the library's object tree: controllers by number,
 * controllers the read could not get, and logical and hard drives by id. Beside these it checks
 * logical-drive names, sorts the library's failure answers and parses command-line words. Several
 * helpers write the global returnCodes, after which the caller returns 5 so the final message
 * reports that answer. readAgainAfterFailure reloads the system configuration, so objects found
 * before it no longer belong to the current tree.
 */
#include "cli/commands/CommandHelpers.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/System.h"
#include "cli/ArgParse.h"
#include "cli/Engine.h"
#include "cli/RetCodes.h"
#include "common/Addr.h"
#include "common/Ret.h"

#include <strings.h>

Adapter* findAdapter(StorLibPlugin* lib, int adapterNumber)
{
    // A negative number is refused before the cast, so the word "0" (-1 after readControllerWord)
    // finds nothing.
    if (lib == nullptr || adapterNumber < 0)
        return nullptr;
    System* system = lib->getSystem();
    if (system == nullptr)
        return nullptr;
    // Only the adapter id is set, so the address names the controller itself.
    Addr addr;
    addr.setAdapterID(static_cast<std::uint32_t>(adapterNumber));
    RaidObject* found = system->getObject(addr);
    // The object at that address must really be an Adapter for the static_cast.
    return found != nullptr && found->isInstanceOf("Adapter") ? static_cast<Adapter*>(found) : nullptr;
}

std::vector<Adapter*> unreadControllers(StorLibPlugin* lib)
{
    std::vector<Adapter*> unread;
    // The sorted collection lists the controllers in the order users see them; a missing library
    // or tree gives an empty list.
    for (Adapter* adapter : collect<Adapter>(lib != nullptr ? lib->getSystem() : nullptr, "Adapter", true))
        if (adapter->unreachable().getReturn() != 0)
            unread.push_back(adapter);
    return unread;
}

Adapter* firstUnreadController(StorLibPlugin* lib)
{
    const std::vector<Adapter*> unread = unreadControllers(lib);
    return unread.empty() ? nullptr : unread.front();
}

int failForUnreadController(Adapter* adapter, bool named)
{
    // The stored id is 0-based, so 1 is added to show the number the user typed.
    if (named)
        myprintf(stdout, "Controller #%d could not be read.\n", static_cast<int>(adapter->getAdapterID()) + 1);
    // The failure becomes the answer even when nothing is printed.
    returnCodes = adapter->unreachable();
    return 5;
}

void nameUnreadControllers(const std::vector<Adapter*>& unread)
{
    for (Adapter* adapter : unread)
        myprintf(stdout, "Controller #%d could not be read.\n", static_cast<int>(adapter->getAdapterID()) + 1);
    // Every unread controller is named, but only the first one's failure becomes the answer.
    if (!unread.empty())
        returnCodes = unread.front()->unreachable();
}

int failForUnreadControllers(const std::vector<Adapter*>& unread)
{
    nameUnreadControllers(unread);
    return 5;
}

Adapter* readAgainAfterFailure(StorLibPlugin* lib, int adapterNumber)
{
    // Saved and put back so that whatever happens during the reread, returnCodes leaves as it came
    // in.
    const Ret failure = returnCodes;
    Adapter* adapter = nullptr;
    if (lib != nullptr) {
        lib->getSystemConfig();
        adapter = findAdapter(lib, adapterNumber);
    }
    returnCodes = failure;
    // A controller found but not read whole counts as not found.
    if (adapter == nullptr || adapter->unreachable().getReturn() != 0)
        return nullptr;
    return adapter;
}

unsigned long topLevelLogicalDriveLimit(Adapter* adapter)
{
    if (adapter->isInstanceOf("VynAdapter"))
        return static_cast<unsigned long>(adapter->getMaxTopLevelLogicalDrives());
    // On other controllers the two limits add up; for example, limits of 24 and 8 give 32.
    return static_cast<unsigned long>(adapter->getLimit(LIMIT_MAX_LOGICAL_DRIVES)) +
           static_cast<unsigned long>(adapter->getLimit(static_cast<Limit>(12)));
}

bool hostReaches(Adapter* adapter, const LogicalDrive* drive)
{
    // Non-Vyn controllers and null arguments count as reachable.
    if (adapter == nullptr || drive == nullptr || !adapter->isInstanceOf("VynAdapter"))
        return true;
    // A RAID volume's member hangs below its volume, a part of it wherever
    // it is numbered.
    const RaidObject* parent = drive->getParent();
    if (parent != nullptr && parent->isInstanceOf("LogicalDrive"))
        return false;
    // With a limit of 64, ids 0 to 63 are reachable and 64 and above are not.
    return drive->getLogicalDriveID() < topLevelLogicalDriveLimit(adapter);
}

LogicalDrive* findLogicalDrive(Adapter* adapter, unsigned long id)
{
    if (adapter == nullptr)
        return nullptr;
    // Unlike the name check below, only drives the host reaches are considered; among equal ids
    // the first reachable one wins.
    for (LogicalDrive* drive : adapter->getAllLogicalDrives())
        if (drive->getLogicalDriveID() == id && hostReaches(adapter, drive))
            return drive;
    return nullptr;
}

bool anotherLogicalDriveNamed(Adapter* adapter, unsigned long except, const char* name)
{
    // Every logical drive counts here, including members and drives the host does not reach, so
    // their names block a new name too. Unnamed drives are skipped.
    for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", false))
        if (drive->getLogicalDriveID() != except && drive->getName() != nullptr &&
            strcasecmp(drive->getName(), name) == 0)
            return true;
    return false;
}

bool logicalDriveNamed(Adapter* adapter, unsigned long id, const char* name)
{
    LogicalDrive* drive = findLogicalDrive(adapter, id);
    return drive != nullptr && drive->getName() != nullptr && strcasecmp(drive->getName(), name) == 0;
}

bool reportsNoSuchDrive(const Ret& ret)
{
    // The controller's status for a container it does not have.
    constexpr unsigned kContainerNotFound = 11;
    return ret.getReturn() == RET_OBJECT_NOT_FOUND ||
           (ret.getReturn() == RET_API_ERROR && ret.getAPIReturn() == kContainerNotFound);
}

bool reportsReconfiguring(const Ret& ret)
{
    constexpr unsigned kReconfigurationRuns = 329;
    return ret.getReturn() == RET_API_ERROR && ret.getAPIReturn() == kReconfigurationRuns;
}

bool reportsDiskKeptByHost(const Ret& ret)
{
    constexpr unsigned kDiskNotDeleted = 65;
    return ret.getReturn() == RET_API_ERROR && ret.getAPIReturn() == kDiskNotDeleted;
}

const char* const kLogicalDriveNameTaken = "\nThere exists another logical device with that name.\n";

HardDrive* findHardDrive(Adapter* adapter, unsigned long channel, unsigned long device)
{
    if (adapter == nullptr)
        return nullptr;
    // The first drive in the controller's list at that channel and id wins.
    for (HardDrive* drive : adapter->getAllHardDrives())
        if (drive->getChannelID() == channel && drive->getDeviceID() == device)
            return drive;
    return nullptr;
}

void printHelpRule()
{
    myprintf(stdout, " ======================================================\n");
}

void debugExecuting(const char* keyword)
{
    if (UCLI_DEBUG)
        myprintf(stderr, "%s: EXECUTING\n", keyword);
}

void debugArgumentsValid(const char* keyword)
{
    if (UCLI_DEBUG)
        myprintf(stderr, "%s: arguments valid\n", keyword);
}

bool readControllerWord(const char* word, int& adapterNumber)
{
    if (word == nullptr)
        return false;
    // CLI_NAN is the value ascii2int gives for a word that is not a number.
    const int number = ascii2int(word);
    if (number == CLI_NAN)
        return false;
    // The word "1" gives 0. The word "0" is accepted here as -1 and then refused by findAdapter.
    adapterNumber = number - 1;
    return true;
}

bool wordMatches(const char* word, const char* expected)
{
    return word != nullptr && strcasecmp(word, expected) == 0;
}

bool readNumberWord(const char* word, unsigned long& value)
{
    // A missing word is treated like one that is not a number.
    const int number = word != nullptr ? ascii2int(word) : CLI_NAN;
    if (number == CLI_NAN)
        return false;
    value = static_cast<unsigned long>(number);
    return true;
}
