// The OS device name of each logical drive, as the command provider in one
// long-lived process and new command-line processes on the same simulated
// host name it, while either creates and deletes logical drives.

#include "SimulatedProviderTest.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr char kDone[] = "Command completed successfully.";

// Logical drive number -> "driveLetter|fsaDriveLetter" of a GETXML text.
std::map<unsigned, std::string> deviceNames(const std::string& xml)
{
    // Only the opening tag of each LogicalDrive element is matched, and its attributes are read
    // from that tag alone. When two elements share an ID, the later one overwrites the earlier
    // entry. A non-numeric ID makes std::stoul throw, which fails the test.
    std::map<unsigned, std::string> names;
    const std::regex element("<LogicalDrive [^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string e = it->str();
        const std::string id = vyntest::xmlAttribute(e, "logicalDriveID");
        // Elements with no logicalDriveID are skipped. The value stored joins the two letters with
        // '|', so one map value carries both names.
        if (!id.empty())
            names[static_cast<unsigned>(std::stoul(id))] =
                vyntest::xmlAttribute(e, "driveLetter") + "|" + vyntest::xmlAttribute(e, "fsaDriveLetter");
    }
    return names;
}

// Because std::map orders its keys, two maps with the same entries give the same text. For
// example, {0:"/dev/sda|x", 1:"/dev/sdb|y"} becomes "0=/dev/sda|x 1=/dev/sdb|y ". Comparing these
// strings prints both whole listings when they differ.
std::string describe(const std::map<unsigned, std::string>& names)
{
    std::string text;
    for (const auto& [number, name] : names)
        text += std::to_string(number) + "=" + name + " ";
    return text;
}

class OsDeviceNameTest : public vyntest::SimulatedProviderTest {};

TEST_F(OsDeviceNameTest, TheProviderAndANewProcessNameEachLogicalDrivesDeviceAlike)
{
    // Each step says which side runs its words: the long-lived provider or a new command-line
    // process.
    enum By { Provider, Vynconf };
    struct Step {
        By by;
        std::vector<std::string> words;
    };
    const std::vector<std::string> create = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"};
    auto remove = [](const char* number) {
        return std::vector<std::string>{"DELETE", "1", "LOGICALDRIVE", number, "noprompt"};
    };
    // Creates and deletes alternate between the two sides, so each side must see drives that the
    // other side made or removed. This includes deleting drive 1 and then drive 2, which leaves
    // gaps between creates.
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
        // GETVERSION changes nothing and is not checked for the completion text. Every other step
        // must report it.
        if (step.words[0] != "GETVERSION") {
            EXPECT_NE(out.find(kDone), std::string::npos) << out;
        }
        // After every step, both sides read the drives afresh: the same long-lived process and a
        // new process.
        const std::map<unsigned, std::string> provider = deviceNames(throughProvider({"GETXML"}));
        const std::map<unsigned, std::string> fresh = deviceNames(throughVynconf({"GETXML"}));
        EXPECT_EQ(describe(provider), describe(fresh));
        std::map<std::string, unsigned> owners;
        for (const auto& [number, name] : fresh) {
            // rfind with position 0 tests only the start of the string. Here it checks that the
            // driveLetter half of "driveLetter|fsaDriveLetter" begins with /dev/sd.
            EXPECT_EQ(name.rfind("/dev/sd", 0), 0u) << number << " " << name;
            // emplace returns false when the name is already present. owners[name] then gives the
            // first drive number that claimed it, so the failure names both drives.
            if (!owners.emplace(name, number).second) {
                ADD_FAILURE() << name << " names " << owners[name] << " and " << number;
            }
        }
    }
}

}  // namespace
