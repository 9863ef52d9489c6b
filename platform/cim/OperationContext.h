#ifndef VYN_PLATFORM_CIM_OPERATIONCONTEXT_H
#define VYN_PLATFORM_CIM_OPERATIONCONTEXT_H

#include "platform/cim/CIMTypes.h"

namespace cimxml {

// Handed to consumers with each indication: who sent it.
class OperationContext {
public:
    OperationContext() = default;
    OperationContext(const String& peerAddress, bool reservedPeer)
        : peerAddress_(peerAddress), reservedPeer_(reservedPeer)
    {
    }
    // The sender's IPv4 address, dotted; empty when not known.
    const String& getPeerAddress() const { return peerAddress_; }
    // True when the sender is one of the addresses the listener keeps its
    // share for (CIMListener::reserveForPeer): the broker's.
    bool isReservedPeer() const { return reservedPeer_; }

private:
    String peerAddress_;
    bool reservedPeer_ = false;
};

}  // namespace cimxml

#endif
