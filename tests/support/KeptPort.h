#ifndef VYN_TESTS_SUPPORT_KEPTPORT_H
#define VYN_TESTS_SUPPORT_KEPTPORT_H

namespace vyntest {

// A TCP port of 0.0.0.0 kept for as long as this object lives. A port a test
// only found free and let go of can be taken before its use by any socket of
// the machine, a client's among them; this one cannot. It is bound first
// without SO_REUSEADDR, so that the system hands out a port no socket holds,
// and only then marked to share: a connection made anywhere never gets it as
// its own port, a bind without SO_REUSEADDR fails on it, and a listener that
// binds with SO_REUSEADDR, as the listeners under test do, may still listen
// on it. While no listener does, connecting to it is refused at once.
class KeptPort {
public:
    KeptPort();
    ~KeptPort();
    KeptPort(const KeptPort&) = delete;
    KeptPort& operator=(const KeptPort&) = delete;

    // False when no port could be had.
    bool kept() const { return fd_ >= 0; }
    int port() const { return port_; }
    // Listens on the port itself, so that another listener's bind fails as
    // on a port in use; false when it cannot.
    bool listen();

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace vyntest

#endif
