#ifndef VYN_TESTS_SUPPORT_BUSYROOT_H
#define VYN_TESTS_SUPPORT_BUSYROOT_H

namespace vyntest {

// What the failure tests put a failure into: a mirror whose verify runs and
// a RAID volume over two more mirrors, beside the default controller's
// RAID 5 and global hot spare.
inline constexpr char kBusyRoot[] = "base = default\n[adapter0]\nbus1 = sas 8\n"
                                    "drive8 = 1:0 sas 146G\ndrive9 = 1:1 sas 146G\ndrive10 = 1:2 sas 146G\n"
                                    "drive11 = 1:3 sas 146G\ndrive12 = 1:4 sas 146G\ndrive13 = 1:5 sas 146G\n"
                                    "ld1 = raid1 1:0,1:1 name=Mirror\n"
                                    "ld2 = volume ld44,ld45 name=Volume\n"
                                    "ld44 = raid1 1:2,1:3 size=1G\nld45 = raid1 1:4,1:5 size=1G\n"
                                    "[adapter0.task4]\njob = 105\nobject = 1\ntotal = 100000\nrate = 1\n";

// A second controller with a mirror of its own, to follow a busy root.
inline constexpr char kSecondController[] = "[adapter1]\nbus0 = sas 8\ndrive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\n"
                                            "ld0 = raid1 0:0,0:1 name=Second\n";

}  // namespace vyntest

#endif
