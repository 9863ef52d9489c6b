// The OS device GETXML names for each logical drive while another process
// changes the logical drives: a drive whose disk the host no longer holds
// (deleted, or taken from the host by a RAID volume) is named by no device,
// never by the host's own disk (/dev/sda), nor by a disk another logical
// drive of the same listing holds. The moment is forced through the
// transport's test hook, after each read of a logical drive's information.
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using vyntest::kDone;
using Words = std::vector<std::string>;

// The container request that reads one logical drive's information; each
// read of a drive is followed by the host's answer of its disk.
constexpr uint32_t kContainerInfo = 165;

// Logical drive number -> driveLetter, as a GETXML text lists them.
std::map<unsigned, std::string> deviceNames(const std::string& xml)
{
    std::map<unsigned, std::string> names;
    const std::regex element("<LogicalDrive [^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string id = vyntest::xmlAttribute(it->str(), "logicalDriveID");
        if (!id.empty())
            names[static_cast<unsigned>(std::stoul(id))] = vyntest::xmlAttribute(it->str(), "driveLetter");
    }
    return names;
}

std::string listing(const std::map<unsigned, std::string>& names)
{
    std::string text;
    for (const auto& [number, name] : names)
        text += std::to_string(number) + "=" + name + " ";
    return text;
}

// No drive is named by the host's own disk, and no two drives by one disk.
void expectEachDiskItsDrivesOwn(const std::map<unsigned, std::string>& names, const std::string& shown)
{
    std::map<std::string, unsigned> named;
    for (const auto& [number, name] : names) {
        EXPECT_NE(name, "/dev/sda") << "logical drive " << number << ": " << listing(names) << "\n" << shown;
        if (name == "none")
            continue;
        const auto [was, fresh] = named.emplace(name, number);
        EXPECT_TRUE(fresh) << name << " names logical drives " << was->second << " and " << number << ": "
                           << listing(names);
    }
}

class OsDeviceNamesEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // Logical drive 0 of the default description, mirrors P (1) and Q (2)
    // made by CREATE, and 12 drives more on bus 1.
    void mirrorsPAndQ(const std::string& name)
    {
        std::string drives = "bus1 = sas 16\n";
        for (int i = 0; i < 16; ++i)
            drives += "drive" + std::to_string(8 + i) + " = 1:" + std::to_string(i) + " sas 146G\n";
        describe(name, "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n" + drives);
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        succeed({"CREATE", "1", "LOGICALDRIVE", "Name", "P", "100", "1", "1", "0", "1", "1", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "Name", "Q", "100", "1", "1", "2", "1", "3", "noprompt"});
    }
};

// GETXML runs in this process; the change runs in a process of its own
// right after one of GETXML's reads of the information of a logical drive
// the change takes or makes (a run of GETXML alone on a copy of the root
// counts them): the last such read first, then each one before, until
// GETXML lists the drives as they stand after the change, where the change
// came before GETXML read what it lists. Whatever GETXML lists, no drive is
// named by /dev/sda or by a disk another listed drive holds, and the drives
// the change leaves alone keep their devices.
struct ListingCase {
    const char* name;
    Words change;
    std::vector<uint32_t> changed;    // the drives whose reads it follows
    std::vector<unsigned> untouched;  // drives whose device stays
};

// Each case is a test of its own, so that ctest runs them side by side
// within its time per test.
class ListingBesideAChange : public OsDeviceNamesEndToEndTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ListingBesideAChange, NamesNoDiskItsDriveDoesNotHold)
{
    const ListingCase& t = GetParam();
    StorLibInit library;
    mirrorsPAndQ("case");
    const std::string made = where_;
    const std::map<unsigned, std::string> before = deviceNames(run({"GETXML"}).output);
    ASSERT_EQ(before.size(), 3u) << listing(before);
    expectEachDiskItsDrivesOwn(before, "");
    const auto follows = [&t](const vyn::hostsim::SimHostIo::FibMoment& m) {
        return m.ct == kContainerInfo && std::find(t.changed.begin(), t.changed.end(), m.argument) != t.changed.end();
    };

    size_t reads = 0;
    where_ = made + "-alone";
    std::filesystem::copy(made, where_, std::filesystem::copy_options::recursive);
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    runHere({"GETXML"}, [&](vyn::hostsim::SimHostIo& io) {
        io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) { reads += follows(m) ? 1 : 0; });
    });
    ::setenv("VYN_HOST_ROOT", made.c_str(), 1);
    where_ = made;
    succeed(t.change);
    std::vector<unsigned> changedListing;
    for (const auto& [number, name] : deviceNames(run({"GETXML"}).output))
        changedListing.push_back(number);

    bool listedAsChanged = false;
    for (size_t k = reads; k > 0 && !listedAsChanged; --k) {
        SCOPED_TRACE("after read " + std::to_string(k) + " of " + std::to_string(reads));
        where_ = made + "-" + std::to_string(k);
        std::filesystem::copy(made + "-alone", where_, std::filesystem::copy_options::recursive);
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        size_t seen = 0;
        vyntest::ProgramRun other;
        const vyntest::ProgramRun here = runHere({"GETXML"}, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (follows(m) && ++seen == k)
                    other = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, t.change);
            });
        });
        ASSERT_NE(other.output.find(kDone), std::string::npos) << other.output << other.error;
        const std::map<unsigned, std::string> names = deviceNames(here.output);
        expectEachDiskItsDrivesOwn(names, here.output);
        for (unsigned drive : t.untouched) {
            if (names.count(drive) != 0) {
                EXPECT_EQ(names.at(drive), before.at(drive)) << drive << ": " << listing(names);
            }
        }
        std::vector<unsigned> listed;
        for (const auto& [number, name] : names)
            listed.push_back(number);
        listedAsChanged = listed == changedListing;
    }
    EXPECT_TRUE(listedAsChanged) << "the change never came before the listing";
}

INSTANTIATE_TEST_SUITE_P(
    OsDeviceNames, ListingBesideAChange,
    ::testing::Values(
        ListingCase{"Delete", {"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"}, {2}, {0, 1}},
        ListingCase{"RaidVolume", {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"}, {1, 2}, {0}},
        ListingCase{"Creation",
                    {"CREATE", "1", "LOGICALDRIVE", "Name", "R", "100", "1", "1", "4", "1", "5", "noprompt"},
                    {2},
                    {0, 1, 2}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

}  // namespace
