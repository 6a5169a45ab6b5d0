/*
 * Gives warm processes their meeting place: a private folder of Unix sockets with hashed names,
 * and the calls to listen, connect and exchange packets there. A name is built by chaining Mix
 * calls on one hash and printing it with HashName. Both ends of a connection compare the peer's
 * user with their own before any packet passes. The sockets are of the packet kind, so what one
 * SendPacket sends, one ReceivePacket takes whole, descriptors included. Lock files and detached
 * spawning serve the processes that stand behind the sockets.
 */
#include "warm_place.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

const int kDefaultWarmSeconds = 30;

// The path must leave room for its ending zero, which the memset provides: of the 108 bytes in
// sun_path, 107 can be used, and a longer path gives 0 instead of being cut to another name.
int Address(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return 0;
  memcpy(address->sun_path, path.c_str(), path.size());
  return 1;
}

}  // namespace

std::string OwnProgram(void) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? std::string(self, static_cast<size_t>(length)) : "";
}

// 45 gives 45 and 0 turns warm runs off, while 45s, -1 or an empty value fall back to the default.
// Huge numbers, even those strtol caps at its own maximum, come down to 86400, so the cast to int
// loses nothing.
int WarmSeconds(void) {
  const char* given = getenv("CHARCOAL_WARM_SECONDS");
  if (given == nullptr || given[0] == '\0') return kDefaultWarmSeconds;
  char* end = nullptr;
  const long seconds = strtol(given, &end, 10);
  if (*end != '\0' || seconds < 0) return kDefaultWarmSeconds;
  return static_cast<int>(std::min<long>(seconds, 86400));
}

std::string SocketFolder(void) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat status;
  std::string folder;
  // A socket's name holds at most 107 bytes: a runtime folder too deep for
  // its sockets is passed over.
  const size_t socketName = sizeof "/charcoal/hosts-0123456789abcdef" - 1;
  if (runtime != nullptr && runtime[0] == '/' && strlen(runtime) + socketName < 108 &&
      stat(runtime, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid()) {
    folder = std::string(runtime) + "/charcoal";
  } else {
    folder = "/tmp/charcoal-" + std::to_string(geteuid());
  }
  // One that exists already is no failure, but it is only used once the checks below have passed.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  // Another user's, or one that others may enter: not ours to use.
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid()) {
    // lstat does not follow links, so a symbolic link at this name is refused as no directory,
    // wherever it leads.
    return "";
  }
  // Our own folder with a wider mode is narrowed rather than refused: 0755 has 055 in common with
  // 077, and becomes 0700.
  if ((status.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return "";
  return folder;
}

// The result depends on the bytes' order, and the product wraps at 64 bits by intent. Two calls in
// a row equal one call over the joined bytes, so callers must mark where variable parts end.
void Mix(uint64_t* hash, const void* bytes, size_t count) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; i++) *hash = (*hash ^ at[i]) * 1099511628211ull;
}

// A program replaced or rewritten gets a new hash without its contents being read. If the file
// cannot be examined, the hash stays as it was.
void MixFileIdentity(uint64_t* hash, const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return;
  const uint64_t identity[] = {
      static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
      static_cast<uint64_t>(status.st_size), static_cast<uint64_t>(status.st_mtim.tv_sec),
      static_cast<uint64_t>(status.st_mtim.tv_nsec)};
  Mix(hash, identity, sizeof identity);
}

// With the path mixed in first, a file that does not exist still counts by its name.
void MixFile(uint64_t* hash, const std::string& path) {
  Mix(hash, path.data(), path.size());
  MixFileIdentity(hash, path);
}

std::string HashName(uint64_t hash) {
  // Sixteen digits and the ending zero. Leading zeros are kept, 255 giving 00000000000000ff, so
  // names have the fixed length SocketFolder reckons with.
  char key[17];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
  return key;
}

// Gives -1 alike for a path too long, no socket, nobody listening or another user's process; *peer
// is then left untouched. The process number is that of whoever called listen, as the kernel noted
// it at that time.
int ConnectWarm(const std::string& path, int* peer) {
  sockaddr_un address;
  if (!Address(path, &address)) return -1;
  const int link = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (link < 0) return -1;
  ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockopt(link, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      credentials.uid != geteuid()) {
    close(link);
    return -1;
  }
  if (peer != nullptr) *peer = credentials.pid;
  return link;
}

// bind fails while anything exists at path, even a socket whose owner has died, so a leftover has
// to be unlinked before this call.
int ListenWarm(const std::string& path) {
  sockaddr_un address;
  const int listening = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listening < 0) return -1;
  if (!Address(path, &address) ||
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 64) != 0) {
    close(listening);
    return -1;
  }
  return listening;
}

// A -1 may mean only that one caller was turned away; the listening socket can still be used.
int AcceptOwnUser(int listening, int* peer) {
  const int link = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  if (link < 0) return -1;
  ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (getsockopt(link, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      credentials.uid != geteuid()) {
    close(link);
    return -1;
  }
  if (peer != nullptr) *peer = credentials.pid;
  return link;
}

int SeesProcess(int pid) {
  // The kernel reports 0 for a peer outside our process namespace.
  if (pid <= 0) return 0;
  char name[64], target[64];
  snprintf(name, sizeof name, "/proc/%d/ns/mnt", pid);
  // Reading this link takes the same permission as inspecting the process, so it fails across a
  // confinement that forbids that. Only the length matters, hence no ending zero.
  return readlink(name, target, sizeof target) > 0;
}

int HoldLockFile(const std::string& path) {
  for (;;) {
    const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return -1;
    struct stat held, named;
    // The holder before us may have unlinked the file while we waited. Say we opened inode 7: once
    // it is locked, path may be gone or lead to inode 9, made by another process. Our lock would
    // then keep nobody out, so we begin again.
    if (flock(lock, LOCK_EX) == 0 && fstat(lock, &held) == 0 && stat(path.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      return lock;
    }
    close(lock);
  }
}

void DropLockFile(const std::string& path, int held) {
  // Unlinked while still locked. Were it closed first, another process could lock the file, find
  // the name still right, and then lose that name to this unlink.
  unlink(path.c_str());
  close(held);
}

int AskEachWarm(const std::string& prefix, const std::function<void(int link)>& ask) {
  const std::string folder = SocketFolder();
  if (folder.empty()) return 0;
  int asked = 0;
  if (DIR* listing = opendir(folder.c_str())) {
    while (dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      // The dot test passes over . and .. as well as any name with an ending.
      if (name.compare(0, prefix.size(), prefix) != 0 || name.find('.') != std::string::npos) {
        continue;
      }
      const int link = ConnectWarm(folder + "/" + name, nullptr);
      if (link < 0) continue;
      // The link stays ours and is closed right after, so ask must neither close it nor keep it.
      ask(link);
      close(link);
      asked++;
    }
    closedir(listing);
  }
  return asked;
}

int SpawnDetached(const std::vector<std::string>& words,
                  const std::vector<std::string>& environment) {
  const std::string self = OwnProgram();
  if (self.empty()) return 0;
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) return 0;
  std::vector<std::string> kept = words, variables = environment;
  std::vector<char*> argv, envp;
  // Pointers are taken only once the copies are complete, as a vector that grew would move its
  // strings.
  for (std::string& word : kept) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int descriptor = 0; descriptor <= 2; descriptor++) {
    // Actions run in the order they are added: these copies must precede the closing of 3 and
    // above, which takes their source too. A copy made by dup2 is not close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, nothing, descriptor);
  }
  // What the caller gave the run beside the standard three (a pipe whose
  // reader waits for its end) is the run's: not held for the idle time.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Ignored signals stay ignored across an exec, so each is put back to its default by name.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and defaults count only when flagged here. A session of its own keeps the terminal's
  // interrupts and hangups from the child.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int failed =
      posix_spawn(&child, self.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(nothing);
  // It outlives us; its exit is no business of this run's, and the child
  // it is until then is reaped when it ends or we do.
  return !failed;
}

int SendPacket(int link, const void* bytes, size_t count, const int* descriptors,
               int descriptorCount) {
  iovec part = {const_cast<void*>(bytes), count};
  msghdr header = {};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostPassedDescriptors)] = {};
  if (descriptorCount > kMostPassedDescriptors) return 0;
  if (descriptorCount > 0) {
    header.msg_control = control;
    // The space includes padding, the length does not: for three descriptors on a 64-bit system 32
    // and 28 bytes, from which the receiver gets (28 - 16) / 4 = 3.
    header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptorCount);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptorCount);
    memcpy(CMSG_DATA(rights), descriptors, sizeof(int) * descriptorCount);
  }
  ssize_t sent;
  // MSG_NOSIGNAL makes a peer that has gone an ordinary failure instead of a SIGPIPE that would
  // end us.
  while ((sent = sendmsg(link, &header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(count);
}

// -1 means that the time passed with nothing to read; 0 stands for a closed link, an error or a
// packet too long for bytes. A negative waitMs waits without limit, and an interrupted wait begins
// anew with the full time.
ssize_t ReceivePacket(int link, int waitMs, void* bytes, size_t most, int* descriptors, int room) {
  if (descriptors != nullptr) std::fill(descriptors, descriptors + room, -1);
  struct pollfd waiting = {link, POLLIN, 0};
  int ready;
  while ((ready = poll(&waiting, 1, waitMs)) < 0 && errno == EINTR) {
  }
  if (ready == 0) return -1;
  iovec part = {bytes, most};
  msghdr header = {};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  // Cleared because a failed recvmsg leaves the header as set here, and the loop below then finds
  // no descriptors in it.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostPassedDescriptors)] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = recvmsg(link, &header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  for (cmsghdr* rights = CMSG_FIRSTHDR(&header); rights != nullptr;
       rights = CMSG_NXTHDR(&header, rights)) {
    if (rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::vector<int> given(count);
    memcpy(given.data(), CMSG_DATA(rights), count * sizeof(int));
    for (size_t i = 0; i < count; i++) {
      if (descriptors != nullptr && i < static_cast<size_t>(room)) {
        descriptors[i] = given[i];
      } else {
        // Received descriptors are already open in this process; those the caller has no place for
        // would otherwise stay open.
        close(given[i]);
      }
    }
  }
  // A packet cut short is no packet of ours.
  if (got > 0 && (header.msg_flags & MSG_TRUNC)) {
    if (descriptors != nullptr) {
      for (int i = 0; i < room; i++) {
        if (descriptors[i] >= 0) close(descriptors[i]);
        descriptors[i] = -1;
      }
    }
    return 0;
  }
  return got < 0 ? 0 : got;
}
