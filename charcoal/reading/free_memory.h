// The memory that is free for a run: what the kernel says is available,
// RAM and, when asked, swap.
#pragma once

#include <stdint.h>

// /proc/meminfo's MemAvailable in bytes, with SwapFree when withSwap; 0
// when it cannot be read.
uint64_t AvailableMemory(int withSwap);
