#ifndef VYN_CLI_COMMANDS_COMMANDHELPERS_H
#define VYN_CLI_COMMANDS_COMMANDHELPERS_H

#include <vector>

#include "RaidModel/Interface/FilterCollection.h"

class Adapter;
class HardDrive;
class LogicalDrive;
class RaidObject;
class Ret;
class StorLibPlugin;

// Lookups and small outputs that every command shares.

// The controller at the 0-based position of the command line; null when the
// library, its tree or the controller is missing.
Adapter* findAdapter(StorLibPlugin* lib, int adapterNumber);
// The controllers of the system, in the order of their numbers, that the
// read did not read whole (Adapter::unreachable); empty when every one was.
// A command that reports on one would report what its read could not get.
std::vector<Adapter*> unreadControllers(StorLibPlugin* lib);
// The first of them; null when every one was read whole.
Adapter* firstUnreadController(StorLibPlugin* lib);
// Makes the failure of `adapter`'s read the command's answer, naming the
// controller ("Controller #N could not be read.") when `named`, as every
// command does: the caller returns 5.
int failForUnreadController(Adapter* adapter, bool named);
// The same for a command over all controllers: names each of `unread`, and
// answers the failure of the first.
int failForUnreadControllers(const std::vector<Adapter*>& unread);
// Names each of `unread` and makes the first one's failure the command's,
// for a command that did its work on the others.
void nameUnreadControllers(const std::vector<Adapter*>& unread);
// The controller as the configuration reads now, after a change whose
// request failed, so that the command answers by what stands: the
// request's answer may have been lost after the controller made the change,
// or a later request of the change may have failed. Null when that read
// could not finish (what the change did cannot be told then); returnCodes
// keeps the change's failure either way. The tree read before is gone.
Adapter* readAgainAfterFailure(StorLibPlugin* lib, int adapterNumber);
// The logical-drive numbers the controller's views count below: on a Vyn
// controller its top-level limit, on any other the sum of its limits 1 and
// 12.
unsigned long topLevelLogicalDriveLimit(Adapter* adapter);
// Whether the host reaches the logical drive: on a Vyn controller numbers
// from the top-level limit up are the controller's own (a running morph's
// source hangs in the tree under such a number), as GETCONFIG leaves them out,
// and a RAID volume's members, wherever they are numbered, are its parts.
bool hostReaches(Adapter* adapter, const LogicalDrive* drive);
// Logical drive by its id, below the controller, among those the host
// reaches.
LogicalDrive* findLogicalDrive(Adapter* adapter, unsigned long id);
// Hard drive by channel and device id, below the controller.
HardDrive* findHardDrive(Adapter* adapter, unsigned long channel, unsigned long device);
// Whether a logical drive of the controller other than number `except` is
// named `name`, letter case aside; kNoLogicalDrive excepts none.
constexpr unsigned long kNoLogicalDrive = ~0UL;
bool anotherLogicalDriveNamed(Adapter* adapter, unsigned long except, const char* name);
// Whether logical drive `id` of the controller is named `name`, letter case
// aside.
bool logicalDriveNamed(Adapter* adapter, unsigned long id, const char* name);
// Whether the library's answer to an operation on a logical drive says the
// controller does not have it: the object is not in the tree, or the
// controller did not find the container (another process deleted it).
bool reportsNoSuchDrive(const Ret& ret);
// Whether the library's answer to an operation on a logical drive says a
// reconfiguration of it runs: one another process started after this one
// read the configuration.
bool reportsReconfiguring(const Ret& ret);
// A deletion whose controller deleted the drive, but whose host kept its disk.
bool reportsDiskKeptByHost(const Ret& ret);
// The text with which a name another logical drive has is refused.
extern const char* const kLogicalDriveNameTaken;

// The objects of class `className` below `root`, root included, level by
// level; with `sort`, in the order users expect for that class.
template <typename T> std::vector<T*> collect(RaidObject* root, const char* className, bool sort)
{
    std::vector<T*> found;
    if (root == nullptr)
        return found;
    FilterCollection objects(root);
    objects.apply(className, sort);
    found.reserve(static_cast<std::size_t>(objects.size()));
    for (int i = 0; i < objects.size(); ++i)
        found.push_back(static_cast<T*>(objects.elementAt(i)));
    return found;
}

// The rule under the first lines of a help text.
void printHelpRule();
// "%s: EXECUTING\n" and "%s: arguments valid\n" on standard error in debug
// mode.
void debugExecuting(const char* keyword);
void debugArgumentsValid(const char* keyword);

// The 0-based controller of a 1-based command-line word; false for a word
// that is not a number.
bool readControllerWord(const char* word, int& adapterNumber);

// Whether a command-line word is `expected`, letter case aside; false for a
// missing word.
bool wordMatches(const char* word, const char* expected);
// A command-line number (drive id, channel, ...); false for a missing word or
// one that is not a number.
bool readNumberWord(const char* word, unsigned long& value);

#endif
