#ifndef VYN_TESTS_LISTENER_LISTENERPEERS_H
#define VYN_TESTS_LISTENER_LISTENERPEERS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

// Raw peers of the daemon's listener for the tests that drive it byte by
// byte, and the process limits those tests run under.
namespace aentest {

// A connection to 127.0.0.1:`port` from the local address `from` (another
// loopback address, or one of the machine's own: the listener then sees the
// peer a broker posting to that address would be); -1 when none could be made.
int connectFrom(const char* from, int port);

// The first IPv4 address of the machine's interfaces outside 127.0.0.0/8;
// "" when it has none.
std::string nonLoopbackAddress();

// The head of an ExportIndication POST whose body has `bodyBytes` bytes.
std::string requestHead(std::size_t bodyBytes);

// One HTTP answer read from `fd`: its status line onwards up to the end of a
// Content-Length body; what came when the connection ended or `timeout`
// passed first.
std::string readAnswer(int fd, std::chrono::milliseconds timeout);

// A 200 answer that carries no CIM error.
bool answeredOk(const std::string& answer);

// Lowers this process's descriptor limit for a test; restores it on destruction.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

}  // namespace aentest

#endif
