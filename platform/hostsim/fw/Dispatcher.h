#ifndef VYN_PLATFORM_HOSTSIM_FW_DISPATCHER_H
#define VYN_PLATFORM_HOSTSIM_FW_DISPATCHER_H

#include "platform/hostsim/state/Controller.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vyn::hostsim {

// What selects a handler.
enum class HandlerKind {
    Fib,      // Command of the header, every command but 500
    Class2,   // FIB 500 word 0 = 2: CT code in word 1
    Class3,   // FIB 500 word 0 = 3: sub-command in word 4
    Class12,  // FIB 500 word 0 = 12: command << 16 | sub-command in word 1
    Class21,  // FIB 500 word 0 = 21: sub-operation in word 1
    Class23,  // FIB 500 word 0 = 23: CT code in word 1
    Class25,  // FIB 500 word 0 = 25
    Class26,  // FIB 500 word 0 = 26
    Aif,      // FIB 700: request in payload word 0
};

// One firmware request being answered in place.
class FibCall {
public:
    FibCall(ControllerState& controller, uint8_t* fib, size_t fibSize)
        : controller_(controller), fib_(fib), fibSize_(fibSize)
    {
    }

    ControllerState& controller() { return controller_; }
    uint16_t command() const;
    uint8_t* payload() { return fib_ + 32; }
    size_t payloadSize() const { return fibSize_ - 32; }
    // Payload words; out-of-range reads give 0 and writes are dropped.
    uint32_t word(size_t n) const;
    void setWord(size_t n, uint32_t value);
    void clearPayload();
    // The header's Size word, which some replies use to say how much they hold.
    void setSize(uint16_t size);

    // A handler that changed the controller's state says so, so that it is saved.
    void markChanged() { changed_ = true; }
    bool changed() const { return changed_; }
    // A request the handler refuses: the reason goes into the trace.
    void reject(std::string reason) { rejected_ = std::move(reason); }
    const std::string& rejected() const { return rejected_; }

    // Work that must see the reply as it finally leaves (after any fault has
    // rewritten it): run by finish(), once.
    void onFinal(std::function<void(FibCall&)> work) { final_.push_back(std::move(work)); }
    void finish()
    {
        for (auto& work : final_)
            work(*this);
        final_.clear();
    }

private:
    ControllerState& controller_;
    uint8_t* fib_;
    size_t fibSize_;
    bool changed_ = false;
    std::string rejected_;
    std::vector<std::function<void(FibCall&)>> final_;
};

using FibHandler = std::function<void(FibCall&)>;

// Every handler of one simulator, keyed by what selects it.
class Dispatcher {
public:
    void add(HandlerKind kind, uint32_t code, FibHandler handler);
    bool has(HandlerKind kind, uint32_t code) const;

    // Answers the FIB; false when no handler knew it (the unknown answer of
    // its kind was written instead).
    bool dispatch(FibCall& call) const;

private:
    const FibHandler* find(HandlerKind kind, uint32_t code) const;
    std::map<std::pair<HandlerKind, uint32_t>, FibHandler> handlers_;
};

// The one registration list (fw/Handlers.cpp): each area's registerXxx.
void registerAllHandlers(Dispatcher& dispatcher);

// Areas.
void registerIdentityHandlers(Dispatcher& dispatcher);
void registerTransportHandlers(Dispatcher& dispatcher);
void registerContainerTransportHandlers(Dispatcher& dispatcher);
void registerContainerInfoHandlers(Dispatcher& dispatcher);
void registerAdapterOpenHandlers(Dispatcher& dispatcher);
void registerControllerWideHandlers(Dispatcher& dispatcher);
void registerLogHandlers(Dispatcher& dispatcher);
void registerContainerHandlers(Dispatcher& dispatcher);
void registerContainerOpHandlers(Dispatcher& dispatcher);
void registerControllerObjectHandlers(Dispatcher& dispatcher);
void registerTaskHandlers(Dispatcher& dispatcher);
// Whether a task has ended (done, or ended by a command); other tasks are
// listed and hold their object.
bool taskFinished(const ControllerState::Task& t);
// Brings the running tasks due by the controller's clock (those that cross
// a tenth of their total or end by then) up to it; true when a task ended
// (progress alone follows from the clock and is no change to save). The
// others stay where they were last moved to: every reply that shows a
// task's count brings it up first. The moment each is next due is worked out
// once per change of the task list and for a task as it is moved on.
bool advanceTasks(ControllerState& c);
// Brings one running task's done count up to clock time `nowMs`; a task that
// reaches its total ends well. Where the task then stands is no change of
// the task list.
void advanceTask(ControllerState::Task& t, uint64_t nowMs);
// The id of a task about to start, the one place that numbers tasks; the
// task is made under it, fresh, with its place among the tasks started.
// Ended tasks that no setting names are forgotten first, all but 16: those
// whose final report ran out before those still reporting, the earliest
// started first, whatever the clock says; a task whose end no report told of
// yet (it ended in the settling before the start) has its end raised as it
// goes. The id is the highest kept + 1 while
// that is a number a state file's key carries (kMaxKeyNumber); past it, the
// lowest id no task holds, or, with every id held, the id of the ended task
// whose report runs out first, forgotten. Only with every id held by a task
// that has not ended is it beyond the bound, and the save then refuses the
// state (StateStore::save).
uint32_t newTaskId(ControllerState& c);
// Takes what every task stands at as reported, for a task no request has
// looked at yet: run as a request starts, so that taskProgressFibs at its end
// reports only what moved during it.
void noteTaskReports(ControllerState& c);
// The job-progress FIBs the controller raises for the tasks that started,
// crossed a tenth or ended since their last report, each then taken as
// reported: after a change of the task list any task may have, otherwise
// only those the clock moved on.
std::vector<std::vector<uint8_t>> taskProgressFibs(ControllerState& c);
// Whether a drive job on the drive of firmware handle `handle` has not ended
// by the simulated clock (running or suspended); with `withWrites`, a
// container task that writes onto the drive (a rebuild onto it) counts too:
// the drive's record shows it busy while either runs.
bool driveHasTask(const ControllerState& c, uint32_t handle, bool withWrites = false);
void registerContainerSplitHandlers(Dispatcher& dispatcher);

// The 64-byte record FIB 612 answers for adapter phy `index`.
std::vector<uint8_t> adapterPhyRecord(const ControllerState& c, uint32_t index);
void registerEnclosureHandlers(Dispatcher& dispatcher);
// Container and logical-drive creation requests (CT 179, 221, 237).
void registerCreationHandlers(Dispatcher& dispatcher);

// Status words the unknown answers use.
constexpr uint32_t kStatusNotSupported = 10004;

}  // namespace vyn::hostsim

#endif
