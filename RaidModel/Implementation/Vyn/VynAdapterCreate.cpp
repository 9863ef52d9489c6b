// Creating a logical drive on the controller: the request is checked against
// the tree and the controller's features, turned into firmware records and
// sent with one of the five creation calls. The tree is not rebuilt here; the
// caller refreshes it.
#include "RaidModel/Implementation/Vyn/VynAdapter.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_container.h"
#include "Command/Vyn/common/fa_container_cache.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/os/faux_char.h"
#include "RaidModel/Implementation/Vyn/FsaExports.h"
#include "RaidModel/Implementation/Vyn/VynBasicLogicalDrive.h"
#include "RaidModel/Implementation/Vyn/VynConversions.h"
#include "RaidModel/Implementation/Vyn/VynErrorTexts.h"
#include "RaidModel/Implementation/Vyn/VynHandleScopes.h"
#include "RaidModel/Implementation/Vyn/VynPhysicalDeviceAttach.h"
#include "RaidModel/Interface/Features.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "common/Addr.h"
#include "common/LogicalDriveSpec.h"
#include "common/Ret.h"
#include "common/StorDebug.h"
#include "common/StorDebugTracer.h"

namespace {

// Bits of the controller's capability word (general information, byte 2580).
constexpr uint32_t kSingleCreationCall = 0x8;
// When this capability bit is set, the request's Orvexa write-cache and write-policy fields are
// used. When it is clear, they are ignored: cacheBlock[3] and writePolicy stay 0 and no range
// check runs.
constexpr uint32_t kOrvexaWriteCacheSettings = 0x8000;

// The init method that means no build. It sets noBuild, so drives in a prepare state are left
// unprepared. A JBOD member forces this method whatever the request asked.
constexpr int kInitNone = 4;
constexpr uint32_t kSetDelay = 4;  // FSA_CO_SET_DELAY
// Chunks give start and length in blocks, but the space records take bytes. For example, start
// block 2048 becomes byte offset 1048576 and 100 blocks become 51200 bytes.
constexpr uint64_t kBlockBytes = 512;

// Firmware drive state of a drive ready for a container; states 0, 2 and 4
// need the drive prepared first, any other cannot take one.
constexpr uint32_t kDriveReady = 1;

// Per RAID level: the level code of the single creation call and the feature
// the controller must offer (featMaxIndex: none).
struct LevelRow {
    // The lookup key for levelRow.
    EnumRaidLevel level;
    // Sent only by the single creation call. The other calls take the container type from
    // getFsaRaidLevel instead.
    uint32_t code;
    // Checked only when missing is non-null. A feature value of 0 then refuses the request with
    // missing as its text.
    FeatureEnum feature;
    const char* missing;
};

// levelRow scans this table in order and takes the first match. A level that is absent here is
// refused as invalid, even if getFsaRaidLevel maps it to a container type.
const LevelRow kLevels[] = {
    {RAID_LEVEL_0, 2, featMaxIndex, nullptr},
    {RAID_LEVEL_1, 3, featMaxIndex, nullptr},
    {RAID_LEVEL_1E, 5, featRaid1E, "RAID level not supported by adapter: FeatRaid1E"},
    {RAID_LEVEL_5, 7, featMaxIndex, nullptr},
    {RAID_LEVEL_5EE, 9, featRaid5EE, "RAID level not supported by adapter: FeatRaid5EE"},
    {RAID_LEVEL_10, 4, featMaxIndex, nullptr},
    {RAID_LEVEL_50, 8, featRaid50, "RAID level not supported by adapter: FeatRaid50"},
    {RAID_LEVEL_SPANNED_VOLUME, 1, featMaxIndex, nullptr},
    {RAID_LEVEL_SIMPLE_VOLUME, 1, featMaxIndex, nullptr},
    {RAID_LEVEL_RAID_VOLUME, 0, featMaxIndex, nullptr},
    {RAID_LEVEL_6, 11, featRaid6, "RAID level not supported by adapter: FeatRaid6"},
    {RAID_LEVEL_60, 12, featRaid60, "RAID level not supported by adapter: FeatRaid60"},
    // The Reed-Solomon levels name the feature of their plain level.
    {RAID_LEVEL_6RS, 13, featRaid6RS, "RAID level not supported by adapter: FeatRaid6"},
    {RAID_LEVEL_60RS, 14, featRaid60RS, "RAID level not supported by adapter: FeatRaid60"},
};

// Returns the level's row, or null if the level has none. For example, RAID_LEVEL_50 yields code 8
// and requires featRaid50.
const LevelRow* levelRow(EnumRaidLevel level)
{
    for (const LevelRow& row : kLevels)
        if (row.level == level)
            return &row;
    return nullptr;
}

// The firmware's initialisation code of the single creation call.
uint32_t initCode(int method)
{
    // Maps the request's init method to the single call's code. Method 0 sends 2, method 1 sends
    // 1, method 2 sends 3, and method 4 (kInitNone) sends 4. Method 3 and any value outside 0 to 4
    // send 0.
    switch (method) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 3;
    case 3: return 0;
    case 4: return 4;
    default: return 0;
    }
}

uint32_t priorityCode(EnumPriorityLevel priority)
{
    // Priorities 0 and 1 pass through unchanged; every other value, including a negative one,
    // becomes 2.
    switch (static_cast<int>(priority)) {
    case 0: return 0;
    case 1: return 1;
    default: return 2;
    }
}

const VynPhysicalDeviceAttach* familyAttachment(const HardDrive* drive)
{
    // Yields the attachment only when it is a VynPhysicalDeviceAttach. A missing or other
    // attachment gives null, and the member loop refuses that drive by its index.
    Serializable* attachment = drive->getAttachment();
    return attachment != nullptr && attachment->isInstanceOf("VynPhysicalDeviceAttach")
               ? static_cast<const VynPhysicalDeviceAttach*>(attachment)
               : nullptr;
}

}  // namespace

// Checks the members, level, features and cache settings against the tree before taking the write
// handle. A RAID volume is then made with one secondary call. Otherwise the drive spaces are
// filled group by group, drives are prepared, and one of four calls runs. Success leaves the new
// container's number in the Ret's misc errors.
Ret VynAdapter::createLogicalDrive(const LogicalDriveSpec& spec)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE,
                          "VynAdapter::createLogicalDrive()");
    Ret ret(0);
    // The out fields are cleared first, so a request refused before any creation call reports no
    // default name and a made number of -1.
    std::memset(spec.defaultNameTaken, 0, sizeof spec.defaultNameTaken);
    spec.madeNumber = -1;
    spec.madeStep = 0;
    try {
        const std::vector<ChunkSpec>& chunks = spec.chunks;
        const EnumRaidLevel level = spec.raidLevel;
        int initMethod = spec.initMethod;
        bool noBuild = initMethod == kInitNone;
        VynTracePrintf("initMethod:%d   bNoBuild:%d\n", initMethod, noBuild ? 1 : 0);

        // Members, from the tree under this controller.
        std::vector<HardDrive*> hardDrives;
        std::vector<LogicalDrive*> logicalDrives;
        bool jbodMember = false;
        // The largest group number over all chunks. groupCount is this plus one, and every group
        // from 0 up to it must hold at least one chunk.
        uint32_t highestGroup = 0;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const ChunkSpec& chunk = chunks[i];
            Addr addr;
            addr.setAdapterID(static_cast<uint32_t>(getAdapterID()));
            addr.setLogicalDriveID(static_cast<uint32_t>(chunk.getLogicalDriveID()));
            addr.setChannelID(static_cast<uint32_t>(chunk.getChannelID()));
            addr.setDeviceID(static_cast<uint32_t>(chunk.getDeviceID()));
            if (chunk.getGroupNum() > highestGroup)
                highestGroup = static_cast<uint32_t>(chunk.getGroupNum());
            // The address is built from this controller and the chunk's IDs. A chunk whose address
            // does not resolve refuses the request with the chunk's index.
            RaidObject* member = getChild(addr, true);
            if (member == nullptr)
                return vynerror::badParam(ret, "member not found", static_cast<long>(i));
            if (member->isInstanceOf("HardDrive")) {
                auto* drive = static_cast<HardDrive*>(member);
                hardDrives.push_back(drive);
                if (drive->isJBOD())
                    jbodMember = true;
            } else if (member->isInstanceOf("LogicalDrive")) {
                auto* drive = static_cast<LogicalDrive*>(member);
                // Each new logical drive member is compared with every earlier one, so any two
                // members with different RAID levels refuse the request.
                for (const LogicalDrive* earlier : logicalDrives)
                    if (earlier->getRaidLevel() != drive->getRaidLevel())
                        return vynerror::badParam(ret, "dissimilar member RAID levels", 0);
                logicalDrives.push_back(drive);
            } else {
                return vynerror::badParam(ret, "illegal member object type (not a HardDrive or LogicalDrive)", 0);
            }
        }

        // A RAID volume needs at least two logical drive members. Any other level needs at least
        // one hard drive.
        if (level == RAID_LEVEL_RAID_VOLUME) {
            if (logicalDrives.size() < 2)
                return vynerror::badParam(ret, "too few RAID Volume members", static_cast<long>(logicalDrives.size()));
        } else if (hardDrives.empty()) {
            return vynerror::badParam(ret, "no valid members specified", 0);
        }

        // Both mappings must succeed. containerType feeds the four older calls, while row->code
        // feeds the single call.
        const uint32_t containerType = getFsaRaidLevel(level, static_cast<EnumInitMethod>(initMethod));
        const LevelRow* row = levelRow(level);
        if (containerType == 0 || row == nullptr)
            return vynerror::badParam(ret, "invalid RAID level", level);
        if (row->missing != nullptr && getFeature(row->feature) == 0)
            return vynerror::notSupported(ret, row->missing, 0);

        const uint32_t capabilities = faGetLe32(getFsaInfo()->bytes + GI_OPTION_WORD3);
        // Read cache, write cache, Orvexa preferred, Orvexa write cache.
        uint32_t cacheBlock[4] = {0, 0, 0, 0};
        uint32_t writePolicy = 0;
        // Read cache 2 sets the read word, and only then can Orvexa read cache 2 set the preferred
        // word. Write cache 2 gives the write word 2 and write cache 3 gives it 1; any other value
        // leaves it 0.
        if (spec.readCache == 2) {
            cacheBlock[0] = 1;
            if (spec.orvexaReadCache == 2)
                cacheBlock[2] = 1;
        }
        if (spec.writeCache == 2)
            cacheBlock[1] = 2;
        else if (spec.writeCache == 3)
            cacheBlock[1] = 1;
        if ((capabilities & kOrvexaWriteCacheSettings) != 0) {
            if (spec.orvexaWriteCache == 2)
                cacheBlock[3] = 1;
            // Only policies 0 to 4 are accepted. For example, a policy of 5 is refused as not
            // supported before any firmware call.
            if (spec.orvexaWritePolicy < 0 || spec.orvexaWritePolicy > 4)
                return vynerror::notSupported(ret, "not supported write back cache setting", spec.orvexaWritePolicy);
            writePolicy = static_cast<uint32_t>(spec.orvexaWritePolicy);
        }
        const uint32_t stripeSize = getFsaStripeSize(spec.stripeSize);
        const char* name = spec.nameByDefault ? FSA_DEFAULT_LOGICAL_DRIVE_NAME : spec.name;

        // Every check that needs only the tree and the spec comes before this point. A null handle
        // is reported as busy.
        FsaWriteHandleGrabber handle(this, &ret);
        if (handle == nullptr) {
            vynerror::busy(ret);
            return ret;
        }
        tag_FSA_CONTAINER created = {};
        // The name the library gave a drive named by default goes back up
        // with the request, whatever the creation answered: a drive may
        // stand named even where a later step failed.
        const auto handBackDefaultName = [&] {
            // Asks the library for the given name only when the request was named by default. The
            // copy is cut to 16 characters plus a terminator.
            if (!spec.nameByDefault)
                return;
            char given[17] = {};
            static_assert(sizeof given <= sizeof spec.defaultNameTaken, "the name and its terminator fit");
            if (fsaExports().FsaGetDefaultNameGiven(handle, given) != FSA_STS_SUCCESS)
                return;
            given[sizeof given - 1] = '\0';
            std::memcpy(spec.defaultNameTaken, given, sizeof given);
        };
        // A creation that failed may have made its drive all the same: a
        // step after the request that made it failed. Only the library knows
        // which drive that is.
        const auto handBackMade = [&](FSA_STATUS status) {
            // A successful creation hands nothing back, so madeNumber stays -1 and madeStep stays
            // 0.
            if (status == FSA_STS_SUCCESS)
                return;
            uint32_t number = 0;
            uint32_t step = 0;
            if (fsaExports().FsaGetContainerMade(handle, &number, &step) != FSA_STS_SUCCESS)
                return;
            static_assert(unsigned{LogicalDriveSpec::MADE_STEP_NAME} == unsigned{FSA_MADE_STEP_NAME} &&
                              unsigned{LogicalDriveSpec::MADE_STEP_CLEAR} == unsigned{FSA_MADE_STEP_CLEAR} &&
                              unsigned{LogicalDriveSpec::MADE_STEP_HOST} == unsigned{FSA_MADE_STEP_HOST} &&
                              unsigned{LogicalDriveSpec::MADE_STEP_CACHE} == unsigned{FSA_MADE_STEP_CACHE} &&
                              unsigned{LogicalDriveSpec::MADE_STEP_INIT} == unsigned{FSA_MADE_STEP_INIT} &&
                              unsigned{LogicalDriveSpec::MADE_NAMED} == unsigned{FSA_MADE_NAMED},
                          "the steps name the library's");
            spec.madeNumber = static_cast<long>(number);
            // The named flag is stripped, the remaining step is kept if it is at most the init
            // step and otherwise becomes the none step, and the named flag is put back. For
            // example, a step past init with the flag set becomes none plus named.
            const uint32_t done = step & ~static_cast<uint32_t>(FSA_MADE_NAMED);
            spec.madeStep = (done <= FSA_MADE_STEP_INIT ? done : LogicalDriveSpec::MADE_STEP_NONE) |
                            (step & FSA_MADE_NAMED);
        };

        if (level == RAID_LEVEL_RAID_VOLUME) {
            // Members that are not VynBasicLogicalDrive go in as null entries, keeping one entry
            // per logical drive member. Hard drive members are not sent on this path.
            std::vector<VynBasicLogicalDrive*> sources;
            for (LogicalDrive* drive : logicalDrives)
                sources.push_back(drive->isInstanceOf("VynBasicLogicalDrive") ? static_cast<VynBasicLogicalDrive*>(drive)
                                                                              : nullptr);
            FsaContainerArrayGrabber containers(sources);
            const FSA_STATUS status = fsaExports().FsaCreateSecondaryContainer(
                handle, &created, containerType, name, static_cast<uint32_t>(containers.getNumItems()),
                containers, stripeSize, noBuild ? 1 : 0);
            handBackDefaultName();
            handBackMade(status);
            if (status != FSA_STS_SUCCESS)
                return vynerror::apiError(ret, "FsaCreateSecondaryContainer()", status);
            VynTracePrintf("FsaCreateSecondaryContainer() - SUCCESS");
            return ret;
        }

        // On this path every chunk must be a hard drive. A logical drive member among the chunks
        // makes the two counts differ.
        if (chunks.size() != hardDrives.size())
            return vynerror::badParam(ret, "not all members were physical drives", 0);

        // Holds one space record per hard drive. If the allocation fails, the request ends with a
        // resource error.
        FsaStorageDeviceSpaceGrabber spaces(hardDrives.size());
        if (spaces == nullptr) {
            ret.setResource();
            return ret;
        }
        // Every check on the members runs before any drive is prepared, so a
        // refused request leaves every drive as it was.
        std::vector<const FSA_STORAGE_DEVICE*> toPrepare;
        unsigned long filled = 0;
        // Walks the groups in order, and the chunks in request order within each group, so the
        // records come out grouped. For example, chunks in groups 1, 0, 1 fill records in the
        // order chunk 1, chunk 0, chunk 2. Groups 0 and 2 with no group 1 refuse the request.
        for (uint64_t group = 0; group <= highestGroup; ++group) {
            bool groupSeen = false;
            for (size_t i = 0; i < chunks.size(); ++i) {
                if (chunks[i].getGroupNum() != group)
                    continue;
                groupSeen = true;
                // hardDrives[i] matches chunks[i] because the size check above proves that every
                // chunk was a hard drive.
                const VynPhysicalDeviceAttach* attachment = familyAttachment(hardDrives[i]);
                if (attachment == nullptr)
                    return vynerror::badParam(ret,
                                              "HardDrive had no VYN attachment (the drive was probably not physically "
                                              "found in the system)",
                                              static_cast<long>(i));
                // filled counts across all groups, so it never passes hardDrives.size().
                FSA_STORAGE_DEVICE_SPACE& space = static_cast<FSA_STORAGE_DEVICE_SPACE*>(spaces)[filled++];
                std::memcpy(&space.device, attachment->getStorageDevice(), sizeof space.device);
                space.start = chunks[i].getStartBlock() * kBlockBytes;
                space.length = chunks[i].getNumBlocks() * kBlockBytes;
                VynTracePrintf("offsetInBytes: %llu sizeInBytes: %llu",
                               static_cast<unsigned long long>(space.start),
                               static_cast<unsigned long long>(space.length));
                // Drive states 0, 2 and 4 are queued for preparation and state 1 is taken as it
                // is. Any other state refuses the request before any drive is touched.
                const uint32_t state = attachment->getFsaInfo()->storageDeviceUsage;
                if (state == 0 || state == 2 || state == 4)
                    toPrepare.push_back(attachment->getStorageDevice());
                else if (state != kDriveReady)
                    return vynerror::badParam(ret, "invalid member state", static_cast<long>(i));
            }
            if (!groupSeen)
                return vynerror::badParam(ret, "discontiguous RAID group numbers", 0);
        }

        // A JBOD member is allowed only in a simple volume. It forces no build, so queued drives
        // are not prepared and the single call gets init code 4.
        if (jbodMember) {
            if (level != RAID_LEVEL_SIMPLE_VOLUME)
                return vynerror::badParam(ret, "JBOD configured drive specified as logical drive member", 0);
            initMethod = kInitNone;
            noBuild = true;
        }

        if (!noBuild) {
            // Preparation stops at the first failure and the request returns. Drives prepared
            // before that failure stay prepared.
            for (const FSA_STORAGE_DEVICE* device : toPrepare) {
                const FSA_STATUS status = fsaExports().FsaInitStorageDeviceForFsa(handle, 1, device, 1);
                if (status != FSA_STS_SUCCESS)
                    return vynerror::apiError(ret, "FsaInitStorageDeviceForFsa()", status);
            }
        }

        const uint32_t count = static_cast<uint32_t>(hardDrives.size());
        // count / groupCount is the number of drives per group in the RAID-50 and RAID-60 calls.
        // For example, 6 drives in 2 groups gives 3. Integer division drops any remainder.
        const uint32_t groupCount = highestGroup + 1;
        // The primary and RAID-50/60 calls look at the read and write words.
        tag_FSA_CONTAINER_PARAMS cacheParams = {cacheBlock[0], cacheBlock[1]};
        const int build = noBuild ? 1 : 0;
        const bool single = (capabilities & kSingleCreationCall) != 0;
        FSA_STATUS status;
        const char* call;
        // The single call takes row->code, the init code, the priority code and the write policy.
        // The older calls take containerType and the build flag.
        if (single) {
            call = "FsaCreateLogicalDrive()";
            status = fsaExports().FsaCreateLogicalDrive(handle, &created, row->code, name, groupCount, count,
                                                        spaces, stripeSize, cacheBlock, initCode(initMethod),
                                                        priorityCode(spec.priority), writePolicy);
        } else if (level == RAID_LEVEL_50) {
            call = "FsaCreateRAID50()";
            status = fsaExports().FsaCreateRAID50(handle, &created, containerType, name, count / groupCount,
                                                  count, spaces, stripeSize, &cacheParams, build);
        } else if (level == RAID_LEVEL_60 || level == RAID_LEVEL_60RS) {
            call = "FsaCreateRAID60()";
            status = fsaExports().FsaCreateRAID60(handle, &created, containerType, name, count / groupCount,
                                                  count, spaces, stripeSize, &cacheParams, build);
        } else {
            call = "FsaCreatePrimaryContainer()";
            status = fsaExports().FsaCreatePrimaryContainer(handle, &created, containerType, name, count, spaces,
                                                            stripeSize, &cacheParams, build);
        }
        // Both hand-backs run before the status is judged, so a failed creation can still report a
        // name and a made drive.
        handBackDefaultName();
        handBackMade(status);
        // A refusal's words name its reason (the holder of the steps, what
        // stands at a lock's path): the new drive's number goes only where
        // one was made.
        if (status != FSA_STS_SUCCESS) {
            vynerror::apiError(ret, call, status);
        } else {
            VynTracePrintf("%s - SUCCESS", call);
            ret.setMiscErrors(created.number, 0);
        }

        // The rebuild delay is set only after a success of an older call, since the single call
        // takes the priority itself. A failed delay is logged but leaves ret unchanged.
        if (status == FSA_STS_SUCCESS && !single) {
            unsigned long delay = getFsaDelay(spec.priority);
            const FSA_STATUS delayed = fsaExports().FsaContainer(handle, &created, kSetDelay, &delay);
            if (delayed != FSA_STS_SUCCESS)
                VynErrorPrintf(__FILE__, __LINE__, "FsaContainer(FSA_CO_SET_DELAY) - FAILED (fsaStatus=%d)",
                               static_cast<int>(delayed));
        }
    } catch (...) {
        // Any exception becomes an exception error in ret. The spec's out fields keep whatever was
        // set before the throw.
        vynerror::exception(ret);
    }
    return ret;
}
