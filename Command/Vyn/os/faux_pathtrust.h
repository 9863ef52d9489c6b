#ifndef VYN_COMMAND_VYN_OS_FAUX_PATHTRUST_H
#define VYN_COMMAND_VYN_OS_FAUX_PATHTRUST_H

#include <sys/stat.h>

#include <string>

// What stands at a path the program keeps a file at, judged before the
// program trusts it, keeps it or takes it away. In a directory every local
// user may write (/var/lock) what stands at a path is another's until
// judged; the program's own directory holds what no one else may plant.
// Paths are logical; the host root applies inside the seam only.

// Whether `st` (of what was looked at or opened) is a lock file of the
// program's own: a regular file of the user the program runs as that no one
// else may do what `othersMayNot` names. Its other names do not matter:
// nothing reads what a lock holds, and a second name another made must not
// turn a lock held now into one to take away.
bool faux_IsProgramsOwnLock(const struct stat& st, mode_t othersMayNot);

// The same, for a file whose content the program trusts: under this one
// name too, since another name may be another's way to it.
bool faux_IsProgramsOwnFile(const struct stat& st, mode_t othersMayNot);

// Both, with the effective user already known (`user`): a caller that
// judges several files at once asks the kernel for it once.
bool faux_IsProgramsOwnLock(const struct stat& st, mode_t othersMayNot, uid_t user);
bool faux_IsProgramsOwnFile(const struct stat& st, mode_t othersMayNot, uid_t user);

// Takes away what another put at `path`, so that the program may make its own
// file there: a file, a link (never what it names), a socket, a pipe or a
// device node is removed, an empty directory too; a directory with something
// in it is moved aside, since what it holds is not the program's to remove,
// to a name no one could have taken before: a fresh directory of the
// program's own is made under a random name beside it ("<path>.aside." and 32
// hexadecimal digits) and the planted one renamed over it. That one stays its
// owner's, at a name its owner may remove it from; an empty one of the
// program's own that a process killed before its rename left goes. True when
// the path is free; false with errno when what stands there cannot be taken
// away (a user other than root facing another's file in a sticky directory).
// It removes whatever stands at the path when it is called: a caller keeps
// every other process of the program from making its own file there first.
bool faux_TakeAwayPlanted(const char* path);

// What another user put back at a lock path of the program each time it was
// taken away, for as long as the open of the lock waited: a refusal at that
// bound names it (its kind and its owner) rather than a holder to wait for,
// since no process holds the lock. Each open of a lock forgets what an
// earlier one noted (faux_ForgetPlantKept); the one refused notes what it
// took away last.
enum class FauxPlantKind { None, File, Directory, Link, Other };
void faux_NotePlantKept(const struct stat& st);
void faux_ForgetPlantKept();
// What this thread's last refused open of a lock noted; None when nothing.
FauxPlantKind faux_PlantKept(uid_t& owner);

// The program's own directory, "/var/lib/vynconf", where the locks that only
// the program takes are kept: made 0700 when missing, and trusted only as a
// directory (not a link) of the user the program runs as that no one else
// may write. False with errno when it cannot be so had; the debug log says
// why.
bool faux_HavePrivateDirectory();

// Whether the last faux_HavePrivateDirectory of this thread answered false:
// a refusal that followed names that directory as its reason.
bool faux_PrivateDirectoryRefused();

// The directory a path names its file in ("/" for one at the root).
std::string faux_DirectoryOf(const std::string& path);

// The logical path of `name` in the program's own directory.
std::string faux_PrivatePath(const char* name);

// Takes (F_WRLCK, F_RDLCK) or gives up (F_UNLCK) the kernel's lock on the
// whole of the file `fd`, waiting (F_SETLKW) or not (F_SETLK), through an
// interrupted call. 0, or -1 with errno.
int faux_LockWholeFile(int fd, int cmd, short type);

// The process the kernel names as the holder of a lock on the whole of the
// file `fd` that a write lock would meet (F_GETLK); 0 for none or unknown.
long faux_WholeFileLockHolder(int fd);

#endif
