#ifndef VYN_CLI_COMMANDS_GETLOGS_H
#define VYN_CLI_COMMANDS_GETLOGS_H

#include "cli/UcliFunction.h"

#include <string>

class Ret;

// GETLOGS: a controller log or its statistics, or clearing a log.
class GetLogs : public UcliCommand {
public:
    // The log types of the library's controller-log request.
    enum LogType {
        DeviceLog = 0,
        DeadDriveLog = 5,
        EventLog = 6,
        UartLog = 7,
        MonitorLog = 8,
        StatisticsLog = 9,
        CacheLogOne = 13,
        CacheLogAll = 14
    };

    GetLogs() : UcliCommand("GETLOGS", "gets controller log information", Listed) {}

    int loadArguments(char** argv, int argc, StorLibPlugin* lib) override;
    int execute(StorLibPlugin* lib) override;
    void displayHelp() override;

    // Of a monitor log request that failed because the library could not
    // write its archive file whole: `Cannot write "<path>": <reason>`; ""
    // for any other answer.
    static std::string unwrittenMonitorFile(const Ret& ret);

private:
    int logType = DeviceLog;
    int logicalDrive = 0;
    bool clear = false;
    bool ppi = false;
    bool tabular = false;
};

#endif
