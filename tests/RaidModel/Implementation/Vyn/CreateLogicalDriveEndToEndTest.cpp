// Logical drives created by the built command-line program on the simulator,
// each command a process of its own under one host root: what one run
// creates, the next run's configuration shows.
#include "platform/hostsim/Simulator.h"
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vyntest::lastLine;

using vyntest::xmlAttribute;


class CreateLogicalDriveEndToEndTest : public vyntest::HostRootTest {
protected:
    // The four-drive description made persistent, so that runs build on each
    // other.
    std::string persistentFourDrives()
    {
        std::ifstream in(std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/four-drives.conf");
        std::ostringstream kept;
        std::string line;
        while (std::getline(in, line))
            if (line != "persist = 0")
                kept << line << '\n';
        const std::string path = root() + "/four-drives.conf";
        std::ofstream(path) << kept.str();
        return path;
    }
    vyntest::ProgramRun run(const std::string& simulator, const std::vector<std::string>& args)
    {
        return vyntest::runVynconf(VYNCONF_PATH, root(), simulator, args);
    }
    // Runs a command on `default` that must succeed.
    void succeed(const std::vector<std::string>& args)
    {
        const vyntest::ProgramRun done = run("default", args);
        ASSERT_EQ(lastLine(done.output), "Command completed successfully.") << done.output << done.error;
    }
    // The simulated clock of `default` moves on between two processes.
    static void passSeconds(uint64_t seconds)
    {
        vyn::hostsim::Simulator::fromFile("default")->advanceClock(seconds * 1000);
    }
    // The stripe change of "Data" to 128 KB.
    void restripeData()
    {
        succeed({"MODIFY", "1", "FROM", "0", "TO", "STRIPESIZE", "128", "MAX", "5", "0", "0", "0", "1", "0", "2",
                 "noprompt"});
    }
    // A fixture of tests/fixtures/hostsim/ made persistent, written into the
    // host root `where`.
    std::string persistent(const std::string& fixture, const std::string& where)
    {
        std::ifstream in(std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/" + fixture);
        std::ostringstream kept;
        std::string line;
        while (std::getline(in, line))
            if (line != "persist = 0")
                kept << line << '\n';
        const std::string path = where + "/" + fixture;
        std::ofstream(path) << kept.str();
        return path;
    }
};

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The value after the colon of the first line that starts with `label`
// (after its indent).
std::string field(const std::string& text, const std::string& label)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, label.size(), label) != 0)
            continue;
        const size_t colon = line.find(':');
        return colon == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "";
}

TEST_F(CreateLogicalDriveEndToEndTest, AMirrorOnTheFourDrivesComesAndGoes)
{
    const std::string fourDrives = persistentFourDrives();
    const vyntest::ProgramRun create = run(fourDrives, {"CREATE", "1", "LOGICALDRIVE", "MAX", "1", "0", "0", "0",
                                                        "1", "noprompt"});
    EXPECT_EQ(create.exitCode, 0) << create.output << create.error;
    EXPECT_EQ(lastLine(create.output), "Command completed successfully.") << create.output;

    const vyntest::ProgramRun config = run(fourDrives, {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(config.exitCode, 0) << config.error;
    EXPECT_EQ(occurrences(config.output, "Logical device number 0\n"), 1u) << config.output;
    EXPECT_EQ(occurrences(config.output, "Logical device number "), 1u) << config.output;
    EXPECT_EQ(field(config.output, "RAID level"), "1") << config.output;
    EXPECT_EQ(field(config.output, "Logical device name"), "LogicalDrv 0") << config.output;

    const vyntest::ProgramRun remove = run(fourDrives, {"DELETE", "1", "LOGICALDRIVE", "0", "noprompt"});
    EXPECT_EQ(remove.exitCode, 0) << remove.output << remove.error;
    EXPECT_EQ(lastLine(remove.output), "Command completed successfully.") << remove.output;

    const vyntest::ProgramRun after = run(fourDrives, {"GETCONFIG", "1", "LD"});
    EXPECT_NE(after.output.find("   No logical devices configured"), std::string::npos) << after.output;
    EXPECT_EQ(occurrences(after.output, "Logical device number "), 0u) << after.output;
}

TEST_F(CreateLogicalDriveEndToEndTest, ARaid5OfOneHundredMegabytes)
{
    const std::string fourDrives = persistentFourDrives();
    const vyntest::ProgramRun before = run(fourDrives, {"GETCONFIG", "1", "LD"});
    EXPECT_NE(before.output.find("No logical devices configured"), std::string::npos) << before.output;
    const vyntest::ProgramRun create = run(fourDrives, {"CREATE", "1", "LOGICALDRIVE", "100", "5", "0", "0", "0",
                                                        "1", "0", "2", "noprompt"});
    EXPECT_EQ(create.exitCode, 0) << create.output << create.error;
    EXPECT_EQ(lastLine(create.output), "Command completed successfully.") << create.output;

    const vyntest::ProgramRun config = run(fourDrives, {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(config.output.find("No logical devices configured"), std::string::npos) << config.output;
    EXPECT_EQ(field(config.output, "RAID level"), "5") << config.output;
    EXPECT_EQ(field(config.output, "Size"), "100 MB") << config.output;
}

TEST_F(CreateLogicalDriveEndToEndTest, ASecondDriveBesideTheDefaultOne)
{
    const vyntest::ProgramRun create =
        run("default", {"CREATE", "1", "LOGICALDRIVE", "MAX", "1", "0", "4", "0", "5", "noprompt"});
    EXPECT_EQ(create.exitCode, 0) << create.output << create.error;
    EXPECT_EQ(lastLine(create.output), "Command completed successfully.") << create.output;

    const vyntest::ProgramRun config = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(occurrences(config.output, "Logical device number "), 2u) << config.output;
    EXPECT_NE(config.output.find("Logical device number 1\n"), std::string::npos) << config.output;
    EXPECT_EQ(field(config.output, "Logical device name"), "Data") << config.output;
}

// The chunks GETXML lists on drive 0:`device`, as (logical drive, start,
// blocks), each once (the drive and the logical drive both list it).
struct XmlChunk {
    std::string logicalDrive;
    uint64_t start = 0;
    uint64_t blocks = 0;
};

std::vector<XmlChunk> chunksOn(const std::string& xml, const std::string& device)
{
    std::vector<XmlChunk> out;
    for (size_t at = xml.find("<Chunk typeName=\"VynChunk\""); at != std::string::npos;
         at = xml.find("<Chunk typeName=\"VynChunk\"", at + 1)) {
        const std::string element = xml.substr(at, xml.find('>', at) - at);
        if (xmlAttribute(element, "channelID") != "0" || xmlAttribute(element, "deviceID") != device)
            continue;
        const uint64_t start = std::stoull(xmlAttribute(element, "startBlock"));
        if (std::none_of(out.begin(), out.end(), [&](const XmlChunk& c) { return c.start == start; }))
            out.push_back({xmlAttribute(element, "consumerLogicalID"), start, std::stoull(xmlAttribute(element, "numBlocks"))});
    }
    return out;
}

// A container created with a size holds that size, and the next one on its
// drives starts right behind it: on `default`, RAID 1E of three drives and
// RAID 10 of four; on eight drives, RAID 50 of two legs of three and RAID 60
// of two legs of four.
TEST_F(CreateLogicalDriveEndToEndTest, SizedContainersOfEveryShapeHoldTheirSizeAndTheNextFollows)
{
    struct Row {
        const char* fixture;  // "" for `default`
        std::vector<std::string> create;
        const char* number;   // of the new logical drive
        const char* device;   // a member drive, 0:device
        std::vector<std::string> next;
    };
    const Row rows[] = {
        {"", {"1000", "1E", "0", "4", "0", "5", "0", "6"}, "1", "5", {"100", "0", "0", "4", "0", "5"}},
        {"", {"1000", "10", "0", "4", "0", "5", "0", "6", "0", "7"}, "1", "7", {"100", "0", "0", "6", "0", "7"}},
        {"eight-drives.conf", {"1000", "50", "0", "0", "0", "1", "0", "2", "0", "3", "0", "4", "0", "5"}, "0", "4",
         {"100", "0", "0", "4", "0", "5"}},
        {"eight-drives.conf",
         {"LEGS", "2", "1000", "60", "0", "0", "0", "1", "0", "2", "0", "3", "0", "4", "0", "5", "0", "6", "0", "7"},
         "0", "7", {"100", "0", "0", "6", "0", "7"}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.create[1] + " " + row.create[0] + " " + row.create[2]);
        const std::string where = root() + "/case" + std::to_string(n++);
        makeHostRoot(where);
        const std::string simulator = *row.fixture == '\0' ? "default" : persistent(row.fixture, where);
        const auto runHere = [&](const std::vector<std::string>& args) {
            return vyntest::runVynconf(VYNCONF_PATH, where, simulator, args);
        };
        std::vector<std::string> create = {"CREATE", "1", "LOGICALDRIVE"};
        create.insert(create.end(), row.create.begin(), row.create.end());
        create.push_back("noprompt");
        vyntest::ProgramRun made = runHere(create);
        ASSERT_EQ(lastLine(made.output), "Command completed successfully.") << made.output << made.error;
        const vyntest::ProgramRun config = runHere({"GETCONFIG", "1", "LD", row.number});
        EXPECT_EQ(field(config.output, "Size"), "1000 MB") << config.output;

        std::vector<std::string> next = {"CREATE", "1", "LOGICALDRIVE"};
        next.insert(next.end(), row.next.begin(), row.next.end());
        next.push_back("noprompt");
        made = runHere(next);
        ASSERT_EQ(lastLine(made.output), "Command completed successfully.") << made.output << made.error;
        const std::vector<XmlChunk> chunks = chunksOn(runHere({"GETXML", "1"}).output, row.device);
        ASSERT_EQ(chunks.size(), 2u);
        const XmlChunk& first = chunks[0].start < chunks[1].start ? chunks[0] : chunks[1];
        const XmlChunk& second = chunks[0].start < chunks[1].start ? chunks[1] : chunks[0];
        EXPECT_EQ(second.start, first.start + first.blocks);
        // Each member holds its share of 1000 MB, not the whole drive.
        EXPECT_LT(first.blocks, 2048000u * 2);
    }
}

// A RAID volume takes its member logical drives with it: the configuration
// is as before the three creations, and the space they held is free.
TEST_F(CreateLogicalDriveEndToEndTest, ADeletedRaidVolumeLeavesTheConfigurationAsBefore)
{
    const vyntest::ProgramRun before = run("default", {"GETCONFIG", "1", "LD"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"CREATE", "1", "LOGICALDRIVE", "100", "1", "0", "4", "0", "5", "noprompt"},
          std::vector<std::string>{"CREATE", "1", "LOGICALDRIVE", "200", "1", "0", "4", "0", "5", "noprompt"},
          std::vector<std::string>{"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"}}) {
        const vyntest::ProgramRun made = run("default", args);
        ASSERT_EQ(lastLine(made.output), "Command completed successfully.") << made.output << made.error;
    }
    const vyntest::ProgramRun volume = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(occurrences(volume.output, "Logical device number "), 2u) << volume.output;
    const vyntest::ProgramRun removed = run("default", {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
    ASSERT_EQ(lastLine(removed.output), "Command completed successfully.") << removed.output << removed.error;

    const vyntest::ProgramRun after = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(vyntest::maskDates(after.output), vyntest::maskDates(before.output));
    const vyntest::ProgramRun reused =
        run("default", {"CREATE", "1", "LOGICALDRIVE", "MAX", "0", "0", "4", "0", "5", "noprompt"});
    ASSERT_EQ(lastLine(reused.output), "Command completed successfully.") << reused.output << reused.error;
    const std::vector<XmlChunk> chunks = chunksOn(run("default", {"GETXML", "1"}).output, "4");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].start, 128u);
}

// A named RAID volume: its creation does not name the new drive's number,
// and the check of the name after it must not take another drive for it.
TEST_F(CreateLogicalDriveEndToEndTest, ANamedRaidVolumeLeavesEveryOtherDriveAlone)
{
    succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "m1", "1024", "1", "0", "4", "0", "5", "noprompt"});
    succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "m2", "1024", "1", "0", "6", "0", "7", "noprompt"});
    succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "vol", "RVOLUME", "1", "2", "noprompt"});
    const vyntest::ProgramRun config = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(occurrences(config.output, ": Data\n"), 1u) << config.output;
    EXPECT_EQ(occurrences(config.output, ": vol\n"), 1u) << config.output;
}

// A name of 16 characters fills the record's name field: every later
// process shows it whole and takes it for the duplicate check.
TEST_F(CreateLogicalDriveEndToEndTest, ANameOfSixteenCharactersShowsWhole)
{
    const vyntest::ProgramRun named = run("default", {"SETNAME", "1", "LOGICALDRIVE", "0", "SixteenCharsName"});
    ASSERT_EQ(lastLine(named.output), "Command completed successfully.") << named.output << named.error;
    const vyntest::ProgramRun config = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(field(config.output, "Logical device name"), "SixteenCharsName") << config.output;
    const vyntest::ProgramRun xml = run("default", {"GETXML", "1"});
    EXPECT_NE(xml.output.find("\"SixteenCharsName\""), std::string::npos);
    const vyntest::ProgramRun twin = run("default", {"CREATE", "1", "LOGICALDRIVE", "NAME", "SixteenCharsName", "100",
                                                     "1", "0", "4", "0", "5", "noprompt"});
    EXPECT_NE(twin.output.find("There exists another logical device with that name."), std::string::npos)
        << twin.output;
    EXPECT_EQ(occurrences(run("default", {"GETCONFIG", "1", "LD"}).output, "Logical device number "), 1u);
}

// A change of the stripe alone of the built-in "Data" starts its
// reconfiguration, which the next process shows.
TEST_F(CreateLogicalDriveEndToEndTest, TheStripeOfDataChangesAlone)
{
    const vyntest::ProgramRun modify = run("default", {"MODIFY", "1", "FROM", "0", "TO", "STRIPESIZE", "128", "MAX",
                                                       "5", "0", "0", "0", "1", "0", "2", "noprompt"});
    EXPECT_EQ(lastLine(modify.output), "Command completed successfully.") << modify.output << modify.error;
    const vyntest::ProgramRun status = run("default", {"GETSTATUS", "1"});
    EXPECT_NE(status.output.find("Reconfiguration"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("Logical device                 : 0"), std::string::npos) << status.output;
}

// While the reconfiguration runs, "Data" reads as reconfiguring and the
// commands that refuse such a drive refuse it; once its task has ended, the
// next process sees the stripe asked for, and the size as it was.
TEST_F(CreateLogicalDriveEndToEndTest, TheStripeChangeOfDataIsSeenOnceItsReconfigurationEnds)
{
    const vyntest::ProgramRun modify = run("default", {"MODIFY", "1", "FROM", "0", "TO", "STRIPESIZE", "128", "MAX",
                                                       "5", "0", "0", "0", "1", "0", "2", "noprompt"});
    ASSERT_EQ(lastLine(modify.output), "Command completed successfully.") << modify.output << modify.error;
    const vyntest::ProgramRun during = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_NE(during.output.find("Status of logical device                 : Logical device Reconfiguring\n"),
              std::string::npos)
        << during.output;
    EXPECT_NE(during.output.find("Stripe-unit size                         : 256 KB\n"), std::string::npos);
    EXPECT_EQ(occurrences(during.output, "Logical device number "), 1u);
    // A verify is refused: the reconfiguration is the drive's running task.
    const vyntest::ProgramRun verify = run("default", {"TASK", "START", "1", "LOGICALDRIVE", "0", "VERIFY", "noprompt"});
    EXPECT_EQ(verify.exitCode, 2) << verify.output;
    EXPECT_TRUE(verify.output.find("Task 'Reconfiguration' is already running on this device.") != std::string::npos ||
                verify.output.find("Reconfiguring logical devices cannot be verified.") != std::string::npos)
        << verify.output;
    const vyntest::ProgramRun rename = run("default", {"SETNAME", "1", "LOGICALDRIVE", "0", "Other"});
    EXPECT_NE(rename.output.find("Reconfiguring logical devices cannot be renamed.\n"), std::string::npos)
        << rename.output;

    // The simulated clock passes the task's sixty seconds before the next run.
    vyn::hostsim::Simulator::fromFile("default")->advanceClock(61000);
    const vyntest::ProgramRun after = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_NE(after.output.find("Stripe-unit size                         : 128 KB\n"), std::string::npos)
        << after.output;
    EXPECT_NE(after.output.find("Status of logical device                 : Optimal\n"), std::string::npos);
    EXPECT_NE(after.output.find("Size                                     : 299005 MB\n"), std::string::npos);
    EXPECT_NE(after.output.find("Logical device name                      : Data\n"), std::string::npos);
    EXPECT_EQ(run("default", {"GETSTATUS", "1"}).output.find("Reconfiguration"), std::string::npos);
}

// A member that fails while "Data" changes its stripe is replaced by the hot
// spare as at any other time; the end of the reconfiguration keeps the spare
// where the member was and lets its rebuild run on to its own end.
TEST_F(CreateLogicalDriveEndToEndTest, AMemberReplacedDuringTheStripeChangeStaysReplaced)
{
    ASSERT_NO_FATAL_FAILURE(restripeData());
    passSeconds(10);
    ASSERT_NO_FATAL_FAILURE(succeed({"SETSTATE", "1", "DEVICE", "0", "1", "DDD", "noprompt"}));
    EXPECT_NE(run("default", {"GETSTATUS", "1"}).output.find("Rebuild"), std::string::npos);

    // The reconfiguration ends at 60 s, the rebuild at 70 s.
    passSeconds(55);
    const vyntest::ProgramRun between = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(field(between.output, "Stripe-unit size"), "128 KB") << between.output;
    EXPECT_EQ(field(between.output, "Segment 1"), "Rebuilding (Controller:1,Enclosure:0,Slot:3) VYNSIMSIM1003")
        << between.output;
    const vyntest::ProgramRun rebuilding = run("default", {"GETSTATUS", "1"});
    EXPECT_NE(rebuilding.output.find("Rebuild"), std::string::npos) << rebuilding.output;
    EXPECT_EQ(rebuilding.output.find("Reconfiguration"), std::string::npos) << rebuilding.output;

    passSeconds(10);
    const vyntest::ProgramRun after = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(field(after.output, "Status of logical device"), "Optimal") << after.output;
    EXPECT_EQ(field(after.output, "Stripe-unit size"), "128 KB");
    EXPECT_EQ(field(after.output, "Size"), "299005 MB");
    EXPECT_EQ(field(after.output, "Segment 0"), "Present (Controller:1,Enclosure:0,Slot:0) VYNSIMSIM1000");
    EXPECT_EQ(field(after.output, "Segment 1"), "Present (Controller:1,Enclosure:0,Slot:3) VYNSIMSIM1003");
    EXPECT_EQ(field(after.output, "Segment 2"), "Present (Controller:1,Enclosure:0,Slot:2) VYNSIMSIM1002");
    const vyntest::ProgramRun status = run("default", {"GETSTATUS", "1"});
    EXPECT_EQ(status.output.find("Rebuild"), std::string::npos) << status.output;
}

// A controller cannot restripe data it cannot read: when "Data" loses a
// second member during its stripe change, the reconfiguration ends in
// failure at once, and "Data" stays failed with its stripe as it was.
TEST_F(CreateLogicalDriveEndToEndTest, TheStripeChangeOfAFailedLogicalDriveEndsInFailure)
{
    ASSERT_NO_FATAL_FAILURE(restripeData());
    passSeconds(10);
    ASSERT_NO_FATAL_FAILURE(succeed({"SETSTATE", "1", "DEVICE", "0", "1", "DDD", "noprompt"}));
    passSeconds(5);
    ASSERT_NO_FATAL_FAILURE(succeed({"SETSTATE", "1", "DEVICE", "0", "0", "DDD", "noprompt"}));

    const auto morphs = [] {
        std::vector<uint32_t> statuses;
        const std::unique_ptr<vyn::hostsim::Simulator> saved = vyn::hostsim::Simulator::fromFile("default");
        for (const auto& [id, task] : saved->controller(0).tasks)
            if (task.job == 108)
                statuses.push_back(task.status);
        return statuses;
    };
    EXPECT_EQ(morphs(), std::vector<uint32_t>{2});
    EXPECT_EQ(run("default", {"GETSTATUS", "1"}).output.find("Reconfiguration"), std::string::npos);

    passSeconds(61);
    const vyntest::ProgramRun after = run("default", {"GETCONFIG", "1", "LD"});
    EXPECT_EQ(field(after.output, "Status of logical device"), "Failed") << after.output;
    EXPECT_EQ(field(after.output, "Stripe-unit size"), "256 KB");
    EXPECT_EQ(morphs(), std::vector<uint32_t>{2});
}

// The logical drives GETCONFIG lists, by number: size and stripe.
std::map<std::string, std::pair<std::string, std::string>> logicalDrives(const std::string& config)
{
    std::map<std::string, std::pair<std::string, std::string>> out;
    std::istringstream in(config);
    std::string number;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 22, "Logical device number ") == 0)
            number = line.substr(22);
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string value = line.substr(colon + 2);
        if (line.find("   Size ") == 0)
            out[number].first = value;
        else if (line.find("Stripe-unit size") != std::string::npos)
            out[number].second = value;
    }
    return out;
}

// Whether two chunks GETXML lists on drive 0:`device` share a block.
bool chunksOverlap(const std::string& xml, const std::string& device)
{
    const std::vector<XmlChunk> chunks = chunksOn(xml, device);
    for (size_t i = 0; i < chunks.size(); ++i)
        for (size_t j = i + 1; j < chunks.size(); ++j)
            if (chunks[i].start < chunks[j].start + chunks[j].blocks &&
                chunks[j].start < chunks[i].start + chunks[i].blocks)
                return true;
    return false;
}

// A stripe change keeps its logical drive's blocks: "b" below a container
// numbered lower than it (which took the end of the drives) keeps its 2048
// MB where they were, and no block is shared.
TEST_F(CreateLogicalDriveEndToEndTest, AStripeChangeKeepsTheSizeAndPlaceOfItsLogicalDrive)
{
    const std::vector<std::pair<std::string, std::string>> made = {{"a", "1024"}, {"b", "2048"}, {"d", "608824"}};
    for (const auto& [name, size] : made)
        ASSERT_NO_FATAL_FAILURE(
            succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", name, size, "0", "0", "4", "0", "5", "noprompt"}));
    ASSERT_NO_FATAL_FAILURE(succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"}));
    ASSERT_NO_FATAL_FAILURE(
        succeed({"CREATE", "1", "LOGICALDRIVE", "NAME", "c", "1500", "0", "0", "4", "0", "5", "noprompt"}));
    const std::string xmlBefore = run("default", {"GETXML", "1"}).output;
    ASSERT_FALSE(chunksOverlap(xmlBefore, "4"));

    ASSERT_NO_FATAL_FAILURE(
        succeed({"MODIFY", "1", "FROM", "2", "TO", "STRIPESIZE", "128", "2048", "0", "0", "4", "0", "5", "noprompt"}));
    passSeconds(61);
    const auto drives = logicalDrives(run("default", {"GETCONFIG", "1", "LD"}).output);
    ASSERT_EQ(drives.count("2"), 1u);
    EXPECT_EQ(drives.at("2").first, "2048 MB");
    EXPECT_EQ(drives.at("2").second, "128 KB");
    EXPECT_EQ(drives.at("1").first, "1500 MB");
    EXPECT_EQ(drives.at("3").first, "608824 MB");
    const std::string xml = run("default", {"GETXML", "1"}).output;
    EXPECT_FALSE(chunksOverlap(xml, "4"));
    EXPECT_FALSE(chunksOverlap(xml, "5"));
    EXPECT_EQ(run("default", {"GETSTATUS", "1"}).output.find("Reconfiguration"), std::string::npos);
}

}  // namespace
