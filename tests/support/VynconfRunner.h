#ifndef VYN_TESTS_SUPPORT_VYNCONFRUNNER_H
#define VYN_TESTS_SUPPORT_VYNCONFRUNNER_H

#include <cstdio>
#include <string>
#include <vector>

namespace vyntest {

// What one run of the command-line program gave.
struct ProgramRun {
    std::string output;  // standard output
    std::string error;   // standard error
    int exitCode = -1;   // -1 when it could not start, -2 when a signal ended it
};

// Runs `program` (the built vynconf) with `args` under the host root `root`
// (VYN_HOST_ROOT) and the simulator description `simulator` (VYN_SIMULATOR:
// "default", a file, or empty for none), the rest of this process's
// environment unchanged, and waits for it.
ProgramRun runVynconf(const std::string& program, const std::string& root, const std::string& simulator,
                      const std::vector<std::string>& args);

// A run of `program` as runVynconf makes it, with its standard output
// opened on `outputPath` (a device such as /dev/full, or a file); the
// output is not read back.
ProgramRun runVynconfWritingTo(const std::string& program, const std::string& root, const std::string& simulator,
                               const std::vector<std::string>& args, const std::string& outputPath);

// Runs of `program` started one right after the other, so that they work
// at the same time, one for each argument list; waits for all of them and
// gives their outcomes in the order of the lists.
std::vector<ProgramRun> runVynconfTogether(const std::string& program, const std::string& root,
                                           const std::string& simulator,
                                           const std::vector<std::vector<std::string>>& argsOfEach);

// A run of `program` started as runVynconf starts it and left to run; its
// process id, 0 when it could not start.
struct StartedRun {
    int pid = 0;
    std::string outPath;
    std::string errPath;
};
StartedRun startVynconf(const std::string& program, const std::string& root, const std::string& simulator,
                        const std::vector<std::string>& args, const std::string& streams);
// Waits for a run of startVynconf; what it gave.
ProgramRun finishVynconf(const StartedRun& started);

// A run of `program` as runVynconf starts it, ended by SIGKILL once `ms`
// milliseconds have passed, or earlier by itself.
ProgramRun runVynconfKilledAfter(const std::string& program, const std::string& root, const std::string& simulator,
                                 const std::vector<std::string>& args, unsigned ms);

// Everything a run of the program in this process wrote to `out`, a
// temporary file.
std::string readAll(FILE* out);

// The last line of a program's output, its line ends after it left out:
// where a command says how it ended.
std::string lastLine(const std::string& text);

// `text` with every date and time of day (2026-12-11, 12/11/2026, 01:02:03)
// replaced by "#", so that whole outputs compare.
std::string maskDates(const std::string& text);

// The value of the first attribute `name` in `element` (a piece of the text
// GETXML printed), or "" when it has none.
std::string xmlAttribute(const std::string& element, const std::string& name);

}  // namespace vyntest

#endif
