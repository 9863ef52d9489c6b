// A drive's size in every view the command-line program shows it, whole for
// every size a description may give a drive: GETCONFIG's count of MB and
// GETXML's counts of blocks.
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

class DriveSizesEndToEndTest : public vyntest::HostRootTest {
protected:
    vyntest::ProgramRun run(const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, root(), hostFile("/etc/drives.conf"), args);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r;
    }
};

// The "Size" line of the section GETCONFIG gives the drive at 0:target.
std::string sizeLineOf(const std::string& text, unsigned target)
{
    const std::string address = "Reported Channel,Device(T:L)       : 0," + std::to_string(target) + "(";
    const size_t at = text.find(address);
    if (at == std::string::npos)
        return "(no drive at 0:" + std::to_string(target) + ")";
    const std::regex size("Size +: ([^\\n]*)");
    std::smatch m;
    const std::string rest = text.substr(at, text.find("Device #", at) - at);
    return std::regex_search(rest, m, size) ? m[1].str() : "(no size)";
}

// The opening tag of the hard drive GETXML gives at 0:target.
std::string xmlDriveAt(const std::string& xml, unsigned target)
{
    const std::regex drive("<HardDrive [^>]*channelID=\"0\" deviceID=\"" + std::to_string(target) + "\"[^>]*>");
    std::smatch m;
    return std::regex_search(xml, m, drive) ? m.str() : std::string();
}

TEST_F(DriveSizesEndToEndTest, EveryViewShowsADrivesSizeWhole)
{
    struct Case {
        unsigned target;
        const char* size;
        unsigned long long megabytes;
    };
    const Case cases[] = {
        {9, "146G", 149504ull},
        // 2^32 MB: a 32-bit count shows 0.
        {10, "4096T", 4294967296ull},
        {11, "8192T", 8589934592ull},
        // The largest a description gives a drive: 2^64 bytes less 1 TiB.
        {12, "16777215T", 17592184995840ull},
    };
    std::string description = "base = default\n[adapter0]\n";
    for (const Case& c : cases)
        description += "drive" + std::to_string(c.target) + " = 0:" + std::to_string(c.target) + " sas " + c.size + "\n";
    vyntest::writeFile(hostFile("/etc/drives.conf"), description);

    const std::string config = run({"GETCONFIG", "1", "PD"}).output;
    const std::string xml = run({"GETXML"}).output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(sizeLineOf(config, c.target), std::to_string(c.megabytes) + " MB");
        const std::string drive = xmlDriveAt(xml, c.target);
        ASSERT_NE(drive, "");
        const std::string blocks = std::to_string(c.megabytes * 2048);
        EXPECT_EQ(vyntest::xmlAttribute(drive, "size"), blocks) << drive;
        EXPECT_EQ(vyntest::xmlAttribute(drive, "fsaNumBlocks"), blocks) << drive;
    }
}

}  // namespace
