#ifndef VYN_PLATFORM_HOSTSIM_FW_CONTAINERTASKS_H
#define VYN_PLATFORM_HOSTSIM_FW_CONTAINERTASKS_H

#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/fw/Dispatcher.h"

#include <cstdint>

namespace vyn::hostsim {

// The consistency checks with and without repair (CT 61, 67, 141, 142) and
// the zeroing of a whole container (CT 59): each starts a task on the
// container.
void registerContainerTaskHandlers(Dispatcher& dispatcher);

// What the controller does on its own, before and after each request: tasks
// move on with the clock, an ended task leaves its container as it should (a
// zeroed container goes back to the host, a rebuilt member is whole again),
// and a redundant container that lost a member is rebuilt onto a hot spare,
// or onto the member itself when it came back. True when the state changed.
bool settleTasks(ControllerState& c);

// A drive fails now: it stops answering, its containers degrade or fail and
// the disk-failure notification goes out; the rebuild, where one can run,
// follows from settleTasks. False when the controller has no such drive or
// it had failed already.
bool failDrive(ControllerState& c, uint32_t handle);
// Ends task `t` in failure: it reports so for a while, as any task that
// ended does, and goes no further.
void endTaskInFailure(ControllerState& c, ControllerState::Task& t);
// Ends, as a state file is loaded, each task filed under a container number
// that nothing holds (a previous release left a leg's rebuild so when its
// legs were numbered anew), and drops the rebuild marks kept under such
// numbers, so that neither is handed to a container made there later.
// Whether it ended or dropped any.
bool endOrphanedTasks(ControllerState& c);
// The data of a drive that answers go (it is zeroed, erased or initialised
// anew): it leaves every container it is a member of, each of which loses
// that member as it would lose a failed one (degraded, or failed beyond what
// its level tolerates; a hot spare takes its place where failover can act; a
// rebuild onto the drive ends in failure). Until a spare takes its place the
// container keeps the member's slot, with a missing stand-in drive in it,
// and the drive holds nothing.
void leaveContainers(ControllerState& c, uint32_t handle);
// Stand-ins for drives that left their slots go once no container holds
// them (a container destroyed with such a slot).
void dropStandIns(ControllerState& c);
// A failed drive is enabled again: it answers, and a redundant container it
// still belongs to rebuilds its data onto it. False when the controller has
// no such drive.
bool enableDrive(ControllerState& c, uint32_t handle);

// The flags word of a segment (CT 249): bit 1 while the member's data is
// being rebuilt, bit 2 while they are dead (a rebuild onto it ended short, or
// the member was marked dead): the container cannot read them.
uint32_t segmentFlags(const ControllerState& c, const LogDevView& l, const LogDevView::Member& m);

// Whether task `id` writes onto the drive: a rebuild onto it, listed with the
// drive's own tasks.
bool taskWritesDrive(const ControllerState& c, uint32_t id, uint32_t driveHandle);

// Whether a task that has not ended (a morph among them, the adapter's own
// verify not) runs on the container or one of its legs.
bool taskRunsOn(const ControllerState& c, const ConfigView& v, const LogDevView& l);

// Whether container `number` (or one of its legs) has lost more members than
// its level tolerates, counting a member being rebuilt as lost: what it
// holds can no longer be read whole.
bool lostItsData(const ControllerState& c, uint32_t number);

}  // namespace vyn::hostsim

#endif
