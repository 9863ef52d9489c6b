#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "common/CommandScope.h"

int main(int argc, char** argv)
{
    // The process runs one command, the library's start included: its
    // waits for other processes' locks share one bound.
    int exitCode = 0;
    {
        const vyn::CommandScope command;
        StorLibInit library;
        const std::vector<std::string> words(argv, argv + argc);
        exitCode = runVynconf(words, createStorageLibrary, stdout);
    }
    return closeStandardOutput(exitCode);
}
