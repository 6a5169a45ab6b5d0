#include "host_process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "exit_codes.h"
#include "host_watch.h"
#include "open_files.h"
#include "output_paths.h"
#include "say.h"
#include "send_ahead.h"
#include "stop_sweep.h"
#include "warm_place.h"
#include "write_all.h"

extern char** environ;

// What a host writes to one of its descriptors, copied to ours until the
// host has ended; what is written after that (by Wine's services, which
// keep the pipe) goes nowhere.
struct OutputRelay {
  int from = -1;
  int to = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
};

namespace {

// How much of a picture's first frame is decoded ahead of the host: a 12 MP
// photograph whole.
const size_t kReadAheadBytes = 64 * kMiB;

// A picture's done code as the command takes it: a code the host does not
// give for a picture is said with its number and counts as failed.
int KnownDoneCode(int32_t code, const std::string& name, const ReplySink& sink) {
  if (code == kExitOk || code == kExitFailed || code == kExitCancelled) return code;
  sink.say(1, name + ": the host program ended the picture with the unknown code " +
                  std::to_string(code));
  return kExitFailed;
}

int Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// What Wine says when a thread's call to its server breaks: the server has
// died, the host is ended for it (host_watch.h), and the command says once
// that the picture failed.
const char kWineClientError[] = "wine client error:";

// Whole lines to ours, under stderr's lock as every line there is (none
// after a stop), but Wine's word on its lost server.
void WriteLines(int to, const std::string& lines) {
  flockfile(stderr);
  for (size_t start = 0; start < lines.size();) {
    size_t end = lines.find('\n', start);
    end = end == std::string::npos ? lines.size() : end + 1;
    if (lines.compare(start, sizeof kWineClientError - 1, kWineClientError) != 0) {
      WriteAll(to, lines.data() + start, end - start);
    }
    start = end;
  }
  funlockfile(stderr);
}

void Relay(OutputRelay* relay) {
  char block[1 << 14];
  std::string pending;  // the end of a line still to come
  int ended = 0;
  for (;;) {
    struct pollfd waiting[2] = {{relay->from, POLLIN, 0}, {relay->wake[0], POLLIN, 0}};
    if (!ended && poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waiting[1].revents != 0 && !ended) {
      // The host has ended: what it wrote is in the pipe now; take it all.
      ended = 1;
      fcntl(relay->from, F_SETFL, fcntl(relay->from, F_GETFL) | O_NONBLOCK);
    }
    ssize_t got = read(relay->from, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0 && errno == EAGAIN && !ended) continue;
      break;
    }
    pending.append(block, static_cast<size_t>(got));
    const size_t lineEnd = pending.rfind('\n');
    if (lineEnd == std::string::npos && pending.size() < sizeof block) continue;
    const size_t taken = lineEnd == std::string::npos ? pending.size() : lineEnd + 1;
    WriteLines(relay->to, pending.substr(0, taken));
    pending.erase(0, taken);
  }
  WriteLines(relay->to, pending);
}

// What comes from `from` relayed to `to`, until EndRelay; nullptr when the
// relay cannot start (from is then left as it was).
OutputRelay* RelayFrom(int from, int to) {
  OutputRelay* relay = new OutputRelay;
  if (pipe2(relay->wake, O_CLOEXEC) != 0) return delete relay, nullptr;
  relay->from = from;
  relay->to = to;
  relay->thread = std::thread(Relay, relay);
  return relay;
}

// A pipe whose write end the host gets and whose read end is relayed to
// to; nullptr when none can be made.
OutputRelay* StartRelay(int to, int* hostEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  OutputRelay* relay = RelayFrom(ends[0], to);
  if (relay == nullptr) {
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    errno = error;
    return nullptr;
  }
  *hostEnd = ends[1];
  return relay;
}

// Once the host has ended: the rest of what it wrote, then the relay ends.
void EndRelay(OutputRelay* relay) {
  if (relay == nullptr) return;
  const char one = 1;
  WriteAll(relay->wake[1], &one, 1);
  relay->thread.join();
  close(relay->from);
  close(relay->wake[0]);
  close(relay->wake[1]);
  delete relay;
}

// The child: signals as by default, its own process group, in the host's
// folder, with the descriptors given as its standard input, output and
// error and no other (never the caller's: Wine's server and services, which
// outlive the host, would keep them, and a pipe's reader would wait for
// them), watched from its start. wine-run and the words after it.
pid_t Spawn(const std::string& folder, const std::vector<std::string>& arguments, int input,
            int output, int errors) {
  const std::string home = AbsolutePath(folder);
  std::vector<std::string> words = {home + "/wine-run"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  posix_spawnattr_t attributes;
  InitSpawnAttributes(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // A prefix named relative to the caller's folder, named in full for the
  // host's.
  std::vector<std::string> settings;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; entry++) {
    const std::string prefix = "CHARCOAL_WINEPREFIX=";
    std::string text = *entry;
    if (text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size()) {
      text = prefix + AbsolutePath(text.substr(prefix.size()));
    }
    settings.push_back(text);
  }
  for (std::string& text : settings) envp.push_back(&text[0]);
  envp.push_back(nullptr);
  pid_t child = -1;
  int failed = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed) return errno = failed, -1;
  WatchHost(child);
  return child;
}

// wine-run with the words given, nothing on its standard input, its output
// and error relayed to ours (output -1: to nowhere); how it ended, or -1
// with *reason when it could not start. The prefix's maker (wine-run
// --prepare) gets our standard error itself, where it shows its work going
// on (no Wine process of it keeps that), and a stop tells it to end what it
// started.
int RunToEnd(const std::string& folder, const std::vector<std::string>& arguments, int output,
             int maker, std::string* reason) {
  int toOutput = -1, toErrors = maker ? 2 : -1, error = 0;
  OutputRelay* outputRelay = nullptr;
  OutputRelay* errorRelay = nullptr;
  pid_t group = -1;
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0 || (output >= 0 && (outputRelay = StartRelay(output, &toOutput)) == nullptr) ||
      (!maker && (errorRelay = StartRelay(2, &toErrors)) == nullptr)) {
    error = errno;
  } else {
    group = StartHostGroup(
        [&] {
          return Spawn(folder, arguments, nothing, toOutput >= 0 ? toOutput : nothing, toErrors);
        },
        -1, -1, maker);
    error = errno;
  }
  for (int descriptor : {nothing, toOutput, maker ? -1 : toErrors}) {
    if (descriptor >= 0) close(descriptor);
  }
  const int status = group >= 0 ? WaitForHost(group) : -1;
  EndRelay(outputRelay);
  EndRelay(errorRelay);
  if (group < 0) {
    *reason = "cannot start the host program: " + OpenFileFailure(error);
    return -1;
  }
  RemoveHostGroup(group);
  return status;
}

}  // namespace

std::string HostFolderBesideProgram(void) {
  // The program as the kernel started it, links resolved, so that a package
  // unpacked under any root or a prefix moved elsewhere finds its own host:
  // the program is PREFIX/libexec/charcoal/charcoal, the host PREFIX/lib/charcoal.
  std::string prefix = OwnProgram();
  if (prefix.empty()) return "lib/charcoal";
  for (int up = 0; up < 3; up++) prefix = prefix.substr(0, prefix.rfind('/'));
  return prefix + "/lib/charcoal";
}

int FindHost(std::string* folder, std::string* reason) {
  const char* given = getenv("CHARCOAL_HOST_DIR");
  const int chosen = given != nullptr && given[0] != '\0';
  *folder = chosen ? given : HostFolderBesideProgram();
  for (const char* file : {"/wine-run", "/bin/zpihost.exe", "/bin/charcoal.zpi"}) {
    if (!Exists(*folder + file)) {
      *reason = "cannot find the host program: " + *folder + file + " is missing (" +
                (chosen ? "CHARCOAL_HOST_DIR names a folder without it"
                        : "reinstall charcoal, or build its cross preset; see man charcoal, "
                          "FILES") +
                ")";
      return 0;
    }
  }
  return 1;
}

int StartHost(const std::string& folder, const std::vector<std::string>& options, HostProcess* host,
              std::string* reason) {
  int toHost[2] = {-1, -1}, fromHost[2] = {-1, -1}, errors = -1;
  OutputRelay* relay = nullptr;
  pid_t group = -1;
  if (pipe2(toHost, O_CLOEXEC) == 0 && pipe2(fromHost, O_CLOEXEC) == 0 &&
      (relay = StartRelay(2, &errors)) != nullptr) {
    // Fewer, larger writes: a 12 MP picture is 36 MB.
    fcntl(toHost[1], F_SETPIPE_SZ, kPipeBytes);
    fcntl(fromHost[0], F_SETPIPE_SZ, kPipeBytes);
    std::vector<std::string> words = {AbsolutePath(folder) + "/bin/zpihost.exe", "--serve"};
    words.insert(words.end(), options.begin(), options.end());
    group = StartHostGroup([&] { return Spawn(folder, words, toHost[0], fromHost[1], errors); },
                           toHost[1], fromHost[0]);
  }
  const int error = errno;
  for (int descriptor : {toHost[0], fromHost[1], errors}) {
    if (descriptor >= 0) close(descriptor);
  }
  if (group < 0) {
    for (int descriptor : {toHost[1], fromHost[0]}) {
      if (descriptor >= 0) close(descriptor);
    }
    EndRelay(relay);
    *reason = "cannot start the host program: " + OpenFileFailure(error);
    return 0;
  }
  host->group = group;
  host->answered = 0;
  host->toHost = toHost[1];
  host->fromHost = fromHost[0];
  host->errors = relay;
  return 1;
}

void InitSpawnAttributes(posix_spawnattr_t* attributes, short flags) {
  posix_spawnattr_init(attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(attributes, &none);
  posix_spawnattr_setsigdefault(attributes, &defaults);
  posix_spawnattr_setflags(attributes, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

int SpawnServingHost(const std::string& folder, const std::vector<std::string>& options,
                     pid_t* group, int* toHost, int* fromHost, int* errors, std::string* reason) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    *reason = std::string("cannot start the host program: ") + strerror(errno);
    for (int descriptor : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (descriptor >= 0) close(descriptor);
    }
    return 0;
  }
  fcntl(in[1], F_SETPIPE_SZ, kPipeBytes);
  fcntl(out[0], F_SETPIPE_SZ, kPipeBytes);
  std::vector<std::string> words = {AbsolutePath(folder) + "/bin/zpihost.exe", "--serve"};
  words.insert(words.end(), options.begin(), options.end());
  *group = Spawn(folder, words, in[0], out[1], err[1]);
  const int error = errno;
  for (int descriptor : {in[0], out[1], err[1]}) close(descriptor);
  if (*group < 0) {
    for (int descriptor : {in[1], out[0], err[0]}) close(descriptor);
    *reason = std::string("cannot start the host program: ") + strerror(error);
    return 0;
  }
  *toHost = in[1];
  *fromHost = out[0];
  *errors = err[0];
  return 1;
}

int AdoptHost(pid_t group, int toHost, int fromHost, int errors, HostProcess* host) {
  OutputRelay* relay = RelayFrom(errors, 2);
  if (relay == nullptr) {
    for (int descriptor : {toHost, fromHost, errors}) close(descriptor);
    return 0;
  }
  StartHostGroup([group] { return group; }, toHost, fromHost);
  MarkHostUp(group);
  WatchHost(group);
  host->group = group;
  host->answered = 1;
  host->toHost = toHost;
  host->fromHost = fromHost;
  host->errors = relay;
  return 1;
}

void ReleaseHost(HostProcess* host) {
  if (host->group < 0) return;
  RemoveHostGroup(host->group);
  ForgetHost(host->group);
  close(host->toHost);
  close(host->fromHost);
  // What it wrote so far is relayed; the rest is the service's to drop.
  EndRelay(host->errors);
  host->errors = nullptr;
  host->group = -1;
  host->lent = 0;
}

int SendPictureRecord(HostProcess* host, uint32_t width, uint32_t height, uint32_t frames,
                      const std::string& name) {
  PictureRecord record = {};
  memcpy(record.magic, kPictureMagic, sizeof record.magic);
  record.width = width;
  record.height = height;
  record.frameCount = frames;
  std::string label = name.substr(0, kMaxNameBytes);
  record.nameBytes = static_cast<uint32_t>(label.size());
  return WriteAll(host->toHost, &record, sizeof record) &&
         WriteAll(host->toHost, label.data(), label.size());
}

namespace {

// Pixels to the host in pieces the pipe takes; *sent counts them. Once more
// than the pipe holds has gone, the host is reading: Wine is up.
int WritePixels(HostProcess* host, const uint8_t* pixels, size_t bytes, std::atomic<size_t>* sent) {
  while (bytes > 0) {
    const size_t chunk = std::min(bytes, kPipeBytes);
    if (!WriteAll(host->toHost, pixels, chunk)) return 0;
    pixels += chunk;
    bytes -= chunk;
    *sent += chunk;
    if (*sent > kPipeBytes && !host->answered) {
      MarkHostUp(host->group);
      host->answered = 1;
    }
  }
  return 1;
}

}  // namespace

int SendPixelBytes(HostProcess* host, const uint8_t* pixels, size_t bytes) {
  std::atomic<size_t> sent{0};
  return WritePixels(host, pixels, bytes, &sent);
}

int SendPicture(HostProcess* host, PictureFile* picture, const std::string& name,
                std::string* readFailure) {
  if (!SendPictureRecord(host, picture->width, picture->height, picture->frameCount, name)) {
    return 0;
  }
  const size_t frameBytes = static_cast<size_t>(picture->width) * picture->height * 3;
  const size_t total = frameBytes * picture->frameCount;
  std::atomic<size_t> sent{0};
  size_t given = 0;
  auto Write = [&](const uint8_t* pixels, size_t bytes) {
    return WritePixels(host, pixels, bytes, &sent);
  };
  // The first frame is decoded while Wine starts, not after; the frames
  // after it no further ahead of the host than the pipe.
  SendAhead ahead(
      Write, [&] { return sent.load() >= frameBytes; }, std::min(frameBytes, kReadAheadBytes),
      2 * kPipeBytes);
  auto Send = [&](const uint8_t* pixels, size_t bytes) {
    given += bytes;
    return ahead.Send(pixels, bytes);
  };
  const int done = SendPixels(picture, Send, readFailure);
  if (done < 0) return ahead.Finish(), 0;
  if (done == 0) {
    const std::vector<uint8_t> zeros(std::min(total - given, kPipeBytes));
    while (given < total) {
      if (!Send(zeros.data(), std::min(total - given, zeros.size()))) return ahead.Finish(), 0;
    }
  }
  return ahead.Finish();
}

int ReadPayload(HostProcess* host, void* to, size_t bytes) {
  uint8_t skipped[1 << 16];
  uint8_t* at = static_cast<uint8_t*>(to);
  while (bytes > 0) {
    size_t chunk = at != nullptr ? bytes : std::min(bytes, sizeof skipped);
    ssize_t got = read(host->fromHost, at != nullptr ? at : skipped, chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    if (at != nullptr) at += got;
    bytes -= got;
  }
  return 1;
}

int ReadReplyRecord(HostProcess* host, ReplyRecord* record) {
  if (!ReadPayload(host, record, sizeof *record)) return 0;
  if (!host->answered) MarkHostUp(host->group);
  host->answered = 1;
  return 1;
}

int AwaitHostReady(HostProcess* host, std::vector<std::string>* said) {
  for (;;) {
    ReplyRecord reply;
    if (!ReadReplyRecord(host, &reply)) return 0;
    if (reply.kind == kReplyReady) return 1;
    std::string text(std::min(reply.bytes, kMaxLineBytes), '\0');
    if (!ReadPayload(host, &text[0], text.size()) ||
        !ReadPayload(host, nullptr, reply.bytes - text.size())) {
      return 0;
    }
    if (reply.kind == kReplyOutput || reply.kind == kReplyError) said->push_back(text);
  }
}

int TakeReplies(HostProcess* host, size_t frameBytes, const FrameTaker& takeFrame,
                uint32_t expected, uint32_t* received, const std::string& name,
                const ReplySink& sink) {
  for (;;) {
    ReplyRecord reply;
    if (!ReadReplyRecord(host, &reply)) return -1;
    if (reply.kind == kReplyFrame) {
      if (reply.bytes != frameBytes || *received >= expected) {
        sink.say(1, name + ": the host program sent a frame not asked for");
        if (!ReadPayload(host, nullptr, reply.bytes)) return -1;
        continue;
      }
      if (!takeFrame(host, *received)) return -1;
      ++*received;
      continue;
    }
    if (reply.kind == kReplyProgress || reply.kind == kReplyDone) {
      int32_t value = 0;
      if (reply.bytes != sizeof value || !ReadPayload(host, &value, sizeof value)) return -1;
      if (reply.kind == kReplyDone) return KnownDoneCode(value, name, sink);
      sink.progress(value);
      continue;
    }
    // A line beyond the bound is cut there, not taken whole into memory.
    std::string text(std::min(reply.bytes, kMaxLineBytes), '\0');
    if (!ReadPayload(host, &text[0], text.size()) ||
        !ReadPayload(host, nullptr, reply.bytes - text.size())) {
      return -1;
    }
    if (reply.kind == kReplyOutput || reply.kind == kReplyError) {
      sink.say(reply.kind == kReplyError, text);
    }
  }
}

void StopHost(HostProcess* host) {
  if (host->group < 0) return;
  // Forgotten before its input is closed, so that a stop never touches a
  // descriptor number that is no longer the host's; it ends by itself now.
  RemoveHostGroup(host->group);
  close(host->toHost);
  close(host->fromHost);
  WaitForHost(host->group);
  EndRelay(host->errors);
  host->errors = nullptr;
  host->group = -1;
}

int RunHostDirectly(const std::string& folder, const std::vector<std::string>& options) {
  fflush(stdout);
  std::vector<std::string> words = {AbsolutePath(folder) + "/bin/zpihost.exe"};
  words.insert(words.end(), options.begin(), options.end());
  std::string reason;
  const int status = RunToEnd(folder, words, 1, 0, &reason);
  if (status < 0) PrintError("%s", reason.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailed;
}

int PrepareHosts(const std::string& folder, int prefixRuns) {
  std::string reason;
  if (!CheckOpenFileLimit(&reason)) return PrintError("%s", reason.c_str()), 0;
  if (prefixRuns) return 1;
  const int status = RunToEnd(folder, {"--prepare"}, -1, 1, &reason);
  if (status < 0) return PrintError("%s", reason.c_str()), 0;
  // Otherwise wine-run has said why, in its one line.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
