// Several command-line programs changing one simulated controller at the same
// time, each a process of its own under one host root: none of them may fail
// because another changed the configuration while it read or wrote it.
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vyntest::xmlAttribute;

constexpr int kRounds = 2;
constexpr int kDeletions = 5;
constexpr int kCreations = 7;

class ConcurrentCommandsEndToEndTest : public vyntest::HostRootTest {
protected:
    // A fresh host root of its own for each round, with the description: one
    // bus of 24 drives; `mirrors` mirrors (M0, M1, ...) numbered from 0 on
    // the drive pairs from 0:0, the drives after them free.
    std::string freshRoot(int round, int mirrors = kDeletions)
    {
        const std::string path = root() + "/round" + std::to_string(round);
        for (const char* dir : {"var/log", "var/lock", "var/lib", "tmp", "dev", "proc", "sys", "etc"})
            std::filesystem::create_directories(path + "/" + dir);
        std::ofstream description(path + "/mirrors.conf");
        description << "[adapter0]\nbus0 = sas 32\n";
        for (int i = 0; i < 24; ++i)
            description << "drive" << i << " = 0:" << i << " sas 146G\n";
        for (int i = 0; i < mirrors; ++i)
            description << "ld" << i << " = raid1 0:" << 2 * i << ",0:" << 2 * i + 1 << " name=M" << i << "\n";
        return path;
    }
    std::string description(const std::string& round) const { return round + "/mirrors.conf"; }
    vyntest::ProgramRun run(const std::string& round, const std::vector<std::string>& args)
    {
        return vyntest::runVynconf(VYNCONF_PATH, round, description(round), args);
    }
    std::vector<vyntest::ProgramRun> runTogether(const std::string& round,
                                                 const std::vector<std::vector<std::string>>& argsOfEach)
    {
        return vyntest::runVynconfTogether(VYNCONF_PATH, round, description(round), argsOfEach);
    }
};

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A smoke test: five processes deleting five drives at once all succeed.
// Whether a deletion meets another one's change while its configuration is
// read is up to the scheduler: without the configuration reader's second
// read a round failed 4 times in 30 (15 runs of two rounds under the
// sanitizers), so failing reliably would take some 35 rounds, minutes of CI
// time. The re-read itself is checked, deterministically, by
// ConfigReaderTest.AReadThatAChangedConfigurationBrokeIsMadeAgain.
TEST_F(ConcurrentCommandsEndToEndTest, DeletionsOfDifferentLogicalDrivesAllSucceed)
{
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = freshRoot(round);
        const vyntest::ProgramRun before = run(at, {"GETCONFIG", "1", "LD"});
        ASSERT_EQ(occurrences(before.output, "Logical device number "), static_cast<size_t>(kDeletions))
            << before.output << before.error;

        std::vector<std::vector<std::string>> deletions;
        for (int i = 0; i < kDeletions; ++i)
            deletions.push_back({"DELETE", "1", "LOGICALDRIVE", std::to_string(i), "noprompt"});
        const std::vector<vyntest::ProgramRun> runs = runTogether(at, deletions);
        for (int i = 0; i < kDeletions; ++i)
            EXPECT_EQ(runs[i].exitCode, 0) << "deletion of " << i << ":\n" << runs[i].output << runs[i].error;

        const vyntest::ProgramRun after = run(at, {"GETCONFIG", "1", "LD"});
        EXPECT_EQ(occurrences(after.output, "Logical device number "), 0u) << after.output;
    }
}

TEST_F(ConcurrentCommandsEndToEndTest, CreationsOnDisjointDrivesAllSucceed)
{
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = freshRoot(round);
        std::vector<std::vector<std::string>> creations;
        for (int i = 0; i < kCreations; ++i) {
            const int first = 2 * kDeletions + 2 * i;
            creations.push_back({"CREATE", "1", "LOGICALDRIVE", "MAX", "1", "0", std::to_string(first), "0",
                                 std::to_string(first + 1), "noprompt"});
        }
        const std::vector<vyntest::ProgramRun> runs = runTogether(at, creations);
        for (int i = 0; i < kCreations; ++i)
            EXPECT_EQ(runs[i].exitCode, 0) << "creation " << i << ":\n" << runs[i].output << runs[i].error;

        const vyntest::ProgramRun after = run(at, {"GETCONFIG", "1", "LD"});
        EXPECT_EQ(occurrences(after.output, "Logical device number "), static_cast<size_t>(kDeletions + kCreations))
            << after.output;
        for (int number = 0; number < kDeletions + kCreations; ++number)
            EXPECT_EQ(occurrences(after.output, "Logical device number " + std::to_string(number) + "\n"), 1u)
                << number;
    }
}

}  // namespace

namespace {

// Rounds of eight first commands on fresh roots, all started together: each
// finds the controller. While the first process to make /dev/ulb0 made it in
// two steps (an empty placeholder file, then the registry entry), another's
// node check took the placeholder for a node of another major number and
// removed it, a third's removal then failed, and it went on without a node:
// "Invalid controller number.". The window is short: it took the creations
// below in 5 of 8 runs of 20 rounds on one machine, and no round in 70 on
// another, so this is a smoke test.
// SimHostIoTest.ANodeHalfMadeOrHalfRemovedIsSeenWholeOrNotAtAll holds a
// process inside the making and the removal of a node, deterministically.
constexpr int kFirstCommandRounds = 8;
constexpr int kFirstCommands = 8;

TEST_F(ConcurrentCommandsEndToEndTest, FirstCommandsOnFreshRootsEachFindTheController)
{
    for (int round = 0; round < kFirstCommandRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = root() + "/first" + std::to_string(round);
        makeHostRoot(at);
        const std::vector<vyntest::ProgramRun> runs = vyntest::runVynconfTogether(
            VYNCONF_PATH, at, "default",
            std::vector<std::vector<std::string>>(kFirstCommands, {"GETCONFIG", "1", "AD"}));
        for (const vyntest::ProgramRun& r : runs) {
            EXPECT_EQ(r.exitCode, 0) << r.output << r.error;
            EXPECT_EQ(r.output.find("Invalid controller number."), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Controllers found: 1\n"), std::string::npos) << r.output;
        }
    }
}

// Rounds of eight creations on the same two drives. Without the controller's
// refusal of a creation over blocks another container holds, and the
// library's re-check of its space before it asks again, two logical drives
// ended on the same blocks in 18 of 80 rounds measured (about one in five;
// at most 11 rounds in a row came out clean), so 20 rounds show the fault
// in all but about one run in 150 (0.78^20), at about 5 s a round.
constexpr int kSameDrivesRounds = 20;
constexpr int kSameDrivesCreations = 8;
constexpr char kSpaceInUse[] = "The specified free space is already in use by another logical device.";
constexpr char kSegmentLimit[] = "A selected physical device segment limit has been reached.";

// One member extent of a logical drive, as the configuration XML lists it.
struct Chunk {
    std::string drive;  // "channel:device"
    unsigned long long start = 0;
    unsigned long long blocks = 0;
    std::string owner;  // the logical drive's number
};

// The member extents of every logical drive in the configuration XML.
std::vector<Chunk> logicalDriveChunks(const std::string& xml)
{
    std::vector<Chunk> out;
    for (size_t at = xml.find("<Chunk "); at != std::string::npos; at = xml.find("<Chunk ", at + 1)) {
        const std::string element = xml.substr(at, xml.find('>', at) - at);
        const std::string owner = xmlAttribute(element, "consumerLogicalID");
        if (owner.empty())
            continue;
        Chunk c;
        c.drive = xmlAttribute(element, "channelID") + ":" + xmlAttribute(element, "deviceID");
        c.start = std::stoull(xmlAttribute(element, "startBlock"));
        c.blocks = std::stoull(xmlAttribute(element, "numBlocks"));
        c.owner = owner;
        out.push_back(c);
    }
    return out;
}

TEST_F(ConcurrentCommandsEndToEndTest, CreationsOnTheSameDrivesNeverShareBlocks)
{
    for (int round = 0; round < kSameDrivesRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = root() + "/same" + std::to_string(round);
        for (const char* dir : {"var/log", "var/lock", "var/lib", "tmp", "dev", "proc", "sys", "etc"})
            std::filesystem::create_directories(at + "/" + dir);
        std::vector<std::vector<std::string>> creations;
        for (int i = 0; i < kSameDrivesCreations; ++i)
            creations.push_back({"CREATE", "1", "LOGICALDRIVE", "NAME", "n" + std::to_string(i), "10240", "1", "0",
                                 "4", "0", "5", "noprompt"});
        const std::vector<vyntest::ProgramRun> runs =
            vyntest::runVynconfTogether(VYNCONF_PATH, at, "default", creations);
        size_t made = 0;
        for (const vyntest::ProgramRun& r : runs) {
            if (r.exitCode == 0) {
                ++made;
                continue;
            }
            // A creation that lost the race says why: its space was taken,
            // or the creations that came first left its drives holding as
            // many segments as a drive may.
            EXPECT_TRUE(r.output.find(kSpaceInUse) != std::string::npos ||
                        r.output.find(kSegmentLimit) != std::string::npos)
                << r.output << r.error;
        }

        const vyntest::ProgramRun after = vyntest::runVynconf(VYNCONF_PATH, at, "default", {"GETXML", "1"});
        ASSERT_EQ(after.exitCode, 0) << after.output << after.error;
        const std::vector<Chunk> chunks = logicalDriveChunks(after.output);
        std::vector<std::string> owners;
        for (const Chunk& c : chunks) {
            bool known = false;
            for (const std::string& o : owners)
                known = known || o == c.owner;
            if (!known)
                owners.push_back(c.owner);
        }
        // The built-in "Data" and one drive for each success.
        EXPECT_EQ(owners.size(), made + 1);
        for (size_t i = 0; i < chunks.size(); ++i)
            for (size_t j = i + 1; j < chunks.size(); ++j) {
                const Chunk& a = chunks[i];
                const Chunk& b = chunks[j];
                // The XML lists each extent under its drive and its logical drive.
                if (a.owner == b.owner)
                    continue;
                EXPECT_FALSE(a.drive == b.drive && a.start < b.start + b.blocks && b.start < a.start + a.blocks)
                    << "logical drives " << a.owner << " and " << b.owner << " share blocks on " << a.drive;
            }
    }
}

}  // namespace

namespace {

// Rounds of two deletions of one drive and a creation on other drives, all
// started together: the first deletion destroys the drive, the creation takes
// its freed number, and the second deletion, which looked the drive up before
// either, must then find its drive gone rather than destroy the new one. A
// smoke test: the new drive was lost in 1 of 30 rounds measured under the
// sanitizers on a loaded machine (about 1 in 10 on a quieter one, none in 50
// on an idle one), so failing reliably would take minutes of CI time.
// ContainerOperationTest.AContainerCreatedUnderTheNumberBeforeTheSessionOpenedIsLeftAlone
// and ContainerOperationTest.AContainerCreatedUnderTheNumberDuringTheDeletionIsLeftAlone
// check every step deterministically.
constexpr int kLateDeletionRounds = 2;

TEST_F(ConcurrentCommandsEndToEndTest, ALateDeletionNeverDestroysADriveCreatedUnderItsNumber)
{
    const std::vector<std::string> deletion = {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"};
    const std::vector<std::string> creation = {"CREATE", "1",     "LOGICALDRIVE", "NAME", "newone", "10240",
                                               "1",      "0",     "6",            "0",    "7",      "noprompt"};
    for (int round = 0; round < kLateDeletionRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = root() + "/late" + std::to_string(round);
        makeHostRoot(at);
        const vyntest::ProgramRun victim = vyntest::runVynconf(
            VYNCONF_PATH, at, "default",
            {"CREATE", "1", "LOGICALDRIVE", "NAME", "victim", "10240", "1", "0", "4", "0", "5", "noprompt"});
        ASSERT_EQ(victim.exitCode, 0) << victim.output << victim.error;

        const std::vector<vyntest::ProgramRun> runs =
            vyntest::runVynconfTogether(VYNCONF_PATH, at, "default", {deletion, deletion, creation});
        const vyntest::ProgramRun after = vyntest::runVynconf(VYNCONF_PATH, at, "default", {"GETCONFIG", "1", "LD"});
        ASSERT_EQ(after.exitCode, 0) << after.output << after.error;
        // A deletion that looked up the new drive named it, and may take it.
        const bool named =
            occurrences(runs[0].output, "(\"newone\")") + occurrences(runs[1].output, "(\"newone\")") > 0;
        if (runs[2].exitCode == 0 && !named) {
            EXPECT_EQ(occurrences(after.output, ": newone\n"), 1u)
                << after.output << "first deletion:\n"
                << runs[0].output << runs[0].error << "second deletion:\n"
                << runs[1].output << runs[1].error << "creation:\n"
                << runs[2].output << runs[2].error;
        }
        EXPECT_EQ(occurrences(after.output, ": victim\n"), 0u) << after.output;
    }
}

// Rounds of eight renames of eight drives to one name, all started together.
// The name check and the rename are separate requests: without the check of
// the names after the rename, 7 and 8 of the eight drives kept the name in
// the two rounds measured under the sanitizers (2 to 4 by hand), so one round
// shows the fault. Every rename that does not keep the name says why.
constexpr int kRenameRounds = 1;
constexpr int kRenames = 8;
constexpr char kNameTaken[] = "There exists another logical device with that name.";

TEST_F(ConcurrentCommandsEndToEndTest, RenamesToOneNameLeaveItToOneDriveAtMost)
{
    for (int round = 0; round < kRenameRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = freshRoot(round, kRenames);
        // The controller's state is made before the renames meet.
        ASSERT_EQ(run(at, {"GETCONFIG", "1", "LD"}).exitCode, 0);
        std::vector<std::vector<std::string>> renames;
        for (int i = 0; i < kRenames; ++i)
            renames.push_back({"SETNAME", "1", "LOGICALDRIVE", std::to_string(i), "same"});
        const std::vector<vyntest::ProgramRun> runs = runTogether(at, renames);

        const vyntest::ProgramRun after = run(at, {"GETCONFIG", "1", "LD"});
        ASSERT_EQ(after.exitCode, 0) << after.output << after.error;
        EXPECT_LE(occurrences(after.output, ": same\n"), 1u) << after.output;
        for (int i = 0; i < kRenames; ++i) {
            const size_t from = after.output.find("Logical device number " + std::to_string(i) + "\n");
            ASSERT_NE(from, std::string::npos) << after.output;
            const size_t to = after.output.find("Logical device number ", from + 1);
            const std::string drive = after.output.substr(from, to - from);
            if (drive.find(": same\n") != std::string::npos) {
                EXPECT_EQ(runs[i].exitCode, 0) << runs[i].output << runs[i].error;
            } else {
                // Refused, or given way with its own name back.
                EXPECT_NE(runs[i].output.find(kNameTaken), std::string::npos)
                    << "rename of " << i << ":\n" << runs[i].output << runs[i].error;
                EXPECT_NE(drive.find(": M" + std::to_string(i) + "\n"), std::string::npos) << drive;
            }
        }
    }
}

// The same for creations that give one name to drives on disjoint drives:
// each checks the name among its arguments and creates later. Without the
// check after the creation, three of the seven kept the name in each of the
// two rounds measured.
TEST_F(ConcurrentCommandsEndToEndTest, CreationsOfOneNameLeaveItToOneDriveAtMost)
{
    for (int round = 0; round < kRenameRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = freshRoot(round);
        ASSERT_EQ(run(at, {"GETCONFIG", "1", "LD"}).exitCode, 0);
        std::vector<std::vector<std::string>> creations;
        for (int i = 0; i < kCreations; ++i) {
            const int first = 2 * kDeletions + 2 * i;
            creations.push_back({"CREATE", "1", "LOGICALDRIVE", "NAME", "same", "1024", "1", "0",
                                 std::to_string(first), "0", std::to_string(first + 1), "noprompt"});
        }
        const std::vector<vyntest::ProgramRun> runs = runTogether(at, creations);
        size_t made = 0;
        for (int i = 0; i < kCreations; ++i) {
            if (runs[i].exitCode == 0) {
                ++made;
            } else {
                EXPECT_NE(runs[i].output.find(kNameTaken), std::string::npos)
                    << "creation " << i << ":\n" << runs[i].output << runs[i].error;
            }
        }
        const vyntest::ProgramRun after = run(at, {"GETCONFIG", "1", "LD"});
        ASSERT_EQ(after.exitCode, 0) << after.output << after.error;
        EXPECT_LE(made, 1u);
        EXPECT_EQ(occurrences(after.output, ": same\n"), made) << after.output;
        EXPECT_EQ(occurrences(after.output, "Logical device number "), static_cast<size_t>(kDeletions) + made)
            << after.output;
    }
}

}  // namespace
