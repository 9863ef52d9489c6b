#ifndef VYN_TESTS_CIMPROV_SIMULATEDPROVIDERTEST_H
#define VYN_TESTS_CIMPROV_SIMULATEDPROVIDERTEST_H

#include "MiniBroker.h"
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vyntest {

// The command provider, loaded as a broker loads it, in this long-lived
// process on the simulated host of the test's root (the built-in
// description), beside new command-line processes on the same host.
class SimulatedProviderTest : public HostRootTest {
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
        minibroker::Path path{"root/tov/vyn/cli", "VYN_CLIExecutor", "", {}};
        minibroker::setEntry(path.keys, "InstanceID", minibroker::Value::string("VYN_CLI_Engine"));
        const minibroker::Outcome o = broker_.invoke(
            path, "executeCommand",
            {{"commands", minibroker::Value::stringArray(words)}, {"warningFlag", minibroker::Value::boolean(false)}});
        EXPECT_EQ(o.rc, CMPI_RC_OK);
        const minibroker::Value* result = o.outArg("result");
        return result != nullptr ? result->text : std::string();
    }
    std::string throughVynconf(const std::vector<std::string>& words)
    {
        const ProgramRun r = runVynconf(VYNCONF_PATH, root(), "default", words);
        EXPECT_EQ(r.error.find("hostsim:"), std::string::npos) << r.error;
        return r.output;
    }

    minibroker::MiniBroker broker_{minibroker::Flavour::Sfcb};
    std::string library_;
};

}  // namespace vyntest

#endif
