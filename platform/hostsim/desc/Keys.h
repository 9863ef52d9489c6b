#ifndef VYN_PLATFORM_HOSTSIM_DESC_KEYS_H
#define VYN_PLATFORM_HOSTSIM_DESC_KEYS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vyn::hostsim {

// How a value is written and checked.
enum class KeyType {
    Integer,   // decimal or 0x hex, 0 to 2^32-1
    Wide,      // like Integer, up to 2^64-1
    Signed,    // decimal, may be negative
    Boolean,   // 0 or 1
    Text,      // rest of the line, or double-quoted with \" and \\ escapes
    Revision,  // "major.minor-dash [build]", for example 5.2-0 20000
    IntList,   // integers separated by commas
    Object,    // an object shorthand (drive, bus, container, enclosure)
    Trigger,   // a fault trigger: "ioctl <request>" or "open <logical path>"
};

// One row of the key table: the only place that names description keys. In a
// pattern '#' stands for a decimal number (an adapter, drive, ... index).
struct KeyDef {
    const char* pattern;
    KeyType type;
    const char* defaultValue;  // controller default; null when the key has none
    const char* meaning;
    uint32_t maxValue = 0xFFFFFFFFu;  // Integer keys: the largest value taken
};

const std::vector<KeyDef>& keyTable();

// The largest number a numbered key ('#') carries, and so the bound of every
// number the simulator writes into one (drive lines, task ids, container
// settings, flash images, faults): a key past it is one the loader refuses,
// and a state file holding one would be set aside whole by the next process.
constexpr uint32_t kMaxKeyNumber = 999;
constexpr unsigned decimalDigits(uint32_t n) { return n < 10 ? 1 : 1 + decimalDigits(n / 10); }
// The most digits a key's number is written with (leading zeros count).
constexpr unsigned kKeyNumberDigits = decimalDigits(kMaxKeyNumber);

// The row whose pattern matches `key`, or null. A number in a key ('#') has
// at most kKeyNumberDigits digits, and no leading zero but in "0" itself.
const KeyDef* findKey(const std::string& key);

// `key` with the leading zeros of each of its numbers dropped ("ld05" gives
// "ld5"), for naming what a refused key was meant to be.
std::string withoutLeadingZeros(const std::string& key);

// Whether `value` is well formed for `type`.
bool checkValue(KeyType type, const std::string& value);

// Value readers; each assumes checkValue passed.
uint32_t parseInteger(const std::string& value);
uint64_t parseWide(const std::string& value);
int64_t parseSigned(const std::string& value);
std::vector<uint32_t> parseIntList(const std::string& value);
// The values by commas, as parseIntList reads them back.
std::string formatIntList(const std::vector<uint32_t>& values);

struct RevisionValue {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t dash = 0;
    uint32_t build = 0;
    bool hasBuild = false;
};
RevisionValue parseRevision(const std::string& value);
std::string formatRevision(const RevisionValue& rev);

}  // namespace vyn::hostsim

#endif
