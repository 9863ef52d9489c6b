/*
 * Formats the configuration reports: controller settings, battery, logical devices with their
 * hot-spare cover and segments, channels with their physical devices and enclosures, and two dumps
 * of XML text. Output goes through myprintf to CONFIGOUT, or to the stream given for XML, so text
 * meant for standard output is captured rather than written at once. setFilePointer can point
 * CONFIGOUT at a file. Label lines are padded to a fixed column by getFormattedString at three
 * spaces per indent level. The XML dumps share a forgiving walker that reports each start tag with
 * its depth and attributes.
 */
#include "cli/ReportPrinters.h"

#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/Channel.h"
#include "RaidModel/Interface/Chunk.h"
#include "RaidModel/Interface/SASConnector.h"
#include "RaidModel/Interface/Enclosure.h"
#include "RaidModel/Interface/FilterCollection.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/SES2EnclosureDevice.h"
#include "cli/ArgParse.h"
#include "cli/commands/CommandHelpers.h"
#include "cli/DisplayTexts.h"
#include "cli/Engine.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

namespace {

// Attribute names and values longer than these limits are cut before printing, so one long value
// cannot push a line far past its column.
constexpr std::size_t XML_NAME_MAX = 48;
constexpr std::size_t XML_VALUE_MAX = 78;
// Printed in place of the dotted name for a deviceID attribute, whose value is then shown as the
// id and its T:L pair.
const char* const DEVICE_ID_LABEL = "deviceID(T:L) ............................";

// ---- label and value lines of the GETCONFIG reports ---------------------

constexpr unsigned long UNSET_ID = 0x7FFFFFFF;
// Shifting a byte count right by 20 divides it by 1048576: 536870912 bytes print as 512 MB.
constexpr int MIB_SHIFT = 20;

// The label is laid out in a buffer of GETCONFIG_LABEL_WIDTH at three spaces per indent level,
// then ": " and the value follow. A label too long for the width is cut, not wrapped.
void printLabelValue(int indent, const char* label, const char* value)
{
    char layout[GETCONFIG_LABEL_WIDTH];
    // When CONFIGOUT is a file, myprintf writes the line there directly; for standard output it is
    // captured.
    myprintf(CONFIGOUT, "%s: %s\n", getFormattedString(indent, label, GETCONFIG_LABEL_WIDTH, layout),
             value);
}

void printLine(const char* label, const char* value)
{
    // Level 1 puts the label three spaces in, the column of the controller and logical device
    // lines.
    printLabelValue(1, label, value);
}

void printLabelValueV(int indent, const char* label, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void printLabelValueV(int indent, const char* label, const char* format, va_list args)
{
    // The formatted value holds at most 255 characters plus the nul; vsnprintf cuts longer text
    // instead of writing past the buffer.
    char value[256];
    std::vsnprintf(value, sizeof(value), format, args);
    printLabelValue(indent, label, value);
}

void printLinef(const char* label, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printLinef(const char* label, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printLabelValueV(1, label, format, args);
    va_end(args);
}

const char* enabledDisabled(bool on)
{
    return on ? "Enabled" : "Disabled";
}

const char* yesNo(bool on)
{
    return on ? "Yes" : "No";
}

void printSectionTitle(const char* title)
{
    // The title is framed by the same rule above and below.
    printSectionRule();
    myprintf(CONFIGOUT, "   %s\n", title);
    printSectionRule();
}

bool hasFeature(Adapter* adapter, FeatureEnum feature)
{
    // Any nonzero feature value counts as present.
    return adapter->getFeature(feature) != 0;
}

bool isMissingDeviceId(unsigned long deviceID)
{
    // Only the low 16 bits are tested: 0x100FF counts as missing, 0x1FF does not.
    return (deviceID & 0xFFFFu) == 0xFFu;
}

int defunctDiskCount(Adapter* adapter)
{
    int count = 0;
    for (HardDrive* drive : adapter->getAllHardDrives()) {
        // Failed drives whose id reads as missing are left out, so only failed drives still
        // present are counted.
        if (drive->getState() == PD_FAILED && !isMissingDeviceId(drive->getDeviceID()))
            ++count;
    }
    return count;
}

void printLogicalDriveCounts(Adapter* adapter)
{
    int total = 0;
    int failed = 0;
    int degraded = 0;
    // Counted as listed: a RAID volume's member is a part of its volume
    // wherever it is numbered.
    for (LogicalDrive* drive : adapter->getAllLogicalDrives()) {
        // Drives the host cannot reach are neither listed nor counted.
        if (!hostReaches(adapter, drive))
            continue;
        ++total;
        const int state = drive->getState();
        // Failed and degraded exclude each other. Degraded also takes every state from
        // LD_DEGRADED_RECONFIGURING to LD_SUBOPTIMAL_SYSTEM inclusive.
        if (state == LD_FAILED)
            ++failed;
        else if (state == LD_DEGRADED || (state >= LD_DEGRADED_RECONFIGURING && state <= LD_SUBOPTIMAL_SYSTEM))
            ++degraded;
    }
    printLinef("Logical devices/Failed/Degraded", "%d/%d/%d", total, failed, degraded);
}

void printStayAwake(Adapter* adapter)
{
    if (!adapter->isPMStayAwakeMainEnabled()) {
        printLine("Stayawake period", "Disabled");
        return;
    }
    printLine("Stayawake period", "Enabled");
    // One buffer serves three lines: each printLine copies its text out before the next conversion
    // overwrites it.
    char text[DAY_TEXT_SIZE];
    printLine("Stayawake period start(HHMM)", stayawakeTimeString(adapter->getPMStayAwakeStart(), text));
    printLine("Stayawake period end(HHMM)", stayawakeTimeString(adapter->getPMStayAwakeEnd(), text));
    // Only the low eight bits of the day mask are passed on.
    printLine("Stayawake is enabled on following days",
              stayawakeDayString(static_cast<unsigned char>(adapter->getPMStayAwakeDays() & 0xFFu), text));
}

void printOrvexaSettings(Adapter* adapter)
{
    // The pool counts and the dirty-page threshold need the main feature. The pool size, the rate
    // and the balance factors each need only their own flag.
    const bool orvexa = hasFeature(adapter, featOrvexaSupport);
    if (orvexa) {
        printLinef("SSDs assigned to Orvexa pool", "%d", static_cast<int>(adapter->getNumOrvexaAssignedDrives()));
        printLinef("Maximum SSDs allowed in Orvexa pool", "%d",
                   static_cast<int>(adapter->getMaxNumOrvexaAssignedDrives()));
    }
    if (adapter->iSOrvexaReadCachePoolSizeSupported()) {
        // The pool size is taken as a count of 512-byte units shown in GiB with three decimals:
        // 4194304 gives 2147483648 bytes, printed as 2.000 GB.
        const double gib = static_cast<double>(adapter->getOrvexaReadCachePoolSize()) * 512.0 /
                           static_cast<double>(1ull << 30);
        printLinef("Orvexa Read Cache Pool Size", "%.3f GB", gib);
    }
    if (hasFeature(adapter, featOrvexaFlushAndFetchRate))
        printLinef("Orvexa flush and fetch rate", "%d", static_cast<int>(adapter->getOrvexaFlushAndFetchRate()));
    if (hasFeature(adapter, featOrvexaRWFactor))
        printLinef("Orvexa Read, Write Balance Factor", "%d,%d", static_cast<int>(adapter->getOrvexaReadFactor()),
                   static_cast<int>(adapter->getOrvexaWriteFactor()));
    if (orvexa && hasFeature(adapter, featOrvexaWriteCacheSupport))
        printLinef("Orvexa Dirty Page Threshold", "%d", static_cast<int>(adapter->getDirtyPageThresholdValue()));
}

const char* batteryStatusText(int status)
{
    // Any status outside 4 to 10 reads Unknown.
    switch (status) {
    case 4:
        return "Not Installed";
    case 5:
        return "Optimal";
    case 6:
        return "Failed";
    case 7:
        return "Charging";
    case 8:
        return "Discharging";
    case 9:
        return "Maintenance mode";
    case 10:
        return "Charging disabled";
    default:
        return "Unknown";
    }
}

// ---- logical drives ---------------------------------------------------------

bool isTwoLevelRaid(int level)
{
    // Levels in this list get their segments numbered within each group by printVynSegmentStatus.
    switch (level) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
    case 19:
        return true;
    default:
        return false;
    }
}

bool hasStripeUnit(int level)
{
    // Levels 1, 13, 14 and 15 print no stripe-unit line; every other level does.
    return level != 1 && level != 13 && level != 14 && level != 15;
}

const char* cacheEnabledText(int mode)
{
    // Modes 2 and 3 read Enabled; any other value, 1 included, reads Disabled.
    return (mode == 2 || mode == 3) ? "Enabled" : "Disabled";
}

const char* partitionedText(int hasPartition)
{
    // Any value other than 0 or 1 reads Unknown.
    switch (hasPartition) {
    case 0:
        return "No";
    case 1:
        return "Yes";
    default:
        return "Unknown";
    }
}

// The model hangs the extent a dedicated spare holds for a logical drive
// below that drive, beside its members' chunks. The spare stands by; it is
// no member: not a segment, and free to cover the drive.
constexpr int DEDICATED_SPARE_CHUNK_TYPE = 3;

bool isMemberChunk(const Chunk* chunk)
{
    // A chunk counts as a member unless its type marks a dedicated spare's extent or its provider
    // drive is now a hot spare. A chunk with no provider drive still counts.
    if (static_cast<int>(chunk->getChunkType()) == DEDICATED_SPARE_CHUNK_TYPE)
        return false;
    // A configuration read back from XML carries no chunk types.
    const HardDrive* drive = chunk->getProviderHardDrive();
    return drive == nullptr || drive->getState() != PD_HOT_SPARE;
}

std::vector<HardDrive*> memberDrives(LogicalDrive* drive)
{
    std::vector<HardDrive*> members;
    for (const Chunk* chunk : drive->getHardDriveChunkVector()) {
        HardDrive* member = chunk->getProviderHardDrive();
        // Chunks without a provider drive are skipped here, though isMemberChunk accepts them.
        if (member != nullptr && isMemberChunk(chunk))
            members.push_back(member);
    }
    return members;
}

// The first of the member chunks with the fewest sectors; null when none.
const Chunk* smallestMemberChunk(LogicalDrive* drive)
{
    const Chunk* smallest = nullptr;
    for (const Chunk* chunk : drive->getHardDriveChunkVector()) {
        // Strict less-than keeps the first chunk on a tie: sizes 800, 500 and 500 pick the second
        // chunk.
        if (isMemberChunk(chunk) && (smallest == nullptr || chunk->getNumSector() < smallest->getNumSector()))
            smallest = chunk;
    }
    return smallest;
}

bool isMemberOf(const HardDrive* spare, const std::vector<HardDrive*>& members)
{
    for (const HardDrive* member : members) {
        if (member == spare)
            return true;
    }
    return false;
}

bool spareListHolds(const HardDrive* spare, unsigned long logicalDriveID)
{
    const int* list = spare->getSpareList();
    // A null list reads as empty, whatever size the drive reports.
    for (int i = 0; list != nullptr && i < spare->getSpareListSize(); ++i) {
        if (static_cast<unsigned long>(list[i]) == logicalDriveID)
            return true;
    }
    return false;
}

bool spareCovers(HardDrive* spare, LogicalDrive* drive)
{
    // Type 2 covers only the logical drives in its own list. Type 0 covers a drive when its whole
    // size reaches the drive's data space. Type 1 covers when its largest free hole is at least
    // the smallest member chunk; e.g. a 1000-sector hole covers members of 1200 and 900 sectors.
    // Any other type covers nothing.
    switch (static_cast<int>(spare->getSpareType())) {
    case 2:
        return spareListHolds(spare, drive->getLogicalDriveID());
    case 0:
        return spare->getSize() >= drive->getDataSpace64();
    case 1: {
        // The hole is the caller's to free.
        const std::unique_ptr<Chunk> hole(spare->getLargestHole());
        const Chunk* smallest = smallestMemberChunk(drive);
        // A drive with no member chunk, or a spare with no hole, is not covered.
        return hole != nullptr && smallest != nullptr && hole->getNumSector() >= smallest->getNumSector();
    }
    default:
        return false;
    }
}

// The controller's hot spares, not members of the drive, that cover it.
std::vector<HardDrive*> coveringSpares(LogicalDrive* drive)
{
    std::vector<HardDrive*> spares;
    Adapter* adapter = drive->getAdapter();
    // A drive without an adapter has no spares to search, so the list stays empty.
    if (adapter == nullptr)
        return spares;
    const std::vector<HardDrive*> members = memberDrives(drive);
    // Drives are tested in the controller's order, which is the order the spare lines follow
    // within each kind.
    for (HardDrive* candidate : adapter->getAllHardDrives()) {
        if (candidate->getState() == PD_HOT_SPARE && !isMemberOf(candidate, members) &&
            spareCovers(candidate, drive))
            spares.push_back(candidate);
    }
    return spares;
}

void printHotSpares(LogicalDrive* drive)
{
    const std::vector<HardDrive*> spares = coveringSpares(drive);
    const int level = drive->getRaidLevel();
    // A RAID 5EE drive whose 5EE state is 0 counts as covered even when no spare was found.
    bool covered = !spares.empty() || (level == RAID_LEVEL_5EE && drive->getRaid5EEState() == 0);
    // Protection needs both redundancy and cover; e.g. a drive with a covering spare but no fault
    // tolerance prints No.
    const bool tolerant = hasFaultTolerance(level, drive->getParitySpace64()) != 0;
    printLine("Protected by Hot-Spare", yesNo(tolerant && covered));
    // A drive without redundancy has nothing a spare could rebuild: naming a
    // spare under "No" would read as a contradiction.
    if (!tolerant)
        return;
    // The two passes list global spares before dedicated ones, wherever they sit among the
    // controller's drives. The device number printed is the low 16 bits of the id.
    for (int dedicated = 0; dedicated < 2; ++dedicated) {
        for (const HardDrive* spare : spares) {
            if ((static_cast<int>(spare->getSpareType()) == 2) != (dedicated == 1))
                continue;
            printLinef(dedicated == 1 ? "Dedicated Hot-Spare" : "Global Hot-Spare", "%d,%d",
                       static_cast<int>(spare->getChannelID()),
                       static_cast<int>(spare->getDeviceID() & 0xFFFFu));
        }
    }
}

bool isSmallestLogicalDriveID(LogicalDrive* drive)
{
    // True when no other drive of the controller has a lower id, ties included, and for a drive
    // without an adapter.
    Adapter* adapter = drive->getAdapter();
    if (adapter == nullptr)
        return true;
    for (const LogicalDrive* other : adapter->getAllLogicalDrives()) {
        if (other->getLogicalDriveID() < drive->getLogicalDriveID())
            return false;
    }
    return true;
}

void printBasicLogicalDriveDetails(LogicalDrive* drive)
{
    printLine("Bootable", yesNo(isSmallestLogicalDriveID(drive)));
    // Yes from one bad block up; the exact count shows only in debug mode.
    printLine("Failed stripes", yesNo(drive->getBadBlockCount() >= 1));
    if (UCLI_DEBUG)
        printLinef("Failed stripe count", "%d", drive->getBadBlockCount());
    if (drive->getSnapshotType() == 1)
        printLine("Snapshot type", "Child");
    else if (drive->getSnapshotType() == 2)
        printLine("Snapshot type", "Parent");
}

void printPowerSettings(LogicalDrive* drive)
{
    printLine("Power settings", enabledDisabled(drive->getPMEnabled()));
    // The timer lines and the power state follow only when power management is on.
    if (!drive->getPMEnabled())
        return;
    // One buffer serves all three timers; each line is captured before timeString overwrites it.
    char text[TIME_TEXT_SIZE];
    printLine("Slow down after(Minutes)", timeString(drive->getPMStandbyTimer(), text));
    printLine("Power off after(Minutes)", timeString(drive->getPMOffTimer(), text));
    printLine("Verify after(Hours)", timeString(drive->getPMVerifyTimer(), text));
    printLine("Power State", getPMStateDisplayString(drive, drive->getPMState()));
}

void printOrvexaCacheSettings(LogicalDrive* drive)
{
    Adapter* adapter = drive->getAdapter();
    if (adapter == nullptr)
        return;
    // The read-cache lines need the main feature and the write-cache lines their own. The policy
    // line shows only when the preferred write setting is 2.
    if (hasFeature(adapter, featOrvexaSupport)) {
        printLine("Orvexa preferred read cache setting",
                  getOrvexaPreferredSettingString(drive->getOrvexaPreferredSetting()));
        printLine("Orvexa read cache setting", getOrvexaPreferredSettingString(
                                                   static_cast<EnumOrvexaPreferredSetting>(drive->getOrvexaSetting())));
    }
    if (hasFeature(adapter, featOrvexaWriteCacheSupport)) {
        printLine("Orvexa preferred write cache setting",
                  getOrvexaWriteCachePreferredSettingString(drive->getOrvexaWriteCachePreferredSetting()));
        printLine("Orvexa write cache setting",
                  getOrvexaWriteCachePreferredSettingString(
                      static_cast<EnumOrvexaWriteCachePreferredSetting>(drive->getOrvexaWriteCacheSetting())));
        if (static_cast<int>(drive->getOrvexaWriteCachePreferredSetting()) == 2)
            printLine("Orvexa write cache policy",
                      getOrvexaWriteCachePolicySettingString(drive->getOrvexaWriteCachePolicySetting()));
    }
}

const char* chunkStateText(int state)
{
    switch (state) {
    case 0:
        return "Present";
    case 1:
        return "Rebuilding";
    case 2:
        return "Inconsistent";
    default:
        return "Unknown";
    }
}

const SASConnector* connectorOf(const HardDrive* drive)
{
    Adapter* adapter = drive->getAdapter();
    // Returns the first connector whose channel and device ids both equal the drive's. It returns
    // null when none match or the drive has no adapter.
    for (unsigned long i = 0; adapter != nullptr && i < adapter->getNumSASConnector(); ++i) {
        const SASConnector* connector = adapter->getSASConnector(i);
        if (connector != nullptr && connector->getChannelID() == static_cast<long>(drive->getChannelID()) &&
            connector->getDevID() == static_cast<long>(drive->getDeviceID()))
            return connector;
    }
    return nullptr;
}

// "(Controller:1,Channel:0,Device:2)" and the longer forms of a member.
std::string memberLocation(const HardDrive* drive)
{
    char text[160];
    // Counted in the id's own unsigned type: an id read from a configuration
    // may be the largest int.
    const int controller = static_cast<int>(drive->getAdapterID() + 1);
    const SASConnector* connector = connectorOf(drive);
    const char* firstName = "Channel";
    const char* secondName = "Device";
    long first = static_cast<long>(drive->getChannelID());
    long second = static_cast<long>(drive->getDeviceID());
    // A connector wins over an enclosure and slot, which win over channel and device; e.g. adapter
    // ID 0 at enclosure 2, slot 5 with no connector gives "(Controller:1,Enclosure:2,Slot:5".
    if (connector != nullptr) {
        firstName = "Connector";
        first = connector->getConnectorID();
        second = connector->getLaneID();
    } else if (drive->getEnclosureID() != UNSET_ID && drive->getSlotID() != UNSET_ID) {
        firstName = "Enclosure";
        secondName = "Slot";
        first = static_cast<long>(drive->getEnclosureID());
        second = static_cast<long>(drive->getSlotID());
    }
    int length = std::snprintf(text, sizeof(text), "(%s:%d,%s:%d,%s:%d", "Controller", controller, firstName,
                               static_cast<int>(first), secondName, static_cast<int>(second));
    // The port multiplier pair is appended only when the first part fitted. The closing
    // parenthesis is added after the buffer, so it survives a cut.
    if (drive->getSataPortMultiplierNumber() != PhysicalDevice::UNSET && length > 0 &&
        static_cast<std::size_t>(length) < sizeof(text)) {
        length += std::snprintf(text + length, sizeof(text) - static_cast<std::size_t>(length), ",%s:%d,%s:%d",
                                "Port Multiplier", drive->getSataPortMultiplierNumber(), "Port",
                                drive->getSataPortNumber());
    }
    return std::string(text) + ")";
}

void printSegment(const char* label, const Chunk* chunk)
{
    const HardDrive* member = chunk->getPhysicalDevice();
    // A member that is absent, has an id read as missing, or has failed reads Missing instead of
    // its state, place and serial number.
    if (member == nullptr || isMissingDeviceId(member->getDeviceID()) || member->getState() == PD_FAILED) {
        printLine(label, "Missing");
        return;
    }
    printLinef(label, "%s %s %s", chunkStateText(chunk->getChunkState()), memberLocation(member).c_str(),
               member->getSerialNumber());
}

// ---- enclosures -------------------------------------------------------------

constexpr int DEVICE_LABEL_INDENT = 3;

void printDeviceLine(const char* label, const char* value)
{
    // Device lines sit at indent level 3, nine spaces, below the six-space "Device #" heading.
    printLabelValue(DEVICE_LABEL_INDENT, label, value);
}

void printDeviceLinef(const char* label, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printDeviceLinef(const char* label, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printLabelValueV(DEVICE_LABEL_INDENT, label, format, args);
    va_end(args);
}

bool isOneOf(const char* text, std::initializer_list<const char*> choices)
{
    // An exact, case-sensitive comparison; the model checks below accept only the spellings
    // listed.
    for (const char* choice : choices) {
        if (std::strcmp(text, choice) == 0)
            return true;
    }
    return false;
}

bool isSun(const PhysicalDevice* device)
{
    // The vendor must match this string exactly. Each model check below also requires it.
    return std::strcmp(device->getVendor(), "SUN") == 0;
}

bool isSunJ4200(const PhysicalDevice* device)
{
    return isSun(device) && isOneOf(device->getModel(), {"Storage J4200", "StorageTek J4200"});
}

bool isSunJ4400(const PhysicalDevice* device)
{
    return isSun(device) && isOneOf(device->getModel(), {"Storage J4400", "StorageTek J4400"});
}

bool isSunJ4500(const PhysicalDevice* device)
{
    return isSun(device) && isOneOf(device->getModel(), {"Storage J4500", "ST4500", "ST J4500"});
}

int channelTypeOf(const PhysicalDevice* device)
{
    const Channel* channel = device->getChannel();
    // A device with no channel gives -1, which equals no channel type constant tested here.
    return channel != nullptr ? static_cast<int>(channel->getChannelType()) : -1;
}

void printDeviceHeading(const PhysicalDevice* device, int index, const char* article, const char* what)
{
    // A negative index shows the device id instead of a list position; `article` lets the caller
    // write "a" or "an".
    const int number = index < 0 ? static_cast<int>(device->getDeviceID()) : index;
    myprintf(CONFIGOUT, "      Device #%d\n", number);
    myprintf(CONFIGOUT, "         Device is %s %s\n", article, what);
}

void printReportedChannelDevice(const PhysicalDevice* device)
{
    const unsigned deviceID = static_cast<unsigned>(device->getDeviceID());
    int upper = 0;
    // devID2TL returns one part of the id and stores the other in `upper`; they print in that
    // order inside the parentheses.
    const int lower = devID2TL(deviceID, &upper);
    printDeviceLinef("Reported Channel,Device(T:L)", "%d,%d(%d:%d)", static_cast<int>(device->getChannelID()),
                     static_cast<int>(deviceID), lower, upper);
}

void printSES2EnclosureID(const SES2EnclosureDevice* enclosure)
{
    const int id = static_cast<int>(enclosure->getEnclosureID());
    // The three model checks add a base WWN or a system serial number after the id; any other
    // enclosure shows the id alone.
    if (isSunJ4500(enclosure))
        printDeviceLinef("Enclosure ID", "%d (BaseWWN - %s)", id, enclosure->getWWN());
    else if (isSunJ4200(enclosure) || isSunJ4400(enclosure))
        printDeviceLinef("Enclosure ID", "%d (SysSN - %s)", id, enclosure->getSerialNumber());
    else
        printDeviceLinef("Enclosure ID", "%d", id);
}

// One status line a power supply, numbered from `firstNumber`; `stateText`
// gives the text of supply i.
template <class StateText>
void printPowerSupplies(int supplies, int firstNumber, StateText stateText)
{
    if (UCLI_DEBUG)
        printDeviceLinef("Power Supply Count", "%d", supplies);
    for (int i = 0; i < supplies; ++i) {
        char label[40];
        std::snprintf(label, sizeof(label), "Power supply %d status", i + firstNumber);
        // stateText always gets the 0-based index; only the label is shifted by firstNumber.
        printDeviceLine(label, stateText(static_cast<unsigned short>(i)));
    }
}

void printSES2Elements(SES2EnclosureDevice* enclosure)
{
    // Power supplies and temperature sensors are numbered from 0 for the vendor isSun matches and
    // from 1 otherwise; the generic fan lines count from 1 either way.
    const int firstNumber = isSun(enclosure) ? 0 : 1;
    const int fans = enclosure->getFanCount();
    if (UCLI_DEBUG)
        printDeviceLinef("Fan Count", "%d", fans);
    // The matched models get named fan lines from printSUNEnclFanStatus instead of numbered ones.
    if (isSunJ4200(enclosure) || isSunJ4400(enclosure) || isSunJ4500(enclosure)) {
        printSUNEnclFanStatus(enclosure, fans);
    } else {
        for (int i = 0; i < fans; ++i) {
            char label[32];
            std::snprintf(label, sizeof(label), "Fan %d status", i + 1);
            printDeviceLine(label, getSES2State(static_cast<unsigned short>(
                                       enclosure->getFanStatus(static_cast<unsigned short>(i)))));
        }
    }
    printPowerSupplies(enclosure->getPowerSupplyCount(), firstNumber, [enclosure](unsigned short i) {
        return getSES2State(static_cast<unsigned short>(enclosure->getPowerSupplyStatus(i)));
    });
    const int sensors = enclosure->getTempSensorCount();
    for (int i = 0; i < sensors; ++i) {
        char label[48];
        std::snprintf(label, sizeof(label), "Temperature Sensor Status %d", i + firstNumber);
        printDeviceLine(label, getSES2TempSensorState(static_cast<unsigned short>(
                                   enclosure->getTempSensorStatus(static_cast<unsigned short>(i)))));
    }
}

void printSafteElements(const Enclosure* enclosure)
{
    // Same numbering as the SES2 listing, but this kind shows a single temperature verdict instead
    // of one line per sensor.
    const int firstNumber = isSun(enclosure) ? 0 : 1;
    const int fans = enclosure->getFanCount();
    if (UCLI_DEBUG)
        printDeviceLinef("Fan Count", "%d", fans);
    for (int i = 0; i < fans; ++i) {
        char label[32];
        std::snprintf(label, sizeof(label), "Fan %d status", i + 1);
        printDeviceLine(label, getSAFTEFanState(enclosure->getFanStatus(static_cast<unsigned short>(i))));
    }
    printPowerSupplies(enclosure->getPowerSupplyCount(), firstNumber, [enclosure](unsigned short i) {
        return getSAFTEPowerSupplyState(enclosure->getPowerSupplyStatus(i));
    });
    printDeviceLine("Temperature status", enclosure->isTempOutOfRange() ? "Abnormal" : "Normal");
}

// ---- physical devices -------------------------------------------------------

constexpr int CHANNEL_TYPE_LOCATED = 5;

bool isEnclosureType(int deviceType)
{
    // Device types 3 and 13 go to the enclosure printer instead of the device printer.
    return deviceType == 3 || deviceType == 13;
}

// The tree keeps a removable drive as a device of peripheral type 0 that is
// not a disk of the controller ("RemovableDrive" in the configuration XML).
bool isRemovableDrive(const PhysicalDevice* device)
{
    return device->isInstanceOf("OtherDevice") && device->getDeviceType() == PHYSICAL_DEVICE_DISK;
}

// The drives holding a failed segment of a logical drive, found in one walk
// for a whole device listing instead of one walk per drive.
using FailedSegmentDrives = std::set<const HardDrive*>;

FailedSegmentDrives drivesWithFailedSegments(Adapter* adapter)
{
    FailedSegmentDrives found;
    if (adapter == nullptr)
        return found;
    FilterCollection logicals(adapter);
    logicals.apply("LogicalDrive", false);
    // Only chunks in the failed-segment state that have a provider drive are gathered. The set
    // holds each drive once, however many failed segments it carries.
    for (int i = 0; i < logicals.size(); ++i) {
        const LogicalDrive* logical = static_cast<const LogicalDrive*>(logicals.elementAt(i));
        for (const Chunk* chunk : logical->enumerateChunks())
            if (chunk->getChunkState() == CHUNK_STATE_FAILED_SEGMENT && chunk->getProviderHardDrive() != nullptr)
                found.insert(chunk->getProviderHardDrive());
    }
    return found;
}

// `failed` null: the drive's own chunks are looked up.
void printPhysicalDeviceWith(Adapter* adapter, PhysicalDevice* device, int index, const FailedSegmentDrives* failed);

void printDeviceOrEnclosure(Adapter* adapter, PhysicalDevice* device, int index, const FailedSegmentDrives* failed)
{
    // Enclosures go to printEnclosure, which takes no failed-segment set.
    if (isEnclosureType(device->getDeviceType()))
        printEnclosure(device, index);
    else
        printPhysicalDeviceWith(adapter, device, index, failed);
}

void printNoDevices()
{
    myprintf(CONFIGOUT, "      No physical drives attached\n");
}

void printHardDriveState(HardDrive* drive, const FailedSegmentDrives* failed)
{
    // A JBOD drive reads "Online (JBOD)" whatever its state.
    if (drive->isJBOD())
        printDeviceLine("State", "Online (JBOD)");
    else
        printDeviceLine("State", getPhysicalState(drive->getState()));
    bool failedSegment = false;
    // With a set, membership decides the failed-segment line; without one, each chunk of the drive
    // itself is checked.
    if (failed != nullptr) {
        failedSegment = failed->count(drive) != 0;
    } else {
        for (const Chunk* chunk : drive->getChunks())
            failedSegment = failedSegment || chunk->getChunkState() == CHUNK_STATE_FAILED_SEGMENT;
    }
    if (failedSegment)
        printDeviceLine("Failed logical device segments", "True");
    // Each logical device in a dedicated spare's list gets its own line; a null list prints none.
    if (drive->getState() == PD_HOT_SPARE && drive->getSpareType() == SPARE_DEDICATED) {
        const int* list = drive->getSpareList();
        for (int i = 0; list != nullptr && i < drive->getSpareListSize(); ++i)
            printDeviceLinef("Dedicated Spare for", "logical device %d", list[i]);
    }
}

const SES2EnclosureDevice* enclosureHolding(Adapter* adapter, PhysicalDevice* drive)
{
    // Enclosures are fetched by index until the first null. The first one that maps the drive to
    // an array index is returned; UNSET_ID means it does not.
    for (unsigned long i = 0; adapter != nullptr; ++i) {
        SES2EnclosureDevice* enclosure = adapter->getSES2EnclosureDevice(i);
        if (enclosure == nullptr)
            break;
        if (enclosure->getArrayDeviceIndexForDrive(drive) != UNSET_ID)
            return enclosure;
    }
    return nullptr;
}

void printReportedLocation(Adapter* adapter, PhysicalDevice* device)
{
    const HardDrive* drive = device->isInstanceOf("HardDrive") ? static_cast<HardDrive*>(device) : nullptr;
    const SASConnector* connector = drive != nullptr ? connectorOf(drive) : nullptr;
    // Enclosure and slot come first, then connector and lane, then port multiplier and port. With
    // none of them the line shows only in debug mode.
    if (drive != nullptr && drive->getEnclosureID() != UNSET_ID && drive->getSlotID() != UNSET_ID)
        printDeviceLinef("Reported Location", "%s %d, %s %d", "Enclosure", static_cast<int>(drive->getEnclosureID()),
                         "Slot", static_cast<int>(drive->getSlotID()));
    else if (connector != nullptr)
        printDeviceLinef("Reported Location", "%s %d, %s %d", "Connector", static_cast<int>(connector->getConnectorID()),
                         "Device", static_cast<int>(connector->getLaneID()));
    else if (device->getSataPortMultiplierNumber() != PhysicalDevice::UNSET)
        printDeviceLinef("Reported Location", "%s %d, %s %d", "Port Multiplier",
                         device->getSataPortMultiplierNumber(), "Port", device->getSataPortNumber());
    else if (UCLI_DEBUG)
        printDeviceLine("Reported Location", "Unknown");
    // The enclosure line is printed whichever location line was chosen above.
    if (const SES2EnclosureDevice* enclosure = enclosureHolding(adapter, device))
        printDeviceLinef("Reported ESD(T:L)", "%d,%d", static_cast<int>(enclosure->getChannelID()),
                         static_cast<int>(enclosure->getDeviceID()));
}

void printIdentity(const PhysicalDevice* device)
{
    printDeviceLine("Vendor", device->getVendor());
    printDeviceLine("Model", device->getModel());
    printDeviceLine("Firmware", device->getFirmwareLevel());
    const char* serial = device->getSerialNumber();
    // A serial number that is empty or reads "none" is left out.
    if (serial[0] != '\0' && std::strcmp(serial, "none") != 0)
        printDeviceLine("Serial number", serial);
    // The world-wide name shows only when one of its two halves is nonzero and its text starts
    // with '5'.
    if ((device->getWWN0() != 0 || device->getWWN1() != 0) && device->getWWN()[0] == '5')
        printDeviceLine("World-wide name", device->getWWN());
}

// Size divides the drive's count by 2048 before printing MB. The power lines need supported power
// states, the SSD lines need the adapter feature, and the NCQ line needs interface type 1.
void printHardDriveDetails(Adapter* adapter, HardDrive* drive)
{
    // Whole: a count of MB in 32 bits wraps from 4 PiB on.
    printDeviceLinef("Size", "%llu MB", drive->getSize() / 2048);
    printDeviceLine("Write Cache", getWriteCacheMode(drive));
    const char* fru = drive->getFruNumber();
    printDeviceLine("FRU", fru[0] != '\0' ? fru : "None");
    printDeviceLine("S.M.A.R.T.", getPfa(drive));
    printDeviceLinef("S.M.A.R.T. warnings", "%u", static_cast<unsigned>(drive->getPfaWarn()));
    if (drive->getPMSupportedStates() != 0) {
        printDeviceLine("Power State", getPowerMgtStateString(static_cast<unsigned long>(drive->getPMState())));
        char states[POWER_STATES_TEXT_SIZE] = "";
        printDeviceLine("Supported Power States",
                        getPowerMgtSupportedStatesString(static_cast<unsigned long>(drive->getPMSupportedStates()),
                                                         states));
    }
    if (adapter != nullptr && hasFeature(adapter, featOrvexaSupport)) {
        printDeviceLine("SSD", yesNo(drive->IsNonSpinning()));
        printDeviceLine("Orvexa Capable", yesNo(drive->IsOrvexaCapable()));
        printDeviceLine("Orvexa Assigned", yesNo(drive->IsOrvexaAssigned()));
    }
    if (drive->getInterfaceType() == 1)
        printDeviceLine("NCQ status", getNCQSettingString(drive->IsSataNCQEnabled()));
}

// ---- a tolerant walk over XML text -------------------------------------

struct XmlAttribute {
    // The value stays empty for an attribute written without '='.
    std::string name;
    std::string value;
};

// The walk stops at the end of the text or at a control character other than
// 9 to 15, as firmware logs may carry binary garbage after the XML.
bool endsWalk(char c)
{
    // Tab, newline and carriage return (9, 10, 13) pass; 0, 8 and 127 end the walk.
    const unsigned char u = static_cast<unsigned char>(c);
    return u == 0 || (u < 32 && (u < 9 || u > 15)) || u == 127;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks `xml` and calls onElement(name, depth, attributes) for each start
// tag. The depth rises at each start tag and falls at each "/" that closes
// an element; declarations and comments are passed over.
template <typename OnElement>
void walkXml(const char* xml, OnElement onElement)
{
    if (xml == nullptr)
        return;
    const char* p = xml;
    int depth = 0;
    while (!endsWalk(*p)) {
        // Text between tags is stepped over one character at a time.
        if (*p != '<') {
            ++p;
            continue;
        }
        ++p;
        if (*p == '?' || *p == '!') {
            // A comment runs to "-->"; any other "<!" or "<?" construct runs to the first '>'. If
            // it never closes, the walk ends without a callback.
            const char* close = (std::strncmp(p, "!--", 3) == 0) ? "-->" : ">";
            while (!endsWalk(*p) && std::strncmp(p, close, std::strlen(close)) != 0)
                ++p;
            if (endsWalk(*p))
                return;
            p += std::strlen(close);
            continue;
        }
        // A closing tag only lowers the depth. The loop stops on its '>' and the next pass steps
        // over it; a stray closing tag can take the depth below zero.
        if (*p == '/') {
            --depth;
            while (!endsWalk(*p) && *p != '>')
                ++p;
            continue;
        }
        // The element's depth counts itself: a root element reports depth 1 and its children depth
        // 2.
        ++depth;
        std::string name;
        while (!endsWalk(*p) && !isBlank(*p) && *p != '/' && *p != '>')
            name.push_back(*p++);
        std::vector<XmlAttribute> attributes;
        bool selfClosing = false;
        for (;;) {
            while (isBlank(*p))
                ++p;
            // Text ending inside a tag still reports the element with the attributes gathered so
            // far.
            if (endsWalk(*p)) {
                onElement(name, depth, attributes);
                return;
            }
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                // A '/' anywhere in the tag marks it self-closing. The depth drops only after the
                // callback, so its attributes print at its own depth.
                selfClosing = true;
                ++p;
                continue;
            }
            XmlAttribute attribute;
            while (!endsWalk(*p) && !isBlank(*p) && *p != '=' && *p != '>' && *p != '/')
                attribute.name.push_back(*p++);
            while (isBlank(*p))
                ++p;
            if (*p == '=') {
                ++p;
                while (isBlank(*p))
                    ++p;
                // Quoted values may hold blanks and '>'; unquoted ones run to the next blank or
                // '>'. E.g. a="x y" b=2 gives the values "x y" and "2".
                if (*p == '"' || *p == '\'') {
                    const char quote = *p++;
                    while (!endsWalk(*p) && *p != quote)
                        attribute.value.push_back(*p++);
                    if (endsWalk(*p)) {
                        onElement(name, depth, attributes);
                        return;
                    }
                    ++p;
                } else {
                    while (!endsWalk(*p) && !isBlank(*p) && *p != '>')
                        attribute.value.push_back(*p++);
                }
            }
            if (attribute.name.empty() && attribute.value.empty()) {
                ++p;  // a stray character inside the tag
                continue;
            }
            attributes.push_back(attribute);
        }
        // Reached when '>' ends the tag with every attribute read.
        onElement(name, depth, attributes);
        if (selfClosing)
            --depth;
    }
}

std::string cut(const std::string& text, std::size_t max)
{
    // Keeps the first `max` bytes; shorter text is returned whole.
    return text.size() > max ? text.substr(0, max) : text;
}

int attributeIndent(int depth)
{
    // Three spaces per level plus three: depth 1 indents 6 and depth 2 indents 9. Depth -1 gives
    // 0, and anything lower is clamped to 0.
    const int spaces = depth * 3 + 3;
    return spaces > 0 ? spaces : 0;
}

FILE* target(FILE* out)
{
    // Null means standard output, which myprintf captures.
    return out != nullptr ? out : stdout;
}

void printElementTitle(FILE* out, int depth, const std::string& title, int width)
{
    // A blank line, then the title at `depth` levels of three spaces in a buffer of `width`. A
    // title longer than the width less the indent is cut.
    std::vector<char> buffer(static_cast<std::size_t>(width));
    myprintf(out, "\n");
    myprintf(out, "%s\n", getFormattedString(depth, title.c_str(), width, buffer.data()));
}

// ---- statistics display names -------------------------------------------

const char* const controllerLogKeys[] = {"controllerID", "type", "time", "deviceVendor",
                                         "deviceName", "serialNumber", "end"};
// Each key array lines up with its name array by position, and both end with "end", where
// repharseStatsData stops reading.
const char* const controllerLogNames[] = {"Controller ID", "Type", "Time", "Device vendor",
                                          "Device name", "Serial number", "end"};

const char* const outCmdKeys[] = {"cmdCnt0", "cmdCnt1", "cmdCnt2", "cmdCnt4", "cmdCnt8",
                                  "cmdCnt16", "cmdCnt32", "cmdCnt64", "cmdCnt128",
                                  "cmdCnt256", "cmdCnt512", "end"};
const char* const outCmdNames[] = {"Command count 0", "Command count 1", "Command count 2",
                                   "Command count 4", "Command count 8", "Command count 16",
                                   "Command count 32", "Command count 64", "Command count 128",
                                   "Command count 256", "Command count 512", "end"};

const char* const physicalKeys[] = {"channel", "id", "senseKey4Cnt", "mediumErrCnt",
                                    "parityErrCnt", "linkFailCnt", "abortedCmdCnt",
                                    "smartWarnCnt", "end"};
const char* const physicalNames[] = {"Channel", "Device ID", "Hardware errors", "Medium errors",
                                     "Parity errors", "Link failures", "Aborted commands",
                                     "SMART errors", "end"};

const char* const dramKeys[] = {"dramFullHitReads", "dramWaitHitReads", "dramHybridHitReads",
                                "dramCacheWrites", "dramFlushWaitWrites", "dramCacheFlushes",
                                "end"};
const char* const dramNames[] = {"DRAM cache full hit reads", "DRAM cache fetch/flush wait reads",
                                 "DRAM cache hybrid reads", "DRAM cache full hit writes",
                                 "DRAM cache fetch/flush wait writes", "DRAM cache flushes",
                                 "end"};

const char* const ssdKeys[] = {"ssdHitReads", "ssdHitWrites", "ssdPageUpdates",
                               "ssdPageDirectAllocations", "ssdInvalidationsReplace",
                               "ssdInvalidationsRWBalance", "ssdInvalidationsFSW",
                               "ssdInvalidationsLargeWrite", "ssdInvalidationsOther",
                               "ssdFetches", "ssdFlushes", "ssdCacheValidPages",
                               "ssdCacheDirtyPages", "end"};
const char* const ssdNames[] = {"Read hits", "Write hits", "Updates on writes",
                                "SSD page direct allocations", "Invalidation by replacement",
                                "Invalidation by R/W balance",
                                "SSD invalidations by full stripe size",
                                "Invalidation by large write", "Invalidation by other",
                                "Page fetches", "SSD flushes", "Valid pages",
                                "SSD cache dirty pages", "end"};

const char* const overallSsdKeys[] = {"ssdCachePages", "pagesOnFetchList", "pagesOnDirtyList",
                                      "pagesOnFailedList", "fetchCandidates",
                                      "candidateReplacements", "end"};
const char* const overallSsdNames[] = {"SSD cache size", "Pages on fetch list",
                                       "Pages on dirty list", "Pages on failed list",
                                       "Fetch list candidates", "Candidate replacement", "end"};

const char* const pageHitKeys[] = {"ssdpageshit0", "ssdpageshit1", "ssdpageshit2to3",
                                   "ssdpageshit4to7", "ssdpageshit8to15", "ssdpageshit16to31",
                                   "ssdpageshit32to63", "ssdpageshit64to127",
                                   "ssdpageshit128to255", "ssdpageshit256plus",
                                   "ssdpageshit256to511", "ssdpageshit512to1023",
                                   "ssdpageshit1Kto2047", "ssdpageshit2Kto4095",
                                   "ssdpageshit4Kto9191", "ssdpageshit8Kto16383",
                                   "ssdpageshit16Kto32767", "ssdpageshit32Kplus", "end"};
const char* const pageHitNames[] = {"SSD pages hit 0", "SSD pages hit 1", "SSD pages hit 2 to 3",
                                    "SSD pages hit 4 to 7", "SSD pages hit 8 to 15",
                                    "SSD pages hit 16 to 31", "SSD pages hit 32 to 63",
                                    "SSD pages hit 64 to 127", "SSD pages hit 128 to 255",
                                    "SSD pages hit 256 plus", "SSD pages hit 256 to 511",
                                    "SSD pages hit 512 to 1023", "SSD pages hit 1K to 2047",
                                    "SSD pages hit 2K to 4095", "SSD pages hit 4K to 9191",
                                    "SSD pages hit 8K to 16383", "SSD pages hit 16K to 32767",
                                    "SSD pages hit 32K plus", "end"};

const char* const logicalKeys[] = {"id", "numReads", "numWrites", "ttlBlkRead", "ttlBlkWrite",
                                   "ttlDiskFailures", "pwrMgtState1", "pwrMgtState2", "end"};
const char* const logicalNames[] = {"Logical drive ID", "Overall host reads",
                                    "Overall host writes", "Overall reads in MB",
                                    "Overall writes in MB", "Overall disk failures",
                                    "Power management state1", "Power management state2", "end"};

const char* const uncachedKeys[] = {"uncachedReads", "uncachedWrites", "end"};
const char* const uncachedNames[] = {"Uncached reads", "Uncached writes", "end"};

const char* const controllerStatsKeys[] = {"statsVersion", "secondsSinceLastUpdate", "ldCount",
                                           "pdCount", "maxSectorsPerSec", "maxIOsPerSec",
                                           "configAge", "end"};
const char* const controllerStatsNames[] = {"Statistics version", "Seconds since last update",
                                            "Logical drive count", "Physical device count",
                                            "Max sectors per second", "Max I/O per second",
                                            "Configuration age", "end"};

// Ties an XML element name to its parallel key and display-name arrays.
struct StatsTable {
    const char* element;
    const char* const* keys;
    const char* const* names;
};

// Which element's attributes each table names.
const StatsTable statsTables[] = {
    {"ControllerLog", controllerLogKeys, controllerLogNames},
    {"controllerstats", controllerStatsKeys, controllerStatsNames},
    {"outCmds", outCmdKeys, outCmdNames},
    {"OverallSSDCacheStats", overallSsdKeys, overallSsdNames},
    {"logicaldrivestats", logicalKeys, logicalNames},
    {"physicaldrivestats", physicalKeys, physicalNames},
    {"UncachedIOs", uncachedKeys, uncachedNames},
    {"DRAMCacheStats", dramKeys, dramNames},
    {"SSDCacheStats", ssdKeys, ssdNames},
    {"ssdHitHistogram", pageHitKeys, pageHitNames},
};

// An element not listed here keeps its own name as its title.
const char* const elementTitles[][2] = {
    {"ControllerLog", "Controller log"},
    {"statslog", "Statistics log"},
    {"controllerstats", "Controller statistics"},
    {"OverallSSDCacheStats", "Overall SSD cache statistics"},
    {"logicaldrivestats", "Logical drive statistics"},
    {"CacheStatistics", "Cache statistics"},
    {"UncachedIOs", "Uncached IOs"},
    {"DRAMCacheStats", "DRAM cache statistics"},
};

// An attribute whose name starts with one of these prefixes is handed to replace_str with the
// readable text beside it.
const char* const histogramPrefixes[][2] = {
    {"cmdTimeUsec", "Inter-IO times (usecs) "},
    {"cmdTimeSec", "Inter-IO times (secs) "},
    {"rCompTimeUsec", "IO completion time reads (usec) "},
    {"wCompTimeUsec", "IO completion time writes (usec) "},
    {"rCmdDisp", "IO displacement reads (sectors) "},
    {"wCmdDisp", "IO displacement writes (sectors) "},
    {"rCmdSize", "IO size reads (sectors) "},
    {"wCmdSize", "IO size writes (sectors) "},
};

std::string elementTitle(const std::string& element)
{
    for (const auto& entry : elementTitles) {
        if (element == entry[0])
            return entry[1];
    }
    return element;
}

std::string statsDisplayName(const std::string& element, const std::string& attribute)
{
    // The first table for the element that knows the attribute wins, and its map is rebuilt on
    // every call. Otherwise the histogram prefixes are tried; failing those, the raw attribute
    // name is shown.
    for (const StatsTable& table : statsTables) {
        if (element != table.element)
            continue;
        std::map<std::string, std::string> names;
        repharseStatsData(table.keys, table.names, names);
        const auto found = names.find(attribute);
        if (found != names.end())
            return found->second;
    }
    for (const auto& prefix : histogramPrefixes) {
        if (attribute.compare(0, std::strlen(prefix[0]), prefix[0]) == 0) {
            // The name is copied into a writable, nul-terminated buffer for replace_str.
            std::vector<char> text(attribute.begin(), attribute.end());
            text.push_back('\0');
            return replace_str(text.data(), prefix[0], prefix[1]);
        }
    }
    return attribute;
}

// The display name dotted to the attribute column.
std::string dottedLabel(const std::string& name)
{
    char label[APPEND_STR_WIDTH + 1];
    // The name is cut to APPEND_STR_WIDTH characters before append_str pads it with dots.
    std::snprintf(label, sizeof(label), "%s", name.c_str());
    return append_str(label);
}

}  // namespace

char* getFormattedString(int indent, const char* label, int width, char* buffer)
{
    // A null buffer or a width below 1 returns the buffer untouched.
    if (buffer == nullptr || width < 1)
        return buffer;
    const std::size_t room = static_cast<std::size_t>(width - 1);
    // Fills width-1 spaces and a nul, then copies the label without its nul at column indent*3.
    // E.g. width 10, indent 1 and "Size" give "   Size  ", nine characters. A label that would
    // pass the end is cut; an indent at or past the room leaves only spaces.
    std::memset(buffer, ' ', room);
    buffer[room] = '\0';
    const std::size_t column = indent > 0 ? static_cast<std::size_t>(indent) * 3 : 0;
    if (label == nullptr || column >= room)
        return buffer;
    const std::size_t length = strnlen(label, room - column);
    std::memcpy(buffer + column, label, length);
    return buffer;
}

void printSectionRule()
{
    // Fifty-six dashes after a three-space indent.
    myprintf(CONFIGOUT, "   %s\n", std::string(56, '-').c_str());
}

FILE* setFilePointer(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // On failure CONFIGOUT keeps its stream and null is returned. On success the file takes its
    // place, and myprintf then writes report lines to it directly instead of capturing them.
    FILE* file = std::fopen(path, "w");
    if (file != nullptr)
        CONFIGOUT = file;
    return file;
}

void printAdapter(Adapter* adapter)
{
    if (adapter == nullptr)
        return;
    printLine("Controller Status", getAdapterStatus(adapter->getAdapterStatus()));
    // A controller whose status is not optimal shows only its status line.
    if (adapter->getAdapterStatus() != CONTROLLER_STATUS_OPTIMAL)
        return;
    printLine("Channel description", getAdapterChannelType(adapter));
    printLinef("Controller Model", "%s %s", adapter->getDeviceVendor(), adapter->getDeviceName());
    char serial[Adapter::TEXT_SIZE + 1];
    // At most 32 characters of the serial number are copied into the local buffer, which is then
    // upper-cased.
    std::snprintf(serial, sizeof(serial), "%.32s", adapter->getSerialNumString());
    toUpper(serial);
    printLine("Controller Serial Number", serial);
    if (static_cast<unsigned long>(adapter->getPhysicalSlot()) != UNSET_ID)
        printLinef("Physical Slot", "%d", adapter->getPhysicalSlot());
    if (hasFeature(adapter, featHeatSensor)) {
        const int celsius = adapter->getHSTemperature();
        // Wider than the reading, which any int of a configuration may be.
        const long long fahrenheit = static_cast<long long>(celsius) * 9 / 5 + 32;
        // E.g. 40 C gives 40*9/5+32 = 104 F. Abnormal starts at the high threshold itself.
        printLinef("Temperature", "%d C/ %lld F (%s)", celsius, fahrenheit,
                   celsius >= adapter->getHSThresholdHi() ? "Abnormal" : "Normal");
    }
    if (UCLI_DEBUG)
        printLinef("Cache memory", "%u MB", static_cast<unsigned>(adapter->getCacheMemory() >> MIB_SHIFT));
    printLinef("Installed memory", "%u MB", static_cast<unsigned>(adapter->getInstalledMemory() >> MIB_SHIFT));
    printLine("Copyback", enabledDisabled(adapter->IsCopyBackEnabled()));
    printLine("Background consistency check", enabledDisabled(adapter->IsDataScrubbingActive()));
    printLine("Automatic Failover", enabledDisabled(adapter->IsAutoFailoverEnabled()));
    if (hasFeature(adapter, featDefaultLDTaskPriority))
        printLine("Global task priority", getTaskPriority(adapter->getDefaultLDTaskPriority()));
    if (hasFeature(adapter, featPerformanceMode))
        printLine("Performance Mode", getPerfModeString(adapter->getPerformanceMode()));
    printStayAwake(adapter);
    printLinef("Spinup limit internal drives", "%d", static_cast<int>(adapter->getPMSpinupInternalLimit()));
    printLinef("Spinup limit external drives", "%d", static_cast<int>(adapter->getPMSpinupExternalLimit()));
    printLinef("Defunct disk drive count", "%d", defunctDiskCount(adapter));
    printLogicalDriveCounts(adapter);
    printOrvexaSettings(adapter);
    if (adapter->isSataNCQSupported())
        printLine("NCQ status", getNCQSettingString(adapter->isSataNCQEnabled()));
    if (hasFeature(adapter, featAdapterStatsDataCollectionMode))
        printLine("Statistics data collection mode",
                  getStatsDataCollectionModeString(adapter->isStatisticDataCollectionEnabled()));
    printVersions(adapter);
    // A backup unit takes its own section in place of the battery; otherwise the battery section
    // shows unless the battery status is 3.
    if (adapter->IsBLBUPresent())
        printBLBU(adapter);
    else if (adapter->getBatStatus() != 3)
        printBattery(adapter);
}

void printVersions(Adapter* adapter)
{
    if (adapter == nullptr)
        return;
    printSectionTitle("Controller Version Information");
    // Other adapters get the section title with no lines under it.
    if (!adapter->isInstanceOf("VynAdapter"))
        return;
    printLinef("BIOS", "%s (%u)", adapter->getBiosVersion(), static_cast<unsigned>(adapter->getBiosBuildNum()));
    printLinef("Firmware", "%s (%u)", adapter->getFirmwareVersion(), static_cast<unsigned>(adapter->getFwBuildNum()));
    printLinef("Driver", "%s (%u)", adapter->getDeviceDriverVersion(),
               static_cast<unsigned>(adapter->getDriverBuildNum()));
    printLinef("Boot Flash", "%s (%u)", adapter->getFirmwareBootVersion(),
               static_cast<unsigned>(adapter->getFwBootBuildNum()));
}

void printBattery(Adapter* adapter)
{
    if (adapter == nullptr)
        return;
    printSectionTitle("Controller Battery Information");
    const int status = adapter->getBatStatus();
    printLine("Status", batteryStatusText(status));
    // Not installed (4) and failed (6) stop after the status line.
    if (status == 4 || status == 6)
        return;
    printLine("Over temperature", yesNo(adapter->IsBatTempWarning()));
    const long long full = adapter->getBatFullCapacity();
    const long long remaining = adapter->getBatRemainingCapacity();
    const long long draw = adapter->getBatCurrentDraw();
    if (UCLI_DEBUG) {
        printLinef("Total capacity", "%u mAmp/hours", static_cast<unsigned>(full));
        printLinef("Capacity remaining", "%u mAmp/hours", static_cast<unsigned>(remaining));
        printLinef("Current draw", "%u mAmp/hours", static_cast<unsigned>(draw / 10));
    }
    // Capped at 100, and a full capacity of 0 reads 0 percent; e.g. 1800 of 2000 gives 90.
    long long percent = full == 0 ? 0 : remaining * 100 / full;
    if (percent > 100)
        percent = 100;
    printLinef("Capacity remaining", "%d percent", static_cast<int>(percent));
    // The division by draw happens before the multiply by 60, so the minutes come in whole hours.
    // E.g. remaining 1500, draw 100: 1500*10/100 = 150, times 60 = 9000 minutes, printed as 6
    // days, 6 hours, 0 minutes. A draw of 0 reads zero time.
    const long long minutes = draw == 0 ? 0 : remaining * 10 / draw * 60;
    printLinef("Time remaining (at current draw)", "%d days, %d hours, %d minutes",
               static_cast<int>(minutes / 1440), static_cast<int>(minutes % 1440 / 60),
               static_cast<int>(minutes % 60));
}

void printBLBU(Adapter* adapter)
{
    static const char* const statusTexts[] = {"KVT Status Unknown", "KVT Optimal", "KVT Charging / Not Ready",
                                              "KVT Failed", "KVT not installed"};
    if (adapter == nullptr)
        return;
    printSectionTitle("Controller KVT Information");
    const int status = adapter->getBLBUStatus();
    // A status outside 0 to 4 prints no status line.
    if (status >= 0 && status <= 4)
        printLine("Status", statusTexts[status]);
}

void printVPD(Adapter*)
{
}

void printLogicalDrive(LogicalDrive* drive)
{
    // LD_SYSTEM drives and drives the host cannot reach print nothing.
    if (drive == nullptr || drive->getState() == LD_SYSTEM)
        return;
    if (!hostReaches(drive->getAdapter(), drive))
        return;
    const int level = drive->getRaidLevel();
    const bool basic = drive->isInstanceOf("VynBasicLogicalDrive");
    // The heading starts at column 0, above the label lines at indent level 1.
    myprintf(CONFIGOUT, "Logical device number %u\n", static_cast<unsigned>(drive->getLogicalDriveID()));
    printLine("Logical device name", drive->getName());
    if (UCLI_DEBUG)
        printLinef("Pool", "%u", static_cast<unsigned>(drive->getArrayID()));
    printLine("RAID level", getRAIDLevelString(drive->getRaidLevel()));
    printLine("Status of logical device", getLogicalState(drive->getState(), drive->getSubState()));
    if (level == RAID_LEVEL_5EE)
        printLine("Status of RAID 5EE", getRaid5EEState(drive->getRaid5EEState()));
    std::string size;
    // A basic logical drive's data space is divided by 2048 before printing; any other drive's is
    // printed as read.
    u64ToString(basic ? drive->getDataSpace64() / 2048 : drive->getDataSpace64(), size);
    printLinef("Size", "%s MB", size.c_str());
    if (hasStripeUnit(level))
        printLinef("Stripe-unit size", "%u KB", static_cast<unsigned>(drive->getStripeSize()));
    // A read-cache mode of 0 hides its line, as a write-cache setting of 0 does below.
    if (drive->getReadCacheMode() != 0)
        printLine("Read-cache mode", cacheEnabledText(drive->getReadCacheMode()));
    printOrvexaCacheSettings(drive);
    printLine("Write-cache mode", getWriteCacheMode(drive));
    if (drive->getWriteCacheSetting() != 0)
        printLine("Write-cache setting", cacheEnabledText(drive->getWriteCacheSetting()));
    printLine("Partitioned", partitionedText(drive->getHasPartition()));
    printHotSpares(drive);
    if (basic)
        printBasicLogicalDriveDetails(drive);
    printPowerSettings(drive);
    printVynSegmentStatus(drive);
}

void printVynSegmentStatus(LogicalDrive* drive)
{
    if (drive == nullptr)
        return;
    printSectionTitle("Logical device segment information");
    const bool twoLevel = isTwoLevelRaid(drive->getRaidLevel());
    // A group's counter starts at 0 the first time it appears, so two-level drives number segments
    // within each group. E.g. groups 0, 0, 1 give "Group 0, Segment 0", "Group 0, Segment 1" and
    // "Group 1, Segment 0".
    std::map<unsigned long, int> positionInGroup;
    int segment = 0;
    for (const Chunk* chunk : drive->getHardDriveChunkVector()) {
        // Spare extents are skipped and take no segment number.
        if (!isMemberChunk(chunk))
            continue;
        char label[48];
        if (twoLevel) {
            const unsigned long group = chunk->getGroup();
            std::snprintf(label, sizeof(label), "Group %d, Segment %d", static_cast<int>(group),
                          positionInGroup[group]++);
        } else {
            std::snprintf(label, sizeof(label), "Segment %d", segment);
        }
        ++segment;
        printSegment(label, chunk);
    }
}

// Every present device below `root`; `numbered` gives each its place in the
// list, which the SAS listing shows.
void printDevicesBelow(Adapter* adapter, RaidObject* root, bool numbered)
{
    FilterCollection devices(root);
    devices.apply("PhysicalDevice", true);
    // Failed segments come from the whole adapter, gathered once for the listing whatever the root
    // is.
    const FailedSegmentDrives failed = drivesWithFailedSegments(adapter);
    int printed = 0;
    for (int i = 0; i < devices.size(); ++i) {
        PhysicalDevice* device = static_cast<PhysicalDevice*>(devices.elementAt(i));
        // Devices whose id reads as missing are skipped and not counted. If none remain, "No
        // physical drives attached" is printed.
        if (isMissingDeviceId(device->getDeviceID()))
            continue;
        // A numbered listing shows the position in the filtered collection, so skipped devices
        // leave gaps in the numbers.
        printDeviceOrEnclosure(adapter, device, numbered ? i : -1, &failed);
        ++printed;
    }
    if (printed == 0)
        printNoDevices();
}

void printChannel(Adapter* adapter, Channel* channel)
{
    if (channel == nullptr)
        return;
    myprintf(CONFIGOUT, "   Channel #%d:\n", static_cast<int>(channel->getChannelID()));
    // SCSI and SATA channels add a transfer speed line, and SCSI also its initiator id; the
    // devices follow either way.
    if (channel->isInstanceOf("SCSIChannel")) {
        printLabelValue(2, "Transfer Speed", getTransferSpeed(channel->getTransferSpeed()));
        myprintf(CONFIGOUT, "      Initiator at SCSI ID %d\n",
                 static_cast<int>(static_cast<SCSIChannel*>(channel)->getInitiatorID()));
    } else if (channel->isInstanceOf("SATAChannel")) {
        printLabelValue(2, "Transfer Speed", getTransferSpeed(channel->getTransferSpeed()));
    }
    printDevicesBelow(adapter, channel, false);
}

void printSASPhysicalDevices(Adapter* adapter)
{
    if (adapter == nullptr)
        return;
    // The adapter itself is the root, so the controller's devices are listed with their positions.
    printDevicesBelow(adapter, adapter, true);
}

void printPhysicalDevice(Adapter* adapter, PhysicalDevice* device, int index)
{
    // A lone device gets no failed-segment set, so its own chunks are checked.
    printPhysicalDeviceWith(adapter, device, index, nullptr);
}

namespace {

void printPhysicalDeviceWith(Adapter* adapter, PhysicalDevice* device, int index, const FailedSegmentDrives* failed)
{
    if (device == nullptr)
        return;
    // Removable drives are headed "Removable Media" instead of their device type.
    printDeviceHeading(device, index, "a", isRemovableDrive(device) ? "Removable Media"
                                                                   : getDeviceType(device->getDeviceType()));
    HardDrive* drive = device->isInstanceOf("HardDrive") ? static_cast<HardDrive*>(device) : nullptr;
    if (drive != nullptr)
        printHardDriveState(drive, failed);
    printDeviceLine("Supported", getSupportStatus(device->getUnsupportedDeviceReason()));
    if (device->getEnumeratedNegotiatedSpeed() != PhysicalDevice::UNSET) {
        // A failed device shows "Failed" in place of its negotiated speed; the line is left out
        // while the speed is unset.
        printDeviceLine("Transfer Speed", device->getState() == PD_FAILED
                                              ? "Failed"
                                              : getTransferSpeed(static_cast<EnumSpeed>(
                                                    device->getEnumeratedNegotiatedSpeed())));
    }
    printReportedChannelDevice(device);
    // Location and SATA port lines appear only on channels of type CHANNEL_TYPE_LOCATED.
    const bool located = channelTypeOf(device) == CHANNEL_TYPE_LOCATED;
    if (located)
        printReportedLocation(adapter, device);
    if (located && device->getSataPortNumber() != PhysicalDevice::UNSET)
        printDeviceLinef("SATA Port", "%d", device->getSataPortNumber());
    printIdentity(device);
    if (drive != nullptr)
        printHardDriveDetails(adapter, drive);
}

}  // namespace

void printEnclosure(PhysicalDevice* device, int index)
{
    if (device == nullptr)
        return;
    const char* typeText = getDeviceType(device->getDeviceType());
    printDeviceHeading(device, index, "an", typeText);
    // Only enclosures on a SAS channel show their reported channel and device.
    if (channelTypeOf(device) == CHANNEL_TYPE_SAS)
        printReportedChannelDevice(device);
    const bool ses2 = device->isInstanceOf("SES2EnclosureDevice");
    if (ses2)
        printSES2EnclosureID(static_cast<SES2EnclosureDevice*>(device));
    printDeviceLine("Type", ses2 ? "SES2" : "SAF-TE");
    printDeviceLine("Vendor", device->getVendor());
    printDeviceLine("Model", device->getModel());
    printDeviceLine("Firmware", device->getFirmwareLevel());
    myprintf(CONFIGOUT, "         Status of %s\n", typeText);
    // An enclosure that is neither SES2 nor an Enclosure gets the status heading with no lines
    // under it.
    if (ses2)
        printSES2Elements(static_cast<SES2EnclosureDevice*>(device));
    else if (device->isInstanceOf("Enclosure"))
        printSafteElements(static_cast<Enclosure*>(device));
}

void printSUNEnclFanStatus(PhysicalDevice* device, int fanCount)
{
    static const char* const j4200Fans[] = {"Power Supply Fan 0 left", "Power Supply Fan 1 right", "Fan 0 left ",
                                            "Fan 1 right "};
    static const char* const j4400Fans[] = {"Power Supply Fan 0 left", "Power Supply Fan 1 right",
                                            "Power Supply Fan 2 left", "Power Supply Fan 3 right"};
    static const char* const j4500Fans[] = {"Fan00 FT0", "Fan01 FT1", "Fan02 FT2", "Fan03 FT3", "Fan04 FT4"};
    // Names come from a fixed list per model. Printing stops at the smaller of fanCount and the
    // list length, and any other model prints nothing.
    if (device == nullptr || !device->isInstanceOf("SES2EnclosureDevice"))
        return;
    SES2EnclosureDevice* enclosure = static_cast<SES2EnclosureDevice*>(device);
    const char* const* names = nullptr;
    int nameCount = 0;
    if (isSunJ4200(device)) {
        names = j4200Fans;
        nameCount = 4;
    } else if (isSunJ4400(device)) {
        names = j4400Fans;
        nameCount = 4;
    } else if (isSunJ4500(device)) {
        names = j4500Fans;
        nameCount = 5;
    }
    for (int i = 0; i < fanCount && i < nameCount; ++i) {
        printDeviceLine(names[i], getSES2State(static_cast<unsigned short>(
                                      enclosure->getFanStatus(static_cast<unsigned short>(i)))));
    }
}

int getSlotOffset(int enclosureDeviceId, PhysicalDevice* device)
{
    // Returns 1 when the enclosure whose device id matches is one that isSunJ4200 or isSunJ4400
    // accepts. It returns 0 for any other enclosure, when none matches, or when the device has no
    // adapter.
    if (device == nullptr || device->getAdapter() == nullptr)
        return 0;
    Adapter* adapter = device->getAdapter();
    for (unsigned long i = 0;; ++i) {
        SES2EnclosureDevice* enclosure = adapter->getSES2EnclosureDevice(i);
        if (enclosure == nullptr)
            return 0;
        if (static_cast<int>(enclosure->getDeviceID()) == enclosureDeviceId)
            return (isSunJ4200(enclosure) || isSunJ4400(enclosure)) ? 1 : 0;
    }
}

void printXML(const char* xml, FILE* out)
{
    out = target(out);
    // Each element gets a title at its depth, then one dotted line per attribute.
    walkXml(xml, [out](const std::string& name, int depth, const std::vector<XmlAttribute>& attributes) {
        printElementTitle(out, depth, name, XML_ELEMENT_WIDTH);
        for (const XmlAttribute& attribute : attributes) {
            const int indent = attributeIndent(depth);
            if (attribute.name == "deviceID") {
                // A value that is not a number parses as 0; the cast keeps only the bits that fit
                // in an unsigned.
                const unsigned long id = std::strtoul(attribute.value.c_str(), nullptr, 10);
                const unsigned deviceId = static_cast<unsigned>(id);
                int upper = 0;
                const int lower = devID2TL(deviceId, &upper);
                myprintf(out, "%*s%s %d(%d:%d)\n", indent, "", DEVICE_ID_LABEL,
                         static_cast<int>(deviceId), lower, upper);
                continue;
            }
            // Names are cut to 48 characters and dotted out to APPEND_STR_WIDTH; a name already
            // that long gets no dots.
            std::string label = cut(attribute.name, XML_NAME_MAX) + " ";
            if (label.size() < APPEND_STR_WIDTH)
                label.append(APPEND_STR_WIDTH - label.size(), '.');
            myprintf(out, "%*s%s %s\n", indent, "", label.c_str(),
                     cut(attribute.value, XML_VALUE_MAX).c_str());
        }
    });
}

void printStatisticsData(const char* xml, FILE* out)
{
    out = target(out);
    // The walk is the same as printXML's, but element titles and attribute labels come from the
    // display-name tables. Every label is laid out in XML_ATTRIBUTE_WIDTH.
    walkXml(xml, [out](const std::string& name, int depth, const std::vector<XmlAttribute>& attributes) {
        printElementTitle(out, depth, elementTitle(name), XML_ATTRIBUTE_WIDTH);
        // One layout buffer serves every line; each line is captured before the next call
        // overwrites it.
        char layout[XML_ATTRIBUTE_WIDTH];
        for (const XmlAttribute& attribute : attributes) {
            const int indent = attributeIndent(depth);
            // A handle attribute prints as a blank padded line without its value.
            if (attribute.name == "handle") {
                myprintf(out, "%*s%s %s\n", indent, "",
                         getFormattedString(0, "", XML_ATTRIBUTE_WIDTH, layout), "");
                continue;
            }
            const std::string label = dottedLabel(statsDisplayName(name, attribute.name));
            myprintf(out, "%*s%s %s\n", indent, "",
                     getFormattedString(0, label.c_str(), XML_ATTRIBUTE_WIDTH, layout),
                     cut(attribute.value, XML_VALUE_MAX).c_str());
        }
    });
}

void repharseStatsData(const char* const* keys, const char* const* names,
                       std::map<std::string, std::string>& map)
{
    if (keys == nullptr || names == nullptr)
        return;
    // Pairs keys[i] with names[i] until either array reaches null or "end". A key already in the
    // map is overwritten.
    for (std::size_t i = 0; keys[i] != nullptr && std::strcmp(keys[i], "end") != 0; ++i) {
        if (names[i] == nullptr || std::strcmp(names[i], "end") == 0)
            break;
        map[keys[i]] = names[i];
    }
}
