// zpihost --serve: the pictures of a whole batch come on standard input as
// raw frames and their results go back on standard output, in the records of
// frame_exchange.h, with the plug-in loaded once for all of them.
#pragma once

#include "host_options.h"

// Serves until the input ends (0), or until it breaks off or the plug-in
// cannot be loaded (1, with one error reply said why).
int RunServe(const HostOptions* options);
