#ifndef VYN_PLATFORM_HOSTSIM_SIMHOSTIO_H
#define VYN_PLATFORM_HOSTSIM_SIMHOSTIO_H

#include "Command/Vyn/os/HostIo.h"
#include "platform/hostsim/Devices.h"
#include "platform/hostsim/Faults.h"
#include "platform/hostsim/HostDisks.h"
#include "platform/hostsim/Provision.h"
#include "platform/hostsim/Trace.h"
#include "platform/hostsim/fw/ContainerTransport.h"
#include "platform/hostsim/fw/Dispatcher.h"
#include "platform/hostsim/fw/Enclosures.h"
#include "platform/hostsim/state/StateStore.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vyn::hostsim {

// The simulated ulbraid driver and its controllers, answering in-process.
// Everything that is not a simulated node (lock files, directories, the /proc
// and /sys text) goes to the real file system under the host root.
class SimHostIo : public RealHostIo {
public:
    // `source` names the description in messages ("default", a file path).
    // A non-empty `loadError` says the description could not be read.
    SimHostIo(const std::string& descriptionText, const std::string& source, const std::string& loadError = "");
    ~SimHostIo() override;

    int open(const char* path, int flags, mode_t mode = 0) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    int ioctlValue(int fd, unsigned long request, unsigned long value) override;
    ssize_t write(int fd, const void* buf, size_t len) override;
    // A container's disk reads its image, zeros beyond (SimDisks.cpp).
    ssize_t read(int fd, void* buf, size_t len) override;
    int stat(const char* path, struct stat* st) override;
    // A node opened reads as stat reads its path; its sync has nothing to
    // flush. Other descriptors are the real file system's.
    int fstat(int fd, struct stat* st) override;
    int fsync(int fd) override;
    int mknod(const char* path, mode_t mode, dev_t dev) override;
    int unlink(const char* path) override;
    void sleepMs(unsigned ms) override;

    // For the test API.
    bool ok() const { return message_.empty(); }
    const std::string& message() const { return message_; }
    unsigned controllerCount() const { return static_cast<unsigned>(controllers_.size()); }
    ControllerState* controller(unsigned n);
    bool addFault(int adapter, const Fault& fault);
    // Tests: a class-2 handler for an otherwise unused CT code.
    void addCtHandler(uint32_t code, CtHandler handler);
    // Tests: an enclosure-management handler for a command word.
    void addEnclosureHandler(uint32_t commandWord, EmHandler handler);
    std::vector<Request> requests() const;
    void clearRequests();
    void reset();
    std::vector<NodeEntry> nodes();
    // How often this simulator has read the node registry file.
    uint64_t nodeReads() const;
    uint64_t clockMs() const override;
    void setSleepScale(unsigned percent) { sleepScale_.store(percent); }
    size_t openNodeCount() const;
    // Adapter-initiated FIBs: to every channel open on the controller in this
    // process, else to its pending list (at most 64, oldest dropped).
    void queueAif(unsigned adapter, const uint8_t* fib512);
    void raiseEvent(unsigned adapter, uint32_t code, const std::vector<uint32_t>& words,
                    const std::string& text = std::string());
    // Controller resets written to the host's reset files.
    unsigned resetCount(unsigned adapter) const;
    // BLKRRPART requests on the container disks.
    unsigned rereadCount() const { return rereadCount_; }
    // The disk name ("sdb") of a container the host sees, or "".
    std::string diskOf(unsigned adapter, unsigned container) const;
    // The drive at bus:target:lun fails now, as a drive that breaks does;
    // false when the controller has no such drive or it had failed.
    bool failDrive(unsigned adapter, uint32_t bus, uint32_t target, uint32_t lun = 0);
    // Simulated time passes, as a sleep of `ms` lets it pass, and what it
    // brings (tasks that end, rebuilds that follow) happens on every
    // controller and is saved: tests move the clock on between processes so.
    void advanceClock(uint64_t ms);
    const std::string& root() const { return root_; }
    const DriverConfig& driver() const { return driver_; }
    // Tests: called with the lock held in the middle of a node's registration
    // (its registry entry written, its placeholder not yet placed) and of its
    // removal (its placeholder gone, its registry entry not yet), with the
    // node's path and "mknod" or "unlink".
    using NodeStepHook = std::function<void(const std::string& path, const char* call)>;
    void setNodeStepHook(NodeStepHook hook);
    // Tests: called before each FIB sent to a controller is handled, outside
    // every lock its handling takes, so that another process can change the
    // controller right then. `ct` and `argument` are a container request's
    // code and first parameter (words 1 and 2 of a class-2 FIB), else 0.
    struct FibMoment {
        unsigned controller = 0;
        unsigned command = 0;
        uint32_t ct = 0;
        uint32_t argument = 0;
    };
    using FibHook = std::function<void(const FibMoment& moment)>;
    void setFibHook(FibHook hook);
    // Tests: called after each such FIB is answered, outside every lock its
    // handling took, with the moment the FIB hook was given: another process
    // can change the controller between two requests of this one.
    void setFibAnsweredHook(FibHook hook);
    // Tests: called with each text written to a file the host acts on (a
    // controller's scan or reset, /proc/scsi/scsi), before the host acts.
    using HostWriteHook = std::function<void(const std::string& text)>;
    void setHostWriteHook(HostWriteHook hook);
    // Tests: the failure sweep. Counts, from the moment it is armed, the
    // driver requests this simulator carried (every ioctl of a simulated
    // node: FIBs, raw SRBs, SG_IO, the host's disk and PCI slot queries, the
    // revision checks of the enumeration), the steps of its state writes
    // (write, fsync, rename of each file) and its holds of the lock; and
    // fails the K-th of one kind (K from 1), once: the request with EIO, the
    // step with ENOSPC, the hold as if the lock were held past its bound.
    // VYN_SIMULATOR_SWEEP ("request:K", "step:K", "lock:K" or "count") arms
    // it at construction, and VYN_SIMULATOR_SWEEP_COUNTS, when set, names a
    // file rewritten with the counts ("<requests> <steps> <holds>") as they
    // grow, for a simulator the test cannot reach (a provider's).
    enum class SweepKind { None, Request, Step, Hold };
    struct SweepCounts {
        uint64_t requests = 0;
        uint64_t steps = 0;
        uint64_t holds = 0;
    };
    void armSweep(SweepKind kind, uint64_t k);
    SweepCounts sweepCounts() const;
    // Tests: how often this process tried its start, the one at
    // construction included, whether or not the start then had the lock.
    unsigned startsBegun() const { return startsBegun_.load(); }

private:
    int openUnderLock(const char* path, int flags, mode_t mode);
    int ioctlUnderLock(int fd, unsigned long request, void* arg);
    int ioctlValueUnderLock(int fd, unsigned long request, unsigned long value);
    int statUnderLock(const char* path, struct stat* st);
    int mknodUnderLock(const char* path, mode_t mode, dev_t dev);
    int unlinkUnderLock(const char* path);
    ssize_t writeUnderLock(int fd, const void* buf, size_t len);
    ssize_t readUnderLock(int fd, void* buf, size_t len);
    enum class NodeKind { Adapter, Generic, Disk, ForeignDisk };
    struct OpenNode {
        std::string path;
        std::string name;
        unsigned controller;
        NodeKind kind = NodeKind::Adapter;
        unsigned device = 0;    // disk: container
        std::string deviceKey = std::string();  // generic: the device's object line ("drive7", "encl0")
        uint64_t offset = 0;  // disk: where the next read starts
    };
    // What a write to a host file means.
    enum class Observed { Scan, ProcScsi, Reset };
    struct Watched {
        Observed what;
        unsigned host;
    };
    struct Channel {
        unsigned controller;
        int fd;
        std::vector<std::vector<uint8_t>> queue;
    };
    // The device a generic node was made for, by its object line, which
    // stays its own whatever lines come and go beside it; and the host's
    // text that names the node at the device's address ("" without sysfs).
    struct GenericSlot {
        unsigned controller;
        std::string key;
        std::string addressText;
    };
    int closeChannel(uint32_t id, Request& r);
    // A poke fault on a driver record of fixed size, after the answer.
    void pokeRecord(unsigned long request, uint8_t* bytes, const ArmedFault& fault);
    // Calls `hook` for a FIB sent on `fd` to a controller: the FIB hook
    // before it is handled, the answered hook after.
    void callFibHook(const FibHook& hook, int fd, const uint8_t* bytes);
    int answerIoctl(int fd, unsigned long request, void* arg);
    int transportIoctl(int fd, OpenNode& node, unsigned long request, void* arg, Request& r);
    int sendFib(ControllerState& c, uint8_t* bytes, size_t size, Request& r);
    int rawSrb(ControllerState& c, uint8_t* bytes, Request& r);
    struct DataIn {
        uint8_t* data;
        size_t length;
    };
    struct DataOut {
        const uint8_t* data;
        size_t length;
    };
    // One command to a device, raw or through its generic node, inside the
    // request's envelope: the engines answer, the cdb fault acts on the
    // result (`faulted`; `refused` gets the errno of one that fails the
    // call), and a download that completed keeps its chunk. True when the
    // controller changed.
    bool deviceCommand(ControllerState& c, const DeviceView& device, const uint8_t* cdb, size_t cdbLength, DataIn in,
                       DataOut out, CdbResult& result, ArmedFault& fault, bool& faulted, int& refused);
    int sgIo(OpenNode& node, void* arg, Request& r);
    int queryDisk(ControllerState& c, uint8_t* bytes, Request& r);
    // Hands the events the controller raised to its channels (true when some
    // wait in its pending list) and shows the disks it gave back.
    bool deliverRaised(ControllerState& c);
    // Moves the controller's clock on by the simulated time that passed in
    // this process; with the real clock, by the wall time since the clock
    // was last brought up, in this process or in the one that saved it.
    void bringClockUp(ControllerState& c);
    // Milliseconds since 1970 by the system's clock.
    static uint64_t wallNowMs();
    // Runs `act` on the controller outside any request, as a request runs:
    // the clock brought up, tasks settled, events delivered, state saved.
    bool actOnController(unsigned adapter, const std::function<bool(ControllerState&)>& act);
    // Whether a request's container events tell of a change of a container's
    // host pair alone: the controller's own requests do; the host's acts on
    // its disks (a delete, a scan, an add or remove) change no container the
    // controller tells of.
    enum class Told { HostToo, ControllerOnly };
    // What every request passes, a FIB, a raw SRB or SG_IO, the event
    // channel's open, the host's acts on the controller's disks and reset
    // files, or the simulator's own act on the controller: the clock brought
    // up; `act` (true when it changed what a later process needs) between
    // two settlings of the tasks; the places of containers kept; the events
    // of containers and tasks raised and delivered; and, when anything
    // changed, the save. 0, or the errno of a save that failed, with what
    // the request delivered taken back. The caller holds the store's guard.
    int underRequest(ControllerState& c, const std::function<bool(ControllerState&)>& act,
                     Told told = Told::HostToo);
    // A fault's effect on the reply of the FIB it armed on.
    void applyFibFault(const ArmedFault& fault, bool onContainerCommand, uint8_t* bytes, size_t size);
    int deleteDisk(ControllerState& c, uint8_t* bytes, Request& r);
    void registerDevices();
    // A node mknod registers, with the mode of its placeholder file.
    struct GatheredNode {
        NodeEntry entry;
        mode_t mode = 0;
    };
    // Registers those of `wanted` not registered yet, in one change of the
    // registry, each with its placeholder; returns how many it added. When
    // the registry cannot be written none is, and `error` gets the errno.
    // A node whose path something else holds is left out (placeholderAt).
    size_t registerNodes(const std::vector<GatheredNode>& wanted, int* error = nullptr);
    // The empty file under the root that lets listings of a directory see a
    // node. placeholderAt tells what stands at the path: Absent; Found, an
    // empty file of the node's mode (one this simulator or another made);
    // None when it cannot be told; Taken, said on standard error once per
    // path, when something else is there. makePlaceholder links one into
    // place where nothing stands (Made), or answers what stands there.
    enum class Placeholder { Absent, Made, Found, None, Taken };
    Placeholder placeholderAt(const std::string& path, mode_t mode);
    Placeholder makePlaceholder(const std::string& path, mode_t mode);
    // The node at `path` as it stands once no change of it is under way:
    // read under the lock, which every registration and removal holds.
    bool findSettledNode(const std::string& path, NodeEntry& out);
    // Whether the registry file changed since this process last read it
    // (it is read again when it did).
    bool registryMoved();
    // Binds an sg or sd node to its device; false when none answers there.
    bool bindDeviceNode(const NodeEntry& node, OpenNode& bind);
    // The device a generic node is bound to, in the controller's lines as
    // they stand; null when it has none there.
    static const DeviceView* genericDevice(const OpenNode& node, const SharedList<DeviceView>& devices);
    // Makes the text naming generic node `minor` at its device's address
    // agree with the registry: there, naming the node, exactly while the
    // registry holds the node.
    void keepGenericText(unsigned minor);
    // Remembers a host file whose writes the host acts on.
    void watchHostFile(int fd, const char* path);
    void forgetDescriptor(int fd);
    // 0, or the errno of the host's disk table or node registry that could
    // not take the disk: the host then holds no disk of the container.
    int exposeContainer(unsigned controller, unsigned container);
    // 0, or the errno of a node or a disk table the host could not change:
    // the disk stays the host's then.
    int hideContainer(unsigned controller, unsigned container);
    // 0, or the errno of a change the write made that cannot be kept.
    int observeWrite(const Watched& w, const std::string& text);
    unsigned hostOf(unsigned controller) const { return driver_.firstHost + controller; }
    // The cdb fault acting on this command, applied to its result.
    bool applyCdbFault(unsigned controller, uint8_t opcode, CdbResult& result, ArmedFault& hit);
    bool findNode(const std::string& path, NodeEntry& out);
    void record(const Request& r);
    void seedControllers();
    // Seeds the controllers and registers their nodes, under the lock.
    void start();
    // The start, when the one at construction found the lock held the whole
    // wait: every entry point tries it first, and goes on either way.
    void finishStart();
    // When the lock is held past the wait, a controller is still there to
    // be found and named: its node opens and its identity (FIB 703, 706,
    // 906) is answered from its state as last committed, read without the
    // lock, unless a fault is armed on it. Every other request fails with
    // ETIMEDOUT, as the driver's failure.
    int openAsCommitted(const char* path);
    int identityAsCommitted(int fd, unsigned long request, void* arg);
    // The controller bound at `controller`, as last committed; false when
    // that cannot be told or a fault is armed on it.
    bool committedUnfaulted(unsigned controller, ControllerState& out);
    int fail(Request& r, int error);
    // False when no fault is armed for the controller (-1: none bound) or for
    // none: the call need not describe itself for the match.
    bool faultsArmed(int controller);
    // The fault acting on this call, if any (controller -1: none bound).
    bool faultFor(int controller, const std::string& trigger, const std::string& argument, ArmedFault& out);

    // True when this is the armed one of its kind, which then fails.
    bool sweepHits(SweepKind kind);
    void writeSweepCounts();

    std::string text_;
    std::string source_;
    std::string message_;
    std::string root_;
    DriverConfig driver_;
    bool persist_ = true;
    uint64_t seed_ = 0;
    std::map<unsigned, ControllerState> initial_;
    std::map<unsigned, ControllerState> controllers_;
    // Set by a start that found the lock held, cleared once a later call
    // finishes it: read before the mutex, since every call of the host looks.
    std::atomic<bool> startPending_{false};
    // Set, under the mutex, while a call finishes the start.
    bool starting_ = false;
    std::atomic<unsigned> startsBegun_{0};
    std::unique_ptr<StateStore> store_;
    Dispatcher dispatcher_;
    std::vector<ArmedFault> globalFaults_;  // faults bound to no controller
    mutable std::recursive_mutex mutex_;
    std::map<int, OpenNode> open_;
    std::deque<Request> requests_;
    std::string traceFile_;
    std::atomic<unsigned> sleepScale_{100};
    std::atomic<uint64_t> clockMs_{0};
    // Per controller, the process clock its clock was last brought up to.
    std::map<unsigned, uint64_t> clockSeen_;
    bool realClock_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // While set (at start-up), mknod gathers its nodes here for one batch.
    std::vector<GatheredNode>* gathering_ = nullptr;
    // Node paths found taken by something else, each said once.
    std::set<std::string> refused_;
    // Asked under the store's lock as well as the simulator's: atomics,
    // and a mutex of its own for the file, so that no order of locks is
    // added.
    std::atomic<bool> sweeping_{false};
    std::atomic<int> sweepKind_{0};
    std::atomic<uint64_t> sweepAt_{0};
    std::atomic<uint64_t> sweepRequests_{0};
    std::atomic<uint64_t> sweepSteps_{0};
    std::atomic<uint64_t> sweepHolds_{0};
    std::mutex sweepFileMutex_;
    std::string sweepCountsFile_;
    NodeStepHook nodeStepHook_;
    FibHook fibHook_;
    FibHook fibAnsweredHook_;
    HostWriteHook hostWriteHook_;
    std::vector<GenericSlot> generic_;  // /dev/sgM -> device
    // (controller, container) -> the host's disk number k: sda is 0, the host's
    // own; /dev/<diskName(k)> is b 8 16k. Shared by every process on the root.
    std::unique_ptr<HostDisks> disks_;
    std::map<int, Watched> watched_;
    std::map<uint32_t, Channel> channels_;
    uint32_t nextChannel_ = 1;
    std::map<unsigned, unsigned> resets_;
    unsigned rereadCount_ = 0;
};

// VYN_SIMULATOR's value: "default" or the path of a description file.
std::unique_ptr<HostIo> makeSimHostIo(const char* selection);

}  // namespace vyn::hostsim

#endif
