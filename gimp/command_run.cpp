/*
 * Runs the command as a child process and joins its separate ends into one result. The CommandRun
 * constructor starts a wait for the exit, a chain of reads on each output pipe and a chain of
 * writes to standard input. Each callback either starts its chain's next step or marks that chain
 * ended and calls FinishIfEnded, which calls hooks.done once all four ends are in. They share one
 * RunState, counted by references, which may outlive the CommandRun.
 */
#include "command_run.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "command_messages.h"
#include "exit_codes.h"
#include "frame_exchange.h"

namespace {

// How much of the picture is written to the pipe at a time, and read back.
const size_t kWriteBytes = kMiB;
const size_t kReadBytes = 256 << 10;

}  // namespace

// What a run holds while the command lives. Each pending GIO call holds a
// reference, the CommandRun one more; the last one gone frees it.
struct RunState {
  // The reader, the messages and both pipes capture this, so a RunState has to stay at one
  // address: it is made with new and freed by Release.
  RunState(int32_t width, int32_t height, RunHooks runHooks)
      : width(width),
        height(height),
        hooks(std::move(runHooks)),
        reader(width, height,
               [this](int32_t y, int32_t count, const uint8_t* rgb) {
                 // Rows are dropped as soon as a cancel is asked for, while percentages and lines
                 // still pass until the run is abandoned.
                 if (!abandoned && !cancelRequested) hooks.take(y, count, rgb);
               }),
        messages(
            [this](int percent) {
              if (!abandoned) hooks.percent(percent);
            },
            [this](const std::string& line) {
              if (!abandoned) hooks.line(line);
            }) {}

  // The first reference is the CommandRun's own, given up in its destructor.
  int references = 1;
  int32_t width, height;
  RunHooks hooks;
  int abandoned = 0;  // the CommandRun is gone: no hook is called
  int cancelRequested = 0;
  GSubprocess* process = nullptr;
  GMainContext* context = nullptr;
  std::string startError;

  // GIO writes straight from this buffer without copying it, so it must not change until OnWritten
  // is called; one write at a time keeps to that.
  std::vector<uint8_t> pending;  // bytes on their way to standard input
  int32_t rowsSent = 0;
  PpmRowReader reader;
  CommandMessages messages;

  // Standard output and error, each read a piece at a time until it ends.
  struct Pipe {
    RunState* state;
    std::vector<uint8_t> buffer;
    std::function<void(const uint8_t* bytes, size_t size)> feed;
    int ended = 0;
  };
  Pipe out{this, std::vector<uint8_t>(kReadBytes), [this](const uint8_t* bytes, size_t size) {
             // Once the bytes are not the picture, the rest is read only to
             // let the command finish.
             reader.Feed(bytes, size);
           }};
  Pipe err{this, std::vector<uint8_t>(4096), [this](const uint8_t* bytes, size_t size) {
             messages.Feed(reinterpret_cast<const char*>(bytes), size);
           }};

  // The ends a run waits for before done: of the process, of both output
  // pipes (above) and of the writing (closed, or refused by the command).
  int exited = 0, inEnded = 0, finished = 0;
};

namespace {

// Returns the state so that the reference can be taken in the same expression that passes it as
// callback data.
RunState* Hold(RunState* state) {
  state->references++;
  return state;
}

void Release(RunState* state) {
  // A plain count, not an atomic one: the owner and the callbacks must share a thread.
  if (--state->references > 0) return;
  if (state->process != nullptr) g_object_unref(state->process);
  g_main_context_unref(state->context);
  delete state;
}

// In the child, before the command starts: SIGINT when the plug-in ends, and
// SIGPIPE as a program expects it.
pid_t gParent;
void PrepareChild(gpointer) {
  // An ignored signal stays ignored across exec, so the caller's ignored SIGPIPE would otherwise
  // pass to the command.
  signal(SIGPIPE, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGINT);
  // A parent that died before prctl sends no signal; the changed parent id is then the only sign
  // of it.
  if (getppid() != gParent) _exit(kExitCancelled);  // ended before prctl took
}

// The order matters: after a failed start there is no process to ask, and a cancel wins over
// whatever exit status the command still reached.
RunResult ResultOf(RunState* state) {
  if (!state->startError.empty()) return {kRunFailed, state->startError};
  if (state->cancelRequested) return {kRunCancelled, ""};
  // The exit status may be asked for only after a normal exit; -1 stands for an end by a signal.
  const int status = g_subprocess_get_if_exited(state->process)
                         ? g_subprocess_get_exit_status(state->process)
                         : -1;
  if (status == kExitCancelled) return {kRunCancelled, ""};
  if (status == kExitOk) {
    // Exit code 0 alone is not enough: the reader must also have had the whole drawing.
    if (state->reader.Complete()) return {kRunDrawn, ""};
    const std::string why =
        state->reader.error().empty() ? "a drawing cut short" : state->reader.error();
    return {kRunFailed, "The charcoal command gave back " + why + "."};
  }
  // The command's last line is taken as the reason; the exit code or signal is named only when it
  // said nothing.
  const std::string said = SentenceOf(state->messages.lastLine());
  if (!said.empty()) return {kRunFailed, said};
  char text[96];
  if (status >= 0) {
    snprintf(text, sizeof text, "The charcoal command stopped with exit code %d.", status);
  } else {
    snprintf(text, sizeof text, "The charcoal command was ended by signal %d.",
             g_subprocess_get_term_sig(state->process));
  }
  return {kRunFailed, text};
}

// The exit can be noticed while output is still in the pipes, so the result waits for both to be
// read out. The finished flag keeps done to a single call.
void FinishIfEnded(RunState* state) {
  if (state->finished || !state->exited || !state->out.ended || !state->err.ended ||
      !state->inEnded) {
    return;
  }
  state->finished = 1;
  const RunResult result = ResultOf(state);
  // The hook may delete the CommandRun: the callback or idle source that led here still holds its
  // own reference, so the state outlives this call.
  if (!state->abandoned && state->hooks.done) state->hooks.done(result);
}

void WriteNext(RunState* state);

void OnWritten(GObject* stream, GAsyncResult* result, gpointer data) {
  RunState* state = static_cast<RunState*>(data);
  GError* error = nullptr;
  if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, &error)) {
    // The next write takes its own reference before this one is released below.
    WriteNext(state);
  } else {
    // The command stopped reading: it says why, or its exit code does.
    g_error_free(error);
    g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, nullptr);
    state->inEnded = 1;
    FinishIfEnded(state);
  }
  Release(state);
}

// Sends one batch of rows and returns; OnWritten calls it again. When the rows are all sent, or
// the run is cancelled or abandoned, it closes the pipe instead, which the command sees as the end
// of its input.
void WriteNext(RunState* state) {
  GOutputStream* in = g_subprocess_get_stdin_pipe(state->process);
  if (state->rowsSent == state->height || state->abandoned || state->cancelRequested) {
    g_output_stream_close(in, nullptr, nullptr);
    state->inEnded = 1;
    FinishIfEnded(state);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(state->width) * 3;
  // Whole rows only: at width 1000 a row is 3000 bytes, so a mebibyte holds 349 of them.
  int32_t rows = static_cast<int32_t>(kWriteBytes / rowBytes);
  // A row longer than kWriteBytes divides to 0, and a batch of no rows would never get further.
  if (rows < 1) rows = 1;
  if (rows > state->height - state->rowsSent) rows = state->height - state->rowsSent;
  const std::string header =
      state->rowsSent == 0 ? PpmHeader(state->width, state->height) : std::string();
  // The header shares the buffer with the first batch, and the rows are filled in right behind it.
  state->pending.assign(header.begin(), header.end());
  state->pending.resize(header.size() + rows * rowBytes);
  state->hooks.fill(state->rowsSent, rows, state->pending.data() + header.size());
  state->rowsSent += rows;
  g_output_stream_write_all_async(in, state->pending.data(), state->pending.size(),
                                  G_PRIORITY_DEFAULT, nullptr, OnWritten, Hold(state));
}

void ReadPipe(RunState::Pipe* pipe, GInputStream* stream);

void OnPipeRead(GObject* stream, GAsyncResult* result, gpointer data) {
  RunState::Pipe* pipe = static_cast<RunState::Pipe*>(data);
  RunState* state = pipe->state;
  const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  // 0 is the end of the stream and a negative count an error; both end this pipe.
  if (got > 0) {
    pipe->feed(pipe->buffer.data(), static_cast<size_t>(got));
    ReadPipe(pipe, G_INPUT_STREAM(stream));
  } else {
    pipe->ended = 1;
    FinishIfEnded(state);
  }
  Release(state);
}

// The buffer serves one read at a time: OnPipeRead feeds its bytes on before asking for more.
void ReadPipe(RunState::Pipe* pipe, GInputStream* stream) {
  Hold(pipe->state);
  g_input_stream_read_async(stream, pipe->buffer.data(), pipe->buffer.size(), G_PRIORITY_DEFAULT,
                            nullptr, OnPipeRead, pipe);
}

void OnExited(GObject* process, GAsyncResult* result, gpointer data) {
  RunState* state = static_cast<RunState*>(data);
  g_subprocess_wait_finish(G_SUBPROCESS(process), result, nullptr);
  state->exited = 1;
  FinishIfEnded(state);
  Release(state);
}

gboolean ReportStartError(gpointer data) {
  RunState* state = static_cast<RunState*>(data);
  // With no process none of the four ends would ever come, so all are set at once to let
  // FinishIfEnded through.
  state->exited = state->out.ended = state->err.ended = state->inEnded = 1;
  FinishIfEnded(state);
  return G_SOURCE_REMOVE;
}

}  // namespace

CommandRun::CommandRun(const std::vector<std::string>& commandLine, int32_t width, int32_t height,
                       RunHooks hooks)
    : state_(new RunState(width, height, std::move(hooks))) {
  state_->context = g_main_context_ref_thread_default();
  std::vector<const gchar*> argv;
  // The pointers borrow from commandLine, which lives until the spawn has returned.
  for (const std::string& word : commandLine) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE));
  // Must be set before the spawn, as PrepareChild compares against the child's copy of it.
  gParent = getpid();
  g_subprocess_launcher_set_child_setup(launcher, PrepareChild, nullptr, nullptr);
  GError* error = nullptr;
  state_->process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (state_->process == nullptr) {
    state_->startError =
        std::string("The charcoal command could not be started: ") + error->message + ".";
    g_error_free(error);
    // Reported from an idle source so that done is not called before the constructor has returned.
    GSource* idle = g_idle_source_new();
    // The reference goes with the source, not the callback, so it is also released if the source
    // is destroyed before it runs.
    g_source_set_callback(idle, ReportStartError, Hold(state_),
                          [](gpointer data) { Release(static_cast<RunState*>(data)); });
    g_source_attach(idle, state_->context);
    g_source_unref(idle);
    return;
  }
  g_subprocess_wait_async(state_->process, nullptr, OnExited, Hold(state_));
  ReadPipe(&state_->out, g_subprocess_get_stdout_pipe(state_->process));
  ReadPipe(&state_->err, g_subprocess_get_stderr_pipe(state_->process));
  WriteNext(state_);
}

CommandRun::~CommandRun() {
  // Pending calls keep the state alive after this; with abandoned set they drain the pipes and
  // wait for the exit without calling a hook.
  Cancel();
  state_->abandoned = 1;
  Release(state_);
}

void CommandRun::Cancel() {
  // A failed start has no process to signal and stays a failure; repeated calls send a single
  // SIGINT.
  if (state_->finished || state_->cancelRequested || state_->process == nullptr) return;
  state_->cancelRequested = 1;
  g_subprocess_send_signal(state_->process, SIGINT);
}

RunResult RunCommandToEnd(const std::vector<std::string>& commandLine, int32_t width,
                          int32_t height, RunHooks hooks) {
  GMainContext* context = g_main_context_new();
  // GIO delivers callbacks to the context that was the thread's default when a call started, so
  // this comes before the CommandRun is made, and the caller's own sources do not run meanwhile.
  g_main_context_push_thread_default(context);
  RunResult result = {kRunFailed, ""};
  int done = 0;
  hooks.done = [&](const RunResult& ended) {
    result = ended;
    done = 1;
  };
  {
    // The inner scope ends the run before its context is popped and given up.
    CommandRun run(commandLine, width, height, std::move(hooks));
    while (!done) g_main_context_iteration(context, TRUE);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}
