#include "CimSamples.h"
#include "StandinBroker.h"

#include "platform/cim/CimXml.h"
#include "platform/cim/System.h"
#include "support/HostRootTest.h"
#include "support/KeptPort.h"
#include "support/TimeScale.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace cimxml;
using cimstandin::exportIndicationBody;
using cimstandin::exportIndicationHeaders;
using cimstandin::headerValue;
using cimstandin::HttpAnswer;
using cimstandin::postRaw;
using cimstandin::sampleIndication;
using cimstandin::StandinBroker;

namespace {

class RecordingConsumer : public CIMIndicationConsumer {
public:
    void consumeIndication(const OperationContext& context, const String& url, const CIMInstance& indication) override
    {
        if (hook)
            hook(indication);
        std::lock_guard<std::mutex> lock(mutex);
        urls.push_back(url);
        seen.push_back(indication);
        senders.emplace_back(context.getPeerAddress(), context.isReservedPeer());
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }

    std::function<void(const CIMInstance&)> hook;
    std::mutex mutex;
    std::vector<String> urls;
    std::vector<CIMInstance> seen;
    // Each indication's sender and whether the share is kept for it.
    std::vector<std::pair<String, bool>> senders;
};

class CimListenerTest : public vyntest::HostRootTest {
protected:
    void SetUp() override
    {
        HostRootTest::SetUp();
        globalInit();
        listener_.addConsumer(&consumer_);
        listener_.start();
        port_ = static_cast<int>(listener_.getPortNumber());
    }
    void TearDown() override
    {
        listener_.stop();
        HostRootTest::TearDown();
    }

    HttpAnswer post(const CIMInstance& indication)
    {
        return postRaw(port_, "POST", "/", exportIndicationHeaders(), exportIndicationBody(indication));
    }

    CIMListener listener_{0};
    RecordingConsumer consumer_;
    int port_ = 0;
};

const char kExportAnswer[] = R"(<?xml version="1.0" encoding="utf-8"?>
<CIM CIMVERSION="2.0" DTDVERSION="2.0">
<MESSAGE ID="87001" PROTOCOLVERSION="1.0"><SIMPLEEXPRSP>
<EXPMETHODRESPONSE NAME="ExportIndication"/>
</SIMPLEEXPRSP></MESSAGE>
</CIM>
)";

TEST_F(CimListenerTest, ValidIndicationReachesEveryConsumerInOrder)
{
    RecordingConsumer second;
    std::vector<int> order;
    std::mutex orderMutex;
    consumer_.hook = [&](const CIMInstance&) { std::lock_guard<std::mutex> l(orderMutex); order.push_back(1); };
    second.hook = [&](const CIMInstance&) { std::lock_guard<std::mutex> l(orderMutex); order.push_back(2); };
    listener_.addConsumer(&second);

    HttpAnswer a = post(sampleIndication());
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(headerValue(a.headers, "CIMExport"), "MethodResponse");
    EXPECT_EQ(headerValue(a.headers, "Content-Type"), "application/xml; charset=\"utf-8\"");
    EXPECT_EQ(a.body, kExportAnswer);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(consumer_.count(), 1u);
    EXPECT_EQ(consumer_.urls[0], "/");
    const CIMInstance& i = consumer_.seen[0];
    EXPECT_EQ(i.getClassName().getString(), "VYN_EventIndication");
    ASSERT_EQ(i.getPropertyCount(), 5u);
    EXPECT_EQ(i.getProperty(0).getValue().toString(), "12/09/2026 09:35:44");
    EXPECT_EQ(i.getProperty(1).getValue().toString(), "1025");
    EXPECT_EQ(i.getProperty(3).getValue().toString(), "Example event text");

    // After removal a consumer is not called again.
    listener_.removeConsumer(&second);
    EXPECT_EQ(post(sampleIndication()).status, 200);
    EXPECT_EQ(second.count(), 1u);
    EXPECT_EQ(consumer_.count(), 2u);
}

TEST_F(CimListenerTest, IndicationVariantsReachTheConsumerAsSent)
{
    auto variant = [](std::function<void(CIMInstance&)> change) {
        CIMInstance i = sampleIndication();
        change(i);
        return i;
    };
    struct Case {
        const char* what;
        CIMInstance indication;
        std::function<void(const CIMInstance&)> check;
    };
    const std::vector<Case> cases = {
        {"sint32 eventCode",
         variant([](CIMInstance& i) {
             i.removeProperty(1);
             i.addProperty(CIMProperty("eventCode", CIMValue(Sint32(-3))));
         }),
         [](const CIMInstance& i) {
             Uint32 code = 0;
             i.getProperty(i.findProperty("eventCode")).getValue().get(code);
             EXPECT_EQ(code, 0xFFFFFFFDu);
         }},
        {"no eventType", variant([](CIMInstance& i) { i.removeProperty(2); }),
         [](const CIMInstance& i) { EXPECT_EQ(i.findProperty("eventType"), PEG_NOT_FOUND); }},
        {"char16 eventTime",
         variant([](CIMInstance& i) {
             i.removeProperty(0);
             i.addProperty(CIMProperty("eventTime", CIMValue(Char16(u'T'))));
         }),
         [](const CIMInstance& i) {
             const CIMValue& v = i.getProperty(i.findProperty("eventTime")).getValue();
             EXPECT_EQ(v.getType(), CIMTYPE_CHAR16);
             EXPECT_EQ(v.toString(), "T");
         }},
        {"repeated property",
         variant([](CIMInstance& i) { i.addProperty(CIMProperty("eventDesc", CIMValue("later text"))); }),
         [](const CIMInstance& i) {
             ASSERT_EQ(i.getPropertyCount(), 6u);
             EXPECT_EQ(i.getProperty(3).getValue().toString(), "Example event text");
             EXPECT_EQ(i.getProperty(5).getValue().toString(), "later text");
         }},
        {"NULL value",
         variant([](CIMInstance& i) { i.addProperty(CIMProperty("identifier", CIMValue(CIMTYPE_STRING, false))); }),
         [](const CIMInstance& i) { EXPECT_TRUE(i.getProperty(5).getValue().isNull()); }},
        {"other class", variant([](CIMInstance& i) { i.setClassName("CIM_AlertIndication"); }),
         [](const CIMInstance& i) { EXPECT_EQ(i.getClassName().getString(), "CIM_AlertIndication"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t before = consumer_.count();
        EXPECT_EQ(post(c.indication).status, 200);
        ASSERT_EQ(consumer_.count(), before + 1);
        c.check(consumer_.seen.back());
    }
}

TEST_F(CimListenerTest, ProtocolErrorsAreAnsweredWithoutCallingConsumers)
{
    const std::string good = exportIndicationBody(sampleIndication());
    auto headersWith = [](std::vector<std::pair<std::string, std::string>> set, std::vector<std::string> drop = {}) {
        cimstandin::Headers h = exportIndicationHeaders();
        for (const std::string& d : drop)
            h.erase(d);
        for (auto& s : set) {
            h.erase(s.first);
            h.emplace(s.first, s.second);
        }
        return h;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string b = good;
        return b.replace(b.find(from), from.size(), to);
    };
    std::string secondIndication = replaced("</EXPPARAMVALUE>\n", "</EXPPARAMVALUE>\n" +
                                                                      good.substr(good.find("<EXPPARAMVALUE"),
                                                                                  good.find("</EXPPARAMVALUE>") -
                                                                                      good.find("<EXPPARAMVALUE") + 17));
    struct Case {
        const char* what;
        const char* method;
        cimstandin::Headers headers;
        std::string body;
        int status;
        const char* cimError;
        const char* errorCode;  // ERROR CODE in a 200 answer
    };
    const std::vector<Case> cases = {
        {"no CIMExport", "POST", headersWith({}, {"CIMExport"}), good, 400, "unsupported-operation", nullptr},
        {"CIMExport not a request", "POST", headersWith({{"CIMExport", "MethodCall"}}), good, 400,
         "unsupported-operation", nullptr},
        {"method header differs", "POST", headersWith({{"CIMExportMethod", "ExportOther"}}), good, 400,
         "header-mismatch", nullptr},
        {"no method header", "POST", headersWith({}, {"CIMExportMethod"}), good, 400, "header-mismatch", nullptr},
        {"batch", "POST", headersWith({{"CIMExportBatch", ""}}), good, 501, "multiple-requests-unsupported", nullptr},
        {"GET", "GET", exportIndicationHeaders(), "", 405, "", nullptr},
        {"text/plain", "POST", headersWith({{"Content-Type", "text/plain"}}), good, 400, "header-mismatch", nullptr},
        {"latin-1", "POST", headersWith({{"Content-Type", "application/xml; charset=iso-8859-1"}}), good, 400,
         "header-mismatch", nullptr},
        {"M-POST without Man", "M-POST", exportIndicationHeaders(), good, 400, "header-mismatch", nullptr},
        {"truncated", "POST", exportIndicationHeaders(), good.substr(0, good.size() / 2), 400,
         "request-not-well-formed", nullptr},
        {"CIM version 3", "POST", exportIndicationHeaders(), replaced("CIMVERSION=\"2.0\"", "CIMVERSION=\"3.0\""), 400,
         "unsupported-cim-version", nullptr},
        {"bad value", "POST", exportIndicationHeaders(), replaced("<VALUE>1025</VALUE>", "<VALUE>x</VALUE>"), 400,
         "request-not-valid", nullptr},
        {"operation body", "POST", exportIndicationHeaders(),
         xml::createInstanceRequest("1", "root/interop", cimsamples::filterInstance()), 400, "request-not-valid",
         nullptr},
        {"other export method", "POST", headersWith({{"CIMExportMethod", "ExportOther"}}),
         replaced("NAME=\"ExportIndication\"", "NAME=\"ExportOther\""), 200, "", "7"},
        {"two indications", "POST", exportIndicationHeaders(), secondIndication, 200, "", "4"},
        {"no indication", "POST", exportIndicationHeaders(),
         replaced("NAME=\"NewIndication\"", "NAME=\"Other\""), 200, "", "4"},
        {"body over 1 MiB", "POST", exportIndicationHeaders(),
         replaced("Example event text", std::string(xml::MAX_BODY_BYTES, 'x')), 413, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpAnswer a = postRaw(port_, c.method, "/", c.headers, c.body);
        EXPECT_EQ(a.status, c.status) << a.error;
        EXPECT_EQ(headerValue(a.headers, "CIMError"), c.cimError);
        EXPECT_EQ(headerValue(a.headers, "CIMExport"), "MethodResponse");
        if (c.status == 405) {
            EXPECT_EQ(headerValue(a.headers, "Allow"), "POST");
        }
        if (c.errorCode) {
            EXPECT_NE(a.body.find(std::string("<ERROR CODE=\"") + c.errorCode + "\""), std::string::npos) << a.body;
        }
    }
    EXPECT_EQ(consumer_.count(), 0u);

    // A huge body is cut off rather than read to its end.
    HttpAnswer huge = postRaw(port_, "POST", "/", exportIndicationHeaders(), std::string(16 * xml::MAX_BODY_BYTES, 'x'));
    EXPECT_TRUE(huge.status == 413 || huge.status == 0) << huge.status;

    // The listener goes on accepting after every refusal.
    EXPECT_EQ(post(sampleIndication()).status, 200);
    EXPECT_EQ(consumer_.count(), 1u);
}

TEST_F(CimListenerTest, AcceptsOtherSendersForms)
{
    const std::string good = exportIndicationBody(sampleIndication());
    cimstandin::Headers mpost{{"Content-Type", "application/xml; charset=\"utf-8\""},
                              {"Man", "http://www.dmtf.org/cim/mapping/http/v1.0 ; ns=40"},
                              {"40-CIMProtocolVersion", "1.0"},
                              {"40-CIMExport", "MethodRequest"},
                              {"40-CIMExportMethod", "ExportIndication"}};
    HttpAnswer a = postRaw(port_, "M-POST", "/", mpost, good);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(headerValue(a.headers, "40-CIMExport"), "MethodResponse");

    cimstandin::Headers textXml = exportIndicationHeaders();
    textXml.erase("Content-Type");
    textXml.emplace("Content-Type", "text/xml; charset=UTF-8");
    EXPECT_EQ(postRaw(port_, "POST", "/cimlistener/vyn", textXml, good).status, 200);
    ASSERT_EQ(consumer_.count(), 2u);
    EXPECT_EQ(consumer_.urls[1], "/cimlistener/vyn");
}

TEST_F(CimListenerTest, ConsumerFailureIsAnsweredWithError1)
{
    RecordingConsumer later;
    consumer_.hook = [](const CIMInstance&) { throw Exception("queue full"); };
    listener_.addConsumer(&later);
    HttpAnswer a = post(sampleIndication());
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("<ERROR CODE=\"1\" DESCRIPTION=\"CIM_ERR_FAILED: queue full\"/>"), std::string::npos)
        << a.body;
    EXPECT_EQ(later.count(), 1u);
}

// A consumer with no room for the indication now has it refused with an
// answer its sender takes as not delivered, so that it is sent again; the
// consumers after it never see it, or they would see it twice.
TEST_F(CimListenerTest, AConsumerWithoutRoomHasTheIndicationRefusedForNow)
{
    RecordingConsumer later;
    consumer_.hook = [](const CIMInstance&) { throw ConsumerBusyException("no room"); };
    listener_.addConsumer(&later);
    const HttpAnswer refused = post(sampleIndication("refused"));
    EXPECT_EQ(refused.status, 503) << refused.error;
    EXPECT_EQ(headerValue(refused.headers, "Retry-After"), "1");
    EXPECT_EQ(headerValue(refused.headers, "CIMExport"), "MethodResponse");
    EXPECT_EQ(refused.body.find("EXPMETHODRESPONSE"), std::string::npos) << refused.body;
    EXPECT_EQ(later.count(), 0u);

    consumer_.hook = nullptr;
    EXPECT_EQ(post(sampleIndication("taken")).status, 200);
    ASSERT_EQ(later.count(), 1u);
    EXPECT_EQ(later.seen[0].getProperty(3).getValue().toString(), "taken");
}

TEST_F(CimListenerTest, ConcurrentPostsEachArriveOnce)
{
    std::vector<std::future<int>> posts;
    for (int i = 0; i < 20; ++i)
        posts.push_back(std::async(std::launch::async,
                                   [this, i] { return post(sampleIndication("event " + std::to_string(i))).status; }));
    for (auto& p : posts)
        EXPECT_EQ(p.get(), 200);
    std::multiset<std::string> descs;
    for (const CIMInstance& i : consumer_.seen)
        descs.insert(i.getProperty(3).getValue().toString());
    EXPECT_EQ(descs.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(descs.count("event " + std::to_string(i)), 1u);
}

// Were an answer to leave in two writes under Nagle's rule, every exchange
// over a kept-alive connection would wait for the client's delayed
// acknowledgement, 40 ms or more. This bound is set below that stall, not
// for the machine's pace: it is the same at every time scale, or a slowed
// run would no longer catch the stall it is there for.
constexpr std::chrono::milliseconds kHeldBack{20};

// A burst's exchanges were never held back. A busy machine, such as parallel
// sanitizer runs on two cores, delays many exchanges but not all of them, so
// the pace is judged by the fastest tenth: a stall would hold back those as
// well.
void expectNeverHeldBack(const std::vector<cimstandin::TimedExchange>& exchanges)
{
    ASSERT_EQ(exchanges.size(), 100u);
    std::vector<std::chrono::microseconds> took;
    for (const cimstandin::TimedExchange& e : exchanges) {
        EXPECT_EQ(e.status, 200);
        took.push_back(e.took);
    }
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[9], kHeldBack) << "tenth fastest " << took[9].count() << " us, median " << took[50].count()
                                  << " us";
}

TEST_F(CimListenerTest, HundredKeptAliveIndicationsAreNeverHeldBack)
{
    // A broker delivers a burst over one kept-alive connection.
    ASSERT_NO_FATAL_FAILURE(expectNeverHeldBack(
        cimstandin::postKeptAlive(port_, exportIndicationHeaders(), exportIndicationBody(sampleIndication()), 100)));
    EXPECT_EQ(consumer_.count(), 100u);
}

// The judgement above fails a burst whose every exchange stalls for 40 ms,
// whatever VYN_TEST_TIME_SCALE says.
TEST_F(CimListenerTest, AFortyMillisecondStallInEveryExchangeIsCaughtAtAnyTimeScale)
{
    consumer_.hook = [](const CIMInstance&) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
    const std::vector<cimstandin::TimedExchange> exchanges =
        cimstandin::postKeptAlive(port_, exportIndicationHeaders(), exportIndicationBody(sampleIndication()), 100);
    EXPECT_NONFATAL_FAILURE(expectNeverHeldBack(exchanges), "tenth fastest");
    EXPECT_EQ(consumer_.count(), 100u);
}

TEST_F(CimListenerTest, StopWaitsForARunningConsumer)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    consumer_.hook = [&](const CIMInstance&) {
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    };
    auto answer = std::async(std::launch::async, [this] { return post(sampleIndication()); });
    entered.get_future().wait();
    auto stopped = std::async(std::launch::async, [this] { listener_.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    stopped.get();
    EXPECT_FALSE(listener_.isAlive());
    answer.get();
    EXPECT_EQ(consumer_.count(), 1u);
    EXPECT_EQ(post(sampleIndication()).status, 0);
    EXPECT_EQ(calls.load(), 1);
    listener_.stop();
}

TEST_F(CimListenerTest, ARequestWholeInTimeIsAnsweredHoweverLongItsConsumersTake)
{
    // The request is whole well before its deadline, and its consumer then
    // runs past it: the deadline bounds what a peer sends, not what the
    // listener does with it, and a request cut there would be handed over
    // but never acknowledged, so that the broker sends it again.
    consumer_.hook = [](const CIMInstance&) {
        std::this_thread::sleep_for(std::chrono::seconds(CIMListener::kRequestSeconds) + std::chrono::seconds(1));
    };
    const HttpAnswer a = post(sampleIndication());
    EXPECT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(consumer_.count(), 1u);
}

TEST(CimListenerLifecycleTest, BindFailureAndMisuse)
{
    // The port stays this test's from its first step to its last; another
    // listener holds it for the first start.
    const vyntest::KeptPort kept;
    ASSERT_TRUE(kept.kept());
    const Uint32 port = static_cast<Uint32>(kept.port());
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    int one = 1;
    setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);

    CIMListener busy(port);
    try {
        busy.start();
        ADD_FAILURE() << "bound a held port";
    } catch (const Exception& e) {
        EXPECT_NE(dynamic_cast<const BindFailedException*>(&e), nullptr);
        EXPECT_EQ(e.getMessage(), "Bind failed: Address already in use (port " + std::to_string(port) + ")");
    }
    EXPECT_FALSE(busy.isAlive());
    busy.stop();
    close(holder);

    // The port is free again: the failed start left nothing open.
    CIMListener listener(port);
    listener.start();
    EXPECT_TRUE(listener.isAlive());
    EXPECT_EQ(listener.getPortNumber(), port);
    EXPECT_THROW(listener.start(), Exception);
    listener.stop();
    listener.stop();
    EXPECT_FALSE(listener.isAlive());

    SSLContext tls("");
    EXPECT_THROW(CIMListener(0, &tls), Exception);
}

TEST(CimListenerLifecycleTest, ReservedPeerIsAnIPv4HostSetBeforeTheStart)
{
    const struct {
        const char* host;
        bool kept;
    } cases[] = {{"127.0.0.1", true}, {"localhost", true}, {"", false}, {"::1", false}};
    CIMListener listener(0);
    for (const auto& c : cases)
        EXPECT_EQ(listener.reserveForPeer(c.host), c.kept) << c.host;
    listener.start();
    EXPECT_THROW(listener.reserveForPeer("127.0.0.1"), Exception);
    listener.stop();
}

TEST(CimListenerLifecycleTest, NoBodyBuysMoreTimeThanTheLargestOneTaken)
{
    using std::chrono::seconds;
    const std::uint64_t mib = xml::MAX_BODY_BYTES;
    const struct {
        std::uint64_t received;
        std::chrono::microseconds allowance;
    } cases[] = {
        {0, seconds(5)},
        {16 * 1024, seconds(6)},
        {mib, seconds(69)},
        // Bodies over the cap are read to their end and dropped: their
        // bytes earn nothing more.
        {mib + 16 * 1024, seconds(69)},
        {4 * mib, seconds(69)},
        {UINT64_MAX, seconds(69)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CIMListener::requestAllowance(c.received).count(), c.allowance.count()) << c.received;
}

TEST(CimListenerLifecycleTest, ALocalBrokersShareCoversEveryAddressItMayPostFrom)
{
    // A broker on this machine posts to the handler address it was given,
    // whatever it is configured as, and the system then sends from that
    // address; a broker elsewhere posts from its own.
    const std::vector<String> listed = System::getIPv4Addresses();
    const std::set<std::string> machine(listed.begin(), listed.end());
    std::set<std::string> local = machine;
    local.insert({"127.0.0.1", "192.0.2.10"});
    std::string own;
    for (const std::string& a : machine) {
        if (a.compare(0, 4, "127.") != 0)
            own = a;
    }
    struct Case {
        std::string host;
        std::string handler;
        std::set<std::string> kept;
    };
    std::vector<Case> cases = {
        {"127.0.0.1", "192.0.2.10", local},
        {"localhost", "192.0.2.10", local},
        {"198.51.100.7", "192.0.2.10", {"198.51.100.7"}},
    };
    if (!own.empty())
        cases.push_back({own, "192.0.2.10", local});
    for (const Case& c : cases) {
        CIMListener listener(0);
        ASSERT_TRUE(listener.reserveForPeer(c.host, c.handler)) << c.host;
        const std::vector<String> kept = listener.reservedPeers();
        EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), c.kept) << c.host;
        EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), kept.size()) << c.host;
    }
}

// A raw connection to the listener on 127.0.0.1 from another loopback
// address, for the tests that send a request piece by piece.
class RawPeer {
public:
    RawPeer(const std::string& from, int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawPeer()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool send(const std::string& bytes)
    {
        return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The next answer's head and Content-Length body, or what came before
    // the connection ended or `timeout` passed.
    std::string read(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t whole = cimstandin::wholeAnswerBytes(pending_)) {
                std::string answer = pending_.substr(0, whole);
                pending_.erase(0, whole);
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd polled{fd_, POLLIN, 0};
            if (fd_ < 0 || ended_ || left.count() <= 0 || poll(&polled, 1, static_cast<int>(left.count())) <= 0)
                return std::move(pending_);
            char buffer[4096];
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                ended_ = true;
            else
                pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // True once the listener has closed the connection.
    bool ended() const { return ended_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool ended_ = false;
    std::string pending_;
};

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A chunked body is as long as its chunks, whatever Content-Length the
// sender also wrote: it is taken whole, not cut at the length declared.
TEST_F(CimListenerTest, AChunkedBodyIsTakenWholeWhateverLengthItAlsoDeclares)
{
    const std::string body = exportIndicationBody(sampleIndication("chunked"));
    std::string head = "POST / HTTP/1.1\r\nHost: listener\r\nConnection: close\r\n";
    for (const auto& h : exportIndicationHeaders())
        head += h.first + ": " + h.second + "\r\n";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    RawPeer peer("127.0.0.1", port_);
    ASSERT_TRUE(peer.send(head + "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" +
                          body + "\r\n0\r\n\r\n"));
    EXPECT_EQ(statusLine(peer.read(vyntest::scaled(std::chrono::seconds(5)))), "HTTP/1.1 200 OK");
    ASSERT_EQ(consumer_.count(), 1u);
    EXPECT_EQ(consumer_.seen[0].getProperty(3).getValue().toString(), "chunked");
}

// A listener keeping the share for a broker on this machine, and the head of
// an ExportIndication request without its length.
class CimListenerBudgetTest : public ::testing::Test {
protected:
    void startFor(const std::string& handler = std::string())
    {
        globalInit();
        ASSERT_TRUE(listener.reserveForPeer("127.0.0.1", handler));
        listener.addConsumer(&consumer);
        listener.start();
        port = static_cast<int>(listener.getPortNumber());
        head = "POST / HTTP/1.1\r\nHost: listener\r\n";
        for (const auto& h : exportIndicationHeaders())
            head += h.first + ": " + h.second + "\r\n";
    }
    void TearDown() override { listener.stop(); }

    RecordingConsumer consumer;
    CIMListener listener{0};
    int port = 0;
    std::string head;
    // A request declaring the largest body taken. With "Expect: 100-continue"
    // the listener says whether it takes one before any of its body is sent:
    // "100 Continue" once the body's bytes are counted, an error if not.
    static constexpr std::size_t kBody = xml::MAX_BODY_BYTES;
    std::string large() const
    {
        return head + "Content-Length: " + std::to_string(kBody) + "\r\nExpect: 100-continue\r\n\r\n";
    }
};

TEST_F(CimListenerBudgetTest, BodiesInFlightStayWithinTheirAddressesPartsAndLeaveTheBrokersFree)
{
    ASSERT_NO_FATAL_FAILURE(startFor());
    const std::chrono::seconds kWait = vyntest::scaled(std::chrono::seconds(5));
    const std::string large = this->large();
    const std::string continued = "HTTP/1.1 100 Continue";
    const std::string refused = "HTTP/1.1 503 Service Unavailable";

    // Each address takes its part and no more; the others' parts together
    // fill all the budget but the broker's part. The holders send some body,
    // enough to outlast this test's steps, but never all of it.
    constexpr std::size_t kPerAddress = CIMListener::kBodyBytesPerAddress / kBody;
    constexpr std::size_t kOthers =
        (CIMListener::kBodyBytesInFlight - CIMListener::kBodyBytesPerAddress) / CIMListener::kBodyBytesPerAddress;
    static_assert(kPerAddress >= 2 && kOthers >= 2, "the parts hold several bodies and addresses");
    std::vector<std::unique_ptr<RawPeer>> holders;
    for (std::size_t a = 0; a < kOthers; ++a) {
        const std::string from = "127.0.0." + std::to_string(2 + a);
        for (std::size_t i = 0; i < kPerAddress; ++i) {
            holders.push_back(std::make_unique<RawPeer>(from, port));
            ASSERT_TRUE(holders.back()->send(large));
            ASSERT_EQ(statusLine(holders.back()->read(kWait)), continued) << from << " #" << i;
            ASSERT_TRUE(holders.back()->send(std::string(64 * 1024, 'x')));
        }
        if (a == 0) {
            // Before the others' part is full: only the address's own stops it.
            RawPeer over(from, port);
            ASSERT_TRUE(over.send(large));
            EXPECT_EQ(statusLine(over.read(kWait)), refused) << "over the part of " << from;
        }
    }

    const std::string stranger = "127.0.0." + std::to_string(2 + kOthers);
    {
        // The others' part is full: a new address gets nothing, not even
        // room for a small body.
        RawPeer small(stranger, port);
        ASSERT_TRUE(small.send(head + "Content-Length: 1024\r\nExpect: 100-continue\r\n\r\n"));
        EXPECT_EQ(statusLine(small.read(kWait)), refused);
    }
    {
        // A body of unknown length is counted as it comes: with no room,
        // its first bytes end the connection.
        RawPeer chunked(stranger, port);
        ASSERT_TRUE(chunked.send(head + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'x') + "\r\n"));
        EXPECT_EQ(chunked.read(kWait), "");
        EXPECT_TRUE(chunked.ended());
    }
    EXPECT_EQ(consumer.count(), 0u);

    // The broker's part is its own: its largest indication gets through.
    const std::string desc = "large " + std::string(900 * 1024, 'x');
    const HttpAnswer broker = postRaw(port, "POST", "/", exportIndicationHeaders(),
                                      exportIndicationBody(sampleIndication(desc)));
    EXPECT_EQ(broker.status, 200) << broker.error;
    ASSERT_EQ(consumer.count(), 1u);
    EXPECT_EQ(consumer.seen[0].getProperty(3).getValue().toString(), desc);

    // A holder that goes away gives its bytes back.
    holders.front().reset();
    std::string answer;
    for (const auto until = std::chrono::steady_clock::now() + kWait;
         statusLine(answer) != continued && std::chrono::steady_clock::now() < until;) {
        RawPeer next(stranger, port);
        ASSERT_TRUE(next.send(large));
        answer = next.read(kWait);
    }
    EXPECT_EQ(statusLine(answer), continued);
}

// The broker's addresses are several when it runs on this machine, each
// with its own part; together with the others' parts they could hold more
// than the total, which still bounds them all.
TEST_F(CimListenerBudgetTest, TheBrokersAddressesTogetherStayWithinTheTotal)
{
    const std::string handler = "127.0.0.200";
    ASSERT_NO_FATAL_FAILURE(startFor(handler));
    const std::chrono::seconds kWait = vyntest::scaled(std::chrono::seconds(5));
    const std::string large = this->large();
    std::vector<std::unique_ptr<RawPeer>> holders;
    // The status line of the answer to one more large body from `from`,
    // held when it is taken. The holders must outlast this test's steps,
    // however slow the machine makes them: each sends half its body, which
    // earns its request 32 s more than the base allowance, and every holder
    // sends a byte more at each step, so that none is left silent for the
    // listener's idle time-out.
    auto hold = [&](const std::string& from) {
        for (const auto& holder : holders) {
            if (holder)
                holder->send("x");
        }
        holders.push_back(std::make_unique<RawPeer>(from, port));
        if (!holders.back()->send(large))
            return std::string("not sent");
        const std::string status = statusLine(holders.back()->read(kWait));
        holders.back()->send(std::string(kBody / 2, 'x'));
        return status;
    };
    constexpr std::size_t kPerAddress = CIMListener::kBodyBytesPerAddress / kBody;
    constexpr std::size_t kOthers =
        (CIMListener::kBodyBytesInFlight - CIMListener::kBodyBytesPerAddress) / CIMListener::kBodyBytesPerAddress;
    const std::string continued = "HTTP/1.1 100 Continue";
    for (std::size_t a = 0; a < kOthers; ++a) {
        for (std::size_t i = 0; i < kPerAddress; ++i)
            ASSERT_EQ(hold("127.0.0." + std::to_string(2 + a)), continued) << a << " #" << i;
    }
    for (std::size_t i = 0; i < kPerAddress; ++i)
        ASSERT_EQ(hold("127.0.0.1"), continued) << "127.0.0.1 #" << i;
    // The whole budget is held: the handler address's own part is empty,
    // and still it gets nothing.
    EXPECT_EQ(hold(handler), "HTTP/1.1 503 Service Unavailable");
    holders.pop_back();
    // Once one body is given back, it fits again.
    holders.front().reset();
    std::string status;
    for (const auto until = std::chrono::steady_clock::now() + kWait;
         status != continued && std::chrono::steady_clock::now() < until;) {
        status = hold(handler);
        if (status != continued)
            holders.pop_back();
    }
    EXPECT_EQ(status, continued);
    EXPECT_EQ(consumer.count(), 0u);
}

// A peer gone in the middle of its body gives its request's share back as
// soon as its end is there to read, however that end comes: with its last
// bytes in one segment (as when they waited behind Nagle's rule or a cork),
// as a half-close, after its last bytes, or as a reset. Its share is back
// when a body of the largest size from its address is taken again. A peer
// silent but still there keeps its share up to the idle time-out, 5 s: the
// bound here lies below it at every time scale.
TEST_F(CimListenerBudgetTest, APeerGoneMidBodyGivesItsShareBackAtOnceHoweverItsEndComes)
{
    using namespace std::chrono_literals;
    ASSERT_NO_FATAL_FAILURE(startFor());
    const std::chrono::seconds kWait = vyntest::scaled(5s);
    const std::chrono::milliseconds kBack = std::min<std::chrono::milliseconds>(vyntest::scaled(1s), 4s);
    const std::string from = "127.0.0.2";
    // A body of the largest size from `from`, taken and half sent; null when
    // it is refused.
    auto holder = [&]() -> std::unique_ptr<RawPeer> {
        auto peer = std::make_unique<RawPeer>(from, port);
        if (!peer->send(large()) || statusLine(peer->read(kWait)) != "HTTP/1.1 100 Continue")
            return nullptr;
        peer->send(std::string(kBody / 2, 'x'));
        return peer;
    };
    constexpr std::size_t kPerAddress = CIMListener::kBodyBytesPerAddress / kBody;
    std::vector<std::unique_ptr<RawPeer>> holders;
    for (std::size_t i = 0; i < kPerAddress; ++i) {
        holders.push_back(holder());
        ASSERT_TRUE(holders.back()) << "#" << i;
    }
    {
        RawPeer over(from, port);
        ASSERT_TRUE(over.send(large()));
        ASSERT_EQ(statusLine(over.read(kWait)), "HTTP/1.1 503 Service Unavailable") << "the part is not full";
    }

    const int one = 1;
    const auto cork = [&](int fd) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
        ::send(fd, "xx", 2, MSG_NOSIGNAL);
    };
    const struct {
        const char* how;
        std::function<void(int)> end;
        bool closed;  // false: the peer's socket stays open, half-closed
    } cases[] = {
        {"its last bytes and its close in one segment", cork, true},
        {"its last bytes and a half-close in one segment",
         [&](int fd) {
             cork(fd);
             ::shutdown(fd, SHUT_WR);
         },
         false},
        {"its close after its last bytes",
         [&](int fd) {
             ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
             ::send(fd, "xx", 2, MSG_NOSIGNAL);
         },
         true},
        {"a reset",
         [](int fd) {
             const linger abort{1, 0};
             ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // None of the holders left is silent long enough for the idle time-out.
        for (const auto& h : holders)
            h->send("x");
        std::unique_ptr<RawPeer> gone = std::move(holders.front());
        holders.erase(holders.begin());
        const auto ended = std::chrono::steady_clock::now();
        c.end(gone->fd());
        if (c.closed)
            gone.reset();
        std::unique_ptr<RawPeer> next;
        while (!next && std::chrono::steady_clock::now() < ended + kBack) {
            next = holder();
            if (!next)
                std::this_thread::sleep_for(10ms);
        }
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended).count();
        ASSERT_TRUE(next) << "the share is not back " << tookMs << " ms after the peer's end";
        std::fprintf(stderr, "%s: share back after %lld ms\n", c.how, static_cast<long long>(tookMs));
        holders.push_back(std::move(next));
    }
    EXPECT_EQ(consumer.count(), 0u);
}

// A body of no declared length ends where its chunks say, which only the
// library reads: a peer gone in the middle of one, its last chunk bytes and
// its end in one segment, still gives its share back within a second, not
// at the idle time-out. Its share is back when its address's part, which it
// filled, takes a body of the largest size again.
TEST_F(CimListenerBudgetTest, APeerGoneMidChunkedBodyGivesItsShareBackWithinASecond)
{
    using namespace std::chrono_literals;
    ASSERT_NO_FATAL_FAILURE(startFor());
    const std::chrono::seconds kWait = vyntest::scaled(5s);
    const std::string from = "127.0.0.2";
    constexpr std::size_t kPerAddress = CIMListener::kBodyBytesPerAddress / kBody;
    std::vector<std::unique_ptr<RawPeer>> holders;
    for (std::size_t i = 0; i + 1 < kPerAddress; ++i) {
        holders.push_back(std::make_unique<RawPeer>(from, port));
        ASSERT_TRUE(holders.back()->send(large()));
        ASSERT_EQ(statusLine(holders.back()->read(kWait)), "HTTP/1.1 100 Continue") << "#" << i;
    }
    // The chunks take the rest of the part, but a kilobyte.
    char size[16];
    std::snprintf(size, sizeof size, "%zx", kBody - 1024);
    RawPeer chunked(from, port);
    ASSERT_TRUE(chunked.send(head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" +
                             std::string(kBody - 1024, 'x') + "\r\n"));
    auto taken = [&] {
        RawPeer next(from, port);
        return next.send(large()) && statusLine(next.read(kWait)) == "HTTP/1.1 100 Continue";
    };
    for (const auto until = std::chrono::steady_clock::now() + kWait; taken();) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the chunks are not counted";
        std::this_thread::sleep_for(10ms);
    }
    const int one = 1;
    ::setsockopt(chunked.fd(), IPPROTO_TCP, TCP_CORK, &one, sizeof one);
    ASSERT_TRUE(chunked.send("10\r\nxx"));
    const auto ended = std::chrono::steady_clock::now();
    ::shutdown(chunked.fd(), SHUT_WR);
    const auto back = std::min<std::chrono::milliseconds>(vyntest::scaled(1s), 4s);
    bool again = false;
    while (!again && std::chrono::steady_clock::now() < ended + back) {
        again = taken();
        if (!again)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(again) << "the share is not back " << back.count() << " ms after the peer's end";
    EXPECT_EQ(consumer.count(), 0u);
}

// A peer that ends inside a request's head, however its end comes, frees
// its connection at once: the library reads no further than the bytes ahead
// of such an end, and no call of this listener's runs for a head not whole.
// Each case fills an address's 64 connections with such peers; as many
// connections from that address again are served only once all of those are
// freed. A connection left silent in its head just before them is closed by
// the time-outs before any of theirs would be: it must still be open when
// the last of the new ones is served.
TEST_F(CimListenerTest, APeerGoneInsideARequestsHeadFreesItsConnectionAtOnce)
{
    using namespace std::chrono_literals;
    const std::chrono::seconds kWait = vyntest::scaled(5s);
    constexpr std::size_t kPerAddress = 64;
    const std::string part = "POST / HTTP/1.1\r\nHost: listener\r\nContent-Ty";
    const std::string get = "GET / HTTP/1.1\r\nHost: listener\r\n\r\n";
    const int one = 1;
    const auto corked = [&](RawPeer& peer) {
        ::setsockopt(peer.fd(), IPPROTO_TCP, TCP_CORK, &one, sizeof one);
        return peer.send(part);
    };
    const struct {
        const char* how;
        bool answeredBefore;                // a whole request answered first
        std::function<bool(RawPeer&)> end;  // sends the part and ends
        bool closed;                        // false: left open, half-closed
    } cases[] = {
        {"its last bytes and its close in one segment", false, corked, true},
        {"its last bytes and a half-close in one segment", false,
         [&](RawPeer& peer) { return corked(peer) && ::shutdown(peer.fd(), SHUT_WR) == 0; }, false},
        {"its close after its last bytes", false,
         [&](RawPeer& peer) {
             ::setsockopt(peer.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
             return peer.send(part);
         },
         true},
        {"a reset after its last bytes", false,
         [&](RawPeer& peer) {
             const linger abort{1, 0};
             ::setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             return peer.send(part);
         },
         true},
        {"its last bytes and its close in one segment, after a request answered", true, corked, true},
        {"a whole request, the next one's first bytes and its close in one segment", false,
         [&](RawPeer& peer) {
             ::setsockopt(peer.fd(), IPPROTO_TCP, TCP_CORK, &one, sizeof one);
             return peer.send(get + part);
         },
         true},
    };
    int address = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string from = "127.0.0." + std::to_string(address++);
        RawPeer silent("127.0.0.2", port_);
        ASSERT_TRUE(silent.send(part));
        const auto closedByListener = [&] {
            pollfd polled{silent.fd(), POLLIN, 0};
            return ::poll(&polled, 1, 0) > 0;
        };
        // Its time-outs well ahead of theirs.
        std::this_thread::sleep_for(100ms);
        std::vector<std::unique_ptr<RawPeer>> gone;
        for (std::size_t i = 0; i < kPerAddress; ++i) {
            auto peer = std::make_unique<RawPeer>(from, port_);
            if (c.answeredBefore) {
                ASSERT_TRUE(peer->send(get)) << "#" << i;
                ASSERT_EQ(statusLine(peer->read(kWait)), "HTTP/1.1 405 Method Not Allowed") << "#" << i;
                ASSERT_FALSE(peer->ended()) << "#" << i << " not kept alive";
            }
            ASSERT_TRUE(c.end(*peer)) << "#" << i;
            if (!c.closed)
                gone.push_back(std::move(peer));
        }
        // Each served connection is kept alive, holding its place.
        std::vector<std::unique_ptr<RawPeer>> served;
        bool silentClosed = false;
        while (served.size() < kPerAddress && !(silentClosed = closedByListener())) {
            auto next = std::make_unique<RawPeer>(from, port_);
            if (next->send(get) && !statusLine(next->read(kWait)).empty() && !next->ended())
                served.push_back(std::move(next));
            else
                std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(silentClosed || closedByListener())
            << served.size() << " of the cut connections were freed before a silent one opened before them";
    }
    EXPECT_EQ(consumer_.count(), 0u);
}

// Consumers learn who sent each indication and whether it is one of the
// addresses the share is kept for, so that they can keep room of their own
// for the broker.
TEST_F(CimListenerBudgetTest, ConsumersSeeWhoSentEachIndication)
{
    ASSERT_NO_FATAL_FAILURE(startFor());
    const std::string body = exportIndicationBody(sampleIndication());
    const std::string request =
        head + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (const char* from : {"127.0.0.1", "127.0.0.7"}) {
        RawPeer peer(from, port);
        ASSERT_TRUE(peer.send(request));
        EXPECT_EQ(statusLine(peer.read(vyntest::scaled(std::chrono::seconds(5)))), "HTTP/1.1 200 OK") << from;
    }
    listener.stop();
    EXPECT_EQ(consumer.senders, (std::vector<std::pair<String, bool>>{{"127.0.0.1", true}, {"127.0.0.7", false}}));
}

// The watchdog gives a request time for the body bytes it has sent, but no
// more than for the largest body taken: a body over that size, read and
// dropped, buys no more, however large.
TEST_F(CimListenerTest, ABodyReadAndDroppedBuysNoMoreTimeThanTheLargestOneTaken)
{
    constexpr std::size_t kDropped = 4 * xml::MAX_BODY_BYTES;
    std::string head = "POST / HTTP/1.1\r\nHost: listener\r\n";
    for (const auto& h : exportIndicationHeaders())
        head += h.first + ": " + h.second + "\r\n";
    RawPeer peer("127.0.0.2", port_);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer.send(head + "Content-Length: " + std::to_string(kDropped) + "\r\n\r\n" +
                          std::string(kDropped - 64, 'x')));
    // A byte every two seconds keeps the connection from the idle time-out.
    const auto allowance = CIMListener::requestAllowance(xml::MAX_BODY_BYTES);
    const auto bound = begin + allowance + vyntest::scaled(std::chrono::seconds(10));
    while (!peer.ended() && std::chrono::steady_clock::now() < bound) {
        peer.send("x");
        peer.read(std::chrono::seconds(2));
    }
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_TRUE(peer.ended()) << "still open after " << tookMs << " ms";
    EXPECT_GE(tookMs, std::chrono::duration_cast<std::chrono::milliseconds>(allowance).count() - 2000);
    EXPECT_EQ(consumer_.count(), 0u);
}

// Body bytes that wait in a request's socket while every worker is held by
// a consumer count as received all the same: the request keeps the time they
// earn, and is answered once a worker reads it, not cut for the listener's
// own delay. Its head comes 3 s after the connection's accept, from when
// its clock counts, so that its worker is held past the base allowance but
// not past the idle time-out.
TEST_F(CimListenerTest, BodyBytesWaitingForABusyWorkerCountAsReceived)
{
    using namespace std::chrono_literals;
    constexpr std::size_t kBody = 64 * 1024;
    std::string head = "POST / HTTP/1.1\r\nHost: listener\r\nConnection: close\r\n";
    for (const auto& h : exportIndicationHeaders())
        head += h.first + ": " + h.second + "\r\n";
    RawPeer peer("127.0.0.2", port_);
    const auto accepted = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(accepted + 3s);
    ASSERT_TRUE(peer.send(head + "Content-Length: " + std::to_string(kBody) + "\r\nExpect: 100-continue\r\n\r\n"));
    ASSERT_EQ(statusLine(peer.read(vyntest::scaled(std::chrono::seconds(1)))), "HTTP/1.1 100 Continue");

    // Every worker held in a consumer, whatever connections each serves.
    std::mutex mutex;
    std::condition_variable changed;
    unsigned entered = 0;
    bool released = false;
    consumer_.hook = [&](const CIMInstance&) {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    std::vector<std::future<HttpAnswer>> holders;
    const auto release = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    };
    for (unsigned tries = 0; tries < 4 * CIMListener::kWorkerThreads; ++tries) {
        std::unique_lock<std::mutex> lock(mutex);
        if (entered == CIMListener::kWorkerThreads)
            break;
        const unsigned before = entered;
        holders.push_back(std::async(std::launch::async, [this] { return post(sampleIndication("holding")); }));
        changed.wait_for(lock, 200ms, [&] { return entered > before; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (entered != CIMListener::kWorkerThreads)
            released = true;
    }
    ASSERT_EQ(entered, CIMListener::kWorkerThreads) << "the workers were not all held";

    // Sent while no worker reads, as much as the socket takes now.
    std::size_t sent = 0;
    const std::string bytes(kBody - 1, 'x');
    for (ssize_t n = 0; sent < bytes.size() && n >= 0; sent += static_cast<std::size_t>(std::max<ssize_t>(n, 0)))
        n = ::send(peer.fd(), bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    const auto earned = CIMListener::requestAllowance(sent) - CIMListener::requestAllowance(0);
    if (earned < 2s)
        release();
    ASSERT_GE(earned, 2s) << "only " << sent << " bytes taken by the socket";
    // Past the base allowance; within what the waiting bytes earn, and the
    // idle time-out since the head was read.
    std::this_thread::sleep_until(accepted + std::chrono::seconds(CIMListener::kRequestSeconds) + 1s);
    release();
    ASSERT_TRUE(peer.send(std::string(bytes, sent) + "x"));
    const std::string answer = peer.read(vyntest::scaled(std::chrono::seconds(5)));
    EXPECT_EQ(answer.compare(0, 9, "HTTP/1.1 "), 0) << "cut unanswered: \"" << answer << "\"";
    for (auto& h : holders)
        EXPECT_EQ(h.get().status, 200);
}

TEST(CimRoundTripTest, BrokerDeliversToTheSubscribedListener)
{
    globalInit();
    StandinBroker broker;
    broker.start();
    RecordingConsumer consumer;
    CIMListener listener(0);
    listener.addConsumer(&consumer);
    listener.start();

    CIMClient client;
    client.connect("127.0.0.1", static_cast<Uint32>(broker.port()), SSLContext("", "ssl.rnd"), "user", "pass");
    // The Destination names a documentation address; delivery stays on loopback.
    std::string destination = "http://192.0.2.10:" + std::to_string(listener.getPortNumber());
    client.createInstance("root/interop", cimsamples::filterInstance());
    client.createInstance("root/interop", cimsamples::handlerInstance(destination));
    client.createInstance("root/interop", cimsamples::subscriptionInstance());

    std::vector<HttpAnswer> answers = broker.deliver(sampleIndication("disk 0,3 failed"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    ASSERT_EQ(consumer.count(), 1u);
    EXPECT_EQ(consumer.seen[0].getProperty(3).getValue().toString(), "disk 0,3 failed");

    // The filter selects by class, unless delivery is forced.
    CIMInstance alert = sampleIndication();
    alert.setClassName("CIM_AlertIndication");
    EXPECT_TRUE(broker.deliver(alert).empty());
    EXPECT_EQ(broker.deliver(alert, true).size(), 1u);
    EXPECT_EQ(consumer.count(), 2u);
    listener.stop();
}

}  // namespace
