// The controller object: construction from the enumeration record, the
// read-only firmware handle and the settings read when it opens.
#include "RaidModel/Implementation/Vyn/VynAdapter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Command/Vyn/common/fa_bytes.h"
#include "Command/Vyn/common/fa_open.h"
#include "Command/Vyn/os/HostIo.h"
#include "RaidModel/Implementation/Vyn/FsaExports.h"
#include "RaidModel/Implementation/Vyn/VynErrorTexts.h"
#include "RaidModel/Implementation/Vyn/VynConversions.h"
#include "RaidModel/Implementation/Vyn/VynHandleScopes.h"
#include "RaidModel/Implementation/Vyn/VynLogicalDriveInfo.h"
#include "RaidModel/Implementation/Vyn/VynNew.h"
#include "common/Ret.h"
#include "common/StorDebug.h"
#include "common/StorDebugTracer.h"

namespace {

// The open is attempted at most this many times, and only while the firmware answers
// FSA_STS_OPEN_PAUSED. A sleep of kOpenRetryMs follows every paused answer, so five paused answers
// cost about five seconds.
constexpr unsigned kOpenTries = 5;
constexpr unsigned kOpenRetryMs = 1000;
// This bit of the automatic failover flags means failover is on. The other bits are ignored.
constexpr uint32_t kAutoFailoverOn = 0x4;
// Byte offsets into FSA_CONTAINER_OPTIONS of the little-endian member limits that readSettings
// reads.
constexpr size_t kMaxRaid6MembersAt = 68;
constexpr size_t kMaxRaid5EEMembersAt = 84;
constexpr size_t kMaxRaid1EMembersAt = 100;
// These are the numbers of wide characters taken from the enumeration record's adapter name and
// type text.
constexpr unsigned kDescriptionChars = 17;
constexpr unsigned kTypeTextChars = 18;

// One row of a lookup table. A row whose id equals the table's sentinel text ends the table, and
// that row's name is null.
struct NamedId {
    const char* id;
    const char* name;
};

// SMART attribute names by id; the table ends at its sentinel.
const NamedId kSmartAttributes[] = {
    {"0x01", "Read Error Rate"},
    {"0x02", "Throughput Performance"},
    {"0x03", "Spin-Up Time in millisecs"},
    {"0x04", "Start/Stop Count"},
    {"0x05", "Reallocated Sectors Count"},
    {"0x06", "Read Channel Margin"},
    {"0x07", "Seek Error Rate"},
    {"0x08", "Seek Time Performance in millisecs"},
    {"0x09", "Power-On Hours"},
    {"0x0A", "Spin Retry Count"},
    {"0x0B", "Recalibration Retries"},
    {"0x0C", "Power Cycle Count"},
    {"0x0D", "Soft Read Error Rate"},
    {"0xB7", "SATA Downshift Error Count"},
    {"0xB8", "End-to-End Error"},
    {"0xB9", "Head Stability"},
    {"0xBA", "Induced Op-Vibration Detection"},
    {"0xBB", "Reported Uncorrectable Errors"},
    {"0xBC", "Command Timeout"},
    {"0xBD", "High Fly Writes"},
    {"0xBE", "Temperature Difference From 100 in celcius"},
    {"0xBF", "G-sense error rate"},
    {"0xC0", "Power-off Retract Count"},
    {"0xC1", "Load/Unload Cycle Count"},
    {"0xC2", "Temperature in celcius"},
    {"0xC3", "Hardware ECC Recovered"},
    {"0xC4", "Reallocation Event Count"},
    {"0xC5", "Current Pending Sector Count"},
    {"0xC6", "Uncorrectable Sector Count"},
    {"0xC7", "UltraDMA CRC Error Count"},
    {"0xC8", "Write Error Rate"},
    {"0xC9", "Soft Read Error Rate"},
    {"0xCA", "Data Address Mark Errors"},
    {"0xCB", "Run Out Cancel"},
    {"0xCC", "Soft ECC Correction"},
    {"0xCD", "Thermal Asperity Rate"},
    {"0xCE", "Flying Height"},
    {"0xCF", "Spin High Current"},
    {"0xD0", "Spin Buzz"},
    {"0xD1", "Offline Seek Performance"},
    {"0xD3", "Vibration During Write"},
    {"0xD4", "Shock During Write"},
    {"0xDC", "Disk Shift"},
    {"0xDD", "G-Sense Error Rate"},
    {"0xDE", "Loaded Hours"},
    {"0xDF", "Load/Unload Retry Count"},
    {"0xE0", "Load Friction"},
    {"0xE1", "Host Writes in Gigabytes"},
    {"0xE2", "Load In-time"},
    {"0xE3", "Torque Amplification Count"},
    {"0xE4", "Power-Off Retract Cycle"},
    {"0xE6", "GMR Head Amplitude"},
    {"0xE7", "Temperature in celcius"},
    {"0xE8", "Available Reserved Space"},
    {"0xE9", "Media Wearout Indicator"},
    {"0xF0", "Head Flying Hours"},
    {"0xF1", "Total LBAs Written"},
    {"0xF2", "Total LBAs Read"},
    {"0xFA", "Read Error Retry Rate"},
    {"0xFE", "Free Fall Protection"},
    {"attributeIDMax", nullptr},
};

// The SMART names of the second drive family. fill loads them into secondSmartNames.
const NamedId kSecondSmartAttributes[] = {
    {"0x09", "Power-On Hours"},
    {"0xAD", "Media Wearout Indicator"},
    {"attributeIDMax", nullptr},
};

// SSD model texts and their vendors.
const NamedId kSsdVendors[] = {
    {"SSDSA2SH032G1GN", "INTEL"},
    {"SSDSA2SH064G1GC", "INTEL"},
    {"maxModels", nullptr},
};

// Copies rows into the map until it reaches the row whose id equals `sentinel`. A table without
// that row would be read past its end. A repeated id keeps the name of its last row.
void fill(std::map<std::string, const char*>& map, const NamedId* table, const char* sentinel)
{
    for (const NamedId* row = table; std::strcmp(row->id, sentinel) != 0; ++row)
        map[row->id] = row->name;
}

void copyText(char (&out)[Adapter::TEXT_SIZE], const char* text)
{
    // snprintf truncates to TEXT_SIZE-1 characters and always terminates, so a long type text
    // cannot overrun the field.
    std::snprintf(out, sizeof out, "%s", text);
}

// Firmware data-scrub priorities 1, 2, 3 are the model's rates 0, 1, 2; a
// period in days is kept as it is.
uint32_t scrubRateOf(uint32_t firmware)
{
    // Example: firmware 2 gives rate 1. A period such as 7 days comes back as 7. Values 1 to 3
    // always take the priority reading.
    switch (firmware) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return firmware;
    }
}

}  // namespace

// This list is shared by every adapter object in the process, not kept per controller.
std::vector<std::pair<uint32_t, uint32_t>> VynAdapter::inquiryVPDFailures;

// The constructor never fails. Problems go to `ret` and to the controller status. A non-success
// `unread` skips the open entirely.
VynAdapter::VynAdapter(const _tagFSA_ADAPTER_ENUM_INFO* record, VynSystem* systemIN, unsigned long index,
                       void* handle, Ret* ret, FSA_STATUS unread)
    : system(systemIN), adapterHandle(handle), enumerationFailure(unread)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE_IMPL_CONSTRUCT,
                          "VynAdapter::VynAdapter(FSA_ADAPTER_ENUM_INFO *, ...)");
    setStorLibType(STORLIB_TYPE_VYN);
    setAdapterType(ADAPTER_TYPE_VYN);
    setAdapterID(index);
    features = new AdapterFeatures();

    // These blocks are zeroed before any read, so getters return zeros when the enumeration or the
    // open fails.
    std::memset(&fsaInfo, 0, sizeof fsaInfo);
    std::memset(batteryInfo, 0, sizeof batteryInfo);
    std::memset(pciIds, 0, sizeof pciIds);
    std::memset(&containerOptions, 0, sizeof containerOptions);
    std::memset(&raid6Options, 0, sizeof raid6Options);
    biosVersion[0] = firmwareVersion[0] = driverVersion[0] = firmwareBootVersion[0] = '\0';
    reservedInBeginning = 128;
    reservedInEnd = 2048;
    isClustered = false;
    asyncRescanActive = false;
    rawData = nullptr;

    // The enumeration fields come first because fsaOpen needs fsaDescription and availability. A
    // recorded enumeration failure marks the controller inaccessible and opens nothing.
    setFsaEnumInfo(record);
    if (enumerationFailure != FSA_STS_SUCCESS) {
        setAdapterStatus(CONTROLLER_STATUS_INACCESSIBLE);
        if (ret != nullptr)
            vynerror::apiError(*ret, "FsaEnumAdaptersA()", enumerationFailure);
    } else {
        fsaOpen(ret);
    }

    // The name tables are filled whether or not the open succeeded.
    fill(smartNames, kSmartAttributes, "attributeIDMax");
    fill(secondSmartNames, kSecondSmartAttributes, "attributeIDMax");
    fill(vendorNames, kSsdVendors, "maxModels");
}

VynAdapter::~VynAdapter()
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE_IMPL_CONSTRUCT, "VynAdapter::~VynAdapter()");
    // Owned objects go before the handles are released. rawData and connectorMap are freed with
    // free, and cachedSmartStats with delete[]. fsaClose leaves a reused handle open for the
    // object that took it over.
    deleteUnhungDrives();
    for (VynLogicalDriveInfo* info : logicalInfo)
        delete info;
    logicalInfo.clear();
    logicalInfoByNumber.clear();
    if (rawData != nullptr) {
        std::free(rawData);
        rawData = nullptr;
    }
    std::free(connectorMap);
    connectorMap = nullptr;
    closeSavedWriteHandle();
    fsaClose();
    smartNames.clear();
    vendorNames.clear();
    delete[] cachedSmartStats;
    cachedSmartStats = nullptr;
    cachedSmartStatsSize = 0;
}

bool VynAdapter::isInstanceOf(const char* name) const
{
    // An exact "VynAdapter" match answers true. Any other name falls through to the base class
    // chain.
    if (name != nullptr && std::strcmp(name, "VynAdapter") == 0)
        return true;
    return Adapter::isInstanceOf(name);
}

const char* VynAdapter::typeName() const
{
    return "VynAdapter";
}

void VynAdapter::setFsaEnumInfo(const _tagFSA_ADAPTER_ENUM_INFO* record)
{
    if (record == nullptr)
        return;
    fsaDescription.clear();
    WCharToString(fsaDescription, record->adapterName, kDescriptionChars);

    // The buffer has room for the 18 converted characters. The terminator is written explicitly at
    // index 18 in case the conversion left none.
    char text[21] = {};
    WCharToBuff(text, record->adapterTypeText, kTypeTextChars);
    text[kTypeTextChars] = '\0';
    struct Brand {
        uint32_t oem;
        const char* vendor;
    };
    static const Brand kBrands[] = {{4, "IBM"}, {14, "Sun"}, {13, "SMC"}};
    const Brand* brand = nullptr;
    for (const Brand& b : kBrands) {
        // A brand row applies when the OEM id matches and the type text does not already begin
        // with that vendor. The vendor is then forced and the whole text becomes the device name.
        if (record->oemId == b.oem && std::strncmp(text, b.vendor, std::strlen(b.vendor)) != 0) {
            brand = &b;
            break;
        }
    }
    if (brand != nullptr) {
        copyText(deviceVendor, brand->vendor);
        copyText(deviceName, text);
    } else {
        // Otherwise the text splits at its first blank. Example: "ABC RAID 5" gives vendor "ABC"
        // and name "RAID 5". A text without a blank becomes the vendor and leaves the name empty.
        char* blank = std::strchr(text, ' ');
        if (blank != nullptr) {
            *blank = '\0';
            copyText(deviceName, blank + 1);
        } else {
            deviceName[0] = '\0';
        }
        copyText(deviceVendor, text);
    }

    availability = record->availability;
    // Availability 4 also stops fsaOpen from trying to open the controller.
    if (availability == AVAILABILITY_CANNOT_OPEN)
        setAdapterStatus(CONTROLLER_STATUS_DRIVER_UPDATE_REQUIRED);

    // Enumeration values are written little-endian into the general-information block at its own
    // field offsets, so readers of fsaInfo find them even before a general-information read.
    faPutLe32(fsaInfo.bytes + GI_ADAPTER_TYPE, record->adapterType);
    faPutLe32(fsaInfo.bytes + GI_CLUSTERING, record->clustering);
    faPutLe32(fsaInfo.bytes + GI_SERIAL_NUMBER_0, record->serialNumber[0]);
    faPutLe32(fsaInfo.bytes + GI_SERIAL_NUMBER_1, record->serialNumber[1]);
    faPutLe32(fsaInfo.bytes + GI_OEM, record->oemId);
    faPutLe32(fsaInfo.bytes + GI_MAX_NUMBER_PORTS, record->maxPorts);
    enumSerialWord = record->serialNumber[0];
    hasFilterDriver = record->filterDriver != 0;
}

void VynAdapter::fsaOpen(Ret* ret)
{
    // A controller the enumeration could not read reports that failure and is never opened.
    if (enumerationFailure != FSA_STS_SUCCESS) {
        if (ret != nullptr)
            ret->setApiError(enumerationFailure);
        return;
    }
    // A handle passed to the constructor is taken over. Only a missing handle causes a new
    // read-only open.
    if (adapterHandle == nullptr && availability != AVAILABILITY_CANNOT_OPEN) {
        FSA_STATUS status = FSA_STS_SUCCESS;
        for (unsigned attempt = 0; attempt < kOpenTries; ++attempt) {
            status = fsaExports().FsaOpenAdapter2A(fsaDescription.c_str(), nullptr, FSA_LIBRARY_BUILD,
                                                   FSA_ACC_READ_ONLY, 1, fsaPasswordCallback, this, &adapterHandle,
                                                   &openWord);
            if (status != FSA_STS_OPEN_PAUSED)
                break;
            // A paused controller resumes on its own; the firmware's own
            // clock paces the wait.
            hostIo().sleepMs(kOpenRetryMs);
        }
        // A missing cluster partner counts as opened and keeps the handle. Any other failure
        // clears the handle and records the status for unreachable().
        if (status != FSA_STS_SUCCESS && status != FSA_STS_PARTNER_NOT_FOUND) {
            adapterHandle = nullptr;
            openWord = 0;
            openFailure = status;
            setAdapterStatus(CONTROLLER_STATUS_INACCESSIBLE);
            if (ret != nullptr) {
                vynerror::apiError(*ret, "FsaOpenAdapter2A()", status);
            }
        }
    }
    if (adapterHandle == nullptr)
        return;

    readFailure = FSA_STS_SUCCESS;
    // The failures of a handle's own open (its PCI slot, its connector map),
    // whether this open or the enumeration made it, are part of the read.
    const uint32_t failuresBefore = handleJudged ? driverFailures() : 0;
    handleJudged = true;
    FSA_GENERAL_INFO2 info;
    std::memset(&info, 0, sizeof info);
    const FSA_STATUS status = fsaExports().FsaGetGeneralInformation2Ex(adapterHandle, 0, &info);
    if (status != FSA_STS_SUCCESS) {
        if (ret != nullptr) {
            vynerror::apiError(*ret, "FsaGetGeneralInformation2Ex()", status);
        }
        // fsaClose clears the handle and handleJudged, so the next isFsaOpen opens afresh.
        fsaClose();
        openFailure = status;
        return;
    }
    openFailure = FSA_STS_SUCCESS;
    setAdapterStatus(CONTROLLER_STATUS_OPTIMAL);
    setFsaGeneralInfo(&info);
    readSettings(ret);
    // Settings are read even when failures appeared. The failure check runs afterwards, so it also
    // covers the settings requests.
    if (driverFailedSince(failuresBefore))
        keepReadFailure(ret);
}

uint32_t VynAdapter::driverFailures() const
{
    uint32_t count = 0;
    // A missing handle or a failed query reads as 0.
    if (adapterHandle == nullptr || fsaExports().FsaGetDriverFailures(adapterHandle, &count) != FSA_STS_SUCCESS)
        return 0;
    return count;
}

bool VynAdapter::driverFailedSince(uint32_t since) const
{
    // Any difference counts, including a smaller count.
    return driverFailures() != since;
}

void VynAdapter::dropTree()
{
    deleteUnhungDrives();
    // The child lists are cleared only when children existed to delete.
    if (getChildCount() > 0) {
        deleteAllChildren();
        channels.clear();
        scsiChannels.clear();
        sasChannels.clear();
        sataChannels.clear();
        hardDrives.clear();
        logicalDrives.clear();
        enclosures.clear();
        ses2EnclosureDevices.clear();
        physicalDevices.clear();
        otherPhysicalDevices.clear();
        sasConnectors.clear();
    }
}

void VynAdapter::keepReadFailure(Ret* ret)
{
    // The status is captured only on the first failure of a read, because fsaOpen resets
    // readFailure. A second call keeps the status from before the first failure.
    if (readFailure == FSA_STS_SUCCESS)
        statusBeforeReadFailure = getAdapterStatus();
    // The recorded status is always FSA_STS_UX_IOCTL_FAILED, whatever the failed request returned.
    readFailure = FSA_STS_UX_IOCTL_FAILED;
    setAdapterStatus(CONTROLLER_STATUS_INACCESSIBLE);
    // What the read did get is part of a view it could not finish: no
    // command may take it for the controller's.
    dropTree();
    if (ret != nullptr)
        ret->setApiError(readFailure);
}

void VynAdapter::readSettings(Ret* ret)
{
    FsaExports& fsa = fsaExports();

    copyBackEnabled = false;
    // Copy back is queried only when the feature is set, and otherwise stays false.
    if (getFeature(featCopyBack)) {
        uint32_t mode = 0;
        if (fsa.FsaGetCopyback(adapterHandle, &mode) == FSA_STS_SUCCESS)
            copyBackEnabled = mode != 0;
    }

    uint32_t verify[3] = {0, 0, 0};
    FSA_VERIFY_REQUEST priority;
    std::memset(&priority, 0, sizeof priority);
    // The newer call also yields the scrub priority, taken from bytes 4 to 7. When it fails, the
    // older call still reports whether scrubbing runs, and dataScrubRate is left as it was.
    FSA_STATUS status = fsa.FsaVerifyContainerGetInfo2(adapterHandle, verify, &priority);
    if (status == FSA_STS_SUCCESS)
        dataScrubRate = scrubRateOf(faGetLe32(priority.bytes + 4));
    else
        status = fsa.FsaVerifyContainerGetInfo(adapterHandle, verify);
    if (status == FSA_STS_SUCCESS && verify[0] != 0)
        dataScrubbingActive = true;
    dataScrubErrCount = 0;
    dataScrubFixedErrCount = 0;

    fsa.FsaGetPCIIds(adapterHandle, pciIds);
    pciVendorID = pciIds[0];
    pciDeviceID = pciIds[1];
    pciSubVendorID = pciIds[2];
    pciSubDeviceID = pciIds[3];
    versionMatchStatus = 2;

    status = fsa.FsaGetContainerOptions(adapterHandle, &containerOptions);
    if (status != FSA_STS_SUCCESS) {
        VynErrorPrintf(__FILE__, __LINE__, vynerror::API, "FsaGetContainerOptions()", static_cast<int>(status));
        if (ret != nullptr)
            ret->setApiError(status);
    }
    // The limits are read even when the options call failed, from whatever the structure then
    // holds. That is zeros on the first read.
    maxRaid1EMembers = faGetLe32(containerOptions.bytes + kMaxRaid1EMembersAt);
    maxRaid5EEMembers = faGetLe32(containerOptions.bytes + kMaxRaid5EEMembersAt);
    maxRaid6Members = faGetLe32(containerOptions.bytes + kMaxRaid6MembersAt);

    uint32_t flags = 0;
    status = fsa.FsaGetAutomaticFailover(adapterHandle, &flags);
    // On failure autoFailoverEnabled keeps its previous value, and the error is logged and given
    // to `ret`.
    if (status == FSA_STS_SUCCESS) {
        autoFailoverEnabled = (flags & kAutoFailoverOn) != 0;
    } else {
        VynErrorPrintf(__FILE__, __LINE__, vynerror::API, "FsaGetAutomaticFailover()", static_cast<int>(status));
        if (ret != nullptr)
            ret->setApiError(status);
    }
}

void VynAdapter::fsaClose()
{
    // A handle marked as reused belongs to another object and is not closed. The fields are reset
    // in every case.
    if (adapterHandle != nullptr && !reusingFsaHandle)
        fsaExports().FsaCloseAdapter(adapterHandle);
    adapterHandle = nullptr;
    openWord = 0;
    handleJudged = false;
    setAdapterStatus(CONTROLLER_STATUS_INACCESSIBLE);
}

bool VynAdapter::isFsaOpen(Ret* ret)
{
    // This reopens lazily, so callers after a fsaClose get a fresh open attempt.
    if (adapterHandle == nullptr)
        fsaOpen(ret);
    return adapterHandle != nullptr;
}

Ret VynAdapter::unreachable() const
{
    Ret ret(0);
    // The earliest failure wins: enumeration, then the open (only while no handle is held), then
    // the read. With none of these, the Ret stays at success.
    if (enumerationFailure != FSA_STS_SUCCESS)
        ret.setApiError(enumerationFailure);
    else if (adapterHandle == nullptr && openFailure != FSA_STS_SUCCESS)
        ret.setApiError(openFailure);
    else if (readFailure != FSA_STS_SUCCESS)
        ret.setApiError(readFailure);
    return ret;
}

void VynAdapter::openSavedWriteHandle()
{
    // Any earlier saved handle is released first. A null result is logged and leaves no saved
    // handle.
    delete savedWriteHandle;
    savedWriteHandle = newOrNull<FsaWriteHandleGrabber>(this, nullptr);
    if (savedWriteHandle == nullptr)
        VynErrorPrintf(__FILE__, __LINE__, vynerror::RESOURCE,
                       "VynAdapter::openSavedWriteHandle(), pSavedWriteHandle==NULL");
}

void VynAdapter::closeSavedWriteHandle()
{
    delete savedWriteHandle;
    savedWriteHandle = nullptr;
}

void* VynAdapter::getSavedWriteHandle() const
{
    return savedWriteHandle != nullptr ? savedWriteHandle->getAdapterRWHandle() : nullptr;
}

void VynAdapter::addLogicalInfo(VynLogicalDriveInfo* info)
{
    // A null record is still listed but not indexed. emplace keeps an existing key, so the index
    // holds the first record of each number.
    logicalInfo.push_back(info);
    if (info != nullptr)
        logicalInfoByNumber.emplace(info->getContainerNumber(), info);
}

VynLogicalDriveInfo* VynAdapter::getLogicalInfoByContainerNum(unsigned long container) const
{
    // Numbers wider than 32 bits cannot be keys of the index.
    if (container > 0xFFFFFFFFul)
        return nullptr;
    const auto it = logicalInfoByNumber.find(static_cast<uint32_t>(container));
    if (it == logicalInfoByNumber.end())
        return nullptr;
    // The indexed record is re-checked because its container number can change after it was
    // indexed. On a mismatch the first matching record in the list is returned.
    if (it->second->getContainerNumber() == container)
        return it->second;
    // The record listed first under this number took another one since:
    // the list decides.
    for (VynLogicalDriveInfo* info : logicalInfo)
        if (info != nullptr && info->getContainerNumber() == container)
            return info;
    return nullptr;
}

int VynAdapter::getLimit(Limit limit) const
{
    // The raw values 8, 9 and 11 are answered alongside LIMIT_MAX_GLOBAL_SPARES. That constant
    // cannot equal 8, since duplicate case labels would not compile. Every other limit comes from
    // Adapter.
    switch (static_cast<int>(limit)) {
    case 8:
    case LIMIT_MAX_GLOBAL_SPARES:
        return maxGlobalSpares;
    case 9:
        return static_cast<int>(maxConfiguredDrives);
    case 11:
        return static_cast<int>(maxDedicatedSparesPerLogicalDrive);
    default:
        return Adapter::getLimit(limit);
    }
}
