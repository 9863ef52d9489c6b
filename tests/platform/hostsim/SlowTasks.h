#ifndef VYN_TESTS_PLATFORM_HOSTSIM_SLOWTASKS_H
#define VYN_TESTS_PLATFORM_HOSTSIM_SLOWTASKS_H

#include <string>

namespace vyntest {

// The saved state `state` with every task that has not ended moving on by
// one unit a second, on either clock: a rebuild of a gigabyte then runs for
// days, so that a test that reads it while it runs never finds it ended
// first, however long the machine takes over the commands between. The
// rate is the fifth word of a task's `live` line.
inline std::string withTasksOfAUnitASecond(std::string state)
{
    for (size_t line = state.find(".live = "); line != std::string::npos; line = state.find(".live = ", line + 1)) {
        size_t at = line + 8;
        for (int word = 0; word < 4 && at != std::string::npos; ++word) {
            at = state.find(' ', at);
            if (at != std::string::npos)
                ++at;
        }
        const size_t end = at == std::string::npos ? at : state.find(' ', at);
        if (end == std::string::npos || state.find('\n', line) < end)
            break;
        state.replace(at, end - at, "1");
    }
    return state;
}

}  // namespace vyntest

#endif
