#ifndef VYN_RAIDMODEL_IMPLEMENTATION_VYN_VYNERRORTEXTS_H
#define VYN_RAIDMODEL_IMPLEMENTATION_VYN_VYNERRORTEXTS_H

#include "Command/Vyn/common/fa_status.h"
#include "Command/Vyn/common/fa_wholerequest.h"
#include "common/Ret.h"
#include "common/StorDebug.h"

#include <unistd.h>

#include <cstdint>
#include <string>

// The fixed formats of the family's error records (VynErrorPrintf).
namespace vynerror {

// The failing firmware call and its status.
constexpr const char* API = "*** FSA API Error: %s fsaStatus=%d ***";
// What could not be allocated or made.
constexpr const char* RESOURCE = "*** Resource Error: %s ***";
// Why no firmware handle is at hand.
constexpr const char* BUSY = "*** Busy: %s ***";
// The controller's write handle could not be had.
constexpr const char* NO_WRITE_HANDLE = "*** Busy: Failed to obtain FSA API adapter write handle ***";
// A refused argument and its value.
constexpr const char* BAD_PARAM = "*** Bad Parameter: %s, paramValue=%d ***";
// What the controller or the object does not offer, and the value asked for.
constexpr const char* NOT_SUPPORTED = "*** Not Supported: %s, value=%d ***";
// What did not fit the caller's buffer.
constexpr const char* OUTPUT_OVERFLOW = "*** Output Overflow: %s ***";
// Anything thrown inside an operation ends there.
constexpr const char* EXCEPTION = "*** Exception Caught ***";

// Of a request refused because a request of several steps held the
// controller for the whole wait: that request's process in the Ret's
// unsigned word and its kind in the signed one (RET_STEPS_*).
inline void namesTheStepsHolder(Ret& ret)
{
    char request[16] = {};
    int32_t pid = 0;
    if (FsaStepsRefusalHolder(request, sizeof request, &pid) == 0)
        return;
    const std::string kind = request;
    const long code = kind == "volume" ? RET_STEPS_VOLUME
                      : kind == "move" ? RET_STEPS_MOVE
                      : kind == "split" ? RET_STEPS_SPLIT
                                        : RET_STEPS_UNKNOWN;
    ret.setMiscErrors(static_cast<unsigned long>(pid > 0 ? pid : 0), code);
}

// Of a refusal for a lock of the program's own that cannot be had: its
// reason, where it is known (RET_LOCK_*).
inline void namesTheLocksReason(Ret& ret)
{
    int32_t pid = 0;
    const int reason = FsaLockRefusalReason(&pid);
    switch (reason) {
    case 1:
        ret.setMiscErrors(static_cast<unsigned long>(::geteuid()), RET_LOCK_PROGRAM_DIRECTORY);
        break;
    case 2:
        ret.setMiscErrors(static_cast<unsigned long>(pid > 0 ? pid : 0), RET_LOCK_TURN_HELD);
        break;
    case 3:
    case 4:
    case 5:
    case 6: {
        static const long kPlanted[] = {RET_LOCK_PLANTED_FILE, RET_LOCK_PLANTED_DIRECTORY, RET_LOCK_PLANTED_LINK,
                                        RET_LOCK_PLANTED_OTHER};
        ret.setMiscErrors(static_cast<unsigned long>(static_cast<uint32_t>(pid)),
                          kPlanted[reason - 3]);
        break;
    }
    default:
        break;
    }
}

// A failed firmware call: the Ret's API error and one record naming the
// call, at the caller's place.
inline Ret& apiError(Ret& ret, const char* call, FSA_STATUS status, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE())
{
    ret.setApiError(status);
    if (status == FSA_STS_LOCKED_BY_ANOTHER_PROCESS)
        namesTheStepsHolder(ret);
    if (status == FSA_STS_UX_LOCK_OPEN_FAILED || status == FSA_STS_UX_LOCK_CREATE_FAILED)
        namesTheLocksReason(ret);
    VynErrorPrintf(file, line, API, call, static_cast<int>(status));
    return ret;
}

// Something that could not be had: the Ret's resource error and one record.
inline Ret& resourceError(Ret& ret, const char* what, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE())
{
    ret.setResource();
    VynErrorPrintf(file, line, RESOURCE, what);
    return ret;
}

// Each helper below sets the Ret as its name says and writes one record at
// the caller's place. The value a refusal names is the one its Ret carries.

// A write handle refused for the adapter's lock file itself (a file another
// user left at its path that this user may not take away) keeps that
// reason: "busy" would send the administrator to wait for a holder that
// does not exist.
inline bool refusedForTheLockFile(const Ret& ret)
{
    if (ret.getReturn() != -5)
        return false;
    switch (ret.getAPIReturn()) {
    case FSA_STS_UX_LOCK_OPEN_FAILED:
    case FSA_STS_UX_LOCK_CREATE_FAILED:
    case FSA_STS_UX_AUTH_REQUIRED:
        return true;
    default:
        return false;
    }
}

inline Ret& busy(Ret& ret, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (refusedForTheLockFile(ret))
        return ret;
    // The driver could not carry the open of the write handle: that is the
    // answer, where "busy" would have the user try again at once.
    if (ret.getReturn() == -5 && ret.getAPIReturn() == FSA_STS_UX_IOCTL_FAILED)
        return ret;
    ret.setBusy();
    VynErrorPrintf(file, line, NO_WRITE_HANDLE);
    return ret;
}

inline Ret& badParam(Ret& ret, const char* what, long value, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE())
{
    ret.setBadParam(value);
    VynErrorPrintf(file, line, BAD_PARAM, what, static_cast<int>(value));
    return ret;
}

inline Ret& notSupported(Ret& ret, const char* what, long value, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE())
{
    ret.setNotSupported(value);
    VynErrorPrintf(file, line, NOT_SUPPORTED, what, static_cast<int>(value));
    return ret;
}

inline Ret& overflow(Ret& ret, const char* what, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    ret.setOverflow();
    VynErrorPrintf(file, line, OUTPUT_OVERFLOW, what);
    return ret;
}

inline Ret& exception(Ret& ret, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    ret.setException();
    VynErrorPrintf(file, line, EXCEPTION);
    return ret;
}

}  // namespace vynerror

#endif
