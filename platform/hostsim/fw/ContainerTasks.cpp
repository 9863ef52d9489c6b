// Tasks the controller runs on its containers: the consistency check with or
// without repair (CT 141, 142, 61, 67) and the zeroing of a whole container
// (CT 59), each a task of the container's kind that ends on the simulated
// clock or by a command; and the rebuild that keeps a redundant container
// whole: onto a hot spare that takes a failed member's place, or onto a
// member that came back.
#include "platform/hostsim/fw/ContainerTasks.h"

#include "platform/hostsim/Devices.h"
#include "platform/hostsim/fw/ContainerActivity.h"
#include "platform/hostsim/fw/ContainerTransport.h"
#include "platform/hostsim/fw/Spares.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vyn::hostsim {

namespace {

using Task = ControllerState::Task;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Job codes, as the firmware's job descriptions name them.
constexpr uint32_t kJobZero = 101;
constexpr uint32_t kJobMirrorBuild = 103;
constexpr uint32_t kJobMirrorScrub = 105;
constexpr uint32_t kJobRaid5Rebuild = 106;
constexpr uint32_t kJobRaid5Scrub = 107;
constexpr uint32_t kJobMirrorRebuild = 110;
constexpr uint32_t kJobRaid6Rebuild = 115;
constexpr uint32_t kJobRaid6Scrub = 116;
// A check that repairs nothing says so in its second task-specific value.
constexpr uint32_t kCheckOnly = 0x2;
// A task that ended in failure.
constexpr uint32_t kDoneWithErrors = 2;
constexpr uint64_t kFinalReportMs = 1000;

// Container statuses.
constexpr uint32_t kScrubStarted = 163;
constexpr uint32_t kWrongState = 176;
constexpr uint32_t kNotFound = 194;
constexpr uint32_t kWholeZeroStarted = 159;
constexpr uint32_t kWholeZeroNoContainer = 161;
constexpr uint32_t kAreaCleared = 153;
constexpr uint32_t kAreaNoContainer = 154;
constexpr uint32_t kZeroRefused = 0;
constexpr uint32_t kWholeContainer = 0xFFFFFFFFu;

constexpr uint32_t kDiskFailure = 5;
constexpr uint32_t kSliceForContainers = 6;
constexpr uint64_t kLeadBlocks = 128;

bool answers(const ConfigView& v, uint32_t handle)
{
    const DriveView* d = driveWithHandle(v, handle);
    return d != nullptr && d->answers();
}

// The level that keeps the data of a container: its own, or its legs'.
uint32_t redundantType(const ConfigView& v, const LogDevView& l)
{
    for (const LogDevView::Member& m : l.members)
        if (m.phy == kNone)
            if (const LogDevView* leg = logDevWithHandle(v, m.log))
                return leg->raidType;
    return l.raidType;
}

uint32_t scrubJob(uint32_t raidType)
{
    switch (raidType) {
    case 3: case 5: return kJobMirrorScrub;
    case 7: case 9: return kJobRaid5Scrub;
    case 11: case 13: return kJobRaid6Scrub;
    default: return 0;
    }
}

uint32_t rebuildJob(uint32_t raidType)
{
    switch (raidType) {
    case 3: case 5: return kJobMirrorRebuild;
    case 7: case 9: return kJobRaid5Rebuild;
    case 11: case 13: return kJobRaid6Rebuild;
    default: return 0;
    }
}

// How many of its members a logical device can lose and keep its data.
size_t tolerated(const LogDevView& l)
{
    switch (l.raidType) {
    case 3: return l.members.empty() ? 0 : l.members.size() - 1;
    case 5: case 7: case 9: return 1;
    case 11: case 13: return 2;
    default: return 0;
    }
}

// The container and its legs.
std::vector<const LogDevView*> withLegs(const ConfigView& v, const LogDevView& l)
{
    std::vector<const LogDevView*> out{&l};
    if (v.index != nullptr) {
        auto legs = v.index->childrenByParent.find(l.handle);
        if (legs != v.index->childrenByParent.end())
            for (size_t place : legs->second)
                out.push_back(&v.logDevs[place]);
        return out;
    }
    for (const LogDevView& leg : v.logDevs)
        if (leg.parent == l.handle)
            out.push_back(&leg);
    return out;
}

// A task that has not ended runs on the container or one of its legs.
bool busy(const ControllerState& c, const ConfigView& v, const LogDevView& l)
{
    const std::vector<const LogDevView*> parts = withLegs(v, l);
    for (const auto& [id, t] : c.tasks) {
        const uint32_t object = t.object;
        if (t.job >= 100 && t.job != kJobAdapterVerify && !taskFinished(t) &&
            std::any_of(parts.begin(), parts.end(), [object](const LogDevView* p) { return p->number == object; }))
            return true;
    }
    return false;
}

// Every member answers and none waits for its data.
bool whole(const ControllerState& c, const ConfigView& v, const LogDevView& l)
{
    for (const LogDevView* part : withLegs(v, l)) {
        auto s = c.containerSettings.find(part->number);
        if (s != c.containerSettings.end() && s->second.rebuildDrive != kNone)
            return false;
        for (const LogDevView::Member& m : part->members)
            if (m.phy != kNone && !answers(v, m.phy))
                return false;
    }
    return true;
}

size_t membersLost(const ControllerState& c, const ConfigView& v, const LogDevView& l, uint32_t except);

// Whole, and no member of it or of its legs marked dead: a task that reads or
// writes every member can run on it.
bool intact(const ControllerState& c, const ConfigView& v, const LogDevView& l)
{
    if (!whole(c, v, l))
        return false;
    const std::vector<const LogDevView*> parts = withLegs(v, l);
    return std::none_of(parts.begin(), parts.end(),
                        [&](const LogDevView* part) { return membersLost(c, v, *part, kNone) != 0; });
}

uint32_t startTask(ControllerState& c, uint32_t job, uint32_t object, uint64_t total)
{
    const uint32_t id = newTaskId(c);
    // A new task runs: its report status is the one a task starts with.
    Task& t = c.tasks[id];
    t.job = job;
    t.object = object;
    t.total = std::max<uint64_t>(total, 1);
    t.atMs = c.clockMs;
    return id;
}

bool activeTask(const ControllerState& c, uint32_t id)
{
    auto it = c.tasks.find(id);
    return id != 0 && it != c.tasks.end() && !taskFinished(it->second);
}

// CT 141, 142 (check) and 61, 67 (check and repair): the container's
// consistency check. Only a redundant container with every member in place
// and readable, and nothing else running, is checked.
void check(ControllerState& c, const CtRequest& q, CtReply& r, bool repair)
{
    const ConfigView v = configurationOf(c);
    const LogDevView* l = logDevWithNumber(v, q.param[0]);
    if (l == nullptr) {
        r.status = kNotFound;
        return;
    }
    const uint32_t job = scrubJob(redundantType(v, *l));
    if (job == 0 || conflictOf(c, v, l->number, ContainerChange::StartTask) != ContainerConflict::None ||
        !intact(c, v, *l)) {
        r.status = kWrongState;
        return;
    }
    const uint32_t id = startTask(c, job, l->number, l->blocks);
    if (!repair)
        c.tasks[id].specific[1] = kCheckOnly;
    r.status = kScrubStarted;
}

std::string hostStateOf(const ControllerState& c, uint32_t number)
{
    for (const ContainerHostView& h : containersOf(c))
        if (h.number == number)
            return h.host;
    return "";
}

// CT 59: parameter 1 = 0xFFFFFFFF zeroes the whole container as a task; any
// other value clears its file-system area at once. The container's data go
// from the start (its image with them); the host, which the library takes
// the disk from, sees it again when the zeroing ends. A container with a
// task running, or one that lost a member, is not zeroed.
void zero(ControllerState& c, const CtRequest& q, CtReply& r)
{
    const bool whole = q.param[1] == kWholeContainer;
    const ConfigView v = configurationOf(c);
    const LogDevView* l = logDevWithNumber(v, q.param[0]);
    if (l == nullptr) {
        r.status = whole ? kWholeZeroNoContainer : kAreaNoContainer;
        return;
    }
    if (!whole) {
        r.status = kAreaCleared;
        return;
    }
    if (conflictOf(c, v, l->number, ContainerChange::StartTask) != ContainerConflict::None || !intact(c, v, *l)) {
        r.status = kZeroRefused;
        return;
    }
    const uint32_t number = l->number;
    const uint64_t blocks = l->blocks;
    c.containerSettings[number].clearHost = hostStateOf(c, number);
    setObjectPair(c, "ld" + std::to_string(number), "image", "");
    startTask(c, kJobZero, number, blocks);
    r.status = kWholeZeroStarted;
}

// The first and second words of an object line and where the second one
// stands: the level and the member list of a container line.
bool memberWord(const std::string& line, size_t* from, size_t* to)
{
    const auto space = [](char ch) { return ch == ' ' || ch == '\t'; };
    size_t i = 0;
    while (i < line.size() && space(line[i]))
        ++i;
    while (i < line.size() && !space(line[i]))
        ++i;
    while (i < line.size() && space(line[i]))
        ++i;
    size_t end = i;
    while (end < line.size() && !space(line[end]))
        ++end;
    *from = i;
    *to = end;
    return end > i && line.find('=', i) >= end;
}

std::string addressOf(const DriveView& d)
{
    char text[40];
    if (d.lun != 0)
        std::snprintf(text, sizeof text, "%u:%u:%u", d.bus, d.target, d.lun);
    else
        std::snprintf(text, sizeof text, "%u:%u", d.bus, d.target);
    return text;
}

bool sameAddress(const std::string& text, const DriveView& d)
{
    unsigned b = 0, t = 0, l = 0;
    const int n = std::sscanf(text.c_str(), "%u:%u:%u", &b, &t, &l);
    return n >= 2 && b == d.bus && t == d.target && (n == 3 ? l : 0) == d.lun;
}

// Puts drive `to` where drive `from` stands in the member list of the
// container line `key`; false when it does not stand there. A start the
// creation pinned for that member gives way to where the new drive's space
// begins, unless `keepStart` (the slot keeps its blocks).
bool replaceMember(ControllerState& c, const std::string& key, const DriveView& from, const DriveView& to,
                   bool keepStart = false)
{
    auto it = c.objects.find(key);
    if (it == c.objects.end())
        return false;
    std::string line = it->second;
    size_t begin = 0, end = 0;
    if (!memberWord(line, &begin, &end))
        return false;
    std::vector<std::string> members;
    for (size_t at = begin; at <= end;) {
        size_t comma = line.find(',', at);
        if (comma == std::string::npos || comma > end)
            comma = end;
        members.push_back(line.substr(at, comma - at));
        at = comma + 1;
    }
    auto found = std::find_if(members.begin(), members.end(),
                              [&from](const std::string& m) { return sameAddress(m, from); });
    if (found == members.end())
        return false;
    const size_t index = static_cast<size_t>(found - members.begin());
    *found = addressOf(to);
    std::string list;
    for (const std::string& m : members)
        list += (list.empty() ? "" : ",") + m;
    line.replace(begin, end - begin, list);
    c.objects.set(key, line);

    std::vector<std::string> words;
    std::map<std::string, std::string> pairs;
    splitShorthand(line, &words, &pairs);
    if (!keepStart && pairs.count("starts") != 0) {
        std::vector<std::string> starts;
        std::string start;
        std::istringstream in(pairs["starts"]);
        while (std::getline(in, start, ','))
            starts.push_back(start);
        if (index < starts.size()) {
            starts[index] = std::to_string(kLeadBlocks);
            std::string text;
            for (const std::string& s : starts)
                text += (text.empty() ? "" : ",") + s;
            setObjectPair(c, key, "starts", text);
        }
    }
    return true;
}

// Whether the drive holds a segment of any logical device.
bool holdsSegments(const ConfigView& v, uint32_t handle)
{
    for (const LogDevView& l : v.logDevs)
        for (const LogDevView::Member& m : l.members)
            if (m.phy == handle)
                return true;
    return false;
}

// A member slot whose drive left it (zeroed, erased or initialised anew)
// with no spare to take its place names a stand-in: a drive line of its own
// that is missing and marked as a stand-in, at target 255 of the drive's bus
// (LUN 1 upwards), of the drive's kind and size, in no enclosure slot. A missing drive is listed
// nowhere, and the library shows a member at a device id with 255 in its
// low 16 bits as missing, so the container keeps the slot (its partition,
// extent and partition-table index) shown missing, degraded or failed as for
// any drive that went, and a spare takes the slot as it would a missing
// drive's; the drive itself holds nothing more.
constexpr uint32_t kStandInTarget = 255;
constexpr uint32_t kMaxLun = 255;

// Adds a stand-in for `drive` and answers its handle; kNone when no address
// or drive line is free for one.
uint32_t addStandIn(ControllerState& c, const DriveView& drive)
{
    const auto devices = devicesOf(c);
    const auto drives = drivesByIndex(c);
    auto own = drives->find(drive.index);
    if (own == drives->end() || own->second.words.size() < 3)
        return kNone;
    // The lowest drive line free: stand-ins come and go with the members
    // that leave, and a line numbered past what a key carries would be one
    // the state file's reader refuses.
    unsigned index = 0;
    while (index <= kMaxKeyNumber &&
           (drives->count(index) != 0 || c.objects.count("drive" + std::to_string(index)) != 0))
        ++index;
    if (index > kMaxKeyNumber)
        return kNone;
    for (uint32_t lun = 1; lun <= kMaxLun; ++lun) {
        if (std::any_of(devices.begin(), devices.end(), [&](const DeviceView& d) {
                return d.bus == drive.bus && d.target == kStandInTarget && d.lun == lun;
            }))
            continue;
        // The same kind and size: the slots it stands in for keep their
        // starts and extents.
        c.objects.set("drive" + std::to_string(index), std::to_string(drive.bus) + ":" +
                                                           std::to_string(kStandInTarget) + ":" + std::to_string(lun) +
                                                           " " + own->second.words[1] + " " + own->second.words[2] +
                                                           " state=missing slot=none standin=1");
        return drive.bus << 24 | lun << 16 | kStandInTarget;
    }
    return kNone;
}

// Whether a running morph lays its layout over the drive.
bool morphNames(const ControllerState& c, const DriveView& d)
{
    for (uint32_t number : c.containerSettings.numbersWithWork()) {
        std::istringstream list(c.containerSettings.find(number)->second.morphMembers);
        for (std::string m; std::getline(list, m, ',');)
            if (sameAddress(m, d))
                return true;
    }
    return false;
}

// Stand-ins that hold no slot any more (a spare took it, or its container
// went) go.
void dropUnusedStandIns(ControllerState& c)
{
    const ConfigView v = configurationOf(c);
    std::vector<std::string> unused;
    for (const DriveView& d : v.drives)
        if (d.standIn && !holdsSegments(v, d.handle()) && !morphNames(c, d))
            unused.push_back("drive" + std::to_string(d.index));
    for (const std::string& key : unused)
        c.objects.erase(key);
}

// The drives that could stand by as hot spares: initialised drives that
// answer, hold no partition and name an owner in their `spare` pair, in
// drive order, each with the owners parsed. A function of the object lines
// and of what the configuration view is kept under, kept as that view is
// (state/Derived.h): a controller that lost a member and has no spare that
// fits asks before and after every request, and so pays for a look at its
// drives once per revision of its state, not once per degraded container
// per request.
struct SpareCandidate {
    uint32_t handle = 0;
    uint64_t usable = 0;
    std::vector<std::string> owners;
};

std::vector<SpareCandidate> deriveSpareCandidates(const ControllerState& c)
{
    const ConfigView v = configurationOf(c);
    const auto devices = drivesByIndex(c);
    std::vector<uint32_t> holding;
    for (const LogDevView& l : v.logDevs)
        for (const LogDevView::Member& m : l.members)
            if (m.phy != kNone)
                holding.push_back(m.phy);
    std::sort(holding.begin(), holding.end());
    std::vector<SpareCandidate> out;
    for (const DriveView& d : v.drives) {
        if (!d.answers() || d.sliceType != kSliceForContainers ||
            std::binary_search(holding.begin(), holding.end(), d.handle()))
            continue;
        auto device = devices->find(d.index);
        if (device == devices->end())
            continue;
        std::vector<std::string> owners = spareOwners(device->second.pair("spare"));
        if (!owners.empty())
            out.push_back(SpareCandidate{d.handle(), d.usable, std::move(owners)});
    }
    return out;
}

std::shared_ptr<const std::vector<SpareCandidate>> spareCandidates(const ControllerState& c)
{
    static ViewStore<std::vector<SpareCandidate>> store;
    return store.get(c, configurationKey(c), deriveSpareCandidates);
}

// A hot spare that can take a member of `blocks` blocks: one dedicated to one
// of `owners` first, a global one next, each in drive order, none that runs
// a task of its own. `v` is the controller's view as it stands.
const DriveView* spareFor(const ControllerState& c, const ConfigView& v, const std::vector<std::string>& owners,
                          uint64_t blocks)
{
    const auto candidates = spareCandidates(c);
    if (candidates->empty())
        return nullptr;
    for (const std::vector<std::string>& wanted : {owners, std::vector<std::string>{"global"}}) {
        for (const SpareCandidate& d : *candidates) {
            // A drive running a task of its own (a clear, a verify) is not
            // taken: the task would write over the rebuilt data. Tasks end
            // on the clock, not with the object lines, so this is asked
            // anew each time.
            if (d.usable < blocks ||
                std::none_of(wanted.begin(), wanted.end(),
                             [&d](const std::string& o) {
                                 return std::find(d.owners.begin(), d.owners.end(), o) != d.owners.end();
                             }) ||
                driveHasTask(c, d.handle))
                continue;
            if (const DriveView* found = driveWithHandle(v, d.handle))
                return found;
        }
    }
    return nullptr;
}

// The top-level container a logical device belongs to.
const LogDevView& topOf(const ConfigView& v, const LogDevView& l)
{
    const LogDevView* top = &l;
    for (size_t depth = 0; top->parent != kNone && depth < 4; ++depth) {
        const LogDevView* up = logDevWithHandle(v, top->parent);
        if (up == nullptr)
            break;
        top = up;
    }
    return *top;
}

// How many members of a logical device hold no data it can read: those
// whose drive does not answer and those marked dead, but for the member on
// drive `except`.
size_t membersLost(const ControllerState& c, const ConfigView& v, const LogDevView& l, uint32_t except)
{
    auto s = c.containerSettings.find(l.number);
    size_t n = 0;
    for (size_t i = 0; i < l.members.size(); ++i) {
        const LogDevView::Member& m = l.members[i];
        if (m.phy == kNone || m.phy == except)
            continue;
        const bool dead = s != c.containerSettings.end() &&
                          std::find(s->second.deadMembers.begin(), s->second.deadMembers.end(), i) !=
                              s->second.deadMembers.end();
        if (dead || !answers(v, m.phy))
            ++n;
    }
    return n;
}

// Marks the member on the drive dead: its data were never made whole.
void markDead(ControllerState::ContainerSettings& s, const LogDevView& l, uint32_t drive)
{
    for (size_t i = 0; i < l.members.size(); ++i)
        if (l.members[i].phy == drive &&
            std::find(s.deadMembers.begin(), s.deadMembers.end(), i) == s.deadMembers.end())
            s.deadMembers.push_back(static_cast<uint32_t>(i));
}

// A redundant logical device that lost a member takes a hot spare in its
// place (with automatic failover on) and rebuilds onto it. Its size stays as
// it was, whatever the spare holds beyond the member's extent. The member
// lost is the first whose drive does not answer, or the one on drive
// `leaving` (a drive that answers but whose data went).
bool rebuildOntoSpare(ControllerState& c, const ConfigView& v, const LogDevView& l, uint32_t leaving = kNone)
{
    if (!c.autoFailover)
        return false;
    const LogDevView::Member* lost = nullptr;
    for (const LogDevView::Member& m : l.members)
        if (m.phy != kNone && (leaving != kNone ? m.phy == leaving : !answers(v, m.phy))) {
            lost = &m;
            break;
        }
    if (lost == nullptr || membersLost(c, v, l, kNone) > tolerated(l))
        return false;
    const uint32_t lostIndex = static_cast<uint32_t>(lost - l.members.data());
    const LogDevView::Member& m = *lost;
    const DriveView* failed = driveWithHandle(v, m.phy);
    const LogDevView& top = topOf(v, l);
    const DriveView* spare =
        spareFor(c, v, {std::to_string(l.number), std::to_string(top.number)}, m.blocks);
    if (failed == nullptr || spare == nullptr)
        return false;
    const DriveView from = *failed;
    const DriveView to = *spare;
    const uint32_t number = l.number;
    const uint32_t job = rebuildJob(l.raidType);
    const uint64_t blocks = m.blocks;
    const uint64_t size = top.blocks;
    const bool oneLevel = top.handle == l.handle;
    // The line that lists the drive: the container's own or its top's.
    std::string key = "ld" + std::to_string(number);
    if (!replaceMember(c, key, from, to)) {
        key = "ld" + std::to_string(top.number);
        if (!replaceMember(c, key, from, to))
            return false;
    }
    morphMemberReplaced(c, top.number, from.handle(), to.handle());
    if (oneLevel) {
        const LogDevView* now = logDevWithNumber(configurationOf(c), number);
        if (now != nullptr && now->blocks != size)
            setObjectPair(c, key, "size", std::to_string(size) + "s");
    }
    setObjectPair(c, "drive" + std::to_string(to.index), "spare", "");
    ControllerState::ContainerSettings& s = c.containerSettings[number];
    // The spare's segment is not the dead one it replaces.
    s.deadMembers.erase(std::remove(s.deadMembers.begin(), s.deadMembers.end(), lostIndex), s.deadMembers.end());
    s.rebuildDrive = to.handle();
    s.rebuildTask = startTask(c, job, number, blocks);
    if (from.standIn) {
        // Every other slot keeps its blocks (the one the spare took is where
        // the spare has it), and the stand-in goes once it holds none. The
        // container is not laid out anew: whatever the rest of the request
        // does, it keeps its place.
        keepPlaces(c, v);
        dropUnusedStandIns(c);
    }
    ++c.configAge;
    return true;
}

// The redundant logical devices that miss a member (its drive does not
// answer), by their place in the configuration view. A function of the
// object lines, kept under the rule of ViewStore (state/Derived.h) with the
// container limit the view reads: an unchanged controller settles without a
// look at each of its containers.
std::vector<size_t> deriveShortOfMembers(const ControllerState& c)
{
    const ConfigView v = configurationOf(c);
    std::vector<size_t> out;
    for (size_t i = 0; i < v.logDevs.size(); ++i) {
        const LogDevView& l = v.logDevs[i];
        if (tolerated(l) != 0 && std::any_of(l.members.begin(), l.members.end(), [&v](const LogDevView::Member& m) {
                return m.phy != kNone && !answers(v, m.phy);
            }))
            out.push_back(i);
    }
    return out;
}

std::shared_ptr<const std::vector<size_t>> shortOfMembers(const ControllerState& c)
{
    static ViewStore<std::vector<size_t>> store;
    return store.get(c, c.maxContainers, deriveShortOfMembers);
}

// The containers a step of keeping them whole can act on, in the order of
// the configuration view: those that miss a member, and those whose member
// is being rebuilt or waits for its rebuild (the container settings hold
// these, not the object lines).
std::vector<size_t> needingCare(const ControllerState& c, const ConfigView& v)
{
    // A container that misses a member acts only when a hot spare takes the
    // slot: with failover off, or no drive that could stand by (a list kept
    // per revision of the lines), it is not looked at, and a degraded
    // controller without a spare pays no request anything per container.
    std::vector<size_t> places;
    if (c.autoFailover) {
        const std::shared_ptr<const std::vector<size_t>> shortOnes = shortOfMembers(c);
        if (!shortOnes->empty() && !spareCandidates(c)->empty())
            places = *shortOnes;
    }
    // A rebuild marks work: the entries that mark none (a renamed container's,
    // most of all) are not walked on every request.
    for (const uint32_t number : c.containerSettings.numbersWithWork())
        if (c.containerSettings.at(number).rebuildDrive != kNone)
            if (const LogDevView* l = logDevWithNumber(v, number))
                places.push_back(static_cast<size_t>(l - v.logDevs.items().data()));
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// One step of keeping the containers whole; true when it acted (the views
// are then computed anew before the next step).
bool keepRedundancyStep(ControllerState& c)
{
    const ConfigView v = configurationOf(c);
    for (size_t place : needingCare(c, v)) {
        const LogDevView& l = v.logDevs[place];
        if (tolerated(l) == 0)
            continue;
        const auto found = c.containerSettings.find(l.number);
        if (found != c.containerSettings.end() && found->second.rebuildDrive != kNone) {
            ControllerState::ContainerSettings& s = *c.containerSettings.change(l.number);
            const bool running = activeTask(c, s.rebuildTask);
            if (running && !answers(v, s.rebuildDrive)) {
                // The drive being rebuilt failed in its turn: the rebuild
                // ends in failure, and the member is lost as any other.
                endTaskInFailure(c, c.tasks[s.rebuildTask]);
                s.rebuildDrive = kNone;
                s.rebuildTask = 0;
                return true;
            }
            if (answers(v, s.rebuildDrive) && membersLost(c, v, l, s.rebuildDrive) + 1 > tolerated(l)) {
                // A rebuild reads the members that remain: with more of them
                // lost than the level tolerates, it cannot end well. It ends
                // in failure, and the member it was writing holds nothing the
                // container can read: the container stays failed.
                if (running)
                    endTaskInFailure(c, c.tasks[s.rebuildTask]);
                markDead(s, l, s.rebuildDrive);
                s.rebuildDrive = kNone;
                s.rebuildTask = 0;
                ++c.configAge;
                return true;
            }
            if (!running && s.rebuildTask == 0 && answers(v, s.rebuildDrive)) {
                const auto m = std::find_if(l.members.begin(), l.members.end(),
                                            [&s](const LogDevView::Member& each) { return each.phy == s.rebuildDrive; });
                if (m == l.members.end()) {
                    s.rebuildDrive = kNone;
                } else {
                    const uint64_t blocks = m->blocks;
                    s.rebuildTask = startTask(c, rebuildJob(l.raidType), l.number, blocks);
                }
                return true;
            }
            continue;
        }
        if (rebuildOntoSpare(c, v, l))
            return true;
    }
    return false;
}

// What an ended task leaves on its container; true when it changed anything.
bool afterTasks(ControllerState& c)
{
    bool changed = false;
    const ConfigView v = configurationOf(c);
    // Most entries hold neither: only those that do are changed.
    for (const uint32_t n : c.containerSettings.numbersWithWork()) {
        const ControllerState::ContainerSettings& held = c.containerSettings.find(n)->second;
        const bool zeroed =
            !held.clearHost.empty() &&
            std::none_of(c.tasks.begin(), c.tasks.end(), [n](const std::pair<const uint32_t, Task>& t) {
                return t.second.job == kJobZero && t.second.object == n && !taskFinished(t.second);
            });
        const bool rebuildEnded = held.rebuildTask != 0 && !activeTask(c, held.rebuildTask);
        if (!zeroed && !rebuildEnded)
            continue;
        ControllerState::ContainerSettings& s = *c.containerSettings.change(n);
        if (zeroed) {
            // The zeroed container is the host's again, as it was.
            if (hostStateOf(c, n) == "deleted") {
                setContainerHost(c, n, s.clearHost);
                if (s.clearHost == "exposed" || s.clearHost == "open")
                    c.reexposed.push_back(n);
            }
            s.clearHost.clear();
            changed = true;
        }
        if (rebuildEnded) {
            auto t = c.tasks.find(s.rebuildTask);
            const bool rebuilt = t != c.tasks.end() && t->second.done >= t->second.total;
            if (!rebuilt) {
                // A rebuild ended short of its end leaves the member's data
                // dead.
                if (const LogDevView* l = logDevWithNumber(v, n))
                    markDead(s, *l, s.rebuildDrive);
            }
            s.rebuildDrive = kNone;
            s.rebuildTask = 0;
            ++c.configAge;
            changed = true;
        }
    }
    return changed;
}

// Whether a container task reads or writes every member and so cannot go
// on once one is lost: the zeroing, the build of a new container's
// redundancy and the consistency checks (a rebuild is kept apart, and a
// morph ends as its own code says).
bool needsEveryMember(uint32_t job)
{
    switch (job) {
    case kJobZero: case kJobMirrorBuild: case kJobMirrorScrub: case kJobRaid5Scrub: case kJobRaid6Scrub:
        return true;
    default:
        return false;
    }
}

// The containers, by number, ascending, a member of which (or of a leg of
// which) does not answer. A function of the object lines and of what the
// configuration view is kept under, kept as that view is (state/Derived.h):
// the tasks running on whole containers cost a request no look at their
// members.
std::vector<uint32_t> deriveNotWhole(const ControllerState& c)
{
    const ConfigView v = configurationOf(c);
    std::vector<uint32_t> out;
    for (const LogDevView& l : v.logDevs) {
        // A task names a container, never a leg: a leg numbered like a
        // container (legs count down from the highest number) must not
        // answer for it. The container's own entry covers its legs.
        if (l.leg)
            continue;
        for (const LogDevView* part : withLegs(v, l))
            if (std::any_of(part->members.begin(), part->members.end(),
                            [&v](const LogDevView::Member& m) { return m.phy != kNone && !answers(v, m.phy); })) {
                out.push_back(l.number);
                break;
            }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::shared_ptr<const std::vector<uint32_t>> notWhole(const ControllerState& c)
{
    static ViewStore<std::vector<uint32_t>> store;
    return store.get(c, configurationKey(c), deriveNotWhole);
}

// Ends in failure the tasks that cannot go on: a drive's own task (clear,
// verify, erase) once the drive stops answering, and a container task that
// needs every member once its container is no longer whole. The container
// stays as the loss left it. True when a task ended.
bool endTasksThatCannotGoOn(ControllerState& c)
{
    // With no member marked dead or being rebuilt anywhere, whether a
    // container is intact is what the kept list of those not whole says, and
    // what can go on changes only with the tasks or the configuration: a
    // request that changed neither since the last look finds nothing.
    const std::vector<uint32_t> working = c.containerSettings.numbersWithWork();
    const bool settingsClear = std::all_of(working.begin(), working.end(), [&c](uint32_t number) {
        const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
        return s.rebuildDrive == kNone && s.deadMembers.empty();
    });
    TaskTable::Kept& kept = c.tasks.kept();
    const uint64_t lines = c.objects.revision();
    const uint64_t configuration = configurationKey(c);
    if (settingsClear && kept.checkedRevision == c.tasks.revision() && kept.checkedLines == lines &&
        kept.checkedConfiguration == configuration)
        return false;
    const ConfigView v = configurationOf(c);
    std::shared_ptr<const std::vector<uint32_t>> broken;
    std::vector<uint32_t> cannotGoOn;
    for (const auto& [id, t] : c.tasks) {
        if (taskFinished(t))
            continue;
        if (t.job < 100) {
            if (!answers(v, t.object))
                cannotGoOn.push_back(id);
            continue;
        }
        if (!needsEveryMember(t.job))
            continue;
        bool cannot = false;
        if (settingsClear) {
            if (broken == nullptr)
                broken = notWhole(c);
            cannot = std::binary_search(broken->begin(), broken->end(), t.object);
        } else {
            const LogDevView* l = logDevWithNumber(v, t.object);
            cannot = l != nullptr && !intact(c, v, *l);
        }
        if (cannot)
            cannotGoOn.push_back(id);
    }
    for (uint32_t id : cannotGoOn)
        endTaskInFailure(c, c.tasks[id]);
    kept.checkedRevision = c.tasks.revision();
    kept.checkedLines = lines;
    kept.checkedConfiguration = configuration;
    return !cannotGoOn.empty();
}

}  // namespace

void endTaskInFailure(ControllerState& c, ControllerState::Task& t)
{
    // Its final report shows how far it came.
    advanceTask(t, c.clockMs);
    t.status = kDoneWithErrors;
    t.carry = 0;
    t.finalUntilMs = c.clockMs + kFinalReportMs;
}

bool endOrphanedTasks(ControllerState& c)
{
    // Most states hold neither: their load asks nothing of the numbers.
    const bool tasks = std::any_of(c.tasks.begin(), c.tasks.end(),
                                   [](const auto& entry) { return entry.second.onContainer() && !entry.second.ended(); });
    const std::vector<uint32_t> working = c.containerSettings.numbersWithWork();
    const bool marks = std::any_of(working.begin(), working.end(), [&c](uint32_t number) {
        const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
        return s.rebuildDrive != kNone || s.rebuildTask != 0;
    });
    if (!tasks && !marks)
        return false;
    const std::set<uint32_t> held = numbersHeld(c);
    std::vector<uint32_t> orphans;
    for (const auto& [id, t] : c.tasks)
        if (t.onContainer() && !t.ended() && held.count(t.object) == 0)
            orphans.push_back(id);
    for (uint32_t id : orphans)
        endTaskInFailure(c, *c.tasks.change(id));
    // A rebuild's mark left with it would be a member of the next container
    // made under the number, rebuilt from nothing.
    bool cleared = false;
    for (uint32_t number : working) {
        const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
        if (held.count(number) != 0 || (s.rebuildDrive == kNone && s.rebuildTask == 0))
            continue;
        ControllerState::ContainerSettings& unmarked = *c.containerSettings.change(number);
        unmarked.rebuildDrive = kNone;
        unmarked.rebuildTask = 0;
        cleared = true;
    }
    return cleared || !orphans.empty();
}

void leaveContainers(ControllerState& c, uint32_t handle)
{
    const ConfigView was = configurationOf(c);
    const DriveView* found = driveWithHandle(was, handle);
    if (found == nullptr)
        return;
    const DriveView drive = *found;
    // The logical devices (legs included) the drive serves, by number.
    std::vector<uint32_t> left;
    for (const LogDevView& l : was.logDevs)
        if (std::any_of(l.members.begin(), l.members.end(),
                        [handle](const LogDevView::Member& m) { return m.phy == handle; }))
            left.push_back(l.number);
    if (left.empty())
        return;
    const uint32_t standIn = addStandIn(c, drive);
    const ConfigView withStandIn = configurationOf(c);
    const DriveView* to = standIn != kNone ? driveWithHandle(withStandIn, standIn) : nullptr;
    for (uint32_t number : left) {
        const LogDevView* l = logDevWithNumber(was, number);
        if (l == nullptr)
            continue;
        // Settings are made only for what they hold: a container that only
        // lost a member has none, and costs every later request nothing more.
        ControllerState::ContainerSettings* found = c.containerSettings.change(number);
        if (found != nullptr && found->rebuildDrive == handle) {
            // The rebuild was writing the drive: what it wrote is gone.
            ControllerState::ContainerSettings& s = *found;
            if (activeTask(c, s.rebuildTask))
                endTaskInFailure(c, c.tasks[s.rebuildTask]);
            s.rebuildDrive = kNone;
            s.rebuildTask = 0;
        }
        if (to == nullptr) {
            // No room for a stand-in: the member stays on the drive, dead.
            markDead(c.containerSettings[number], *l, handle);
            continue;
        }
        // The slot is lost as a missing drive's is; a dead mark the member
        // had goes with the drive.
        if (found != nullptr) {
            std::vector<uint32_t>& dead = found->deadMembers;
            for (size_t i = 0; i < l->members.size(); ++i)
                if (l->members[i].phy == handle)
                    dead.erase(std::remove(dead.begin(), dead.end(), i), dead.end());
        }
        const LogDevView& top = topOf(was, *l);
        if (!replaceMember(c, "ld" + std::to_string(number), drive, *to, true))
            replaceMember(c, "ld" + std::to_string(top.number), drive, *to, true);
        morphMemberReplaced(c, top.number, handle, standIn);
    }
    keepPlaces(c, was);
    ++c.configAge;
    // A hot spare takes the slot where the container still works without
    // it, as for any member lost; a rebuild that read the drive ends in
    // failure with the next settling.
    const uint32_t leaving = to != nullptr ? standIn : handle;
    for (uint32_t number : left) {
        const ConfigView now = configurationOf(c);
        if (const LogDevView* l = logDevWithNumber(now, number))
            if (tolerated(*l) != 0)
                rebuildOntoSpare(c, now, *l, leaving);
    }
    dropUnusedStandIns(c);
}

void dropStandIns(ControllerState& c) { dropUnusedStandIns(c); }

bool settleTasks(ControllerState& c)
{
    bool changed = advanceTasks(c);
    changed = afterTasks(c) || changed;
    changed = endTasksThatCannotGoOn(c) || changed;
    // Each step acts on one container; a controller has few.
    for (size_t steps = 0; steps < 64 && keepRedundancyStep(c); ++steps)
        changed = true;
    return changed;
}

bool failDrive(ControllerState& c, uint32_t handle)
{
    const ConfigView v = configurationOf(c);
    const DriveView* d = driveWithHandle(v, handle);
    if (d == nullptr || !d->answers())
        return false;
    setObjectPair(c, "drive" + std::to_string(d->index), "state", "failed");
    c.raisedAif.push_back(notificationFib(kDiskFailure, {handle}));
    return true;
}

bool enableDrive(ControllerState& c, uint32_t handle)
{
    const ConfigView before = configurationOf(c);
    const DriveView* d = driveWithHandle(before, handle);
    // A stand-in is no drive that could come back.
    if (d == nullptr || d->standIn)
        return false;
    const bool wasFailed = d->failed;
    setObjectPair(c, "drive" + std::to_string(d->index), "state", "");
    if (!wasFailed)
        return true;
    // Its data are as old as its failure: a container that kept working
    // without it rebuilds them before it counts on the drive again.
    const ConfigView v = configurationOf(c);
    for (const LogDevView& l : v.logDevs) {
        if (tolerated(l) == 0 ||
            std::none_of(l.members.begin(), l.members.end(),
                         [handle](const LogDevView::Member& m) { return m.phy == handle; }))
            continue;
        ControllerState::ContainerSettings& s = c.containerSettings[l.number];
        if (s.rebuildDrive == kNone) {
            s.rebuildDrive = handle;
            s.rebuildTask = 0;
        }
    }
    return true;
}

uint32_t segmentFlags(const ControllerState& c, const LogDevView& l, const LogDevView::Member& m)
{
    auto s = c.containerSettings.find(l.number);
    if (s == c.containerSettings.end() || m.phy == kNone)
        return 0;
    if (s->second.rebuildDrive == m.phy)
        return 0x2;
    for (size_t i = 0; i < l.members.size(); ++i)
        if (&l.members[i] == &m || (l.members[i].phy == m.phy && l.members[i].start == m.start))
            return std::find(s->second.deadMembers.begin(), s->second.deadMembers.end(), i) !=
                           s->second.deadMembers.end()
                       ? 0x4
                       : 0;
    return 0;
}

bool taskWritesDrive(const ControllerState& c, uint32_t id, uint32_t driveHandle)
{
    const std::vector<uint32_t> working = c.containerSettings.numbersWithWork();
    return std::any_of(working.begin(), working.end(), [&](uint32_t number) {
        const ControllerState::ContainerSettings& s = c.containerSettings.find(number)->second;
        return s.rebuildTask == id && s.rebuildDrive == driveHandle;
    });
}

bool taskRunsOn(const ControllerState& c, const ConfigView& v, const LogDevView& l) { return busy(c, v, l); }

bool lostItsData(const ControllerState& c, uint32_t number)
{
    const ConfigView v = configurationOf(c);
    const LogDevView* top = logDevWithNumber(v, number);
    if (top == nullptr)
        return false;
    for (const LogDevView* part : withLegs(v, *top)) {
        // A member being rebuilt holds nothing readable yet.
        auto s = c.containerSettings.find(part->number);
        const uint32_t writing = s != c.containerSettings.end() ? s->second.rebuildDrive : kNone;
        const bool rebuilding = writing != kNone && std::any_of(part->members.begin(), part->members.end(),
                                                                [writing](const LogDevView::Member& m) { return m.phy == writing; });
        if (membersLost(c, v, *part, writing) + (rebuilding ? 1 : 0) > tolerated(*part))
            return true;
    }
    return false;
}

void registerContainerTaskHandlers(Dispatcher& dispatcher)
{
    addCtHandler(dispatcher, 141, [](ControllerState& c, const CtRequest& q, CtReply& r) { check(c, q, r, false); });
    addCtHandler(dispatcher, 142, [](ControllerState& c, const CtRequest& q, CtReply& r) { check(c, q, r, false); });
    addCtHandler(dispatcher, 61, [](ControllerState& c, const CtRequest& q, CtReply& r) { check(c, q, r, true); });
    addCtHandler(dispatcher, 67, [](ControllerState& c, const CtRequest& q, CtReply& r) { check(c, q, r, true); });
    addCtHandler(dispatcher, 59, zero);
}

}  // namespace vyn::hostsim
