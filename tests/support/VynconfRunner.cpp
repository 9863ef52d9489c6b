/*
 * Starts the built command-line program as a child under a given host root and collects what it
 * gave. startWritingTo builds the argument and environment arrays, points the child's standard
 * input at /dev/null and its output and error at files under the root's tmp directory, and spawns
 * it. finishVynconf then waits for that child and reads both files back into a ProgramRun. The run
 * helpers pair these two steps in different ways: at once, several started before any is waited
 * for, or with a kill in between.
 */
#include "support/VynconfRunner.h"

#include "support/HostRootTest.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>

extern char** environ;

namespace vyntest {

namespace {

// This process's environment with the two variables replaced.
std::vector<std::string> childEnvironment(const std::string& root, const std::string& simulator)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Both prefixes are 14 characters, so the comparison length fits both; a parent's own
        // values are dropped even when no replacement is added.
        if (std::strncmp(*e, "VYN_HOST_ROOT=", 14) == 0 || std::strncmp(*e, "VYN_SIMULATOR=", 14) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.push_back("VYN_HOST_ROOT=" + root);
    // An empty simulator leaves the child with no VYN_SIMULATOR at all, not an inherited one.
    if (!simulator.empty())
        env.push_back("VYN_SIMULATOR=" + simulator);
    return env;
}

}  // namespace

namespace {

StartedRun startWritingTo(const std::string& program, const std::string& root, const std::string& simulator,
                          const std::vector<std::string>& args, const std::string& streams,
                          const std::string& outputPath)
{
    StartedRun started;
    // With no output path given, the output goes to root/tmp/<streams>.stdout, e.g.
    // root/tmp/vynconf.0.stdout for the first of runVynconfTogether's runs.
    started.outPath = outputPath.empty() ? root + "/tmp/" + streams + ".stdout" : outputPath;
    started.errPath = root + "/tmp/" + streams + ".stderr";
    // These pointers point into `program`, `args` and `env`, which must stay alive until
    // posix_spawn has returned.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(root, simulator);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input on /dev/null, so a prompt that reads input gets end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A pid of 0 marks a run that never started; finishVynconf returns its default ProgramRun,
    // with exit code -1, for it.
    started.pid = spawned == 0 ? pid : 0;
    return started;
}

}  // namespace

StartedRun startVynconf(const std::string& program, const std::string& root, const std::string& simulator,
                        const std::vector<std::string>& args, const std::string& streams)
{
    return startWritingTo(program, root, simulator, args, streams, "");
}

ProgramRun runVynconfWritingTo(const std::string& program, const std::string& root, const std::string& simulator,
                               const std::vector<std::string>& args, const std::string& outputPath)
{
    StartedRun started = startWritingTo(program, root, simulator, args, "vynconf.writing", outputPath);
    // Only the standard error is read back: the output is the caller's, and
    // a device may never end.
    started.outPath = root + "/tmp/vynconf.writing.none";
    writeFile(started.outPath, "");
    return finishVynconf(started);
}

ProgramRun finishVynconf(const StartedRun& started)
{
    ProgramRun run;
    if (started.pid == 0)
        return run;
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped before its
    // files are read.
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, such as runVynconfKilledAfter's SIGKILL, gives -2.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    run.output = readFile(started.outPath);
    run.error = readFile(started.errPath);
    return run;
}

ProgramRun runVynconf(const std::string& program, const std::string& root, const std::string& simulator,
                      const std::vector<std::string>& args)
{
    return finishVynconf(startVynconf(program, root, simulator, args, "vynconf"));
}

std::vector<ProgramRun> runVynconfTogether(const std::string& program, const std::string& root,
                                           const std::string& simulator,
                                           const std::vector<std::vector<std::string>>& argsOfEach)
{
    std::vector<StartedRun> started;
    // Every child is started before any is waited for, and each gets its own streams name, so
    // their output files never collide.
    for (size_t i = 0; i < argsOfEach.size(); ++i)
        started.push_back(startVynconf(program, root, simulator, argsOfEach[i], "vynconf." + std::to_string(i)));
    std::vector<ProgramRun> runs;
    for (const StartedRun& s : started)
        runs.push_back(finishVynconf(s));
    return runs;
}

ProgramRun runVynconfKilledAfter(const std::string& program, const std::string& root, const std::string& simulator,
                                 const std::vector<std::string>& args, unsigned ms)
{
    const StartedRun started = startVynconf(program, root, simulator, args, "vynconf.killed");
    if (started.pid != 0) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        ::kill(started.pid, SIGKILL);
    }
    return finishVynconf(started);
}

std::string readAll(FILE* out)
{
    // Flushing first makes the reading see everything written so far; rewinding makes it start at
    // the beginning of the file.
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        text.append(chunk, n);
    return text;
}

std::string lastLine(const std::string& text)
{
    std::string trimmed = text;
    // Trailing line ends are dropped first: "a\nb\n\n" gives "b", and text with no line end is
    // returned whole.
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    const size_t cut = trimmed.rfind('\n');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

std::string maskDates(const std::string& text)
{
    static const std::regex dates(R"(\d{4}-\d{2}-\d{2}|\d{1,2}/\d{1,2}/\d{4}|\d{1,2}:\d{2}:\d{2})");
    // Each match becomes a single "#": "2026-12-11 01:02:03" gives "# #".
    return std::regex_replace(text, dates, "#");
}

std::string xmlAttribute(const std::string& element, const std::string& name)
{
    // The leading space keeps `id` from matching inside `xid="`; for `<a id="7">` the value runs
    // from after `id="` to the next quote, "7".
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size();
    return element.substr(from, element.find('"', from) - from);
}

}  // namespace vyntest
