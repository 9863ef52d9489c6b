/*
 * Reads a firmware update set spread over numbered files into a caller's buffer and writes or
 * verifies its images on the controller. createUfi opens disk 1, validates its header and image
 * table, and appends each later disk's data after checking it belongs to the same set. It then
 * checks the total checksum, each image's checksum and the OEM id. The header, table and build it
 * reads stay in g_ufi, which updateFlash and the accessors read later, so FsaCreateUFIfromFile
 * must run before FsaUpdateFlashImages on the same buffer. updateFlash sends each image in chunks
 * through flash requests and reads it back for comparison.
 */
#include "Command/Vyn/common/fa_filesys.h"

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_fib.h"
#include "Command/Vyn/common/fa_frame.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "Command/Vyn/common/fa_scsi.h"
#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/common/fa_utils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Size of each read piece appendRest copies into the buffer; a shorter read marks the end of a
// file.
constexpr size_t kPieceBytes = 1024;
// Longest file name built; createFilename writes at most this many characters plus the terminator.
constexpr size_t kMaxNameChars = 255;

// Option word 1: identifiers outside the table are written like identifier
// 1; the controller checks a signature block in the image data.
constexpr uint32_t kOpt1AllImages = 0x10000;
// When set, updateFlash checks the signature block, but only if the block lies wholly inside the
// set.
constexpr uint32_t kOpt1SignatureBlock = 0x8000000;

// The signature block, at this distance from the start of the image data.
constexpr size_t kSignatureBlockAt = 0x240000;
// All four words must match, in order, before the block counts as present; kind and version are
// checked only then.
constexpr uint32_t kSignatureWords[4] = {0xFF00FF00, 0xEEE1E111, 0xDDDD2222, 0xC5C5C5C5};
constexpr size_t kSignatureKind = 0x50;
constexpr size_t kSignatureVersion = 0x52;
// Bytes the block must span so the 16-bit version read at kSignatureVersion stays inside the set.
constexpr size_t kSignatureBlockBytes = kSignatureVersion + 2;
constexpr uint16_t kSignatureKindWanted = 0x4655;

// The supplement adapter information, re-read after a write: its version
// word and the two firmware records it carries.
constexpr uint16_t kFibSupplementInfo = 706;
// Payload offset inside the FIB; the kSup offsets below count from there.
constexpr unsigned kFibHeader = 32;
constexpr unsigned kFibBytes = 512;
// Version word of the supplement reply; rereadSupplement copies the staged record above 5 and the
// boot record above 7.
constexpr size_t kSupVersion = 32;
constexpr size_t kSupStaged = 104;
constexpr size_t kSupBoot = 116;

// The library-wide copy of the last set read.
struct UfiCopy {
    // The first disk's header, copied before the counts are validated, so it holds the last header
    // read even when that read was refused.
    uint8_t header[UFI_HEADER_BYTES];
    // Zeroed at each read, then filled with the table bytes; updateFlash takes image ids, offsets
    // and lengths from here, not from the caller's buffer.
    uint8_t table[UFI_MAX_IMAGES * UFI_ENTRY_BYTES];
    uint32_t build;
};
// Shared by every call in the process: written by createUfi, read by updateFlash and the three
// accessors.
UfiCopy g_ufi = {};

uint32_t headerWord(const uint8_t* header, size_t at) { return faGetLe32(header + at); }

bool endsInUfi(const char* base, size_t length)
{
    // Six characters at least, so a name made only of ".ufi" still leaves room for the two digit
    // characters keptChars looks at.
    if (length < 6)
        return false;
    const char* ext = base + length - 4;
    return ext[0] == '.' && (ext[1] == 'u' || ext[1] == 'U') && (ext[2] == 'f' || ext[2] == 'F') &&
           (ext[3] == 'i' || ext[3] == 'I');
}

// The characters of the base that every file name of the set starts with.
size_t keptChars(const char* base)
{
    const size_t length = std::strlen(base);
    if (!endsInUfi(base, length))
        return length;
    // Drops the extension, and also the disk digits when the character six from the end is '0'.
    // For "set01.ufi" (length 9) base[3] is '0', so 3 characters, "set", are kept; "fw.ufi" keeps
    // "fw".
    return base[length - 6] == '0' ? length - 6 : length - 4;
}

// Closes its file whatever path the call leaves by.
struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Step 1 of the read, for one disk: the lower-case name, or the upper-case
// one when the lower-case file is missing; 592 when neither exists, 591 when
// the file found cannot be opened.
FSA_STATUS openDisk(const char* base, uint32_t disk, File& out)
{
    // Room for kMaxNameChars characters and the terminator, the limit createFilename writes to.
    char name[kMaxNameChars + 1];
    createFilename(name, base, static_cast<char>(disk), 1);
    struct stat st;
    // Only a missing lower-case file leads to the upper-case name; any other stat failure keeps
    // the lower-case name and leaves the outcome to fopen.
    if (::stat(name, &st) != 0 && errno == ENOENT) {
        createFilename(name, base, static_cast<char>(disk), 0);
        if (::stat(name, &st) != 0)
            return FSA_STS_UFI_READ_FAILED;
    }
    // The reset closes any file out still held, so callers can reuse one File across disks.
    out.reset(std::fopen(name, "rb"));
    return out ? static_cast<FSA_STATUS>(FSA_STS_SUCCESS) : FSA_STS_UFI_OPEN_FAILED;
}

// Step 4: the rest of the file behind what the buffer holds. A file that
// carries more than the set's total length is corrupt; nothing is written
// past that length, which was checked against the buffer.
FSA_STATUS appendRest(FILE* file, uint8_t* piece, uint8_t* buffer, uint32_t total, uint32_t& have)
{
    // Requires have <= total on entry, which keeps total - have from wrapping; createUfi checks
    // header plus table against total first.
    for (;;) {
        const size_t n = std::fread(piece, 1, kPieceBytes, file);
        if (n > 0) {
            // Example: total 5000, have 4500, a 1024-byte piece: 1024 > 500, so the set is refused
            // before any byte is copied.
            if (n > total - have)
                return FSA_STS_UFI_CORRUPT;
            std::memcpy(buffer + have, piece, n);
            have += static_cast<uint32_t>(n);
        }
        // A short read is end of file unless the stream reports an error; a full piece loops for
        // more.
        if (n < kPieceBytes)
            return std::ferror(file) ? FSA_STS_UFI_READ_FAILED : static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
    }
}

// Precondition: buffer holds at least UFI_BUFFER_BYTES, the largest total accepted below.
FSA_STATUS createUfi(FSAAPI_CONTEXT*, void* handle, const char* fileName, uint8_t* buffer)
{
    // A longer name, with the disk number and extension added, no longer
    // names the caller's files.
    if (std::strlen(fileName) > kMaxNameChars || keptChars(fileName) + 6 > kMaxNameChars)
        return FSA_STS_UFI_READ_FAILED;
    File file;
    FSA_STATUS s = openDisk(fileName, 1, file);
    if (s != FSA_STS_SUCCESS)
        return s;
    uint8_t header[UFI_HEADER_BYTES];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return FSA_STS_UFI_READ_FAILED;
    // g_ufi is updated before the checks below, so a refused set still replaces the header and
    // build of the last good one.
    std::memcpy(g_ufi.header, header, sizeof header);
    std::memset(g_ufi.table, 0, sizeof g_ufi.table);
    g_ufi.build = headerWord(header, UFI_BUILD);
    const uint32_t total = headerWord(header, UFI_TOTAL_LENGTH);
    const uint32_t images = headerWord(header, UFI_IMAGE_COUNT);
    const uint32_t disks = headerWord(header, UFI_DISK_COUNT);
    // The counts decide what is written into the caller's buffer: a set
    // that does not fit it, or the image table, is refused before reading on.
    const size_t tableBytes = static_cast<size_t>(images) * UFI_ENTRY_BYTES;
    // Header plus table must fit inside total, so the have counter starts no higher than total and
    // appendRest's subtraction cannot wrap.
    if (total > UFI_BUFFER_BYTES || images > UFI_MAX_IMAGES || UFI_HEADER_BYTES + tableBytes > total)
        return FSA_STS_UFI_CORRUPT;
    std::memcpy(buffer, header, sizeof header);
    std::unique_ptr<uint8_t, FreeDeleter> piece(static_cast<uint8_t*>(std::malloc(kPieceBytes)));
    if (!piece)
        return FSA_STS_OUT_OF_MEMORY;
    // A first disk too short to hold the whole image table is reported as a second-file failure,
    // not as a read failure.
    if (std::fread(buffer + UFI_HEADER_BYTES, 1, tableBytes, file.get()) != tableBytes)
        return FSA_STS_UFI_SECOND_FILE;
    std::memcpy(g_ufi.table, buffer + UFI_HEADER_BYTES, tableBytes);
    uint32_t have = static_cast<uint32_t>(UFI_HEADER_BYTES + tableBytes);
    if ((s = appendRest(file.get(), piece.get(), buffer, total, have)) != FSA_STS_SUCCESS)
        return s;
    file.reset();

    uint32_t lastDisk = 1;
    // Stops early once the buffer holds total bytes; the check after the loop then refuses a set
    // that announced more disks.
    for (uint32_t disk = 2; disk <= disks && have < total; ++disk) {
        // Each later disk repeats the header and table; they are read here only to check them, not
        // copied.
        const size_t front = UFI_HEADER_BYTES + tableBytes;
        std::unique_ptr<uint8_t, FreeDeleter> other(static_cast<uint8_t*>(std::malloc(front)));
        if (!other)
            return FSA_STS_OUT_OF_MEMORY;
        if ((s = openDisk(fileName, disk, file)) != FSA_STS_SUCCESS)
            return s;
        if (std::fread(other.get(), 1, front, file.get()) != front)
            return FSA_STS_UFI_READ_FAILED;
        // A disk without the set signature at its start is reported as an open failure.
        if (std::memcmp(other.get(), UFI_SIGNATURE, UFI_SIGNATURE_BYTES) != 0)
            return FSA_STS_UFI_OPEN_FAILED;
        // Every disk must carry the build of disk 1 and its own number; a disk from another set or
        // in the wrong place stops the read.
        if (headerWord(other.get(), UFI_BUILD) != g_ufi.build)
            return FSA_STS_UFI_VERSION_MISMATCH;
        if (headerWord(other.get(), UFI_DISK_NUMBER) != disk)
            return FSA_STS_UFI_SECOND_FILE;
        if ((s = appendRest(file.get(), piece.get(), buffer, total, have)) != FSA_STS_SUCCESS)
            return s;
        file.reset();
        lastDisk = disk;
    }
    // A disk count of 0 never matches, since lastDisk starts at 1. Example: disks 3, but the data
    // ended on disk 2, leaves lastDisk 2 and the set is refused.
    if (lastDisk != disks || have != total || calcChecksum(buffer, static_cast<int>(total)) !=
                                                   headerWord(header, UFI_SET_CHECKSUM))
        return FSA_STS_UFI_CORRUPT;
    for (uint32_t i = 0; i < images; ++i) {
        const uint8_t* entry = g_ufi.table + i * UFI_ENTRY_BYTES;
        const uint32_t offset = faGetLe32(entry + UFI_ENTRY_OFFSET);
        const uint32_t length = faGetLe32(entry + UFI_ENTRY_LENGTH);
        // The update writes each image from the set: it must lie inside it.
        if (offset > total || length > total - offset)
            return FSA_STS_UFI_CORRUPT;
        if (calcChecksum(buffer + offset, static_cast<int>(length)) != faGetLe32(entry + UFI_ENTRY_CHECKSUM))
            return FSA_STS_UFI_CORRUPT;
    }
    // The first marker found anywhere in the set is taken as the flash directory; without one, no
    // OEM check is made.
    const uint8_t* directory = locateFlashDirectory(buffer, static_cast<int>(total));
    if (directory != nullptr) {
        const uint8_t oem = GetOemId(directory, buffer + UFI_HEADER_BYTES + tableBytes, buffer + total);
        uint32_t controllerOem = 0;
        // 0xFF means no OEM id was found; a controller whose OEM id cannot be read is not refused
        // either.
        if (oem != 0xFF && FsaGetAdapterOemId(handle, &controllerOem) == FSA_STS_SUCCESS && controllerOem != oem)
            return FSA_STS_FLASH_WRONG_CONTROLLER;
    }
    return FSA_STS_SUCCESS;
}

// One flash request; its reply replaces the record.
FSA_STATUS flashRequest(FSAAPI_CONTEXT* ctx, uint32_t operation, uint32_t first, uint32_t second,
                        uint8_t (&record)[FLASH_RECORD_BYTES], const uint8_t* data = nullptr, size_t length = 0)
{
    // Words 0, 4 and 8 carry the two arguments and the operation; data, at most FLASH_CHUNK_BYTES
    // of it, follows at byte 12 and the rest stays zero.
    std::memset(record, 0, sizeof record);
    faPutLe32(record, first);
    faPutLe32(record + 4, second);
    faPutLe32(record + 8, operation);
    if (data != nullptr)
        std::memcpy(record + 12, data, std::min<size_t>(length, FLASH_CHUNK_BYTES));
    // The same record is sent and receives the reply, so callers read the answer from it
    // afterwards.
    return SCSI_sendfib(ctx, FLASH_COMMAND, FLASH_SUB_COMMAND, record, sizeof record, 0);
}

// Start and read-back codes of an image identifier; false when the image is
// not written.
bool imageCodes(uint32_t id, uint32_t optionWord1, uint32_t& start, uint32_t& read)
{
    // Listed ids use the standard codes, 2 and 6 the alternate ones; any other id is written with
    // the standard codes only when option word 1 has kOpt1AllImages.
    switch (id) {
    case 1: case 4: case 5: case 7: case 8: case 9: case 10: case 11: case 12: case 14: case 15: case 16:
    case 22: case 23: case 24: case 25: case 26:
        start = FLASH_OP_START;
        read = FLASH_OP_READ;
        return true;
    case 2: case 6:
        start = FLASH_OP_START_ALT;
        read = FLASH_OP_READ_ALT;
        return true;
    default:
        start = FLASH_OP_START;
        read = FLASH_OP_READ;
        return (optionWord1 & kOpt1AllImages) != 0;
    }
}

// Firmware older than the controller type can run.
bool tooOld(uint32_t controllerType, uint32_t build)
{
    // Limits are inclusive: for type 12, build 4526 is refused and 4527 is accepted. Unlisted
    // types accept any build.
    switch (controllerType) {
    case 12: return build <= 4526;
    case 8: case 10: return build <= 3060;
    case 9: case 13: case 14: return build <= 2971;
    default: return false;
    }
}

// Refreshes the staged and boot firmware versions in the context's general information after a
// write; a failed send leaves them as they were.
void rereadSupplement(FSAAPI_CONTEXT* ctx)
{
    alignas(8) uint8_t fib[kFibBytes];
    faBuildFib(fib, sizeof fib, kFibSupplementInfo, 4);
    if (FsaInternalSendReceiveFib(ctx, faAsFib(fib), 0, sizeof fib) != FSA_STS_SUCCESS)
        return;
    const uint8_t* sup = fib + kFibHeader;
    const uint32_t version = faGetLe32(sup + kSupVersion);
    if (version > 5)
        std::memcpy(ctx->generalInfo.bytes + GI_STAGED_FIRMWARE_VERSION, sup + kSupStaged, 8);
    // A version of 6 or 7 copies only the staged record, 8 or more copies both.
    if (version > 7)
        std::memcpy(ctx->generalInfo.bytes + GI_BOOT_FIRMWARE_VERSION, sup + kSupBoot, 8);
}

FSA_STATUS updateFlash(FSAAPI_CONTEXT* ctx, const uint8_t* buffer, uint32_t mode)
{
    // Bit 0 of mode selects writing; mode 0 only compares the images with what the controller
    // holds.
    const bool write = (mode & 1) != 0;
    uint32_t words[2] = {0, 0};
    if (flash_pci_ids(ctx, words) != FSA_STS_SUCCESS)
        return FSA_STS_FLASH_NO_PCI_IDS;
    const uint8_t* header = g_ufi.header;
    // Only the low 16 bits of the first id are kept and the second lands above them: first 0x0011,
    // second 0x0022 give 0x00220011.
    const uint32_t wanted0 = headerWord(header, UFI_PCI_SECOND) << 16 | (headerWord(header, UFI_PCI_FIRST) & 0xFFFF);
    const uint32_t wanted1 = headerWord(header, UFI_PCI_FOURTH) << 16 | (headerWord(header, UFI_PCI_THIRD) & 0xFFFF);
    // A controller with other PCI ids is refused only for a write; a verify-only run still
    // compares.
    if ((words[0] != wanted0 || words[1] != wanted1) && write)
        return FSA_STS_FLASH_WRONG_CONTROLLER;
    if (write && tooOld(ctx->adapterType, g_ufi.build))
        return FSA_STS_FLASH_TOO_OLD;

    const uint32_t total = headerWord(header, UFI_TOTAL_LENGTH);
    const uint32_t images = headerWord(header, UFI_IMAGE_COUNT);
    // The copy was checked when it was read; a header that was never read
    // (or a foreign one) still never leads outside the set it describes.
    if (total > UFI_BUFFER_BYTES || images > UFI_MAX_IMAGES)
        return FSA_STS_UFI_CORRUPT;
    const size_t dataStart = UFI_HEADER_BYTES + images * UFI_ENTRY_BYTES;
    const uint32_t opt1 = FsaOptionWord1(ctx);
    // The block is read only when it lies wholly inside the set, so a short set skips this check
    // instead of reading past it.
    if ((opt1 & kOpt1SignatureBlock) != 0 && dataStart + kSignatureBlockAt + kSignatureBlockBytes <= total) {
        const uint8_t* block = buffer + dataStart + kSignatureBlockAt;
        bool present = true;
        for (size_t i = 0; i < 4; ++i)
            present = present && faGetLe32(block + 4 * i) == kSignatureWords[i];
        if (present && (faGetLe16(block + kSignatureKind) != kSignatureKindWanted ||
                        faGetLe16(block + kSignatureVersion) != 1))
            return FSA_STS_FLASH_TOO_OLD;
    }

    // An image whose start, write or completion failed is skipped and the
    // others are still written, but the set was not written whole: the
    // update must not answer success for it.
    bool skipped = false;
    for (uint32_t i = 0; i < images; ++i) {
        const uint8_t* entry = g_ufi.table + i * UFI_ENTRY_BYTES;
        const uint32_t id = faGetLe32(entry + UFI_ENTRY_ID);
        const uint32_t offset = faGetLe32(entry + UFI_ENTRY_OFFSET);
        const uint32_t length = faGetLe32(entry + UFI_ENTRY_LENGTH);
        // Checked again here because the table comes from g_ufi, while the buffer is whatever the
        // caller passes.
        if (offset > total || length > total - offset)
            return FSA_STS_UFI_CORRUPT;
        uint32_t start = 0;
        uint32_t read = 0;
        // Images that are not to be written are also not compared.
        if (!imageCodes(id, opt1, start, read)) {
            UtilPrintDebugFormatted(const_cast<char*>("image %u skipped\n"), id);
            continue;
        }
        const uint8_t* image = buffer + offset;
        if (write) {
            uint8_t record[FLASH_RECORD_BYTES];
            // A failed start or chunk write marks the image skipped and moves on without comparing
            // it, since its contents are unknown.
            if (flashRequest(ctx, start, 0, length, record) != FSA_STS_SUCCESS ||
                flash_chunks(image, static_cast<int>(length), ctx) != 0) {
                skipped = true;
                continue;
            }
        }
        // A mismatch or read-back failure ends the run only for mode 1 or mode 0; any other mode
        // goes on to the next image.
        if (compare_chunks(image, static_cast<int>(length), read, ctx) != 0) {
            if (mode == 1)
                return FSA_STS_FLASH_VERIFY_FAILED;
            if (mode == 0)
                return FSA_STS_FLASH_MISMATCH;
        }
    }
    // Only an exact mode of 1 rereads the supplement, and only when all images were eligible.
    if (mode == 1 && (opt1 & kOpt1AllImages) != 0)
        rereadSupplement(ctx);
    return skipped ? FSA_STS_FLASH_VERIFY_FAILED : FSA_STS_SUCCESS;
}

}  // namespace

void createFilename(char* out, const char* base, char disk, int lowerCase)
{
    // Capped so the disk digits and extension are still written within the name limit.
    const size_t kept = std::min(keptChars(base), kMaxNameChars);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", disk);
    // Keeps the first two characters, so a disk number above 99 is cut to two digits.
    digits[2] = '\0';
    std::snprintf(out, kMaxNameChars + 1, "%.*s%s%s", static_cast<int>(kept), base, digits,
                  lowerCase == 1 ? ".ufi" : ".UFI");
}

// A 16-bit byte sum that wraps: bytes 0xFF and 0x02 give 0x0101. A length of 0 or less gives 0.
uint16_t calcChecksum(const uint8_t* data, int length)
{
    uint16_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum = static_cast<uint16_t>(sum + data[i]);
    return sum;
}

const uint8_t* locateFlashDirectory(const uint8_t* data, int length)
{
    if (data == nullptr || length < static_cast<int>(UFI_MARKER_BYTES))
        return nullptr;
    // The last position where a full marker still fits; the scan returns the first match.
    const int last = length - static_cast<int>(UFI_MARKER_BYTES);
    for (int i = 0; i <= last; ++i)
        if (data[i] == '*' && std::memcmp(data + i, UFI_FLASH_DIRECTORY_MARKER, UFI_MARKER_BYTES) == 0)
            return data + i;
    return nullptr;
}

uint8_t GetOemId(const uint8_t* directory, const uint8_t* imageData, const uint8_t* end)
{
    // True when bytes starting at from + at end no later than end, checked without computing a
    // pointer past it.
    auto inside = [end](const uint8_t* from, size_t at, size_t bytes) {
        return from <= end && at <= static_cast<size_t>(end - from) && bytes <= static_cast<size_t>(end - from) - at;
    };
    if (!inside(directory, UFI_DIR_MASK, 4))
        return 0xFF;
    const uint32_t mask = faGetLe32(directory + UFI_DIR_MASK);
    // Each set mask bit selects one directory entry, 0 to 31; the first entry of the OEM type
    // whose byte lies inside the data gives the id.
    for (size_t i = 0; i < 32; ++i) {
        if ((mask & (1u << i)) == 0)
            continue;
        const size_t typeAt = UFI_DIR_TYPE + UFI_DIR_ENTRY_BYTES * i;
        const size_t offsetAt = UFI_DIR_OFFSET + UFI_DIR_ENTRY_BYTES * i;
        // An entry running past the set ends the search, and 0xFF is returned.
        if (!inside(directory, typeAt, 4) || !inside(directory, offsetAt, 4))
            break;
        if ((faGetLe32(directory + typeAt) & 0xF000) != UFI_DIR_OEM_TYPE)
            continue;
        const size_t component = faGetLe32(directory + offsetAt);
        // The first test keeps component + UFI_OEM_ID_AT from wrapping before the bounds test.
        if (component <= SIZE_MAX - UFI_OEM_ID_AT && inside(imageData, component + UFI_OEM_ID_AT, 1))
            return imageData[component + UFI_OEM_ID_AT];
    }
    return 0xFF;
}

FSA_STATUS flash_pci_ids(FSAAPI_CONTEXT* ctx, uint32_t words[2])
{
    uint8_t record[FLASH_RECORD_BYTES];
    if (flashRequest(ctx, FLASH_OP_PCI_IDS, 0, 0, record) != FSA_STS_SUCCESS)
        return FSA_STS_FLASH_NO_PCI_IDS;
    // The controller's two PCI id words come back in the first two words of the reply record.
    words[0] = faGetLe32(record);
    words[1] = faGetLe32(record + 4);
    return FSA_STS_SUCCESS;
}

int flash_chunks(const uint8_t* image, int length, FSAAPI_CONTEXT* ctx)
{
    uint8_t record[FLASH_RECORD_BYTES];
    int offset = 0;
    int notSent = 0;
    // Each request carries its offset and length in the first two words; with chunk size C, a
    // length of 2C + 100 takes three requests, the last of 100 bytes.
    while (offset < length) {
        const int chunk = std::min(length - offset, static_cast<int>(FLASH_CHUNK_BYTES));
        if (flashRequest(ctx, FLASH_OP_WRITE, static_cast<uint32_t>(offset), static_cast<uint32_t>(chunk), record,
                         image + offset, static_cast<size_t>(chunk)) != FSA_STS_SUCCESS) {
            // Bytes from the failed chunk to the end, so 0 is returned only when every chunk went
            // out.
            notSent = length - offset;
            break;
        }
        offset += chunk;
    }
    // The completion request is sent even after a failed chunk; its failure returns -1 instead of
    // the unsent count.
    if (flashRequest(ctx, FLASH_OP_COMPLETE, 0, 0, record) != FSA_STS_SUCCESS)
        return -1;
    return notSent;
}

int compare_chunks(const uint8_t* image, int length, uint32_t readCode, FSAAPI_CONTEXT* ctx)
{
    uint8_t record[FLASH_RECORD_BYTES];
    int offset = 0;
    // A length of 0 sends nothing and returns 0.
    while (offset < length) {
        const int chunk = std::min(length - offset, static_cast<int>(FLASH_CHUNK_BYTES));
        if (flashRequest(ctx, readCode, static_cast<uint32_t>(offset), static_cast<uint32_t>(chunk), record) !=
            FSA_STS_SUCCESS)
            return length - offset;
        if (std::memcmp(record + 12, image + offset, static_cast<size_t>(chunk)) != 0)
            return -1;
        offset += chunk;
    }
    return 0;
}

// The accessors return the g_ufi data of the last FsaCreateUFIfromFile call, including a header it
// refused.
const uint8_t* FsaUfiHeader() { return g_ufi.header; }
const uint8_t* FsaUfiImageTable() { return g_ufi.table; }
uint32_t FsaUfiBuild() { return g_ufi.build; }

extern "C" FSA_STATUS FsaCreateUFIfromFile(void* handle, const char* fileName, uint8_t* buffer)
{
    return FsaExportedCall("FsaCreateUFIfromFile", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        // Null arguments are refused inside the wrapped call, before any file is opened.
        if (fileName == nullptr || buffer == nullptr)
            return static_cast<FSA_STATUS>(FSA_STS_BAD_PARAMETER);
        return createUfi(ctx, handle, fileName, buffer);
    });
}

extern "C" FSA_STATUS FsaUpdateFlashImages(const uint8_t* buffer, uint32_t mode, void* handle)
{
    return FsaExportedCall("FsaUpdateFlashImages", handle, FSA_READ_ONLY_ROUTINE, [&](FSAAPI_CONTEXT* ctx) {
        // buffer must be the one FsaCreateUFIfromFile filled, since image offsets come from the
        // table it stored in g_ufi.
        if (buffer == nullptr)
            return static_cast<FSA_STATUS>(FSA_STS_BAD_PARAMETER);
        return updateFlash(ctx, buffer, mode);
    });
}
