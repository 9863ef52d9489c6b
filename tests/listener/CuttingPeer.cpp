// A stranger of the listener tests that cuts its requests short: from FROM
// it connects to 127.0.0.1:PORT, sends the head of an ExportIndication that
// declares BODY_BYTES of body, a part of that body of random length, and
// closes, over and over from one thread, as fast as the listener lets it.
// Ends after SECONDS, or on SIGTERM, and prints how many requests it cut.
//
//   cutting_peer PORT FROM SECONDS BODY_BYTES
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int connectFrom(const in_addr& from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr = from;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is chosen at the connect, not reserved at the bind, so that
    // the loop's many short-lived sockets leave the ports of servers beside
    // it alone (see trickling_peers).
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT FROM SECONDS BODY_BYTES\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    in_addr from{};
    if (::inet_pton(AF_INET, argv[2], &from) != 1) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", argv[2]);
        return 2;
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    const std::size_t bodyBytes = std::strtoul(argv[4], nullptr, 10);
    if (bodyBytes < 2) {
        std::fprintf(stderr, "BODY_BYTES must be at least 2\n");
        return 2;
    }
    const std::string head = "POST / HTTP/1.1\r\nHost: listener\r\nContent-Type: application/xml\r\n"
                             "CIMExport: MethodRequest\r\nCIMExportMethod: ExportIndication\r\n"
                             "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
    const std::string request = head + std::string(bodyBytes, 'x');
    std::minstd_rand random(static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<std::size_t> part(1, bodyBytes - 1);

    unsigned long cut = 0;
    unsigned long refused = 0;
    while (Clock::now() < end) {
        const int fd = connectFrom(from, port);
        if (fd < 0) {
            // Out of ports or refused: a moment for the system to give some back.
            ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ::send(fd, request.data(), head.size() + part(random), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        ++cut;
    }
    std::printf("cutting peer: %lu requests cut, %lu connections not made\n", cut, refused);
    return 0;
}
