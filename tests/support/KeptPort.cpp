/*
 * Keeps a system-chosen TCP port for the object's life: it binds a socket to port 0 on all
 * addresses, reads the port it was given back through getsockname, and only then marks the socket
 * SO_REUSEADDR.
 */
#include "support/KeptPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vyntest {

KeptPort::KeptPort()
{
    // Close-on-exec: a child the test starts must not keep the port after it.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof a;
    int one = 1;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        ::close(fd_);
        // An fd_ of -1 makes kept() false and listen() fail, and port_ stays 0.
        fd_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
}

KeptPort::~KeptPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool KeptPort::listen() { return fd_ >= 0 && ::listen(fd_, 1) == 0; }

}  // namespace vyntest
