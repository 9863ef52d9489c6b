#ifndef VYN_COMMON_LOGROTATION_H
#define VYN_COMMON_LOGROTATION_H

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

// Logs that keep one backup generation: the command logs, moved aside by
// their entry count, and the event daemon's trace, moved aside by its size.
// A full log becomes its backup and a new one takes its name under an
// exclusive lock on the log, so that writers of several threads and
// processes never write into a log while it is moved, nor start one of their
// own meanwhile.

// The mode a log is made with, whatever umask the process runs with (the
// event daemon runs with none): readable by all, written by its owner alone,
// so that no other user can forge or erase its lines. A stricter umask, or
// the mask a daemon kept (vynKeepCreationMask), makes it stricter still; a
// log already there keeps its owner's mode.
constexpr mode_t kVynLogFileMode = 0644;

// The file-creation mask a process's files keep to, whatever its own umask.
// A daemon sets its umask to 0 so that each file it makes gets the mode it
// means, and keeps the mask it was started with here, so that none of them
// grants more than its caller's umask allowed. None (0) until kept.
void vynKeepCreationMask(mode_t mask);
// `mode` less what the kept mask takes away: the mode to make a file with.
mode_t vynCreationMode(mode_t mode);

// The log's backup: its name up to its first "." and ".bak"; a "." inside
// the host root is not part of the name the system gave the log.
std::string vynLogBackupName(const char* path);

// A new file beside the log, named for this process so that processes
// making one at once never share it, and locked before any other process
// can see it under the log's name. It takes the log's place, so it grants
// no one more than kVynLogFileMode, nor more than the log standing under
// `path` grants others.
struct VynLockedTemporary {
    std::string name;
    FILE* file = nullptr;
};
VynLockedTemporary vynCreateLockedTemporary(const char* path);
// Flushes the temporary; false (and the file gone) when it could not be
// written whole.
bool vynFinishTemporary(VynLockedTemporary& temporary, bool written);

// The log that stands under `path` now, opened with `mode` (an fopen mode;
// a log it makes gets kVynLogFileMode) and locked; null when it cannot be
// opened. Whoever holds the lock may put another file in the log's place, so
// a file that lost its name while this process waited is let go and the new
// one taken.
FILE* vynOpenLockedLog(const char* path, const char* mode);

// Puts a new log holding `head` under `path`, locked: the full log `old`
// (when there is one) becomes the backup, and when there was none, a log
// another process made first wins. Null when the new log cannot be made,
// or when another process made one first (then `lost` is set).
FILE* vynStartNewLog(const char* path, FILE* old, const std::string& head, bool* lost);

// Appends `length` bytes, whole lines, to the log under `path` so that the
// file never holds more than `maxBytes`: when they would take it past that,
// the log becomes its backup first, so that the log and its backup never
// hold more than twice `maxBytes`. A text longer than `maxBytes` is cut to
// it, its last byte kept. A log that is no regular file (a device) is
// written as it is. False when nothing could be written.
bool vynAppendToBoundedLog(const char* path, const char* data, std::size_t length, std::size_t maxBytes);

#endif
