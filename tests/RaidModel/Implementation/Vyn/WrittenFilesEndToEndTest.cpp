// The built command-line program writes every file of a command and its
// standard output to their end, or says it could not: on a root whose files
// cannot grow past a bound, as on a full file system, a command whose file
// could not be written whole fails naming it and leaves no part of it where
// a whole one stood; what a killed writer left beside a file goes with the
// next writer of that file; an output that cannot be written ends the
// command with its reason.
#include "support/HostRootTest.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using vyntest::lastLine;

using vyntest::ProgramRun;

// A root with more than the default's logical drives, so that the
// configuration's XML is many times the simulator's state; `archive` is the
// monitor log's archive text.
std::string description(const std::string& archive)
{
    std::string text = "base = default\n[adapter0]\nbus1 = sas 16\n";
    for (int i = 0; i < 16; ++i)
        text += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
    for (int i = 0; i < 8; ++i)
        text += "ld" + std::to_string(1 + i) + " = raid1 1:" + std::to_string(2 * i) + ",1:" +
                std::to_string(2 * i + 1) + " size=1G name=Mirror" + std::to_string(i) + "\n";
    text += "[adapter0.log]\narchive = " + archive + "\n";
    return text;
}

// The names in `directory` that begin with a dot: a writer's own names.
std::set<std::string> hiddenNames(const std::string& directory)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            names.insert(name);
    }
    return names;
}

// The id of a process that has ended.
pid_t goneProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return pid;
}

class WrittenFilesEndToEndTest : public vyntest::HostRootTest {
protected:
    void describe(const std::string& archive)
    {
        simulator_ = root() + "/d.conf";
        vyntest::writeFile(simulator_, description(archive));
    }
    ProgramRun run(const std::vector<std::string>& args)
    {
        return vyntest::runVynconf(VYNCONF_PATH, root(), simulator_, args);
    }
    // A run on a file system that takes files of 64 KiB at most: the
    // commands here only read the controller, so the simulator's state (the
    // archive text makes it larger) is not written again.
    ProgramRun runOnAFullFileSystem(const std::vector<std::string>& args)
    {
        const vyntest::ScopedFileSizeLimit limit(bound());
        const ProgramRun r = run(args);
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r;
    }
    static unsigned long bound() { return 64 * 1024; }
    // "Cannot write "<path>": File too large." and the command's failure.
    static void expectFailureNaming(const ProgramRun& r, const std::string& path)
    {
        EXPECT_EQ(r.exitCode, 1) << r.output << r.error;
        EXPECT_NE(r.output.find("Cannot write \"" + path + "\": " + std::strerror(EFBIG) + ".\n"), std::string::npos)
            << r.output;
        EXPECT_EQ(lastLine(r.output), "Command failed.") << r.output;
        EXPECT_EQ(r.output.find("Command completed successfully."), std::string::npos) << r.output;
    }

    std::string simulator_;
};

// GETLOGS MONITOR whose archive file cannot be written whole fails naming
// it, and leaves neither a part of it nor the earlier request's under its
// name (the element would pass it for this request's).
TEST_F(WrittenFilesEndToEndTest, AMonitorLogOnAFullFileSystemFailsNamingItsFile)
{
    const std::string archive(256 * 1024, 'm');
    describe(archive);
    const std::string file = hostFile("/var/log/VelmornArch.log");
    const ProgramRun whole = run({"GETLOGS", "1", "MONITOR"});
    ASSERT_EQ(whole.exitCode, 0) << whole.output << whole.error;
    ASSERT_EQ(vyntest::readFile(file), archive);
    ASSERT_GT(archive.size(), bound());

    const ProgramRun full = runOnAFullFileSystem({"GETLOGS", "1", "MONITOR"});
    expectFailureNaming(full, file);
    EXPECT_EQ(full.output.find("<ControllerLog"), std::string::npos) << full.output;
    EXPECT_FALSE(vyntest::fileExists(file));
    EXPECT_EQ(hiddenNames(hostFile("/var/log")), std::set<std::string>{});
}

// A support archive that fails on a full file system leaves the library's
// record of the configuration (var/log/vynconfig.xml) as the last whole one
// stood, never cut, and no part of the file it names: whether the
// configuration's XML is what cannot be written, or the monitor log's
// archive file before it (the archive then holds no monitor log at all).
TEST_F(WrittenFilesEndToEndTest, AFailedArchiveLeavesTheConfigurationRecordAsItWas)
{
    const struct {
        const char* what;
        std::string archive;
        std::string named;  // the file the failure names, under var/log
    } cases[] = {
        {"the XML", "monitored", "Support/vynconfig.xml"},
        {"the monitor log's file", std::string(256 * 1024, 'm'), "VelmornArch.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(hostFile("/var/log/Support"));
        describe(c.archive);
        const ProgramRun whole = run({"SAVESUPPORTARCHIVE"});
        ASSERT_EQ(whole.exitCode, 0) << whole.output << whole.error;
        const std::string record = vyntest::readFile(hostFile("/var/log/vynconfig.xml"));
        ASSERT_NE(record.find("</System>"), std::string::npos) << record.substr(0, 200);
        ASSERT_GT(record.size(), bound());
        std::filesystem::remove_all(hostFile("/var/log/Support"));

        const ProgramRun full = runOnAFullFileSystem({"SAVESUPPORTARCHIVE"});
        expectFailureNaming(full, hostFile("/var/log/" + c.named));
        EXPECT_FALSE(vyntest::fileExists(hostFile("/var/log/" + c.named)));
        EXPECT_TRUE(vyntest::readFile(hostFile("/var/log/vynconfig.xml")) == record);
        EXPECT_FALSE(vyntest::fileExists(hostFile("/var/log/Support/ Controller 1 Monitor_log.txt")) &&
                     vyntest::readFile(hostFile("/var/log/Support/ Controller 1 Monitor_log.txt")) != c.archive);
        EXPECT_EQ(hiddenNames(hostFile("/var/log")), std::set<std::string>{});
        EXPECT_EQ(hiddenNames(hostFile("/var/log/Support")), std::set<std::string>{});
    }
}

// What writers killed on their way left beside the files a support archive
// writes goes with the next archive: only regular files of this user, with
// one link, under a name a writer of that very file takes, whose writer is
// gone. A living writer's, a link and (where the test may give a file away)
// another user's stay.
TEST_F(WrittenFilesEndToEndTest, WhatAKilledWriterLeftGoesWithTheNextWriterOfTheFile)
{
    describe("monitored");
    const std::string logs = hostFile("/var/log");
    const std::string support = logs + "/Support";
    ASSERT_EQ(run({"SAVESUPPORTARCHIVE"}).exitCode, 0);
    const std::string dead = std::to_string(goneProcess());
    const std::string living = std::to_string(::getpid());
    const std::string elsewhere = root() + "/elsewhere";
    vyntest::writeFile(elsewhere, "named by a link");
    const bool giveAway = ::geteuid() == 0;

    enum Kind { Own, Link, OtherUsers };
    const struct {
        std::string path;
        Kind kind;
        bool goes;
    } cases[] = {
        {support + "/. Controller 1 Config.txt." + dead + ".7.tmp", Own, true},
        {support + "/.vynconfig.xml." + dead + ".12.tmp", Own, true},
        {logs + "/.vynconfig.xml." + dead + ".1.tmp", Own, true},
        {logs + "/.VelmornArch.log." + dead + ".1.tmp", Own, true},
        {support + "/.vynconfig.xml." + living + ".1.tmp", Own, false},
        {support + "/.UcliErr.log." + dead + ".1.tmp", Own, false},  // no such file is written
        {support + "/.vynconfig.xml." + dead + ".2.tmp", Link, false},
        {support + "/.vynconfig.xml." + dead + ".3.tmp", OtherUsers, false},
    };
    for (const auto& c : cases) {
        if (c.kind == Link) {
            ASSERT_EQ(::symlink(elsewhere.c_str(), c.path.c_str()), 0);
        } else if (c.kind == Own || giveAway) {
            vyntest::writeFile(c.path, "left");
            if (c.kind == OtherUsers) {
                ASSERT_EQ(::chown(c.path.c_str(), 65534, 65534), 0);
            }
        }
    }

    const ProgramRun next = run({"SAVESUPPORTARCHIVE"});
    ASSERT_EQ(next.exitCode, 0) << next.output << next.error;
    for (const auto& c : cases) {
        if (c.kind == OtherUsers && !giveAway)
            continue;
        struct stat st;
        EXPECT_EQ(::lstat(c.path.c_str(), &st) != 0, c.goes) << c.path;
    }
    EXPECT_EQ(vyntest::readFile(elsewhere), "named by a link");
}

// An output that cannot take what the command prints (a full device) ends
// the command non-zero with the reason on standard error: a command that did
// what it was asked with its own code for that, one that failed with its own
// failure's code.
TEST_F(WrittenFilesEndToEndTest, AnOutputThatCannotBeWrittenEndsTheCommandWithItsReason)
{
    struct stat st;
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/full";
    describe("monitored");
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"GETCONFIG", "1", "AL"}, 74},
        {{"GETVERSION"}, 74},
        {{"GETCONFIG", "1", "AL", "echo"}, 74},
        {{"GETCONFIG", "7", "AL"}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const ProgramRun r = vyntest::runVynconfWritingTo(VYNCONF_PATH, root(), simulator_, c.args, "/dev/full");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.error;
        EXPECT_EQ(r.error, std::string("Cannot write the standard output: ") + std::strerror(ENOSPC) + "\n");
    }
    // The same lines into a file that takes them end as they do.
    const ProgramRun taken = run({"GETCONFIG", "1", "AL"});
    EXPECT_EQ(taken.exitCode, 0);
    EXPECT_EQ(taken.error, "");
}

}  // namespace
