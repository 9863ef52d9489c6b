/*
 * Drives the command-line program end to end through runVynconf and runDispatchedCommand, checking
 * what it prints, its exit codes, the event log entries it writes and what the storage library
 * loader receives. The fixture's run wraps a library factory that counts loads and snapshots the
 * globals argv2/argc2, prompt and disableUcliLog at the moment a library is built. That snapshot
 * shows which trailing options were peeled off before loading, and a zero count shows that a
 * command was answered from help alone. ResultCommand feeds a chosen result straight into dispatch
 * to pin which results are logged and which exit codes come out.
 */
#include "CliTest.h"

#include "cli/CommandLog.h"
#include "cli/Engine.h"
#include "cli/FunctionResolver.h"
#include "cli/UcliFunction.h"
#include "cli/Vynconf.h"
#include "common/Ret.h"
#include "cli/support/RecordingLib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vyntest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

class VynconfTest : public CliTest {
protected:
    // Runs the program over the empty fixture and notes the command line as
    // the library loader saw it.
    int run(std::vector<std::string> words)
    {
        // Reset on every run, so each count covers one run only; the loop over single words relies
        // on this to expect exactly one load per word.
        libraries = 0;
        // The factory runs only when the program decides to load a library, so everything it
        // snapshots reflects the state at that moment and not at the end of the run.
        auto factory = [this]() -> StorLibPlugin* {
            ++libraries;
            // Copies the words the loader sees after option peeling; a run that loads nothing
            // leaves the previous run's words in place.
            seenWords.assign(argv2, argv2 + argc2);
            seenPrompt = prompt;
            seenNoLogs = disableUcliLog;
            // Each load gets a fresh library over the empty fixture, which is why listings report
            // zero controllers.
            return new RecordingLib("empty");
        };
        return runVynconf(words, factory, out);
    }

    int libraries = 0;
    std::vector<std::string> seenWords;
    // Left at -1 until a library is first built in the test, because run does not reset these two;
    // 0 and 1 are the values the program sets.
    int seenPrompt = -1;
    int seenNoLogs = -1;
};

TEST_F(VynconfTest, ProgramNameAloneListsTheVisibleCommands)
{
    // The bare program name exits 1 with the visible command listing and never loads a library or
    // sets retString.
    EXPECT_EQ(run({"vynconf"}), 1);
    const std::string shown = realOut();
    EXPECT_THAT(shown,
                StartsWith("\n  | UCLI |  Version 7.31 (B18856)\n\n"
                           " ATAPASSWORD             | Setting password on a physical drive\n"
                           " COPYBACK                | toggles controller copy back mode\n"
                           " CREATE                  | creates a logical device\n"));
    // BACKUP and ORVEXAWRITECACHE are hidden under the plain program name.
    EXPECT_THAT(shown, Not(HasSubstr(" BACKUP")));
    EXPECT_THAT(shown, Not(HasSubstr(" ORVEXAWRITECACHE")));
    EXPECT_THAT(shown, HasSubstr(" TASK                    | performs a task such as build/verify"
                                 " on a physical or logical device\n\n"));
    EXPECT_EQ(libraries, 0);
    EXPECT_EQ(retString, "");
}

TEST_F(VynconfTest, DevelopmentProgramNameListsHiddenCommandsToo)
{
    // With this development program path, the listing also holds the commands that the plain name
    // hides.
    EXPECT_EQ(run({"/opt/vynconf-devel"}), 1);
    EXPECT_THAT(realOut(),
                HasSubstr(" ATAPASSWORD             | Setting password on a physical drive\n"
                          " BACKUP                  | saves the current configuration to a"
                          " file\n"));
    // The padding after this longer name is matched exactly as printed, wider than the 24-column
    // name field of the other rows.
    EXPECT_THAT(realOut(), HasSubstr(" ORVEXAWRITECACHE             | toggles"));
}

TEST_F(VynconfTest, UnknownCommandFailsAndIsLogged)
{
    // An unknown command loads the library once, so the controller count precedes the listing, and
    // it ends with the failure line.
    EXPECT_EQ(run({"vynconf", "FOO", "BAR"}), 1);
    const std::string shown = realOut();
    EXPECT_THAT(shown, StartsWith("Controllers found: 0\n\n  | UCLI |"));
    EXPECT_THAT(shown, HasSubstr(" COPYBACK                | toggles controller copy back mode\n"));
    EXPECT_THAT(shown, testing::EndsWith("\nCommand failed.\n"));
    const std::string log = eventLog();
    EXPECT_EQ(logCounter(log), 1);
    // The first entry is the command echo, each word followed by a space; the second is the status
    // with the exit code in hex.
    EXPECT_THAT(logEntries(log),
                ElementsAre("vynconf FOO BAR ", "Status: failure, ReturnCode: 0x1"));
    EXPECT_EQ(libraries, 1);
}

// An output that cannot take what a run prints (a full device) ends the
// run with the code that says so, or with its own failure's; the next run,
// into an output that takes it, is judged by its own writes.
TEST_F(VynconfTest, AnOutputThatCannotBeWrittenEndsTheRunNonZero)
{
    FILE* const taking = out;
    FILE* const full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    out = full;
    // With every write failing, a run that would succeed ends with the output-not-written code.
    EXPECT_EQ(run({"vynconf", "GETVERSION"}), EXIT_OUTPUT_NOT_WRITTEN);
    // A run that fails on its own keeps its own exit code even though its writes fail too.
    EXPECT_EQ(run({"vynconf", "FOO", "BAR"}), 1);
    out = taking;
    std::fclose(full);
    // Back on a writable output, the earlier failed writes leave no mark on this run's result.
    EXPECT_EQ(run({"vynconf", "GETVERSION"}), 0);
    EXPECT_THAT(realOut(), testing::EndsWith("\nCommand completed successfully.\n"));
}

TEST_F(VynconfTest, OneCommandWordShowsItsHelpWithoutLoadingTheLibrary)
{
    // A command word alone prints its usage and exits 1 without loading a library.
    EXPECT_EQ(run({"vynconf", "CREATE"}), 1);
    EXPECT_EQ(libraries, 0);
    EXPECT_THAT(realOut(), StartsWith("\n Usage: CREATE <Controller#> LOGICALDRIVE [Options] <Size> <RAID#>"));
    EXPECT_THAT(realOut(), testing::EndsWith("\n     * default parameter in MOST circumstances\n"));
    // These single words, the lowercase one included, still load the library, since they need a
    // controller to answer.
    for (const char* word : {"getversion", "GETXML", "SAVESUPPORTARCHIVE", "SAVECONFIG"}) {
        SCOPED_TRACE(word);
        run({"vynconf", word});
        EXPECT_EQ(libraries, 1);
    }
}

TEST_F(VynconfTest, TrailingOptionsArePeeledInAnyOrder)
{
    // Each case gives the words typed, the words the loader should see, the expected prompt and
    // nologs flags, and the echo line, which is empty when echo is not asked for.
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> seen;
        int prompt;
        int noLogs;
        const char* echo;
    } cases[] = {
        {{"vynconf", "GETCONFIG", "1", "AL", "noprompt", "echo"},
         {"vynconf", "GETCONFIG", "1", "AL"},
         0,
         0,
         "vynconf GETCONFIG 1 AL noprompt echo \n"},
        {{"vynconf", "GETCONFIG", "1", "AL", "ECHO", "noprompt"},
         {"vynconf", "GETCONFIG", "1", "AL"},
         0,
         0,
         "vynconf GETCONFIG 1 AL ECHO noprompt \n"},
        {{"vynconf", "GETCONFIG", "1", "nologs", "AL"},
         {"vynconf", "GETCONFIG", "1", "AL"},
         1,
         1,
         ""},
        {{"vynconf", "GETCONFIG", "1", "AL", "noprompt", "nologs"},
         {"vynconf", "GETCONFIG", "1", "AL"},
         0,
         1,
         ""},
        {{"vynconf", "GETCONFIG", "1", "AL", "nologs", "noprompt"},
         {"vynconf", "GETCONFIG", "1", "AL"},
         0,
         1,
         ""},
        {{"vynconf", "GETCONFIG", "1", "AL", "noprompt", "nologs", "echo"},
         {"vynconf", "GETCONFIG", "1", "AL"},
         0,
         1,
         "vynconf GETCONFIG 1 AL noprompt nologs echo \n"},
        {{"vynconf", "GETCONFIG", "1", "AL", "nologs"},
         {"vynconf", "GETCONFIG", "1", "AL"},
         1,
         1,
         ""},
        {{"vynconf", "GETSTATUS", "1", "errorlog"}, {"vynconf", "GETSTATUS", "1"}, 1, 0, ""},
        {{"vynconf", "GETSTATUS", "1", "eventlog", hostFile("/tmp/x.log"), "noprompt"},
         {"vynconf", "GETSTATUS", "1"},
         0,
         0,
         ""},
    };
    // The case list shows noprompt clearing prompt, nologs and errorlog each being removed, and
    // eventlog removing itself together with its file argument. A nologs between other words is
    // removed as well, not just a trailing one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        // Output accumulates across runs, so each case checks only what its own run appended.
        const long before = static_cast<long>(realOut().size());
        run(c.words);
        EXPECT_EQ(seenWords, c.seen);
        EXPECT_EQ(seenPrompt, c.prompt);
        EXPECT_EQ(seenNoLogs, c.noLogs);
        // Echo prints the full original words, options included, each followed by a space, ahead
        // of anything else.
        EXPECT_THAT(realOut().substr(before), StartsWith(c.echo));
    }
}

TEST_F(VynconfTest, EventlogOptionChoosesTheEventLog)
{
    const std::string file = hostFile("/tmp/events.txt");
    // The eventlog option sends the entry to the named file, and the logged command line keeps the
    // option and its file.
    EXPECT_EQ(run({"vynconf", "FOO", "1", "eventlog", file}), 1);
    EXPECT_THAT(logEntries(readFile(file)), ElementsAre("vynconf FOO 1 eventlog " + file + " ",
                                                        "Status: failure, ReturnCode: 0x1"));
    // Choosing a file means the default log is never created.
    EXPECT_FALSE(fileExists(hostFile("/var/log/UcliEvt.log")));
}

TEST_F(VynconfTest, NoLogsWritesNoEventEntries)
{
    // With nologs no default log file is created, even for a failing command.
    run({"vynconf", "FOO", "1", "nologs"});
    EXPECT_FALSE(fileExists(hostFile("/var/log/UcliEvt.log")));
}

TEST_F(VynconfTest, PasswordsNeverReachTheEventLog)
{
    const struct {
        std::vector<std::string> words;
        const char* logged;
    } cases[] = {
        {{"vynconf", "ATAPASSWORD", "1", "SET", "s3cret", "0", "1"},
         "vynconf ATAPASSWORD 1 SET ******** 0 1 "},
        {{"vynconf", "task", "start", "1", "device", "0", "1", "SECUREERASE", "s3cret"},
         "vynconf task start 1 device 0 1 SECUREERASE ******** "},
        {{"vynconf", "SETVMCREDENTIAL", "10.0.0.1", "5988", "root", "s3cret"},
         "vynconf SETVMCREDENTIAL 10.0.0.1 5988 root ******** "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // The log is removed first, so entry 0 belongs to this case's run.
        std::remove(hostFile("/var/log/UcliEvt.log").c_str());
        run(c.words);
        // A password is replaced by eight asterisks regardless of its length, at the position each
        // command takes it in; the lowercase task word is masked too.
        EXPECT_EQ(logEntries(eventLog()).at(0), c.logged);
        EXPECT_THAT(eventLog(), Not(HasSubstr("s3cret")));
    }
}

TEST_F(VynconfTest, LongCommandLineIsEchoedUpToTheLastWordThatFits)
{
    std::vector<std::string> words = {"vynconf", "FOO"};
    // Each added word takes six characters with its trailing space, so the full line runs well
    // past 1024.
    for (int i = 0; i < 200; ++i)
        words.push_back("word" + std::to_string(i % 10));
    words.push_back("echo");
    run(words);
    const std::string echo = lines(realOut()).at(0);
    // For instance, if whole words are kept only while the line stays under 1024, "vynconf FOO "
    // (12 characters) plus 168 words gives 1020, inside these bounds.
    EXPECT_LT(echo.size(), 1024u);
    EXPECT_GT(echo.size(), 1024u - 8u);
    // The trailing space shows the cut falls after a whole word, never inside one.
    EXPECT_EQ(echo.back(), ' ');
}

TEST_F(VynconfTest, MissingLibraryEndsWithItsMessage)
{
    int made = 0;
    auto noLibrary = [&made]() -> StorLibPlugin* {
        ++made;
        return nullptr;
    };
    // A factory returning null is called once, and the run ends with only the load error on the
    // output.
    EXPECT_EQ(runVynconf({"vynconf", "GETSTATUS", "1"}, noLibrary, out), 1);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(realOut(), "Error, cannot load library.\n");
    // The default factory cannot load a library here either, so it takes the same path.
    EXPECT_EQ(runVynconf({"vynconf", "GETSTATUS", "1"}, LibraryFactory(), out), 1);
    // Both runs log only the command echo and no status line, so the echo is written before the
    // load is tried.
    EXPECT_THAT(logEntries(eventLog()),
                ElementsAre("vynconf GETSTATUS 1 ", "vynconf GETSTATUS 1 "));
}

TEST_F(VynconfTest, DriverUpdateLoadsNoLibrary)
{
    // DRIVERUPDATE ends with the listing and exit 1, and no library is loaded for it.
    EXPECT_EQ(run({"vynconf", "DRIVERUPDATE", "file"}), 1);
    EXPECT_EQ(libraries, 0);
    EXPECT_THAT(realOut(), StartsWith("\n  | UCLI |"));
}

TEST_F(VynconfTest, InvalidArgumentsOfAListedCommandShowItsHelp)
{
    // Too few arguments for a listed command exit 3, printing the error and then that command's
    // usage.
    EXPECT_EQ(run({"vynconf", "SETVMCREDENTIAL", "a", "b"}), 3);
    EXPECT_EQ(realOut(), "Controllers found: 0\nInvalid arguments.\n\n Usage: SETVMCREDENTIAL <ESXIP> <ESXCIMOMPORT> "
                         "<ESXUSERID> <ESXPASSWORD> [noprompt]\n");
    // The logged status names invalid arguments and carries the exit code 3.
    EXPECT_THAT(logEntries(eventLog()).back(), "Status: invalid arguments, ReturnCode: 0x3");
}

// A command that accepts any arguments and ends with the chosen result.
class ResultCommand : public UcliCommand {
public:
    explicit ResultCommand(int result) : UcliCommand("TEST", "ends as told", Listed), result_(result)
    {
    }
    // Accepting every argument list lets the chosen result reach the code that follows execution
    // unchanged.
    int loadArguments(char**, int, StorLibPlugin*) override { return 0; }
    int execute(StorLibPlugin*) override { return result_; }

private:
    int result_;
};

TEST_F(VynconfTest, EveryResultButSevenEightAndSixteenIsLogged)
{
    Ret firmwareMismatch;
    firmwareMismatch.setApiError(587);
    const struct {
        int result;
        Ret codes;
        int noLogs;
        int exitCode;
        const char* entry;  // null: no entry
    } cases[] = {
        {16, Ret(-1), 0, 16, nullptr},
        {7, Ret(-1), 0, 0, nullptr},
        {8, Ret(-1), 0, 1, nullptr},
        {17, Ret(-1), 0, 17, "Status: failure, ReturnCode: 0x1"},
        {5, firmwareMismatch, 0, 1, "Status: failure, ReturnCode: 0x10"},
        {0, Ret(-1), 0, 0, "Status: success, ReturnCode: 0x0"},
        {0, Ret(-1), 1, 0, nullptr},
    };
    std::string words[] = {"vynconf", "TEST"};
    // The argument vector points into the strings' own buffers and ends with a null entry, as a
    // program's argv does.
    char* argv[] = {&words[0][0], &words[1][0], nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " nologs " << c.noLogs);
        std::remove(hostFile("/var/log/UcliEvt.log").c_str());
        // A fresh resolver per case holds only that case's command under the name TEST.
        FunctionResolver resolver(2, argv);
        resolver.addFunction(new ResultCommand(c.result));
        // Both globals are read during dispatch, so they are set before each call.
        returnCodes = c.codes;
        disableUcliLog = c.noLogs;
        EXPECT_EQ(runDispatchedCommand(resolver, nullptr, "TEST"), c.exitCode);
        if (c.entry == nullptr)
            EXPECT_FALSE(fileExists(hostFile("/var/log/UcliEvt.log")));
        else
            EXPECT_THAT(logEntries(eventLog()), ElementsAre(c.entry));
    }
}

}  // namespace
