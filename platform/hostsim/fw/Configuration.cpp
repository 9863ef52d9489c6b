// The configuration view: drives ("driveI = <bus:target[:lun]> <kind> <size>")
// and containers ("ldK = <level> <members>") as the firmware records show them.
#include "platform/hostsim/fw/Configuration.h"

#include "platform/hostsim/Devices.h"
#include "platform/hostsim/state/Derived.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace vyn::hostsim {

namespace {

constexpr uint64_t kLeadBlocks = 128;
constexpr uint32_t kSliceForContainers = 6;
constexpr uint32_t kSlicePassThrough = 7;
constexpr uint64_t kTailBlocks = 2048;
constexpr unsigned kMaxObjects = 1024;

// A size as the view reads it: what readSizeText reads, or as many blocks as
// the controller counts for a size past them. Other text (a stripe is not
// held to the description's checks) is read as a number of that unit, or of
// bytes without one, never past the 64-bit count.
uint64_t parseSizeBlocks(const std::string& text)
{
    uint64_t blocks = 0;
    const SizeText read = readSizeText(text, &blocks);
    if (read == SizeText::Blocks)
        return blocks;
    if (read == SizeText::PastBlockCounts || text.empty())
        return read == SizeText::PastBlockCounts ? UINT64_MAX : 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    const std::string unit = end != nullptr ? std::string(end) : "";
    double count = v / 512;
    if (unit == "s")
        count = v;
    else if (unit == "K")
        count = v * 1024 / 512;
    else if (unit == "M")
        count = v * 1024 * 1024 / 512;
    else if (unit == "G")
        count = v * 1024 * 1024 * 1024 / 512;
    else if (unit == "T")
        count = v * 1024 * 1024 * 1024 * 1024 / 512;
    // No double at or past 2^64, nor below 0, converts.
    if (!(count >= 0))
        return 0;
    return count < 18446744073709551616.0 ? static_cast<uint64_t>(count) : UINT64_MAX;
}

// The number N of a key "<prefix>N" written as the description writes it
// (decimal, no leading zero), below `limit`; -1 for any other key.
long objectNumber(const std::string& key, const char* prefix, size_t prefixLength, unsigned limit)
{
    if (key.size() <= prefixLength || key.compare(0, prefixLength, prefix) != 0)
        return -1;
    unsigned long n = 0;
    for (size_t i = prefixLength; i < key.size(); ++i) {
        const char ch = key[i];
        if (ch < '0' || ch > '9' || (i == prefixLength && ch == '0' && key.size() > prefixLength + 1))
            return -1;
        n = n * 10 + static_cast<unsigned long>(ch - '0');
        if (n >= limit)
            return -1;
    }
    return static_cast<long>(n);
}

}  // namespace

SizeText readSizeText(const std::string& text, uint64_t* blocks)
{
    if (text == "0") {
        *blocks = 0;
        return SizeText::Blocks;
    }
    // Every unit but the sector is a whole number of blocks.
    uint64_t unit = 0;
    switch (text.empty() ? '\0' : text.back()) {
    case 's': unit = 1; break;
    case 'K': unit = 2; break;
    case 'M': unit = uint64_t{2} << 10; break;
    case 'G': unit = uint64_t{2} << 20; break;
    case 'T': unit = uint64_t{2} << 30; break;
    default: return SizeText::NotASize;
    }
    const std::string number = text.substr(0, text.size() - 1);
    const size_t point = number.find('.');
    const std::string whole = number.substr(0, point);
    const std::string fraction = point == std::string::npos ? "0" : number.substr(point + 1);
    const auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    if (!digits(whole) || !digits(fraction))
        return SizeText::NotASize;
    bool past = false;
    uint64_t count = 0;
    for (char ch : whole) {
        const uint64_t d = static_cast<uint64_t>(ch - '0');
        past = past || count > (UINT64_MAX - d) / 10;
        count = past ? 0 : count * 10 + d;
    }
    // The blocks of the fraction: fewer than one unit, 2^31 at most.
    const uint64_t part = static_cast<uint64_t>(std::strtod(("0." + fraction).c_str(), nullptr) * static_cast<double>(unit));
    if (past || count > (UINT64_MAX - part) / unit)
        return SizeText::PastBlockCounts;
    *blocks = count * unit + part;
    return SizeText::Blocks;
}

void splitShorthand(const std::string& value, std::vector<std::string>* words,
                    std::map<std::string, std::string>* pairs)
{
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
            ++i;
        size_t end = i;
        while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end])))
            ++end;
        if (end == i)
            break;
        const size_t eq = value.find('=', i);
        if (eq == std::string::npos || eq >= end)
            words->push_back(value.substr(i, end - i));
        else
            (*pairs)[value.substr(i, eq - i)] = value.substr(eq + 1, end - eq - 1);
        i = end;
    }
}

namespace {

struct Level {
    const char* name;
    uint32_t raidType;
    uint32_t legType;  // 0: one level
};
const Level kLevels[] = {
    {"volume", 1, 0}, {"raid0", 2, 0},  {"raid1", 3, 0},  {"raid10", 4, 3}, {"raid1e", 5, 0},
    {"raid5", 7, 0},  {"raid50", 8, 7}, {"raid5ee", 9, 0}, {"raid6", 11, 0}, {"raid60", 12, 11},
    // a volume over mirrored pairs (legs of two)
    {"mirrorvolume", 1, 3},
};

}  // namespace

bool containerLevel(const std::string& name, bool* overLegs)
{
    for (const Level& l : kLevels) {
        if (name == l.name) {
            *overLegs = l.legType != 0;
            return true;
        }
    }
    return false;
}

namespace {

// The data a container of n members holds per block of each member's
// extent, as a fraction: a RAID-1E keeps half of every extent, so its share
// is n / 2, which whole numbers per extent cannot express.
struct Share {
    uint64_t num = 0;
    uint64_t den = 1;
};

Share shareOf(uint32_t raidType, size_t n)
{
    switch (raidType) {
    case 3: return {1, 1};
    case 5: return {n, 2};
    case 7: return {n > 1 ? n - 1 : 0, 1};
    case 9:
    case 11: return {n > 2 ? n - 2 : 0, 1};
    default: return {n, 1};
    }
}

// As many blocks as the controller counts when the data are more: a size no
// count holds is then seen as one past every limit, never as a smaller one.
uint64_t dataBlocks(uint32_t raidType, size_t n, uint64_t extent)
{
    const Share s = shareOf(raidType, n);
    const unsigned __int128 data = static_cast<unsigned __int128>(extent) * s.num / s.den;
    return data > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(data);
}

// The smallest extent per member that holds `blocks` of data at `share`;
// as many blocks as the controller counts when that is more (a size no
// drive holds, which the members' blocks then bound).
uint64_t extentFor(uint64_t blocks, Share share)
{
    if (share.num == 0)
        return 0;
    const uint64_t whole = blocks / share.num;
    const uint64_t rest = (blocks % share.num * share.den + share.num - 1) / share.num;
    return whole > (UINT64_MAX - rest) / share.den ? UINT64_MAX : whole * share.den + rest;
}

// `blocks` rounded up to a whole number of `unit`s, or down when no count
// holds that.
uint64_t wholeUnits(uint64_t blocks, uint64_t unit)
{
    return (blocks / unit + (blocks % unit != 0 && blocks / unit < UINT64_MAX / unit ? 1 : 0)) * unit;
}

// A controller lays the members of a striped container in whole stripes, so
// that a later change of the stripe finds whole stripes too; other
// containers keep extents of whole 64 KB.
uint64_t extentUnit(const Level& level, uint32_t stripeBlocks)
{
    constexpr uint64_t k64K = 128;
    const bool striped = level.legType != 0 ? level.raidType != 1 : level.raidType != 1 && level.raidType != 3;
    return striped && stripeBlocks > k64K && stripeBlocks % k64K == 0 ? stripeBlocks : k64K;
}

}  // namespace

uint64_t memberExtentFor(const std::string& level, size_t members, size_t legs, uint32_t stripeBlocks, uint64_t data)
{
    const Level* found = nullptr;
    for (const Level& l : kLevels)
        if (level == l.name)
            found = &l;
    if (found == nullptr || members == 0 || legs == 0)
        return 0;
    // As the view sizes a container from its `size`: every member, of every
    // leg alike, holds the extent the share of its data asks for.
    Share share = shareOf(found->legType != 0 ? found->legType : found->raidType, members / legs);
    share.num *= legs;
    const uint64_t unit = extentUnit(*found, stripeBlocks);
    return wholeUnits(extentFor(data, share), unit);
}

namespace {

struct DerivedView {
    std::vector<DriveView> drives;
    std::vector<LogDevView> logDevs;
    IndexesToKeep unkept;
};

// A line of the configuration, read once per derivation: its words, its
// pairs and, for a container, the numbers it keeps.
struct ParsedLine {
    std::vector<std::string> words;
    std::map<std::string, std::string> pairs;
    KeptNumbers kept;

    const std::string* pair(const char* name) const
    {
        const auto it = pairs.find(name);
        return it == pairs.end() ? nullptr : &it->second;
    }
    std::string valueOf(const char* name) const
    {
        const std::string* v = pair(name);
        return v != nullptr ? *v : std::string();
    }
};

// The drive and container lines of a controller by number, each read once,
// in one pass over the lines; the containers over containers also in the
// order of their keys, the order they are laid over their members in.
struct LinesByNumber {
    std::map<unsigned, ParsedLine> drives;
    std::map<unsigned, ParsedLine> containers;
    std::vector<std::pair<unsigned, const ParsedLine*>> overContainers;
};

LinesByNumber linesByNumber(const ControllerState& c)
{
    LinesByNumber lines;
    for (const auto& [key, line] : c.objects) {
        const long drive = objectNumber(key, "drive", 5, kMaxObjects);
        const long container = objectNumber(key, "ld", 2, kMaxObjects);
        if (drive < 0 && container < 0)
            continue;
        ParsedLine& parsed = drive >= 0 ? lines.drives[static_cast<unsigned>(drive)]
                                        : lines.containers[static_cast<unsigned>(container)];
        splitShorthand(line, &parsed.words, &parsed.pairs);
        if (container < 0)
            continue;
        parsed.kept = keptNumbersOf(parsed.pairs);
        const std::vector<std::string>& w = parsed.words;
        if (w.size() >= 2 && w[1].compare(0, 2, "ld") == 0 && (w[0] == "volume" || w[0] == "raid0"))
            lines.overContainers.emplace_back(static_cast<unsigned>(container), &parsed);
    }
    return lines;
}

// "ldK = volume|raid0 ldA,ldB,...": a container over top-level containers of
// the configuration, which become its members (each member once); the
// tops stay in number order.
void addContainersOverContainers(const ControllerState& c, const LinesByNumber& lines, DerivedView& v)
{
    for (const auto& [number, line] : lines.overContainers) {
        LogDevView top;
        top.number = number;
        top.handle = logDevHandleOf(c, top.number);
        top.raidType = line->words[0] == "volume" ? 1 : 2;
        top.name = line->valueOf("name");
        std::vector<LogDevView*> members;
        std::istringstream list(line->words[1]);
        std::string m;
        while (std::getline(list, m, ',')) {
            if (m.size() < 3 || m.compare(0, 2, "ld") != 0)
                continue;
            const uint32_t memberNumber = static_cast<uint32_t>(std::strtoul(m.c_str() + 2, nullptr, 10));
            for (LogDevView& l : v.logDevs)
                if (l.number == memberNumber && l.parent == 0xFFFFFFFFu &&
                    std::find(members.begin(), members.end(), &l) == members.end())
                    members.push_back(&l);
        }
        if (members.empty())
            continue;
        uint64_t smallest = members[0]->blocks;
        for (const LogDevView* l : members)
            smallest = std::min(smallest, l->blocks);
        for (LogDevView* l : members) {
            l->parent = top.handle;
            const uint64_t blocks = top.raidType == 1 ? l->blocks : smallest;
            top.members.push_back({0xFFFFFFFFu, l->handle, 0, blocks});
            top.blocks = blocks > UINT64_MAX - top.blocks ? UINT64_MAX : top.blocks + blocks;
        }
        auto at = std::find_if(v.logDevs.begin(), v.logDevs.end(),
                               [&](const LogDevView& l) { return l.number > top.number; });
        v.logDevs.insert(at, top);
    }
}

// The drives of the lines in drive order. Slices: a drive keeps the number
// its `slice` pair names; the others take the lowest free numbers in drive
// order, in one pass: a number passed over is never free again.
std::vector<DriveView> driveViews(const std::map<unsigned, ParsedLine>& driveLines)
{
    std::vector<DriveView> drives;
    std::vector<bool> sliceTaken;
    auto takeSlice = [&sliceTaken](uint32_t n) {
        if (n >= sliceTaken.size())
            sliceTaken.resize(n + 1, false);
        sliceTaken[n] = true;
    };
    for (const auto& [i, line] : driveLines) {
        const std::vector<std::string>& words = line.words;
        DriveView d;
        d.index = i;
        if (words.empty() || !parseAddress(words[0], &d.bus, &d.target, &d.lun))
            continue;
        d.blocks = words.size() > 2 ? parseSizeBlocks(words[2]) : 0;
        d.usable = d.blocks > kLeadBlocks + kTailBlocks ? (d.blocks - kLeadBlocks - kTailBlocks) / 128 * 128 : 0;
        const std::string kind = words.size() > 1 ? words[1] : "";
        const bool disk = kind != "tape" && kind != "cdrom" && kind != "other";
        const std::string slice = line.valueOf("slice");
        if (disk && slice != "none") {
            d.sliceType = line.valueOf("jbod") == "1" ? kSlicePassThrough : kSliceForContainers;
            if (!slice.empty() && slice.size() <= 3) {
                d.slice = static_cast<uint32_t>(std::strtoul(slice.c_str(), nullptr, 10));
                takeSlice(d.slice);
            }
        }
        d.ondisk = line.valueOf("ondisk");
        const std::string state = line.valueOf("state");
        d.missing = state == "missing";
        d.failed = state == "failed";
        d.standIn = d.missing && line.valueOf("standin") == "1";
        drives.push_back(d);
    }
    uint32_t lowest = 0;
    for (DriveView& d : drives) {
        if (d.sliceType == 0 || d.slice != 0xFFFFFFFFu)
            continue;
        while (lowest < sliceTaken.size() && sliceTaken[lowest])
            ++lowest;
        d.slice = lowest;
        takeSlice(lowest);
    }
    return drives;
}

// Legs keep the numbers their line gives; those of a line that gives none
// (a load numbers them all, keepLegNumbers: only a line made by hand keeps
// none) take free ones as a request would have, one leg at a time in the
// order of the containers' numbers.
class LegNumbering {
public:
    LegNumbering(const ControllerState& c, const std::map<unsigned, ParsedLine>& containerLines) : c_(c)
    {
        for (const auto& [k, line] : containerLines)
            held_.insert(k);
        for (const auto& [k, line] : containerLines) {
            const KeptNumbers& kept = line.kept;
            for (const std::vector<uint32_t>* list : {&kept.morphSource, &kept.morphLegs})
                for (uint32_t n : *list)
                    if (n < c.maxContainers)
                        held_.insert(n);
            for (uint32_t n : kept.legs)
                if (n < c.maxContainers && held_.insert(n).second)
                    kept_[k].push_back(n);
        }
    }
    // The number of leg `g` of container `k` (0xFFFFFFFF: none is free).
    uint32_t of(unsigned k, size_t g)
    {
        const std::vector<uint32_t>& kept = kept_[k];
        std::vector<uint32_t> given;
        if (g < kept.size())
            return kept[g];
        return takeHiddenNumbers(c_, held_, 1, &given) ? given[0] : 0xFFFFFFFFu;
    }

private:
    const ControllerState& c_;
    std::set<uint32_t> held_;
    std::map<unsigned, std::vector<uint32_t>> kept_;
};

// Lays out the containers of drives, each in turn in the order of their
// numbers: a container takes its extent on a member where the member's
// earlier containers end, unless its line says where it starts.
class ContainerLayout {
public:
    ContainerLayout(const ControllerState& c, const std::vector<DriveView>& drives,
                    const std::map<unsigned, ParsedLine>& containerLines)
        : c_(c), numbering_(c, containerLines)
    {
        for (const DriveView& d : drives)
            nextBlock_[d.handle()] = kLeadBlocks;
        // The first drive at each address.
        for (const DriveView& d : drives)
            byAddress_.emplace(std::make_tuple(d.bus, d.target, d.lun), &d);
    }

    // Container `k` of `line`, with its legs after the containers.
    void lay(unsigned k, const ParsedLine& line, std::vector<LogDevView>& logDevs)
    {
        const std::vector<std::string>& words = line.words;
        if (words.size() < 2)
            return;
        const Level* level = nullptr;
        for (const Level& l : kLevels)
            if (words[0] == l.name)
                level = &l;
        if (level == nullptr)
            return;
        const std::vector<const DriveView*> members = membersOf(words[1]);
        if (members.empty())
            return;
        starts_ = startsOf(line);
        const std::string* stripe = line.pair("stripe");
        const uint32_t stripeBlocks =
            stripe != nullptr ? static_cast<uint32_t>(parseSizeBlocks(*stripe)) : LogDevView().stripeBlocks;
        const std::string* legs = line.pair("legs");
        const size_t legCount =
            level->legType == 0 ? 1 : (legs != nullptr ? std::strtoul(legs->c_str(), nullptr, 10) : 2);
        const size_t perLeg = legCount > 0 ? members.size() / legCount : 0;
        const uint64_t extent = extentOf(*level, members, line.pair("size"), stripeBlocks, legCount, perLeg);
        LogDevView top;
        top.number = k;
        top.handle = logDevHandleOf(c_, k);
        top.raidType = level->raidType;
        top.name = line.valueOf("name");
        top.stripeBlocks = stripeBlocks;
        if (level->legType == 0) {
            for (size_t i = 0; i < members.size(); ++i)
                top.members.push_back({members[i]->handle(), top.handle, placeOn(i, members[i], extent), extent});
            top.blocks = dataBlocks(level->raidType, members.size(), extent);
        } else {
            for (size_t g = 0; perLeg > 0 && g < legCount; ++g) {
                LogDevView leg;
                leg.leg = true;
                leg.number = numbering_.of(k, g);
                leg.handle = nextLegHandle_++;
                leg.parent = top.handle;
                leg.raidType = level->legType;
                leg.stripeBlocks = top.stripeBlocks;
                for (size_t m = 0; m < perLeg; ++m) {
                    const size_t i = g * perLeg + m;
                    leg.members.push_back({members[i]->handle(), leg.handle, placeOn(i, members[i], extent), extent});
                }
                leg.blocks = dataBlocks(leg.raidType, perLeg, extent);
                top.members.push_back({0xFFFFFFFFu, leg.handle, 0, leg.blocks});
                top.blocks += leg.blocks;
                legs_.push_back(leg);
            }
        }
        logDevs.push_back(top);
    }

    const std::vector<LogDevView>& legs() const { return legs_; }

private:
    // The drives of a member list, those that are drives of the view.
    std::vector<const DriveView*> membersOf(const std::string& list) const
    {
        std::vector<const DriveView*> members;
        for (size_t from = 0; from <= list.size();) {
            size_t comma = list.find(',', from);
            if (comma == std::string::npos)
                comma = list.size();
            if (comma > from)
                if (const DriveView* d = driveAt(list.substr(from, comma - from)))
                    members.push_back(d);
            from = comma + 1;
        }
        return members;
    }

    const DriveView* driveAt(const std::string& addr) const
    {
        uint32_t b = 0, t = 0, l = 0;
        if (!parseAddress(addr, &b, &t, &l))
            return nullptr;
        auto it = byAddress_.find(std::make_tuple(b, t, l));
        return it == byAddress_.end() ? nullptr : it->second;
    }

    // Starts a creation asked for ("starts=" in blocks, member order);
    // members without one follow what their drive already holds.
    static std::vector<uint64_t> startsOf(const ParsedLine& line)
    {
        std::vector<uint64_t> starts;
        if (const std::string* given = line.pair("starts")) {
            std::istringstream list(*given);
            std::string word;
            while (std::getline(list, word, ','))
                starts.push_back(std::strtoull(word.c_str(), nullptr, 10));
        }
        return starts;
    }

    uint64_t startOf(size_t i, const DriveView* d) { return i < starts_.size() ? starts_[i] : nextBlock_[d->handle()]; }

    // The extent of each member: the largest the members allow, in whole
    // units, or the one a size asks for when that is less. Each member, of
    // every leg alike, gets the extent that holds it.
    uint64_t extentOf(const Level& level, const std::vector<const DriveView*>& members, const std::string* size,
                      uint32_t stripeBlocks, size_t legCount, size_t perLeg)
    {
        const uint64_t unit = extentUnit(level, stripeBlocks);
        uint64_t extent = members[0]->usable;
        for (size_t i = 0; i < members.size(); ++i) {
            const DriveView* d = members[i];
            extent = std::min(extent, d->usable + kLeadBlocks - std::min(startOf(i, d), d->usable + kLeadBlocks));
        }
        extent = extent / unit * unit;
        Share share = shareOf(level.legType != 0 ? level.legType : level.raidType, perLeg);
        share.num *= legCount;
        // "max" (the default) is the largest extent the members allow.
        if (size != nullptr && *size != "max" && share.num != 0) {
            const uint64_t want = extentFor(parseSizeBlocks(*size), share);
            extent = std::min(extent, wholeUnits(want, unit));
        }
        return extent;
    }

    uint64_t placeOn(size_t i, const DriveView* d, uint64_t extent)
    {
        const uint64_t start = startOf(i, d);
        nextBlock_[d->handle()] = std::max(nextBlock_[d->handle()], start + extent);
        return start;
    }

    const ControllerState& c_;
    LegNumbering numbering_;
    std::map<uint32_t, uint64_t> nextBlock_;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, const DriveView*> byAddress_;
    std::vector<uint64_t> starts_;
    uint32_t nextLegHandle_ = kFirstLogDevHandle + 0x1000;
    std::vector<LogDevView> legs_;
};

// Partition-table indexes: a member keeps the index its container's line
// keeps for it (unless an earlier member holds it, or it lies at or past the
// controller's partition limit: the table's length would then pass the
// limit, and the library refuses every creation on such a table); the
// others take the lowest free from 1, in the order of the devices and their
// members. The containers whose lines keep other indexes than they are given
// are noted, with those given, for their lines to keep
// (keepPartitionIndexes).
void numberPartitionEntries(const std::map<unsigned, ParsedLine>& containerLines, uint32_t limit, DerivedView& v)
{
    std::vector<LogDevView>& logDevs = v.logDevs;
    std::unordered_map<uint32_t, std::vector<LogDevView*>> legsOf;
    for (LogDevView& l : logDevs)
        if (l.leg)
            legsOf[l.parent].push_back(&l);
    // A top-level device's members, then its legs', in the order its line
    // keeps their indexes.
    const auto forEachMember = [&legsOf](LogDevView& l, auto visit) {
        for (LogDevView::Member& m : l.members)
            visit(m);
        const auto legs = legsOf.find(l.handle);
        if (legs != legsOf.end())
            for (LogDevView* leg : legs->second)
                for (LogDevView::Member& m : leg->members)
                    visit(m);
    };
    std::vector<bool> taken(1, true);
    const auto take = [&taken](uint32_t n) {
        if (n >= taken.size())
            taken.resize(n + 1, false);
        if (taken[n])
            return false;
        taken[n] = true;
        return true;
    };
    for (LogDevView& l : logDevs) {
        const auto line = l.leg ? containerLines.end() : containerLines.find(l.number);
        if (line == containerLines.end() || line->second.kept.partitionIndexes.empty())
            continue;
        const std::vector<uint32_t>& kept = line->second.kept.partitionIndexes;
        size_t next = 0;
        forEachMember(l, [&](LogDevView::Member& m) {
            if (next < kept.size() && kept[next] < limit && take(kept[next]))
                m.tableIndex = kept[next];
            ++next;
        });
    }
    uint32_t lowest = 1;
    for (LogDevView& l : logDevs)
        for (LogDevView::Member& m : l.members) {
            if (m.tableIndex != 0)
                continue;
            while (lowest < taken.size() && taken[lowest])
                ++lowest;
            m.tableIndex = lowest;
            take(lowest);
        }
    for (LogDevView& l : logDevs) {
        const auto line = l.leg ? containerLines.end() : containerLines.find(l.number);
        if (line == containerLines.end())
            continue;
        std::vector<uint32_t> given;
        forEachMember(l, [&given](const LogDevView::Member& m) { given.push_back(m.tableIndex); });
        if (line->second.kept.partitionIndexes != given)
            v.unkept.emplace_back(l.number, std::move(given));
    }
}

// The view in four steps: the drives, the containers of drives with their
// legs numbered, the containers over containers, the partition entries.
// Each line is read once.
DerivedView deriveConfiguration(const ControllerState& c)
{
    DerivedView v;
    const LinesByNumber lines = linesByNumber(c);
    v.drives = driveViews(lines.drives);
    ContainerLayout layout(c, v.drives, lines.containers);
    for (const auto& [k, line] : lines.containers)
        layout.lay(k, line, v.logDevs);
    addContainersOverContainers(c, lines, v);
    v.logDevs.insert(v.logDevs.end(), layout.legs().begin(), layout.legs().end());
    numberPartitionEntries(lines.containers, c.partitions, v);
    return v;
}

}  // namespace

// "bus:target[:lun]", as sscanf("%u:%u:%u") reads it (what follows is
// ignored), without its cost: the view reads every drive's address.
bool parseAddress(const std::string& text, uint32_t* bus, uint32_t* target, uint32_t* lun)
{
    const char* p = text.c_str();
    char* end = nullptr;
    auto number = [&p, &end](uint32_t* out) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-')
            return false;
        const unsigned long v = std::strtoul(p, &end, 10);
        if (end == p)
            return false;
        *out = static_cast<uint32_t>(v);
        p = end;
        return true;
    };
    uint32_t b = 0, t = 0, l = 0;
    if (!number(&b) || *p != ':')
        return false;
    ++p;
    if (!number(&t))
        return false;
    const bool hasLun = *p == ':' && (++p, number(&l));
    *bus = b;
    *target = t;
    *lun = hasLun ? l : 0;
    return true;
}

// Kept under the rule of ViewStore (state/Derived.h). Four other values the
// view reads go into the key: the container limit and the accessible-
// container limit (at most 256 each), between which a leg its line keeps no
// number for is numbered, the partition limit, below which a line's kept
// partition indexes stand (a line keeps none past 9999, so limits past it act
// alike), and the last unique id given, which each creation moves on as it
// gives the new container the id its handle follows.
uint64_t configurationKey(const ControllerState& c)
{
    const uint64_t reachable = std::min(c.accessibleContainers, c.maxContainers);
    const uint64_t partitions = std::min<uint32_t>(c.partitions, 10000);
    return uint64_t{c.lastUniqueId} << 32 | partitions << 18 | reachable << 9 | c.maxContainers;
}

namespace {

std::vector<uint32_t> numberListOf(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t from = 0; from < text.size();) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string word = text.substr(from, comma - from);
        if (!word.empty() && word.size() <= 4 &&
            std::all_of(word.begin(), word.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            out.push_back(static_cast<uint32_t>(std::stoul(word)));
        from = comma + 1;
    }
    return out;
}

}  // namespace

KeptNumbers keptNumbersOf(const std::map<std::string, std::string>& pairs)
{
    KeptNumbers kept;
    const std::pair<const char*, std::vector<uint32_t>*> lists[] = {
        {kLegNumbers, &kept.legs},
        {kMorphSourceNumber, &kept.morphSource},
        {kMorphLegNumbers, &kept.morphLegs},
        {kPartitionIndexes, &kept.partitionIndexes}};
    for (const auto& [name, list] : lists) {
        const auto given = pairs.find(name);
        if (given == pairs.end())
            continue;
        *list = numberListOf(given->second);
        // A list read otherwise than written would leave a leg to a number
        // the line does not give.
        if (kept.unreadable == nullptr && formatIntList(*list) != given->second)
            kept.unreadable = name;
    }
    return kept;
}

KeptNumbers keptNumbersOfLine(const std::string& line)
{
    std::vector<std::string> words;
    std::map<std::string, std::string> pairs;
    splitShorthand(line, &words, &pairs);
    return keptNumbersOf(pairs);
}

namespace {

std::set<uint32_t> deriveNumbersHeld(const ControllerState& c)
{
    std::set<uint32_t> held;
    const ConfigView v = configurationOf(c);
    for (const LogDevView& l : v.logDevs)
        held.insert(l.number);
    for (const auto& [key, line] : c.objects) {
        const long number = objectNumber(key, "ld", 2, kMaxObjects);
        if (number < 0)
            continue;
        held.insert(static_cast<uint32_t>(number));
        const KeptNumbers kept = keptNumbersOfLine(line);
        for (const std::vector<uint32_t>* list : {&kept.legs, &kept.morphSource, &kept.morphLegs})
            held.insert(list->begin(), list->end());
    }
    held.erase(0xFFFFFFFFu);
    return held;
}

// The library looks for a free number by asking of each number in turn
// whether it is held: worked out once per state of the lines, and looked up
// where it is kept, a CREATE costs what the configuration holds, not its
// square.
std::shared_ptr<const std::set<uint32_t>> keptNumbersHeld(const ControllerState& c)
{
    static ViewStore<std::set<uint32_t>> store;
    return store.get(c, configurationKey(c), deriveNumbersHeld);
}

}  // namespace

bool keepLegNumbers(ControllerState& c)
{
    // Only a line of a level over legs that keeps fewer numbers than its
    // legs needs the view: a state whose lines keep them all costs a look at
    // each line.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> short_;
    for (const auto& [key, line] : c.objects) {
        const long number = objectNumber(key, "ld", 2, kMaxObjects);
        bool overLegs = false;
        if (number < 0 || !containerLevel(line.substr(0, line.find(' ')), &overLegs) || !overLegs)
            continue;
        std::vector<std::string> words;
        std::map<std::string, std::string> pairs;
        splitShorthand(line, &words, &pairs);
        const size_t legs = pairs.count("legs") != 0 ? std::strtoul(pairs["legs"].c_str(), nullptr, 10) : 2;
        KeptNumbers kept = keptNumbersOf(pairs);
        if (kept.legs.size() < legs)
            short_.emplace_back(static_cast<uint32_t>(number), std::move(kept.legs));
    }
    if (short_.empty())
        return false;
    const ConfigView v = configurationOf(c);
    bool wrote = false;
    for (const auto& [number, kept] : short_) {
        // The view lists a top's legs in leg order; a leg that found no
        // number is never followed by one that did.
        const auto legs = v.index->childrenByParent.find(topLevelHandle(v, number));
        std::vector<uint32_t> numbers;
        for (size_t at : legs != v.index->childrenByParent.end() ? legs->second : std::vector<size_t>())
            if (v.logDevs[at].leg && v.logDevs[at].number != 0xFFFFFFFFu)
                numbers.push_back(v.logDevs[at].number);
        if (numbers.size() > kept.size()) {
            setObjectPair(c, "ld" + std::to_string(number), kLegNumbers, formatIntList(numbers));
            wrote = true;
        }
    }
    return wrote;
}

namespace {

ViewStore<ConfigView>& configurationStore();
std::shared_ptr<const ConfigView> keptConfiguration(const ControllerState& c);

// `line` with its pair `name` set to `value`, at its end, as setObjectPair
// writes it; every other word as the line is read (splitShorthand), so that
// it reads as it did.
std::string withPair(const std::string& line, const std::string& name, const std::string& value)
{
    const std::string given = name + "=";
    std::string out;
    for (size_t i = 0; i < line.size();) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const size_t from = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > from && line.compare(from, given.size(), given) != 0)
            out += (out.empty() ? "" : " ") + line.substr(from, i - from);
    }
    return out + (out.empty() ? "" : " ") + given + value;
}

}  // namespace

bool keepPartitionIndexes(ControllerState& c)
{
    const std::shared_ptr<const ConfigView> v = keptConfiguration(c);
    if (v->unkept == nullptr)
        return false;
    bool readBack = true;
    for (const auto& [number, given] : *v->unkept) {
        const std::string key = "ld" + std::to_string(number);
        const std::string text = formatIntList(given);
        readBack = readBack && numberListOf(text) == given;
        c.objects.set(key, withPair(c.objects.at(key), kPartitionIndexes, text));
    }
    // The lines now keep what the view gave them, and nothing else changed:
    // derived again, they give the same view, which the request keeps
    // rather than derive it once more.
    if (readBack) {
        ConfigView same = *v;
        same.unkept = nullptr;
        configurationStore().keep(c, configurationKey(c), std::make_shared<const ConfigView>(std::move(same)));
    }
    return true;
}

namespace {

// The members ("ldA") a line over containers names, and where its list
// stands in the line: "volume ldA,ldB name=x".
struct MemberList {
    size_t at = std::string::npos;
    size_t length = 0;
    std::vector<uint32_t> numbers;
};

MemberList containerMembersOf(const std::string& line)
{
    MemberList list;
    const size_t space = line.find(' ');
    const std::string level = line.substr(0, space);
    if (space == std::string::npos || (level != "volume" && level != "raid0"))
        return list;
    const size_t from = space + 1;
    const size_t to = std::min(line.find(' ', from), line.size());
    for (size_t at = from; at < to;) {
        const size_t comma = std::min(line.find(',', at), to);
        const long number = objectNumber(line.substr(at, comma - at), "ld", 2, kMaxObjects);
        if (number < 0)
            return MemberList();
        list.numbers.push_back(static_cast<uint32_t>(number));
        at = comma + 1;
    }
    list.at = from;
    list.length = to - from;
    return list;
}

// The containers of `moves` (from -> to) as the load numbers them: each one's
// line, the lines built over it, its settings with the unique id it had (the
// handle follows the id, so a caller that looked it up still names it), the
// tasks filed under its number and the drives kept as its spares. One pass
// over the lines and one over the tasks, however many containers move: a
// root is read in time linear in its lines. The new numbers are held by no
// container.
void renumberLoaded(ControllerState& c, const std::map<uint32_t, uint32_t>& moves)
{
    std::vector<std::pair<uint32_t, ControllerState::ContainerSettings>> settings;
    for (const auto& [from, to] : moves) {
        const auto found = c.containerSettings.find(from);
        ControllerState::ContainerSettings moved =
            found != c.containerSettings.end() ? found->second : ControllerState::ContainerSettings();
        moved.uniqueId = uniqueIdOf(c, from);
        settings.emplace_back(to, std::move(moved));
    }
    for (const auto& [from, to] : moves)
        c.containerSettings.erase(from);
    for (auto& [to, moved] : settings)
        c.containerSettings[to] = std::move(moved);

    std::map<std::string, std::string> spareTo;
    for (const auto& [from, to] : moves)
        spareTo.emplace(std::to_string(from), std::to_string(to));
    // (old key, new key, new line; "" keeps it); drives whose spare moves.
    std::vector<std::tuple<std::string, std::string, std::string>> relined;
    std::vector<std::pair<std::string, std::string>> spares;
    for (const auto& [key, line] : c.objects) {
        const long number = objectNumber(key, "ld", 2, kMaxObjects);
        if (number >= 0) {
            const auto moved = moves.find(static_cast<uint32_t>(number));
            const MemberList members = containerMembersOf(line);
            const bool over = std::any_of(members.numbers.begin(), members.numbers.end(),
                                          [&moves](uint32_t m) { return moves.count(m) != 0; });
            if (moved == moves.end() && !over)
                continue;
            std::string text = line;
            if (over) {
                std::string list;
                for (uint32_t m : members.numbers) {
                    const auto to = moves.find(m);
                    list += (list.empty() ? "ld" : ",ld") + std::to_string(to != moves.end() ? to->second : m);
                }
                text = line.substr(0, members.at) + list + line.substr(members.at + members.length);
            }
            relined.emplace_back(key, moved != moves.end() ? "ld" + std::to_string(moved->second) : key, text);
            continue;
        }
        if (objectNumber(key, "drive", 5, kMaxObjects) < 0 || line.find("spare") == std::string::npos)
            continue;
        std::vector<std::string> words;
        std::map<std::string, std::string> pairs;
        splitShorthand(line, &words, &pairs);
        const auto spare = pairs.find("spare");
        const auto to = spare != pairs.end() ? spareTo.find(spare->second) : spareTo.end();
        if (to != spareTo.end())
            spares.emplace_back(key, to->second);
    }
    for (const auto& [was, now, text] : relined)
        if (was != now)
            c.objects.erase(was);
    for (const auto& [was, now, text] : relined)
        c.objects.set(now, text);
    for (const auto& [key, spare] : spares)
        setObjectPair(c, key, "spare", spare);

    std::vector<std::pair<uint32_t, uint32_t>> tasks;
    for (const auto& [id, t] : c.tasks) {
        const auto to = t.onContainer() ? moves.find(t.object) : moves.end();
        if (to != moves.end())
            tasks.emplace_back(id, to->second);
    }
    for (const auto& [id, to] : tasks)
        c.tasks.change(id)->object = to;
}

}  // namespace

void moveContainerTasks(ControllerState& c, uint32_t from, uint32_t to)
{
    std::vector<uint32_t> tasks;
    for (const auto& [id, t] : c.tasks)
        if (t.onContainer() && t.object == from)
            tasks.push_back(id);
    for (uint32_t id : tasks)
        c.tasks.change(id)->object = to;
}

bool hideVolumeMembers(ControllerState& c)
{
    const uint32_t first = std::min(c.accessibleContainers, c.maxContainers);
    std::vector<std::vector<uint32_t>> reached;
    for (const auto& [key, line] : c.objects) {
        if (objectNumber(key, "ld", 2, kMaxObjects) < 0)
            continue;
        std::vector<uint32_t> members;
        for (uint32_t m : containerMembersOf(line).numbers)
            if (m < first && c.objects.count("ld" + std::to_string(m)) != 0)
                members.push_back(m);
        if (!members.empty())
            reached.push_back(std::move(members));
    }
    if (reached.empty())
        return false;
    const ConfigView was = configurationOf(c);
    std::set<uint32_t> held = numbersHeld(c);
    std::map<uint32_t, uint32_t> moves;
    for (const std::vector<uint32_t>& members : reached) {
        // A volume's members move together or not at all: one left where
        // the host reaches it is kept from every view as its volume's
        // member anyway, and the library asks for a number for each.
        std::vector<uint32_t> given;
        if (!takeHiddenNumbers(c, held, members.size(), &given))
            continue;
        for (size_t i = 0; i < members.size(); ++i)
            moves.emplace(members[i], given[i]);
    }
    if (moves.empty())
        return false;
    renumberLoaded(c, moves);
    // A member that moved past the others on its drives stays on its blocks.
    keepPlaces(c, was);
    return true;
}

std::set<uint32_t> numbersHeld(const ControllerState& c) { return *keptNumbersHeld(c); }

bool numberHeld(const ControllerState& c, uint32_t number) { return keptNumbersHeld(c)->count(number) != 0; }

bool takeHiddenNumbers(const ControllerState& c, std::set<uint32_t>& held, size_t count, std::vector<uint32_t>* out,
                       bool lowestFirst)
{
    // The host reaches the numbers below accessible_containers: a container
    // it must not see numbered there would be listed as a logical drive of
    // its own, on blocks another one holds. Legs take the highest numbers, a
    // morph's source the lowest from the one past the first, so that the
    // two meet only when every number is held.
    const uint32_t first = std::min(c.accessibleContainers, c.maxContainers);
    const uint32_t range = c.maxContainers - first;
    std::vector<uint32_t> given;
    for (uint32_t i = 0; i < range && given.size() < count; ++i) {
        const uint32_t n = !lowestFirst ? c.maxContainers - 1 - i : i + 1 < range ? first + 1 + i : first;
        if (held.count(n) == 0)
            given.push_back(n);
    }
    if (given.size() < count)
        return false;
    held.insert(given.begin(), given.end());
    out->insert(out->end(), given.begin(), given.end());
    return true;
}

namespace {

// The host counts a logical device's bytes in 64 bits: one whose members give
// it more (no creation makes one, a previous release saved some) is served
// at the most whole blocks those counts hold, never as the smaller size a
// wrapped count would show.
void stopAtHostByteCounts(std::vector<LogDevView>& logDevs)
{
    constexpr uint64_t kMaxHostBlocks = UINT64_MAX / 512;
    for (LogDevView& l : logDevs)
        if (l.blocks > kMaxHostBlocks) {
            l.blocks = kMaxHostBlocks;
            l.pastHostCounts = true;
        }
}

ViewStore<ConfigView>& configurationStore()
{
    static ViewStore<ConfigView> store;
    return store;
}

std::shared_ptr<const ConfigView> keptConfiguration(const ControllerState& c)
{
    return configurationStore().get(c, configurationKey(c), [](const ControllerState& state) {
        DerivedView derived = deriveConfiguration(state);
        stopAtHostByteCounts(derived.logDevs);
        auto index = std::make_shared<ConfigIndex>();
        for (size_t i = 0; i < derived.drives.size(); ++i)
            index->driveByHandle.emplace(derived.drives[i].handle(), i);
        for (size_t i = 0; i < derived.logDevs.size(); ++i) {
            index->logDevByHandle.emplace(derived.logDevs[i].handle, i);
            index->logDevByNumber.emplace(derived.logDevs[i].number, i);
            if (derived.logDevs[i].parent != 0xFFFFFFFFu)
                index->childrenByParent[derived.logDevs[i].parent].push_back(i);
        }
        ConfigView view;
        view.drives = SharedList<DriveView>(std::move(derived.drives));
        view.logDevs = SharedList<LogDevView>(std::move(derived.logDevs));
        view.index = std::move(index);
        if (!derived.unkept.empty())
            view.unkept = std::make_shared<const IndexesToKeep>(std::move(derived.unkept));
        return view;
    });
}

}  // namespace

ConfigView configurationOf(const ControllerState& c) { return *keptConfiguration(c); }

namespace {

// The item of `list` at the place `places` gives for `key`; a view made by
// hand, without an index, is searched in order.
template <typename T, typename Matches>
const T* lookUp(const SharedList<T>& list, const std::unordered_map<uint32_t, size_t>* places, uint32_t key,
                Matches matches)
{
    if (places == nullptr) {
        for (const T& item : list)
            if (matches(item, key))
                return &item;
        return nullptr;
    }
    auto it = places->find(key);
    return it == places->end() || it->second >= list.size() ? nullptr : &list[it->second];
}

}  // namespace

const DriveView* driveWithHandle(const ConfigView& v, uint32_t handle)
{
    return lookUp(v.drives, v.index ? &v.index->driveByHandle : nullptr, handle,
                  [](const DriveView& d, uint32_t h) { return d.handle() == h; });
}

const LogDevView* logDevWithHandle(const ConfigView& v, uint32_t handle)
{
    return lookUp(v.logDevs, v.index ? &v.index->logDevByHandle : nullptr, handle,
                  [](const LogDevView& l, uint32_t h) { return l.handle == h; });
}

const LogDevView* logDevWithNumber(const ConfigView& v, uint32_t number)
{
    return lookUp(v.logDevs, v.index ? &v.index->logDevByNumber : nullptr, number,
                  [](const LogDevView& l, uint32_t n) { return l.number == n; });
}

uint32_t uniqueIdOf(const ControllerState& c, uint32_t number)
{
    const auto s = c.containerSettings.find(number);
    if (s != c.containerSettings.end() && s->second.uniqueId != 0)
        return s->second.uniqueId;
    return kFirstUniqueId + number;
}

uint32_t newUniqueId(ControllerState& c)
{
    // Above every id a container holds, whatever a state file says was given
    // last: two containers of one id would share a handle and each other's
    // blocks.
    uint32_t last = c.lastUniqueId;
    for (const auto& [number, s] : c.containerSettings)
        last = std::max(last, s.uniqueId);
    c.lastUniqueId = std::max(last + 1, kFirstCreatedUniqueId);
    return c.lastUniqueId;
}

uint32_t identifyNewContainer(ControllerState& c, uint32_t number)
{
    const uint32_t uid = newUniqueId(c);
    c.containerSettings[number].uniqueId = uid;
    return uid;
}

std::optional<uint32_t> numberWithUniqueId(const ControllerState& c, uint32_t uid)
{
    // Settings may outlive their container (a description or an older state
    // file may hold them for an empty number): only a container answers.
    const auto holdsContainer = [&c](uint32_t number) { return c.objects.count("ld" + std::to_string(number)) != 0; };
    for (const auto& [number, s] : c.containerSettings)
        if (s.uniqueId != 0 && s.uniqueId == uid && holdsContainer(number))
            return number;
    if (uid >= kFirstUniqueId && uid - kFirstUniqueId < c.maxContainers) {
        const uint32_t number = uid - kFirstUniqueId;
        if (uniqueIdOf(c, number) == uid && holdsContainer(number))
            return number;
    }
    return std::nullopt;
}

uint32_t logDevHandleOf(const ControllerState& c, uint32_t number)
{
    const uint32_t uid = uniqueIdOf(c, number);
    if (uid >= kFirstCreatedUniqueId)
        return kFirstCreatedLogDevHandle + ((uid - kFirstCreatedUniqueId) & 0x00FFFFFFu);
    // A container of the description: the handle of the number its id was
    // given under, which it keeps when it moves.
    if (uid >= kFirstUniqueId && uid - kFirstUniqueId < 0x1000)
        return kFirstLogDevHandle + (uid - kFirstUniqueId);
    return kFirstLogDevHandle + number;
}

bool pastHostByteCounts(const ConfigView& v, uint32_t number)
{
    const LogDevView* l = logDevWithNumber(v, number);
    return l != nullptr && !l->leg && l->pastHostCounts;
}

uint32_t topLevelHandle(const ConfigView& v, uint32_t number)
{
    // The view lists the containers of the lines before legs, so the first
    // device of the number is the container when there is one.
    const LogDevView* l = logDevWithNumber(v, number);
    return l != nullptr && !l->leg ? l->handle : 0xFFFFFFFFu;
}

namespace {

// Each drive member of the container with handle `handle` (and of its legs),
// in the order a two-level container's line names them.
template <typename Visit>
void forEachPlace(const ConfigView& v, uint32_t handle, Visit visit)
{
    for (const LogDevView& l : v.logDevs)
        if (l.handle == handle || (l.leg && l.parent == handle))
            for (const LogDevView::Member& m : l.members)
                if (m.phy != 0xFFFFFFFFu)
                    visit(m);
}

}  // namespace

std::string startsOf(const ConfigView& v, uint32_t number)
{
    const uint32_t handle = topLevelHandle(v, number);
    std::string text;
    if (handle != 0xFFFFFFFFu)
        forEachPlace(v, handle, [&text](const LogDevView::Member& m) {
            text += (text.empty() ? "" : ",") + std::to_string(m.start);
        });
    return text;
}

std::map<uint32_t, std::vector<MemberPlace>> placesOf(const ConfigView& v)
{
    std::map<uint32_t, std::vector<MemberPlace>> places;
    // Legs follow the containers of the lines in the view, and each top's
    // legs follow one another in its member order.
    for (const LogDevView& l : v.logDevs) {
        std::vector<MemberPlace>& at = places[l.leg ? l.parent : l.handle];
        for (const LogDevView::Member& m : l.members)
            if (m.phy != 0xFFFFFFFFu)
                at.push_back({m.phy, m.start});
    }
    return places;
}

void keepPlaces(ControllerState& c, const ConfigView& was, uint32_t relaid)
{
    if (relaid != 0xFFFFFFFFu) {
        const uint32_t handle = topLevelHandle(was, relaid);
        if (handle != 0xFFFFFFFFu && std::find(c.laidOut.begin(), c.laidOut.end(), handle) == c.laidOut.end())
            c.laidOut.push_back(handle);
    }
    const std::map<uint32_t, std::vector<MemberPlace>> held = placesOf(was);
    // Pinning a container can change where an unpinned one after it on a
    // drive goes: again until every container stands where it stood (each
    // round pins at least one more container, so the rounds are few).
    for (size_t round = 0; round <= held.size(); ++round) {
        const ConfigView now = configurationOf(c);
        std::vector<std::pair<std::string, std::string>> kept;
        for (const auto& [handle, places] : placesOf(now)) {
            const auto before = held.find(handle);
            if (before == held.end() || places.empty() ||
                std::find(c.laidOut.begin(), c.laidOut.end(), handle) != c.laidOut.end())
                continue;
            // A member slot whose drive changed (a spare or a stand-in took
            // it) is where its new drive has it.
            bool moved = false;
            std::string starts;
            for (size_t i = 0; i < places.size(); ++i) {
                uint64_t start = places[i].start;
                if (i < before->second.size() && before->second[i].drive == places[i].drive &&
                    before->second[i].start != start) {
                    start = before->second[i].start;
                    moved = true;
                }
                starts += (starts.empty() ? "" : ",") + std::to_string(start);
            }
            const LogDevView* l = moved ? logDevWithHandle(now, handle) : nullptr;
            if (l != nullptr && !l->leg)
                kept.emplace_back("ld" + std::to_string(l->number), std::move(starts));
        }
        if (kept.empty())
            return;
        for (const auto& [key, starts] : kept)
            if (c.objects.count(key) != 0)
                setObjectPair(c, key, "starts", starts);
    }
}

void keepPlacesOfRequest(ControllerState& c, const ConfigView& was)
{
    keepPlaces(c, was);
    keepPartitionIndexes(c);
    c.laidOut.clear();
}

}  // namespace vyn::hostsim
