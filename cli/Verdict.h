#ifndef VYN_CLI_VERDICT_H
#define VYN_CLI_VERDICT_H

// The engine's verdict on a command once it ran, or was refused before it
// ran, beside the requests the driver could not carry meanwhile.

#include <cstddef>

class StorLibPlugin;

// Where the last refusalBeforeTheCommand was of a controller that could not
// be read, prints the line that names it ("Controller #N could not be
// read."), which comes before its failure; nothing otherwise.
void nameTheRefusedController();

// Where the command's output stands, so that a verdict can take back what
// the command printed since.
struct OutputMark {
    std::size_t size = 0;
    unsigned long emptied = 0;  // how often the output was written out or dropped before
};
OutputMark markOutput();
// Takes back what the command printed since `mark`, where it is still held:
// output written out meanwhile (a prompt) stays.
void takeBackOutput(const OutputMark& mark);

// How many requests the driver could not carry on this thread so far, over
// every controller, handle and the enumeration; 0 without a library.
unsigned long requestsFailedSoFar(StorLibPlugin* lib);

// The verdict on `result`, what the command of argc2/argv2 answered, when
// requests the driver could not carry (`failedBefore` the count before it
// ran) met it: a command answers success only where no failure was left
// unanswered. A view that succeeded, and any command that answered that
// something was not there or not running (2, 6), answered what a failed
// read left: what it printed since `mark` is taken back and the driver's
// failure is the answer (5). A change that succeeded stands, and ends with
// errors, naming the failure. Any other answer, or none met, stays.
int judgeUnansweredFailures(StorLibPlugin* lib, int result, unsigned long failedBefore, const OutputMark& mark);

#endif
