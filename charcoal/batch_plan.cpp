#include "batch_plan.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <vips/vips8>

#include <algorithm>
#include <map>

#include "name_options.h"
#include "picture_write.h"

namespace {

struct Found {
  std::string path;
  std::string below;  // its folder under the folder given (-r), for the mirror
};

struct Skipped {
  int folders = 0;
  int files = 0;
};

std::string Counted(int count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The files of a folder given as input, sorted; into its sub-folders with -r.
void WalkFolder(const std::string& folder, const std::string& below, int recursive,
                std::vector<Found>* found, Skipped* skipped) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = JoinPath(folder, name);
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && recursive) {
      WalkFolder(path, JoinPath(below, name), recursive, found, skipped);
    } else if (stat(path.c_str(), &status) != 0) {
      skipped->files++;
    } else if (S_ISDIR(status.st_mode)) {
      skipped->folders++;  // or a link to one, never followed
    } else if (S_ISREG(status.st_mode) && IsPictureExtension(name)) {
      found->push_back(Found{path, below});
    } else {
      skipped->files++;
    }
  }
}

// The pattern with %s (the input's name without its extension), %d (its
// folder as given) and %% filled in.
std::string Expand(const std::string& pattern, const std::string& input) {
  std::string name = NameOf(input);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::string expanded;
  for (size_t at = 0; at < pattern.size(); at++) {
    const char next = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
    if (pattern[at] == '%' && (next == 's' || next == 'd' || next == '%')) {
      expanded += next == 's' ? name : next == 'd' ? FolderOf(input) : "%";
      at++;
    } else {
      expanded += pattern[at];
    }
  }
  return expanded;
}

// The output of one input: in the folder (mirrored below it) or by the
// pattern, the format chosen by --format, the pattern's or the input's
// extension (PNG for a format not written here).
FileJob JobFor(const CommandLine& line, const Found& found) {
  const std::string input = FileOfName(found.path);
  const OutputFormat* chosen =
      line.outputFormat.empty() ? nullptr : OutputFormatNamed(line.outputFormat);
  std::string output;
  if (IsOutputPattern(line.outputFolder)) {
    output = Expand(line.outputFolder, input);
    if (chosen == nullptr) chosen = OutputFormatOfPath(NameOf(output));
  } else {
    output = JoinPath(JoinPath(line.outputFolder, found.below), NameOf(input));
  }
  const OutputFormat* format = chosen != nullptr ? chosen : OutputFormatOfPath(NameOf(input));
  if (format == nullptr) format = OutputFormatNamed("png");
  if (OutputFormatOfPath(NameOf(output)) != format) {
    const size_t slash = output.find_last_of('/');
    output = output.substr(0, slash + 1) + WithExtension(NameOf(output), format);
  }
  FileJob job;
  job.input = found.path;
  job.output = output;
  job.format = format;
  return job;
}

// The -o forms: the jobs of every input, folders walked; 0 when none.
int ListFolderJobs(const CommandLine& line, std::vector<FileJob>* jobs) {
  Skipped skipped;
  for (const std::string& input : line.inputs) {
    std::vector<Found> found;
    if (IsFolder(input)) {
      WalkFolder(input, "", line.recursive, &found, &skipped);
      if (found.empty()) PrintError("%s: no pictures in this folder", input.c_str());
    } else {
      found.push_back(Found{input, ""});
    }
    for (const Found& each : found) jobs->push_back(JobFor(line, each));
  }
  if (skipped.folders > 0 || skipped.files > 0) {
    std::string what;
    if (skipped.folders > 0) what = Counted(skipped.folders, "folder") + " (-r goes into them)";
    if (skipped.files > 0) {
      what += std::string(what.empty() ? "" : " and ") + Counted(skipped.files, "file") +
              (skipped.files == 1 ? " that is" : " that are") + " not a picture";
    }
    PrintError("skipped %s", what.c_str());
  }
  return !jobs->empty();
}

// A missing output folder made with its parents, or only checked when
// the run is only planned; why it cannot be, or empty.
std::string MissingFolderRefusal(const std::string& folder, int dryRun) {
  if (dryRun) return FolderRefusal(folder);
  return MakeFolders(folder) ? "" : CreationError(folder);
}

// Where the job's outputs go, made when missing, and each output checked;
// the refusal, or empty.
std::string OutputsRefusal(const CommandLine& line, const BatchPlan& plan, const FileJob& job) {
  const std::string folder = FolderOf(job.output);
  if (!line.outputFolder.empty() && !IsFolder(folder)) {
    const std::string reason = MissingFolderRefusal(folder, line.dryRun);
    if (!reason.empty()) {
      return "cannot write " + job.output + ": cannot make the folder " + folder + ": " + reason;
    }
    // Nothing there yet to check.
    if (line.dryRun) return "";
  }
  for (const std::string& path : job.outputs) {
    const std::string reason = OutputRefusal(plan.inputs, line.overwrite, path, !line.dryRun);
    if (!reason.empty()) return "cannot write " + path + ": " + reason;
  }
  return "";
}

// As cp -u: every output there and none older than the input.
int UpToDate(const FileJob& job) {
  if (job.output == "-" || !job.inputIsFile) return 0;
  for (const std::string& path : job.outputs) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || status.st_mtim.tv_sec < job.times[1].tv_sec ||
        (status.st_mtim.tv_sec == job.times[1].tv_sec &&
         status.st_mtim.tv_nsec < job.times[1].tv_nsec)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace

int PlannedElsewhere(const BatchPlan& plan, size_t index, const std::string& path) {
  for (size_t k = 0; k < plan.jobs.size(); k++) {
    if (k == index || !plan.jobs[k].refusal.empty()) continue;
    const std::vector<std::string>& outputs = plan.jobs[k].outputs;
    if (std::find(outputs.begin(), outputs.end(), path) != outputs.end()) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

int PlanBatch(const CommandLine& line, BatchPlan* plan) {
  std::vector<FileJob>& jobs = plan->jobs;
  const int toFolder = !line.outputFolder.empty() && !IsOutputPattern(line.outputFolder);
  if (line.outputFolder.empty()) {
    FileJob job;
    job.input = line.inputs[0];
    job.output = line.output;
    job.format = line.output != "-"           ? OutputFormatOfPath(line.output)
                 : !line.outputFormat.empty() ? OutputFormatNamed(line.outputFormat)
                                              : OutputFormatOfPath(FileOfName(job.input));
    jobs.push_back(job);
  } else {
    struct stat status;
    if (toFolder && stat(line.outputFolder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
      PrintError("cannot write to %s: is a file, not a folder", line.outputFolder.c_str());
      return 0;
    }
    if (!ListFolderJobs(line, &jobs)) return 0;
    // Made only now, when something goes into it.
    if (toFolder && !IsFolder(line.outputFolder)) {
      const std::string reason = MissingFolderRefusal(line.outputFolder, line.dryRun);
      if (!reason.empty()) {
        PrintError("cannot make the folder %s: %s", line.outputFolder.c_str(), reason.c_str());
        return 0;
      }
    }
  }
  // Every output of a picture is known only from its frames: counted from
  // the header when another input might go to one of those names, or when
  // they are to be listed or looked at.
  const int countFrames = jobs.size() > 1 || line.dryRun || line.update;
  for (FileJob& job : jobs) {
    // Before any picture is looked into, on this one thread.
    if (job.refusal.empty()) LoadFormatModulesFor(job.input);
    struct stat status;
    const std::string file = FileOfName(job.input);
    if (job.input != "-" && stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      plan->inputs.push_back(FileIdentity{status.st_dev, status.st_ino});
      job.inputIsFile = 1;
      job.keepTime = line.keepTime;
      job.times[0] = status.st_atim;
      job.times[1] = status.st_mtim;
    }
    // The headers, once: frames into a format of one picture are numbered
    // files, and the hosts are counted by the pictures' sizes.
    if (job.refusal.empty()) job.extent = PeekPicture(job.input);
    const uint32_t frames = countFrames && !job.format->holdsFrames ? job.extent.frames : 1;
    job.outputs = OutputPaths(job.output, job.format, frames * line.frameRepeats);
  }
  // The first input to a name keeps it; a later one is refused, naming both.
  std::map<std::string, size_t> owners;
  for (size_t i = 0; i < jobs.size(); i++) {
    FileJob& job = jobs[i];
    for (const std::string& path : job.outputs) {
      auto owner = owners.find(path);
      if (owner != owners.end() && job.refusal.empty()) {
        job.refusal = job.input + ": not run, an earlier input also goes to " + path + " (" +
                      jobs[owner->second].input + ")";
      }
    }
    if (!job.refusal.empty()) continue;
    for (const std::string& path : job.outputs) owners.emplace(path, i);
    job.refusal = OutputsRefusal(line, *plan, job);
  }
  if (line.update) {
    const size_t before = jobs.size();
    jobs.erase(
        std::remove_if(jobs.begin(), jobs.end(),
                       [](const FileJob& job) { return job.refusal.empty() && UpToDate(job); }),
        jobs.end());
    const int skipped = static_cast<int>(before - jobs.size());
    if (skipped > 0) {
      PrintError("skipped %s %s up to date (--update)", Counted(skipped, "picture").c_str(),
                 skipped == 1 ? "whose drawing is" : "whose drawings are");
    }
  }
  return 1;
}

size_t SayPlan(const BatchPlan& plan, int listing) {
  size_t refused = 0;
  for (const FileJob& job : plan.jobs) {
    if (!job.refusal.empty()) {
      fflush(stdout);
      PrintError("%s", job.refusal.c_str());
      refused++;
      continue;
    }
    if (!listing) continue;
    for (const std::string& path : job.outputs) {
      printf("%s -> %s\n", job.input == "-" ? "standard input" : job.input.c_str(),
             path == "-" ? "standard output" : path.c_str());
    }
  }
  return refused;
}
