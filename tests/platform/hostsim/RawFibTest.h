#ifndef VYN_TESTS_PLATFORM_HOSTSIM_RAWFIBTEST_H
#define VYN_TESTS_PLATFORM_HOSTSIM_RAWFIBTEST_H

#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/support/SimulatorTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vyntest {

// Payload words of a FIB start at its byte 32; a reply's data at byte 64.
constexpr size_t FIB_WORDS_AT = 32;
inline uint32_t word(const std::vector<uint8_t>& fib, size_t n)
{
    return vyn::hostsim::getLe32(fib.data() + FIB_WORDS_AT + 4 * n);
}
inline void setWord(std::vector<uint8_t>& fib, size_t n, uint32_t v)
{
    vyn::hostsim::putLe32(fib.data() + FIB_WORDS_AT + 4 * n, v);
}
inline const uint8_t* replyData(const std::vector<uint8_t>& fib) { return fib.data() + 64; }

// Firmware requests sent to the simulator as raw FIBs on its adapter node,
// with no library in between: handlers are checked against the record tables.
class RawFibTest : public SimulatorTest {
protected:
    // Starts the simulator and opens /dev/ulb0; its descriptor.
    int openAdapter(const std::string& description)
    {
        startSimulator(description);
        EXPECT_EQ(hostIo().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
        const int fd = hostIo().open("/dev/ulb0", O_RDWR);
        EXPECT_GE(fd, 0);
        return fd;
    }

    // A 512-byte FIB of `command` with its header filled in: the first word
    // (state and kind), the command, one fragment, the payload's size and
    // the FIB's; every other byte `fill`.
    static std::vector<uint8_t> fibHeader(uint32_t first, uint16_t command, uint16_t payload, uint8_t fill)
    {
        using namespace vyn::hostsim;
        std::vector<uint8_t> fib(512, fill);
        putLe32(fib.data(), first);
        putLe16(fib.data() + 4, command);
        fib[6] = 1;
        putLe16(fib.data() + 8, payload);
        putLe16(fib.data() + 10, 512);
        return fib;
    }

    // A 512-byte FIB 700 (the task requests): payload word 0 the request,
    // word 2 its argument (a task id or an object), word 3 a second one;
    // every other byte `fill`, so that a handler reading beyond them shows.
    static std::vector<uint8_t> taskRequest(uint32_t request, uint32_t argument = 0, uint32_t word3 = 0,
                                            uint8_t fill = 0)
    {
        using namespace vyn::hostsim;
        std::vector<uint8_t> fib = fibHeader(33, 700, 72, fill);
        putLe32(fib.data() + 32, request);
        putLe32(fib.data() + 40, argument);
        putLe32(fib.data() + 44, word3);
        return fib;
    }

    // A 512-byte FIB 500 of class `cls` and code `code` (payload words 0 and
    // 1), word 5 (a container request's transfer handle) the single-reply mark.
    static std::vector<uint8_t> request(uint32_t cls, uint32_t code)
    {
        using namespace vyn::hostsim;
        std::vector<uint8_t> fib = fibHeader(0x00100001, 500, 464, 0);
        putLe32(fib.data() + 32, cls);
        putLe32(fib.data() + 36, code);
        putLe32(fib.data() + 52, 0xFFFFFFFFu);
        return fib;
    }

    // Puts a container request's input after its payload words (byte 64)
    // and counts it in the payload's size, never below a bare request's 464.
    static void putContainerInput(std::vector<uint8_t>& fib, const std::vector<uint8_t>& input)
    {
        if (input.empty())
            return;
        std::memcpy(fib.data() + 64, input.data(), input.size());
        vyn::hostsim::putLe16(fib.data() + 8, static_cast<uint16_t>(32 + input.size() < 464 ? 464 : 32 + input.size()));
    }

    std::vector<uint8_t> send(int fd, std::vector<uint8_t> fib)
    {
        EXPECT_EQ(hostIo().ioctl(fd, 0x42008, fib.data()), 0);
        return fib;
    }
};

}  // namespace vyntest

#endif
