#include "batch.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "batch_plan.h"
#include "host_pool.h"
#include "host_process.h"
#include "job_memory.h"
#include "job_starter.h"
#include "open_files.h"
#include "part_drawing.h"
#include "picture_formats.h"
#include "picture_read.h"
#include "picture_write.h"
#include "progress_bar.h"
#include "result_rows.h"
#include "stop_sweep.h"
#include "tiff_join.h"

namespace {

struct Message {
  int isError;
  std::string text;
};

struct JobState {
  FileJob job;
  std::vector<Message> messages;
  size_t printed = 0;
  int done = 0;
  int status = kExitOk;
  int percent = 0;
  double counted = 0;  // of its work, in the batch's count
  const char* phase = "";
  std::vector<StagedOutput> staged;
  std::string note;  // said once its outputs are in place
};

struct Batch {
  const CommandLine* line;
  std::string hostFolder;
  BatchPlan plan;
  std::vector<JobState> jobs;
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  size_t head = 0;  // the job whose messages and progress show now
  size_t finished = 0;
  double work = 0;  // files' worth drawn, finished or not
  ProgressBar bar;
  HostPool* pool = nullptr;
};

Batch* running = nullptr;  // for the stop hook

// Under the lock: the head job's messages not yet shown.
void FlushMessagesLocked(Batch* batch, JobState* state) {
  for (; state->printed < state->messages.size(); state->printed++) {
    const Message& message = state->messages[state->printed];
    ClearProgressLine(&batch->bar);
    if (message.isError) {
      fflush(stdout);
      PrintError("%s", message.text.c_str());
    } else {
      printf("%s\n", message.text.c_str());
      FlushStandardOutput();
    }
  }
}

void Say(Batch* batch, size_t index, int isError, const std::string& text) {
  std::lock_guard<std::mutex> guard(batch->lock);
  batch->jobs[index].messages.push_back(Message{isError, text});
  if (index == batch->head) FlushMessagesLocked(batch, &batch->jobs[index]);
}

int SaidAnError(Batch* batch, size_t index) {
  std::lock_guard<std::mutex> guard(batch->lock);
  for (const Message& message : batch->jobs[index].messages) {
    if (message.isError) return 1;
  }
  return 0;
}

std::string Gigabytes(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

// "out-1.png to out-3.png", for a line that says where files went.
std::string FileRange(const std::vector<std::string>& paths) {
  return paths.front() + (paths.size() == 2 ? " and " : " to ") + paths.back();
}

std::string DisplayName(const FileJob& job) {
  return job.input == "-" ? "standard input" : job.input;
}

// Under the lock: a job's work done so far (0..1) in the batch's count.
void CountWorkLocked(Batch* batch, JobState* state, double fraction) {
  if (fraction > state->counted) {
    batch->work += fraction - state->counted;
    state->counted = fraction;
  }
  CountFiles(&batch->bar, batch->finished, batch->jobs.size(), batch->work);
}

void ShowProgress(Batch* batch, size_t index, int percent, const char* phase) {
  std::lock_guard<std::mutex> guard(batch->lock);
  JobState& state = batch->jobs[index];
  state.percent = percent;
  state.phase = phase;
  CountWorkLocked(batch, &state, percent / 100.0);
  if (index == batch->head) {
    DrawProgress(&batch->bar, DisplayName(state.job), percent, phase);
  }
}

void FinishJob(Batch* batch, size_t index, int status) {
  std::lock_guard<std::mutex> guard(batch->lock);
  batch->jobs[index].status = status;
  batch->jobs[index].done = 1;
  batch->finished++;
  CountWorkLocked(batch, &batch->jobs[index], 1);
  batch->changed.notify_all();
}

// Encoding on a thread of its own, from result rows as the host sends them.
// Finished (or, when it was never started, at once) before the rows go.
class Encoder {
 public:
  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() { Finish(); }

  void Start(ResultRows* rows, std::function<int()> encode) {
    rows_ = rows;
    thread_ = std::thread([this, encode] {
      encoded_ = encode();
      // Whatever the host still sends is passed over.
      rows_->GiveUp();
    });
  }
  // No more rows come; the encoder's result (1 when it was never started).
  int Finish() {
    if (!thread_.joinable()) return encoded_;
    rows_->Stop();
    thread_.join();
    return encoded_;
  }

 private:
  ResultRows* rows_ = nullptr;
  std::thread thread_;
  int encoded_ = 1;
};

// One picture through the hosts; the job's exit code.
// A picture once admitted: its parts (pages alike, or all its frames), how
// each goes to the hosts, and where its results go.
struct Admitted {
  std::vector<PictureFile> parts;
  std::vector<PieceShape> shapes;
  OutputFormat oneEach;   // the output's format as each part is written
  int joinPages = 0;      // pages of different sizes into one TIFF
  uint32_t expected = 0;  // result frames in all
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> pages;  // joinPages: each page's own TIFF
};

uint32_t FrameRuns(const Batch* batch, const PictureFile& part) {
  return part.frameCount * batch->line->frameRepeats;
}

// Results that go into one file are encoded as they come, through a ring of
// their rows: they are never held whole, and the encoding of a frame
// overlaps its drawing.
int Streamed(const Admitted& admitted, uint32_t frames) {
  return (frames == 1 || admitted.oneEach.holdsFrames) && !admitted.joinPages;
}

// Reads the picture and says, in one line, whatever keeps it from being
// drawn before anything is: what the host takes, the memory it needs, what
// the output holds, what standard output takes. kExitOk, or the job's code.
int AdmitJob(Batch* batch, size_t index, Admitted* admitted) {
  const FileJob& job = batch->jobs[index].job;
  const std::string name = DisplayName(job);
  std::vector<PictureFile>& parts = admitted->parts;
  std::string reason;
  ShowProgress(batch, index, 0, "reading");
  if (!ReadPictureFile(job.input, &parts, &reason)) {
    Say(batch, index, 1, "cannot read " + name + ": " + reason);
    return kExitFailed;
  }
  for (PictureFile& part : parts) {
    admitted->expected += FrameRuns(batch, part);
    if (!job.format->holdsAlpha) {
      part.onPaper = 1;
      part.paper = batch->line->background;
    }
  }
  // Pages of different sizes: into TIFF as its pages, each encoded alone
  // and then joined; into any other format one a file, as frames into a
  // format that holds one picture go.
  admitted->joinPages = parts.size() > 1 && strcmp(job.format->saver, "tiffsave") == 0;
  admitted->oneEach = *job.format;
  if (parts.size() > 1 && !admitted->joinPages) admitted->oneEach.holdsFrames = 0;
  // How each part goes to the hosts: whole, or in pieces (bands, groups of
  // frames) that the host takes one at a time. --dialog and --frames N have
  // the host hold every frame at once.
  const int wholeSequence = HoldsWholeSequence(*batch->line);
  // A drawing the machine's memory cannot hold is refused before it starts,
  // not left to the kernel's out-of-memory killer. Swap is slow, but holds it.
  const uint64_t room = AvailableMemory(1);
  for (const PictureFile& part : parts) {
    const uint32_t runs = FrameRuns(batch, part);
    const std::string size = std::to_string(part.width) + " x " + std::to_string(part.height);
    admitted->shapes.push_back(ShapePieces(part.width, part.height, runs, batch->line->whole,
                                           batch->line->settings.strokeLength, batch->pool->hosts(),
                                           batch->line->bandRows));
    const PieceShape& shape = admitted->shapes.back();
    const uint32_t pieceRows = shape.whole || shape.keptRows == 0
                                   ? part.height
                                   : std::min(part.height, shape.keptRows + 2 * shape.margin);
    const uint32_t pieceFrames = shape.whole ? runs : shape.keptRows > 0 ? 1 : shape.framesEach;
    if (!FitsHost(part.width, pieceRows, pieceFrames, wholeSequence)) {
      Say(batch, index, 1,
          name + ": " + size + " in " + std::to_string(runs) + " frames" +
              (wholeSequence ? " at once" : "") + " is more than the host takes (" +
              HostLimitsText(wholeSequence) + ")");
      return kExitFailed;
    }
    const PictureExtent extent = {part.width, part.height, runs};
    uint64_t piecePixels = 0;
    const uint64_t pieces = CountPieces(shape, part.width, part.height, runs, &piecePixels);
    if (wholeSequence) piecePixels = extent.width * extent.height * extent.frames;
    // The hosts are up already: what the pieces add to them counts.
    const uint64_t hosts = batch->pool->hosts();
    const uint64_t needed =
        CommandBytes(extent, Streamed(*admitted, runs), part.withAlpha && job.format->holdsAlpha,
                     std::min<uint64_t>(pieces, hosts + 2), piecePixels) +
        std::min<uint64_t>(pieces, hosts) * (HostBytes(piecePixels) - HostBytes(0));
    if (room > 0 && needed > room) {
      Say(batch, index, 1,
          name + ": " + size + (runs > 1 ? " in " + std::to_string(runs) + " frames" : "") +
              " takes about " + Gigabytes(needed) + " of memory to draw, and " + Gigabytes(room) +
              " is free");
      return kExitFailed;
    }
    const uint32_t inOneFile = admitted->oneEach.holdsFrames && !admitted->joinPages ? runs : 1;
    reason = OutputLimitRefusal(&admitted->oneEach, part.width, part.height, inOneFile);
    if (!reason.empty()) {
      Say(batch, index, 1, "cannot write " + job.output + ": " + reason);
      return kExitFailed;
    }
  }
  if (job.output == "-" && admitted->expected > 1 && !admitted->oneEach.holdsFrames) {
    Say(batch, index, 1,
        "cannot write standard output: " + name + " has " + std::to_string(admitted->expected) +
            (parts.size() > 1 ? " pages of different sizes"
                              : " frames and " + ExtensionOf(job.format).substr(1) + " holds one") +
            " (write a file, or give --format gif, webp or tif)");
    return kExitFailed;
  }
  return kExitOk;
}

// The picture's output files, as the plan named them; those it could not
// name before the picture was read (frames it did not count) are checked
// as the plan checks its own. Then the line that says how they are written.
int PlanOutputs(Batch* batch, size_t index, Admitted* admitted) {
  JobState& state = batch->jobs[index];
  const FileJob& job = state.job;
  const std::string name = DisplayName(job);
  admitted->paths = OutputPaths(job.output, &admitted->oneEach, admitted->expected);
  for (const std::string& path : admitted->paths) {
    if (std::find(job.outputs.begin(), job.outputs.end(), path) != job.outputs.end()) continue;
    const int other = PlannedElsewhere(batch->plan, index, path);
    const std::string reason =
        other >= 0 ? "another input goes there (" + batch->plan.jobs[other].input + ")"
                   : OutputRefusal(batch->plan.inputs, batch->line->overwrite, path);
    if (!reason.empty()) {
      Say(batch, index, 1, "cannot write " + path + ": " + reason);
      return kExitFailed;
    }
  }
  const std::vector<std::string>& paths = admitted->paths;
  if (admitted->parts.size() > 1) {
    Say(batch, index, 0,
        name + ": its pages differ in size; each is drawn at its own" +
            (admitted->joinPages ? ", as a page of " + paths.front()
                                 : " and written to a file of its own, " + FileRange(paths)));
  } else if (paths.size() > 1) {
    state.note =
        name + ": " + std::to_string(paths.size()) + " frames, written as " + FileRange(paths);
  }
  return kExitOk;
}

// One part drawn over the hosts and its outputs staged: its results encoded
// as they come (or held whole, when each frame makes a file of its own).
// kExitOk, or the job's code with the reason said.
int StreamPart(Batch* batch, size_t index, Admitted* admitted, size_t k,
               std::vector<std::string> partPaths) {
  JobState& state = batch->jobs[index];
  const std::string name = DisplayName(state.job);
  PictureFile& picture = admitted->parts[k];
  const uint32_t partFrames = FrameRuns(batch, picture);
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  const size_t frameBytes = rowBytes * picture.height;
  const WriteSettings settings = {batch->line->quality, batch->line->saveOptions};
  const OutputFormat* format = &admitted->oneEach;
  std::string reason, failedPath;
  std::vector<StagedOutput> staged;
  std::unique_ptr<uint8_t[]> results;
  std::unique_ptr<ResultRows> rows;
  Encoder encoder;
  const int streamed = Streamed(*admitted, partFrames);
  // Alpha where the encoder finds it from the start, filled as the frames
  // are sent (ahead of their results).
  if (streamed && picture.withAlpha && format->holdsAlpha) {
    picture.alpha.resize(static_cast<size_t>(picture.width) * picture.height * picture.frameCount);
  }
  // The ring and the encoder come with the first result, not before: they
  // would otherwise sit beside the hosts' buffers while they draw.
  auto startEncoder = [&] {
    const size_t allRows = static_cast<size_t>(picture.height) * partFrames;
    rows.reset(new ResultRows(rowBytes, allRows, RingRows(rowBytes, allRows)));
    encoder.Start(rows.get(), [&, rowsTaken = rows.get()] {
      try {
        return StageOutputs(picture, nullptr, rowsTaken, partFrames, partPaths, format, settings,
                            &staged, &failedPath, &reason);
      } catch (const std::bad_alloc&) {
        DiscardOutputs(&staged);
        failedPath = partPaths.front();
        reason = "out of memory";
        return 0;
      }
    });
  };
  if (!streamed) results.reset(new uint8_t[frameBytes * partFrames]);
  ShowProgress(batch, index, 0, "");
  const ReplySink sink = {
      [&](int isError, const std::string& text) { Say(batch, index, isError, text); },
      [&](int percent) { ShowProgress(batch, index, percent, ""); }};
  ResultSink sinkOfResults;
  sinkOfResults.results = results.get();
  sinkOfResults.startRows = [&] { return startEncoder(), rows.get(); };
  uint32_t received = 0;
  std::string readFailure;
  const int code = DrawPart(batch->pool, &picture, partFrames, name, admitted->shapes[k],
                            sinkOfResults, sink, &received, &readFailure);
  const int encoded = encoder.Finish();
  int status = kExitOk;
  if (!readFailure.empty()) {
    // What was drawn is dropped.
    Say(batch, index, 1, "cannot read " + name + ": " + readFailure);
    status = kExitFailed;
  } else if (code < 0) {
    // Unless it said why itself (a plug-in that does not load).
    if (!SaidAnError(batch, index)) {
      Say(batch, index, 1, name + ": the host program stopped before the picture was done");
    }
    status = kExitFailed;
  } else if (code != kExitOk) {
    status = code == kExitCancelled ? kExitCancelled : kExitFailed;
  } else if (received != partFrames) {
    Say(batch, index, 1,
        name + ": the host program sent " + std::to_string(received) + " of " +
            std::to_string(partFrames) + " frames");
    status = kExitFailed;
  }
  if (status != kExitOk) {
    DiscardOutputs(&staged);
    return status;
  }
  if (batch->line->verbose) {
    Say(batch, index, 0,
        name + ": drawn " +
            DescribePieces(admitted->shapes[k], picture.width, picture.height, partFrames,
                           batch->pool->hosts()));
  }
  ShowProgress(batch, index, 100, "writing");
  if (!(streamed ? encoded
                 : StageOutputs(picture, results.get(), nullptr, received, partPaths, format,
                                settings, &staged, &failedPath, &reason))) {
    Say(batch, index, 1, "cannot write " + failedPath + ": " + reason);
    return kExitFailed;
  }
  if (admitted->joinPages) {
    for (StagedOutput& page : staged) admitted->pages.push_back(std::move(page.bytes));
  } else {
    state.staged.insert(state.staged.end(), staged.begin(), staged.end());
  }
  return kExitOk;
}

// Pages of different sizes, each encoded alone, joined into the one TIFF.
int JoinPages(Batch* batch, size_t index, Admitted* admitted) {
  std::vector<uint8_t> joined;
  std::string reason = "its pages cannot be joined into one TIFF";
  if (!JoinTiffs(admitted->pages, &joined) ||
      !StageBytes(admitted->paths.front(), std::move(joined), &batch->jobs[index].staged,
                  &reason)) {
    Say(batch, index, 1, "cannot write " + admitted->paths.front() + ": " + reason);
    return kExitFailed;
  }
  return kExitOk;
}

// One picture through the hosts, its outputs staged for the main thread to
// commit in input order; the job's exit code. Whatever step fails, nothing
// of it stays staged.
int RunJob(Batch* batch, size_t index) {
  Admitted admitted;
  int status = AdmitJob(batch, index, &admitted);
  if (status == kExitOk) status = PlanOutputs(batch, index, &admitted);
  size_t firstPath = 0;
  for (size_t k = 0; status == kExitOk && k < admitted.parts.size(); k++) {
    const uint32_t partFrames = FrameRuns(batch, admitted.parts[k]);
    const std::vector<std::string>& paths = admitted.paths;
    const size_t pathCount = admitted.joinPages ? 0 : paths.size() == 1 ? 1 : partFrames;
    std::vector<std::string> partPaths(paths.begin() + firstPath,
                                       paths.begin() + firstPath + pathCount);
    firstPath += pathCount;
    // Each page encoded into memory on its own.
    if (admitted.joinPages) partPaths.assign(partFrames, "-");
    status = StreamPart(batch, index, &admitted, k, partPaths);
  }
  if (status == kExitOk && admitted.joinPages) status = JoinPages(batch, index, &admitted);
  if (status != kExitOk) DiscardOutputs(&batch->jobs[index].staged);
  return status;
}

// Pictures read, drawn and staged one after another, while other workers
// do the same with theirs on the same hosts.
void RunWorker(Batch* batch) {
  for (;;) {
    const size_t index = batch->next++;
    if (index >= batch->jobs.size()) break;
    JobState& state = batch->jobs[index];
    // Said with the plan, before anything was drawn.
    if (!state.job.refusal.empty()) {
      FinishJob(batch, index, kExitFailed);
      continue;
    }
    int status;
    try {
      status = RunJob(batch, index);
    } catch (const std::bad_alloc&) {
      Say(batch, index, 1, DisplayName(state.job) + ": out of memory");
      status = kExitFailed;
    }
    FinishJob(batch, index, status);
  }
}

}  // namespace

void ClearBatchProgress(void) {
  if (running != nullptr) ClearProgressLine(&running->bar);
}

int RunBatch(const CommandLine& line, const std::string& hostFolder, double started) {
  Batch batch;
  batch.line = &line;
  batch.hostFolder = hostFolder;
  batch.bar.enabled = !line.quiet && !line.trace && (line.bar || isatty(2));
  if (!PlanBatch(line, &batch.plan)) return kExitFailed;
  batch.jobs.resize(batch.plan.jobs.size());
  for (size_t i = 0; i < batch.jobs.size(); i++) batch.jobs[i].job = batch.plan.jobs[i];
  WriteSettings settings = {line.quality, line.saveOptions};
  std::set<const OutputFormat*> formats;
  for (const JobState& state : batch.jobs) formats.insert(state.job.format);
  for (const OutputFormat* format : formats) {
    std::string reason;
    if (!CheckSaveOptions(format, settings, &reason)) {
      const std::string given = line.saveOptionsGiven == "--save-options"
                                    ? "--save-options " + line.saveOptions
                                    : line.saveOptionsGiven;
      PrintError("%s: %s", given.c_str(), reason.c_str());
      return kExitUsage;
    }
  }
  const size_t refused = SayPlan(batch.plan, line.dryRun);
  if (line.dryRun) {
    FlushStandardOutput();
    return refused > 0 ? kExitFailed : kExitOk;
  }
  running = &batch;

  // The hosts: as many as asked, or as there are processors, but never
  // more than the pieces of drawing the batch makes (a large frame gives
  // bands, an animation groups of frames, a small picture one piece), nor,
  // unasked, than the memory holds beside the largest picture's share.
  size_t runnable = 0;
  for (const JobState& state : batch.jobs) runnable += state.job.refusal.empty();
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  size_t hosts = line.jobs > 0 ? static_cast<size_t>(line.jobs) : processors;
  uint64_t pieces = 0, largestPiece = 0, largestShare = 0;
  for (const JobState& state : batch.jobs) {
    if (!state.job.refusal.empty()) continue;
    const PictureExtent& extent = state.job.extent;
    const uint32_t frames = extent.frames * line.frameRepeats;
    if (extent.width == 0 || extent.width > UINT32_MAX || extent.height > UINT32_MAX) {
      pieces++;
      continue;
    }
    const PieceShape shape =
        ShapePieces(static_cast<uint32_t>(extent.width), static_cast<uint32_t>(extent.height),
                    frames, line.whole, line.settings.strokeLength, hosts, line.bandRows);
    uint64_t piecePixels = 0;
    pieces += CountPieces(shape, static_cast<uint32_t>(extent.width),
                          static_cast<uint32_t>(extent.height), frames, &piecePixels);
    largestPiece = std::max(largestPiece, piecePixels);
    // Alpha is rare, and counted when the picture is read.
    largestShare = std::max(largestShare, CommandBytes(extent, 1, 0, 2, piecePixels));
  }
  hosts = std::max<size_t>(1, std::min<uint64_t>(hosts, pieces));
  // A dialog is a person's, and a plug-in of the user's may change between
  // runs: those runs keep hosts of their own.
  const int keptWarm = !line.dialog && line.plugin.empty() && WarmHostsOn();
  size_t memoryHolds = 0;  // hosts the budget holds, when the user left it to it
  if (line.jobs == 0) {
    const uint64_t available = AvailableMemory(0);
    const uint64_t budget = available > 0 ? std::min(available, kDrawingBudget) : kDrawingBudget;
    const uint64_t fixed = largestShare + SharedHostBytes(keptWarm);
    const uint64_t left = budget > fixed ? budget - fixed : 1;
    // Each host with its piece, and the piece's rows on their way there and back.
    memoryHolds = MemoryHolds(left, HostBytes(largestPiece) + largestPiece * 6);
    hosts = std::min(hosts, memoryHolds);
  }
  // Whatever was asked: a host started without the descriptors it needs
  // fails, or hangs inside Wine.
  hosts = std::min(hosts, HostsOpenFilesHold());
  // A warm service of this host side and prefix found running: the prefix
  // was made for its hosts, and wine-run need not look at it again.
  std::shared_ptr<WarmService> warm;
  if (runnable > 0 && keptWarm) warm = ReachWarmService(hostFolder, 0);
  if (runnable > 0 && !PrepareHosts(hostFolder, warm != nullptr)) {
    running = nullptr;
    return kExitFailed;
  }
  // Pictures in hand at once: enough that every host has one to draw when
  // each is a single piece, and one more read while the others are drawn.
  const size_t workers = std::max<size_t>(1, std::min(runnable, hosts + 1));
  std::unique_ptr<HostPool> pool;
  if (runnable > 0) {
    if (keptWarm && !warm) warm = ReachWarmService(hostFolder, 1);
    // The next run of the user starts from a warm copy of this program.
    if (warm) StartJobStarter();
    // Warm hosts beyond what the budget holds would take the memory it
    // counted as the run's own.
    if (warm && memoryHolds > 0) HoldWarmHostsTo(warm.get(), memoryHolds);
    pool.reset(new HostPool(hostFolder, HostWords(line), hosts, warm));
  }
  batch.pool = pool.get();
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; i++) threads.emplace_back(RunWorker, &batch);

  int failed = 0;
  for (size_t index = 0; index < batch.jobs.size(); index++) {
    std::unique_lock<std::mutex> guard(batch.lock);
    batch.head = index;
    JobState& state = batch.jobs[index];
    if (!state.done) DrawProgress(&batch.bar, DisplayName(state.job), state.percent, state.phase);
    FlushMessagesLocked(&batch, &state);
    batch.changed.wait(guard, [&] { return state.done != 0; });
    FlushMessagesLocked(&batch, &state);
    if (state.status == kExitCancelled) {
      ClearProgressLine(&batch.bar);
      StopEverything(nullptr);
    }
    std::string failedPath, reason;
    const timespec* times = state.job.keepTime ? state.job.times : nullptr;
    if (state.status == kExitOk && !CommitOutputs(&state.staged, times, &failedPath, &reason)) {
      ClearProgressLine(&batch.bar);
      PrintError("cannot write %s: %s", failedPath.c_str(), reason.c_str());
      state.status = kExitFailed;
    }
    if (state.status == kExitOk) {
      DrawProgress(&batch.bar, DisplayName(state.job), 100, "");
      EndProgressLine(&batch.bar);
      if (!state.note.empty()) {
        printf("%s\n", state.note.c_str());
        FlushStandardOutput();
      }
    } else {
      ClearProgressLine(&batch.bar);
    }
    failed += state.status != kExitOk;
  }
  for (std::thread& thread : threads) thread.join();
  pool.reset();
  running = nullptr;
  const int files = static_cast<int>(batch.jobs.size());
  if (failed > 0 && files > 1) PrintError("%d of %d files failed", failed, files);
  if (line.time || (line.verbose && files > 1)) {
    const std::string drawn = files > 1
                                  ? (failed > 0 ? std::to_string(files - failed) + " of " : "") +
                                        std::to_string(files) + " files drawn; "
                                  : "";
    printf("%sthe whole job took %.2f s\n", drawn.c_str(), SecondsSince(started));
    FlushStandardOutput();
  }
  return failed > 0 ? kExitFailed : kExitOk;
}
