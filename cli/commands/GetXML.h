#ifndef VYN_CLI_COMMANDS_GETXML_H
#define VYN_CLI_COMMANDS_GETXML_H

#include "cli/UcliFunction.h"

// GETXML: the whole object tree as XML, built anew.
class GetXML : public UcliCommand {
public:
    GetXML() : UcliCommand("GETXML", "returns XML'ized controller info", Hidden) {}

    // Every controller's, none named.
    int loadAdapterNumberArgs(char**, int) override { return 3; }
    int loadArguments(char** argv, int argc, StorLibPlugin* lib) override;
    int execute(StorLibPlugin* lib) override;
    void displayHelp() override;

private:
    void print(const char* xml) const;

    bool tabular = false;
};

#endif
