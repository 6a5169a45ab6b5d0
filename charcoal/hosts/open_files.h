// What the open-file limit (ulimit -n) leaves room for. Each host costs the
// command a few descriptors of its own (its pipes, the picture read and the
// temporary written for it), and Wine's server a few more: the server runs
// under the limit of the host that started it, and needs a couple of
// hundred for itself and Wine's services before its first host. Wine
// raises its soft limit to the hard one; the command keeps its own.
#pragma once

#include <stddef.h>

#include <string>

// 0 with a reason when the hard limit is below what Wine needs to start a
// prefix's server and one host (such a server fails its services and hangs
// every host of the prefix until it is killed), or the soft one leaves the
// command no room for a host.
int CheckOpenFileLimit(std::string* reason);
// How many hosts the limits leave room for now, at least 1.
size_t HostsOpenFilesHold(void);
// A failure to make a descriptor in words: too many open files, with the
// limit, or strerror's.
std::string OpenFileFailure(int error);
