/*
 * Tests of the SETCACHE and SETPRIORITY commands on recorded controllers. Most checks are table
 * rows: each row picks a fixture tree by name and may change it with a TreeChange before the
 * command runs. expectOutcome then checks the exit code, the shown text when one is given, and the
 * exact library calls. In the tables, bad arguments give 3, a request refused by state or feature
 * gives 2, and a done change gives 0. Separate tests check when the provider asks before acting
 * (warning type 1, prompt text, no calls yet), and that SetPriority run with no system fails
 * without any call.
 */
#include "ActionCommandTest.h"

#include "RaidModel/Interface/Channel.h"
#include "RaidModel/Interface/Enclosure.h"
#include "cli/Engine.h"
#include "cli/commands/SetPriority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vyntest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class CacheAndPriorityCommandTest : public ActionCommandTest {};

// One table row for either command. Its fields are read only by the loops below and expectOutcome.
struct CommandCase {
    const char* fixture;
    std::vector<std::string> words;
    // When this is empty, the fixture tree is used unchanged (see the check in the loop).
    TreeChange change;
    int exitCode;
    const char* shown;  // null: not checked
    // These calls are expected exactly and in order. An empty list means no library call may be
    // made.
    std::vector<std::string> calls;
};

// The lambda captures both modes by value and sets the adapter's SATA and SAS drive cache modes.
// In the table, (3, 3) makes the controller refuse both the global SATA and SAS settings with exit
// 2.
TreeChange driveCacheModes(int sata, int sas)
{
    return [sata, sas](System& root) { fixtureAdapter(root).setDriveCacheModesForTest(sata, sas); };
}

// The first change runs, then the second, on the same tree. Both are captured by copy, so the
// result outlives its arguments.
TreeChange twoChanges(TreeChange first, TreeChange second)
{
    return [first, second](System& root) {
        first(root);
        second(root);
    };
}

// This single buffer is passed for every text argument of the enclosure.
char enclosureText[] = "ENCL";

// An enclosure is added as device 7 on channel 0. "DEVICE 0 7" then names a device that exists but
// is not a hard drive.
void addEnclosure(System& root)
{
    FixtureAdapter& adapter = fixtureAdapter(root);
    Channel* channel = adapter.getChannel(0);
    channel->addChild(new Enclosure(&adapter, channel, 7, enclosureText, enclosureText, enclosureText,
                                    enclosureText, PD_READY, enclosureText));
}

TEST_F(CacheAndPriorityCommandTest, SetCache)
{
    // The same text serves both the logical-drive wb case and the wb case for drive 0,2, which are
    // already in that mode.
    const std::string same = "New write cache mode is the same as the old write cache mode.\n";
    // The rows show the forms accepted. The cache option is case-insensitive ("WT" works). An
    // extra word after the LOGICALDRIVE form gives exit 3, while an extra word after the DEVICE
    // form is ignored and the change still runs. Each done option maps to fixed arguments, e.g. wt
    // to "4, 1" and roff to "1, 4". With the preference set, roff first changes the preferred
    // cache and then the read cache.
    const CommandCase cases[] = {
        {"ld", {"LOGICALDRIVE", "0", "wb", "extra"}, nullptr, 3, "Invalid arguments.\n", {}},
        {"ld", {"LOGICALDRIVE", "0", "xyz"}, nullptr, 3, "Invalid cache option specified\nInvalid arguments.\n", {}},
        {"ld", {"LOGICALDRIVE", "x", "wt"}, nullptr, 3, nullptr, {}},
        {"ld", {"LOGICALDRIVE", "0", "wb"}, nullptr, 2, same.c_str(), {}},
        {"ld", {"LOGICALDRIVE", "0", "wb", "noprompt"}, nullptr, 2, same.c_str(), {}},
        {"ld", {"LOGICALDRIVE", "0", "WT"}, nullptr, 0, nullptr, {"setLogicalDriveCache adapter=0,logicalDrive=0 | 4, 1"}},
        {"ld", {"LOGICALDRIVE", "0", "wbb"}, nullptr, 0, nullptr,
         {"setLogicalDriveCache adapter=0,logicalDrive=0 | 4, 3"}},
        {"ld", {"LOGICALDRIVE", "0", "ron"}, nullptr, 2,
         "New read cache mode is the same as the old read cache mode.\n", {}},
        {"ld", {"LOGICALDRIVE", "0", "roff"}, nullptr, 0, nullptr,
         {"setLogicalDriveCache adapter=0,logicalDrive=0 | 1, 4"}},
        {"ld", {"LOGICALDRIVE", "0", "clearcache"}, nullptr, 0, nullptr,
         {"setLogicalDriveCache adapter=0,logicalDrive=0 | 5, 4"}},
        {"ld", {"LOGICALDRIVE", "0", "roff"}, setFeatureChange(featReadCacheChangeable, 0), 2,
         "Controller does not support read cache changes.\n", {}},
        {"ld", {"LOGICALDRIVE", "0", "wt"}, setFeatureChange(featCacheSupport, 0), 2,
         "Command not supported for this controller\n", {}},
        {"ld", {"LOGICALDRIVE", "7", "wt"}, nullptr, 2, "Logical device 7 does not exist.\n", {}},
        {"mixed", {"LOGICALDRIVE", "1", "wt"}, nullptr, 2,
         "logical device 1 is in failed state. Cache settings cannot be changed for offline/failed array.\n", {}},
        {"ld",
         {"LOGICALDRIVE", "0", "roff"},
         twoChanges(setFeatureChange(featOrvexaSupport, 1),
                    [](System& root) {
                        // The preferred setting is given as a plain number cast to the enum type.
                        // With Orvexa support on, this makes roff touch the preference first.
                        fixtureLogicalDrive(root, 0).setOrvexaPreferredForTest(
                            static_cast<EnumOrvexaPreferredSetting>(2));
                    }),
         0,
         nullptr,
         {"setOrvexaPreferredCache adapter=0,logicalDrive=0 | 1",
          "setLogicalDriveCache adapter=0,logicalDrive=0 | 1, 4"}},
        {"ld", {"DEVICE", "SATA", "wb", "SAS", "wt"}, driveCacheModes(1, 0), 0, nullptr,
         {"setControllerPhysicalDriveCache adapter=0 | 0, 1"}},
        {"ld", {"DEVICE", "SAS", "wb", "SAS", "wt"}, driveCacheModes(1, 1), 0, nullptr,
         {"setControllerPhysicalDriveCache adapter=0 | 1, 0"}},
        {"ld", {"DEVICE", "SATA", "wt", "SAS", "wb"}, driveCacheModes(1, 1), 0,
         "New SATA cache mode is the same as the old SATA cache mode.\nThe selected parameter will be ignored.\n",
         {"setControllerPhysicalDriveCache adapter=0 | 1, 0"}},
        {"ld", {"DEVICE", "SATA", "wb", "SAS", "wt"}, driveCacheModes(3, 3), 2,
         "Controller #1 does not support setting global SAS device cache.\nThe selected parameter will be ignored.\n"
         "Controller #1 does not support setting global SATA device cache.\nThe selected parameter will be ignored.\n"
         "No new supported cache settings have been specified.\n",
         {}},
        {"ld", {"DEVICE", "SAS", "wb", "SATA"}, nullptr, 3, "Invalid cache option specified\n", {}},
        {"ld", {"DEVICE", "SAS", "xx", "SATA", "wb"}, nullptr, 3, "Invalid cache option specified\n", {}},
        {"ld", {"DEVICE", "SAS", "wt"}, setFeatureChange(featEnableHDDCache, 0), 2,
         "Controller #1 does not have Hard Drive Cache support.\n", {}},
        {"ld", {"DEVICE", "0", "2", "wt"}, nullptr, 0, nullptr,
         {"setPhysicalDriveCache adapter=0,channel=0,device=2 | 1"}},
        {"ld", {"DEVICE", "0", "2", "wt", "extra"}, nullptr, 0, nullptr,
         {"setPhysicalDriveCache adapter=0,channel=0,device=2 | 1"}},
        {"ld", {"DEVICE", "0", "2", "wb"}, nullptr, 2, same.c_str(), {}},
        {"ld", {"DEVICE", "0", "2", "xx"}, nullptr, 3, "Invalid cache option specified\n", {}},
        {"ld", {"DEVICE", "0", "x", "wt"}, nullptr, 3, nullptr, {}},
        {"ld", {"DEVICE", "0", "9", "wt"}, nullptr, 2, "The device specified does not exist.\n", {}},
        {"ld", {"DEVICE", "0", "7", "wt"}, addEnclosure, 2, "The device specified is not a hard drive.\n", {}},
        {"ld",
         {"DEVICE", "0", "2", "wt"},
         twoChanges(setFeatureChange(featOrvexaSupport, 1),
                    [](System& root) { fixtureDrive(root, 0, 2).setOrvexaAssignedForTest(true); }),
         2,
         "Disk specified cannot be used as it is assigned to Orvexa pool\n",
         {}},
    };
    for (const auto& c : cases) {
        // The trace names the fixture and the words, so a failing row can be found in the table.
        SCOPED_TRACE(c.fixture + std::string(" ") + ::testing::PrintToString(c.words));
        // The fixture is chosen before the row's change is applied to it. Reversing the two would
        // change a tree that use then replaces.
        use(c.fixture);
        if (c.change)
            scenario->changeTree(c.change);
        expectOutcome("SETCACHE", c.words, c.exitCode, c.shown, c.calls);
    }
}

TEST_F(CacheAndPriorityCommandTest, SetCacheAsksOnlyWhereDataOrThePreferenceIsAtStake)
{
    use("ld");
    // The fixture's drive is in write-back already: no question, nothing done.
    ProviderResult result = runProvider({"SETCACHE", "1", "LOGICALDRIVE", "0", "wb"}, true);
    EXPECT_EQ(result.warningType, 0);
    EXPECT_THAT(calls(), IsEmpty());
    // A change to write-through puts no data at stake. It runs at once, with no question.
    result = runProvider({"SETCACHE", "1", "LOGICALDRIVE", "0", "wt"}, true);
    EXPECT_EQ(result.warningType, 0);
    EXPECT_EQ(result.text, "Controllers found: 1\n\nCommand completed successfully.\n");

    // Turning Orvexa support on and setting a preference makes roff a change that must be
    // confirmed.
    use("ld").changeTree(setFeatureChange(featOrvexaSupport, 1));
    scenario->changeTree([](System& root) {
        fixtureLogicalDrive(root, 0).setOrvexaPreferredForTest(static_cast<EnumOrvexaPreferredSetting>(2));
    });
    result = runProvider({"SETCACHE", "1", "LOGICALDRIVE", "0", "roff"}, true);
    // The asking answer ends at the prompt, and no call is made until the request is repeated with
    // false.
    EXPECT_EQ(result.text, "Controllers found: 1\n\n\nAre you sure you want to continue?\n"
                           "Press y, then ENTER to continue or press ENTER to abort: ");
    EXPECT_EQ(result.warningType, 1);
    EXPECT_THAT(calls(), IsEmpty());
    // A failed preference change leaves the read cache alone.
    scenario->answer("setOrvexaPreferredCache", Ret(-5));
    // The preference change fails with -5. The read-cache call that would follow it is never made.
    runProvider({"SETCACHE", "1", "LOGICALDRIVE", "0", "roff"}, false);
    EXPECT_THAT(calls(), ElementsAre("setOrvexaPreferredCache adapter=0,logicalDrive=0 | 1"));
}

TEST_F(CacheAndPriorityCommandTest, WriteBackAsksAboutPowerFailure)
{
    // The write cache setting on drive 0 is changed so that wb is a real change, which draws the
    // power-failure question.
    use("ld").changeTree([](System& root) { fixtureLogicalDrive(root, 0).setWriteCacheSettingForTest(1); });
    const ProviderResult asked = runProvider({"SETCACHE", "1", "LOGICALDRIVE", "0", "wb"}, true);
    EXPECT_EQ(asked.text, "Controllers found: 1\nWARNING: Power failure without battery/KVT support will lead to "
                          "data loss.\nDo you wish to continue?\n"
                          "Press y, then ENTER to continue or press ENTER to abort: ");
    EXPECT_EQ(asked.warningType, 1);
    const ProviderResult acted = runProvider({"SETCACHE", "1", "LOGICALDRIVE", "0", "wb"}, false);
    // The acting answer leaves out the "Controllers found" line, which the asking answer already
    // showed.
    EXPECT_EQ(acted.text, "\nCommand completed successfully.\n");
    EXPECT_THAT(calls(), ElementsAre("setLogicalDriveCache adapter=0,logicalDrive=0 | 4, 2"));
}

TEST_F(CacheAndPriorityCommandTest, SetPriority)
{
    // The feature is on for most rows. A row with no change shows the command refused as
    // unsupported, with exit 2.
    const TreeChange withFeature = setFeatureChange(featDefaultLDTaskPriority, 1);
    // The fixture's global priority is Low, so "low" is refused with exit 2. A bare task number
    // gives exit 3. The task form reads the drive's tasks before it sets one, while the basic
    // fixture refuses task 3 without that read.
    const CommandCase cases[] = {
        {"ld", {"high"}, withFeature, 0, nullptr, {"setDefaultLDTaskPriority adapter=0 | 2, false"}},
        {"ld", {"MEDIUM", "current"}, withFeature, 0, nullptr, {"setDefaultLDTaskPriority adapter=0 | 1, true"}},
        {"ld", {"high", "later"}, withFeature, 0, nullptr, {"setDefaultLDTaskPriority adapter=0 | 2, false"}},
        {"ld", {"high", "current", "x"}, withFeature, 3, "Invalid arguments.\n", {}},
        {"ld", {"3"}, withFeature, 3, nullptr, {}},
        {"ld", {"fast"}, withFeature, 3, nullptr, {}},
        {"ld", {"low"}, withFeature, 2, "The controller global priority is already set to Low.\n", {}},
        {"ld", {"high"}, nullptr, 2, "The requested feature is not supported on this controller.\n", {}},
        {"ld", {"3", "high"}, withFeature, 0, nullptr,
         {"getTasks adapter=0,logicalDrive=0", "setTaskPriority adapter=0 | 3, 2"}},
        {"ld", {"3", "low"}, withFeature, 2, "Task 3 is already running at Low priority.\n",
         {"getTasks adapter=0,logicalDrive=0"}},
        {"ld", {"4", "high"}, withFeature, 2, "Task 4 is not a valid logical device task ID.\n",
         {"getTasks adapter=0,logicalDrive=0"}},
        {"basic", {"3", "high"}, withFeature, 2, "Task 3 is not a valid logical device task ID.\n", {}},
        // One word after the priority is taken in either form.
        {"ld", {"3", "high", "x"}, withFeature, 0, nullptr,
         {"getTasks adapter=0,logicalDrive=0", "setTaskPriority adapter=0 | 3, 2"}},
        {"ld", {"3", "high", "x", "y"}, withFeature, 3, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture + std::string(" ") + ::testing::PrintToString(c.words));
        use(c.fixture);
        if (c.change)
            scenario->changeTree(c.change);
        // Every row starts with task 3, a low-priority verify on logical drive 0. "3 low" is then
        // already set, and "4" names no task.
        Progress running = task(TASK_TYPE_VERIFY, logicalDriveAddr(0), TASK_STATE_IN_PROGRESS, 10, 3);
        running.setPriority(PRIORITY_LOW);
        scenario->seedTasks(logicalDriveAddr(0), {running});
        expectOutcome("SETPRIORITY", c.words, c.exitCode, c.shown, c.calls);
    }
    // A logical drive whose task list could not be read may hold the task:
    // that failure is the answer, never that no such task exists.
    use("ld").answer("getTasks", Ret(-5));
    int code = -1;
    EXPECT_EQ(runShown({"SETPRIORITY", "1", "3", "high"}, code),
              "Controllers found: 1\nNo further details.\n\nCommand failed.\n");
    EXPECT_EQ(code, 1);
    EXPECT_THAT(scenario->callsOf("setTaskPriority"), IsEmpty());
}

TEST_F(CacheAndPriorityCommandTest, SetPriorityWithoutASystemFails)
{
    // The check covers both the global form and the task form.
    for (const std::vector<std::string>& given :
         {std::vector<std::string>{"high"}, std::vector<std::string>{"3", "high"}}) {
        SCOPED_TRACE(::testing::PrintToString(given));
        RecordingLib lib("ld");
        // argv follows the command-line layout: the program name, the command, the controller
        // number, then the words given.
        std::vector<std::string> words{"vynconf", "SETPRIORITY", "1"};
        words.insert(words.end(), given.begin(), given.end());
        std::vector<char*> argv;
        // &word[0] points into the strings of words. words outlives argv within each pass of the
        // loop.
        for (std::string& word : words)
            argv.push_back(&word[0]);
        // argv ends in a null entry, while the count passed to loadArguments leaves it out.
        argv.push_back(nullptr);
        SetPriority command;
        // The arguments must load (0) so that the failure comes from execute alone.
        ASSERT_EQ(command.loadArguments(argv.data(), static_cast<int>(words.size()), &lib), 0);
        // Earlier output is discarded, so the text compared next holds only what execute wrote.
        discardOutputData();
        // execute gives 1 and "System Failure." and makes no library call for either form.
        EXPECT_EQ(command.execute(&lib), 1);
        EXPECT_EQ(retString, "\nSystem Failure.\n");
        EXPECT_TRUE(lib.calls().empty());
    }
}

}  // namespace
