#include "AenTestSupport.h"
#include "ListenerPeers.h"
#include "ProgramSupport.h"
#include "StandinBroker.h"

#include "listener/AenCimSubscription.h"
#include "listener/AenDaemon.h"
#include "listener/osal/FnLogger.h"
#include "platform/cim/Cim.h"
#include "platform/cim/CimXml.h"
#include "support/KeptPort.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cimxml::CIMInstance;
using cimxml::CIMProperty;
using cimxml::CIMValue;
using aentest::answeredOk;
using aentest::ChildGuard;
using aentest::connectFrom;
using aentest::DescriptorLimit;
using aentest::readAnswer;
using aentest::requestHead;
using aentest::undeliveredAtStop;

std::vector<std::string> gFakeAddresses;
bool gFakeAddressesFail = false;

uint32_t fakeAddresses(TovHostAddressList* list, uint32_t capacity)
{
    if (gFakeAddressesFail)
        return 1;
    for (const std::string& a : gFakeAddresses) {
        if (list->count >= capacity)
            break;
        std::snprintf(list->address[list->count++], TOV_HOST_ADDRESS_TEXT, "%s", a.c_str());
    }
    return 0;
}

using aentest::kDeadline;

class CimDaemonTest : public aentest::AenDaemonTest {
protected:
    void SetUp() override
    {
        AenDaemonTest::SetUp();
        ::signal(SIGUSR1, SIG_IGN);
        ::signal(SIGALRM, SIG_IGN);
        gFakeAddresses = {"127.0.0.1", "192.0.2.10"};
        gFakeAddressesFail = false;
        gAenHostAddressSource = fakeAddresses;
        broker_.start();
        ASSERT_TRUE(keptListenerPort_.kept());
        listenerPort_ = keptListenerPort_.port();
        writeInstallFile("aen.conf", "EVENT_LISTENER_PORT=" + std::to_string(listenerPort_) + "\n");
        writeInstallFile("VMCIMOMConfig.txt",
                         credentialFile("127.0.0.1", std::to_string(broker_.port()), "user", "pass"));
        writeInstallFile("PlugInConfig.txt", "PLUGIN=notifyfile\nSTATE=ON\n");
    }

    void TearDown() override
    {
        // A failed assertion leaves the daemon running: stop it as SIGTERM would.
        if (daemon_.valid() && daemon_.wait_for(0s) != std::future_status::ready)
            sendTerminate();
        if (daemon_.valid() && daemon_.wait_for(kDeadline) != std::future_status::ready) {
            std::fprintf(stderr, "the daemon did not stop\n");
            std::_Exit(1);
        }
        gAenHostAddressSource = TovGetHostIPAddress;
        broker_.stop();
        AenDaemonTest::TearDown();
    }

    // Runs the detached daemon's life in this process. The terminate event
    // is made first, as the daemon makes it before its signal thread, since
    // this thread sets it as that thread would.
    void startDaemon()
    {
        ASSERT_EQ(TovCreateEvent(&gAenConfig.TerminateEvent, "", 0), 0u);
        daemon_ = std::async(std::launch::async, [] {
            FnLogger logger("daemonize", "vynlistend.log");
            return AenDaemonServe(::getpid(), logger);
        });
    }

    // The listener starts just after the subscription stands.
    std::vector<cimstandin::HttpAnswer> deliverWhenListening(const std::string& desc)
    {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        std::vector<cimstandin::HttpAnswer> answers;
        for (;;) {
            answers = broker_.deliver(cimstandin::sampleIndication(desc));
            if ((answers.size() == 1 && answers[0].status == 200) || std::chrono::steady_clock::now() > deadline)
                return answers;
            std::this_thread::sleep_for(50ms);
        }
    }

    // Starts the daemon and waits until an indication has gone through it.
    void startServing()
    {
        startDaemon();
        ASSERT_TRUE(broker_.waitForRequests(6, kDeadline));
        const auto ready = deliverWhenListening("ready");
        ASSERT_EQ(ready.size(), 1u);
        ASSERT_EQ(ready[0].status, 200);
        ASSERT_TRUE(waitForPluginLines(2, kDeadline));
    }

    // What the signal thread does on SIGTERM.
    void sendTerminate() { TovSetEvent(gAenConfig.TerminateEvent); }

    bool daemonEnds(std::chrono::seconds timeout)
    {
        return daemon_.wait_for(timeout) == std::future_status::ready && daemon_.get() == 0;
    }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        for (const auto& r : broker_.requests())
            out.push_back((r.cimMethod == "DeleteInstance" ? "D:" : "C:") + r.className + ":" +
                          std::to_string(r.cimCode));
        return out;
    }

    cimstandin::StandinBroker broker_;
    // The listener's port, kept from any other process for the test's length.
    vyntest::KeptPort keptListenerPort_;
    int listenerPort_ = 0;
    std::future<int> daemon_;
};

// "name=value" of each property (NewInstance) or key (InstanceName) a request
// carries, in the order sent; reference keys and properties give their name
// followed by "&".
std::vector<std::string> sentFields(const cimstandin::StandinBroker::Record& record)
{
    std::vector<std::string> fields;
    const cimxml::xml::Request call = cimxml::xml::parseRequest(record.body);
    for (const auto& param : call.params) {
        if (param.kind == cimxml::xml::ParamValue::INSTANCE) {
            for (cimxml::Uint32 i = 0; i < param.instance.getPropertyCount(); ++i) {
                const CIMProperty& p = param.instance.getProperty(i);
                fields.push_back(p.getName().getString() + (p.getType() == cimxml::CIMTYPE_REFERENCE
                                                                ? "&"
                                                                : "=" + p.getValue().toString()));
            }
        } else if (param.kind == cimxml::xml::ParamValue::INSTANCENAME) {
            for (const auto& key : param.instanceName.getKeyBindings())
                fields.push_back(key.getName().getString() + (key.getType() == cimxml::CIMKeyBinding::REFERENCE
                                                                  ? "&"
                                                                  : "=" + key.getValue()));
        }
    }
    return fields;
}

// D1 D2 D3 C1 C2 C3 of a clean start: keys and properties in the daemon's order.
void expectWireOrder(const std::vector<cimstandin::StandinBroker::Record>& records, const std::string& destination)
{
    ASSERT_GE(records.size(), 6u);
    using Fields = std::vector<std::string>;
    const std::string system = "SystemCreationClassName=CIM_ComputerSystem";
    const std::string host = "SystemName=" + cimxml::System::getFullyQualifiedHostName();
    const Fields handlerKeys = {system, host, "CreationClassName=CIM_IndicationHandlerCIMXML", "Name=TOVAendHandler01"};
    const Fields filterKeys = {system, host, "CreationClassName=CIM_IndicationFilter", "Name=TOVAendFilter01"};
    EXPECT_EQ(sentFields(records[0]), (Fields{"Filter&", "Handler&"}));
    EXPECT_EQ(sentFields(records[1]), handlerKeys);
    EXPECT_EQ(sentFields(records[2]), filterKeys);
    Fields filter = filterKeys;
    filter.insert(filter.end(), {"Query=SELECT * FROM VYN_EventIndication", "QueryLanguage=WQL",
                                 "SourceNamespace=root/interop"});
    EXPECT_EQ(sentFields(records[3]), filter);
    Fields handler = handlerKeys;
    handler.push_back("Destination=" + destination);
    EXPECT_EQ(sentFields(records[4]), handler);
    EXPECT_EQ(sentFields(records[5]), (Fields{"Filter&", "Handler&", "SubscriptionState=2"}));
    const std::string subscription = records[5].body;
    EXPECT_NE(subscription.find("<PROPERTY.REFERENCE NAME=\"Filter\" REFERENCECLASS=\"CIM_IndicationFilter\">"),
              std::string::npos);
    EXPECT_NE(subscription.find("<PROPERTY NAME=\"SubscriptionState\" TYPE=\"uint16\"><VALUE>2</VALUE>"),
              std::string::npos);
    // The subscription's references keep the key order of the daemon's path texts.
    EXPECT_NE(subscription.find("<INSTANCENAME CLASSNAME=\"CIM_IndicationFilter\">\n<KEYBINDING NAME=\"CreationClassName\">"
                                "<KEYVALUE VALUETYPE=\"string\">CIM_IndicationFilter</KEYVALUE></KEYBINDING>\n"
                                "<KEYBINDING NAME=\"Name\">"),
              std::string::npos);
}

const std::string kDelSub = "D:CIM_IndicationSubscription";
const std::string kDelHandler = "D:CIM_IndicationHandlerCIMXML";
const std::string kDelFilter = "D:CIM_IndicationFilter";
const std::string kNewFilter = "C:CIM_IndicationFilter";
const std::string kNewHandler = "C:CIM_IndicationHandlerCIMXML";
const std::string kNewSub = "C:CIM_IndicationSubscription";

TEST_F(CimDaemonTest, NormalRunSubscribesDeliversAndCleansUp)
{
    startDaemon();
    ASSERT_TRUE(broker_.waitForRequests(6, kDeadline));
    EXPECT_EQ(calls(), (std::vector<std::string>{kDelSub + ":6", kDelHandler + ":6", kDelFilter + ":6",
                                                 kNewFilter + ":0", kNewHandler + ":0", kNewSub + ":0"}));
    EXPECT_EQ(broker_.instanceCount(), 3u);
    for (const auto& r : broker_.requests()) {
        EXPECT_TRUE(r.tls);
        EXPECT_EQ(cimstandin::headerValue(r.headers, "Authorization"), "Basic dXNlcjpwYXNz");
    }
    const std::string destination = "http://192.0.2.10:" + std::to_string(listenerPort_);
    EXPECT_NE(broker_.requests()[4].body.find(destination), std::string::npos);
    expectWireOrder(broker_.requests(), destination);
    EXPECT_TRUE(logHas("Created handler at " + destination));
    EXPECT_EQ(std::getenv("EVT_SOURCE_ESX"), std::string("127.0.0.1"));

    const auto answers = deliverWhenListening("disk 0,3 failed");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    ASSERT_TRUE(waitForPluginLines(2, kDeadline));
    EXPECT_EQ(pluginLines()[1], "12/09/2026 09:35:44|1025|2|disk 0,3 failed|ctl0");

    sendTerminate();
    ASSERT_TRUE(daemonEnds(kDeadline));
    const std::vector<std::string> all = calls();
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 6, all.end()),
              (std::vector<std::string>{kDelSub + ":0", kDelHandler + ":0", kDelFilter + ":0"}));
    EXPECT_EQ(broker_.instanceCount(), 0u);
    // The clean-up at shut-down runs on a connection of its own.
    const auto records = broker_.requests();
    EXPECT_NE(records[6].remotePort, records[5].remotePort);
    EXPECT_EQ(records[7].remotePort, records[6].remotePort);
    // In-process the trace scope of the test's stand-in for daemonize closes
    // after the daemon's last line.
    const std::vector<std::string> log = daemonLog();
    ASSERT_GE(log.size(), 2u);
    const std::string& last = log[log.size() - 2];
    EXPECT_EQ(last.substr(last.size() - 20), "AEN_DAEMON: bye bye ");
    EXPECT_EQ(std::getenv("EVT_SOURCE_ESX"), nullptr);
    // Plug-ins stay loaded on the normal stop: no terminate call.
    EXPECT_EQ(pluginLines().size(), 2u);
}

TEST_F(CimDaemonTest, ClosedBrokerPortGivesSixAttemptsThenStops)
{
    // A broker port that refuses every connection, and that no other
    // process can take while the daemon tries it.
    const vyntest::KeptPort refusing;
    ASSERT_TRUE(refusing.kept());
    writeInstallFile("VMCIMOMConfig.txt", credentialFile("127.0.0.1", std::to_string(refusing.port()), "user", "pass"));
    const auto started = std::chrono::steady_clock::now();
    startDaemon();
    ASSERT_TRUE(daemonEnds(kDeadline));
    // Five pauses of one second lie between the six attempts; the upper bound
    // leaves room for a busy machine's start-up and shut-down.
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 4500ms);
    EXPECT_LT(took, aentest::scaled(15s));
    EXPECT_EQ(broker_.requestCount(), 0u);
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(logHas("Retrying for connection to CIMOM, Retry Count :: " + std::to_string(i) + "\n")) << i;
    EXPECT_FALSE(logHas("Retry Count :: 6"));
    const std::string log = vyntest::readFile(hostFile("/var/log/vynlistend.log"));
    std::size_t attempts = 0;
    for (std::size_t at = 0; (at = log.find("while trying to connect to 127.0.0.1", at)) != std::string::npos; ++at)
        ++attempts;
    EXPECT_EQ(attempts, 6u);
    EXPECT_TRUE(logHas("Process AEN thread terminated"));
}

TEST_F(CimDaemonTest, HeldListenerPortLogsTheHintAndShutsDownNormally)
{
    ASSERT_TRUE(keptListenerPort_.listen());
    startDaemon();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_TRUE(logHas("Pegasus Exception: Bind failed"));
    EXPECT_TRUE(logHas("The Listener port may be in use. Please reconfigure it with 'configUtil' script."));
    const std::vector<std::string> all = calls();
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 6, all.end()),
              (std::vector<std::string>{kDelSub + ":0", kDelHandler + ":0", kDelFilter + ":0"}));
    EXPECT_EQ(broker_.instanceCount(), 0u);
    EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));
}

TEST_F(CimDaemonTest, LeftOverFilterAloneDoesNotBlockTheSubscription)
{
    CIMInstance filter(cimxml::CIMName("CIM_IndicationFilter"));
    filter.addProperty(CIMProperty("SystemCreationClassName", CIMValue(cimxml::System::getSystemCreationClassName())));
    filter.addProperty(CIMProperty("SystemName", CIMValue(cimxml::System::getFullyQualifiedHostName())));
    filter.addProperty(CIMProperty("CreationClassName", CIMValue("CIM_IndicationFilter")));
    filter.addProperty(CIMProperty("Name", CIMValue("TOVAendFilter01")));
    filter.addProperty(CIMProperty("Query", CIMValue("SELECT * FROM VYN_EventIndication")));
    filter.addProperty(CIMProperty("QueryLanguage", CIMValue("WQL")));
    filter.addProperty(CIMProperty("SourceNamespace", CIMValue("root/interop")));
    broker_.preload(filter);

    startDaemon();
    ASSERT_TRUE(broker_.waitForRequests(6, kDeadline));
    EXPECT_EQ(calls(), (std::vector<std::string>{kDelSub + ":6", kDelHandler + ":6", kDelFilter + ":0",
                                                 kNewFilter + ":0", kNewHandler + ":0", kNewSub + ":0"}));
    EXPECT_EQ(broker_.instanceCount(), 3u);
    EXPECT_TRUE(logHas("Cleanup Listner failed: CIM_ERR_NOT_FOUND"));
    sendTerminate();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_EQ(broker_.instanceCount(), 0u);
}

TEST_F(CimDaemonTest, RefusedFirstFilterIsCleanedUpAndRetriedOnce)
{
    cimstandin::StandinBroker::Fault exists;
    exists.kind = cimstandin::StandinBroker::FaultKind::CimError;
    exists.code = 11;
    exists.times = 1;
    broker_.setFault("CreateInstance", "CIM_IndicationFilter", exists);
    startDaemon();
    ASSERT_TRUE(broker_.waitForRequests(10, kDeadline));
    EXPECT_EQ(calls(), (std::vector<std::string>{kDelSub + ":6", kDelHandler + ":6", kDelFilter + ":6",
                                                 kNewFilter + ":11", kDelSub + ":6", kDelHandler + ":6",
                                                 kDelFilter + ":6", kNewFilter + ":0", kNewHandler + ":0",
                                                 kNewSub + ":0"}));
    EXPECT_TRUE(logHas("setup failed: CIM_ERR_ALREADY_EXISTS"));
    EXPECT_TRUE(logHas("Deleting existing handler/filter (if any) and checking again."));
    sendTerminate();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_EQ(broker_.instanceCount(), 0u);
}

TEST_F(CimDaemonTest, WrongPasswordCreatesNothingAndStops)
{
    writeInstallFile("VMCIMOMConfig.txt", credentialFile("127.0.0.1", std::to_string(broker_.port()), "user", "bad"));
    startDaemon();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_EQ(broker_.instanceCount(), 0u);
    EXPECT_TRUE(logHas("setup failed: HTTP error 401"));
    EXPECT_TRUE(logHas("setupIndicationListner failed."));
    EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));
}

TEST_F(CimDaemonTest, OnlyLoopbackAddressesCannotSubscribe)
{
    gFakeAddresses = {"127.0.0.1", "127.0.0.53", "::1"};
    startDaemon();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_TRUE(logHas("Skipping local address ::1 (non IPv4)"));
    EXPECT_FALSE(logHas("Skipping local address 127.0.0.53"));
    EXPECT_TRUE(logHas("Failed to get the ip of localhost."));
    EXPECT_EQ(broker_.instanceCount(), 0u);
    EXPECT_TRUE(logHas("Process AEN thread terminated"));
}

TEST_F(CimDaemonTest, MissingCredentialsStopWithoutTraffic)
{
    std::remove((installDir() + "aen.conf").c_str());
    startDaemon();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_TRUE(logHas("Unable to get config details for VM CIMOM"));
    EXPECT_EQ(broker_.requestCount(), 0u);
}

TEST_F(CimDaemonTest, RefusedSetupIsRetriedOnceThenStops)
{
    using Kind = cimstandin::StandinBroker::FaultKind;
    struct Case {
        const char* what;
        const char* className;
        Kind kind;
        int code;
        std::vector<std::string> calls;
        std::vector<std::string> logged;
        std::size_t left;  // instances the broker still holds
    };
    const std::vector<Case> cases = {
        // The broker created the filter each time, but its answer is lost: the
        // retry's clean-up removes the first one, and the next start the second.
        {"truncated answer to the filter", "CIM_IndicationFilter", Kind::TruncatedXml, 0,
         {kDelSub + ":6", kDelHandler + ":6", kDelFilter + ":6", kNewFilter + ":0", kDelSub + ":6",
          kDelHandler + ":6", kDelFilter + ":0", kNewFilter + ":0"},
         {"setup failed: Bad CIM-XML answer from 127.0.0.1:", "setupIndicationListner failed."},
         1},
        {"filter answer without CIMOperation", "CIM_IndicationFilter", Kind::NoCimOperation, 0,
         {kDelSub + ":6", kDelHandler + ":6", kDelFilter + ":6", kNewFilter + ":0", kDelSub + ":6",
          kDelHandler + ":6", kDelFilter + ":0", kNewFilter + ":0"},
         {"without CIMOperation: MethodResponse", "setupIndicationListner failed."},
         1},
        // A refused subscription also takes its handler and filter away.
        {"subscription refused", "CIM_IndicationSubscription", Kind::CimError, 4,
         {kDelSub + ":6", kDelHandler + ":6", kDelFilter + ":6", kNewFilter + ":0", kNewHandler + ":0",
          kNewSub + ":4", kDelSub + ":6", kNewSub + ":4", kDelHandler + ":0", kDelFilter + ":0"},
         {"Subscription failed: CIM_ERR_INVALID_PARAMETER", "setupIndicationSubscription failed.",
          "Deleting existing subscription(if any) and checking again."},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aentest::resetDaemonState();
        ::setenv("EVT_SOURCE_ESX", "", 1);
        std::remove(hostFile("/var/log/vynlistend.log").c_str());
        broker_.clearFaults();
        broker_.clearRequests();
        broker_.clearRepository();
        cimstandin::StandinBroker::Fault fault;
        fault.kind = c.kind;
        fault.code = c.code;
        broker_.setFault("CreateInstance", c.className, fault);

        startDaemon();
        ASSERT_TRUE(daemonEnds(kDeadline));
        EXPECT_EQ(calls(), c.calls);
        for (const std::string& line : c.logged)
            EXPECT_TRUE(logHas(line)) << line;
        EXPECT_EQ(broker_.instanceCount(), c.left);
        EXPECT_TRUE(logHas("Process AEN thread terminated"));
        EXPECT_FALSE(logHas("AenMonitorEvent - waiting for AEN"));
        EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));
        EXPECT_EQ(std::getenv("EVT_SOURCE_ESX"), nullptr);
    }
}

TEST_F(CimDaemonTest, HandlerPointsAtTheFirstUsableIPv4Address)
{
    cimxml::CIMClient client;
    client.connect("127.0.0.1", static_cast<cimxml::Uint32>(broker_.port()), cimxml::SSLContext("", "ssl.rnd"), "user",
                   "pass");
    const std::string port = std::to_string(listenerPort_);
    std::vector<std::string> nine(8, "127.0.0.1");
    nine.push_back("192.0.2.10");
    struct Case {
        const char* what;
        std::vector<std::string> addresses;
        bool readable;
        std::string destination;  // empty: no usable address
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"loopback first", {"127.0.0.1", "192.0.2.10"}, true, "http://192.0.2.10:" + port, ""},
        {"first of two", {"198.51.100.7", "192.0.2.10"}, true, "http://198.51.100.7:" + port, ""},
        {"loopback skipped silently, others with a line", {"127.0.0.53", "fe80::1", "198.51.100.7"}, true,
         "http://198.51.100.7:" + port, "Skipping local address fe80::1 (non IPv4)"},
        {"only loopback", {"127.0.0.1", "127.0.0.2"}, true, "", "Failed to get the ip of localhost."},
        // The record holds eight entries; a ninth address is never seen.
        {"beyond the eighth entry", nine, true, "", "Failed to get the ip of localhost."},
        {"interface list unreadable", {"192.0.2.10"}, false, "", "Failed to get the ip of localhost."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(hostFile("/var/log/vynlistend.log").c_str());
        broker_.clearRepository();
        gFakeAddresses = c.addresses;
        gFakeAddressesFail = !c.readable;
        cimxml::String queryLanguage = "WQL";
        EXPECT_EQ(setupIndicationListner(client, queryLanguage, static_cast<unsigned>(listenerPort_)),
                  c.destination.empty() ? 1 : 0);
        std::string destination;
        for (const CIMInstance& i : broker_.instances()) {
            const cimxml::Uint32 at = i.findProperty("Destination");
            if (at != cimxml::PEG_NOT_FOUND)
                destination = i.getProperty(at).getValue().toString();
        }
        EXPECT_EQ(destination, c.destination);
        if (!c.destination.empty()) {
            EXPECT_TRUE(logHas("Created handler at " + c.destination));
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(logHas(c.logged)) << c.logged;
        }
        EXPECT_FALSE(logHas("Skipping local address 127.0.0"));
    }
}

// Room for `needed` descriptors in this process (the test's sockets and the
// in-process daemon's side of them).
bool allowDescriptors(rlim_t needed)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= needed)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
        return false;
    limit.rlim_cur = needed;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Connections to 127.0.0.1:`port` from the loopback address `from` that never
// send a byte, as a peer that wants to hold the listener's slots does.
class IdleConnections {
public:
    IdleConnections(const char* from, int port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = connectFrom(from, port);
            if (fd < 0)
                break;
            fds_.push_back(fd);
        }
    }
    ~IdleConnections()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    std::size_t size() const { return fds_.size(); }

    // How many the listener has closed (end of stream or reset), waiting for
    // all of them until `deadline`.
    std::size_t closedBy(std::chrono::steady_clock::time_point deadline)
    {
        std::vector<bool> closed(fds_.size(), false);
        std::size_t count = 0;
        while (count < fds_.size() && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> polled;
            std::vector<std::size_t> index;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (!closed[i]) {
                    polled.push_back(pollfd{fds_[i], POLLIN, 0});
                    index.push_back(i);
                }
            }
            if (::poll(polled.data(), polled.size(), 100) <= 0)
                continue;
            for (std::size_t k = 0; k < polled.size(); ++k) {
                if (polled[k].revents == 0)
                    continue;
                char byte = 0;
                if (::recv(polled[k].fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                    closed[index[k]] = true;
                    ++count;
                }
            }
        }
        return count;
    }

private:
    std::vector<int> fds_;
};

TEST_F(CimDaemonTest, IdleConnectionsFromOnePeerDoNotHoldTheBrokerOff)
{
    constexpr int kIdle = 500;
    ASSERT_TRUE(allowDescriptors(4 * kIdle)) << "this process may not hold enough descriptors";
    ASSERT_NO_FATAL_FAILURE(startServing());

    // The broker posts from 127.0.0.1; the idle peer is another address.
    const auto opened = std::chrono::steady_clock::now();
    IdleConnections idle("127.0.0.2", listenerPort_, kIdle);
    ASSERT_EQ(idle.size(), static_cast<std::size_t>(kIdle));

    const auto posted = std::chrono::steady_clock::now();
    const auto answers = broker_.deliver(cimstandin::sampleIndication("through the crowd"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200) << answers[0].error;
    ASSERT_TRUE(waitForPluginLines(3, kDeadline));
    const auto handedOver =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - posted);
    EXPECT_LT(handedOver.count(), aentest::scaled(1000ms).count());
    EXPECT_EQ(pluginLines()[2], "12/09/2026 09:35:44|1025|2|through the crowd|ctl0");

    // Those over the peer's share are closed at once, the rest once they have
    // been silent for the listener's few seconds: none is still held when
    // the broker's own keep-alive connections would long have been kept.
    EXPECT_EQ(idle.closedBy(opened + aentest::scaled(10s)), static_cast<std::size_t>(kIdle));
    EXPECT_EQ(pluginLines().size(), 3u);

    sendTerminate();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_EQ(broker_.instanceCount(), 0u);
}

TEST_F(CimDaemonTest, ConnectionsTricklingARequestAreClosedAtTheDeadline)
{
    ASSERT_NO_FATAL_FAILURE(startServing());

    // One byte every two seconds is never silent for the listener's idle
    // timeout: only the request deadline closes these.
    const std::string body = cimstandin::exportIndicationBody(cimstandin::sampleIndication("kept alive"));
    const std::string whole = requestHead(body.size()) + body;
    struct Case {
        const char* what;
        std::string first;  // sent at once on connecting
        bool answered;      // `first` is a whole request, answered before the trickle
        std::string trickled;
    };
    const std::vector<Case> cases = {
        {"request line and headers", "", false, whole},
        {"body after whole headers", requestHead(body.size()), false, body},
        {"next request on a kept-alive connection", whole, true, whole},
    };
    using Clock = std::chrono::steady_clock;
    struct Trickle {
        const Case* c;
        int fd;
        Clock::time_point since;  // accept, or the end of the answered request
        Clock::time_point next;
        std::size_t sent = 0;
        bool closed = false;
        Clock::duration held{};
    };
    constexpr int kPerCase = 3;
    constexpr auto kInterval = 2s;
    const auto deadline = std::chrono::seconds(cimxml::CIMListener::kRequestSeconds);
    std::vector<Trickle> trickles;
    for (const Case& c : cases) {
        for (int i = 0; i < kPerCase; ++i) {
            const int fd = connectFrom("127.0.0.2", listenerPort_);
            ASSERT_GE(fd, 0) << c.what;
            trickles.push_back(Trickle{&c, fd, Clock::now(), Clock::now()});
        }
    }
    // Every connection starts with a silence shorter than the idle timeout:
    // the others' deadline still counts from their accept, while the
    // kept-alive ones, sending their whole request only now, would be closed
    // well before their next request's time by a clock that did so too.
    std::this_thread::sleep_for(3s);
    for (Trickle& t : trickles) {
        if (!t.c->first.empty()) {
            ASSERT_EQ(::send(t.fd, t.c->first.data(), t.c->first.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(t.c->first.size()));
        }
        if (t.c->answered) {
            ASSERT_TRUE(answeredOk(readAnswer(t.fd, kDeadline))) << t.c->what;
            t.since = t.next = Clock::now();
        }
    }
    const auto giveUp = Clock::now() + deadline + aentest::scaled(3s);
    std::size_t open = trickles.size();
    while (open > 0 && Clock::now() < giveUp) {
        for (Trickle& t : trickles) {
            if (t.closed)
                continue;
            pollfd polled{t.fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&polled, 1, 0) > 0 && ::recv(t.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                t.closed = true;
                t.held = Clock::now() - t.since;
                --open;
            } else if (Clock::now() >= t.next) {
                ::send(t.fd, &t.c->trickled[t.sent++ % t.c->trickled.size()], 1, MSG_NOSIGNAL);
                t.next += kInterval;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    for (const Trickle& t : trickles) {
        SCOPED_TRACE(t.c->what);
        ::close(t.fd);
        if (!t.closed) {
            ADD_FAILURE() << "still open " << (deadline + aentest::scaled(3s)).count() << " s after its request began";
            continue;
        }
        // Closed at the deadline: not much sooner, and late only by the
        // watchdog's period and a loaded machine's delays.
        const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(t.held).count();
        EXPECT_GE(heldMs, std::chrono::milliseconds(deadline - 500ms).count());
        EXPECT_LE(heldMs, std::chrono::milliseconds(deadline + aentest::scaled(1500ms)).count());
    }
    // Only the whole requests were delivered.
    ASSERT_TRUE(waitForPluginLines(2 + kPerCase, kDeadline));
    EXPECT_EQ(pluginLines().size(), 2u + kPerCase);
}

TEST_F(CimDaemonTest, LargeIndicationSentSlowlyButSteadilyIsDeliveredOnce)
{
    ASSERT_NO_FATAL_FAILURE(startServing());

    // 900 KB from the broker's address over a slow link: eight parts two
    // seconds apart, the last one 14 seconds after the first.
    const std::string desc = "slow " + std::string(900 * 1024, 'x');
    const std::string body = cimstandin::exportIndicationBody(cimstandin::sampleIndication(desc));
    const std::string request = requestHead(body.size()) + body;
    constexpr std::size_t kParts = 8;
    const int fd = connectFrom("127.0.0.1", listenerPort_);
    ASSERT_GE(fd, 0);
    const auto begin = std::chrono::steady_clock::now();
    const std::size_t part = (request.size() + kParts - 1) / kParts;
    for (std::size_t i = 0; i < kParts; ++i) {
        std::this_thread::sleep_until(begin + i * 2s);
        const std::string piece = request.substr(i * part, part);
        ASSERT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()))
            << "part " << i << " after " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - begin).count() << " ms";
    }
    const std::string answer = readAnswer(fd, kDeadline);
    ::close(fd);
    EXPECT_TRUE(answeredOk(answer)) << answer.substr(0, 200);

    ASSERT_TRUE(waitForPluginLines(3, kDeadline));
    std::this_thread::sleep_for(aentest::scaled(200ms));
    const std::vector<std::string> lines = pluginLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("|" + desc + "|"), std::string::npos);
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// Where the broker's posts come from in the crowd test: the address it is
// configured as, or, as for a broker on the daemon's machine configured as
// 127.0.0.1, the handler address the daemon registered and it posts to.
enum class PostSource { Configured, RegisteredHandler };

class CimDaemonCrowdTest : public CimDaemonTest, public ::testing::WithParamInterface<PostSource> {};

TEST_P(CimDaemonCrowdTest, BrokerPostsGetThroughACrowdTricklingFromManyAddresses)
{
    std::string source = "127.0.0.1";
    if (GetParam() == PostSource::RegisteredHandler) {
        source = aentest::nonLoopbackAddress();
        if (source.empty())
            GTEST_SKIP() << "the machine has no IPv4 address outside loopback for the daemon to register";
        // The daemon registers the machine's address, and the broker's posts
        // come from it; the connections still go to loopback.
        gFakeAddresses = {"127.0.0.1", source};
        broker_.setDeliverySource(source);
    }
    // The daemon runs in this process with 1,024 descriptors; the crowd, in a
    // process of its own, holds 64 connections from each of 16 addresses
    // other than the broker's, more than the listener's total.
    const DescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok()) << "cannot set this process's descriptor limit to 1024";
    ASSERT_NO_FATAL_FAILURE(startServing());
    // Said once, at the start: the addresses the broker's share is kept for.
    std::vector<std::string> kept;
    for (const std::string& line : daemonLog()) {
        if (line.find("The CIMOM's share of the listener is kept for ") != std::string::npos)
            kept.push_back(line.substr(line.find(" kept for ") + 10));
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].compare(0, 11, "127.0.0.1, "), 0) << kept[0];
    EXPECT_NE((kept[0] + ", ").find(source + ", "), std::string::npos) << kept[0];

    const pid_t crowd = aentest::spawnProgram(
        TRICKLING_PEERS_PATH, {std::to_string(listenerPort_), "127.0.0.2", "16", "64", "2000", "60"});
    ASSERT_GT(crowd, 0);
    const ChildGuard guard(crowd);
    // The crowd holds most of the listener's descriptors (a slowed run takes
    // longer to open them).
    const auto crowded = std::chrono::steady_clock::now() + aentest::scaled(2s);
    std::this_thread::sleep_for(2s);
    while (openDescriptors() <= 850u && std::chrono::steady_clock::now() < crowded)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(openDescriptors(), 850u);

    // Posts spread over more than one request deadline, so that some fall
    // between the crowd's connections being closed and re-opened and some
    // while it holds every slot it can: each is answered and handed over
    // within a second, so no broker gives up on one and sends it again.
    constexpr int kPosts = 12;
    const auto posting = std::chrono::steady_clock::now();
    std::vector<long> tookMs;
    for (int i = 0; i < kPosts && std::chrono::steady_clock::now() < posting + aentest::scaled(15s); ++i) {
        const auto begin = std::chrono::steady_clock::now();
        const auto answers = broker_.deliver(cimstandin::sampleIndication("through the crowd " + std::to_string(i)));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, 200) << answers[0].error;
        EXPECT_TRUE(waitForPluginLines(3 + static_cast<std::size_t>(i), kDeadline));
        tookMs.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()));
        std::this_thread::sleep_until(begin + 500ms);
    }
    std::string took;
    for (long ms : tookMs)
        took += std::to_string(ms) + " ";
    EXPECT_EQ(tookMs.size(), static_cast<std::size_t>(kPosts)) << took;
    EXPECT_LT(*std::max_element(tookMs.begin(), tookMs.end()), aentest::scaled(1000ms).count()) << took;
    const std::vector<std::string> lines = pluginLines();
    EXPECT_EQ(lines.size(), 2u + tookMs.size());
    for (std::size_t i = 0; i < tookMs.size(); ++i) {
        const std::string desc = "|through the crowd " + std::to_string(i) + "|";
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(desc) != std::string::npos; }),
                  1)
            << desc;
    }
}

INSTANTIATE_TEST_SUITE_P(PostsFrom, CimDaemonCrowdTest,
                         ::testing::Values(PostSource::Configured, PostSource::RegisteredHandler),
                         [](const ::testing::TestParamInfo<PostSource>& info) {
                             return info.param == PostSource::Configured ? "TheConfiguredHost"
                                                                        : "TheRegisteredHandlerAddress";
                         });

// What a sender of the flood learnt about one post.
struct Sent {
    std::string desc;
    bool acknowledged = false;  // HTTP 200 without a CIM error
};

// Posts indications to `port` one after the other until `stop`, each with a
// description of its own.
std::vector<Sent> flood(int port, const std::string& prefix, const std::atomic<bool>& stop)
{
    std::vector<Sent> sent;
    for (int i = 0; !stop.load(); ++i) {
        Sent s;
        s.desc = prefix + "-" + std::to_string(i);
        const cimstandin::HttpAnswer answer =
            cimstandin::postRaw(port, "POST", "/", cimstandin::exportIndicationHeaders(),
                                cimstandin::exportIndicationBody(cimstandin::sampleIndication(s.desc)));
        s.acknowledged = answer.status == 200 && answer.body.find("<ERROR") == std::string::npos &&
                         cimstandin::headerValue(answer.headers, "CIMError").empty();
        sent.push_back(s);
        if (answer.status == 0)
            std::this_thread::sleep_for(1ms);
    }
    return sent;
}

TEST_F(CimDaemonTest, EveryIndicationAcknowledgedBeforeTheStopReachesThePlugIn)
{
    constexpr int kRounds = 3;
    constexpr int kSenders = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        aentest::resetDaemonState();
        ::setenv("EVT_SOURCE_ESX", "", 1);
        std::remove(hostFile("/var/log/vynlistend.log").c_str());
        std::remove(hostFile("/var/log/plugin.txt").c_str());
        broker_.clearRequests();
        broker_.clearRepository();

        startDaemon();
        ASSERT_TRUE(broker_.waitForRequests(6, kDeadline));
        const auto ready = deliverWhenListening("ready");
        ASSERT_EQ(ready.size(), 1u);
        ASSERT_EQ(ready[0].status, 200);

        std::atomic<bool> stop{false};
        std::vector<std::future<std::vector<Sent>>> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.push_back(std::async(std::launch::async, flood, listenerPort_,
                                         "r" + std::to_string(round) + "s" + std::to_string(s), std::cref(stop)));
        // Long enough for the senders to have over a hundred acknowledged.
        std::this_thread::sleep_for(aentest::scaled(1s));
        sendTerminate();
        const bool ended = daemonEnds(kDeadline);
        stop.store(true);
        std::vector<Sent> all;
        for (auto& sender : senders) {
            const std::vector<Sent> part = sender.get();
            all.insert(all.end(), part.begin(), part.end());
        }
        ASSERT_TRUE(ended);

        std::map<std::string, int> delivered;
        for (const std::string& line : pluginLines()) {
            const std::size_t from = line.find("|2|");
            if (from != std::string::npos)
                ++delivered[line.substr(from + 3, line.rfind('|') - from - 3)];
        }
        std::size_t acknowledged = 0;
        std::size_t lost = 0;
        for (const Sent& s : all) {
            if (!s.acknowledged)
                continue;
            ++acknowledged;
            if (delivered.count(s.desc) == 0)
                ++lost;
        }
        EXPECT_GT(acknowledged, 100u);
        EXPECT_EQ(lost, 0u) << "of " << acknowledged << " acknowledged";
        for (const auto& d : delivered)
            EXPECT_EQ(d.second, 1) << d.first;
        EXPECT_TRUE(logHas("Undelivered events at stop: 0"));
        EXPECT_EQ(broker_.instanceCount(), 0u);
    }
}

// Queues `count` indications through the broker behind a plug-in that takes
// its time, stops the daemon, and says how long the stop took.
class SlowPlugInStopTest : public CimDaemonTest {
protected:
    std::chrono::milliseconds stopBehind(int count)
    {
        writeInstallFile("PlugInConfig.txt", "PLUGIN=slownotify\nSTATE=ON\n");
        startDaemon();
        EXPECT_TRUE(broker_.waitForRequests(6, kDeadline));
        const auto ready = deliverWhenListening("ready");
        EXPECT_EQ(ready.size(), 1u);
        for (int i = 0; i < count; ++i) {
            const auto answers = broker_.deliver(cimstandin::sampleIndication("queued-" + std::to_string(i)));
            EXPECT_TRUE(answers.size() == 1 && answers[0].status == 200) << i;
        }
        const auto begin = std::chrono::steady_clock::now();
        sendTerminate();
        EXPECT_TRUE(daemonEnds(kDeadline));
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    }
};

TEST_F(SlowPlugInStopTest, HandsOverWhatItCanWithinTheBoundThenDeletesTheSubscription)
{
    // 150 ms per event: the queue holds about twice what the bound allows.
    constexpr int kQueued = 130;
    const auto took = stopBehind(kQueued);
    EXPECT_LT(took.count(), std::chrono::milliseconds(kAenStopDeliveryBound + aentest::scaled(3s)).count());
    EXPECT_GT(took.count(), std::chrono::milliseconds(kAenStopDeliveryBound - 1s).count());
    EXPECT_EQ(broker_.instanceCount(), 0u);
    const std::vector<std::string> all = calls();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{kDelSub + ":0", kDelHandler + ":0", kDelFilter + ":0"}));
    // Every acknowledged event is either handed over or counted as left.
    const long left = undeliveredAtStop(daemonLog());
    const long handed = static_cast<long>(pluginLines().size()) - 1;  // less "init"
    EXPECT_GT(left, 0);
    EXPECT_EQ(handed + left, kQueued + 1);
    EXPECT_TRUE(logHas("Process AEN thread terminated"));
    EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));
}

TEST_F(SlowPlugInStopTest, APlugInThatHangsIsLeftBehindAtTheBound)
{
    // The plug-in holds the first event until the release file appears.
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    constexpr int kQueued = 5;
    const auto took = stopBehind(kQueued);
    EXPECT_LT(took.count(), std::chrono::milliseconds(kAenStopDeliveryBound + aentest::scaled(3s)).count());
    EXPECT_EQ(broker_.instanceCount(), 0u);
    EXPECT_TRUE(logHas("Process AEN thread still busy in a plug-in after"));
    // The one in the plug-in's hands is not counted; those behind it are.
    EXPECT_EQ(undeliveredAtStop(daemonLog()), kQueued);
    EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));

    // Let the plug-in return: the thread left behind takes nothing more.
    vyntest::writeFile(hostFile("/tmp/release"), "");
    ASSERT_EQ(TovWaitForThreadTerminateFor(gAenConfig.ProcessThread,
                                           static_cast<uint32_t>(std::chrono::milliseconds(kDeadline).count())),
              0u);
    const std::vector<std::string> lines = pluginLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("|ready|"), std::string::npos);
}

// The daemon's stop gives up on the process thread while that thread holds
// the last of three acknowledged events, taken from the queue and not yet
// handed over: the daemon goes on to its end counting it as undelivered,
// and the thread left behind hands it to no plug-in.
TEST_F(CimDaemonTest, AnEventTakenButNotHandedOverWhenTheStopGivesUpIsCounted)
{
    aentest::holdHandOverOf("third");
    startDaemon();
    ASSERT_TRUE(broker_.waitForRequests(6, kDeadline));
    ASSERT_EQ(deliverWhenListening("first").at(0).status, 200);
    for (const char* desc : {"second", "third"}) {
        const auto answers = broker_.deliver(cimstandin::sampleIndication(desc));
        ASSERT_TRUE(answers.size() == 1 && answers[0].status == 200) << desc;
    }
    ASSERT_TRUE(aentest::handOverHeld(kDeadline));
    sendTerminate();
    ASSERT_TRUE(daemonEnds(kDeadline));
    EXPECT_EQ(undeliveredAtStop(daemonLog()), 1);
    EXPECT_TRUE(logHas("AEN_DAEMON: bye bye "));

    aentest::releaseHandOver();
    ASSERT_EQ(TovWaitForThreadTerminateFor(gAenConfig.ProcessThread,
                                           static_cast<uint32_t>(std::chrono::milliseconds(kDeadline).count())),
              0u);
    const std::vector<std::string> lines = pluginLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("|first|"), std::string::npos);
    EXPECT_NE(lines[2].find("|second|"), std::string::npos);
}

// How many lines of `log` hold `text`.
std::size_t linesWith(const std::vector<std::string>& log, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// A refused post writes no line of its own: the first refusal of a run names
// the sender and the part of the queue that was full, and the others are
// counted when the run ends (an event of the same senders queued, or the
// stop). The broker's refusals make a run apart from other peers'.
TEST_F(CimDaemonTest, RefusedPostsWriteOnlyTheLinesOfTheirRuns)
{
    ::setenv("VYN_PLUGIN_RELEASE", "/tmp/release", 1);
    vyntest::writeFile(hostFile("/tmp/release"), "");
    writeInstallFile("PlugInConfig.txt", "PLUGIN=slowdigestnotify\nSTATE=ON\n");
    ASSERT_NO_FATAL_FAILURE(startServing());
    // The plug-in holds the next event, and what follows waits in the queue.
    std::remove(hostFile("/tmp/release").c_str());
    const auto held = broker_.deliver(cimstandin::sampleIndication("hold"));
    ASSERT_TRUE(held.size() == 1 && held[0].status == 200);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!logHas("Received event : hold ") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    int accepted = 2;  // "ready" and "hold"
    const auto fromStranger = [&](int count, int status) {
        for (int i = 0; i < count; ++i) {
            const cimstandin::HttpAnswer a = cimstandin::postRaw(
                listenerPort_, "POST", "/", cimstandin::exportIndicationHeaders(),
                cimstandin::exportIndicationBody(cimstandin::sampleIndication("stranger")), "127.0.0.2");
            EXPECT_EQ(a.status, status) << i;
            accepted += a.status == 200;
        }
    };
    const auto fromBroker = [&](const std::string& desc) {
        const auto a = broker_.deliver(cimstandin::sampleIndication(desc));
        const int status = a.size() == 1 ? a[0].status : 0;
        accepted += status == 200;
        return status;
    };
    fromStranger(static_cast<int>(kAenOthersQueuedEvents), 200);
    fromStranger(3, 503);
    // The broker's event is taken, and does not end other peers' run.
    EXPECT_EQ(fromBroker("between"), 200);
    fromStranger(2, 503);
    // The broker fills the whole queue with its largest events.
    const std::string large(900 * 1024, 'L');
    int brokerRefused = 0;
    for (int i = 0; i < 64 && brokerRefused == 0; ++i)
        brokerRefused += fromBroker(large) == 503;
    ASSERT_EQ(brokerRefused, 1) << "the broker filled no queue";
    EXPECT_EQ(fromBroker(large), 503);
    fromStranger(1, 503);

    vyntest::writeFile(hostFile("/tmp/release"), "");
    ASSERT_TRUE(waitForPluginLines(static_cast<std::size_t>(1 + accepted), kDeadline));
    sendTerminate();
    ASSERT_TRUE(daemonEnds(kDeadline));

    const std::vector<std::string> log = daemonLog();
    EXPECT_EQ(linesWith(log, "Event from 127.0.0.2, a peer other than the CIMOM, refused for now: the part of "
                             "the event queue that such peers share is full"),
              1u);
    EXPECT_EQ(linesWith(log, "Event from 127.0.0.1, the CIMOM, refused for now: the whole event queue is full"), 1u);
    EXPECT_EQ(linesWith(log, "refused for now"), 4u);
    // Each accepted post's scope; none for a refused one.
    EXPECT_EQ(linesWith(log, "Entering ConsumeIndication"), static_cast<std::size_t>(accepted));
    EXPECT_EQ(linesWith(log, "ConsumeIndication - "), static_cast<std::size_t>(2 * accepted + 2));
    // The runs still open end with the stop, after the listener's.
    const auto stopped = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.find("Aen Monitor Thread terminating") != std::string::npos;
    });
    const std::vector<std::string> atStop(stopped, log.end());
    EXPECT_EQ(linesWith(atStop, "5 more events from peers other than the CIMOM refused for now"), 1u);
    EXPECT_EQ(linesWith(atStop, "1 more events from the CIMOM refused for now"), 1u);
}

class ConsumerTest : public aentest::AenDaemonTest {
protected:
    void SetUp() override
    {
        AenDaemonTest::SetUp();
        TovCreateEvent(&gAenConfig.AenMonitorEvent, "", 0);
        TovCreateEvent(&gAenConfig.AenPushedToQEvent, "", 0);
        gAenConfig.QueueMutex = TovMutexInit();
    }
};

TEST_F(ConsumerTest, PropertiesBecomeOneQueuedRecord)
{
    struct Case {
        const char* what;
        std::vector<CIMProperty> properties;
        _vynEvent expected;
    };
    CIMValue nullString;
    nullString.setNullValue(cimxml::CIMTYPE_STRING, false);
    const Case cases[] = {
        {"sint32 code, no type, char16 time",
         {CIMProperty("eventCode", CIMValue(cimxml::Sint32(-2))), CIMProperty("eventTime", CIMValue(u'T')),
          CIMProperty("eventDesc", CIMValue("d"))},
         _vynEvent{"T", 0xFFFFFFFEu, 0, "d", ""}},
        {"string time and uint32 code, others ignored",
         {CIMProperty("eventTime", CIMValue("12/09/2026 09:35:44")), CIMProperty("eventCode", CIMValue(cimxml::Uint32(1025))),
          CIMProperty("severity", CIMValue(cimxml::Uint32(9))), CIMProperty("identifier", CIMValue("ctl0"))},
         _vynEvent{"12/09/2026 09:35:44", 1025, 0, "", "ctl0"}},
        {"later value wins, null and wrong types ignored",
         {CIMProperty("eventType", CIMValue(cimxml::Uint32(1))), CIMProperty("eventType", CIMValue(cimxml::Uint32(3))),
          CIMProperty("eventDesc", CIMValue("first")), CIMProperty("eventDesc", nullString),
          CIMProperty("eventCode", CIMValue(cimxml::Uint64(7))), CIMProperty("eventTime", CIMValue(cimxml::Uint32(5))),
          CIMProperty("EVENTDESC", CIMValue("case"))},
         _vynEvent{"", 0, 3, "case", ""}},
        {"no property at all", {}, _vynEvent{}},
    };
    AendVMIndicationConsumer consumer("VMCIMOMEventConsumer");
    for (const Case& c : cases) {
        CIMInstance indication(cimxml::CIMName("VYN_EventIndication"));
        for (const CIMProperty& p : c.properties)
            indication.addProperty(p);
        AenClearQueue();
        consumer.consumeIndication(cimxml::OperationContext(), "/", indication);
        ASSERT_EQ(gAenConfig.EventQueue.size(), 1u) << c.what;
        const _vynEvent& got = gAenConfig.EventQueue.front();
        EXPECT_EQ(got.eventTime, c.expected.eventTime) << c.what;
        EXPECT_EQ(got.eventCode, c.expected.eventCode) << c.what;
        EXPECT_EQ(got.eventType, c.expected.eventType) << c.what;
        EXPECT_EQ(got.eventDesc, c.expected.eventDesc) << c.what;
        EXPECT_EQ(got.identifier, c.expected.identifier) << c.what;
    }
    EXPECT_TRUE(logHas("Entering ConsumeIndication"));
}

}  // namespace
