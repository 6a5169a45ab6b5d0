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

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>

#include "command_line.h"

namespace {

std::mutex lock;
struct TemporaryFile {
  dev_t device;  // the file made, for the check before the rename
  ino_t inode;
};
std::map<std::string, TemporaryFile> temporaries;
std::set<std::string> sweptFolders;
struct HostEntry {
  int input;    // our end of its standard input, or -1
  int replies;  // our end of its standard output, or -1
  int up;       // it has answered: Wine is running, it can be killed at once
};
std::map<pid_t, HostEntry> hostGroups;
int stopping = 0;
const char kTemporaryPrefix[] = ".charcoal-";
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

std::string FolderPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file and its private folder.
void RemoveTemporary(const std::string& temporary) {
  unlink(temporary.c_str());
  rmdir(FolderPart(temporary).c_str());
}

// The process a leftover's name holds is gone (its number is not in use).
int DeadOwner(const char* number) {
  char* end = nullptr;
  long pid = strtol(number, &end, 10);
  if (end == number || pid <= 0 || pid == getpid()) return 0;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Under the lock, once a folder: the private folders (and the older named
// temporaries, .NAME.PID.N.tmp) that a killed run left, if they are ours.
void SweepLeftoversLocked(const std::string& folder) {
  if (!sweptFolders.insert(folder).second) return;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const int at = dirfd(listing);
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    struct stat status;
    if (name[0] != '.' || fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        status.st_uid != geteuid()) {
      continue;
    }
    if (name.compare(0, sizeof kTemporaryPrefix - 1, kTemporaryPrefix) == 0 &&
        S_ISDIR(status.st_mode) && DeadOwner(name.c_str() + sizeof kTemporaryPrefix - 1)) {
      int inner = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (DIR* left = inner >= 0 ? fdopendir(inner) : nullptr) {
        while (dirent* file = readdir(left)) {
          if (file->d_name[0] != '.') unlinkat(inner, file->d_name, 0);
        }
        closedir(left);
      }
      unlinkat(at, name.c_str(), AT_REMOVEDIR);
      continue;
    }
    // .NAME.PID.N.tmp
    const size_t end = name.size() > 4 ? name.size() - 4 : 0;
    if (!S_ISREG(status.st_mode) || end == 0 || name.compare(end, 4, ".tmp") != 0) continue;
    const size_t count = name.find_last_of('.', end - 1);
    const size_t pid = count == std::string::npos ? count : name.find_last_of('.', count - 1);
    if (pid != std::string::npos && pid > 0 && DeadOwner(name.c_str() + pid + 1)) {
      unlinkat(at, name.c_str(), 0);
    }
  }
  closedir(listing);
}

int HasAnswered(int replies) {
  struct pollfd waiting = {replies, POLLIN, 0};
  return poll(&waiting, 1, 0) == 1;
}

// Not reaped here: the host's number stays its own until the one that
// waits for it has stopped watching it (host_watch.h).
int HostEnded(pid_t host) {
  siginfo_t ended = {};
  if (waitid(P_PID, host, &ended, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return ended.si_pid == host;
}

// Under the lock: from here on no temporary is made or renamed. A host
// that is up is killed. One that is not yet known to be up gets the end of
// its input instead, and ends by itself once Wine has started: Wine killed
// while it brings up a cold prefix (its first process starts the prefix's
// services) leaves the prefix stuck for every later process. The stop
// waits a moment for those, and leaves a cold start to end on its own.
void SweepLocked(void) {
  stopping = 1;
  for (const auto& temporary : temporaries) RemoveTemporary(temporary.first);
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
  // Held to the end: every line on stderr is written under it, so that
  // nothing comes after the word of the stop.
  flockfile(stderr);
  if (stopHook != nullptr) stopHook();
  fflush(stdout);
  if (message != nullptr) PrintError("%s", message);
  _exit(3);
}

int CreateTemporary(const std::string& path, std::string* temporary) {
  const std::string folder = FolderPart(path);
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The output's extension, for whatever goes by the name (libtiff).
  const size_t dot = name.find_last_of('.');
  const std::string extension =
      dot == std::string::npos || dot == 0 || name.size() - dot > 16 ? "" : name.substr(dot);
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, -1;
  SweepLeftoversLocked(folder);
  std::string own = folder + "/" + kTemporaryPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(&own[0]) == nullptr) return -1;
  *temporary = own + "/drawing" + extension;
  int descriptor =
      open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    RemoveTemporary(*temporary);
    return errno = error, -1;
  }
  temporaries[*temporary] = TemporaryFile{status.st_dev, status.st_ino};
  return descriptor;
}

int CommitTemporary(const std::string& temporary, const std::string& path,
                    const struct timespec* times) {
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, 0;
  auto made = temporaries.find(temporary);
  struct stat status;
  int renamed = 0;
  if (made == temporaries.end()) {
    errno = ENOENT;
  } else if (lstat(temporary.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
             status.st_dev != made->second.device || status.st_ino != made->second.inode) {
    errno = ESTALE;
  } else {
    struct stat replaced;
    if (stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
      // The owner first: a change of owner clears the set-id bits.
      if (chown(temporary.c_str(), replaced.st_uid, replaced.st_gid) != 0 &&
          chown(temporary.c_str(), static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // Not the user's to give: the output is then the user's own.
      }
      chmod(temporary.c_str(), replaced.st_mode & 07777);
    }
    // The time a file appeared is when it was committed, in input order.
    utimensat(AT_FDCWD, temporary.c_str(), times, 0);
    renamed = rename(temporary.c_str(), path.c_str()) == 0;
  }
  int error = errno;
  RemoveTemporary(temporary);
  temporaries.erase(temporary);
  errno = error;
  return renamed;
}

void DiscardTemporary(const std::string& temporary) {
  std::lock_guard<std::mutex> guard(lock);
  if (temporaries.erase(temporary) > 0) RemoveTemporary(temporary);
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
