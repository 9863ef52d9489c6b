#include "common/UserFile.h"
#include "support/HostRootTest.h"
#include "support/UserFileFaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    for (const auto naming :
         {UserFileWriter::Naming::ByUser, UserFileWriter::Naming::ByCommand, UserFileWriter::Naming::Kept}) {
        const bool keeps = naming != UserFileWriter::Naming::ByCommand;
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
    // So is one where the program keeps its own record.
    const std::string record = dir() + "/record.xml";
    ASSERT_EQ(::symlink(real.c_str(), record.c_str()), 0);
    UserFileWriter kept(record, UserFileWriter::Naming::Kept);
    EXPECT_EQ(kept.path(), record);
    EXPECT_TRUE(save(kept, "recorded"));
    EXPECT_FALSE(std::filesystem::is_symlink(record));
    EXPECT_EQ(readFile(record), "recorded");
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

// A process of its own that lives until the object goes, or one that is
// gone already: the writers whose names a test puts beside a file.
class Writer {
public:
    explicit Writer(bool living)
    {
        int ends[2] = {-1, -1};
        if (living && ::pipe(ends) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            char byte;
            if (living) {
                ::close(ends[1]);
                while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
                }
            }
            ::_exit(0);
        }
        if (living) {
            ::close(ends[0]);
            hold_ = ends[1];
        } else {
            finish();
        }
    }
    ~Writer() { finish(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    pid_t pid() const { return pid_; }

private:
    void finish()
    {
        if (hold_ >= 0)
            ::close(hold_);
        hold_ = -1;
        if (waited_ || pid_ <= 0)
            return;
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
    }

    pid_t pid_ = -1;
    int hold_ = -1;
    bool waited_ = false;
};

// What a writer of the file killed on its way left beside it goes with the
// next writer of that file, in a directory every user may write: only a
// regular file of this user, with one link, under a name a writer of that
// very file takes, whose writer is gone. A living writer's file, this
// process's own, a link (and what it names), a second link to a file, a
// directory, another user's file and names of any other shape stay.
TEST_F(UserFileTest, ANextWriterTakesAwayOnlyWhatAGoneWriterOfTheFileLeft)
{
    const std::string shared = dir() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string target = shared + "/saved.cfg";
    const Writer gone(false);
    const Writer living(true);
    ASSERT_GT(gone.pid(), 0);
    ASSERT_GT(living.pid(), 0);
    const std::string dead = std::to_string(gone.pid());
    const std::string alive = std::to_string(living.pid());
    const std::string mine = std::to_string(::getpid());
    const std::string elsewhere = dir() + "/elsewhere";
    writeFile(elsewhere, "named by a link");
    const std::string linkedTo = dir() + "/linked";
    writeFile(linkedTo, "shared by a second link");

    enum Kind { File, Link, HardLink, Directory, OtherUsers };
    const struct {
        std::string name;
        Kind kind;
        bool goes;
    } cases[] = {
        {".saved.cfg." + dead + ".1.tmp", File, true},
        {".saved.cfg." + dead + ".27.tmp", File, true},
        {".saved.cfg." + alive + ".1.tmp", File, false},
        {".saved.cfg." + mine + ".999.tmp", File, false},
        {".saved.cfg." + dead + ".2.tmp", Link, false},
        {".saved.cfg." + dead + ".3.tmp", HardLink, false},
        {".saved.cfg." + dead + ".4.tmp", Directory, false},
        {".saved.cfg." + dead + ".5.tmp", OtherUsers, false},
        // Names of other files, or of no writer.
        {".other.cfg." + dead + ".1.tmp", File, false},
        {".saved.cfg.bak." + dead + ".1.tmp", File, false},
        {"saved.cfg." + dead + ".1.tmp", File, false},
        {".saved.cfg." + dead + ".1.tmp.old", File, false},
        {".saved.cfg.0" + dead + ".1.tmp", File, false},
        {".saved.cfg." + dead + ".x.tmp", File, false},
        {".saved.cfg." + dead + "..tmp", File, false},
        {".saved.cfg." + dead + ".tmp", File, false},
        {".saved.cfg.99999999999.1.tmp", File, false},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        const std::string at = shared + "/" + c.name;
        switch (c.kind) {
        case File:
            writeFile(at, "left");
            break;
        case Link:
            ASSERT_EQ(::symlink(elsewhere.c_str(), at.c_str()), 0);
            break;
        case HardLink:
            ASSERT_EQ(::link(linkedTo.c_str(), at.c_str()), 0);
            break;
        case Directory:
            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
            break;
        case OtherUsers:
            // Only the superuser can give a file away.
            if (!root)
                continue;
            writeFile(at, "another user's");
            ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
            break;
        }
    }

    UserFileWriter file(target, UserFileWriter::Naming::ByUser);
    ASSERT_TRUE(save(file, kNew)) << file.failure();
    EXPECT_EQ(readFile(target), kNew);
    for (const auto& c : cases) {
        if (c.kind == OtherUsers && !root)
            continue;
        struct stat st;
        EXPECT_EQ(::lstat((shared + "/" + c.name).c_str(), &st) != 0, c.goes) << c.name;
    }
    EXPECT_EQ(readFile(elsewhere), "named by a link");
    EXPECT_EQ(readFile(linkedTo), "shared by a second link");
    // A writer of another file there takes none of what stays.
    EXPECT_EQ(removeLeftTemporaries(shared, "saved.cfg"), 0u);
    EXPECT_EQ(removeLeftTemporaries(shared, "other.cfg"), 1u);
}

}  // namespace
