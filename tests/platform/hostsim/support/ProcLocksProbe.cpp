// Preloaded (LD_PRELOAD) into a process of the tests: each open of
// /proc/locks, whichever call makes it, appends the process id and a line
// feed to the file VYN_PROC_LOCKS_PROBE names, then opens it as asked.
// Reading /proc/locks takes the kernel's lock of every file lock on the
// machine, so a test counts who reads it. Each flock of the file that
// VYN_FLOCK_PROBE_LOCK names (the simulator's lock), taken, refused or let
// go, is noted the same way in the file VYN_FLOCK_PROBE names, so that a
// test counts how often a process asks the kernel for that lock. Built
// without the sanitizers, whose runtimes it must not bring into the
// processes it joins.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Appends this process's id and a line feed to `log`.
void note(const char* log)
{
    // System calls of its own, which no interposed open sees.
    const long fd = syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[24];
    const int n = snprintf(line, sizeof line, "%ld\n", static_cast<long>(getpid()));
    if (n > 0)
        syscall(SYS_write, fd, line, static_cast<size_t>(n));
    syscall(SYS_close, fd);
}

void noteIfLocks(const char* path)
{
    if (path == nullptr || strcmp(path, "/proc/locks") != 0)
        return;
    if (const char* log = getenv("VYN_PROC_LOCKS_PROBE"))
        note(log);
}

// The file is judged by what `fd` opened, whatever path it was opened by.
void noteIfTheLock(int fd)
{
    const char* log = getenv("VYN_FLOCK_PROBE");
    const char* lock = getenv("VYN_FLOCK_PROBE_LOCK");
    struct stat opened;
    struct stat named;
    if (log != nullptr && lock != nullptr && fstat(fd, &opened) == 0 && stat(lock, &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        note(log);
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

// The open calls take their directory first or not at all: `Dir` and `dir`
// are the parameter and the argument with its comma (VYN_AT_DIR, VYN_AT_ARG),
// or nothing.
#define VYN_AT_DIR int dir,
#define VYN_AT_ARG dir,
#define VYN_PROBE_OPEN(name, Dir, dir)                                                       \
    extern "C" int name(Dir const char* path, int flags, ...)                               \
    {                                                                                        \
        mode_t mode = 0;                                                                     \
        if (takesMode(flags)) {                                                              \
            va_list args;                                                                    \
            va_start(args, flags);                                                           \
            mode = static_cast<mode_t>(va_arg(args, int));                                   \
            va_end(args);                                                                    \
        }                                                                                    \
        noteIfLocks(path);                                                                   \
        static const auto real = next<int (*)(Dir const char*, int, ...)>(#name);            \
        return real(dir path, flags, mode);                                                  \
    }
#define VYN_PROBE_FORTIFIED_OPEN(name, Dir, dir)                                             \
    extern "C" int name(Dir const char* path, int flags)                                    \
    {                                                                                        \
        noteIfLocks(path);                                                                   \
        static const auto real = next<int (*)(Dir const char*, int)>(#name);                 \
        return real(dir path, flags);                                                        \
    }
#define VYN_PROBE_FOPEN(name)                                                                \
    extern "C" FILE* name(const char* path, const char* mode)                               \
    {                                                                                        \
        noteIfLocks(path);                                                                   \
        static const auto real = next<FILE* (*)(const char*, const char*)>(#name);           \
        return real(path, mode);                                                             \
    }

VYN_PROBE_OPEN(open, , )
VYN_PROBE_OPEN(open64, , )
VYN_PROBE_OPEN(openat, VYN_AT_DIR, VYN_AT_ARG)
VYN_PROBE_OPEN(openat64, VYN_AT_DIR, VYN_AT_ARG)
VYN_PROBE_FORTIFIED_OPEN(__open_2, , )
VYN_PROBE_FORTIFIED_OPEN(__open64_2, , )
VYN_PROBE_FORTIFIED_OPEN(__openat_2, VYN_AT_DIR, VYN_AT_ARG)
VYN_PROBE_FORTIFIED_OPEN(__openat64_2, VYN_AT_DIR, VYN_AT_ARG)
VYN_PROBE_FOPEN(fopen)
VYN_PROBE_FOPEN(fopen64)

extern "C" int flock(int fd, int operation)
{
    noteIfTheLock(fd);
    static const auto real = next<int (*)(int, int)>("flock");
    return real(fd, operation);
}
