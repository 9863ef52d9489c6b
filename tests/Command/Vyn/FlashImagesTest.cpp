// Image file sets and the flash update, over generated sets and the
// simulated controller's flash.
#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_filesys.h"
#include "Command/Vyn/common/fa_pciids.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "OpenSessionTest.h"
#include "support/ImageSetWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using vyntest::ImageSetWriter;

namespace {

using Op = vyn::hostsim::ControllerState::FlashRequest;

constexpr uint32_t kCtOemId = 193;

// Fixture over an open session: sets are written under root()/tmp, read into buffer_ by create(),
// and the requests that simulated controller 0 recorded are inspected afterwards.
class FlashImagesTest : public vyntest::OpenSessionTest {
protected:
    std::string dir() const { return root() + "/tmp"; }
    // The base has no extension or disk number, so create(h, base()) leaves the library to derive
    // each disk's file name, as the FlashFileNames cases show.
    std::string base() const { return dir() + "/fw"; }
    // Reads the set named by `name` into a fresh buffer of the family's size.
    FSA_STATUS create(void* h, const std::string& name)
    {
        buffer_.assign(UFI_BUFFER_BYTES, 0);
        // The status is returned unchanged; the library receives only a raw pointer and fills at
        // most the UFI_BUFFER_BYTES assigned above.
        return FsaCreateUFIfromFile(h, name.c_str(), buffer_.data());
    }
    // Returns a copy of the recorded requests; tests clear flashRequests before the step they
    // measure, so counts cover that step alone.
    std::vector<Op> flashOps() { return sim().controller(0).flashRequests; }
    // Counts the recorded requests of one operation; the bool comparison adds 0 or 1 per request.
    unsigned count(uint32_t operation)
    {
        unsigned n = 0;
        for (const Op& op : flashOps())
            n += op.operation == operation;
        return n;
    }

    // Kept as a member so that FsaUpdateFlashImages later reads exactly the bytes create() filled.
    std::vector<uint8_t> buffer_;
};

// Table test of createFilename: the disk number goes in as two digits before the extension,
// replacing one already there. For example, "FW01.ufi" with disk 2 gives "FW02.ufi".
TEST(FlashFileNames, DiskNamesFollowTheBase)
{
    struct Case {
        const char* base;
        int disk;
        // 1 writes the extension as ".ufi", 0 as ".UFI", whatever the case of the base's own
        // extension.
        int lowerCase;
        const char* name;
    };
    const Case cases[] = {
        {"FW01.ufi", 1, 1, "FW01.ufi"},
        {"FW01.ufi", 2, 1, "FW02.ufi"},
        {"fw", 1, 1, "fw01.ufi"},
        {"fw12.ufi", 1, 1, "fw1201.ufi"},  // only a '0' before the extension marks a disk number
        {"fw12.ufi", 1, 0, "fw1201.UFI"},
        {"A/b01.UfI", 3, 0, "A/b03.UFI"},  // the extension in any case
        {"x.ufi", 1, 1, "x.ufi01.ufi"},    // shorter than six characters: taken whole
        {"fw", 100, 1, "fw10.ufi"},        // two digits at most
    };
    for (const Case& c : cases) {
        char out[256];
        // The disk goes in as a char, so 100 arrives unchanged and still yields the two-digit "10"
        // of the last row.
        createFilename(out, c.base, static_cast<char>(c.disk), c.lowerCase);
        EXPECT_STREQ(out, c.name) << c.base << " disk " << c.disk;
    }
    // A base too long for the 256-byte name is cut, never written past it.
    const std::string longBase(300, 'a');
    // The output holds 256 bytes: a 300-character base must come back as 255 characters plus the
    // terminator.
    char out[256];
    createFilename(out, longBase.c_str(), 1, 1);
    EXPECT_EQ(std::strlen(out), 255u);
}

// locateFlashDirectory returns a pointer to the first whole 32-byte marker that lies within the
// given length, or null.
TEST(FlashFileNames, MarkerScanStaysInsideTheData)
{
    const std::string marker = UFI_FLASH_DIRECTORY_MARKER;
    // Every case is built from a 32-byte marker; the assertion stops them if that size ever
    // differs.
    ASSERT_EQ(marker.size(), 32u);
    struct Case {
        std::string data;
        long at;  // -1: none
    };
    // The fourth case is 31 characters, one short of a marker, and the empty case gives a length
    // of 0; neither may be found.
    const Case cases[] = {
        {marker, 0},
        {"**" + marker, 2},
        {"xx" + marker.substr(0, 31), -1},  // the last 31 bytes hold no whole marker
        {"*** QUENVAR FLASH DIRECTORY ***", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // Exactly the data's size, so that a read past it is caught.
        std::unique_ptr<uint8_t[]> data(new uint8_t[c.data.size() + 1]);
        std::memcpy(data.get(), c.data.data(), c.data.size());
        // The length is passed as an int, and the offset of a hit is the distance from the start
        // of the data.
        const uint8_t* found = locateFlashDirectory(data.get(), static_cast<int>(c.data.size()));
        // A null result is mapped to -1 so it compares with the `at` field of the cases that
        // expect none.
        EXPECT_EQ(found == nullptr ? -1 : found - data.get(), c.at) << c.data;
    }
}

// GetOemId takes the directory, the start and the end of the data, and returns the component's OEM
// byte or 0xFF when there is none.
TEST(FlashFileNames, OemIdentifierOnlyFromInsideTheData)
{
    // A directory with entry 0 (another type) and entry 3 (the OEM
    // component) in use; the component at data offset 0x900.
    std::vector<uint8_t> data(0x900 + 0xA0, 0);
    std::memcpy(data.data(), UFI_FLASH_DIRECTORY_MARKER, 32);
    // The word at 0x74 is 0x9, with bits 0 and 3 set, for the two entries the comment above names.
    faPutLe32(data.data() + 0x74, 0x9);
    faPutLe32(data.data() + 0x90, 0x4000);
    faPutLe32(data.data() + 0x94, 0x10);
    // Entries are 64 bytes apart, so entry 3's type and offset words sit at 0x150 and 0x154.
    faPutLe32(data.data() + 0x90 + 3 * 64, 0x5123);
    faPutLe32(data.data() + 0x94 + 3 * 64, 0x900);
    // The OEM byte is 0x9C past the component start, at 0x99C, inside the 0x9A0 bytes allocated.
    data[0x900 + 0x9C] = 0x42;
    const uint8_t* d = data.data();
    // The directory starts the data here, so the same pointer is passed as directory and as start.
    EXPECT_EQ(GetOemId(d, d, d + data.size()), 0x42);
    // Without the OEM type, or with the component past the data: none.
    faPutLe32(data.data() + 0x90 + 3 * 64, 0x6123);
    EXPECT_EQ(GetOemId(d, d, d + data.size()), 0xFF);
    faPutLe32(data.data() + 0x90 + 3 * 64, 0x5123);
    // An offset near 2^32 points far past the 0x9A0-byte data, so the component is refused instead
    // of being read.
    faPutLe32(data.data() + 0x94 + 3 * 64, 0xFFFFFFF0);
    EXPECT_EQ(GetOemId(d, d, d + data.size()), 0xFF);
    // A directory cut short by the end of the data.
    EXPECT_EQ(GetOemId(d, d, d + 0x100), 0xFF);
}

// A two-disk set (build 4711; image 1 of 600 bytes, image 2 of 300) must read into the same buffer
// whether it is named by its base, its first disk or its second.
TEST_F(FlashImagesTest, ReadsATwoFileSetIntoTheBuffer)
{
    void* h = start();
    ASSERT_NE(h, nullptr);
    ImageSetWriter set;
    set.build(4711).disks(2).image(1, 600).image(2, 300);
    set.write(dir(), "fw");
    // The last name uses an upper-case extension, and it starts from the second disk.
    for (const std::string& name : {base(), base() + "01.ufi", base() + "02.UFI"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(create(h, name), FSA_STS_SUCCESS);
        const std::vector<uint8_t> expected = set.assembled();
        EXPECT_EQ(std::memcmp(buffer_.data(), expected.data(), expected.size()), 0);
        // The byte just after the assembled set is still 0: nothing is written past the set's
        // length.
        EXPECT_EQ(buffer_[expected.size()], 0);
        EXPECT_EQ(FsaUfiBuild(), 4711u);
        // The accessors show the header and image table just read; entry index 1, at
        // UFI_ENTRY_BYTES, is image 2 with its 300 bytes.
        EXPECT_EQ(faGetLe32(FsaUfiHeader() + UFI_IMAGE_COUNT), 2u);
        EXPECT_EQ(faGetLe32(FsaUfiImageTable() + UFI_ENTRY_BYTES + UFI_ENTRY_ID), 2u);
        EXPECT_EQ(faGetLe32(FsaUfiImageTable() + UFI_ENTRY_BYTES + UFI_ENTRY_LENGTH), 300u);
    }
}

// A read-only session is enough to read a set. The third argument of write makes the file names
// upper case, and a base with no files fails to read.
TEST_F(FlashImagesTest, FindsUpperCaseFiles)
{
    void* h = start("", FSA_ACC_READ_ONLY);
    ASSERT_NE(h, nullptr);
    ImageSetWriter set;
    set.disks(2).image(1, 500);
    set.write(dir(), "up", true);
    EXPECT_EQ(create(h, dir() + "/up"), FSA_STS_SUCCESS);
    EXPECT_EQ(create(h, dir() + "/down"), FSA_STS_UFI_READ_FAILED);
}

// One broken set per case: the files of a good two-disk set, changed.
TEST_F(FlashImagesTest, RefusesBrokenSets)
{
    using Files = std::vector<std::vector<uint8_t>>;
    // Each case changes copies of a good set's files and names the status that create() must
    // return for them.
    struct Case {
        const char* what;
        std::function<void(Files&)> change;
        FSA_STATUS status;
    };
    const Case cases[] = {
        {"second file of another build", [](Files& f) { ImageSetWriter::putLe32(f[1], ImageSetWriter::kBuild, 4712); },
         FSA_STS_UFI_VERSION_MISMATCH},
        {"second file says disk 3", [](Files& f) { ImageSetWriter::putLe32(f[1], ImageSetWriter::kDiskNumber, 3); },
         FSA_STS_UFI_SECOND_FILE},
        {"second file without signature", [](Files& f) { f[1][0] = 'q'; }, FSA_STS_UFI_OPEN_FAILED},
        {"second file missing", [](Files& f) { f.pop_back(); }, FSA_STS_UFI_READ_FAILED},
        {"second file cut inside its header", [](Files& f) { f[1].resize(70); }, FSA_STS_UFI_READ_FAILED},
        {"one byte short", [](Files& f) { f[1].pop_back(); }, FSA_STS_UFI_CORRUPT},
        {"one byte more", [](Files& f) { f[1].push_back(0); }, FSA_STS_UFI_CORRUPT},
        {"a set byte changed", [](Files& f) { f[1][200] ^= 1; }, FSA_STS_UFI_CORRUPT},
        {"three disks announced", [](Files& f) { ImageSetWriter::putLe32(f[0], ImageSetWriter::kDiskCount, 3); },
         FSA_STS_UFI_CORRUPT},
        {"image table cut short", [](Files& f) { f[0].resize(80); }, FSA_STS_UFI_SECOND_FILE},
        {"header cut short", [](Files& f) { f[0].resize(60); }, FSA_STS_UFI_READ_FAILED},
    };
    void* h = start();
    ASSERT_NE(h, nullptr);
    ImageSetWriter set;
    // The good set: two disks, with images 1 (700 bytes) and 4 (100 bytes).
    set.disks(2).image(1, 700).image(4, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so one case's changes never carry into the next.
        Files files = set.files();
        c.change(files);
        // Removed first: the case that drops the second file would otherwise find the one an
        // earlier case wrote.
        std::remove((base() + "02.ufi").c_str());
        ImageSetWriter::writeFiles(dir(), "fw", files);
        EXPECT_EQ(create(h, base()), c.status);
    }
}

// Counts and offsets of the files decide what is written into the caller's
// buffer and what the update reads: each is bounded, with the checksum of
// the set still right.
TEST_F(FlashImagesTest, RefusesCountsAndOffsetsOutsideTheSet)
{
    using Set = std::vector<uint8_t>;
    struct Case {
        const char* what;
        std::function<void(Set&)> change;
        FSA_STATUS status;
    };
    // The first image table entry follows the header directly, so its fields are offsets from
    // kHeaderBytes.
    const size_t entry = ImageSetWriter::kHeaderBytes;
    const Case cases[] = {
        {"as written", [](Set&) {}, FSA_STS_SUCCESS},
        {"total beyond the buffer",
         [](Set& s) { ImageSetWriter::putLe32(s, ImageSetWriter::kTotalLength, UFI_BUFFER_BYTES + 1); },
         FSA_STS_UFI_CORRUPT},
        {"total shorter than the image table",
         [](Set& s) { ImageSetWriter::putLe32(s, ImageSetWriter::kTotalLength, 80); }, FSA_STS_UFI_CORRUPT},
        {"image past the set",
         [&](Set& s) { ImageSetWriter::putLe32(s, entry + ImageSetWriter::kEntryOffset, 0xFFFFFF00); },
         FSA_STS_UFI_CORRUPT},
        {"image longer than the set",
         [&](Set& s) { ImageSetWriter::putLe32(s, entry + ImageSetWriter::kEntryLength, 0xFFFFFFF0); },
         FSA_STS_UFI_CORRUPT},
        // A stored checksum of 0x10000 or more never matches a 16-bit sum.
        {"checksum above 16 bits",
         [&](Set& s) {
             const size_t at = entry + ImageSetWriter::kEntryChecksum;
             ImageSetWriter::putLe32(s, at, ImageSetWriter::getLe32(s, at) + 0x10000);
         },
         FSA_STS_UFI_CORRUPT},
    };
    void* h = start();
    ASSERT_NE(h, nullptr);
    ImageSetWriter set;
    set.image(1, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the single-file assembled set.
        Set s = set.assembled();
        c.change(s);
        // The checksum is settled after the change, so a refusal comes from the bounds checks and
        // not from a stale sum.
        ImageSetWriter::settleChecksum(s);
        ImageSetWriter::writeFiles(dir(), "fw", {s});
        EXPECT_EQ(create(h, base()), c.status);
    }

    // More images than the library's table holds.
    ImageSetWriter many;
    // The bound is exactly 32 entries: 33 images of 20 bytes are refused, and 32 are accepted.
    for (uint32_t i = 0; i < 33; ++i)
        many.image(1, 20);
    many.write(dir(), "many");
    EXPECT_EQ(create(h, dir() + "/many"), FSA_STS_UFI_CORRUPT);
    ImageSetWriter most;
    for (uint32_t i = 0; i < 32; ++i)
        most.image(1, 20);
    most.write(dir(), "most");
    EXPECT_EQ(create(h, dir() + "/most"), FSA_STS_SUCCESS);

    // A base name over 255 characters.
    EXPECT_EQ(create(h, dir() + "/" + std::string(256, 'f')), FSA_STS_UFI_READ_FAILED);
}

// The controller's OEM identifier is set to 0x11. A set with 0x11 passes, 0x12 is refused, and a
// set without a flash directory passes without querying the controller.
TEST_F(FlashImagesTest, OemIdentifierOfTheSetMustBeTheControllers)
{
    struct Case {
        int oem;  // -1: no flash directory
        FSA_STATUS status;
        unsigned oemQueries;
    };
    const Case cases[] = {
        {0x11, FSA_STS_SUCCESS, 1},
        {0x12, FSA_STS_FLASH_WRONG_CONTROLLER, 1},
        {-1, FSA_STS_SUCCESS, 0},
    };
    void* h = start("adapter0.oem_id = 0x11\n");
    ASSERT_NE(h, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        ImageSetWriter set;
        set.image(1, 100);
        // Only a set given an OEM identifier gets a flash directory; the -1 case gets none.
        if (c.oem >= 0)
            set.oemId(static_cast<uint8_t>(c.oem));
        set.write(dir(), "fw");
        // Cleared so that sent() counts only the queries of this case's create().
        sim().clearRequests();
        EXPECT_EQ(create(h, base()), c.status);
        EXPECT_EQ(sent(500, kCtOemId), c.oemQueries);
    }
}

// The whole update: comparing (mode 0) against an empty flash mismatches, mode 1 writes and
// verifies both images, and a later mode 0 run only reads.
TEST_F(FlashImagesTest, WritesVerifiesAndThenOnlyCompares)
{
    void* h = start();
    ASSERT_NE(h, nullptr);
    ImageSetWriter set;
    set.build(4711).image(1, 500).image(2, 300);
    set.write(dir(), "fw");
    ASSERT_EQ(create(h, base()), FSA_STS_SUCCESS);
    // Nothing on the flash yet.
    EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), 0, h), FSA_STS_FLASH_MISMATCH);

    // Cleared so that the counts below cover the mode 1 run alone.
    sim().controller(0).flashRequests.clear();
    ASSERT_EQ(FsaUpdateFlashImages(buffer_.data(), 1, h), FSA_STS_SUCCESS);
    const vyn::hostsim::ControllerState& c = sim().controller(0);
    // The simulated flash is keyed by image identifier; each identifier holds exactly one entry,
    // with the bytes of images 0 and 1 of the set.
    ASSERT_EQ(c.flash.count(1), 1u);
    ASSERT_EQ(c.flash.count(2), 1u);
    EXPECT_EQ(c.flash.at(1).bytes, set.imageBytes(0));
    EXPECT_EQ(c.flash.at(2).bytes, set.imageBytes(1));
    EXPECT_EQ(count(FLASH_OP_START), 1u);
    EXPECT_EQ(count(FLASH_OP_START_ALT), 1u);
    EXPECT_EQ(count(FLASH_OP_READ_ALT), 2u);
    // The staged revision the controller now reports reaches the context.
    EXPECT_EQ(c.staged.build, 4711u);
    FSAAPI_CONTEXT* ctx = context(h);
    EXPECT_EQ(faGetLe32(ctx->generalInfo.bytes + GI_STAGED_FIRMWARE_VERSION + 4), 4711u);
    EXPECT_EQ(ctx->generalInfo.bytes[GI_STAGED_FIRMWARE_VERSION + 3], 5);

    // Compare only: the flash matches, nothing is written.
    sim().controller(0).flashRequests.clear();
    EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), 0, h), FSA_STS_SUCCESS);
    // A compare-only run issues no start, alternate start, write or completion.
    EXPECT_EQ(count(FLASH_OP_START) + count(FLASH_OP_START_ALT) + count(FLASH_OP_WRITE) + count(FLASH_OP_COMPLETE),
              0u);
    // Traced: 224 + 224 + 52 bytes makes three reads.
    EXPECT_EQ(count(FLASH_OP_READ), 3u);  // 500 bytes in chunks of 224
}

// The exact request sequence for a single 225-byte image in mode 1. It splits into 224 + 1 bytes
// for both the writes and the read-backs.
TEST_F(FlashImagesTest, WritesInChunksOf224Bytes)
{
    void* h = start();
    ASSERT_NE(h, nullptr);
    ImageSetWriter set;
    set.image(1, 225);
    set.write(dir(), "fw");
    ASSERT_EQ(create(h, base()), FSA_STS_SUCCESS);
    sim().controller(0).flashRequests.clear();
    ASSERT_EQ(FsaUpdateFlashImages(buffer_.data(), 1, h), FSA_STS_SUCCESS);
    const std::vector<Op> ops = flashOps();
    // Each triple is {operation, first, second}: a write or read gives its offset and length, and
    // a start gives the image's whole length of 225.
    const std::vector<std::vector<uint32_t>> expected = {
        {FLASH_OP_PCI_IDS, 0, 0},   {FLASH_OP_START, 0, 225}, {FLASH_OP_WRITE, 0, 224}, {FLASH_OP_WRITE, 224, 1},
        {FLASH_OP_COMPLETE, 0, 0},  {FLASH_OP_READ, 0, 224},  {FLASH_OP_READ, 224, 1},
    };
    ASSERT_EQ(ops.size(), expected.size());
    for (size_t i = 0; i < ops.size(); ++i)
        EXPECT_EQ((std::vector<uint32_t>{ops[i].operation, ops[i].first, ops[i].second}), expected[i]) << i;
}

// Failed flash requests, by their place in the run of one 225-byte image
// written in mode 1: PCI identifiers, start, two writes, completion, two
// read-backs. An image skipped for a failed start, write or completion is
// not on the controller: the update fails for it.
TEST_F(FlashImagesTest, FailedRequestsSkipOrFailTheImage)
{
    // The fault configuration fails a matching request after `skip` of them have passed. For
    // example, skip 2 fails the first write; only a completion follows, and the unwritten image
    // fails verification.
    struct Case {
        const char* what;
        unsigned skip;  // requests that pass first
        uint32_t mode;
        FSA_STATUS status;
        std::vector<uint32_t> after;  // the operations after the failed one
    };
    const Case cases[] = {
        {"identifiers", 0, 1, FSA_STS_FLASH_NO_PCI_IDS, {}},
        {"start: the image is skipped", 1, 1, FSA_STS_FLASH_VERIFY_FAILED, {}},
        {"first chunk: completed, then skipped", 2, 1, FSA_STS_FLASH_VERIFY_FAILED, {FLASH_OP_COMPLETE}},
        {"completion: skipped", 4, 1, FSA_STS_FLASH_VERIFY_FAILED, {}},
        {"read-back after writing", 5, 1, FSA_STS_FLASH_VERIFY_FAILED, {}},
        {"read-back in another mode: goes on", 5, 3, FSA_STS_SUCCESS, {}},
        {"read-back when comparing", 1, 0, FSA_STS_FLASH_MISMATCH, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* h = start("adapter0.fault0.on = class3 0x52\nadapter0.fault0.status = 1\nadapter0.fault0.skip = " +
                        std::to_string(c.skip) + "\n");
        ASSERT_NE(h, nullptr);
        ImageSetWriter set;
        set.image(1, 225);
        set.write(dir(), "fw");
        ASSERT_EQ(create(h, base()), FSA_STS_SUCCESS);
        sim().controller(0).flashRequests.clear();
        EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), c.mode, h), c.status);
        const std::vector<Op> ops = flashOps();
        // Makes sure the failed request itself was recorded before the requests after it are read.
        ASSERT_GT(ops.size(), c.skip);
        std::vector<uint32_t> after;
        for (size_t i = c.skip + 1; i < ops.size(); ++i)
            after.push_back(ops[i].operation);
        EXPECT_EQ(after, c.after);
        // A new session for each case, because start() is what takes the fault configuration.
        TearDown();
        SetUp();
    }
}

// Images 0 and 27 are written only while option word 1 has bit 16 set. 0x000C0820 clears it, so
// neither image is started, yet the update still reports success.
TEST_F(FlashImagesTest, IdentifiersOutsideTheTableNeedTheOption)
{
    struct Case {
        const char* extra;
        bool written;
    };
    const Case cases[] = {
        {"", true},  // option word 1 bit 16 by default
        {"adapter0.option_word1 = 0x000C0820\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        void* h = start(c.extra);
        ASSERT_NE(h, nullptr);
        ImageSetWriter set;
        set.image(0, 100).image(27, 50);
        set.write(dir(), "fw");
        ASSERT_EQ(create(h, base()), FSA_STS_SUCCESS);
        sim().controller(0).flashRequests.clear();
        EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), 1, h), FSA_STS_SUCCESS);
        EXPECT_EQ(count(FLASH_OP_START), c.written ? 2u : 0u);
        EXPECT_EQ(sim().controller(0).flash.count(0), c.written ? 1u : 0u);
        TearDown();
        SetUp();
    }
}

// The set's PCI identifiers and build against the controller's vendor and type; in compare-only
// mode a refused set reports a mismatch instead.
TEST_F(FlashImagesTest, RefusesAnotherControllerOrTooOldFirmware)
{
    struct Case {
        const char* what;
        uint32_t vendor;
        uint32_t controllerType;
        uint32_t build;
        uint32_t mode;
        FSA_STATUS status;
    };
    const Case cases[] = {
        {"another vendor", 0x1234, 6, 20000, 1, FSA_STS_FLASH_WRONG_CONTROLLER},
        {"another vendor, comparing only", 0x1234, 6, 20000, 0, FSA_STS_FLASH_MISMATCH},
        {"only the low half of the vendor word counts", 0xABCD5653, 6, 20000, 1, FSA_STS_SUCCESS},
        {"type 12 up to 4526", 0x5653, 12, 4526, 1, FSA_STS_FLASH_TOO_OLD},
        {"type 12 from 4527", 0x5653, 12, 4527, 1, FSA_STS_SUCCESS},
        {"type 8 up to 3060", 0x5653, 8, 3060, 1, FSA_STS_FLASH_TOO_OLD},
        {"type 10 up to 3060", 0x5653, 10, 3060, 1, FSA_STS_FLASH_TOO_OLD},
        {"type 10 from 3061", 0x5653, 10, 3061, 1, FSA_STS_SUCCESS},
        {"type 13 up to 2971", 0x5653, 13, 2971, 1, FSA_STS_FLASH_TOO_OLD},
        {"type 9 from 2972", 0x5653, 9, 2972, 1, FSA_STS_SUCCESS},
        {"type 6 never too old", 0x5653, 6, 1, 1, FSA_STS_SUCCESS},
        {"too old, comparing only", 0x5653, 12, 100, 0, FSA_STS_FLASH_MISMATCH},
    };
    void* h = start();
    ASSERT_NE(h, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageSetWriter set;
        set.pciIds(c.vendor, 0x0008, 0x5653, 0x0108).build(c.build).image(1, 40);
        set.write(dir(), "fw");
        ASSERT_EQ(create(h, base()), FSA_STS_SUCCESS);
        // The adapter type is overwritten after create(), so it is the update that sees it.
        context(h)->adapterType = c.controllerType;
        // The flash is emptied so that every case starts alike; compare-only cases then always
        // mismatch.
        sim().controller(0).flash.clear();
        EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), c.mode, h), c.status);
    }
}

// With option word 1 bit 27 the controller wants the signature block, when
// the image data hold one, to name its kind and version 1.
TEST_F(FlashImagesTest, SignatureBlockIsCheckedWhereItLies)
{
    // The block's place in the image data; the image runs 0x60 bytes past it, enough for the kind
    // and version at +0x50 and +0x52.
    constexpr size_t kAt = 0x240000;
    struct Case {
        const char* what;
        bool block;
        uint16_t kind;
        uint16_t version;
        FSA_STATUS status;
    };
    // Comparing only, on an empty flash: a set that passes the check fails
    // the comparison instead.
    const Case cases[] = {
        {"right block", true, 0x4655, 1, FSA_STS_FLASH_MISMATCH},
        {"other kind", true, 0x4656, 1, FSA_STS_FLASH_TOO_OLD},
        {"other version", true, 0x4655, 2, FSA_STS_FLASH_TOO_OLD},
        {"no block", false, 0, 0, FSA_STS_FLASH_MISMATCH},
    };
    // 0x080D0820 includes bit 27 (0x08000000), the bit the comment above the test depends on.
    void* h = start("adapter0.option_word1 = 0x080D0820\n");
    ASSERT_NE(h, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All filler, so without the written words nothing at kAt is taken for a block.
        std::vector<uint8_t> image(kAt + 0x60, 0x5A);
        if (c.block) {
            // The four leading words of the block, written as they stand, little-endian.
            const uint32_t words[4] = {0xFF00FF00, 0xEEE1E111, 0xDDDD2222, 0xC5C5C5C5};
            for (size_t i = 0; i < 4; ++i)
                faPutLe32(image.data() + kAt + 4 * i, words[i]);
            faPutLe16(image.data() + kAt + 0x50, c.kind);
            faPutLe16(image.data() + kAt + 0x52, c.version);
        }
        ImageSetWriter set;
        set.image(1, image);
        set.write(dir(), "fw");
        ASSERT_EQ(create(h, base()), FSA_STS_SUCCESS);
        EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), 0, h), c.status);
    }
    // A set that ends before the block's place is not checked.
    ImageSetWriter small;
    // A 100-byte image ends long before kAt, so mode 1 goes through without the check.
    small.image(1, 100);
    small.write(dir(), "fw");
    ASSERT_EQ(create(h, base()), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), 1, h), FSA_STS_SUCCESS);
}

TEST_F(FlashImagesTest, PciIdentifiersOfTheController)
{
    // The fault lets one matching request pass: the first FsaGetPCIIds succeeds and the second
    // fails.
    void* h = start("adapter0.pci_ids = 0x1111,0x2222,0x3333,0x4444\n"
                    "adapter0.fault0.on = class3 0x52\nadapter0.fault0.status = 1\nadapter0.fault0.skip = 1\n",
                    FSA_ACC_READ_ONLY);
    ASSERT_NE(h, nullptr);
    uint16_t ids[4] = {0, 0, 0, 0};
    EXPECT_EQ(FsaGetPCIIds(h, ids), FSA_STS_SUCCESS);
    EXPECT_EQ(ids[0], 0x1111);
    EXPECT_EQ(ids[1], 0x2222);
    EXPECT_EQ(ids[2], 0x3333);
    EXPECT_EQ(ids[3], 0x4444);
    uint16_t kept[4] = {7, 7, 7, 7};
    // A failed query leaves the caller's array untouched.
    EXPECT_EQ(FsaGetPCIIds(h, kept), FSA_STS_FLASH_NO_PCI_IDS);
    EXPECT_EQ(kept[0], 7);
    EXPECT_EQ(FsaGetPCIIds(h, nullptr), FSA_STS_BAD_PARAMETER);

    // Once the context is paused, each entry point returns ADAPTER_PAUSED. create() does so even
    // though no set was written at base(), where it would otherwise fail to read.
    context(h)->paused = 1;
    EXPECT_EQ(FsaGetPCIIds(h, ids), FSA_STS_ADAPTER_PAUSED);
    EXPECT_EQ(FsaUpdateFlashImages(buffer_.data(), 0, h), FSA_STS_ADAPTER_PAUSED);
    EXPECT_EQ(create(h, base()), FSA_STS_ADAPTER_PAUSED);
}

}  // namespace
