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

// The system as read, without the controllers whose open failed: one that
// was not read has no versions, limits or drives to report, and an element
// of zeros and blanks would tell a script it has none.
class ReadControllersWriter : public XMLWriter {
public:
    using XMLWriter::XMLWriter;
    using XMLWriter::writeTree;
    void writeTree(const RaidObject* root) override
    {
        if (root != nullptr && root->isInstanceOf("Adapter") &&
            static_cast<const Adapter*>(root)->unreachable().getReturn() != 0)
            return;
        XMLWriter::writeTree(root);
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
    // With a controller whose open failed, a read again fails as the first
    // did: the controllers the read before the command reached are
    // reported, and the command fails naming the one it could not.
    if (Adapter* unread = firstUnreadController(lib)) {
        char* text = nullptr;
        ReadControllersWriter writer(&text);
        writer.writeTree(lib->getSystem());
        if (text != nullptr)
            print(text);
        return failForUnreadController(unread, true);
    }
    char* xml = nullptr;
    returnCodes = lib->getSystemConfig(&xml);
    if (returnCodes.getReturn() != 0 || xml == nullptr) {
        lib->freeBuffer(xml);
        return 5;
    }
    print(xml);
    lib->freeBuffer(xml);
    return 0;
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
