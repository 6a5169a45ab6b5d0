/*
 * Keeps a register of the temporary files and host process groups in being, so that a stop can
 * remove the files and kill the groups before the process exits. Outputs are written under a
 * temporary name and renamed into place on commit. One mutex guards the register and the stopping
 * flag, so each create, commit or spawn falls wholly before the sweep or is refused with EINTR.
 */
#include "cancel.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "command_line.h"

namespace {

std::mutex lock;
std::set<std::string> temporaries;
std::set<pid_t> hostGroups;
int stopping = 0;
unsigned temporaryCount = 0;
void (*stopHook)(void) = nullptr;

sigset_t StopSignals(void) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Under the lock: from here on no temporary is made or renamed.
void SweepLocked(void) {
  stopping = 1;
  // A negative number signals the whole process group.
  for (pid_t group : hostGroups) kill(-group, SIGKILL);
  for (const std::string& temporary : temporaries) unlink(temporary.c_str());
  temporaries.clear();
}

void* WatchSignals(void*) {
  sigset_t signals = StopSignals();
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  StopEverything("cancelled");
}

}  // namespace

void StartSignalWatch(void (*onStop)(void)) {
  stopHook = onStop;
  sigset_t signals = StopSignals();
  // New threads inherit this mask, so this must run before other threads start; an unmasked one
  // could take the signal and end the process without a sweep.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a host that died shows as a failed write
  pthread_t thread;
  pthread_create(&thread, nullptr, WatchSignals, nullptr);
  pthread_detach(thread);
}

void StopEverything(const char* message) {
  {
    std::lock_guard<std::mutex> guard(lock);
    SweepLocked();
  }
  if (stopHook != nullptr) stopHook();
  fflush(stdout);
  if (message != nullptr) PrintError("%s", message);
  // Runs no destructors or exit handlers, as other threads may still be working; hence the flush
  // by hand.
  _exit(3);
}

int CreateTemporary(const std::string& path, std::string* temporary) {
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, -1;
  *temporary = folder + "." + name + "." + std::to_string(getpid()) + "." +
               std::to_string(++temporaryCount) + ".tmp";
  int descriptor = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor >= 0) temporaries.insert(*temporary);
  return descriptor;
}

int CommitTemporary(const std::string& temporary, const std::string& path) {
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, 0;
  int renamed = rename(temporary.c_str(), path.c_str()) == 0;
  // The time a file appeared is when it was committed, in input order.
  if (renamed) utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  // Kept because unlink may overwrite the rename's error.
  int error = errno;
  if (!renamed) unlink(temporary.c_str());
  temporaries.erase(temporary);
  errno = error;
  return renamed;
}

void DiscardTemporary(const std::string& temporary) {
  std::lock_guard<std::mutex> guard(lock);
  if (temporaries.erase(temporary) > 0) unlink(temporary.c_str());
}

pid_t StartHostGroup(const std::function<pid_t()>& spawn) {
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, -1;
  // Spawned under the lock, so no sweep can miss a group not yet registered; spawn must not call
  // back into functions that take it.
  pid_t group = spawn();
  if (group > 0) hostGroups.insert(group);
  return group;
}

void RemoveHostGroup(pid_t group) {
  std::lock_guard<std::mutex> guard(lock);
  hostGroups.erase(group);
}
