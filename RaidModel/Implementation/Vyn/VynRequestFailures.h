#ifndef VYN_RAIDMODEL_IMPLEMENTATION_VYN_VYNREQUESTFAILURES_H
#define VYN_RAIDMODEL_IMPLEMENTATION_VYN_VYNREQUESTFAILURES_H

// How many requests the driver could not carry on the calling thread so
// far, over every controller, handle and the enumeration: a command that saw
// the count grow met a failure, whatever call met it and whatever that call
// made of it.
unsigned long vynRequestsFailedOnThisThread();

#endif
