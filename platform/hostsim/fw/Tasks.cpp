// Firmware tasks over the adapter-initiated requests (FIB 700): the job
// descriptions of every task (100), the progress reports of a container's
// (101) or a drive's (102) tasks, the report of one task (103), the
// commands that terminate (104), suspend (105) and resume (106) one, and the
// finish of a job (110). A task a command ended still answers 103 with its
// final report for one simulated second, so that a wait for it right after
// the command sees it end instead of a task that is gone.
#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/fw/ContainerActivity.h"
#include "platform/hostsim/fw/ContainerTasks.h"
#include "platform/hostsim/fw/Dispatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>

namespace vyn::hostsim {

namespace {

constexpr uint32_t kListAll = 100;
constexpr uint32_t kListContainer = 101;
constexpr uint32_t kListDrive = 102;
constexpr uint32_t kOneTask = 103;
constexpr uint32_t kTerminate = 104;
constexpr uint32_t kSuspend = 105;
constexpr uint32_t kResume = 106;
constexpr uint32_t kFinishJob = 110;
constexpr uint64_t kFinalReportMs = 1000;

// Reply: word 1 the status, records from payload byte 8; Size = 40 plus the
// records' bytes.
constexpr uint32_t kAccepted = 1;
constexpr uint32_t kNoSuchTask = 4;
constexpr uint32_t kFinished = 5;
constexpr uint32_t kAlreadySuspended = 6;
constexpr uint32_t kAlreadyRunning = 7;
constexpr size_t kRecords = 8;
constexpr uint16_t kSizeBase = 40;
constexpr size_t kJobBytes = 16;
constexpr size_t kReportBytes = 48;

// Report statuses.
constexpr uint32_t kRunning = ControllerState::Task::kRunning;
constexpr uint32_t kSuspended = ControllerState::Task::kSuspended;
constexpr uint32_t kDoneOk = 1;
constexpr uint32_t kDoneWithErrors = 2;

using Task = ControllerState::Task;

bool finished(const Task& t) { return t.status == kDoneOk || t.status == kDoneWithErrors; }

// Ends a task for a command: it leaves the lists at once and reports its end
// for a while.
void endByCommand(Task& t, uint64_t nowMs)
{
    t.status = kDoneOk;
    t.finalUntilMs = nowMs + kFinalReportMs;
}

// Where a task stands follows from the clock and from where it stood at any
// earlier advance: progress alone is never a change a later process needs.
void advance(Task& t, uint64_t nowMs) { t.moveOn(nowMs); }

// The clock time a task next crosses a tenth of its total or ends, as
// advance moves it; UINT64_MAX for a task that does not run. Until then
// neither its report nor anything a request acts on changes.
uint64_t nextDueMs(const Task& t)
{
    if (t.status != kRunning)
        return UINT64_MAX;
    if (t.done >= t.total)
        return t.atMs;
    using Wide = unsigned __int128;
    const Wide total = t.total;
    const Wide tenth = Wide{t.done} * 10 / total;
    // The first count of the next tenth (at most the total, which ends it).
    const Wide next = std::min(((tenth + 1) * total + 9) / 10, total);
    const Wide needed = (next - t.done) * 1000 - t.carry;
    const Wide rate = t.ratePerSecond();
    const Wide at = Wide{t.atMs} + (needed + rate - 1) / rate;
    return at > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(at);
}

// Brings a task a reply shows up to the clock. Between the moments it is
// due its report and the state that is saved stay as they are; an end it
// reaches (none does where settling came first) is a change of the list.
bool showAtClock(ControllerState& c, TaskTable::Moving t)
{
    if (!t.moveOn(c.clockMs))
        return false;
    t.setDueMs(UINT64_MAX);
    return true;
}

void putJob(uint8_t* p, uint32_t id, const Task& t)
{
    putLe32(p + 0, id);
    putLe32(p + 4, t.job);
    putLe32(p + 8, t.object);
    putLe32(p + 12, 0);
}

void putReport(uint8_t* p, uint32_t id, const Task& t)
{
    std::memset(p, 0, kReportBytes);
    putJob(p, id, t);
    putLe32(p + 16, t.status);
    for (int half = 0; half < 2; ++half) {
        putLe32(p + 24 + 4 * half, static_cast<uint32_t>(t.total >> (32 * half)));
        putLe32(p + 32 + 4 * half, static_cast<uint32_t>(t.done >> (32 * half)));
    }
    putLe32(p + 40, t.specific[0]);
    putLe32(p + 44, t.specific[1]);
}

// Answers one task request: the records that fit the reply after `select`
// chose the tasks; one report for request 103.
void answer(FibCall& call)
{
    ControllerState& c = call.controller();
    const uint32_t request = call.word(0);
    const uint32_t argument = call.word(2);
    // Settling moves a task on only when it crosses a tenth or ends: a
    // report shows where it stands by the clock.
    const auto shown = [&call](TaskTable::Moving task) {
        if (showAtClock(call.controller(), task))
            call.markChanged();
    };
    call.clearPayload();
    uint8_t* out = call.payload() + kRecords;
    const size_t room = call.payloadSize() - kRecords;
    if (request == kOneTask) {
        const std::optional<TaskTable::Moving> found = c.tasks.moving(argument);
        if (!found) {
            call.setWord(1, kNoSuchTask);
        } else if (finished(**found) && c.clockMs >= (*found)->finalUntilMs) {
            call.setWord(1, kFinished);
        } else {
            shown(*found);
            call.setWord(1, kAccepted);
            putReport(out, argument, **found);
            call.setSize(static_cast<uint16_t>(kSizeBase + kReportBytes));
            return;
        }
        call.setSize(kSizeBase);
        return;
    }
    const size_t recordBytes = request == kListAll ? kJobBytes : kReportBytes;
    size_t n = 0;
    c.tasks.forEachMoving([&](uint32_t id, TaskTable::Moving moving) {
        const Task& task = *moving;
        if (finished(task))
            return true;
        if (request == kListContainer || request == kListDrive) {
            // Drive jobs have codes below 100; container jobs from 100 on,
            // but the adapter verify (400) works on neither. A rebuild is
            // also a task of the drive it writes onto.
            const bool driveJob = task.job < 100;
            const bool containerJob = task.job >= 100 && task.job != 400;
            const bool onObject =
                task.object == argument && (request == kListDrive ? driveJob : containerJob);
            if (!onObject && !(request == kListDrive && taskWritesDrive(c, id, argument)))
                return true;
        }
        if ((n + 1) * recordBytes > room)
            return false;
        if (request == kListAll) {
            putJob(out + n * recordBytes, id, task);
        } else {
            shown(moving);
            putReport(out + n * recordBytes, id, task);
        }
        ++n;
        return true;
    });
    call.setWord(1, kAccepted);
    call.setSize(static_cast<uint16_t>(kSizeBase + n * recordBytes));
}

// The task a command names, brought up to the clock, with the reply cleared
// for its answer; null, with word 1 saying why, when there is none to act on
// (no such task, or finished already).
Task* taskToCommand(FibCall& call, uint32_t id)
{
    ControllerState& c = call.controller();
    call.clearPayload();
    call.setSize(kSizeBase);
    Task* found = c.tasks.change(id);
    if (found == nullptr) {
        call.setWord(1, kNoSuchTask);
        return nullptr;
    }
    Task& task = *found;
    advance(task, c.clockMs);
    call.markChanged();
    if (finished(task)) {
        call.setWord(1, kFinished);
        return nullptr;
    }
    return &task;
}

// Terminate, suspend or resume the task of word 2: word 1 of the reply says
// how it went. A terminated task leaves the lists.
void command(FibCall& call)
{
    const uint64_t now = call.controller().clockMs;
    const uint32_t request = call.word(0);
    Task* task = taskToCommand(call, call.word(2));
    if (task == nullptr)
        return;
    if (request == kTerminate) {
        endByCommand(*task, now);
        call.setWord(1, kAccepted);
    } else if (request == kSuspend) {
        call.setWord(1, task->status == kSuspended ? kAlreadySuspended : kAccepted);
        task->status = kSuspended;
    } else {
        call.setWord(1, task->status == kRunning ? kAlreadyRunning : kAccepted);
        task->status = kRunning;
        task->atMs = now;
    }
}

// Finishes the job of word 2 with the finish code of word 3: word 0 of the
// reply stays 0 (the request was taken), word 1 says how it went.
void finishJob(FibCall& call)
{
    const uint64_t now = call.controller().clockMs;
    const uint32_t code = call.word(3);
    Task* task = taskToCommand(call, call.word(2));
    if (task == nullptr)
        return;
    task->finishCode = code;
    endByCommand(*task, now);
    call.setWord(1, kAccepted);
}

}  // namespace

void registerTaskHandlers(Dispatcher& dispatcher)
{
    for (uint32_t request : {kListAll, kListContainer, kListDrive, kOneTask})
        dispatcher.add(HandlerKind::Aif, request, answer);
    for (uint32_t request : {kTerminate, kSuspend, kResume})
        dispatcher.add(HandlerKind::Aif, request, command);
    dispatcher.add(HandlerKind::Aif, kFinishJob, finishJob);
}

}  // namespace vyn::hostsim

namespace vyn::hostsim {

bool taskFinished(const ControllerState::Task& t) { return finished(t); }

void advanceTask(ControllerState::Task& t, uint64_t nowMs) { advance(t, nowMs); }

namespace {

// Ended tasks that nothing names kept when a task starts, the last started
// first: a controller's job table is not endless. Those whose final report
// ran out go before those still reporting, each the earliest started first
// (by order, whatever the id or the clock says). A state file keeps each on
// one line of what a later request can ask of it (Controller.cpp).
constexpr size_t kKeptEndedTasks = 16;

// Whether the controller's or a container's settings name the task.
bool namedTask(const ControllerState& c, uint32_t task)
{
    if (c.verifyTask == task)
        return true;
    for (uint32_t number : c.containerSettings.numbersWithWork()) {
        const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
        if (s.morphTask == task || s.rebuildTask == task)
            return true;
    }
    return false;
}

// Ended tasks that nothing names, in the order they go: with `byReport`, the
// one whose final report runs out first first (a task that ran to its end
// has none left); otherwise those whose report ran out before those still
// reporting, each the earliest started first. The clock orders nothing while
// it stands still, as it does on a controller where no command sleeps.
std::vector<uint32_t> forgettable(const ControllerState& c, bool byReport)
{
    std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> ended;
    for (const auto& [id, t] : c.tasks)
        if (finished(t) && !namedTask(c, id))
            ended.emplace_back(byReport ? t.finalUntilMs : uint64_t{c.clockMs < t.finalUntilMs}, t.order, id);
    std::sort(ended.begin(), ended.end());
    std::vector<uint32_t> out;
    for (const auto& e : ended)
        out.push_back(std::get<2>(e));
    return out;
}

// Where a report puts a task: its tenth, and whether it ended.
int progressReportKey(const Task& t)
{
    // Counts come from a description: the product is taken wide.
    const unsigned __int128 tenth = t.total == 0 ? 0 : static_cast<unsigned __int128>(t.done) * 10 / t.total;
    return static_cast<int>(tenth > 10 ? 10 : tenth) + (finished(t) ? 16 : 0);
}

// The job-progress FIBs of the tasks of `ids` whose report moved since their
// last one (a task no request has looked at yet: it started), each then
// taken as reported; nine reports fill a FIB.
std::vector<std::vector<uint8_t>> progressFibs(ControllerState& c, const std::vector<uint32_t>& ids)
{
    constexpr size_t kPerFib = (kFibSmall - kFibHeaderSize - kRecords) / kReportBytes;
    std::vector<std::vector<uint8_t>> fibs;
    size_t n = 0;
    for (uint32_t id : ids) {
        std::optional<TaskTable::Moving> moving = c.tasks.moving(id);
        if (!moving)
            continue;
        const Task& task = **moving;
        const int key = progressReportKey(task);
        if (task.reported == key)
            continue;
        moving->markReported(key);
        if (fibs.empty() || n == kPerFib) {
            std::vector<uint8_t> fib(kFibSmall);
            putLe32(fib.data() + kFibXferState, 1);
            putLe16(fib.data() + kFibCommand, 700);
            fib[kFibStructType] = 1;
            putLe16(fib.data() + kFibSenderSize, static_cast<uint16_t>(kFibSmall));
            putLe32(fib.data() + kFibHeaderSize, 2);
            fibs.push_back(std::move(fib));
            n = 0;
        }
        uint8_t* fib = fibs.back().data();
        putReport(fib + kFibHeaderSize + kRecords + n * kReportBytes, id, task);
        ++n;
        putLe16(fib + kFibSize, static_cast<uint16_t>(kSizeBase + n * kReportBytes));
    }
    return fibs;
}

// Forgets task `id`; an end no report told of yet (it ended in this
// request's settling) is told first, with what the request raises.
void forget(ControllerState& c, uint32_t id)
{
    auto it = c.tasks.find(id);
    if (it == c.tasks.end())
        return;
    if (it->second.reported != Task::kUnseen)
        for (std::vector<uint8_t>& fib : progressFibs(c, {id}))
            c.raisedAif.push_back(std::move(fib));
    c.tasks.erase(id);
}

// The id newTaskId gives.
uint32_t freeTaskId(ControllerState& c)
{
    const uint32_t next = c.tasks.empty() ? 1 : c.tasks.rbegin()->first + 1;
    if (next <= kMaxKeyNumber)
        return next;
    uint32_t id = 1;
    for (auto it = c.tasks.lower_bound(1); it != c.tasks.end() && it->first == id; ++it)
        ++id;
    if (id <= kMaxKeyNumber)
        return id;
    // Every id is held, the clock standing still since: the ended task whose
    // report runs out first goes.
    const std::vector<uint32_t> reporting = forgettable(c, true);
    if (reporting.empty())
        return next;
    forget(c, reporting.front());
    return reporting.front();
}

// The ids of every task.
std::vector<uint32_t> allIds(const ControllerState& c)
{
    std::vector<uint32_t> ids;
    ids.reserve(c.tasks.size());
    for (const auto& entry : c.tasks)
        ids.push_back(entry.first);
    return ids;
}

}  // namespace

uint32_t newTaskId(ControllerState& c)
{
    // However many tasks were started and stopped, the controller holds
    // those that run, those a setting names and a few ended ones: the
    // history costs every later request nothing, on any clock.
    const std::vector<uint32_t> old = forgettable(c, false);
    for (size_t i = 0; i + kKeptEndedTasks < old.size(); ++i)
        forget(c, old[i]);
    uint64_t order = 0;
    for (const auto& entry : c.tasks)
        order = std::max(order, entry.second.order);
    const uint32_t id = freeTaskId(c);
    Task& t = c.tasks[id];
    t = Task{};
    // Saturates: an order a state file gave at the top is still the latest.
    t.order = order == UINT64_MAX ? order : order + 1;
    return id;
}

bool advanceTasks(ControllerState& c)
{
    TaskTable::Kept& kept = c.tasks.kept();
    if (kept.dueRevision != c.tasks.revision()) {
        // A change of the list: when each task is next due, anew.
        uint64_t earliest = UINT64_MAX;
        c.tasks.forEachMoving([&earliest](uint32_t, TaskTable::Moving task) {
            task.setDueMs(nextDueMs(*task));
            earliest = std::min(earliest, task->dueMs);
            return true;
        });
        kept.dueMs = earliest;
        kept.dueRevision = c.tasks.revision();
    }
    // Only an end is a change of its own: progress follows from the clock,
    // and a task moved on between the moments it is due reports nothing new.
    bool ended = false;
    if (c.clockMs >= kept.dueMs) {
        uint64_t earliest = UINT64_MAX;
        c.tasks.forEachMoving([&](uint32_t id, TaskTable::Moving task) {
            if (task->dueMs <= c.clockMs) {
                // An end is a change of the list: the table takes a new
                // revision for it.
                ended = task.moveOn(c.clockMs) || ended;
                task.setDueMs(nextDueMs(*task));
                kept.moved.push_back(id);
            }
            earliest = std::min(earliest, task->dueMs);
            return true;
        });
        kept.dueMs = earliest;
        if (ended)
            kept.dueRevision = c.tasks.revision();
    }
    // A morph whose task ended leaves its layout, whichever request saw it end.
    return finishMorphs(c) || ended;
}

void noteTaskReports(ControllerState& c)
{
    // Only a change of the list brings a task no request has looked at.
    TaskTable::Kept& kept = c.tasks.kept();
    if (kept.notedRevision == c.tasks.revision())
        return;
    c.tasks.forEachMoving([](uint32_t, TaskTable::Moving task) {
        if (task->reported == Task::kUnseen)
            task.markReported(progressReportKey(*task));
        return true;
    });
    kept.notedRevision = c.tasks.revision();
}

std::vector<std::vector<uint8_t>> taskProgressFibs(ControllerState& c)
{
    // One report for each task that started, crossed a tenth of its total or
    // ended: after a change of the list any task may have, otherwise only
    // those the clock moved on.
    TaskTable::Kept& kept = c.tasks.kept();
    std::vector<uint32_t> ids;
    if (kept.reportedRevision != c.tasks.revision()) {
        ids = allIds(c);
    } else {
        ids.swap(kept.moved);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    kept.moved.clear();
    kept.reportedRevision = c.tasks.revision();
    return progressFibs(c, ids);
}

bool driveHasTask(const ControllerState& c, uint32_t handle, bool withWrites)
{
    // Brought up to the clock on a copy: a task whose time ran out has ended
    // although no request settled it since.
    const auto runs = [&c](const Task& task) {
        Task now = task;
        advance(now, c.clockMs);
        return now.status == kRunning || now.status == kSuspended;
    };
    // A drive's record asks this of every drive: the drive jobs are looked up
    // by drive, in a list kept per revision of the tasks, and a container
    // task writes a drive only as the rebuild a container's settings name.
    TaskTable::Kept& kept = c.tasks.kept();
    if (kept.driveJobsRevision != c.tasks.revision()) {
        kept.driveJobs.clear();
        for (const auto& [id, task] : c.tasks)
            if (task.job < 100 && !finished(task))
                kept.driveJobs.emplace_back(task.object, id);
        std::sort(kept.driveJobs.begin(), kept.driveJobs.end());
        kept.driveJobsRevision = c.tasks.revision();
    }
    const auto first = std::lower_bound(kept.driveJobs.begin(), kept.driveJobs.end(), std::make_pair(handle, 0u));
    for (auto it = first; it != kept.driveJobs.end() && it->first == handle; ++it)
        if (runs(c.tasks.at(it->second)))
            return true;
    if (withWrites)
        for (uint32_t number : c.containerSettings.numbersWithWork())
            if (const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
                s.rebuildDrive == handle && s.rebuildTask != 0) {
                auto it = c.tasks.find(s.rebuildTask);
                if (it != c.tasks.end() && it->second.job >= 100 && runs(it->second))
                    return true;
            }
    return false;
}

}  // namespace vyn::hostsim
