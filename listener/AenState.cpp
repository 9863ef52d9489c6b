/*
 * Holds the daemon's shared state, its log file and size variable names, the check for a stop
 * under way and the parsing of the log size bound.
 */
#include "listener/AenDaemon.h"

#include <cctype>

const char* const AEN_LOG_FILE = "vynlistend.log";
const char* const AEN_LOG_SIZE_VARIABLE = "VYNLISTEND_LOG_MAX_BYTES";

_AenConfigInfo gAenConfig;

bool AenIsStopping()
{
    const uint32_t status = gAenConfig.CurrentStatus.load();
    return status == AEN_STATUS_STOPPING || status == AEN_STATUS_STOPPING_2 || gAenConfig.StopRequested.load();
}

// A null value keeps the default and succeeds. Otherwise only digits from kAenLogMinBytes to
// kAenLogMaxBytes succeed; "12x", "" or an out-of-range value returns false and leaves the default
// in *bytes.
bool AenLogMaxBytesFrom(const char* value, std::size_t* bytes)
{
    *bytes = kAenLogMaxBytes;
    if (value == nullptr)
        return true;
    std::size_t size = 0;
    const char* p = value;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        size = size * 10 + static_cast<std::size_t>(*p - '0');
        // Past the cap already: no more digits can bring it back.
        if (size > kAenLogMaxBytes)
            return false;
    }
    if (p == value || *p != '\0' || size < kAenLogMinBytes)
        return false;
    *bytes = size;
    return true;
}
