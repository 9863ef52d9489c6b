#ifndef VYN_TESTS_SUPPORT_TIMESCALE_H
#define VYN_TESTS_SUPPORT_TIMESCALE_H

#include <chrono>
#include <cstdlib>

namespace vyntest {

// How many times longer than on a machine of its own the code under test
// may take for what the tests time: VYN_TEST_TIME_SCALE, a whole number from
// 1 to 100 (1 when unset or unreadable), set by a run under a tool that
// slows every step, as ThreadSanitizer does, or on a busy machine. Only the
// tests' allowances are scaled: client time-outs, windows in which a count
// is expected, upper bounds on how long something may take. A bound of the
// code's own, and a lower bound, stay as they are.
inline unsigned timeScale()
{
    static const unsigned scale = [] {
        const char* text = std::getenv("VYN_TEST_TIME_SCALE");
        char* end = nullptr;
        const unsigned long value = text != nullptr ? std::strtoul(text, &end, 10) : 1;
        return text != nullptr && (end == text || *end != '\0' || value < 1 || value > 100)
                   ? 1u
                   : static_cast<unsigned>(value);
    }();
    return scale;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> allowance)
{
    return allowance * timeScale();
}

}  // namespace vyntest

#endif
