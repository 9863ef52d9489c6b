// Hard drives of the family: the firmware words of each drive operation, the
// shared frame of attachment, write handle and error records, task progress,
// the predictive-failure warning and the XML attributes, on the scripted
// exports; and the drive operations of the command-line program over the
// simulated controller, seen by the next process.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "FamilyTest.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynChannels.h"
#include "RaidModel/Implementation/Vyn/VynChunk.h"
#include "RaidModel/Implementation/Vyn/VynHardDrive.h"
#include "RaidModel/Implementation/Vyn/VynPhysicalDeviceAttach.h"
#include "RaidModel/Interface/Features.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/SCSICommand.h"
#include "ScriptedFsaExports.h"
#include "common/Progress.h"
#include "common/Ret.h"
#include "common/Writer.h"
#include "common/XMLWriter.h"
#include "support/HostRootTest.h"
#include "support/VynconfRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using vyntest::lastLine;

using vyntest::ScriptedFsaExports;
using vyntest::TreePtr;
using vyntest::words;

using vyntest::kWriteHandle;
// The target id shared by the drive, its disk record, the partition records and the task
// descriptors, so expected argument lists and the scsiID="3" attribute all follow from it.
constexpr uint32_t kTarget = 3;

// Drive-operation arguments the fake keeps, by position.
enum DriveOpKept { OP, BUS, TARGET, HAS_BLOCK, WORD1, WORD2, PASSWORD, EXTRA };

// Builds a zeroed storage-device record at target kTarget, so every field not set here reads 0.
// The attachment is made from it, and its 999000 usable blocks reappear as
// maxUsableBlocks="999000" in the XML test.
FSA_STORAGE_DEVICE_INFO diskRecord()
{
    FSA_STORAGE_DEVICE_INFO r;
    std::memset(&r, 0, sizeof r);
    r.address.storageDeviceType = 1;
    r.address.targetId = kTarget;
    r.numBlocksLow = 1000000;
    r.numUsableBlocksLow = 999000;
    r.maxUsableBlocksLow = 999000;
    r.bytesPerBlock = 512;
    r.negotiatedSpeedInMbps = 3000;
    return r;
}

// userForm picks writeToXML, the user form, over writeTo, the full form. An empty string comes
// back when the writer never set the text pointer.
std::string xmlOf(const RaidObject& node, bool userForm)
{
    char* text = nullptr;
    XMLWriter writer(&text);
    if (userForm)
        node.writeToXML(&writer);
    else
        node.writeTo(&writer);
    return text != nullptr ? std::string(text) : std::string();
}

// The names of the attributes of an element text, in order.
std::vector<std::string> attributeNames(const std::string& xml)
{
    // Worked case: for <d a="1" b="2"/> the first =" is at 4, the space before it is at 2, so the
    // name is the one character at 3, "a". The closing quote is found at 7 and the scan resumes
    // from 9, giving "b". The space search works because names hold no spaces.
    std::vector<std::string> names;
    for (size_t eq = xml.find("=\""); eq != std::string::npos; eq = xml.find("=\"", eq + 2)) {
        size_t start = xml.rfind(' ', eq);
        names.push_back(xml.substr(start + 1, eq - start - 1));
        // Jumps to the closing quote of the value, so the next search starts past it.
        eq = xml.find('"', eq + 2);
        if (eq == std::string::npos)
            break;
    }
    return names;
}

// Each test gets an adapter built from a crafted record with one SAS channel under it, and a
// scripted export table that records every firmware call with its arguments.
class VynHardDriveTest : public vyntest::FamilyTest {
protected:
    void SetUp() override
    {
        vyntest::FamilyTest::SetUp();
        // A controller that is never opened: every firmware call is the
        // scripted one.
        const _tagFSA_ADAPTER_ENUM_INFO r = craftedRecord(4);
        // The adapter is built from the record alone, with no open handle.
        adapter.reset(new VynAdapter(&r, nullptr, 0, nullptr, nullptr));
        _tagFSA_CHANNEL_ENUM_INFO c = {};
        channel = new VynSASChannel(adapter.get(), &c, static_cast<EnumSpeed>(400));
        adapter->addChild(channel);
        // Firmware calls that a test leaves unscripted still get an answer, with this status.
        fsa.answerUnscripted(31);
        // The attachments of the SAS channel find their phys.
        fsa.scriptAlways("FsaGetDiskSasPhyInfo", 1);
    }
    // A drive under the channel, with an attachment made from the records
    // unless `attached` is false.
    VynHardDrive* drive(bool attached = true, const FSA_SMART_DATA* smart = nullptr)
    {
        // The block count matches numBlocksLow of diskRecord.
        auto* d = new VynHardDrive(adapter.get(), channel, kTarget, 1000000);
        channel->addChild(d);
        if (attached) {
            const FSA_STORAGE_DEVICE_INFO info = diskRecord();
            // The attachment is not kept here. The tests show the drive finds it, because
            // drive(false) produces the no-attachment errors and drive() does not.
            new VynPhysicalDeviceAttach(channel, d, &info, smart);
        }
        // Returns the drive so each test can call its operations directly.
        return d;
    }
    // The write handle opens for the next change.
    void handleOpens() { fsa.script("FsaOpenAdapter2A", 1, kWriteHandle); }
    // Argument lists of every FsaStorageDevice2 call recorded so far, in call order, indexed by
    // DriveOpKept. The tests read back() for the latest call.
    std::vector<std::vector<uint64_t>> driveOps() const { return fsa.arguments("FsaStorageDevice2"); }

    // Declared before adapter, so it is destroyed after it. Any firmware call the adapter makes
    // while being torn down still reaches the scripted table.
    ScriptedFsaExports fsa;
    TreePtr<VynAdapter> adapter;
    Channel* channel = nullptr;
};

using Operation = std::function<Ret(VynHardDrive&)>;

// One static buffer serves both diagnostic reads in changes(). Because it is static, the lambdas
// can pass a reference that outlives each call. It has the same size and alignment as the buffer
// in the diagnostics test.
DISK_DIAGNOSTIC_STATE& diagnosticState()
{
    alignas(8) static unsigned char record[132];
    return *reinterpret_cast<DISK_DIAGNOSTIC_STATE*>(record);
}

// Every change that reaches the drive through its attachment: its firmware
// call and the label of that call's error record.
struct Change {
    // Label for SCOPED_TRACE. The no-attachment test also matches "setState(5)" against it by
    // text.
    const char* name;
    Operation run;
    // Text of the Bad Parameter record written when the drive has no attachment. It differs
    // between operations, so it is kept per entry.
    const char* missingText;
    // Export name that is scripted and counted for this change.
    const char* call;
    // How the failing call is named in the FSA API Error record. For example, downHardDrive(true)
    // names its operation FSA_SDO_FORCE_DOWN_DEVICE rather than the plain call.
    const char* label;
};

// Built once and shared by the two table-driven tests. Renaming the "setState(5)" entry would
// break the strcmp in the no-attachment test.
const std::vector<Change>& changes()
{
    static const std::vector<Change> all = {
        {"setWriteCacheEnable", [](VynHardDrive& d) { return d.setWriteCacheEnable(true); },
         "Hard drive object had no attachment", "FsaStorageDevice2", "FsaStorageDevice2()"},
        {"setPhysicalDriveCache", [](VynHardDrive& d) { return d.setPhysicalDriveCache(EnumHardDriveCacheMode(0)); },
         "Hard drive object had no attachment", "FsaStorageDevice2", "FsaStorageDevice2()"},
        {"initializeHardDrive", [](VynHardDrive& d) { return d.initializeHardDrive(); },
         "Hard drive object had no attachment", "FsaInitStorageDeviceForFsa", "FsaInitStorageDeviceForFsa()"},
        {"downHardDrive(true)", [](VynHardDrive& d) { return d.downHardDrive(true); },
         "Hard drive object had no attachment", "FsaStorageDevice2",
         "FsaStorageDevice2(x,x,FSA_SDO_FORCE_DOWN_DEVICE,x,x)"},
        {"downHardDrive(false)", [](VynHardDrive& d) { return d.downHardDrive(false); },
         "Hard drive object had no attachment", "FsaStorageDevice2",
         "FsaStorageDevice2(x,x,FSA_SDO_ENABLE_DEVICE,x,x)"},
        {"createJBOD", [](VynHardDrive& d) { return d.createJBOD(); }, "pAttach==NULL", "FsaCreateJBOD",
         "FsaCreateJBOD()"},
        {"deleteJBOD", [](VynHardDrive& d) { return d.deleteJBOD(); }, "pAttach==NULL", "FsaDeleteJBOD",
         "FsaDeleteJBOD()"},
        {"startTask", [](VynHardDrive& d) { return d.startTask(EnumHardDriveTask(1), nullptr); },
         "Hard drive object had no attachment", "FsaStorageDevice2", "FsaStorageDevice2(x,x,x,x,x)"},
        {"startDiskDiagnostic", [](VynHardDrive& d) { return d.startDiskDiagnostic(EnumDiskDiagType(1)); },
         "Hard drive object had no attachment", "FsaOnlineDiskDiagnostic", "FsaOnlineDiskDiagnostic(START)"},
        {"abortDiskDiagnostic", [](VynHardDrive& d) { return d.abortDiskDiagnostic(); },
         "Hard drive object had no attachment", "FsaOnlineDiskDiagnostic", "FsaOnlineDiskDiagnostic(ABORT)"},
        {"getDiskDiagnosticProgress",
         [](VynHardDrive& d) { return d.getDiskDiagnosticProgress(diagnosticState()); },
         "Hard drive object had no attachment", "FsaOnlineDiskDiagnostic", "FsaOnlineDiskDiagnostic(GET_PROGRESS)"},
        {"getDiskDiagnosticResults", [](VynHardDrive& d) { return d.getDiskDiagnosticResults(diagnosticState()); },
         "Hard drive object had no attachment", "FsaOnlineDiskDiagnostic", "FsaOnlineDiskDiagnostic(GET_RESULTS)"},
        {"setATASecurePassword", [](VynHardDrive& d) { return d.setATASecurePassword("pw"); },
         "Hard drive object had no attachment", "FsaStorageDevice2", "FsaStorageDevice2(x,x,x,x,x)"},
        {"clearATASecurePassword", [](VynHardDrive& d) { return d.clearATASecurePassword("pw"); },
         "Hard drive object had no attachment", "FsaStorageDevice2", "FsaStorageDevice2(x,x,x,x,x)"},
        {"SetWearOutParams", [](VynHardDrive& d) { return d.SetWearOutParams(1, 2, 3); },
         "Hard drive object had no attachment", "FSASetWearOutParams", "FSASetWearOutParams()"},
        {"setState(5)", [](VynHardDrive& d) { return d.setState(PD_REBUILDING); }, "HardDrive had no FSA attachment",
         "FsaStorageDevice2", "FsaStorageDevice2(x,x,FSA_SDO_VERIFY_REPLACE,x,x)"},
    };
    return all;
}

TEST_F(VynHardDriveTest, WithoutAnAttachmentNothingReachesTheFirmware)
{
    // Made with no attachment, so every change should stop before any firmware call.
    VynHardDrive* bare = drive(false);
    for (const Change& k : changes()) {
        SCOPED_TRACE(k.name);
        // Cleared per change, so the counts below belong to this change only.
        fsa.clearCalls();
        // setState is the one entry that takes its handle first. Only for it is an open scripted,
        // and only for it is one open call counted.
        const bool stateFive = std::strcmp(k.name, "setState(5)") == 0;
        // Only setState opens its handle before it looks for the attachment.
        if (stateFive)
            handleOpens();
        const Ret ret = k.run(*bare);
        // -2 is the bad-parameter code. The signed return carries the reported paramValue, 0 here.
        EXPECT_EQ(ret.getReturn(), -2);
        EXPECT_EQ(ret.getSignedReturn(), 0);
        EXPECT_EQ(errorCount(std::string("*** Bad Parameter: ") + k.missingText + ", paramValue=0 ***"),
                  1u)
            << errorLog();
        EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), stateFive ? 1u : 0u);
        EXPECT_EQ(fsa.count(k.call), 0u);
        // Empties the error log, because most entries share one missing-attachment text. Without
        // this, the second such change would count 2 records instead of 1.
        vyntest::writeFile(hostFile("/var/log/vynerror.txt"), "");
    }

    // The reads: no attachment, no address to ask about.
    fsa.clearCalls();
    SCSICommand command;
    EXPECT_EQ(bare->scsiPassThruCommand(command).getReturn(), -2);
    // Only the pass-through uses this text. identifyDevice and both progress reads log
    // pAttach==NULL instead, which is why that count is 3.
    EXPECT_EQ(errorCount("*** Bad Parameter: Hard drive object had no attachment, paramValue=0 ***"), 1u);
    EXPECT_EQ(bare->identifyDevice(true).getReturn(), -2);
    Progress progress;
    EXPECT_EQ(bare->getProgress(progress).getReturn(), -2);
    ProgressCollection tasks;
    EXPECT_EQ(bare->getProgress(tasks).getReturn(), -2);
    // A failed collection read adds no entry.
    EXPECT_EQ(tasks.getSize(), 0u);
    EXPECT_EQ(errorCount("*** Bad Parameter: pAttach==NULL, paramValue=0 ***"), 3u);
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 0u);
    EXPECT_EQ(fsa.count("FsaGetTaskList"), 0u);
    // Nothing is known of the drive's health: no warning.
    EXPECT_EQ(bare->getPfaWarn(), 0);
    // getPfaWarn returns 0, yet still writes its own Bad Parameter record once.
    EXPECT_EQ(errorCount("*** Bad Parameter: HardDrive had no FSA attachment, paramValue=0 ***"), 1u);
}

TEST_F(VynHardDriveTest, EachChangeTakesAWriteHandleAndNamesItsFailingCall)
{
    VynHardDrive* d = drive();
    // Enabled so that entries depending on the secure-erase feature are not refused as unsupported
    // before reaching the handle path under test.
    adapter->setFeature(featSecureErase, 1);
    for (const Change& k : changes()) {
        SCOPED_TRACE(k.name);
        // No write handle: busy, and the firmware is not asked.
        fsa.clearCalls();
        // Any open status other than the 1 that handleOpens scripts means no write handle. The
        // change then returns -6 (busy) without calling the firmware.
        fsa.script("FsaOpenAdapter2A", 123);
        EXPECT_EQ(k.run(*d).getReturn(), -6);
        EXPECT_EQ(fsa.count(k.call), 0u);
        EXPECT_EQ(errorCount("*** Busy: Failed to obtain FSA API adapter write handle ***"), 1u);

        // The call fails: its status in the Ret and one record naming it.
        handleOpens();
        // Status 9 stands for any refusal. It reaches the caller as -5 with the raw status kept as
        // the API return.
        fsa.script(k.call, 9);
        const Ret failed = k.run(*d);
        EXPECT_EQ(failed.getReturn(), -5);
        EXPECT_EQ(failed.getAPIReturn(), 9u);
        // One error record names the call through its label and carries the status.
        EXPECT_EQ(errorCount(std::string("*** FSA API Error: ") + k.label + " fsaStatus=9 ***"), 1u) << errorLog();

        // The call succeeds on the write handle, which is closed again.
        fsa.clearCalls();
        handleOpens();
        fsa.script(k.call, 1);
        EXPECT_EQ(k.run(*d), Ret(0));
        EXPECT_EQ(fsa.count(k.call), 1u);
        // The handle taken for the change is closed once the change is done.
        EXPECT_EQ(fsa.count("FsaCloseAdapter"), 1u);
        // Emptied for the same reason as in the previous test: shared texts would otherwise pile
        // up across entries.
        vyntest::writeFile(hostFile("/var/log/vynerror.txt"), "");
    }
}

TEST_F(VynHardDriveTest, DriveOperationsSendTheirCodesAndBlocks)
{
    VynHardDrive* d = drive();
    // Task 4, secure erase, is refused as unsupported without this feature, as the next test
    // shows.
    adapter->setFeature(featSecureErase, 1);
    const char* password = "secret";
    // The fake keeps the pointer value of the caller's text, so the expected PASSWORD word is the
    // address of password, not its characters.
    const uint64_t passwordAt = reinterpret_cast<uintptr_t>(password);
    const struct {
        const char* name;
        Operation run;
        std::vector<uint64_t> kept;  // OP, BUS, TARGET, HAS_BLOCK, WORD1, WORD2, PASSWORD, EXTRA
    } cases[] = {
        // Mode 0 is the only one that enables; the policy word follows.
        {"write cache on", [](VynHardDrive& h) { return h.setWriteCacheEnable(true); }, {8, 0, kTarget, 1, 0, 1, 0, 0xFFFFFFFF}},
        {"write cache off", [](VynHardDrive& h) { return h.setWriteCacheEnable(false); }, {8, 0, kTarget, 1, 0, 0, 0, 0xFFFFFFFF}},
        {"cache mode 0", [](VynHardDrive& h) { return h.setPhysicalDriveCache(EnumHardDriveCacheMode(0)); }, {8, 0, kTarget, 1, 0, 1, 0, 0xFFFFFFFF}},
        {"cache mode 1", [](VynHardDrive& h) { return h.setPhysicalDriveCache(EnumHardDriveCacheMode(1)); }, {8, 0, kTarget, 1, 0, 0, 0, 0xFFFFFFFF}},
        {"cache mode 2", [](VynHardDrive& h) { return h.setPhysicalDriveCache(EnumHardDriveCacheMode(2)); }, {8, 0, kTarget, 1, 0, 0, 0, 0xFFFFFFFF}},
        {"force down", [](VynHardDrive& h) { return h.downHardDrive(true); }, {10, 0, kTarget, 0, 0, 0, 0, 0xFFFFFFFF}},
        {"enable", [](VynHardDrive& h) { return h.downHardDrive(false); }, {11, 0, kTarget, 0, 0, 0, 0, 0xFFFFFFFF}},
        {"rebuild state", [](VynHardDrive& h) { return h.setState(PD_REBUILDING); }, {1, 0, kTarget, 0, 0, 0, 0, 0xFFFFFFFF}},
        // Tasks: verify, verify and replace, clear, secure erase; the
        // caller's text rides at byte 40 unchanged.
        {"verify", [](VynHardDrive& h) { return h.startTask(EnumHardDriveTask(1), nullptr); }, {0, 0, kTarget, 1, 0, 0, 0, 0xFFFFFFFF}},
        {"verify and replace", [&](VynHardDrive& h) { return h.startTask(EnumHardDriveTask(2), password); }, {1, 0, kTarget, 1, 0, 0, passwordAt, 0xFFFFFFFF}},
        {"clear", [](VynHardDrive& h) { return h.startTask(EnumHardDriveTask(3), nullptr); }, {5, 0, kTarget, 1, 0, 0, 0, 0xFFFFFFFF}},
        {"secure erase", [&](VynHardDrive& h) { return h.startTask(EnumHardDriveTask(4), password); }, {104, 0, kTarget, 1, 0, 0, passwordAt, 0xFFFFFFFF}},
        // The password operation: set 1, clear 0, in the extra word.
        {"set password", [&](VynHardDrive& h) { return h.setATASecurePassword(password); }, {105, 0, kTarget, 1, 0, 0, passwordAt, 1}},
        {"clear password", [&](VynHardDrive& h) { return h.clearATASecurePassword(password); }, {105, 0, kTarget, 1, 0, 0, passwordAt, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each operation takes one handle open, so one is scripted per case.
        handleOpens();
        fsa.script("FsaStorageDevice2", 1);
        EXPECT_EQ(k.run(*d), Ret(0));
        // Guards back() on the next lines.
        ASSERT_FALSE(driveOps().empty());
        // Worked case: "rebuild state" and "verify and replace" both send operation 1. That
        // matches the FSA_SDO_VERIFY_REPLACE label in changes(), but only the task sends a block.
        // EXTRA stays 0xFFFFFFFF except for the two password cases.
        EXPECT_EQ(driveOps().back(), k.kept);
        // Word 0 repeats the operation code whenever a block goes.
        if (k.kept[HAS_BLOCK] != 0) {
            EXPECT_EQ(fsa.sent("FsaStorageDevice2").back().bytes, words({static_cast<uint32_t>(k.kept[OP]),
                                                                         static_cast<uint32_t>(k.kept[OP]), 0}));
        }
        EXPECT_EQ(fsa.sent("FsaStorageDevice2").back().handle, reinterpret_cast<void*>(uintptr_t{0x5678}));
    }
    // None of the successful operations wrote an error record.
    EXPECT_EQ(errorLog(), "");

    // The wear-out values pass unchanged; the drive only names the controller.
    handleOpens();
    fsa.script("FSASetWearOutParams", 1);
    EXPECT_EQ(d->SetWearOutParams(7, 0xE9, 10), Ret(0));
    // The three values arrive in the order given, with no drive address among them.
    EXPECT_EQ(fsa.arguments("FSASetWearOutParams").back(), (std::vector<uint64_t>{7, 0xE9, 10}));
    // Initialisation waits for the drive's job.
    handleOpens();
    fsa.script("FsaInitStorageDeviceForFsa", 1);
    EXPECT_EQ(d->initializeHardDrive(), Ret(0));
    // The drive's bus 0 and target kTarget appear at positions 1 and 2, as in the drive-operation
    // words.
    EXPECT_EQ(fsa.arguments("FsaInitStorageDeviceForFsa").back(), (std::vector<uint64_t>{1, 0, kTarget, 0, 1}));
    handleOpens();
    fsa.script("FsaCreateJBOD", 1);
    EXPECT_EQ(d->createJBOD(), Ret(0));
    // JBOD creation passes bus and target first, without the leading word the other calls carry.
    EXPECT_EQ(fsa.arguments("FsaCreateJBOD").back(), (std::vector<uint64_t>{0, kTarget, 0}));
}

TEST_F(VynHardDriveTest, TasksAndStatesOutsideTheTablesAreRefusedBeforeAnyHandle)
{
    // This test sets no secure-erase feature, unlike the two before it.
    VynHardDrive* d = drive();
    // Secure erase only where the controller has it: not supported, quietly.
    EXPECT_EQ(d->startTask(EnumHardDriveTask(4), "pw").getReturn(), -1);
    EXPECT_EQ(errorLog(), "");
    // 0, 5 and -1 lie outside the tasks 1 to 4 accepted earlier. Each echoes its value as the
    // signed return and in the record.
    for (int task : {0, 5, -1}) {
        SCOPED_TRACE(task);
        const Ret ret = d->startTask(EnumHardDriveTask(task), nullptr);
        EXPECT_EQ(ret.getReturn(), -2);
        EXPECT_EQ(ret.getSignedReturn(), task);
        EXPECT_EQ(errorCount("*** Bad Parameter: Invalid hard drive task type., paramValue=" + std::to_string(task) +
                             " ***"),
                  1u);
    }
    // Only rebuilding, and failed in the next test, are accepted. Every other state listed here is
    // refused with its own value.
    for (EnumPhysicalDeviceState state : {PD_READY, PD_ONLINE, PD_STANDBY, PD_HOT_SPARE, PD_NOT_EXISTING}) {
        SCOPED_TRACE(state);
        const Ret ret = d->setState(state);
        EXPECT_EQ(ret.getReturn(), -2);
        EXPECT_EQ(ret.getSignedReturn(), static_cast<int>(state));
        EXPECT_EQ(errorCount("*** Bad Parameter: invalid (HardDrive) state, paramValue=" +
                             std::to_string(static_cast<int>(state)) + " ***"),
                  1u);
    }
    // Refusal happens before any handle is taken or firmware call is made.
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 0u);
    EXPECT_EQ(fsa.count("FsaStorageDevice2"), 0u);
}

TEST_F(VynHardDriveTest, FailingADriveFailsThePartitionsThatServeLogicalDrives)
{
    VynHardDrive* d = drive();
    TreePtr<LogicalDrive> served(new LogicalDrive(adapter.get(), 0));
    // A partition record of the drive: its address, then where it lies.
    auto partitionOf = [](uint64_t startBytes) {
        // The device address bytes at offsets 4 and 5 of the partition's device field hold bus 0
        // and target kTarget.
        FSA_PARTITION_INFO p = {};
        p.bytes[FSA_PARTITION_DEVICE + 4] = 0;
        p.bytes[FSA_PARTITION_DEVICE + 5] = kTarget;
        faPutLe64(p.bytes + FSA_PARTITION_OFFSET, startBytes);
        return p;
    };
    auto chunk = [&](uint64_t start, LogicalDrive* consumer) {
        // Start is counted in 512-byte blocks, matching bytesPerBlock. For example, chunk(2048)
        // lies at byte 1048576.
        const FSA_PARTITION_INFO p = partitionOf(start * 512);
        d->addChild(new VynChunk(&p, d, consumer, start, 1000, EnumChunkType(0), 0, CHUNK_STATE_NORMAL, 0, 1));
    };

    // Chunks that serve nothing: nothing to fail, no call.
    chunk(128, nullptr);
    handleOpens();
    // Failing a drive whose chunks serve nothing still succeeds, with no partition call.
    EXPECT_EQ(d->setState(PD_FAILED), Ret(0));
    EXPECT_EQ(fsa.count("FsaFailPartition"), 0u);

    chunk(2048, served.get());
    chunk(8192, served.get());
    handleOpens();
    // Both served chunks get a successful answer.
    fsa.scriptTimes("FsaFailPartition", 2, 1);
    EXPECT_EQ(d->setState(PD_FAILED), Ret(0));
    // Two calls, not three: the chunk at block 128 serves nothing and is skipped even now.
    EXPECT_EQ(fsa.arguments("FsaFailPartition"),
              (std::vector<std::vector<uint64_t>>{{1, 0, kTarget, 0}, {1, 0, kTarget, 0}}));

    // The first refusal ends it.
    handleOpens();
    fsa.script("FsaFailPartition", 9);
    const Ret failed = d->setState(PD_FAILED);
    EXPECT_EQ(failed.getReturn(), -5);
    // Three in all: the two earlier calls plus one. The first refusal stops the loop before the
    // second served chunk.
    EXPECT_EQ(fsa.arguments("FsaFailPartition").size(), 3u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaFailPartition(x,x,x) fsaStatus=9 ***"), 1u);
}

TEST_F(VynHardDriveTest, DiagnosticsPickTheirOperationAndFillTheCallersState)
{
    VynHardDrive* d = drive();
    const struct {
        int type;
        uint64_t operation;
    } starts[] = {{1, 2}, {2, 3}, {0, 6}, {3, 6}};
    for (const auto& k : starts) {
        handleOpens();
        fsa.script("FsaOnlineDiskDiagnostic", 1);
        EXPECT_EQ(d->startDiskDiagnostic(EnumDiskDiagType(k.type)), Ret(0));
        EXPECT_EQ(fsa.arguments("FsaOnlineDiskDiagnostic").back(), (std::vector<uint64_t>{0, kTarget, 0, k.operation}));
    }
    handleOpens();
    fsa.script("FsaOnlineDiskDiagnostic", 1);
    EXPECT_EQ(d->abortDiskDiagnostic(), Ret(0));
    // Operation word 1 aborts. Progress uses 4 and results use 5, as checked below.
    EXPECT_EQ(fsa.arguments("FsaOnlineDiskDiagnostic").back()[3], 1u);

    // Zeroed, so only the bytes each read fills can differ from 0.
    alignas(8) unsigned char state[132] = {};
    handleOpens();
    // The second reply word, 455, is copied into bytes 4 to 7 of the caller's state.
    fsa.script("FsaOnlineDiskDiagnostic", 1, words({3, 455}));
    EXPECT_EQ(d->getDiskDiagnosticProgress(*reinterpret_cast<DISK_DIAGNOSTIC_STATE*>(state)), Ret(0));
    EXPECT_EQ(fsa.arguments("FsaOnlineDiskDiagnostic").back()[3], 4u);
    EXPECT_EQ(faGetLe32(state + 4), 455u);
    handleOpens();
    fsa.script("FsaOnlineDiskDiagnostic", 1, words({5}));
    EXPECT_EQ(d->getDiskDiagnosticResults(*reinterpret_cast<DISK_DIAGNOSTIC_STATE*>(state)), Ret(0));
    EXPECT_EQ(fsa.arguments("FsaOnlineDiskDiagnostic").back()[3], 5u);
    // Results fill bytes 0 to 3 of the same buffer from the single reply word, 5.
    EXPECT_EQ(faGetLe32(state), 5u);
}

// A task descriptor: id, function, then the drive.
std::vector<uint8_t> descriptor(uint32_t id, uint32_t function)
{
    // 36 bytes per task, the same unit the progress read multiplies by in its buffer size. The
    // target sits at byte 13.
    std::vector<uint8_t> d(36, 0);
    faPutLe32(d.data(), id);
    faPutLe32(d.data() + 4, function);
    d[13] = kTarget;
    return d;
}

std::vector<uint8_t> taskList(uint32_t count, const std::vector<std::vector<uint8_t>>& descriptors)
{
    // A count word, then the descriptors back to back. The count may differ from the number of
    // descriptors sent.
    std::vector<uint8_t> reply = words({count});
    for (const auto& d : descriptors)
        reply.insert(reply.end(), d.begin(), d.end());
    return reply;
}

// Task details: state at 36, tenths of a percent at 40.
std::vector<uint8_t> details(uint32_t state, uint32_t tenths)
{
    // 56 bytes per detail record.
    std::vector<uint8_t> r(56, 0);
    faPutLe32(r.data() + 36, state);
    faPutLe32(r.data() + 40, tenths);
    return r;
}

TEST_F(VynHardDriveTest, ProgressOfADriveWithoutATask)
{
    VynHardDrive* d = drive();
    // A count of 0 means no task.
    fsa.script("FsaGetTaskList", 1, words({0}));
    Progress progress;
    EXPECT_EQ(d->getProgress(progress), Ret(0));
    EXPECT_EQ(progress.getType(), TASK_TYPE_NONE);
    // Even with no task, the progress is filled with the drive's channel and device address.
    EXPECT_EQ(progress.getDeviceAddr()->getChannelID(), d->getChannelID());
    EXPECT_EQ(progress.getDeviceAddr()->getDeviceID(), kTarget);
    // Asked on the controller's read handle about this drive, no write
    // handle taken.
    EXPECT_EQ(fsa.arguments("FsaGetTaskList").back(),
              (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(adapter->getAdapterHandle()), kTarget, 36}));
    EXPECT_EQ(fsa.count("FsaOpenAdapter2A"), 0u);

    // The collection still gets the drive's entry.
    fsa.script("FsaGetTaskList", 1, words({0}));
    ProgressCollection tasks;
    EXPECT_EQ(d->getProgress(tasks), Ret(0));
    ASSERT_EQ(tasks.getSize(), 1u);
    EXPECT_EQ(tasks.getProgress(0)->getType(), TASK_TYPE_NONE);
    EXPECT_EQ(tasks.getProgress(0)->getDeviceAddr()->getDeviceID(), kTarget);
}

TEST_F(VynHardDriveTest, ProgressAsksOnceMoreWhenTheListDidNotFit)
{
    VynHardDrive* d = drive();
    // Status 5 with count 3 makes the read ask again, sized for the reported count.
    fsa.script("FsaGetTaskList", 5, words({3}));
    fsa.script("FsaGetTaskList", 1, taskList(3, {descriptor(41, 12), descriptor(42, 0), descriptor(43, 1)}));
    fsa.script("FsaGetTaskDetails", 1, details(0, 457));
    Progress progress;
    EXPECT_EQ(d->getProgress(progress), Ret(0));
    const auto asked = fsa.arguments("FsaGetTaskList");
    ASSERT_EQ(asked.size(), 2u);
    // Worked case: 3 tasks × 36 bytes = 108 bytes on the second ask.
    EXPECT_EQ(asked[1][2], 3u * 36u);
    // Only the first task counts.
    EXPECT_EQ(progress.getTaskID(), 41u);
    // Function 12 of the first descriptor is reported as verify with fix. Descriptors 42 and 43
    // are ignored.
    EXPECT_EQ(progress.getType(), TASK_TYPE_VERIFY_WITH_FIX);
    EXPECT_EQ(progress.getStatus(), TASK_STATE_IN_PROGRESS);
    // Worked case: 457 tenths gives 45 percent, the fraction dropped.
    EXPECT_EQ(progress.getPercent(), 45u);

    // A list that still does not fit is an API error with the count, and
    // the collection gets nothing.
    fsa.script("FsaGetTaskList", 5, words({3}));
    // The second answer still does not fit and reports 4 tasks.
    fsa.script("FsaGetTaskList", 5, words({4}));
    ProgressCollection tasks;
    const Ret failed = d->getProgress(tasks);
    EXPECT_EQ(failed.getReturn(), -5);
    EXPECT_EQ(failed.getAPIReturn(), 5u);
    // The unsigned return carries the last count, 4. The API return carries status 5.
    EXPECT_EQ(failed.getUnsignedReturn(), 4u);
    EXPECT_EQ(tasks.getSize(), 0u);
    // Two calls earlier plus two now. There is no third attempt.
    EXPECT_EQ(fsa.arguments("FsaGetTaskList").size(), 4u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaGetTaskList() fsaStatus=5 ***"), 1u);

    // A count past any drive's tasks is not allocated as such.
    fsa.script("FsaGetTaskList", 5, words({0xFFFFFFFF}));
    fsa.script("FsaGetTaskList", 1, taskList(1, {descriptor(44, 1)}));
    fsa.script("FsaGetTaskDetails", 1, details(0, 10));
    EXPECT_EQ(d->getProgress(progress), Ret(0));
    EXPECT_LE(fsa.arguments("FsaGetTaskList").back()[2], 256u * 36u);
}

TEST_F(VynHardDriveTest, PfaWarningIsTheSmartErrorCount)
{
    FSA_SMART_DATA smart = {};
    smart.errorCount = 4;
    // The warning reads the errorCount of the SMART data given to the attachment.
    EXPECT_EQ(drive(true, &smart)->getPfaWarn(), 4);
    // With no SMART data, the warning is 0 and no record is written, unlike a drive with no
    // attachment.
    EXPECT_EQ(drive(true, nullptr)->getPfaWarn(), 0);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(VynHardDriveTest, AttributesFollowTheModelsInBothForms)
{
    VynHardDrive* d = drive();
    const std::vector<std::string> own = {"maxUsableBlocks", "scsiID",           "scsiLUN",        "scsiDeviceType",
                                          "clusterState",    "disksetID",        "taskInProgress", "isCandidateSpare",
                                          "pmState",         "pmSupportedState", "nonSpinning",    "OrvexaCapable",
                                          "OrvexaAssigned",  "sataNCQEnabled",   "ATAsecuritySupport"};
    const std::vector<std::string> all = attributeNames(xmlOf(*d, false));
    ASSERT_GE(all.size(), own.size());
    // Only the tail is compared. Attributes written before these are not checked.
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<long>(own.size()), all.end()), own);
    const std::string text = xmlOf(*d, false);
    EXPECT_NE(text.find("maxUsableBlocks=\"999000\""), std::string::npos) << text;
    EXPECT_NE(text.find("scsiID=\"3\""), std::string::npos) << text;
    // The disksetID value is compared as written; the test does not set it.
    EXPECT_NE(text.find("disksetID=\"2147483647\""), std::string::npos) << text;

    // The user form keeps only these eight. Among others, it drops scsiID, scsiLUN, clusterState,
    // disksetID and ATAsecuritySupport.
    const std::vector<std::string> user = {"maxUsableBlocks", "isCandidateSpare", "pmState",        "pmSupportedState",
                                           "nonSpinning",     "OrvexaCapable",    "OrvexaAssigned", "sataNCQEnabled"};
    const std::vector<std::string> userAll = attributeNames(xmlOf(*d, true));
    ASSERT_GE(userAll.size(), user.size());
    EXPECT_EQ(std::vector<std::string>(userAll.end() - static_cast<long>(user.size()), userAll.end()), user);
}

// The simulated controller behind the firmware interface.
class VynHardDriveSimulatorTest : public vyntest::FamilyTest {};

TEST_F(VynHardDriveSimulatorTest, TheWriteCacheSettingReachesTheControllerAsItsPolicy)
{
    // The firmware interface takes word 2 of the block as "cache writes"
    // when it is not 0: mode 0 must arrive as 1, every other mode as 0.
    startController("base = default\n");
    Ret ret(0);
    // Opens the adapter on the simulated controller started above.
    TreePtr<VynAdapter> adapter = openController(&ret);
    ASSERT_EQ(ret.getReturn(), 0);
    Ret built(0);
    adapter->buildChildren(built);
    ASSERT_EQ(built.getReturn(), 0) << errorLog();
    std::vector<RaidObject*> drives;
    adapter->getChildren(drives, "VynHardDrive", true, true);
    ASSERT_FALSE(drives.empty());
    // The first drive found is used. Any drive serves, since the check is on the controller's
    // policy.
    auto* d = static_cast<VynHardDrive*>(drives.front());

    // Modes alternate with 0 so that each row changes the kept value. A value that never updated
    // would fail the next row. Mode 4 also gives 0.
    const std::pair<int, uint32_t> rows[] = {{1, 0}, {0, 1}, {2, 0}, {0, 1}, {4, 0}};
    for (const auto& [mode, policy] : rows) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(d->setPhysicalDriveCache(EnumHardDriveCacheMode(mode)), Ret(0)) << errorLog();
        const auto& kept = sim().controller(0).drivePolicy;
        // The controller keeps a single policy entry, replaced on each change rather than added.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.begin()->second, policy);
    }
}

TEST_F(VynHardDriveSimulatorTest, DriveTasksRunOnTheControllerAndReportTheirProgress)
{
    // The ready drive at 0:4 of the default controller.
    struct Row {
        int task;
        EnumTaskType type;
    };
    const Row rows[] = {{1, TASK_TYPE_VERIFY}, {2, TASK_TYPE_VERIFY_WITH_FIX}, {3, TASK_TYPE_CLEAR},
                        {4, TASK_TYPE_SECURE_ERASE}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.task);
        // Restarted per row, so each row sees exactly one task on the drive.
        startController("base = default\n");
        Ret ret(0);
        TreePtr<VynAdapter> adapter = openController(&ret);
        ASSERT_EQ(ret.getReturn(), 0);
        Ret built(0);
        adapter->buildChildren(built);
        ASSERT_EQ(built.getReturn(), 0) << errorLog();
        // Task 4 is refused as unsupported without this feature, so the default controller must
        // report it.
        ASSERT_NE(adapter->getFeature(featSecureErase), 0u);
        VynHardDrive* ready = nullptr;
        std::vector<RaidObject*> drives;
        adapter->getChildren(drives, "VynHardDrive", true, true);
        for (RaidObject* node : drives)
            if (static_cast<VynHardDrive*>(node)->getDeviceID() == 4)
                ready = static_cast<VynHardDrive*>(node);
        ASSERT_NE(ready, nullptr);

        EXPECT_EQ(ready->startTask(EnumHardDriveTask(row.task), nullptr), Ret(0)) << errorLog();
        ProgressCollection tasks;
        EXPECT_EQ(ready->getProgress(tasks), Ret(0)) << errorLog();
        ASSERT_EQ(tasks.getSize(), 1u);
        EXPECT_EQ(tasks.getProgress(0)->getType(), row.type);
        EXPECT_EQ(tasks.getProgress(0)->getDeviceAddr()->getDeviceID(), 4u);
        // The controller's list carries it on the drive, not on a logical
        // drive.
        ProgressCollection all;
        EXPECT_EQ(adapter->getProgress(all), Ret(0)) << errorLog();
        ASSERT_EQ(all.getSize(), 1u);
        EXPECT_EQ(all.getProgress(0)->getType(), row.type);
        EXPECT_EQ(all.getProgress(0)->getDeviceAddr()->getDeviceID(), 4u);
        // A drive task carries no logical drive id.
        EXPECT_EQ(all.getProgress(0)->getLogicalDrive(), Addr::UNSET_ID);
        // Released before the controller is started again for the next row.
        adapter.reset();
    }
}

// The command-line program over the simulated controller.
class VynHardDriveEndToEndTest : public vyntest::HostRootTest {
protected:
    vyntest::ProgramRun run(const std::vector<std::string>& args, const std::string& simulator = "default")
    {
        // simulator is either the name of a built-in description or the path of a description
        // file.
        return vyntest::runVynconf(VYNCONF_PATH, root(), simulator, args);
    }
};

// The value of the first report line "<label> ... : <value>" after `from`.
std::string valueAfter(const std::string& text, const std::string& from, const std::string& label)
{
    // Returns an empty string when either from or label is not found after it. Worked case: in
    // "Device #4\n   State : Ready\n" with label "State", the text after ": " up to the newline is
    // "Ready".
    size_t at = text.find(from);
    if (at == std::string::npos)
        return "";
    at = text.find(label, at);
    if (at == std::string::npos)
        return "";
    const size_t colon = text.find(": ", at);
    return text.substr(colon + 2, text.find('\n', colon) - colon - 2);
}

TEST_F(VynHardDriveEndToEndTest, EveryDriveOfTheDescriptionIsListed)
{
    const vyntest::ProgramRun config =
        run({"GETCONFIG", "1", "PD"}, std::string(VYN_HOSTSIM_FIXTURE_DIR) + "/four-drives.conf");
    EXPECT_EQ(config.exitCode, 0) << config.error;
    size_t devices = 0;
    // The newline and indentation are part of the match, so only device headings at that depth are
    // counted.
    for (size_t at = config.output.find("\n      Device #"); at != std::string::npos;
         at = config.output.find("\n      Device #", at + 1))
        ++devices;
    // four-drives.conf describes four drives.
    EXPECT_EQ(devices, 4u) << config.output;
    EXPECT_EQ(lastLine(config.output), "Command completed successfully.");
}

TEST_F(VynHardDriveEndToEndTest, AJbodStaysForTheNextProcessUntilItIsDeleted)
{
    const vyntest::ProgramRun create = run({"CREATE", "1", "JBOD", "0", "4", "noprompt"});
    EXPECT_EQ(lastLine(create.output), "Command completed successfully.") << create.output << create.error;
    // Each run is a separate process, so this state comes from the simulated controller kept
    // between runs.
    EXPECT_EQ(valueAfter(run({"GETCONFIG", "1", "PD"}).output, "Device #4", "State"), "Online (JBOD)");

    const vyntest::ProgramRun remove = run({"DELETE", "1", "JBOD", "0", "4", "noprompt"});
    EXPECT_EQ(lastLine(remove.output), "Command completed successfully.") << remove.output;
    // Deleting the JBOD returns drive 0:4 to Ready.
    EXPECT_EQ(valueAfter(run({"GETCONFIG", "1", "PD"}).output, "Device #4", "State"), "Ready");
}

TEST_F(VynHardDriveEndToEndTest, AVerifyTaskIsSeenByTheNextProcess)
{
    const vyntest::ProgramRun start = run({"TASK", "START", "1", "DEVICE", "0", "4", "VERIFY", "noprompt"});
    EXPECT_EQ(lastLine(start.output), "Command completed successfully.") << start.output << start.error;
    const vyntest::ProgramRun status = run({"GETSTATUS", "1"});
    // Both values are read from the first physical-device task section of the status report.
    EXPECT_EQ(valueAfter(status.output, "Physical Device Task:", "Channel,Device"), "0,4") << status.output;
    EXPECT_EQ(valueAfter(status.output, "Physical Device Task:", "Current operation"), "Verify") << status.output;
    EXPECT_EQ(lastLine(status.output), "Command completed successfully.");
}

TEST_F(VynHardDriveEndToEndTest, AForcedDownDriveFailsItsLogicalDriveUntilEnabled)
{
    // DDD forces drive 0:0 down.
    const vyntest::ProgramRun down = run({"SETSTATE", "1", "DEVICE", "0", "0", "DDD", "noprompt"});
    EXPECT_EQ(lastLine(down.output), "Command completed successfully.") << down.output << down.error;
    EXPECT_EQ(valueAfter(run({"GETCONFIG", "1", "PD"}).output, "Device #0", "State"), "Failed");
    // Logical device 0 uses the downed drive, so it is reported degraded rather than failed.
    EXPECT_EQ(valueAfter(run({"GETCONFIG", "1", "LD"}).output, "Logical device number 0", "Status of logical device"),
              "Degraded");

    const vyntest::ProgramRun up = run({"SETSTATE", "1", "DEVICE", "0", "0", "RDY", "noprompt"});
    EXPECT_EQ(lastLine(up.output), "Command completed successfully.") << up.output;
    // Only the absence of Failed is checked after RDY, not a particular state.
    EXPECT_NE(valueAfter(run({"GETCONFIG", "1", "PD"}).output, "Device #0", "State"), "Failed");
}

}  // namespace
