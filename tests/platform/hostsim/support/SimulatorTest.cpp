#include "platform/hostsim/support/SimulatorTest.h"

#include <stdexcept>

namespace vyntest {

namespace {

// A fixture whose SetUp does not call its base's has no root of its own:
// its simulator would make its nodes in the machine's /dev.
void requireRoot(const std::string& root)
{
    if (root.empty())
        throw std::logic_error("a simulator test starts its simulator only over its own host root");
}

}  // namespace

void SimulatorTest::TearDown()
{
    sim_.reset();
    HostRootTest::TearDown();
}

vyn::hostsim::Simulator& SimulatorTest::startSimulator(const std::string& description)
{
    requireRoot(root());
    sim_.reset();
    sim_ = std::make_unique<vyn::hostsim::Simulator>(description);
    sim_->install();
    return *sim_;
}

vyn::hostsim::Simulator& SimulatorTest::startFixture(const std::string& fileName)
{
    requireRoot(root());
    sim_.reset();
    sim_ = vyn::hostsim::Simulator::fromFile(fixturePath(fileName));
    sim_->install();
    return *sim_;
}

std::string SimulatorTest::fixturePath(const std::string& fileName)
{
    return std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/" + fileName;
}

}  // namespace vyntest
