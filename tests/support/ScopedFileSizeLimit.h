#ifndef VYN_TESTS_SUPPORT_SCOPEDFILESIZELIMIT_H
#define VYN_TESTS_SUPPORT_SCOPEDFILESIZELIMIT_H

#include <signal.h>
#include <sys/resource.h>

namespace vyntest {

// Stands in for a full file system for a while: no file this process or the
// programs it starts writes may grow past `bytes`, and a write that would
// fails with EFBIG instead of the signal that ends the writer.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &was_);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previous_);
        struct rlimit small = was_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &was_);
        ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit was_ = {};
    struct sigaction previous_ = {};
};

}  // namespace vyntest

#endif
