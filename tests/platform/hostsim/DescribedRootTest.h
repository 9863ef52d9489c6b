#ifndef VYN_TESTS_PLATFORM_HOSTSIM_DESCRIBEDROOTTEST_H
#define VYN_TESTS_PLATFORM_HOSTSIM_DESCRIBEDROOTTEST_H

#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/Provision.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vyntest {

constexpr char kDone[] = "Command completed successfully.";

// How often `what` stands in `text`.
inline size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The text GETCONFIG shows for logical drive `number`, up to the next one or
// the end of the list; "" when it shows none.
inline std::string logicalDriveText(const std::string& config, unsigned number)
{
    const std::string head = "Logical device number " + std::to_string(number) + "\n";
    const size_t at = config.find(head);
    if (at == std::string::npos)
        return std::string();
    const size_t next = config.find("Logical device number ", at + head.size());
    return config.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// The end-to-end cases that run the built vynconf, each process anew, on
// a host root and a description of their own: what one process saved, the
// next one reads.
class DescribedRootTest : public HostRootTest {
protected:
    // A fresh host root under `name`, described by `text`.
    void describe(const std::string& name, const std::string& text)
    {
        useRoot(name);
        simulator_ = where_ + "/d.conf";
        writeFile(simulator_, text);
    }
    // A fresh host root under `name`, with the description already chosen.
    void useRoot(const std::string& name)
    {
        where_ = root() + "/" + name;
        makeHostRoot(where_);
    }
    // A run of vynconf on the root; the simulator itself never complains.
    ProgramRun run(const std::vector<std::string>& args)
    {
        const ProgramRun r = runVynconf(VYNCONF_PATH, where_, simulator_, args);
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r;
    }
    void succeed(const std::vector<std::string>& args)
    {
        const ProgramRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << joined(args) << "\n" << r.output << r.error;
        EXPECT_NE(r.output.find(kDone), std::string::npos) << joined(args) << "\n" << r.output << r.error;
    }
    // Runs `words` in this process on the root VYN_HOST_ROOT names, with
    // the hooks `hook` sets on the simulator's transport, so that another
    // process can act at a chosen request; what it printed, and its exit
    // code.
    ProgramRun runHere(const std::vector<std::string>& words,
                       const std::function<void(vyn::hostsim::SimHostIo&)>& hook)
    {
        std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
        EXPECT_TRUE(sim->ok()) << sim->message();
        sim->install();
        hook(sim->io());
        std::vector<std::string> argv = {"vynconf"};
        argv.insert(argv.end(), words.begin(), words.end());
        FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        ProgramRun r;
        r.exitCode = runVynconf(argv, createStorageLibrary, out);
        r.output = readAll(out);
        std::fclose(out);
        sim->io().setFibHook(nullptr);
        sim->io().setFibAnsweredHook(nullptr);
        return r;
    }
    // What a child the test forked runs its requests with: the library, and
    // the simulator of the root installed on VYN_HOST_ROOT set to the root.
    struct ChildOnRoot {
        StorLibInit library;
        std::unique_ptr<vyn::hostsim::Simulator> sim;
    };
    // In a forked child only: it ends with 1 when the description does not
    // read.
    std::unique_ptr<ChildOnRoot> enterRootInChild() const
    {
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        auto child = std::make_unique<ChildOnRoot>();
        child->sim = vyn::hostsim::Simulator::fromFile(simulator_);
        if (!child->sim->ok())
            ::_exit(1);
        child->sim->install();
        return child;
    }
    // In a forked child only, once it entered the root: runs `words` as
    // vynconf would, prints into the file `printed`, and ends with vynconf's
    // exit code (1 when the file cannot be made).
    [[noreturn]] static void runVynconfAndExit(const std::vector<std::string>& words, const std::string& printed)
    {
        std::vector<std::string> argv = {"vynconf"};
        argv.insert(argv.end(), words.begin(), words.end());
        FILE* out = std::fopen(printed.c_str(), "w");
        if (out == nullptr)
            ::_exit(1);
        const int code = runVynconf(argv, createStorageLibrary, out);
        std::fclose(out);
        ::_exit(code);
    }
    // Runs `inChild` in a process of its own, which it ends (as
    // runVynconfAndExit does, printing into the file it is given): the
    // child's exit code (-1 when a signal ended it) and what it printed.
    ProgramRun runInChild(const std::function<void(const std::string& printed)>& inChild)
    {
        const std::string printed = where_ + "/child.out";
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            inChild(printed);
            ::_exit(1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        ProgramRun r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = fileExists(printed) ? readFile(printed) : std::string();
        return r;
    }
    // Runs `words` as vynconf in a process of its own on the root, once
    // `prepare` (when given) set up its simulator; prepare may end the child
    // unrun with an exit code of its own.
    ProgramRun runVynconfInChild(const std::vector<std::string>& words,
                                 const std::function<void(ChildOnRoot&)>& prepare)
    {
        return runInChild([&](const std::string& printed) {
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            if (prepare)
                prepare(*onRoot);
            runVynconfAndExit(words, printed);
        });
    }
    // In a forked child only, once it entered the root: each write of the
    // controller's state file from now on adds a line to the file `writes`
    // (stateWritesCountedIn counts them).
    static void countStateWritesInto(const std::string& writes)
    {
        vyn::hostsim::setReplacedHook([writes](const std::string& path) {
            if (path.size() >= 14 && path.compare(path.size() - 14, 14, "adapter0.state") == 0)
                if (FILE* f = std::fopen(writes.c_str(), "a")) {
                    std::fputs("w\n", f);
                    std::fclose(f);
                }
        });
    }
    static unsigned stateWritesCountedIn(const std::string& writes)
    {
        return static_cast<unsigned>(occurrences(fileExists(writes) ? readFile(writes) : std::string(), "w\n"));
    }
    // A run of vynconf on the root with the simulator tracing its requests
    // (VYN_SIMULATOR_TRACE); the trace in `trace`.
    ProgramRun runTraced(const std::vector<std::string>& args, std::string* trace)
    {
        const std::string path = where_ + "/trace";
        ::setenv("VYN_SIMULATOR_TRACE", path.c_str(), 1);
        const ProgramRun r = run(args);
        ::unsetenv("VYN_SIMULATOR_TRACE");
        *trace = readFile(path);
        return r;
    }
    std::string statePath() const { return where_ + "/var/lib/hostsim/adapter0.state"; }
    std::string stateFile() const { return readFile(statePath()); }

    std::string where_;
    std::string simulator_;

private:
    static std::string joined(const std::vector<std::string>& args)
    {
        std::string text;
        for (const std::string& word : args)
            text += (text.empty() ? "" : " ") + word;
        return text;
    }
};

}  // namespace vyntest

#endif
