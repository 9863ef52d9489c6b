// Building a controller's subtree: global spares, the container records,
// the logical drives and their dedicated spares.
#include "RaidModel/Implementation/Vyn/VynAdapter.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_ctrinfo.h"
#include "RaidModel/Implementation/Vyn/FsaExports.h"
#include "RaidModel/Implementation/Vyn/VynBasicLogicalDrive.h"
#include "RaidModel/Implementation/Vyn/VynConversions.h"
#include "RaidModel/Implementation/Vyn/VynDriveIndex.h"
#include "RaidModel/Implementation/Vyn/VynErrorTexts.h"
#include "RaidModel/Implementation/Vyn/VynHandleScopes.h"
#include "RaidModel/Implementation/Vyn/VynLogicalDriveInfo.h"
#include "RaidModel/Implementation/Vyn/VynNew.h"
#include "RaidModel/Interface/HardDrive.h"
#include "common/Addr.h"
#include "common/Ret.h"
#include "common/ReturnCode.h"
#include "common/StorDebug.h"
#include "common/StorDebugTracer.h"

namespace {

// The function code FsaFailoverSpace is given in buildDedicatedSpares, together with a container
// key, to list that container's dedicated spares.
constexpr uint32_t FSA_FF_GETFAILOVER = 2;
// The function code buildGlobalSpares passes with a null key, to list the controller's global
// spares.
constexpr uint32_t FSA_FF_GET_GLOBAL_SPARE = 5;
// The walk in readLogicalDriveInfos treats this status as its normal end, not as an error.
constexpr FSA_STATUS kNoMoreContainers = 17;

// Container types the build treats apart.
constexpr uint32_t kMorphing = 16;
// A cache pool is built even when its number is at or above the top-level limit, and it goes to
// unhungDrives instead of the tree.
constexpr uint32_t kCachePool = 55;

using Info = VynLogicalDriveInfo;

// When a record's TASK_RELATION word equals this, buildDedicatedSpares reads the key at the
// record's RELATED offset instead of at its start.
constexpr uint32_t kRelatedContainer = 3;

// Slots of a spare list: more than any controller keeps, so that a limit
// the firmware reports wrongly cannot size the list.
constexpr int kMaxSpares = 256;
// Containers of one walk: more than any controller holds, so that a walk
// the firmware never ends stops.
constexpr unsigned kMaxContainers = 4096;

// Reads three little-endian 32-bit words at offsets 0, 4 and 8, so `bytes` must have 12 readable
// bytes. It reads both the walk's info buffer and a container record.
tag_FSA_CONTAINER keyAt(const uint8_t* bytes)
{
    tag_FSA_CONTAINER key;
    key.number = faGetLe32(bytes);
    key.uniqueId = faGetLe32(bytes + 4);
    key.adapterWord = faGetLe32(bytes + 8);
    return key;
}

// Puts the lun in the upper 16 bits and the target below them. For example, lun 1 and target 3
// give 0x10003, the id findHardDrive is asked for.
uint32_t deviceIdOf(const FSA_STORAGE_DEVICE& device)
{
    return static_cast<uint32_t>(device.lun) << 16 | device.targetId;
}

// The lookups of one build go through an index of the devices, dropped when
// the build leaves the phases that use it.
class DriveIndexScope {
public:
    // Installs the index on the adapter, so every findHardDrive and addMissingHardDrive call
    // during the scope goes through it.
    DriveIndexScope(VynAdapter& adapter) : adapter_(adapter), index_(&adapter) { adapter_.setDriveIndex(&index_); }
    // The destructor body runs before index_ is destroyed, so the adapter's pointer is cleared
    // while the index still exists.
    ~DriveIndexScope() { adapter_.setDriveIndex(nullptr); }
    // Copies are deleted because a copy's destructor would clear the adapter's pointer while the
    // original scope still relies on it.
    DriveIndexScope(const DriveIndexScope&) = delete;
    DriveIndexScope& operator=(const DriveIndexScope&) = delete;

private:
    VynAdapter& adapter_;
    // The scope owns the index, and the adapter keeps only its address.
    VynDriveIndex index_;
};

// The containers the records of RAID volumes over containers name as their
// members, as VynBasicLogicalDrive::addMembers hangs them: each is a part of
// its volume (a sub-drive), never a logical drive of its own.
std::set<unsigned long> raidVolumeMembers(VynAdapter& adapter)
{
    // Containers named by more than one volume are counted once, because this is a set.
    std::set<unsigned long> members;
    for (unsigned long i = 0; i < adapter.numLogicalInfo(); ++i) {
        const VynLogicalDriveInfo* info = adapter.getLogicalInfo(i);
        // Primary containers, records of type 5 or 6, and every level other than a RAID volume
        // name no members here.
        if (info == nullptr || info->isPrimaryContainer() || info->word(Info::TYPE) == 5 ||
            info->word(Info::TYPE) == 6 || getRaidLevelFromFsa(info->getContainerInfo()) != RAID_LEVEL_RAID_VOLUME)
            continue;
        for (unsigned long e = 0; e < info->getNumElements(); ++e) {
            // The first little-endian word of each partition element is the container number the
            // element refers to.
            const unsigned long number = faGetLe32(info->getFsaPartition(e));
            // A volume that lists its own number among its elements is not made a member of
            // itself.
            if (number != info->getContainerNumber())
                members.insert(number);
        }
    }
    return members;
}

}  // namespace

using vynerror::apiError;
using vynerror::resourceError;

// With no build index set, the drive is looked up in the tree at the address (adapter, channel,
// device). Either path returns null for anything that is not a HardDrive.
HardDrive* VynAdapter::findHardDrive(uint32_t channel, uint32_t device) const
{
    if (driveIndex == nullptr) {
        Addr addr;
        addr.setAdapterID(static_cast<uint32_t>(getAdapterID()));
        addr.setChannelID(channel);
        addr.setDeviceID(device);
        RaidObject* found = getChild(addr, true);
        return found != nullptr && found->isInstanceOf("HardDrive") ? static_cast<HardDrive*>(found) : nullptr;
    }
    RaidObject* found = driveIndex->find(channel, device);
    return found != nullptr && found->isInstanceOf("HardDrive") ? static_cast<HardDrive*>(found) : nullptr;
}

// The new drive also goes into the build's index, so a later lookup for the same address finds it
// instead of adding a second dead drive.
HardDrive* VynAdapter::addMissingHardDrive(Addr& addr)
{
    HardDrive* drive = addDeadHardDrive(this, addr);
    if (driveIndex != nullptr)
        driveIndex->add(drive);
    return drive;
}

// `devices` must hold `capacity` entries. A failed query records the API error and leaves every
// drive untouched.
void VynAdapter::buildGlobalSpares(FSA_STORAGE_DEVICE* devices, uint32_t capacity, Ret& retOUT)
{
    // FsaFailoverSpace uses count both ways: it goes in as the room offered and comes back as the
    // number of spares.
    uint32_t count = capacity;
    const FSA_STATUS status =
        fsaExports().FsaFailoverSpace(adapterHandle, nullptr, FSA_FF_GET_GLOBAL_SPARE, &count, devices);
    if (status != FSA_STS_SUCCESS) {
        apiError(retOUT, "FsaFailoverSpace(x,x,FSA_FF_GET_GLOBAL_SPARE,x,x)", status);
        return;
    }
    // The reported count can be larger than the room offered. With capacity 16 and a count of 20,
    // only 16 entries are read.
    for (uint32_t i = 0; i < std::min(count, capacity); ++i) {
        HardDrive* drive = findHardDrive(devices[i].busNumber, deviceIdOf(devices[i]));
        if (drive == nullptr) {
            // A spare with no drive in the tree is added as a dead drive at its bus and target. It
            // is marked global but gets no hot-spare state.
            Addr addr(static_cast<uint32_t>(getAdapterID()), Addr::UNSET_ID, Addr::UNSET_ID, devices[i].busNumber,
                      devices[i].targetId, Addr::UNSET_CHUNK_ID, Addr::UNSET_ID, Addr::UNSET_ID);
            drive = addMissingHardDrive(addr);
            if (drive != nullptr)
                drive->setSpareTypeProperty(SPARE_GLOBAL);
            continue;
        }
        // A failed drive keeps its failed state and is only marked as a global spare.
        if (drive->getState() != PD_FAILED)
            drive->setStateProperty(PD_HOT_SPARE);
        drive->setSpareTypeProperty(SPARE_GLOBAL);
    }
}

bool VynAdapter::readLogicalDriveInfos(Ret& retOUT)
{
    FsaContainerInfoGrabber buffer;
    FsaExports& fsa = fsaExports();
    // The next call reads its key through `after`, so the key is kept in `previous`, which
    // outlives each pass.
    tag_FSA_CONTAINER previous;
    // A null key makes the first call return the first container; each later call returns the
    // container after the previous key.
    const tag_FSA_CONTAINER* after = nullptr;
    // If the firmware never reports the end, the walk stops after kMaxContainers records and the
    // method still returns true.
    for (unsigned walked = 0; walked < kMaxContainers; ++walked) {
        const FSA_STATUS status =
            fsa.FsaGetContainerInfo2(adapterHandle, 1, after, buffer, sizeof(FSA_CONTAINER_INFO_EXTND));
        if (status == kNoMoreContainers)
            break;
        if (status != FSA_STS_SUCCESS) {
            apiError(retOUT, "FsaGetContainerInfo2()", status);
            // An API error ends the walk but still returns true, so the records read so far are
            // built.
            break;
        }
        previous = keyAt(buffer->bytes);
        after = &previous;

        // Both records are kept at the 16 bytes the logical drive reads.
        alignas(tag_FSA_CONTAINER_PARAMS) uint8_t params[VynLogicalDriveInfo::PARAMS_SIZE] = {};
        alignas(tag_FSA_CONTAINER_PARAMS) uint8_t mode[VynLogicalDriveInfo::PARAMS_SIZE] = {};
        // If the query fails, the zeroed values are what get stored, and the error is recorded in
        // retOUT.
        tag_FSA_CONTAINER_PARAMS readParams = {};
        FSA_STATUS cache = fsa.FsaContainerGetCacheParams(adapterHandle, &previous, &readParams);
        faPutLe32(params, readParams.readCache);
        faPutLe32(params + 4, readParams.writeCache);
        if (cache != FSA_STS_SUCCESS)
            apiError(retOUT, "FsaContainerGetCacheParams()", cache);
        uint32_t readMode[2] = {0, 0};
        cache = fsa.FsaContainerGetCacheMode(adapterHandle, &previous, readMode);
        faPutLe32(mode, readMode[0]);
        faPutLe32(mode + 4, readMode[1]);
        if (cache != FSA_STS_SUCCESS) {
            apiError(retOUT, "FsaContainerGetCacheMode()", cache);
            // Without a cache mode, the record gets a copy of the cache parameters as its mode.
            std::memcpy(mode, params, sizeof mode);
        }
        VynTracePrintf("ctr:%d  cacheParams r:%x  w:%x   cacheMode r:%x  w:%x\n", static_cast<int>(previous.number),
                       faGetLe32(params), faGetLe32(params + 4), faGetLe32(mode), faGetLe32(mode + 4));

        auto* info = newOrNull<VynLogicalDriveInfo>(buffer, reinterpret_cast<const tag_FSA_CONTAINER_PARAMS*>(params),
                                                    reinterpret_cast<const tag_FSA_CONTAINER_PARAMS*>(mode));
        if (info == nullptr) {
            resourceError(retOUT, "new VynLogicalDriveInfo()");
            // Only an allocation failure returns false, which makes buildSparesAndLogicalDrives
            // stop before building drives.
            return false;
        }
        addLogicalInfo(info);
        // The buffer is cleared before the next call fills it.
        buffer.clear();
    }
    return true;
}

// The morphing record names its destination, source and related containers by number. Any of them
// can be missing, and each lookup may return null.
bool VynAdapter::buildMorphPair(VynLogicalDriveInfo* info, std::vector<VynBasicLogicalDrive*>& hang, Ret& retOUT)
{
    VynLogicalDriveInfo* destination = getLogicalInfoByContainerNum(info->word(Info::MORPH_DESTINATION));
    VynLogicalDriveInfo* source = getLogicalInfoByContainerNum(info->word(Info::MORPH_SOURCE));
    VynLogicalDriveInfo* related = getLogicalInfoByContainerNum(info->word(Info::RELATED));
    VynBasicLogicalDrive* destinationDrive = nullptr;
    VynBasicLogicalDrive* sourceDrive = nullptr;
    if (destination != nullptr) {
        destination->setWord(Info::RELATED, info->word(Info::RELATED));
        if (related != nullptr) {
            // What the host sees of the container stays with the one being
            // reshaped; attribute bits are only ever added.
            destination->copyBytes(*related, 4, 4);
            destination->copyBytes(*related, 40, 4);
            destination->copyBytes(*related, 420, 51);
            destination->copyBytes(*related, 56, 1);
            destination->copyBytes(*related, 76, 4);
            const uint32_t relatedFlags = related->word(Info::FLAGS);
            uint32_t flags = destination->word(Info::FLAGS);
            // Bits are only added, never cleared. For example, related flags of 0xA00 add 0xA00 to
            // the destination's flags; related flags of 0x400 add nothing.
            if (relatedFlags & 0x200)
                flags |= 0x200 | (relatedFlags & (0x400 | 0x800));
            destination->setWord(Info::FLAGS, flags);
        }
        // The destination drive takes the morphing container's number, not its own.
        destinationDrive = newOrNull<VynBasicLogicalDrive>(
            destination, this, info->getContainerNumber(), getRaidLevelFromFsa(destination->getContainerInfo()),
            faGetLe64(destination->getContainer() + Info::CAPACITY) >> 9, 0ull, LD_OPTIMAL, false);
        if (destinationDrive == nullptr) {
            resourceError(retOUT, "pMorphDestination = new VynBasicLogicalDrive()");
            return false;
        }
        destinationDrive->mergeStateProperty(LD_RECONFIGURING);
    }
    if (source != nullptr) {
        sourceDrive = newOrNull<VynBasicLogicalDrive>(source, this, source->getContainerNumber(),
                                                      getRaidLevelFromFsa(source->getContainerInfo()),
                                                      faGetLe64(source->getContainer() + Info::CAPACITY) >> 9, 0ull,
                                                      LD_OPTIMAL, false);
        if (sourceDrive == nullptr) {
            resourceError(retOUT, "pMorphSource = new VynBasicLogicalDrive()");
            // The destination is not yet in `hang`, so it is freed here instead of being left
            // without an owner.
            if (destinationDrive != nullptr) {
                destinationDrive->deleteAllChildren();
                delete destinationDrive;
            }
            return false;
        }
        // The partner can be null when the destination record is missing.
        sourceDrive->setMorphPartner(destinationDrive);
        if (destinationDrive != nullptr)
            sourceDrive->setMorphPartnerID(static_cast<int>(destinationDrive->getLogicalDriveID()));
        sourceDrive->setMorphTypeProperty(static_cast<EnumLDMorphType>(1));
        hang.push_back(sourceDrive);
    }
    if (destinationDrive != nullptr) {
        destinationDrive->setMorphPartner(sourceDrive);
        if (sourceDrive != nullptr)
            destinationDrive->setMorphPartnerID(static_cast<int>(sourceDrive->getLogicalDriveID()));
        destinationDrive->setMorphTypeProperty(static_cast<EnumLDMorphType>(2));
        hang.push_back(destinationDrive);
        // A destination with no source, or with a failed source, is marked failed as well.
        if (sourceDrive == nullptr || sourceDrive->getState() == LD_FAILED)
            destinationDrive->mergeStateProperty(LD_FAILED);
    }
    return true;
}

bool VynAdapter::buildLogicalDrives(std::vector<VynBasicLogicalDrive*>& hang, Ret& retOUT)
{
    // The limit goes through unsigned int first, so a limit of -1 becomes 4294967295, and number
    // alone then filters out nothing.
    const auto topLimit = static_cast<unsigned long>(static_cast<unsigned int>(getMaxTopLevelLogicalDrives()));
    const std::set<unsigned long> members = raidVolumeMembers(*this);
    for (unsigned long i = 0; i < numLogicalInfo(); ++i) {
        VynLogicalDriveInfo* info = getLogicalInfo(i);
        if (info == nullptr)
            continue;
        const uint32_t type = info->word(Info::TYPE);
        // Numbers from the limit up are the controller's own (legs, members
        // of a RAID volume, morph sources): the host never reaches them, so
        // they are no logical drive, the first of them included. A RAID
        // volume's member is a part of its volume wherever it is numbered
        // (an older firmware left some below the limit).
        if ((info->getContainerNumber() >= topLimit && type != kCachePool) ||
            members.count(info->getContainerNumber()) != 0)
            continue;
        if (type == kMorphing) {
            if (!buildMorphPair(info, hang, retOUT))
                return false;
            continue;
        }
        EnumRaidLevel level = RAID_LEVEL_NONE;
        // Records of type 5 or 6 take their RAID level from the container named by their first
        // element. If that element or container is missing, the level stays RAID_LEVEL_NONE.
        if (type == 5 || type == 6) {
            const uint8_t* firstElement = info->getFsaPartition(0);
            const VynLogicalDriveInfo* first =
                firstElement != nullptr ? getLogicalInfoByContainerNum(faGetLe32(firstElement)) : nullptr;
            if (first != nullptr)
                level = getRaidLevelFromFsa(first->getContainerInfo());
        } else {
            level = getRaidLevelFromFsa(info->getContainerInfo());
        }
        const unsigned long long size = faGetLe64(info->getContainer() + Info::CAPACITY) >> 9;
        // The cache pool's size is stored on the adapter before its drive is built, so it is
        // recorded even if the allocation below fails.
        if (type == kCachePool)
            orvexaReadCachePoolSize = size;
        VynBasicLogicalDrive* drive = newOrNull<VynBasicLogicalDrive>(info, this, info->getContainerNumber(), level,
                                                                      size, 0ull, LD_OPTIMAL, false);
        if (drive == nullptr) {
            resourceError(retOUT, "new VynBasicLogicalDrive()");
            // Here, unlike in buildMorphPair, an allocation failure drops only this drive and the
            // loop goes on.
            continue;
        }
        // The cache pool is no logical drive of the host's; the controller
        // keeps it, since its chunks are on the pool's drives.
        if (type == kCachePool)
            unhungDrives.push_back(drive);
        else
            hang.push_back(drive);
    }
    return true;
}

// Uses the same device buffer and capacity as buildGlobalSpares. A spare with no drive in the tree
// is skipped, not added.
void VynAdapter::buildDedicatedSpares(const std::vector<VynBasicLogicalDrive*>& hang, FSA_STORAGE_DEVICE* devices,
                                      uint32_t capacity, Ret& retOUT)
{
    for (VynBasicLogicalDrive* drive : hang) {
        const VynLogicalDriveInfo* info = drive->getLogicalDriveInfo();
        const uint8_t* head = info->getContainer();
        // For related containers the key is read at the RELATED offset inside the record, not at
        // its start.
        if (info->word(Info::TASK_RELATION) == kRelatedContainer)
            head += Info::RELATED;
        const tag_FSA_CONTAINER key = keyAt(head);
        uint32_t count = capacity;
        const FSA_STATUS status = fsaExports().FsaFailoverSpace(adapterHandle, &key, FSA_FF_GETFAILOVER, &count, devices);
        if (status != FSA_STS_SUCCESS) {
            apiError(retOUT, "FsaFailoverSpace(x,x,FSA_FF_GETFAILOVER,x,x)", status);
            continue;
        }
        for (uint32_t i = 0; i < std::min(count, capacity); ++i) {
            HardDrive* spare = findHardDrive(devices[i].busNumber, deviceIdOf(devices[i]));
            if (spare != nullptr)
                spare->addAssignedLogical(drive);
        }
    }
}

bool VynAdapter::buildSparesAndLogicalDrives(Ret& retOUT)
{
    try {
        DriveIndexScope index(*this);
        // The limit is clamped so that a negative value gives 0 and 1000 gives 256, which sizes
        // the buffer both spare phases share.
        const uint32_t capacity = static_cast<uint32_t>(std::clamp(getMaxGlobalSpares(), 0, kMaxSpares));
        FsaStorageDeviceArrayGrabber devices(capacity);

        VynTracePrintf("--- GET GLOBAL SPARES ---\n");
        // Global spares are read before the containers, and a failure here only records an error
        // in retOUT.
        buildGlobalSpares(devices, capacity, retOUT);

        VynTracePrintf("--- GET VynLogicalDriveInfo STRUCTURES ---\n");
        if (!readLogicalDriveInfos(retOUT))
            return false;

        VynTracePrintf("--- CREATE VynBasicLogicalDrive OBJECTS ---\n");
        std::vector<VynBasicLogicalDrive*> hang;
        const bool whole = buildLogicalDrives(hang, retOUT);
        // The drives already built are hung even when buildLogicalDrives stopped early, so they
        // have a parent either way.
        for (VynBasicLogicalDrive* drive : hang)
            addChild(drive);
        if (!whole)
            return false;

        VynTracePrintf("--- GET DEDICATED SPARES ---\n");
        // Dedicated spares run after the drives are hung and while the index scope is still alive.
        buildDedicatedSpares(hang, devices, capacity, retOUT);
        return true;
    } catch (const ReturnCode&) {
        // Only the buffers of the phases throw, when memory runs out.
        retOUT.setResource();
        return false;
    }
}

void VynAdapter::deleteUnhungDrives()
{
    // Each cache pool drive is freed together with its children, since none of them has a parent
    // in the tree.
    for (VynBasicLogicalDrive* drive : unhungDrives) {
        drive->deleteAllChildren();
        delete drive;
    }
    // The list is emptied, so a second call frees nothing twice.
    unhungDrives.clear();
}
