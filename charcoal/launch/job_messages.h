// The packets between a launcher, a warm starter and the child that runs a
// launcher's run (SOCK_SEQPACKET, one connection a run):
//   launcher -> starter  kJobRun: RunContext, descriptors' numbers, words,
//                        environment; beside it the descriptors an exec would
//                        keep (standard input, output, error and any other
//                        the caller gave), then the working folder
//   child -> launcher    kJobStarted: its pid, its pidfd beside it; or
//                        kJobRefused: why (the launcher runs the program itself)
//   launcher -> child    kJobGo: the run may begin (a launcher that gave up
//                        waiting hangs up instead, and nothing runs)
//   starter -> launcher  kJobExited: the child's wait status
// and kJobList / kJobEnd from --hosts and --end-hosts, answered with a line.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum JobKind : uint32_t {
  kJobRun = 1,
  kJobStarted = 2,
  kJobRefused = 3,
  kJobGo = 4,
  kJobExited = 5,
  kJobList = 6,
  kJobEnd = 7,
  kJobListed = 8,
};

struct JobMessage {
  uint32_t kind;
  int32_t value;   // the child's pid, or its wait status
  uint32_t words;  // kJobRun: words, then variables, each ending in '\0'
  uint32_t variables;
  uint32_t bytes;        // after the record (and a kJobRun's RunContext)
  uint32_t descriptors;  // kJobRun: the caller's, their numbers (int32) first
};
static_assert(offsetof(JobMessage, value) == 4, "JobMessage.value at 4");
static_assert(offsetof(JobMessage, bytes) == 16, "JobMessage.bytes at 16");
static_assert(offsetof(JobMessage, descriptors) == 20, "JobMessage.descriptors at 20");
static_assert(sizeof(JobMessage) == 24, "JobMessage is 24 bytes");

// A run's words and environment in one packet: beyond this, the launcher
// runs the program itself.
const size_t kMostJobBytes = 128 * 1024;

// The word after the program's name that makes it a starter.
inline constexpr char kJobStarterWord[] = "--job-starter";
