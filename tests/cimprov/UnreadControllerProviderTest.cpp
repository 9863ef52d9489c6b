// The command provider on a host whose controller the driver could not read
// at the enumeration: the request names the controller and answers the
// driver's failure, as a command-line process does, never that there is no
// such controller; the long-lived process's next request reads it whole.

#include "SimulatedProviderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr char kDone[] = "Command completed successfully.";

class UnreadControllerProviderTest : public vyntest::SimulatedProviderTest {};

TEST_F(UnreadControllerProviderTest, AControllerFoundButNotReadIsNamedNeverMissing)
{
    // The description is chosen at the provider's first request.
    const std::string description = root() + "/unread.conf";
    vyntest::writeFile(description, "base = default\n[adapter0.fault0]\non = fib 703\nerrno = 110\n"
                                    "[adapter0.fault1]\non = fib 706\nerrno = 110\nskip = 1\n");
    ::setenv("VYN_SIMULATOR", description.c_str(), 1);
    const std::string failure = "Controllers found: 1\nController #1 could not be read.\nThe driver could not execute "
                                "the requested IOCTL sssssssssssssssssssssssss, "
                                "nnn=ssssssssssssssssssssssssssssss.\n\nCommand failed.\n";
    EXPECT_EQ(throughProvider({"GETCONFIG", "1", "LD"}), failure);
    EXPECT_EQ(throughProvider({"GETVERSION"}), failure);
    const std::string whole = throughProvider({"GETCONFIG", "1", "LD"});
    EXPECT_NE(whole.find(kDone), std::string::npos) << whole;
    EXPECT_NE(whole.find("Logical device number 0"), std::string::npos) << whole;
}

}  // namespace
