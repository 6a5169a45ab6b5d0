// What every stand-in library shares: the record of contract violations it
// has seen, and the handle sequence it issues handles from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Contract violations of one library. Each is counted and printed to stderr
// as one line naming the library, the call, the handle and the problem; the
// first few hundred texts are kept for tests, and printing stops after the
// first fifty since the reset so that a module that breaks a rule for every
// pixel does not flood the log.
struct StandinViolationLog {
  const char* library;
  int32_t count;
  std::vector<std::string> texts;
};

void ViolationLogAdd(StandinViolationLog* log, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Copies text index into out (size bytes, always terminated); 0 when not kept.
int32_t ViolationLogText(const StandinViolationLog* log, int32_t index, char* out, int32_t size);
void ViolationLogClear(StandinViolationLog* log);

// Handles first, first + step, first + 2 step, ...: never small, never reused,
// so a stale handle stays stale and can be told from one never issued.
struct HandleSequence {
  uint32_t first;
  uint32_t step;
};

inline uint32_t HandleSequenceAt(const HandleSequence* sequence, size_t index) {
  return sequence->first + sequence->step * static_cast<uint32_t>(index);
}

// The index of handle among the issued ones, or -1 when it was never issued.
inline int64_t HandleSequenceIndex(const HandleSequence* sequence, uint32_t handle, size_t issued) {
  if (handle < sequence->first || (handle - sequence->first) % sequence->step != 0) return -1;
  size_t index = (handle - sequence->first) / sequence->step;
  return index < issued ? static_cast<int64_t>(index) : -1;
}

// Copies text into out (size bytes), always terminated; 0 when out has no room.
int32_t CopyText(const char* text, char* out, int32_t size);
