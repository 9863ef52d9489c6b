#include "common/UserFile.h"
#include "support/HostRootTest.h"
#include "support/UserFileFaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

using vyntest::fileExists;
using vyntest::readFile;
using vyntest::writeFile;

class UserFileTest : public vyntest::HostRootTest {
protected:
    std::string dir() const { return hostFile("/var/log"); }
    std::string path() const { return dir() + "/saved.cfg"; }

    // Every name in the directory: no writer's own name may stay behind.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir()))
            found.insert(entry.path().filename().string());
        return found;
    }

    // Two writes and a commit, as the commands make them.
    static bool save(UserFileWriter& file, const std::string& text)
    {
        const std::size_t half = text.size() / 2;
        return file.write(text.substr(0, half)) && file.write(text.substr(half)) && file.commit();
    }
};

const std::string kNew = std::string(5000, 'n') + "end";

TEST_F(UserFileTest, AFileIsNamedOnlyWhenWholeAndKeepsTheModeOfTheOneItReplaces)
{
    writeFile(path(), "old");
    ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
    {
        UserFileWriter file(path(), UserFileWriter::Naming::ByUser);
        ASSERT_TRUE(file.opened()) << file.failure();
        ASSERT_TRUE(file.write(kNew.substr(0, 10)));
        // Until it is whole, the name holds what it held.
        EXPECT_EQ(readFile(path()), "old");
        ASSERT_TRUE(file.write(kNew.substr(10)));
        ASSERT_TRUE(file.commit());
        EXPECT_TRUE(file.ok());
        EXPECT_EQ(file.failure(), "");
    }
    EXPECT_EQ(readFile(path()), kNew);
    struct stat st;
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), (std::set<std::string>{"saved.cfg"}));

    // A writer given up before its commit leaves no trace, and no file where
    // none stood.
    {
        UserFileWriter dropped(dir() + "/fresh", UserFileWriter::Naming::ByUser);
        EXPECT_TRUE(dropped.write("half"));
    }
    UserFileWriter abandoned(dir() + "/fresh", UserFileWriter::Naming::ByUser);
    EXPECT_TRUE(abandoned.write("half"));
    abandoned.abandon();
    EXPECT_FALSE(abandoned.commit());
    EXPECT_EQ(names(), (std::set<std::string>{"saved.cfg"}));
}

// The disk fills at each call in turn: the writing fails naming the file and
// the reason, and the name holds the previous file whole or, where an earlier
// run's file would pass for this one's, nothing; no part is left anywhere.
TEST_F(UserFileTest, AFullDiskAtEachCallLeavesTheFileAsItWasOrNone)
{
    unsigned total = 0;
    {
        vyntest::UserFileFaults counting(0);
        UserFileWriter file(path(), UserFileWriter::Naming::ByUser);
        ASSERT_TRUE(save(file, kNew));
        total = vyntest::UserFileFaults::calls();
    }
    ASSERT_EQ(total, 5u);  // two writes, the flush, the close, the rename
    for (const auto naming : {UserFileWriter::Naming::ByUser, UserFileWriter::Naming::ByCommand}) {
        const bool keeps = naming == UserFileWriter::Naming::ByUser;
        for (unsigned k = 1; k <= total; ++k) {
            SCOPED_TRACE((keeps ? "kept, call " : "removed, call ") + std::to_string(k));
            writeFile(path(), "previous whole file");
            vyntest::UserFileFaults faults(k);
            UserFileWriter file(path(), naming);
            EXPECT_FALSE(save(file, kNew));
            EXPECT_TRUE(vyntest::UserFileFaults::struck());
            EXPECT_FALSE(file.ok());
            EXPECT_EQ(file.error(), ENOSPC);
            EXPECT_EQ(file.failure(), "Cannot write \"" + path() + "\": " + std::strerror(ENOSPC));
            if (keeps) {
                EXPECT_EQ(readFile(path()), "previous whole file");
            } else {
                EXPECT_FALSE(fileExists(path()));
            }
            EXPECT_EQ(names(), keeps ? std::set<std::string>{"saved.cfg"} : std::set<std::string>{});
            // Nothing after the failure writes.
            EXPECT_FALSE(file.write("more"));
            EXPECT_FALSE(file.commit());
        }
    }
}

TEST_F(UserFileTest, WhatCannotTakeAFileIsNamedAndOnlyTheUsersLinksAreWrittenThrough)
{
    // A directory under the name, and a directory that is not there.
    ASSERT_EQ(::mkdir(path().c_str(), 0755), 0);
    UserFileWriter onDirectory(path(), UserFileWriter::Naming::ByCommand);
    EXPECT_FALSE(onDirectory.opened());
    EXPECT_EQ(onDirectory.failure(), "Cannot write \"" + path() + "\": " + std::strerror(EISDIR));
    EXPECT_TRUE(std::filesystem::is_directory(path()));
    const std::string nowhere = dir() + "/missing/x.cfg";
    UserFileWriter missing(nowhere, UserFileWriter::Naming::ByUser);
    EXPECT_FALSE(missing.opened());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(missing.failure(), "Cannot write \"" + nowhere + "\": " + std::strerror(ENOENT));

    // A link keeps pointing where it pointed; the file it names is replaced.
    const std::string real = dir() + "/real.cfg";
    const std::string link = dir() + "/link.cfg";
    writeFile(real, "old");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    UserFileWriter through(link, UserFileWriter::Naming::ByUser);
    EXPECT_EQ(through.path(), real);
    EXPECT_TRUE(save(through, kNew));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(real), kNew);
    // A link in a directory the command names its files in is no way to
    // another file: it is replaced, and what it named stays as it was.
    UserFileWriter replacing(link, UserFileWriter::Naming::ByCommand);
    EXPECT_EQ(replacing.path(), link);
    EXPECT_TRUE(save(replacing, "archived"));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(link), "archived");
    EXPECT_EQ(readFile(real), kNew);

    // Something that is no file (here a pipe with a reader) is written in
    // place, and stays.
    const std::string fifo = dir() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        UserFileWriter piped(fifo, UserFileWriter::Naming::ByCommand);
        EXPECT_TRUE(save(piped, kNew)) << piped.failure();
    }
    std::string got(kNew.size() + 1, '\0');
    EXPECT_EQ(::read(reader, &got[0], got.size()), static_cast<ssize_t>(kNew.size()));
    got.resize(kNew.size());
    EXPECT_EQ(got, kNew);
    ::close(reader);
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(UserFileTest, ACopyThatCannotReadItsSourceNamesTheSource)
{
    const std::string source = dir() + "/source.log";
    writeFile(source, kNew);
    {
        std::FILE* from = std::fopen(source.c_str(), "rb");
        ASSERT_NE(from, nullptr);
        UserFileWriter copy(path(), UserFileWriter::Naming::ByCommand);
        EXPECT_TRUE(copy.copyFrom(from, source));
        EXPECT_TRUE(copy.commit());
        std::fclose(from);
        EXPECT_EQ(readFile(path()), kNew);
    }
    // A stream open only for writing fails its first read.
    std::FILE* unreadable = std::fopen((dir() + "/other").c_str(), "w");
    ASSERT_NE(unreadable, nullptr);
    UserFileWriter copy(path(), UserFileWriter::Naming::ByCommand);
    EXPECT_FALSE(copy.copyFrom(unreadable, dir() + "/other"));
    std::fclose(unreadable);
    EXPECT_EQ(copy.failure(), "Cannot read \"" + dir() + "/other\": " + std::strerror(EBADF));
    EXPECT_FALSE(fileExists(path()));
}

}  // namespace
