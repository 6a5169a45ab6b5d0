/*
 * Takes down what a process has inherited (mask, limits, priorities, signals, processors,
 * descriptors, environment) and can set most of it again in another process. CaptureRunContext has
 * to run before StarterSocketPath, which hashes the priorities and hard limits it recorded
 * together with the environment, the program's identity and what /proc says of the process. Two
 * processes that agree in all of these arrive at one socket name. On the other side
 * ApplyRunContext and RestoreSignals turn the record back into system calls.
 */
#include "run_context.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "warm_place.h"

extern char** environ;

namespace {

const int kIoPriorityOfProcess = 1;  // IOPRIO_WHO_PROCESS
const int kSignals = 64;

static_assert(RLIMIT_NLIMITS == kRunLimits, "every limit has its place");
static_assert(sizeof(cpu_set_t) == kProcessorBytes, "a cpu_set_t has its place");

// Read to its end rather than by its size, since files under /proc report a size of zero. One that
// cannot be opened gives "", so what the kernel does not offer just adds nothing to the hash.
std::string FileText(const char* path) {
  std::string text;
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char part[4096];
  ssize_t got;
  while ((got = read(file, part, sizeof part)) > 0) text.append(part, static_cast<size_t>(got));
  close(file);
  return text;
}

int StartsWith(const std::string& text, const char* start) {
  return text.compare(0, strlen(start), start) == 0;
}

// Set by shells for each command they run, or for the working folder
// (which is given): runs that differ in these alone share a starter.
int SetByShells(const std::string& variable) {
  // The = belongs to each name, so that PWD=/home is left out while PWDX=1 still counts.
  for (const char* start : {"PWD=", "OLDPWD=", "_=", "SHLVL="}) {
    if (StartsWith(variable, start)) return 1;
  }
  return 0;
}

// What of this process a starter's child could not be given: the kernel's
// own view of its user, groups, capabilities and confinement, its
// namespaces, control groups and root.
std::string FixedContext(void) {
  std::string text;
  struct stat root;
  if (stat("/", &root) == 0) {
    text += std::to_string(root.st_dev) + ":" + std::to_string(root.st_ino) + "\n";
  }
  const std::string status = FileText("/proc/self/status");
  size_t start = 0;
  // A last line without a newline ends at the text's size; start then passes the size and the loop
  // ends.
  while (start < status.size()) {
    size_t end = status.find('\n', start);
    if (end == std::string::npos) end = status.size();
    const std::string line = status.substr(start, end - start);
    // Cap and Seccomp have no colon because they are beginnings: Cap takes in CapInh, CapPrm,
    // CapEff and the other sets.
    for (const char* field : {"Uid:", "Gid:", "Groups:", "Cap", "NoNewPrivs:", "Seccomp"}) {
      if (StartsWith(line, field)) text += line + "\n";
    }
    start = end + 1;
  }
  text += FileText("/proc/self/cgroup");
  for (const char* space :
       {"cgroup", "ipc", "mnt", "net", "pid", "pid_for_children", "time", "user", "uts"}) {
    // readlink writes no ending zero; the cleared array, with one byte held back, supplies it. The
    // target holds the namespace's kind and inode number, which tell one namespace from another.
    char target[128] = {};
    const std::string link = std::string("/proc/self/ns/") + space;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0) text += std::string(target) + "\n";
  }
  text += FileText("/proc/self/attr/current");
  text += FileText("/proc/self/oom_score_adj");
  // 0xffffffff asks for the present personality without changing it.
  text += std::to_string(personality(0xffffffff)) + "\n";
  return text;
}

}  // namespace

std::vector<int> KeptDescriptors(void) {
  std::vector<int> kept;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return kept;
  while (dirent* entry = readdir(listing)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const int descriptor = atoi(entry->d_name);
    const int flags = fcntl(descriptor, F_GETFD);
    // The listing's own descriptor is close-on-exec, as opendir opens it, and so is not counted
    // among the kept.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) kept.push_back(descriptor);
  }
  closedir(listing);
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::vector<std::string> StartingEnvironment(void) {
  std::vector<std::string> variables;
  const std::string all = FileText("/proc/self/environ");
  // Without /proc the C library's copy has to do, with whatever was changed in it since the start.
  if (all.empty()) {
    for (char** at = environ; at != nullptr && *at != nullptr; at++) variables.push_back(*at);
    return variables;
  }
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // Entries end in a zero byte: A=1 and B=2 fill bytes 0 to 7, and are cut at 0 to 3 and 4 to 7.
    // Empty entries are dropped.
    if (end > start) variables.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return variables;
}

std::string StarterSocketPath(const std::string& program,
                              const std::vector<std::string>& environment,
                              const RunContext& context) {
  if (WarmSeconds() == 0) return "";
  uint64_t hash = kHashStart;
  // The starter has the run's environment, as its libraries read it while
  // they load (and the child's /proc/PID/environ shows it), in whatever
  // order: each shell exports its own. Sorted by name alone, so that of a
  // name given twice the first still counts.
  std::vector<const std::string*> kept;
  for (const std::string& variable : environment) {
    // The dynamic loader's: what it loaded, the child of a starter would not have.
    if (StartsWith(variable, "LD_")) return "";
    if (!SetByShells(variable)) kept.push_back(&variable);
  }
  // B=1, A=2, A=1 becomes A=2, A=1, B=1: the two A keep their order. An entry without = is
  // compared whole, as find then gives npos.
  std::stable_sort(kept.begin(), kept.end(), [](const std::string* a, const std::string* b) {
    return a->compare(0, a->find('='), *b, 0, b->find('=')) < 0;
  });
  // The ending zero is mixed in too, so that A=1 followed by B=2 does not hash as the single entry
  // A=1B=2.
  for (const std::string* variable : kept) Mix(&hash, variable->c_str(), variable->size() + 1);
  // Asked for only after the loader's variables are ruled out, because SocketFolder makes the
  // folder if there is none.
  const std::string folder = SocketFolder();
  if (folder.empty()) return "";
  MixFileIdentity(&hash, program);
  const std::string fixed = FixedContext();
  Mix(&hash, fixed.data(), fixed.size());
  // And what a child may lower but not raise again: a starter started
  // under nice, or lower hard limits, would refuse every later run of the
  // user's and, asked on and on, never idle away.
  const int32_t priorities[] = {context.niceness, context.ioPriority, context.schedulingPolicy,
                                context.schedulingPriority};
  Mix(&hash, priorities, sizeof priorities);
  // Soft limits stay out: a child can move them freely below the hard one, so runs that differ
  // there can share a starter.
  for (const RunLimit& limit : context.limits) Mix(&hash, &limit.hard, sizeof limit.hard);
  return folder + "/jobs-" + HashName(hash);
}

void CaptureRunContext(RunContext* context) {
  // The record is sent as raw bytes, so its padding and any limit that cannot be read must hold
  // zeros, not leftovers of the stack.
  memset(context, 0, sizeof *context);
  // The mask can only be read by setting another, hence the second call that puts it back.
  const mode_t mask = umask(0);
  umask(mask);
  context->umask = mask;
  errno = 0;
  context->niceness = getpriority(PRIO_PROCESS, 0);
  const long io = syscall(SYS_ioprio_get, kIoPriorityOfProcess, 0);
  context->ioPriority = io < 0 ? -1 : static_cast<int32_t>(io);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (int number = 1; number <= kSignals; number++) {
    struct sigaction action;
    if (sigismember(&blocked, number) == 1) context->blockedSignals |= 1ull << (number - 1);
    // With no new action given, sigaction only reports. SIGINT, number 2, sets bit 1 when ignored,
    // which is the value 2.
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      context->ignoredSignals |= 1ull << (number - 1);
    }
  }
  for (int limit = 0; limit < kRunLimits; limit++) {
    rlimit now;
    if (getrlimit(static_cast<__rlimit_resource>(limit), &now) != 0) continue;
    context->limits[limit] = {now.rlim_cur, now.rlim_max};
  }
  sched_param priority = {};
  context->schedulingPolicy = sched_getscheduler(0);
  sched_getparam(0, &priority);
  context->schedulingPriority = priority.sched_priority;
  cpu_set_t processors;
  CPU_ZERO(&processors);
  sched_getaffinity(0, sizeof processors, &processors);
  memcpy(context->processors, &processors, sizeof processors);
}

// Every signal handled here is set outright, so nothing of the starter's own handlers or mask
// carries over to the run.
void RestoreSignals(const RunContext& context) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int number = 1; number <= kSignals; number++) {
    if (number == SIGKILL || number == SIGSTOP) continue;
    // The C library's own (for threads' cancellation and set-ids) are its.
    if (number >= 32 && number < SIGRTMIN) continue;
    signal(number, (context.ignoredSignals >> (number - 1)) & 1 ? SIG_IGN : SIG_DFL);
    if ((context.blockedSignals >> (number - 1)) & 1) sigaddset(&blocked, number);
  }
  // The mask comes last: a pending signal that it lets through then meets the run's disposition,
  // not the starter's.
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

// Stops at the first part refused. Those before it stay applied, so after a 0 this process has
// neither its old context nor the whole new one.
int ApplyRunContext(const RunContext& context, std::string* reason) {
  umask(context.umask);
  // Limits go before the priorities because RLIMIT_NICE and RLIMIT_RTPRIO decide what the later
  // calls may ask for.
  for (int limit = 0; limit < kRunLimits; limit++) {
    const auto resource = static_cast<__rlimit_resource>(limit);
    rlimit now;
    const rlimit wanted = {context.limits[limit].soft, context.limits[limit].hard};
    if (getrlimit(resource, &now) != 0) continue;
    // Equal limits are not set again. A hard limit of 4096 can come down to 1024 here, but the
    // other way needs privilege and ends in the refusal below.
    if ((now.rlim_cur != wanted.rlim_cur || now.rlim_max != wanted.rlim_max) &&
        setrlimit(resource, &wanted) != 0) {
      *reason = "limit " + std::to_string(limit) + ": " + strerror(errno);
      return 0;
    }
  }
  errno = 0;
  const int niceness = getpriority(PRIO_PROCESS, 0);
  if (niceness != context.niceness && setpriority(PRIO_PROCESS, 0, context.niceness) != 0) {
    *reason = std::string("niceness: ") + strerror(errno);
    return 0;
  }
  // A priority recorded as -1 was never known, and the starter's is kept.
  if (context.ioPriority >= 0 &&
      syscall(SYS_ioprio_get, kIoPriorityOfProcess, 0) != context.ioPriority &&
      syscall(SYS_ioprio_set, kIoPriorityOfProcess, 0, context.ioPriority) != 0) {
    *reason = std::string("I/O priority: ") + strerror(errno);
    return 0;
  }
  sched_param priority = {};
  sched_getparam(0, &priority);
  if (context.schedulingPolicy >= 0 && (sched_getscheduler(0) != context.schedulingPolicy ||
                                        priority.sched_priority != context.schedulingPriority)) {
    priority.sched_priority = context.schedulingPriority;
    if (sched_setscheduler(0, context.schedulingPolicy, &priority) != 0) {
      *reason = std::string("scheduling: ") + strerror(errno);
      return 0;
    }
  }
  cpu_set_t processors;
  memcpy(&processors, context.processors, sizeof processors);
  // The kernel refuses a set in which no processor is left that this process may use.
  if (sched_setaffinity(0, sizeof processors, &processors) != 0) {
    *reason = std::string("processors: ") + strerror(errno);
    return 0;
  }
  return 1;
}

void OpenStandardDescriptors(void) {
  // Upward from 0, since open takes the lowest free number: with those below already open, it
  // normally lands on the right one and needs no dup2.
  for (int descriptor = 0; descriptor <= 2; descriptor++) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec, unlike other files opened here: the program must inherit it, and
    // KeptDescriptors must count it.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}
