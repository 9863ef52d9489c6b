#ifndef VYN_PLATFORM_CIM_CIMLISTENER_H
#define VYN_PLATFORM_CIM_CIMLISTENER_H

#include "platform/cim/CIMTypes.h"

#include <memory>

namespace cimxml {

class CIMInstance;
class OperationContext;
class SSLContext;

// Receives each indication a broker exports to the listener. Called on the
// listener's worker threads, possibly several at once.
class CIMIndicationConsumer {
public:
    virtual ~CIMIndicationConsumer() = default;
    // `url` is the request path the broker posted to.
    virtual void consumeIndication(const OperationContext& context, const String& url,
                                   const CIMInstance& indication) = 0;
};

// Plain-HTTP CIM-XML export listener on 0.0.0.0:port. One peer address holds
// at most 64 connections at a time, a connection that sends nothing for
// 5 seconds is closed, and so is one that has not delivered a whole request
// in time (see kRequestSeconds), so that idle or trickling peers cannot lock
// the broker out.
class CIMListener {
public:
    // A connection has this long to deliver one whole request (headers and
    // body), counted from its accept or from the end of its previous request,
    // plus a second for every kRequestBytesPerSecond of body received
    // meanwhile (up to the largest body taken). Whatever it sends, it is
    // closed unanswered once that time is up. A broker's largest indication
    // on a slow link, 900 KB in 14 s, comes at four times that rate, so
    // pauses of several seconds in it still pass; a peer trickling a few
    // bytes gets barely more than the base, and holding a connection longer
    // takes a steady stream at that rate, for 69 s at most (1 MiB).
    static constexpr unsigned kRequestSeconds = 5;
    static constexpr unsigned kRequestBytesPerSecond = 16 * 1024;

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

    // Keeps a share of the connection total for peers at `host` (an IPv4
    // address, or a name resolved now to its IPv4 addresses): peers at other
    // addresses, however many, never take every slot. Called before start;
    // false when `host` names no IPv4 address (no share is kept then).
    bool reserveForPeer(const String& host);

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
