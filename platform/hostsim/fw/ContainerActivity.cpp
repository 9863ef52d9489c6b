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
#include "platform/hostsim/fw/ContainerTransport.h"

#include <algorithm>
#include <map>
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

// Morph answers: started, and a container the controller does not have.
constexpr uint32_t kMorphStarted = 253;
constexpr uint32_t kMorphRefused = 194;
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

// The container's morph task while it has not ended, or null.
const Task* runningMorph(const ControllerState& c, const ControllerState::ContainerSettings& s)
{
    auto it = c.tasks.find(s.morphTask);
    return s.morphTask != 0 && it != c.tasks.end() && active(it->second) ? &it->second : nullptr;
}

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
// false when it names more members than it holds, a slice no drive has, or
// member extents no drive could hold.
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
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slice = q.input[slicesAt + i];
        const DriveView* drive = nullptr;
        for (const DriveView& d : v.drives)
            if (d.sliceType != 0 && d.slice == slice && !d.missing)
                drive = &d;
        if (drive == nullptr)
            return false;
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
    s.morphExtent = extent;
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

// Lays container `number` out as its morph asked: level, members, stripe,
// and a size that is the level's data over the members' extent the request
// names, or the data it holds now when it names none (a new stripe lays the
// members in other whole stripes, which must not change what it holds). The
// container keeps its number, name and settings.
void applyMorphTarget(ControllerState& c, uint32_t number, const ControllerState::ContainerSettings& s)
{
    const std::string key = "ld" + std::to_string(number);
    auto it = c.objects.find(key);
    const ConfigView v = configurationOf(c);
    const LogDevView* now = topLevel(v, number);
    if (it == c.objects.end() || now == nullptr)
        return;
    std::string level, members, rest;
    splitLine(it->second, &level, &members, &rest);
    if (!s.morphLevel.empty())
        level = s.morphLevel;
    if (!s.morphMembers.empty())
        members = s.morphMembers;
    c.objects.set(key, level + " " + members + rest);
    if (s.morphStripe != 0)
        setObjectPair(c, key, "stripe", std::to_string(s.morphStripe) + "s");
    const uint64_t n = static_cast<uint64_t>(std::count(members.begin(), members.end(), ',')) + 1;
    const uint64_t data = s.morphExtent != 0 ? dataOf(level, n, s.morphExtent) : now->blocks;
    setObjectPair(c, key, "size", std::to_string(data) + "s");
    // Where the members were placed held the former layout; two-level
    // containers take their legs from the members.
    if (!s.morphMembers.empty()) {
        setObjectPair(c, key, "starts", "");
        const bool pairs = level == "raid10" || level == "mirrorvolume";
        setObjectPair(c, key, "legs", pairs ? std::to_string(n / 2) : "");
    }
    // The containers beside it keep their blocks, as the container itself
    // kept its data.
    keepPlaces(c, v, number);
    ++c.configAge;
}

uint32_t newTaskId(const ControllerState& c) { return c.tasks.empty() ? 1 : c.tasks.rbegin()->first + 1; }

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
    const LogDevView* l = topLevel(v, number);
    if (l == nullptr)
        return;
    ControllerState::ContainerSettings& s = c.containerSettings[number];
    if (runningMorph(c, s) != nullptr) {
        // One morph at a time: the controller reports it busy.
        r.status = 256;
        return;
    }
    std::string level, members, rest;
    auto line = c.objects.find("ld" + std::to_string(number));
    splitLine(line != c.objects.end() ? line->second : "", &level, &members, &rest);
    ControllerState::ContainerSettings target = s;
    if (!readMorphTarget(v, q, bytes, target, members))
        return;
    s = target;
    const uint32_t id = newTaskId(c);
    Task& t = c.tasks[id];
    t.job = kJobMorph;
    t.object = number;
    t.status = kRunning;
    t.total = std::max<uint64_t>(l->blocks, 1);
    t.atMs = c.clockMs;
    s.morphTask = id;
    s.morphSource = kMorphSourceHandles + number;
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
        it->second.status = kDoneOk;
        it->second.done = it->second.total;
        c.verifyTask = 0;
    }
    r.status = kNewSuccess;
}

}  // namespace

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
    if (runningMorph(c, s->second) != nullptr) {
        putLe32(record + kRecTaskType, kTaskTypeMorph);
        putLe32(record + kRecTaskState, 1);
        putLe32(record + kRecMorphSource, s->second.morphSource);
        putLe32(record + kRecMorphDestination, s->second.morphDestination);
    }
}

std::vector<LogDevView> morphSources(const ControllerState& c, const ConfigView& v)
{
    std::vector<LogDevView> sources;
    uint32_t next = c.accessibleContainers + 1;
    const auto taken = [&v](uint32_t number) {
        return std::any_of(v.logDevs.begin(), v.logDevs.end(), [number](const LogDevView& l) { return l.number == number; });
    };
    for (const auto& [number, s] : c.containerSettings) {
        const LogDevView* l = runningMorph(c, s) != nullptr ? topLevel(v, number) : nullptr;
        if (l == nullptr)
            continue;
        while (next < c.maxContainers && taken(next))
            ++next;
        if (next >= c.maxContainers)
            break;
        LogDevView source = *l;
        source.number = next++;
        source.handle = s.morphSource;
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
    for (auto& [number, s] : c.containerSettings) {
        if (s.morphTask == 0 || runningMorph(c, s) != nullptr)
            continue;
        // A morph that ran to its end leaves its layout; one a command ended
        // early leaves the container as it was.
        auto t = c.tasks.find(s.morphTask);
        if (t != c.tasks.end() && t->second.done >= t->second.total)
            applyMorphTarget(c, number, s);
        s.morphTask = 0;
        s.morphSource = kNone;
        s.morphDestination = kNone;
        s.morphLevel.clear();
        s.morphMembers.clear();
        s.morphStripe = 0;
        s.morphExtent = 0;
        changed = true;
    }
    return changed;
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
