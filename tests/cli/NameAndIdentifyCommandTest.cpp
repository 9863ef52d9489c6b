/*
 * Tests the SETNAME and IDENTIFY commands against the "ld" fixture. Each run goes through
 * runShown, runCounting or runProvider and checks the exit code, the text shown and the controller
 * calls the scenario records. Before a run, changeTree alters the discovered tree and answer sets
 * what a call returns. The rename tests also count discoveries, which shows that the names are
 * read once more after a rename. The identify tests check which targets are blinked, in what
 * order, and how a remote caller keeps a device blinking.
 */
#include "ActionCommandTest.h"

#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/Channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace vyntest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Adds nothing of its own: every helper used below comes from ActionCommandTest.
class NameAndIdentifyCommandTest : public ActionCommandTest {};

TEST_F(NameAndIdentifyCommandTest, SetNameChecksInOrder)
{
    const char* const charset = "\nOne or more characters in the logical device name is invalid.\n";
    const char* const blank = "\nLogical device name cannot be blank.\n";
    const char* const tooLong = "\nLogical device name must be no more than 16 characters\n";
    const char* const duplicate = "\nThere exists another logical device with that name.\n";
    // Each case's words follow "SETNAME 1 LOGICALDRIVE". The name checks run in a fixed order:
    // character set, blank, length, duplicate. So a case expects at most one of the four texts,
    // and null expects none of them. "abcdefghijklmnopq" has 17 characters and gives the length
    // text, while the 16-character "abcdefghijklmnop" is accepted with code 0. "DATA" and "data"
    // both collide with the existing "Data", so names are compared without case. A name that
    // collides is reported even when an extra word follows, while "New extra" fails with code 3
    // and shows none of the texts.
    const struct {
        std::vector<std::string> words;
        int exitCode;
        const char* shown;  // null: none of the four texts
    } cases[] = {
        {{"0"}, 3, nullptr},
        {{"x", "New"}, 3, nullptr},
        {{"0", "New\tName"}, 3, charset},
        // Too long and holding a character outside the set: the set is
        // checked first.
        {{"0", "abcdefghijklmnopq\x01"}, 3, charset},
        {{"0", "   "}, 3, blank},
        {{"0", ""}, 3, blank},
        {{"0", "abcdefghijklmnopq"}, 3, tooLong},
        {{"0", "DATA"}, 3, duplicate},
        {{"0", "data"}, 3, duplicate},
        {{"0", "Data", "extra"}, 3, duplicate},
        {{"0", "New", "extra"}, 3, nullptr},
        {{"0", "abcdefghijklmnop"}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        use("ld");
        std::vector<std::string> words{"SETNAME", "1", "LOGICALDRIVE"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        int code = -1;
        const std::string shown = runShown(words, code);
        EXPECT_EQ(code, c.exitCode);
        // Compares pointers rather than text, which works because c.shown points at one of these
        // same constants. A null c.shown matches none of them, so every text must then be absent.
        for (const char* text : {charset, blank, tooLong, duplicate}) {
            if (text == c.shown) {
                EXPECT_THAT(shown, HasSubstr(text));
            } else {
                EXPECT_THAT(shown, Not(HasSubstr(text)));
            }
        }
    }
    // Of all the cases, only the valid 16-character name reaches the controller, and it is passed
    // exactly as typed.
    EXPECT_THAT(scenario->callsOf("setName"), ElementsAre("setName adapter=0,logicalDrive=0 | \"abcdefghijklmnop\""));
    // An unknown controller number gives 6, and a target word other than LOGICALDRIVE gives 3, as
    // for any bad argument.
    EXPECT_EQ(runCounting({"SETNAME", "9", "LOGICALDRIVE", "0", "New"}), 6);
    EXPECT_EQ(runCounting({"SETNAME", "1", "VOLUME", "0", "New"}), 3);
}

TEST_F(NameAndIdentifyCommandTest, SetNameRenamesAnIdleDriveOnly)
{
    use("ld");
    int code = -1;
    EXPECT_EQ(runShown({"SETNAME", "1", "LOGICALDRIVE", "0", "Backup"}, code),
              "Controllers found: 1\n\nCommand completed successfully.\n");
    EXPECT_EQ(code, 0);
    // The task list of the drive is read before the rename, because a running task blocks it (see
    // the verify task below).
    EXPECT_THAT(calls(), ElementsAre("getTasks adapter=0,logicalDrive=0",
                                     "setName adapter=0,logicalDrive=0 | \"Backup\""));

    // A missing logical drive is refused with code 2, the same code as the task and reconfiguring
    // refusals below.
    EXPECT_THAT(runShown({"SETNAME", "1", "LOGICALDRIVE", "5", "Backup"}, code),
                HasSubstr("Logical device does not exist.\n"));
    EXPECT_EQ(code, 2);

    scenario->seedTasks(logicalDriveAddr(0), {task(TASK_TYPE_VERIFY, logicalDriveAddr(0), TASK_STATE_IN_PROGRESS, 1)});
    // Clearing the calls here makes callsOf see only the refused run, which must not reach
    // setName.
    scenario->clearCalls();
    EXPECT_THAT(runShown({"SETNAME", "1", "LOGICALDRIVE", "0", "Backup"}, code),
                HasSubstr("There is a task running on the logical device.  Cannot alter the configuration.\n"));
    EXPECT_THAT(scenario->callsOf("setName"), IsEmpty());

    // The drive's state alone decides this refusal: there is no task on the drive.
    use("ld").changeTree([](System& root) { fixtureLogicalDrive(root, 0).setStateProperty(LD_RECONFIGURING); });
    EXPECT_THAT(runShown({"SETNAME", "1", "LOGICALDRIVE", "0", "Backup"}, code),
                HasSubstr("Reconfiguring logical devices cannot be renamed.\n"));
    EXPECT_EQ(code, 2);

    use("ld").answer("setName", Ret(-5));
    // A controller error on the rename itself gives code 1, unlike the refusals above, which give
    // 2.
    EXPECT_EQ(runCounting({"SETNAME", "1", "LOGICALDRIVE", "0", "Backup"}), 1);
}

// Another process may give the name to another drive between the check of
// the arguments and the rename: the names are read once more after it, and a
// rename that then meets another drive of that name gives way, its former
// name back. A rename that meets none costs that one read.
TEST_F(NameAndIdentifyCommandTest, SetNameGivesWayToADriveThatTookTheNameMeanwhile)
{
    use("ld");
    int code = -1;
    int before = scenario->discoveries();
    EXPECT_EQ(runShown({"SETNAME", "1", "LOGICALDRIVE", "0", "Backup"}, code),
              "Controllers found: 1\n\nCommand completed successfully.\n");
    EXPECT_EQ(code, 0);
    // The program's own discovery and the read after the rename.
    EXPECT_EQ(scenario->discoveries() - before, 2);

    // The other drive appears from the second discovery on: after the check.
    auto discoveries = std::make_shared<int>(0);
    // The counter is held in a shared_ptr, so every copy of the lambda bumps the same count. The
    // first call returns at once, so the argument check sees no clash and the rename goes ahead.
    use("ld").changeTree([discoveries](System& root) {
        if ((*discoveries)++ == 0)
            return;
        FixtureAdapter& adapter = fixtureAdapter(root);
        addFixtureDrive(adapter, 7);
        // Drive 1 is named "SAME", which clashes with the requested "same" because names are
        // compared without case, as with "DATA" above.
        addFixtureLogicalDrive(adapter, 1, "SAME", RAID_LEVEL_0, {7}, 0, 2048, 2048);
        // The rename itself, as the controller then reports it.
        fixtureLogicalDrive(root, 0).LogicalDrive::setName("same");
    });
    before = scenario->discoveries();
    EXPECT_THAT(runShown({"SETNAME", "1", "LOGICALDRIVE", "0", "same"}, code),
                HasSubstr("\nThere exists another logical device with that name.\n"));
    EXPECT_EQ(code, 3);
    // The third call gives drive 0 its former name "Data" back, and the command then reports the
    // clash with code 3.
    EXPECT_THAT(calls(), ElementsAre("getTasks adapter=0,logicalDrive=0", "setName adapter=0,logicalDrive=0 | \"same\"",
                                     "setName adapter=0,logicalDrive=0 | \"Data\""));
    // Giving the name back adds no discovery: the count is still the two reads of the plain
    // rename.
    EXPECT_EQ(scenario->discoveries() - before, 2);

    // Renamed again by another process before the read: the drive is no
    // longer this rename's to give back.
    auto again = std::make_shared<int>(0);
    // The drive is now reported as "other" at the second read, not with the requested name. The
    // rename therefore gives nothing back, and the command succeeds even though "SAME" exists.
    use("ld").changeTree([again](System& root) {
        if ((*again)++ == 0)
            return;
        FixtureAdapter& adapter = fixtureAdapter(root);
        addFixtureDrive(adapter, 7);
        addFixtureLogicalDrive(adapter, 1, "SAME", RAID_LEVEL_0, {7}, 0, 2048, 2048);
        fixtureLogicalDrive(root, 0).LogicalDrive::setName("other");
    });
    EXPECT_EQ(runShown({"SETNAME", "1", "LOGICALDRIVE", "0", "same"}, code),
              "Controllers found: 1\n\nCommand completed successfully.\n");
    EXPECT_EQ(code, 0);
    EXPECT_THAT(calls(), ElementsAre("getTasks adapter=0,logicalDrive=0", "setName adapter=0,logicalDrive=0 | \"same\""));
}

// A trailing 0 starts a blink and 1 stops it (see the remote caller test, where the stop is the
// second call). ALL, all, or no word at all blink every channel of the controller. Every start
// comes before any stop.
TEST_F(NameAndIdentifyCommandTest, IdentifyTargets)
{
    // The controller itself has nothing to blink: its channels blink their
    // drives.
    const std::vector<std::string> controller{"identifyDevice adapter=0,channel=0 | 0",
                                              "identifyDevice adapter=0,channel=0 | 1"};
    // The calls listed are all the calls of the run; an empty list means the words or the target
    // were refused before any identify.
    const struct {
        std::vector<std::string> words;
        int exitCode;
        std::vector<std::string> calls;
    } cases[] = {
        {{}, 0, controller},
        {{"ALL"}, 0, controller},
        {{"all"}, 0, controller},
        {{"ALL", "x"}, 3, {}},
        {{"DEVICE", "0,1"}, 3, {}},
        {{"DEVICE", "0", "x"}, 3, {}},
        {{"DEVICE", "0", "1", "2"}, 3, {}},
        {{"LOGICALDRIVE"}, 3, {}},
        {{"BLINK"}, 3, {}},
        {{"DEVICE", "0", "1"},
         0,
         {"identifyDevice adapter=0,channel=0,device=1 | 0", "identifyDevice adapter=0,channel=0,device=1 | 1"}},
        {{"DEVICE", "0", "9"}, 2, {}},
        {{"LOGICALDRIVE", "0"},
         0,
         {"identifyDevice adapter=0,channel=0,device=0 | 0", "identifyDevice adapter=0,channel=0,device=1 | 0",
          "identifyDevice adapter=0,channel=0,device=0 | 1", "identifyDevice adapter=0,channel=0,device=1 | 1"}},
        {{"LOGICALDRIVE", "5"}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        use("ld");
        std::vector<std::string> words{"IDENTIFY", "1"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // The cases show what each target accepts. DEVICE takes its channel and device as two
        // separate words, so "0,1" is refused with 3, as are any extra words. A missing device or
        // logical drive gives 2. LOGICALDRIVE 0 starts devices 0 and 1, its members, and then
        // stops them in the same order.
        EXPECT_EQ(runCounting(words), c.exitCode);
        EXPECT_THAT(calls(), ElementsAreArray(c.calls));
    }
    // Every channel, in channel order, whatever the order of the tree.
    use("ld").changeTree([](System& root) {
        Adapter* adapter = &fixtureAdapter(root);
        // The channels are added as 2 and then 1, so the tree is out of order. The expected calls
        // go 0, 1, 2 for the starts and again for the stops.
        adapter->addChild(new SATAChannel(adapter, 2, static_cast<EnumSpeed>(301), 0));
        adapter->addChild(new SATAChannel(adapter, 1, static_cast<EnumSpeed>(301), 0));
    });
    EXPECT_EQ(runCounting({"IDENTIFY", "1", "ALL"}), 0);
    EXPECT_THAT(calls(), ElementsAre("identifyDevice adapter=0,channel=0 | 0", "identifyDevice adapter=0,channel=1 | 0",
                                     "identifyDevice adapter=0,channel=2 | 0", "identifyDevice adapter=0,channel=0 | 1",
                                     "identifyDevice adapter=0,channel=1 | 1", "identifyDevice adapter=0,channel=2 | 1"));
    int code = -1;
    // The two kinds of missing target each have their own message: the logical drive message names
    // its number, the device message does not.
    EXPECT_THAT(runShown({"IDENTIFY", "1", "LOGICALDRIVE", "5"}, code), HasSubstr("Logical device 5 does not exist.\n"));
    EXPECT_THAT(runShown({"IDENTIFY", "1", "DEVICE", "0", "9"}, code),
                HasSubstr("The device specified does not exist.\n"));
    // An unknown controller gives 6, as for SETNAME.
    EXPECT_EQ(runCounting({"IDENTIFY", "9"}), 6);
}

TEST_F(NameAndIdentifyCommandTest, RemoteCallerKeepsTheBlinkingUntilItAcknowledges)
{
    const char* const note = "Only devices managed by an enclosure processor may be identified\n";
    const char* const failure = "One or more devices could not be identified.\n";
    const char* const blinking = "The specified device is blinking.\nPress any key to stop the blinking.\n";
    // Every identify call fails with -5, so the failure text and the note about enclosure
    // processors appear in the runs below.
    use("ld").answer("identifyDevice", Ret(-5));
    // Whatever the prompt setting says.
    for (bool noprompt : {false, true}) {
        SCOPED_TRACE(noprompt);
        scenario->clearCalls();
        std::vector<std::string> words{"IDENTIFY", "1", "DEVICE", "0", "1"};
        if (noprompt)
            words.push_back("noprompt");
        // The true argument asks for the remote behaviour. The run then returns warning type 2
        // with the blinking prompt last, and only the start call is made: the stop waits for the
        // caller.
        const ProviderResult asked = runProvider(words, true);
        EXPECT_EQ(asked.warningType, 2);
        EXPECT_EQ(asked.value, 0);
        EXPECT_THAT(asked.text, EndsWith(std::string(failure) + note + blinking));
        EXPECT_THAT(calls(), ElementsAre("identifyDevice adapter=0,channel=0,device=1 | 0"));
    }
    // Without the flag the blinking stops at once: the caller sees only the
    // outcome, and the program shows everything before it.
    scenario->clearCalls();
    // With false, the stop follows the start within the same run and the warning type is 0.
    const ProviderResult stopped = runProvider({"IDENTIFY", "1", "DEVICE", "0", "1"}, false);
    EXPECT_EQ(stopped.warningType, 0);
    EXPECT_THAT(stopped.text, Not(HasSubstr(failure)));
    EXPECT_THAT(stopped.text, Not(HasSubstr(note)));
    EXPECT_THAT(calls(), ElementsAre("identifyDevice adapter=0,channel=0,device=1 | 0",
                                     "identifyDevice adapter=0,channel=0,device=1 | 1"));
    int code = -1;
    const std::string shown = runShown({"IDENTIFY", "1", "DEVICE", "0", "1"}, code);
    // Run directly, the program shows the failure, the note and the prompt together, and the
    // failed identify gives code 1.
    EXPECT_THAT(shown, HasSubstr(std::string("Controllers found: 1\n") + failure + note + blinking));
    EXPECT_THAT(shown, EndsWith("\nCommand failed.\n"));
    EXPECT_EQ(code, 1);

    use("ld").changeTree(setFeatureChange(featFWRawBlink, 1));
    // With featFWRawBlink set to 1, a controller-wide identify shows only the prompt, without the
    // note or the failure text.
    const ProviderResult quiet = runProvider({"IDENTIFY", "1"}, true);
    EXPECT_EQ(quiet.text, std::string("Controllers found: 1\n") + blinking);
    EXPECT_THAT(calls(), ElementsAre("identifyDevice adapter=0,channel=0 | 0"));
    // A non-remote provider run returns only the final message, as the comment above the stopped
    // run says.
    EXPECT_EQ(runProvider({"IDENTIFY", "1"}, false).text, "\nCommand completed successfully.\n");
}

}  // namespace
