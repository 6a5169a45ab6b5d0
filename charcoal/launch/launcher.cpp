// charcoal, as users start it: a small program without libvips, whose
// hundred libraries take most of a small picture's run to load. When the
// user's warm starter of the program answers (job_starter.h), the run is
// handed to it, and this process stands for the run: it relays the signals
// it is sent and ends as the run ends. Otherwise it becomes the program
// itself (../libexec/charcoal/charcoal from its own folder).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exit_codes.h"
#include "job_messages.h"
#include "run_context.h"
#include "warm_place.h"

namespace {

int relayPipe[2] = {-1, -1};

void NoteSignal(int number) {
  const int kept = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  if (write(relayPipe[1], &byte, 1) < 0) {
  }
  errno = kept;
}

// A signal noted for the run, to go on to it.
void Catch(int number) {
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

std::string ProgramBeside(void) {
  const std::string self = OwnProgram();
  if (self.empty()) return "";
  return self.substr(0, self.rfind('/')) + "/../libexec/charcoal/charcoal";
}

// The run's end made this process's: its exit code, or the signal that
// ended it (without a core of ours).
[[noreturn]] void EndAs(int status) {
  if (WIFEXITED(status)) exit(WEXITSTATUS(status));
  const int number = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  const rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  signal(number, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, number);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(number);
  exit(128 + number);
}

int SendSignal(int pidfd, int number) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0));
}

// The run, in the starter's child, until it ends.
[[noreturn]] void StandForRun(int link, int pidfd, const RunContext& context) {
  if (pipe2(relayPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    SendSignal(pidfd, SIGKILL);
    exit(kExitFailed);
  }
  // Each goes on to the run, whose dispositions are the caller's: what it
  // ignores, the run ignores (or, as the stop signals, takes all the same).
  // Stopping from the terminal stops us too, unless the caller ignores it.
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGWINCH, SIGCONT,
                     SIGTSTP, SIGTTIN, SIGTTOU}) {
    const int stop = number == SIGTSTP || number == SIGTTIN || number == SIGTTOU;
    if (stop && ((context.ignoredSignals >> (number - 1)) & 1)) continue;
    Catch(number);
  }
  const JobMessage go = {kJobGo, 0, 0, 0, 0, 0};
  SendPacket(link, &go, sizeof go);
  // The starter says how the run ended; should it go first, the run's own
  // end (its pidfd) is waited for, its signals still relayed.
  int watched = link;
  for (;;) {
    pollfd waiting[2] = {{watched, POLLIN, 0}, {relayPipe[0], POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0 && errno != EINTR) break;
    unsigned char number;
    while (read(relayPipe[0], &number, 1) == 1) {
      if (number == SIGTSTP || number == SIGTTIN || number == SIGTTOU) {
        // Stopped from the terminal: the run stops, and so do we, by the
        // same signal, as the shell would see the program stop, until
        // SIGCONT, which goes on to the run. Where the kernel drops it (a
        // group no shell watches), neither stays stopped.
        SendSignal(pidfd, SIGSTOP);
        signal(number, SIG_DFL);
        raise(number);
        Catch(number);
        SendSignal(pidfd, SIGCONT);
      } else {
        SendSignal(pidfd, number);
      }
    }
    if (waiting[0].revents == 0) continue;
    if (watched == pidfd) break;
    JobMessage message = {};
    char packet[sizeof message];
    if (ReceivePacket(link, 0, packet, sizeof packet) == sizeof message) {
      memcpy(&message, packet, sizeof message);
      if (message.kind == kJobExited) EndAs(message.value);
    }
    watched = pidfd;
  }
  fprintf(stderr, "charcoal: the run's warm starter ended before it; how it ended is not known\n");
  exit(kExitFailed);
}

// The run handed to the warm starter; returns only when it was not (no
// starter, or one that would not take it), nothing of it having run.
void HandOver(const std::string& program, int argc, char** argv,
              const std::vector<std::string>& variables) {
  // The context names the starter (what a child could not raise again) and
  // goes with the run; the descriptors are gathered only once one answers.
  RunContext context;
  CaptureRunContext(&context);
  const std::string path = StarterSocketPath(program, variables, context);
  if (path.empty()) return;
  int starter = 0;
  const int link = ConnectWarm(path, &starter);
  if (link < 0) return;
  // The run has every descriptor the program would have had, at its number
  // (a picture named /dev/fd/N), and the working folder after them. Not to
  // a starter confined otherwise than this process (its socket's name says
  // nothing of that), which would draw the run outside the caller's
  // confinement; nor more than a packet carries.
  std::vector<int> given = KeptDescriptors();
  if (!SeesProcess(starter) || given.size() < 3 ||
      given.size() >= static_cast<size_t>(kMostPassedDescriptors)) {
    close(link);
    return;
  }
  std::string packet(sizeof(JobMessage), '\0');
  packet.append(reinterpret_cast<const char*>(&context), sizeof context);
  for (int descriptor : given) {
    const int32_t number = descriptor;
    packet.append(reinterpret_cast<const char*>(&number), sizeof number);
  }
  for (int i = 0; i < argc; i++) packet.append(argv[i], strlen(argv[i]) + 1);
  for (const std::string& variable : variables)
    packet.append(variable.c_str(), variable.size() + 1);
  const JobMessage run = {
      kJobRun,
      0,
      static_cast<uint32_t>(argc),
      static_cast<uint32_t>(variables.size()),
      static_cast<uint32_t>(packet.size() - sizeof(JobMessage) - sizeof context),
      static_cast<uint32_t>(given.size())};
  memcpy(&packet[0], &run, sizeof run);
  if (packet.size() > sizeof(JobMessage) + sizeof context + kMostJobBytes) {
    close(link);
    return;
  }
  const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  given.push_back(here);
  int answered = 0, pidfd[kMostDescriptors] = {-1, -1, -1, -1};
  JobMessage answer = {};
  if (here >= 0 && SendPacket(link, packet.data(), packet.size(), given.data(),
                              static_cast<int>(given.size()))) {
    char reply[sizeof answer + 512];
    const ssize_t got = ReceivePacket(link, kWarmAnswerMs, reply, sizeof reply, pidfd);
    if (got >= static_cast<ssize_t>(sizeof answer)) {
      memcpy(&answer, reply, sizeof answer);
      answered = answer.kind == kJobStarted && pidfd[0] >= 0;
    }
  }
  if (here >= 0) close(here);
  if (answered) StandForRun(link, pidfd[0], context);
  for (int descriptor : pidfd) {
    if (descriptor >= 0) close(descriptor);
  }
  close(link);
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  const std::string program = ProgramBeside();
  std::vector<std::string> variables = StartingEnvironment();
  if (program.empty()) {
    fprintf(stderr, "charcoal: cannot find its own program (/proc/self/exe)\n");
    return kExitFailed;
  }
  HandOver(program, argc, argv, variables);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  execve(program.c_str(), argv, envp.data());
  fprintf(stderr, "charcoal: cannot start %s: %s\n", program.c_str(), strerror(errno));
  return kExitFailed;
}
