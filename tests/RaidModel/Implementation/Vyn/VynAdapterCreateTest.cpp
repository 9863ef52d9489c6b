// Creating a logical drive on a controller of the family, on the scripted
// exports: the refusals and their order, which drives get prepared, and the
// words each creation call receives.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "FamilyTest.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynBasicLogicalDrive.h"
#include "RaidModel/Implementation/Vyn/VynLogicalDriveInfo.h"
#include "RaidModel/Implementation/Vyn/VynPhysicalDeviceAttach.h"
#include "RaidModel/Interface/Channel.h"
#include "RaidModel/Interface/Features.h"
#include "RaidModel/Interface/HardDrive.h"
#include "ScriptedFsaExports.h"
#include "common/LogicalDriveSpec.h"
#include "common/Ret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using vyntest::ScriptedFsaExports;
using vyntest::words;

// The extent fields by value: the record is packed.
uint64_t startOf(const FSA_STORAGE_DEVICE_SPACE& space) { return space.start; }
// gtest's EXPECT_EQ binds its arguments by reference, and a reference to a packed member may be
// misaligned, so these helpers return copies for the comparisons to take.
uint64_t lengthOf(const FSA_STORAGE_DEVICE_SPACE& space) { return space.length; }

// Output bytes for each scripted FsaOpenAdapter2A. No test compares any call against their value;
// the open only needs to succeed with some handle output.
const std::vector<uint8_t> kFakeHandle = {0x34, 0x12, 0, 0, 0, 0, 0, 0};

// Firmware drive states as the device record gives them.
constexpr uint32_t kReady = 1;
// Of the states used here, 0, 2 and 4 lead to FsaInitStorageDeviceForFsa before a build, 1 does
// not, and 7 is refused as an invalid member state.
constexpr uint32_t kNeedsPreparing = 0;

// The drive texts: none (the constructor wants writable text).
char blank[] = "";

// A drive whose JBOD flag a test sets.
class TestDrive : public HardDrive {
public:
    // The HardDrive is always built as PD_READY with blank texts. Whether the controller prepares
    // or refuses a drive comes from the firmware state in the attachment that addDrive adds, not
    // from these arguments.
    TestDrive(Adapter* adapter, Channel* channel, unsigned long deviceID)
        : HardDrive(adapter, channel, deviceID, 0ull, PD_READY, blank, blank, blank, blank, false,
                    static_cast<EnumHardDriveCacheMode>(4), false, false, false, blank, false)
    {
    }
    // Writes the inherited jbod field directly, so a test can mark a pass-through drive without
    // any firmware call.
    void setJbod(bool on) { jbod = on; }
};

// Each test gets a new adapter with a single SCSI channel 0 and new scripted exports. Drives and
// logical drives are added to that tree before the request is made, and the counts and arguments
// are then read back from fsa.
class VynAdapterCreateTest : public vyntest::FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        fsa = std::make_unique<ScriptedFsaExports>();
        // Every call not scripted succeeds without output, the open excepted.
        fsa->answerUnscripted(FSA_STS_SUCCESS);
        // Sixty-four queued successful opens, each returning kFakeHandle, leave enough write
        // handles for every creation a test here makes.
        fsa->scriptTimes("FsaOpenAdapter2A", 64, FSA_STS_SUCCESS, kFakeHandle);
        const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord(4);
        // The channel and everything added later are created with bare new and hung off this
        // adapter through addChild; TearDown releases only the adapter and the exports.
        adapter.reset(new VynAdapter(&record, nullptr, 0, nullptr, nullptr));
        channel = new Channel(adapter.get(), 0, CHANNEL_TYPE_SCSI, SPEED_UNSET);
        adapter->addChild(channel);
        // A zero capability word keeps the write-policy check and the single creation call off
        // until a test sets the bits that turn them on.
        setCapabilities(0);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the adapter first, then the exports, then
        // the base fixture.
        adapter.reset();
        fsa.reset();
        FamilyTest::TearDown();
    }

    // The capability word of the general information; the features are set
    // afterwards, as the general information would reset them.
    void setCapabilities(uint32_t word)
    {
        // Copies the whole current general information so that only the option word changes when
        // it is written back.
        FSA_GENERAL_INFO2 info = *adapter->getFsaInfo();
        // The word is stored little-endian at its offset in the raw bytes.
        faPutLe32(info.bytes + GI_OPTION_WORD3, word);
        adapter->setFsaGeneralInfo(&info);
    }

    // A hard drive at channel 0, device `id`, with the family's attachment in
    // firmware state `state`.
    TestDrive* addDrive(unsigned id, uint32_t state = kReady, bool jbod = false)
    {
        // The same id serves as the model's device id and as the attachment's target id, so a
        // chunk on device `id` finds this drive.
        auto* drive = new TestDrive(adapter.get(), channel, id);
        drive->setJbod(jbod);
        channel->addChild(drive);
        FSA_STORAGE_DEVICE_INFO info = {};
        info.address.busNumber = 0;
        // The cast keeps the low byte only, so ids must stay below 256 to match the device id.
        info.address.targetId = static_cast<uint8_t>(id);
        // This usage word is the firmware state that the creation checks and the preparation
        // decision read.
        info.storageDeviceUsage = state;
        // The attachment is not kept here. Built against the channel and drive, it is what the
        // adapter finds for the drive; a drive without one is refused as having no VYN attachment.
        new VynPhysicalDeviceAttach(channel, drive, &info, nullptr);
        return drive;
    }

    // A drive with no attachment of the family.
    void addBareDrive(unsigned id) { channel->addChild(new TestDrive(adapter.get(), channel, id)); }

    // A logical drive of the family with id `id` over container `number`.
    void addLogicalDrive(unsigned id, uint32_t number, EnumRaidLevel level)
    {
        FSA_CONTAINER_INFO_EXTND record = {};
        // Word 0 is the container number. The volume test expects 3 and 7 among its creation
        // words, so this is what a RAID volume sends for each member.
        faPutLe32(record.bytes, number);
        faPutLe32(record.bytes + 4, 0x5A000000 + number);
        auto* info = new VynLogicalDriveInfo(&record, nullptr, nullptr);
        adapter->addLogicalInfo(info);
        // The level given here is what the volume checks compare, as in the row refused for
        // dissimilar member RAID levels.
        adapter->addChild(new VynBasicLogicalDrive(info, adapter.get(), id, level, 0, 0, LD_OPTIMAL, false));
    }

    // Defaults every test relies on: stripe 256, sent as 256 * 1024; all four cache settings 1;
    // write policy 0; priority 0. Init method 0 makes drives that need it be prepared.
    static LogicalDriveSpec spec(EnumRaidLevel level, int initMethod = 0)
    {
        LogicalDriveSpec s(level, static_cast<EnumStripeSize>(256), "Data");
        s.readCache = 1;
        s.writeCache = 1;
        s.orvexaReadCache = 1;
        s.orvexaWriteCache = 1;
        s.orvexaWritePolicy = 0;
        s.initMethod = initMethod;
        s.priority = static_cast<EnumPriorityLevel>(0);
        return s;
    }
    // A chunk of `blocks` blocks from `start` on the drive at channel 0.
    static void onDrive(LogicalDriveSpec& s, unsigned device, unsigned group = 0, unsigned long long start = 128,
                        unsigned long long blocks = 2048)
    {
        // Start and length are counts of 512-byte blocks. The creation sends them multiplied by
        // 512, so the default start 128 arrives as 65536.
        s.addChunk(0, device, start, blocks, group, static_cast<EnumChunkType>(0));
    }
    static void onLogicalDrive(LogicalDriveSpec& s, unsigned id)
    {
        // Only the logical id is set. That makes the chunk name a logical drive of the adapter
        // rather than a device on a channel.
        ChunkSpec chunk;
        chunk.setLogicalID(id);
        s.addChunk(chunk);
    }

    unsigned creations() const
    {
        // Sums every creation entry point, so a test can state that nothing was created whatever
        // level the request had.
        return fsa->count("FsaCreatePrimaryContainer") + fsa->count("FsaCreateRAID50") +
               fsa->count("FsaCreateRAID60") + fsa->count("FsaCreateLogicalDrive") +
               fsa->count("FsaCreateSecondaryContainer");
    }

    std::unique_ptr<ScriptedFsaExports> fsa;
    vyntest::TreePtr<VynAdapter> adapter;
    Channel* channel = nullptr;
};

TEST_F(VynAdapterCreateTest, RefusalsComeInOrderAndPrepareNoDrive)
{
    // Drives 0 and 1 would be prepared before the later checks of each row.
    addDrive(0, kNeedsPreparing);
    addDrive(1, kNeedsPreparing);
    addDrive(2, kReady);
    addDrive(3, 7);  // no state the controller can build on
    addDrive(4, kReady, true);
    addBareDrive(5);
    addLogicalDrive(0, 0, RAID_LEVEL_5);
    addLogicalDrive(1, 1, RAID_LEVEL_1);
    // RAID 50 is enabled here, while RAID 60, 1E and 6 stay off, as the not-supported rows show
    // with value=0.
    adapter->setFeature(featRaid50, 1);

    // `code` is the general return (-1 not supported, -2 bad parameter), `value` is the signed
    // return, and `line` is the exact error-log text.
    struct Row {
        const char* what;
        LogicalDriveSpec request;
        int code;
        int value;
        std::string line;
    };
    auto bad = [](const char* text, int value) {
        return "*** Bad Parameter: " + std::string(text) + ", paramValue=" + std::to_string(value) + " ***";
    };
    std::vector<Row> rows;
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_RAID_VOLUME);
        onLogicalDrive(s, 0);
        // A volume over a single logical drive is refused with the member count, 1, as its value.
        rows.push_back({"volume over one drive", s, -2, 1, bad("too few RAID Volume members", 1)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_5);
        onDrive(s, 0);
        onLogicalDrive(s, 0);
        onDrive(s, 1);
        rows.push_back({"RAID 5 of a logical and two hard drives", s, -2, 0,
                        bad("not all members were physical drives", 0)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_50);
        onDrive(s, 0, 0);
        onDrive(s, 1, 2);
        rows.push_back({"groups 0 and 2", s, -2, 0, bad("discontiguous RAID group numbers", 0)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_1);
        onDrive(s, 0);
        onDrive(s, 4);
        rows.push_back({"JBOD member of a RAID 1", s, -2, 0,
                        bad("JBOD configured drive specified as logical drive member", 0)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_6RS);
        onDrive(s, 0);
        rows.push_back({"RAID 6 Reed-Solomon", s, -1, 0,
                        "*** Not Supported: RAID level not supported by adapter: FeatRaid6, value=0 ***"});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_60RS);
        onDrive(s, 0);
        rows.push_back({"RAID 60 Reed-Solomon", s, -1, 0,
                        "*** Not Supported: RAID level not supported by adapter: FeatRaid60, value=0 ***"});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_1E);
        onDrive(s, 0);
        rows.push_back({"RAID 1E", s, -1, 0,
                        "*** Not Supported: RAID level not supported by adapter: FeatRaid1E, value=0 ***"});
    }
    // These raw enum values are each refused as an invalid RAID level, with the value itself as
    // the signed return.
    for (int level : {3, 4, 6, 8, 10, 12, 20}) {
        LogicalDriveSpec s = spec(static_cast<EnumRaidLevel>(level));
        onDrive(s, 0);
        rows.push_back({"level", s, -2, level, bad("invalid RAID level", level)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_5);
        onDrive(s, 0);
        onDrive(s, 9);
        // The value 1 is the index of the chunk on device 9, the second chunk, where no drive
        // exists.
        rows.push_back({"nothing at the address", s, -2, 1, bad("member not found", 1)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_RAID_VOLUME);
        onLogicalDrive(s, 0);
        onLogicalDrive(s, 1);
        rows.push_back({"volume over RAID 5 and RAID 1", s, -2, 0, bad("dissimilar member RAID levels", 0)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_5);
        // With an unset device id the chunk addresses channel 0 itself, which is neither a
        // HardDrive nor a LogicalDrive.
        s.addChunk(0, ChunkSpec::UNSET_ID, 0, 100, 0, static_cast<EnumChunkType>(0));  // the channel
        rows.push_back({"a channel as member", s, -2, 0,
                        bad("illegal member object type (not a HardDrive or LogicalDrive)", 0)});
    }
    rows.push_back({"no chunks", spec(RAID_LEVEL_5), -2, 0, bad("no valid members specified", 0)});
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_5);
        onDrive(s, 0);
        onDrive(s, 1);
        onDrive(s, 5);
        // Drive 5 has no attachment; the value 2 is its chunk's index.
        rows.push_back({"drive without attachment", s, -2, 2,
                        bad("HardDrive had no VYN attachment (the drive was probably not physically found in the "
                            "system)",
                            2)});
    }
    {
        LogicalDriveSpec s = spec(RAID_LEVEL_5);
        onDrive(s, 0);
        onDrive(s, 1);
        onDrive(s, 3);
        // Drive 3 is in state 7. It is refused at chunk index 2, after drives 0 and 1 have passed
        // the state check.
        rows.push_back({"drive in state 7", s, -2, 2, bad("invalid member state", 2)});
    }
    {
        // The state check of group 0 comes before the gap after it.
        LogicalDriveSpec s = spec(RAID_LEVEL_50);
        onDrive(s, 3, 0);
        onDrive(s, 0, 2);
        rows.push_back({"state before gap", s, -2, 0, bad("invalid member state", 0)});
    }

    // Each row counts its own line before and after, so a line logged by an earlier row never
    // makes a later row pass.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const unsigned before = errorCount(row.line);
        const Ret ret = adapter->createLogicalDrive(row.request);
        EXPECT_EQ(ret.getReturn(), row.code);
        EXPECT_EQ(ret.getSignedReturn(), row.value);
        EXPECT_EQ(errorCount(row.line), before + 1) << row.line;
    }
    // Drives 0 and 1 need preparing and appear in several rows, yet nothing is prepared: every
    // refusal comes before any preparation, creation or container call.
    EXPECT_EQ(fsa->count("FsaInitStorageDeviceForFsa"), 0u);
    EXPECT_EQ(creations(), 0u);
    EXPECT_EQ(fsa->count("FsaContainer"), 0u);
}

TEST_F(VynAdapterCreateTest, TheOrvexaWritePolicyIsCheckedOnlyWhenTheControllerTakesIt)
{
    addDrive(0);
    LogicalDriveSpec s = spec(RAID_LEVEL_SIMPLE_VOLUME);
    onDrive(s, 0);
    // Policy 5 is accepted while the capability word is 0 and refused once bit 0x8000 is set; the
    // single creation count below shows the second request never reached the firmware.
    s.orvexaWritePolicy = 5;
    EXPECT_EQ(adapter->createLogicalDrive(s).getReturn(), 0);
    setCapabilities(0x8000);
    const Ret ret = adapter->createLogicalDrive(s);
    EXPECT_EQ(ret.getReturn(), -1);
    EXPECT_EQ(ret.getSignedReturn(), 5);
    EXPECT_EQ(errorCount("*** Not Supported: not supported write back cache setting, value=5 ***"), 1u);
    EXPECT_EQ(fsa->count("FsaCreatePrimaryContainer"), 1u);
}

TEST_F(VynAdapterCreateTest, AJbodDriveMakesASimpleVolumeWithoutBuild)
{
    // The state asks for preparation, but the JBOD flag wins and no FsaInitStorageDeviceForFsa is
    // sent.
    addDrive(0, kNeedsPreparing, true);
    // The first output word, 6, becomes the unsigned return of the creation.
    fsa->script("FsaCreatePrimaryContainer", FSA_STS_SUCCESS, words({6, 0x5A000006, 0}));
    LogicalDriveSpec s = spec(RAID_LEVEL_SIMPLE_VOLUME);
    onDrive(s, 0, 0, 128, 4096);
    const Ret ret = adapter->createLogicalDrive(s);
    EXPECT_EQ(ret.getReturn(), 0);
    EXPECT_EQ(ret.getUnsignedReturn(), 6u);
    // A drive passed through as JBOD is taken as it is.
    EXPECT_EQ(fsa->count("FsaInitStorageDeviceForFsa"), 0u);
    const auto args = fsa->arguments("FsaCreatePrimaryContainer");
    ASSERT_EQ(args.size(), 1u);
    // Type 3 (the method given), one member, 256 KB stripe, no cache, no build.
    EXPECT_EQ(args[0], (std::vector<uint64_t>{3, 1, 256 * 1024, 0, 0, 1}));
    ASSERT_EQ(fsa->lastSpaces().size(), 1u);
    // The chunk's 128 blocks and 4096 blocks arrive as byte offsets and lengths, multiplied by
    // 512.
    EXPECT_EQ(startOf(fsa->lastSpaces()[0]), 128u * 512);
    EXPECT_EQ(lengthOf(fsa->lastSpaces()[0]), 4096u * 512);
    EXPECT_EQ(fsa->lastName(), "Data");
}

TEST_F(VynAdapterCreateTest, DrivesNotReadyArePreparedUnlessNothingIsBuilt)
{
    addDrive(0, kReady);
    addDrive(1, 0);
    addDrive(2, 2);
    addDrive(3, 4);
    auto request = [](int method) {
        LogicalDriveSpec s = spec(RAID_LEVEL_5, method);
        for (unsigned d = 0; d < 4; ++d)
            onDrive(s, d);
        return s;
    };
    EXPECT_EQ(adapter->createLogicalDrive(request(0)).getReturn(), 0);
    const auto prepared = fsa->arguments("FsaInitStorageDeviceForFsa");
    ASSERT_EQ(prepared.size(), 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(prepared[i], (std::vector<uint64_t>{1, 0, i + 1, 0, 1}));
    // Preparing comes before the creation.
    const auto& calls = fsa->calls();
    // Position of the first call of that name in the recorded list of calls.
    auto at = [&calls](const char* name) { return std::find(calls.begin(), calls.end(), name) - calls.begin(); };
    EXPECT_LT(at("FsaInitStorageDeviceForFsa"), at("FsaCreatePrimaryContainer"));

    // Method 4 builds nothing and prepares nothing.
    EXPECT_EQ(adapter->createLogicalDrive(request(4)).getReturn(), 0);
    // The count stays at 3 from the first request: method 4 sends no preparation.
    EXPECT_EQ(fsa->count("FsaInitStorageDeviceForFsa"), 3u);
    // The last creation word is 1 for method 4, the same value the JBOD test shows for no build.
    EXPECT_EQ(fsa->arguments("FsaCreatePrimaryContainer").back().back(), 1u);

    // A failed preparation stops before anything is created.
    fsa->script("FsaInitStorageDeviceForFsa", FSA_STS_SUCCESS);
    // Drive 1's preparation succeeds and drive 2's fails with 112, so 3 + 2 = 5 preparations in
    // all; drive 3 is never prepared and the creation count stays 2.
    fsa->script("FsaInitStorageDeviceForFsa", 112);
    const Ret failed = adapter->createLogicalDrive(request(1));
    EXPECT_EQ(failed.getReturn(), -5);
    EXPECT_EQ(failed.getAPIReturn(), 112u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaInitStorageDeviceForFsa() fsaStatus=112 ***"), 1u);
    EXPECT_EQ(fsa->count("FsaInitStorageDeviceForFsa"), 5u);
    EXPECT_EQ(fsa->count("FsaCreatePrimaryContainer"), 2u);
}

TEST_F(VynAdapterCreateTest, TheSingleCreationCallTakesCodesAndNoDelay)
{
    // Bit 0x8 routes creation through FsaCreateLogicalDrive; bit 0x8000 makes write policy 3 a
    // checked and accepted value.
    setCapabilities(0x8 | 0x8000);
    for (unsigned d = 0; d < 4; ++d)
        addDrive(d);
    fsa->script("FsaCreateLogicalDrive", FSA_STS_SUCCESS, words({9, 0x5A000009, 0}));
    LogicalDriveSpec s = spec(RAID_LEVEL_10, 2);
    for (unsigned d = 0; d < 4; ++d)
        onDrive(s, d, d / 2);
    s.readCache = 2;
    s.orvexaReadCache = 2;
    s.writeCache = 3;
    s.orvexaWriteCache = 2;
    s.orvexaWritePolicy = 3;
    s.priority = static_cast<EnumPriorityLevel>(7);
    const Ret ret = adapter->createLogicalDrive(s);
    EXPECT_EQ(ret.getReturn(), 0);
    EXPECT_EQ(ret.getUnsignedReturn(), 9u);
    const auto args = fsa->arguments("FsaCreateLogicalDrive");
    ASSERT_EQ(args.size(), 1u);
    // Level code 4, two groups, four drives, 256 KB, cache words {1, 1, 1,
    // 1}, method 2 as init code 3, any other priority as 2, policy 3.
    EXPECT_EQ(args[0], (std::vector<uint64_t>{4, 2, 4, 256 * 1024, 1, 1, 1, 1, 3, 2, 3}));
    // Unlike the primary-container path, this call takes the priority as a word and sets no delay
    // afterwards.
    EXPECT_EQ(fsa->count("FsaContainer"), 0u);
    EXPECT_EQ(traceLog().find("FsaCreateLogicalDrive() - SUCCESS") != std::string::npos, true);

    // Init and priority codes of the other values.
    struct Codes {
        int method;
        int priority;
        uint64_t init;
        uint64_t code;
    };
    // Traced: method 0→2, 1→1, 3→0, 4→4 as init codes; priority 0→0, 1→1, 2→2. With the first
    // request's 2→3 and 7→2, every value seen is covered.
    const Codes codes[] = {{0, 0, 2, 0}, {1, 1, 1, 1}, {3, 2, 0, 2}, {4, 0, 4, 0}};
    for (const Codes& c : codes) {
        s.initMethod = c.method;
        s.priority = static_cast<EnumPriorityLevel>(c.priority);
        EXPECT_EQ(adapter->createLogicalDrive(s).getReturn(), 0);
        const auto last = fsa->arguments("FsaCreateLogicalDrive").back();
        EXPECT_EQ(last[8], c.init) << c.method;
        EXPECT_EQ(last[9], c.code) << c.priority;
    }
}

TEST_F(VynAdapterCreateTest, Raid50TakesDrivesPerGroupAndTheDelayAfterIt)
{
    for (unsigned d = 0; d < 6; ++d)
        addDrive(d);
    adapter->setFeature(featRaid50, 1);
    fsa->script("FsaCreateRAID50", FSA_STS_SUCCESS, words({4, 0x5A000004, 0}));
    LogicalDriveSpec s = spec(RAID_LEVEL_50, 1);
    // Groups alternate in chunk order; the records go group by group.
    for (unsigned d = 0; d < 6; ++d)
        onDrive(s, d, d % 2, 128 * (d + 1));
    s.writeCache = 2;
    const Ret ret = adapter->createLogicalDrive(s);
    EXPECT_EQ(ret.getReturn(), 0);
    EXPECT_EQ(ret.getUnsignedReturn(), 4u);
    const auto args = fsa->arguments("FsaCreateRAID50");
    ASSERT_EQ(args.size(), 1u);
    // Word 1 is 3, the drives per group (six drives in two groups), and word 2 is 6, the total.
    EXPECT_EQ(args[0], (std::vector<uint64_t>{27, 3, 6, 256 * 1024, 0, 2, 0}));
    // Group 0's drives in chunk order, then group 1's.
    const unsigned order[] = {0, 2, 4, 1, 3, 5};
    ASSERT_EQ(fsa->lastSpaces().size(), 6u);
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(fsa->lastSpaces()[k].device.targetId, order[k]);
        EXPECT_EQ(startOf(fsa->lastSpaces()[k]), 128u * 512 * (order[k] + 1));
    }
    // Low priority: a delay of 100 on the new container, after the creation.
    EXPECT_EQ(fsa->arguments("FsaContainer"), (std::vector<std::vector<uint64_t>>{{4, 4, 100}}));
    EXPECT_EQ(fsa->calls().back(), "FsaCloseAdapter");
    // The delay is the last call before the handle is closed, so it follows the creation on the
    // same handle.
    EXPECT_EQ(fsa->calls()[fsa->calls().size() - 2], "FsaContainer");

    // RAID 60 over the same drives goes to its own call.
    adapter->setFeature(featRaid60, 1);
    s.raidLevel = RAID_LEVEL_60;
    EXPECT_EQ(adapter->createLogicalDrive(s).getReturn(), 0);
    ASSERT_EQ(fsa->arguments("FsaCreateRAID60").size(), 1u);
    EXPECT_EQ(fsa->arguments("FsaCreateRAID60")[0][0], 51u);
    // RAID 60 sends its own level word, 51, but the same 3 drives per group.
    EXPECT_EQ(fsa->arguments("FsaCreateRAID60")[0][1], 3u);
}

TEST_F(VynAdapterCreateTest, AFailingDelayIsLoggedAndTheCreationStands)
{
    addDrive(0);
    addDrive(1);
    fsa->script("FsaCreatePrimaryContainer", FSA_STS_SUCCESS, words({2, 0x5A000002, 0}));
    // The delay is scripted to fail with 31 while the creation itself succeeds.
    fsa->script("FsaContainer", 31);
    LogicalDriveSpec s = spec(RAID_LEVEL_1);
    onDrive(s, 0);
    onDrive(s, 1);
    s.priority = static_cast<EnumPriorityLevel>(1);
    const Ret ret = adapter->createLogicalDrive(s);
    EXPECT_EQ(ret.getReturn(), 0);
    EXPECT_EQ(ret.getUnsignedReturn(), 2u);
    EXPECT_EQ(errorCount("FsaContainer(FSA_CO_SET_DELAY) - FAILED (fsaStatus=31)"), 1u);
    // Priority 1 gives a delay of 50 on container 2, where priority 0 in the RAID 50 test gave
    // 100.
    EXPECT_EQ(fsa->arguments("FsaContainer"), (std::vector<std::vector<uint64_t>>{{2, 4, 50}}));
}

TEST_F(VynAdapterCreateTest, AFailedCreationReportsItsCallAndSetsNoDelay)
{
    addDrive(0);
    fsa->script("FsaCreatePrimaryContainer", 17);
    LogicalDriveSpec s = spec(RAID_LEVEL_0);
    onDrive(s, 0);
    const Ret ret = adapter->createLogicalDrive(s);
    EXPECT_EQ(ret.getReturn(), -5);
    EXPECT_EQ(ret.getAPIReturn(), 17u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaCreatePrimaryContainer() fsaStatus=17 ***"), 1u);
    // The creation failed, so no delay call follows it.
    EXPECT_EQ(fsa->count("FsaContainer"), 0u);
}

TEST_F(VynAdapterCreateTest, ARaidVolumeJoinsLogicalDrivesAndNothingMore)
{
    addLogicalDrive(0, 3, RAID_LEVEL_5);
    addLogicalDrive(1, 7, RAID_LEVEL_5);
    fsa->script("FsaCreateSecondaryContainer", FSA_STS_SUCCESS, words({8, 0x5A000008, 0}));
    LogicalDriveSpec s = spec(RAID_LEVEL_RAID_VOLUME, 4);
    // Logical drive 1 (container 7) comes first, so the containers are sent as 7 then 3, in chunk
    // order.
    onLogicalDrive(s, 1);
    onLogicalDrive(s, 0);
    const Ret ret = adapter->createLogicalDrive(s);
    EXPECT_EQ(ret.getReturn(), 0);
    const auto args = fsa->arguments("FsaCreateSecondaryContainer");
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], (std::vector<uint64_t>{3, 2, 256 * 1024, 1, 7, 3}));
    // A volume gets no delay call either.
    EXPECT_EQ(fsa->count("FsaContainer"), 0u);

    // The same request again, now refused by the firmware; the error names the secondary-container
    // call.
    fsa->script("FsaCreateSecondaryContainer", 421);
    const Ret failed = adapter->createLogicalDrive(s);
    EXPECT_EQ(failed.getReturn(), -5);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaCreateSecondaryContainer() fsaStatus=421 ***"), 1u);
}

// A drive left to the library's default name gets its name where it is
// made; the name the library gave goes back up in the request, whatever the
// creation answered, for the command to announce. A name given asks nothing.
TEST_F(VynAdapterCreateTest, TheDefaultNameTheLibraryGaveGoesBackWithTheRequest)
{
    // The library's name output, zero-terminated; the test expects it back as "LogicalDrv 5".
    const std::vector<uint8_t> handedBack = {'L', 'o', 'g', 'i', 'c', 'a', 'l', 'D', 'r', 'v', ' ', '5', 0};
    const struct {
        const char* what;
        const char* call;
        uint32_t capabilities;
        bool volume;
        FSA_STATUS status;
        bool byDefault;
    } rows[] = {
        {"a request and its name", "FsaCreatePrimaryContainer", 0, false, FSA_STS_SUCCESS, true},
        {"one request", "FsaCreateLogicalDrive", 0x8, false, FSA_STS_SUCCESS, true},
        {"a volume over logical drives", "FsaCreateSecondaryContainer", 0, true, FSA_STS_SUCCESS, true},
        {"a failed creation", "FsaCreatePrimaryContainer", 0, false, 17, true},
        {"a name given", "FsaCreatePrimaryContainer", 0, false, FSA_STS_SUCCESS, false},
    };
    addDrive(0);
    addDrive(1);
    addLogicalDrive(0, 3, RAID_LEVEL_5);
    addLogicalDrive(1, 7, RAID_LEVEL_5);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        setCapabilities(r.capabilities);
        // The creation is scripted even for the row with a given name, so only nameByDefault
        // decides whether the name is asked for.
        fsa->script(r.call, r.status, words({8, 0x5A000008, 0}));
        fsa->script("FsaGetDefaultNameGiven", FSA_STS_SUCCESS, handedBack);
        LogicalDriveSpec s = spec(r.volume ? RAID_LEVEL_RAID_VOLUME : RAID_LEVEL_1, 4);
        if (r.volume) {
            onLogicalDrive(s, 0);
            onLogicalDrive(s, 1);
        } else {
            onDrive(s, 0);
            onDrive(s, 1);
        }
        s.nameByDefault = r.byDefault;
        // Preset text, so the check below shows the field was written: with the library's name or
        // with an empty string.
        std::strcpy(s.defaultNameTaken, "stale");
        adapter->createLogicalDrive(s);
        EXPECT_EQ(fsa->count(r.call), 1u);
        EXPECT_EQ(fsa->count("FsaGetDefaultNameGiven"), r.byDefault ? 1u : 0u);
        // The failed-creation row still gets the name back, since the name is asked for whatever
        // the creation answered.
        EXPECT_STREQ(s.defaultNameTaken, r.byDefault ? "LogicalDrv 5" : "");
        // Clears the recorded calls so each row's counts start from zero.
        fsa->clearCalls();
    }
}

TEST_F(VynAdapterCreateTest, NoWriteHandleIsBusyAndSendsNothing)
{
    addDrive(0);
    // New exports without the 64 queued opens; the open now fails with 301.
    fsa.reset();
    fsa = std::make_unique<ScriptedFsaExports>();
    fsa->answerUnscripted(FSA_STS_SUCCESS);
    fsa->script("FsaOpenAdapter2A", 301);
    LogicalDriveSpec s = spec(RAID_LEVEL_0);
    onDrive(s, 0);
    const Ret ret = adapter->createLogicalDrive(s);
    // -6 reports Busy, and the call list shows that nothing follows the failed open.
    EXPECT_EQ(ret.getReturn(), -6);
    EXPECT_EQ(errorCount("*** Busy: Failed to obtain FSA API adapter write handle ***"), 1u);
    EXPECT_EQ(fsa->calls(), (std::vector<std::string>{"FsaOpenAdapter2A"}));
}

}  // namespace
