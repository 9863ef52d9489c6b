#ifndef VYN_PLATFORM_HOSTSIM_STATE_STATESTORE_H
#define VYN_PLATFORM_HOSTSIM_STATE_STATESTORE_H

#include "platform/hostsim/state/Controller.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vyn {
class BoundedWait;
}

namespace vyn::hostsim {

// The simulator's lock was held by another process for the whole wait.
struct StoreLockTimeout {};

// A lock of a file as the kernel lists it in /proc/locks.
struct ListedLock {
    long pid = 0;
    std::string kind;      // FLOCK, POSIX, OFDLCK
    bool waiting = false;  // a process blocked waiting for the lock, not its holder
};
// The locks the kernel lists of the file `st` describes: their holders and
// the processes blocked waiting for them. Reading /proc/locks takes the
// kernel's lock of every file lock on the machine for writing, so that each
// flock and fcntl lock of every process waits meanwhile: read it seldom.
std::vector<ListedLock> listedLocksOf(const struct ::stat& st);

// One registered device node: `<logical path> c|b <major> <minor>`.
struct NodeEntry {
    std::string path;
    char type = 'c';
    unsigned major = 0;
    unsigned minor = 0;
    std::string line() const;
};

// The files under $VYN_HOST_ROOT/var/lib/hostsim/ that several simulators,
// in one process or many, share: the node registry, one state file per
// controller, and `lock`. With persist off everything stays in memory.
class StateStore {
public:
    StateStore(std::string root, bool persist);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    bool persist() const { return persist_; }
    // The real time one holder may hold `lock` before a wait for it is given
    // up, in hundredths of the 120000 ms (VYN_SIMULATOR_SLEEP_SCALE: 100 by
    // default), and never below a floor that a holder which goes on stays
    // well within (waitBoundMs).
    void setWaitScale(unsigned scale) { waitScale_ = scale; }
    unsigned waitBoundMs() const;
    // The seed of the description, which tells its state files from those
    // of another (seed() sets it too).
    void setSeed(uint64_t seed) { seed_ = seed; }
    const std::string& dir() const { return dir_; }
    const std::string& root() const { return root_; }

    // Holds the simulator's mutex and an exclusive flock of `lock`; every
    // operation below runs under it. A process that holds `lock` and does
    // not go on (stopped, as Ctrl-Z stops it) holds no other for good: the
    // wait for one holder lasts as long as a command's wait for the
    // adapter's own lock file (waitBoundMs), then the lock, its holder and
    // the time it held are named on standard error and StoreLockTimeout is thrown, which the
    // simulator's entry points answer with ETIMEDOUT. The wait is the
    // command's (vyn::CommandWaits): it has what the command's other waits
    // left of the bound, and once given up, the command's later holds are
    // refused at once, unnamed, while that wait still blocks, and, after
    // it, each one that meets the lock held, never waited for again; so
    // that however the holder comes and goes, and whatever else it waited
    // for, a command ends within one bound of its first wait. The next
    // command waits as any does: for a wait another command gave up that
    // still blocks, then for the lock, within its own bound. Outside any
    // command the process is the command, and a hold that meets the lock
    // held within one bound after a wait was given up is refused so too.
    class Guard {
    public:
        explicit Guard(StateStore& store);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        StateStore& store_;
    };

    // Whether the command of the calling thread (the process, outside any
    // command) gave up a wait for `lock` that still blocks: every Guard of
    // that command fails at once meanwhile, without asking the kernel.
    bool waitGivenUpStillBlocks() const;

    // The controller as its state file last committed it, read without the
    // lock (files are replaced whole by a rename): `described` where the file
    // holds none or another description's, which a start rewrites. False
    // when the file does not read, as damage is judged only under the lock.
    bool asCommitted(const ControllerState& described, ControllerState& out) const;

    // Takes the controller's state file when its seed is `seed`; otherwise
    // (missing, other seed) writes `live` as the new state. A damaged file is
    // named on standard error and kept aside first (keepDamaged).
    void seed(ControllerState& live, uint64_t seed);
    // Reloads `live` when its file changed since this process read or wrote
    // it. Within one hold of the lock no other process can write it, so the
    // file is looked at once per hold. A damaged file is named and kept aside,
    // and `live`, the state this process last had, is written in its place.
    void refresh(ControllerState& live);
    // Writes `live` (generation + 1) through a temporary file and a rename;
    // 0, or the errno of the write that failed. A change that cannot be kept
    // is not kept in this process either: after a failure `live` is the
    // state the file holds (the description's when it holds none), so that
    // this process and the next agree. The file and the error are named on
    // standard error once while writes of that file fail.
    int save(ControllerState& live);

    // The text of a state file as the loader takes it, and as a save checks
    // it before writing it: false, with `error` naming `path` and the line,
    // when it would be damage; otherwise `out` is the controller it describes
    // (its flash images not read).
    static bool readState(const std::string& text, const std::string& path, unsigned index, ControllerState& out,
                          uint64_t& seedOut, std::string& error);

    // Tests: a failure of the files this store writes, asked of before each
    // write with the file's path under the root ("/var/lib/hostsim/nodes"):
    // an errno makes that write fail with it, 0 lets it go on.
    using WriteFault = std::function<int(const std::string& logicalPath)>;
    void setWriteFault(WriteFault fault) { writeFault_ = std::move(fault); }
    // Tests: asked before each step of a file's write (its "write", "fsync"
    // and "rename"), an errno makes that step fail with it as the system
    // call would; 0 lets it go on.
    using StepFault = std::function<int(const char* step)>;
    void setStepFault(StepFault fault) { stepFault_ = std::move(fault); }
    // Tests: asked at each hold of the lock that is not within another:
    // true makes the hold meet the lock as held past its bound, without a
    // wait.
    using HoldFault = std::function<bool()>;
    void setHoldFault(HoldFault fault) { holdFault_ = std::move(fault); }

    // The node registry as the file holds it now; read again only when the
    // file's stamp changed. Files are replaced whole by a rename, so a reader
    // needs no lock.
    const std::vector<NodeEntry>& nodes();
    // False when the registry as last read holds no such path (no look at
    // the file).
    bool nodeAsLastRead(const char* path);
    // The node registered at `path` (nodes() as it is now).
    bool findNode(const char* path, NodeEntry& out);
    // Changes of the registry. Each answers "already there" or "absent" from
    // the registry as last read while its file is unchanged, with neither the
    // lock nor a read; only a real change takes the lock, reads the file
    // afresh and writes it back.
    // Registers every entry of `wanted` whose path is not registered, in one
    // write; returns those it added. When the registry cannot be written it
    // adds none and `error` (when given) gets the errno.
    std::vector<NodeEntry> addNodes(const std::vector<NodeEntry>& wanted, int* error = nullptr);
    // False when no node is registered at `path`, or when the registry
    // cannot be written (then `error`, when given, gets the errno).
    bool removeNode(const char* path, int* error = nullptr);
    // How often this store has read the registry file.
    uint64_t nodeReads() const { return nodeReads_; }

    // What tells that a file replaced whole changed since it was last read
    // (size -1: no file).
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        long long mtimeNs = 0;
        bool operator==(const Stamp& o) const
        {
            return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
        }
    };
    // False when the file cannot be looked at.
    static bool stampOf(const std::string& path, Stamp& out);

private:
    std::string statePath(unsigned index) const;
    static Stamp stampOf(const struct ::stat& st);
    enum class Loaded { Missing, Damaged, Read };
    // Damaged: a file that is there but does not read as a whole state file,
    // or describes what no controller could report; `error` then names the
    // file and line.
    Loaded load(const std::string& path, ControllerState& live, uint64_t& seedOut, std::string& error);
    // `live` takes `from`, keeping what lives only in this process.
    static void adopt(ControllerState& live, ControllerState&& from);
    // Says what is wrong on standard error and moves the file to a name of
    // its own beside it (adapterN.state.damaged-K), so that writing the new
    // state destroys no evidence.
    void keepDamaged(const std::string& path, const std::string& error, const char* then);
    // Temporary files of writers that died before their rename; under the
    // lock no living writer has one open.
    void removeLeftovers();
    // Flash images live in files of their own (adapterN.flash.<id>).
    std::string flashPath(unsigned index, uint32_t id) const;
    void loadFlash(ControllerState& live);
    // An image file as a save found it, to put back when the state file that
    // would name the new one is not written.
    struct FlashBefore {
        uint32_t id = 0;
        bool existed = false;
        std::string bytes;
        std::optional<uint64_t> written;
    };
    // 0, or the errno of the image that could not be written; `before` gets
    // each image file the save replaced, in order, also when it fails.
    int saveFlash(const ControllerState& live, std::vector<FlashBefore>& before);
    // Puts the files back as `before` found them, the last replaced first.
    void undoFlash(unsigned index, const std::vector<FlashBefore>& before);
    // The process that asked a controller's pause lives beside its state
    // file (adapterN.pause), which the previous release does not read: a key
    // of its own would make that release set the whole state file aside.
    // Read only when the state says the controller is paused; written before
    // the state file that a pause's process changes in, removed after the
    // state file that ends the pause.
    std::string pausePath(unsigned index) const;
    void loadPause(ControllerState& live);
    int savePause(const ControllerState& live);
    void dropPause(const ControllerState& live);
    // After a save that failed: `live` goes back to what its file holds, or
    // to the description when the file holds nothing of it.
    void revert(ControllerState& live);
    // 0, or the errno of the step that failed (the file is then as it was);
    // `written` gets the stamp of the file as written.
    int writeAtomically(const std::string& path, const std::string& content, Stamp* written = nullptr);
    // Says on standard error that `path` cannot be written, once until a
    // write of it succeeds again.
    void nameWriteFailure(const std::string& path, int error, const char* then);
    static std::vector<NodeEntry> parseNodes(const std::string& text);
    // The registry read from its file now; under the Guard, where no other
    // process writes it, it is remembered with the file's stamp.
    std::vector<NodeEntry> readNodes();
    const std::vector<NodeEntry>& readNodesLocked();
    // 0, or the errno of the write that failed.
    int writeNodes(const std::vector<NodeEntry>& nodes);
    // The registry as read or written now, with its file's stamp.
    void remember(std::vector<NodeEntry> nodes, const Stamp& stamp);
    void indexNodes(const std::vector<NodeEntry>& nodes);

    std::string root_;
    std::string dir_;
    bool persist_;
    std::recursive_mutex mutex_;
    int lockFd_ = -1;
    int lockDepth_ = 0;
    unsigned waitScale_ = 100;
    // The process's one wait for `lock`, shared by its stores of the root:
    // one per file that stood there, since a wait given up on a file that
    // another user holds still blocks once the lock went on in a fresh one.
    BoundedWait* turn_;
    // The file lockFd_ opened, once looked at: a hold on a file that no
    // longer stands at `lock` (another process moved the lock on from one
    // another user held) is let go and taken on the one there.
    dev_t lockDev_ = 0;
    ino_t lockIno_ = 0;
    int lockLookedAt_ = -1;
    bool lockStillThere();
    // lockWithinBound on the file that stands at `lock` now, taken again
    // there when the one held was moved on: false when the bound passed,
    // or with `notOwn` saying why when what stands there is not the
    // program's own.
    bool lockWhereItStands(std::string& notOwn);
    // At a wait given up on `holder`: where that is a process of another
    // user, which no simulator of this user's is (it holds a descriptor
    // opened while an earlier release left the file open to others), the
    // lock goes on in a fresh file put in place of the one it holds, and
    // this process holds it. False, with nothing changed, otherwise.
    bool moveFromAnotherUsersHold(long holder);
    bool movedNamed_ = false;
    // `lock` opened for reading and writing (made, with its directory, when
    // `create`), or -1: with `notOwn` (when given) saying why where what
    // stands there is not the program's own, and is refused.
    int openLock(bool create, std::string* notOwn);
    // The refusal of a lock not the program's own is said once.
    bool notOwnNamed_ = false;
    // When this store last gave up a wait outside any command, while one
    // bound has not passed since: a hold outside any command that meets the
    // lock held then is refused at once. Within a command, the command
    // keeps that it gave up, until it ends (vyn::CommandWaits).
    std::optional<std::chrono::steady_clock::time_point> gaveUpAt_;
    // Whether the command of the calling thread gave up a wait for `lock`.
    bool givenUpByThisCommand() const;
    // Keeps that the wait was given up and names the lock, its holder and
    // the time waited on standard error: the holder's hold, or the
    // command's waits when they spent its bound.
    void giveUp(long holder, uint64_t waitedMs, bool byTheCommand);
    // Takes the flock of `lock` on lockFd_ within the bound; false when the
    // bound passed.
    bool lockWithinBound();
    // Writes into `lock` that this process holds it (a new hold) or lets go
    // of it, which is how a wait for it tells one holder from the next
    // without asking the kernel: whatever another process did to the file
    // between two holds (cut it, replaced what it holds, left a hole a full
    // disk cannot fill), a record is written whole or leaves the last.
    void recordHold(bool held);
    uint64_t holdNumber_ = 0;
    bool recorded_ = false;
    // The last record written, kept so that each hold writes only what
    // changed: the word, and the count's low digits. Its process id is
    // written again only in another process (after a fork).
    char record_[37] = {};
    pid_t recordPid_ = 0;
    // When this process last wrote its record, on which descriptor, and
    // whether the current hold's start was written.
    std::chrono::steady_clock::time_point writtenAt_;
    int writtenFd_ = -1;
    bool heldWritten_ = false;
    uint64_t seed_ = 0;
    std::map<unsigned, Stamp> stamps_;
    // Each controller as the description builds it: what a process starts
    // from while its file holds nothing.
    std::map<unsigned, ControllerState> described_;
    // Files whose last write failed, named once.
    std::set<std::string> failing_;
    WriteFault writeFault_;
    StepFault stepFault_;
    HoldFault holdFault_;
    // The digest of every flash image file as this process read or wrote it.
    std::map<unsigned, std::map<uint32_t, uint64_t>> flashWritten_;
    // The process each pause file names as this process read or wrote it
    // (0: no file); a controller missing here was not looked at.
    std::map<unsigned, long> pauseWritten_;
    // Controllers already looked at in the current hold of the lock.
    std::vector<unsigned> refreshedInHold_;
    bool leftoversRemoved_ = false;
    std::vector<NodeEntry> memoryNodes_;
    // The node registry as last read or written, and the stamp of its file
    // then (size -1: no file).
    std::vector<NodeEntry> cachedNodes_;
    // Where each path is in the registry as last read (views of its paths).
    std::unordered_map<std::string_view, size_t> cachedIndex_;
    Stamp nodesStamp_;
    bool nodesCached_ = false;
    uint64_t nodeReads_ = 0;
};

}  // namespace vyn::hostsim

#endif
