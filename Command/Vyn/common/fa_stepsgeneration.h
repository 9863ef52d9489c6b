#ifndef VYN_COMMAND_VYN_COMMON_FA_STEPSGENERATION_H
#define VYN_COMMAND_VYN_COMMON_FA_STEPSGENERATION_H

#include <cstdint>

// How many holds of the steps of an adapter that changed something began
// and ended, as a steps lock file tells it without being opened
// (fa_stepslock.h): two differ when a request of several steps or a mend
// took or gave up the steps between them. `known` is false where no file of
// the program's own stands.
struct FsaStepsFileGeneration {
    bool known = false;
    uint64_t inode = 0;
    uint64_t bytes = 0;
    uint64_t changedNs = 0;
};

// Of the previous release's steps lock, which every hold of either release
// is counted in, and of this release's, looked at only where the former is
// none of the program's own (`own` is then as none stood).
struct FsaStepsGeneration {
    FsaStepsFileGeneration own;
    FsaStepsFileGeneration former;
};

#endif
