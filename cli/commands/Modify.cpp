/*
 * Reconfigures an existing logical drive for the MODIFY command, by RAID level migration or by
 * online capacity expansion, reusing Create's chunk search. loadArguments parses the source drive,
 * the options, the size, the target level and the member list into a LogicalDriveSpec. execute
 * must follow it: it reads the source's chunks and checks state, running tasks, size and whether
 * the adapter's feature flags allow the from/to pair. buildLogicalDriveChunkSpec then sizes each
 * member's segment and places it before the library is asked to modify. spec and sourceChunks are
 * held here and released by cleanUp, which fail() and the destructor both reach.
 */
#include "cli/commands/Modify.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Implementation/Vyn/Raid6Layout.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/Chunk.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "cli/ArgParse.h"
#include "cli/Confirm.h"
#include "cli/Engine.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Addr.h"
#include "common/Progress.h"
#include "common/Ret.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Every check treats a feature number at or above this value as "no feature", so real feature
// numbers must stay below it.
constexpr int NO_FEATURE = 277;
// argv[0] and argv[1] come before the controller word; controller, FROM, drive, TO, size, level
// and one channel/ID pair then make ten words.
constexpr int MIN_MODIFY_WORDS = 10;
// Used where a stripe size given with a level change is dropped, and where the source has no
// usable stripe size to keep.
constexpr int DEFAULT_MODIFY_STRIPE = 256;

// One of the stripe sizes that STRIPESIZE accepts (1 is its "invalid").
bool isStripeSize(int kb)
{
    // A number counts as a stripe size when getStripeSize reads its decimal text back as the same
    // number. 1 is excluded because getStripeSize answers 1 for a word it rejects.
    return kb != 1 && getStripeSize(std::to_string(kb).c_str()) == kb;
}

bool is(const char* word, const char* keyword)
{
    // A case-insensitive keyword match. A word past argc is passed in as null and matches nothing.
    return word != nullptr && strcasecmp(word, keyword) == 0;
}

unsigned long long ceilDiv(unsigned long long a, unsigned long long b)
{
    // Rounds the quotient up: ceilDiv(1000, 3) is 334. b must be nonzero.
    return (a + b - 1) / b;
}

// Rows and columns of the migration table.
int migrationIndex(EnumRaidLevel level)
{
    // Any level not listed gives -1, which getRLMFeature turns into NO_FEATURE.
    switch (level) {
    case RAID_LEVEL_0:
        return 0;
    case RAID_LEVEL_1:
        return 1;
    case RAID_LEVEL_5:
        return 2;
    case RAID_LEVEL_5EE:
        return 3;
    case RAID_LEVEL_10:
        return 4;
    case RAID_LEVEL_50:
        return 5;
    case RAID_LEVEL_SIMPLE_VOLUME:
        return 6;
    case RAID_LEVEL_6:
        return 7;
    case RAID_LEVEL_60:
        return 8;
    case RAID_LEVEL_6RS:
        return 9;
    default:
        return -1;
    }
}

// The feature that allows a migration, "featMorph<from>To<to>"; 277 for a
// migration the controllers do not offer.
constexpr int kMigrationFeatures[10][10] = {
    // to: 0    1    5    5EE  10   50   SV   6    60   6RS
    {31, 59, 33, 61, 32, 63, 67, 62, 64, NO_FEATURE},                        // from 0
    {34, 68, 36, 70, 35, 72, 76, 71, 73, NO_FEATURE},                        // from 1
    {37, 89, 39, 91, 38, 93, 97, 92, 94, 214},                               // from 5
    {98, 99, 101, 102, 104, 105, 109, 103, 106, NO_FEATURE},                 // from 5EE
    {122, 123, 125, 126, 128, 129, 133, 127, 130, NO_FEATURE},               // from 10
    {134, 135, 137, 138, 140, 141, 145, 139, 142, NO_FEATURE},               // from 50
    {182, 183, 185, 186, 188, 189, NO_FEATURE, 187, 190, NO_FEATURE},        // from simple volume
    {110, 111, 113, 114, 116, 117, 121, 115, 118, 218},                      // from 6
    {146, 147, 149, 150, 152, 153, 157, 151, 154, NO_FEATURE},               // from 60
    {NO_FEATURE, NO_FEATURE, 235, NO_FEATURE, NO_FEATURE, NO_FEATURE, NO_FEATURE, NO_FEATURE, NO_FEATURE,
     238},                                                                   // from 6 RS
};

bool isRaid5Or6(EnumRaidLevel level)
{
    // True only for RAID_LEVEL_6 and RAID_LEVEL_6RS.
    return level == RAID_LEVEL_6 || level == RAID_LEVEL_6RS;
}

// get_raid6_params fills a three-entry row for the drive count and level. Entry 1 is taken as
// parity stripes and entry 2 as data stripes per cycle; entry 0 is not read here. Entries left
// unfilled stay 0.
void raid6Row(unsigned long drives, EnumRaidLevel level, unsigned long& parity, unsigned long& data)
{
    unsigned long row[3] = {0, 0, 0};
    get_raid6_params(row, static_cast<unsigned>(drives), level);
    parity = row[1];
    data = row[2];
}

void notSupported()
{
    myprintf(stdout, "The requested reconfiguration is not supported.\n");
}

void invalidDriveCount()
{
    myprintf(stdout, "Invalid number of drives for the requested target RAID level\n");
}

}  // namespace

Modify::Modify() : Create("MODIFY", "performs RAID Level Migration or Online Capacity Expansion") {}

Modify::~Modify()
{
    // Frees what the last loadArguments or execute left, so an object dropped after a pending
    // confirmation releases its spec.
    cleanUp();
}

void Modify::cleanUp()
{
    // spec comes from loadArguments and sourceChunks from execute. Nulling the pointer lets
    // cleanUp run again safely, as it does when fail() comes before the destructor.
    releaseSpec();
    delete sourceChunks;
    sourceChunks = nullptr;
}

// Every failure after loading goes through here, so spec and sourceChunks are freed before 2 is
// returned.
int Modify::fail()
{
    cleanUp();
    return 2;
}

// Data stripes per major cycle for drives members, chosen by the level's numeric value. Values 3,
// 4, 5 and 11 lose one drive to parity, 7 loses two, and 16 to 19 ask get_raid6_params. Any other
// value counts every drive as data; for example, 5 drives at value 5 give 4. With 0 drives, drives
// - 1 wraps to a huge count, which calculateMaxDataSize checks against n.
unsigned long Modify::getMinorDataStripesPerMajorCycle(unsigned long drives, EnumRaidLevel level)
{
    unsigned long parity = 0;
    unsigned long data = 0;
    switch (static_cast<int>(level)) {
    case 3:
    case 4:
    case 5:
    case 11:
        return drives - 1;
    case 7:
        return drives - 2;
    case 16:
    case 17:
        raid6Row(drives, RAID_LEVEL_6, parity, data);
        return data;
    case 18:
    case 19:
        raid6Row(drives, RAID_LEVEL_6RS, parity, data);
        return data;
    default:
        return drives;
    }
}

// Parity stripes per major cycle for drives members, chosen by the level's numeric value. Values
// 1, 2, 9 and 10 count every drive; the single- and double-drive-loss values above count 1; 16 to
// 19 ask get_raid6_params; all others give 0.
unsigned long Modify::getMinorParityStripesPerMajorCycle(unsigned long drives, EnumRaidLevel level)
{
    unsigned long parity = 0;
    unsigned long data = 0;
    switch (static_cast<int>(level)) {
    case 1:
    case 2:
    case 9:
    case 10:
        return drives;
    case 3:
    case 4:
    case 5:
    case 7:
    case 11:
        return 1;
    case 16:
    case 17:
        raid6Row(drives, RAID_LEVEL_6, parity, data);
        return parity;
    case 18:
    case 19:
        raid6Row(drives, RAID_LEVEL_6RS, parity, data);
        return parity;
    default:
        return 0;
    }
}

// Sets mirrorSwap as a side effect: it is true only between RAID 1 and a simple volume, in either
// direction, and the last call wins. The feature comes from the from/to table; for example,
// RAID_LEVEL_5 to RAID_LEVEL_6RS is row 2, column 9, giving 214.
int Modify::getRLMFeature(EnumRaidLevel from, EnumRaidLevel to)
{
    mirrorSwap = (from == RAID_LEVEL_1 && to == RAID_LEVEL_SIMPLE_VOLUME) ||
                 (from == RAID_LEVEL_SIMPLE_VOLUME && to == RAID_LEVEL_1);
    const int row = migrationIndex(from);
    const int column = migrationIndex(to);
    return row < 0 || column < 0 ? NO_FEATURE : kMigrationFeatures[row][column];
}

// Levels not listed have no expansion feature and give NO_FEATURE.
int Modify::getOCEFeature(EnumRaidLevel level)
{
    switch (level) {
    case RAID_LEVEL_0:
        return featExpandRaid0;
    case RAID_LEVEL_1:
        return featExpandRaid1;
    case RAID_LEVEL_1E:
        return featExpandRaid1E;
    case RAID_LEVEL_5:
        return featExpandRaid5;
    case RAID_LEVEL_5EE:
        return featExpandRaid5EE;
    case RAID_LEVEL_10:
        return featExpandRaid10;
    case RAID_LEVEL_50:
        return featExpandRaid50;
    case RAID_LEVEL_6:
        return featExpandRaid6;
    case RAID_LEVEL_60:
        return featExpandRaid60;
    case RAID_LEVEL_6RS:
        return featExpandRaid6RS;
    default:
        return NO_FEATURE;
    }
}

// Reads the adapter member, so it needs an adapter set by loadArguments or execute. True when the
// level has an expansion feature and the adapter reports it as nonzero.
bool Modify::isExpandable(EnumRaidLevel level)
{
    const int feature = getOCEFeature(level);
    return feature < NO_FEATURE && adapter->getFeature(static_cast<FeatureEnum>(feature)) != 0;
}

// Whether the reconfiguration allowed here must keep the source's size
// exactly: a stripe-size change on a controller that cannot grow the level,
// and a mirror swap. Reads the features as isValidRLM does, without its
// message, so that the size can be settled before the checks that read it.
bool Modify::keepsSourceSize(bool expandable)
{
    const int feature = getRLMFeature(sourceLevel, targetLevel);
    // As in isValidRLM, the feature must read exactly 1; any other value means the reconfiguration
    // is not allowed, so there is no size to keep.
    if (feature >= NO_FEATURE || adapter->getFeature(static_cast<FeatureEnum>(feature)) != 1)
        return false;
    return mirrorSwap || (!expandable && sourceLevel == targetLevel);
}

bool Modify::isValidRLM(EnumRaidLevel from, EnumRaidLevel to)
{
    // The feature table also sets mirrorSwap on the way.
    const int feature = getRLMFeature(from, to);
    if (feature >= NO_FEATURE)
        return false;
    const int value = adapter->getFeature(static_cast<FeatureEnum>(feature));
    // Only a feature value of exactly 1 allows the migration. A value of 0 refuses quietly; any
    // other value prints a notice and refuses.
    if (value == 1)
        return true;
    if (value != 0)
        myprintf(stdout, "Unknown Feature value.\n");
    return false;
}

int Modify::loadArguments(char** argv, int argc, StorLibPlugin* lib)
{
    // cleanUp drops whatever an earlier load on the same object left before the fields are reset.
    library = lib;
    cleanUp();
    stripeGiven = false;
    // Unset: the target keeps the source's stripe size.
    modifyStripe = 1;
    // High by default, unless the adapter reports featDefaultLDTaskPriority as 1 and offers its
    // own default.
    modifyPriority = PRIORITY_HIGH;
    modifyLegs = 2;
    mirrorSwap = false;
    keepSize = false;
    sourceDrive = nullptr;
    targetChunkCount = 0;

    if (argc < MIN_MODIFY_WORDS || ascii2int(argv[2]) == CLI_NAN)
        return 3;
    // The controller is typed from 1, so the word "1" names adapter 0. adapterNumber is set too,
    // for the code shared with Create.
    modifyAdapterNumber = adapterNumber = ascii2int(argv[2]) - 1;
    adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    if (adapter->getFeature(featDefaultLDTaskPriority) == 1)
        modifyPriority = adapter->getDefaultLDTaskPriority();
    if (!is(argv[3], "FROM"))
        return 3;
    sourceNumber = ascii2int(argv[4]);
    if (sourceNumber == CLI_NAN)
        return 3;
    // The source's level is needed now to judge the stripe option. execute finds the drive again
    // by sourceNumber rather than keeping this pointer.
    sourceDrive = findLogicalDrive(adapter, static_cast<unsigned long>(sourceNumber));
    if (sourceDrive == nullptr) {
        myprintf(stdout, "Logical device does not exist.\n");
        return 2;
    }
    sourceLevel = sourceDrive->getRaidLevel();
    if (!is(argv[5], "TO"))
        return 3;

    int next = 6;
    // Options may come in any order and may repeat. The first word that is not an option ends the
    // loop and is read as the size, while INIT_PRIORITY ends it after its value. A value missing
    // past the last word reads as null and fails its option.
    for (bool options = true; options && next < argc;) {
        const char* option = argv[next];
        const char* value = next + 1 < argc ? argv[next + 1] : nullptr;
        if (is(option, "STRIPESIZE")) {
            stripeGiven = true;
            // getStripeSize answers 1 for a word it rejects, so a missing value is given 1 as
            // well, and both fail with 3.
            const int kb = value != nullptr ? getStripeSize(value) : 1;
            if (kb == 1)
                return 3;
            if (kb < adapter->getMinStripeSize() || kb > adapter->getMaxStripeSize()) {
                // The message names whichever bound was crossed and that bound's value.
                const bool low = kb < adapter->getMinStripeSize();
                myprintf(stdout, "This controller supports a %s stripe size of %d\n", low ? "minimum" : "maximum",
                         low ? adapter->getMinStripeSize() : adapter->getMaxStripeSize());
                return 3;
            }
            modifyStripe = kb;
            next += 2;
        } else if (is(option, "LEGS")) {
            const int count = value != nullptr ? ascii2int(value) : CLI_NAN;
            // Fewer than 2 legs, or a word that is not a number, fails with 3.
            if (count == CLI_NAN || count < 2)
                return 3;
            modifyLegs = count;
            next += 2;
        } else if (is(option, "INIT_PRIORITY")) {
            if (value == nullptr)
                return 3;
            if (is(value, "high")) {
                modifyPriority = PRIORITY_HIGH;
            } else if (is(value, "med")) {
                modifyPriority = PRIORITY_MEDIUM;
            } else if (is(value, "low")) {
                modifyPriority = PRIORITY_LOW;
            } else {
                myprintf(stdout, "\nInvalid Initialization Priority input.\nValid inputs are HIGH, MED, or LOW.\n");
                return 3;
            }
            next += 2;
            // Always the last option: the next word is the size.
            options = false;
        } else {
            options = false;
        }
    }

    if (next >= argc)
        return 3;
    if (is(argv[next], "MAX")) {
        // 0 stands for MAX. execute and buildLogicalDriveChunkSpec read it as "all available
        // space".
        targetSize = 0;
    } else {
        const int megabytes = ascii2int(argv[next]);
        // Zero MB is refused, since 0 already means MAX.
        if (megabytes == CLI_NAN || megabytes == 0)
            return 3;
        // SECTORS_PER_MB turns the MB count into sectors, and every later size comparison is made
        // in sectors.
        targetSize = static_cast<unsigned long long>(static_cast<unsigned>(megabytes)) * SECTORS_PER_MB;
    }
    ++next;
    if (next >= argc)
        return 3;
    targetLevel = getRAIDLevelEnum(argv[next]);
    // RAID 6 and RAID 60 are swapped for their RS forms when the adapter reports the matching
    // feature as exactly 1. Every later check and the spec use the RS level.
    if (targetLevel == RAID_LEVEL_6 && adapter->getFeature(featRaid6RS) == 1)
        targetLevel = RAID_LEVEL_6RS;
    if (targetLevel == RAID_LEVEL_60 && adapter->getFeature(featRaid60RS) == 1)
        targetLevel = RAID_LEVEL_60RS;
    if (!isValidRAIDLevel(adapter, targetLevel)) {
        myprintf(stdout, "The requested %s RAID Level is not a supported reconfiguration %s.\n", "target", "target");
        return 2;
    }
    ++next;
    // The comparison sees the level after that swap. For example, a RAID 6 source on an adapter
    // with featRaid6RS turns the target "6" into RAID_LEVEL_6RS, which differs from the source, so
    // the stripe option is dropped for 256.
    if (stripeGiven && targetLevel != sourceLevel) {
        modifyStripe = DEFAULT_MODIFY_STRIPE;
        myprintf(stdout, "The requested reconfiguration does not support stripe size changes, option ignored.\n");
    }
    if (next >= argc)
        return 3;
    // The 256 in the spec is a placeholder; execute writes the real stripe size before the chunk
    // search.
    spec = new LogicalDriveSpec(targetLevel, static_cast<EnumStripeSize>(256), "");
    if (spec == nullptr)
        return 1;
    // buildChunkSpec reads the remaining channel/ID pairs into spec and counts them in
    // targetChunkCount. On failure, cleanUp frees spec so execute finds none and fails.
    const int result = buildChunkSpec(argv + next, argc - next, spec, targetChunkCount);
    if (result != 0)
        cleanUp();
    else
        debugArgumentsValid("MODIFY");
    return result;
}

// Finds the source chunk on a given channel and device. Chunks whose device ID is Chunk::UNSET
// never match. Before execute fills sourceChunks, every answer is null.
const Chunk* Modify::sourceChunkOn(unsigned long channel, unsigned long device) const
{
    if (sourceChunks == nullptr)
        return nullptr;
    for (const Chunk* chunk : *sourceChunks)
        if (chunk->getDeviceID() != Chunk::UNSET && chunk->getChannelID() == channel &&
            chunk->getDeviceID() == device)
            return chunk;
    return nullptr;
}

// A target member is disjoint when no source chunk sits on the same channel and device.
bool Modify::isTargetChunkDisjoint(const ChunkSpec& chunk) const
{
    if (sourceChunkOn(chunk.getChannelID(), chunk.getDeviceID()) == nullptr)
        return true;
    if (UCLI_DEBUG)
        myprintf(stderr, "Source and target are NOT disjoint (%d,%d)\n", static_cast<int>(chunk.getChannelID()),
                 static_cast<int>(chunk.getDeviceID()));
    return false;
}

// True when no target member holds a source chunk. An empty member list also gives true.
bool Modify::isSourceTargetDisjoint() const
{
    for (const ChunkSpec& chunk : spec->chunks)
        if (!isTargetChunkDisjoint(chunk))
            return false;
    return true;
}

// True when every target member holds a source chunk; like the check above, an empty member list
// gives true.
bool Modify::isSourceTargetNonDisjoint() const
{
    for (const ChunkSpec& chunk : spec->chunks)
        if (isTargetChunkDisjoint(chunk))
            return false;
    return true;
}

// Every source chunk with a set device ID must sit on some target member. A target may add drives
// but may not drop any source member.
bool Modify::isSourceSubsetOfTarget() const
{
    for (const Chunk* source : *sourceChunks) {
        if (source->getDeviceID() == Chunk::UNSET)
            continue;
        bool found = false;
        for (const ChunkSpec& chunk : spec->chunks)
            found = found || (chunk.getChannelID() == source->getChannelID() &&
                              chunk.getDeviceID() == source->getDeviceID());
        if (!found)
            return false;
    }
    return true;
}

// The first member found on the adapter sets the reference interface type, and any later member
// with another type means a mix. Members that findHardDrive cannot find are skipped.
bool Modify::targetHasMixedTech() const
{
    int reference = -1;
    for (const ChunkSpec& chunk : spec->chunks) {
        const HardDrive* drive = findHardDrive(adapter, chunk.getChannelID(), chunk.getDeviceID());
        if (drive == nullptr)
            continue;
        if (reference < 0)
            reference = drive->getInterfaceType();
        else if (drive->getInterfaceType() != reference)
            return true;
    }
    return false;
}

// Looks only at drives in one of the three reconfiguring states. Any chunk of such a drive on a
// wanted target member, or on a source member, blocks the modify.
bool Modify::anyMorphingComponents() const
{
    for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", false)) {
        const EnumLogicalDeviceState state = drive->getState();
        if (state != LD_RECONFIGURING && state != LD_DEGRADED_RECONFIGURING && state != LD_SUBOPTIMAL_RECONFIGURING)
            continue;
        for (const Chunk* chunk : drive->getHardDriveChunkVector()) {
            bool isTarget = false;
            for (const ChunkSpec& wanted : spec->chunks)
                isTarget = isTarget || (wanted.getChannelID() == chunk->getChannelID() &&
                                        wanted.getDeviceID() == chunk->getDeviceID());
            if (isTarget || sourceChunkOn(chunk->getChannelID(), chunk->getDeviceID()) != nullptr)
                return true;
        }
    }
    return false;
}

// Gives the usable sectors of total raw sectors over n members, chosen by the level's numeric
// value, and answers false when the layout leaves nothing to divide by. Values 0, 8, 13 and 15
// keep all sectors and 1, 2, 9 and 10 keep half. The parity values scale by d/(d+p+s), where s
// adds 1 for a RAID 5EE source: 3000 sectors over 3 members at value 5 give d 2 and p 1, so 2000
// sectors. Values 11 and 17 are split into legs. Any other value gives 0 and still answers true.
bool Modify::calculateMaxDataSize(unsigned long long total, unsigned long n, EnumRaidLevel level,
                                  unsigned long legCount, unsigned long long& space)
{
    switch (static_cast<int>(level)) {
    case 0:
    case 8:
    case 13:
    case 15:
        space = total;
        return true;
    case 1:
    case 2:
    case 9:
    case 10:
        space = total / 2;
        return true;
    case 3:
    case 4:
    case 5:
    case 7:
    case 16: {
        const unsigned long d = getMinorDataStripesPerMajorCycle(n, level);
        const unsigned long p = getMinorParityStripesPerMajorCycle(n, level);
        const unsigned long s = sourceLevel == RAID_LEVEL_5EE ? 1 : 0;
        // No drives, or a RAID-6 count without a layout, leaves nothing to
        // divide by.
        if (static_cast<std::uint32_t>(d + p + s) == 0)
            return false;
        // Fewer members than the parity takes: the data count wrapped below
        // zero and the size would be out of any range.
        if (level != RAID_LEVEL_6 && d > n)
            return false;
        // The product goes through double, so total times d does not wrap in 64 bits; the quotient
        // is then truncated toward zero.
        space = static_cast<unsigned long long>(static_cast<double>(total) * static_cast<double>(d) /
                                                static_cast<double>(static_cast<std::uint32_t>(d + p + s)));
        return true;
    }
    case 11:
    case 17: {
        // Each leg gets total/n sectors per member times n/legCount members, with remainders
        // dropped: 6000 sectors over 6 members in 2 legs give legs of 3 members holding 3000 each.
        // One leg is sized as RAID 5 when level is RAID_LEVEL_50, otherwise at numeric level 6,
        // and the result is multiplied by legCount.
        if (n == 0 || legCount == 0)
            return false;
        const unsigned long long perDrive = total / n;
        const unsigned long perLeg = n / legCount;
        unsigned long long oneLeg = 0;
        if (!calculateMaxDataSize(perDrive * perLeg, perLeg, level == RAID_LEVEL_50 ? RAID_LEVEL_5
                                                                                    : static_cast<EnumRaidLevel>(6),
                                  1, oneLeg))
            return false;
        space = oneLeg * legCount;
        return true;
    }
    default:
        space = 0;
        return true;
    }
}

// Sums the sectors of source chunks whose drive exists and is not a hot spare. Chunks without a
// drive add nothing to the sum, yet n counts every chunk, so such chunks and spares lower the
// per-member share.
bool Modify::getMinDataSpace(unsigned long long& space)
{
    unsigned long long sum = 0;
    std::uint32_t highestGroup = 0;
    for (const Chunk* chunk : *sourceChunks) {
        const HardDrive* drive = chunk->getPhysicalDevice();
        if (drive != nullptr && drive->getState() != PD_HOT_SPARE)
            sum += chunk->getNumSector();
        // Group numbers count legs from 0. For the level values below, the highest group plus one
        // gives the leg count, so groups 0 and 1 mean 2 legs.
        highestGroup = std::max(highestGroup, static_cast<std::uint32_t>(chunk->getGroup()));
    }
    unsigned long legCount = 1;
    switch (static_cast<int>(sourceLevel)) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
        // A group number of all ones gives no legs at all.
        legCount = static_cast<std::uint32_t>(highestGroup + 1);
        break;
    default:
        break;
    }
    return calculateMaxDataSize(sum, static_cast<unsigned long>(sourceChunks->size()), sourceLevel, legCount, space);
}

// The target layout on t members allows a morph from a source with d data stripes and k stripes
// per member when d times the target's stripes per member, using integer division, is at most the
// target's data stripes times k.
bool Modify::isValid_56_65_Morph(unsigned long t, unsigned long d, unsigned long k)
{
    const unsigned long targetParity = getMinorParityStripesPerMajorCycle(t, targetLevel);
    const unsigned long targetData = getMinorDataStripesPerMajorCycle(t, targetLevel);
    return d * ((targetData + targetParity) / t) <= targetData * k;
}

// Settles the fewest target members and records disjoint for the checks that follow. A target with
// no source member needs only getMinChunks. Otherwise the source's member count c, which counts
// chunks without a drive or not on a spare, raises the minimum by level pair: RAID 0 of 2 members
// to RAID 10 needs max(4, m), and RAID 1 to RAID 5 needs max(c + 1, m). It answers false only for
// a 5 to 6 morph, or the reverse, whose source members are all spares.
bool Modify::getMinChunksAllowed(unsigned& required)
{
    unsigned long c = 0;
    for (const Chunk* chunk : *sourceChunks) {
        const HardDrive* drive = chunk->getPhysicalDevice();
        if (drive == nullptr || drive->getState() != PD_HOT_SPARE)
            ++c;
    }
    const unsigned m = getMinChunks(targetLevel, modifyLegs);
    disjoint = isSourceTargetDisjoint();
    required = m;
    if (disjoint)
        return true;
    const unsigned cc = static_cast<unsigned>(c);
    const EnumRaidLevel s = sourceLevel;
    const EnumRaidLevel t = targetLevel;
    auto pair = [s, t](EnumRaidLevel from, EnumRaidLevel to) { return s == from && t == to; };
    if (s == t && (s == RAID_LEVEL_0 || s == RAID_LEVEL_1 || s == RAID_LEVEL_1E || s == RAID_LEVEL_5 ||
                   s == RAID_LEVEL_5EE || s == RAID_LEVEL_10 || s == RAID_LEVEL_6 || s == RAID_LEVEL_6RS)) {
        required = std::max(m, cc);
    } else if (pair(RAID_LEVEL_5EE, RAID_LEVEL_5) && sourceDrive->getRaid5EEState() == 1) {
        required = std::max(m, cc);
    } else if (pair(RAID_LEVEL_0, RAID_LEVEL_5) || pair(RAID_LEVEL_5, RAID_LEVEL_5EE) ||
               pair(RAID_LEVEL_1, RAID_LEVEL_5)) {
        required = std::max(cc + 1, m);
    } else if (pair(RAID_LEVEL_1, RAID_LEVEL_10)) {
        required = std::max(cc + 2, m);
    } else if (pair(RAID_LEVEL_5, RAID_LEVEL_0) || pair(RAID_LEVEL_5EE, RAID_LEVEL_5)) {
        required = std::max(m, cc);
    } else if (pair(RAID_LEVEL_0, RAID_LEVEL_10)) {
        required = std::max(2 * cc, m);
    } else if (pair(RAID_LEVEL_5, RAID_LEVEL_10)) {
        // The guard keeps 2*cc - 2 from wrapping below zero when cc is 0.
        required = std::max(2 * cc >= 2 ? 2 * cc - 2 : 0, m);
    } else if ((s == RAID_LEVEL_5 && isRaid5Or6(t)) || (isRaid5Or6(s) && t == RAID_LEVEL_5)) {
        // Every source member on a spare leaves no drives to divide by.
        if (c == 0)
            return false;
        const unsigned long p = getMinorParityStripesPerMajorCycle(c, s);
        const unsigned long d = getMinorDataStripesPerMajorCycle(c, s);
        const unsigned long k = (d + p) / c;
        const unsigned hardDrives = static_cast<unsigned>(collect<HardDrive>(adapter, "HardDrive", false).size());
        // hardDrives + 1 means no count fitted. It exceeds every member list the adapter can
        // supply, so the count check in buildLogicalDriveChunkSpec then fails.
        required = hardDrives + 1;
        for (unsigned count = getMinimumDriveCount(t); count <= hardDrives; ++count) {
            if (isValid_56_65_Morph(count, d, k)) {
                required = count;
                break;
            }
        }
    }
    return true;
}

// For a target member that also holds a source chunk, the segment starts just after the nearest
// chunk before the source chunk, or after the reserved start, and ends at the next chunk beyond it
// or at the reserved end. A requested segment that is too big is placed by freeSpace.FindAdequate;
// one that fits is granted exactly. With no segment (MAX), the drive's largest free extent is used
// when it is bigger. A member with no source chunk starts at 0 and gets 0 sectors.
unsigned long long Modify::findModifyChunk(HardDrive* drive, ChunkSpec& chunk, unsigned long long segment)
{
    const Chunk* source = sourceChunkOn(chunk.getChannelID(), chunk.getDeviceID());
    if (source == nullptr) {
        chunk.setStartBlock(0);
        return 0;
    }
    const unsigned long long sourceStart = source->getStartSector();
    unsigned long long start = adapter->getReservedInBeginning();
    // std::min keeps the subtraction from wrapping when the reserved end is larger than the drive.
    unsigned long long limit = drive->getSize() - std::min<unsigned long long>(drive->getSize(),
                                                                                adapter->getReservedInEnd());
    bool havePreceding = false;
    unsigned long long precedingStart = 0;
    for (unsigned long i = 0; i < drive->getChildCount(); ++i) {
        RaidObject* child = drive->getChild(static_cast<int>(i));
        if (child == nullptr || !child->isInstanceOf("Chunk"))
            continue;
        const Chunk* other = static_cast<const Chunk*>(child);
        const unsigned long long otherStart = other->getStartSector();
        // The source chunk itself starts at sourceStart and so matches neither branch; the space
        // it holds stays inside the window.
        if (otherStart < sourceStart && (!havePreceding || otherStart > precedingStart)) {
            havePreceding = true;
            precedingStart = otherStart;
            start = otherStart + other->getNumSector();
        } else if (otherStart > sourceStart && otherStart < limit) {
            limit = otherStart;
        }
    }
    unsigned long long available = limit > start ? limit - start : 0;
    if (segment != 0) {
        if (segment > available) {
            unsigned long long fitStart = 0;
            unsigned long long fitLength = segment;
            drive->freeSpace.FindAdequate(fitStart, fitLength);
            start = fitStart;
            available = fitLength;
        } else {
            available = segment;
        }
    } else if (drive->freeSpace.BigFreeNumSectors() > available) {
        start = drive->freeSpace.BigFreeStartSector();
        available = drive->freeSpace.BigFreeNumSectors();
    }
    if (UCLI_DEBUG)
        myprintf(stderr, "Start sector = %d, Number sectors = %d, End sector = %d\n", static_cast<int>(start),
                 static_cast<int>(available), static_cast<int>(start + available));
    chunk.setStartBlock(start);
    return available;
}

unsigned long long Modify::findChunk(HardDrive* drive, ChunkSpec& chunk, unsigned long long segment)
{
    // A member holding no source chunk is searched as CREATE searches; only shared members need
    // the window around the source chunk.
    if (isTargetChunkDisjoint(chunk))
        return Create::findMaxChunk(drive, chunk);
    return findModifyChunk(drive, chunk, segment);
}

unsigned long long Modify::findMaxChunk(HardDrive* drive, ChunkSpec& chunk)
{
    if (isTargetChunkDisjoint(chunk))
        return Create::findMaxChunk(drive, chunk);
    return findModifyChunk(drive, chunk, 0);
}

// Used for a mirror swap to RAID 1. It skips the member that holds the first source chunk; every
// other member must exist, must not be Orvexa-assigned while that feature is on, and must hold
// segment sectors. Every member, the skipped one included, is then given segment blocks.
int Modify::findMirrorSpace(Adapter* owner, LogicalDriveSpec* layout, unsigned long long segment, EnumRaidLevel,
                            unsigned)
{
    const int ready = initHDFreeSpace(owner, layout);
    if (ready != 0)
        return ready;
    const Chunk* kept = sourceChunks->empty() ? nullptr : sourceChunks->front();
    for (ChunkSpec& chunk : layout->chunks) {
        if (kept != nullptr && chunk.getChannelID() == kept->getChannelID() &&
            chunk.getDeviceID() == kept->getDeviceID())
            continue;
        HardDrive* drive = findHardDrive(owner, chunk.getChannelID(), chunk.getDeviceID());
        if (drive == nullptr)
            return CREATE_DEVICE_UNAVAILABLE;
        if (owner->getFeature(featOrvexaSupport) != 0 && drive->IsOrvexaAssigned())
            return CREATE_DEVICE_UNAVAILABLE;
        // Rounds down to a multiple of 128 sectors, so 1000 free sectors count as 896.
        const unsigned long long space = findChunk(drive, chunk, segment) / 128 * 128;
        if (space < segment)
            return CREATE_NO_SPACE;
    }
    for (ChunkSpec& chunk : layout->chunks)
        chunk.setNumBlocks(segment);
    return 0;
}

// Checks the member count against getMinChunksAllowed, derives each member's segment from the
// target size S by level, aligns it, then hands CREATE's search the target's level, stripe and
// legs. For example, RAID 5 with S of 3000 sectors over 4 members gives ceilDiv(3000, 3) = 1000
// per member.
int Modify::buildLogicalDriveChunkSpec()
{
    const unsigned n = targetChunkCount;
    const unsigned long long S = targetSize;
    const unsigned L = static_cast<unsigned>(modifyLegs);
    unsigned required = 0;
    if (!getMinChunksAllowed(required)) {
        notSupported();
        return 2;
    }
    if (n < required) {
        invalidDriveCount();
        myprintf(stdout, "specified (%u): required (%u)\n", n, required);
        return 2;
    }
    unsigned long long segment = 0;
    // Assigns consecutive members to legs: 6 members in 2 legs put members 0 to 2 in group 0 and
    // members 3 to 5 in group 1.
    auto groupsInOrder = [this, n, L]() {
        const unsigned perLeg = n / L;
        for (unsigned i = 0; i < n && perLeg > 0; ++i)
            spec->chunks[i].setGroupNum(i / perLeg);
    };
    switch (targetLevel) {
    case RAID_LEVEL_0:
        segment = ceilDiv(S, n);
        break;
    case RAID_LEVEL_1:
        if (n != 2) {
            invalidDriveCount();
            return 2;
        }
        segment = S;
        break;
    case RAID_LEVEL_1E:
        segment = 2 * ceilDiv(S, n);
        break;
    case RAID_LEVEL_5:
        segment = ceilDiv(S, n - 1);
        break;
    case RAID_LEVEL_5EE:
        segment = ceilDiv(S, n - 2);
        break;
    case RAID_LEVEL_SPANNED_VOLUME:
        segment = S;
        break;
    case RAID_LEVEL_SIMPLE_VOLUME:
        if (n != 1) {
            invalidDriveCount();
            return 2;
        }
        segment = S;
        break;
    case RAID_LEVEL_6:
    case RAID_LEVEL_6RS: {
        segment = ceilDiv(S, n - 2);
        int result = check_raid6_limits(n, modifyStripe, targetLevel);
        if (result == 0)
            result = set_raid6_chunksize(S, segment, n, targetLevel);
        if (result == CREATE_BAD_DRIVE_COUNT)
            invalidDriveCount();
        if (result != 0)
            return result;
        break;
    }
    case RAID_LEVEL_10:
        if (n % 2 != 0) {
            invalidDriveCount();
            return 2;
        }
        segment = 2 * ceilDiv(S, n);
        break;
    case RAID_LEVEL_50:
    case RAID_LEVEL_60:
    case RAID_LEVEL_60RS: {
        const unsigned parity = targetLevel == RAID_LEVEL_50 ? 1 : 2;
        // There must be at least 2 legs, the members must divide evenly into them, and each leg
        // must have parity + 2 members. RAID 60 in 2 legs therefore needs at least 8 members.
        if (L < 2 || n % L != 0 || n / L < parity + 2) {
            invalidDriveCount();
            return 2;
        }
        groupsInOrder();
        if (targetLevel == RAID_LEVEL_50) {
            // Each leg gives up one member to parity, so L members of the n hold no data.
            segment = ceilDiv(S, n - L);
        } else {
            const EnumRaidLevel subLevel = targetLevel == RAID_LEVEL_60 ? RAID_LEVEL_6 : RAID_LEVEL_6RS;
            int result = check_raid6_limits(n / L, modifyStripe, subLevel);
            if (result == 0)
                result = set_raid6_chunksize(S, segment, n / L, subLevel);
            if (result == CREATE_BAD_DRIVE_COUNT)
                invalidDriveCount();
            if (result != 0)
                return result;
            // The segment that set_raid6_chunksize gives for a leg of n/L members is divided by L.
            segment /= L;
        }
        break;
    }
    default:
        return 2;
    }
    if (UCLI_DEBUG)
        myprintf(stderr, "size = %u MB, segment size = %u MB, segment size*drives = %u MB\n",
                 static_cast<unsigned>(S / SECTORS_PER_MB), static_cast<unsigned>(segment / SECTORS_PER_MB),
                 static_cast<unsigned>(segment * n / SECTORS_PER_MB));
    // For MAX the segment is 0, so the search takes what each member has free.
    if (S == 0) {
        segment = 0;
    } else if (keepSize) {
        // The source's chunks need not be whole stripes of the new size;
        // rounding up would ask for more than they hold.
    } else {
        // Rounds up to a multiple of twice the stripe size: with stripe 256 the unit is 512, so a
        // 1000-sector segment becomes 1024.
        const unsigned long long unit = 2 * static_cast<unsigned long long>(modifyStripe);
        segment = ceilDiv(segment, unit) * unit;
        if (UCLI_DEBUG)
            myprintf(stderr, "aligned segment size = %u MB\n", static_cast<unsigned>(segment / SECTORS_PER_MB));
    }

    // The search reads CREATE's view of the request.
    isVynAdapter = adapter->isInstanceOf("VynAdapter");
    jbodToSimpleVolume = false;
    raidLevel = targetLevel;
    stripeSize = modifyStripe;
    legs = modifyLegs;
    int found = 0;
    // A mirror swap whose target is not RAID 1 runs no search, and found stays 0.
    if (!mirrorSwap)
        found = findChunkSpace(adapter, spec, segment, targetLevel, n);
    else if (targetLevel == RAID_LEVEL_1)
        found = findMirrorSpace(adapter, spec, segment, targetLevel, n);
    if (found != 0) {
        displayError(found);
        return found;
    }
    return 0;
}

int Modify::execute(StorLibPlugin* lib)
{
    debugExecuting("MODIFY");
    // Both are found again by number, so a drive deleted since loadArguments fails here.
    adapter = findAdapter(lib, modifyAdapterNumber);
    sourceDrive = findLogicalDrive(adapter, static_cast<unsigned long>(sourceNumber));
    if (adapter == nullptr || sourceDrive == nullptr || spec == nullptr)
        return fail();
    delete sourceChunks;
    // Replaced on each run, so every check below reads the source as it stands now.
    sourceChunks = new std::vector<Chunk*>(collect<Chunk>(sourceDrive, "Chunk", false));
    if (sourceChunks == nullptr)
        return fail();

    unsigned long long minimum = 0;
    if (!getMinDataSpace(minimum)) {
        notSupported();
        return fail();
    }
    // The source must be optimal and not impacted, have no failed stripes, share no member with
    // another reconfiguration, and run no task.
    if (sourceDrive->getState() != LD_OPTIMAL || sourceDrive->getSubState() == LD_SUBSTATE_IMPACTED) {
        myprintf(stdout, "The source logical device must be in an optimal state.\n");
        return fail();
    }
    if (sourceDrive->getBadBlockCount() >= 1) {
        myprintf(stdout, "The source logical device must not have failed stripes.\n");
        return fail();
    }
    if (anyMorphingComponents()) {
        myprintf(stdout, "A selected source or target physical device is part of a current reconfiguration.\n");
        return fail();
    }
    Progress progress;
    sourceDrive->getProgress(progress);
    if (progress.getType() != TASK_TYPE_NONE) {
        myprintf(stdout, "There is a task running on the logical device.  Cannot alter the configuration.\n");
        return fail();
    }
    const int minimumMB = static_cast<int>(minimum / SECTORS_PER_MB);
    const bool expandable = isExpandable(sourceLevel);
    // The source's size is rarely a whole number of MB, and a user can type
    // only whole MB: where the size may not change, MAX and the size as the
    // messages show it both mean the source's size.
    keepSize = keepsSourceSize(expandable);
    // When the size may not change, MAX or a size whose whole MB equal the source's become the
    // source's exact sector count. A source of 1000.4 MB typed as 1000 therefore matches it.
    if (keepSize && (targetSize == 0 || targetSize / SECTORS_PER_MB == minimum / SECTORS_PER_MB))
        targetSize = minimum;
    // A smaller target fails. MAX is 0 here only when keepSize did not replace it, and it passes.
    if (targetSize != 0 && targetSize < minimum) {
        myprintf(stdout, "The target logical device must be at least as large as the source (%d MB)\n", minimumMB);
        return fail();
    }
    if (!isValidRAIDLevel(adapter, sourceLevel)) {
        myprintf(stdout, "The requested %s RAID Level is not a supported reconfiguration %s.\n", "source", "source");
        return fail();
    }
    if (adapter->getFeature(featMixedArrays) == 0 && targetHasMixedTech()) {
        myprintf(stdout, "Cannot mix physical device interface types (SAS, SATA) within a logical device.\n");
        return fail();
    }
    if (modifyStripe == 1) {
        // A source that reports no stripe size (0) leaves nothing to keep;
        // the segment is aligned to the stripe, so it takes the default.
        const int kept = static_cast<int>(sourceDrive->getStripeSize());
        // Without a STRIPESIZE option, the target keeps the source's stripe size when that size is
        // one STRIPESIZE accepts, and otherwise takes the default.
        modifyStripe = isStripeSize(kept) ? kept : DEFAULT_MODIFY_STRIPE;
    }

    const char* const unchangeable = "The requested modification does not support change of logical device %s.\n";
    // A pair the adapter does not allow may still proceed as an expansion at the same level. An
    // allowed pair at the same level without expansion is a stripe-only change: the members and
    // size must be kept, and a new stripe must actually be given. Every other allowed pair is
    // checked for mirror-swap and subset rules.
    if (!isValidRLM(sourceLevel, targetLevel)) {
        if (!(expandable && sourceLevel == targetLevel)) {
            notSupported();
            return fail();
        }
    } else if (!expandable && sourceLevel == targetLevel) {
        if (!isSourceTargetNonDisjoint()) {
            myprintf(stdout, unchangeable, "members");
            myprintf(stdout, "Only stripe size changes are allowed.\n");
            return fail();
        }
        if (targetSize != minimum) {
            myprintf(stdout, unchangeable, "size");
            myprintf(stdout, "The target logical device must be %d MB\n", minimumMB);
            myprintf(stdout, "Only stripe size changes are allowed.\n");
            return fail();
        }
        if (!stripeGiven || modifyStripe == static_cast<int>(sourceDrive->getStripeSize())) {
            myprintf(stdout, "The requested reconfiguration does not define any changes.\n");
            return fail();
        }
    } else {
        if (mirrorSwap && isSourceTargetDisjoint()) {
            myprintf(stdout, unchangeable, "members");
            return fail();
        }
        if (mirrorSwap && targetSize != minimum) {
            myprintf(stdout, unchangeable, "size");
            myprintf(stdout, "The target logical device must be %d MB\n", minimumMB);
            return fail();
        }
        if (((sourceLevel == RAID_LEVEL_5 && targetLevel == RAID_LEVEL_0) ||
             (sourceLevel == RAID_LEVEL_5EE && targetLevel == RAID_LEVEL_5)) &&
            !isSourceSubsetOfTarget()) {
            myprintf(stdout, unchangeable, "members");
            return fail();
        }
    }

    // The reconfigured drive keeps the source's name and cache settings; only its level, stripe,
    // priority and members come from the command line.
    spec->raidLevel = targetLevel;
    spec->stripeSize = static_cast<EnumStripeSize>(modifyStripe);
    spec->priority = modifyPriority;
    spec->setName(sourceDrive->getName());
    spec->writeCache = static_cast<int>(sourceDrive->getWriteCacheMode());
    spec->readCache = sourceDrive->getReadCacheMode();
    if (adapter->getFeature(featOrvexaSupport) != 0)
        spec->orvexaReadCache = static_cast<int>(sourceDrive->getOrvexaPreferredSetting());

    if (buildLogicalDriveChunkSpec() != 0)
        return fail();
    // A pending confirmation returns with spec and sourceChunks still held; cleanUp or the
    // destructor frees them later.
    if (confirmBeforeActing("Reconfiguration of a logical device is a long process.  Are you sure you want to "
                            "continue?\n") == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;
    myprintf(stdout, "Reconfiguring logical device: %s\n", spec->getName());
    Addr addr;
    addr.setAdapterID(static_cast<std::uint32_t>(adapter->getAdapterID()));
    addr.setLogicalDriveID(static_cast<std::uint32_t>(sourceDrive->getLogicalDriveID()));
    returnCodes = lib->modifyLogicalDrive(addr, *spec);
    cleanUp();
    // Another process deleted the drive since the configuration was read.
    if (reportsNoSuchDrive(returnCodes)) {
        myprintf(stdout, "Logical device does not exist.\n");
        return 2;
    }
    // Every outcome other than a vanished drive returns 5, with the library's answer left in
    // returnCodes.
    return 5;
}

void Modify::displayHelp()
{
    myprintf(stdout, " Usage: MODIFY <Controller#> FROM <LogicalDrive#>\n");
    myprintf(stdout, "               TO [Options] <Size> <RAID#> <Channel# ID#> [Channel# ID#] ... [noprompt] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Morphs a logical device FROM one RAID level TO another (RAID Level Migration).\n");
    myprintf(stdout, " Expands a logical device FROM original TO one with larger capacity (Online Capacity Expansion).\n");
    myprintf(stdout, "\n");
    static const char* const kItems[][2] = {
        {"Stripesize", "Stripe size in kilobytes: 16, 32, 64, 128, 256, 512 and 1024."},
        {"Legs", "RAID 50/60: 2 to 16 legs, 3 to 16 drives per leg, 48 drives at most."},
        {"Init_Priority", "Initialization priority: HIGH, MED or LOW."},
        {"Size", "Size in megabytes, or MAX for all available space."},
        {"Raid#", "0, 1, 10, 5, 5EE, 6 and SIMPLE_VOLUME."},
    };
    for (const auto& item : kItems)
        myprintf(stdout, "       %-14s%s\n", item[0], item[1]);
    myprintf(stdout, "\n");
    myprintf(stdout, "               Note: For RAID1->SV, CHANNEL# & DRIVE# parameters are ignored.\n");
}
