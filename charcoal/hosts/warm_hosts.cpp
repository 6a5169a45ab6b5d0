#include "warm_hosts.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "exit_codes.h"
#include "host_watch.h"
#include "say.h"
#include "stop_sweep.h"

extern char** environ;

struct WarmService {
  int socket = -1;
  pid_t pid = -1;     // the service's, as the kernel says
  uint32_t most = 0;  // hosts the run holds at most, when memory is tight
  std::mutex lock;
};

namespace {

const int kDefaultWarmSeconds = 30;
// How long a run waits for the service to answer before it starts hosts
// of its own (and ends a service that does not answer).
const int kAnswerMs = 5000;

enum WarmKind : uint32_t {
  kWarmLend = 1,      // run -> service: a host with these options (payload), and
                      // the most the run holds when memory is tight (flag)
  kWarmLent = 2,      // service -> run: host id, pid, warm; its three pipes beside
  kWarmNone = 3,      // service -> run: none can be started (payload: why)
  kWarmGiveBack = 4,  // run -> service: host id, clean
  kWarmList = 5,      // run -> service: its hosts, please
  kWarmListed = 6,    // service -> run: one line a host (payload)
  kWarmEnd = 7,       // run -> service: end every host now, and yourself
};

struct WarmMessage {
  uint32_t kind;
  uint32_t id;
  int32_t pid;
  uint32_t flag;   // warm, or clean
  uint32_t bytes;  // of payload after the record, in the same packet
};
static_assert(sizeof(WarmMessage) == 20, "WarmMessage is 20 bytes");

const size_t kMostPayload = 32768;

double Now(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

int WarmSeconds(void) {
  const char* given = getenv("CHARCOAL_WARM_SECONDS");
  if (given == nullptr || given[0] == '\0') return kDefaultWarmSeconds;
  char* end = nullptr;
  const long seconds = strtol(given, &end, 10);
  if (*end != '\0' || seconds < 0) return kDefaultWarmSeconds;
  return static_cast<int>(std::min<long>(seconds, 86400));
}

// The folder of the sockets, the user's own with mode 700 (made so when
// missing); "" when there is none such.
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
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  // Another user's, or one that others may enter: not ours to use.
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid()) {
    return "";
  }
  if ((status.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return "";
  return folder;
}

void Mix(uint64_t* hash, const void* bytes, size_t count) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; i++) *hash = (*hash ^ at[i]) * 1099511628211ull;
}

void MixFile(uint64_t* hash, const std::string& path) {
  struct stat status;
  Mix(hash, path.data(), path.size());
  if (stat(path.c_str(), &status) != 0) return;
  const uint64_t identity[] = {
      static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
      static_cast<uint64_t>(status.st_size), static_cast<uint64_t>(status.st_mtim.tv_sec),
      static_cast<uint64_t>(status.st_mtim.tv_nsec)};
  Mix(hash, identity, sizeof identity);
}

// The socket of this host side: its files as they are now, this program
// (which speaks to the service), and what decides the Wine prefix they run in.
std::string SocketPath(const std::string& folder, const std::string& hostFolder) {
  uint64_t hash = 14695981039346656037ull;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) MixFile(&hash, std::string(self, static_cast<size_t>(length)));
  char* real = realpath(hostFolder.c_str(), nullptr);
  const std::string home = real != nullptr ? real : hostFolder;
  free(real);
  MixFile(&hash, home + "/wine-run");
  std::vector<std::string> names;
  if (DIR* bin = opendir((home + "/bin").c_str())) {
    while (dirent* entry = readdir(bin)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(bin);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) MixFile(&hash, home + "/bin/" + name);
  for (const char* name : {"CHARCOAL_WINEPREFIX", "XDG_CACHE_HOME", "HOME"}) {
    const char* value = getenv(name);
    std::string entry = std::string(name) + "=" + (value != nullptr ? value : "");
    // wine-run takes a relative one from the working folder.
    char here[PATH_MAX];
    if (value != nullptr && value[0] != '\0' && value[0] != '/' && getcwd(here, sizeof here)) {
      entry += std::string(" in ") + here;
    }
    Mix(&hash, entry.c_str(), entry.size() + 1);
  }
  char key[17];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
  return folder + "/hosts-" + key;
}

int Address(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return 0;
  memcpy(address->sun_path, path.c_str(), path.size());
  return 1;
}

// Connected, to a peer of our own user; -1 otherwise. *peer: its process.
int Connect(const std::string& path, pid_t* peer) {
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

int SendMessage(int link, const WarmMessage& message, const std::string& payload = "",
                const int* descriptors = nullptr, int count = 0) {
  std::vector<char> packet(sizeof message + payload.size());
  WarmMessage record = message;
  record.bytes = static_cast<uint32_t>(payload.size());
  memcpy(packet.data(), &record, sizeof record);
  memcpy(packet.data() + sizeof record, payload.data(), payload.size());
  iovec part = {packet.data(), packet.size()};
  msghdr header = {};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  char control[CMSG_SPACE(sizeof(int) * 3)] = {};
  if (count > 0) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
    memcpy(CMSG_DATA(rights), descriptors, sizeof(int) * count);
  }
  ssize_t sent;
  while ((sent = sendmsg(link, &header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(packet.size());
}

// One packet: 1, 0 at the peer's end (or a packet that is not ours), -1
// when none came within waitMs (-1: for ever). Descriptors that came with
// it are in descriptors (up to 3; the rest -1).
int ReceiveMessage(int link, int waitMs, WarmMessage* message, std::string* payload,
                   int* descriptors = nullptr) {
  struct pollfd waiting = {link, POLLIN, 0};
  int ready;
  while ((ready = poll(&waiting, 1, waitMs)) < 0 && errno == EINTR) {
  }
  if (ready == 0) return -1;
  std::vector<char> packet(sizeof *message + kMostPayload);
  iovec part = {packet.data(), packet.size()};
  msghdr header = {};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  char control[CMSG_SPACE(sizeof(int) * 3)] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = recvmsg(link, &header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (descriptors != nullptr) descriptors[0] = descriptors[1] = descriptors[2] = -1;
  for (cmsghdr* rights = CMSG_FIRSTHDR(&header); rights != nullptr;
       rights = CMSG_NXTHDR(&header, rights)) {
    if (rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::vector<int> given(count);
    memcpy(given.data(), CMSG_DATA(rights), count * sizeof(int));
    for (size_t i = 0; i < count; i++) {
      if (descriptors != nullptr && i < 3) {
        descriptors[i] = given[i];
      } else {
        close(given[i]);
      }
    }
  }
  if (got < static_cast<ssize_t>(sizeof *message)) return 0;
  memcpy(message, packet.data(), sizeof *message);
  if (message->bytes != static_cast<size_t>(got) - sizeof *message) return 0;
  payload->assign(packet.data() + sizeof *message, message->bytes);
  return 1;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += word + '\0';
  return joined;
}

// The service started, detached from the run: a session of its own, no
// terminal, nothing of the caller's open.
int StartService(const std::string& path, const std::string& hostFolder) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 0;
  self[length] = '\0';
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) return 0;
  std::vector<std::string> words = {commandName, kWarmServiceWord, path, hostFolder};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int descriptor = 0; descriptor <= 2; descriptor++) {
    posix_spawn_file_actions_adddup2(&actions, nothing, descriptor);
  }
  posix_spawnattr_t attributes;
  InitSpawnAttributes(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = -1;
  const int failed = posix_spawn(&child, self, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(nothing);
  // The service outlives us; its exit is no business of this run's, and the
  // child it is until then is reaped when it ends or we do.
  return !failed;
}

}  // namespace

int WarmHostsOn(void) { return WarmSeconds() > 0; }

std::shared_ptr<WarmService> ReachWarmService(const std::string& hostFolder, int start) {
  if (!WarmHostsOn()) return nullptr;
  const std::string folder = SocketFolder();
  if (folder.empty()) return nullptr;
  const std::string path = SocketPath(folder, hostFolder);
  auto service = std::make_shared<WarmService>();
  service->socket = Connect(path, &service->pid);
  if (service->socket >= 0) return service;
  if (!start) return nullptr;
  // One run starts it, the others of the moment wait for it.
  const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return nullptr;
  flock(lock, LOCK_EX);
  service->socket = Connect(path, &service->pid);
  if (service->socket < 0) {
    // Nobody listens there: a service that died left it.
    unlink(path.c_str());
    if (StartService(path, hostFolder)) {
      for (int waited = 0; waited < kAnswerMs && service->socket < 0; waited += 5) {
        usleep(5000);
        service->socket = Connect(path, &service->pid);
      }
    }
  }
  close(lock);
  return service->socket >= 0 ? service : nullptr;
}

int BorrowHost(WarmService* service, const std::vector<std::string>& options, HostProcess* host,
               int* warm) {
  std::lock_guard<std::mutex> hold(service->lock);
  if (service->socket < 0) return 0;
  WarmMessage ask = {kWarmLend, 0, 0, service->most, 0};
  WarmMessage answer = {};
  std::string payload;
  int pipes[3] = {-1, -1, -1};
  if (!SendMessage(service->socket, ask, JoinWords(options)) ||
      ReceiveMessage(service->socket, kAnswerMs, &answer, &payload, pipes) != 1 ||
      answer.kind != kWarmLent || pipes[0] < 0 || pipes[1] < 0 || pipes[2] < 0) {
    for (int descriptor : pipes) {
      if (descriptor >= 0) close(descriptor);
    }
    // A service that does not answer as it should is not asked again, and
    // goes, so that the next run starts afresh.
    if (answer.kind != kWarmNone && service->pid > 0) {
      kill(service->pid, SIGKILL);
    }
    close(service->socket);
    service->socket = -1;
    return 0;
  }
  if (!AdoptHost(answer.pid, pipes[0], pipes[1], pipes[2], host)) {
    WarmMessage back = {kWarmGiveBack, answer.id, 0, 0, 0};
    SendMessage(service->socket, back);
    return 0;
  }
  host->lent = answer.id;
  *warm = answer.flag != 0;
  return 1;
}

void HoldWarmHostsTo(WarmService* service, size_t most) {
  std::lock_guard<std::mutex> hold(service->lock);
  service->most = static_cast<uint32_t>(std::min<size_t>(most, UINT32_MAX));
}

void GiveBackHost(WarmService* service, HostProcess* host, int clean) {
  const uint32_t id = host->lent;
  ReleaseHost(host);
  std::lock_guard<std::mutex> hold(service->lock);
  if (service->socket < 0) return;
  WarmMessage back = {kWarmGiveBack, id, 0, static_cast<uint32_t>(clean != 0), 0};
  SendMessage(service->socket, back);
}

namespace {

// Asks every service in the folder; each's answer in lines, to take.
int AskServices(uint32_t kind, const std::function<void(const std::string&)>& take) {
  const std::string folder = SocketFolder();
  if (folder.empty()) return 0;
  int asked = 0;
  if (DIR* listing = opendir(folder.c_str())) {
    while (dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.compare(0, 6, "hosts-") != 0 || name.find('.') != std::string::npos) continue;
      const int link = Connect(folder + "/" + name, nullptr);
      if (link < 0) continue;
      WarmMessage message = {kind, 0, 0, 0, 0};
      std::string payload;
      if (SendMessage(link, message) && ReceiveMessage(link, kAnswerMs, &message, &payload) == 1) {
        take(payload);
        asked++;
      }
      close(link);
    }
    closedir(listing);
  }
  return asked;
}

}  // namespace

int ListWarmHosts(void) {
  int lines = 0;
  AskServices(kWarmList, [&](const std::string& text) {
    fputs(text.c_str(), stdout);
    lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  });
  if (lines == 0) printf("no warm hosts\n");
  return kExitOk;
}

int EndWarmHosts(void) {
  AskServices(kWarmEnd, [](const std::string&) {});
  return kExitOk;
}

// ------------------------------------------------------------------ service

namespace {

struct WarmHost {
  uint32_t id = 0;
  pid_t pid = -1;
  int toHost = -1, fromHost = -1, errors = -1;
  std::string options;
  int lentTo = -1;  // the run's link, or -1 when idle
  int runs = 0;
  double idleSince = 0;
};

struct Service {
  std::string hostFolder;
  int listening = -1;
  std::vector<int> runs;
  std::map<uint32_t, WarmHost> hosts;
  uint32_t nextId = 1;
  double lastUse = 0;
  int ending = 0;
};

// Whether it has ended, asked without reaping it: the watcher of hosts
// (host_watch.h) reaps it, so that its number is never another's here.
int Alive(const WarmHost& host) {
  siginfo_t ended = {};
  return waitid(P_PID, host.pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
}

// Their inputs at an end, hosts end by themselves, side by side; those that
// do not within a moment are killed.
void EndHosts(const std::vector<WarmHost*>& hosts) {
  for (WarmHost* host : hosts) {
    for (int* descriptor : {&host->toHost, &host->fromHost, &host->errors}) {
      if (*descriptor >= 0) close(*descriptor);
      *descriptor = -1;
    }
  }
  const double deadline = Now() + 1.0;
  for (WarmHost* host : hosts) {
    while (Alive(*host) && Now() < deadline) usleep(10000);
    if (Alive(*host)) kill(-host->pid, SIGKILL);
    WaitForHost(host->pid);
  }
}

void EndHost(WarmHost* host) { EndHosts({host}); }

// Idle hosts beyond what a run whose memory is tight may still borrow, this
// one lent, are ended first: they would hold memory the run counted as its
// own. Those idle longest go first; keep is the one to be lent.
void TrimIdle(Service* service, int run, uint32_t most, const WarmHost* keep) {
  if (most == 0) return;
  size_t mine = 0;
  std::vector<std::pair<double, uint32_t>> idle;
  for (const auto& entry : service->hosts) {
    mine += entry.second.lentTo == run;
    if (entry.second.lentTo < 0 && &entry.second != keep) {
      idle.emplace_back(entry.second.idleSince, entry.first);
    }
  }
  const size_t allowed = most > mine + 1 ? most - mine - 1 : 0;
  std::sort(idle.begin(), idle.end());
  if (idle.size() <= allowed) return;
  idle.resize(idle.size() - allowed);
  // Side by side, not one after another while the run waits for its host.
  std::vector<WarmHost*> ending;
  for (const auto& entry : idle) ending.push_back(&service->hosts.at(entry.second));
  EndHosts(ending);
  for (const auto& entry : idle) service->hosts.erase(entry.second);
}

void Lend(Service* service, int run, const std::string& options, uint32_t most) {
  WarmHost* found = nullptr;
  for (auto& entry : service->hosts) {
    WarmHost& host = entry.second;
    if (host.lentTo < 0 && host.options == options) {
      if (Alive(host)) {
        found = &host;
        break;
      }
    }
  }
  TrimIdle(service, run, most, found);
  WarmHost fresh;
  std::string reason;
  if (found == nullptr) {
    std::vector<std::string> words;
    for (size_t start = 0; start < options.size();) {
      const size_t end = options.find('\0', start);
      words.push_back(options.substr(start, end - start));
      start = end + 1;
    }
    if (!SpawnServingHost(service->hostFolder, words, &fresh.pid, &fresh.toHost, &fresh.fromHost,
                          &fresh.errors, &reason)) {
      WarmMessage none = {kWarmNone, 0, 0, 0, 0};
      SendMessage(run, none, reason);
      return;
    }
    fresh.id = service->nextId++;
    fresh.options = options;
    found = &service->hosts.emplace(fresh.id, fresh).first->second;
  }
  const int pipes[3] = {found->toHost, found->fromHost, found->errors};
  WarmMessage lent = {kWarmLent, found->id, found->pid, static_cast<uint32_t>(found->runs > 0), 0};
  if (!SendMessage(run, lent, "", pipes, 3)) return;
  found->lentTo = run;
  found->runs++;
}

void TakeBack(Service* service, int run, uint32_t id, int clean) {
  auto found = service->hosts.find(id);
  if (found == service->hosts.end() || found->second.lentTo != run) return;
  WarmHost& host = found->second;
  host.lentTo = -1;
  host.idleSince = Now();
  // Kept warm: as many as the processors, the rest ended (hosts are lent by
  // their options, and a run of other settings starts new ones).
  size_t idle = 0;
  for (const auto& entry : service->hosts) idle += entry.second.lentTo < 0;
  const size_t most = std::max(1u, std::thread::hardware_concurrency());
  if (!clean || !Alive(host) || idle > most) {
    EndHost(&host);
    service->hosts.erase(found);
  }
}

std::string Describe(const Service& service) {
  std::string lines;
  const double now = Now();
  for (const auto& entry : service.hosts) {
    const WarmHost& host = entry.second;
    char line[256];
    snprintf(
        line, sizeof line, "host %d: %s, %d run%s served, options:%s\n", host.pid,
        host.lentTo >= 0
            ? "drawing"
            : ("idle " + std::to_string(static_cast<int>(now - host.idleSince)) + " s").c_str(),
        host.runs, host.runs == 1 ? "" : "s", host.options.empty() ? " none" : "");
    lines += line;
    if (!host.options.empty()) {
      std::string words = host.options;
      std::replace(words.begin(), words.end(), '\0', ' ');
      lines.insert(lines.size() - 1, " " + words.substr(0, words.size() - 1));
    }
  }
  return lines;
}

// A run's packet; 0 when the run is gone.
int Answer(Service* service, int run) {
  WarmMessage message;
  std::string payload;
  if (ReceiveMessage(run, 0, &message, &payload) != 1) return 0;
  service->lastUse = Now();
  switch (message.kind) {
    case kWarmLend: Lend(service, run, payload, message.flag); break;
    case kWarmGiveBack: TakeBack(service, run, message.id, message.flag != 0); break;
    case kWarmList: {
      WarmMessage listed = {kWarmListed, 0, getpid(), 0, 0};
      SendMessage(run, listed, Describe(*service));
      break;
    }
    case kWarmEnd: {
      service->ending = 1;
      WarmMessage listed = {kWarmListed, 0, getpid(), 0, 0};
      SendMessage(run, listed);
      break;
    }
    default: return 0;
  }
  return 1;
}

// The run has gone: what it did not give back is ended.
void Forget(Service* service, int run) {
  for (auto entry = service->hosts.begin(); entry != service->hosts.end();) {
    if (entry->second.lentTo == run) {
      EndHost(&entry->second);
      entry = service->hosts.erase(entry);
    } else {
      ++entry;
    }
  }
  close(run);
  service->runs.erase(std::find(service->runs.begin(), service->runs.end(), run));
}

}  // namespace

int RunWarmService(int argc, char** argv) {
  if (argc < 2) return kExitUsage;
  signal(SIGPIPE, SIG_IGN);
  const std::string path = argv[0];
  Service service;
  service.hostFolder = argv[1];
  const int warmSeconds = WarmSeconds();
  sockaddr_un address;
  service.listening = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (service.listening < 0 || !Address(path, &address) ||
      bind(service.listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(service.listening, 64) != 0) {
    return kExitFailed;
  }
  service.lastUse = Now();
  while (!service.ending) {
    std::vector<pollfd> waiting = {{service.listening, POLLIN, 0}};
    for (int run : service.runs) waiting.push_back({run, POLLIN, 0});
    // What an idle host writes to its standard error goes nowhere.
    std::vector<uint32_t> idle;
    for (auto& entry : service.hosts) {
      if (entry.second.lentTo < 0) {
        waiting.push_back({entry.second.errors, POLLIN, 0});
        idle.push_back(entry.first);
      }
    }
    if (poll(waiting.data(), waiting.size(), 1000) < 0 && errno != EINTR) break;
    if (waiting[0].revents & POLLIN) {
      const int run = accept4(service.listening, nullptr, nullptr, SOCK_CLOEXEC);
      ucred credentials = {};
      socklen_t size = sizeof credentials;
      // Only our own user, before a byte is read.
      if (run >= 0 && (getsockopt(run, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
                       credentials.uid != geteuid())) {
        close(run);
      } else if (run >= 0) {
        service.runs.push_back(run);
        service.lastUse = Now();
      }
    }
    const size_t runCount = waiting.size() - 1 - idle.size();
    for (size_t i = 0; i < runCount; i++) {
      const pollfd& seen = waiting[1 + i];
      if (seen.revents != 0 && !Answer(&service, seen.fd)) Forget(&service, seen.fd);
    }
    for (size_t i = 0; i < idle.size(); i++) {
      const pollfd& seen = waiting[1 + runCount + i];
      if (seen.revents == 0) continue;
      // Still that host's, and still idle: a run's requests above may have
      // ended it or lent it, and its number may now be another host's.
      auto found = service.hosts.find(idle[i]);
      if (found == service.hosts.end() || found->second.errors != seen.fd ||
          found->second.lentTo >= 0) {
        continue;
      }
      char discard[4096];
      if (read(seen.fd, discard, sizeof discard) <= 0) {
        // Its standard error closed: it has ended.
        EndHost(&found->second);
        service.hosts.erase(found);
      }
    }
    // Hosts that ended by themselves while idle.
    for (auto entry = service.hosts.begin(); entry != service.hosts.end();) {
      if (entry->second.lentTo < 0 && !Alive(entry->second)) {
        EndHost(&entry->second);
        entry = service.hosts.erase(entry);
      } else {
        ++entry;
      }
    }
    const int busy = !service.runs.empty();
    if (!busy && Now() - service.lastUse >= warmSeconds) break;
  }
  // The socket goes first, so that no run finds a service that is ending.
  unlink(path.c_str());
  close(service.listening);
  for (int run : std::vector<int>(service.runs)) Forget(&service, run);
  std::vector<WarmHost*> ending;
  for (auto& entry : service.hosts) ending.push_back(&entry.second);
  EndHosts(ending);
  return kExitOk;
}
