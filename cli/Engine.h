#ifndef VYN_CLI_ENGINE_H
#define VYN_CLI_ENGINE_H

#include <cstddef>
#include <cstdio>
#include <string>

class FunctionResolver;
class Ret;
class StorLibPlugin;

// The state of the command line being run; one set per process, since the
// command provider runs one request at a time.
extern int argc2;
extern char** argv2;
extern int prompt;
extern unsigned char inputWarningFlag;
extern int outputWarningFlag;
extern Ret returnCodes;
extern std::string retString;
extern FILE* CONFIGOUT;
extern FunctionResolver* fnResolver;
extern int UCLI_DEVELOPER_MODE;
extern int UCLI_DEBUG;

constexpr std::size_t CLI_ECHO_SIZE = 1024;
constexpr std::size_t LOG_ENTRY_ACTION_MAX = 103;
extern char cliEchoStr[CLI_ECHO_SIZE];
extern char logEntryAction[LOG_ENTRY_ACTION_MAX + 1];

// The program's real output, which receives the captured text before every
// terminal prompt and at exit; null where a caller collects the text itself
// (the command provider).
extern FILE* capturedOutputSink;

// Text for standard output or standard error is captured in retString; any
// other stream is written directly. Returns the number of characters.
int myprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void discardOutputData();
// Hands the captured text to capturedOutputSink, in order, and empties it.
void emitCapturedOutput();
// The errno of the first write or flush of the captured text to
// capturedOutputSink that failed since it was last set to 0; 0 while none.
extern int capturedOutputError;
bool hasAdminAuthority();

// Back to the state at load, before a new command line.
void resetEngineState();

// Whether the command line (the program's name first) changes a logical
// device it names: such a command reads the configuration only whole,
// never half-way through another process's request of several steps.
bool changesALogicalDevice(char** argv, int argc);

// Whether the read of the configuration a command runs on (`read`, its Ret)
// refuses the command: a request of several steps held the controller for
// the whole wait (548, for a command that `changes` a logical device), or
// the program's own locks could not be had (477, 478), so that the read
// waited for nothing, or the adapter's open could not mend what a request
// left half-way: what was read may be that half-way state.
bool readRefusesTheCommand(const Ret& read, bool changes);

// The answer due, before it runs, to the command of argc2/argv2 when the
// controller it names could not be reached as `lib` read the tree (its open
// failed: the driver, its lock file, a pause): that failure, since the tree
// then holds none of the controller's drives and a command would call a
// drive that exists missing or a RAID level unsupported. Success when it
// names no controller or a reached one, and for GETCONFIG, which lists such
// a controller as inaccessible.
Ret refusalForAnUnreachableController(StorLibPlugin* lib);

// What refuses the command of argc2/argv2 before it runs, given `read`, the
// Ret of the configuration read it runs on, and whether it `changes` a
// logical device: the read's own refusal (readRefusesTheCommand), else an
// unreachable controller's; success when neither.
Ret refusalBeforeTheCommand(StorLibPlugin* lib, const Ret& read, bool changes);

#endif
