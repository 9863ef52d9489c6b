/*
 * Parses and runs the CREATE command, which makes either a logical drive from channel/device
 * pairs, a RAID volume that joins existing logical drives, or one JBOD per listed drive.
 * loadArguments dispatches on argv[3] to loadArgumentsLD or loadArgumentsJBOD. Each resets the
 * command's fields, reads the options and leaves a heap LogicalDriveSpec in spec together with
 * raidLevel, chunkCount and the other settings. execute must follow it: it picks executeLD or
 * executeJBOD by jbodCommand, and those check limits, finish the spec, confirm, call the library
 * and release spec. After a logical drive is made, executeLD re-reads the configuration to settle
 * name clashes, report drives left half made and, with SYNC, wait for their tasks.
 */
#include "cli/commands/Create.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Implementation/Vyn/VynAdapterLimits.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "cli/ArgParse.h"
#include "cli/CliSleep.h"
#include "cli/Confirm.h"
#include "cli/DisplayTexts.h"
#include "cli/Engine.h"
#include "cli/ResultTable.h"
#include "cli/RetCodes.h"
#include "cli/commands/ActionHelpers.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Addr.h"
#include "common/DefaultDriveName.h"
#include "common/Progress.h"
#include "common/Ret.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <set>

namespace {

// The limit is checked against the word as typed, before trimming, so blanks around a NAME count
// toward the 16 characters.
constexpr std::size_t MAX_NAME_LENGTH = 16;
// Seconds between two looks at the tasks of a SYNC creation.
constexpr unsigned SYNC_POLL_SECONDS = 15;

// Matches case-insensitively and treats a missing word as no match. This lets option parsing probe
// past the end of argv through a null pointer instead of checking argc at each step.
bool is(const char* word, const char* keyword)
{
    return word != nullptr && strcasecmp(word, keyword) == 0;
}

bool isReconfiguring(EnumLogicalDeviceState state)
{
    return state == LD_RECONFIGURING || state == LD_DEGRADED_RECONFIGURING || state == LD_SUBOPTIMAL_RECONFIGURING;
}

// Clear, format, build/verify, verify and flush keep a SYNC creation waiting.
bool keepsSyncWaiting(EnumTaskType type)
{
    return type == TASK_TYPE_CLEAR || type == TASK_TYPE_FORMAT || type == TASK_TYPE_BUILD_VERIFY ||
           type == TASK_TYPE_VERIFY || type == TASK_TYPE_FLUSH;
}

// Builds an address holding only the adapter's ID. Callers add the logical drive, channel or
// device fields they need.
Addr controllerAddr(Adapter* adapter)
{
    Addr addr;
    addr.setAdapterID(static_cast<std::uint32_t>(adapter->getAdapterID()));
    return addr;
}

// trim edits the copy's characters in place. Rebuilding from c_str() keeps only what comes before
// the first NUL, so the result's length reflects any terminator trim wrote.
std::string trimmed(const std::string& text)
{
    std::string copy(text);
    trim(&copy[0]);
    return std::string(copy.c_str());
}

}  // namespace

// Matching is case-insensitive and several words share a level; for example, "volume" and
// "Simple_volume" both give RAID_LEVEL_SIMPLE_VOLUME. A word not in the table gives
// RAID_LEVEL_NONE, which loadArgumentsLD reports as an unsupported level.
EnumRaidLevel getRAIDLevelEnum(const char* word)
{
    static const struct {
        const char* word;
        EnumRaidLevel level;
    } kLevels[] = {
        {"0", RAID_LEVEL_0},
        {"1", RAID_LEVEL_1},
        {"1E", RAID_LEVEL_1E},
        {"5", RAID_LEVEL_5},
        {"5E", static_cast<EnumRaidLevel>(6)},
        {"5EE", RAID_LEVEL_5EE},
        {"00", static_cast<EnumRaidLevel>(8)},
        {"10", RAID_LEVEL_10},
        {"1E0", static_cast<EnumRaidLevel>(10)},
        {"50", RAID_LEVEL_50},
        {"5E0", static_cast<EnumRaidLevel>(12)},
        {"Spanned_volume", RAID_LEVEL_SPANNED_VOLUME},
        {"RAID_volume", RAID_LEVEL_RAID_VOLUME},
        {"RVOLUME", RAID_LEVEL_RAID_VOLUME},
        {"volume", RAID_LEVEL_SIMPLE_VOLUME},
        {"Simple_volume", RAID_LEVEL_SIMPLE_VOLUME},
        {"6", RAID_LEVEL_6},
        {"60", RAID_LEVEL_60},
    };
    for (const auto& entry : kLevels)
        if (is(word, entry.word))
            return entry.level;
    return RAID_LEVEL_NONE;
}

// Returns the size in KB when the word is one of the listed sizes, and 1 otherwise, which
// loadOptions treats as invalid. For example, "128" gives 128, while "100" and "" give 1. The
// adapter's minimum and maximum then decide whether 4 or 8 are usable.
int getStripeSize(const char* word)
{
    if (word == nullptr || *word == '\0')
        return 1;
    const int value = ascii2int(word);
    for (int size : {4, 8, 16, 32, 64, 128, 256, 512, 1024})
        if (value == size)
            return size;
    return 1;
}

Create::Create() : UcliCommand("CREATE", "creates a logical device", Listed) {}

Create::Create(const char* keyword, const char* description) : UcliCommand(keyword, description, Listed) {}

Create::~Create()
{
    releaseSpec();
}

// Every path that drops or replaces spec goes through here. Resetting the pointer means a later
// call, including the one in the destructor, deletes nothing twice.
void Create::releaseSpec()
{
    delete spec;
    spec = nullptr;
}

// Looks the adapter up by zero-based number on every call, so after a configuration reload it
// returns the freshly read adapter instead of a stale pointer.
Adapter* Create::adapterOf(StorLibPlugin* lib) const
{
    return findAdapter(lib, adapterNumber);
}

// SIMPLE_VOLUME is accepted without a feature query. Levels with no case here, such as
// RAID_LEVEL_NONE, are refused. The RAID volume path never calls this, because loadRaidVolume sets
// raidLevel itself.
bool Create::isValidRAIDLevel(Adapter* adapter, EnumRaidLevel level)
{
    auto has = [adapter](int feature) { return adapter->getFeature(static_cast<FeatureEnum>(feature)) != 0; };
    switch (level) {
    case RAID_LEVEL_0:
        return has(featRaid0);
    case RAID_LEVEL_1:
        return has(featRaid1);
    case RAID_LEVEL_1E:
        return has(featRaid1E);
    case RAID_LEVEL_5:
        return has(featRaid5);
    case RAID_LEVEL_5EE:
        return has(featRaid5EE);
    case RAID_LEVEL_10:
        return has(featRaid10);
    case RAID_LEVEL_50:
        return has(featRaid50);
    case RAID_LEVEL_SIMPLE_VOLUME:
        return true;
    case RAID_LEVEL_6:
        return has(featRaid6);
    case RAID_LEVEL_60:
        return has(featRaid60);
    case RAID_LEVEL_6RS:
        return has(featRaid6RS);
    case RAID_LEVEL_60RS:
        return has(featRaid60RS);
    default:
        return false;
    }
}

// RAID 1 is fixed at two drives and RAID 60 allows 16 per leg; for example, LEGS 3 gives 48, and
// without LEGS the default 2 gives 32. Other levels take the Vyn adapter limits, with RAID 50
// falling to the general member limit. Adapters without those limits get INT_MAX, which means no
// cap.
int Create::getMaxDrivesPerRaidLevel(Adapter* adapter, EnumRaidLevel level)
{
    if (level == RAID_LEVEL_1)
        return 2;
    if (level == RAID_LEVEL_60 || level == RAID_LEVEL_60RS)
        return 16 * legs;
    const VynAdapterLimits* limits = vynAdapterLimits(adapter);
    if (limits == nullptr)
        return INT_MAX;
    switch (level) {
    case RAID_LEVEL_0:
        return limits->getMaxRaid0Members();
    case RAID_LEVEL_1E:
        return limits->getMaxRaid1EMembers();
    case RAID_LEVEL_5:
        return limits->getMaxRaid5Members();
    case RAID_LEVEL_5EE:
        return limits->getMaxRaid5EEMembers();
    case RAID_LEVEL_SPANNED_VOLUME:
    case RAID_LEVEL_SIMPLE_VOLUME:
        return limits->getMaxSpannedVolumeMembers();
    case RAID_LEVEL_RAID_VOLUME:
        return limits->getMaxRaidVolumeMembers();
    case RAID_LEVEL_6:
        return limits->getMaxRaid6Members();
    default:
        return limits->getMaxLogicalDriveMembers();
    }
}

// Collects the names (a null name counts as empty) and the IDs of the existing logical drives,
// then lets defaultLogicalDriveName choose a name that neither set holds.
std::string Create::buildLogicalDriveName(Adapter* adapter)
{
    std::set<std::string> names;
    std::set<unsigned long> ids;
    for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", false)) {
        names.insert(drive->getName() != nullptr ? drive->getName() : "");
        ids.insert(drive->getLogicalDriveID());
    }
    return defaultLogicalDriveName(ids, names);
}

// The default-name notice appears only when NAME was given blank and a name is known; a null given
// suppresses it. A newline is always printed, so the layout stays the same either way.
void Create::announceBlankName(const char* given)
{
    if (blankName && given != nullptr) {
        myprintf(stdout, "\n");
        myprintf(stdout, "Logical device name cannot be blank. Default name %s will be assigned.", given);
        myprintf(stdout, "\n");
    }
    myprintf(stdout, "\n");
}

// Turns the codes returned by the spec-building steps into messages. Any code not listed is
// printed in hex.
void Create::displayError(int code)
{
    switch (code) {
    case CREATE_BAD_DRIVE_COUNT:
        myprintf(stdout, "Incorrect number of disks for the requested RAID type.\n");
        break;
    case CREATE_NO_SPACE:
        myprintf(stdout, "Not enough available space.\n");
        break;
    case CREATE_TOO_SMALL:
        myprintf(stdout, "Requested logical device size is too small.\n");
        break;
    case CREATE_DEVICE_UNAVAILABLE:
        myprintf(stdout, "A selected device is not available for use.\n");
        break;
    case CREATE_STRIPE_TOO_LARGE:
        myprintf(stdout, "Stripe size is too large for selected disks and RAID type.\n");
        break;
    case CREATE_MIXED_INTERFACES:
        myprintf(stdout, "Cannot mix physical device interface types (SAS, SATA) within a logical device.\n");
        break;
    case CREATE_TOO_LARGE:
        myprintf(stdout, "Size specified is larger than the maximum logical device size of %u MB.\n",
                 static_cast<unsigned>(MAX_32BIT_LOGICAL_DRIVE_MB));
        break;
    case CREATE_SEGMENT_LIMIT:
        myprintf(stdout, "A selected physical device segment limit has been reached.\n");
        break;
    case CREATE_BAD_CONTROLLER:
        myprintf(stdout, "Invalid controller number.\n");
        break;
    default:
        myprintf(stdout, "Create error (0x%X)\n", static_cast<unsigned>(code));
        break;
    }
}

// Consumes words as channel/device pairs through getnextdevice, which reports how many words each
// pair used. A drive already in target is refused. For example, "0 1 0 2" adds two chunks and sets
// n to 2, while "0 1 0 1" stops with code 3 at the second pair.
int Create::buildChunkSpec(char** words, int count, LogicalDriveSpec* target, unsigned& n)
{
    n = 0;
    int at = 0;
    while (at < count) {
        unsigned channel = 0;
        unsigned device = 0;
        const int used = getnextdevice(count - at, words + at, channel, device);
        if (used < 1)
            return 3;
        for (const ChunkSpec& earlier : target->chunks) {
            if (earlier.getChannelID() == channel && earlier.getDeviceID() == device) {
                myprintf(stdout, "\nCannot use a drive multiple times in one logical device!\n");
                return 3;
            }
        }
        // Each chunk starts with zero start, size and type; only its channel and device come from
        // the command line.
        target->addChunk(channel, device, 0, 0, 0, static_cast<EnumChunkType>(0));
        if (UCLI_DEBUG)
            myprintf(stderr, "%s: %d,%d\n", "Loaded segment", static_cast<int>(channel), static_cast<int>(device));
        ++n;
        at += used;
    }
    return 0;
}

// library is stored because searchRaidVolumeLogicalDrives queries running tasks during parsing.
// The controller number is typed one-based and stored zero-based, so "2" gives adapterNumber 1.
int Create::loadArguments(char** argv, int argc, StorLibPlugin* lib)
{
    library = lib;
    if (argc < 3 || ascii2int(argv[2]) == CLI_NAN || argc < 4)
        return 3;
    adapterNumber = ascii2int(argv[2]) - 1;
    int result = 3;
    // Any fourth word other than LOGICALDRIVE or JBOD leaves result at 3.
    if (is(argv[3], "LOGICALDRIVE"))
        result = loadArgumentsLD(argv, argc, lib);
    else if (is(argv[3], "JBOD"))
        result = loadArgumentsJBOD(argv, argc, lib);
    if (result == 0)
        debugArgumentsValid("CREATE");
    return result;
}

// Reads keyword options from next in any order, moving next past each one; when an option repeats,
// the last one wins. It returns 0 at the end of argv or at the first word that is not an option,
// leaving next on that word. For example, "NAME db1 SYNC 1024 5 0 1 0 2" stops with next on
// "1024".
int Create::loadOptions(char** argv, int argc, int& next, Adapter* adapter)
{
    auto feature = [adapter](int index) { return adapter->getFeature(static_cast<FeatureEnum>(index)); };
    auto value = [&](int at) -> const char* { return at < argc ? argv[at] : nullptr; };
    for (;;) {
        const char* option = value(next);
        if (option == nullptr)
            return 0;
        const char* word = value(next + 1);
        // NEWARRAY is accepted and changes nothing.
        if (is(option, "NEWARRAY")) {
            ++next;
        } else if (is(option, "NOINIT")) {
            noInit = 1;
            ++next;
        } else if (is(option, "SYNC")) {
            sync = 1;
            ++next;
        } else if (is(option, "STRIPESIZE")) {
            if (word == nullptr)
                return 3;
            const int kb = getStripeSize(word);
            // 1 is the invalid marker from getStripeSize, so this one test covers unknown sizes as
            // well as sizes outside the adapter's range.
            if (kb == 1 || kb < adapter->getMinStripeSize() || kb > adapter->getMaxStripeSize())
                return 3;
            stripeSize = kb;
            stripeGiven = true;
            next += 2;
        } else if (is(option, "NAME")) {
            if (word == nullptr)
                return 3;
            if (std::strlen(word) > MAX_NAME_LENGTH) {
                myprintf(stdout, "\nLogical device name must be no more than %d characters\n",
                         static_cast<int>(MAX_NAME_LENGTH));
                return 3;
            }
            // The name is stored trimmed, so it is compared trimmed: leading
            // blanks must not slip a duplicate past the check.
            const std::string wanted = trimmed(word);
            if (!wanted.empty() && anotherLogicalDriveNamed(adapter, kNoLogicalDrive, wanted.c_str())) {
                myprintf(stdout, "%s", kLogicalDriveNameTaken);
                return 2;
            }
            // The character check runs on the word as typed, so blanks that trimming would drop
            // are checked too.
            if (checkNameRange(word) == CLI_NAN) {
                myprintf(stdout, "\nOne or more characters in the logical device name is invalid.\n");
                return 3;
            }
            // A NAME made only of blanks becomes a blank-name request. It is then handled like no
            // NAME at all, except that announceBlankName reports the default given in its place.
            if (wanted.empty()) {
                blankName = true;
                nameGiven = false;
                name.clear();
            } else {
                nameGiven = true;
                name = wanted;
            }
            next += 2;
        } else if (is(option, "INIT_PRIORITY") || is(option, "PRIORITY")) {
            if (word == nullptr)
                return 3;
            if (!is(word, "high") && !is(word, "med") && !is(word, "low")) {
                myprintf(stdout, "\nInvalid Initialization Priority input.\nValid inputs are HIGH, MED, or LOW.\n");
                return 3;
            }
            // Stored in lowercase, so "HIGH" becomes "high"; later tests, such as initMethod !=
            // "skip", compare against lowercase text.
            initPriority = word;
            std::transform(initPriority.begin(), initPriority.end(), initPriority.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            next += 2;
        } else if (is(option, "INIT_METHOD") || is(option, "METHOD")) {
            // A missing method word reaches this test as null, which is() never matches, so it is
            // reported as invalid input.
            if (!is(word, "build") && !is(word, "clear") && !is(word, "quick") && !is(word, "skip")) {
                myprintf(stdout, "\nInvalid Initialization Method input.\n");
                return 3;
            }
            initMethod = word;
            std::transform(initMethod.begin(), initMethod.end(), initMethod.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            next += 2;
        } else if (is(option, "LEGS")) {
            legsGiven = true;
            // LEGS below 2 or a word that is not a number is refused; no upper bound is checked
            // here.
            const int count = word != nullptr ? ascii2int(word) : CLI_NAN;
            if (count == CLI_NAN || count < 2)
                return 3;
            legs = count;
            next += 2;
        } else if (is(option, "RCACHE") || is(option, "WCACHE")) {
            const bool read = is(option, "RCACHE");
            if (feature(featCacheSupport) == 0) {
                myprintf(stdout, "Specified controller does not have logical device cache support.\n");
                return 3;
            }
            int mode = 0;
            // Read cache: ron gives 2 and roff gives 1. Write cache: wt gives 1, wb gives 2 and
            // wbb gives 3. Zero means the word was not recognised. Without these options both
            // fields keep 4 from loadArgumentsLD.
            if (read)
                mode = is(word, "ron") ? 2 : is(word, "roff") ? 1 : 0;
            else
                mode = is(word, "wt") ? 1 : is(word, "wb") ? 2 : is(word, "wbb") ? 3 : 0;
            if (mode == 0) {
                myprintf(stdout, "\nInvalid %s cache mode input.\n", read ? "read" : "write");
                return 3;
            }
            (read ? readCache : writeCache) = mode;
            next += 2;
        } else if (is(option, "ORVEXAREADCACHE") || is(option, "ORVEXAWRITECACHE")) {
            const bool read = is(option, "ORVEXAREADCACHE");
            if (read && feature(featOrvexaSupport) == 0) {
                myprintf(stdout, "Controller %d does not support Orvexa read and write cache.\n", adapterNumber);
                return 3;
            }
            if (!read && feature(featOrvexaWriteCacheSupport) == 0) {
                myprintf(stdout, "Controller %d does not support Orvexa write cache.\n", adapterNumber);
                return 3;
            }
            const int mode = is(word, "ion") ? 2 : is(word, "ioff") ? 1 : 0;
            if (mode == 0) {
                myprintf(stdout, "\nInvalid %s cache mode input.\n", "Orvexa");
                return 3;
            }
            (read ? orvexaReadCache : orvexaWriteCache) = mode;
            next += 2;
        } else if (is(option, "WRITEPOLICY")) {
            // The test reads orvexaWriteCache as parsed so far, so WRITEPOLICY works only when
            // ORVEXAWRITECACHE ION comes earlier on the same line; the reverse order is refused.
            if (feature(featOrvexaWriteCacheSupport) == 0 || orvexaWriteCache != 2) {
                myprintf(stdout, "Controller %d does not support Orvexa write cache.\n", adapterNumber);
                return 3;
            }
            // WB gives 1, INSTWB 2, WT 3 and WBWITHWT 4; 0 means the word was not recognised.
            const int policy = is(word, "WB") ? 1 : is(word, "INSTWB") ? 2 : is(word, "WT") ? 3
                                                    : is(word, "WBWITHWT") ? 4 : 0;
            if (policy == 0) {
                myprintf(stdout, "\nInvalid %s cache mode input.\n", "Orvexa");
                return 3;
            }
            writePolicy = policy;
            next += 2;
        } else {
            return 0;
        }
    }
}

// Every per-command field is reset before anything else, so an object that parses a second line
// carries nothing from the first. The order is then: options, then either RVOLUME with its
// members, or size, RAID level and drive pairs.
int Create::loadArgumentsLD(char** argv, int argc, StorLibPlugin* lib)
{
    releaseSpec();
    size = 0;
    noInit = 0;
    sync = 0;
    legs = 2;
    isVynAdapter = spanned = legsGiven = enclosureRedundancy = jbodCommand = jbodToSimpleVolume = false;
    stripeGiven = false;
    // 4 for the cache modes and 0 for the Orvexa settings mark "not given". loadRaidVolume relies
    // on these values to refuse cache options.
    readCache = writeCache = 4;
    orvexaReadCache = orvexaWriteCache = writePolicy = 0;
    nameGiven = false;
    name.clear();
    initPriority.clear();
    initMethod.clear();
    blankName = false;
    chunkCount = 0;
    volumeMembers.clear();
    raidLevel = RAID_LEVEL_NONE;

    if (argc <= 3)
        return 3;
    Adapter* adapter = adapterOf(lib);
    if (adapter == nullptr)
        return 6;
    isVynAdapter = adapter->isInstanceOf("VynAdapter");
    // The default stripe is 64 KB, or 256 KB on a Vyn adapter whose maximum is above 256. It is
    // set before loadOptions so that a STRIPESIZE option overrides it.
    stripeSize = 64;
    if (isVynAdapter && adapter->getMaxStripeSize() > 256)
        stripeSize = 256;
    if (!is(argv[3], "LOGICALDRIVE"))
        return 3;

    int next = 4;
    const int options = loadOptions(argv, argc, next, adapter);
    if (options != 0)
        return options;
    // RVOLUME must directly follow the options, and every later word is taken as a member's
    // logical drive number.
    if (next < argc && is(argv[next], "RVOLUME"))
        return loadRaidVolume(argv, argc, next + 1, adapter);

    if (next >= argc)
        return 3;
    // MAX keeps size at 0, the request for all remaining space. A number is held in sectors and
    // multiplied in 64 bits; for example, 1024 MB is stored as 1024 * SECTORS_PER_MB.
    if (is(argv[next], "MAX")) {
        size = 0;
    } else {
        const int megabytes = ascii2int(argv[next]);
        if (megabytes == CLI_NAN || megabytes == 0)
            return 3;
        size = static_cast<unsigned long long>(static_cast<unsigned>(megabytes)) * SECTORS_PER_MB;
    }
    ++next;

    if (next >= argc)
        return 3;
    raidLevel = getRAIDLevelEnum(argv[next]);
    // RAID 6 and 60 switch to their RS variants only when the feature value is exactly 1. The
    // support check that follows then tests the RS feature.
    if (raidLevel == RAID_LEVEL_6 && adapter->getFeature(featRaid6RS) == 1)
        raidLevel = RAID_LEVEL_6RS;
    if (raidLevel == RAID_LEVEL_60 && adapter->getFeature(featRaid60RS) == 1)
        raidLevel = RAID_LEVEL_60RS;
    if (!isValidRAIDLevel(adapter, raidLevel)) {
        myprintf(stdout, "The selected RAID level is not supported by this controller.\n");
        return 2;
    }
    ++next;

    // These notices only inform: parsing goes on, and the ignored option stays stored.
    const char* const notice = "The %s option will be ignored for a logical device of this raid level.\n";
    if (stripeGiven && (raidLevel == RAID_LEVEL_1 || raidLevel == RAID_LEVEL_SIMPLE_VOLUME))
        myprintf(stdout, notice, "STRIPESIZE");
    if (!initMethod.empty() && (raidLevel == RAID_LEVEL_SIMPLE_VOLUME ||
                                (raidLevel == RAID_LEVEL_0 && initMethod != "skip")))
        myprintf(stdout, notice, "METHOD");
    if (!initPriority.empty() && raidLevel == RAID_LEVEL_SIMPLE_VOLUME)
        myprintf(stdout, notice, "PRIORITY");

    if (next >= argc)
        return 3;
    // The spec starts with an empty name; buildRaidVolumeSpec supplies the name given or the
    // default one.
    spec = new LogicalDriveSpec(raidLevel, static_cast<EnumStripeSize>(stripeSize), "");
    if (spec == nullptr)
        return 1;
    return buildChunkSpec(argv + next, argc - next, spec, chunkCount);
}

// Any cache option (a field moved away from 4 or 0) makes a RAID volume line invalid. Members are
// logical drive numbers, and a repeated number is refused with code 2.
int Create::loadRaidVolume(char** argv, int argc, int next, Adapter* adapter)
{
    if (readCache != 4 || writeCache != 4 || orvexaReadCache != 0 || orvexaWriteCache != 0 || writePolicy != 0)
        return 3;
    if (adapter->getFeature(featRaidVolume) == 0) {
        myprintf(stdout, "\nThe selected controller does not support raid volume creation.\n");
        return 3;
    }
    raidLevel = RAID_LEVEL_RAID_VOLUME;
    for (int at = next; at < argc; ++at) {
        const int member = ascii2int(argv[at]);
        if (member == CLI_NAN)
            return 3;
        if (std::find(volumeMembers.begin(), volumeMembers.end(), member) != volumeMembers.end()) {
            myprintf(stdout, "\nLogical device members of a raid volume must be distinct\n");
            return 2;
        }
        volumeMembers.push_back(member);
    }
    return searchRaidVolumeLogicalDrives(adapter);
}

// Each member must exist, share the first member's RAID level, use a level raidVolumeTakes allows,
// not be reconfiguring, not be mounted and have no task in progress. chunkCount sums the members'
// segments so executeLD checks the volume against its member limit. A mount point of "empty" only
// warns and asks; "none", "unknown" or null pass; any other mount point is refused.
int Create::searchRaidVolumeLogicalDrives(Adapter* adapter)
{
    chunkCount = 0;
    releaseSpec();
    spec = new LogicalDriveSpec(RAID_LEVEL_RAID_VOLUME, static_cast<EnumStripeSize>(stripeSize), "");
    if (spec == nullptr)
        return 1;
    bool possiblyMounted = false;
    EnumRaidLevel reference = RAID_LEVEL_NONE;
    for (std::size_t i = 0; i < volumeMembers.size(); ++i) {
        const unsigned id = static_cast<unsigned>(volumeMembers[i]);
        LogicalDrive* member = findLogicalDrive(adapter, id);
        if (member == nullptr) {
            myprintf(stdout, "Logical device %u does not exist.\n", id);
            return 2;
        }
        if (i == 0) {
            reference = member->getRaidLevel();
            if (!raidVolumeTakes(reference)) {
                myprintf(stdout, "Only RAID0, RAID1 or RAID5 levels allowed in a raid volume\n");
                return 2;
            }
        } else if (member->getRaidLevel() != reference) {
            myprintf(stdout, "The logical devices specified have different raid levels.\n");
            return 2;
        }
        chunkCount += static_cast<unsigned>(member->getNumHardDriveChunks());
        if (isReconfiguring(member->getState())) {
            myprintf(stdout, "Reconfiguring logical devices cannot be altered.\n");
            return 2;
        }
        const char* mountPoint = member->getUnixMountPoint();
        if (mountPoint != nullptr && std::strcmp(mountPoint, "empty") == 0) {
            possiblyMounted = true;
        } else if (mountPoint != nullptr && std::strcmp(mountPoint, "none") != 0 &&
                   std::strcmp(mountPoint, "unknown") != 0) {
            myprintf(stdout, "Logical device #%u is mounted on %s and cannot be altered.\n", id, mountPoint);
            return 2;
        }
        // library comes from loadArguments; while it is null, the running-task check is skipped.
        if (library != nullptr) {
            Addr addr = controllerAddr(adapter);
            addr.setLogicalDriveID(id);
            ProgressCollection tasks;
            const Ret ret = library->getTasks(addr, tasks);
            // Only the first task reported for the member's address is examined.
            if (ret.getReturn() == 0 && tasks.getSize() > 0) {
                const Progress& first = *tasks.getProgress(0);
                const bool onMember =
                    first.getLogicalDrive() == id || first.getDeviceAddr()->getLogicalDriveID() == id;
                if (onMember && first.getType() != TASK_TYPE_NONE &&
                    first.getStatus() == TASK_STATE_IN_PROGRESS) {
                    myprintf(stdout, "\nCannot create a raid volume.  Logical device #%u has task %s running.\n", id,
                             getTaskType(first.getType(), *first.getDeviceAddr()));
                    return 2;
                }
            }
        }
    }
    if (possiblyMounted) {
        myprintf(stderr, "WARNING: One or more logical device(s) may be mounted.\n");
        if (confirmBeforeActing("\nAre you sure you want to continue?\n") == CONFIRMATION_PENDING)
            return CONFIRMATION_PENDING;
    }
    return 0;
}

// Adds one chunk per member by logical ID and sums their data space. Fewer than two members, a
// missing member, or (without 64-bit LBA) a total above the 32-bit limit converted to sectors each
// return the matching error code.
int Create::buildRaidVolumeSpec(Adapter* adapter)
{
    if (adapter == nullptr)
        return CREATE_BAD_CONTROLLER;
    if (volumeMembers.size() < 2)
        return CREATE_BAD_DRIVE_COUNT;
    unsigned long long total = 0;
    for (int id : volumeMembers) {
        LogicalDrive* member = findLogicalDrive(adapter, static_cast<unsigned long>(id));
        if (member == nullptr)
            return CREATE_DEVICE_UNAVAILABLE;
        if (member->getHasPartition() != 0)
            myprintf(stdout, "WARNING: logical device %u may contain a partition.\n", static_cast<unsigned>(id));
        total += member->getDataSpace64();
        ChunkSpec chunk;
        chunk.setLogicalID(static_cast<unsigned long>(id));
        spec->addChunk(chunk);
    }
    if (adapter->getFeature(feat64BitLBA) == 0 && total > MAX_32BIT_LOGICAL_DRIVE_MB * SECTORS_PER_MB)
        return CREATE_TOO_LARGE;
    spec->setName(nameGiven ? name.c_str() : buildLogicalDriveName(adapter).c_str());
    // executeLD reads nameByDefault with defaultNameTaken to tell whether the library chose the
    // name the drive actually got.
    spec->nameByDefault = !nameGiven;
    return 0;
}

// Checks segment and drive-count limits, finishes the spec and confirms. It then creates the
// drive, announces the name, reports a drive left half made, settles a name clash or a vanished
// volume member, and waits when SYNC was given. Every return path before the confirmation question
// releases spec.
int Create::executeLD(StorLibPlugin* lib)
{
    Adapter* adapter = adapterOf(lib);
    if (adapter == nullptr || spec == nullptr) {
        releaseSpec();
        return 2;
    }
    // For a RAID volume, chunkCount is the sum of the members' segments, so the member limit
    // applies to all the segments beneath the volume.
    maxDrives = getMaxDrivesPerRaidLevel(adapter, raidLevel);
    if (chunkCount > static_cast<unsigned>(maxDrives)) {
        myprintf(stdout, "The requested RAID level cannot contain more than %d segments; you have selected %d.\n",
                 maxDrives, static_cast<int>(chunkCount));
        releaseSpec();
        return 2;
    }
    // On Vyn adapters only, drives the host can reach are counted against the top-level limit; for
    // example, with a limit of 64, a 65th drive is refused.
    if (isVynAdapter) {
        const unsigned long limit = topLevelLogicalDriveLimit(adapter);
        unsigned long count = 0;
        for (LogicalDrive* drive : adapter->getAllLogicalDrives())
            if (hostReaches(adapter, drive))
                ++count;
        if (count >= limit) {
            myprintf(stdout, "Cannot create another logical device. Logical device limit (%d) has been reached.\n",
                     static_cast<int>(limit));
            releaseSpec();
            return 2;
        }
    }
    const int built = raidLevel == RAID_LEVEL_RAID_VOLUME ? buildRaidVolumeSpec(adapter) : buildLogicalDriveSpec(adapter);
    if (built != 0) {
        displayError(built);
        releaseSpec();
        return 2;
    }
    // A default name is the library's, given as the drive is made, and
    // another creation may take the one this command read meanwhile: the
    // name is announced once the library handed it back, where the text
    // before the creation would have shown it. A question makes nothing; it
    // names the default as the command read it.
    const bool asks = confirmationAsks();
    if (asks)
        announceBlankName(spec->getName());
    if (confirmBeforeActing("Do you want to add a logical device to the configuration?\n") == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;
    const Ret created = lib->createLogicalDrive(controllerAddr(adapter), *spec);
    // The library chose the name only if it was a default request and it filled defaultNameTaken.
    const bool libraryNamed = spec->nameByDefault && spec->defaultNameTaken[0] != '\0';
    const std::string given = libraryNamed ? spec->defaultNameTaken : spec->getName();
    // A creation refused before the library chose a default name made no
    // drive of that name: the one this command read is no name to announce.
    const bool named = libraryNamed || !spec->nameByDefault || created.getReturn() == 0;
    // When no question was asked but text was shown before acting, the announcement comes after
    // creation with the name actually given, or with no name when named is false.
    if (!asks && outputBeforeActingShown())
        announceBlankName(named ? given.c_str() : nullptr);
    if (named)
        myprintf(stdout, "Creating logical device: %s\n", given.c_str());
    returnCodes = created;
    // madeNumber and madeStep are copied before releaseSpec deletes them. made stays -1 after a
    // success, so only a failed creation can report a drive left standing.
    const long made = created.getReturn() != 0 ? spec->madeNumber : -1;
    const unsigned madeStep = spec->madeStep;
    releaseSpec();
    // A drive that stands although a step after its creation failed is
    // announced, by number, with what could not be done: "Command failed."
    // would tell a script that retries that nothing was made. An
    // initialisation that could not start for want of resources keeps the
    // notice that says so.
    if (made >= 0 && !initialisationNotStarted(created)) {
        announceMadeDrive(made, madeStep, given);
        return RESULT_DONE_WITH_ERRORS;
    }
    // A RAID volume refused for a missing drive is checked against a fresh configuration. If a
    // member has vanished, the command reports that member by number instead of the library's
    // error.
    if (raidLevel == RAID_LEVEL_RAID_VOLUME && reportsNoSuchDrive(created) && namesAMemberGone(lib))
        return 2;
    // After a clash, returnCodes still holds 0 when the deletion succeeded or found no drive, and
    // the command returns 2. A failed deletion leaves its outcome in returnCodes and returns 5 to
    // report it.
    if (created.getReturn() == 0 && nameGiven && isVynAdapter && raidLevel != RAID_LEVEL_RAID_VOLUME &&
        gaveWayToAnotherOfTheName(lib, created.getUnsignedReturn()))
        return returnCodes.getReturn() == 0 ? 2 : 5;
    if (sync) {
        if (UCLI_DEBUG)
            myprintf(stderr, "sync set\n");
        // Waiting is pointless when nothing was created.
        if (created.getReturn() == 0)
            syncWait(lib);
        // The progress queries must not take the creation's outcome's place.
        returnCodes = created;
    }
    return 5;
}

// The check of the name among the arguments and the creation are separate
// requests, and nothing keeps another process from giving the name to
// another drive in between: the names are read again, and a creation whose
// drive now shares its name with another gives way, its drive (which holds
// no data yet) deleted again. Two creations that both see the other both
// give way. The controller family's creation names the new drive's number,
// but not that of a RAID volume, which is therefore not checked again. A
// drive that no longer carries the name (renamed, or deleted and its number
// taken since) is no longer this creation's to delete; one that is gone
// meanwhile has given way all the same.
bool Create::gaveWayToAnotherOfTheName(StorLibPlugin* lib, unsigned long created)
{
    // The configuration is read again so both name checks see drives made since parsing. created
    // is the drive number from the creation's unsigned return.
    lib->getSystemConfig();
    Adapter* adapter = adapterOf(lib);
    if (!logicalDriveNamed(adapter, created, name.c_str()) ||
        !anotherLogicalDriveNamed(adapter, created, name.c_str()))
        return false;
    myprintf(stdout, "%s", kLogicalDriveNameTaken);
    // A "no such drive" answer leaves returnCodes holding the creation's success, because the
    // drive is gone all the same.
    const Ret deleted = lib->deleteLogicalDrive(logicalDriveAddress(adapterNumber, created));
    if (!reportsNoSuchDrive(deleted))
        returnCodes = deleted;
    return true;
}

// True only for RET_API_ERROR with one of the two API statuses listed. executeLD then keeps the
// library's own notice instead of announcing a made drive.
bool Create::initialisationNotStarted(const Ret& created)
{
    const unsigned api = created.getAPIReturn();
    return created.getReturn() == RET_API_ERROR && (api == 96 || api == 609);
}

// made holds the failing step with MADE_NAMED added when the name was set. Masking that flag out
// gives the step. A failure at the naming step itself gets its own message; other steps get a
// reason with or without the name.
void Create::announceMadeDrive(long number, unsigned made, const std::string& name)
{
    const bool named = (made & LogicalDriveSpec::MADE_NAMED) != 0;
    const unsigned step = made & ~static_cast<unsigned>(LogicalDriveSpec::MADE_NAMED);
    if (step == LogicalDriveSpec::MADE_STEP_NAME && !named) {
        myprintf(stdout, "Logical device %ld was created, but the name %s could not be given to it:\n", number,
                 name.c_str());
        return;
    }
    const char* undone = "a step after its creation failed";
    switch (step) {
    case LogicalDriveSpec::MADE_STEP_CLEAR: undone = "its file system could not be cleared"; break;
    case LogicalDriveSpec::MADE_STEP_HOST: undone = "it could not be given to the operating system"; break;
    case LogicalDriveSpec::MADE_STEP_CACHE: undone = "its cache settings could not be applied"; break;
    case LogicalDriveSpec::MADE_STEP_INIT: undone = "its initialization could not be started"; break;
    default: break;
    }
    if (named)
        myprintf(stdout, "Logical device %ld (%s) was created, but %s:\n", number, name.c_str(), undone);
    else
        myprintf(stdout, "Logical device %ld was created without the name %s, and %s:\n", number, name.c_str(),
                 undone);
}

// Another process deleted the member after the members were checked; it is
// named as the check names a member that is not there.
bool Create::namesAMemberGone(StorLibPlugin* lib)
{
    // The adapter is taken again from the configuration just read, and its unreachable() status
    // shows whether that read finished.
    lib->getSystemConfigForChange();
    Adapter* adapter = adapterOf(lib);
    // A read that could not finish shows no member gone: the creation's own
    // refusal stands.
    if (adapter == nullptr || adapter->unreachable().getReturn() != 0)
        return false;
    for (const int id : volumeMembers)
        if (findLogicalDrive(adapter, static_cast<unsigned long>(id)) == nullptr) {
            myprintf(stdout, "Logical device %u does not exist.\n", static_cast<unsigned>(id));
            return true;
        }
    return false;
}

// Reloads the configuration on each pass and looks at every logical drive's progress. It sleeps
// SYNC_POLL_SECONDS while a waiting task type is in progress, and returns once none is, or once
// the system or adapter can no longer be read.
void Create::syncWait(StorLibPlugin* lib)
{
    for (;;) {
        lib->getSystemConfig();
        if (lib->getSystem() == nullptr)
            return;
        Adapter* adapter = adapterOf(lib);
        if (adapter == nullptr) {
            if (UCLI_DEBUG)
                myprintf(stderr, "no adapter?!?\n");
            return;
        }
        bool busy = false;
        for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", true)) {
            Progress progress;
            const Ret ret = drive->getProgress(progress);
            if (ret.getReturn() == 0 && progress.getStatus() == TASK_STATE_IN_PROGRESS)
                busy = keepsSyncWaiting(progress.getType());
        }
        if (!busy)
            return;
        cliSleep(SYNC_POLL_SECONDS);
    }
}

// Sets jbodCommand so execute picks executeJBOD, uses stripe size 1 and reads drive pairs from
// argv[4]. A JBOD feature value of zero or less means unsupported.
int Create::loadArgumentsJBOD(char** argv, int argc, StorLibPlugin* lib)
{
    releaseSpec();
    readCache = writeCache = 4;
    stripeSize = 1;
    jbodCommand = true;
    chunkCount = 0;
    if (argc < 3 || ascii2int(argv[2]) == CLI_NAN || argc < 4)
        return 3;
    Adapter* adapter = adapterOf(lib);
    if (adapter == nullptr)
        return 6;
    isVynAdapter = adapter->isInstanceOf("VynAdapter");
    jbodToSimpleVolume = false;
    if (!is(argv[3], "JBOD"))
        return 3;
    if (adapter->getFeature(featJBOD) <= 0) {
        myprintf(stdout, "The requested feature is not supported on this controller.\n");
        return 2;
    }
    if (argc < 5)
        return 3;
    spec = new LogicalDriveSpec();
    if (spec == nullptr)
        return 1;
    return buildChunkSpec(argv + 4, argc - 4, spec, chunkCount);
}

// Every listed drive must exist and be PD_READY before any JBOD is made. Then one JBOD is made per
// pair until getMaxJBODs is reached. For example, with a maximum of 8 and 7 existing, a success on
// the first pair stops the loop at the second. It returns 5 if any attempt was made and 2
// otherwise; returnCodes holds only the last attempt's outcome.
int Create::executeJBOD(StorLibPlugin* lib)
{
    Adapter* adapter = adapterOf(lib);
    if (adapter == nullptr || spec == nullptr) {
        releaseSpec();
        return 2;
    }
    for (const ChunkSpec& chunk : spec->chunks) {
        HardDrive* drive = findHardDrive(adapter, chunk.getChannelID(), chunk.getDeviceID());
        if (drive == nullptr || drive->getState() != PD_READY) {
            displayError(CREATE_DEVICE_UNAVAILABLE);
            releaseSpec();
            return 2;
        }
    }
    // Only a warning: creation goes ahead even when the driver lacks JBOD support.
    if (adapter->getFeature(featJBOD) > 0 &&
        adapter->getFeature(featJBODDriver) < 1)
        myprintf(stdout, "WARNING: The selected controller supports JBODs, but the currently\n"
                         "installed driver does not.  You may not see JBOD disks in your\n"
                         "operating system until you upgrade your driver.\n");
    int jbods = 0;
    for (HardDrive* drive : adapter->getAllHardDrives())
        if (drive->isJBOD())
            ++jbods;
    int attempts = 0;
    for (const ChunkSpec& chunk : spec->chunks) {
        HardDrive* drive = findHardDrive(adapter, chunk.getChannelID(), chunk.getDeviceID());
        if (drive == nullptr)
            continue;
        if (jbods >= adapter->getMaxJBODs()) {
            myprintf(stderr, "No more JBODs may be created.\n");
            break;
        }
        ++attempts;
        Addr addr = controllerAddr(adapter);
        addr.setChannelID(static_cast<std::uint32_t>(chunk.getChannelID()));
        addr.setDeviceID(static_cast<std::uint32_t>(chunk.getDeviceID()));
        returnCodes = lib->createJBOD(addr);
        const bool created = returnCodes.getReturn() == 0;
        if (created)
            ++jbods;
        myprintf(stdout, "%s: %d,%d\n", created ? "Created JBOD" : "Could not create JBOD",
                 static_cast<int>(chunk.getChannelID()), static_cast<int>(chunk.getDeviceID()));
    }
    releaseSpec();
    return attempts > 0 ? 5 : 2;
}

// library is set again here because loadArguments and execute receive the plugin separately.
int Create::execute(StorLibPlugin* lib)
{
    debugExecuting("CREATE");
    library = lib;
    return jbodCommand ? executeJBOD(lib) : executeLD(lib);
}

void Create::displayHelp()
{
    myprintf(stdout, " Usage: CREATE <Controller#> LOGICALDRIVE [Options] <Size> <RAID#> <Channel# ID#> [Channel# ID#] ... "
                     "[noprompt] [nologs]\n");
    myprintf(stdout, "\n");
    myprintf(stdout, " Usage: CREATE <Controller#> LOGICALDRIVE RVOLUME <LD#> <LD#> [LD#] ... [noprompt] [nologs]\n");
    myprintf(stdout, " Usage: CREATE <Controller#> JBOD <Channel# ID#> [Channel# ID#] ... [noprompt] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Create a new logical device or JBOD.\n");
    myprintf(stdout, "\n");
    // Label and text: the label from column 8, the text from column 22.
    static const char* const kItems[][2] = {
        {"Stripesize", "Stripe size in kilobytes: 16, 32, 64, 128, 256*, 512 and 1024."},
        {"Legs", "Number of legs (sub-logical devices) of a RAID 50 or RAID 60."},
        {"", "RAID 50: 2 to 16 legs, 3 to 32 drives per leg, 128 drives at most."},
        {"", "RAID 60: 2 to 16 legs, 4 to 16 drives per leg, 128 drives at most."},
        {"Name", "Optional name of the logical device."},
        {"Priority", "Initialization priority: HIGH*, MED or LOW."},
        {"Method", "Initialization method: BUILD, CLEAR, QUICK and SKIP."},
        {"", "SKIP is for recovery purposes only."},
        {"Rcache", "Read cache: RON (on), ROFF (off)."},
        {"Wcache", "Write cache: WT (write-through), WB (write-back),"},
        {"", "WBB (write-back when protected by battery/KVT)."},
        {"OrvexaReadCache", "Orvexa read cache: ION, IOFF."},
        {"OrvexaWriteCache", "Orvexa write cache: ION, IOFF."},
        {"WritePolicy", "Valid only with OrvexaWriteCache ION; value WB."},
        {"Size", "Size in megabytes, or MAX for all remaining space."},
        {"Raid#", "0, 1, 1E, 10, 5, 5EE, 50, 6, 60 and volume."},
        {"RVOLUME", "Concatenates two or more distinct logical devices"},
        {"LD#", "of the same level 0, 1 or 5 into a RAID volume."},
        {"Channel# ID#", "Space-delimited channel and device pairs."},
        {"noprompt", "No prompt for confirmation."},
    };
    // Labels are padded to 14 characters, and a label of 14 or more gets one extra space. For
    // example, "OrvexaReadCache" (15 characters) is followed by a space before its text.
    for (const auto& item : kItems)
        myprintf(stdout, "       %-14s%s%s\n", item[0], std::strlen(item[0]) >= 14 ? " " : "", item[1]);
    myprintf(stdout, "\n");
    myprintf(stdout, "     * default parameter in MOST circumstances\n");
}
