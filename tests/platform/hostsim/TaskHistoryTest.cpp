// What the controller keeps of its tasks between requests: a running task is
// moved on only at the moments it crosses a tenth of its total or ends, yet
// every reply shows where it stands by the clock and every report comes when
// it falls due; an ended task is kept on one line of a state file, and goes
// by the order it started in, its end reported before it goes.
#include "RawFibTest.h"
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/fw/Dispatcher.h"
#include "platform/hostsim/state/Controller.h"
#include "platform/hostsim/state/StateStore.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;
using Task = ControllerState::Task;

constexpr size_t kPayload = 32;
constexpr size_t kRecords = kPayload + 8;
constexpr size_t kReportBytes = 48;

uint32_t at(const std::vector<uint8_t>& fib, size_t offset) { return getLe32(fib.data() + offset); }
uint64_t at64(const std::vector<uint8_t>& fib, size_t offset)
{
    return at(fib, offset) | static_cast<uint64_t>(at(fib, offset + 4)) << 32;
}

// One job-progress report of a FIB 700 the controller raised.
struct Report {
    uint32_t task = 0;
    uint32_t status = 0;
    uint64_t done = 0;
};

std::vector<Report> reportsOf(const NotificationQueue& raised)
{
    std::vector<Report> out;
    for (const std::vector<uint8_t>& fib : raised) {
        if (getLe16(fib.data() + 4) != 700)
            continue;
        const size_t records = (getLe16(fib.data() + 8) - 40) / kReportBytes;
        for (size_t i = 0; i < records; ++i) {
            const size_t r = kRecords + kReportBytes * i;
            out.push_back(Report{at(fib, r), at(fib, r + 16), at64(fib, r + 32)});
        }
    }
    return out;
}

ControllerState described(const std::string& text)
{
    Description desc;
    std::string error;
    EXPECT_TRUE(desc.parse(text, "test", error)) << error;
    return ControllerState::fromDescription(desc, 0);
}

class TaskHistoryTest : public vyntest::RawFibTest {
protected:
    NotificationQueue& raised() { return sim().controller(0).pendingAif; }
    std::vector<uint8_t> ask(int fd, uint32_t request, uint32_t argument = 0)
    {
        return send(fd, taskRequest(request, argument));
    }
};

// Tasks moved on by the simulated clock a millisecond a request, with only
// the job list asked (which shows no position): each report comes in the
// request whose clock first puts its task in a new tenth or at its end, and
// shows the count the rate gives at that moment, never earlier or later.
TEST_F(TaskHistoryTest, EveryReportComesAtTheMomentItFallsDue)
{
    struct Case {
        uint64_t total, rate, done;
    };
    const Case cases[] = {{7, 3, 0}, {60, 1000, 0}, {1000, 997, 333}, {3, 1, 1}, {10, 7, 9}};
    std::string text = "hostsim.persist = 0\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "[adapter0.task" + std::to_string(i + 1) + "]\njob = 400\ntotal = " +
                std::to_string(cases[i].total) + "\nrate = " + std::to_string(cases[i].rate) +
                "\ndone = " + std::to_string(cases[i].done) + "\n";
    const int fd = openAdapter(text);
    sim().setSleepScale(0);
    ask(fd, 100);
    raised().clear();
    const auto countAt = [](const Case& k, uint64_t ms) { return std::min(k.total, k.done + k.rate * ms / 1000); };
    size_t running = std::size(cases);
    for (uint64_t ms = 1; running > 0; ++ms) {
        SCOPED_TRACE("at " + std::to_string(ms) + " ms");
        hostIo().sleepMs(1);
        ask(fd, 100);
        std::vector<std::pair<uint32_t, uint64_t>> expected;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& k = cases[i];
            const uint64_t was = countAt(k, ms - 1);
            const uint64_t now = countAt(k, ms);
            if (was == k.total)
                continue;
            if (now * 10 / k.total != was * 10 / k.total || now == k.total)
                expected.emplace_back(static_cast<uint32_t>(i + 1), now);
            running -= now == k.total ? 1 : 0;
        }
        std::vector<std::pair<uint32_t, uint64_t>> seen;
        for (const Report& r : reportsOf(raised())) {
            seen.emplace_back(r.task, r.done);
            EXPECT_EQ(r.status, r.done == cases[r.task - 1].total ? 1u : 102u) << "task " << r.task;
        }
        ASSERT_EQ(seen, expected);
        raised().clear();
    }
}

// Between the moments a task falls due nothing moves it, but each reply that
// shows its count shows it by the clock: the lists of a drive's and of a
// container's tasks, and the report of one task.
TEST_F(TaskHistoryTest, EveryReplyShowsTheCountByTheClock)
{
    const int fd = openAdapter("hostsim.persist = 0\n[adapter0]\ndrive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\n"
                               "ld0 = raid1 0:0,0:1\n"
                               "[adapter0.task1]\njob = 3\nobject = 0x0\ntotal = 100000\nrate = 1000\n"
                               "[adapter0.task2]\njob = 105\nobject = 0\ntotal = 100000\nrate = 1000\n");
    sim().setSleepScale(0);
    struct Case {
        uint32_t request, argument, task;
    };
    const Case cases[] = {{102, 0, 1}, {101, 0, 2}, {103, 1, 1}, {103, 2, 2}};
    uint64_t ms = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + " on " + std::to_string(c.argument));
        // 1.5 s: 1,500 of 100,000, within the first tenth.
        hostIo().sleepMs(1500);
        ms += 1500;
        const std::vector<uint8_t> fib = ask(fd, c.request, c.argument);
        ASSERT_EQ(at(fib, kPayload + 4), 1u);
        EXPECT_EQ(at(fib, kRecords), c.task);
        EXPECT_EQ(at64(fib, kRecords + 32), ms);
    }
    EXPECT_TRUE(reportsOf(raised()).empty());
}

// The two ended tasks whose orders and ids disagree: ids came round past 999,
// the oldest task holding a low id and the newest the lowest ones. Starting
// one more forgets the earliest started beyond the 16 kept, by their order.
TEST_F(TaskHistoryTest, EndedTasksGoByTheOrderTheyStartedInNotByTheirIds)
{
    std::string text = "[adapter0]\ndrive0 = 0:0 sas 146G\n";
    uint64_t order = 0;
    const auto ended = [&text, &order](uint32_t id) {
        text += "[adapter0.task" + std::to_string(id) + "]\njob = 3\nobject = 0x0\nstatus = 1\ntotal = 10\n"
                "done = 10\norder = " + std::to_string(++order) + "\n";
    };
    ended(5);
    for (uint32_t id = 984; id <= 999; ++id)
        ended(id);
    for (uint32_t id = 1; id <= 4; ++id)
        ended(id);
    ControllerState c = described(text);
    ASSERT_EQ(c.tasks.size(), 21u);
    const uint32_t id = newTaskId(c);
    std::vector<uint32_t> kept;
    for (const auto& entry : c.tasks)
        if (entry.first != id)
            kept.push_back(entry.first);
    std::vector<uint32_t> expected = {1, 2, 3, 4};
    for (uint32_t k = 988; k <= 999; ++k)
        expected.push_back(k);
    EXPECT_EQ(kept, expected);
    // The lowest id no task holds.
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(c.tasks.at(id).order, 22u);
}

// A task that ends in the settling before a request's act, where the act
// starts a task (the adapter verify switched on) and 16 ended tasks started
// after it are kept: the start forgets it, but its end was reported first,
// once, and the new task's start after it.
TEST_F(TaskHistoryTest, AnEndForgottenByTheStartOfAnotherIsReportedFirst)
{
    std::string text = "hostsim.persist = 0\n[adapter0]\ndrive0 = 0:0 sas 146G\n"
                       "[adapter0.task1]\njob = 3\nobject = 0x0\ntotal = 10\nrate = 10\norder = 1\n";
    for (uint32_t id = 2; id <= 17; ++id)
        text += "[adapter0.task" + std::to_string(id) + "]\njob = 3\nobject = 0x0\nstatus = 1\ntotal = 10\n"
                "done = 10\norder = " + std::to_string(id) + "\n";
    const int fd = openAdapter(text);
    sim().setSleepScale(0);
    ask(fd, 100);
    raised().clear();
    hostIo().sleepMs(2000);
    std::vector<uint8_t> verifyOn = request(2, 173);
    vyntest::setWord(verifyOn, 2, 1);
    send(fd, verifyOn);
    EXPECT_EQ(sim().controller(0).tasks.count(1), 0u);
    const std::vector<Report> reports = reportsOf(raised());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].task, 1u);
    EXPECT_EQ(reports[0].status, 1u);
    EXPECT_EQ(reports[0].done, 10u);
    EXPECT_EQ(reports[1].status, 102u);
    EXPECT_EQ(reports[1].task, sim().controller(0).verifyTask);
    raised().clear();
    hostIo().sleepMs(2000);
    ask(fd, 100);
    EXPECT_TRUE(reportsOf(raised()).empty());
}

// Each task takes one line of a state file, which reads back as the task
// was: ended by a command (still reporting), ended in failure, run to its
// end, running and suspended. A state file of earlier builds, with a line
// for each of a task's values, reads the same, and a task line that is not
// one is damage.
TEST_F(TaskHistoryTest, EachTaskTakesOneLineAndReadsBackAsItWas)
{
    const std::string tasks =
        "[adapter0.task3]\njob = 105\nobject = 0\nreport_status = 1\ntotal = 500\ndone = 120\n"
        "specific = 5,6\nfinal_until_ms = 61000\nfinish_code = 7\norder = 4\n"
        "[adapter0.task4]\njob = 3\nobject = 0x2\nreport_status = 2\ntotal = 0x1000000000\ndone = 0x800000000\n"
        "order = 0xFFFFFFFFFFFFFFFF\n"
        "[adapter0.task9]\njob = 400\nobject = 0xFFFFFFFF\nreport_status = 1\ntotal = 60\ndone = 60\norder = 2\n"
        "[adapter0.task12]\njob = 3\nobject = 0x1\nreport_status = 102\ntotal = 600\ndone = 30\nrate = 7\n"
        "specific = 0,2\nat_ms = 60500\ncarry = 999\nfinal_until_ms = 3\nfinish_code = 4\norder = 9\n"
        "[adapter0.task13]\njob = 101\nobject = 2\nreport_status = 101\ntotal = 0x1000000000\n"
        "done = 0x800000000\nat_ms = 1000\norder = 10\n";
    // A container holds the number the suspended zeroing is filed under.
    const std::string head = "[adapter0]\ndrive0 = 0:0 sas 146G\nld2 = volume 0:0 size=1G\n";
    const std::string tail = "[hostsim]\nseed = 1\ngeneration = 3\nclock_ms = 60500\n";
    ControllerState earlier;
    uint64_t seed = 0;
    std::string error;
    ASSERT_TRUE(StateStore::readState(head + tasks + tail, "earlier", 0, earlier, seed, error)) << error;
    const std::string text = earlier.toText(seed);
    // One that has not ended is named by its job first, as a description
    // names it.
    struct Line {
        const char* task;
        const char* key;
        size_t lines;
    };
    for (const Line& l : {Line{"task3.", "ended", 1}, Line{"task4.", "ended", 1}, Line{"task9.", "ended", 1},
                          Line{"task12.", "live", 2}, Line{"task13.", "live", 2}}) {
        SCOPED_TRACE(l.task);
        size_t lines = 0;
        for (size_t at = text.find(std::string("\n") + l.task); at != std::string::npos;
             at = text.find(std::string("\n") + l.task, at + 1))
            ++lines;
        EXPECT_EQ(lines, l.lines);
        EXPECT_NE(text.find(std::string("\n") + l.task + l.key + " = "), std::string::npos);
    }

    ControllerState again;
    ASSERT_TRUE(StateStore::readState(text, "again", 0, again, seed, error)) << error;
    ASSERT_EQ(again.tasks.size(), earlier.tasks.size());
    for (const auto& [id, was] : earlier.tasks) {
        SCOPED_TRACE("task " + std::to_string(id));
        const Task& t = again.tasks.at(id);
        EXPECT_EQ(t.job, was.job);
        EXPECT_EQ(t.object, was.object);
        EXPECT_EQ(t.status, was.status);
        EXPECT_EQ(t.total, was.total);
        EXPECT_EQ(t.done, was.done);
        EXPECT_EQ(t.specific[0], was.specific[0]);
        EXPECT_EQ(t.specific[1], was.specific[1]);
        EXPECT_EQ(t.finalUntilMs, was.finalUntilMs);
        EXPECT_EQ(t.finishCode, was.finishCode);
        EXPECT_EQ(t.order, was.order);
        if (!t.ended()) {
            EXPECT_EQ(t.rate, was.rate);
            EXPECT_EQ(t.atMs, was.atMs);
            EXPECT_EQ(t.carry, was.carry);
        }
    }
    again.objects = earlier.objects;  // the object lines enter by their revision
    EXPECT_EQ(again.savedDigest(), earlier.savedDigest());
    EXPECT_EQ(again.toText(seed), text);

    struct Damaged {
        const char* key;
        const char* value;
    };
    const Damaged damagedLines[] = {
        {"task3.ended", "1 105 0x0 500 120 5,6 61000 7"},          // a field short
        {"task3.ended", "102 105 0x0 500 120 5,6 0 0 4"},          // not ended
        {"task3.ended", "1 105 0x0 500 x 5,6 0 0 4"},              // not a number
        {"task3.ended", "1 105 0x0 500 120 5 0 0 4"},              // one specific value
        {"task12.live", "1 0x1 600 30 7 0,2 60500 999 3 4 9"},     // ended
        {"task12.live", "102 0x1 600 30 7 0,2 60500 1000 3 4 9"},  // a carry of a whole unit
        {"task12.live", "102 0x1 600 30 7 0,2 60500 999 3 4"},     // a field short
    };
    for (const Damaged& d : damagedLines) {
        SCOPED_TRACE(std::string(d.key) + " = " + d.value);
        std::string damaged = text;
        const size_t from = damaged.find(std::string("\n") + d.key + " = ");
        ASSERT_NE(from, std::string::npos);
        damaged.replace(from + 1, damaged.find('\n', from + 1) - from - 1, std::string(d.key) + " = " + d.value);
        ControllerState refused;
        EXPECT_FALSE(StateStore::readState(damaged, "damaged", 0, refused, seed, error));
    }
}

// Every value of a task's line enters the change check: a state whose line
// differs in any one of them does not digest as the line it came from.
TEST_F(TaskHistoryTest, EveryValueOfATaskLineEntersTheChangeCheck)
{
    const std::string base = "[adapter0]\ndrive0 = 0:0 sas 146G\ntask4.job = 3\n";
    const std::string tail = "[hostsim]\nseed = 1\ngeneration = 3\nclock_ms = 60500\n";
    const std::vector<std::string> lines = {"task4.live = 102 0x1 600 30 7 1,2 60500 998 3 4 9",
                                            "task4.ended = 2 3 0x1 600 30 1,2 3 4 9"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::string error;
        uint64_t seed = 0;
        ControllerState original;
        ASSERT_TRUE(StateStore::readState(base + line + "\n" + tail, "original", 0, original, seed, error)) << error;
        const size_t eq = line.find(" = ");
        std::vector<std::string> words;
        for (size_t from = eq + 3; from < line.size();) {
            const size_t end = std::min(line.find(' ', from), line.size());
            words.push_back(line.substr(from, end - from));
            from = end + 1;
        }
        for (size_t w = 0; w < words.size(); ++w) {
            SCOPED_TRACE("value " + std::to_string(w));
            std::vector<std::string> changed = words;
            // One more: an ended task keeps its status, which changes at
            // most between the two ends.
            changed[w] = w == 0 ? (words[0] == "2" ? "1" : "101")
                                : words[w].find(',') != std::string::npos ? "1,3"
                                                                            : std::to_string(std::stoull(words[w], nullptr, 0) + 1);
            std::string text = line.substr(0, eq + 3);
            for (size_t i = 0; i < changed.size(); ++i)
                text += (i == 0 ? "" : " ") + changed[i];
            ControllerState other;
            ASSERT_TRUE(StateStore::readState(base + text + "\n" + tail, "other", 0, other, seed, error)) << error;
            other.objects = original.objects;
            if (line.find(".ended") != std::string::npos && w != 0 && w != 8)
                continue;  // an ended task changes no more: its id, status and order tell it
            EXPECT_NE(other.savedDigest(), original.savedDigest());
        }
    }
}

// Where a running task's work started from, not where it was last moved to,
// is what the change check takes of it: two states holding the same task at
// two moments of its run digest alike, and one whose task lost time (it was
// suspended and resumed) does not.
TEST_F(TaskHistoryTest, TheChangeCheckTakesWhereATasksWorkStartedFrom)
{
    const std::string task = "[adapter0.task1]\njob = 3\nobject = 0x0\ntotal = 100000\nrate = 7\n";
    ControllerState start = described(task);
    ControllerState later = described(task);
    advanceTask(later.tasks[1], 123457);
    ASSERT_EQ(later.tasks.at(1).done, 864u);
    ASSERT_EQ(later.tasks.at(1).carry, 199u);
    ControllerState read = described(task + "done = 864\ncarry = 199\nat_ms = 123457\n");
    read.objects = start.objects;  // the object lines enter by their revision
    EXPECT_EQ(read.savedDigest(), start.savedDigest());
    ControllerState behind = described(task + "done = 864\ncarry = 199\nat_ms = 123458\n");
    behind.objects = start.objects;
    EXPECT_NE(behind.savedDigest(), start.savedDigest());
}

}  // namespace
