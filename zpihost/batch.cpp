// Jobs from the command line, and one file's way from input to output:
// check the output, read, check numbered outputs, run the effect, encode,
// stage every output as a temporary, then commit them all or none.
#include "batch.h"

#include <windows.h>
#include <wchar.h>

#include <algorithm>

#include "host_callback.h"
#include "output_files.h"
#include "wide_text.h"

namespace {

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  wchar_t last = folder.back();
  return last == L'/' || last == L'\\' ? folder + name : folder + L"/" + name;
}

std::wstring NameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring WithExtension(const std::wstring& name, ImageFormat format) {
  size_t dot = name.find_last_of(L'.');
  return (dot == std::wstring::npos ? name : name.substr(0, dot)) + ExtensionOfFormat(format);
}

// OUTPUT with -N before its extension (out.png, 2 -> out-2.png).
std::wstring NumberedPath(const std::wstring& path, int number) {
  size_t dot = path.find_last_of(L'.');
  size_t slash = path.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && slash > dot)) dot = path.size();
  return path.substr(0, dot) + L"-" + std::to_wstring(number) + path.substr(dot);
}

int IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The picture files of a folder (not its subfolders), sorted by name.
std::vector<std::wstring> PicturesInFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(JoinPath(folder, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != L'.' &&
        ImageFormatOfPath(found.cFileName) != kFormatNone) {
      names.push_back(found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Where a run's results go: the output itself, or when there are several
// and its format holds only one picture, the output numbered per result.
std::vector<std::wstring> OutputPaths(const std::wstring& output, size_t results) {
  if (results <= 1 || ImageFormatHoldsFrames(ImageFormatOfPath(output))) return {output};
  std::vector<std::wstring> paths;
  for (size_t i = 0; i < results; i++) paths.push_back(NumberedPath(output, static_cast<int>(i) + 1));
  return paths;
}

// The output files of a run, path by path, each with the input's metadata
// and its frames: all results in one file, or one result a file.
std::vector<PictureFile> PlanOutputs(const std::vector<std::wstring>& paths,
                                     const PictureFile& input, std::vector<Picture>* results) {
  PictureFile metadata = input;
  metadata.frames.clear();
  metadata.placements.clear();
  std::vector<PictureFile> files;
  if (paths.size() == 1) {
    PictureFile file = metadata;
    for (size_t i = 0; i < results->size() && !input.placements.empty(); i++) {
      file.placements.push_back(input.placements[i % input.placements.size()]);
    }
    file.frames.swap(*results);
    files.push_back(std::move(file));
    return files;
  }
  for (Picture& result : *results) {
    PictureFile file = metadata;
    file.frames.push_back(std::move(result));
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

int ListJobs(const HostOptions* options, std::vector<FileJob>* jobs) {
  jobs->clear();
  if (options->outputFolder.empty()) {
    jobs->push_back(FileJob{options->inputs[0], options->output, 0});
    return 1;
  }
  if (!IsFolder(options->outputFolder)) {
    PrintError("cannot write to %s: there is no such folder", Utf8(options->outputFolder).c_str());
    return 0;
  }
  for (const std::wstring& input : options->inputs) {
    std::vector<std::wstring> paths;
    if (IsFolder(input)) {
      for (const std::wstring& name : PicturesInFolder(input)) paths.push_back(JoinPath(input, name));
      if (paths.empty()) PrintError("%s: no pictures in this folder", Utf8(input).c_str());
    } else {
      paths.push_back(input);
    }
    for (const std::wstring& path : paths) {
      std::wstring name = NameOf(path);
      ImageFormat format =
          options->outputFormat != kFormatNone ? options->outputFormat : ImageFormatOfPath(name);
      // An input without a known extension is still read; its output is PNG.
      if (format == kFormatNone) format = kFormatPng;
      if (ImageFormatOfPath(name) != format) name = WithExtension(name, format);
      FileJob job{path, JoinPath(options->outputFolder, name), 0};
      for (const FileJob& earlier : *jobs) {
        if (_wcsicmp(earlier.output.c_str(), job.output.c_str()) == 0) job.sameOutputAsEarlier = 1;
      }
      jobs->push_back(job);
    }
  }
  return !jobs->empty();
}

int ProcessFile(const LoadedEffect* effect, const HostOptions* options, const FileJob& job) {
  const std::string input = Utf8(job.input), output = Utf8(job.output);
  std::string reason;
  if (job.sameOutputAsEarlier) {
    PrintError("%s: not run, an earlier input also goes to %s", input.c_str(), output.c_str());
    return kExitFailed;
  }
  if (!CheckOutputCreatable(job.output, &reason)) {
    PrintError("cannot write %s: %s", output.c_str(), reason.c_str());
    return kExitFailed;
  }
  PictureFile file;
  if (!ReadPictureFile(job.input, &file, &reason)) {
    PrintError("cannot read %s: %s", input.c_str(), reason.c_str());
    return kExitFailed;
  }
  // Numbered outputs are known only now; all are checked before the run.
  const std::vector<std::wstring> paths =
      OutputPaths(job.output, file.frames.size() * options->frameRepeats);
  for (const std::wstring& path : paths) {
    if (path == job.output) continue;  // checked above
    if (!CheckOutputCreatable(path, &reason)) {
      PrintError("cannot write %s: %s", Utf8(path).c_str(), reason.c_str());
      return kExitFailed;
    }
  }
  std::vector<Picture> results;
  int status = RunEffectOnFrames(effect, options, file.frames, input, &results);
  if (status != kExitOk) return status;

  const std::vector<PictureFile> files = PlanOutputs(paths, file, &results);
  EncodeOptions encodeOptions = {options->jpegQuality};
  std::vector<PendingOutput> pending(paths.size());
  std::vector<std::vector<uint8_t>> encoded(paths.size());
  int written = 1;
  for (size_t i = 0; written && i < paths.size(); i++) {
    written = EncodePictureFile(ImageFormatOfPath(paths[i]), files[i], encodeOptions, &encoded[i],
                                &reason) &&
              StageOutput(paths[i], encoded[i], &pending[i], &reason);
    if (!written) PrintError("cannot write %s: %s", Utf8(paths[i]).c_str(), reason.c_str());
  }
  int cancelled = written && ProbeEscape();
  for (size_t i = 0; written && !cancelled && i < pending.size(); i++) {
    written = CommitOutput(&pending[i], &reason);
    if (!written) PrintError("cannot write %s: %s", Utf8(paths[i]).c_str(), reason.c_str());
  }
  for (PendingOutput& temporary : pending) DiscardOutput(&temporary);
  if (cancelled) PrintError("%s: cancelled", input.c_str());
  return !written ? kExitFailed : cancelled ? kExitCancelled : kExitOk;
}
