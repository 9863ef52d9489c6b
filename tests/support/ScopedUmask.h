#ifndef VYN_TESTS_SUPPORT_SCOPEDUMASK_H
#define VYN_TESTS_SUPPORT_SCOPEDUMASK_H

#include <sys/stat.h>

namespace vyntest {

// Sets the process's umask, and so that of the programs it starts, for a
// test's life.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

}  // namespace vyntest

#endif
