#ifndef VYN_TESTS_SUPPORT_THREADCOUNT_H
#define VYN_TESTS_SUPPORT_THREADCOUNT_H

#include <dirent.h>

namespace vyntest {

// The threads of this process as the kernel lists them: a wait given up
// shows here as the thread it left behind. -1 where /proc cannot be read.
inline int threadsOfThisProcess()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count;
}

}  // namespace vyntest

#endif
