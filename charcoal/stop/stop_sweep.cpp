#include "stop_sweep.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>

#include "say.h"

namespace {

std::mutex lock;
// A private folder beside outputs (.charcoal-PID-XXXXXX, mode 700), shared
// by this run's temporaries in that folder. It is reached only through its
// descriptor, so that nobody can swap it for another while it is written
// or renamed from, and its lock, held while it lives, tells another run's
// sweep that it is not a leftover.
struct PrivateFolder {
  std::string path;
  int descriptor = -1;
  int lock = -1;
  dev_t device = 0;
  ino_t inode = 0;
  int files = 0;  // temporaries in it
};
std::map<std::string, PrivateFolder> privateFolders;  // by the output folder
struct TemporaryFile {
  std::string outputFolder;  // its private folder's key
  std::string name;          // in the private folder
  dev_t device;              // the file made, for the check before the rename
  ino_t inode;
};
std::map<std::string, TemporaryFile> temporaries;
std::set<std::string> sweptFolders;
unsigned temporaryCount = 0;
struct HostEntry {
  int input;    // our end of its standard input, or -1
  int replies;  // our end of its standard output, or -1
  int up;       // it has answered: Wine is running, it can be killed at once
  int endsOnTerm;
};
std::map<pid_t, HostEntry> hostGroups;
int stopping = 0;
const char kTemporaryPrefix[] = ".charcoal-";
// In a private folder: its lock, with one byte once it is held.
const char kLockName[] = "lock";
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
// Ending a Wine server and every process of it (wineserver -k) takes most
// of a second; under load, more.
const int kEndsOnTermGraceMs = 5000;

std::string FolderPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Under the lock: the temporary's file, and its private folder with the
// last of them. The folder goes by name only while that name is still it.
void RemoveTemporaryLocked(const std::string& temporary) {
  auto found = temporaries.find(temporary);
  if (found == temporaries.end()) return;
  auto folder = privateFolders.find(found->second.outputFolder);
  if (folder != privateFolders.end()) {
    PrivateFolder& own = folder->second;
    unlinkat(own.descriptor, found->second.name.c_str(), 0);
    if (--own.files == 0) {
      unlinkat(own.descriptor, kLockName, 0);
      struct stat status;
      if (lstat(own.path.c_str(), &status) == 0 && status.st_dev == own.device &&
          status.st_ino == own.inode) {
        rmdir(own.path.c_str());
      }
      close(own.lock);
      close(own.descriptor);
      privateFolders.erase(folder);
    }
  }
  temporaries.erase(found);
}

// .charcoal-DIGITS-XXXXXX, as mkdtemp makes them here.
int IsPrivateFolderName(const std::string& name) {
  const size_t start = sizeof kTemporaryPrefix - 1, dash = name.find('-', start);
  if (name.compare(0, start, kTemporaryPrefix) != 0 || dash == std::string::npos || dash == start ||
      name.size() != dash + 7) {
    return 0;
  }
  for (size_t at = start; at < name.size(); at++) {
    const unsigned char c = name[at];
    if (at == dash ? c != '-' : at < dash ? !isdigit(c) : !isalnum(c)) return 0;
  }
  return 1;
}

// A temporary's name in a private folder: digits, then an extension.
int IsTemporaryName(const char* name) {
  if (!isdigit(static_cast<unsigned char>(name[0]))) return 0;
  while (isdigit(static_cast<unsigned char>(*name))) name++;
  return *name == '\0' || *name == '.';
}

// Under the lock, once a folder: the private folders that a killed run
// left, and only those: a folder of ours by name, owner and mode, whose
// lock was once held and is held no longer (the run that held it is gone,
// whatever machine or process namespace it ran in). Only the files such a
// run makes are removed; anything else keeps the folder.
void SweepLeftoversLocked(const std::string& folder) {
  if (!sweptFolders.insert(folder).second) return;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const int at = dirfd(listing);
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    struct stat status;
    if (!IsPrivateFolderName(name) ||
        fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid() || (status.st_mode & 07777) != 0700) {
      continue;
    }
    const int inner = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    const int held = openat(inner, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat lockStatus;
    const int dead = held >= 0 && fstat(held, &lockStatus) == 0 && S_ISREG(lockStatus.st_mode) &&
                     lockStatus.st_size > 0 && flock(held, LOCK_EX | LOCK_NB) == 0;
    if (dead) {
      const int listed = dup(inner);
      if (DIR* left = listed >= 0 ? fdopendir(listed) : nullptr) {
        while (dirent* file = readdir(left)) {
          if (IsTemporaryName(file->d_name)) unlinkat(inner, file->d_name, 0);
        }
        closedir(left);
      } else if (listed >= 0) {
        close(listed);
      }
      unlinkat(inner, kLockName, 0);
      unlinkat(at, name.c_str(), AT_REMOVEDIR);
    }
    if (held >= 0) close(held);
    close(inner);
  }
  closedir(listing);
}

// Under the lock: this run's private folder beside outputs in folder, made
// when there is none; nullptr with errno set when it cannot be.
PrivateFolder* PrivateFolderLocked(const std::string& folder) {
  auto found = privateFolders.find(folder);
  if (found != privateFolders.end()) return &found->second;
  std::string path = folder + "/" + kTemporaryPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(&path[0]) == nullptr) return nullptr;
  PrivateFolder own;
  own.path = path;
  own.descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  const char held = 1;
  int error = 0;
  if (own.descriptor < 0 || fstat(own.descriptor, &status) != 0) {
    error = errno;
  } else if (status.st_uid != geteuid() || (status.st_mode & 07777) != 0700) {
    // Swapped for another's between its making and its opening.
    error = ESTALE;
  } else {
    own.device = status.st_dev;
    own.inode = status.st_ino;
    // The lock is held before its byte is written: a sweep that finds no
    // byte leaves the folder alone, as one still being made.
    own.lock =
        openat(own.descriptor, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (own.lock < 0 || flock(own.lock, LOCK_EX) != 0 || write(own.lock, &held, 1) != 1) {
      error = errno;
    }
  }
  if (error != 0) {
    if (own.lock >= 0) {
      unlinkat(own.descriptor, kLockName, 0);
      close(own.lock);
    }
    if (own.descriptor >= 0) close(own.descriptor);
    // Only a folder of ours goes.
    if (error != ESTALE) rmdir(path.c_str());
    return errno = error, nullptr;
  }
  return &privateFolders.emplace(folder, own).first->second;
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
// The prefix's maker is told to stop (it ends every Wine process of its
// prefix, which no other run uses yet) and waited for.
void SweepLocked(void) {
  stopping = 1;
  while (!temporaries.empty()) RemoveTemporaryLocked(temporaries.begin()->first);
  const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto& host : hostGroups) {
    if (host.second.up) {
      kill(-host.first, SIGKILL);
    } else if (host.second.endsOnTerm) {
      kill(-host.first, SIGTERM);
    } else if (host.second.input >= 0 && nothing >= 0) {
      // In place, not closed: a thread still writing to it must not find
      // the number reused by another file.
      dup3(nothing, host.second.input, O_CLOEXEC);
    }
  }
  // A host that comes up meanwhile says so (it answers every picture it
  // takes at once) and is killed before it runs the picture.
  for (int waited = 0; waited < kEndsOnTermGraceMs; waited += 10) {
    int running = 0;
    for (auto& host : hostGroups) {
      if (host.second.up || HostEnded(host.first)) continue;
      if (waited >= kHostGraceMs && !host.second.endsOnTerm) continue;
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

// At the program's exit: a stop under way ends the program itself, with its
// word and status, once it has swept. What it stopped may fail first (the
// prefix's maker told to end), and that failure must not end the program
// before the stop has said it cancelled.
void AwaitStopUnderWay(void) {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!stopping) return;
  }
  // A stop stuck behind a writer that never returns does not keep the
  // program from ending.
  for (int waited = 0; waited < 2 * kEndsOnTermGraceMs; waited += 100) usleep(100000);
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
  atexit(AwaitStopUnderWay);
  pthread_t thread;
  pthread_create(&thread, nullptr, WatchSignals, nullptr);
  pthread_detach(thread);
}

namespace {

// Everything swept; then the word of the stop, or the end by the signal.
[[noreturn]] void EndRun(const char* message, int bySignal) {
  {
    std::lock_guard<std::mutex> guard(lock);
    SweepLocked();
  }
  // Held to the end: every line on stderr is written under it, so that
  // nothing comes after the word of the stop.
  flockfile(stderr);
  if (stopHook != nullptr) stopHook();
  if (bySignal != 0) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, bySignal);
    signal(bySignal, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(bySignal);
    _exit(128 + bySignal);
  }
  fflush(stdout);
  if (message != nullptr) PrintError("%s", message);
  _exit(3);
}

}  // namespace

void StopEverything(const char* message) { EndRun(message, 0); }

void StopForBrokenPipe(void) { EndRun(nullptr, SIGPIPE); }

void FlushStandardOutput(void) {
  if (fflush(stdout) == 0 && !ferror(stdout)) return;
  // The reader gone: the pipe's end says so itself, whatever errno is now.
  struct pollfd output = {1, 0, 0};
  if (poll(&output, 1, 0) == 1 && (output.revents & POLLERR)) StopForBrokenPipe();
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
  PrivateFolder* own = PrivateFolderLocked(folder);
  if (own == nullptr) return -1;
  const std::string file = std::to_string(++temporaryCount) + extension;
  own->files++;
  *temporary = own->path + "/" + file;
  temporaries[*temporary] = TemporaryFile{folder, file, 0, 0};
  const int descriptor = openat(own->descriptor, file.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    RemoveTemporaryLocked(*temporary);
    temporary->clear();
    return errno = error, -1;
  }
  temporaries[*temporary].device = status.st_dev;
  temporaries[*temporary].inode = status.st_ino;
  return descriptor;
}

std::string TemporaryForSaver(const std::string& temporary) {
  std::lock_guard<std::mutex> guard(lock);
  auto found = temporaries.find(temporary);
  if (found == temporaries.end() || access("/proc/self/fd", X_OK) != 0) return temporary;
  const PrivateFolder& own = privateFolders[found->second.outputFolder];
  return "/proc/self/fd/" + std::to_string(own.descriptor) + "/" + found->second.name;
}

int CommitTemporary(const std::string& temporary, const std::string& path,
                    const struct timespec* times) {
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, 0;
  auto made = temporaries.find(temporary);
  int renamed = 0;
  if (made == temporaries.end()) {
    errno = ENOENT;
  } else {
    const int at = privateFolders[made->second.outputFolder].descriptor;
    const char* file = made->second.name.c_str();
    struct stat status, replaced;
    const int there = lstat(path.c_str(), &replaced) == 0;
    if (fstatat(at, file, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_dev != made->second.device || status.st_ino != made->second.inode) {
      errno = ESTALE;
    } else if (there && S_ISDIR(replaced.st_mode)) {
      errno = EISDIR;
    } else if (there && !S_ISREG(replaced.st_mode) && !S_ISLNK(replaced.st_mode)) {
      // Never a device, pipe or socket; a link put there is replaced itself.
      errno = ENODEV;
    } else {
      if (there && S_ISREG(replaced.st_mode)) {
        // The owner first: a change of owner clears the set-id bits.
        if (fchownat(at, file, replaced.st_uid, replaced.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
            fchownat(at, file, static_cast<uid_t>(-1), replaced.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
          // Not the user's to give: the output is then the user's own.
        }
        if (fchmodat(at, file, replaced.st_mode & 07777, 0) != 0) {
          // A mode it may not have stays the default one.
        }
      }
      // The time a file appeared is when it was committed, in input order.
      utimensat(at, file, times, AT_SYMLINK_NOFOLLOW);
      renamed = renameat(at, file, AT_FDCWD, path.c_str()) == 0;
    }
  }
  const int error = errno;
  RemoveTemporaryLocked(temporary);
  errno = error;
  return renamed;
}

void DiscardTemporary(const std::string& temporary) {
  std::lock_guard<std::mutex> guard(lock);
  RemoveTemporaryLocked(temporary);
}

pid_t StartHostGroup(const std::function<pid_t()>& spawn, int input, int replies, int endsOnTerm) {
  std::lock_guard<std::mutex> guard(lock);
  if (stopping) return errno = EINTR, -1;
  pid_t group = spawn();
  if (group > 0) hostGroups[group] = HostEntry{input, replies, 0, endsOnTerm};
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
