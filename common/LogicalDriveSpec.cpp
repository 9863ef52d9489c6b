/*
 * Builds and resets the records of a logical drive request: each ChunkSpec names an extent either
 * by the logical drive that provides it or by a hard drive's channel and device, with UNSET_ID
 * marking the way not used. LogicalDriveSpec holds the ordered list of extents, the option words
 * and the fields a creation hands back. Its two-argument reset also clears those hand-back fields,
 * so a reused request starts with no drive made and no default name taken.
 */
#include "common/LogicalDriveSpec.h"

#include <cstring>

namespace {

// EnumStripeSize is only declared here, so the default request's stripe code is cast from its
// number.
constexpr EnumStripeSize kDefaultStripe = static_cast<EnumStripeSize>(1);

}  // namespace

ChunkSpec::ChunkSpec()
{
    reset();
}

// The logical drive is left unset, so this extent is named by its hard drive. IDs wider than 32
// bits keep only their low 32 bits.
ChunkSpec::ChunkSpec(unsigned long channel, unsigned long device, unsigned long long start,
                     unsigned long long blocks, unsigned long group, EnumChunkType type)
    : logicalDriveID(UNSET_ID),
      channelID(static_cast<std::uint32_t>(channel)),
      deviceID(static_cast<std::uint32_t>(device)),
      startBlock(start),
      numBlocks(blocks),
      groupNum(static_cast<std::uint32_t>(group)),
      chunkType(type)
{
}

// The 32-bit start and count of the handed-over words widen into the 64-bit fields.
ChunkSpec::ChunkSpec(chunkspec c)
    : logicalDriveID(c.logicalDriveID),
      channelID(c.channelID),
      deviceID(c.deviceID),
      startBlock(c.startBlock),
      numBlocks(c.numBlocks),
      groupNum(c.groupNum),
      chunkType(static_cast<EnumChunkType>(c.chunkType))
{
}

void ChunkSpec::reset()
{
    logicalDriveID = UNSET_ID;
    channelID = UNSET_ID;
    deviceID = UNSET_ID;
    startBlock = 0;
    numBlocks = 0;
    groupNum = 0;
    chunkType = static_cast<EnumChunkType>(0);
}

// Only a real ID unsets the hard drive naming: setLogicalID(UNSET_ID) leaves channel and device as
// they were.
void ChunkSpec::setLogicalID(unsigned long id)
{
    logicalDriveID = static_cast<std::uint32_t>(id);
    if (logicalDriveID != UNSET_ID) {
        channelID = UNSET_ID;
        deviceID = UNSET_ID;
    }
}

// Both IDs must be set before the logical naming is dropped; a half-set hard drive, for example
// channel 2 with device UNSET_ID, keeps logicalDriveID. Returns the extent for chained setters.
ChunkSpec& ChunkSpec::setHardDriveID(unsigned long channel, unsigned long device)
{
    channelID = static_cast<std::uint32_t>(channel);
    deviceID = static_cast<std::uint32_t>(device);
    if (channelID != UNSET_ID && deviceID != UNSET_ID) {
        logicalDriveID = UNSET_ID;
    }
    return *this;
}

LogicalDriveSpec::LogicalDriveSpec()
{
    reset();
}

LogicalDriveSpec::LogicalDriveSpec(EnumRaidLevel level, EnumStripeSize stripe, const char* newName)
{
    reset(level, stripe, newName);
}

void LogicalDriveSpec::reset()
{
    reset(RAID_LEVEL_NONE, kDefaultStripe, "");
}

void LogicalDriveSpec::reset(EnumRaidLevel level, EnumStripeSize stripe, const char* newName)
{
    chunks.clear();
    raidLevel = level;
    stripeSize = stripe;
    setName(newName);
    readCache = 2;
    writeCache = 2;
    orvexaReadCache = 2;
    orvexaWriteCache = 2;
    orvexaWritePolicy = 0;
    initMethod = 0;
    priority = PRIORITY_HIGH;
    nameByDefault = false;
    // An all-NUL buffer reads as "", the library chose no name.
    std::memset(defaultNameTaken, 0, sizeof(defaultNameTaken));
    madeNumber = -1;
    madeStep = 0;
}

void LogicalDriveSpec::addChunk(const ChunkSpec& chunk)
{
    chunks.push_back(chunk);
}

void LogicalDriveSpec::addChunk(unsigned long channelID, unsigned long deviceID,
                                unsigned long long startBlock, unsigned long long numBlocks,
                                unsigned long groupNum, EnumChunkType type)
{
    chunks.emplace_back(channelID, deviceID, startBlock, numBlocks, groupNum, type);
}

void LogicalDriveSpec::setName(const char* newName)
{
    // Zeroing the whole buffer first and copying at most 31 bytes keeps the last byte NUL even
    // when strncpy fills its limit.
    std::memset(name, 0, sizeof(name));
    if (newName != nullptr) {
        std::strncpy(name, newName, sizeof(name) - 1);
    }
}
