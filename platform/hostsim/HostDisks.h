#ifndef VYN_PLATFORM_HOSTSIM_HOSTDISKS_H
#define VYN_PLATFORM_HOSTSIM_HOSTDISKS_H

#include "platform/hostsim/state/StateStore.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace vyn::hostsim {

// The host's SCSI disks of the controllers' containers: the disk number k
// (/dev/sda is 0, the host's own) each container the host sees holds. The
// kernel gives a disk its name once and every process on the host finds it
// under that name until the disk goes; so the table lives in one file under
// the host root (`disks` beside the node registry), one line
// "<k> <controller> <container>" per disk, which every simulator on the root
// reads and changes. A change is made under the state store's lock; a reader
// needs none, as the file is replaced whole. With an empty path the table
// stays in memory.
// Disks are b 8 16k: the minor number has 20 bits, 16 minors to a disk, so
// the kernel names no more disks than that (k = 0 included).
constexpr unsigned kMaxDisks = (1u << 20) / 16;

class HostDisks {
public:
    using Key = std::pair<unsigned, unsigned>;  // (controller, container)

    explicit HostDisks(std::string path) : path_(std::move(path)) {}

    // The container's disk number, or 0 when the host has no disk of it.
    unsigned diskOf(unsigned controller, unsigned container);
    // The container that holds disk `k`; false when none does.
    bool ownerOf(unsigned k, Key& owner);
    // The container's disk: the one it holds, else the lowest number no
    // disk holds, as the kernel gives a new disk; 0 when none below `limit`
    // is free, or when the table cannot be written (its errno into `error`,
    // when given: the host keeps no name it could not write down). Under
    // the store's lock.
    unsigned take(unsigned controller, unsigned container, unsigned limit, int* error = nullptr);
    // The container gives its disk up; false when it held none. A table
    // that cannot be written keeps the disk (its errno into `error`, when
    // given). Under the store's lock.
    bool release(unsigned controller, unsigned container, int* error = nullptr);
    // Every disk and its container, as the table stands now.
    const std::map<Key, unsigned>& all();
    // Asked with the table's path before each write: 0, or the errno the
    // write fails with (tests only).
    void setWriteFault(std::function<int(const std::string&)> fault) { writeFault_ = std::move(fault); }

private:
    // Reads the file again when it changed since it was last read here.
    void follow();
    // 0, or the errno of a write that failed.
    int write();

    std::string path_;
    std::function<int(const std::string&)> writeFault_;
    std::map<Key, unsigned> disks_;
    StateStore::Stamp stamp_;
    bool read_ = false;
};

}  // namespace vyn::hostsim

#endif
