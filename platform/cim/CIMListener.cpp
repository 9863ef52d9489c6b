#include "platform/cim/CIMListener.h"

#include "platform/cim/CIMInstance.h"
#include "platform/cim/CimXml.h"
#include "platform/cim/Exception.h"
#include "platform/cim/HttpText.h"
#include "platform/cim/OperationContext.h"
#include "platform/cim/SpareMappings.h"
#include "platform/cim/System.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace cimxml {

namespace {

using http::isXmlContentType;
using http::trim;

const char kManUri[] = "http://www.dmtf.org/cim/mapping/http/v1.0";
const char kExportIndication[] = "ExportIndication";

// The header prefix an M-POST declares: "Man: <uri> ; ns=NN" gives "NN-".
bool manPrefix(const char* man, String& prefix)
{
    if (!man)
        return false;
    String value(man);
    std::size_t semicolon = value.find(';');
    if (semicolon == String::npos || trim(value.substr(0, semicolon)) != kManUri)
        return false;
    String rest = trim(value.substr(semicolon + 1));
    if (rest.compare(0, 3, "ns=") != 0)
        return false;
    String ns = trim(rest.substr(3));
    if (ns.empty() || !std::all_of(ns.begin(), ns.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    prefix = ns + "-";
    return true;
}

// A body over the cap is read and dropped up to this size, so that its
// sender, still writing, gets the 413; beyond it the connection is closed.
constexpr std::size_t kDiscardLimit = 4 * xml::MAX_BODY_BYTES;

static_assert(SpareMappings::kBytes == xml::MAX_BODY_BYTES, "a kept mapping holds the largest body taken");

// How long the kept body mappings outlast the last body begun.
constexpr std::chrono::seconds kSparesKeptIdle{1};

// One request's body, in pages of its own rather than on the heap. Bodies
// come and go in sizes up to 1 MiB, from many connections at once: on the
// heap they leave it fragmented, and the allocator keeps much of what an
// attack made it take long after the attack. Unmapped, their pages go back
// to the system at once, but for those kept for the next bodies while
// bodies keep coming (SpareMappings); mapped without reserve, they cost only
// what has arrived.
class BodyBuffer {
public:
    BodyBuffer() = default;
    ~BodyBuffer() { release(); }
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;

    // False when no pages could be had or the bytes would pass the largest
    // body taken.
    bool append(const char* bytes, std::size_t n)
    {
        if (!mapping_.pages && !(mapping_ = SpareMappings::shared().take()).pages)
            return false;
        if (n > SpareMappings::kBytes - size_)
            return false;
        std::memcpy(mapping_.pages + size_, bytes, n);
        size_ += n;
        mapping_.touched = std::max(mapping_.touched, size_);
        return true;
    }
    void release()
    {
        SpareMappings::shared().giveBack(mapping_);
        mapping_ = Mapping{};
        size_ = 0;
    }
    const char* data() const { return mapping_.pages ? mapping_.pages : ""; }
    std::size_t size() const { return size_; }

private:
    Mapping mapping_;
    std::size_t size_ = 0;
};

// Body bytes held for requests not yet whole, by peer address, in all and
// from peers the share is not kept for (see kBodyBytesInFlight).
class ByteBudget {
public:
    void setOthersByteLimit(std::size_t limit) { othersByteLimit_ = limit; }

    // False, holding nothing, when `bytes` more would pass the part of
    // `address`, the part of the peers not reserved, or the total.
    bool hold(in_addr_t address, bool reserved, std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto mine = byAddress_.find(address);
        const std::size_t already = mine == byAddress_.end() ? 0 : mine->second;
        if (bytes > CIMListener::kBodyBytesPerAddress - already || bytes > CIMListener::kBodyBytesInFlight - held_ ||
            (!reserved && bytes > othersByteLimit_ - othersHeld_))
            return false;
        byAddress_[address] = already + bytes;
        held_ += bytes;
        if (!reserved)
            othersHeld_ += bytes;
        return true;
    }

    void release(in_addr_t address, bool reserved, std::size_t bytes)
    {
        if (bytes == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        auto mine = byAddress_.find(address);
        if (mine != byAddress_.end() && (mine->second -= bytes) == 0)
            byAddress_.erase(mine);
        held_ -= bytes;
        if (!reserved)
            othersHeld_ -= bytes;
    }

private:
    std::mutex mutex_;
    std::unordered_map<in_addr_t, std::size_t> byAddress_;
    std::size_t held_ = 0;
    std::size_t othersHeld_ = 0;
    std::size_t othersByteLimit_ = CIMListener::kBodyBytesInFlight;
};

// What one request holds of the budget, given back when the request ends
// however it ends: answered, refused, cut by the watchdog or dropped by its
// peer.
struct Budgeted {
    ByteBudget* budget;
    in_addr_t address;
    bool reserved;
    std::size_t bytes = 0;
    ~Budgeted() { budget->release(address, reserved, bytes); }
};

struct RequestState {
    bool answered = false;
    bool tooLarge = false;
    String prefix;  // M-POST header prefix, "NN-"
    // The declared body length, or 0 when none was declared: its bytes are
    // then counted against the budget as they arrive.
    std::size_t declared = 0;
    BodyBuffer body;
    // What the request holds of the byte budget; given back when it ends.
    std::unique_ptr<Budgeted> held;
};

struct Answer {
    unsigned status = 200;
    String cimError;
    String body;
    bool allowPost = false;
};

// Sent with every 503: the refusal is for now, not for good.
const char kRetryAfterSeconds[] = "1";

void discardLog(void*, const char*, va_list) {}

// Anyone who can reach the port can open connections; the broker must still
// get in. One peer address holds at most a bounded share of them, a
// connection that stays silent is closed after a few seconds, one that
// trickles is closed once its request is overdue, and the total is what the
// process's descriptors allow, not a count a single peer can fill. The broker
// is one peer too and delivers several indications at once: its share must
// hold such a burst, or a connection over it is closed unanswered. Many peer
// addresses together could still fill the total, so the broker's addresses
// keep a share of it that no other address may take. What the connections
// send is bounded the same way: see ByteBudget.
constexpr unsigned kWorkerThreads = CIMListener::kWorkerThreads;
constexpr unsigned kConnectionsPerAddress = 64;
constexpr unsigned kIdleTimeoutSeconds = 5;
// How often overdue requests are looked for: the deadline is kept to within
// this much.
constexpr std::chrono::milliseconds kWatchdogPeriod{250};
// How soon a peer's end that came before the library had read the bytes
// ahead of it is looked at again, at first; each look that finds those
// bytes still unread doubles the wait, up to the watchdog's period, so that
// a worker held up by its consumers costs the watchdog little.
constexpr std::chrono::milliseconds kEndRecheck{2};
// Each connection has libmicrohttpd allocate a pool of its own (32 KiB) on
// the heap of the worker thread that serves it. When a crowd of them has
// gone, the allocator keeps most of those pages, scattered among what is
// still in use, until it is told to hand free pages back: it is, each time
// the connections have fallen by kTrimAfterConnections from their highest
// since, and when they have fallen to kQuietConnections from more.
constexpr std::size_t kTrimAfterConnections = 256;
constexpr std::size_t kQuietConnections = 16;
constexpr unsigned kMinConnections = 64;
constexpr unsigned kMaxConnections = 4096;
// Descriptors left to the rest of the process: trace lines, the broker
// client, the plug-ins' own files.
constexpr rlim_t kReservedDescriptors = 64;

unsigned connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kMinConnections;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMaxConnections + kReservedDescriptors)
        return kMaxConnections;
    if (limit.rlim_cur < kMinConnections + kReservedDescriptors)
        return kMinConnections;
    return static_cast<unsigned>(limit.rlim_cur - kReservedDescriptors);
}

// The connections a peer address other than the reserved ones may hold
// together: the total less the reserved peers' share. That share is their
// per-address limit, plus one connection per worker thread for those other
// workers admit between the check and the connection's start.
unsigned othersShare(unsigned total, bool reserving)
{
    if (!reserving)
        return total;
    return total - std::min(kConnectionsPerAddress + kWorkerThreads, total / 2);
}

// One open connection as the listener tracks it, for the request deadline
// and the reserved share.
struct Tracked {
    int fd = -1;
    in_addr_t address = 0;  // the peer's, in network order
    bool reserved = false;  // from a peer the share is kept for
    // Start of the current request's clock, and its body bytes since: the
    // one count of what the request has sent, whether kept or dropped.
    std::chrono::steady_clock::time_point since;
    std::size_t received = 0;
    bool whole = false;  // its request is whole and being answered
    bool cut = false;    // closed for being overdue or gone: never answered
    // When the peer's end of stream was found next to read while its
    // request's body was still due; the epoch when it was not.
    std::chrono::steady_clock::time_point ended{};
    // The library has been woken to read the peer's end (see watch).
    bool endWoken = false;
    // In the watchdog's epoll set: from the connection's start until its
    // first request's head is whole (see watchEnd). Only the connection's
    // worker changes it.
    bool watched = false;
};

// Whether the peer's end of stream is all that is left to read from `fd`:
// the peer sent all it ever will, and every byte of it has been read. The
// workers wait for their connections edge-triggered (see start), and an end
// that came together with the peer's last bytes brings no event of its own
// once those bytes are read: looked at here, after each read, it is seen at
// once however it came.
bool peerHasEnded(int fd)
{
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::chrono::steady_clock::time_point requestDeadline(const Tracked& t)
{
    return t.since + CIMListener::requestAllowance(t.received);
}

// The peer's IPv4 address in network order; 0 for any other kind.
in_addr_t peerAddress(const sockaddr* addr)
{
    if (!addr || addr->sa_family != AF_INET)
        return 0;
    sockaddr_in peer{};
    std::memcpy(&peer, addr, sizeof peer);
    return peer.sin_addr.s_addr;
}

String dotted(in_addr_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool isLoopback(in_addr_t address) { return (ntohl(address) >> 24) == 127; }

// The IPv4 addresses of the machine's interfaces, loopback among them.
std::vector<in_addr_t> machineAddresses()
{
    std::vector<in_addr_t> found;
    for (const String& text : System::getIPv4Addresses()) {
        in_addr a{};
        if (::inet_pton(AF_INET, text.c_str(), &a) == 1)
            found.push_back(a.s_addr);
    }
    return found;
}

void addOnce(std::vector<in_addr_t>& addresses, in_addr_t a)
{
    if (a != 0 && std::find(addresses.begin(), addresses.end(), a) == addresses.end())
        addresses.push_back(a);
}

}  // namespace

struct CIMListener::Impl {
    std::atomic<Uint32> port{0};
    std::mutex lifecycle;
    MHD_Daemon* daemon = nullptr;
    std::atomic<bool> alive{false};

    std::shared_mutex consumersMutex;
    std::vector<CIMIndicationConsumer*> consumers;

    // Set before start only, so that the listener's threads read them freely.
    std::vector<in_addr_t> reservedPeers;
    // Connections peers other than the reserved ones may hold together.
    unsigned othersConnectionLimit = 0;
    ByteBudget budget;
    // Whether a peer's end is looked for after each read (Polling::Listener).
    bool lookForEnds = true;

    // The watchdog closes a connection's descriptor under this mutex, and a
    // connection leaves `tracked` under it before its descriptor is closed.
    std::mutex trackedMutex;
    std::set<Tracked*> tracked;
    unsigned others = 0;  // tracked connections not from a reserved peer
    // Connections whose peer has ended while the library had bytes ahead of
    // that end still to read (see watch).
    std::set<Tracked*> ending;
    bool watchdogStop = false;
    std::thread watchdog;
    // What the watchdog waits on: each connection's peer's end (with
    // Polling::Listener), and `watchdogBell`, rung to stop it.
    int endsPoll = -1;
    int watchdogBell = -1;

    Answer answerExport(MHD_Connection* c, const char* url, const RequestState& st);
    Answer dispatch(const OperationContext& context, const String& url, const xml::Request& request);
    const char* header(MHD_Connection* c, const RequestState& st, const char* name) const;

    bool isReserved(const sockaddr* addr) const;
    bool holdBytes(RequestState& st, const Tracked& t, std::size_t bytes);
    std::size_t noteReceived(Tracked& t, std::size_t bytes);
    void noteEnded(Tracked& t);
    MHD_Result beginRequest(MHD_Connection* c, const char* method, RequestState& st, Tracked& t);
    MHD_Result takeBody(RequestState& st, Tracked& t, const char* bytes, std::size_t n);
    bool beginAnswer(Tracked* t);
    void watchEnd(Tracked& t);
    void unwatchEnd(Tracked& t);
    void wakeForEnds();
    void watch();
    void stopWatchdog();
    void closeWatchdogFds();

    static MHD_Result onAccept(void* cls, const sockaddr* addr, socklen_t addrlen);
    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char* version, const char* upload, size_t* uploadSize, void** conCls);
    static void onCompleted(void* cls, MHD_Connection* c, void** conCls, MHD_RequestTerminationCode toe);
    static void onConnection(void* cls, MHD_Connection* c, void** socketContext,
                             MHD_ConnectionNotificationCode toe);
};

namespace {

Tracked* trackedOf(MHD_Connection* c)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Tracked*>(info->socket_context) : nullptr;
}

}  // namespace

bool CIMListener::Impl::isReserved(const sockaddr* addr) const
{
    const in_addr_t peer = peerAddress(addr);
    return peer != 0 && std::find(reservedPeers.begin(), reservedPeers.end(), peer) != reservedPeers.end();
}

// False, holding nothing more, when `bytes` more would pass a part of the
// budget.
bool CIMListener::Impl::holdBytes(RequestState& st, const Tracked& t, std::size_t bytes)
{
    if (!st.held)
        st.held.reset(new Budgeted{&budget, t.address, t.reserved});
    if (!budget.hold(st.held->address, st.held->reserved, bytes))
        return false;
    st.held->bytes += bytes;
    return true;
}

// Counts `bytes` more of the current request's body; returns its bytes so far.
std::size_t CIMListener::Impl::noteReceived(Tracked& t, std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(trackedMutex);
    t.received += bytes;
    return t.received;
}

// The peer has gone while its request's body was due: unless the library,
// reading what came before the end, finds the request whole meanwhile, the
// watchdog ends it a period later.
void CIMListener::Impl::noteEnded(Tracked& t)
{
    std::lock_guard<std::mutex> lock(trackedMutex);
    if (t.ended == std::chrono::steady_clock::time_point{})
        t.ended = std::chrono::steady_clock::now();
}

// False when the watchdog has already closed the connection: its request,
// though whole now, must not reach the consumers, since its sender gets no
// answer and will send it again.
bool CIMListener::Impl::beginAnswer(Tracked* t)
{
    std::lock_guard<std::mutex> lock(trackedMutex);
    if (t->cut)
        return false;
    t->whole = true;
    return true;
}

namespace {

// Whether the request of `t` is to be cut: overdue, or its peer gone a
// watchdog period ago and still not whole.
bool mustCut(const Tracked& t, std::chrono::steady_clock::time_point now)
{
    if (t.whole || t.cut)
        return false;
    if (t.ended != std::chrono::steady_clock::time_point{} && now >= t.ended + kWatchdogPeriod)
        return true;
    if (now < requestDeadline(t))
        return false;
    // What the peer sent and no worker has read yet, its worker busy or the
    // machine slow, counts as received: the request is judged by what its
    // peer sent, not by how soon it was read.
    int unread = 0;
    return !(::ioctl(t.fd, FIONREAD, &unread) == 0 && unread > 0 &&
             now < t.since + CIMListener::requestAllowance(t.received + static_cast<std::size_t>(unread)));
}

}  // namespace

// Has the watchdog wake when the peer of `t` ends inside its first request's
// head. The workers wait for their connections edge-triggered, and read only
// until a read comes back short: a peer that ends with its last bytes inside
// that head brings them no event of its own once those bytes are read, and
// no call of this listener's runs before a head is whole (see peerHasEnded),
// so that only the idle time-out would free the connection. Once the head is
// whole the listener looks for the end itself, after each read of the body;
// and the library reads again by itself after each answer, which finds an
// end that came with a later request's first bytes.
void CIMListener::Impl::watchEnd(Tracked& t)
{
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLET;
    event.data.ptr = &t;
    // Not watched, the connection is freed by its time-outs as before.
    t.watched = ::epoll_ctl(endsPoll, EPOLL_CTL_ADD, t.fd, &event) == 0;
}

// A head is whole. Left in the set, each connection would wake the watchdog
// at its close as well: a shutdown wakes every waiter on the socket, whatever
// events it waits for, and libmicrohttpd shuts down each connection it ends,
// so that every exchange of the broker's cost a wake-up of the watchdog.
void CIMListener::Impl::unwatchEnd(Tracked& t)
{
    if (t.watched)
        ::epoll_ctl(endsPoll, EPOLL_CTL_DEL, t.fd, nullptr);
    t.watched = false;
}

// The peers that have ended and whose bytes ahead of the end the library
// has all read: a worker is woken to read the end, as it reads any peer's
// end, and frees the connection once it has done with what it read before.
// Shutting the reading side down wakes it and changes nothing else: the
// peer sends no more, and the answer to a request it made whole still goes
// out. A peer whose bytes are still unread stays in `ending`: reading them,
// the worker might stop short of the end again.
void CIMListener::Impl::wakeForEnds()
{
    for (auto it = ending.begin(); it != ending.end();) {
        Tracked* t = *it;
        if (t->cut || peerHasEnded(t->fd)) {
            t->endWoken = true;
            if (!t->cut)
                ::shutdown(t->fd, SHUT_RD);
            it = ending.erase(it);
        } else {
            ++it;
        }
    }
}

// Closes the connections whose request is overdue or whose peer has gone,
// and has the library read the ends of peers gone where it would not look
// (see watchEnd). Shutting the descriptor down leaves the closing to
// libmicrohttpd, which sees the end of the stream and frees the slot as for
// any peer that went away.
void CIMListener::Impl::watch()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(trackedMutex);
    std::size_t peak = 0;
    Clock::time_point nextPass = Clock::now() + kWatchdogPeriod;
    std::chrono::milliseconds recheck = kEndRecheck;
    epoll_event events[64];
    while (!watchdogStop) {
        Clock::duration wait = nextPass - Clock::now();
        if (!ending.empty())
            wait = std::min<Clock::duration>(wait, recheck);
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Clock::duration::zero()));
        lock.unlock();
        const int n = ::epoll_wait(endsPoll, events, 64, static_cast<int>(waitMs.count()));
        lock.lock();
        bool newEnds = false;
        for (int i = 0; i < n; ++i) {
            // The bell carries no connection: watchdogStop says why it rang.
            Tracked* t = static_cast<Tracked*>(events[i].data.ptr);
            // A connection gone since its event came has left `tracked`; one
            // that took its place there is only looked at in vain.
            if (t && tracked.count(t) != 0 && !t->endWoken) {
                ending.insert(t);
                newEnds = true;
            }
        }
        if (!ending.empty()) {
            wakeForEnds();
            if (newEnds)
                recheck = kEndRecheck;
            else if (n == 0)  // woken only to look again
                recheck = std::min<std::chrono::milliseconds>(recheck * 2, kWatchdogPeriod);
        }
        if (Clock::now() < nextPass)
            continue;
        nextPass = Clock::now() + kWatchdogPeriod;
        peak = std::max(peak, tracked.size());
        if (peak - tracked.size() >= kTrimAfterConnections ||
            (peak > kQuietConnections && tracked.size() <= kQuietConnections)) {
            peak = tracked.size();
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
        }
        // Unmapped with no connection's lock held, since an unmapping waits
        // for every processor to flush.
        lock.unlock();
        SpareMappings::shared().dropIfUnusedSince(Clock::now() - kSparesKeptIdle);
        lock.lock();
        const auto now = Clock::now();
        for (Tracked* t : tracked) {
            if (!mustCut(*t, now))
                continue;
            t->cut = true;
            ::shutdown(t->fd, SHUT_RDWR);
        }
    }
}

void CIMListener::Impl::stopWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(trackedMutex);
        watchdogStop = true;
    }
    // Rung once, the bell's count cannot overflow: only a signal stops the
    // write.
    const std::uint64_t ring = 1;
    while (watchdogBell >= 0 && ::write(watchdogBell, &ring, sizeof ring) < 0 && errno == EINTR) {
    }
    if (watchdog.joinable())
        watchdog.join();
}

void CIMListener::Impl::closeWatchdogFds()
{
    for (int* fd : {&endsPoll, &watchdogBell}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

MHD_Result CIMListener::Impl::onAccept(void* cls, const sockaddr* addr, socklen_t)
{
    Impl* impl = static_cast<Impl*>(cls);
    if (impl->isReserved(addr))
        return MHD_YES;
    std::lock_guard<std::mutex> lock(impl->trackedMutex);
    return impl->others < impl->othersConnectionLimit ? MHD_YES : MHD_NO;
}

const char* CIMListener::Impl::header(MHD_Connection* c, const RequestState& st, const char* name) const
{
    String key = st.prefix + name;
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, key.c_str());
}

Answer CIMListener::Impl::answerExport(MHD_Connection* c, const char* url, const RequestState& st)
{
    Answer a;
    a.status = 400;
    const char* cimExport = header(c, st, "CIMExport");
    if (!cimExport || String(cimExport) != "MethodRequest") {
        a.cimError = "unsupported-operation";
        return a;
    }
    if (header(c, st, "CIMExportBatch")) {
        a.status = 501;
        a.cimError = "multiple-requests-unsupported";
        return a;
    }
    const char* contentType = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Type");
    const char* exportMethod = header(c, st, "CIMExportMethod");
    if (!contentType || !isXmlContentType(contentType) || !exportMethod) {
        a.cimError = "header-mismatch";
        return a;
    }
    xml::Request request;
    try {
        request = xml::parseRequest(st.body.data(), st.body.size());
    } catch (const xml::XmlError& e) {
        a.status = e.cimError() == "multiple-requests-unsupported" ? 501 : 400;
        a.cimError = e.cimError();
        return a;
    }
    if (!request.isExport) {
        a.cimError = "request-not-valid";
        return a;
    }
    if (request.method != exportMethod) {
        a.cimError = "header-mismatch";
        return a;
    }
    const Tracked* t = trackedOf(c);
    return dispatch(OperationContext(dotted(t->address), t->reserved), url ? url : "/", request);
}

Answer CIMListener::Impl::dispatch(const OperationContext& context, const String& url, const xml::Request& request)
{
    Answer a;
    if (request.method != kExportIndication) {
        a.body = xml::exportResponse(request.messageId, request.method, CIM_ERR_NOT_SUPPORTED,
                                     "CIM_ERR_NOT_SUPPORTED: " + request.method);
        return a;
    }
    bool oneIndication = request.params.size() == 1 && equalNoCase(request.params[0].name, "NewIndication") &&
                         request.params[0].kind == xml::ParamValue::INSTANCE &&
                         request.params[0].instanceCount == 1;
    if (!oneIndication) {
        a.body = xml::exportResponse(request.messageId, request.method, CIM_ERR_INVALID_PARAMETER,
                                     "CIM_ERR_INVALID_PARAMETER: ExportIndication takes one NewIndication");
        return a;
    }
    String failure;
    {
        std::shared_lock<std::shared_mutex> lock(consumersMutex);
        for (CIMIndicationConsumer* consumer : consumers) {
            try {
                consumer->consumeIndication(context, url, request.params[0].instance);
            } catch (const ConsumerBusyException&) {
                // Not acknowledged, so that the sender keeps it and tries
                // again; the consumers after this one have not seen it.
                a.status = 503;
                return a;
            } catch (const std::exception& e) {
                if (failure.empty())
                    failure = e.what();
            } catch (...) {
                if (failure.empty())
                    failure = "consumer failed";
            }
        }
    }
    if (!failure.empty())
        a.body = xml::exportResponse(request.messageId, request.method, CIM_ERR_FAILED, "CIM_ERR_FAILED: " + failure);
    else
        a.body = xml::exportResponse(request.messageId, request.method);
    return a;
}

namespace {

MHD_Result queue(MHD_Connection* c, const RequestState& st, const Answer& a)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    String cimExport = st.prefix + "CIMExport";
    MHD_add_response_header(response, cimExport.c_str(), "MethodResponse");
    if (!st.prefix.empty())
        MHD_add_response_header(response, "Ext", "");
    if (!a.cimError.empty())
        MHD_add_response_header(response, "CIMError", a.cimError.c_str());
    if (a.allowPost)
        MHD_add_response_header(response, "Allow", "POST");
    if (a.status == 503)
        MHD_add_response_header(response, "Retry-After", kRetryAfterSeconds);
    if (!a.body.empty())
        MHD_add_response_header(response, "Content-Type", "application/xml; charset=\"utf-8\"");
    MHD_Result result = MHD_queue_response(c, a.status, response);
    MHD_destroy_response(response);
    return result;
}

Answer status(unsigned code, const char* cimError = "")
{
    Answer a;
    a.status = code;
    a.cimError = cimError;
    return a;
}

}  // namespace

// The first call of a request, its head read: answered at once, or its body
// awaited.
MHD_Result CIMListener::Impl::beginRequest(MHD_Connection* c, const char* method, RequestState& st, Tracked& t)
{
    unwatchEnd(t);
    const bool post = std::strcmp(method, "POST") == 0;
    const bool mpost = std::strcmp(method, "M-POST") == 0;
    Answer early;
    if (!post && !mpost) {
        early = status(405);
        early.allowPost = true;
    } else if (mpost && !manPrefix(MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Man"), st.prefix)) {
        early = status(400, "header-mismatch");
    } else {
        // A declared body takes its whole length from the budget before any
        // of it is read; one over the cap is read and dropped, never held.
        // A chunked body's length is what its chunks bring, whatever else
        // the headers say: it is counted as it comes.
        const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
        const bool chunked = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr;
        const unsigned long long declared = length && !chunked ? std::strtoull(length, nullptr, 10) : 0;
        if (declared > kDiscardLimit) {
            early = status(413);
        } else if (declared > xml::MAX_BODY_BYTES || declared == 0 || holdBytes(st, t, declared)) {
            st.tooLarge = declared > xml::MAX_BODY_BYTES;
            st.declared = declared;
            // The body may already be in the library's hands, unread by
            // this listener yet: only the watchdog may judge it gone.
            if (lookForEnds && (declared != 0 || chunked) && peerHasEnded(t.fd))
                noteEnded(t);
            return MHD_YES;
        } else {
            early = status(503);
        }
    }
    st.answered = true;
    return queue(c, st, early);
}

// `n` bytes more of the body of the request `st`.
MHD_Result CIMListener::Impl::takeBody(RequestState& st, Tracked& t, const char* bytes, std::size_t n)
{
    const std::size_t received = noteReceived(t, n);
    if (received > kDiscardLimit)
        return MHD_NO;
    if (!st.answered && !st.tooLarge) {
        if (st.body.size() + n > xml::MAX_BODY_BYTES) {
            st.tooLarge = true;
            st.body.release();
            st.held.reset();
        } else {
            // Bytes of a length not declared are counted as they come; one
            // that would pass its part ends the connection, as nothing can
            // be answered before the body's end.
            if (st.declared == 0 && !holdBytes(st, t, n))
                return MHD_NO;
            if (!st.body.append(bytes, n))
                return MHD_NO;
        }
    }
    // A peer gone before the whole of a declared body never sends the rest:
    // its request ends now. Whether the chunks of one without a length were
    // all there, only the library knows once it has read them.
    if (lookForEnds && (st.declared == 0 || received < st.declared) && peerHasEnded(t.fd)) {
        if (st.declared != 0)
            return MHD_NO;
        noteEnded(t);
    }
    return MHD_YES;
}

MHD_Result CIMListener::Impl::onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                        const char*, const char* upload, size_t* uploadSize, void** conCls)
{
    try {
        Impl* impl = static_cast<Impl*>(cls);
        // Every connection served is tracked (see onConnection).
        Tracked* t = trackedOf(c);
        if (!t)
            return MHD_NO;
        RequestState* st = static_cast<RequestState*>(*conCls);
        if (!st) {
            st = new RequestState;
            *conCls = st;
            return impl->beginRequest(c, method, *st, *t);
        }
        if (*uploadSize != 0) {
            const std::size_t n = *uploadSize;
            *uploadSize = 0;
            return impl->takeBody(*st, *t, upload, n);
        }
        if (!impl->beginAnswer(t))
            return MHD_NO;
        if (st->answered)
            return MHD_YES;
        st->answered = true;
        if (st->tooLarge)
            return queue(c, *st, status(413));
        const Answer answer = impl->answerExport(c, url, *st);
        // Read and handed over: the body is no longer held.
        st->body.release();
        st->held.reset();
        return queue(c, *st, answer);
    } catch (...) {
        return MHD_NO;
    }
}

void CIMListener::Impl::onCompleted(void* cls, MHD_Connection* c, void** conCls, MHD_RequestTerminationCode)
{
    delete static_cast<RequestState*>(*conCls);
    *conCls = nullptr;
    // A kept-alive connection's next request has its own time.
    Impl* impl = static_cast<Impl*>(cls);
    if (Tracked* t = trackedOf(c)) {
        std::lock_guard<std::mutex> lock(impl->trackedMutex);
        t->since = std::chrono::steady_clock::now();
        t->received = 0;
        t->whole = false;
        t->ended = {};
    }
}

void CIMListener::Impl::onConnection(void* cls, MHD_Connection* c, void** socketContext,
                                     MHD_ConnectionNotificationCode toe)
{
    Impl* impl = static_cast<Impl*>(cls);
    if (toe == MHD_CONNECTION_NOTIFY_CLOSED) {
        Tracked* t = static_cast<Tracked*>(*socketContext);
        *socketContext = nullptr;
        if (!t)
            return;
        {
            std::lock_guard<std::mutex> lock(impl->trackedMutex);
            impl->tracked.erase(t);
            impl->ending.erase(t);
            if (!t->reserved)
                --impl->others;
        }
        delete t;
        return;
    }
    if (toe != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    // Answers leave in more than one write; without this Nagle and delayed
    // ACKs hold each one back by tens of milliseconds.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return;
    int one = 1;
    setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A connection left without its record is closed at its first request.
    Tracked* t = new (std::nothrow) Tracked;
    if (!t)
        return;
    t->fd = info->connect_fd;
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    t->address = peer ? peerAddress(peer->client_addr) : 0;
    t->reserved = peer && impl->isReserved(peer->client_addr);
    t->since = std::chrono::steady_clock::now();
    try {
        std::lock_guard<std::mutex> lock(impl->trackedMutex);
        impl->tracked.insert(t);
        if (!t->reserved)
            ++impl->others;
    } catch (...) {
        delete t;
        return;
    }
    *socketContext = t;
    if (impl->lookForEnds)
        impl->watchEnd(*t);
}

CIMListener::CIMListener(Uint32 portNumber, SSLContext* sslContext) : impl_(new Impl)
{
    if (sslContext)
        throw Exception("The indication listener offers plain HTTP only");
    impl_->port = portNumber;
}

CIMListener::~CIMListener() { stop(); }

void CIMListener::addConsumer(CIMIndicationConsumer* consumer)
{
    if (!consumer)
        return;
    std::unique_lock<std::shared_mutex> lock(impl_->consumersMutex);
    if (std::find(impl_->consumers.begin(), impl_->consumers.end(), consumer) == impl_->consumers.end())
        impl_->consumers.push_back(consumer);
}

void CIMListener::removeConsumer(CIMIndicationConsumer* consumer)
{
    std::unique_lock<std::shared_mutex> lock(impl_->consumersMutex);
    impl_->consumers.erase(std::remove(impl_->consumers.begin(), impl_->consumers.end(), consumer),
                           impl_->consumers.end());
}

std::chrono::microseconds CIMListener::requestAllowance(std::uint64_t bodyBytes)
{
    const std::uint64_t counted = std::min<std::uint64_t>(bodyBytes, xml::MAX_BODY_BYTES);
    return std::chrono::seconds(kRequestSeconds) + std::chrono::microseconds(counted * 1000000 / kRequestBytesPerSecond);
}

bool CIMListener::reserveForPeer(const String& host, const String& handlerAddress)
{
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (impl_->daemon)
        throw Exception("A share for a peer is kept only when set before the listener starts");
    impl_->reservedPeers.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        addOnce(impl_->reservedPeers, peerAddress(a->ai_addr));
    }
    freeaddrinfo(found);
    if (impl_->reservedPeers.empty())
        return false;
    const std::vector<in_addr_t> machine = machineAddresses();
    const bool local = std::any_of(impl_->reservedPeers.begin(), impl_->reservedPeers.end(), [&](in_addr_t a) {
        return isLoopback(a) || std::find(machine.begin(), machine.end(), a) != machine.end();
    });
    if (local) {
        for (in_addr_t a : machine)
            addOnce(impl_->reservedPeers, a);
        in_addr handler{};
        if (::inet_pton(AF_INET, handlerAddress.c_str(), &handler) == 1)
            addOnce(impl_->reservedPeers, handler.s_addr);
    }
    return true;
}

void CIMListener::setPolling(Polling polling)
{
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (impl_->daemon)
        throw Exception("The listener's polling is chosen only before it starts");
    impl_->lookForEnds = polling == Polling::Listener;
}

std::vector<String> CIMListener::reservedPeers() const
{
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    std::vector<String> out;
    for (in_addr_t a : impl_->reservedPeers)
        out.push_back(dotted(a));
    return out;
}

void CIMListener::start()
{
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (impl_->daemon)
        throw Exception("Listener already started on port " + std::to_string(impl_->port.load()));
    Uint32 port = impl_->port;
    auto bindFailed = [port](int err) {
        return BindFailedException("Bind failed: " + String(std::strerror(err)) + " (port " +
                                   std::to_string(port) + ")");
    };
    if (port > 65535)
        throw bindFailed(EINVAL);
    // Our own socket with SO_REUSEADDR only, so a port in use shows as EADDRINUSE.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw bindFailed(errno);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
        int err = errno;
        close(fd);
        throw bindFailed(err);
    }
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        impl_->port = ntohs(addr.sin_port);

    const unsigned total = connectionLimit();
    impl_->othersConnectionLimit = othersShare(total, !impl_->reservedPeers.empty());
    impl_->budget.setOthersByteLimit(impl_->reservedPeers.empty() ? kBodyBytesInFlight
                                                                  : kBodyBytesInFlight - kBodyBytesPerAddress);
    impl_->watchdogStop = false;
    impl_->endsPoll = ::epoll_create1(EPOLL_CLOEXEC);
    impl_->watchdogBell = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event bell{};
    bell.events = EPOLLIN;
    bell.data.ptr = nullptr;
    if (impl_->endsPoll < 0 || impl_->watchdogBell < 0 ||
        ::epoll_ctl(impl_->endsPoll, EPOLL_CTL_ADD, impl_->watchdogBell, &bell) != 0) {
        impl_->closeWatchdogFds();
        close(fd);
        throw Exception("Cannot start the indication listener on port " + std::to_string(impl_->port.load()));
    }
    // Edge-triggered epoll, as the library picks by itself on Linux: a
    // worker's wake-up costs what its ready connections bring, not a look at
    // each of its connections. Measured on loopback, 8 cores shared with
    // other builds, beside a crowd holding every connection strangers may
    // hold (4,032 from 63 addresses, each sending a byte every 2 s): a
    // broker's exchange (connect, post, answer) takes a median of 0.1 to
    // 0.16 ms, a 99th percentile of 0.3 to 0.5 ms and 0.1 to 0.2 ms of the
    // listener's CPU, as with the library's polling alone in the same run
    // (bench/cim_listener_crowd.cpp). Polled level-triggered, a worker
    // looked at each of its thousand connections at every wake-up: a median
    // of 0.67 ms, a 99th percentile of 5.2 ms and 0.68 ms of CPU per
    // exchange, against 0.07 ms, 0.95 ms and 0.17 ms in the same run.
    // A peer's end that comes with its last bytes brings no event of its
    // own: the listener looks for it after each read of a body (see
    // peerHasEnded), and has the watchdog wake for it elsewhere (see
    // watchEnd).
    const unsigned polling = impl_->lookForEnds ? MHD_USE_EPOLL_INTERNAL_THREAD : MHD_USE_AUTO_INTERNAL_THREAD;
    impl_->daemon = MHD_start_daemon(
        polling | MHD_USE_ERROR_LOG, 0, &Impl::onAccept, impl_.get(), &Impl::onRequest,
        impl_.get(),
        MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_THREAD_POOL_SIZE, kWorkerThreads,
        MHD_OPTION_CONNECTION_LIMIT, total,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, impl_.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, impl_.get(),
        MHD_OPTION_EXTERNAL_LOGGER, &discardLog, nullptr,
        MHD_OPTION_END);
    if (!impl_->daemon) {
        impl_->closeWatchdogFds();
        close(fd);
        throw Exception("Cannot start the indication listener on port " + std::to_string(impl_->port.load()));
    }
    try {
        impl_->watchdog = std::thread(&Impl::watch, impl_.get());
    } catch (const std::exception&) {
        MHD_stop_daemon(impl_->daemon);
        impl_->daemon = nullptr;
        impl_->closeWatchdogFds();
        throw Exception("Cannot start the indication listener on port " + std::to_string(impl_->port.load()));
    }
    impl_->alive = true;
}

void CIMListener::stop()
{
    std::lock_guard<std::mutex> lock(impl_->lifecycle);
    if (!impl_->daemon)
        return;
    impl_->stopWatchdog();
    // Joins every worker, so no consumer call runs after this; it also
    // closes the listening socket.
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
    impl_->closeWatchdogFds();
    impl_->alive = false;
}

bool CIMListener::isAlive() const { return impl_->alive; }

Uint32 CIMListener::getPortNumber() const { return impl_->port; }

}  // namespace cimxml
