/*
 * Loads the plug-ins that the install directory's list file switches ON, keeps them in the linked
 * list at gAenConfig.PlugInList, hands each event to them and finally unloads them. A node stays
 * in the list only if its library loads, all three entry points resolve and its init succeeds.
 * Every call into a plug-in goes through a wrapper that swallows what it throws.
 */
#include "listener/PlugInManager.h"

#include "listener/AenConfig.h"
#include "listener/AenDaemon.h"
#include "listener/osal/FnLogger.h"

#include <dlfcn.h>
#include <errno.h>

#include <new>

#include <cstdio>
#include <cstring>
#include <string>

const char* const AEN_PLUGIN_LIST_FILE = "PlugInConfig.txt";

namespace {

// Install directory, plug-in name and the loader's ".so" share this many
// characters.
constexpr std::size_t kPlugInPathMax = 511;
// With the 511 limit, a joined path of 508 characters passes (508 + 3 = 511) and one of 509 is
// refused.
constexpr std::size_t kLoaderSuffixLength = 3;

// Walking links rather than nodes lets an empty list get its head set by the same code, and new
// plug-ins go last, in load order.
void appendNode(PlugInNode* node)
{
    PlugInNode** link = &gAenConfig.PlugInList;
    while (*link != nullptr)
        link = &(*link)->Next;
    *link = node;
}

// Through the link pointer the head is removed like any other node; a node not in the list leaves
// it unchanged.
void unlinkNode(PlugInNode* node)
{
    for (PlugInNode** link = &gAenConfig.PlugInList; *link != nullptr; link = &(*link)->Next) {
        if (*link == node) {
            *link = node->Next;
            return;
        }
    }
}

// A plug-in is foreign code: nothing it throws may reach the daemon's threads.
int callInit(PlugInInitFunc init)
{
    try {
        return init();
    } catch (...) {
        // A throw counts as 1, the one value AenLoadPlugIn takes for a failed init; any other
        // return keeps the plug-in.
        return 1;
    }
}

void callNotify(PlugInNotifyFunc notify, const _vynEvent& event)
{
    try {
        notify(event);
    } catch (...) {
    }
}

void callTerminate(PlugInTerminateFunc terminate)
{
    try {
        terminate();
    } catch (...) {
    }
}

}  // namespace

int AenLoadPlugIn(char* name)
{
    FnLogger logger("AenLoadPlugIn", AEN_LOG_FILE);
    char dir[AEN_PATH_SIZE];
    if (vynInstallPath(dir, sizeof dir) != 0) {
        logger.log("Plugin Path Name string size exceeded!");
        return 1;
    }
    const std::string path = std::string(dir) + (name != nullptr ? name : "");
    if (path.size() + kLoaderSuffixLength > kPlugInPathMax) {
        logger.log("Plugin Path exceeds expected length");
        return 1;
    }
    uint32_t error = 0;
    // Cleared first, so that the message read below is this load's own.
    ::dlerror();
    TovLibraryHandle handle = TovLoadLibrary(path.c_str(), &error);
    if (handle == nullptr || error != 0) {
        // errno says nothing about a failed load; the loader's message does.
        const int lastErrno = errno;
        const char* reason = ::dlerror();
        logger.log("Plugin %s Load Fails with errno=%d (%s)", name, lastErrno,
                   reason != nullptr ? reason : "no message from the loader");
        return 1;
    }
    logger.log("%s Loading successful", name);

    // Without memory for the node the library is unloaded again, so no handle is left open.
    PlugInNode* node = new (std::nothrow) PlugInNode;
    if (node == nullptr) {
        TovUnloadLibrary(&handle);
        return 1;
    }
    node->Handle = handle;
    appendNode(node);

    // Each flag starts as missing and counts as found only if the lookup clears it.
    uint32_t initMissing = 1;
    uint32_t notifyMissing = 1;
    uint32_t terminateMissing = 1;
    node->InitFunc = reinterpret_cast<PlugInInitFunc>(TovGetFuncAddress(handle, "PlugInInit", &initMissing));
    node->NotifyFunc = reinterpret_cast<PlugInNotifyFunc>(TovGetFuncAddress(handle, "PlugInNotify", &notifyMissing));
    node->TerminateFunc =
        reinterpret_cast<PlugInTerminateFunc>(TovGetFuncAddress(handle, "PlugInTerminate", &terminateMissing));

    if (initMissing == 0 && notifyMissing == 0 && terminateMissing == 0) {
        if (callInit(node->InitFunc) != 1)
            return 0;
        logger.log("PlugIn Inititialization Failed");
    } else {
        logger.log("Atleast one of the loadable function for plugin %s fails", name);
    }
    // Every failure after the node was linked ends here: library unloaded, node unlinked, then
    // freed.
    TovUnloadLibrary(&node->Handle);
    unlinkNode(node);
    delete node;
    return 1;
}

int AenDaemonLoadPlugIn()
{
    FnLogger logger("AenDaemonLoadPlugIn", AEN_LOG_FILE);
    char dir[AEN_PATH_SIZE];
    if (vynInstallPath(dir, sizeof dir) != 0) {
        logger.log("Logger Plugin Path Name string size exceeding");
        return 1;
    }
    const std::string path = std::string(dir) + AEN_PLUGIN_LIST_FILE;
    if (path.size() >= AEN_PATH_SIZE) {
        logger.log("Logger Plugin Path Name string size exceeding");
        return 1;
    }
    logger.log("Reading configuration file %s", path.c_str());
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        logger.log("Failed to read config file %s", path.c_str());
        return 1;
    }

    // A STATE line applies to the name of the PLUGIN line before it; a STATE with no such name is
    // ignored.
    std::string pending;
    bool havePending = false;
    char line[AEN_LINE_SIZE];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char* attribute = nullptr;
        char* value = nullptr;
        if (!splitAenSetting(line, attribute, value))
            continue;
        logger.log("Attribute=%s Value=%s", attribute, value);

        if (std::strcmp(attribute, "PLUGIN") == 0) {
            pending = value;
            havePending = true;
        } else if (std::strcmp(attribute, "STATE") == 0 && havePending) {
            if (std::strcmp(value, "ON") == 0) {
                // &pending[0] gives the writable char* that AenLoadPlugIn takes; a failed load is
                // logged and reading goes on.
                if (AenLoadPlugIn(&pending[0]) != 0)
                    logger.log("ERROR : %s failed to initialize.", pending.c_str());
            } else if (std::strcmp(value, "OFF") == 0) {
                logger.log("%s will not be loaded", pending.c_str());
                havePending = false;
            } else {
                logger.log("Wrong value for STATE attribute in file %s", path.c_str());
                // A STATE other than ON or OFF drops the pending name, so a later STATE cannot
                // load it.
                havePending = false;
            }
        }
    }
    logger.log("There could be EOF or error in reading file");
    std::fclose(file);
    if (gAenConfig.PlugInList == nullptr) {
        logger.log("No Plugin found, exiting the daemon..");
        return 1;
    }
    return 0;
}

void AenDaemonNotifyPlugIn(_vynEvent event)
{
    FnLogger logger("AenDaemonNotifyPlugIn", AEN_LOG_FILE);
    logger.log("AenDaemonNotifyPlugIn Enter");
    // Plug-ins get the event in load order; one that throws does not keep the rest from it.
    for (PlugInNode* node = gAenConfig.PlugInList; node != nullptr; node = node->Next) {
        logger.log("Calling NotifyFunc");
        callNotify(node->NotifyFunc, event);
    }
}

void AenDaemonUnloadPlugIn()
{
    PlugInNode* node = gAenConfig.PlugInList;
    // The list head is cleared before any terminate runs, so the nodes are freed from a detached
    // chain.
    gAenConfig.PlugInList = nullptr;
    while (node != nullptr) {
        PlugInNode* next = node->Next;
        if (node->TerminateFunc != nullptr)
            callTerminate(node->TerminateFunc);
        TovUnloadLibrary(&node->Handle);
        delete node;
        node = next;
    }
}
