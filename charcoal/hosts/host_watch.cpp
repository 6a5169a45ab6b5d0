#include "host_watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

// How often each host is looked at: a lost host ends its picture within it.
const auto kWatchPeriod = std::chrono::milliseconds(100);

// Never destroyed: the watcher's thread runs until the program exits.
struct Watcher {
  std::mutex lock;
  std::condition_variable changed;
  std::set<pid_t> watched;
  int runs = 0;
};
Watcher& TheWatcher(void) {
  static Watcher* watcher = new Watcher;
  return *watcher;
}

// The main thread has ended but the process has not: the leader is a
// zombie, and the process is not yet one to reap. (The host program never
// ends its main thread before the others.)
int LostMainThread(pid_t host) {
  char path[32];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(host));
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[512];
  const ssize_t got = read(file, text, sizeof text - 1);
  close(file);
  if (got <= 0) return 0;
  text[got] = '\0';
  // The state follows the name, which may hold anything but ends at the last ')'.
  const char* end = strrchr(text, ')');
  if (end == nullptr || end[1] != ' ' || end[2] != 'Z') return 0;
  siginfo_t ended = {};
  // Another's child (a host lent to us) cannot be asked; its state says it.
  if (waitid(P_PID, host, &ended, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return ended.si_pid == 0;
}

// Wine's server has gone: a socket of the host (the one to its server) is
// hung up. Taken for a moment from the host, whose child the command is.
int LostServer(pid_t host) {
  char folder[32];
  snprintf(folder, sizeof folder, "/proc/%d/fd", static_cast<int>(host));
  DIR* listing = opendir(folder);
  if (listing == nullptr) return 0;
  const int process = static_cast<int>(syscall(SYS_pidfd_open, host, 0));
  int lost = 0;
  while (dirent* entry = process >= 0 && !lost ? readdir(listing) : nullptr) {
    char target[64];
    const ssize_t bytes = readlinkat(dirfd(listing), entry->d_name, target, sizeof target - 1);
    if (bytes <= 0 || strncmp(target, "socket:", 7) != 0) continue;
    const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, process, atoi(entry->d_name), 0));
    if (copy < 0) continue;
    pollfd socket = {copy, POLLRDHUP, 0};
    lost = poll(&socket, 1, 0) == 1 && (socket.revents & POLLHUP) != 0;
    close(copy);
  }
  if (process >= 0) close(process);
  closedir(listing);
  return lost;
}

// Under the lock, always: a host is reaped only once it is no longer
// watched, so its number is never another process's here.
void Watch(Watcher* watcher) {
  std::unique_lock<std::mutex> guard(watcher->lock);
  for (;;) {
    watcher->changed.wait(guard, [&] { return !watcher->watched.empty(); });
    for (pid_t host : watcher->watched) {
      if (LostMainThread(host) || LostServer(host)) kill(-host, SIGKILL);
    }
    watcher->changed.wait_for(guard, kWatchPeriod);
  }
}

}  // namespace

void WatchHost(pid_t group) {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  watcher.watched.insert(group);
  if (!watcher.runs) {
    watcher.runs = 1;
    std::thread(Watch, &watcher).detach();
  }
  watcher.changed.notify_one();
}

void ForgetHost(pid_t group) {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  watcher.watched.erase(group);
}

int WaitForHost(pid_t group) {
  siginfo_t ended;
  int waited;
  while ((waited = waitid(P_PID, group, &ended, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
  }
  {
    Watcher& watcher = TheWatcher();
    std::lock_guard<std::mutex> guard(watcher.lock);
    watcher.watched.erase(group);
  }
  int status = -1;
  if (waited != 0) return -1;
  while (waitpid(group, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}
