// The simulated driver's FIB transport, SCSI pass-through, event channels and
// host view of containers: the SimHostIo members behind those requests.
#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/DriveFirmware.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Transport.h"
#include "platform/hostsim/fw/ContainerTasks.h"
#include "platform/hostsim/fw/DriveRequests.h"
#include "platform/hostsim/fw/Enclosures.h"
#include "platform/hostsim/state/Derived.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace vyn::hostsim {

namespace {

constexpr size_t kFibBytes = 512;
constexpr size_t kChannelsPerController = 8;
constexpr uint16_t kAifRequest = 700;
// Notifications of containers that changed, came and went.
constexpr uint32_t kContainerChanged = 4;
constexpr uint32_t kContainerAdded = 15;
constexpr uint32_t kContainerDeleted = 16;

// The controller's containers ("ldK" lines) by number, ascending, with their
// lines. Kept per revision of the object lines (keptView): a request that
// changes no line costs no copy.
using ContainerLines = std::vector<std::pair<unsigned, std::string>>;
ContainerLines containerLinesOf(const ControllerState& c)
{
    std::vector<std::pair<unsigned, std::string>> out;
    const auto& lines = c.objects.map();
    for (auto it = lines.lower_bound("ld"); it != lines.end() && it->first.compare(0, 2, "ld") == 0; ++it) {
        const std::string& key = it->first;
        if (key.size() > 2 && std::all_of(key.begin() + 2, key.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }))
            out.emplace_back(static_cast<unsigned>(std::strtoul(key.c_str() + 2, nullptr, 10)), it->second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Raw SCSI request and its reply.
constexpr size_t kSrbChannel = 4;
constexpr size_t kSrbId = 8;
constexpr size_t kSrbLun = 12;
constexpr size_t kSrbCount = 24;
constexpr size_t kSrbCdbSize = 32;
constexpr size_t kSrbCdb = 36;
constexpr size_t kSrbDataAddress = 56;
constexpr size_t kSrbDataCount = 64;
constexpr uint32_t kSrbNoData = 56;
constexpr uint32_t kSrbWithData = 68;
constexpr size_t kReplyBytes = 52;
constexpr size_t kReplySense = 20;
constexpr uint32_t kSrbSuccess = 1;
constexpr uint32_t kSrbError = 4;

// _UNIX_QUERY_DISK.
constexpr size_t kQdValid = 16;
constexpr size_t kQdLocked = 20;
constexpr size_t kQdDeleted = 24;
constexpr size_t kQdInstance = 28;
constexpr size_t kQdName = 32;
constexpr size_t kQdUnmapped = 44;
constexpr size_t kQdBytes = 48;

bool hostSees(const std::string& host) { return host == "exposed" || host == "open"; }

// The kernel's name of its k-th SCSI disk: sda to sdz, then sdaa, sdab, ...,
// sdzz, sdaaa.
std::string diskName(unsigned k)
{
    std::string letters;
    for (unsigned long n = k + 1ul; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
    return "sd" + letters;
}

// How many events wait on each channel of controller `index`: what a request
// delivered is taken back (resize) when its change cannot be kept.
template <class Channels>
std::map<uint32_t, size_t> queueLengths(const Channels& channels, unsigned index)
{
    std::map<uint32_t, size_t> lengths;
    for (const auto& entry : channels)
        if (entry.second.controller == index)
            lengths[entry.first] = entry.second.queue.size();
    return lengths;
}

template <class Channels>
void takeBackDelivered(Channels& channels, const std::map<uint32_t, size_t>& lengths)
{
    for (const auto& [id, length] : lengths) {
        auto it = channels.find(id);
        if (it != channels.end() && it->second.queue.size() > length)
            it->second.queue.resize(length);
    }
}

// A container's line without its host pair: what the host did with a disk
// (shown it, taken it away) is no change of the container the controller
// tells of.
std::string withoutHost(const std::string& line)
{
    std::string out;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        if (line.compare(at, 5, "host=") != 0) {
            if (!out.empty())
                out += ' ';
            out.append(line, at, end - at);
        }
        at = end + 1;
    }
    return out;
}

// Containers that came (15), went (16) or changed (4) since `before`; with
// `hostTold` false, a line whose host pair alone changed is no change.
void raiseContainerEvents(ControllerState& c, const ContainerLines& before, bool hostTold)
{
    const std::shared_ptr<const ContainerLines> kept = keptView<containerLinesOf>(c);
    const ContainerLines& after = *kept;
    const auto byNumber = [](const std::pair<unsigned, std::string>& a, unsigned n) { return a.first < n; };
    const auto find = [&byNumber](const std::vector<std::pair<unsigned, std::string>>& in, unsigned n) {
        auto it = std::lower_bound(in.begin(), in.end(), n, byNumber);
        return it != in.end() && it->first == n ? &*it : nullptr;
    };
    for (const auto& [n, line] : after) {
        const std::pair<unsigned, std::string>* was = find(before, n);
        if (was == nullptr)
            c.raisedAif.push_back(notificationFib(kContainerAdded, {n}));
        else if (was->second != line && (hostTold || withoutHost(was->second) != withoutHost(line)))
            c.raisedAif.push_back(notificationFib(kContainerChanged, {n}));
    }
    for (const auto& [n, line] : before)
        if (find(after, n) == nullptr)
            c.raisedAif.push_back(notificationFib(kContainerDeleted, {n}));
}

// Whatever path a request took, a container it did not lay out anew stands
// where the request found it.
void keepPlacesAfter(ControllerState& c, uint64_t linesBefore, const ConfigView& placedBefore)
{
    if (c.objects.revision() != linesBefore)
        keepPlacesOfRequest(c, placedBefore);
    c.laidOut.clear();
}

}  // namespace

bool SimHostIo::bindDeviceNode(const NodeEntry& node, OpenNode& bind)
{
    if (node.type == 'c' && node.major == kSgMajor && node.minor < generic_.size()) {
        bind.kind = NodeKind::Generic;
        bind.controller = generic_[node.minor].controller;
        bind.deviceKey = generic_[node.minor].key;
        return true;
    }
    if (node.type != 'b' || node.major != kSdMajor)
        return false;
    const unsigned disk = node.minor / 16;
    if (disk == 0) {
        bind.kind = NodeKind::ForeignDisk;
        return true;
    }
    HostDisks::Key owner;
    if (!disks_->ownerOf(disk, owner))
        return false;
    bind.kind = NodeKind::Disk;
    bind.controller = owner.first;
    bind.device = owner.second;
    return true;
}

void SimHostIo::watchHostFile(int fd, const char* path)
{
    // "<prefix><host><suffix>" exactly.
    auto hostIn = [path](const char* prefix, const char* suffix, unsigned& host) {
        const size_t n = std::strlen(prefix);
        if (std::strncmp(path, prefix, n) != 0 || !std::isdigit(static_cast<unsigned char>(path[n])))
            return false;
        char* end = nullptr;
        host = static_cast<unsigned>(std::strtoul(path + n, &end, 10));
        return std::strcmp(end, suffix) == 0;
    };
    unsigned host = 0;
    if (hostIn("/sys/class/scsi_host/host", "/scan", host))
        watched_[fd] = Watched{Observed::Scan, host};
    else if (hostIn("/sys/class/scsi_host/host", "/reset_host", host) || hostIn("/proc/scsi/ulbraid/", "", host))
        watched_[fd] = Watched{Observed::Reset, host};
    else if (std::strcmp(path, "/proc/scsi/scsi") == 0)
        watched_[fd] = Watched{Observed::ProcScsi, 0};
}

void SimHostIo::forgetDescriptor(int fd)
{
    watched_.erase(fd);
    for (auto it = channels_.begin(); it != channels_.end();)
        it = it->second.fd == fd ? channels_.erase(it) : std::next(it);
}

void SimHostIo::registerDevices()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    generic_.clear();
    for (const auto& [index, c] : controllers_) {
        // The host's flags text as provisioned, for a driver that supports JBOD.
        if (c.jbodDriver) {
            const std::string host = std::to_string(hostOf(index));
            const std::string flags = root_ + (driver_.sysfs ? "/sys/class/scsi_host/host" + host + "/flags"
                                                             : "/proc/scsi/ulbraid/" + host);
            std::ifstream in(flags);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Replaced whole: another process reads it meanwhile.
            if (in && text == "\n")
                replaceWhole(flags, "SUPPORTED_JBOD\n", 0644);
        }
        // Generic nodes are numbered in device order over the devices the
        // host has. A stand-in is none of them: it comes and goes with a
        // member's slot, and counted it would move every later device onto
        // its neighbour's node, in this process and in every other one that
        // shares the root, while the text naming each node stayed as the
        // first of them wrote it.
        for (const DeviceView& d : devicesOf(c)) {
            if (d.standIn())
                continue;
            const unsigned m = static_cast<unsigned>(generic_.size());
            std::string addressText;
            if (driver_.sysfs) {
                char dir[96];
                std::snprintf(dir, sizeof dir, "/sys/class/scsi_device/%u:%u:%u:%u/device/generic/dev", hostOf(index),
                              d.bus + 1, d.target, d.lun);
                addressText = dir;
            }
            generic_.push_back(GenericSlot{index, d.key, addressText});
            // A missing drive has no node.
            if (d.state == "missing")
                continue;
            const std::string path = "/dev/sg" + std::to_string(m);
            mknod(path.c_str(), S_IFCHR | 0660, makedev(kSgMajor, m));
        }
    }
    // The host's disks are every process's: what the controllers' states
    // hold now, under the lock, decides which stay.
    StateStore::Guard guard(*store_);
    bool anyContainer = false;
    std::set<HostDisks::Key> seen;
    for (auto& [index, c] : controllers_) {
        store_->refresh(c);
        for (const ContainerHostView& v : containersOf(c)) {
            anyContainer = true;
            if (hostSees(v.host))
                seen.insert(HostDisks::Key(index, v.number));
        }
    }
    // A disk whose container the host no longer sees goes: a process killed
    // before it took the disk away left it, or the state went back.
    const std::map<HostDisks::Key, unsigned> disks = disks_->all();
    for (const auto& [key, k] : disks)
        if (controllers_.count(key.first) != 0 && seen.count(key) == 0)
            hideContainer(key.first, key.second);
    // Where controllers have containers, the host also has a disk of its
    // own, sda, ahead of theirs.
    if (!anyContainer)
        return;
    mknod("/dev/sda", S_IFBLK | 0660, makedev(kSdMajor, 0));
    for (const auto& [index, container] : seen)
        exposeContainer(index, container);
}

void SimHostIo::keepGenericText(unsigned minor)
{
    if (minor >= generic_.size() || generic_[minor].addressText.empty())
        return;
    const std::string path = root_ + generic_[minor].addressText;
    NodeEntry node;
    const bool held = findNode("/dev/sg" + std::to_string(minor), node) && node.type == 'c' &&
                      node.major == kSgMajor && node.minor == minor;
    std::ifstream in(path);
    const bool there = in.is_open();
    const std::string was((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // A text naming a node the registry does not hold would send the
    // library to whatever stands at that path.
    if (!held) {
        if (there)
            std::remove(path.c_str());
        return;
    }
    const std::string text = std::to_string(kSgMajor) + ":" + std::to_string(minor) + "\n";
    if (there && was == text)
        return;
    // Whole or not at all: a text read empty sends the library down another
    // road. One that cannot be written leaves the scan road to the library.
    // A text that is not as it should be may be one whose writer was killed
    // before it was in place: what that writer left beside it goes first.
    removeLeftBeside(path.substr(0, path.rfind('/')));
    if (placeWhole(path, text, 0644) == EEXIST)
        replaceWhole(path, text, 0644);
}

const DeviceView* SimHostIo::genericDevice(const OpenNode& node, const SharedList<DeviceView>& devices)
{
    for (const DeviceView& d : devices)
        if (d.key == node.deviceKey)
            return &d;
    return nullptr;
}

int SimHostIo::exposeContainer(unsigned controller, unsigned container)
{
    unsigned disk = 0;
    int error = 0;
    {
        // The name is the host's, for every process on it.
        StateStore::Guard guard(*store_);
        disk = disks_->take(controller, container, kMaxDisks, &error);
    }
    if (disk == 0)
        return error;
    const std::string node = "/dev/" + diskName(disk);
    if (mknod(node.c_str(), S_IFBLK | 0660, makedev(kSdMajor, 16 * disk)) != 0 && errno != EEXIST) {
        // A disk without its node is none the host can reach: the name goes
        // back, as the kernel's would with a disk it could not add.
        error = errno != 0 ? errno : EIO;
        StateStore::Guard guard(*store_);
        disks_->release(controller, container);
        return error;
    }
    if (driver_.sysfs) {
        char dir[160];
        std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/device/%u:0:%u:0/block/%s", hostOf(controller),
                      hostOf(controller), container, diskName(disk).c_str());
        std::error_code ec;
        std::filesystem::create_directories(root_ + dir, ec);
    }
    return 0;
}

int SimHostIo::hideContainer(unsigned controller, unsigned container)
{
    StateStore::Guard guard(*store_);
    const unsigned disk = disks_->diskOf(controller, container);
    if (disk == 0)
        return 0;
    const std::string node = "/dev/" + diskName(disk);
    // A node the registry could not lose is a disk the host still has.
    if (unlink(node.c_str()) != 0 && errno != ENOENT)
        return errno != 0 ? errno : EIO;
    char dir[128];
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/device/%u:0:%u:0", hostOf(controller),
                  hostOf(controller), container);
    std::error_code ec;
    std::filesystem::remove_all(root_ + dir, ec);
    int error = 0;
    disks_->release(controller, container, &error);
    return error;
}

std::string SimHostIo::diskOf(unsigned adapter, unsigned container) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const unsigned disk = disks_->diskOf(adapter, container);
    return disk == 0 ? std::string() : diskName(disk);
}

unsigned SimHostIo::resetCount(unsigned adapter) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = resets_.find(adapter);
    return it == resets_.end() ? 0 : it->second;
}

ssize_t SimHostIo::writeUnderLock(int fd, const void* buf, size_t len)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ssize_t n = RealHostIo::write(fd, buf, len);
    auto it = watched_.find(fd);
    if (it != watched_.end() && n > 0) {
        const std::string text(static_cast<const char*>(buf), static_cast<size_t>(n));
        if (hostWriteHook_)
            hostWriteHook_(text);
        // What the host did cannot be kept: the write fails as the host's would.
        if (const int error = observeWrite(it->second, text)) {
            errno = error;
            return -1;
        }
    }
    return n;
}

int SimHostIo::observeWrite(const Watched& w, const std::string& text)
{
    auto controllerOf = [&](unsigned host, unsigned& out) {
        if (host < driver_.firstHost || controllers_.count(host - driver_.firstHost) == 0)
            return false;
        out = host - driver_.firstHost;
        return true;
    };
    unsigned controller = 0;
    // The host's acts pass the controller's envelope too: what the controller
    // did meanwhile is settled and told, and one save keeps both.
    const auto onController = [&](const std::function<bool(ControllerState&)>& act) {
        ControllerState& c = controllers_[controller];
        StateStore::Guard guard(*store_);
        store_->refresh(c);
        return underRequest(c, act, Told::ControllerOnly);
    };
    auto show = [&](unsigned container, bool add) {
        enum class Then { Nothing, Expose, Hide } then = Then::Nothing;
        const int error = onController([&](ControllerState& c) {
            for (const ContainerHostView& v : containersOf(c)) {
                if (v.number != container)
                    continue;
                if (add && (v.host == "none" || hostSees(v.host))) {
                    then = Then::Expose;
                    return v.host == "none" && setContainerHost(c, container, "exposed");
                }
                if (!add && hostSees(v.host)) {
                    then = Then::Hide;
                    return setContainerHost(c, container, "none");
                }
                break;
            }
            return false;
        });
        if (error != 0)
            return error;
        if (then == Then::Expose)
            return exposeContainer(controller, container);
        else if (then == Then::Hide)
            return hideContainer(controller, container);
        return 0;
    };
    switch (w.what) {
    case Observed::Reset:
        if (controllerOf(w.host, controller)) {
            // The controller counts the reset with its own, for later runs.
            if (const int error = onController([](ControllerState& c) {
                    ++c.resetCount;
                    return true;
                }))
                return error;
            ++resets_[controller];
        }
        break;
    case Observed::Scan: {
        unsigned bus = 0, target = 0, lun = 0;
        if (std::sscanf(text.c_str(), "%u %u %u", &bus, &target, &lun) == 3 && bus == 0 && lun == 0 &&
            controllerOf(w.host, controller))
            return show(target, true);
        break;
    }
    case Observed::ProcScsi: {
        char verb[16] = {};
        unsigned host = 0, channel = 0, target = 0, lun = 0;
        if (std::sscanf(text.c_str(), "scsi %15[a-z]-single-device %u %u %u %u", verb, &host, &channel, &target,
                        &lun) == 5 &&
            channel == 0 && lun == 0 && controllerOf(host, controller))
            return show(target, std::strcmp(verb, "add") == 0);
        break;
    }
    }
    return 0;
}

void SimHostIo::queueAif(unsigned adapter, const uint8_t* fib512)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<uint8_t> fib(fib512, fib512 + kFibBytes);
    bool delivered = false;
    for (auto& [id, ch] : channels_)
        if (ch.controller == adapter) {
            ch.queue.push_back(fib);
            delivered = true;
        }
    if (delivered || controllers_.count(adapter) == 0)
        return;
    ControllerState& c = controllers_[adapter];
    StateStore::Guard guard(*store_);
    store_->refresh(c);
    c.pendingAif.push_back(fib);
    if (c.pendingAif.size() > kPendingMax)
        c.pendingAif.popOldest();
    store_->save(c);
}

void SimHostIo::raiseEvent(unsigned adapter, uint32_t code, const std::vector<uint32_t>& words,
                           const std::string& text)
{
    queueAif(adapter, notificationFib(code, words, text).data());
}

int SimHostIo::transportIoctl(int fd, OpenNode& node, unsigned long request, void* arg, Request& r)
{
    uint8_t* bytes = static_cast<uint8_t*>(arg);
    if (bytes == nullptr && request != kBlkRrPart)
        return fail(r, EFAULT);
    ControllerState& c = controllers_[node.controller];
    switch (node.kind) {
    case NodeKind::Adapter: {
        StateStore::Guard guard(*store_);
        store_->refresh(c);
        switch (request) {
        case kSendLargeFib:
            return sendFib(c, bytes, kFibLarge, r);
        case kSendRawSrb:
            return rawSrb(c, bytes, r);
        case kQueryDisk:
            return queryDisk(c, bytes, r);
        case kDeleteDisk:
            return deleteDisk(c, bytes, r);
        case kOpenAdapterFib: {
            size_t open = 0;
            for (const auto& [id, ch] : channels_)
                open += ch.controller == node.controller ? 1 : 0;
            if (open >= kChannelsPerController)
                return fail(r, EMFILE);
            const uint32_t id = nextChannel_++;
            // The channel is open for what the request itself raises.
            const int error = underRequest(c, [&](ControllerState& s) {
                Channel& ch = channels_[id] = Channel{node.controller, fd, {}};
                // The first channel takes over what came while none was
                // open: handed over twice, or lost, unless that is kept.
                if (s.pendingAif.empty())
                    return false;
                ch.queue = s.pendingAif.takeAll();
                return true;
            });
            if (error != 0) {
                channels_.erase(id);
                return fail(r, error);
            }
            putLe32(bytes, id);
            record(r);
            return 0;
        }
        case kNextAdapterFib: {
            const uint32_t id = getLe32(bytes);
            auto it = channels_.find(id);
            if (it == channels_.end() || it->second.controller != node.controller)
                return fail(r, EINVAL);
            if (it->second.queue.empty())
                return fail(r, EAGAIN);
            uint8_t* target = nullptr;
            std::memcpy(&target, bytes + 8, sizeof target);
            if (target == nullptr)
                return fail(r, EFAULT);
            std::memcpy(target, it->second.queue.front().data(), kFibBytes);
            it->second.queue.erase(it->second.queue.begin());
            record(r);
            return 0;
        }
        }
        break;
    }
    case NodeKind::Generic:
        if (request == kSgIoRequest)
            return sgIo(node, arg, r);
        if (request == kSgGetScsiId) {
            StateStore::Guard guard(*store_);
            store_->refresh(c);
            const SharedList<DeviceView> devices = devicesOf(c);
            const DeviceView* device = genericDevice(node, devices);
            if (device == nullptr)
                return fail(r, ENXIO);
            const DeviceView& d = *device;
            struct sg_scsi_id id;
            std::memset(&id, 0, sizeof id);
            id.host_no = static_cast<int>(hostOf(node.controller));
            id.channel = static_cast<int>(d.bus + 1);
            id.scsi_id = static_cast<int>(d.target);
            id.lun = static_cast<int>(d.lun);
            id.scsi_type = d.peripheralType();
            std::memcpy(arg, &id, sizeof id);
            record(r);
            return 0;
        }
        break;
    case NodeKind::Disk:
    case NodeKind::ForeignDisk:
        if (request == kScsiGetIdLun) {
            // target | lun << 8 | channel << 16 | host << 24; another host's
            // disk sits on host 0.
            const uint32_t host = node.kind == NodeKind::Disk ? hostOf(node.controller) : 0;
            const uint32_t target = node.kind == NodeKind::Disk ? node.device : 0;
            putLe32(bytes, target | host << 24);
            putLe32(bytes + 4, target);
            record(r);
            return 0;
        }
        if (request == kBlkRrPart) {
            ++rereadCount_;
            record(r);
            return 0;
        }
        break;
    }
    r.unhandled = true;
    return fail(r, ENOTTY);
}

void SimHostIo::pokeRecord(unsigned long request, uint8_t* bytes, const ArmedFault& fault)
{
    if (request == kQueryDisk)
        pokeField(bytes, kQdBytes, fault);
    else if (request == kDeleteDisk)
        pokeField(bytes, 8, fault);
}

int SimHostIo::closeChannel(uint32_t id, Request& r)
{
    auto it = channels_.find(id);
    if (it == channels_.end())
        return fail(r, EINVAL);
    channels_.erase(it);
    record(r);
    return 0;
}

int SimHostIo::sendFib(ControllerState& c, uint8_t* bytes, size_t size, Request& r)
{
    if (r.senderSize != size) {
        r.rejected = "sender_size";
        return fail(r, EINVAL);
    }
    ArmedFault fault;
    bool faulted = faultFor(static_cast<int>(c.index), "fib", std::to_string(r.command), fault);
    const bool containerCommand = r.hasClass && r.fibClass == 2;
    bool onContainerCommand = false;
    if (!faulted && containerCommand) {
        faulted = faultFor(static_cast<int>(c.index), "ct", std::to_string(r.ct), fault);
        onContainerCommand = faulted;
    }
    if (!faulted && r.hasClass && r.fibClass == 3)
        faulted = faultFor(static_cast<int>(c.index), "class3", std::to_string(getLe32(bytes + kFibHeaderSize + 16)),
                           fault);
    if (!faulted && r.hasClass && r.fibClass == 21) {
        faulted = faultFor(static_cast<int>(c.index), "class21", std::to_string(r.ct), fault);
        onContainerCommand = faulted;
    }
    if (!faulted && r.hasClass && r.fibClass == 12)
        faulted = faultFor(static_cast<int>(c.index), "class12", std::to_string(r.ct), fault);
    if (!faulted && r.command == kAifRequest)
        faulted = faultFor(static_cast<int>(c.index), "aif", std::to_string(getLe32(bytes + kFibHeaderSize)), fault);
    const ArmedFault* f = faulted ? &fault : nullptr;
    if (f != nullptr) {
        r.fault = static_cast<long>(f->number);
        if (f->effect == "errno")
            return fail(r, f->errnoValue);
    }
    const int error = underRequest(c, [&](ControllerState&) {
        FibCall call(c, bytes, size);
        r.unhandled = !dispatcher_.dispatch(call);
        r.rejected = call.rejected();
        if (f != nullptr)
            applyFibFault(*f, onContainerCommand, bytes, size);
        call.finish();
        return call.changed();
    });
    if (error != 0)
        return fail(r, error);
    record(r);
    return 0;
}

void SimHostIo::applyFibFault(const ArmedFault& f, bool onContainerCommand, uint8_t* bytes, size_t size)
{
    uint8_t* payload = bytes + kFibHeaderSize;
    const size_t room = size - kFibHeaderSize;
    // On a container command the status is the container status (word 2);
    // on any other FIB it is word 0.
    if (f.effect == "status")
        putLe32(payload + (onContainerCommand ? 8 : 0), f.value);
    else if (f.effect == "transport")
        putLe32(payload, f.value);
    else if (f.effect == "echo")
        putLe32(payload + 4, f.value);
    else if (f.effect == "truncate" && f.value < room)
        std::memset(payload + f.value, 0, room - f.value);
    else if (f.effect == "poke")
        pokeField(payload, room, f);
    else if (f.effect == "total" && (getLe32(payload + 8) == 200 || getLe32(payload + 8) == 201))
        putLe32(payload + 12, f.value);  // a long reply's total (word 3)
}

int SimHostIo::underRequest(ControllerState& c, const std::function<bool(ControllerState&)>& act, Told told)
{
    // Handlers whose answers follow the simulated clock read it from the state.
    const uint64_t clockBefore = c.clockMs;
    // A state no real clock ran on (made on the simulated clock, or seeded)
    // gives the real clock nothing to go on from: the wall time it starts at
    // is kept at once, or every process would start it again from there.
    const bool wallStarted = realClock_ && c.wallMs == 0;
    bringClockUp(c);
    // Containers come, go and change only with a change of the object lines.
    const uint64_t linesBefore = c.objects.revision();
    const ConfigView placedBefore = configurationOf(c);
    const std::shared_ptr<const ContainerLines> containersBefore = keptView<containerLinesOf>(c);
    noteTaskReports(c);
    // What the controller did on its own since the last request comes first.
    bool changed = settleTasks(c);
    changed = act(c) || changed;
    changed = settleTasks(c) || changed;
    keepPlacesAfter(c, linesBefore, placedBefore);
    // The controller tells of containers that came, went or changed with the
    // request, as it finally stood.
    if (c.objects.revision() != linesBefore) {
        raiseContainerEvents(c, *containersBefore, told == Told::HostToo);
        changed = true;
    }
    // Job progress of the tasks that started, moved on by a tenth or ended.
    for (std::vector<uint8_t>& fib : taskProgressFibs(c))
        c.raisedAif.push_back(std::move(fib));
    const std::map<uint32_t, size_t> queued = queueLengths(channels_, c.index);
    changed = deliverRaised(c) || changed;
    // Where a task stands follows from the clock and from where it stood
    // when last saved. The real clock goes on between processes by itself;
    // the simulated one only by what each process slept, which is kept as
    // soon as a task moves with it.
    // Numbers the load gave are kept by the first save.
    if (wallStarted || c.numbersUnsaved)
        changed = true;
    if (!changed && !realClock_ && c.clockMs != clockBefore)
        changed = std::any_of(c.tasks.begin(), c.tasks.end(), [](const auto& entry) {
            return entry.second.status == ControllerState::Task::kRunning;
        });
    // A change that cannot be kept is no change: the request fails with the
    // write's error and the controller is back at what was saved.
    if (changed) {
        if (const int error = store_->save(c)) {
            takeBackDelivered(channels_, queued);
            return error;
        }
    }
    return 0;
}

bool SimHostIo::deliverRaised(ControllerState& c)
{
    // Events the controller raised go to its channels, or wait for the next
    // one to open.
    bool pending = false;
    for (std::vector<uint8_t>& raised : c.raisedAif) {
        bool delivered = false;
        for (auto& [id, ch] : channels_)
            if (ch.controller == c.index) {
                ch.queue.push_back(raised);
                delivered = true;
            }
        if (!delivered) {
            c.pendingAif.push_back(std::move(raised));
            if (c.pendingAif.size() > kPendingMax)
                c.pendingAif.popOldest();
            pending = true;
        }
    }
    c.raisedAif.clear();
    // Disks the controller gave back: the host sees them again.
    for (uint32_t container : c.reexposed)
        exposeContainer(c.index, container);
    c.reexposed.clear();
    return pending;
}

void SimHostIo::bringClockUp(ControllerState& c)
{
    if (realClock_) {
        // The real clock follows real time between processes too: it goes on
        // by the wall time since it was last brought up, here or by the
        // process that saved the state. A wall clock set back adds nothing.
        const uint64_t wall = wallNowMs();
        if (c.wallMs != 0 && wall > c.wallMs)
            c.clockMs += wall - c.wallMs;
        c.wallMs = wall;
        return;
    }
    // The controller's clock goes on from where the state left it by the
    // simulated time this process saw pass since it last looked, so that time
    // adds up over the processes that share the state. It has no wall time:
    // a real clock that runs on its state later starts from where it stands,
    // not from the wall time an earlier real clock saw.
    c.wallMs = 0;
    const uint64_t now = clockMs();
    uint64_t& seen = clockSeen_[c.index];
    if (now > seen) {
        c.clockMs += now - seen;
        seen = now;
    }
}

uint64_t SimHostIo::wallNowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

bool SimHostIo::failDrive(unsigned adapter, uint32_t bus, uint32_t target, uint32_t lun)
{
    return actOnController(adapter, [&](ControllerState& c) {
        return vyn::hostsim::failDrive(c, bus << 24 | lun << 16 | target);
    });
}

void SimHostIo::advanceClock(uint64_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    clockMs_.fetch_add(ms);
    for (auto& entry : controllers_)
        actOnController(entry.first, [](ControllerState&) { return false; });
}

bool SimHostIo::actOnController(unsigned adapter, const std::function<bool(ControllerState&)>& act)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = controllers_.find(adapter);
    if (it == controllers_.end())
        return false;
    ControllerState& c = it->second;
    StateStore::Guard guard(*store_);
    store_->refresh(c);
    bool acted = false;
    const int error = underRequest(c, [&](ControllerState& state) {
        acted = act(state);
        return acted;
    });
    return error == 0 && acted;
}

bool SimHostIo::applyCdbFault(unsigned controller, uint8_t opcode, CdbResult& result, ArmedFault& f)
{
    if (!faultFor(static_cast<int>(controller), "cdb", faultRequestText(opcode), f))
        return false;
    if (f.effect == "status")
        result.status = static_cast<uint8_t>(f.value);
    else if (f.effect == "sense")
        makeSense(result, f.senseKey, f.asc, f.ascq);
    else if (f.effect == "truncate")
        result.transferred = std::min<size_t>(result.transferred, f.value);
    return true;
}

bool SimHostIo::deviceCommand(ControllerState& c, const DeviceView& device, const uint8_t* cdb, size_t cdbLength,
                              DataIn in, DataOut out, CdbResult& result, ArmedFault& fault, bool& faulted,
                              int& refused)
{
    bool changed = false;
    StagedChunk chunk;
    if (!runSelfTestCdb(c, device, cdb, cdbLength, in.data, in.length, result, &changed) &&
        !runDownloadCdb(device, cdb, cdbLength, out.data, out.length, result, chunk) &&
        !runEnclosureCdb(c, device, cdb, cdbLength, in.data, in.length, result))
        result = runCdb(device, cdb, cdbLength, in.data, in.length);
    faulted = cdb != nullptr && cdbLength > 0 && applyCdbFault(c.index, cdb[0], result, fault);
    if (faulted && fault.effect == "errno") {
        refused = fault.errnoValue;
        return changed;
    }
    // A download chunk becomes part of the drive's image only when the
    // command completed.
    if (result.status == kScsiGood && stageChunk(c, chunk))
        changed = true;
    return changed;
}

int SimHostIo::rawSrb(ControllerState& c, uint8_t* bytes, Request& r)
{
    if (!driver_.rawSrb) {
        r.unhandled = true;
        return fail(r, ENOTTY);
    }
    const uint32_t count = getLe32(bytes + kSrbCount);
    const uint32_t cdbSize = getLe32(bytes + kSrbCdbSize);
    if ((count != kSrbNoData && count != kSrbWithData) || cdbSize > 16) {
        r.rejected = "srb";
        return fail(r, EINVAL);
    }
    uint8_t* reply = bytes + count;
    std::memset(reply, 0, kReplyBytes);
    const unsigned bus = getLe32(bytes + kSrbChannel);
    const unsigned target = getLe32(bytes + kSrbId);
    const unsigned lun = getLe32(bytes + kSrbLun);
    bool answered = false;
    int refused = 0;
    CdbResult result;
    ArmedFault fault;
    bool faulted = false;
    const int error = underRequest(c, [&](ControllerState&) {
        const DeviceView* device = nullptr;
        const SharedList<DeviceView> devices = devicesOf(c);
        for (const DeviceView& d : devices)
            if (d.bus == bus && d.target == target && d.lun == lun)
                device = &d;
        if (device == nullptr || !device->answers())
            return false;
        answered = true;
        uint8_t* data = nullptr;
        size_t length = 0;
        if (count == kSrbWithData) {
            uint64_t address = static_cast<uint64_t>(getLe32(bytes + kSrbDataAddress)) |
                               static_cast<uint64_t>(getLe32(bytes + kSrbDataAddress + 4)) << 32;
            data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
            length = getLe32(bytes + kSrbDataCount);
            if (data == nullptr && length != 0) {
                refused = EFAULT;
                return false;
            }
        }
        return deviceCommand(c, *device, bytes + kSrbCdb, cdbSize, {data, length}, {data, length}, result, fault,
                             faulted, refused);
    });
    if (faulted)
        r.fault = static_cast<long>(fault.number);
    if (error != 0)
        return fail(r, error);
    if (refused != 0)
        return fail(r, refused);
    if (!answered) {
        putLe32(reply, 1);
        record(r);
        return 0;
    }
    putLe32(reply + 4, result.status == kScsiGood ? kSrbSuccess : kSrbError);
    putLe32(reply + 8, result.status);
    putLe32(reply + 12, static_cast<uint32_t>(result.transferred));
    putLe32(reply + 16, static_cast<uint32_t>(result.senseLength));
    std::memcpy(reply + kReplySense, result.sense, std::min(result.senseLength, kReplyBytes - kReplySense));
    if (faulted && fault.effect == "poke")
        pokeField(reply, kReplyBytes, fault);
    record(r);
    return 0;
}

int SimHostIo::sgIo(OpenNode& node, void* arg, Request& r)
{
    sg_io_hdr_t h;
    std::memcpy(&h, arg, sizeof h);
    if (h.interface_id != 'S') {
        r.rejected = "interface_id";
        return fail(r, EINVAL);
    }
    ControllerState& c = controllers_[node.controller];
    StateStore::Guard guard(*store_);
    store_->refresh(c);
    const bool dataIn = h.dxfer_direction == SG_DXFER_FROM_DEV || h.dxfer_direction == SG_DXFER_TO_FROM_DEV;
    uint8_t* data = dataIn ? static_cast<uint8_t*>(h.dxferp) : nullptr;
    const size_t length = dataIn ? h.dxfer_len : 0;
    const uint8_t* cdb = h.cmdp;
    const bool dataOut = h.dxfer_direction == SG_DXFER_TO_DEV;
    const uint8_t* out = dataOut ? static_cast<const uint8_t*>(h.dxferp) : nullptr;
    int refused = 0;
    CdbResult result;
    ArmedFault fault;
    bool faulted = false;
    const int error = underRequest(c, [&](ControllerState&) {
        const SharedList<DeviceView> devices = devicesOf(c);
        const DeviceView* device = genericDevice(node, devices);
        if (device == nullptr || !device->answers()) {
            refused = EIO;
            return false;
        }
        return deviceCommand(c, *device, cdb, h.cmd_len, {data, length}, {out, dataOut ? h.dxfer_len : 0}, result,
                             fault, faulted, refused);
    });
    if (faulted)
        r.fault = static_cast<long>(fault.number);
    if (error != 0)
        return fail(r, error);
    if (refused != 0)
        return fail(r, refused);
    h.status = result.status;
    h.masked_status = static_cast<unsigned char>(result.status >> 1);
    h.host_status = 0;
    h.driver_status = 0;
    const size_t sense = h.sbp != nullptr ? std::min<size_t>(result.senseLength, h.mx_sb_len) : 0;
    if (sense > 0)
        std::memcpy(h.sbp, result.sense, sense);
    h.sb_len_wr = static_cast<unsigned char>(sense);
    h.resid = static_cast<int>(h.dxfer_len - std::min<size_t>(result.transferred, h.dxfer_len));
    std::memcpy(arg, &h, sizeof h);
    record(r);
    return 0;
}

int SimHostIo::queryDisk(ControllerState& c, uint8_t* bytes, Request& r)
{
    const uint32_t container = getLe32(bytes);
    std::memset(bytes + 4, 0, kQdBytes - 4);
    for (const ContainerHostView& v : containersOf(c)) {
        if (v.number != container)
            continue;
        // The driver tells what the kernel holds: a disk under its name with
        // its node. A process ended between the controller's word of the
        // host, the disk's name and its node (a creation the library had not
        // yet shown the host, an exposure or a removal half made) leaves them
        // apart; the kernel does either whole, so the disk decides. A new
        // process's start settles them; a process that runs on finds them so.
        const unsigned disk = disks_->diskOf(c.index, container);
        NodeEntry node;
        const bool held = disk != 0 && findNode("/dev/" + diskName(disk), node) && node.type == 'b' &&
                          node.major == kSdMajor && node.minor == 16 * disk;
        std::string host = v.host;
        if (hostSees(host) && !held)
            host = "none";
        else if (host == "deleted" && held)
            host = "exposed";
        putLe32(bytes + kQdValid, host == "exposed" || host == "open" || host == "unmapped" ? 1 : 0);
        putLe32(bytes + kQdLocked, host == "open" ? 1 : 0);
        putLe32(bytes + kQdDeleted, host == "deleted" ? 1 : 0);
        putLe32(bytes + kQdUnmapped, host == "unmapped" ? 1 : 0);
        putLe32(bytes + 8, container);
        putLe32(bytes + kQdInstance, hostOf(c.index));
        if (held) {
            // Up to the unmapped word; a name that fills it has no NUL.
            const std::string name = diskName(disk);
            std::memcpy(bytes + kQdName, name.data(), std::min(name.size(), kQdUnmapped - kQdName));
        }
    }
    record(r);
    return 0;
}

int SimHostIo::deleteDisk(ControllerState& c, uint8_t* bytes, Request& r)
{
    const uint32_t container = getLe32(bytes + 4);
    bool held = false;
    // The host keeps a disk whose deletion the controller cannot keep.
    const int error = underRequest(
        c, [&](ControllerState& s) { return held = setContainerHost(s, container, "deleted"); }, Told::ControllerOnly);
    if (error != 0)
        return fail(r, error);
    if (!held && container >= c.maxContainers)
        return fail(r, EINVAL);
    // A disk whose container the controller destroyed still goes from the
    // host; a container that had no disk leaves nothing to remove, which is
    // no failure (the driver only refuses numbers beyond its containers). A
    // disk the host could not let go of is the request's failure.
    if (const int hidden = hideContainer(c.index, container))
        return fail(r, hidden);
    record(r);
    return 0;
}

}  // namespace vyn::hostsim
