/*
 * Tests the SETSTATE command against the "mixed" fixture. It covers device transitions to hot
 * spare (HSP), ready (RDY) and failed (DDD), and forcing a logical drive online with OPTIMAL. Most
 * cases go through expectOutcome with a table of words, an optional tree change, an exit code, an
 * optional text and the exact controller calls. Other tests check refusals that come without a
 * message or in a fixed order, and the confirmation a remote caller is asked for before a drive is
 * forced online. Within each case the tree is changed after use("mixed"), so every case starts
 * from the same fixture with only its own change applied.
 */
#include "ActionCommandTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vyntest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Adds nothing of its own: every helper used below comes from ActionCommandTest.
class SetStateCommandTest : public ActionCommandTest {};

// A second RAID 1 on the members of "Data", after it.
void addSecondArray(System& root)
{
    // Logical drive 2 lets a spare be assigned to two arrays, as in the DeviceTransitions cases
    // that name LOGICALDRIVE 2.
    addFixtureLogicalDrive(fixtureAdapter(root), 2, "More", RAID_LEVEL_1, {0, 1}, 20480000ull, 20480000ull,
                           20480000ull);
}

TEST_F(SetStateCommandTest, DeviceTransitions)
{
    // When change is set, it is applied to the tree before the run. A null shown is not checked,
    // and calls must match the run's calls exactly. Refusals that the tree alone decides (a
    // missing device, or a state the device already has) come before the task read. The others
    // come after getTasks, and the RDY and DDD cases make no getTasks call. DEVICE takes its
    // channel and device as two words: "0,4" is refused with 3. Device 3 seems already assigned to
    // drive 0, which the RDY case that removes that assignment shows. So assigning it to drive 2
    // sends drive 2 first and then drive 0, while "0 2" for device 4 keeps the order given. A SAS
    // spare for the SATA array is refused unless featSasProtectSataArrays is set. As a global
    // spare the same SAS drive is accepted, with a note that some arrays stay unprotected.
    const struct {
        std::vector<std::string> words;
        TreeChange change;
        int exitCode;
        const char* shown;  // null: not checked
        std::vector<std::string> calls;
    } cases[] = {
        {{"DEVICE", "0,4", "HSP"}, nullptr, 3, "Invalid arguments.\n", {}},
        {{"DEVICE", "0", "4", "HSP"}, nullptr, 0, nullptr,
         {"getTasks adapter=0,channel=0,device=4", "createGlobalHotSpare adapter=0,channel=0,device=4"}},
        {{"DEVICE", "0,4", "HSP", "x"}, nullptr, 3, nullptr, {}},
        {{"DEVICE", "0", "4", "DDD", "LOGICALDRIVE", "0"}, nullptr, 3, nullptr, {}},
        {{"DEVICE", "0", "4", "EMP"}, nullptr, 3, nullptr, {}},
        {{"DEVICE", "0", "4", "HSP", "LOGICALDRIVE"}, nullptr, 3, nullptr, {}},
        {{"DEVICE", "0", "4", "HSP", "LOGICALDRIVE", "9"}, nullptr, 2, "Logical device 9 does not exist.\n", {}},
        {{"DEVICE", "0", "9", "HSP"}, nullptr, 2, "The device specified does not exist.\n", {}},
        {{"DEVICE", "0", "2", "HSP"}, nullptr, 2, "The physical device is already in the Hot Spare state.\n", {}},
        {{"DEVICE", "0", "5", "HSP"}, nullptr, 2, "Cannot change device state from Failed to Hot Spare\n\n",
         {"getTasks adapter=0,channel=0,device=5"}},
        {{"DEVICE", "0", "2", "HSP", "LOGICALDRIVE", "0"}, nullptr, 2, "The device is already a Global Spare.\n",
         {"getTasks adapter=0,channel=0,device=2"}},
        {{"DEVICE", "0", "5", "HSP", "LOGICALDRIVE", "0"}, nullptr, 2,
         "Cannot change device state from Failed to Hot Spare\n\n", {"getTasks adapter=0,channel=0,device=5"}},
        {{"DEVICE", "0", "2", "HSP", "LOGICALDRIVE", "0"},
         [](System& root) { fixtureDrive(root, 0, 2).setSpareTypeProperty(SPARE_NONE); },
         2,
         "The device is already a Standby Spare.\n",
         {"getTasks adapter=0,channel=0,device=2"}},
        {{"DEVICE", "0", "3", "HSP", "LOGICALDRIVE", "2"}, addSecondArray, 0, nullptr,
         {"getTasks adapter=0,channel=0,device=3",
          "createAssignedHotSpare adapter=0,channel=0,device=3 | [adapter=0,logicalDrive=2;adapter=0,logicalDrive=0]"}},
        {{"DEVICE", "0", "4", "HSP", "LOGICALDRIVE", "0", "2"}, addSecondArray, 0, nullptr,
         {"getTasks adapter=0,channel=0,device=4",
          "createAssignedHotSpare adapter=0,channel=0,device=4 | [adapter=0,logicalDrive=0;adapter=0,logicalDrive=2]"}},
        {{"DEVICE", "0", "4", "HSP", "LOGICALDRIVE", "0", "1"}, nullptr, 2,
         "The candidate spare cannot protect logical device 1, invalid target RAID level (0).\n",
         {"getTasks adapter=0,channel=0,device=4"}},
        {{"DEVICE", "0", "4", "HSP", "LOGICALDRIVE", "0"},
         [](System& root) { fixtureDrive(root, 0, 4).setSizeForTest(1000); },
         2,
         "The candidate spare cannot protect logical device 0, candidate spare too small.\n",
         {"getTasks adapter=0,channel=0,device=4"}},
        {{"DEVICE", "0", "4", "HSP", "LOGICALDRIVE", "0"},
         [](System& root) { fixtureAdapter(root).dedicatedSpareLimit = 2; },
         2,
         "The maximum number of spares allowed for this controller\nhave already been configured.\n",
         {"getTasks adapter=0,channel=0,device=4"}},
        {{"DEVICE", "0", "6", "HSP", "LOGICALDRIVE", "0"}, nullptr, 2,
         "The candidate spare cannot protect logical device 0, SAS drive cannot protect SATA array.\n",
         {"getTasks adapter=0,channel=0,device=6"}},
        {{"DEVICE", "0", "6", "HSP", "LOGICALDRIVE", "0"}, setFeatureChange(featSasProtectSataArrays, 1), 0, nullptr,
         {"getTasks adapter=0,channel=0,device=6",
          "createAssignedHotSpare adapter=0,channel=0,device=6 | [adapter=0,logicalDrive=0]"}},
        {{"DEVICE", "0", "6", "HSP"}, nullptr, 0,
         "Controllers found: 1\nOne or more existing logical devices cannot be protected by this spare.\n\n"
         "Command completed successfully.\n",
         {"getTasks adapter=0,channel=0,device=6", "createGlobalHotSpare adapter=0,channel=0,device=6"}},
        {{"DEVICE", "0", "5", "RDY"}, nullptr, 0, nullptr, {"downHardDrive adapter=0,channel=0,device=5 | false"}},
        {{"DEVICE", "0", "4", "DDD"}, nullptr, 0, nullptr, {"downHardDrive adapter=0,channel=0,device=4 | true"}},
        {{"DEVICE", "0", "5", "DDD"}, nullptr, 2, "The physical device is already in the Failed state.\n", {}},
        {{"DEVICE", "0", "4", "RDY"}, nullptr, 2, "The physical device is already in the Ready state.\n", {}},
        {{"DEVICE", "0", "0", "RDY"}, nullptr, 2, "Cannot change device state from Online to Ready\n\n", {}},
        {{"DEVICE", "0", "2", "RDY"}, nullptr, 0, nullptr, {"deleteHotSpare adapter=0,channel=0,device=2"}},
        {{"DEVICE", "0", "2", "RDY", "LOGICALDRIVE", "0"}, nullptr, 2, "The specified spare is NOT of type: DHS.\n",
         {}},
        {{"DEVICE", "0", "3", "RDY", "LOGICALDRIVE", "0"}, nullptr, 0, nullptr,
         {"deleteAssignedHotSpare adapter=0,channel=0,device=3 | [adapter=0,logicalDrive=0]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        use("mixed");
        // An empty TreeChange is tested as false and skipped, so such a case runs on the plain
        // fixture.
        if (c.change)
            scenario->changeTree(c.change);
        expectOutcome("SETSTATE", c.words, c.exitCode, c.shown, c.calls);
    }
}

TEST_F(SetStateCommandTest, SpareRefusalsWithoutAMessage)
{
    use("mixed").changeTree([](System& root) {
        FixtureAdapter& adapter = fixtureAdapter(root);
        // Drive 3 is added as a bare FixtureLogicalDrive rather than through
        // addFixtureLogicalDrive, and no member drives are given.
        adapter.addChild(new FixtureLogicalDrive(&adapter, 3, "Bare", RAID_LEVEL_1, 20480000ull));
    });
    int code = -1;
    // A logical drive without chunks has nothing to measure the spare by.
    EXPECT_EQ(runShown({"SETSTATE", "1", "DEVICE", "0", "4", "HSP", "LOGICALDRIVE", "3"}, code),
              "Controllers found: 1\n\nCommand aborted.\n");
    EXPECT_EQ(code, 2);
    // Besides the message, the refusal must not reach the controller with a spare assignment.
    EXPECT_THAT(scenario->callsOf("createAssignedHotSpare"), IsEmpty());

    // A task list that could not be read is the answer: it may hold a task.
    use("mixed").answer("getTasks", Ret(-5));
    // The failed task read gives code 1 with "No further details", and the spare is not created.
    EXPECT_EQ(runShown({"SETSTATE", "1", "DEVICE", "0", "4", "HSP"}, code),
              "Controllers found: 1\nNo further details.\n\nCommand failed.\n");
    EXPECT_EQ(code, 1);
    EXPECT_THAT(scenario->callsOf("createGlobalHotSpare"), IsEmpty());

    use("mixed");
    // A clear task in progress on the candidate device blocks the spare, just as a verify task
    // blocks a rename.
    scenario->seedTasks(deviceAddr(0, 4), {task(TASK_TYPE_CLEAR, deviceAddr(0, 4), TASK_STATE_IN_PROGRESS, 3)});
    EXPECT_THAT(runShown({"SETSTATE", "1", "DEVICE", "0", "4", "HSP"}, code),
                HasSubstr("The physical device has a running task.\n"));
}

TEST_F(SetStateCommandTest, AnotherControllerFamilyIsRefusedAfterTheWordsAreRead)
{
    // With familyClass false, the words are still parsed first and the controller family is
    // refused only afterwards, with "Invalid arguments" and code 3.
    use("mixed").changeTree([](System& root) { fixtureAdapter(root).familyClass = false; });
    int code = -1;
    EXPECT_THAT(runShown({"SETSTATE", "1", "DEVICE", "0", "4", "HSP"}, code), HasSubstr("Invalid arguments.\n"));
    EXPECT_EQ(code, 3);
    // A list naming a missing logical drive is answered by the words first.
    EXPECT_THAT(runShown({"SETSTATE", "1", "DEVICE", "0", "4", "HSP", "LOGICALDRIVE", "9"}, code),
                HasSubstr("Logical device 9 does not exist.\n"));
    EXPECT_EQ(code, 2);
    // Neither run reaches the controller.
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(SetStateCommandTest, LogicalDriveWords)
{
    // The cases show which words OPTIMAL accepts. ADVANCED only counts when followed by nocheck,
    // and NOCHECK in capitals is refused with 3, while "advanced nocheck" is also accepted. Any
    // further word, a state other than OPTIMAL, a non-numeric drive or the VOLUME target gives 3.
    // Lowercase "optimal" passes the words, and the run ends with 2.
    const struct {
        std::vector<std::string> words;
        int exitCode;
    } cases[] = {
        {{"LOGICALDRIVE", "1", "OPTIMAL", "ADVANCED", "NOCHECK"}, 3},
        {{"LOGICALDRIVE", "1", "OPTIMAL", "ADVANCED"}, 3},
        {{"LOGICALDRIVE", "1", "OPTIMAL", "advanced", "nocheck", "x"}, 3},
        {{"LOGICALDRIVE", "1", "OPTIMAL", "x"}, 3},
        {{"LOGICALDRIVE", "1", "FAILED"}, 3},
        {{"LOGICALDRIVE", "x", "OPTIMAL"}, 3},
        {{"LOGICALDRIVE", "1"}, 3},
        {{"VOLUME", "1", "OPTIMAL"}, 3},
        {{"LOGICALDRIVE", "1", "OPTIMAL", "ADVANCED", "nocheck"}, 0},
        {{"LOGICALDRIVE", "1", "optimal"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        use("mixed");
        std::vector<std::string> words{"SETSTATE", "1"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(runCounting(words), c.exitCode);
    }
    // An unknown controller gives 6.
    EXPECT_EQ(runCounting({"SETSTATE", "9", "LOGICALDRIVE", "1", "OPTIMAL"}), 6);
    // The run for the unknown controller stops before any call to it.
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(SetStateCommandTest, ForceOnlineFlagsDecideInRuleOrder)
{
    // The bits in play are bit 1 and bits 27 to 31. The cases show the rules being applied in
    // order. 0x3 is forced online, and adding bit 29 to 0x3 changes nothing. Bits 29 and 30
    // together report too few disks, while bit 30 alone reports none found. Bits 27, 28 and 31
    // each need bit 1 to give their own message. Without bit 1, the flags are reported as
    // unsupported in hex: 1u<<27 shows as 0x8000000, and (1u<<31)|(1u<<28) as 0x90000000.
    const unsigned b1 = 1u << 1;
    const struct {
        unsigned flags;
        const char* shown;
        bool acts;
    } cases[] = {
        {b1, "The controller reported an unsupported combination of force online flags 0x2.\n", false},
        {0x3, "The logical device has been forced online.\n", true},
        {0x3 | (1u << 29), "The logical device has been forced online.\n", true},
        {(1u << 29) | (1u << 30), "The controller cannot find enough disks that were part of this logical device.\n",
         false},
        {1u << 30, "The controller cannot find any disks that were part of this logical device.\n", false},
        {(1u << 27) | b1, "The controller cannot find all of the disks of this logical device present when it failed.\n",
         false},
        {1u << 27, "unsupported combination of force online flags 0x8000000.\n", false},
        {(1u << 28) | b1, "The controller cannot determine the order of the disk failures", false},
        {(1u << 31) | b1, "The controller has identified two independent halves of this logical device.\n", false},
        {(1u << 31) | (1u << 28), "unsupported combination of force online flags 0x90000000.\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // The lambda captures c by reference, which holds because it runs during this iteration's
        // runShown.
        use("mixed").changeTree(
            [&c](System& root) { fixtureLogicalDrive(root, 1).setForceOnlineFlagsForTest(c.flags); });
        int code = -1;
        const std::string shown = runShown({"SETSTATE", "1", "LOGICALDRIVE", "1", "OPTIMAL"}, code);
        EXPECT_THAT(shown, HasSubstr(c.shown));
        // A forced-online drive gives 0, and every refusal gives 2 without any controller call.
        EXPECT_EQ(code, c.acts ? 0 : 2);
        if (c.acts) {
            // The middle value is 1 here and 2 in the "advanced nocheck" run of the next test.
            EXPECT_THAT(calls(), ElementsAre("setLogicalDriveState adapter=0,logicalDrive=1 | 2, 1, 0"));
        } else {
            EXPECT_THAT(calls(), IsEmpty());
        }
    }
}

TEST_F(SetStateCommandTest, ForcingOnlineAsksFirst)
{
    use("mixed").changeTree([](System& root) { fixtureLogicalDrive(root, 1).setForceOnlineFlagsForTest(0x3); });
    // A remote caller is asked to confirm with warning type 1 and value 0, and nothing is sent to
    // the controller until it answers.
    const ProviderResult asked = runProvider({"SETSTATE", "1", "LOGICALDRIVE", "1", "OPTIMAL"}, true);
    EXPECT_EQ(asked.warningType, 1);
    // A pending confirmation has no final message: the question ends the text.
    EXPECT_THAT(asked.text, EndsWith("This logical device might contain corrupt data.\n"
                                     "\nAre you sure you want to continue?\n"
                                     "Press y, then ENTER to continue or press ENTER to abort: "));
    EXPECT_EQ(asked.value, 0);
    EXPECT_THAT(calls(), IsEmpty());

    scenario->answer("setLogicalDriveState", Ret(-5));
    // noprompt skips the question, so the failed state change is reported straight away.
    const ProviderResult failed = runProvider({"SETSTATE", "1", "LOGICALDRIVE", "1", "OPTIMAL", "noprompt"}, true);
    EXPECT_THAT(failed.text, HasSubstr("The logical device could not be forced online.\n"));

    scenario->answer("setLogicalDriveState", Ret(0));
    scenario->clearCalls();
    // This non-remote run carries out the change without a question, and the text ends with advice
    // to run a verify with fix.
    const ProviderResult advanced =
        runProvider({"SETSTATE", "1", "LOGICALDRIVE", "1", "OPTIMAL", "advanced", "nocheck"}, false);
    EXPECT_THAT(advanced.text, HasSubstr("you should start a Verify with fix task on this logical device;\n"));
    EXPECT_THAT(calls(), ElementsAre("setLogicalDriveState adapter=0,logicalDrive=1 | 2, 2, 0"));

    // With featForceOnline at 0, the feature refusal comes before the drive lookup. So the missing
    // drive 4 is not reported, and it is reported once the fixture is restored.
    use("mixed").changeTree(setFeatureChange(featForceOnline, 0));
    int code = -1;
    EXPECT_THAT(runShown({"SETSTATE", "1", "LOGICALDRIVE", "1", "OPTIMAL"}, code),
                HasSubstr("The requested feature is not supported on this controller.\n"));
    EXPECT_THAT(runShown({"SETSTATE", "1", "LOGICALDRIVE", "4", "OPTIMAL"}, code), Not(HasSubstr("does not exist")));
    use("mixed");
    EXPECT_THAT(runShown({"SETSTATE", "1", "LOGICALDRIVE", "4", "OPTIMAL"}, code),
                HasSubstr("Logical device 4 does not exist.\n"));
}

}  // namespace
