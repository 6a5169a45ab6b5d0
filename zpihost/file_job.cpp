// One file's way from input to output: check the output, read, check the
// numbered outputs, run the effect, encode, stage every output as a
// temporary, then commit them all or none.
#include "file_job.h"

#include <windows.h>
#include <wchar.h>

#include "frame_exchange.h"
#include "host_callback.h"
#include "messages.h"
#include "numbered_outputs.h"
#include "output_files.h"
#include "wide_text.h"

namespace {

// Gives 1 with the whole file in bytes, or 0 with the reason set. Attributes are asked for before
// opening so that a folder gets a reason of its own.
int ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes, std::string* reason) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return *reason = "no such file", 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return *reason = "it is a folder", 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return *reason = DescribeFileError(GetLastError()), 0;
  LARGE_INTEGER size = {};
  // The limit of 2^30 bytes keeps the size within the DWORD that one ReadFile call takes. A file
  // of exactly 1073741824 bytes is already refused.
  int read = GetFileSizeEx(file, &size) && size.QuadPart < (1 << 30);
  if (!read) *reason = "the file is too large to load";
  if (read) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file counts as read without a ReadFile call, which leaves it to DecodeBmp to judge
    // zero bytes. Otherwise a short read is a failure, even when ReadFile itself succeeds.
    read = size.QuadPart == 0 ||
           (ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) &&
            got == bytes->size());
    if (!read) *reason = "the file cannot be read";
  }
  CloseHandle(file);
  return read;
}

}  // namespace

int ProcessFile(const LoadedEffect* effect, const HostOptions* options) {
  const std::string input = Utf8(options->input), output = Utf8(options->output);
  std::string reason;
  if (!CheckOutputCreatable(options->output, &reason)) {
    PrintError("cannot write %s: %s", output.c_str(), reason.c_str());
    return kExitFailed;
  }
  std::vector<Picture> frames(1);
  {
    // The block frees the file's bytes as soon as the picture is decoded, so they are not held
    // while the effect runs.
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(options->input, &bytes, &reason) ||
        !DecodeBmp(bytes.data(), bytes.size(), &frames[0], &reason)) {
      PrintError("cannot read %s: %s", input.c_str(), reason.c_str());
      return kExitFailed;
    }
  }
  // The reader checked the one frame; --dialog and --frames N hold every
  // run of it at once, which is refused now rather than when the buffers
  // run out.
  const int wholeSequence = HoldsWholeSequence(*options);
  if (!FitsHost(frames[0].width, frames[0].height, options->frameRepeats, wholeSequence)) {
    PrintError("%s: %d x %d in %d frames%s is more than the host takes (%s)", input.c_str(),
               frames[0].width, frames[0].height, options->frameRepeats,
               wholeSequence ? " at once" : "", HostLimitsText(wholeSequence));
    return kExitTooLarge;
  }
  const std::vector<std::wstring> paths =
      NumberedOutputs(options->output, options->frameRepeats, L"\\/");
  for (const std::wstring& path : paths) {
    if (path == options->output) continue;  // checked above
    if (!CheckOutputCreatable(path, &reason)) {
      PrintError("cannot write %s: %s", Utf8(path).c_str(), reason.c_str());
      return kExitFailed;
    }
  }
  std::vector<Picture> results;
  // Nothing is staged yet, so a failed or cancelled run can return its status with no temporary to
  // discard.
  int status = RunEffectOnPictures(effect, options, frames, input, &results);
  if (status != kExitOk) return status;

  // One index ties paths, results, encoded and pending together, so results must hold a picture
  // for every path.
  std::vector<PendingOutput> pending(paths.size());
  std::vector<std::vector<uint8_t>> encoded(paths.size());
  int written = 1;
  for (size_t i = 0; written && i < paths.size(); i++) {
    EncodeBmp(results[i], &encoded[i]);
    written = StageOutput(paths[i], encoded[i], &pending[i], &reason);
    if (!written) PrintError("cannot write %s: %s", Utf8(paths[i]).c_str(), reason.c_str());
  }
  // This is the last point where Esc counts: once the commits begin it is not asked again. After a
  // failed staging it is not asked at all, so the failure decides the exit code.
  int cancelled = written && ProbeEscape();
  for (size_t i = 0; written && !cancelled && i < pending.size(); i++) {
    written = CommitOutput(&pending[i], &reason);
    if (!written) PrintError("cannot write %s: %s", Utf8(paths[i]).c_str(), reason.c_str());
  }
  // Runs on every way out of the loops, over every entry: committed, only staged, or never reached
  // because an earlier one failed.
  for (PendingOutput& temporary : pending) DiscardOutput(&temporary);
  if (cancelled) PrintError("%s: cancelled", input.c_str());
  return !written ? kExitFailed : cancelled ? kExitCancelled : kExitOk;
}
