#ifndef VYN_PLATFORM_CIM_CIMLISTENER_H
#define VYN_PLATFORM_CIM_CIMLISTENER_H

#include "platform/cim/CIMTypes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cimxml {

class CIMInstance;
class OperationContext;
class SSLContext;

// Receives each indication a broker exports to the listener. Called on the
// listener's worker threads, possibly several at once.
class CIMIndicationConsumer {
public:
    virtual ~CIMIndicationConsumer() = default;
    // `url` is the request path the broker posted to; `context` names the
    // sender. A consumer that throws ConsumerBusyException has the indication
    // refused with 503 (the sender tries again later); any other exception
    // is answered with CIM_ERR_FAILED.
    virtual void consumeIndication(const OperationContext& context, const String& url,
                                   const CIMInstance& indication) = 0;
};

// Plain-HTTP CIM-XML export listener on 0.0.0.0:port. One peer address holds
// at most 64 connections at a time, a connection that sends nothing for
// 5 seconds is closed, and so is one that has not delivered a whole request
// in time (see kRequestSeconds). The bodies of requests not yet whole are
// held within a byte budget (see kBodyBytesInFlight), so that what peers
// send cannot grow the process without bound. A request whose peer has gone
// ends as soon as the peer's end of stream arrives, however it arrives, and
// gives back what it held at once (one whose body has no declared length,
// within half a second); so is a connection freed whose peer has gone inside
// a request's head or between two requests. Only a peer silent but still
// there keeps its connection, up to the idle time-out.
//
// None of this stops a peer from holding connections: the request deadline
// only bounds each request. A peer that sends 1 MiB of body at once and
// then a byte every few seconds holds its connection for the whole
// allowance, 69 s, and one that sends a small whole request every few
// seconds holds it for as long as it likes, since each request gets time of
// its own. What keeps the broker served whatever other peers do is its
// share: of the connection total and of the byte budget, kept for the
// addresses it posts from (see reserveForPeer), which no other address may
// take.
//
// Once a request is whole its body leaves the budget: what the consumers
// keep of it is theirs to bound. Each learns who sent an indication and
// whether the share is kept for that address (OperationContext), and
// refuses one it has no room for with ConsumerBusyException.
class CIMListener {
public:
    // A connection has this long to deliver one whole request (headers and
    // body), counted from its accept or from the end of its previous request,
    // plus a second for every kRequestBytesPerSecond of body received
    // meanwhile, counting at most the largest body taken (1 MiB), however
    // those bytes come. Whatever it sends, it is closed unanswered once that
    // time is up. A broker's largest indication on a slow link, 900 KB in
    // 14 s, comes at four times that rate, so pauses of several seconds in
    // it still pass; a peer trickling a few bytes gets barely more than the
    // base, and one that sends 1 MiB at once gets the most there is, 69 s.
    // The body bytes a peer has sent count from their arrival, whether or
    // not a worker has read them yet: a worker busy with another connection's
    // consumers, or a slow machine, costs the peer none of its time.
    static constexpr unsigned kRequestSeconds = 5;
    static constexpr unsigned kRequestBytesPerSecond = 16 * 1024;

    // Connections are served by this many threads, each of which serves its
    // next request only once its consumer calls have returned.
    static constexpr unsigned kWorkerThreads = 4;

    // The time a request may take when `bodyBytes` of its body have arrived.
    static std::chrono::microseconds requestAllowance(std::uint64_t bodyBytes);

    // Body bytes held at once for requests not yet whole, from all peers
    // together: many times the largest indication a broker sends (900 KB),
    // and small beside the memory of the guest the daemon runs in. One peer
    // address holds at most kBodyBytesPerAddress of it, and peers other than
    // the reserved ones together hold at most the total less that part, so
    // that the broker's own part is always free for it. A request declaring
    // a length that would pass its address's part is refused (503) before
    // any of its body is read; one of unknown length is counted as its bytes
    // arrive and closed when it would pass.
    static constexpr std::size_t kBodyBytesInFlight = 32 * 1024 * 1024;
    static constexpr std::size_t kBodyBytesPerAddress = 8 * 1024 * 1024;

    // A non-null `sslContext` throws Exception: only plain HTTP is offered.
    explicit CIMListener(Uint32 portNumber, SSLContext* sslContext = nullptr);
    // Stops the listener.
    ~CIMListener();
    CIMListener(const CIMListener&) = delete;
    CIMListener& operator=(const CIMListener&) = delete;

    // Consumers are not owned; each indication reaches them in the order
    // added. After removeConsumer returns, that consumer is not called again.
    void addConsumer(CIMIndicationConsumer* consumer);
    void removeConsumer(CIMIndicationConsumer* consumer);

    // Keeps a share of the connection total and of the byte budget for the
    // broker at `host` (an IPv4 address, or a name resolved now to its IPv4
    // addresses): peers at other addresses, however many, never take all of
    // either. A broker on this machine (`host` a loopback address or one of
    // the machine's interfaces') posts to the address it was given for the
    // listener, `handlerAddress`, and so comes from that address rather than
    // from the one it is configured as: the share is then kept for every
    // IPv4 address of the machine and for `handlerAddress` too. Called
    // before start; false when `host` names no IPv4 address (no share is
    // kept then).
    bool reserveForPeer(const String& host, const String& handlerAddress = String());
    // The addresses the share is kept for, dotted, in the order found.
    std::vector<String> reservedPeers() const;

    // How the workers learn what their connections bring; set before start.
    // The daemon keeps the listener's own way; the benchmarks measure it
    // beside the library's alone.
    enum class Polling {
        // Edge-triggered epoll, and a peer's end looked for after each read
        // and watched for where no read of a request's body runs.
        Listener,
        // What the library picks by itself (edge-triggered epoll on Linux),
        // a peer's end left to the library's events alone.
        LibraryOnly,
    };
    void setPolling(Polling polling);

    // Binds and listens; throws BindFailedException
    // "Bind failed: <reason> (port N)" and Exception when already started.
    void start();
    // Returns after every running consumer call has returned; idempotent.
    void stop();
    bool isAlive() const;
    // The configured port; after start with port 0, the port actually bound.
    Uint32 getPortNumber() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cimxml

#endif
