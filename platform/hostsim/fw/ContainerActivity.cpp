// Containers at work: forcing a failed container online (CT 224, sent as a
// plain FIB: words 2, 224, number, unique id, mode, flags, list age), the
// online morph (CT 109 and its 64-bit form CT 252), which starts a morph task
// from the container's layout to the one the request names and lays the
// container out so when the task ends, and the adapter's background verify
// (CT 173), whose switch starts and ends the adapter verify task.
//
// While a morph runs, the container is its destination, and its former
// layout is a logical device of its own, the source, numbered above the
// containers the host reaches: the library shows a container whose morph
// reads from another device as reconfiguring.
#include "platform/hostsim/fw/ContainerActivity.h"

#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/Devices.h"
#include "platform/hostsim/fw/ContainerTasks.h"
#include "platform/hostsim/fw/ContainerTransport.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vyn::hostsim {

namespace {

constexpr uint32_t kNewSuccess = 218;
constexpr uint32_t kRunning = ControllerState::Task::kRunning;
constexpr uint32_t kSuspended = ControllerState::Task::kSuspended;
constexpr uint32_t kDoneOk = 1;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Force-online answers.
constexpr uint32_t kForcedOnline = 287;
constexpr uint32_t kListAgeChanged = 390;
constexpr uint32_t kNoSuchContainer = 393;
constexpr uint32_t kBadUid = 394;
constexpr uint32_t kAlreadyOnline = 395;

// Morph answers: started, a container the controller does not have (or a
// request it cannot read), and no room on a member for the new layout.
constexpr uint32_t kMorphStarted = 253;
constexpr uint32_t kMorphRefused = 194;
constexpr uint32_t kMorphNoRoom = 331;
// Refused for what the container holds: a morph already (busy), or a task,
// containers over or under it (a conflict of resources).
constexpr uint32_t kMorphBusy = 256;
constexpr uint32_t kMorphConflict = 259;
constexpr uint32_t kDoneWithErrors = 2;
constexpr uint64_t kLeadBlocks = 128;
// A morph request: container at 0, morph kind at 4, member count at 8,
// stripe in blocks at 12, the blocks of each member at 16 (u32), the mode at
// 20 and one slice byte per member from 24; CT 252 keeps the size as a u64
// at 16, so the mode and the slices are four bytes further.
constexpr size_t kMorphBytes = 152;
constexpr size_t kMorph64Bytes = 156;
constexpr size_t kMorphMaxMembers = 128;
// Modes: the members as they are (only the size or the stripe changes),
// members added to those there are, or the members named instead.
constexpr uint32_t kModeExtend = 2;
// More blocks than any drive holds (128 PiB): a member extent beyond is
// refused before its data is counted.
constexpr uint64_t kMaxMemberBlocks = uint64_t{1} << 48;

// Sources of a morph are logical devices of their own, apart from the
// handles of containers and legs.
constexpr uint32_t kMorphSourceHandles = kFirstLogDevHandle + 0x2000;

// Logical-device record fields written here.
constexpr size_t kRecRaidType = 48;
constexpr size_t kRecFlags1 = 88;
constexpr size_t kRecForceOnlineFlags = 108;
constexpr size_t kRecTaskType = 120;
constexpr size_t kRecTaskState = 128;
constexpr size_t kRecTaskPriority = 132;
constexpr size_t kRecMorphSource = 224;
constexpr size_t kRecMorphDestination = 228;
constexpr uint32_t kFlags1ReedSolomon = 0x400;
constexpr uint32_t kTaskTypeMorph = 3;

using Task = ControllerState::Task;

bool active(const Task& t) { return t.status == kRunning || t.status == kSuspended; }

const LogDevView* topLevel(const ConfigView& v, uint32_t number)
{
    for (const LogDevView& l : v.logDevs)
        if (l.number == number && l.parent == kNone)
            return &l;
    return nullptr;
}

// The container's morph task while it has not ended, or null: a task of the
// morph's job on that container.
const Task* runningMorph(const ControllerState& c, uint32_t number, const ControllerState::ContainerSettings& s)
{
    auto it = c.tasks.find(s.morphTask);
    return s.morphTask != 0 && it != c.tasks.end() && active(it->second) && it->second.job == kJobMorph &&
                   it->second.object == number
               ? &it->second
               : nullptr;
}

// The handle of a morph's source: a function of the container's number, so
// that a state file or description cannot leave it out or point it at
// another device.
uint32_t morphSourceHandle(uint32_t number) { return kMorphSourceHandles + number; }

// The level a morph kind names, "" for kinds whose level the description
// has no name for (the container keeps its own).
const char* levelOfMorphKind(uint32_t kind)
{
    switch (kind) {
    case 1: return "volume";
    case 2: return "raid1";
    case 3: return "raid0";
    case 4: return "raid5";
    case 10: return "raid10";
    case 12: return "mirrorvolume";
    case 15: return "raid5ee";
    case 17: return "raid1e";
    case 18: return "raid6";
    default: return "";
    }
}

// The blocks of data a level holds over n members of `extent` blocks each.
uint64_t dataOf(const std::string& level, uint64_t n, uint64_t extent)
{
    if (level == "raid1")
        return extent;
    if (level == "raid10" || level == "raid1e" || level == "mirrorvolume")
        return extent * n / 2;
    if (level == "raid5")
        return n > 1 ? extent * (n - 1) : 0;
    if (level == "raid5ee" || level == "raid6")
        return n > 2 ? extent * (n - 2) : 0;
    return extent * n;
}

std::string addressText(uint32_t handle)
{
    std::string text = std::to_string(handle >> 24) + ':' + std::to_string(handle & 0xFFFF);
    if ((handle >> 16 & 0xFF) != 0)
        text += ':' + std::to_string(handle >> 16 & 0xFF);
    return text;
}

// Reads the layout a morph request names into the container's settings;
// false when it names more members than it holds, a slice no drive has, a
// drive twice, or member extents no drive could hold.
bool readMorphTarget(const ConfigView& v, const CtRequest& q, size_t bytes,
                     ControllerState::ContainerSettings& s, const std::string& members)
{
    const bool wide = bytes == kMorph64Bytes;
    const auto u32 = [&q](size_t at) { return at + 4 <= q.inputSize ? getLe32(q.input + at) : 0u; };
    const uint32_t n = u32(8);
    const size_t slicesAt = wide ? 28 : 24;
    if (n > kMorphMaxMembers || slicesAt + n > q.inputSize)
        return false;
    std::string named;
    const std::string current = "," + members + ",";
    const bool extend = u32(wide ? 24 : 20) == kModeExtend;
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slice = q.input[slicesAt + i];
        const DriveView* drive = nullptr;
        for (const DriveView& d : v.drives)
            if (d.sliceType != 0 && d.slice == slice && !d.missing)
                drive = &d;
        // A layout that names a drive twice is none a controller could keep.
        if (drive == nullptr || std::find(seen.begin(), seen.end(), drive->handle()) != seen.end())
            return false;
        seen.push_back(drive->handle());
        // A drive added that is a member already stays one member.
        const std::string address = addressText(drive->handle());
        if (!extend || current.find("," + address + ",") == std::string::npos)
            named += (named.empty() ? "" : ",") + address;
    }
    const uint64_t extent = wide ? (uint64_t{u32(20)} << 32 | u32(16)) : u32(16);
    if (extent > kMaxMemberBlocks)
        return false;
    s.morphLevel = levelOfMorphKind(u32(4));
    s.morphStripe = u32(12);
    if (s.morphStripe != 0 && !stripeAllowed(s.morphStripe))
        return false;
    s.morphExtent = extent;
    // Drives added to a container over containers would make a layout of
    // containers and drives together, which no container line can hold.
    const bool overContainers = current.find(",ld") != std::string::npos;
    if (extend && !named.empty() && overContainers)
        return false;
    if (n == 0 || named.empty())
        s.morphMembers.clear();
    else if (extend)
        s.morphMembers = members + "," + named;
    else
        s.morphMembers = named;
    return true;
}

// The first two words of a container line (level and members) and the rest.
void splitLine(const std::string& line, std::string* level, std::string* members, std::string* rest)
{
    std::istringstream in(line);
    in >> *level >> *members;
    std::getline(in, *rest);
}

// The drive handle of an address as a member list writes it ("0:1",
// "0:1:0"), kNone for no address.
uint32_t handleAt(const std::string& address)
{
    uint32_t b = 0, t = 0, l = 0;
    return parseAddress(address, &b, &t, &l) ? (b << 24 | l << 16 | t) : kNone;
}

// The drive of the view at such an address.
const DriveView* driveAt(const ConfigView& v, const std::string& address)
{
    const uint32_t handle = handleAt(address);
    return handle == kNone ? nullptr : driveWithHandle(v, handle);
}

// The layout a morph leaves on container `number`: its line's level and
// members, the stripe and size pairs, the legs of a two-level level, and
// where each member starts.
struct MorphLayout {
    std::string level;
    std::string members;
    std::string rest;
    // The stripe the members are laid out in; written when the request
    // named one.
    uint32_t stripe = 0;
    bool newStripe = false;
    uint64_t blocks = 0;
    std::string legs;
    bool newLegs = false;
    std::vector<uint64_t> starts;
    bool overContainers = false;
    // The legs of a two-level level; 0 for one level.
    size_t legCount = 0;
};

// Where each member of the new layout starts. On a drive that holds a member
// of the container now, the new extent keeps that member's start when it
// fits there (a container never moves for nothing), or else starts where the
// free blocks before the member begin: it lies where the member is and
// beside it. Any other drive gives the lowest of its free blocks that hold
// the whole new extent. False when the extent does not fit so on some
// member: laid out elsewhere the container would end smaller than asked, or
// on another container's blocks.
bool placeMembers(const ConfigView& v, uint32_t number, const std::vector<const DriveView*>& drives, uint64_t extent,
                  std::vector<uint64_t>* starts)
{
    const uint32_t handle = topLevelHandle(v, number);
    std::map<uint32_t, uint64_t> ownStart;
    std::map<uint32_t, std::vector<std::pair<uint64_t, uint64_t>>> held;
    for (const LogDevView& l : v.logDevs) {
        const bool own = partOf(l, handle);
        for (const LogDevView::Member& m : l.members) {
            if (m.phy == kNone || m.blocks == 0)
                continue;
            if (own)
                ownStart.emplace(m.phy, m.start);
            else
                held[m.phy].push_back({m.start, m.start + m.blocks});
        }
    }
    for (const DriveView* d : drives) {
        const std::vector<std::pair<uint64_t, uint64_t>>& taken = held[d->handle()];
        const auto fits = [&](uint64_t start) {
            if (start < kLeadBlocks || start > d->usable + kLeadBlocks || extent > d->usable + kLeadBlocks - start)
                return false;
            return std::none_of(taken.begin(), taken.end(), [&](const std::pair<uint64_t, uint64_t>& h) {
                return start < h.second && h.first < start + extent;
            });
        };
        std::vector<uint64_t> candidates{kLeadBlocks};
        auto own = ownStart.find(d->handle());
        if (own != ownStart.end()) {
            // Where the member is, or from where the free blocks before it
            // begin: the morph lays the whole member anew.
            candidates = {own->second, kLeadBlocks};
            for (const auto& h : taken)
                if (h.second <= own->second)
                    candidates[1] = std::max(candidates[1], h.second);
        } else {
            for (const auto& h : taken)
                candidates.push_back(h.second);
            std::sort(candidates.begin(), candidates.end());
        }
        const auto at = std::find_if(candidates.begin(), candidates.end(), fits);
        if (at == candidates.end())
            return false;
        starts->push_back(*at);
    }
    return true;
}

// The layout the morph kept in `s` leaves on container `number` as it stands
// now: the request's level, stripe, blocks per member and members, over the
// members the container has now where the request named none. False when
// the container is gone or the layout does not fit (placeMembers).
bool morphLayout(const ControllerState& c, const ConfigView& v, uint32_t number,
                 const ControllerState::ContainerSettings& s, MorphLayout* out)
{
    auto line = c.objects.find("ld" + std::to_string(number));
    const LogDevView* now = topLevel(v, number);
    if (line == c.objects.end() || now == nullptr)
        return false;
    std::string members;
    splitLine(line->second, &out->level, &members, &out->rest);
    std::vector<std::string> words;
    std::map<std::string, std::string> pairs;
    splitShorthand(line->second, &words, &pairs);
    if (!s.morphLevel.empty())
        out->level = s.morphLevel;
    out->members = s.morphMembers.empty() ? members : s.morphMembers;
    if (out->members.compare(0, 2, "ld") == 0) {
        // A volume over containers holds no drive blocks of its own.
        out->overContainers = true;
        out->stripe = s.morphStripe;
        out->newStripe = s.morphStripe != 0;
        out->blocks = now->blocks;
        return true;
    }
    std::vector<const DriveView*> drives;
    for (size_t from = 0; from <= out->members.size();) {
        const size_t comma = std::min(out->members.find(',', from), out->members.size());
        const DriveView* d = driveAt(v, out->members.substr(from, comma - from));
        if (d == nullptr || std::find(drives.begin(), drives.end(), d) != drives.end())
            return false;
        drives.push_back(d);
        from = comma + 1;
    }
    const uint64_t n = drives.size();
    out->stripe = s.morphStripe != 0 ? s.morphStripe : now->stripeBlocks;
    out->newStripe = s.morphStripe != 0;
    out->blocks = s.morphExtent != 0 ? dataOf(out->level, n, s.morphExtent) : now->blocks;
    // Two-level containers over members the request named take their legs
    // from them: mirrored pairs, or the legs the container has.
    bool overLegs = false;
    if (!containerLevel(out->level, &overLegs))
        return false;
    const size_t held = pairs.count("legs") != 0 ? std::strtoul(pairs["legs"].c_str(), nullptr, 10) : 2;
    size_t legs = overLegs ? held : 1;
    if (!s.morphMembers.empty()) {
        const bool mirroredPairs = out->level == "raid10" || out->level == "mirrorvolume";
        legs = mirroredPairs ? n / 2 : legs;
        out->legs = overLegs ? std::to_string(legs) : "";
        out->newLegs = true;
    }
    if (legs == 0 || n % legs != 0)
        return false;
    out->legCount = overLegs ? legs : 0;
    const uint64_t extent = memberExtentFor(out->level, n, legs, out->stripe, out->blocks);
    return extent != 0 && placeMembers(v, number, drives, extent, &out->starts);
}

// The numbers the legs of container `number` hold now, in leg order.
std::vector<uint32_t> legNumbersOf(const ConfigView& v, uint32_t number)
{
    std::vector<uint32_t> numbers;
    const uint32_t handle = topLevelHandle(v, number);
    for (const LogDevView& l : v.logDevs)
        if (l.leg && handle != kNone && l.parent == handle)
            numbers.push_back(l.number);
    return numbers;
}

// The numbers the line of container `number` keeps.
KeptNumbers keptNumbersOf(const ControllerState& c, uint32_t number)
{
    auto line = c.objects.find("ld" + std::to_string(number));
    return line == c.objects.end() ? KeptNumbers() : keptNumbersOfLine(line->second);
}

// The numbers a morph holds while it runs, so that nothing else takes them
// and its end always finds them: its source's, and those of the legs its
// end lays out beyond the container's own and those its line keeps. False,
// writing nothing, when they are not all free.
bool keepMorphNumbers(ControllerState& c, const ConfigView& v, uint32_t number, size_t legsThen)
{
    const KeptNumbers kept = keptNumbersOf(c, number);
    std::set<uint32_t> held = numbersHeld(c);
    const size_t legsHeld = legNumbersOf(v, number).size() + kept.morphLegs.size();
    std::vector<uint32_t> source, legs = kept.morphLegs;
    if (!takeHiddenNumbers(c, held, 1, &source, true) ||
        !takeHiddenNumbers(c, held, legsThen > legsHeld ? legsThen - legsHeld : 0, &legs))
        return false;
    const std::string key = "ld" + std::to_string(number);
    setObjectPair(c, key, kMorphSourceNumber, formatIntList(source));
    setObjectPair(c, key, kMorphLegNumbers, formatIntList(legs));
    return true;
}

// The legs of the layout a morph leaves keep the numbers the container's
// legs hold, then those the morph took at its start.
std::vector<uint32_t> legNumbersAtTheEnd(const ControllerState& c, const ConfigView& was, uint32_t number,
                                         size_t legCount)
{
    std::vector<uint32_t> numbers = legNumbersOf(was, number);
    for (uint32_t n : keptNumbersOf(c, number).morphLegs)
        numbers.push_back(n);
    numbers.resize(std::min(numbers.size(), legCount));
    return numbers;
}

// Lays container `number` out as its morph left it (morphLayout). Each member
// is where morphLayout placed it: the container is written without starts
// when the view puts it there on its own, with them when not. The container
// keeps its number, name and settings, and the containers beside it keep
// their blocks.
void applyMorphLayout(ControllerState& c, const ConfigView& was, uint32_t number, const MorphLayout& layout)
{
    const std::string key = "ld" + std::to_string(number);
    const std::vector<uint32_t> legNumbers = legNumbersAtTheEnd(c, was, number, layout.legCount);
    c.objects.set(key, layout.level + " " + layout.members + layout.rest);
    setObjectPair(c, key, kLegNumbers, formatIntList(legNumbers));
    if (layout.newStripe)
        setObjectPair(c, key, "stripe", std::to_string(layout.stripe) + "s");
    setObjectPair(c, key, "size", std::to_string(layout.blocks) + "s");
    if (layout.overContainers) {
        ++c.configAge;
        return;
    }
    if (layout.newLegs)
        setObjectPair(c, key, "legs", layout.legs);
    setObjectPair(c, key, "starts", "");
    std::string starts;
    for (uint64_t start : layout.starts)
        starts += (starts.empty() ? "" : ",") + std::to_string(start);
    if (startsOf(configurationOf(c), number) != starts)
        setObjectPair(c, key, "starts", starts);
    keepPlaces(c, was, number);
    ++c.configAge;
}

// Ends a morph task in failure: it reports so for a while, and its layout is
// not applied.
void failMorph(ControllerState& c, uint32_t id)
{
    if (Task* t = c.tasks.change(id))
        endTaskInFailure(c, *t);
}

// The `state=` word of a container's description line ("" when none).
std::string stateOf(const ControllerState& c, uint32_t number)
{
    auto it = c.objects.find("ld" + std::to_string(number));
    if (it == c.objects.end())
        return "";
    std::vector<std::string> words;
    std::map<std::string, std::string> pairs;
    splitShorthand(it->second, &words, &pairs);
    return pairs["state"];
}

void setState(ControllerState& c, uint32_t number, const std::string& state)
{
    const std::string key = "ld" + std::to_string(number);
    std::string line = c.objects.count(key) != 0 ? c.objects.at(key) : std::string();
    const size_t at = line.find(" state=");
    if (at != std::string::npos) {
        const size_t end = line.find(' ', at + 1);
        line.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    c.objects.set(key, line + " state=" + state);
}

// CT 224: a container that failed comes back on line; the request must
// name it by its unique id, or by its logical-device handle (the identifier
// word of the container records the newer configuration interface gives),
// and carry the age of the lists it was read from.
void forceOnline(FibCall& call)
{
    ControllerState& c = call.controller();
    const uint32_t number = call.word(2);
    const uint32_t uid = call.word(3);
    const uint32_t flags = call.word(5);
    const uint32_t age = call.word(6);
    uint32_t status = kForcedOnline;
    const ConfigView v = configurationOf(c);
    const LogDevView* container = topLevel(v, number);
    if (container == nullptr) {
        status = kNoSuchContainer;
    } else if (uid != uniqueIdOf(c, number) && uid != container->handle) {
        status = kBadUid;
    } else if (age != containerListAge(c)) {
        status = kListAgeChanged;
    } else {
        const std::string state = stateOf(c, number);
        if (state != "failed" && state != "offline") {
            status = kAlreadyOnline;
        } else {
            setState(c, number, "optimal");
            c.containerSettings[number].forceOnlineFlags = flags;
            ++c.configAge;
            call.markChanged();
        }
    }
    call.setWord(0, 0);
    call.setWord(1, 224);
    call.setWord(2, status);
}

// CT 109 and 252: the morph runs as a task on the container; the record
// names the container as the source and a new device as the destination
// while it runs.
void morph(ControllerState& c, const CtRequest& q, CtReply& r, size_t bytes)
{
    keepCtRequest(c, q);
    r.status = kMorphRefused;
    if (q.input == nullptr || q.inputSize < std::min<size_t>(bytes, 24))
        return;
    const uint32_t number = getLe32(q.input);
    const ConfigView v = configurationOf(c);
    const ContainerConflict conflict = conflictOf(c, v, number, ContainerChange::Morph);
    switch (conflict) {
    case ContainerConflict::Morphing:
        // One morph at a time: the controller reports it busy.
        r.status = kMorphBusy;
        return;
    case ContainerConflict::RunsATask:
    case ContainerConflict::InAVolume:
        r.status = kMorphConflict;
        return;
    default:
        break;
    }
    const LogDevView* l = topLevel(v, number);
    if (l == nullptr)
        return;
    // The container's settings are looked up, not made: a refused morph
    // leaves the controller, and so its state file, as it was.
    const auto found = c.containerSettings.find(number);
    const ControllerState::ContainerSettings current =
        found != c.containerSettings.end() ? found->second : ControllerState::ContainerSettings{};
    std::string level, members, rest;
    auto line = c.objects.find("ld" + std::to_string(number));
    splitLine(line != c.objects.end() ? line->second : "", &level, &members, &rest);
    ControllerState::ContainerSettings target = current;
    if (!readMorphTarget(v, q, bytes, target, members))
        return;
    // A volume over containers is refused as a request the controller
    // could read.
    if (conflict == ContainerConflict::IsAVolume) {
        r.status = kMorphConflict;
        return;
    }
    // The new layout must fit where the container is, its added members on
    // free blocks of their drives, before anything changes.
    MorphLayout layout;
    if (!morphLayout(c, v, number, target, &layout)) {
        r.status = kMorphNoRoom;
        return;
    }
    // Its numbers too, taken now.
    if (!keepMorphNumbers(c, v, number, layout.legCount)) {
        r.status = kMorphNoRoom;
        return;
    }
    ControllerState::ContainerSettings& s = c.containerSettings[number];
    s = target;
    const uint32_t id = newTaskId(c);
    Task& t = c.tasks[id];
    t.job = kJobMorph;
    t.object = number;
    t.status = kRunning;
    t.total = std::max<uint64_t>(l->blocks, 1);
    t.atMs = c.clockMs;
    s.morphTask = id;
    s.morphSource = morphSourceHandle(number);
    s.morphDestination = l->handle;
    r.status = kMorphStarted;
}

// CT 173: on starts the adapter's verify task unless one runs; off ends it.
void verify(ControllerState& c, const CtRequest& q, CtReply& r)
{
    c.verifyOn = q.param[0] != 0;
    auto it = c.tasks.find(c.verifyTask);
    const bool running = c.verifyTask != 0 && it != c.tasks.end() && active(it->second);
    if (c.verifyOn && !running) {
        const uint32_t id = newTaskId(c);
        Task& t = c.tasks[id];
        t.job = kJobAdapterVerify;
        t.object = kNone;
        t.status = kRunning;
        t.total = 1000;
        t.atMs = c.clockMs;
        c.verifyTask = id;
    } else if (!c.verifyOn && running) {
        Task& ended = c.tasks[c.verifyTask];
        ended.status = kDoneOk;
        ended.done = ended.total;
        c.verifyTask = 0;
    }
    r.status = kNewSuccess;
}

}  // namespace

ContainerConflict conflictOf(const ControllerState& c, const ConfigView& v, uint32_t number, ContainerChange change)
{
    const LogDevView* l = logDevWithNumber(v, number);
    if (l == nullptr)
        return ContainerConflict::None;
    const auto s = c.containerSettings.find(number);
    if (s != c.containerSettings.end() && runningMorph(c, number, s->second) != nullptr)
        return ContainerConflict::Morphing;
    // A delete ends the container's other tasks with it.
    if (change == ContainerChange::Destroy)
        return ContainerConflict::None;
    if (taskRunsOn(c, v, *l))
        return ContainerConflict::RunsATask;
    if (change != ContainerChange::Morph)
        return ContainerConflict::None;
    // A morph lays out drives: a container over containers has none of its
    // own, and one under another is laid out by that one.
    if (l->parent != kNone)
        return ContainerConflict::InAVolume;
    auto line = c.objects.find("ld" + std::to_string(number));
    std::string level, members, rest;
    splitLine(line != c.objects.end() ? line->second : "", &level, &members, &rest);
    if (members.compare(0, 2, "ld") == 0)
        return ContainerConflict::IsAVolume;
    return ContainerConflict::None;
}

void addContainerActivity(const ControllerState& c, const LogDevView& l, uint8_t* record)
{
    auto it = c.objects.find("ld" + std::to_string(l.number));
    if (l.parent == kNone && it != c.objects.end() && it->second.find(" rs=1") != std::string::npos &&
        (l.raidType == 11 || l.raidType == 12)) {
        putLe32(record + kRecRaidType, l.raidType + 2);
        putLe32(record + kRecFlags1, getLe32(record + kRecFlags1) | kFlags1ReedSolomon);
    }
    auto s = c.containerSettings.find(l.number);
    if (l.parent != kNone || s == c.containerSettings.end())
        return;
    putLe32(record + kRecForceOnlineFlags, s->second.forceOnlineFlags);
    putLe32(record + kRecTaskPriority, s->second.taskPriority);
    if (runningMorph(c, l.number, s->second) != nullptr) {
        putLe32(record + kRecTaskType, kTaskTypeMorph);
        putLe32(record + kRecTaskState, 1);
        putLe32(record + kRecMorphSource, morphSourceHandle(l.number));
        putLe32(record + kRecMorphDestination, l.handle);
    }
}

std::vector<LogDevView> morphSources(const ControllerState& c, const ConfigView& v)
{
    std::vector<LogDevView> sources;
    // A morph keeps the number its start, or the load of its state, gave its
    // source: one that found none there ended in failure.
    for (uint32_t number : c.containerSettings.numbersWithWork()) {
        const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
        const LogDevView* l = runningMorph(c, number, s) != nullptr ? topLevel(v, number) : nullptr;
        if (l == nullptr)
            continue;
        const std::vector<uint32_t> given = keptNumbersOf(c, number).morphSource;
        if (given.empty())
            continue;
        LogDevView source = *l;
        source.number = given[0];
        source.handle = morphSourceHandle(number);
        sources.push_back(source);
    }
    return sources;
}

const LogDevView* logDevOrMorphSource(const ConfigView& v, const std::vector<LogDevView>& sources, uint32_t handle)
{
    if (const LogDevView* l = logDevWithHandle(v, handle))
        return l;
    for (const LogDevView& l : sources)
        if (l.handle == handle)
            return &l;
    return nullptr;
}

bool finishMorphs(ControllerState& c)
{
    bool changed = false;
    // Most entries hold no morph: only those that do are changed.
    for (uint32_t number : c.containerSettings.numbersWithWork()) {
        const auto found = c.containerSettings.find(number);
        if (found == c.containerSettings.end() || found->second.morphTask == 0)
            continue;
        const ControllerState::ContainerSettings& s = found->second;
        // A controller cannot restripe data it cannot read: the morph of a
        // container that lost more members than its level tolerates ends in
        // failure, and the container stays as the failure left it.
        const bool running = runningMorph(c, number, s) != nullptr;
        auto t = c.tasks.find(s.morphTask);
        const bool ranToItsEnd = !running && t != c.tasks.end() && t->second.job == kJobMorph &&
                                 t->second.status != kDoneWithErrors && t->second.done >= t->second.total;
        if ((running || ranToItsEnd) && lostItsData(c, number)) {
            failMorph(c, s.morphTask);
        } else if (running) {
            continue;
        } else if (ranToItsEnd) {
            // A morph that ran to its end leaves its layout on the container
            // as it stands now; one whose blocks another container took
            // meanwhile cannot, and ends in failure, as does one whose legs
            // would find no number. One a command ended early leaves the
            // container as it was.
            const ConfigView v = configurationOf(c);
            MorphLayout layout;
            if (morphLayout(c, v, number, s, &layout) &&
                legNumbersAtTheEnd(c, v, number, layout.legCount).size() >= layout.legCount)
                applyMorphLayout(c, v, number, layout);
            else
                failMorph(c, s.morphTask);
        }
        setObjectPair(c, "ld" + std::to_string(number), kMorphSourceNumber, "");
        setObjectPair(c, "ld" + std::to_string(number), kMorphLegNumbers, "");
        ControllerState::ContainerSettings& ended = c.containerSettings[number];
        ended.morphTask = 0;
        ended.morphSource = kNone;
        ended.morphDestination = kNone;
        ended.morphLevel.clear();
        ended.morphMembers.clear();
        ended.morphStripe = 0;
        ended.morphExtent = 0;
        changed = true;
    }
    return changed;
}

bool freeIdleMorphNumbers(ControllerState& c)
{
    std::vector<std::string> idle;
    for (const auto& [key, line] : c.objects) {
        if (key.compare(0, 2, "ld") != 0 || line.find("morph_") == std::string::npos)
            continue;
        std::vector<std::string> words;
        std::map<std::string, std::string> pairs;
        splitShorthand(line, &words, &pairs);
        if (pairs.count(kMorphSourceNumber) == 0 && pairs.count(kMorphLegNumbers) == 0)
            continue;
        // A morph whose task ended keeps them until the settling ends it:
        // its end gives its legs those numbers.
        const uint32_t number = static_cast<uint32_t>(std::strtoul(key.c_str() + 2, nullptr, 10));
        const auto s = c.containerSettings.find(number);
        const auto t = s != c.containerSettings.end() ? c.tasks.find(s->second.morphTask) : c.tasks.end();
        if (t == c.tasks.end() || s->second.morphTask == 0 || t->second.job != kJobMorph ||
            t->second.object != number)
            idle.push_back(key);
    }
    for (const std::string& key : idle) {
        setObjectPair(c, key, kMorphSourceNumber, "");
        setObjectPair(c, key, kMorphLegNumbers, "");
    }
    return !idle.empty();
}

bool numberLoadedMorphs(ControllerState& c)
{
    bool gave = false;
    for (uint32_t number : c.containerSettings.numbersWithWork()) {
        const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
        if (runningMorph(c, number, s) == nullptr)
            continue;
        if (!keptNumbersOf(c, number).morphSource.empty())
            continue;
        // As its start would have taken them.
        const ConfigView v = configurationOf(c);
        MorphLayout layout;
        const size_t legsThen = morphLayout(c, v, number, s, &layout) ? layout.legCount : 0;
        // Its end could not number what it lays out: it ends now, in
        // failure, and the next request settles it.
        if (!keepMorphNumbers(c, v, number, legsThen))
            failMorph(c, s.morphTask);
        gave = true;
    }
    return gave;
}

void morphMemberReplaced(ControllerState& c, uint32_t number, uint32_t from, uint32_t to)
{
    const auto s = c.containerSettings.find(number);
    if (s == c.containerSettings.end() || runningMorph(c, number, s->second) == nullptr ||
        s->second.morphMembers.empty())
        return;
    // The layout keeps the drive that took the member's place, where it
    // stood; a drive the morph names already is not named twice.
    std::vector<std::string> members;
    const std::string& list = s->second.morphMembers;
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        members.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    const auto names = [](uint32_t handle) {
        return [handle](const std::string& text) { return handleAt(text) == handle; };
    };
    auto was = std::find_if(members.begin(), members.end(), names(from));
    if (was == members.end() || std::any_of(members.begin(), members.end(), names(to)))
        return;
    *was = addressText(to);
    std::string replaced;
    for (const std::string& m : members)
        replaced += (replaced.empty() ? "" : ",") + m;
    c.containerSettings.change(number)->morphMembers = replaced;
}

void registerContainerActivityHandlers(Dispatcher& dispatcher)
{
    dispatcher.add(HandlerKind::Class2, 224, [](FibCall& call) { forceOnline(call); });
    addCtHandler(dispatcher, 109, [](ControllerState& c, const CtRequest& q, CtReply& r) { morph(c, q, r, kMorphBytes); });
    addCtHandler(dispatcher, 252,
                 [](ControllerState& c, const CtRequest& q, CtReply& r) { morph(c, q, r, kMorph64Bytes); });
    addCtHandler(dispatcher, 173, verify);
}

}  // namespace vyn::hostsim
