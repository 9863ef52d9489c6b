#include "AenTestSupport.h"

#include "listener/AenDaemon.h"
#include "listener/PlugInManager.h"
#include "listener/osal/FnLogger.h"

#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using aentest::AenDaemonTest;
using namespace std::chrono_literals;

using aentest::kDeadline;

_vynEvent makeEvent(const std::string& desc, uint32_t code)
{
    _vynEvent e;
    e.eventTime = "t" + std::to_string(code);
    e.eventCode = code;
    e.eventType = 2;
    e.eventDesc = desc;
    e.identifier = "ctl0";
    return e;
}

class EventQueueTest : public AenDaemonTest {
protected:
    // The queue, its lock and the events its producer sets.
    static void makeQueue()
    {
        ASSERT_EQ(TovCreateEvent(&gAenConfig.AenMonitorEvent, "", 0), 0u);
        ASSERT_EQ(TovCreateEvent(&gAenConfig.AenPushedToQEvent, "", 0), 0u);
        gAenConfig.QueueMutex = TovMutexInit();
    }

    void startProcessThread(const char* plugin)
    {
        writeInstallFile("PlugInConfig.txt", std::string("PLUGIN=") + plugin + "\nSTATE=ON\n");
        ASSERT_EQ(AenDaemonLoadPlugIn(), 0);
        ASSERT_EQ(TovCreateEvent(&gAenConfig.TerminateEvent, "", 0), 0u);
        ASSERT_NO_FATAL_FAILURE(makeQueue());
        gAenConfig.CurrentStatus.store(AEN_STATUS_RUNNING);
        gAenConfig.ProcessThread = TovThreadCreate(processAenThread, nullptr);
        ASSERT_NE(gAenConfig.ProcessThread, nullptr);
    }

    // Waits until the process thread has handed a record to the plug-in.
    bool waitUntilNotifying() const
    {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!logHas("Calling NotifyFunc")) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Runs `stop` and fails the whole program when the process thread does not
    // end: a hung join must not hold the suite until its time-out.
    void expectStopsWithin(std::function<void()> stop)
    {
        auto done = std::async(std::launch::async, stop);
        if (done.wait_for(kDeadline) != std::future_status::ready) {
            std::fprintf(stderr, "process thread did not end\n");
            std::_Exit(1);
        }
    }
};

TEST_F(EventQueueTest, EventsQueuedWhileAPlugInIsBusyArriveInOrderOnce)
{
    // The slow plug-in holds the first event until the test lets it go.
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    startProcessThread("slownotify");
    AenQueueEvent(makeEvent("first", 1), true);
    ASSERT_TRUE(waitUntilNotifying());
    AenQueueEvent(makeEvent("second", 2), true);
    AenQueueEvent(makeEvent("third", 3), true);
    AenQueueEvent(makeEvent("", 4), true);
    // All three wait in the queue while the plug-in is busy, and the queue
    // stays open meanwhile: plug-ins run outside its lock.
    std::size_t waiting = 0;
    const int locked = pthread_mutex_trylock(static_cast<pthread_mutex_t*>(gAenConfig.QueueMutex));
    EXPECT_EQ(locked, 0) << "queue locked while a plug-in runs";
    if (locked == 0) {
        waiting = gAenConfig.EventQueue.size();
        TovMutexUnlock(gAenConfig.QueueMutex);
    }
    EXPECT_EQ(waiting, 3u);
    EXPECT_EQ(pluginLines(), std::vector<std::string>{"init"});
    vyntest::writeFile(hostFile("/tmp/release"), "");
    ASSERT_TRUE(waitForPluginLines(5, kDeadline));

    expectStopsWithin([] {
        gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING);
        TovSetEvent(gAenConfig.AenPushedToQEvent);
        TovWaitForThreadTerminate(gAenConfig.ProcessThread);
    });
    EXPECT_EQ(pluginLines(), (std::vector<std::string>{"init", "t1|1|2|first|ctl0", "t2|2|2|second|ctl0",
                                                        "t3|3|2|third|ctl0", "t4|4|2||ctl0"}));
    EXPECT_TRUE(logHas("Received event : second , Time Stamp : t2 : eventType : 2 : eventCode : 2"));
    EXPECT_TRUE(logHas("Received event :  , Time Stamp : t4 : eventType : 2 : eventCode : 4"));
    EXPECT_TRUE(logHas("Process AEN Thread received terminate event!"));
    EXPECT_TRUE(logHas("Leaving processAenThread"));
}

TEST_F(EventQueueTest, ProducerWakesBothThreadsOncePerRecord)
{
    ASSERT_NO_FATAL_FAILURE(makeQueue());
    AenQueueEvent(makeEvent("a", 1), true);
    AenQueueEvent(makeEvent("b", 2), true);
    ASSERT_EQ(gAenConfig.EventQueue.size(), 2u);
    EXPECT_EQ(gAenConfig.EventQueue.front().eventDesc, "a");
    int pushed = 0;
    int monitor = 0;
    while (sem_trywait(static_cast<sem_t*>(gAenConfig.AenPushedToQEvent)) == 0)
        ++pushed;
    while (sem_trywait(static_cast<sem_t*>(gAenConfig.AenMonitorEvent)) == 0)
        ++monitor;
    EXPECT_EQ(pushed, 2);
    EXPECT_EQ(monitor, 2);
}

TEST_F(EventQueueTest, StopSequenceEndsTheThreadWhileStatusStillReadsRunning)
{
    // The monitor thread gives up on its own (a failed subscription, say)
    // before the main thread has changed the status.
    startProcessThread("notifyfile");
    AenQueueEvent(makeEvent("one", 1), true);
    ASSERT_TRUE(waitForPluginLines(2, kDeadline));
    expectStopsWithin([] {
        FnLogger logger("test", "vynlistend.log");
        AenStopProcessThread(logger, false);
    });
    EXPECT_EQ(gAenConfig.CurrentStatus.load(), AEN_STATUS_RUNNING);
    EXPECT_TRUE(logHas("Shutting down the Daemon Now!!"));
    EXPECT_TRUE(logHas("Aen Monitor Thread is waiting for Process AEN thread to End"));
    EXPECT_TRUE(logHas("Process AEN thread terminated"));
    // The stop also asks the main thread to stop the daemon.
    EXPECT_EQ(sem_trywait(static_cast<sem_t*>(gAenConfig.TerminateEvent)), 0);
}

TEST_F(EventQueueTest, LeftOverWakeUpsWithAnEmptyQueueWaitAgain)
{
    startProcessThread("notifyfile");
    // Counts without records: the thread must not take from the empty queue.
    TovSetEvent(gAenConfig.AenPushedToQEvent);
    TovSetEvent(gAenConfig.AenPushedToQEvent);
    AenQueueEvent(makeEvent("real", 7), true);
    ASSERT_TRUE(waitForPluginLines(2, kDeadline));
    expectStopsWithin([] {
        gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING_2);
        TovSetEvent(gAenConfig.AenPushedToQEvent);
        TovWaitForThreadTerminate(gAenConfig.ProcessThread);
    });
    EXPECT_EQ(pluginLines(), (std::vector<std::string>{"init", "t7|7|2|real|ctl0"}));
}

TEST_F(EventQueueTest, RecordsQueuedBeforeTheStopAreHandedOver)
{
    // Each of them was acknowledged to the broker when it was queued.
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    startProcessThread("slownotify");
    AenQueueEvent(makeEvent("first", 1), true);
    ASSERT_TRUE(waitUntilNotifying());
    AenQueueEvent(makeEvent("second", 2), true);
    AenQueueEvent(makeEvent("third", 3), true);
    gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING);
    auto release = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(200ms);
        vyntest::writeFile(hostFile("/tmp/release"), "");
    });
    expectStopsWithin([] {
        FnLogger logger("test", "vynlistend.log");
        AenStopProcessThread(logger, true);
    });
    release.get();
    EXPECT_EQ(pluginLines(),
              (std::vector<std::string>{"init", "t1|1|2|first|ctl0", "t2|2|2|second|ctl0", "t3|3|2|third|ctl0"}));
    EXPECT_TRUE(logHas("Process AEN thread terminated"));
    EXPECT_TRUE(logHas("Undelivered events at stop: 0"));
}

TEST_F(EventQueueTest, RecordsOfferedAfterTheStopAreRefused)
{
    startProcessThread("slownotify");
    AenQueueEvent(makeEvent("busy", 1), true);
    ASSERT_TRUE(waitUntilNotifying());
    gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING);
    expectStopsWithin([] {
        FnLogger logger("test", "vynlistend.log");
        AenStopProcessThread(logger, true);
    });
    // Nobody would take it any more, so it is not queued: its sender learns
    // that it was not delivered.
    EXPECT_EQ(AenQueueEvent(makeEvent("late", 2), true), AenQueueResult::Closed);
    EXPECT_TRUE(gAenConfig.EventQueue.empty());
    EXPECT_EQ(pluginLines(), (std::vector<std::string>{"init", "t1|1|2|busy|ctl0"}));
    EXPECT_TRUE(logHas("AenPushedToQEvent is SET"));
    EXPECT_TRUE(logHas("Undelivered events at stop: 0"));
}

// A record in flight when the stop's bound passes, at each moment it can
// be in: held by the process thread between its taking from the queue and
// its hand-over, or in the plug-in's hands. Three records are accepted, and
// once the thread has ended each is either handed over or counted in the
// stop's line, never both.
struct InFlightAtTheBound {
    const char* name;
    const char* plugin;
    // The record held before its hand-over begins; "" holds none, and the
    // slow plug-in then holds the first.
    const char* held;
    // The bound passes while the record is held, and the thread ends before
    // the stop waits for it; otherwise the stop's wait runs out.
    bool threadSeesTheBound;
    long undelivered;
    const char* threadLine;
    std::vector<std::string> handed;
};

void PrintTo(const InFlightAtTheBound& c, std::ostream* out) { *out << c.name; }

class InFlightAtTheBoundTest : public EventQueueTest, public ::testing::WithParamInterface<InFlightAtTheBound> {};

TEST_P(InFlightAtTheBoundTest, EveryAcceptedRecordIsHandedOverOrCountedOnce)
{
    const InFlightAtTheBound& c = GetParam();
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    if (*c.held != '\0')
        aentest::holdHandOverOf(c.held);
    startProcessThread(c.plugin);
    const char* const accepted[] = {"first", "second", "third"};
    uint32_t code = 1;
    for (const char* desc : accepted)
        ASSERT_EQ(AenQueueEvent(makeEvent(desc, code++), true), AenQueueResult::Queued) << desc;
    if (*c.held != '\0')
        ASSERT_TRUE(aentest::handOverHeld(kDeadline));
    else
        ASSERT_TRUE(waitUntilNotifying());
    if (c.threadSeesTheBound) {
        gAenConfig.StopDeadline.store(std::chrono::steady_clock::now().time_since_epoch().count());
        aentest::releaseHandOver();
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!logHas("Leaving processAenThread") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    expectStopsWithin([] {
        FnLogger logger("test", "vynlistend.log");
        AenStopProcessThread(logger, true);
    });
    const long undelivered = aentest::undeliveredAtStop(daemonLog());
    EXPECT_EQ(undelivered, c.undelivered);
    EXPECT_TRUE(logHas(c.threadLine)) << c.threadLine;

    // The thread the stop left behind goes on: it hands over nothing the
    // stop counted.
    aentest::releaseHandOver();
    vyntest::writeFile(hostFile("/tmp/release"), "");
    if (!c.threadSeesTheBound) {
        ASSERT_EQ(TovWaitForThreadTerminateFor(gAenConfig.ProcessThread,
                                               static_cast<uint32_t>(std::chrono::milliseconds(kDeadline).count())),
                  0u);
    }
    std::vector<std::string> handed = pluginLines();
    handed.erase(handed.begin());  // "init"
    EXPECT_EQ(handed, c.handed);
    EXPECT_EQ(static_cast<long>(handed.size()) + undelivered, 3);
    EXPECT_EQ(AenQueueEvent(makeEvent("late", 9), true), AenQueueResult::Closed);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InFlightAtTheBoundTest,
    ::testing::Values(
        InFlightAtTheBound{"TakenWhenTheStopGivesUp", "notifyfile", "third", false, 1,
                           "before it handed over the event it took; left behind",
                           {"t1|1|2|first|ctl0", "t2|2|2|second|ctl0"}},
        InFlightAtTheBound{"TakenWhenTheBoundPasses", "notifyfile", "second", true, 2, "Process AEN thread terminated",
                           {"t1|1|2|first|ctl0"}},
        InFlightAtTheBound{"InThePlugInWhenTheStopGivesUp", "slownotify", "", false, 2,
                           "still busy in a plug-in after", {"t1|1|2|first|ctl0"}}),
    [](const ::testing::TestParamInfo<InFlightAtTheBound>& info) { return std::string(info.param.name); });

// A stop that cannot wake the process thread does not wait for it, but
// still closes the queue and counts what it holds.
TEST_F(EventQueueTest, AStopThatCannotWakeTheThreadStillClosesTheQueueAndCountsIt)
{
    ASSERT_NO_FATAL_FAILURE(makeQueue());
    AenQueueEvent(makeEvent("a", 1), true);
    AenQueueEvent(makeEvent("b", 2), false);
    TovEventHandle pushed = nullptr;
    std::swap(pushed, gAenConfig.AenPushedToQEvent);
    {
        FnLogger logger("test", "vynlistend.log");
        AenStopProcessThread(logger, false);
    }
    std::swap(pushed, gAenConfig.AenPushedToQEvent);
    EXPECT_TRUE(logHas("Failed to terminate Process AEN thread"));
    EXPECT_EQ(aentest::undeliveredAtStop(daemonLog()), 2);
    EXPECT_EQ(AenQueueEvent(makeEvent("late", 3), true), AenQueueResult::Closed);
}

// Each part of the queue's budget, filled by the peers it bounds: the next
// record from them is refused, nothing of it queued, and what the broker
// keeps stays free when other peers filled theirs.
TEST_F(EventQueueTest, RecordsPastTheirSendersPartAreRefusedAndTheBrokersRoomStays)
{
    ASSERT_NO_FATAL_FAILURE(makeQueue());
    const std::size_t mib = 1024 * 1024;
    const struct {
        const char* what;
        bool fromBroker;
        std::size_t descBytes;
        std::size_t taken;  // records queued before the first refusal
        AenQueueResult brokerAfter;
        AenQueueResult othersAfter;
    } cases[] = {
        {"others by count", false, 10, kAenOthersQueuedEvents, AenQueueResult::Queued, AenQueueResult::OthersFull},
        {"others by bytes", false, mib, kAenOthersQueuedBytes / mib - 1, AenQueueResult::Queued,
         AenQueueResult::OthersFull},
        {"the broker by count", true, 10, kAenQueuedEvents, AenQueueResult::TotalFull, AenQueueResult::TotalFull},
        {"the broker by bytes", true, mib, kAenQueuedBytes / mib - 1, AenQueueResult::TotalFull,
         AenQueueResult::TotalFull},
    };
    for (const auto& c : cases) {
        AenClearQueue();
        const std::string desc(c.descBytes, 'd');
        std::size_t taken = 0;
        while (taken <= c.taken && AenQueueEvent(makeEvent(desc, 1), c.fromBroker) == AenQueueResult::Queued)
            ++taken;
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(gAenConfig.EventQueue.size(), taken) << c.what;
        EXPECT_EQ(AenQueueEvent(makeEvent(desc, 2), true), c.brokerAfter) << c.what;
        EXPECT_EQ(AenQueueEvent(makeEvent(desc, 3), false), c.othersAfter) << c.what;
    }
    AenClearQueue();
}

// What a record takes of the budget as the budget's own terms state it:
// the record itself and its three strings.
std::size_t budgetBytes(const _vynEvent& e)
{
    return sizeof(_vynEvent) + e.eventTime.size() + e.eventDesc.size() + e.identifier.size();
}

// A record that takes exactly `bytes` of the budget.
_vynEvent eventOfBytes(std::size_t bytes, uint32_t code)
{
    _vynEvent e = makeEvent("", code);
    e.eventDesc.assign(bytes - budgetBytes(e), 'e');
    return e;
}

// A record that fills a part of the budget to the byte is taken; one byte
// more is refused, naming the part that was full, and so is any record
// after the one that filled it.
TEST_F(EventQueueTest, ARecordThatFillsAPartToTheByteIsTakenAndOneByteMoreIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(makeQueue());
    const std::size_t mib = 1024 * 1024;
    const struct {
        const char* what;
        std::size_t brokerMiB;  // records of 1 MiB the broker queues first
        std::size_t othersMiB;  // then other peers
        bool fromBroker;        // whose record fills the rest
        std::size_t part;       // the part's size
        AenQueueResult refused;
    } cases[] = {
        {"other peers' part", 0, 3, false, kAenOthersQueuedBytes, AenQueueResult::OthersFull},
        {"the whole budget, by the broker", 28, 3, true, kAenQueuedBytes, AenQueueResult::TotalFull},
        {"the whole budget, by another peer", 30, 0, false, kAenQueuedBytes, AenQueueResult::TotalFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AenClearQueue();
        uint32_t code = 1;
        std::size_t held = 0;
        for (std::size_t i = 0; i < c.brokerMiB + c.othersMiB; ++i) {
            const _vynEvent e = eventOfBytes(mib, code++);
            ASSERT_EQ(AenQueueEvent(e, i < c.brokerMiB), AenQueueResult::Queued) << i;
            if (c.part == kAenQueuedBytes || i >= c.brokerMiB)
                held += mib;
        }
        const std::size_t rest = c.part - held;
        EXPECT_EQ(AenQueueEvent(eventOfBytes(rest + 1, code++), c.fromBroker), c.refused);
        EXPECT_EQ(AenQueueEvent(eventOfBytes(rest, code++), c.fromBroker), AenQueueResult::Queued);
        EXPECT_EQ(AenQueueEvent(makeEvent("", code++), c.fromBroker), c.refused);
        TovMutexLock(gAenConfig.QueueMutex);
        EXPECT_EQ(c.part == kAenQueuedBytes ? gAenConfig.QueuedBytes : gAenConfig.OthersQueuedBytes, c.part);
        TovMutexUnlock(gAenConfig.QueueMutex);
    }
    AenClearQueue();
}

// Counts the trims the process thread asks for.
std::atomic<int> gTrims{0};
int countTrim(std::size_t)
{
    gTrims.fetch_add(1);
    return 1;
}

// The allocator is told to give its free pages back when the queue has
// drained after holding 1 MiB or more, and when it has fallen by 8 MiB from
// its highest since the last time; not after a drain of less. (Under
// AddressSanitizer the allocator ignores the trim itself, so its effect is
// seen only in a build without it, by the daemon's memory after a flood.)
TEST_F(EventQueueTest, ADrainedQueueGivesItsMemoryBack)
{
    gTrims.store(0);
    gAenMemoryTrim = countTrim;
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    vyntest::writeFile(hostFile("/tmp/release"), "");
    startProcessThread("slowdigestnotify");
    const std::size_t mib = 1024 * 1024;
    const struct {
        const char* what;
        std::size_t records;
        std::size_t bytes;
        int trims;
    } rounds[] = {
        {"a drain from 3 MiB", 3, mib, 1},
        {"a drain from less than 1 MiB", 20, 40 * 1024, 0},
        {"a fall of 8 MiB, then the drain", 10, mib, 2},
    };
    std::size_t handed = 1;  // "init"
    uint32_t code = 1;
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.what);
        // The plug-in holds one record while the round's are queued.
        std::remove(hostFile("/tmp/release").c_str());
        AenQueueEvent(makeEvent("hold", code++), true);
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        for (bool taken = false; !taken && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(5ms);
            TovMutexLock(gAenConfig.QueueMutex);
            taken = gAenConfig.EventQueue.empty();
            TovMutexUnlock(gAenConfig.QueueMutex);
        }
        const int before = gTrims.load();
        for (std::size_t i = 0; i < r.records; ++i)
            AenQueueEvent(eventOfBytes(r.bytes, code++), true);
        vyntest::writeFile(hostFile("/tmp/release"), "");
        handed += 1 + r.records;
        ASSERT_TRUE(waitForPluginLines(handed, kDeadline));
        // The trim follows the plug-in's last line by a moment.
        const auto settle = std::chrono::steady_clock::now() + aentest::scaled(5s);
        while (gTrims.load() - before < r.trims && std::chrono::steady_clock::now() < settle)
            std::this_thread::sleep_for(5ms);
        // Time for a trim too many to show.
        std::this_thread::sleep_for(aentest::scaled(50ms));
        EXPECT_EQ(gTrims.load() - before, r.trims);
    }
    expectStopsWithin([] {
        gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING);
        FnLogger logger("test", "vynlistend.log");
        AenStopProcessThread(logger, true);
    });
    gAenMemoryTrim = ::malloc_trim;
}

// A line that quotes a peer's text quotes at most kAenQuotedBytes of it and
// its length, and no line break or other control character of it.
TEST_F(EventQueueTest, LinesQuoteABoundedPrefixOfAPeersText)
{
    const std::string quoted(kAenQuotedBytes, 'q');
    // "é" is two bytes; the cut falls inside the last one that would fit.
    const std::string accents = std::string(kAenQuotedBytes - 1, 'a') + "\xC3\xA9" + "tail";
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"disk 0,3 failed", "disk 0,3 failed"},
        {quoted, quoted},
        {quoted + "r", quoted + "...(" + std::to_string(kAenQuotedBytes + 1) + " bytes)"},
        {std::string(1000000, 'q'), quoted + "...(1000000 bytes)"},
        {accents, std::string(kAenQuotedBytes - 1, 'a') + "...(" + std::to_string(accents.size()) + " bytes)"},
        {"line\nAEN_DAEMON: bye bye \r\t\x7f", "line?AEN_DAEMON: bye bye ???"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AenQuoted(c.text), c.expected) << c.text.substr(0, 40);

    // The process thread's line for an event of a megabyte.
    startProcessThread("notifyfile");
    _vynEvent big = makeEvent(std::string(1000000, 'b'), 5);
    big.eventTime = std::string(300000, 't');
    AenQueueEvent(big, false);
    ASSERT_TRUE(waitForPluginLines(2, kDeadline));
    expectStopsWithin([] {
        gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING);
        TovSetEvent(gAenConfig.AenPushedToQEvent);
        TovWaitForThreadTerminate(gAenConfig.ProcessThread);
    });
    std::size_t longest = 0;
    for (const std::string& line : daemonLog())
        longest = std::max(longest, line.size());
    EXPECT_LT(longest, 1024u);
    EXPECT_TRUE(logHas("Received event : " + std::string(kAenQuotedBytes, 'b') + "...(1000000 bytes) , Time Stamp : " +
                       std::string(kAenQuotedBytes, 't') + "...(300000 bytes) : eventType : 2 : eventCode : 5"));
}

// Every byte of a peer's text outside printable ASCII is quoted as "?", one
// for one, valid UTF-8 or not, so that the trace stays plain text; the
// bounded prefix is the one an ASCII text of the same bytes would have, and
// a run of stray continuation bytes does not shrink it to nothing.
TEST_F(EventQueueTest, LinesQuoteAPeersBytesBeyondAsciiAsPrintableAscii)
{
    std::string high;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        high.push_back(static_cast<char>(byte));
    const std::string overlong = "\xC0\xAF";        // "/" in two bytes: no UTF-8
    const std::string nextLine = "\xC2\x85";        // U+0085
    const std::string lineSeparator = "\xE2\x80\xA8";  // U+2028
    const std::string mixed = "disk " + overlong + " \xFF" + nextLine + lineSeparator + "|" + high;
    // Cut inside U+2028: its first byte falls at the bound's last place.
    const std::string cutSeparator = std::string(kAenQuotedBytes - 1, 'a') + lineSeparator + "tail";
    const std::string tail = "...(" + std::to_string(cutSeparator.size()) + " bytes)";
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {mixed, "disk ?? ??????|" + std::string(high.size(), '?')},
        // Stray continuation bytes at the bound: cut back by a character's
        // length at most.
        {std::string(250, 'a') + high, std::string(250, 'a') + "???...(378 bytes)"},
        {cutSeparator, std::string(kAenQuotedBytes - 1, 'a') + tail},
        {std::string(1000, '\x80'), std::string(kAenQuotedBytes - 3, '?') + "...(1000 bytes)"},
        {std::string(300, '\xFF'), std::string(kAenQuotedBytes, '?') + "...(300 bytes)"},
        // 100 of U+2028: the bound falls inside the 86th.
        {[] {
             std::string separators;
             for (int i = 0; i < 100; ++i)
                 separators += "\xE2\x80\xA8";
             return separators;
         }(),
         std::string(255, '?') + "...(300 bytes)"},
    };
    for (const auto& c : cases) {
        const std::string quoted = AenQuoted(c.text);
        EXPECT_EQ(quoted, c.expected) << c.text.substr(0, 40);
        EXPECT_TRUE(std::all_of(quoted.begin(), quoted.end(), [](char q) { return q >= 0x20 && q <= 0x7E; }))
            << quoted;
    }
}

// One row per byte, 0x00 to 0xFF, and a character of four bytes at every
// place around the bound: each byte is quoted as itself when it is printable
// ASCII (0x20 to 0x7E), as "?" otherwise, in the quoting and in the line the
// process thread writes for an event; no cut leaves part of a character.
TEST_F(EventQueueTest, EveryByteIsQuotedAsItselfOrAsAQuestionMark)
{
    const std::string printable =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    ASSERT_EQ(printable.size(), 0x7Fu - 0x20u);
    struct Row {
        std::string text;
        std::string expected;
    };
    std::vector<Row> rows;
    for (int byte = 0x00; byte <= 0xFF; ++byte) {
        const char c = static_cast<char>(byte);
        const char quoted = printable.find(c) != std::string::npos ? c : '?';
        rows.push_back({std::string("<") + c + c + ">", std::string("<") + quoted + quoted + ">"});
    }
    // U+1F600, four bytes, starting 4 to 0 places before the bound's end.
    const std::string fourBytes = "\xF0\x9F\x98\x80";
    for (std::size_t before : {4, 3, 2, 1, 0}) {
        const std::string text = std::string(kAenQuotedBytes - before, 'a') + fourBytes + "tail";
        const std::string tail = "...(" + std::to_string(text.size()) + " bytes)";
        rows.push_back({text, std::string(kAenQuotedBytes - before, 'a') + (before == 4 ? "????" : "") + tail});
    }
    for (const Row& r : rows)
        EXPECT_EQ(AenQuoted(r.text), r.expected) << "0x" << std::hex << (0xFF & static_cast<int>(r.text[1]));

    // Each row's text as an event's description and time, through the
    // process thread; the code tells the row.
    startProcessThread("notifyfile");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        _vynEvent event = makeEvent(rows[i].text, static_cast<uint32_t>(i));
        event.eventTime = rows[i].text;
        ASSERT_EQ(AenQueueEvent(event, true), AenQueueResult::Queued) << i;
    }
    const auto lineOf = [&](std::size_t i) {
        return "Received event : " + rows[i].expected + " , Time Stamp : " + rows[i].expected +
               " : eventType : 2 : eventCode : " + std::to_string(i) + "\n";
    };
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!logHas(lineOf(rows.size() - 1)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    expectStopsWithin([] {
        gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING);
        TovSetEvent(gAenConfig.AenPushedToQEvent);
        TovWaitForThreadTerminate(gAenConfig.ProcessThread);
    });
    const std::string log = vyntest::readFile(hostFile("/var/log/vynlistend.log"));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_NE(log.find(lineOf(i)), std::string::npos) << lineOf(i);
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); }));
}

// The broker's records go to the plug-ins before other peers', each in
// the order it came, and what the queue held is free again once it drained.
TEST_F(EventQueueTest, TheBrokersRecordsGoFirstEachSendersInOrderAndTheBudgetComesBack)
{
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    startProcessThread("slownotify");
    AenQueueEvent(makeEvent("busy", 1), true);
    ASSERT_TRUE(waitUntilNotifying());
    const struct {
        const char* desc;
        bool fromBroker;
    } arrivals[] = {{"o1", false}, {"b1", true}, {"o2", false}, {"o3", false}, {"b2", true}, {"b3", true}};
    uint32_t code = 2;
    for (const auto& a : arrivals)
        EXPECT_EQ(AenQueueEvent(makeEvent(a.desc, code++), a.fromBroker), AenQueueResult::Queued) << a.desc;
    vyntest::writeFile(hostFile("/tmp/release"), "");
    ASSERT_TRUE(waitForPluginLines(8, kDeadline));
    EXPECT_EQ(pluginLines(), (std::vector<std::string>{"init", "t1|1|2|busy|ctl0", "t3|3|2|b1|ctl0",
                                                        "t6|6|2|b2|ctl0", "t7|7|2|b3|ctl0", "t2|2|2|o1|ctl0",
                                                        "t4|4|2|o2|ctl0", "t5|5|2|o3|ctl0"}));
    TovMutexLock(gAenConfig.QueueMutex);
    EXPECT_EQ(gAenConfig.QueuedBytes, 0u);
    EXPECT_EQ(gAenConfig.OthersQueued, 0u);
    EXPECT_EQ(gAenConfig.OthersQueuedBytes, 0u);
    TovMutexUnlock(gAenConfig.QueueMutex);
    std::size_t taken = 0;
    while (taken < kAenOthersQueuedEvents && AenQueueEvent(makeEvent("again", 9), false) == AenQueueResult::Queued)
        ++taken;
    EXPECT_EQ(taken, kAenOthersQueuedEvents);

    expectStopsWithin([] {
        gAenConfig.CurrentStatus.store(AEN_STATUS_STOPPING);
        FnLogger logger("test", "vynlistend.log");
        AenStopProcessThread(logger, true);
    });
}

}  // namespace
