#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"

int main(int argc, char** argv)
{
    int exitCode = 0;
    {
        StorLibInit library;
        const std::vector<std::string> words(argv, argv + argc);
        exitCode = runVynconf(words, createStorageLibrary, stdout);
    }
    return closeStandardOutput(exitCode);
}
