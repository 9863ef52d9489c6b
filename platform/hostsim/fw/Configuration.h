#ifndef VYN_PLATFORM_HOSTSIM_FW_CONFIGURATION_H
#define VYN_PLATFORM_HOSTSIM_FW_CONFIGURATION_H

#include "platform/hostsim/state/Controller.h"
#include "platform/hostsim/state/Derived.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vyn::hostsim {

// A drive of the description as the firmware sees it.
struct DriveView {
    unsigned index = 0;
    uint32_t bus = 0, target = 0, lun = 0;
    uint64_t blocks = 0;
    uint64_t usable = 0;
    uint32_t slice = 0xFFFFFFFFu;
    // Slice type: 6 a drive initialised for containers, 7 a pass-through
    // drive, 0 no slice. What the drive's own table holds: "" nothing,
    // "copy" its partitions, "only" partitions the controller does not list.
    uint32_t sliceType = 0;
    std::string ondisk;
    // Gone from the controller (`state = missing`): its slice answers no
    // more, while the controller's partition table keeps its partitions.
    bool missing = false;
    // Failed (`state = failed`): it answers nothing, as a device does not.
    bool failed = false;
    // Stands in a member slot whose drive left it (`standin=1`): no drive
    // of the description, and never one that comes back.
    bool standIn = false;
    uint32_t handle() const { return bus << 24 | lun << 16 | target; }
    bool answers() const { return !missing && !failed; }
};

// A logical device: a container of the description or one leg of a
// two-level container.
struct LogDevView {
    uint32_t number = 0;
    uint32_t handle = 0;
    uint32_t parent = 0xFFFFFFFFu;
    // A leg of a two-level container, laid out from its top's line; a member
    // of a container over containers has a parent too, and a line of its own.
    bool leg = false;
    uint32_t raidType = 0;
    // Its data, stopped at the most whole blocks the host's 64-bit byte
    // counts hold; `pastHostCounts` tells that its members give it more (a
    // previous release saved such a container).
    uint64_t blocks = 0;
    bool pastHostCounts = false;
    uint32_t stripeBlocks = 512;
    std::string name;
    // Members: drive handles with their extent, or legs (by handle).
    struct Member {
        uint32_t phy = 0xFFFFFFFFu;
        uint32_t log = 0xFFFFFFFFu;
        uint64_t start = 0;
        uint64_t blocks = 0;
        // Index of the member's entry in the partition table (0: none).
        uint32_t tableIndex = 0;
    };
    std::vector<Member> members;
};

// Where a drive or logical device stands in the lists of a view, by its
// handle or number (the first one that has it).
struct ConfigIndex {
    std::unordered_map<uint32_t, size_t> driveByHandle;
    std::unordered_map<uint32_t, size_t> logDevByHandle;
    std::unordered_map<uint32_t, size_t> logDevByNumber;
    // The places of the logical devices under each parent handle, in list
    // order: a container's legs without a walk over every container.
    std::unordered_map<uint32_t, std::vector<size_t>> childrenByParent;
};

// The configuration computed from the description's drives and containers:
// drives in index order; top-level devices by container number, then legs.
// The containers whose lines keep other partition-table indexes than a view
// gives their members (none kept, or one an earlier member holds), each with
// the indexes given, in the order its line keeps them.
using IndexesToKeep = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

struct ConfigView {
    SharedList<DriveView> drives;
    SharedList<LogDevView> logDevs;
    // Kept with the lists (null in a view made by hand: the look-ups then
    // go through the lists).
    std::shared_ptr<const ConfigIndex> index;
    // Null when every line keeps what the view gives.
    std::shared_ptr<const IndexesToKeep> unkept;
};
// Derived once per change of the controller's object lines and kept (the
// rule is at ViewStore, state/Derived.h): a call costs a look-up.
ConfigView configurationOf(const ControllerState& c);
// What such a view is kept under besides the object lines; a view that holds
// one is kept under it as well.
uint64_t configurationKey(const ControllerState& c);

// The drive, or the logical device, of a view with that handle or number
// (the first in the view's order), or null; a look-up in the view's index.
const DriveView* driveWithHandle(const ConfigView& v, uint32_t handle);
const LogDevView* logDevWithHandle(const ConfigView& v, uint32_t handle);
const LogDevView* logDevWithNumber(const ConfigView& v, uint32_t number);

// Whether the container numbered `number` of `v` holds more data than the
// host's 64-bit byte counts show (more than 2^64 - 1 bytes).
bool pastHostByteCounts(const ConfigView& v, uint32_t number);

// The drive-member starts of container `number` (a member of a container
// over containers too) in member order (a two-level container's legs in
// turn), as "starts=" reads them.
std::string startsOf(const ConfigView& v, uint32_t number);

// Where the drive members of each container of a view stand, by the
// container's handle, in the order of startsOf.
struct MemberPlace {
    uint32_t drive = 0xFFFFFFFFu;
    uint64_t start = 0;
};
std::map<uint32_t, std::vector<MemberPlace>> placesOf(const ConfigView& v);

// A controller never moves a container: its data stay on the blocks it
// holds. A container without stored starts is laid out after the
// lower-numbered containers of its drives, so that a container created,
// deleted, split, moved or laid out anew below it would place it elsewhere.
// After any such change of `c`, each container of `was` that is still there
// (by its handle, which it keeps under any number) keeps the blocks it held
// on every drive it still has, written down as its starts; but for the
// containers the change lays out anew (ControllerState::laidOut) and
// container `relaid` (none: 0xFFFFFFFF), which joins them. The transport
// calls it once more when each request ends, with the configuration as the
// request found it, so that no request moves a container, whatever path it
// takes.
void keepPlaces(ControllerState& c, const ConfigView& was, uint32_t relaid = 0xFFFFFFFFu);
// The end of a request that began with configuration `was`: keepPlaces, the
// partition-table indexes of new or changed containers kept, and the
// request's laid-out containers forgotten.
void keepPlacesOfRequest(ControllerState& c, const ConfigView& was);

// The blocks each drive member of a container of `level` over `members`
// drives in `legs` legs (1 for a level of one) takes to hold `data` blocks at
// a stripe of `stripeBlocks`, in the whole units the view lays members out
// in; 0 for a level the view does not know.
uint64_t memberExtentFor(const std::string& level, size_t members, size_t legs, uint32_t stripeBlocks, uint64_t data);

// What a size of a description reads as ("146G", "1.5T", "2048s", "0"):
// `blocks`, its 512-byte blocks, exactly (a fraction of a block dropped);
// no size at all; or more blocks than the controller's 64-bit block counts
// hold.
enum class SizeText { Blocks, NotASize, PastBlockCounts };
SizeText readSizeText(const std::string& text, uint64_t* blocks);

// The bus, target and LUN of an address "bus:target[:lun]" (LUN 0 when it
// is not given); false for text that does not start with one.
bool parseAddress(const std::string& text, uint32_t* bus, uint32_t* target, uint32_t* lun);

// Words of an object shorthand and its name=value pairs.
void splitShorthand(const std::string& value, std::vector<std::string>* words,
                    std::map<std::string, std::string>* pairs);

// Whether `name` is a container level of the description ("raid5", ...);
// `overLegs` tells whether it is built over legs of its own.
bool containerLevel(const std::string& name, bool* overLegs);

// A stripe, in blocks, the controller reports it lays out (CT 73): a power
// of two from 8 KiB to 1 MiB.
constexpr bool stripeAllowed(uint64_t blocks)
{
    return blocks >= 16 && blocks <= 2048 && (blocks & (blocks - 1)) == 0;
}

// Numbers of containers the host does not see. A container line keeps the
// numbers of its legs ("leg_numbers=63,62", in leg order) and, while a morph
// of it runs, the number its source shows under and those the legs of its
// end take; none of them is given twice.
constexpr const char* kLegNumbers = "leg_numbers";
constexpr const char* kMorphSourceNumber = "morph_source_number";
constexpr const char* kMorphLegNumbers = "morph_leg_numbers";
// The partition-table index of each member of a container line, its own
// members first, then each leg's in leg order ("partition_indexes=1,2,5").
// Each is given once, the lowest free from 1, and kept for the container's
// life: a reader that holds the table and then reads a container's record
// finds the same partitions under the same indexes, whatever other
// containers came or went between.
constexpr const char* kPartitionIndexes = "partition_indexes";
// The numbers a container line keeps, read from its pairs (splitShorthand)
// in this one place: its legs', its running morph's source's and those the
// legs of its morph's end will take. `unreadable` names a pair whose text
// does not read back as written (null when each does).
struct KeptNumbers {
    std::vector<uint32_t> legs;
    std::vector<uint32_t> morphSource;
    std::vector<uint32_t> morphLegs;
    std::vector<uint32_t> partitionIndexes;
    const char* unreadable = nullptr;
};
KeptNumbers keptNumbersOf(const std::map<std::string, std::string>& pairs);
KeptNumbers keptNumbersOfLine(const std::string& line);

// Writes on the line of each two-level container that keeps fewer numbers
// than it has legs the numbers the view gives its legs (kept ones first,
// then free ones as takeHiddenNumbers gives them), so that its legs keep
// them from then on, whatever comes or goes; whether it wrote any. A state
// is numbered so as it is loaded, from a description or a state file.
bool keepLegNumbers(ControllerState& c);
// Moves the members of each RAID volume (a line over containers) that stand
// where the host reaches them, below accessible_containers (a previous
// release made such volumes), to free numbers past them, as
// takeHiddenNumbers gives them, with their settings, tasks and dedicated
// spares, so that none is listed as a logical drive of its own; a volume
// whose members find too few free numbers keeps them where they are.
// Whether it moved any. A state is numbered so as it is loaded.
bool hideVolumeMembers(ControllerState& c);
// The tasks filed under container number `from` (a morph's among them) go
// to `to`, with the container that moved there.
void moveContainerTasks(ControllerState& c, uint32_t from, uint32_t to);
// Writes on each container line whose kept partition-table indexes differ
// from those the view gives its members (none kept yet, or members that
// came or went with a morph) the view's, so that they are kept from then
// on; whether it wrote any. A load and the end of each request that changed
// the lines call it.
bool keepPartitionIndexes(ControllerState& c);

// Every container number held: containers, legs, the members of a volume,
// a running morph's source and the legs its end will need.
std::set<uint32_t> numbersHeld(const ControllerState& c);
// Whether `number` is one of them.
bool numberHeld(const ControllerState& c, uint32_t number);

// Gives `count` numbers for containers the host does not see, at or above
// accessible_containers and below max_containers, none in `held`, highest
// first (for a morph's source: upwards from accessible_containers + 1, and
// accessible_containers last), and adds them to `held` and `out`; with fewer
// free, gives none and answers false.
bool takeHiddenNumbers(const ControllerState& c, std::set<uint32_t>& held, size_t count, std::vector<uint32_t>* out,
                       bool lowestFirst = false);

// Logical-device handles and unique ids of the simulator. A container of
// the description has the unique id of the number it is described under,
// and keeps it when it moves; every container a request makes (a creation,
// a container over containers, the second half of a split) has one of its
// own, above those, that no other container is ever given, so that a
// container made under a number another one held is not taken for it.
constexpr uint32_t kFirstLogDevHandle = 0x00100000;
constexpr uint32_t kFirstCreatedLogDevHandle = 0x00200000;
constexpr uint32_t kFirstUniqueId = 0x5A000000;
constexpr uint32_t kFirstCreatedUniqueId = 0x5B000000;

// The unique id of the container numbered `number`.
uint32_t uniqueIdOf(const ControllerState& c, uint32_t number);
// The logical-device handle of container `number`, which follows from its
// unique id: one of its own for every container, so that a caller who names
// a container by its number and handle never names its successor, and a
// container moved to another number keeps it.
uint32_t logDevHandleOf(const ControllerState& c, uint32_t number);
// The handle of the container numbered `number` in `v`, whether or not it is
// a member of a container over containers (0xFFFFFFFF: none, or only a leg
// of that number); the legs of a two-level device name it as their parent.
uint32_t topLevelHandle(const ConfigView& v, uint32_t number);
// Whether `l` is the top-level device with handle `top` or one of its legs;
// no device is part of none.
inline bool partOf(const LogDevView& l, uint32_t top)
{
    return top != 0xFFFFFFFFu && (l.handle == top || l.parent == top);
}
// A unique id never given before on this controller, above every id a
// container holds.
uint32_t newUniqueId(ControllerState& c);
// Gives the container just made under `number`, by whichever request, a
// unique id never given before on this controller, and with it its
// logical-device handle (logDevHandleOf); the id.
uint32_t identifyNewContainer(ControllerState& c, uint32_t number);
// The number of the container with unique id `uid`; none when no container
// of the description or of a creation has it.
std::optional<uint32_t> numberWithUniqueId(const ControllerState& c, uint32_t uid);

}  // namespace vyn::hostsim

#endif
