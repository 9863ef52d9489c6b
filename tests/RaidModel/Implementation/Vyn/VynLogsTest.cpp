// Controller logs: the request forms and their refusals, clearing, the stored
// event log, the UART text, the monitor archive file, the dead-drive log and
// the drive error tables, on the scripted exports where the records must lie
// or overflow, and over the simulated controller for each record generation.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "FamilyTest.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynHardDrive.h"
#include "RaidModel/Implementation/Vyn/VynPhysicalDeviceAttach.h"
#include "RaidModel/Interface/Channel.h"
#include "ScriptedFsaExports.h"
#include "common/Ret.h"
#include "common/StorDebug.h"
#include "common/StorDebugInfo.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using vyntest::ScriptedFsaExports;
using vyntest::words;

// Checks the adapter's controller-log requests against scripted firmware exports and a simulated
// controller. The scripted tests build raw log records byte by byte with Bytes and the script
// helpers, queue them as replies, and then compare the XML text, the byte count and the return
// code with the expected values. They also check which export calls were made and with which
// arguments. VynLogsTest sets up a fresh adapter and channel for each test, and each case can swap
// in new exports. The simulator tests start a described controller, read each log, then clear it
// and read it again.
constexpr const char* kBusyLine = "*** Busy: Failed to obtain FSA API adapter write handle ***";
constexpr const char* kOverflowLine = "*** Output Overflow: vs ***";

// Reaches the model's collection switch, which the statistics log reads.
class ProbeAdapter : public VynAdapter {
public:
    using VynAdapter::VynAdapter;
    // Writes the adapter's collection flag directly, so a statistics request can run without a
    // call to the controller.
    void setCollection(bool on) { statisticDataCollectionEnabled = on; }
};

// Casts plain numbers to the enum, so the tests can also pass log types that the enum has no name
// for, such as 3, 13 and 14.
EnumLogTypeRequest logType(int type) { return static_cast<EnumLogTypeRequest>(type); }

// A little-endian record of its own, written field by field.
struct Bytes {
    std::vector<uint8_t> data;
    explicit Bytes(size_t size = 0) : data(size, 0) {}
    Bytes& u8(size_t at, uint8_t v)
    {
        grow(at + 1);
        data[at] = v;
        return *this;
    }
    // Writes the low byte first; for example, 2024 (0x07E8) is stored as E8 07.
    Bytes& u16(size_t at, uint16_t v)
    {
        grow(at + 2);
        data[at] = static_cast<uint8_t>(v);
        data[at + 1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    Bytes& u32(size_t at, uint32_t v)
    {
        grow(at + 4);
        for (int b = 0; b < 4; ++b)
            data[at + b] = static_cast<uint8_t>(v >> (8 * b));
        return *this;
    }
    Bytes& text(size_t at, const std::string& s)
    {
        grow(at + s.size());
        std::memcpy(data.data() + at, s.data(), s.size());
        return *this;
    }
    // Only grows the vector, never shrinks it, so an entry longer than a table's entry size is
    // kept whole when grow is called with a smaller length.
    void grow(size_t n)
    {
        if (data.size() < n)
            data.resize(n, 0);
    }
};

// Chunks for the scripted diagnostic dump: each a u32 length and its bytes.
std::vector<uint8_t> chunks(const std::vector<std::string>& pieces)
{
    std::vector<uint8_t> out;
    for (const std::string& p : pieces) {
        const std::vector<uint8_t> length = words({static_cast<uint32_t>(p.size())});
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Counts matches that do not overlap, because the next search starts after the whole match; "aaa"
// holds "aa" once.
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The opening's time attribute, which the tests cannot know, as "T".
std::string maskTime(const std::string& text)
{
    // Only the time attribute's digits are replaced, so every other part of the opening tag still
    // has to match exactly.
    return std::regex_replace(text, std::regex(" time=\"[0-9]+\""), " time=\"T\"");
}

class VynLogsTest : public vyntest::FamilyTest {
protected:
    // The construction exports are set to answer unscripted calls with status 31 while the adapter
    // is built, and the separate succeeding exports are installed only after that, so no
    // construction call uses up a test's scripted replies.
    void SetUp() override
    {
        FamilyTest::SetUp();
        construction = std::make_unique<ScriptedFsaExports>();
        construction->answerUnscripted(31);
        const _tagFSA_ADAPTER_ENUM_INFO record = craftedRecord(4);
        adapter.reset(new ProbeAdapter(&record, nullptr, 0, nullptr, nullptr));
        channel = new Channel(adapter.get(), 0, CHANNEL_TYPE_SCSI, SPEED_UNSET);
        adapter->addChild(channel);
        freshExports();
    }
    // The adapter is released before both export objects, so its destruction still finds exports
    // in place.
    void TearDown() override
    {
        adapter.reset();
        fsa.reset();
        construction.reset();
        FamilyTest::TearDown();
    }

    // Exports that succeed without output and open every write handle.
    void freshExports()
    {
        // The old exports are released before new ones are created, so their scripts and recorded
        // calls start from empty.
        fsa.reset();
        fsa = vyntest::succeedingExports();
    }

    // One-buffer request of `room` bytes; the text written.
    std::string request(int type, unsigned long room = 65536, Ret* result = nullptr)
    {
        std::vector<char> buffer(room, '#');
        unsigned long size = room;
        const Ret ret = adapter->getControllerLog(logType(type), buffer.data(), size, 0);
        if (result != nullptr)
            *result = ret;
        lastSize = size;
        if (ret.getReturn() != 0 || size > room)
            return "";
        return std::string(buffer.data(), size);
    }

    // Option word 2 of the controller's general information.
    void setOptionWord2(uint32_t word)
    {
        // Works on a copy of the current general information and installs the copy, so every other
        // option word stays as it was.
        FSA_GENERAL_INFO2 info = *adapter->getFsaInfo();
        faPutLe32(info.bytes + GI_SUPPORTED_OPTIONS2, word);
        adapter->setFsaGeneralInfo(&info);
    }

    // A hard drive at channel 0 whose device record reports `scsiVersion`.
    void addDrive(uint8_t target, uint16_t scsiVersion)
    {
        // The drive is added to the channel, and the attach record carries the SCSI version from
        // the device record. In the dead-drive tests, the drive with version 5 is the one whose
        // entry shows sense and slot fields.
        auto* drive = new VynHardDrive(adapter.get(), channel, target, 1000000);
        channel->addChild(drive);
        FSA_STORAGE_DEVICE_INFO info = {};
        info.address.targetId = target;
        info.scsiVersion = scsiVersion;
        new VynPhysicalDeviceAttach(channel, drive, &info, nullptr);
    }

    // A dead-drive log: the header (count, version) then the entries, the
    // header answered twice (for the size and for the read).
    void scriptDeadLog(uint16_t version, const std::vector<Bytes>& entries, uint32_t count)
    {
        Bytes header(32);
        header.u32(0, count).u16(16, version);
        fsa->script("FsaGetDeadDriveLog2", 5, header.data);
        std::vector<uint8_t> reply = header.data;
        for (const Bytes& e : entries)
            reply.insert(reply.end(), e.data.begin(), e.data.end());
        fsa->script("FsaGetDeadDriveLog2", FSA_STS_SUCCESS, reply);
    }

    // A newer drive error table of `version` with `entries` whose header
    // names `count` entries; the size answer is the table's length.
    void scriptErrorTable(uint16_t version, uint16_t entryBytes, const std::vector<Bytes>& entries, uint16_t count,
                          uint8_t flags = 0)
    {
        Bytes table(12);
        table.u16(2, entryBytes).u16(4, count).u16(8, version).u8(10, flags);
        for (const Bytes& e : entries) {
            Bytes sized = e;
            sized.grow(entryBytes);
            table.data.insert(table.data.end(), sized.data.begin(), sized.data.end());
        }
        // The size answer is the real byte length of the table, so a header count larger than the
        // entries supplied is what ATableCountBeyondItsSizeIsCut tests.
        fsa->script("FsaGetDriveErrorTableSize", FSA_STS_SUCCESS,
                    words({static_cast<uint32_t>(table.data.size())}));
        fsa->script("FsaGetDriveErrorTable2", FSA_STS_SUCCESS, table.data);
    }

    std::unique_ptr<ScriptedFsaExports> construction;
    std::unique_ptr<ScriptedFsaExports> fsa;
    vyntest::TreePtr<ProbeAdapter> adapter;
    Channel* channel = nullptr;
    // The size reported by the last request() call, kept even when that call failed.
    unsigned long lastSize = 0;
};

// ---- the request forms ----

TEST_F(VynLogsTest, TheBufferMustHoldAtLeast512Bytes)
{
    // A header is scripted for the accepted call at 512 bytes; the refused call at 511 bytes must
    // not use it.
    scriptDeadLog(0, {}, 0);
    Ret ret;
    EXPECT_EQ(request(5, 511, &ret), "");
    EXPECT_EQ(ret.getReturn(), -2);
    EXPECT_EQ(errorCount("*** Bad Parameter: Buffer must be at least 512 bytes in size, paramValue=0 ***"), 1u);
    // The refusal comes before the export is called.
    EXPECT_EQ(fsa->count("FsaGetDeadDriveLog2"), 0u);

    const std::string text = request(5, 512, &ret);
    EXPECT_EQ(ret.getReturn(), 0);
    EXPECT_EQ(maskTime(text), "<ControllerLog controllerID=\"0\" type=\"5\" time=\"T\" version=\"0\">\n</ControllerLog>\n");
    // The reported size matches the text exactly, with no terminator counted.
    EXPECT_EQ(lastSize, text.size());
}

TEST_F(VynLogsTest, LogTypesOutsideEachFormAreRefusedBeforeAnyHandle)
{
    struct Row {
        const char* what;
        int type;
        std::function<Ret(VynAdapter&)> run;
    };
    std::vector<char> one(1024), two(1024);
    unsigned long size1 = 1024, size2 = 1024;
    // Each row uses a form that accepts some log types but not this one. Every row must fail with
    // -2 and make no export call at all, not even to open a handle.
    const std::vector<Row> rows = {
        {"two buffers, one drive's cache", 13,
         [&](VynAdapter& a) { return a.getControllerLog(logType(13), one.data(), size1, two.data(), size2); }},
        {"two buffers, all drives' cache", 14,
         [&](VynAdapter& a) { return a.getControllerLog(logType(14), one.data(), size1, two.data(), size2); }},
        {"clearing the UART log", 7, [](VynAdapter& a) { return a.clearControllerLog(logType(7)); }},
        {"clearing the statistics", 9, [](VynAdapter& a) { return a.clearControllerLog(logType(9)); }},
        {"one buffer, type 3", 3,
         [&](VynAdapter& a) { return a.getControllerLog(logType(3), one.data(), size1, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Calls are cleared for each row, so the empty check applies to that row alone.
        fsa->clearCalls();
        EXPECT_EQ(row.run(*adapter).getReturn(), -2);
        EXPECT_TRUE(fsa->calls().empty());
        EXPECT_EQ(errorCount("*** Bad Parameter: Invalid log type, paramValue=" + std::to_string(row.type) + " ***"),
                  1u);
    }
}

TEST_F(VynLogsTest, TwoBufferRequestsOfTheXmlLogs)
{
    std::vector<char> one(4096, '#'), two(4096, '#');
    // Only buffer 2: the dead-drive log has no comma-separated form.
    unsigned long size1 = 0, size2 = 4096;
    // A null first buffer with size 0 and a valid second buffer is refused as too small, and the
    // dead-drive export is never called.
    Ret ret = adapter->getControllerLog(logType(5), nullptr, size1, two.data(), size2);
    EXPECT_EQ(ret.getReturn(), -2);
    EXPECT_EQ(errorCount("*** Bad Parameter: Buffer size is too small, paramValue=0 ***"), 1u);
    EXPECT_EQ(fsa->count("FsaGetDeadDriveLog2"), 0u);

    // No buffer at all.
    size1 = 0;
    size2 = 0;
    EXPECT_EQ(adapter->getControllerLog(logType(5), one.data(), size1, two.data(), size2).getReturn(), -2);
    EXPECT_EQ(errorCount("*** Bad Parameter: Buffer size is too small, paramValue=0 ***"), 2u);

    // Both: the log in buffer 1, the comma-separated title in buffer 2.
    scriptDeadLog(0, {}, 0);
    size1 = 4096;
    size2 = 4096;
    ret = adapter->getControllerLog(logType(5), one.data(), size1, two.data(), size2);
    ASSERT_EQ(ret.getReturn(), 0);
    EXPECT_EQ(maskTime(std::string(one.data(), size1)),
              "<ControllerLog controllerID=\"0\" type=\"5\" time=\"T\" version=\"0\">\n</ControllerLog>\n");
    // With both buffers given, the second one receives only the comma-separated title line.
    EXPECT_EQ(std::string(two.data(), size2), "ControllerLog \n");

    // Buffer 1 alone is the one-buffer request, with its size rule.
    size1 = 100;
    size2 = 0;
    // A second buffer of size 0 makes this the one-buffer form, so the 512-byte minimum applies
    // again.
    EXPECT_EQ(adapter->getControllerLog(logType(5), one.data(), size1, nullptr, size2).getReturn(), -2);
    EXPECT_EQ(errorCount("Buffer must be at least 512 bytes in size"), 1u);

    // Beside buffer 2 that rule does not apply: a buffer 1 too small for
    // the UART element's closing is an overflow, never a write before it.
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({"text"}));
    size1 = 12;
    size2 = 4096;
    std::fill(one.begin(), one.end(), '#');
    ret = adapter->getControllerLog(logType(7), one.data(), size1, two.data(), size2);
    // The 12-byte first buffer gives an overflow with size 0 reported. The '#' bytes after byte 12
    // show that nothing was written past the caller's room.
    EXPECT_EQ(ret.getReturn(), -14);
    EXPECT_EQ(size1, 0u);
    EXPECT_EQ(std::string(one.data() + 12, 8), "########");
}

// A first buffer beside a second has no lower bound: around the length of
// the opening every size gives either a whole element (the UART text cut as
// far as needed) or the overflow with nothing reported written.
TEST_F(VynLogsTest, AShortFirstBufferGivesAWholeElementOrTheOverflow)
{
    struct Row {
        const char* what;
        int type;
        // Only the beginning of this text has to match, because the UART text may be cut short to
        // fit.
        std::string content;  // the element's text, whole
    };
    const std::vector<Row> rows = {
        {"console text", 7, "console text\n"},
        {"monitor archive", 8, ""},
    };
    for (const Row& row : rows) {
        freshExports();
        // The monitor row gets the same diagnostic chunk, but its element holds no text, so its
        // content is empty.
        fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({"console text\n"}));
        const std::string whole = request(row.type);
        ASSERT_FALSE(whole.empty()) << row.what;
        const unsigned overflowsBefore = errorCount(kOverflowLine);
        unsigned elements = 0, overflows = 0;
        // The room goes from 40 bytes below the whole element's length to 6 bytes above it. For
        // example, an element of 120 bytes is tried with rooms 80 through 126.
        for (unsigned long room = whole.size() - 40; room <= whole.size() + 6; ++room) {
            SCOPED_TRACE(std::string(row.what) + ", first buffer of " + std::to_string(room) + " bytes");
            freshExports();
            fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({"console text\n"}));
            // Eight extra '#' bytes after the room detect any write past the size the caller gave.
            std::vector<char> one(room + 8, '#'), two(4096, '#');
            unsigned long size1 = room, size2 = two.size();
            const Ret ret = adapter->getControllerLog(logType(row.type), one.data(), size1, two.data(), size2);
            // Nothing past the caller's buffer, whatever the outcome.
            EXPECT_EQ(std::string(one.data() + room, 8), "########");
            if (ret.getReturn() != 0) {
                EXPECT_EQ(ret.getReturn(), -14);
                EXPECT_EQ(size1, 0u);
                ++overflows;
                continue;
            }
            // A successful result is strictly smaller than the room; for the one-buffer UART case,
            // a later test expects the room minus 2 at most.
            ASSERT_LT(size1, room);
            const std::string text(one.data(), size1);
            pugi::xml_document doc;
            if (!doc.load_string(text.c_str())) {
                ADD_FAILURE() << "not XML: " << text;
                continue;
            }
            const pugi::xml_node log = doc.child("ControllerLog");
            EXPECT_EQ(std::string(log.attribute("type").value()), std::to_string(row.type)) << text;
            // The parsed text must be a prefix of the whole content, which shows that a cut UART
            // text is cut at its end and never in the middle.
            EXPECT_EQ(row.content.compare(0, std::strlen(log.child_value()), log.child_value()), 0) << text;
            ++elements;
        }
        // The sweep reaches both outcomes.
        EXPECT_GT(elements, 0u) << row.what;
        EXPECT_GT(overflows, 0u) << row.what;
        // Each overflow in the sweep adds exactly one overflow line to the error log.
        EXPECT_EQ(errorCount(kOverflowLine) - overflowsBefore, overflows) << row.what;
    }
}

TEST_F(VynLogsTest, ABufferWithoutMemoryIsRefused)
{
    unsigned long size = 4096;
    // A null buffer with a nonzero size is refused with -2, and no export is called.
    EXPECT_EQ(adapter->getControllerLog(logType(5), nullptr, size, 0).getReturn(), -2);
    EXPECT_EQ(fsa->count("FsaGetDeadDriveLog2"), 0u);
}

TEST_F(VynLogsTest, ATwoBufferStatisticsRequestFillsBoth)
{
    // With collection turned on, the statistics log needs no scripted export.
    adapter->setCollection(true);
    std::vector<char> one(262144, '#'), two(262144, '#');
    unsigned long size1 = one.size(), size2 = two.size();
    const Ret ret = adapter->getControllerLog(logType(9), one.data(), size1, two.data(), size2);
    ASSERT_EQ(ret.getReturn(), 0);
    ASSERT_GT(size1, 0u);
    ASSERT_GT(size2, 0u);
    EXPECT_EQ(std::string(one.data(), size1).rfind("<ControllerLog controllerID=\"0\" type=\"9\"", 0), 0u);
    // rfind(x, 0) checks for a prefix: each buffer must start with its own opening.
    EXPECT_EQ(std::string(two.data(), size2).rfind("ControllerLog \n", 0), 0u);
}

TEST_F(VynLogsTest, ClearingSendsOnAWriteHandleAndNamesItsCall)
{
    struct Row {
        int type;
        const char* call;
    };
    for (const Row& row : {Row{0, "FsaClearDriveErrorTable"}, Row{5, "FsaClearDeadDriveLog"},
                           Row{6, "FsaResetNvramEventLog"}}) {
        SCOPED_TRACE(row.call);
        freshExports();
        EXPECT_EQ(adapter->clearControllerLog(logType(row.type)).getReturn(), 0);
        ASSERT_EQ(fsa->count(row.call), 1u);

        fsa->script(row.call, 21);
        const Ret failed = adapter->clearControllerLog(logType(row.type));
        // An export failure maps to -5, and the raw status 21 is still available from
        // getAPIReturn.
        EXPECT_EQ(failed.getReturn(), -5);
        EXPECT_EQ(failed.getAPIReturn(), 21u);
        EXPECT_EQ(errorCount(std::string("*** FSA API Error: ") + row.call + "() fsaStatus=21 ***"), 1u);

        fsa.reset();
        // Exports built with false refuse the write handle; the clear fails with -6 before its
        // call is made.
        fsa = vyntest::succeedingExports(false);
        EXPECT_EQ(adapter->clearControllerLog(logType(row.type)).getReturn(), -6);
        EXPECT_EQ(fsa->count(row.call), 0u);
    }
    // One busy line for each of the three rows, from the handle refusal.
    EXPECT_EQ(errorCount(kBusyLine), 3u);
}

// ---- stored event log ----

// A stored log of `count` entries: each a time stamp and a container-change
// event of container i whose own time field holds 999.
std::vector<uint8_t> storedLog(uint32_t count, const std::vector<uint32_t>& stamps)
{
    // The 4-byte count is followed by 336-byte entries. Each entry holds its stamp at offset 0,
    // its event type at 4, container i at 12 and the event's own time of 999 at 332.
    Bytes log(4);
    log.u32(0, count);
    for (size_t i = 0; i < stamps.size(); ++i) {
        const size_t at = 4 + 336 * i;
        log.u32(at, stamps[i]);
        log.u32(at + 4, FSA_EM_CONTAINER_CHANGE);
        log.u32(at + 4 + 8, static_cast<uint32_t>(i));
        log.u32(at + 4 + 328, 999);
    }
    return log.data;
}

TEST_F(VynLogsTest, AStoredLogWithoutEntries)
{
    fsa->script("FsaGetNvramEventLog", FSA_STS_SUCCESS, storedLog(0, {}));
    const std::string text = request(6);
    EXPECT_EQ(maskTime(text), "<ControllerLog controllerID=\"0\" type=\"6\" time=\"T\">\n"
                              "    <eventlog>\n"
                              "    </eventlog>\n"
                              "</ControllerLog>\n");
    EXPECT_EQ(lastSize, text.size());
    // The read asks for a buffer of 86016 bytes, and the next test depends on that size.
    EXPECT_EQ(fsa->arguments("FsaGetNvramEventLog"), (std::vector<std::vector<uint64_t>>{{86016}}));
}

TEST_F(VynLogsTest, EachStoredEventIsDatedWithItsEntrysStamp)
{
    fsa->script("FsaGetNvramEventLog", FSA_STS_SUCCESS, storedLog(2, {1234567, 0}));
    const unsigned long before = static_cast<unsigned long>(std::time(nullptr));
    const std::string text = request(6);
    const unsigned long after = static_cast<unsigned long>(std::time(nullptr));
    std::smatch m;
    const std::string lines = text;
    // The first event is dated with its stamp, 1234567, not with the 999 stored inside the event.
    ASSERT_TRUE(std::regex_search(lines, m, std::regex("\n    \t<event Date=\"1234567\"[^\n]*logicalDriveID=\"0\"/>\n")))
        << text;
    ASSERT_TRUE(std::regex_search(lines, m, std::regex("\n    \t<event Date=\"([0-9]+)\"[^\n]*logicalDriveID=\"1\"")))
        << text;
    // The second entry's stamp is 0, and its date has to fall between two clock readings taken
    // around the request, so a zero stamp is replaced by the current time.
    const unsigned long now = std::stoul(m[1]);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST_F(VynLogsTest, AStoredCountAboveTheBufferReadsTheWholeEntriesOnly)
{
    // 255 whole entries take 4 + 255 × 336 = 85684 bytes. The next entry would end at 86020, past
    // the 86016 bytes read, so only 255 of the 300 counted entries are shown.
    std::vector<uint32_t> stamps(255, 1700000000);
    std::vector<uint8_t> log = storedLog(300, stamps);
    log.resize(86016, 0);
    fsa->script("FsaGetNvramEventLog", FSA_STS_SUCCESS, log);
    // One megabyte of room, so the limit comes from the read buffer and not from the caller's
    // buffer.
    const std::string text = request(6, 1 << 20);
    EXPECT_EQ(occurrences(text, "<event "), 255u);
    EXPECT_NE(text.find("logicalDriveID=\"254\""), std::string::npos);
    EXPECT_NE(text.rfind("    </eventlog>\n</ControllerLog>\n"), std::string::npos);
}

TEST_F(VynLogsTest, AStoredLogTooLargeForTheBufferIsAnOverflowNotAWrappedText)
{
    fsa->script("FsaGetNvramEventLog", FSA_STS_SUCCESS, storedLog(20, std::vector<uint32_t>(20, 1700000000)));
    Ret ret;
    std::vector<char> buffer(1024, '#');
    unsigned long size = buffer.size();
    ret = adapter->getControllerLog(logType(6), buffer.data(), size, 0);
    // Twenty events do not fit in 1024 bytes, so the result is an overflow with size 0 and a NUL
    // at byte 0, not text that wraps around.
    EXPECT_EQ(ret.getReturn(), -14);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(errorCount(kOverflowLine), 1u);
}

TEST_F(VynLogsTest, AFailedStoredLogReadWritesNothing)
{
    fsa->script("FsaGetNvramEventLog", 21);
    std::vector<char> buffer(1024, '#');
    unsigned long size = 777;
    const Ret ret = adapter->getControllerLog(logType(6), buffer.data(), size, 0);
    EXPECT_EQ(ret.getReturn(), -5);
    // A failed read leaves both the size and the buffer untouched.
    EXPECT_EQ(size, 777u);
    EXPECT_EQ(buffer[0], '#');
    // The API error line for this export is matched exactly as the adapter writes it.
    EXPECT_EQ(errorCount("*** FSA API Error: FsaGetNvsramEventLog(x, x, x) fsaStatus=21 ***"), 1u);
}

// ---- UART text ----

TEST_F(VynLogsTest, UartControlBytesBecomeBlanksInACopy)
{
    // The 9 bytes are 'a', ESC, 'b', 0xE9, 'c', tab, 'd', CR, LF. ESC and 0xE9 become blanks,
    // while tab, CR and LF stay as they are.
    const std::string chunk = std::string("a\x1B" "b\xE9" "c\td\r\n", 9);
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({chunk, "end\n"}));
    const std::string text = request(7);
    EXPECT_EQ(maskTime(text), "<ControllerLog controllerID=\"0\" type=\"7\" time=\"T\"><![CDATA["
                              "a b c\td\r\nend\n]]></ControllerLog>\n");
    ASSERT_EQ(fsa->delivered().size(), 2u);
    // The change is made in the text that is written out; the chunk recorded by the exports still
    // holds the original bytes.
    EXPECT_EQ(fsa->delivered()[0], chunk);
    // Selector 0, asking for the history buffer.
    EXPECT_EQ(fsa->arguments("FsaDiagnostic"), (std::vector<std::vector<uint64_t>>{{0, 8}}));
}

TEST_F(VynLogsTest, UartTextNeverEndsItsCdataSection)
{
    // "]]>" inside a chunk and split over chunks in both possible places.
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS,
                chunks({"boot ok\nmap a[b[1]]> 2\n", "x]]", "> y]", "]> z\n", ">]]>", "end\n"}));
    const std::string text = request(7);
    EXPECT_EQ(maskTime(text), "<ControllerLog controllerID=\"0\" type=\"7\" time=\"T\"><![CDATA["
                              "boot ok\nmap a[b[1]] > 2\nx]] > y]] > z\n>]] >end\n]]></ControllerLog>\n");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str())) << text;
    EXPECT_EQ(std::string(doc.child("ControllerLog").child_value()),
              "boot ok\nmap a[b[1]] > 2\nx]] > y]] > z\n>]] >end\n");
    // The firmware interface's chunks stay as they came.
    ASSERT_EQ(fsa->delivered().size(), 6u);
    EXPECT_EQ(fsa->delivered()[1], "x]]");
    EXPECT_EQ(fsa->delivered()[2], "> y]");
}

TEST_F(VynLogsTest, AUartTextLargerThanTheBufferIsCutAndStillClosed)
{
    // The third chunk does not fit: it and every later one, even a small
    // one, are dropped.
    const std::string closing = "]]></ControllerLog>\n";
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS,
                chunks({std::string(200, 'u'), std::string(200, 'v'), std::string(200, 'q'), "Z"}));
    const std::string text = request(7, 512);
    ASSERT_GE(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
    // The text reported stays at least 2 bytes under the 512-byte room.
    EXPECT_LE(lastSize, 512u - 2);
    EXPECT_EQ(text.find('q'), std::string::npos);
    EXPECT_EQ(text.find('Z'), std::string::npos);
    EXPECT_EQ(occurrences(text, std::string(200, 'v')), 1u);

    // A text that ends just short of the end: the closing goes over its end.
    freshExports();
    // Only the length of this opening matters: it sizes a single chunk that ends 4 bytes short of
    // 512 once the opening is added.
    const std::string opening = "<ControllerLog controllerID=\"0\" type=\"7\" time=\"1796994514\"><![CDATA[";
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({std::string(512 - 4 - opening.size(), 'q')}));
    const std::string full = request(7, 512);
    EXPECT_EQ(full.substr(full.size() - closing.size()), closing);
    // The closing still fits, and the size comes out exactly 510.
    EXPECT_EQ(lastSize, 512u - 2);
}

TEST_F(VynLogsTest, AFailedUartDumpIsAnApiError)
{
    // Status 129 from the diagnostic dump gives -5 and an error line that names the call.
    fsa->script("FsaDiagnostic", 129);
    Ret ret;
    request(7, 4096, &ret);
    EXPECT_EQ(ret.getReturn(), -5);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaDiagnostic() fsaStatus=129 ***"), 1u);
}

// ---- monitor archive ----

TEST_F(VynLogsTest, TheMonitorFileHoldsExactlyTheDeliveredBytes)
{
    // Bytes such as NUL and 0xFF are written to the file unchanged, and the XML element only names
    // the file.
    const std::string binary("\x01\x00\x02zz\xFF", 6);
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({"first line\n", binary, "last"}));
    const std::string text = request(8);
    const std::string path = hostFile("/var/log/VelmornArch.log");
    EXPECT_EQ(maskTime(text),
              "<ControllerLog controllerID=\"0\" type=\"8\" time=\"T\" filename=\"" + path + "\"/>\n");
    EXPECT_EQ(vyntest::readFile(path), "first line\n" + binary + "last");
    // The monitor archive uses selector 6, where the UART history uses 0.
    EXPECT_EQ(fsa->arguments("FsaDiagnostic"), (std::vector<std::vector<uint64_t>>{{6, 8}}));

    // Each request overwrites the file.
    freshExports();
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({"x"}));
    request(8);
    EXPECT_EQ(vyntest::readFile(path), "x");
}

TEST_F(VynLogsTest, AnArchiveBeyondTheWorkBufferIsAnOverflowAndNoFile)
{
    const std::string piece(1024 * 1024, 'm');
    // Eleven pieces of one megabyte each are more than the work buffer holds, so the request fails
    // as an overflow before any file is written.
    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks(std::vector<std::string>(11, piece)));
    Ret ret;
    request(8, 4096, &ret);
    EXPECT_EQ(ret.getReturn(), -14);
    EXPECT_FALSE(vyntest::fileExists(hostFile("/var/log/VelmornArch.log")));
}

TEST_F(VynLogsTest, WithoutADebugDirectoryNoArchiveIsWritten)
{
    // A host root too long for the debug directory leaves it empty.
    const std::string tooLong = root() + "/" + std::string(STOR_DEBUG_FILE_PATH_SIZE, 'r');
    const std::string saved = root();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory is moved to the root so that a file written with a relative path would
    // show up at saved + "/VelmornArch.log".
    ASSERT_EQ(chdir(root().c_str()), 0);
    ::setenv("VYN_HOST_ROOT", tooLong.c_str(), 1);
    StorDebugDeleteAll();
    // Debug information is rebuilt so that it reads the changed environment variable.
    storDebugInfo[STORLIB_TYPE_VYN] = new StorDebugInfo(STORLIB_TYPE_VYN, nullptr);
    ASSERT_STREQ(gStorDebugFilePath, "");

    fsa->script("FsaDiagnostic", FSA_STS_SUCCESS, chunks({"archive\n"}));
    Ret ret;
    const std::string text = request(8, 4096, &ret);

    ::setenv("VYN_HOST_ROOT", saved.c_str(), 1);
    StorDebugDeleteAll();
    storDebugInfo[STORLIB_TYPE_VYN] = new StorDebugInfo(STORLIB_TYPE_VYN, nullptr);
    ASSERT_EQ(chdir(cwd), 0);
    // Without a debug directory the request returns -3 with no text, and no file is created either
    // next to the root or under the host's log path.
    EXPECT_EQ(ret.getReturn(), -3);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(vyntest::fileExists(saved + "/VelmornArch.log"));
    EXPECT_FALSE(vyntest::fileExists(hostFile("/var/log/VelmornArch.log")));
}

// ---- dead-drive log ----

// A version-0 entry at channel 0, device `device`.
Bytes deadEntryV0(uint8_t device, uint32_t reason, const std::string& identification)
{
    // Slot 7 is at byte 0, the device at 1, channel 0 at 2, entry type 1 at 3 and enclosure 2 at
    // 4. The clock fields take bytes 5–11, the 16-byte identification starts at 12, the reason is
    // at 36 and the device address, 0x100 + device, is at 40.
    Bytes e(48);
    e.u8(0, 7).u8(1, device).u8(2, 0).u8(3, 1).u8(4, 2);
    e.u8(5, 10).u8(6, 20).u8(7, 3).u8(8, 4).u8(9, 5).u16(10, 2024);
    e.text(12, identification);
    e.u32(36, reason).u32(40, 0x100 + device);
    return e;
}

TEST_F(VynLogsTest, AnEmptyVersion0DeadDriveLogReadsNoEntries)
{
    Bytes header(32);
    // An all-zero header answers the size call with success, so a single call is made and no
    // entries are read.
    fsa->script("FsaGetDeadDriveLog2", FSA_STS_SUCCESS, header.data);
    EXPECT_EQ(maskTime(request(5)),
              "<ControllerLog controllerID=\"0\" type=\"5\" time=\"T\" version=\"0\">\n</ControllerLog>\n");
    EXPECT_EQ(fsa->count("FsaGetDeadDriveLog2"), 1u);
}

TEST_F(VynLogsTest, Version0EntriesSplitTheFailureReasonAndTrimTheSerial)
{
    addDrive(1, 5);
    addDrive(2, 3);
    // In 0x04030201, or 67305985, the top byte 4 is the major reason and the lower bytes 3, 2 and
    // 1 are the sense fields. The serial stops at the first NUL, and the vendor/product field
    // shows each NUL as '?' and escapes '"' and '<'.
    scriptDeadLog(0,
                  {deadEntryV0(1, 0x04030201, std::string("ABCDE\0\0\0VENDOR\"<", 16)),
                   deadEntryV0(2, 0x02030201, "12345678PRODUCT!")},
                  2);
    const std::string text = request(5);
    EXPECT_EQ(maskTime(text),
              "<ControllerLog controllerID=\"0\" type=\"5\" time=\"T\" version=\"0\">\n"
              "    <deadDriveEntry adapterID=\"0\" channelID=\"0\" deviceID=\"1\" entryType=\"1\" rtcSeconds=\"10\""
              " rtcMinutes=\"20\" rtcHours=\"3\" rtcDay=\"4\" rtcMonth=\"5\" rtcYear=\"2024\" serialNumber=\"ABCDE\""
              " vendorProductID=\"ABCDE???VENDOR&quot;&lt;\" failureReasonCode=\"67305985\" majorReasonCode=\"4\""
              " senseKey=\"3\" senseASC=\"2\" senseASCQ=\"1\" deviceAddress=\"257\" slotNum=\"7\" enclIndex=\"2\"/>\n"
              "    <deadDriveEntry adapterID=\"0\" channelID=\"0\" deviceID=\"2\" entryType=\"1\" rtcSeconds=\"10\""
              " rtcMinutes=\"20\" rtcHours=\"3\" rtcDay=\"4\" rtcMonth=\"5\" rtcYear=\"2024\""
              " serialNumber=\"12345678\" vendorProductID=\"12345678PRODUCT!\" failureReasonCode=\"33751553\""
              " majorReasonCode=\"2\" deviceAddress=\"258\"/>\n"
              "</ControllerLog>\n");
    // The entries were read into exactly the room of the first header.
    const auto args = fsa->arguments("FsaGetDeadDriveLog2");
    ASSERT_EQ(args.size(), 2u);
    // Two version-0 entries of 48 bytes make the 96 bytes of room requested in the second call.
    EXPECT_EQ(args[1], (std::vector<uint64_t>{1, 96}));
}

TEST_F(VynLogsTest, Version1EntriesInTheirOwnOrder)
{
    Bytes e(56);
    // Clock bytes are at 1–5 and the year at 6, the serial at 8, the WWN at 28, the vendor at 36,
    // the product at 44 and the reason at 52. In the expected text, leading blanks are removed
    // from the serial and vendor while trailing blanks stay.
    e.u8(1, 1).u8(2, 2).u8(3, 3).u8(4, 4).u8(5, 5).u16(6, 2025);
    e.text(8, "       SERIAL-ONE   ");
    e.text(28, std::string("\x50\x00\xC5\x00\x12\x34\xAB\xCD", 8));
    e.text(36, "  VEND  ").text(44, "PROD");
    e.u32(52, 0x04000000);
    scriptDeadLog(1, {e}, 1);
    EXPECT_EQ(maskTime(request(5)),
              "<ControllerLog controllerID=\"0\" type=\"5\" time=\"T\" version=\"1\">\n"
              "    <deadDriveEntry vendorID=\"VEND  \" rtcSeconds=\"1\" rtcMinutes=\"2\" rtcHours=\"3\" rtcDay=\"4\""
              " rtcMonth=\"5\" rtcYear=\"2025\" serialNumber=\"SERIAL-ONE   \" productID=\"PROD\""
              " wwn=\"5000c5001234abcd\" failureReasonCode=\"67108864\"/>\n"
              "</ControllerLog>\n");
}

TEST_F(VynLogsTest, TheSecondReadNeverOutgrowsTheFirstHeader)
{
    // The second header claims more entries than the room allocated.
    Bytes first(32), second(32);
    first.u32(0, 1);
    // The size call reports one entry and the read reports 50, but only one entry is shown,
    // because the room came from the first header.
    second.u32(0, 50);
    fsa->script("FsaGetDeadDriveLog2", 5, first.data);
    std::vector<uint8_t> reply = second.data;
    for (int i = 0; i < 50; ++i) {
        const Bytes e = deadEntryV0(static_cast<uint8_t>(i), 0, "S");
        reply.insert(reply.end(), e.data.begin(), e.data.end());
    }
    fsa->script("FsaGetDeadDriveLog2", FSA_STS_SUCCESS, reply);
    EXPECT_EQ(occurrences(request(5), "<deadDriveEntry"), 1u);
}

TEST_F(VynLogsTest, ADeadDriveCountBeyondTheLogsSizeAllocatesNothing)
{
    // A count whose entries the log's reported size cannot hold, and one
    // whose room does not fit the 32-bit size at all (the size wraps).
    struct Row {
        uint16_t version;
        uint32_t count;
        // 0x08000000 × 56 and 0x10000000 × 48 go past 32 bits; the second wraps to 0.
        long long reported;  // -1: count x entry size in 32 bits, as the export reports it
    };
    for (const Row& row : {Row{1, 0x00800000u, 56}, Row{1, 0x08000000u, -1}, Row{0, 0x10000000u, -1}}) {
        SCOPED_TRACE(row.count);
        // The rows run without freshExports, so the count of 3 below is one header call for each
        // row.
        fsa->deadDriveLogSize = row.reported;
        Bytes header(32);
        header.u32(0, row.count).u16(16, row.version);
        fsa->script("FsaGetDeadDriveLog2", 5, header.data);
        std::vector<char> buffer(512, '#');
        unsigned long size = 512;
        EXPECT_EQ(adapter->getControllerLog(logType(5), buffer.data(), size, 0).getReturn(), -5);
        EXPECT_EQ(buffer[0], '#');
        EXPECT_EQ(size, 512u);
    }
    // The entries were never asked for.
    EXPECT_EQ(fsa->count("FsaGetDeadDriveLog2"), 3u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaGetDeadDriveLog() fsaStatus=38 ***"), 3u);
    // The count is refused before anything is allocated, so the allocation error never appears.
    EXPECT_EQ(errorCount("*** Resource Error: pDeadDriveLog = new FSA_DEAD_DRIVE_LOG_ENTRY2[logHeader.entryCount] ***"),
              0u);
}

TEST_F(VynLogsTest, ADeadDriveCountAboveTheCapIsABadAnswerWhateverTheSizeSays)
{
    // The size the export reports is the count times the entry size, so it
    // holds whatever count the header names: only the cap refuses a count
    // a controller never keeps (0x00800000 would ask for 448 MiB).
    struct Row {
        uint16_t version;
        uint32_t count;
        bool refused;
    };
    // 65537 is refused even in version 0, while 65536 entries of 56 bytes (3670016 bytes) are
    // read.
    for (const Row& row : {Row{1, 0x00800000u, true}, Row{0, 65537u, true}, Row{1, 65536u, false}}) {
        SCOPED_TRACE(row.count);
        freshExports();
        // An entry takes 48 bytes in version 0 and 56 in version 1, which gives the room expected
        // in the second call.
        const uint32_t entry = row.version == 0 ? 48 : 56;
        Bytes header(32);
        header.u32(0, row.count).u16(16, row.version);
        fsa->script("FsaGetDeadDriveLog2", 5, header.data);
        fsa->script("FsaGetDeadDriveLog2", FSA_STS_SUCCESS, header.data);
        const size_t errors = errorCount("*** FSA API Error: FsaGetDeadDriveLog() fsaStatus=38 ***");
        std::vector<char> buffer(512, '#');
        unsigned long size = 512;
        const Ret ret = adapter->getControllerLog(logType(5), buffer.data(), size, 0);
        const auto args = fsa->arguments("FsaGetDeadDriveLog2");
        if (row.refused) {
            EXPECT_EQ(ret.getReturn(), -5);
            EXPECT_EQ(buffer[0], '#');
            EXPECT_EQ(errorCount("*** FSA API Error: FsaGetDeadDriveLog() fsaStatus=38 ***"), errors + 1);
            // Only the size was asked: no room was offered for the entries.
            EXPECT_EQ(args, (std::vector<std::vector<uint64_t>>{{0, 0}}));
        } else {
            // The largest count believed is read into its whole room.
            ASSERT_EQ(args.size(), 2u);
            EXPECT_EQ(args[1], (std::vector<uint64_t>{1, static_cast<uint64_t>(row.count) * entry}));
        }
    }
}

TEST_F(VynLogsTest, AnOverflowedDeadDriveLogFormatsNoFurtherEntries)
{
    // Many entries for a 512-byte request, each with its number in the
    // failure reason. The stream over the caller's buffer restarts at its
    // start when it fills, so the text it leaves there shows the last entry
    // that was formatted.
    constexpr uint32_t kEntries = 2000;
    constexpr uint32_t kFirstCode = 100000;
    std::vector<Bytes> entries;
    for (uint32_t i = 0; i < kEntries; ++i) {
        Bytes e(56);
        e.text(36, "VEND").text(44, "PROD").u32(52, kFirstCode + i);
        entries.push_back(e);
    }
    scriptDeadLog(1, entries, kEntries);
    std::vector<char> buffer(512, '#');
    unsigned long size = buffer.size();
    EXPECT_EQ(adapter->getControllerLog(logType(5), buffer.data(), size, 0).getReturn(), -14);
    EXPECT_EQ(size, 0u);
    // Byte 0 is skipped because an overflow writes NUL there, as DeadDriveFailuresAndOverflow
    // expects.
    const std::string left(buffer.data() + 1, buffer.size() - 1);
    const std::regex code("failureReasonCode=\"([0-9]+)\"");
    uint32_t last = 0;
    for (std::sregex_iterator it(left.begin(), left.end(), code), end; it != end; ++it)
        last = std::max<uint32_t>(last, static_cast<uint32_t>(std::stoul((*it)[1].str())));
    ASSERT_GE(last, kFirstCode);
    // The highest code still in the buffer is within 4 of the first, so formatting stops shortly
    // after the buffer first fills instead of running through all 2000 entries.
    EXPECT_LT(last - kFirstCode, 4u) << left;
}

TEST_F(VynLogsTest, DeadDriveFailuresAndOverflow)
{
    fsa->script("FsaGetDeadDriveLog2", 21);
    std::vector<char> buffer(1024, '#');
    unsigned long size = 1024;
    EXPECT_EQ(adapter->getControllerLog(logType(5), buffer.data(), size, 0).getReturn(), -5);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(errorCount("*** FSA API Error: FsaGetDeadDriveLog() fsaStatus=21 ***"), 1u);

    // Twenty entries do not fit 1024 bytes: no cut element, an empty result.
    std::vector<Bytes> entries;
    for (uint8_t i = 0; i < 20; ++i)
        entries.push_back(deadEntryV0(i, 0x04030201, "SERIAL00"));
    scriptDeadLog(0, entries, 20);
    size = 1024;
    const Ret ret = adapter->getControllerLog(logType(5), buffer.data(), size, 0);
    EXPECT_EQ(ret.getReturn(), -14);
    EXPECT_EQ(size, 0u);
    // No partial element is kept: the size is 0 and byte 0 is NUL.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(errorCount(kOverflowLine), 1u);
}

TEST_F(VynLogsTest, ControlCharactersInEntryTextsBecomeQuestionMarks)
{
    // A dead-drive entry of version 1 and a drive error entry of version 2,
    // their texts holding control characters: each log is XML a parser reads.
    struct Row {
        int type;
        const char* expected;
    } rows[] = {
        {5, " vendorID=\"V?ND\" rtcSeconds"},
        {5, " serialNumber=\"S?R?\" productID=\"P?\""},
        {0, " vendorID=\"V?ND\" serialNumber=\"S?R?X\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        if (row.type == 5) {
            Bytes e(56);
            // Version-1 offsets: serial at 8, vendor at 36, product at 44; each control byte
            // should become '?'.
            e.text(8, std::string("S\x01R\x1F", 4)).text(36, std::string("V\x02ND", 4)).text(44, "P\x03");
            scriptDeadLog(1, {e}, 1);
        } else {
            Bytes e;
            // Version-2 table offsets: serial at 16, vendor at 44, product at 52. The tab in the
            // serial also becomes '?', as the expected "S?R?X" shows.
            e.text(16, std::string("S\x01R\tX", 5)).text(44, std::string("V\x1FND", 4)).text(52, "P\x03");
            scriptErrorTable(2, 60, {e}, 1);
        }
        const std::string text = request(row.type);
        EXPECT_NE(text.find(row.expected), std::string::npos) << text;
        for (char c : text)
            EXPECT_TRUE(c == '\n' || c < 0 || c >= 0x20) << static_cast<int>(c);
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(text.c_str())) << text;
    }
}

// ---- drive error tables ----

TEST_F(VynLogsTest, ATableCountBeyondItsSizeIsCut)
{
    Bytes e;
    e.text(44, "VEND").text(16, "SER");
    // The header names 5 entries but only 2 are supplied, and flag 1 sets tableFull="true".
    scriptErrorTable(2, 60, {e, e}, 5, 1);
    const std::string text = request(0);
    EXPECT_EQ(occurrences(text, "<driveErrorEntry"), 2u);
    EXPECT_EQ(maskTime(text.substr(0, text.find('\n') + 1)),
              "<ControllerLog controllerID=\"0\" type=\"0\" time=\"T\" version=\"2\" tableFull=\"true\">\n");
}

TEST_F(VynLogsTest, NewerTableEntriesByVersion)
{
    Bytes v1;
    // With the option bit set, address 0x03000005 gives channel 3 and device 5. Slot 6 is at byte
    // 5 and enclosure 1 at byte 6, and the five 16-bit and byte counters follow.
    v1.u32(0, 0x03000005).u8(5, 6).u8(6, 1).u8(7, 9).u16(8, 10).u16(10, 11).u16(12, 12).u16(14, 13);
    Bytes v2;
    // 65543 is 0x10007, the 1 at byte 13 above the 7 at bytes 14–15; only version 3 shows this
    // deviceID.
    v2.u8(1, 9).u16(2, 13).u16(4, 10).u16(6, 11).u16(8, 12).u16(10, 1).u8(12, 2).u8(13, 1).u16(14, 7);
    v2.text(16, "   SER2").text(36, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    v2.text(44, " A\"B<C&").text(52, "PRODUCT");
    struct Row {
        uint16_t version;
        uint16_t entryBytes;
        Bytes entry;
        std::string line;
    };
    const std::string v2Line = "    <driveErrorEntry smartError=\"true\" vendorID=\"A&quot;B&lt;C&amp;\" serialNumber=\"SER2\""
                               " wwn=\"0102030405060708\"";
    const std::string v2Tail = " productID=\"PRODUCT\" numParityErrors=\"10\" linkFailures=\"11\" hwErrors=\"9\""
                               " abortedCmds=\"12\" mediumErrors=\"13\" smartWarning=\"2\" />\n";
    const std::vector<Row> rows = {
        {1, 16, v1,
         "    <driveErrorEntry adapterID=\"0\" channelID=\"3\" deviceID=\"5\" slotNum=\"6\" enclIndex=\"1\""
         " numParityErrors=\"10\" linkFailures=\"11\" hwErrors=\"9\" abortedCmds=\"12\" mediumErrors=\"13\"/>\n"},
        {2, 60, v2, v2Line + v2Tail},
        {3, 60, v2, v2Line + " deviceID=\"65543\"" + v2Tail},
    };
    // The option bit is set once, and it stays in effect because freshExports replaces only the
    // exports.
    setOptionWord2(1u << 21);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        freshExports();
        scriptErrorTable(row.version, row.entryBytes, {row.entry}, 1);
        const std::string text = request(0);
        const size_t start = text.find('\n') + 1;
        EXPECT_EQ(text.substr(start), row.line + "</ControllerLog>\n");
    }
}

TEST_F(VynLogsTest, EntriesSmallerThanTheirLayoutEndTheTable)
{
    // Entries of 16 bytes are smaller than the version-2 layout, so none are shown, yet the
    // element is still closed.
    scriptErrorTable(2, 16, {Bytes(16), Bytes(16)}, 2);
    const std::string text = request(0);
    EXPECT_EQ(occurrences(text, "<driveErrorEntry"), 0u);
    EXPECT_NE(text.find("</ControllerLog>\n"), std::string::npos);

    // A table shorter than its own header has no entries either.
    freshExports();
    fsa->script("FsaGetDriveErrorTableSize", FSA_STS_SUCCESS, words({4}));
    // A 4-byte table is shorter than the 12-byte header, and the version and full flag are
    // reported as 0 and false.
    fsa->script("FsaGetDriveErrorTable2", FSA_STS_SUCCESS, Bytes(4).u16(2, 16).data);
    const std::string shortTable = request(0);
    EXPECT_EQ(occurrences(shortTable, "<driveErrorEntry"), 0u);
    EXPECT_NE(shortTable.find(" version=\"0\" tableFull=\"false\">\n</ControllerLog>\n"), std::string::npos)
        << shortTable;
}

TEST_F(VynLogsTest, OlderTableAddressesDecodeByTheOptionBit)
{
    struct Row {
        uint32_t option;
        uint32_t address;
    };
    // 0x185 without the option bit is 3 × 128 + 5, and 0x03000005 with the bit also gives channel
    // 3 and device 5.
    for (const Row& row : {Row{0, 0x185}, Row{1u << 21, 0x03000005}}) {
        SCOPED_TRACE(row.address);
        setOptionWord2(row.option);
        freshExports();
        // Status 31 from the size call leads to the older table export, whose count is at 0 and
        // entries start at 4.
        fsa->script("FsaGetDriveErrorTableSize", 31);
        Bytes table;
        table.u32(0, 1).u32(4, row.address).u8(8, 1).u8(9, 2).u8(10, 3).u8(11, 4).u8(12, 5);
        fsa->script("FsaGetDriveErrorTable", FSA_STS_SUCCESS, table.data);
        EXPECT_EQ(maskTime(request(0)),
                  "<ControllerLog controllerID=\"0\" type=\"0\" time=\"T\">\n"
                  "    <driveErrorEntry adapterID=\"0\" channelID=\"3\" deviceID=\"5\" numParityErrors=\"1\""
                  " linkFailures=\"2\" hwErrors=\"3\"/>\n"
                  "</ControllerLog>\n");
        // The older table is read with the argument 341.
        EXPECT_EQ(fsa->arguments("FsaGetDriveErrorTable"), (std::vector<std::vector<uint64_t>>{{341}}));
    }
}

TEST_F(VynLogsTest, TheOlderTablesReturnedCountIsBoundByItsBuffer)
{
    fsa->script("FsaGetDriveErrorTableSize", FSA_STS_SUCCESS, words({0}));
    // A count of 1000 is limited to 341 entries, the same number the older read asks for.
    fsa->script("FsaGetDriveErrorTable", FSA_STS_SUCCESS, words({1000}));
    EXPECT_EQ(occurrences(request(0, 1 << 20), "<driveErrorEntry"), 341u);
}

// ---- over the simulated controller ----

class VynLogsSimulatorTest : public vyntest::FamilyTest {};

TEST_F(VynLogsSimulatorTest, EachRecordGenerationOfTheSimulatedLogs)
{
    struct Row {
        const char* description;
        int type;
        const char* version;  // the element's version attribute, "" for none
        const char* entry;
        bool deviceID;  // whether entries carry a deviceID
    };
    // Each description sets a log version and three entries. The version attribute, and whether
    // entries carry deviceID, differ from one record generation to the next.
    const std::vector<Row> rows = {
        {"adapter0.dead_drive_version = 0\nadapter0.dead_drive_entries = 3\n", 5, " version=\"0\"",
         "<deadDriveEntry", true},
        {"adapter0.dead_drive_version = 1\nadapter0.dead_drive_entries = 3\n", 5, " version=\"1\"",
         "<deadDriveEntry", false},
        {"adapter0.drive_error_version = 0\nadapter0.drive_error_entries = 3\n", 0, "", "<driveErrorEntry", true},
        {"adapter0.drive_error_version = 1\nadapter0.drive_error_entries = 3\n", 0, " version=\"1\"",
         "<driveErrorEntry", true},
        {"adapter0.drive_error_version = 2\nadapter0.drive_error_entries = 3\n", 0, " version=\"2\"",
         "<driveErrorEntry", false},
        {"adapter0.drive_error_version = 3\nadapter0.drive_error_entries = 3\n", 0, " version=\"3\"",
         "<driveErrorEntry", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        startController(row.description);
        auto adapter = openController();
        std::vector<char> buffer(65536);
        unsigned long size = buffer.size();
        ASSERT_EQ(adapter->getControllerLog(logType(row.type), buffer.data(), size, 0).getReturn(), 0);
        const std::string text(buffer.data(), size);
        const std::string first = text.substr(0, text.find('\n'));
        // The first type attribute in the opening must be this row's type.
        EXPECT_EQ(first.find(" type=\"" + std::to_string(row.type) + "\""), first.find(" type=\""));
        if (*row.version != '\0') {
            EXPECT_NE(first.find(row.version), std::string::npos) << first;
        } else {
            EXPECT_EQ(first.find(" version="), std::string::npos) << first;
        }
        EXPECT_EQ(occurrences(text, row.entry), 3u) << text;
        // For rows without deviceID, some count other than 3 is expected, which includes none at
        // all.
        EXPECT_EQ(occurrences(text, " deviceID=\"") == 3, row.deviceID) << text;
        // The simulated drives are named on bus 0 from target 1 on.
        if (row.deviceID) {
            EXPECT_NE(text.find(" deviceID=\"3\""), std::string::npos) << text;
        }

        // Clearing empties the log.
        ASSERT_EQ(adapter->clearControllerLog(logType(row.type)).getReturn(), 0);
        size = buffer.size();
        ASSERT_EQ(adapter->getControllerLog(logType(row.type), buffer.data(), size, 0).getReturn(), 0);
        EXPECT_EQ(occurrences(std::string(buffer.data(), size), row.entry), 0u);
        adapter.reset();
    }
}

TEST_F(VynLogsSimulatorTest, ADeadDriveCountNoControllerKeepsIsRefusedBeforeTheEntriesAreRead)
{
    // 0x00800000 entries of version 1: the size the firmware interface
    // reports for them (448 MiB) fits its word, so only the cap stops it.
    startController("adapter0.dead_drive_version = 1\nadapter0.dead_drive_entries = 8388608\n");
    auto adapter = openController();
    sim().clearRequests();
    std::vector<char> buffer(512, '#');
    unsigned long size = buffer.size();
    EXPECT_EQ(adapter->getControllerLog(logType(5), buffer.data(), size, 0).getReturn(), -5);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(errorCount("*** FSA API Error: FsaGetDeadDriveLog() fsaStatus=38 ***"), 1u);
    // The header was read; the entries (class 21, request 8) never were.
    size_t headers = 0;
    for (const vyn::hostsim::Request& r : sim().requests()) {
        // No request may be of class 21 with request 8, and exactly one of class 21 with request 7
        // is expected.
        EXPECT_FALSE(r.hasClass && r.fibClass == 21 && r.ct == 8) << r.text();
        headers += r.hasClass && r.fibClass == 21 && r.ct == 7 ? 1 : 0;
    }
    EXPECT_EQ(headers, 1u);
}

TEST_F(VynLogsSimulatorTest, TheSimulatedLogsWithAwkwardTextsAreXmlAParserReads)
{
    // Console text with "]]>", a controller serial number with a 0x01 byte.
    startController("adapter0.log.history = boot ok\\nmap a[b[1]]> 2\\nlater line\\nlast line\\n\n"
                    "adapter0.serial = 0x30015356,0x32343030\n"
                    "adapter0.drive_error_entries = 2\n");
    auto adapter = openController();
    // Collection is enabled and the adapter is reopened before the logs are read; type 9 then has
    // to load even though the serial holds a 0x01 byte.
    ASSERT_EQ(adapter->setStatisticDataCollectionMode(true).getReturn(), 0);
    adapter.reset();
    adapter = openController();
    for (int type : {7, 0, 9}) {
        SCOPED_TRACE(type);
        std::vector<char> buffer(1 << 20);
        unsigned long size = buffer.size();
        ASSERT_EQ(adapter->getControllerLog(logType(type), buffer.data(), size, 0).getReturn(), 0);
        const std::string text(buffer.data(), size);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str())) << text;
        const pugi::xml_node log = doc.child("ControllerLog");
        if (type == 7) {
            const std::string console = log.child_value();
            // Only pieces are searched, since "]]>" in the console text is changed in the output.
            for (const char* line : {"boot ok\n", "map a[b[1]]", "later line\n", "last line\n"})
                EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
        }
        if (type == 9) {
            EXPECT_EQ(std::string(log.attribute("serialNumber").value()).find('\x01'), std::string::npos);
        }
    }
}

TEST_F(VynLogsSimulatorTest, TheStoredEventsOfTheSimulatedControllerAndTheirReset)
{
    startController("adapter0.nvlog_entries = 4\n");
    auto adapter = openController();
    std::vector<char> buffer(65536);
    unsigned long size = buffer.size();
    ASSERT_EQ(adapter->getControllerLog(logType(6), buffer.data(), size, 0).getReturn(), 0);
    const std::string text(buffer.data(), size);
    EXPECT_EQ(occurrences(text, "    \t<event Date=\"17040"), 4u) << text;
    // Four events with dates starting with "17040", one of them exactly 1704067380.
    EXPECT_NE(text.find("Date=\"1704067380\""), std::string::npos) << text;

    ASSERT_EQ(adapter->clearControllerLog(logType(6)).getReturn(), 0);
    // The reset reaches the simulated controller, whose stored entry count drops to 0.
    EXPECT_EQ(sim().controller(0).nvlogEntries, 0u);
}

}  // namespace
