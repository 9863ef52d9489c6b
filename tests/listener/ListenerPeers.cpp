/*
 * Gives the listener tests raw socket peers and process limits. connectFrom binds a client socket
 * to a chosen local IPv4 address before connecting to a loopback port, so the listener sees that
 * address as the peer. requestHead frames an ExportIndication POST, readAnswer collects one HTTP
 * answer within a deadline, and answeredOk judges that answer. DescriptorLimit lowers
 * RLIMIT_NOFILE for its lifetime and puts the saved limit back on destruction.
 */
#include "ListenerPeers.h"

#include "StandinBroker.h"

#include "platform/cim/System.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace aentest {

int connectFrom(const char* from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // The port stays 0, so bind fixes only the local address and lets the system pick the source
    // port.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connect is what makes the connection leave from `from`; on either failure the
    // socket is closed before -1 is returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string nonLoopbackAddress()
{
    for (const std::string& a : cimxml::System::getIPv4Addresses()) {
        if (a.compare(0, 4, "127.") != 0)
            return a;
    }
    return "";
}

std::string requestHead(std::size_t bodyBytes)
{
    std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : cimstandin::exportIndicationHeaders())
        head += h.first + ": " + h.second + "\r\n";
    // Content-Length counts only the body: bodyBytes 4096 ends the head with "Content-Length:
    // 4096" and the blank line.
    return head + "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
}

std::string readAnswer(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    for (;;) {
        // Checked before every read, so an answer already whole returns without waiting; a nonzero
        // count from wholeAnswerBytes ends the loop.
        if (cimstandin::wholeAnswerBytes(text) != 0)
            return text;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd polled{fd, POLLIN, 0};
        // The time left is recomputed on each pass, so all the polls together never wait past
        // `timeout`; a poll timeout or error returns the partial text.
        if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0)
            return text;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means the peer closed; whatever arrived so far is returned.
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool answeredOk(const std::string& answer)
{
    // A 200 status line whose answer mentions <ERROR or CIMError anywhere still counts as not ok.
    return answer.compare(0, 13, "HTTP/1.1 200 ") == 0 && answer.find("<ERROR") == std::string::npos &&
           answer.find("CIMError") == std::string::npos;
}

DescriptorLimit::DescriptorLimit(rlim_t soft)
{
    // When the current soft limit is already below `soft`, nothing is changed and ok_ stays false;
    // the hard limit is kept as it was.
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0 && saved_.rlim_cur >= soft;
    if (!ok_)
        return;
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

DescriptorLimit::~DescriptorLimit()
{
    // Restores only what the constructor changed, so a DescriptorLimit that failed leaves the
    // process's limit alone.
    if (ok_)
        ::setrlimit(RLIMIT_NOFILE, &saved_);
}

}  // namespace aentest
