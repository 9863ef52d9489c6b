/*
 * Tests the CREATE command of the command-line engine for logical drives and JBODs. Each test
 * builds an argument list and runs it through the CommandTest helpers, then checks three things:
 * the exit code, the printed text and the controller requests the scenario recorded. runShown
 * returns the real output and sets the exit code, while runProvider returns the provider's text,
 * value and warning type. Fixtures are picked with use and altered with changeTree. The scenario's
 * canned answers (answer, giveDefaultName, makeDrive, seedTasks) decide what the library reports
 * back. Across these tests exit 3 goes with argument errors and unsupported options, 2 with
 * aborts, and 1 with failures or completion with errors.
 */
#include "CommandTest.h"

#include "RaidModel/Interface/Features.h"
#include "cli/Engine.h"
#include "cli/commands/Create.h"
#include "common/Progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vyntest;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Empty subclass so that TEST_F reaches the CommandTest helpers and scenario under the CreateTest
// suite name.
class CreateTest : public CommandTest {};

TEST_F(CreateTest, Raid5OnThreeDrivesIsCreatedAsRequested)
{
    // After the name come size 100, RAID level 5 and the channel/device pairs 0,0 0,1 0,2. Each
    // member gets 102400 in the request, half the 204800 a RAID 1 member of size 100 gets
    // elsewhere, because RAID 5 on three drives spreads the size over two data members. The stripe
    // defaults to 256.
    EXPECT_EQ(run({"CREATE", "1", "LOGICALDRIVE", "NAME", "web", "100", "5", "0", "0", "0", "1", "0", "2", "noprompt"}), 0);
    EXPECT_EQ(realOut(), "Controllers found: 1\n\nCreating logical device: web\n\nCommand completed successfully.\n");
    EXPECT_THAT(calls(),
                ElementsAre("createLogicalDrive adapter=0 | \"web\", 5, 256, [0,0@0+102400;0,1@0+102400;0,2@0+102400]"));

    // The provider keeps only what the command printed while acting.
    const ProviderResult provider = runProvider(
        {"CREATE", "1", "LOGICALDRIVE", "NAME", "web", "100", "5", "0", "0", "0", "1", "0", "2", "noprompt"}, true);
    // The provider text starts at the creation notice and leaves out the "Controllers found" line
    // of the real output.
    EXPECT_EQ(provider.text, "Creating logical device: web\n\nCommand completed successfully.\n");
    EXPECT_EQ(provider.value, 0);
    EXPECT_EQ(provider.warningType, 0);
}

TEST_F(CreateTest, SizeBelowTwentyMegabytesIsRefused)
{
    int code = -1;
    const std::string shown = runShown({"CREATE", "1", "LOGICALDRIVE", "19", "1", "0", "0", "0", "1"}, code);
    // 19 is refused with exit 2 before any request reaches the controller, as the empty call list
    // shows.
    EXPECT_EQ(code, 2);
    EXPECT_EQ(shown, "Controllers found: 1\nRequested logical device size is too small.\n\nCommand aborted.\n");
    EXPECT_THAT(calls(), IsEmpty());
    // 20 is the smallest size accepted. The RAID 1 request gives each of its two members 40960,
    // which is 2048 per requested unit, the same ratio as 100 giving 204800.
    runShown({"CREATE", "1", "LOGICALDRIVE", "20", "1", "0", "0", "0", "1"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_THAT(calls(), ElementsAre("createLogicalDrive adapter=0 | \"LogicalDrv 0\", 1, 256, [0,0@0+40960;0,1@0+40960]"));
}

}  // namespace

namespace {

TEST_F(CreateTest, OptionCases)
{
    // Each row gives the fixture to load, the features to switch on, the words after LOGICALDRIVE,
    // the exit code, a piece of the output and the single createLogicalDrive request expected.
    // Both " Data" and "data" collide with the ld fixture's drive, so the name check ignores case
    // and a leading space. RAID 6 is recorded as level 18 with featRaid6RS on and as 16 without
    // it. Stripe sizes 2048 and 8 are refused, while 64 is passed on as given.
    const struct {
        const char* fixture;
        // Switched on one by one with setFeatureChange after the fixture loads; an empty list runs
        // the fixture as it is.
        std::vector<FeatureEnum> features;
        std::vector<std::string> words;
        int exitCode;
        const char* shown;       // a line of the real output
        const char* created;     // the start of the recorded request; null: none
    } cases[] = {
        {"basic", {}, {"NAME", "abcdefghijklmnopq", "100", "1", "0", "0", "0", "1"}, 3,
         "\nLogical device name must be no more than 16 characters\nInvalid arguments.\n", nullptr},
        {"ld", {}, {"NAME", " Data", "100", "1", "0", "2", "0", "3"}, 2,
         "\nThere exists another logical device with that name.\n\nCommand aborted.\n", nullptr},
        {"ld", {}, {"NAME", "data", "100", "1", "0", "2", "0", "3"}, 2, "\nThere exists another logical device with that name.\n", nullptr},
        {"basic", {}, {"NAME", "tab\there", "100", "1", "0", "0", "0", "1"}, 3,
         "\nOne or more characters in the logical device name is invalid.\n", nullptr},
        {"ld", {featRaidVolume}, {"RCACHE", "ron", "RVOLUME", "0", "1"}, 3, "Invalid arguments.\n", nullptr},
        {"ld", {featRaidVolume}, {"RVOLUME", "0", "0"}, 2,
         "\nLogical device members of a raid volume must be distinct\n\nCommand aborted.\n", nullptr},
        {"ld", {}, {"RVOLUME", "0", "1"}, 3, "\nThe selected controller does not support raid volume creation.\n",
         nullptr},
        {"basic", {}, {"STRIPESIZE", "64", "100", "1", "0", "0", "0", "1"}, 0,
         "The STRIPESIZE option will be ignored for a logical device of this raid level.\n\n"
         "Creating logical device: LogicalDrv 0\n",
         "createLogicalDrive adapter=0 | \"LogicalDrv 0\", 1, 64, [0,0@0+204800;0,1@0+204800]"},
        {"basic", {}, {"STRIPESIZE", "2048", "100", "1", "0", "0", "0", "1"}, 3, "Invalid arguments.\n", nullptr},
        {"basic", {}, {"STRIPESIZE", "8", "100", "1", "0", "0", "0", "1"}, 3, "Invalid arguments.\n", nullptr},
        {"basic", {featRaid6RS}, {"100", "6", "0", "0", "0", "1", "0", "2", "0", "3"}, 0, "Creating logical device: LogicalDrv 0\n",
         "createLogicalDrive adapter=0 | \"LogicalDrv 0\", 18, 256, [0,0@0+102400;0,1@0+102400;0,2@0+102400;0,3@0+102400]"},
        {"basic", {}, {"100", "6", "0", "0", "0", "1", "0", "2", "0", "3"}, 0, "Creating logical device: LogicalDrv 0\n",
         "createLogicalDrive adapter=0 | \"LogicalDrv 0\", 16, 256, [0,0@0+102400;0,1@0+102400;0,2@0+102400;0,3@0+102400]"},
        {"basic", {}, {"100", "1E", "0", "0", "0", "1", "0", "2"}, 2, "The selected RAID level is not supported by this controller.\n",
         nullptr},
        {"basic", {}, {"0", "1", "0", "0", "0", "1"}, 3, "Invalid arguments.\n", nullptr},
        {"basic", {}, {"MAX", "1", "0", "0", "0", "1"}, 0, "Creating logical device: LogicalDrv 0\n",
         "createLogicalDrive adapter=0 | \"LogicalDrv 0\", 1, 256, [0,0@0+286748672;0,1@0+286748672]"},
        {"basic", {}, {"RCACHE", "rxx", "100", "1", "0", "0", "0", "1"}, 3, "\nInvalid read cache mode input.\n", nullptr},
        {"basic", {}, {"ORVEXAREADCACHE", "ion", "100", "1", "0", "0", "0", "1"}, 3,
         "Controller 0 does not support Orvexa read and write cache.\n", nullptr},
        {"basic", {}, {"WRITEPOLICY", "WB", "100", "1", "0", "0", "0", "1"}, 3, "Controller 0 does not support Orvexa write cache.\n",
         nullptr},
        {"basic", {}, {"PRIORITY", "urgent", "100", "1", "0", "0", "0", "1"}, 3,
         "\nInvalid Initialization Priority input.\nValid inputs are HIGH, MED, or LOW.\n", nullptr},
        {"basic", {}, {"METHOD", "fast", "100", "1", "0", "0", "0", "1"}, 3, "\nInvalid Initialization Method input.\n", nullptr},
        {"basic", {}, {"LEGS", "1", "100", "1", "0", "0", "0", "1"}, 3, "Invalid arguments.\n", nullptr},
        {"basic", {}, {"100", "1", "0", "0", "0", "0"}, 3,
         "\nCannot use a drive multiple times in one logical device!\n", nullptr},
        {"basic", {}, {"100", "5", "0", "0", "0", "1"}, 2, "Incorrect number of disks for the requested RAID type.\n",
         nullptr},
        {"basic", {}, {"100", "1", "0", "0", "0", "7"}, 2, "A selected device is not available for use.\n", nullptr},
    };
    // Each row loads its own fixture first and then switches on only the features it lists.
    for (const auto& c : cases) {
        // Prints the row's word list with any failure, since rows share fixtures and messages.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        use(c.fixture);
        for (FeatureEnum feature : c.features)
            scenario->changeTree(setFeatureChange(feature, 1));
        std::vector<std::string> words = {"CREATE", "1", "LOGICALDRIVE"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // Appended to every row so that no run stops at the confirmation question.
        words.push_back("noprompt");
        int code = -1;
        const std::string shown = runShown(words, code);
        EXPECT_EQ(code, c.exitCode);
        // Only a substring is checked, because most rows print more around the line that matters.
        EXPECT_THAT(shown, HasSubstr(c.shown));
        if (c.created != nullptr) {
            // ElementsAre with one string demands exactly one creation request with exactly that
            // text.
            EXPECT_THAT(scenario->callsOf("createLogicalDrive"), ElementsAre(c.created));
        } else {
            EXPECT_THAT(scenario->callsOf("createLogicalDrive"), IsEmpty());
        }
    }
}

}  // namespace

namespace {

TEST_F(CreateTest, ProviderPhases)
{
    // The acting phase keeps only what was printed after the question.
    const std::vector<std::string> raid1 = {"CREATE", "1", "LOGICALDRIVE", "STRIPESIZE", "64", "100", "1",
                                            "0", "0", "0", "1", "noprompt"};
    // RAID 1 with STRIPESIZE 64 through the provider. The text starts at the creation notice, and
    // the request still records stripe 64.
    ProviderResult result = runProvider(raid1, true);
    EXPECT_EQ(result.text, "Creating logical device: LogicalDrv 0\n\nCommand completed successfully.\n");
    EXPECT_THAT(scenario->callsOf("createLogicalDrive"), ElementsAre(HasSubstr("\"LogicalDrv 0\", 1, 64")));

    // The first phase: the default name announced, then the question.
    use("ld");
    // With no noprompt the run stops at the confirmation question. Its text holds the controller
    // count, the blank-name notice with the default LogicalDrv 1 and the prompt.
    result = runProvider({"CREATE", "1", "LOGICALDRIVE", "NAME", "   ", "100", "1", "0", "2", "0", "3"}, true);
    EXPECT_EQ(result.text, "Controllers found: 1\n\nLogical device name cannot be blank. Default name LogicalDrv 1 "
                           "will be assigned.\n\nDo you want to add a logical device to the configuration?\n"
                           "Press y, then ENTER to continue or press ENTER to abort: ");
    // The stop at the question comes with warning type 1 and value 0, and the empty call list
    // shows nothing was sent to the controller.
    EXPECT_EQ(result.warningType, 1);
    EXPECT_EQ(result.value, 0);
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(CreateTest, DefaultNamesSkipTakenOnes)
{
    // Renames drive 0 "LogicalDrv 1" and adds drive 2 "LogicalDrv 3" on devices 2 and 3, so the id
    // and the name of each candidate default must both be free. The new extent on device 2 is
    // expected to start at 40960.
    use("ld").changeTree([](System& root) {
        fixtureLogicalDrive(root, 0).setNameForTest("LogicalDrv 1");
        addFixtureLogicalDrive(fixtureAdapter(root), 2, "LogicalDrv 3", RAID_LEVEL_1, {2, 3}, 0, 40960, 40960);
    });
    int code = -1;
    runShown({"CREATE", "1", "LOGICALDRIVE", "100", "1", "0", "2", "0", "3", "noprompt"}, code);
    // Id 1 is free, "LogicalDrv 1" taken, "LogicalDrv 2" not.
    EXPECT_THAT(scenario->callsOf("createLogicalDrive"), ElementsAre(HasSubstr("\"LogicalDrv 2\", 1, 256, [0,2@40960")));
}

// The library gives a default name where the drive is made, and another
// creation may have taken the one the command read by then: the command
// announces the name the library handed back, in the notice of a blank name
// too, and its own read only where the library gave none to a drive it
// made; a creation that failed before the library chose announces none. A
// name the user gives stands whatever the library hands back. The
// provider's acting phase shows what it showed before: nothing printed ahead
// of the creation.
TEST_F(CreateTest, TheDefaultNameAnnouncedIsTheOneTheLibraryGave)
{
    const std::vector<std::string> raid1 = {"100", "1", "0", "2", "0", "3"};
    const std::vector<std::string> blank = {"NAME", "  ", "100", "1", "0", "2", "0", "3"};
    // Switches on RAID volumes and adds drives 1 and 2, which gives RVOLUME 1 2 two existing
    // members to join. The library then hands back LogicalDrv 4 for the volume.
    const TreeChange twoMoreDrives = [](System& root) {
        FixtureAdapter& adapter = fixtureAdapter(root);
        adapter.setFeature(featRaidVolume, 1);
        addFixtureLogicalDrive(adapter, 1, "Second", RAID_LEVEL_1, {2, 3}, 0, 40960, 40960);
        addFixtureLogicalDrive(adapter, 2, "Third", RAID_LEVEL_1, {}, 0, 0, 40960);
    };
    // A creation answered with -1 ends with "The requested action is not supported" and "Command
    // failed." with exit 1.
    Ret failed(-1);
    const struct {
        const char* what;
        std::vector<std::string> words;  // after LOGICALDRIVE
        TreeChange tree;
        const char* given;  // the name the library hands back
        Ret created;
        bool provider;
        int exitCode;
        const char* shown;
    } cases[] = {
        {"by default", raid1, nullptr, "LogicalDrv 2", Ret(0), false, 0,
         "Controllers found: 1\n\nCreating logical device: LogicalDrv 2\n\nCommand completed successfully.\n"},
        {"a blank name", blank, nullptr, "LogicalDrv 2", Ret(0), false, 0,
         "Controllers found: 1\n\nLogical device name cannot be blank. Default name LogicalDrv 2 will be assigned.\n\n"
         "Creating logical device: LogicalDrv 2\n\nCommand completed successfully.\n"},
        {"a blank name through the provider", blank, nullptr, "LogicalDrv 2", Ret(0), true, 0,
         "Creating logical device: LogicalDrv 2\n\nCommand completed successfully.\n"},
        {"a RAID volume", {"RVOLUME", "1", "2"}, twoMoreDrives, "LogicalDrv 4", Ret(0), false, 0,
         "Controllers found: 1\n\nCreating logical device: LogicalDrv 4\n\nCommand completed successfully.\n"},
        {"a name given", {"NAME", "web", "100", "1", "0", "2", "0", "3"}, nullptr, "LogicalDrv 2", Ret(0), false, 0,
         "Controllers found: 1\n\nCreating logical device: web\n\nCommand completed successfully.\n"},
        // The library failed before it chose: no drive has the name the
        // command read, so none is announced; the notice of a blank name
        // names none either.
        {"none given", raid1, nullptr, "", failed, false, 1,
         "Controllers found: 1\n\nThe requested action is not supported\n\nCommand failed.\n"},
        {"a blank name, none given", blank, nullptr, "", failed, false, 1,
         "Controllers found: 1\n\nThe requested action is not supported\n\nCommand failed.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        use("ld");
        if (c.tree)
            scenario->changeTree(c.tree);
        // Sets the name the library hands back; rows where the creation fails give none.
        scenario->giveDefaultName(c.given);
        scenario->answer("createLogicalDrive", c.created);
        std::vector<std::string> words = {"CREATE", "1", "LOGICALDRIVE"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.push_back("noprompt");
        std::string shown;
        // Provider rows check only the text; the exit code is checked only on the runShown path.
        if (c.provider) {
            shown = runProvider(words, true).text;
        } else {
            int code = -1;
            shown = runShown(words, code);
            EXPECT_EQ(code, c.exitCode) << shown;
        }
        EXPECT_EQ(shown, c.shown);
        // Every row sends exactly one creation request, so the rows differ only in what came back
        // from it.
        EXPECT_EQ(scenario->callsOf("createLogicalDrive").size(), 1u);
    }
}

// A creation whose drive stands although a step after the request that made
// it failed announces the drive by number with what could not be done, and
// the failure, and ends "with errors" (exit 1), never "Command failed.",
// which a script that retries reads as nothing made; through the provider
// the same. A creation that made nothing still fails, and an initialisation
// that could not start for want of resources keeps its notice.
TEST_F(CreateTest, ADriveMadeBeforeALaterStepFailedIsAnnouncedNotReportedAsNotMade)
{
    // Fixed command: name web, RAID 1 of size 100 on devices 0,2 and 0,3.
    const std::vector<std::string> named = {"CREATE", "1", "LOGICALDRIVE", "NAME", "web", "100", "1",
                                            "0",      "2", "0",            "3",    "noprompt"};
    // Both failures return -5 and differ only in their API error. The first must be announced with
    // driverText after the notice, while the second gets the manual-start notice and exit 0.
    Ret driverFailed(-5);
    driverFailed.setApiError(479);
    Ret noResources(-5);
    noResources.setApiError(609);
    const std::string driverText = "The driver could not execute the requested IOCTL";
    const struct {
        const char* what;
        // Drive number the creation reports as made; the row "nothing made" uses -1 and expects no
        // announcement.
        long made;
        // A MADE_STEP_* value naming the step that failed. Adding MADE_NAMED means the name was
        // applied first, which is what puts "(web)" into the announcement.
        unsigned step;
        Ret created;
        bool provider;
        int exitCode;
        const char* announced;  // "" for no announcement
        const char* ending;
    } cases[] = {
        {"its name", 2, LogicalDriveSpec::MADE_STEP_NAME, driverFailed, false, 1,
         "Logical device 2 was created, but the name web could not be given to it:\n", "Command completed with errors.\n"},
        {"its host disk", 2, LogicalDriveSpec::MADE_STEP_HOST | LogicalDriveSpec::MADE_NAMED, driverFailed, false, 1,
         "Logical device 2 (web) was created, but it could not be given to the operating system:\n",
         "Command completed with errors.\n"},
        {"its cache", 0, LogicalDriveSpec::MADE_STEP_CACHE | LogicalDriveSpec::MADE_NAMED, driverFailed, false, 1,
         "Logical device 0 (web) was created, but its cache settings could not be applied:\n",
         "Command completed with errors.\n"},
        {"its build", 3, LogicalDriveSpec::MADE_STEP_INIT | LogicalDriveSpec::MADE_NAMED, driverFailed, true, 1,
         "Logical device 3 (web) was created, but its initialization could not be started:\n",
         "Command completed with errors.\n"},
        {"another step", 3, LogicalDriveSpec::MADE_STEP_NONE | LogicalDriveSpec::MADE_NAMED, driverFailed, false, 1,
         "Logical device 3 (web) was created, but a step after its creation failed:\n",
         "Command completed with errors.\n"},
        {"its clearing, before its name", 1, LogicalDriveSpec::MADE_STEP_CLEAR, driverFailed, false, 1,
         "Logical device 1 was created without the name web, and its file system could not be cleared:\n",
         "Command completed with errors.\n"},
        {"nothing made", -1, 0, driverFailed, false, 1, "", "Command failed.\n"},
        {"a build without resources", 2, LogicalDriveSpec::MADE_STEP_INIT, noResources, false, 0, "",
         "You must start the task manually at a later time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        use("ld");
        // The scenario reports this drive and step as the creation's result, with c.created as its
        // return value.
        scenario->makeDrive(c.made, c.step);
        scenario->answer("createLogicalDrive", c.created);
        std::string shown;
        if (c.provider) {
            const ProviderResult answer = runProvider(named, true);
            shown = answer.text;
            // On the provider path the value has to equal the exit code the command line would
            // give.
            EXPECT_EQ(answer.value, c.exitCode) << shown;
        } else {
            int code = -1;
            shown = runShown(named, code);
            EXPECT_EQ(code, c.exitCode) << shown;
        }
        EXPECT_THAT(shown, HasSubstr("Creating logical device: web\n"));
        // Rows with an announcement must show it followed by driverText and never "Command
        // failed."; the other rows must show no "was created" at all.
        if (*c.announced != '\0') {
            EXPECT_THAT(shown, HasSubstr(std::string(c.announced) + driverText));
            EXPECT_THAT(shown, Not(HasSubstr("Command failed.")));
        } else {
            EXPECT_THAT(shown, Not(HasSubstr("was created")));
        }
        EXPECT_THAT(shown, HasSubstr(c.ending));
        EXPECT_EQ(scenario->callsOf("createLogicalDrive").size(), 1u);
    }
}

TEST_F(CreateTest, JbodsUpToTheControllersLimit)
{
    // A JBOD limit of 1 makes the second JBOD of the request unwanted.
    scenario->changeTree([](System& root) { fixtureAdapter(root).setJBODLimit(1); });
    int code = -1;
    // Two JBODs are asked for, but only 0,1 is made. The run still exits 0 and prints that no more
    // may be created.
    const std::string shown = runShown({"CREATE", "1", "JBOD", "0", "1", "0", "2"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_THAT(calls(), ElementsAre("createJBOD adapter=0,channel=0,device=1"));
    EXPECT_EQ(shown, "Controllers found: 1\nCreated JBOD: 0,1\nNo more JBODs may be created.\n\n"
                     "Command completed successfully.\n");

    // Marks 0,2 failed and clears the recorded calls, so the next check sees only the second run.
    // The run is refused before any request, with exit 2.
    scenario->changeTree([](System& root) { fixtureDrive(root, 0, 2).setStateProperty(PD_FAILED); });
    scenario->clearCalls();
    EXPECT_EQ(runShown({"CREATE", "1", "JBOD", "0", "1", "0", "2"}, code),
              "Controllers found: 1\nA selected device is not available for use.\n\nCommand aborted.\n");
    EXPECT_EQ(code, 2);
    EXPECT_THAT(calls(), IsEmpty());

    // No attempt at all: aborted.
    use("basic").changeTree([](System& root) {
        fixtureAdapter(root).setJBODLimit(1);
        fixtureDrive(root, 0, 0).setJBODForTest(true);
    });
    EXPECT_THAT(runShown({"CREATE", "1", "JBOD", "0", "1"}, code), EndsWith("\nCommand aborted.\n"));
    EXPECT_EQ(code, 2);
    // Without featJBOD the controller refuses the feature outright with exit 2.
    use("basic").changeTree(setFeatureChange(featJBOD, 0));
    EXPECT_THAT(runShown({"CREATE", "1", "JBOD", "0", "1"}, code),
                HasSubstr("The requested feature is not supported on this controller.\n"));
    EXPECT_EQ(code, 2);
    // Without featJBODDriver the command only warns, and the run still exits 0.
    use("basic").changeTree(setFeatureChange(featJBODDriver, 0));
    EXPECT_THAT(runShown({"CREATE", "1", "JBOD", "0", "1"}, code),
                HasSubstr("WARNING: The selected controller supports JBODs, but the currently\n"));
    EXPECT_EQ(code, 0);
}

TEST_F(CreateTest, Raid6StripeLimitMessage)
{
    // Built directly so that its limit helpers can be called without running a command.
    Create create;
    // Returns 5 and writes the 256k message into the global retString.
    EXPECT_EQ(create.check_raid6_limits(8, 512, RAID_LEVEL_6), 5);
    EXPECT_EQ(retString, "The maximum stripe size allowed for the selected configuration is 256k.\n");
    // Cleared so that the checks below see only what later calls write.
    retString.clear();
    EXPECT_EQ(create.check_raid6_limits(8, 256, RAID_LEVEL_6), 0);
    // Returns 1 and leaves retString empty, so not every refusal writes a message.
    EXPECT_EQ(create.check_raid6_limits(17, 16, RAID_LEVEL_6), 1);
    EXPECT_EQ(retString, "");
    unsigned long long segment = 0;
    // Expected segment is 30720 / 15 * 17 / 17, which works out to 2048.
    EXPECT_EQ(create.set_raid6_chunksize(15 * 2048, segment, 17, RAID_LEVEL_6RS), 0);
    EXPECT_EQ(segment, 15u * 2048 / 15 * 17 / 17);
}

TEST_F(CreateTest, SyncWaitsWhileABuildRuns)
{
    use("ld");
    // Collects the pauses the SYNC wait asks for.
    RecordedSleeps sleeps;
    const Addr drive = logicalDriveAddr(0);
    const Progress build = task(TASK_TYPE_BUILD_VERIFY, drive, TASK_STATE_IN_PROGRESS, 10);
    // Three polling rounds: the build is in progress twice and then gone. That gives three
    // getProgress calls and two pauses of 15.
    scenario->seedTaskRounds(drive, {{build}, {build}, {}});
    int code = -1;
    runShown({"CREATE", "1", "LOGICALDRIVE", "SYNC", "100", "1", "0", "2", "0", "3", "noprompt"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scenario->callsOf("getProgress").size(), 3u);
    EXPECT_THAT(sleeps.pauses(), ElementsAre(15u, 15u));

    // A reconfiguration is no reason to wait.
    use("ld");
    // A reconfiguration is polled once and then left running with no pause.
    scenario->seedTasks(drive, {task(TASK_TYPE_RECONFIGURATION, drive, TASK_STATE_IN_PROGRESS, 10)});
    RecordedSleeps none;
    runShown({"CREATE", "1", "LOGICALDRIVE", "SYNC", "100", "1", "0", "2", "0", "3", "noprompt"}, code);
    EXPECT_EQ(scenario->callsOf("getProgress").size(), 1u);
    EXPECT_THAT(none.pauses(), IsEmpty());
}

TEST_F(CreateTest, SyncKeepsTheOutcomeOfTheCreation)
{
    use("ld");
    RecordedSleeps sleeps;
    // The creation is answered with -1, and the failure must survive the SYNC option.
    scenario->answer("createLogicalDrive", Ret(-1));
    int code = -1;
    const std::string shown =
        runShown({"CREATE", "1", "LOGICALDRIVE", "SYNC", "100", "1", "0", "2", "0", "3", "noprompt"}, code);
    EXPECT_NE(code, 0);
    EXPECT_THAT(shown, Not(HasSubstr("Command completed successfully.")));
    // Nothing was created: no wait.
    EXPECT_THAT(scenario->callsOf("getProgress"), IsEmpty());

    // A successful creation stays successful whatever the progress queries
    // answer.
    use("ld");
    // Every progress query fails, yet the run polls once and keeps its success and exit 0.
    scenario->answer("getProgress", Ret(-1));
    EXPECT_THAT(runShown({"CREATE", "1", "LOGICALDRIVE", "SYNC", "100", "1", "0", "2", "0", "3", "noprompt"}, code),
                EndsWith("Command completed successfully.\n"));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scenario->callsOf("getProgress").size(), 1u);
}

}  // namespace

namespace {

TEST_F(CreateTest, ControllerLimits)
{
    // The ld fixture already holds drive 0, so a top-level limit of 1 refuses a second drive.
    use("ld").changeTree([](System& root) { fixtureAdapter(root).setMaxTopLevelLogicalDrives(1); });
    int code = -1;
    EXPECT_THAT(runShown({"CREATE", "1", "LOGICALDRIVE", "100", "1", "0", "2", "0", "3", "noprompt"}, code),
                HasSubstr("Cannot create another logical device. Logical device limit (1) has been reached.\n"));
    EXPECT_EQ(code, 2);
    // Three RAID 0 members against a maximum of 2 is refused with exit 2.
    use("basic").changeTree([](System& root) { fixtureAdapter(root).maxRaid0Members = 2; });
    EXPECT_THAT(runShown({"CREATE", "1", "LOGICALDRIVE", "100", "0", "0", "0", "0", "1", "0", "2", "noprompt"}, code),
                HasSubstr("The requested RAID level cannot contain more than 2 segments; you have selected 3.\n"));
    EXPECT_EQ(code, 2);
    // Neither refused run sent anything to the controller.
    EXPECT_THAT(calls(), IsEmpty());

    // A controller whose stripes stop at 256 KB defaults to 64 KB.
    use("basic").changeTree([](System& root) { fixtureAdapter(root).setStripeSizeLimits(16, 256); });
    // No STRIPESIZE is given, so the request shows the default, 64.
    runShown({"CREATE", "1", "LOGICALDRIVE", "100", "1", "0", "0", "0", "1", "noprompt"}, code);
    EXPECT_THAT(calls(), ElementsAre(HasSubstr("\"LogicalDrv 0\", 1, 64, ")));
}

// The name is checked among the arguments, and another process may give it
// to another drive before the creation: the names are read once more after
// it, and a creation whose drive then shares its name gives way, its drive
// deleted again. It deletes no drive it did not make: a RAID volume's
// creation names no number, so it is not checked again; a drive that no
// longer carries the name is no longer the creation's; and a deletion that
// finds the drive gone has given way all the same.
TEST_F(CreateTest, ANamedCreationGivesWayOnlyWithTheDriveItMade)
{
    const char* const taken = "\nThere exists another logical device with that name.\n";
    const std::vector<std::string> raid1 = {"100", "1", "0", "2", "0", "3"};
    // Logical drive 1 "same", as the creation made it, and drive 0 "Data"
    // renamed "SAME" meanwhile.
    const TreeChange tookTheName = [](System& root) {
        addFixtureLogicalDrive(fixtureAdapter(root), 1, "same", RAID_LEVEL_1, {2, 3}, 0, 204800, 204800);
        fixtureLogicalDrive(root, 0).setNameForTest("SAME");
    };
    // A deletion answered "object not found", or with API error 11, is treated like a successful
    // deletion: both end with exit 2 and the name-taken message.
    Ret notFound;
    notFound.setObjectNotFound();
    Ret containerNotFound;
    containerNotFound.setApiError(11);
    const struct {
        const char* what;
        std::vector<std::string> words;  // after NAME same
        TreeChange before;               // the tree at every discovery
        TreeChange after;                // from the read after the creation on
        Ret deletion;
        int exitCode;
        const char* shown;  // the end of the output
        std::vector<std::string> deleted;
    } cases[] = {
        {"another drive took the name", raid1, nullptr, tookTheName, Ret(0), 2, "\nCommand aborted.\n",
         {"deleteLogicalDrive adapter=0,logicalDrive=1"}},
        {"the deletion fails", raid1, nullptr, tookTheName, Ret(-1), 1, "\nCommand failed.\n",
         {"deleteLogicalDrive adapter=0,logicalDrive=1"}},
        {"another process deleted the drive first", raid1, nullptr, tookTheName, notFound, 2, "\nCommand aborted.\n",
         {"deleteLogicalDrive adapter=0,logicalDrive=1"}},
        {"the controller no longer has its container", raid1, nullptr, tookTheName, containerNotFound, 2,
         "\nCommand aborted.\n", {"deleteLogicalDrive adapter=0,logicalDrive=1"}},
        // Renamed by another process after the creation, before the read.
        {"the drive no longer carries the name", raid1, nullptr,
         [](System& root) {
             addFixtureLogicalDrive(fixtureAdapter(root), 1, "other", RAID_LEVEL_1, {2, 3}, 0, 204800, 204800);
             fixtureLogicalDrive(root, 0).setNameForTest("same");
         },
         Ret(0), 0, "\nCommand completed successfully.\n", {}},
        // The volume is drive 3; its creation answers no number, which reads
        // as drive 0, and drive 0 took the name meanwhile.
        {"a RAID volume", {"RVOLUME", "1", "2"},
         [](System& root) {
             FixtureAdapter& adapter = fixtureAdapter(root);
             adapter.setFeature(featRaidVolume, 1);
             addFixtureLogicalDrive(adapter, 1, "Second", RAID_LEVEL_1, {2, 3}, 0, 40960, 40960);
             addFixtureLogicalDrive(adapter, 2, "Third", RAID_LEVEL_1, {}, 0, 0, 40960);
         },
         [](System& root) {
             addFixtureLogicalDrive(fixtureAdapter(root), 3, "same", RAID_LEVEL_RAID_VOLUME, {}, 0, 0, 81920);
             fixtureLogicalDrive(root, 0).setNameForTest("same");
         },
         Ret(0), 0, "\nCommand completed successfully.\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        use("ld");
        if (c.before)
            scenario->changeTree(c.before);
        // The counter sits behind a shared pointer because the lambda is not mutable. Every copy
        // of the TreeChange must also count the same discoveries. The first discovery, before the
        // creation, is left alone, and every later one applies the row's after change.
        auto discoveries = std::make_shared<int>(0);
        scenario->changeTree([discoveries, after = c.after](System& root) {
            if ((*discoveries)++ > 0)
                after(root);
        });
        // The controller family's creation names the new drive's number,
        // but not a RAID volume's.
        Ret created;
        if (c.words.front() != "RVOLUME")
            created.setMiscErrors(1, 0);
        scenario->answer("createLogicalDrive", created);
        // The deletion answer decides between abort (exit 2) and failure (exit 1) once the
        // creation has given way.
        scenario->answer("deleteLogicalDrive", c.deletion);
        std::vector<std::string> words = {"CREATE", "1", "LOGICALDRIVE", "NAME", "same"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.push_back("noprompt");
        int code = -1;
        const std::string shown = runShown(words, code);
        EXPECT_EQ(code, c.exitCode) << shown;
        // The output must end with the row's closing line.
        EXPECT_THAT(shown, EndsWith(c.shown));
        // A deletion is expected exactly when the name-taken message is printed.
        if (c.deleted.empty()) {
            EXPECT_THAT(shown, Not(HasSubstr(taken)));
        } else {
            EXPECT_THAT(shown, HasSubstr(taken));
        }
        // Every row makes one creation named "same", whether or not it is deleted afterwards.
        EXPECT_THAT(scenario->callsOf("createLogicalDrive"), ElementsAre(HasSubstr("\"same\"")));
        // Exact list: only the drive the creation reported, drive 1, is ever deleted.
        EXPECT_EQ(scenario->callsOf("deleteLogicalDrive"), c.deleted);
    }
}

TEST_F(CreateTest, SyncFollowsTheLastLogicalDriveWithARunningTask)
{
    // Adds drive 1, so that drive 0 carries a build and drive 1 a reconfiguration.
    use("ld").changeTree([](System& root) {
        addFixtureLogicalDrive(fixtureAdapter(root), 1, "Second", RAID_LEVEL_1, {2, 3}, 0, 40960, 40960);
    });
    scenario->seedTasks(logicalDriveAddr(0), {task(TASK_TYPE_BUILD_VERIFY, logicalDriveAddr(0), TASK_STATE_IN_PROGRESS, 5)});
    scenario->seedTasks(logicalDriveAddr(1), {task(TASK_TYPE_RECONFIGURATION, logicalDriveAddr(1), TASK_STATE_IN_PROGRESS, 5)});
    RecordedSleeps sleeps;
    int code = -1;
    // Progress is read for drive 0 and then drive 1. The last drive with a task is drive 1, and
    // its task is a reconfiguration, so there is no pause even though drive 0 is building.
    runShown({"CREATE", "1", "LOGICALDRIVE", "SYNC", "MAX", "1", "0", "2", "0", "3", "noprompt"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_THAT(scenario->callsOf("getProgress"),
                ElementsAre("getProgress adapter=0,logicalDrive=0", "getProgress adapter=0,logicalDrive=1"));
    EXPECT_THAT(sleeps.pauses(), IsEmpty());
}

}  // namespace
