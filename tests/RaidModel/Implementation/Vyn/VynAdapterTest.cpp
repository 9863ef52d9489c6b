// The controller object: its enumeration data, the open with its retries,
// the settings it reads, and the features and limits of the general
// information.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_open.h"
#include "FamilyTest.h"
#include "Command/Vyn/common/fa_context.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynHandleScopes.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "ScriptedFsaExports.h"
#include "common/Ret.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vyntest::ScriptedFsaExports;
using vyntest::words;

// kFakeHandle holds the eight little-endian bytes of 0x1234, so a scripted open that writes it as
// its handle output leaves the controller with kFakeHandleValue, as the checks on
// getAdapterHandle() expect.
const std::vector<uint8_t> kFakeHandle = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
void* const kFakeHandleValue = reinterpret_cast<void*>(uintptr_t{0x1234});

// Every test scripts the FSA exports it needs through a ScriptedFsaExports; a test that also calls
// startController() runs a simulated controller that unscripted calls can reach.
class VynAdapterTest : public vyntest::FamilyTest {};

TEST_F(VynAdapterTest, VendorAndModelFollowTheTypeTextAndTheOemId)
{
    struct Case {
        const wchar_t* text;
        uint32_t oem;
        const char* vendor;
        const char* model;
    };
    // The cases show the split: with OEM id 0 the first word is the vendor and the rest the model,
    // and a single word leaves the model empty; OEM ids 4, 14 and 13 fix the vendor, and a leading
    // vendor word is dropped from the model. The last case shows a 22-character text cut to 18
    // characters.
    const Case cases[] = {
        {L"VYN SIMRAID-8E", 0, "VYN", "SIMRAID-8E"},
        {L"SIMRAID", 0, "SIMRAID", ""},
        {L"ServeRAID 8k", 4, "IBM", "ServeRAID 8k"},
        {L"IBM ServeRAID", 4, "IBM", "ServeRAID"},
        {L"StorageTek SAS", 14, "Sun", "StorageTek SAS"},
        {L"Sun STK", 14, "Sun", "STK"},
        {L"AOC-USAS", 13, "SMC", "AOC-USAS"},
        {L"VYN AOC", 4, "IBM", "VYN AOC"},
        {L"ABCDEFGHIJKLMNOPQRSTUV", 0, "ABCDEFGHIJKLMNOPQR", ""},
    };
    ScriptedFsaExports fsa;
    for (const Case& c : cases) {
        // Availability 4 marks the controller unusable, so the constructor never opens it, and the
        // final check confirms that no open ran in any case.
        const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord(4, c.text, c.oem);
        // The arguments are the enumeration record, a null parent, the adapter ID (3 here), no
        // handed-over handle and no Ret to report into.
        VynAdapter adapter(&record, nullptr, 3, nullptr, nullptr);
        EXPECT_STREQ(adapter.getDeviceVendor(), c.vendor) << c.vendor << c.oem;
        EXPECT_STREQ(adapter.getDeviceName(), c.model) << c.vendor << c.oem;
        EXPECT_STREQ(adapter.getFsaDescription(), "ulb0");
        EXPECT_EQ(adapter.getAdapterID(), 3u);
        EXPECT_EQ(adapter.getAdapterType(), ADAPTER_TYPE_VYN);
        EXPECT_TRUE(adapter.isInstanceOf("VynAdapter"));
        EXPECT_TRUE(adapter.isInstanceOf("Adapter"));
        // Even without an open, the general information holds a serial word, the OEM id taken from
        // the enumeration record, and 16 ports.
        EXPECT_EQ(faGetLe32(adapter.getFsaInfo()->bytes + GI_SERIAL_NUMBER_0), 0x30315356u);
        EXPECT_EQ(faGetLe32(adapter.getFsaInfo()->bytes + GI_OEM), c.oem);
        EXPECT_EQ(faGetLe32(adapter.getFsaInfo()->bytes + GI_MAX_NUMBER_PORTS), 16u);
    }
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 0u);
}

TEST_F(VynAdapterTest, APausedControllerIsAskedFiveTimesOneSecondApart)
{
    // The paused open's retries wait on the simulator clock, so the five seconds below pass at
    // once in simulated time.
    startController();
    ScriptedFsaExports fsa;
    // Status 301 marks a paused controller; the five scripted answers match the five tries the
    // constructor makes before giving up.
    fsa.scriptTimes("FsaOpenAdapter2A", 5, 301);
    const uint64_t before = sim().clockMs();
    const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord();
    Ret ret;
    VynAdapter adapter(&record, nullptr, 0, nullptr, &ret);
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 5u);
    // Five tries and 5000 ms together mean one second of waiting for each try.
    EXPECT_EQ(sim().clockMs() - before, 5000u);
    EXPECT_EQ(adapter.getAdapterStatus(), CONTROLLER_STATUS_INACCESSIBLE);
    EXPECT_EQ(adapter.getAdapterHandle(), nullptr);
    // Ret carries -5 with the last FSA status, and the five failed tries produce only one logged
    // error line.
    EXPECT_EQ(ret.getReturn(), -5);
    EXPECT_EQ(ret.getAPIReturn(), 301u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaOpenAdapter2A() fsaStatus=301 ***"), 1u);
    // The general information is never requested once no handle exists.
    EXPECT_EQ(fsa.count("FsaGetGeneralInformation2Ex"), 0u);
}

TEST_F(VynAdapterTest, APartnerNotFoundCountsAsOpened)
{
    startController();
    ScriptedFsaExports fsa;
    // The first try finds the controller paused and the second gets 418, partner not found, which
    // still counts as an open with a handle.
    fsa.script("FsaOpenAdapter2A", 301, kFakeHandle);
    fsa.script("FsaOpenAdapter2A", 418, kFakeHandle);
    FSA_GENERAL_INFO2 info = {};
    faPutLe32(info.bytes + GI_SERIAL_NUMBER_0, 0x77);
    // Only the serial word is set, so the serial check below traces back to this scripted record.
    fsa.script("FsaGetGeneralInformation2Ex", 1, std::vector<uint8_t>(info.bytes, info.bytes + sizeof info.bytes));
    // Status 31 answers every later unscripted call, such as the option reads the constructor
    // makes after the general information.
    fsa.answerUnscripted(31);
    const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord();
    Ret ret;
    {
        VynAdapter adapter(&record, nullptr, 0, nullptr, &ret);
        EXPECT_EQ(adapter.getAdapterHandle(), kFakeHandleValue);
        EXPECT_EQ(adapter.getAdapterStatus(), CONTROLLER_STATUS_OPTIMAL);
        EXPECT_EQ(adapter.getSerialNum0(), 0x77u);
        EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 2u);
        // The unanswered option reads report their status and go on.
        EXPECT_EQ(ret.getAPIReturn(), 31u);
        EXPECT_EQ(errorCount("FsaGetContainerOptions() fsaStatus=31"), 1u);
        EXPECT_EQ(errorCount("FsaGetAutomaticFailover() fsaStatus=31"), 1u);
    }
    // Destroying the controller closes the handle that its open obtained, exactly once.
    EXPECT_EQ(fsa.count("FsaCloseAdapter"), 1u);
}

TEST_F(VynAdapterTest, AFailedGeneralInformationClosesTheHandle)
{
    ScriptedFsaExports fsa;
    fsa.script("FsaOpenAdapter2A", 1, kFakeHandle);
    // The open succeeds but the general information fails, so the constructor must close the new
    // handle and leave the controller inaccessible.
    fsa.script("FsaGetGeneralInformation2Ex", 123);
    fsa.answerUnscripted(1);
    const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord();
    Ret ret;
    VynAdapter adapter(&record, nullptr, 0, nullptr, &ret);
    EXPECT_EQ(adapter.getAdapterHandle(), nullptr);
    EXPECT_EQ(adapter.getAdapterStatus(), CONTROLLER_STATUS_INACCESSIBLE);
    EXPECT_EQ(ret.getAPIReturn(), 123u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaGetGeneralInformation2Ex() fsaStatus=123 ***"), 1u);
    EXPECT_EQ(fsa.count("FsaCloseAdapter"), 1u);
}

// A command on a controller its open left unreachable answers with what
// that open met; one opened since, or one never tried, answers nothing.
TEST_F(VynAdapterTest, TheControllerKeepsWhatLeftItUnreachable)
{
    startController();  // the paused open's retries sleep on its clock
    const struct Case {
        const char* what;
        FSA_STATUS open;
        FSA_STATUS general;
        // The expected status is the one the failed step returned; a partner not found (418)
        // counts as reached, so it is 0.
        unsigned int unreachable;  // 0: reached
    } cases[] = {
        {"the driver fails the open", 479, 1, 479},
        {"the driver fails the general information", 1, 479, 479},
        {"a paused controller", 301, 1, 301},
        {"a partner not found", 418, 1, 0},
        {"opened", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFsaExports fsa;
        // scriptAlways answers every try, so the paused case (301) returns 301 on all five
        // retries.
        fsa.scriptAlways("FsaOpenAdapter2A", c.open, kFakeHandle);
        fsa.script("FsaGetGeneralInformation2Ex", c.general);
        fsa.answerUnscripted(1);
        const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord();
        VynAdapter adapter(&record, nullptr, 0, nullptr, nullptr);
        const Ret unreachable = adapter.unreachable();
        // Only unreachable controllers report -5 alongside the API status; reached ones return an
        // empty Ret.
        EXPECT_EQ(unreachable.getReturn(), c.unreachable != 0 ? -5 : 0);
        EXPECT_EQ(unreachable.getAPIReturn(), c.unreachable);
    }

    // An open that succeeds later reaches it.
    ScriptedFsaExports fsa;
    // Status 479 is not the paused status, so the constructor does not retry, and the second
    // scripted answer remains for a later open.
    fsa.script("FsaOpenAdapter2A", 479);
    fsa.script("FsaOpenAdapter2A", 1, kFakeHandle);
    fsa.answerUnscripted(1);
    const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord();
    VynAdapter adapter(&record, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(adapter.unreachable().getAPIReturn(), 479u);
    // isFsaOpen() opens again, uses the second scripted answer and clears the remembered status,
    // as the next check shows.
    EXPECT_TRUE(adapter.isFsaOpen(nullptr));
    EXPECT_EQ(adapter.unreachable(), Ret(0));

    // One the enumeration marks unusable is never opened: nothing was met.
    const _tagFSA_ADAPTER_ENUM_INFO unusable = craftedRecord(4);
    // An unusable controller is never opened, so it has no failed open to report.
    EXPECT_EQ(VynAdapter(&unusable, nullptr, 1, nullptr, nullptr).unreachable(), Ret(0));
}

TEST_F(VynAdapterTest, AnUnusableControllerIsNeverOpenedAndBuildsNothing)
{
    ScriptedFsaExports fsa;
    // Status 3 answers every call, so any open returns no handle.
    fsa.answerUnscripted(3);
    const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord(4);
    Ret ret;
    VynAdapter adapter(&record, nullptr, 0, nullptr, &ret);
    // Availability 4 gives this status with no open, and buildChildren() then adds nothing and
    // reports nothing.
    EXPECT_EQ(adapter.getAdapterStatus(), CONTROLLER_STATUS_DRIVER_UPDATE_REQUIRED);
    Ret build;
    adapter.buildChildren(build);
    EXPECT_EQ(build, Ret());
    EXPECT_EQ(ret, Ret());
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 0u);
    EXPECT_EQ(adapter.getChildCount(), 0u);

    // Any other availability without a handle: busy, after one more try.
    const _tagFSA_ADAPTER_ENUM_INFO other = craftedRecord(2);
    VynAdapter closed(&other, nullptr, 1, nullptr, nullptr);
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 1u);
    // buildChildren() tries one more open; when it fails, it reports -6 with a Busy error line.
    closed.buildChildren(build);
    EXPECT_EQ(build.getReturn(), -6);
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 2u);
    EXPECT_EQ(errorCount("*** Busy: !isFsaOpen() ***"), 1u);
}

TEST_F(VynAdapterTest, AHandedOverHandleIsUsedAndLeftOpenWhenReused)
{
    startController();
    ScriptedFsaExports fsa;  // every call reaches the simulator
    void* handle = nullptr;
    int word = 0;
    // The handle comes straight from the simulator's open, outside any controller, so the
    // constructor below must take it over without opening again.
    ASSERT_EQ(FsaOpenAdapter2A("ulb0", nullptr, FSA_LIBRARY_BUILD, FSA_ACC_READ_ONLY, 1, nullptr, nullptr, &handle,
                               &word),
              FSA_STS_SUCCESS);
    const _tagFSA_ADAPTER_ENUM_INFO record = firstRecord();
    {
        VynAdapter adapter(&record, nullptr, 0, handle, nullptr);
        EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 0u);
        EXPECT_EQ(adapter.getAdapterHandle(), handle);
        EXPECT_EQ(adapter.getAdapterStatus(), CONTROLLER_STATUS_OPTIMAL);
        // With reuse set, the destructor leaves the handed-over handle open, and the general
        // information read after the scope still succeeds on it.
        adapter.SetReusingFsaHandle(true);
    }
    EXPECT_EQ(fsa.count("FsaCloseAdapter"), 0u);
    FSA_GENERAL_INFO2 info;
    EXPECT_EQ(FsaGetGeneralInformation2Ex(handle, 0, &info), FSA_STS_SUCCESS);
    {
        // Without the reuse flag, this controller owns the handed-over handle and closes it on
        // destruction.
        VynAdapter owner(&record, nullptr, 0, handle, nullptr);
    }
    EXPECT_EQ(fsa.count("FsaCloseAdapter"), 1u);
    // Once closed, the handle is refused with a non-success status.
    EXPECT_EQ(FsaGetGeneralInformation2Ex(handle, 0, &info), 9u);
}

TEST_F(VynAdapterTest, TheSavedWriteHandleLivesWithItsController)
{
    startController();
    ScriptedFsaExports fsa;  // every call reaches the simulator
    {
        vyntest::TreePtr<VynAdapter> adapter = openController();
        EXPECT_EQ(adapter->getSavedWriteHandle(), nullptr);
        // The saved write handle is a second, read-write open, separate from the controller's own
        // read-only handle.
        adapter->openSavedWriteHandle();
        void* rw = adapter->getSavedWriteHandle();
        ASSERT_NE(rw, nullptr);
        EXPECT_NE(rw, adapter->getAdapterHandle());
        EXPECT_EQ(UtilGetContextFromHandle(rw)->accessMode, FSA_ACC_READ_WRITE);
        // Opening it again closes the previous write handle (one close) and keeps a new non-null
        // one.
        adapter->openSavedWriteHandle();
        EXPECT_EQ(fsa.count("FsaCloseAdapter"), 1u);
        EXPECT_NE(adapter->getSavedWriteHandle(), nullptr);
    }
    // Both handles go with the controller.
    EXPECT_EQ(fsa.count("FsaCloseAdapter"), 3u);

    // An object without a controller of the family: no handle, no record.
    PhysicalDevice loose;
    // A device outside any controller of this family gives the grabber no handle, and no
    // read-write open is attempted or logged.
    FsaWriteHandleGrabber none(&loose, nullptr);
    EXPECT_EQ(none.getAdapterRWHandle(), nullptr);
    EXPECT_EQ(errorCount("FSA_ACC_READ_WRITE"), 0u);

    // A refused open: the API error, and the handle stays null.
    fsa.script("FsaOpenAdapter2A", 475);
    // The grabber opens read-write even on an unusable controller that never opened its own
    // handle; here the scripted refusal, 475, reaches its Ret and the error log.
    const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord(4);
    VynAdapter unusable(&record, nullptr, 0, nullptr, nullptr);
    Ret ret;
    FsaWriteHandleGrabber refused(&unusable, &ret);
    // The grabber converts to its handle, so a refused open compares equal to null.
    EXPECT_EQ(static_cast<void*>(refused), nullptr);
    EXPECT_EQ(ret.getAPIReturn(), 475u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaOpenAdapter2A(FSA_ACC_READ_WRITE) fsaStatus=475 ***"), 1u);
}

TEST_F(VynAdapterTest, DataScrubPrioritiesBecomeRatesAndPeriodsStay)
{
    struct Case {
        FSA_STATUS second;  // status of the form with the priority record
        uint32_t priority;
        uint32_t verifyOn;
        unsigned long rate;
        bool active;
    };
    // With the newer form succeeding (status 1), priorities 1, 2 and 3 give rates 0, 1 and 2, and
    // 7 stays 7; with status 520 the older form runs and the rate is 0.
    const Case cases[] = {
        {1, 1, 0, 0, false}, {1, 2, 1, 1, true}, {1, 3, 0, 2, false}, {1, 7, 0, 7, false}, {520, 2, 1, 0, true},
    };
    for (const Case& c : cases) {
        ScriptedFsaExports fsa;
        fsa.script("FsaOpenAdapter2A", 1, kFakeHandle);
        fsa.script("FsaGetGeneralInformation2Ex", 1);
        // The newer form's record is two words, with the priority in the second.
        fsa.script("FsaVerifyContainerGetInfo2", c.second, words({0, c.priority}));
        // The older form's first word tells whether a scrub is running; it is read only when the
        // newer form fails.
        fsa.script("FsaVerifyContainerGetInfo", 1, words({c.verifyOn}));
        fsa.answerUnscripted(1);
        const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord();
        VynAdapter adapter(&record, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(adapter.getDataScrubRate(), c.rate) << c.priority;
        EXPECT_EQ(fsa.count("FsaVerifyContainerGetInfo"), c.second == 1 ? 0u : 1u) << c.priority;
        // The record of the form that ran tells whether a scrub runs; the
        // scripted record of the first form leaves the state words at 0.
        EXPECT_EQ(adapter.IsDataScrubbingActive(), c.second != 1 && c.active) << c.priority;
    }
}

TEST_F(VynAdapterTest, SettingsOfTheOpenOnTheDefaultController)
{
    // The settings text configures the simulated controller: auto failover off, verify on and
    // verify priority 2, which the open reads back.
    startController("adapter0.auto_failover = 0\nadapter0.verify = 1\nadapter0.verify_priority = 2\n");
    Ret ret;
    vyntest::TreePtr<VynAdapter> adapter = openController(&ret);
    ASSERT_NE(adapter->getAdapterHandle(), nullptr);
    // Only the PCI identifiers are not answered yet, and nobody checks them.
    EXPECT_EQ(ret, Ret());
    EXPECT_FALSE(adapter->IsAutoFailoverEnabled());
    EXPECT_TRUE(adapter->IsDataScrubbingActive());
    EXPECT_EQ(adapter->getDataScrubRate(), 20u);  // a period in days
    // The default controller allows 32 members for each of these RAID levels.
    EXPECT_EQ(adapter->getMaxRaid6Members(), 32);
    EXPECT_EQ(adapter->getMaxRaid5EEMembers(), 32);
    EXPECT_EQ(adapter->getMaxRaid1EMembers(), 32);
}

TEST_F(VynAdapterTest, FeaturesAndLimitsOfTheDefaultController)
{
    startController();
    vyntest::TreePtr<VynAdapter> adapter = openController();
    ASSERT_NE(adapter->getAdapterHandle(), nullptr);
    for (FeatureEnum f : {feat64BitLBA, featHeatSensor, featJBOD, featLongSerialNumber, featFWRawBlink,
                          featMixedArrays, featAdapterStats, featFlashBios})
        EXPECT_EQ(adapter->getFeature(f), 1) << f;
    for (FeatureEnum f : {featSnapshot, featPowerManagement, featOrvexaSupport})
        EXPECT_EQ(adapter->getFeature(f), 0) << f;

    const FSA_GENERAL_INFO2* info = adapter->getFsaInfo();
    // Thirteen bytes hold three 4-byte serial fields and a zero terminator, in the order the
    // serial string joins them.
    char serial[13] = {};
    std::memcpy(serial, info->bytes + GI_SERIAL_NUMBER_0, 4);
    std::memcpy(serial + 4, info->bytes + GI_SERIAL_NUMBER_1, 4);
    std::memcpy(serial + 8, info->bytes + GI_LONG_SERIAL, 4);
    EXPECT_STREQ(adapter->getSerialNumString(), serial);
    EXPECT_STREQ(adapter->getSerialNumString(), "VS100042PK01");
    EXPECT_STREQ(adapter->getFirmwareVersion(), "5.2-0");
    EXPECT_EQ(adapter->getFwBuildNum(), 20000u);
    EXPECT_EQ(adapter->getLimit(LIMIT_MAX_CHANNELS), 1);
    EXPECT_EQ(adapter->getLimit(LIMIT_MAX_ID), 15);
    // Limit index 9 has no named enumerator here; the default controller reports 64 for it.
    EXPECT_EQ(adapter->getLimit(static_cast<Limit>(9)), 64);
}

// A general information record with the fields the table reads.
struct Crafted {
    // Fields default to zero except ports 8, buses 3, devices per bus 15, slot 5 and highest
    // container 63, the values the limit test checks against.
    uint32_t r = 0, m = 0, opt1 = 0, opt2 = 0, opt3 = 0, opt4 = 0, pm = 0;
    uint32_t ports = 8, buses = 3, perBus = 15;
    uint16_t slot = 5;
    uint32_t highest = 63;
};

// Writes each Crafted field little-endian at its offset in an otherwise zeroed record, so unset
// features read as off.
FSA_GENERAL_INFO2 record(const Crafted& c)
{
    FSA_GENERAL_INFO2 g = {};
    faPutLe32(g.bytes + GI_RAID_SUPPORT_MASK, c.r);
    faPutLe32(g.bytes + GI_MORPH_SUPPORT_MASK, c.m);
    faPutLe32(g.bytes + GI_SUPPORTED_OPTIONS, c.opt1);
    faPutLe32(g.bytes + GI_SUPPORTED_OPTIONS2, c.opt2);
    faPutLe32(g.bytes + GI_OPTION_WORD3, c.opt3);
    faPutLe32(g.bytes + GI_OPTION_WORD4, c.opt4);
    faPutLe32(g.bytes + GI_POWER_MANAGEMENT, c.pm);
    faPutLe32(g.bytes + GI_MAX_NUMBER_PORTS, c.ports);
    faPutLe32(g.bytes + GI_NUMBER_OF_BUSES, c.buses);
    faPutLe32(g.bytes + GI_DEVICES_PER_BUS, c.perBus);
    faPutLe16(g.bytes + GI_PCI_PHYSICAL_SLOT, c.slot);
    faPutLe32(g.bytes + GI_MAX_CONTAINER_NUMBER, c.highest);
    return g;
}

TEST_F(VynAdapterTest, TheFeatureTableRunsInRowOrder)
{
    struct Case {
        const char* name;
        Crafted in;
        std::vector<FeatureEnum> on;
        std::vector<FeatureEnum> off;
    };
    auto crafted = [](uint32_t r, uint32_t m, uint32_t opt1 = 0, uint32_t opt2 = 0) {
        Crafted c;
        c.r = r;
        c.m = m;
        c.opt1 = opt1;
        c.opt2 = opt2;
        return c;
    };
    // Option word 3 bit 2 with power-management word 0x2 gives -1 for power management (checked
    // after the loop); 0x3 turns it on.
    Crafted pm = crafted(0, 0);
    pm.opt3 = 0x4;
    pm.pm = 0x2;
    Crafted pmOn = pm;
    pmOn.pm = 0x3;
    // R bits read here: 0x08 raid0, 0x80 raid5, 0x20 raid10; M 0x101 gives the raid0 and raid5
    // morphs and raid0 expansion.
    const Case cases[] = {
        {"raid0 and raid5", crafted(0x88, 0x101),
         {featRaid0, featMorphRaid0ToRaid0, featExpandRaid0, featMorphRaid0ToRaid5, featRaid5, featMorphRaid5ToRaid5},
         {featRaid1, featMorphRaid0ToRaid10, featExpandRaid5}},
        {"raid50 with option word 1 bit 5", crafted(0x80, 0, 0x20), {featRaid50}, {}},
        {"raid50 needs both", crafted(0x80, 0), {featRaid5}, {featRaid50}},
        {"raid50 needs raid5", crafted(0, 0, 0x20), {}, {featRaid50}},
        {"raid10 morph without M bit 3", crafted(0xA0, 0), {featRaid10}, {featMorphRaid10ToRaid10, featExpandRaid10}},
        {"raid10 morph with M bit 3", crafted(0xA0, 0x8), {featMorphRaid10ToRaid10, featExpandRaid10}, {}},
        {"snapshot", crafted(0, 0, 0x1, 0), {featSnapshot}, {}},
        {"mixed arrays off", crafted(0, 0, 0, 0x20), {}, {featMixedArrays, featSasProtectSataArrays}},
        {"power management switched off", pm, {}, {}},
        {"power management on", pmOn, {featPowerManagement}, {}},
    };
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    // An unusable enumeration record keeps the constructor from opening, so setFsaGeneralInfo()
    // alone decides the features.
    const _tagFSA_ADAPTER_ENUM_INFO enumRecord = craftedRecord(4);
    for (const Case& c : cases) {
        VynAdapter adapter(&enumRecord, nullptr, 0, nullptr, nullptr);
        const FSA_GENERAL_INFO2 g = record(c.in);
        adapter.setFsaGeneralInfo(&g);
        for (FeatureEnum f : c.on)
            EXPECT_EQ(adapter.getFeature(f), 1) << c.name << " " << f;
        for (FeatureEnum f : c.off)
            EXPECT_EQ(adapter.getFeature(f), 0) << c.name << " " << f;
    }
    VynAdapter adapter(&enumRecord, nullptr, 0, nullptr, nullptr);
    FSA_GENERAL_INFO2 g = record(pm);
    adapter.setFsaGeneralInfo(&g);
    EXPECT_EQ(adapter.getFeature(featPowerManagement), -1);
    // Option word 2 bit 22 together with the snapshot bit raises the snapshot feature from 1 to 2.
    Crafted snapshot2 = crafted(0, 0, 0x1, 1u << 22);
    g = record(snapshot2);
    adapter.setFsaGeneralInfo(&g);
    EXPECT_EQ(adapter.getFeature(featSnapshot), 2);
}

TEST_F(VynAdapterTest, Raid6OptionsDecideBetweenTheTwoRaid6Kinds)
{
    struct Case {
        uint8_t flags;
        uint32_t r;
        std::vector<FeatureEnum> on;
        std::vector<FeatureEnum> off;
    };
    // R 0x400 marks RAID-6 and 0xC00 adds RAID-60; a flag byte of 1 selects the RS kinds, and 0
    // selects the plain ones.
    const Case cases[] = {
        {1, 0x400, {featRaid6RS, featMorphRaid6RSToRaid6RS, featMorphRaid6ToRaid6RS}, {featRaid6, featRaid60}},
        {0, 0x400, {featRaid6, featMorphRaid6ToRaid6}, {featRaid6RS}},
        {1, 0xC00, {featRaid6RS, featRaid60RS}, {featRaid6, featRaid60}},
        {0, 0xC00, {featRaid6, featRaid60}, {featRaid60RS}},
    };
    for (const Case& c : cases) {
        ScriptedFsaExports fsa;
        fsa.answerUnscripted(31);
        // A 340-byte options record with the flag byte at offset 16, read by FsaGetRaid6Options
        // when the general information marks RAID-6.
        std::vector<uint8_t> options(340, 0);
        options[16] = c.flags;
        fsa.script("FsaGetRaid6Options", 1, options);
        const _tagFSA_ADAPTER_ENUM_INFO enumRecord = craftedRecord(4);
        VynAdapter adapter(&enumRecord, nullptr, 0, nullptr, nullptr);
        Crafted in;
        in.r = c.r;
        const FSA_GENERAL_INFO2 g = record(in);
        adapter.setFsaGeneralInfo(&g);
        for (FeatureEnum f : c.on)
            EXPECT_EQ(adapter.getFeature(f), 1) << int{c.flags} << " " << c.r << " " << f;
        for (FeatureEnum f : c.off)
            EXPECT_EQ(adapter.getFeature(f), 0) << int{c.flags} << " " << c.r << " " << f;
        // The controller keeps the options record it read, so the flag byte is still there
        // afterwards.
        EXPECT_EQ(adapter.getRaid6Options().bytes[16], c.flags);
    }
    // RAID-60 alone uses the options as last read: none yet.
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    const _tagFSA_ADAPTER_ENUM_INFO enumRecord = craftedRecord(4);
    VynAdapter adapter(&enumRecord, nullptr, 0, nullptr, nullptr);
    Crafted in;
    // Only the RAID-60 bit is set, so no options are read, and the zeroed options select plain
    // RAID-60.
    in.r = 0x800;
    const FSA_GENERAL_INFO2 g = record(in);
    adapter.setFsaGeneralInfo(&g);
    EXPECT_EQ(adapter.getFeature(featRaid60), 1);
    EXPECT_EQ(fsa.count("FsaGetRaid6Options"), 0u);
}

TEST_F(VynAdapterTest, TheLongSerialShowsOnlyPrintableCharacters)
{
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    const _tagFSA_ADAPTER_ENUM_INFO enumRecord = craftedRecord(4);
    VynAdapter adapter(&enumRecord, nullptr, 0, nullptr, nullptr);
    const struct {
        const char* what;
        uint8_t bytes[12];
        const char* shown;
    } cases[] = {
        {"printable", {'V', 'S', '1', '0', '0', '0', '4', '2', 'P', 'K', '0', '1'}, "VS100042PK01"},
        {"ends early", {'A', 'B', 'C', 0, 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}, "ABC"},
        {"binary words", {0xFF, 0x01, 'A', 0x1B, '[', '2', 'J', 0x80, 'Z', 0x90, ' ', ' '}, "??A?[2J?Z?"},
        {"blank", {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Crafted in;
        // Option word 2 bit 25 makes the serial string span all twelve bytes of the three fields.
        in.opt2 = 1u << 25;
        FSA_GENERAL_INFO2 g = record(in);
        std::memcpy(g.bytes + GI_SERIAL_NUMBER_0, c.bytes, 4);
        std::memcpy(g.bytes + GI_SERIAL_NUMBER_1, c.bytes + 4, 4);
        std::memcpy(g.bytes + GI_LONG_SERIAL, c.bytes + 8, 4);
        adapter.setFsaGeneralInfo(&g);
        // A zero byte ends the string, each non-printable byte shows as '?', and trailing blanks
        // are dropped, so a blank serial is empty.
        EXPECT_STREQ(adapter.getSerialNumString(), c.shown);
    }
}

TEST_F(VynAdapterTest, LimitsOfTheGeneralInformation)
{
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(31);
    const _tagFSA_ADAPTER_ENUM_INFO enumRecord = craftedRecord(4);
    VynAdapter adapter(&enumRecord, nullptr, 0, nullptr, nullptr);

    Crafted noPorts;
    // With zero ports, the channel and ID limits come from the bus count (3) and devices per bus
    // (15); slot 0xFFFF reads back as 0x7FFFFFFF.
    noPorts.ports = 0;
    noPorts.slot = 0xFFFF;
    FSA_GENERAL_INFO2 g = record(noPorts);
    faPutLe32(g.bytes + GI_MIN_STRIPE_BYTES, 16 * 1024);
    faPutLe32(g.bytes + GI_MAX_STRIPE_BYTES, 1024 * 1024);
    faPutLe32(g.bytes + GI_MAX_GLOBAL_SPARES, 12);
    faPutLe32(g.bytes + GI_MAX_DEDICATED_SPARES, 3);
    // Firmware version bytes 3, 2 and 0 form "major.minor-build", so 6, 1 and 9 print as "6.1-9".
    g.bytes[GI_FIRMWARE_VERSION + 3] = 6;
    g.bytes[GI_FIRMWARE_VERSION + 2] = 1;
    g.bytes[GI_FIRMWARE_VERSION + 0] = 9;
    faPutLe32(g.bytes + GI_SERIAL_NUMBER_0, 0xABC);
    adapter.setFsaGeneralInfo(&g);
    EXPECT_EQ(adapter.getLimit(LIMIT_MAX_CHANNELS), 3);
    EXPECT_EQ(adapter.getLimit(LIMIT_MAX_ID), 15);
    EXPECT_EQ(adapter.getPhysicalSlot(), 0x7FFFFFFF);
    EXPECT_EQ(adapter.getLimit(static_cast<Limit>(9)), 64);
    // 64 logical drives is one above the highest container number, 63.
    EXPECT_EQ(adapter.getLimit(LIMIT_MAX_LOGICAL_DRIVES), 64);
    EXPECT_EQ(adapter.getLimit(static_cast<Limit>(8)), 12);
    EXPECT_EQ(adapter.getLimit(LIMIT_MAX_GLOBAL_SPARES), 12);
    EXPECT_EQ(adapter.getLimit(static_cast<Limit>(11)), 3);
    EXPECT_EQ(adapter.getLimit(LIMIT_MAX_CONTROLLERS), 1);
    // Stripe sizes are stored in bytes and reported in KiB: 16384 gives 16, and 1048576 gives
    // 1024.
    EXPECT_EQ(adapter.getMinStripeSize(), 16);
    EXPECT_EQ(adapter.getMaxStripeSize(), 1024);
    EXPECT_STREQ(adapter.getFirmwareVersion(), "6.1-9");
    // Without the long-serial bit, the serial word prints as lowercase hex, so 0xABC shows as
    // "abc".
    EXPECT_STREQ(adapter.getSerialNumString(), "abc");

    Crafted eight;
    g = record(eight);
    adapter.setFsaGeneralInfo(&g);
    // With eight ports, there is one channel and the ID limit is one less than the port count, 7.
    EXPECT_EQ(adapter.getLimit(LIMIT_MAX_CHANNELS), 1);
    EXPECT_EQ(adapter.getLimit(LIMIT_MAX_ID), 7);
    EXPECT_EQ(adapter.getPhysicalSlot(), 5);
}

}  // namespace
