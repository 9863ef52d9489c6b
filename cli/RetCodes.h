#ifndef VYN_CLI_RETCODES_H
#define VYN_CLI_RETCODES_H

// The return codes of a library Ret that commands tell apart (0 is success).
// Something could not be had or made; where it was a file the library
// writes for the user, the Ret says so (RET_FILE_NOT_WRITTEN, UserFile.h).
constexpr int RET_RESOURCE_ERROR = -3;
// The firmware API failed: getAPIReturn() holds its status.
constexpr int RET_API_ERROR = -5;
// The object asked for is not in the configuration tree.
constexpr int RET_OBJECT_NOT_FOUND = -12;

// The firmware API's status for success: a failure that carries it failed
// after the firmware took the request.
constexpr unsigned int API_STATUS_SUCCESS = 1;
// Another process holds what the request needs ("Device you are trying to
// reach is locked by another process."): a request of several steps that
// ran on for the whole wait, which the Ret names (RetStepsKind).
constexpr unsigned int API_STATUS_LOCKED_BY_ANOTHER_PROCESS = 548;
// A lock of the program's own could not be opened, made, or taken ("Failed
// to open / create / lock/unlock adapter lock file"): where it is the
// program's directory that is not fit, the Ret names it (RetLockRefusal).
constexpr unsigned int API_STATUS_LOCK_OPEN_FAILED = 475;
constexpr unsigned int API_STATUS_LOCK_CREATE_FAILED = 477;

#endif
