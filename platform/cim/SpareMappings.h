#ifndef VYN_PLATFORM_CIM_SPAREMAPPINGS_H
#define VYN_PLATFORM_CIM_SPAREMAPPINGS_H

#include <chrono>
#include <cstddef>
#include <mutex>

namespace cimxml {

// A mapping for one request body, and how far into it pages have been
// touched.
struct Mapping {
    char* pages = nullptr;
    std::size_t touched = 0;
};

// The body mappings the listener's workers gave back, kept for their next
// bodies. A mapping's first touch of each page faults, and its unmapping
// makes every processor the listener's threads ran on flush its address
// cache: a peer that sends a part of a body and goes, again and again, made
// the workers spend most of their time on those rather than on the bytes,
// and the connections waiting to be accepted, the broker's among them,
// queued behind. Kept, a mapping costs neither, but holds the pages its
// bodies touched: at most kSpareBytes of them, and only while bodies keep
// coming. Once none was taken for a while, the kept ones are unmapped
// (dropIfUnusedSince), when that flush costs no one a wait and the daemon's
// memory goes back to what it holds at rest.
class SpareMappings {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kBytes = 1024 * 1024;
    static constexpr std::size_t kSpareBytes = 8 * kBytes;
    static constexpr std::size_t kMostSpares = 128;

    SpareMappings() = default;
    ~SpareMappings();
    SpareMappings(const SpareMappings&) = delete;
    SpareMappings& operator=(const SpareMappings&) = delete;

    // The one set the listeners of this process share; never destroyed, so
    // that a worker still ending at exit finds it.
    static SpareMappings& shared();

    // A mapping of kBytes, a kept one if any; its pages null when none
    // could be had.
    Mapping take();
    // Keeps `m` for a later take while the kept pages stay within
    // kSpareBytes; unmaps it otherwise.
    void giveBack(const Mapping& m);
    // Unmaps every kept mapping if none was taken at `since` or after.
    void dropIfUnusedSince(Clock::time_point since);

    std::size_t keptCount() const;

private:
    mutable std::mutex mutex_;
    Mapping spare_[kMostSpares];
    std::size_t count_ = 0;
    std::size_t keptBytes_ = 0;
    Clock::time_point lastTaken_{};
};

}  // namespace cimxml

#endif
