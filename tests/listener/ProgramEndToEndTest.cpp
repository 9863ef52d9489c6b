#include "AenTestSupport.h"
#include "ListenerPeers.h"
#include "ProgramSupport.h"
#include "StandinBroker.h"

#include "listener/AenDaemon.h"
#include "support/KeptPort.h"

#include <gtest/gtest-spi.h>

#include <netinet/in.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using aentest::kDeadline;
using aentest::signalBit;

// Kills the daemon when a failed assertion leaves it running: it would wait
// for SIGTERM for ever, long after the test. Made as soon as the daemon is
// found, before any assertion on it, whether its launcher still runs or not.
using DaemonGuard = aentest::ChildGuard;

// The broker's first delivery of `description`, posted again until the
// listener, which may come up just after the subscription, answers it (or
// the deadline passes).
std::vector<cimstandin::HttpAnswer> deliverOnceListening(cimstandin::StandinBroker& broker,
                                                         const std::string& description)
{
    std::vector<cimstandin::HttpAnswer> answers;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        answers = broker.deliver(cimstandin::sampleIndication(description));
        if ((answers.size() == 1 && answers[0].status == 200) || std::chrono::steady_clock::now() > deadline)
            return answers;
        std::this_thread::sleep_for(50ms);
    }
}

class ProgramEndToEndTest : public aentest::AenDaemonTest {
protected:
    // Each test runs the daemon as its own process, a child of this one once
    // its launcher has ended, beside a broker of its own.
    void SetUp() override
    {
        AenDaemonTest::SetUp();
        if (aentest::nonLoopbackAddress().empty())
            GTEST_SKIP() << "the daemon subscribes with the machine's first non-loopback IPv4 address, and this "
                            "machine has none; the in-process cases cover the same paths through the address seam";
        broker_.start();
        ASSERT_TRUE(keptListenerPort_.kept());
        listenerPort_ = keptListenerPort_.port();
    }

    // The files the daemon reads at its start: the broker, the listener's
    // port, `plugin` on.
    void writeDaemonFiles(const std::string& plugin = "notifyfile")
    {
        writeInstallFile("VMCIMOMConfig.txt",
                         credentialFile("127.0.0.1", std::to_string(broker_.port()), "user", "pass"));
        writeInstallFile("aen.conf", "EVENT_LISTENER_PORT=" + std::to_string(listenerPort_) + "\n");
        writeInstallFile("PlugInConfig.txt", "PLUGIN=" + plugin + "\nSTATE=ON\n");
    }

    // Waits until the daemon has subscribed and answers the broker.
    static void waitUntilServing(cimstandin::StandinBroker& broker)
    {
        ASSERT_TRUE(broker.waitForRequests(6, kDeadline));
        const std::vector<cimstandin::HttpAnswer> answers = deliverOnceListening(broker, "ready");
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_EQ(answers[0].status, 200);
    }

    cimstandin::StandinBroker broker_;
    // The daemon's listener port, kept from any other process for the test's
    // length: the daemon binds it with SO_REUSEADDR, as it may.
    vyntest::KeptPort keptListenerPort_;
    int listenerPort_ = 0;
};

TEST_F(ProgramEndToEndTest, IndicationReachesThePlugInAndSigtermLeavesTheBrokerEmpty)
{
    writeDaemonFiles();

    const auto spawned = std::chrono::steady_clock::now();
    const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
    ASSERT_GT(launcher, 0);
    // The daemon reported its start before the launcher's 4-second alarm
    // (how much sooner depends on the machine's load).
    const aentest::LauncherEnd launched = aentest::waitLauncher(launcher, spawned, kDeadline);
    EXPECT_TRUE(launched.reportedTheStart()) << "status " << launched.status;
    EXPECT_TRUE(logHas(launched.heard()));
    const pid_t daemon = aentest::findChild(launcher, kDeadline);
    const DaemonGuard guard(daemon);
    ASSERT_GT(daemon, 0);

    ASSERT_TRUE(broker_.waitForRequests(6, kDeadline));
    EXPECT_EQ(broker_.instanceCount(), 3u);
    const std::vector<cimstandin::HttpAnswer> answers = deliverOnceListening(broker_, "disk 0,3 failed");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    ASSERT_TRUE(waitForPluginLines(2, kDeadline));
    const std::vector<std::string> lines = pluginLines();
    EXPECT_EQ(lines[0], "init");
    EXPECT_NE(lines[1].find("|disk 0,3 failed|"), std::string::npos);

    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
    const std::vector<std::string> log = daemonLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(log.back().size() - 20), "AEN_DAEMON: bye bye ");
    EXPECT_EQ(broker_.instanceCount(), 0u);
    EXPECT_EQ(pluginLines().size(), 2u);
    broker_.stop();
}

// Whether `mask` blocks every signal a thread may block: all but SIGKILL
// and SIGSTOP, which no mask holds, and those the C library keeps for
// itself out of every set it fills.
bool blocksEverySignal(std::uint64_t mask)
{
    sigset_t every;
    sigfillset(&every);
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP && sigismember(&every, signal) == 1 &&
            (mask & signalBit(signal)) == 0)
            return false;
    }
    return true;
}

// The daemon serves with SIGTERM alone blocked, in every thread of its own:
// the signals its launcher hears its verdict through, blocked over the fork,
// are its own again (a plug-in's child ends, its alarm rings), and SIGTERM
// waits for the signal thread. A thread that blocks every signal takes none
// and is none of the daemon's, which blocks no more than its launcher gave
// it and SIGTERM: a sanitizer's runtime thread, which the runtime keeps from
// every signal of the program.
TEST_F(ProgramEndToEndTest, TheServingDaemonBlocksSigtermAlone)
{
    writeDaemonFiles();
    const auto spawned = std::chrono::steady_clock::now();
    const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
    ASSERT_GT(launcher, 0);
    const pid_t daemon = aentest::forkedDaemon(launcher, kDeadline);
    const DaemonGuard guard(daemon, launcher);
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(aentest::waitLauncher(launcher, spawned, kDeadline).reportedTheStart());
    ASSERT_NO_FATAL_FAILURE(waitUntilServing(broker_));

    // The other threads: the libraries' may block SIGPIPE besides, and the
    // signal thread shows SIGTERM let through while its wait takes it.
    EXPECT_EQ(aentest::blockedSignals(daemon), signalBit(SIGTERM));
    const std::vector<std::uint64_t> masks = aentest::blockedSignalsOfEveryThread(daemon);
    ASSERT_FALSE(masks.empty());
    const std::uint64_t verdict = signalBit(SIGUSR1) | signalBit(SIGALRM) | signalBit(SIGCHLD);
    for (const std::uint64_t mask : masks) {
        if (!blocksEverySignal(mask)) {
            EXPECT_EQ(mask & verdict, 0u) << "blocked: 0x" << std::hex << mask;
        }
    }

    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
    broker_.stop();
}

// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"); -1 when unreadable.
long statusKiB(pid_t pid, const std::string& field)
{
    const std::string status = aentest::procText("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\n" + field + ":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + field.size() + 2);
}

// Sets an environment variable for what this test spawns; restores it after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    const std::string& old() const { return old_; }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Starts the daemon for a test that measures its memory; its pid, or 0 (and
// no daemon) when it did not start.
// Under AddressSanitizer freed blocks wait in a quarantine of 256 MB before
// reuse, which alone would pass the bounds such tests check: the daemon
// keeps a smaller one, so that what is measured is what the daemon holds,
// plus the sanitizer's fixed share.
pid_t startMeasuredDaemon()
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ScopedEnvironment quarantine("ASAN_OPTIONS", std::string(asan ? asan : "") +
                                                           ":quarantine_size_mb=16:thread_local_quarantine_size_kb=256");
    const auto spawned = std::chrono::steady_clock::now();
    const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
    if (launcher <= 0)
        return 0;
    const pid_t daemon = aentest::forkedDaemon(launcher, kDeadline);
    // A launcher that gave up on its daemon leaves it running all the same.
    if (!aentest::waitLauncher(launcher, spawned, kDeadline).reportedTheStart()) {
        const DaemonGuard end(daemon);
        return 0;
    }
    return daemon;
}

// How many of the plug-in's lines carry `desc` as their description.
std::size_t deliveredCount(const std::vector<std::string>& lines, const std::string& desc)
{
    std::size_t count = 0;
    for (const std::string& line : lines)
        count += line.find("|2|" + desc + "|") != std::string::npos;
    return count;
}

// The broker's posts, one a second, each to be answered 200 within it.
struct PostsEachSecond {
    explicit PostsEachSecond(cimstandin::StandinBroker& b) : broker(b) {}

    cimstandin::StandinBroker& broker;
    std::vector<std::string> posted;
    // The posts answered later than that.
    std::string slowPosts;

    // Posts `desc`, then waits out the rest of its second.
    void post(const std::string& desc)
    {
        const auto begin = std::chrono::steady_clock::now();
        const auto got = broker.deliver(cimstandin::sampleIndication(desc));
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        posted.push_back(desc);
        EXPECT_TRUE(got.size() == 1 && got[0].status == 200) << desc << ": " << (got.empty() ? "" : got[0].error);
        if (tookMs >= aentest::scaled(1000ms).count())
            slowPosts += desc + " took " + std::to_string(tookMs) + " ms; ";
        std::this_thread::sleep_until(begin + 1s);
    }
};

TEST_F(ProgramEndToEndTest, ACrowdSendingLargeBodiesLeavesTheDaemonsMemoryBoundedAndTheBrokerServed)
{
    writeDaemonFiles();

    pid_t daemon = 0;
    {
        const aentest::DescriptorLimit limit(2048);
        ASSERT_TRUE(limit.ok()) << "cannot set this process's descriptor limit to 2048";
        daemon = startMeasuredDaemon();
    }
    const DaemonGuard guard(daemon);
    ASSERT_GT(daemon, 0);

    ASSERT_NO_FATAL_FAILURE(waitUntilServing(broker_));
    const long startKiB = statusKiB(daemon, "VmRSS");

    // 1,024 connections from 16 addresses other than the broker's, each
    // sending 1 MiB at once and then a byte every two seconds, re-opened
    // whenever the listener closes them, for a minute.
    constexpr int kCrowdSeconds = 60;
    const auto crowdStart = std::chrono::steady_clock::now();
    const pid_t crowd = aentest::spawnProgram(TRICKLING_PEERS_PATH,
                                              {std::to_string(listenerPort_), "127.0.0.2", "16", "64", "2000",
                                               std::to_string(kCrowdSeconds), std::to_string(1024 * 1024)});
    ASSERT_GT(crowd, 0);
    const aentest::ChildGuard crowdGuard(crowd);

    // Two indications of 900 KB from the broker beside the crowd: one over a
    // slow link, eight parts two seconds apart, and one at once.
    const std::string slowDesc = "slow " + std::string(900 * 1024, 's');
    const std::string bulkDesc = "bulk " + std::string(900 * 1024, 'b');
    std::string slowAnswer;
    std::thread slow([&] {
        std::this_thread::sleep_until(crowdStart + 5s);
        const std::string body = cimstandin::exportIndicationBody(cimstandin::sampleIndication(slowDesc));
        const std::string request = aentest::requestHead(body.size()) + body;
        constexpr std::size_t kParts = 8;
        const int fd = aentest::connectFrom("127.0.0.1", listenerPort_);
        if (fd < 0)
            return;
        const auto begin = std::chrono::steady_clock::now();
        const std::size_t part = (request.size() + kParts - 1) / kParts;
        for (std::size_t i = 0; i < kParts; ++i) {
            std::this_thread::sleep_until(begin + i * 2s);
            const std::string piece = request.substr(i * part, part);
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
                break;
        }
        slowAnswer = aentest::readAnswer(fd, kDeadline);
        ::close(fd);
    });
    std::vector<cimstandin::HttpAnswer> bulkAnswers;
    std::thread bulk([&] {
        std::this_thread::sleep_until(crowdStart + 10s);
        bulkAnswers = broker_.deliver(cimstandin::sampleIndication(bulkDesc));
    });

    // One post a second while the crowd lasts, each answered within a second.
    PostsEachSecond broker(broker_);
    for (int i = 0; std::chrono::steady_clock::now() < crowdStart + std::chrono::seconds(kCrowdSeconds - 2); ++i)
        broker.post("through the crowd " + std::to_string(i));
    const std::vector<std::string>& posted = broker.posted;
    slow.join();
    bulk.join();
    EXPECT_TRUE(broker.slowPosts.empty()) << broker.slowPosts;
    EXPECT_GE(posted.size(), static_cast<std::size_t>(kCrowdSeconds - 5));
    EXPECT_TRUE(aentest::answeredOk(slowAnswer)) << slowAnswer.substr(0, 200);
    ASSERT_EQ(bulkAnswers.size(), 1u);
    EXPECT_EQ(bulkAnswers[0].status, 200) << bulkAnswers[0].error;

    EXPECT_EQ(aentest::waitExit(crowd, kDeadline), 0);
    const auto crowdEnd = std::chrono::steady_clock::now();
    const long peakKiB = statusKiB(daemon, "VmHWM");
    long afterKiB = statusKiB(daemon, "VmRSS");
    while (afterKiB >= 128 * 1024 && std::chrono::steady_clock::now() < crowdEnd + aentest::scaled(30s)) {
        std::this_thread::sleep_for(500ms);
        afterKiB = statusKiB(daemon, "VmRSS");
    }
    const long gaveBackMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - crowdEnd).count());
    std::fprintf(stderr, "daemon memory: %ld KiB before the crowd, peak %ld KiB, %ld KiB %ld ms after it\n",
                 startKiB, peakKiB, afterKiB, gaveBackMs);
    EXPECT_GT(peakKiB, 0);
    EXPECT_LE(peakKiB, 256 * 1024);
    EXPECT_LT(afterKiB, 128 * 1024);

    // Every post handed over once, the two large ones included.
    const std::size_t expected = 2 + posted.size() + 2;  // "init" and "ready" first
    EXPECT_TRUE(waitForPluginLines(expected, kDeadline));
    // Time for a line handed over twice to show.
    std::this_thread::sleep_for(aentest::scaled(200ms));
    const std::vector<std::string> lines = pluginLines();
    EXPECT_EQ(lines.size(), expected);
    for (const std::string& desc : posted)
        EXPECT_EQ(deliveredCount(lines, desc), 1u) << desc;
    EXPECT_EQ(deliveredCount(lines, slowDesc), 1u);
    EXPECT_EQ(deliveredCount(lines, bulkDesc), 1u);

    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
    broker_.stop();
}

// The broker's posts, once a second from its own address, while a stranger
// at another address connects, sends the head of a request declaring
// 200,000 bytes of body and a part of that body, and closes, over and over
// as fast as it can, and after it stopped: each is answered within a second
// and reaches the plug-in once, in the order posted. The stranger's
// connections ended before they are accepted, and the bodies it leaves, must
// not queue the broker's connection behind them.
TEST_F(ProgramEndToEndTest, AStrangerCuttingItsRequestsShortOverAndOverLeavesTheBrokerServed)
{
    writeDaemonFiles();
    const pid_t daemon = startMeasuredDaemon();
    const DaemonGuard guard(daemon);
    ASSERT_GT(daemon, 0);
    ASSERT_NO_FATAL_FAILURE(waitUntilServing(broker_));

    constexpr int kLoopSeconds = 15;
    constexpr int kAfterSeconds = 5;
    const pid_t stranger = aentest::spawnProgram(
        CUTTING_PEER_PATH, {std::to_string(listenerPort_), "127.0.0.2", std::to_string(kLoopSeconds), "200000"});
    ASSERT_GT(stranger, 0);
    const aentest::ChildGuard strangerGuard(stranger);

    // One post a second while the stranger loops, then as many after it.
    PostsEachSecond broker(broker_);
    const std::vector<std::string>& posted = broker.posted;
    auto post = [&](const char* when) { broker.post(std::string(when) + " " + std::to_string(posted.size())); };
    int strangerStatus = -1;
    while ((strangerStatus = aentest::waitExit(stranger, 0ms)) == -1 && posted.size() < 4 * kLoopSeconds)
        post("beside the cut bodies");
    EXPECT_EQ(strangerStatus, 0);
    const std::size_t beside = posted.size();
    for (int i = 0; i < kAfterSeconds; ++i)
        post("after the cut bodies");
    EXPECT_TRUE(broker.slowPosts.empty()) << broker.slowPosts;
    EXPECT_GE(beside, static_cast<std::size_t>(kLoopSeconds / 2));

    const std::size_t expected = 2 + posted.size();  // "init" and "ready" first
    EXPECT_TRUE(waitForPluginLines(expected, kDeadline));
    // Time for a line handed over twice to show.
    std::this_thread::sleep_for(aentest::scaled(200ms));
    const std::vector<std::string> lines = pluginLines();
    EXPECT_EQ(lines.size(), expected);
    for (std::size_t i = 0; i < posted.size() && 2 + i < lines.size(); ++i)
        EXPECT_NE(lines[2 + i].find("|" + posted[i] + "|"), std::string::npos) << lines[2 + i];

    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
    broker_.stop();
}

// What the daemon holds at most while peers flood it and once it has handed
// everything over. Under AddressSanitizer the daemon's memory also holds the
// sanitizer's shadow of every byte it touched, its allocator's own caches
// and a quarantine of 16 MB (see startMeasuredDaemon): 32 MB more.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerAllowanceKiB = 32 * 1024;
#else
constexpr long kSanitizerAllowanceKiB = 0;
#endif
constexpr long kPeakBoundKiB = 256 * 1024 + kSanitizerAllowanceKiB;
constexpr long kDrainedBoundKiB = 64 * 1024 + kSanitizerAllowanceKiB;

// One post of a flood: its description's key and the answer's status (0 when
// the connection ended first, -1 for a 200 carrying a CIM error).
struct FloodPost {
    std::string key;
    int status;
};

// One kept-alive connection from `from` posting ExportIndications of
// `bodyBytes` bytes, each with a description of its own, as fast as they
// are answered until `until`, or `count` of them. A closed connection is
// opened again.
std::vector<FloodPost> floodFrom(const std::string& from, int port, int connection, std::size_t bodyBytes,
                                 std::chrono::steady_clock::time_point until, int count)
{
    const std::string tag = "stranger " + std::to_string(connection) + "-";
    const std::string mark = tag + "000000 ";
    const std::size_t bare = cimstandin::exportIndicationBody(cimstandin::sampleIndication(mark)).size();
    const std::string body =
        cimstandin::exportIndicationBody(cimstandin::sampleIndication(mark + std::string(bodyBytes - bare, 'p')));
    std::string request = aentest::requestHead(body.size()) + body;
    const std::size_t digitsAt = request.find(mark) + tag.size();
    std::vector<FloodPost> posts;
    int fd = -1;
    for (int i = 0; i < count && std::chrono::steady_clock::now() < until; ++i) {
        if (fd < 0)
            fd = aentest::connectFrom(from.c_str(), port);
        if (fd < 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06d", i);
        request.replace(digitsAt, 6, digits);
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        const std::string answer = aentest::readAnswer(fd, kDeadline);
        int status = answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
        if (status == 200 && !aentest::answeredOk(answer))
            status = -1;
        posts.push_back({tag + digits, status});
        if (status == 0 || answer.find("Connection: close") != std::string::npos) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return posts;
}

// When each description reached the plug-in, by key (a stranger's tag and
// number, or a whole description), in CLOCK_MONOTONIC milliseconds, from
// the digest plug-in's lines.
std::map<std::string, std::vector<long>> handedOver(const std::vector<std::string>& lines)
{
    std::map<std::string, std::vector<long>> seen;
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            const std::size_t bar = line.find('|', at);
            fields.push_back(line.substr(at, bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        if (fields.size() < 6 || fields.back().compare(0, 1, "@") != 0)
            continue;
        std::string key = fields[3];
        if (key.compare(0, 9, "stranger ") == 0)
            key = key.substr(0, key.find(' ', 9));
        seen[key].push_back(std::atol(fields.back().c_str() + 1));
    }
    return seen;
}

long monotonicMs(std::chrono::steady_clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

struct FloodCase {
    const char* name;
    const char* plugin;
    std::size_t bodyBytes;
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class ProgramFloodTest : public ProgramEndToEndTest, public ::testing::WithParamInterface<FloodCase> {};

// Four kept-alive connections from an address other than the broker's post
// whole indications as fast as they are answered, for 20 s, in front of a
// plug-in that takes 150 ms per event or none, while the broker posts once
// a second. What the daemon takes is bounded, what it answers 200 reaches
// the plug-in once, the broker's within seconds, the rest is refused for
// its sender to send again, and the memory goes back once it drained.
TEST_P(ProgramFloodTest, AFloodOfWholeIndicationsLeavesTheDaemonBoundedAndTheBrokerServed)
{
    const FloodCase& c = GetParam();
    writeDaemonFiles(c.plugin);
    const pid_t daemon = startMeasuredDaemon();
    const DaemonGuard guard(daemon);
    ASSERT_GT(daemon, 0);
    ASSERT_NO_FATAL_FAILURE(waitUntilServing(broker_));
    const long startKiB = statusKiB(daemon, "VmRSS");

    constexpr auto kFlood = 20s;
    const auto floodEnd = std::chrono::steady_clock::now() + kFlood;
    std::vector<std::future<std::vector<FloodPost>>> strangers;
    for (int i = 0; i < 4; ++i)
        strangers.push_back(std::async(std::launch::async, floodFrom, "127.0.0.2", listenerPort_, i, c.bodyBytes,
                                       floodEnd, 1000000));

    // The broker's post of each description and when it was answered.
    std::map<std::string, long> brokerAnswered;
    std::string slowPosts;
    for (int i = 0; i < 100 && std::chrono::steady_clock::now() < floodEnd; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        const std::string desc = "broker " + std::to_string(i);
        const auto got = broker_.deliver(cimstandin::sampleIndication(desc));
        const auto end = std::chrono::steady_clock::now();
        EXPECT_TRUE(got.size() == 1 && got[0].status == 200) << desc << ": " << (got.empty() ? "" : got[0].error);
        brokerAnswered[desc] = monotonicMs(end);
        if (end - begin >= aentest::scaled(1s))
            slowPosts += desc + " took " + std::to_string(monotonicMs(end) - monotonicMs(begin)) + " ms; ";
        std::this_thread::sleep_until(begin + 1s);
    }
    std::vector<FloodPost> posts;
    for (auto& s : strangers) {
        const std::vector<FloodPost> some = s.get();
        posts.insert(posts.end(), some.begin(), some.end());
    }
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (const FloodPost& p : posts) {
        accepted += p.status == 200;
        refused += p.status == 503;
        EXPECT_TRUE(p.status == 200 || p.status == 503) << p.key << " answered " << p.status;
    }
    EXPECT_TRUE(slowPosts.empty()) << slowPosts;
    EXPECT_GE(brokerAnswered.size(), 15u);

    // Drained once every accepted post has reached the plug-in.
    const std::size_t expected = 2 + brokerAnswered.size() + accepted;  // "init" and "ready" first
    EXPECT_TRUE(waitForPluginLines(expected, 2 * kDeadline)) << expected << " lines expected";
    const auto drained = std::chrono::steady_clock::now();
    const long peakKiB = statusKiB(daemon, "VmHWM");
    long afterKiB = statusKiB(daemon, "VmRSS");
    while (afterKiB > kDrainedBoundKiB && std::chrono::steady_clock::now() < drained + aentest::scaled(30s)) {
        std::this_thread::sleep_for(500ms);
        afterKiB = statusKiB(daemon, "VmRSS");
    }
    std::fprintf(stderr,
                 "%s: %zu stranger posts answered 200, %zu refused; daemon memory %ld KiB before, peak %ld KiB, "
                 "%ld KiB %ld ms after the queue drained\n",
                 c.name, accepted, refused, startKiB, peakKiB, afterKiB,
                 monotonicMs(std::chrono::steady_clock::now()) - monotonicMs(drained));
    EXPECT_GT(peakKiB, 0);
    EXPECT_LE(peakKiB, kPeakBoundKiB);
    EXPECT_LE(afterKiB, kDrainedBoundKiB);

    // Time for a line handed over twice to show.
    std::this_thread::sleep_for(aentest::scaled(200ms));
    const std::vector<std::string> lines = pluginLines();
    EXPECT_EQ(lines.size(), expected);
    const std::map<std::string, std::vector<long>> seen = handedOver(lines);
    long longestWaitMs = 0;
    for (const auto& b : brokerAnswered) {
        const auto found = seen.find(b.first);
        ASSERT_TRUE(found != seen.end()) << b.first << " never reached the plug-in";
        EXPECT_EQ(found->second.size(), 1u) << b.first;
        EXPECT_LE(found->second.front() - b.second, aentest::scaled(10000ms).count()) << b.first << " reached the plug-in late";
        longestWaitMs = std::max(longestWaitMs, found->second.front() - b.second);
    }
    std::fprintf(stderr, "%s: the broker's posts reached the plug-in at most %ld ms after their answer\n", c.name,
                 longestWaitMs);
    for (const FloodPost& p : posts) {
        const auto found = seen.find(p.key);
        const std::size_t times = found == seen.end() ? 0 : found->second.size();
        EXPECT_EQ(times, p.status == 200 ? 1u : 0u) << p.key << " answered " << p.status;
    }

    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
    // The log grows with the events taken, not with the refused posts: a run
    // of refusals is one line, and its count another.
    std::size_t refusalLines = 0;
    for (const std::string& line : daemonLog())
        refusalLines += line.find("refused for now") != std::string::npos;
    EXPECT_GE(refusalLines, refused > 0 ? 1u : 0u);
    EXPECT_LE(refusalLines, 2 * (accepted + brokerAnswered.size()) + 2) << refused << " posts refused";
    broker_.stop();
}

INSTANTIATE_TEST_SUITE_P(Bodies, ProgramFloodTest,
                         ::testing::Values(FloodCase{"MegabyteBodiesSlowPlugIn", "slowdigestnotify", 1000000},
                                           FloodCase{"SmallBodiesSlowPlugIn", "slowdigestnotify", 4096},
                                           FloodCase{"MegabyteBodiesQuickPlugIn", "digestnotify", 1000000}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

// A SIGTERM at any moment of the daemon's start, from its first to 200 ms
// after, stops it: the daemon ends with status 0 within its stop bound,
// after its last line, and leaves the broker nothing of its subscription.
TEST_F(ProgramEndToEndTest, ASigtermAtAnyMomentOfTheStartStopsTheDaemon)
{
    writeDaemonFiles();
    constexpr int kMoments = 20;
    const auto kStopBound = kAenStopDeliveryBound + aentest::scaled(3s);
    std::string took;
    for (int i = 0; i < kMoments; ++i) {
        const auto after = std::chrono::milliseconds(200 * i / (kMoments - 1));
        SCOPED_TRACE("SIGTERM " + std::to_string(after.count()) + " ms after the daemon's start");
        std::remove(hostFile("/var/log/vynlistend.log").c_str());
        const auto spawned = std::chrono::steady_clock::now();
        const pid_t launcher = aentest::spawnProgram(VYNLISTEND_PATH, {});
        ASSERT_GT(launcher, 0);
        const pid_t daemon = aentest::forkedDaemon(launcher, kDeadline);
        const auto born = std::chrono::steady_clock::now();
        const DaemonGuard guard(daemon, launcher);
        ASSERT_GT(daemon, 0);
        std::this_thread::sleep_until(born + after);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(daemon, SIGTERM), 0);
        // The daemon becomes this process's child once the launcher has ended.
        const aentest::LauncherEnd launched = aentest::waitLauncher(launcher, spawned, kDeadline);
        EXPECT_TRUE(launched.reportedTheStart()) << "status " << launched.status;
        const int status = aentest::waitExit(daemon, kDeadline);
        const auto stopped = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        took += std::to_string(stopped.count()) + " ";
        EXPECT_EQ(status, 0);
        EXPECT_LT(stopped, kStopBound);
        EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));
        EXPECT_EQ(broker_.instanceCount(), 0u);
    }
    std::fprintf(stderr, "stops took (ms): %s\n", took.c_str());
    broker_.stop();
}

// A test's first steps on the daemon `launcher` forks, under a fake reporter
// that takes their failures into `failures`: the guard made as soon as the
// daemon is found, then an assertion that fails while the daemon runs. The
// daemon found, and whether the launcher still ran once the guard was made.
struct FirstSteps {
    pid_t daemon = 0;
    bool launcherRanAtTheGuard = false;
};

FirstSteps failTheFirstAssertion(pid_t launcher, ::testing::TestPartResultArray& failures)
{
    FirstSteps steps;
    const ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    [&] {
        steps.daemon = aentest::forkedDaemon(launcher, kDeadline);
        const DaemonGuard guard(steps.daemon);
        steps.launcherRanAtTheGuard = !aentest::waitEnded(launcher, 0ms);
        ASSERT_GT(steps.daemon, 0);
        ASSERT_NE(::kill(steps.daemon, 0), 0) << "the daemon runs";
    }();
    return steps;
}

// The one failure of failTheFirstAssertion.
void expectTheFirstAssertionFailed(const ::testing::TestPartResultArray& failures)
{
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("the daemon runs"), std::string::npos);
    EXPECT_TRUE(failures.GetTestPartResult(0).fatally_failed());
}

// A daemon whose launcher ended before anyone looked for it is found all the
// same, as this process's child, whether the launcher waited for its word or
// ended at once; and a test whose assertion fails after it found the daemon
// leaves none running.
TEST_F(ProgramEndToEndTest, ADaemonWhoseLauncherEndedFirstIsFoundAndEndedAfterAFailedAssertion)
{
    writeDaemonFiles();
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
    } launchers[] = {
        {"the daemon's launcher", VYNLISTEND_PATH, {}},
        {"a launcher that ends at once", "/bin/sh", {"-c", "/bin/sleep 60 & exit 0"}},
    };
    for (const auto& l : launchers) {
        SCOPED_TRACE(l.name);
        const auto spawned = std::chrono::steady_clock::now();
        const pid_t launcher = aentest::spawnProgram(l.program, l.args);
        ASSERT_GT(launcher, 0);
        ASSERT_TRUE(aentest::waitEnded(launcher, kDeadline));
        ::testing::TestPartResultArray failures;
        const pid_t daemon = failTheFirstAssertion(launcher, failures).daemon;
        const aentest::LauncherEnd launched = aentest::waitLauncher(launcher, spawned, kDeadline);
        EXPECT_TRUE(launched.reportedTheStart()) << "status " << launched.status;
        ASSERT_GT(daemon, 0);
        ASSERT_NO_FATAL_FAILURE(expectTheFirstAssertionFailed(failures));
        // Ended and reaped.
        errno = 0;
        EXPECT_NE(::kill(daemon, 0), 0);
        EXPECT_EQ(errno, ESRCH);
    }
}

// A guard made while the launcher still runs, the daemon still its child
// and not yet this process's, ends that daemon all the same when the test's
// first assertion on it fails, and the launcher with it: the test leaves no
// process behind. The daemon's launcher with the start delayed waits 4 s
// for its word; a shell waits for its child.
TEST_F(ProgramEndToEndTest, ADaemonWhoseLauncherStillRunsIsEndedAfterAFailedAssertion)
{
    writeDaemonFiles();
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        // Sure to run still when the guard is made; a slowed run may take
        // the daemon's launcher past its alarm first.
        bool runsAtTheGuard;
    } launchers[] = {
        {"the daemon's launcher, the start delayed", VYNLISTEND_PATH, {"delayed"}, aentest::timeScale() == 1},
        {"a launcher that waits for its child", "/bin/sh", {"-c", "/bin/sleep 60 & wait"}, true},
    };
    for (const auto& l : launchers) {
        SCOPED_TRACE(l.name);
        const pid_t launcher = aentest::spawnProgram(l.program, l.args);
        ASSERT_GT(launcher, 0);
        ::testing::TestPartResultArray failures;
        const FirstSteps steps = failTheFirstAssertion(launcher, failures);
        const pid_t daemon = steps.daemon;
        // The daemon ended and reaped; the launcher ended.
        errno = 0;
        const bool daemonGone = daemon > 0 && ::kill(daemon, 0) != 0 && errno == ESRCH;
        const bool launcherRuns = aentest::stillRuns(launcher);
        // Whatever the guard left is ended here, so that this test leaves
        // nothing either way; the daemon is this process's child once its
        // launcher has been reaped.
        if (launcherRuns)
            ::kill(launcher, SIGKILL);
        aentest::waitExit(launcher, kDeadline);
        if (daemon > 0 && !daemonGone) {
            ::kill(daemon, SIGKILL);
            aentest::waitExit(daemon, kDeadline);
        }

        ASSERT_GT(daemon, 0);
        EXPECT_TRUE(steps.launcherRanAtTheGuard || !l.runsAtTheGuard);
        ASSERT_NO_FATAL_FAILURE(expectTheFirstAssertionFailed(failures));
        EXPECT_TRUE(daemonGone);
        EXPECT_FALSE(launcherRuns);
    }
}

// The size of `path`, 0 when there is none.
std::size_t fileBytes(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// The daemon's log and its backup, and their sizes at their largest.
struct LogWatch {
    std::string log;
    std::string backup;
    std::size_t largestLog = 0;
    std::size_t largestBoth = 0;

    void measure()
    {
        const std::size_t now = fileBytes(log);
        largestLog = std::max(largestLog, now);
        largestBoth = std::max(largestBoth, now + fileBytes(backup));
    }

    // The backup's lines, then the log's.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> both = aentest::splitLines(vyntest::readFile(backup));
        const std::vector<std::string> current = aentest::splitLines(vyntest::readFile(log));
        both.insert(both.end(), current.begin(), current.end());
        return both;
    }
};

// The broker beside the peers: it posts once a second, each post to be
// answered 200 within a second, and the log is measured ten times a second
// meanwhile.
struct BrokerBeside {
    BrokerBeside(cimstandin::StandinBroker& b, LogWatch& w) : broker(b), watch(w) {}

    cimstandin::StandinBroker& broker;
    LogWatch& watch;
    std::vector<std::string> posts;
    // The posts not answered so.
    std::string faults;

    // Posts "<name> <n>" until `until`.
    void postUntil(const std::string& name, std::chrono::steady_clock::time_point until)
    {
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            const std::string desc = name + " " + std::to_string(i);
            const auto got = broker.deliver(cimstandin::sampleIndication(desc));
            const auto took = std::chrono::steady_clock::now() - begin;
            posts.push_back(desc);
            if (got.size() != 1 || got[0].status != 200 || took >= aentest::scaled(1s))
                faults += desc + " answered " + (got.empty() ? "nothing" : std::to_string(got[0].status)) + " in " +
                          std::to_string(monotonicMs(begin + took) - monotonicMs(begin)) + " ms; ";
            while (std::chrono::steady_clock::now() < std::min(begin + 1s, until)) {
                watch.measure();
                std::this_thread::sleep_for(100ms);
            }
        }
    }
};

// Four kept-alive connections from an address other than the broker's post
// whole indications of a megabyte as fast as they are answered, for 30 s,
// while the broker posts; their posts.
std::vector<FloodPost> floodOfMegabytes(int port, BrokerBeside& broker)
{
    constexpr auto kFlood = 30s;
    const auto floodEnd = std::chrono::steady_clock::now() + kFlood;
    std::vector<std::future<std::vector<FloodPost>>> strangers;
    for (int i = 0; i < 4; ++i)
        strangers.push_back(std::async(std::launch::async, floodFrom, "127.0.0.2", port, i, 1000000, floodEnd, 1000000));
    broker.postUntil("broker", floodEnd);
    std::vector<FloodPost> posts;
    for (auto& s : strangers) {
        const std::vector<FloodPost> some = s.get();
        posts.insert(posts.end(), some.begin(), some.end());
    }
    return posts;
}

// How many of `posts` were answered `status`.
std::size_t answered(const std::vector<FloodPost>& posts, int status)
{
    return static_cast<std::size_t>(
        std::count_if(posts.begin(), posts.end(), [status](const FloodPost& p) { return p.status == status; }));
}

// With the plug-in holding the broker's next event, a peer other than the
// broker fills such peers' part of the queue, and 2,000 small posts more are
// refused while the broker posts for 3 s: a refused post writes no line of
// its own. `filled` counts the posts taken.
void refuseWhileAnEventIsHeld(int port, BrokerBeside& broker, const std::string& release, std::size_t* filled)
{
    std::remove(release.c_str());
    ASSERT_EQ(broker.broker.deliver(cimstandin::sampleIndication("hold")).size(), 1u);
    broker.posts.push_back("hold");
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    const std::string heldLine = "Received event : hold ";
    // The log may pass its size with the held event's line or the lines
    // after it, and that line then sits in the backup: the log is read
    // first, so that a rotation between the two reads leaves it in the
    // backup read next.
    const auto logHas = [&](const std::string& text) {
        return vyntest::readFile(broker.watch.log).find(text) != std::string::npos ||
               vyntest::readFile(broker.watch.backup).find(text) != std::string::npos;
    };
    while (!logHas(heldLine) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(logHas(heldLine));
    const std::vector<FloodPost> filling = floodFrom("127.0.0.2", port, 10, 4096,
                                                     std::chrono::steady_clock::now() + kDeadline,
                                                     static_cast<int>(kAenOthersQueuedEvents));
    auto refusing = std::async(std::launch::async, floodFrom, "127.0.0.2", port, 11, 4096,
                               std::chrono::steady_clock::now() + kDeadline, 2000);
    broker.postUntil("held", std::chrono::steady_clock::now() + 3s);
    const std::vector<FloodPost> refused = refusing.get();
    broker.watch.measure();
    *filled = answered(filling, 200);
    EXPECT_EQ(*filled, kAenOthersQueuedEvents);
    EXPECT_EQ(refused.size(), 2000u);
    EXPECT_EQ(answered(refused, 503), refused.size());

    // What was logged since the held event: the posts taken, and the run of
    // refusals in a line.
    const std::vector<std::string> since = broker.watch.lines();
    const auto held = std::find_if(since.begin(), since.end(),
                                   [&](const std::string& l) { return l.find(heldLine) != std::string::npos; });
    ASSERT_TRUE(held != since.end()) << "the held event's line was rotated away";
    std::size_t consumerLines = 0;
    for (auto l = held; l != since.end(); ++l)
        consumerLines += l->find("] ConsumeIndication - ") != std::string::npos;
    const std::size_t brokerHeld = static_cast<std::size_t>(std::count_if(
        broker.posts.begin(), broker.posts.end(), [](const std::string& d) { return d.rfind("held ", 0) == 0; }));
    // The held event's own scope may end after its line, and the run's
    // first refusal is one line.
    EXPECT_LE(consumerLines, 2 * (kAenOthersQueuedEvents + brokerHeld) + 3) << "2,000 posts refused";
}

// Every line of the log and its backup whole, and none near the size of
// what a peer posted.
void expectWholeShortLines(const LogWatch& watch)
{
    const std::regex whole(R"(^\d{2}_\d{1,2}_\d{4} \d{2}\.\d{2}\.\d{2}\[[0-9A-F]{8}\] .* - .*$)");
    std::size_t longest = 0;
    for (const std::string& line : watch.lines()) {
        longest = std::max(longest, line.size());
        EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 120);
    }
    EXPECT_LT(longest, 1024u);
}

// The permission bits of `path`; -1 when it is not there.
int modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Peers flood a daemon whose log is bounded to its smallest size, then post
// past other peers' part of the queue. The daemon's log never passes its
// named size, and its backup holds the lines before, so that the two never
// hold more than twice it; both stay written by the daemon alone, though it
// runs with no umask; a line quotes a bounded part of a description, and a
// refused post writes no line of its own. The broker is served meanwhile.
TEST_F(ProgramEndToEndTest, TheDaemonsLogStaysWithinItsSizeWhateverPeersPost)
{
    writeDaemonFiles("slowdigestnotify");
    // The plug-in holds an event only while the release file is missing.
    const std::string release = hostFile("/tmp/release");
    vyntest::writeFile(release, "");
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    constexpr std::size_t kLogBytes = kAenLogMinBytes;
    pid_t daemon = 0;
    {
        const ScopedEnvironment size(AEN_LOG_SIZE_VARIABLE, std::to_string(kLogBytes));
        daemon = startMeasuredDaemon();
    }
    const DaemonGuard guard(daemon);
    ASSERT_GT(daemon, 0);
    ASSERT_NO_FATAL_FAILURE(waitUntilServing(broker_));
    LogWatch watch{hostFile("/var/log/vynlistend.log"), hostFile("/var/log/vynlistend.bak")};
    BrokerBeside broker{broker_, watch};

    const std::vector<FloodPost> posts = floodOfMegabytes(listenerPort_, broker);
    const std::size_t accepted = answered(posts, 200);
    // Drained, so that other peers' part is empty again.
    EXPECT_TRUE(waitForPluginLines(2 + broker.posts.size() + accepted, 2 * kDeadline));
    watch.measure();
    const std::size_t floodLogged = watch.largestBoth;

    std::size_t filled = 0;
    ASSERT_NO_FATAL_FAILURE(refuseWhileAnEventIsHeld(listenerPort_, broker, release, &filled));

    // Every post taken reaches the plug-in once, the broker's each once.
    vyntest::writeFile(release, "");
    const std::size_t expected = 2 + broker.posts.size() + accepted + filled;  // "init" and "ready" first
    EXPECT_TRUE(waitForPluginLines(expected, 2 * kDeadline)) << expected << " lines expected";
    // Time for a line handed over twice to show.
    std::this_thread::sleep_for(aentest::scaled(200ms));
    const std::map<std::string, std::vector<long>> seen = handedOver(pluginLines());
    for (const std::string& desc : broker.posts) {
        const auto found = seen.find(desc);
        EXPECT_EQ(found == seen.end() ? 0u : found->second.size(), 1u) << desc;
    }
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    EXPECT_EQ(aentest::waitExit(daemon, kDeadline), 0);
    watch.measure();

    std::fprintf(stderr,
                 "%zu stranger posts of a megabyte answered 200 of %zu; the log and its backup held at most %zu bytes "
                 "after the flood, %zu in all (the log alone %zu), for a named size of %zu\n",
                 accepted, posts.size(), floodLogged, watch.largestBoth, watch.largestLog, kLogBytes);
    EXPECT_TRUE(broker.faults.empty()) << broker.faults;
    EXPECT_GT(accepted, 0u);
    EXPECT_LE(watch.largestLog, kLogBytes);
    EXPECT_LE(watch.largestBoth, 2 * kLogBytes);
    EXPECT_LE(fileBytes(watch.backup), kLogBytes);
    EXPECT_GT(fileBytes(watch.backup), 0u) << "the log never reached its size";
    EXPECT_EQ(modeOf(watch.log), 0644);
    EXPECT_EQ(modeOf(watch.backup), 0644);
    expectWholeShortLines(watch);
    broker_.stop();
}

}  // namespace
