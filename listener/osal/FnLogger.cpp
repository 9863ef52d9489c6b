#include "listener/osal/FnLogger.h"

#include "common/HostPath.h"
#include "common/LogRotation.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Date, thread and name stay below this; a longer name is cut, not overrun.
constexpr std::size_t kPrefixSize = 120;

std::string resolveLogPath(const std::string& logFile)
{
    if (!logFile.empty() && logFile[0] == '/')
        return vynHostPath(logFile.c_str());
    return vynHostPath("/var/log/") + logFile;
}

// The one bounded log of the process, as a full path, and its bound.
std::mutex gBoundMutex;
std::string gBoundPath;
std::size_t gBoundBytes = 0;

std::size_t boundOf(const std::string& path)
{
    const std::lock_guard<std::mutex> hold(gBoundMutex);
    return gBoundBytes != 0 && path == gBoundPath ? gBoundBytes : 0;
}

}  // namespace

void FnLogger::boundLogSize(const std::string& logFile, std::size_t maxBytes)
{
    const std::lock_guard<std::mutex> hold(gBoundMutex);
    gBoundPath = resolveLogPath(logFile);
    gBoundBytes = maxBytes;
}

FnLogger::FnLogger(const char* function, const std::string& logFile, Scope scope)
    : functionName_(function != nullptr ? function : ""),
      logPath_(resolveLogPath(logFile)),
      scope_(scope),
      maxBytes_(boundOf(logPath_)),
      thread_(static_cast<unsigned int>(pthread_self())),
      threadAndName_(threadAndName(thread_, functionName_))
{
    if (scope_ == Scope::Traced)
        log("Entering %s", functionName_.c_str());
}

FnLogger::~FnLogger()
{
    if (scope_ == Scope::Traced)
        log("Leaving %s", functionName_.c_str());
}

namespace {

// The date and time text of `now` (month with two digits, day without a
// leading zero, then the time; the separators are "_" and "." so that the
// text could stand in a file name); 0 when the local time cannot be had.
std::size_t formatDate(char* out, std::size_t size, std::time_t now)
{
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    const int written = std::snprintf(out, size, "%02d_%d_%d %02d.%02d.%02d", local.tm_mon + 1, local.tm_mday,
                                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return written > 0 && static_cast<std::size_t>(written) < size ? static_cast<std::size_t>(written) : 0;
}

}  // namespace

std::string FnLogger::threadAndName(unsigned int thread, const std::string& function)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "[%08X] ", thread);
    return hex + function + " - ";
}

std::size_t FnLogger::joinPrefix(char* out, std::size_t size, const char* date, std::size_t dateLength,
                                 const std::string& tail)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    if (dateLength == 0)
        return 0;
    const std::size_t room = std::min(size, kPrefixSize) - 1;
    const std::size_t fromDate = std::min(dateLength, room);
    std::memcpy(out, date, fromDate);
    const std::size_t fromTail = std::min(tail.size(), room - fromDate);
    std::memcpy(out + fromDate, tail.data(), fromTail);
    out[fromDate + fromTail] = '\0';
    return fromDate + fromTail;
}

std::string FnLogger::linePrefix(std::time_t now, unsigned int thread, const std::string& function)
{
    char date[48];
    const std::size_t dateLength = formatDate(date, sizeof date, now);
    char prefix[kPrefixSize];
    const std::size_t length = joinPrefix(prefix, sizeof prefix, date, dateLength, threadAndName(thread, function));
    return std::string(prefix, length);
}

void FnLogger::log(const char* format, ...)
{
    // The whole line goes out in one write on a file opened for appending,
    // so that lines of other threads and processes never land inside it;
    // the usual line is formatted on the stack.
    char line[1024];
    const unsigned int thread = static_cast<unsigned int>(pthread_self());
    // A line of another thread than the logger's names its own.
    std::string otherThread;
    if (thread != thread_)
        otherThread = threadAndName(thread, functionName_);
    // Lines come many to a second: the date text is made once a second per
    // thread.
    thread_local std::time_t dateOf = -1;
    thread_local char date[48];
    thread_local std::size_t dateLength = 0;
    const std::time_t now = std::time(nullptr);
    if (now != dateOf) {
        dateLength = formatDate(date, sizeof date, now);
        dateOf = now;
    }
    const std::size_t prefix =
        joinPrefix(line, sizeof line, date, dateLength, thread != thread_ ? otherThread : threadAndName_);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int text = std::vsnprintf(line + prefix, sizeof line - prefix, format, args);
    va_end(args);
    if (text < 0) {
        va_end(again);
        return;
    }
    const std::size_t length = prefix + static_cast<std::size_t>(text) + 1;
    char* whole = line;
    std::unique_ptr<char[]> longLine;
    if (length >= sizeof line) {
        longLine.reset(new char[length + 1]);
        whole = longLine.get();
        std::memcpy(whole, line, prefix);
        std::vsnprintf(whole + prefix, length - prefix, format, again);
    }
    va_end(again);
    whole[length - 1] = '\n';

    if (maxBytes_ != 0) {
        vynAppendToBoundedLog(logPath_.c_str(), whole, length, maxBytes_);
        return;
    }
    const int fd =
        ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, vynCreationMode(kVynLogFileMode));
    if (fd < 0)
        return;
    ssize_t written;
    do {
        written = ::write(fd, whole, length);
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}
