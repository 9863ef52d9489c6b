#ifndef VYN_LISTENER_OSAL_FNLOGGER_H
#define VYN_LISTENER_OSAL_FNLOGGER_H

#include <cstddef>
#include <ctime>
#include <string>

// Scope trace: construction writes "Entering <name>", destruction
// "Leaving <name>", and log() writes one line in between. Each line opens the
// file, appends it in a single write and closes it, so nothing stays open,
// lines of other threads never split it, and a log that cannot be written is
// silently skipped. A log it makes is written by its owner alone
// (kVynLogFileMode), whatever umask the process runs with, and grants no
// more than the mask the process kept allows (vynKeepCreationMask).
class FnLogger {
public:
    // Whether construction and destruction write their lines: a logger for
    // a line that must not bring two more with it is untraced.
    enum class Scope { Traced, Untraced };

    // `logFile` is a file name under "/var/log/", or a full path when it
    // begins with "/"; either way it lies under the host root.
    explicit FnLogger(const char* function, const std::string& logFile = "vynconf.log",
                      Scope scope = Scope::Traced);
    ~FnLogger();

    FnLogger(const FnLogger&) = delete;
    FnLogger& operator=(const FnLogger&) = delete;

    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::string& logPath() const { return logPath_; }

    // From now on, loggers of this process made for `logFile` (named as the
    // constructor takes it) keep that file within `maxBytes`: a line that
    // would take it past them first moves it to its backup (the name up to
    // its first "." and ".bak"), which replaces the one before, so that the
    // two never hold more than twice `maxBytes`. A line longer than
    // `maxBytes` is cut to them. 0 lifts the bound; one file is bounded at
    // a time. Loggers made before keep what held when they were made.
    static void boundLogSize(const std::string& logFile, std::size_t maxBytes);

    // "12_9_2026 09.35.44[7F3A2B00] name - ": the local date text of `now`,
    // the thread in eight upper-case hex digits and the function name, made
    // as every line's start is.
    static std::string linePrefix(std::time_t now, unsigned int thread, const std::string& function);

private:
    // "[7F3A2B00] name - ", the part of the prefix after the date.
    static std::string threadAndName(unsigned int thread, const std::string& function);
    // The date text and `tail` into `out`, cut to the prefix's limit and
    // terminated; its length (0, and no prefix, without a date).
    static std::size_t joinPrefix(char* out, std::size_t size, const char* date, std::size_t dateLength,
                                  const std::string& tail);

    std::string functionName_;
    std::string logPath_;
    Scope scope_;
    // The bound of this logger's file; 0 for none.
    std::size_t maxBytes_;
    // The thread and name do not change from line to line: their text is
    // made once (a line of another thread makes its own).
    unsigned int thread_;
    std::string threadAndName_;
};

#endif
