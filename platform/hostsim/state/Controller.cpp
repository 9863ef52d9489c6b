#include "platform/hostsim/state/Controller.h"

#include "platform/hostsim/Devices.h"
#include "platform/hostsim/desc/Description.h"
#include "platform/hostsim/fw/ContainerActivity.h"
#include "platform/hostsim/fw/ContainerTasks.h"
#include "platform/hostsim/fw/DeviceAttach.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

namespace vyn::hostsim {

namespace {

constexpr size_t kPendingFibBytes = 512;

std::string hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Hex digits up to the last non-zero byte.
// The bytes in hex up to the last one that is not zero (at least `keep` of
// them): what follows is zeros, which the readers supply. Every save writes
// these, so a digit is a step, not a formatting call.
std::string hexUpToLastNonZero(const std::vector<uint8_t>& bytes, size_t keep = 0)
{
    static const char kDigits[] = "0123456789ABCDEF";
    size_t used = bytes.size();
    while (used > keep && bytes[used - 1] == 0)
        --used;
    std::string out;
    out.reserve(2 * used);
    for (size_t i = 0; i < used; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string formatHexBytes(const std::vector<uint8_t>& bytes) { return quoted(hexUpToLastNonZero(bytes)); }

// One "key = value" line of the state's text.
void keyLine(std::string& t, const std::string& key, const std::string& value) { t += key + " = " + value + "\n"; }

// Log text keeps its line ends as "\n" on one description line.
std::string escapeNewlines(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

std::string unescapeNewlines(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fields of numbered sections "<prefix>N.<field>" of a description, by N.
std::map<unsigned, std::map<std::string, std::string>> numberedSections(const Description& desc,
                                                                          const std::string& prefix)
{
    std::map<unsigned, std::map<std::string, std::string>> out;
    for (const auto& [key, value] : desc.values()) {
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        const size_t dot = key.find('.', prefix.size());
        if (dot == std::string::npos)
            continue;
        out[parseInteger(key.substr(prefix.size(), dot - prefix.size()))][key.substr(dot + 1)] = value;
    }
    return out;
}

// One counter for every revisioned part of the state: a revision of the
// task table is never one of the object lines.
std::atomic<uint64_t>& lastRevision()
{
    static std::atomic<uint64_t> last{0};
    return last;
}

}  // namespace

uint64_t ObjectLines::nextRevision() { return ++lastRevision(); }

uint64_t TaskTable::nextRevision() { return ++lastRevision(); }

uint64_t ControllerTask::ratePerSecond() const
{
    constexpr uint64_t kDefaultSeconds = 60;
    return rate != 0 ? rate : std::max<uint64_t>(total / kDefaultSeconds + (total % kDefaultSeconds != 0), 1);
}

void ControllerTask::moveOn(uint64_t nowMs)
{
    if (status != kRunning)
        return;
    if (nowMs > atMs) {
        // The work of the elapsed time in thousandths of a unit, with what
        // earlier moves left over: however often the task is moved on, it
        // moves at its rate and ends when total / rate says. Counts come
        // from a description: the product is taken wide and the step
        // saturates rather than wraps.
        const unsigned __int128 work = static_cast<unsigned __int128>(ratePerSecond()) * (nowMs - atMs) + carry;
        const unsigned __int128 units = work / 1000;
        carry = static_cast<uint32_t>(work % 1000);
        const uint64_t step = units > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(units);
        done = done >= total || step >= total - done ? total : done + step;
        if (done >= total) {
            status = kEnded;
            carry = 0;
        }
    }
    atMs = std::max(atMs, nowMs);
}

namespace {

// A 64-bit hash of the saved values, eight bytes a step, each value with its
// length so that neighbours cannot run into each other.
class Digest {
public:
    void bytes(const void* data, size_t size)
    {
        word(size);
        const auto* p = static_cast<const uint8_t*>(data);
        for (; size >= 8; p += 8, size -= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            word(v);
        }
        uint64_t tail = 0;
        if (size > 0)
            std::memcpy(&tail, p, size);
        word(tail);
    }
    void word(uint64_t v)
    {
        hash_ = (hash_ ^ v) * 0x100000001B3ULL;
        hash_ ^= hash_ >> 29;
    }
    template <typename T> Digest& operator<<(const T& v)
    {
        if constexpr (std::is_same_v<T, std::string>)
            bytes(v.data(), v.size());
        else if constexpr (std::is_same_v<T, std::vector<uint8_t>>)
            bytes(v.data(), v.size());
        else if constexpr (std::is_same_v<T, RevisionValue>)
            word(uint64_t{v.major} | uint64_t{v.minor} << 8 | uint64_t{v.dash} << 16 | uint64_t{v.build} << 24 |
                 uint64_t{v.hasBuild} << 56);
        else
            word(static_cast<uint64_t>(v));
        return *this;
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace

uint64_t TaskTable::digest() const
{
    if (digestRevision_ == revision_.value)
        return digest_;
    // Two 32-bit values a word.
    const auto pair = [](uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; };
    Digest d;
    d << map_.size();
    for (const auto& [id, task] : map_) {
        d << pair(id, task.status) << task.order;
        if (task.ended())
            continue;
        // Moving a task on adds rate x elapsed ms to done x 1000 + carry and
        // the elapsed ms to atMs: what is left, modulo 2^64, is where its
        // work started from, whichever of its positions was saved.
        const uint64_t origin = task.done * 1000 + task.carry - task.ratePerSecond() * task.atMs;
        d << pair(task.job, task.object) << task.total << task.rate << pair(task.specific[0], task.specific[1])
          << origin << task.finishCode << task.finalUntilMs;
    }
    digest_ = d.value();
    digestRevision_ = revision_.value;
    return digest_;
}

namespace {

// The hash of one container's settings with its number, its bits mixed so
// that the sums of different tables do not cancel out.
uint64_t settingsHash(uint32_t number, const ContainerSettings& set)
{
    Digest d;
    d << number << set.named << set.name << set.userFlags << set.locked << set.readOnly << set.delay
      << set.readCache << set.writeCache << set.buffered << set.snapshotOf << set.taskPriority << set.forceOnlineFlags
      << set.morphTask << set.morphSource << set.morphDestination << set.morphLevel << set.morphMembers
      << set.morphStripe << set.morphExtent << set.poolRead << set.poolWrite << set.poolPolicy << set.created
      << set.uniqueId << set.clearHost << set.rebuildDrive << set.rebuildTask << set.deadMembers.size();
    for (uint32_t m : set.deadMembers)
        d << m;
    uint64_t h = d.value();
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
}

}  // namespace

void SettingsTable::refresh() const
{
    if (rehashAll_) {
        hashes_.clear();
        working_.clear();
        sum_ = 0;
        for (const auto& [number, set] : map_) {
            const uint64_t h = settingsHash(number, set);
            hashes_.emplace_hint(hashes_.end(), number, h);
            sum_ += h;
            if (set.marksWork())
                working_.emplace_hint(working_.end(), number);
        }
        rehashAll_ = false;
        marked_.clear();
        return;
    }
    std::sort(marked_.begin(), marked_.end());
    marked_.erase(std::unique(marked_.begin(), marked_.end()), marked_.end());
    for (uint32_t number : marked_) {
        auto kept = hashes_.find(number);
        if (kept != hashes_.end()) {
            sum_ -= kept->second;
            hashes_.erase(kept);
        }
        working_.erase(number);
        auto entry = map_.find(number);
        if (entry == map_.end())
            continue;
        const uint64_t h = settingsHash(number, entry->second);
        hashes_.emplace(number, h);
        sum_ += h;
        if (entry->second.marksWork())
            working_.insert(number);
    }
    marked_.clear();
}

uint64_t SettingsTable::digest() const
{
    refresh();
    return sum_;
}

std::vector<uint32_t> SettingsTable::numbersWithWork() const
{
    // The marks are the digest's: the entries marked since it was last taken
    // are looked at as they stand, and stay marked for it.
    std::vector<uint32_t> out;
    if (rehashAll_) {
        for (const auto& [number, set] : map_)
            if (set.marksWork())
                out.push_back(number);
        return out;
    }
    if (marked_.empty())
        return std::vector<uint32_t>(working_.begin(), working_.end());
    std::set<uint32_t> working = working_;
    for (uint32_t number : marked_) {
        const auto entry = map_.find(number);
        if (entry != map_.end() && entry->second.marksWork())
            working.insert(number);
        else
            working.erase(number);
    }
    return std::vector<uint32_t>(working.begin(), working.end());
}

// Follows toText value for value: a value saved there and left out here
// would change without being written (PersistenceTest changes every key
// of a state file and checks that the digest moves). The pause's process,
// saved beside the file, counts too.
uint64_t ControllerState::savedDigest() const
{
    Digest d;
    d << index << typeText << oemId << platform << serial[0] << serial[1] << pcbaSerial << firmware << bios << boot
      << driverRevision << memory << pciBus << pciSlot;
    d << optionWord[0] << optionWord[1] << optionWord[2] << supplementVersion << morphMask << ports << globalSpares
      << dedicatedSpares << sasPorts << driverCompatible << openErrno << codeVersionStatus << paused
      << pauseReleaseMs << pauseReleaseAtMs << pausedBy << alarm << alarmSoundTime << resetCount << battery << batteryValid
      << batteryStatus << nvramState << batteryState << batteryReconditions << batteryReplacements << newBatteryValue
      << copyback << statisticsResets << ppiClears << nvlogEntries << deadDriveVersion
      << deadDriveEntries << driveErrorEntries << driveErrorVersion << historyText.digest() << archiveText.digest() << archiveChunk << historyStart
      << ppiEntries << reconfigs << jbodDriver << maxContainers << accessibleContainers << partitions
      << legacyBusInfo << legacyDeviceProbe << multipacket << packetSize << containerRecord << heatSensor[0] << heatSensor[1]
      << heatSensor[2] << cachePolicy << poolMaxDrives << cachePool.size();
    for (uint32_t h : cachePool)
        d << h;
    d << propertiesMask << properties << propertiesReject.size();
    for (uint32_t v : propertiesReject)
        d << v;
    d << stats.version << stats.seconds << stats.reads << stats.writes << stats.ssdHits << stats.mediumErrors;
    d << autoFailover << verifyOn << verifyPriority << verifyTask << raid6Options << phys.size();
    for (const auto& [number, record] : phys)
        d << number << record;
    d << configAge << lastUniqueId << partitionRecords << objects.revision() << pendingAif.size() << pendingAif.digest();
    d << faults.size();
    for (const ArmedFault& f : faults)
        d << f.number << f.trigger << f.argument << faultEffectText(f) << f.skip << f.times << f.seen << f.acted;
    // Every container may carry settings: they enter by the digest their
    // table keeps as entries change.
    d << containerSettings.size() << containerSettings.digest();
    // A container request takes this digest twice, and a controller may hold
    // a task for each of its containers: the tasks enter by the digest their
    // table keeps per revision.
    d << tasks.digest();
    d << pciIds[0] << pciIds[1] << pciIds[2] << pciIds[3] << staged << flashRead[0] << flashRead[1] << flash.size();
    for (const auto& [id, image] : flash)
        d << id << image.digest;
    d << generation << clockMs << wallMs;
    return d.value();
}

namespace {

// The queue's digest is the sum of each FIB's hash times kWeight to the power
// of the FIBs queued after it (modulo 2^64): a FIB queued multiplies the sum
// by kWeight and adds its hash, the oldest taken subtracts its own term. An
// odd weight has an inverse, which gives the oldest term's weight back.
constexpr uint64_t kWeight = 0x9E3779B97F4A7C15ULL;

constexpr uint64_t inverseOf(uint64_t odd)
{
    uint64_t x = odd;  // right in the low three bits; each step doubles them
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}
constexpr uint64_t kWeightInverse = inverseOf(kWeight);
static_assert(kWeight * kWeightInverse == 1, "the weight has no inverse");

// The hash of one FIB, its bits mixed so that the sums of different queues
// do not cancel out.
uint64_t fibHash(const std::vector<uint8_t>& fib)
{
    uint64_t h = flashDigest(fib) ^ fib.size();
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
}

}  // namespace

void NotificationQueue::push_back(Fib fib)
{
    const uint64_t h = fibHash(fib);
    fibs_.push_back(std::move(fib));
    hashes_.push_back(h);
    digest_ = digest_ * kWeight + h;
    weight_ *= kWeight;
}

void NotificationQueue::popOldest()
{
    if (fibs_.empty())
        return;
    weight_ *= kWeightInverse;
    digest_ -= hashes_.front() * weight_;
    fibs_.erase(fibs_.begin());
    hashes_.erase(hashes_.begin());
}

std::vector<NotificationQueue::Fib> NotificationQueue::takeAll()
{
    std::vector<Fib> taken;
    taken.swap(fibs_);
    clear();
    return taken;
}

void NotificationQueue::clear()
{
    fibs_.clear();
    hashes_.clear();
    digest_ = 0;
    weight_ = 1;
}

uint64_t NotificationQueue::digestOf(const std::vector<Fib>& fibs)
{
    uint64_t digest = 0;
    for (const Fib& fib : fibs)
        digest = digest * kWeight + fibHash(fib);
    return digest;
}

uint64_t BulkText::digest() const
{
    if (!hashed_) {
        uint64_t hash = 0xCBF29CE484222325ULL;
        for (char ch : text_) {
            hash ^= static_cast<uint8_t>(ch);
            hash *= 0x100000001B3ULL;
        }
        digest_ = hash;
        hashed_ = true;
    }
    return digest_;
}

uint64_t flashDigest(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

std::vector<uint8_t> parseHexBytes(const std::string& text, size_t size)
{
    std::vector<uint8_t> out(size, 0);
    for (size_t i = 0; i < size && 2 * i + 1 < text.size(); ++i) {
        const std::string pair = text.substr(2 * i, 2);
        char* end = nullptr;
        const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        if (end == nullptr || *end != '\0')
            break;
        out[i] = static_cast<uint8_t>(v);
    }
    return out;
}

namespace {

// The keys of one controller, "adapterN.<key>", of a description.
struct AdapterKeys {
    const Description& desc;
    std::string prefix;
    std::string get(const char* key) const { return desc.get(prefix + key); }
};

// Identity: names, serials, revisions, PCI place and identifiers, and the
// flash images with the revision they staged.
void readIdentity(const AdapterKeys& k, ControllerState& c)
{
    c.typeText = k.get("type_text");
    c.oemId = parseInteger(k.get("oem_id"));
    c.platform = parseInteger(k.get("platform"));
    const std::vector<uint32_t> serial = parseIntList(k.get("serial"));
    c.serial[0] = serial.empty() ? 0 : serial[0];
    c.serial[1] = serial.size() < 2 ? 0 : serial[1];
    c.pcbaSerial = parseInteger(k.get("pcba_serial"));
    c.firmware = parseRevision(k.get("firmware"));
    if (!c.firmware.hasBuild || k.desc.has(k.prefix + "firmware_build"))
        c.firmware.build = parseInteger(k.get("firmware_build"));
    c.firmware.hasBuild = true;
    c.bios = parseRevision(k.get("bios"));
    c.boot = parseRevision(k.get("boot"));
    c.driverRevision = parseRevision(k.get("driver_revision"));
    c.memory = parseInteger(k.get("memory"));
    c.pciBus = parseInteger(k.get("pci_bus"));
    c.pciSlot = parseInteger(k.get("pci_slot"));
}

// Options, limits and the controller's own settings.
void readSettings(const AdapterKeys& k, ControllerState& c)
{
    c.optionWord[0] = parseInteger(k.get("option_word1"));
    c.optionWord[1] = parseInteger(k.get("option_word2"));
    c.optionWord[2] = parseInteger(k.get("option_word3"));
    c.supplementVersion = parseInteger(k.get("supplement_version"));
    c.morphMask = parseInteger(k.get("morph_mask"));
    c.ports = parseInteger(k.get("ports"));
    c.sasPorts = parseInteger(k.get("sas_ports"));
    c.globalSpares = parseInteger(k.get("global_spares"));
    c.dedicatedSpares = parseInteger(k.get("dedicated_spares"));
    c.driverCompatible = k.get("driver_compatible") != "0";
    c.openErrno = static_cast<int>(parseInteger(k.get("open_errno")));
    c.codeVersionStatus = parseInteger(k.get("code_version_status"));
    c.paused = k.get("paused") == "1";
    c.pauseReleaseMs = parseInteger(k.get("pause_release_ms"));
    c.pauseReleaseAtMs = parseWide(k.get("pause_release_at_ms"));
    c.alarm = k.get("alarm");
    c.alarmSoundTime = parseInteger(k.get("alarm_sound_time"));
    c.resetCount = parseInteger(k.get("reset_count"));
    c.battery = k.get("battery");
    c.batteryValid = parseInteger(k.get("battery_valid"));
    c.batteryStatus = parseInteger(k.get("battery_status"));
    c.nvramState = parseInteger(k.get("nvram_state"));
    c.batteryState = parseInteger(k.get("battery_state"));
    c.batteryReconditions = parseInteger(k.get("battery_reconditions"));
    c.batteryReplacements = parseInteger(k.get("battery_replacements"));
    c.newBatteryValue = parseInteger(k.get("new_battery_value"));
    c.copyback = k.get("copyback") == "1";
    c.statisticsResets = parseInteger(k.get("statistics_resets"));
    c.ppiClears = parseInteger(k.get("ppi_clears"));
    c.ppiEntries = parseInteger(k.get("ppi_entries"));
    c.reconfigs = parseInteger(k.get("reconfigs"));
    c.jbodDriver = k.get("jbod_driver") == "1";
    c.maxContainers = parseInteger(k.get("max_containers"));
    c.accessibleContainers = parseInteger(k.get("accessible_containers"));
    c.partitions = parseInteger(k.get("partitions"));
    c.legacyBusInfo = k.get("bus_info") == "legacy";
    c.legacyDeviceProbe = k.get("device_probe") == "legacy";
    c.multipacket = parseInteger(k.get("multipacket"));
    c.packetSize = parseInteger(k.get("packet_size"));
    c.containerRecord = parseInteger(k.get("container_record"));
    const std::vector<uint32_t> heat = parseIntList(k.get("heat_sensor"));
    for (size_t i = 0; i < 3; ++i)
        c.heatSensor[i] = i < heat.size() ? static_cast<int32_t>(heat[i]) : 0;
    c.cachePolicy = parseInteger(k.get("cache_policy"));
    c.poolMaxDrives = parseInteger(k.get("pool_max_drives"));
    if (!k.get("cache_pool").empty())
        c.cachePool = parseIntList(k.get("cache_pool"));
    c.propertiesMask = parseInteger(k.get("properties_mask"));
    c.properties = parseHexBytes(k.get("properties_record"), 480);
    if (!k.get("properties_reject").empty())
        c.propertiesReject = parseIntList(k.get("properties_reject"));
    c.autoFailover = k.get("auto_failover") != "0";
    c.verifyOn = k.get("verify") == "1";
    c.verifyPriority = parseInteger(k.get("verify_priority"));
    c.verifyTask = parseInteger(k.get("verify_task"));
    c.raid6Options = parseHexBytes(k.get("raid6_options"), 340);
    applyRaid6DriveCounts(c.raid6Options, k.get("raid6_drive_counts"), k.get("raid6_rs_drive_counts"));
    c.configAge = parseInteger(k.get("config_age"));
    c.lastUniqueId = parseInteger(k.get("last_unique_id"));
    c.partitionRecords = parseInteger(k.get("partition_records"));
}

// The logs the controller keeps and its statistics.
void readLogs(const AdapterKeys& k, ControllerState& c)
{
    c.nvlogEntries = parseInteger(k.get("nvlog_entries"));
    c.deadDriveVersion = parseInteger(k.get("dead_drive_version"));
    c.deadDriveEntries = parseInteger(k.get("dead_drive_entries"));
    c.driveErrorEntries = parseInteger(k.get("drive_error_entries"));
    c.driveErrorVersion = parseInteger(k.get("drive_error_version"));
    c.historyText = unescapeNewlines(k.get("log.history"));
    c.archiveText = unescapeNewlines(k.get("log.archive"));
    c.archiveChunk = parseInteger(k.get("log.archive_chunk"));
    c.historyStart = parseInteger(k.get("log.history_start"));
    c.stats.version = parseInteger(k.get("log.stats_version"));
    c.stats.seconds = parseInteger(k.get("log.stats_seconds"));
    c.stats.reads = parseWide(k.get("log.stats_reads"));
    c.stats.writes = parseWide(k.get("log.stats_writes"));
    c.stats.ssdHits = parseWide(k.get("log.stats_ssd_hits"));
    c.stats.mediumErrors = parseInteger(k.get("log.stats_medium_errors"));
}

// Flash: the PCI identifiers the images are checked against, the read-back
// identifiers, the staged revision and the images, "flashI = <digest>",
// whose bytes are the files beside the state file, which the state store
// reads.
void readFlash(const AdapterKeys& k, ControllerState& c)
{
    const std::vector<uint32_t> ids = parseIntList(k.get("pci_ids"));
    for (size_t i = 0; i < 4; ++i)
        c.pciIds[i] = i < ids.size() ? ids[i] : 0;
    const std::vector<uint32_t> read = parseIntList(k.get("flash_read"));
    for (size_t i = 0; i < 2; ++i)
        c.flashRead[i] = i < read.size() ? read[i] : static_cast<uint32_t>(i + 1);
    c.staged = parseRevision(k.get("staged"));
    c.staged.hasBuild = true;
    const std::string fp = k.prefix + "flash";
    for (const auto& [key, value] : k.desc.values()) {
        if (key.compare(0, fp.size(), fp) != 0 || key.size() == fp.size() ||
            key.find_first_not_of("0123456789", fp.size()) != std::string::npos)
            continue;
        c.flash[parseInteger(key.substr(fp.size()))].digest = std::strtoull(value.c_str(), nullptr, 16);
    }
}

// The object lines (buses, drives, enclosures, logical drives) as they are
// written, and the SAS phy records.
void readObjects(const AdapterKeys& k, ControllerState& c)
{
    const std::string& p = k.prefix;
    for (const auto& [key, value] : k.desc.values()) {
        if (key.compare(0, p.size(), p) != 0)
            continue;
        const std::string rest = key.substr(p.size());
        const KeyDef* def = findKey(key);
        // A bus's own fields stay with its object.
        const bool busField = rest.compare(0, 3, "bus") == 0 && rest.find('.') != std::string::npos;
        if (def != nullptr && (def->type == KeyType::Object || busField))
            c.objects[rest] = value;
        if (def != nullptr && rest.compare(0, 3, "phy") == 0)
            c.phys[parseInteger(rest.substr(3))] = parseHexBytes(value, 64);
    }
    // A container's own keys ("[adapterN.ldK] image = ...") join its line as pairs.
    std::map<std::string, std::string> withImages;
    for (const auto& [key, line] : c.objects) {
        if (key.compare(0, 2, "ld") != 0 || key.find('.') != std::string::npos)
            continue;
        const std::string image = k.desc.get(p + key + ".image");
        if (!image.empty() && line.find(" image=") == std::string::npos)
            withImages[key] = line + " image=" + image;
    }
    for (const auto& [key, line] : withImages)
        c.objects.set(key, line);
}

// Faults: [adapterN.faultF] with on, errno, skip, times (and the counters
// of a state file).
void readFaults(const AdapterKeys& k, ControllerState& c, std::string* error)
{
    for (const auto& section : numberedSections(k.desc, k.prefix + "fault")) {
        // Named before the lambda: a structured binding cannot be captured.
        const unsigned number = section.first;
        const std::map<std::string, std::string>& fields = section.second;
        auto field = [&fields](const char* name) {
            auto it = fields.find(name);
            return it == fields.end() ? std::string() : it->second;
        };
        Fault f;
        f.on = field("on");
        // One effect per fault; errno when none is named.
        f.effect = "errno = " + field("errno");
        for (const char* effect : {"status", "sense", "truncate", "poke", "total"})
            if (fields.count(effect) != 0)
                f.effect = std::string(effect) + " = " + field(effect);
        f.skip = parseInteger(field("skip"));
        f.times = fields.count("times") ? parseInteger(field("times")) : 1;
        ArmedFault armed;
        if (!armFault(f, number, armed)) {
            if (error != nullptr && error->empty())
                *error = "fault " + std::to_string(number) + " of adapter " + std::to_string(c.index) +
                         " needs 'on' and one valid effect";
            continue;
        }
        armed.seen = parseInteger(field("seen"));
        armed.acted = parseInteger(field("acted"));
        c.faults.push_back(armed);
    }
}

// Pending adapter-initiated FIBs, "pendingK = <hex digits>": the FIB's bytes
// up to its last one that is not zero (all 1024 digits in older files), the
// rest zeros. Then the events a description seeds: [adapterN.eventE] notify
// = code, words = ..., text = ...
void readEvents(const AdapterKeys& k, ControllerState& c)
{
    std::map<unsigned, std::vector<uint8_t>> pending;
    const std::string pp = k.prefix + "pending";
    auto digit = [](char ch) {
        return ch >= '0' && ch <= '9' ? ch - '0'
               : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
               : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    };
    for (const auto& [key, value] : k.desc.values()) {
        if (key.compare(0, pp.size(), pp) != 0 || value.empty() || value.size() % 2 != 0 ||
            value.size() > 2 * kPendingFibBytes)
            continue;
        std::vector<uint8_t> fib(kPendingFibBytes, 0);
        bool ok = true;
        for (size_t i = 0; 2 * i < value.size() && ok; ++i) {
            const int high = digit(value[2 * i]);
            const int low = digit(value[2 * i + 1]);
            ok = high >= 0 && low >= 0;
            fib[i] = ok ? static_cast<uint8_t>(high << 4 | low) : 0;
        }
        if (ok)
            pending[parseInteger(key.substr(pp.size()))] = std::move(fib);
    }
    for (auto& entry : pending)
        c.pendingAif.push_back(std::move(entry.second));
    struct SeededEvent {
        uint32_t code = 0;
        std::vector<uint32_t> words;
        std::string text;
    };
    std::map<unsigned, SeededEvent> events;
    const std::string ep = k.prefix + "event";
    for (const auto& [key, value] : k.desc.values()) {
        if (key.compare(0, ep.size(), ep) != 0)
            continue;
        const size_t dot = key.find('.', ep.size());
        if (dot == std::string::npos)
            continue;
        auto& event = events[parseInteger(key.substr(ep.size(), dot - ep.size()))];
        if (key.compare(dot + 1, std::string::npos, "notify") == 0)
            event.code = parseInteger(value);
        else if (key.compare(dot + 1, std::string::npos, "text") == 0)
            event.text = value;
        else
            event.words = parseIntList(value);
    }
    for (const auto& [number, event] : events)
        c.pendingAif.push_back(notificationFib(event.code, event.words, event.text));
    // A description may seed more than the queue keeps: the newest stay, as
    // if each had been queued in turn.
    while (c.pendingAif.size() > kPendingMax)
        c.pendingAif.popOldest();
}

// One field of what the controller changed on a container.
void readContainerField(const std::string& field, const std::string& value, ControllerState::ContainerSettings& set)
{
    if (field == "named") {
        set.named = value == "1";
    } else if (field == "label") {
        std::vector<uint8_t> bytes = parseHexBytes(value, value.size() / 2);
        while (!bytes.empty() && bytes.back() == 0)
            bytes.pop_back();
        set.name.assign(bytes.begin(), bytes.end());
    } else if (field == "user_flags") {
        set.userFlags = static_cast<uint16_t>(parseInteger(value));
    } else if (field == "locked") {
        set.locked = value == "1";
    } else if (field == "read_only") {
        set.readOnly = value == "1";
    } else if (field == "delay") {
        set.delay = parseInteger(value);
    } else if (field == "read_cache") {
        set.readCache = static_cast<uint8_t>(parseInteger(value));
    } else if (field == "write_cache") {
        set.writeCache = static_cast<uint8_t>(parseInteger(value));
    } else if (field == "buffered") {
        set.buffered = parseInteger(value);
    } else if (field == "snapshot_of") {
        set.snapshotOf = parseInteger(value);
    } else if (field == "dead") {
        std::istringstream list(value);
        std::string item;
        while (std::getline(list, item, ','))
            set.deadMembers.push_back(parseInteger(item));
    } else if (field == "task_priority") {
        set.taskPriority = parseInteger(value);
    } else if (field == "force_online_flags") {
        set.forceOnlineFlags = parseInteger(value);
    } else if (field == "morph_task") {
        set.morphTask = parseInteger(value);
    } else if (field == "morph_source") {
        set.morphSource = parseInteger(value);
    } else if (field == "morph_destination") {
        set.morphDestination = parseInteger(value);
    } else if (field == "morph_level") {
        set.morphLevel = value;
    } else if (field == "morph_members") {
        set.morphMembers = value;
    } else if (field == "morph_stripe") {
        set.morphStripe = parseInteger(value);
    } else if (field == "morph_extent") {
        set.morphExtent = parseWide(value);
    } else if (field == "pool_read") {
        set.poolRead = value == "1";
    } else if (field == "pool_write") {
        set.poolWrite = value == "1";
    } else if (field == "pool_policy") {
        set.poolPolicy = parseInteger(value);
    } else if (field == "created") {
        set.created = parseInteger(value);
    } else if (field == "unique_id") {
        set.uniqueId = parseInteger(value);
    } else if (field == "clear_host") {
        set.clearHost = value;
    } else if (field == "rebuild_drive") {
        set.rebuildDrive = parseInteger(value);
    } else if (field == "rebuild_task") {
        set.rebuildTask = parseInteger(value);
    }
}

// What the controller changed on its containers: [adapterN.containerK].
void readContainerSettings(const AdapterKeys& k, ControllerState& c)
{
    for (const auto& [number, fields] : numberedSections(k.desc, k.prefix + "container")) {
        ControllerState::ContainerSettings& set = c.containerSettings[number];
        for (const auto& [field, value] : fields)
            readContainerField(field, value, set);
    }
}

// A state file keeps a task on one line, read at every load and at every
// save's read-back: one that ended with what a later request can ask of it
// (its final report, and its place among the tasks the controller forgets);
// one that has not with everything that moves it on as well, after its job
// line, which names it first as a description does.
enum class TaskField { Status, Job, Object, Total, Done, Rate, Specific, AtMs, Carry, FinalUntil, FinishCode, Order };
struct TaskLine {
    const char* key;
    const char* fields;
    bool ended;
    std::vector<TaskField> order;
};
const TaskLine kEndedLine = {"ended",
                             "status, job, object, total, done, specific (two values), final_until_ms, finish_code "
                             "and order",
                             true,
                             {TaskField::Status, TaskField::Job, TaskField::Object, TaskField::Total, TaskField::Done,
                              TaskField::Specific, TaskField::FinalUntil, TaskField::FinishCode, TaskField::Order}};
const TaskLine kLiveLine = {"live",
                            "status, object, total, done, rate, specific (two values), at_ms, carry, final_until_ms, "
                            "finish_code and order",
                            false,
                            {TaskField::Status, TaskField::Object, TaskField::Total, TaskField::Done, TaskField::Rate,
                             TaskField::Specific, TaskField::AtMs, TaskField::Carry, TaskField::FinalUntil,
                             TaskField::FinishCode, TaskField::Order}};

std::string taskLine(const ControllerState::Task& t, const TaskLine& form)
{
    std::string out;
    for (TaskField field : form.order) {
        out += out.empty() ? "" : " ";
        switch (field) {
        case TaskField::Status: out += std::to_string(t.status); break;
        case TaskField::Job: out += std::to_string(t.job); break;
        case TaskField::Object: out += hex32(t.object); break;
        case TaskField::Total: out += std::to_string(t.total); break;
        case TaskField::Done: out += std::to_string(t.done); break;
        case TaskField::Rate: out += std::to_string(t.rate); break;
        case TaskField::Specific: out += std::to_string(t.specific[0]) + "," + std::to_string(t.specific[1]); break;
        case TaskField::AtMs: out += std::to_string(t.atMs); break;
        case TaskField::Carry: out += std::to_string(t.carry); break;
        case TaskField::FinalUntil: out += std::to_string(t.finalUntilMs); break;
        case TaskField::FinishCode: out += std::to_string(t.finishCode); break;
        case TaskField::Order: out += std::to_string(t.order); break;
        }
    }
    return out;
}

// The task of a line of `form`; false when the line is not one of that form,
// or its status is not of that form (an end, or not).
bool readTaskLine(const std::string& line, const TaskLine& form, ControllerState::Task& t)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.size() != form.order.size())
        return false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const TaskField field = form.order[i];
        if (field == TaskField::Specific) {
            const std::vector<uint32_t> specific = checkValue(KeyType::IntList, w) ? parseIntList(w)
                                                                                    : std::vector<uint32_t>();
            if (specific.size() != 2)
                return false;
            t.specific[0] = specific[0];
            t.specific[1] = specific[1];
            continue;
        }
        if (!checkValue(KeyType::Wide, w))
            return false;
        const uint64_t v = parseWide(w);
        const bool narrow = field == TaskField::Status || field == TaskField::Job || field == TaskField::Object ||
                            field == TaskField::Carry || field == TaskField::FinishCode;
        if (narrow && v > (field == TaskField::Carry ? 999 : UINT32_MAX))
            return false;
        const uint32_t word = static_cast<uint32_t>(v);
        switch (field) {
        case TaskField::Status: t.status = word; break;
        case TaskField::Job: t.job = word; break;
        case TaskField::Object: t.object = word; break;
        case TaskField::Carry: t.carry = word; break;
        case TaskField::FinishCode: t.finishCode = word; break;
        case TaskField::Total: t.total = v; break;
        case TaskField::Done: t.done = v; break;
        case TaskField::Rate: t.rate = v; break;
        case TaskField::AtMs: t.atMs = v; break;
        case TaskField::FinalUntil: t.finalUntilMs = v; break;
        case TaskField::Order: t.order = v; break;
        case TaskField::Specific: break;
        }
    }
    if (form.ended)
        t.carry = 0;
    return t.ended() == form.ended;
}

// Tasks a description seeds: [adapterN.taskT] job, object, status, total,
// done, rate, specific; a task started at the description's clock. State
// files keep the status as report_status: the status of a state file
// comes from earlier builds, which had running and suspended the other
// way round.
void readTasks(const AdapterKeys& k, ControllerState& c, std::string* error)
{
    using Task = ControllerState::Task;
    const bool stateFile = k.desc.has("hostsim.seed");
    for (const auto& [id, fields] : numberedSections(k.desc, k.prefix + "task")) {
        Task& task = c.tasks[id];
        task.atMs = c.clockMs;
        bool reported = false;
        for (const auto& [field, value] : fields) {
            if (field == kEndedLine.key || field == kLiveLine.key) {
                const TaskLine& form = field == kEndedLine.key ? kEndedLine : kLiveLine;
                if (!readTaskLine(value, form, task) && error != nullptr && error->empty())
                    *error = "the task line '" + k.prefix + "task" + std::to_string(id) + "." + field + " = " +
                             value + "' is not " + form.fields;
            } else if (field == "job") {
                task.job = parseInteger(value);
            } else if (field == "object") {
                task.object = parseInteger(value);
            } else if (field == "report_status") {
                task.status = parseInteger(value);
                reported = true;
            } else if (field == "status" && !reported) {
                task.status = parseInteger(value);
                if (stateFile && task.status == Task::kRunning)
                    task.status = Task::kSuspended;
                else if (stateFile && task.status == Task::kSuspended)
                    task.status = Task::kRunning;
            } else if (field == "total") {
                task.total = parseWide(value);
            } else if (field == "done") {
                task.done = parseWide(value);
            } else if (field == "rate") {
                task.rate = parseWide(value);
            } else if (field == "at_ms") {
                task.atMs = parseWide(value);
            } else if (field == "carry") {
                task.carry = std::min<uint32_t>(parseInteger(value), 999);
            } else if (field == "final_until_ms") {
                task.finalUntilMs = parseWide(value);
            } else if (field == "finish_code") {
                task.finishCode = parseInteger(value);
            } else if (field == "order") {
                task.order = parseWide(value);
            } else if (field == "specific") {
                const std::vector<uint32_t> words = parseIntList(value);
                for (size_t n = 0; n < 2; ++n)
                    task.specific[n] = n < words.size() ? words[n] : 0;
            }
        }
    }
}

}  // namespace

ControllerState ControllerState::fromDescription(const Description& desc, unsigned index, std::string* error)
{
    const AdapterKeys keys{desc, "adapter" + std::to_string(index) + "."};
    ControllerState c;
    c.index = index;
    readIdentity(keys, c);
    readSettings(keys, c);
    readLogs(keys, c);
    readFlash(keys, c);
    readObjects(keys, c);
    readFaults(keys, c, error);
    readEvents(keys, c);
    c.generation = parseWide(desc.get("hostsim.generation"));
    c.clockMs = parseWide(desc.get("hostsim.clock_ms"));
    c.wallMs = parseWide(desc.get("hostsim.wall_ms"));
    readContainerSettings(keys, c);
    // What is kept of the settings is worked out once, as they were read:
    // the settling of each request then walks the entries that mark work.
    c.containerSettings.digest();
    readTasks(keys, c, error);
    // Numbers are given once: what the lines do not keep yet is numbered
    // now, and kept from the next save on. What an older release left held
    // for nothing goes first, and a task it left on a number no container
    // holds ends (a description's seeded tasks stand as written).
    const bool freed = freeIdleMorphNumbers(c);
    const bool legs = keepLegNumbers(c);
    const bool morphs = numberLoadedMorphs(c);
    const bool members = hideVolumeMembers(c);
    const bool orphans = desc.has("hostsim.seed") && endOrphanedTasks(c);
    const bool partitions = keepPartitionIndexes(c);
    c.numbersUnsaved = freed || legs || morphs || members || orphans || partitions;
    return c;
}

// Identity, options, limits and what the driver answers.
void ControllerState::identityLines(std::string& t) const
{
    keyLine(t, "type_text", quoted(typeText));
    keyLine(t, "oem_id", std::to_string(oemId));
    keyLine(t, "platform", std::to_string(platform));
    keyLine(t, "serial", hex32(serial[0]) + "," + hex32(serial[1]));
    keyLine(t, "pcba_serial", hex32(pcbaSerial));
    RevisionValue fw = firmware;
    fw.hasBuild = false;
    keyLine(t, "firmware", formatRevision(fw));
    keyLine(t, "firmware_build", std::to_string(firmware.build));
    keyLine(t, "bios", formatRevision(bios));
    keyLine(t, "boot", formatRevision(boot));
    keyLine(t, "driver_revision", formatRevision(driverRevision));
    keyLine(t, "memory", hex32(memory));
    keyLine(t, "pci_bus", std::to_string(pciBus));
    keyLine(t, "pci_slot", std::to_string(pciSlot));
    keyLine(t, "option_word1", hex32(optionWord[0]));
    keyLine(t, "option_word2", hex32(optionWord[1]));
    keyLine(t, "option_word3", hex32(optionWord[2]));
    keyLine(t, "supplement_version", std::to_string(supplementVersion));
    keyLine(t, "morph_mask", hex32(morphMask));
    keyLine(t, "ports", std::to_string(ports));
    keyLine(t, "global_spares", std::to_string(globalSpares));
    keyLine(t, "dedicated_spares", std::to_string(dedicatedSpares));
    keyLine(t, "sas_ports", std::to_string(sasPorts));
    keyLine(t, "driver_compatible", driverCompatible ? "1" : "0");
    keyLine(t, "open_errno", std::to_string(openErrno));
    keyLine(t, "code_version_status", std::to_string(codeVersionStatus));
}

// The controller's own settings, logs and records.
void ControllerState::settingLines(std::string& t) const
{
    keyLine(t, "paused", paused ? "1" : "0");
    keyLine(t, "pause_release_ms", std::to_string(pauseReleaseMs));
    keyLine(t, "pause_release_at_ms", std::to_string(pauseReleaseAtMs));
    keyLine(t, "alarm", alarm);
    keyLine(t, "alarm_sound_time", std::to_string(alarmSoundTime));
    keyLine(t, "reset_count", std::to_string(resetCount));
    keyLine(t, "battery", battery);
    keyLine(t, "battery_valid", hex32(batteryValid));
    keyLine(t, "battery_status", hex32(batteryStatus));
    keyLine(t, "nvram_state", std::to_string(nvramState));
    keyLine(t, "battery_state", std::to_string(batteryState));
    keyLine(t, "battery_reconditions", std::to_string(batteryReconditions));
    keyLine(t, "battery_replacements", std::to_string(batteryReplacements));
    keyLine(t, "new_battery_value", hex32(newBatteryValue));
    keyLine(t, "copyback", copyback ? "1" : "0");
    keyLine(t, "statistics_resets", std::to_string(statisticsResets));
    keyLine(t, "ppi_clears", std::to_string(ppiClears));
    keyLine(t, "nvlog_entries", std::to_string(nvlogEntries));
    keyLine(t, "dead_drive_version", std::to_string(deadDriveVersion));
    keyLine(t, "dead_drive_entries", std::to_string(deadDriveEntries));
    keyLine(t, "drive_error_entries", std::to_string(driveErrorEntries));
    keyLine(t, "drive_error_version", std::to_string(driveErrorVersion));
    keyLine(t, "log.history", quoted(escapeNewlines(historyText)));
    keyLine(t, "log.archive", quoted(escapeNewlines(archiveText)));
    keyLine(t, "log.archive_chunk", std::to_string(archiveChunk));
    keyLine(t, "log.history_start", std::to_string(historyStart));
    keyLine(t, "ppi_entries", std::to_string(ppiEntries));
    keyLine(t, "reconfigs", std::to_string(reconfigs));
    keyLine(t, "jbod_driver", jbodDriver ? "1" : "0");
    keyLine(t, "max_containers", std::to_string(maxContainers));
    keyLine(t, "accessible_containers", std::to_string(accessibleContainers));
    keyLine(t, "partitions", std::to_string(partitions));
    keyLine(t, "bus_info", legacyBusInfo ? "legacy" : "enhanced");
    keyLine(t, "device_probe", legacyDeviceProbe ? "legacy" : "enhanced");
    keyLine(t, "multipacket", std::to_string(multipacket));
    keyLine(t, "packet_size", std::to_string(packetSize));
    keyLine(t, "container_record", std::to_string(containerRecord));
    keyLine(t, "heat_sensor", std::to_string(static_cast<uint32_t>(heatSensor[0])) + "," +
                            std::to_string(static_cast<uint32_t>(heatSensor[1])) + "," +
                            std::to_string(static_cast<uint32_t>(heatSensor[2])));
    keyLine(t, "cache_policy", hex32(cachePolicy));
    keyLine(t, "pool_max_drives", std::to_string(poolMaxDrives));
    keyLine(t, "cache_pool", quoted(formatIntList(cachePool)));
    keyLine(t, "properties_mask", hex32(propertiesMask));
    keyLine(t, "properties_record", formatHexBytes(properties));
    keyLine(t, "properties_reject", quoted(formatIntList(propertiesReject)));
    keyLine(t, "log.stats_version", std::to_string(stats.version));
    keyLine(t, "log.stats_seconds", std::to_string(stats.seconds));
    keyLine(t, "log.stats_reads", std::to_string(stats.reads));
    keyLine(t, "log.stats_writes", std::to_string(stats.writes));
    keyLine(t, "log.stats_ssd_hits", std::to_string(stats.ssdHits));
    keyLine(t, "log.stats_medium_errors", std::to_string(stats.mediumErrors));
    keyLine(t, "auto_failover", autoFailover ? "1" : "0");
    keyLine(t, "verify", verifyOn ? "1" : "0");
    keyLine(t, "verify_priority", std::to_string(verifyPriority));
    keyLine(t, "verify_task", std::to_string(verifyTask));
    keyLine(t, "raid6_options", formatHexBytes(raid6Options));
    for (const auto& [number, record] : phys)
        keyLine(t, "phy" + std::to_string(number), formatHexBytes(record));
}

// Flash: the identifiers, the staged revision and each image's digest.
void ControllerState::flashLines(std::string& t) const
{
    keyLine(t, "pci_ids", hex32(pciIds[0]) + "," + hex32(pciIds[1]) + "," + hex32(pciIds[2]) + "," + hex32(pciIds[3]));
    keyLine(t, "staged", formatRevision(staged));
    keyLine(t, "flash_read", std::to_string(flashRead[0]) + "," + std::to_string(flashRead[1]));
    for (const auto& [id, image] : flash) {
        char digest[20];
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(image.digest));
        keyLine(t, "flash" + std::to_string(id), quoted(digest));
    }
}

// The configuration: its age, the last unique id, the object lines and the
// notifications waiting for a channel.
void ControllerState::objectLines(std::string& t) const
{
    keyLine(t, "config_age", std::to_string(configAge));
    if (lastUniqueId != 0)
        keyLine(t, "last_unique_id", hex32(lastUniqueId));
    keyLine(t, "partition_records", std::to_string(partitionRecords));
    for (const auto& [key, value] : objects)
        keyLine(t, key, value);
    // Every save writes the whole queue and every new process reads it: a
    // notification is mostly zeros.
    for (size_t k = 0; k < pendingAif.size(); ++k)
        keyLine(t, "pending" + std::to_string(k), hexUpToLastNonZero(pendingAif[k], 1));
}

// Faults with their counters.
void ControllerState::faultLines(std::string& t) const
{
    for (const ArmedFault& f : faults) {
        const std::string k = "fault" + std::to_string(f.number) + ".";
        keyLine(t, k + "on", f.trigger + " " + f.argument);
        const std::string effect = faultEffectText(f);
        const size_t eq = effect.find(" = ");
        keyLine(t, k + effect.substr(0, eq), effect.substr(eq + 3));
        keyLine(t, k + "skip", std::to_string(f.skip));
        keyLine(t, k + "times", std::to_string(f.times));
        keyLine(t, k + "seen", std::to_string(f.seen));
        keyLine(t, k + "acted", std::to_string(f.acted));
    }
}

// What the controller changed on each container.
void ControllerState::containerLines(std::string& t) const
{
    // Numbers no container can have (settings of the controller as a whole
    // are kept under an owner above them) are not kept.
    for (const auto& [number, set] : containerSettings) {
        if (number > kMaxKeyNumber)
            continue;
        const std::string k = "container" + std::to_string(number) + ".";
        // Every entry names whether it was named and its morph task (0 for
        // none), so that it reads back as an entry; any other key only where
        // it holds more than a new container has, so that a container's
        // settings cost every later load and save what they hold.
        const auto keyIfHeld = [&](bool held, const char* key, const std::string& value) {
            if (held)
                keyLine(t, k + key, value);
        };
        keyLine(t, k + "named", set.named ? "1" : "0");
        keyIfHeld(!set.name.empty(), "label",
                  formatHexBytes(std::vector<uint8_t>(set.name.begin(), set.name.end())));
        keyIfHeld(set.userFlags != 0, "user_flags", hex32(set.userFlags));
        keyIfHeld(set.locked, "locked", "1");
        keyIfHeld(set.readOnly, "read_only", "1");
        keyIfHeld(set.delay != 0, "delay", std::to_string(set.delay));
        keyIfHeld(set.readCache != 0, "read_cache", std::to_string(set.readCache));
        keyIfHeld(set.writeCache != 0, "write_cache", std::to_string(set.writeCache));
        keyIfHeld(set.buffered != 0, "buffered", std::to_string(set.buffered));
        keyIfHeld(set.snapshotOf != 0xFFFFFFFFu, "snapshot_of", hex32(set.snapshotOf));
        if (!set.deadMembers.empty()) {
            std::string dead;
            for (uint32_t m : set.deadMembers)
                dead += (dead.empty() ? "" : ",") + std::to_string(m);
            keyLine(t, k + "dead", dead);
        }
        keyIfHeld(set.taskPriority != 0, "task_priority", std::to_string(set.taskPriority));
        keyIfHeld(set.forceOnlineFlags != 0, "force_online_flags", hex32(set.forceOnlineFlags));
        keyLine(t, k + "morph_task", std::to_string(set.morphTask));
        keyIfHeld(set.morphSource != 0xFFFFFFFFu, "morph_source", hex32(set.morphSource));
        keyIfHeld(set.morphDestination != 0xFFFFFFFFu, "morph_destination", hex32(set.morphDestination));
        // The morph's target, written while a morph runs: a later process
        // applies it when the task ends.
        if (set.morphTask != 0) {
            keyLine(t, k + "morph_level", quoted(set.morphLevel));
            keyLine(t, k + "morph_members", quoted(set.morphMembers));
            keyLine(t, k + "morph_stripe", std::to_string(set.morphStripe));
            keyLine(t, k + "morph_extent", std::to_string(set.morphExtent));
        }
        keyIfHeld(set.poolRead, "pool_read", "1");
        keyIfHeld(set.poolWrite, "pool_write", "1");
        keyIfHeld(set.poolPolicy != 0, "pool_policy", std::to_string(set.poolPolicy));
        keyIfHeld(set.created != 0, "created", std::to_string(set.created));
        if (set.uniqueId != 0)
            keyLine(t, k + "unique_id", hex32(set.uniqueId));
        // Written only while a zeroing or a rebuild needs them.
        if (!set.clearHost.empty())
            keyLine(t, k + "clear_host", set.clearHost);
        if (set.rebuildDrive != 0xFFFFFFFFu || set.rebuildTask != 0) {
            keyLine(t, k + "rebuild_drive", hex32(set.rebuildDrive));
            keyLine(t, k + "rebuild_task", std::to_string(set.rebuildTask));
        }
    }
}

// Tasks, each on one line.
void ControllerState::taskLines(std::string& t) const
{
    for (const auto& [id, task] : tasks) {
        const std::string k = "task" + std::to_string(id) + ".";
        if (task.ended()) {
            keyLine(t, k + kEndedLine.key, taskLine(task, kEndedLine));
            continue;
        }
        // Settling moves a task on only when it crosses a tenth or ends: it
        // is saved where it stands by the clock (its end, if the clock
        // passed it, is the next settling's).
        Task now = task;
        now.moveOn(clockMs);
        keyLine(t, k + "job", std::to_string(task.job));
        keyLine(t, k + kLiveLine.key, taskLine(now.ended() ? task : now, kLiveLine));
    }
}

// Every value written here also enters savedDigest().
std::string ControllerState::toText(uint64_t seed) const
{
    std::string t = "[adapter" + std::to_string(index) + "]\n";
    identityLines(t);
    settingLines(t);
    flashLines(t);
    objectLines(t);
    faultLines(t);
    containerLines(t);
    taskLines(t);
    t += "\n[hostsim]\n";
    char seedText[32];
    std::snprintf(seedText, sizeof seedText, "0x%016llX", static_cast<unsigned long long>(seed));
    keyLine(t, "seed", seedText);
    keyLine(t, "generation", std::to_string(generation));
    keyLine(t, "clock_ms", std::to_string(clockMs));
    keyLine(t, "wall_ms", std::to_string(wallMs));
    return t;
}

}  // namespace vyn::hostsim
