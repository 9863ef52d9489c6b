#include "platform/hostsim/SimHostIo.h"

#include "common/BoundedWait.h"
#include "common/CommandScope.h"

#include "common/HostPath.h"
#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/Transport.h"
#include "platform/hostsim/desc/Description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace vyn::hostsim {

namespace {

// Driver requests answered in this stage.
constexpr unsigned long kSendFib = 0x42008;
constexpr unsigned long kMiniportRevCheck = 0x420EC;
constexpr unsigned long kGetPciBusSlot = 0x4211C;
constexpr unsigned long kGetCodeVersionStatus = 0x42164;

constexpr uint16_t kContainerCommand = 500;
// What names a controller to the host: its adapter information, the
// supplement and the manufacturing serial.
constexpr uint16_t kIdentityFibs[] = {703, 706, 906};

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty regular file: what a node's placeholder is.
bool mayBePlaceholder(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_size == 0;
}

// The minor a generic node's path names ("/dev/sg12": 12).
bool genericMinor(const char* path, unsigned& minor)
{
    constexpr char kPrefix[] = "/dev/sg";
    const size_t n = sizeof kPrefix - 1;
    if (std::strncmp(path, kPrefix, n) != 0 || !std::isdigit(static_cast<unsigned char>(path[n])))
        return false;
    char* end = nullptr;
    const unsigned long m = std::strtoul(path + n, &end, 10);
    if (*end != '\0' || m > 0xFFFFFu)
        return false;
    minor = static_cast<unsigned>(m);
    return true;
}

unsigned envUnsigned(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return (end != nullptr && *end == '\0' && n <= 100000) ? static_cast<unsigned>(n) : fallback;
}

}  // namespace

SimHostIo::SimHostIo(const std::string& descriptionText, const std::string& source, const std::string& loadError)
    : text_(descriptionText), source_(source), root_(vynHostRoot())
{
    registerAllHandlers(dispatcher_);
    sleepScale_.store(envUnsigned("VYN_SIMULATOR_SLEEP_SCALE", 100));
    if (const char* trace = std::getenv("VYN_SIMULATOR_TRACE"))
        traceFile_ = trace;
    if (const char* clock = std::getenv("VYN_SIMULATOR_CLOCK"))
        realClock_ = std::strcmp(clock, "real") == 0;

    Description desc;
    std::string error = loadError;
    if (error.empty() && (!desc.parse(descriptionText, source, error) || !checkObjects(desc, error)))
        desc = Description();
    if (!error.empty()) {
        message_ = error;
        std::fprintf(stderr, "hostsim: %s\n", message_.c_str());
    } else {
        driver_.major = parseInteger(desc.get("driver.major"));
        driver_.sysfs = desc.get("driver.sysfs") != "0";
        driver_.firstHost = parseInteger(desc.get("driver.first_host"));
        driver_.rawSrb = desc.get("driver.raw_srb") != "0";
        persist_ = desc.get("hostsim.persist") != "0";
        seed_ = desc.seed();
        std::map<unsigned, bool> present;
        const unsigned count = parseInteger(desc.get("adapters"));
        for (unsigned i = 0; i < count && i < 256; ++i)
            present[i] = true;
        for (const auto& entry : desc.values()) {
            const std::string& key = entry.first;
            if (key.compare(0, 7, "adapter") == 0 && key.size() > 7 && std::isdigit(static_cast<unsigned char>(key[7])))
                present[static_cast<unsigned>(std::strtoul(key.c_str() + 7, nullptr, 10))] = true;
        }
        for (const auto& p : present)
            initial_[p.first] = ControllerState::fromDescription(desc, p.first, &error);
        if (!error.empty()) {
            message_ = source + ": " + error;
            std::fprintf(stderr, "hostsim: %s\n", message_.c_str());
            initial_.clear();
        }
    }
    store_ = std::make_unique<StateStore>(root_, persist_);
    disks_ = std::make_unique<HostDisks>(persist_ ? store_->dir() + "/disks" : std::string());
    store_->setWriteFault([this](const std::string& path) {
        ArmedFault fault;
        return faultFor(-1, "save", path, fault) ? fault.errnoValue : 0;
    });
    disks_->setWriteFault([this](const std::string& path) {
        ArmedFault fault;
        return faultFor(-1, "save", path, fault) ? fault.errnoValue : 0;
    });
    store_->setStepFault([this](const char*) { return sweepHits(SweepKind::Step) ? ENOSPC : 0; });
    store_->setHoldFault([this] { return sweepHits(SweepKind::Hold); });
    if (const char* sweep = std::getenv("VYN_SIMULATOR_SWEEP")) {
        if (const char* counts = std::getenv("VYN_SIMULATOR_SWEEP_COUNTS"))
            sweepCountsFile_ = counts;
        const std::string armed = sweep;
        const size_t colon = armed.find(':');
        const std::string kind = armed.substr(0, colon);
        const uint64_t k = colon == std::string::npos ? 0 : std::strtoull(armed.c_str() + colon + 1, nullptr, 10);
        armSweep(kind == "request" ? SweepKind::Request
                 : kind == "step"  ? SweepKind::Step
                 : kind == "lock"  ? SweepKind::Hold
                                   : SweepKind::None,
                 k);
    }
    store_->setWaitScale(sleepScale_.load());
    // The library's waits count in the clock the sleeps move, this lock's in
    // real time: one command's waits of both kinds agree on one bound by
    // the scaled real time as well. With sleeps that take no time, the
    // clock alone bounds them, as it always did.
    vyn::setWaitRealBoundMs(static_cast<uint64_t>(vyn::kLockWaitMs) * sleepScale_.load() / 100);
    // Known before the start, so that a hold taken after a start that found
    // the lock held reads the files as the start would have.
    store_->setSeed(seed_);
    provisionHostText(root_, driver_, initial_.empty() ? -1 : static_cast<int>(initial_.rbegin()->first));
    // A start that waited the whole bound for the lock keeps its controllers:
    // the driver is there, and what needs the lock fails as the driver's
    // failure until a later call finishes the start.
    try {
        start();
    } catch (const StoreLockTimeout&) {
        gathering_ = nullptr;
        controllers_ = initial_;
        startPending_ = true;
    }
}

void SimHostIo::start()
{
    ++startsBegun_;
    // Every process registers the same nodes at start: as one batch, which
    // changes nothing once they are there.
    std::vector<GatheredNode> startup;
    seedControllers();
    gathering_ = &startup;
    registerDevices();
    gathering_ = nullptr;
    registerNodes(startup);
    // The texts naming the generic nodes follow the registry as it now
    // stands, whoever registered the nodes.
    for (unsigned m = 0; m < generic_.size(); ++m)
        keepGenericText(m);
}

void SimHostIo::finishStart()
{
    if (!startPending_.load(std::memory_order_acquire))
        return;
    // While the wait this command gave up still blocks, no hold can be
    // had: a start tried now would copy every controller and fail, at each
    // of the thousands of calls a command makes (every look at a host's
    // text), and the command would outlast its bound many times over on a
    // loaded machine. The call goes on, and one that needs the lock fails at
    // once. Another command's wait given up is none of this one's: its
    // start waits for the lock within its own bound.
    if (store_->waitGivenUpStillBlocks())
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The start's own calls of the host (the nodes it makes, the disks it
    // takes away) come back through the entry points: they are the start's,
    // not a start of their own, which would begin again without end.
    if (!startPending_.load(std::memory_order_relaxed) || starting_)
        return;
    starting_ = true;
    // Calls of the host's own files go on meanwhile; one that needs the
    // lock meets it held in its own hold.
    try {
        start();
        startPending_.store(false, std::memory_order_release);
    } catch (const StoreLockTimeout&) {
        gathering_ = nullptr;
        controllers_ = initial_;
    } catch (...) {
        starting_ = false;
        throw;
    }
    starting_ = false;
}

SimHostIo::~SimHostIo()
{
    for (const auto& entry : open_)
        ::close(entry.first);
}

void SimHostIo::seedControllers()
{
    // The lock first: a start that cannot have it copies nothing.
    StateStore::Guard guard(*store_);
    controllers_ = initial_;
    for (auto& entry : controllers_) {
        // A controller built from the description on the real clock starts
        // that clock now, and its first write keeps when.
        if (realClock_)
            entry.second.wallMs = wallNowMs();
        store_->seed(entry.second, seed_);
    }
}

void SimHostIo::reset()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    requests_.clear();
    clockMs_.store(0);
    clockSeen_.clear();
    // A reset starts afresh: state files are rewritten from the description.
    controllers_ = initial_;
    globalFaults_.clear();
    StateStore::Guard guard(*store_);
    for (auto& entry : controllers_)
        store_->save(entry.second);
}

ControllerState* SimHostIo::controller(unsigned n)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = controllers_.find(n);
    if (it == controllers_.end())
        return nullptr;
    StateStore::Guard guard(*store_);
    store_->refresh(it->second);
    return &it->second;
}

bool SimHostIo::addFault(int adapter, const Fault& fault)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ArmedFault armed;
    if (adapter < 0) {
        if (!armFault(fault, static_cast<unsigned>(globalFaults_.size()), armed))
            return false;
        globalFaults_.push_back(armed);
        return true;
    }
    auto it = controllers_.find(static_cast<unsigned>(adapter));
    if (it == controllers_.end())
        return false;
    StateStore::Guard guard(*store_);
    ControllerState& c = it->second;
    store_->refresh(c);
    unsigned number = 0;
    for (const ArmedFault& f : c.faults)
        number = std::max(number, f.number + 1);
    // A failed save takes a controller's faults back with its state: a save
    // fault is armed on no controller. A fault is saved under its number.
    if (number > kMaxKeyNumber || !armFault(fault, number, armed) || armed.trigger == "save")
        return false;
    c.faults.push_back(armed);
    return store_->save(c) == 0;
}

bool SimHostIo::faultsArmed(int controller)
{
    if (!globalFaults_.empty())
        return true;
    auto it = controllers_.find(static_cast<unsigned>(controller));
    if (controller < 0 || it == controllers_.end())
        return false;
    StateStore::Guard guard(*store_);
    store_->refresh(it->second);
    return !it->second.faults.empty();
}

bool SimHostIo::faultFor(int controller, const std::string& trigger, const std::string& argument, ArmedFault& out)
{
    if (controller >= 0) {
        StateStore::Guard guard(*store_);
        ControllerState& c = controllers_[static_cast<unsigned>(controller)];
        store_->refresh(c);
        bool touched = false;
        const ArmedFault* f = matchFault(c.faults, trigger, argument, touched);
        if (f != nullptr)
            out = *f;
        if (touched)
            store_->save(c);  // counters act across processes
        if (f != nullptr)
            return true;
    }
    bool touched = false;
    if (const ArmedFault* f = matchFault(globalFaults_, trigger, argument, touched)) {
        out = *f;
        return true;
    }
    return false;
}

uint64_t SimHostIo::clockMs() const
{
    if (realClock_)
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count());
    return clockMs_.load();
}

void SimHostIo::addCtHandler(uint32_t code, CtHandler handler)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    vyn::hostsim::addCtHandler(dispatcher_, code, std::move(handler));
}

void SimHostIo::addEnclosureHandler(uint32_t commandWord, EmHandler handler)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    vyn::hostsim::addEnclosureHandler(dispatcher_, commandWord, std::move(handler));
}

std::vector<Request> SimHostIo::requests() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::vector<Request>(requests_.begin(), requests_.end());
}

void SimHostIo::clearRequests()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    requests_.clear();
}

std::vector<NodeEntry> SimHostIo::nodes()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return store_->nodes();
}

uint64_t SimHostIo::nodeReads() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return store_->nodeReads();
}

size_t SimHostIo::openNodeCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return open_.size();
}

bool SimHostIo::findNode(const std::string& path, NodeEntry& out)
{
    // The registry is replaced whole by a rename: a look-up needs no lock,
    // and reads the file again only when it changed.
    return store_->findNode(path.c_str(), out);
}

void SimHostIo::armSweep(SweepKind kind, uint64_t k)
{
    sweeping_.store(false);
    sweepRequests_.store(0);
    sweepSteps_.store(0);
    sweepHolds_.store(0);
    sweepKind_.store(static_cast<int>(kind));
    sweepAt_.store(k);
    sweeping_.store(true);
}

SimHostIo::SweepCounts SimHostIo::sweepCounts() const
{
    SweepCounts counts;
    counts.requests = sweepRequests_.load();
    counts.steps = sweepSteps_.load();
    counts.holds = sweepHolds_.load();
    return counts;
}

bool SimHostIo::sweepHits(SweepKind kind)
{
    if (!sweeping_.load())
        return false;
    std::atomic<uint64_t>& count = kind == SweepKind::Request ? sweepRequests_
                                   : kind == SweepKind::Step  ? sweepSteps_
                                                              : sweepHolds_;
    const uint64_t n = ++count;
    writeSweepCounts();
    return static_cast<int>(kind) == sweepKind_.load() && n == sweepAt_.load();
}

void SimHostIo::writeSweepCounts()
{
    if (sweepCountsFile_.empty())
        return;
    std::lock_guard<std::mutex> lock(sweepFileMutex_);
    const SweepCounts counts = sweepCounts();
    if (FILE* f = std::fopen(sweepCountsFile_.c_str(), "w")) {
        std::fprintf(f, "%llu %llu %llu\n", static_cast<unsigned long long>(counts.requests),
                     static_cast<unsigned long long>(counts.steps), static_cast<unsigned long long>(counts.holds));
        std::fclose(f);
    }
}

void SimHostIo::setNodeStepHook(NodeStepHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    nodeStepHook_ = std::move(hook);
}

void SimHostIo::setFibHook(FibHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fibHook_ = std::move(hook);
}

void SimHostIo::setFibAnsweredHook(FibHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fibAnsweredHook_ = std::move(hook);
}

void SimHostIo::setHostWriteHook(HostWriteHook hook)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    hostWriteHook_ = std::move(hook);
}

void SimHostIo::callFibHook(const FibHook& which, int fd, const uint8_t* bytes)
{
    FibHook hook;
    FibMoment moment;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto it = open_.find(fd);
        if (!which || it == open_.end() || it->second.kind != NodeKind::Adapter)
            return;
        hook = which;
        moment.controller = it->second.controller;
        moment.command = getLe16(bytes + kFibCommand);
        if (moment.command == kContainerCommand && getLe32(bytes + kFibHeaderSize) == 2) {
            moment.ct = getLe32(bytes + kFibHeaderSize + 4);
            moment.argument = getLe32(bytes + kFibHeaderSize + 8);
        }
    }
    hook(moment);
}

void SimHostIo::record(const Request& r)
{
    // The log of a long-lived process keeps the latest requests only.
    constexpr size_t kKeptRequests = 10000;
    if (requests_.size() >= kKeptRequests)
        requests_.pop_front();
    requests_.push_back(r);
    if (traceFile_.empty())
        return;
    if (FILE* f = std::fopen(traceFile_.c_str(), "a")) {
        std::fprintf(f, "%s\n", r.text().c_str());
        std::fclose(f);
    }
}

int SimHostIo::fail(Request& r, int error)
{
    r.error = error;
    record(r);
    errno = error;
    return -1;
}

int SimHostIo::openUnderLock(const char* path, int flags, mode_t mode)
{
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto boundAt = [this](const NodeEntry& n) {
        return n.type == 'c' && n.major == driver_.major && controllers_.count(n.minor) != 0;
    };
    NodeEntry node;
    const bool registered = findNode(path, node);
    ArmedFault fault;
    if (faultFor(registered && boundAt(node) ? static_cast<int>(node.minor) : -1, "open", path, fault)) {
        errno = fault.errnoValue;
        return -1;
    }
    if (!registered) {
        const int fd = RealHostIo::open(path, flags, mode);
        struct stat file;
        if (fd < 0 || ::fstat(fd, &file) != 0 || !mayBePlaceholder(file) || !registryMoved() ||
            !findSettledNode(path, node)) {
            if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY)
                watchHostFile(fd, path);
            return fd;
        }
        // A placeholder placed since the registry was read belongs to a node
        // made in between: the node is opened, not its placeholder.
        RealHostIo::close(fd);
        if (boundAt(node) && faultFor(static_cast<int>(node.minor), "open", path, fault)) {
            errno = fault.errnoValue;
            return -1;
        }
    }
    const bool bound = boundAt(node);
    OpenNode bind{path, baseName(path), node.minor};
    if (!bound) {
        if (!bindDeviceNode(node, bind)) {
            errno = ENXIO;
            return -1;
        }
    } else if (const int e = controllers_[node.minor].openErrno) {
        errno = e;
        return -1;
    }
    // A genuine descriptor, so that numbers never collide with real ones.
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    open_[fd] = bind;
    return fd;
}

// The entry points that take the simulator's lock: one held by another
// process for the whole wait fails the call with ETIMEDOUT, which the
// library answers as any failed call of the driver.
int SimHostIo::open(const char* path, int flags, mode_t mode)
{
    try {
        finishStart();
        return openUnderLock(path, flags, mode);
    } catch (const StoreLockTimeout&) {
        return openAsCommitted(path);
    }
}

int SimHostIo::ioctl(int fd, unsigned long request, void* arg)
{
    try {
        finishStart();
        return ioctlUnderLock(fd, request, arg);
    } catch (const StoreLockTimeout&) {
        return identityAsCommitted(fd, request, arg);
    }
}

bool SimHostIo::committedUnfaulted(unsigned controller, ControllerState& out)
{
    const auto described = initial_.find(controller);
    return described != initial_.end() && globalFaults_.empty() && store_->asCommitted(described->second, out) &&
           out.faults.empty();
}

int SimHostIo::openAsCommitted(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    NodeEntry node;
    ControllerState committed;
    if (path != nullptr && findNode(path, node) && node.type == 'c' && node.major == driver_.major &&
        controllers_.count(node.minor) != 0 && committedUnfaulted(node.minor, committed) && committed.openErrno == 0) {
        const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return -1;
        open_[fd] = OpenNode{path, baseName(path), node.minor};
        return fd;
    }
    errno = ETIMEDOUT;
    return -1;
}

int SimHostIo::identityAsCommitted(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto it = open_.find(fd);
    uint8_t* bytes = static_cast<uint8_t*>(arg);
    if (it == open_.end() || it->second.kind != NodeKind::Adapter || request != kSendFib || bytes == nullptr ||
        getLe16(bytes + kFibSenderSize) != kFibSmall) {
        errno = ETIMEDOUT;
        return -1;
    }
    Request r;
    r.node = it->second.name;
    r.request = request;
    r.isFib = true;
    r.command = getLe16(bytes + kFibCommand);
    const bool identity = std::find(std::begin(kIdentityFibs), std::end(kIdentityFibs), r.command) != std::end(kIdentityFibs);
    ControllerState committed;
    if (!identity || !committedUnfaulted(it->second.controller, committed))
        return fail(r, ETIMEDOUT);
    FibCall call(committed, bytes, kFibSmall);
    dispatcher_.dispatch(call);
    call.finish();
    record(r);
    return 0;
}

int SimHostIo::ioctlValue(int fd, unsigned long request, unsigned long value)
{
    try {
        finishStart();
        return ioctlValueUnderLock(fd, request, value);
    } catch (const StoreLockTimeout&) {
        errno = ETIMEDOUT;
        return -1;
    }
}

int SimHostIo::stat(const char* path, struct stat* st)
{
    try {
        finishStart();
        return statUnderLock(path, st);
    } catch (const StoreLockTimeout&) {
        errno = ETIMEDOUT;
        return -1;
    }
}

int SimHostIo::mknod(const char* path, mode_t mode, dev_t dev)
{
    try {
        finishStart();
        return mknodUnderLock(path, mode, dev);
    } catch (const StoreLockTimeout&) {
        errno = ETIMEDOUT;
        return -1;
    }
}

int SimHostIo::unlink(const char* path)
{
    try {
        finishStart();
        return unlinkUnderLock(path);
    } catch (const StoreLockTimeout&) {
        errno = ETIMEDOUT;
        return -1;
    }
}

ssize_t SimHostIo::write(int fd, const void* buf, size_t len)
{
    try {
        finishStart();
        return writeUnderLock(fd, buf, len);
    } catch (const StoreLockTimeout&) {
        errno = ETIMEDOUT;
        return -1;
    }
}

ssize_t SimHostIo::read(int fd, void* buf, size_t len)
{
    try {
        finishStart();
        return readUnderLock(fd, buf, len);
    } catch (const StoreLockTimeout&) {
        errno = ETIMEDOUT;
        return -1;
    }
}

int SimHostIo::close(int fd)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        open_.erase(fd);
        forgetDescriptor(fd);
    }
    return RealHostIo::close(fd);
}

int SimHostIo::ioctlUnderLock(int fd, unsigned long request, void* arg)
{
    if ((request != kSendFib && request != kSendLargeFib) || arg == nullptr)
        return answerIoctl(fd, request, arg);
    // The answer overwrites the request: the moment is taken before.
    const uint8_t* bytes = static_cast<const uint8_t*>(arg);
    FibHook answered;
    std::vector<uint8_t> sent;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        answered = fibAnsweredHook_;
    }
    if (answered)
        sent.assign(bytes, bytes + kFibHeaderSize + 12);
    callFibHook(fibHook_, fd, bytes);
    const int result = answerIoctl(fd, request, arg);
    if (answered)
        callFibHook(answered, fd, sent.data());
    return result;
}

int SimHostIo::answerIoctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = open_.find(fd);
    if (it == open_.end())
        return RealHostIo::ioctl(fd, request, arg);
    OpenNode& node = it->second;
    ControllerState& c = controllers_[node.controller];
    // One hold of the lock for the whole request: its faults, its state and
    // what it changes are one step for every other process.
    StateStore::Guard guard(*store_);
    Request r;
    r.node = node.name;
    r.request = request;
    uint8_t* bytes = static_cast<uint8_t*>(arg);
    if ((request == kSendFib || request == kSendLargeFib) && bytes != nullptr && node.kind == NodeKind::Adapter) {
        r.isFib = true;
        r.command = getLe16(bytes + kFibCommand);
        r.xferState = getLe32(bytes + kFibXferState);
        r.size = getLe16(bytes + kFibSize);
        r.senderSize = getLe16(bytes + kFibSenderSize);
        if (r.command == kContainerCommand) {
            r.hasClass = true;
            r.fibClass = getLe32(bytes + kFibHeaderSize);
            r.ct = getLe32(bytes + kFibHeaderSize + 4);
        }
    }
    if (sweepHits(SweepKind::Request))
        return fail(r, EIO);
    ArmedFault fault;
    if (faultsArmed(static_cast<int>(node.controller)) &&
        faultFor(static_cast<int>(node.controller), "ioctl", faultRequestText(request), fault)) {
        r.fault = static_cast<long>(fault.number);
        if (fault.effect == "errno")
            return fail(r, fault.errnoValue);
    }
    if (node.kind != NodeKind::Adapter || transportRequest(request)) {
        const int rc = transportIoctl(fd, node, request, arg, r);
        if (rc == 0 && r.fault >= 0 && fault.effect == "poke")
            pokeRecord(request, bytes, fault);
        return rc;
    }
    const bool known = request == kSendFib || request == kMiniportRevCheck || request == kGetPciBusSlot ||
                       request == kGetCodeVersionStatus;
    if (!known) {
        r.unhandled = true;
        return fail(r, ENOTTY);
    }
    if (bytes == nullptr)
        return fail(r, EFAULT);

    store_->refresh(c);
    switch (request) {
    case kSendFib:
        return sendFib(c, bytes, kFibSmall, r);
    case kMiniportRevCheck:
        // {u32 compatibility, revision: dash, type, minor, major, u32 build}
        putLe32(bytes, c.driverCompatible ? 1 : 0);
        bytes[4] = c.driverRevision.dash;
        bytes[5] = 0;
        bytes[6] = c.driverRevision.minor;
        bytes[7] = c.driverRevision.major;
        putLe32(bytes + 8, c.driverRevision.build);
        break;
    case kGetPciBusSlot:
        putLe32(bytes, c.pciBus);
        putLe32(bytes + 4, c.pciSlot);
        break;
    case kGetCodeVersionStatus:
        putLe32(bytes, c.codeVersionStatus);
        break;
    }
    record(r);
    return 0;
}

int SimHostIo::ioctlValueUnderLock(int fd, unsigned long request, unsigned long value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = open_.find(fd);
    if (it == open_.end())
        return RealHostIo::ioctlValue(fd, request, value);
    StateStore::Guard guard(*store_);
    Request r;
    r.node = it->second.name;
    r.request = request;
    if (sweepHits(SweepKind::Request))
        return fail(r, EIO);
    ArmedFault fault;
    if (faultsArmed(static_cast<int>(it->second.controller)) &&
        faultFor(static_cast<int>(it->second.controller), "ioctl", faultRequestText(request), fault)) {
        r.fault = static_cast<long>(fault.number);
        return fail(r, fault.errnoValue);
    }
    if (request == kCloseAdapterFib && it->second.kind == NodeKind::Adapter)
        return closeChannel(static_cast<uint32_t>(value), r);
    r.unhandled = true;
    return fail(r, ENOTTY);
}

int SimHostIo::statUnderLock(const char* path, struct stat* st)
{
    if (path == nullptr || st == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The registry says what is a node. The registry first, the file after:
    // a placeholder never stands without its registry entry, so the file
    // cannot have been there when the registry was read without it.
    NodeEntry node;
    bool registered = findNode(path, node);
    struct stat file;
    int found = RealHostIo::stat(path, &file);
    int error = errno;
    // The two disagree while a node is made or removed (or where a process
    // died midway): under the lock no change is under way. An empty file
    // where the registry, unchanged since, held no node is no placeholder.
    if (registered ? found != 0 : found == 0 && mayBePlaceholder(file) && registryMoved()) {
        StateStore::Guard guard(*store_);
        registered = findNode(path, node);
        found = RealHostIo::stat(path, &file);
        error = errno;
        // No node is half made under the lock: one registered without its
        // placeholder was left so by a process that died midway. It gets
        // one, of the permissions it is reported with (none), so that later
        // looks find the two in step and need no lock.
        if (registered && found != 0 && error == ENOENT && makePlaceholder(path, 0) == Placeholder::Made) {
            found = RealHostIo::stat(path, &file);
            error = errno;
        }
    }
    if (!registered) {
        if (found == 0)
            *st = file;
        errno = error;
        return found;
    }
    std::memset(st, 0, sizeof *st);
    const mode_t perms = found == 0 ? (file.st_mode & 07777) : 0;
    st->st_mode = (node.type == 'c' ? S_IFCHR : S_IFBLK) | perms;
    st->st_rdev = makedev(node.major, node.minor);
    st->st_nlink = 1;
    return 0;
}

int SimHostIo::fstat(int fd, struct stat* st)
{
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto it = open_.find(fd);
        if (it == open_.end())
            return RealHostIo::fstat(fd, st);
        path = it->second.path;
    }
    return stat(path.c_str(), st);
}

int SimHostIo::fsync(int fd)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (open_.count(fd) != 0)
            return 0;
    }
    return RealHostIo::fsync(fd);
}

bool SimHostIo::registryMoved()
{
    // The registry is read again exactly when its file changed.
    const uint64_t reads = store_->nodeReads();
    store_->nodes();
    return store_->nodeReads() != reads;
}

bool SimHostIo::findSettledNode(const std::string& path, NodeEntry& out)
{
    StateStore::Guard guard(*store_);
    return findNode(path, out);
}

SimHostIo::Placeholder SimHostIo::placeholderAt(const std::string& path, mode_t mode)
{
    const std::string host = vynHostPathUnder(root_, path.c_str());
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0)
        return errno == ENOENT ? Placeholder::Absent : Placeholder::None;
    if (mayBePlaceholder(st) && (st.st_mode & 07777) == (mode & 07777))
        return Placeholder::Found;
    if (refused_.insert(path).second)
        std::fprintf(stderr, "hostsim: %s is taken by %s; the simulator goes on without that node\n", host.c_str(),
                     S_ISDIR(st.st_mode)    ? "a directory"
                     : S_ISLNK(st.st_mode)  ? "a symbolic link"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : !S_ISREG(st.st_mode) ? "a file of another kind"
                     : st.st_size != 0      ? "a file with content"
                                            : "a file of another mode");
    return Placeholder::Taken;
}

SimHostIo::Placeholder SimHostIo::makePlaceholder(const std::string& path, mode_t mode)
{
    const std::string host = vynHostPathUnder(root_, path.c_str());
    // Only where nothing stands: a file that is there, the machine's own
    // device node above all, keeps its mode, owner and content.
    const int error = placeWhole(host, "", mode);
    if (error == 0)
        return Placeholder::Made;
    if (error != EEXIST)
        return Placeholder::None;
    const Placeholder there = placeholderAt(path, mode);
    return there == Placeholder::Absent ? Placeholder::None : there;
}

size_t SimHostIo::registerNodes(const std::vector<GatheredNode>& wanted, int* error)
{
    // Every process registers the same nodes at start: only those the
    // registry does not hold yet have their paths looked at.
    store_->nodes();
    std::vector<const GatheredNode*> fresh;
    for (const GatheredNode& g : wanted)
        if (!store_->nodeAsLastRead(g.entry.path.c_str()))
            fresh.push_back(&g);
    if (fresh.empty())
        return 0;
    // A node appears in one step, as the kernel's mknod makes it: at the
    // rename of the registry that holds it. Its placeholder is placed after
    // that, under the same hold of the lock, so that no process finds a
    // placeholder without its node; one that finds the node without its
    // placeholder waits for the lock (stat).
    StateStore::Guard guard(*store_);
    store_->nodes();
    std::vector<NodeEntry> entries;
    std::unordered_map<std::string, mode_t> modes;
    for (const GatheredNode* g : fresh) {
        if (store_->nodeAsLastRead(g->entry.path.c_str()) || placeholderAt(g->entry.path, g->mode) == Placeholder::Taken)
            continue;
        entries.push_back(g->entry);
        modes.emplace(g->entry.path, g->mode);
    }
    int failed = 0;
    const std::vector<NodeEntry> added = store_->addNodes(entries, &failed);
    if (failed != 0) {
        if (error != nullptr)
            *error = failed;
        return 0;
    }
    size_t count = added.size();
    for (const NodeEntry& e : added) {
        if (nodeStepHook_)
            nodeStepHook_(e.path, "mknod");
        // Something other than a placeholder came to stand at the path since
        // it was looked at: the node is left out after all.
        if (makePlaceholder(e.path, modes[e.path]) == Placeholder::Taken && store_->removeNode(e.path.c_str()))
            --count;
    }
    return count;
}

int SimHostIo::mknodUnderLock(const char* path, mode_t mode, dev_t dev)
{
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!S_ISCHR(mode) && !S_ISBLK(mode)) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    GatheredNode g;
    g.entry.path = path;
    g.entry.type = S_ISCHR(mode) ? 'c' : 'b';
    g.entry.major = ::major(dev);
    g.entry.minor = ::minor(dev);
    g.mode = mode;
    if (gathering_ != nullptr) {
        gathering_->push_back(g);
        return 0;
    }
    int error = 0;
    if (registerNodes({g}, &error) == 0) {
        errno = error != 0 ? error : EEXIST;
        return -1;
    }
    unsigned minor = 0;
    if (genericMinor(path, minor))
        keepGenericText(minor);
    return 0;
}

int SimHostIo::unlinkUnderLock(const char* path)
{
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string host = vynHostPathUnder(root_, path);
    NodeEntry node;
    // The file first, the registry after (as stat): where neither holds
    // anything there is nothing to remove and no lock to take. The library
    // removes the node of every controller that is not there at each start.
    struct stat file;
    const bool there = ::lstat(host.c_str(), &file) == 0;
    const int error = errno;
    if (!findNode(path, node)) {
        if (!there) {
            errno = error;
            return -1;
        }
        if (!mayBePlaceholder(file))
            return RealHostIo::unlink(path);
    }
    // A placeholder goes only with its node, under the lock its making holds.
    StateStore::Guard guard(*store_);
    if (!findNode(path, node))
        return RealHostIo::unlink(path);
    // The placeholder goes first, put aside under a name of its own, and the
    // node with the registry's rename: until then every process finds the
    // node, and one that finds it without its placeholder waits for the lock.
    const std::string aside = nameBeside(host);
    const bool putAside =
        ::lstat(host.c_str(), &file) == 0 && !S_ISDIR(file.st_mode) && ::rename(host.c_str(), aside.c_str()) == 0;
    if (nodeStepHook_)
        nodeStepHook_(path, "unlink");
    int failed = 0;
    if (store_->removeNode(path, &failed)) {
        if (putAside)
            ::unlink(aside.c_str());
        unsigned minor = 0;
        if (genericMinor(path, minor))
            keepGenericText(minor);
        return 0;
    }
    // The node stays, and its placeholder with it.
    if (putAside) {
        ::link(aside.c_str(), host.c_str());
        ::unlink(aside.c_str());
    }
    errno = failed != 0 ? failed : ENOENT;
    return -1;
}

void SimHostIo::sleepMs(unsigned ms)
{
    clockMs_.fetch_add(ms);
    const uint64_t real = static_cast<uint64_t>(ms) * sleepScale_.load() / 100;
    if (real > 0)
        RealHostIo::sleepMs(static_cast<unsigned>(real > 0xFFFFFFFFu ? 0xFFFFFFFFu : real));
}

std::unique_ptr<HostIo> makeSimHostIo(const char* selection)
{
    const std::string choice = selection == nullptr ? "default" : selection;
    if (choice == "default")
        return std::make_unique<SimHostIo>(defaultDescriptionText(), "default");
    // A directory opens like a file and reads as nothing at all.
    std::error_code ec;
    std::ifstream in(choice, std::ios::binary);
    std::ostringstream ss;
    if (in && std::filesystem::is_regular_file(choice, ec))
        ss << in.rdbuf();
    if (!in || in.bad() || !std::filesystem::is_regular_file(choice, ec))
        return std::make_unique<SimHostIo>("", choice, choice + ": cannot read the description");
    return std::make_unique<SimHostIo>(ss.str(), choice);
}

}  // namespace vyn::hostsim
