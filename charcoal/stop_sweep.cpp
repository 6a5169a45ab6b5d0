#include "stop_sweep.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "command_line.h"

namespace {

std::mutex lock;
std::set<std::string> temporaries;
struct HostEntry {
  int input;    // our end of its standard input, or -1
  int replies;  // our end of its standard output, or -1
  int up;       // it has answered: Wine is running, it can be killed at once
};
std::map<pid_t, HostEntry> hostGroups;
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

const int kHostGraceMs = 800;

int HasAnswered(int replies) {
  struct pollfd waiting = {replies, POLLIN, 0};
  return poll(&waiting, 1, 0) == 1;
}

int HostEnded(pid_t host) {
  int status;
  pid_t reaped = waitpid(host, &status, WNOHANG);
  return reaped == host || (reaped < 0 && errno == ECHILD);
}

// Under the lock: from here on no temporary is made or renamed. A host
// that is up is killed. One that is not yet known to be up gets the end of
// its input instead, and ends by itself once Wine has started: Wine killed
// while it brings up a cold prefix (its first process starts the prefix's
// services) leaves the prefix stuck for every later process. The stop
// waits a moment for those, and leaves a cold start to end on its own.
void SweepLocked(void) {
  stopping = 1;
  for (const std::string& temporary : temporaries) unlink(temporary.c_str());
  temporaries.clear();
  const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto& host : hostGroups) {
    if (host.second.up) {
      kill(-host.first, SIGKILL);
    } else if (host.second.input >= 0 && nothing >= 0) {
      // In place, not closed: a thread still writing to it must not find
      // the number reused by another file.
      dup3(nothing, host.second.input, O_CLOEXEC);
    }
  }
  // A host that comes up meanwhile says so (it answers every picture it
  // takes at once) and is killed before it runs the picture.
  for (int waited = 0; waited < kHostGraceMs; waited += 10) {
    int running = 0;
    for (auto& host : hostGroups) {
      if (host.second.up || HostEnded(host.first)) continue;
      if (host.second.replies >= 0 && HasAnswered(host.second.replies)) {
        host.second.up = 1;
        kill(-host.first, SIGKILL);
        continue;
      }
      running++;
    }
    if (running == 0) break;
    usleep(10000);
  }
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

pid_t StartHostGroup(const std::function<pid_t()>& spawn, int input, int replies) {
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, -1;
  pid_t group = spawn();
  if (group > 0) hostGroups[group] = HostEntry{input, replies, 0};
  return group;
}

void MarkHostUp(pid_t group) {
  std::lock_guard<std::mutex> guard(lock);
  auto found = hostGroups.find(group);
  if (found != hostGroups.end()) found->second.up = 1;
}

void RemoveHostGroup(pid_t group) {
  std::lock_guard<std::mutex> guard(lock);
  hostGroups.erase(group);
}
