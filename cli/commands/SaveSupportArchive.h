#ifndef VYN_CLI_COMMANDS_SAVESUPPORTARCHIVE_H
#define VYN_CLI_COMMANDS_SAVESUPPORTARCHIVE_H

#include <string>

#include "cli/UcliFunction.h"

class Ret;

// SAVESUPPORTARCHIVE: every controller's logs, statistics, SMART data and
// configuration report, the system's XML and the logs found on the machine,
// gathered in one support directory beside the command logs.
class SaveSupportArchive : public UcliCommand {
public:
    // Room for one controller log or the system's XML.
    static constexpr unsigned long CONTENT_SIZE = 0x300000;
    static constexpr unsigned long NAME_SIZE = 528;

    SaveSupportArchive()
        : UcliCommand("SAVESUPPORTARCHIVE",
                      "saves the support archive ",
                      Listed)
    {
    }

    // Every controller's, none named.
    int loadAdapterNumberArgs(char**, int) override { return 3; }
    int loadArguments(char** argv, int argc, StorLibPlugin* lib) override;
    int execute(StorLibPlugin* lib) override;
    void displayHelp() override;

    // Each writes its files whole or not at all; false, with writeFailure
    // naming the file and the reason, at the first that could not be; or
    // false with readFailure set and returnCodes holding the driver's
    // failure, where a read of what a file holds could not be carried.
    // The files of the controller at `index`.
    bool getSupportLogs(StorLibPlugin* lib, unsigned index);
    // The command, agent and debug logs found on the machine.
    bool getAdditionalSupportLogs();
    // One file of the support directory, written as its kind asks.
    bool saveSupportLogs(const char* kind, const char* fileName, const char* content);

private:
    // The log directory, with its trailing slash.
    static std::string logDirectory();
    static std::string supportDirectory();
    bool makeSupportDirectory();
    bool saveFile(const std::string& path, const std::string& text);
    bool failWriting(const std::string& path, int error);

    // A read of the controller the driver could not carry: the archive
    // would lack that file, and an archive that lacks a file of the
    // controller would pass for the whole one.
    bool failReading(const Ret& read);

    std::string writeFailure;
    bool readFailure = false;
};

#endif
