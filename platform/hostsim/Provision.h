#ifndef VYN_PLATFORM_HOSTSIM_PROVISION_H
#define VYN_PLATFORM_HOSTSIM_PROVISION_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace vyn::hostsim {

struct DriverConfig {
    unsigned major = 250;
    bool sysfs = true;
    unsigned firstHost = 1;
    bool rawSrb = true;
};

// Puts a file holding `content`, of permissions `mode`, at the host path
// `path` only where nothing stands, in one step: it is written whole under a
// name of its own beside `path` (its directories made first) and linked into
// place, so that no reader finds it missing its content. 0; EEXIST when something stands at `path`
// (left as it is); or the errno of the step that failed.
int placeWhole(const std::string& path, const std::string& content, mode_t mode);
// Replaces the file at `path` by one holding `content` in one step (a
// rename), so that no reader finds it emptied; 0 or the errno of the step
// that failed (the file then stays as it was).
int replaceWhole(const std::string& path, const std::string& content, mode_t mode);
// Tests only: called with its path right after each file the simulator
// replaces whole (a state file, the host's disk names, the node registry,
// the driver's text) took its new content by its rename, so that a test can
// end the process between any two of them, as a kill would; production
// code never sets it.
using ReplacedHook = std::function<void(const std::string& path)>;
void setReplacedHook(ReplacedHook hook);
void fileReplaced(const std::string& path);
// Tests only: as the hook above, called right before the rename, while the
// new content stands under its temporary name beside `path`.
void setReplacingHook(ReplacedHook hook);
void fileReplacing(const std::string& path);
// A hidden name in the directory of `path`, this process's and this call's
// own, for a file on its way into place or out of it.
std::string nameBeside(const std::string& path);
// Removes from `dir` the files under such names that a process, gone now,
// left there when it was killed before it was done with them.
void removeLeftBeside(const std::string& dir);

// Writes the driver's /proc and /sys text under `root` for adapters 0 to
// `highestIndex` (-1: none). Each file is written only when absent, so a test
// can place its own variant first.
void provisionHostText(const std::string& root, const DriverConfig& driver, int highestIndex);

}  // namespace vyn::hostsim

#endif
