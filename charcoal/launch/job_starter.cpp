#include "job_starter.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "exit_codes.h"
#include "run_context.h"
#include "warm_place.h"

namespace {

int startedByStarter = 0;

double Now(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

int SendJobMessage(int link, uint32_t kind, int32_t value, const std::string& text = "",
                   const int* descriptors = nullptr, int count = 0) {
  std::string packet(sizeof(JobMessage), '\0');
  const JobMessage message = {kind, value, 0, 0, static_cast<uint32_t>(text.size()), 0};
  memcpy(&packet[0], &message, sizeof message);
  packet += text;
  return SendPacket(link, packet.data(), packet.size(), descriptors, count);
}

// A run's request, taken apart: the numbers of the caller's descriptors,
// its words and variables, each in a string that lives as long as the child.
struct Request {
  RunContext context;
  std::vector<int> numbers;
  std::vector<std::string> words, variables;
};

// given: the descriptors that came beside it, the caller's and then the
// working folder.
int ParseRequest(const std::vector<char>& packet, size_t size, const int* given, Request* request) {
  JobMessage message;
  if (size < sizeof message + sizeof(RunContext)) return 0;
  memcpy(&message, packet.data(), sizeof message);
  const uint32_t room = kMostPassedDescriptors, count = message.descriptors;
  // The caller's descriptors and the working folder came, and no more.
  if (message.kind != kJobRun || message.bytes != size - sizeof message - sizeof(RunContext) ||
      count < 3 || count >= room || message.bytes < count * sizeof(int32_t) || given[count] < 0 ||
      (count + 1 < room && given[count + 1] >= 0)) {
    return 0;
  }
  memcpy(&request->context, packet.data() + sizeof message, sizeof request->context);
  const char* at = packet.data() + sizeof message + sizeof(RunContext);
  const char* end = packet.data() + size;
  for (uint32_t i = 0; i < count; i++, at += sizeof(int32_t)) {
    int32_t number;
    memcpy(&number, at, sizeof number);
    // In order, each once, within what a process may have open.
    if (number < (i == 0 ? 0 : request->numbers.back() + 1) || number >= (1 << 20)) return 0;
    request->numbers.push_back(number);
  }
  for (uint32_t i = 0; i < message.words + message.variables; i++) {
    const char* stop = static_cast<const char*>(memchr(at, '\0', static_cast<size_t>(end - at)));
    if (stop == nullptr) return 0;
    (i < message.words ? request->words : request->variables).emplace_back(at, stop);
    at = stop + 1;
  }
  return at == end && !request->words.empty();
}

// In the child: the caller's descriptors at their numbers, as an exec would
// have kept them, and nothing of the starter's (its socket, its other runs'
// links); the link to the launcher above them all, *link its new number.
int PlaceDescriptors(int* link, const int* given, const std::vector<int>& numbers) {
  const int top = numbers.back() + 1;
  // Each moved above the numbers first: no dup2 below lands on one of them.
  const int placed = fcntl(*link, F_DUPFD_CLOEXEC, top);
  if (placed < 0) return 0;
  *link = placed;
  std::vector<int> moved;
  for (size_t i = 0; i < numbers.size(); i++) {
    moved.push_back(fcntl(given[i], F_DUPFD_CLOEXEC, placed + 1));
    if (moved.back() < 0) return 0;
  }
  for (size_t i = 0; i < numbers.size(); i++) {
    if (dup2(moved[i], numbers[i]) != numbers[i]) return 0;
  }
  for (int descriptor = 0, next = 0; descriptor < top; descriptor++) {
    if (descriptor == numbers[next]) {
      next++;
    } else {
      close(descriptor);
    }
  }
  if (placed > top) syscall(SYS_close_range, unsigned(top), unsigned(placed - 1), 0u);
  syscall(SYS_close_range, unsigned(placed + 1), ~0u, 0u);
  return 1;
}

// In the child: the run made the launcher's, told it has begun, and run
// once the launcher says go. Never returns.
[[noreturn]] void RunChild(int link, const int* given, Request* request,
                           int (*runJob)(int, char**)) {
  RestoreSignals(request->context);
  std::string reason;
  int ready = fchdir(given[request->numbers.size()]) == 0;
  if (!ready) reason = std::string("working folder: ") + strerror(errno);
  if (ready && !PlaceDescriptors(&link, given, request->numbers)) {
    reason = std::string("descriptors: ") + strerror(errno);
    ready = 0;
  }
  if (ready && !ApplyRunContext(request->context, &reason)) ready = 0;
  const int self = ready ? static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0)) : -1;
  if (ready && self < 0) reason = std::string("pidfd: ") + strerror(errno);
  if (self < 0) {
    SendJobMessage(link, kJobRefused, 0, reason);
    _exit(kExitFailed);
  }
  SendJobMessage(link, kJobStarted, getpid(), "", &self, 1);
  close(self);
  JobMessage go = {};
  char packet[sizeof go];
  if (ReceivePacket(link, -1, packet, sizeof packet) != sizeof go) _exit(kExitOk);
  memcpy(&go, packet, sizeof go);
  if (go.kind != kJobGo) _exit(kExitOk);
  close(link);
  clearenv();
  for (std::string& variable : request->variables) putenv(&variable[0]);
  std::vector<char*> argv;
  for (std::string& word : request->words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  startedByStarter = 1;
  // As the program would end had it been started for this run: its
  // handlers at exit, its buffers flushed.
  exit(runJob(static_cast<int>(request->words.size()), argv.data()));
}

// Whether a file the starter has mapped (the program, a library) was
// replaced or removed since it loaded it, as an upgrade replaces them: a
// run then gets the program as it is now, from a starter of its own.
int FilesReplaced(void) {
  FILE* maps = fopen("/proc/self/maps", "re");
  if (maps == nullptr) return 0;
  char line[4096];
  int replaced = 0;
  while (!replaced && fgets(line, sizeof line, maps) != nullptr) {
    const char* path = strchr(line, '/');
    const size_t length = strlen(line);
    replaced = path != nullptr && length > 11 && strcmp(line + length - 11, " (deleted)\n") == 0;
  }
  fclose(maps);
  return replaced;
}

struct Job {
  int link = -1;
  pid_t child = -1;
};

struct Starter {
  std::string path;
  ino_t socketInode = 0;
  int listening = -1;
  int signals = -1;
  std::vector<Job> jobs;
  int warmSeconds = 0;
  double lastUse = 0;
  int runs = 0;
  int ending = 0;
};

void Forget(Job* job) {
  if (job->link >= 0) close(job->link);
  job->link = -1;
}

// A packet on a link that has no child yet: a run, or a question.
void Answer(Starter* starter, Job* job, int (*runJob)(int, char**)) {
  std::vector<char> packet(sizeof(JobMessage) + sizeof(RunContext) + kMostJobBytes);
  int given[kMostPassedDescriptors];
  const ssize_t size =
      ReceivePacket(job->link, 0, packet.data(), packet.size(), given, kMostPassedDescriptors);
  JobMessage message = {};
  if (size >= static_cast<ssize_t>(sizeof message)) memcpy(&message, packet.data(), sizeof message);
  Request request;
  if (size > 0 && message.kind == kJobList) {
    int running = 0;
    for (const Job& other : starter->jobs) running += other.child > 0;
    char line[160];
    snprintf(line, sizeof line, "starter %d: %d runs started, %d running, ends after %d s idle\n",
             static_cast<int>(getpid()), starter->runs, running, starter->warmSeconds);
    SendJobMessage(job->link, kJobListed, 0, line);
    Forget(job);
  } else if (size > 0 && message.kind == kJobEnd) {
    starter->ending = 1;
    SendJobMessage(job->link, kJobListed, 0, "");
    Forget(job);
  } else if (size > 0 && message.kind == kJobRun && FilesReplaced()) {
    // Hung up on: the launcher runs the program itself, which starts a
    // starter of the files as they are now.
    starter->ending = 1;
    Forget(job);
  } else if (size > 0 && !starter->ending &&
             ParseRequest(packet, static_cast<size_t>(size), given, &request)) {
    const pid_t child = fork();
    if (child == 0) RunChild(job->link, given, &request, runJob);
    if (child < 0) {
      SendJobMessage(job->link, kJobRefused, 0, std::string("fork: ") + strerror(errno));
      Forget(job);
    } else {
      job->child = child;
      starter->runs++;
    }
  } else {
    Forget(job);
  }
  for (int descriptor : given) {
    if (descriptor >= 0) close(descriptor);
  }
  starter->lastUse = Now();
}

void ReapChildren(Starter* starter) {
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
    for (Job& job : starter->jobs) {
      if (job.child != ended) continue;
      if (job.link >= 0) SendJobMessage(job.link, kJobExited, status);
      Forget(&job);
      job.child = -1;
    }
  }
}

// The socket goes first, so that no launcher finds a starter that is
// ending; only our own (another starter may have taken the name since),
// and its lock with it: nothing is left in the folder.
void Unlisten(Starter* starter) {
  if (starter->listening < 0) return;
  const int lock = HoldLockFile(starter->path + ".lock");
  struct stat status;
  if (stat(starter->path.c_str(), &status) == 0 && status.st_ino == starter->socketInode) {
    unlink(starter->path.c_str());
  }
  close(starter->listening);
  starter->listening = -1;
  if (lock >= 0) DropLockFile(starter->path + ".lock", lock);
}

// A question to every starter in the folder; their lines.
std::string AskStarters(uint32_t kind) {
  std::string lines;
  AskEachWarm("jobs-", [&](int link) {
    char packet[sizeof(JobMessage) + 256];
    ssize_t got;
    if (SendJobMessage(link, kind, 0) &&
        (got = ReceivePacket(link, kWarmAnswerMs, packet, sizeof packet)) >=
            static_cast<ssize_t>(sizeof(JobMessage))) {
      lines.append(packet + sizeof(JobMessage), static_cast<size_t>(got) - sizeof(JobMessage));
    }
  });
  return lines;
}

}  // namespace

int RunJobStarter(int argc, char** argv, int (*runJob)(int, char**)) {
  if (argc < 1) return kExitUsage;
  Starter starter;
  starter.path = argv[0];
  starter.warmSeconds = WarmSeconds();
  // One starter a socket: the others of the moment find it taken.
  const int lock = HoldLockFile(starter.path + ".lock");
  if (lock < 0) return kExitFailed;
  const int running = ConnectWarm(starter.path, nullptr);
  if (running >= 0) {
    close(running);
    close(lock);
    return kExitOk;
  }
  unlink(starter.path.c_str());
  starter.listening = ListenWarm(starter.path);
  struct stat status;
  if (starter.listening >= 0 && stat(starter.path.c_str(), &status) == 0) {
    starter.socketInode = status.st_ino;
  }
  close(lock);
  if (starter.listening < 0) return kExitFailed;
  // Each run is given its own folder: the first run's is not held (a disk
  // it lies on can be unmounted).
  if (chdir("/") != 0) return kExitFailed;
  signal(SIGPIPE, SIG_IGN);
  sigset_t watched;
  sigemptyset(&watched);
  for (int number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&watched, number);
  sigprocmask(SIG_BLOCK, &watched, nullptr);
  starter.signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  starter.lastUse = Now();
  for (;;) {
    if (starter.ending) Unlisten(&starter);
    const int busy = !starter.jobs.empty();
    if (starter.ending && !busy) break;
    if (!busy && Now() - starter.lastUse >= starter.warmSeconds) break;
    std::vector<pollfd> waiting = {{starter.signals, POLLIN, 0}};
    if (starter.listening >= 0) waiting.push_back({starter.listening, POLLIN, 0});
    const size_t first = waiting.size();
    // A run's link while its child runs is the child's to read: only its
    // hanging up is watched.
    for (const Job& job : starter.jobs) {
      waiting.push_back({job.link, static_cast<short>(job.child < 0 ? POLLIN : 0), 0});
    }
    if (poll(waiting.data(), waiting.size(), 1000) < 0 && errno != EINTR) break;
    if (waiting[0].revents & POLLIN) {
      signalfd_siginfo seen;
      while (read(starter.signals, &seen, sizeof seen) == sizeof seen) {
        if (seen.ssi_signo != SIGCHLD) starter.ending = 1;
      }
      ReapChildren(&starter);
    }
    for (size_t i = 0; i < starter.jobs.size() && first + i < waiting.size(); i++) {
      Job& job = starter.jobs[i];
      const pollfd& seen = waiting[first + i];
      if (seen.revents == 0 || job.link != seen.fd) continue;
      if (job.child < 0) {
        Answer(&starter, &job, runJob);
      } else {
        // The launcher went away (killed, or gave up before go): it stood
        // for the run, which ends as it would have, at once.
        kill(job.child, SIGKILL);
        Forget(&job);
      }
    }
    if (starter.listening >= 0 && (waiting[1].revents & POLLIN)) {
      int peer = 0;
      const int link = AcceptOwnUser(starter.listening, &peer);
      // Nor one confined otherwise than the starter: its run would not be.
      if (link >= 0 && SeesProcess(peer)) {
        starter.jobs.push_back({link, -1});
      } else if (link >= 0) {
        close(link);
      }
      starter.lastUse = Now();
    }
    std::vector<Job> kept;
    for (const Job& job : starter.jobs) {
      if (job.link >= 0 || job.child > 0) kept.push_back(job);
    }
    starter.jobs.swap(kept);
    if (busy) starter.lastUse = Now();
  }
  Unlisten(&starter);
  return kExitOk;
}

void StartJobStarter(void) {
  if (startedByStarter) return;
  const std::string program = OwnProgram();
  const std::vector<std::string> variables = StartingEnvironment();
  RunContext context;
  CaptureRunContext(&context);
  const std::string path = program.empty() ? "" : StarterSocketPath(program, variables, context);
  if (path.empty()) return;
  const int running = ConnectWarm(path, nullptr);
  if (running >= 0) {
    close(running);
    return;
  }
  // As this program was started: its libraries read these as they load.
  SpawnDetached({"charcoal", kJobStarterWord, path}, variables);
}

void ListJobStarters(void) { fputs(AskStarters(kJobList).c_str(), stdout); }

void EndJobStarters(void) { AskStarters(kJobEnd); }
