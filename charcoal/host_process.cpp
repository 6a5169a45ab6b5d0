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

#include "send_ahead.h"
#include "stop_sweep.h"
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

const size_t kPipeBytes = 1 << 20;
// How much of a picture's first frame is decoded ahead of the host: a 12 MP
// photograph whole.
const size_t kReadAheadBytes = size_t{64} << 20;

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

void Relay(OutputRelay* relay) {
  char block[1 << 14];
  int ended = 0;
  for (;;) {
    struct pollfd waiting[2] = {{relay->from, POLLIN, 0}, {relay->wake[0], POLLIN, 0}};
    if (!ended && poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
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
      return;
    }
    // Under stderr's lock, as every line there is (none after a stop).
    flockfile(stderr);
    WriteAll(relay->to, block, static_cast<size_t>(got));
    funlockfile(stderr);
  }
}

// A pipe whose write end the host gets and whose read end is relayed to
// to; nullptr when none can be made.
OutputRelay* StartRelay(int to, int* hostEnd) {
  int ends[2];
  OutputRelay* relay = new OutputRelay;
  if (pipe2(ends, O_CLOEXEC) != 0) return delete relay, nullptr;
  if (pipe2(relay->wake, O_CLOEXEC) != 0) {
    close(ends[0]);
    close(ends[1]);
    delete relay;
    return nullptr;
  }
  relay->from = ends[0];
  relay->to = to;
  *hostEnd = ends[1];
  relay->thread = std::thread(Relay, relay);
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

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// The child: signals as by default, its own process group, in the host's
// folder, pipes (or the command's own descriptors: -1) as its standard
// input, output and error. A plug-in named from here is named in full.
pid_t Spawn(const std::string& folder, const std::vector<std::string>& options, int input,
            int output, int errors) {
  const std::string home = AbsolutePath(folder);
  std::vector<std::string> words = {home + "/wine-run", home + "/bin/zpihost.exe"};
  for (size_t i = 0; i < options.size(); i++) {
    const int isPlugin = i > 0 && options[i - 1] == "--plugin";
    words.push_back(isPlugin ? AbsolutePath(options[i]) : options[i]);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, 2);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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
  return failed ? (errno = failed, -1) : child;
}

}  // namespace

std::string HostFolderBesideProgram(void) {
  // The program as the kernel started it, links resolved, so that a package
  // unpacked under any root or a prefix moved elsewhere finds its own host.
  char path[4096];
  const ssize_t bytes = readlink("/proc/self/exe", path, sizeof path - 1);
  if (bytes <= 0) return "lib/charcoal";
  std::string program(path, bytes);
  const std::string bin = program.substr(0, program.rfind('/'));
  return bin.substr(0, bin.rfind('/')) + "/lib/charcoal";
}

int FindHost(std::string* folder, std::string* reason) {
  const char* given = getenv("CHARCOAL_HOST_DIR");
  const int chosen = given != nullptr && given[0] != '\0';
  *folder = chosen ? given : HostFolderBesideProgram();
  for (const char* file : {"/wine-run", "/bin/zpihost.exe", "/bin/charcoal.zpi"}) {
    if (!Exists(*folder + file)) {
      *reason = "cannot find the host program: " + *folder + file + " is missing (" +
                (chosen ? "CHARCOAL_HOST_DIR names a folder without it"
                        : "reinstall charcoal, or in its sources build it with "
                          "scripts/build.sh cross") +
                ")";
      return 0;
    }
  }
  return 1;
}

int StartHost(const std::string& folder, const std::vector<std::string>& options, HostProcess* host,
              std::string* reason) {
  int toHost[2], fromHost[2];
  if (pipe2(toHost, O_CLOEXEC) != 0) return *reason = strerror(errno), 0;
  if (pipe2(fromHost, O_CLOEXEC) != 0) {
    close(toHost[0]);
    close(toHost[1]);
    return *reason = strerror(errno), 0;
  }
  // Fewer, larger writes: a 12 MP picture is 36 MB.
  fcntl(toHost[1], F_SETPIPE_SZ, kPipeBytes);
  fcntl(fromHost[0], F_SETPIPE_SZ, kPipeBytes);
  std::vector<std::string> all = {"--serve"};
  all.insert(all.end(), options.begin(), options.end());
  int errors = -1;
  OutputRelay* relay = StartRelay(2, &errors);
  pid_t group = StartHostGroup([&] { return Spawn(folder, all, toHost[0], fromHost[1], errors); },
                               toHost[1], fromHost[0]);
  int error = errno;
  close(toHost[0]);
  close(fromHost[1]);
  if (errors >= 0) close(errors);
  if (group < 0) {
    close(toHost[1]);
    close(fromHost[0]);
    EndRelay(relay);
    *reason = std::string("cannot start the host program: ") + strerror(error);
    return 0;
  }
  host->group = group;
  host->answered = 0;
  host->toHost = toHost[1];
  host->fromHost = fromHost[0];
  host->errors = relay;
  return 1;
}

int SendPicture(HostProcess* host, PictureFile* picture, const std::string& name,
                std::string* readFailure) {
  PictureRecord record = {};
  memcpy(record.magic, kPictureMagic, sizeof record.magic);
  record.width = picture->width;
  record.height = picture->height;
  record.frameCount = picture->frameCount;
  std::string label = name.substr(0, kMaxNameBytes);
  record.nameBytes = static_cast<uint32_t>(label.size());
  if (!WriteAll(host->toHost, &record, sizeof record) ||
      !WriteAll(host->toHost, label.data(), label.size())) {
    return 0;
  }
  const size_t frameBytes = static_cast<size_t>(picture->width) * picture->height * 3;
  const size_t total = frameBytes * picture->frameCount;
  std::atomic<size_t> sent{0};
  size_t given = 0;
  auto Write = [&](const uint8_t* pixels, size_t bytes) {
    while (bytes > 0) {
      const size_t chunk = std::min(bytes, kPipeBytes);
      if (!WriteAll(host->toHost, pixels, chunk)) return 0;
      pixels += chunk;
      bytes -= chunk;
      sent += chunk;
      // Once more than the pipe holds has gone, the host is reading: Wine is up.
      if (sent > kPipeBytes && !host->answered) {
        MarkHostUp(host->group);
        host->answered = 1;
      }
    }
    return 1;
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

int ExchangePicture(HostProcess* host, PictureFile* picture, const std::string& name,
                    const FrameTaker& takeFrame, uint32_t expected, uint32_t* received,
                    const ReplySink& sink, std::string* readFailure) {
  const size_t frameBytes = static_cast<size_t>(picture->width) * picture->height * 3;
  int code = -1;
  std::thread replies(
      [&] { code = TakeReplies(host, frameBytes, takeFrame, expected, received, name, sink); });
  // A host that stopped reading has said why, in replies still to be read.
  SendPicture(host, picture, name, readFailure);
  replies.join();
  return code;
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
  int status;
  while (waitpid(host->group, &status, 0) < 0 && errno == EINTR) {
  }
  EndRelay(host->errors);
  host->errors = nullptr;
  host->group = -1;
}

int RunHostDirectly(const std::string& folder, const std::vector<std::string>& options) {
  int output = -1, errors = -1;
  fflush(stdout);
  OutputRelay* outputRelay = StartRelay(1, &output);
  OutputRelay* errorRelay = StartRelay(2, &errors);
  pid_t group = StartHostGroup([&] { return Spawn(folder, options, -1, output, errors); }, -1, -1);
  if (output >= 0) close(output);
  if (errors >= 0) close(errors);
  int status = 0;
  while (group >= 0 && waitpid(group, &status, 0) < 0 && errno == EINTR) {
  }
  EndRelay(outputRelay);
  EndRelay(errorRelay);
  if (group < 0) return 1;
  RemoveHostGroup(group);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
