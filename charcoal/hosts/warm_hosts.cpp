#include "warm_hosts.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "warm_place.h"

extern char** environ;

struct WarmService {
  int socket = -1;
  pid_t pid = -1;     // the service's, as the kernel says
  uint32_t most = 0;  // hosts the run holds at most, when memory is tight
  std::mutex lock;
};

namespace {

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

// The socket of this host side: its files as they are now, this program
// (which speaks to the service), and what decides the Wine prefix they run in.
std::string SocketPath(const std::string& folder, const std::string& hostFolder) {
  uint64_t hash = kHashStart;
  const std::string self = OwnProgram();
  if (!self.empty()) MixFile(&hash, self);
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
  return folder + "/hosts-" + HashName(hash);
}

int SendMessage(int link, const WarmMessage& message, const std::string& payload = "",
                const int* descriptors = nullptr, int count = 0) {
  std::vector<char> packet(sizeof message + payload.size());
  WarmMessage record = message;
  record.bytes = static_cast<uint32_t>(payload.size());
  memcpy(packet.data(), &record, sizeof record);
  memcpy(packet.data() + sizeof record, payload.data(), payload.size());
  return SendPacket(link, packet.data(), packet.size(), descriptors, count);
}

// One packet: 1, 0 at the peer's end (or a packet that is not ours), -1
// when none came within waitMs (-1: for ever). Descriptors that came with
// it are in descriptors (kMostDescriptors; the rest -1).
int ReceiveMessage(int link, int waitMs, WarmMessage* message, std::string* payload,
                   int* descriptors = nullptr) {
  std::vector<char> packet(sizeof *message + kMostPayload);
  const ssize_t got = ReceivePacket(link, waitMs, packet.data(), packet.size(), descriptors);
  if (got < 0) return -1;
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

// The service started, detached from the run.
int StartService(const std::string& path, const std::string& hostFolder) {
  std::vector<std::string> environment;
  for (char** at = environ; *at != nullptr; at++) environment.push_back(*at);
  return SpawnDetached({commandName, kWarmServiceWord, path, hostFolder}, environment);
}

}  // namespace

int WarmHostsOn(void) { return WarmSeconds() > 0; }

std::shared_ptr<WarmService> ReachWarmService(const std::string& hostFolder, int start) {
  if (!WarmHostsOn()) return nullptr;
  const std::string folder = SocketFolder();
  if (folder.empty()) return nullptr;
  const std::string path = SocketPath(folder, hostFolder);
  auto service = std::make_shared<WarmService>();
  service->socket = ConnectWarm(path, &service->pid);
  if (service->socket >= 0) return service;
  if (!start) return nullptr;
  // One run starts it, the others of the moment wait for it.
  const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return nullptr;
  flock(lock, LOCK_EX);
  service->socket = ConnectWarm(path, &service->pid);
  if (service->socket < 0) {
    // Nobody listens there: a service that died left it.
    unlink(path.c_str());
    if (StartService(path, hostFolder)) {
      for (int waited = 0; waited < kWarmAnswerMs && service->socket < 0; waited += 5) {
        usleep(5000);
        service->socket = ConnectWarm(path, &service->pid);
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
  int pipes[kMostDescriptors] = {-1, -1, -1, -1};
  if (!SendMessage(service->socket, ask, JoinWords(options)) ||
      ReceiveMessage(service->socket, kWarmAnswerMs, &answer, &payload, pipes) != 1 ||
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
  return AskEachWarm("hosts-", [&](int link) {
    WarmMessage message = {kind, 0, 0, 0, 0};
    std::string payload;
    if (SendMessage(link, message) &&
        ReceiveMessage(link, kWarmAnswerMs, &message, &payload) == 1) {
      take(payload);
    }
  });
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
  service.listening = ListenWarm(path);
  if (service.listening < 0) return kExitFailed;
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
      // Only our own user, before a byte is read.
      const int run = AcceptOwnUser(service.listening);
      if (run >= 0) {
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
