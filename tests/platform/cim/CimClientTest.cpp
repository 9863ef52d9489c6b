/*
 * Tests CIMClient against a StandinBroker that each test starts over TLS on a local port, checking
 * what the client sends and how every refusal or faulty answer reaches the caller. The fixture
 * starts the broker before each test, and its connect helper dials it with fixed credentials and
 * an optional trust store. Tests then run createInstance and deleteInstance and inspect the
 * broker's recorded requests, its instance count or the exception thrown. Two helpers,
 * thrownMessage and cimCodeOf, turn a call's exception into a value, so that several tests can run
 * a table of cases in a loop.
 */
#include "CimSamples.h"
#include "StandinBroker.h"

#include "platform/cim/CimXml.h"
#include "support/HostRootTest.h"
#include "support/KeptPort.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace cimxml;
using namespace cimsamples;
using cimstandin::StandinBroker;

namespace {

class CimClientTest : public vyntest::HostRootTest {
protected:
    // The base setup runs first, then globalInit, and only then does the broker start, so each
    // test finds a listening broker with an empty repository.
    void SetUp() override
    {
        HostRootTest::SetUp();
        globalInit();
        broker_.start();
    }

    // Uses the broker's port for each connect, so it works with whatever port the broker got; an
    // empty trustStore is the default for most tests, and ConnectChecksTransportAndTls passes real
    // certificate files.
    void connect(CIMClient& client, const std::string& password = "pass", const std::string& trustStore = "")
    {
        client.connect("127.0.0.1", static_cast<Uint32>(broker_.port()), SSLContext(trustStore, "ssl.rnd"), "user",
                       password);
    }

    // One broker per test; it keeps every request it receives, across connections, in the order it
    // arrived.
    StandinBroker broker_;
};

// Runs `call` and returns the message of the exception it throws, checking its type.
template <typename E>
std::string thrownMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.getMessage();
    } catch (const std::exception& e) {
        // A wrong exception type fails the test and returns an empty message, so a caller's later
        // substring check fails as well unless it searches for an empty string.
        ADD_FAILURE() << "other exception: " << e.what();
        return std::string();
    }
    ADD_FAILURE() << "nothing thrown";
    return std::string();
}

// Returns 0 when the call throws nothing, which is why the case tables use 0 for "succeeds"; an
// exception that is not a CIMException is not caught here and leaves the test.
Uint32 cimCodeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CIMException& e) {
        return e.getCode();
    }
    return 0;
}

TEST_F(CimClientTest, SubscribesAndCleansUpOverTls)
{
    CIMClient client;
    connect(client);
    const CIMNamespaceName interop("root/interop");
    // A clean broker answers the start-up clean-up with "not found".
    for (const CIMObjectPath& path : {subscriptionDeletePath(), handlerDeletePath(), filterDeletePath()})
        EXPECT_EQ(cimCodeOf([&] { client.deleteInstance(interop, path); }), CIM_ERR_NOT_FOUND);
    // Each create must return exactly the path that the clean-up deletes later, so the client can
    // remove what it made.
    EXPECT_EQ(client.createInstance(interop, filterInstance()), filterDeletePath());
    EXPECT_EQ(client.createInstance(interop, handlerInstance()), handlerDeletePath());
    EXPECT_EQ(client.createInstance(interop, subscriptionInstance()), subscriptionDeletePath());
    EXPECT_EQ(broker_.instanceCount(), 3u);
    client.disconnect();

    // Shut-down on a new connection.
    connect(client);
    client.deleteInstance(interop, subscriptionDeletePath());
    client.deleteInstance(interop, handlerDeletePath());
    client.deleteInstance(interop, filterDeletePath());
    EXPECT_EQ(broker_.instanceCount(), 0u);

    // Three deletes that find nothing, three creates and three deletes on the second connection
    // make nine records; the methods table below lists them in that order.
    std::vector<StandinBroker::Record> records = broker_.requests();
    ASSERT_EQ(records.size(), 9u);
    const char* methods[] = {"DeleteInstance", "DeleteInstance", "DeleteInstance", "CreateInstance", "CreateInstance",
                             "CreateInstance", "DeleteInstance", "DeleteInstance", "DeleteInstance"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const StandinBroker::Record& r = records[i];
        EXPECT_TRUE(r.tls);
        // Either TLS version passes, so the check does not depend on what the local TLS library
        // negotiates.
        EXPECT_TRUE(r.tlsVersion == "TLSv1.2" || r.tlsVersion == "TLSv1.3") << r.tlsVersion;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/cimom");
        EXPECT_EQ(r.cimMethod, methods[i]);
        EXPECT_EQ(r.status, 200);
        using cimstandin::headerValue;
        EXPECT_EQ(headerValue(r.headers, "Host"), "127.0.0.1:" + std::to_string(broker_.port()));
        EXPECT_EQ(headerValue(r.headers, "Content-Type"), "application/xml; charset=\"utf-8\"");
        // The declared length must match the body received, so each body arrives whole under
        // Content-Length.
        EXPECT_EQ(headerValue(r.headers, "Content-Length"), std::to_string(r.body.size()));
        EXPECT_EQ(headerValue(r.headers, "Authorization"), "Basic dXNlcjpwYXNz");
        EXPECT_EQ(headerValue(r.headers, "CIMProtocolVersion"), "1.0");
        EXPECT_EQ(headerValue(r.headers, "CIMOperation"), "MethodCall");
        EXPECT_EQ(headerValue(r.headers, "CIMMethod"), methods[i]);
        // The server decodes %XX; what was sent is pinned by the header test.
        EXPECT_EQ(headerValue(r.headers, "CIMObject"), "root/interop");
        // Neither header may be sent, so the broker never has to answer with 100 Continue or use a
        // transfer coding.
        EXPECT_EQ(r.headers.count("Expect"), 0u);
        EXPECT_EQ(r.headers.count("TE"), 0u);
    }
    // Message IDs go up by one per request, across connections: the second request carries 1002
    // and the fourth 1004, and each body must match the client's XML byte for byte.
    EXPECT_EQ(records[1].body, xml::deleteInstanceRequest("1002", interop, handlerDeletePath()));
    EXPECT_EQ(records[3].body, xml::createInstanceRequest("1004", interop, filterInstance()));
}

TEST_F(CimClientTest, BrokerRefusalsArriveAsCimExceptions)
{
    CIMClient client;
    connect(client);
    const CIMNamespaceName interop("root/interop");
    struct Case {
        const char* what;
        std::function<void()> call;
        Uint32 code;
    };
    // The cases share one connection and the broker's repository, so their order matters: the
    // subscription is refused before a filter exists, the second filter create finds the first,
    // and the filter can be deleted only after its subscription is gone.
    const std::vector<Case> cases = {
        {"other namespace", [&] { client.createInstance("root/cimv2", filterInstance()); }, CIM_ERR_INVALID_NAMESPACE},
        {"other class", [&] { client.createInstance(interop, CIMInstance(CIMName("CIM_Other"))); }, CIM_ERR_INVALID_CLASS},
        {"query language", [&] { client.createInstance(interop, filterInstance("SELECT * FROM X", "CQL")); },
         CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED},
        {"query", [&] { client.createInstance(interop, filterInstance("SELECT a FROM")); }, CIM_ERR_INVALID_QUERY},
        {"destination", [&] { client.createInstance(interop, handlerInstance("http://host.example:5990")); },
         CIM_ERR_INVALID_PARAMETER},
        {"subscription without filter", [&] { client.createInstance(interop, subscriptionInstance()); },
         CIM_ERR_INVALID_PARAMETER},
        {"filter", [&] { client.createInstance(interop, filterInstance()); }, 0},
        {"filter again", [&] { client.createInstance(interop, filterInstance()); }, CIM_ERR_ALREADY_EXISTS},
        {"handler", [&] { client.createInstance(interop, handlerInstance()); }, 0},
        {"subscription", [&] { client.createInstance(interop, subscriptionInstance()); }, 0},
        // A clean-up in the wrong order shows.
        {"referenced filter", [&] { client.deleteInstance(interop, filterDeletePath()); }, CIM_ERR_FAILED},
        {"subscription gone", [&] { client.deleteInstance(interop, subscriptionDeletePath()); }, 0},
        {"filter gone", [&] { client.deleteInstance(interop, filterDeletePath()); }, 0},
        {"filter gone twice", [&] { client.deleteInstance(interop, filterDeletePath()); }, CIM_ERR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cimCodeOf(c.call), c.code);
    }
    // By now the filter has already been deleted twice, so this call fails with "not found" again;
    // it checks the full text, in which the code name appears twice.
    std::string message = thrownMessage<CIMException>([&] { client.deleteInstance(interop, filterDeletePath()); });
    EXPECT_EQ(message, "CIM_ERR_NOT_FOUND: CIM_ERR_NOT_FOUND: object not found");
}

TEST_F(CimClientTest, FaultyAnswersMapToTheirExceptions)
{
    using Kind = StandinBroker::FaultKind;
    struct Case {
        const char* what;
        StandinBroker::Fault fault;
        std::function<std::string(const std::function<void()>&)> expect;
        const char* inMessage;
    };
    // Builds a fault for one case; code and cimError feed the HTTP-status and CIM-error kinds, and
    // delayMs is used only by the Delay kind.
    auto fault = [](Kind kind, int code = 1, const char* cimError = "", int delayMs = 0) {
        StandinBroker::Fault f;
        f.kind = kind;
        f.code = code;
        f.cimError = cimError;
        f.delayMs = delayMs;
        return f;
    };
    // Short enough to give up on the late answer, long enough that a busy
    // machine still completes every prompt one; the late answer comes twice
    // as late.
    const std::chrono::milliseconds kTimeout = vyntest::scaled(std::chrono::milliseconds(2000));
    // With a time scale of 1, kTimeout is 2000 ms: the broker delays by 4000 ms, and the message
    // must contain "within 2000 ms".
    const std::string lateAnswerMessage = "within " + std::to_string(kTimeout.count()) + " ms";
    const std::vector<Case> cases = {
        {"CIM error", fault(Kind::CimError, 27), thrownMessage<CIMException>, "CIM_ERR_SERVER_LIMITS_EXCEEDED: fault"},
        {"HTTP 500 with CIMError", fault(Kind::HttpStatus, 500, "request-not-valid"),
         thrownMessage<CIMClientHTTPErrorException>, "HTTP error 500 Internal Server Error, CIMError: request-not-valid"},
        {"redirect", fault(Kind::HttpStatus, 302), thrownMessage<CIMClientHTTPErrorException>, "HTTP error 302"},
        {"truncated XML", fault(Kind::TruncatedXml), thrownMessage<CIMClientXmlException>, "offset"},
        {"not XML", fault(Kind::NonXml), thrownMessage<CIMClientXmlException>, "Bad CIM-XML answer"},
        {"no CIMOperation", fault(Kind::NoCimOperation), thrownMessage<CIMClientMalformedHTTPException>,
         "CIMOperation"},
        {"wrong MESSAGE ID", fault(Kind::WrongMessageId), thrownMessage<CIMClientResponseException>, "MESSAGE ID"},
        {"late answer", fault(Kind::Delay, 0, "", static_cast<int>(2 * kTimeout.count())),
         thrownMessage<ConnectionTimeoutException>, lateAnswerMessage.c_str()},
        {"closed", fault(Kind::CloseWithoutAnswer), thrownMessage<CannotConnectException>, "lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults and stored instances are cleared for each case, so one case's fault or created
        // filter never affects the next.
        broker_.clearFaults();
        broker_.clearRepository();
        // Only CreateInstance of CIM_IndicationFilter gets the fault, and each case makes exactly
        // that call.
        broker_.setFault("CreateInstance", "CIM_IndicationFilter", c.fault);
        CIMClient client;
        connect(client);
        // Set after connect, so this timeout governs the createInstance below.
        client.setTimeout(static_cast<Uint32>(kTimeout.count()));
        std::string message = c.expect([&] { client.createInstance("root/interop", filterInstance()); });
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
        // No exception message may contain the password used in connect.
        EXPECT_EQ(message.find("pass"), std::string::npos);
    }
}

TEST_F(CimClientTest, AFaultLimitedToOneRequestClearsOnRetry)
{
    StandinBroker::Fault f;
    f.code = CIM_ERR_ALREADY_EXISTS;
    // The fault applies to one request only, so the identical second create succeeds.
    f.times = 1;
    broker_.setFault("CreateInstance", "", f);
    CIMClient client;
    connect(client);
    EXPECT_EQ(cimCodeOf([&] { client.createInstance("root/interop", filterInstance()); }), CIM_ERR_ALREADY_EXISTS);
    EXPECT_NO_THROW(client.createInstance("root/interop", filterInstance()));
}

TEST_F(CimClientTest, WrongPasswordFailsAtTheFirstOperation)
{
    CIMClient client;
    connect(client, "wrong");
    CIMClientHTTPErrorException* seen = nullptr;
    try {
        client.createInstance("root/interop", filterInstance());
    } catch (CIMClientHTTPErrorException& e) {
        seen = &e;
        EXPECT_EQ(e.getCode(), 401u);
        EXPECT_EQ(e.getMessage(), "HTTP error 401 Unauthorized");
        // The wrong password must not appear in the message.
        EXPECT_EQ(e.getMessage().find("wrong"), std::string::npos);
    }
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(broker_.instanceCount(), 0u);
    // One request in total shows that the client does not retry after a 401.
    ASSERT_EQ(broker_.requestCount(), 1u);
    EXPECT_EQ(broker_.requests()[0].status, 401);
}

TEST_F(CimClientTest, ConnectChecksTransportAndTls)
{
    // A plain-HTTP server gets no request, so no credentials in clear.
    StandinBroker::Options plainOptions;
    plainOptions.tls = false;
    StandinBroker plain(plainOptions);
    plain.start();
    CIMClient client;
    std::string message = thrownMessage<SSLException>([&] {
        client.connect("127.0.0.1", static_cast<Uint32>(plain.port()), SSLContext("", "ssl.rnd"), "user", "pass");
    });
    EXPECT_NE(message.find("TLS failure with 127.0.0.1:" + std::to_string(plain.port())), std::string::npos);
    // The TLS handshake failed, so nothing reached the plain server, not even a request carrying
    // credentials.
    EXPECT_EQ(plain.requestCount(), 0u);
    // A failed connect leaves the client disconnected.
    EXPECT_THROW(client.createInstance("root/interop", filterInstance()), NotConnectedException);

    // Trust stores: the broker's own certificate, then another one.
    std::string good = hostFile("/tmp/broker.pem");
    std::string other = hostFile("/tmp/other.pem");
    vyntest::writeFile(good, broker_.certificatePem());
    vyntest::writeFile(other, cimstandin::makeCertificate().certificatePem);
    connect(client, "pass", good);
    // "Not found" from a clean broker shows that the connection, trusting the broker's own
    // certificate, carried a request.
    EXPECT_EQ(cimCodeOf([&] { client.deleteInstance("root/interop", filterDeletePath()); }), CIM_ERR_NOT_FOUND);
    // Without this disconnect the next connect would throw AlreadyConnectedException instead of
    // the TLS error being tested.
    client.disconnect();
    EXPECT_THROW(connect(client, "pass", other), SSLException);
    // A trust-store file that does not exist fails in the same way as a certificate that does not
    // match.
    EXPECT_THROW(connect(client, "pass", hostFile("/tmp/missing.pem")), SSLException);

    // A port nothing listens on fails in connect.
    const vyntest::KeptPort refusing;
    ASSERT_TRUE(refusing.kept());
    message = thrownMessage<CannotConnectException>([&] {
        client.connect("127.0.0.1", static_cast<Uint32>(refusing.port()), SSLContext("", "ssl.rnd"), "user", "pass");
    });
    // rfind at position 0 checks the prefix only; the system's reason follows the colon.
    EXPECT_EQ(message.rfind("Cannot connect to 127.0.0.1:" + std::to_string(refusing.port()) + ": ", 0), 0u)
        << message;
}

TEST_F(CimClientTest, MisuseIsRefused)
{
    CIMClient client;
    // The default timeout uses the same milliseconds that setTimeout takes in the fault test.
    EXPECT_EQ(client.getTimeout(), 20000u);
    EXPECT_THROW(client.deleteInstance("root/interop", filterDeletePath()), NotConnectedException);
    // A disconnect with no connection is allowed, and so is a second disconnect in a row.
    client.disconnect();
    connect(client);
    EXPECT_THROW(connect(client), AlreadyConnectedException);
    client.disconnect();
    client.disconnect();
    EXPECT_THROW(client.createInstance("root/interop", filterInstance()), NotConnectedException);
    connect(client);
    // A client can connect again after a disconnect and work as before.
    EXPECT_NO_THROW(client.createInstance("root/interop", filterInstance()));
}

}  // namespace
