// A run as the launcher hands it to a warm starter: what the kernel keeps
// of a process that a child forked by the starter can be given (umask,
// limits, priorities, scheduling, processors, signals), captured by the
// launcher and applied by the child before the run begins. What a child
// cannot be given (user, groups, capabilities, namespaces, control groups,
// root, confinement, the environment its libraries read as they loaded,
// and priorities and hard limits above the starter's) names the starter's
// socket instead: a run only reaches a starter that has all of it already.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct RunLimit {
  uint64_t soft;
  uint64_t hard;
};
static_assert(sizeof(RunLimit) == 16, "RunLimit is 16 bytes");

const int kRunLimits = 16;        // RLIMIT_NLIMITS on Linux
const int kProcessorBytes = 128;  // a cpu_set_t

struct RunContext {
  uint32_t umask;
  int32_t niceness;
  int32_t ioPriority;        // -1 when the kernel would not say
  int32_t schedulingPolicy;  // -1 when the kernel would not say
  int32_t schedulingPriority;
  uint32_t padding;
  uint64_t blockedSignals;  // signal n is bit n - 1
  uint64_t ignoredSignals;
  RunLimit limits[kRunLimits];
  uint8_t processors[kProcessorBytes];
};
static_assert(offsetof(RunContext, niceness) == 4, "RunContext.niceness at 4");
static_assert(offsetof(RunContext, ioPriority) == 8, "RunContext.ioPriority at 8");
static_assert(offsetof(RunContext, schedulingPolicy) == 12, "RunContext.schedulingPolicy at 12");
static_assert(offsetof(RunContext, blockedSignals) == 24, "RunContext.blockedSignals at 24");
static_assert(offsetof(RunContext, ignoredSignals) == 32, "RunContext.ignoredSignals at 32");
static_assert(offsetof(RunContext, limits) == 40, "RunContext.limits at 40");
static_assert(offsetof(RunContext, processors) == 296, "RunContext.processors at 296");
static_assert(sizeof(RunContext) == 424, "RunContext is 424 bytes");

// The descriptors an exec would keep (open, not close-on-exec), in order;
// none when /proc/self/fd cannot be read.
std::vector<int> KeptDescriptors(void);

// The environment this process was started with, as the kernel holds it
// (what a preloaded library's constructor changed since is not seen).
std::vector<std::string> StartingEnvironment(void);

// The socket of the starter that runs program for a process like this one
// started with environment; "" when runs are not handed over (nothing kept
// warm, loader variables such as LD_PRELOAD, no folder for sockets).
// context: this process's, as CaptureRunContext gives it.
std::string StarterSocketPath(const std::string& program,
                              const std::vector<std::string>& environment,
                              const RunContext& context);

void CaptureRunContext(RunContext* context);
// In the child: 1, or 0 with *reason when a part cannot be given (a hard
// limit above the starter's, a higher priority, ...): the launcher then
// runs the program itself.
int ApplyRunContext(const RunContext& context, std::string* reason);
// The signals as the context had them: ignored ones ignored, the rest at
// their default, the blocked ones blocked.
void RestoreSignals(const RunContext& context);

// Descriptors 0, 1 and 2 that the caller left closed are opened on
// /dev/null, as daemons do: else the first file opened here would take one
// of their numbers, and what goes to standard output would land in it.
void OpenStandardDescriptors(void);
