#include "cli/commands/Backup.h"
#include "cli/commands/Restore.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/HardDrive.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/PhysicalDevice.h"
#include "cli/Confirm.h"
#include "cli/DisplayTexts.h"
#include "cli/Engine.h"
#include "cli/commands/CommandHelpers.h"
#include "cli/commands/MaintenanceSupport.h"
#include "common/Addr.h"
#include "common/Buffer.h"
#include "common/UserFile.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// "<keyword> <Controller#> <file>": the controller and the file word.
int loadControllerAndFile(const char* keyword, char** argv, int argc, int& adapterNumber, const char*& fileName)
{
    // Only argc 4 passes, with the controller in the third word and the file name in the fourth.
    // Any other count, or a controller word that is not a number, returns 3.
    if (argc <= 3 || argc > 4 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    // Only the pointer is kept, so the command-line words must outlive the command.
    fileName = argv[3];
    debugArgumentsValid(keyword);
    return 0;
}

Addr logicalDriveAddress(const Adapter& adapter, const LogicalDrive& drive)
{
    // Unlike the same-named helpers in ActionHelpers, this overload takes the ids from the tree
    // objects rather than from command-line numbers.
    Addr addr(static_cast<std::uint32_t>(adapter.getAdapterID()));
    addr.setLogicalDriveID(static_cast<std::uint32_t>(drive.getLogicalDriveID()));
    return addr;
}

Addr deviceAddress(const Adapter& adapter, const PhysicalDevice& device)
{
    Addr addr(static_cast<std::uint32_t>(adapter.getAdapterID()));
    addr.setChannelID(static_cast<std::uint32_t>(device.getChannelID()));
    addr.setDeviceID(static_cast<std::uint32_t>(device.getDeviceID()));
    return addr;
}

}  // namespace

int Backup::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    return loadControllerAndFile("BACKUP", argv, argc, adapterNumber, fileName);
}

bool Backup::isGoodConfiguration(StorLibPlugin* lib)
{
    myprintf(stdout, "\n");
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr) {
        myprintf(stdout, "Invalid controller number.\n");
        return false;
    }
    // Any nonzero controller status refuses the backup before the drives are looked at.
    if (adapter->getAdapterStatus() != 0) {
        myprintf(stdout, "Controller %d status: %s.\n", adapterNumber + 1,
                 getAdapterStatus(adapter->getAdapterStatus()));
        return false;
    }
    bool good = true;
    // The loop goes on after the first bad drive, so every non-optimal logical drive is reported,
    // not only the first.
    for (LogicalDrive* drive : collect<LogicalDrive>(adapter, "LogicalDrive", false)) {
        if (drive->getState() == LD_OPTIMAL)
            continue;
        myprintf(stdout, "Logical device %d status: %s.\n", static_cast<int>(drive->getLogicalDriveID()),
                 getLogicalState(drive->getState(), static_cast<int>(drive->getSubState())));
        good = false;
    }
    for (PhysicalDevice* device : collect<PhysicalDevice>(adapter, "PhysicalDevice", false)) {
        const int state = static_cast<int>(device->getState());
        // Only physical states 2 and 8 mark the configuration bad; any other physical state
        // passes.
        if (state != 2 && state != 8)
            continue;
        myprintf(stdout, "Physical device %u,%u status: %s.\n", static_cast<unsigned>(device->getChannelID()),
                 static_cast<unsigned>(device->getDeviceID()), getPhysicalState(device->getState()));
        good = false;
    }
    return good;
}

int Backup::execute(StorLibPlugin* lib)
{
    debugExecuting("BACKUP");
    // A controller number with no controller also ends here with 2, after "Invalid controller
    // number." was printed.
    if (!isGoodConfiguration(lib)) {
        myprintf(stdout, "The current configuration is not optimal.\n");
        return 2;
    }
    if (findAdapter(lib, adapterNumber) == nullptr)
        return 6;
    // RESTORE reads back exactly IMAGE_SIZE bytes, so the two commands must agree on this size.
    Buffer image(IMAGE_SIZE);
    returnCodes = lib->getControllerConfiguration(Addr(static_cast<std::uint32_t>(adapterNumber)), image);
    if (returnCodes.getReturn() != 0)
        return 5;

    // A configuration cut short would pass for one RESTORE can take: the
    // file under the name stays as it was unless the image is whole there.
    UserFileWriter file(fileName, UserFileWriter::Naming::ByUser);
    if (!file.opened()) {
        myprintf(stdout, "Cannot open \"%s\".\n%s.\n", fileName, file.failure().c_str());
        return 1;
    }
    // commit runs only after a whole write; either failure returns 1 with the writer's reason.
    if (!file.write(image.CPtr(), image.getSize()) || !file.commit()) {
        myprintf(stdout, "Unable to write the configuration to \"%s\".\n%s.\n", fileName, file.failure().c_str());
        return 1;
    }
    return 0;
}

void Backup::displayHelp()
{
    myprintf(stdout, " Usage: BACKUP <Controller#> <File Name> [nologs]\n");
    myprintf(stdout, " Save the controller's current configuration to a file.\n");
    myprintf(stdout, "    File Name:  Name of the file to save the configuration to.\n");
}

int Restore::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    return loadControllerAndFile("RESTORE", argv, argc, adapterNumber, fileName);
}

int Restore::execute(StorLibPlugin* lib)
{
    debugExecuting("RESTORE");
    // Only CONFIRMATION_PENDING stops here; the command goes on for any other answer.
    if (confirmBeforeActing("WARNING: All data and partitions on all configured logical devices will be lost!\n"
                            "Do you wish to continue?\n") == CONFIRMATION_PENDING)
        return CONFIRMATION_PENDING;

    // The deleter closes the file on every return path below.
    File file(std::fopen(fileName, "rb"), &std::fclose);
    if (file == nullptr) {
        myprintf(stdout, "Cannot open \"%s\"\n", fileName);
        return 1;
    }
    Buffer image(Backup::IMAGE_SIZE);
    // The size check covers a buffer that came out short. A file shorter than IMAGE_SIZE fails the
    // read, while a longer one passes with only its first IMAGE_SIZE bytes taken.
    if (image.getSize() != Backup::IMAGE_SIZE ||
        std::fread(image.Ptr(), 1, image.getSize(), file.get()) != Backup::IMAGE_SIZE) {
        myprintf(stdout, "Unable to read the configuration from \"%s\"\n", fileName);
        return 1;
    }

    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    const Addr controller(static_cast<std::uint32_t>(adapterNumber));

    // Everything below is destroyed before the image is written: a
    // controller that cannot take an image at all must be found out first,
    // while its logical drives are still there.
    Buffer scratch(Backup::IMAGE_SIZE);
    const Ret probe = lib->getControllerConfiguration(controller, scratch);
    // Only -1 stops the restore; the probe's other answers, and the image it read, are not used.
    if (probe.getReturn() == -1) {
        returnCodes = probe;
        return 5;
    }

    // Each drive's task is aborted before the drive is deleted, and the abort's answer is ignored.
    // returnCodes ends holding the last deletion's answer.
    for (LogicalDrive* drive : adapter->getAllLogicalDrives()) {
        const Addr addr = logicalDriveAddress(*adapter, *drive);
        lib->abortTask(addr, 0);
        returnCodes = lib->deleteLogicalDrive(addr);
    }
    // The deletions leave the earlier tree out of date, so it is read again and the controller
    // looked up anew; a controller that is gone then gives 1.
    lib->getSystemConfig();
    adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 1;
    for (HardDrive* drive : adapter->getAllHardDrives()) {
        // Only drives not already ready are set, so returnCodes holds the last of those calls.
        if (drive->getState() != PD_READY)
            returnCodes = lib->setDeviceState(deviceAddress(*adapter, *drive), PD_READY);
    }
    // The answer of writing the image goes into returnCodes, which the final message reports.
    returnCodes = lib->setControllerConfiguration(controller, static_cast<EnumConfigurationSource>(2), image);
    myprintf(stdout, "Configuration restored.\nThe system must be rebooted for the restored configuration to take "
                     "effect.\n");
    // Returning 5 hands returnCodes to the final message, as commands do after a library call
    // whose answer is the command's.
    return 5;
}

void Restore::displayHelp()
{
    myprintf(stdout, " Usage: RESTORE <Controller#> <Filename> [noprompt] [nologs]\n");
    myprintf(stdout, " Restore the controller's configuration from the\n configuration in a file.  The current "
                     "configuration\n will be deleted.  A reboot will be required for\n the configuration change "
                     "to take effect.\n");
    myprintf(stdout, "    Filename:  Name of the file to read the configuration from.\n");
    myprintf(stdout, "    noprompt:  Don't prompt for confirmation.\n");
}
