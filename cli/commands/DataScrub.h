#ifndef VYN_CLI_COMMANDS_DATASCRUB_H
#define VYN_CLI_COMMANDS_DATASCRUB_H

#include "cli/UcliFunction.h"

// DATASCRUB: background consistency checking and its period in days.
class DataScrub : public UcliCommand {
public:
    DataScrub()
        : UcliCommand("DATASCRUB",
                      "toggles the controller background consistency check mode",
                      Listed)
    {
    }

    int loadArguments(char** argv, int argc, StorLibPlugin* lib) override;
    int execute(StorLibPlugin* lib) override;
    void displayHelp() override;

private:
    // The answer to a switch to `asked` whose request failed, by the
    // setting as the controller holds it now (`undone` says what failed
    // where it stands switched): 5 for the failure, or the switch named
    // with it.
    int answerBySetting(StorLibPlugin* lib, bool wasActive, bool asked, const char* undone);

    bool flag = false;
    // 0 when no period was given.
    int period = 0;
};

#endif
