#include "batch.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cancel.h"
#include "host_process.h"
#include "picture_formats.h"
#include "picture_read.h"
#include "picture_write.h"
#include "progress_bar.h"

namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

struct FileJob {
  std::string input;
  std::string output;
  const OutputFormat* format = nullptr;
  std::string refusal;  // set when the job is not run: the whole message
};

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
  const char* phase = "";
  std::vector<StagedOutput> staged;
};

struct Batch {
  const CommandLine* line;
  std::string hostFolder;
  std::vector<FileIdentity> inputs;  // every input file, for the same-file check
  std::vector<JobState> jobs;
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  size_t head = 0;  // the job whose messages and progress show now
  ProgressBar bar;
};

Batch* running = nullptr;  // for the stop hook

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WithExtension(const std::string& name, const OutputFormat* format) {
  size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ExtensionOf(format);
}

int IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir -p: 0 with errno set when a part cannot be made.
int MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return 0;
  }
  return IsFolder(path) ? 1 : (errno = ENOTDIR, 0);
}

// The picture files of a folder (not its subfolders, not hidden), sorted.
std::vector<std::string> PicturesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name[0] == '.' || !IsPictureExtension(name)) continue;
    struct stat status;
    if (stat(JoinPath(folder, name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      names.push_back(name);
    }
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// Why making path failed (errno), in the user's terms.
std::string CreationError(const std::string& path) {
  const int error = errno;
  std::string folder = FolderOf(path);
  // The folder is there, yet nothing can be made in it (/proc, /sys).
  if (error == ENOENT && IsFolder(folder)) return "the folder " + folder + " takes no new files";
  return DescribeFileError(error);
}

// Why path cannot be an output, or empty when it can.
std::string OutputRefusal(const Batch& batch, const std::string& path) {
  if (path == "-") return "";
  struct stat status;
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &status) != 0) return DescribeFileError(errno);
  if (!S_ISDIR(status.st_mode)) return folder + " is a file, not a folder";
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return "it is a folder";
    if (!batch.line->overwrite) {
      for (const FileIdentity& input : batch.inputs) {
        if (input.device == status.st_dev && input.inode == status.st_ino) {
          return "it is one of the inputs (give --overwrite to replace it)";
        }
      }
    }
  }
  // The same temporary the real write makes.
  std::string temporary;
  int probe = CreateTemporary(path, &temporary);
  if (probe < 0) return CreationError(path);
  close(probe);
  DiscardTemporary(temporary);
  return "";
}

int ListJobs(Batch* batch) {
  const CommandLine& line = *batch->line;
  std::vector<FileJob> jobs;
  if (line.outputFolder.empty()) {
    FileJob job{
        line.inputs[0], line.output,
        line.output == "-" ? OutputFormatNamed(line.outputFormat) : OutputFormatOfPath(line.output),
        ""};
    jobs.push_back(job);
  } else {
    const std::string& folder = line.outputFolder;
    struct stat status;
    if (stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
      PrintError("cannot write to %s: is a file, not a folder", folder.c_str());
      return 0;
    }
    if (!IsFolder(folder) && !MakeFolders(folder)) {
      PrintError("cannot make the folder %s: %s", folder.c_str(), CreationError(folder).c_str());
      return 0;
    }
    const OutputFormat* chosen =
        line.outputFormat.empty() ? nullptr : OutputFormatNamed(line.outputFormat);
    for (const std::string& input : line.inputs) {
      if (input == "-") {
        PrintError("standard input (-) goes with one OUTPUT, not with -o");
        return 0;
      }
      std::vector<std::string> paths;
      if (IsFolder(input)) {
        for (const std::string& name : PicturesInFolder(input))
          paths.push_back(JoinPath(input, name));
        if (paths.empty()) PrintError("%s: no pictures in this folder", input.c_str());
      } else {
        paths.push_back(input);
      }
      for (const std::string& path : paths) {
        std::string name = NameOf(path);
        const OutputFormat* format = chosen != nullptr ? chosen : OutputFormatOfPath(name);
        // An input in a format not written here is still read; its output is PNG.
        if (format == nullptr) format = OutputFormatNamed("png");
        if (OutputFormatOfPath(name) != format) name = WithExtension(name, format);
        jobs.push_back(FileJob{path, JoinPath(folder, name), format, ""});
      }
    }
  }
  for (const FileJob& job : jobs) {
    struct stat status;
    if (stat(job.input.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      batch->inputs.push_back(FileIdentity{status.st_dev, status.st_ino});
    }
  }
  for (size_t i = 0; i < jobs.size(); i++) {
    FileJob& job = jobs[i];
    for (size_t k = 0; k < i && job.refusal.empty(); k++) {
      if (jobs[k].output == job.output) {
        job.refusal = job.input + ": not run, an earlier input also goes to " + job.output;
      }
    }
    if (!job.refusal.empty()) continue;
    std::string reason = OutputRefusal(*batch, job.output);
    if (!reason.empty()) job.refusal = "cannot write " + job.output + ": " + reason;
  }
  batch->jobs.resize(jobs.size());
  for (size_t i = 0; i < jobs.size(); i++) batch->jobs[i].job = jobs[i];
  return !jobs.empty();
}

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
      fflush(stdout);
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

std::string DisplayName(const FileJob& job) {
  return job.input == "-" ? "standard input" : job.input;
}

void ShowProgress(Batch* batch, size_t index, int percent, const char* phase) {
  std::lock_guard<std::mutex> guard(batch->lock);
  JobState& state = batch->jobs[index];
  state.percent = percent;
  state.phase = phase;
  if (index == batch->head) {
    DrawProgress(&batch->bar, DisplayName(state.job), percent, phase);
  }
}

void FinishJob(Batch* batch, size_t index, int status) {
  std::lock_guard<std::mutex> guard(batch->lock);
  batch->jobs[index].status = status;
  batch->jobs[index].done = 1;
  batch->changed.notify_all();
}

// The host's replies for one picture up to its kReplyDone; its exit code,
// or -1 when the host went away.
int TakeReplies(Batch* batch, size_t index, HostProcess* host, const PictureFile& picture,
                uint8_t* results, uint32_t expected, uint32_t* received) {
  const size_t frameBytes = static_cast<size_t>(picture.width) * picture.height * 3;
  for (;;) {
    ReplyRecord reply;
    if (!ReadReplyRecord(host, &reply)) return -1;
    if (reply.kind == kReplyFrame) {
      if (reply.bytes != frameBytes || *received >= expected) {
        Say(batch, index, 1,
            DisplayName(batch->jobs[index].job) + ": the host program sent a frame not asked for");
        if (!ReadPayload(host, nullptr, reply.bytes)) return -1;
        continue;
      }
      if (!ReadPayload(host, results + *received * frameBytes, frameBytes)) return -1;
      ++*received;
      continue;
    }
    if (reply.kind == kReplyProgress || reply.kind == kReplyDone) {
      int32_t value = 0;
      if (reply.bytes != sizeof value || !ReadPayload(host, &value, sizeof value)) return -1;
      if (reply.kind == kReplyDone) return value;
      ShowProgress(batch, index, value, "");
      continue;
    }
    std::string text(reply.bytes, '\0');
    if (!ReadPayload(host, &text[0], text.size())) return -1;
    if (reply.kind == kReplyOutput || reply.kind == kReplyError) {
      Say(batch, index, reply.kind == kReplyError, text);
    }
  }
}

// One picture through a running host; the job's exit code. *hostLost when
// the host is gone and must be started again for the next picture.
int RunJob(Batch* batch, size_t index, HostProcess* host, int* hostLost) {
  JobState& state = batch->jobs[index];
  const FileJob& job = state.job;
  const std::string name = DisplayName(job);
  std::string reason, failedPath;
  std::vector<PictureFile> parts;
  ShowProgress(batch, index, 0, "reading");
  if (!ReadPictureFile(job.input, &parts, &reason)) {
    Say(batch, index, 1, "cannot read " + name + ": " + reason);
    return kExitFailed;
  }
  uint32_t expected = 0;
  for (const PictureFile& part : parts) expected += part.frameCount * batch->line->frameRepeats;
  // Pages of different sizes go one a file, as frames into a format that
  // holds one picture do.
  OutputFormat oneEach = *job.format;
  if (parts.size() > 1) oneEach.holdsFrames = 0;
  if (job.output == "-" && expected > 1 && !oneEach.holdsFrames) {
    Say(batch, index, 1,
        "cannot write standard output: " + name + " has " + std::to_string(expected) +
            (parts.size() > 1 ? " pages of different sizes"
                              : " frames and " + ExtensionOf(job.format).substr(1) + " holds one") +
            " (write a file, or give --format gif, webp or tif)");
    return kExitFailed;
  }
  const std::vector<std::string> paths = OutputPaths(job.output, &oneEach, expected);
  for (const std::string& path : paths) {
    if (path == job.output) continue;  // checked before the batch
    reason = OutputRefusal(*batch, path);
    if (!reason.empty()) {
      Say(batch, index, 1, "cannot write " + path + ": " + reason);
      return kExitFailed;
    }
  }
  if (parts.size() > 1) {
    Say(batch, index, 0,
        name +
            ": its pages differ in size; each is drawn at its own and written to a file of "
            "its own, " +
            paths.front() + " to " + paths.back());
  }
  size_t firstPath = 0;
  for (PictureFile& picture : parts) {
    const uint32_t partFrames = picture.frameCount * batch->line->frameRepeats;
    const size_t frameBytes = static_cast<size_t>(picture.width) * picture.height * 3;
    std::unique_ptr<uint8_t[]> results(new uint8_t[frameBytes * partFrames]);
    ShowProgress(batch, index, 0, "");
    uint32_t received = 0;
    // A host that stopped reading has said why, in replies still to be read.
    SendPicture(host, picture, name);
    // The host has its own copy; alpha and metadata are still needed.
    picture.rgb.reset();
    int code = TakeReplies(batch, index, host, picture, results.get(), partFrames, &received);
    if (code < 0) {
      *hostLost = 1;
      // Unless it said why itself (a plug-in that does not load).
      if (!SaidAnError(batch, index)) {
        Say(batch, index, 1, name + ": the host program stopped before the picture was done");
      }
      DiscardOutputs(&state.staged);
      return kExitFailed;
    }
    if (code != kExitOk) {
      DiscardOutputs(&state.staged);
      return code == kExitCancelled ? kExitCancelled : kExitFailed;
    }
    if (received != partFrames) {
      Say(batch, index, 1,
          name + ": the host program sent " + std::to_string(received) + " of " +
              std::to_string(partFrames) + " frames");
      DiscardOutputs(&state.staged);
      return kExitFailed;
    }
    ShowProgress(batch, index, 100, "writing");
    WriteSettings settings = {batch->line->quality, batch->line->saveOptions};
    const size_t pathCount = paths.size() == 1 ? 1 : partFrames;
    const std::vector<std::string> partPaths(paths.begin() + firstPath,
                                             paths.begin() + firstPath + pathCount);
    firstPath += pathCount;
    std::vector<StagedOutput> staged;
    if (!StageOutputs(picture, results.get(), received, partPaths, &oneEach, settings, &staged,
                      &failedPath, &reason)) {
      Say(batch, index, 1, "cannot write " + failedPath + ": " + reason);
      DiscardOutputs(&state.staged);
      return kExitFailed;
    }
    state.staged.insert(state.staged.end(), staged.begin(), staged.end());
  }
  return kExitOk;
}

void RunWorker(Batch* batch) {
  HostProcess host;
  for (;;) {
    const size_t index = batch->next++;
    if (index >= batch->jobs.size()) break;
    JobState& state = batch->jobs[index];
    if (!state.job.refusal.empty()) {
      Say(batch, index, 1, state.job.refusal);
      FinishJob(batch, index, kExitFailed);
      continue;
    }
    std::string reason;
    if (host.group < 0 && !StartHost(batch->hostFolder, batch->line->hostOptions, &host, &reason)) {
      Say(batch, index, 1, reason);
      FinishJob(batch, index, kExitFailed);
      continue;
    }
    int hostLost = 0, status;
    try {
      status = RunJob(batch, index, &host, &hostLost);
    } catch (const std::bad_alloc&) {
      Say(batch, index, 1, DisplayName(state.job) + ": out of memory");
      status = kExitFailed;
    }
    if (hostLost) StopHost(&host);
    FinishJob(batch, index, status);
  }
  StopHost(&host);
}

}  // namespace

void ClearBatchProgress(void) {
  if (running != nullptr) ClearProgressLine(&running->bar);
}

int RunBatch(const CommandLine& line, const std::string& hostFolder) {
  Batch batch;
  batch.line = &line;
  batch.hostFolder = hostFolder;
  batch.bar.enabled = !line.quiet && !line.trace && (line.bar || isatty(2));
  if (!ListJobs(&batch)) return kExitFailed;
  running = &batch;

  size_t runnable = 0;
  for (const JobState& state : batch.jobs) runnable += state.job.refusal.empty();
  size_t workers = line.jobs > 0 ? line.jobs : std::max(1u, std::thread::hardware_concurrency());
  workers = std::max<size_t>(1, std::min(workers, runnable));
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
    if (state.status == kExitOk && !CommitOutputs(&state.staged, &failedPath, &reason)) {
      ClearProgressLine(&batch.bar);
      PrintError("cannot write %s: %s", failedPath.c_str(), reason.c_str());
      state.status = kExitFailed;
    }
    if (state.status == kExitOk) {
      DrawProgress(&batch.bar, DisplayName(state.job), 100, "");
      EndProgressLine(&batch.bar);
    } else {
      ClearProgressLine(&batch.bar);
    }
    failed += state.status != kExitOk;
  }
  for (std::thread& thread : threads) thread.join();
  running = nullptr;
  if (failed > 0 && batch.jobs.size() > 1) {
    PrintError("%d of %d files failed", failed, static_cast<int>(batch.jobs.size()));
  }
  return failed > 0 ? kExitFailed : kExitOk;
}
