#include "cli/commands/SaveSupportArchive.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/System.h"
#include "cli/CommandLog.h"
#include "cli/Engine.h"
#include "cli/RetCodes.h"
#include "cli/ReportPrinters.h"
#include "cli/commands/CommandHelpers.h"
#include "cli/commands/GetConfig.h"
#include "cli/commands/GetLogs.h"
#include "cli/commands/MaintenanceSupport.h"
#include "common/Addr.h"
#include "common/HostPath.h"
#include "common/Ret.h"
#include "common/UserFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kKeyword = "SAVESUPPORTARCHIVE";
constexpr const char* kController = "Controller";
// The library's status of a request the driver could not carry.
constexpr unsigned kDriverFailure = 479;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File openFile(const std::string& path, const char* mode)
{
    return File(std::fopen(path.c_str(), mode), &std::fclose);
}

// The controller log steps: step number, log type and file kind.
struct LogStep {
    int type;
    const char* kind;
};
const LogStep kLogSteps[] = {
    {0, "Device_log.txt"}, {5, "Deaddrives.txt"}, {6, "Event_log.txt"},
    {7, "Logs.txt"},       {8, "Monitor_log.txt"}, {9, "Stats.txt"},
};

const char* const kAdditionalFiles[] = {
    "UcliEvt.log", "UcliErr.log",  "RaidEvt.log",  "RaidEvtA.log", "RaidErrA.log", "RaidErr.log",
    "RaidDP.log",  "RaidAgnt.pps", "vynerror.txt", "vyntrace.txt", "dbg.api",      "fsafibs.txt",
};

// The path that the monitor log element names in its last attribute.
std::string monitorLogPath(const char* content)
{
    const char* equals = std::strrchr(content, '=');
    if (equals == nullptr)
        return std::string();
    const char* start = equals + 1;
    if (*start == '"')
        ++start;
    const char* end = std::strchr(start, '"');
    return end != nullptr ? std::string(start, end) : std::string(start);
}

// What the printers write to a stream, gathered in memory, so that the file
// is written whole and checked in one place; false when no stream could be
// had.
template <typename Print>
bool printed(Print print, std::string& text)
{
    char* buffer = nullptr;
    std::size_t length = 0;
    FILE* stream = ::open_memstream(&buffer, &length);
    if (stream == nullptr)
        return false;
    print(stream);
    const bool closed = std::fclose(stream) == 0;
    if (closed)
        text.assign(buffer, length);
    std::free(buffer);
    return closed;
}

}  // namespace

std::string SaveSupportArchive::logDirectory()
{
    return logFilePath[0] != '\0' ? std::string(logFilePath) : vynHostPath("/var/log/");
}

std::string SaveSupportArchive::supportDirectory()
{
    return logDirectory() + "Support";
}

bool SaveSupportArchive::makeSupportDirectory()
{
    const std::string directory = supportDirectory();
    if (::mkdir(directory.c_str(), 0775) == 0 || errno == EEXIST)
        return true;
    writeFailure = "Cannot make the directory \"" + directory + "\": " + std::strerror(errno);
    return false;
}

int SaveSupportArchive::loadArguments(char**, int argc, StorLibPlugin*)
{
    if (argc > 2)
        return 3;
    debugArgumentsValid(kKeyword);
    return 0;
}

int SaveSupportArchive::execute(StorLibPlugin* lib)
{
    debugExecuting(kKeyword);
    System* system = lib != nullptr ? lib->getSystem() : nullptr;
    if (system == nullptr)
        return 1;
    // An archive without a controller that could not be read would pass for
    // the whole host's.
    const std::vector<Adapter*> unread = unreadControllers(lib);
    if (!unread.empty())
        return failForUnreadControllers(unread);
    // The system's XML rebuilds the tree for every controller, so only the
    // count is taken here; each step looks its controller up again, and a
    // read of those steps that could not finish ends the archive as the
    // first read would have.
    const int count = static_cast<int>(collect<Adapter>(system, "Adapter", false).size());
    readFailure = false;
    // A file that could not be written whole ends the command: on a full
    // file system every later one would fail too.
    bool saved = true;
    for (int index = 0; index < count && saved; ++index) {
        saved = getSupportLogs(lib, static_cast<unsigned>(index));
        const std::vector<Adapter*> unreadLater = unreadControllers(lib);
        if (!unreadLater.empty())
            return failForUnreadControllers(unreadLater);
    }
    if (saved && count > 0)
        saved = getAdditionalSupportLogs();
    if (!saved && readFailure)
        return 5;
    if (!saved) {
        myprintf(stdout, "%s.\n", writeFailure.c_str());
        return 1;
    }
    return 0;
}

bool SaveSupportArchive::getSupportLogs(StorLibPlugin* lib, unsigned index)
{
    adapterNumber = static_cast<int>(index);
    const Addr controller(index);
    std::vector<char> content(CONTENT_SIZE);
    char name[NAME_SIZE];

    for (const LogStep& step : kLogSteps) {
        std::snprintf(name, sizeof name, " %s %d %s", kController, index + 1, step.kind);
        unsigned long size = CONTENT_SIZE;
        content[0] = '\0';
        returnCodes = lib->getControllerLog(controller, static_cast<EnumLogTypeRequest>(step.type), content.data(),
                                            size, 0);
        if (returnCodes.getReturn() == 0) {
            content[std::min<unsigned long>(size, CONTENT_SIZE - 1)] = '\0';
            if (!saveSupportLogs(step.kind, name, content.data()))
                return false;
        } else if (failReading(returnCodes)) {
            return false;
        } else if (step.type == GetLogs::MonitorLog) {
            // The monitor log's own file could not be written: on a full
            // file system the archive would go on without it, or with an
            // earlier one, and pass for whole.
            writeFailure = GetLogs::unwrittenMonitorFile(returnCodes);
            if (!writeFailure.empty())
                return false;
        }
    }

    char* xml = nullptr;
    returnCodes = lib->getSystemConfig(&xml);
    // The caller ends the archive with the read that could not finish.
    if (!unreadControllers(lib).empty()) {
        delete[] xml;
        return true;
    }
    // Without the system's XML, or without the controller in it, the
    // archive would lack what the controller holds.
    if (returnCodes.getReturn() != 0 || xml == nullptr || findAdapter(lib, static_cast<int>(index)) == nullptr) {
        delete[] xml;
        if (returnCodes.getReturn() == 0) {
            returnCodes = Ret();
            returnCodes.setApiError(kDriverFailure);
        }
        readFailure = true;
        return false;
    }
    const bool xmlSaved = saveSupportLogs("vynconfig.xml", "vynconfig.xml", xml);
    delete[] xml;
    if (!xmlSaved)
        return false;

    std::snprintf(name, sizeof name, "%s %d %s", kController, index + 1, "SmartStats.xml");
    unsigned long size = CONTENT_SIZE;
    content[0] = '\0';
    returnCodes = lib->getSmartStats(controller, content.data(), size);
    if (returnCodes.getReturn() == 0) {
        content[std::min<unsigned long>(size, CONTENT_SIZE - 1)] = '\0';
        if (!saveSupportLogs("SmartStats.xml", name, content.data()))
            return false;
    } else if (failReading(returnCodes)) {
        return false;
    }

    if (!makeSupportDirectory())
        return false;
    std::snprintf(name, sizeof name, " %s %d %s", kController, index + 1, "Config.txt");
    if (findAdapter(lib, static_cast<int>(index)) == nullptr)
        return true;
    // The report is GETCONFIG's own, of the whole controller.
    std::string report;
    const bool gathered = printed(
        [lib, index](FILE* stream) {
            GetConfig getConfig;
            std::vector<std::string> words{"vynconf", "GETCONFIG", std::to_string(index + 1), "AL"};
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(&word[0]);
            argv.push_back(nullptr);
            CONFIGOUT = stream;
            if (getConfig.loadArguments(argv.data(), static_cast<int>(words.size()), lib) == 0)
                getConfig.execute(lib);
            CONFIGOUT = stdout;
        },
        report);
    const std::string path = supportDirectory() + "/" + name;
    if (!gathered)
        return failWriting(path, errno);
    return saveFile(path, report);
}

bool SaveSupportArchive::saveSupportLogs(const char* kind, const char* fileName, const char* content)
{
    if (!makeSupportDirectory())
        return false;
    const std::string path = supportDirectory() + "/" + fileName;
    const std::string type = kind;
    if (type == "Deaddrives.txt" || type == "Stats.txt") {
        std::string text;
        if (!printed([content](FILE* stream) { printXML(content, stream); }, text))
            return failWriting(path, errno);
        return saveFile(path, text);
    }
    if (type == "Logs.txt") {
        std::string text;
        const char* start = std::strstr(content, "CDATA[");
        if (start != nullptr) {
            start += std::strlen("CDATA[");
            const char* end = std::strstr(start, "]]>");
            const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
            text.assign(start, length);
            text += "\n";
        }
        return saveFile(path, text);
    }
    if (type == "Monitor_log.txt") {
        const std::string monitorPath = monitorLogPath(content);
        File monitor = monitorPath.empty() ? File(nullptr, &std::fclose) : openFile(monitorPath, "rb");
        UserFileWriter file(path, UserFileWriter::Naming::ByCommand);
        if ((monitor == nullptr || file.copyFrom(monitor.get(), monitorPath)) && file.commit())
            return true;
        writeFailure = file.failure();
        return false;
    }
    return saveFile(path, content);
}

bool SaveSupportArchive::getAdditionalSupportLogs()
{
    const std::string installDirectory = vynHostPath("/usr/Kalpern/");
    for (const char* name : kAdditionalFiles) {
        std::string fromPath = logDirectory() + name;
        File from = openFile(fromPath, "rb");
        if (from == nullptr) {
            fromPath = installDirectory + name;
            from = openFile(fromPath, "rb");
        }
        if (from == nullptr)
            continue;
        if (!makeSupportDirectory())
            return false;
        UserFileWriter to(supportDirectory() + "/" + name, UserFileWriter::Naming::ByCommand);
        if (!to.copyFrom(from.get(), fromPath) || !to.commit()) {
            writeFailure = to.failure();
            return false;
        }
    }
    myprintf(stdout, "\nAll the logs are saved in %sSupport \n", logDirectory().c_str());
    return true;
}

bool SaveSupportArchive::failReading(const Ret& read)
{
    if (read.getReturn() != RET_API_ERROR || read.getAPIReturn() != kDriverFailure)
        return false;
    returnCodes = read;
    readFailure = true;
    return true;
}

bool SaveSupportArchive::saveFile(const std::string& path, const std::string& text)
{
    // A file of an earlier archive under the name would pass for this one's.
    UserFileWriter file(path, UserFileWriter::Naming::ByCommand);
    if (file.write(text) && file.commit())
        return true;
    writeFailure = file.failure();
    return false;
}

bool SaveSupportArchive::failWriting(const std::string& path, int error)
{
    writeFailure = "Cannot write \"" + path + "\": " + std::strerror(error != 0 ? error : ENOMEM);
    return false;
}

void SaveSupportArchive::displayHelp()
{
    myprintf(stdout, " Usage: SAVESUPPORTARCHIVE  [nologs]\n");
    myprintf(stdout, " %s\n", std::string(54, '=').c_str());
    myprintf(stdout, "\n");
    myprintf(stdout, " Saves the all the logs \n");
}
