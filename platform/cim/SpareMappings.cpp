/*
 * Keeps a pool of 1 MiB anonymous mappings for request bodies, shared under one mutex. take pops
 * the most recently returned one or maps a fresh one; giveBack pushes a mapping back while both
 * the count and the touched-byte total stay within their limits, unmapping it otherwise;
 * dropIfUnusedSince empties the pool once takes have stopped.
 */
#include "platform/cim/SpareMappings.h"

#include <sys/mman.h>

namespace cimxml {

SpareMappings::~SpareMappings()
{
    // Only mappings still kept are unmapped; those taken out belong to their holders.
    for (std::size_t i = 0; i < count_; ++i)
        ::munmap(spare_[i].pages, kBytes);
}

SpareMappings& SpareMappings::shared()
{
    static SpareMappings* const mappings = new SpareMappings;
    return *mappings;
}

Mapping SpareMappings::take()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastTaken_ = Clock::now();
        if (count_ > 0) {
            const Mapping m = spare_[--count_];
            // keptBytes_ tracks only pages in the pool, so a taken mapping's touched bytes leave
            // the total.
            keptBytes_ -= m.touched;
            return m;
        }
    }
    // Mapped without reserve, a body costs only what has arrived of it.
    void* pages = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A failed mmap yields null pages; giveBack ignores such a Mapping.
    return Mapping{pages == MAP_FAILED ? nullptr : static_cast<char*>(pages), 0};
}

void SpareMappings::giveBack(const Mapping& m)
{
    if (!m.pages)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Written as a subtraction because keptBytes_ never exceeds kSpareBytes; with 7.5 MiB
        // kept, a mapping touched over 0.5 MiB is unmapped rather than kept.
        if (count_ < kMostSpares && m.touched <= kSpareBytes - keptBytes_) {
            spare_[count_++] = m;
            keptBytes_ += m.touched;
            return;
        }
    }
    ::munmap(m.pages, kBytes);
}

void SpareMappings::dropIfUnusedSince(Clock::time_point since)
{
    Mapping dropped[kMostSpares];
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A take at or after `since` means bodies are still arriving, so the pool is kept.
        if (count_ == 0 || lastTaken_ >= since)
            return;
        for (; n < count_; ++n)
            dropped[n] = spare_[n];
        count_ = 0;
        keptBytes_ = 0;
    }
    // Unmapped outside the lock: a worker taking a mapping meanwhile maps a
    // new one rather than waiting for the flushes.
    for (std::size_t i = 0; i < n; ++i)
        ::munmap(dropped[i].pages, kBytes);
}

std::size_t SpareMappings::keptCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace cimxml
