/*
 * Tests of the BACKUP and RESTORE commands on a recorded controller. runShown runs the words and
 * sets the exit code, calls() lists the library calls made, and scenario sets what each call
 * answers. Each test checks the exit code and shown text, what is left on disk under hostFile
 * paths, and which calls ran in which order. RESTORE must read a whole image and check that the
 * controller hands images over before it deletes anything. BACKUP must never write through another
 * user's link or leave a partial file.
 */
#include "CommandTest.h"

#include "RaidModel/Interface/ModelEnums.h"
#include "support/UserFileFaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vyntest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// This is the size of a whole image: BACKUP writes exactly this many bytes, and RESTORE refuses a
// shorter file before making any call.
constexpr std::size_t kImageSize = 131072;

class BackupRestoreTest : public CommandTest {};

TEST_F(BackupRestoreTest, BackupSavesTheImageOfAHealthyController)
{
    const std::string file = hostFile("/tmp/config.bin");
    // The code starts at -1 so that a run which never sets it cannot pass as 0.
    int code = -1;
    std::string shown = runShown({"BACKUP", "1", file}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, "Controllers found: 1\n\n\nCommand completed successfully.\n");
    // A healthy BACKUP makes exactly one library call, the read of the configuration.
    EXPECT_THAT(calls(), ElementsAre("getControllerConfiguration adapter=0"));
    EXPECT_EQ(readFile(file).size(), kImageSize);

    // The controller family cannot hand an image over.
    const std::string other = hostFile("/tmp/other.bin");
    // When the configuration read answers -1, BACKUP exits 1 and creates no file.
    scenario->answer("getControllerConfiguration", Ret(-1));
    runShown({"BACKUP", "1", other}, code);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(fileExists(other));

    // The read is set back to 0, so this run fails only because the directory does not exist.
    scenario->answer("getControllerConfiguration", Ret(0));
    shown = runShown({"BACKUP", "1", hostFile("/no/such/dir/config.bin")}, code);
    EXPECT_EQ(code, 1);
    EXPECT_THAT(shown, HasSubstr("Cannot open \"" + hostFile("/no/such/dir/config.bin") + "\".\n"));
}

// Another user's link at the name in /tmp, which every user may write, to a
// file of root's: BACKUP writes nothing through it and leaves it theirs,
// naming why; a plain name there is saved as ever.
TEST_F(BackupRestoreTest, BackupWritesNothingThroughAnotherUsersLinkInTmp)
{
    // This user ID stands for another user who owns the link.
    constexpr uid_t kNobody = 65534;
    const std::string tmp = hostFile("/tmp");
    // The mode 01777 makes the directory writable by all users, with the sticky bit set, as /tmp
    // is.
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    const std::string kept = hostFile("/etc/kept");
    std::filesystem::create_directories(hostFile("/etc"));
    writeFile(kept, "keep");
    const std::string link = tmp + "/config.bin";
    ASSERT_EQ(::symlink(kept.c_str(), link.c_str()), 0);
    // Changing a link's owner needs root. Without root, the link stays owned by the running user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    }
    int code = -1;
    const std::string shown = runShown({"BACKUP", "1", link}, code);
    EXPECT_EQ(code, 1);
    EXPECT_THAT(shown, HasSubstr("Cannot open \"" + link + "\".\nCannot write \"" + link +
                                 "\": it is a symbolic link in a directory other users may write.\n"));
    EXPECT_EQ(readFile(kept), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The directory holds exactly one entry, the link itself, so no temporary file was left
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator()), 1);

    // A plain name in the same shared directory is still written whole.
    const std::string plain = tmp + "/plain.bin";
    EXPECT_EQ(runShown({"BACKUP", "1", plain}, code), "Controllers found: 1\n\n\nCommand completed successfully.\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(plain).size(), kImageSize);
}

// The file system fills at each write, flush, close or rename of the image
// in turn: BACKUP fails naming the file and why, and the configuration saved
// before under that name is still there whole, never one cut short; nothing
// else is left beside it.
TEST_F(BackupRestoreTest, AFullFileSystemAtAnyWriteKeepsTheSavedConfiguration)
{
    const std::string file = hostFile("/tmp/config.bin");
    int code = -1;
    unsigned total = 0;
    {
        // With 0, no call is made to fail, so the run succeeds and calls() gives the number of
        // counted file calls. Each k from 1 to total then fails the k-th call, as the ENOSPC
        // message shows.
        UserFileFaults counting(0);
        runShown({"BACKUP", "1", file}, code);
        total = UserFileFaults::calls();
    }
    ASSERT_EQ(code, 0);
    // There are at least a write, a flush, a close and a rename.
    ASSERT_GE(total, 4u);
    // The 's' pattern differs from the image. A file that was replaced or cut short would
    // therefore no longer compare equal.
    const std::string saved(kImageSize, 's');
    for (unsigned k = 1; k <= total; ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        // The saved copy is rewritten each round, so every round starts from the same whole file.
        writeFile(file, saved);
        UserFileFaults faults(k);
        const std::string shown = runShown({"BACKUP", "1", file}, code);
        EXPECT_EQ(code, 1);
        EXPECT_THAT(shown, HasSubstr("Unable to write the configuration to \"" + file + "\".\nCannot write \"" + file +
                                     "\": " + std::strerror(ENOSPC) + ".\n\nCommand failed.\n"));
        // This compares with == inside EXPECT_TRUE, so a failure does not print two 128 KiB
        // strings.
        EXPECT_TRUE(readFile(file) == saved);
        // Only the saved file remains, with no leftover temporary file at any failure point.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostFile("/tmp")),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST_F(BackupRestoreTest, BackupRefusesAnUnhealthyConfiguration)
{
    // A degraded logical drive and a failed drive make the configuration not optimal. BACKUP exits
    // 2, lists each status, makes no call and writes no file.
    use("ld").changeTree([](System& root) {
        fixtureLogicalDrive(root, 0).setStateProperty(LD_DEGRADED);
        fixtureDrive(root, 0, 3).setStateProperty(PD_FAILED);
    });
    const std::string file = hostFile("/tmp/config.bin");
    int code = -1;
    const std::string shown = runShown({"BACKUP", "1", file}, code);
    EXPECT_EQ(code, 2);
    EXPECT_THAT(shown, HasSubstr("Controllers found: 1\n\nLogical device 0 status: Degraded.\n"
                                 "Physical device 0,3 status: Failed.\n"
                                 "The current configuration is not optimal.\n"));
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_FALSE(fileExists(file));
}

TEST_F(BackupRestoreTest, WordCounts)
{
    // A wrong word count or a non-numeric controller number gives exit 3 before any library call.
    const struct {
        std::vector<std::string> words;
        int exitCode;
    } cases[] = {
        {{"BACKUP", "1"}, 3},
        {{"BACKUP", "1", "f", "extra"}, 3},
        {{"BACKUP", "x", "f"}, 3},
        {{"RESTORE", "1"}, 3},
        {{"RESTORE", "1", "file", "extra"}, 3},
        {{"RESTORE", "x", "file"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        int code = -1;
        runShown(c.words, code);
        EXPECT_EQ(code, c.exitCode);
    }
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(BackupRestoreTest, RestoreReadsAWholeImageFirst)
{
    const std::string shortFile = hostFile("/tmp/short.bin");
    // 1000 bytes is less than kImageSize, so RESTORE fails on reading before touching the
    // controller.
    writeFile(shortFile, std::string(1000, 'x'));
    use("ld");
    int code = -1;
    std::string shown = runShown({"RESTORE", "1", shortFile}, code);
    EXPECT_EQ(code, 1);
    EXPECT_THAT(shown, HasSubstr("Unable to read the configuration from \"" + shortFile + "\"\n"));
    EXPECT_THAT(calls(), IsEmpty());

    shown = runShown({"RESTORE", "1", hostFile("/tmp/missing.bin")}, code);
    EXPECT_EQ(code, 1);
    EXPECT_THAT(shown, HasSubstr("Cannot open \"" + hostFile("/tmp/missing.bin") + "\"\n"));

    const std::string image = hostFile("/tmp/image.bin");
    writeFile(image, std::string(kImageSize, 'i'));
    // Controller 9 does not exist. RESTORE gives exit 6 without a single call.
    runShown({"RESTORE", "9", image}, code);
    EXPECT_EQ(code, 6);
    EXPECT_THAT(calls(), IsEmpty());
}

// This controller family answers configuration images with -1: RESTORE
// must find that out before it deletes anything.
TEST_F(BackupRestoreTest, RestoreChangesNothingOnAControllerWithoutImages)
{
    const std::string image = hostFile("/tmp/image.bin");
    writeFile(image, std::string(kImageSize, 'i'));
    // The configuration read comes first. Its -1 stops RESTORE, so the recorded calls hold only
    // that read and no delete or set.
    use("ld").answer("getControllerConfiguration", Ret(-1));
    scenario->answer("setControllerConfiguration", Ret(-1));
    int code = -1;
    const std::string shown = runShown({"RESTORE", "1", image}, code);
    EXPECT_EQ(code, 1);
    EXPECT_THAT(calls(), ElementsAre("getControllerConfiguration adapter=0"));
    EXPECT_THAT(shown, Not(HasSubstr("Configuration restored.")));
    EXPECT_THAT(shown, HasSubstr("\nCommand failed.\n"));
}

TEST_F(BackupRestoreTest, RestoreReplacesTheConfiguration)
{
    const std::string image = hostFile("/tmp/image.bin");
    writeFile(image, std::string(kImageSize, 'i'));
    use("ld");
    // With true, the provider answers with a warning of type 1 and the data-loss question, and
    // makes no call.
    const ProviderResult asked = runProvider({"RESTORE", "1", image}, true);
    EXPECT_EQ(asked.warningType, 1);
    EXPECT_THAT(asked.text, HasSubstr("WARNING: All data and partitions on all configured logical devices will be "
                                      "lost!\nDo you wish to continue?\n"));
    EXPECT_THAT(calls(), IsEmpty());

    int code = -1;
    std::string shown = runShown({"RESTORE", "1", image}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, "Controllers found: 1\nConfiguration restored.\nThe system must be rebooted for the restored "
                     "configuration to take effect.\n\nCommand completed successfully.\n");
    // The fixture's tree comes back unchanged, so its members are reset.
    EXPECT_THAT(calls(), ElementsAre("getControllerConfiguration adapter=0", "abortTask adapter=0,logicalDrive=0 | 0",
                                     "deleteLogicalDrive adapter=0,logicalDrive=0",
                                     "setDeviceState adapter=0,channel=0,device=0 | 0",
                                     "setDeviceState adapter=0,channel=0,device=1 | 0",
                                     "setControllerConfiguration adapter=0 | 2, buffer"));

    // Failures do not stop it; the last call's outcome is reported.
    scenario->answer("deleteLogicalDrive", Ret(-5));
    // A failing delete does not stop the sequence. The set call's API status 31 gives exit 1, yet
    // "Configuration restored." is still shown and all six calls run.
    scenario->failWithApiStatus("setControllerConfiguration", 31);
    // Clearing the calls makes the count cover only this run.
    scenario->clearCalls();
    shown = runShown({"RESTORE", "1", image}, code);
    EXPECT_EQ(code, 1);
    EXPECT_THAT(shown, HasSubstr("Configuration restored.\n"));
    EXPECT_EQ(calls().size(), 6u);
}

}  // namespace
