#include "platform/hostsim/HostDisks.h"

#include "platform/hostsim/Provision.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace vyn::hostsim {

unsigned HostDisks::diskOf(unsigned controller, unsigned container)
{
    follow();
    auto it = disks_.find(Key(controller, container));
    return it == disks_.end() ? 0 : it->second;
}

bool HostDisks::ownerOf(unsigned k, Key& owner)
{
    follow();
    for (const auto& [key, disk] : disks_)
        if (disk == k) {
            owner = key;
            return true;
        }
    return false;
}

unsigned HostDisks::take(unsigned controller, unsigned container, unsigned limit, int* error)
{
    follow();
    const Key key(controller, container);
    if (auto it = disks_.find(key); it != disks_.end())
        return it->second;
    std::set<unsigned> held;
    for (const auto& entry : disks_)
        held.insert(entry.second);
    unsigned k = 1;
    while (held.count(k) != 0)
        ++k;
    if (k >= limit)
        return 0;
    disks_[key] = k;
    if (const int failed = write()) {
        disks_.erase(key);
        if (error != nullptr)
            *error = failed;
        return 0;
    }
    return k;
}

bool HostDisks::release(unsigned controller, unsigned container, int* error)
{
    follow();
    const Key key(controller, container);
    const auto it = disks_.find(key);
    if (it == disks_.end())
        return false;
    const unsigned k = it->second;
    disks_.erase(it);
    if (const int failed = write()) {
        // The file still names the disk: so does this process.
        disks_[key] = k;
        if (error != nullptr)
            *error = failed;
    }
    return true;
}

const std::map<HostDisks::Key, unsigned>& HostDisks::all()
{
    follow();
    return disks_;
}

void HostDisks::follow()
{
    if (path_.empty())
        return;
    StateStore::Stamp now;
    if (!StateStore::stampOf(path_, now))
        now = StateStore::Stamp();
    if (read_ && now == stamp_)
        return;
    read_ = true;
    stamp_ = now;
    disks_.clear();
    std::ifstream in(path_);
    std::string line;
    std::set<unsigned> held;
    // A line that does not read, names a disk or a container a line before
    // it holds, or a disk past those the kernel names (its node would wrap
    // onto another disk's), gives no disk.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        unsigned k = 0;
        Key key;
        std::string rest;
        if (!(words >> k >> key.first >> key.second) || (words >> rest) || k == 0 || k >= kMaxDisks ||
            held.count(k) != 0 || disks_.count(key) != 0)
            continue;
        held.insert(k);
        disks_[key] = k;
    }
}

int HostDisks::write()
{
    if (path_.empty())
        return 0;
    std::string text;
    for (const auto& [key, k] : disks_)
        text += std::to_string(k) + " " + std::to_string(key.first) + " " + std::to_string(key.second) + "\n";
    int error = 0;
    if (writeFault_) {
        const size_t under = path_.rfind("/var/lib/hostsim/");
        error = writeFault_(under == std::string::npos ? path_ : path_.substr(under));
    }
    if (error == 0)
        error = replaceWhole(path_, text, 0644);
    if (error != 0) {
        // This process goes on with the names it gave; the next to read a
        // table that moved takes what the file holds.
        std::fprintf(stderr, "hostsim: %s cannot be written (%s); the host's disk names stay in this process\n",
                     path_.c_str(), std::strerror(error));
        return error;
    }
    StateStore::stampOf(path_, stamp_);
    return 0;
}

}  // namespace vyn::hostsim
