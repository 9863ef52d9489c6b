#ifndef VYN_CLI_COMMANDS_IDENTIFY_H
#define VYN_CLI_COMMANDS_IDENTIFY_H

#include "cli/UcliFunction.h"
#include "common/Addr.h"

#include <vector>

// IDENTIFY: blinks a controller, a hard drive or the members of a logical
// drive. A remote caller keeps them blinking between its two requests.
class Identify : public UcliCommand {
public:
    Identify()
        : UcliCommand("IDENTIFY",
                      "blinks LEDS on device(s) connected to a controller",
                      Listed)
    {
    }

    int loadArguments(char** argv, int argc, StorLibPlugin* lib) override;
    int execute(StorLibPlugin* lib) override;
    void displayHelp() override;

private:
    // The answer to stops of which one failed, by a new read: 0 where it
    // tells no device left blinking (a stop asked again), 5 where it could
    // not finish or does not tell, or each device left blinking named and
    // RESULT_DONE_WITH_ERRORS.
    int answerByBlinking(StorLibPlugin* lib, const std::vector<Addr>& targets);

    unsigned long logicalDrive = 0;
    unsigned long channel = 0;
    unsigned long deviceID = 0;
    bool logicalDriveFlag = false;
    bool deviceFlag = false;
    bool allFlag = false;
};

#endif
