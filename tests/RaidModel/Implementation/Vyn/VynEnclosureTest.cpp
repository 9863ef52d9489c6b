// Enclosures of a controller: the SAF-TE pages and items a processor's
// enclosure record gives, the FRU data of the outside enclosure model, the
// identify and alarm requests of both enclosure kinds, and the SES-2 pages
// the simulated enclosure answers, kept as hex fixtures. Exact firmware
// words through the scripted exports; page contents and state changes on
// the simulator.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_enclmgt.h"
#include "FamilyTest.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynChannels.h"
#include "RaidModel/Implementation/Vyn/VynEnclosure.h"
#include "RaidModel/Implementation/Vyn/VynHandleScopes.h"
#include "RaidModel/Implementation/Vyn/VynPhysicalDeviceAttach.h"
#include "RaidModel/Implementation/Vyn/VynSES2EnclosureDevice.h"
#include "RaidModel/Interface/Channel.h"
#include "RaidModel/Interface/HexPage.h"
#include "RaidModel/Interface/SCSICommand.h"
#include "RaidModel/Interface/SESElements.h"
#include "RaidModel/Interface/SafteItems.h"
#include "RaidModel/Interface/SaftePages.h"
#include "ScriptedFsaExports.h"
#include "common/Addr.h"
#include "common/Buffer.h"
#include "common/Ret.h"
#include "platform/hostsim/fw/Enclosures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vyntest::ScriptedFsaExports;
using vyntest::TreePtr;

using vyntest::kWriteHandle;
// An eight-byte zero handle that tests script as the FsaOpenAdapter2A result when the write handle
// must be missing; every operation given it returns -6 and calls neither FsaEnclosureMgt nor
// FsaSendScsiCommand.
const std::vector<uint8_t> kNullHandle = {0, 0, 0, 0, 0, 0, 0, 0};
// The exact error-log line counted after a failed write-handle grab: SAF-TE identify logs it once,
// while the alarm and SES-2 control requests leave the log unchanged, as the tests below check.
constexpr const char* kBusyLine = "*** Busy: Failed to obtain FSA API adapter write handle ***";

// A 472-byte enclosure record with fields written at their offsets from
// its start, as tree building receives it.
class Record {
public:
    // Owns one heap FsaEnclosureInfo from construction until release() hands it on; every setter
    // writes straight into its raw bytes.
    Record() : info(new FsaEnclosureInfo) {}
    // Stores `v` through faPutLe32 at byte offset `at` and returns the record, so setters chain as
    // in record.u32(20, 2).u32(12, 1); `at` plus four must stay within the record, and nothing
    // checks it.
    Record& u32(size_t at, uint32_t v)
    {
        faPutLe32(bytes() + at, v);
        return *this;
    }
    // Two-byte form of u32; a negative value is passed through its uint16_t cast, so -5 is stored
    // as 0xFFFB.
    Record& u16(size_t at, uint16_t v)
    {
        faPutLe16(bytes() + at, v);
        return *this;
    }
    // One byte written as is, with no conversion.
    Record& u8(size_t at, uint8_t v)
    {
        bytes()[at] = v;
        return *this;
    }
    // Hands the record over (to an enclosure).
    FsaEnclosureInfo* release()
    {
        // Clearing the pointer makes the destructor's delete a no-op and makes a second release
        // return nullptr, which is how a test passes an enclosure no record at all.
        FsaEnclosureInfo* out = info;
        info = nullptr;
        return out;
    }
    // Frees the record only if release() never handed it over.
    ~Record() { delete info; }

private:
    // Offsets in every setter count from the first byte of the record.
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(info); }
    FsaEnclosureInfo* info;
};

// The scripted reply of a SCSI command that returns `page`.
std::vector<uint8_t> scsiReply(const std::vector<unsigned char>& page)
{
    // The page follows an 8-byte head and ScriptedFsaExports::kScsiSenseBytes of sense data, all
    // left zero; a 3-byte page gives a reply of kHead + 3 bytes.
    constexpr size_t kHead = 8 + ScriptedFsaExports::kScsiSenseBytes;
    std::vector<uint8_t> reply(kHead + page.size(), 0);
    std::copy(page.begin(), page.end(), reply.begin() + kHead);
    return reply;
}

// Two lowercase hex digits per byte, a space after each and a newline after every sixteenth:
// {0x03, 0, 5} becomes "03 00 05 ". Pages are compared in this form so a failed EXPECT_EQ prints
// readable dumps.
std::string hexText(const std::vector<unsigned char>& bytes)
{
    std::string text;
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Four bytes hold the two digits plus the terminator snprintf always writes.
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
        text += (i % 16 == 15) ? "\n" : " ";
    }
    return text;
}

// Reads the 32-bit request word at byte offset `at` with faGetLe32; `at` plus four must lie within
// `bytes`.
uint32_t word(const std::vector<uint8_t>& bytes, size_t at) { return faGetLe32(bytes.data() + at); }

// Enclosures over a controller that is never opened: every firmware call
// is the scripted one.
class VynEnclosureTest : public vyntest::FamilyTest {
protected:
    // Gives every test an adapter built from a crafted record, with one SAS channel added as its
    // child; enclosures made later hang under this channel.
    void SetUp() override
    {
        vyntest::FamilyTest::SetUp();
        const _tagFSA_ADAPTER_ENUM_INFO r = craftedRecord(4);
        adapter.reset(new VynAdapter(&r, nullptr, 0, nullptr, nullptr));
        _tagFSA_CHANNEL_ENUM_INFO c = {};
        channel = new VynSASChannel(adapter.get(), &c, static_cast<EnumSpeed>(400));
        adapter->addChild(channel);
    }
    // A SAF-TE enclosure at 0:9 on `record`, with its attachment made from a
    // device record of that vendor and model (which runs its build).
    VynEnclosure* enclosure(Record& record, const char* vendor = "VYNSIM", const char* model = "ENCLOSURE")
    {
        // The record is handed to the enclosure before it is added under the channel, so the build
        // that the attachment runs already sees the record's fields.
        auto* e = new VynEnclosure(record.release(), adapter.get(), channel, 9);
        channel->addChild(e);
        FSA_STORAGE_DEVICE_INFO info;
        std::memset(&info, 0, sizeof info);
        info.address.targetId = 9;
        info.stdDevType = 3;
        // Vendor and product are space-padded with no terminator; `vendor` and `model` must fit
        // their fields, since memcpy copies strlen bytes unchecked.
        std::memset(info.vendorId, ' ', sizeof info.vendorId);
        std::memset(info.productId, ' ', sizeof info.productId);
        std::memcpy(info.vendorId, vendor, std::strlen(vendor));
        std::memcpy(info.productId, model, std::strlen(model));
        // The attachment's pointer is not kept; tests reach the enclosure through `e` and its
        // getters.
        new VynPhysicalDeviceAttach(channel, e, &info, nullptr);
        return e;
    }
    // Every unscripted call answers success and FsaOpenAdapter2A always returns `handle`; tests
    // reset an earlier pointer before assigning a new one so two of these exports are never alive
    // together.
    std::unique_ptr<ScriptedFsaExports> writableExports(const std::vector<uint8_t>& handle = kWriteHandle)
    {
        auto fsa = std::make_unique<ScriptedFsaExports>();
        fsa->answerUnscripted(FSA_STS_SUCCESS);
        fsa->scriptAlways("FsaOpenAdapter2A", FSA_STS_SUCCESS, handle);
        return fsa;
    }

    TreePtr<VynAdapter> adapter;
    Channel* channel = nullptr;
};

// ---- SAF-TE pages and items ----

TEST_F(VynEnclosureTest, ItemCountsAreCappedAtSixteenInBothPagesAndTheItems)
{
    // Twenty slots stay inside the record; forty would read other fields and
    // past its end (ASan watches the 472 bytes).
    for (uint32_t claimed : {20u, 40u}) {
        SCOPED_TRACE(claimed);
        Record record;
        // Each count field gets the same claimed value, so all four caps are tested at once;
        // offset 200 holds firmware door-lock byte 2.
        record.u32(20, claimed).u32(12, claimed).u32(16, claimed).u32(28, claimed).u8(200, 2);
        // Slot ids sit eight bytes apart from offset 249: k = 15 lands at 369 with id 115, the
        // last one the cap keeps.
        for (uint32_t k = 0; k < 16; ++k)
            record.u8(249 + 8 * k, static_cast<uint8_t>(100 + k));
        VynEnclosure* e = enclosure(record);
        SafteConfig* config = e->getSafteConfig();
        SafteStatus* status = e->getSafteStatus();
        ASSERT_NE(config, nullptr);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(config->getDeviceSlotCount(), 16u);
        EXPECT_EQ(config->getFanCount(), 16u);
        EXPECT_EQ(config->getPowerSupplyCount(), 16u);
        EXPECT_EQ(config->getTempSensorCount(), 16u);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(status->getSlotScsiID(k), 100 + k);
        // Index 16 lies past the cap, so the page reports no device there instead of reading
        // further into the record.
        EXPECT_EQ(status->getSlotScsiID(16), SafteStatus::NO_DEVICE);
        // The door lock (firmware 2, unlocked) follows the sixteenth slot id
        // in the status page.
        EXPECT_EQ(status->getDoorLock(), 1);
        EXPECT_EQ(e->getSafteSlot(15)->getScsiID(), 115u);
        EXPECT_EQ(e->getSafteSlot(16), nullptr);
        EXPECT_NE(e->getSafteFan(15), nullptr);
        EXPECT_EQ(e->getSafteFan(16), nullptr);
        EXPECT_EQ(e->getSafteTempSensor(16), nullptr);
        EXPECT_EQ(e->getSaftePowerSupply(16), nullptr);
    }
}

TEST_F(VynEnclosureTest, FirmwareStatusBytesBecomeSafteCodes)
{
    // Paired tables of firmware byte and expected SAF-TE code; a byte outside the listed values (3
    // for a fan, 7 for a supply or the lock) must become 128.
    const uint8_t fans[] = {1, 2, 4, 3};
    const int fanCodes[] = {0, 1, 2, 128};
    const uint8_t supplies[] = {1, 2, 4, 8, 16, 32, 7};
    const int supplyCodes[] = {0, 1, 16, 17, 33, 32, 128};
    const struct {
        uint8_t firmware;
        int lock;
    } locks[] = {{1, 0}, {2, 1}, {7, 128}};
    for (const auto& lock : locks) {
        SCOPED_TRACE(static_cast<int>(lock.firmware));
        Record record;
        // Counts sized so fans 0–3 and supplies 0–6 exist; offset 24 is set to 1, and with it the
        // door lock is reported present.
        record.u32(12, 4).u32(16, 7).u32(24, 1).u8(200, lock.firmware);
        // One status byte per item: fans from offset 168, supplies from 184.
        for (size_t k = 0; k < 4; ++k)
            record.u8(168 + k, fans[k]);
        for (size_t k = 0; k < 7; ++k)
            record.u8(184 + k, supplies[k]);
        VynEnclosure* e = enclosure(record);
        // The items, the status page and the enclosure's own answers (read
        // from the page) all hold the same SAF-TE codes.
        const SafteStatus* page = e->getSafteStatus();
        ASSERT_NE(page, nullptr);
        for (unsigned long k = 0; k < 4; ++k) {
            EXPECT_EQ(e->getSafteFan(k)->getFanStatus(), fanCodes[k]) << k;
            EXPECT_EQ(page->getFanStatus(static_cast<int>(k)), fanCodes[k]) << k;
            EXPECT_EQ(e->getFanStatus(static_cast<unsigned short>(k)), fanCodes[k]) << k;
        }
        for (unsigned long k = 0; k < 7; ++k) {
            EXPECT_EQ(e->getSaftePowerSupply(k)->getPowerSupplyStatus(), supplyCodes[k]) << k;
            EXPECT_EQ(page->getPowerSupplyStatus(static_cast<int>(k)), supplyCodes[k]) << k;
            EXPECT_EQ(e->getPowerSupplyStatus(static_cast<unsigned short>(k)), supplyCodes[k]) << k;
        }
        EXPECT_EQ(e->getDoorLockStatus(), lock.lock);
        EXPECT_EQ(page->getDoorLock(), lock.lock);
        EXPECT_TRUE(e->getDoorLockPresent());
    }
}

TEST_F(VynEnclosureTest, SensorsSlotsSpeakerAndTheirPageBytes)
{
    Record record;
    // Offset 24 stays zero, so the door lock is absent and its status reads 128, the same value an
    // enclosure without a record reports.
    record.u32(20, 2).u32(28, 2).u32(32, 1).u32(148, 1).u32(152, 1).u32(164, 0x2);
    // -5 goes in as 0xFFFB and must come back signed; 300 does not fit a byte and is flagged out
    // of range.
    record.u16(216, static_cast<uint16_t>(-5)).u16(218, 300);
    // Slot 0 gets id 4 at offset 249 and slot 1 gets 0xFF eight bytes later at 257.
    record.u8(249, 4).u8(257, 0xFF);
    record.u32(408, 0x01000000u).u32(412, 0x06000000u);
    VynEnclosure* e = enclosure(record);
    EXPECT_EQ(e->getSafteTempSensor(0)->getTemperature(), -5);
    EXPECT_FALSE(e->getSafteTempSensor(0)->getOutOfRange());
    EXPECT_EQ(e->getSafteTempSensor(1)->getTemperature(), 300);
    EXPECT_TRUE(e->getSafteTempSensor(1)->getOutOfRange());
    EXPECT_TRUE(e->getSafteSlot(0)->getDeviceInserted());
    EXPECT_FALSE(e->getSafteSlot(0)->getReadyForInsertionRemoval());
    EXPECT_FALSE(e->getSafteSlot(1)->getDeviceInserted());
    EXPECT_TRUE(e->getSafteSlot(1)->getPreparedForOperation());
    EXPECT_EQ(e->getSafteSlot(1)->getScsiID(), 0xFFu);
    EXPECT_TRUE(e->getSpeakerPresent());
    EXPECT_EQ(e->getSpeakerStatus(), 1);
    EXPECT_TRUE(e->getTempOutOfRange());
    EXPECT_FALSE(e->getDoorLockPresent());
    EXPECT_EQ(e->getDoorLockStatus(), 128);
    const SafteStatus* status = e->getSafteStatus();
    EXPECT_EQ(status->getSpeaker(), 1);
    EXPECT_EQ(status->getTemperature(0), 0xFB);  // the low byte of -5
    // 300 & 0xFF is 44: the status page keeps one byte per sensor, while the sensor item keeps the
    // full value.
    EXPECT_EQ(status->getTemperature(1), 300 & 0xFF);
    EXPECT_EQ(status->getTempFlags1(), 2);
    EXPECT_EQ(status->getTempFlags2(), 2);
    EXPECT_EQ(e->getSafteConfig()->getAudibleAlarmPresent(), 1u);
    EXPECT_TRUE(e->isSafteDataValid());
    // Both pages are children too, beside the items.
    std::vector<RaidObject*> pages;
    // The two pages are found by type name, and each type must appear exactly once beside the
    // items.
    e->getChildren(pages, "SafteConfig", false, true);
    EXPECT_EQ(pages.size(), 1u);
    pages.clear();
    e->getChildren(pages, "SafteStatus", false, true);
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(VynEnclosureTest, AnEnclosureWithoutARecordBuildsNothing)
{
    Record none;
    // Deleting the released record leaves `none` empty, so enclosure() passes a null record and
    // the build must produce no page and no item.
    delete none.release();
    VynEnclosure* e = enclosure(none);
    EXPECT_EQ(e->getSafteConfig(), nullptr);
    EXPECT_EQ(e->getEnclosureItem(0), nullptr);
    EXPECT_EQ(e->getDoorLockStatus(), 128);
}

// ---- FRU data of the outside enclosure model ----

TEST_F(VynEnclosureTest, OnlyTheOutsideModelSendsScsiCommandsDuringBuild)
{
    // EXP4000 is matched as well as EXP400, while EXP300 and an EXP400 from another vendor send
    // nothing during the build.
    const struct {
        const char* vendor;
        const char* model;
        unsigned sent;
    } cases[] = {
        {"IBM", "EXP400", 2}, {"IBM", "EXP4000", 2}, {"IBM", "EXP300", 0}, {"VYNSIM", "EXP400", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.model);
        // The exports live for one loop pass only, so sent() counts just this enclosure's build.
        ScriptedFsaExports fsa;
        fsa.answerUnscripted(FSA_STS_SUCCESS);
        Record record;
        record.u32(20, 2);
        enclosure(record, c.vendor, c.model);
        const auto sent = fsa.sent("FsaSendScsiCommand");
        ASSERT_EQ(sent.size(), c.sent);
        if (c.sent == 2) {
            // RECEIVE DIAGNOSTIC RESULTS of page 1 for 512 bytes, then page 7
            // for 2048.
            EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x1C, 1, 1, 0x02, 0x00, 0}));
            EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x1C, 1, 7, 0x08, 0x00, 0}));
        }
    }
}

TEST_F(VynEnclosureTest, FruBlocksGoToTheItemsOfTheirElements)
{
    // Pages of an enclosure with two slots, one fan and the enclosure
    // element, as the simulator answers them for the outside model.
    const struct {
        const char* descriptors;
        bool fanAndEnclosure;  // the blocks after the slots are read
    } cases[] = {
        {"safte_fru_descriptors.hex", true},
        // The slots' group claims more than the page holds: reading stops
        // after the slots.
        {"safte_fru_descriptors_overrun.hex", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptors);
        ScriptedFsaExports fsa;
        fsa.answerUnscripted(FSA_STS_SUCCESS);
        // Replies are consumed in call order: the first command (page 1) receives the
        // configuration page and the second (page 7) receives the descriptors named by the case.
        fsa.script("FsaSendScsiCommand", FSA_STS_SUCCESS, scsiReply(vyntest::readHexPage("safte_fru_configuration.hex")));
        fsa.script("FsaSendScsiCommand", FSA_STS_SUCCESS, scsiReply(vyntest::readHexPage(c.descriptors)));
        Record record;
        // Two slots, and offset 12 set to 1 so getSafteFan(0) has an item to carry the fan's
        // block.
        record.u32(20, 2).u32(12, 1);
        VynEnclosure* e = enclosure(record, "IBM", "EXP400");
        for (unsigned long k = 0; k < 2; ++k) {
            const IbmFruInfo* fru = e->getSafteSlot(k)->getIbmFruInfo();
            ASSERT_NE(fru, nullptr) << k;
            // For k = 1 this expects "PN0101" and serial "SN00101", the same serial the simulator
            // test reads back for slot 1.
            EXPECT_EQ(std::string(fru->getPartNum()), "PN010" + std::to_string(k));
            EXPECT_EQ(std::string(fru->getSerialNum()), "SN0010" + std::to_string(k));
            EXPECT_STREQ(fru->getVendor(), "IBM");
            EXPECT_STREQ(fru->getDateOfManufacture(), "2024-01-01");
            EXPECT_STREQ(fru->getType(), "SLOT");
        }
        const IbmFruInfo* fan = e->getSafteFan(0)->getIbmFruInfo();
        // Item type 14 is the one whose FRU block is typed "ENCL" below.
        EnclosureItem* chassis = e->getItem(static_cast<EnclosureItem::ITEM_TYPE>(14), 0);
        // In the overrun case the slots still carry their blocks, as the loop above asserts for
        // both cases, but nothing after them is read.
        if (!c.fanAndEnclosure) {
            EXPECT_EQ(fan, nullptr);
            EXPECT_EQ(chassis, nullptr);
            continue;
        }
        ASSERT_NE(fan, nullptr);
        EXPECT_STREQ(fan->getType(), "FAN");
        // An element without an item gets one of its own, numbered from 0.
        ASSERT_NE(chassis, nullptr);
        ASSERT_NE(chassis->getIbmFruInfo(), nullptr);
        EXPECT_STREQ(chassis->getIbmFruInfo()->getType(), "ENCL");
        // The same item must also be reachable by its own numbering through getOtherEnclosureItem.
        EXPECT_EQ(e->getOtherEnclosureItem(0), chassis);
    }
}

// ---- SAF-TE operations ----

TEST_F(VynEnclosureTest, SafteIdentifySendsTheEnclosureRequestOnAWriteHandle)
{
    Record record;
    // The value at offset 4 comes back as the third request word, checked below as
    // word(sent[i].bytes, 8) == 3.
    record.u32(4, 3);
    VynEnclosure* e = enclosure(record);
    auto fsa = writableExports();
    EXPECT_EQ(e->identifyDevice(true), Ret(0));
    EXPECT_EQ(e->identifyDevice(false), Ret(0));
    const auto sent = fsa->sent("FsaEnclosureMgt");
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(word(sent[i].bytes, 0), 2u);
        // Only the second word differs between identify on and identify off.
        EXPECT_EQ(word(sent[i].bytes, 4), i == 0 ? 645u : 646u);
        EXPECT_EQ(word(sent[i].bytes, 8), 3u);
        EXPECT_EQ(sent[i].handle, reinterpret_cast<void*>(0x5678));
    }

    // Just the next call fails: the result is -5, the firmware status is kept as the API return,
    // and one error line names the operation and sub-operation.
    fsa->script("FsaEnclosureMgt", 263);
    const Ret failed = e->identifyDevice(true);
    EXPECT_EQ(failed.getReturn(), -5);
    EXPECT_EQ(failed.getAPIReturn(), 263u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaEnclosureMgt(FSA_ECM_ENCLOSURE_OP, FSA_ECM_SUB_ENCL_IDENTIFY) "
                         "fsaStatus=263 ***"),
              1u);

    fsa.reset();  // scopes of the exports end before the next begins
    // With no write handle, identify returns -6, sends nothing and logs the busy line once.
    fsa = writableExports(kNullHandle);
    EXPECT_EQ(e->identifyDevice(true).getReturn(), -6);
    EXPECT_EQ(fsa->count("FsaEnclosureMgt"), 0u);
    EXPECT_EQ(errorCount(kBusyLine), 1u);
}

TEST_F(VynEnclosureTest, SafteAlarmTestsOrSilencesOnly)
{
    Record record;
    // Offset 4 supplies the 1 found as the third word of each alarm request.
    record.u32(4, 1).u32(32, 1);
    VynEnclosure* e = enclosure(record);
    const struct {
        EnumAlarmState state;
        int code;
        uint32_t sub;  // 0: nothing sent
    } cases[] = {
        {ALARM_TEST, 0, 256}, {ALARM_SILENCE, 0, 257}, {ALARM_ON, -2, 0}, {ALARM_OFF, -2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        auto fsa = writableExports();
        const std::string refusal = "*** Bad Parameter: Invalid Alarm State, paramValue=" +
                                    std::to_string(static_cast<int>(c.state)) + " ***";
        // The error log accumulates across passes, so each refusal is counted against the total
        // taken before it.
        const unsigned before = errorCount(refusal);
        EXPECT_EQ(e->setAlarmState(c.state).getReturn(), c.code);
        const auto sent = fsa->sent("FsaEnclosureMgt");
        ASSERT_EQ(sent.size(), c.sub != 0 ? 1u : 0u);
        if (c.sub == 0) {
            EXPECT_EQ(fsa->count("FsaOpenAdapter2A"), 0u);
            EXPECT_EQ(errorCount(refusal), before + 1);
            continue;
        }
        EXPECT_EQ(word(sent[0].bytes, 0), 2u);
        EXPECT_EQ(word(sent[0].bytes, 4), c.sub);
        EXPECT_EQ(word(sent[0].bytes, 8), 1u);
        EXPECT_EQ(word(sent[0].bytes, 12), 0u);
    }

    std::unique_ptr<ScriptedFsaExports> fsa = writableExports();
    // A failed alarm request returns -5 and its error line has empty parentheses, unlike
    // identify's.
    fsa->script("FsaEnclosureMgt", 369);
    EXPECT_EQ(e->setAlarmState(ALARM_TEST).getReturn(), -5);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaEnclosureMgt() fsaStatus=369 ***"), 1u);

    // Without a write handle: busy, nothing sent and no record of it.
    fsa.reset();  // scopes of the exports end before the next begins
    fsa = writableExports(kNullHandle);
    // The whole log is compared: unlike identify, a missing handle here adds no busy line.
    const std::string before = errorLog();
    EXPECT_EQ(e->setAlarmState(ALARM_SILENCE).getReturn(), -6);
    EXPECT_EQ(fsa->count("FsaEnclosureMgt"), 0u);
    EXPECT_EQ(errorLog(), before);
}

TEST_F(VynEnclosureTest, PassThroughNeedsTheAttachment)
{
    Record record;
    // Built directly rather than through enclosure(), so no attachment exists and pass-through
    // refuses with -2 and one log line.
    TreePtr<VynEnclosure> alone(new VynEnclosure(record.release(), adapter.get(), channel, 10));
    SCSICommand inquiry;
    inquiry.initInquiry(0);
    EXPECT_EQ(alone->scsiPassThruCommand(inquiry).getReturn(), -2);
    EXPECT_EQ(errorCount("*** Bad Parameter: Enclosure object had no attachment, paramValue=0 ***"), 1u);

    Record attached;
    VynEnclosure* e = enclosure(attached);
    ScriptedFsaExports fsa;
    // Only the command is scripted; its reply's first page byte must reach the caller's read
    // buffer.
    fsa.script("FsaSendScsiCommand", FSA_STS_SUCCESS, scsiReply({0x03, 0, 5}));
    EXPECT_EQ(e->scsiPassThruCommand(inquiry), Ret(0));
    EXPECT_EQ(static_cast<const uint8_t*>(inquiry.getReadData().Ptr())[0], 0x03);
}

// ---- SES-2 enclosure device ----

TEST_F(VynEnclosureTest, Ses2OperationsThatAreRefusedOrNotOffered)
{
    // An enclosure whose pages could not be read has no elements and lists
    // no page.
    ScriptedFsaExports failing;
    // Every page read at construction fails, so the device lists no page: control and microcode
    // requests return -1, identify -12 and pass-through -2 for lack of an attachment.
    failing.scriptAlways("FsaEnclosureMgt", 263);
    TreePtr<VynSES2EnclosureDevice> ses(new VynSES2EnclosureDevice(adapter.get(), channel, 8, 0));
    EXPECT_EQ(ses->identifyDevice(true).getReturn(), -12);
    EXPECT_EQ(ses->sendDiagnosticPage(SES_PAGE_ENCLOSURE_CONTROL, nullptr, 0).getReturn(), -1);
    Buffer data(16);
    EXPECT_EQ(ses->sendDownloadMicrocodeControlPage(7, 0, 0, 0, 16, data).getReturn(), -1);
    EXPECT_EQ(ses->getDownloadMicrocodeStatusPage(data).getReturn(), -1);
    SCSICommand inquiry;
    inquiry.initInquiry(0);
    EXPECT_EQ(ses->scsiPassThruCommand(inquiry).getReturn(), -2);
    EXPECT_EQ(errorCount("*** Bad Parameter: SES2 Enclosure device had no attachment, paramValue=0 ***"), 1u);
}

TEST_F(VynEnclosureTest, Ses2ControlPagesGoThroughEnclosureManagement)
{
    // The built-in enclosure's page 0: page 2 is listed.
    ScriptedFsaExports fsa;
    fsa.answerUnscripted(FSA_STS_SUCCESS);
    fsa.scriptAlways("FsaOpenAdapter2A", FSA_STS_SUCCESS, kWriteHandle);
    auto* ses = new VynSES2EnclosureDevice(adapter.get(), channel, 8, 0);
    channel->addChild(ses);
    const std::vector<unsigned char> supported = vyntest::readHexPage("ses2_default_supported.hex");
    // The page list comes from the fixture, since construction under this script reads nothing
    // useful.
    ses->setSupportedDiagnosticPages(Buffer(supported.size(), supported.data()));
    // Page code 2 in the first byte, the other eleven bytes zero.
    unsigned char page[12] = {2};
    // Listed, but no attachment yet: nothing to address.
    EXPECT_EQ(ses->sendDiagnosticPage(SES_PAGE_ENCLOSURE_CONTROL, page, sizeof page).getReturn(), -12);

    FSA_STORAGE_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.address.targetId = 8;
    info.stdDevType = 13;
    // Attaching with enclosure id 5 gives the request its target: the id shows up as the third
    // word checked below.
    auto* attach = new VynPhysicalDeviceAttach(channel, ses, &info, nullptr);
    attach->setFsaEnclosureId(5);
    // Clearing the calls leaves only the requests sent after the attachment.
    fsa.clearCalls();
    EXPECT_EQ(ses->sendDiagnosticPage(SES_PAGE_ENCLOSURE_CONTROL, page, sizeof page), Ret(0));
    const auto sent = fsa.sent("FsaEnclosureMgt");
    ASSERT_FALSE(sent.empty());
    const std::vector<uint8_t>& r = sent.back().bytes;
    EXPECT_EQ(word(r, 0), 100u);
    EXPECT_EQ(word(r, 4), 0x2000u);
    EXPECT_EQ(word(r, 8), 5u);
    EXPECT_EQ(word(r, 12), 2u);
    // Word 28 carries the byte count (12), and the pointer stored at byte 36 is the caller's own
    // buffer, so the page is passed by address.
    EXPECT_EQ(word(r, 28), sizeof page);
    void* pointer = nullptr;
    std::memcpy(&pointer, r.data() + 36, sizeof pointer);
    EXPECT_EQ(pointer, page);
    EXPECT_EQ(sent.back().handle, reinterpret_cast<void*>(0x5678));

    // A page the enclosure does not list is not sent.
    const size_t before = fsa.sent("FsaEnclosureMgt").size();
    // Page 0x0E is absent from the list, so the request returns -1 before any call is made.
    EXPECT_EQ(ses->sendDiagnosticPage(static_cast<EnumSESPageCodes>(0x0E), page, sizeof page).getReturn(), -1);
    EXPECT_EQ(fsa.sent("FsaEnclosureMgt").size(), before);

    // One failing status yields -5 and an error line with empty parentheses.
    fsa.script("FsaEnclosureMgt", 515);
    EXPECT_EQ(ses->sendDiagnosticPage(SES_PAGE_ENCLOSURE_CONTROL, page, sizeof page).getReturn(), -5);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaEnclosureMgt() fsaStatus=515 ***"), 1u);

    // Without a write handle: busy, nothing sent and no record of it.
    ScriptedFsaExports noHandle;
    noHandle.answerUnscripted(FSA_STS_SUCCESS);
    noHandle.scriptAlways("FsaOpenAdapter2A", FSA_STS_SUCCESS, kNullHandle);
    const std::string log = errorLog();
    // A missing handle returns -6 without a call or a log line.
    EXPECT_EQ(ses->sendDiagnosticPage(SES_PAGE_ENCLOSURE_CONTROL, page, sizeof page).getReturn(), -6);
    EXPECT_EQ(noHandle.count("FsaEnclosureMgt"), 0u);
    EXPECT_EQ(errorLog(), log);
}

// On the simulator: the pages of the built-in enclosure, its elements and
// what its control pages change.
class VynEnclosureSimTest : public vyntest::FamilyTest {
protected:
    // Starts the simulator with the default setup plus any `extra` lines, then opens it and builds
    // the tree; an ASSERT failure leaves the test early with adapter_ null.
    void build(const std::string& extra = "")
    {
        startController("base = default\n" + extra);
        adapter_ = openController();
        ASSERT_NE(adapter_, nullptr);
        adapter_->buildChildren(ret_);
    }
    // Looks up the device at channel 0 and target `target` under the opened adapter.
    RaidObject* device(unsigned long target) const
    {
        Addr addr;
        addr.setAdapterID(static_cast<uint32_t>(adapter_->getAdapterID()));
        addr.setChannelID(0);
        addr.setDeviceID(static_cast<uint32_t>(target));
        return adapter_->getChild(addr, true);
    }
    VynSES2EnclosureDevice* ses() const
    {
        // The built-in SES-2 device answers at target 8; anything else there yields null.
        RaidObject* node = device(8);
        return node != nullptr && node->isInstanceOf("VynSES2EnclosureDevice")
                   ? static_cast<VynSES2EnclosureDevice*>(node)
                   : nullptr;
    }
    // The simulator's text for object encl0 of controller 0; tests search it for "ident=" and
    // "alarm_state=" entries, and at() throws when the object is missing.
    std::string enclosureLine() { return sim().controller(0).objects.at("encl0"); }
    // Page `code` as enclosure management reads it; empty when it did not
    // arrive.
    std::vector<unsigned char> simulatedPage(unsigned char code)
    {
        FSA_ENCLOSURE_MGT request;
        std::vector<unsigned char> page(FSA_ECM_MAX_DATA, 0);
        if (!ses()->GetSesPage(&request, code, FSA_ECM_MAX_DATA, page.data()))
            return {};
        // Trims to the 4-byte header plus the length held big-endian in bytes 2 and 3: bytes 0x00
        // 0x24 there keep 40 bytes, never more than FSA_ECM_MAX_DATA.
        page.resize(std::min<size_t>(page.size(), 4 + (page[2] << 8 | page[3])));
        return page;
    }

    TreePtr<VynAdapter> adapter_;
    Ret ret_;
};

TEST_F(VynEnclosureSimTest, TheBuiltInEnclosuresPagesAreTheFixtures)
{
    build();
    ASSERT_NE(ses(), nullptr);
    const struct {
        unsigned char code;
        const char* file;
    } pages[] = {
        {0x00, "ses2_default_supported.hex"},     {0x01, "ses2_default_configuration.hex"},
        {0x02, "ses2_default_status.hex"},        {0x07, "ses2_default_descriptors.hex"},
        {0x0A, "ses2_default_additional.hex"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.file);
        // Each page the device reads must match its fixture byte for byte, compared as hex dumps.
        EXPECT_EQ(hexText(simulatedPage(p.code)), hexText(vyntest::readHexPage(p.file)));
    }
    EXPECT_FALSE(ses()->supportsDiagnosticPage(SES_PAGE_STRING_IN));
    // String In is not listed, and reading it yields nothing.
    EXPECT_TRUE(simulatedPage(SES_PAGE_STRING_IN).empty());
}

TEST_F(VynEnclosureSimTest, TheFruPagesOfTheOutsideModelAreTheFixtures)
{
    // One SAF-TE processor at 0:9 with two slots and a fan, named as the outside model, so its
    // build reads FRU pages.
    build("adapter0.encl0 = safte 0:9 slots=2 fans=1 vendor=IBM product=EXP400\n");
    RaidObject* node = device(9);
    ASSERT_NE(node, nullptr);
    ASSERT_STREQ(node->typeName(), "VynEnclosure");
    auto* e = static_cast<VynEnclosure*>(node);
    for (const auto& [code, file] : {std::make_pair(1, "safte_fru_configuration.hex"),
                                     std::make_pair(7, "safte_fru_descriptors.hex")}) {
        SCOPED_TRACE(file);
        SCSICommand read;
        // Each page is read through pass-through with room for 2048 bytes.
        read.initReadSES(static_cast<unsigned char>(code), 2048);
        ASSERT_EQ(e->scsiPassThruCommand(read), Ret(0));
        const std::vector<unsigned char> fixture = vyntest::readHexPage(file);
        const auto* data = static_cast<const unsigned char*>(read.getReadData().Ptr());
        // Trimmed like simulatedPage, but bounded by the bytes the command actually returned.
        const size_t length = std::min<size_t>(4u + (data[2] << 8 | data[3]), read.getReadData().Size());
        EXPECT_EQ(hexText(std::vector<unsigned char>(data, data + length)), hexText(fixture));
    }
    // The build read them: the items carry the FRU data.
    ASSERT_NE(e->getSafteSlot(1), nullptr);
    ASSERT_NE(e->getSafteSlot(1)->getIbmFruInfo(), nullptr);
    EXPECT_STREQ(e->getSafteSlot(1)->getIbmFruInfo()->getSerialNum(), "SN00101");
    ASSERT_NE(e->getSafteFan(0)->getIbmFruInfo(), nullptr);
}

TEST_F(VynEnclosureSimTest, TheBuiltInEnclosuresElementsAsDecoded)
{
    build();
    VynSES2EnclosureDevice* enclosure = ses();
    ASSERT_NE(enclosure, nullptr);
    EXPECT_TRUE(enclosure->isSESDataValid());
    EXPECT_EQ(enclosure->getFanCount(), 2);
    EXPECT_EQ(enclosure->getPowerSupplyCount(), 2);
    EXPECT_EQ(enclosure->getTempSensorCount(), 1);
    const std::vector<QVRN_SES_TYPE_DESCRIPTOR_HEADER> headers = enclosure->getTypeDescriptorHeaders();
    // Five type headers: eight slots of type 1 come first and one element of type 14 last.
    ASSERT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers[0].elementType, 1);
    EXPECT_EQ(headers[0].numPossibleElements, 8);
    EXPECT_EQ(headers[4].elementType, 14);
    EXPECT_EQ(headers[4].numPossibleElements, 1);
    for (unsigned long s = 0; s < 8; ++s) {
        SESDeviceSAS* slot = enclosure->getSESDeviceSAS(s);
        ASSERT_NE(slot, nullptr) << s;
        EXPECT_EQ(std::string(slot->getDescriptor()), "Slot 0" + std::to_string(s));
    }
    int enclosureElements = 0;
    // Exactly one child of element type 14 must exist, with its own descriptor.
    for (RaidObject* child : enclosure->getChildren())
        if (child->isInstanceOf("SESElement") && static_cast<SESElement*>(child)->getType() == 14) {
            ++enclosureElements;
            EXPECT_STREQ(static_cast<SESElement*>(child)->getDescriptor(), "Enclosure 00");
        }
    EXPECT_EQ(enclosureElements, 1);
}

TEST_F(VynEnclosureSimTest, WithoutPageTenTheElementsComeFromPagesOneTwoAndSeven)
{
    startController("base = default\n");
    std::vector<unsigned> asked;
    // Registered before the controller opens, so every page read made while the device is
    // constructed reaches this handler; any page other than 0, 1, 2 or 7 is answered with status
    // 20.
    sim().addEnclosureHandler(100u << 16 | EM_SUB_SCSI_RECEIVE_DIAGNOSTIC,
                              [&asked](vyn::hostsim::ControllerState&, const vyn::hostsim::EmRequest& q,
                                       vyn::hostsim::EmReply& r) {
                                  asked.push_back(q.param[1]);
                                  const char* file = q.param[1] == 0   ? "ses2_supported_without_additional.hex"
                                                     : q.param[1] == 1 ? "ses2_default_configuration.hex"
                                                     : q.param[1] == 2 ? "ses2_default_status.hex"
                                                     : q.param[1] == 7 ? "ses2_default_descriptors.hex"
                                                                       : nullptr;
                                  if (file == nullptr)
                                      r.status = 20;
                                  else
                                      r.data = vyntest::readHexPage(file);
                              });
    adapter_ = openController();
    TreePtr<VynSES2EnclosureDevice> enclosure(new VynSES2EnclosureDevice(adapter_.get(), nullptr, 8, 0));
    // The page list lacks page 10, so it is never asked for, and the reads come in the order 0, 1,
    // 2, 7.
    EXPECT_EQ(asked, (std::vector<unsigned>{0, 1, 2, 7}));
    EXPECT_TRUE(enclosure->isSESDataValid());
    EXPECT_EQ(enclosure->getFanCount(), 2);
    for (unsigned long s = 0; s < 8; ++s) {
        ASSERT_NE(enclosure->getSESDevice(s), nullptr) << s;
        EXPECT_EQ(std::string(enclosure->getSESDevice(s)->getDescriptor()), "Slot 0" + std::to_string(s));
    }
    // Without additional status no slot knows its SAS phys.
    EXPECT_EQ(enclosure->getSESDeviceSAS(0), nullptr);
}

TEST_F(VynEnclosureSimTest, Ses2IdentifyAndAlarmChangeTheElementsTheNextBuildSees)
{
    build("adapter0.encl0 = ses2 0:8 alarm=1\n");
    ASSERT_NE(ses(), nullptr);
    EXPECT_EQ(ses()->identifyDevice(true), Ret(0));
    EXPECT_NE(enclosureLine().find("ident=14:0"), std::string::npos) << enclosureLine();
    EXPECT_EQ(ses()->setAlarmState(ALARM_SILENCE), Ret(0));
    EXPECT_NE(enclosureLine().find("alarm_state=silenced"), std::string::npos) << enclosureLine();

    // The old tree is dropped and ret_ cleared before reopening, so the rebuild reads the
    // simulator's changed state afresh.
    adapter_.reset();
    ret_ = Ret();
    adapter_ = openController();
    adapter_->buildChildren(ret_);
    ASSERT_NE(ses(), nullptr);
    unsigned long alarm = 0, identified = 0;
    for (RaidObject* child : ses()->getChildren()) {
        if (!child->isInstanceOf("SESElement"))
            continue;
        auto* element = static_cast<SESElement*>(child);
        if (element->getType() == SES_TYPE_AUDIBLE_ALARM)
            alarm = element->getStatus();
        if (element->getType() == 14)
            identified = element->getStatusWord() >> 8 & 0x80;
    }
    EXPECT_EQ(alarm, static_cast<unsigned long>(ALARM_SILENCE));
    EXPECT_EQ(identified, 0x80u);
    EXPECT_EQ(ses()->identifyDevice(false), Ret(0));
    // Identify off removes every ident entry from the line.
    EXPECT_EQ(enclosureLine().find("ident="), std::string::npos) << enclosureLine();
}

TEST_F(VynEnclosureSimTest, SafteRequestsChangeTheSimulatedEnclosure)
{
    // A SAF-TE processor at 0:9 with four slots and an alarm; the drive at target 2 sits in one of
    // its slots.
    build("adapter0.encl0 = safte 0:9 slots=4 alarm=1\n");
    RaidObject* node = device(9);
    ASSERT_NE(node, nullptr);
    ASSERT_STREQ(node->typeName(), "VynEnclosure");
    auto* e = static_cast<VynEnclosure*>(node);
    EXPECT_TRUE(e->getSpeakerPresent());
    EXPECT_EQ(e->getSpeakerStatus(), 0);
    EXPECT_EQ(e->setAlarmState(ALARM_TEST), Ret(0));
    EXPECT_NE(enclosureLine().find("alarm_state=sounding"), std::string::npos) << enclosureLine();
    EXPECT_EQ(e->identifyDevice(true), Ret(0));
    EXPECT_NE(enclosureLine().find("ident=14:0"), std::string::npos);
    // A drive in a SAF-TE slot blinks through its enclosure.
    EXPECT_EQ(static_cast<PhysicalDevice*>(device(2))->identifyDevice(true), Ret(0));
    // The drive's identify adds its slot entry before the enclosure's own.
    EXPECT_NE(enclosureLine().find("ident=1:2,14:0"), std::string::npos) << enclosureLine();

    // The next build sees the speaker on.
    adapter_.reset();
    ret_ = Ret();
    adapter_ = openController();
    adapter_->buildChildren(ret_);
    e = static_cast<VynEnclosure*>(device(9));
    EXPECT_EQ(e->getSpeakerStatus(), 1);
    EXPECT_EQ(e->setAlarmState(ALARM_SILENCE), Ret(0));
    EXPECT_NE(enclosureLine().find("alarm_state=silenced"), std::string::npos);
    EXPECT_EQ(e->identifyDevice(false), Ret(0));
    EXPECT_EQ(static_cast<PhysicalDevice*>(device(2))->identifyDevice(false), Ret(0));
    EXPECT_EQ(enclosureLine().find("ident="), std::string::npos) << enclosureLine();
}

TEST_F(VynEnclosureSimTest, TheSimulatorRefusesMalformedEnclosureRequestsAndKeepsItsState)
{
    // An SES-2 device (encl0) and a SAF-TE processor (encl1) side by side, so each case can also
    // check that the other enclosure is left alone.
    build("adapter0.encl0 = ses2 0:8 alarm=1\nadapter0.encl1 = safte 0:9 slots=4\n");
    const std::string ses2Line = enclosureLine();
    const std::string safteLine = sim().controller(0).objects.at("encl1");
    // A control page as long as the enclosure's, every element selected
    // with its identify bit: what each malformed variant must not do.
    std::vector<unsigned char> full = vyntest::readHexPage("ses2_default_status.hex");
    // 8 + 36 + 8 + 8 = 60 bytes: a header and one overall plus eight slot elements, then two pairs
    // for alarm and enclosure.
    full.resize(8 + 4 * (1 + 8) + 4 * (1 + 1) + 4 * (1 + 1));  // slots, alarm, enclosure
    full[0] = 2;
    // The loop sets every 4-byte element from offset 8 to 56; the last one ends exactly at 60.
    for (size_t at = 8; at + 4 <= full.size(); at += 4) {
        full[at] = 0x80;
        full[at + 1] = 0x80;
        full[at + 2] = 0x02;
    }
    struct Case {
        const char* what;
        uint32_t command, sub, p0, p1;
        std::vector<unsigned char> data;
    };
    std::vector<unsigned char> wrongCode = full;
    wrongCode[0] = 1;
    // Each case breaks one thing in an otherwise well-formed request; p0 picks the enclosure as
    // the case names read it (0 the SES-2 device, 1 the SAF-TE processor, 7 none).
    const Case cases[] = {
        {"control page cut short", 100, 0x2000, 0, 2, std::vector<unsigned char>(full.begin(), full.begin() + 20)},
        {"another page code", 100, 0x2000, 0, 2, wrongCode},
        {"another page asked for", 100, 0x2000, 0, 4, full},
        {"no such enclosure", 100, 0x2000, 7, 2, full},
        {"control page to a SAF-TE processor", 100, 0x2000, 1, 2, full},
        {"slot past the last", 3, 0x402, 1, 4, {}},
        {"SAF-TE identify of an SES-2 device", 2, 0x285, 0, 0, {}},
        {"alarm of a SAF-TE processor without one", 2, 0x100, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSA_ENCLOSURE_MGT request;
        std::memset(&request, 0, sizeof request);
        request.command = c.command;
        request.subCommand = c.sub;
        request.param[0] = c.p0;
        request.param[1] = c.p1;
        std::vector<unsigned char> data = c.data;
        request.dataLength = static_cast<uint32_t>(data.size());
        // Data is attached only when the case has some; the SAF-TE cases send none.
        if (!data.empty())
            FsaSetEnclosureMgtData(&request, data.data());
        // A fresh write handle for each case; a null one would make the refusal prove nothing.
        FsaWriteHandleGrabber handle(adapter_.get(), nullptr);
        ASSERT_NE(handle.getAdapterRWHandle(), nullptr);
        // Each variant must be refused and must leave both enclosure lines exactly as built.
        EXPECT_NE(fsaExports().FsaEnclosureMgt(handle.getAdapterRWHandle(), &request), FSA_STS_SUCCESS);
        EXPECT_EQ(enclosureLine(), ses2Line);
        EXPECT_EQ(sim().controller(0).objects.at("encl1"), safteLine);
    }
}

}  // namespace
