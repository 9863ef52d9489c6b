/*
 * Ties a disk of the tree to its firmware attachment. The constructor starts the disk Ready with
 * blank texts, and the attachment later fills its firmware-side fields through friendship; writeTo
 * and writeToXML write those fields after the base record. Each operation first looks up the
 * attachment by its type name and answers a bad parameter when there is none. Otherwise it hands
 * the work to the attachment inside a catch-all that turns any throw into the exception error.
 * Progress reads the drive's task list from the firmware with the controller's handle and keeps
 * only the first task.
 */
#include "RaidModel/Implementation/Vyn/VynHardDrive.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Command/Vyn/common/fa_callbacksup.h"
#include "RaidModel/Implementation/Vyn/FsaExports.h"
#include "RaidModel/Implementation/Vyn/VynAdapter.h"
#include "RaidModel/Implementation/Vyn/VynErrorTexts.h"
#include "RaidModel/Implementation/Vyn/VynPhysicalDeviceAttach.h"
#include "RaidModel/Implementation/Vyn/VynTaskProgress.h"
#include "common/Progress.h"
#include "common/StorDebug.h"
#include "common/StorDebugTracer.h"
#include "common/Writer.h"

namespace {

// One writable empty text is passed for every text argument of the base constructor, so the drive
// starts with blank texts until its attachment fills them.
char emptyText[1] = "";

// The status the first FsaGetTaskList returns when one descriptor is too little room; the code
// then takes `count` as the number the firmware wants.
constexpr FSA_STATUS kBufferTooSmall = 5;
// More tasks than a drive ever carries: a larger count from the firmware is
// its mistake and is not allocated.
constexpr uint32_t kMaxDriveTasks = 256;

}  // namespace

// The adapter is kept a second time as its own type, so firmware calls need no type check. Cache
// mode 4 is the same value fillHardDrive gives a disk cache setting it does not map.
VynHardDrive::VynHardDrive(VynAdapter* adapter, Channel* channel, unsigned long deviceID, unsigned long long size)
    : HardDrive(adapter, channel, deviceID, size, PD_READY, emptyText, emptyText, emptyText, emptyText, false,
                static_cast<EnumHardDriveCacheMode>(4), false, false, false, emptyText, false),
      vynAdapter(adapter)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE_IMPL_CONSTRUCT, "VynHardDrive::VynHardDrive()");
}

VynHardDrive::~VynHardDrive()
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE_IMPL_CONSTRUCT, "VynHardDrive::~VynHardDrive()");
}

// Answers its own name and then defers to HardDrive, so checks for any base name still pass.
bool VynHardDrive::isInstanceOf(const char* name) const
{
    return (name != nullptr && std::strcmp(name, "VynHardDrive") == 0) || HardDrive::isInstanceOf(name);
}

const char* VynHardDrive::typeName() const { return "VynHardDrive"; }

// The name check comes before the static cast. An attachment of any other kind yields null, which
// every caller here treats as no attachment.
VynPhysicalDeviceAttach* VynHardDrive::fsaAttachment() const
{
    Serializable* attachment = getAttachment();
    if (attachment == nullptr || !attachment->isInstanceOf("VynPhysicalDeviceAttach"))
        return nullptr;
    return static_cast<VynPhysicalDeviceAttach*>(attachment);
}

// The base record comes first, then the firmware fields. The XML form below leaves out the SCSI
// address fields, clusterState, disksetID, taskInProgress and ATAsecuritySupport.
void VynHardDrive::writeTo(Writer* writer) const
{
    HardDrive::writeTo(writer);
    writer->writeBlockT("maxUsableBlocks", vynMaxUsableBlocks);
    writer->writeULong("scsiID", scsiID);
    writer->writeULong("scsiLUN", scsiLUN);
    writer->writeULong("scsiDeviceType", scsiDeviceType);
    writer->writeInt("clusterState", clusterState);
    writer->writeULong("disksetID", disksetID);
    writer->writeBool("taskInProgress", getTaskInProgress());
    writer->writeBool("isCandidateSpare", getCandidateSpare());
    writer->writeULong("pmState", static_cast<unsigned long>(getPMState()));
    writer->writeULong("pmSupportedState", static_cast<unsigned long>(getPMSupportedStates()));
    writer->writeBool("nonSpinning", IsNonSpinning());
    writer->writeBool("OrvexaCapable", IsOrvexaCapable());
    writer->writeBool("OrvexaAssigned", IsOrvexaAssigned());
    writer->writeBool("sataNCQEnabled", IsSataNCQEnabled());
    writer->writeBool("ATAsecuritySupport", IsATAsecuritySupport());
}

void VynHardDrive::writeToXML(Writer* writer) const
{
    HardDrive::writeToXML(writer);
    writer->writeBlockT("maxUsableBlocks", vynMaxUsableBlocks);
    writer->writeBool("isCandidateSpare", getCandidateSpare());
    writer->writeULong("pmState", static_cast<unsigned long>(getPMState()));
    writer->writeULong("pmSupportedState", static_cast<unsigned long>(getPMSupportedStates()));
    writer->writeBool("nonSpinning", IsNonSpinning());
    writer->writeBool("OrvexaCapable", IsOrvexaCapable());
    writer->writeBool("OrvexaAssigned", IsOrvexaAssigned());
    writer->writeBool("sataNCQEnabled", IsSataNCQEnabled());
}

// ret starts at 0 and stays so unless the attachment's blink or the catch sets an error.
Ret VynHardDrive::identifyDevice(bool on)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE, "VynHardDrive::identifyDevice()");
    Ret ret(0);
    VynPhysicalDeviceAttach* attachment = fsaAttachment();
    if (attachment == nullptr) {
        vynerror::badParam(ret, "pAttach==NULL", 0);
        return ret;
    }
    try {
        attachment->identifyDevice(on, ret);
    } catch (...) {
        vynerror::exception(ret);
    }
    return ret;
}

// Gives -1 both without an attachment and where the attachment cannot tell, as for a drive in an
// enclosure that has no SES element.
int VynHardDrive::blinking() const
{
    const VynPhysicalDeviceAttach* attachment = fsaAttachment();
    return attachment != nullptr ? attachment->blinking() : -1;
}

Ret VynHardDrive::scsiPassThruCommand(SCSICommand& command)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE, "VynHardDrive::scsiPassThruCommand()");
    Ret ret(0);
    VynPhysicalDeviceAttach* attachment = fsaAttachment();
    if (attachment == nullptr) {
        vynerror::badParam(ret, "Hard drive object had no attachment", 0);
        return ret;
    }
    try {
        attachment->doScsiPassThru(command, ret);
    } catch (...) {
        vynerror::exception(ret);
    }
    return ret;
}

Ret VynHardDrive::getProgress(Progress& progress)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE, "VynHardDrive::getProgress(Progress &)");
    Ret ret(0);
    try {
        VynPhysicalDeviceAttach* attachment = fsaAttachment();
        if (attachment == nullptr) {
            vynerror::badParam(ret, "pAttach==NULL", 0);
            return ret;
        }
        // The address is filled before any firmware call, so a record that comes back with no
        // task, or with an error, still names the drive.
        Addr* addr = progress.getDeviceAddr();
        addr->setAdapterID(static_cast<uint32_t>(getAdapterID()));
        addr->setChannelID(static_cast<uint32_t>(getChannelID()));
        addr->setDeviceID(static_cast<uint32_t>(getDeviceID()));

        // One value-initialised descriptor, enough for the common case of at most one task.
        std::unique_ptr<FSA_TASK_DESCRIPTOR[]> tasks(new (std::nothrow) FSA_TASK_DESCRIPTOR[1]());
        if (tasks == nullptr) {
            vynerror::resourceError(ret, "new FSA_TASK_DESCRIPTOR failed");
            return ret;
        }
        void* handle = vynAdapter != nullptr ? vynAdapter->getAdapterHandle() : nullptr;
        FsaExports& fsa = fsaExports();
        uint32_t count = 1;
        // The first call offers room for exactly one descriptor; its byte size is count times the
        // descriptor size.
        FSA_STATUS status = fsa.FsaGetTaskList(handle, attachment->getStorageDevice(), nullptr, tasks.get(), &count,
                                               count * static_cast<uint32_t>(sizeof(FSA_TASK_DESCRIPTOR)));
        if (status == kBufferTooSmall) {
            // The count the firmware needs is bounded before it is allocated;
            // the second call is told the room there is.
            const uint32_t wanted = std::max<uint32_t>(1, std::min(count, kMaxDriveTasks));
            // For example, a wanted count of 1000 becomes 256 descriptors and a count of 0 becomes
            // 1. reset frees the first array.
            tasks.reset(new (std::nothrow) FSA_TASK_DESCRIPTOR[wanted]());
            if (tasks == nullptr) {
                vynerror::resourceError(ret, "new FSA_TASK_DESCRIPTOR[numFsaTDs]");
                return ret;
            }
            count = wanted;
            status = fsa.FsaGetTaskList(handle, attachment->getStorageDevice(), nullptr, tasks.get(), &count,
                                        wanted * static_cast<uint32_t>(sizeof(FSA_TASK_DESCRIPTOR)));
        }
        if (status != FSA_STS_SUCCESS) {
            vynerror::apiError(ret, "FsaGetTaskList()", status);
            // The count as the firmware left it goes into the Ret's unsigned misc word, with 0 in
            // the signed one.
            ret.setMiscErrors(count, 0);
            return ret;
        }
        // No task: success, with only the address filled in the record.
        if (count == 0)
            return ret;
        // Only the first descriptor is used, even when the firmware returned several.
        progress.setTaskID(tasks[0].taskId);
        progress.setType(VynGetTaskType(&tasks[0]));
        // VynGetTaskDetails fills the rest of the record from the task and reports its own errors
        // in ret.
        VynGetTaskDetails(handle, progress, ret);
    } catch (...) {
        vynerror::exception(ret);
    }
    return ret;
}

Ret VynHardDrive::getProgress(ProgressCollection& out)
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE, "VynHardDrive::getProgress(ProgressCollection &)");
    Ret ret(0);
    try {
        Progress progress;
        // The record is added only on a zero return. A drive with no attachment, or a failed read,
        // adds nothing, but its Ret still goes back to the caller.
        ret = getProgress(progress);
        if (ret.getReturn() == 0)
            out.add(progress);
    } catch (...) {
        vynerror::exception(ret);
    }
    return ret;
}

int VynHardDrive::getPfaWarn()
{
    StorDebugTracer trace(STORLIB_TYPE_VYN, STOR_DEBUG_TRACE, "VynHardDrive::getPfaWarn()");
    VynPhysicalDeviceAttach* attachment = fsaAttachment();
    if (attachment == nullptr) {
        // Nothing is known of the drive: it reports no warning.
        VynErrorPrintf(__FILE__, __LINE__, vynerror::BAD_PARAM,
                       "HardDrive had no FSA attachment", 0);
        return 0;
    }
    // A drive whose attachment holds no SMART data also reports 0; the unsigned count is narrowed
    // to int.
    const FSA_SMART_DATA* smart = attachment->getSmartInfo();
    return smart != nullptr ? static_cast<int>(smart->errorCount) : 0;
}
