// A crowd of peers for the listener tests: keeps PER_ADDRESS connections to
// 127.0.0.1:PORT open from each of ADDRESSES loopback addresses starting at
// FIRST (127.0.0.2 and up), sends each one byte of a request every
// INTERVAL_MS milliseconds, and opens a connection again as soon as the
// listener closes it. Ends after SECONDS, or on SIGTERM.
//
// With BODY_BYTES, each connection instead sends at once a request head that
// declares BODY_BYTES of body and all of that body but its last 64 bytes (as
// fast as its socket takes them), and only then a byte every INTERVAL_MS: a
// peer that has earned the request deadline's whole byte allowance and makes
// the listener hold what it sent.
//
//   trickling_peers PORT FIRST ADDRESSES PER_ADDRESS INTERVAL_MS SECONDS [BODY_BYTES]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kRequest[] = "POST / HTTP/1.1\r\nHost: listener\r\nContent-Type: application/xml\r\n";
// Body bytes a large request leaves to the trickle.
constexpr std::size_t kTrickledTail = 64;

struct Peer {
    in_addr from{};
    int fd = -1;
    std::size_t sent = 0;  // of the burst, then of the trickle
    bool bursting = false;
    Clock::time_point next;
};

void open(Peer& peer, int port, Clock::time_point now, bool burst)
{
    peer.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    peer.sent = 0;
    peer.bursting = burst;
    peer.next = now;
    if (peer.fd < 0)
        return;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr = peer.from;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The crowd's ports come from the range that other tests, running
    // beside it, take their listening ports from: a crowd socket must not
    // keep a server's bind off a port it picked. SO_REUSEADDR lets a server
    // bind over a socket that is not listening; the port is chosen at the
    // connect, as for any client, not reserved at the bind.
    int one = 1;
    ::setsockopt(peer.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(peer.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    // A connect in progress completes on loopback before the first byte is due.
    if (::bind(peer.fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(peer.fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
        ::close(peer.fd);
        peer.fd = -1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, "usage: %s PORT FIRST ADDRESSES PER_ADDRESS INTERVAL_MS SECONDS [BODY_BYTES]\n",
                     argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    in_addr first{};
    if (::inet_pton(AF_INET, argv[2], &first) != 1) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", argv[2]);
        return 2;
    }
    const int addresses = std::atoi(argv[3]);
    const int perAddress = std::atoi(argv[4]);
    const std::chrono::milliseconds interval(std::atoi(argv[5]));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(std::atoi(argv[6]));
    const std::size_t bodyBytes = argc == 8 ? std::strtoul(argv[7], nullptr, 10) : 0;
    if (argc == 8 && bodyBytes <= kTrickledTail) {
        std::fprintf(stderr, "BODY_BYTES must exceed %zu\n", kTrickledTail);
        return 2;
    }
    // The burst every connection of a large-body crowd starts with, and the
    // bytes it trickles afterwards.
    std::string burst;
    std::string trickled = kRequest;
    if (bodyBytes != 0) {
        burst = std::string(kRequest) + "CIMExport: MethodRequest\r\nCIMExportMethod: ExportIndication\r\n"
                "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n" +
                std::string(bodyBytes - kTrickledTail, 'x');
        trickled = "x";
    }

    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    std::vector<Peer> peers(static_cast<std::size_t>(addresses * perAddress));
    for (std::size_t i = 0; i < peers.size(); ++i)
        peers[i].from.s_addr = htonl(ntohl(first.s_addr) + static_cast<uint32_t>(i) / perAddress);
    unsigned long opened = 0;
    unsigned long closed = 0;
    unsigned long burstsSent = 0;
    // At most one round of re-opening per tick, so that a listener refusing
    // at once does not turn the crowd into a busy loop.
    const std::chrono::milliseconds tick(50);
    std::vector<pollfd> polled(peers.size());
    while (Clock::now() < end) {
        const Clock::time_point round = Clock::now();
        for (Peer& peer : peers) {
            if (peer.fd < 0) {
                open(peer, port, round, !burst.empty());
                opened += peer.fd >= 0;
            }
        }
        for (std::size_t i = 0; i < peers.size(); ++i)
            polled[i] = pollfd{peers[i].fd, POLLIN, 0};
        ::poll(polled.data(), polled.size(), 0);
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            if (peer.fd < 0)
                continue;
            char byte = 0;
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                ::recv(peer.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                ::close(peer.fd);
                peer.fd = -1;
                ++closed;
                continue;
            }
            if (peer.bursting) {
                const ssize_t n = ::send(peer.fd, burst.data() + peer.sent, burst.size() - peer.sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    peer.sent += static_cast<std::size_t>(n);
                if (peer.sent == burst.size()) {
                    peer.bursting = false;
                    peer.sent = 0;
                    peer.next = now + interval;
                    ++burstsSent;
                }
            } else if (now >= peer.next) {
                ::send(peer.fd, &trickled[peer.sent % trickled.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ++peer.sent;
                peer.next = now + interval;
            }
        }
        std::this_thread::sleep_until(round + tick);
    }
    std::printf("trickling peers: %lu opened, %lu closed by the listener", opened, closed);
    if (!burst.empty())
        std::printf(", %lu bursts sent whole", burstsSent);
    std::printf("\n");
    return 0;
}
