// The OS device name of each logical drive, as the command provider in one
// long-lived process and new command-line processes on the same simulated
// host name it, while either creates and deletes logical drives.

#include "MiniBroker.h"
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

using minibroker::Flavour;
using minibroker::MiniBroker;
using minibroker::Outcome;
using minibroker::Path;
using minibroker::Value;

namespace {

constexpr char kDone[] = "Command completed successfully.";

// Logical drive number -> "driveLetter|fsaDriveLetter" of a GETXML text.
std::map<unsigned, std::string> deviceNames(const std::string& xml)
{
    std::map<unsigned, std::string> names;
    const std::regex element("<LogicalDrive [^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string e = it->str();
        const std::string id = vyntest::xmlAttribute(e, "logicalDriveID");
        if (!id.empty())
            names[static_cast<unsigned>(std::stoul(id))] =
                vyntest::xmlAttribute(e, "driveLetter") + "|" + vyntest::xmlAttribute(e, "fsaDriveLetter");
    }
    return names;
}

std::string describe(const std::map<unsigned, std::string>& names)
{
    std::string text;
    for (const auto& [number, name] : names)
        text += std::to_string(number) + "=" + name + " ";
    return text;
}

class OsDeviceNameTest : public vyntest::HostRootTest {
protected:
    void SetUp() override
    {
        HostRootTest::SetUp();
        ::setenv("VYN_SIMULATOR", "default", 1);
        // A copy of its own: the provider library's host seam is chosen
        // once per loaded copy, and this one must meet the simulator under
        // this test's root whatever other tests of the process loaded.
        library_ = root() + "/lib/vynprov-own.so";
        std::filesystem::create_directories(root() + "/lib");
        std::filesystem::copy_file(VYNPROV_LIBRARY, library_);
        // Kept mapped, so that what its globals hold stays reachable.
        ASSERT_NE(dlopen(library_.c_str(), RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
        std::string error;
        ASSERT_TRUE(broker_.load(library_, &error)) << error;
        CMPIStatus rc;
        ASSERT_NE(broker_.createMethodMI("vynCLIProvider", &rc), nullptr);
        ASSERT_EQ(rc.rc, CMPI_RC_OK);
    }
    void TearDown() override
    {
        if (broker_.methodMI()) {
            EXPECT_EQ(broker_.cleanupMethodMI(true).rc, CMPI_RC_OK);
        }
        broker_.unload();
        ::unsetenv("VYN_SIMULATOR");
        HostRootTest::TearDown();
    }

    std::string throughProvider(const std::vector<std::string>& words)
    {
        Path path{"root/tov/vyn/cli", "VYN_CLIExecutor", "", {}};
        minibroker::setEntry(path.keys, "InstanceID", Value::string("VYN_CLI_Engine"));
        const Outcome o = broker_.invoke(
            path, "executeCommand",
            {{"commands", Value::stringArray(words)}, {"warningFlag", Value::boolean(false)}});
        EXPECT_EQ(o.rc, CMPI_RC_OK);
        const Value* result = o.outArg("result");
        return result != nullptr ? result->text : std::string();
    }
    std::string throughVynconf(const std::vector<std::string>& words)
    {
        const vyntest::ProgramRun r = vyntest::runVynconf(VYNCONF_PATH, root(), "default", words);
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r.output;
    }

    MiniBroker broker_{Flavour::Sfcb};
    std::string library_;
};

TEST_F(OsDeviceNameTest, TheProviderAndANewProcessNameEachLogicalDrivesDeviceAlike)
{
    enum By { Provider, Vynconf };
    struct Step {
        By by;
        std::vector<std::string> words;
    };
    const std::vector<std::string> create = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"};
    auto remove = [](const char* number) {
        return std::vector<std::string>{"DELETE", "1", "LOGICALDRIVE", number, "noprompt"};
    };
    const Step steps[] = {
        {Provider, {"GETVERSION"}},
        {Vynconf, create},
        {Provider, create},
        {Vynconf, create},
        {Provider, remove("1")},
        {Vynconf, create},
        {Vynconf, remove("2")},
        {Provider, create},
        {Provider, create},
    };
    for (const Step& step : steps) {
        std::string trace = step.by == Provider ? "provider" : "vynconf";
        for (const std::string& word : step.words)
            trace += " " + word;
        SCOPED_TRACE(trace);
        const std::string out = step.by == Provider ? throughProvider(step.words) : throughVynconf(step.words);
        if (step.words[0] != "GETVERSION") {
            EXPECT_NE(out.find(kDone), std::string::npos) << out;
        }
        const std::map<unsigned, std::string> provider = deviceNames(throughProvider({"GETXML"}));
        const std::map<unsigned, std::string> fresh = deviceNames(throughVynconf({"GETXML"}));
        EXPECT_EQ(describe(provider), describe(fresh));
        std::map<std::string, unsigned> owners;
        for (const auto& [number, name] : fresh) {
            EXPECT_EQ(name.rfind("/dev/sd", 0), 0u) << number << " " << name;
            if (!owners.emplace(name, number).second) {
                ADD_FAILURE() << name << " names " << owners[name] << " and " << number;
            }
        }
    }
}

}  // namespace
