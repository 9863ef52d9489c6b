#include "cli/commands/GetXML.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/System.h"
#include "cli/Engine.h"
#include "common/XMLWriter.h"
#include "cli/ReportPrinters.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Ret.h"

#include <strings.h>

namespace {

// The system as read, without the controllers that could not be read
// whole: one not read has no versions, limits or drives to report, and an
// element of zeros and blanks would tell a script it has none. A system
// left without controllers is an element without children.
class ReadControllersWriter : public XMLWriter {
public:
    using XMLWriter::XMLWriter;
    bool leavesOut(const RaidObject* node) const override
    {
        return node != nullptr && node->isInstanceOf("Adapter") &&
               static_cast<const Adapter*>(node)->unreachable().getReturn() != 0;
    }
};

}  // namespace

int GetXML::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    tabular = false;
    if (argc > 3)
        return 3;
    if (argc == 3 && strcasecmp(argv[2], "tabular") == 0)
        tabular = true;
    debugArgumentsValid("GETXML");
    return 0;
}

int GetXML::execute(StorLibPlugin* lib)
{
    debugExecuting("GETXML");
    if (lib == nullptr)
        return 1;
    // With a controller that could not be read, the controllers the read
    // before the command read whole are reported, and the command fails
    // naming each it could not.
    std::vector<Adapter*> unread = unreadControllers(lib);
    char* xml = nullptr;
    if (unread.empty()) {
        // The XML is of a read of its own, which may fail where the first
        // did not: it is then reported as above.
        returnCodes = lib->getSystemConfig(&xml);
        unread = unreadControllers(lib);
        if (unread.empty()) {
            if (returnCodes.getReturn() != 0 || xml == nullptr) {
                lib->freeBuffer(xml);
                return 5;
            }
            print(xml);
            lib->freeBuffer(xml);
            return 0;
        }
        lib->freeBuffer(xml);
    }
    char* text = nullptr;
    ReadControllersWriter writer(&text);
    writer.writeTree(lib->getSystem());
    if (text != nullptr)
        print(text);
    return failForUnreadControllers(unread);
}

void GetXML::print(const char* xml) const
{
    if (tabular)
        printXML(xml, nullptr);
    else
        myprintf(stdout, "%s\n", xml);
}

void GetXML::displayHelp()
{
    myprintf(stdout, " Usage: GETXML [tabular] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Displays current system configuration.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    tabular: Displays the configuration in tabular (vs XML) format.\n");
}
