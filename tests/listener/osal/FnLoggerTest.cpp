#include "listener/osal/FnLogger.h"
#include "support/HostRootTest.h"

#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <filesystem>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class FnLoggerTest : public vyntest::HostRootTest {
protected:
    void SetUp() override
    {
        HostRootTest::SetUp();
        if (const char* tz = std::getenv("TZ")) {
            hadTz_ = true;
            tz_ = tz;
        }
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (hadTz_)
            ::setenv("TZ", tz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        HostRootTest::TearDown();
    }

private:
    bool hadTz_ = false;
    std::string tz_;
};

TEST_F(FnLoggerTest, PrefixCarriesDateThreadAndName)
{
    struct Case {
        std::time_t when;
        unsigned int thread;
        const char* expected;
    };
    // 9 December 2026 09:35:44, and 1 January 2027 00:00:05 (UTC).
    for (const Case& c : {Case{1796808944, 0x7F3A2B00u, "12_9_2026 09.35.44[7F3A2B00] processAenThread - "},
                          Case{1798761605, 0xABu, "01_1_2027 00.00.05[000000AB] processAenThread - "}}) {
        EXPECT_EQ(FnLogger::linePrefix(c.when, c.thread, "processAenThread"), c.expected);
    }
}

TEST_F(FnLoggerTest, OverlongNameIsCutToThePrefixBuffer)
{
    const std::string prefix = FnLogger::linePrefix(1796808944, 1, std::string(500, 'n'));
    EXPECT_EQ(prefix.size(), 119u);
    EXPECT_EQ(prefix.rfind("12_9_2026 09.35.44[00000001] nnn", 0), 0u);
}

TEST_F(FnLoggerTest, ScopeWritesEnteringMessageAndLeavingLines)
{
    {
        FnLogger logger("readAenConfigFile", "vynlistend.log");
        EXPECT_EQ(logger.logPath(), hostFile("/var/log/vynlistend.log"));
        logger.log("port = %d", 5990);
        logger.log("%s", "");
    }
    const std::vector<std::string> got = lines(vyntest::readFile(hostFile("/var/log/vynlistend.log")));
    ASSERT_EQ(got.size(), 4u);
    const std::string head = R"(^\d{2}_\d{1,2}_\d{4} \d{2}\.\d{2}\.\d{2}\[[0-9A-F]{8}\] readAenConfigFile - )";
    EXPECT_TRUE(std::regex_search(got[0], std::regex(head + "Entering readAenConfigFile$"))) << got[0];
    EXPECT_TRUE(std::regex_search(got[1], std::regex(head + "port = 5990$"))) << got[1];
    EXPECT_TRUE(std::regex_search(got[2], std::regex(head + "$"))) << got[2];
    EXPECT_TRUE(std::regex_search(got[3], std::regex(head + "Leaving readAenConfigFile$"))) << got[3];

    // The thread of every line is the one that wrote it.
    const std::string thread = got[0].substr(got[0].find('[') + 1, 8);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned int>(pthread_self()));
    EXPECT_EQ(thread, expected);
}

TEST_F(FnLoggerTest, ALineWrittenByAnotherThreadNamesThatThread)
{
    // The logger keeps the text of the thread that made it; a line another
    // thread writes through it still names the writer.
    unsigned int writer = 0;
    {
        FnLogger logger("handOver");
        std::thread other([&] {
            writer = static_cast<unsigned int>(pthread_self());
            logger.log("%s", "from the other thread");
        });
        other.join();
    }
    const std::vector<std::string> got = lines(vyntest::readFile(hostFile("/var/log/vynconf.log")));
    ASSERT_EQ(got.size(), 3u);
    char own[16], other[16];
    std::snprintf(own, sizeof own, "[%08X] ", static_cast<unsigned int>(pthread_self()));
    std::snprintf(other, sizeof other, "[%08X] ", writer);
    ASSERT_STRNE(own, other);
    EXPECT_NE(got[0].find(std::string(own) + "handOver - Entering handOver"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(std::string(other) + "handOver - from the other thread"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find(std::string(own) + "handOver - Leaving handOver"), std::string::npos) << got[2];
}

TEST_F(FnLoggerTest, FullPathAndDefaultFileStayUnderTheHostRoot)
{
    {
        FnLogger stop("ENTER:AenTerminateMonitor", "/var/log/vynconf.log");
        EXPECT_EQ(stop.logPath(), hostFile("/var/log/vynconf.log"));
        FnLogger engine("executeCommand");
        EXPECT_EQ(engine.logPath(), hostFile("/var/log/vynconf.log"));
    }
    const std::vector<std::string> got = lines(vyntest::readFile(hostFile("/var/log/vynconf.log")));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].find("] ENTER:AenTerminateMonitor - Entering ENTER:AenTerminateMonitor"), std::string::npos);
    EXPECT_NE(got[3].find("] ENTER:AenTerminateMonitor - Leaving ENTER:AenTerminateMonitor"), std::string::npos);
}

TEST_F(FnLoggerTest, LinesOfConcurrentThreadsStayWhole)
{
    // Lines longer than a stream buffer and than the logger's own line
    // buffer, so that a line written in pieces would show pieces of others.
    constexpr int kThreads = 6;
    constexpr int kLines = 40;
    constexpr std::size_t kLength = 9000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            FnLogger logger("writer");
            const std::string text(kLength, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                logger.log("%s", text.c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> got = lines(vyntest::readFile(hostFile("/var/log/vynconf.log")));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * (kLines + 2)));
    const std::regex head(R"(^[0-9_]+ [0-9.]+\[[0-9A-F]{8}\] writer - )");
    for (const std::string& line : got) {
        const std::size_t cut = line.find(" writer - ");
        ASSERT_NE(cut, std::string::npos) << line.substr(0, 80);
        const std::string start = line.substr(0, cut + 10);
        const std::string text = line.substr(cut + 10);
        EXPECT_TRUE(std::regex_match(start, head)) << start;
        const bool scope = text == "Entering writer" || text == "Leaving writer";
        const bool oneWriter = text.size() == kLength && text.find_first_not_of(text[0]) == std::string::npos;
        EXPECT_TRUE(scope || oneWriter) << text.substr(0, 40) << " ... (" << line.size() << " bytes)";
    }
}

// The bounded log's lines "<writer> <n>" in the order of the backup, then
// the log; every line must be one a writer wrote, whole.
struct BoundedLines {
    std::vector<std::pair<int, int>> numbers;  // writer, line number
    std::vector<std::string> broken;
};

BoundedLines readBounded(const std::vector<std::string>& files)
{
    BoundedLines out;
    const std::regex line(R"(^[0-9_]+ [0-9.]+\[[0-9A-F]{8}\] writer - (?:w(\d+) (\d+) x+|Entering writer|Leaving writer)$)");
    for (const std::string& file : files) {
        for (const std::string& text : lines(vyntest::readFile(file))) {
            std::smatch m;
            if (!std::regex_match(text, m, line))
                out.broken.push_back(text.substr(0, 80));
            else if (m[1].matched)
                out.numbers.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
        }
    }
    return out;
}

// A bounded log moves to its backup before a line would take it past its
// bound: the log and the backup each stay within it, and together they hold
// the newest lines, the older in the backup, each line whole and none lost
// between the two, whether one thread writes or several at once.
TEST_F(FnLoggerTest, ABoundedLogKeepsItsNewestLinesInTheFileAndThoseBeforeInTheBackup)
{
    constexpr std::size_t kBound = 16 * 1024;
    const std::string log = hostFile("/var/log/vynlistend.log");
    const std::string backup = hostFile("/var/log/vynlistend.bak");
    struct Case {
        int writers;
        int lines;
    } cases[] = {{1, 2000}, {4, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.writers) + " writers");
        std::remove(log.c_str());
        std::remove(backup.c_str());
        FnLogger::boundLogSize("vynlistend.log", kBound);
        std::vector<std::thread> threads;
        for (int w = 0; w < c.writers; ++w) {
            threads.emplace_back([w, c] {
                FnLogger logger("writer", "vynlistend.log");
                for (int i = 0; i < c.lines; ++i)
                    logger.log("w%d %d %s", w, i, std::string(10 + i % 90, 'x').c_str());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        FnLogger::boundLogSize("vynlistend.log", 0);

        EXPECT_LE(std::filesystem::file_size(log), kBound);
        ASSERT_TRUE(vyntest::fileExists(backup));
        EXPECT_LE(std::filesystem::file_size(backup), kBound);
        // Most of the bound is used: the backup is moved aside only when the
        // next line no longer fits.
        EXPECT_GT(std::filesystem::file_size(backup), kBound - 200);
        const BoundedLines got = readBounded({backup, log});
        EXPECT_TRUE(got.broken.empty()) << got.broken.front();
        // What is kept is the newest lines: of each writer that has lines
        // kept, they run without a gap up to its last (one that finished
        // early may have none left).
        ASSERT_FALSE(got.numbers.empty());
        EXPECT_LT(got.numbers.size(), static_cast<std::size_t>(c.writers * c.lines)) << "the bound kept every line";
        std::vector<std::vector<int>> perWriter(c.writers);
        for (const auto& n : got.numbers)
            perWriter[n.first].push_back(n.second);
        for (int w = 0; w < c.writers; ++w) {
            if (perWriter[w].empty())
                continue;
            EXPECT_EQ(perWriter[w].back(), c.lines - 1) << "writer " << w;
            for (std::size_t i = 1; i < perWriter[w].size(); ++i)
                EXPECT_EQ(perWriter[w][i], perWriter[w][i - 1] + 1) << "writer " << w;
        }
    }
    // No file of the writers' own stays beside the log.
    for (const auto& file : std::filesystem::directory_iterator(hostFile("/var/log")))
        EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
}

// A line longer than the bound is cut to it and still ends the line; other
// logs are not bounded.
TEST_F(FnLoggerTest, ALineLongerThanTheBoundIsCutAndOtherLogsStayUnbounded)
{
    constexpr std::size_t kBound = 4096;
    FnLogger::boundLogSize("vynlistend.log", kBound);
    {
        FnLogger bounded("writer", "vynlistend.log");
        bounded.log("%s", std::string(3 * kBound, 'y').c_str());
        FnLogger other("writer", "other.log");
        other.log("%s", std::string(3 * kBound, 'z').c_str());
    }
    FnLogger::boundLogSize("vynlistend.log", 0);
    const std::string log = vyntest::readFile(hostFile("/var/log/vynlistend.log"));
    EXPECT_LE(log.size(), kBound);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const std::vector<std::string> got = lines(log);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got.back().find("writer - Leaving writer"), std::string::npos);
    const std::string cut = vyntest::readFile(hostFile("/var/log/vynlistend.bak"));
    EXPECT_EQ(cut.size(), kBound);
    EXPECT_EQ(cut.back(), '\n');
    EXPECT_NE(cut.find("writer - yyy"), std::string::npos);
    EXPECT_GT(vyntest::readFile(hostFile("/var/log/other.log")).size(), 3 * kBound);
    EXPECT_FALSE(vyntest::fileExists(hostFile("/var/log/other.bak")));
}

// The daemon runs with no umask and also writes a log it does not bound:
// that log too is written by its owner alone, and one already there keeps
// its owner's mode.
TEST_F(FnLoggerTest, AnUnboundedLogIsWrittenByItsOwnerAloneWhateverTheUmask)
{
    const mode_t oldMask = ::umask(0);
    const std::string log = hostFile("/var/log/vynconf.log");
    const struct {
        int before;  // -1: no log yet
        int after;
    } cases[] = {{-1, 0644}, {0600, 0600}, {0666, 0666}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        std::remove(log.c_str());
        if (c.before >= 0) {
            vyntest::writeFile(log, "");
            ::chmod(log.c_str(), static_cast<mode_t>(c.before));
        }
        FnLogger("writer", "vynconf.log").log("%s", "a line");
        struct stat info;
        const int mode = ::stat(log.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
        EXPECT_EQ(mode, c.after);
    }
    ::umask(oldMask);
}

TEST_F(FnLoggerTest, UnwritableLogDirectoryDropsTracingSilently)
{
    // A plain file where the directory should be makes every open fail, for
    // root as for anyone else.
    std::filesystem::remove_all(hostFile("/var/log"));
    vyntest::writeFile(hostFile("/var/log"), "not a directory");
    {
        FnLogger logger("aenMonitorThread", "vynlistend.log");
        logger.log("%s", "dropped");
    }
    EXPECT_EQ(vyntest::readFile(hostFile("/var/log")), "not a directory");
}

}  // namespace
