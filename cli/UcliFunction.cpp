/*
 * Gives every command its default answers: arguments and adapter loading report invalid (3) or not
 * legal (4), no name matches, and the command is listed, not hidden. UcliCommand adds a keyword
 * matched without regard to case, a menu line, a hidden flag, and reading of the controller word
 * from argv[2]. adapterNumber stays -1 until a loader sets it.
 */
#include "cli/UcliFunction.h"

#include "cli/Engine.h"
#include "cli/commands/CommandHelpers.h"

#include <strings.h>

UcliFunction::UcliFunction() : adapterNumber(-1) {}

UcliFunction::~UcliFunction() = default;

int UcliFunction::loadArguments(char**, int, StorLibPlugin*)
{
    return 3;
}

int UcliFunction::loadAdapterNumberArgs(char**, int)
{
    return 4;
}

int UcliFunction::getAdapterNumber()
{
    return adapterNumber;
}

int UcliFunction::execute(StorLibPlugin*)
{
    return 4;
}

bool UcliFunction::hasName(const char*)
{
    return false;
}

void UcliFunction::menuEntry() {}

void UcliFunction::displayHelp() {}

int UcliFunction::isHidden()
{
    return 0;
}

UcliCommand::UcliCommand(const char* keyword, const char* description, Visibility visibility,
                         const char* fullMenuLine)
    : keyword_(keyword),
      description_(description),
      fullMenuLine_(fullMenuLine),
      hidden_(visibility == Hidden ? 1 : 0)
{
}

// Returns 3 when the keyword has no word after it or argv[2] does not read as a controller.
int UcliCommand::loadAdapterNumberArgs(char** argv, int argc)
{
    if (argc < 3 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    return 0;
}

bool UcliCommand::hasName(const char* word)
{
    return word != nullptr && strcasecmp(word, keyword_) == 0;
}

void UcliCommand::menuEntry()
{
    // The usual layout pads the keyword to 24 columns before the bar and the description.
    if (fullMenuLine_ != nullptr)
        myprintf(stdout, "%s", fullMenuLine_);
    else
        myprintf(stdout, " %-24s| %s\n", keyword_, description_);
}

int UcliCommand::isHidden()
{
    return hidden_;
}
