#ifndef VYN_CLI_VYNCONF_H
#define VYN_CLI_VYNCONF_H

#include <cstdio>
#include <string>
#include <vector>

#include "cli/LibraryFactory.h"

class FunctionResolver;
class StorLibPlugin;

// The exit code of a command that did what it was asked while its output
// could not be written (EX_IOERR of sysexits.h; no result of a command
// gives it): the user saw none of it, and a script must not take the
// command's success for one it was shown. A command that failed keeps its
// own code.
constexpr int EXIT_OUTPUT_NOT_WRITTEN = 74;

// The vynconf program: `words` are the command line with the program name
// first; everything the program shows goes to `realOut`. Returns the exit
// code; where `realOut` could not take all of it, the reason is said on
// standard error and the code is EXIT_OUTPUT_NOT_WRITTEN or the command's
// own failure.
int runVynconf(const std::vector<std::string>& words, LibraryFactory makeLibrary, FILE* realOut);

// The program's last step: the standard output flushed and its descriptor's
// close checked (a file system that reports a failed write only then), with
// the reason said on standard error where one fails; the exit code the
// program ends with.
int closeStandardOutput(int exitCode);

// The program's last steps once the library is loaded: dispatches through
// `resolver`, prints the final message and writes the event-log entry (none
// for results 7, 8 and 16, nor while the logs are off). Returns the exit code.
int runDispatchedCommand(FunctionResolver& resolver, StorLibPlugin* lib, const char* keyword);

// The same last steps for a command refused before it ran, for `refused`.
class Ret;
int refuseDispatchedCommand(const Ret& refused, const char* keyword);

#endif
