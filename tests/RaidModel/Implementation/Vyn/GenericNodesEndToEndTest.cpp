// A device's pass-through node stays its own while stand-ins come and go.
// On a controller whose drive lines leave line 6 free, a member cleared with
// no spare gets its stand-in there, ahead of the SATA drive and the SSD; the
// host restarts while it stands (the kernel's /sys is made anew), and a spare
// made later takes the slot and the stand-in away. After each step every
// drive and the enclosure answer SMART READ DATA and INQUIRY with their own
// attributes and serials: in programs started after the step, and in a
// program that keeps its simulator across the steps.
#include "FamilyTest.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "RaidModel/Interface/SCSICommand.h"
#include "common/Addr.h"
#include "common/Ret.h"
#include "platform/hostsim/state/Controller.h"
#include "support/VynconfRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using vyntest::TreePtr;

constexpr const char kFixture[] = "drive-line-gap.conf";

struct Device {
    unsigned target;
    const char* serial;
    const char* smartRaw;  // power-on hours of a SATA drive, "" for the others
};
const Device kDevices[] = {
    {0, "DRV00", ""}, {1, "DRV01", ""},   {2, "DRV02", ""},      {3, "DRV03", ""},  {4, "DRV04", ""},
    {5, "DRV05", ""}, {6, "DRV06", "606"}, {7, "DRV07", "707"}, {8, "ENC0", ""},
};

// The standard INQUIRY data up to the end of the serial the simulator puts
// in its vendor-specific bytes.
constexpr unsigned kInquiryBytes = 56;
constexpr unsigned kSerialAt = 36;

std::string serialIn(const std::vector<unsigned char>& inquiry)
{
    if (inquiry.size() < kInquiryBytes)
        return "";
    std::string serial(inquiry.begin() + kSerialAt, inquiry.begin() + kInquiryBytes);
    serial.erase(serial.find_last_not_of(' ') + 1);
    return serial;
}

// The drive's element of a SMART report, or "".
std::string smartOf(const std::string& report, unsigned target)
{
    const std::string head = "<PhysicalDriveSmartStats channel=\"0\" id=\"" + std::to_string(target) + "\"";
    const size_t at = report.find(head);
    if (at == std::string::npos)
        return "";
    const size_t end = report.find("</PhysicalDriveSmartStats>", at);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void expectOwnSmart(const std::string& report)
{
    for (const Device& d : kDevices) {
        if (*d.smartRaw == '\0')
            continue;
        SCOPED_TRACE(d.target);
        EXPECT_THAT(smartOf(report, d.target), HasSubstr("rawValue=\"" + std::string(d.smartRaw) + "\"")) << report;
    }
}

// Whether the controller's state holds a stand-in on drive line 6.
bool standInOnLine6(const vyn::hostsim::ControllerState& c)
{
    auto it = c.objects.find("drive6");
    return it != c.objects.end() && it->second.find("standin=1") != std::string::npos;
}

// ---- each step in programs of their own ----

std::string description() { return std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/" + kFixture; }

// A command-line program run on the host root `root`, which must succeed
// without a word from the simulator.
vyntest::ProgramRun runOn(const std::string& root, const std::vector<std::string>& args)
{
    const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, root, description(), args);
    EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
    EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
    return r;
}

// The bytes of the dump PASSTHROUGH prints ("0000: 00000005 : ...", each
// line four bytes, the last first).
std::vector<unsigned char> dumped(const std::string& output)
{
    std::vector<unsigned char> bytes;
    std::istringstream in(output.substr(std::min(output.size(), output.find("Bytes read from device:"))));
    for (std::string line; std::getline(in, line);) {
        unsigned offset = 0;
        char hex[9] = {};
        if (std::sscanf(line.c_str(), "%4x: %8[0-9a-f-]", &offset, hex) != 2 || offset != bytes.size())
            continue;
        for (int j = 0; j < 4; ++j) {
            const std::string pair(hex + 2 * (3 - j), 2);
            if (pair != "--")
                bytes.push_back(static_cast<unsigned char>(std::stoul(pair, nullptr, 16)));
        }
    }
    return bytes;
}

// Every device answers programs started on `root` with its own SMART values
// and serial.
void expectOwnAnswersOfPrograms(const std::string& root)
{
    expectOwnSmart(runOn(root, {"GETSMARTSTATS", "1"}).output);
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.target);
        const vyntest::ProgramRun inquiry = runOn(
            root, {"PASSTHROUGH", "1", "0", std::to_string(d.target), "[12", "00", "00", "00", "38", "00]", "noprompt"});
        EXPECT_EQ(serialIn(dumped(inquiry.output)), d.serial) << inquiry.output;
    }
}

class GenericNodesEndToEndTest : public vyntest::HostRootTest {
protected:
    vyntest::ProgramRun run(const std::vector<std::string>& args) { return runOn(root(), args); }

    std::string state() const { return vyntest::readFile(hostFile("/var/lib/hostsim/adapter0.state")); }

    void expectOwnAnswers() { expectOwnAnswersOfPrograms(root()); }
};

TEST_F(GenericNodesEndToEndTest, EveryProgramReachesEachDeviceThroughItsOwnNode)
{
    {
        SCOPED_TRACE("as described");
        expectOwnAnswers();
    }
    {
        SCOPED_TRACE("a member cleared without a spare");
        run({"TASK", "START", "1", "DEVICE", "0", "1", "clear", "noprompt"});
        ASSERT_THAT(state(), HasSubstr("drive6 = 0:255:1 sas 146G state=missing slot=none standin=1"));
        expectOwnAnswers();
    }
    {
        SCOPED_TRACE("the host restarted while the stand-in stands");
        std::filesystem::remove_all(hostFile("/sys/class/scsi_device"));
        expectOwnAnswers();
    }
    {
        SCOPED_TRACE("a spare took the slot");
        run({"SETSTATE", "1", "DEVICE", "0", "3", "HSP", "noprompt"});
        ASSERT_THAT(state(), ::testing::Not(HasSubstr("standin=1")));
        expectOwnAnswers();
    }
}

// ---- the steps in one program that keeps its simulator ----

class GenericNodesKeptSimulatorTest : public vyntest::FamilyTest {
protected:
    void start()
    {
        startSimulator(vyntest::readFile(fixturePath(kFixture)));
        ASSERT_TRUE(sim().ok()) << sim().message();
        sim().setSleepScale(0);
    }

    TreePtr<VynAdapter> built()
    {
        Ret ret(0);
        TreePtr<VynAdapter> adapter = openController(&ret);
        EXPECT_EQ(ret.getReturn(), 0) << errorLog();
        Ret children(0);
        adapter->buildChildren(children);
        EXPECT_EQ(children.getReturn(), 0) << errorLog();
        return adapter;
    }

    static PhysicalDevice* deviceAt(VynAdapter& adapter, unsigned target)
    {
        Addr a(adapter.getAdapterID());
        a.setChannelID(0);
        a.setDeviceID(target);
        RaidObject* found = adapter.getChild(a, true);
        return found != nullptr && found->isInstanceOf("PhysicalDevice") ? static_cast<PhysicalDevice*>(found)
                                                                          : nullptr;
    }

    void expectOwnAnswers(VynAdapter& adapter)
    {
        std::vector<char> report(256 * 1024);
        unsigned long size = report.size();
        EXPECT_EQ(adapter.getSmartStats(report.data(), size), Ret(0)) << errorLog();
        expectOwnSmart(std::string(report.data(), size));
        for (const Device& d : kDevices) {
            SCOPED_TRACE(d.target);
            PhysicalDevice* device = deviceAt(adapter, d.target);
            ASSERT_NE(device, nullptr);
            SCSICommand inquiry;
            inquiry.initInquiry(0, kInquiryBytes, false);
            EXPECT_EQ(device->scsiPassThruCommand(inquiry), Ret(0)) << errorLog();
            const Buffer& data = inquiry.getReadData();
            EXPECT_EQ(serialIn(std::vector<unsigned char>(data.CPtr(), data.CPtr() + data.Size())), d.serial);
        }
    }
};

TEST_F(GenericNodesKeptSimulatorTest, AProgramThatKeepsItsSimulatorReachesEachDeviceThroughItsOwnNode)
{
    start();
    {
        SCOPED_TRACE("as described, then a member cleared without a spare");
        TreePtr<VynAdapter> adapter = built();
        expectOwnAnswers(*adapter);
        HardDrive* member = static_cast<HardDrive*>(deviceAt(*adapter, 1));
        ASSERT_NE(member, nullptr);
        ASSERT_EQ(member->startTask(EnumHardDriveTask(3), nullptr), Ret(0)) << errorLog();
        ASSERT_TRUE(standInOnLine6(sim().controller(0)));
        expectOwnAnswers(*adapter);
    }
    {
        SCOPED_TRACE("the host restarted while the stand-in stands, then a spare took the slot");
        std::filesystem::remove_all(hostFile("/sys/class/scsi_device"));
        start();
        ASSERT_TRUE(standInOnLine6(sim().controller(0)));
        TreePtr<VynAdapter> adapter = built();
        expectOwnAnswers(*adapter);
        HardDrive* spare = static_cast<HardDrive*>(deviceAt(*adapter, 3));
        ASSERT_NE(spare, nullptr);
        ASSERT_EQ(spare->createGlobalHotSpare(), Ret(0)) << errorLog();
        ASSERT_FALSE(standInOnLine6(sim().controller(0)));
        expectOwnAnswers(*adapter);
    }
}

}  // namespace

namespace {

// A program that keeps its simulator, its tree built, while programs of
// their own clear a member (a stand-in arrives ahead of the SATA drive and
// the SSD) and make a spare that takes the slot (the stand-in goes): both
// reach each device through its own node at every step.
TEST_F(GenericNodesKeptSimulatorTest, TwoProgramsAliveAtOnceKeepEachDevicesNodeAcrossAStandIn)
{
    start();
    TreePtr<VynAdapter> adapter = built();
    {
        SCOPED_TRACE("as described");
        expectOwnAnswers(*adapter);
        expectOwnAnswersOfPrograms(root());
    }
    {
        SCOPED_TRACE("a member cleared by another program");
        runOn(root(), {"TASK", "START", "1", "DEVICE", "0", "1", "clear", "noprompt"});
        expectOwnAnswers(*adapter);
        ASSERT_TRUE(standInOnLine6(sim().controller(0)));
        expectOwnAnswersOfPrograms(root());
    }
    {
        SCOPED_TRACE("a spare made by another program took the slot");
        runOn(root(), {"SETSTATE", "1", "DEVICE", "0", "3", "HSP", "noprompt"});
        expectOwnAnswers(*adapter);
        ASSERT_FALSE(standInOnLine6(sim().controller(0)));
        expectOwnAnswersOfPrograms(root());
    }
}

}  // namespace
