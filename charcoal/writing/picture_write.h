// Writing the results with libvips by the output's format: colour from the
// host, alpha and the kept metadata from the input, all frames in one file
// where the format holds them. Each output is staged as a temporary beside
// it and renamed only when every output of the picture is staged.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "picture_formats.h"
#include "picture_read.h"
#include "result_rows.h"

struct WriteSettings {
  int32_t quality;          // 0: the format's default (JPEG: 90)
  std::string saveOptions;  // libvips' saver options, "Q=80,strip"
};

struct StagedOutput {
  std::string path;            // "-": standard output
  std::string temporary;       // empty for standard output
  std::vector<uint8_t> bytes;  // standard output only, written at commit
};

// Where a picture's results go: the output itself, or when there are several
// and its format holds one picture, one numbered file each (out-1.png ...).
std::vector<std::string> OutputPaths(const std::string& output, const OutputFormat* format,
                                     uint32_t results);

// Encodes and stages every output (results: resultFrames frames of the
// input's size in one buffer, or rows, taken as the host sends them, for
// one output of them all). 0 with the failing output and the reason,
// nothing left.
int StageOutputs(const PictureFile& input, const uint8_t* results, ResultRows* rows,
                 uint32_t resultFrames, const std::vector<std::string>& paths,
                 const OutputFormat* format, const WriteSettings& settings,
                 std::vector<StagedOutput>* staged, std::string* failedPath, std::string* reason);
// Bytes already encoded, staged as the output at path ("-": standard
// output). 0 with the reason, nothing left.
int StageBytes(const std::string& path, std::vector<uint8_t> bytes,
               std::vector<StagedOutput>* staged, std::string* reason);
// Renames them all into place (or writes standard output), with the times
// given (access, modification; nullptr: now). 0 with the failing output and
// the reason; the rest are then removed.
int CommitOutputs(std::vector<StagedOutput>* staged, const struct timespec* times,
                  std::string* failedPath, std::string* reason);
void DiscardOutputs(std::vector<StagedOutput>* staged);

// Why frames frames of width x height cannot go into one output of format
// (a side beyond what the format holds; frames one above another, as
// libvips writes an animation, beyond the rows its image has), or "" when
// they can: said before anything is drawn.
std::string OutputLimitRefusal(const OutputFormat* format, uint32_t width, uint32_t height,
                               uint32_t frames);

// "Q=80,strip" names Q and strip.
int NamesSaveOption(const std::string& saveOptions, const char* name);
// The saver takes the user's options (a small picture is encoded with
// them); 0 with libvips' reason when it does not.
int CheckSaveOptions(const OutputFormat* format, const WriteSettings& settings,
                     std::string* reason);

// The reason an errno gives, in the user's terms.
std::string DescribeFileError(int error);
