// The controller's part of the tree: channels from the channel records, the
// inquiry-failure list, adapter phys, alarm and battery, and the order of the
// build.
#include "Command/Vyn/common/fa_bytes.h"
#include "FamilyTest.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynChannels.h"
#include "RaidModel/Implementation/Vyn/VynLib.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "ScriptedFsaExports.h"
#include "common/Ret.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using vyntest::ScriptedFsaExports;
using vyntest::words;

// Reads the fields the family sets but the model keeps to itself.
class ProbedAdapter : public VynAdapter {
public:
    using VynAdapter::VynAdapter;
    // Exposes the protected isClustered flag that the channel callback sets, so a test can read it
    // without a getter on the adapter itself.
    bool clustered() const { return isClustered; }
    // Exposes batTempWarning; only the battery table reads it, and only its "charging disabled"
    // row expects it to be set.
    bool tempWarning() const { return batTempWarning; }
};

// Sets its flag when the tree it hangs in deletes it.
class DestructionProbe : public RaidObject {
public:
    // Holds a reference to a flag in the test body, so the flag must live until the tree is gone;
    // the tests declare it before adding the probe.
    explicit DestructionProbe(bool& destroyed) : destroyed(destroyed) {}
    // The only place the flag turns true, so a true flag proves that whoever owned the probe
    // deleted it.
    ~DestructionProbe() override { destroyed = true; }

private:
    bool& destroyed;
};

// Fixture for controllers built without a driver connection. FamilyTest supplies startController,
// openController, errorCount and traceLog.
class VynAdapterTreeTest : public vyntest::FamilyTest {
protected:
    // A controller that is never opened: the callback and the queries are
    // driven by hand or by script.
    vyntest::TreePtr<ProbedAdapter> closedController()
    {
        // The enum record is a local; the adapter is built from it inside this call.
        const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord(4);
        // No handle and no callbacks are given, so the adapter is never opened. Each test pairs it
        // with a ScriptedFsaExports that answers its queries.
        return vyntest::TreePtr<ProbedAdapter>(new ProbedAdapter(&record, nullptr, 0, nullptr, nullptr));
    }
    // The same with general information whose u32 fields at the given
    // offsets hold the given values.
    vyntest::TreePtr<ProbedAdapter> closedController(std::initializer_list<std::pair<size_t, uint32_t>> fields)
    {
        // Starts from the unopened controller and overwrites its general information. Any field
        // not listed stays zero.
        vyntest::TreePtr<ProbedAdapter> adapter = closedController();
        // Zero-filled, so any option word not named reads as no options. The tests that want no
        // RAID-6 or no connector map rely on this.
        FSA_GENERAL_INFO2 g = {};
        // Each pair is written little-endian at its byte offset. For example, {GI_NUM_SAS_PORTS,
        // 1} puts 1 in the four bytes at that offset.
        for (const auto& [at, value] : fields)
            faPutLe32(g.bytes + at, value);
        // Installed after construction, so later queries see these fields and not whatever the
        // constructor set.
        adapter->setFsaGeneralInfo(&g);
        return adapter;
    }
    // A channel record on bus 2 with four mapped ports. The tests check getChannelID() == 2, which
    // comes from busIndex.
    static _tagFSA_CHANNEL_ENUM_INFO channel(uint32_t type, uint32_t linkSpeed, uint32_t clustered = 0)
    {
        _tagFSA_CHANNEL_ENUM_INFO info = {};
        info.busIndex = 2;
        info.adapterScsiId = 7;
        info.channelType = type;
        info.linkSpeed = linkSpeed;
        info.clustered = clustered;
        info.portsMapped = 4;
        return info;
    }
};

// One closed controller per row receives one channel record through the enumeration callback. The
// test checks which channel class, if any, is hung under it and what speed it gets.
TEST_F(VynAdapterTreeTest, ChannelTypesAndLinkSpeedsGiveTheChannelClassAndSpeed)
{
    struct Case {
        uint32_t type;
        uint32_t link;
        const char* cls;  // null: no channel
        int speed;
    };
    // Types 1 to 10 give SCSI speeds 1 to 7, and 0 and 14 fall back to 1. Type 11 (SATA) maps
    // links 150/300/600 to 300/301/302. Type 12 (SAS) gives 400 below 300, 401 from 300 to 599 and
    // 402 at 600. Type 13 gives 500, 501 and 502. Type 8 makes no channel. For example, {12, 599}
    // gives 401 because 599 is still below 600.
    const Case cases[] = {
        {1, 0, "VynSCSIChannel", 1},     {3, 0, "VynSCSIChannel", 2},     {5, 0, "VynSCSIChannel", 3},
        {6, 0, "VynSCSIChannel", 4},     {7, 0, "VynSCSIChannel", 5},     {9, 0, "VynSCSIChannel", 6},
        {10, 0, "VynSCSIChannel", 7},    {0, 0, "VynSCSIChannel", 1},     {14, 0, "VynSCSIChannel", 1},
        {11, 150, "VynSATAChannel", 300}, {11, 300, "VynSATAChannel", 301}, {11, 600, "VynSATAChannel", 302},
        {12, 299, "VynSASChannel", 400},  {12, 300, "VynSASChannel", 401},  {12, 599, "VynSASChannel", 401},
        {12, 600, "VynSASChannel", 402},  {13, 100, "VynSASChannel", 500},  {13, 450, "VynSASChannel", 501},
        {13, 6000, "VynSASChannel", 502}, {8, 0, nullptr, 0},
    };
    ScriptedFsaExports fsa;
    // Any call the test has not scripted is answered with status 31.
    fsa.answerUnscripted(31);
    for (const Case& c : cases) {
        // A fresh controller per row, so each row's child count starts at zero.
        vyntest::TreePtr<ProbedAdapter> adapter = closedController();
        const _tagFSA_CHANNEL_ENUM_INFO info = channel(c.type, c.link);
        // The adapter is passed as the callback's context pointer; the callback hangs the new
        // channel under it.
        fsaEnumChannelCallback(1, &info, adapter.get());
        if (c.cls == nullptr) {
            // Only the type-8 row reaches here. Nothing is hung, and the row is logged as an error
            // instead.
            EXPECT_EQ(adapter->getChildCount(), 0u) << c.type;
            continue;
        }
        ASSERT_EQ(adapter->getChildCount(), 1u) << c.type;
        Channel* made = adapter->getChannel(0);
        ASSERT_NE(made, nullptr);
        // typeName() names the class that was built, so this checks the class the type chose, not
        // just the base Channel.
        EXPECT_STREQ(made->typeName(), c.cls) << c.type << " " << c.link;
        EXPECT_EQ(static_cast<int>(made->getTransferSpeed()), c.speed) << c.type << " " << c.link;
        EXPECT_EQ(made->getChannelID(), 2u);
        // Each channel keeps a back pointer to the controller that made it.
        EXPECT_EQ(made->getAdapter(), adapter.get());
    }
    // Exactly one row uses type 8, so one error line is expected: one per unsupported record.
    EXPECT_EQ(errorCount("Unsupported Channel type (Fibre)"), 1u);
}

// A type-8 record with its clustered word set. The channel is refused, yet the controller is still
// marked clustered.
TEST_F(VynAdapterTreeTest, AClusteredRecordMarksTheControllerEvenWithoutAChannel)
{
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    vyntest::TreePtr<ProbedAdapter> adapter = closedController();
    EXPECT_FALSE(adapter->clustered());
    const _tagFSA_CHANNEL_ENUM_INFO fibre = channel(8, 0, 1);
    fsaEnumChannelCallback(1, &fibre, adapter.get());
    EXPECT_EQ(adapter->getChildCount(), 0u);
    // The flag is taken from the record whether or not a channel is built for it.
    EXPECT_TRUE(adapter->clustered());
}

// The inquiry-failure list is static, so the tests use the class functions directly with no
// controller.
TEST_F(VynAdapterTreeTest, InquiryFailuresAreKeptPerEntry)
{
    PhysicalDevice a;
    // a and b differ only in WWN1, so a failure recorded for a must not be found for b.
    a.setWWN0(0x11);
    a.setWWN1(0x22);
    PhysicalDevice b;
    b.setWWN0(0x11);
    b.setWWN1(0x23);
    EXPECT_FALSE(VynAdapter::hadInquiryFailure(&a));
    VynAdapter::addInquiryFailure(&a);
    // a is added twice. The two deletes below both succeed and a third fails, so each add is an
    // entry of its own, not a set membership.
    VynAdapter::addInquiryFailure(&a);
    EXPECT_FALSE(VynAdapter::hadInquiryFailure(&b));
    // Deleting an entry that was never added returns false and leaves a's entries alone.
    EXPECT_FALSE(VynAdapter::delInquiryFailure(&b));
    EXPECT_TRUE(VynAdapter::delInquiryFailure(&a));
    // One of a's two entries is still there after the first delete.
    EXPECT_TRUE(VynAdapter::hadInquiryFailure(&a));
    EXPECT_TRUE(VynAdapter::delInquiryFailure(&a));
    EXPECT_FALSE(VynAdapter::hadInquiryFailure(&a));
    EXPECT_FALSE(VynAdapter::delInquiryFailure(&a));
}

// Runs against the simulator. Both rows have 8 ports, but only the row with SAS ports asks for
// phys, and then once per port (8), not once per SAS port (4).
TEST_F(VynAdapterTreeTest, PhysAreAskedOnlyWithSasPortsAndOnePerPort)
{
    struct Case {
        const char* extra;
        unsigned asked;
    };
    const Case cases[] = {
        {"adapter0.ports = 8\nadapter0.sas_ports = 0\n", 0},
        {"adapter0.ports = 8\nadapter0.sas_ports = 4\n", 8},
    };
    for (const Case& c : cases) {
        // Both rows add the same fault rule, which changes each reply to fib 612 at 0:1. The phy
        // readings compared below come from those altered replies.
        startController(std::string(c.extra) + "adapter0.fault0.on = fib 612\nadapter0.fault0.poke = 0:1=0x35\n");
        vyntest::TreePtr<VynAdapter> adapter = openController();
        // Drops the requests made while opening, so only those of initSasPhyInfo are counted.
        sim().clearRequests();
        Ret ret;
        adapter->initSasPhyInfo(ret);
        unsigned asked = 0;
        for (const vyn::hostsim::Request& r : sim().requests())
            asked += r.isFib && r.command == 612 ? 1 : 0;
        EXPECT_EQ(asked, c.asked) << c.extra;
        // Each phy read is hung under the controller as one child, so the child count equals the
        // number of requests.
        EXPECT_EQ(adapter->getChildCount(), c.asked) << c.extra;
        // A walk with no failed request leaves the caller's Ret at its default.
        EXPECT_EQ(ret, Ret());
        if (c.asked == 0)
            continue;
        std::vector<RaidObject*> phys;
        adapter->getChildren(phys, "VynSASPhy", false, true);
        ASSERT_EQ(phys.size(), 8u);
        // Phys are hung in port order and each keeps its port index, so the sixth one found has ID
        // 5.
        EXPECT_EQ(phys[5]->getSASPhyID(), 5u);
        EXPECT_EQ(static_cast<SASPhy*>(phys[5])->getSASAddress(), std::string("50000D1E30315356"));
    }
}

// Three ports and one SAS port make three phy queries. The middle query fails with status 479, and
// the first and third still produce phys.
TEST_F(VynAdapterTreeTest, AFailedPhyQueryIsReportedAndTheWalkGoesOn)
{
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    // GI_NUM_SAS_PORTS must be nonzero, or no phy is asked at all (see the previous test).
    vyntest::TreePtr<ProbedAdapter> adapter = closedController({{GI_MAX_NUMBER_PORTS, 3}, {GI_NUM_SAS_PORTS, 1}});
    std::vector<uint8_t> phy(64, 0);
    // The three replies are consumed in order; the two good ones differ only in byte 20.
    phy[20] = 0;
    fsa.script("FsaGetAdapterSasPhyInfo", 1, phy);
    fsa.script("FsaGetAdapterSasPhyInfo", 479);
    phy[20] = 2;
    fsa.script("FsaGetAdapterSasPhyInfo", 1, phy);
    Ret ret;
    adapter->initSasPhyInfo(ret);
    // Two phys: the failed query adds none, and the walk does not stop at it.
    EXPECT_EQ(adapter->getChildCount(), 2u);
    EXPECT_EQ(ret.getReturn(), -5);
    // The Ret keeps the driver status 479 next to the -5 return code.
    EXPECT_EQ(ret.getAPIReturn(), 479u);
    // One error line for the one failed query.
    EXPECT_EQ(errorCount("*** FSA API Error: FsaGetAdapterSasPhyInfo() fsaStatus=479 ***"), 1u);
}

// The alarm is queried only when bit 0x800 of GI_SUPPORTED_OPTIONS is set. Without it the state
// stays 0 and FsaAlarm is never called.
TEST_F(VynAdapterTreeTest, AlarmStateNeedsTheAlarmOption)
{
    struct Case {
        uint32_t opt1;
        FSA_STATUS status;
        uint32_t word;
        int state;
        unsigned asked;
    };
    // With the option set, reply word 1 gives state 1, words 0 or 3 give state 2, and a reply with
    // status 604 leaves state 0 even though the query was made.
    const Case cases[] = {
        {0, 1, 1, 0, 0}, {0x800, 1, 1, 1, 1}, {0x800, 1, 0, 2, 1}, {0x800, 1, 3, 2, 1}, {0x800, 604, 1, 0, 1},
    };
    for (const Case& c : cases) {
        ScriptedFsaExports fsa;
        fsa.answerUnscripted(31);
        vyntest::TreePtr<ProbedAdapter> adapter = closedController({{GI_SUPPORTED_OPTIONS, c.opt1}});
        fsa.script("FsaAlarm", c.status, words({c.word}));
        // A new fixture controller and new scripts per row, so the FsaAlarm count starts at zero
        // each time.
        adapter->refreshAlarmState();
        EXPECT_EQ(static_cast<int>(adapter->getAlarmState()), c.state) << c.opt1 << " " << c.word;
        EXPECT_EQ(fsa.count("FsaAlarm"), c.asked);
    }
}

// Each row scripts one FsaBattery reply, with word f at offset 0 and word s at offset 8, and
// checks the battery, BLBU and temperature outputs of refreshBatteryState.
TEST_F(VynAdapterTreeTest, BatteryStatusFollowsThePlatformAndItsBits)
{
    struct Case {
        const char* name;
        FSA_STATUS result;
        uint32_t f;
        uint32_t s;
        int batStatus;
        bool blbu;
        int blbuStatus;
        bool tempWarning;
    };
    // When this bit is in s, the rows expect BLBU present and a BLBU status from the low bits. For
    // example, 0x0B gives 1, 0x09 and 0x0F give 2, 0x01 gives 3 and 0x0A gives 4. batStatus is 3
    // in all of these.
    const uint32_t blbu = 0x40000000;
    // Without the BLBU bit, f decides whether s is read. With f = 0 (for example "no capability
    // bit") batStatus is 3. With f = 0x1, s gives 4, 6, 5 or 7. Status 620 gives 3 and status 6
    // gives 4.
    const Case cases[] = {
        {"blbu optimal", 1, 0, blbu | 0x0B, 3, true, 1, false},
        {"blbu charging", 1, 0, blbu | 0x09, 3, true, 2, false},
        {"blbu charging, bit 2", 1, 0, blbu | 0x0F, 3, true, 2, false},
        {"blbu failed", 1, 0, blbu | 0x01, 3, true, 3, false},
        {"blbu not installed", 1, 0, blbu | 0x0A, 3, true, 4, false},
        {"charging disabled", 1, 0x1021, 0x3D, 10, false, 0, true},
        {"no capability bit", 1, 0, 0x3D, 3, false, 0, false},
        {"not installed", 1, 0x1, 0x0, 4, false, 0, false},
        {"failed", 1, 0x1, 0x1, 6, false, 0, false},
        {"optimal", 1, 0x1, 0x9, 5, false, 0, false},
        {"charging", 1, 0x1, 0xD, 7, false, 0, false},
        {"maintenance", 1, 0x21, 0x19, 9, false, 0, false},
        {"unknown, bit 17", 1, 0x20001, 0x9, 1, false, 0, false},
        {"platform 1, bit 9", 1, 0x1, 0x10000209, 10, false, 0, false},
        {"no battery", 620, 0, 0, 3, false, 0, false},
        {"failed query", 6, 0, 0, 4, false, 0, false},
    };
    for (const Case& c : cases) {
        ScriptedFsaExports fsa;
        fsa.answerUnscripted(31);
        vyntest::TreePtr<ProbedAdapter> adapter = closedController();
        // A 60-byte reply, zero apart from the two words set below.
        std::vector<uint8_t> record(60, 0);
        faPutLe32(record.data() + 0, c.f);
        faPutLe32(record.data() + 8, c.s);
        fsa.script("FsaBattery", c.result, record);
        adapter->refreshBatteryState();
        EXPECT_EQ(adapter->getBatStatus(), c.batStatus) << c.name;
        EXPECT_EQ(adapter->IsBLBUPresent(), c.blbu) << c.name;
        EXPECT_EQ(adapter->getBLBUStatus(), c.blbuStatus) << c.name;
        EXPECT_EQ(adapter->tempWarning(), c.tempWarning) << c.name;
        // Only the failed query (status 6) leaves a platform value, 4; every other row reads 0.
        EXPECT_EQ(adapter->getBatteryPlatform(), c.result == 6 ? 4u : 0u) << c.name;
    }
}

// Capability word 0x87 admits the values at offsets 18, 20 and 26. Each is a 16-bit little-endian
// field and is copied unchanged into the getters below.
TEST_F(VynAdapterTreeTest, BatteryValuesAreTakenWithTheirCapabilityBits)
{
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    vyntest::TreePtr<ProbedAdapter> adapter = closedController();
    std::vector<uint8_t> record(60, 0);
    faPutLe32(record.data() + 0, 0x87);
    faPutLe32(record.data() + 8, 0x9);
    faPutLe16(record.data() + 18, 1800);
    faPutLe16(record.data() + 20, 900);
    faPutLe16(record.data() + 26, 120);
    fsa.script("FsaBattery", 1, record);
    adapter->refreshBatteryState();
    // Status 0x9 gives 5, the same as the "optimal" row of the table, even though f is 0x87 here
    // and not 0x1.
    EXPECT_EQ(adapter->getBatStatus(), 5);
    EXPECT_EQ(adapter->getBatFullCapacity(), 1800);
    EXPECT_EQ(adapter->getBatRemainingCapacity(), 900);
    EXPECT_EQ(adapter->getBatCurrentDraw(), 120);
}

// A full build against the default simulated controller. It yields one SAS channel, 16 phys and 2
// connectors, all hung directly under the controller.
TEST_F(VynAdapterTreeTest, TheDefaultControllerGetsOneSasChannelPhysAndConnectors)
{
    // The spare lists answer "none" here: this case is not about spares.
    ScriptedFsaExports fsa;
    // Every FsaFailoverSpace call answers a count of zero.
    fsa.scriptAlways("FsaFailoverSpace", 1, vyntest::words({0}));
    startController();
    vyntest::TreePtr<VynAdapter> adapter = openController();
    Ret ret;
    adapter->buildChildren(ret);
    EXPECT_EQ(ret, Ret());
    ASSERT_NE(adapter->getSASChannel(0), nullptr);
    EXPECT_EQ(adapter->getChannel(1), nullptr);
    EXPECT_STREQ(adapter->getChannel(0)->typeName(), "VynSASChannel");
    // 401 is what the channel table gives type 12 for links from 300 to 599.
    EXPECT_EQ(static_cast<int>(adapter->getChannel(0)->getTransferSpeed()), 401);
    std::vector<RaidObject*> phys;
    adapter->getChildren(phys, "VynSASPhy", false, true);
    EXPECT_EQ(phys.size(), 16u);
    EXPECT_EQ(adapter->getNumSASConnector(), 2u);
    // 19 children: the channel, the 16 phys and the 2 connectors. Anything else the build reads
    // sits below the channel.
    EXPECT_EQ(adapter->getChildCount(), 1u + 16u + 2u);
}

// A second buildChildren must delete the whole earlier tree, including objects added to it by
// hand, before hanging the new channels.
TEST_F(VynAdapterTreeTest, ARebuildDropsTheEarlierTreeBeforeTheChannels)
{
    // The spare lists answer "none" here: this case is not about spares.
    ScriptedFsaExports fsa;
    fsa.scriptAlways("FsaFailoverSpace", 1, vyntest::words({0}));
    // No SAS ports, so no phys, and two buses, so two channels. The expected count of 2 after each
    // build shows that nothing else is hung.
    startController("adapter0.sas_ports = 0\nadapter0.option_word2 = 0x0EB796DC\n"
                    "adapter0.bus0 = sas 16\nadapter0.bus1 = sata 8\n");
    vyntest::TreePtr<VynAdapter> adapter = openController();
    Ret ret;
    adapter->buildChildren(ret);
    ASSERT_EQ(adapter->getChildCount(), 2u);
    // The earlier channel is seen to go by an object of its subtree that
    // tells when it is destroyed; an address would not do, as the
    // allocator may hand the same one to the new channel.
    bool firstDropped = false;
    // The probe becomes part of channel 0's subtree, so it is deleted only if that channel is.
    adapter->getChannel(0)->addChild(new DestructionProbe(firstDropped));
    // An extra SCSI channel with ID 9 that the build did not make. The rebuild must drop it too,
    // bringing the count from 3 back to 2.
    adapter->addChild(new Channel(adapter.get(), 9, CHANNEL_TYPE_SCSI, SPEED_UNSET));
    ASSERT_EQ(adapter->getChildCount(), 3u);
    adapter->buildChildren(ret);
    EXPECT_EQ(ret, Ret());
    // The earlier channel 0 and its subtree were deleted.
    EXPECT_TRUE(firstDropped);
    // Channels alone: no enclosures, devices, containers, phys or connectors.
    ASSERT_EQ(adapter->getChildCount(), 2u);
    // The new channels carry the bus numbers 0 and 1, not the 9 of the dropped channel.
    EXPECT_EQ(adapter->getChannel(0)->getChannelID(), 0u);
    EXPECT_EQ(adapter->getChannel(1)->getChannelID(), 1u);
    EXPECT_EQ(adapter->getChannel(2), nullptr);
    EXPECT_STREQ(adapter->getSATAChannel(0)->typeName(), "VynSATAChannel");
    EXPECT_EQ(adapter->getSATAChannel(1), nullptr);

    // Each search starts where the previous line was found, so the phases must appear in exactly
    // this order.
    const std::string trace = traceLog();
    size_t at = 0;
    for (const char* line : {"--- GET ENCLOSURES ---", "Found 0 enclosures", "--- GET PHYSICAL DEVICES ---",
                             "--- GET GLOBAL SPARES ---", "--- GET VynLogicalDriveInfo STRUCTURES ---",
                             "--- CREATE VynBasicLogicalDrive OBJECTS ---", "--- GET DEDICATED SPARES ---",
                             "--- MAP SAFTE DEVICES TO ENCLOSURE SLOTS ---", "--- MAP HARDDRIVES TO ENCLOSURE,SLOT ---",
                             "--- MAP SES DEVICES TO SES ELEMENTS ---", "--- INITIALIZE ADAPTER SAS PHY INFO ---",
                             "--- INITIALIZE ADAPTER CONNECTOR MAP ---"}) {
        // If a phase ran out of order, find would miss it from the current position and the
        // assertion would print the whole trace.
        at = trace.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << trace;
    }
}

// A build whose requests the driver could not carry, here the two phys', is
// no view of the controller: the caller's Ret holds the driver's failure,
// the controller keeps it as it keeps a failed open's, and its tree holds
// nothing of what the build did read. The next build that reads it whole
// serves it again.
TEST_F(VynAdapterTreeTest, ABuildTheDriverFailedLeavesTheControllersFailureAndNoTree)
{
    // Two ports, and the fault rule fails the next two fib 612 requests with errno 5: both phy
    // queries fail, and later ones succeed.
    startController("adapter0.ports = 2\nadapter0.fault0.on = fib 612\nadapter0.fault0.errno = 5\n"
                    "adapter0.fault0.times = 2\n");
    vyntest::TreePtr<VynAdapter> adapter = openController();
    Ret ret;
    adapter->buildChildren(ret);
    // The caller's Ret gets -5 with driver status 479, the same pair as a single failed phy query.
    EXPECT_EQ(ret.getReturn(), -5);
    EXPECT_EQ(ret.getAPIReturn(), 479u);
    // Two error lines, one per failed phy query; the build does not stop at the first.
    EXPECT_EQ(errorCount("FsaGetAdapterSasPhyInfo() fsaStatus=479"), 2u);
    // The controller keeps the failure, readable through unreachable().
    EXPECT_EQ(adapter->unreachable().getAPIReturn(), 479u);
    // Nothing is hung, not even the channels and connectors that were read before or after the
    // phys.
    EXPECT_EQ(adapter->getChildCount(), 0u);
    EXPECT_EQ(adapter->getNumSASConnector(), 0u);

    Ret again;
    // The fault rule's two uses are spent, so this build reads everything.
    adapter->buildChildren(again);
    EXPECT_EQ(again, Ret());
    // A complete build clears the kept failure as well as filling the tree.
    EXPECT_EQ(adapter->unreachable(), Ret());
    // Both connectors are back once the build completes.
    EXPECT_EQ(adapter->getNumSASConnector(), 2u);
}

// Bit 0x100 of GI_SUPPORTED_OPTIONS2 makes initConnectionMap read the map. Connectors are made
// only from entries that fit in the size the controller reports.
TEST_F(VynAdapterTreeTest, ConnectorCountsBeyondTheMapAreCut)
{
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    vyntest::TreePtr<ProbedAdapter> adapter = closedController({{GI_SUPPORTED_OPTIONS2, 0x100}});
    // Two lanes and one connector announced, with room for one lane only and
    // no connector entry.
    std::vector<uint8_t> map(20, 0);
    // Byte 4 is the connector count and byte 5 the lane count. Twenty bytes hold the 8-byte header
    // and one 12-byte lane, with no room for a connector entry.
    map[4] = 1;
    map[5] = 2;
    fsa.script("FsaGetConnectorMapSize", 1, words({20}));
    fsa.script("FsaGetConnectorMap", 1, map);
    Ret ret;
    adapter->initConnectionMap(ret);
    EXPECT_EQ(ret, Ret());
    // Counts beyond the buffer are cut, not reported as an error: no connector, and the Ret is
    // clean.
    EXPECT_EQ(adapter->getNumSASConnector(), 0u);

    // A well-formed map: connector entries whose key byte matches a lane.
    std::vector<uint8_t> good(8 + 2 * 12 + 16, 0);
    good[4] = 1;
    good[5] = 2;
    // Lane 0's device word. The test expects channel 2 from its top byte and device 5 from its low
    // byte.
    faPutLe32(good.data() + 8, 0x02000005);
    // Lane 0's byte 5 becomes the connector's lane ID, 3.
    good[8 + 5] = 3;
    // Lane 1 starts with 9, which matches no connector key, so it makes no connector.
    good[8 + 12] = 9;
    // The connector entry starts after both lanes, at 8 + 24. Its byte 0 gives the connector ID 6.
    good[8 + 24 + 0] = 6;
    good[8 + 24 + 1] = 1;
    // The key byte opens the connector's name: the lane whose first byte is
    // 5 (the low byte of its device word) leads to it.
    std::memcpy(good.data() + 8 + 24 + 4, "\x05ORT0   ", 8);
    fsa.script("FsaGetConnectorMapSize", 1, words({static_cast<uint32_t>(good.size())}));
    fsa.script("FsaGetConnectorMap", 1, good);
    adapter->initConnectionMap(ret);
    ASSERT_EQ(adapter->getNumSASConnector(), 1u);
    SASConnector* c = adapter->getSASConnector(0);
    EXPECT_EQ(c->getChannelID(), 2);
    EXPECT_EQ(c->getDevID(), 5);
    EXPECT_EQ(c->getLaneID(), 3);
    EXPECT_EQ(c->getConnectorID(), 6);
    EXPECT_STREQ(c->getConnectorName(), "?ORT0");

    // A size of 0 reads no map; the map count stays at the two earlier reads.
    fsa.script("FsaGetConnectorMapSize", 1, words({0}));
    adapter->initConnectionMap(ret);
    EXPECT_EQ(ret, Ret());
    EXPECT_EQ(fsa.count("FsaGetConnectorMap"), 2u);
    const FSA_GENERAL_INFO2 without = {};
    // General information without the 0x100 option bit.
    adapter->setFsaGeneralInfo(&without);
    adapter->initConnectionMap(ret);
    // Three size calls: the 20-byte map, the good map and the empty one. Without the option bit
    // even the size is not asked.
    EXPECT_EQ(fsa.count("FsaGetConnectorMapSize"), 3u);
}

// Full discovery through VynLib twice against one simulated controller. The second pass builds new
// adapter objects but reuses the first pass's open handle.
TEST_F(VynAdapterTreeTest, DiscoveryBuildsEachControllerAndANewTreeTakesOverTheHandle)
{
    startController();
    ScriptedFsaExports fsa;  // every call reaches the simulator
    fsa.scriptAlways("FsaFailoverSpace", 1, vyntest::words({0}));
    VynLib lib;
    // getSystemConfig opens and builds each controller it finds; here there is one, opened once.
    ASSERT_EQ(lib.getSystemConfig(), Ret(0));
    ASSERT_EQ(lib.getNumVynAdapters(), 1u);
    VynAdapter* first = lib.getVynAdapter(0);
    void* handle = first->getAdapterHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(first->getAdapterID(), 0u);
    EXPECT_NE(first->getSASChannel(0), nullptr);
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 1u);

    // The refresh builds the new tree while the old one lives, and takes the
    // open handle over instead of opening another.
    ASSERT_EQ(lib.getSystemConfig(), Ret(0));
    ASSERT_EQ(lib.getNumVynAdapters(), 1u);
    // A refresh makes a new adapter object instead of rebuilding the old one.
    EXPECT_NE(lib.getVynAdapter(0), first);
    // The new object holds the same handle, with no new open and no close in between.
    EXPECT_EQ(lib.getVynAdapter(0)->getAdapterHandle(), handle);
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 1u);
    EXPECT_EQ(fsa.count("FsaCloseAdapter"), 0u);

    // An object of the same controller that holds no handle hands nothing
    // over: the next tree opens its own.
    lib.getVynAdapter(0)->fsaClose();
    EXPECT_EQ(fsa.count("FsaCloseAdapter"), 1u);
    ASSERT_EQ(lib.getSystemConfig(), Ret(0));
    // With no handle left to take over, the next refresh opens the controller again.
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 2u);
    EXPECT_NE(lib.getVynAdapter(0)->getAdapterHandle(), nullptr);
}

}  // namespace
