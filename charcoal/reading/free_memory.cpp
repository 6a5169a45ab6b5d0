/*
 * Sums the kernel's MemAvailable line and, when asked, its SwapFree line, turned from kilobytes of
 * 1024 into bytes; without MemAvailable the answer is 0, swap or not.
 */
#include "free_memory.h"

#include <stdio.h>

uint64_t AvailableMemory(int withSwap) {
  FILE* info = fopen("/proc/meminfo", "r");
  if (info == nullptr) return 0;
  char line[256];
  unsigned long long available = 0, swap = 0;
  while (fgets(line, sizeof line, info) != nullptr) {
    if (sscanf(line, "MemAvailable: %llu kB", &available) == 1) continue;
    if (sscanf(line, "SwapFree: %llu kB", &swap) == 1) continue;
  }
  fclose(info);
  if (available == 0) return 0;
  return static_cast<uint64_t>(available + (withSwap ? swap : 0)) * 1024;
}
