/*
 * Parses GETLOGS, then either clears a controller log or reads one and prints it. loadArguments
 * maps the type word to logType, notes the cache target, and takes one optional clear or tabular
 * word; ppi is a separate flag that is accepted only together with clear. execute checks that the
 * controller and any logical drive exist, then either clears and returns, or fills a large buffer
 * from the library. For the monitor log the buffer is replaced by one XML element naming the file
 * the archive was saved to.
 */
#include "cli/commands/GetLogs.h"

#include "RaidLib/StorLibPlugin.h"
#include "RaidModel/Interface/Adapter.h"
#include "RaidModel/Interface/LogicalDrive.h"
#include "RaidModel/Interface/ModelEnums.h"
#include "cli/ArgParse.h"
#include "cli/CommandLog.h"
#include "cli/Engine.h"
#include "cli/ReportPrinters.h"
#include "cli/RetCodes.h"
#include "cli/commands/CommandHelpers.h"
#include "common/Addr.h"
#include "common/Ret.h"
#include "common/UserFile.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

namespace {

// The file the library saves the monitor log's archive in, in the log
// directory.
constexpr const char* kMonitorFileName = "VelmornArch.log";

// What the controller may return at most for one log.
constexpr unsigned long LOG_BUFFER_SIZE = 0x300000;

bool is(const char* word, const char* keyword)
{
    return strcasecmp(word, keyword) == 0;
}

// The text between "CDATA[" and the next "]]>", or to the end of the text
// when the section is not closed.
std::string cdataText(const char* text)
{
    // With no "CDATA[" marker the whole text is returned unchanged. Example: "x<![CDATA[abc]]>y"
    // gives "abc".
    const char* start = std::strstr(text, "CDATA[");
    if (start == nullptr)
        return text;
    start += std::strlen("CDATA[");
    const char* end = std::strstr(start, "]]>");
    return end != nullptr ? std::string(start, end) : std::string(start);
}

}  // namespace

int GetLogs::loadArguments(char** argv, int argc, StorLibPlugin*)
{
    // Every field is reset, so nothing from an earlier parse of this object carries into this one.
    logType = DeviceLog;
    logicalDrive = 0;
    clear = false;
    ppi = false;
    tabular = false;
    if (argc < 4 || !readControllerWord(argv[2], adapterNumber))
        return 3;
    const char* type = argv[3];
    int next = 4;
    if (is(type, "device")) {
        logType = DeviceLog;
    } else if (is(type, "dead")) {
        logType = DeadDriveLog;
    } else if (is(type, "event")) {
        logType = EventLog;
    } else if (is(type, "monitor")) {
        logType = MonitorLog;
    } else if (is(type, "uart")) {
        logType = UartLog;
    } else if (is(type, "ppi")) {
        // ppi leaves logType at DeviceLog; clearing then goes to clearPPITable instead of any log.
        ppi = true;
    } else if (is(type, "stats")) {
        logType = StatisticsLog;
    } else if (is(type, "cache")) {
        // CACHE needs the word LOGICALDRIVE and then a target, so at least six words.
        if (argc < 6 || !is(argv[4], "LOGICALDRIVE"))
            return 3;
        if (is(argv[5], "All")) {
            logType = CacheLogAll;
        } else {
            const int number = ascii2int(argv[5]);
            if (number == CLI_NAN)
                return 3;
            logType = CacheLogOne;
            logicalDrive = number;
        }
        next = 6;
    } else {
        return 3;
    }
    // Only one optional word is read; a word that is neither clear nor tabular is still counted
    // here, and sets nothing.
    if (argc > next) {
        if (is(argv[next], "clear")) {
            // Cache statistics cannot be cleared: clear after a cache target returns 3.
            if (logType == CacheLogOne || logType == CacheLogAll)
                return 3;
            clear = true;
        } else if (is(argv[next], "tabular")) {
            tabular = true;
        }
        ++next;
    }
    if (argc > next)
        return 3;
    // PPI has no read form, only clear.
    if (ppi && !clear)
        return 3;
    debugArgumentsValid("GETLOGS");
    return 0;
}

int GetLogs::execute(StorLibPlugin* lib)
{
    debugExecuting("GETLOGS");
    // A missing library or system answers 1 before any controller is looked up.
    if (lib == nullptr || lib->getSystem() == nullptr)
        return 1;
    Adapter* adapter = findAdapter(lib, adapterNumber);
    if (adapter == nullptr)
        return 6;
    if (logType == CacheLogOne && findLogicalDrive(adapter, static_cast<unsigned long>(logicalDrive)) == nullptr) {
        myprintf(stderr, "\nLogical device %d does not exist.\n", logicalDrive);
        return 2;
    }
    if (logType == CacheLogAll && collect<LogicalDrive>(adapter, "LogicalDrive", false).empty()) {
        myprintf(stderr, "\nNo logical devices found.\n");
        return 2;
    }
    Addr addr;
    addr.setAdapterID(static_cast<std::uint32_t>(adapter->getAdapterID()));
    // logType is passed to the library by its numeric value as the request type.
    const EnumLogTypeRequest type = static_cast<EnumLogTypeRequest>(logType);
    // Clearing answers 5 with the library's result in returnCodes; nothing is read.
    if (clear) {
        returnCodes = ppi ? lib->clearPPITable(addr) : lib->clearControllerLog(addr, type);
        return 5;
    }

    // The buffer holds 0x300000 bytes, 3145728; allocation failure answers 1 rather than throwing.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[LOG_BUFFER_SIZE]);
    if (buffer == nullptr)
        return 1;
    buffer[0] = '\0';
    if (logType == StatisticsLog)
        myprintf(stdout, "Statistics data collection is currently %s\n",
                 adapter->isStatisticDataCollectionEnabled() ? "ENABLED" : "DISABLED");
    unsigned long size = LOG_BUFFER_SIZE;
    const unsigned int drive =
        logType == CacheLogOne || logType == CacheLogAll ? static_cast<unsigned int>(logicalDrive) : 0;
    // The logical drive number is passed only for cache logs; for any other log it is 0.
    returnCodes = lib->getControllerLog(addr, type, buffer.get(), size, drive);
    if (returnCodes.getReturn() != 0) {
        // The file the element would name is not there whole: the user is
        // told which and why, never handed the library's bare resource error.
        const std::string unwritten = unwrittenMonitorFile(returnCodes);
        // Only the monitor log, failing on that resource error, gets its own message and 1; every
        // other failure answers 5 with returnCodes.
        if (logType == MonitorLog && !unwritten.empty()) {
            myprintf(stdout, "%s.\n", unwritten.c_str());
            return 1;
        }
        return 5;
    }
    // Whatever the controller wrote, the text ends inside the buffer.
    buffer[LOG_BUFFER_SIZE - 1] = '\0';
    // The log text is overwritten: the controller number, log type, current time in seconds and
    // file path are printed in its place. logFilePath is joined to the file name with nothing
    // between them.
    if (logType == MonitorLog) {
        std::snprintf(buffer.get(), LOG_BUFFER_SIZE,
                      "<ControllerLog controllerID=\"%d\" type=\"%d\" time=\"%ld\" filename=\"%s%s\"/>\n",
                      adapterNumber, static_cast<int>(MonitorLog), static_cast<long>(std::time(nullptr)),
                      logFilePath, kMonitorFileName);
    }
    // A UART log carrying a CDATA section prints only the text inside it; otherwise tabular
    // output, or the raw text.
    if (logType == UartLog && std::strstr(buffer.get(), "CDATA[") != nullptr)
        myprintf(stdout, "%s\n", cdataText(buffer.get()).c_str());
    else if (tabular)
        printStatisticsData(buffer.get(), nullptr);
    else
        myprintf(stdout, "%s\n", buffer.get());
    return 5;
}

std::string GetLogs::unwrittenMonitorFile(const Ret& ret)
{
    // Any other return gives an empty string, which the caller reads as "not this error".
    if (ret.getReturn() != RET_RESOURCE_ERROR || ret.getSignedReturn() != RET_FILE_NOT_WRITTEN)
        return std::string();
    // The unsigned part of the return is taken as the errno value; when it is 0, EIO is reported
    // instead.
    const int error = ret.getUnsignedReturn() != 0 ? static_cast<int>(ret.getUnsignedReturn()) : EIO;
    return "Cannot write \"" + std::string(logFilePath) + kMonitorFileName + "\": " + std::strerror(error);
}

void GetLogs::displayHelp()
{
    myprintf(stdout, " Usage: GETLOGS <Controller#> <Type> [clear|tabular] [nologs]\n");
    myprintf(stdout, "      : GETLOGS <Controller#> <Type2> [tabular] [nologs]\n");
    myprintf(stdout, "      : GETLOGS <Controller#> <Type3> LOGICALDRIVE <LD#> [tabular] [nologs]\n");
    myprintf(stdout, "      : GETLOGS <Controller#> <Type3> LOGICALDRIVE ALL [tabular] [nologs]\n");
    printHelpRule();
    myprintf(stdout, "\n");
    myprintf(stdout, " Obtains controller log information.\n");
    myprintf(stdout, "\n");
    myprintf(stdout, "    Type 1   : DEVICE,  device error log\n");
    myprintf(stdout, "              DEAD,    dead (failed) drive log\n");
    myprintf(stdout, "              EVENT,   controller event log\n");
    myprintf(stdout, "    clear   : Clears the specified log.\n");
    myprintf(stdout, "    tabular : Displays the specified log in tabular (vs XML) format.\n");
    myprintf(stdout, "    Type 2   : STATS, controller statistics data\n");
    myprintf(stdout, "    Type 3   : CACHE, cache statistics data for all or a single Logical Drive\n");
    myprintf(stdout, "       tabular : Displays statistics in tabular (vs XML) format.\n");
}
