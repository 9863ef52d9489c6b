// Files a process killed while it placed a file or a node left under its
// hidden names: a later start removes those whose writer is gone and leaves
// a living process's own.
#include "platform/hostsim/support/SimulatorTest.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class LeftoverFilesTest : public vyntest::SimulatorTest {};

// The id of a process that has ended and been waited for.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(LeftoverFilesTest, AStartRemovesWhatAKilledWriterLeft)
{
    const std::string gone = std::to_string(goneProcess());
    struct Case {
        std::string path;
        bool removed;
    };
    const Case cases[] = {
        {"/dev/.hostsim." + gone + ".0.tmp", true},
        {"/proc/.hostsim." + gone + ".3.tmp", true},
        {"/proc/scsi/.hostsim." + gone + ".1.tmp", true},
        {"/sys/class/scsi_host/host1/.hostsim." + gone + ".2.tmp", true},
        // beside a generic node's text whose writer died before it was in place
        {"/sys/class/scsi_device/1:1:2:0/device/generic/.hostsim." + gone + ".5.tmp", true},
        // pid 1 lives as long as the machine runs
        {"/dev/.hostsim.1.0.tmp", false},
        // names the simulator does not give
        {"/dev/.hostsim." + gone + ".tmp", false},
        {"/dev/hostsim." + gone + ".0.tmp", false},
        {"/dev/.hostsim." + gone + ".0.tmp.keep", false},
    };
    for (const Case& t : cases) {
        std::filesystem::create_directories(std::filesystem::path(hostFile(t.path)).parent_path());
        vyntest::writeFile(hostFile(t.path), "");
    }
    startSimulator("base = default\n");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.path);
        EXPECT_EQ(vyntest::fileExists(hostFile(t.path)), !t.removed);
    }
}

}  // namespace
