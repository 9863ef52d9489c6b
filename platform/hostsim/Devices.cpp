/*
 * Turns a simulated controller's object lines into devices and answers SCSI commands for them.
 * readDevice parses one "driveI" or "enclE" line into a DeviceView, filling defaults for vendor,
 * product, revision, serial and state. The derive functions gather those views, and the "ldN"
 * container host states, into index-ordered lists that keptView holds for devicesOf, containersOf
 * and drivesByIndex. setObjectPair edits a line's name=value pairs. runCdb serves a few opcodes
 * from a view's fields through a fixed reply buffer, clipped to the CDB's allocation length and
 * the caller's buffer, and hands other opcodes to the SMART and IDENTIFY handlers.
 */
#include "platform/hostsim/Devices.h"

#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/DriveFirmware.h"
#include "platform/hostsim/SmartPage.h"
#include "platform/hostsim/fw/DeviceAttach.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

namespace vyn::hostsim {

namespace {

// Words of an object line; a value may be double-quoted.
std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    bool any = false;
    // Quote marks toggle quoting and are dropped, so name="a b" gives the single word name=a b; a
    // lone pair of quotes still yields an empty word because any is set.
    for (char ch : line) {
        if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (ch == ' ' || ch == '\t')) {
            if (any)
                out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += ch;
            any = true;
        }
    }
    // The last word has no trailing blank to flush it.
    if (any)
        out.push_back(cur);
    return out;
}

// "146G", "500M", "2048s", "1T"; 0 when malformed.
uint64_t sizeBytes(const std::string& s)
{
    char* end = nullptr;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
    // No leading digits gives 0, and so does a number with no unit letter, which lands in default:
    // "2048" is malformed while "2048s" is 2048 × 512 bytes and "146G" is 146 << 30.
    if (end == s.c_str())
        return 0;
    switch (*end) {
    case 's': return n * 512;
    case 'K': return n << 10;
    case 'M': return n << 20;
    case 'G': return n << 30;
    case 'T': return n << 40;
    default: return 0;
    }
}

bool parseAddress(const std::string& s, unsigned& bus, unsigned& target, unsigned& lun)
{
    unsigned b = 0, t = 0, l = 0;
    char tail = 0;
    // The trailing %c fills only when text follows a third number, making n 4 and rejecting the
    // address; "0:3" gives n 2 and LUN 0, and "0:3:1" gives LUN 1.
    const int n = std::sscanf(s.c_str(), "%u:%u:%u%c", &b, &t, &l, &tail);
    if (n < 2 || n > 3)
        return false;
    bus = b;
    target = t;
    lun = n == 3 ? l : 0;
    return true;
}

unsigned indexOf(const std::string& key, size_t prefix)
{
    // Reads the decimal digits after the prefix and stops at the first non-digit: "drive12" with
    // prefix 5 gives 12.
    return static_cast<unsigned>(std::strtoul(key.c_str() + prefix, nullptr, 10));
}

std::string pairValue(const std::vector<std::string>& words, const std::string& name)
{
    const size_t n = name.size();
    // The first word spelled name= wins, so a later duplicate is never seen; a bare "name=" gives
    // an empty value, the same as no pair.
    for (const std::string& w : words)
        if (w.size() > n && w[n] == '=' && w.compare(0, n, name) == 0)
            return w.substr(n + 1);
    return std::string();
}

void putText(uint8_t* p, size_t width, const std::string& text)
{
    // A fixed-width SCSI ASCII field: space-padded, cut at the width, with no NUL.
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

}  // namespace

// SCSI peripheral device types: enclosure services 13, processor 3, sequential-access 1, CD/DVD 5;
// every other kind reports 0, a direct-access block device.
uint8_t DeviceView::peripheralType() const
{
    if (kind == "enclosure")
        return 13;
    if (kind == "processor")
        return 3;
    if (kind == "tape")
        return 1;
    if (kind == "cdrom")
        return 5;
    return 0;
}

std::string DeviceView::pair(const std::string& name) const { return pairValue(words, name); }

bool DeviceView::standIn() const { return state == "missing" && pair("standin") == "1"; }

bool readDevice(const std::string& key, const std::string& value, DeviceView& d)
{
    // A digit must follow the prefix directly, so keys like "drives" or "enclosure0" are not
    // device lines.
    auto numbered = [&key](const char* prefix, size_t n) {
        return key.compare(0, n, prefix) == 0 && key.size() > n && std::isdigit(static_cast<unsigned char>(key[n]));
    };
    const bool drive = numbered("drive", 5);
    const bool encl = numbered("encl", 4);
    if (!drive && !encl)
        return false;
    const std::vector<std::string> words = tokens(value);
    // The view is reset first so that no field of a reused view survives, even when the line is
    // then rejected.
    d = DeviceView();
    d.key = key;
    d.words = words;
    if (drive) {
        // A drive line is address, kind, size; the size's bytes become 512-byte blocks, and a
        // malformed size gives 0 blocks.
        if (words.size() < 3 || !parseAddress(words[0], d.bus, d.target, d.lun))
            return false;
        d.kind = words[1];
        d.blocks = sizeBytes(words[2]) / 512;
        d.vendor = pairValue(words, "vendor");
        d.product = pairValue(words, "product");
        d.revision = pairValue(words, "revision");
        d.serial = pairValue(words, "serial");
        d.state = pairValue(words, "state");
        const unsigned index = indexOf(key, 5);
        if (d.vendor.empty())
            d.vendor = "VYNSIM";
        if (d.product.empty())
            d.product = d.kind == "sata" ? "SATA DISK" : d.kind == "ssd" || d.kind == "sas-ssd" ? "SSD" : "SAS DISK";
        // For example, drive3 without a serial= pair becomes SIM1003.
        if (d.serial.empty())
            d.serial = "SIM" + std::to_string(1000 + index);
    } else {
        // An enclosure line puts its type first and its address second.
        if (words.size() < 2 || !parseAddress(words[1], d.bus, d.target, d.lun))
            return false;
        // A SAF-TE enclosure is seen through its processor device.
        d.kind = words[0] == "safte" ? "processor" : "enclosure";
        d.vendor = pairValue(words, "vendor");
        d.product = pairValue(words, "product");
        d.revision = pairValue(words, "revision");
        if (d.vendor.empty())
            d.vendor = "VYNSIM";
        if (d.product.empty())
            d.product = "ENCLOSURE";
        // An enclosure's serial always comes from its index ("encl2" gives ENC2) and any serial=
        // pair is ignored; no state= pair is read either, so every enclosure comes out ready.
        d.serial = "ENC" + std::to_string(indexOf(key, 4));
    }
    if (d.revision.empty())
        d.revision = "0001";
    if (d.state.empty())
        d.state = "ready";
    return true;
}

namespace {

std::vector<DeviceView> deriveDevices(const ControllerState& c)
{
    // Maps keyed by index give numeric order (drive2 before drive10), and a later line with the
    // same index, such as drive03 after drive3, replaces the earlier one.
    std::map<unsigned, DeviceView> drives;
    std::map<unsigned, DeviceView> enclosures;
    for (const auto& [key, value] : c.objects) {
        DeviceView d;
        if (!readDevice(key, value, d))
            continue;
        // readDevice gives an encl line only one of these two kinds, so this split follows the
        // key's family; a SAF-TE processor sorts among the enclosures.
        if (d.kind == "enclosure" || d.kind == "processor")
            enclosures[indexOf(key, 4)] = d;
        else
            drives[indexOf(key, 5)] = d;
    }
    std::vector<DeviceView> out;
    for (auto& e : drives)
        out.push_back(e.second);
    for (auto& e : enclosures)
        out.push_back(e.second);
    return out;
}

std::vector<ContainerHostView> deriveContainers(const ControllerState& c)
{
    std::map<unsigned, ContainerHostView> out;
    for (const auto& [key, value] : c.objects) {
        // Only keys of "ld" followed by a digit count; the container number is the decimal after
        // "ld".
        if (key.compare(0, 2, "ld") != 0 || key.size() < 3 || !std::isdigit(static_cast<unsigned char>(key[2])))
            continue;
        ContainerHostView v;
        v.number = indexOf(key, 2);
        v.host = pairValue(tokens(value), "host");
        // A container line with no host= pair is taken as exposed.
        if (v.host.empty())
            v.host = "exposed";
        out[v.number] = v;
    }
    std::vector<ContainerHostView> list;
    for (auto& e : out)
        list.push_back(e.second);
    return list;
}

std::map<unsigned, DeviceView> deriveDrives(const ControllerState& c)
{
    std::map<unsigned, DeviceView> drives;
    for (const auto& [key, value] : c.objects) {
        // Lines of other families are skipped before parsing; readDevice's own digit check then
        // rejects keys like "drives".
        if (key.compare(0, 5, "drive") != 0)
            continue;
        DeviceView d;
        if (readDevice(key, value, d))
            drives[indexOf(key, 5)] = d;
    }
    return drives;
}

}  // namespace

std::shared_ptr<const std::map<unsigned, DeviceView>> drivesByIndex(const ControllerState& c)
{
    return keptView<deriveDrives>(c);
}

SharedList<DeviceView> devicesOf(const ControllerState& c)
{
    return SharedList<DeviceView>(keptView<deriveDevices>(c));
}

SharedList<ContainerHostView> containersOf(const ControllerState& c)
{
    return SharedList<ContainerHostView>(keptView<deriveContainers>(c));
}

bool setObjectPair(ControllerState& c, const std::string& key, const std::string& name, const std::string& value)
{
    auto it = c.objects.find(key);
    if (it == c.objects.end())
        return false;
    const std::string prefix = name + "=";
    std::string line;
    // The line is rebuilt word by word, dropping every word that starts with name=, duplicates
    // included; words holding a space are quoted again, and other words lose any quotes they had.
    for (const std::string& w : tokens(it->second)) {
        if (w.compare(0, prefix.size(), prefix) == 0)
            continue;
        line += (line.empty() ? "" : " ") + (w.find(' ') != std::string::npos ? "\"" + w + "\"" : w);
    }
    // The new pair goes at the end: state failed on "0:1 sas 146G state=ready vendor=X" gives "0:1
    // sas 146G vendor=X state=failed"; an empty value leaves the pair out.
    c.objects.set(key, value.empty() ? line : line + " " + prefix + value);
    return true;
}

bool setContainerHost(ControllerState& c, unsigned number, const std::string& host)
{
    return setObjectPair(c, "ld" + std::to_string(number), "host", host);
}

void makeSense(CdbResult& r, uint8_t key, uint8_t asc, uint8_t ascq)
{
    r.status = kScsiCheckCondition;
    std::memset(r.sense, 0, sizeof r.sense);
    // Fixed-format current-error sense: response code 0x70, key in byte 2, additional length 10
    // for 18 bytes in all, ASC and ASCQ in bytes 12 and 13.
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    r.senseLength = sizeof r.sense;
}

CdbResult runCdb(const DeviceView& device, const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength)
{
    CdbResult r;
    if (cdbLength == 0 || cdb == nullptr) {
        // An empty CDB is ILLEGAL REQUEST with invalid command operation code.
        makeSense(r, 5, 0x20, 0x00);
        return r;
    }
    uint8_t reply[128] = {};
    size_t replyLength = 0;
    // The default allocation is the whole buffer. Opcodes whose CDB carries an allocation length
    // replace it, and the common tail sends the least of reply, allocation and buffer.
    size_t allocation = dataLength;
    switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
        // GOOD with no data, whatever the device's state.
        return r;
    case 0x03:  // REQUEST SENSE: no sense pending
        reply[0] = 0x70;
        reply[7] = 10;
        replyLength = 18;
        // A CDB too short to hold the allocation byte transfers nothing.
        allocation = cdbLength > 4 ? cdb[4] : 0;
        break;
    case 0x12: {  // INQUIRY
        // INQUIRY's 16-bit allocation length sits in bytes 3 and 4.
        allocation = cdbLength > 4 ? static_cast<size_t>(cdb[3]) << 8 | cdb[4] : 0;
        // EVPD is set, so a vital product data page is asked for.
        if (cdbLength > 1 && (cdb[1] & 1) != 0) {
            const uint8_t page = cdbLength > 2 ? cdb[2] : 0;
            reply[0] = device.peripheralType();
            reply[1] = page;
            if (page == 0x00) {
                // The supported-pages page lists three pages: 0x00, 0x80 and 0x83.
                reply[3] = 3;
                reply[4] = 0x00;
                reply[5] = 0x80;
                reply[6] = 0x83;
                replyLength = 7;
            } else if (page == 0x80) {
                // The unit serial number page holds the serial, cut to 20 bytes, with its length
                // in byte 3.
                reply[3] = static_cast<uint8_t>(std::min<size_t>(device.serial.size(), 20));
                std::memcpy(reply + 4, device.serial.data(), reply[3]);
                replyLength = 4 + reply[3];
            } else if (page == 0x83) {
                // One NAA designator made from the address.
                reply[3] = 12;
                // Designator header: binary code set, NAA type, length 8. The identifier begins
                // 0x50 and carries bus and target in its last two bytes, zero elsewhere, so views
                // with the same bus and target share it.
                reply[4] = 0x01;
                reply[5] = 0x03;
                reply[7] = 8;
                reply[8] = 0x50;
                reply[14] = static_cast<uint8_t>(device.bus);
                reply[15] = static_cast<uint8_t>(device.target);
                replyLength = 16;
            } else {
                // An unknown page is ILLEGAL REQUEST with invalid field in CDB.
                makeSense(r, 5, 0x24, 0x00);
                return r;
            }
            break;
        }
        reply[0] = device.peripheralType();
        // Standard data: version 5, response format 2, additional length 123, so 128 bytes in all.
        reply[2] = 5;
        reply[3] = 2;
        reply[4] = 123;
        putText(reply + 8, 8, device.vendor);
        putText(reply + 16, 16, device.product);
        putText(reply + 32, 4, device.revision);
        putText(reply + 36, 20, device.serial);
        // The full 128-byte buffer is handed over after the text fields are written.
        putInquiryVendorBytes(device, reply, sizeof reply);
        replyLength = 128;
        break;
    }
    case 0x25: {  // READ CAPACITY (10)
        // The last LBA is reported; an empty device reports 0, as a one-block device would.
        const uint64_t last = device.blocks == 0 ? 0 : device.blocks - 1;
        // A last LBA past 32 bits is reported as 0xFFFFFFFF, the SCSI signal to use READ CAPACITY
        // (16).
        putBe32(reply, last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(last));
        putBe32(reply + 4, 512);
        replyLength = 8;
        break;
    }
    case 0x28: {  // READ (10): a drive's blocks read as zeros
        if (cdbLength < 10) {
            makeSense(r, 5, 0x20, 0x00);
            return r;
        }
        const uint64_t lba = static_cast<uint64_t>(cdb[2]) << 24 | static_cast<uint64_t>(cdb[3]) << 16 |
                             static_cast<uint64_t>(cdb[4]) << 8 | cdb[5];
        // The LBA comes from bytes 2-5 and the block count from bytes 7-8; a zero count transfers
        // nothing.
        const uint64_t count = static_cast<uint64_t>(cdb[7]) << 8 | cdb[8];
        // A range past the end is ILLEGAL REQUEST with ASC 0x21, LBA out of range: with 100
        // blocks, LBA 98 and count 3 fail.
        if (lba + count > device.blocks) {
            makeSense(r, 5, 0x21, 0x00);
            return r;
        }
        // Zeros go up to the requested bytes or the buffer, whichever is less; a null buffer
        // transfers nothing. READ returns here and skips the common allocation tail.
        r.transferred = static_cast<size_t>(std::min<uint64_t>(count * 512, data != nullptr ? dataLength : 0));
        if (r.transferred > 0)
            std::memset(data, 0, r.transferred);
        return r;
    }
    case 0x9E:  // READ CAPACITY (16)
        // Service action 0x10 must sit in the low five bits of byte 1; other service actions of
        // this opcode are refused.
        if (cdbLength < 14 || (cdb[1] & 0x1F) != 0x10) {
            makeSense(r, 5, 0x20, 0x00);
            return r;
        }
        {
            const uint64_t last = device.blocks == 0 ? 0 : device.blocks - 1;
            putBe32(reply, static_cast<uint32_t>(last >> 32));
            putBe32(reply + 4, static_cast<uint32_t>(last));
            putBe32(reply + 8, 512);
            replyLength = 32;
            // The 32-bit allocation length comes from bytes 10-13; the reply past byte 12 stays
            // zero.
            allocation = static_cast<size_t>(cdb[10]) << 24 | static_cast<size_t>(cdb[11]) << 16 |
                         static_cast<size_t>(cdb[12]) << 8 | cdb[13];
        }
        break;
    default:
        // Each handler returns true when it took the CDB and filled r.
        if (runSmartReadCdb(device, cdb, cdbLength, data, dataLength, r) ||
            runIdentifyCdb(device, cdb, cdbLength, data, dataLength, r))
            return r;
        makeSense(r, 5, 0x20, 0x00);
        return r;
    }
    r.transferred = std::min({replyLength, allocation, dataLength});
    // A null buffer transfers nothing.
    if (data != nullptr && r.transferred > 0)
        std::memcpy(data, reply, r.transferred);
    else
        r.transferred = 0;
    return r;
}

std::vector<uint8_t> notificationFib(uint32_t code, const std::vector<uint32_t>& words, const std::string& text)
{
    constexpr size_t kFibBytes = 512;
    std::vector<uint8_t> fib(kFibBytes);
    uint8_t* p = fib.data();
    // Header fields go at their kFib offsets: transfer state 1, command 700, structure type 1.
    putLe32(p + kFibXferState, 1);
    putLe16(p + kFibCommand, 700);
    p[kFibStructType] = 1;
    // Words are capped so that, together with the three leading payload words, they fit in the
    // payload.
    const size_t count = std::min(words.size(), (kFibBytes - kFibHeaderSize) / 4 - 3);
    // textAt and size are offsets within the payload: two words and "abc" give textAt 20 and size
    // 24, with the NUL at 23.
    const size_t textAt = 12 + 4 * count;
    // The text keeps its NUL inside the FIB; the rest of the FIB is zero.
    const size_t textLength = std::min(text.size(), kFibBytes - kFibHeaderSize - textAt - 1);
    const size_t size = textLength != 0 ? textAt + textLength + 1 : textAt;
    putLe16(p + kFibSize, static_cast<uint16_t>(size));
    // The sender size is the whole 512-byte FIB.
    putLe16(p + kFibSenderSize, kFibBytes);
    // Payload word 1 stays zero.
    putLe32(p + kFibHeaderSize, 1);
    putLe32(p + kFibHeaderSize + 8, code);
    for (size_t i = 0; i < count; ++i)
        putLe32(p + kFibHeaderSize + 12 + 4 * i, words[i]);
    // The vector starts zeroed, so the NUL after the text needs no write of its own.
    std::memcpy(p + kFibHeaderSize + textAt, text.data(), textLength);
    return fib;
}

uint32_t chunkCrc(const uint8_t* data, size_t length)
{
    // Works one bit at a time, low bit first; an empty input gives 0.
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

}  // namespace vyn::hostsim
