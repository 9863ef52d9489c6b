// What a description may say only if a controller could report it: checks
// over its object lines (drives, enclosures, buses, containers) that no
// single value shows. Each refusal names the line of the object that breaks
// the rule, the later one where two objects collide.
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/desc/Keys.h"
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/fw/ContainerActivity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace vyn::hostsim {

namespace {

// Bus, target and LUN are one byte each in every address the firmware and
// the host carry, so is a bus's target count at most 256.
constexpr unsigned long kMaxAddressPart = 255;
constexpr unsigned long kMaxTargets = 256;
constexpr uint64_t kBlockBytes = 512;
// The library's adapter open takes a controller of 1 to 256 containers (its
// highest number below 256); it opens no other, and serves none of its
// logical drives.
constexpr uint32_t kMaxContainersOpened = 256;
// The library reads a controller's devices, drives and enclosure devices
// alike, in one list of 512 handles: a device past them it never sees, and a
// request naming it is refused as one not there.
constexpr size_t kMaxDevicesListed = 512;
// The most blocks of 512 bytes the host's 64-bit byte counts hold.
constexpr uint64_t kMaxHostBlocks = UINT64_MAX / kBlockBytes;

bool decimal(const std::string& text, unsigned long limit, unsigned long& out)
{
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
        return false;
    out = std::stoul(text);
    return out <= limit;
}

using Address = std::tuple<unsigned long, unsigned long, unsigned long>;

// "bus:target[:lun]"
bool readAddress(const std::string& text, Address& out)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    unsigned long v[3] = {0, 0, 0};
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    for (size_t i = 0; i < parts.size(); ++i)
        if (!decimal(parts[i], kMaxAddressPart, v[i]))
            return false;
    out = Address{v[0], v[1], v[2]};
    return true;
}

std::vector<std::string> commaList(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const size_t comma = text.find(',', from);
        out.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return out;
        from = comma + 1;
    }
}

class AdapterCheck {
public:
    AdapterCheck(const Description& desc, const std::string& prefix, ObjectSource source, std::string& error)
        : desc_(desc), prefix_(prefix), source_(source), error_(error)
    {
    }

    bool run()
    {
        // The adapter's object lines, in the order they were given.
        std::vector<std::string> keys;
        for (const auto& [key, value] : desc_.values()) {
            if (key.compare(0, prefix_.size(), prefix_) != 0)
                continue;
            const KeyDef* def = findKey(key);
            if (def != nullptr && def->type == KeyType::Object)
                keys.push_back(key);
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [this](const std::string& a, const std::string& b) { return desc_.rank(a) < desc_.rank(b); });
        if (!containerCount())
            return false;
        for (const std::string& key : keys)
            if (std::count(desc_.values().at(key).begin(), desc_.values().at(key).end(), '"') % 2 != 0)
                return fail(key, "a quote in '" + key + "' is not closed");
        for (const std::string& key : keys)
            if (!(is(key, "bus") ? bus(key) : is(key, "drive") ? drive(key) : is(key, "encl") ? enclosure(key) : true))
                return false;
        for (const std::string& key : keys)
            if (is(key, "ld") && !container(key))
                return false;
        return legNumbers() && uniqueIds(keys) && morphTargets() && containerSizes(keys);
    }

private:
    // "<prefix><kind>N" exactly.
    bool is(const std::string& key, const char* kind) const
    {
        const std::string head = prefix_ + kind;
        return key.size() > head.size() && key.compare(0, head.size(), head) == 0 &&
               std::all_of(key.begin() + static_cast<long>(head.size()), key.end(),
                           [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
    }
    std::string name(const std::string& key) const { return key.substr(prefix_.size()); }

    bool fail(const std::string& key, const std::string& what)
    {
        error_ = desc_.where(key) + ": " + what;
        return false;
    }

    void split(const std::string& key, std::vector<std::string>& words, std::map<std::string, std::string>& pairs) const
    {
        splitShorthand(desc_.values().at(key), &words, &pairs);
    }

    // Two devices never answer at one address.
    bool place(const std::string& key, const Address& at)
    {
        auto [it, fresh] = devices_.emplace(at, key);
        if (fresh)
            return true;
        return fail(key, "'" + name(key) + "' is at the address of '" + name(it->second) + "'");
    }

    bool bus(const std::string& key)
    {
        std::vector<std::string> words;
        std::map<std::string, std::string> pairs;
        split(key, words, pairs);
        unsigned long targets = 0;
        if (words.size() >= 2 && !decimal(words[1], kMaxTargets, targets))
            return fail(key, "the target count '" + words[1] + "' of '" + name(key) + "' is not 0 to 256");
        return true;
    }

    bool drive(const std::string& key)
    {
        std::vector<std::string> words;
        std::map<std::string, std::string> pairs;
        split(key, words, pairs);
        Address at;
        if (words.size() < 2 || !readAddress(words[0], at))
            return fail(key, "'" + name(key) + "' needs <bus:target[:lun]> <kind> <size>");
        // Tapes, optical drives and other devices may hold no medium; a
        // disk always has blocks.
        const bool disk = words[1] != "tape" && words[1] != "cdrom" && words[1] != "other";
        uint64_t blocks = 0;
        if (words.size() < 3 && disk)
            return fail(key, "'" + name(key) + "' needs <bus:target[:lun]> <kind> <size>");
        if (words.size() >= 3 && !size(key, words[2], blocks))
            return false;
        if (disk && blocks < 1)
            return fail(key, "'" + name(key) + "' has no blocks (size '" + words[2] + "')");
        drives_.emplace(at, key);
        if (!disk)
            notDisks_.emplace(at, words[1]);
        diskBlocks_ += disk ? blocks : 0;
        // A drive the controller lost is not among the devices it lists.
        if (pairs["state"] != "missing" && !listed(key))
            return false;
        return place(key, at);
    }

    // One more device of those the controller lists.
    bool listed(const std::string& key)
    {
        if (++listed_ <= kMaxDevicesListed)
            return true;
        return fail(key, "'" + name(key) + "' is device " + std::to_string(listed_) + " of the controller, past the " +
                             std::to_string(kMaxDevicesListed) +
                             " drives and enclosure devices the library lists of one controller");
    }

    // A size the controller counts in its 64-bit block counts; one past them
    // would be reported as some other size, or as none.
    bool size(const std::string& key, const std::string& text, uint64_t& blocks)
    {
        const SizeText read = readSizeText(text, &blocks);
        if (read == SizeText::NotASize)
            return fail(key, "the size '" + text + "' of '" + name(key) + "' is not a size");
        if (read == SizeText::PastBlockCounts)
            return fail(key, "the size '" + text + "' of '" + name(key) + "' is more than 2^64 - 1 blocks");
        // The host counts a device's bytes in 64 bits too: past them it
        // would be shown as some other size.
        if (blocks > UINT64_MAX / kBlockBytes)
            return fail(key, "the size '" + text + "' of '" + name(key) + "' is more than 2^64 - 1 bytes");
        return true;
    }

    // A stripe the controller reports it can lay out (CT 73): one of its
    // sizes, never cut to fewer bits.
    bool stripe(const std::string& key, const std::string& text)
    {
        uint64_t blocks = 0;
        if (readSizeText(text, &blocks) != SizeText::Blocks || !stripeAllowed(blocks))
            return fail(key, "the stripe '" + text + "' of '" + name(key) +
                                 "' is no power of two from 8K to 1M (the controller's stripes)");
        return true;
    }

    bool enclosure(const std::string& key)
    {
        std::vector<std::string> words;
        std::map<std::string, std::string> pairs;
        split(key, words, pairs);
        Address at;
        if (words.size() < 2 || !readAddress(words[1], at))
            return fail(key, "'" + name(key) + "' needs <ses2|safte> <bus:target[:lun]>");
        return listed(key) && place(key, at);
    }

    bool container(const std::string& key)
    {
        std::vector<std::string> words;
        std::map<std::string, std::string> pairs;
        split(key, words, pairs);
        const uint32_t number = parseInteger(key.substr(prefix_.size() + 2));
        if (!numbered(key, number))
            return false;
        if (words.size() < 2)
            return fail(key, "'" + name(key) + "' needs <level> <members>");
        if (words[0] == "snapshot")
            return snapshot(key, words[1]);
        bool overLegs = false;
        if (!containerLevel(words[0], &overLegs))
            return fail(key, "'" + words[0] + "' of '" + name(key) + "' is no container level");
        const std::vector<std::string> members = commaList(words[1]);
        size_t legCount = 0;
        uint64_t blocks = 0;
        const auto sized = pairs.find("size");
        return containerMembers(key, words[0], members) && stripeOf(key, pairs) &&
               legsOf(key, number, members.size(), overLegs, pairs, legCount) &&
               keptOf(key, number, pairs, legCount, members.size() + legCount) &&
               (sized == pairs.end() || sized->second == "max" || size(key, sized->second, blocks));
    }

    // The controller lists no container past its count, and a creation on
    // the drives of one it does not list would find their blocks taken.
    bool numbered(const std::string& key, uint32_t number)
    {
        if (number >= maxContainers())
            return fail(key, "'" + name(key) + "' is numbered past the " + std::to_string(maxContainers()) +
                                 " containers of the controller (max_containers)");
        // One past those the host reaches stands as a move (CT 21) leaves
        // it: held by its number, never listed to the host.
        numbers_.insert(number);
        return true;
    }

    // "snapshot N": what it stands over is the firmware's record, which may
    // name a container gone or itself.
    bool snapshot(const std::string& key, const std::string& over)
    {
        unsigned long n = 0;
        if (!decimal(over, 0xFFFFFFFFul, n))
            return fail(key, "'" + name(key) + "' is a snapshot of '" + over + "', no container number");
        return true;
    }

    // A member is the drive at its address ("0:0", "0:0:0" and "00:0" are
    // one drive) or the container of its number.
    bool containerMembers(const std::string& key, const std::string& level, const std::vector<std::string>& members)
    {
        std::set<Address> namedDrives;
        std::set<std::string> namedContainers;
        std::vector<std::string> overContainers;
        for (const std::string& m : members) {
            const std::string shown = "'" + name(key) + "' member '" + m + "'";
            if (m.compare(0, 2, "ld") == 0) {
                // A volume or stripe over containers of the description.
                if (level != "volume" && level != "raid0")
                    return fail(key, shown + ": only volume and raid0 are built over containers");
                if (!is(prefix_ + m, "ld") || !desc_.has(prefix_ + m) || prefix_ + m == key)
                    return fail(key, shown + " is no other container of the description");
                if (!namedContainers.insert(m).second)
                    return fail(key, shown + " is named twice");
                overContainers.push_back(m);
            } else {
                Address at;
                if (!readAddress(m, at))
                    return fail(key, shown + " is no address");
                if (drives_.count(at) == 0)
                    return fail(key, shown + " is no drive of the description");
                // A tape or optical drive holds no partitions of a container.
                if (notDisks_.count(at) != 0)
                    return fail(key, shown + " is no disk (" + notDisks_.at(at) + ")");
                if (!namedDrives.insert(at).second)
                    return fail(key, shown + " is named twice");
            }
        }
        return hiddenMembers(key, overContainers);
    }

    bool stripeOf(const std::string& key, const std::map<std::string, std::string>& pairs)
    {
        const auto striped = pairs.find("stripe");
        return striped == pairs.end() || stripe(key, striped->second);
    }

    // The legs a line's members form; `legCount` those of a level over legs.
    bool legsOf(const std::string& key, uint32_t number, size_t members, bool overLegs,
                const std::map<std::string, std::string>& pairs, size_t& legCount)
    {
        const auto legs = pairs.find("legs");
        if (legs == pairs.end() && !overLegs)
            return true;
        unsigned long n = 2;
        if (legs != pairs.end() && !decimal(legs->second, members, n))
            return fail(key, "'" + name(key) + "' has legs=" + legs->second + " over " + std::to_string(members) +
                                 " members");
        if (n == 0 || members % n != 0)
            return fail(key, "the " + std::to_string(members) + " members of '" + name(key) + "' do not form " +
                                 std::to_string(n) + " legs");
        // Legs are numbered downwards from the highest container number, in
        // the order of their containers' numbers.
        legs_.emplace(number, std::make_pair(key, n));
        legCount = overLegs ? n : 0;
        return true;
    }

    // The numbers a line keeps: no more than it has legs, sources of a
    // running morph, or partition-table entries (its members and legs).
    bool keptOf(const std::string& key, uint32_t number, const std::map<std::string, std::string>& pairs,
                size_t legCount, size_t entries)
    {
        const KeptNumbers kept = keptNumbersOf(pairs);
        const auto said = [&pairs](const char* pair) { return std::string(pair) + "=" + pairs.at(pair); };
        if (kept.unreadable != nullptr)
            return fail(key, "'" + name(key) + "' keeps " + said(kept.unreadable) + ", which is no list of " +
                                 (std::strcmp(kept.unreadable, kPartitionIndexes) == 0 ? "partition indexes" : "container numbers"));
        // A number kept for no leg, or for a second source, would be held
        // by nothing the controller shows.
        if (kept.legs.size() > legCount)
            return fail(key, "'" + name(key) + "' keeps " + said(kLegNumbers) + " for its " +
                                 std::to_string(legCount) + " legs");
        if (kept.morphSource.size() > 1)
            return fail(key, "'" + name(key) + "' keeps " + said(kMorphSourceNumber) +
                                 " for the one source of a morph");
        if (source_ == ObjectSource::Description && !morphNumbers(key, number, kept, pairs))
            return false;
        if (source_ == ObjectSource::Description && !partitionIndexes(key, kept.partitionIndexes, entries))
            return false;
        keptNumbers_[number] = {kept.legs, kept.morphSource, kept.morphLegs};
        return true;
    }

    // A morph's numbers are held while it runs, and given back at its end:
    // kept with none running, nothing would ever free them.
    bool morphNumbers(const std::string& key, uint32_t number, const KeptNumbers& kept,
                      const std::map<std::string, std::string>& pairs)
    {
        if ((kept.morphSource.empty() && kept.morphLegs.empty()) || morphRuns(number))
            return true;
        const char* pair = !kept.morphSource.empty() ? kMorphSourceNumber : kMorphLegNumbers;
        return fail(key, "'" + name(key) + "' keeps " + pair + "=" + pairs.at(pair) +
                             " with no morph of it running (container" + std::to_string(number) + ".morph_task)");
    }

    // Whether the description runs a morph of container `number`: its
    // settings name a task that morphs it and has not ended.
    bool morphRuns(uint32_t number) const
    {
        const std::string setting = prefix_ + "container" + std::to_string(number) + ".morph_task";
        const uint32_t id = desc_.has(setting) ? parseInteger(desc_.get(setting)) : 0;
        if (id == 0)
            return false;
        const std::string task = prefix_ + "task" + std::to_string(id) + ".";
        if (!desc_.has(task + "job") || desc_.has(task + "ended") || parseInteger(desc_.get(task + "job")) != kJobMorph)
            return false;
        // A task line gives status and object first; a task of fields, each.
        std::vector<std::string> live;
        std::istringstream words(desc_.has(task + "live") ? desc_.get(task + "live") : "");
        for (std::string w; live.size() < 2 && words >> w;)
            live.push_back(w);
        const uint32_t status = live.size() == 2   ? parseInteger(live[0])
                                : desc_.has(task + "status") ? parseInteger(desc_.get(task + "status"))
                                                             : ControllerState::Task::kRunning;
        const uint32_t object = live.size() == 2 ? parseInteger(live[1]) : parseInteger(desc_.get(task + "object"));
        return object == number &&
               (status == ControllerState::Task::kRunning || status == ControllerState::Task::kSuspended);
    }

    // Each partition-table index a description keeps is one the controller
    // gives: from 1, below the table's limit, held by one member only, and
    // no more of them than the line has entries. Otherwise the controller
    // would give another, or every creation would find the table full.
    bool partitionIndexes(const std::string& key, const std::vector<uint32_t>& kept, size_t entries)
    {
        const std::string said = std::string(kPartitionIndexes) + "=" + formatIntList(kept);
        if (kept.size() > entries)
            return fail(key, "'" + name(key) + "' keeps " + said + " for its " + std::to_string(entries) +
                                 " partition-table entries");
        const uint32_t limit = parseInteger(desc_.get(prefix_ + "partitions"));
        for (uint32_t index : kept) {
            const std::string shown = "the partition index " + std::to_string(index) + " that '" + name(key) + "' keeps";
            if (index == 0)
                return fail(key, shown + " is none the controller gives (its indexes run from 1)");
            if (index >= limit)
                return fail(key, shown + " is past the " + std::to_string(limit) +
                                     " entries of the controller's partition table (partitions)");
            const auto [held, fresh] = partitionIndexes_.emplace(index, name(key));
            if (!fresh)
                return fail(key, shown + (held->second == name(key) ? " is kept twice" : " is kept by '" + held->second + "' too"));
        }
        return true;
    }

    // A count of containers the library opens the controller with.
    bool containerCount()
    {
        const uint32_t count = maxContainers();
        if (count >= 1 && count <= kMaxContainersOpened)
            return true;
        return fail(prefix_ + "max_containers", "max_containers = " + std::to_string(count) +
                                                    " is no container count the library opens a controller with (1 to " +
                                                    std::to_string(kMaxContainersOpened) + ")");
    }

    // The members of a container over containers (a RAID volume) stand
    // where the host does not reach them, as the request that makes one
    // leaves them: under a number the host reaches, each would be listed as
    // a logical drive of its own over the volume's blocks. A state file
    // keeps what the controller holds, and is read as it stands.
    bool hiddenMembers(const std::string& key, const std::vector<std::string>& members)
    {
        if (source_ != ObjectSource::Description)
            return true;
        const uint32_t accessible = accessibleContainers();
        const uint32_t count = maxContainers();
        // Where the host reaches every number of the controller, the bound
        // is its count, and no number is left for such a member.
        const std::string bound =
            accessible < count ? std::to_string(accessible) +
                                     " (accessible_containers): the members of a container over containers are "
                                     "numbered from there up"
                               : std::to_string(count) + " (max_containers; accessible_containers = " +
                                     std::to_string(accessible) +
                                     " lets the host reach every number): the controller has no number the host does "
                                     "not reach for the members of a container over containers";
        for (const std::string& m : members)
            if (parseInteger(m.substr(2)) < std::min(accessible, count))
                return fail(key, "'" + name(key) + "' member '" + m + "' is numbered where the host reaches it, below " +
                                     bound);
        return true;
    }

    // No container holds more than the host's 64-bit byte counts show: the
    // data its members give it, whether or not a size asks for less than
    // they hold. Laying the containers out is a derivation of the view,
    // which every save's read-back would pay: it is done only where the
    // disks could hold that much, since no container holds more than all of
    // them once for each container it is built of.
    bool containerSizes(const std::vector<std::string>& keys)
    {
        // A state file keeps what an earlier release made and saved: such a
        // container is served at the host's counts (configurationOf).
        if (source_ != ObjectSource::Description)
            return true;
        size_t containers = 0;
        for (const std::string& key : keys)
            containers += is(key, "ld") ? 1 : 0;
        if (diskBlocks_ * std::max<size_t>(containers, 1) <= kMaxHostBlocks)
            return true;
        ControllerState c;
        c.maxContainers = maxContainers();
        c.accessibleContainers = accessibleContainers();
        for (const std::string& key : keys)
            if (is(key, "drive") || is(key, "ld"))
                c.objects.set(name(key), desc_.values().at(key));
        const ConfigView v = configurationOf(c);
        const std::string* past = nullptr;
        for (const std::string& key : keys) {
            if (!is(key, "ld"))
                continue;
            if (pastHostByteCounts(v, parseInteger(key.substr(prefix_.size() + 2)))) {
                past = &key;
                break;
            }
        }
        if (past == nullptr)
            return true;
        return fail(*past, "the members of '" + name(*past) + "' hold more than 2^64 - 1 bytes of its data");
    }

    uint32_t maxContainers() const { return parseInteger(desc_.get(prefix_ + "max_containers")); }
    uint32_t accessibleContainers() const { return parseInteger(desc_.get(prefix_ + "accessible_containers")); }

    // Containers the host does not reach, legs and morph sources, hold
    // numbers from accessible_containers below max_containers that nothing
    // else holds, as the controller numbers them: the numbers a line keeps
    // first, then, for legs that keep none, the highest free ones in the
    // order of their containers' numbers.
    bool legNumbers()
    {
        ControllerState limits;
        limits.maxContainers = maxContainers();
        limits.accessibleContainers = accessibleContainers();
        const uint32_t first = std::min(limits.accessibleContainers, limits.maxContainers);
        std::set<uint32_t> held = numbers_;
        std::map<uint32_t, size_t> kept;
        for (const auto& [number, lists] : keptNumbers_) {
            const std::string& key = prefix_ + "ld" + std::to_string(number);
            for (size_t i = 0; i < lists.size(); ++i) {
                for (uint32_t n : lists[i]) {
                    if (n < first || n >= limits.maxContainers || !held.insert(n).second)
                        return fail(key, "the number " + std::to_string(n) + " that '" + name(key) +
                                             "' keeps is no free number from " + std::to_string(first) +
                                             " (accessible_containers) below " +
                                             std::to_string(limits.maxContainers) + " (max_containers)");
                    if (i == 0)
                        ++kept[number];
                }
            }
        }
        for (const auto& [number, leg] : legs_) {
            std::vector<uint32_t> given;
            const size_t missing = leg.second > kept[number] ? leg.second - kept[number] : 0;
            if (!takeHiddenNumbers(limits, held, missing, &given))
                return fail(leg.first, "the legs of '" + name(leg.first) + "' find no free number from " +
                                           std::to_string(first) + " (accessible_containers) below the " +
                                           std::to_string(limits.maxContainers) +
                                           " containers of the controller (max_containers)");
        }
        return true;
    }

    // Every container answers to an id of its own: the unique id its
    // creation gave ("[adapterN.containerK] unique_id"), or the one of its
    // number. Two of one id would answer as one, and the second would be
    // found by no request that names it.
    bool uniqueIds(const std::vector<std::string>& keys)
    {
        struct Held {
            std::string container;
            std::string givenBy;  // the key whose line gives the id
            uint32_t id;
        };
        // The ids given, by the number of their section as the loader files
        // it ("container05" is number 5).
        const std::string section = prefix_ + "container";
        const std::string field = ".unique_id";
        std::map<uint32_t, std::string> givenBy;
        for (const auto& [key, value] : desc_.values()) {
            if (key.size() <= section.size() + field.size() || key.compare(0, section.size(), section) != 0 ||
                key.compare(key.size() - field.size(), field.size(), field) != 0)
                continue;
            const std::string number = key.substr(section.size(), key.size() - section.size() - field.size());
            if (std::all_of(number.begin(), number.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
                givenBy[parseInteger(number)] = key;
        }
        std::vector<Held> held;
        for (const std::string& key : keys) {
            if (!is(key, "ld"))
                continue;
            const uint32_t number = parseInteger(key.substr(prefix_.size() + 2));
            const auto idKey = givenBy.find(number);
            const uint32_t given = idKey != givenBy.end() ? parseInteger(desc_.get(idKey->second)) : 0;
            if (given != 0)
                held.push_back({name(key), idKey->second, given});
            else
                held.push_back({name(key), key, kFirstUniqueId + number});
        }
        std::stable_sort(held.begin(), held.end(), [this](const Held& a, const Held& b) {
            return desc_.rank(a.givenBy) < desc_.rank(b.givenBy);
        });
        std::map<uint32_t, std::string> owners;
        for (const Held& h : held) {
            auto [it, fresh] = owners.emplace(h.id, h.container);
            if (!fresh) {
                char id[16];
                std::snprintf(id, sizeof id, "0x%X", h.id);
                return fail(h.givenBy, "'" + h.container + "' has the unique id " + id + " of '" + it->second + "'");
            }
        }
        return true;
    }

    // The layout a running morph leaves ("[adapterN.containerK]
    // morph_level, morph_members") becomes a container line when its task
    // ends: it is held to what such a line may say.
    bool morphTargets()
    {
        const std::string head = prefix_ + "container";
        for (const auto& [key, value] : desc_.values()) {
            const size_t dot = key.find('.', head.size());
            if (key.compare(0, head.size(), head) != 0 || dot == std::string::npos || dot == head.size() ||
                !std::all_of(key.begin() + static_cast<long>(head.size()), key.begin() + static_cast<long>(dot),
                             [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
                continue;
            const std::string field = key.substr(dot + 1);
            bool overLegs = false;
            if (field == "morph_level" && !value.empty() && !containerLevel(value, &overLegs))
                return fail(key, "the morph level '" + value + "' of '" + name(key) + "' is no container level");
            if (field != "morph_members" || value.empty())
                continue;
            std::set<Address> named;
            for (const std::string& m : commaList(value)) {
                const std::string shown = "'" + name(key) + "' member '" + m + "'";
                Address at;
                if (!readAddress(m, at))
                    return fail(key, shown + " is no address");
                if (drives_.count(at) == 0)
                    return fail(key, shown + " is no drive of the description");
                if (!named.insert(at).second)
                    return fail(key, shown + " is named twice");
            }
        }
        return true;
    }

    const Description& desc_;
    const std::string prefix_;
    const ObjectSource source_;
    std::string& error_;
    // The devices the controller lists so far, and the blocks of its disks.
    size_t listed_ = 0;
    unsigned __int128 diskBlocks_ = 0;
    std::map<Address, std::string> devices_;
    std::map<Address, std::string> drives_;
    // The two-level containers by number: their key and leg count.
    std::map<uint32_t, std::pair<std::string, unsigned long>> legs_;
    // Drives that hold no blocks for a container, by address: their kind.
    std::map<Address, std::string> notDisks_;
    // The numbers of the containers.
    std::set<uint32_t> numbers_;
    // The partition-table indexes the lines keep so far, with the container
    // that keeps each.
    std::map<uint32_t, std::string> partitionIndexes_;
    // The numbers each container's line keeps: its legs', its morph
    // source's, and those its morph's end will give its legs.
    std::map<uint32_t, std::vector<std::vector<uint32_t>>> keptNumbers_;
};

}  // namespace

bool checkObjects(const Description& desc, std::string& error, ObjectSource source)
{
    std::set<std::string> prefixes;
    for (const auto& [key, value] : desc.values()) {
        const size_t dot = key.find('.');
        if (key.compare(0, 7, "adapter") == 0 && dot != std::string::npos && dot > 7)
            prefixes.insert(key.substr(0, dot + 1));
    }
    for (const std::string& prefix : prefixes)
        if (!AdapterCheck(desc, prefix, source, error).run())
            return false;
    return true;
}

}  // namespace vyn::hostsim
