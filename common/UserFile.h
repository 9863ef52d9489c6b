#ifndef VYN_COMMON_USERFILE_H
#define VYN_COMMON_USERFILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

// A file a command writes for the user to keep (a support archive's file, a
// saved configuration, an upload) is whole or it is not there: on a full file
// system the user must never be handed an empty or shortened file that looks
// like one the command finished. Every failure is named as "<path>: <reason>".

// What a library call's resource error (Ret return code -3) carries in its
// signed word when the resource was a file the library writes for the user
// (the monitor log's archive) that could not be written whole; the errno of
// the failure is in its unsigned word, and the caller names the file.
constexpr int RET_FILE_NOT_WRITTEN = 1;

// The system calls every write of a user file goes through. Tests put calls
// of their own in place to make the K-th of them fail; nothing else replaces
// them.
struct UserFileCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
const UserFileCalls& userFileCalls();
// Puts `calls` in force and gives back those they replace.
UserFileCalls replaceUserFileCalls(const UserFileCalls& calls);

// All `size` bytes to `fd`, resuming short writes and interruptions: 0, or
// the errno of the write that failed (EIO for one that wrote nothing).
int writeWholly(int fd, const void* data, std::size_t size);
// close(): 0 or its errno. The descriptor is gone either way.
int closeChecked(int fd);

// Writes a user file under a name of its own beside it and gives it its name
// only once every byte is written, flushed to the disk and the file closed.
// A regular file that stands under the name keeps its mode and owner;
// something that is no regular file (a device, a pipe) is written in place.
// Such a name of its own that a writer killed on its way left beside the
// file is taken away by the next writer of that file (see
// removeLeftTemporaries).
// Takes away, in `directory`, each file named as a writer of the file
// `base` there names its own (".<base>.<pid>.<n>.tmp") that is a regular
// file of this process's user with one link and whose writer is gone (no
// process has that id; this process's own are its living writers'). Nothing
// else is touched, nothing is followed; the directory may be one that
// others write. Returns how many it took away.
unsigned removeLeftTemporaries(const std::string& directory, const std::string& base);

class UserFileWriter {
public:
    enum class Naming {
        // The user named the file (a saved configuration): a link there is
        // written through, to the file it names, where no other user may
        // write the link's directory (one in /tmp is refused), and when the
        // writing fails the file under the name stays as it was.
        ByUser,
        // The command names the file in a directory of its own (the support
        // archive's): whatever stands under the name, a link too, is
        // replaced, and when the writing fails nothing stays there, since a
        // file of an earlier run would pass for this one's.
        ByCommand,
        // The program keeps the file as its own record (the library's copy
        // of the last configuration it read): whatever stands under the
        // name, a link too, is replaced, and when the writing fails the
        // file under the name stays as it was, the last whole one.
        Kept
    };

    UserFileWriter(std::string path, Naming naming);
    // Abandons a file that was not committed.
    ~UserFileWriter();
    UserFileWriter(const UserFileWriter&) = delete;
    UserFileWriter& operator=(const UserFileWriter&) = delete;

    // False once anything failed; later calls then do nothing.
    bool write(const void* data, std::size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    // What is left of `from`, read to its end; a read that fails names
    // `fromName`.
    bool copyFrom(std::FILE* from, const std::string& fromName);
    // Flushes, closes and names the file: true only when it is whole.
    bool commit();
    // Takes away what was written (and, named by the command, what stood
    // under the name).
    void abandon();

    bool ok() const { return error_ == 0; }
    // Whether the file could be made at all (its directory takes it).
    bool opened() const { return opened_; }
    int error() const { return error_; }
    // The first failure as `Cannot write "<path>": <reason>` (or `Cannot
    // read` for the source of a copy); empty while none.
    const std::string& failure() const { return failure_; }
    // The name the file gets (the file a link names, for a link).
    const std::string& path() const { return target_; }

private:
    bool fail(const char* doing, const std::string& path, int error);
    void open();

    std::string target_;
    std::string temporary_;
    Naming naming_;
    int fd_ = -1;
    int error_ = 0;
    std::string failure_;
    bool inPlace_ = false;
    bool opened_ = false;
    bool done_ = false;
    bool committed_ = false;
};

#endif
