#ifndef VYN_PLATFORM_HOSTSIM_FW_CONTAINERACTIVITY_H
#define VYN_PLATFORM_HOSTSIM_FW_CONTAINERACTIVITY_H

#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/fw/Dispatcher.h"

#include <cstdint>
#include <vector>

namespace vyn::hostsim {

// What happens to containers after they are made: forced online (CT 224),
// morphed (CT 109, 252) and verified by the adapter's background verify (CT
// 173).
void registerContainerActivityHandlers(Dispatcher& dispatcher);

// Writes into a 432-byte logical-device record what those leave on the
// container: a running morph (task type 3 and both morph handles), the
// force-online flags, the task priority and cache settings it was created
// with, and the Reed-Solomon marking of RAID-6 and RAID-60.
void addContainerActivity(const ControllerState& c, const LogDevView& l, uint8_t* record);

// The logical devices running morphs read from: for each container being
// morphed, its former layout under the morph's source handle, numbered from
// above the accessible-container limit where no device is. They are listed
// (CT 229) and answer their records (CT 234, 249) as other devices do.
std::vector<LogDevView> morphSources(const ControllerState& c, const ConfigView& v);
// The device of the view or the morph source with that handle, or null.
const LogDevView* logDevOrMorphSource(const ConfigView& v, const std::vector<LogDevView>& sources, uint32_t handle);

// Ends the morphs whose task ended: a task that ran to its end lays the
// container out as the request named, keeping its number, name and
// settings, over the members the container has then. The morph of a
// container that lost more members than its level tolerates ends in failure
// and changes nothing. Whether anything changed.
bool finishMorphs(ControllerState& c);

// The numbers kept for a morph (`morph_source_number`, `morph_leg_numbers`)
// on the line of a container that no morph changes go free as the state is
// loaded: held for nothing, they would refuse every request that needs
// them. Whether it freed any.
bool freeIdleMorphNumbers(ControllerState& c);
// A running morph whose line keeps no source number (one an older state
// file or a description holds) takes, as the state is loaded, the numbers
// its start would have taken: its source's and those of the legs its end
// adds. One that finds them not free takes none and ends in failure, the
// container as it stood. Whether it changed any.
bool numberLoadedMorphs(ControllerState& c);

// A drive took the place of a member of container `number` (a hot spare for
// a failed one): a running morph of the container lays its new layout over
// that drive.
void morphMemberReplaced(ControllerState& c, uint32_t number, uint32_t from, uint32_t to);

// A change a request makes to a container, judged against what the
// controller holds when the request arrives, not against what the caller
// read before it: another caller may have changed the container since.
enum class ContainerChange {
    Morph,       // CT 109, 252
    JoinVolume,  // a member of a container over containers, CT 171, 172
    StartTask,   // a check or a zeroing, CT 141, 142, 61, 67, 59
    Destroy,     // CT 17
};
// What the container holds that refuses a change.
enum class ContainerConflict {
    None,
    Morphing,   // a morph runs on it
    RunsATask,  // another task runs on it or on one of its legs
    IsAVolume,  // it is a container over containers
    InAVolume,  // it is a member (or a leg) of another container
};
// The one rule every changing request asks: a container being morphed takes
// no other change; one running a task, or standing over or under other
// containers, is not morphed; one running a task does not join a volume nor
// start another. None for a number without container (each request answers
// that its own way) or for a change that may land.
ContainerConflict conflictOf(const ControllerState& c, const ConfigView& v, uint32_t number, ContainerChange change);

// The age of the controller's container lists (word 0 of CT 229).
inline uint32_t containerListAge(const ControllerState& c) { return c.configAge; }

// Job codes of the tasks these start.
constexpr uint32_t kJobMorph = 108;
constexpr uint32_t kJobAdapterVerify = 400;

}  // namespace vyn::hostsim

#endif
