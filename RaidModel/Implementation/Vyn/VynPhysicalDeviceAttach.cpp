/*
 * Holds one physical device's firmware device record and SMART data, copies them into the tree
 * object, and carries out device-level firmware commands. The constructor attaches itself to the
 * device and notes whether the device is a hard drive and whether its controller is of the family.
 * It then calls setFsaInfo, which fills the texts, speed, state, WWN and, for a hard drive, the
 * serial, sizes, reserved chunks and flags, and last the SAS phys. Pass-through and the locate
 * light use the controller handle found at call time. identifyDevice and blinking pick the
 * controller, an SES element or a SAF-TE slot by the enclosure id and the SES element.
 */
#include "RaidModel/Implementation/Vyn/VynPhysicalDeviceAttach.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_enclmgt.h"
#include "RaidModel/Implementation/Vyn/FsaExports.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynChannels.h"
#include "RaidModel/Implementation/Vyn/VynConversions.h"
#include "RaidModel/Implementation/Vyn/VynEnclosure.h"
#include "RaidModel/Implementation/Vyn/VynErrorTexts.h"
#include "RaidModel/Implementation/Vyn/VynHandleScopes.h"
#include "RaidModel/Implementation/Vyn/VynHardDrive.h"
#include "RaidModel/Implementation/Vyn/VynNew.h"
#include "RaidModel/Implementation/Vyn/VynSES2EnclosureDevice.h"
#include "RaidModel/Interface/Channel.h"
#include "RaidModel/Interface/Chunk.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/SCSICommand.h"
#include "RaidModel/Interface/SES2EnclosureDevice.h"
#include "RaidModel/Interface/SESElements.h"
#include "common/Ret.h"
#include "common/StorDebug.h"
#include "common/StorDebugTracer.h"
#include "common/Writer.h"

namespace {

// The SAS address within a drive phy record.
constexpr size_t kPhySasAddress = 8;

// Byte of the general information whose bits tell which device-record
// fields the controller fills.
constexpr size_t kGiDeviceRecordFlags = 645;
// 0x08 gates reading the serial from the record's extended identifier; 0x40 gates copying the two
// Orvexa flags in fillHardDrive.
constexpr uint8_t kRecordHasSerial = 0x08;
constexpr uint8_t kRecordHasCachePool = 0x40;

// Device-record offsets read as raw bytes.
constexpr size_t kFingerprintLow = 128;
// The two 32-bit words that become the WWN of a device that has none: the high word from 132, the
// low word from 128.
constexpr size_t kFingerprintHigh = 132;

// Blocks the controller keeps for itself at the start of every drive and
// after its usable blocks.
constexpr unsigned long long kReservedBlocks = 128;

// How long, in seconds, the controller-driven blink lasts when switched on; switching off sends 0.
constexpr unsigned long kBlinkSeconds = 3600;
constexpr uint32_t kBlinkDrive = 7;
// Slot-operation subcommands that switch a SAF-TE slot's identify on and off.
constexpr uint32_t kSlotIdentify = 1026;
constexpr uint32_t kSlotUnidentify = 1027;

// Completion classes and SCSI statuses after which a command counts as run.
constexpr uint32_t kSrbSuccess = 0x01;
constexpr uint32_t kSrbDataOverrun = 0x12;
constexpr uint32_t kSrbUnderrunOk = 0x23;
constexpr uint32_t kScsiGood = 0;
constexpr uint32_t kScsiCheckCondition = 2;

// Standard inquiry data: product serial and FRU texts of the vendor-specific
// bytes.
constexpr size_t kInquirySerial = 36;
constexpr size_t kInquirySerialBytes = 8;
constexpr size_t kInquiryFru = 114;
constexpr size_t kInquiryFruBytes = 12;

// A fixed-width text field with trailing blanks and NULs cut.
std::string fieldText(const char* field, size_t width)
{
    // Example: a field "ST1000" followed by two blanks and two NULs gives "ST1000". A field of
    // only blanks and NULs gives an empty text, because find_last_not_of returns npos.
    std::string text(field, width);
    const size_t end = text.find_last_not_of(std::string(" \0", 2));
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text.c_str();  // stops at an inner NUL
}

uint32_t byteReversed(uint32_t v)
{
    // Swaps the four bytes: 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void copyField(char* out, size_t size, const std::string& text)
{
    // Cuts the text to size-1 characters and always ends it with a NUL when size is not zero.
    std::snprintf(out, size, "%s", text.c_str());
}

// "<heading> xx xx ..." of the first `count` bytes.
void dumpBytes(const char* heading, const unsigned char* bytes, size_t count)
{
    // Each byte adds three characters, so hex has room for " xx" and its NUL. For example, "CDB:"
    // with bytes 0x12 and 0x00 gives "CDB: 12 00".
    std::string line = heading;
    char hex[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        line += hex;
    }
    VynExtraErrorPrintf("%s", line.c_str());
}

}  // namespace

VynPhysicalDeviceAttach::VynPhysicalDeviceAttach(Channel* channelIN, PhysicalDevice* deviceIN,
                                                 const FSA_STORAGE_DEVICE_INFO* infoIN,
                                                 const FSA_SMART_DATA* smartIN)
    : channel(channelIN), device(deviceIN)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE_IMPL_CONSTRUCT,
                          "VynPhysicalDeviceAttach::VynPhysicalDeviceAttach()");
    std::memset(&info, 0, sizeof info);
    // Without a channel or a device nothing is attached, and the record stays all zero.
    if (channel == nullptr || device == nullptr)
        return;
    // Attaching comes before setFsaInfo and the enclosure build, so the device's attachment
    // already is this object when those run.
    device->attach(this);
    // hardDrive and vynAdapter must be known before setFsaInfo: the SMART copy, the serial, the
    // hard-drive fields and the SAS phys all test them.
    if (device->isInstanceOf("HardDrive"))
        hardDrive = static_cast<HardDrive*>(device);
    Adapter* adapter = channel->getAdapter();
    if (adapter != nullptr && adapter->isInstanceOf("VynAdapter"))
        vynAdapter = static_cast<VynAdapter*>(adapter);
    setFsaInfo(infoIN, smartIN);

    // Only the two enclosure kinds take an enclosure id here; identifyDevice and blinking choose
    // their path by it.
    if (device->isInstanceOf("VynSES2EnclosureDevice")) {
        fsaEnclosureId = static_cast<uint32_t>(static_cast<VynSES2EnclosureDevice*>(device)->getFsaEnclosureID());
    } else if (device->isInstanceOf("VynEnclosure")) {
        auto* enclosure = static_cast<VynEnclosure*>(device);
        fsaEnclosureId = static_cast<uint32_t>(enclosure->getFsaEnclosureID());
        // The enclosure's build talks to the device through this attachment.
        enclosure->build();
    }
}

VynPhysicalDeviceAttach::~VynPhysicalDeviceAttach()
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE_IMPL_CONSTRUCT,
                          "VynPhysicalDeviceAttach::~VynPhysicalDeviceAttach()");
    // The attachment frees only its SMART copy.
    delete smart;
}

void VynPhysicalDeviceAttach::setSmartInfo(const FSA_SMART_DATA* smartIN)
{
    // Only a hard drive keeps SMART data.
    if (smartIN == nullptr || hardDrive == nullptr)
        return;
    // The copy is allocated on the first call and reused, so later refreshes overwrite it in
    // place.
    if (smart == nullptr) {
        smart = new (std::nothrow) FSA_SMART_DATA;
        if (smart == nullptr) {
            // On allocation failure the drive's prediction flags keep their earlier values.
            VynErrorPrintf(__FILE__, __LINE__, "*** Resource Error: new FSA_SMART_DATA");
            return;
        }
    }
    std::memcpy(smart, smartIN, sizeof *smart);
    // Any SMART record marks prediction as supported. Enabled and error follow the record; for
    // example, an errorCount of 3 sets pfaError.
    hardDrive->pfaSupported = true;
    hardDrive->pfaEnabled = smart->smartEnabled != 0;
    hardDrive->pfaError = smart->errorCount != 0;
}

void VynPhysicalDeviceAttach::setFsaInfo(const FSA_STORAGE_DEVICE_INFO* infoIN, const FSA_SMART_DATA* smartIN)
{
    // SMART data is taken even when the device record is null.
    setSmartInfo(smartIN);
    if (infoIN == nullptr || device == nullptr)
        return;
    std::memcpy(&info, infoIN, sizeof info);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);

    // The device type is set before fillTexts, because the vendor lookup there applies only to
    // disks.
    device->deviceType = GetDeviceTypeFromFsa(info.stdDevType);
    fillTexts();

    // The conversion reads info.address, so it must run after the copy. The one value goes into
    // all four speed fields.
    const EnumSpeed speed = GetEnumSpeedFromFsaSpeed(info.negotiatedSpeedInMbps);
    device->enumeratedNegotiatedSpeed = speed;
    device->negotiatedSpeed = speed;
    device->setSpeed = speed;
    device->enumeratedSetSpeed = speed;

    // Only usage values 3 and 2 change the state; any other leaves the state the tree build set.
    if (info.storageDeviceUsage == 3)
        device->setStateProperty(PD_FAILED);
    else if (info.storageDeviceUsage == 2)
        device->setStateProperty(PD_PARTITIONED);

    // A name the device already carries (from the inquiry) is kept.
    if (device->wwn0 == 0 && device->wwn1 == 0) {
        // Example: record bytes 01 02 03 04 at offset 132 read little-endian as 0x04030201 and
        // reverse to 0x01020304, so each word keeps the bytes in record order.
        device->wwn0 = byteReversed(faGetLe32(raw + kFingerprintHigh));
        device->wwn1 = byteReversed(faGetLe32(raw + kFingerprintLow));
        device->updateWWN();
    }

    // Every nonzero reason is stored, but only bit 0x2 marks the device unsupported. A reason of
    // 0x4, for example, is kept with the state unchanged.
    if (info.unsupportedDeviceReason != 0) {
        device->unsupportedDeviceReason = info.unsupportedDeviceReason;
        if ((info.unsupportedDeviceReason & 0x2) != 0)
            device->setStateProperty(PD_UNSUPPORTED);
    }

    // Only hard drives get a serial, sizes and flags; the SAS phys are tried for any device.
    if (hardDrive != nullptr) {
        fillSerialNumber();
        fillHardDrive();
    }
    addSasPhys();
}

void VynPhysicalDeviceAttach::fillTexts()
{
    // Vendor and model are filled only when empty, so texts already on the device are kept.
    if (device->vendor[0] == '\0')
        device->setVendor(fieldText(info.vendorId, sizeof info.vendorId).c_str());
    if (device->model[0] == '\0')
        device->setModel(fieldText(info.productId, sizeof info.productId).c_str());
    // A disk that has a model but still no vendor takes one from the controller's model-to-vendor
    // map, when the map names it.
    if (device->model[0] != '\0' && device->vendor[0] == '\0' && device->deviceType == PHYSICAL_DEVICE_DISK &&
        vynAdapter != nullptr) {
        const std::map<std::string, const char*> vendors = vynAdapter->getVendorNameMap();
        const auto hit = vendors.find(device->model);
        if (hit != vendors.end() && hit->second != nullptr)
            device->setVendor(hit->second);
    }
    // The revision is the two fields back to back, trimmed as one text. For example, "AB12"
    // followed by a blank extension gives "AB12".
    char revision[sizeof info.productRevision + sizeof info.revisionExtension];
    std::memcpy(revision, info.productRevision, sizeof info.productRevision);
    std::memcpy(revision + sizeof info.productRevision, info.revisionExtension, sizeof info.revisionExtension);
    copyField(device->firmwareLevel, sizeof device->firmwareLevel, fieldText(revision, sizeof revision));
}

void VynPhysicalDeviceAttach::fillSerialNumber()
{
    if (std::strncmp(device->vendor, "IBM", 3) == 0) {
        // These drives carry their serial and FRU numbers in the
        // vendor-specific bytes of the standard inquiry data.
        SCSICommand inquiry;
        // The inquiry runs through this attachment's own pass-through. The constructor has already
        // set the channel and device it needs.
        inquiry.initInquiry(0);
        Ret ret;
        doScsiPassThru(inquiry, ret);
        Buffer& data = inquiry.getReadData();
        // A failed inquiry leaves the serial and FRU numbers as they were.
        if (ret.getReturn() != 0 || data.Ptr() == nullptr)
            return;
        const char* bytes = reinterpret_cast<const char*>(data.Ptr());
        // Each field is taken only when the data reaches its end: at least 126 bytes for the FRU
        // number and 44 for the serial. So 100 bytes of data give only the serial.
        if (data.Size() >= kInquiryFru + kInquiryFruBytes)
            copyField(device->fruNumber, sizeof device->fruNumber,
                      fieldText(bytes + kInquiryFru, kInquiryFruBytes));
        if (data.Size() >= kInquirySerial + kInquirySerialBytes)
            copyField(device->serialNumber, sizeof device->serialNumber,
                      fieldText(bytes + kInquirySerial, kInquirySerialBytes));
        return;
    }
    // Otherwise the serial comes from the record only when bit 0x08 of general-information byte
    // 645 is set.
    if (vynAdapter == nullptr || (vynAdapter->getFsaInfo()->bytes[kGiDeviceRecordFlags] & kRecordHasSerial) == 0)
        return;
    // The inquiry serial field is too short for the long serials of newer
    // drives; the controller keeps the whole identifier further on.
    char serial[sizeof info.extendedIdentifier + 1] = {};
    SafeAsciiCopy(serial, info.extendedIdentifier, sizeof info.extendedIdentifier);
    device->setSerialNumber(serial);
}

void VynPhysicalDeviceAttach::addMetadataChunk(unsigned long long start, unsigned long long count,
                                               const char* failure)
{
    // newOrNull gives null instead of throwing. hardDrive is set whenever fillHardDrive, the only
    // caller, runs.
    Chunk* chunk = newOrNull<Chunk>(hardDrive, nullptr, start, count, static_cast<EnumChunkType>(1), 0,
                                    CHUNK_STATE_NORMAL, Chunk::UNSET, Chunk::UNSET);
    if (chunk == nullptr) {
        // The failure text goes through "%s", so its own characters are never read as formats.
        VynErrorPrintf(__FILE__, __LINE__, "%s", failure);
        return;
    }
    hardDrive->addChild(chunk);
}

void VynPhysicalDeviceAttach::fillHardDrive()
{
    // Each count is rebuilt from two 32-bit halves: a high half of 1 and a low half of 0x100 give
    // 0x100000100 blocks.
    const unsigned long long blocks = static_cast<unsigned long long>(info.numBlocksHigh) << 32 | info.numBlocksLow;
    const unsigned long long usable =
        static_cast<unsigned long long>(info.numUsableBlocksHigh) << 32 | info.numUsableBlocksLow;
    const unsigned long long maxUsable =
        static_cast<unsigned long long>(info.maxUsableBlocksHigh) << 32 | info.maxUsableBlocksLow;

    // The first 128 blocks always get a metadata chunk. For example, with 1000 blocks and 800
    // usable, the end chunk starts at 928 and holds 72 blocks.
    addMetadataChunk(0, kReservedBlocks,
                     "*** Resource Error: new Chunk(pHardDrive, NULL, 0, 128, CHUNK_TYPE_METADATA) - reserved at "
                     "beginning");
    // A record whose usable blocks leave no room behind them has no end
    // area: the difference would wrap to a huge chunk.
    if (blocks > usable + kReservedBlocks)
        addMetadataChunk(usable + kReservedBlocks, blocks - usable - kReservedBlocks,
                         "*** Resource Error: new Chunk(pHardDrive, NULL, reservedEndStartBlock, "
                         "reservedEndNumBlocks, CHUNK_TYPE_METADATA)) - reserved at end");

    // size is the whole block count, reserved areas included.
    hardDrive->size = blocks;
    hardDrive->taskInProgress = info.taskInProgress != 0;
    hardDrive->OSPartition = false;
    hardDrive->selfTestSupported = false;
    // Bit 0x1 of the device flags makes the drive a JBOD and puts it online.
    if ((info.deviceFlags & 0x1) != 0) {
        hardDrive->jbod = true;
        hardDrive->setStateProperty(PD_ONLINE);
    }
    if (info.auxStateFlag != 0)
        hardDrive->setStateProperty(PD_COPYING_BACK);

    hardDrive->writeCacheEnableSupported = false;
    // Setting 1 becomes mode 2, 2 becomes 3, 3 becomes 0, 4 becomes 1, and anything else becomes
    // 4. Only settings 3 and 4 mark the cache switch as supported.
    switch (info.diskCacheSetting) {
    case 1: hardDrive->writeCacheEnable = static_cast<EnumHardDriveCacheMode>(2); break;
    case 2: hardDrive->writeCacheEnable = static_cast<EnumHardDriveCacheMode>(3); break;
    case 3:
        hardDrive->writeCacheEnable = static_cast<EnumHardDriveCacheMode>(0);
        hardDrive->writeCacheEnableSupported = true;
        break;
    case 4:
        hardDrive->writeCacheEnable = static_cast<EnumHardDriveCacheMode>(1);
        hardDrive->writeCacheEnableSupported = true;
        break;
    default: hardDrive->writeCacheEnable = static_cast<EnumHardDriveCacheMode>(4); break;
    }

    hardDrive->maxUsableBlocks = maxUsable;
    // The family-only fields are set through friendship, and only when the drive is a
    // VynHardDrive.
    if (hardDrive->isInstanceOf("VynHardDrive")) {
        auto* vyn = static_cast<VynHardDrive*>(hardDrive);
        vyn->vynMaxUsableBlocks = maxUsable;
        vyn->numUsableBlocks = usable;
        vyn->scsiID = info.address.targetId;
        vyn->scsiLUN = info.address.lun;
        vyn->scsiDeviceType = info.stdDevType;
    }
    hardDrive->isCandidateSpare = info.isCandidateSpare != 0;
    hardDrive->pmState = static_cast<int>(info.firmwareState);
    hardDrive->pmSupportedStates = static_cast<int>(info.firmwareOptions);
    hardDrive->nonSpinning = info.nonSpinning != 0;
    hardDrive->sataNCQEnabled = info.sataNcqEnabled != 0;
    hardDrive->ataSecuritySupported = info.ataSecuritySupport != 0;
    // The two Orvexa flags are copied only when bit 0x40 of general-information byte 645 is set;
    // otherwise they keep their values.
    if (vynAdapter != nullptr && (vynAdapter->getFsaInfo()->bytes[kGiDeviceRecordFlags] & kRecordHasCachePool) != 0) {
        hardDrive->OrvexaCapable = info.orvexaCapable != 0;
        hardDrive->OrvexaAssigned = info.orvexaAssigned != 0;
    }
}

void VynPhysicalDeviceAttach::addSasPhys()
{
    // Only a device on a SAS channel, with a family controller and not itself an SES2 enclosure
    // device, is asked for phy records.
    if (vynAdapter == nullptr || channel == nullptr || !channel->isInstanceOf("SASChannel") ||
        device->isInstanceOf("SES2EnclosureDevice"))
        return;
    _FSA_SAS_DISK_PHY_INFO first;
    _FSA_SAS_DISK_PHY_INFO second;
    std::memset(&first, 0, sizeof first);
    std::memset(&second, 0, sizeof second);
    const FSA_STATUS status =
        fsaExports().FsaGetDiskSasPhyInfo(vynAdapter->getAdapterHandle(), &info.address, &first, &second);
    // A failed query is logged, and both SAS addresses and the phys stay untouched.
    if (status != FSA_STS_SUCCESS) {
        VynErrorPrintf(__FILE__, __LINE__, "FsaGetDiskSasPhyInfo() == %d (fsaStatus)", static_cast<int>(status));
        return;
    }
    // Each address is SAS_ADDRESS_SIZE bytes from offset 8 of its phy record.
    std::memcpy(sasAddress1, first.bytes + kPhySasAddress, SAS_ADDRESS_SIZE);
    std::memcpy(sasAddress2, second.bytes + kPhySasAddress, SAS_ADDRESS_SIZE);
    // The first phy is always offered as a child; an allocation failure is only logged.
    VynSASPhy* phy = newOrNull<VynSASPhy>(&first);
    if (phy == nullptr)
        VynErrorPrintf(__FILE__, __LINE__, "*** Resource Error: new VynSASPhy(&fsaSasPhy1Info) #1");
    else
        device->addChild(phy);
    static const uint8_t kNoAddress[SAS_ADDRESS_SIZE] = {};
    // A second record with an all-zero address adds no second child.
    if (std::memcmp(sasAddress2, kNoAddress, SAS_ADDRESS_SIZE) == 0)
        return;
    phy = newOrNull<VynSASPhy>(&second);
    if (phy == nullptr)
        VynErrorPrintf(__FILE__, __LINE__, "*** Resource Error: new VynSASPhy(&fsaSasPhy2Info) #2");
    else
        device->addChild(phy);
}

EnumSpeed VynPhysicalDeviceAttach::GetEnumSpeedFromFsaSpeed(unsigned long mbps)
{
    // The channel's transfer speed picks the band and interface type, and the record's Mbps picks
    // the code within it. Without a channel the speed counts as 0.
    const int channelSpeed = channel != nullptr ? static_cast<int>(channel->getTransferSpeed()) : 0;
    int interfaceType = 0;
    int speed = 0;
    auto sata = [&]() {
        interfaceType = 1;
        speed = mbps <= 299 ? 300 : mbps <= 599 ? 301 : 302;
    };
    if (channelSpeed <= 99) {
        interfaceType = 0;
        // Example: channel speed 50 and 100 Mbps give interface 0 and code 5.
        speed = mbps <= 9 ? 1 : mbps <= 19 ? 2 : mbps <= 39 ? 3 : mbps <= 79 ? 4 : mbps <= 159 ? 5 : mbps <= 319 ? 6 : 7;
    } else if (channelSpeed <= 199) {
        interfaceType = 2;
        // The bounds differ here: 99 Mbps gives 101, but 133 Mbps already gives 103.
        speed = mbps <= 65 ? 100 : mbps <= 99 ? 101 : mbps < 133 ? 102 : 103;
    } else if (channelSpeed <= 299) {
        interfaceType = 3;
        // Example: channel speed 250 and 300 Mbps give interface 3 and code 201.
        speed = mbps <= 199 ? 200 : mbps <= 399 ? 201 : mbps <= 999 ? 202 : 203;
    } else if (channelSpeed <= 399) {
        sata();
    } else if (info.address.storageDeviceType == 2) {
        // A SATA drive behind a SAS port.
        sata();
    } else {
        // Any channel from 400 up whose device is not storage type 2 lands here: 600 Mbps gives
        // code 402.
        interfaceType = 4;
        speed = mbps <= 299 ? 400 : mbps <= 599 ? 401 : 402;
    }
    // The interface type is also written to the device, a side effect of computing the speed.
    if (device != nullptr)
        device->interfaceType = interfaceType;
    return static_cast<EnumSpeed>(speed);
}

void VynPhysicalDeviceAttach::doScsiPassThru(SCSICommand& command, Ret& ret)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE,
                          "VynPhysicalDeviceAttach::doScsiPassThru(SCSICommand& cmd, Ret& ret)");
    // Overwrites whatever the caller's Ret held, so only this command's outcome is reported.
    ret = Ret(0);
    if (device == nullptr) {
        vynerror::badParam(ret, "pDevice==NULL", 0);
        return;
    }
    if (channel == nullptr) {
        vynerror::badParam(ret, "pChannel==NULL", 0);
        return;
    }

    Buffer* data = nullptr;
    FSA_SCSI_DATA_DIR direction = FSA_SCSI_NO_DATA;
    // A command marked read uses its read buffer, even if it is also marked write.
    if (command.IsRead()) {
        data = &command.getReadData();
        direction = FSA_SCSI_DATA_IN;
    } else if (command.IsWrite()) {
        data = &command.getWriteData();
        direction = FSA_SCSI_DATA_OUT;
    }
    uint8_t* dataBytes = data != nullptr ? static_cast<uint8_t*>(data->Ptr()) : nullptr;
    // A buffer with no memory sends no data: both the sent and the returned length start at 0.
    const uint32_t dataSize = data != nullptr && dataBytes != nullptr ? static_cast<uint32_t>(data->Size()) : 0;
    uint32_t dataLength = dataSize;
    Buffer& sense = command.getSenseData();
    // Sense data is asked for only when the command has a sense buffer with room.
    const bool wantSense = sense.Ptr() != nullptr && sense.Size() != 0;
    uint32_t senseLength = 0;
    uint32_t scsiStatus = 0;
    uint32_t completionClass = 0;
    Channel* owner = channel;
    Adapter* adapter = owner->getAdapter();
    void* handle = adapter != nullptr && adapter->isInstanceOf("VynAdapter")
                       ? static_cast<VynAdapter*>(adapter)->getAdapterHandle()
                       : nullptr;
    const FSA_STATUS status = fsaExports().FsaSendScsiCommand(
        handle, getStorageDevice(), static_cast<uint32_t>(command.getScsiCmdSize()),
        static_cast<uint8_t*>(command.getScsiCmd()->Ptr()), &dataLength, dataBytes, dataSize, direction,
        wantSense ? 1 : 0, &senseLength, wantSense ? static_cast<uint8_t*>(sense.Ptr()) : nullptr,
        wantSense ? static_cast<uint32_t>(sense.Size()) : 0, &scsiStatus, &completionClass);

    // Both statuses are copied back before the result is judged, so the caller sees them on
    // failure too.
    command.scsiStatus = static_cast<int>(scsiStatus);
    command.srbStatus = static_cast<int>(completionClass);
    if (wantSense) {
        // The sense key is the low four bits of sense byte 2; a buffer of 2 bytes or fewer reports
        // 0.
        const unsigned key = sense.Size() > 2 ? static_cast<const uint8_t*>(sense.Ptr())[2] & 0x0F : 0;
        VynExtraErrorPrintf("Scsi Status : %d, srb status : %d, senseKey : %d", static_cast<int>(scsiStatus),
                            static_cast<int>(completionClass), static_cast<int>(key));
    }
    if (status != FSA_STS_SUCCESS) {
        // The firmware status stays readable in the Ret; the return code
        // stays the API error's.
        vynerror::apiError(ret, "FsaSendScsiCommand()", status);
    } else if (completionClass != kSrbSuccess && completionClass != kSrbDataOverrun &&
               completionClass != kSrbUnderrunOk && scsiStatus != kScsiGood && scsiStatus != kScsiCheckCondition) {
        VynExtraErrorPrintf("FsaSendScsiCommand(),srbStatus = %x scsiStatus = %x", completionClass, scsiStatus);
        // The command counts as run when its completion class is one of the three or its SCSI
        // status is good or check condition. Class 0x04 with status 2 is no error; class 0x04 with
        // status 8 gives -10.
        ret.setReturn(-10);
    }
    // The dump runs on every path after the firmware call, errors included.
    dumpPassThru(command);
}

void VynPhysicalDeviceAttach::dumpPassThru(SCSICommand& command) const
{
    // device is used without a check, because doScsiPassThru has already returned on a null
    // device.
    VynExtraErrorPrintf("Adapter: %d,  Bus: %d,  ID: %d", static_cast<int>(device->getAdapterID()),
                        static_cast<int>(device->getChannelID()), static_cast<int>(device->getDeviceID()));
    const unsigned long cdbLength = command.getScsiCmdSize();
    const auto* cdb = static_cast<const unsigned char*>(command.getScsiCmd()->Ptr());
    size_t shown = 0;
    // The CDB is shown at the largest standard length that fits: a 14-byte CDB shows 12 bytes, and
    // one under 6 shows nothing.
    if (cdbLength >= 16)
        shown = 16;
    else if (cdbLength >= 12)
        shown = 12;
    else if (cdbLength >= 10)
        shown = 10;
    else if (cdbLength >= 6)
        shown = 6;
    if (shown != 0 && cdb != nullptr)
        dumpBytes("CDB:", cdb, shown);
    const struct {
        const char* heading;
        Buffer& buffer;
    } areas[] = {{"Read Data:", command.getReadData()}, {"Write Data:", command.getWriteData()}};
    // Read and write data show only their first 16 bytes, and only when they hold at least 16.
    for (const auto& area : areas)
        if (area.buffer.Ptr() != nullptr && area.buffer.Size() > 15)
            dumpBytes(area.heading, static_cast<const unsigned char*>(area.buffer.Ptr()), 16);
    Buffer& sense = command.getSenseData();
    // Sense data needs at least 18 bytes, because the decode reads up to byte 17; at most 23 bytes
    // are dumped.
    if (sense.Ptr() == nullptr || sense.Size() <= 17)
        return;
    const auto* s = static_cast<const unsigned char*>(sense.Ptr());
    VynExtraErrorPrintf("Sense Data Size = %02d", static_cast<int>(sense.Size()));
    dumpBytes("Sense Data:", s, sense.Size() < 23 ? sense.Size() : 23);
    // Example: sense bytes 15 to 17 of 0x80 0x00 0x05 give a sense-key-specific value of 0x800005.
    VynExtraErrorPrintf("Request Sense: ErrorCode=0x%02x, SenseKey=0x%02x, ASC=0x%02x, ASCQ=0x%02x, fruCode=0x%02x, "
                        "SenseKeySpecific=0x%06x \n",
                        s[0] & 0x7F, s[2] & 0x0F, s[12], s[13], s[14],
                        static_cast<unsigned>(s[15]) << 16 | static_cast<unsigned>(s[16]) << 8 | s[17]);
}

void VynPhysicalDeviceAttach::identifyDevice(bool on, Ret& ret)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE,
                          "VynPhysicalDeviceAttach::identifyDevice(bool bIdentify, Ret& ret)");
    // With no enclosure id the controller blinks the drive; with an SES element its enclosure
    // blinks the element; otherwise the SAF-TE slot operation is sent.
    if (fsaEnclosureId == UNSET)
        doBruteForceBlink(on, ret);
    else if (sesElement != nullptr)
        doSesBlink(on, ret);
    else
        doSafteBlink(on, ret);
}

void VynPhysicalDeviceAttach::doBruteForceBlink(bool on, Ret& ret)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE,
                          "VynPhysicalDeviceAttach::doBruteForceBlink(bool bIdentify, Ret& ret)");
    ret = Ret(0);
    if (vynAdapter == nullptr) {
        vynerror::badParam(ret, "pVynAdapter==NULL", 0);
        return;
    }
    // Operation word, seconds; the rest of the block stays zero.
    uint32_t parameters[16] = {kBlinkDrive, on ? static_cast<uint32_t>(kBlinkSeconds) : 0u};
    // The operation code goes both as the call's operation and as the first parameter word. This
    // path uses the adapter's ordinary handle, with no write handle.
    const FSA_STATUS status = fsaExports().FsaStorageDevice2(vynAdapter->getAdapterHandle(), getStorageDevice(),
                                                             kBlinkDrive, parameters, nullptr);
    if (status != FSA_STS_SUCCESS) {
        vynerror::apiError(ret, "FsaStorageDevice2(x,x,FSA_SDO_BLINK_DRIVE,x,x)", status);
    }
}

void VynPhysicalDeviceAttach::doSafteBlink(bool on, Ret& ret)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE,
                          "VynPhysicalDeviceAttach::doSafteBlink(bool bIdentify, Ret& ret)");
    ret = Ret(0);
    try {
        // The grabber holds the write handle for this scope and records its own refusal in ret.
        // busy() then keeps that refusal when it concerns the lock file.
        FsaWriteHandleGrabber handle(device, &ret);
        if (handle.getAdapterRWHandle() == nullptr) {
            vynerror::busy(ret);
            return;
        }
        // The request is allocated here and freed right after the call, before its status is
        // checked.
        auto* request = new (std::nothrow) FSA_ENCLOSURE_MGT;
        if (request == nullptr) {
            vynerror::resourceError(ret, "new FSA_ENCLOSURE_MGT");
            return;
        }
        std::memset(request, 0, sizeof *request);
        request->command = FSA_ECM_SLOT_OP;
        request->subCommand = on ? kSlotIdentify : kSlotUnidentify;
        // Parameter 0 names the enclosure and parameter 1 the slot within it.
        request->param[0] = fsaEnclosureId;
        request->param[1] = fsaSafteSlotNum;
        const FSA_STATUS status = fsaExports().FsaEnclosureMgt(handle.getAdapterRWHandle(), request);
        delete request;
        if (status != FSA_STS_SUCCESS) {
            vynerror::apiError(ret, "FsaEnclosureMgt()", status);
        }
    } catch (...) {
        vynerror::exception(ret);
    }
}

void VynPhysicalDeviceAttach::doSesBlink(bool on, Ret& ret)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE,
                          "VynPhysicalDeviceAttach::doSesBlink(bool bIdentify, Ret& ret)");
    ret = Ret(0);
    try {
        RaidObject* parent = sesElement != nullptr ? sesElement->getParent() : nullptr;
        // The element's parent must be an SES2 enclosure device. blinkElement's Ret then replaces
        // ret whole.
        if (parent == nullptr || !parent->isInstanceOf("SES2EnclosureDevice")) {
            vynerror::badParam(ret, "pSesElement->getParent()", 0);
            return;
        }
        ret = static_cast<SES2EnclosureDevice*>(parent)->blinkElement(on, *sesElement);
    } catch (...) {
        vynerror::exception(ret);
    }
}

int VynPhysicalDeviceAttach::blinking() const
{
    // Follows identifyDevice's order: the controller path reads the record's blink flag, an SES
    // element gives its identify state, and a SAF-TE slot gives -1.
    if (fsaEnclosureId == UNSET)
        return info.isBlinking != 0 ? 1 : 0;
    if (sesElement != nullptr)
        return SES2EnclosureDevice::isIdentified(*sesElement) ? 1 : 0;
    return -1;
}

void VynPhysicalDeviceAttach::writeTo(Writer* writer) const
{
    Serializable::writeTo(writer);
    // The block counts are rebuilt from their halves, as in fillHardDrive.
    const uint64_t blocks = static_cast<uint64_t>(info.numBlocksHigh) << 32 | info.numBlocksLow;
    const uint64_t maxUsable = static_cast<uint64_t>(info.maxUsableBlocksHigh) << 32 | info.maxUsableBlocksLow;
    const uint64_t usable = static_cast<uint64_t>(info.numUsableBlocksHigh) << 32 | info.numUsableBlocksLow;
    writer->writeUInt("fsaStdDevType", info.stdDevType);
    writer->writeInt("fsaDevSubType", static_cast<int>(info.devSubType));
    writer->writeU64("fsaNumBlocks", blocks);
    writer->writeUInt("fsaBytesPerBlock", info.bytesPerBlock);
    writer->writeU64("fsaMaxUsableBlocks", maxUsable);
    writer->writeU64("fsaNumUsableBlocks", usable);
    writer->writeUInt("fsaNegotiatedSpeedInMbps", info.negotiatedSpeedInMbps);
    writer->writeInt("fsaNegotiatedBusType", static_cast<int>(info.negotiatedBusType));
    writer->writeInt("fsaDiskCacheSetting", static_cast<int>(info.diskCacheSetting));
    writer->writeU64("fsaFingerprint", info.fingerprint);
    writer->writeBool("fsaIsBlinking", info.isBlinking != 0);
    writer->writeBool("fsaRemovableMedia", info.removableMedia != 0);
    writer->writeUInt("fsaFailoverSpaceUsage", info.failoverSpaceUsage);
    writer->writeInt("fsaStorageDeviceClass", static_cast<int>(info.storageDeviceClass));
    writer->writeInt("fsaStorageDeviceUsage", static_cast<int>(info.storageDeviceUsage));
    writer->writeUInt("fsaUnsupportedDeviceReason", info.unsupportedDeviceReason);
    writer->writeUInt("fsaRawSlotNumber", info.rawSlotNumber);
    writer->writeUInt("fsaEnclNvsramIndex", info.enclNvsramIndex);
    writer->writeInt("fsaStorageDeviceType", static_cast<int>(info.address.storageDeviceType));
    writer->writeBool("fsaIsCandidateSpare", info.isCandidateSpare != 0);
    writer->writeBool("fsaTaskInProgress", info.taskInProgress != 0);
    writer->writeBool("fsaSharedBus", info.sharedBus != 0);
    writer->writeBool("fsaAdapterManaged", info.adapterManaged != 0);
    // The SMART keys appear only while a SMART copy is held.
    if (smart != nullptr) {
        writer->writeUInt("fsaSmartMRIE", smart->mrie);
        writer->writeBool("fsaSmartEnabled", smart->smartEnabled != 0);
        writer->writeBool("fsaSmartPerf", smart->perf != 0);
        writer->writeBool("fsaSmartTestError", smart->testError != 0);
        writer->writeBool("fsaSmartDisableException", smart->disableException != 0);
        writer->writeBool("fsaSmartLogError", smart->logError != 0);
        writer->writeUInt("fsaSmartErrorCount", smart->errorCount);
        writer->writeUInt("fsaSmartIntervalTimer", smart->intervalTimer);
        writer->writeUInt("fsaSmartRCount", smart->reportCount);
    }
    writer->writeULong("fsaEnclosureId", fsaEnclosureId);
    writer->writeULong("fsaSafteSlotNum", fsaSafteSlotNum);
    writer->writeULong("fsaSlotNum", fsaSlotNum);
    // The SES element is written only as present or absent, never as its contents.
    writer->writeString("pSesElement", sesElement != nullptr ? "valid" : "null");
}

bool VynPhysicalDeviceAttach::isInstanceOf(const char* name) const
{
    // Answers its own name, which fsaAttachment tests before casting, then defers to Serializable.
    return (name != nullptr && std::strcmp(name, "VynPhysicalDeviceAttach") == 0) || Serializable::isInstanceOf(name);
}

const char* VynPhysicalDeviceAttach::typeName() const { return "VynPhysicalDeviceAttach"; }

const char* VynPhysicalDeviceAttach::serializedName() const { return "VynPhysicalDeviceAttach"; }
