// Where a user's warm processes are found: the folder of their sockets, the
// user's own with mode 700 ($XDG_RUNTIME_DIR/charcoal, else
// /tmp/charcoal-UID), names hashed from what they serve, and connections
// only to a peer of the same user. Shared by the command's small launcher
// and the program itself, neither of which may reach another's.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// How long a warm process may take to answer before it is given up on
// (and the run goes on without it).
const int kWarmAnswerMs = 5000;

// This program as the kernel started it, links resolved; "" if unknown.
std::string OwnProgram(void);

// Seconds a warm process stays idle ($CHARCOAL_WARM_SECONDS, 30 unless set;
// 0: nothing is kept warm).
int WarmSeconds(void);

// The folder of the sockets, made when missing; "" when there is none such.
std::string SocketFolder(void);

// A name's hash (FNV-1a, 64 bits), mixed from bytes and files' identities.
const uint64_t kHashStart = 14695981039346656037ull;
void Mix(uint64_t* hash, const void* bytes, size_t count);
// The file's place (the path as given), inode, size and time.
void MixFile(uint64_t* hash, const std::string& path);
// The file's inode, size and time alone: the same file however named.
void MixFileIdentity(uint64_t* hash, const std::string& path);
std::string HashName(uint64_t hash);

// Connected (SOCK_SEQPACKET) to a peer of our own user; -1 otherwise.
// *peer: its process.
int ConnectWarm(const std::string& path, int* peer);
// A socket bound and listening at path; -1 when it cannot be.
int ListenWarm(const std::string& path);
// The accepted connection of our own user, checked before a byte is read;
// -1 for none or another's. *peer: its process.
int AcceptOwnUser(int listening, int* peer = nullptr);
// 1 when this process may look into pid's (/proc/PID/ns), as into its own:
// not into one confined beyond it (a Landlock domain, an LSM's rules),
// which nothing in /proc names. Two that see each other share one
// confinement.
int SeesProcess(int pid);

// ask(link) for each warm socket in the folder whose name starts with
// prefix ("hosts-", "jobs-") and that answers, connected; the count of them.
int AskEachWarm(const std::string& prefix, const std::function<void(int link)>& ask);

// This program started detached with words (its name first) and the
// environment: a session of its own, no terminal, nothing of the caller's
// open, signals at their defaults. 1 when it started.
int SpawnDetached(const std::vector<std::string>& words,
                  const std::vector<std::string>& environment);

// A lock file held (flock), made when missing; -1 when it cannot be. It is
// the file the name holds once held, so that one removed meanwhile by
// DropLockFile is never taken for it.
int HoldLockFile(const std::string& path);
// The held lock file removed under its lock, and let go.
void DropLockFile(const std::string& path, int held);

// One packet with up to kMostDescriptors descriptors beside it, or up to
// kMostPassedDescriptors where the receiver makes room for them (a run's).
const int kMostDescriptors = 4;
const int kMostPassedDescriptors = 64;
int SendPacket(int link, const void* bytes, size_t count, const int* descriptors = nullptr,
               int descriptorCount = 0);
// Its size, 0 at the peer's end, -1 when none came within waitMs (-1: for
// ever). Descriptors that came with it are in descriptors (room of them, the
// rest -1; more are closed).
ssize_t ReceivePacket(int link, int waitMs, void* bytes, size_t most, int* descriptors = nullptr,
                      int room = kMostDescriptors);
